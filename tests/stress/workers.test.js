'use strict';
// Every queued call of calls.js in worker threads that are terminated, or end
// with process.exit(), while their calls are in flight, and workers
// terminated while their JS thread is inside an entry: the process lives on,
// and the main thread's own calls, made meanwhile and afterwards with garbage
// collection forced, answer exactly what they answered alone.
const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { loadAddon } = require('../support/addons.js');
const { CALLS, runCall, removeExportedFiles } = require('./calls.js');

const addons = { volcore: loadAddon('volcore'), flatkit: loadAddon('flatkit') };
addons.volcore.setDebug(false, false);
const names = Object.keys(CALLS);
// The files that terminated workers' exports left.
test.after(removeExportedFiles);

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

// The body of a worker that calls one queued entry of volcore over and over
// with the same arguments, its JS thread nearly always inside the entry,
// until it is terminated.
const ENTRY_LOOP_BODY = `
const { parentPort, workerData } = require('node:worker_threads');
const { loadAddon } = require(workerData.addonsPath);
const { sphere } = require(workerData.meshesPath);
const volcore = loadAddon('volcore');
volcore.setDebug(false, false);
const { position, index } = sphere(4, 24, 12);
const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const ARGUMENTS = {
  analyze: [position, index, false],
  getVolume: [position, index, false],
  getHash: [position, index, false],
  splitParts: [position, index, false],
  applyMatrix: [position, index, IDENTITY, 0, false],
  toNonIndexed: [position, index, IDENTITY],
  colorsPrepare: [position, index, false],
  getSupportPointGeneration: [position, index, IDENTITY, 1, 2, 4],
  getHollowingGeometry: [position, index, -1, 0, 16, { x: 1, y: 1, z: 1 }, [], [], false],
  planarCutInitialisation: [position, index, IDENTITY, false, null, null, null],
  holeExportInitialisation: [position, index, IDENTITY, false, null, null, null],
};
const geometry = new volcore.Geometry();
const args = ARGUMENTS[workerData.method];
parentPort.postMessage(Object.keys(ARGUMENTS));
for (;;) geometry[workerData.method](...args, () => {}, () => {});
`;

// Runs the entry loop of `method` (null: none, answers the methods there
// are) and terminates it a few milliseconds in; resolves with its message.
function runEntryLoop(method) {
  const worker = new Worker(ENTRY_LOOP_BODY, {
    eval: true,
    workerData: {
      method,
      addonsPath: path.join(__dirname, '..', 'support', 'addons.js'),
      meshesPath: path.join(__dirname, '..', 'support', 'meshes.js'),
    },
  });
  worker.on('error', () => {});
  let message;
  return new Promise((resolve) => {
    worker.on('message', (methods) => {
      message = methods;
      setTimeout(() => worker.terminate(), 5 + Math.random() * 25);
    });
    worker.on('exit', () => resolve(message));
  });
}

// An entry whose worker is terminated while it runs finds the JS calls it
// makes failing (making a result Buffer, say): it throws or refuses, and
// nothing it had made is left to call back into freed memory.
test('workers terminated while their JS thread is inside an entry leave the main thread answering as alone',
  async () => {
    const references = {};
    for (const name of names) references[name] = await runCall(name, addons);
    const methods = await runEntryLoop(null);
    for (let round = 0; round < 2; ++round) {
      for (const method of methods) await runEntryLoop(method);
    }
    const after = await mainThreadAnswers();
    for (const name of names) assert.deepEqual(after[name], references[name], name);
  });
