'use strict';
// Shared by the Z slicer tests and benchmark: triangle soups (nine floats per
// triangle, faces wound outward) of generated models and of the bunny, the
// exact cross-section area of a soup at a height, and the reading of the
// slicer's answers.
const meshes = require('../support/meshes.js');
const { randomSource } = require('../support/random.js');

// A soup from an indexed mesh ({position, index} ArrayBuffers).
function soupOf({ position, index }) {
  const p = new Float32Array(position);
  const f = new Int32Array(index);
  const soup = new Float32Array(3 * f.length);
  f.forEach((v, k) => soup.set(p.subarray(3 * v, 3 * v + 3), 3 * k));
  return soup;
}

// The npm bunny, turned from Y up to Z up, scaled so that its largest side is
// 60, standing on z = 0.
function bunnySoup() {
  const { positions, cells } = require('bunny');
  const turned = positions.map(([x, y, z]) => [x, -z, y]);
  const lo = [0, 1, 2].map((i) => Math.min(...turned.map((p) => p[i])));
  const hi = [0, 1, 2].map((i) => Math.max(...turned.map((p) => p[i])));
  const scale = 60 / Math.max(...hi.map((h, i) => h - lo[i]));
  const soup = new Float32Array(9 * cells.length);
  cells.forEach((cell, t) => cell.forEach((v, k) => {
    const [x, y, z] = turned[v];
    soup.set([x * scale, y * scale, (z - lo[2]) * scale], 9 * t + 3 * k);
  }));
  return soup;
}

// A closed box of side `outer` around the z axis from 0 to `outer`, with a
// square hole of side `hole` through it along z.
function boxWithHoleSoup(outer, hole) {
  const a = outer / 2;
  const b = hole / 2;
  const square = (s) => [[-s, -s], [s, -s], [s, s], [-s, s]];
  const triangles = [];
  const walls = (ring, z0, z1) => ring.forEach(([x0, y0], k) => {
    const [x1, y1] = ring[(k + 1) % ring.length];
    triangles.push([x0, y0, z0, x1, y1, z0, x1, y1, z1], [x0, y0, z0, x1, y1, z1, x0, y0, z1]);
  });
  walls(square(a), 0, outer);
  walls(square(b).reverse(), 0, outer);
  // Caps: a quad between each outer side and the inner side facing it.
  const o = square(a);
  const i = square(b);
  for (let k = 0; k < 4; ++k) {
    const [o0, o1, i0, i1] = [o[k], o[(k + 1) % 4], i[k], i[(k + 1) % 4]];
    triangles.push([...o0, outer, ...o1, outer, ...i1, outer], [...o0, outer, ...i1, outer, ...i0, outer]);
    triangles.push([...o0, 0, ...i1, 0, ...o1, 0], [...o0, 0, ...i0, 0, ...i1, 0]);
  }
  return Float32Array.from(triangles.flat());
}

// The wall of a circle of `facets` sides around the z axis, from z 0 to 1,
// wound outward and not welded: every triangle moved on its own by up to
// `noise` in x and y, as exports of separate triangles with rounding noise.
function noisyWallSoup(radius, facets, noise, seed = 1) {
  const random = randomSource(seed);
  const shift = () => (2 * random() - 1) * noise;
  const soup = new Float32Array(18 * facets);
  for (let k = 0; k < facets; ++k) {
    const [a, b] = [k, k + 1].map((i) => (2 * Math.PI * i) / facets);
    const [x0, y0, x1, y1] = [radius * Math.cos(a), radius * Math.sin(a), radius * Math.cos(b), radius * Math.sin(b)];
    [[x0, y0, 0, x1, y1, 0, x1, y1, 1], [x0, y0, 0, x1, y1, 1, x0, y0, 1]].forEach((triangle, t) => {
      const [dx, dy] = [shift(), shift()];
      soup.set(triangle.map((v, i) => v + (i % 3 === 0 ? dx : i % 3 === 1 ? dy : 0)), 18 * k + 9 * t);
    });
  }
  return soup;
}

