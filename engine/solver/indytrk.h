// Solving of individual motion-capture trackers: after the cameras are
// solved, every point seen by linked trackers on two or more cameras is
// triangulated at each frame of a reference camera. Cameras whose shots are
// crystal-synced or loosely synced to the reference first get their time
// offset (and, loosely synced, their frame rate) fitted so that the linked
// observations agree best. Everything is read and written through the solve
// scene, so the step runs on the regular scene and inside the phase graph;
// an evaluation reads only the per-frame data cached in the camera records.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bundle/solvescene.h"
#include "lens/lenseng.h"
#include "numeric/varmet.h"
#include "numeric/xform.h"

// Shot sync modes.
enum : int32_t { INDY_SYNC_LOCKED = 0, INDY_SYNC_CRYSTAL = 1, INDY_SYNC_LOOSE = 2 };
class IndyCamera;

class IndyTracker {
 public:
  int32_t row = -1;
  IndyCamera* cam = nullptr;
  int32_t partner = -1;  // linked tracker on another individual object, else -1
  std::vector<Point> obs;
  std::vector<uint8_t> obsOk;
  std::vector<FVector> path;
  std::vector<uint8_t> pathOk;
  double errSum = 0.0, weightSum = 0.0;

  // The observation at time t with the camera's timing against the reference's.
  bool ObservationAt(double t, const IndyCamera& ref, Point& out) const;
};

class IndyCamera {
 public:
  int32_t obj = -1, shot = -1;
  int32_t first = 0, n = 0;
  double aspect = 1.0, invAspect = 1.0;
  SolverLensEng lens;
  double rate = 24.0, duration = 1.0 / 24.0, offset = 0.0;
  int32_t sync = INDY_SYNC_LOCKED;
  double weight = 1.0;
  std::vector<Transform> pose;  // camera to world
  std::vector<double> fov, anaDist;
  std::vector<uint8_t> poseOk;
  std::vector<std::unique_ptr<IndyTracker>> trackers;

  // The state at the time last evaluated.
  double time = 0.0;
  int32_t exactFrame = -1;  // frame index when the timing matches the reference, else -1
  bool valid = false;
  Transform cur, toCamera;  // pose and its inverse
  double invTanHalf = 1.0, curAna = 0.0;

  // Whether the camera runs exactly on the reference's timing.
  bool SameTiming(const IndyCamera& ref) const { return rate == ref.rate && offset == ref.offset; }
  // Places the camera at time t; false (and valid false) when it is not available.
  bool StateAt(double t, const IndyCamera& ref);
};

struct IndyPoint {
  int32_t key = -1;
  std::vector<IndyTracker*> trackers;
};

// The groups the individual-tracker solve reads and writes.
struct IndyScene {
  IndyScene(ShotScene& sh, const ObjectScene& ob, PathScene& pa, const LensScene& le, const TrackerScene& tr, TrackerStore& ts)
      : shots(sh), objects(ob), paths(pa), lenses(le), trackers(tr), trackerStore(ts) {}
  IndyScene(SolveScene& s)  // NOLINT(google-explicit-constructor): any scene has them
      : shots(s), objects(s), paths(s), lenses(s), trackers(s), trackerStore(s) {}
  ShotScene& shots;
  const ObjectScene& objects;
  PathScene& paths;
  const LensScene& lenses;
  const TrackerScene& trackers;
  TrackerStore& trackerStore;
};

class IndyContext {
 public:
  // The sync mode of a shot; by default the scene's shot sync setting (0 without a scene).
  using SyncReader = std::function<int32_t(int32_t shot)>;
  using Logger = std::function<void(const std::string&)>;

  IndyContext(const IndyScene& scene, SyncReader sync = {}, Logger log = {});

  IndyScene scene;
  std::vector<std::unique_ptr<IndyCamera>> cameras;
  std::vector<IndyPoint> points;
  std::vector<int32_t> unpaired;
  Logger log;
};

// Sums of one evaluation of the timing.
struct IndySums {
  double err = 0.0, weight = 0.0;
};

// Triangulates group p at time t (reference frame index i); adds its error
// and weight to sums.
void TriangulateIndyPoint(IndyContext& c, IndyPoint& p, double t, int32_t i, IndySums& sums);
// Every point at every frame of the reference camera (cameras[0]).
IndySums EvaluateIndyTiming(IndyContext& c);

// The timing fit: per loosely synced camera its rate then its offset, per
// crystal-synced camera its offset, in camera order.
class IndyVarMet : public VarMet {
 public:
  explicit IndyVarMet(IndyContext& context) : ctx(context) {}
  ~IndyVarMet() override = default;
  double LowerBound(int i) override { return lower[static_cast<size_t>(i)]; }
  double UpperBound(int i) override { return upper[static_cast<size_t>(i)]; }
  double Evaluate() override;

 protected:
  // The errors are squared image units, far below 1: the gradient test is
  // taken relative to the error at the start.
  double GradTol() override { return gradTol; }
  // Offsets and rates never leave their bounds.
  bool ClampToBox() override { return true; }

 public:

  // Copies p into the cameras' rates and offsets.
  void ApplyParameters();

  IndyContext& ctx;
  std::vector<double> lower, upper, start;
  double errSum = 0.0, weightSum = 0.0;
  double gradTol = 1e-5;
};

// Fits the timing, triangulates and writes the results; the RMS error in
// hpix, or -1 when there is nothing to solve.
double SolveIndividualTrackers(IndyContext& c);
