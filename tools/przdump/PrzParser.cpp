/*
 * Reads a .prz file field by field through a FieldReader into a JSON tree, which parsePrzFile
 * prints with jsonDump. readPrz reads the fixed header from kPrzHeader and takes the layer count
 * and image size from it. It then reads one record per layer with readPrzLayer, and finally the
 * closing tag. Each layer's codes go to a single PrzFrames object, which decodes them with
 * decodePrzLayer into one shared image, prints any damage and writes a frame. A ParseStop thrown
 * during reading ends the parse, but the partial tree is still printed.
 */
#include "przdump/PrzParser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dumpkit/Json.h"
#include "dumpkit/JsonWriter.h"

namespace przdump {

using dumpkit::ByteOrder;
using dumpkit::FieldKind;
using dumpkit::FieldReader;
using dumpkit::FieldSpec;
using dumpkit::JsonNode;

namespace {

// Short names for the field kinds, so the tables below read as one entry per line.
constexpr FieldKind U8 = FieldKind::U8;
constexpr FieldKind U16 = FieldKind::U16;
constexpr FieldKind U32 = FieldKind::U32;
constexpr FieldKind F32 = FieldKind::F32;
constexpr FieldKind Raw = FieldKind::Raw;
constexpr FieldKind Text = FieldKind::Text;

// The fields are read in order with big-endian byte order. Each entry holds a kind, the JSON
// member name and, for Raw, Text and WordSquare, a length. readPrz looks up TotalLayers,
// XResolution and YResolution by these exact spellings.
const FieldSpec kPrzHeader[] = {
    {Raw, "version", 4},
    {Raw, "Tag", 8},
    {Text, "software", 32},
    {Text, "softwareVersion", 24},
    {Text, "time", 24},
    {Text, "printerName", 32},
    {Text, "printerType", 32},
    {Text, "profileName", 32},
    {U16, "AntiAliasingLevel"},
    {U16, "GreyLevel"},
    {U16, "BlurLevel"},
    {FieldKind::WordSquare, "PreviewImage_116", 116},
    {Raw, "CR_LF1", 2},
    {FieldKind::WordSquare, "PreviewImage_290", 290},
    {Raw, "CR_LF2", 2},
    {U32, "TotalLayers"},
    {U16, "XResolution"},
    {U16, "YResolution"},
    {U8, "Xmirror"},
    {U8, "Ymirror"},
    {F32, "PlatformXLength"},
    {F32, "PlatformYLength"},
    {F32, "PlatformZLength"},
    {F32, "LayerThickness"},
    {F32, "ExposureTime"},
    {U8, "Exposure_delay_mode"},
    {F32, "TurnOffTime"},
    {F32, "Bottom_Before_lift_static_time"},
    {F32, "Bottom_After_lift_static_time"},
    {F32, "Bottom_After_retract_static_time"},
    {F32, "Before_lift_static_time"},
    {F32, "After_lift_static_time"},
    {F32, "After_retract_static_time"},
    {F32, "BottomExposureTime"},
    {U32, "BottomLayers"},
    {F32, "BottomLiftDist"},
    {F32, "BottomLiftSpeed"},
    {F32, "LiftDist"},
    {F32, "LiftSpeed"},
    {F32, "BottomRetractDist"},
    {F32, "BottomRetractSpeed"},
    {F32, "RetractDist"},
    {F32, "RetractSpeed"},
    {F32, "BottomLift_second_Dist"},
    {F32, "BottomLift_second_Speed"},
    {F32, "Lift_second_Dist"},
    {F32, "Lift_second_Speed"},
    {F32, "BottomRetract_second_Dist"},
    {F32, "BottomRetract_second_Speed"},
    {F32, "Retract_second_Dist"},
    {F32, "Retract_second_Speed"},
    {U16, "BottomLigthPwm"},
    {U16, "LigthPwm"},
    {U8, "Advance_Mode"},
    {U32, "PrintTimes"},
    {F32, "TotalVolume"},
    {F32, "TotalWeight"},
    {F32, "TotalPrice"},
    {Text, "PriceUnit", 8},
    {U32, "LayerContent_position_offset"},
    {U8, "Grayscale_level"},
    {U16, "transitionLayers"},
};

// The per-layer fields, read in this order into each record's LayerDefinition object.
const FieldSpec kPrzLayerDefinition[] = {
    {U16, "PauseFlag"},
    {F32, "PausePositonZ"},
    {F32, "layerPositionZ"},
    {F32, "layerExposureTime"},
    {F32, "layerOffTime"},
    {F32, "Before_lift_static_time"},
    {F32, "After_lift_static_time"},
    {F32, "After_retract_static_time"},
    {F32, "LiftDist"},
    {F32, "LiftSpeed"},
    {F32, "Lift_Second_Dist"},
    {F32, "Lift_Second_Speed"},
    {F32, "Retract_Dist"},
    {F32, "Retract_Speed"},
    {F32, "Retract_Second_Dist"},
    {F32, "Retract_Second_Speed"},
    {U16, "LigthPwm"},
};

// A layer record without codes: definition, CR_LF1, LayerPointNum, header
// flag, checksum byte, CR_LF2.
constexpr uint64_t kPrzSmallestLayer = 74;
// This is also the length of the final Raw field in readPrz, so the size check and the read use
// the same count.
constexpr uint64_t kPrzClosingTag = 11;
// Layer images of this many pixels or more get no frames.
constexpr uint64_t kPrzLargestImage = uint64_t{1} << 31;

// The layer image shared by all layers: taken at the first layer, or never
// when the header's size is too large or cannot be held.
class PrzFrames {
 public:
  // pixels_ is computed in 64 bits, so 65535 x 65535 gives 4294836225 instead of wrapping;
  // takeImage then refuses that size against kPrzLargestImage.
  PrzFrames(FILE* out, const char* directory, uint32_t width, uint32_t height)
      : out_(out), directory_(directory), width_(width), height_(height), pixels_(uint64_t{width} * height) {}

