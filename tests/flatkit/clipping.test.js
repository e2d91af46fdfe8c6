'use strict';
// flatkit's one-call clipping functions end to end from JS, against oracles
// computed here from the input alone:
// - boolean operations and subtractions of random simple polygons against
//   areas from a boundary integral: each edge of one polygon is split where it
//   crosses the other polygon, and the integral of x dy over its parts inside
//   and outside the other gives every combination (intersection: the parts of
//   both boundaries inside the other; union: the parts outside; A - B: the
//   parts of A outside B and those of B inside A, reversed);
// - offsets of random convex polygons against the closed forms A + P·d plus
//   the corners' area: d²·Σtan(θ/2) for mitres (and for every inset),
//   2d²·Σtan(θ/4) for squares, π·d² for round corners (θ the turn at a vertex);
// - random segments clipped by a polygon with a hole against the even-odd
//   inside length found by splitting each segment at its crossings;
// then the codes, buffers, refusals and answers that no property covers.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../support/addons.js');
const { randomSource, pathBuffer, starPolygon, contourPoints, shoelace, treeArea } = require('./clippingSupport.js');

const flatkit = loadAddon('flatkit');

const JOIN = { square: 0, round: 1, miter: 2 };
const END = { openSquare: 0, closedPolygon: 4 };
const CLIP = { intersection: 0, union: 1, difference: 2, xor: 3 };
const FILL = { evenOdd: 0, nonZero: 1 };

const square = (x0, y0, x1, y1) => [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];

function assertRelative(actual, expected, tolerance, message) {
  const scale = Math.max(Math.abs(expected), 1);
  assert.ok(Math.abs(actual - expected) <= tolerance * scale, `${message}: ${actual} against ${expected}`);
}

function execute(code, subject, clip, options = {}) {
  const { subjectClosed = true, clipClosed = true, fill = FILL.evenOdd, clean = 0 } = options;
  return flatkit.clipperExecutePathToPolyTree(
    code, subject.map(pathBuffer), subjectClosed, clip.map(pathBuffer), clipClosed, fill, fill, clean);
}

// Offsets one shape given as path buffers.
function offsetBuffers(buffers, join, delta, { end = END.closedPolygon } = {}) {
  return flatkit.clipperOffsetToPolyTree([buffers], join, end, false, 0, false, 0, delta, 0);
}

const offset = (polygons, join, delta, options) => offsetBuffers(polygons.map(pathBuffer), join, delta, options);

// Whether a point lies inside the polygon (even-odd crossing test).
function inside([x, y], polygon) {
  let odd = false;
  for (let i = 0, j = polygon.length - 1; i < polygon.length; j = i++) {
    const [xi, yi] = polygon[i];
    const [xj, yj] = polygon[j];
    if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) odd = !odd;
  }
  return odd;
}

// The positions (0 to 1) along p→q at which it crosses edges of the polygons.
function crossings(p, q, polygons) {
  const d = [q[0] - p[0], q[1] - p[1]];
  const found = [];
  for (const polygon of polygons) {
    for (let i = 0; i < polygon.length; ++i) {
      const a = polygon[i];
      const b = polygon[(i + 1) % polygon.length];
      const e = [b[0] - a[0], b[1] - a[1]];
      const denominator = d[0] * e[1] - d[1] * e[0];
      if (denominator === 0) continue;
      const t = ((a[0] - p[0]) * e[1] - (a[1] - p[1]) * e[0]) / denominator;
      const u = ((a[0] - p[0]) * d[1] - (a[1] - p[1]) * d[0]) / denominator;
      if (t > 0 && t < 1 && u >= 0 && u <= 1) found.push(t);
    }
  }
  return found.sort((s, t) => s - t);
}

// The integral of x dy over the parts of the polygon's boundary inside and
// outside the other polygon.
function boundaryIntegrals(polygon, other) {
  const parts = { inside: 0, outside: 0 };
  for (let i = 0; i < polygon.length; ++i) {
    const p = polygon[i];
    const q = polygon[(i + 1) % polygon.length];
    const at = (t) => [p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])];
    const cuts = [0, ...crossings(p, q, [other]), 1];
    for (let k = 0; k + 1 < cuts.length; ++k) {
      const [x0, y0] = at(cuts[k]);
      const [x1, y1] = at(cuts[k + 1]);
      parts[inside(at((cuts[k] + cuts[k + 1]) / 2), other) ? 'inside' : 'outside'] += ((x0 + x1) / 2) * (y1 - y0);
    }
  }
  return parts;
}