// `count` separate unit cubes from z 0 to 1 on a square grid of pitch 3, so
// that their clip outlines (grown by 0.5) stay apart too.
function separateCubesSoup(count) {
  const side = Math.ceil(Math.sqrt(count));
  const soup = new Float32Array(108 * count);
  for (let k = 0; k < count; ++k) {
    const [x0, y0] = [3 * (k % side), 3 * Math.floor(k / side)];
    soup.set(boxSoup([x0, y0, 0], [x0 + 1, y0 + 1, 1]), 108 * k);
  }
  return soup;
}

// A closed box between two corners, faces wound outward.
function boxSoup([x0, y0, z0], [x1, y1, z1]) {
  const c = [[x0, y0], [x1, y0], [x1, y1], [x0, y1]];
  const t = [];
  c.forEach(([ax, ay], k) => {
    const [bx, by] = c[(k + 1) % 4];
    t.push(ax, ay, z0, bx, by, z0, bx, by, z1, ax, ay, z0, bx, by, z1, ax, ay, z1);
  });
  t.push(x0, y0, z0, x1, y1, z0, x1, y0, z0, x0, y0, z0, x0, y1, z0, x1, y1, z0);
  t.push(x0, y0, z1, x1, y0, z1, x1, y1, z1, x0, y0, z1, x1, y1, z1, x0, y1, z1);
  return Float32Array.from(t);
}

// A cylinder of radius `lower` from z0 to z0 + h on which one of radius
// `upper` stands up to z0 + 2h: the shoulder between them faces up where the
// lower one is wider, down where it is narrower. Closed, wound outward.
function steppedCylinderSoup(lower, upper, z0, h, facets) {
  const circle = (r) => Array.from({ length: facets }, (_, k) =>
    [r * Math.cos((2 * Math.PI * k) / facets), r * Math.sin((2 * Math.PI * k) / facets)]);
  const [below, above] = [circle(lower), circle(upper)];
  const z1 = z0 + h;
  const t = [];
  const wall = (ring, from, to) => ring.forEach(([ax, ay], k) => {
    const [bx, by] = ring[(k + 1) % facets];
    t.push([ax, ay, from, bx, by, from, bx, by, to], [ax, ay, from, bx, by, to, ax, ay, to]);
  });
  wall(below, z0, z1);
  wall(above, z1, z1 + h);
  const up = lower > upper;
  for (let k = 0; k < facets; ++k) {
    const n = (k + 1) % facets;
    t.push([0, 0, z0, ...below[n], z0, ...below[k], z0], [0, 0, z1 + h, ...above[k], z1 + h, ...above[n], z1 + h]);
    const quad = [below[k], below[n], above[n], above[k]].map(([x, y]) => [x, y, z1]);
    const [a, b, c, d] = up ? quad : [quad[0], quad[3], quad[2], quad[1]];
    t.push([...a, ...b, ...c], [...a, ...c, ...d]);
  }
  return Float32Array.from(t.flat());
}

// A closed tube around the z axis from z0 to z1, faces wound outward: a
// hole of radius `hole` (none when 0, a solid cylinder) in a cylinder of
// radius `outer`, both of `facets` sides, their vertices turned by `turn`
// facets from the x axis.
function tubeSoup(hole, outer, facets, z0, z1, turn = 0) {
  const circle = (r) => Array.from({ length: facets }, (_, k) => {
    const angle = (2 * Math.PI * (k + turn)) / facets;
    return [r * Math.cos(angle), r * Math.sin(angle)];
  });
  const [inside, outside] = [circle(hole), circle(outer)];
  const t = [];
  for (let k = 0; k < facets; ++k) {
    const n = (k + 1) % facets;
    const [a, b] = [outside[k], outside[n]];
    t.push([...a, z0, ...b, z0, ...b, z1], [...a, z0, ...b, z1, ...a, z1]);
    if (hole === 0) {
      t.push([0, 0, z0, ...b, z0, ...a, z0], [0, 0, z1, ...a, z1, ...b, z1]);
      continue;
    }
    const [c, d] = [inside[k], inside[n]];
    t.push([...d, z0, ...c, z0, ...c, z1], [...d, z0, ...c, z1, ...d, z1]);
    t.push([...a, z0, ...d, z0, ...b, z0], [...a, z0, ...c, z0, ...d, z0]);
    t.push([...a, z1, ...b, z1, ...d, z1], [...a, z1, ...d, z1, ...c, z1]);
  }
  return Float32Array.from(t.flat());
}

