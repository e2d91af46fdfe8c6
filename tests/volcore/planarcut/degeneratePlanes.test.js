'use strict';
// The planar cut at the planes users snap to, from JS through the addon:
// every axis-aligned plane holding a face of the model (both ways), planes
// holding an edge or touching a single vertex from outside, planes through
// rows of vertices, the planes tangent at the top and the bottom, and the
// planes of slanted faces; on generated models that put vertices exactly
// there (a hexagonal nut with a round hole, a threaded screw, a cylinder, a
// UV sphere, a cone, cubes, a hollow cube, two cubes touching at a corner, a
// torus, a fine cylinder cut a hair under its top) and on PrusaSlicer's
// reference shapes where they are installed. Models made of several bodies
// (a plate with an embossed block, stacked boxes, cubes sharing an edge or a
// face, a checkerboard of cubes), each as separate shells and welded through
// an STL file and load, are cut at the planes of their shared faces, edges
// and vertices and in general position, with plane meshes of several sizes.
//
// Per cut: every counted cap previews, its fill has area and its border is
// finite; every part is closed and consistently oriented by index, admesh
// finds no backwards edge, reverses and adds no facet; no part has no
// volume or lies within rounding of the plane; each part lies on one side;
// the parts' volumes add up to the model's, and those on each side to the
// model's volume on that side (so every body the plane crosses is cut);
// every size of plane mesh gives the same parts. A cube cut at any of its
// faces comes back whole or not at all, and so do a hexagonal prism whose
// sides are flat only to float rounding and PrusaSlicer's M3 nut, cut along
// each side by planes given exactly or in six decimals, with plane meshes of
// several sizes; a torus cut by the planes of its outer faces moved into it
// by less than rounding gives no cap. One cut run again on new Geometries
// gives the same bytes; a preview repeated 2,000 times leaves the resident
// memory flat.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { buildDir } = require('../../support/addons.js');
const { admesh, admeshInstalled } = require('../../support/admesh.js');
const { box, merged, torus, toBuffers, lathe, threadedScrew } = require('../../support/meshes.js');
const {
  volcore, corner, sub, cross, dot, floats, ints, voxelSurface, uvSphere, signedVolume, directedEdgeCounts, reversedEdge,
  unpairedEdges, unit, add, scale, planeMesh, call, volumeAbove, loadFile, throughStl,
} = require('./cutOracles.js');

volcore.setDebug(false, false);

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
// Under the sanitizer only the nut and the screw are cut, at their face and
// edge planes, and admesh (a peer, not under test) is left out.
const SANITIZED = path.basename(buildDir) === 'asan';
const SHAPES = '/usr/share/PrusaSlicer/shapes';

async function succeed(geometry, method, ...args) {
  const result = await call(geometry, method, ...args);
  assert.equal(result.success, true, `${method}: ${result.error}`);
  return result;
}


// The mesh moved by t.
function shifted(mesh, t) {
  const positions = new Float32Array(mesh.position).map((x, i) => x + t[i % 3]);
  return { position: positions.buffer, index: mesh.index };
}

// The solid between two closed counter-clockwise contours of as many points
// ([x, y] each), the inner one a hole through it, from z0 to z1.
function prismWithHole(outer, inner, z0, z1) {
  const n = outer.length;
  const positions = [];
  for (const [contour, z] of [[outer, z0], [outer, z1], [inner, z0], [inner, z1]]) {
    for (const [x, y] of contour) positions.push(x, y, z);
  }
  const [ob, ot, ib, it] = [0, n, 2 * n, 3 * n];
  const indices = [];
  for (let i = 0; i < n; ++i) {
    const k = (i + 1) % n;
    indices.push(ob + i, ob + k, ot + k, ob + i, ot + k, ot + i);
    indices.push(ib + i, it + k, ib + k, ib + i, it + i, it + k);
    indices.push(ot + i, ot + k, it + k, ot + i, it + k, it + i);
    indices.push(ob + i, ib + k, ob + k, ob + i, ib + i, ib + k);
  }
  return toBuffers(positions, indices);
}

