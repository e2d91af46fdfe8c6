#include "planarcut/CapPreviews.h"

#include <cmath>
#include <mutex>
#include <numbers>
#include <stdexcept>
#include <string>

#include "frame/except.h"
#include "parallel/ScratchArray.h"
#include "parallel/parallel_for_loop.h"
#include "planarcut/Meshing.h"
#include "planarcut/Triangulate.h"

namespace volcore {

namespace {

// Room reserved for a cap's fill.
constexpr size_t kPreviewFillReserve = 4096;

// Tube vertices of an outline from which its rings are written in parallel.
constexpr int64_t kPreviewParallelVertices = 16384;

// Grows a vector to `size` items, the new storage advised to be backed by
// huge pages before it is first written.
template <class Item>
void previewGrow(std::vector<Item>& items, size_t size) {
  items.reserve(size);
  adviseHugePages(items.data() + items.size(), (size - items.size()) * sizeof(Item));
  items.resize(size);
}

// m applied to a direction (no translation).
MVec3f previewDirection(const MOrthoMat4f& m, const MVec3f& d) {
  return {m[0] * d.x + m[4] * d.y + m[8] * d.z, m[1] * d.x + m[5] * d.y + m[9] * d.z,
          m[2] * d.x + m[6] * d.y + m[10] * d.z};
}

// d / |d|, or the zero vector when d has no usable length.
MVec3f previewUnitOrZero(const MVec3f& d) {
  const float length = d.Length();
  return length > 0 && std::isfinite(length) ? d * (1.0f / length) : MVec3f::s_zero;
}

// For every point of a closed loop the index of the nearest point before it
// (cyclically) at another position, or −1 when every point is at one place.
std::vector<int32_t> previewPreviousDistinct(const std::vector<MVec3f>& loop) {
  const auto n = static_cast<int32_t>(loop.size());
  std::vector<int32_t> previous(n, -1);
  int32_t start = 0;
  while (start < n && loop[start] == loop[(start + n - 1) % n]) ++start;
  if (start == n) return previous;
  // From a point that differs from its predecessor, each point inherits its
  // predecessor's answer when both coincide.
  for (int32_t step = 0; step < n; ++step) {
    const int32_t i = (start + step) % n, before = (i + n - 1) % n;
    previous[i] = loop[before] == loop[i] ? previous[before] : before;
  }
  return previous;
}

// The unit vector across a loop at each point, in the plane normal to `up`:
// the bisector of the directions from the nearest distinct neighbours,
// crossed with up. Where it vanishes (a point with no distinct neighbour, a
// loop turning back) the previous point's vector is kept; a loop without any
// gets a fixed vector across up.
std::vector<MVec3f> previewRingSides(const std::vector<MVec3f>& loop, const MVec3f& up) {
  const auto n = static_cast<int32_t>(loop.size());
  const std::vector<int32_t> previous = previewPreviousDistinct(loop);
  std::vector<MVec3f> reversedLoop(loop.rbegin(), loop.rend());
  const std::vector<int32_t> nextReversed = previewPreviousDistinct(reversedLoop);
  std::vector<MVec3f> sides(n, MVec3f::s_zero);
  int32_t lastValid = -1;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t next = nextReversed[n - 1 - i] < 0 ? -1 : n - 1 - nextReversed[n - 1 - i];
    if (previous[i] < 0 || next < 0) continue;
    const MVec3f tangent =
        previewUnitOrZero(previewUnitOrZero(loop[i] - loop[previous[i]]) + previewUnitOrZero(loop[next] - loop[i]));
    sides[i] = previewUnitOrZero(tangent.Cross(up));
    if (!(sides[i] == MVec3f::s_zero)) lastValid = i;
  }
  if (lastValid < 0) {
    const MVec3f axis = std::fabs(up.x) < std::fabs(up.y) ? MVec3f{1, 0, 0} : MVec3f{0, 1, 0};
    sides.assign(n, previewUnitOrZero(axis.Cross(up)));
    return sides;
  }
  // Around the loop from the last valid vector, so that the first points
  // inherit from the end of the loop.
  MVec3f kept = sides[lastValid];
  for (int32_t step = 1; step <= n; ++step) {
    MVec3f& side = sides[(lastValid + step) % n];
    if (side == MVec3f::s_zero) {
      side = kept;
    } else {
      kept = side;
    }
  }
  return sides;
}

// The outlines of a group for the triangulation, framed by the section's
// matrix; the outer outline is handed reversed.
std::vector<OutlineReference> previewOutlines(const Slices& slices, int32_t group) {
  std::vector<OutlineReference> list;
  const SliceGroup& range = slices.groups[group];
  for (int32_t o = range.firstOutline; o < range.endOutline; ++o) {
    const SliceOutline& outline = slices.outlines[o];
    OutlineReference reference;
    reference.first = &slices.vertices[outline.firstVertex];
    reference.count = outline.endVertex - outline.firstVertex;
    reference.reversed = o == range.firstOutline;
    SetOutlineFrame(reference, slices.transform.matrix);
    list.push_back(reference);
  }
  return list;
}

}  // namespace

