'use strict';
// Ray picking from JS (rayIntersectFirst, rayIntersectFrontFace): with the
// query tree that prepare builds and by brute force over every face, against
// a ray/triangle oracle written here, and against each other on rays along
// the edges and in the face planes of axis-aligned models; the distance
// limit, the keys of the result, and meshes whose indices leave the vertices.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, stdoutOfScript, atScale } = require('../../support/addons.js');
const { box, gridCube, torus } = require('../../support/meshes.js');

const volcore = loadAddon('volcore');
// The brute-force path logs a line per pick while logging is on.
volcore.setDebug(false, false);
const f32 = Math.fround;

function bunny() {
  const { positions, cells } = require('bunny');
  return { position: Float32Array.from(positions.flat()).buffer, index: Int32Array.from(cells.flat()).buffer };
}

function prepared(mesh) {
  return new Promise((resolve, reject) => {
    const geometry = new volcore.Geometry();
    const started = geometry.prepare(mesh.position, mesh.index, true, false, (result) => {
      if (result.success) resolve(geometry);
      else reject(new Error(result.error));
    }, () => {});
    if (started !== null) reject(new Error(`prepare did not start: ${started}`));
  });
}

// The four ways to pick one mesh.
async function pickers(mesh) {
  const withTree = await prepared(mesh);
  const bruteForce = new volcore.Geometry();
  const pick = (geometry, method) => (origin, direction, maxDistance = 0) =>
    geometry[method](mesh.position, mesh.index, false, origin, direction, maxDistance);
  return {
    treeFirst: pick(withTree, 'rayIntersectFirst'),
    treeFront: pick(withTree, 'rayIntersectFrontFace'),
    bruteFirst: pick(bruteForce, 'rayIntersectFirst'),
    bruteFront: pick(bruteForce, 'rayIntersectFrontFace'),
  };
}

// The faces as corner coordinates in double, with their unit normals.
function facesOf(mesh) {
  const positions = new Float32Array(mesh.position);
  const indices = new Int32Array(mesh.index);
  const faces = [];
  for (let t = 0; t < indices.length / 3; ++t) {
    const corner = (k) => 3 * indices[3 * t + k];
    const [p0, p1, p2] = [0, 1, 2].map((k) => Array.from(positions.subarray(corner(k), corner(k) + 3)));
    const e1 = sub(p1, p0);
    const e2 = sub(p2, p0);
    const n = cross(e1, e2);
    const length = Math.hypot(...n);
    faces.push({ p0, e1, e2, normal: length > 0 ? n.map((c) => c / length) : [0, 0, 0] });
  }
  return faces;
}

const sub = (a, b) => [a[0] - b[0], a[1] - b[1], a[2] - b[2]];
const dot = (a, b) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
const cross = (a, b) => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];

// The ray as the pick takes it: origin and direction in float32, the
// direction divided by its float32 length.
function rayOf(origin, direction) {
  const o = [origin.x, origin.y, origin.z].map(f32);
  const d = [direction.x, direction.y, direction.z].map(f32);
  const squared = f32(f32(f32(d[0] * d[0]) + f32(d[1] * d[1])) + f32(d[2] * d[2]));
  const length = f32(Math.sqrt(squared));
  return { o, d: squared > 0 ? d.map((c) => f32(c / length)) : d };
}

// Every hit at t > 0: two-sided Möller–Trumbore in double, faces with a
// determinant within 1e-6 of 0 never hit.
function oracleHits(faces, { o, d }) {
  const hits = [];
  faces.forEach(({ p0, e1, e2 }, face) => {
    const p = cross(d, e2);
    const det = dot(e1, p);
    if (Math.abs(det) <= 1e-6) return;
    const s = sub(o, p0);
    const u = dot(s, p) / det;
    if (u < 0 || u > 1) return;
    const q = cross(s, e1);
    const v = dot(d, q) / det;
    if (v < 0 || u + v > 1) return;
    const t = dot(e2, q) / det;
    if (t > 0) hits.push({ face, t });
  });
  return hits;
}

