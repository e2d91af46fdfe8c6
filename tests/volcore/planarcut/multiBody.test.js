'use strict';
// The planar cut of models made of several closed bodies, from JS through the
// addon, each model as separate shells in arrays and as read back by load
// from an STL file (which welds corners at equal positions):
// - bodies that overlap (a box with a cylinder pushed into it beside a
//   sphere, two crossing cubes), cut across the overlap: every body the plane
//   crosses is cut with its own cap, and the parts on each side hold, body by
//   body, the volume of that body's exact clip there; a body whose section
//   crosses itself cannot be capped, and the call fails saying so;
// - bodies stacked face to face (boxes, PrusaSlicer's box.stl, cylinders),
//   cut at the shared face and a hair beside it: no cap, or parts that are
//   closed, without faces of no area or faces in the plane turned into their
//   part, one body each by admesh;
// - bodies touching face to face (a plate with an embossed block, a box on a
//   box, a cylinder on a box) cut through points of the contact by planes a
//   hair off its plane, with plane meshes of three sizes: every body crossed
//   by more than 1e-6 mm³ on each side is cut, and every size gives the same
//   parts; the plate and block turned a hair, by their matrix or in their
//   positions, cut level through the corners of the block's base: the parts
//   hold the exact clip of each body, and none of them has no volume.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { atScale } = require('../../support/addons.js');
const { admesh, admeshInstalled } = require('../../support/admesh.js');
const { box, merged, toBuffers, lathe } = require('../../support/meshes.js');
const {
  volcore, corner, sub, cross, dot, uvSphere, signedVolume, unpairedEdges, unit, planeMesh, call,
  volumeAbove, loadFile, throughStl, cutOnce: cut,
} = require('./cutOracles.js');

volcore.setDebug(false, false);

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const SHAPES = '/usr/share/PrusaSlicer/shapes';

// A closed cylinder of radius r about the vertical axis through (x, y), from
// z0 to z1, n steps around.
const cylinder = ([x, y], r, [z0, z1], n) => shifted(lathe([[0, 0], [r, 0], [r, z1 - z0], [0, z1 - z0]], n), [x, y, z0]);

// The prism from z0 to z1 over a closed contour of [x, y] points, its ends
// fanned from the contour's first point (enough to close it by index).
function prism(contour, z0, z1) {
  const n = contour.length;
  const positions = [];
  for (const z of [z0, z1]) for (const [x, y] of contour) positions.push(x, y, z);
  const indices = [];
  for (let i = 0; i < n; ++i) {
    const k = (i + 1) % n;
    indices.push(i, k, n + k, i, n + k, n + i);
    if (i > 0 && k > 0) indices.push(0, k, i, n, n + i, n + k);
  }
  return toBuffers(positions, indices);
}

// The mesh moved by t.
function shifted(mesh, t) {
  return { position: new Float32Array(mesh.position).map((x, i) => x + t[i % 3]).buffer, index: mesh.index };
}

// Each body's exact clip by the plane: [volume above, volume below].
function bodyClips(bodies, point, n) {
  return bodies.map((body) => {
    const p = new Float32Array(body.position);
    const f = new Int32Array(body.index);
    const above = volumeAbove(p, f, point, n);
    return [above, signedVolume(p, f) - above];
  });
}

// The parts' volumes on each side of the plane, sorted; each part closed by
// index and lying on one side.
function partVolumesBySide(where, parts, point, n) {
  const sides = { above: [], below: [] };
  for (const [k, part] of parts.entries()) {
    assert.equal(unpairedEdges(part.indices), 0, `${where}, part ${k}: not closed`);
    const heights = Array.from({ length: part.positions.length / 3 }, (_, v) => dot(sub(corner(part.positions, v), point), n));
    const [low, high] = [Math.min(...heights), Math.max(...heights)];
    assert.ok(low >= -1e-4 || high <= 1e-4, `${where}, part ${k}: on both sides (${low}, ${high})`);
    sides[high > -low ? 'above' : 'below'].push(signedVolume(part.positions, part.indices));
  }
  return { above: sides.above.sort((a, b) => a - b), below: sides.below.sort((a, b) => a - b) };
}

