'use strict';
// strutfind from JS: settings, the layer records and result object, the
// island flood fill, the eight images of GroupToBitmap and the supports it
// places on generated stacks.
const test = require('node:test');
const assert = require('node:assert');
const { loadAddon, loadTestAddon } = require('../../support/addons.js');
const { Image, EMPTY, analyse, render, strutfindSettings: settings } = require('../layers.js');

const addon = loadAddon('strutfind');

// A solid pixel with the given blue and green bytes.
const solid = (blue = 128, green = 0) => (0xff0000ff | (blue << 16) | (green << 8)) >>> 0;
const SOLID = solid();

// The real-number settings that take any finite float.
const OTHER_REAL_KEYS = [
  'strengthTransmited', 'numberOfSamplePerSupport', 'ghostPart', 'strokePart', 'anglePart',
  'numberOfSamplePerVoronoi', 'islandStrengthSupport', 'strengthOfPlatePixel', 'maxZGhost', 'maxVoronoiIteration',
  'validationDistanceFormVoronoi', 'distCloseToIsland', 'closeToIslandStrengthTransmited',
  'almostNotBlueCounterLimit', 'islandMinBlue', 'maxGhostValueToPlaceSupport',
];

const KEYS = [
  'width', 'height', 'numLayer', 'needBuffer', 'addSupport', 'supportStrength', 'growthStrength',
  'strengthTransmited', 'firstSupportMinStrength', 'numberOfSamplePerSupport', 'ghostPart', 'strokePart',
  'anglePart', 'numberOfSamplePerVoronoi', 'maxSupportRadiusInIsland', 'islandSupportMultiplier',
  'islandStrengthSupport', 'strengthOfPlatePixel', 'maxZGhost', 'maxGhost', 'ghostRadius',
  'maxVoronoiIteration', 'validationDistanceFormVoronoi', 'distCloseToIsland',
  'closeToIslandStrengthTransmited', 'almostNotBlueCounterLimit', 'islandMinBlue',
  'maxGhostValueToPlaceSupport',
];

// An image drawn row by row: '#' solid, anything else empty.
function fromRows(rows, value = SOLID) {
  const image = new Image(rows[0].length, rows.length, EMPTY);
  rows.forEach((row, y) => [...row].forEach((c, x) => { if (c === '#') image.set(x, y, value); }));
  return image;
}

// Analyses the images as one print from layer 0; returns the results.
async function print(images, extra = {}, on = addon) {
  on.InitAnalyseSlice(settings(images[0].width, images[0].height, extra));
  const results = [];
  for (const [index, image] of images.entries()) results.push(await analyse(on, image, index));
  return results;
}

function throwsError(call, message) {
  assert.throws(call, (error) => {
    assert.strictEqual(error.constructor, Error);
    assert.strictEqual(error.message, message);
    return true;
  });
}

// Runs first, while the settings still hold their values at load.
test('before any InitAnalyseSlice the result echoes the values at load', async () => {
  const result = await analyse(addon, new ArrayBuffer(0), 7);
  assert.deepStrictEqual(Object.keys(result),
    ['pixelBuffer', 'topPixelBuffer', 'width', 'height', 'sliceCount', 'needBuffer', 'layerIndex', 'layer']);
  assert.deepStrictEqual(result, {
    pixelBuffer: null, topPixelBuffer: null, width: 0, height: 0, sliceCount: 0, needBuffer: false,
    layerIndex: 7, layer: { width: 0, height: 0, pixelCount: 0, groupCount: 0, groups: [] },
  });
});

test('five functions in order, each returning undefined', async () => {
  assert.deepStrictEqual(Object.keys(addon),
    ['AnalyseSlice', 'InitAnalyseSlice', 'GroupToBitmap', 'CleanPointer', 'CleanSlicePointer']);
  assert.strictEqual(addon.InitAnalyseSlice(settings(4, 4)), undefined);
  const image = new Image(4, 4, SOLID);
  let done;
  const finished = new Promise((resolve) => { done = resolve; });
  assert.strictEqual(addon.AnalyseSlice(image.buffer, 0, done), undefined);
  await finished;
  assert.strictEqual(addon.GroupToBitmap(0, 1, () => {}), undefined);
  assert.strictEqual(addon.CleanSlicePointer(0), undefined);
  assert.strictEqual(addon.CleanPointer(), undefined);
});

