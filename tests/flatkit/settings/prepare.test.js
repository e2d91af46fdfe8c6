'use strict';
// The filament prepare step from JS (slicerPrepare, and the model it reads
// as the test addon hands it back) and the layer drawing of one slice.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { loadAddon, loadTestAddon } = require('../../support/addons');
const { bunnySoup, zRange, pointsOf } = require('../sliceZSupport');

const flatkit = loadAddon('flatkit');
const flatkittest = loadTestAddon('flatkittest');

// Resolves with the completion's answer and whether progress was reported.
function prepare(widgets, process, device) {
  return new Promise((resolve) => {
    let progressed = false;
    const started = flatkit.slicerPrepare(
      widgets,
      process,
      device,
      (answer) => resolve({ answer, progressed, started }),
      () => {
        progressed = true;
      },
    );
    assert.equal(started, null);
  });
}

// Calls that throw must queue nothing: no callback comes within a few turns.
async function expectThrowWithoutCallback(widgets, process, device) {
  let called = false;
  assert.throws(() => flatkit.slicerPrepare(widgets, process, device, () => (called = true), () => (called = true)));
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(called, false);
}

test('slicerPrepare accepts a job and answers {success: true} without progress', async () => {
  const { answer, progressed } = await prepare([], {}, {});
  assert.deepEqual(answer, { success: true });
  assert.equal(progressed, false);
  const widgets = [{ slices: [{ z: 0.2, tops: [{ poly: { points: [{ x: 1, y: 2 }] } }, {}] }] }, {}];
  assert.deepEqual((await prepare(widgets, { sliceFillType: 'linear' }, { extruders: [] })).answer, { success: true });
  assert.deepEqual(flatkit.slicerPrepare([], {}, {}, () => {}), {
    success: false,
    error: 'PrepareAsyncWorker : Expected 5 arguments, but got 4',
  });
  assert.deepEqual(flatkit.slicerPrepare([], null, {}, () => {}, () => {}), {
    success: false,
    error: "PrepareAsyncWorker : Expected a 'object' as 2 arguments, but got a 'null'",
  });
});

test('values of the wrong type throw and queue nothing', async () => {
  const cases = [
    [[], { sliceHeight: null }, {}],
    [[], { sliceHeight: '0.2' }, {}],
    [[], { ranges: [1, 'x'] }, {}],
    [[], {}, { gcodePre: 'G28' }],
    [[], {}, { extruders: [3] }],
    [[], {}, { mode: 2 }],
    [[5], {}, {}],
    [[{ slices: [{ tops: [{ poly: { points: [{ x: 1, y: '2' }] } }] }] }], {}, {}],
    [[{ slices: {} }], {}, {}],
    // Counts that are not whole numbers fitting 32 bits (NaN read as 0,
    // 2^32 + 2 as 2).
    ...[NaN, Infinity, 0.5, 2 ** 32 + 2, 2 ** 53].map((count) => [[], { sliceShells: count }, {}]),
  ];
  for (const [widgets, process, device] of cases) await expectThrowWithoutCallback(widgets, process, device);
  assert.deepEqual((await prepare([], { sliceShells: 3, sliceSupportSize: 2 ** 32 - 1 }, {})).answer, { success: true });
});

// The number keys of the settings that are whole numbers or texts converted
// to enumerations; every other number key is a real number.
const NOT_REAL = new Set([
  'sliceShells', 'sliceShellOrder', 'sliceLayerStart', 'sliceFillRepeat', 'sliceFillType', 'sliceSupportGap',
  'sliceSupportSize', 'sliceSupportExtra', 'sliceSolidLayers', 'sliceBottomLayers', 'sliceTopLayers',
  'outputBrimCount', 'outputLoops', 'mode', 'internal',
]);
const realKeys = (record) => Object.keys(record).filter((key) => typeof record[key] === 'number' && !NOT_REAL.has(key));

