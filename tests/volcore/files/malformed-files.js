'use strict';
// Malformed mesh files and failing writes, one row per message: the text the
// readers and writers print on standard error and the `error` the operation
// answers. Run as a script (node malformed-files.js <dir>), it runs every
// row in this process, marking on standard error where each row starts, and
// prints the results as the last line of standard output.
const fs = require('node:fs');
const path = require('node:path');
const { run, buffersOf, box, bytesOf, version2, trvScene } = require('./meshfiles.js');

const triangle = { positions: [0, 0, 0, 1, 0, 0, 0, 1, 0], indices: [0, 1, 2] };
const vertices3 = 'v 0 0 0\nv 1 0 0\nv 0 1 0\n';
const asciiStart = 'solid x\nfacet normal 0 0 1\nouter loop\n';
const padding = ' '.repeat(80);
// A whole ASCII STL solid of one facet.
const asciiSolid = 'solid a\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nendloop\nendfacet\nendsolid a\n';

// Writes a file into the directory and returns its path.
function written(dir, name, content) {
  fs.writeFileSync(path.join(dir, name), content);
  return path.join(dir, name);
}

// A binary STL of two triangles, cut after `length` bytes.
const binaryStl = (length) => Buffer.concat([Buffer.alloc(80), bytesOf([Uint32Array, [2]]), Buffer.alloc(100)])
  .subarray(0, length);

// A whole binary STL of two triangles whose last corner coordinate of
// triangle t is `value`.
function binaryStlWith(t, value) {
  const bytes = binaryStl(184);
  bytes.writeFloatLE(value, 84 + 50 * t + 44);
  return bytes;
}

const LOAD = 'LoadFileAsyncWorker error : ';
const TRV = 'LoadTRVAsyncWorker error : ';
const EXPORT = 'ExportFileAsyncWorker error : ';

