'use strict';
// The frame both bitmap addons share: module functions, argument and settings
// checks, the layer list and its clean functions, the group mask.
const test = require('node:test');
const assert = require('node:assert');
const { inspect } = require('node:util');
const {
  Image, SOLID, EMPTY, minimaSettings, suctionSettings, analyse, render, loadAddon,
} = require('../layers.js');

const ADDONS = [
  {
    name: 'minima',
    settings: minimaSettings,
    options: [],
    realKeys: [],
    // An image whose group 1 is exactly the pixels `draw` marks.
    scene: (width, height, draw) => draw(new Image(width, height, EMPTY), SOLID),
  },
  {
    name: 'suction',
    settings: suctionSettings,
    options: [false],
    realKeys: ['resolutionZ', 'resolutionXY', 'startX', 'startY', 'startZ'],
    scene: (width, height, draw) => draw(new Image(width, height, SOLID), EMPTY),
  },
];

const noop = () => {};

function throwsError(fn, message) {
  assert.throws(fn, (error) => {
    assert.strictEqual(error.constructor, Error);
    assert.strictEqual(error.message, message);
    return true;
  });
}

for (const spec of ADDONS) {
  const addon = loadAddon(spec.name);
  const callArgs = (...args) => [...args.slice(0, 2), ...spec.options, ...args.slice(2)];
  const start = (width = 8, height = 8, extra = {}) =>
    addon.InitAnalyseSlice(spec.settings(width, height, extra));
  const solidImage = () => new Image(8, 8, SOLID);

  test(`${spec.name}: five functions, in order, each returning undefined`, async () => {
    assert.deepStrictEqual(Object.keys(addon),
      ['AnalyseSlice', 'InitAnalyseSlice', 'GroupToBitmap', 'CleanPointer', 'CleanSlicePointer']);
    assert.strictEqual(start(), undefined);
    let done;
    const finished = new Promise((resolve) => { done = resolve; });
    assert.strictEqual(addon.AnalyseSlice(...callArgs(solidImage().buffer, 0, done)), undefined);
    await finished;
    assert.strictEqual(addon.GroupToBitmap(0, 0, noop), undefined);
    assert.strictEqual(addon.CleanSlicePointer(0), undefined);
    assert.strictEqual(addon.CleanPointer(), undefined);
  });

  test(`${spec.name}: argument errors throw their fixed texts and start nothing`, () => {
    start();
    const buffer = solidImage().buffer;
    const count = 3 + spec.options.length;
    const cases = [
      [() => addon.InitAnalyseSlice(), 'Expected exactly 1 argument'],
      [() => addon.InitAnalyseSlice(5), 'Expected an Object as 0 argument'],
      [() => addon.InitAnalyseSlice(() => {}), 'Object need argument "width"'],
      [() => addon.AnalyseSlice(buffer, 0), `Expected exactly ${count} argument`],
      [() => addon.AnalyseSlice(...callArgs(new Uint8Array(256), 0, noop)), 'Expected an ArrayBuffer as 0 argument'],
      [() => addon.AnalyseSlice(...callArgs(buffer, '0', noop)), 'Expected an Number as 1 argument'],
      [() => addon.AnalyseSlice(...callArgs(buffer, 0, 'f')), `Expected an Function as ${count - 1} argument`],
      [() => addon.GroupToBitmap(0, 0), 'Expected exactly 3 argument'],
      [() => addon.GroupToBitmap(0, 0, 'f'), 'Expected an Function as 2 argument'],
    ];
    if (spec.name === 'minima') {
      cases.push([() => addon.AnalyseSlice(buffer, 0, true), 'Expected an Function as 2 argument']);
    } else {
      cases.push([() => addon.AnalyseSlice(buffer, 0, true), 'Expected exactly 4 argument']);
      cases.push([() => addon.AnalyseSlice(buffer, 0, 1, noop), 'Expected an bool as 2 argument']);
    }
    for (const [call, message] of cases) throwsError(call, message);
    // Indexes go through Node-API's number conversion.
    for (const call of [() => addon.GroupToBitmap('a', 0, noop), () => addon.CleanSlicePointer()]) {
      assert.throws(call, { message: 'A number was expected' });
    }
  });

  test(`${spec.name}: a missing settings key names the first one missing and changes nothing`, async () => {
    start(8, 8, { numLayer: 7 });
    await analyse(addon, solidImage(), 0, ...spec.options);
    const settings = spec.settings(16, 16, { numLayer: 9, needBuffer: true });
    delete settings.height;
    delete settings.miniPixelNumber;
    throwsError(() => addon.InitAnalyseSlice(settings), 'Object need argument "height"');
    const result = await analyse(addon, solidImage(), 1, ...spec.options);
    assert.deepStrictEqual([result.width, result.height, result.sliceCount, result.pixelBuffer],
      [8, 8, 7, null]);
    // The list was not emptied: the layer went to position 1.
    assert.strictEqual((await render(addon, 1, 0)).length, 5);
    throwsError(() => addon.GroupToBitmap(2, 0, noop), 'Layer index out of range');
  });

  test(`${spec.name}: a rejected settings object changes nothing`, async () => {
    start(8, 8, { numLayer: 7 });
    await analyse(addon, solidImage(), 0, ...spec.options);
    const wholeNumber = (key, largest) => `Invalid value for "${key}": expected a whole number from 0 to ${largest}`;
    const cases = [
      ...[65536, NaN, 1e30, -1, 2.5, Infinity].map((width) => [{ width }, wholeNumber('width', 65535)]),
      [{ height: 70000 }, wholeNumber('height', 65535)],
      ...[-1, 2 ** 32, 0.5].map((numLayer) => [{ numLayer }, wholeNumber('numLayer', 4294967295)]),
      [{ miniPixelNumber: -1 }, wholeNumber('miniPixelNumber', 4294967295)],
      // Real numbers must stay finite as floats: 1e39 becomes infinity.
      ...spec.realKeys.flatMap((key) => [NaN, Infinity, -Infinity, 1e39, -1e39]
        .map((value) => [{ [key]: value }, `Invalid value for "${key}": expected a finite number`])),
      // Node-API's conversion errors, which are TypeErrors.
      [{ numLayer: 'x' }, 'A number was expected', TypeError],
      [{ needBuffer: 1 }, 'A boolean was expected', TypeError],
      [{ miniPixelNumber: {} }, 'A number was expected', TypeError],
    ];
    for (const [bad, message, type = Error] of cases) {
      // The valid keys read before the bad one must not be stored either.
      const settings = spec.settings(16, 16, { numLayer: 9, needBuffer: true, ...bad });
      assert.throws(() => addon.InitAnalyseSlice(settings),
        (error) => error.constructor === type && error.message === message, inspect(bad));
    }
    // The old size is in force and the list was not emptied: the layer went to position 1.
    const result = await analyse(addon, solidImage(), 1, ...spec.options);
    assert.deepStrictEqual([result.width, result.height, result.sliceCount, result.pixelBuffer], [8, 8, 7, null]);
    assert.strictEqual((await render(addon, 1, 0)).length, 5);
  });

  test(`${spec.name}: a buffer of another size than the image throws instead of being misread`, () => {
    start(8, 8);
    const detached = new ArrayBuffer(256);
    structuredClone(detached, { transfer: [detached] });
    // Shorter: it would be read past its end. Longer: a layer of another
    // print (16 x 16 after an 8 x 8 start) would be analysed as its first rows.
    const cases = [[new ArrayBuffer(255), 'fewer'], [new ArrayBuffer(0), 'fewer'], [detached, 'fewer'],
      [new ArrayBuffer(257), 'more'], [new ArrayBuffer(16 * 16 * 4), 'more']];
    for (const [buffer, relation] of cases) {
      assert.throws(() => addon.AnalyseSlice(...callArgs(buffer, 0, noop)), (error) => {
        assert.strictEqual(error.constructor, Error);
        assert.match(error.message, new RegExp(`${relation} than the 256 bytes of a 8 x 8 image`));
        return true;
      });
    }
  });

  test(`${spec.name}: extra arguments are ignored`, async () => {
    start(8, 8);
    const result = await new Promise((resolve) =>
      addon.AnalyseSlice(...callArgs(solidImage().buffer, 4, resolve), 'extra', 1));
    assert.strictEqual(result.layerIndex, 4);
  });

  test(`${spec.name}: out-of-range and released layers fail cleanly`, async () => {
    start(8, 8);
    await analyse(addon, solidImage(), 0, ...spec.options);
    await analyse(addon, solidImage(), 1, ...spec.options);
    throwsError(() => addon.GroupToBitmap(2, 0, noop), 'Layer index out of range');
    throwsError(() => addon.GroupToBitmap(65535, 0, noop), 'Layer index out of range');
    throwsError(() => addon.GroupToBitmap(0, 2, noop), 'Group index out of range');
    throwsError(() => addon.GroupToBitmap(0, 0xffffffff, noop), 'Group index out of range');
    throwsError(() => addon.CleanSlicePointer(2), 'Layer index out of range');
    addon.CleanSlicePointer(1);
    addon.CleanSlicePointer(1);
    throwsError(() => addon.GroupToBitmap(1, 0, noop), 'Layer pixels were released');
    // The next layer would be compared with released pixels: its callback gets an Error
    // and the layer is not appended.
    await assert.rejects(analyse(addon, solidImage(), 2, ...spec.options),
      { message: 'the pixels of the layer below were released' });
    throwsError(() => addon.CleanSlicePointer(2), 'Layer index out of range');
    // CleanPointer releases the rest and keeps every entry.
    addon.CleanPointer();
    addon.CleanPointer();
    throwsError(() => addon.GroupToBitmap(0, 0, noop), 'Layer pixels were released');
    addon.CleanSlicePointer(0);
  });

  test(`${spec.name}: indexes that are not whole numbers in range are refused, not wrapped`, async () => {
    start(8, 8);
    const bar = spec.scene(8, 8, (image, value) => image.rect(0, 0, 2, 0, value));
    await analyse(addon, bar, 0, ...spec.options);
    await analyse(addon, bar, 1, ...spec.options);
    for (const index of [65536, 65537, 2 ** 32 + 1, -1, 1.5, NaN, Infinity]) {
      throwsError(() => addon.GroupToBitmap(index, 1, noop), 'Layer index out of range');
      throwsError(() => addon.CleanSlicePointer(index), 'Layer index out of range');
      throwsError(() => addon.AnalyseSlice(...callArgs(bar.buffer, index, noop)), 'Layer index out of range');
    }
    for (const index of [2 ** 32, 2 ** 32 + 1, -1, 1.5, NaN]) {
      throwsError(() => addon.GroupToBitmap(1, index, noop), 'Group index out of range');
    }
    // Nothing was released or queued: layer 1 still renders, and the next
    // layer goes to position 2 with the largest index.
    assert.strictEqual((await render(addon, 1, 1))[0].length, 3);
    assert.strictEqual((await analyse(addon, bar, 65535, ...spec.options)).layerIndex, 65535);
    assert.strictEqual((await render(addon, 2, 1))[0].length, 3);
  });

  test(`${spec.name}: a queued rendering keeps its pixels when the layer is released`, async () => {
    start(8, 8);
    await analyse(addon, spec.scene(8, 8, (image, value) => image.rect(0, 0, 2, 0, value)), 0,
      ...spec.options);
    const rendering = render(addon, 0, 1);
    addon.CleanSlicePointer(0);
    addon.InitAnalyseSlice(spec.settings(8, 8));
    const [mask, width, height] = await rendering;
    assert.deepStrictEqual([[...mask], width, height], [[255, 255, 255], 3, 1]);
  });

  test(`${spec.name}: a new print called while a layer is queued starts once that layer is done`, async () => {
    start(8, 8, { needBuffer: true, numLayer: 3 });
    const queued = analyse(addon, solidImage(), 0, ...spec.options);
    addon.InitAnalyseSlice(spec.settings(16, 16, { needBuffer: true, numLayer: 5 }));
    const first = analyse(addon, new Image(16, 16, SOLID), 0, ...spec.options);
    const [old, fresh] = await Promise.all([queued, first]);
    // Each layer is reported with the settings of its own print, and the new
    // print's first layer lies on nothing.
    assert.deepStrictEqual([old.width, old.height, old.sliceCount, old.pixelBuffer.length], [8, 8, 3, 8 * 8 * 4]);
    assert.deepStrictEqual([old.layer.width, old.layer.height], [8, 8]);
    assert.deepStrictEqual([fresh.width, fresh.height, fresh.sliceCount, fresh.pixelBuffer.length],
      [16, 16, 5, 16 * 16 * 4]);
    throwsError(() => addon.GroupToBitmap(1, 0, noop), 'Layer index out of range');
  });

  test(`${spec.name}: calls out of the expected order fail or succeed, never crash`, async () => {
    // Layers sent without waiting, releases and new prints in between: each
    // call throws, calls back with an Error or calls back with its result.
    const attempt = (call) => {
      try {
        return call();
      } catch (error) {
        return error;
      }
    };
    start(8, 8);
    const calls = [];
    for (let k = 0; k < 24; ++k) {
      calls.push(analyse(addon, solidImage(), k, ...spec.options).catch((error) => error));
      if (k % 5 === 0) attempt(() => addon.CleanSlicePointer(0));
      if (k % 7 === 0) start(8, 8);
      if (k % 3 === 0) calls.push(attempt(() => render(addon, 0, 0).catch((error) => error)));
    }
    const outcomes = await Promise.all(calls);
    assert.ok(outcomes.some((outcome) => !(outcome instanceof Error)));
  });

  test(`${spec.name}: group mask and centre`, async () => {
    const cases = [
      { name: '3 x 1 bar', draw: (i, v) => i.rect(2, 3, 4, 3, v), mask: [255, 255, 255], size: [3, 1], centre: [1, 0] },
      {
        name: '4 x 4 block', draw: (i, v) => i.rect(1, 1, 4, 4, v),
        mask: new Array(16).fill(255), size: [4, 4], centre: [2, 2],
      },
      {
        // The pixel nearest the box's reference point (column 1, row 1) is not a
        // member; the first member in visiting order at the least distance wins.
        name: 'ring', draw: (i, v) => i.rect(0, 0, 2, 2, v).set(1, 1, i.get(7, 7)),
        mask: [255, 255, 255, 255, 0, 255, 255, 255, 255], size: [3, 3], centre: [1, 0],
      },
    ];
    for (const c of cases) {
      start(8, 8);
      await analyse(addon, spec.scene(8, 8, c.draw), 0, ...spec.options);
      const [mask, width, height, column, row] = await render(addon, 0, 1);
      assert.ok(Buffer.isBuffer(mask), c.name);
      assert.deepStrictEqual({ mask: [...mask], size: [width, height], centre: [column, row] },
        { mask: c.mask, size: c.size, centre: c.centre }, c.name);
    }
    // The placeholder group has an empty box.
    const [mask, ...numbers] = await render(addon, 0, 0);
    assert.deepStrictEqual([mask.length, ...numbers], [0, 0, 0, 0, 0]);
  });
}
