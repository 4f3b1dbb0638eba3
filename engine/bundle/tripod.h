// Initial configuration of a nodal pan (the camera only rotates; every tracker is a
// far point): two starting frames, the rotation between them, the field of view
// and for a zooming lens the zoom ratio, then each tracker's far position. A
// 360-degree shot starts from its best-covered frame instead. The solver fills a
// TripodRecord with its per-object state and reads the results back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "numeric/varmet.h"
#include "numeric/xform.h"

enum TripodLensMode { TRIPOD_LENS_KNOWN = 0, TRIPOD_LENS_FIXED = 1, TRIPOD_LENS_ZOOM = 2, TRIPOD_LENS_ESTIMATE = 3 };

struct TripodRecord {
  // ---- inputs ----
  std::string name;                    // the object's name, leading every log line
  int32_t nFrames = 0;
  std::vector<std::string> trkName;    // per tracker
  // Observations, index trk * nFrames + frame: u, v in -1..1, weight (0: not seen).
  std::vector<double> obsU, obsV, obsW;
  double worldSize = 1.0;
  bool is360 = false;
  int32_t lensMode = TRIPOD_LENS_FIXED;
  double baseFocal = 1.0;              // focal factor 1 / tan(fov / 2)
  std::vector<double> relZoom;         // per frame
  std::vector<double> knownFocal;      // per frame, 0 unknown; empty: none
  double estimateFocal = 1.0;          // lens mode 3
  double aspect = 16.0 / 9.0;
  int32_t effort = 0;
  int32_t firstFrameNumber = 0;        // displayed number of frame 0
  bool pathIsLocked = false;           // per-frame lock flags present
  bool pathLock = false;
  bool rotateLock = false;
  bool constraintsOn = false;
  std::vector<uint16_t> lockFlags;     // per frame; 0x20 locks the roll angle
  double tripodFuzz = 0.0;
  // The solver's choice of two starting frames; false when none will do.
  std::function<bool(int32_t& a, int32_t& b)> choosePair;
  // Removes lens distortion from (u, v) at the given focal factor; null: none.
  std::function<void(double focal, double& u, double& v)> undistort;

  // ---- results ----
  std::vector<Vector> trkPos;          // per tracker
  std::vector<int32_t> trkSolvedFrom;  // per tracker, -1 unsolved
  std::vector<uint8_t> camValid;       // per frame
  std::vector<Transform> camRot;       // per frame
  int32_t keyA = -1, keyB = -1;        // key frames of the phase
  bool rollLocked = false;
  std::vector<std::string> log;

  int32_t Trackers() const { return static_cast<int32_t>(trkName.size()); }
  size_t At(int32_t trk, int32_t f) const { return static_cast<size_t>(trk) * nFrames + f; }
  // Sizes the result arrays and the per-frame inputs left empty.
  void Prepare();
  // Appends a line; "%s" in fmt stands for the object's name.
  void Print(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
};

// Two frames and the trackers seen in both, undistorted.
struct TripodPair {
  int32_t a = 0, b = 0;
  double asp = 1.0, invAsp = 1.0;
  double D = 1.0;                      // world size
  bool zoom = false;
  std::vector<double> ua, va, ub, vb;  // per shared tracker
  std::vector<int32_t> trk;
  std::vector<Vector> pts;             // work: 3-D points of the last evaluation
  int32_t Count() const { return static_cast<int32_t>(trk.size()); }
};

struct TripodParms {
  double score = 0.0;
  Vector ang;           // radians about X, Y, Z, applied in Z, X, Y order
  double F = 1.0;       // focal factor of frame A
  double zoom = 1.0;    // focal of frame B = F * zoom
};

// Residual of the far points of the pair under parms; fills pair.pts.
double EvalTripodPair(TripodPair& pair, const TripodParms& parms);
// Rotation (and zoom ratio in zoom mode) from the two outermost trackers; sets
// parms.score (2e30 without trackers).
void InitTripodRotation(TripodPair& pair, TripodParms& parms);

class FarMet : public VarMet {
 public:
  FarMet(TripodPair& pair, bool zoom, double F, double ratio) : pair_(pair), zoom_(zoom), F_(F), ratio_(ratio) {}
  double LowerBound(int i) override { return i < 3 ? -1.3962634 : 0.5; }
  double UpperBound(int i) override { return i < 3 ? 1.3962634 : 2.0; }
  double Evaluate() override;
  TripodParms Parms() const;

 private:
  TripodPair& pair_;
  bool zoom_;
  double F_, ratio_;
};

// The candidate fields of view in degrees for the record's lens mode and effort,
// with a known focal factor at the reference frame or not.
std::vector<double> TripodFovCandidates(const TripodRecord& rec, bool knownAtA, double focalA);

bool SeedTripod(TripodRecord& rec);
bool SeedTripod360(TripodRecord& rec);
// Adds temporary copies of trackers where only one tracker links two neighbouring
// frames, and the advice; returns the number added.
int32_t AddTripodGapFillers(TripodRecord& rec);
