'use strict';
// The Z slicer from JS (slicerSliceZ and Slicer.SliceZ): cross-section areas
// of real and generated models against the exact area worked out here,
// layers at horizontal rings of edges against the region beside them
// (shapely), points whose keys' digits run together, the shape of the answer,
// the reading of the soup and of the options, and the inputs that must answer
// cleanly: huge shell counts, partial triangles, NaN vertices, a soup dropped
// while its slice is queued.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, atScale } = require('../support/addons.js');
const {
  models, bunnySoup, boxSoup, steppedCylinderSoup, tubeSoup, soupOf, zRange, crossSectionArea, pointsOf, polygonArea, topsArea,
} = require('./sliceZSupport.js');
const { torus } = require('../support/meshes.js');
const { prusaShapes } = require('../support/shapes.js');
const { shapelyPython, runShapely } = require('./clippingSupport.js');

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

// The segments where a closed soup crosses a height that no vertex lies at,
// worked out apart from the slicer: each edge crossing computed from its ends
// in one order, so that the two triangles of an edge give the same point.
function crossingSegments(soup, z) {
  const segments = [];
  for (let t = 0; t < soup.length; t += 9) {
    const v = [0, 1, 2].map((k) => Array.from(soup.subarray(t + 3 * k, t + 3 * k + 3)));
    const crossings = [];
    for (let k = 0; k < 3; ++k) {
      const [p, q] = [v[k], v[(k + 1) % 3]].sort((a, b) => a[0] - b[0] || a[1] - b[1] || a[2] - b[2]);
      if ((p[2] < z) === (q[2] < z)) continue;
      const s = (z - p[2]) / (q[2] - p[2]);
      crossings.push([p[0] + s * (q[0] - p[0]), p[1] + s * (q[1] - p[1])]);
    }
    if (crossings.length === 2) segments.push(crossings);
  }
  return segments;
}

// Reads [{segments, rings}, ...]: the crossing segments of a soup, linked
// into rings, and the rings of a slice, each set taken even-odd. Prints for
// each the area of the first region, of the second and of their symmetric
// difference.
const REGIONS_PEER = `
import json, sys
from functools import reduce
from shapely.geometry import Polygon
from shapely.ops import linemerge
def even_odd(rings):
    return reduce(lambda a, b: a.symmetric_difference(b), (Polygon(r) for r in rings), Polygon())
answers = []
for case in json.load(sys.stdin):
    merged = linemerge(case["segments"]) if case["segments"] else None
    lines = [] if merged is None else getattr(merged, "geoms", [merged])
    crossed = even_odd([list(line.coords) for line in lines if line.is_closed])
    sliced = even_odd(case["rings"])
    answers.append([crossed.area, sliced.area, crossed.symmetric_difference(sliced).area])
print(json.dumps(answers))
`;
const python = shapelyPython();
const peerMissing = python === null && 'python3-shapely is not installed (apt-get install python3-shapely)';

