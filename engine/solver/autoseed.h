// Automatic estimation of an object from its two seed frames: camera A at the
// origin, camera B at unit distance in a direction of travel searched over a
// grid of headings, elevations and fields of view, each candidate refined by
// two variable-metric stages; the winner triangulates the trackers both
// frames see, gives the camera its field of view and the object its pose at A.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/parallel.h"
#include "lens/lenseng.h"
#include "numeric/varmet.h"
#include "numeric/xform.h"

class Crank;
class SolveScene;

// One candidate: RMS error, direction of B (radians), B's rotation as ZXY
// angles, A's focal factor and B's focal over A's.
struct AutoConfig {
  double fom = 1e30;
  double heading = 0.0, elevation = 0.0;
  double rot[3] = {0, 0, 0};
  double focal = 1.0;
  double zoom = 1.0;
};

// Grids of the direction hint (0 Auto .. 6 Pull Back): first, last, step in degrees.
void AutoHeadingGrid(int32_t hint, bool slow, bool vr, double out[3]);
void AutoElevationGrid(bool slow, bool vr, double out[3]);
// Candidate fields of view in degrees of the normal (8) and Slow (14) search.
extern const double kAutoFovNormal[8];
extern const double kAutoFovSlow[14];
// The field of view (degrees) a free lens starts from when the two frames fit
// it within kAutoNominalFit times the best candidate's error.
extern const double kAutoNominalFov, kAutoNominalFit;

class AutoEstimator {
 public:
  Crank* crank = nullptr;
  int32_t frameA = 0, frameB = 0;
  double headingRange[3] = {0, 340, 20};
  double elevationRange[3] = {-45, 45, 15};
  const double* fovList = nullptr;
  int32_t exchangeAxes = 1;
  int32_t zoomFree = 0;
  int32_t nfov = 0;
  double aspect = 1.0, invAspect = 1.0;
  double wldSize = 1.0;
  int32_t shotW = 0, shotH = 0;
  int32_t isVR = 0;
  std::vector<Point> ptsA, ptsB;
  std::vector<Vector> points;
  std::vector<uint8_t> far;
  std::vector<int32_t> trkIndex;
  std::vector<AutoConfig> configs;
  // Workers of the search (null: the caller alone).
  ParallelTaskPool* pool = nullptr;
  // Configurations evaluated by the last search.
  int32_t evaluated = 0;
  // Residuals and Jacobian of the polish.
  std::vector<double> polishR0, polishR1, polishJ;

  // Direction of camera B.
  Vector Direction(const AutoConfig& c) const;
  double ScoreConfig(const AutoConfig& c);
  // The 360-degree form: ptsA, ptsB hold raw keys; the RMS direction error of
  // the trackers placed by the configuration (filled into points).
  double VRPairError(const AutoConfig& c);
  // ScoreConfig with the four residuals of every observation in out (null: none).
  double Residuals(const AutoConfig& c, double* out);
  // Damped least-squares polish of a refined configuration (focal held):
  // the valley of a narrow field of view is narrower than the minimisers'
  // derivative steps.
  void PolishConfig(AutoConfig& c);
  void RefineConfig(AutoConfig& c);
  // Fills configs from the grids (zoom from best), keeps the best; -1 when stopped.
  double SearchConfigs(AutoConfig& best);
  void CopyFrom(const AutoEstimator& o);
  bool Stopped() const;
};

class AutoRotMet : public VarMet {
 public:
  AutoRotMet(AutoEstimator& e, const AutoConfig& c) : est(e), base(c) {}
  double LowerBound(int i) override { return i < 3 ? -1.3962634015954636 : 0.5; }
  double UpperBound(int i) override { return i < 3 ? 1.3962634015954636 : 2.0; }
  double Evaluate() override;
  AutoEstimator& est;
  AutoConfig base;
};

class AutoVarMet : public VarMet {
 public:
  AutoVarMet(AutoEstimator& e, const AutoConfig& c) : est(e), base(c) {}
  double LowerBound(int i) override;
  double UpperBound(int i) override;
  double Evaluate() override;
  AutoEstimator& est;
  AutoConfig base;
};

// The search over a range of configurations; every worker refines with its
// own copy of the estimator and the results merge under the lock, equal
// figures keeping the lowest configuration index.
class EvalConfigTask : public ParallelTask {
 public:
  EvalConfigTask(AutoEstimator& shared, AutoConfig& best, int32_t workers);
  void Run(int first, int count, int worker) override;
  AutoEstimator& shared;
  std::vector<std::unique_ptr<AutoEstimator>> copies;
  AutoConfig& best;
  int32_t bestIndex = -1;
  std::mutex lock;
};

// Hands the estimated points to the trackers of object o (seen from frame A,
// B in direction T) and un-seeds the doubtful ones.
void AdoptPointEstimates(AutoEstimator& e, Crank& c, int32_t o, int32_t A, const Vector& T);
// Seeds object o automatically; false when it could not (logged).
bool AutoEstimate(Crank& c, int32_t o);

// Turns the pose at frame index f and every solvable tracker of o by the
// quarter turn of XYZ angles (-90 degrees, 0, 0).
void TiltSeedFrame(Crank& c, int32_t o, int32_t f);
// Refines the pose at f against o's trackers and locks and, when that
// converges, moves the solution so that f's camera sits at the origin; 1 then.
int32_t LockSeedFrame(Crank& c, int32_t o, int32_t f);