// Each row: the file name and content to load, or an operation of its own.
const rows = [
  { name: 'binary mesh: first word missing', file: ['a.bin', ''], stderr: 'IOError: bad format (7).\n', error: `${LOAD}readBin error` },
  { name: 'binary mesh: header length missing', file: ['a.bin', bytesOf([Int32Array, [2]], [Uint8Array, [0, 0]])], stderr: 'IOError: bad format (1).\n', error: `${LOAD}readBin error` },
  { name: 'binary mesh: float count missing', file: ['a.bin', bytesOf([Int32Array, [2, 12, 3]])], stderr: 'IOError: bad format (2).\n', error: `${LOAD}readBin error` },
  { name: 'binary mesh: index past the vertices', file: ['a.trvmesh', version2({ positions: triangle.positions, indices: [0, 1, 3] })], stderr: 'IOError: bad format (9).\n', error: `${LOAD}readBin error` },
  { name: 'binary mesh: coordinate not a number', file: ['a.trvmesh', version2({ positions: [0, 0, 0, 1, 0, 0, 0, NaN, 0], indices: [0, 1, 2] })], stderr: 'IOError: bad format (11). 2\n', error: `${LOAD}readBin error` },
  { name: 'binary mesh: legacy coordinate infinite', file: ['a.bin', bytesOf([Int32Array, [2]], [Float32Array, [...Array(12).fill(0), 0, 0, 0, 0, -Infinity, 0, ...Array(6).fill(0)]])], stderr: 'IOError: bad format (11). 1\n', error: `${LOAD}readBin error` },
  { name: 'binary mesh: legacy trailing bytes missing', file: ['a.bin', bytesOf([Int32Array, [1]], [Float32Array, [0, 0, 0, 0, 0, 1, 0, 1, 0, 0]])], stderr: 'IOError: bad format (8).\n', error: `${LOAD}readBin error` },
  { name: 'OBJ: coordinate not a number', file: ['a.obj', `v 0 0 0\nv 1 nan 0\n${vertices3}f 1 2 3\n`], stderr: 'Error: readOBJ() vertex on line 2 should have at least 3 coordinates', error: `${LOAD}readOBJ error` },
  { name: 'OBJ: coordinate infinite', file: ['a.obj', `${vertices3}v 0 0 -inf\nf 1 2 3\n`], stderr: 'Error: readOBJ() vertex on line 4 should have at least 3 coordinates', error: `${LOAD}readOBJ error` },
  { name: 'OBJ: vertex of two numbers', file: ['a.obj', 'v 1 2\n'], stderr: 'Error: readOBJ() vertex on line 1 should have at least 3 coordinates', error: `${LOAD}readOBJ error` },
  { name: 'OBJ: normal of two numbers', file: ['a.obj', `${vertices3}vn 1 2\n`], stderr: 'Error: readOBJ() normal on line 4 should have 3 coordinates', error: `${LOAD}readOBJ error` },
  { name: 'OBJ: element in no known form', file: ['a.obj', `${vertices3}f 1 2 x\n`], stderr: 'Error: readOBJ() face on line 4 has invalid element format\n', error: `${LOAD}readOBJ error` },
  { name: 'OBJ: normals on some corners only', file: ['a.obj', `${vertices3}f 1 2//1 3\n`], stderr: 'Error: readOBJ() face on line 4 has invalid format parameters\n', error: `${LOAD}readOBJ error` },
  { name: 'OBJ: reference 0', file: ['a.obj', `${vertices3}f 0 1 2\n`], stderr: 'Error: readOBJ() face on line 4 has invalid element format\n', error: `${LOAD}readOBJ error` },
  { name: 'OBJ: reference past the vertices', file: ['a.obj', `${vertices3}f 1 2 4\n`], stderr: 'Error: readOBJ() face on line 4 has invalid element format\n', error: `${LOAD}readOBJ error` },
  { name: 'OBJ: reference beyond 32 bits', file: ['a.obj', `${vertices3}f 4294967297 2 3\n`], stderr: 'Error: readOBJ() face on line 4 has invalid element format\n', error: `${LOAD}readOBJ error` },
  { name: 'OBJ: relative reference beyond 32 bits', file: ['a.obj', `${vertices3}f 1 2 -4294967295\n`], stderr: 'Error: readOBJ() face on line 4 has invalid element format\n', error: `${LOAD}readOBJ error` },
  { name: 'OBJ: coordinate beyond the float range', file: ['a.obj', `v 0 0 0\nv 1e39 0 0\n${vertices3}f 1 2 3\n`], stderr: 'Error: readOBJ() vertex on line 2 should have at least 3 coordinates', error: `${LOAD}readOBJ error` },
  { name: 'STL: header shorter than 80 bytes', file: ['a.stl', 'solid x\n'], stderr: 'IOError: too short (1).\n', error: `${LOAD}readSTL error` },
  { name: 'STL: solid header without a count', file: ['a.stl', `solid x${' '.repeat(74)}`], stderr: 'IOError: too short (3).\n', error: `${LOAD}readSTL error` },
  { name: 'ASCII STL: bad facet line', file: ['a.stl', `solid x\nfacet normals 0 0 1\n${padding}`], stderr: 'IOError: bad format (1).\n', stdout: 'facet: facet\nnormal: normals\n', error: `${LOAD}readSTL error` },
  { name: 'ASCII STL: not outer loop', file: ['a.stl', `solid x\nfacet normal 0 0 1\nouter space\n${padding}`], stderr: 'IOError: bad format (2).\n', error: `${LOAD}readSTL error` },
  { name: 'ASCII STL: vertex of two numbers', file: ['a.stl', `${asciiStart}vertex 1 2 endloop\n${padding}`], stderr: 'IOError: bad format (3).\n', error: `${LOAD}readSTL error` },
  { name: 'ASCII STL: coordinate beyond the float range', file: ['a.stl', `${asciiStart}vertex 1 -1e39 3\n${padding}`], stderr: 'IOError: bad format (3).\n', error: `${LOAD}readSTL error` },
  { name: 'ASCII STL: coordinate not a number', file: ['a.stl', `${asciiStart}vertex 1 2 nan\n${padding}`], stderr: 'IOError: bad format (3).\n', error: `${LOAD}readSTL error` },
  { name: 'ASCII STL: coordinate infinite', file: ['a.stl', `${asciiStart}vertex infinity 2 3\n${padding}`], stderr: 'IOError: bad format (3).\n', error: `${LOAD}readSTL error` },
  { name: 'ASCII STL: text after the padding', file: ['a.stl', `${asciiSolid}\0\x1a\njunk\n`], stderr: 'IOError: bad format (1).\n', stdout: 'facet: junk\nnormal: \n', error: `${LOAD}readSTL error` },
  { name: 'ASCII STL: other word in a loop', file: ['a.stl', `${asciiStart}vertex 1 2 3 normal\n${padding}`], stderr: 'IOError: bad format (4).\n', error: `${LOAD}readSTL error` },
  { name: 'ASCII STL: endfacet missing', file: ['a.stl', `${asciiStart}vertex 1 2 3 endloop endsolid\n${padding}`], stderr: 'IOError: bad format (5).\n', error: `${LOAD}readSTL error` },
  { name: 'ASCII STL: second solid cut short', file: ['a.stl', `${asciiSolid}${asciiStart}vertex 1 2`], stderr: 'IOError: bad format (3).\n', error: `${LOAD}readSTL error` },
  { name: 'ASCII STL: second solid without endsolid', file: ['a.stl', `${asciiSolid}solid b\n${padding}`], stderr: 'IOError: bad format (1).\n', stdout: 'facet: \nnormal: \n', error: `${LOAD}readSTL error` },
  { name: 'binary STL: count missing', file: ['a.stl', binaryStl(82)], stderr: 'IOError: bad format (7).\n', error: `${LOAD}readSTL error` },
  { name: 'binary STL: normal missing', file: ['a.stl', binaryStl(84 + 50 + 4)], stderr: 'IOError: bad format (8). 1\n', error: `${LOAD}readSTL error` },
  { name: 'binary STL: corner missing', file: ['a.stl', binaryStl(84 + 20)], stderr: 'IOError: bad format (9).\n', error: `${LOAD}readSTL error` },
  { name: 'binary STL: attribute missing', file: ['a.stl', binaryStl(84 + 49)], stderr: 'IOError: bad format (10).\n', error: `${LOAD}readSTL error` },
  { name: 'binary STL: coordinate not a number', file: ['a.stl', binaryStlWith(1, NaN)], stderr: 'IOError: bad format (11). 1\n', error: `${LOAD}readSTL error` },
  { name: 'binary STL: coordinate infinite', file: ['a.stl', binaryStlWith(0, Infinity)], stderr: 'IOError: bad format (11). 0\n', error: `${LOAD}readSTL error` },
  { name: 'binary STL: count beyond the file', file: ['a.stl', Buffer.concat([Buffer.alloc(80), bytesOf([Uint32Array, [100000000]])])], stderr: 'IOError: bad format (8). 0\n', error: `${LOAD}readSTL error` },
  { name: 'binary STL: count beyond 32-bit vertex numbers', file: ['a.stl', Buffer.concat([Buffer.alloc(80), bytesOf([Uint32Array, [4000000000]])])], stderr: 'IOError: bad format (7).\n', error: `${LOAD}readSTL error` },
  { name: 'load: unknown extension', file: ['a.obj.zip', vertices3], stderr: '', error: `${LOAD}File not known error` },
  { name: 'load: no extension', file: ['obj', vertices3], stderr: '', error: `${LOAD}File not known error` },
  { name: 'load: vertices without faces', file: ['a.obj', vertices3], stderr: '', error: `${LOAD}stl empty` },
  { name: 'load: version-2 mesh without vertices', file: ['a.trvmesh', bytesOf([Int32Array, [2, 12, 0, 0, 0]])], stderr: '', error: `${LOAD}stl empty` },
  { name: 'load: missing file', run: (g, dir) => run(g, 'load', path.join(dir, 'none.stl'), false, 0), stderr: '', error: (dir) => `${LOAD}FILE_NOT_FOUND ${path.join(dir, 'none.stl')}` },
  // The open would stop at the NUL byte: nul.obj would be read as an STL file.
  { name: 'load: path with a NUL byte', run: (g, dir) => run(g, 'load', written(dir, 'nul.obj', `${vertices3}f 1 2 3\n`) + '\0.stl', false, 0), stderr: '', error: (dir) => `${LOAD}FILE_NOT_FOUND ${path.join(dir, 'nul.obj\0.stl')}` },
  { name: 'loadTRV: missing file', run: (g, dir) => run(g, 'loadTRV', path.join(dir, 'none.trv'), 0, 0, false, false), stderr: '', error: (dir) => `${TRV}FILE_NOT_FOUND ${path.join(dir, 'none.trv')}` },
  { name: 'loadTRV: path with a NUL byte', run: (g, dir) => run(g, 'loadTRV', written(dir, 'nul.trv', trvScene(0, 0, version2(triangle))) + '\0x', 68, 0, false, false), stderr: '', error: (dir) => `${TRV}FILE_NOT_FOUND ${path.join(dir, 'nul.trv\0x')}` },
  { name: 'loadTRV: length field missing', trv: [Buffer.alloc(14), 68, 0], stderr: 'IOError: bad format (7).\n', error: `${TRV}readTrvBin error` },
  { name: 'loadTRV: negative section length', trv: [Buffer.concat([trvScene(0, 0, version2(triangle))]).fill(0xff, 12, 16), 68, 0], stderr: 'IOError: bad format (7).\n', error: `${TRV}readTrvBin error` },
  { name: 'loadTRV: offset past the end', trv: [trvScene(0, 0, version2(triangle)), 68, 4294967280], stderr: 'IOError: bad format (7).\n', error: `${TRV}readTrvBin error` },
  { name: 'loadTRV: blob of another size', trv: [trvScene(0, 0, version2(triangle)), 72, 0], stderr: 'IOError: bad format (9).\n', error: `${TRV}readTrvBin error` },
  { name: 'loadTRV: coordinate not a number', trv: [trvScene(0, 0, version2({ positions: [NaN, 0, 0, 1, 0, 0, 0, 1, 0], indices: [0, 1, 2] })), 68, 0], stderr: 'IOError: bad format (11). 0\n', error: `${TRV}readTrvBin error` },
  { name: 'loadTRV: empty blob', trv: [trvScene(0, 0, bytesOf([Int32Array, [0]])), 4, 0], stderr: '', error: `${TRV}stl empty` },
  { name: 'import: no vertices', run: (g) => run(g, 'import', new ArrayBuffer(0), new ArrayBuffer(0), true), stderr: '', error: 'ImportAsyncWorker error : stl empty' },
  { name: 'import: index past the vertices', run: (g) => run(g, 'import', ...buffersOf({ positions: triangle.positions, indices: [0, 1, 3] }), false), stderr: '', error: 'ImportAsyncWorker error : Cpp exception' },
  { name: 'importRaw: no whole vertex', run: (g) => run(g, 'importRaw', new ArrayBuffer(8), true), stderr: '', error: 'ImportRawAsyncWorker error : stl empty' },
  { name: 'export: unknown extension', export: 'a.txt', stderr: '', error: `${EXPORT}File not known error` },
  { name: 'export: no extension', export: 'stl', stderr: '', error: `${EXPORT}File not known error` },
  // The open would stop at the NUL byte and write a.txt.
  { name: 'export: path with a NUL byte', export: 'a.txt\0.stl', stderr: '', error: `${EXPORT}Unable to write file` },
  { name: 'export: binary mesh in a missing directory', export: 'none/a.bin', stderr: '', error: `${EXPORT}Unable to write file` },
  { name: 'export: STL in a missing directory', export: 'none/a.stl', stderr: (dir) => `IOError: ${path.join(dir, 'none/a.stl')} could not be opened for writing.\n`, error: `${EXPORT}test error` },
  { name: 'export: OBJ in a missing directory', export: 'none/a.obj', stderr: (dir) => `IOError: writeOBJ() could not open ${path.join(dir, 'none/a.obj')}\n`, error: `${EXPORT}test error` },
  { name: 'export: binary mesh on a full disk', export: 'full.trvmesh', stderr: '', error: `${EXPORT}test error` },
  { name: 'export: STL on a full disk', export: 'full.stl', stderr: '', error: `${EXPORT}test error` },
  { name: 'export: OBJ on a full disk', export: 'full.obj', stderr: '', error: `${EXPORT}test error` },
  { name: 'export: index past the vertices', run: (g, dir) => run(g, 'export', ...buffersOf({ positions: triangle.positions, indices: [0, 1, 3] }), path.join(dir, 'bad.stl'), 0), stderr: '', error: `${EXPORT}Cpp exception` },
];

