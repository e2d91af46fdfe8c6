'use strict';
// One table of placements through every call that takes a placement matrix:
// support points, grid supports and their debug view, the drain holes
// (initialisation, a hole, finalize), the planar cut and the slicing, on the
// bunny and on a generated model. A
// placed run must answer what the same call answers for the model placed
// here in double precision (faces wound to face out of it) under the
// identity: mirrors give the mirror image, turned and sheared axes the placed
// model. Grid supports also pass the brute-force line oracle. A matrix that
// cannot place a model fails the call with a message and changes nothing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, runQueued, atScale } = require('../support/addons.js');
const { gridCube, icosphere, toBuffers } = require('../support/meshes.js');
const models = require('./supports/supportModels.js');
const { treePrepare } = require('./painting/painting.js');
const { signedVolume, unpairedEdges, floats, ints, horizontalPlane } = require('./planarcut/cutOracles.js');

const { rotateX, rotateY, scale, translate, chain, liftedTo } = models;
const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const IDENTITY = translate([0, 0, 0]);

const SOUND = [
  ['identity', IDENTITY],
  ['turned about x and y', chain(rotateY(30), rotateX(120))],
  ['mirrored in x', scale([-1, 1, 1])],
  ['mirrored in y', scale([1, -1, 1])],
  ['mirrored in z', scale([1, 1, -1])],
  ['mirrored in x, then turned', chain(rotateY(30), rotateX(120), scale([-1, 1, 1]))],
  ['turned 45° about y, then scaled 2 in x', chain(scale([2, 1, 1]), rotateY(45))],
  ['sheared: x moves by half of y', [1, 0, 0, 0, 0.5, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1]],
];

const REFUSED = [
  ['singular: axes x, x, z', [1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], /has no inverse/],
  ['a zero axis', [1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1], /has no inverse/],
  ['all zero', Array(16).fill(0), /has no inverse/],
  ['a NaN translation', IDENTITY.toSpliced(13, 1, NaN), /not a finite number/],
  ['an infinite axis', IDENTITY.toSpliced(0, 1, Infinity), /not a finite number/],
];

// The result object of one queued call.
const answer = (geometry, method, ...args) => runQueued(geometry, method, ...args).then(({ result }) => result);

const determinant = (m) =>
  m[0] * (m[5] * m[10] - m[6] * m[9]) - m[4] * (m[1] * m[10] - m[2] * m[9]) + m[8] * (m[1] * m[6] - m[2] * m[5]);

// The point p carried by m in double precision.
const apply = (m, [x, y, z]) => [0, 1, 2].map((r) => m[r] * x + m[4 + r] * y + m[8 + r] * z + m[12 + r]);
// The direction d carried by m's axes.
const applyLinear = (m, [x, y, z]) => [0, 1, 2].map((r) => m[r] * x + m[4 + r] * y + m[8 + r] * z);

// Triangles with their last two corners swapped: the faces turned over.
function reversed(index) {
  const f = Int32Array.from(new Int32Array(index));
  for (let t = 0; t < f.length; t += 3) [f[t + 1], f[t + 2]] = [f[t + 2], f[t + 1]];
  return f;
}

// The model as the placement puts it, computed here: positions through the
// matrix in double precision, faces turned over under a mirror so that they
// face out of the placed solid.
function preplaced(mesh, matrix) {
  const p = new Float32Array(mesh.position);
  const rows = [];
  for (let i = 0; i < p.length; i += 3) rows.push(...apply(matrix, [p[i], p[i + 1], p[i + 2]]));
  const index = determinant(matrix) < 0 ? reversed(mesh.index) : new Int32Array(mesh.index);
  return toBuffers(rows, index);
}

// Positions of a result buffer, in double, carried by m.
function placedRows(positions, m) {
  const out = new Float64Array(positions.length);
  for (let i = 0; i < positions.length; i += 3) out.set(apply(m, [positions[i], positions[i + 1], positions[i + 2]]), i);
  return out;
}