// Exact areas of every combination of two counter-clockwise simple polygons.
function combinedAreas(a, b) {
  const ofA = boundaryIntegrals(a, b);
  const ofB = boundaryIntegrals(b, a);
  const aMinusB = ofA.outside - ofB.inside;
  const bMinusA = ofB.outside - ofA.inside;
  return {
    intersection: ofA.inside + ofB.inside,
    union: ofA.outside + ofB.outside,
    aMinusB,
    bMinusA,
    xor: aMinusB + bMinusA,
  };
}

// Random pairs of overlapping simple polygons with coordinates up to 10^8.
function polygonPairs(seed, count) {
  const random = randomSource(seed);
  const vertices = () => 3 + Math.floor(58 * random());
  const centre = () => 2e7 * (random() - 0.5);
  return Array.from({ length: count }, () => [
    starPolygon(random, vertices(), centre(), centre(), 1e7, 7e7),
    starPolygon(random, vertices(), centre(), centre(), 1e7, 7e7),
  ]);
}

test('boolean operations and dual subtraction of random simple polygons give the boundary-integral areas', () => {
  const operations = [
    ['intersection', CLIP.intersection],
    ['union', CLIP.union],
    ['aMinusB', CLIP.difference],
    ['xor', CLIP.xor],
  ];
  for (const [index, [a, b]] of polygonPairs(2401, 40).entries()) {
    const exact = combinedAreas(a, b);
    for (const [name, code] of operations) {
      const result = execute(code, [a], [b]);
      assert.equal(result.success, true);
      assertRelative(treeArea(result.polytree), exact[name], 1e-6, `pair ${index}, ${name}`);
    }
    const dual = flatkit.clipperDualSubtractPathToPolyTree([pathBuffer(a)], [pathBuffer(b)], 0, true, true);
    assert.equal(dual.success, true);
    assertRelative(treeArea(dual.polytreeA), exact.aMinusB, 1e-6, `pair ${index}, A - A∩B`);
    assertRelative(treeArea(dual.polytreeB), exact.bMinusA, 1e-6, `pair ${index}, B - A∩B`);
  }
});

// A random convex polygon with integer vertices whose turns all lie between
// 3° and 118°, around a random centre.
function convexPolygon(random) {
  for (;;) {
    const n = 4 + Math.floor(37 * random());
    const radius = 5e6 + 4.5e7 * random();
    const polygon = starPolygon(random, n, 5e7 * (random() - 0.5), 5e7 * (random() - 0.5), radius, radius);
    const turns = polygonTurns(polygon);
    if (turns.every((turn) => turn > 0.05 && turn < (118 * Math.PI) / 180)) return { polygon, turns };
  }
}

// The turn at each vertex of a counter-clockwise convex polygon.
function polygonTurns(polygon) {
  return polygon.map((point, i) => {
    const previous = polygon[(i + polygon.length - 1) % polygon.length];
    const next = polygon[(i + 1) % polygon.length];
    const e0 = [point[0] - previous[0], point[1] - previous[1]];
    const e1 = [next[0] - point[0], next[1] - point[1]];
    return Math.atan2(e0[0] * e1[1] - e0[1] * e1[0], e0[0] * e1[0] + e0[1] * e1[1]);
  });
}

function perimeter(polygon) {
  return polygon.reduce((sum, point, i) => {
    const next = polygon[(i + 1) % polygon.length];
    return sum + Math.hypot(next[0] - point[0], next[1] - point[1]);
  }, 0);
}

// The largest inset that shortens no edge by more than 30%.
function safeInset(polygon, turns) {
  let limit = Infinity;
  polygon.forEach((point, i) => {
    const j = (i + 1) % polygon.length;
    const shortening = Math.tan(turns[i] / 2) + Math.tan(turns[j] / 2);
    const next = polygon[j];
    limit = Math.min(limit, (0.3 * Math.hypot(next[0] - point[0], next[1] - point[1])) / shortening);
  });
  return limit;
}

