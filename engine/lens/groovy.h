// The grid lens solver: trackers with known grid positions, fitted per frame
// by a homography (flat grid) or a 3x4 projection through the solver's lens;
// the error is the RMS distance of the fitted points from the tracked ones.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lens/lenssolver.h"

// What the solver reads of one tracker of the camera object.
struct GroovyTrackerInfo {
  int32_t tracker = -1;      // tracker row
  int64_t id = 0;            // the tracker's scene identity, 0 when unknown
  std::string name;
  int32_t axisLock = 0;      // bits 1, 2, 4: x, y, z locked
  double seed[3] = {0, 0, 0};
};

// The scene side of the solver: the object's trackers and the writes back.
class GroovyScene {
 public:
  virtual ~GroovyScene() = default;
  virtual int32_t TrackerCount() = 0;
  virtual GroovyTrackerInfo Tracker(int32_t i) = 0;
  // The position at a frame when the tracker is tracked and enabled there.
  virtual bool TrackedAt(int32_t i, int32_t frame, double& x, double& y) = 0;
  // Marks the tracker solved at the grid position, with no far flags.
  virtual void SaveSolved(int32_t tracker, const double grid[3]) = 0;
  virtual void SetTrackerError(int32_t tracker, double err) = 0;
};

class Groovy;

struct GroovyTracker {
  Groovy* solver = nullptr;
  int32_t tracker = -1;
  int64_t id = 0;
  std::string name;
  int32_t frames = 0;
  int32_t excluded = 0;
  std::vector<uint8_t> valid;
  std::vector<double> pos;  // x, y per frame
  double grid[3] = {0, 0, 0};
  double err = 0.0;  // squared residual in the last fitted frame

  // Removes a rolling shutter's skew from the positions, in single precision.
  void RemoveRolling(double fraction);
};

// The two numbers of a "Grid<column>x<row>" name, read as decimals.
bool ParseGridName(const std::string& name, double& gx, double& gy);

// Sum of n values by halving; the values are overwritten.
double HalvingSum(double* v, int64_t n);

class Groovy : public QyLensSolver {
 public:
  // frameCount: the frames of the shot, counted from firstFrame.
  explicit Groovy(int32_t frameCount, GroovyScene* scene = nullptr);
  ~Groovy() override;

  double gridaspadj = 1.0;
  int32_t frameCount = 0;
  std::vector<int32_t> framePoints;
  std::vector<double> trackerSq, frameSse, frameN;
  std::vector<std::unique_ptr<GroovyTracker>> trackers;
  int32_t mintrackers = 10;
  int32_t planar = 1;

  // Builds the grid trackers from the scene, replacing any earlier set, and
  // drops the trailing frames with fewer than "mintrackers".
  void CollectTrackers();
  void GetTrackers(std::vector<int32_t>& out) const override;
  void GetTrackerIds(std::vector<int64_t>& out) const override;
  double ErrorRms() override;
  KdvHold GetAttr(KdvInterp* interp, const char* name, int32_t line) override;
  int32_t SetAttr(const char* name, KdvRef* value) override;
  // One frame's fits; the squared residuals' sum, their count added to n.
  double FitHomography(int32_t j, double& n);
  double FitProjection(int32_t j, double& n);
  // RMS of one frame's residuals in normalised units; 0 without residuals or
  // outside the frames.
  double FrameErr(int32_t j);
  void SetErrors();
  void SaveTrk();

 protected:
  bool CallMore(KdvInterp* interp, const char* name, KdvRef* const* args, int32_t argc,
                int32_t line, KdvHold& result) override;

 private:
  GroovyScene* scene_;
  double Fit(int32_t j, double& n, bool projection);
  std::vector<double> design_, work_, v_, w_;
};
