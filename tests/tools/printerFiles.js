'use strict';
// Writes .prz and .cxdlpv4 printer files from their layout tables, for the
// command-line tests of przdump and cxdlpdump; nothing here comes from the
// programs' code. Each file comes with:
// - fields: every value written, a Map by JSON path ("layers.0.sep.layer_header_flag");
// - events: the reads and checks a parser must make, in order, each with its
//   offset, from which stopFor(events, length) tells the message that a
//   parse of the file's first `length` bytes must stop with (null when none).
// Also the run-length encoder of .prz layers, which returns the image its
// codes draw, runTool/parseDump to run a program and read its JSON, and
// dumpInProcess to run its parser in this process on many files.
const { spawnSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');
const { buildDir, sanitized, loadTestAddon } = require('../support/addons.js');

// Fields: [key, kind, width]; kinds u8 u16 u32 f32, raw and text of width
// bytes, words: a square of width × width 16-bit words.
const floats = (...keys) => keys.map((key) => [key, 'f32']);

const PRZ_HEADER = [
  ['version', 'raw', 4], ['Tag', 'raw', 8], ['software', 'text', 32], ['softwareVersion', 'text', 24],
  ['time', 'text', 24], ['printerName', 'text', 32], ['printerType', 'text', 32], ['profileName', 'text', 32],
  ['AntiAliasingLevel', 'u16'], ['GreyLevel', 'u16'], ['BlurLevel', 'u16'], ['PreviewImage_116', 'words', 116],
  ['CR_LF1', 'raw', 2], ['PreviewImage_290', 'words', 290], ['CR_LF2', 'raw', 2], ['TotalLayers', 'u32'],
  ['XResolution', 'u16'], ['YResolution', 'u16'], ['Xmirror', 'u8'], ['Ymirror', 'u8'],
  ...floats('PlatformXLength', 'PlatformYLength', 'PlatformZLength', 'LayerThickness', 'ExposureTime'),
  ['Exposure_delay_mode', 'u8'],
  ...floats('TurnOffTime', 'Bottom_Before_lift_static_time', 'Bottom_After_lift_static_time',
    'Bottom_After_retract_static_time', 'Before_lift_static_time', 'After_lift_static_time',
    'After_retract_static_time', 'BottomExposureTime'),
  ['BottomLayers', 'u32'],
  ...floats('BottomLiftDist', 'BottomLiftSpeed', 'LiftDist', 'LiftSpeed', 'BottomRetractDist', 'BottomRetractSpeed',
    'RetractDist', 'RetractSpeed', 'BottomLift_second_Dist', 'BottomLift_second_Speed', 'Lift_second_Dist',
    'Lift_second_Speed', 'BottomRetract_second_Dist', 'BottomRetract_second_Speed', 'Retract_second_Dist',
    'Retract_second_Speed'),
  ['BottomLigthPwm', 'u16'], ['LigthPwm', 'u16'], ['Advance_Mode', 'u8'], ['PrintTimes', 'u32'],
  ...floats('TotalVolume', 'TotalWeight', 'TotalPrice'),
  ['PriceUnit', 'text', 8], ['LayerContent_position_offset', 'u32'], ['Grayscale_level', 'u8'],
  ['transitionLayers', 'u16'],
];
const PRZ_HEADER_SIZE = 195477;

const PRZ_LAYER_DEFINITION = [
  ['PauseFlag', 'u16'],
  ...floats('PausePositonZ', 'layerPositionZ', 'layerExposureTime', 'layerOffTime', 'Before_lift_static_time',
    'After_lift_static_time', 'After_retract_static_time', 'LiftDist', 'LiftSpeed', 'Lift_Second_Dist',
    'Lift_Second_Speed', 'Retract_Dist', 'Retract_Speed', 'Retract_Second_Dist', 'Retract_Second_Speed'),
  ['LigthPwm', 'u16'],
];

const u32s = (...keys) => keys.map((key) => [key, 'u32']);

const CXDLP_HEADER = [
  ['ResolutionX', 'u16'], ['ResolutionY', 'u16'],
  ...floats('BedSizeX', 'BedSizeY', 'BedSizeZ', 'TotalHeightMilimeter', 'LayerHeightMilimeter'),
  ...u32s('BottomLayersCount', 'PreviewLargeOffsetAddress', 'LayersDefinitionOffsetAddress', 'LayerCount',
    'PreviewSmallOffsetAddress', 'PrintTime', 'ProjectorType', 'PrintParametersOffsetAddress', 'PrintParametersSize',
    'AntiAliasLevel'),
  ['LightPWM', 'u16'], ['BottomLightPWM', 'u16'],
  ...u32s('m_EncryptionKey', 'SlicerOffset', 'SlicerSize'),
];
const CXDLP_IMAGE_HEADER = u32s('ResolutionX', 'ResolutionY', 'ImageOffset', 'ImageLength', 'Unknown1', 'Unknown2',
  'Unknown3', 'Unknown4');
const CXDLP_PRINT_PARAMETERS = [
  ...floats('BottomLiftHeight', 'BottomLiftSpeed', 'LiftHeight', 'LiftSpeed', 'RetractSpeed', 'VolumeMl', 'WeightG',
    'CostDollars', 'BottomLightOffDelay', 'LightOffDelay'),
  ['BottomLayerCount', 'u32'], ...floats('ExposureTime', 'BottomExposureTime'),
  ...u32s('Padding1', 'Padding2', 'Padding3', 'Padding4'),
];
const CXDLP_SLICE_PARAMETERS = [
  ...floats('BottomLiftHeight2', 'BottomLiftSpeed2', 'LiftHeight2', 'LiftSpeed2', 'RetractHeight2', 'RetractSpeed2',
    'RestTimeAfterLift'),
  ...u32s('PerLayerSettings', 'ModifiedTimestampMinutes', 'AntiAliasLevel'),
  ...floats('SoftwareVersion', 'RestTimeAfterRetract', 'RestTimerBeforeLift', 'RestTimeAfterLift2',
    'BottomExposureTime', 'NormalExposureTime'),
  ...u32s('TransitionLayerCount', 'Padding2', 'Padding3'),
];
const CXDLP_LAYER_DEFINITION = [
  ...floats('PositionZ', 'ExposureTime', 'LightOffSeconds'),
  ...u32s('DataAddress', 'DataSize', 'DataType', 'CentroidDistance', 'totalArea', 'Unknown3', 'Unknown4'),
];
const CXDLP_LAYER_PARAMETERS = floats('LiftHeight', 'LiftSpeed', 'LiftHeight2', 'LiftSpeed2', 'RetractSpeed',
  'RetractHeight2', 'RetractSpeed2', 'RestTimeBeforeLift', 'RestTimeAfterLift', 'RestTimeAfterRetract', 'LightPWM');

const WIDTHS = { u8: 1, u16: 2, u32: 4, f32: 4 };
const widthOf = ([, kind, width]) => WIDTHS[kind] ?? (kind === 'words' ? 2 * width * width : width);

// A distinct value for the n-th field of a table: integers that fill their
// width, floats exact in binary and in six digits, texts shorter than their
// width (padded with NULs) and raw bytes from a pattern.
function sampleValue([key, kind, width], n) {
  switch (kind) {
    case 'u8': return (n * 37 + 11) & 0xff;
    case 'u16': return (n * 2741 + 300) & 0xffff;
    case 'u32': return (n * 2654435761 + 70000) >>> 0;
    case 'f32': return n * 1.25 - 3.5;
    case 'text': return key.slice(0, width - 1);
    case 'raw': return Buffer.from(Array.from({ length: width }, (_, i) => (n * 16 + i * 3 + 0x0d) & 0xff));
    case 'words': return Buffer.from(Array.from({ length: 2 * width * width }, (_, i) => (i * 7 + n) & 0xff));
    default: throw new Error(kind);
  }
}

// Collects the bytes of a file with the reads and checks a parser makes.
class FileBuilder {
  constructor() {
    this.buffer = Buffer.alloc(1 << 16);
    this.length = 0;
    this.fields = new Map();
    this.events = [];
  }

  // The offset of n more bytes at the end of the file.
  reserve(n, key) {
    this.events.push({ type: 'read', key, at: this.length, width: n });
    if (this.length + n > this.buffer.length) {
      const grown = Buffer.alloc(Math.max(2 * this.buffer.length, this.length + n));
      this.buffer.copy(grown, 0, 0, this.length);
      this.buffer = grown;
    }
    this.length += n;
    return this.length - n;
  }

  bytes(buffer, key, jsonPath, value) {
    const at = this.reserve(buffer.length, key);
    buffer.copy(this.buffer, at);
    if (jsonPath !== undefined) this.fields.set(jsonPath, value);
  }

  // One field of a table: value as given (or by sampleValue), in the byte order.
  field(spec, value, jsonPath, littleEndian) {
    const [key, kind, width] = spec;
    const at = this.reserve(widthOf(spec), key);
    const out = this.buffer;
    let printed = value;
    switch (kind) {
      case 'u8': out.writeUInt8(value, at); break;
      case 'u16': littleEndian ? out.writeUInt16LE(value, at) : out.writeUInt16BE(value, at); break;
      case 'u32': littleEndian ? out.writeUInt32LE(value, at) : out.writeUInt32BE(value, at); break;
      case 'f32': littleEndian ? out.writeFloatLE(value, at) : out.writeFloatBE(value, at); break;
      case 'text': out.write(value, at, width, 'latin1'); printed = value.split('\0')[0]; break;
      case 'raw': value.copy(out, at); printed = [...value]; break;
      case 'words':
        value.copy(out, at);
        // Printed in the machine's (little-endian) order, row by row.
        printed = Array.from({ length: width }, (_, row) =>
          Array.from({ length: width }, (_, column) => value.readUInt16LE(2 * (row * width + column))));
        break;
      default: throw new Error(kind);
    }
    if (jsonPath !== undefined) this.fields.set(jsonPath, printed);
  }

  // Every field of a table, values from overrides or sampleValue.
  table(specs, prefix, overrides, littleEndian) {
    const values = {};
    specs.forEach((spec, n) => {
      const value = overrides[spec[0]] ?? sampleValue(spec, n);
      values[spec[0]] = value;
      this.field(spec, value, prefix + spec[0], littleEndian);
    });
    return values;
  }

  // The parser checks that items × each + after bytes are left.
  fits(key, value, need) {
    this.events.push({ type: 'fits', key, value, at: this.length, need });
  }

  atLeast(key, value, minimum, what) {
    this.events.push({ type: 'atLeast', key, value, at: this.length, minimum, what });
  }

  file() {
    return Buffer.from(this.buffer.subarray(0, this.length));
  }
}

// The message a parse of the first `length` bytes stops with, or null.
function stopFor(events, length) {
  for (const event of events) {
    const left = length - event.at;
    if (event.type === 'read' && event.width > left) {
      return `${event.key} at offset ${event.at}: the file ends there (${event.width} bytes needed, ${left} left)`;
    }
    if (event.type === 'fits' && event.need > left) {
      return `${event.key} ${event.value} does not fit in the ${left} bytes left at offset ${event.at}`;
    }
    if (event.type === 'atLeast' && event.value < event.minimum) {
      return `${event.key} ${event.value} is below the ${event.minimum} bytes of ${event.what} at offset ${event.at}`;
    }
  }
  return null;
}

// Run-length codes of a .prz layer from a list of runs, and the image of
// `pixels` bytes they draw (unwritten pixels 0). A run is
// { grey, length, lengthBytes } (kind 0 for grey 0, 3 for 255, else kind 1
// with the grey byte; lengthBytes 0-3 further bytes, the fewest by default;
// kind: 1 forces the grey byte) or { step, length } (a step of -15..15,
// with the length byte when length is given, else one pixel).
function encodeLayer(runs, pixels) {
  const codes = [];
  const image = Buffer.alloc(pixels);
  let grey = 0;
  let at = 0;
  const draw = (length) => {
    image.fill(grey, Math.min(at, pixels), Math.min(at + length, pixels));
    at += length;
  };
  for (const run of runs) {
    if (run.step !== undefined) {
      const magnitude = Math.abs(run.step);
      codes.push(0x80 | (run.step < 0 ? 0x20 : 0) | (run.length !== undefined ? 0x10 : 0) | magnitude);
      if (run.length !== undefined) codes.push(run.length);
      grey = (grey + run.step) & 0xff;
      draw(run.length ?? 1);
      continue;
    }
    const { length } = run;
    const lengthBytes = run.lengthBytes ?? [16, 4096, 1 << 20, 1 << 28].findIndex((limit) => length < limit);
    const kind = run.kind ?? (run.grey === 0 ? 0 : run.grey === 255 ? 3 : 1);
    codes.push((kind << 6) | (lengthBytes << 4) | (length & 15));
    if (kind === 1) codes.push(run.grey);
    for (let k = lengthBytes - 1; k >= 0; k--) codes.push((length >>> (4 + 8 * k)) & 0xff);
    grey = run.grey;
    draw(length);
  }
  return { codes: Buffer.from(codes), image };
}

// A .prz file: options.header overrides header values (16 × 8 pixels by
// default), options.layers lists { codes, definition?, pointNum?, flag?,
// checksum? }, options.trailing adds bytes after the closing tag.
function przFile({ header = {}, layers = [], trailing = Buffer.alloc(0) }) {
  const builder = new FileBuilder();
  const values = builder.table(PRZ_HEADER, '', { TotalLayers: layers.length, XResolution: 16, YResolution: 8, ...header },
    false);
  builder.fits('TotalLayers', values.TotalLayers, values.TotalLayers * 74 + 11);
  layers.forEach((layer, i) => {
    const at = `layers.${i}.`;
    builder.table(PRZ_LAYER_DEFINITION, `${at}LayerDefinition.`, layer.definition ?? {}, false);
    builder.field(['CR_LF1', 'raw', 2], Buffer.from([0x0d, 0x0a]), `${at}CR_LF1`);
    const pointNum = layer.pointNum ?? layer.codes.length + 2;
    builder.field(['LayerPointNum', 'u32'], pointNum, `${at}LayerPointNum`);
    builder.atLeast('LayerPointNum', pointNum, 2, 'header flag and checksum');
    builder.fits('LayerPointNum', pointNum, pointNum);
    builder.field(['layer_header_flag', 'raw', 1], Buffer.from([layer.flag ?? 0x55]), `${at}sep.layer_header_flag`);
    builder.bytes(layer.codes, 'layer_encode_data', `${at}sep.layer_encode_data`, [...layer.codes]);
    builder.field(['layer_data_checksum', 'raw', 1], Buffer.from([layer.checksum ?? 0xaa]),
      `${at}sep.layer_data_checksum`);
    builder.field(['CR_LF2', 'raw', 2], Buffer.from([0x0d, 0x0a]), `${at}CR_LF2`);
  });
  builder.field(['ClosingTag', 'raw', 11], Buffer.from('CLOSING-TAG', 'latin1'), 'ClosingTag');
  if (trailing.length > 0) builder.bytes(trailing, 'trailing');
  return { bytes: builder.file(), fields: builder.fields, events: builder.events, header: values };
}

// zlib's Adler-32: the trailer of a zlib stream of the bytes.
function zlibAdler32(bytes) {
  const stream = zlib.deflateSync(bytes, { level: 0 });
  return stream.readUInt32BE(stream.length - 4);
}

// The CRC of .cxdlpv4 files (from a state of 0, not inverted) through zlib's,
// which starts from all ones and inverts: start it from all ones over a
// state of 0, invert back.
function rawCrc32(bytes) {
  return ~zlib.crc32(bytes, 0xffffffff) >>> 0;
}

// A .cxdlpv4 file: header overrides, thumbnail and preview data, layers of
// { data, definition?, addressShift?, dataSize? }, garbage after the last
// layer, and crc to store instead of the right one.
function cxdlpFile({ header = {}, thumbnail = Buffer.from('thumb'), preview = Buffer.from('preview!'),
  layers = [], garbage = Buffer.alloc(0), magic = 'CXSW3DV2', model = 'test model', lengths = {}, crc } = {}) {
  const builder = new FileBuilder();
  const text = (key, value) => {
    const length = lengths[key] ?? value.length;
    builder.field([key, 'u32'], length, undefined, false);
    builder.fits(key, length, length);
    builder.bytes(Buffer.from(value, 'latin1'), key, key, value.split('\0')[0]);
  };
  text('fileMagic', magic);
  builder.field(['versionNumber', 'u16'], 3, 'versionNumber', false);
  text('model', model);
  const values = builder.table(CXDLP_HEADER, '', { LayerCount: layers.length, ...header }, true);
  for (const [key, data] of [['Thumbnail', thumbnail], ['Preview', preview]]) {
    const imageLength = lengths[key] ?? data.length;
    builder.table(CXDLP_IMAGE_HEADER, `${key}.`, { ImageLength: imageLength }, true);
    builder.fits('ImageLength', imageLength, imageLength);
    builder.bytes(data, 'data', `${key}.data`, zlibAdler32(data));
  }
  builder.table(CXDLP_PRINT_PARAMETERS, 'printParameters.', {}, true);
  builder.table(CXDLP_SLICE_PARAMETERS, 'sliceParameters.', {}, true);
  builder.fits('LayerCount', values.LayerCount, values.LayerCount * 84 + 4);

  // The records follow the definitions: their addresses are known ahead.
  let address = builder.length + 40 * layers.length;
  const sizes = layers.map((layer) => layer.dataSize ?? layer.data.length + 44);
  layers.forEach((layer, i) => {
    const definition = { DataAddress: address - (layer.addressShift ?? 0), DataSize: sizes[i], ...layer.definition };
    builder.table(CXDLP_LAYER_DEFINITION, `layerDefinitions.${i}.`, definition, true);
    address += layer.data.length + 44;
  });
  layers.forEach((layer, i) => {
    builder.atLeast('DataSize', sizes[i], 44, 'layer parameters');
    builder.fits('DataSize', sizes[i], sizes[i]);
    builder.table(CXDLP_LAYER_PARAMETERS, `layers.${i}.`, {}, true);
    builder.bytes(layer.data, 'data', `layers.${i}.data`, zlibAdler32(layer.data));
  });
  if (garbage.length > 0) builder.bytes(garbage, 'garbage');
  const storedCrc = crc ?? rawCrc32(builder.file());
  builder.field(['crc32', 'u32'], storedCrc, 'crc32', false);
  return { bytes: builder.file(), fields: builder.fields, events: builder.events, header: values };
}

// Reads the dump's JSON-like text: hex bytes and words become numbers (the
// tests' strings hold no quotes, backslashes or control bytes).
function parseDump(text) {
  return JSON.parse(text.replace(/0x([0-9A-F]{2,4})\b/g, (_, hex) => String(parseInt(hex, 16))));
}

// The value at a dotted path of the parsed dump.
function atPath(tree, dotted) {
  return dotted.split('.').reduce((node, key) => (node == null ? undefined : node[key]), tree);
}

const toolPath = (name) => path.join(buildDir, 'Release', name);

// The sanitizer build cannot run under an address-space limit; the release
// build runs the programs within 1 GB.
const ADDRESS_LIMIT = 1 << 30;

// The command line that runs command with args, under the limit when asked
// (and the build allows it).
function limitedCommand(command, args, limited) {
  if (!limited || sanitized) return [command, args];
  return ['prlimit', [`--as=${ADDRESS_LIMIT}`, '--', command, ...args]];
}

// Runs a program and returns { status, signal, stdout, stderr } (latin1 text).
function runTool(name, args, { cwd, limited = false } = {}) {
  const [command, commandArgs] = limitedCommand(toolPath(name), args, limited);
  const child = spawnSync(command, commandArgs, { cwd, encoding: 'latin1', maxBuffer: 1 << 30 });
  if (child.error) throw child.error;
  return { status: child.status, signal: child.signal, stdout: child.stdout, stderr: child.stderr };
}

// What the program prints and exits with, { status, stdout, stderr }, for
// each of many files: its parser runs in this process (the test-only addon
// dumptools) and ends as the program does; przdump writes no frames, as
// where no out/ folder exists.
function dumpInProcess(name, files) {
  const { dump } = loadTestAddon('dumptools');
  return files.map((bytes) => dump(name, bytes));
}

function scratchDirectory() {
  return fs.mkdtempSync(path.join(require('node:os').tmpdir(), 'dumptools-'));
}

module.exports = {
  PRZ_HEADER_SIZE, przFile, cxdlpFile, encodeLayer, stopFor, zlibAdler32, rawCrc32, parseDump, atPath, runTool,
  dumpInProcess, scratchDirectory, sanitized,
};
