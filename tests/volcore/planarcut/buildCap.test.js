'use strict';
// planarCutBuildCap from JS: the previews of every cap of generated models
// (cube, hollow cube, tori, UV sphere, rows of vertices exactly on the plane)
// and the npm bunny, as they are and under rigid matrices. The inner mesh
// must have one vertex per section vertex (on a closed model, one per
// triangle the plane crosses), lie in the plane, cover the section's area
// (computed here from the input alone) and face along the plane normal; the
// border must hold a ring of the section at the radius around every inner
// vertex, with V·K vertices, 2·V·K triangles and no NaN. Also: cap indices
// outside the caps, section sizes −1, 16 and 0, sizes past 4096 points and
// tubes past the memory budget, two Geometries previewing with different
// section sizes at once, the entry's check.
const test = require('node:test');
const assert = require('node:assert/strict');
const { runQueued } = require('../../support/addons.js');
const { torus, toBuffers, translation } = require('../../support/meshes.js');
const {
  volcore, quaternionMotion, placed, sectionArea, floats, ints, succeed, startCut, voxelSurface, uvSphere,
} = require('./cutOracles.js');

volcore.setDebug(false, false);

const IDENTITY = translation();
const TILTED = quaternionMotion([0.9, 0.3, -0.2, 0.25], [3, -2, 5]);
const TURNED_UPRIGHT = quaternionMotion([Math.cos(0.3), 0, 0, Math.sin(0.3)], [2.5, -1, 3]);
const { positions: BUNNY_POINTS, cells: BUNNY_CELLS } = require('bunny');
const BUNNY = toBuffers(BUNNY_POINTS.flat(), BUNNY_CELLS.flat());

// Models with cut heights in their own frame; exact: some of those heights
// hold a row of vertices, which only a turn about z with a whole shift keeps
// on the plane.
const MODELS = [
  { name: 'cube', mesh: voxelSurface(2, () => true), heights: [0.5, 1], exact: true },
  {
    name: 'hollow cube',
    mesh: voxelSurface(5, (x, y, z) => !(x > 0 && y > 0 && z > 0 && x < 4 && y < 4 && z < 4)),
    heights: [2, 2.5],
    exact: true,
  },
  { name: 'lying torus', mesh: torus(3, 1, 96, 48), heights: [0, 0.4] },
  { name: 'UV sphere', mesh: uvSphere(2, 48, 24), heights: [0.3] },
  { name: 'bunny', mesh: BUNNY, heights: [-2, 0.5, 3], open: true },
];

// The triangles the plane z = h crosses (a corner on the plane counts as
// above): on a closed surface each gives one section vertex.
function crossedTriangles(world, f, h) {
  let crossed = 0;
  for (let t = 0; t < f.length; t += 3) {
    const above = [0, 1, 2].filter((k) => world[3 * f[t + k] + 2] >= h).length;
    if (above === 1 || above === 2) ++crossed;
  }
  return crossed;
}

async function buildCap(geometry, cap, radius, size) {
  const { result, progress } = await runQueued(geometry, 'planarCutBuildCap', cap, radius, size);
  assert.deepEqual(progress, []);
  return result;
}

// The previews of one cap as plain arrays (vertices in the model's frame).
async function previews(geometry, cap, radius, size) {
  const result = await buildCap(geometry, cap, radius, size);
  assert.equal(result.success, true, result.error);
  assert.deepEqual(Object.keys(result), ['success', 'inner', 'border']);
  const meshes = [result.inner, result.border].map((mesh) => {
    assert.deepEqual(Object.keys(mesh), ['vertices', 'indices', 'formerCenter', 'boundingBox', 'volume']);
    assert.equal(mesh.volume, 0);
    assert.deepEqual([...mesh.formerCenter, ...mesh.boundingBox.min, ...mesh.boundingBox.max], Array(9).fill(0));
    return { positions: floats(mesh.vertices), indices: ints(mesh.indices) };
  });
  return { inner: meshes[0], border: meshes[1] };
}

const distance = (p, i, q, j) => Math.hypot(p[3 * i] - q[3 * j], p[3 * i + 1] - q[3 * j + 1], p[3 * i + 2] - q[3 * j + 2]);

