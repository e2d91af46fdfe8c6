'use strict';
// planarCutGetResultingMeshes from JS: the closed meshes of a cut on
// generated models (cube, UV sphere, hollow cube, tori lying and standing, an
// arch, two cubes, two cubes touching at a corner, a tube and a hollow cube
// with vertex rows exactly on the plane, four nested levels of tubes) and the
// npm bunny at ten heights, under the identity and a rigid model matrix.
//
// The oracles are computed here from the input alone:
// - the volume of the model on each side of the plane: the clipped triangles
//   of the surface, each as a cone from a point of the plane (the cap, lying
//   in the plane, adds nothing to such cones);
// - the area of the section: half the sum of p × q over the segments in
//   which the plane meets the triangles, each run along plane normal ×
//   triangle normal, which turns around material counter-clockwise.
// Every part must be closed and consistently oriented by its own indices,
// bound a positive volume and lie on one side; per side the volumes add up
// to the clip, and the part's faces in the plane cover the section, facing
// out of the part. admesh judges every part as an independent peer.
//
// Also: caps all open (one mesh of the input's triangles), force merge (one
// mesh per class), reverse winding, a plane missing the model, the
// entry's check and the failure object.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { runQueued } = require('../../support/addons.js');
const { admesh } = require('../../support/admesh.js');
const { merged, torus, toBuffers, translation } = require('../../support/meshes.js');
const {
  volcore, quaternionMotion, placed, corner, sub, cross, dot, lerp, sectionArea, floats, ints, succeed, startCut,
  voxelSurface, uvSphere, signedVolume, unpairedEdges,
} = require('./cutOracles.js');

volcore.setDebug(false, false);

const IDENTITY = translation();

const TILTED = quaternionMotion([0.9, 0.3, -0.2, 0.25], [3, -2, 5]);
// A turn about the vertical with a whole vertical shift: heights stay exact.
const TURNED_UPRIGHT = quaternionMotion([Math.cos(0.3), 0, 0, Math.sin(0.3)], [2.5, -1, 3]);

// Volume of the closed surface (p, f) on the side sign·(z − h) ≥ 0 of the
// plane z = h.
function clippedVolume(p, f, h, sign) {
  const apex = [0, 0, h];
  let volume = 0;
  for (let t = 0; t < f.length; t += 3) {
    const polygon = [];
    for (let k = 0; k < 3; ++k) {
      const a = corner(p, f[t + k]);
      const b = corner(p, f[t + ((k + 1) % 3)]);
      const da = sign * (a[2] - h);
      const db = sign * (b[2] - h);
      if (da >= 0) polygon.push(a);
      if ((da >= 0) !== (db >= 0)) polygon.push(lerp(a, b, da / (da - db)));
    }
    for (let k = 1; k + 1 < polygon.length; ++k) {
      volume += dot(sub(polygon[0], apex), cross(sub(polygon[k], apex), sub(polygon[k + 1], apex))) / 6;
    }
  }
  return volume;
}

// The area of the part's triangles lying in the plane z = h, counted
// positive where they face up.
function upwardAreaInPlane(p, f, h, tolerance) {
  let area = 0;
  for (let t = 0; t < f.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((k) => corner(p, f[t + k]));
    if ([a, b, c].some((q) => Math.abs(q[2] - h) > tolerance)) continue;
    area += cross(sub(b, a), sub(c, a))[2] / 2;
  }
  return area;
}

async function resultingMeshes(geometry, forceMerge = false, reverseWinding = false) {
  const result = await succeed(geometry, 'planarCutGetResultingMeshes', forceMerge, reverseWinding);
  assert.deepEqual(Object.keys(result), ['success', 'meshes']);
  for (const mesh of result.meshes) {
    assert.deepEqual(Object.keys(mesh), ['vertices', 'indices', 'formerCenter', 'boundingBox', 'volume']);
    assert.equal(mesh.volume, 0);
    assert.deepEqual([...mesh.formerCenter, ...mesh.boundingBox.min, ...mesh.boundingBox.max], Array(9).fill(0));
  }
  return result.meshes.map((mesh) => ({ positions: floats(mesh.vertices), indices: ints(mesh.indices) }));
}