const OVERLAPPING = [
  {
    name: 'a box with a cylinder pushed into it, beside a sphere',
    bodies: [box([0, 0, 0], [25, 25, 25]), cylinder([27, 27], 10, [10, 40], 48), shifted(uvSphere(5, 32, 16), [60, 10, 15])],
    planes: [
      { point: [12, 12, 15], normal: [0, 0, 1] },
      { point: [12, 20, 12], normal: [0, 1, 0] },
      { point: [20, 20, 15], normal: [0.2, 0.3, 1] },
      { point: [20, 20, 20], normal: [-1, 0.1, -0.3] },
    ],
  },
  {
    name: 'two crossing cubes',
    bodies: [box([0, 0, 0], [10, 10, 10]), box([5, 3, 2], [15, 13, 12])],
    planes: [
      { point: [7, 7, 7], normal: [0, 0, 1] },
      { point: [7.3, 7, 7], normal: [1, 0, 0] },
      { point: [8, 8, 6], normal: [0.3, -0.2, 1] },
    ],
  },
];

test('overlapping bodies cut across the overlap: every crossed body is cut and capped on its own', async () => {
  for (const { name, bodies, planes } of OVERLAPPING) {
    const shells = merged(bodies);
    for (const [form, mesh] of [['shells', shells], ['through an STL', await throughStl(shells)]]) {
      for (const { point, normal } of planes) {
        const n = unit(normal);
        const where = `${name} (${form}), plane through ${point} facing ${normal}`;
        const result = await cut(mesh, planeMesh(point, n, 200));
        assert.equal(result.error, undefined, where);
        // Each body's pieces are parts of their own: a crossed body gives one
        // on each side, a body on one side stays whole there.
        const expected = { above: [], below: [] };
        for (const [above, below] of bodyClips(bodies, point, n)) {
          if (above > 1e-6) expected.above.push(above);
          if (below > 1e-6) expected.below.push(below);
        }
        const crossed = bodyClips(bodies, point, n).filter(([above, below]) => above > 1e-6 && below > 1e-6).length;
        assert.ok(crossed >= 2, `${where}: the plane crosses the overlap`);
        assert.equal(result.count, crossed, `${where}: caps`);
        const sides = partVolumesBySide(where, result.parts, point, n);
        for (const side of ['above', 'below']) {
          expected[side].sort((a, b) => a - b);
          assert.equal(sides[side].length, expected[side].length, `${where}: parts ${side}`);
          sides[side].forEach((volume, k) => {
            assert.ok(Math.abs(volume - expected[side][k]) <= 1e-4 * expected[side][k], `${where}: ${side}, ${volume} for ${expected[side][k]}`);
          });
        }
      }
    }
  }
});

test('a body whose section crosses itself cannot be capped: the call fails and says so', async () => {
  // A prism over a bow tie: its walls meet the plane z = 0 in a figure eight.
  const bowTie = prism([[-2, -1], [2, 1.4], [2.5, -1], [-2, 1.2]], -1, 1);
  for (const [form, mesh] of [['shells', merged([bowTie, box([5, -1, -1], [7, 1, 1])])], ['alone', bowTie]]) {
    const geometry = new volcore.Geometry();
    await call(geometry, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, null, null, null);
    const plane = planeMesh([0, 0, 0], [0, 0, 1], 20);
    await call(geometry, 'planarCutSetPlane', plane.position, plane.index);
    for (const [method, args] of [['planarCutUpdateMeshCaps', []], ['planarCutGetResultingMeshes', [false, false]]]) {
      const result = await call(geometry, method, ...args);
      assert.equal(result.success, false, `${form}, ${method}`);
      assert.match(result.error, /outlines that cross themselves.*cannot be capped/, `${form}, ${method}`);
    }
  }
});

// Bodies stacked face to face, each pair sharing the face at `shared` (z).
async function stackedModels() {
  const models = [
    { name: 'stacked boxes', bodies: [box([0, 0, 0], [5, 5, 1]), box([0, 0, 1], [5, 5, 2])], shared: 1 },
    {
      name: 'stacked cylinders',
      bodies: [cylinder([0, 0], 10, [0, 20], 90), cylinder([0, 0], 10, [20, 40], 90)],
      shared: 20,
    },
  ];
  if (fs.existsSync(path.join(SHAPES, 'box.stl'))) {
    const prusaBox = await loadFile(path.join(SHAPES, 'box.stl'));
    const z = new Float32Array(prusaBox.position).filter((_, i) => i % 3 === 2);
    const height = Math.max(...z) - Math.min(...z);
    models.push({ name: "PrusaSlicer's box.stl stacked", bodies: [prusaBox, shifted(prusaBox, [0, 0, height])], shared: Math.max(...z) });
  }
  return models;
}