const MODELS = [
  ['bunny', models.npmBunny(5)],
  ['one-shell T', models.oneShellT()],
];

// ---- Support points ---------------------------------------------------------

// The placed triangles (models.placedTriangles) whose outward normal points
// down, as [a, b, c] rows: seen from above they turn clockwise.
const facesLookingDown = (faces) => faces.filter(({ area }) => area < 0).map(({ a, b, c }) => [a, b, c]);

async function supportPoints(mesh, matrix) {
  const { result } = await runQueued(new volcore.Geometry(), 'getSupportPointGeneration', mesh.position, mesh.index,
    matrix, 2, 5, 16);
  return result;
}

test('support points: on the faces looking down of the placed solid, as for the model placed beforehand',
  async (t) => {
    for (const [model, mesh] of MODELS) {
      for (const [name, matrix] of SOUND) {
        await t.test(`${model}, ${name}`, async () => {
          const placement = liftedTo(mesh, matrix, 5);
          const result = await supportPoints(mesh, placement);
          assert.equal(result.success, true, result.error);
          const points = result.supportPoints.map(({ x, y, z }) => [x, y, z]);
          const faces = models.placedTriangles(preplaced(mesh, placement), IDENTITY);
          const downward = facesLookingDown(faces);
          for (const [i, p] of points.entries()) {
            const off = models.distanceToTriangles(p, downward, 1e-2);
            assert.ok(off <= 1e-3, `point ${i} (${p}) lies ${off} off the faces looking down`);
          }
          const regions = models.overhangRegions(faces, 45).filter(({ area }) => area >= 20);
          assert.ok(regions.length > 0);
          for (const region of regions) {
            const corners = region.triangles.map(({ a, b, c }) => [a, b, c]);
            const nearest = Math.min(...points.map((p) => models.distanceToTriangles(p, corners, 0.5)));
            assert.ok(nearest <= 0.5, `a region of area ${region.area.toFixed(1)} is ${nearest} from every point`);
          }
          // The same model placed beforehand gets about as many points.
          const reference = await supportPoints(preplaced(mesh, placement), IDENTITY);
          const ratio = points.length / reference.supportPoints.length;
          assert.ok(ratio > 0.9 && ratio < 1.1, `${points.length} points, ${reference.supportPoints.length} placed before`);
        });
      }
    }
  });

// ---- Grid supports ----------------------------------------------------------

test('grid supports under every placement pass the line oracle; the debug group lies on faces looking down',
  async (t) => {
  for (const [model, mesh] of MODELS) {
    const geometry = new volcore.Geometry();
    await treePrepare(geometry, mesh);
    for (const [name, matrix] of SOUND) {
      await t.test(`${model}, ${name}`, async () => {
        const placement = liftedTo(mesh, matrix, 5);
        const { result } = await runQueued(geometry, 'getSupportFromGridGeneration', mesh.position, mesh.index,
          placement, 3, 1, 45, 10);
        const faults = models.gridSupportFaults(preplaced(mesh, placement), IDENTITY, result, { cell: 3 });
        assert.deepEqual(faults.slice(0, 5), [], `${faults.length} faults`);
        assert.ok(result.supportPointsTip.length > 0);
        // The debug view's first overhang group lies on faces looking down.
        const debug = await answer(geometry, 'debugCenterGridSupportGrid', mesh.position, mesh.index, placement);
        assert.equal(debug.success, true, debug.error);
        const downward = facesLookingDown(models.placedTriangles(preplaced(mesh, placement), IDENTITY));
        assert.ok(debug.supportPoints.length > 0);
        for (let i = 0; i < debug.supportPoints.length; i += 3) {
          const centroid = [0, 1, 2].map((k) => debug.supportPoints.slice(i, i + 3).reduce((sum, p) => sum + [p.x, p.y,
            p.z][k], 0) / 3);
          const off = models.distanceToTriangles(centroid, downward, 1e-2);
          assert.ok(off <= 1e-3, `group face ${i / 3} lies ${off} off the faces looking down`);
        }
      });
    }
  }
});

