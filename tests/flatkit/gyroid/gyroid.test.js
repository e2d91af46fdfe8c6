'use strict';
// The gyroid infill from JS: one slice of the surface in unit coordinates
// against the surface itself, and the tiling and joining of lines.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../../support/addons');

const flatkit = loadAddon('flatkit');
const TAU = 2 * Math.PI;

// The gyroid in the unit coordinates of the answer (x along the columns).
function gyroid(x, y, z) {
  return (
    Math.cos(TAU * x) * Math.sin(TAU * y) + Math.cos(TAU * z) * Math.sin(TAU * x) + Math.sin(TAU * z) * Math.cos(TAU * y)
  );
}

// Length of the zero level set in the unit square by marching squares.
function levelSetLength(z, cells) {
  const v = new Float64Array((cells + 1) * (cells + 1));
  for (let r = 0; r <= cells; r++) for (let c = 0; c <= cells; c++) v[r * (cells + 1) + c] = gyroid(c / cells, r / cells, z);
  const h = 1 / cells;
  let length = 0;
  for (let r = 0; r < cells; r++) {
    for (let c = 0; c < cells; c++) {
      const corners = [
        [c, r],
        [c + 1, r],
        [c + 1, r + 1],
        [c, r + 1],
      ];
      const values = corners.map(([cc, rr]) => v[rr * (cells + 1) + cc]);
      const crossings = [];
      for (let e = 0; e < 4; e++) {
        const a = values[e];
        const b = values[(e + 1) % 4];
        if ((a < 0) === (b < 0)) continue;
        const t = a / (a - b);
        const [x0, y0] = corners[e];
        const [x1, y1] = corners[(e + 1) % 4];
        crossings.push([(x0 + t * (x1 - x0)) * h, (y0 + t * (y1 - y0)) * h]);
      }
      for (let k = 0; k + 1 < crossings.length; k += 2) {
        length += Math.hypot(crossings[k][0] - crossings[k + 1][0], crossings[k][1] - crossings[k + 1][1]);
      }
    }
  }
  return length;
}

function polylineLength(points) {
  let length = 0;
  for (let k = 1; k < points.length; k++) length += Math.hypot(points[k].x - points[k - 1].x, points[k].y - points[k - 1].y);
  return length;
}

test('a gyroid slice follows the surface', () => {
  const n = 256;
  for (const z of [0.05, 0.3, 0.55, 0.8]) {
    const { success, polys } = flatkit.GyroidSlice(z, n);
    assert.equal(success, true);
    const points = polys.flat();
    for (const p of points) {
      assert.ok(Math.abs(gyroid(p.x, p.y, z)) <= 16 / n, `z ${z}: (${p.x}, ${p.y}) is off the surface`);
      if (p.val === 0) {
        assert.equal(p.dist, 0);
        continue;
      }
      // A marked sample and the sample before it along its row or column
      // (wrapping around) lie on both sides of the surface.
      const c = Math.round(p.x * n);
      const r = Math.round(p.y * n);
      const here = gyroid(c / n, r / n, z);
      const alongRow = gyroid((c === 0 ? n : c - 1) / n, r / n, z);
      const alongColumn = gyroid(c / n, (r === 0 ? n : r - 1) / n, z);
      const crosses = (other) => here * other <= 0 || Math.min(Math.abs(here), Math.abs(other)) < 1e-6;
      if (p.val & 1) assert.ok(crosses(alongRow), `z ${z}: no row crossing at (${c}, ${r})`);
      if (p.val & 2) assert.ok(crosses(alongColumn), `z ${z}: no column crossing at (${c}, ${r})`);
      assert.equal(p.dist, Math.max(Math.abs(c - n / 2), Math.abs(r - n / 2)));
    }
    const total = polys.reduce((sum, line) => sum + polylineLength(line), 0);
    const expected = levelSetLength(z, 1000);
    assert.ok(Math.abs(total - expected) / expected < 0.02, `z ${z}: length ${total}, level set ${expected}`);
  }
});

test('gyroid slice edge cases and refusals', () => {
  assert.deepEqual(flatkit.GyroidSlice(0.3, 0), { success: true, polys: [] });
  // A coarse grid leaves points without a neighbour in reach: lines of one point.
  const coarse = flatkit.GyroidSlice(0.3, 4).polys;
  assert.ok(coarse.some((line) => line.length === 1));
  assert.deepEqual(Object.keys(coarse[0][0]), ['x', 'y', 'val', 'dist']);
  // -1 reads as 4294967295: refused, as is anything above 4096.
  for (const resolution of [-1, 4097, 2 ** 32 - 1]) {
    assert.deepEqual(flatkit.GyroidSlice(0.3, resolution), { success: false, error: 'GyroidSliceWorker error ' });
  }
  assert.deepEqual(flatkit.GyroidSlice(0.3), {
    success: false,
    error: 'GyroidSliceWorker : Expected 2 arguments, but got 1',
  });
  assert.deepEqual(new flatkit.Geo().GyroidSlice('0.3', 8), {
    success: false,
    error: "GyroidSliceWorker : Expected a 'number' as 1 arguments, but got a 'string'",
  });
  assert.deepEqual(new flatkit.Geo().GyroidSlice(0.3, 64), flatkit.GyroidSlice(0.3, 64));
  // A height with no finite phase in 32-bit floats (3e38 · 2π overflows).
  const noHeight = { success: false, error: 'GyroidSliceWorker error : the height is not a finite number' };
  for (const z of [NaN, Infinity, -Infinity, 1e39, 3e38]) {
    assert.deepEqual(flatkit.GyroidSlice(z, 16), noHeight, `z ${z}`);
    assert.deepEqual(new flatkit.Geo().GyroidSlice(z, 16), noHeight, `Geo, z ${z}`);
  }
});

