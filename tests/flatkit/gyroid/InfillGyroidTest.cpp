// The gyroid slice and the joining of tiled lines against plain forms of the
// same rules written here: every sample computed on its own, every chaining
// step a scan of all remaining points, every join found by scanning all pairs
// again from the start. The library's faster forms must give the same points
// bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>

#include "slicing/InfillGyroid.h"

namespace flatkit::InfillGyroid {
namespace {

// One sample of the plain slice: x and y in the unit cell (grid index divided by n), val the
// crossing mark (1 along a row, 2 along a column, 3 both) and dist the larger of the two index
// distances from the grid centre; midpoints made by merging carry val and dist 0.
struct PlainPoint {
  float x, y;
  int32_t val;
  float dist;
};
using PlainLine = std::vector<PlainPoint>;

// True when the sign changes from a to b, counting zero on either side: a<0 with b=0 and a>0 with
// b=0 both count, and any a equal to 0 counts whatever b is, while a=-1,b=-2 or a=1,b=2 do not.
bool plainCrosses(float a, float b) { return (a < 0 && b >= 0) || a == 0 || (a > 0 && b <= 0); }

// Midpoint of two samples with val and dist zeroed, which is how the merge test tells new points
// from originals.
PlainPoint plainMid(const PlainPoint& a, const PlainPoint& b) { return {(a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, 0, 0}; }

// Collapses runs of consecutive points that close() pairs with the run's first point. prev stays
// on that first point while a run grows, because the continue skips the update, so closeness is
// never chained point to point. The first and last points always pass through unchanged, and fewer
// than three points return as they are. At k=1 prev and cur are both p[1], so with a reflexive
// close() p[1] always opens a run and is written back as its own midpoint.
template <class Close>
PlainLine plainMergeRuns(const PlainLine& p, Close close) {
  const size_t m = p.size();
  if (m < 3) return p;
  PlainLine out{p[0]};
  PlainPoint prev = p[1];
  bool pending = false;
  PlainPoint pend{};
  for (size_t k = 1; k < m; ++k) {
    const PlainPoint cur = p[k];
    if (close(prev, cur)) {
      pending = true;
      pend = cur;
      // From k=m-2 on, a run is flushed at once instead of waiting for a later point that breaks
      // it.
      if (k < m - 2) continue;
      // Near the end a run is closed by the midpoint of its first point and the current one, e.g.
      // (2,0),(2,4) gives (2,2).
      out.push_back(plainMid(prev, cur));
    } else if (pending) {
      // A run ends at the first point not close to its start and is replaced by the midpoint of
      // its first and last members, so (1,0),(1,2),(1,4) becomes (1,2).
      out.push_back(plainMid(prev, pend));
    } else {
      out.push_back(prev);
      // Just before the end the current point is written too, which is why a line with no later
      // run gets its last but one point twice: 0,1,2,3,4 gives 0,1,2,3,3,4.
      if (k == m - 2) out.push_back(cur);
    }
    prev = cur;
    pending = false;
  }
  out.push_back(p[m - 1]);
  return out;
}

// The gyroid slice exactly as its rules read, without any shortcut.
std::vector<PlainLine> plainGyroid(float z, uint32_t n) {
  // Grid spacing in phase: n steps span 6.2831855f, 2π as a float, so index 0 and index n lie one
  // full period apart.
  const float step = 6.2831855f / static_cast<float>(n);
  // The height becomes a phase too: z=0.25 gives a quarter period.
  const float Z = 6.2831855f * z;
  // n+1 samples per axis so both edges of the cell are present; outer index j drives X in the
  // formula, inner index k drives Y.
  const size_t side = n + 1;
  std::vector<float> v(side * side);
  for (size_t j = 0; j < side; ++j) {
    for (size_t k = 0; k < side; ++k) {
      const float X = static_cast<float>(j) * step, Y = static_cast<float>(k) * step;
      v[j * side + k] = std::cos(Y) * std::sin(X) + std::cos(Z) * std::sin(Y) + std::sin(Z) * std::cos(X);
    }
  }
  // 0 means no crossing; the row scan sets 1, and the column scan sets 2, or 3 where a row
  // crossing was already marked.
  std::vector<int32_t> mark(side * side, 0);
  int rows = 0, cols = 0;
  for (size_t j = 0; j < side; ++j) {
    // Each row starts by comparing its first sample with its last one at index n, so a sign change
    // across the cell edge is marked at column 0.
    float earlier = v[j * side + n];
    for (size_t c = 0; c < side; ++c) {
      if (plainCrosses(earlier, v[j * side + c])) mark[j * side + c] = 1, ++rows;
      earlier = v[j * side + c];
    }
  }
  // Columns scan only c and r below n, leaving out the last column and last row; each column
  // starts from its sample at row n.
  for (size_t c = 0; n > 0 && c < n; ++c) {
    float earlier = v[n * side + c];
    for (size_t r = 0; r < n; ++r) {
      if (plainCrosses(earlier, v[r * side + c])) mark[r * side + c] = mark[r * side + c] ? 3 : 2, ++cols;
      earlier = v[r * side + c];
    }
  }
  // More column crossings than row crossings sets lr, which halves the x gap when chaining; a tie
  // leaves lr false and halves the y gap instead.
  const bool lr = cols > rows;
  std::vector<PlainPoint> pts;
  // dist is the Chebyshev distance from the grid centre in index units: for n=64 the sample at
  // c=0, r=10 gets max(32, 22) = 32.
  const float nf = static_cast<float>(n), centre = nf * 0.5f;
  for (size_t r = 0; r < side; ++r) {
    for (size_t c = 0; c < side; ++c) {
      if (!mark[r * side + c]) continue;
      pts.push_back({static_cast<float>(c) / nf, static_cast<float>(r) / nf, mark[r * side + c],
                     std::max(std::fabs(static_cast<float>(c) - centre), std::fabs(static_cast<float>(r) - centre))});
    }
  }
  // Outermost samples come first, ties broken by larger y then larger x, so every line starts from
  // the remaining sample farthest out.
  std::sort(pts.begin(), pts.end(), [](const PlainPoint& a, const PlainPoint& b) {
    if (a.dist != b.dist) return a.dist > b.dist;
    if (a.y != b.y) return a.y > b.y;
    return a.x > b.x;
  });
  std::vector<PlainLine> lines;
  while (!pts.empty()) {
    PlainLine line{pts.front()};
    pts.erase(pts.begin());
    while (!pts.empty()) {
      // Nearest remaining sample to the line's end by the weighted distance; the strict < keeps
      // the earliest in sorted order on ties.
      size_t best = 0;
      float bestD = 0;
      for (size_t q = 0; q < pts.size(); ++q) {
        float dx = line.back().x - pts[q].x, dy = line.back().y - pts[q].y;
        if (lr)
          dx *= 0.5f;
        else
          dy *= 0.5f;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (q == 0 || d < bestD) best = q, bestD = d;
      }
      // A gap over 0.05 in unit coordinates ends the line and the next starts from the front of
      // what remains; each sample lands in exactly one line.
      if (bestD > 0.05) break;
      line.push_back(pts[best]);
      pts.erase(pts.begin() + static_cast<long>(best));
    }
    lines.push_back(line);
  }
  // Two merge passes in this order: first runs sharing an x or a y with their first point, then
  // runs lying within step of their first point.
  for (auto& l : lines)
    l = plainMergeRuns(l, [](const PlainPoint& a, const PlainPoint& b) { return a.x == b.x || a.y == b.y; });
  for (auto& l : lines) {
    l = plainMergeRuns(l, [step](const PlainPoint& a, const PlainPoint& b) {
      const float dx = a.x - b.x, dy = a.y - b.y;
      return std::sqrt(dx * dx + dy * dy) <= step;
    });
  }
  return lines;
}

// Compares with exact equality, so every float bit must agree; sizes are asserted first so the
// indexing below stays in range.
void expectSameLines(const std::vector<PlainLine>& want, const Slice& got) {
  ASSERT_EQ(want.size(), got.polygons().size());
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& line = got.polygons()[i];
    ASSERT_EQ(want[i].size(), line.size()) << "line " << i;
    for (size_t k = 0; k < line.size(); ++k) {
      EXPECT_EQ(want[i][k].x, line[k]->x);
      EXPECT_EQ(want[i][k].y, line[k]->y);
      EXPECT_EQ(want[i][k].val, line[k]->val);
      EXPECT_EQ(want[i][k].dist, line[k]->dist);
    }
  }
}

// Covers n=1, odd and even resolutions and a negative height; each slice must execute before its
// lines are compared.
TEST(GyroidSlice, EqualsThePlainRulesBitForBit) {
  for (uint32_t n : {1u, 2u, 7u, 64u, 129u, 256u}) {
    for (float z : {0.0f, 0.05f, 0.3f, 0.55f, 0.8f, -0.25f}) {
      SCOPED_TRACE(testing::Message() << "n " << n << " z " << z);
      Slice slice(z, n);
      ASSERT_TRUE(slice.execute());
      expectSameLines(plainGyroid(z, n), slice);
    }
  }
}

// Resolution 0 succeeds with no lines and direction "td"; the largest uint32 and one past
// kMaxResolution fail, and a failed slice is left with no lines.
TEST(GyroidSlice, ResolutionZeroGivesNothingAndTooLargeIsRefused) {
  Slice none(0.3f, 0);
  ASSERT_TRUE(none.execute());
  EXPECT_TRUE(none.polygons().empty());
  EXPECT_EQ("td", none.dir());
  Slice huge(0.3f, 4294967295u);
  EXPECT_FALSE(huge.execute());
  EXPECT_TRUE(huge.polygons().empty());
  Slice limit(0.3f, Slice::kMaxResolution + 1);
  EXPECT_FALSE(limit.execute());
}

// The values straddle the float limit of about 3.4e38 after multiplying by 6.2831855f as
// plainGyroid does: 5e37 gives about 3.14e38, still finite, while 3e38 and -1e38 overflow to
// infinity.
TEST(GyroidSlice, HeightsWithoutAFinitePhaseAreRefused) {
  const float inf = std::numeric_limits<float>::infinity();
  for (const float z : {std::numeric_limits<float>::quiet_NaN(), inf, -inf, 3e38f, -1e38f}) {
    SCOPED_TRACE(z);
    EXPECT_FALSE(Slice::HeightUsable(z));
    Slice slice(z, 16);
    EXPECT_FALSE(slice.execute());
    EXPECT_TRUE(slice.polygons().empty());
  }
  for (const float z : {0.0f, -0.3f, 1e6f, 5e37f}) {
    SCOPED_TRACE(z);
    EXPECT_TRUE(Slice::HeightUsable(z));
    EXPECT_TRUE(Slice(z, 16).execute());
  }
}

// Defaults val 1 and dist 2 differ from the zeros of a merged midpoint, so the merge test can tell
// them apart.
SamplePtr sample(float x, float y, int32_t val = 1, float dist = 2) {
  return std::make_shared<SparseRepresentation>(SparseRepresentation{x, y, val, dist});
}

std::vector<std::pair<float, float>> coordinates(const std::vector<SamplePtr>& line) {
  std::vector<std::pair<float, float>> out;
  for (const auto& p : line) out.emplace_back(p->x, p->y);
  return out;
}

// Closeness here is an equal x only, so each expected output can be traced by hand through the run
// rules.
TEST(GyroidMergeRuns, Cases) {
  const CloseTest sameX = [](const SparseRepresentation& a, const SparseRepresentation& b) { return a.x == b.x; };
  struct Case {
    const char* name;
    std::vector<std::pair<float, float>> in, out;
  };
  const std::vector<Case> cases = {
      {"two points pass unchanged", {{0, 0}, {0, 1}}, {{0, 0}, {0, 1}}},
      {"the second point opens a run of its own", {{0, 0}, {1, 0}, {2, 0}, {3, 0}}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {"no later run: the last but one point twice",
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}},
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 0}, {4, 0}}},
      {"a run in the middle becomes its midpoint",
       {{0, 0}, {1, 0}, {1, 2}, {1, 4}, {5, 0}, {6, 0}},
       {{0, 0}, {1, 2}, {5, 0}, {6, 0}}},
      {"a run at the end merges with its last pair",
       {{0, 0}, {1, 0}, {2, 0}, {2, 4}},
       {{0, 0}, {1, 0}, {2, 2}, {2, 4}}},
  };
  for (const Case& c : cases) {
    std::vector<SamplePtr> in;
    for (auto [x, y] : c.in) in.push_back(sample(x, y));
    const auto out = mergeRuns(in, sameX);
    EXPECT_EQ(c.out, coordinates(out)) << c.name;
    // The ends must be the very same shared objects as the input's, not equal copies.
    EXPECT_EQ(in.front(), out.front()) << c.name;
    EXPECT_EQ(in.back(), out.back()) << c.name;
    for (const auto& p : out) {
      const bool original = std::find(in.begin(), in.end(), p) != in.end();
      // Any point not taken from the input is a new midpoint and so must carry val and dist 0.
      if (!original) EXPECT_TRUE(p->val == 0 && p->dist == 0) << c.name;
    }
  }
}

