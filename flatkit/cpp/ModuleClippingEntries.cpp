// The five one-call clipping functions of the module: each reads its JS
// arguments (path buffers read in place, during the call only), runs its work
// step through the synchronous operation frame and answers the result object
// with the polygon trees built from the library's.
#include <napi.h>

#include <clipper.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <utility>

#include "ClipperCodes.h"
#include "FlatkitEntries.h"
#include "ModuleClipping.h"
#include "OperationFrame.h"
#include "PolyTreeExport.h"
#include "addon/CallArguments.h"

namespace flatkit {

namespace {

constexpr napi_valuetype moduleClipObject = napi_object, moduleClipNumber = napi_number,
                         moduleClipBoolean = napi_boolean;

// The contents of a JS ArrayBuffer; any other value makes the Node-API read
// throw, and so does a detached buffer (transferred away, by a getter of the
// call among others), which would read as an empty path.
ByteView moduleClipBytes(const Napi::Value& value) {
  if (IsDetachedBuffer(value)) throw Napi::TypeError::New(value.Env(), kDetachedBufferMessage);
  Napi::ArrayBuffer buffer = value.As<Napi::ArrayBuffer>();
  return {buffer.Data(), buffer.ByteLength()};
}

// A JS array of path buffers as library paths, in index order, each element
// read as it comes: a hole or a value that is not an ArrayBuffer throws the
// Node-API error at once. A list longer than kMaxListLength throws
// std::length_error before any element is read.
ClipperLib::Paths moduleClipPaths(const Napi::Value& value) {
  if (!ListLengthFits(value)) throw std::length_error("too many paths in a list");
  const Napi::Array list = value.As<Napi::Array>();
  const uint32_t count = list.Length();
  ClipperLib::Paths paths;
  for (uint32_t i = 0; i < count; ++i) paths.push_back(pathFromBuffer(moduleClipBytes(list.Get(i))));
  return paths;
}

// A join, end, fill or clip code: the low 8 bits of a whole number that fits
// 32 bits (Whole32), none for anything else.
std::optional<uint8_t> moduleClipCode(const Napi::Value& value) {
  const std::optional<uint32_t> code = Whole32(value);
  if (!code) return std::nullopt;
  return LowByte(*code);
}
double moduleClipDouble(const Napi::Value& value) { return value.As<Napi::Number>().DoubleValue(); }
bool moduleClipFlag(const Napi::Value& value) { return value.As<Napi::Boolean>().Value(); }

// A clean distance applied to paths (when their clean flag is set) must be
// finite. One applied to the trees cleans them only when above 0, so
// -infinity, like 0, leaves them as they are.
bool moduleClipPathCleanUsable(double distance) { return std::isfinite(distance); }
bool moduleClipTreeCleanUsable(double distance) { return std::isfinite(distance) || distance < 0; }

// {success, polytree}: the answer of the functions that return one tree;
// without a tree, {success} alone.
Napi::Object moduleClipTreeAnswer(Napi::Env env, bool success, const ClipperLib::PolyTree* tree) {
  Napi::Object result = Napi::Object::New(env);
  result.Set("success", success);
  if (tree != nullptr) result.Set("polytree", ExportPolyTree(*tree, env));
  return result;
}

const SyncOperation moduleClipOffsetSpec{
    {"ClipperOffsetToPolyTree",
     {moduleClipObject, moduleClipNumber, moduleClipNumber, moduleClipBoolean, moduleClipNumber, moduleClipBoolean,
      moduleClipNumber, moduleClipNumber, moduleClipNumber},
     CheckAnswer::FailureObject},
    "AddPaths error "};
const SyncOperation moduleClipBooleanSpec{{"ClipperExecutePathToPolyTree",
                                           {moduleClipNumber, moduleClipObject, moduleClipBoolean, moduleClipObject,
                                            moduleClipBoolean, moduleClipNumber, moduleClipNumber, moduleClipNumber},
                                           CheckAnswer::FailureObject},
                                          "AddPaths error "};
const SyncOperation moduleClipSubtractSpec{
    {"ClipperDualSubtractPathToPolyTree",
     {moduleClipObject, moduleClipObject, moduleClipNumber, moduleClipBoolean, moduleClipBoolean},
     CheckAnswer::FailureObject},
    "AddPaths error "};
const SyncOperation moduleClipSegmentTestSpec{
    {"PolyIntersectToLine",
     {moduleClipObject, moduleClipNumber, moduleClipNumber, moduleClipNumber, moduleClipNumber},
     CheckAnswer::FailureObject},
    "AddPaths error "};
const SyncOperation moduleClipFillAreaSpec{
    {"ClipperFillAreaToPolyTree", {moduleClipObject, moduleClipObject, moduleClipBoolean}, CheckAnswer::FailureObject},
    "AddPaths error "};

// Offsets every shape of a JS shape list (an array of path lists) with one
// join type, end type, cleaning and simplifying; the shapes are read inside
// the guarded step, so a value of the wrong type answers the failure.
class ClipperOffsetToPolyTree {
 public:
  ClipperOffsetToPolyTree(Napi::Array shapes, const OffsetSettings& settings, double delta)
      : shapes_(shapes), settings_(settings), delta_(delta) {}