// A hexagonal nut: across corners 2 · 2.75, four points along each side, a
// round hole of radius 1.25, 2.4 high; its sides face along (−0.5, 0.866, 0)
// and the like.
function hexNut() {
  const corners = Array.from({ length: 6 }, (_, k) => [2.75 * Math.cos((k * Math.PI) / 3), 2.75 * Math.sin((k * Math.PI) / 3)]);
  const outer = [];
  for (let k = 0; k < 6; ++k) {
    const [a, b] = [corners[k], corners[(k + 1) % 6]];
    for (let s = 0; s < 4; ++s) outer.push([a[0] + ((b[0] - a[0]) * s) / 4, a[1] + ((b[1] - a[1]) * s) / 4]);
  }
  const inner = outer.map((_, i) => [1.25 * Math.cos((2 * Math.PI * i) / 24), 1.25 * Math.sin((2 * Math.PI * i) / 24)]);
  return prismWithHole(outer, inner, 0, 2.4);
}

const MODELS = [
  { name: 'hexagonal nut', mesh: hexNut(), sanitized: true },
  { name: 'threaded screw', mesh: threadedScrew(), sanitized: true },
  { name: 'cylinder', mesh: lathe([[0, 0], [2, 0], [2, 1], [2, 2], [2, 3], [0, 3]], 32) },
  { name: 'UV sphere', mesh: uvSphere(2, 32, 16) },
  { name: 'cone', mesh: lathe([[0, 0], [2, 0], [0, 3]], 32) },
  { name: 'unit cube', mesh: box([0, 0, 0], [1, 1, 1]) },
  { name: 'cube of grid vertices', mesh: voxelSurface(2, () => true) },
  { name: 'hollow cube', mesh: voxelSurface(5, (x, y, z) => !(x > 0 && y > 0 && z > 0 && x < 4 && y < 4 && z < 4)) },
  {
    name: 'two cubes touching at a corner',
    mesh: voxelSurface(4, (x, y, z) => (x < 2 && y < 2 && z < 2) || (x >= 2 && y >= 2 && z >= 2)),
  },
  { name: 'torus', mesh: torus(3, 1, 48, 24) },
  // Side quads 0.25 wide and 25 high, 15 off the axes: cut a hair under the
  // top, each quad's diagonal meets the plane a few float steps from its
  // vertical edge.
  { name: 'fine cylinder', mesh: shifted(lathe([[0, 0], [14.1, 0], [14.1, 25], [0, 25]], 360), [15, 15, 0]), sanitized: true },
];