test('bodies stacked face to face cut at the shared face and a hair beside it: no cap, or clean parts', async () => {
  for (const { name, bodies, shared } of await stackedModels()) {
    const shells = merged(bodies);
    for (const [form, mesh] of [['shells', shells], ['welded through an STL', await throughStl(shells)]]) {
      const p = new Float32Array(mesh.position);
      const centre = [0, 1].map((k) => (Math.min(...p.filter((_, i) => i % 3 === k)) + Math.max(...p.filter((_, i) => i % 3 === k))) / 2);
      for (const offset of [0, 1e-6, -1e-6]) {
        for (const way of [1, -1]) {
          const point = [...centre, shared + offset];
          const n = [0, 0, way];
          const where = `${name} (${form}), plane z = ${shared} + ${offset} facing ${way > 0 ? '+' : '-'}z`;
          const { count, parts, error } = await cut(mesh, planeMesh(point, n, 100));
          assert.equal(error, undefined, where);
          if (count === 0) {
            assert.equal(parts.length, 0, where);
            continue;
          }
          partVolumesBySide(where, parts, point, n);
          for (const [k, part] of parts.entries()) {
            const label = `${where}, part ${k}`;
            const heights = Array.from({ length: part.positions.length / 3 }, (_, v) => dot(sub(corner(part.positions, v), point), n));
            const outward = Math.max(...heights) > -Math.min(...heights) ? -1 : 1;
            for (let t = 0; t < part.indices.length; t += 3) {
              const [a, b, c] = [0, 1, 2].map((j) => corner(part.positions, part.indices[t + j]));
              const normal = cross(sub(b, a), sub(c, a));
              assert.ok(Math.hypot(...normal) > 0, `${label}: face ${t / 3} has no area`);
              if ([a, b, c].some((q) => Math.abs(dot(sub(q, point), n)) > 1e-5)) continue;
              assert.ok(outward * dot(normal, n) > 0, `${label}: face ${t / 3} in the plane faces into the part`);
            }
            if (admeshInstalled) assert.equal(admesh(part).number('Number of parts'), 1, `${label}: admesh bodies`);
          }
        }
      }
    }
  }
});

const TOUCHING = [
  {
    name: 'a plate with an embossed block',
    bodies: [box([0, 0, 0], [20, 20, 2]), box([5, 8, 2], [15, 12, 3])],
    contacts: [[10, 10, 2], [5, 8, 2], [15, 12, 2]],
    contactArea: 400,
  },
  {
    name: 'a box on a box',
    bodies: [box([0, 0, 0], [10, 10, 5]), box([2, 3, 5], [7, 8, 9])],
    contacts: [[5, 5, 5], [2, 3, 5], [7, 8, 5]],
    contactArea: 100,
  },
  {
    name: 'a cylinder standing on a box',
    bodies: [box([0, 0, 0], [20, 20, 4]), cylinder([10, 10], 5, [4, 12], 48)],
    contacts: [[10, 10, 4], [15, 10, 4], [12, 7, 4]],
    contactArea: 400,
  },
];