// The torus standing on its side: coordinate `up` of the lying torus (0 for
// x, 1 for y) points up and the others follow cyclically, so its axis lies
// along x (up = 1) or y (up = 0).
function standingTorus(R, r, nu, nv, up = 1) {
  const lying = torus(R, r, nu, nv);
  const p = new Float32Array(lying.position);
  for (let i = 0; i < p.length; i += 3) {
    const q = [p[i], p[i + 1], p[i + 2]];
    [p[i], p[i + 1], p[i + 2]] = [q[(up + 1) % 3], q[(up + 2) % 3], q[up]];
  }
  return { position: p.buffer, index: lying.index };
}

const ring = (x, y, c) => Math.max(Math.abs(x - c), Math.abs(y - c));
const { positions: BUNNY_POINTS, cells: BUNNY_CELLS } = require('bunny');
const BUNNY = toBuffers(BUNNY_POINTS.flat(), BUNNY_CELLS.flat());

// Models with cut heights in their own frame (z); exact: some vertex rows
// lie exactly on a cut plane, so only a turn about z with a whole shift
// keeps them there.
const MODELS = [
  { name: 'cube', mesh: voxelSurface(2, () => true), heights: [0.5, 1], exact: true },
  { name: 'UV sphere', mesh: uvSphere(2, 48, 24), heights: [0.3, -1.1] },
  {
    name: 'hollow cube',
    mesh: voxelSurface(5, (x, y, z) => !(x > 0 && y > 0 && z > 0 && x < 4 && y < 4 && z < 4)),
    heights: [0.5, 2, 2.5],
    exact: true,
  },
  { name: 'lying torus', mesh: torus(3, 1, 96, 48), heights: [0, 0.4] },
  { name: 'standing torus', mesh: standingTorus(3, 1, 96, 48), heights: [0.1, 2.9] },
  // Planes through whole vertex columns: y = 0 holds columns 0 and 32, x = 0
  // columns 16 and 48 (off by float rounding), and just beside them.
  { name: 'torus through its vertex columns at y = 0', mesh: standingTorus(30, 10, 64, 32), heights: [0, 1e-6],
    exact: true },
  {
    name: 'torus through its vertex columns at x = 0',
    mesh: standingTorus(30, 10, 64, 32, 0),
    heights: [0, 1e-7, -1e-6],
    exact: true,
  },
  { name: 'arch', mesh: voxelSurface(5, (x, y, z) => y === 1 && (z >= 3 || x === 0 || x === 4)), heights: [1.5, 2, 3.5],
    exact: true },
  { name: 'two cubes', mesh: merged([voxelSurface(2, () => true), voxelSurface(4, (x, y, z) => x >= 3 && z < 3)]),
    heights: [0.7, 1], exact: true },
  {
    name: 'two cubes touching at a corner',
    mesh: voxelSurface(4, (x, y, z) => (x < 2 && y < 2 && z < 2) || (x >= 2 && y >= 2 && z >= 2)),
    heights: [1, 2.5, 3],
    exact: true,
  },
  { name: 'tube', mesh: voxelSurface(5, (x, y, z) => z < 4 && ring(x, y, 2) === 1), heights: [1, 2, 3], exact: true },
  {
    name: 'four levels of tubes',
    mesh: voxelSurface(9, (x, y, z) => z > 0 && z < 5 && [0, 2, 4].includes(ring(x, y, 4))),
    heights: [2, 3.5],
    exact: true,
  },
];

