#include "SlicingCPUWorker.h"

#include "CacheSlices.h"
#include "Geometry3D.h"
#include "ParametersChecker.h"
#include "SliceObject.h"
#include "jsmesh/CreateTempJSMeshFromNAPIObjects.h"
#include "log.h"

namespace {

MOrthoMat4f readMatrix(const Napi::Object& matrix) {
  MOrthoMat4f result;
  for (uint32_t k = 0; k < 16; ++k) result[k] = static_cast<float>(matrix.Get(k).As<Napi::Number>().DoubleValue());
  return result;
}

}  // namespace

Napi::Value SlicingCPUWorker::Init(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  Napi::EscapableHandleScope scope(env);
  const std::string message =
      ParametersChecker(info, "SlicingCPUWorker.check", {napi_object, napi_object, napi_function, napi_function});
  if (!message.empty()) return scope.Escape(Napi::String::New(env, message));

  // Everything the job borrows stays referenced until it completes.
  std::vector<Napi::Value> borrowed;
  const Napi::Array objects = info[0].As<Napi::Array>();
  std::vector<Object3D> placed(objects.Length());
  for (uint32_t i = 0; i < objects.Length(); ++i) {
    const Napi::Object object = objects.Get(i).As<Napi::Object>();
    const Napi::Object model = object.Get("cpp").As<Napi::Object>();
    const Napi::ArrayBuffer index = object.Get("index").As<Napi::ArrayBuffer>();
    const Napi::ArrayBuffer position = object.Get("position").As<Napi::ArrayBuffer>();
    placed[i].geometry = Geometry3D::FromValue(model);
    placed[i].mesh.reset(CreateTempJSMeshFromNAPIObjects(placed[i].geometry, false, position, index));
    placed[i].matrix = readMatrix(object.Get("matrix").As<Napi::Object>());
    borrowed.insert(borrowed.end(), {model, index, position});
  }
  const Napi::Array heightValues = info[1].As<Napi::Array>();
  std::vector<float> heights(heightValues.Length());
  for (uint32_t i = 0; i < heightValues.Length(); ++i)
    heights[i] = static_cast<float>(heightValues.Get(i).As<Napi::Number>().DoubleValue());

  auto* worker =
      new SlicingCPUWorker(info[2].As<Napi::Function>(), info[3], std::move(placed), std::move(heights));
  for (const Napi::Value& value : borrowed) worker->Retain(value);
  return scope.Escape(QueueWorker(env, worker));
}

SlicingCPUWorker::SlicingCPUWorker(const Napi::Function& callback, const Napi::Value& progress,
                                   std::vector<Object3D> objects, std::vector<float> heights)
    : AbstractAsyncProgress(callback, progress, "SlicingCPUWorker", Napi::Object::New(callback.Env())),
      objects_(std::move(objects)),
      heights_(std::move(heights)) {}

void SlicingCPUWorker::ExecuteWorker(const ExecutionProgress& progress) {
  InitProgress(progress, 25);
  Console::time("global");
  CacheSlices* cache = CacheSlices::GetInstance();
  cache->Clear();
  std::vector<CacheSlices::Layer>& layers = cache->GetSlices();
  layers.resize(heights_.size());

  for (const Object3D& object : objects_) {
    if (!object.mesh->indicesInRange) return SetError("triangle index out of range");
    const auto V = kernels::MapVertices(object.mesh->positions, static_cast<Eigen::Index>(object.mesh->VertexCount()));
    const auto F = kernels::MapFaces(object.mesh->indices, static_cast<Eigen::Index>(object.mesh->TriangleCount()));
    Mesh& mesh = *object.mesh->mesh;
    // A tree built from other buffers (a repaired mesh, say) would index
    // faces of another array: build it again for these.
    if (!mesh.queryTreeBuilt || !mesh.queryTree.built_from(V, F)) {
      Console::log("Evaluate the aabb");
      Console::time("aabb");
      mesh.queryTree.init(V, F);
      mesh.queryTreeBuilt = true;
      Console::timeEnd("aabb", "ms");
    }
    SliceObject(V, F, mesh.queryTree, object.matrix, heights_, layers);
  }
  Console::timeEnd("global", "ms");
}

void SlicingCPUWorker::OnOK() {
  Napi::HandleScope scope(Env());
  Console::time("OnOK");
  Napi::Object result = NewResult(true);
  result.Set("nSlices", static_cast<double>(CacheSlices::GetInstance()->GetSlices().size()));
  Console::timeEnd("OnOK", "ms");
  Deliver(result);
}