test('bodies touching face to face cut a hair off the contact: each crossed body is cut, at every plane mesh size', async () => {
  const tilts = atScale([1e-6, 1e-5, 1e-4, 1e-3, 1e-2], [1e-6, 1e-3]);
  const azimuths = atScale(6, 2);
  for (const { name, bodies, contacts, contactArea } of TOUCHING) {
    const shells = merged(bodies);
    for (const [form, mesh] of [['shells', shells], ['through an STL', await throughStl(shells)]]) {
      for (const point of contacts) {
        for (const tilt of tilts) {
          for (let a = 0; a < azimuths; ++a) {
            const azimuth = 0.1 + (2 * Math.PI * a) / azimuths;
            const n = [Math.sin(tilt) * Math.cos(azimuth), Math.sin(tilt) * Math.sin(azimuth), Math.cos(tilt)];
            const clips = bodyClips(bodies, point, n);
            // A body crossed by more than 1e-6 mm³ on each side must be cut; one
            // crossed by less may be.
            const crossed = clips.filter(([above, below]) => above > 1e-6 && below > 1e-6).length;
            const grazed = clips.filter(([above, below]) => above > 0 && below > 0).length;
            // The plane stands for its float plane mesh: its origin is known to a
            // few float steps of the point, so a part's volume to a band that
            // thick over the contact.
            const band = contactArea * 4 * 2 ** -23 * Math.max(...point.map(Math.abs));
            let first = null;
            for (const half of [20, 56.9, 200]) {
              const where = `${name} (${form}) through ${point}, tilt ${tilt} at ${azimuth.toFixed(2)}, plane half side ${half}`;
              const { parts, error } = await cut(mesh, planeMesh(point, n, half));
              assert.equal(error, undefined, where);
              const sides = partVolumesBySide(where, parts, point, n);
              // Every crossed body gives a part on each side, every other one
              // part (or none at all when nothing is crossed).
              if (crossed > 0) {
                assert.ok(parts.length >= bodies.length + crossed && parts.length <= bodies.length + grazed, `${where}: ${parts.length} parts`);
              }
              const above = clips.reduce((sum, [volume]) => sum + volume, 0);
              const partsAbove = sides.above.reduce((sum, volume) => sum + volume, 0);
              if (crossed > 0) assert.ok(Math.abs(partsAbove - above) <= 1e-3 * above + 1e-4 + band, `${where}: ${partsAbove} above for ${above}`);
              first ??= sides;
              for (const side of ['above', 'below']) {
                assert.equal(sides[side].length, first[side].length, `${where}: parts ${side} as at the first size`);
                sides[side].forEach((volume, k) => {
                  assert.ok(Math.abs(volume - first[side][k]) <= 1e-3 * first[side][k] + 1e-4 + band, `${where}: ${side} as at the first size`);
                });
              }
            }
          }
        }
      }
    }
  }
});

test('a plate and block turned a hair, cut level through a corner of the block: each body as its exact clip, no part of no volume', async () => {
  const { bodies } = TOUCHING[0];
  for (const angle of atScale([1e-3, 1e-5], [1e-5])) {
    for (const [ax, ay] of [[1, 0], [0, 1], [0.6, 0.8], [0.8, -0.6]]) {
      // The turn by `angle` about the horizontal axis (ax, ay, 0), as rows.
      const [c, s] = [Math.cos(angle), Math.sin(angle)];
      const rows = [
        [c + ax * ax * (1 - c), ax * ay * (1 - c), ay * s],
        [ax * ay * (1 - c), c + ay * ay * (1 - c), -ax * s],
        [-ay * s, ax * s, c],
      ];
      const turn = (p) => rows.map((row) => dot(row, p));
      const matrix = [0, 1, 2].flatMap((j) => [rows[0][j], rows[1][j], rows[2][j], 0]).concat([0, 0, 0, 1]);
      const turned = bodies.map(({ position, index }) => {
        const p = new Float32Array(position.slice(0));
        for (let v = 0; v < p.length; v += 3) p.set(turn([p[v], p[v + 1], p[v + 2]]), v);
        return { position: p.buffer, index };
      });
      // A model stored turned in floats is no longer flat to the last bit:
      // its faces are told from the plane only a float step away from it.
      const forms = angle >= 1e-3 ? [['matrix', merged(bodies), matrix], ['positions', merged(turned), IDENTITY]] : [['matrix', merged(bodies), matrix]];
      for (const corner of [[5, 8, 2], [15, 12, 2], [5, 12, 2], [15, 8, 2]]) {
        const point = turn(corner);
        const n = [0, 0, 1];
        const expected = bodyClips(turned, point, n).flat().filter((v) => v > 1e-6).sort((a, b) => a - b);
        for (const [form, mesh, placement] of forms) {
          const where = `turned ${angle} about ${ax}, ${ay} (${form}), level through ${corner}`;
          const { parts, error } = await cut(mesh, planeMesh(point, n, 56.9), placement);
          assert.equal(error, undefined, where);
          const volumes = parts.map((part, k) => {
            assert.equal(unpairedEdges(part.indices), 0, `${where}, part ${k}: not closed`);
            const volume = signedVolume(part.positions, part.indices);
            assert.ok(volume > 1e-12, `${where}, part ${k}: volume ${volume}`);
            return volume;
          });
          const found = volumes.filter((v) => v > 1e-6).sort((a, b) => a - b);
          assert.equal(found.length, expected.length, `${where}: parts ${found} for ${expected}`);
          // The oracle clips the positions turned in floats: a band of float
          // steps over the plate's top, as in the table above.
          const band = 400 * 4 * 2 ** -23 * Math.max(...point.map(Math.abs));
          found.forEach((v, k) => assert.ok(Math.abs(v - expected[k]) <= 1e-3 * expected[k] + band, `${where}: ${found} for ${expected}`));
        }
      }
    }
  }
});
