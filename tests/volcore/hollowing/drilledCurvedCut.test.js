'use strict';
// Seeded kitbashes of curved bodies (cut cones, cylinders, a torus and a
// ball) that overlap, hollowed by getHollowingGeometry and drilled straight
// up from the bottom into the cavity:
// - the drilled mesh is closed and oriented, and no section of it near the
//   bore crosses itself (the bore's tube and the wall around it stay apart);
// - the planar cut at levels and upright planes through and near the hole
//   gives closed parts holding the exact clips, or is refused with a reason
//   where the undrilled model is refused too.
// And the planar cut of a body whose section crosses itself so that no
// outline bounds material: refused with its reason, not a success with no
// part.
const test = require('node:test');
const assert = require('node:assert/strict');
const { atScale } = require('../../support/addons.js');
const { box, merged, toBuffers } = require('../../support/meshes.js');
const { randomSource } = require('../../support/random.js');
const { assertClosedAndOriented, perpendicularUp, volumeOf } = require('./holeChecks.js');
const { cutOnce, planeMesh, unit, volcore } = require('../planarcut/cutOracles.js');
const {
  RADIUS, ball, drill, drillSolid, hollowedModel, placed, prism, refusedCuts, soundHole,
} = require('./hollowedBodies.js');

volcore.setDebug(false, false);

// A torus of radii R (to the tube's centre) and r about the z axis, of nu by
// nv quads.
function torus(R, r, nu = 32, nv = 16) {
  const positions = [];
  for (let i = 0; i < nu; ++i) {
    for (let j = 0; j < nv; ++j) {
      const [a, b] = [(2 * Math.PI * i) / nu, (2 * Math.PI * j) / nv];
      positions.push((R + r * Math.cos(b)) * Math.cos(a), (R + r * Math.cos(b)) * Math.sin(a), r * Math.sin(b));
    }
  }
  const at = (i, j) => (i % nu) * nv + (j % nv);
  const indices = [];
  for (let i = 0; i < nu; ++i) {
    for (let j = 0; j < nv; ++j) indices.push(at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j), at(i + 1, j + 1), at(i, j + 1));
  }
  return toBuffers(positions, indices);
}

// Six curved bodies placed at random in a cube of side 30: a ball, a
// cylinder, a cut cone and a torus tilted any way, then two more of those.
function curvedKitbash(seed) {
  const random = randomSource(seed);
  const at = () => [0, 1, 2].map(() => 30 * random());
  const within = (low, high) => low + (high - low) * random();
  const tilted = (mesh) => {
    const w = unit([random() - 0.5, random() - 0.5, random() - 0.5]);
    const u = unit(Math.abs(w[0]) < 0.9 ? [0, w[2], -w[1]] : [-w[2], 0, w[0]]);
    const v = [w[1] * u[2] - w[2] * u[1], w[2] * u[0] - w[0] * u[2], w[0] * u[1] - w[1] * u[0]];
    return placed(mesh, at(), [u, v, w]);
  };
  const shapes = [
    () => ball(at(), within(6, 10.8)),
    () => prism(at(), at(), within(3.6, 7.2), 32),
    () => {
      const r = within(4.8, 8.4);
      return prism(at(), at(), r, 32, r * within(0.05, 0.7));
    },
    () => tilted(torus(within(7.2, 10.8), within(3, 4.8))),
  ];
  return Array.from({ length: 6 }, (_, i) => shapes[i < 4 ? i : Math.floor(4 * random())]());
}