test('offsets of random convex polygons follow the closed forms of their joins', () => {
  const random = randomSource(2402);
  const sumOf = (turns, f) => turns.reduce((sum, turn) => sum + f(turn), 0);
  for (let k = 0; k < 40; ++k) {
    const { polygon, turns } = convexPolygon(random);
    const area = shoelace(polygon);
    const length = perimeter(polygon);
    const d = 1e3 + 1e5 * random();
    const mitreCorners = sumOf(turns, (turn) => Math.tan(turn / 2));
    const expected = [
      ['miter', JOIN.miter, d, area + length * d + d * d * mitreCorners],
      ['square', JOIN.square, d, area + length * d + 2 * d * d * sumOf(turns, (turn) => Math.tan(turn / 4))],
      ['round', JOIN.round, d, area + length * d + Math.PI * d * d],
    ];
    const inset = Math.min(d, safeInset(polygon, turns));
    for (const [name, join] of Object.entries(JOIN)) {
      expected.push([`${name} inset`, join, -inset, area - length * inset + inset * inset * mitreCorners]);
    }
    for (const [name, join, delta, closedForm] of expected) {
      const result = offset([polygon], join, delta);
      assert.equal(result.success, true);
      assert.equal(result.polytree.m_Childs.length, 1, `polygon ${k}, ${name}`);
      assertRelative(treeArea(result.polytree), closedForm, 1e-6, `polygon ${k}, ${name} by ${delta}`);
    }
  }
});

test('random segments clipped by a polygon with a hole keep their even-odd inside length, a path a piece', () => {
  const random = randomSource(2403);
  const outer = starPolygon(random, 40, 0, 0, 7e7, 1e8);
  const hole = starPolygon(random, 25, 0, 0, 1e7, 4e7);
  const segments = new Int32Array(4 * 300).map(() => Math.round(2.4e8 * (random() - 0.5)));
  let length = 0;
  let pieces = 0;
  for (let s = 0; s < 300; ++s) {
    const p = [segments[4 * s], segments[4 * s + 1]];
    const q = [segments[4 * s + 2], segments[4 * s + 3]];
    const cuts = [0, ...crossings(p, q, [outer, hole]), 1];
    let wasInside = false;
    for (let k = 0; k + 1 < cuts.length; ++k) {
      const t = (cuts[k] + cuts[k + 1]) / 2;
      const middle = [p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])];
      const isInside = inside(middle, outer) !== inside(middle, hole);
      if (isInside) length += (cuts[k + 1] - cuts[k]) * Math.hypot(q[0] - p[0], q[1] - p[1]);
      if (isInside && !wasInside) ++pieces;
      wasInside = isInside;
    }
  }
  // The hole listed first: the area is even-odd whatever the order.
  const result = flatkit.clipperFillAreaToPolyTree(segments.buffer, [pathBuffer(hole), pathBuffer(outer)], false);
  assert.equal(result.success, true);
  assert.equal(result.polytree.m_Childs.length, pieces);
  let clipped = 0;
  for (const node of result.polytree.m_Childs) {
    assert.equal(node.IsOpen, 1);
    assert.equal(node.m_Childs.length, 0);
    const points = contourPoints(node.m_polygonBuffer);
    assert.equal(points.length, 2);
    clipped += Math.hypot(points[1][0] - points[0][0], points[1][1] - points[0][1]);
  }
  assert.ok(pieces > 100, `only ${pieces} pieces: the segments miss the polygon`);
  assertRelative(clipped, length, 1e-6, 'inside length');
});

test("Shape2D's path form clips convex pairs to the same areas as the module function", () => {
  const random = randomSource(2404);
  // Coordinates below 2^24, which Shape2D's float conversion keeps exactly.
  const convex = () => starPolygon(random, 3 + Math.floor(20 * random()), 8e6 + 1e6 * random(), 8e6, 3e6, 3e6);
  const points = (polygon) => polygon.map(([X, Y]) => ({ X, Y }));
  for (let k = 0; k < 10; ++k) {
    const a = convex();
    const b = convex();
    for (const code of [CLIP.intersection, CLIP.union]) {
      const shape = new flatkit.Shape2D();
      shape.addPaths([points(a)], 0, true);
      shape.addPaths([points(b)], 1, true);
      assert.equal(shape.executeClipper(code, FILL.evenOdd, FILL.evenOdd, true).success, true);
      const outline = shape.exportPolyFromPaths().points.map(({ X, Y }) => [X, Y]);
      assert.equal(Math.abs(shoelace(outline)), treeArea(execute(code, [a], [b]).polytree), `pair ${k}, code ${code}`);
    }
  }
});

