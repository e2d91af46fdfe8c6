'use strict';
// What the main job cures, through the functions of examples/slice.js (load,
// slice, draw): the area of every layer image (pixel values / 255 × pixel
// area) against the exact area of the model's section, computed here from
// the boxes the model is made of or from the triangles of a real model.
// Models of several bodies: bodies that overlap, stand in one another or
// cross are united, cavities stay empty, also in kitbashed figures of curved
// bodies hollowed as a whole (their exact sections cut here from the
// triangles, tests/support/sections.js). What a body stands for follows from
// where it lies: a part wholly in a cavity cures whole, one crossing the
// cavity's surface is emptied, an inside-out shell is a cavity only inside
// a solid. A body that is open or turned cures as it would alone and
// changes nothing of the others. Features of one or a few pixels:
// thin walls, small dots and corners near a flat top keep their area, as do
// the sections of a screw, a nut and a thin relief.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, atScale } = require('../support/addons.js');
const { box, icosphere, lathe, merged, toBuffers, translation } = require('../support/meshes.js');
const { typed, materialArea } = require('../support/sections.js');
const { prusaShapes, shapesMissing } = require('../support/shapes.js');
const {
  call, sliceFile, curedArea, cavityOf, turnedAndMirrored, windowAround, sliceObjects, drawnLayers, curedBothWays,
  assertLayersHold, areaErrors, assertCured, highest, footprint,
} = require('../support/layers.js');
const { kitbashedFigure, moved, shifted, defects, standingBunny } = require('../support/bodies.js');
const { drawLayer } = require('../../examples/slice.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

// A body: the box from lo to hi, with the box `cavity` hollowed out of it
// (an inner shell facing into the cavity) when given; or the box saved
// inside out (all its faces facing inward).
const body = (lo, hi, cavity) => ({ lo, hi, cavity });
const insideOut = (lo, hi) => ({ lo, hi, insideOut: true });
function meshOf({ lo, hi, cavity, insideOut: inverted }) {
  if (inverted) return merged([box(lo, hi)], [0]);
  return cavity ? merged([box(lo, hi), box(...cavity)], [1]) : box(lo, hi);
}

// Whether the section of the body at height z covers the point (x, y).
function covers({ lo, hi, cavity }, x, y, z) {
  const inBox = ([l, h]) => l[0] < x && x < h[0] && l[1] < y && y < h[1] && l[2] < z && z < h[2];
  return inBox([lo, hi]) && !(cavity && inBox(cavity));
}

// The exact area of the union of the bodies' sections at height z: between
// two neighbouring x of the boxes' sides every section is the same set of y
// intervals (a box's, less its cavity's), and the strip adds its width times
// the length those intervals cover together.
function unionArea(bodies, z) {
  const crossed = bodies.filter(({ lo, hi }) => lo[2] < z && z < hi[2]);
  const xs = [...new Set(crossed.flatMap((b) => [b.lo, b.hi, ...(b.cavity || [])].map((p) => p[0])))]
    .sort((a, b) => a - b);
  let area = 0;
  for (let i = 0; i + 1 < xs.length; ++i) {
    const x = (xs[i] + xs[i + 1]) / 2;
    const intervals = [];
    for (const { lo, hi, cavity } of crossed) {
      if (!(lo[0] < x && x < hi[0])) continue;
      const [cLo, cHi] = cavity || [[0, 0, 0], [0, 0, 0]];
      if (cavity && cLo[0] < x && x < cHi[0] && cLo[2] < z && z < cHi[2]) {
        intervals.push([lo[1], cLo[1]], [cHi[1], hi[1]]);
      } else {
        intervals.push([lo[1], hi[1]]);
      }
    }
    intervals.sort((a, b) => a[0] - b[0]);
    let [covered, reach] = [0, -Infinity];
    for (const [from, to] of intervals) {
      covered += Math.max(0, to - Math.max(from, reach));
      reach = Math.max(reach, to);
    }
    area += (xs[i + 1] - xs[i]) * covered;
  }
  return area;
}

// Each model's lowest corner is at the origin: its heights are the heights
// above the plate. Its layers cure the union of its bodies, or of `cures`
// where given.
const bodyModels = [
  { name: 'a box pushed half into a cube', bodies: [body([0, 0, 0], [10, 10, 10]), body([5, 2, 0], [15, 8, 6])] },
  { name: 'a cube in a cube', bodies: [body([0, 0, 0], [10, 10, 10]), body([3.5, 3.5, 3.5], [6.5, 6.5, 6.5])] },
  {
    name: 'a letter E sunk into a plate, its arms overlapping its stem',
    bodies: [
      body([0, 0, 0], [12, 14, 1.5]),
      body([2, 2, 1], [4, 12, 4]),
      ...[2, 6.25, 10.5].map((y) => body([3.8, y, 1], [9, y + 1.5, 4])),
    ],
  },
  { name: 'a boss standing in a plate', bodies: [body([0, 0, 0], [20, 20, 2]), body([8, 8, 0.5], [12, 12, 8])] },
  { name: 'two crossing bars', bodies: [body([0, 4, 0], [12, 6, 3]), body([5, 0, 0], [7, 12, 3])] },
  { name: 'a hollowed box', bodies: [body([0, 0, 0], [10, 10, 10], [[2, 2, 2], [8, 8, 8]])] },
  // A cavity empties every body where it reaches: the pin cures in the floor
  // only.
  {
    name: 'a hollowed box with a pin through its floor into the cavity',
    bodies: [body([0, 0, 0], [10, 10, 10], [[2, 2, 2], [8, 8, 8]]), body([4.5, 4.5, 1], [5.5, 5.5, 5])],
    cures: [body([0, 0, 0], [10, 10, 10], [[2, 2, 2], [8, 8, 8]]), body([4.5, 4.5, 1], [5.5, 5.5, 2])],
  },
  {
    name: 'a hollowed box with a part standing free in its cavity',
    bodies: [body([0, 0, 0], [10, 10, 10], [[2, 2, 2], [8, 8, 8]]), body([4, 4, 4], [6, 6, 6])],
  },
  // Boxes snapped together and saved without a union: the load welds the
  // corners they share, and the edges between them join four faces.
  {
    name: 'a floor with four walls standing on its edges',
    bodies: [
      body([0, 0, 0], [40, 40, 2]),
      body([0, 0, 2], [2, 40, 12]), body([38, 0, 2], [40, 40, 12]),
      body([2, 0, 2], [38, 2, 12]), body([2, 38, 2], [38, 40, 12]),
    ],
  },
  { name: 'a plate with a wall at its edge', bodies: [body([0, 0, 0], [20, 20, 2]), body([0, 0, 2], [20, 2, 10])] },
  {
    name: 'a letter E built from stroke boxes meeting at their edges',
    bodies: [body([0, 0, 0], [2, 14, 3]), ...[0, 6, 12].map((y) => body([2, y, 0], [9, y + 2, 3]))],
  },
  { name: 'a 3 mm box in a 10 mm cube\'s corner', bodies: [body([0, 0, 0], [10, 10, 10]), body([0, 0, 0], [3, 3, 3])] },
];

test('bodies that overlap, nest or cross cure as their union, cavities stay empty', async (t) => {
  const layerHeight = atScale(0.25, 0.75);
  for (const { name, bodies, cures = bodies } of bodyModels) {
    await t.test(name, async () => {
      const { heights, settings } = await sliceFile('bodies', bodies.map(meshOf), layerHeight, 0.047, [0, 0, 0]);
      for (let layer = 0; layer < heights.length; ++layer) {
        const expected = unionArea(cures, heights[layer]);
        const cured = curedArea(await drawLayer(layer, settings), settings);
        assert.ok(Math.abs(cured - expected) <= 0.005 * expected, `z ${heights[layer]}: ${cured} mm², not ${expected}`);
      }
    });
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

// Models of several bodies hollowed as a whole: the cavity keeps the wall
// from the union's outside, so it reaches across the bodies. Saved with its
// cavity (the shell facing inward) in one file and sliced by the main job,
// or placed as one object as the application places it (here turned a
// quarter and mirrored, which must change nothing but where it lands), every
// layer cures the union of the boxes less the cavity's section. A body that
// crosses the cavity's surface (a beam through a torso whose base widens
// the cavity, a block in the inner corner of an L) is emptied where the
// cavity reaches like any other: it is no part standing in the cavity.
const figureOfTwelveBoxes = [
  body([0, 0, 0], [30, 20, 3]),
  body([7, 5, 2], [13, 13, 5]), body([17, 5, 2], [23, 13, 5]), // feet
  body([8, 8, 2], [12, 12, 14]), body([18, 8, 2], [22, 12, 14]), // legs
  body([6, 6, 12], [24, 14, 26]), // torso
  body([2, 8, 18], [8, 12, 25]), body([22, 8, 18], [28, 12, 25]), // arms
  body([1, 7, 14], [5, 13, 19]), body([25, 7, 14], [29, 13, 19]), // hands
  body([13, 8, 25], [17, 12, 29]), body([11, 6, 28], [19, 14, 36]), // neck, head
];
const hollowedModels = [
  { name: 'two overlapping boxes', bodies: [body([0, 0, 0], [20, 20, 20]), body([10, 10, 0], [30, 30, 20])] },
  { name: 'a box with a post sunk into it', bodies: [body([0, 0, 0], [20, 20, 20]), body([7, 7, 10], [13, 13, 30])] },
  { name: 'a figure of twelve boxes on a base', bodies: figureOfTwelveBoxes },
  {
    name: 'a beam through a torso on a base',
    bodies: [body([0, 0, 0], [60, 60, 8]), body([20, 20, 8], [40, 40, 54]), body([8, 27, 28], [52, 33, 32])],
  },
  {
    name: 'an L of two boxes with a block in its inner corner',
    bodies: [body([0, 0, 0], [40, 10, 20]), body([0, 0, 0], [10, 40, 20]), body([7, 7, 2.6], [13, 13, 16.4])],
  },
];

test('hollowed models of several bodies cure the union less the cavity, from one file and as one object', async (t) => {
  const [pixel, wall, resolution, count] = [0.1, 2, atScale(100, 60), atScale(40, 10)];
  for (const { name, bodies } of hollowedModels) {
    await t.test(name, async () => {
      const meshes = bodies.map(meshOf);
      const cavity = await cavityOf(meshes, wall, resolution);
      const top = Math.max(...bodies.map((b) => b.hi[2]));
      const { heights, cured } = await curedBothWays([...meshes, toBuffers(cavity.positions, cavity.indices)],
        top / count, pixel);
      const expected = heights.map((z) => unionArea(bodies, z) - sectionArea(cavity, z));
      assert.ok(expected.some((area, k) => area < 0.8 * unionArea(bodies, heights[k])), 'the cavity is missing');
      assertCured(heights, cured, expected, pixel);
    });
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

// The figure is hollowed, and the ball put in its cavity: every layer cures
// the union of the bodies less the cavity, and the ball whole. The oracle
// cuts every body's triangles (sections.js), on rows an eighth of a pixel
// apart.
test('kitbashed figures hollowed as a whole, limbs through the torso, cure the union less the cavity', async (t) => {
  const [pixel, count] = [0.1, atScale(30, 8)];
  for (const seed of atScale([1, 2, 3], [1])) {
    const bodyCount = 20 + 2 * seed;
    await t.test(`seed ${seed}, ${bodyCount} bodies and a ball in the cavity`, async () => {
      const { bodies, ball } = kitbashedFigure(seed, bodyCount);
      const cavity = await cavityOf(bodies, 2, atScale(100, 60));
      const { heights, cured } = await curedBothWays([...bodies, toBuffers(cavity.positions, cavity.indices), ball],
        highest(bodies) / count, pixel);
      const layers = { solids: bodies.map(typed), cavities: [cavity], captives: [typed(ball)] };
      const expected = heights.map((z) => materialArea(layers, z, pixel / 8));
      assertCured(heights, cured, expected, pixel);
    });
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

// What a body stands for follows from where it lies, not from one of its
// points: a part wholly inside a cavity cures whole, also where it stands on
// the cavity's floor or against its wall; a shell facing inward is a cavity
// where it lies wholly inside a solid, and otherwise a solid saved inside
// out. Sliced from one file and placed as one object, every layer cures the
// union of the boxes (or of `cures` where given).
const hollowBox = body([0, 0, 0], [10, 10, 10], [[2, 2, 2], [8, 8, 8]]);
const slab = body([0, 0, 0], [20, 20, 10]);
const roleModels = [
  { name: 'a part standing free in the cavity', bodies: [hollowBox, body([4, 4, 4], [6, 6, 6])] },
  { name: 'a part standing on the cavity\'s floor', bodies: [hollowBox, body([4, 4, 2], [6, 6, 5])] },
  { name: 'a part against the cavity\'s wall', bodies: [hollowBox, body([2, 4, 4], [4, 6, 6])] },
  { name: 'a part in the cavity\'s lower corner', bodies: [hollowBox, body([2, 2, 2], [4.4, 4.4, 4.4])] },
  { name: 'a post from the cavity\'s floor to its ceiling', bodies: [hollowBox, body([4, 4, 2], [6, 6, 8])] },
  {
    name: 'an inside-out box wholly inside a box, a cavity',
    bodies: [slab, insideOut([5, 5, 2], [15, 15, 8])],
    cures: [body(slab.lo, slab.hi, [[5, 5, 2], [15, 15, 8]])],
  },
  { name: 'an inside-out box through a box\'s side', bodies: [slab, insideOut([5, 4, 2], [15, 24, 8])] },
  { name: 'an inside-out box through a box\'s top', bodies: [slab, insideOut([5, 5, 5], [15, 15, 15])] },
  { name: 'an inside-out box beside a box', bodies: [slab, insideOut([25, 5, 0], [35, 15, 10])] },
];

test('parts in a cavity cure whole, touching it or not; an inward shell crossing a solid cures as a solid', async (t) => {
  const pixel = 0.047;
  for (const { name, bodies, cures = bodies } of roleModels) {
    await t.test(name, async () => {
      const top = Math.max(...bodies.map((b) => b.hi[2]));
      const { heights, cured } = await curedBothWays(bodies.map(meshOf), top / atScale(40, 10), pixel);
      assertCured(heights, cured, heights.map((z) => unionArea(cures, z)), pixel);
    });
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

// A part set on the floor of a cavity that the hollowing made, or against
// its wall, at the lowest z or x the cavity's mesh reaches: touching the
// cavity from inside, it cures whole.
test('parts set on the floor or against the wall of a hollowed cavity cure whole', async (t) => {
  const [pixel, wall, count] = [0.1, 2, atScale(40, 10)];
  const outer = body([0, 0, 0], [20, 20, 20]);
  const cavity = await cavityOf([meshOf(outer)], wall, atScale(100, 60));
  const lowest = (axis) => Math.min(...cavity.positions.filter((_, i) => i % 3 === axis));
  const [x, z] = [lowest(0), lowest(2)];
  const parts = [
    { name: 'a part on the floor', part: body([8, 8, z], [12, 12, z + 4]) },
    { name: 'a part against the wall', part: body([x, 8, 8], [x + 4, 12, 12]) },
  ];
  for (const { name, part } of parts) {
    await t.test(name, async () => {
      const meshes = [meshOf(outer), toBuffers(cavity.positions, cavity.indices), meshOf(part)];
      const { heights, cured } = await curedBothWays(meshes, outer.hi[2] / count, pixel);
      const expected = heights.map((h) => unionArea([outer], h) - sectionArea(cavity, h) + unionArea([part], h));
      assertCured(heights, cured, expected, pixel);
    });
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

// Closed bodies beside and across one open or turned body. The closed ones
// (`solids`, hollowed as a whole where said) cure their union less the
// cavity, whatever the other body is; the defective body cures as it does
// sliced on its own, as an object placed beside them. Boxes: A and B
// overlap (500 mm² a layer together), C stands 30 mm from B. Triangle 4 of
// a box, 2 of a lathe, lies on a side the layers cross.
const [boxA, boxB, boxC] = [box([0, 0, 0], [20, 20, 10]), box([10, 5, 0], [30, 15, 10]), box([60, 0, 0], [65, 5, 10])];
const defectiveModels = [
  { name: 'a facet missing from B, overlapping A', solids: [boxA], defective: defects.open(boxB, 4) },
  { name: 'a facet missing from A, overlapped by B', solids: [boxB], defective: defects.open(boxA, 4) },
  { name: 'a facet missing from C, 30 mm away', solids: [boxA, boxB], defective: defects.open(boxC, 4) },
  { name: 'a T-junction in C', solids: [boxA, boxB], defective: defects.tJunction(boxC, 4) },
  { name: 'a triangle turned over in B', solids: [boxA], defective: defects.turned(boxB, 4) },
  {
    name: 'a facet missing from a cylinder far from the bunny with a sphere sunk into it',
    solids: [standingBunny(), moved(icosphere(7, 3), [10, 0, 20])],
    defective: defects.open(moved(lathe([[0, 0], [3, 0], [3, 10], [0, 10]], 32), [40, 0, 0]), 2),
  },
  {
    name: 'a triangle turned over in a box beside a hollowed figure',
    solids: figureOfTwelveBoxes.map(meshOf),
    hollowed: true,
    defective: defects.turned(box([34, 4, 0], [44, 16, 12]), 4),
  },
];

// Each layer's image against the expected one: the pixels that differ by
// more than the rounding of a coverage (4 levels of 255), their differences
// summed as an area. The closed bodies must cure the same pixels as alone,
// and the defective body as alone to within 0.5% of its area there (or one
// pixel's): `ownAreas` are what it cures alone.
const imageErrors = (heights, images, expected, settings, ownAreas) => heights.map((z, layer) => {
  const [cured, area] = [images[layer], expected[layer]].map((image) => curedArea(image, settings));
  let sum = 0;
  for (let i = 0; i < images[layer].length; ++i) {
    const difference = Math.abs(images[layer][i] - expected[layer][i]);
    if (difference > 4) sum += difference;
  }
  const apart = (sum / 255) * settings.pixel ** 2;
  return { z, error: apart, tolerance: Math.max(0.005 * ownAreas[layer], settings.pixel ** 2),
    what: `${cured} mm² cured, ${area} as two objects, ${apart} mm² apart (the defective body alone: ` +
      `${ownAreas[layer]} mm²)` };
});

test('an open or turned body cures as it does alone and changes nothing of the closed bodies', async (t) => {
  const [pixel, count] = [0.1, atScale(20, 7)];
  for (const { name, solids, hollowed, defective } of defectiveModels) {
    await t.test(name, async () => {
      const cavities = hollowed ? [await cavityOf(solids, 2, atScale(100, 60))] : [];
      const closed = merged([...solids, ...cavities.map((c) => toBuffers(c.positions, c.indices))]);
      const meshes = [closed, defective];
      // From one file, against the closed bodies and the defective one as two
      // objects placed where the load put the model.
      const [xMin, , yMin] = footprint(meshes);
      const { heights, settings, shift } = await sliceFile('defective', meshes, highest(meshes) / count, pixel,
        [xMin, yMin, 0]);
      const fromFile = await drawnLayers(heights.length, settings);
      await sliceObjects(meshes, translation([shift[0], shift[1], 0]), heights);
      const fileAsTwo = await drawnLayers(heights.length, settings);
      // As one object, turned and mirrored, against the same two objects.
      const window = windowAround(meshes, turnedAndMirrored, pixel);
      await sliceObjects([merged(meshes)], turnedAndMirrored, heights);
      const asOne = await drawnLayers(heights.length, window);
      await sliceObjects(meshes, turnedAndMirrored, heights);
      const asTwo = await drawnLayers(heights.length, window);
      // Each alone: the closed bodies cure the exact union less the cavity.
      const alone = [];
      for (const mesh of meshes) {
        await sliceObjects([mesh], turnedAndMirrored, heights);
        alone.push((await drawnLayers(heights.length, window)).map((image) => curedArea(image, window)));
      }
      const [closedAlone, defectiveAlone] = alone;
      const exact = heights.map((z) => materialArea({ solids: solids.map(typed), cavities }, z, pixel / 8));
      assertLayersHold([
        ['the closed bodies alone', areaErrors(heights, closedAlone, exact, pixel)],
        ['file', imageErrors(heights, fromFile, fileAsTwo, settings, defectiveAlone)],
        ['object', imageErrors(heights, asOne, asTwo, window, defectiveAlone)],
      ]);
    });
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

// 300 boxes of 0.5 to 3.5 mm a side at random (seeded) places of a 20 mm
// square, each standing 0 to 3 mm above the plate: most overlap several
// others, many start or end between two layers.
test('a few hundred overlapping bodies cure as their exact union on every layer', async () => {
  let seed = 12345;
  const random = () => ((seed = (Math.imul(seed, 1103515245) + 12345) >>> 0) / 4294967296);
  const bodies = Array.from({ length: 300 }, (_, k) => {
    const lo = [20 * random(), 20 * random(), k === 0 ? 0 : 3 * random()];
    return body(lo, lo.map((v) => v + 0.5 + 3 * random()));
  });
  const lowest = [0, 1].map((axis) => Math.min(...bodies.map((b) => b.lo[axis])));
  const { heights, settings } = await sliceFile('boxes', bodies.map(meshOf), atScale(0.1, 0.5), 0.047, [...lowest, 0]);
  for (let layer = 0; layer < heights.length; ++layer) {
    const expected = unionArea(bodies, heights[layer]);
    const cured = curedArea(await drawLayer(layer, settings), settings);
    assert.ok(Math.abs(cured - expected) <= 0.005 * expected, `z ${heights[layer]}: ${cured} mm², not ${expected}`);
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

// A body stored twice in one file, as a modelling tool may leave it: in
// place, the load welds the copies into one body whose faces all come twice;
// shifted, they stay two bodies that overlap. Each cures as the body (or the
// union).
test('a body stored twice, in place or shifted, cures as the body', async (t) => {
  const bunny = require('bunny');
  const bunnyMesh = { positions: Float32Array.from(bunny.positions.flat()), indices: Int32Array.from(bunny.cells.flat()) };
  const bunnyBuffers = toBuffers(bunnyMesh.positions, bunnyMesh.indices);
  const bunnyLowest = Math.min(...bunnyMesh.positions.filter((_, i) => i % 3 === 2));
  // A cylinder of radius 5 and height 10 on 64 sides: a 64-gon in every section.
  const cylinder = lathe([[0, 0], [5, 0], [5, 10], [0, 10]], 64);
  const polygonArea = 32 * 25 * Math.sin((2 * Math.PI) / 64);
  const cube = body([0, 0, 0], [10, 10, 10]);
  const cases = [
    { name: 'a cylinder twice in place', meshes: shifted(cylinder, [0, 0, 0], [0, 0, 0]), lowest: [-5, -5, 0],
      area: (z) => (z < 10 ? polygonArea : 0) },
    { name: 'the bunny twice in place', meshes: [bunnyBuffers, bunnyBuffers], lowest: [0, 0, bunnyLowest],
      area: (z) => sectionArea(bunnyMesh, bunnyLowest + z) },
    ...[[0.3, 0, 0], [0.3, 0.3, 0.3]].map((shift) => {
      const bodies = [cube, body(shift, cube.hi.map((v, axis) => v + shift[axis]))];
      return { name: `a cube twice, shifted by ${shift}`, meshes: bodies.map(meshOf), lowest: [0, 0, 0],
        area: (z) => unionArea(bodies, z) };
    }),
  ];
  for (const { name, meshes, lowest, area } of cases) {
    await t.test(name, async () => {
      const { heights, settings } = await sliceFile('twice', meshes, atScale(0.1, 0.5), 0.047, lowest);
      for (let layer = 0; layer < heights.length; ++layer) {
        const expected = area(heights[layer]);
        const cured = curedArea(await drawLayer(layer, settings), settings);
        assert.ok(Math.abs(cured - expected) <= 0.005 * expected, `z ${heights[layer]}: ${cured} mm², not ${expected}`);
      }
    });
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

// The mesh turned by `angle` (radians) about the vertical line through
// (cx, cy).
function turned(mesh, angle, [cx, cy]) {
  const positions = new Float32Array(mesh.position.slice(0));
  const [cos, sin] = [Math.cos(angle), Math.sin(angle)];
  for (let v = 0; v < positions.length; v += 3) {
    const [x, y] = [positions[v] - cx, positions[v + 1] - cy];
    [positions[v], positions[v + 1]] = [cx + cos * x - sin * y, cy + sin * x + cos * y];
  }
  return { position: positions.buffer, index: mesh.index };
}

// Features of a few pixels of `pixel` mm, 0.3 mm high unless said, each
// with its exact section area, side by side on one plate: walls 0.05 to
// 0.3 mm wide and 10 mm long, the same 4 mm long and turned by 30°, square
// dots of 1 to 3 pixels, and 5 × 3 mm blocks whose tops lie 0.001 to
// 0.015 mm above the middle of their last layer, where a diagonal of each
// side face crosses the layer within a few pixels of a corner.
function smallFeatures(pixel) {
  const widths = [0.05, 0.08, 0.1, 0.15, 0.2, 0.3];
  return [
    ...widths.map((w, k) => ({ name: `wall ${w} mm`, mesh: box([1.3 * k, 0, 0], [1.3 * k + w, 10, 0.3]), area: 10 * w })),
    ...widths.map((w, k) => ({
      name: `wall ${w} mm turned by 30°`,
      mesh: turned(box([3 * k, 11, 0], [3 * k + w, 15, 0.3]), Math.PI / 6, [3 * k, 13]),
      area: 4 * w,
    })),
    ...[1, 1.5, 2, 3].map((side, k) => ({
      name: `dot of ${side} px`,
      mesh: box([0.711 * k, 16.3, 0], [0.711 * k + side * pixel, 16.3 + side * pixel, 0.3]),
      area: (side * pixel) ** 2,
    })),
    ...[0.276, 0.28, 0.29].map((top, k) => ({
      name: `5 × 3 block ${top} mm high`,
      mesh: box([6 * k, 18, 0], [6 * k + 5, 21, top]),
      area: 15,
      top,
    })),
  ].map((feature) => ({ top: 0.3, ...feature }));
}

test('walls, dots and corners of a few pixels keep their area', async (t) => {
  for (const pixel of [0.04725, 0.035]) {
    await t.test(`pixels of ${pixel} mm`, async () => {
      const features = smallFeatures(pixel);
      const meshes = features.map((f) => f.mesh);
      const [xMin, , yMin] = footprint(meshes);
      const { heights, settings, shift } = await sliceFile('features', meshes, 0.05, pixel, [xMin, yMin, 0]);
      // The pixels around a feature: its footprint and 0.3 mm more, as placed.
      const column = (x) => Math.floor((x + shift[0] + (settings.width * pixel) / 2) / pixel);
      const row = (y) => Math.floor((y + shift[1] + (settings.height * pixel) / 2) / pixel);
      const windows = features.map(({ mesh }) => {
        const [x0, x1, y0, y1] = footprint([mesh]);
        return [column(x0 - 0.3), column(x1 + 0.3) + 1, row(y0 - 0.3), row(y1 + 0.3) + 1];
      });
      for (let layer = 0; layer < heights.length; ++layer) {
        const image = await drawLayer(layer, settings);
        features.forEach((feature, f) => {
          const expected = heights[layer] < feature.top ? feature.area : 0;
          const cured = curedArea(image, settings, windows[f]);
          assert.ok(Math.abs(cured - expected) <= 0.01 * expected,
            `${feature.name}, z ${heights[layer]}: ${cured} mm², not ${expected}`);
        });
      }
    });
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});

// The area of the section of a closed mesh at height z. Each triangle that
// crosses the plane gives a segment from the edge it leaves the plane
// through, downward, to the edge it crosses upward; with the triangles
// turning one way seen from outside, the segments join head to tail into the
// section's loops, and their cross products add up to twice the enclosed
// area (holes taken off).
function sectionArea({ positions, indices }, z) {
  let twice = 0;
  for (let t = 0; t < indices.length; t += 3) {
    const corners = [0, 1, 2].map((k) => positions.subarray(3 * indices[t + k], 3 * indices[t + k] + 3));
    let up = null;
    let down = null;
    corners.forEach((a, k) => {
      const b = corners[(k + 1) % 3];
      if (a[2] < z === b[2] < z) return;
      const s = (z - a[2]) / (b[2] - a[2]);
      const crossing = [a[0] + s * (b[0] - a[0]), a[1] + s * (b[1] - a[1])];
      if (a[2] < z) up = crossing;
      else down = crossing;
    });
    if (up && down) twice += down[0] * up[1] - up[0] * down[1];
  }
  return Math.abs(twice) / 2;
}

test('PrusaSlicer\'s screw on its side, nut and recycling symbol keep the area of every section', async (t) => {
  const shapes = prusaShapes();
  if (shapes === null) {
    t.skip(shapesMissing);
    return;
  }
  // The screw turned a quarter about X, (x, y, z) to (x, -z, y): it lies
  // along Y.
  const screw = shapes.get('M3x10_screw');
  const turn = [(p, i) => p[i], (p, i) => -p[i + 1], (p, i) => p[i - 1]];
  const lying = Float32Array.from(screw.positions, (_, i) => turn[i % 3](screw.positions, i));
  const models = [
    ['M3x10 screw lying on its side', { positions: lying, indices: screw.indices }],
    ['M3 hex nut', shapes.get('M3_hex_nut')],
    ['PLA recycling symbol', shapes.get('PLA_recycling_symbol')],
  ];
  for (const [name, mesh] of models) {
    await t.test(name, async () => {
      const lowest = Math.min(...mesh.positions.filter((_, i) => i % 3 === 2));
      const { heights, settings } =
        await sliceFile('shape', [toBuffers(mesh.positions, mesh.indices)], atScale(0.05, 0.15), 0.047, [0, 0, lowest]);
      for (let layer = 0; layer < heights.length; ++layer) {
        const expected = sectionArea(mesh, lowest + heights[layer]);
        const cured = curedArea(await drawLayer(layer, settings), settings);
        assert.ok(Math.abs(cured - expected) <= 0.01 * expected, `z ${heights[layer]}: ${cured} mm², not ${expected}`);
      }
    });
  }
  await call((done) => volcore.cleanCacheSlices(done, () => {}));
});
