'use strict';
// Long prints must not grow the process: layers, their regions and suction's
// cups are freed by InitAnalyseSlice (with or without a CleanPointer first).
// Each addon runs 2,000 layers in four prints of 500; the allocator's bytes in
// use once the fourth print is dropped must match those once the second was.
// AddressSanitizer's allocator reports no usage: there the four prints are of
// 8 layers, for the sanitizer's own checks of what they allocate and free.
const test = require('node:test');
const assert = require('node:assert');
const v8 = require('node:v8');
const vm = require('node:vm');
const { Image, minimaSettings, suctionSettings, analyse, loadAddon } = require('../layers.js');
const { loadTestAddon, sanitized, atScale } = require('../../support/addons.js');

v8.setFlagsFromString('--expose-gc');
const gc = vm.runInNewContext('gc');

const SIZE = 128;
const LAYERS_PER_PRINT = atScale(500, 8);

// Speckled layers: many small islands and many small cavities on each.
function speckledImages(count) {
  let state = 12345;
  const random = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state / 2 ** 32;
  };
  return Array.from({ length: count }, () => {
    const image = new Image(SIZE, SIZE);
    for (let i = 0; i < image.pixels.length; ++i) if (random() < 0.5) image.pixels[i] = 0xffffffff;
    return image;
  });
}

const heap = loadTestAddon('heapusage');

// Bytes in use once the JS garbage (results and their buffers) is collected.
function bytesInUseAfterGc() {
  gc();
  gc();
  return heap.bytesInUse();
}

const MB = 1024 * 1024;

for (const [name, settings, options] of [
  ['minima', minimaSettings, []],
  ['suction', suctionSettings, [false]],
]) {
  test(`${name}: ${4 * LAYERS_PER_PRINT} layers leave no memory behind`, async () => {
    const addon = loadAddon(name);
    const images = speckledImages(16);
    const print = async (round) => {
      for (let k = 0; k < LAYERS_PER_PRINT; ++k) {
        await analyse(addon, images[k % images.length], k, ...options);
        // Every other print releases its layers as it goes, the others leave
        // everything to CleanPointer or to the next InitAnalyseSlice.
        if (round % 2 === 0 && k > 0) addon.CleanSlicePointer(k - 1);
      }
      if (round === 1) addon.CleanPointer();
    };
    const sizes = [];
    for (let round = 0; round < 4; ++round) {
      addon.InitAnalyseSlice(settings(SIZE, SIZE, { numLayer: LAYERS_PER_PRINT }));
      await print(round);
      // The next print starts: what the last one held is dropped.
      addon.InitAnalyseSlice(settings(SIZE, SIZE));
      sizes.push(bytesInUseAfterGc());
    }
    const growth = (sizes[3] - sizes[1]) / MB;
    console.log(`${name}: bytes in use after each print (MB): ${sizes.map((s) => (s / MB).toFixed(2)).join(', ')}`);
    if (!sanitized) assert.ok(growth < 1, `grew by ${growth.toFixed(2)} MB over two prints`);
  });
}