// ---- Drain holes ------------------------------------------------------------

const vector = ([x, y, z]) => ({ x, y, z });

// Loads the mesh for holes under the matrix; a prepared Geometry.
async function holesLoaded(mesh, matrix) {
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, mesh);
  const result = await answer(geometry, 'holeExportInitialisation', mesh.position, mesh.index, matrix, false, null,
    null, null);
  return { geometry, result };
}

// A round hole of radius 2 (working space) along the axis through the point,
// entering 30 before it.
const doHole = (geometry, point, axis) => {
  const up = Math.abs(axis[2]) < 0.9 ? [0, 0, 1] : [0, 1, 0];
  const along = up.reduce((s, u, i) => s + u * axis[i], 0);
  return answer(geometry, 'holeExportDoHole', vector(point.map((c, i) => c - 30 * axis[i])), vector(axis),
    vector([2, 2, 1]), vector(up.map((u, i) => u - along * axis[i])), 0, 32, false, 0.5);
};

async function finalized(geometry) {
  const result = await answer(geometry, 'holeExportFinalize');
  assert.equal(result.success, true, result.error);
  return { positions: floats(result.vertices), indices: ints(result.indices) };
}

const HOLE_MODELS = [
  ['bunny', models.npmBunny(5), [-7, 15, 0]],
  ['sphere', icosphere(10, atScale(4, 3)), [0, 0, 0]],
];
const unit = (v) => v.map((c) => c / Math.hypot(...v));

test('a hole under every placement cuts as the same hole in the model placed beforehand', async (t) => {
  for (const [model, mesh, centre] of HOLE_MODELS) {
    for (const [name, matrix] of SOUND) {
      await t.test(`${model}, ${name}`, async () => {
        // Finalize right after initialisation gives the model back.
        const { geometry: untouched, result } = await holesLoaded(mesh, matrix);
        assert.equal(result.success, true, result.error);
        const back = await finalized(untouched);
        const given = new Float32Array(mesh.position);
        const worst = back.positions.reduce((w, v, i) => Math.max(w, Math.abs(v - given[i])), 0);
        assert.ok(worst <= 1e-4, `finalize moved a vertex by ${worst}`);
        assert.deepEqual(back.indices, new Int32Array(mesh.index));

        const { geometry } = await holesLoaded(mesh, matrix);
        const reference = preplaced(mesh, matrix);
        const { geometry: placedBefore } = await holesLoaded(reference, IDENTITY);
        const point = apply(matrix, centre);
        for (const axis of [[0, 0, -1], unit([1, 0.3, 0.2])]) {
          // Cut at the asked size, or smaller where that would take more than
          // the wall (a hole that grazes a leg behind the body).
          const placed = await doHole(geometry, point, axis).then((r) => r.result);
          assert.ok(placed === 1 || placed === 2, `along ${axis}: ${placed}`);
          assert.equal(await doHole(placedBefore, point, axis).then((r) => r.result), placed,
            `along ${axis}, placed before`);
        }
        const cut = await finalized(geometry);
        const expected = await finalized(placedBefore);
        assert.equal(unpairedEdges(cut.indices), 0, 'closed and consistently wound');
        const volume = signedVolume(cut.positions, cut.indices);
        assert.ok(volume > 0, `volume ${volume}`);
        const placedVolume = volume * Math.abs(determinant(matrix));
        const expectedVolume = signedVolume(expected.positions, expected.indices);
        assert.ok(Math.abs(placedVolume - expectedVolume) <= 1e-4 * expectedVolume,
          `volume placed ${placedVolume}, placed before ${expectedVolume}`);
      });
    }
  }
});

// ---- Planar cut -------------------------------------------------------------

