'use strict';
// The worker base seen from JS: progress delivery, failures, the crash guard
// and the lifetime of what a queued job borrows.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadTestAddon } = require('../../support/addons.js');

const frame = loadTestAddon('frametest');

// The callbacks must not capture `options`: a test drops what it lends.
function run(body, options = {}) {
  let settle;
  const done = new Promise((resolve) => { settle = resolve; });
  const progress = [];
  const returned = frame.run(body, (result) => settle({ result, progress }),
    (value) => progress.push(value), options);
  assert.equal(returned, null);
  return done;
}

function isSubsequence(values, of) {
  let next = 0;
  for (const value of values) {
    next = of.indexOf(value, next) + 1;
    if (next === 0) return false;
  }
  return true;
}

test('progress is rounded down to the step and only rising values reach JS', async (t) => {
  const cases = [
    { steps: 25, values: [10, 20, 20], expected: [8, 20] },
    { steps: 20, values: [19], expected: [15] },
    { steps: 1, values: [10, 50, 99, 100], expected: [100] },
    { steps: 100, values: [0, 3, 3, 2, 7], expected: [3, 7] },
    { steps: 25, values: [2, 3], expected: [] },
    { steps: 25, values: [48, 100, 0, 4, 48], expected: [48, 100] },
    { steps: 100, values: [50, 10, 20, 30, 40, 50, 60], expected: [50, 60] },
  ];
  for (const c of cases) {
    await t.test(`n=${c.steps} ${JSON.stringify(c.values)}`, async () => {
      const { result, progress } = await run('report', { steps: c.steps, values: c.values });
      assert.deepEqual(result, { success: true, sum: 0 });
      // A value still pending when a newer one comes is replaced by it, so JS
      // sees the values sent in order, perhaps with some skipped, and always
      // the last one.
      assert.ok(isSubsequence(progress, c.expected), `${progress} not within ${c.expected}`);
      assert.equal(progress.at(-1), c.expected.at(-1));
    });
  }
});

// Whether each value is above the one before.
const rises = (values) => values.every((value, i) => i === 0 || value > values[i - 1]);

test('eight threads reporting at once never wait for the JS thread and reach it strictly rising', async () => {
  const doneFlag = new Int32Array(new SharedArrayBuffer(4));
  const pending = run('eightThreads', { steps: 20, doneFlag });
  // Keep the JS thread busy until the body says it has reported everything.
  const deadline = Date.now() + 60000;
  while (Atomics.load(doneFlag, 0) === 0 && Date.now() < deadline);
  assert.equal(Atomics.load(doneFlag, 0), 1, 'the body blocked while JS was busy');
  const { result, progress } = await pending;
  assert.equal(result.success, true);
  // Each thread goes from 0 to 100 200 times, the threads out of step.
  assert.equal(progress.at(-1), 100);
  assert.ok(progress.every((percent) => percent % 5 === 0), `${progress}`);
  assert.ok(rises(progress), `not rising: ${progress}`);
});

test('progress reported in turn by eight threads arrives rounded and strictly rising, also where it falls',
  async (t) => {
    // Each value rounded to the step, kept where it is above every one before.
    const risingOf = (values, steps) => {
      const step = Math.floor(100 / steps);
      const kept = [];
      for (const value of values) {
        const rounded = value - (value % step);
        if (rounded > (kept.at(-1) ?? 0)) kept.push(rounded);
      }
      return kept;
    };
    const cases = [
      { name: 'rising', steps: 25, values: Array.from({ length: 101 }, (_, p) => p) },
      // 2, 0, 4, 2, ..., 100, 98: each report from the thread after a rise
      // falls below it.
      {
        name: 'falling after every rise',
        steps: 100,
        values: Array.from({ length: 50 }, (_, k) => [2 * k + 2, 2 * k]).flat(),
      },
      { name: 'falling back to 0 midway', steps: 20, values: [10, 35, 60, 0, 5, 40, 60, 75, 5, 100, 80] },
    ];
    for (const c of cases) {
      await t.test(c.name, async () => {
        const { result, progress } = await run('eightThreadsInTurn', { steps: c.steps, values: c.values });
        assert.equal(result.success, true);
        const expected = risingOf(c.values, c.steps);
        assert.ok(isSubsequence(progress, expected), `${progress} not within ${expected}`);
        assert.equal(progress.at(-1), expected.at(-1));
      });
    }
  });

test('a job without a progress callback still completes', async () => {
  const result = await new Promise((resolve) => frame.run('report', resolve, undefined, { values: [50] }));
  assert.equal(result.success, true);
});

test('failures reach the completion callback and the process goes on', async (t) => {
  const cases = [
    { body: 'message', error: 'FrameTestWorker error : custom failure' },
    { body: 'messageThenThrow', error: 'FrameTestWorker error : Cpp exception' },
    { body: 'throw', error: 'FrameTestWorker error : Cpp exception' },
    { body: 'divideByZero', error: 'FrameTestWorker error : Cpp exception' },
    { body: 'readNull', error: 'FrameTestWorker error : Cpp exception' },
    { body: 'helperThreadFault', error: 'FrameTestWorker error : Cpp exception' },
  ];
  for (const c of cases) {
    await t.test(c.body, async () => {
      for (let round = 0; round < 2; ++round) {
        const { result } = await run(c.body);
        assert.deepEqual(result, { success: false, error: c.error });
      }
    });
  }
});

test('the host keeps its own fault handling after a trapped fault', async () => {
  await run('readNull');
  // (module (memory 1) (func (export "f") (param i32) (result i32) local.get 0 i32.load))
  const bytes = Uint8Array.from([
    0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
    0x01, 0x06, 0x01, 0x60, 0x01, 0x7f, 0x01, 0x7f,
    0x03, 0x02, 0x01, 0x00,
    0x05, 0x03, 0x01, 0x00, 0x01,
    0x07, 0x05, 0x01, 0x01, 0x66, 0x00, 0x00,
    0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x28, 0x02, 0x00, 0x0b,
  ]);
  const { instance } = await WebAssembly.instantiate(bytes);
  assert.equal(instance.exports.f(0), 0);
  assert.throws(() => instance.exports.f(0x7ffffff0), WebAssembly.RuntimeError);
});

test('borrowed memory stays alive while the job runs, even when JS drops it', async () => {
  const size = 1 << 20;
  const started = (() => {
    const buffer = new ArrayBuffer(size);
    new Uint8Array(buffer).fill(3);
    return run('sumBufferLater', { buffer, holder: { model: new ArrayBuffer(size) } });
  })();
  for (let i = 0; i < 5; ++i) {
    global.gc();
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  const { result } = await started;
  assert.deepEqual(result, { success: true, sum: 3 * size });
});
