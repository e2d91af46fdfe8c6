// A read-only agg vertex source over an array of path commands (move-to,
// line-to, stop), not owning it.
#pragma once

#include <cstddef>

namespace volcore::Tarvo3D::Algorithms::Rasterizer {

struct CmdVertex {
  int cmd;  // agg path command: 1 move-to, 2 line-to, 0 stop
  double x;
  double y;
};

class CmdVertexPath {
 public:
  CmdVertexPath(const CmdVertex* entries, size_t count) : entries_(entries), count_(count) {}

  void rewind(unsigned /*pathId*/) { position_ = 0; }

  // Writes the current entry's coordinates, advances and returns its command;
  // 0 (stop) once every entry has been read.
  unsigned vertex(double* x, double* y) {
    if (position_ >= count_) return 0;
    const CmdVertex& entry = entries_[position_++];
    *x = entry.x;
    *y = entry.y;
    return static_cast<unsigned>(entry.cmd);
  }

  size_t size() const { return count_; }

 private:
  const CmdVertex* entries_;
  size_t count_;
  size_t position_ = 0;
};

}  // namespace volcore::Tarvo3D::Algorithms::Rasterizer
