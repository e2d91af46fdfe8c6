#include "kernels/marching_cubes.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <vector>

#include "parallel/parallel_for_loop.h"

namespace volcore::kernels {

const std::array<std::array<int, 2>, 12> kMarchingCubesEdgeCorners = {
    {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}}};

namespace {

using MarchingCaseTable = std::array<MarchingCubesCase, 256>;

const std::array<Eigen::Vector3f, 8> kCubeCorners = {
    {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}};

// The cube's faces: their corners in cyclic order and their outward normals.
struct CubeFace {
  std::array<int, 4> corners;
  Eigen::Vector3f normal;
};
const std::array<CubeFace, 6> kCubeFaces = {{{{0, 1, 2, 3}, {0, 0, -1}},
                                             {{4, 5, 6, 7}, {0, 0, 1}},
                                             {{0, 1, 5, 4}, {0, -1, 0}},
                                             {{3, 2, 6, 7}, {0, 1, 0}},
                                             {{0, 3, 7, 4}, {-1, 0, 0}},
                                             {{1, 2, 6, 5}, {1, 0, 0}}}};

int cubeEdgeBetween(int a, int b) {
  for (int e = 0; e < 12; ++e) {
    const auto& corners = kMarchingCubesEdgeCorners[e];
    if ((corners[0] == a && corners[1] == b) || (corners[0] == b && corners[1] == a)) return e;
  }
  throw std::logic_error("marching cubes: no edge between the corners");
}

Eigen::Vector3f edgeMidpoint(int e) {
  return (kCubeCorners[kMarchingCubesEdgeCorners[e][0]] + kCubeCorners[kMarchingCubesEdgeCorners[e][1]]) / 2;
}

// Records the surface segment from edge a to edge b on a face, turned so that
// the inside corners lie on the left of it seen from outside the cube
// (normal x direction points at them): chaining such segments gives loops
// whose triangles face the inside corners.
void addFaceSegment(const CubeFace& face, int a, int b, const std::vector<int>& insideCorners,
                    std::array<int, 12>& next) {
  const Eigen::Vector3f start = edgeMidpoint(a), left = face.normal.cross(edgeMidpoint(b) - start);
  float side = 0;
  for (const int corner : insideCorners) side += left.dot(kCubeCorners[corner] - start);
  if (side > 0) {
    next[a] = b;
  } else {
    next[b] = a;
  }
}

// The segments the surface of corner case c draws on one face. On a face
// whose inside corners are diagonal, each inside corner is cut off alone.
void addFaceSegments(int c, const CubeFace& face, std::array<int, 12>& next) {
  const auto inside = [c](int corner) { return ((c >> corner) & 1) != 0; };
  std::vector<int> crossings, insideCorners;
  for (int k = 0; k < 4; ++k) {
    const int a = face.corners[k], b = face.corners[(k + 1) % 4];
    if (inside(a) != inside(b)) crossings.push_back(cubeEdgeBetween(a, b));
    if (inside(a)) insideCorners.push_back(a);
  }
  if (crossings.size() == 2) {
    addFaceSegment(face, crossings[0], crossings[1], insideCorners, next);
    return;
  }
  if (crossings.size() != 4) return;
  for (int k = 0; k < 4; ++k) {
    const int corner = face.corners[k];
    if (!inside(corner)) continue;
    const int before = cubeEdgeBetween(face.corners[(k + 3) % 4], corner);
    const int after = cubeEdgeBetween(corner, face.corners[(k + 1) % 4]);
    addFaceSegment(face, before, after, {corner}, next);
  }
}

bool edgesShareAFace(int a, int b) {
  for (const CubeFace& face : kCubeFaces) {
    int corners = 0;
    for (const int corner : face.corners) {
      corners += corner == kMarchingCubesEdgeCorners[a][0] || corner == kMarchingCubesEdgeCorners[a][1];
      corners += corner == kMarchingCubesEdgeCorners[b][0] || corner == kMarchingCubesEdgeCorners[b][1];
    }
    if (corners == 4) return true;
  }
  return false;
}

// Triangulates the polygon `loop` (edge numbers in order) without a diagonal
// between two edges of one cube face: the cube across that face may draw the
// same pair, and the surface would repeat an edge. Appends the triangles;
// false when no such triangulation exists.
bool triangulateLoop(const std::vector<int>& loop, std::vector<int>& triangles) {
  const size_t n = loop.size();
  if (n < 3) return true;
  // The triangle on side (loop[0], loop[1]) has its third corner at some k;
  // the sides it adds that are not sides of the loop must be allowed.
  for (size_t k = 2; k < n; ++k) {
    if ((k != 2 && edgesShareAFace(loop[1], loop[k])) || (k != n - 1 && edgesShareAFace(loop[k], loop[0]))) continue;
    std::vector<int> rest = {loop.begin() + 1, loop.begin() + long(k) + 1};
    std::vector<int> other = {loop.begin() + long(k), loop.end()};
    other.push_back(loop[0]);
    const size_t mark = triangles.size();
    triangles.insert(triangles.end(), {loop[0], loop[1], loop[k]});
    if (triangulateLoop(rest, triangles) && triangulateLoop(other, triangles)) return true;
    triangles.resize(mark);
  }
  return false;
}

// Chains the face segments of case c into loops and triangulates each loop.
MarchingCubesCase triangulateCase(int c) {
  std::array<int, 12> next;
  next.fill(-1);
  for (const CubeFace& face : kCubeFaces) addFaceSegments(c, face, next);
  std::vector<int> edges;
  std::array<bool, 12> visited{};
  for (int first = 0; first < 12; ++first) {
    if (next[first] < 0 || visited[first]) continue;
    std::vector<int> loop;
    for (int e = first; !visited[e]; e = next[e]) {
      visited[e] = true;
      loop.push_back(e);
    }
    if (!triangulateLoop(loop, edges)) throw std::logic_error("marching cubes: a loop without a triangulation");
  }
  MarchingCubesCase triangles;
  triangles.fill(-1);
  std::copy(edges.begin(), edges.end(), triangles.begin());
  return triangles;
}

MarchingCaseTable buildMarchingCaseTable() {
  MarchingCaseTable table;
  for (int c = 0; c < 256; ++c) table[c] = triangulateCase(c);
  return table;
}

// The case table with, per case, its triangle count.
struct MarchingCaseTables {
  MarchingCaseTable triangles = buildMarchingCaseTable();
  std::array<uint8_t, 256> triangleCounts = countTriangles(triangles);

