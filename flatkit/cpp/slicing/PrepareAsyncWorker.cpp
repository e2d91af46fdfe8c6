// slicerPrepare: reads the widgets, the process settings and the device
// settings of a filament print job on the JS thread while the worker is
// built, then queues a job with nothing left to do. The caller learns whether
// the three objects were accepted: a bad value throws from the call, a good
// job answers {success: true}.
#include "slicing/PrepareAsyncWorker.h"

#include <cmath>
#include <optional>
#include <string>

#include "FlatkitEntries.h"
#include "OperationFrame.h"
#include "addon/AbstractAsyncProgress.h"
#include "addon/CallArguments.h"
#include "addon/QueueOperation.h"

namespace Tarvo3D::Algorithms::Printing {

namespace {

// The value of `key` when it is an own property of `object` and not
// undefined.
template <class Key>
std::optional<Napi::Value> prepareOwnValue(const Napi::Object& object, const Key& key) {
  if (!object.HasOwnProperty(key)) return std::nullopt;
  Napi::Value value = object.Get(key);
  if (value.IsUndefined()) return std::nullopt;
  return value;
}

// The number at `key`, 0 when it is missing or undefined. Widget heights and
// points take any number: the drawing of a slice leaves out what it cannot
// place.
template <class Key>
double prepareNumberOrZero(const Napi::Object& object, const Key& key) {
  const std::optional<Napi::Value> found = prepareOwnValue(object, key);
  return found ? found->As<Napi::Number>().DoubleValue() : 0.0;
}

// A settings number: NaN and the infinities throw, naming `what`, rather
// than reach a print setting.
double prepareFiniteNumber(const Napi::Value& value, const char* what) {
  const double number = value.As<Napi::Number>().DoubleValue();
  if (!std::isfinite(number)) throw Napi::TypeError::New(value.Env(), std::string(what) + " must be a finite number");
  return number;
}

// Keys are read from objects only; anything else fails as Node-API's own
// object conversion does.
Napi::Object prepareObject(const Napi::Value& value) {
  if (!value.IsObject()) throw Napi::Error::New(value.Env(), "An object was expected");
  return value.As<Napi::Object>();
}

// Calls read(element) for each element of an array; the length is read again
// before each element.
template <class Read>
void prepareForEach(const Napi::Value& value, Read&& read) {
  const Napi::Array array = value.As<Napi::Array>();
  for (uint32_t i = 0; i < array.Length(); ++i) read(array.Get(i));
}

// Reads each key of a settings record into its member with the reader of
// the member's type.
class SettingsReader {
 public:
  explicit SettingsReader(const Napi::Object& object) : object_(object) {}

  void operator()(const char* key, std::string& destination) const {
    if (auto value = prepareOwnValue(object_, key)) destination = value->As<Napi::String>().Utf8Value();
  }
  // A whole number that fits 32 bits (Whole32); NaN or 2^32 + 1 throws
  // rather than read as 0 or 1.
  void operator()(const char* key, uint32_t& destination) const {
    auto value = prepareOwnValue(object_, key);
    if (!value) return;
    const std::optional<uint32_t> number = Whole32(*value);
    if (!number)
      throw Napi::TypeError::New(value->Env(), std::string(key) + " must be a whole number that fits 32 bits");
    destination = *number;
  }
  void operator()(const char* key, double& destination) const {
    if (auto value = prepareOwnValue(object_, key)) destination = prepareFiniteNumber(*value, key);
  }
  void operator()(const char* key, bool& destination) const {
    if (auto value = prepareOwnValue(object_, key)) destination = value->As<Napi::Boolean>().Value();
  }
  void operator()(const char* key, StringList& destination) const {
    auto value = prepareOwnValue(object_, key);
    if (!value) return;
    destination.clear();
    prepareForEach(*value,
                   [&](const Napi::Value& line) { destination.push_back(line.As<Napi::String>().Utf8Value()); });
  }
  void operator()(const char* key, std::vector<double>& destination) const {
    auto value = prepareOwnValue(object_, key);
    if (!value) return;
    destination.clear();
    const std::string entry = std::string("each entry of ") + key;
    prepareForEach(
        *value, [&](const Napi::Value& number) { destination.push_back(prepareFiniteNumber(number, entry.c_str())); });
  }
  // Each entry starts from the entry defaults.
  void operator()(const char* key, std::vector<ExtruderSettings>& destination) const {
    auto value = prepareOwnValue(object_, key);
    if (!value) return;
    destination.clear();
    prepareForEach(*value, [&](const Napi::Value& entry) {
      ExtruderSettings extruder;
      extruder.Visit(SettingsReader(prepareObject(entry)));
      destination.push_back(std::move(extruder));
    });
  }
  void operator()(const char* key, DeviceMode& destination) const { readEnum(key, destination, ConvertStringToMode); }
  void operator()(const char* key, SliceShellOrder& destination) const {
    readEnum(key, destination, ConvertStringToSliceShellOrder);
  }
  void operator()(const char* key, SliceLayerStart& destination) const {
    readEnum(key, destination, ConvertStringToSliceLayerStart);
  }
  void operator()(const char* key, SliceFillType& destination) const {
    readEnum(key, destination, ConvertStringToSliceFillType);
  }