test('codes are cut to their low 8 bits and unknown ones fall back', () => {
  // Squares A = (0,0)-(100,100) and B = (50,50)-(150,150) overlap in 2500.
  const clipCases = [
    [0, 2500], [1, 17500], [2, 7500], [3, 15000], [4, 7500], [9, 7500], [200, 7500], [257, 17500], [-1, 7500],
  ];
  for (const [code, area] of clipCases) {
    const result = execute(code, [square(0, 0, 100, 100)], [square(50, 50, 150, 150)]);
    assert.equal(treeArea(result.polytree), area, `clip ${code}`);
  }
  // Two overlapping squares in one subject list, united with nothing: even-odd
  // leaves out their overlap, non-zero keeps it.
  const pair = [square(0, 0, 100, 100), square(50, 50, 150, 150)];
  for (const [fill, area] of [[0, 15000], [1, 17500], [4, 15000], [257, 17500], [258, 17500]]) {
    assert.equal(treeArea(execute(CLIP.union, pair, [], { fill }).polytree), area, `fill ${fill}`);
  }
  // Each set has its own fill: a larger pair (70000 non-zero, 60000 even-odd)
  // as clip paths far from the first.
  const far = [square(1000, 0, 1200, 200), square(1100, 100, 1300, 300)].map(pathBuffer);
  for (const [subjectFill, clipFill, area] of [[0, 1, 15000 + 70000], [1, 0, 17500 + 60000]]) {
    const subject = pair.map(pathBuffer);
    const result = flatkit.clipperExecutePathToPolyTree(1, subject, true, far, true, subjectFill, clipFill, 0);
    assert.equal(treeArea(result.polytree), area, `fills ${subjectFill} and ${clipFill}`);
  }
  // A square of 1000 grown by 100 (the square corners' points are rounded to
  // integers, the round ones lie on a polygon within 0.25 of the arc).
  const squareCorners = 1400000 + 2 * 4 * 10000 * Math.tan(Math.PI / 8);
  const joinCases = [
    [0, squareCorners], [3, squareCorners], [200, squareCorners], [2, 1440000], [257, 1400000 + Math.PI * 10000],
  ];
  for (const [join, area] of joinCases) {
    assertRelative(treeArea(offset([square(0, 0, 1000, 1000)], join, 100).polytree), area, 200 / area, `join ${join}`);
  }
  // End codes 7 and 4 close the polygon; 259 (3) offsets its outline as a closed line.
  for (const [end, area] of [[END.closedPolygon, 1440000], [7, 1440000], [259, 1440000 - 640000]]) {
    assert.equal(treeArea(offset([square(0, 0, 1000, 1000)], JOIN.miter, 100, { end }).polytree), area, `end ${end}`);
  }
  // The same two squares simplified before a zero offset: even-odd (codes 0, 4
  // and 256) leaves out their overlap, non-zero (1 and 257) keeps it, as does
  // no simplifying.
  const simplifyCases = [[true, 0, 15000], [true, 4, 15000], [true, 256, 15000], [true, 1, 17500], [true, 257, 17500],
    [false, 0, 17500]];
  for (const [simplify, fill, area] of simplifyCases) {
    const result = flatkit.clipperOffsetToPolyTree([pair.map(pathBuffer)], 2, 4, false, 0, simplify, fill, 0, 0);
    assert.equal(treeArea(result.polytree), area, `simplify ${simplify}, fill ${fill}`);
  }
});

// The nodes of a tree as plain data.
function treeNodes(nodes) {
  return nodes.map((node) => ({
    points: contourPoints(node.m_polygonBuffer),
    open: node.IsOpen,
    children: treeNodes(node.m_Childs),
  }));
}
const sortedPoints = (points) => [...points].sort((p, q) => p[0] - q[0] || p[1] - q[1]);

