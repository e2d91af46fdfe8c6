// Grid projection supports: a regular grid under every merged overhang group,
// one vertical support per grid cell and height span of overhang above it,
// from the overhang down to the model below or to the build plate, plus one
// support for every local minimum that no grid support takes up.
//
// Grid space of a merged group: (i, j, h) with i, j continuous cell
// coordinates (cell (i, j) centred at origin + (i sx, j sy)) and h a
// working-space height. The cells of all groups share one index space
// row * W + column, W and H being the largest column and row counts.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <memory>
#include <stdexcept>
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

bool isEmptyInterval(const SupportItem& item) { return !(item.tipZ > item.baseZ); }

// Whether the anchor takes the item in: its interval overlaps or touches the
// anchor's, or is empty or inverted.
bool absorbedBy(const SupportItem& anchor, const SupportItem& item) {
  return isEmptyInterval(item) || !(item.baseZ > anchor.tipZ || anchor.baseZ > item.tipZ);
}

// One sweep of the anchor over the items after it: the absorbed ones leave
// (an empty interval widens nothing), the others close up in order. True when
// it absorbed one.
bool sweepOnce(std::vector<SupportItem>& items, size_t anchor) {
  size_t kept = anchor + 1;
  bool absorbed = false;
  for (size_t k = anchor + 1; k < items.size(); ++k) {
    const SupportItem item = items[k];
    if (!absorbedBy(items[anchor], item)) {
      items[kept++] = item;
      continue;
    }
    absorbed = true;
    if (isEmptyInterval(item)) continue;
    items[anchor].baseZ = std::min(items[anchor].baseZ, item.baseZ);
    items[anchor].tipZ = std::max(items[anchor].tipZ, item.tipZ);
  }
  items.resize(kept);
  return absorbed;
}

// Sweeps again while the grown anchor absorbs more, so that none of the items
// left after it overlaps it; true when it absorbed one.
bool sweepUntilNothingAbsorbed(std::vector<SupportItem>& items, size_t anchor) {
  bool absorbed = false;
  while (sweepOnce(items, anchor)) absorbed = true;
  return absorbed;
}

// Every item from first on anchors in turn: afterwards no two items from
// first on overlap.
void mergeFromAnchor(std::vector<SupportItem>& items, size_t first) {
  for (size_t anchor = first; anchor < items.size(); ++anchor) sweepUntilNothingAbsorbed(items, anchor);
}

// An item made for an overhang minimum whose base is not set yet: its base
// bits hold the complement of the minimum's position.
bool isMinimumItem(const SupportItem& item) { return !item.hasBase && std::bit_cast<int32_t>(item.baseZ) < 0; }

}  // namespace

void SupportPointsAlgo::MergeSupportItems(std::vector<SupportItem>& items) {
  // Non-empty intervals by base, then tip; the empty ones after them, so
  // that they anchor nothing while a non-empty interval can.
  std::sort(items.begin(), items.end(), [](const SupportItem& a, const SupportItem& b) {
    if (isEmptyInterval(a) != isEmptyInterval(b)) return isEmptyInterval(b);
    return a.baseZ != b.baseZ ? a.baseZ < b.baseZ : a.tipZ < b.tipZ;
  });
  mergeFromAnchor(items, 0);
}

class SupportPointsAlgo::GridProjection {
 public:
  GridProjection(SupportPointsAlgo& engine, std::shared_ptr<const kernels::AABB> tree)
      : engine_(engine),
        tree_(std::move(tree)),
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
    std::vector<SupportItem> pending;
    std::vector<SupportItem> group;
    std::vector<SupportItem> rasterItems;
    std::vector<BaseHit> hits;