test('a real setting that is NaN or infinite throws with its key and queues nothing', async () => {
  const fresh = flatkittest.prepareModel([], {}, {});
  const process = realKeys(fresh.process);
  const device = realKeys(fresh.device);
  const extruder = realKeys(fresh.device.extruders[0]);
  assert.deepEqual([process.length, device.length, extruder.length], [54, 10, 4]);
  const throwsNaming = (what, args) => assert.throws(() => flatkittest.prepareModel(...args),
    { name: 'TypeError', message: `${what} must be a finite number` }, what);
  for (const value of [NaN, Infinity, -Infinity]) {
    for (const key of process) throwsNaming(key, [[], { [key]: value }, {}]);
    for (const key of device) throwsNaming(key, [[], {}, { [key]: value }]);
    for (const key of extruder) throwsNaming(key, [[], {}, { extruders: [{}, { [key]: value }] }]);
    throwsNaming('each entry of ranges', [[], { ranges: [1, value] }, {}]);
  }
  // Through the queued operation: nothing is queued, and the next job runs.
  // Widget heights and points are geometry, not settings: they pass as they are.
  await expectThrowWithoutCallback([], { sliceHeight: NaN }, {});
  await expectThrowWithoutCallback([], {}, { extruders: [{ extNozzle: -Infinity }] });
  const widgets = [{ slices: [{ z: NaN, tops: [{ poly: { points: [{ x: Infinity, y: -Infinity }] } }] }] }];
  assert.deepEqual((await prepare(widgets, { sliceHeight: 0.1, ranges: [-1e308, 1e308] }, { bedWidth: 1e300 })).answer,
    { success: true });
});

test('the model read from JS: defaults, own keys, lists and converted texts', () => {
  const fresh = flatkittest.prepareModel([], {}, {});
  assert.equal(Object.keys(fresh.process).length, 81);
  assert.deepEqual(Object.keys(fresh.process).slice(0, 4), ['processName', 'sliceHeight', 'sliceShells', 'sliceShellOrder']);
  assert.equal(Object.keys(fresh.process).at(-1), 'beltAnchor');
  assert.equal(Object.keys(fresh.device).length, 36);
  assert.equal(fresh.device.gcodePre.length, 14);
  assert.deepEqual(fresh.device.extruders.map((e) => e.extSelect), [['T0'], ['T1']]);

  const cases = [
    { process: { sliceFillType: undefined }, check: (m) => assert.equal(m.process.sliceFillType, 6) },
    { process: { sliceFillType: 'linear' }, check: (m) => assert.equal(m.process.sliceFillType, 4) },
    { process: { sliceFillType: 'Gyroid' }, check: (m) => assert.equal(m.process.sliceFillType, 0) },
    { process: Object.create({ sliceHeight: 5 }), check: (m) => assert.equal(m.process.sliceHeight, 0.2) },
    { process: { sliceShells: -1 }, check: (m) => assert.equal(m.process.sliceShells, 4294967295) },
    { process: { ranges: [1, 2.5] }, check: (m) => assert.deepEqual(m.process.ranges, [1, 2.5]) },
    { process: { sliceShellOrder: 'out-in', sliceLayerStart: 'center' }, check: (m) => assert.deepEqual([m.process.sliceShellOrder, m.process.sliceLayerStart], [1, 1]) },
    { device: { gcodePre: [] }, check: (m) => assert.deepEqual(m.device.gcodePre, []) },
    { device: { gcodePre: ['G1   X0  ; a', 'M84'] }, check: (m) => assert.deepEqual(m.device.gcodePre, ['G1   X0  ; a', 'M84']) },
    { device: { mode: 'LASER', deviceName: 'x' }, check: (m) => assert.deepEqual([m.device.mode, m.device.deviceName], [2, 'x']) },
    {
      device: { extruders: [{ extNozzle: 0.6 }] },
      check: (m) =>
        assert.deepEqual(m.device.extruders, [
          { extFilament: 1.75, extNozzle: 0.6, extSelect: [], extDeselect: [], extOffsetX: 0, extOffsetY: 0 },
        ]),
    },
    { device: { extruders: [] }, check: (m) => assert.deepEqual(m.device.extruders, []) },
  ];
  for (const { process = {}, device = {}, check } of cases) check(flatkittest.prepareModel([], process, device));

  const widgets = [
    { slices: [{ z: 0.4, tops: [{}, { poly: {} }, { poly: { points: [{ x: 1 }, { x: 2, y: 3 }] } }] }, {}] },
    { slices: [] },
  ];
  assert.deepEqual(flatkittest.prepareModel(widgets, {}, {}).widgets, [
    [
      { z: 0.4, tops: [null, [], [[1, 0], [2, 3]]] },
      { z: 0, tops: [] },
    ],
    [],
  ]);
});

const OPENING =
  '<svg width = "985.166px" height = "985.166px" viewBox = "29.25 - 183.153 985.166 985.166" xmlns = "http://www.w3.org/2000/svg">\n<g>\n';
const CLOSING = '</g>\n</svg>\n';