void RequireCapIndex(const SliceMesh& cut, int32_t capIndex) {
  const int32_t count = cut.GetCapsCount();
  if (capIndex < 0 || capIndex >= count) {
    throw OperationError("cap index " + std::to_string(capIndex) + " is out of range: the cut has " +
                         std::to_string(count) + " caps");
  }
}

void RequireBorderFits(const SliceMesh& cut, const MMesh& mesh, int32_t capIndex, int64_t sectionSize) {
  const int64_t tubeVertices =
      static_cast<int64_t>(mesh.vertices.size()) + cut.slices.GetVertexCountInGroup(capIndex + 1) * sectionSize;
  if (tubeVertices * kBorderTubeVertexBytes > kMaxBorderTubeBytes) {
    throw OperationError("the border of cap " + std::to_string(capIndex) + " with " + std::to_string(sectionSize) +
                         " section points has too many triangles");
  }
}

void FillCapInnerMesh(const SliceMesh& cut, MMesh& mesh, int32_t capIndex, const Transform& plane,
                      const MOrthoMat4f& outputMatrix) {
  const Slices& slices = cut.slices;
  const int32_t group = capIndex + 1;
  const SliceGroup& range = slices.groups[group];
  if (range.firstOutline == range.endOutline) return;
  std::vector<MIndexedTriangle> fill;
  fill.reserve(kPreviewFillReserve);
  const std::vector<OutlineReference> outlines = previewOutlines(slices, group);
  if (Triangulate(outlines, fill) != TriangulationResult::Filled)
    throw OperationError("cap " + std::to_string(capIndex) + " cannot be filled: its outlines are degenerate or cross");
  const MOrthoMat4f placement =
      CutPlacementMatrix(slices.transform.matrix, plane, cut.inputMesh.transform, outputMatrix);
  const auto baseV = static_cast<int32_t>(mesh.vertices.size());
  const int32_t firstVertex = slices.outlines[range.firstOutline].firstVertex;
  const int32_t endVertex = slices.outlines[range.endOutline - 1].endVertex;
  for (int32_t v = firstVertex; v < endVertex; ++v)
    mesh.vertices.push_back(placement.Apply(slices.vertices[v].position));
  // Equal points are one vertex: the fill's triangles name the first of each
  // run, and those left without area go. Reversed: the fill turns
  // counter-clockwise in the left-handed plane frame, so its reverse faces
  // along the plane normal; a cavity's cap faces the other way, into the
  // cavity, as its meshed cap does.
  const std::vector<int32_t> runs = EqualPointRuns(outlines);
  const bool reversed = !slices.IsCavityCap(group);
  for (const MIndexedTriangle& t : fill) {
    const int32_t first = reversed ? t[2] : t[0], last = reversed ? t[0] : t[2];
    const MIndexedTriangle merged{{baseV + runs[first], baseV + runs[t[1]], baseV + runs[last]}};
    if (!NamesPointTwice(merged)) mesh.triangles.push_back(merged);
  }
}

