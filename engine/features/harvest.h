// Harvesting trackers from solved blip trails: every chain of linked blips
// not yet in a tracker is triangulated with the object's solved path, field
// of view and lens, scored by its reprojection errors, filtered, and the
// chosen chains become zero-weighted trackers already solved at their point.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/rrand48.h"
#include "numeric/xform.h"

class SceneDoc;
class SolverLensEng;

// Blip-kind choices (the dialog's radio buttons).
constexpr int32_t HARVEST_EITHER = 2106, HARVEST_SPOTS = 2107, HARVEST_CORNERS = 2108;
// Undo step of the tool; from this many trackers on it is one whole-tree change.
constexpr const char* kHarvestUndoName = "Add many more trackers";
constexpr int32_t kHarvestMondoCount = 20;
constexpr const char* kHarvestTitle = "Zentrovue: Add more trackers";
constexpr const char* kHarvestTripodText = "Tripod mode inappropriate for this operation, stopping.";
constexpr const char* kHarvestUnsolvedText = "Current camera/object must already be solved, stopping.";

struct HarvestSettings {
  int32_t interestStart = 0, interestStop = 0;
  double wmult = 3.0;
  int32_t minlen = 10;
  double maxavgerr = 2.0, maxpeakerr = 10.0;  // pixels
  int32_t minampl = 1000;                     // 0..65535
  int32_t minoverlap = 10;
  int32_t bliptype_id = HARVEST_EITHER;
  int32_t use_lasso = 0;
  int32_t npnt = 1000;
  int32_t set_color = 0;
  int32_t color = 0;  // 0x00BBGGRR
  int32_t select_new = 1;
  int32_t make_regular = 0;
};

struct BlipChain {
  struct Obs {
    double u, v;
    int32_t frame;
  };
  std::vector<Obs> pts;
  int32_t firstBlip = 0;
  int32_t ampl = 0;  // average amplitude
  int32_t type = 0;  // type of the last blip read
};

struct HarvestTrack {
  int32_t firstBlip = 0, firstFrame = 0, lastFrame = 0, count = 0;
  int32_t overlap = 0;
  int32_t ampl = 0, type = 0;
  int32_t inside = 0;
  double lassoU = 0, lassoV = 0;
  int32_t cell = -1;
  double x = 0, y = 0, z = 0;
  float rms = 0, peak = 0;  // normalised horizontal units
  int32_t index = 0;
};

// Larger overlap first, then smaller RMS error; the first frame and blip
// settle the rest so the order never depends on how the list was filled.
bool CompareHarvestTracks(const HarvestTrack* a, const HarvestTrack* b);

struct HarvestBin {
  int32_t cell = 0;
  double key = 0;
  std::vector<const HarvestTrack*> tracks;
};

class Harvester {
 public:
  // frame: the lasso frame; lasso: normalised image points (may be empty).
  Harvester(SceneDoc& doc, int32_t obj, int32_t frame, const std::vector<Point>& lasso);
  ~Harvester();
  Harvester(const Harvester&) = delete;
  Harvester& operator=(const Harvester&) = delete;

  void PrepareCameras();
  void ComputeLostness();
  void Gather();
  void ClearTracks();
  int32_t Select();
  void Spread();
  void SetDefaults();
  void CreateTrackers();
  void ScoreTrack(const BlipChain& c, int32_t first, int32_t ampl, int32_t type, std::vector<HarvestTrack>& out) const;
  void ScoreTrack360(const BlipChain& c, int32_t first, int32_t ampl, int32_t type,
                     std::vector<HarvestTrack>& out) const;
  int32_t LassoCell(double u, double v) const;

  // Undistorted (dir false: distorted) image point of the lens at frame f.
  Point Lens(const Point& p, int32_t f, bool undistort) const;
  // Projection of an object point at frame f; false when behind the camera.
  bool Project(const Vector& X, int32_t f, Point& out) const;
  const Transform& FrameTransform(int32_t f) const { return xf_[static_cast<size_t>(f - first_)]; }
  bool Is360() const { return is360_; }
  int32_t FirstFrame() const { return first_; }
  int32_t LastFrame() const { return last_; }

  SceneDoc& doc;
  int32_t obj, camera, shot;
  HarvestSettings settings;
  std::vector<HarvestTrack> tracks;
  std::vector<int32_t> chosen;
  Vector centroid;
  double lostness = 0;
  int32_t fetchPending = 0;
  void* tooltip = nullptr;
  // The pool that scores the chains (null: the calling thread alone).
  ParallelTaskPool* pool;
  double imageWidth = 1920, imageHeight = 1080;

 private:
  friend class HarvesterTask;
  int32_t first_ = 0, last_ = 0;
  double aspect_ = 1, invAspect_ = 1;
  bool is360_ = false;
  double worldSize_ = 1, tol_ = 1e-8;
  std::vector<Transform> xf_;
  std::vector<double> focal_, anadist_;
  std::unique_ptr<SolverLensEng> lens_;
  // Advanced lens parameters per frame when any is animated (empty otherwise).
  std::vector<std::vector<double>> adv_;
  int32_t lensModel_ = 0;
  std::vector<const HarvestTrack*> avail_;  // of the last Select, sorted
  std::vector<double> lasso_;  // closed, u v pairs
  int32_t lassoFrame_ = 0;
  double box_[4] = {1e30, 1e30, -1e30, -1e30};
  bool zeroAt(int32_t f) const;
  void Finish(const BlipChain& c, int32_t first, int32_t ampl, int32_t type, const Vector& X, double sum, double peak,
              bool inside, double lu, double lv, std::vector<HarvestTrack>& out) const;
};

class HarvesterTask : public ParallelTask {
 public:
  HarvesterTask(Harvester* h, const std::vector<BlipChain>* chains) : harvester(h), chains_(chains) {}
  ~HarvesterTask() override = default;
  void Run(int first, int count, int worker) override;
  Harvester* harvester;
  std::mutex lock;

 private:
  const std::vector<BlipChain>* chains_;
};

// What the tool needs of the user interface; the base class is the headless
// form: no dialog (the tool then runs with the remembered settings).
class HarvestHooks {
 public:
  virtual ~HarvestHooks() = default;
  // Runs the dialog modally over the harvester; answers 1 for "Add", 2 for
  // "Cancel", -1 when there is no dialog.
  virtual int32_t RunDialog(Harvester& h, void* parent) {
    (void)h, (void)parent;
    return -1;
  }
  virtual void SetWaitCursor(bool on) { (void)on; }
  // Redraws the windows and refreshes the panels after the trackers came.
  virtual void RedrawAll(SceneDoc& doc) { (void)doc; }
};
HarvestHooks* SetHarvestHooks(HarvestHooks* hooks);
HarvestHooks& CurrentHarvestHooks();

// The whole tool. With a parent window the refusals are shown and the dialog
// runs; without one it gathers, selects and creates with the remembered (or
// default) settings and shows nothing.
void AddManyTrackers(SceneDoc& doc, int32_t obj, int32_t frame, const std::vector<Point>& lasso, void* parent);

// The process-wide remembered settings (null before a completed run), and
// forgetting them (tests).
const HarvestSettings* RememberedHarvestSettings();
void ForgetHarvestSettings();
// The tool's own generator.
RRand48& HarvestRandom();
