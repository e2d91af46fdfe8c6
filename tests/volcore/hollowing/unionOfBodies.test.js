'use strict';
// getHollowingGeometry on meshes made of several closed bodies that cross,
// touch or repeat each other (merged parts, a body stored twice): the inside
// is the union of the bodies, so the cavity keeps the wall from the union's
// outside (in closed form for boxes, by brute force for the others), is
// closed and 2-manifold in one piece where the union's inside offset is one
// piece, and holds that offset's volume.
//
// The sweep runs resolutions 64 to 163 at walls 1 to 3 in full when
// HOLLOW_FULL_SWEEP is set, a sample of it otherwise.
const test = require('node:test');
const assert = require('node:assert/strict');
const { atScale, loadAddon, runQueued } = require('../../support/addons.js');
const { box, merged, sphere, toBuffers } = require('../../support/meshes.js');
const { topologyOf, squaredDistanceToTriangle, trianglesOf } = require('./shells.js');
const { withoutFaces } = require('./hollowedBodies.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const typedCopy = (buffer, Type) => new Type(Uint8Array.from(buffer).buffer);

const fullSweep = [64, 99, 131, 163].flatMap((resolution) => [1, 2, 3].map((wall) => [resolution, wall]));
// The [resolution, wall] pairs of a case: its sample, or its first pair
// under the sanitizer.
const sweepOf = (sample) => (process.env.HOLLOW_FULL_SWEEP ? fullSweep : atScale(sample, sample.slice(0, 1)));

// The cavity of `mesh` at `wall`, as typed arrays.
async function cavityOf(mesh, wall, resolution) {
  const { result } = await runQueued(new volcore.Geometry(), 'getHollowingGeometry', mesh.position, mesh.index, -wall,
    0, resolution, { x: 1, y: 1, z: 1 }, [], [], false);
  assert.equal(result.success, true, result.error);
  return { positions: typedCopy(result.vertices, Float32Array), indices: typedCopy(result.indices, Int32Array) };
}

// The grid spacing at `resolution` over a box whose longest side is `longest`.
const spacingOf = (longest, resolution) => longest / (resolution - 3);

// How near to the union's outside a cavity vertex may come: marching cubes
// puts vertices where the field, linear along each grid edge, crosses the
// level; where the cavity is concave (along the seams of crossing bodies,
// around the wall of radius `wall`), that is up to h^2 / (8 wall) nearer.
const toleranceOf = (h, wall) => h / 64 + (h * h) / (8 * wall);

function volumeOf({ positions, indices }) {
  let volume = 0;
  for (let t = 0; t < indices.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((k) => positions.subarray(3 * indices[t + k], 3 * indices[t + k] + 3));
    volume += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
      a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return volume / 6;
}

const dot = (u, v) => u[0] * v[0] + u[1] * v[1] + u[2] * v[2];

// The rotation by `angle` about `axis`, as its three columns.
function rotation(axis, angle) {
  const [x, y, z] = axis.map((c) => c / Math.hypot(...axis));
  const [c, s] = [Math.cos(angle), Math.sin(angle)];
  return [
    [c + x * x * (1 - c), y * x * (1 - c) + z * s, z * x * (1 - c) - y * s],
    [x * y * (1 - c) - z * s, c + y * y * (1 - c), z * y * (1 - c) + x * s],
    [x * z * (1 - c) + y * s, y * z * (1 - c) - x * s, c + z * z * (1 - c)],
  ];
}
const identity = [[1, 0, 0], [0, 1, 0], [0, 0, 1]];

// A box of sides 2 half (one number for a cube, or one per axis) turned by
// the columns `axes` about its centre: its mesh, and its outside as the
// half-spaces n.x >= d (also as the planes' n and d in a row).
function cube(centre, half, axes = identity) {
  const halves = typeof half === 'number' ? [half, half, half] : half;
  const model = box(halves.map((h) => -h), halves);
  const corners = new Float32Array(model.position);
  const positions = [];
  for (let v = 0; v < corners.length; v += 3) {
    for (let k = 0; k < 3; ++k) positions.push(centre[k] + dot([axes[0][k], axes[1][k], axes[2][k]], corners.subarray(v, v + 3)));
  }
  const outside = axes.flatMap((u, axis) => [1, -1].map((sign) => {
    const n = u.map((c) => sign * c);
    return { n, d: dot(n, centre) + halves[axis] };
  }));
  const planes = Float64Array.from(outside.flatMap(({ n, d }) => [...n, d]));
  return { mesh: toBuffers(positions, Array.from(new Int32Array(model.index))), outside, planes };
}

// A prism about the z axis through `centre`, with `sides` sides on a circle
// of radius r, between centre z - half and centre z + half, meshed as
// cylinders are exported: a fan at each end, so that long slivers meet at
// its axis, and a band of long thin faces between. Its mesh and its outside
// as cube gives them.
function prism(centre, r, half, sides) {
  const positions = [centre[0], centre[1], centre[2] - half, centre[0], centre[1], centre[2] + half];
  for (const dz of [-half, half]) {
    for (let i = 0; i < sides; ++i) {
      const angle = (2 * Math.PI * i) / sides;
      positions.push(centre[0] + r * Math.cos(angle), centre[1] + r * Math.sin(angle), centre[2] + dz);
    }
  }
  const [low, high] = [(i) => 2 + (i % sides), (i) => 2 + sides + (i % sides)];
  const indices = [];
  for (let i = 0; i < sides; ++i) {
    indices.push(0, low(i + 1), low(i), 1, high(i), high(i + 1));
    indices.push(low(i), low(i + 1), high(i + 1), low(i), high(i + 1), high(i));
  }
  const outside = [{ n: [0, 0, 1], d: centre[2] + half }, { n: [0, 0, -1], d: half - centre[2] }];
  for (let i = 0; i < sides; ++i) {
    const angle = (2 * Math.PI * (i + 0.5)) / sides;
    const n = [Math.cos(angle), Math.sin(angle), 0];
    outside.push({ n, d: dot(n, centre) + r * Math.cos(Math.PI / sides) });
  }
  const planes = Float64Array.from(outside.flatMap(({ n, d }) => [...n, d]));
  return { mesh: toBuffers(positions, indices), outside, planes };
}

// The distance from q to the set where both n1.x >= d1 and n2.x >= d2: 0
// inside it, else the nearest of the projections onto either plane that lie
// in the other half-space and of the projection onto the planes' line.
// Opposite half-spaces that share no more than their plane, where bodies
// touch face to face, hold none of the outside.
function distanceToWedge(q, a, b) {
  if (dot(a.n, b.n) < -1 + 1e-9 && a.d + b.d >= -1e-9) return Infinity;
  const va = a.d - dot(a.n, q), vb = b.d - dot(b.n, q);
  if (va <= 0 && vb <= 0) return 0;
  let nearest = Infinity;
  if (va > 0 && dot(b.n, q) + va * dot(a.n, b.n) >= b.d) nearest = va;
  if (vb > 0 && dot(a.n, q) + vb * dot(a.n, b.n) >= a.d) nearest = Math.min(nearest, vb);
  const c = dot(a.n, b.n), det = 1 - c * c;
  if (det > 1e-12) {
    const s = (va - c * vb) / det, t = (vb - c * va) / det;
    nearest = Math.min(nearest, Math.sqrt(Math.max(0, s * s + t * t + 2 * s * t * c)));
  }
  return nearest;
}

// The distance from q to the outside of one convex body, or of the union
// of two, given by their outsides, capped at `cap`: 0 outside all, and where
// no body holds q that deep, for two, the distance to the intersection of
// their outsides, a union of wedges (one half-space of each).
function depthInUnion(q, bodies, cap) {
  let deepest = -Infinity;
  for (const { planes } of bodies) {
    let depth = Infinity;
    for (let i = 0; i < planes.length; i += 4) {
      depth = Math.min(depth, planes[i + 3] - planes[i] * q[0] - planes[i + 1] * q[1] - planes[i + 2] * q[2]);
    }
    deepest = Math.max(deepest, depth);
  }
  if (deepest >= cap) return cap;
  // On a face where two bodies touch, deepest is 0 though q is inside.
  if (deepest < 0 || bodies.length === 1) return Math.max(deepest, 0);
  // A wedge is no nearer than either of its half-spaces: only those nearer
  // than the cap count.
  const [near0, near1] = bodies.map(({ outside }) => outside.filter(({ n, d }) => d - dot(n, q) < cap));
  let nearest = cap;
  for (const a of near0) for (const b of near1) nearest = Math.min(nearest, distanceToWedge(q, a, b));
  return nearest;
}

// The volume of the union's inside offset at `wall` and the number of its
// pieces (samples joined to the 26 around them), counted on a grid of
// spacing `step` over the box [lo, hi] shrunk by the wall, moved off the
// round coordinates where walls of boxes lie.
function insideOffsetOf(bodies, wall, box, step) {
  const lo = box.lo.map((c) => c + wall + 0.0173);
  const counts = [0, 1, 2].map((k) => Math.ceil((box.hi[k] - wall - lo[k]) / step));
  const inside = new Uint8Array(counts[0] * counts[1] * counts[2]);
  let volume = 0;
  const q = [0, 0, 0];
  for (let z = 0, i = 0; z < counts[2]; ++z) {
    for (let y = 0; y < counts[1]; ++y) {
      for (let x = 0; x < counts[0]; ++x, ++i) {
        [q[0], q[1], q[2]] = [lo[0] + (x + 0.5) * step, lo[1] + (y + 0.5) * step, lo[2] + (z + 0.5) * step];
        if (depthInUnion(q, bodies, wall) >= wall) {
          inside[i] = 1;
          volume += step ** 3;
        }
      }
    }
  }
  let pieces = 0;
  const strides = [1, counts[0], counts[0] * counts[1]];
  const around = Array.from({ length: 27 }, (_, n) => [(n % 3) - 1, (Math.floor(n / 3) % 3) - 1, Math.floor(n / 9) - 1]);
  for (let seed = 0; seed < inside.length; ++seed) {
    if (inside[seed] !== 1) continue;
    ++pieces;
    const stack = [seed];
    inside[seed] = 2;
    while (stack.length > 0) {
      const i = stack.pop();
      const at = [i % counts[0], Math.floor(i / counts[0]) % counts[1], Math.floor(i / strides[2])];
      for (const by of around) {
        if (!(at[0] + by[0] >= 0 && at[0] + by[0] < counts[0] && at[1] + by[1] >= 0 && at[1] + by[1] < counts[1] &&
          at[2] + by[2] >= 0 && at[2] + by[2] < counts[2])) continue;
        const j = i + by[0] + by[1] * strides[1] + by[2] * strides[2];
        if (inside[j] === 1) {
          inside[j] = 2;
          stack.push(j);
        }
      }
    }
  }
  return { volume, pieces };
}

// 27 cubes of side 4, three along each axis 3 apart, turned by `axes`
// about the origin: together the cube [0, 10] on each axis, their faces
// overlapping in its planes and meeting along its edges.
function latticeOfCubes(axes) {
  const turned = (p) => [0, 1, 2].map((k) => axes[0][k] * p[0] + axes[1][k] * p[1] + axes[2][k] * p[2]);
  const cubes = [];
  for (let i = 0; i < 27; ++i) {
    const at = [i % 3, Math.floor(i / 3) % 3, Math.floor(i / 9)].map((n) => 3 * n + 2);
    cubes.push(cube(turned(at), 2, axes));
  }
  return { cubes, union: cube(turned([5, 5, 5]), 5, axes) };
}

test('crossing, coplanar and touching boxes keep the wall from the union\'s outside', async () => {
  const a = cube([0, 0, 0], 10);
  const lattice = latticeOfCubes(identity);
  const turnedLattice = latticeOfCubes(rotation([2, -1, 3], 0.4));
  // Each case: its boxes, then, where they touch face to face, the box they
  // make up (the one convex body the wall is measured from).
  const cases = [
    ['crossing in general position', [a, cube([9, 6, 4], 10, rotation([1, 2, 3], 0.6))], null, [[64, 2], [163, 2]]],
    ['with coplanar faces', [a, cube([7.3, 4.1, 0], 10)], null, [[99, 1]]],
    // A corner of the turned cube points into the corner (10, 10, 10).
    ['corner in corner', [a, cube([13, 13, 13], 10, rotation([1, 1, 1], 0.65))], null, [[131, 3]]],
    ['two cubes face to face', [a, cube([20, 0, 0], 10)], cube([10, 0, 0], [20, 10, 10]), [[99, 2]]],
    ['three cubes stacked', [0, 12, 24].map((z) => cube([0, 0, z], 6)), cube([0, 0, 12], [6, 6, 18]), [[99, 2]]],
    ['a box on a larger one', [cube([0, 0, 0], [10, 10, 5]), cube([2.5, -1.5, 9], 4)], null, [[99, 2]]],
    ['a lattice of 27 overlapping cubes', lattice.cubes, lattice.union, [[99, 2], [131, 3]]],
    ['the lattice turned', turnedLattice.cubes, turnedLattice.union, [[99, 2]]],
    // Their sides cross along the length of their long faces.
    ['prisms side by side', [prism([0, 0, 0], 6, 9, 48), prism([7, 2, 3], 5, 8, 40)], null, [[99, 2]]],
    ['a prism through a box', [cube([0, 0, 0], [9, 5, 4]), prism([3, 1, 2], 4, 9, 36)], null, [[131, 2]]],
  ];
  for (const [name, parts, union, sample] of cases) {
    const bodies = union ? [union] : parts;
    const mesh = merged(parts.map((part) => part.mesh));
    const all = new Float32Array(mesh.position);
    const lo = [0, 1, 2].map((k) => Math.min(...all.filter((_, i) => i % 3 === k)));
    const hi = [0, 1, 2].map((k) => Math.max(...all.filter((_, i) => i % 3 === k)));
    const longest = Math.max(...hi.map((h, k) => h - lo[k]));
    const offsets = new Map();
    for (const [resolution, wall] of sweepOf(sample)) {
      const what = `${name} at ${resolution}, wall ${wall}`;
      if (!offsets.has(wall)) offsets.set(wall, insideOffsetOf(bodies, wall, { lo, hi }, 0.25));
      const expected = offsets.get(wall);
      const h = spacingOf(longest, resolution);
      const cavity = await cavityOf(mesh, wall, resolution);
      for (let v = 0; v < cavity.positions.length; v += 3) {
        const depth = depthInUnion(Array.from(cavity.positions.subarray(v, v + 3)), bodies, wall);
        assert.ok(depth >= wall - toleranceOf(h, wall), `${what}: vertex ${v / 3} ${depth} from the outside`);
      }
      const { pieces, ...closed } = topologyOf(cavity);
      assert.deepEqual(closed, { collapsed: 0, repeated: 0, unpaired: 0 }, what);
      if (expected.pieces === 1) assert.equal(pieces, 1, what);
      const volume = Math.abs(volumeOf(cavity));
      assert.ok(Math.abs(volume - expected.volume) <= 0.02 * expected.volume, `${what}: ${volume} for ${expected.volume}`);
    }
  }
});

// The number of vertices of each piece of a shell (faces joined through
// shared vertices).
function pieceSizesOf({ positions, indices }) {
  const parent = Int32Array.from({ length: positions.length / 3 }, (_, i) => i);
  const root = (i) => {
    while (parent[i] !== i) i = parent[i] = parent[parent[i]];
    return i;
  };
  for (let t = 0; t < indices.length; t += 3) {
    for (let k = 1; k < 3; ++k) parent[root(indices[t + k])] = root(indices[t]);
  }
  const sizes = new Map();
  for (let v = 0; v < parent.length; ++v) sizes.set(root(v), (sizes.get(root(v)) ?? 0) + 1);
  return [...sizes.values()];
}

test('a body inside another adds no wall; an inner shell facing inward keeps its wall', async () => {
  const outer = box([-10, -10, -10], [10, 10, 10]);
  const inner = box([-3, -3, -3], [3, 3, 3]);
  const resolution = 64;
  const alone = Math.abs(volumeOf(await cavityOf(outer, 2, resolution)));
  const nested = Math.abs(volumeOf(await cavityOf(merged([outer, inner]), 2, resolution)));
  assert.ok(Math.abs(nested - alone) <= 1e-3 * alone, `${nested} for ${alone}`);
  // A hollow part: the cavity lies in its wall, 2 from both shells.
  const h = spacingOf(20, resolution);
  const cavity = await cavityOf(merged([outer, inner], [1]), 2, resolution);
  for (let v = 0; v < cavity.positions.length; v += 3) {
    const p = Array.from(cavity.positions.subarray(v, v + 3), Math.abs);
    const fromOuter = 10 - Math.max(...p);
    const fromInner = Math.hypot(...p.map((c) => Math.max(0, c - 3)));
    const nearest = Math.min(fromOuter, fromInner);
    assert.ok(nearest >= 2 - toleranceOf(h, 2), `vertex ${v / 3} ${nearest} from the part's skin`);
  }
  assert.deepEqual(topologyOf(cavity), { collapsed: 0, repeated: 0, unpaired: 0, pieces: 2 });
});

// Triangles bucketed on a grid of cells of side `cell`, for the nearest
// distance below a bound, and in columns of side `column`, for inside tests
// by a ray along +z.
class Buckets {
  constructor(triangles, cell, column) {
    this.triangles = triangles;
    this.cell = cell;
    this.column = column;
    this.lo = [Infinity, Infinity, Infinity];
    const hi = [-Infinity, -Infinity, -Infinity];
    for (let i = 0; i < triangles.length; ++i) {
      this.lo[i % 3] = Math.min(this.lo[i % 3], triangles[i]);
      hi[i % 3] = Math.max(hi[i % 3], triangles[i]);
    }
    this.counts = [0, 1, 2].map((k) => this.cellOf(hi[k], k) + 1);
    this.columnCounts = [0, 1].map((k) => this.cellOf(hi[k], k, column) + 1);
    this.cells = Array.from({ length: this.counts[0] * this.counts[1] * this.counts[2] }, () => []);
    this.columns = Array.from({ length: this.columnCounts[0] * this.columnCounts[1] }, () => []);
    // The box of each triangle, low corner then high corner.
    this.boxes = new Float64Array(2 * triangles.length / 3);
    this.seen = new Int32Array(triangles.length / 9);
    this.query = 0;
    for (let f = 0; 9 * f < triangles.length; ++f) {
      for (let k = 0; k < 3; ++k) {
        const corners = [0, 1, 2].map((c) => triangles[9 * f + 3 * c + k]);
        [this.boxes[6 * f + k], this.boxes[6 * f + 3 + k]] = [Math.min(...corners), Math.max(...corners)];
      }
      const [from, to] = [0, 3].map((end) => [0, 1, 2].map((k) => this.cellOf(this.boxes[6 * f + end + k], k)));
      for (let x = from[0]; x <= to[0]; ++x) {
        for (let y = from[1]; y <= to[1]; ++y) {
          for (let z = from[2]; z <= to[2]; ++z) this.cells[x + this.counts[0] * (y + this.counts[1] * z)].push(f);
        }
      }
      const [low, high] = [0, 3].map((end) => [0, 1].map((k) => this.cellOf(this.boxes[6 * f + end + k], k, column)));
      for (let x = low[0]; x <= high[0]; ++x) {
        for (let y = low[1]; y <= high[1]; ++y) this.columns[x + this.columnCounts[0] * y].push(f);
      }
    }
  }

  cellOf(value, k, side = this.cell) { return Math.floor((value - this.lo[k]) / side); }


  // The distance from p to the nearest triangle, capped at `cap`.
  nearest(p, cap) {
    let nearest = cap * cap;
    const reach = Math.ceil(cap / this.cell);
    const [from, to] = [-reach, reach].map((by) => [0, 1, 2].map((k) =>
      Math.min(Math.max(this.cellOf(p[k], k) + by, 0), this.counts[k] - 1)));
    ++this.query;
    for (let x = from[0]; x <= to[0]; ++x) {
      for (let y = from[1]; y <= to[1]; ++y) {
        for (let z = from[2]; z <= to[2]; ++z) {
          for (const f of this.cells[x + this.counts[0] * (y + this.counts[1] * z)]) {
            if (this.seen[f] === this.query) continue;
            this.seen[f] = this.query;
            let outside = 0;
            for (let k = 0; k < 3; ++k) {
              outside += Math.max(0, this.boxes[6 * f + k] - p[k], p[k] - this.boxes[6 * f + 3 + k]) ** 2;
            }
            if (outside >= nearest) continue;
            // Triangles without area (at the poles of a sphere) give NaN.
            const squared = squaredDistanceToTriangle(p, this.triangles, f);
            if (squared < nearest) nearest = squared;
          }
        }
      }
    }
    return Math.sqrt(nearest);
  }

  // Whether p is inside the closed surface: an odd number of triangles
  // above it. The ray is moved off p by a few hundred-thousandths of a
  // millimetre so that it does not run along the edges of triangles in
  // the planes of grid samples (x = y, say).
  inside([px, py, pz]) {
    const p = [px + 2.3e-5, py + 3.7e-5, pz];
    let crossings = 0;
    const t = this.triangles;
    const [x, y] = [this.cellOf(p[0], 0, this.column), this.cellOf(p[1], 1, this.column)];
    if (!(x >= 0 && y >= 0 && x < this.columnCounts[0] && y < this.columnCounts[1])) return false;
    for (const f of this.columns[x + this.columnCounts[0] * y]) {
      const o = 9 * f;
      const [ax, ay, bx, by, cx, cy] = [t[o], t[o + 1], t[o + 3], t[o + 4], t[o + 6], t[o + 7]];
      const area = (bx - ax) * (cy - ay) - (cx - ax) * (by - ay);
      const u = ((bx - p[0]) * (cy - p[1]) - (cx - p[0]) * (by - p[1])) / area;
      const v = ((cx - p[0]) * (ay - p[1]) - (ax - p[0]) * (cy - p[1])) / area;
      const w = 1 - u - v;
      if (!(u >= 0 && v >= 0 && w >= 0)) continue;
      if (u * t[o + 2] + v * t[o + 5] + w * t[o + 8] > p[2]) ++crossings;
    }
    return crossings % 2 === 1;
  }
}

// Points spread evenly over the unit sphere (a Fibonacci lattice).
const directions = Array.from({ length: 2000 }, (_, i) => {
  const z = 1 - (2 * i + 1) / 2000;
  const angle = i * Math.PI * (3 - Math.sqrt(5));
  return [Math.sqrt(1 - z * z) * Math.cos(angle), Math.sqrt(1 - z * z) * Math.sin(angle), z];
});

// Whether the ball of radius r around p lies in the union of the closed
// surfaces, which holds no hollow of its own: whether its sphere does, at
// the 2000 points (the outside could only pass between them if the ball
// reached less than r / 300 into it).
const ballInside = (p, r, buckets) =>
  directions.every((d) => buckets.some((b) => b.inside(p.map((c, k) => c + r * d[k]))));

function scaledBunny() {
  const { positions, cells } = require('bunny');
  return toBuffers(positions.flat().map((c) => 5 * c), cells.flat());
}

function moved(mesh, by) {
  const positions = Float32Array.from(new Float32Array(mesh.position), (c, i) => c + by[i % 3]);
  return { position: positions.buffer, index: mesh.index };
}

// The volume a cavity gains when a copy moved by `by` joins it: the part of
// its boundary facing `by`, swept along it (exact to first order in |by|).
function sweptVolume({ positions, indices }, by) {
  const sign = Math.sign(volumeOf({ positions, indices }));
  let swept = 0;
  for (let t = 0; t < indices.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((k) => Array.from(positions.subarray(3 * indices[t + k], 3 * indices[t + k] + 3)));
    const u = b.map((x, k) => x - a[k]), v = c.map((x, k) => x - a[k]);
    const normal = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
    swept += Math.max(0, (sign * dot(normal, by)) / 2);
  }
  return swept;
}

test('a body stored twice, in place or moved by 0.5 mm, keeps the single body\'s wall and cavity', async () => {
  const shift = [0.3, 0.2, Math.sqrt(0.25 - 0.13)];
  const bodies = [
    ['sphere', sphere(12, 64, 32), [[64, 2]], [[99, 3]]],
    ['bunny x5', scaledBunny(), [[99, 1]], [[131, 3]]],
  ];
  for (const [name, body, inPlace, whenMoved] of bodies) {
    const longest = Math.max(...[0, 1, 2].map((k) => {
      const values = new Float32Array(body.position).filter((_, i) => i % 3 === k);
      return Math.max(...values) - Math.min(...values);
    }));
    for (const [label, by, sample] of [['in place', [0, 0, 0], inPlace], ['moved', shift, whenMoved]]) {
      const copy = moved(body, by);
      const both = merged([body, copy]);
      const buckets = [body, copy].map((mesh) => new Buckets(
        trianglesOf({ positions: new Float32Array(mesh.position), indices: new Int32Array(mesh.index) }), 2, 0.5));
      for (const [resolution, wall] of sweepOf(sample)) {
        const what = `${name} ${label} at ${resolution}, wall ${wall}`;
        const single = await cavityOf(body, wall, resolution);
        const cavity = await cavityOf(both, wall, resolution);
        const h = spacingOf(longest + Math.max(...by.map(Math.abs)), resolution);
        for (let v = 0; v < cavity.positions.length; v += 3) {
          const p = Array.from(cavity.positions.subarray(v, v + 3));
          // The depth in the union is at least the deepest that a body
          // holding the vertex holds it; short of it where the bodies' skins
          // cross, where the ball is tried.
          const depth = Math.max(...buckets.map((b) => (b.inside(p) ? b.nearest(p, wall) : 0)));
          const least = wall - toleranceOf(h, wall);
          assert.ok(depth >= least || ballInside(p, least, buckets), `${what}: vertex ${v / 3} ${depth} from the outside`);
        }
        const { pieces, ...closed } = topologyOf(cavity);
        assert.deepEqual(closed, { collapsed: 0, repeated: 0, unpaired: 0 }, what);
        if (topologyOf(single).pieces === 1 && label === 'in place') {
          assert.equal(pieces, 1, what);
        } else {
          // Where the body is about twice the wall thick (the bunny's ears),
          // the inside offset has specks: of the body, or of the union,
          // thicker by up to the move. All but one piece must be specks.
          const sizes = pieceSizesOf(cavity).sort((x, y) => y - x);
          assert.ok(sizes.slice(1).every((size) => size < 0.002 * sizes[0]), `${what}: pieces of ${sizes}`);
        }
        const expected = Math.abs(volumeOf(single)) + sweptVolume(single, by);
        const volume = Math.abs(volumeOf(cavity));
        assert.ok(Math.abs(volume - expected) <= 0.02 * expected, `${what}: ${volume} for ${expected}`);
      }
    }
  }
});

// A plate sunk 1 mm into a box's wall, short of the cavity, with its side
// in the wall missing: open by two fifths of the surface it keeps, it is
// left open, as given. Open or sound, it changes nothing of the closed
// bodies' union: the cavity stays inside it and keeps the wall from its
// outside, but within a wall of the plate, whose own solid may stand for
// wall.
test('an open body sunk into a wall leaves the closed bodies\' cavity and wall', async () => {
  const a = cube([0, 0, 10], 10);
  const plate = cube([-10, 0, 6], [1, 4, 2]);
  // The quad facing +x, in a's wall.
  const openPlate = withoutFaces(plate.mesh, [10, 11]);
  const resolution = 96;
  const cases = [
    ['a box', [a]],
    ['two overlapping boxes', [a, cube([11, 0, 10], [11, 6, 6])]],
  ];
  for (const [name, bodies] of cases) {
    const what = `${name} with an open plate`;
    const mesh = merged([...bodies.map((body) => body.mesh), openPlate]);
    const all = new Float32Array(mesh.position);
    const lo = [0, 1, 2].map((k) => Math.min(...all.filter((_, i) => i % 3 === k)));
    const hi = [0, 1, 2].map((k) => Math.max(...all.filter((_, i) => i % 3 === k)));
    const h = spacingOf(Math.max(...hi.map((c, k) => c - lo[k])), resolution);
    const cavity = await cavityOf(mesh, 2, resolution);
    for (let v = 0; v < cavity.positions.length; v += 3) {
      const p = Array.from(cavity.positions.subarray(v, v + 3));
      const depth = depthInUnion(p, bodies, 2);
      // The distance to the plate, an upright box.
      const nearPlate = Math.hypot(...plate.outside.map(({ n, d }) => Math.max(0, dot(n, p) - d))) < 2 + h;
      assert.ok(depth > 0, `${what}: vertex ${v / 3} at ${p} outside the closed bodies`);
      if (!nearPlate) assert.ok(depth >= 2 - toleranceOf(h, 2), `${what}: vertex ${v / 3} ${depth} from the outside`);
    }
    const expected = insideOffsetOf(bodies, 2, { lo, hi }, 0.25).volume;
    const volume = Math.abs(volumeOf(cavity));
    assert.ok(Math.abs(volume - expected) <= 0.01 * expected, `${what}: ${volume} for ${expected}`);
  }
});