void FillCapBorderMesh(const SliceMesh& cut, MMesh& mesh, int32_t capIndex, const std::vector<MVec2f>& section,
                       float radius, const Transform& plane, const MOrthoMat4f& outputMatrix) {
  const Slices& slices = cut.slices;
  const int32_t group = capIndex + 1;
  const SliceGroup& range = slices.groups[group];
  if (range.firstOutline == range.endOutline) return;
  RequireBorderFits(cut, mesh, capIndex, static_cast<int64_t>(section.size()));
  const int64_t ringSize = static_cast<int64_t>(section.size());
  const int64_t ringCount = slices.GetVertexCountInGroup(group);
  const int64_t baseV = static_cast<int64_t>(mesh.vertices.size());
  const int64_t baseT = static_cast<int64_t>(mesh.triangles.size());
  if (ringSize == 0) return;
  // The tube is built in the plane's space, so that the radius is measured there.
  const Transform& model = cut.inputMesh.transform;
  const MOrthoMat4f toPlane = Compose(SectionInPlaneMatrix(slices.transform.matrix, plane), model.matrix);
  const MOrthoMat4f out = Compose(outputMatrix, toPlane.PlacementInverse());
  const MVec3f planeNormal{plane.matrix[8], plane.matrix[9], plane.matrix[10]};
  const MVec3f up = previewUnitOrZero(previewDirection(toPlane, previewDirection(model.inverse, planeNormal))) * radius;
  previewGrow(mesh.vertices, baseV + ringCount * ringSize);
  previewGrow(mesh.triangles, baseT + 2 * ringCount * ringSize);
  const auto k = static_cast<int32_t>(ringSize);
  std::vector<MVec3f> loop;
  for (int32_t o = range.firstOutline; o < range.endOutline; ++o) {
    const SliceOutline& outline = slices.outlines[o];
    const int32_t n = outline.endVertex - outline.firstVertex;
    const int32_t before = outline.firstVertex - slices.outlines[range.firstOutline].firstVertex;
    loop.clear();
    for (int32_t v = outline.firstVertex; v < outline.endVertex; ++v)
      loop.push_back(toPlane.Apply(slices.vertices[v].position));
    const std::vector<MVec3f> sides = previewRingSides(loop, up);
    // The rings are independent: large tubes are written on several threads.
    parallel_for_loop_no_reminder(
        static_cast<unsigned>(n),
        [&](int begin, int end) {
          for (int32_t i = begin; i < end; ++i) {
            const auto ring = static_cast<int32_t>(baseV) + (before + i) * k;
            const auto nextRing = static_cast<int32_t>(baseV) + (before + (i + 1) % n) * k;
            MIndexedTriangle* slot = &mesh.triangles[baseT + 2 * static_cast<int64_t>(before + i) * k];
            for (int32_t j = 0; j < k; ++j) {
              const MVec2f p = section[j];
              mesh.vertices[ring + j] = out.Apply(loop[i] + sides[i] * (radius * p.x) + up * p.y);
              const int32_t jn = (j + 1) % k;
              slot[2 * j] = {{nextRing + j, ring + jn, ring + j}};
              slot[2 * j + 1] = {{nextRing + jn, ring + jn, nextRing + j}};
            }
          }
        },
        static_cast<int64_t>(n) * k >= kPreviewParallelVertices);
  }
}

std::shared_ptr<const std::vector<MVec2f>> UnitCircleSection(int32_t size) {
  static std::mutex s_sectionMutex;
  static std::shared_ptr<const std::vector<MVec2f>> s_sectionPoints = std::make_shared<std::vector<MVec2f>>();
  if (size < 0) throw std::length_error("negative section size");
  std::lock_guard lock(s_sectionMutex);
  if (static_cast<int32_t>(s_sectionPoints->size()) == size) return s_sectionPoints;
  auto points = std::make_shared<std::vector<MVec2f>>(size);
  if (size > 0) (*points)[0] = {1, 0};
  const auto step =
      static_cast<double>(2 * std::numbers::pi_v<long double> / static_cast<double>(static_cast<float>(size)));
  double angle = step;
  for (int32_t i = 1; i < size; ++i, angle += step) {
    (*points)[i] = {static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle))};
  }
  s_sectionPoints = std::move(points);
  return s_sectionPoints;
}

}  // namespace volcore
