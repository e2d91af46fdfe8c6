'use strict';
// Truncated and hostile printer files: every one ends in a clean stop (exit 1,
// the tree read so far on standard output, one message naming the field and
// the offset on standard error) or, for damage inside layer data, a dump with
// its findings (exit 0) — never a crash, a sanitizer report or an allocation
// the file cannot justify. The tables of truncated files and hostile counts
// run the parsers in process (dumpInProcess); the programs run on a few of
// them, within a 1 GB address space in the release build, and end the same
// way. The expected stop of each file comes from the reads and checks its
// writer lists (printerFiles.js stopFor).
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const {
  PRZ_HEADER_SIZE, przFile, cxdlpFile, encodeLayer, stopFor, runTool, dumpInProcess, scratchDirectory, sanitized,
} = require('./printerFiles.js');

const EXTENSIONS = { przdump: 'prz', cxdlpdump: 'cxdlpv4' };

function assertStopped(result, message, name) {
  assert.equal(result.stderr, `${message}\n`, name);
  assert.equal(result.status, 1, name);
  assert.ok(result.stdout.endsWith('}\n'), `${name}: the tree read so far is printed`);
}

// Prefix lengths that cut every field: its start, one byte in, one byte short.
function cutsOf(events, from) {
  const cuts = new Set();
  for (const event of events) {
    if (event.type !== 'read' || event.at < from) continue;
    for (const cut of [event.at, event.at + 1, event.at + event.width - 1]) {
      if (cut >= event.at && cut < event.at + Math.max(event.width, 1)) cuts.add(cut);
    }
  }
  return [...cuts];
}

const smallPrz = () => przFile({
  header: { XResolution: 4, YResolution: 2 },
  layers: [{ codes: Buffer.from([0xc3, 0x50, 0x80, 0x00, 0x81]) }, { codes: Buffer.alloc(0) }],
});
const smallCxdlp = () => cxdlpFile({
  thumbnail: Buffer.from('tt'), preview: Buffer.from('ppp'),
  layers: [{ data: Buffer.from('layer zero') }, { data: Buffer.from('1') }],
});

test('every shorter prefix of a small .cxdlpv4 file stops with its message', () => {
  const file = smallCxdlp();
  const lengths = Array.from({ length: file.bytes.length }, (_, n) => n);
  const results = dumpInProcess('cxdlpdump', lengths.map((n) => file.bytes.subarray(0, n)));
  lengths.forEach((n, i) => assertStopped(results[i], stopFor(file.events, n), `${n} bytes`));
});

test('every cut through a field of a small .prz file stops with its message', () => {
  const file = smallPrz();
  // Every prefix from the end of the header on; within the header, every
  // field cut at its start, one byte in and one byte short.
  const lengths = [...cutsOf(file.events, 0).filter((n) => n < PRZ_HEADER_SIZE),
    ...Array.from({ length: file.bytes.length - PRZ_HEADER_SIZE }, (_, k) => PRZ_HEADER_SIZE + k)];
  const results = dumpInProcess('przdump', lengths.map((n) => file.bytes.subarray(0, n)));
  lengths.forEach((n, i) => assertStopped(results[i], stopFor(file.events, n), `${n} bytes`));
});

const codes = Buffer.from([0xc3, 0x02]);
const HOSTILE_COUNTS = [
  ['przdump', 'TotalLayers 0xFFFFFFFF', przFile({ header: { TotalLayers: 0xffffffff }, layers: [{ codes }] })],
  ['przdump', 'TotalLayers one more', przFile({ header: { TotalLayers: 3 }, layers: [{ codes }, { codes }] })],
  ['przdump', 'LayerPointNum 0', przFile({ layers: [{ codes, pointNum: 0 }] })],
  ['przdump', 'LayerPointNum 1', przFile({ layers: [{ codes }, { codes, pointNum: 1 }] })],
  ['przdump', 'LayerPointNum past the end', przFile({ layers: [{ codes, pointNum: 4000000000 }] })],
  ['przdump', 'LayerPointNum 0xFFFFFFFF', przFile({ layers: [{ codes, pointNum: 0xffffffff }] })],
  ['cxdlpdump', 'LayerCount 0xFFFFFFFF', cxdlpFile({ header: { LayerCount: 0xffffffff } })],
  ['cxdlpdump', 'LayerCount 70000', cxdlpFile({ header: { LayerCount: 70000 }, layers: [{ data: codes }] })],
  ['cxdlpdump', 'DataSize 0', cxdlpFile({ layers: [{ data: codes, dataSize: 0 }] })],
  ['cxdlpdump', 'DataSize 43', cxdlpFile({ layers: [{ data: codes }, { data: codes, dataSize: 43 }] })],
  ['cxdlpdump', 'DataSize past the end', cxdlpFile({ layers: [{ data: codes, dataSize: 100000 }] })],
  ['cxdlpdump', 'fileMagic length 0xFFFFFFFF', cxdlpFile({ lengths: { fileMagic: 0xffffffff } })],
  ['cxdlpdump', 'model length 0xFFFFFFFF', cxdlpFile({ lengths: { model: 0xffffffff } })],
  ['cxdlpdump', 'Thumbnail ImageLength 0xFFFFFFFF', cxdlpFile({ lengths: { Thumbnail: 0xffffffff } })],
  ['cxdlpdump', 'Preview ImageLength past the end', cxdlpFile({ lengths: { Preview: 1000 } })],
];

