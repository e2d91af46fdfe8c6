'use strict';
// Shared by the clipping tests and the clipping benchmark: seeded random
// polygons, path buffers for flatkit's module functions, and the reading of
// the polygon trees they answer, and the python that runs the shapely peer.
const { spawnSync } = require('node:child_process');
const { randomSource } = require('../support/random.js');

// A path buffer: the points [[x, y], ...] as 32-bit integer x, y pairs.
function pathBuffer(points) {
  const words = new Int32Array(2 * points.length);
  points.forEach(([x, y], i) => {
    words[2 * i] = x;
    words[2 * i + 1] = y;
  });
  return words.buffer;
}

// A simple polygon, counter-clockwise with integer vertices: n points at
// increasing random angles around (cx, cy), at random radii in
// [rMin, rMax]. Every ray from the centre crosses it once.
function starPolygon(random, n, cx, cy, rMin, rMax) {
  const gaps = Array.from({ length: n }, () => 0.5 + random());
  const total = gaps.reduce((sum, gap) => sum + gap, 0);
  let angle = 2 * Math.PI * random();
  return gaps.map((gap) => {
    angle += (2 * Math.PI * gap) / total;
    const radius = rMin + (rMax - rMin) * random();
    return [Math.round(cx + radius * Math.cos(angle)), Math.round(cy + radius * Math.sin(angle))];
  });
}

// The points of a contour buffer (32-bit x, y pairs, little-endian).
function contourPoints(buffer) {
  const view = new DataView(buffer.buffer, buffer.byteOffset, buffer.byteLength);
  const points = [];
  for (let offset = 0; offset + 8 <= buffer.byteLength; offset += 8) {
    points.push([view.getInt32(offset, true), view.getInt32(offset + 4, true)]);
  }
  return points;
}

// The signed area of a closed polygon (positive counter-clockwise).
function shoelace(points) {
  let twice = 0;
  for (let i = 0; i < points.length; ++i) {
    const [x0, y0] = points[i];
    const [x1, y1] = points[(i + 1) % points.length];
    twice += x0 * y1 - x1 * y0;
  }
  return twice / 2;
}

// The area that a polygon tree covers: closed contours at even depth count,
// those at odd depth (holes) subtract.
function treeArea(tree) {
  const sum = (nodes, depth) =>
    nodes.reduce((area, node) => {
      const own = node.IsOpen ? 0 : Math.abs(shoelace(contourPoints(node.m_polygonBuffer)));
      return area + (depth % 2 === 0 ? own : -own) + sum(node.m_Childs, depth + 1);
    }, 0);
  return sum(tree.m_Childs, 0);
}

// The first python 3 that imports shapely (Debian's python3-shapely serves
// /usr/bin/python3, which another python3 may shadow on the PATH), or null.
function shapelyPython() {
  const candidates = ['python3', '/usr/bin/python3'];
  return candidates.find((python) => spawnSync(python, ['-c', 'import shapely']).status === 0) ?? null;
}

// Runs a python script under shapelyPython() with `input` as JSON on its
// standard input and returns its standard output.
function runShapely(python, script, input) {
  const run = spawnSync(python, ['-c', script], { input: JSON.stringify(input), encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`shapely peer failed: ${run.stderr}`);
  return run.stdout;
}

module.exports = {
  randomSource, pathBuffer, starPolygon, contourPoints, shoelace, treeArea, shapelyPython, runShapely,
};
