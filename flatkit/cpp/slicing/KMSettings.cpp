/*
 * Turns the application's setting texts into the enums declared in KMSettings.h and fills in the
 * device defaults. Each converter hands a fixed table of text and value pairs to one shared
 * lookup, which scans the table in order. The DeviceSettings constructor builds the G-code
 * template lists and two extruder records. The extruder records use aggregate initialization, so
 * their values are taken in the member order of ExtruderSettings.
 */
#include "slicing/KMSettings.h"

#include <initializer_list>
#include <utility>

namespace Tarvo3D::Algorithms::Printing {

namespace {

// The value of the first entry whose text equals `text`, else 0.
template <class Enum>
Enum settingsLookup(std::string_view text, std::initializer_list<std::pair<std::string_view, Enum>> entries) {
  // The scan runs in table order and stops at the first exact match. If a text were listed twice,
  // the earlier entry would win.
  for (const auto& [name, value] : entries) {
    if (name == text) return value;
  }
  // Zero is FDM, InsideOut, Other or None, depending on the enum. So unknown text cannot be told
  // apart from the text that maps to the zero member.
  return static_cast<Enum>(0);
}

}  // namespace

DeviceMode ConvertStringToMode(std::string_view text) {
  // Both "FDM" and an unmatched text such as "fdm" give DeviceMode::FDM.
  return settingsLookup<DeviceMode>(text,
                                    {{"FDM", DeviceMode::FDM}, {"CAM", DeviceMode::CAM}, {"LASER", DeviceMode::LASER}});
}

SliceShellOrder ConvertStringToSliceShellOrder(std::string_view text) {
  // Both "in-out" and any unmatched text give InsideOut; only "out-in" gives OutsideIn.
  return settingsLookup<SliceShellOrder>(
      text, {{"in-out", SliceShellOrder::InsideOut}, {"out-in", SliceShellOrder::OutsideIn}});
}

SliceLayerStart ConvertStringToSliceLayerStart(std::string_view text) {
  // Only the lowercase "center" gives Center. "Center" or any other text falls back to Other.
  return settingsLookup<SliceLayerStart>(text, {{"center", SliceLayerStart::Center}});
}

SliceFillType ConvertStringToSliceFillType(std::string_view text) {
  // The table has no entry for None, so an empty or unknown text gives None rather than an error.
  return settingsLookup<SliceFillType>(text, {{"hex", SliceFillType::Hex},
                                              {"grid", SliceFillType::Grid},
                                              {"cubic", SliceFillType::Cubic},
                                              {"linear", SliceFillType::Linear},
                                              {"triangle", SliceFillType::Triangle},
                                              {"gyroid", SliceFillType::Gyroid},
                                              {"vase", SliceFillType::Vase}});
}

// The templates are stored line by line as the printer receives them; the
// blanks that align the comments are part of the text.
DeviceSettings::DeviceSettings()
    : gcodeFan{"M106 S{fan_speed}"},
      gcodePre{
          "M104 S{temp} T{tool}     ; set extruder temperature",
          "M140 S{bed_temp} T{tool} ; set bed temperature",
          "G90                      ; set absolute positioning mode",
          "M83                      ; set relative positioning for extruder",
          "M107                     ; turn off filament cooling fan",
          "G28                      ; home axes",
          "G92 X0 Y0 Z0 E0          ; reset all axes positions",
          "G1 X0 Y0 Z0.25 F180      ; move xy to 0;0 and z 0.25mm over bed",
          "G92 E0                   ; zero the extruded",
          "M190 S{bed_temp} T{tool} ; wait for bed to reach target temp",
          "M109 S{temp} T{tool}     ; wait for extruder to reach target temp",
          "G1 E15 F200              ; purge 15mm from extruder",
          "G92 E0                   ; zero the extruded",
          "G1 F225                  ; set feed speed",
      },
      gcodePost{
          "M107                     ; turn off filament cooling fan",
          "M104 S0 T{tool}          ; turn off right extruder",
          "M140 S0 T{tool}          ; turn off bed",
          "G1 Z{z_max} F1200        ; drop bed",
          "G28 X0 Y0                ; home XY axes",
          "M84                      ; disable stepper motors",
      },
      extruders{
          {1.75, 0.4, {"T0"}, {}, 0, 0},
          {1.75, 0.4, {"T1"}, {}, 30, 0},
      } {}

}  // namespace Tarvo3D::Algorithms::Printing
