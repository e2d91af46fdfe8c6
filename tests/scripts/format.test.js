'use strict';
// The formatter check of the test command (scripts/check-format.sh) holds
// every file it is given to the root .clang-format: a copy of a tracked file
// passes as it is and fails, naming the file, once its layout is spoiled.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { root } = require('../support/addons.js');

const SOURCE = path.join(root, 'volcore', 'src', 'kernels', 'facet_components.cpp');

const checkFormat = (file) =>
  spawnSync('bash', [path.join(root, 'scripts', 'check-format.sh'), file], { encoding: 'utf8' });

test('a copy of a tracked file passes as it is and fails once misformatted', () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'format-'));
  try {
    const text = fs.readFileSync(SOURCE, 'utf8');
    const cases = [
      { name: 'as it is', text, status: 0 },
      { name: 'a line indented by one blank more', text: text.replace('\n  ', '\n   '), status: 1 },
      { name: 'two statements on one line', text: text.replace(';\n  ', '; '), status: 1 },
      { name: 'a line past 120 columns', text: text.replace('\n}', `\n// ${'x'.repeat(130)}\n}`), status: 1 },
    ];
    for (const c of cases) {
      if (c.status !== 0) assert.notEqual(c.text, text, `${c.name}: the copy is spoiled`);
      const copy = path.join(dir, 'facet_components.cpp');
      fs.writeFileSync(copy, c.text);
      const result = checkFormat(copy);
      assert.equal(result.status, c.status, `${c.name}: ${result.stderr}`);
      if (c.status !== 0) {
        assert.match(result.stderr, new RegExp(`${copy}:\\d+:\\d+: error: code should be clang-formatted`), c.name);
      }
    }
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
});
