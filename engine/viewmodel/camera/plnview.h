// Planar trackers in the camera view: one geometry per tracker and frame in
// client pixels (search region, grid, outline, corner handles, reference
// cross, apex pyramid, in-plane masks), the shapes both painters draw from
// it, the hit test over the same geometry, and the mouse overlay's gestures
// (creating a tracker by four clicks, dragging corners, the tracker, its
// reference point and its search region) as plain arithmetic on normalised
// image coordinates. The window side goes through a small host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "planar/zplnpose.h"
#include "scene/map3d.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/camera/camtrk.h"

class SceneDoc;

// Colour entries of the planar drawing.
enum : int32_t {
  PLNCOL_SELECTED = 9,
  PLNCOL_MASK_INCLUDE = 290,
  PLNCOL_MASK_EXCLUDE = 291,
  PLNCOL_HANDLE = 294,
  PLNCOL_HANDLE_KEYED = 295,
};
// Hit codes besides the part codes of campick.h.
enum : int32_t { PLNHIT_SEED = 2, PLNHIT_SOLVED = 4, PLNHIT_BODY = 1024 };
// The main panels of planar editing (the document's current panel).
constexpr int32_t PLNVU_PLANAR_PANEL = 12;
constexpr int32_t PLNVU_OPTIONS_PANEL = 13;
// Tracker display flag (the View menu's pyramid item): the orientation pyramid of 3-D trackers.
constexpr uint32_t PLNVU_ORIENTATION = 0x1000;

struct PlnSeg {
  Pixel a, b;
};

struct PlnMaskGeom {
  int32_t first = 0;
  bool exclude = false, current = false;
  std::vector<Pixel> outline;        // closed: the last equals the first
  std::vector<int32_t> stretch;      // per outline segment: the mask point it starts from
  std::vector<Pixel> points;         // the mask's points
};

// Everything drawn of one planar tracker at one frame, in client pixels.
struct PlnGeom {
  bool shown = false, valid = false, editing = false, keyFrame = false, locked = false, is3D = false;
  bool own = false;
  CamPen pen, outline;
  int32_t h = 2, slop = 2, w = 2;
  bool hasSearch = false, searchKeyed = false;
  Pixel search[4];
  bool cornerKeyed = false;
  Pixel corner[4];
  std::vector<PlnSeg> grid;
  PlnSeg cross[2];
  bool apex = false;
  Pixel apexPx;
  PlnSeg pyramid[5];
  std::vector<PlnMaskGeom> masks;
  bool seedShown = false, solvedShown = false;
  Pixel seedPx, solvedPx;
};

// Whether tracker t is edited in the view: the single selected tracker, of the
// active object, not locked, with the planar or planar options panel shown.
bool PlnEditing(SceneDoc& doc, const CamTrkView& view, int32_t t);
// The geometry of planar tracker t at frame f (st from GatherCamTrkState).
void BuildPlnGeom(SceneDoc& doc, const CamTrkView& view, const CamTrkState& st, PlnGeom& g);
// The shapes of the geometry in drawing order.
void PlnGeomShapes(const PlnGeom& g, std::vector<CamShape>& out);
// The element of planar tracker t under the client point (x, y) at frame f, by
// the hit codes (0 nothing); a and b the corner or mask indexes, -1 unused.
int32_t PickPlanarTracker(SceneDoc& doc, const CamTrkView& view, Map3DCamView& mapper, int32_t t, int32_t f,
                          int32_t x, int32_t y, int32_t* a, int32_t* b);
// The plane point (s, t) of a normalised image point over a tracker's corners.
Point PlnImageToPlane(const Vector* hom, bool is3D, const Point& p);
int32_t PickPlanarGeom(const PlnGeom& g, int32_t x, int32_t y, int32_t* a, int32_t* b);

// ---- the overlay

// Modifier keys of a mouse message.
constexpr int32_t kPlnShift = 1;
constexpr int32_t kPlnCtrl = 2;
constexpr int32_t kPlnAlt = 4;
constexpr int32_t kPlnKeyC = 8;  // the key C held: a press starts a new tracker

// Mouse modes.
enum : int32_t {
  PLNM_IDLE = 0,
  PLNM_CREATE = 201,
  PLNM_MASK_CREATE = 301,
  PLNM_MASK_POINT = 302,
  PLNM_MASK_MOVE = 303,
  PLNM_MASK_INSERT = 304,
  PLNM_MOVE = 401,
  PLNM_CORNER = 402,
  PLNM_RESCALE = 403,
  PLNM_ROTATE = 404,
  PLNM_CENTER = 410,
  PLNM_APEX = 411,
  PLNM_SEARCH = 501,
  PLNM_SEARCH_CORNER = 502,
  PLNM_SEARCH_RESCALE = 503,
  PLNM_SEARCH_ROTATE = 504,
};

// The undo step of a mode at release ("" for none).
const char* PlnModeUndoName(int32_t mode);

