'use strict';
// What the hostile-caller tests share: buffers transferred away and
// collected or shrunk, arguments whose reads run such a transfer (getters, Proxies),
// sparse arrays that count the elements asked of them, and calls answered as
// one value whatever way they end.

// Moves the memory of the buffers to copies that are dropped at once and
// collected: the buffers are left detached and their memory freed.
function transferAway(buffers) {
  const live = buffers.filter((buffer) => buffer.byteLength > 0);
  structuredClone(live, { transfer: live });
  global.gc();
}

// A copy of the buffer's bytes in a resizable ArrayBuffer, which JS may
// shrink.
function resizable(buffer) {
  const copy = new ArrayBuffer(buffer.byteLength, { maxByteLength: 2 * buffer.byteLength });
  new Uint8Array(copy).set(new Uint8Array(buffer));
  return copy;
}

// Shrinks the resizable ones among the buffers to no bytes and collects the
// memory they gave up.
function shrinkAway(buffers) {
  for (const buffer of buffers) if (buffer.resizable) buffer.resize(0);
  global.gc();
}

// A detach action that runs `action` (transferAway unless given) on the
// buffers at its `atRead`-th run (the first unless given), and only then.
function detacher(buffers, atRead = 1, action = transferAway) {
  let runs = 0;
  return () => {
    runs += 1;
    if (runs === atRead) action(buffers);
  };
}

// The value with each of its own properties (or array elements) behind a
// getter that first runs `detach`.
function withGetters(value, detach) {
  const copy = Array.isArray(value) ? new Array(value.length) : {};
  for (const key of Object.keys(value)) {
    Object.defineProperty(copy, key, { enumerable: true, get: () => (detach(), value[key]) });
  }
  return copy;
}

// The value behind a Proxy whose every read first runs `detach`.
const behindProxy = (value, detach) => new Proxy(value, { get: (target, key) => (detach(), target[key]) });

// Keeps every thread of Node's worker pool busy for a while (a small
// hollowing each, a tenth of a second or more, ten times what a transfer and
// a collection take) and resolves when they are done: a job
// queued meanwhile runs only after the JS thread has gone on, so that a
// buffer transferred right after its call is gone before the job reads it.
function occupyWorkerPool(volcore) {
  const { sphere } = require('./meshes.js');
  const threads = Number(process.env.UV_THREADPOOL_SIZE) || 4;
  return Promise.all(Array.from({ length: threads }, () => {
    const mesh = sphere(4, 24, 12);
    return invoke(new volcore.Geometry(), 'getHollowingGeometry',
      [mesh.position, mesh.index, -1, 0, 20, { x: 1, y: 1, z: 1 }, [], [], false]);
  }));
}

// A sparse array of the given declared length whose holes are read through a
// prototype that counts every index asked for.
function countedSparse(length) {
  const reads = { count: 0 };
  const array = [];
  array.length = length;
  Object.setPrototypeOf(array, new Proxy(Array.prototype, {
    get: (target, key, receiver) => {
      if (typeof key === 'string' && /^\d+$/.test(key)) reads.count += 1;
      return Reflect.get(target, key, receiver);
    },
  }));
  return { array, reads };
}

// One call as JS makes it. Synchronous calls answer their value; queued calls
// the result their callback receives, or the value the entry returned when it
// started nothing; the hull calls take their callbacks first. A throw is
// answered as {thrown: message}.
function invoke(target, method, args, kind = 'queued') {
  return new Promise((resolve) => {
    try {
      if (kind === 'sync') {
        resolve(target[method](...args));
        return;
      }
      const callbacks = [resolve, () => {}];
      const started = kind === 'hull' ? target[method](...callbacks, ...args) : target[method](...args, ...callbacks);
      if (started !== null) resolve(started);
    } catch (error) {
      resolve({ thrown: error.message });
    }
  });
}

// Whether an answer of invoke is a refusal: a throw, the checker's message,
// or a failure object.
const refused = (answer) => answer.thrown !== undefined || typeof answer === 'string' || answer.success === false;

module.exports = { transferAway, resizable, shrinkAway, detacher, withGetters, behindProxy, occupyWorkerPool, countedSparse, invoke, refused };