// The planes of the table for a model (positions and indices as arrays):
// { label, point, normal }, each slanted, edge and vertex plane facing both
// ways.
function degeneratePlanes(p, f, counts) {
  const vertexCount = p.length / 3;
  const planes = [];
  const bothWays = (label, point, normal) => {
    planes.push({ label: `${label}, facing out`, point, normal });
    planes.push({ label: `${label}, facing in`, point, normal: scale(normal, -1) });
  };
  const low = [0, 1, 2].map((k) => Math.min(...p.filter((_, i) => i % 3 === k)));
  const high = [0, 1, 2].map((k) => Math.max(...p.filter((_, i) => i % 3 === k)));
  const centre = low.map((x, k) => (x + high[k]) / 2);
  const axisPlane = (k, c) => [centre.map((x, i) => (i === k ? c : x)), [0, 1, 2].map((i) => (i === k ? 1 : 0))];
  // Axis-aligned planes holding a face, and the tangent planes at the top
  // and the bottom.
  const axisPlanes = new Map();
  for (let t = 0; t < f.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((j) => corner(p, f[t + j]));
    for (let k = 0; k < 3; ++k) {
      if (a[k] === b[k] && b[k] === c[k]) axisPlanes.set(`${'xyz'[k]} = ${a[k]}`, axisPlane(k, a[k]));
    }
  }
  axisPlanes.delete(`z = ${low[2]}`);
  axisPlanes.delete(`z = ${high[2]}`);
  bothWays(`the plane z = ${low[2]}`, ...axisPlane(2, low[2]));
  bothWays(`the plane z = ${high[2]}`, ...axisPlane(2, high[2]));
  const underTop = high[2] - 1e-5 * Math.max(Math.abs(high[2]), ...high.map((x, k) => x - low[k]));
  bothWays(`the plane z = ${underTop}, a hair under the top`, ...axisPlane(2, underTop));
  for (let k = 0; k < 3; ++k) {
    const ofAxis = [...axisPlanes].filter(([label]) => label.startsWith('xyz'[k]));
    for (const [label, [point, normal]] of spread(ofAxis, counts.axis)) bothWays(`the plane ${label}`, point, normal);
  }
  // Planes through the centre: through columns of vertices of symmetric models.
  for (let k = 0; k < 3; ++k) bothWays(`the plane ${'xyz'[k]} = ${centre[k]}`, ...axisPlane(k, centre[k]));
  // Planes through rows of vertices: heights shared by three vertices or more.
  const heights = new Map();
  for (let v = 0; v < vertexCount; ++v) heights.set(p[3 * v + 2], (heights.get(p[3 * v + 2]) ?? 0) + 1);
  const rows = [...heights].filter(([z, count]) => count >= 3 && z !== low[2] && z !== high[2]).map(([z]) => z);
  for (const z of spread(rows.sort((a, b) => a - b), counts.rows)) bothWays(`the row z = ${z}`, ...axisPlane(2, z));
  // Planes of slanted faces, tangent along edges and at vertices.
  const faceNormal = (t) => unit(cross(sub(corner(p, f[t + 1]), corner(p, f[t])), sub(corner(p, f[t + 2]), corner(p, f[t]))));
  const slanted = [];
  for (let t = 0; t < f.length; t += 3) {
    const n = faceNormal(t);
    if (n.every((x) => Number.isFinite(x)) && n.filter((x) => x !== 0).length > 1) slanted.push(t);
  }
  for (const t of spread(slanted, counts.slanted)) bothWays(`the plane of face ${t / 3}`, corner(p, f[t]), faceNormal(t));
  const edgeFaces = new Map();
  for (let t = 0; t < f.length; t += 3) {
    for (let k = 0; k < 3; ++k) edgeFaces.set(`${f[t + k]},${f[t + ((k + 1) % 3)]}`, t);
  }
  for (const t of spread(slanted, counts.edges)) {
    const other = edgeFaces.get(`${f[t + 1]},${f[t]}`);
    if (other === undefined) continue;
    bothWays(`the plane along edge ${f[t]}-${f[t + 1]}`, corner(p, f[t]), unit(add(faceNormal(t), faceNormal(other))));
  }
  const vertexNormals = Array.from({ length: vertexCount }, () => [0, 0, 0]);
  for (let t = 0; t < f.length; t += 3) {
    const n = faceNormal(t);
    if (!n.every((x) => Number.isFinite(x))) continue;
    for (let k = 0; k < 3; ++k) vertexNormals[f[t + k]] = add(vertexNormals[f[t + k]], n);
  }
  const vertices = spread(Array.from({ length: vertexCount }, (_, v) => v), counts.vertices);
  for (const v of vertices) {
    if (Math.hypot(...vertexNormals[v]) > 1e-9) bothWays(`the plane at vertex ${v}`, corner(p, v), unit(vertexNormals[v]));
  }
  return { planes, extent: Math.max(...high.map((x, k) => x - low[k])), centre };
}

// `count` items spread evenly over a list.
function spread(items, count) {
  if (items.length <= count) return items;
  return Array.from({ length: count }, (_, k) => items[Math.floor(((k + 0.5) * items.length) / count)]);
}

async function resultingMeshes(geometry) {
  const { meshes } = await succeed(geometry, 'planarCutGetResultingMeshes', false, false);
  return meshes.map((mesh) => ({ positions: floats(mesh.vertices), indices: ints(mesh.indices) }));
}

// Area of a fill along the unit normal n.
function areaAlong(positions, indices, n) {
  let area = 0;
  for (let t = 0; t < indices.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((k) => corner(positions, indices[t + k]));
    area += dot(cross(sub(b, a), sub(c, a)), n) / 2;
  }
  return area;
}

// Directed edges whose count differs from that of the reverse edge: 0 for a
// mesh closed by index, where an edge of more than two triangles may stay.
function unmatchedEdges(f) {
  const edges = directedEdgeCounts(f);
  let unmatched = 0;
  for (const [key, count] of edges) {
    if ((edges.get(reversedEdge(key)) ?? 0) !== count) ++unmatched;
  }
  return unmatched;
}

