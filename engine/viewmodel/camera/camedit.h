// Editing in the camera view that needs no window: the mouse modes and their
// undo groups (a live drag marks its group at the press and at each move rolls
// back to the mark and applies the whole change from the press again, so one
// group holds the final state; a cancel abandons it), the drag arithmetic
// (thresholds, the handle growth, the spot snap), wheel zoom and pan, the
// status read-out and where the tracker pop-up goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/base/pick.h"

class SceneDoc;
class Thing;

// The document's mouse modes.
enum CamMouseMode : int32_t {
  CAMM_IDLE = 0,
  CAMM_MENU = -1,        // right button: zoom by vertical motion, or the context menu
  CAMM_PAN = 1,          // middle button
  CAMM_CREATE = 2,       // a tracker made at the click and dragged
  CAMM_MOVE = 3,         // a tracker dragged
  CAMM_CHECKLINE = 4,    // a checkline end dragged
  CAMM_LASSO = 8,
  CAMM_LASSO_CTRL = 88,
  CAMM_SIZE = 10,        // the size handle
  CAMM_SEARCH = 11,      // the search-area handle
  CAMM_OFFSET = 20,      // the offset marker
  CAMM_RAWKEY = 21,      // the tracker moved, its offset point kept
  CAMM_ADD_CHECKLINE = 32,
  CAMM_NOTE = 42,
  CAMM_SCRUB = 55,       // Ctrl + middle button
  CAMM_CROSS = 70,       // 70-73: the crosshair handles
};

// A camera view's mouse state: the drag's mode and the client point of the
// press; set once a right, offset or note drag moved; the drag's reference
// point; the pan at a middle press; the grabbed checkline end; set once a
// tracker or checkline drag passed its threshold; the identity of the dragged
// tracker (an undo or remote edit that removes it ends the drag); the note
// dragged; an offset drag runs.
struct CamDrag {
  int32_t mouseMode = CAMM_IDLE;
  int32_t mousePressX = 0, mousePressY = 0;
  int32_t mouseMoved = 0;
  int32_t mouseLastX = 0, mouseLastY = 0;
  Point savedPan;
  int32_t cklHandle = 0;
  int32_t dragDirty = 0;
  int64_t dragTracker = 0;
  int64_t dragNote = 0;
  int32_t offsetDragging = 0;
};

// ---- zoom and pan

// The wheel's zoom: zoom * sqrt(2)^(units / 120) held to [M / 1280, M],
// M = 64 * (highDpi + 1).
double CamWheelZoom(double zoom, int32_t units, int32_t highDpi);
// Zooms by wheel units about the client point: the image point under it stays
// there. aspect: the shot's (for the fit).
void CamZoomAbout(CamGeom& g, int32_t units, double x, double y, int32_t highDpi, double aspect);
// "Zoom: %.1lf%%", or "X Zoom: %.1lf%%   Y Zoom: %.1lf%%" when the two
// scales differ by 0.001 or more.
std::string CamZoomStatus(const CamGeom& g);
// The shot's image aspect for the fit; 0 when it holds none (or shot is -1).
double CamShotAspect(const SceneDoc& doc, int32_t shot);
// Pans by fractions of the client size, then fits.
void CamPanBy(CamGeom& g, double fx, double fy, double aspect);

// ---- drag arithmetic

// A motion of client pixels in normalised image units.
Point CamNormDelta(const CamGeom& g, double dx, double dy);
// A size or search value grown by 0.3 times the normalised delta, each
// component at least minimum (0.0001 for sizes, 0 for search areas).
Point CamGrowHandle(const Point& value, const Point& delta, double minimum);
constexpr double kCamHandleGain = 0.3;
constexpr double kCamMinSize = 0.0001;
// Whether a press-to-point motion passed the drag threshold: more than 4
// pixels (shifted by highDpi) in x or y.
bool CamPastThreshold(int32_t dx, int32_t dy, int32_t highDpi);
// Whether a spot tracker snaps from pos to the refined point: within 4 / imgW
// and 4 / imgH normalised units.
bool CamSpotSnaps(const Point& pos, const Point& refined, int32_t imgW, int32_t imgH);

// ---- the status read-out

