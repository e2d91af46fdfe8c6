'use strict';
// The progress of the drain holes' first hole while it unites bodies that
// meet in rings: a raft, posts standing in it and a block resting on them.
// The union's long corefinement reports its stages and steps, so the
// percentages JS receives are many and rise in small jumps, where they once
// stood at one value through the whole corefinement.
const test = require('node:test');
const assert = require('node:assert/strict');
const { loadAddon, runQueued } = require('../../support/addons.js');
const { box, merged } = require('../../support/meshes.js');
const { treePrepare } = require('../painting/painting.js');

const volcore = loadAddon('volcore');
volcore.setDebug(false, false);

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];

// A raft under a grid of side x side posts sunk into it, and a block sunk
// onto their tops: every post meets the raft and the block.
function raftPostsAndBlock(side) {
  const bodies = [box([0, 0, 0], [2 * side, 2 * side, 1])];
  for (let i = 0; i < side * side; ++i) {
    const [x, y] = [2 * (i % side) + 0.5, 2 * Math.floor(i / side) + 0.5];
    bodies.push(box([x, y, 0.5], [x + 0.6, y + 0.6, 5.5]));
  }
  bodies.push(box([0.2, 0.2, 5], [2 * side - 0.2, 2 * side - 0.2, 7]));
  return merged(bodies);
}

test('the first hole on a raft, posts and a block reports many percentages that rise in small jumps', async () => {
  const model = raftPostsAndBlock(17);
  const geometry = new volcore.Geometry();
  await treePrepare(geometry, model);
  const init = await runQueued(geometry, 'holeExportInitialisation', model.position, model.index, IDENTITY, false,
    null, null, null);
  assert.equal(init.result.success, true, init.result.error);
  const { result, progress } = await runQueued(geometry, 'holeExportDoHole', { x: 1.1, y: 1.1, z: 20 },
    { x: 0, y: 0, z: -1 }, { x: 0.3, y: 0.3, z: 1 }, { x: 0, y: 1, z: 0 }, 0, 32, false, 0.5);
  assert.equal(result.success, true, result.error);
  // The union reports up to 90; a slow JS thread may receive only the newest
  // of several percentages sent meanwhile, which the bounds leave room for.
  const united = progress.filter((percent) => percent <= 90);
  assert.ok(new Set(united).size >= 8, `percentages received: ${progress}`);
  const jumps = united.slice(1).map((percent, i) => percent - united[i]);
  assert.ok(Math.max(...jumps) <= 30, `the largest jump between percentages received: ${progress}`);
  assert.ok(united.at(-1) >= 80, `the union's last percentage: ${progress}`);
});
