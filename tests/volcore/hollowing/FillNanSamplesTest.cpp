// The NaN fill of a sample grid: its order-dependent rule on a table of small
// grids, and grids it must leave alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "kernels/fill_nan_samples.h"

namespace volcore::kernels {
namespace {

// Short name for the NaN that marks a missing sample.
constexpr float N = std::numeric_limits<float>::quiet_NaN();

// side holds the sample counts along x, y and z; values and filled each hold that product of
// samples.
struct FillCase {
  const char* name;
  std::array<int32_t, 3> side;
  std::vector<float> values;  // x fastest, then y, then z
  std::vector<float> filled;
};

// NaN never equals itself, so an expected NaN is matched with isnan instead of EXPECT_EQ.
void expectSameSamples(const std::vector<float>& actual, const std::vector<float>& expected, const char* name) {
  ASSERT_EQ(actual.size(), expected.size()) << name;
  for (size_t i = 0; i < actual.size(); ++i) {
    if (std::isnan(expected[i])) {
      EXPECT_TRUE(std::isnan(actual[i])) << name << " sample " << i;
    } else {
      EXPECT_EQ(actual[i], expected[i]) << name << " sample " << i;
    }
  }
}

TEST(FillNanSamples, FollowsTheOrderDependentRule) {
  // In the first row, 3 fills indices 0 to 2 and ahead into index 3, until 5 at index 4 overwrites
  // index 3, giving 3, 3, 3, 5, 5.
  const std::vector<FillCase> cases = {
      {"a number overwrites what the previous one filled ahead in its row",
       {5, 1, 1},
       {N, N, 3, N, 5},
       {3, 3, 3, 5, 5}},
      {"the first number of a sheet fills the rows before it", {3, 2, 1}, {N, N, N, N, 7, N}, {7, 7, 7, 7, 7, 7}},
      {"a row starts from the first sample of the row before", {3, 2, 1}, {1, N, 2, N, N, 4}, {1, 2, 2, 4, 4, 4}},
      {"a row before the first number is filled backwards", {3, 2, 1}, {N, 1, N, N, N, N}, {1, 1, 1, 1, 1, 1}},
      {"the first number fills the sheets before it", {2, 1, 3}, {N, N, N, N, N, 9}, {9, 9, 9, 9, 9, 9}},
      {"a sheet starts from the first sample of the sheet before", {2, 1, 2}, {5, N, N, N}, {5, 5, 5, 5}},
      {"a later number of a sheet overwrites the start value", {2, 1, 2}, {5, N, N, 6}, {5, 5, 6, 6}},
      {"a number refills the whole rows since the last row that held one",
       {2, 3, 1},
       {1, 2, N, N, N, 3},
       {1, 2, 3, 3, 3, 3}},
      {"no number at all", {2, 2, 2}, {N, N, N, N, N, N, N, N}, {N, N, N, N, N, N, N, N}},
  };
  for (const FillCase& c : cases) {
    std::vector<float> values = c.values;
    fill_nan_samples(values, c.side);
    expectSameSamples(values, c.filled, c.name);
  }
}

TEST(FillNanSamples, LeavesGridsWithoutNaNAndEmptyGridsAlone) {
  // A fixed seed keeps the 7 × 5 × 6 = 210 values the same on every run, none of them NaN.
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(-5, 5);
  std::vector<float> values(7 * 5 * 6);
  for (float& v : values) v = value(random);
  const std::vector<float> before = values;
  fill_nan_samples(values, {7, 5, 6});
  EXPECT_EQ(values, before);
  std::vector<float> none;
  // A grid with no samples must come back empty and untouched.
  fill_nan_samples(none, {0, 0, 0});
  EXPECT_TRUE(none.empty());
}

TEST(FillNanSamples, FillsEveryNaNOfAGridHoldingANumber) {
  // A large grid (scanned on several threads) with one number near its end.
  std::vector<float> values(64 * 64 * 64, N);
  // The only number sits at 262144 − 10 = 262134, in the last sheet, so every earlier sheet must
  // be filled from it.
  values[values.size() - 10] = -2.5f;
  fill_nan_samples(values, {64, 64, 64});
  // ASSERT stops at the first wrong sample rather than reporting up to 262144 failures.
  for (const float v : values) ASSERT_EQ(v, -2.5f);
}

}  // namespace
}  // namespace volcore::kernels
