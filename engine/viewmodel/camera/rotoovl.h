// Roto spline editing in the camera view: the mouse gestures of the Roto
// panel's overlay as plain arithmetic on shot coordinates. Each gesture is
// one undo step opened at the press and accepted at the release; drags are
// live (every move rolls the scene back to the press and applies the whole
// change again); the right button, Escape or a lost capture abandon it (a
// drawing made point by point is ended instead, kept with three points). The
// window side (capture, cursor, redraw, message boxes) goes through a small
// host interface.
#pragma once

#include <cstdint>
#include <string>

#include "numeric/xform.h"
#include "viewmodel/camera/camoverlay.h"

class SceneDoc;

// Modifier keys held with a mouse message.
constexpr int32_t kRotoShift = 1;
constexpr int32_t kRotoCtrl = 2;
constexpr int32_t kRotoAlt = 4;

// Editing modes.
constexpr int32_t kRotoIdle = 0;
constexpr int32_t kRotoDragPoints = 5;
constexpr int32_t kRotoTranslate = 55;
constexpr int32_t kRotoRotate = 56;
constexpr int32_t kRotoScale = 57;
constexpr int32_t kRotoScaleRotate = 58;
constexpr int32_t kRotoDrawPoints = 101;
constexpr int32_t kRotoDrawBox = 102;
constexpr int32_t kRotoDrawCircle = 103;

// The panel's toggle buttons that give the empty-space press its meaning.
enum class RotoTool { None, Create, Circle, Box, ImportTracker };

// Cursor ids of the gestures.
constexpr int32_t kRotoCursorPoint = 100;
constexpr int32_t kRotoCursorRotate = 101;
constexpr int32_t kRotoCursorScale = 102;
constexpr int32_t kRotoCursorInsert = 107;

// What the overlay asks of the camera view and the panel.
class RotoOverlayHost {
 public:
  virtual ~RotoOverlayHost() = default;
  virtual void Refresh() {}
  virtual void Capture(bool on) { (void)on; }
  virtual void ShowCursor(bool on) { (void)on; }
  // Makes the view's camera the active object.
  virtual void ActivateShot(SceneDoc& doc, int32_t camera);
  // The tool button switched itself off after one use.
  virtual void ToolDone(RotoTool tool) { (void)tool; }
  virtual void Warn(const std::string& text) { (void)text; }
  // 1 yes, 0 no, -1 cancel.
  virtual int32_t AskYesNoCancel(const std::string& text) { return (void)text, -1; }
};

// The state of one gesture, kept for the panel.
struct RotoEditState {
  int32_t mode = kRotoIdle;  // or a spinner's control id while it is dragged
  int32_t spline = -1;
  int32_t track = -1;  // -1: the outline was hit
  Point pressPx;       // window pixels
  Point pressPos;      // shot coordinates
  bool moved = false;
  bool keyAll = false;       // "Key all CPs if any"
  bool stickyTool = false;   // the tool was switched on with Shift held
  RotoTool tool = RotoTool::None;
  Point lastPos{1e30, 1e30};  // the last cursor position in shot coordinates
};

// Corner flag of points drawn one by one; flipped by double-clicks while drawing.
extern bool gRotoDefaultCorner;

// The camera view as the overlay sees it.
struct RotoView {
  CamSplineView spl;  // frame mapping, camera object, view flags, DPI
  int32_t shot = -1;
  bool cameraActive = false;  // the view's camera is the active object
};

// The shot point of a window pixel for a spline of the aspect.
Point RotoWindowToShot(const CamOvlFrame& fr, double mx, double my, double aspect);

class RotoOverlay {
 public:
  RotoOverlay(SceneDoc& doc, RotoOverlayHost& host) : doc_(doc), host_(host) {}
  ~RotoOverlay();

  // Non-zero when the message was taken.
  int32_t LeftDown(const RotoView& v, double mx, double my, int32_t mods);
  int32_t Move(const RotoView& v, double mx, double my, int32_t mods);
  int32_t LeftUp(const RotoView& v, double mx, double my, int32_t mods);
  int32_t DoubleClick(const RotoView& v, double mx, double my, int32_t mods);
  int32_t RightDown(const RotoView& v, double mx, double my, int32_t mods);
  // Escape or a lost capture: the gesture under way is abandoned.
  int32_t Cancel();
  // The cursor id over the point, 0 when the view keeps its own.
  int32_t Cursor(const RotoView& v, double mx, double my, int32_t mods);

  // Imports the selected tracker's path into the hit control point.
  bool ImportTrackerToCP(int32_t mods);

  RotoEditState st;

 private:
  int32_t Hit(const RotoView& v, double mx, double my, int32_t& track, double* frac);
  // LeftDown's presses on a spline and off the splines.
  void PressSpline(int32_t s, int32_t track, double frac, int32_t mods);
  void PressCreate(const RotoView& v, double mx, double my);
  bool Valid();
  void AppendPoint(Point at);
  void ApplyDrag(Point c);
  void EndDrawing();
  void ToolUsed(RotoTool tool);

  SceneDoc& doc_;
  RotoOverlayHost& host_;
};