test('path buffers are read as whole x, y pairs, the bytes after the last one ignored', () => {
  // One point offset with open square ends becomes a square of side 2d around it.
  const point = new Int32Array([500, -700, 99]).buffer;
  const aroundPoint = [[400, -800], [400, -600], [600, -800], [600, -600]];
  for (const [bytes, corners] of [[12, aroundPoint], [8, aroundPoint], [7, []], [4, []]]) {
    const result = offsetBuffers([point.slice(0, bytes)], JOIN.square, 100, { end: END.openSquare });
    assert.equal(result.success, true);
    const nodes = treeNodes(result.polytree.m_Childs);
    assert.deepEqual(nodes.flatMap((node) => sortedPoints(node.points)), corners, `${bytes} bytes`);
  }
  const words = new Int32Array([0, 0, 100, 0, 100, 100, 0, 100, 77]).buffer;
  for (const bytes of [32, 33, 35, 36]) {
    const result = flatkit.clipperExecutePathToPolyTree(CLIP.union, [words.slice(0, bytes)], true, [], true, 0, 0, 0);
    assert.equal(treeArea(result.polytree), 10000, `${bytes} bytes`);
  }
  // Segments: 16 bytes each.
  const segment = new Int32Array([-50, 50, 150, 50, 3]).buffer;
  for (const [bytes, pieces] of [[20, [[[0, 50], [100, 50]]]], [16, [[[0, 50], [100, 50]]]], [15, []]]) {
    const polygons = [pathBuffer(square(0, 0, 100, 100))];
    const result = flatkit.clipperFillAreaToPolyTree(segment.slice(0, bytes), polygons, false);
    assert.equal(result.success, true);
    const found = treeNodes(result.polytree.m_Childs).map((node) => sortedPoints(node.points));
    assert.deepEqual(found, pieces, `${bytes} bytes`);
  }
});

test('polygon trees: nesting, open flags, the bytes of a vertex, offsets up to 2^31, emptied contours', () => {
  const holed = execute(CLIP.union, [square(0, 0, 100, 100), square(25, 25, 75, 75)], []);
  assert.deepEqual(Object.keys(holed), ['success', 'polytree']);
  assert.deepEqual(Object.keys(holed.polytree), ['m_AllPolysBuffer', 'm_Childs', 'IsOpen']);
  assert.deepEqual(Object.keys(holed.polytree.m_Childs[0]), ['m_polygonBuffer', 'IsOpen', 'm_Childs']);
  assert.equal(holed.polytree.m_AllPolysBuffer.length, 0);
  assert.equal(holed.polytree.IsOpen, 0);
  const [outer] = treeNodes(holed.polytree.m_Childs);
  assert.deepEqual(sortedPoints(outer.points), square(0, 0, 100, 100).sort((p, q) => p[0] - q[0] || p[1] - q[1]));
  assert.equal(outer.open, 0);
  assert.equal(outer.children.length, 1);
  assert.deepEqual(sortedPoints(outer.children[0].points), [[25, 25], [25, 75], [75, 25], [75, 75]]);
  assert.deepEqual(outer.children[0].children, []);

  // (-1, 2) is stored as ff ff ff ff 02 00 00 00.
  const triangle = execute(CLIP.union, [[[-1, 2], [10, 2], [10, 20]]], []);
  const bytes = triangle.polytree.m_Childs[0].m_polygonBuffer;
  const vertex = [0, 8, 16].find((offset) => bytes.readInt32LE(offset) === -1);
  assert.deepEqual([...bytes.subarray(vertex, vertex + 8)], [0xff, 0xff, 0xff, 0xff, 0x02, 0x00, 0x00, 0x00]);

  // An offset that could carry a point past 2^31 - 1 (twice the delta, the
  // miter limit, beyond the farthest input coordinate) is refused rather than
  // handed back as the low 32 bits of its coordinates; one that stays inside
  // comes back whole.
  const nearLimit = [square(2147483000, 0, 2147483600, 600)];
  assert.deepEqual(offset(nearLimit, JOIN.miter, 1000), { success: false, error: 'AddPaths error ' });
  const grown = offset(nearLimit, JOIN.miter, 20);
  assert.deepEqual(sortedPoints(treeNodes(grown.polytree.m_Childs)[0].points),
    sortedPoints(square(2147482980, -20, 2147483620, 620)));

  // Cleaning at 5 empties a tiny hole's contour; its node stays, exported empty.
  for (const [clean, holePoints] of [[0, 3], [5, 0]]) {
    const result = execute(CLIP.union, [square(0, 0, 1000, 1000), [[500, 500], [502, 500], [501, 502]]], [], { clean });
    const [node] = treeNodes(result.polytree.m_Childs);
    assert.equal(node.points.length, 4);
    assert.equal(node.children.length, 1, `clean ${clean}`);
    assert.equal(node.children[0].points.length, holePoints, `clean ${clean}`);
    assert.equal(result.polytree.m_Childs[0].m_Childs[0].m_polygonBuffer.length, 8 * holePoints);
  }
});

