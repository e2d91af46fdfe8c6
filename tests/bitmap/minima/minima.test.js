'use strict';
// minima: islands of each layer, how much of them rests on the layer below,
// and which rest on nothing.
const test = require('node:test');
const assert = require('node:assert');
const {
  Image, EMPTY, minimaSettings, analyse, labelRegions, noiseImage, isSolid, loadAddon,
} = require('../layers.js');

const minima = loadAddon('minima');

async function runPrint(images, extra = {}) {
  const { width, height } = images[0];
  minima.InitAnalyseSlice(minimaSettings(width, height, { numLayer: images.length, ...extra }));
  const results = [];
  for (let k = 0; k < images.length; ++k) results.push(await analyse(minima, images[k], k));
  return results;
}

// What the layer results must hold, from a plain labelling of the images.
function expectedIslands(images, miniPixelNumber) {
  let below = null;
  return images.map((image) => {
    const { labels, regions } = labelRegions(image, isSolid);
    const groups = regions.slice(1).map((r) => ({
      numPixel: r.count, supportedPixel: 0, supports: [],
      xMin: r.xMin, yMin: r.yMin, xMax: r.xMax, yMax: r.yMax, isMinima: true, ignored: false,
    }));
    if (below) {
      for (let i = 0; i < labels.length; ++i) {
        if (!labels[i] || !below.labels[i]) continue;
        const group = groups[labels[i] - 1];
        group.supportedPixel += 1;
        if (!below.groups[below.labels[i] - 1].ignored) group.isMinima = false;
      }
    }
    for (const group of groups) {
      if (group.numPixel < miniPixelNumber && group.supportedPixel === 0) {
        group.isMinima = false;
        group.ignored = true;
      }
    }
    below = { labels, groups };
    const pixelCount = groups.reduce((sum, g) => sum + g.numPixel, 0);
    return {
      width: image.width, height: image.height, pixelCount, groupCount: groups.length,
      groups: groups.map(({ ignored, ...reported }) => reported),
    };
  });
}

test('a cone on its tip and a blob floating from layer 10: only their first islands are minima', async () => {
  const tip = { x: 20, y: 32 };
  const blob = { x: 50, y: 14, r: 6 };
  const images = [];
  for (let z = 0; z < 20; ++z) {
    const image = new Image(64, 64).disc(tip.x, tip.y, z * 0.75);
    if (z >= 10) image.disc(blob.x, blob.y, blob.r);
    images.push(image);
  }
  const results = await runPrint(images);
  results.forEach((result, z) => {
    const cone = result.layer.groups.find((g) => g.xMin <= tip.x && tip.x < g.xMax);
    const area = images[z].count(isSolid);
    assert.strictEqual(result.layer.pixelCount, area, `layer ${z}`);
    assert.strictEqual(result.layer.groupCount, z >= 10 ? 2 : 1);
    const conePixels = images[z].count(isSolid) - (z >= 10 ? new Image(64, 64).disc(blob.x, blob.y, blob.r).count(isSolid) : 0);
    assert.strictEqual(cone.numPixel, conePixels);
    // Every cone layer lies within the one above it, so the overlap is the area below.
    const coneBelow = z > 0 ? new Image(64, 64).disc(tip.x, tip.y, (z - 1) * 0.75).count(isSolid) : 0;
    assert.strictEqual(cone.supportedPixel, coneBelow);
    assert.strictEqual(cone.isMinima, z === 0, `cone at layer ${z}`);
    if (z >= 10) {
      const floating = result.layer.groups.find((g) => g !== cone);
      assert.strictEqual(floating.numPixel, new Image(64, 64).disc(blob.x, blob.y, blob.r).count(isSolid));
      assert.strictEqual(floating.supportedPixel, z === 10 ? 0 : floating.numPixel);
      assert.strictEqual(floating.isMinima, z === 10, `blob at layer ${z}`);
    }
  });
  assert.strictEqual(results[0].layer.groups[0].numPixel, 1);
});

