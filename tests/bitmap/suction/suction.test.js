'use strict';
// suction: enclosed cavities traced over the layers into cups, reported once
// each with their outline, volume and layer range.
const test = require('node:test');
const assert = require('node:assert');
const {
  Image, SOLID, EMPTY, suctionSettings, analyse, labelRegions, noiseImage, isEmpty, loadAddon,
} = require('../layers.js');

const suction = loadAddon('suction');

// Runs a print and gathers every cup reported on the way.
async function runPrint(images, { reportOpenCups = false, ...extra } = {}) {
  const { width, height } = images[0];
  suction.InitAnalyseSlice(suctionSettings(width, height, { numLayer: images.length, ...extra }));
  const results = [];
  for (let k = 0; k < images.length; ++k) results.push(await analyse(suction, images[k], k, reportOpenCups));
  return { results, cups: results.flatMap((r) => r.suctionCups) };
}

function geometry(cup) {
  return {
    lines: new Float32Array(Uint8Array.from(cup.lines).buffer),
    indexes: new Uint32Array(Uint8Array.from(cup.indexes).buffer),
  };
}

// The cup's vertices with an odd number of segments, in pixel coordinates
// (settings with resolution 1 and no offsets).
function oddVertices(cup, width, height) {
  const { lines, indexes } = geometry(cup);
  const degree = new Map();
  for (const v of indexes) degree.set(v, (degree.get(v) ?? 0) + 1);
  const odd = [];
  for (const [v, d] of degree) {
    if (d % 2 === 0) continue;
    odd.push({
      x: lines[3 * v] + Math.floor(width / 2) - 0.5,
      y: lines[3 * v + 1] + Math.floor(height / 2) - 0.5,
      z: lines[3 * v + 2],
    });
  }
  return odd;
}

// Closed outline: every vertex has an even number of segments, except the ends
// of the hatch lines (every fifth column and row) on the cup's floor layers.
function assertClosedOutline(cup, width, height, floorLayers) {
  for (const v of oddVertices(cup, width, height)) {
    const onHatch = (v.x + 0.5) % 5 === 0 || (v.y + 0.5) % 5 === 0;
    assert.ok(floorLayers.includes(v.z) && onHatch, `open outline at ${JSON.stringify(v)}`);
  }
}

function hollowSphere(size, layers, outer, inner) {
  const centre = size / 2;
  const middle = (layers - 1) / 2;
  const images = [];
  const cavities = [];
  for (let z = 0; z < layers; ++z) {
    const dz = z - middle;
    const image = new Image(size, size);
    if (Math.abs(dz) < outer) image.disc(centre, centre, Math.sqrt(outer ** 2 - dz ** 2));
    const solidBefore = image.count((p) => !isEmpty(p));
    if (Math.abs(dz) < inner) image.disc(centre, centre, Math.sqrt(inner ** 2 - dz ** 2), EMPTY);
    cavities.push(solidBefore - image.count((p) => !isEmpty(p)));
    images.push(image);
  }
  return { images, cavities };
}

test('a hollow sphere of 60 layers is one cup with the summed cavity area and a closed outline', async () => {
  const { images, cavities } = hollowSphere(80, 60, 28, 18);
  const { results, cups } = await runPrint(images);
  const cavityLayers = cavities.map((area, z) => (area > 0 ? z : -1)).filter((z) => z >= 0);
  const first = cavityLayers[0];
  const last = cavityLayers[cavityLayers.length - 1];
  assert.strictEqual(cups.length, 1);
  assert.strictEqual(results[last + 1].suctionCups.length, 1, 'reported once the cavity has ended');
  const [cup] = cups;
  assert.strictEqual(cup.pixelVolume, cavities.reduce((a, b) => a + b, 0));
  assert.deepStrictEqual([cup.zMin, cup.zMax], [first, last]);
  assertClosedOutline(cup, 80, 80, [first]);
  assert.ok(Math.abs(cup.centerX - 0.5) < 0.05 && Math.abs(cup.centerY - 0.5) < 0.05);
  assert.deepStrictEqual(Object.keys(cup),
    ['lines', 'indexes', 'pixelVolume', 'centerX', 'centerY', 'centerZ', 'zMin', 'zMax']);
  // Every layer counts each of its empty pixels once.
  results.forEach((result, z) => {
    assert.strictEqual(result.layer.pixelCount, images[z].count(isEmpty), `layer ${z}`);
  });
});