// "X: %10.1lf\tY: %10.1lf\tU: %10.4lf\tV: %10.4lf\t%s: %s%s".
std::string CamStatusText(const Point& pixel, const Point& norm, bool locked, const std::string& selection,
                          bool zdropLock);
// The pixel read-out with Ctrl: 8-bit values then floats (alpha: four of each).
std::string CamPixelStatus(int32_t x, int32_t y, const int32_t rgba8[4], const double flt[4], bool alpha);

// ---- the tracker pop-up

// Whether a click (drag false) or a drag opens the pop-up: popupTkMd 0 never,
// 1 on a drag, 2 on a click too; exactly one selected tracker, not locked and
// not planar.
bool CamPopupWanted(int32_t popupMode, bool drag, int32_t selected, bool locked, bool planar);
// The side of the pop-up along one axis: +1 (right or below) when the
// tracker lies more than a sixth of the view before the middle, or within
// the middle band with the pop-up's centre not before the tracker; else -1.
int32_t CamPopupSide(double tracker, double viewCentre, double viewExtent, double popupCentre);
// The pop-up's top-left corner from its centre, held inside the view's
// window rectangle (left within [view.l, view.r], top within [view.t, view.b]).
void CamPopupCorner(double cx, double cy, int32_t w, int32_t h, const PickRect& view, int32_t& left, int32_t& top);
// The pop-up's client side: ((size << highDpi) * dialog base height) / 8.
int32_t CamPopupSize(int32_t sizePref, int32_t highDpi, int32_t baseUnitHeight);

// ---- the modes on the document

// What a tracker made by a click takes from the tracker panel (when open).
struct CamTrkCreate {
  bool fromPanel = false;   // false: the new tracker keeps its defaults
  int32_t type = -1;        // -1 or 4: the preference defaultTrackerType
  int32_t channel = 0;
  double size = 0.02, aspect = 1.0;
  double searchU = 0.03, searchV = 0.03;
  double gainStops = 0.0;   // TRACKER_GAIN = 2^-gainStops
  double brite = 0.0;
  int32_t autoKey = 0, mix = 0;
  int32_t zwt = 0;
  double weight = 1.0;
  int32_t colour = -1;      // the swatch; -1 none
  std::string nnModel;      // type 5 with a current model
};

// Makes obj the active object when it is not; the play range stays when its
// shot is the active shot or the other eye of it. Inside the caller's group.
void CamActivateShot(SceneDoc& doc, int32_t obj);
// Peel mode's press on blip b of frame f: obj made active and the blip's
// chain made a tracker of it, in one undo step "Peel blip to tracker";
// answers the tracker's row.
int32_t CamPeelBlip(SceneDoc& doc, int32_t obj, int32_t f, int32_t b);
// A tracker of obj at the normalised point, from the settings, tracked at the
// current frame and selected alone; its row. Inside the caller's group.
int32_t CamCreateTrackerAt(SceneDoc& doc, int32_t obj, const Point& at, const CamTrkCreate& s);

// The presses that start a drag (x, y the client point; the geometry fitted).
// Each opens the group, marks it and sets the view's mode; false (and
// nothing changed) when it cannot start.
// Mode 3: t selected alone, enabled from the frame on; the drag measured so
// the tracker does not jump (searchHit: from its predicted position).
bool CamBeginMove(SceneDoc& doc, CamDrag& m, CamGeom& g, int32_t viewObj, int32_t t, int32_t x, int32_t y, bool searchHit);
// The "place" sequence: mode 3 with the one selected tracker moved to the
// click at once.
bool CamBeginPlace(SceneDoc& doc, CamDrag& m, CamGeom& g, int32_t t, int32_t x, int32_t y, int32_t keys, bool alt);
// Mode 2: "Show Trackers" on, the lock off, the tracker made at the click
// (linked to linkFrom when that is 0 or more); answers it, -1 when none.
int32_t CamBeginCreate(SceneDoc& doc, CamDrag& m, CamGeom& g, int32_t viewObj, int32_t x, int32_t y, const CamTrkCreate& s,
                       int32_t linkFrom);
// Modes 10, 11, 20, 21 and 70-73 on the one selected tracker t.
bool CamBeginHandle(SceneDoc& doc, CamDrag& m, int32_t mode, int32_t t, int32_t x, int32_t y);

