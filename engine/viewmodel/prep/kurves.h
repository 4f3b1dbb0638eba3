// The colour-curve editor without its window: plot geometry, hit tests,
// the mouse editing of control points and range markers with their undo
// steps, the buttons' and menu's commands, and the hover texts. The window
// (gui/views/kurves.cpp) forwards its messages here and draws what this
// holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "imaging/colorcurve.h"
#include "imaging/kurvehist.h"
#include "scene/shotprep.h"
#include "viewmodel/prep/prepui.h"

class SceneDoc;
class VucEntry;


// Plot rectangle in view pixels and the data range it shows.
struct KurvePlot {
  int32_t left = 20, top = 10, right = 100, bottom = 100;
  double range[4] = {0, 0, 1, 1};  // input minimum, output minimum, input maximum, output maximum
  int32_t highDpi = 0;

  double Scale() const { return highDpi ? 2.0 : 1.0; }
  double Px(double x) const { return left + (x - range[0]) / (range[2] - range[0]) * (right - left); }
  double Py(double y) const { return bottom - (y - range[1]) / (range[3] - range[1]) * (bottom - top); }
  double Dx(double px) const { return range[0] + (px - left) / (right - left) * (range[2] - range[0]); }
  double Dy(double py) const { return range[1] + (bottom - py) / (bottom - top) * (range[3] - range[1]); }
  // Samples drawn and hit-tested: one every 4 pixels of width.
  int32_t Samples() const { return (right - left) / 4; }
};

// The plot of a view of the given client size.
KurvePlot MakeKurvePlot(int32_t width, int32_t height, int32_t highDpi, const double range[4]);

// The curve at n samples evenly from the input minimum to the maximum.
void SampleKurve(const CurveKnots& knots, const KurvePlot& plot, int32_t n, std::vector<CurvePoint>& out);

// Squared pixel distance at which a control point is hit.
constexpr double kKurvePointHit2 = 43.2;

// Hit on a channel's points (index) or its sampled line (-1) at pixel (x, y);
// tol is the line tolerance in pixels.
bool HitKurveChannel(const std::vector<CurvePoint>& points, const std::vector<CurvePoint>& samples,
                     const KurvePlot& plot, double x, double y, double tol, int32_t* index);
// The input marker: tip at the pixel of (1, 0), 8 px half-width, 14 px high, pointing up.
bool HitInputMarker(const KurvePlot& plot, double x, double y);
// The output marker: tip at the pixel of (0, 1), 14 px long, 8 px half-height, pointing right.
bool HitOutputMarker(const KurvePlot& plot, double x, double y);

// The edit channel after the shown set changed: Y or R, else G or B, else S, else -1.
int32_t PickEditChannel(int32_t shown);

// Where a point at data x goes among the points, or -1 when it would come
// within 8 px of a neighbour.
int32_t KurveInsertIndex(const std::vector<CurvePoint>& points, const KurvePlot& plot, double x);
// Point i dragged to pixel (px, py): kept 8 px from its neighbours and within the range.
CurvePoint KurveDragTarget(const std::vector<CurvePoint>& points, int32_t i, const KurvePlot& plot, double px,
                           double py);
// A range maximum after its marker was dragged to value v.
double KurveMarkerMaximum(double maximum, double v);

// The crowding rule's controls, in dialog pixels (left, right edges).
struct KurveCrowd {
  int32_t sEnableRight, hInLeft, hInRight, hOutLeft, hOutRight, yShowLeft, showLeft, showRight, enablesLeft,
      enablesRight;
  int32_t gap = 4;
};
// Visibility of "H In" (bit 0), "H Out" (1), "Show" (2) and "Enables" (3).
int32_t KurveCrowdedVisible(const KurveCrowd& c);

const char* KurveChannelName(int32_t c);
char KurveChannelLetter(int32_t c);
std::string KurveDragName(int32_t c, int32_t i);
std::string KurvePointTip(int32_t c, int32_t i, CurvePoint p, bool keyed);
std::string KurveLineTip(int32_t c);
std::string KurveInputTip(double maximum);
std::string KurveOutputTip(double maximum);
std::string KurveMovedStatus(int32_t i, CurvePoint p);

// Mouse modes.
enum KurveEditMode : int32_t { KURVE_NONE = 0, KURVE_DRAG = 10, KURVE_NEWDRAG = 11, KURVE_INMARK = 12,
                               KURVE_OUTMARK = 13, KURVE_SCRUB = 55 };

// Hit-test answers besides a channel 0 to 4.
constexpr int32_t kKurveHitNone = -1, kKurveHitInput = -2, kKurveHitOutput = -3;

