'use strict';
// The pool of threads behind volcore's parallel loops, shared by every JS
// environment of the process: planar cuts (whose passes run on the pool) in
// flight at once on the main thread and in worker threads, workers
// terminated or ending themselves mid-flight, and the process exiting with
// calls still running. Each run is a child process, which must answer and
// exit cleanly.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir } = require('../../support/addons.js');

const ADDON = path.join(buildDir, 'Release', 'volcore.node');
// A smaller torus under the sanitizer.
const TORUS_STEPS = path.basename(buildDir) === 'asan' ? 80 : 200;
const MESHES = path.join(__dirname, '..', '..', 'support', 'meshes.js');

// Cuts a torus of 40,000 triangles (6,400 under the sanitizer) by the plane
// z = h from start to result meshes, `rounds` times, on new Geometries;
// resolves with the volume of the parts of the last cut. Kept as text for
// the workers' bodies.
const CUTTING = `
const addon = require(${JSON.stringify(ADDON)});
addon.setDebug(false, false);
const { torus, toBuffers } = require(${JSON.stringify(MESHES)});
const mesh = torus(30, 10, ${TORUS_STEPS}, ${TORUS_STEPS / 2});
const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const call = (g, method, ...args) => new Promise((resolve) => g[method](...args, resolve, () => {}));
function volume(part) {
  const p = new Float32Array(part.vertices.buffer, part.vertices.byteOffset, part.vertices.length / 4);
  const f = new Int32Array(part.indices.buffer, part.indices.byteOffset, part.indices.length / 4);
  let v = 0;
  for (let t = 0; t < f.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((k) => [p[3 * f[t + k]], p[3 * f[t + k] + 1], p[3 * f[t + k] + 2]]);
    v += (a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0])) / 6;
  }
  return v;
}
async function cut(h, rounds) {
  let total = 0;
  for (let r = 0; r < rounds; ++r) {
    const g = new addon.Geometry();
    await call(g, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, null, null, null);
    const plane = toBuffers([-99, -99, h, 99, -99, h, 99, 99, h, -99, 99, h], [0, 1, 2, 0, 2, 3]);
    await call(g, 'planarCutSetPlane', plane.position, plane.index);
    const { meshes } = await call(g, 'planarCutGetResultingMeshes', false, false);
    total = meshes.reduce((sum, part) => sum + volume(part), 0);
  }
  return total;
}
`;

// Runs a script in a child Node process; returns its exit status, signal and output.
function runChild(script) {
  const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 120000 });
  return { status: child.status, signal: child.signal, stdout: child.stdout, stderr: child.stderr };
}

// Starts `count` workers cutting, each ending as asked once it has cut a
// round: 'terminate' (by the main thread, mid-flight), 'exit' (itself, with
// calls queued) or 'finish'.
const WORKERS = `
const { Worker } = require('node:worker_threads');
function startWorker(ending) {
  const body = ${JSON.stringify(CUTTING)} + \`
const { parentPort } = require('node:worker_threads');
(async () => {
  await cut(5, 1);
  parentPort.postMessage('cut');
  cut(-3, 50);
  cut(2, 50);
  if ('\${ending}' === 'exit') process.exit(0);
  if ('\${ending}' === 'finish') parentPort.postMessage(await cut(1, 2));
})();\`;
  const worker = new Worker(body, { eval: true });
  worker.on('error', (error) => console.log('worker error', error.message));
  return new Promise((resolve) => {
    worker.on('message', (message) => {
      if (message === 'cut' && ending === 'terminate') setTimeout(() => worker.terminate(), 20);
      if (typeof message === 'number') resolve(message);
    });
    worker.on('exit', () => resolve(null));
  });
}
`;

test('cuts in flight on the main thread and in workers, workers ended mid-flight', () => {
  const { status, signal, stdout, stderr } = runChild(`${CUTTING}${WORKERS}
(async () => {
  const [expected] = await Promise.all([cut(0.5, 1)]);
  const workers = ['terminate', 'terminate', 'exit', 'finish'].map(startWorker);
  const mine = await Promise.all([cut(0.5, 3), cut(-0.5, 3)]);
  const finished = await Promise.all(workers);
  console.log(JSON.stringify({ expected, mine, finished }));
})();
`);
  assert.equal(signal, null, stderr);
  assert.equal(status, 0, stderr);
  const { expected, mine, finished } = JSON.parse(stdout.trim().split('\n').pop());
  assert.ok(expected > 0);
  for (const volume of [...mine, finished[3]]) assert.ok(Math.abs(volume - expected) < 1e-6 * expected, `${volume}`);
});

test('the process exits cleanly with cuts running on the pool, from the main thread and a worker', () => {
  for (const when of [0, 30, 120]) {
    const { status, signal, stderr } = runChild(`${CUTTING}${WORKERS}
startWorker('finish');
cut(0.5, 100);
cut(-2, 100);
setTimeout(() => process.exit(0), ${when});
`);
    assert.equal(signal, null, `exit after ${when} ms: ${stderr}`);
    assert.equal(status, 0, `exit after ${when} ms: ${stderr}`);
  }
});