using Lines = std::vector<std::vector<float>>;
// A joined line: live turns false once its points were moved into another slot, but the slot keeps
// its place so indices stay comparable.
struct PlainSlot {
  bool live;
  std::vector<std::pair<double, double>> pts;
};

// Joining as its rules read: scan all pairs, join the first that meets, start
// the scan again.
std::vector<PlainSlot> plainJoin(const Lines& input, float cell, uint32_t nx, uint32_t ny, float ox, float oy) {
  std::vector<PlainSlot> s;
  // Tiles run from 0 to nx and 0 to ny inclusive, giving (nx+1)(ny+1) copies of every input line;
  // slot index is (i*(ny+1)+j)*input.size() plus the line's index.
  for (uint32_t i = 0; i <= nx; ++i) {
    for (uint32_t j = 0; j <= ny; ++j) {
      for (const auto& unit : input) {
        PlainSlot slot{true, {}};
        // Values are read in x,y pairs; an odd trailing value is dropped, so {0.5f} yields a slot
        // with no points.
        for (size_t k = 0; k + 1 < unit.size(); k += 2) {
          // The float sums keep this order, x as unit plus tile plus offset and y as tile plus
          // unit plus offset, since results are compared bit for bit and float addition rounded in
          // another order can differ in the last bit.
          const float x = unit[k] * cell + static_cast<float>(i) * cell + ox;
          const float y = static_cast<float>(j) * cell + unit[k + 1] * cell + oy;
          slot.pts.emplace_back(x, y);
        }
        s.push_back(slot);
      }
    }
  }
  // The tolerance is the float 0.1f widened to double, so ends exactly 0.1f apart still meet.
  const double tol = static_cast<double>(0.1f);
  auto meet = [&](std::pair<double, double> a, std::pair<double, double> b) {
    const double dx = a.first - b.first, dy = a.second - b.second;
    return std::sqrt(dx * dx + dy * dy) <= tol;
  };
  // After any join both scans stop and start again from the first pair; the loop ends only when a
  // full pass joins nothing. Each join empties one slot, so there are fewer joins than slots.
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t e = 0; e < s.size() && !joined; ++e) {
      for (size_t h = e + 1; h < s.size() && !joined; ++h) {
        auto &A = s[e], &B = s[h];
        // Emptied slots and slots without points are skipped, so a pointless line never joins yet
        // keeps its slot.
        if (!A.live || !B.live || A.pts.empty() || B.pts.empty()) continue;
        joined = true;
        // The four kinds are tried in this order: A's end to B's start, A's start to B's end (A
        // goes behind B and is emptied), both starts (A reversed), both ends (B reversed). Meeting
        // end points are both kept.
        if (meet(A.pts.back(), B.pts.front())) {
          A.pts.insert(A.pts.end(), B.pts.begin(), B.pts.end()), B = {false, {}};
        } else if (meet(A.pts.front(), B.pts.back())) {
          B.pts.insert(B.pts.end(), A.pts.begin(), A.pts.end()), A = {false, {}};
        } else if (meet(A.pts.front(), B.pts.front())) {
          std::reverse(A.pts.begin(), A.pts.end());
          A.pts.insert(A.pts.end(), B.pts.begin(), B.pts.end()), B = {false, {}};
        } else if (meet(A.pts.back(), B.pts.back())) {
          std::reverse(B.pts.begin(), B.pts.end());
          A.pts.insert(A.pts.end(), B.pts.begin(), B.pts.end()), B = {false, {}};
        } else {
          joined = false;
        }
      }
    }
  }
  return s;
}

