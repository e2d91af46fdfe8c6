// The per-pixel depth lists: which pixel centres a face covers (tables, and
// a random planar triangulation that must cover every centre once), the
// depths and oriented ids of the records, which of them are tied, the three
// projections, and the limits: deep pixels, coordinates that are not finite
// or lie off the grid, and the record bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "RepairFixtures.h"
#include "repair/MScreenDepthList.h"

namespace volcore {
namespace {

using repairtest::FixtureMesh;
using Pixel = std::pair<int32_t, int32_t>;  // column, row
using Item = MScreenDepthList::DepthItem;
using PixelRecords = std::map<Pixel, std::vector<Item>>;

// A mesh in grid coordinates (offset 0, scale 1) with one id per face.
struct GridMesh {
  FixtureMesh mesh;
  std::vector<int> ids;

  void Face(const MVec3f& a, const MVec3f& b, const MVec3f& c, int id) {
    mesh.Face(a, b, c);
    ids.push_back(id);
  }
  MMeshReference Reference() const {
    return {static_cast<int32_t>(mesh.vertices.size()), static_cast<int32_t>(mesh.faces.size()), mesh.vertices.data(),
            mesh.faces.data()};
  }
};

// A point given as (column, row, depth) placed in the mesh axes that
// `projection` maps to them.
MVec3f inProjection(int projection, float column, float row, float depth) {
  switch (projection) {
    case 1:
      return {depth, row, column};
    case 2:
      return {column, depth, row};
    default:
      return {column, row, depth};
  }
}

// The grid spans 0 .. max on every axis, one pixel per unit.
bool build(MScreenDepthList& lists, const GridMesh& grid, float max, int projection) {
  const MBoundingBox3f box{{0, 0, 0}, {max, max, max}};
  return lists.BuildMeshProjection(grid.Reference(), box, {0, 0, 0}, {1, 1, 1}, grid.ids.data(), projection);
}

// Gathers the records of the pixels it is handed, each pixel once, into a
// map shared by the visitors of all threads: a run's records at each of its
// pixels, their depths stepped along the row as the lists step them.
class RecordCollector final : public MScreenDepthList::PixelVisitor {
 public:
  RecordCollector(PixelRecords& records, std::mutex& mutex) : records_(records), mutex_(mutex) {}

  void Visit(int32_t column, int32_t row, int32_t count, std::span<const Item> records) override {
    EXPECT_GT(count, 0);
    std::vector<Item> items(records.begin(), records.end());
    std::lock_guard lock(mutex_);
    for (int32_t k = 0; k < count; ++k) {
      EXPECT_TRUE(std::is_sorted(items.begin(), items.end()));
      std::vector<Item>& pixel = records_[{column + k, row}];
      EXPECT_TRUE(pixel.empty()) << "pixel " << column + k << ", " << row << " handed out twice";
      pixel = items;
      for (Item& item : items) item.depth += item.depthPerColumn;
    }
  }

