'use strict';
// The Z slicer from JS (slicerSliceZ and Slicer.SliceZ): cross-section areas
// of real and generated models against the exact area worked out here, the
// shape of the answer, the reading of the soup and of the options, and the
// inputs that must answer cleanly: huge shell counts, partial triangles, NaN
// vertices, a soup dropped while its slice is queued.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../support/addons.js');
const {
  models, bunnySoup, boxSoup, zRange, crossSectionArea, pointsOf, polygonArea, topsArea,
} = require('./sliceZSupport.js');

const flatkit = loadAddon('flatkit');

// Starts one slice and resolves with its answer and the progress it reported.
function slice(z, soup, options = {}, fdm = {}, entry = flatkit.slicerSliceZ) {
  return new Promise((resolve, reject) => {
    const progress = [];
    const started = entry(z, soup, options, fdm, (result) => resolve({ result, progress }), (p) => progress.push(p));
    if (started !== null) reject(new Error(`not started: ${JSON.stringify(started)}`));
  });
}
const sliced = async (...args) => (await slice(...args)).result;

const TEN = () => boxSoup([0, 0, 0], [10, 10, 1]);

// Half side of a square polygon around (5, 5): the inset of the 10 × 10 square.
function insetOf(polygon) {
  const xs = pointsOf(polygon).map(([x]) => x);
  assert.equal(xs.length, 4);
  return Math.min(...xs);
}

test('outlines minus holes equal the exact cross-section at 200 heights of each model', async () => {
  for (const [name, soup] of Object.entries(models())) {
    const [lo, hi] = zRange(soup);
    const heights = Array.from({ length: 200 }, (_, i) => Math.fround(lo + ((i + 0.5) * (hi - lo)) / 200));
    const results = await Promise.all(heights.map((z) => sliced(z, soup)));
    results.forEach((result, i) => {
      const what = `${name} at z ${heights[i]}`;
      assert.equal(result.success, true, what);
      const exact = crossSectionArea(soup, heights[i]);
      assert.ok(Math.abs(topsArea(result) - exact) <= 1e-4 * exact, `${what}: ${topsArea(result)} vs ${exact}`);
      const polygons = result.clip.concat(...result.tops.flatMap((top) =>
        [top.poly, top.simple, ...(top.poly.inner || []), ...top.shells, ...top.fill_off, ...top.last]));
      for (const polygon of polygons) assert.ok(pointsOf(polygon).length >= 3, what);
    });
  }
});

test('one soup gives one answer over repeated and concurrent runs', async () => {
  const { bunny, torus } = models();
  for (const [soup, z] of [[bunny, 20.5], [bunny, 41.25], [torus, 0.3]]) {
    const fdm = { process: { sliceShells: 3 } };
    const reference = await sliced(z, soup, {}, fdm);
    const concurrent = await Promise.all(Array.from({ length: 6 }, () => sliced(z, soup, {}, fdm)));
    for (const again of concurrent) assert.deepEqual(again, reference);
  }
});

