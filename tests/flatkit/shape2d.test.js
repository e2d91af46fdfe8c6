'use strict';
// Shape2D from JS: path input and its coordinate conversion (NaN and values
// without a 32-bit integer are refused), the boolean operation on its codes,
// cleaning, emptying and the points export, offsets refused before they run,
// areas of random convex pairs against an exact clip written here, Node-API
// read errors, and one fixed sequence of calls whose standard output must
// match the expected transcript line for line.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, stdoutOfScript } = require('../support/addons.js');

const { Shape2D } = loadAddon('flatkit');

const pts = (...xy) => {
  const points = [];
  for (let i = 0; i < xy.length; i += 2) points.push({ X: xy[i], Y: xy[i + 1] });
  return points;
};
const square = (x, y, size) => pts(x, y, x + size, y, x + size, y + size, x, y + size);
// The exported points as a sorted list of "x,y", for comparing vertex sets.
const vertexSet = (points) => points.map(({ X, Y }) => `${X},${Y}`).sort();
// Absolute shoelace area of one closed outline.
const outlineArea = (points) => {
  let twice = 0;
  for (let i = 0; i < points.length; ++i) {
    const a = points[i];
    const b = points[(i + 1) % points.length];
    twice += a.X * b.Y - b.X * a.Y;
  }
  return Math.abs(twice) / 2;
};

// A Shape2D holding a subject (type 0) and a clip (type 1) set of paths.
function shapeWith(subject, clip = []) {
  const shape = new Shape2D();
  assert.deepEqual(shape.addPaths(subject, 0, true), { success: true });
  if (clip.length) assert.deepEqual(shape.addPaths(clip, 1, true), { success: true });
  return shape;
}

test('the boolean operation on two squares: clip codes on the whole 32 bits, path and tree forms', () => {
  // Subject (0,0)-(10,10), clip (5,5)-(15,15).
  const union = ['0,0', '0,10', '10,0', '10,5', '15,15', '15,5', '5,10', '5,15'];
  const intersection = ['10,10', '10,5', '5,10', '5,5'];
  const difference = ['0,0', '0,10', '10,0', '10,5', '5,10', '5,5'];
  const cases = [
    // [clip code, vertex set, area]
    [1, union, 175], [0, intersection, 25], [4, intersection, 25], [257, intersection, 25],
    [0xffffffff, intersection, 25], [2, difference, 75],
  ];
  for (const [code, vertices, area] of cases) {
    const shape = shapeWith([square(0, 0, 10)], [square(5, 5, 10)]);
    assert.deepEqual(shape.executeClipper(code, 1, 1, true), { success: true }, `code ${code}`);
    const answer = shape.exportPolyFromPaths();
    assert.deepEqual(Object.keys(answer), ['success', 'points']);
    assert.equal(answer.success, true);
    assert.deepEqual(vertexSet(answer.points), vertices, `code ${code}`);
    assert.equal(outlineArea(answer.points), area, `code ${code}`);
    // A tree-form run keeps the paths result; the input stays for another run.
    assert.deepEqual(shape.executeClipper(3, 1, 1, false), { success: true });
    assert.deepEqual(vertexSet(shape.exportPolyFromPaths().points), vertices, `code ${code} after a tree run`);
  }
  // xor: two L shapes of 6 vertices each, 75 apiece.
  const shape = shapeWith([square(0, 0, 10)], [square(5, 5, 10)]);
  assert.deepEqual(shape.executeClipper(3, 1, 1, true), { success: true });
  const { points } = shape.exportPolyFromPaths();
  assert.equal(points.length, 12);
  assert.deepEqual([outlineArea(points.slice(0, 6)), outlineArea(points.slice(6))], [75, 75]);
});

