// The settings of a filament print job as the application describes it: the
// process (slicing, infill, supports, first layer, output) and the device
// (bed, machine, G-code templates, extruders). The records carry values
// only; each member is named after the JS key that fills it, and each record
// visits its members in the order the keys are read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Tarvo3D::Algorithms::Printing {

// The underlying values are written out explicitly. In each enum, the member equal to zero is what
// the converters return for text they do not recognise.
enum class DeviceMode : int32_t { FDM = 0, CAM = 1, LASER = 2 };
enum class SliceShellOrder : int32_t { InsideOut = 0, OutsideIn = 1 };
// Other has no text of its own; it is reached only through the fallback.
enum class SliceLayerStart : int32_t { Other = 0, Center = 1 };
// None has no text either. It differs from the Gyroid default that ProcessSettings sets, so a
// failed conversion changes the fill type.
enum class SliceFillType : int32_t {
  None = 0,
  Hex = 1,
  Grid = 2,
  Cubic = 3,
  Linear = 4,
  Triangle = 5,
  Gyroid = 6,
  Vase = 7
};

// Exact, case-sensitive, whole-text matches; any other text gives 0.
DeviceMode ConvertStringToMode(std::string_view text);
SliceShellOrder ConvertStringToSliceShellOrder(std::string_view text);
SliceLayerStart ConvertStringToSliceLayerStart(std::string_view text);
SliceFillType ConvertStringToSliceFillType(std::string_view text);

using StringList = std::vector<std::string>;

// Calls visit(key, member) for one member named as its key.
#define KM_VISIT(member) visit(#member, member)

// The order of these fields matters. DeviceSettings() fills extruders positionally as {filament,
// nozzle, select, deselect, offsetX, offsetY}, so reordering the fields would quietly move its
// defaults.
struct ExtruderSettings {
  double extFilament = 1.75;
  double extNozzle = 0.4;
  // Each list defaults to empty here; the device defaults give extSelect a single tool line.
  StringList extSelect;
  StringList extDeselect;
  double extOffsetX = 0;
  double extOffsetY = 0;

  template <class Visitor>
  void Visit(Visitor&& visit) {
    // The built-in comma operator runs these calls left to right, so keys are visited in this
    // order. Members are passed as lvalues, so a visitor may read them or write them. Visit is
    // non-const and cannot be called on a const record.
    KM_VISIT(extFilament), KM_VISIT(extNozzle), KM_VISIT(extSelect), KM_VISIT(extDeselect), KM_VISIT(extOffsetX),
        KM_VISIT(extOffsetY);
  }
};

// Every member carries its default in its initializer; the record has no constructor of its own.
struct ProcessSettings {
  std::string processName;
  double sliceHeight = 0.2;
  uint32_t sliceShells = 2;
  // This default equals the converter's fallback value, so a missing key and an unknown text leave
  // the same result.
  SliceShellOrder sliceShellOrder = SliceShellOrder::InsideOut;
  // Here too the default equals the fallback, so only the exact text "center" changes it.
  SliceLayerStart sliceLayerStart = SliceLayerStart::Other;
  double sliceLineWidth = 0;
  double sliceFillAngle = 45;
  double sliceFillWidth = 1;
  double sliceFillOverlap = 0.35;
  double sliceFillSparse = 0.2;
  uint32_t sliceFillRepeat = 1;
  double sliceFillRate = 0;
  // Gyroid is the default, but an unrecognised fill text read through ConvertStringToSliceFillType
  // gives None instead.
  SliceFillType sliceFillType = SliceFillType::Gyroid;
  double sliceSupportDensity = 0.5;
  double sliceSupportOffset = 0.5;
  uint32_t sliceSupportGap = 0;
  uint32_t sliceSupportSize = 10;
  double sliceSupportArea = 0.1;
  uint32_t sliceSupportExtra = 2;
  double sliceSupportAngle = 50;
  double sliceSupportNozzle = 0;
  bool sliceSupportEnable = false;
  double sliceSolidMinArea = 1;
  uint32_t sliceSolidLayers = 3;
  uint32_t sliceBottomLayers = 3;
  uint32_t sliceTopLayers = 3;
  double firstSliceHeight = 0.2;
  double firstLayerRate = 30;
  double firstLayerFillRate = 35;
  double firstLayerPrintMult = 1;
  double firstLayerLineMult = 1;
  double firstLayerYOffset = 0;
  double firstLayerNozzleTemp = 0;
  double firstLayerBedTemp = 0;
  double firstLayerBrim = 0;
  double firstLayerBrimIn = 0;
  double firstLayerBrimTrig = 0;
  double firstLayerBrimGap = 0;
  double firstLayerBeltLead = 3;
  double firstLayerBeltBump = 0;
  double firstLayerFanSpeed = 0;
  bool outputRaft = true;
  bool outputDraftShield = false;
  double outputRaftSpacing = 0.2;
  double outputTemp = 200;
  double outputBedTemp = 60;
  double outputFeedrate = 50;
  double outputFinishrate = 50;
  double outputSeekrate = 80;
  double outputShellMult = 1.25;
  double outputFillMult = 1.25;
  double outputSparseMult = 1.25;
  double outputFanSpeed = 255;
  double outputRetractDist = 1.5;
  double outputRetractSpeed = 40;
  double outputRetractWipe = 0;
  double outputRetractDwell = 20;
  uint32_t outputBrimCount = 2;
  double outputBrimOffset = 2;
  double outputShortPoly = 100;
  double outputMinSpeed = 10;
  double outputCoastDist = 0;
  double outputPurgeTower = 0;
  bool outputBeltFirst = false;
  bool outputLayerRetract = false;
  bool outputOriginCenter = false;
  uint32_t outputLoops = 0;
  bool outputInvertX = false;
  bool outputInvertY = false;
  bool detectThinWalls = false;
  double sliceMinHeight = 0;
  bool sliceAdaptive = false;
  double zHopDistance = 0.2;
  double arcTolerance = 0;
  double antiBacklash = 1;
  // ranges starts empty and is the only list of numbers in this record.
  std::vector<double> ranges;
  double sliceSupportSpan = 5;
  bool sliceSupportOutline = true;
  double firstLayerFlatten = 0;
  bool outputAvoidGaps = true;
  double beltAnchor = 3;

