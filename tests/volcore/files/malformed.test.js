'use strict';
// One malformed file or failing write per message: the exact text on
// standard error (and standard output where a reader prints there) and the
// exact `error` of the operation. The rows run in a child process whose
// streams are read back whole.
const test = require('node:test');
const assert = require('node:assert/strict');
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { rows, splitByRow, RESULTS_MARK } = require('./malformed-files.js');
const { scratchDirectory } = require('./meshfiles.js');

test('every malformed file and failing write answers its exact messages', () => {
  const dir = scratchDirectory();
  try {
    const child = spawnSync(process.execPath, [path.join(__dirname, 'malformed-files.js'), dir], { encoding: 'utf8' });
    assert.equal(child.status, 0, child.stderr);
    const resultsLine = child.stdout.split('\n').find((line) => line.startsWith(RESULTS_MARK));
    const results = JSON.parse(resultsLine.slice(RESULTS_MARK.length));
    const stderr = splitByRow(child.stderr);
    const stdout = splitByRow(child.stdout);
    assert.equal(results.length, rows.length);
    rows.forEach((row, i) => {
      const expected = (value) => (typeof value === 'function' ? value(dir) : value);
      assert.deepEqual(results[i], { success: false, error: expected(row.error) }, row.name);
      assert.equal(stderr[i], expected(row.stderr), row.name);
      assert.equal(stdout[i], row.stdout ?? '', row.name);
    });
    // A failed export of an unknown format, or to a path with a NUL byte,
    // creates nothing.
    assert.ok(!fs.existsSync(path.join(dir, 'a.txt')) && !fs.existsSync(path.join(dir, 'stl')));
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
