// Curve editing in the camera view while the Flex panel is open: drawing a
// curve point by point, dragging control points and whole curves, inserting
// and deleting control points, removing keys, picking a flex's start or end
// point on an item, and the click that fills a curve from the selected
// trackers. Each action is one undo step; drags are live (every move rolls
// the group back and applies the whole change again), and the right button or
// a lost capture abandons them. The window side goes through a host.
#pragma once

#include <cstdint>
#include <string>

#include "numeric/xform.h"
#include "viewmodel/camera/camoverlay.h"

class SceneDoc;
class Thing;
struct RoughCurveImport;

// Modifier keys held with a mouse message.
constexpr int32_t kFlexShift = 1;
constexpr int32_t kFlexCtrl = 2;

// Drag states.
constexpr int32_t kFlexIdle = 0;
constexpr int32_t kFlexDragPoint = 5;
constexpr int32_t kFlexDragInserted = 6;
constexpr int32_t kFlexDragCurve = 7;
constexpr int32_t kFlexDrawing = 101;

// Cursor ids.
constexpr int32_t kFlexCursorPoint = 100;
constexpr int32_t kFlexCursorInsert = 107;

// FlexEndPick values.
constexpr int32_t kFlexPickStart = -2;
constexpr int32_t kFlexPickEnd = -3;

// What the overlay asks of the camera view and the panel.
class FlexOverlayHost {
 public:
  virtual ~FlexOverlayHost() = default;
  virtual void Refresh() {}
  virtual void Capture(bool on) { (void)on; }
  virtual void ShowCursor(bool on) { (void)on; }
  virtual void Warn(const std::string& text) { (void)text; }
  // The item under the window point (any kind), or null; the caller deletes it.
  virtual Thing* PickItem(SceneDoc& doc, double mx, double my) { return (void)doc, (void)mx, (void)my, nullptr; }
  // The rough-import dialog over the record; true when confirmed.
  virtual bool AskRoughImport(RoughCurveImport& imp) { return (void)imp, true; }
};

// The camera view as the overlay sees it.
struct FlexView {
  CamOvlFrame fr;
  int32_t object = -1;  // the view's object
  int32_t highDpi = 0;
};

// One gesture's state.
struct FlexEditState {
  int32_t mode = kFlexIdle;  // or a spinner's control id while it is dragged
  Point downPx;               // window pixels of the press
  Point downPos;              // its normalised image point
  bool moved = false;
  Point dragRef{1e30, 1e30};  // the moving point of a drawing
};

// The normalised image point of a window pixel.
Point FlexWindowToImage(const CamOvlFrame& fr, double mx, double my);

// The current flex (-1 none) and, through curve, the current curve (-1 none),
// from the current item: a flex item gives its flex, a curve item the curve
// and its flex.
int32_t CurrentFlex(SceneDoc& doc, int32_t* curve = nullptr);

// The camera of an object: itself when it is one, else up its parent chain;
// -1 without one.
int32_t FlexCameraOf(const SceneDoc& doc, int32_t object);

// Places the current flex's start (FlexEndPick -2) or end (-3) point at the
// item's world position at the current frame, in the flex's parent space;
// then FlexEndPick is 0. Trackers, seeds, extra points and flex points only.
void SetFlexEndFromThing(SceneDoc& doc, const Thing* item);

class FlexOverlay {
 public:
  FlexOverlay(SceneDoc& doc, FlexOverlayHost& host) : doc_(doc), host_(host) {}
  ~FlexOverlay();

  // Non-zero when the message was taken.
  int32_t LeftDown(const FlexView& v, double mx, double my, int32_t mods);
  int32_t Move(const FlexView& v, double mx, double my, int32_t mods);
  int32_t LeftUp(const FlexView& v, double mx, double my, int32_t mods);
  int32_t RightDown(const FlexView& v, double mx, double my, int32_t mods);
  // A lost capture: as the right button during a gesture, without the release.
  int32_t CaptureLost();
  // The cursor id over the point, 0 when the view keeps its own.
  int32_t Cursor(const FlexView& v, double mx, double my, int32_t mods);

  FlexEditState st;

 private:
  bool ViewsActive(const FlexView& v) const;
  Thing* Pick(const FlexView& v, double mx, double my, double* param);
  // LeftDown's presses in the curve-import mode and on a curve.
  bool PressCurveImport(double mx, double my);
  bool PressCurve(Thing& hit, int32_t curve, double u, bool shift);
  void DrawPoint(Point at);
  int32_t EndGesture(bool release);
  bool Valid();

  SceneDoc& doc_;
  FlexOverlayHost& host_;
};
