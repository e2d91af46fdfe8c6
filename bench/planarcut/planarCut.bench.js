'use strict';
// Prints the times of the planar cut protocol end to end from JS on a
// generated torus of 1,000,000 triangles cut through its middle, against
// their targets on 8 cores: the initialisation of a new Geometry (copy of the
// buffers, index check, topology cache), the first update (slicing, parts,
// caps), a new plane with its update, and a selection change with its JS
// round trip; the fastest of five runs after a first one. Also prints the
// growth of the resident memory that one Geometry's cut state costs.
// Run after a build: node --expose-gc bench/planarcut/planarCut.bench.js
const { loadAddon } = require('../../tests/support/addons.js');
const { torus, toBuffers } = require('../../tests/support/meshes.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const milliseconds = (start) => Number(process.hrtime.bigint() - start) / 1e6;

function line(label, value, unit, target) {
  const verdict = target === undefined ? '' : ` (target <= ${target} ${unit}: ${value <= target ? 'met' : 'MISSED'})`;
  console.log(`${label}: ${value.toFixed(3)} ${unit}${verdict}`);
}

// Runs one cut call and resolves with its time in milliseconds.
function timed(geometry, method, ...args) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const started = geometry[method](...args, (result) => {
      if (result.success) resolve(milliseconds(start));
      else reject(new Error(result.error));
    }, () => {});
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
  });
}

// A horizontal square plane mesh at height z, well beyond the torus.
const plane = (z) => toBuffers([-100, -100, z, 100, -100, z, 100, 100, z, -100, 100, z], [0, 1, 2, 0, 2, 3]);

async function fastestOfFive(run) {
  await run();
  let best = Infinity;
  for (let k = 0; k < 5; ++k) best = Math.min(best, await run());
  return best;
}

async function main() {
  const mesh = torus(30, 10, 1000, 500);
  const triangles = mesh.index.byteLength / 12;
  const planes = [plane(0.013), plane(0.021)];
  const geometry = new volcore.Geometry();
  const initialise = (target) =>
    timed(target, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, 0, 0, 0);

  // The memory first, while nothing else of the addon's is alive, once the
  // garbage of the generation is collected.
  await new Promise((resolve) => setTimeout(resolve, 200));
  global.gc?.();
  const rssBefore = process.memoryUsage().rss;
  await initialise(geometry);
  await timed(geometry, 'planarCutSetPlane', planes[0].position, planes[0].index);
  await timed(geometry, 'planarCutUpdateMeshCaps');
  const rssAfter = process.memoryUsage().rss;
  // Each initialisation on a new Geometry, whose topology cache is empty.
  const initialisation = await fastestOfFive(() => initialise(new volcore.Geometry()));

  let which = 0;
  const firstUpdate = await fastestOfFive(async () => {
    await initialise(geometry);
    return timed(geometry, 'planarCutUpdateMeshCaps');
  });
  const newPlane = await fastestOfFive(async () => {
    which = 1 - which;
    return (await timed(geometry, 'planarCutSetPlane', planes[which].position, planes[which].index)) +
      (await timed(geometry, 'planarCutUpdateMeshCaps'));
  });
  let selected = false;
  const selection = await fastestOfFive(() => {
    selected = !selected;
    return timed(geometry, 'planarCutSetCapsSelection', [selected]);
  });

  console.log(`torus of ${triangles} triangles cut through its middle`);
  line('initialisation with the topology cache', initialisation, 'ms', 120);
  line('first update', firstUpdate, 'ms', 80);
  line('new plane and update', newPlane, 'ms', 60);
  line('selection change with its JS round trip', selection, 'ms', 1);
  line('resident memory of one cut state', (rssAfter - rssBefore) / 2 ** 20, 'MiB');
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
