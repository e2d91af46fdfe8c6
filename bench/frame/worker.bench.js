'use strict';
// Prints the cost of the worker base: a queued no-op round trip, and a million
// progress reports from one body. Run after a build: node bench/frame/worker.bench.js
const { loadTestAddon } = require('../../tests/support/addons.js');

const frame = loadTestAddon('frametest');

function run(body) {
  return new Promise((resolve) => frame.run(body, resolve, () => {}));
}

async function main() {
  const rounds = 20000;
  for (let i = 0; i < 1000; ++i) await run('noop');
  const start = process.hrtime.bigint();
  for (let i = 0; i < rounds; ++i) await run('noop');
  const perRoundTrip = Number(process.hrtime.bigint() - start) / rounds / 1000;
  console.log(`queued no-op round trip: ${perRoundTrip.toFixed(2)} µs (target <= 50 µs)`);

  const times = [];
  for (let i = 0; i < 5; ++i) times.push((await run('million')).sum);
  console.log(`1,000,000 progress reports: ${Math.min(...times).toFixed(2)} ms best of 5 (target < 30 ms)`);
}

main();