// Cuts the model at world height h and checks every part and both sides
// against the oracles; returns the parts (model space) and the world
// positions of the model.
async function checkCut(name, mesh, matrix, h) {
  const world = placed(mesh.position, matrix);
  const f = new Int32Array(mesh.index);
  const geometry = await startCut(mesh, matrix, h);
  const parts = await resultingMeshes(geometry);
  const total = signedVolume(world, f);
  let span = 0;
  for (const x of world) span = Math.max(span, Math.abs(x));
  const tolerance = 1e-6 * span;
  const volumes = [0, 0];
  const areas = [0, 0];
  const counts = [0, 0];
  for (const [k, part] of parts.entries()) {
    const label = `${name} at ${h}, part ${k}`;
    const p = placed(part.positions.buffer, matrix);
    assert.equal(unpairedEdges(part.indices), 0, `${label}: not closed by index`);
    assert.ok(part.indices.every((i) => i >= 0 && i < part.positions.length / 3), `${label}: index out of range`);
    let lowest = Infinity;
    let highest = -Infinity;
    for (let i = 2; i < p.length; i += 3) [lowest, highest] = [Math.min(lowest, p[i] - h), Math.max(highest, p[i] - h)];
    assert.ok(lowest >= -tolerance || highest <= tolerance, `${label}: on both sides (${lowest}, ${highest})`);
    const side = highest > -lowest ? 0 : 1;
    const volume = signedVolume(p, part.indices);
    assert.ok(volume > 0, `${label}: volume ${volume}`);
    volumes[side] += volume;
    areas[side] += upwardAreaInPlane(p, part.indices, h, tolerance);
    counts[side] += 1;
  }
  const area = sectionArea(world, f, h);
  const label = `${name} at ${h}`;
  assert.ok(counts[0] > 0 && counts[1] > 0, `${label}: ${counts}`);
  assert.ok(Math.abs(volumes[0] - clippedVolume(world, f, h, 1)) <= 1e-5 * total, `${label}: volume above`);
  assert.ok(Math.abs(volumes[1] - clippedVolume(world, f, h, -1)) <= 1e-5 * total, `${label}: volume below`);
  // The fills face out of their parts: down above the plane, up below it.
  assert.ok(area > 0, `${label}: section area ${area}`);
  assert.ok(Math.abs(areas[0] + area) <= 1e-5 * area, `${label}: area above ${areas[0]} for ${area}`);
  assert.ok(Math.abs(areas[1] - area) <= 1e-5 * area, `${label}: area below ${areas[1]} for ${area}`);
  return parts;
}

test('every part of a cut is closed, on one side, and the parts of each side hold its volume and section',
  async () => {
    for (const model of MODELS) {
      const matrices = model.exact ? [IDENTITY, TURNED_UPRIGHT] : [IDENTITY, TILTED];
      for (const matrix of matrices) {
        // The model's own heights, moved with it; the tilted model is cut
        // across its world extent.
        let heights = model.heights.map((h) => h + matrix[14]);
        if (matrix === TILTED) {
          const z = placed(model.mesh.position, matrix).filter((_, i) => i % 3 === 2);
          const [low, high] = [Math.min(...z), Math.max(...z)];
          heights = [0.3, 0.55].map((s) => low + s * (high - low));
        }
        for (const h of heights) await checkCut(model.name, model.mesh, matrix, h);
      }
    }
  });

test('the bunny cut at ten heights, as it is and turned, gives closed parts holding each side', async () => {
  for (const matrix of [IDENTITY, TILTED]) {
    const z = placed(BUNNY.position, matrix).filter((_, i) => i % 3 === 2);
    const [low, high] = [Math.min(...z), Math.max(...z)];
    for (let k = 0; k < 10; ++k) await checkCut('bunny', BUNNY, matrix, low + ((k + 0.5) / 10) * (high - low));
  }
});

// Triangles as the positions of their corners, in corner order, sorted: the
// same for meshes that differ only in numbering and order.
function positionTriangles({ positions, indices }) {
  const triangles = [];
  for (let t = 0; t < indices.length; t += 3) {
    triangles.push([0, 1, 2].flatMap((k) => Array.from(positions.subarray(3 * indices[t + k], 3 * indices[t + k] + 3))));
  }
  return triangles.map((corners) => corners.join(' ')).sort();
}

test('caps left open, force merge and reverse winding', async () => {
  const twoCubes = MODELS.find((model) => model.name === 'two cubes').mesh;
  const geometry = await startCut(twoCubes, IDENTITY, 0.5);
  const { count } = await succeed(geometry, 'planarCutUpdateMeshCaps');
  assert.equal(count, 2);
  const parts = await resultingMeshes(geometry);
  assert.equal(parts.length, 4);

  // Reverse winding: the same triangles with their first two corners exchanged.
  const reversed = await resultingMeshes(geometry, false, true);
  const swapped = reversed.map(({ positions, indices }) => {
    const turned = Int32Array.from(indices);
    for (let t = 0; t < turned.length; t += 3) [turned[t], turned[t + 1]] = [turned[t + 1], turned[t]];
    return positionTriangles({ positions, indices: turned });
  });
  assert.deepEqual(swapped, parts.map(positionTriangles));

  // Force merge: the pieces above (first side only) become one mesh, those
  // below another.
  const classes = await resultingMeshes(geometry, true);
  assert.equal(classes.length, 2);
  const above = (part) => part.positions.some((x, i) => i % 3 === 2 && x > 0.5);
  assert.deepEqual(classes.map(positionTriangles).sort(),
    [parts.filter(above), parts.filter((part) => !above(part))]
      .map((group) => group.flatMap(positionTriangles).sort()).sort());

  // Every cap open: the two cubes come back whole, their input triangles
  // in their corner order.
  await succeed(geometry, 'planarCutSetCapsSelection', [false, false]);
  const whole = await resultingMeshes(geometry);
  assert.equal(whole.length, 2);
  const input = { positions: new Float32Array(twoCubes.position), indices: new Int32Array(twoCubes.index) };
  assert.deepEqual(whole.flatMap(positionTriangles).sort(), positionTriangles(input));
  assert.equal(whole.reduce((sum, part) => sum + part.positions.length, 0), input.positions.length);
});