// Cuts the model (initialised on the Geometry) by each plane and checks the
// properties of the table; admesh judges the `admeshParts` parts of most
// triangles of each cut (each admesh run costs a process; 0: none). Options:
// `nonManifold` (edges of more than two triangles may stay in the parts,
// and admesh is not asked) and `sizes` (the plane meshes' half sides, as
// multiples of the model's extent beyond the plane's distance from its
// centre; every size must give the same parts).
async function checkPlanes(name, mesh, geometry, { planes, extent, centre }, admeshParts,
  { nonManifold = false, sizes = [2] } = {}) {
  const p = new Float32Array(mesh.position);
  const f = new Int32Array(mesh.index);
  const total = signedVolume(p, f);
  for (const { label, point, normal } of planes) {
    // Float rounding at the size of the model and of its distance from the
    // plane's origin, as the cut reckons it; parts may reach that far across.
    const rounding = 1e-6 * (extent + Math.hypot(...point));
    const n = unit(normal);
    const distance = (q) => dot(sub(q, point), n);
    let firstVolumes = null;
    for (const size of sizes) {
      const where = `${name}, ${label}${sizes.length > 1 ? `, plane of half side ${size} · extent` : ''}`;
      const plane = planeMesh(point, n, size * extent + Math.hypot(...sub(point, centre)));
      await succeed(geometry, 'planarCutSetPlane', plane.position, plane.index);
      const volumes = await checkCut(where, geometry,
        { p, f, total, extent, rounding, n, distance, admeshParts, nonManifold });
      // The same parts whatever the size of the plane mesh.
      firstVolumes ??= volumes;
      assert.equal(volumes.length, firstVolumes.length, `${where}: ${volumes.length} parts, not ${firstVolumes.length}`);
      volumes.forEach(({ volume }, k) => {
        assert.ok(Math.abs(volume - firstVolumes[k].volume) <= 1e-5 * Math.abs(total), `${where}: part volumes`);
      });
    }
    // On each side, the parts hold the model's volume there: every body the
    // plane crosses is cut.
    const above = volumeAbove(p, f, point, n);
    const partsAbove = firstVolumes.filter((part) => part.above).reduce((sum, part) => sum + part.volume, 0);
    if (firstVolumes.length > 0) {
      assert.ok(Math.abs(partsAbove - above) <= 1e-5 * Math.abs(total) + 10 * rounding * extent * extent,
        `${name}, ${label}: volume ${partsAbove} above the plane for ${above}`);
    }
  }
}

// One cut by the plane set on the Geometry: the checks of the table on its
// caps and parts. Returns the parts' volumes, sorted, each flagged `above`
// when its part lies on the side the normal points to.
async function checkCut(where, geometry,
  { p, f, total, extent, rounding, n, distance, admeshParts, nonManifold }) {
  // Four float steps at the scale of the rounding.
  const floatSteps = 4 * 2 ** -23 * 1e6 * rounding;
  const { count } = await succeed(geometry, 'planarCutUpdateMeshCaps');
  for (let cap = 0; cap < count; ++cap) {
    const result = await call(geometry, 'planarCutBuildCap', cap, 0.05 * extent, 8);
    assert.equal(result.success, true, `${where}, cap ${cap}: ${result.error}`);
    const inner = { positions: floats(result.inner.vertices), indices: ints(result.inner.indices) };
    assert.ok(areaAlong(inner.positions, inner.indices, n) > rounding * rounding, `${where}, cap ${cap}: no area`);
    assert.ok(floats(result.border.vertices).every(Number.isFinite), `${where}, cap ${cap}: border not finite`);
  }
  const parts = await resultingMeshes(geometry);
  // A triangle with corners well on both sides: the plane crosses the surface.
  let crossed = false;
  for (let t = 0; t < f.length && !crossed; t += 3) {
    const heights = [0, 1, 2].map((k) => distance(corner(p, f[t + k])));
    crossed = Math.min(...heights) < -100 * rounding && Math.max(...heights) > 100 * rounding;
  }
  if (crossed) assert.ok(parts.length >= 2, `${where}: not cut`);
  if (parts.length === 0) {
    assert.equal(count, 0, `${where}: caps but no part`);
    return [];
  }
  let sum = 0;
  const volumes = [];
  const largest = parts.map((part) => part.indices.length).sort((a, b) => b - a)[admeshParts - 1] ?? 0;
  for (const [k, part] of parts.entries()) {
    const label = `${where}, part ${k}`;
    if (nonManifold) {
      assert.equal(unmatchedEdges(part.indices), 0, `${label}: not closed by index`);
    } else {
      assert.equal(unpairedEdges(part.indices), 0, `${label}: not closed by index`);
    }
    const volume = signedVolume(part.positions, part.indices);
    const distances = Array.from({ length: part.positions.length / 3 }, (_, v) => distance(corner(part.positions, v)));
    const [near, far] = [Math.min(...distances), Math.max(...distances)];
    assert.ok(volume > 0, `${label}: volume ${volume}`);
    assert.ok(Math.max(-near, far) > rounding, `${label}: within rounding of the plane`);
    assert.ok(near >= -2 * rounding || far <= 2 * rounding, `${label}: on both sides (${near}, ${far})`);
    // Its faces in the plane (the cap: corners within a few float steps of
    // it) face out of it: against the normal above the plane, along it
    // below; none the other way by more than a square of those steps.
    const outward = far > -near ? -1 : 1;
    for (let t = 0; t < part.indices.length; t += 3) {
      const [a, b, c] = [0, 1, 2].map((j) => corner(part.positions, part.indices[t + j]));
      if ([a, b, c].some((q) => Math.abs(distance(q)) > floatSteps)) continue;
      const along = (outward * dot(cross(sub(b, a), sub(c, a)), n)) / 2;
      assert.ok(along >= -floatSteps * floatSteps, `${label}: cap face ${t / 3} faces into the part (${along})`);
    }
    if (admeshInstalled && !SANITIZED && admeshParts > 0 && !nonManifold && part.indices.length >= largest) {
      const report = admesh(part, ['-e', '-d', '-f']);
      for (const field of ['Backwards edges', 'Facets reversed', 'Facets added'])
        assert.equal(report.number(field), 0, `${label}: ${field}\n${report.text}`);
    }
    sum += volume;
    volumes.push({ volume, above: far > -near });
  }
  assert.ok(Math.abs(sum - total) <= 1e-5 * Math.abs(total), `${where}: volumes ${sum} for ${total}`);
  return volumes.sort((a, b) => a.volume - b.volume);
}