  // Decodes layer i, reports its damage and writes its frame.
  void layer(uint32_t i, const uint8_t* codes, size_t n) {
    // The image is allocated at the first layer rather than in the constructor, so a file with
    // zero layers never allocates or prints a size message.
    if (!imageTaken_) takeImage();
    // Once takeImage has refused the image, every later layer returns here without decoding or
    // reporting damage.
    if (image_ == nullptr) return;
    LayerDamage damage = decodePrzLayer(codes, n, image_.get(), pixels_);
    // Damage lines are printed while layers are read, so they all appear before jsonDump prints
    // the JSON.
    report(i, damage, n);
    if (directory_ == nullptr) return;
    char name[32];
    // Layer 7 gives "/frame0007.ppm". Indices with five or more digits just get longer names,
    // which still fit in name.
    std::snprintf(name, sizeof name, "/frame%04u.ppm", i);
    // The shared image is written out before the next layer decodes over it.
    dumpkit::writePnmFile((directory_ + std::string(name)).c_str(), image_.get(), pixels_, width_, height_, "P5");
  }

 private:
  // Once, at the first layer; a size too large or that cannot be held gets
  // one message and no image.
  void takeImage() {
    imageTaken_ = true;
    // The limit compares pixels, which equal bytes at one byte per pixel.
    if (pixels_ >= kPrzLargestImage) {
      std::fprintf(out_, "layer images of %u x %u pixels are too large: no frames written\n", width_, height_);
      return;
    }
    // Taking the max with 1 keeps a zero-pixel size from asking malloc for zero bytes. Such an
    // image is still held, and every run of each layer is then counted as dropped.
    image_.reset(static_cast<uint8_t*>(std::malloc(std::max<uint64_t>(pixels_, 1))));
    if (image_ == nullptr) {
      std::fprintf(out_, "layer images of %u x %u pixels cannot be held: no frames written\n", width_, height_);
    }
  }

  void report(uint32_t i, const LayerDamage& damage, size_t n) {
    // Undamaged layers print nothing. With both kinds of damage the line reads, for example,
    // "layer 3: runs go 10 pixels past the image; the code at byte 5 of 9 is cut off".
    if (damage.pixelsDropped == 0 && !damage.codeCutOff) return;
    std::fprintf(out_, "layer %u:", i);
    if (damage.pixelsDropped > 0) {
      std::fprintf(out_, " runs go %llu pixels past the image", static_cast<unsigned long long>(damage.pixelsDropped));
    }
    if (damage.codeCutOff) {
      std::fprintf(out_, "%s the code at byte %llu of %zu is cut off", damage.pixelsDropped > 0 ? ";" : "",
                   static_cast<unsigned long long>(damage.cutOffAt), n);
    }
    std::fputc('\n', out_);
  }