 private:
  PixelRecords& records_;
  std::mutex& mutex_;
};

// The covered pixels with their records, handed to three visitors at once;
// `complete` tells whether the lists handed out all of them.
PixelRecords recordsByPixel(const MScreenDepthList& lists, bool* complete = nullptr) {
  PixelRecords records;
  std::mutex mutex;
  std::vector<std::unique_ptr<RecordCollector>> collectors;
  std::vector<MScreenDepthList::PixelVisitor*> visitors;
  for (int k = 0; k < 3; ++k) {
    collectors.push_back(std::make_unique<RecordCollector>(records, mutex));
    visitors.push_back(collectors.back().get());
  }
  const bool visited = lists.VisitPixels(visitors);
  if (complete != nullptr)
    *complete = visited;
  else
    EXPECT_TRUE(visited);
  return records;
}

std::set<Pixel> pixelsOf(const PixelRecords& records) {
  std::set<Pixel> pixels;
  for (const auto& [pixel, items] : records) pixels.insert(pixel);
  return pixels;
}

size_t maxCountOf(const PixelRecords& records) {
  size_t most = 0;
  for (const auto& [pixel, items] : records) most = std::max(most, items.size());
  return most;
}

// The triangle (0.5, 0.5), (3.5, 0.5), (0.5, 3.5) with depth x + 2y, its
// corners in any rotation and either winding, in every projection: rows 1 to
// 3, columns 1 to 3 on row 1 down to column 1 on row 3, the depth exact, the
// id as given when the face looks towards decreasing depth.
TEST(MScreenDepthList, SingleTriangleCoversItsPixelCentres) {
  const std::set<Pixel> expected{{1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {1, 3}};
  const std::array<float, 2> corners[3] = {{0.5f, 0.5f}, {3.5f, 0.5f}, {0.5f, 3.5f}};
  struct Case {
    std::array<int, 3> order;
    bool facesDecreasingDepth;  // in projection 0, whose frame is right-handed
  };
  const Case cases[] = {{{0, 1, 2}, false}, {{1, 2, 0}, false}, {{2, 0, 1}, false},
                        {{0, 2, 1}, true},  {{2, 1, 0}, true},  {{1, 0, 2}, true}};
  for (int projection = 0; projection < 3; ++projection) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "projection " << projection << ", order " << c.order[0] << c.order[1]
                                      << c.order[2]);
      GridMesh grid;
      MVec3f points[3];
      for (int k = 0; k < 3; ++k) {
        const auto& [x, y] = corners[c.order[k]];
        points[k] = inProjection(projection, x, y, x + 2 * y);
      }
      grid.Face(points[0], points[1], points[2], 7);
      MScreenDepthList lists;
      ASSERT_TRUE(build(lists, grid, 4, projection));
      const auto records = recordsByPixel(lists);
      EXPECT_EQ(maxCountOf(records), 1u);
      EXPECT_EQ(pixelsOf(records), expected);
      // Projections 1 and 2 see the mesh mirrored: the same points there
      // face the other way.
      const bool facesViewer = c.facesDecreasingDepth == (projection == 0);
      for (const auto& [pixel, items] : records) {
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0].depth, static_cast<float>(pixel.first + 2 * pixel.second));
        EXPECT_EQ(items[0].depthPerColumn, 1.0f);
        EXPECT_EQ(items[0].id.id, facesViewer ? 7 : ~7);
      }
    }
  }
}

