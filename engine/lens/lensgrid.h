// Lens Grid Analysis: a tracked flat grid chart labelled into columns and rows,
// a camera with a radial lens fitted to every frame, one lens shared by all
// frames, and the lens file and shot settings that result. Works on plain
// position tables; the scene side fills them and applies the outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "numeric/varmet.h"
#include "numeric/xform.h"

class ParallelTaskPool;

// The trackers of one camera object over the shot's frames.
struct LensGridInput {
  double aspect = 1.0;                    // image width over height
  int32_t firstFrame = 0, lastFrame = 0;  // shot frame range, both included
  int32_t imageWidth = 0, imageHeight = 0;
  std::string objectName;
  std::vector<std::string> names;  // tracker names, in the object's list order
  // Per frame (from firstFrame) and tracker: normalised (u, v) and whether the
  // position is valid there. Index (frame - firstFrame) * names.size() + tracker.
  std::vector<Point> pos;
  std::vector<uint8_t> valid;
  std::vector<uint8_t> skip;  // per frame: 1 when the frame is skipped; may be empty

  int32_t TrackerCount() const { return static_cast<int32_t>(names.size()); }
  int32_t FrameCount() const { return lastFrame - firstFrame + 1; }
  void Resize(int32_t trackers);  // sizes pos and valid for the frame range
};

struct LensGridSettings {
  int32_t workflow = 1;  // 1 one pass (zoomed plates), 2 two passes (padded plates)
  int32_t higherOrder = 0;
  int32_t writeLensFile = 0;
  int32_t fixedCentre = 0;
  int32_t refFrame = 0;
  std::string lensTitle, lensPath;
};

struct LensGridResult {
  double centreU = 0.0, centreV = 0.0, rmsPixels = 0.0;
  int32_t width = 0, height = 0;
};

struct LensGridPoint {
  double weight = 1.0;
  int32_t tracker = 0;  // index into the input's tracker list
  int32_t column = -1000;
  int32_t row = -1000;
};

// Lens values (num2 .. logPersp) and one frame's pose (depth .. angles).
struct LensGridFrame {
  int32_t listIndex = 0;
  int32_t frame = 0;
  double num2 = 0, num3 = 0, num4 = 0, num5 = 0;
  double den2 = 0, den3 = 0, den4 = 0, den5 = 0, den6 = 0;
  double centreX = 0, centreY = 0;
  double spacingX = 0, spacingY = 0;
  double logPersp = 0;
  double depth = 0;
  double column0 = 0, row0 = 0;
  double angles[3] = {0, 0, 0};
};

struct CentralLineFit {
  double c4 = 0, c3 = 0, c2 = 0, c1 = 0, c0 = 0;
  double rms = 0;
  double centreIndex = 0, centrePos = 0, spacing = 0;
  double slope = 0, intercept = 0;
};

// (1 + num2 r^2 + .. + num5 r^5) / (1 + den2 r^2 + .. + den6 r^6); 1 at r = 0.
double LensRadialFactor(const LensGridFrame& lens, double r, double r2);

// A grid cell (column, row).
struct GridCell {
  int32_t column = 0, row = 0;
};

class LensGridAnalysis {
 public:
  LensGridAnalysis(const LensGridInput& input, const LensGridSettings& settings);

  const LensGridInput& in;
  LensGridSettings settings;
  double aspect;
  int32_t refFrame;
  int32_t imageWidth, imageHeight;
  double radialNorm[7] = {0, 0, 0, 0, 0, 0, 0};  // entries 2..6

  // The grid.
  std::vector<LensGridPoint> points;
  int32_t pointCount = 0;
  double indexScale = 0.0;
  int32_t minColumn = 1 << 30, minRow = 1 << 30;
  int32_t maxColumn = -(1 << 30), maxRow = -(1 << 30);
  std::string errorText;
  // The name each relabelled tracker takes, by tracker index (empty: unchanged).
  std::vector<std::string> newNames;

  // Analysed frames.
  std::vector<int32_t> frameList;
  int32_t frameCount = 0;
  std::vector<uint8_t> gridValid;  // frameCount x pointCount
  std::vector<Point> gridPos;      // aspect-corrected
  std::vector<LensGridFrame> frames;

  std::atomic<double> progress{0.0};
  std::atomic<int32_t> cancel{0};
  double rmsPixels = 0.0;
  // Frames whose first estimate failed (too few points on a central line).
  std::atomic<int32_t> estimateFailures{0};
  // Pool for the per-frame stages; null: the process-wide one.
  ParallelTaskPool* pool = nullptr;

