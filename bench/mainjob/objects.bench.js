'use strict';
// Prints how long slicingCPU takes on a model of many bodies placed two ways:
// the whole mesh as one object, and its bodies (split by splitParts) as
// objects of their own, each in a Geometry of its own as the main job places
// them. The model: a sphere held above a raft by 1,000 struts that overlap
// (2,002 bodies, 96,412 triangles), cut at layers of 0.05 mm. Run after a
// build:
//
//   node bench/mainjob/objects.bench.js [runs]     (default 3; the best run is printed)
const os = require('node:os');
const path = require('node:path');
const { presupportedModel } = require('../support/models.js');

const volcore = require(path.resolve(__dirname, '..', '..', process.env.BUILD_DIR || 'build', 'Release', 'volcore.node'));
volcore.setDebug(false, false);

const STRUTS = 1000;
const LAYER = 0.05;

function call(start) {
  return new Promise((resolve, reject) => {
    const returned = start((result) => (result.success ? resolve(result) : reject(new Error(result.error))));
    if (returned !== null) reject(new Error(returned));
  });
}

const arrayBufferOf = (buffer) => buffer.buffer.slice(buffer.byteOffset, buffer.byteOffset + buffer.length);

// The best wall time of `runs` slicings of the objects, in seconds.
async function bestSlicing(objects, heights, runs) {
  let best = Infinity;
  for (let k = 0; k < runs; ++k) {
    const start = process.hrtime.bigint();
    await call((done) => volcore.slicingCPU(objects, heights, done, () => {}));
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e9);
  }
  return best;
}

async function main() {
  const runs = Number(process.argv[2] || 3);
  const { positions, indices } = presupportedModel(STRUTS);
  const position = positions.buffer;
  const index = indices.buffer;
  const geometry = new volcore.Geometry();
  const { meshes } = await call((done) => geometry.splitParts(position, index, false, done, () => {}));
  let top = 0;
  for (let v = 2; v < positions.length; v += 3) top = Math.max(top, positions[v]);
  const heights = Array.from({ length: Math.ceil(top / LAYER) }, (_, k) => (k + 0.5) * LAYER);
  const matrix = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
  const bodies = meshes.map((body) => ({
    cpp: new volcore.Geometry(),
    position: arrayBufferOf(body.vertices),
    index: arrayBufferOf(body.indices),
    matrix,
  }));
  const asBodies = await bestSlicing(bodies, heights, runs);
  const asOne = await bestSlicing([{ cpp: geometry, position, index, matrix }], heights, runs);
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
  console.log(`slicingCPU, ${meshes.length} bodies, ${indices.length / 3} triangles, ${heights.length} layers, ` +
    `${os.availableParallelism()} cores, best of ${runs}:`);
  console.log(`  bodies as objects  ${asBodies.toFixed(2)} s`);
  console.log(`  one object         ${asOne.toFixed(2)} s   (${(asOne / asBodies).toFixed(2)}x the bodies; target ≤ 2x)`);
}

main();
