'use strict';
// fillHole as the tests and benchmarks call it: the settings object JS passes
// by default, and one call as a promise.

const repairSettings = {
  deleteIsolatedSurfaces: false,
  isolatedSurfaceThreshold: 1.5,
  reverseMisorientedSurfaces: true,
  deleteInvisibleSurfaces: true,
  fillHoles: true,
  nmaxPass: 8,
  maxGroupsCount: 100,
};

// Queues fillHole on the Geometry for a mesh ({positions, indices} typed
// arrays, handed over as their buffers) with the default settings changed by
// `settings`; resolves with the result, rejects when the call starts nothing.
function queueFillHole(geometry, { positions, indices }, settings = {}, onProgress = () => {}) {
  return new Promise((resolve, reject) => {
    const started = geometry.fillHole(positions.buffer, indices.buffer, { ...repairSettings, ...settings }, false,
      resolve, onProgress);
    if (started !== null) reject(new Error(`fillHole did not start: ${started}`));
  });
}

module.exports = { repairSettings, queueFillHole };
