'use strict';
// volcore's front door: exports, the Geometry class, the argument checker,
// setDebug, cleanCacheSlices and what reaches standard output.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const path = require('node:path');
const { loadAddon } = require('../support/addons.js');

const volcore = loadAddon('volcore');
const noop = () => {};

const METHODS = [
  'load', 'loadTRV', 'export', 'analyze', 'prepare', 'fillHole', 'toNonIndexed', 'decimate',
  'rayIntersectFrontFace', 'rayIntersectFirst', 'holeExportInitialisation', 'holeExportDoHole',
  'holeExportFinalize', 'holeExportClean', 'splitParts', 'applyMatrix', 'planarCutInitialisation',
  'planarCutSetPlane', 'planarCutUpdateMeshCaps', 'planarCutBuildCap', 'planarCutGetResultingMeshes',
  'planarCutSetCapsSelection', 'planarCutClear', 'dispose', 'import', 'importRaw', 'getBoundingBox',
  'getHash', 'getVolume', 'getHollowingGeometry', 'debugCenterGridSupportGrid',
  'getSupportFromGridGeneration', 'getSupportPointGeneration', 'getSupportFromPlanarCut',
  'colorsSetArroundPoint', 'colorsSetFromProjection', 'colorsPrepare', 'colorsDisable', 'colorsClear',
  'convexHull', 'concaveHull', 'orthographicCameraFitToGeometry',
];
const ACCESSORS = ['path', 'prepared', 'holes', 'manifold', 'analyzeStats', 'repairStats', 'fixed', 'colorEnabled'];

// Runs a script in a child Node process and returns what it printed.
function stdoutOf(script) {
  const addonsPath = path.join(__dirname, '..', 'support', 'addons.js');
  const prelude = `const { loadAddon, loadTestAddon } = require(${JSON.stringify(addonsPath)});`;
  return execFileSync(process.execPath, ['-e', prelude + script], { encoding: 'utf8' });
}

test('the module exports exactly the Geometry class and four functions', () => {
  assert.deepEqual(Object.keys(volcore), ['Geometry', 'slicingCPU', 'rasterizer', 'cleanCacheSlices', 'setDebug']);
});

test('Geometry has every method and accessor, in order', () => {
  const names = Object.getOwnPropertyNames(volcore.Geometry.prototype).filter((n) => n !== 'constructor');
  assert.deepEqual(names, [...METHODS, ...ACCESSORS]);
  for (const name of ACCESSORS) {
    const descriptor = Object.getOwnPropertyDescriptor(volcore.Geometry.prototype, name);
    assert.equal(typeof descriptor.get, 'function', name);
    assert.equal(descriptor.set, undefined, name);
  }
});

test('a fresh Geometry answers its accessors', () => {
  const geometry = new volcore.Geometry();
  assert.equal(geometry.path, '');
  assert.equal(geometry.prepared, false);
  assert.equal(geometry.holes, 0);
  assert.equal(geometry.manifold, 0);
  assert.deepEqual(geometry.analyzeStats,
    { numHoles: 0, isManifold: true, borderCount: 0, nonManifoldsCount: 0, nonOrientablesCount: 0 });
  assert.deepEqual(geometry.repairStats, {
    invalidFacesCount: 0, duplicatedFacesCount: 0, invisibleFacesCount: 0, deletedFacesCount: 0,
    reorientedFacesCount: 0, closedHolesCount: 0, borderEdgesSolvedCount: 0,
    nonManifoldEdgesSolvedCount: 0, nonOrientableEdgesSolvedCount: 0,
  });
  assert.equal(geometry.fixed, false);
  assert.equal(geometry.colorEnabled, false);
});

test('the argument checker answers with its exact texts and starts nothing', () => {
  const geometry = new volcore.Geometry();
  const neverCalled = () => assert.fail('a rejected call must not call back');
  const cases = [
    [() => geometry.load('a.stl', true, neverCalled),
      'Geometry3D.load : Expected 5 arguments, but got 3'],
    [() => geometry.load(1, true, 0.1, neverCalled, neverCalled),
      "Geometry3D.load : Expected a 'string' as 1 arguments, but got a 'number'"],
    [() => geometry.analyze(null, new ArrayBuffer(0), true, neverCalled, neverCalled),
      "Geometry3D.check : Expected a 'object' as 1 arguments, but got a 'null'"],
    [() => geometry.analyze(new ArrayBuffer(0), new ArrayBuffer(0), true, {}, neverCalled),
      "Geometry3D.check : Expected a 'function' as 4 arguments, but got a 'object'"],
    [() => geometry.prepare(new ArrayBuffer(0), new ArrayBuffer(0), true, undefined, neverCalled, neverCalled),
      "Geometry3D.prepare : Expected a 'boolean' as 4 arguments, but got a 'undefined'"],
    [() => geometry.decimate(), 'Geometry3D.check : Expected 3 arguments, but got 0'],
    [() => geometry.getHollowingGeometry(1, 2, 3), 'need 10 or 11 attributes'],
    [() => volcore.cleanCacheSlices(neverCalled), 'CleanCacheSlicesWorker.check : Expected 2 arguments, but got 1'],
    [() => volcore.cleanCacheSlices('x', neverCalled),
      "CleanCacheSlicesWorker.check : Expected a 'function' as 1 arguments, but got a 'string'"],
    [() => volcore.slicingCPU([], [1], neverCalled, 5),
      "SlicingCPUWorker.check : Expected a 'function' as 4 arguments, but got a 'number'"],
  ];
  for (const [call, message] of cases) assert.equal(call(), message);
});

test('cleanCacheSlices answers success through its callback', async () => {
  const result = await new Promise((resolve) => assert.equal(volcore.cleanCacheSlices(resolve, noop), null));
  assert.deepEqual(result, { success: true });
});

test('setDebug takes booleans only', () => {
  assert.throws(() => volcore.setDebug());
  assert.throws(() => volcore.setDebug('yes'));
  assert.equal(volcore.setDebug(false), undefined);
});

test('setDebug switches logging: dispose logs once while it is on, never while off', () => {
  const script = (switches) => `
    const volcore = loadAddon('volcore');
    ${switches}
    const geometry = new volcore.Geometry();
    console.log(geometry.dispose(), geometry.dispose());`;
  assert.equal(stdoutOf(script('volcore.setDebug(false, true);')), ' disposed\nnull null\n');
  assert.equal(stdoutOf(script('volcore.setDebug(false, false);')), 'null null\n');
  // A bad second argument throws after the first is stored, logging stays on.
  assert.equal(stdoutOf(script("try { volcore.setDebug(true, 'no'); } catch (e) {}")), ' disposed\nnull null\n');
});

test('step lines and timers print while logging is on and not when it is off', () => {
  const script = (on) => `
    const frame = loadTestAddon('frametest');
    frame.setLog(${on});
    frame.logSample();`;
  assert.match(stdoutOf(script(true)), /^Sample ---->\nvalue 0\.500000\nSampleTimer: \d+\.\d{6}ms\n<---- Sample\n$/);
  assert.equal(stdoutOf(script(false)), '');
});