// Slot counts must match, a live plain slot must be a non-null slot and an emptied one null, and
// live slots must hold the same points exactly.
void expectSameJoin(const std::vector<PlainSlot>& want, const ConnectOpenPolys& got) {
  ASSERT_EQ(want.size(), got.polygons().size());
  for (size_t i = 0; i < want.size(); ++i) {
    const auto& slot = got.polygons()[i];
    ASSERT_EQ(want[i].live, slot != nullptr) << "slot " << i;
    if (!slot) continue;
    ASSERT_EQ(want[i].pts.size(), slot->points.size()) << "slot " << i;
    for (size_t k = 0; k < slot->points.size(); ++k) {
      EXPECT_EQ(want[i].pts[k].first, slot->points[k]->x);
      EXPECT_EQ(want[i].pts[k].second, slot->points[k]->y);
    }
  }
}

// Flattens a slice's lines into x,y,x,y lists, the input form ConnectOpenPolys takes.
Lines unitGyroidLines(float z, uint32_t n) {
  Slice slice(z, n);
  EXPECT_TRUE(slice.execute());
  Lines lines;
  for (const auto& line : slice.polygons()) {
    std::vector<float> flat;
    for (const auto& p : line) flat.insert(flat.end(), {p->x, p->y});
    lines.push_back(flat);
  }
  return lines;
}

