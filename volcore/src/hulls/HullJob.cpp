/*
 * Shared reading and answering of the hull calls: ReadPoints checks argument 2 and copies its
 * floats into points, the constructor moves them into the job, and once a subclass's worker fills
 * result_, OnOK answers the completion callback with the hull.
 */
#include "hulls/HullJob.h"

#include "js/NAPIDataTransfer.h"

namespace volcore {

namespace {

// Elements whose bytes are the floats themselves: floats, or raw bytes (a
// Node Buffer is a Uint8Array). Any other element type would be misread.
bool holdsFloatBytes(napi_typedarray_type type) {
  return type == napi_float32_array || type == napi_uint8_array || type == napi_int8_array ||
         type == napi_uint8_clamped_array;
}

napi_typedarray_type elementTypeOf(const Napi::Env& env, const Napi::Value& array) {
  napi_typedarray_type type;
  size_t length;
  void* data;
  napi_value buffer;
  size_t offset;
  // On failure the Node-API error is raised, and napi_float32_array is what the macro returns if
  // it does not throw.
  NAPI_THROW_IF_FAILED(env, napi_get_typedarray_info(env, array, &type, &length, &data, &buffer, &offset),
                       napi_float32_array);
  return type;
}

}  // namespace

std::vector<MVec2f> HullJob::ReadPoints(const Napi::CallbackInfo& info, const char* countMessage) {
  const Napi::Env env = info.Env();
  if (info.Length() < 3) throw Napi::Error::New(env, countMessage);
  const Napi::Value array = info[2];
  // The element type is only asked for once IsBuffer has passed, so a value that is not a buffer
  // never reaches napi_get_typedarray_info.
  if (!array.IsBuffer() || !holdsFloatBytes(elementTypeOf(env, array)))
    throw Napi::Error::New(env, "The points parameter must be a Float32Array !");
  std::vector<MVec2f> points = NAPIDataTransfer::read2DPoints(env, array);
  if (points.empty()) throw Napi::Error::New(env, "No point extracted ! Aborting ...");
  return points;
}

HullJob::HullJob(const Napi::CallbackInfo& info, const char* jobName, std::vector<MVec2f> points)
    : AbstractAsyncProgress(info[0].As<Napi::Function>(), info[1], jobName, Napi::Object::New(info.Env())),
      points_(std::move(points)) {}

void HullJob::OnOK() {
  const Napi::Env env = Env();
  Napi::HandleScope scope(env);
  Napi::Object result = Napi::Object::New(env);
  // An empty result answers without a hull key, with only success set.
  if (!result_.empty()) result.Set("hull", NAPIDataTransfer::write2DPoints(env, result_));
  result.Set("success", true);
  Deliver(result);
  result_.clear();
}

}  // namespace volcore