  // Labelling at refFrame.
  int32_t AssignLabels();
  void SetLabel(int32_t tracker, int32_t column, int32_t row);
  // Aspect-corrected position of a tracker at a frame; false when not valid there.
  bool TrackerPos(int32_t tracker, int32_t frame, Point& out) const;
  int32_t TrackerAt(int32_t column, int32_t row, int32_t frame, Point& out) const;
  void WalkLine(int32_t tracker, int32_t column, double& spacing);
  int32_t NextAlong(int32_t from, Point& direction, double& spacing);
  void GrowLabels();
  void NeighbourSpacing(const LensGridPoint& p, int32_t dc, int32_t dr, double& smallest) const;
  struct Proposal {
    double error;
    int32_t tracker, column, row;
  };
  void ProposeNeighbour(const LensGridPoint& p, int32_t dc, int32_t dr, double limit,
                        std::vector<Proposal>& proposals);

  // Camera model.
  bool Valid(int32_t listIndex, int32_t k) const { return gridValid[size_t(listIndex) * pointCount + k] != 0; }
  const Point& Pos(int32_t listIndex, int32_t k) const { return gridPos[size_t(listIndex) * pointCount + k]; }
  double GridRms(const LensGridFrame& lens) const;

  // First estimate.
  int32_t EstimateFrame(LensGridFrame& rec) const;
  int32_t FitCentralLine(int32_t which, int32_t listIndex, CentralLineFit& out) const;
  void FitRadial(LensGridFrame& rec) const;
  bool LineBow(GridCell p, GridCell s, int32_t frame, double& bow) const;
  int32_t FindStraightLine(GridCell& p, GridCell s, GridCell t, int32_t frame) const;
  bool InterpolateStraightLine(GridCell p1, GridCell p2, GridCell s, int32_t frame, double& coord,
                               Point& pos) const;

  // Staged analysis (the worker's part: no scene access).
  int32_t Run(LensGridResult& result);
  int32_t SelectFrames();
  void ShareParams(int32_t mask);
  void CopyParams(const LensGridFrame& source, int32_t mask);
  void RunStage(int32_t flags);
  void FitAllPoses();
  void RefineCommonLens();
  // False, with the reason in errorText, when the fitted result cannot be
  // trusted: its error is not a number or above the largest accepted.
  bool CheckResult();
  bool Cancelled() const { return cancel.load(std::memory_order_relaxed) != 0; }

 private:
  void ParallelOverFrames(class ParallelTask& task);
  Point upDir_{0.0, -1.0};  // first upward step of the last column walked
};

// Largest remaining error (hpix) of a result that is applied to the shot; the
// fits are built for near-frontal views (tilt and pan within 5 degrees).
constexpr double kLensGridMaxRmsPixels = 3.0;
constexpr double kLensGridMaxTiltDegrees = 5.0;
// Fewer grid points than this are named as the likely cause of a failed fit.
constexpr int32_t kLensGridFewPoints = 49;

// The camera model's prediction of grid cell (c, r) for lens L and pose F;
// poly: the one-frame polynomial lens 1 + k2 r^2 + k3 r^3 + k4 r^4 (else the
// rational factor of L); clampNegative: a negative factor counts as 0.
Point PredictGridPoint(const LensGridFrame& L, const LensGridFrame& F, double c, double r, const double* poly,
                       bool clampNegative);
// The same with the pose's rotation and the perspective strength a prepared.
Point PredictGridPoint(const LensGridFrame& L, const LensGridFrame& F, const Transform& R, double a, double c,
                       double r, const double* poly, bool clampNegative);

// The one-frame fit of lens and pose with the polynomial lens; stage flags
// freeze shared values (1 centre, 2 spacingX, 4 spacingY, 8 logPersp, 16 num2,
// 32 num3, 64 num4).
class LensGridVarMetPoly : public VarMet {
 public:
  static int Fit(const LensGridAnalysis& a, int32_t flags, LensGridFrame& rec);
  LensGridVarMetPoly(const LensGridAnalysis& a, int32_t flags, const LensGridFrame& rec);
  double LowerBound(int i) override { return lo_[i]; }
  double UpperBound(int i) override { return hi_[i]; }
  int DerivKind(int i) override { return kind_[i]; }
  double Evaluate() override;
  int MaxIterations() override { return 120; }
  int Passes() override { return 5; }
  double DerivStep() override { return 5e-6; }
  double weightSum = 0.0;