test('a layer at a horizontal ring of edges holds the region beside it, nothing where the surface only touches',
  { skip: peerMissing }, async () => {
    const lifted = (soup, dz) => soup.map((v, i) => (i % 3 === 2 ? v + dz : v));
    const reversed = (soup) => {
      const out = soup.slice();
      for (let t = 0; t < out.length; t += 9) {
        out.set(soup.subarray(t + 3, t + 6), t + 6);
        out.set(soup.subarray(t + 6, t + 9), t + 3);
      }
      return out;
    };
    const join = (...soups) => Float32Array.from(soups.flatMap((soup) => Array.from(soup)));
    // Torus of tube radius 10 with vertex rings at its lowest and highest
    // points, here at 1 and 21, an O-ring with them at 2 and 5.
    const ring = lifted(soupOf(torus(20, 10, 128, 64)), 11);
    const oRing = lifted(soupOf(torus(12, 1.5, 96, 32)), 3.5);
    // Zero-area faces on the lowest ring: (a, b, b) on each of its edges
    // a-b, and (a, a, c) with c above.
    const slivers = [];
    for (let t = 0; t < ring.length; t += 9) {
      const onRing = [0, 1, 2].filter((k) => ring[t + 3 * k + 2] === 1);
      if (onRing.length !== 2) continue;
      const [a, b] = onRing.map((k) => Array.from(ring.subarray(t + 3 * k, t + 3 * k + 3)));
      slivers.push(...a, ...b, ...b, ...a, ...a, ...b.map((c, i) => (i === 2 ? c + 1 : c)));
    }
    const withVoid = join(boxSoup([-40, -40, -5], [40, 40, 30]), reversed(ring));
    // [what, soup, z, the side (+1 above, -1 below) whose region the layer
    // holds, or where the surface lies when it only touches the plane there
    // and the layer must be empty]
    const TOUCHES = true;
    const cases = [
      ['torus, lowest ring', ring, 1, 1, TOUCHES],
      ['torus, highest ring', ring, 21, -1, TOUCHES],
      ['torus wound inwards, lowest ring', reversed(ring), 1, 1, TOUCHES],
      ['torus with zero-area faces on its lowest ring', join(ring, slivers), 1, 1, TOUCHES],
      ['torus, lowest ring at z 0', lifted(ring, -1), 0, 1, TOUCHES],
      ['torus, highest ring at z 0', lifted(ring, -21), 0, -1, TOUCHES],
      ['O-ring, lowest ring', oRing, 2, 1, TOUCHES],
      ['O-ring, highest ring', oRing, 5, -1, TOUCHES],
      ['toroidal void in a block, its lowest ring', withVoid, 1, 1],
      ['toroidal void in a block, its highest ring', withVoid, 21, 1],
      ['stepped cylinder, shoulder facing up', steppedCylinderSoup(20, 10, 0, 10, 64), 10, 1],
      ['stepped cylinder, shoulder facing down', steppedCylinderSoup(10, 20, 0, 10, 64), 10, 1],
      ['stepped cylinder, bottom', steppedCylinderSoup(20, 10, 1, 10, 64), 1, 1],
      ['stepped cylinder, top', steppedCylinderSoup(20, 10, 1, 10, 64), 21, 1],
      ['stepped cylinder, bottom at z 0', steppedCylinderSoup(10, 20, 0, 10, 64), 0, 1],
      ['stepped cylinder, top at z 0', steppedCylinderSoup(20, 10, -20, 10, 64), 0, -1],
    ];
    const shapes = prusaShapes();
    if (shapes) {
      // Its lowest ring lies at z 0.
      const { positions, indices } = shapes.get('torus');
      const prusaTorus = soupOf({ position: positions.buffer, index: indices.buffer });
      cases.push(['PrusaSlicer torus lifted by 1, lowest ring', lifted(prusaTorus, 1), 1, 1, TOUCHES],
        ['PrusaSlicer torus, lowest ring at z 0', prusaTorus, 0, 1, TOUCHES],
        ['PrusaSlicer torus wound inwards, lowest ring', reversed(lifted(prusaTorus, 1)), 1, 1, TOUCHES]);
    }
    const jobs = [];
    for (const [, soup, z, side] of cases) {
      const result = await sliced(z, soup);
      const rings = result.tops.flatMap((top) => [top.poly, ...(top.poly.inner || [])])
        .map((polygon) => pointsOf(polygon).map(([x, y]) => [x, y]));
      jobs.push({ segments: crossingSegments(soup, z + side * 1e-7), rings });
    }
    const answers = JSON.parse(runShapely(python, REGIONS_PEER, jobs));
    cases.forEach(([what, , , , touches], k) => {
      const [beside, layer, difference] = answers[k];
      if (touches) {
        assert.equal(layer, 0, `${what}: a layer of ${layer} where the surface only touches the plane`);
        assert.ok(beside < 0.01, `${what}: ${beside} just beside the ring`);
      } else {
        assert.ok(difference <= 1e-4 * beside, `${what}: ${layer} against ${beside}, ${difference} apart`);
      }
    });
  });

// Reads [{tops, sides: [below, above]}, ...]: the rings of a slice's tops
// (outline first) and, for each side, the crossing segments of every body of
// the soup sliced alone. Prints for each side the area of the union of the
// bodies' regions, of its symmetric difference with the layer (the union of
// the tops, each its rings taken even-odd, a ring crossing itself as its
// loops) and of the sliver between touching
// bodies: where two of them overlap, and the holes of their union.
const UNION_PEER = `
import json, sys
from functools import reduce
from itertools import combinations
from shapely.geometry import Polygon
from shapely.ops import linemerge, unary_union
from shapely.validation import make_valid
def even_odd(rings):
    return reduce(lambda a, b: a.symmetric_difference(b), (make_valid(Polygon(r)) for r in rings), Polygon())
def body(segments):
    merged = linemerge(segments) if segments else None
    lines = [] if merged is None else getattr(merged, "geoms", [merged])
    return even_odd([list(line.coords) for line in lines if line.is_closed])
def holes(region):
    return sum(Polygon(ring).area for part in getattr(region, "geoms", [region]) for ring in part.interiors)
answers = []
for case in json.load(sys.stdin):
    layer = unary_union([even_odd(top) for top in case["tops"]])
    answer = []
    for side in case["sides"]:
        regions = [body(segments) for segments in side]
        union = unary_union(regions)
        sliver = sum(a.intersection(b).area for a, b in combinations(regions, 2)) + holes(union)
        answer.append([union.area, layer.symmetric_difference(union).area, sliver])
    answers.append(answer)
print(json.dumps(answers))
`;