  FILE* out_;
  const char* directory_;
  uint32_t width_;
  uint32_t height_;
  uint64_t pixels_;
  // The image is freed with std::free because takeImage allocates it with std::malloc.
  std::unique_ptr<uint8_t, decltype(&std::free)> image_{nullptr, &std::free};
  // This flag is set before any allocation attempt, so a refused image is not retried at later
  // layers.
  bool imageTaken_ = false;
};

void readPrzLayer(FieldReader& reader, JsonNode* layer, uint32_t i, PrzFrames& frames) {
  dumpkit::JsonArena* arena = reader.arena();
  JsonNode* definition = dumpkit::jsonNewObject(arena);
  dumpkit::jsonObjectAdd(layer, "LayerDefinition", definition);
  reader.addAll(definition, kPrzLayerDefinition, ByteOrder::Big);
  dumpkit::jsonObjectFinalize(arena, definition);
  reader.add(layer, {Raw, "CR_LF1", 2}, ByteOrder::Big);
  uint64_t pointNum = reader.add(layer, {U32, "LayerPointNum"}, ByteOrder::Big);
  // LayerPointNum counts the header flag and checksum bytes as well as the codes, so a value below
  // 2 is rejected before the subtraction below could wrap.
  reader.requireAtLeast("LayerPointNum", pointNum, 2, "header flag and checksum");
  reader.requireFits("LayerPointNum", pointNum, 1, 0);

  JsonNode* sep = dumpkit::jsonNewObject(arena);
  dumpkit::jsonObjectAdd(layer, "sep", sep);
  reader.add(sep, {Raw, "layer_header_flag", 1}, ByteOrder::Big);
  // For example, LayerPointNum 10 gives 8 code bytes between the one-byte flag and the one-byte
  // checksum.
  auto codeCount = static_cast<uint32_t>(pointNum - 2);
  // The same bytes go into the JSON as a byte array and to frames.layer for decoding.
  const uint8_t* codes = reader.take("layer_encode_data", codeCount);
  dumpkit::jsonObjectAdd(sep, "layer_encode_data", dumpkit::jsonNewByteArray(arena, codes, codeCount));
  reader.add(sep, {Raw, "layer_data_checksum", 1}, ByteOrder::Big);
  dumpkit::jsonObjectFinalize(arena, sep);

  // Decoding happens only after the checksum byte has been read, so a ParseStop inside sep means
  // this layer gets no frame.
  frames.layer(i, codes, codeCount);
  reader.add(layer, {Raw, "CR_LF2", 2}, ByteOrder::Big);
  dumpkit::jsonObjectFinalize(arena, layer);
}

void readPrz(FieldReader& reader, JsonNode* root, FILE* out, const char* frameDirectory) {
  dumpkit::JsonArena* arena = reader.arena();
  reader.addAll(root, kPrzHeader, ByteOrder::Big);
  // These lookups rely on addAll having already put the kPrzHeader members into root.
  auto layerCount = static_cast<uint32_t>(dumpkit::memberValue(root, "TotalLayers"));
  auto width = static_cast<uint32_t>(dumpkit::memberValue(root, "XResolution"));
  auto height = static_cast<uint32_t>(dumpkit::memberValue(root, "YResolution"));
  // The check runs before the array of layerCount slots is made, comparing against the smallest
  // layer record and the closing tag.
  reader.requireFits("TotalLayers", layerCount, kPrzSmallestLayer, kPrzClosingTag);

  // The array joins root before any layer is read, so layers read before a ParseStop still appear
  // in the printed tree.
  JsonNode* layers = dumpkit::jsonNewNullArray(arena, layerCount);
  dumpkit::jsonObjectAdd(root, "layers", layers);
  PrzFrames frames(out, frameDirectory, width, height);
  for (uint32_t i = 0; i < layerCount; ++i) {
    JsonNode* layer = dumpkit::jsonNewObject(arena);
    // Each layer object is placed in its slot before it is read, so a layer cut short by a
    // ParseStop still shows the fields read so far.
    dumpkit::jsonArraySet(layers, i, layer);
    readPrzLayer(reader, layer, i, frames);
  }
  // Read only after every layer record, which makes it the last field of the tree.
  reader.add(root, {Raw, "ClosingTag", kPrzClosingTag}, ByteOrder::Big);
}

}  // namespace

// The top two bits of each code pick its kind. Kind 2 changes the current grey by the low four
// bits, subtracting when bit 0x20 is set, and runs it for one pixel, or for the next byte's count
// when bit 0x10 is set. Kinds 0, 1 and 3 set the grey to 0, to the next byte, or to 255. Their
// length is the low four bits plus (code >> 4) & 3 further bytes.
LayerDamage decodePrzLayer(const uint8_t* codes, size_t n, uint8_t* image, uint64_t pixels) {
  LayerDamage damage;
  uint64_t filled = 0;
  uint8_t grey = 0;
  // A run is written only as far as the image has room, and the rest is counted as dropped, so
  // filled never exceeds pixels.
  auto run = [&](uint64_t length) {
    uint64_t written = std::min(length, pixels - filled);
    std::memset(image + filled, grey, written);
    filled += written;
    damage.pixelsDropped += length - written;
  };
  size_t i = 0;
  while (i < n) {
    size_t start = i;
    uint8_t code = codes[i++];
    uint32_t kind = code >> 6;
    if (kind == 2) {
      uint8_t step = code & 0x0F;
      bool hasLength = (code & 0x10) != 0;
      // The length byte is checked before grey changes, so a cut-off code leaves both the grey and
      // the image untouched.
      if (hasLength && i == n) {
        damage.codeCutOff = true;
        damage.cutOffAt = start;
        break;
      }
      // uint8_t arithmetic wraps. For example, code 0xB3 is kind 2 with the subtract and length
      // bits set and step 3, so grey 1 becomes 254 for a run of the next byte's count.
      grey = static_cast<uint8_t>((code & 0x20) != 0 ? grey - step : grey + step);
      run(hasLength ? codes[i++] : 1);
      continue;
    }
    uint32_t lengthBytes = (code >> 4) & 3;
    uint32_t greyBytes = kind == 1 ? 1 : 0;
    // The grey byte and all length bytes must be present before any of them is read; kinds 0 and 3
    // need no grey byte.
    if (n - i < greyBytes + lengthBytes) {
      damage.codeCutOff = true;
      damage.cutOffAt = start;
      break;
    }
    grey = kind == 0 ? 0 : kind == 3 ? 255 : codes[i++];
    uint64_t length = code & 0x0F;
    // The first length byte is the most significant. For example, code 0x25 followed by 0x01 0x02
    // gives 5 | 0x01 << 12 | 0x02 << 4 = 4133 pixels of grey 0.
    for (uint32_t k = 0; k < lengthBytes; ++k) length |= uint64_t{codes[i + k]} << (4 + 8 * (lengthBytes - 1 - k));
    i += lengthBytes;
    run(length);
  }
  // The part of the image that no run reached is cleared, so leftovers from the previous layer in
  // the shared image never show in this frame.
  std::memset(image + filled, 0, pixels - filled);
  return damage;
}

dumpkit::ParseOutcome parsePrzFile(dumpkit::FileCursor* cursor, FILE* out, const char* frameDirectory) {
  // The document owns the arena that every node comes from, and it lives through both the parse
  // and the dump.
  dumpkit::JsonDocument document;
  JsonNode* root = document.newObject();
  FieldReader reader(document.arena(), cursor);
  dumpkit::ParseOutcome outcome;
  // Only ParseStop is caught here, and other exceptions pass through without printing. After a
  // stop, the partial tree is still finalized and printed, and outcome carries false with the
  // stop's message.
  try {
    readPrz(reader, root, out, frameDirectory);
  } catch (const dumpkit::ParseStop& stop) {
    outcome = {false, stop.message};
  }
  document.finalize(root);
  dumpkit::jsonDump(out, root);
  return outcome;
}

}  // namespace przdump
