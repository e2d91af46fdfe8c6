'use strict';
// admesh (the Debian package) as an independent oracle: an indexed mesh is
// written as a binary STL and admesh's report on it is read back.
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

// Binary STL of an indexed mesh ({positions, indices} typed arrays): the
// 80-byte header, the triangle count, then per triangle its unit normal
// (admesh measures the volume with it), its three corners and a zero
// attribute word.
function binaryStl({ positions, indices }) {
  const bytes = Buffer.alloc(84 + (50 * indices.length) / 3);
  bytes.writeUInt32LE(indices.length / 3, 80);
  for (let t = 0; 3 * t < indices.length; ++t) {
    const [a, b, c] = [0, 1, 2].map((k) => positions.subarray(3 * indices[3 * t + k], 3 * indices[3 * t + k] + 3));
    const u = [0, 1, 2].map((axis) => b[axis] - a[axis]);
    const v = [0, 1, 2].map((axis) => c[axis] - a[axis]);
    const normal = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]];
    const length = Math.hypot(...normal) || 1;
    const values = [...normal.map((n) => n / length), ...a, ...b, ...c];
    values.forEach((value, k) => bytes.writeFloatLE(value, 84 + 50 * t + 4 * k));
  }
  return bytes;
}

// Runs admesh with `options` on the mesh and returns its report: `text`,
// and `number(label)`, the value printed after a label such as "Volume",
// "Min X" or "Facets with 1 disconnected edge" (the final column where two
// are printed).
function admesh(mesh, options = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'volcore-admesh-'));
  try {
    const file = path.join(dir, 'mesh.stl');
    fs.writeFileSync(file, binaryStl(mesh));
    const text = execFileSync('admesh', [...options, file], { encoding: 'utf8' });
    const number = (label) => {
      const line = new RegExp(`${label}\\s*[:=]\\s*(-?[\\d.]+)(?:\\s+(-?[\\d.]+))?`).exec(text);
      if (line === null) throw new Error(`admesh printed no "${label}":\n${text}`);
      return Number(line[2] ?? line[1]);
    };
    return { text, number };
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

// Whether admesh is installed (tests that ask it skip their admesh checks
// without it).
const admeshInstalled = (() => {
  try {
    execFileSync('admesh', ['--version'], { stdio: 'ignore' });
    return true;
  } catch {
    return false;
  }
})();

module.exports = { admesh, admeshInstalled, binaryStl };
