// An owned mesh made by an operation that produces a new mesh; its content is
// copied into the JS mesh object of the operation's result.
#pragma once

#include <Eigen/Core>

#include <cstdint>

namespace volcore {

struct SharedJSMesh {
  using Vertices = Eigen::Matrix<float, Eigen::Dynamic, 3, Eigen::RowMajor>;
  using Faces = Eigen::Matrix<int32_t, Eigen::Dynamic, 3, Eigen::RowMajor>;

  Vertices V;
  Faces F;
  float min[3] = {0, 0, 0};
  float max[3] = {0, 0, 0};
  // The point that loading or importing subtracted from every vertex.
  float formerCenter[3] = {0, 0, 0};
  int32_t tag = -1;
  float volume = 0;
};

}  // namespace volcore