const PLANE_COUNTS = SANITIZED ? { axis: 4, rows: 0, slanted: 3, edges: 3, vertices: 0 }
  : { axis: 4, rows: 3, slanted: 3, edges: 3, vertices: 3 };

async function cutAtDegeneratePlanes(name, mesh, admeshParts = Infinity) {
  const p = Array.from(new Float32Array(mesh.position));
  const f = Array.from(new Int32Array(mesh.index));
  const geometry = new volcore.Geometry();
  await succeed(geometry, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, null, null, null);
  await checkPlanes(name, mesh, geometry, degeneratePlanes(p, f, PLANE_COUNTS), admeshParts);
}

test('the generated models are closed and face outward', () => {
  for (const { name, mesh } of MODELS) {
    const f = new Int32Array(mesh.index);
    assert.equal(unpairedEdges(f), 0, name);
    assert.ok(signedVolume(new Float32Array(mesh.position), f) > 0, name);
  }
});

test('generated models cut at the planes users snap to', async () => {
  for (const { name, mesh, sanitized } of MODELS) {
    if (!SANITIZED || sanitized) await cutAtDegeneratePlanes(name, mesh);
  }
});

// Models made of several closed boxes: bodies touching face to face, along
// an edge or a face, side by side or stacked.
const CHECKERBOARD = [];
for (let i = 0; i < 3; ++i) {
  for (let j = 0; j < 3; ++j) if ((i + j) % 2 === 0) CHECKERBOARD.push([[5 * i, 5 * j, 0], [5 * i + 5, 5 * j + 5, 5]]);
}
const BODIES = [
  { name: 'plate with an embossed block', boxes: [[[0, 0, 0], [20, 20, 2]], [[5, 8, 2], [15, 12, 3]]] },
  {
    name: 'stacked boxes',
    boxes: [[[0, 0, 0], [5, 5, 1]], [[0, 0, 1], [5, 5, 2]], [[0, 0, 2], [5, 5, 3]]],
    // Plane meshes of half side 28.86 and 28.7054 at y = 2.5 rounded the
    // plane frame so that the touching outlines seemed to cross.
    sizes: [2, 5.74108, 5.772],
  },
  { name: 'two cubes sharing an edge', boxes: [[[0, 0, 0], [5, 5, 5]], [[5, 5, 0], [10, 10, 5]]] },
  { name: 'two cubes sharing a face', boxes: [[[0, 0, 0], [5, 5, 5]], [[5, 0, 0], [10, 5, 5]]] },
  { name: 'checkerboard of cubes', boxes: CHECKERBOARD },
];

