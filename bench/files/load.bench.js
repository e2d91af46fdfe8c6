'use strict';
// Prints the time to load, end to end from JS (read, weld, box, result
// buffers), generated files: a 2,000,000-triangle binary STL of a height
// field (about 100 MB), a 1,000,000-triangle binary STL of a rippled sphere
// (about 50 MB, every vertex repeated in the six triangles around it) and an
// OBJ of about 100 MB. Run after a build: node bench/files/load.bench.js
// The height field serves the import bench too.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadAddon } = require('../../tests/support/addons.js');
const { rippledSphere, writeBinaryStl } = require('../support/models.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

// A wavy height field of (n + 1)^2 vertices and 2 n^2 triangles.
function heightField(n) {
  const positions = new Float32Array(3 * (n + 1) * (n + 1));
  for (let j = 0, v = 0; j <= n; ++j) {
    for (let i = 0; i <= n; ++i, v += 3) {
      positions[v] = i * 0.173;
      positions[v + 1] = j * 0.219;
      positions[v + 2] = Math.sin(i * 0.05) * Math.cos(j * 0.07) * 12.5;
    }
  }
  const indices = new Int32Array(6 * n * n);
  for (let j = 0, t = 0; j < n; ++j) {
    for (let i = 0; i < n; ++i, t += 6) {
      const a = j * (n + 1) + i;
      indices.set([a, a + 1, a + n + 2, a, a + n + 2, a + n + 1], t);
    }
  }
  return { positions, indices };
}

function writeObj(file, { positions, indices }) {
  const lines = [];
  for (let v = 0; v < positions.length; v += 3) {
    lines.push(`v ${positions[v].toFixed(6)} ${positions[v + 1].toFixed(6)} ${positions[v + 2].toFixed(6)}`);
  }
  for (let t = 0; t < indices.length; t += 3) {
    lines.push(`f ${indices[t] + 1} ${indices[t + 1] + 1} ${indices[t + 2] + 1}`);
  }
  fs.writeFileSync(file, `${lines.join('\n')}\n`);
}

function load(file) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    new volcore.Geometry().load(file, false, 0, (result) => {
      if (!result.success) reject(new Error(result.error));
      resolve({ seconds: Number(process.hrtime.bigint() - start) / 1e9, triangles: result.indices.length / 12 });
    }, () => {});
  });
}

async function report(name, file, target) {
  const megabytes = fs.statSync(file).size / 1e6;
  await load(file);
  const runs = [];
  for (let i = 0; i < 3; ++i) runs.push(await load(file));
  const best = Math.min(...runs.map((r) => r.seconds));
  console.log(`load ${name}, ${runs[0].triangles} triangles, ${megabytes.toFixed(1)} MB: ` +
    `${best.toFixed(3)} s best of 3 (target <= ${target} s)`);
}

async function main() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'volcore-load-bench-'));
  try {
    const stl = path.join(dir, 'field.stl');
    writeBinaryStl(stl, heightField(1000));
    await report('binary STL', stl, 1.2);
    fs.rmSync(stl);
    const sphere = path.join(dir, 'sphere.stl');
    writeBinaryStl(sphere, rippledSphere(1000000));
    await report('rippled sphere binary STL', sphere, 0.35);
    fs.rmSync(sphere);
    const obj = path.join(dir, 'field.obj');
    writeObj(obj, heightField(1125));
    await report('OBJ', obj, 1.5);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

if (require.main === module) main();

module.exports = { heightField };
