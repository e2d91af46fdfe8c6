'use strict';
// The flatkit module from JS: its exports and their order, the class
// methods, test/logAll/setDebug, Slicer and Geo, the argument checker's
// messages (a string from a Shape2D method, a failure object from a module
// function), and receivers that are no Shape2D.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, stdoutOfScript } = require('../support/addons.js');

const flatkit = loadAddon('flatkit');

const EXPORTS = [
  ['Shape2D', 'class'], ['test', 'function'], ['logAll', 'function'], ['setDebug', 'function'],
  ['clipperOffsetToPolyTree', 'function'], ['clipperExecutePathToPolyTree', 'function'],
  ['clipperDualSubtractPathToPolyTree', 'function'], ['polyIntersectToLine', 'function'],
  ['clipperFillAreaToPolyTree', 'function'], ['Slicer', 'class'], ['slicerPrepare', 'function'],
  ['slicerSliceZ', 'function'], ['Geo', 'class'], ['GyroidSlice', 'function'], ['GyroidConnectOpenPolys', 'function'],
];
const SHAPE_METHODS = ['addPaths', 'init', 'addPathsToOffset', 'executeClipper', 'executeClipperOffset',
  'cleanClipperPolygons', 'cleanClipperAddon', 'exportPolyFromPaths'];

const isClass = (value) => /^class\b/.test(Function.prototype.toString.call(value)) ||
  Object.getOwnPropertyNames(value.prototype || {}).length > 1;

test('the exports, in order: classes with their methods in order, functions without a name', () => {
  assert.deepEqual(Object.keys(flatkit), EXPORTS.map(([name]) => name));
  for (const [name, kind] of EXPORTS) {
    assert.equal(typeof flatkit[name], 'function', name);
    assert.equal(isClass(flatkit[name]), kind === 'class', name);
    if (kind === 'function') assert.equal(flatkit[name].name, '', name);
  }
  const methods = [['Shape2D', SHAPE_METHODS], ['Slicer', ['init', 'SliceZ']], ['Geo', ['init', 'GyroidSlice']]];
  for (const [name, expected] of methods) {
    const prototype = flatkit[name].prototype;
    assert.deepEqual(Object.getOwnPropertyNames(prototype), ['constructor', ...expected], name);
    for (const method of expected) {
      const descriptor = Object.getOwnPropertyDescriptor(prototype, method);
      assert.equal(typeof descriptor.value, 'function', `${name}.${method}`);
      assert.deepEqual([descriptor.writable, descriptor.enumerable, descriptor.configurable], [true, false, true]);
    }
    // No static members besides what every function has.
    const ownNames = Object.getOwnPropertyNames(flatkit[name]);
    assert.deepEqual(ownNames.filter((key) => !['length', 'name', 'prototype', 'arguments', 'caller'].includes(key)), []);
    assert.throws(() => flatkit[name](), { name: 'TypeError', message: "Class constructors cannot be invoked without 'new'" });
  }
});

test('test, logAll, setDebug and the init methods of Slicer and Geo', () => {
  const cases = [
    // [what, call, expected value]
    ['test() answers its word', () => flatkit.test(), 'coucou1'],
    ['test ignores its arguments', () => flatkit.test(1, 'a', {}), 'coucou1'],
    ['logAll answers undefined', () => flatkit.logAll(), undefined],
    ['setDebug(true)', () => flatkit.setDebug(true), undefined],
    ['setDebug(false)', () => flatkit.setDebug(false), undefined],
  ];
  for (const [what, call, expected] of cases) assert.equal(call(), expected, what);
  for (const Class of [flatkit.Slicer, flatkit.Geo]) {
    const object = new Class(1, 'ignored');
    assert.equal(object.init(), object);
    assert.equal(object.init(5, 6), object);
  }
  for (const args of [[], [1], ['true'], [null]])
    assert.throws(() => flatkit.setDebug(...args), { message: 'A boolean was expected' }, JSON.stringify(args));
});

