'use strict';
// The main job end to end: examples/slice.js run as a user runs it, on a
// small model file, its layer images decoded and compared with the pixels
// the model must cover; what it leaves in a folder used before; and its exit
// status and message when it fails or refuses.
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
  // The progress lines, each over the one before: the slicing stage shows
  // its own percentages, rising to 100, between the load's and the layers'.
  const lines = stdout.split(/[\r\n]/).map((line) => line.trim()).filter(Boolean);
  const stageOf = (line) => line.split(' ')[0];
  const slicing = lines.filter((line) => stageOf(line) === 'slicing')
    .map((line) => Number(/^slicing (\d+)%$/.exec(line)[1]));
  assert.ok(slicing.every((percent, i) => i === 0 || percent > slicing[i - 1]), `rising: ${slicing}`);
  assert.equal(slicing.at(-1), 100);
  const stages = lines.map(stageOf).filter((stage, i, all) => stage !== all[i - 1]);
  assert.deepEqual(stages.slice(stages.indexOf('slicing') - 1, stages.indexOf('slicing') + 2),
    ['loading', 'slicing', 'layer'], `${stages}`);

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

// The names and contents of the files in a folder (a folder's content is
// null); null when there is no such folder.
function folderContents(dir) {
  if (!fs.existsSync(dir)) return null;
  return Object.fromEntries(fs.readdirSync(dir, { withFileTypes: true }).map((entry) =>
    [entry.name, entry.isDirectory() ? null : fs.readFileSync(path.join(dir, entry.name), 'latin1')]));
}

// Files that a run must keep: names near the example's layer-NNNNN.png but
// not its own.
const OTHER_FILES = ['notes.txt', 'preview.png', 'layer-0001.png', 'layer-000001.png', 'layer-00001.PNG',
  'layer-00001.png.bak', 'old-layer-00001.png'];

// Writes the files into a new folder, each holding its own name.
function folderWith(dir, names) {
  fs.mkdirSync(dir);
  for (const name of names) fs.writeFileSync(path.join(dir, name), name);
}

test('the command run again into the folder leaves exactly the new layers and the other files', async () => {
  const outDir = path.join(workDir, 'again');
  folderWith(outDir, OTHER_FILES);
  // First a 3 × 5 box 0.5 high with the default sizes: 10 layers of 0.05,
  // the footprint and 10 pixels either side of 0.05, 80 × 120 pixels.
  const tall = path.join(workDir, 'box.stl');
  writeBinaryStl(tall, [box([0, 0, 0], [3, 5, 0.5])]);
  const first = await runExample(tall, outDir);
  assert.equal(first.code, 0, first.stderr);
  assert.equal(fs.readdirSync(outDir).length, OTHER_FILES.length + 10);
  // A layer of a print of 100,000 layers or more.
  fs.writeFileSync(path.join(outDir, 'layer-123456.png'), 'earlier');

  // Then the L in layers of 0.5: 3 layers.
  const second = await runExample(model, outDir, '--layer', '0.5', ...IMAGE);
  assert.equal(second.code, 0, second.stderr);
  const layers = ['layer-00000.png', 'layer-00001.png', 'layer-00002.png'];
  assert.deepEqual(fs.readdirSync(outDir).sort(), [...OTHER_FILES, ...layers].sort());
  for (const name of OTHER_FILES) assert.equal(fs.readFileSync(path.join(outDir, name), 'latin1'), name);
  for (const file of layers) {
    const { pixels, width, height } = await decode(path.join(outDir, file));
    assert.deepEqual([width, height], [60, 80], file);
    assert.equal(pixels.filter((v) => v === 255).length, 40 * 20 + 20 * 15, file);
  }
});

// A 29.55 × 7.2 box away from the origin: 591 × 144 pixels of 0.05, which the
// load, centring it in single precision, leaves a hair wider on one side.
const plank = path.join(workDir, 'plank.stl');
writeBinaryStl(plank, [box([0.3, 0.1, 0], [29.85, 7.3, 1])]);
const PLANK_IMAGE = ['--layer', '0.5', '--pixel', '0.05'];

test('a model that fits the image exactly fills it on every layer', async () => {
  const outDir = path.join(workDir, 'plank');
  const { code, stderr } = await runExample(plank, outDir, ...PLANK_IMAGE, '--width', '591', '--height', '144');
  assert.equal(code, 0, stderr);
  const files = fs.readdirSync(outDir).sort();
  assert.deepEqual(files, ['layer-00000.png', 'layer-00001.png']);
  for (const file of files) {
    const { pixels, width, height } = await decode(path.join(outDir, file));
    assert.deepEqual([width, height], [591, 144], file);
    assert.ok(pixels.every((v) => v === 255), `${file}: not every pixel cured`);
  }
});

// A 25 m square plate, 1 mm thick: 500,000 pixels of 0.05 mm either way.
const plate = path.join(workDir, 'plate.stl');
writeBinaryStl(plate, [box([0, 0, 0], [25000, 25000, 1])]);

test('a run refused leaves the folder as it was', async (t) => {
  // What the message of each run says, given its folder.
  const needs = () => 'the model needs 591 × 144 px at 0.05 per pixel';
  const tooLarge = (size) => () => `image size out of range: ${needs()}, in an image of ${size} px`;
  const cases = [
    { name: 'one column short', args: ['--width', '590', '--height', '144'], message: needs },
    { name: 'one row short', args: ['--width', '591', '--height', '143'], message: needs },
    { name: 'a width short, the height fitted to the model', args: ['--width', '400'], message: needs },
    {
      name: 'an image too large to draw',
      args: ['--width', '70000', '--height', '70000'],
      message: tooLarge('70000 × 70000'),
    },
    {
      name: 'a model too large for any image, by default',
      model: plate,
      args: [],
      message: () => 'image size out of range: the model needs 500000 × 500000 px at 0.05 per pixel',
    },
    {
      name: 'a folder of a layer file\'s name',
      args: [],
      folder: 'layer-00001.png',
      message: (outDir) => `cannot remove the layers of an earlier print from ${outDir}: layer-00001.png is a folder`,
    },
  ];
  // Each into a folder of its own holding an earlier print's layers and
  // other files; the runs go side by side.
  const outDir = (k) => path.join(workDir, `kept-${k}`);
  const before = cases.map((c, k) => {
    folderWith(outDir(k), [...OTHER_FILES, 'layer-00000.png', 'layer-00002.png']);
    if (c.folder) fs.mkdirSync(path.join(outDir(k), c.folder));
    return folderContents(outDir(k));
  });
  const runs = await Promise.all(cases.map((c, k) => runExample(c.model ?? plank, outDir(k), ...PLANK_IMAGE,
    ...c.args)));
  for (const [k, c] of cases.entries()) {
    await t.test(c.name, () => {
      assert.equal(runs[k].code, 1);
      assert.ok(runs[k].stderr.includes(c.message(outDir(k))), runs[k].stderr);
      assert.deepEqual(folderContents(outDir(k)), before[k]);
    });
  }
});

test('a failure exits non-zero with its message', async (t) => {
  const cases = [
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