  template <class Visitor>
  void Visit(Visitor&& visit) {
    // Every member above appears exactly once, in declaration order. A new member must also be
    // added here, or no visitor will ever see it.
    KM_VISIT(processName), KM_VISIT(sliceHeight), KM_VISIT(sliceShells), KM_VISIT(sliceShellOrder),
        KM_VISIT(sliceLayerStart), KM_VISIT(sliceLineWidth), KM_VISIT(sliceFillAngle), KM_VISIT(sliceFillWidth),
        KM_VISIT(sliceFillOverlap), KM_VISIT(sliceFillSparse), KM_VISIT(sliceFillRepeat), KM_VISIT(sliceFillRate),
        KM_VISIT(sliceFillType), KM_VISIT(sliceSupportDensity), KM_VISIT(sliceSupportOffset), KM_VISIT(sliceSupportGap),
        KM_VISIT(sliceSupportSize), KM_VISIT(sliceSupportArea), KM_VISIT(sliceSupportExtra),
        KM_VISIT(sliceSupportAngle), KM_VISIT(sliceSupportNozzle), KM_VISIT(sliceSupportEnable),
        KM_VISIT(sliceSolidMinArea), KM_VISIT(sliceSolidLayers), KM_VISIT(sliceBottomLayers), KM_VISIT(sliceTopLayers),
        KM_VISIT(firstSliceHeight), KM_VISIT(firstLayerRate), KM_VISIT(firstLayerFillRate),
        KM_VISIT(firstLayerPrintMult), KM_VISIT(firstLayerLineMult), KM_VISIT(firstLayerYOffset),
        KM_VISIT(firstLayerNozzleTemp), KM_VISIT(firstLayerBedTemp), KM_VISIT(firstLayerBrim),
        KM_VISIT(firstLayerBrimIn), KM_VISIT(firstLayerBrimTrig), KM_VISIT(firstLayerBrimGap),
        KM_VISIT(firstLayerBeltLead), KM_VISIT(firstLayerBeltBump), KM_VISIT(firstLayerFanSpeed), KM_VISIT(outputRaft),
        KM_VISIT(outputDraftShield), KM_VISIT(outputRaftSpacing), KM_VISIT(outputTemp), KM_VISIT(outputBedTemp),
        KM_VISIT(outputFeedrate), KM_VISIT(outputFinishrate), KM_VISIT(outputSeekrate), KM_VISIT(outputShellMult),
        KM_VISIT(outputFillMult), KM_VISIT(outputSparseMult), KM_VISIT(outputFanSpeed), KM_VISIT(outputRetractDist),
        KM_VISIT(outputRetractSpeed), KM_VISIT(outputRetractWipe), KM_VISIT(outputRetractDwell),
        KM_VISIT(outputBrimCount), KM_VISIT(outputBrimOffset), KM_VISIT(outputShortPoly), KM_VISIT(outputMinSpeed),
        KM_VISIT(outputCoastDist), KM_VISIT(outputPurgeTower), KM_VISIT(outputBeltFirst), KM_VISIT(outputLayerRetract),
        KM_VISIT(outputOriginCenter), KM_VISIT(outputLoops), KM_VISIT(outputInvertX), KM_VISIT(outputInvertY),
        KM_VISIT(detectThinWalls), KM_VISIT(sliceMinHeight), KM_VISIT(sliceAdaptive), KM_VISIT(zHopDistance),
        KM_VISIT(arcTolerance), KM_VISIT(antiBacklash), KM_VISIT(ranges), KM_VISIT(sliceSupportSpan),
        KM_VISIT(sliceSupportOutline), KM_VISIT(firstLayerFlatten), KM_VISIT(outputAvoidGaps), KM_VISIT(beltAnchor);
  }
};

