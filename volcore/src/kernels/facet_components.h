// Connected components of the faces of a mesh, where two faces are joined
// when both use the same two vertex numbers as an edge (in either order).
// Faces that only share a vertex, or meet at equal positions held in
// different vertex rows, are not joined; all the faces on a non-manifold
// edge are joined to each other. C gets one id per face, in face order:
// components are numbered from 0 in the order of their lowest face, so face 0
// is in component 0. Returns the number of components.
//
// The labels are those of a breadth-first labelling of the facet adjacency
// matrix, computed without building that matrix: memory stays linear in the
// number of faces and vertices, however many faces share one edge. Throws
// std::out_of_range when a vertex number of F is not below vertexCount.
#pragma once

#include <Eigen/Core>

#include <vector>

#include "kernels/MeshMatrices.h"

namespace volcore::kernels {

// How the faces of one component use their edges (an edge: two vertex
// numbers; a face whose corners repeat a vertex number leaves that edge out).
struct ComponentEdgeUse {
  // Every edge is used as often in one direction as in the other: the
  // component bounds a volume, though it may touch itself along edges.
  bool closed = true;
  // Every edge is used by exactly two faces, once in each direction.
  bool manifold = true;
};

int facet_components(const FacesRef& F, Eigen::Index vertexCount, Eigen::VectorXi& C);

// The same labels, and in edgeUse one entry per component.
int facet_components(const FacesRef& F, Eigen::Index vertexCount, Eigen::VectorXi& C,
                     std::vector<ComponentEdgeUse>& edgeUse);

}  // namespace volcore::kernels
