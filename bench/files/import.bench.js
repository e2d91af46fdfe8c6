'use strict';
// Prints the time that import, importRaw and export of the 2,000,000-triangle
// height field of load.bench.js take end to end from JS, and the part of it
// spent in the entry on the JS thread, where the caller's buffers are copied
// so that a buffer transferred meanwhile is never read. Run after a build:
// node bench/files/import.bench.js
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { loadAddon } = require('../../tests/support/addons.js');
const { heightField } = require('./load.bench.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

// One call: the milliseconds until the entry returned and until the result came.
function timed(method, args) {
  return new Promise((resolve, reject) => {
    const start = process.hrtime.bigint();
    const milliseconds = () => Number(process.hrtime.bigint() - start) / 1e6;
    let entry = 0;
    const started = new volcore.Geometry()[method](...args, (result) => {
      if (!result.success) reject(new Error(`${method}: ${result.error}`));
      resolve({ entry, whole: milliseconds() });
    }, () => {});
    entry = milliseconds();
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
  });
}

async function report(name, method, args) {
  await timed(method, args);
  const runs = [];
  for (let i = 0; i < 5; ++i) runs.push(await timed(method, args));
  const best = runs.reduce((a, b) => (b.whole < a.whole ? b : a));
  const entry = Math.min(...runs.map((r) => r.entry));
  console.log(`${name}: ${best.whole.toFixed(1)} ms best of 5, entry ${entry.toFixed(1)} ms ` +
    `(${((100 * entry) / best.whole).toFixed(1)} % of the whole)`);
}

async function main() {
  const { positions, indices } = heightField(1000);
  const soup = new Float32Array(3 * indices.length);
  indices.forEach((v, i) => soup.set(positions.subarray(3 * v, 3 * v + 3), 3 * i));
  const triangles = indices.length / 3;
  await report(`import ${triangles} triangles`, 'import', [positions.buffer, indices.buffer, false]);
  await report(`importRaw ${triangles} triangles`, 'importRaw', [soup.buffer, false]);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'volcore-import-bench-'));
  try {
    for (const extension of ['stl', 'trvmesh']) {
      await report(`export ${triangles} triangles, ${extension}`, 'export',
        [positions.buffer, indices.buffer, path.join(dir, `field.${extension}`), 0]);
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main();
