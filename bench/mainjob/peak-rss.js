'use strict';
// Preloaded (node --require) into the process the main job bench measures:
// prints its peak resident memory as it exits.
process.on('exit', () => {
  process.stdout.write(`\npeak RSS ${process.resourceUsage().maxRSS} kB\n`);
});