// Two cavities rising from layer 1 split into two arms each; at layer 7 the
// inner arms join into one region. `rows` gives the rows of the left and the
// right cavity.
function wCavity(rows) {
  const [left, right] = rows;
  const cavity = (image, x0, x1, [y0, y1]) => image.rect(x0, y0, x1, y1, EMPTY);
  const images = [];
  let volume = 0;
  for (let z = 0; z <= 10; ++z) {
    const image = new Image(40, 16).rect(2, 1, 36, 14);
    if (z >= 1 && z <= 2) {
      cavity(image, 6, 13, left);
      cavity(image, 22, 29, right);
    } else if (z >= 3 && z <= 6) {
      cavity(image, 5, 7, left);
      cavity(image, 12, 14, left);
      cavity(image, 21, 23, right);
      cavity(image, 28, 30, right);
    } else if (z >= 7 && z <= 9) {
      cavity(image, 5, 7, left);
      cavity(image, 12, 23, left);
      cavity(image, 28, 30, right);
    }
    volume += image.count(isEmpty) - new Image(40, 16).rect(2, 1, 36, 14).count(isEmpty);
    images.push(image);
  }
  return { images, volume };
}

test('a W-shaped cavity whose branches merge reports all its slices in one cup', async () => {
  const { images, volume } = wCavity([[2, 13], [4, 11]]);
  const { results, cups } = await runPrint(images);
  assert.strictEqual(cups.length, 1);
  assert.strictEqual(results[10].suctionCups.length, 1);
  assert.deepStrictEqual([cups[0].pixelVolume, cups[0].zMin, cups[0].zMax], [volume, 1, 9]);
  assertClosedOutline(cups[0], 40, 16, [1]);
});

test('branches of equal volume are not merged', async () => {
  const { images, volume } = wCavity([[3, 12], [3, 12]]);
  const { cups } = await runPrint(images);
  assert.strictEqual(cups.length, 2);
  assert.strictEqual(cups[0].pixelVolume + cups[1].pixelVolume, volume);
});

test('a one-pixel cavity is a four-segment diamond, in print coordinates', async () => {
  const settings = { resolutionXY: 0.05, resolutionZ: 0.1, startX: 10, startY: -3, startZ: 0.5 };
  const images = [new Image(12, 10).rect(1, 1, 10, 8).set(5, 4, EMPTY), new Image(12, 10).rect(1, 1, 10, 8)];
  const { results, cups } = await runPrint(images, settings);
  assert.deepStrictEqual(results[0].suctionCups, []);
  assert.strictEqual(cups.length, 1);
  const f = Math.fround;
  const print = (px, py) => [
    f(f(f(f(px - 6) * f(0.05)) + f(f(0.05) * 0.5)) + 10),
    f(f(f(f(py - 5) * f(0.05)) + f(f(0.05) * 0.5)) - 3),
    f(f(0 * f(0.1)) + f(0.5)),
  ];
  const { lines, indexes } = geometry(cups[0]);
  const vertices = [];
  for (let v = 0; v < lines.length / 3; ++v) vertices.push([...lines.slice(3 * v, 3 * v + 3)]);
  const corners = [[4.5, 4], [5, 3.5], [5.5, 4], [5, 4.5]].map(([x, y]) => print(x, y));
  assert.deepStrictEqual(new Set(vertices.map(String)), new Set(corners.map(String)));
  const edges = [];
  for (let i = 0; i < indexes.length; i += 2) {
    edges.push([vertices[indexes[i]], vertices[indexes[i + 1]]].map(String).sort().join(' | '));
  }
  const diamond = [[0, 1], [1, 2], [2, 3], [3, 0]].map(([a, b]) => [corners[a], corners[b]].map(String).sort().join(' | '));
  assert.deepStrictEqual(edges.sort(), diamond.sort());
  assert.deepStrictEqual([cups[0].pixelVolume, cups[0].zMin, cups[0].zMax], [1, 0, 0]);
});

test('cavities touching the image border have closed outlines', async () => {
  const cases = [
    ['first column', [0, 4, 5, 7]],
    ['first row', [4, 0, 8, 3]],
    ['last column', [10, 4, 15, 7]],
    ['second-to-last column', [9, 4, 14, 7]],
    ['last row', [4, 8, 8, 11]],
    ['second-to-last row', [4, 7, 8, 10]],
  ];
  for (const [name, [x0, y0, x1, y1]] of cases) {
    // Solid everywhere but the corner pixel (the space around) and the cavity.
    const layer = () => new Image(16, 12, SOLID).set(0, 0, EMPTY).rect(x0, y0, x1, y1, EMPTY);
    const { cups } = await runPrint([layer(), layer(), new Image(16, 12, SOLID).set(0, 0, EMPTY)]);
    assert.strictEqual(cups.length, 1, name);
    assert.strictEqual(cups[0].pixelVolume, 2 * (x1 - x0 + 1) * (y1 - y0 + 1), name);
    assertClosedOutline(cups[0], 16, 12, [0]);
  }
});