// What a move did.
enum CamMoveResult : int32_t {
  CAMMOVE_NONE = 0,       // below the threshold, or not a tracker mode
  CAMMOVE_CHANGED = 1,    // the scene changed: redraw
  CAMMOVE_ABANDONED = -1, // the dragged tracker is gone: the group was abandoned
};
// One mouse move of modes 2, 3, 10, 11, 20, 21 and 70-73. keys: the message's
// key flags (Shift 4, Ctrl 8); alt: Alt held (no spot snap).
CamMoveResult CamEditMove(SceneDoc& doc, CamDrag& m, CamGeom& g, int32_t x, int32_t y, int32_t keys, bool alt);
// Ends the mode with its label (the group accepted); "" when nothing was
// recorded. The mode is idle afterwards.
std::string CamEditRelease(SceneDoc& doc, CamDrag& m);
// Abandons the running tracker mode (right button, Escape, capture lost);
// false when none ran.
bool CamEditCancel(SceneDoc& doc, CamDrag& m);
// Whether the mode is one of those above.
bool CamIsTrackerMode(int32_t mode);
// The dragged tracker's row now (found by identity), -1 when it is gone.
int32_t CamDragTracker(SceneDoc& doc, CamDrag& m);

// ---- a left press on a tracker

// What the view knows when the left button goes down on a tracker (once the
// coordinate tool and the light rays have passed the click on).
struct CamTrkPressIn {
  bool alt = false, shift = false;
  bool trackerPanelOpen = false;
  bool linkable = false;           // the one selected tracker may be linked to this one
  bool showsActiveObject = false;  // the view shows the active object
  bool isOnlySelected = false;     // the tracker is the one selected tracker
  bool locked = false;             // the tracker's lock
  bool offsetActive = false;       // its offset is active at the frame
  bool shouldLock = false, deleteMode = false, editOffsets = false;
};

enum CamTrkPressAction : int32_t {
  CAMTP_NOTHING,
  CAMTP_BEEP,
  CAMTP_LINK,            // the selected tracker linked to this one
  CAMTP_RAWKEY,          // dragged, its offset point kept
  CAMTP_TOGGLE_SELECT,
  CAMTP_DELETE,
  CAMTP_COMPLAIN_LOCKED,
  CAMTP_SELECT,          // made the only selection (its shot activated)
  CAMTP_SELECT_OFFSET,   // made the only selection, then its offset dragged
  CAMTP_MOVE,            // dragged
};

// The action and the name of its undo step (empty: no step at the press).
struct CamTrkPress {
  CamTrkPressAction action = CAMTP_NOTHING;
  const char* undo = "";
};
CamTrkPress CamDecideTrackerPress(const CamTrkPressIn& in);
// The scene edit of a decided press on tracker t as one undo step named
// d.undo: the selection linked to t (keys: the press's key flags; the flash
// list set to sel1, the selected tracker), t's selection toggled, t deleted,
// or t made the only selection (its shot activated for CAMTP_SELECT). False,
// with nothing changed, for the actions that edit nothing at the press.
bool CamTrackerPressStep(SceneDoc& doc, const CamTrkPress& d, int32_t t, int32_t sel1, int32_t keys);

// The mouse mode a press on the selected tracker's handles starts: hit bits
// CAMHDL_* (search before size before offset before the crosshair); Shift on
// the offset keeps the offset point. 0: no handle.
int32_t CamHandlePressMode(uint32_t hit, bool shift);

// A press on empty tracker space that picked an item (kind TK_*, 0 none).
enum CamItemPressAction : int32_t {
  CAMIP_LASSO,          // nothing picked: a lasso begins
  CAMIP_TOGGLE_MESH,    // Shift on a mesh toggles its selection
  CAMIP_SELECT_TRACKER, // its shot activated, the tracker the only selection
  CAMIP_SELECT_ITEM,    // the item made current
  CAMIP_PLACE,          // the selected tracker placed here (Z-drop lock)
};
struct CamItemPress {
  CamItemPressAction action = CAMIP_LASSO;
  const char* undo = "";
};
// Tracker t made the only selection, its shot activated first when activate.
// Inside the caller's group.
void CamSelectOnly(SceneDoc& doc, int32_t t, bool activate);
// kind: of the picked item; zdropLock: the Z-drop lock; oneSelected: one tracker selected.
CamItemPress CamDecideItemPress(int32_t kind, bool shift, bool zdropLock, bool oneSelected);
// The scene edit of a decided item press as one undo step named d.undo:
// the picked tracker made the only selection (its shot activated), or the
// item made current. False, with nothing changed, for the other actions.
bool CamItemPressStep(SceneDoc& doc, const CamItemPress& d, const Thing* item);
// The view's object made active, merged into the last "Change active object" step.
void CamActivateShotStep(SceneDoc& doc, int32_t obj);