// The float32 `steps` floats away from the positive float32 value.
function nextFloat(value, steps) {
  const bits = new Int32Array(new Float32Array([value]).buffer);
  bits[0] += steps;
  return new Float32Array(bits.buffer)[0];
}

const nearest = (hits) => hits.reduce((best, hit) => (best === null || hit.t < best.t ? hit : best), null);

function closeTo(actual, expected, relative, what) {
  const scale = Math.max(1, Math.abs(expected));
  assert.ok(Math.abs(actual - expected) <= relative * scale, `${what}: ${actual} against ${expected}`);
}

// The pick agrees with the oracle's nearest hit among `candidates`: the same
// face or one at an equal t, the distance within 1e-5 relative, the point on
// the ray, the face's normal and the side it was met from.
function assertAgrees(result, candidates, allHits, faces, ray, what) {
  const expected = nearest(candidates);
  assert.equal(result.success, true, what);
  assert.equal(result.intersected, expected !== null, what);
  if (expected === null) {
    assert.deepEqual(Object.keys(result), ['intersected', 'success'], what);
    return;
  }
  const keys = ['intersected', 'position', 'normal', 'backface', 'distance', 'face', 'success'];
  assert.deepEqual(Object.keys(result), keys, what);
  const same = allHits.find((hit) => hit.face === result.face);
  assert.ok(same, `${what}: face ${result.face} is not on the ray (expected ${expected.face})`);
  closeTo(same.t, expected.t, 1e-5, `${what}: t of face ${result.face}`);
  closeTo(result.distance, expected.t, 1e-5, `${what}: distance`);
  for (let c = 0; c < 3; ++c) {
    closeTo(result.position[c], ray.o[c] + result.distance * ray.d[c], 1e-5, `${what}: position`);
    closeTo(result.normal[c], faces[result.face].normal[c], 1e-5, `${what}: normal`);
  }
  const side = dot(faces[result.face].normal, ray.d);
  if (Math.abs(side) > 1e-5) assert.equal(result.backface, side > 0, `${what}: backface`);
}