test('open paths are clipped as subjects and refused as clip paths', () => {
  const line = execute(CLIP.intersection, [[[-50, 50], [150, 50]]], [square(0, 0, 100, 100)], { subjectClosed: false });
  assert.equal(line.success, true);
  const pieces = treeNodes(line.polytree.m_Childs).map((node) => [node.open, sortedPoints(node.points)]);
  assert.deepEqual(pieces, [[1, [[0, 50], [100, 50]]]]);
  assert.deepEqual(execute(CLIP.union, [square(0, 0, 100, 100)], [[[0, 0], [50, 50]]], { clipClosed: false }), {
    success: false,
    error: 'AddPaths error ',
  });
  const alone = execute(CLIP.union, [square(0, 0, 100, 100)], [], { clipClosed: false });
  assert.equal(alone.success, true);
  assert.equal(treeArea(alone.polytree), 10000);
});

test('success answers: empty input, subtraction flags, fill-area steps, line output', () => {
  const empty = { m_AllPolysBuffer: Buffer.alloc(0), m_Childs: [], IsOpen: 0 };
  const nothing = flatkit.clipperOffsetToPolyTree([], 1, 4, true, 0, true, 0, 10, 0);
  assert.deepEqual(nothing, { success: true, polytree: empty });
  assert.deepEqual(execute(CLIP.union, [], []), { success: false, polytree: empty });

  const a = [pathBuffer(square(0, 0, 100, 100))];
  const b = [pathBuffer(square(50, 50, 150, 150))];
  for (const [subtractA, subtractB, success, areaA, areaB] of [
    [false, false, false, 0, 0],
    [true, false, true, 7500, 0],
    [false, true, true, 0, 7500],
    [true, true, true, 7500, 7500],
  ]) {
    const result = flatkit.clipperDualSubtractPathToPolyTree(a, b, 0, subtractA, subtractB);
    assert.deepEqual(Object.keys(result), ['success', 'polytreeA', 'polytreeB']);
    assert.deepEqual([result.success, treeArea(result.polytreeA), treeArea(result.polytreeB)], [success, areaA, areaB]);
  }
  const same = flatkit.clipperDualSubtractPathToPolyTree(a, a, 0, true, true);
  assert.deepEqual(same, { success: true, polytreeA: empty, polytreeB: empty });

  const segments = new Int32Array([-50, 50, 150, 50]).buffer;
  const fill = (segmentBuffer, polygons, lineOutput = false) =>
    flatkit.clipperFillAreaToPolyTree(segmentBuffer, polygons, lineOutput);
  assert.deepEqual(fill(new ArrayBuffer(0), []), { success: false, polytree: empty });
  assert.deepEqual(fill(segments, []), { success: true, polytree: empty });
  assert.deepEqual(fill(new ArrayBuffer(0), a), { success: true, polytree: empty });
  assert.deepEqual(fill(segments, a, true), { success: true });
});

test('the segment test finds crossings within a ten-thousandth and stops at the first', () => {
  const floats = (values) => new Float32Array(values).buffer;
  const unit = floats([0, 0, 10, 0, 10, 10, 0, 10]);
  const cases = [
    ['across', [unit], [-1, 5, 11, 5], true],
    ['zero length', [unit], [5, 5, 5, 5], false],
    ['inside, touching nothing', [unit], [2, 2, 8, 8], false],
    ['along an edge, between its ends', [unit], [2, 0, 8, 0], false],
    ['end on an edge', [unit], [5, 5, 10, 5], true],
    ['end short by 5e-5 of the length', [unit], [5, 5, 9.99975, 5], true],
    ['end short by 2e-3 of the length', [unit], [5, 5, 9.99, 5], false],
    ['one point', [floats([5, 5])], [0, 5, 10, 5], false],
    ['no point (4 bytes)', [floats([5])], [0, 5, 10, 5], false],
    ['a later polygon crossed', [floats([20, 20]), unit], [-1, 5, 11, 5], true],
  ];
  for (const [name, polygons, segment, intersect] of cases) {
    assert.deepEqual(flatkit.polyIntersectToLine(polygons, ...segment), { success: true, intersect }, name);
  }
  // The first crossing ends the test before a later element is read.
  assert.deepEqual(flatkit.polyIntersectToLine([unit, 'no buffer'], -1, 5, 11, 5), { success: true, intersect: true });
  const failure = { success: false, error: 'AddPaths error ' };
  assert.deepEqual(flatkit.polyIntersectToLine(['no buffer', unit], -1, 5, 11, 5), failure);
});