  static std::array<uint8_t, 256> countTriangles(const MarchingCaseTable& table) {
    std::array<uint8_t, 256> counts;
    for (int c = 0; c < 256; ++c) {
      counts[c] = uint8_t((std::find(table[c].begin(), table[c].end(), int8_t{-1}) - table[c].begin()) / 3);
    }
    return counts;
  }
};

const MarchingCaseTables& marchingCaseTables() {
  static const MarchingCaseTables tables;
  return tables;
}

// The samples of a grid by sheet, and which of them are inside (> 0).
struct MarchingGrid {
  std::span<const float> values;
  int64_t nx, ny, nz;

  int64_t sheetSamples() const { return nx * ny; }
  const float* sheet(int64_t z) const { return values.data() + sheetSamples() * z; }
  // flags[i] = 1 when sample i of sheet z is inside, else 0.
  void insideFlags(int64_t z, std::vector<uint8_t>& flags) const {
    const float* samples = sheet(z);
    flags.resize(size_t(sheetSamples()));
    uint8_t* out = flags.data();
    for (int64_t i = 0; i < sheetSamples(); ++i) out[i] = samples[i] > 0;
  }
};

// A cube's corner case from the inside flags of its two columns, a column
// x coded as flag(x, y) | flag(x, y + 1) << 1 on the lower sheet, << 2 and
// << 3 on the upper one.
using ColumnCaseTable = std::array<std::array<uint8_t, 16>, 16>;
ColumnCaseTable buildColumnCases() {
  ColumnCaseTable cases;
  for (int a = 0; a < 16; ++a) {
    for (int b = 0; b < 16; ++b) {
      const auto bit = [](int column, int k) { return (column >> k) & 1; };
      cases[a][b] = uint8_t(bit(a, 0) | bit(b, 0) << 1 | bit(b, 1) << 2 | bit(a, 1) << 3 | bit(a, 2) << 4 |
                            bit(b, 2) << 5 | bit(b, 3) << 6 | bit(a, 3) << 7);
    }
  }
  return cases;
}
const ColumnCaseTable kColumnCases = buildColumnCases();

// True when the columns x .. x + 8 of the four flag rows are all inside or
// all outside alike: the eight cubes from x on are not crossed.
bool uniformColumns(const std::array<const uint8_t*, 4>& rows, int64_t x) {
  constexpr uint64_t kAllInside = 0x0101010101010101;
  uint64_t word;
  std::memcpy(&word, rows[0] + x, 8);
  if (word != 0 && word != kAllInside) return false;
  const uint8_t flag = rows[0][x];
  for (const uint8_t* row : rows) {
    uint64_t other;
    std::memcpy(&other, row + x, 8);
    if (other != word || row[x + 8] != flag) return false;
  }
  return true;
}

// Calls visit(x, case) for every cube of row y of a slab that the surface
// crosses, from the inside flags of its lower and upper sheets; runs of
// eight cubes with all corners alike are skipped at once.
template <class Visit>
void forCrossedCubes(const std::vector<uint8_t>& lower, const std::vector<uint8_t>& upper, int64_t nx, int64_t y,
                     Visit&& visit) {
  const int64_t row = nx * y;
  const std::array<const uint8_t*, 4> rows = {lower.data() + row, lower.data() + row + nx, upper.data() + row,
                                              upper.data() + row + nx};
  const auto column = [&](int64_t x) { return rows[0][x] | rows[1][x] << 1 | rows[2][x] << 2 | rows[3][x] << 3; };
  int64_t x = 0;
  while (x + 1 < nx) {
    if (x + 9 <= nx && uniformColumns(rows, x)) {
      x += 8;
      continue;
    }
    const int c = kColumnCases[column(x)][column(x + 1)];
    if (c != 0 && c != 255) visit(x, c);
    ++x;
  }
}

// The number of vertices on the edges starting at a sheet (flags) toward
// the next one (above, empty for the last sheet), in the order they are
// numbered.
int64_t countSheetVertices(const std::vector<uint8_t>& flags, const std::vector<uint8_t>& above, int64_t nx,
                           int64_t ny) {
  int64_t count = 0;
  for (int64_t y = 0; y < ny; ++y) {
    const uint8_t* row = flags.data() + nx * y;
    for (int64_t x = 0; x + 1 < nx; ++x) count += row[x] ^ row[x + 1];
  }
  for (int64_t i = 0; i + nx < nx * ny; ++i) count += flags[i] ^ flags[i + nx];
  for (size_t i = 0; i < above.size(); ++i) count += flags[i] ^ above[i];
  return count;
}

int64_t countSlabFaces(const std::vector<uint8_t>& lower, const std::vector<uint8_t>& upper, int64_t nx, int64_t ny) {
  const auto& counts = marchingCaseTables().triangleCounts;
  int64_t count = 0;
  for (int64_t y = 0; y + 1 < ny; ++y)
    forCrossedCubes(lower, upper, nx, y, [&](int64_t, int c) { count += counts[c]; });
  return count;
}

// Calls visit(k) for every k < n where a[k] != b[k], in order, skipping
// eight equal bytes at a time.
template <class Visit>
void forEachFlagDifference(const uint8_t* a, const uint8_t* b, int64_t n, Visit&& visit) {
  int64_t k = 0;
  for (; k + 8 <= n; k += 8) {
    uint64_t wordA, wordB;
    std::memcpy(&wordA, a + k, 8);
    std::memcpy(&wordB, b + k, 8);
    if (wordA == wordB) continue;
    for (int64_t j = k; j < k + 8; ++j) {
      if (a[j] != b[j]) visit(j);
    }
  }
  for (; k < n; ++k) {
    if (a[k] != b[k]) visit(k);
  }
}

// The share of a grid edge by which a crossing that would fall on one of the
// edge's samples is moved along the edge, off it.
constexpr float kOffSampleShare = 1.0f / 1024;

// The point where the field crosses 0 on the edge from sample a (value va,
// coordinate ca along the edge's axis) to sample b, by linear interpolation,
// always strictly between the two samples. A crossing on a sample (its
// value exactly 0, or the interpolation rounding onto it) is moved off it
// by kOffSampleShare of the edge: the edges that end at that sample lie
// along different axes, so their vertices stay apart, and no face of the
// surface collapses to a line or a point.
float crossingCoordinate(float va, float vb, float ca, float cb) {
  const float crossing = ca + va / (va - vb) * (cb - ca);
  if (std::min(ca, cb) < crossing && crossing < std::max(ca, cb)) return crossing;
  const bool nearA = std::abs(crossing - ca) <= std::abs(crossing - cb);
  const float from = nearA ? ca : cb, to = nearA ? cb : ca;
  const float moved = from + kOffSampleShare * (to - from);
  return moved != from ? moved : std::nextafter(from, to);
}

// One sheet as the mesher holds it: its inside flags and the vertex numbers
// of the edges that start at its samples: x edges (x + nx y, x < nx - 1), y
// edges (y < ny - 1) and z edges to the next sheet; -1 where the surface
// does not cross.
struct MarchingSheet {
  std::vector<uint8_t> inside;
  std::vector<int32_t> x, y, z;
};

class SlabMesher {
 public:
  SlabMesher(const MarchingGrid& values, const VoxelGrid& grid, const std::vector<int64_t>& vertexBase,
             const std::vector<int64_t>& faceBase, MatrixX3f& SV, MatrixX3i& SF)
      : values_(values), grid_(grid), vertexBase_(vertexBase), faceBase_(faceBase), SV_(SV), SF_(SF) {
    const size_t sheetSamples = size_t(values.sheetSamples());
    for (MarchingSheet* edges : {&lower_, &upper_}) {
      edges->x.resize(sheetSamples);
      edges->y.resize(sheetSamples);
      edges->z.resize(sheetSamples);
    }
  }

