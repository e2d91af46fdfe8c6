'use strict';
// Layer images and calls for the bitmap addon tests: images are Uint32Arrays
// of opaque pixels (red 0 = empty), drawn with simple shapes, and the addon
// calls are wrapped in promises.
const { loadAddon } = require('../support/addons.js');

const EMPTY = 0xff000000;
const SOLID = 0xffffffff;

class Image {
  constructor(width, height, fill = EMPTY) {
    this.width = width;
    this.height = height;
    this.pixels = new Uint32Array(width * height).fill(fill);
  }

  set(x, y, value = SOLID) {
    if (x >= 0 && y >= 0 && x < this.width && y < this.height) this.pixels[y * this.width + x] = value;
    return this;
  }

  get(x, y) {
    return this.pixels[y * this.width + x];
  }

  // Columns x0..x1 and rows y0..y1, both inclusive.
  rect(x0, y0, x1, y1, value = SOLID) {
    for (let y = y0; y <= y1; ++y) for (let x = x0; x <= x1; ++x) this.set(x, y, value);
    return this;
  }

  // Pixels whose centre lies within radius r of (cx, cy).
  disc(cx, cy, r, value = SOLID) {
    for (let y = Math.floor(cy - r); y <= Math.ceil(cy + r); ++y) {
      for (let x = Math.floor(cx - r); x <= Math.ceil(cx + r); ++x) {
        if ((x - cx) ** 2 + (y - cy) ** 2 <= r * r) this.set(x, y, value);
      }
    }
    return this;
  }

  count(predicate) {
    let n = 0;
    for (const p of this.pixels) if (predicate(p)) ++n;
    return n;
  }

  get buffer() {
    return this.pixels.buffer;
  }
}

const isSolid = (p) => (p & 0xff) !== 0;
const isEmpty = (p) => (p & 0xff) === 0;

function minimaSettings(width, height, extra = {}) {
  return { width, height, numLayer: 100, needBuffer: false, miniPixelNumber: 1, ...extra };
}

function suctionSettings(width, height, extra = {}) {
  return {
    width, height, numLayer: 100, needBuffer: false, miniPixelNumber: 1,
    resolutionZ: 1, resolutionXY: 1, startX: 0, startY: 0, startZ: 0, ...extra,
  };
}

function strutfindSettings(width, height, extra = {}) {
  return {
    width, height, numLayer: 50, needBuffer: false, addSupport: true, supportStrength: 30,
    growthStrength: 1, strengthTransmited: 1, firstSupportMinStrength: 1, numberOfSamplePerSupport: 10,
    ghostPart: 1, strokePart: 1, anglePart: 0.5, numberOfSamplePerVoronoi: 40, maxSupportRadiusInIsland: 60,
    islandSupportMultiplier: 1, islandStrengthSupport: 1, strengthOfPlatePixel: 1, maxZGhost: 1, maxGhost: 200,
    ghostRadius: 10, maxVoronoiIteration: 10, validationDistanceFormVoronoi: 1, distCloseToIsland: 2,
    closeToIslandStrengthTransmited: 1.2, almostNotBlueCounterLimit: 50, islandMinBlue: 50,
    maxGhostValueToPlaceSupport: 1, ...extra,
  };
}

// AnalyseSlice as a promise: resolves with the result object, rejects with
// the Error the callback receives.
function analyse(addon, image, layerIndex, ...options) {
  return new Promise((resolve, reject) => {
    addon.AnalyseSlice(image.buffer ?? image, layerIndex, ...options, (result) => {
      if (result instanceof Error) reject(result);
      else resolve(result);
    });
  });
}

// GroupToBitmap as a promise of the callback's arguments.
function render(addon, layerIndex, groupIndex) {
  return new Promise((resolve, reject) => {
    addon.GroupToBitmap(layerIndex, groupIndex, (...args) => {
      if (args[0] instanceof Error) reject(args[0]);
      else resolve(args);
    });
  });
}

// Reference labelling: 4-connected regions of the pixels that `member`
// accepts, numbered from 1 in row-major order of their first pixel. Returns
// the label image and, per region, its pixel count and box.
function labelRegions(image, member) {
  const { width, height, pixels } = image;
  const labels = new Int32Array(width * height);
  const regions = [null];
  for (let start = 0; start < pixels.length; ++start) {
    if (labels[start] || !member(pixels[start])) continue;
    const id = regions.length;
    const region = { id, count: 0, xMin: width, yMin: height, xMax: 0, yMax: 0 };
    const stack = [start];
    labels[start] = id;
    while (stack.length) {
      const i = stack.pop();
      const x = i % width;
      const y = (i - x) / width;
      region.count += 1;
      region.xMin = Math.min(region.xMin, x);
      region.yMin = Math.min(region.yMin, y);
      region.xMax = Math.max(region.xMax, x + 1);
      region.yMax = Math.max(region.yMax, y + 1);
      const neighbours = [];
      if (x > 0) neighbours.push(i - 1);
      if (x + 1 < width) neighbours.push(i + 1);
      if (y > 0) neighbours.push(i - width);
      if (y + 1 < height) neighbours.push(i + width);
      for (const j of neighbours) {
        if (!labels[j] && member(pixels[j])) {
          labels[j] = id;
          stack.push(j);
        }
      }
    }
    regions.push(region);
  }
  return { labels, regions };
}

// Deterministic pseudo-random blobs: smoothed noise thresholded to solid.
function noiseImage(width, height, seed, threshold = 0.5) {
  let state = seed >>> 0;
  const random = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
  const coarse = [];
  const cell = 6;
  const cw = Math.ceil(width / cell) + 2;
  const ch = Math.ceil(height / cell) + 2;
  for (let i = 0; i < cw * ch; ++i) coarse.push(random());
  const image = new Image(width, height);
  for (let y = 0; y < height; ++y) {
    for (let x = 0; x < width; ++x) {
      const gx = x / cell;
      const gy = y / cell;
      const x0 = Math.floor(gx);
      const y0 = Math.floor(gy);
      const fx = gx - x0;
      const fy = gy - y0;
      const at = (cx, cy) => coarse[cy * cw + cx];
      const v = (at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx) * (1 - fy) +
        (at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx) * fy;
      if (v + random() * 0.15 > threshold) image.set(x, y);
    }
  }
  return image;
}

module.exports = {
  EMPTY, SOLID, Image, isSolid, isEmpty, minimaSettings, suctionSettings, strutfindSettings,
  analyse, render, labelRegions, noiseImage, loadAddon,
};