test('fill codes: 1 to 3 pick the rule, any other 32-bit value (257 too) is even-odd', () => {
  // Two overlapping subject squares of the same orientation: non-zero and
  // positive fill their union (175), even-odd leaves the overlap out (150),
  // negative fills nothing.
  const cases = [[1, 175], [2, 175], [0, 150], [4, 150], [257, 150], [258, 150], [3, 0]];
  for (const [fill, area] of cases) {
    const shape = shapeWith([square(0, 0, 10), square(5, 5, 10)]);
    shape.executeClipper(1, fill, 0, true);
    const { points } = shape.exportPolyFromPaths();
    // Even-odd gives two L shapes of 6 vertices that meet at two corners.
    const total = points.length === 12 ? outlineArea(points.slice(0, 6)) + outlineArea(points.slice(6)) : outlineArea(points);
    assert.equal(total, area, `fill ${fill}`);
  }
});

test('path input: conversion, polygon types, open paths and accumulation', () => {
  const run = (steps) => {
    const shape = new Shape2D();
    const answers = steps(shape);
    return { answers, points: vertexSet(shape.exportPolyFromPaths().points) };
  };
  const cases = [
    // [what, steps, answers, vertex set]
    ['a closed triangle as subject comes back as its three integer points',
      (s) => [s.addPaths([pts(0, 0, 10, 0, 10, 10)], 0, true), s.executeClipper(1, 0, 0, true)],
      [{ success: true }, { success: true }], ['0,0', '10,0', '10,10']],
    ['coordinates truncate toward zero after narrowing to a float (2^24 + 1 gives 2^24)',
      (s) => [s.addPaths([pts(1.9, -1.9, 16777217, 0.5, 16777217, 16777217)], 0, true), s.executeClipper(1, 0, 0, true)],
      [{ success: true }, { success: true }], ['1,-1', '16777216,0', '16777216,16777216']],
    ['the ends of the 32-bit range are taken',
      (s) => [s.addPaths([pts(-2147483648, -2147483648, 2147483520, -2147483648, 0, 2147483520)], 0, true),
        s.executeClipper(1, 0, 0, true)],
      [{ success: true }, { success: true }], ['-2147483648,-2147483648', '0,2147483520', '2147483520,-2147483648']],
    ['polygon type 5 adds clip paths, as 1 does',
      (s) => [s.addPaths([square(0, 0, 10)], 0, true), s.addPaths([square(5, 5, 10)], 5, true),
        s.executeClipper(0, 0, 0, true)],
      [{ success: true }, { success: true }, { success: true }], ['10,10', '10,5', '5,10', '5,5']],
    ['an open clip path is refused',
      (s) => [s.addPaths([square(0, 0, 10)], 0, true), s.addPaths([pts(5, 5, 15, 15)], 1, false),
        s.executeClipper(0, 0, 0, true)],
      [{ success: true }, { success: false, error: 'AddPaths error ' }, { success: true }], []],
    ['an open subject path refuses the paths form, the tree form runs',
      (s) => [s.addPaths([pts(0, 0, 10, 10)], 0, false), s.executeClipper(1, 0, 0, true), s.executeClipper(1, 0, 0, false)],
      [{ success: true }, { success: false, error: 'ExecuteClipper error ' }, { success: true }], []],
    ['nothing added: the library answers false and there are no points',
      (s) => [s.executeClipper(1, 0, 0, true)], [{ success: false }], []],
    ['paths of 3 and 4 vertices export as one list of 7 points',
      (s) => [s.addPaths([pts(0, 0, 10, 0, 10, 10), square(20, 0, 5)], 0, true), s.executeClipper(1, 0, 0, true)],
      [{ success: true }, { success: true }], ['0,0', '10,0', '10,10', '20,0', '20,5', '25,0', '25,5']],
    ['paths accumulate until cleanClipperAddon, which empties the results too',
      (s) => [s.addPaths([square(0, 0, 10)], 0, true), s.executeClipper(1, 0, 0, true), s.cleanClipperAddon(),
        s.addPaths([square(20, 20, 10)], 0, true), s.exportPolyFromPaths().points.length, s.executeClipper(1, 0, 0, true)],
      [{ success: true }, { success: true }, { success: true }, { success: true }, 0, { success: true }],
      ['20,20', '20,30', '30,20', '30,30']],
    ['init resets the offset engine only: earlier boolean paths are still clipped',
      (s) => [s.addPaths([square(0, 0, 10)], 0, true), s.init() === s, s.executeClipper(1, 0, 0, true)],
      [{ success: true }, true, { success: true }], ['0,0', '0,10', '10,0', '10,10']],
    ['cleanClipperPolygons drops a vertex within its distance of the line',
      (s) => [s.addPaths([pts(0, 0, 50, 1, 100, 0, 100, 100, 0, 100)], 0, true), s.executeClipper(1, 0, 0, true),
        s.cleanClipperPolygons(1.5)],
      [{ success: true }, { success: true }, { success: true }], ['0,0', '0,100', '100,0', '100,100']],
    ['executeClipperOffset succeeds with nothing to offset, and after offset paths',
      (s) => [s.executeClipperOffset(1), s.addPathsToOffset([square(0, 0, 10)], 257, 9, true, 0, true, 4),
        s.executeClipperOffset(-3), s.executeClipperOffset(1e300)],
      [{ success: true }, { success: true }, { success: true },
        { success: false, error: 'ExecuteClipperOffset error : the offset result would not fit 32-bit coordinates' }],
      []],
  ];
  for (const [what, steps, answers, points] of cases) {
    const result = run(steps);
    assert.deepEqual(result.answers, answers, what);
    assert.deepEqual(result.points, points, what);
  }
});

