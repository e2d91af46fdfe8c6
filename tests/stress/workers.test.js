'use strict';
// Every queued call of calls.js in worker threads that are terminated, or end
// with process.exit(), while their calls are in flight: the process lives on,
// and the main thread's own calls, made meanwhile and afterwards with garbage
// collection forced, answer exactly what they answered alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { loadAddon } = require('../support/addons.js');
const { CALLS, runCall } = require('./calls.js');

const addons = { volcore: loadAddon('volcore'), flatkit: loadAddon('flatkit') };
addons.volcore.setDebug(false, false);
const names = Object.keys(CALLS);

// The body of each worker: starts every call of the catalogue `copies` times
// without waiting, tells the main thread, then ends as asked.
const WORKER_BODY = `
const { parentPort, workerData } = require('node:worker_threads');
const { loadAddon } = require(workerData.addonsPath);
const { CALLS } = require(workerData.callsPath);
const addons = { volcore: loadAddon('volcore'), flatkit: loadAddon('flatkit') };
addons.volcore.setDebug(false, false);
for (let copy = 0; copy < workerData.copies; ++copy) {
  for (const name of Object.keys(CALLS)) CALLS[name](addons).catch(() => {});
}
parentPort.postMessage('queued');
if (workerData.ending === 'exit') process.exit(0);
`;

function runWorker(ending, copies) {
  const worker = new Worker(WORKER_BODY, {
    eval: true,
    workerData: {
      ending,
      copies,
      addonsPath: path.join(__dirname, '..', 'support', 'addons.js'),
      callsPath: path.join(__dirname, 'calls.js'),
    },
  });
  worker.on('error', () => {});
  return new Promise((resolve) => {
    worker.on('message', () => { if (ending === 'terminate') worker.terminate(); });
    worker.on('exit', resolve);
  });
}

async function mainThreadAnswers() {
  const answers = {};
  await Promise.all(names.map(async (name) => {
    answers[name] = await runCall(name, addons);
    if (global.gc) global.gc();
  }));
  return answers;
}

test('workers ended with every call in flight leave the main thread answering as alone', async () => {
  const references = {};
  for (const name of names) references[name] = await runCall(name, addons);
  for (const ending of ['terminate', 'exit']) {
    // The main thread's calls run while the workers' are in flight and are
    // cut off.
    const [during] = await Promise.all([mainThreadAnswers(), runWorker(ending, 2), runWorker(ending, 1)]);
    const after = await mainThreadAnswers();
    for (const name of names) {
      assert.deepEqual(during[name], references[name], `${name} while workers ${ending}`);
      assert.deepEqual(after[name], references[name], `${name} after workers ${ending}`);
    }
  }
});
