'use strict';
// The area of a layer of a model made of closed bodies, computed from their
// triangles without the slicer: the plane z cuts each body into segments,
// and rows y across the section, a small fraction of a pixel apart, cross
// them. Along a row, a body covers what lies between its 1st and 2nd
// crossing, its 3rd and 4th and so on (even-odd: the way its faces turn
// does not matter). The material of the row is the union of the solids'
// intervals less the cavities', with the captive parts' (what stands wholly
// inside a cavity) added back; the area is the length it covers, summed over
// the rows, times their spacing.

// A mesh as typed arrays ({positions, indices}) from its buffers ({position, index}).
const typed = ({ position, index }) => ({ positions: new Float32Array(position), indices: new Int32Array(index) });

// The segments the plane z cuts from the mesh's triangles, as [x0, y0, x1, y1].
// A corner on the plane counts as above it: an edge that crosses the plane is
// cut at one point, the same for both its triangles.
function segmentsAt({ positions, indices }, z) {
  const segments = [];
  for (let t = 0; t < indices.length; t += 3) {
    const crossings = [];
    for (let k = 0; k < 3; ++k) {
      const a = 3 * indices[t + k];
      const b = 3 * indices[t + ((k + 1) % 3)];
      if (positions[a + 2] < z === positions[b + 2] < z) continue;
      const s = (z - positions[a + 2]) / (positions[b + 2] - positions[a + 2]);
      crossings.push(positions[a] + s * (positions[b] - positions[a]),
        positions[a + 1] + s * (positions[b + 1] - positions[a + 1]));
    }
    if (crossings.length === 4) segments.push(crossings);
  }
  return segments;
}

// The intervals of x the mesh's section at height z covers on the rows
// y = y0 + (k + 0.5) dy it meets, added to `byRow` (row k to a list of
// intervals). A segment crosses a row when one end lies below it and the
// other on it or above, so that a row through a corner of the section is
// crossed once by its two sides or by neither.
function addRowIntervals(byRow, mesh, z, { y0, dy }) {
  const crossings = new Map();
  for (const [xa, ya, xb, yb] of segmentsAt(mesh, z)) {
    if (ya === yb) continue;
    const first = Math.floor((Math.min(ya, yb) - y0) / dy - 0.5);
    const last = Math.ceil((Math.max(ya, yb) - y0) / dy - 0.5);
    for (let k = first; k <= last; ++k) {
      const y = y0 + (k + 0.5) * dy;
      if (ya <= y === yb <= y) continue;
      if (!crossings.has(k)) crossings.set(k, []);
      crossings.get(k).push(xa + ((y - ya) / (yb - ya)) * (xb - xa));
    }
  }
  for (const [k, xs] of crossings) {
    xs.sort((a, b) => a - b);
    if (!byRow.has(k)) byRow.set(k, []);
    for (let i = 0; i + 1 < xs.length; i += 2) byRow.get(k).push([xs[i], xs[i + 1]]);
  }
  return byRow;
}

// The union of intervals, as sorted disjoint intervals.
function unite(intervals) {
  const united = [];
  for (const [from, to] of [...intervals].sort((a, b) => a[0] - b[0])) {
    const last = united[united.length - 1];
    if (last && from <= last[1]) last[1] = Math.max(last[1], to);
    else united.push([from, to]);
  }
  return united;
}

// The sorted disjoint intervals a less the sorted disjoint intervals b.
function subtract(a, b) {
  const left = [];
  for (const [from, to] of a) {
    let start = from;
    for (const [cutFrom, cutTo] of b) {
      if (cutTo <= start || cutFrom >= to) continue;
      if (cutFrom > start) left.push([start, cutFrom]);
      start = Math.max(start, cutTo);
    }
    if (start < to) left.push([start, to]);
  }
  return left;
}

// The area of the material at height z of closed bodies ({positions,
// indices} each): the solids united, less the cavities, with the captive
// parts added back. Rows are `dy` apart, on the same grid for every body.
function materialArea({ solids, cavities = [], captives = [] }, z, dy) {
  const rows = { y0: 0, dy };
  const [solid, cavity, captive] = [solids, cavities, captives].map((meshes) =>
    meshes.reduce((byRow, mesh) => addRowIntervals(byRow, mesh, z, rows), new Map()));
  let covered = 0;
  for (const k of new Set([...solid.keys(), ...captive.keys()])) {
    const emptied = subtract(unite(solid.get(k) || []), unite(cavity.get(k) || []));
    const material = unite([...emptied, ...(captive.get(k) || [])]);
    for (const [from, to] of material) covered += to - from;
  }
  return covered * dy;
}

module.exports = { typed, materialArea, unite, subtract };
