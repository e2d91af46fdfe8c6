'use strict';
// Per-layer cost of strutfind against the ghost settings, through the real
// addon: a 400 x 400 disc that widens by 3 pixels a layer places supports
// around its rim on every layer, and the layers above inherit them all as
// ghosts, up to maxGhost. Prints the time of every tenth layer for the usual
// maxGhost (200) and the largest allowed (10000), at ghost radius 60 and 90:
// with the cap reached a layer's time levels off instead of growing.
// Run after a build: node bench/strutfind/ghosts.bench.js
const { loadAddon } = require('../../tests/support/addons.js');
const { Image, analyse, strutfindSettings } = require('../../tests/bitmap/layers.js');

const SIZE = 400;
const LAYERS = 60;

const solid = (blue) => (0xff0000ff | (blue << 16)) >>> 0;

async function run(addon, maxGhost, ghostRadius) {
  const extra = { maxGhost, ghostRadius, supportStrength: 5, numLayer: LAYERS };
  addon.InitAnalyseSlice(strutfindSettings(SIZE, SIZE, extra));
  const times = [];
  let placed = 0;
  for (let z = 0; z < LAYERS; ++z) {
    const image = new Image(SIZE, SIZE).disc(SIZE / 2, SIZE / 2, 20 + 3 * z, solid(100 + (z % 50)));
    const start = process.hrtime.bigint();
    const result = await analyse(addon, image, z);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
    placed += result.layer.groups.reduce((n, g) => n + g.supports.length, 0);
  }
  const every10th = times.filter((_, z) => z % 10 === 9).map((t) => t.toFixed(0));
  console.log(`maxGhost ${maxGhost}, ghostRadius ${ghostRadius}: ms at layers 10, 20 ... ${LAYERS}: ` +
    `${every10th.join(', ')} (${placed} supports placed)`);
}

async function main() {
  const addon = loadAddon('strutfind');
  for (const ghostRadius of [60, 90]) {
    for (const maxGhost of [200, 10000]) await run(addon, maxGhost, ghostRadius);
  }
}

main();