 private:
  template <class Enum>
  void readEnum(const char* key, Enum& destination, Enum (*convert)(std::string_view)) const {
    if (auto value = prepareOwnValue(object_, key)) destination = convert(value->As<Napi::String>().Utf8Value());
  }

  Napi::Object object_;
};

// A top: its outline when it has `poly`, appended even without one.
std::shared_ptr<KM::NuTop> prepareReadTop(const Napi::Value& value) {
  const Napi::Object object = prepareObject(value);
  auto top = std::make_shared<KM::NuTop>();
  if (!object.HasOwnProperty("poly")) return top;
  top->poly = std::make_shared<KM::Polygon>();
  const Napi::Object poly = prepareObject(object.Get("poly"));
  if (!poly.HasOwnProperty("points")) return top;
  // The two keys are made once for all the points of the outline.
  const Napi::String xKey = Napi::String::New(value.Env(), "x"), yKey = Napi::String::New(value.Env(), "y");
  prepareForEach(poly.Get("points"), [&](const Napi::Value& pointValue) {
    const Napi::Object point = prepareObject(pointValue);
    const double x = prepareNumberOrZero(point, xKey);
    top->poly->outline.emplace_back(x, prepareNumberOrZero(point, yKey));
  });
  return top;
}

}  // namespace

std::shared_ptr<KM::Slice> ReadSlice(const Napi::Value& value) {
  const Napi::Object object = prepareObject(value);
  auto slice = std::make_shared<KM::Slice>();
  slice->SetZ(prepareNumberOrZero(object, "z"));
  if (object.HasOwnProperty("tops")) {
    prepareForEach(object.Get("tops"), [&slice](const Napi::Value& top) { slice->AppendNuTop(prepareReadTop(top)); });
  }
  return slice;
}

void FillWidgets(WidgetList& list, const Napi::Value& widgets) {
  list.clear();
  prepareForEach(widgets, [&list](const Napi::Value& value) {
    const Napi::Object object = prepareObject(value);
    auto widget = std::make_shared<KMWidget>();
    if (object.HasOwnProperty("slices")) {
      prepareForEach(object.Get("slices"),
                     [&widget](const Napi::Value& slice) { widget->slices.push_back(ReadSlice(slice)); });
    }
    list.push_back(std::move(widget));
  });
}

void FillProcessSettings(ProcessSettings& settings, const Napi::Object& process) {
  settings.Visit(SettingsReader(process));
}

void FillDeviceSettings(DeviceSettings& settings, const Napi::Object& device) {
  settings.Visit(SettingsReader(device));
}

namespace {

// What a job carries: the model read from the three JS objects.
struct PreparedJob {
  WidgetList widgets;
  DeviceSettings device;
  ProcessSettings process;
};

// The job: everything was read before the worker was made, so the body has
// nothing to do and reports no progress. The model is freed with the worker.
class PrepareAsyncWorker : public AbstractAsyncProgress {
 public:
  PrepareAsyncWorker(const Napi::Function& callback, const Napi::Value& progress, PreparedJob job,
                     const Napi::Object& resource)
      : AbstractAsyncProgress(callback, progress, "PrepareAsyncWorker", resource), job_(std::move(job)) {}

  static inline const OperationSignature kSignature{
      "PrepareAsyncWorker",
      {napi_object, napi_object, napi_object, napi_function, napi_function},
      CheckAnswer::FailureObject};

  static Napi::Value Init(const Napi::CallbackInfo& info) {
    return QueueOperation(info, kSignature, [](const Napi::CallbackInfo& info) {
      // A value of the wrong type throws here, before any worker exists.
      PreparedJob job;
      FillWidgets(job.widgets, info[0]);
      FillProcessSettings(job.process, info[1].As<Napi::Object>());
      FillDeviceSettings(job.device, info[2].As<Napi::Object>());
      return new PrepareAsyncWorker(info[3].As<Napi::Function>(), info[4], std::move(job),
                                    Napi::Object::New(info.Env()));
    });
  }

 protected:
  void ExecuteWorker(const ExecutionProgress&) override {}

  void OnError(const Napi::Error&) override {
    Napi::HandleScope scope(Env());
    Deliver(flatkit::FailureObject(Env(), "Prepare error "));
  }

 private:
  PreparedJob job_;
};

}  // namespace

}  // namespace Tarvo3D::Algorithms::Printing

Napi::Value flatkit::slicerPrepare(const Napi::CallbackInfo& info) {
  return Tarvo3D::Algorithms::Printing::PrepareAsyncWorker::Init(info);
}