// Checks one cap's previews in world space (matrix applied); returns the
// inner mesh's area.
function checkPreviews(label, { inner, border }, matrix, h, radius, k, span) {
  const v = inner.positions.length / 3;
  assert.ok(v >= 3, `${label}: ${v} inner vertices`);
  assert.ok(inner.indices.every((i) => i >= 0 && i < v), `${label}: inner index out of range`);
  const world = placed(inner.positions.buffer, matrix);
  for (let i = 2; i < world.length; i += 3) assert.ok(Math.abs(world[i] - h) <= 1e-6 * span, `${label}: off the plane`);
  // Area and facing: the plane normal is +z.
  let area = 0;
  for (let t = 0; t < inner.indices.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((s) => 3 * inner.indices[t + s]);
    const z = (world[b] - world[a]) * (world[c + 1] - world[a + 1]) - (world[b + 1] - world[a + 1]) * (world[c] - world[a]);
    assert.ok(z >= -1e-9 * span * span, `${label}: triangle ${t / 3} faces away from the normal (${z})`);
    area += z / 2;
  }
  assert.equal(border.positions.length / 3, v * k, `${label}: border vertices`);
  assert.equal(border.indices.length / 3, 2 * v * k, `${label}: border triangles`);
  assert.ok(border.positions.every(Number.isFinite), `${label}: NaN in the border`);
  assert.ok(border.indices.every((i) => i >= 0 && i < v * k), `${label}: border index out of range`);
  // Ring j surrounds inner vertex j at the radius (rigid matrices keep it).
  for (let j = 0; j < v; ++j) {
    for (let p = 0; p < k; ++p) {
      const d = distance(border.positions, j * k + p, inner.positions, j);
      assert.ok(Math.abs(d - radius) <= 1e-6 * span, `${label}: ring ${j} point ${p} at ${d}`);
    }
  }
  return area;
}

test('previews of every cap: the fill covers the section facing along the normal, rings lie at the radius',
  async () => {
    const k = 16;
    for (const model of MODELS) {
      const f = new Int32Array(model.mesh.index);
      for (const matrix of model.exact ? [IDENTITY, TURNED_UPRIGHT] : [IDENTITY, TILTED]) {
        const world = placed(model.mesh.position, matrix);
        const span = Math.max(...world.map(Math.abs));
        const radius = 0.01 * span;
        const z = world.filter((_, i) => i % 3 === 2);
        const [low, high] = [Math.min(...z), Math.max(...z)];
        const heights = matrix === TILTED ? [0.3, 0.55].map((s) => low + s * (high - low)) : model.heights.map((h) => h + matrix[14]);
        for (const h of heights) {
          const geometry = await startCut(model.mesh, matrix, h);
          const { count } = await succeed(geometry, 'planarCutUpdateMeshCaps');
          assert.ok(count >= 1, `${model.name} at ${h}: no cap`);
          let area = 0;
          let sectionVertices = 0;
          for (let cap = 0; cap < count; ++cap) {
            const label = `${model.name} at ${h}, cap ${cap}`;
            const meshes = await previews(geometry, cap, radius, k);
            area += checkPreviews(label, meshes, matrix, h, radius, k, span);
            sectionVertices += meshes.inner.positions.length / 3;
          }
          // Float corners of a tilted model may fall either way at the plane.
          if (!model.open && matrix !== TILTED) {
            assert.equal(sectionVertices, crossedTriangles(world, f, h), `${model.name} at ${h}: section vertices`);
          }
          const expected = sectionArea(world, f, h);
          assert.ok(Math.abs(area - expected) <= 1e-5 * expected, `${model.name} at ${h}: area ${area} for ${expected}`);
        }
      }
    }
  });

const CUBE = voxelSurface(2, () => true);

test('a cap index outside the caps fails with a message; before an update the cut has no cap', async () => {
  const geometry = await startCut(CUBE, IDENTITY, 0.5);
  const expectFailure = async (cap, message) => {
    const result = await buildCap(geometry, cap, 0.1, 8);
    assert.deepEqual(result, { success: false, error: `PlanarCutBuildCapWorker error : ${message}` });
  };
  await expectFailure(0, 'cap index 0 is out of range: the cut has 0 caps');
  const { count } = await succeed(geometry, 'planarCutUpdateMeshCaps');
  assert.equal(count, 1);
  for (const cap of [-1, 1, 7, 2 ** 31 - 1]) await expectFailure(cap, `cap index ${cap} is out of range: the cut has 1 caps`);
  await previews(geometry, 0, 0.1, 8);
});

