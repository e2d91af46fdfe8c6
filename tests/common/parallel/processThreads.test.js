'use strict';
// The threads a process runs for the addons: one pool for all of them, of
// one helper fewer than the threads it may use (its CPUs, or VOLCORE_THREADS).
// A child process counts its threads (/proc/self/task) once Node's own are
// all started, then after a slicing, a Z slice, a hollowing, a strutfind and
// a suction analysis, each big enough to run its loops on the pool; and over
// and over while a query tree of 102,400 faces is built, which runs in
// parallel and must start no thread beside the pool's.
const test = require('node:test');
const assert = require('node:assert/strict');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { buildDir } = require('../../support/addons.js');

const support = path.join(__dirname, '..', '..', 'support');
const CHILD = `
const fs = require('node:fs');
const { buildDir } = require(${JSON.stringify(path.join(support, 'addons.js'))});
const { sphere, torus, box, translation } = require(${JSON.stringify(path.join(support, 'meshes.js'))});
const { Image, EMPTY, analyse, strutfindSettings, suctionSettings } =
  require(${JSON.stringify(path.join(__dirname, '..', '..', 'bitmap', 'layers.js'))});
const load = (name) => require(buildDir + '/Release/' + name + '.node');
const threads = () => fs.readdirSync('/proc/self/task').length;
const noop = () => {};
const settle = () => new Promise((resolve) => setTimeout(resolve, 50));

// Triangle soup (nine floats a triangle) of an indexed mesh.
function soupOf({ position, index }) {
  const p = new Float32Array(position);
  return Float32Array.from(Array.from(new Int32Array(index), (v) => [...p.subarray(3 * v, 3 * v + 3)]).flat());
}

(async () => {
  // Node's worker pool starts at its first job.
  await fs.promises.readFile('/proc/self/status');
  await settle();
  const node = threads();
  const [volcore, flatkit, strutfind, suction] = ['volcore', 'flatkit', 'strutfind', 'suction'].map(load);
  volcore.setDebug(false, false);

  const ball = sphere(20, 128, 64);
  const placed = { cpp: new volcore.Geometry(), position: ball.position, index: ball.index, matrix: translation() };
  await new Promise((resolve) => volcore.slicingCPU([placed], Array.from({ length: 40 }, (_, i) => i - 19.5), resolve, noop));

  const ring = torus(10, 3, 400, 128);
  const building = new volcore.Geometry();
  const beforeBuild = threads();
  let duringBuild = beforeBuild;
  let built = null;
  building.prepare(ring.position, ring.index, true, false, (result) => { built = result; }, noop);
  while (built === null) {
    duringBuild = Math.max(duringBuild, threads());
    await new Promise(setImmediate);
  }
  if (!built.success) throw new Error(built.error);

  const columns = [0, 1, 2, 3].map((k) => soupOf(box([3 * k, 0, 0], [3 * k + 2, 2, 2])));
  const soup = Float32Array.from(columns.flatMap((c) => [...c]));
  await new Promise((resolve) => flatkit.slicerSliceZ(1, soup, {}, { shells: 2 }, resolve, noop));

  const cube = box([-10, -10, -10], [10, 10, 10]);
  const hollowed = await new Promise((resolve) => new volcore.Geometry().getHollowingGeometry(cube.position,
    cube.index, -2, 0, 64, { x: 1, y: 1, z: 1 }, [], [], false, resolve, noop));
  if (!hollowed.success) throw new Error(hollowed.error);

  const image = new Image(400, 400, EMPTY);
  for (let k = 0; k < 6; ++k) image.disc(60 + 60 * k, 200, 25);
  strutfind.InitAnalyseSlice(strutfindSettings(400, 400));
  await analyse(strutfind, image, 0);
  suction.InitAnalyseSlice(suctionSettings(400, 400, { numLayer: 1 }));
  await analyse(suction, new Image(400, 400, EMPTY).disc(200, 200, 150), 0, true);

  await settle();
  console.log(JSON.stringify({ node, after: threads(), beforeBuild, duringBuild }));
})();
`;

// Runs the child, under taskset when `cpus` is given; returns Node's threads
// and the threads after the calls.
function threadsOfChild(cpus, env) {
  const command = cpus ? 'taskset' : process.execPath;
  const args = [...(cpus ? ['-c', cpus, process.execPath] : []), '-e', CHILD];
  const child = spawnSync(command, args, {
    encoding: 'utf8', timeout: 120000, env: { ...process.env, BUILD_DIR: buildDir, ...env },
  });
  assert.equal(child.status, 0, child.stderr);
  return JSON.parse(child.stdout.trim().split('\n').pop());
}

const hasTaskset = spawnSync('taskset', ['-c', '0', 'true']).status === 0;
const twoCpus = os.availableParallelism() >= 2 && spawnSync('taskset', ['-c', '0,1', 'true']).status === 0;

// Each case: where the child runs and how many threads its loops may use,
// the thread that starts a loop included.
const CASES = [
  { name: 'restricted to 2 CPUs', cpus: '0,1', env: {}, threads: 2, skip: !twoCpus && 'needs taskset and 2 CPUs' },
  { name: 'VOLCORE_THREADS=2', env: { VOLCORE_THREADS: '2' }, threads: 2, skip: os.availableParallelism() < 2 },
  { name: 'VOLCORE_THREADS=1', env: { VOLCORE_THREADS: '1' }, threads: 1 },
  {
    name: 'VOLCORE_THREADS=2 on 1 CPU', cpus: '0', env: { VOLCORE_THREADS: '2' }, threads: 1,
    skip: !hasTaskset && 'needs taskset',
  },
];

// Threads beyond the pool's helpers that may come and go (Node's own, started
// late by the calls): a small fixed allowance.
const ALLOWANCE = 2;

for (const c of CASES) {
  test(`${c.name}: the addons add ${c.threads - 1} helper thread(s) at most`, { skip: c.skip }, () => {
    const { node, after, beforeBuild, duringBuild } = threadsOfChild(c.cpus, c.env);
    assert.ok(after <= node + (c.threads - 1) + ALLOWANCE, `Node's ${node} threads, ${after} after the calls`);
    assert.ok(duringBuild <= beforeBuild, `${beforeBuild} threads before the tree's build, ${duringBuild} during it`);
  });
}
