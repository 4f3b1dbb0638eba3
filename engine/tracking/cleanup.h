// Tracker clean-up: after a solve, finds the bad frames, far-ish,
// short-lived, high-error, unsolved and behind-the-camera trackers of one
// object and fixes them in the caller's undo group. Serves the dialog, the
// solver driver and scripts. Also the per-frame view data of a solved object
// that the coalescing tools share.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/str.h"
#include "lens/lenseng.h"
#include "numeric/xform.h"
#include "scene/doc.h"
#include "tracking/trkrec.h"

class ParallelTaskPool;
class TrkAxs;

// TCFIX_ bits of the fixes word.
constexpr int32_t TCFIX_BAD = 0x1;
constexpr int32_t TCFIX_FAR = 0x2;
constexpr int32_t TCFIX_MAKEFAR = 0x4;
constexpr int32_t TCFIX_SHORT = 0x8;
constexpr int32_t TCFIX_HIERR = 0x10;
constexpr int32_t TCFIX_PERCENT = 0x20;
constexpr int32_t TCFIX_ONLYSEL = 0x40;
constexpr int32_t TCFIX_UNSOLVED = 0x80;
constexpr int32_t TCFIX_DISABLE = 0x100;
constexpr int32_t TCFIX_CLEARBLIPS = 0x200;
constexpr int32_t TCFIX_AUTOONLY = 0x400;
// TCSHOW_ bits of the showing word.
constexpr int32_t TCSHOW_BADFRAMES = 0x1;
constexpr int32_t TCSHOW_BADTRK = 0x2;
constexpr int32_t TCSHOW_FAR = 0x4;
constexpr int32_t TCSHOW_SHORT = 0x8;
constexpr int32_t TCSHOW_HIERR = 0x10;
constexpr int32_t TCSHOW_UNSOLVED = 0x20;

struct CleanupSettings {
  double badFrameThres = 2.0;  // hpix, or a percentage with TCFIX_PERCENT
  double badFrac = 0.3;        // fraction of bad frames for high error
  double totalErr = 2.0;       // hpix
  int32_t minFrames = 6;
  double minShift = 5.0;  // hpix
  int32_t fixes = -326;
  int32_t showing = 0;
};

// What the view of one object looks like at every frame of its camera's
// shot: the object-to-view matrix, the camera position in the object's
// coordinates, field of view, focal factor, anamorphic distance and lens.
struct ObjViewFrames {
  int32_t object = -1, camera = -1, shot = -1;
  int32_t first = 0, last = -1;
  bool is360 = false;
  bool prepared = false;
  double aspect = 1.0;
  double width = 1920.0, halfWidth = 960.0;
  // One lens, or (animated lens) one parameter record per frame.
  SolverLensEng lens;
  bool perFrameLens = false;
  std::vector<SolverLensParms> lensAt;
  std::vector<Transform> M;
  std::vector<Vector> camPos;
  std::vector<double> fov, k, anaDist;

  // Fills everything for object o; false (nothing prepared) without a path.
  bool Prepare(SceneDoc& doc, int32_t o, bool projective360);
  int32_t Frames() const { return last - first + 1; }
  // Projects P (object coordinates) at frame f to the distorted normalised
  // image point; false when behind the camera. far: rotation only.
  bool Project(const Vector& P, bool far, int32_t f, Point& out) const;
};

struct BadFrame {
  int32_t tracker, frame;
};

struct CleanupResults {
  double threshold = 0;  // hpix
  int32_t validTotal = 0, behindCount = 0, unsolvedCount = 0;
  std::vector<BadFrame> badFrames;
  std::vector<int32_t> badTrk, farish, shortLived, highErr, unsolved;
  void Reset();
  void Merge(const CleanupResults& other);
};

struct CleanupTrk {
  Vector solved;
  int32_t tracker;
  int32_t far;
};

class CleanupTool {
 public:
  // pool: the workers of the scans (null: the process-wide pool).
  explicit CleanupTool(SceneDoc& doc, ParallelTaskPool* pool = nullptr);
  ~CleanupTool();
  CleanupTool(const CleanupTool&) = delete;
  CleanupTool& operator=(const CleanupTool&) = delete;

  void Rescan(int32_t o);
  void PrepareFrames(int32_t o);
  void GatherTrackers();
  void ComputeThreshold();
  void Scan();
  // Whether the prepared object has a solved path.
  bool Solved() const;
  void ApplyFixes();
  void FixBadFrames(bool disable);
  void DeleteFound();
  void Report(Str& text) const;
  void SelectFound();

  void LoadFromScene();
  void SaveToScene();
  void LoadFromPrefs();
  void SaveToPrefs() const;

  // The reprojection error of a solved entry at frame f in normalised units;
  // false when the point is behind the camera there (or the error is not a number).
  bool FrameError(const CleanupTrk& e, int32_t f, const Point& uv, double& err) const;
  void ScanTracker(size_t entry, CleanupResults& R) const;

  SceneDoc& doc;
  TrkAxs& axs;
  ParallelTaskPool* pool;
  CleanupSettings settings;
  CleanupResults results;
  ObjViewFrames view;
  int32_t object = -1;
  std::vector<CleanupTrk> solved;
  // Per solved entry, read on the calling thread: its records in place, their
  // count within the range and its total error.
  std::vector<const TrackerHist*> hist;
  std::vector<int32_t> histFrames;
  std::vector<double> totalErr;
  int32_t nBad = 0, nFar = 0, nShort = 0, nHiErr = 0;
};

// The headless run for the solver driver and scripts: rescan, report, apply
// and store the settings. The caller holds the undo group.
void RunTrackerCleanup(SceneDoc& doc, int32_t o, Str& report);
