// A visitor of CGAL's corefinement and refinement of surfaces that hands
// each step of their work to a callback, with the share of the work done, so
// that a long corefinement shows its progress and work stopped from outside
// (the callback throws) ends within a step rather than when it is done.
#pragma once

#include <CGAL/Polygon_mesh_processing/corefinement.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

#include "hollowing/ShareHeartbeat.h"

namespace volcore {

// The work of corefining two surfaces of `faces` faces in all: finding the
// faces that cross and triangulating them grows a little faster than the
// faces.
inline double workOfPair(double faces) { return faces * std::log2(faces + 2); }

// Calls shareDone with the share of the work done (0 to 1, never less than
// before) as each stage starts, at each face triangulated, each edge's
// crossings worked out and each pair of faces in one plane handled, and when
// the output is built. The search for the faces that cross, which also
// looks for a surface crossing itself, and the building of the output report
// no steps, and a few faces of many crossings take most of the triangulation:
// each stage's share is its usual part of a long corefinement's time, and a
// heartbeat moves the share through each stage as time passes, towards the
// stage's end, expected to take its share of the time the stages before it
// took (the first, its share of a time guessed from the faces). shareDone is
// called from one thread at a time, the heartbeat's or CGAL's.
template <class Mesh>
struct CorefinementSteps : CGAL::Polygon_mesh_processing::Corefinement::Default_visitor<Mesh> {
  // Where each stage starts, as a share of the work; the triangulation runs
  // to the building of the output.
  static constexpr double kCoplanarFaces = 0.25;
  static constexpr double kEdgeFaceCrossings = 0.28;
  static constexpr double kTriangulation = 0.38;
  static constexpr double kOutput = 0.85;

  // The stage under way: its share of the work, its steps and those done.
  struct Stage {
    double begin = 0;
    double end = 0;
    size_t steps = 0;
    size_t done = 0;
    // The edge-face crossings are worked out in one or two passes (each
    // surface's edges against the other's faces).
    int edgeFacePasses = 0;
  };

  // What the copies CGAL makes of the visitor share: the stage, the
  // corefinement's start and its heartbeat, which is stopped (on its
  // destruction, the last copy's) before shareDone may go.
  struct Shared {
    const std::function<void(double)>& shareDone;
    const double firstGuessSeconds;
    Stage stage;
    std::mutex reporting;
    double reached = 0;
    const std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
    ShareHeartbeat heartbeat{[this](double share) { Report(share); }};

    Shared(const std::function<void(double)>& onShare, double guessSeconds)
        : shareDone(onShare), firstGuessSeconds(guessSeconds) {}
    // The heartbeat and the steps each report their own share of the stage:
    // a step may come short of where the heartbeat had got to.
    void Report(double share) {
      std::lock_guard<std::mutex> lock(reporting);
      reached = std::max(reached, share);
      shareDone(reached);
    }
  };

  std::shared_ptr<Shared> shared;

  // faces: those of both surfaces, from which the time of the first stage is
  // guessed.
  CorefinementSteps(const std::function<void(double)>& onShare, size_t faces)
      : shared(std::make_shared<Shared>(onShare, guessedSeconds(faces))) {}

  void start_filtering_intersections() const { Start(0, kCoplanarFaces, 0); }
  void start_handling_intersection_of_coplanar_faces(size_t steps) const {
    Start(kCoplanarFaces, kEdgeFaceCrossings, steps);
  }
  void intersection_of_coplanar_faces_step() const { Step(); }
  void start_handling_edge_face_intersections(size_t steps) const {
    const double half = (kTriangulation - kEdgeFaceCrossings) / 2;
    const double begin = kEdgeFaceCrossings + half * std::min(shared->stage.edgeFacePasses++, 1);
    Start(begin, begin + half, steps);
  }
  void edge_face_intersections_step() const { Step(); }
  void start_triangulating_faces(size_t steps) const { Start(kTriangulation, kOutput, steps); }
  void triangulating_faces_step() const { Step(); }
  void start_building_output() const { Start(kOutput, 1, 0); }
  void end_building_output() const {
    shared->heartbeat.Stop();
    shared->Report(1);
  }

 private:
  void Start(double begin, double end, size_t steps) const {
    shared->stage.begin = begin;
    shared->stage.end = end;
    shared->stage.steps = steps;
    shared->stage.done = 0;
    shared->Report(begin);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - shared->since).count();
    shared->heartbeat.Start(begin, end, (end - begin) * (begin > 0 ? seconds / begin : shared->firstGuessSeconds));
  }
  void Step() const {
    Stage& now = shared->stage;
    now.done = std::min(now.done + 1, now.steps);
    shared->Report(now.begin + (now.end - now.begin) * static_cast<double>(now.done) /
                                   static_cast<double>(std::max<size_t>(now.steps, 1)));
  }

  // The time a corefinement of surfaces of `faces` faces in all takes about,
  // on one of 8 cores of a desktop machine.
  static double guessedSeconds(size_t faces) {
    constexpr double kSecondsPerWork = 3e-6;
    return kSecondsPerWork * workOfPair(static_cast<double>(faces));
  }
};

}  // namespace volcore