// Where the section of the mesh by the plane (point, unit normal n) crosses
// itself near the hole: pairs of the faces' pieces within `reach` of the
// hole's axis (up to `reach` along it before the hole and 10 mm past) that
// cross each other by more than `margin` (rounding of the coordinates lets
// pieces that meet end to end overlap by less). Pieces sharing a mesh edge
// end meet there.
function sectionCrossings({ positions: p, indices: f }, { point, n }, hole, reach, margin) {
  const up = unit(perpendicularUp(n));
  const across = [n[1] * up[2] - n[2] * up[1], n[2] * up[0] - n[0] * up[2], n[0] * up[1] - n[1] * up[0]];
  const height = (v) => (p[3 * v] - point[0]) * n[0] + (p[3 * v + 1] - point[1]) * n[1] + (p[3 * v + 2] - point[2]) * n[2];
  const nearHole = (q) => {
    const d = q.map((c, k) => c - hole.position[k]);
    const along = d[0] * hole.axis[0] + d[1] * hole.axis[1] + d[2] * hole.axis[2];
    return along > -reach && along < 10 && Math.hypot(...d.map((c, k) => c - along * hole.axis[k])) < reach;
  };
  const cut = (a, b) => {
    const [low, high] = a < b ? [a, b] : [b, a];
    const s = height(low) / (height(low) - height(high));
    const q = [0, 1, 2].map((k) => p[3 * low + k] + s * (p[3 * high + k] - p[3 * low + k]));
    const d = q.map((c, k) => c - point[k]);
    return { edge: `${low} ${high}`, q, xy: [d[0] * up[0] + d[1] * up[1] + d[2] * up[2], d[0] * across[0] + d[1] * across[1] + d[2] * across[2]] };
  };
  const pieces = [];
  for (let t = 0; t < f.length; t += 3) {
    const ends = [];
    for (let k = 0; k < 3; ++k) {
      const [a, b] = [f[t + k], f[t + (k + 1) % 3]];
      if ((height(a) > 0) !== (height(b) > 0)) ends.push(cut(a, b));
    }
    if (ends.length === 2 && ends.some(({ q }) => nearHole(q))) pieces.push(ends);
  }
  // The signed distance of c from the line through a and b.
  const side = (a, b, c) => ((b.xy[0] - a.xy[0]) * (c.xy[1] - a.xy[1]) - (b.xy[1] - a.xy[1]) * (c.xy[0] - a.xy[0]))
    / Math.hypot(b.xy[0] - a.xy[0], b.xy[1] - a.xy[1]);
  const apart = (x, y) => (x > margin && y < -margin) || (x < -margin && y > margin);
  const crossings = [];
  for (let i = 0; i < pieces.length; ++i) {
    const [a, b] = pieces[i];
    for (let j = i + 1; j < pieces.length; ++j) {
      const [c, d] = pieces[j];
      if ([c.edge, d.edge].includes(a.edge) || [c.edge, d.edge].includes(b.edge)) continue;
      if (apart(side(a, b, c), side(a, b, d)) && apart(side(c, d, a), side(c, d, b))) crossings.push(a.q);
    }
  }
  return crossings;
}

// Upright planes (across the axis of a hole drilled straight up) through
// the hole's axis and 0.01 mm before to 0.1 mm past it, facing along x and
// y; none through the axis itself, where the section's corners lie.
const nearAxis = (hole) => [[1, 0, 0], [0, 1, 0]].flatMap((n) =>
  [-0.01, 0.013, 0.1].map((offset) => ({ point: hole.position.map((c, k) => c + offset * n[k]), n })));

test('seeded kitbashes of curved bodies, hollowed and drilled up from the bottom: the bore leaves the wall apart, and cuts near it give the exact clips',
  async (t) => {
    for (const seed of atScale([50, 61, 69], [61])) {
      await t.test(`seed ${seed}`, async () => {
        const hollowed = await hollowedModel({ name: `curved kitbash ${seed}`, bodies: curvedKitbash(seed), curved: true });
        const hole = soundHole(hollowed);
        assert.deepEqual(hole.axis, [0, 0, 1], `seed ${seed}: a hole up from the bottom`);
        const { answer, mesh: drilled } = await drill(hollowed, hole);
        assert.notEqual(answer, 0, `seed ${seed}: the hole at ${hole.position}`);
        assertClosedAndOriented(drilled, `seed ${seed}`);
        // Levels along the bore from just below the hole's position to past
        // the wall, and upright planes through and near its axis.
        const levels = Array.from({ length: 33 }, (_, i) => -0.3 + 0.1 * i + 0.0037)
          .map((h) => ({ point: hole.position.map((c, k) => c + h * hole.axis[k]), n: hole.axis }));
        for (const plane of [...levels, ...nearAxis(hole)]) {
          const crossings = sectionCrossings(drilled, plane, hole, 3 * RADIUS, 1e-4);
          assert.deepEqual(crossings, [], `seed ${seed}: the section through ${plane.point} facing ${plane.n} crosses itself`);
        }
        // The level at 15 % of the height, the usual planes across the box,
        // and the upright planes near the hole.
        const planes = (low, high) => [
          { point: [0, 1, 2].map((k) => low[k] + (k === 2 ? 0.15 : 0.5) * (high[k] - low[k])), normal: [0, 0, 1] },
          ...nearAxis(hole).map(({ point, n }) => ({ point, normal: n })),
        ];
        const refused = await refusedCuts(hollowed, drilled, planes);
        t.diagnostic(`seed ${seed}: answer ${answer}, ${refused} of 7 planes refused, as undrilled`);
      });
    }
  });