test('the answer: key orders, decoded points, no progress, Slicer.SliceZ alike', async () => {
  // A 10 × 10 square with a 4 × 4 hole: one top with one hole.
  const outer = boxSoup([0, 0, 0], [10, 10, 1]);
  const walls = [];
  const hole = [[3, 3], [3, 7], [7, 7], [7, 3]];
  hole.forEach(([ax, ay], k) => {
    const [bx, by] = hole[(k + 1) % 4];
    walls.push(ax, ay, 0, bx, by, 0, bx, by, 1, ax, ay, 0, bx, by, 1, ax, ay, 1);
  });
  const soup = Float32Array.from([...outer.subarray(0, 72), ...walls]);
  const { result, progress } = await slice(0.2, soup);
  assert.deepEqual(progress, []);
  assert.deepEqual(Object.keys(result), ['success', 'z', 'tops', 'clip']);
  assert.equal(result.success, true);
  assert.equal(result.z, Math.fround(0.2));
  assert.equal(result.tops.length, 1);
  const [top] = result.tops;
  assert.deepEqual(Object.keys(top), ['poly', 'simple', 'shells', 'fill_lines', 'fill_off', 'last']);
  assert.deepEqual(Object.keys(top.poly), ['points', 'open', 'depth', 'inner']);
  assert.deepEqual(Object.keys(top.poly.inner[0]), ['points', 'open', 'depth']);
  assert.deepEqual(Object.keys(result.clip[0]), ['points', 'open', 'depth', 'inner']);
  assert.ok(Buffer.isBuffer(top.poly.points));
  assert.equal(top.poly.points.length, 12 * 4);
  assert.deepEqual(pointsOf(top.poly).map((p) => p.join()).sort(),
    ['0,0,0.20000000298023224', '0,10,0.20000000298023224', '10,0,0.20000000298023224', '10,10,0.20000000298023224']);
  assert.deepEqual([top.poly.open, top.poly.depth, top.poly.inner[0].depth], [false, 0, 1]);
  assert.equal(polygonArea(top.poly.inner[0]), 16);
  assert.deepEqual(top.fill_lines, []);
  assert.deepEqual(top.shells.map((s) => s.depth), [0, 1]);
  assert.deepEqual(top.shells.map(insetOf).map((d) => d.toFixed(4)), ['0.2000', '0.6000']);
  assert.equal(insetOf(top.fill_off[0]).toFixed(4), '0.8600');
  assert.deepEqual(top.last, [top.shells[1]]);
  assert.equal(pointsOf(result.clip[0])[0][2], 0);

  assert.deepEqual(await sliced(0.2, soup, {}, {}, (...args) => new flatkit.Slicer().SliceZ(...args)), result);

  // A sliver prism (apex 0.002 off its base) cleans to nothing: `simple` is
  // {} and the top has no shells, fill or clip.
  const sliver = [[20, 20], [21, 20], [20.5, 20.002]].flatMap(([ax, ay], k, ring) => {
    const [bx, by] = ring[(k + 1) % 3];
    return [ax, ay, 0, bx, by, 0, bx, by, 1, ax, ay, 0, bx, by, 1, ax, ay, 1];
  });
  const thin = await sliced(0.5, Float32Array.from(sliver));
  assert.equal(thin.tops.length, 1);
  assert.deepEqual({ ...thin.tops[0], poly: undefined },
    { poly: undefined, simple: {}, shells: [], fill_lines: [], fill_off: [], last: [] });
  assert.equal(pointsOf(thin.tops[0].poly).length, 3);
  assert.deepEqual(thin.clip, []);
});

test('the soup is any typed array, its bytes read as 32-bit floats, whole triangles only', async () => {
  const floats = TEN();
  const expected = await sliced(0.5, floats);
  assert.equal(expected.tops.length, 1);
  const bytes = floats.buffer;
  // A Float64Array of n elements is 2n floats; every view of the bytes reads the same soup.
  const views = [
    ['Float64Array', new Float64Array(bytes)], ['Uint8Array', new Uint8Array(bytes)],
    ['Int16Array', new Int16Array(bytes)], ['BigInt64Array', new BigInt64Array(bytes)],
    ['DataView-free Uint32Array', new Uint32Array(bytes)],
    ['9k + 4 floats', Float32Array.from([...floats, 7, 7, 7, 7])],
    ['a NaN vertex', Float32Array.from([...floats, NaN, 0, 0.5, 1, 0, 0, 0, 1, 1])],
    ['an infinite and a huge vertex', Float32Array.from([...floats, Infinity, 0, 0, 1, 0, 1, 0, 1, 1,
      3e38, 0, 0, 1, 0, 1, 0, 1, 1])],
  ];
  for (const [what, soup] of views) assert.deepEqual(await sliced(0.5, soup), expected, what);

  // Odd bytes and empty soups answer cleanly.
  const shifted = new Uint8Array(new ArrayBuffer(bytes.byteLength + 1), 1);
  shifted.set(new Uint8Array(bytes));
  assert.equal((await sliced(0.5, shifted)).success, true);
  for (const empty of [new Float32Array(0), new Float32Array(new ArrayBuffer(0)), new Float32Array(5)]) {
    const result = await sliced(1, empty);
    assert.deepEqual([result.tops, result.clip], [[], []]);
  }
});