test('an offset that is not finite or whose result could pass 32-bit coordinates is refused before it runs', () => {
  const tooLarge = { success: false, error: 'ExecuteClipperOffset error : the offset result would not fit 32-bit coordinates' };
  const notFinite = { success: false, error: 'ExecuteClipperOffset error : the offset is not a finite number' };
  // A 100-unit square with round joins, closed (end code 4) or open with
  // round ends (1): [end code, delta, answer].
  const cases = [
    [4, 1e12, tooLarge], [4, 1e13, tooLarge], [4, 1e14, tooLarge], [4, 2 ** 30, tooLarge],
    [4, NaN, notFinite], [4, Infinity, notFinite], [4, -Infinity, notFinite],
    // Inwards a closed polygon stays within itself; an open path grows either way.
    [4, -1e12, { success: true }], [1, -1e12, tooLarge], [4, 1e9, { success: true }], [4, -3, { success: true }],
  ];
  for (const [end, delta, answer] of cases) {
    const shape = new Shape2D();
    shape.addPathsToOffset([square(-50, -50, 100)], 1, end, false, 0, false, 0);
    assert.deepEqual(shape.executeClipperOffset(delta), answer, `end ${end}, delta ${delta}`);
  }
});

test('paths read while another call reads its own (from a getter) keep their points', () => {
  // The coordinates of a call go into an array kept between calls; a call
  // made from a getter of the first must not write into it.
  const inner = new Shape2D();
  const outer = new Shape2D();
  const first = square(0, 0, 10);
  first[2] = { X: 10, get Y() {
    assert.deepEqual(inner.addPaths([square(100, 100, 7), square(200, 0, 3)], 0, true), { success: true });
    return 10;
  } };
  assert.deepEqual(outer.addPaths([first, square(20, 20, 5)], 0, true), { success: true });
  for (const [shape, expected] of [[outer, [square(0, 0, 10), square(20, 20, 5)]],
    [inner, [square(100, 100, 7), square(200, 0, 3)]]]) {
    assert.deepEqual(shape.executeClipper(1, 0, 0, true), { success: true });
    assert.deepEqual(vertexSet(shape.exportPolyFromPaths().points), vertexSet(expected.flat()));
  }
  // Larger and smaller calls after it read their own points.
  for (const side of [1000, 1, 300]) {
    const many = Array.from({ length: side }, (_, k) => square(3 * k, 0, 2));
    const shape = shapeWith(many);
    assert.deepEqual(shape.executeClipper(1, 0, 0, true), { success: true });
    assert.equal(shape.exportPolyFromPaths().points.length, 4 * side);
  }
});