// A small deterministic generator (mulberry32).
function random(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// count rays, unnormalised (lengths from 1e-3 to 1e3): half from a sphere
// around the mesh towards a point of its box, the other half from a point
// given by inside() in a random direction.
function randomRays(mesh, count, inside, seed) {
  const next = random(seed);
  const positions = new Float32Array(mesh.position);
  const min = [Infinity, Infinity, Infinity];
  const max = [-Infinity, -Infinity, -Infinity];
  positions.forEach((value, k) => {
    min[k % 3] = Math.min(min[k % 3], value);
    max[k % 3] = Math.max(max[k % 3], value);
  });
  const centre = [0, 1, 2].map((c) => (min[c] + max[c]) / 2);
  const radius = Math.hypot(...sub(max, min));
  const unit = () => {
    const z = 2 * next() - 1;
    const a = 2 * Math.PI * next();
    const r = Math.sqrt(1 - z * z);
    return [r * Math.cos(a), r * Math.sin(a), z];
  };
  const rays = [];
  for (let k = 0; k < count; ++k) {
    let origin;
    let direction;
    if (k % 2 === 0) {
      origin = unit().map((c, i) => centre[i] + radius * c);
      const target = [0, 1, 2].map((c) => min[c] + next() * (max[c] - min[c]));
      direction = sub(target, origin);
    } else {
      origin = inside(next);
      direction = unit();
    }
    const length = 10 ** (6 * next() - 3) / Math.hypot(...direction);
    const [x, y, z] = direction.map((c) => c * length);
    rays.push({ origin: { x: origin[0], y: origin[1], z: origin[2] }, direction: { x, y, z } });
  }
  return rays;
}

const models = [
  {
    name: 'bunny',
    mesh: bunny(),
    // Points around the middle of the model, most of them inside it.
    inside: (next) => [-0.02 + 0.04 * (next() - 0.5), 0.1 + 0.06 * (next() - 0.5), 0.03 * (next() - 0.5)],
  },
  {
    name: 'torus',
    mesh: torus(10, 3, 96, 48),
    // Points inside the tube.
    inside: (next) => {
      const a = 2 * Math.PI * next();
      const r = 10 + 2 * (next() - 0.5);
      return [r * Math.cos(a), r * Math.sin(a), 2 * (next() - 0.5)];
    },
  },
];

const RAYS = atScale(10000, 2000);

for (const { name, mesh, inside } of models) {
  test(`${RAYS} random picks on the ${name} agree with the oracle (the tree, ${RAYS / 5} by brute force)`, async () => {
    const pick = await pickers(mesh);
    const faces = facesOf(mesh);
    let hitCount = 0;
    let frontHitCount = 0;
    randomRays(mesh, RAYS, inside, name.length).forEach(({ origin, direction }, k) => {
      const ray = rayOf(origin, direction);
      const hits = oracleHits(faces, ray);
      const frontHits = hits.filter((hit) => dot(faces[hit.face].normal, ray.d) <= 0);
      const what = `${name} ray ${k}`;
      assertAgrees(pick.treeFirst(origin, direction), hits, hits, faces, ray, `${what}, tree, first`);
      assertAgrees(pick.treeFront(origin, direction), frontHits, hits, faces, ray, `${what}, tree, front face`);
      // Each brute-force pick starts its threads, which costs milliseconds on a
      // loaded machine: every fifth ray takes that path, every fiftieth with
      // the front-face flag, which has no effect there.
      if (k % 5 === 0) assertAgrees(pick.bruteFirst(origin, direction), hits, hits, faces, ray, `${what} brute first`);
      if (k % 50 === 0) assertAgrees(pick.bruteFront(origin, direction), hits, hits, faces, ray, `${what} brute front`);
      hitCount += hits.length > 0;
      frontHitCount += frontHits.length > 0 && frontHits.length < hits.length;
    });
    // Most rays hit, and many meet a back face before a front face.
    assert.ok(hitCount > RAYS / 2, `${hitCount}`);
    assert.ok(frontHitCount > RAYS / 10, `${frontHitCount}`);
  });
}

// On axis-aligned models many rays meet the tree's boxes only on their
// boundary: axis-parallel rays along the outline and the grid lines (from both
// ends of each axis) and rays lying in a face's plane, whose zero direction
// components come as +0 and -0. The tree finds what brute force finds.
test('on axis-aligned models the tree agrees with brute force on rays along edges and in face planes', async () => {
  const models = [
    ['the gridded cube', gridCube(10, 4), [-10, -5, 0, 5, 10]],
    ['the 12-triangle box', box([-10, -10, -10], [10, 10, 10]), [-10, 0, 10]],
  ];
  const next = random(34);
  for (const [name, mesh, lines] of models) {
    const pick = await pickers(mesh);
    const rays = [];
    const vector = ([x, y, z]) => ({ x, y, z });
    for (const axis of [0, 1, 2]) {
      for (const sense of [1, -1]) {
        for (const a of lines) {
          for (const b of lines) {
            const origin = [a, b].toSpliced(axis, 0, -60 * sense);
            rays.push([origin, [0, 0].toSpliced(axis, 0, sense)]);
          }
        }
      }
      for (const plane of [-10, 10]) {
        for (let k = 0; k < 30; ++k) {
          const inPlane = () => (k % 3 === 0 ? lines[Math.floor(next() * lines.length)] : 40 * next() - 20);
          const origin = [inPlane(), inPlane()].toSpliced(axis, 0, plane);
          rays.push([origin, [next() - 0.5, next() - 0.5].toSpliced(axis, 0, k % 2 ? 0 : -0)]);
        }
      }
    }
    let hits = 0;
    for (const [origin, direction] of rays) {
      const what = `${name}: from ${origin} along ${direction.map((c) => (Object.is(c, -0) ? '-0' : c))}`;
      const tree = pick.treeFirst(vector(origin), vector(direction));
      const brute = pick.bruteFirst(vector(origin), vector(direction));
      assert.equal(tree.intersected, brute.intersected, what);
      if (tree.intersected) assert.equal(tree.distance, brute.distance, what);
      hits += tree.intersected;
    }
    assert.ok(hits > rays.length / 2, `${name}: ${hits} of ${rays.length} rays hit`);
    // Along the cube's edge line x = z = -10, from outside.
    const edge = pick.treeFirst({ x: -10, y: 60, z: -10 }, { x: 0, y: -1, z: 0 });
    assert.equal(edge.distance, 50, name);
  }
});

// Two facing unit squares: z = 0 facing up (+z) and z = 1 facing up too, so a
// ray going up meets the first from behind and the second from behind, a ray
// going down meets them from the front.
const twoSquares = {
  position: new Float32Array([0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1]).buffer,
  index: new Int32Array([0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7]).buffer,
};

test('the distance limit: a hit exactly at it or before counts, 0 or less sets none', async () => {
  const pick = await pickers(twoSquares);
  const origin = { x: 0.3, y: 0.2, z: 3.7 };
  const direction = { x: 0, y: 0, z: -5 };
  const t = f32(f32(3.7) - 1);
  const below = nextFloat(t, -1);
  const above = nextFloat(t, 1);
  const cases = [[t, true], [above, true], [below, false], [0, true], [-1, true], [0.5, false]];
  for (const [method, call] of Object.entries(pick)) {
    for (const [maxDistance, intersected] of cases) {
      const result = call(origin, direction, maxDistance);
      assert.equal(result.intersected, intersected, `${method}, limit ${maxDistance}`);
      if (intersected) assert.equal(result.distance, t, method);
      else assert.deepEqual(result, { intersected: false, success: true }, method);
    }
  }
});

test('front faces: the tree pick takes only faces met from the front, the others the nearest face', async () => {
  const pick = await pickers(twoSquares);
  const up = [{ x: 0.3, y: 0.6, z: -1 }, { x: 0, y: 0, z: 2 }];
  assert.deepEqual(pick.treeFront(...up), { intersected: false, success: true });
  for (const call of [pick.treeFirst, pick.bruteFirst, pick.bruteFront]) {
    const result = call(...up);
    assert.equal(result.backface, true);
    assert.equal(result.distance, 1);
    assert.ok(result.face < 2);
  }
  // Going down through both, the tree's front-face pick takes the nearer one.
  const down = pick.treeFront({ x: 0.3, y: 0.6, z: 5 }, { x: 0, y: 0, z: -1 });
  assert.equal(down.backface, false);
  assert.equal(down.distance, 4);
  assert.ok(down.face >= 2);
  // A front face at 1,000,000 or beyond is not picked by the tree's front-face pick.
  for (const [z, intersected] of [[1000000, true], [1000001, false], [3000000, false]]) {
    assert.equal(pick.treeFront({ x: 0.3, y: 0.6, z }, { x: 0, y: 0, z: -1 }).intersected, intersected, `${z}`);
    assert.equal(pick.treeFirst({ x: 0.3, y: 0.6, z }, { x: 0, y: 0, z: -1 }).intersected, true, `${z}`);
  }
});

test('result values: position on the normalised ray, new Float32Arrays of 3, t = 0 and zero directions', async () => {
  const pick = await pickers(twoSquares);
  for (const [method, call] of Object.entries(pick)) {
    const result = call({ x: 0.25, y: 0.5, z: 2 }, { x: 0.5, y: 0, z: -4 });
    assert.equal(result.intersected, true, method);
    for (const key of ['position', 'normal']) {
      assert.ok(result[key] instanceof Float32Array, `${method} ${key}`);
      assert.equal(result[key].length, 3);
      assert.equal(result[key].buffer.byteLength, 12);
    }
    assert.notEqual(result.position.buffer, result.normal.buffer);
    const d = rayOf({ x: 0, y: 0, z: 0 }, { x: 0.5, y: 0, z: -4 }).d;
    const expected = [0.25 + f32(result.distance * d[0]), 0.5, 2 + f32(result.distance * d[2])].map(f32);
    assert.deepEqual(Array.from(result.position), expected, method);
    assert.deepEqual(Array.from(result.normal), [0, 0, 1], method);
    // A ray starting on a face's plane does not meet that face; a zero direction meets nothing.
    assert.equal(call({ x: 0.3, y: 0.6, z: 1 }, { x: 0, y: 0, z: 1 }).intersected, false, method);
    assert.equal(call({ x: 0.3, y: 0.6, z: 5 }, { x: 0, y: 0, z: 0 }).intersected, false, method);
  }
  const empty = new volcore.Geometry();
  const noFace = empty.rayIntersectFirst(twoSquares.position, new ArrayBuffer(0), true, { x: 0.3, y: 0.6, z: 5 },
    { x: 0, y: 0, z: -1 }, 0);
  assert.deepEqual(noFace, { intersected: false, success: true });
});

test('argument checks and Node-API conversion failures', () => {
  const geometry = new volcore.Geometry();
  const { position, index } = twoSquares;
  const origin = { x: 0, y: 0, z: 0 };
  assert.equal(geometry.rayIntersectFirst(position, index, true, origin, origin),
    'Geometry3D.RayIntersectWorker : Expected 6 arguments, but got 5');
  assert.equal(geometry.rayIntersectFrontFace(position, index, 1, origin, origin, 0),
    "Geometry3D.RayIntersectWorker : Expected a 'boolean' as 3 arguments, but got a 'number'");
  assert.throws(() => geometry.rayIntersectFirst(position, index, true, { x: 0, y: 0 }, origin, 0));
  assert.throws(() => geometry.rayIntersectFirst(position, index, true, origin, { x: 0, y: 'a', z: 0 }, 0));
  assert.throws(() => geometry.rayIntersectFirst(position, new Int32Array(3), true, origin, origin, 0));
});

// Indices outside the vertices answer the failure, beside the same call on the
// mesh with its indices mended.
test('indices outside the vertices answer the failure on both paths', async () => {
  const down = [{ x: 0.3, y: 0.6, z: 5 }, { x: 0, y: 0, z: -1 }, 0];
  const withTree = await prepared(twoSquares);
  const bruteForce = new volcore.Geometry();
  for (const bad of [8, -1, 0x7fffffff, -0x80000000]) {
    // The tree's front-face pick and its nearest-hit pick may read either of the upper faces.
    for (const [path, geometry, faces] of [['brute force', bruteForce, [1]], ['tree', withTree, [2, 3]]]) {
      for (const method of ['rayIntersectFirst', 'rayIntersectFrontFace']) {
        const indices = new Int32Array(twoSquares.index.slice(0));
        assert.equal(geometry[method](twoSquares.position, indices.buffer, true, ...down).success, true);
        for (const face of faces) indices[3 * face + 1] = bad;
        assert.deepEqual(geometry[method](twoSquares.position, indices.buffer, true, ...down),
          { success: false, error: 'RayIntersectWorker error' }, `${path} ${method} ${bad}`);
      }
    }
  }
});

test('the brute-force path logs one line per pick while logging is on', () => {
  const script = (log) => `
    const volcore = loadAddon('volcore');
    volcore.setDebug(false, ${log});
    const geometry = new volcore.Geometry();
    const positions = new Float32Array([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer;
    const indices = new Int32Array([0, 1, 2]).buffer;
    for (const method of ['rayIntersectFirst', 'rayIntersectFrontFace'])
      geometry[method](positions, indices, true, { x: 0.2, y: 0.2, z: 1 }, { x: 0, y: 0, z: -1 }, 0);`;
  assert.equal(stdoutOfScript(script(true)), 'raycast in bruteforce\nraycast in bruteforce\n');
  assert.equal(stdoutOfScript(script(false)), '');
});