// The operation of a row, run on a new Geometry.
function operationOf(row, volcore, dir) {
  const geometry = new volcore.Geometry();
  if (row.run) return row.run(geometry, dir);
  if (row.file) return run(geometry, 'load', written(dir, ...row.file), false, 0);
  if (row.trv) {
    const [content, blobSize, blobOffset] = row.trv;
    return run(geometry, 'loadTRV', written(dir, 'scene.trv', content), blobSize, blobOffset, false, false);
  }
  return run(geometry, 'export', ...buffersOf(box()), path.join(dir, row.export), 0);
}

const ROW_MARK = '@@row ';
const RESULTS_MARK = '@@results ';

async function runAll(dir) {
  const { loadAddon } = require('../../support/addons.js');
  const volcore = loadAddon('volcore');
  volcore.setDebug(false, false);
  // Files whose writes meet a full disk.
  for (const name of ['full.trvmesh', 'full.stl', 'full.obj']) fs.symlinkSync('/dev/full', path.join(dir, name));
  const results = [];
  for (let i = 0; i < rows.length; ++i) {
    process.stdout.write(`\n${ROW_MARK}${i}\n`);
    process.stderr.write(`\n${ROW_MARK}${i}\n`);
    results.push((await operationOf(rows[i], volcore, dir)).result);
  }
  process.stdout.write(`\n${ROW_MARK}end\n`);
  process.stderr.write(`\n${ROW_MARK}end\n`);
  process.stdout.write(`${RESULTS_MARK}${JSON.stringify(results)}\n`);
}

// What one stream printed for each row, split at the row marks (each mark
// is a line of its own, after a line end of its own, so that a message
// without a line end keeps its exact text).
function splitByRow(text) {
  return text.split(new RegExp(`\n${ROW_MARK}[^\n]*\n`)).slice(1, -1);
}

if (require.main === module) runAll(process.argv[2]);

module.exports = { rows, splitByRow, RESULTS_MARK };
