'use strict';
// Loads the addons under test from the build chosen by BUILD_DIR (the release
// build by default; the test script points it at the sanitizer build too).
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const buildDir = path.resolve(root, process.env.BUILD_DIR || 'build');

function loadAddon(name) {
  return require(path.join(buildDir, 'Release', `${name}.node`));
}

// Test-only addons are built beside the tests, never into Release.
function loadTestAddon(name) {
  return require(path.join(buildDir, 'tests', `${name}.node`));
}

module.exports = { root, buildDir, loadAddon, loadTestAddon };
