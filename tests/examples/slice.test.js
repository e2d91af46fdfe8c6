'use strict';
// The main job end to end: examples/slice.js run as a user runs it, on a
// small model file, its layer images decoded and compared with the pixels
// the model must cover; and its exit status and message when it fails.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFile } = require('node:child_process');
const sharp = require('sharp');
const { root, buildDir } = require('../support/addons.js');
const { box, writeBinaryStl } = require('../support/meshes.js');

// Runs the example; resolves with its exit code and output.
function runExample(...args) {
  return new Promise((resolve) => {
    execFile(process.execPath, [path.join(root, 'examples', 'slice.js'), ...args], (error, stdout, stderr) =>
      resolve({ code: error ? error.code : 0, stdout, stderr }));
  });
}

// The size and channel count a PNG file stores, and its grey values row by
// row from the top.
async function decode(file) {
  const { width, height, channels } = await sharp(file).metadata();
  const pixels = await sharp(file).extractChannel(0).raw().toBuffer();
  return { pixels, width, height, channels };
}

const workDir = fs.mkdtempSync(path.join(os.tmpdir(), 'slice-example-'));
test.after(() => fs.rmSync(workDir, { recursive: true, force: true }));

// An L of two 1.5-high boxes: a 4 × 2 bar and, 0.5 above it in Y, a 2 × 1.5
// block on its left half. load centres the model's footprint on the origin,
// and the 60 × 80 image of 0.1 units per pixel is centred there too: every
// edge falls on a pixel boundary. Layers of 0.5 cut the boxes at 1/6, 1/2 and
// 5/6 of their height.
const model = path.join(workDir, 'l.stl');
writeBinaryStl(model, [box([-2, -2, 3], [2, 0, 4.5]), box([-2, 0.5, 3], [0, 2, 4.5])]);
// Which pixels the L covers, rows counted from the top of the picture: Y from
// -2 to 0 is rows 20 to 39 counted from the bottom (Y = -4), rows 40 to 59
// from the top; Y from 0.5 to 2 is rows 20 to 34 from the top.
const inL = (row, column) =>
  (row >= 40 && row <= 59 && column >= 10 && column <= 49) || (row >= 20 && row <= 34 && column >= 10 && column <= 29);
const IMAGE = ['--pixel', '0.1', '--width', '60', '--height', '80'];

test('every layer is written and covers exactly the model, Y pointing up', async () => {
  const outDir = path.join(workDir, 'layers');
  const { code, stdout, stderr } = await runExample(model, outDir, '--layer', '0.5', ...IMAGE);
  assert.equal(code, 0, stderr);
  assert.match(stdout, /layer 3\/3/);
  assert.match(stdout, /wrote 3 layers/);

  const files = fs.readdirSync(outDir).sort();
  assert.deepEqual(files, ['layer-00000.png', 'layer-00001.png', 'layer-00002.png']);
  for (const file of files) {
    const { pixels, width, height, channels } = await decode(path.join(outDir, file));
    assert.deepEqual([width, height, channels], [60, 80, 1], file);
    for (let row = 0; row < height; ++row) {
      for (let column = 0; column < width; ++column) {
        const expected = inL(row, column) ? 255 : 0;
        assert.equal(pixels[row * width + column], expected, `${file}: column ${column}, row ${row}`);
      }
    }
  }
});

test('a failure exits non-zero with its message', async (t) => {
  const cases = [
    {
      name: 'an image too large to draw names the layer',
      args: [model, path.join(workDir, 'too-large'), '--layer', '0.5', '--width', '70000', '--height', '70000'],
      message: /layer \d+: RasterizerWorker error : image size out of range/,
    },
    { name: 'a model that does not exist', args: [path.join(workDir, 'missing.stl'), workDir], message: /\S/ },
    { name: 'no model', args: [], message: /^usage: node examples\/slice\.js/m },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const { code, stderr } = await runExample(...c.args);
      assert.equal(code, 1);
      assert.match(stderr, c.message);
    });
  }
});

test('a bad option is refused by name before anything is written', async (t) => {
  const cases = [
    ['--layer', 'abc'], ['--layer'], ['--layer', '-1'], ['--layer', '0'], ['--layer', '--pixel'],
    ['--pixel', '0'], ['--pixel', '-5'], ['--pixel', 'abc'], ['--width', '12.5'], ['--height'],
  ];
  // The option last, so that a missing value is missing indeed; the runs go
  // side by side, each into a folder of its own.
  const outDir = (k) => path.join(workDir, `refused-${k}`);
  const runs = await Promise.all(cases.map((option, k) => runExample(model, outDir(k), ...IMAGE, ...option)));
  for (const [k, option] of cases.entries()) {
    await t.test(option.join(' '), () => {
      assert.equal(runs[k].code, 1);
      assert.match(runs[k].stderr, new RegExp(`^${option[0]} (must be|needs a value)`, 'm'));
      assert.equal(fs.existsSync(outDir(k)), false, 'nothing written');
    });
  }
});

// The sanitizer pass runs the example against the sanitizer build: the addon
// it loads is the one of the build under test.
test('the example loads volcore from the build under test', () => {
  require(path.join(root, 'examples', 'slice.js'));
  const loaded = Object.keys(require.cache).filter((file) => path.basename(file) === 'volcore.node');
  assert.deepEqual(loaded, [path.join(buildDir, 'Release', 'volcore.node')]);
});