test('a coordinate without a 32-bit integer value fails the call and adds nothing; the process goes on', () => {
  const bad = [NaN, Infinity, -Infinity, 1e12, -1e12, 2147483647, 2147483648, -2147483904, 4294967296];
  for (const value of bad) {
    for (const [axis, point] of [['X', { X: value, Y: 0 }], ['Y', { X: 0, Y: value }]]) {
      const what = `${axis} = ${value}`;
      const shape = new Shape2D();
      // The bad point is in the second path: the first is not added either.
      const paths = [square(0, 0, 10), [{ X: 20, Y: 0 }, point, { X: 30, Y: 10 }]];
      assert.deepEqual(shape.addPaths(paths, 0, true), { success: false, error: 'AddPaths error ' }, what);
      assert.deepEqual(shape.executeClipper(1, 0, 0, true), { success: false }, what);
      assert.deepEqual(shape.exportPolyFromPaths().points, [], what);
      assert.deepEqual(shape.addPathsToOffset(paths, 0, 4, false, 0, false, 0),
        { success: false, error: 'AddPaths error ' }, what);
      // The object still works.
      assert.deepEqual(shape.addPaths([square(0, 0, 10)], 0, true), { success: true }, what);
      assert.deepEqual(shape.executeClipper(1, 0, 0, true), { success: true }, what);
    }
  }
});

test('paths of the wrong JS shape throw the Node-API error and add nothing', () => {
  const cases = [
    // [what, paths, message]
    ['paths not an array', { length: 1 }, 'An array was expected'],
    ['a path not an array', [7], 'An array was expected'],
    ['a point without X', [[{ Y: 1 }, { X: 1, Y: 1 }, { X: 0, Y: 2 }]], 'A number was expected'],
    ['a string coordinate', [[{ X: '1', Y: 1 }, { X: 1, Y: 1 }, { X: 0, Y: 2 }]], 'A number was expected'],
    ['a null point', [[null]], null],
  ];
  for (const [what, paths, message] of cases) {
    const shape = new Shape2D();
    for (const add of [(s) => s.addPaths(paths, 0, true), (s) => s.addPathsToOffset(paths, 0, 4, false, 0, false, 0)]) {
      assert.throws(() => add(shape), message ? { message } : Error, what);
    }
    assert.deepEqual(shape.executeClipper(1, 0, 0, true), { success: false }, what);
  }
});

