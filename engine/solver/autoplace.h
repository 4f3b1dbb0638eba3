// Automatic coordinate-system placement of a solved camera: the dominant
// plane of its solved trackers becomes the ground or wall, the origin sits on
// the densest cluster, an in-plane axis follows the strongest row of trackers,
// and the plane's trackers are locked to their new positions.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/matrix.h"
#include "numeric/xform.h"

struct SceneGroups;

struct PlacePoint {
  Vector position;
  int32_t tracker = -1;
};

struct PlaneTrial {
  int32_t first = 0, second = 0, third = 0;
  int32_t inlierCount = 0;
  Vector normal;
  double offset = 0.0, rms = 0.0, score = 0.0;
};

struct AutoPlaceState {
  const SceneGroups* scene = nullptr;
  int32_t camera = -1, requested = -1, onlySelected = 0;
  int32_t pointCount = 0, selectedCount = 0, usedCount = 0;
  std::vector<PlacePoint> points;
  std::vector<int32_t> inliers;
  int32_t inlierCount = 0;
  Vector origin, normal, axis, cameraPos;
  double offset = 0.0, tolerance = 0.0, lateralWindow = 0.0, penaltyWeight = 0.0;
  double logRatioSum = 0.0;
  int32_t distanceCount = 0;
  std::vector<PlaneTrial> trials;
  // Axis search records in ascending height: height and in-plane coordinates.
  std::vector<double> recH, recX, recY;
  double heightWindow = 0.0;
  std::string failure;  // the refusal or failure text of a run that returned 0
  std::string status;   // status-line text the run asked to show
};

// Places the camera (a stereo eye through its pair's dominant camera; object
// then names the placed camera). 1 when placed; 0 with state.failure set. The
// checks that can fail run before any constraint of the scene is changed.
int32_t AutoPlaceCoordSys(AutoPlaceState& state, int32_t& object, int32_t onlySelected);

// Restarts the program-wide generator of the placement (tests).
void SeedAutoPlaceRandom(int32_t seed);

// The steps, in calling order.
bool CollectPlacePoints(AutoPlaceState& s);
void EstimatePlaceTolerance(AutoPlaceState& s);
void DrawPlaneTrials(AutoPlaceState& s);
void RunPlaneTrials(AutoPlaceState& s, ParallelTaskPool* pool);
// The chunk size RunPlaneTrials gives the pool: about 128 chunks a worker.
int PlaneTrialQuantum(int trials, int workers);
// design, rhs and x are workspace.
void EvalPlaneTrial(const AutoPlaceState& s, PlaneTrial& t, Matrix& design, Matrix& rhs, Matrix& x);
bool ComparePlaneTrials(const PlaneTrial& a, const PlaneTrial& b);
void CollectPlaneInliers(AutoPlaceState& s);
double AxisAlignmentScore(const AutoPlaceState& s, double theta);
void AlignPlaneAxis(AutoPlaceState& s);
double ProjectionDensity(const std::vector<double>& sorted, double value, double window);
void CenterAlongAxis(AutoPlaceState& s, const Vector& e);
bool ApplyPlacement(AutoPlaceState& s);
void WritePlacementConstraints(AutoPlaceState& s);

// A worker's workspace of the plane fits, on cache lines of its own: the
// matrices' sizes change with every trial.
struct alignas(64) PlaneTrialWork {
  Matrix design, rhs, x;
};

class PlaneTrialTask : public ParallelTask {
 public:
  PlaneTrialTask(AutoPlaceState& s, int32_t workers);
  void Run(int first, int count, int worker) override;

  AutoPlaceState& state;
  std::vector<PlaneTrialWork> work;  // one a worker
};