// The parts of a cut of the mesh under the matrix by the plane z = h: the
// model-space meshes, with their volumes in the placed space.
async function cutParts(mesh, matrix, h) {
  const geometry = new volcore.Geometry();
  const call = async (method, ...args) => {
    const result = await answer(geometry, method, ...args);
    assert.equal(result.success, true, `${method}: ${result.error}`);
    return result;
  };
  await call('planarCutInitialisation', mesh.position, mesh.index, matrix, false, null, null, null);
  const plane = horizontalPlane(h);
  await call('planarCutSetPlane', plane.position, plane.index);
  await call('planarCutUpdateMeshCaps');
  const { meshes } = await call('planarCutGetResultingMeshes', false, false);
  return meshes.map((part) => {
    const positions = floats(part.vertices);
    const indices = ints(part.indices);
    const world = placedRows(positions, matrix);
    let [low, high] = [Infinity, -Infinity];
    for (let i = 2; i < world.length; i += 3) [low, high] = [Math.min(low, world[i]), Math.max(high, world[i])];
    return { indices, volume: signedVolume(positions, indices), low, high };
  });
}

const CUT_MODELS = [
  ['bunny', models.npmBunny(5)],
  ['gridded cube', gridCube(10, 4)],
];

test('planar cut parts under every placement are those of the model placed beforehand', async (t) => {
  for (const [model, mesh] of CUT_MODELS) {
    for (const [name, matrix] of SOUND) {
      await t.test(`${model}, ${name}`, async () => {
        const reference = preplaced(mesh, matrix);
        const z = placedRows(new Float32Array(mesh.position), matrix).filter((_, i) => i % 3 === 2);
        const h = Math.min(...z) + 0.37 * (Math.max(...z) - Math.min(...z));
        const byHeight = (a, b) => a.low - b.low;
        const parts = (await cutParts(mesh, matrix, h)).sort(byHeight);
        const expected = (await cutParts(reference, IDENTITY, h)).sort(byHeight);
        assert.ok(expected.length >= 2, `${expected.length} parts placed before`);
        assert.equal(parts.length, expected.length);
        const scaleOf = Math.abs(determinant(matrix));
        for (const [k, part] of parts.entries()) {
          assert.equal(unpairedEdges(part.indices), 0, `part ${k}: closed and consistently wound`);
          assert.ok(part.volume > 0, `part ${k}: volume ${part.volume} in model space`);
          const other = expected[k];
          assert.ok(Math.abs(part.volume * scaleOf - other.volume) <= 1e-4 * other.volume,
            `part ${k}: volume ${part.volume * scaleOf} placed, ${other.volume} placed before`);
          assert.ok(Math.abs(part.low - other.low) <= 1e-3 && Math.abs(part.high - other.high) <= 1e-3,
            `part ${k}: from ${part.low} to ${part.high}, placed before ${other.low} to ${other.high}`);
        }
      });
    }
  }
});

// ---- Slicing ------------------------------------------------------------------

const noop = () => {};

// The layers of the mesh under the matrix at the heights, each drawn on a
// 240 × 240 image of 0.5 mm pixels centred on the origin.
async function layerImages(mesh, matrix, heights) {
  const object = { cpp: new volcore.Geometry(), position: mesh.position, index: mesh.index, matrix };
  const sliced = await new Promise((resolve) => volcore.slicingCPU([object], heights, resolve, noop));
  assert.equal(sliced.success, true, sliced.error);
  return Promise.all(heights.map((_, i) => new Promise((resolve) => {
    volcore.rasterizer(i, 240, 240, 120, 120, 0.5, 0.5, ({ buffer }) => resolve(buffer), noop);
  })));
}

// The area of a layer image in mm² and the centre of that area.
function areaAndCentre(image) {
  let [sum, x, y] = [0, 0, 0];
  image.forEach((v, k) => {
    sum += v;
    x += v * (k % 240);
    y += v * Math.floor(k / 240);
  });
  return [(sum / 255) * 0.25, (0.5 * x) / sum, (0.5 * y) / sum];
}

