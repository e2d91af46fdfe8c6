// Axis-aligned bounding-box tree over the triangles of a mesh, for point
// distance and ray queries.
//
// Build: the root holds every triangle. A node holding more than one
// triangle takes the axis along which its box is longest (the first of equal
// lengths), ranks its triangles by barycentre along that axis (the rank of
// a triangle on an axis is its place in the whole mesh sorted by that
// barycentre coordinate) and gives the ceil(n/2) lowest-ranked triangles to
// its left child and the others to its right one. A leaf holds one triangle;
// every box is the box of the corners of the triangles below it.
//
// A build over kParallelBuildFaces faces or more runs its passes on the
// process's pool, in parallelThreadCount() parts each, and makes the same
// tree, node for node, as a build on one thread. The build calls its split
// hook once per split, T - 1 times for T triangles: the splits of the top
// levels on the calling thread, the others in batches on the pool's threads,
// one call at a time (never two at once), possibly after the split's halves
// were built.
//
// The tree stores boxes and face numbers only: every query is handed the
// vertex and face matrices again, which must be the ones it was built from.
// It records what it was built from (row counts and a fingerprint); a query
// handed matrices with other row counts throws std::invalid_argument, and a
// face whose vertex numbers are not rows of V throws std::out_of_range.
#pragma once

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "kernels/Hit.h"
#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

class AABB {
 public:
  // Nodes are stored depth first, each left child right after its parent.
  struct Node {
    Eigen::AlignedBox3f box;
    int32_t right = -1;      // index of the right child; -1 in a leaf and in the empty tree's root
    int32_t primitive = -1;  // face number in a leaf, -1 otherwise
  };
  using SplitHook = std::function<void()>;
  // Builds over fewer faces run on the calling thread alone.
  static constexpr Eigen::Index kParallelBuildFaces = Eigen::Index{1} << 16;

  // The empty tree: one node with an empty box and no face; queries find nothing.
  AABB();

  // Builds the tree over the faces F of the vertices V, replacing this one.
  // Throws std::out_of_range (leaving the empty tree) when a vertex number of
  // F is not a row of V.
  void init(const VerticesRef& V, const FacesRef& F, const SplitHook& onSplit = {});
  // Back to the empty tree.
  void deinit();

  int32_t root() const { return 0; }
  const Node& node(int32_t index) const { return nodes_[index]; }
  int32_t node_count() const { return nodeCount_; }
  bool is_leaf(int32_t index) const { return nodes_[index].primitive != -1; }
  // Children of an inner node; -1 for a leaf and for the empty tree's root.
  int32_t left(int32_t index) const { return nodes_[index].right == -1 ? -1 : index + 1; }
  int32_t right(int32_t index) const { return nodes_[index].right; }
  // True when the tree has no face.
  bool empty() const { return nodeCount_ == 1 && nodes_[0].primitive == -1; }

  // What the tree answers, as std::invalid_argument or for an operation's
  // own failure, when it is handed another mesh than the one it was built from.
  static constexpr const char* kBuiltFromAnotherMesh = "the query tree was built from another mesh";

  // True when the tree was built over matrices with the row counts and the
  // fingerprint (mesh_fingerprint) of V and F.
  bool built_from(const VerticesRef& V, const FacesRef& F) const;
  // Throws std::invalid_argument unless V and F have the row counts the
  // tree was built from. Every query of a tree that holds faces runs it.
  void check_rows(const VerticesRef& V, const FacesRef& F) const;

  // Squared distance from p to the nearest face, that face in i and the
  // closest point in c, searching only below up_sqr_d: when no face is
  // nearer than up_sqr_d, returns up_sqr_d and leaves i at -1. Once a face
  // nearer than low_sqr_d is found the search may stop with it. Returns
  // low_sqr_d at once when low_sqr_d > up_sqr_d.
  float squared_distance(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& p, float low_sqr_d,
                         float up_sqr_d, int& i, Eigen::RowVector3f& c) const;
  // The same with no bounds (0 and infinity).
  float squared_distance(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& p, int& i,
                         Eigen::RowVector3f& c) const;

  // Every hit of the ray at t > 0, in the order of the leaves (left to
  // right), not sorted by t. A node is searched only when the ray meets its
  // box between 0 and the largest float.
  bool intersect_ray(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& origin,
                     const Eigen::RowVector3f& dir, std::vector<Hit>& hits) const;
  // The nearest hit at t > 0; of equal t, the leftmost leaf's.
  bool intersect_ray(const VerticesRef& V, const FacesRef& F, const Eigen::RowVector3f& origin,
                     const Eigen::RowVector3f& dir, Hit& hit) const;

  // Appends to faces every face whose box meets `box` (touching counts), in
  // the order of the leaves.
  void faces_meeting_box(const Eigen::AlignedBox3f& box, std::vector<int32_t>& faces) const;

 private:
  struct Source {
    Eigen::Index vertexRows = 0;
    Eigen::Index faceRows = 0;
    uint64_t fingerprint = 0;
  };
  struct RayQuery;

  // count is the number of faces below the node.
  float squaredDistanceBelow(int32_t index, int32_t count, const VerticesRef& V, const FacesRef& F,
                             const Eigen::RowVector3f& p, float low_sqr_d, float up_sqr_d, int& i,
                             Eigen::RowVector3f& c) const;
  // Starts loading the children of a node, which a query reads next.
  void prefetchChildren(int32_t index) const;
  // Starts loading the nodes levels below a node over count faces, found
  // from the counts alone (a node over n faces has ceil(n/2) on its left)
  // without waiting for the nodes in between.
  void prefetchLevelBelow(int32_t index, int32_t count, int levels) const;
  void collectHits(int32_t index, const RayQuery& ray, std::vector<Hit>& hits) const;
  bool firstHit(int32_t index, const RayQuery& ray, float min_t, Hit& hit) const;

  // The nodes live in memory of allocateHugePageAligned, each constructed in
  // place once by the build: the build's threads, not one zero fill, take
  // the first touch of its pages. The memory is freed without destroying
  // the nodes, whose destructor does nothing.
  struct FreeNodes {
    void operator()(Node* nodes) const;
  };
  using NodeArray = std::unique_ptr<Node[], FreeNodes>;
  static NodeArray allocateNodes(int32_t count);

  NodeArray nodes_;
  int32_t nodeCount_ = 0;
  std::optional<Source> source_;
};

}  // namespace volcore::kernels
