'use strict';
// Loads the addons under test from the build chosen by BUILD_DIR (the release
// build by default; the test script points it at the sanitizer build too).
const { execFileSync } = require('node:child_process');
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

// Runs a script in a child Node process, with loadAddon and loadTestAddon in
// scope and the same build, and returns what it printed on standard output.
function stdoutOfScript(script) {
  const prelude = `const { loadAddon, loadTestAddon } = require(${JSON.stringify(__filename)});`;
  return execFileSync(process.execPath, ['-e', prelude + script], { encoding: 'utf8' });
}

module.exports = { root, buildDir, loadAddon, loadTestAddon, stdoutOfScript };
