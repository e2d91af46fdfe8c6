'use strict';
// fillHole closing planar holes of many shapes in a box's gridded top, from
// JS through the addon: the ears never reach over the rest of the rim, so the
// fill covers the hole once. Every fill face faces out of the box, their
// areas add up to the hole's, and the box comes back closed, consistently
// oriented and of its volume.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../../support/addons.js');
const { randomSource } = require('../../support/random.js');
const { fillHole, typed, orientationDefects, faceCross, faceArea, volumeOf } = require('../../support/repair.js');

const volcore = loadAddon('volcore');

const cleanStats = { numHoles: 0, isManifold: true, borderCount: 0, nonManifoldsCount: 0, nonOrientablesCount: 0 };

// A closed box over [0, n] x [0, m] x [0, 1] whose top is a grid of unit
// cells, two triangles each, without the cells marked '#' in `cells` (one
// string per row from y = 0 up, each n long); its sides are strips of unit
// quads on the top's rim and its bottom is a grid too. Faces outwards.
function griddedBoxWithout(cells) {
  const m = cells.length;
  const n = cells[0].length;
  const positions = [];
  const at = new Map();
  const vertex = (i, j, z) => {
    const key = `${i},${j},${z}`;
    if (!at.has(key)) {
      at.set(key, positions.length / 3);
      positions.push(i, j, z);
    }
    return at.get(key);
  };
  const indices = [];
  const face = (a, b, c) => indices.push(vertex(...a), vertex(...b), vertex(...c));
  for (let j = 0; j < m; ++j) {
    for (let i = 0; i < n; ++i) {
      if (cells[j][i] !== '#') {
        face([i, j, 1], [i + 1, j, 1], [i + 1, j + 1, 1]);
        face([i, j, 1], [i + 1, j + 1, 1], [i, j + 1, 1]);
      }
      face([i, j, 0], [i + 1, j + 1, 0], [i + 1, j, 0]);
      face([i, j, 0], [i, j + 1, 0], [i + 1, j + 1, 0]);
    }
  }
  const rim = [];
  for (let i = 0; i < n; ++i) rim.push([i, 0]);
  for (let j = 0; j < m; ++j) rim.push([n, j]);
  for (let i = n; i > 0; --i) rim.push([i, m]);
  for (let j = m; j > 0; --j) rim.push([0, j]);
  rim.forEach(([i0, j0], k) => {
    const [i1, j1] = rim[(k + 1) % rim.length];
    face([i0, j0, 0], [i1, j1, 0], [i1, j1, 1]);
    face([i0, j0, 0], [i1, j1, 1], [i0, j0, 1]);
  });
  return typed(positions, indices);
}

// A random simply connected set of `count` cells on a side x side grid with
// a free margin: grown from the middle one cell at a time onto a free
// neighbour of a taken one, never making two cells meet at a corner only nor
// closing a ring round a free cell, so that the hole's rim is one simple loop.
function randomRectilinearCells(random, side, count) {
  const cells = Array.from({ length: side }, () => Array(side).fill('.'));
  const taken = (i, j) => i >= 0 && j >= 0 && i < side && j < side && cells[j][i] === '#';
  cells[side >> 1][side >> 1] = '#';
  const ring = [[1, 0], [1, 1], [0, 1], [-1, 1], [-1, 0], [-1, -1], [0, -1], [1, -1]];
  for (let placed = 1; placed < count;) {
    const i = 1 + Math.floor(random() * (side - 2));
    const j = 1 + Math.floor(random() * (side - 2));
    if (taken(i, j)) continue;
    const around = ring.map(([di, dj]) => taken(i + di, j + dj));
    // The taken neighbours round the cell form one run that starts and ends
    // on an edge neighbour.
    const runStarts = around.filter((here, k) => here && !around[(k + 7) % 8]).length;
    const cornerOnly = around.some((here, k) => k % 2 === 1 && here && !around[k - 1] && !around[(k + 1) % 8]);
    if (runStarts !== 1 || cornerOnly) continue;
    cells[j][i] = '#';
    ++placed;
  }
  return cells.map((row) => row.join(''));
}

// Each cell of `cells` as k x k cells: long straight sides with a rim vertex
// at every unit.
function scaled(cells, k) {
  return cells.flatMap((row) => Array(k).fill([...row].map((cell) => cell.repeat(k)).join('')));
}

test('planar holes of many shapes in a box top close without overlap, facing out', async () => {
  const random = randomSource(3106);
  const shapes = [
    ['square', ['....', '.##.', '.##.', '....']],
    ['L', ['....', '.##.', '.#..', '.#..', '....']],
    ['U', ['......', '.####.', '.#..#.', '.#..#.', '......']],
    ['T', ['.....', '..#..', '..#..', '.###.', '.....']],
    ['E', ['.....', '.###.', '.#...', '.###.', '.#...', '.###.', '.....']],
    ['plus', ['.....', '..#..', '.###.', '..#..', '.....']],
    ['comb', ['..........', '.########.', '.#.#.#.#..', '.#.#.#.#..', '..........']],
    ['zigzag', ['........', '.##.....', '..##....', '...##...', '....##..', '........']],
    ['random rectilinear', randomRectilinearCells(random, 12, 40)],
  ];
  for (const [name, shape] of shapes) {
    const cells = scaled(shape, 4);
    const box = griddedBoxWithout(cells);
    const holeArea = cells.join('').split('#').length - 1;
    const { result, mesh } = await fillHole(new volcore.Geometry(), box);
    assert.equal(result.repairStats.closedHolesCount, 1, name);
    assert.deepEqual(result.analyzeStats, cleanStats, name);
    assert.equal(orientationDefects(mesh), 0, name);
    // The fill comes after the faces that were there.
    let fillArea = 0;
    for (let t = box.indices.length / 3; 3 * t < mesh.indices.length; ++t) {
      assert.ok(faceCross(mesh, t)[2] > 0, `${name}: fill face ${t} does not face out of the top`);
      fillArea += faceArea(mesh, t);
    }
    assert.ok(Math.abs(fillArea - holeArea) <= 1e-6, `${name}: fill of area ${fillArea} for a hole of ${holeArea}`);
    const boxVolume = cells.length * cells[0].length;
    assert.ok(Math.abs(volumeOf(mesh) - boxVolume) <= 1e-6 * boxVolume, `${name}: volume ${volumeOf(mesh)}`);
  }
});