// Faces the depth lists leave out or clip: what each covers.
TEST(MScreenDepthList, CoverageAtTheLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  std::set<Pixel> wholeGrid;
  for (int32_t row = 0; row < 10; ++row) {
    for (int32_t column = 0; column < 10; ++column) wholeGrid.insert({column, row});
  }
  // x <= 2 y + 2.5 on rows 0 to 7 of the 10 x 10 grid.
  std::set<Pixel> clipped;
  for (int32_t row = 0; row <= 7; ++row) {
    for (int32_t column = 0; column < 10 && column <= 2 * row + 2; ++column) clipped.insert({column, row});
  }
  struct Case {
    const char* name;
    std::array<MVec3f, 3> corners;
    std::set<Pixel> covered;
  };
  const Case cases[] = {
      {"parallel to the view", {{{1, 1, 0}, {5, 5, 0}, {1, 1, 8}}}, {}},
      {"flat on a row", {{{0.5f, 2, 1}, {8, 2, 1}, {4, 2, 3}}}, {}},
      {"between two centres", {{{1.2f, 1.2f, 1}, {1.8f, 1.2f, 1}, {1.2f, 1.8f, 1}}}, {}},
      {"reaching over the grid's edges", {{{-6.5f, -4.5f, 1}, {17.5f, 7.5f, 1}, {-6.5f, 7.5f, 1}}}, clipped},
      {"far around the grid", {{{-1e7f, -1e7f, 1}, {3e7f, -1e7f, 1}, {-1e7f, 3e7f, 1}}}, wholeGrid},
      {"a corner not a number", {{{0.5f, 0.5f, 1}, {nan, 0.5f, 1}, {0.5f, 3.5f, 1}}}, {}},
      {"an infinite corner", {{{0.5f, 0.5f, 1}, {3.5f, inf, 1}, {0.5f, 3.5f, 1}}}, {}},
      {"an infinite depth", {{{0.5f, 0.5f, -inf}, {3.5f, 0.5f, 1}, {0.5f, 3.5f, 1}}}, {}},
      {"a corner beyond single-precision steps", {{{0.5f, 0.5f, 1}, {3e37f, 0.5f, 1}, {0.5f, 3e37f, 1}}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GridMesh grid;
    grid.Face(c.corners[0], c.corners[1], c.corners[2], 1);
    grid.Face(c.corners[0], c.corners[2], c.corners[1], 2);
    MScreenDepthList lists;
    ASSERT_TRUE(build(lists, grid, 9.5f, 0));
    ASSERT_EQ(lists.columns, 10);
    const auto records = recordsByPixel(lists);
    EXPECT_EQ(pixelsOf(records), c.covered);
    // Each covering case turns counter-clockwise in (X, Y): its first face
    // faces away from the viewer, its second towards him.
    for (const auto& [pixel, items] : records) {
      ASSERT_EQ(items.size(), 2u);
      EXPECT_EQ(items[0].id.id, ~1);
      EXPECT_EQ(items[1].id.id, 2);
    }
  }
}

// A square of 64 x 64 pixels cut into triangles over a jittered lattice
// (vertices at pixel centres and on the lines between them, or anywhere),
// each quad split along a random diagonal, the faces in random order with
// their corners rotated at random: every pixel centre inside the square, or
// on its right or bottom side, is covered exactly once, by a face that holds
// it; no other pixel is covered.
TEST(MScreenDepthList, PlanarTriangulationCoversEachCentreOnce) {
  struct Case {
    const char* name;
    bool onHalfCoordinates;
    int projection;
  };
  const Case cases[] = {{"jitter by halves", true, 0}, {"jitter by halves", true, 1}, {"jitter by halves", true, 2},
                        {"free jitter", false, 0},     {"free jitter", false, 1},     {"free jitter", false, 2}};
  // Cells of 4 pixels: a jitter of half a pixel folds no triangle.
  constexpr int kCells = 16;
  constexpr float kCell = 4.0f;
  constexpr int32_t kSide = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << ", projection " << c.projection);
    std::mt19937 random(1234 + c.projection);
    std::uniform_int_distribution<int> halfSteps(-1, 1);
    std::uniform_real_distribution<float> free(-0.45f, 0.45f), depth(0.5f, 15.5f);
    std::uniform_int_distribution<int> coin(0, 1), rotation(0, 2);
    // Lattice points (column, row); the square's outline stays straight.
    std::array<std::array<MVec3f, kCells + 1>, kCells + 1> lattice;
    for (int j = 0; j <= kCells; ++j) {
      for (int i = 0; i <= kCells; ++i) {
        float u = i * kCell, v = j * kCell;
        const bool inner = i > 0 && i < kCells && j > 0 && j < kCells;
        if (inner) {
          u += c.onHalfCoordinates ? 0.5f * halfSteps(random) : free(random);
          v += c.onHalfCoordinates ? 0.5f * halfSteps(random) : free(random);
        }
        lattice[j][i] = {u, v, depth(random)};
      }
    }
    std::vector<std::array<MVec3f, 3>> faces;
    for (int j = 0; j < kCells; ++j) {
      for (int i = 0; i < kCells; ++i) {
        const MVec3f a = lattice[j][i], b = lattice[j][i + 1], d = lattice[j + 1][i], e = lattice[j + 1][i + 1];
        if (coin(random)) {
          faces.push_back({a, b, e});
          faces.push_back({a, e, d});
        } else {
          faces.push_back({a, b, d});
          faces.push_back({b, e, d});
        }
      }
    }
    std::shuffle(faces.begin(), faces.end(), random);
    GridMesh grid;
    for (auto& face : faces) {
      std::rotate(face.begin(), face.begin() + rotation(random), face.end());
      const auto put = [&](const MVec3f& p) { return inProjection(c.projection, p.x, p.y, p.z); };
      grid.Face(put(face[0]), put(face[1]), put(face[2]), static_cast<int>(grid.ids.size()));
    }
    MScreenDepthList lists;
    ASSERT_TRUE(build(lists, grid, kSide, c.projection));
    const auto records = recordsByPixel(lists);
    EXPECT_EQ(maxCountOf(records), 1u);
    std::set<Pixel> expected;
    for (int32_t row = 1; row <= kSide; ++row) {
      for (int32_t column = 1; column <= kSide; ++column) expected.insert({column, row});
    }
    EXPECT_EQ(pixelsOf(records), expected);
    for (const auto& [pixel, items] : records) {
      ASSERT_EQ(items.size(), 1u);
      const auto& face = faces[items[0].id.Index()];
      // The centre lies in the face, or off it by no more than the rounding
      // of single precision: its distances from the three edge lines (in
      // double precision, signed by the face's winding) are all above -1e-4.
      const auto distance = [&](const MVec3f& p, const MVec3f& q) {
        const double dx = q.x - static_cast<double>(p.x), dy = q.y - static_cast<double>(p.y);
        return (dx * (pixel.second - p.y) - dy * (pixel.first - p.x)) / std::hypot(dx, dy);
      };
      const double d0 = distance(face[0], face[1]), d1 = distance(face[1], face[2]), d2 = distance(face[2], face[0]);
      const double sign = d0 + d1 + d2 >= 0 ? 1 : -1;
      EXPECT_GT(std::min({sign * d0, sign * d1, sign * d2}), -1e-4) << "pixel " << pixel.first << ", " << pixel.second;
    }
  }
}