// Planes in general position: through the centre, tilted, and across the
// model at an odd fraction of its width along each axis.
function generalPlanes(p) {
  const low = [0, 1, 2].map((k) => Math.min(...p.filter((_, i) => i % 3 === k)));
  const high = [0, 1, 2].map((k) => Math.max(...p.filter((_, i) => i % 3 === k)));
  const centre = low.map((x, k) => (x + high[k]) / 2);
  const planes = [
    { label: 'a tilted plane through the centre', point: centre, normal: [1, 0.37, 0.21] },
    { label: 'a steep plane through the centre', point: centre, normal: [0.13, -0.29, 1] },
  ];
  for (let k = 0; k < 3; ++k) {
    const point = centre.map((x, i) => (i === k ? low[k] + 0.29791 * (high[k] - low[k]) : x));
    planes.push({ label: `the plane ${'xyz'[k]} = ${point[k]}`, point, normal: [0, 1, 2].map((i) => (i === k ? 1 : 0)) });
  }
  return planes;
}

test('models made of several bodies, as shells and welded, cut wherever they touch and in general position', async () => {
  for (const { name, boxes, sizes = [2, 3.3] } of BODIES) {
    const shells = merged(boxes.map(([low, high]) => box(low, high)));
    for (const [form, mesh] of [['shells', shells], ['welded', await throughStl(shells)]]) {
      const p = Array.from(new Float32Array(mesh.position));
      const f = Array.from(new Int32Array(mesh.index));
      const table = degeneratePlanes(p, f, PLANE_COUNTS);
      table.planes.push(...generalPlanes(p));
      const geometry = new volcore.Geometry();
      await succeed(geometry, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, null, null, null);
      // Welding makes the edges that bodies share hold four triangles.
      const nonManifold = unmatchedEdges(f) === 0 && unpairedEdges(f) !== 0;
      // admesh welds corners by position, so it would judge the bodies as
      // one non-manifold surface: the checks by index stand alone here.
      await checkPlanes(`${name} (${form})`, mesh, geometry, table, 0,
        { nonManifold, sizes: SANITIZED ? sizes.slice(0, 1) : sizes });
    }
  }
});

const SHAPE_FILES = fs.existsSync(SHAPES) ? fs.readdirSync(SHAPES).filter((file) => file.endsWith('.stl')).sort() : [];

test("PrusaSlicer's shapes cut at the planes users snap to",
  { skip: SHAPE_FILES.length === 0 && `PrusaSlicer's shapes are not installed (${SHAPES})` }, async () => {
    for (const file of SHAPE_FILES) {
      const nutOrScrew = /nut|screw/.test(file);
      if (SANITIZED && !nutOrScrew) continue;
      await cutAtDegeneratePlanes(file, await loadFile(path.join(SHAPES, file)), nutOrScrew ? Infinity : 2);
    }
  });

test('a cube cut at any of its faces, either way, comes back whole or not at all', async () => {
  for (const mesh of [box([0, 0, 0], [1, 1, 1]), voxelSurface(2, () => true)]) {
    const total = signedVolume(new Float32Array(mesh.position), new Int32Array(mesh.index));
    const side = Math.round(Math.cbrt(total));
    const geometry = new volcore.Geometry();
    await succeed(geometry, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, null, null, null);
    for (let k = 0; k < 3; ++k) {
      for (const c of [0, side]) {
        for (const way of [1, -1]) {
          const normal = [0, 1, 2].map((i) => (i === k ? way : 0));
          const point = [0, 1, 2].map((i) => (i === k ? c : side / 2));
          const plane = planeMesh(point, normal, 3 * side);
          await succeed(geometry, 'planarCutSetPlane', plane.position, plane.index);
          const parts = await resultingMeshes(geometry);
          const label = `${'xyz'[k]} = ${c} facing ${way > 0 ? '+' : '-'}`;
          assert.ok(parts.length <= 1, `${label}: ${parts.length} parts`);
          for (const part of parts) assert.equal(signedVolume(part.positions, part.indices), total, label);
        }
      }
    }
  }
});