test('setDebug sets the one switch it gates and a refused call leaves it; logAll prints nothing; traces always print', () => {
  // The debug switch shows in the extra line of a refused executeClipper.
  // volcore's switches are its own: turning its logging off leaves flatkit's traces on.
  const output = stdoutOfScript(`
    loadAddon('volcore').setDebug(false, false);
    const flatkit = loadAddon('flatkit');
    const shape = new flatkit.Shape2D();
    const refuse = (step) => { console.log('step ' + step); shape.executeClipper(1); };
    flatkit.logAll();
    refuse('off at load');
    flatkit.setDebug(true);
    refuse('on');
    for (const bad of [[], [1]]) { try { flatkit.setDebug(...bad); } catch (error) { console.log(error.message); } }
    refuse('still on after refused calls');
    flatkit.setDebug(false);
    refuse('off again');
  `);
  const debugLine = '---- >>> ExecuteClipper problem with param <<< ----';
  const constructor = '----constructor 1\nprecision 1.000000\ntest coucou\n';
  assert.equal(output, constructor + [
    'step off at load', 'step on', debugLine, 'A boolean was expected', 'A boolean was expected',
    'step still on after refused calls', debugLine, 'step off again', ''].join('\n'));
});

test('a failed check: the message as a string from a Shape2D method, in a failure object from a module function', () => {
  const shape = new flatkit.Shape2D();
  const paths = [[{ X: 0, Y: 0 }, { X: 1, Y: 0 }, { X: 1, Y: 1 }]];
  const shapeCases = [
    // [method, args, message]
    ['addPaths', [paths, 0, true, 1], 'Shape2D add path : Expected 3 arguments, but got 4'],
    ['addPaths', [paths, '0', true], "Shape2D add path : Expected a 'number' as 2 arguments, but got a 'string'"],
    ['addPaths', [paths, 0, 1], "Shape2D add path : Expected a 'boolean' as 3 arguments, but got a 'number'"],
    ['addPathsToOffset', [paths, 1, 4, false, 0, false], 'Shape2D add path : Expected 7 arguments, but got 6'],
    ['addPathsToOffset', [null, 1, 4, false, 0, false, 0],
      "Shape2D add path : Expected a 'object' as 1 arguments, but got a 'null'"],
    ['executeClipper', [1, 0, 0], 'Shape2D add path : Expected 4 arguments, but got 3'],
    ['executeClipper', [1, 0, 0, undefined], "Shape2D add path : Expected a 'boolean' as 4 arguments, but got a 'undefined'"],
    ['executeClipperOffset', [], 'Shape2D add path : Expected 1 arguments, but got 0'],
    ['executeClipperOffset', [1n], "Shape2D add path : Expected a 'number' as 1 arguments, but got a 'bigint'"],
    ['cleanClipperPolygons', [() => 1], "Shape2D add path : Expected a 'number' as 1 arguments, but got a 'function'"],
    ['cleanClipperAddon', [0], 'Shape2D add path : Expected 0 arguments, but got 1'],
    ['exportPolyFromPaths', [0], 'Shape2D add path : Expected 0 arguments, but got 1'],
  ];
  for (const [method, args, message] of shapeCases) assert.equal(shape[method](...args), message, method);

  const f = () => {};
  const moduleCases = [
    // [function, args, message]
    ['clipperOffsetToPolyTree', [[], 1, 4, false, 0, false, 0, 1], 'ClipperOffsetToPolyTree : Expected 9 arguments, but got 8'],
    ['clipperExecutePathToPolyTree', [1, [], true, [], true, 0, 0, '0'],
      "ClipperExecutePathToPolyTree : Expected a 'number' as 8 arguments, but got a 'string'"],
    ['clipperDualSubtractPathToPolyTree', [[], [], 0, true], 'ClipperDualSubtractPathToPolyTree : Expected 5 arguments, but got 4'],
    ['polyIntersectToLine', [[], 0, 0, 0, Symbol('y2')],
      "PolyIntersectToLine : Expected a 'number' as 5 arguments, but got a 'symbol'"],
    ['clipperFillAreaToPolyTree', [new ArrayBuffer(16), [], 0],
      "ClipperFillAreaToPolyTree : Expected a 'boolean' as 3 arguments, but got a 'number'"],
    ['slicerPrepare', [[], {}, {}, f], 'PrepareAsyncWorker : Expected 5 arguments, but got 4'],
    ['slicerSliceZ', [0, new Float32Array(9), {}, {}, f, 'progress'],
      "SlicerZWorker : Expected a 'function' as 6 arguments, but got a 'string'"],
    ['GyroidSlice', [0], 'GyroidSliceWorker : Expected 2 arguments, but got 1'],
    ['GyroidConnectOpenPolys', [[], 1, 2, 3, 4, 5, true],
      "GyroidConnectOpenPolysWorker : Expected a 'number' as 7 arguments, but got a 'boolean'"],
  ];
  for (const [name, args, message] of moduleCases)
    assert.deepEqual(flatkit[name](...args), { success: false, error: message }, name);
  // The class methods of Slicer and Geo answer as their module functions do.
  assert.deepEqual(new flatkit.Geo().GyroidSlice('0', 1),
    { success: false, error: "GyroidSliceWorker : Expected a 'number' as 1 arguments, but got a 'string'" });
  assert.deepEqual(new flatkit.Slicer().SliceZ(0),
    { success: false, error: 'SlicerZWorker : Expected 6 arguments, but got 1' });
});