// A closed box seen along each axis: every pixel it covers holds two
// records, the nearer facing the viewer (id as given) and the farther facing
// away, at the box's two sides; turned inside out, the ids swap. The larger
// box spans several bands of rows.
TEST(MScreenDepthList, ClosedBoxGivesTwoOppositeRecordsPerPixel) {
  for (const float side : {8.0f, 248.0f}) {
    for (const bool inward : {false, true}) {
      for (int projection = 0; projection < 3; ++projection) {
        SCOPED_TRACE(testing::Message() << "side " << side << (inward ? ", inward" : ", outward") << ", projection "
                                        << projection);
        const float far = 2 + side;
        GridMesh grid;
        grid.mesh.Box({2, 2, 2}, {far, far, far}, inward);
        grid.ids.assign(grid.mesh.faces.size(), 5);
        MScreenDepthList lists;
        ASSERT_TRUE(build(lists, grid, far + 2, projection));
        const auto records = recordsByPixel(lists);
        EXPECT_EQ(records.size(), static_cast<size_t>(side * side));
        for (const auto& [pixel, items] : records) {
          EXPECT_TRUE(pixel.first > 2 && pixel.first <= far && pixel.second > 2 && pixel.second <= far);
          ASSERT_EQ(items.size(), 2u);
          EXPECT_EQ(items[0].depth, 2.0f);
          EXPECT_EQ(items[1].depth, far);
          EXPECT_EQ(items[0].depthPerColumn, 0.0f);
          EXPECT_FALSE(items[0].tied);
          EXPECT_EQ(items[0].id.id, inward ? ~5 : 5);
          EXPECT_EQ(items[1].id.id, inward ? 5 : ~5);
        }
      }
    }
  }
}