test('a missing key names the first missing one in check order and changes nothing', async () => {
  const before = await print([fromRows(['##', '##'])]);
  for (const [i, key] of KEYS.entries()) {
    const partial = settings(9, 9);
    for (const later of KEYS.slice(i)) delete partial[later];
    throwsError(() => addon.InitAnalyseSlice(partial), `Object need argument "${key}"`);
    const lacking = settings(9, 9);
    delete lacking[key];
    throwsError(() => addon.InitAnalyseSlice(lacking), `Object need argument "${key}"`);
  }
  // The print goes on with the old size and its list: layer 1 lies on layer 0.
  const after = await analyse(addon, fromRows(['##', '##']), 1);
  assert.strictEqual(after.width, before[0].width);
  assert.strictEqual(after.layer.groups[0].supportedPixel, 4);
});

test('values the placement cannot work with are rejected with the key', () => {
  const positive = (key) => `Invalid value for "${key}": expected a finite number above 0`;
  const cases = [
    ...[0, -5, NaN, 1e39, Infinity, -Infinity].map((v) => [{ supportStrength: v }, positive('supportStrength')]),
    ...[0, NaN, Infinity, -Infinity].map((v) => [{ growthStrength: v }, positive('growthStrength')]),
    ...[-1, NaN, Infinity].map((v) => [{ firstSupportMinStrength: v }, positive('firstSupportMinStrength')]),
    ...[0, NaN, -Infinity].map((v) => [{ maxSupportRadiusInIsland: v }, positive('maxSupportRadiusInIsland')]),
    [{ maxSupportRadiusInIsland: 1e-50 }, positive('maxSupportRadiusInIsland')],  // 0 as a float
    ...[-1, 1e39, NaN, Infinity, -Infinity].map((v) => [{ islandSupportMultiplier: v },
      'Invalid value for "islandSupportMultiplier": expected a finite number not below 0']),
    ...[2.5, 0, 91, -3, NaN, Infinity, -Infinity].map((v) => [{ ghostRadius: v },
      'Invalid value for "ghostRadius": expected a whole number from 1 to 90']),
    ...[10001, 2 ** 31, 1e20, Infinity, NaN, -Infinity, -1e39].map((v) => [{ maxGhost: v },
      'Invalid value for "maxGhost": expected a number not above 10000']),
    // The other real settings: any value that is not finite as a float.
    ...OTHER_REAL_KEYS.flatMap((key) => [NaN, Infinity, -Infinity, 1e39, -1e39]
      .map((v) => [{ [key]: v }, `Invalid value for "${key}": expected a finite number`])),
  ];
  for (const [extra, message] of cases) throwsError(() => addon.InitAnalyseSlice(settings(4, 4, extra)), message);
  const accepted = [{ ghostRadius: 1 }, { ghostRadius: 90 }, { islandSupportMultiplier: 0 }, { maxGhost: 10000 },
    { maxGhost: 200.9 }, { maxGhost: -5 }, { maxZGhost: 3.4e38 }, { anglePart: -3.4e38 }];
  for (const extra of accepted) {
    assert.strictEqual(addon.InitAnalyseSlice(settings(4, 4, extra)), undefined);
  }
});

// maxGhost bounds the supports from below that each region weighs, and so
// the cost of a layer. A disc that widens layer after layer adds supports
// around its rim on every layer, and the layers above inherit them all: with
// the largest maxGhost allowed the last layers run at that cap.
test('the largest maxGhost runs a print whose regions inherit more supports than that', async () => {
  const images = Array.from({ length: 24 },
    (_, z) => new Image(120, 120, EMPTY).disc(60, 60, 4 + 2.5 * z, solid(100 + z)));
  const results = await print(images, { maxGhost: 10000, supportStrength: 1 });
  const placed = results.reduce((sum, r) => sum + r.layer.groups.reduce((n, g) => n + g.supports.length, 0), 0);
  assert.ok(placed > 10000, `${placed} supports placed`);
});

