'use strict';
// The planar cut at planes through the vertex rings of models turned about z
// and along their axes, from JS through the addon: there the plane meets
// vertices of many edges (a fan's centre, a pole, a cone's apex, a ring of
// vertices on the plane) and every cut point at such a vertex stands for it.
// Per cut: no triangle of a cap preview's fill and no face of a resulting
// part has zero area; every part is closed and consistently oriented by
// index, uses every vertex it holds and has volume, and the parts' volumes
// add up to the model's. Generated models (a cylinder, a UV sphere, a cone,
// a torus, a threaded screw) and PrusaSlicer's cylinder, sphere, cone, torus
// and M3x10 screw where they are installed.
const test = require('node:test');
const assert = require('node:assert/strict');
const { atScale } = require('../../support/addons.js');
const { lathe, threadedScrew, torus, toBuffers } = require('../../support/meshes.js');
const { prusaShapes, shapesMissing } = require('../../support/shapes.js');
const {
  volcore, corner, sub, cross, dot, floats, ints, succeed, uvSphere, signedVolume, unpairedEdges,
} = require('./cutOracles.js');

volcore.setDebug(false, false);

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
// Planes per model: rings, then planes along the axis.
const PLANES_PER_KIND = atScale(6, 2);

// A square plane mesh of half side `half` around `point`, facing `normal`
// (a unit vector).
function planeMesh(point, normal, half) {
  const seed = Math.abs(normal[0]) < 0.6 ? [1, 0, 0] : [0, 1, 0];
  const u = cross(seed, normal).map((x, _, a) => x / Math.hypot(...a));
  const v = cross(normal, u);
  const corners = [[-1, -1], [1, -1], [1, 1], [-1, 1]].map(([a, b]) => point.map((x, i) => x + half * (a * u[i] + b * v[i])));
  return toBuffers(corners.flat(), [0, 1, 2, 0, 2, 3]);
}

// `count` items spread evenly over a list.
function spread(items, count) {
  if (items.length <= count) return items;
  return Array.from({ length: count }, (_, k) => items[Math.floor(((k + 0.5) * items.length) / count)]);
}

// The planes through the rings (heights shared by three vertices or more,
// strictly between the lowest and the highest) and through the z axis of the
// model's box: at 0.123 rad, through the columns of vertices at angle 0 and
// π/2, and between.
function ringAndAxisPlanes(p) {
  const low = [0, 1, 2].map((k) => Math.min(...p.filter((_, i) => i % 3 === k)));
  const high = [0, 1, 2].map((k) => Math.max(...p.filter((_, i) => i % 3 === k)));
  const centre = low.map((x, k) => (x + high[k]) / 2);
  const heights = new Map();
  for (let i = 2; i < p.length; i += 3) heights.set(p[i], (heights.get(p[i]) ?? 0) + 1);
  const rings = [...heights].filter(([z, count]) => count >= 3 && z > low[2] && z < high[2]).map(([z]) => z);
  const planes = spread(rings.sort((a, b) => a - b), PLANES_PER_KIND)
    .map((z) => ({ label: `the ring z = ${z}`, point: [centre[0], centre[1], z], normal: [0, 0, 1] }));
  const angles = spread([0.123, 0, Math.PI / 2, 1, 2, 2.5], PLANES_PER_KIND);
  for (const angle of angles) {
    planes.push({ label: `the axis plane at ${angle} rad`, point: centre, normal: [Math.cos(angle), Math.sin(angle), 0] });
  }
  return { planes, extent: Math.max(...high.map((x, k) => x - low[k])) };
}

// The triangles of (p, f) whose corners' cross product is the zero vector.
function zeroAreaFaces(p, f) {
  let count = 0;
  for (let t = 0; t < f.length; t += 3) {
    const [a, b, c] = [3 * f[t], 3 * f[t + 1], 3 * f[t + 2]];
    const [ux, uy, uz] = [p[b] - p[a], p[b + 1] - p[a + 1], p[b + 2] - p[a + 2]];
    const [vx, vy, vz] = [p[c] - p[a], p[c + 1] - p[a + 1], p[c + 2] - p[a + 2]];
    if (uy * vz === uz * vy && uz * vx === ux * vz && ux * vy === uy * vx) ++count;
  }
  return count;
}

async function checkCuts(name, mesh) {
  const p = new Float32Array(mesh.position);
  const f = new Int32Array(mesh.index);
  const total = signedVolume(p, f);
  const { planes, extent } = ringAndAxisPlanes(p);
  const geometry = new volcore.Geometry();
  await succeed(geometry, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, null, null, null);
  for (const { label, point, normal } of planes) {
    const where = `${name}, ${label}`;
    const plane = planeMesh(point, normal, 2 * extent);
    await succeed(geometry, 'planarCutSetPlane', plane.position, plane.index);
    const { count } = await succeed(geometry, 'planarCutUpdateMeshCaps');
    assert.ok(count >= 1, `${where}: no cap`);
    for (let cap = 0; cap < count; ++cap) {
      const { inner } = await succeed(geometry, 'planarCutBuildCap', cap, 0.05 * extent, 8);
      const [positions, indices] = [floats(inner.vertices), ints(inner.indices)];
      assert.ok(indices.length > 0, `${where}, cap ${cap}: empty fill`);
      assert.equal(zeroAreaFaces(positions, indices), 0, `${where}, cap ${cap}: fill triangles of zero area`);
    }
    const { meshes } = await succeed(geometry, 'planarCutGetResultingMeshes', false, false);
    assert.ok(meshes.length >= 2, `${where}: not cut`);
    let sum = 0;
    for (const [k, part] of meshes.entries()) {
      const [positions, indices] = [floats(part.vertices), ints(part.indices)];
      const label = `${where}, part ${k}`;
      assert.equal(zeroAreaFaces(positions, indices), 0, `${label}: faces of zero area`);
      assert.equal(unpairedEdges(indices), 0, `${label}: not closed by index`);
      assert.equal(new Set(indices).size, positions.length / 3, `${label}: vertices no face uses`);
      const volume = signedVolume(positions, indices);
      assert.ok(volume > 0, `${label}: volume ${volume}`);
      // Each part lies on one side of the plane.
      const heights = Array.from({ length: positions.length / 3 }, (_, v) => dot(sub(corner(positions, v), point), normal));
      assert.ok(Math.min(...heights) > -1e-5 * extent || Math.max(...heights) < 1e-5 * extent, `${label}: on both sides`);
      sum += volume;
    }
    assert.ok(Math.abs(sum - total) <= 1e-5 * Math.abs(total), `${where}: volumes ${sum} for ${total}`);
  }
}

test('generated models turned about z cut at their rings and along their axes leave no face of zero area', async () => {
  const models = [
    ['cylinder', lathe([[0, 0], [2, 0], [2, 1], [2, 2], [2, 3], [0, 3]], 32)],
    ['UV sphere', uvSphere(2, 32, 16)],
    ['cone', lathe([[0, 0], [2, 0], [0, 3]], 32)],
    ['torus', torus(3, 1, 48, 24)],
    ['threaded screw', threadedScrew()],
  ];
  for (const [name, mesh] of models) await checkCuts(name, mesh);
});

const shapes = prusaShapes();
test("PrusaSlicer's round shapes cut at their rings and along their axes leave no face of zero area",
  { skip: !shapes && shapesMissing }, async () => {
    for (const name of ['cylinder', 'sphere', 'cone', 'torus', 'M3x10_screw']) {
      const { positions, indices } = shapes.get(name);
      await checkCuts(name, { position: positions.buffer, index: indices.buffer });
    }
  });
