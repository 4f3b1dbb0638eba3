// Pre-alignment of a seeded solution onto the coordinate constraints: the
// constraint records of one object, the closed-form starts (Horn's absolute
// orientation), the search over start rotations and its bounded refinement.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/varmet.h"
#include "numeric/xform.h"

class Crank;

// Polarity bits: 1 x >= 0, 0x10 x <= 0; 2 / 0x20 y; 4 / 0x40 z.
enum : int32_t { ALIGN_DISTANCE = -2 };

// One constraint on points (scene units).
struct AlignCns {
  Vector a;  // solved point (objInWld: a coefficient row)
  Vector b;  // target, or a second solved point when twoPts
  double dist = 0.0;
  int32_t axes = 0;  // 1 x, 2 y, 4 z must vanish in a - b; ALIGN_DISTANCE
  int32_t twoPts = 0;
  int32_t far = 0;
  int32_t hint = 0;
  int32_t objInWld = 0;
};

// One orientation lock at a frame.
struct AlignOri {
  double rot[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vector target;     // radians
  int32_t axes = 0;  // 0x08, 0x10, 0x20: first, second, third angle
  int32_t angleForm = 0;
};

struct AlignHint {
  Vector pos;
  int32_t far = 0;
  int32_t hint = 0;
};

struct AlignResult {
  Transform xf;
  double scale = 1.0;
  Vector trans;
  double err = 1.2e30;
  int32_t index = -1;  // candidate; equal errors keep the lowest
};

// Fitting flags: the parts that are not fitted. ALIGN_POLISH refines from the
// given translation with central differences (the final pass: forward
// differences stop half a derivative step off the minimum).
enum : int32_t { ALIGN_NO_SIZE = 1, ALIGN_NO_ROTATION = 2, ALIGN_NO_POSITION = 4, ALIGN_POLISH = 0x100 };

class PreAlignCtx {
 public:
  explicit PreAlignCtx(Crank& c) : crank(c) {}

  void Collect(int32_t o);
  void CollectObject(int32_t o, int32_t other);
  // Applies p -> s*(p*R) + origin to o and everything that moves with it.
  int32_t Apply(int32_t o, double s, const Transform& T);
  // Start candidates (angles) and T0; true when the orientation is fixed.
  bool ClosedForm(std::vector<Vector>& candidates, Transform& T0);

  // RMS residual of the mapped constraints.
  double Error(const Transform& R, double s, const Vector& t) const;
  double RotError(const Transform& R) const;
  bool PolarityOk(const Transform& R, double s, const Vector& t) const;

  Crank& crank;
  int32_t rotOnly = 0;
  int32_t missing = 0;
  int32_t inWorld = 0;
  double wldSize = 1.0, invWldSize = 1.0, sizeRatio = 1.0;
  std::vector<AlignCns> cns;
  std::vector<AlignOri> oris;
  std::vector<AlignHint> hints;
  Vector srcCentroid, dstCentroid;
  double scaleGuess = 0.0;
  int32_t hintBits = 0;

 private:
  Vector Map(const Vector& p, bool far, const Transform& R, double s, const Vector& t) const;
  void OriResiduals(const Transform& R, double* sum, int64_t* count) const;
};

// The standard 1320 start rotations (angles in radians).
void AddAlignCandidates(std::vector<Vector>& candidates);

// Horn's closed-form absolute orientation: rot (points as rows, origin 0) and,
// when scale is given, the uniform scale that best map pts onto ref about their
// centroids. False when the fit has no solution.
bool HornFit(const std::vector<Vector>& pts, const std::vector<Vector>& ref, Vector* ptsCentroid, Transform* rot,
             double* scale, Vector* refCentroid);

// One bounded refinement from T (rotation) and scale (and trans with
// ALIGN_POLISH); returns the RMS, or 1.2e30 when the result breaks a polarity hint.
double RunOptimAlign(const PreAlignCtx& ctx, Transform& T, double& scale, Vector& trans, int32_t flags);

class OptimAlign : public VarMet {
 public:
  OptimAlign(const PreAlignCtx& c, const Transform& T, double s0, int32_t flags, const Vector& t0 = Vector());
  double LowerBound(int i) override;
  int DerivKind(int i) override;
  double GradTol() override;
  double UpperBound(int i) override;
  double Evaluate() override;
  int MaxIterations() override { return 100; }
  // The rotation, scale and translation of the current parameters.
  void Current(Transform* R, double* s, Vector* t) const;

  const PreAlignCtx& ctx;
  Transform start;
  double s0 = 1.0;
  Vector t0;
  int32_t flags = 0;
  int32_t rotAt = -1, transAt = -1, scaleAt = -1, count = 0;
};

class PreAlignTask : public ParallelTask {
 public:
  PreAlignTask(const PreAlignCtx& c, const std::vector<Vector>& candidates, const Transform& T0, double startScale,
               int32_t flags, const Vector& up, int32_t slots);
  void Run(int first, int count, int worker) override;
  // Runs every candidate on pool (null: on the caller).
  void Execute(ParallelTaskPool* pool);
  // The chunk size Execute gives a pool of that many workers for n starts.
  static int Quantum(int n, int workers) { return std::max(1, n / (64 * std::max(workers, 1))); }
  void Best(Transform* R, double* s, Vector* t, double* err) const;

  const PreAlignCtx& ctx;
  std::vector<Vector> cands;
  Vector up;
  Transform T0;
  bool identity = true;
  double startScale = 0.0;
  int32_t flags = 0;
  int32_t hintBits = 0;
  std::vector<AlignResult> results, results2;
};