// A hexagonal prism of circumradius r, turned by `turn` about z, from z0 to
// z1, each side made of `strips` vertical strips and stored in floats: a
// side is then flat only to rounding, its strips each exactly flat and
// tilted their own way by it. Ends fanned from the axis.
function hexagonalPrism(r, turn, strips, z0, z1) {
  const outline = [];
  for (let k = 0; k < 6; ++k) {
    const [a, b] = [k, k + 1].map((j) => [r * Math.cos(turn + (j * Math.PI) / 3), r * Math.sin(turn + (j * Math.PI) / 3)]);
    for (let s = 0; s < strips; ++s) outline.push([a[0] + ((b[0] - a[0]) * s) / strips, a[1] + ((b[1] - a[1]) * s) / strips]);
  }
  const n = outline.length;
  const positions = [];
  for (const z of [z0, z1]) for (const [x, y] of outline) positions.push(x, y, z);
  positions.push(0, 0, z0, 0, 0, z1);
  const indices = [];
  for (let i = 0; i < n; ++i) {
    const k = (i + 1) % n;
    indices.push(i, k, n + k, i, n + k, n + i, 2 * n, k, i, 2 * n + 1, n + i, n + k);
  }
  return toBuffers(positions, indices);
}

// The planes of the six sides of a hexagonal prism (circumradius r, turned
// by `turn`) through points of each side at height z, facing out and in, as
// computed and as a user types them, in six decimals.
function sidePlanes(r, turn, z) {
  const decimals = (v) => v.map((x) => Math.round(x * 1e6) / 1e6);
  const planes = [];
  for (let k = 0; k < 6; ++k) {
    const angle = turn + ((k + 0.5) * Math.PI) / 3;
    const normal = [Math.cos(angle), Math.sin(angle), 0];
    for (const along of [-0.4074, 0.23]) {
      const point = [0, 1].map((i) => r * Math.cos(Math.PI / 6) * normal[i] + along * r * [-normal[1], normal[0]][i]);
      for (const way of [1, -1]) {
        const label = `side ${k} at ${along} facing ${way > 0 ? 'out' : 'in'}`;
        planes.push({ label, point: [...point, z], normal: scale(normal, way) });
        planes.push({ label: `${label}, in decimals`, point: decimals([...point, z]), normal: decimals(scale(normal, way)) });
      }
    }
  }
  return planes;
}

// Cuts the model along the planes of its sides, with plane meshes of several
// sizes (each rounds the plane its own way): each side lies on the plane
// whole, so the model comes back whole or not at all.
async function cutAlongSides(name, mesh, planes) {
  const total = signedVolume(new Float32Array(mesh.position), new Int32Array(mesh.index));
  const geometry = new volcore.Geometry();
  await succeed(geometry, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, null, null, null);
  for (const { label, point, normal } of planes) {
    for (const half of [11, 28, 56.9]) {
      const where = `${name}, ${label}, plane of half side ${half}`;
      const plane = planeMesh(point, unit(normal), half);
      await succeed(geometry, 'planarCutSetPlane', plane.position, plane.index);
      const parts = await resultingMeshes(geometry);
      assert.ok(parts.length <= 1, `${where}: ${parts.length} parts, volumes ${parts.map((part) => signedVolume(part.positions, part.indices))}`);
      for (const part of parts) assert.ok(Math.abs(signedVolume(part.positions, part.indices) - total) <= 1e-9 * total, where);
    }
  }
}

test('a hexagonal prism flat only to float rounding, cut along each side, comes back whole or not at all', async () => {
  await cutAlongSides('hexagonal prism', hexagonalPrism(2.75, 0.1, 16, 0, 1.8), sidePlanes(2.75, 0.1, 1.155454));
});

test("PrusaSlicer's M3 nut cut along each side comes back whole or not at all",
  { skip: !SHAPE_FILES.includes('M3_hex_nut.stl') && `PrusaSlicer's shapes are not installed (${SHAPES})` }, async () => {
    const nut = await loadFile(path.join(SHAPES, 'M3_hex_nut.stl'));
    await cutAlongSides('M3_hex_nut.stl', nut, sidePlanes(2.75 / Math.cos(Math.PI / 6), -Math.PI / 6, 1.155454));
  });