test('argument checks answer the checker message as a failure object', () => {
  const cases = [
    [flatkit.clipperOffsetToPolyTree, [[], 0, 0, false, 0, false, 0, 1],
      'ClipperOffsetToPolyTree : Expected 9 arguments, but got 8'],
    [flatkit.clipperOffsetToPolyTree, [[], 0, 0, false, 0, false, 0, 1, 'x'],
      "ClipperOffsetToPolyTree : Expected a 'number' as 9 arguments, but got a 'string'"],
    [flatkit.clipperExecutePathToPolyTree, [], 'ClipperExecutePathToPolyTree : Expected 8 arguments, but got 0'],
    [flatkit.clipperDualSubtractPathToPolyTree, [[], [], 0, true, 1],
      "ClipperDualSubtractPathToPolyTree : Expected a 'boolean' as 5 arguments, but got a 'number'"],
    [flatkit.polyIntersectToLine, [[], 0, 0, 0], 'PolyIntersectToLine : Expected 5 arguments, but got 4'],
    [flatkit.clipperFillAreaToPolyTree, [new ArrayBuffer(0), [], 'no'],
      "ClipperFillAreaToPolyTree : Expected a 'boolean' as 3 arguments, but got a 'string'"],
  ];
  for (const [fn, args, error] of cases) assert.deepEqual(fn(...args), { success: false, error });
});

test('hostile input answers or throws, and the process goes on', () => {
  const good = pathBuffer(square(0, 0, 100, 100));
  const failure = { success: false, error: 'AddPaths error ' };
  // The offset reads its shapes under the guard: a wrong value is its failure.
  for (const shapes of [[[5]], [5], [[new Int32Array(8)]], [{ length: 1 }]]) {
    assert.deepEqual(flatkit.clipperOffsetToPolyTree(shapes, 0, 4, false, 0, false, 0, 10, 0), failure);
  }
  // The direct operations let the Node-API error through as an exception.
  for (const list of [[5], [new Int32Array(8)], {}]) {
    assert.throws(() => flatkit.clipperExecutePathToPolyTree(1, list, true, [good], true, 0, 0, 0));
    assert.throws(() => flatkit.clipperExecutePathToPolyTree(1, [good], true, list, true, 0, 0, 0));
    assert.throws(() => flatkit.clipperDualSubtractPathToPolyTree([good], list, 0, true, true));
    assert.throws(() => flatkit.clipperFillAreaToPolyTree(new ArrayBuffer(16), list, false));
  }
  assert.throws(() => flatkit.clipperFillAreaToPolyTree(new Int32Array(4), [good], false));
  assert.deepEqual(flatkit.polyIntersectToLine({}, 0, 0, 1, 1), failure);
  // A code that is not a whole number fitting 32 bits, a clean distance that
  // is not finite, or a delta whose result would not fit 32-bit coordinates,
  // is refused (hostile.test.js has the whole table); the ninth argument of
  // the offset is not used.
  const overlapping = [[square(0, 0, 100, 100)], [square(50, 50, 150, 150)]];
  assert.deepEqual(execute(CLIP.intersection, ...overlapping, { clean: NaN }),
    { success: false, error: 'AddPaths error : the clean distance is not a finite number' });
  assert.deepEqual(execute(NaN, ...overlapping), failure);
  for (const [delta, success] of [[NaN, false], [1e12, false], [Infinity, false], [-1e12, true]]) {
    const shapes = [[good, new ArrayBuffer(7)]];
    const result = flatkit.clipperOffsetToPolyTree(shapes, 2, 4, true, 0, true, 0, delta, NaN);
    assert.equal(result.success, success, `delta ${delta}`);
  }
  assert.equal(treeArea(offset([square(0, 0, 100, 100)], JOIN.miter, 10).polytree), 14400);
});
