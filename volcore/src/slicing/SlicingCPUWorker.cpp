#include "slicing/SlicingCPUWorker.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "addon/CallArguments.h"
#include "frame/log.h"
#include "js/CreateTempJSMeshFromNAPIObjects.h"
#include "js/GeometryValue.h"
#include "js/NAPIDataTransfer.h"

namespace volcore {

namespace {

// Far beyond any print (a million layers, tens of thousands of models), and
// refused before anything is read or allocated for them.
constexpr uint32_t kMaxObjects = uint32_t{1} << 16;
constexpr uint32_t kMaxHeights = uint32_t{1} << 20;

// What the entry reads of one placed model before it takes any buffer
// pointer: reading runs JS (getters, proxies) that could detach a buffer
// whose pointer was already taken.
// The byte lengths of the buffers as they were read tell whether JS shrank
// one before its bytes were taken.
struct PlacedValues {
  Napi::Object model;
  Mesh& mesh;
  Napi::ArrayBuffer position;
  size_t positionBytes;
  Napi::ArrayBuffer index;
  size_t indexBytes;
  MOrthoMat4f matrix;

  // Why the buffers cannot be taken as they were read (detached or shrunk
  // since), or null.
  const char* LostBuffer() const {
    const char* lost = BufferLostSince(position, positionBytes);
    return lost != nullptr ? lost : BufferLostSince(index, indexBytes);
  }
};

PlacedValues readPlaced(const Napi::Object& object) {
  const Napi::Object model = object.Get("cpp").As<Napi::Object>();
  Napi::ArrayBuffer index = object.Get("index").As<Napi::ArrayBuffer>();
  const size_t indexBytes = index.ByteLength();
  Napi::ArrayBuffer position = object.Get("position").As<Napi::ArrayBuffer>();
  const size_t positionBytes = position.ByteLength();
  Mesh& mesh = MeshOfGeometry(model);
  return {model,
          mesh,
          position,
          positionBytes,
          index,
          indexBytes,
          NAPIDataTransfer::readPlacement(object.Get("matrix").As<Napi::Object>())};
}

// The heights one by one, each checked as it is read.
std::vector<float> readHeights(const Napi::Array& values, uint32_t count) {
  std::vector<float> heights;
  for (uint32_t i = 0; i < count; ++i)
    heights.push_back(static_cast<float>(values.Get(i).As<Napi::Number>().DoubleValue()));
  return heights;
}

// The checker's message for a list longer than `limit`, else "".
std::string tooMany(const char* what, uint32_t count, uint32_t limit) {
  if (count <= limit) return "";
  return std::string("SlicingCPUWorker.check : Expected at most ") + std::to_string(limit) + " " + what + ", but got " +
         std::to_string(count);
}

// The lengths of the two lists are checked after their types and before
// anything is read or allocated for them: "" when both lists are short
// enough, else the checker's message.
std::string tooLongList(const Napi::CallbackInfo& info) {
  const uint32_t objectCount = info[0].As<Napi::Array>().Length();
  const uint32_t heightCount = info[1].As<Napi::Array>().Length();
  const std::string message = tooMany("objects", objectCount, kMaxObjects);
  return message.empty() ? tooMany("heights", heightCount, kMaxHeights) : message;
}

// The job's own copy of a model's buffers as they are now (a detached buffer
// reads as empty, and the entry refuses the call).
PlacedMesh copyPlaced(const PlacedValues& values) {
  std::unique_ptr<TempJSMesh> mesh = CreateTempJSMeshFromNAPIObjects(values.mesh, values.position, values.index);
  mesh->OwnCopies();
  return {std::move(mesh), values.matrix};
}

}  // namespace

Napi::Value SlicingCPUWorker::Init(const Napi::CallbackInfo& info) {
  return QueueOperation(info, kSignature, tooLongList, [](const Napi::CallbackInfo& info) {
    const Napi::Array objects = info[0].As<Napi::Array>();
    const Napi::Array heightValues = info[1].As<Napi::Array>();
    // The lengths as checked: a getter run below may change the lists.
    const uint32_t objectCount = objects.Length();
    const uint32_t heightCount = heightValues.Length();
    // First every JS value, with every getter run; then the buffers, which no
    // JS runs between taking and copying.
    std::vector<PlacedValues> values;
    for (uint32_t i = 0; i < objectCount; ++i) values.push_back(readPlaced(objects.Get(i).As<Napi::Object>()));
    std::vector<float> heights = readHeights(heightValues, heightCount);
    std::vector<PlacedMesh> placed;
    placed.reserve(values.size());
    for (const PlacedValues& object : values) placed.push_back(copyPlaced(object));

    // Infinite heights lie above or below every model and slice nothing;
    // NaN names no height.
    const bool heightsAreNumbers = std::none_of(heights.begin(), heights.end(), [](float z) { return std::isnan(z); });
    auto* worker = new SlicingCPUWorker(info[2].As<Napi::Function>(), info[3], std::move(placed), std::move(heights));
    if (!heightsAreNumbers) worker->RefuseWith("a height is not a number");
    for (const PlacedValues& object : values)
      if (const char* lost = object.LostBuffer()) worker->RefuseWith(lost);
    // The models' native state lives with their JS objects, which the lists
    // hold only as long as JS leaves them there.
    for (const PlacedValues& object : values) worker->Retain(object.model);
    return worker;
  });
}

SlicingCPUWorker::SlicingCPUWorker(const Napi::Function& callback, const Napi::Value& progress,
                                   std::vector<PlacedMesh> objects, std::vector<float> heights)
    : AbstractAsyncProgress(callback, progress, "SlicingCPUWorker", Napi::Object::New(callback.Env())),
      objects_(std::move(objects)),
      heights_(std::move(heights)) {}

void SlicingCPUWorker::ExecuteWorker(const ExecutionProgress& progress) {
  slicePlacedMeshes(objects_, heights_, InitProgress(progress, 100));
}

void SlicingCPUWorker::OnOK() {
  Napi::HandleScope scope(Env());
  Console::time("OnOK");
  Napi::Object result = NewResult(true);
  result.Set("nSlices", static_cast<double>(heights_.size()));
  Console::timeEnd("OnOK", "ms");
  Deliver(result);
}

}  // namespace volcore
