// A test-only addon (built beside the tests, never into Release) that reaches
// what no flatkit export returns: the layer drawing of one slice, and the
// model the prepare step reads from the three JS objects.
#include <napi.h>

#include <type_traits>

#include "slicing/PrepareAsyncWorker.h"

namespace {

using namespace Tarvo3D::Algorithms::Printing;

// exportSliceSvg(slice, path): reads one slice as the prepare step does and
// writes its drawing to path; returns undefined.
Napi::Value ExportSliceSvg(const Napi::CallbackInfo& info) {
  const std::string path = info[1].As<Napi::String>().Utf8Value();
  ReadSlice(info[0])->Export(path);
  return info.Env().Undefined();
}

// Writes every member of a settings record as a JS property.
struct MembersToJs {
  Napi::Object& out;

  template <class T>
  void operator()(const char* key, const T& value) const {
    out.Set(key, toJs(value));
  }

  Napi::Value toJs(const std::string& s) const { return Napi::String::New(out.Env(), s); }
  Napi::Value toJs(bool b) const { return Napi::Boolean::New(out.Env(), b); }
  Napi::Value toJs(ExtruderSettings extruder) const {
    Napi::Object object = Napi::Object::New(out.Env());
    extruder.Visit(MembersToJs{object});
    return object;
  }
  template <class T>
  Napi::Value toJs(const std::vector<T>& list) const {
    Napi::Array array = Napi::Array::New(out.Env(), list.size());
    for (uint32_t i = 0; i < list.size(); ++i) array.Set(i, toJs(list[i]));
    return array;
  }
  template <class T>
  Napi::Value toJs(const T& number) const {
    if constexpr (std::is_enum_v<T>) {
      return Napi::Number::New(out.Env(), static_cast<int>(number));
    } else {
      return Napi::Number::New(out.Env(), static_cast<double>(number));
    }
  }
};

// prepareModel(widgets, process, device): the model as the prepare step reads
// it: {process, device, widgets: [[{z, tops: [points or null]}]]}.
Napi::Value PrepareModel(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  WidgetList widgets;
  ProcessSettings process;
  DeviceSettings device;
  FillWidgets(widgets, info[0]);
  FillProcessSettings(process, info[1].As<Napi::Object>());
  FillDeviceSettings(device, info[2].As<Napi::Object>());

  Napi::Object model = Napi::Object::New(env);
  Napi::Object processOut = Napi::Object::New(env), deviceOut = Napi::Object::New(env);
  process.Visit(MembersToJs{processOut});
  device.Visit(MembersToJs{deviceOut});
  model.Set("process", processOut);
  model.Set("device", deviceOut);
  Napi::Array widgetsOut = Napi::Array::New(env);
  for (const auto& widget : widgets) {
    Napi::Array slices = Napi::Array::New(env);
    for (const auto& slice : widget->slices) {
      Napi::Object sliceOut = Napi::Object::New(env);
      sliceOut.Set("z", slice->GetZ());
      Napi::Array tops = Napi::Array::New(env);
      for (const auto& top : slice->GetNuTops()) {
        if (!top->poly) {
          tops.Set(tops.Length(), env.Null());
          continue;
        }
        Napi::Array points = Napi::Array::New(env);
        for (const auto& p : top->poly->outline) {
          Napi::Array xy = Napi::Array::New(env, 2);
          xy.Set(uint32_t{0}, p.x());
          xy.Set(uint32_t{1}, p.y());
          points.Set(points.Length(), xy);
        }
        tops.Set(tops.Length(), points);
      }
      sliceOut.Set("tops", tops);
      slices.Set(slices.Length(), sliceOut);
    }
    widgetsOut.Set(widgetsOut.Length(), slices);
  }
  model.Set("widgets", widgetsOut);
  return model;
}

Napi::Object Init(Napi::Env env, Napi::Object exports) {
  exports.Set("exportSliceSvg", Napi::Function::New(env, ExportSliceSvg));
  exports.Set("prepareModel", Napi::Function::New(env, PrepareModel));
  return exports;
}

}  // namespace

NODE_API_MODULE(flatkittest, Init)