const f32 = Math.fround;
const line = (...xy) => new Float32Array(xy).buffer;
const pointsOf = (buffer) => Array.from(new Float32Array(buffer.buffer, buffer.byteOffset, buffer.byteLength / 4));

test('joining lines: tolerance, the four kinds, holes', () => {
  const cases = [
    { name: 'ends 0.1 apart join', input: [line(-1, 0, 0, 0), line(f32(0.1), 0, 1, 0)], want: [[-1, 0, 0, 0, f32(0.1), 0, 1, 0], undefined] },
    { name: 'ends 0.1001 apart do not', input: [line(-1, 0, 0, 0), line(0.1001, 0, 1, 0)], want: [[-1, 0, 0, 0], [f32(0.1001), 0, 1, 0]] },
    { name: 'last meets first', input: [line(0, 0, 1, 0), line(1, 0, 2, 0)], want: [[0, 0, 1, 0, 1, 0, 2, 0], undefined] },
    { name: 'first meets last', input: [line(1, 0, 2, 0), line(0, 0, 1, 0)], want: [undefined, [0, 0, 1, 0, 1, 0, 2, 0]] },
    { name: 'firsts meet', input: [line(1, 0, 2, 0), line(1, 0, 0, 0)], want: [[2, 0, 1, 0, 1, 0, 0, 0], undefined] },
    { name: 'lasts meet', input: [line(0, 0, 1, 0), line(2, 0, 1, 0)], want: [[0, 0, 1, 0, 1, 0, 2, 0], undefined] },
    { name: 'a buffer under 8 bytes gives an empty line', input: [line(5), line(0, 0, 1, 0)], want: [[], [0, 0, 1, 0]] },
  ];
  for (const { name, input, want } of cases) {
    const { success, polys } = flatkit.GyroidConnectOpenPolys(input, 1, 0, 0, 0, 0, 0);
    assert.equal(success, true, name);
    assert.equal(polys.length, want.length, name);
    want.forEach((points, slot) => {
      assert.equal(slot in polys, points !== undefined, `${name}: slot ${slot}`);
      if (points) assert.deepEqual(pointsOf(polys[slot]), points, `${name}: slot ${slot}`);
    });
  }
  assert.deepEqual(flatkit.GyroidConnectOpenPolys([], 1, 3, 3, 0, 0, 0), { success: true, polys: [] });
  const input = [line(0.2, 0.5, 0.8, 0.5)];
  assert.deepEqual(
    flatkit.GyroidConnectOpenPolys(input, 2, 2, 1, 12345, 0.5, 0.25),
    flatkit.GyroidConnectOpenPolys(input, 2, 2, 1, 0, 0.5, 0.25),
    'the fifth argument has no effect',
  );
  assert.deepEqual(flatkit.GyroidConnectOpenPolys(input, 2, 2, 1, 'x', 0.5, 0.25), {
    success: false,
    error: "GyroidConnectOpenPolysWorker : Expected a 'number' as 5 arguments, but got a 'string'",
  });
  assert.throws(() => flatkit.GyroidConnectOpenPolys([new Float32Array(4)], 1, 0, 0, 0, 0, 0));
  for (const [nx, ny] of [
    [-1, -1],
    [999, 1000],
  ]) {
    assert.deepEqual(flatkit.GyroidConnectOpenPolys(input, 1, nx, ny, 0, 0, 0), {
      success: false,
      error: 'GyroidConnectOpenPolysWorker error ',
    });
  }
});

test('tiled gyroid lines keep every point and leave no ends to join', () => {
  const unit = flatkit.GyroidSlice(0.3, 128).polys.map((l) => line(...l.flatMap((p) => [p.x, p.y])));
  const unitPoints = unit.reduce((sum, b) => sum + b.byteLength / 8, 0);
  const [nx, ny, cell] = [5, 4, 3];
  const { success, polys } = flatkit.GyroidConnectOpenPolys(unit, cell, nx, ny, 0, -1, 2);
  assert.equal(success, true);
  assert.equal(polys.length, (nx + 1) * (ny + 1) * unit.length);
  const live = Object.values(polys).map(pointsOf);
  assert.ok(live.length < polys.length, 'some lines were joined');
  assert.equal(live.reduce((sum, p) => sum + p.length / 2, 0), (nx + 1) * (ny + 1) * unitPoints);
  const ends = live.filter((p) => p.length > 0).map((p) => [
    [p[0], p[1]],
    [p[p.length - 2], p[p.length - 1]],
  ]);
  const tolerance = f32(0.1);
  for (let a = 0; a < ends.length; a++) {
    for (let b = a + 1; b < ends.length; b++) {
      for (const ea of ends[a]) {
        for (const eb of ends[b]) {
          assert.ok(Math.hypot(ea[0] - eb[0], ea[1] - eb[1]) > tolerance, `lines ${a} and ${b} could still join`);
        }
      }
    }
  }
});
