'use strict';
// The queued calls of volcore and flatkit beyond loading, slicing and
// drawing, each as one whole sequence on Geometries of its own (the protocol
// calls of holes and planar cuts included), answering the canonical form of
// everything it got back. Run alone they give the references that every run
// in a mix (stress lanes, worker threads) must equal.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { threadId } = require('node:worker_threads');
const { box, merged, sphere, toBuffers } = require('../support/meshes.js');
const { soupOf } = require('../flatkit/sliceZSupport.js');
const { repairSettings } = require('../support/repair.js');

const IDENTITY = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1];
const MOVED = [2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, -1, 2, 1];
const vector = ([x, y, z]) => ({ x, y, z });

// Fresh buffers for each call: a call may transfer nothing, but a mix must
// not share what one call could change.
const ball = () => sphere(4, 24, 12);
const cube = () => box([-5, -5, 0], [5, 5, 10]);
// A square of side 40 across the cube at half height.
const plane = () => toBuffers([-20, -20, 5, 20, -20, 5, 20, 20, 5, -20, 20, 5], [0, 1, 2, 0, 2, 3]);

const bytes = (view) => Buffer.from(view.buffer, view.byteOffset, view.byteLength);

// A result with every buffer and typed array turned into base64 text: the
// form in which results pass to a worker thread unchanged and compare.
function canonical(value) {
  if (ArrayBuffer.isView(value)) return bytes(value).toString('base64');
  if (value instanceof ArrayBuffer) return Buffer.from(value).toString('base64');
  if (Array.isArray(value)) return value.map(canonical);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([key, entry]) => [key, canonical(entry)]));
  }
  return value;
}

// A mesh object as the sorted list of its triangles, each written as its
// three corners' coordinates from its smallest corner on (the turn kept):
// the same mesh whatever the numbering of its vertices and triangles.
function triangleSet({ vertices, indices }) {
  const positions = new Float32Array(Uint8Array.from(vertices).buffer);
  const corners = new Int32Array(Uint8Array.from(indices).buffer);
  const point = (v) => `${positions[3 * v]},${positions[3 * v + 1]},${positions[3 * v + 2]}`;
  const triangles = [];
  for (let t = 0; t + 2 < corners.length; t += 3) {
    const turn = [0, 1, 2].map((k) => point(corners[t + k]));
    const first = turn.indexOf([...turn].sort()[0]);
    triangles.push([0, 1, 2].map((k) => turn[(first + k) % 3]).join(' '));
  }
  return triangles.sort();
}

// A closed mesh object as its sorted corners and its volume (to 1e-6): the
// same surface whatever triangles cover its flat parts.
function surfaceSummary({ vertices, indices }) {
  const positions = new Float32Array(Uint8Array.from(vertices).buffer);
  const corners = new Int32Array(Uint8Array.from(indices).buffer);
  const points = [];
  for (let v = 0; 3 * v < positions.length; ++v) points.push(`${positions[3 * v]},${positions[3 * v + 1]},${positions[3 * v + 2]}`);
  let volume = 0;
  for (let t = 0; t + 2 < corners.length; t += 3) {
    const [a, b, c] = [0, 1, 2].map((k) => positions.subarray(3 * corners[t + k], 3 * corners[t + k] + 3));
    volume += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) + a[2] * (b[0] * c[1] - b[1] * c[0]);
  }
  return { corners: points.sort(), volume: (volume / 6).toFixed(6) };
}

// Promise form of a queued call whose callbacks come last; the entry must
// start the job (null).
function queued(target, method, ...args) {
  return new Promise((resolve, reject) => {
    const started = target[method](...args, resolve, () => {});
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
  });
}

// The hull calls take their callbacks first.
function hull(geometry, method, ...args) {
  return new Promise((resolve, reject) => {
    const started = geometry[method](resolve, () => {}, ...args);
    if (started !== null) reject(new Error(`${method} did not start: ${started}`));
  });
}

