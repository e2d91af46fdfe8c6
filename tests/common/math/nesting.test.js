'use strict';
// The nesting of a layer's contours into outer polygons with holes, end to
// end through slicingCPU and the rasteriser: one object of thousands of
// contours must draw as the same bodies placed one by one, each of which is
// nested on its own.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, atScale } = require('../../support/addons.js');
const { walls, translation } = require('../../support/meshes.js');

const volcore = loadAddon('volcore');
const noop = () => {};

function slice(objects, heights) {
  return new Promise((resolve) => assert.equal(volcore.slicingCPU(objects, heights, resolve, noop), null));
}

function draw(i, width, height, pixel) {
  return new Promise((resolve) => {
    volcore.rasterizer(i, width, height, width * pixel, height * pixel, pixel, pixel, resolve, noop);
  });
}

function circle(cx, cy, r, sides) {
  return Array.from({ length: sides }, (_, k) => {
    const angle = (2 * Math.PI * k) / sides;
    return [cx + r * Math.cos(angle), cy + r * Math.sin(angle)];
  });
}

// A side × side grid of unit cells round the origin, each holding a tube (an
// outer and an inner wall); every other cell holds a second, thinner tube in
// the first one's hole, an island with a hole of its own. Each tube is the
// contours of one body.
function tubes(side) {
  const bodies = [];
  for (let i = 0; i < side; ++i) {
    for (let j = 0; j < side; ++j) {
      const cx = i - side / 2 + 0.5;
      const cy = j - side / 2 + 0.5;
      bodies.push([circle(cx, cy, 0.45, 12), circle(cx, cy, 0.33, 12)]);
      if ((i + j) % 2 === 0) bodies.push([circle(cx, cy, 0.25, 10), circle(cx, cy, 0.12, 10)]);
    }
  }
  return bodies;
}

test('one object of thousands of nested tubes draws as the tubes placed one by one', async () => {
  const side = atScale(30, 12);
  const bodies = tubes(side);
  const place = (mesh) => ({ cpp: new volcore.Geometry(), position: mesh.position, index: mesh.index, matrix: translation() });
  const pixel = 0.05;
  const size = side / pixel;
  const images = [];
  for (const objects of [[place(walls(bodies.flat(), 0, 1))], bodies.map((body) => place(walls(body, 0, 1)))]) {
    assert.deepEqual(await slice(objects, [0.5]), { success: true, nSlices: 1 });
    const { success, buffer } = await draw(0, size, size, pixel);
    assert.equal(success, true);
    images.push(Buffer.from(buffer));
  }
  assert.equal(bodies.flat().length, 3 * side * side);
  assert.ok(images[0].equals(images[1]), 'the images differ');
  // The holes stay empty: a filled hole would cover more.
  let covered = 0;
  for (const value of images[0]) covered += value / 255;
  const ring = (sides, outer, inner) => (sides / 2) * Math.sin((2 * Math.PI) / sides) * (outer * outer - inner * inner);
  const expected = (side * side * ring(12, 0.45, 0.33) + (side * side / 2) * ring(10, 0.25, 0.12)) / (pixel * pixel);
  assert.ok(Math.abs(covered - expected) < 0.03 * expected, `${covered} pixels against ${expected}`);
});
