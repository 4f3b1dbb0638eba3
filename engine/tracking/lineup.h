// The line-up camera fit behind scene alignment from checklines: from a grid
// of starting orientations a small fit places a camera at distance 1 from the
// world origin, turns it and, when asked, sets its field of view so that the
// lines drawn in its image follow their world axes and the on-axis lines pass
// through the image of the origin. Fits share only read-only state and run
// one candidate per chunk on the worker pool.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/varmet.h"
#include "numeric/xform.h"

class SceneDoc;

// Line type bits: the axis (1 X, 2 Y, 3 Z), on the axis itself, of known length.
enum : int32_t { LINEUP_AXIS_MASK = 3, LINEUP_ON_AXIS = 256, LINEUP_HAS_LENGTH = 512 };

// One checkline in normalised image coordinates, undistorted.
struct LineupLine {
  double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = 0.0;
  int32_t flags = 0;
  int32_t line = 0;  // its index in the object's checklines
};

// One starting orientation and its fitted result.
struct LineupCandidate {
  std::vector<LineupLine> lines;
  double aspect = 1.5;
  double stateFov = 0.7853981633974483;
  bool solveFov = false;
  double knownLength = 0.0;
  int32_t lengthLine = -1;
  double a = 0.0, b = 0.0, c = 0.0;  // start azimuth, elevation, roll (radians)
  Transform pose;                    // camera to world, camera at distance 1 from the origin
  double fov = 0.7853981633974483;
  double error = -1.0;
  int32_t index = 0;  // place in the starting grid
};

// What the search needs of a run: the lines and settings, the grid steps in
// degrees and the candidates.
struct LineupState {
  std::vector<LineupLine> lines;
  double aspect = 1.5;
  double fov = 0.7853981633974483;  // radians, used unless solved
  bool solveFov = false;
  double knownLength = 0.0;
  int32_t lengthLine = -1;
  double elevStep = 16.0, aziStep = 15.0, rollStep = 20.0;
  int32_t imageWidth = 1920;  // pixels; the errors are scaled by the full width
  std::vector<LineupCandidate> candidates;

  // The run in a scene (LoadLineupLines, AlignSceneFromLines); the search reads none of these.
  SceneDoc* doc = nullptr;
  int32_t object = -1, camera = -1, shot = -1;
  int32_t frame = 0;                 // the checkline frame
  double worldSize = 100.0;          // the object's world size
  int32_t axisLines[3] = {0, 0, 0};  // lines along X, Y, Z
  int32_t onAxisLines[3] = {0, 0, 0};
  std::vector<int32_t> storedFlags;  // each working line's type as stored
  Transform pose;                    // the solution shown
  double fovUsed = 0.7853981633974483;
  double error = 0.0;
  int32_t shown = 0;  // index of the solution shown
};

// The fit of one candidate.
class LineupVarMet : public VarMet {
 public:
  explicit LineupVarMet(const LineupCandidate& cand);
  double LowerBound(int i) override;
  double UpperBound(int i) override;
  double Evaluate() override;
  int MaxIterations() override { return 50; }
  int Passes() override { return 6; }
  // Central differences: a forward step on the focal factor, whose range is
  // wide, leaves the field of view a fifth of a degree off.
  int DerivKind(int) override { return 2; }

  // The pose of the parameters x (5 angles).
  Transform PoseOf(const double* x) const;
  // Runs the fit from the start; false when it failed.
  bool Fit();

  const LineupCandidate& cand;
  double aspect, invAspect;
  bool solveFov;
  Transform K, U, O;
  double f;
  double gradTol = 1e-5;

 protected:
  // The cost is a distance in image widths, far below 1: the gradient test
  // is taken relative to the cost at the start.
  double GradTol() override { return gradTol; }
};

// The candidates of the state's grid.
void MakeLineupCandidates(LineupState& s);
// One fit: the candidate's pose, field of view and error (-1 failed).
void FitLineupCandidate(LineupCandidate& c);
// Fits every candidate (on the pool when it has workers), ranks them by error
// (equal errors by grid index), scales the errors to pixels of the full image
// width and keeps those below 24 whose on-axis lines run along their axes.
void SearchLineupCandidates(LineupState& s, ParallelTaskPool* pool);
// 0 when an on-axis line runs towards the negative end of its axis.
int32_t CheckOnAxisDirections(const LineupCandidate& c);
// Scales the position of pose (camera at distance 1) to the scene: by the
// known length of the length line, else to half the world size.
void ScaleLineupPose(Transform& pose, double fov, const LineupState& s, double worldSize);

// What an alignment run asks of the program besides its message boxes
// (UiMessageBox, title "Zentrovue") and the status line: the views after a
// solution was moved into place, and the pool of the fits. The base is the
// headless form: nothing to show, the fits on the process pool.
class LineupUi {
 public:
  virtual ~LineupUi() = default;
  // Every view zoomed to fill (command 30054) and the main windows redrawn.
  virtual void Show(SceneDoc& doc) { (void)doc; }
  // The main windows redrawn.
  virtual void Redraw(SceneDoc& doc) { (void)doc; }
  virtual ParallelTaskPool* Pool();
};

// Fills the run from state.doc, state.object and state.frame: the camera (the
// end of the object's parent chain), its shot, aspect and image width, the
// world size, and the lines with an axis, undistorted through the camera's
// lens at the current frame, with their counts and the length line.
void LoadLineupLines(LineupState& s);
// Checks the lines, decides on solving the field of view and makes on-axis
// lines where the origin needs them (asking whether to keep them); 0 stops.
int32_t PrepareLineupLines(LineupState& s);
// Aligns the scene to the object's checklines: searches the starting grid,
// moves the object and what hangs on it into the best solution (with ask, one
// solution after another until the user takes one) as one step "Align
// Scene". Answers 1 when a solution was accepted.
int32_t AlignSceneFromLines(LineupState& s, LineupUi& ui, bool ask);
// Drops the candidates.
void FreeLineupState(LineupState& s);

class LineupTaskWorker : public ParallelTask {
 public:
  explicit LineupTaskWorker(LineupState& state) : s(state) {}
  void Run(int first, int count, int worker) override;
  LineupState& s;
};