test('a pin kept within the wall across the rim of a hole is not cut through: the hole is cut smaller, clear of it',
  async (t) => {
    // A 20 x 20 x 10 block drilled down its whole height at its middle, r
    // 1.5, with a pin of radius 0.1 held in it from z = 3 to 7: across the
    // rim (between the lines inside the section that see the wall) and well
    // outside it. A body held wholly in another is kept as given.
    const area = (r) => 16 * r * r * Math.sin(Math.PI / 16);
    const pinVolume = 4 * 6 * 0.01 * Math.sin(Math.PI / 6);
    for (const [x, expected] of [[1.45, 2], [1.8, 1]]) {
      await t.test(`the pin at x = ${x}`, async () => {
        const model = merged([box([-10, -10, 0], [10, 10, 10]), prism([x, 0, 3], [x, 0, 7], 0.1, 12)]);
        const hole = { position: [0, 0, 10], axis: [0, 0, -1], radius: RADIUS };
        const { answer, mesh } = await drillSolid(model, hole.position);
        assert.equal(answer, expected, `the pin at x = ${x}`);
        assertClosedAndOriented(mesh, `the pin at x = ${x}`);
        for (let z = 0.5037; z < 10; z += 0.5) {
          const plane = { point: [0, 0, z], n: [0, 0, 1] };
          assert.deepEqual(sectionCrossings(mesh, plane, hole, 3 * RADIUS, 1e-4), [], `the pin at x = ${x}, z = ${z}`);
        }
        // Cut at the size asked for, or shrunk by a factor of 0.95 up to five
        // times: the block less the bore, the pin kept whole.
        const volumes = [0, 1, 2, 3, 4, 5].map((k) => 4000 + pinVolume - 10 * area(RADIUS * 0.95 ** k));
        const volume = volumeOf(mesh);
        assert.ok(volumes.slice(0, expected === 1 ? 1 : 6).some((v) => Math.abs(volume - v) <= 1e-5 * v),
          `the pin at x = ${x}: volume ${volume}`);
      });
    }
  });

// A prism over the polygon (a list of [x, y]) from z = 0 to `height`, closed
// by a fan at each end: closed and oriented whatever the polygon, crossing
// itself where the polygon does.
function prismOver(polygon, height) {
  const n = polygon.length;
  const positions = [...polygon.flatMap(([x, y]) => [x, y, 0]), ...polygon.flatMap(([x, y]) => [x, y, height])];
  const indices = [];
  for (let i = 1; i + 1 < n; ++i) indices.push(0, i + 1, i, n, n + i, n + i + 1);
  for (let i = 0; i < n; ++i) {
    const j = (i + 1) % n;
    indices.push(i, j, n + j, i, n + j, n + i);
  }
  return toBuffers(positions, indices);
}

test('a cut whose section loses every outline is refused with its reason; a plane touching the model or missing it finds no cap',
  async () => {
    // A loop that runs through itself, clockwise: its one outline crosses
    // itself and runs the wrong way round at its leftmost point, so it bounds
    // no material.
    const crossing = prismOver([[0, 0], [0, 2], [3, 2], [3, 1], [1, 1], [1, 3], [4, 3], [4, 0]], 2);
    const block = prismOver([[0, 0], [4, 0], [4, 3], [0, 3]], 2);
    const cases = [
      ['the body crossing itself, cut level across it', crossing, [2, 1, 1], [0, 0, 1], /bound no material/],
      ['the body crossing itself, cut level across it, facing down', crossing, [2, 1, 1], [0, 0, -1], /bound no material/],
      ['the body crossing itself, cut upright across it', crossing, [2, 0.5, 1], [0, 1, 0], /bound no material/],
      ['a block, cut level through its bottom face', block, [2, 1, 0], [0, 0, 1], null],
      ['a block, cut level above it', block, [2, 1, 3], [0, 0, 1], null],
    ];
    for (const [name, mesh, point, normal, refusal] of cases) {
      const { count, parts, error } = await cutOnce(mesh, planeMesh(point, normal, 50));
      if (refusal) {
        assert.match(error ?? '', refusal, `${name}: answered ${count} caps and ${parts?.length} parts`);
        assert.match(error, /the cut would leave no part/, name);
      } else {
        assert.equal(error, undefined, name);
        assert.deepEqual([count, parts.length], [0, 0], name);
      }
    }
  });