test('islands, counts and minima match a plain labelling on irregular layers', async () => {
  for (const miniPixelNumber of [1, 6]) {
    const images = [0, 1, 2, 3].map((k) => noiseImage(96, 64, 11 + k, 0.55));
    const results = await runPrint(images, { miniPixelNumber });
    const expected = expectedIslands(images, miniPixelNumber);
    results.forEach((result, k) => {
      assert.deepStrictEqual(result.layer, expected[k], `layer ${k}, miniPixelNumber ${miniPixelNumber}`);
    });
    const ignoredIslands = expected.flatMap((layer) => layer.groups)
      .filter((g) => !g.isMinima && g.supportedPixel === 0).length;
    assert.ok(miniPixelNumber === 1 ? ignoredIslands === 0 : ignoredIslands > 0);
  }
});

test('small islands resting on nothing are ignored, also as a base for the layer above', async () => {
  const first = new Image(16, 8).set(1, 1).rect(8, 2, 12, 5).set(14, 6);
  const second = new Image(16, 8).rect(0, 0, 3, 3).rect(8, 2, 9, 2).set(14, 6).set(15, 6)
    .set(8, 7).set(9, 7);
  // Layer 1: the block and the small pair at the right rest only on ignored pixels, so
  // they stay minima (the pair is not ignored: it rests on something); the pair at the
  // bottom touches nothing and is too small.
  const [layer0, layer1] = (await runPrint([first, second], { miniPixelNumber: 5 })).map((r) => r.layer);
  assert.deepStrictEqual(layer0.groups.map((g) => [g.numPixel, g.isMinima]),
    [[1, false], [20, true], [1, false]]);
  assert.deepStrictEqual(layer1.groups.map((g) => [g.numPixel, g.supportedPixel, g.isMinima]),
    [[16, 1, true], [2, 2, false], [2, 1, true], [2, 0, false]]);
});

test('empty layers and rings', async () => {
  const ring = new Image(12, 12).rect(2, 3, 9, 8);
  ring.rect(4, 5, 7, 6, EMPTY);
  const [empty, ringResult] = await runPrint([new Image(12, 12), ring]);
  assert.deepStrictEqual(empty.layer, { width: 12, height: 12, pixelCount: 0, groupCount: 0, groups: [] });
  assert.deepStrictEqual(ringResult.layer.groups, [{
    numPixel: 48 - 8, supportedPixel: 0, supports: [], xMin: 2, yMin: 3, xMax: 10, yMax: 9, isMinima: true,
  }]);
});

test('result keys, and the labelled image of opaque-made input', async () => {
  // Alpha 0 and stray colour bits in the input: pixels are taken as opaque.
  const image = new Image(8, 4, 0x00000000).set(1, 1, 0x00abcdef).set(2, 1, 0x12000001).set(6, 2, 0xfe0000ff);
  image.set(5, 3, 0x7f00ff00);
  const [result] = await runPrint([image], { needBuffer: true });
  assert.deepStrictEqual(Object.keys(result),
    ['pixelBuffer', 'width', 'height', 'sliceCount', 'needBuffer', 'layerIndex', 'layer']);
  assert.deepStrictEqual([result.needBuffer, result.sliceCount, result.layerIndex], [true, 1, 0]);
  const words = new Uint32Array(result.pixelBuffer.buffer, result.pixelBuffer.byteOffset, 32);
  const expected = new Uint32Array(32).fill(EMPTY);
  expected[9] = 0x80000001;
  expected[10] = 0x80000001;
  expected[22] = 0x80000002;
  expected[29] = 0xff00ff00;  // green but red 0: empty
  assert.deepStrictEqual([...words], [...expected]);
  const [withoutBuffer] = await runPrint([image]);
  assert.deepStrictEqual([withoutBuffer.pixelBuffer, withoutBuffer.needBuffer], [null, false]);
  assert.deepStrictEqual(Object.keys(withoutBuffer.layer.groups[0]),
    ['numPixel', 'supportedPixel', 'supports', 'xMin', 'yMin', 'xMax', 'yMax', 'isMinima']);
});