  // Meshes the slabs [begin, end): numbers the edges of their sheets, writes
  // the vertices of the sheets begin .. end - 1 (and of the last sheet when
  // end is the last slab) and the faces of the slabs.
  void meshSlabs(int64_t begin, int64_t end) {
    values_.insideFlags(begin, lower_.inside);
    values_.insideFlags(begin + 1, upper_.inside);
    numberSheet(begin, lower_, upper_.inside, true);
    for (int64_t z = begin; z < end; ++z) {
      if (z + 2 < values_.nz) values_.insideFlags(z + 2, next_);
      if (z + 2 >= values_.nz) next_.clear();
      numberSheet(z + 1, upper_, next_, z + 1 < end || z + 2 == values_.nz);
      writeSlabFaces(z);
      std::swap(lower_, upper_);
      std::swap(upper_.inside, next_);
    }
  }

 private:
  // Numbers the crossed edges that start at sheet z (its flags in edges,
  // those of the next sheet in above) from its vertex base on, writing their
  // vertices when writeVertices is set. Edges not crossed keep stale numbers:
  // no case reads them.
  void numberSheet(int64_t z, MarchingSheet& edges, const std::vector<uint8_t>& above, bool writeVertices) {
    const int64_t nx = values_.nx, ny = values_.ny;
    const float* sheet = values_.sheet(z);
    const uint8_t* inside = edges.inside.data();
    int64_t vertex = vertexBase_[z];
    // Numbers the crossed edge from sample i of this sheet to sample j of jSheet along axis.
    const auto number = [&](std::vector<int32_t>& ids, int64_t i, int64_t j, const float* jSheet, int axis) {
      ids[i] = static_cast<int32_t>(vertex);
      if (writeVertices) {
        const int64_t x = i % nx, y = i / nx;
        Eigen::RowVector3f point = grid_.position(x, y, z);
        const float end = grid_.position(x + (axis == 0), y + (axis == 1), z + (axis == 2))[axis];
        point[axis] = crossingCoordinate(sheet[i], jSheet[j], point[axis], end);
        SV_.row(vertex) = point;
      }
      ++vertex;
    };
    for (int64_t row = 0; row < nx * ny; row += nx) {
      forEachFlagDifference(inside + row, inside + row + 1, nx - 1,
                            [&](int64_t x) { number(edges.x, row + x, row + x + 1, sheet, 0); });
    }
    forEachFlagDifference(inside, inside + nx, nx * (ny - 1), [&](int64_t i) { number(edges.y, i, i + nx, sheet, 1); });
    if (above.empty()) return;
    const float* aboveSheet = values_.sheet(z + 1);
    forEachFlagDifference(inside, above.data(), nx * ny, [&](int64_t i) { number(edges.z, i, i, aboveSheet, 2); });
  }

