// The pose of an object at one frame from its trusted trackers (solvable and
// not far) without a starting guess: three-point poses from a spiral of
// starting positions around the normalised point cloud and a range of
// candidate fields of view, each distinct solution polished over every point
// by damped Gauss-Newton, the best kept and, when asked, polished once more
// with the field of view free. Failures return false and never log.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/matrix.h"
#include "numeric/xform.h"

class Crank;

struct SacredPose {
  double fom = 0.0;    // RMS error
  double focal = 1.0;  // focal factor 1/tan(hfov/2)
  double pos[3] = {0, 0, 0};  // camera position in the normalised point frame
  double rot[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // point frame -> camera space, rows
  int32_t start = 0;   // starting position it came from
  int32_t fovEdge = 0;  // its focal was an end candidate
  int32_t iters = -1;  // Newton iterations needed; -1 none
  int32_t hits = 0;    // how often the same solution was found
  int32_t cand = 0;    // index of its candidate field of view
};

// Per-worker workspace of the Gauss-Newton steps.
struct SacredScratch {
  Matrix A, b, s;
};

class SacredSolver {
 public:
  explicit SacredSolver(Crank* c, bool estimateFovIn) : crank(c), estimateFov(estimateFovIn ? 1 : 0) {}

  void Gather(int32_t o, int32_t f);
  bool Solve();
  void Normalise();
  void MoveToFront(int32_t from, int32_t to);
  void CountOffPlane();
  // Spiral starting positions at radius 6 and their opposites.
  void MakeStarts();
  bool ThreePointPose(SacredPose& p) const;
  // True when p was a duplicate of an entry (its hits grow).
  static bool AddPose(std::vector<SacredPose>& list, const SacredPose& p);
  bool Polish(SacredPose& p, bool withFocal) const;
  bool Polish(SacredPose& p, bool withFocal, SacredScratch& w) const;
  bool GaussNewtonStep(double x, SacredPose& p, bool withFocal) const;
  bool GaussNewtonStep(double x, SacredPose& p, bool withFocal, SacredScratch& w) const;
  // Merges the three-point solutions of every start into poses in start order.
  void MergeStarts();
  double PoseError(const SacredPose& p) const;
  int32_t PickBest();

  Crank* crank = nullptr;
  int32_t estimateFov = 0;
  double aspect = 1.0, invAspect = 1.0;
  std::vector<double> fovCand;
  std::vector<int32_t> fovEdge;
  std::vector<Point> pts2;
  std::vector<Vector> pts3;
  std::vector<double> weights;
  int32_t offPlane = 0;
  Point centre2;
  Vector centre3;
  double radius = 1.0;
  std::vector<SacredPose> starts;
  std::vector<SacredPose> poses;
  // One a worker: Gauss-Newton workspace, three-point solutions found.
  std::vector<SacredScratch> scratch;
  std::vector<std::vector<SacredPose>> found;
  // Start i's solutions: count[i] entries of found[foundIn[i]] from foundAt[i].
  std::vector<int32_t> foundIn, foundAt, foundCount;
  SacredPose best;
  ParallelTaskPool* pool = nullptr;  // null: everything on the caller
};

// Three-point solutions of a range of starts, appended to the worker's list.
class EvalSanctuaryTask : public ParallelTask {
 public:
  explicit EvalSanctuaryTask(SacredSolver& s) : solver(s) {}
  void Run(int first, int count, int worker) override;
  SacredSolver& solver;
};

// Polishes a range of the solver's poses with the focal held.
class PolishSacredTask : public ParallelTask {
 public:
  explicit PolishSacredTask(SacredSolver& s) : solver(s) {}
  void Run(int first, int count, int worker) override;
  SacredSolver& solver;
};

// Writes the pose of object o at frame index f (and its focal with
// estimateFov); false when no pose was found.
bool RefineSacred(Crank& c, int32_t o, int32_t f, bool estimateFov);
