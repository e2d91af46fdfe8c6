'use strict';
// flatkit's boolean operations and round offsets against an independent
// geometry library as a peer: shapely (python3-shapely), run once on the same
// random star polygons. Areas agree within 1e-6 relative. Skips itself with a
// message when python3 or shapely is missing.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon } = require('../support/addons.js');
const { randomSource, pathBuffer, starPolygon, treeArea, shapelyPython, runShapely } = require('./clippingSupport.js');

const flatkit = loadAddon('flatkit');

// Reads {pairs: [[a, b], ...], buffers: [[polygon, d], ...]} on standard
// input and prints the areas of the four operations of each pair and of each
// round buffer (1024 segments a quarter circle).
const PEER = `
import json, sys
from shapely.geometry import Polygon
job = json.load(sys.stdin)
pairs = []
for a, b in job["pairs"]:
    a, b = Polygon(a), Polygon(b)
    pairs.append([a.intersection(b).area, a.union(b).area, a.difference(b).area, a.symmetric_difference(b).area])
buffers = [Polygon(p).buffer(d, 1024).area for p, d in job["buffers"]]
print(json.dumps({"pairs": pairs, "buffers": buffers}))
`;

const python = shapelyPython();
const peerMissing = python === null && 'python3-shapely is not installed (apt-get install python3-shapely)';

test('boolean operations and round offsets of random star polygons agree with shapely', { skip: peerMissing }, () => {
  const random = randomSource(2405);
  const star = () =>
    starPolygon(random, 5 + Math.floor(56 * random()), 2e7 * (random() - 0.5), 2e7 * (random() - 0.5), 1e7, 8e7);
  const pairs = Array.from({ length: 30 }, () => [star(), star()]);
  const buffers = Array.from({ length: 30 }, () => [star(), 1e5 + 2e6 * random()]);
  const peer = JSON.parse(runShapely(python, PEER, { pairs, buffers }));

  const relative = (actual, expected) => Math.abs(actual - expected) / Math.abs(expected);
  pairs.forEach(([a, b], k) => {
    [0, 1, 2, 3].forEach((code, operation) => {
      const result = flatkit.clipperExecutePathToPolyTree(code, [pathBuffer(a)], true, [pathBuffer(b)], true, 0, 0, 0);
      const area = treeArea(result.polytree);
      const expected = peer.pairs[k][operation];
      assert.ok(relative(area, expected) < 1e-6, `pair ${k}, code ${code}: ${area} against ${expected}`);
    });
  });
  buffers.forEach(([polygon, d], k) => {
    const result = flatkit.clipperOffsetToPolyTree([[pathBuffer(polygon)]], 1, 4, false, 0, false, 0, d, 0);
    const area = treeArea(result.polytree);
    assert.ok(relative(area, peer.buffers[k]) < 1e-6, `polygon ${k} by ${d}: ${area} against ${peer.buffers[k]}`);
  });
});