async function prepared(volcore, mesh) {
  const geometry = new volcore.Geometry();
  await queued(geometry, 'prepare', mesh.position, mesh.index, true, false);
  return geometry;
}

// The files exports write, in one folder for the process: a worker
// terminated during an export leaves its file there, which
// removeExportedFiles removes with the folder.
const EXPORTS = path.join(os.tmpdir(), `volcore-calls-${process.pid}`);
let exportCount = 0;
const removeExportedFiles = () => fs.rmSync(EXPORTS, { recursive: true, force: true });

const CALLS = {
  // The file's bytes, then the file is removed.
  async export({ volcore }) {
    const mesh = ball();
    fs.mkdirSync(EXPORTS, { recursive: true });
    const file = path.join(EXPORTS, `${threadId}-${exportCount++}.trvmesh`);
    try {
      return [await queued(new volcore.Geometry(), 'export', mesh.position, mesh.index, file, 2), fs.readFileSync(file)];
    } finally {
      fs.rmSync(file, { force: true });
    }
  },
  async analyze({ volcore }) {
    const mesh = ball();
    return queued(new volcore.Geometry(), 'analyze', mesh.position, mesh.index, false);
  },
  async fillHole({ volcore }) {
    const mesh = ball();
    return queued(new volcore.Geometry(), 'fillHole', mesh.position, mesh.index, repairSettings, false);
  },
  async measures({ volcore }) {
    const mesh = ball();
    const geometry = new volcore.Geometry();
    return [await queued(geometry, 'getVolume', mesh.position, mesh.index, false),
      await queued(geometry, 'getHash', mesh.position, mesh.index, false)];
  },
  async transforms({ volcore }) {
    const mesh = ball();
    const geometry = new volcore.Geometry();
    return [await queued(geometry, 'applyMatrix', mesh.position, mesh.index, MOVED, 7, true),
      await queued(geometry, 'toNonIndexed', mesh.position, mesh.index, MOVED),
      await queued(geometry, 'decimate', 5)];
  },
  async splitParts({ volcore }) {
    const { position, index } = merged([ball(), cube()]);
    return queued(new volcore.Geometry(), 'splitParts', position, index, false);
  },
  async colors({ volcore }) {
    const mesh = ball();
    const geometry = new volcore.Geometry();
    return [await queued(geometry, 'colorsPrepare', mesh.position, mesh.index, false),
      await queued(geometry, 'colorsDisable', false)];
  },
  async cameraFit({ volcore }) {
    const mesh = ball();
    const flags = new Uint8Array(mesh.position.byteLength / 12).map((_, v) => v % 3 === 0);
    return queued(new volcore.Geometry(), 'orthographicCameraFitToGeometry', new Float32Array(mesh.position),
      new Int32Array(mesh.index), flags, Float32Array.from(MOVED), Float32Array.from(IDENTITY),
      vector([0.6, 0, 0.8]), 1, 1);
  },
  async supportPoints({ volcore }) {
    const mesh = ball();
    return queued(new volcore.Geometry(), 'getSupportPointGeneration', mesh.position, mesh.index, IDENTITY, 1, 2, 4);
  },
  async gridSupports({ volcore }) {
    const mesh = ball();
    const geometry = await prepared(volcore, mesh);
    return [await queued(geometry, 'getSupportFromGridGeneration', mesh.position, mesh.index, IDENTITY, 1, 0.5, 45, 4),
      await queued(geometry, 'debugCenterGridSupportGrid', mesh.position, mesh.index, IDENTITY)];
  },
  async planarCutSupports({ volcore }) {
    const mesh = cube();
    const geometry = await prepared(volcore, mesh);
    return queued(geometry, 'getSupportFromPlanarCut', mesh.position, mesh.index, vector([-6, 0, 5]),
      vector([0, 0, 1]), vector([1, 1, 1]), 3, 2, vector([0, 0, 0]));
  },
  async hulls({ volcore }) {
    const points = Float32Array.from({ length: 400 }, (_, k) => Math.sin(k * 12.9898) * 50);
    const geometry = new volcore.Geometry();
    return [await hull(geometry, 'convexHull', points), await hull(geometry, 'concaveHull', points, 2)];
  },
  async hollowing({ volcore }) {
    const mesh = ball();
    return queued(new volcore.Geometry(), 'getHollowingGeometry', mesh.position, mesh.index, -1, 0, 24,
      vector([1, 1, 1]), [], [], false);
  },
  async holes({ volcore }) {
    const mesh = cube();
    const geometry = await prepared(volcore, mesh);
    const answers = [await queued(geometry, 'holeExportInitialisation', mesh.position, mesh.index, IDENTITY, false,
      null, null, null)];
    answers.push(await queued(geometry, 'holeExportDoHole', vector([0, 0, 20]), vector([0, 0, -1]),
      vector([2, 2, 1]), vector([0, 1, 0]), 0, 16, true, 0.5));
    answers.push(await queued(geometry, 'holeExportFinalize'));
    answers.push(await queued(geometry, 'holeExportClean'));
    return answers;
  },
  // Two overlapping boxes: the protocol loads their union, and the hole
  // goes down through where they overlap. The union's corefinement orders
  // some of its work by memory addresses, so the triangles of the flat parts
  // of the surface may differ from call to call: the final mesh is compared
  // as a surface.
  async holesThroughBodies({ volcore }) {
    const mesh = merged([box([-5, -5, 0], [2, 2, 10]), box([-2, -2, 0], [5, 5, 8])]);
    const geometry = await prepared(volcore, mesh);
    const answers = [await queued(geometry, 'holeExportInitialisation', mesh.position, mesh.index, IDENTITY, false,
      null, null, null)];
    answers.push(await queued(geometry, 'holeExportDoHole', vector([0, 0, 20]), vector([0, 0, -1]),
      vector([1, 1, 1]), vector([0, 1, 0]), 0, 16, false, 0.5));
    const { vertices, indices, ...finalized } = await queued(geometry, 'holeExportFinalize');
    answers.push({ ...finalized, surface: surfaceSummary({ vertices, indices }) });
    answers.push(await queued(geometry, 'holeExportClean'));
    return answers;
  },
  async planarCut({ volcore }) {
    const mesh = cube();
    const cut = plane();
    const geometry = new volcore.Geometry();
    return [await queued(geometry, 'planarCutInitialisation', mesh.position, mesh.index, IDENTITY, false, null, null,
      null),
    await queued(geometry, 'planarCutSetPlane', cut.position, cut.index),
    await queued(geometry, 'planarCutUpdateMeshCaps'),
    await queued(geometry, 'planarCutSetCapsSelection', [true]),
    await queued(geometry, 'planarCutBuildCap', 0, 1, 16),
    // The parts' vertices come in no fixed order.
    await queued(geometry, 'planarCutGetResultingMeshes', false, false).then((result) =>
      ({ ...result, meshes: result.meshes.map(triangleSet) })),
    await queued(geometry, 'planarCutClear')];
  },
  async sliceZ({ flatkit }) {
    const mesh = ball();
    const soup = soupOf(mesh);
    const answers = [];
    for (const z of [-2.5, 0.25, 3]) answers.push(await queued(flatkit, 'slicerSliceZ', z, soup, {}, {}));
    answers.push(await queued(new flatkit.Slicer(), 'SliceZ', 1, soup, {}, { process: { sliceShells: 2 } }));
    answers.push(await queued(flatkit, 'slicerPrepare', [], { sliceFillType: 'linear' }, { extruders: [] }));
    return answers;
  },
};

// Runs one call of the catalogue and answers its canonical form.
async function runCall(name, addons) {
  return canonical(await CALLS[name](addons));
}

module.exports = { CALLS, runCall, canonical, queued, removeExportedFiles };
