'use strict';
// A real layer's infill end to end: the bunny sliced at mid-height gives its
// fill area, the gyroid lines of one cell are tiled over the area's box and
// joined, and the joined lines are clipped to the area as open paths. Every
// clipped point lies in the area, and the lines cover it at the density the
// cell size was chosen for.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../../support/addons');
const { bunnySoup, zRange, pointsOf } = require('../sliceZSupport');
const { pathBuffer, contourPoints, shoelace } = require('../clippingSupport');

const flatkit = loadAddon('flatkit');

// Clipping runs on integer coordinates: micrometres.
const SCALE = 1000;
const LINE_WIDTH = 0.1;
const DENSITY = 0.2;

function sliceAt(soup, z) {
  return new Promise((resolve) => {
    assert.equal(flatkit.slicerSliceZ(z, soup, {}, {}, resolve, () => {}), null);
  });
}

// Every ring of the fill area (outlines and holes alike) as [[x, y], ...].
function ringsOf(polygons) {
  return polygons.flatMap((polygon) => [
    pointsOf(polygon).map(([x, y]) => [x, y]),
    ...ringsOf(polygon.inner || []),
  ]);
}

function evenOddInside(rings, [x, y]) {
  let inside = false;
  for (const ring of rings) {
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      const [xi, yi] = ring[i];
      const [xj, yj] = ring[j];
      if (yi > y !== yj > y && x < ((xj - xi) * (y - yi)) / (yj - yi) + xi) inside = !inside;
    }
  }
  return inside;
}

function distanceToRings(rings, [x, y]) {
  let best = Infinity;
  for (const ring of rings) {
    for (let i = 0, j = ring.length - 1; i < ring.length; j = i++) {
      const [ax, ay] = ring[j];
      const [bx, by] = ring[i];
      const [dx, dy] = [bx - ax, by - ay];
      const t = Math.max(0, Math.min(1, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy || 1)));
      best = Math.min(best, Math.hypot(x - ax - t * dx, y - ay - t * dy));
    }
  }
  return best;
}

function unitLength(polys) {
  let length = 0;
  for (const line of polys) {
    for (let k = 1; k < line.length; k++) length += Math.hypot(line[k].x - line[k - 1].x, line[k].y - line[k - 1].y);
  }
  return length;
}

test('gyroid infill of a bunny layer fills the area at the chosen density', async () => {
  const soup = bunnySoup();
  const [lo, hi] = zRange(soup);
  const layer = await sliceAt(soup, (lo + hi) / 2);
  assert.equal(layer.success, true);
  const fill = layer.tops.flatMap((top) => top.fill_off);
  assert.ok(fill.length > 0);
  const rings = ringsOf(fill);
  // Outlines count, their holes subtract, islands in holes count again.
  const nestedArea = (polygons, sign) =>
    polygons.reduce(
      (sum, polygon) =>
        sum + sign * Math.abs(shoelace(pointsOf(polygon).map(([x, y]) => [x, y]))) + nestedArea(polygon.inner || [], -sign),
      0,
    );
  const area = nestedArea(fill, 1);
  assert.ok(area > 100, `fill area ${area}`);

  const unit = flatkit.GyroidSlice(0.3, 256).polys;
  const cell = (unitLength(unit) * LINE_WIDTH) / DENSITY;
  const all = rings.flat();
  const [minX, minY] = [Math.min(...all.map((p) => p[0])), Math.min(...all.map((p) => p[1]))];
  const [maxX, maxY] = [Math.max(...all.map((p) => p[0])), Math.max(...all.map((p) => p[1]))];
  const [nx, ny] = [Math.ceil((maxX - minX) / cell), Math.ceil((maxY - minY) / cell)];
  const buffers = unit.map((line) => new Float32Array(line.flatMap((p) => [p.x, p.y])).buffer);
  const tiled = flatkit.GyroidConnectOpenPolys(buffers, cell, nx, ny, 0, minX, minY);
  assert.equal(tiled.success, true);

  const toPath = (points) => pathBuffer(points.map(([x, y]) => [Math.round(x * SCALE), Math.round(y * SCALE)]));
  const lines = Object.values(tiled.polys).map((buffer) => {
    const xy = new Float32Array(buffer.buffer, buffer.byteOffset, buffer.byteLength / 4);
    return toPath(Array.from({ length: xy.length / 2 }, (_, k) => [xy[2 * k], xy[2 * k + 1]]));
  });
  const clipped = flatkit.clipperExecutePathToPolyTree(0, lines, false, rings.map(toPath), true, 0, 0, 0);
  assert.equal(clipped.success, true);
  let length = 0;
  for (const node of clipped.polytree.m_Childs) {
    assert.equal(node.IsOpen, 1);
    const points = contourPoints(node.m_polygonBuffer).map(([x, y]) => [x / SCALE, y / SCALE]);
    for (const point of points) {
      assert.ok(evenOddInside(rings, point) || distanceToRings(rings, point) < 2e-3, `(${point}) lies outside the fill area`);
    }
    for (let k = 1; k < points.length; k++) length += Math.hypot(points[k][0] - points[k - 1][0], points[k][1] - points[k - 1][1]);
  }
  const density = (length * LINE_WIDTH) / area;
  assert.ok(Math.abs(density - DENSITY) / DENSITY < 0.02, `density ${density}`);
});