// Records nearer to a neighbour than their faces' depth steps together (and
// a sixty-fourth of a cell) are tied, the others not: two faces over one
// triangle of the grid at depths 20 + x and 3 x + 3, which meet at x = 8.5
// (as the walls of a fold meet on a silhouette), steps 1 and 3, and a third
// face far behind, parallel to the view.
TEST(MScreenDepthList, FacesNearerThanTheirDepthStepsAreTied) {
  GridMesh grid;
  const auto face = [&grid](const std::array<float, 3>& depths, int id) {
    grid.Face({0.5f, 0.5f, depths[0]}, {8.5f, 0.5f, depths[1]}, {0.5f, 8.5f, depths[2]}, id);
  };
  face({20.5f, 28.5f, 20.5f}, 1);
  face({4.5f, 28.5f, 4.5f}, 2);
  face({90, 90, 90}, 3);
  MScreenDepthList lists;
  ASSERT_TRUE(build(lists, grid, 100, 0));
  const PixelRecords records = recordsByPixel(lists);
  EXPECT_EQ(records.size(), 36u);
  int32_t tiedPixels = 0;
  for (const auto& [pixel, items] : records) {
    SCOPED_TRACE(testing::Message() << "pixel " << pixel.first << ", " << pixel.second);
    ASSERT_EQ(items.size(), 3u);
    const float x = static_cast<float>(pixel.first);
    EXPECT_EQ(items[0].id.Index(), 2);
    EXPECT_EQ(items[1].id.Index(), 1);
    const bool tied = (20 + x) - (3 * x + 3) <= 1 + 3 + MScreenDepthList::kDepthTieMargin;
    EXPECT_EQ(items[0].tied, tied);
    EXPECT_EQ(items[1].tied, tied);
    EXPECT_FALSE(items[2].tied);
    tiedPixels += tied;
  }
  // From x = 7 on, within the hypotenuse x + y <= 9: (7, 1), (8, 1), (7, 2).
  EXPECT_EQ(tiedPixels, 3);
}

// Another projection number changes nothing.
TEST(MScreenDepthList, UnknownProjectionLeavesTheListsAsTheyWere) {
  GridMesh grid;
  grid.mesh.Box({2, 2, 2}, {10, 10, 10});
  grid.ids.assign(grid.mesh.faces.size(), 5);
  MScreenDepthList lists;
  ASSERT_TRUE(build(lists, grid, 12, 0));
  const PixelRecords records = recordsByPixel(lists);
  EXPECT_EQ(records.size(), 64u);
  for (const int projection : {3, -1, 7}) {
    EXPECT_FALSE(build(lists, grid, 12, projection));
    EXPECT_EQ(lists.columns, 13);
    EXPECT_EQ(lists.rows, 13);
  }
  const PixelRecords after = recordsByPixel(lists);
  ASSERT_EQ(after.size(), records.size());
  for (const auto& [pixel, items] : records) {
    ASSERT_EQ(after.at(pixel).size(), items.size());
    for (size_t k = 0; k < items.size(); ++k) EXPECT_EQ(after.at(pixel)[k].id, items[k].id);
  }
}

// 70,000 faces over one pixel, more than 16 bits count, in front of a pixel
// of three: every record is kept, sorted by depth then id, and the next
// block starts after them.
TEST(MScreenDepthList, DeepPixelKeepsEveryRecord) {
  constexpr int kDeep = 70000;
  GridMesh grid;
  const auto addFace = [&grid](float column, float row, float depth, int id) {
    const int32_t first = static_cast<int32_t>(grid.mesh.vertices.size());
    grid.mesh.vertices.push_back({column - 0.4f, row - 0.4f, depth});
    grid.mesh.vertices.push_back({column + 0.9f, row - 0.4f, depth});
    grid.mesh.vertices.push_back({column - 0.4f, row + 0.9f, depth});
    grid.mesh.faces.push_back({{first, first + 1, first + 2}});
    grid.ids.push_back(id);
  };
  // Depths 1000 down to 1 by 1/70, each depth with two ids, in face order.
  for (int k = 0; k < kDeep; ++k) addFace(1, 1, 1000.0f - static_cast<float>(k / 2) / 70.0f, kDeep - k);
  for (int k = 0; k < 3; ++k) addFace(2, 1, static_cast<float>(k), k);
  MScreenDepthList lists;
  ASSERT_TRUE(build(lists, grid, 3, 0));
  const auto records = recordsByPixel(lists);
  EXPECT_EQ(maxCountOf(records), static_cast<size_t>(kDeep));
  ASSERT_EQ(records.size(), 2u);
  const std::vector<Item>& deep = records.at({1, 1});
  ASSERT_EQ(deep.size(), static_cast<size_t>(kDeep));
  EXPECT_TRUE(std::is_sorted(deep.begin(), deep.end()));
  EXPECT_EQ(deep.front().depth, 1000.0f - static_cast<float>((kDeep - 1) / 2) / 70.0f);
  std::set<int32_t> ids;
  for (const Item& item : deep) ids.insert(item.id.Index());
  EXPECT_EQ(ids.size(), static_cast<size_t>(kDeep));
  ASSERT_EQ(records.at({2, 1}).size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(records.at({2, 1})[k].depth, static_cast<float>(k));
}

// Faces with no group or an index outside the vertices (a face marked
// deleted) are left out.
TEST(MScreenDepthList, FacesWithoutGroupOrVerticesAreLeftOut) {
  GridMesh grid;
  grid.Face({0.5f, 0.5f, 1}, {3.5f, 0.5f, 1}, {0.5f, 3.5f, 1}, 4);
  grid.Face({0.5f, 0.5f, 2}, {3.5f, 0.5f, 2}, {0.5f, 3.5f, 2}, -1);
  grid.mesh.faces.push_back(grid.mesh.faces[0]);
  grid.mesh.faces.back().ToggleDeleted();
  grid.ids.push_back(6);
  grid.mesh.faces.push_back({{0, 1, 99}});
  grid.ids.push_back(7);
  MScreenDepthList lists;
  ASSERT_TRUE(build(lists, grid, 4, 0));
  const auto records = recordsByPixel(lists);
  EXPECT_EQ(records.size(), 6u);
  for (const auto& [pixel, items] : records) {
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].id.Index(), 4);
  }
}