TEST(GyroidJoin, EqualsThePlainRulesOnTiledLines) {
  struct Case {
    Lines input;
    float cell;
    uint32_t nx, ny;
    float ox, oy;
  };
  // Fixed seed, so the strokes are the same on every run.
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0, 1), jitter(-0.06f, 0.06f);
  // Short random strokes whose ends often land near each other's, in both
  // directions, so that all four kinds of join and long chains occur.
  Lines strokes;
  for (int i = 0; i < 40; ++i) {
    // Ends sit on a quarter grid plus up to 0.06 of jitter per axis. At cell 0.4 two ends on one
    // grid point differ by at most 0.048 per axis, about 0.068 apart, so they always meet; at cell
    // 1.0 they can differ by 0.12 per axis, so some meet and some do not.
    const float x = std::round(unit(rng) * 4) / 4, y = std::round(unit(rng) * 4) / 4;
    strokes.push_back({x + jitter(rng), y + jitter(rng), unit(rng), unit(rng),
                       std::round(unit(rng) * 4) / 4 + jitter(rng), std::round(unit(rng) * 4) / 4 + jitter(rng)});
  }
  // An empty line and a line of one value both give slots with no points.
  strokes.push_back({});
  strokes.push_back({0.5f});
  const std::vector<Case> cases = {
      {unitGyroidLines(0.3f, 64), 2.0f, 3, 2, 0.5f, -1.25f},
      {unitGyroidLines(0.05f, 32), 1.0f, 4, 4, 0, 0},
      {strokes, 0.4f, 1, 1, 0, 0},
      {strokes, 1.0f, 0, 0, 3, 4},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    ConnectOpenPolys join(c.input, c.cell, c.nx, c.ny, 99, c.ox, c.oy);
    ASSERT_TRUE(join.execute());
    SCOPED_TRACE(testing::Message() << "case " << i);
    expectSameJoin(plainJoin(c.input, c.cell, c.nx, c.ny, c.ox, c.oy), join);
    // At least one slot must be null, so every case exercises a join and cannot pass on untouched
    // input.
    EXPECT_NE(std::find(join.polygons().begin(), join.polygons().end(), nullptr), join.polygons().end())
        << "the case joins nothing";
  }
}

