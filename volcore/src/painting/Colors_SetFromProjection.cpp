/*
 * Paints vertex bytes through a projected selection mask. Init checks the signature itself and
 * logs the checker's message. setFromProjection then reads the three matrices, the paint masks and
 * the mask size, and refuses bad or non-finite values. It combines the matrices into one clip
 * transform, and only then borrows the positions, indices, colours and mask and paints under the
 * crash guard.
 */
#include "painting/Colors_SetFromProjection.h"

#include <climits>
#include <optional>
#include <string>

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
  const CallBufferLengths buffers(info);
  // The matrices and numbers first: their getters run before any buffer
  // pointer is taken.
  const MMat4f matrices[] = {NAPIDataTransfer::readTransform(info[3].As<Napi::Object>()),
                             NAPIDataTransfer::readTransform(info[4].As<Napi::Object>()),
                             NAPIDataTransfer::readTransform(info[5].As<Napi::Object>())};
  const std::optional<ColorPaint> paint = ReadColorPaint(info[6], info[7]);
  // Width and height must be whole numbers from 0 to UINT32_MAX, so their casts to uint32_t below
  // are exact.
  const std::optional<double> width = WholeNumberIn(info[9], 0, UINT32_MAX);
  const std::optional<double> height = WholeNumberIn(info[10], 0, UINT32_MAX);
  if (!paint || !width || !height || buffers.LostBuffer(info)) {
    return kSetFromProjection.Failure(info.Env());
  }
  // A value that is not finite projects every vertex to NaN, off the mask:
  // such a call painted nothing and answered success.
  static constexpr const char* kOrdinals[] = {"first", "second", "third"};
  // Reports only the first bad matrix. A NaN in the second matrix gives the error "SetColors
  // errror : the second matrix holds a value that is not a finite number".
  for (size_t k = 0; k < 3; ++k) {
    if (!matrices[k].AllFinite()) {
      return kSetFromProjection.Failure(
          info.Env(), std::string("the ") + kOrdinals[k] + " matrix holds a value that is not a finite number");
    }
  }
  // One combined transform is computed here, so each vertex is projected through a single matrix
  // instead of three.
  const PaintTransform clip = projectionProduct(matrices[0], matrices[1], matrices[2]);
  const std::unique_ptr<TempJSMesh> view =
      CreateTempJSMeshFromNAPIObjects(mesh, info[0].As<Napi::ArrayBuffer>(), info[1].As<Napi::ArrayBuffer>());
  const ColorBuffer colors = ReadColorBuffer(info[2]);
  Napi::ArrayBuffer maskBuffer = info[8].As<Napi::ArrayBuffer>();
  // The mask's byte length travels with it, so painting can compare it with width × height pixels,
  // which are read as 32-bit words.
  const MaskImage mask{static_cast<const uint32_t*>(maskBuffer.Data()), maskBuffer.ByteLength(),
                       static_cast<uint32_t>(*width), static_cast<uint32_t>(*height)};
  return kSetFromProjection.Answer(info.Env(), [&] { paintFromProjection(*view, colors, *paint, clip, mask); });
}

}  // namespace

Napi::Value Colors_SetFromProjection::Init(const Napi::CallbackInfo& info, Mesh& mesh) {
  // Checks the signature here instead of through Run, so the message can be logged before it is
  // returned.
  if (const std::string message = kSetFromProjection.signature.Check(info); !message.empty()) {
    if (Console::logEnabled) Console::log("checkResult", message);
    return Napi::String::New(info.Env(), message);
  }
  return setFromProjection(info, mesh);
}

}  // namespace volcore