 private:
  const LensGridAnalysis& a_;
  const LensGridFrame& rec_;
  std::vector<double> lo_, hi_;
  std::vector<int> kind_;
};

// One frame's pose under that frame's own lens values.
class PerFrameVarMetPoly : public VarMet {
 public:
  static int Fit(const LensGridAnalysis& a, LensGridFrame& rec);
  PerFrameVarMetPoly(const LensGridAnalysis& a, const LensGridFrame& rec);
  double LowerBound(int i) override { return lo_[i]; }
  double UpperBound(int i) override { return hi_[i]; }
  int DerivKind(int) override { return 2; }
  double Evaluate() override;
  int MaxIterations() override { return 120; }
  int Passes() override { return 5; }
  double DerivStep() override { return 5e-6; }
  double weightSum = 0.0;

 private:
  const LensGridAnalysis& a_;
  const LensGridFrame& rec_;
  std::vector<double> lo_, hi_;
};

// One lens fitted to all frames, their poses held.
class LensMasterPVarMet : public VarMet {
 public:
  static int Fit(const LensGridAnalysis& a, LensGridFrame& lens);
  LensMasterPVarMet(const LensGridAnalysis& a, const LensGridFrame& lens);
  double LowerBound(int i) override { return lo_[i]; }
  double UpperBound(int i) override { return hi_[i]; }
  int DerivKind(int i) override { return kind_[i]; }
  double Evaluate() override;
  int MaxIterations() override { return 120; }
  int Passes() override { return 5; }
  double DerivStep() override { return 5e-6; }
  LensGridFrame LensFromParams() const;

 private:
  const LensGridAnalysis& a_;
  const LensGridFrame& lens_;
  std::vector<double> lo_, hi_;
  std::vector<int> kind_;
};

// |p(x)| scaled by the image width, for the root of a central line's polynomial.
class QuinticRootVarMet : public VarMet {
 public:
  QuinticRootVarMet(double bound, double costFactor, const double c[5]);
  double LowerBound(int) override { return -bound_; }
  double UpperBound(int) override { return bound_; }
  int DerivKind(int) override { return 2; }
  double Evaluate() override;
  int MaxIterations() override { return 120; }
  int Passes() override { return 5; }
  double DerivStep() override { return 5e-6; }

 private:
  double bound_, costFactor_;
  double c_[5];
};

// ---- The outcome for the shot ----

// Padding fractions in the order left, top, right, bottom.
struct ShotPadding {
  double left = 0, top = 0, right = 0, bottom = 0;
};
// Padding that puts the distortion centre (uc, vc) at the padded image's centre;
// e = max(|uc|, |vc|), the padded image being 1 + e times the source.
ShotPadding CentrePadding(double uc, double vc, double* e);
// Multiplies each coefficient of r^k by scale^k.
void ScaleLensCoefficients(LensGridFrame& lens, double scale);
// The two-pass padding from the outer box of the corrected image (x0, y0, x1,
// y1): every side grown to fit, the padded width a multiple of 16. Answers the
// new padding and the padded-width ratio F for the coefficients.
ShotPadding PadToFitPadding(const ShotPadding& now, double x0, double y0, double x1, double y1, int32_t width,
                            int32_t height, double* ratio);
// Padded width in pixels.
int32_t PaddedWidth(const ShotPadding& p, int32_t width);
// One-pass zoom from the inner box: the largest of 0 and 1/|edge|; 0 when the box is inverted.
double ZoomToFillScale(double x0, double y0, double x1, double y1);

// The largest grid rectangle around column 0 and row 0 whose corner columns
// are complete at refFrame; false when there is none.
bool ChooseCheckRect(const LensGridAnalysis& a, GridCell& topLeft, GridCell& bottomRight);
// The normalised (u, v) of the last grid point at a cell, valid at frame.
bool GridCellUV(const LensGridAnalysis& a, GridCell cell, int32_t frame, Point& uv);

struct LensFileExtras {
  ShotPadding padding;  // the shot's padding when written
  double scale = 1.0;   // the shot's gyro fix scale at its first frame
  double rmsPixels = 0.0;
  int32_t higherOrder = 0;
};
// Writes the lens file through a temporary file that replaces path only when
// every write succeeded; the title is escaped. False with a reason in error.
bool WriteLensGridFile(const std::string& path, const std::string& title, const LensGridFrame& lens,
                       double aspect, const LensFileExtras& extras, std::string& error);
