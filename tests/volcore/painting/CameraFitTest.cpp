// The orthographic camera fit on small point sets whose answer is known.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "painting/cameraFit.h"

namespace volcore {
namespace {

CameraFitSettings fitAlongZ(uint8_t mask) {
  CameraFitSettings settings;
  settings.first.setIdentity();
  settings.second.setIdentity();
  settings.planeNormal = {0, 0, 1};
  settings.mask = mask;
  return settings;
}

CameraFrame fit(std::vector<float> positions, std::vector<uint8_t> flags, const CameraFitSettings& settings) {
  const JSMeshWrapper mesh(positions.data(), positions.size(), nullptr, 0, flags.data(), flags.size(), nullptr);
  return fitOrthographicCamera(mesh, settings);
}

void expectVector(const MVec3f& got, const MVec3f& expected, const char* what) {
  EXPECT_FLOAT_EQ(got.x, expected.x) << what;
  EXPECT_FLOAT_EQ(got.y, expected.y) << what;
  EXPECT_FLOAT_EQ(got.z, expected.z) << what;
}

void expectFrame(const CameraFrame& got, const CameraFrame& expected) {
  expectVector(got.position, expected.position, "position");
  expectVector(got.minima, expected.minima, "minima");
  expectVector(got.maxima, expected.maxima, "maxima");
}

const std::vector<float> kThreePoints = {1, 2, 3, 3, 6, -1, 5, 1, 7};

TEST(CameraFit, AlongZTheMeanIsInThePlaneAndTheDepthIsZ) {
  // s = (x, y, 0), u = z: mean (3, 3, 0), x from 1 to 5, y from 1 to 6.
  expectFrame(fit(kThreePoints, {1, 1, 1}, fitAlongZ(1)), {{3, 3, 0}, {-2, -2, -1}, {2, 3, 7}});
}

TEST(CameraFit, OnlyVerticesWithAMaskBitCount) {
  // Mask 0x06: the first vertex (flag 0x01) is left out.
  expectFrame(fit(kThreePoints, {0x01, 0x02, 0x84}, fitAlongZ(0x06)), {{4, 3.5f, 0}, {-1, -2.5f, -1}, {1, 2.5f, 7}});
}

TEST(CameraFit, NoFlaggedVertexGivesZeros) {
  expectFrame(fit(kThreePoints, {1, 1, 1}, fitAlongZ(0)), {});
  expectFrame(fit(kThreePoints, {0xF0, 0, 0x20}, fitAlongZ(0x0F)), {});
}

TEST(CameraFit, OneVertexSitsAtItsOwnPointWithTheDepthLeftInZ) {
  // The second matrix shifts s.z by 10, which the depth does not follow:
  // minima and maxima are (0, 0, u - s.z) = (0, 0, 3 - 10).
  CameraFitSettings settings = fitAlongZ(1);
  settings.second(2, 3) = 10;
  expectFrame(fit({1, 2, 3}, {1}, settings), {{1, 2, 10}, {0, 0, -7}, {0, 0, -7}});
}

TEST(CameraFit, TheNormalIsUsedAsGiven) {
  // n = (0, 0, 2), d = 1: u = 2 z + 1 and r = q - u n, so z' = z - 2 (2 z + 1).
  CameraFitSettings settings = fitAlongZ(1);
  settings.planeNormal = {0, 0, 2};
  settings.planeOffset = 1;
  expectFrame(fit({0, 0, 1}, {1}, settings), {{0, 0, -5}, {0, 0, 8}, {0, 0, 8}});
}

TEST(CameraFit, PositionsAtAnOddAddressAreRead) {
  std::vector<unsigned char> bytes(1 + 12);
  const float point[3] = {4, 5, 6};
  std::memcpy(bytes.data() + 1, point, sizeof point);
  uint8_t flag = 1;
  const JSMeshWrapper mesh(reinterpret_cast<float*>(bytes.data() + 1), 3, nullptr, 0, &flag, 1, nullptr);
  expectFrame(fitOrthographicCamera(mesh, fitAlongZ(1)), {{4, 5, 0}, {0, 0, 6}, {0, 0, 6}});
}

TEST(CameraFit, MeshWithoutVertexThrowsAndFlagsMustCoverEveryVertex) {
  EXPECT_THROW(fit({1, 2}, {1}, fitAlongZ(1)), std::invalid_argument);
  std::vector<float> positions = kThreePoints;
  std::vector<uint8_t> flags = {1, 1};
  EXPECT_FALSE(flagsCoverVertices(JSMeshWrapper(positions.data(), 9, nullptr, 0, flags.data(), 2, nullptr)));
  EXPECT_TRUE(flagsCoverVertices(JSMeshWrapper(positions.data(), 8, nullptr, 0, flags.data(), 2, nullptr)));
}

}  // namespace
}  // namespace volcore
