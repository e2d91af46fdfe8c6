'use strict';
// getHollowingGeometry where the grid meets the model exactly, as it does on
// CAD models with round dimensions: walls that land on grid samples and
// samples on the model's edges. The smoothing must be applied (and match a
// direct double-precision solve), every cavity
// must be closed and 2-manifold by index (in one piece where the model is
// convex), and no cavity vertex may come nearer to the skin than the wall.
const test = require('node:test');
const assert = require('node:assert/strict');
const { atScale, loadAddon, runQueued } = require('../../support/addons.js');
const { box, sphere, toBuffers } = require('../../support/meshes.js');
const { topologyOf, trianglesOf, nearestDistance, smoothedDirectly } = require('./shells.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const typedCopy = (buffer, Type) => new Type(Uint8Array.from(buffer).buffer);

// The shell of `mesh` at `wall` inside it; resolves with the result and the
// shell as typed arrays.
async function hollow(mesh, { wall = 2, smooth = 0, resolution }) {
  const { result } = await runQueued(new volcore.Geometry(), 'getHollowingGeometry', mesh.position, mesh.index, -wall,
    smooth, resolution, { x: 1, y: 1, z: 1 }, [], [], false);
  assert.equal(result.success, true, result.error);
  return {
    result,
    shell: { positions: typedCopy(result.vertices, Float32Array), indices: typedCopy(result.indices, Int32Array) },
  };
}

const range = (first, last, step) =>
  Array.from({ length: Math.floor((last - first) / step) + 1 }, (_, i) => first + i * step);

// A closed solid over a regular polygon of `sides` corners of radius r in
// the plane z = 0, the first corner on the +x axis: a cone (or pyramid) with
// its apex at height h, or a prism of height h.
function polygonSolid(r, h, sides, kind) {
  const ring = (z) => range(0, sides - 1, 1).flatMap((k) => {
    const angle = (2 * Math.PI * k) / sides;
    return [r * Math.cos(angle), r * Math.sin(angle), z];
  });
  const positions = [...ring(0), 0, 0, 0];
  const centre = sides;
  const indices = [];
  for (let k = 0; k < sides; ++k) indices.push(centre, (k + 1) % sides, k);
  if (kind === 'cone') {
    positions.push(0, 0, h);
    for (let k = 0; k < sides; ++k) indices.push(k, (k + 1) % sides, sides + 1);
  } else {
    positions.push(...ring(h), 0, 0, h);
    const top = sides + 1;
    for (let k = 0; k < sides; ++k) {
      const next = (k + 1) % sides;
      indices.push(k, next, top + next, k, top + next, top + k, 2 * sides + 1, top + k, top + next);
    }
  }
  return toBuffers(positions, indices);
}

const closedInOnePiece = { collapsed: 0, repeated: 0, unpaired: 0, pieces: 1 };

function scaledBunny() {
  const { positions, cells } = require('bunny');
  return toBuffers(positions.flat().map((c) => 5 * c), cells.flat());
}

test('smoothing is applied at every resolution and leaves a closed, 2-manifold shell', async () => {
  const cases = [
    // Where the smoothing was not applied or the shell was pinched before.
    ['bunny x5', scaledBunny(), atScale([140, 200, 261], [140])],
    ['sphere', sphere(10, 64, 32), atScale([120, 176, 232], [176])],
    ['cylinder', polygonSolid(10, 20, 48, 'prism'), atScale([120, 176, 232], [176])],
    // Walls of 2 on a grid of spacing 0.4 and 0.25.
    ['25.6 mm cube', box([0, 0, 0], [25.6, 25.6, 25.6]), [67]],
    ['20 mm cube', box([-10, -10, -10], [10, 10, 10]), [83]],
  ];
  for (const [name, mesh, resolutions] of cases) {
    for (const resolution of resolutions) {
      const { result, shell } = await hollow(mesh, { smooth: 0.5, resolution });
      const what = `${name} at ${resolution}`;
      assert.equal(result.smoothSuccess, true, what);
      assert.ok(shell.positions.every(Number.isFinite), what);
      const { pieces, ...closed } = topologyOf(shell);
      assert.deepEqual(closed, { collapsed: 0, repeated: 0, unpaired: 0 }, what);
      assert.ok(pieces >= 1, what);
    }
  }
});

test('the smoothed shell is the direct double-precision solve of the unsmoothed one', async () => {
  const cases = [
    ['20 mm cube, wall on samples', box([-10, -10, -10], [10, 10, 10]), 2.5, 35],
    ['sphere', sphere(10, 64, 32), 2, atScale(60, 40)],
  ];
  for (const [name, mesh, wall, resolution] of cases) {
    const h = 20 / (resolution - 3);
    const { shell: plain } = await hollow(mesh, { wall, resolution });
    const { shell: smoothed } = await hollow(mesh, { wall, smooth: 0.5, resolution });
    assert.deepEqual(smoothed.indices, plain.indices, name);
    const expected = smoothedDirectly(plain, 0.5);
    let worst = 0;
    for (let i = 0; i < expected.length; ++i) worst = Math.max(worst, Math.abs(smoothed.positions[i] - expected[i]));
    assert.ok(worst <= 1e-3 * h, `${name}: ${worst} from the direct solve`);
  }
});

test('cubes whose walls land on grid samples give one closed, 2-manifold cavity', async () => {
  // side, wall, resolution: side / (resolution - 3) divides the wall.
  const cases = [[25.6, 2, 67], [20, 2.5, 35], [20, 2, 23], [12.8, 1.6, 35], [10, 1, 23], [30, 3, 63], [16, 2, 19]];
  for (const [side, wall, resolution] of cases) {
    for (const corner of [0, -side / 2, 100]) {
      const mesh = box([corner, corner, corner], [corner + side, corner + side, corner + side]);
      const { shell } = await hollow(mesh, { wall, resolution });
      assert.deepEqual(topologyOf(shell), closedInOnePiece, `${side} mm at ${corner}, wall ${wall}, ${resolution}`);
    }
  }
});

test('no cavity vertex comes nearer to the skin than the wall where samples lie on the model edges', async () => {
  // Edges in the planes x = 0 and y = 0 and on the diagonals, through the
  // grid's central samples at every odd resolution.
  const models = [
    ['cone', polygonSolid(10, 10, 16, 'cone')],
    ['pyramid', polygonSolid(10, 10, 4, 'cone')],
    ['cylinder', polygonSolid(10, 20, 16, 'prism')],
    ['box', box([-10, -10, -10], [10, 10, 10])],
  ];
  for (const [name, mesh] of models) {
    const triangles = trianglesOf({ positions: new Float32Array(mesh.position), indices: new Int32Array(mesh.index) });
    for (const resolution of atScale(range(63, 143, 8), [103])) {
      const h = 20 / (resolution - 3);
      const { shell } = await hollow(mesh, { resolution });
      for (let v = 0; 3 * v < shell.positions.length; ++v) {
        const distance = nearestDistance(shell.positions.subarray(3 * v, 3 * v + 3), triangles);
        assert.ok(distance >= 2 - h / 64, `${name} at ${resolution}: vertex ${v} ${distance} from the skin`);
      }
    }
  }
});
