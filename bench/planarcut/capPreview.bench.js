'use strict';
// planarCutBuildCap from JS on a cap of 10,000 section points (a 5,000-gon prism cut across its walls) with
// K = 16 points around the tube: the fastest of ten calls after a first one, against the 8-core target.
// Run after a build: node bench/planarcut/capPreview.bench.js (planarcut_bench times the previews alone).
const { loadAddon } = require('../../tests/support/addons.js');
const { toBuffers } = require('../../tests/support/meshes.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const SIDES = 5000;
const SECTION_SIZE = 16;
const TARGET_MS = 15;

// The n-gon of radius r extruded from z = −1 to 1, closed by a fan at each end.
function prism(n, r) {
  const positions = [];
  for (const z of [-1, 1]) {
    for (let i = 0; i < n; ++i) positions.push(r * Math.cos((2 * Math.PI * i) / n), r * Math.sin((2 * Math.PI * i) / n), z);
  }
  positions.push(0, 0, -1, 0, 0, 1);
  const indices = [];
  for (let i = 0; i < n; ++i) {
    const j = (i + 1) % n;
    indices.push(i, j, n + j, i, n + j, n + i, 2 * n, j, i, 2 * n + 1, n + i, n + j);
  }
  return toBuffers(positions, indices);
}

// Runs one cut call and resolves with its result and its time in milliseconds.
function call(geometry, method, ...args) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const started = geometry[method](...args, (result) => {
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      if (result.success) resolve({ result, ms });
      else reject(new Error(result.error));
    }, () => {});
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
  });
}

async function main() {
  const mesh = prism(SIDES, 10);
  const plane = toBuffers([-100, -100, 0, 100, -100, 0, 100, 100, 0, -100, 100, 0], [0, 1, 2, 0, 2, 3]);
  const geometry = new volcore.Geometry();
  await call(geometry, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, 0, 0, 0);
  await call(geometry, 'planarCutSetPlane', plane.position, plane.index);
  await call(geometry, 'planarCutUpdateMeshCaps');
  const { result } = await call(geometry, 'planarCutBuildCap', 0, 0.1, SECTION_SIZE);
  let best = Infinity;
  for (let k = 0; k < 10; ++k) best = Math.min(best, (await call(geometry, 'planarCutBuildCap', 0, 0.1, SECTION_SIZE)).ms);
  const points = result.inner.vertices.length / 12;
  console.log(`cap of ${points} section points, ${SECTION_SIZE} points around the tube ` +
    `(${result.border.vertices.length / 12} tube vertices)`);
  console.log(`build cap with its JS round trip: ${best.toFixed(3)} ms ` +
    `(target <= ${TARGET_MS} ms: ${best <= TARGET_MS ? 'met' : 'MISSED'})`);
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