test('layers of the model under every placement are those of the model placed beforehand', async (t) => {
  for (const [model, mesh] of [['gridded cube', gridCube(10, 4)], ['sphere', icosphere(10, 3)]]) {
    for (const [name, matrix] of SOUND) {
      await t.test(`${model}, ${name}`, async () => {
        const z = placedRows(new Float32Array(mesh.position), matrix).filter((_, i) => i % 3 === 2);
        const [low, high] = [Math.min(...z), Math.max(...z)];
        const heights = [0.2, 0.5, 0.8].map((s) => low + s * (high - low));
        const layers = await layerImages(mesh, matrix, heights);
        const expected = await layerImages(preplaced(mesh, matrix), IDENTITY, heights);
        for (const [i, layer] of layers.entries()) {
          const [area, x, y] = areaAndCentre(layer);
          const [expectedArea, expectedX, expectedY] = areaAndCentre(expected[i]);
          assert.ok(expectedArea > 0 && Math.abs(area - expectedArea) <= 5e-3 * expectedArea,
            `layer ${i}: area ${area}, ${expectedArea} placed before`);
          assert.ok(Math.hypot(x - expectedX, y - expectedY) <= 0.05, `layer ${i}: centre (${x}, ${y}), ` +
            `(${expectedX}, ${expectedY}) placed before`);
        }
      });
    }
  }
});

// ---- Matrices that cannot place a model -----------------------------------

test('a matrix that cannot place a model fails every call with a message, changing nothing', async (t) => {
  const mesh = gridCube(10, 2);
  for (const [name, matrix, message] of REFUSED) {
    await t.test(name, async () => {
      const geometry = new volcore.Geometry();
      await treePrepare(geometry, mesh);
      const failures = {
        PoissonSupportGeneration: await answer(geometry, 'getSupportPointGeneration', mesh.position, mesh.index,
          matrix, 2, 5, 16),
        SupportGridGeneration: await answer(geometry, 'getSupportFromGridGeneration', mesh.position, mesh.index,
          matrix, 3, 1, 45, 10),
        GridSupportCenter: await answer(geometry, 'debugCenterGridSupportGrid', mesh.position, mesh.index, matrix),
      };
      // The hole cutter and the cut keep what they had loaded.
      assert.equal((await answer(geometry, 'holeExportInitialisation', mesh.position, mesh.index, IDENTITY, false,
        null, null, null)).success, true);
      failures.HoleExportInitialisationWorker = await answer(geometry, 'holeExportInitialisation', mesh.position,
        mesh.index, matrix, false, null, null, null);
      assert.equal((await doHole(geometry, [0, 0, 0], [0, 0, -1])).result, 1, 'a hole in the loaded model');
      const holed = await finalized(geometry);
      assert.ok(signedVolume(holed.positions, holed.indices) < 8000 - 100);

      assert.equal((await answer(geometry, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false,
        null, null, null)).success, true);
      failures.PlanarCutInitialisationWorker = await answer(geometry, 'planarCutInitialisation', mesh.position,
        mesh.index, matrix, false, null, null, null);
      const plane = horizontalPlane(1);
      assert.equal((await answer(geometry, 'planarCutSetPlane', plane.position, plane.index)).success, true);
      assert.equal((await answer(geometry, 'planarCutUpdateMeshCaps')).success, true);
      const { meshes } = await answer(geometry, 'planarCutGetResultingMeshes', false, false);
      assert.equal(meshes.length, 2, 'the loaded model is cut in two');

      for (const [job, result] of Object.entries(failures)) {
        assert.equal(result.success, false, job);
        assert.match(result.error, new RegExp(`^${job} error : the placement matrix`), job);
        assert.match(result.error, message, job);
      }
    });
  }
});