test('a ring: the cup grows while the inside stays empty and is reported once it closes', async () => {
  const ring = () => new Image(16, 16).rect(1, 1, 14, 14).rect(3, 3, 12, 12, EMPTY);
  const lid = () => new Image(16, 16).rect(1, 1, 14, 14);
  const { results, cups } = await runPrint([ring(), ring(), lid(), lid()]);
  assert.deepStrictEqual(results.map((r) => r.suctionCups.length), [0, 0, 1, 0]);
  assert.deepStrictEqual([cups[0].pixelVolume, cups[0].zMin, cups[0].zMax], [200, 0, 1]);
  // The floor is hatched at columns and rows divisible by 5.
  const hatchEnds = oddVertices(cups[0], 16, 16);
  assert.ok(hatchEnds.length > 0 && hatchEnds.every((v) => v.z === 0));
  assert.deepStrictEqual([...new Set(hatchEnds.map((v) => v.x + 0.5).filter((x) => x % 5 === 0))].sort((a, b) => a - b), [5, 10]);
  assertClosedOutline(cups[0], 16, 16, [0]);

  // Open cups are reported at once when asked, and not again.
  const open = await runPrint([ring(), ring(), lid()], { reportOpenCups: true });
  assert.deepStrictEqual(open.results.map((r) => r.suctionCups.length), [1, 0, 0]);
  assert.strictEqual(open.cups[0].pixelVolume, 100);

  // A cup below miniPixelNumber is dropped without a report.
  const small = await runPrint([ring(), ring(), lid()], { miniPixelNumber: 201 });
  assert.strictEqual(small.cups.length, 0);
});

test('a region over an open region of the layer below is not a cavity', async () => {
  const channel = new Image(16, 16).rect(1, 1, 14, 14).rect(3, 0, 12, 12, EMPTY);
  const ring = new Image(16, 16).rect(1, 1, 14, 14).rect(3, 3, 12, 12, EMPTY);
  const { cups } = await runPrint([channel, ring, ring, new Image(16, 16).rect(1, 1, 14, 14)]);
  assert.strictEqual(cups.length, 0);
});

test('a new print starts without the cups of the last one', async () => {
  const ring = new Image(16, 16).rect(1, 1, 14, 14).rect(3, 3, 12, 12, EMPTY);
  await runPrint([ring, ring]);
  const lid = new Image(16, 16).rect(1, 1, 14, 14);
  const { cups } = await runPrint([lid, lid, lid]);
  assert.strictEqual(cups.length, 0);
});

test('regions and counts match a plain labelling of the empty pixels', async () => {
  const images = [0, 1, 2].map((k) => noiseImage(96, 64, 40 + k, 0.45));
  const { results } = await runPrint(images);
  results.forEach((result, k) => {
    const { regions } = labelRegions(images[k], isEmpty);
    assert.deepStrictEqual([result.layer.groupCount, result.layer.pixelCount],
      [regions.length - 1, images[k].count(isEmpty)]);
  });
});

test('result keys, with and without the labelled image', async () => {
  const ring = new Image(8, 8).rect(1, 1, 6, 6).set(3, 3, EMPTY);
  const plain = (await runPrint([ring])).results[0];
  assert.deepStrictEqual(Object.keys(plain),
    ['pixelBuffer', 'width', 'height', 'sliceCount', 'layerIndex', 'layer', 'suctionCups']);
  assert.deepStrictEqual(plain.layer, { width: 8, height: 8, pixelCount: 28 + 1, groupCount: 2 });
  const withBuffer = (await runPrint([ring], { needBuffer: true })).results[0];
  assert.deepStrictEqual(Object.keys(withBuffer),
    ['pixelBuffer', 'width', 'height', 'sliceCount', 'layerIndex', 'layer', 'suctionCups', 'needBuffer']);
  const words = new Uint32Array(Uint8Array.from(withBuffer.pixelBuffer).buffer);
  assert.strictEqual(words[0], 0xfe000001);
  assert.strictEqual(words[3 * 8 + 3], 0xfe000002);
  assert.strictEqual(words[1 * 8 + 1], SOLID);
});
