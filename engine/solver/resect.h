// The pose of an object at one frame from its trusted trackers (solvable and
// not far) without a starting guess: three-point poses from a spiral of
// starting positions around the normalised point cloud and a range of
// candidate fields of view, each distinct solution polished over every point
// by damped Gauss-Newton, the best kept and, when asked, polished once more
// with the field of view free. Failures return false and never log.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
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

// Per-worker workspace of the Gauss-Newton steps, on cache lines of its own.
struct alignas(64) SacredScratch {
  Matrix A, b, s;
};

// The merge of the starts' three-point solutions, start after start: a
// solution the same as one kept earlier (AddPose's test) only adds its hits,
// so the result is that of one list filled in start order.
class SacredMerge {
 public:
  // fovCand: the candidates; capacity: the most solutions of a run.
  void Reset(const std::vector<double>& fovCand, int32_t capacity);
  // Merges the n solutions of the next start, list[0 .. n), found at slots
  // firstSlot .. firstSlot + n - 1; returns the count of distinct solutions.
  int32_t Add(const SacredPose* list, int32_t n, int32_t firstSlot);

  std::vector<int32_t> slot;  // of each distinct solution, first found first
  std::vector<int32_t> hits;  // of each distinct solution
  int32_t count = 0;

 private:
  struct Kept {
    double focal, pos[3];
    int32_t index;
  };
  // Candidates at least the duplicate tolerance apart never merge with each
  // other: each has a list of its own, otherwise all share one.
  bool apart = true;
  std::vector<std::vector<Kept>> groups;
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
  double PoseError(const SacredPose& p) const;
  int32_t PickBest();
  // PickBest over list (sorted as PickBest sorts poses).
  static int32_t PickBestOf(std::vector<SacredPose>& list);
  bool Stopped() const;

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
  std::vector<SacredScratch> scratch;  // one a worker
  SacredPose best;
  bool finalAhead = false;  // best's free-field-of-view polish was done ahead by a worker
  ParallelTaskPool* pool = nullptr;  // null: everything on the caller
};

class EvalSanctuaryTask;

// Polishes a range of the distinct solutions with the focal held.
class PolishSacredTask : public ParallelTask {
 public:
  explicit PolishSacredTask(EvalSanctuaryTask& e) : eval(e) {}
  void Run(int first, int count, int worker) override;
  EvalSanctuaryTask& eval;
};

// Three-point solutions of a range of starts, start i's at slots
// i * candidates onwards. Whoever finishes a start merges the finished starts
// in start order, and the distinct solutions are polished (PolishSacredTask)
// as they appear, so merging and polishing overlap the remaining starts and
// one run over the workers does all. With two workers or more, a worker that
// finds every solution so far polished also polishes the best of them with
// the field of view free, ahead of the caller: when no later start adds a
// solution, that is the final polish. The result does not depend on the
// worker count.
class EvalSanctuaryTask : public ParallelTask {
 public:
  explicit EvalSanctuaryTask(SacredSolver& s);
  ~EvalSanctuaryTask() override;
  EvalSanctuaryTask(const EvalSanctuaryTask&) = delete;
  EvalSanctuaryTask& operator=(const EvalSanctuaryTask&) = delete;
  void Run(int first, int count, int worker) override;
  // The polished distinct solutions, in order of first finding, into the
  // solver's poses.
  void Collect();
  // The final polish of p (PickBest's choice); true when it had been done
  // ahead.
  bool FinalPolish(SacredPose& p);

  SacredSolver& solver;
  PolishSacredTask polish;
  SacredMerge merge;
  int32_t startCount = 0, candidates = 0;
  SacredPose* found = nullptr;  // startCount x candidates slots, filled as found
  std::vector<int32_t> foundCount;

 private:
  void EvalStart(int32_t i);
  void MergeFinished();
  bool PolishOne(int worker);
  bool PolishAhead(int worker);
  void Help(int worker);

  std::unique_ptr<std::atomic<int32_t>[]> done;  // start finished, its slots written
  std::atomic<int32_t> begun{0}, published{0}, nextPolish{0}, polished{0};
  std::atomic<bool> merged{false};
  // The final polish done ahead: of the best of the first aheadCount
  // distinct solutions (-1: none yet); aheadSeen the count last examined.
  bool ahead = false;
  std::atomic<bool> aheadBusy{false};
  std::atomic<int32_t> aheadSeen{0};
  int32_t aheadCount = -1;
  SacredPose aheadPose;
  std::mutex mergeLock;
  int32_t mergeAt = 0;  // next start to merge, under mergeLock
};

// Writes the pose of object o at frame index f (and its focal with
// estimateFov); false when no pose was found.
bool RefineSacred(Crank& c, int32_t o, int32_t f, bool estimateFov);
