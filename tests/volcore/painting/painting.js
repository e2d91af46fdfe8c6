'use strict';
// Calls shared by the painting tests: the queued preparations as promises
// and the models they paint.
const { runQueued } = require('../../support/addons.js');
const { toBuffers } = require('../../support/meshes.js');

// Runs a queued Geometry method whose last two arguments are the callbacks;
// resolves with its result.
const queued = (geometry, method, ...args) => runQueued(geometry, method, ...args).then(({ result }) => result);

const colorsPrepare = (geometry, mesh) => queued(geometry, 'colorsPrepare', mesh.position, mesh.index, false);
const treePrepare = (geometry, mesh) => queued(geometry, 'prepare', mesh.position, mesh.index, true, false);

// The bunny as rows and as buffers.
function bunnyModel() {
  const { positions, cells } = require('bunny');
  return { ...toBuffers(positions.flat(), cells.flat()), rows: positions, cells };
}

module.exports = { queued, colorsPrepare, treePrepare, bunnyModel };
