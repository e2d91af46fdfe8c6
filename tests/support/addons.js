'use strict';
// Loads the addons under test from the build chosen by BUILD_DIR (the release
// build by default; the test script points it at the sanitizer build too).
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');

const root = path.resolve(__dirname, '..', '..');
const buildDir = path.resolve(root, process.env.BUILD_DIR || 'build');

// Whether the build under test is instrumented by the sanitizers. Heavy cases
// run there at a reduced scale, with the same shapes and assertions:
// atScale(full, reduced) gives the size or count to use.
const cache = path.join(buildDir, 'CMakeCache.txt');
const sanitized = fs.existsSync(cache) && /VOLCORE_SANITIZE:BOOL=ON/.test(fs.readFileSync(cache, 'utf8'));
const atScale = (full, reduced) => (sanitized ? reduced : full);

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

// Runs one queued operation of a Geometry and resolves with its result and
// the progress values it reported; the entry must start the job (null). When
// the test runs with --expose-gc a collection follows the start: the Geometry
// and what the job holds must survive it.
function runQueued(geometry, method, ...args) {
  return new Promise((resolve, reject) => {
    const progress = [];
    const started = geometry[method](...args, (result) => resolve({ result, progress }), (p) => progress.push(p));
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
    if (global.gc) global.gc();
  });
}

module.exports = { root, buildDir, sanitized, atScale, loadAddon, loadTestAddon, stdoutOfScript, runQueued };