test('a rejected settings object changes nothing: the print goes on', async () => {
  await print([fromRows(['#.', '..'])]);
  const cases = [
    [{ width: 70000 }, 'Invalid value for "width": expected a whole number from 0 to 65535'],
    [{ numLayer: -1 }, 'Invalid value for "numLayer": expected a whole number from 0 to 4294967295'],
    [{ maxGhost: 2 ** 31 }, 'Invalid value for "maxGhost": expected a number not above 10000'],
    [{ maxVoronoiIteration: Infinity }, 'Invalid value for "maxVoronoiIteration": expected a finite number'],
    [{ islandMinBlue: NaN }, 'Invalid value for "islandMinBlue": expected a finite number'],
    [{ maxGhostValueToPlaceSupport: 'x' }, 'A number was expected'],
  ];
  for (const [extra, message] of cases) {
    assert.throws(() => addon.InitAnalyseSlice(settings(3, 1, extra)), { message });
  }
  // The old size and list are in force: a 2 x 2 layer lies on the first one.
  const next = await analyse(addon, fromRows(['#.', '..']), 1);
  assert.deepStrictEqual([next.width, next.height, next.layer.groups[0].supportedPixel], [2, 2, 1]);
  assert.strictEqual((await render(addon, 0, 1)).length, 10);
});

test('flood fill: regions, boxes and labels', async () => {
  const cases = [
    { name: 'all empty', rows: ['....', '....'], groups: [] },
    { name: '3 x 3 block', rows: ['###.', '###.', '###.'], groups: [[9, 0, 0, 3, 3]] },
    { name: 'diagonal, upper left of lower', rows: ['#..', '.#.', '...'], groups: [[2, 0, 0, 2, 2]] },
    { name: 'diagonal, upper right of lower', rows: ['.#.', '#..', '...'], groups: [[2, 0, 0, 2, 2]] },
    {
      name: 'diagonal contact below-left of a pixel stays apart',
      rows: ['#...', '#...', '#.#.', '##..', '....'],
      groups: [[5, 0, 0, 2, 4], [1, 2, 2, 3, 3]],
    },
    { name: 'box from column 4 to 9', rows: ['....######'], groups: [[6, 4, 0, 10, 1]] },
  ];
  for (const c of cases) {
    const [result] = await print([fromRows(c.rows)], { needBuffer: true });
    const groups = result.layer.groups.map((g) => [g.numPixel, g.xMin, g.yMin, g.xMax, g.yMax]);
    assert.deepStrictEqual(groups, c.groups, c.name);
    assert.strictEqual(result.layer.groupCount, c.groups.length, c.name);
    assert.strictEqual(result.layer.pixelCount, c.groups.reduce((n, g) => n + g[0], 0), c.name);
  }
  const [block] = await print([fromRows(['###', '###', '###'])], { needBuffer: true });
  assert.deepStrictEqual([...new Uint32Array(block.pixelBuffer.buffer, block.pixelBuffer.byteOffset, 9)],
    Array(9).fill(0x80000001));
});

// A bar over a 3 x 3 column four layers deep and a 2 x 2 island of the layer
// below: 13 pixels stand on solid ones, and the bar's stack depth is 4. With
// every blue byte below islandMinBlue and strength from below to spare, the
// bar gets the one fallback support exactly while distCloseToIsland exceeds
// that depth.
test('overlap and stack depth', async () => {
  const blue = solid(10);
  const column = ['.........', '.###.....', '.###.....', '.###.....', '.........'];
  const withIsland = ['.........', '.###.....', '.###..##.', '.###..##.', '.........'];
  const bar = ['.........', '.........', '.########', '.###.....', '.........'];
  const layers = [column, column, column, withIsland, bar].map((rows) => fromRows(rows, blue));
  const extra = { supportStrength: 1e6, almostNotBlueCounterLimit: 0 };
  const supportsOfBar = async (distCloseToIsland) => {
    const results = await print(layers, { ...extra, distCloseToIsland });
    const top = results[4].layer.groups;
    assert.strictEqual(top.length, 1);
    assert.strictEqual(top[0].supportedPixel, 3 + 2 + 3);  // row 2 over both, row 3 over the column
    return top[0].supports.length;
  };
  assert.strictEqual(await supportsOfBar(5), 1);
  assert.strictEqual(await supportsOfBar(4), 0);
  assert.strictEqual(await supportsOfBar(3), 0);
});

