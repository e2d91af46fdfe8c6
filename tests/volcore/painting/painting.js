'use strict';
// Calls shared by the painting tests: the queued preparations as promises
// and the models they paint.
const { toBuffers } = require('../../support/meshes.js');

// Runs a queued Geometry method whose last two arguments are the callbacks;
// resolves with its result. The borrowed buffers and the Geometry must
// survive a collection while the job runs.
function queued(geometry, method, ...args) {
  return new Promise((resolve, reject) => {
    const started = geometry[method](...args, resolve, () => {});
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
    if (global.gc) global.gc();
  });
}

const colorsPrepare = (geometry, mesh) => queued(geometry, 'colorsPrepare', mesh.position, mesh.index, false);
const treePrepare = (geometry, mesh) => queued(geometry, 'prepare', mesh.position, mesh.index, true, false);

// The bunny as rows and as buffers.
function bunnyModel() {
  const { positions, cells } = require('bunny');
  return { ...toBuffers(positions.flat(), cells.flat()), rows: positions, cells };
}

module.exports = { queued, colorsPrepare, treePrepare, bunnyModel };
