'use strict';
// cxdlpdump from the command line on .cxdlpv4 files written by the tests from
// the layout tables (printerFiles.js): every field back in the JSON, image and
// layer data summed as zlib sums them, the CRC checked as zlib computes it,
// messages in their place on standard output. Also the command line of both
// programs.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  cxdlpFile, parseDump, atPath, runTool, scratchDirectory, rawCrc32,
} = require('./printerFiles.js');

function dumpCxdlp(bytes) {
  const dir = scratchDirectory();
  try {
    fs.writeFileSync(path.join(dir, 'in.cxdlpv4'), bytes);
    return runTool('cxdlpdump', ['in.cxdlpv4'], { cwd: dir });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const hex8 = (value) => value.toString(16).toUpperCase().padStart(8, '0');

// Splits standard output into what precedes the JSON, the JSON and what
// follows it.
function splitOutput(stdout) {
  const start = stdout.indexOf('{\n');
  const end = stdout.indexOf('\n}\n') + 3;
  return { before: stdout.slice(0, start), json: stdout.slice(start, end), after: stdout.slice(end) };
}

const layerData = (seed, length) => Buffer.from(Array.from({ length }, (_, i) => (i * seed + (i >> 7)) & 0xff));

test('files of 0 and 2 layers come back whole, with zlib\'s sums and no message', () => {
  for (const layers of [[], [{ data: layerData(3, 70000) }, { data: Buffer.alloc(0) }]]) {
    const file = cxdlpFile({ layers, thumbnail: layerData(5, 300), preview: layerData(11, 5000) });
    const result = dumpCxdlp(file.bytes);
    assert.equal(result.status, 0, result.stderr);
    assert.equal(result.stderr, '');
    const { before, json, after } = splitOutput(result.stdout);
    assert.equal(before + after, '', `${layers.length} layers: no message`);
    const tree = parseDump(json);
    for (const [dotted, value] of file.fields) assert.deepEqual(atPath(tree, dotted), value, dotted);
    assert.equal(tree.layerDefinitions.length, layers.length);
    assert.equal(tree.layers.length, layers.length);
    if (layers.length === 0) assert.ok(json.includes('\n  "layerDefinitions":[\n  ],\n  "layers":[\n  ],\n'));
  }
});

test('the JSON keeps its exact text', () => {
  const file = cxdlpFile({ magic: 'CXSW3D\0\0', layers: [{ data: Buffer.from('abc') }] });
  const lines = dumpCxdlp(file.bytes).stdout.split('\n');
  assert.deepEqual(lines.slice(0, 6), [
    '{',
    '  "fileMagic":"CXSW3D",',
    '  "versionNumber":3,',
    '  "model":"test model",',
    '  "ResolutionX":300,',
    '  "ResolutionY":3041,',
  ]);
  const layersAt = lines.indexOf('  "layers":[');
  assert.deepEqual(lines.slice(layersAt), [
    '  "layers":[',
    '    {',
    '      "LiftHeight":-3.5,',
    '      "LiftSpeed":-2.25,',
    '      "LiftHeight2":-1,',
    '      "LiftSpeed2":0.25,',
    '      "RetractSpeed":1.5,',
    '      "RetractHeight2":2.75,',
    '      "RetractSpeed2":4,',
    '      "RestTimeBeforeLift":5.25,',
    '      "RestTimeAfterLift":6.5,',
    '      "RestTimeAfterRetract":7.75,',
    '      "LightPWM":9,',
    `      "data":${0x024d0127}`,
    '    }',
    '  ],',
    `  "crc32":${rawCrc32(file.bytes.subarray(0, file.bytes.length - 4))}`,
    '}',
    '',
  ]);
});

test('trailing garbage is skipped up to the CRC, which is read from the last four bytes', () => {
  const file = cxdlpFile({ layers: [{ data: layerData(7, 100) }], garbage: Buffer.from('GARBAG') });
  const result = dumpCxdlp(file.bytes);
  assert.equal(result.status, 0, result.stderr);
  const { before, json, after } = splitOutput(result.stdout);
  assert.equal(before, 'skipping 10 garbage bytes at end of file\n');
  assert.equal(after, '', 'the CRC over the skipped bytes matches');
  assert.equal(parseDump(json).crc32, file.bytes.readUInt32BE(file.bytes.length - 4));
});

test('a wrong CRC is reported after the JSON and the dump still succeeds', () => {
  const file = cxdlpFile({ layers: [{ data: layerData(13, 64) }, { data: layerData(17, 1000) }] });
  const damaged = Buffer.from(file.bytes);
  const at = damaged.length - 500;
  damaged[at] ^= 0x10;
  const stored = damaged.readUInt32BE(damaged.length - 4);
  const computed = rawCrc32(damaged.subarray(0, damaged.length - 4));
  assert.notEqual(stored, computed);
  const result = dumpCxdlp(damaged);
  assert.equal(result.status, 0, result.stderr);
  const { before, after } = splitOutput(result.stdout);
  assert.equal(before, '');
  assert.equal(after, `crc32 read ${hex8(stored)} calc ${hex8(computed)}\n`);
});

test('a layer record away from its DataAddress is reported and read where it stands', () => {
  const file = cxdlpFile({ layers: [{ data: layerData(3, 10) }, { data: layerData(5, 20), addressShift: 8 }] });
  const result = dumpCxdlp(file.bytes);
  assert.equal(result.status, 0, result.stderr);
  const { before, json, after } = splitOutput(result.stdout);
  const actual = file.fields.get('layerDefinitions.1.DataAddress') + 8;
  assert.equal(before, `DataAddress ${actual} expected ${actual - 8}\n`);
  assert.equal(after, '');
  assert.equal(parseDump(json).layers[1].data, file.fields.get('layers.1.data'));
});

test('usage, a missing file and a directory end with status 255 and their exact texts', () => {
  const dir = scratchDirectory();
  try {
    for (const [program, argument] of [['przdump', '<file.prz>'], ['cxdlpdump', '<file.cxdlpv4>']]) {
      const usage = runTool(program, [], { cwd: dir });
      assert.equal(usage.status, 255);
      assert.equal(usage.stdout, '');
      assert.match(usage.stderr, new RegExp(`^usage: \\S*${program} ${argument}\\n$`));
      for (const target of [path.join(dir, 'missing.bin'), dir]) {
        const failed = runTool(program, [target], { cwd: dir });
        assert.equal(failed.status, 255, `${program} ${target}`);
        assert.equal(failed.stdout, '');
        assert.equal(failed.stderr, `Could not open input file "${target}"\n`);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