    CellWork() {
      for (auto* list : {&pending, &group, &rasterItems}) list->reserve(kCellListReserve);
    }
  };

  // The working-space direction (0, 0, -1) in input space (not normalised).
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
    items_.assign(itemCount_, SupportItem{-1, 0, 0.0f, false, 0.0f});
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
                                          [&](const MVec3f& sample) { AddSample(g, grid, sample, list); });
  }

  void AddSample(int32_t g, const GroupGrid& grid, const MVec3f& sample, std::vector<RasterEntry>& list) {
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
    list.push_back({SupportItem{next, g, 0.0f, false, RoundDownHeight(sample.z)}, static_cast<int32_t>(index)});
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
        items_.push_back({heads_[cell], g, std::bit_cast<float>(~m), false, tip});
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
      if (minimumCovered_[m] != 0) continue;
      const MVec3f& tip = engine_.vertices[engine_.minimaVertices[m]];
      engine_.gridSupports.emplace_back(tip, MVec3f{tip.x, tip.y, minimumBases_[m]});
      engine_.gridSupportGroups.push_back(-1);
    }
    for (const ChunkSupports& chunk : chunks) {
      engine_.gridSupports.insert(engine_.gridSupports.end(), chunk.pairs.begin(), chunk.pairs.end());
      engine_.gridSupportGroups.insert(engine_.gridSupportGroups.end(), chunk.groups.begin(), chunk.groups.end());
    }
  }

  // The items of one cell, group by group: the minima's items first as
  // listed (newest first), then the grid's by group and tip, so that the
  // threads' timing never changes the supports or their order.
  void ResolveCell(int cell, CellWork& work, ChunkSupports& out) {
    work.pending.clear();
    for (int32_t i = heads_[cell]; i != -1; i = items_[i].next) work.pending.push_back(items_[i]);
    const auto rasterBegin = std::stable_partition(work.pending.begin(), work.pending.end(), isMinimumItem);
    std::sort(rasterBegin, work.pending.end(), [](const SupportItem& a, const SupportItem& b) {
      return a.group != b.group ? a.group < b.group : a.tipZ < b.tipZ;
    });
    const float column = static_cast<float>(cell % width_);
    const float row = static_cast<float>(cell / width_);
    while (!work.pending.empty()) {
      const int32_t g = work.pending.front().group;
      work.group.clear();
      work.rasterItems.clear();
      size_t kept = 0;
      for (const SupportItem& item : work.pending) {
        if (item.group != g) {
          work.pending[kept++] = item;
        } else {
          (isMinimumItem(item) ? work.group : work.rasterItems).push_back(item);
        }
      }
      work.pending.resize(kept);
      ResolveGroup(column, row, g, work, out);
    }
  }

  // One group's items of one cell: bases, merges, the minima that take up a
  // grid support, and the supports left.
  void ResolveGroup(float column, float row, int32_t g, CellWork& work, ChunkSupports& out) {
    const GroupGrid& grid = grids_[g];
    FindBases(column, row, grid, work.rasterItems, work.hits);
    MergeSupportItems(work.rasterItems);
    std::vector<SupportItem>& items = work.group;
    const size_t minimumItems = items.size();
    items.insert(items.end(), work.rasterItems.begin(), work.rasterItems.end());
    for (size_t k = minimumItems; k-- > 0;) {
      const size_t m = static_cast<size_t>(~std::bit_cast<int32_t>(items[k].baseZ));
      items[k].baseZ = minimumBases_[m];
      items[k].hasBase = true;
      if (sweepUntilNothingAbsorbed(items, k)) {
        std::atomic_ref<uint8_t>(minimumCovered_[m]).store(1, std::memory_order_relaxed);
      } else {
        items.erase(items.begin() + static_cast<std::ptrdiff_t>(k));
      }
    }
    mergeFromAnchor(items, 0);
    for (const SupportItem& item : items) {
      out.pairs.emplace_back(grid.gridToWorking.Apply({column, row, item.tipZ}),
                             grid.gridToWorking.Apply({column, row, item.baseZ}));
      out.groups.push_back(g);
    }
  }

  // The base under the cell centre of every grid item: one ray from the
  // highest tip down serves them all, each taking the nearest back-facing hit
  // below its own tip, as a ray from its tip would.
  void FindBases(float column, float row, const GroupGrid& grid, std::vector<SupportItem>& items,
                 std::vector<BaseHit>& hits) const {
    if (items.empty()) return;
    float highestTip = items.front().tipZ;
    for (const SupportItem& item : items) highestTip = std::max(highestTip, item.tipZ);
    const MVec3f origin = grid.gridToInput.Apply({column, row, highestTip}) + down_ * kRayStartOffset;
    engine_.CollectBaseHits(*tree_, origin, down_, grid.inputToGrid, hits);
    const float downSquared = down_.SquaredLength();
    for (SupportItem& item : items) {
      const MVec3f point = grid.gridToInput.Apply({column, row, item.tipZ});
      const float start = (point + down_ * kRayStartOffset - origin).Dot(down_) / downSquared;
      const float height = grid.inputToGrid.Apply(point).z;
      const auto base = std::find_if(hits.begin(), hits.end(),
                                     [&](const BaseHit& hit) { return hit.t > start && hit.point.z < height; });
      const bool onModel = base != hits.end() && base->point.z > 0 && base->point.z < item.tipZ;
      item.baseZ = onModel ? base->point.z : 0.0f;
      item.hasBase = true;
    }
  }

  SupportPointsAlgo& engine_;
  const std::shared_ptr<const kernels::AABB> tree_;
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
  if (faceGroups.size() != static_cast<size_t>(mesh.triangleCount))
    throw std::logic_error("the grid projection needs the overhang groups");
  GridProjection(*this, RequireQueryTree()).Run();
  return true;
}

}  // namespace volcore