// Empty pixels below that carry colour bits are no region: they used to
// count as solid and index past the overlap counters.
test('an empty pixel below with colour bits holds nothing up', async () => {
  const below = new Image(600, 2, EMPTY);
  for (let x = 0; x < 600; x += 2) below.set(x, 0, SOLID);  // 300 regions
  below.set(0, 1, 0xff000100);  // empty; its low bits read as group 256
  below.set(1, 1, 0xff123400);  // empty; far beyond the groups
  const above = new Image(600, 2, EMPTY);
  above.rect(0, 1, 1, 1, SOLID);
  const results = await print([below, above]);
  assert.strictEqual(results[0].layer.groupCount, 300);
  assert.strictEqual(results[1].layer.groups[0].supportedPixel, 0);
});

test('result keys and buffers with and without needBuffer', async () => {
  const rows = ['.##', '.##'];
  const [plain] = await print([fromRows(rows)]);
  assert.deepStrictEqual(Object.keys(plain),
    ['pixelBuffer', 'topPixelBuffer', 'width', 'height', 'sliceCount', 'needBuffer', 'layerIndex', 'layer']);
  assert.strictEqual(plain.pixelBuffer, null);
  assert.strictEqual(plain.topPixelBuffer, null);
  assert.strictEqual(plain.needBuffer, false);
  assert.deepStrictEqual(Object.keys(plain.layer), ['width', 'height', 'pixelCount', 'groupCount', 'groups']);
  assert.deepStrictEqual(Object.keys(plain.layer.groups[0]),
    ['numPixel', 'supportedPixel', 'supports', 'xMin', 'yMin', 'xMax', 'yMax']);

  const [full] = await print([fromRows(rows, solid(77, 5))], { needBuffer: true });
  assert.deepStrictEqual(Object.keys(full),
    ['pixelBuffer', 'topPixelBuffer', 'width', 'height', 'sliceCount', 'needBuffer', 'layerIndex', 'layer',
      'supportedPixels']);
  assert.strictEqual(full.pixelBuffer.length, 3 * 2 * 4);
  assert.strictEqual(full.topPixelBuffer.length, 3 * 2 * 4);
  assert.deepStrictEqual([...full.supportedPixels], [0, 77, 77, 0, 77, 77]);
});

// A new print called while a layer is queued takes effect once that layer is
// done: the layer is reported whole in its own print, with its own size.
test('a new print called while a layer is queued starts once that layer is done', async () => {
  addon.InitAnalyseSlice(settings(4, 4, { needBuffer: true }));
  const queued = analyse(addon, new Image(4, 4, SOLID), 0);
  addon.InitAnalyseSlice(settings(8, 8, { needBuffer: true }));
  const first = analyse(addon, new Image(8, 8, SOLID), 0);
  const [old, fresh] = await Promise.all([queued, first]);
  assert.deepStrictEqual([old.width, old.height], [4, 4]);
  for (const buffer of [old.pixelBuffer, old.topPixelBuffer]) assert.strictEqual(buffer.length, 4 * 4 * 4);
  assert.strictEqual(old.supportedPixels.length, 4 * 4);
  // The new print's first layer lies on nothing, with a fresh top pixel buffer.
  assert.deepStrictEqual([fresh.width, fresh.height, fresh.layer.groups[0].supportedPixel], [8, 8, 0]);
  assert.deepStrictEqual(new Set(new Uint32Array(fresh.topPixelBuffer.buffer, fresh.topPixelBuffer.byteOffset, 64)),
    new Set([0xfe000000]));
});

test('topPixelBuffer holds the highest layer where each pixel was solid', async () => {
  const images = [fromRows(['##', '#.']), fromRows(['#.', '..']), fromRows(['#.', '.#'])];
  const results = await print(images, { needBuffer: true });
  const words = (r) => [...new Uint32Array(r.topPixelBuffer.buffer, r.topPixelBuffer.byteOffset, 4)];
  assert.deepStrictEqual(words(results[0]), [0xfe000000, 0xfe000000, 0xfe000000, 0]);
  assert.deepStrictEqual(words(results[2]), [0xfe000002, 0xfe000000, 0xfe000000, 0xfe000002]);
});

