// The pose of one object at one frame from its solved trackers: the damped
// Gauss-Newton step and frame error, the linear resection start, the tripod
// start from two far trackers, the 360-degree start searched over positions,
// and the driver that picks a start, refines it and marks the frame solved.
//
// Poses are in the solver form of the Crank (ToSolverForm): a camera's rows
// are its axes and it looks along -z; image x and y run -1..1 across the width
// and height, residuals compare x and y / aspect. Estimators return a boolean
// or 1 / 0 / -1 (converged, go on, failed) and never log.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bundle/crank.h"
#include "foundation/parallel.h"
#include "numeric/matrix.h"
#include "numeric/varmet.h"
#include "numeric/xform.h"

// ---- pose step and frame error ----

// One step of frame f of object o: rotation, position (not tripod) and, with
// estimateFocal, the frame's focal, scaled by s (0 < s <= 1). restored reuses
// the step solved by the previous call. 1 converged, 0 go on, -1 too few
// equations for the unknowns.
int32_t FramePoseStep(Crank& c, double s, int32_t o, int32_t f, bool estimateFocal, bool restored);
// Weighted RMS residual of frame f in half image widths; 0 when no tracker counts.
double FrameReprojError(Crank& c, int32_t o, int32_t f);

// ---- linear resection ----

// The solved trackers of o seen at f with their undistorted observations.
struct ResectPoints {
  std::vector<double> X;  // 3 per point, as stored
  std::vector<double> x, y;
  std::vector<uint8_t> far;
  double aspect = 1.0;
  int32_t tripod = 0;
  int32_t Count() const { return static_cast<int32_t>(x.size()); }
};
void CollectResectPoints(Crank& c, int32_t o, int32_t f, ResectPoints& pts);

// 3x4 projection matrix (row-major) by the direct linear transform; false with
// fewer than 6 usable trackers or a failed decomposition.
bool ResectFrameDlt(Crank& c, int32_t o, int32_t f, double P[3][4]);
bool ResectFrameDlt(const ResectPoints& pts, double P[3][4]);
// Focal, proper rotation (rows: the camera axes) and camera position of P in
// the stored path form, after a constrained polish against the observations.
void DecomposeProjection(const double P[3][4], Crank& c, int32_t o, int32_t f, double* focal, double R[3][3],
                         Vector* pos);
void DecomposeProjection(const double P[3][4], const ResectPoints& pts, double* focal, double R[3][3], Vector* pos);
// Residual norm of the 14 polish values q (block by columns, t0..t2, fx, fy)
// with the least-squares step in step; 0 when the solve fails.
double ProjectionPolishStep(const double q[14], double step[14], Crank& c, int32_t o, int32_t f);
double ProjectionPolishStep(const double q[14], double step[14], const ResectPoints& pts, bool* ok = nullptr);
// Iterations the polish runs at most.
constexpr int32_t kPolishIterationCap = 200;

// ---- tripod start ----

// Cosine between the rays of image points p1 and p2 (x, y / aspect) at focal F.
double RayPairCosine(const double p1[2], const double p2[2], double F);
// Rows e1 = unit(a), e2 = unit(e3 x e1), e3 = unit(a x b).
void DirectionTriad(const Vector& a, const Vector& b, double T[3][3]);

class TripodFrameEstimator {
 public:
  TripodFrameEstimator(Crank& crank, int32_t o, int32_t f, bool estimateFocal);
  // The focal at which the two farthest-apart points subtend their world angle.
  bool SolveFocal();
  // Writes the rotation, a zero position and (estimated) the focal. Always true.
  bool Apply();

  Crank& crank;
  int32_t o, f;
  bool estimateFocal;
  double aspect = 1.0, invAspect = 1.0;
  double focal = 1.0;
  std::vector<Vector> directions;
  std::vector<double> points;  // 2 per tracker
  std::vector<double> weights;
  std::vector<Vector> rays;
  int32_t count = 0;
  int32_t first = -1, second = -1;
  int32_t evaluations = 0;  // bisection evaluations of the last SolveFocal
};

// ---- 360-degree start ----

// Cost of a candidate camera position (normalised) with the best rotation in
// closed form.
class VRChurchOpt : public VarMet {
 public:
  VRChurchOpt(Crank& crank, int32_t o, int32_t f);
  double LowerBound(int) override { return -1.0; }
  double UpperBound(int) override { return 1.0; }
  int DerivKind(int) override { return 2; }
  double Evaluate() override;

  int32_t count = 0, farCount = 0;
  std::vector<double> positions;  // 3 per tracker, centred and scaled
  std::vector<double> observed;   // 3 per tracker, unit camera-space directions
  std::vector<uint8_t> farFlags;
  Vector centroid;
  double radius = 0.0;
  double rotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

 private:
  Matrix dirs_, pinv_, obsComp_, fit_, U_, V_, D_, col_, row_;
};

struct VRChurchSlot {
  std::unique_ptr<VRChurchOpt> opt;
  double bestRot[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vector bestPos;
  double bestCost = 2.0;
  int32_t bestStart = -1;
};

class VRChurchTask : public ParallelTask {
 public:
  std::vector<Vector> starts;
  std::vector<VRChurchSlot>* slots = nullptr;
  void Run(int first, int count, int worker) override;
};

// Rotation and position of 360-degree frame f from a search over 343 start
// positions; the workers of pool (null: the Crank's) each run their own optimiser.
bool EstimateVRFrame(Crank& c, int32_t o, int32_t f, ParallelTaskPool* pool = nullptr);

// ---- the driver ----

// Start from the protected subset of trackers; declines (false) until that
// start is present.
bool RefineSacred(Crank& c, int32_t o, int32_t f, bool estimateFocal);

// Damped refinement of frame f; false when it does not converge.
bool RefineFramePose(Crank& c, int32_t o, int32_t f, bool estimateFocal);
// Estimates, refines and marks frame f solved; ref >= 0 starts from that frame.
bool EstimatePaths(Crank& c, int32_t o, int32_t f, int32_t ref, int32_t focalSettled);
// Refines frame f (focal fixed) and moves o's solution so that this frame's
// camera sits at the origin with an axis-aligned orientation.
bool EstimateAndRebaseFrame(Crank& c, int32_t o, int32_t f);
// A quarter turn about world X of frame f and every solved tracker of o.
void RotateSolutionX90(Crank& c, int32_t o, int32_t f);