// Seeded generator, so that a failing case can be replayed.
function generator(seed) {
  let state = seed >>> 0;
  return () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

// A random convex polygon (counter-clockwise, integer vertices) around a
// centre: points on an ellipse at sorted random angles.
function randomConvex(random, cx, cy, radius) {
  const count = 3 + Math.floor(random() * 58);
  const angles = Array.from({ length: count }, () => random() * 2 * Math.PI).sort((a, b) => a - b);
  const stretch = 0.5 + random() * 0.5;
  const points = angles.map((t) => ({ X: Math.round(cx + radius * Math.cos(t)), Y: Math.round(cy + radius * stretch * Math.sin(t)) }));
  return points.filter((p, i) => i === 0 || p.X !== points[i - 1].X || p.Y !== points[i - 1].Y);
}

// Exact intersection of two convex polygons (Sutherland-Hodgman, doubles).
function clipConvex(subject, clip) {
  let output = subject.map(({ X, Y }) => [X, Y]);
  const ring = clip.map(({ X, Y }) => [X, Y]);
  for (let i = 0; i < ring.length && output.length; ++i) {
    const [ax, ay] = ring[i];
    const [bx, by] = ring[(i + 1) % ring.length];
    const side = ([x, y]) => (bx - ax) * (y - ay) - (by - ay) * (x - ax);
    const input = output;
    output = [];
    for (let k = 0; k < input.length; ++k) {
      const p = input[k];
      const q = input[(k + 1) % input.length];
      const sp = side(p);
      const sq = side(q);
      if (sp >= 0) output.push(p);
      if ((sp >= 0) !== (sq >= 0)) {
        const t = sp / (sp - sq);
        output.push([p[0] + t * (q[0] - p[0]), p[1] + t * (q[1] - p[1])]);
      }
    }
  }
  return output.map(([X, Y]) => ({ X, Y }));
}

test('random convex pairs: intersection and union areas against an exact clip', () => {
  const random = generator(24);
  // Vertices below 2^24 pass the float narrowing unchanged; intersection
  // points are rounded to integers by the library, far below 1e-6 of these areas.
  const radius = 8e6;
  for (let pair = 0; pair < 60; ++pair) {
    const a = randomConvex(random, 0, 0, radius * (0.5 + random() / 2));
    const b = randomConvex(random, (random() - 0.5) * radius * 0.4, (random() - 0.5) * radius * 0.4, radius * (0.5 + random() / 2));
    const areaA = outlineArea(a);
    const areaB = outlineArea(b);
    const overlap = outlineArea(clipConvex(a, b));
    for (const [code, expected] of [[0, overlap], [1, areaA + areaB - overlap]]) {
      const shape = shapeWith([a], [b]);
      assert.deepEqual(shape.executeClipper(code, 0, 0, true), { success: true });
      const area = outlineArea(shape.exportPolyFromPaths().points);
      assert.ok(Math.abs(area - expected) <= 1e-6 * expected, `pair ${pair} code ${code}: ${area} against ${expected}`);
    }
  }
});

test('the transcript of a fixed sequence of calls', () => {
  const output = stdoutOfScript(`
    const { Shape2D } = loadAddon('flatkit');
    const shape = new Shape2D();
    const triangle = [[{ X: 0, Y: 0 }, { X: 10.5, Y: 0 }, { X: 10, Y: -10.9 }]];
    const say = (answer) => console.log('=> ' + JSON.stringify(answer));
    say(shape.addPaths(triangle, 0, true));
    say(shape.addPaths([[{ X: 0, Y: 0 }, { X: 5, Y: 5 }]], 1, false));
    say(shape.addPaths(triangle, 0));
    say(shape.executeClipper(1, 0, 0, true));
    say(shape.executeClipper(1, 0, 0));
    say(shape.addPathsToOffset(triangle, 2, 4, false, 0, false, 0));
    say(shape.addPathsToOffset([[{ X: 0, Y: 0 }, { X: 100, Y: 0 }, { X: 100, Y: 100 }, { X: 0, Y: 100 }],
      [{ X: 200, Y: 0 }, { X: 300, Y: 0 }]], 257, 9, true, 1.5, true, 1));
    say(shape.executeClipperOffset(2));
    try {
      shape.addPathsToOffset([[{ X: 1, Y: 2 }, { X: 3 }]], 0, 4, false, 0, false, 0);
    } catch (error) {
      console.log('threw ' + error.message);
    }
    say(shape.cleanClipperPolygons(1.5));
    say(shape.exportPolyFromPaths());
    say(shape.init() === shape);
    say(shape.cleanClipperAddon());
    say(shape.exportPolyFromPaths());
    say(shape.addPaths([[{ X: 0, Y: 0 }, { X: 5, Y: 5 }]], 0, false));
    say(shape.executeClipper(1, 0, 0, true));
  `).replace(/^shape2D 0x[0-9a-f]+$/gm, 'shape2D <address>');
  const pointX = 'o.Get(X).As<Napi::Number>().FloatValue()';
  const pointY = 'o.Get(Y).As<Napi::Number>().FloatValue()';
  const expected = [
    '----constructor 1', 'precision 1.000000', 'test coucou',
    '---addPath', 'precision 1.000000', 'test coucou', 'AddPaths ---->', '<---- AddPaths', '=> {"success":true}',
    // An open clip path: the library refuses it, and no line follows.
    '---addPath', 'precision 1.000000', 'test coucou', 'AddPaths ---->', '=> {"success":false,"error":"AddPaths error "}',
    '---addPath', 'precision 1.000000', 'test coucou', '=> "Shape2D add path : Expected 3 arguments, but got 2"',
    'ExecuteClipper ---->', '<---- ExecuteClipper', '=> {"success":true}',
    '=> "Shape2D add path : Expected 4 arguments, but got 3"',
    '---addPathsToOffset', 'precision 1.000000', 'test coucou',
    `${pointX} 0.000000 1.000000 0`, `${pointY} 0.000000 1.000000 0`,
    `${pointX} 10.500000 1.000000 10`, `${pointY} 0.000000 1.000000 0`,
    `${pointX} 10.000000 1.000000 10`, `${pointY} -10.900000 1.000000 -10`,
    'AddPathsToOffset ----->',
    'path (0,0), (10,0), (10,-10)', '', '',
    'joinType 2', 'endType 0', 'shape2D <address>', 'shape2D->clipperOffset 0.250000',
    '<---- AddPathsToOffset', '=> {"success":true}',
    '---addPathsToOffset', 'precision 1.000000', 'test coucou',
    `${pointX} 0.000000 1.000000 0`, `${pointY} 0.000000 1.000000 0`,
    `${pointX} 100.000000 1.000000 100`, `${pointY} 0.000000 1.000000 0`,
    `${pointX} 100.000000 1.000000 100`, `${pointY} 100.000000 1.000000 100`,
    `${pointX} 0.000000 1.000000 0`, `${pointY} 100.000000 1.000000 100`,
    `${pointX} 200.000000 1.000000 200`, `${pointY} 0.000000 1.000000 0`,
    `${pointX} 300.000000 1.000000 300`, `${pointY} 0.000000 1.000000 0`,
    'AddPathsToOffset ----->',
    // Cleaning empties the two-point path; simplifying keeps the square.
    'path (100,100), (0,100), (0,0), (100,0)', '', '',
    'joinType 1', 'endType 0', 'shape2D <address>', 'shape2D->clipperOffset 0.250000',
    '<---- AddPathsToOffset', '=> {"success":true}',
    'ExecClipperOffset ----->', '<---- ExecuteClipperOffset', '=> {"success":true}',
    // The points read before a bad value are reported, then the read throws.
    '---addPathsToOffset', 'precision 1.000000', 'test coucou',
    `${pointX} 1.000000 1.000000 1`, `${pointY} 2.000000 1.000000 2`, 'threw A number was expected',
    'CleanClipperPolygon ---->', '<------- CleanClipperPolygons', '=> {"success":true}',
    'ColisionWithPath ---->', '<---- ExportPolyFromPaths',
    '=> {"success":true,"points":[{"X":10,"Y":0},{"X":0,"Y":0},{"X":10,"Y":-10}]}',
    '---init', '---init', 'precision 1.000000', 'test coucou', '=> true',
    'CleanClipperAddon ---->', '<------- CleanClipperAddon', '=> {"success":true}',
    'ColisionWithPath ---->', '<---- ExportPolyFromPaths', '=> {"success":true,"points":[]}',
    // An open subject path: the paths form fails.
    '---addPath', 'precision 1.000000', 'test coucou', 'AddPaths ---->', '<---- AddPaths', '=> {"success":true}',
    'ExecuteClipper ---->', '<---- ExecuteClipper error', '=> {"success":false,"error":"ExecuteClipper error "}',
    '',
  ];
  assert.deepEqual(output.split('\n'), expected);
});
