// The filament settings model: defaults and key order against tables written
// out here, the text converters, the slice model, and the layer drawing's
// exact SVG text.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "slicing/KMSettings.h"
#include "slicing/KMSlice.h"

namespace Tarvo3D::Algorithms::Printing {
namespace {

using KeyValues = std::vector<std::pair<std::string, std::string>>;

// Every member in visiting order, as text: lists by their length ("empty",
// "1 line", "14 lines", "2 entries").
struct DescribeMembers {
  // Receives one key and text pair per visited member, appended in the order Visit calls.
  KeyValues& out;

  // Called once per member by Visit; overload resolution picks the describe for the member's type.
  template <class T>
  void operator()(const char* key, const T& value) const {
    out.emplace_back(key, describe(value));
  }

  // Zero gives "empty", otherwise the count with the singular or plural word, e.g. 14 gives "14
  // lines".
  static std::string count(size_t n, const char* one, const char* many) {
    return n == 0 ? "empty" : std::to_string(n) + " " + (n == 1 ? one : many);
  }
  // An empty string reads "empty", like an empty list.
  static std::string describe(const std::string& s) { return s.empty() ? "empty" : s; }
  static std::string describe(const StringList& lines) { return count(lines.size(), "line", "lines"); }
  static std::string describe(const std::vector<double>& v) { return count(v.size(), "value", "values"); }
  static std::string describe(const std::vector<ExtruderSettings>& v) { return count(v.size(), "entry", "entries"); }
  static std::string describe(bool b) { return b ? "true" : "false"; }
  // Fallback for numbers and enums: enums print their value as int, numbers use the stream's
  // default six significant digits, so 0.35 prints "0.35". The non-template overloads above win
  // for their exact types, bool included.
  template <class T>
  static std::string describe(const T& v) {
    std::ostringstream text;
    if constexpr (std::is_enum_v<T>) {
      text << static_cast<int>(v);
    } else {
      text << v;
    }
    return text.str();
  }
};

// Checks every process member's key, default and position at once: adding, removing or reordering
// a member fails this comparison.
TEST(FilamentSettings, ProcessDefaultsInKeyOrder) {
  const KeyValues want = {
      {"processName", "empty"},
      {"sliceHeight", "0.2"},
      {"sliceShells", "2"},
      {"sliceShellOrder", "0"},
      {"sliceLayerStart", "0"},
      {"sliceLineWidth", "0"},
      {"sliceFillAngle", "45"},
      {"sliceFillWidth", "1"},
      {"sliceFillOverlap", "0.35"},
      {"sliceFillSparse", "0.2"},
      {"sliceFillRepeat", "1"},
      {"sliceFillRate", "0"},
      {"sliceFillType", "6"},
      {"sliceSupportDensity", "0.5"},
      {"sliceSupportOffset", "0.5"},
      {"sliceSupportGap", "0"},
      {"sliceSupportSize", "10"},
      {"sliceSupportArea", "0.1"},
      {"sliceSupportExtra", "2"},
      {"sliceSupportAngle", "50"},
      {"sliceSupportNozzle", "0"},
      {"sliceSupportEnable", "false"},
      {"sliceSolidMinArea", "1"},
      {"sliceSolidLayers", "3"},
      {"sliceBottomLayers", "3"},
      {"sliceTopLayers", "3"},
      {"firstSliceHeight", "0.2"},
      {"firstLayerRate", "30"},
      {"firstLayerFillRate", "35"},
      {"firstLayerPrintMult", "1"},
      {"firstLayerLineMult", "1"},
      {"firstLayerYOffset", "0"},
      {"firstLayerNozzleTemp", "0"},
      {"firstLayerBedTemp", "0"},
      {"firstLayerBrim", "0"},
      {"firstLayerBrimIn", "0"},
      {"firstLayerBrimTrig", "0"},
      {"firstLayerBrimGap", "0"},
      {"firstLayerBeltLead", "3"},
      {"firstLayerBeltBump", "0"},
      {"firstLayerFanSpeed", "0"},
      {"outputRaft", "true"},
      {"outputDraftShield", "false"},
      {"outputRaftSpacing", "0.2"},
      {"outputTemp", "200"},
      {"outputBedTemp", "60"},
      {"outputFeedrate", "50"},
      {"outputFinishrate", "50"},
      {"outputSeekrate", "80"},
      {"outputShellMult", "1.25"},
      {"outputFillMult", "1.25"},
      {"outputSparseMult", "1.25"},
      {"outputFanSpeed", "255"},
      {"outputRetractDist", "1.5"},
      {"outputRetractSpeed", "40"},
      {"outputRetractWipe", "0"},
      {"outputRetractDwell", "20"},
      {"outputBrimCount", "2"},
      {"outputBrimOffset", "2"},
      {"outputShortPoly", "100"},
      {"outputMinSpeed", "10"},
      {"outputCoastDist", "0"},
      {"outputPurgeTower", "0"},
      {"outputBeltFirst", "false"},
      {"outputLayerRetract", "false"},
      {"outputOriginCenter", "false"},
      {"outputLoops", "0"},
      {"outputInvertX", "false"},
      {"outputInvertY", "false"},
      {"detectThinWalls", "false"},
      {"sliceMinHeight", "0"},
      {"sliceAdaptive", "false"},
      {"zHopDistance", "0.2"},
      {"arcTolerance", "0"},
      {"antiBacklash", "1"},
      {"ranges", "empty"},
      {"sliceSupportSpan", "5"},
      {"sliceSupportOutline", "true"},
      {"firstLayerFlatten", "0"},
      {"outputAvoidGaps", "true"},
      {"beltAnchor", "3"},
  };
  KeyValues got;
  // Visit on a fresh default ProcessSettings fills got in member order.
  ProcessSettings().Visit(DescribeMembers{got});
  EXPECT_EQ(want, got);
}

// After the table, single g-code lines are checked by index; the padding before each ';' comment
// is part of the expected text.
TEST(FilamentSettings, DeviceDefaultsInKeyOrder) {
  const KeyValues want = {
      {"noClone", "false"},
      {"mode", "0"},
      {"internal", "0"},
      {"imageURL", "empty"},
      {"imageScale", "0.75"},
      {"imageAnchor", "0"},
      {"bedHeight", "2.5"},
      {"bedWidth", "220"},
      {"bedDepth", "220"},
      {"bedRound", "false"},
      {"bedBelt", "false"},
      {"resolutionX", "1600"},
      {"resolutionY", "900"},
      {"deviceZMax", "0"},
      {"maxHeight", "150"},
      {"originCenter", "false"},
      {"extrudeAbs", "false"},
      {"spindleMax", "0"},
      {"gcodeFan", "1 line"},
      {"gcodeTrack", "empty"},
      {"gcodeLayer", "empty"},
      {"gcodePre", "14 lines"},
      {"gcodePost", "6 lines"},
      {"gcodeProc", "empty"},
      {"gcodeDwell", "empty"},
      {"gcodeSpindle", "empty"},
      {"gcodeChange", "empty"},
      {"gcodeFExt", "gcode"},
      {"gcodeSpace", "true"},
      {"gcodeStrip", "false"},
      {"gcodeLaserOn", "empty"},
      {"gcodeLaserOff", "empty"},
      {"extruders", "2 entries"},
      {"isNew", "false"},
      {"deviceName", "Any.Generic.Marlin"},
      {"fwRetract", "false"},
  };
  DeviceSettings device;
  KeyValues got;
  device.Visit(DescribeMembers{got});
  EXPECT_EQ(want, got);

  EXPECT_EQ(StringList{"M106 S{fan_speed}"}, device.gcodeFan);
  EXPECT_EQ("M104 S{temp} T{tool}     ; set extruder temperature", device.gcodePre[0]);
  EXPECT_EQ("G1 X0 Y0 Z0.25 F180      ; move xy to 0;0 and z 0.25mm over bed", device.gcodePre[7]);
  EXPECT_EQ("G92 E0                   ; zero the extruded", device.gcodePre[8]);
  // The start lines at index 8 and 12 hold the same text.
  EXPECT_EQ(device.gcodePre[8], device.gcodePre[12]);
  EXPECT_EQ("G1 F225                  ; set feed speed", device.gcodePre[13]);
  EXPECT_EQ("M104 S0 T{tool}          ; turn off right extruder", device.gcodePost[1]);
  EXPECT_EQ("M84                      ; disable stepper motors", device.gcodePost[5]);

  // Expected values per extruder; apart from its select line the second differs from the first
  // only by an x offset of 30.
  struct Extruder {
    double filament, nozzle;
    StringList select;
    double offsetX, offsetY;
  };
  const std::vector<Extruder> extruders = {{1.75, 0.4, {"T0"}, 0, 0}, {1.75, 0.4, {"T1"}, 30, 0}};
  // Asserted first so the index loop stays within both lists.
  ASSERT_EQ(extruders.size(), device.extruders.size());
  for (size_t i = 0; i < extruders.size(); ++i) {
    const ExtruderSettings& got = device.extruders[i];
    EXPECT_EQ(extruders[i].filament, got.extFilament);
    EXPECT_EQ(extruders[i].nozzle, got.extNozzle);
    EXPECT_EQ(extruders[i].select, got.extSelect);
    // Neither default extruder has a deselect line.
    EXPECT_TRUE(got.extDeselect.empty());
    EXPECT_EQ(extruders[i].offsetX, got.extOffsetX);
    EXPECT_EQ(extruders[i].offsetY, got.extOffsetY);
  }
}

// Every text goes through all four converters, so a word known to one must give 0 from the others:
// "gyroid" gives fill type 6 but mode, shell order and layer start 0. Matching is exact, so
// "laser", "Center", padded "gyroid" and the empty string all give 0.
TEST(FilamentSettings, Converters) {
  struct Case {
    const char* text;
    int mode, shellOrder, layerStart, fillType;
  };
  const std::vector<Case> cases = {
      {"FDM", 0, 0, 0, 0},      {"CAM", 1, 0, 0, 0},    {"LASER", 2, 0, 0, 0},  {"laser", 0, 0, 0, 0},
      {"in-out", 0, 0, 0, 0},   {"out-in", 0, 1, 0, 0}, {"center", 0, 0, 1, 0}, {"Center", 0, 0, 0, 0},
      {"hex", 0, 0, 0, 1},      {"grid", 0, 0, 0, 2},   {"cubic", 0, 0, 0, 3},  {"linear", 0, 0, 0, 4},
      {"triangle", 0, 0, 0, 5}, {"gyroid", 0, 0, 0, 6}, {"vase", 0, 0, 0, 7},   {" gyroid", 0, 0, 0, 0},
      {"gyroid ", 0, 0, 0, 0},  {"", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.mode, static_cast<int>(ConvertStringToMode(c.text))) << c.text;
    EXPECT_EQ(c.shellOrder, static_cast<int>(ConvertStringToSliceShellOrder(c.text))) << c.text;
    EXPECT_EQ(c.layerStart, static_cast<int>(ConvertStringToSliceLayerStart(c.text))) << c.text;
    EXPECT_EQ(c.fillType, static_cast<int>(ConvertStringToSliceFillType(c.text))) << c.text;
  }
}

using KM::NuTop;
using KM::Polygon;

// Top whose polygon outline holds the given points in order; an empty list gives a polygon with no
// points, unlike a NuTop with no polygon at all.
std::shared_ptr<NuTop> topOf(const std::vector<std::pair<double, double>>& points) {
  auto top = std::make_shared<NuTop>();
  top->poly = std::make_shared<Polygon>();
  for (auto [x, y] : points) top->poly->outline.emplace_back(x, y);
  return top;
}

// Captures ConvertToSvg's output as a string so whole documents can be compared.
std::string svgOf(const KM::Slice& slice) {
  std::ostringstream text;
  slice.ConvertToSvg(text);
  return text.str();
}

// The opening is the same for every slice drawn here, the empty one included, so it does not
// follow the drawing's extent.
const std::string kSvgOpening =
    "<svg width = \"985.166px\" height = \"985.166px\" viewBox = \"29.25 - 183.153 985.166 985.166\" xmlns = "
    "\"http://www.w3.org/2000/svg\">\n<g>\n";
const std::string kSvgClosing = "</g>\n</svg>\n";

// A default slice has z 0, no tops and no clip, and a default NuTop has no polygon; appending the
// same top twice stores two pointers to one object.
TEST(LayerDrawing, SliceModel) {
  KM::Slice slice;
  EXPECT_EQ(0, slice.GetZ());
  EXPECT_TRUE(slice.GetNuTops().empty());
  EXPECT_TRUE(slice.GetClip().empty());
  EXPECT_FALSE(NuTop().poly);
  const auto top = topOf({{0, 0}});
  slice.AppendNuTop(top);
  slice.AppendNuTop(top);
  ASSERT_EQ(2u, slice.GetNuTops().size());
  EXPECT_EQ(slice.GetNuTops()[0].get(), slice.GetNuTops()[1].get());
}

// The outline's extent maps onto 10..970 with y flipped: (0,0) becomes (10,970), (10,0) becomes
// (970,970) and (10,10) becomes (970,10). The polyline is not closed back to its start; each point
// gets a red circle and the first point a green one.
TEST(LayerDrawing, SquareTextExactly) {
  KM::Slice slice;
  slice.AppendNuTop(topOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  const std::string red = "\" r=\".5\" stroke=\"red\" stroke-width=\"0.3\"/>\n";
  EXPECT_EQ(
      kSvgOpening +
          "<polyline points=\"10 970 970 970 970 10 10 10 \" stroke=\"black\" stroke-width=\"0.4\" fill=\"none\" />\n"
          "<circle cx=\"10\" cy=\"970" +
          red + "<circle cx=\"970\" cy=\"970" + red + "<circle cx=\"970\" cy=\"10" + red + "<circle cx=\"10\" cy=\"10" +
          red + "<circle cx=\"10\" cy=\"970\" r=\".5\" stroke=\"green\" fill=\"green\" stroke-width=\"1.\"/>\n" +
          kSvgClosing,
      svgOf(slice));
  // A slice without tops writes only the opening and closing.
  EXPECT_EQ(kSvgOpening + kSvgClosing, svgOf(KM::Slice()));
}

TEST(LayerDrawing, FrameOfSeveralTopsAndDegenerateInput) {
  // Two tops share one frame; the grey polygons of a top widen it too.
  KM::Slice two;
  // All points of both tops, the grey one included, span 0..4 on both axes, so one unit is 240 px:
  // (1,1) becomes (250,730), (4,2) becomes (970,490) and the grey (2,4) becomes (490,10).
  two.AppendNuTop(topOf({{0, 0}, {1, 0}, {1, 1}}));
  auto second = topOf({{3, 0}, {4, 2}});
  second->polys.push_back(topOf({{2, 4}})->poly);
  two.AppendNuTop(second);
  const std::string text = svgOf(two);
  EXPECT_NE(std::string::npos, text.find("<polyline points=\"10 970 250 970 250 730 \" stroke=\"black\""));
  EXPECT_NE(std::string::npos, text.find("<polyline points=\"730 970 970 490 \" stroke=\"black\""));
  EXPECT_NE(std::string::npos, text.find("<polyline points=\"490 10 \" stroke=\"gray\""));

  // A top without an outline and a polygon without points draw nothing and
  // leave the frame alone; a frame without extent on an axis maps it to the
  // frame's first coordinate, so every number written is finite.
  KM::Slice degenerate;
  degenerate.AppendNuTop(std::make_shared<NuTop>());
  degenerate.AppendNuTop(topOf({}));
  // Only this top draws; its y extent is 0, so y=7 maps to 970 while x=5 maps to 10 and x=9 to
  // 970.
  degenerate.AppendNuTop(topOf({{5, 7}, {9, 7}}));
  EXPECT_EQ(kSvgOpening +
                "<polyline points=\"10 970 970 970 \" stroke=\"black\" stroke-width=\"0.4\" fill=\"none\" />\n"
                "<circle cx=\"10\" cy=\"970\" r=\".5\" stroke=\"red\" stroke-width=\"0.3\"/>\n"
                "<circle cx=\"970\" cy=\"970\" r=\".5\" stroke=\"red\" stroke-width=\"0.3\"/>\n"
                "<circle cx=\"10\" cy=\"970\" r=\".5\" stroke=\"green\" fill=\"green\" stroke-width=\"1.\"/>\n" +
                kSvgClosing,
            svgOf(degenerate));
  KM::Slice single;
  // A single point has no extent on either axis and lands at (10,970).
  single.AppendNuTop(topOf({{-3, 2}}));
  EXPECT_EQ(std::string::npos, svgOf(single).find("nan"));
  EXPECT_NE(std::string::npos, svgOf(single).find("<polyline points=\"10 970 \""));
}

TEST(LayerDrawing, PointsBeyondTheFloatRangeAreLeftOut) {
  // Points that are NaN or beyond the 32-bit float range would make the
  // frame infinite and every number written "nan": they are left out, and
  // a polygon of nothing else is not drawn.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  KM::Slice slice;
  // Points with 1e300 or NaN in either coordinate are dropped whole, so (-3,-1e300) does not widen
  // the frame to x=-3 and what remains is exactly the square.
  slice.AppendNuTop(topOf({{0, 0}, {1e300, 5}, {10, 0}, {nan, 1}, {10, 10}, {-3, -1e300}, {0, 10}}));
  // Every point of this top is dropped, so it draws nothing.
  slice.AppendNuTop(topOf({{1e300, 1e300}, {-1e300, 0}}));
  KM::Slice square;
  square.AppendNuTop(topOf({{0, 0}, {10, 0}, {10, 10}, {0, 10}}));
  // Whole documents are compared, so the dropped points may leave no trace, not even in the frame.
  EXPECT_EQ(svgOf(square), svgOf(slice));
}

}  // namespace
}  // namespace Tarvo3D::Algorithms::Printing
