// Grid projection supports: a regular grid under every merged overhang group,
// whose overhang triangles are sampled on a finer sub-raster, and vertical
// supports that touch the model only at their two ends: the tip where the
// support's line, going up from its base, first meets the model (a face
// looking down), the base on the face looking up below it or on the build
// plate. A cell's supports stand at its centre, one for every overhang span
// of its samples that the centre's line meets; a sample whose overhang that
// line misses gets a support at its own position. A local minimum that no
// grid support takes up gets a support of its own.
//
// Grid space of a merged group: (i, j, h) with i, j continuous cell
// coordinates (cell (i, j) centred at origin + (i sx, j sy)) and h a
// working-space height. The cells of all groups share one index space
// row * W + column, W and H being the largest column and row counts.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <span>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "frame/except.h"
#include "kernels/AABB.h"
#include "parallel/ParallelThreadCount.h"
#include "parallel/parallel_for_loop.h"
#include "supports/MSimpleRasterizer.h"
#include "supports/SupportPointsAlgo.h"

namespace volcore {

namespace {

constexpr int32_t kMaxGridSubdivisions = 100;
// Budgets that bound the memory of one run: the cells of the shared index
// space (a head and a lock each), the sub-raster samples of its largest grid,
// and the candidate supports (each held twice while they are gathered).
constexpr uint64_t kMaxGridCells = uint64_t{1} << 24;
constexpr uint64_t kMaxGridSamples = uint64_t{1} << 25;
constexpr uint64_t kMaxSupportItems = uint64_t{1} << 25;
constexpr const char* kGridTooLarge =
    "the support grid is too large: raise the cell size or lower the sub-raster count";

// The triangle counter of the progress advances per this many triangles of
// a chunk, the cell counter per this many cells.
constexpr int kTrianglesPerReport = 1000;
constexpr int kCellsPerReport = 100;
// A minimum also lands in the neighbouring cells whose border lies within
// this distance (in cells).
constexpr float kMinimumBorderMargin = 0.15f;
// How far above its group's highest point a vertical line starts.
constexpr float kLineHeadroom = 1.0f;
// Room reserved for the working lists of the passes.
constexpr size_t kRasterListReserve = 1024;
constexpr size_t kCellListReserve = 256;

// The cells of a group grid along one axis of the group's box [low, high]:
// the extent split into whole cells no larger than the cell size, one more
// cell than the box needs on each side.
struct GridAxis {
  float step = 0;    // cell size
  float origin = 0;  // centre of cell 0
  int64_t count = 0;
};

GridAxis layGridAxis(float low, float high, float cellSize) {
  const float extent = high - low;
  const float wholeCells = extent / cellSize;
  if (!(extent >= 0) || !(wholeCells < static_cast<float>(kMaxGridCells))) throw OperationError(kGridTooLarge);
  int64_t cells = static_cast<int64_t>(wholeCells);
  if (extent - cellSize * static_cast<float>(cells) > 0) ++cells;
  // A box without extent along the axis (never that of an overhang group)
  // gets one cell of the set size.
  const float step = cells > 0 ? extent / static_cast<float>(cells) : cellSize;
  const float origin = low - 0.5f * step;
  const float span = (high - origin) / step;
  if (!(span < static_cast<float>(kMaxGridCells))) throw OperationError(kGridTooLarge);
  return {step, origin, static_cast<int64_t>(span) + 2};
}

// outer * inner as a general matrix whose projective row is (0, 0, 0, 1):
// the group transforms are affine whatever the engine's matrix holds there.
MMat4f affineProduct(const MOrthoMat4f& outer, const MOrthoMat4f& inner) {
  MMat4f general;
  std::copy(std::begin(outer.m), std::end(outer.m), general.m);
  MMat4f product = general * inner;
  product[3] = product[7] = product[11] = 0;
  product[15] = 1;
  return product;
}

// The grid of one merged group and its four transforms.
struct GroupGrid {
  int64_t columns = 0;
  int64_t rows = 0;
  MOrthoMat4f gridToWorking;
  MOrthoMat4f workingToGrid;
  MMat4f gridToInput;
  MMat4f inputToGrid;
  // Working height above every face of the group, where its vertical lines
  // start.
  float lineTop = 0;