test('GroupToBitmap: eight images of the box, blank without a grid', async () => {
  const island = ['..........', '.######...', '.######...', '.##.......', '..........'];
  const results = await print([fromRows(['..........', '..........', '..........', '..........', '..........']),
    fromRows(island, solid(100, 40))]);
  const group = results[1].layer.groups[0];
  assert.ok(group.supports.length > 0);
  const args = await render(addon, 1, 1);
  assert.strictEqual(args.length, 10);
  const [sample, , angle, , , supportImage, stroke, composite, w, h] = args;
  assert.deepStrictEqual([w, h], [6, 3]);
  for (const image of args.slice(0, 8)) assert.strictEqual(image.length, 6 * 3 * 4);
  const at = (image, x, y) => [...image.subarray((y * w + x) * 4, (y * w + x) * 4 + 4)];
  assert.deepStrictEqual(at(composite, 5, 2), [0, 0, 0, 255]);  // in the box, not in the group
  assert.deepStrictEqual(at(sample, 5, 2), [0, 0, 0, 0]);
  assert.deepStrictEqual(at(angle, 0, 0), [0, 0, 100, 255]);
  assert.deepStrictEqual(at(stroke, 0, 0), [0, 40, 0, 255]);
  for (const s of group.supports) {
    assert.deepStrictEqual(at(supportImage, s.x - group.xMin, s.y - group.yMin), [255, 255, 255, 255]);
  }

  // The first layer places nothing, so its group has no grid.
  const [blankW, blankH] = (await render(addon, 0, 0)).slice(8);
  assert.deepStrictEqual([blankW, blankH], [0, 0]);
  await print([fromRows(island)], { addSupport: false });
  const blank = await render(addon, 0, 1);
  assert.deepStrictEqual(blank.slice(8), [6, 3]);
  for (const image of blank.slice(0, 8)) assert.ok(image.every((b) => b === 0));

  throwsError(() => addon.GroupToBitmap(5, 1, () => {}), 'Layer index out of range');
  throwsError(() => addon.GroupToBitmap(0, 2, () => {}), 'Group index out of range');
});

test('released layers: rendering still works, analysing on them fails', async () => {
  await print([fromRows(['.##.', '.##.']), fromRows(['.##.', '.##.'])]);
  addon.CleanSlicePointer(1);
  addon.CleanSlicePointer(1);
  assert.strictEqual((await render(addon, 1, 1)).length, 10);
  await assert.rejects(analyse(addon, fromRows(['.##.', '.##.']), 2),
    { message: 'the image of the layer below has been released' });
  addon.CleanPointer();
  addon.CleanPointer();
  throwsError(() => addon.GroupToBitmap(1, 1, () => {}), 'Group index out of range');
});

// A block with an island appearing beside it: the island gets its supports,
// each on a solid pixel of it and marked as minima; the block none.
test('supports of a floating island, and runs that agree', async () => {
  const layers = [];
  for (let z = 0; z < 6; ++z) {
    const image = new Image(120, 80, EMPTY).rect(10, 10, 49, 59, SOLID);
    if (z >= 3) image.rect(70, 20, 99, 44, SOLID);
    layers.push(image);
  }
  const first = await print(layers);
  const second = await print(layers);
  assert.deepStrictEqual(second, first);
  const appearing = first[3].layer.groups[1];
  assert.ok(appearing.supports.length >= 25);
  for (const s of appearing.supports) {
    assert.ok(s.x >= 70 && s.x < 100 && s.y >= 20 && s.y < 45, JSON.stringify(s));
    assert.strictEqual(s.z, 4);
    assert.strictEqual(s.isMinima, true);
  }
  for (const result of first) assert.deepStrictEqual(result.layer.groups[0].supports, []);
});

test('a failing group task reaches the callback as an Error', async () => {
  const faulty = loadTestAddon('strutfindfault');
  const regions = fromRows(['#.#.#', '.....']);
  faulty.InitAnalyseSlice(settings(5, 2));
  await assert.rejects(analyse(faulty, regions, 0), (error) => {
    assert.ok(error instanceof Error);
    assert.strictEqual(error.message, 'group 2 failed');
    return true;
  });
  // The failed layer was not appended.
  throwsError(() => faulty.GroupToBitmap(0, 1, () => {}), 'Layer index out of range');
});
