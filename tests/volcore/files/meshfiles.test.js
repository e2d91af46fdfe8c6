'use strict';
// load, loadTRV, import, importRaw and export end to end through the addon:
// round trips through every format, the layouts, centring, welding, the
// Geometry's path and the progress reported.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { pbkdf2 } = require('node:crypto');
const fs = require('node:fs');
const path = require('node:path');
const { loadAddon } = require('../../support/addons.js');
const {
  run, meshOf, trianglePositions, buffersOf, box, bunny, bytesOf, version2, trvScene, scratchDirectory,
} = require('./meshfiles.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);
const dir = scratchDirectory();
test.after(() => fs.rmSync(dir, { recursive: true, force: true }));

function write(name, bytes) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

async function succeed(geometry, method, ...args) {
  const outcome = await run(geometry, method, ...args);
  assert.equal(outcome.result.success, true, `${method}: ${outcome.result.error}`);
  return outcome;
}

async function importWelded(mesh) {
  return meshOf((await succeed(new volcore.Geometry(), 'import', ...buffersOf(mesh), false)).result);
}

test('the entries check their arguments, and throw for an object that is not an ArrayBuffer', () => {
  const geometry = new volcore.Geometry();
  const neverCalled = () => assert.fail('a rejected call must not call back');
  const [positions, indices] = buffersOf(box());
  const cases = [
    [() => geometry.loadTRV('a.trv', 1, 2, true, 0, neverCalled, neverCalled),
      "Geometry3D.loadTRV : Expected a 'boolean' as 5 arguments, but got a 'number'"],
    [() => geometry.import(positions, indices, true, neverCalled),
      'Geometry3D.import : Expected 5 arguments, but got 4'],
    [() => geometry.importRaw(null, true, neverCalled, neverCalled),
      "Geometry3D.importRaw : Expected a 'object' as 1 arguments, but got a 'null'"],
    [() => geometry.export(positions, indices, 'a.stl', '7', neverCalled, neverCalled),
      "Geometry3D.export : Expected a 'number' as 4 arguments, but got a 'string'"],
  ];
  for (const [call, message] of cases) assert.equal(call(), message);
  assert.throws(() => geometry.import(new Float32Array(9), indices, true, neverCalled, neverCalled));
  assert.throws(() => geometry.importRaw(new Float32Array(9), true, neverCalled, neverCalled));
  assert.throws(() => geometry.export(positions, {}, 'a.stl', 0, neverCalled, neverCalled));
});

test('a box and the bunny written to every format load back with the same welded mesh', async () => {
  for (const [name, mesh] of [['box', box(1, 2, 3)], ['bunny', bunny()]]) {
    const welded = await importWelded(mesh);
    for (const extension of ['stl', 'obj', 'trvmesh']) {
      const file = path.join(dir, `${name}.${extension}`);
      const exported = await succeed(new volcore.Geometry(), 'export', ...buffersOf(welded), file, 0);
      assert.deepEqual(exported.result, { success: true });
      const loaded = meshOf((await succeed(new volcore.Geometry(), 'load', file, false, 0)).result);
      assert.deepEqual(loaded.positions, welded.positions, `${name}.${extension}: welded vertices`);
      assert.equal(loaded.indices.length, welded.indices.length, `${name}.${extension}: triangle count`);
      assert.deepEqual(trianglePositions(loaded), trianglePositions(welded), `${name}.${extension}: triangles`);
    }
  }
});

test('one triangle is exported to a 68-byte binary mesh file with the caller value in its header', async () => {
  const triangle = { positions: [0, 0, 0, 1, 0, 0, 0, 1, 0], indices: [0, 1, 2] };
  for (const [value, word] of [[7, 7], [-1, 4294967295]]) {
    const file = path.join(dir, 'triangle.trvmesh');
    await succeed(new volcore.Geometry(), 'export', ...buffersOf(triangle), file, value);
    const bytes = fs.readFileSync(file);
    assert.deepEqual(bytes, version2(triangle, word));
    assert.equal(bytes.length, 68);
    assert.equal(bytes.readUInt32LE(16), word);
  }
});

test('the format follows the last extension of the file name, in any case', async () => {
  const mesh = box();
  for (const [name, firstBytes] of [['upper.OBJ', 'v '], ['mixed.Stl', '\0\0\0\0'], ['double.stl.bin', '\x02\0\0\0']]) {
    const file = path.join(dir, name);
    await succeed(new volcore.Geometry(), 'export', ...buffersOf(mesh), file, 0);
    assert.equal(fs.readFileSync(file).subarray(0, firstBytes.length).toString('latin1'), firstBytes, name);
    const loaded = await succeed(new volcore.Geometry(), 'load', file, false, 0);
    assert.equal(meshOf(loaded.result).indices.length, 36, name);
  }
});

// The text of an ASCII STL solid of the mesh's triangles, moved by dx along X.
function asciiSolid(name, mesh, dx) {
  const facets = trianglePositions(mesh).map((corners) => {
    const vertices = [0, 3, 6].map((k) => `    vertex ${corners[k] + dx} ${corners[k + 1]} ${corners[k + 2]}\n`);
    return `  facet normal 0 0 0\n   outer loop\n${vertices.join('')}   endloop\n  endfacet\n`;
  });
  return `solid ${name}\n${facets.join('')}endsolid ${name}\n`;
}

test('an ASCII STL of two or three solids loads the facets of every one', async () => {
  for (const count of [2, 3]) {
    const bodies = Array.from({ length: count }, (_, k) => asciiSolid(`body${k}`, box(), 2 * k));
    const file = write(`solids${count}.stl`, bodies.join(''));
    const loaded = meshOf((await succeed(new volcore.Geometry(), 'load', file, false, 0)).result);
    const expected = Array.from({ length: count }, (_, k) =>
      trianglePositions(box()).map((corners) => corners.map((v, i) => (i % 3 === 0 ? v + 2 * k : v)))).flat();
    assert.equal(loaded.indices.length, 36 * count);
    assert.deepEqual(trianglePositions(loaded).map((corners) => Array.from(corners)), expected);
  }
});

test('an ASCII STL as old tools write it loads the same triangles', async () => {
  const solid = asciiSolid('body', box(), 0);
  const variants = [
    { name: 'NUL bytes after the last endsolid', text: solid + '\0'.repeat(300) },
    { name: 'a Ctrl-Z after the last endsolid', text: solid + '\x1a' },
    { name: 'line ends, NUL bytes and a Ctrl-Z', text: solid + '\r\n\0\0\n\x1a\0' },
    { name: 'padding before a second solid', text: solid + '\0\0\n' + solid },
    { name: 'facet normals that are no number', text: solid.replaceAll('normal 0 0 0', 'normal nan nan nan') },
  ];
  for (const { name, text } of variants) {
    const loaded = meshOf((await succeed(new volcore.Geometry(), 'load', write('old.stl', text), false, 0)).result);
    const solids = text.split('endsolid').length - 1;
    assert.equal(loaded.indices.length, 36 * solids, name);
    assert.deepEqual(trianglePositions(loaded).slice(0, 12).map((corners) => Array.from(corners)),
      trianglePositions(box()).map((corners) => Array.from(corners)), name);
  }
});

test('a legacy binary mesh stores its corners z, y, x', async () => {
  const file = write('legacy.bin', bytesOf([Int32Array, [1]], [Float32Array, [3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0]]));
  const { result } = await succeed(new volcore.Geometry(), 'load', file, false, 0);
  assert.deepEqual(meshOf(result).positions, Float32Array.from([1, 2, 3, 4, 5, 6, 7, 8, 9]));
});

test('loadTRV reads the blob after the padded section and the offset', async () => {
  const blob = version2(box(10, 20, 30));
  const scene = trvScene(5, 3, blob);
  assert.deepEqual(scene.subarray(27), blob);
  const file = write('scene.trv', scene);
  const geometry = new volcore.Geometry();
  const { result } = await succeed(geometry, 'loadTRV', file, blob.length, 3, false, true);
  assert.deepEqual(meshOf(result), await importWelded(box(10, 20, 30)));
  assert.equal(geometry.path, file);
});

test('centring moves the box centre to the origin and answers it as formerCenter', async () => {
  const mesh = box(10, 20, 30);
  const stl = path.join(dir, 'centred.stl');
  await succeed(new volcore.Geometry(), 'export', ...buffersOf(mesh), stl, 0);
  const trv = write('centred.trv', trvScene(0, 0, version2(mesh)));
  const centred = { min: Float32Array.from([-5, -10, -15]), max: Float32Array.from([5, 10, 15]) };
  const kept = { min: Float32Array.from([0, 0, 0]), max: Float32Array.from([10, 20, 30]) };
  const runs = [
    ['load', [stl, true, 0], centred, [5, 10, 15]],
    ['load', [stl, false, 0], kept, [0, 0, 0]],
    ['loadTRV', [trv, version2(mesh).length, 0, true, false], centred, [5, 10, 15]],
    ['import', [...buffersOf(mesh), true], centred, [5, 10, 15]],
    ['import', [...buffersOf(mesh), false], kept, [0, 0, 0]],
    // importRaw answers the centre whether it moves the mesh or not.
    ['importRaw', [Float32Array.from(trianglePositions(mesh).flat()).buffer, true], centred, [5, 10, 15]],
    ['importRaw', [Float32Array.from(trianglePositions(mesh).flat()).buffer, false], kept, [5, 10, 15]],
  ];
  for (const [method, args, boundingBox, formerCenter] of runs) {
    const { result } = await succeed(new volcore.Geometry(), method, ...args);
    assert.deepEqual(result.boundingBox, boundingBox, `${method} ${args[args.length - 1]}`);
    assert.deepEqual(result.formerCenter, Float32Array.from(formerCenter), `${method} ${args[args.length - 1]}`);
    assert.equal(result.volume, 0);
    assert.deepEqual(Object.keys(result), ['vertices', 'indices', 'formerCenter', 'boundingBox', 'volume', 'success']);
  }
});

test('importRaw welds the corners that the triangles of a soup share', async () => {
  const square = [0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0];
  const runs = [
    [square, 4, 2],
    // A trailing vertex that makes no triangle stays.
    [[0, 0, 0, 1, 0, 0, 0, 1, 0, 5, 5, 5], 4, 1],
  ];
  for (const [soup, vertices, triangles] of runs) {
    const { result } = await succeed(new volcore.Geometry(), 'importRaw', Float32Array.from(soup).buffer, false);
    assert.equal(result.vertices.length, 12 * vertices);
    assert.equal(result.indices.length, 12 * triangles);
  }
});

test('load welds vertices within the cells of epsilon', async () => {
  const near = { positions: [0, 0, 0, 1, 0, 0, 0, 1, 0, 0.004, 0, 0, 1, 0, 0, 0, 1, 0.001], indices: [0, 1, 2, 3, 4, 5] };
  const file = path.join(dir, 'near.trvmesh');
  await succeed(new volcore.Geometry(), 'export', ...buffersOf(near), file, 0);
  for (const [epsilon, vertices] of [[0, 5], [0.001, 3]]) {
    const { result } = await succeed(new volcore.Geometry(), 'load', file, false, epsilon);
    assert.equal(result.vertices.length, 12 * vertices, `epsilon ${epsilon}`);
  }
});

test('the Geometry keeps the path of every load and "ImportAsync" after every import', async () => {
  const geometry = new volcore.Geometry();
  const missing = path.join(dir, 'missing.stl');
  const failed = await run(geometry, 'load', missing, false, 0);
  assert.deepEqual(failed.result, { success: false, error: `LoadFileAsyncWorker error : FILE_NOT_FOUND ${missing}` });
  assert.equal(geometry.path, missing);

  await run(geometry, 'import', new ArrayBuffer(0), new ArrayBuffer(0), false);
  assert.equal(geometry.path, 'ImportAsync');
  await succeed(geometry, 'importRaw', Float32Array.from([0, 0, 0, 1, 0, 0, 0, 1, 0]).buffer, false);
  assert.equal(geometry.path, 'ImportAsync');
  const file = path.join(dir, 'kept.obj');
  await succeed(geometry, 'export', ...buffersOf(box()), file, 0);
  assert.equal(geometry.path, 'ImportAsync');
});

// Progress reaches JS rounded down to multiples of 4, never the same value
// twice in a row, rising within each phase (values may be skipped while the
// JS thread is busy). load has two phases, the reader's and then the weld's,
// which starts again from 0; import and importRaw have the weld's only.
function assertSteps(progress, highest, phases) {
  for (const value of progress) assert.equal(value % 4, 0, `progress ${value}`);
  assert.ok(progress.every((v, i) => i === 0 || v !== progress[i - 1]), `repeated: ${progress}`);
  const falls = progress.filter((v, i) => i > 0 && v < progress[i - 1]).length;
  assert.ok(falls <= phases - 1, `more than ${phases} rising runs: ${progress}`);
  assert.ok(progress.every((v) => v >= 0 && v <= highest), `at most ${highest}: ${progress}`);
}

test('load reports the reader\'s progress in steps of 4', async () => {
  const big = { positions: new Float32Array(3 * 40000).map((_, i) => i % 7919), indices: new Int32Array(3 * 40000) };
  big.indices.forEach((_, i) => { big.indices[i] = i % 40000; });
  const file = write('big.trvmesh', version2(big));
  const { progress } = await succeed(new volcore.Geometry(), 'load', file, false, 0);
  assert.ok(progress.length > 0);
  assertSteps(progress, 96, 2);
});

test('import and importRaw report only the weld, from 1000 vertices on; export reports nothing', async () => {
  const small = await run(new volcore.Geometry(), 'import', ...buffersOf(box()), false);
  assert.deepEqual(small.progress, []);
  const soup = new Float32Array(9 * 20000).map((_, i) => i);
  const raw = await succeed(new volcore.Geometry(), 'importRaw', soup.buffer, false);
  assert.ok(raw.progress.length > 0);
  assertSteps(raw.progress, 48, 1);
  const exported = await succeed(new volcore.Geometry(), 'export', ...buffersOf(bunny()), path.join(dir, 'b.stl'), 0);
  assert.deepEqual(exported.progress, []);
});

// Resolves as the operation does, or rejects after 5 s, so that an operation
// that blocks for ever fails the test; `release` then unblocks it.
function withinFiveSeconds(outcome, release) {
  let timer;
  const late = new Promise((resolve, reject) => {
    timer = setTimeout(() => {
      release();
      reject(new Error('no result within 5 s'));
    }, 5000);
  });
  return Promise.race([outcome, late]).finally(() => clearTimeout(timer));
}

test('load and loadTRV open only regular files, without waiting, and follow symbolic links', async () => {
  const fifo = path.join(dir, 'pipe.obj');
  execFileSync('mkfifo', [fifo]);
  // A reader blocked in its open gets an end of file once a writer came and went.
  const releaseFifo = () => fs.closeSync(fs.openSync(fifo, fs.constants.O_WRONLY | fs.constants.O_NONBLOCK));
  const folder = path.join(dir, 'folder.stl');
  fs.mkdirSync(folder);
  const device = path.join(dir, 'zero.stl');
  fs.symlinkSync('/dev/zero', device);
  for (const file of [fifo, folder, device]) {
    for (const [method, job, args] of [['load', 'LoadFileAsyncWorker', [false, 0]],
      ['loadTRV', 'LoadTRVAsyncWorker', [68, 0, false, false]]]) {
      const { result } = await withinFiveSeconds(run(new volcore.Geometry(), method, file, ...args), releaseFifo);
      assert.deepEqual(result, { success: false, error: `${job} error : FILE_NOT_FOUND ${file}` }, `${method} ${file}`);
    }
  }
  const linked = path.join(dir, 'linked.trvmesh');
  fs.symlinkSync(write('target.trvmesh', version2(box())), linked);
  const { result } = await succeed(new volcore.Geometry(), 'load', linked, false, 0);
  assert.equal(meshOf(result).indices.length, 36);
});

// Keeps every thread of Node's pool busy for a while, so that a job queued
// now starts only after the JS thread has done what follows.
function occupyThePool() {
  const threads = Number(process.env.UV_THREADPOOL_SIZE) || 4;
  const busy = [];
  for (let i = 0; i < threads; ++i) {
    busy.push(new Promise((resolve) => pbkdf2('secret', 'salt', 200000, 64, 'sha512', resolve)));
  }
  return Promise.all(busy);
}

// Detaches the buffers as a transfer to a worker would, and lets the
// collector free their memory.
function transferAway(...buffers) {
  structuredClone(buffers, { transfer: buffers });
  global.gc();
}

test('import and importRaw work on copies: buffers transferred right after the call change nothing', async () => {
  const mesh = bunny();
  const soup = Float32Array.from(trianglePositions(mesh).flat());
  const runs = [['import', () => [...buffersOf(mesh), true]], ['importRaw', () => [soup.slice().buffer, true]]];
  for (const [method, argsOf] of runs) {
    const expected = (await succeed(new volcore.Geometry(), method, ...argsOf())).result;
    const args = argsOf();
    const busy = occupyThePool();
    const outcome = run(new volcore.Geometry(), method, ...args);
    transferAway(...args.filter((arg) => arg instanceof ArrayBuffer));
    assert.equal(args[0].byteLength, 0);
    assert.deepEqual((await outcome).result, expected, method);
    await busy;
  }
});