// All members are public and are visited like the plain records. The constructor only sets
// gcodeFan, gcodePre, gcodePost and extruders; the other template lists start empty.
class DeviceSettings {
 public:
  // The defaults: a generic Marlin printer with its start and end G-code and
  // two extruders.
  DeviceSettings();

  bool noClone = false;
  // FDM is also the value ConvertStringToMode returns for unknown text.
  DeviceMode mode = DeviceMode::FDM;
  uint32_t internal = 0;
  std::string imageURL;
  double imageScale = 0.75;
  double imageAnchor = 0;
  double bedHeight = 2.5;
  double bedWidth = 220;
  double bedDepth = 220;
  bool bedRound = false;
  bool bedBelt = false;
  double resolutionX = 1600;
  double resolutionY = 900;
  double deviceZMax = 0;
  double maxHeight = 150;
  bool originCenter = false;
  bool extrudeAbs = false;
  double spindleMax = 0;
  // The braced names in the default templates, such as {fan_speed}, are stored as plain text;
  // nothing in these records replaces them.
  StringList gcodeFan;
  StringList gcodeTrack;
  StringList gcodeLayer;
  StringList gcodePre;
  StringList gcodePost;
  // gcodeProc is a single string, while the other gcode members hold one entry per line.
  std::string gcodeProc;
  StringList gcodeDwell;
  StringList gcodeSpindle;
  StringList gcodeChange;
  // This default is set here, not in the constructor.
  std::string gcodeFExt = "gcode";
  bool gcodeSpace = true;
  bool gcodeStrip = false;
  StringList gcodeLaserOn;
  StringList gcodeLaserOff;
  // By default there are two extruders, T0 and T1. The second has X offset 30 and both have Y
  // offset 0.
  std::vector<ExtruderSettings> extruders;
  bool isNew = false;
  std::string deviceName = "Any.Generic.Marlin";
  bool fwRetract = false;

  template <class Visitor>
  void Visit(Visitor&& visit) {
    // The visitor receives extruders as a whole vector, and each element has its own Visit. All 36
    // members are listed in declaration order.
    KM_VISIT(noClone), KM_VISIT(mode), KM_VISIT(internal), KM_VISIT(imageURL), KM_VISIT(imageScale),
        KM_VISIT(imageAnchor), KM_VISIT(bedHeight), KM_VISIT(bedWidth), KM_VISIT(bedDepth), KM_VISIT(bedRound),
        KM_VISIT(bedBelt), KM_VISIT(resolutionX), KM_VISIT(resolutionY), KM_VISIT(deviceZMax), KM_VISIT(maxHeight),
        KM_VISIT(originCenter), KM_VISIT(extrudeAbs), KM_VISIT(spindleMax), KM_VISIT(gcodeFan), KM_VISIT(gcodeTrack),
        KM_VISIT(gcodeLayer), KM_VISIT(gcodePre), KM_VISIT(gcodePost), KM_VISIT(gcodeProc), KM_VISIT(gcodeDwell),
        KM_VISIT(gcodeSpindle), KM_VISIT(gcodeChange), KM_VISIT(gcodeFExt), KM_VISIT(gcodeSpace), KM_VISIT(gcodeStrip),
        KM_VISIT(gcodeLaserOn), KM_VISIT(gcodeLaserOff), KM_VISIT(extruders), KM_VISIT(isNew), KM_VISIT(deviceName),
        KM_VISIT(fwRetract);
  }
};

#undef KM_VISIT

}  // namespace Tarvo3D::Algorithms::Printing