function drawing(slice) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'layer-svg-'));
  try {
    const file = path.join(dir, 'layer.svg');
    assert.equal(flatkittest.exportSliceSvg(slice, file), undefined);
    return fs.readFileSync(file, 'utf8');
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

test('the layer drawing of a slice', () => {
  const square = { z: 1, tops: [{ poly: { points: [{ x: 0, y: 0 }, { x: 10, y: 0 }, { x: 10, y: 10 }, { x: 0, y: 10 }] } }] };
  const marker = (x, y) => `<circle cx="${x}" cy="${y}" r=".5" stroke="red" stroke-width="0.3"/>\n`;
  assert.equal(
    drawing(square),
    OPENING +
      '<polyline points="10 970 970 970 970 10 10 10 " stroke="black" stroke-width="0.4" fill="none" />\n' +
      marker(10, 970) +
      marker(970, 970) +
      marker(970, 10) +
      marker(10, 10) +
      '<circle cx="10" cy="970" r=".5" stroke="green" fill="green" stroke-width="1."/>\n' +
      CLOSING,
  );
  assert.equal(drawing({ z: 0 }), OPENING + CLOSING);
  // Tops without an outline or without points are left out.
  assert.equal(drawing({ tops: [{}, { poly: {} }, { poly: { points: [] } }] }), OPENING + CLOSING);

  const missing = path.join(os.tmpdir(), 'no-such-directory-for-layers', 'layer.svg');
  assert.equal(flatkittest.exportSliceSvg(square, missing), undefined);
  assert.equal(fs.existsSync(missing), false);
  assert.throws(() => flatkittest.exportSliceSvg(5, missing));
  assert.throws(() => flatkittest.exportSliceSvg({ tops: [{ poly: { points: [{ x: 'a' }] } }] }, missing));
});

// The drawing of a slice, checked to be well-formed XML by xmllint when it is installed.
function wellFormedDrawing(t, slice) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'layer-svg-'));
  const file = path.join(dir, 'layer.svg');
  let text, lint;
  try {
    flatkittest.exportSliceSvg(slice, file);
    text = fs.readFileSync(file, 'utf8');
    lint = spawnSync('xmllint', ['--noout', file], { encoding: 'utf8' });
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
  if (lint.error) t.diagnostic('xmllint is not installed: well-formedness not checked');
  else assert.equal(lint.status, 0, lint.stderr);
  return text;
}

test('points beyond the float range leave the drawing well-formed', (t) => {
  const points = [[0, 0], [1e300, 0], [10, 0], [10, -1e300], [10, 10], [-1e300, 1e300], [0, 10]];
  const text = wellFormedDrawing(t, { z: 1, tops: [{ poly: { points: points.map(([x, y]) => ({ x, y })) } }] });
  assert.doesNotMatch(text, /inf|nan/i);
  assert.match(text, /<polyline points="10 970 970 970 970 10 10 10 " stroke="black"/);
});

test('the drawing of a real layer is well-formed and maps back onto its outlines', async (t) => {
  const soup = bunnySoup();
  const [lo, hi] = zRange(soup);
  const layer = await new Promise((resolve) => flatkit.slicerSliceZ((lo + hi) / 2, soup, {}, {}, resolve, () => {}));
  const outlines = layer.tops.map((top) => pointsOf(top.poly).map(([x, y]) => [x, y]));
  assert.ok(outlines.length > 0);
  const slice = { z: layer.z, tops: outlines.map((points) => ({ poly: { points: points.map(([x, y]) => ({ x, y })) } })) };
  const text = wellFormedDrawing(t, slice);

  // The frame as the drawing builds it: the outline points' box in floats.
  const all = outlines.flat().map(([x, y]) => [Math.fround(x), Math.fround(y)]);
  const [minX, maxX] = [Math.min(...all.map((p) => p[0])), Math.max(...all.map((p) => p[0]))];
  const [minY, maxY] = [Math.min(...all.map((p) => p[1])), Math.max(...all.map((p) => p[1]))];
  const polylines = [...text.matchAll(/<polyline points="([^"]*)" stroke="black"/g)].map((m) => m[1].trim().split(' ').map(Number));
  assert.equal(polylines.length, outlines.length);
  const tolerance = 1e-4 * 960;
  polylines.forEach((numbers, i) => {
    assert.equal(numbers.length, 2 * outlines[i].length);
    outlines[i].forEach(([x, y], k) => {
      const [sx, sy] = [numbers[2 * k], numbers[2 * k + 1]];
      assert.ok(Math.abs(sx - ((x - minX) * 960) / (maxX - minX) - 10) < tolerance, `x of point ${k} of top ${i}`);
      assert.ok(Math.abs(sy - (980 - (((y - minY) * 960) / (maxY - minY) + 10))) < tolerance, `y of point ${k} of top ${i}`);
    });
  });
});
