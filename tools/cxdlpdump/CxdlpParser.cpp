/*
 * Reads a .cxdlpv4 file strictly in order into a JSON document, prints the document, then checks
 * the file's CRC. readCxdlp walks the sections through FieldReader with the field tables below,
 * and attaches each new object to its parent before filling it, so the partial tree is still
 * printed when a ParseStop cuts the read short. parseCxdlpFile catches that stop, finalizes and
 * dumps the root either way, and computes the CRC only after a complete read.
 */
#include "cxdlpdump/CxdlpParser.h"

#include "dumpkit/Checksums.h"
#include "dumpkit/Json.h"
#include "dumpkit/JsonWriter.h"

namespace cxdlpdump {

using dumpkit::ByteOrder;
using dumpkit::FieldKind;
using dumpkit::FieldReader;
using dumpkit::FieldSpec;
using dumpkit::JsonDocument;
using dumpkit::JsonNode;

namespace {

constexpr FieldKind U16 = FieldKind::U16;
constexpr FieldKind U32 = FieldKind::U32;
constexpr FieldKind F32 = FieldKind::F32;

// The fields are read little-endian in this order and their names become the JSON keys; of the
// stored values only LayerCount steers the read, and the offsets are printed as they are.
const FieldSpec kCxdlpHeader[] = {
    {U16, "ResolutionX"},
    {U16, "ResolutionY"},
    {F32, "BedSizeX"},
    {F32, "BedSizeY"},
    {F32, "BedSizeZ"},
    {F32, "TotalHeightMilimeter"},
    {F32, "LayerHeightMilimeter"},
    {U32, "BottomLayersCount"},
    {U32, "PreviewLargeOffsetAddress"},
    {U32, "LayersDefinitionOffsetAddress"},
    {U32, "LayerCount"},
    {U32, "PreviewSmallOffsetAddress"},
    {U32, "PrintTime"},
    {U32, "ProjectorType"},
    {U32, "PrintParametersOffsetAddress"},
    {U32, "PrintParametersSize"},
    {U32, "AntiAliasLevel"},
    {U16, "LightPWM"},
    {U16, "BottomLightPWM"},
    {U32, "m_EncryptionKey"},
    {U32, "SlicerOffset"},
    {U32, "SlicerSize"},
};

// ImageLength bytes of image data follow these eight words directly.
const FieldSpec kCxdlpImageHeader[] = {
    {U32, "ResolutionX"}, {U32, "ResolutionY"}, {U32, "ImageOffset"}, {U32, "ImageLength"},
    {U32, "Unknown1"},    {U32, "Unknown2"},    {U32, "Unknown3"},    {U32, "Unknown4"},
};

const FieldSpec kCxdlpPrintParameters[] = {
    {F32, "BottomLiftHeight"},
    {F32, "BottomLiftSpeed"},
    {F32, "LiftHeight"},
    {F32, "LiftSpeed"},
    {F32, "RetractSpeed"},
    {F32, "VolumeMl"},
    {F32, "WeightG"},
    {F32, "CostDollars"},
    {F32, "BottomLightOffDelay"},
    {F32, "LightOffDelay"},
    {U32, "BottomLayerCount"},
    {F32, "ExposureTime"},
    {F32, "BottomExposureTime"},
    {U32, "Padding1"},
    {U32, "Padding2"},
    {U32, "Padding3"},
    {U32, "Padding4"},
};

const FieldSpec kCxdlpSliceParameters[] = {
    {F32, "BottomLiftHeight2"},
    {F32, "BottomLiftSpeed2"},
    {F32, "LiftHeight2"},
    {F32, "LiftSpeed2"},
    {F32, "RetractHeight2"},
    {F32, "RetractSpeed2"},
    {F32, "RestTimeAfterLift"},
    {U32, "PerLayerSettings"},
    {U32, "ModifiedTimestampMinutes"},
    {U32, "AntiAliasLevel"},
    {F32, "SoftwareVersion"},
    {F32, "RestTimeAfterRetract"},
    {F32, "RestTimerBeforeLift"},
    {F32, "RestTimeAfterLift2"},
    {F32, "BottomExposureTime"},
    {F32, "NormalExposureTime"},
    {U32, "TransitionLayerCount"},
    {U32, "Padding2"},
    {U32, "Padding3"},
};

// Ten 4-byte fields, which is the 40 bytes of kCxdlpLayerDefinitionSize; the parameter table below
// holds eleven floats, the 44 bytes of kCxdlpLayerParametersSize.
const FieldSpec kCxdlpLayerDefinition[] = {
    {F32, "PositionZ"}, {F32, "ExposureTime"},     {F32, "LightOffSeconds"}, {U32, "DataAddress"}, {U32, "DataSize"},
    {U32, "DataType"},  {U32, "CentroidDistance"}, {U32, "totalArea"},       {U32, "Unknown3"},    {U32, "Unknown4"},
};

const FieldSpec kCxdlpLayerParameters[] = {
    {F32, "LiftHeight"},           {F32, "LiftSpeed"},          {F32, "LiftHeight2"},
    {F32, "LiftSpeed2"},           {F32, "RetractSpeed"},       {F32, "RetractHeight2"},
    {F32, "RetractSpeed2"},        {F32, "RestTimeBeforeLift"}, {F32, "RestTimeAfterLift"},
    {F32, "RestTimeAfterRetract"}, {F32, "LightPWM"},
};

// These sizes must match the byte counts of the tables above, since they bound LayerCount before
// any layer is read.
constexpr uint64_t kCxdlpLayerDefinitionSize = 40;
constexpr uint64_t kCxdlpLayerParametersSize = 44;
constexpr uint64_t kCxdlpCrcSize = 4;

// A new object, added to its parent before it is read, so that a parse that
// stops inside it prints what it read.
JsonNode* newMember(JsonDocument& document, JsonNode* parent, const char* key) {
  JsonNode* object = document.newObject();
  document.add(parent, key, object);
  return object;
}

// Fills slot i of an array made with null entries, so the slots a stopped parse never reached
// print as null.
JsonNode* newSlot(JsonDocument& document, JsonNode* array, uint32_t i) {
  JsonNode* object = document.newObject();
  document.arraySet(array, i, object);
  return object;
}

// n bytes of data added as their Adler-32.
void addDataSum(JsonDocument& document, FieldReader& reader, JsonNode* object, uint64_t n) {
  const uint8_t* data = reader.take("data", n);
  document.add(object, "data", document.newInt64(dumpkit::adler32(data, n)));
}

// A u32 big-endian byte count, then that many bytes, printed up to the first
// NUL.
void addLengthPrefixedText(JsonDocument& document, FieldReader& reader, JsonNode* object, const char* key) {
  // Unlike the header, this length is big-endian, and it is checked against the bytes left before
  // they are taken.
  uint32_t length = reader.readU32(key, ByteOrder::Big);
  reader.requireFits(key, length, 1, 0);
  const uint8_t* bytes = reader.take(key, length);
  document.add(object, key, dumpkit::jsonNewStringBytes(document.arena(), bytes, length));
}

void parseImageHeader(JsonDocument& document, FieldReader& reader, JsonNode* image) {
  reader.addAll(image, kCxdlpImageHeader, ByteOrder::Little);
  // The image's data length comes from the field just read into the object.
  uint64_t length = dumpkit::memberValue(image, "ImageLength");
  reader.requireFits("ImageLength", length, 1, 0);
  addDataSum(document, reader, image, length);
  document.finalize(image);
}

template <size_t N>
void parseRecord(JsonDocument& document, FieldReader& reader, JsonNode* object, const FieldSpec (&table)[N]) {
  reader.addAll(object, table, ByteOrder::Little);
  document.finalize(object);
}

void parseLayerRecord(JsonDocument& document, FieldReader& reader, FILE* out, const JsonNode* definition,
                      JsonNode* record) {
  uint64_t address = dumpkit::memberValue(definition, "DataAddress");
  uint64_t size = dumpkit::memberValue(definition, "DataSize");
  if (reader.offset() != address) {
    std::fprintf(out, "DataAddress %zu expected %zu\n", static_cast<size_t>(reader.offset()),
                 static_cast<size_t>(address));
  }
  // DataSize includes the 44 bytes of parameters, so it must be at least that: otherwise size - 44
  // below would wrap. For example, a DataSize of 1044 gives 44 bytes of parameters and 1000 bytes
  // summed.
  reader.requireAtLeast("DataSize", size, kCxdlpLayerParametersSize, "layer parameters");
  reader.requireFits("DataSize", size, 1, 0);
  reader.addAll(record, kCxdlpLayerParameters, ByteOrder::Little);
  addDataSum(document, reader, record, size - kCxdlpLayerParametersSize);
  document.finalize(record);
}

// Everything before the CRC, the trailing bytes skipped.
void readCxdlp(JsonDocument& document, FieldReader& reader, JsonNode* root, FILE* out) {
  addLengthPrefixedText(document, reader, root, "fileMagic");
  reader.add(root, {U16, "versionNumber"}, ByteOrder::Big);
  addLengthPrefixedText(document, reader, root, "model");
  reader.addAll(root, kCxdlpHeader, ByteOrder::Little);
  parseImageHeader(document, reader, newMember(document, root, "Thumbnail"));
  parseImageHeader(document, reader, newMember(document, root, "Preview"));
  parseRecord(document, reader, newMember(document, root, "printParameters"), kCxdlpPrintParameters);
  parseRecord(document, reader, newMember(document, root, "sliceParameters"), kCxdlpSliceParameters);

  // LayerCount is checked at 84 bytes a layer (a 40-byte definition and a record's 44 bytes of
  // parameters), with the 4 CRC bytes held back, before two arrays of that size are made; 1000
  // layers need 84004 bytes left.
  auto layerCount = static_cast<uint32_t>(dumpkit::memberValue(root, "LayerCount"));
  reader.requireFits("LayerCount", layerCount, kCxdlpLayerDefinitionSize + kCxdlpLayerParametersSize, kCxdlpCrcSize);
  JsonNode* definitions = document.newNullArray(layerCount);
  document.add(root, "layerDefinitions", definitions);
  for (uint32_t i = 0; i < layerCount; ++i) {
    // All definitions are read before any layer record, as they follow one another in the file.
    parseRecord(document, reader, newSlot(document, definitions, i), kCxdlpLayerDefinition);
  }
  JsonNode* layers = document.newNullArray(layerCount);
  document.add(root, "layers", layers);
  for (uint32_t i = 0; i < layerCount; ++i) {
    // Record i is checked and sized by definition i, read back from the array.
    parseLayerRecord(document, reader, out, document.arrayGet(definitions, i), newSlot(document, layers, i));
  }

  // Everything beyond the last 4 bytes is skipped, so that the CRC is read from the end of the
  // file; with 4 bytes or fewer left, nothing is skipped.
  if (reader.remaining() > kCxdlpCrcSize) {
    std::fprintf(out, "skipping %zu garbage bytes at end of file\n", static_cast<size_t>(reader.remaining()));
    reader.take("garbage", reader.remaining() - kCxdlpCrcSize);
  }
}

}  // namespace

dumpkit::ParseOutcome parseCxdlpFile(dumpkit::FileCursor* cursor, FILE* out) {
  JsonDocument document;
  JsonNode* root = document.newObject();
  FieldReader reader(document.arena(), cursor);
  dumpkit::ParseOutcome outcome;
  uint64_t crcOffset = 0;
  uint32_t storedCrc = 0;
  try {
    readCxdlp(document, reader, root, out);
    // The offset just before the CRC is the number of bytes it covers, and that includes any
    // skipped trailing bytes.
    crcOffset = reader.offset();
    storedCrc = reader.readU32("crc32", ByteOrder::Big);
    document.add(root, "crc32", document.newInt64(storedCrc));
  } catch (const dumpkit::ParseStop& stop) {
    outcome = {false, stop.message};
  }
  document.finalize(root);
  dumpkit::jsonDump(out, root);
  if (!outcome.complete) return outcome;

  uint32_t state = 0;
  // Runs from a state of 0 over bytes 0 .. crcOffset of the loaded buffer.
  dumpkit::crc32Update(&state, cursor->buffer, crcOffset);
  uint32_t computed = dumpkit::crc32Value(state);
  // A mismatch is only printed after the JSON; the outcome stays complete.
  if (computed != storedCrc) std::fprintf(out, "crc32 read %08X calc %08X\n", storedCrc, computed);
  return outcome;
}

}  // namespace cxdlpdump
