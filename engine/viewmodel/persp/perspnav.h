// Mouse handling and navigation of the perspective view: the drag states of
// the window's buttons, the Alt drags of Maya-style navigation, the wheel, and
// the pan, look, orbit and dolly of the view camera about its pivot. The
// window translates its messages into calls here and does what the hooks ask.
#pragma once

#include <cstdint>
#include <string>

#include "numeric/xform.h"

class Perspect;
class SceneDoc;

// Mouse messages as the window passes them (the Win32 numbers).
enum : int32_t {
  PMSG_MOUSEMOVE = 0x0200,
  PMSG_LBUTTONDOWN = 0x0201,
  PMSG_LBUTTONUP = 0x0202,
  PMSG_LBUTTONDBLCLK = 0x0203,
  PMSG_RBUTTONDOWN = 0x0204,
  PMSG_RBUTTONUP = 0x0205,
  PMSG_MBUTTONDOWN = 0x0207,
  PMSG_MBUTTONUP = 0x0208,
  PMSG_CAPTURECHANGED = 0x0215,
};
// Key and button flags of the messages.
enum : int32_t { PMK_LBUTTON = 1, PMK_RBUTTON = 2, PMK_SHIFT = 4, PMK_CONTROL = 8, PMK_MBUTTON = 16 };
// Keys read with the asynchronous key state.
enum : int32_t { PVK_SHIFT = 0x10, PVK_CONTROL = 0x11, PVK_C = 'C', PVK_Z = 'Z', PVK_APOSTROPHE = 0xDE };
// Cursors: the program's move and rotate cursors, the cross and the four-way arrow.
enum : int32_t { PCUR_MOVE = 100, PCUR_ROTATE = 101, PCUR_CROSS = 32515, PCUR_SIZEALL = 32646 };

// What the machine needs of the pointer and the keys. The base class is the
// headless form: no window, no keys down.
class PerspPointerHooks {
 public:
  virtual ~PerspPointerHooks() = default;
  virtual void Capture(Perspect& v) { (void)v; }
  virtual void Release(Perspect& v) { (void)v; }
  // Shows cursor id, keeping the one shown before for RestoreCursor.
  virtual void SetCursor(Perspect& v, int32_t id) { (void)v, (void)id; }
  virtual void RestoreCursor(Perspect& v) { (void)v; }
  virtual void ShowCursor(bool show) { (void)show; }
  // Puts the cursor at a client point of the view.
  virtual void CursorTo(Perspect& v, int32_t x, int32_t y) { (void)v, (void)x, (void)y; }
  // Wraps the cursor at the monitor edge, shifting the anchor with it.
  virtual void WrapCursor(Perspect& v, int32_t x, int32_t y, int32_t* ax, int32_t* ay) {
    (void)v, (void)x, (void)y, (void)ax, (void)ay;
  }
  virtual bool KeyDown(int32_t vk) {
    (void)vk;
    return false;
  }
  virtual void Beep() {}
};

// What the machine needs of the view's window and the rest of the program.
// The base class is the headless form: every question cancelled.
class PerspNavHooks {
 public:
  virtual ~PerspNavHooks() = default;
  // The Maya-style question: 1 yes, 0 no, -1 cancel.
  virtual int32_t AskMayaNav() { return -1; }
  // Redraws the view at once with its children.
  virtual void RedrawView(Perspect& v) { (void)v; }
  virtual void RedrawAll(SceneDoc& doc) { (void)doc; }
  // The context menu at a client point (its check marks set first).
  virtual void OpenMenu(Perspect& v, int32_t x, int32_t y) { (void)v, (void)x, (void)y; }
  virtual void SetStatusText(const char* text) { (void)text; }
  virtual void UpdateToolbarStates(Perspect& v) { (void)v; }
  // A left click without movement: the click selection.
  virtual void ClickSelect(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) {
    (void)v, (void)x, (void)y, (void)keys, (void)alt;
  }
  // The time bar's client left and right edges; false when there is none.
  virtual bool TimeBarClient(SceneDoc& doc, int32_t& left, int32_t& right) {
    (void)doc;
    left = right = 0;
    return false;
  }
  // Tracks every geometric hierarchy of the scene to frame.
  virtual void GeoHTrackAll(SceneDoc& doc, int32_t frame, bool backwards) { (void)doc, (void)frame, (void)backwards; }
};

// The notes the view shows. The base class is the headless form: no note.
class PerspNoteHooks {
 public:
  virtual ~PerspNoteHooks() = default;
  // The note under a client point at frame, -1 for none.
  virtual int32_t PickNote(Perspect& v, int32_t frame, int32_t x, int32_t y) {
    (void)v, (void)frame, (void)x, (void)y;
    return -1;
  }
  // The notes editor shows the note (when open).
  virtual void ShowNote(SceneDoc& doc, int32_t row) { (void)doc, (void)row; }
  virtual void OpenNoteSettings(SceneDoc& doc, int32_t row) { (void)doc, (void)row; }
};

// Install the hooks (null restores the headless default); each returns the previous ones.
PerspNavHooks* SetPerspNavHooks(PerspNavHooks* hooks);
PerspNavHooks& CurrentPerspNavHooks();
PerspPointerHooks* SetPerspPointerHooks(PerspPointerHooks* hooks);
PerspPointerHooks& CurrentPerspPointerHooks();
PerspNoteHooks* SetPerspNoteHooks(PerspNoteHooks* hooks);
PerspNoteHooks& CurrentPerspNoteHooks();

// Handle drags and spinal editing are other parts' work; these are their
// entry points as the machine calls them.
struct PerspHandleDrag {
  // Places the dragged item for the point (state 3 move, 4 rotate).
  void (*drag)(Perspect& v, int32_t state, int32_t x, int32_t y, int32_t keys) = nullptr;
  void (*spinalBegin)(SceneDoc& doc, int32_t kind) = nullptr;
  void (*spinalDrag)(SceneDoc& doc) = nullptr;
  void (*spinalRelease)(SceneDoc& doc) = nullptr;
  void (*spinalAbort)(SceneDoc& doc) = nullptr;
};
void SetPerspHandleDrag(const PerspHandleDrag& d);

// The wheel's remainder of less than a notch, shared by every perspective view.
extern int32_t perspWheelRemainder;

// The world point where the ray through the client point meets the view's
// grid plane; false when the ray runs along the plane.
bool PerspGridPoint(const Perspect& v, int32_t x, int32_t y, Vector& out);
// The status line of a mouse move at the point.
std::string PerspPositionStatus(Perspect& v, int32_t x, int32_t y);
// A position in the scene's axis convention (0 x y z, 1 x z -y, 2 x z y;
// any other value reads as 0).
Vector PerspShownAxes(const Vector& p, int32_t convention);
// World units per pixel at the navigation orbit point.
double NavScale(Perspect& v);
// Scrolls a time bar of the client edges left..right (pixels per frame ppf,
// scroll offset) so that frame shows whole.
void PerspKeepFrameVisible(double ppf, int32_t& offset, int32_t left, int32_t right, int32_t frame);
