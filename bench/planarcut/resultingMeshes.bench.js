'use strict';
// Prints the times of the closed result meshes of a cut from JS on a
// generated torus of 1,000,000 triangles cut through its axis (two caps),
// against their targets on 8 cores: planarCutGetResultingMeshes with the JS
// mesh objects it answers (the merging, the remeshing and the copies), and
// the whole protocol on a new Geometry from the initialisation to the
// meshes; the fastest and the median of five runs after a first one.
// Run after a build: node --expose-gc bench/planarcut/resultingMeshes.bench.js
const { loadAddon } = require('../../tests/support/addons.js');
const { torus, toBuffers, translation } = require('../../tests/support/meshes.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const milliseconds = (start) => Number(process.hrtime.bigint() - start) / 1e6;

// Runs one cut call; resolves with its result and its time in milliseconds.
function timedCall(geometry, method, ...args) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const started = geometry[method](...args, (result) => {
      if (result.success) resolve({ result, time: milliseconds(start) });
      else reject(new Error(result.error));
    }, () => {});
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
  });
}

// The fastest and the median of five timed runs after a first one.
async function fastestAndMedian(run) {
  const times = [];
  for (let k = 0; k < 6; ++k) times.push(await run());
  const sorted = times.slice(1).sort((a, b) => a - b);
  return { fastest: sorted[0], median: sorted[2] };
}

async function main() {
  const mesh = torus(30, 10, 1000, 500);
  // A vertical plane through the torus's axis, turned half a column step
  // away from the vertex columns of the torus.
  const [c, s] = [Math.cos(Math.PI / 1000), Math.sin(Math.PI / 1000)];
  const plane = toBuffers([-100 * c, -100 * s, -100, 100 * c, 100 * s, -100, 100 * c, 100 * s, 100, -100 * c, -100 * s, 100],
    [0, 1, 2, 0, 2, 3]);
  const protocol = async () => {
    const geometry = new volcore.Geometry();
    const steps = [
      await timedCall(geometry, 'planarCutInitialisation', mesh.position, mesh.index, translation(), false, 0, 0, 0),
      await timedCall(geometry, 'planarCutSetPlane', plane.position, plane.index),
      await timedCall(geometry, 'planarCutUpdateMeshCaps'),
      await timedCall(geometry, 'planarCutGetResultingMeshes', false, false),
    ];
    return { geometry, steps };
  };
  const { geometry, steps } = await protocol();
  console.log('first run, per call (ms):', steps.map((step) => step.time.toFixed(1)).join(' '));
  const meshes = steps[3].result.meshes;
  const resultTriangles = meshes.reduce((sum, m) => sum + m.indices.length / 12, 0);
  const results = await fastestAndMedian(async () => (await timedCall(geometry, 'planarCutGetResultingMeshes', false,
    false)).time);
  const whole = await fastestAndMedian(async () => {
    const start = process.hrtime.bigint();
    await protocol();
    return milliseconds(start);
  });
  console.log(`torus of ${mesh.index.byteLength / 12} triangles cut through its axis: ` +
    `${steps[2].result.count} caps, ${meshes.length} meshes of ${resultTriangles} triangles in all`);
  const line = (label, { fastest, median }, target) =>
    console.log(`${label}: ${fastest.toFixed(3)} ms, median ${median.toFixed(3)} ms ` +
      `(target <= ${target} ms: ${fastest <= target ? 'met' : 'MISSED'})`);
  line('result meshes with their JS objects', results, 80);
  line('whole protocol from the initialisation', whole, 300);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
