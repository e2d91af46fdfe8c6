#include "painting/Colors_SetFromProjection.h"

#include <climits>
#include <optional>

#include "addon/CallArguments.h"
#include "frame/log.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"
#include "js/NAPIDataTransfer.h"
#include "painting/SynchronousOperation.h"
#include "painting/maskProjection.h"

namespace volcore {

namespace {

const SynchronousOperation kSetFromProjection{
    {"Geometry3D.setColors",
     {napi_object, napi_object, napi_object, napi_object, napi_object, napi_object, napi_number, napi_number,
      napi_object, napi_number, napi_number}},
    "SetColors errror "};

Napi::Value setFromProjection(const Napi::CallbackInfo& info, Mesh& mesh) {
  // The matrices and numbers first: their getters run before any buffer
  // pointer is taken.
  const PaintTransform clip = projectionProduct(NAPIDataTransfer::readTransform(info[3].As<Napi::Object>()),
                                                NAPIDataTransfer::readTransform(info[4].As<Napi::Object>()),
                                                NAPIDataTransfer::readTransform(info[5].As<Napi::Object>()));
  const std::optional<ColorPaint> paint = ReadColorPaint(info[6], info[7]);
  const std::optional<double> width = WholeNumberIn(info[9], 0, UINT32_MAX);
  const std::optional<double> height = WholeNumberIn(info[10], 0, UINT32_MAX);
  if (!paint || !width || !height || AnyBufferDetached(info)) {
    return kSetFromProjection.Failure(info.Env());
  }
  const std::unique_ptr<TempJSMesh> view =
      CreateTempJSMeshFromNAPIObjects(mesh, info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
  const ColorBuffer colors = ReadColorBuffer(info[2]);
  Napi::ArrayBuffer maskBuffer = info[8].As<Napi::ArrayBuffer>();
  const MaskImage mask{static_cast<const uint32_t*>(maskBuffer.Data()), maskBuffer.ByteLength(),
                       static_cast<uint32_t>(*width), static_cast<uint32_t>(*height)};
  return kSetFromProjection.Answer(info.Env(), [&] { paintFromProjection(*view, colors, *paint, clip, mask); });
}

}  // namespace

Napi::Value Colors_SetFromProjection::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  if (const std::string message = kSetFromProjection.signature.Check(info); !message.empty()) {
    if (Console::logEnabled) Console::log("checkResult", message);
    return Napi::String::New(info.Env(), message);
  }
  return setFromProjection(info, mesh);
}

}  // namespace volcore