test('bodies touching in one soup: each layer is the union of the bodies sliced apart just below or above it',
  { skip: peerMissing }, async () => {
    // A core of radius 5 from z 0 to 20 standing in a sleeve (hole 5 less the
    // clearance, outer radius 9) from 10 to 20, their facet counts differing,
    // the core turned by part of a facet, clearances from 0 to 10 µm; a box
    // against a face of a taller one, from half its height up.
    const configurations = [];
    for (const [coreFacets, sleeveFacets] of [[48, 64], [64, 48], [64, 64]]) {
      for (const turn of [0, 0.5]) {
        for (const clearance of [0, 0.002, 0.005, 0.01]) {
          configurations.push([`core of ${coreFacets} facets turned by ${turn} in a sleeve of ${sleeveFacets}, ` +
            `clearance ${clearance}`, [tubeSoup(0, 5 - clearance, coreFacets, 0, 20, turn),
            tubeSoup(5, 9, sleeveFacets, 10, 20)]]);
        }
      }
    }
    configurations.push(
      ['box against the x = 10 face of a taller box', [boxSoup([0, 0, 0], [10, 10, 20]),
        boxSoup([10, 0, 10], [20, 10, 20])]],
      ['box against the y = 0 face of a taller box, half along it', [boxSoup([0, 0, 0], [10, 10, 20]),
        boxSoup([5, -10, 10], [15, 0, 20])]],
      ['box against the x = 0 face of a taller box, reaching past it', [boxSoup([0, 0, 0], [10, 10, 20]),
        boxSoup([-10, -5, 10], [0, 15, 20])]]);
    // Below, at, between and at the top of the touching bodies' heights.
    const layers = [0, 5, 10, 15, 20];
    const sample = atScale(configurations, configurations.filter((_, k) => k % 4 === 0));
    const jobs = [];
    for (const [, bodies] of sample) {
      const soup = Float32Array.from(bodies.flatMap((body) => Array.from(body)));
      const results = await Promise.all(layers.map((z) => sliced(z, soup)));
      results.forEach((result, k) => jobs.push({
        tops: result.tops.map((top) => [top.poly, ...(top.poly.inner || [])]
          .map((polygon) => pointsOf(polygon).map(([x, y]) => [x, y]))),
        sides: [-1, 1].map((side) => bodies.map((body) => crossingSegments(body, layers[k] + side * 1e-7))),
      }));
    }
    const answers = JSON.parse(runShapely(python, UNION_PEER, jobs));
    // Outlines that cross each other by a facet's sagitta carry no sign of
    // which is the sleeve's hole: the layer may misplace the sliver between
    // them, nothing more.
    sample.forEach(([what], c) => layers.forEach((z, k) => {
      const sides = answers[c * layers.length + k];
      const matches = sides.some(([area, difference, sliver]) => difference <= 1e-4 * Math.max(area, 1) + sliver);
      assert.ok(matches, `${what} at z ${z}: [union, difference, sliver] ${JSON.stringify(sides)} below and above`);
    }));
  });

test('points whose key digits run together stay apart: two boxes give two squares', async () => {
  // Corners (12.345675, 123.456785) and (123.456715, 23.456785): truncated to
  // 1e-5 their digits read "1234567" "12345678" and "12345671" "2345678".
  const soup = Float32Array.from([...boxSoup([12.345675, 123.456785, 0], [14.345675, 125.456785, 1]),
    ...boxSoup([123.456715, 23.456785, 0], [125.456715, 25.456785, 1])]);
  const result = await sliced(0.5, soup);
  assert.equal(result.tops.length, 2);
  for (const top of result.tops) {
    assert.equal(pointsOf(top.poly).length, 4);
    assert.ok(Math.abs(polygonArea(top.poly) - 4) < 1e-4, `${polygonArea(top.poly)}`);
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