// What a right press asks of the window.
enum KurveRightAction : int32_t { KURVE_RIGHT_NONE = 0, KURVE_RIGHT_MENU = 1, KURVE_RIGHT_REDRAW = 2,
                                  KURVE_RIGHT_EDITED = 3 };

// A mouse message as the editor takes it.
enum KurveEventKind : int32_t {
  KURVE_EV_LEFT_DOWN,
  KURVE_EV_MOVE,
  KURVE_EV_LEFT_UP,
  KURVE_EV_DOUBLE,
  KURVE_EV_RIGHT_DOWN,
  KURVE_EV_MIDDLE_DOWN,
  KURVE_EV_MIDDLE_UP,
  KURVE_EV_CAPTURE_LOST,  // to another window
};
struct KurveEvent {
  KurveEventKind kind = KURVE_EV_MOVE;
  int32_t x = 0, y = 0;  // client point
  uint32_t keys = 0;     // the message's key state (MK_ bits)
};

// The window the editor sits on, as its mouse handling uses it.
class KurveWindow {
 public:
  virtual ~KurveWindow() = default;
  virtual void Capture() = 0;
  // The capture let go, when the view holds it.
  virtual void Release() = 0;
  // The editor, and the preprocessor's views of the shot.
  virtual void Redraw() = 0;
  virtual void RedrawViews() = 0;
  // The preprocessor panel after a new point, and the dialog's buttons.
  virtual void RefreshPanel() = 0;
  virtual void UpdateButtons() = 0;
  virtual void Status(const std::string& text) = 0;
  // Time scrubbing with Ctrl and the middle button.
  virtual void BeginScrub(uint32_t keys, int32_t x, int32_t y) = 0;
  virtual void DragScrub(uint32_t keys, int32_t x, int32_t y) = 0;
  virtual void EndScrub(bool cancelled) = 0;
  // The context menu at a client point.
  virtual void Menu(int32_t x, int32_t y) = 0;
};

class KurveEditor {
 public:
  KurveEditor(SceneDoc& doc, int32_t shot) : doc(doc), shot(shot) {}

  // Client size; reads the shot's range.
  void SetView(int32_t width, int32_t height);
  int32_t KeyFrame() const;
  int32_t Enables() const;

  int32_t HitTest(double x, double y, int32_t* index);
  bool HitTestChannel(double x, double y, int32_t c, int32_t* index);
  // Adds a point to the edit channel at data (x, y) keyed at the key frame.
  int32_t AddControlPoint(double x, double y);

  // Mouse. Each answers true when the preprocessor's views need a redraw.
  bool LeftDown(int32_t x, int32_t y);
  bool Move(int32_t x, int32_t y, std::string* status);
  bool LeftUp();
  // Right press or capture loss: ends a mode, abandoning its group.
  bool Cancel();
  KurveRightAction RightDown(int32_t x, int32_t y, bool shift);
  bool DoubleClick(int32_t x, int32_t y);
  // One mouse message: the mode it starts, moves or ends and what the
  // window does for it (capture, redraws, scrubbing, the menu).
  void Mouse(const KurveEvent& e, KurveWindow& w);

  // Buttons.
  void ToggleEnable(int32_t c);
  void ClickShow(int32_t c, bool right);
  void ClickHistogram(int32_t which);
  // A menu command; false for an unknown id. Write: the cube file writer
  // (null: the command does nothing).
  bool MenuCommand(int32_t id);
  bool TipText(int32_t x, int32_t y, std::string& text);

  // The view settings kept in the view's cache entry: edit channel, shown
  // channels, histogram mode and kernel. Loading keeps the current value of
  // any that is missing or out of range (an edit channel that is not a
  // channel picks one among the shown).
  void SaveViewSettings(VucEntry& e) const;
  void LoadViewSettings(const VucEntry& e);

  // Histograms of mode 1 or 2 at the current frame (false without an image).
  bool ComputeHistograms(int32_t mode);

  SceneDoc& doc;
  int32_t shot;
  bool keyAtCurrent = false;
  int32_t highDpi = 0;
  double lineTol = 4.0;
  int32_t edit = 0, shown = 1, histMode = 1, kernel = 5, clip = 1;
  KurvePlot plot;
  int32_t width = 0, height = 0;
  int32_t mode = KURVE_NONE;
  bool releasing = false;  // the capture goes at a release: its loss ends nothing
  int32_t startX = 0, startY = 0;
  bool moved = false;
  int32_t dragIndex = -1;
  KurveHist hists[5];

 private:
  void RightPress(const KurveEvent& e, KurveWindow& w);

  void Points(int32_t c, std::vector<CurvePoint>& out) const;
  void EnableAtReset(int32_t c);
};
