// The readers of a filament print job's JS objects into the settings and
// slice model. A key counts only as an own property of its object and an
// undefined value keeps the default; a value of the wrong type (null
// included) throws the Node-API error of the failed conversion. A real
// setting (or an entry of `ranges`) that is NaN or infinite throws a
// TypeError naming its key; widget heights and points take any number.
#pragma once

#include <napi.h>

#include <memory>
#include <vector>

#include "slicing/KMSettings.h"
#include "slicing/KMSlice.h"

namespace Tarvo3D::Algorithms::Printing {

using WidgetList = std::vector<std::shared_ptr<KMWidget>>;

// Empties `list`, then reads every widget of the array `widgets`.
void FillWidgets(WidgetList& list, const Napi::Value& widgets);
// One slice object: `z` and its `tops`, each top's `poly.points`.
std::shared_ptr<KM::Slice> ReadSlice(const Napi::Value& slice);
void FillProcessSettings(ProcessSettings& settings, const Napi::Object& process);
void FillDeviceSettings(DeviceSettings& settings, const Napi::Object& device);

}  // namespace Tarvo3D::Algorithms::Printing