  static Napi::Value Init(const Napi::CallbackInfo& info) {
    if (Napi::Value refusal = moduleClipOffsetSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
    const std::optional<uint8_t> join = moduleClipCode(info[1]), end = moduleClipCode(info[2]),
                                 simplifyFill = moduleClipCode(info[6]);
    if (!join || !end || !simplifyFill) return moduleClipOffsetSpec.Failure(info.Env());
    OffsetSettings settings;
    settings.join = getJoinType(*join);
    settings.end = getEndType(*end);
    settings.clean = moduleClipFlag(info[3]);
    settings.cleanDistance = moduleClipDouble(info[4]);
    if (settings.clean && !moduleClipPathCleanUsable(settings.cleanDistance)) {
      return moduleClipOffsetSpec.CleanDistanceFailure(info.Env());
    }
    settings.simplify = moduleClipFlag(info[5]);
    settings.simplifyFill = getFillType(*simplifyFill);
    // The ninth argument is checked to be a number and has no effect.
    ClipperOffsetToPolyTree operation(info[0].As<Napi::Array>(), settings, moduleClipDouble(info[7]));
    return ExecuteGuarded(moduleClipOffsetSpec, operation, info.Env());
  }

  void Work() {
    if (!ListLengthFits(shapes_)) throw std::length_error("too many shapes");
    const uint32_t count = shapes_.Length();
    ClipperLib::cInt extent = 0;
    for (uint32_t i = 0; i < count; ++i) {
      ClipperLib::Paths paths = moduleClipPaths(shapes_.Get(i));
      extent = std::max(extent, largestCoordinate(paths));
      addShapeToOffset(engine_, paths, settings_);
    }
    offsetIntoTree(engine_, delta_, extent, settings_.end, tree_);
  }

  Napi::Value OnOK(Napi::Env env) { return moduleClipTreeAnswer(env, true, &tree_); }

 private:
  ClipperLib::ClipperOffset engine_{2.0, 0.25};
  ClipperLib::PolyTree tree_;
  Napi::Array shapes_;
  OffsetSettings settings_;
  double delta_;
};

// One boolean operation between a subject and a clip path list.
class ClipperExecutePathToPolyTree {
 public:
  ClipperExecutePathToPolyTree(ClipperLib::Paths subject, ClipperLib::Paths clip, const BooleanOperation& operation)
      : subject_(std::move(subject)), clip_(std::move(clip)), operation_(operation) {}