// What the overlay reads of the planar panels.
struct PlnPanelInputs {
  bool optionsOpen = false;  // the planar options panel is shown
  bool maskCreate = false;   // its in-plane mask "Create" is latched
  bool maskExclude = false;  // its "+/-" is pressed
  // The planar panel's list entries for a new tracker while nothing is selected
  // (-1: that list is not enabled).
  int32_t motion = 5, detail = 0, lighting = 0;
};

class PlnOverlayHost {
 public:
  virtual ~PlnOverlayHost() = default;
  virtual PlnPanelInputs Panel() { return PlnPanelInputs(); }
  // An in-plane mask creation ended: the options panel's "Create" is released.
  virtual void MaskCreateDone() {}
  virtual void Refresh() {}
  virtual void Capture(bool on) { (void)on; }
  virtual void ShowCursor(bool on) { (void)on; }
  virtual void Warn(const std::string& text, const std::string& caption) { (void)text, (void)caption; }
  virtual void Status(const std::string& text) { (void)text; }
};

// The camera view as the overlay sees it.
struct PlnOvlView {
  CamTrkView trk;          // geometry, object, shot, display settings
  CamGeom* geom = nullptr; // the view's own geometry (the fine drag runs on it)
  Map3DCamView* mapper = nullptr;
  int32_t frame = 0;
  int32_t panToFollow = 0;
};

struct PlnEditState {
  int32_t mode = PLNM_IDLE;
  int32_t clicks = 0;
  bool moved = false;
  int32_t pressX = 0, pressY = 0;
  int32_t lastX = 0, lastY = 0;  // the fine drag's reference
  int32_t t = -1, index = -1;
  Point start, anchor;
  Point at[4];                   // corners or search corners at the press
  PlnPose pose;                  // the pose at the press (3-D apex, rescale and rotation drags)
  bool posed = false;
};

class PlanarOverlayCore {
 public:
  PlanarOverlayCore(SceneDoc& doc, PlnOverlayHost& host) : doc_(doc), host_(host) {}
  ~PlanarOverlayCore();
  // 0 not handled, 1 handled, 2 handled without the position read-out.
  int32_t LeftDown(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods);
  int32_t Move(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods, bool leftDown);
  int32_t LeftUp(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods);
  int32_t DoubleClick(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods);
  int32_t RightDown(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods);
  // A lost capture: the gesture under way is abandoned.
  int32_t Cancel();
  // Starts creating a tracker at the client point.
  void BeginPlanarCreate(const PlnOvlView& v, int32_t x, int32_t y);

  PlnEditState st;

 private:
  int32_t NewPlanarTracker(const PlnOvlView& v, int32_t from);
  bool BeginMask(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods);
  int32_t EndMask();
  Point PlaneAt(const PlnOvlView& v, const Point& m);
  bool Corner3D(const PlnOvlView& v, Point* c, int32_t k, const Point& p, int32_t mods);
  int32_t Single();
  Point Norm(const PlnOvlView& v, int32_t x, int32_t y) const;
  void StartDrag(int32_t mode);
  // LeftDown's presses on the parts PickPlanarTracker found.
  bool PressSearch(const PlnOvlView& v, int32_t t, int32_t hit, int32_t a, const Point& M, int32_t mods);
  void PressBody(const PlnOvlView& v, int32_t x, int32_t y, int32_t t, int32_t hit, int32_t a, const Point& M,
                 int32_t mods);
  void PressApex(const PlnOvlView& v, int32_t t, const Point& M);
  void PressMask(const PlnOvlView& v, int32_t t, int32_t hit, int32_t a, int32_t b, const Point& M, int32_t mods);
  void Apply(const PlnOvlView& v, int32_t x, int32_t y, int32_t mods, bool leftDown);
  // One drag step: the view, the pointer (window and normalised), the
  // modifiers, the shot's aspect, the tracker and the frame.
  struct DragAt {
    const PlnOvlView& v;
    int32_t x, y, mods;
    bool leftDown;
    Point M;
    double h;
    int32_t t, f;
  };
  Point Fine(const DragAt& a);
  void KeyAll(const DragAt& a, const Point* c);
  void ApplyCreate(const DragAt& a);
  void ApplyMove(const DragAt& a);
  void ApplyCorner(const DragAt& a);
  void ApplyRescale(const DragAt& a);
  bool RescaleCorners(const DragAt& a, bool pose3D, Point* c);
  void ApplyRotate(const DragAt& a);
  void ApplyApex(const DragAt& a);
  void ApplyMask(const DragAt& a);
  void ApplySearch(const DragAt& a);
  void End();
  void Retrack(const PlnOvlView& v);

  SceneDoc& doc_;
  PlnOverlayHost& host_;
};

// The main-frame warning of key deletions.
extern const char* const kPlnMainFrameWarning;
extern const char* const kPlnWarningCaption;

// The motion types of a planar tracker, in the order the lists show them.
struct PlnMotionType {
  const char* text;
  int32_t flags;  // TRACKER_PLNFLAGS
};
extern const PlnMotionType kPlnMotionTypes[11];