test('a Shape2D method on any other receiver throws a TypeError and touches nothing', () => {
  const args = {
    addPaths: [[[{ X: 0, Y: 0 }, { X: 5, Y: 0 }, { X: 5, Y: 5 }]], 0, true],
    init: [],
    addPathsToOffset: [[[{ X: 0, Y: 0 }, { X: 5, Y: 0 }, { X: 5, Y: 5 }]], 1, 4, false, 0, false, 0],
    executeClipper: [1, 0, 0, true],
    executeClipperOffset: [1],
    cleanClipperPolygons: [1],
    cleanClipperAddon: [],
    exportPolyFromPaths: [],
  };
  const receivers = [['a Slicer', new flatkit.Slicer()], ['a Geo', new flatkit.Geo()], ['a plain object', {}],
    ['an array', []], ['undefined', undefined], ['a number', 3], ['a Shape2D prototype', flatkit.Shape2D.prototype],
    ['an object inheriting from Shape2D', Object.create(new flatkit.Shape2D())]];
  for (const method of SHAPE_METHODS) {
    for (const [what, receiver] of receivers) {
      assert.throws(() => flatkit.Shape2D.prototype[method].call(receiver, ...args[method]),
        { name: 'TypeError', message: 'A Shape2D was expected' }, `${method} on ${what}`);
    }
  }
  // The wrapped objects still work afterwards.
  assert.equal(new flatkit.Slicer().init() instanceof flatkit.Slicer, true);
  const shape = new flatkit.Shape2D();
  assert.deepEqual(shape.addPaths(args.addPaths[0], 0, true), { success: true });
});

test('the module in worker threads: each environment has its own classes, and ending a worker frees them', async () => {
  const { Worker } = require('node:worker_threads');
  const { buildDir } = require('../support/addons.js');
  const script = `
    const { parentPort, workerData } = require('node:worker_threads');
    const flatkit = require(workerData);
    const shape = new flatkit.Shape2D();
    shape.addPaths([[{ X: 0, Y: 0 }, { X: 10, Y: 0 }, { X: 10, Y: 10 }, { X: 0, Y: 10 }]], 0, true);
    shape.executeClipper(1, 0, 0, true);
    parentPort.postMessage(shape.exportPolyFromPaths().points.length);
  `;
  const addonPath = require('node:path').join(buildDir, 'Release', 'flatkit.node');
  const runs = await Promise.all([0, 1, 2].map(() => new Promise((resolve, reject) => {
    const worker = new Worker(script, { eval: true, workerData: addonPath, stdout: true });
    let points;
    worker.on('message', (count) => { points = count; });
    worker.on('error', reject);
    worker.on('exit', (code) => resolve([code, points]));
  })));
  assert.deepEqual(runs, [[0, 4], [0, 4], [0, 4]]);
  // The main thread's classes still work.
  const shape = new flatkit.Shape2D();
  assert.deepEqual(shape.addPaths([[{ X: 0, Y: 0 }, { X: 1, Y: 0 }, { X: 0, Y: 1 }]], 0, true), { success: true });
});