test('a plane missing the model gives no mesh; a wrong argument is refused; a failure answers count -1',
  async () => {
    const cube = MODELS[0].mesh;
    const missed = await startCut(cube, IDENTITY, 7);
    assert.deepEqual(await resultingMeshes(missed), []);

    const geometry = new volcore.Geometry();
    assert.equal(geometry.planarCutGetResultingMeshes(true, 1, () => assert.fail('called back'), () => {}),
      "Geometry3D.PlanarCutGetResultingMeshesWorker : Expected a 'boolean' as 2 arguments, but got a 'number'");
    assert.equal(geometry.planarCutGetResultingMeshes(true, () => {}, () => {}),
      'Geometry3D.PlanarCutGetResultingMeshesWorker : Expected 4 arguments, but got 3');

    // The cut shares the Geometry's topology cache; an analysis of another
    // mesh rebuilds it, and the remeshing refuses to read it.
    const cut = await startCut(cube, IDENTITY, 0.5);
    const other = MODELS[1].mesh;
    assert.equal((await runQueued(cut, 'analyze', other.position, other.index, false)).result.success, true);
    const { result } = await runQueued(cut, 'planarCutGetResultingMeshes', false, false);
    assert.deepEqual(result, {
      success: false,
      error: 'PlanarCutGetResultingMeshesWorker error : the model\'s topology changed since the cut was initialised',
      count: -1,
    });
  });

// admesh reads each part as a binary STL: no disconnected facet, nothing to
// reverse or add, and the same volume; the parts add up to its volume of
// the model.
test('admesh finds every part closed and oriented, with our volumes', { skip: !hasAdmesh() && 'admesh is not installed' },
  async () => {
    const cases = [
      ['UV sphere', 0.3], ['hollow cube', 2], ['four levels of tubes', 2], ['two cubes touching at a corner', 1],
      ['lying torus', 0],
    ].map(([name, h]) => [name, MODELS.find((model) => model.name === name).mesh, h]);
    cases.push(['bunny', BUNNY, 0.05], ['bunny', BUNNY, 0.12]);
    for (const [name, mesh, h] of cases) {
      const model = { positions: new Float32Array(mesh.position), indices: new Int32Array(mesh.index) };
      const modelVolume = admesh(model, ['-e']).number('Volume');
      const parts = await resultingMeshes(await startCut(mesh, IDENTITY, h));
      let sum = 0;
      for (const [k, part] of parts.entries()) {
        const label = `${name} at ${h}, part ${k}`;
        const report = admesh(part, ['-e', '-d', '-f']);
        const original = (field) => Number(new RegExp(`${field}\\s*:\\s*(\\d+)`).exec(report.text)[1]);
        assert.equal(original('Total disconnected facets'), 0, `${label}\n${report.text}`);
        assert.equal(report.number('Facets reversed'), 0, label);
        assert.equal(report.number('Facets added'), 0, label);
        const volume = signedVolume(part.positions, part.indices);
        assert.ok(Math.abs(report.number('Volume') - volume) <= 1e-4 * volume, `${label}: ${volume}`);
        sum += volume;
      }
      assert.ok(Math.abs(sum - modelVolume) <= 1e-4 * modelVolume, `${name} at ${h}: ${sum} for ${modelVolume}`);
    }
  });

function hasAdmesh() {
  try {
    execFileSync('admesh', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
}