TEST(GyroidJoin, TolerancesKindsAndLimits) {
  using Slot = std::optional<std::vector<std::pair<double, double>>>;  // nullopt: emptied by a join
  struct Case {
    const char* name;
    Lines input;
    std::vector<Slot> slots;
  };
  const float t = 0.1f;
  // Traced: with A=(1,0)-(2,0) and B=(0,0)-(1,0), A's end (2,0) misses B's start but A's start
  // meets B's end at (1,0), so B becomes (0,0),(1,0),(1,0),(2,0) and slot 0 is emptied; 0.1001f
  // apart exceeds the 0.1f tolerance and nothing joins.
  const std::vector<Case> cases = {
      {"ends exactly 0.1 apart join", {{-1, 0, 0, 0}, {t, 0, 1, 0}}, {Slot{{{-1, 0}, {0, 0}, {t, 0}, {1, 0}}}, {}}},
      {"0.1001 apart stay apart",
       {{-1, 0, 0, 0}, {0.1001f, 0, 1, 0}},
       {Slot{{{-1, 0}, {0, 0}}}, Slot{{{0.1001f, 0}, {1, 0}}}}},
      {"first meets last: A goes behind B", {{1, 0, 2, 0}, {0, 0, 1, 0}}, {{}, Slot{{{0, 0}, {1, 0}, {1, 0}, {2, 0}}}}},
      {"firsts meet: A reversed", {{1, 0, 2, 0}, {1, 0, 0, 0}}, {Slot{{{2, 0}, {1, 0}, {1, 0}, {0, 0}}}, {}}},
      {"lasts meet: B reversed", {{0, 0, 1, 0}, {2, 0, 1, 0}}, {Slot{{{0, 0}, {1, 0}, {1, 0}, {2, 0}}}, {}}},
      {"a line without points keeps its slot and joins nothing",
       {{}, {0, 0, 1, 0}, {1, 0, 2, 0}},
       {Slot{std::vector<std::pair<double, double>>{}}, Slot{{{0, 0}, {1, 0}, {1, 0}, {2, 0}}}, {}}},
  };
  for (const Case& c : cases) {
    // Cell 1 with a single tile and no offset keeps the input coordinates as they are.
    ConnectOpenPolys join(c.input, 1, 0, 0, 0, 0, 0);
    ASSERT_TRUE(join.execute()) << c.name;
    ASSERT_EQ(c.slots.size(), join.polygons().size()) << c.name;
    for (size_t s = 0; s < c.slots.size(); ++s) {
      const auto& slot = join.polygons()[s];
      ASSERT_EQ(c.slots[s].has_value(), slot != nullptr) << c.name << " slot " << s;
      if (!slot) continue;
      std::vector<std::pair<double, double>> pts;
      for (const auto& p : slot->points) pts.emplace_back(p->x, p->y);
      EXPECT_EQ(*c.slots[s], pts) << c.name << " slot " << s;
    }
  }

  const Lines one = {{0, 0, 0.5f, 0.5f}};
  // The largest tile counts fail, as does 999 by 1000; with no input lines the same largest counts
  // succeed with no slots, so the refusal depends on the lines as well.
  ConnectOpenPolys endless(one, 1, 4294967295u, 4294967295u, 0, 0, 0);
  EXPECT_FALSE(endless.execute());
  ConnectOpenPolys overLimit(one, 1, 999, 1000, 0, 0, 0);
  EXPECT_FALSE(overLimit.execute());
  const Lines none;
  ConnectOpenPolys emptyInput(none, 1, 4294967295u, 4294967295u, 0, 0, 0);
  EXPECT_TRUE(emptyInput.execute());
  EXPECT_TRUE(emptyInput.polygons().empty());
}

}  // namespace
}  // namespace flatkit::InfillGyroid
