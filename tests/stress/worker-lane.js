'use strict';
// A stress lane in a worker thread: loads the addons of the build under test
// and runs until the main thread terminates it (or, if it lives that long,
// until it is told to stop). Mismatches and counts go to the main thread.
const { parentPort, workerData } = require('node:worker_threads');
const { loadAddon } = require('../support/addons.js');
const { makeLane } = require('./lane.js');

const volcore = loadAddon('volcore');
const flatkit = loadAddon('flatkit');
const analyser = workerData.analyser ? loadAddon(workerData.analyser) : null;
const lane = makeLane({
  volcore,
  flatkit,
  analyser,
  references: workerData.references,
  seed: workerData.seed,
  onMismatch: (detail) => parentPort.postMessage({ mismatch: detail }),
});
const stopped = new Promise((resolve) => parentPort.once('message', resolve));
lane.run(stopped).then((counts) => parentPort.postMessage({ counts }));