  GroupGrid() = default;
  GroupGrid(const GridAxis& x, const GridAxis& y, const MOrthoMat4f& workingToInput, const MOrthoMat4f& inputToWorking)
      : columns(x.count), rows(y.count) {
    gridToWorking = MMat4fBase::s_identity;
    gridToWorking[0] = x.step;
    gridToWorking[5] = y.step;
    gridToWorking[12] = x.origin;
    gridToWorking[13] = y.origin;
    workingToGrid = gridToWorking.Inverse();
    gridToInput = affineProduct(workingToInput, gridToWorking);
    inputToGrid = affineProduct(workingToGrid, inputToWorking);
  }
};

// The cell of a continuous cell coordinate taken by truncation, or -1 when
// it names no cell below count.
int64_t truncatedCell(float coordinate, int64_t count) {
  if (!(coordinate > -1.0f) || !(coordinate < static_cast<float>(count))) return -1;
  return static_cast<int64_t>(coordinate);
}

// The cells from trunc(low) to trunc(high) that lie in [0, count); low and
// high are finite.
std::pair<int64_t, int64_t> truncatedCellRange(float low, float high, int64_t count) {
  const auto cell = [count](float c) { return static_cast<int64_t>(std::clamp(c, -1.0f, static_cast<float>(count))); };
  return {std::max<int64_t>(cell(low), 0), std::min<int64_t>(cell(high), count - 1)};
}

// A lock held for two writes: an atomic exchange on a 32-bit flag, released
// by a store followed by a full fence.
void lockGridCell(int32_t& flag) {
  std::atomic_ref<int32_t> lock(flag);
  while (lock.exchange(1, std::memory_order_acquire) != 0) {
  }
}

void unlockGridCell(int32_t& flag) {
  std::atomic_ref<int32_t>(flag).store(0, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

using SupportItem = SupportPointsAlgo::SupportItem;

// An item made for an overhang minimum rather than for a raster sample.
bool isMinimumItem(const SupportItem& item) { return item.source < 0; }

// Where a support's vertical line crosses the model, at a working height of
// 0 or more.
struct LineCrossing {
  float z;  // working height
  // A face looking up: the base of a support standing on it, its height
  // rounded down as every base is.
  float floorZ;
  int32_t triangle;
  bool looksUp;
  // A face looking down: the line's support that reaches the run of faces
  // looking down it belongs to.
  int32_t support;
};

// A support that a line can hold: from a face looking up, or the plate, to
// the first face looking down above it.
struct LineSupport {
  float baseZ;
  float tipZ;
  bool wanted;  // an overhang sample of the cell is reached through it
};

// One vertical line of a group's grid space and what it crosses.
struct SupportLine {
  MVec2f position;  // cell coordinates
  std::vector<kernels::Hit> hits;
  std::vector<LineCrossing> crossings;  // lowest first
  std::vector<LineSupport> supports;    // lowest first
};

// A support of one group in one cell, in the group's grid space.
struct CellSupport {
  MVec2f position;
  float baseZ;
  float tipZ;
};

}  // namespace

class SupportPointsAlgo::GridProjection {
 public:
  GridProjection(SupportPointsAlgo& engine, std::shared_ptr<const kernels::AABB> tree)
      : engine_(engine),
        tree_(std::move(tree)),
        inputVertices_(
            kernels::MapVertices(reinterpret_cast<const float*>(engine.mesh.vertices), engine.mesh.vertexCount)),
        inputFaces_(
            kernels::MapFaces(reinterpret_cast<const int32_t*>(engine.inputTriangles), engine.mesh.triangleCount)),
        threadCount_(parallelThreadCount()),
        subdivisions_(engine.gridSubdivisions),
        down_(DownInInputSpace(engine.inverseMatrix)) {}

  void Run() {
    engine_.mergedGroupCount = engine_.MergeOverlapingGroups(engine_.ComputeGroupBoxes());
    LayGrids();
    g_debugPts.clear();
    RasterizeGroups();
    engine_.updateProgress(70);
    AddMinimumItems();
    engine_.updateProgress(75);
    ResolveCells();
    engine_.updateProgress(100);
  }

 private:
  struct RasterEntry {
    SupportItem item;
    int32_t index;
  };
  // The supports one chunk of cells emits, in cell order.
  struct ChunkSupports {
    std::vector<std::pair<MVec3f, MVec3f>> pairs;
    std::vector<int32_t> groups;
  };
  // Working lists of one chunk of cells, reused from cell to cell.
  struct CellWork {
    std::vector<SupportItem> items;  // of the cell, by group
    std::vector<SupportItem> missed;
    std::vector<CellSupport> supports;
    SupportLine line;

    CellWork() {
      for (auto* list : {&items, &missed}) list->reserve(kCellListReserve);
    }
  };

  // The working-space direction (0, 0, -1) in input space, not normalised:
  // one unit of it is one working unit, whatever the placement's scale
  // (the ray-triangle test judges a face relative to the ray's length).
  static MVec3f DownInInputSpace(const MOrthoMat4f& workingToInput) {
    return {-workingToInput[8], -workingToInput[9], -workingToInput[10]};
  }

  // Per merged group: cell size, origin and cell counts, as results and as
  // transforms; then the shared cell space.
  void LayGrids() {
    const size_t groups = static_cast<size_t>(engine_.mergedGroupCount);
    engine_.gridGroupPoints.assign(groups, MVec3f{});
    engine_.gridGroupSizes.resize(groups);
    engine_.gridOrigins.resize(groups);
    engine_.gridGroupSteps.resize(groups);
    grids_.resize(groups);
    int64_t width = 0, height = 0;
    for (size_t g = 0; g < groups; ++g) {
      const MBoundingBox3f& box = engine_.mergedGroupBoxes[g];
      const GridAxis x = layGridAxis(box.min.x, box.max.x, engine_.gridCellSize);
      const GridAxis y = layGridAxis(box.min.y, box.max.y, engine_.gridCellSize);
      engine_.gridGroupSizes[g] = {x.step, y.step};
      engine_.gridOrigins[g] = {x.origin, y.origin, 0};
      engine_.gridGroupSteps[g] = {static_cast<int32_t>(x.count), static_cast<int32_t>(y.count)};
      grids_[g] = GroupGrid(x, y, engine_.inverseMatrix, engine_.matrix);
      grids_[g].lineTop = box.max.z + kLineHeadroom;
      width = std::max(width, x.count);
      height = std::max(height, y.count);
    }
    const uint64_t cells = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    const uint64_t samplesPerCell = static_cast<uint64_t>(subdivisions_) * static_cast<uint64_t>(subdivisions_);
    if (cells > kMaxGridCells || cells * samplesPerCell > kMaxGridSamples) throw OperationError(kGridTooLarge);
    width_ = width;
    height_ = height;
    heads_.assign(cells, -1);
    locks_.assign(cells, 0);
  }

  // Every grouped triangle onto the sub-raster of its group's grid, on T
  // threads: one item per sample at or above height 0, linked into its cell.
  void RasterizeGroups() {
    std::vector<std::vector<RasterEntry>> lists(threadCount_);
    std::atomic<int64_t> trianglesDone{0};
    const int64_t triangleCount = engine_.mesh.triangleCount;
    parallel_for_loop_no_reminder(
        static_cast<unsigned>(triangleCount), threadCount_,
        [&](int begin, int end, unsigned chunk) {
          std::vector<RasterEntry>& list = lists[chunk];
          list.reserve(kRasterListReserve);
          for (int t = begin; t < end; ++t) {
            if (engine_.faceGroups[t] != 0 && itemCount_.load(std::memory_order_relaxed) <= kMaxSupportItems)
              RasterizeTriangle(t, list);
            if ((t - begin + 1) % kTrianglesPerReport == 0 && t + 1 < end) {
              const int64_t done = trianglesDone.fetch_add(kTrianglesPerReport) + kTrianglesPerReport;
              engine_.updateProgress(static_cast<float>(20 + done * 50 / triangleCount));
            }
          }
        },
        true);
    if (itemCount_ > kMaxSupportItems) throw OperationError(kGridTooLarge);
    items_.assign(itemCount_, SupportItem{-1, 0, 0, 0.0f, {}});
    for (const std::vector<RasterEntry>& list : lists)
      for (const RasterEntry& entry : list) items_[entry.index] = entry.item;
  }

  void RasterizeTriangle(int t, std::vector<RasterEntry>& list) {
    const int32_t g = engine_.groupMerge[engine_.faceGroups[t] - 1];
    const GroupGrid& grid = grids_[g];
    const float n = static_cast<float>(subdivisions_);
    // Integer sub-raster coordinates are the centres of an n x n split of
    // every cell: cell i covers the columns i n to i n + n - 1.
    MVec3f corners[3];
    for (int k = 0; k < 3; ++k) {
      const MVec3f p = grid.workingToGrid.Apply(engine_.vertices[engine_.mesh.triangles[t][k]]);
      corners[k] = {(p.x + 0.5f) * n - 0.5f, (p.y + 0.5f) * n - 0.5f, p.z};
    }
    MSimpleRasterizer<0, 1, 2>::Rasterize(MTriangle3f{corners[0], corners[1], corners[2]},
                                          [&](const MVec3f& sample) { AddSample(g, t, grid, sample, list); });
  }

  void AddSample(int32_t g, int32_t t, const GroupGrid& grid, const MVec3f& sample, std::vector<RasterEntry>& list) {
    if (!(sample.z >= 0)) return;
    const float n = static_cast<float>(subdivisions_);
    const int64_t column = truncatedCell(sample.x / n + 0.1f / n, grid.columns);
    const int64_t row = truncatedCell(sample.y / n + 0.1f / n, grid.rows);
    if (column < 0 || row < 0) return;
    const uint64_t index = itemCount_.fetch_add(1, std::memory_order_relaxed);
    if (index >= kMaxSupportItems) return;
    const size_t cell = static_cast<size_t>(row * width_ + column);
    lockGridCell(locks_[cell]);
    const int32_t next = heads_[cell];
    heads_[cell] = static_cast<int32_t>(index);
    unlockGridCell(locks_[cell]);
    // The sample's own position in cell coordinates.
    const MVec2f position{(sample.x + 0.5f) / n - 0.5f, (sample.y + 0.5f) / n - 0.5f};
    list.push_back({SupportItem{next, g, t, RoundDownHeight(sample.z), position}, static_cast<int32_t>(index)});
  }

  // The base of every minimum, and one item per merged group of its faces in
  // the cell nearest to it and in the cells whose border lies within the
  // margin of it.
  void AddMinimumItems() {
    const int32_t* indices = reinterpret_cast<const int32_t*>(engine_.mesh.triangles);
    engine_.topology.BuildVertexOccurencies(engine_.mesh.vertexCount, 3 * engine_.mesh.triangleCount, indices);
    const size_t minimumCount = engine_.minimaVertices.size();
    minimumBases_.assign(minimumCount, 0.0f);
    minimumCovered_.assign(minimumCount, 0);
    std::vector<int32_t> groups;
    for (size_t m = 0; m < minimumCount; ++m) {
      const int32_t v = engine_.minimaVertices[m];
      const MVec3f& position = engine_.vertices[v];
      // Heights are judged in working space, like every other height here.
      if (!(position.z >= 0)) continue;
      MVec3f base{};
      if (engine_.GetZMinForCellPoint(*tree_, engine_.inverseMatrix.Apply(position), down_, base, engine_.matrix) &&
          base.z > 0)
        minimumBases_[m] = base.z;
      // The groups in ascending order, not in the corner order, which
      // depends on thread timing.
      groups.clear();
      const MPackedInds& corners = engine_.topology.cornerLists;
      for (int32_t k = 0; k < corners.Count(v); ++k) {
        const int32_t id = engine_.faceGroups[corners.Items(v)[k] / 3];
        if (id != 0) groups.push_back(engine_.groupMerge[id - 1]);
      }
      std::sort(groups.begin(), groups.end());
      groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
      for (const int32_t g : groups) AddMinimumItem(static_cast<int32_t>(m), g, position);
    }
  }

  void AddMinimumItem(int32_t m, int32_t g, const MVec3f& position) {
    const GroupGrid& grid = grids_[g];
    const MVec3f p = grid.workingToGrid.Apply(position);
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
    const auto [firstColumn, lastColumn] =
        truncatedCellRange(p.x + 0.5f - kMinimumBorderMargin, p.x + 0.5f + kMinimumBorderMargin, grid.columns);
    const auto [firstRow, lastRow] =
        truncatedCellRange(p.y + 0.5f - kMinimumBorderMargin, p.y + 0.5f + kMinimumBorderMargin, grid.rows);
    const float tip = RoundDownHeight(p.z);
    for (int64_t row = firstRow; row <= lastRow; ++row) {
      for (int64_t column = firstColumn; column <= lastColumn; ++column) {
        if (items_.size() >= kMaxSupportItems) throw OperationError(kGridTooLarge);
        const size_t cell = static_cast<size_t>(row * width_ + column);
        items_.push_back({heads_[cell], g, ~m, tip, {}});
        heads_[cell] = static_cast<int32_t>(items_.size() - 1);
      }
    }
  }

  // The cells in chunks of ceil(W H / T), each chunk on a thread of its own
  // with its own lists; the lists are appended in chunk order, so the result
  // is that of one pass over the cells in order. Then the supports of the
  // minima no grid support took up, and the grid supports.
  void ResolveCells() {
    const int64_t cellCount = width_ * height_;
    std::vector<ChunkSupports> chunks(threadCount_);
    std::atomic<int64_t> cellsDone{0};
    parallel_for_loop_no_reminder(
        static_cast<unsigned>(cellCount), threadCount_,
        [&](int begin, int end, unsigned chunk) {
          CellWork work;
          for (int cell = begin; cell < end; ++cell) {
            if (cell > begin && (cell - begin) % kCellsPerReport == 0) {
              const int64_t done = cellsDone.fetch_add(kCellsPerReport) + kCellsPerReport;
              engine_.updateProgress(static_cast<float>(75 + 25 * done / cellCount));
            }
            ResolveCell(cell, work, chunks[chunk]);
          }
        },
        true);
    for (size_t m = 0; m < minimumCovered_.size(); ++m) {
      const MVec3f& tip = engine_.vertices[engine_.minimaVertices[m]];
      // A minimum on the plate, or below it, needs no support.
      if (minimumCovered_[m] != 0 || !(tip.z > minimumBases_[m])) continue;
      engine_.gridSupports.emplace_back(tip, MVec3f{tip.x, tip.y, minimumBases_[m]});
      engine_.gridSupportGroups.push_back(-1);
    }
    for (const ChunkSupports& chunk : chunks) {
      engine_.gridSupports.insert(engine_.gridSupports.end(), chunk.pairs.begin(), chunk.pairs.end());
      engine_.gridSupportGroups.insert(engine_.gridSupportGroups.end(), chunk.groups.begin(), chunk.groups.end());
    }
  }

  // The items of one cell, group by group in ascending order: within a
  // group the minima, then the samples by position, so that the threads'
  // timing never changes the supports or their order.
  void ResolveCell(int cell, CellWork& work, ChunkSupports& out) {
    std::vector<SupportItem>& items = work.items;
    items.clear();
    for (int32_t i = heads_[cell]; i != -1; i = items_[i].next) items.push_back(items_[i]);
    const auto order = [](const SupportItem& item) {
      return std::make_tuple(item.group, !isMinimumItem(item), item.sample.y, item.sample.x, item.source);
    };
    std::sort(items.begin(), items.end(),
              [&order](const SupportItem& a, const SupportItem& b) { return order(a) < order(b); });
    const MVec2f centre{static_cast<float>(cell % width_), static_cast<float>(cell / width_)};
    for (auto first = items.begin(); first != items.end();) {
      const auto last =
          std::find_if(first, items.end(), [&](const SupportItem& item) { return item.group != first->group; });
      const auto samples = std::find_if_not(first, last, isMinimumItem);
      ResolveGroup(centre, first->group, {&*first, static_cast<size_t>(samples - first)},
                   {&*samples, static_cast<size_t>(last - samples)}, work, out);
      first = last;
    }
  }

  // One group's items of one cell. The support at the cell's centre reaches
  // every overhang of the samples that its line meets; a sample whose
  // overhang it misses gets a support at its own position. A minimum that
  // one of these supports spans or touches in height is taken up by it.
  void ResolveGroup(const MVec2f& centre, int32_t g, std::span<const SupportItem> minima,
                    std::span<const SupportItem> samples, CellWork& work, ChunkSupports& out) {
    const GroupGrid& grid = grids_[g];
    work.supports.clear();
    work.missed.clear();
    if (!samples.empty()) {
      TraceLine(grid, centre, work.line);
      for (const SupportItem& sample : samples)
        if (!ReachSample(grid, sample, work.line)) work.missed.push_back(sample);
      TakeWantedSupports(work.line, work.supports);
      SupportMissedSamples(grid, centre, work);
    }
    for (const SupportItem& minimum : minima) {
      const size_t m = static_cast<size_t>(~minimum.source);
      const bool covered = std::any_of(work.supports.begin(), work.supports.end(), [&](const CellSupport& support) {
        return !(support.baseZ > minimum.tipZ || minimumBases_[m] > support.tipZ);
      });
      if (covered) std::atomic_ref<uint8_t>(minimumCovered_[m]).store(1, std::memory_order_relaxed);
    }
    for (const CellSupport& support : work.supports) {
      const MVec2f& at = support.position;
      out.pairs.emplace_back(grid.gridToWorking.Apply({at.x, at.y, support.tipZ}),
                             grid.gridToWorking.Apply({at.x, at.y, support.baseZ}));
      out.groups.push_back(g);
    }
  }

  // Supports at the positions of the samples the centre line missed: first
  // at the one nearest to the centre, whose line then serves every missed
  // sample whose overhang it meets, and so on until every sample is served.
  void SupportMissedSamples(const GroupGrid& grid, const MVec2f& centre, CellWork& work) const {
    std::vector<SupportItem>& missed = work.missed;
    const auto fromCentre = [&centre](const SupportItem& item) {
      const MVec2f offset = item.sample - centre;
      return offset.Dot(offset);
    };
    while (!missed.empty()) {
      const auto nearest = std::min_element(
          missed.begin(), missed.end(), [&](const auto& a, const auto& b) { return fromCentre(a) < fromCentre(b); });
      std::iter_swap(missed.begin(), nearest);
      TraceLine(grid, missed.front().sample, work.line);
      // The nearest sample counts as served by its own line even when
      // rounding lets the line slip past its face: it is never tried again.
      ReachSample(grid, missed.front(), work.line);
      size_t left = 0;
      for (size_t k = 1; k < missed.size(); ++k) {
        if (!ReachSample(grid, missed[k], work.line)) missed[left++] = missed[k];
      }
      missed.resize(left);
      TakeWantedSupports(work.line, work.supports);
    }
  }

  // The crossings of the group's vertical line at `position` with the model,
  // from the plate up, and the supports the line can hold: a run of faces
  // looking down that the line enters from the air is reached by one
  // support, from the face looking up below the run (or the plate) to the
  // run's lowest face. Faces the line meets edge-on are passed over.
  void TraceLine(const GroupGrid& grid, const MVec2f& position, SupportLine& line) const {
    line.position = position;
    line.crossings.clear();
    line.supports.clear();
    const MVec3f origin = grid.gridToInput.Apply({position.x, position.y, grid.lineTop});
    tree_->intersect_ray(inputVertices_, inputFaces_, Eigen::RowVector3f(origin.x, origin.y, origin.z),
                         Eigen::RowVector3f(down_.x, down_.y, down_.z), line.hits);
    for (const kernels::Hit& hit : line.hits) AddCrossing(grid, hit, line.crossings);
    std::sort(line.crossings.begin(), line.crossings.end(), [](const LineCrossing& a, const LineCrossing& b) {
      return a.z != b.z ? a.z < b.z : a.triangle < b.triangle;
    });
    float floor = 0;
    bool inAir = true;
    for (LineCrossing& crossing : line.crossings) {
      if (crossing.looksUp) {
        floor = std::max(crossing.floorZ, 0.0f);
        inAir = true;
        continue;
      }
      if (inAir) line.supports.push_back({floor, RoundDownHeight(crossing.z), false});
      inAir = false;
      crossing.support = static_cast<int32_t>(line.supports.size() - 1);
    }
  }

  void AddCrossing(const GroupGrid& grid, const kernels::Hit& hit, std::vector<LineCrossing>& crossings) const {
    const float upwardArea = UpwardArea(hit.id);
    // Edge-on, or a face that is no face.
    if (!(upwardArea > 0 || upwardArea < 0)) return;
    // The hit's weights refer to the face as the query tree holds it.
    const MIndexedTriangle& triangle = engine_.inputTriangles[hit.id];
    const MVec3f& v0 = engine_.mesh.vertices[triangle[0]];
    // The meeting point (1 - u - v) v0 + u v1 + v v2, written so that a flat
    // face gives exactly its height.
    const MVec3f point =
        v0 + (engine_.mesh.vertices[triangle[1]] - v0) * hit.u + (engine_.mesh.vertices[triangle[2]] - v0) * hit.v;
    const float z = grid.inputToGrid.Apply(point).z;
    if (!(z >= 0)) return;
    crossings.push_back({z, RoundDownHeight(z), hit.id, upwardArea > 0, -1});
  }

  // Twice the area of the triangle seen from above in working space:
  // positive when it looks up, negative when it looks down.
  float UpwardArea(int32_t t) const {
    const MIndexedTriangle& triangle = engine_.mesh.triangles[t];
    const MVec3f& a = engine_.vertices[triangle[0]];
    const MVec3f ab = engine_.vertices[triangle[1]] - a, ac = engine_.vertices[triangle[2]] - a;
    return ab.x * ac.y - ab.y * ac.x;
  }

  // Marks the support of the line that reaches the sample's overhang: the
  // crossing with a face of the sample's own overhang group (before
  // merging) nearest to the height of the sample's face extended to the
  // line. False when the line meets that group nowhere.
  bool ReachSample(const GroupGrid& grid, const SupportItem& sample, SupportLine& line) const {
    const int32_t overhang = engine_.faceGroups[sample.source];
    const float height = HeightOnFace(grid, sample, line.position);
    const LineCrossing* nearest = nullptr;
    for (const LineCrossing& crossing : line.crossings) {
      if (crossing.looksUp || engine_.faceGroups[crossing.triangle] != overhang) continue;
      if (nearest == nullptr || std::abs(crossing.z - height) < std::abs(nearest->z - height)) nearest = &crossing;
    }
    if (nearest == nullptr) return false;
    line.supports[nearest->support].wanted = true;
    return true;
  }

  // The height at `position` of the plane of the sample's face, in grid
  // space; the sample's own height when the face stands on edge.
  float HeightOnFace(const GroupGrid& grid, const SupportItem& sample, const MVec2f& position) const {
    const MIndexedTriangle& triangle = engine_.mesh.triangles[sample.source];
    MVec3f corners[3];
    for (int k = 0; k < 3; ++k) corners[k] = grid.workingToGrid.Apply(engine_.vertices[triangle[k]]);
    const MVec2f a{corners[0].x, corners[0].y};
    const MVec2f ab = MVec2f{corners[1].x, corners[1].y} - a, ac = MVec2f{corners[2].x, corners[2].y} - a;
    const MVec2f ap = position - a;
    const float area = ab.Cross(ac);
    const float height =
        corners[0].z +
        (ap.Cross(ac) * (corners[1].z - corners[0].z) + ab.Cross(ap) * (corners[2].z - corners[0].z)) / area;
    return std::isfinite(height) ? height : sample.tipZ;
  }

  // The supports of the line that a sample wants and whose tip lies above
  // their base (none for an overhang lying on the plate).
  static void TakeWantedSupports(const SupportLine& line, std::vector<CellSupport>& supports) {
    for (const LineSupport& support : line.supports) {
      if (support.wanted && support.tipZ > support.baseZ)
        supports.push_back({line.position, support.baseZ, support.tipZ});
    }
  }

  SupportPointsAlgo& engine_;
  const std::shared_ptr<const kernels::AABB> tree_;
  const Eigen::Map<const kernels::MatrixX3f> inputVertices_;
  const Eigen::Map<const kernels::MatrixX3i> inputFaces_;
  const unsigned threadCount_;
  const int32_t subdivisions_;
  const MVec3f down_;
  std::vector<GroupGrid> grids_;
  int64_t width_ = 0;
  int64_t height_ = 0;
  // Per cell: the newest item, -1 when none, and the lock of the head.
  std::vector<int32_t> heads_;
  std::vector<int32_t> locks_;
  std::atomic<uint64_t> itemCount_{0};
  std::vector<SupportItem> items_;
  // Per minimum: its base height and whether a grid support took it up.
  std::vector<float> minimumBases_;
  std::vector<uint8_t> minimumCovered_;
};

bool SupportPointsAlgo::ComputePointsByGridProjection() {
  if (!std::isfinite(gridCellSize) || !(gridCellSize > 0))
    throw OperationError("the grid cell size must be a finite number above 0");
  if (gridSubdivisions < 1 || gridSubdivisions > kMaxGridSubdivisions)
    throw OperationError("the sub-raster count must be from 1 to 100");
  if (!matrixInvertible) throw OperationError("the placement matrix has no inverse");
  if (faceGroups.size() != static_cast<size_t>(mesh.triangleCount))
    throw std::logic_error("the grid projection needs the overhang groups");
  GridProjection(*this, RequireQueryTree()).Run();
  return true;
}

}  // namespace volcore