  // The vertex of edge e of cube (x, y) of the current slab.
  int32_t cubeEdgeVertex(int e, int64_t x, int64_t y) const {
    const int64_t nx = values_.nx, i = x + nx * y;
    const MarchingSheet& sheet = e < 4 || e >= 8 ? lower_ : upper_;
    switch (e) {
      case 0:
      case 4:
        return sheet.x[i];
      case 1:
      case 5:
        return sheet.y[i + 1];
      case 2:
      case 6:
        return sheet.x[i + nx];
      case 3:
      case 7:
        return sheet.y[i];
      case 8:
        return sheet.z[i];
      case 9:
        return sheet.z[i + 1];
      case 10:
        return sheet.z[i + 1 + nx];
      default:
        return sheet.z[i + nx];
    }
  }

  void writeSlabFaces(int64_t z) {
    const MarchingCaseTable& table = marchingCaseTables().triangles;
    int64_t face = faceBase_[z];
    for (int64_t y = 0; y + 1 < values_.ny; ++y) {
      forCrossedCubes(lower_.inside, upper_.inside, values_.nx, y, [&](int64_t x, int c) {
        const MarchingCubesCase& triangles = table[c];
        for (size_t k = 0; triangles[k] >= 0; k += 3, ++face) {
          SF_.row(face) << cubeEdgeVertex(triangles[k], x, y), cubeEdgeVertex(triangles[k + 1], x, y),
              cubeEdgeVertex(triangles[k + 2], x, y);
        }
      });
    }
  }

