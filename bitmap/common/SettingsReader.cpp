/*
 * Reads typed values out of a settings object: requireKeys tests presence for every key first,
 * then each getter converts one key through Node-API's number or boolean conversion, and readFrame
 * fills the frame fields one key at a time.
 */
#include "SettingsReader.h"

#include <string>

namespace bitmap {

void SettingsReader::requireKeys(std::span<const char* const> keys) const {
  for (const char* key : keys) {
    if (!settings_.Has(key)) {
      throw Napi::Error::New(settings_.Env(),
                             std::string("Object need argument \"") + key + "\"");
    }
  }
}

uint16_t SettingsReader::uint16(const char* key) const {
  // No range test, so 70000 reads as 4464 (70000 - 65536).
  return static_cast<uint16_t>(uint32(key));
}

uint32_t SettingsReader::uint32(const char* key) const {
  return settings_.Get(key).As<Napi::Number>().Uint32Value();
}

bool SettingsReader::boolean(const char* key) const {
  return settings_.Get(key).As<Napi::Boolean>().Value();
}

void SettingsReader::readFrame(FrameSettings& frame) const {
  frame.width = uint16("width");
  frame.height = uint16("height");
  // The JS key "numLayer" fills the field sliceCount.
  frame.sliceCount = uint32("numLayer");
  frame.needBuffer = boolean("needBuffer");
}

float SettingsReader::real(const char* key) const {
  return static_cast<float>(settings_.Get(key).As<Napi::Number>().DoubleValue());
}

}  // namespace bitmap