// The models of the area tests, each about 60 across.
function models() {
  return {
    bunny: bunnySoup(),
    sphere: soupOf(meshes.sphere(30, 128, 64)),
    torus: soupOf(meshes.torus(20, 10, 128, 64)),
    boxWithHole: boxWithHoleSoup(60, 20),
  };
}

function zRange(soup) {
  let lo = Infinity;
  let hi = -Infinity;
  for (let k = 2; k < soup.length; k += 3) {
    lo = Math.min(lo, soup[k]);
    hi = Math.max(hi, soup[k]);
  }
  return [lo, hi];
}

// The area inside a closed soup at height z: each crossing segment oriented
// by its face's normal (outline counter-clockwise seen from above), summed as
// ½(x1·y2 − x2·y1).
function crossSectionArea(soup, z) {
  let twice = 0;
  for (let t = 0; t < soup.length; t += 9) {
    const v = [0, 1, 2].map((k) => soup.subarray(t + 3 * k, t + 3 * k + 3));
    const crossings = [];
    for (let k = 0; k < 3; ++k) {
      const [p, q] = [v[k], v[(k + 1) % 3]];
      if ((p[2] < z) === (q[2] < z)) continue;
      const s = (z - p[2]) / (q[2] - p[2]);
      crossings.push([p[0] + s * (q[0] - p[0]), p[1] + s * (q[1] - p[1])]);
    }
    if (crossings.length !== 2) continue;
    const e1 = [v[1][0] - v[0][0], v[1][1] - v[0][1], v[1][2] - v[0][2]];
    const e2 = [v[2][0] - v[0][0], v[2][1] - v[0][1], v[2][2] - v[0][2]];
    const nx = e1[1] * e2[2] - e1[2] * e2[1];
    const ny = e1[2] * e2[0] - e1[0] * e2[2];
    let [[x1, y1], [x2, y2]] = crossings;
    // Along ẑ × n the outward normal lies to the right.
    if ((x2 - x1) * -ny + (y2 - y1) * nx < 0) [x1, y1, x2, y2] = [x2, y2, x1, y1];
    twice += x1 * y2 - x2 * y1;
  }
  return twice / 2;
}

// The points of a slice polygon object as [[x, y, z], ...].
function pointsOf(polygon) {
  const floats = new Float32Array(polygon.points.buffer, polygon.points.byteOffset, polygon.points.length / 4);
  return Array.from({ length: floats.length / 3 }, (_, k) => Array.from(floats.subarray(3 * k, 3 * k + 3)));
}

function polygonArea(polygon) {
  const points = pointsOf(polygon);
  let twice = 0;
  points.forEach(([x1, y1], k) => {
    const [x2, y2] = points[(k + 1) % points.length];
    twice += x1 * y2 - x2 * y1;
  });
  return Math.abs(twice / 2);
}

// Outlines minus holes over the tops of a slice result.
function topsArea(result) {
  return result.tops.reduce((sum, top) =>
    sum + polygonArea(top.poly) - (top.poly.inner || []).reduce((holes, hole) => holes + polygonArea(hole), 0), 0);
}

module.exports = { soupOf, bunnySoup, boxWithHoleSoup, boxSoup, noisyWallSoup, separateCubesSoup, steppedCylinderSoup,
  tubeSoup, models, zRange, crossSectionArea, pointsOf, polygonArea, topsArea };