  const MarchingGrid& values_;
  const VoxelGrid& grid_;
  const std::vector<int64_t>& vertexBase_;
  const std::vector<int64_t>& faceBase_;
  MatrixX3f& SV_;
  MatrixX3i& SF_;
  MarchingSheet lower_, upper_;
  std::vector<uint8_t> next_;  // the inside flags of the sheet above upper_
};

// Turns per-item counts into the first number of each item; returns the total.
int64_t marchingPrefixSum(std::vector<int64_t>& counts) {
  int64_t total = 0;
  for (int64_t& count : counts) total += std::exchange(count, total);
  return total;
}

void checkMarchingMeshSize(int64_t count, const char* what) {
  if (count > std::numeric_limits<int32_t>::max()) {
    throw std::length_error(std::string("marching cubes: too many ") + what + " for 32-bit indices");
  }
}

}  // namespace

const MarchingCubesCase& marching_cubes_case(int c) { return marchingCaseTables().triangles.at(size_t(c)); }

void marching_cubes(std::span<const float> values, const VoxelGrid& grid, MatrixX3f& SV, MatrixX3i& SF) {
  SV.resize(0, 3);
  SF.resize(0, 3);
  if (grid.side[0] < 2 || grid.side[1] < 2 || grid.side[2] < 2) return;
  const MarchingGrid samples{values, grid.side[0], grid.side[1], grid.side[2]};
  const unsigned sheets = static_cast<unsigned>(samples.nz);

  std::vector<int64_t> vertexBase(sheets), faceBase(sheets - 1);
  parallel_for_loop_no_reminder(
      sheets,
      [&](int begin, int end) {
        std::vector<uint8_t> flags, above;
        samples.insideFlags(begin, flags);
        for (int z = begin; z < end; ++z) {
          if (z + 1 < int(sheets)) {
            samples.insideFlags(z + 1, above);
          } else {
            above.clear();
          }
          vertexBase[z] = countSheetVertices(flags, above, samples.nx, samples.ny);
          if (!above.empty()) faceBase[z] = countSlabFaces(flags, above, samples.nx, samples.ny);
          std::swap(flags, above);
        }
      },
      true);
  const int64_t vertexCount = marchingPrefixSum(vertexBase), faceCount = marchingPrefixSum(faceBase);
  checkMarchingMeshSize(vertexCount, "vertices");
  checkMarchingMeshSize(faceCount, "faces");
  SV.resize(vertexCount, 3);
  SF.resize(faceCount, 3);

  parallel_for_loop_no_reminder(
      sheets - 1,
      [&](int begin, int end) { SlabMesher(samples, grid, vertexBase, faceBase, SV, SF).meshSlabs(begin, end); }, true);
}

}  // namespace volcore::kernels