// A projection whose faces cover more rows than the record bound, or whose
// grid is too wide or of a size that is not a number, is refused and leaves
// the lists empty; one
// whose records pass the bound stops handing them out part-way. Either way
// the caller knows that it sampled the projection incompletely.
TEST(MScreenDepthList, ProjectionAboveTheRecordBoundIsRefused) {
  // The box's faces that are not edge-on cover 64 face rows and 128
  // records.
  GridMesh box;
  box.mesh.Box({2, 2, 2}, {10, 10, 10});
  box.ids.assign(box.mesh.faces.size(), 5);
  // 1,000 faces over the whole of a 1024 x 1024 grid: a billion records,
  // stopped after a million of them.
  GridMesh wide;
  for (int k = 0; k < 1000; ++k) {
    const float depth = static_cast<float>(k);
    wide.Face({-1, -1, depth}, {3000, -1, depth}, {-1, 3000, depth}, k);
  }
  struct Case {
    const char* name;
    const GridMesh& mesh;
    float max;
    MVec3f scale;
    int64_t bound;
    bool built;
    bool complete;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Case cases[] = {
      {"records within the bound", box, 12, {1, 1, 1}, 128, true, true},
      {"records over the bound", box, 12, {1, 1, 1}, 127, true, false},
      {"face rows over the bound", box, 12, {1, 1, 1}, 63, false, true},
      {"billion records", wide, 1023, {1, 1, 1}, int64_t{1} << 20, true, false},
      {"a grid side over 2^20 pixels", box, 12, {1e5f, 1, 1}, MScreenDepthList::kDefaultRecordBound, false, true},
      {"grid size not a number", box, 12, {nan, 1, 1}, MScreenDepthList::kDefaultRecordBound, false, true},
  };
  MScreenDepthList lists;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lists.recordBound = c.bound;
    const MBoundingBox3f bounds{{0, 0, 0}, {c.max, c.max, c.max}};
    EXPECT_EQ(lists.BuildMeshProjection(c.mesh.Reference(), bounds, {0, 0, 0}, c.scale, c.mesh.ids.data(), 0), c.built);
    bool complete = false;
    const PixelRecords records = recordsByPixel(lists, &complete);
    EXPECT_EQ(complete, c.complete);
    if (!c.built) EXPECT_TRUE(records.empty());
    if (c.complete && c.built) EXPECT_EQ(records.size(), 64u);
  }
}

}  // namespace
}  // namespace volcore