  static Napi::Value Init(const Napi::CallbackInfo& info) {
    if (Napi::Value refusal = moduleClipBooleanSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
    const std::optional<uint8_t> clipType = moduleClipCode(info[0]), subjectFill = moduleClipCode(info[5]),
                                 clipFill = moduleClipCode(info[6]);
    if (!clipType || !subjectFill || !clipFill || !ListLengthFits(info[1]) || !ListLengthFits(info[3])) {
      return moduleClipBooleanSpec.Failure(info.Env());
    }
    BooleanOperation operation;
    operation.clipType = getClipType3(*clipType);
    operation.subjectClosed = moduleClipFlag(info[2]);
    operation.clipClosed = moduleClipFlag(info[4]);
    operation.subjectFill = getFillType(*subjectFill);
    operation.clipFill = getFillType(*clipFill);
    operation.cleanDistance = moduleClipDouble(info[7]);
    if (!moduleClipTreeCleanUsable(operation.cleanDistance)) {
      return moduleClipBooleanSpec.CleanDistanceFailure(info.Env());
    }
    ClipperLib::Paths subject = moduleClipPaths(info[1]);
    ClipperExecutePathToPolyTree clipping(std::move(subject), moduleClipPaths(info[3]), operation);
    return ExecuteDirect(moduleClipBooleanSpec, clipping, info.Env());
  }

  void Work() { success_ = executePathsToTree(engine_, std::move(subject_), std::move(clip_), operation_, tree_); }

  Napi::Value OnOK(Napi::Env env) { return moduleClipTreeAnswer(env, success_, &tree_); }

 private:
  ClipperLib::Clipper engine_;
  ClipperLib::PolyTree tree_;
  ClipperLib::Paths subject_;
  ClipperLib::Paths clip_;
  BooleanOperation operation_;
  bool success_ = false;
};

// A minus B and B minus A, each when asked.
class ClipperDualSubtractPathToPolyTree {
 public:
  ClipperDualSubtractPathToPolyTree(ClipperLib::Paths a, ClipperLib::Paths b, double cleanDistance, bool subtractA,
                                    bool subtractB)
      : a_(std::move(a)),
        b_(std::move(b)),
        cleanDistance_(cleanDistance),
        subtractA_(subtractA),
        subtractB_(subtractB) {}

  static Napi::Value Init(const Napi::CallbackInfo& info) {
    if (Napi::Value refusal = moduleClipSubtractSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
    if (!ListLengthFits(info[0]) || !ListLengthFits(info[1])) return moduleClipSubtractSpec.Failure(info.Env());
    const double cleanDistance = moduleClipDouble(info[2]);
    if (!moduleClipTreeCleanUsable(cleanDistance)) {
      return moduleClipSubtractSpec.CleanDistanceFailure(info.Env());
    }
    ClipperLib::Paths a = moduleClipPaths(info[0]);
    ClipperDualSubtractPathToPolyTree subtraction(std::move(a), moduleClipPaths(info[1]), cleanDistance,
                                                  moduleClipFlag(info[3]), moduleClipFlag(info[4]));
    return ExecuteDirect(moduleClipSubtractSpec, subtraction, info.Env());
  }

  void Work() { success_ = subtractBothWays(engine_, a_, b_, cleanDistance_, subtractA_, subtractB_, treeA_, treeB_); }

  Napi::Value OnOK(Napi::Env env) {
    Napi::Object result = Napi::Object::New(env);
    result.Set("success", success_);
    result.Set("polytreeA", ExportPolyTree(treeA_, env));
    result.Set("polytreeB", ExportPolyTree(treeB_, env));
    return result;
  }

 private:
  ClipperLib::Clipper engine_;
  ClipperLib::PolyTree treeA_;
  ClipperLib::PolyTree treeB_;
  ClipperLib::Paths a_;
  ClipperLib::Paths b_;
  double cleanDistance_;
  bool subtractA_;
  bool subtractB_;
  bool success_ = false;
};

// Whether a float segment crosses an edge of any polygon of a JS list of
// float point buffers; the polygons are read one by one inside the guarded
// step, and the first crossing ends the test before the next is read.
class PolyIntersectToLine {
 public:
  PolyIntersectToLine(const FloatSegment& segment, Napi::Array polygons) : segment_(segment), polygons_(polygons) {}