test('counts and lengths that the file cannot hold stop the parse', () => {
  for (const program of ['przdump', 'cxdlpdump']) {
    const mine = HOSTILE_COUNTS.filter(([owner]) => owner === program);
    const results = dumpInProcess(program, mine.map(([, , file]) => file.bytes));
    mine.forEach(([, name, file], i) => {
      const message = stopFor(file.events, file.bytes.length);
      assert.ok(message !== null, `${name}: the row is hostile`);
      assertStopped(results[i], message, name);
    });
  }
});

// The programs themselves, on a few of the files above (within the address
// limit in the release build), exit and print as their parsers do in process.
test('the programs stop on truncated and hostile files as their parsers do in process', () => {
  const prz = smallPrz();
  const cxdlp = smallCxdlp();
  const rows = [
    ['przdump', 'a .prz file cut inside its header', prz.bytes.subarray(0, 1000), prz.events],
    ['przdump', 'a .prz file cut inside its last layer', prz.bytes.subarray(0, prz.bytes.length - 14), prz.events],
    ['cxdlpdump', 'a .cxdlpv4 file one byte short', cxdlp.bytes.subarray(0, cxdlp.bytes.length - 1), cxdlp.events],
    ...HOSTILE_COUNTS.filter(([, name]) => name.endsWith('0xFFFFFFFF'))
      .map(([program, name, file]) => [program, name, file.bytes, file.events]),
  ];
  const dir = scratchDirectory();
  try {
    for (const [program, name, bytes, events] of rows) {
      const fileName = `in.${EXTENSIONS[program]}`;
      fs.writeFileSync(path.join(dir, fileName), bytes);
      const { status, stdout, stderr } = runTool(program, [fileName], { cwd: dir, limited: true });
      assertStopped({ status, stdout, stderr }, stopFor(events, bytes.length), name);
      assert.deepEqual({ status, stdout, stderr }, dumpInProcess(program, [bytes])[0], name);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});

test('damage inside layer data is reported while parsing and the dump succeeds', () => {
  const pixels = 4 * 4;
  const rows = [
    { name: 'runs past the image', runs: [{ grey: 255, length: 20 }, { step: -1, length: 3 }],
      header: { XResolution: 4, YResolution: 4 }, message: 'layer 1: runs go 7 pixels past the image\n' },
    { name: 'cut-off length bytes', codes: [0xc2, 0x50, 0x80], header: { XResolution: 4, YResolution: 4 },
      message: 'layer 1: the code at byte 1 of 3 is cut off\n', image: [255, 255] },
    { name: 'both', codes: [0xdf, 0x01, 0x90], header: { XResolution: 4, YResolution: 4 },
      message: 'layer 1: runs go 15 pixels past the image; the code at byte 2 of 3 is cut off\n',
      image: new Array(16).fill(255) },
    { name: '65535 × 65535 pixels', codes: [0xc2], header: { XResolution: 65535, YResolution: 65535 },
      message: 'layer images of 65535 x 65535 pixels are too large: no frames written\n', frames: 0 },
    // Just below 2^31 pixels: a 2 GB image that the 1 GB address space cannot
    // hold (the sanitizer build, without the limit, would take it).
    { name: '46340 × 46340 pixels', codes: [0xc2], header: { XResolution: 46340, YResolution: 46340 },
      message: 'layer images of 46340 x 46340 pixels cannot be held: no frames written\n', frames: 0,
      limitedOnly: true },
  ];
  for (const row of rows.filter(({ limitedOnly }) => !limitedOnly || !sanitized)) {
    const damaged = row.codes ? Buffer.from(row.codes) : encodeLayer(row.runs, pixels).codes;
    const file = przFile({ header: row.header, layers: [{ codes: Buffer.from([0x02]) }, { codes: damaged }] });
    const dir = scratchDirectory();
    try {
      fs.mkdirSync(path.join(dir, 'out'));
      fs.writeFileSync(path.join(dir, 'in.prz'), file.bytes);
      const result = runTool('przdump', ['in.prz'], { cwd: dir, limited: true });
      assert.equal(result.signal, null, row.name);
      assert.equal(result.status, 0, `${row.name}: ${result.stderr}`);
      assert.equal(result.stderr, '', row.name);
      assert.equal(result.stdout.slice(0, result.stdout.indexOf('{\n')), row.message, row.name);
      assert.ok(result.stdout.endsWith('\n}\n'), row.name);
      const frames = fs.readdirSync(path.join(dir, 'out'));
      assert.equal(frames.length, row.frames ?? 2, row.name);
      if (row.image) {
        const expected = Buffer.alloc(pixels);
        Buffer.from(row.image).copy(expected);
        assert.ok(fs.readFileSync(path.join(dir, 'out', 'frame0001.ppm')).subarray(-pixels).equals(expected),
          row.name);
      }
    } finally {
      fs.rmSync(dir, { recursive: true, force: true });
    }
  }
});