// ---- the order of a left press

// The stages a left press tries; the first that takes the click ends the press.
enum CamPressStage : int32_t {
  CAMPS_EYEDROPPER,     // the screen key's eyedropper
  CAMPS_NOTE,           // a note under the cursor is dragged
  CAMPS_CREATE_HELD,    // C held: the tracker panel opened, a tracker made here
  CAMPS_PLACE_HELD,     // Z or the quote key held: the selected tracker placed here
  CAMPS_PEEL,           // the blip under the cursor becomes a tracker
  CAMPS_HANDLES,        // a handle of the one selected tracker
  CAMPS_TRACKER,        // a tracker under the cursor
  CAMPS_CHECKLINE,      // a checkline's end under the cursor
  CAMPS_CREATE,         // the create-tracker mode: a tracker made here
  CAMPS_ADD_CHECKLINE,  // the create-checkline mode: a checkline drawn from here
  CAMPS_ITEM,           // the item under the cursor, else a lasso
};

// What the view knows before it looks under the cursor.
struct CamPressIn {
  bool showNotes = false;
  bool createHeld = false;         // C
  bool placeHeld = false;          // Z or the quote key
  bool oneSelected = false;        // exactly one tracker selected
  bool peelMode = false;
  bool showsActiveObject = false;  // the view shows the active object
  bool trackerPanel = false;       // the tracker panel is the current panel
  bool lensPanel = false;          // the lens panel is
  bool createTrkMode = false, createCklMode = false, shouldLock = false;
};
// The stages in the order they are tried. The last one always takes the click
// (C held, Z held, the create modes, the item); the others only when their
// pick finds something. Empty past the tracker stage under the lock.
std::vector<CamPressStage> CamPressStages(const CamPressIn& in);

// ---- notes and checklines dragged

// Mode 42 on the note of row: its group opened.
void CamBeginNoteDrag(SceneDoc& doc, CamDrag& m, int32_t row);
// One move of mode 42. Nothing until the motion from the press passes 5
// pixels (x plus y); then the group starts again from the press and the note
// moves by the whole motion: a stationary note by 2 per client extent, others
// in image units. CAMMOVE_ABANDONED: the note is gone, nothing written (the
// caller ends the mode).
CamMoveResult CamMoveNote(SceneDoc& doc, CamDrag& m, const CamGeom& g, int32_t x, int32_t y);
// Mode 4 on obj's checkline handle hit (line * 4 + end + 1): the checkline
// made current, the shot activated, the group opened and marked.
void CamBeginChecklineDrag(SceneDoc& doc, CamDrag& m, int32_t obj, int32_t hit);
// Mode 32: the lock off, a checkline of obj added with both ends at the point
// and its frame set, its second end dragged; the group opened and marked.
void CamBeginAddCheckline(SceneDoc& doc, CamDrag& m, int32_t obj, int32_t frame, const Point& at);
// One move of modes 4 and 32: the dragged end to the point, or the whole line
// by the motion since the last move. Mode 4 waits for the drag threshold.
// False when nothing changed.
bool CamMoveCheckline(SceneDoc& doc, CamDrag& m, const CamGeom& g, int32_t obj, int32_t x, int32_t y, int32_t highDpi);

// The name a left release gives the mode's undo step: dirty, the drag moved
// something past its threshold; moved, a note or handle moved. Empty for a
// note that did not move (its group is abandoned) and for modes whose release
// records nothing.
std::string CamReleaseLabel(int32_t mode, bool dirty, bool moved);
// The release of modes 4, 32 and 42: the mode idle, a moved checkline's frame
// set, the group accepted with its label (or abandoned); the label, "" when
// nothing was recorded.
std::string CamEndDrag(SceneDoc& doc, CamDrag& m, int32_t obj);