// The plane of each face of a torus that leaves the whole torus on one side,
// moved into it by a share of the rounding, facing out and in: the piece it
// would cut off is thinner than rounding, and no cap is found (the faces
// there are single triangles beside exactly flat pairs tilted a little from
// them, whose corners they share).
test('a torus cut by the planes of its outer faces moved into it by less than rounding gives no cap', async () => {
  const mesh = torus(3, 1, 48, 24);
  const p = Array.from(new Float32Array(mesh.position));
  const f = Array.from(new Int32Array(mesh.index));
  const geometry = new volcore.Geometry();
  await succeed(geometry, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, null, null, null);
  const faces = [];
  for (let t = 0; t < f.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((k) => corner(p, f[t + k]));
    const n = unit(cross(sub(b, a), sub(c, a)));
    const outside = (v) => dot(sub(corner(p, v), a), n) > 0;
    if (!Array.from({ length: p.length / 3 }, (_, v) => v).some(outside)) faces.push({ t, centre: scale(add(add(a, b), c), 1 / 3), n });
  }
  for (const { t, centre, n } of spread(faces, SANITIZED ? 40 : faces.length)) {
    const rounding = 1e-6 * (8 + Math.hypot(...centre));
    for (const share of [0.15, 0.4]) {
      for (const way of [1, -1]) {
        const plane = planeMesh(add(centre, scale(n, -share * rounding)), scale(n, way), 10);
        await succeed(geometry, 'planarCutSetPlane', plane.position, plane.index);
        const { count } = await succeed(geometry, 'planarCutUpdateMeshCaps');
        assert.equal(count, 0, `face ${t / 3} moved in by ${share} · rounding, facing ${way > 0 ? 'out' : 'in'}`);
      }
    }
  }
});

// The bytes of every part of a cut of the model by the plane, on a new Geometry.
async function cutBytes(mesh, plane) {
  const geometry = new volcore.Geometry();
  await succeed(geometry, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, null, null, null);
  await succeed(geometry, 'planarCutSetPlane', plane.position, plane.index);
  const { meshes } = await succeed(geometry, 'planarCutGetResultingMeshes', false, false);
  return Buffer.concat(meshes.flatMap((part) => [part.vertices, part.indices]));
}

test('one cut run again on new Geometries gives the same bytes', async () => {
  const cases = [
    [MODELS[1].mesh, planeMesh([0.3, 0.2, 2.1], [0.2, 0.1, 1], 20)],
    [MODELS[9].mesh, planeMesh([0, 0, 0], [0, 0, 1], 20)],
    [torus(30, 10, 400, 200), planeMesh([0, 0, 0], [1, 0.01, 0], 100)],
  ];
  for (const [mesh, plane] of cases) {
    const first = await cutBytes(mesh, plane);
    assert.ok(first.length > 0);
    for (let run = 0; run < 3; ++run) assert.ok(first.equals(await cutBytes(mesh, plane)), `run ${run}`);
  }
});

test('a preview repeated 2,000 times leaves the resident memory flat', { skip: SANITIZED && 'the sanitizer keeps freed memory' },
  async () => {
    const nut = MODELS[0].mesh;
    const geometry = new volcore.Geometry();
    await succeed(geometry, 'planarCutInitialisation', nut.position, nut.index, IDENTITY, false, null, null, null);
    // Through the nut's middle and along one of its sides.
    const planes = [planeMesh([0, 0, 1.2], [0.3, 0.2, 1], 20), planeMesh([2.75, 0, 0], [0.5, Math.sqrt(3) / 2, 0], 20)];
    const preview = (cap) => call(geometry, 'planarCutBuildCap', cap, 0.1, 16);
    let grown = 0;
    for (const plane of planes) {
      await succeed(geometry, 'planarCutSetPlane', plane.position, plane.index);
      const { count } = await succeed(geometry, 'planarCutUpdateMeshCaps');
      // Batches of 100 previews of every cap and of one past the last (a
      // failure), the garbage of each collected before the next.
      const calls = async (n) => {
        for (let k = 0; k < n; ++k) {
          assert.equal((await preview(k % (count + 1))).success, k % (count + 1) < count);
          if (k % 100 === 99) global.gc?.();
        }
      };
      await calls(400);
      const before = process.memoryUsage().rss;
      await calls(2000);
      grown = Math.max(grown, process.memoryUsage().rss - before);
    }
    assert.ok(grown < 2 * 1024 * 1024, `grew by ${grown} bytes`);
  });