  static Napi::Value Init(const Napi::CallbackInfo& info) {
    if (Napi::Value refusal = moduleClipSegmentTestSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
    const std::optional<float> ends[] = {FiniteFloat(info[1]), FiniteFloat(info[2]), FiniteFloat(info[3]),
                                         FiniteFloat(info[4])};
    // A segment with an end that is not finite crosses nothing: it answered
    // success with no crossing.
    if (!std::all_of(std::begin(ends), std::end(ends),
                     [](const std::optional<float>& end) { return end.has_value(); })) {
      return moduleClipSegmentTestSpec.Failure(info.Env(), NotFiniteCoordinateMessage("segment"));
    }
    PolyIntersectToLine test({*ends[0], *ends[1], *ends[2], *ends[3]}, info[0].As<Napi::Array>());
    return ExecuteGuarded(moduleClipSegmentTestSpec, test, info.Env());
  }

  void Work() {
    if (!ListLengthFits(polygons_)) throw std::length_error("too many polygons");
    const uint32_t count = polygons_.Length();
    for (uint32_t i = 0; i < count && !intersect_; ++i) {
      intersect_ = segmentCrossesPolygon(segment_, moduleClipBytes(polygons_.Get(i)));
    }
  }

  Napi::Value OnOK(Napi::Env env) {
    Napi::Object result = Napi::Object::New(env);
    result.Set("success", true);
    result.Set("intersect", intersect_);
    return result;
  }

 private:
  FloatSegment segment_;
  Napi::Array polygons_;
  bool intersect_ = false;
};

// The parts of open segments inside the even-odd area of closed polygons.
class ClipperFillAreaToPolyTree {
 public:
  ClipperFillAreaToPolyTree(ClipperLib::Paths segments, ClipperLib::Paths polygons, bool lineOutput)
      : segments_(std::move(segments)), polygons_(std::move(polygons)), lineOutput_(lineOutput) {}

  static Napi::Value Init(const Napi::CallbackInfo& info) {
    if (Napi::Value refusal = moduleClipFillAreaSpec.Refusal(info); !refusal.IsEmpty()) return refusal;
    if (!ListLengthFits(info[1])) return moduleClipFillAreaSpec.Failure(info.Env());
    ClipperLib::Paths segments = segmentsFromBuffer(moduleClipBytes(info[0]));
    ClipperFillAreaToPolyTree fill(std::move(segments), moduleClipPaths(info[1]), moduleClipFlag(info[2]));
    return ExecuteDirect(moduleClipFillAreaSpec, fill, info.Env());
  }

  void Work() { success_ = clipSegmentsByArea(engine_, std::move(segments_), std::move(polygons_), tree_); }

  // With line output the answer is `success` alone: no line form of the
  // clipped segments is defined.
  Napi::Value OnOK(Napi::Env env) { return moduleClipTreeAnswer(env, success_, lineOutput_ ? nullptr : &tree_); }

 private:
  ClipperLib::Clipper engine_;
  ClipperLib::PolyTree tree_;
  ClipperLib::Paths segments_;
  ClipperLib::Paths polygons_;
  bool lineOutput_;
  bool success_ = false;
};

}  // namespace

Napi::Value clipperOffsetToPolyTree(const Napi::CallbackInfo& info) { return ClipperOffsetToPolyTree::Init(info); }

Napi::Value clipperExecutePathToPolyTree(const Napi::CallbackInfo& info) {
  return ClipperExecutePathToPolyTree::Init(info);
}

Napi::Value clipperDualSubtractPathToPolyTree(const Napi::CallbackInfo& info) {
  return ClipperDualSubtractPathToPolyTree::Init(info);
}

Napi::Value polyIntersectToLine(const Napi::CallbackInfo& info) { return PolyIntersectToLine::Init(info); }

Napi::Value clipperFillAreaToPolyTree(const Napi::CallbackInfo& info) { return ClipperFillAreaToPolyTree::Init(info); }

}  // namespace flatkit
