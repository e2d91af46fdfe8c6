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
    { steps: 100, values: [0, 3, 3, 2, 7], expected: [3, 2, 7] },
    { steps: 25, values: [2, 3], expected: [] },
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

test('eight threads reporting at once never wait for the JS thread and never repeat a value', async () => {
  const doneFlag = new Int32Array(new SharedArrayBuffer(4));
  const pending = run('eightThreads', { steps: 20, doneFlag });
  // Keep the JS thread busy until the body says it has reported everything.
  const deadline = Date.now() + 60000;
  while (Atomics.load(doneFlag, 0) === 0 && Date.now() < deadline);
  assert.equal(Atomics.load(doneFlag, 0), 1, 'the body blocked while JS was busy');
  const { result, progress } = await pending;
  assert.equal(result.success, true);
  assert.ok(progress.length >= 1);
  for (let i = 0; i < progress.length; ++i) {
    assert.equal(progress[i] % 5, 0);
    if (i > 0) assert.notEqual(progress[i], progress[i - 1], `repeated: ${progress}`);
  }
});

test('progress reported in turn by eight threads arrives rounded and strictly rising', async () => {
  const { result, progress } = await run('eightThreadsInTurn', { steps: 25 });
  assert.equal(result.success, true);
  assert.equal(progress.at(-1), 100);
  for (let i = 0; i < progress.length; ++i) {
    assert.equal(progress[i] % 4, 0);
    if (i > 0) assert.ok(progress[i] > progress[i - 1], `not rising: ${progress}`);
  }
});

test('a later phase may start again from 0', async () => {
  // 0 differs from the 100 before it, so it is sent too; whether it reaches
  // JS depends on how far behind the JS thread is (late values replace it).
  const { progress } = await run('report', { steps: 25, values: [100, 0, 4, 48] });
  assert.ok(isSubsequence(progress, [100, 0, 4, 48]), `${progress}`);
  assert.equal(progress.at(-1), 48);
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