test('options: defaults, prototype chain, zIndexes, isSynth, wrong types', async () => {
  const soup = TEN();
  const shellInsets = async (z, options, fdm) =>
    (await sliced(z, soup, options, fdm)).tops[0].shells.map(insetOf).map((d) => +d.toFixed(4));
  const cases = [
    // [what, z, options, fdm, shell insets]
    ['defaults', 0.5, {}, {}, [0.2, 0.6]],
    ['undefined keeps the default', 0.5, {}, { shellOffset: undefined }, [0.2, 0.6]],
    ['read through the prototype chain', 0.5, {}, Object.create({ shellOffset: 0.8 }), [0.4, 1.2]],
    ['three shells', 0.5, {}, { process: { sliceShells: 3 } }, [0.2, 0.6, 1.0]],
    ['first layer at 0.1 with any zIndexes', 0.1, { zIndexes: [] }, { process: { firstLayerLineMult: 2 } }, [0.4, 1.2]],
    ['zIndexes values are ignored', 0.1, { zIndexes: [5, 6] }, { process: { firstLayerLineMult: 2 } }, [0.4, 1.2]],
    ['0.1 without zIndexes', 0.1, {}, { process: { firstLayerLineMult: 2 } }, [0.2, 0.6]],
    ['0.3 is no first layer', 0.3, { zIndexes: null }, { process: { firstLayerLineMult: 2 } }, [0.2, 0.6]],
  ];
  for (const [what, z, options, fdm, insets] of cases) {
    assert.deepEqual(await shellInsets(z, options, fdm), insets, what);
  }

  const synth = await sliced(0.5, soup, {}, { isSynth: true });
  assert.deepEqual(synth, { success: true, z: 0.5, tops: [], clip: [] });
  assert.deepEqual((await sliced(0.5, soup, {}, { clipOffset: 0 })).clip, []);

  const noop = () => {};
  const throwing = [
    ['a string shellOffset', {}, { shellOffset: '0.4' }],
    ['a number for a boolean', { xray: 1 }, {}],
    ['a process that is no object', {}, { process: 2 }],
    ['a sliceShells string', {}, { process: { sliceShells: '2' } }],
    ...[NaN, -Infinity, 0.5, 2 ** 32 + 2, 2 ** 53].map((count) => [`sliceShells ${count}`, {},
      { process: { sliceShells: count } }]),
    ['firstLayerLineMult NaN', {}, { process: { firstLayerLineMult: NaN } }],
  ];
  for (const [what, options, fdm] of throwing) {
    assert.throws(() => flatkit.slicerSliceZ(0.5, soup, options, fdm, noop, noop), Error, what);
  }
  assert.throws(() => flatkit.slicerSliceZ(0.5, [1, 2, 3], {}, {}, noop, noop), Error);
  assert.deepEqual(flatkit.slicerSliceZ(0.5, soup, {}, {}, noop),
    { success: false, error: 'SlicerZWorker : Expected 6 arguments, but got 5' });
});

test('offsets that are not finite or beyond 1e13 fail the slice', async () => {
  const soup = TEN();
  const failure = { success: false, error: 'SlicerZ error ' };
  for (const key of ['shellOffset', 'fillOffset', 'clipOffset']) {
    // 1e300 is infinite once narrowed to 32 bits.
    for (const value of [NaN, Infinity, -Infinity, 1e300, 3e38, -1e14]) {
      assert.deepEqual(await sliced(0.5, soup, {}, { [key]: value }), failure, `${key} ${value}`);
    }
    assert.equal((await sliced(0.5, soup, {}, { [key]: 1e12 })).success, true, key);
  }
  // The first layer's multiplier counts.
  const firstLayer = { shellOffset: 1e12, process: { firstLayerLineMult: 100 } };
  assert.deepEqual(await sliced(0.1, soup, { zIndexes: [] }, firstLayer), failure);
  assert.equal((await sliced(0.3, soup, { zIndexes: [] }, firstLayer)).success, true);
});

test('huge shell counts, big and dropped soups answer cleanly', async () => {
  const soup = TEN();
  for (const sliceShells of [1e6, 2 ** 31 - 1, 1001]) {
    assert.deepEqual(await sliced(0.5, soup, {}, { process: { sliceShells } }),
      { success: false, error: 'SlicerZ error ' }, `${sliceShells}`);
  }
  const thousand = await sliced(0.5, soup, {}, { process: { sliceShells: 1000 } });
  assert.equal(thousand.tops[0].shells.length, 12);

  // Soups nobody else holds, collected (with --expose-gc) while their slices
  // wait in the queue behind slices of 4M triangles lying in the plane.
  const expected = await sliced(0.5, models().bunny);
  const flat = new Float32Array(2 ** 25);
  const blockers = Array.from({ length: 8 }, () => sliced(0, flat));
  // The soup is made in the call so that no closure of the test keeps it.
  const startOnFreshSoup = (done) => flatkit.slicerSliceZ(0.5, bunnySoup(), {}, {}, done, () => {});
  const pending = Array.from({ length: 8 }, () => new Promise(startOnFreshSoup));
  if (global.gc) global.gc();
  for (const result of await Promise.all(pending)) assert.deepEqual(result, expected);
  const empty = { success: true, z: 0, tops: [], clip: [] };
  for (const result of await Promise.all(blockers)) assert.deepEqual(result, empty);
});
