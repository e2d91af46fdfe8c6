'use strict';
// przdump from the command line on .prz files written by the tests from the
// layout tables (printerFiles.js): the frames must equal the images the
// encoded runs draw, every field must come back in the JSON, and the text
// keeps its exact form.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  przFile, encodeLayer, parseDump, atPath, runTool, scratchDirectory,
} = require('./printerFiles.js');

// Writes the file into a fresh directory with an `out` folder, runs przdump
// there and hands the directory and the result to check; removes it after.
function dumpPrz(file, check) {
  const dir = scratchDirectory();
  try {
    fs.mkdirSync(path.join(dir, 'out'));
    fs.writeFileSync(path.join(dir, 'in.prz'), file.bytes);
    return check(runTool('przdump', ['in.prz'], { cwd: dir }), dir);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

const frame = (width, height, image) => Buffer.concat([Buffer.from(`P5\n${width} ${height}\n255\n`), image]);

// Every printed field equals the value written.
function assertFieldsBack(tree, fields) {
  for (const [dotted, value] of fields) assert.deepEqual(atPath(tree, dotted), value, dotted);
}

test('layers of every code kind and length width come back as frames and JSON', () => {
  const width = 1100;
  const height = 1000;
  const pixels = width * height;
  const singlePixelSteps = Array.from({ length: 70000 }, (_, i) => ({ step: i % 2 === 0 ? 9 : -9 }));
  const layerRuns = [
    // Four-bit lengths up to 15, one length byte from 16 to 4095, two from
    // 4096; kind 1 also for grey 0 and 255.
    [{ grey: 0, length: 15 }, { grey: 255, length: 16 }, { grey: 200, length: 4095 }, { grey: 255, length: 4096 },
      { grey: 0, kind: 1, length: 7 }, { grey: 255, kind: 1, length: 300 }, { grey: 0, length: 3, lengthBytes: 2 }],
    // Three length bytes: 2^20 pixels; a short run in a longer width.
    [{ grey: 255, length: 1 << 20 }, { grey: 77, length: 3000, lengthBytes: 3 }],
    // Steps with and without their length byte, modulo 256, zero runs; the
    // grey value ends at 9.
    [{ grey: 10, length: 5 }, { step: 5 }, { step: -15, length: 200 }, { step: -1, length: 0 }, { grey: 3, length: 2 },
      { step: -5 }, { step: 7, length: 9 }, { grey: 99, length: 0 }, { step: 1 }, { grey: 0, length: 0, lengthBytes: 3 },
      { step: 0 }, { grey: 250, length: 1 }, { step: 15, length: 255 }],
    // 70,000 code bytes, steps from the grey value 0 that each layer starts with.
    singlePixelSteps,
    ...[4, 5, 6, 7].map((i) => [{ grey: 30 * i, length: 1000 * i }, { step: -i, length: i }]),
  ];
  const layers = layerRuns.map((runs) => encodeLayer(runs, pixels));
  assert.equal(layers[3].codes.length, 70000);
  const file = przFile({
    header: { XResolution: width, YResolution: height, software: 'abc', PriceUnit: 'EURO/kg!' },
    layers: layers.map(({ codes }, i) => ({ codes, flag: i, checksum: 0xf0 + i })),
  });
  dumpPrz(file, (result, dir) => {
    assert.equal(result.status, 0, result.stderr);
    assert.equal(result.stderr, '');
    assert.ok(result.stdout.startsWith('{\n') && result.stdout.endsWith('\n}\n'), 'nothing but the JSON');
    const tree = parseDump(result.stdout);
    assertFieldsBack(tree, file.fields);
    assert.equal(tree.software, 'abc', 'a text ends at its first NUL');
    assert.equal(tree.PriceUnit, 'EURO/kg!', 'a text without NUL fills its width');
    assert.equal(tree.layers.length, layers.length);
    assert.deepEqual(fs.readdirSync(path.join(dir, 'out')).sort(),
      layers.map((_, i) => `frame000${i}.ppm`));
    layers.forEach(({ image }, i) => {
      assert.ok(frame(width, height, image).equals(fs.readFileSync(path.join(dir, 'out', `frame000${i}.ppm`))),
        `frame ${i}`);
    });
    assert.equal(fs.readFileSync(path.join(dir, 'out', 'frame0007.ppm')).length, 1100000 + 'P5\n1100 1000\n255\n'.length);
  });
});

test('the JSON keeps its exact text: raw bytes, texts, words in machine order, nested layers', () => {
  const file = przFile({ header: { software: 'abc' }, layers: [{ codes: Buffer.from([0xc5, 0x02]) }] });
  dumpPrz(file, (result) => {
    assert.equal(result.status, 0, result.stderr);
    const lines = result.stdout.split('\n');
    assert.deepEqual(lines.slice(0, 4), [
      '{',
      '  "version":[ 0x0D, 0x10, 0x13, 0x16 ],',
      '  "Tag":[ 0x1D, 0x20, 0x23, 0x26, 0x29, 0x2C, 0x2F, 0x32 ],',
      '  "software":"abc",',
    ]);
    // The words 0x0B 0x12 as stored print as 0x120B; 116 words to a row.
    const preview = lines.indexOf('  "PreviewImage_116":[');
    assert.ok(preview > 0);
    assert.match(lines[preview + 1], /^ {4}\[ 0x120B, 0x2019, 0x2E27, /);
    assert.equal(lines[preview + 1].split(',').length, 116 + 1);
    assert.equal(lines[preview + 116], `    [ ${lines[preview + 116].slice(6, -2)} ]`);
    assert.equal(lines[preview + 117], '  ],');
    const layersAt = lines.indexOf('  "layers":[');
    assert.deepEqual(lines.slice(layersAt), [
      '  "layers":[',
      '    {',
      '      "LayerDefinition":{',
      '        "PauseFlag":300,',
      '        "PausePositonZ":-2.25,',
      '        "layerPositionZ":-1,',
      '        "layerExposureTime":0.25,',
      '        "layerOffTime":1.5,',
      '        "Before_lift_static_time":2.75,',
      '        "After_lift_static_time":4,',
      '        "After_retract_static_time":5.25,',
      '        "LiftDist":6.5,',
      '        "LiftSpeed":7.75,',
      '        "Lift_Second_Dist":9,',
      '        "Lift_Second_Speed":10.25,',
      '        "Retract_Dist":11.5,',
      '        "Retract_Speed":12.75,',
      '        "Retract_Second_Dist":14,',
      '        "Retract_Second_Speed":15.25,',
      '        "LigthPwm":44156',
      '      },',
      '      "CR_LF1":[ 0x0D, 0x0A ],',
      '      "LayerPointNum":4,',
      '      "sep":{',
      '        "layer_header_flag":[ 0x55 ],',
      '        "layer_encode_data":[ 0xC5, 0x02 ],',
      '        "layer_data_checksum":[ 0xAA ]',
      '      },',
      '      "CR_LF2":[ 0x0D, 0x0A ]',
      '    }',
      '  ],',
      '  "ClosingTag":[ 0x43, 0x4C, 0x4F, 0x53, 0x49, 0x4E, 0x47, 0x2D, 0x54, 0x41, 0x47 ]',
      '}',
      '',
    ]);
  });
});

test('zero layers print an empty array and no frame; trailing bytes are reported after the JSON', () => {
  for (const trailing of [0, 5]) {
    const file = przFile({ trailing: Buffer.alloc(trailing, 0x33) });
    dumpPrz(file, (result, dir) => {
      assert.equal(result.status, 0, result.stderr);
      assert.ok(result.stdout.includes('\n  "layers":[\n  ],\n  "ClosingTag":'));
      const tail = trailing > 0 ? `}\nbytes left at end of file: ${trailing}\n` : '}\n';
      assert.ok(result.stdout.endsWith(tail), `${trailing} trailing bytes`);
      assert.deepEqual(fs.readdirSync(path.join(dir, 'out')), []);
    });
  }
});

test('frame names grow past four digits', () => {
  const layers = Array.from({ length: 10001 }, (_, i) => ({ codes: Buffer.from([0x41, i & 0xff]) }));
  const file = przFile({ header: { XResolution: 1, YResolution: 1 }, layers });
  dumpPrz(file, (result, dir) => {
    assert.equal(result.status, 0, result.stderr);
    const frames = fs.readdirSync(path.join(dir, 'out'));
    assert.equal(frames.length, 10001);
    assert.ok(frames.includes('frame9999.ppm') && frames.includes('frame10000.ppm'));
    assert.ok(fs.readFileSync(path.join(dir, 'out', 'frame10000.ppm')).equals(Buffer.from('P5\n1 1\n255\n\x10')));
    assert.ok(fs.readFileSync(path.join(dir, 'out', 'frame9999.ppm')).equals(Buffer.from('P5\n1 1\n255\n\x0f')));
  });
});

test('without an out folder the dump goes on and writes nothing', () => {
  const file = przFile({ header: { XResolution: 2, YResolution: 1 }, layers: [{ codes: Buffer.from([0xc2]) }] });
  const dir = scratchDirectory();
  try {
    fs.writeFileSync(path.join(dir, 'in.prz'), file.bytes);
    const result = runTool('przdump', ['in.prz'], { cwd: dir });
    assert.equal(result.status, 0, result.stderr);
    assert.equal(result.stderr, '');
    assert.deepEqual(fs.readdirSync(dir), ['in.prz']);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