test('a negative section size is refused and keeps the table; 16 and 0 then build their rings', async () => {
  const geometry = await startCut(CUBE, IDENTITY, 0.5);
  await succeed(geometry, 'planarCutUpdateMeshCaps');
  const first = await previews(geometry, 0, 0.25, 16);
  const v = first.inner.positions.length / 3;
  for (const size of [-1, -5]) {
    assert.deepEqual(await buildCap(geometry, 0, 0.25, size), {
      success: false,
      error: `PlanarCutBuildCapWorker error : the section size ${size} is below 0 points`,
    });
  }
  for (const k of [16, 16, 0, 5]) {
    const again = await previews(geometry, 0, 0.25, k);
    assert.equal(again.border.positions.length / 3, v * k);
    assert.deepEqual(again.inner, first.inner);
    if (k === 16) assert.deepEqual(again.border, first.border);
  }
});

test('two Geometries preview with different section sizes at the same time', async () => {
  // Large sizes keep each table build and each read long enough to overlap.
  const cuts = [
    { mesh: CUBE, h: 0.5, sizes: [2003, 3001, 4093] },
    { mesh: voxelSurface(3, () => true), h: 1.5, sizes: [1999, 3511, 4091] },
  ];
  for (const cut of cuts) {
    cut.geometry = await startCut(cut.mesh, IDENTITY, cut.h);
    await succeed(cut.geometry, 'planarCutUpdateMeshCaps');
  }
  for (let round = 0; round < 12; ++round) {
    const pending = cuts.map(async (cut) => {
      const k = cut.sizes[round % cut.sizes.length];
      const { inner, border } = await previews(cut.geometry, 0, 0.5, k);
      checkPreviews(`round ${round}, ${k} points`, { inner, border }, IDENTITY, cut.h, 0.5, k, 4);
      // Each ring is the circle of k points: k evenly spaced angles.
      const v = inner.positions.length / 3;
      for (let j = 0; j < v; ++j) {
        const chord = distance(border.positions, j * k, border.positions, j * k + 1);
        assert.ok(Math.abs(chord - 2 * 0.5 * Math.sin(Math.PI / k)) < 1e-5, `round ${round}: chord ${chord} for ${k}`);
      }
    });
    await Promise.all(pending);
  }
});

test('section sizes beyond 4096 points and tubes beyond the memory budget are refused before anything is built',
  async () => {
    const geometry = await startCut(CUBE, IDENTITY, 0.5);
    await succeed(geometry, 'planarCutUpdateMeshCaps');
    const before = process.memoryUsage().rss;
    for (const k of [4097, 1e6, 1e7, 2 ** 31 - 1]) {
      assert.deepEqual(await buildCap(geometry, 0, 0.25, k), {
        success: false,
        error: `PlanarCutBuildCapWorker error : the section size ${k} is above 4096 points`,
      });
    }
    assert.ok(process.memoryUsage().rss - before < 64 * 1024 * 1024, 'memory grew');
    const { inner, border } = await previews(geometry, 0, 0.25, 4096);
    assert.equal(border.positions.length / 3, (inner.positions.length / 3) * 4096);
    // A prism of 8,000 sides cut across them has 16,000 section vertices: at
    // 4096 points a ring, 2.4 GB of tube.
    const sides = 8000;
    const positions = [];
    for (const z of [-1, 1]) {
      for (let i = 0; i < sides; ++i) positions.push(Math.cos((2 * Math.PI * i) / sides), Math.sin((2 * Math.PI * i) / sides), z);
    }
    positions.push(0, 0, -1, 0, 0, 1);
    const indices = [];
    for (let i = 0; i < sides; ++i) {
      const j = (i + 1) % sides;
      indices.push(i, j, sides + j, i, sides + j, sides + i, 2 * sides, j, i, 2 * sides + 1, sides + i, sides + j);
    }
    const prism = await startCut(toBuffers(positions, indices), IDENTITY, 0);
    await succeed(prism, 'planarCutUpdateMeshCaps');
    assert.deepEqual(await buildCap(prism, 0, 0.01, 4096), {
      success: false,
      error: 'PlanarCutBuildCapWorker error : the border of cap 0 with 4096 section points has too many triangles',
    });
    assert.equal((await previews(prism, 0, 0.01, 16)).inner.positions.length / 3, 2 * sides);
  });

test('the entry checks its arguments and queues nothing when they do not match', () => {
  const geometry = new volcore.Geometry();
  const fail = () => assert.fail('the callback must not be called');
  assert.equal(geometry.planarCutBuildCap('0', 1, 16, fail, fail),
    "Geometry3D.PlanarCutBuildCapWorker : Expected a 'number' as 1 arguments, but got a 'string'");
  assert.equal(geometry.planarCutBuildCap(0, 1, fail, fail),
    'Geometry3D.PlanarCutBuildCapWorker : Expected 5 arguments, but got 4');
});
