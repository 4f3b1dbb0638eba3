// What the camera view draws of a tracker, and where: the state of one
// tracker at a frame is gathered once, turned into a list of shapes in client
// pixels, and both the painters and the hit tests walk that list, so a part
// is hit exactly where it is drawn. Also the other overlays' geometry: the
// radar circle, safe-area frames and note boxes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "scene/map3d.h"
#include "viewmodel/camera/camgeom.h"
#include "viewmodel/base/pick.h"

class SceneDoc;

// Part bits of a tracker hit.
enum : uint32_t {
  CAMTRK_BODY = 0x1,    // box, diamond, dot, centre, offset cross, crosshairs or search area
  CAMTRK_SEED = 0x2,    // the 3-D seed plus
  CAMTRK_SOLVED = 0x4,  // the solved-position X
  CAMTRK_SEARCH = 0x8,  // the search area (always with the body bit)
};
// Handle bits.
enum : uint32_t {
  CAMHDL_SIZE = 0x1,
  CAMHDL_SEARCH = 0x2,
  CAMHDL_OFFSET = 0x4,
  CAMHDL_CROSS0_POS = 0x100,
  CAMHDL_CROSS0_NEG = 0x200,
  CAMHDL_CROSS1_POS = 0x400,
  CAMHDL_CROSS1_NEG = 0x800,
};

// Second display word bits the overlays read.
constexpr uint32_t CAMTAF_ALL_NAMES = 0x1;
constexpr uint32_t CAMTAF_SUPERVISED_NAMES = 0x2;
constexpr uint32_t CAMTAF_SELECTED_NAMES = 0x4;
constexpr uint32_t CAMTAF_CENTRAL_DOT = 0x10;
constexpr uint32_t CAMTAF_ONLY_DOTS = 0x20;
constexpr uint32_t CAMTAF_ALT_COLOURS = 0x100;
constexpr uint32_t CAMTAF_RADAR = 0x200;
constexpr uint32_t CAMTAF_STEREO_AXES = 0x400;
constexpr uint32_t CAMTAF_CROSSHAIRS = 0x2000;
constexpr uint32_t CAMTAF_3D_IF_VISIBLE = 0x4000;

// Colour value of scene items that take the preference colour of their kind.
constexpr int32_t CAM_PREF_COLOUR = 0x818283;

// The view's side of the drawing: geometry, display words and settings.
struct CamTrkView {
  CamGeom geom;
  int32_t obj = -1, shot = -1, partnerObj = -1;
  int32_t s = 0;      // high-DPI shift
  int32_t w = 2;      // line width
  int32_t h = 2;      // handle half size, shifted
  int32_t slop = 2;   // extra hit margin of handles
  int32_t trail = 15; // trail length in frames
  uint32_t viewFlags = 0, taffyFlags = 0;
  bool editOffsets = false;
  bool trackerPanelOpen = false;
  int32_t flashPhase = -1;
  std::vector<int32_t> flashList;
  std::vector<uint8_t> selFlags;
  int32_t T() const { return h + slop; }
};
// The view side from the document and the preferences, for a view showing
// object obj (shot from the object) with that geometry.
CamTrkView CamTrkViewFor(SceneDoc& doc, const CamGeom& geom, int32_t obj, int32_t highDpi);

// How a shape's pen or brush is chosen.
struct CamPen {
  int32_t entry = -1;   // preference colour entry; -1: the colour itself (the tracker pen cache)
  int32_t colour = 0;   // 0x00BBGGRR when entry is -1
  int32_t width = 0;
  bool operator==(const CamPen&) const = default;
};

enum CamShapeKind : int32_t {
  CAMSH_LINE = 0,  // a to b, GDI style (the end pixel left out)
  CAMSH_RECT,      // outline through (x0, y0)-(x1, y1), edges inclusive
  CAMSH_FILL,      // filled [x0, x1) x [y0, y1)
  CAMSH_CIRCLE,    // circle around (x0, y0) of radius x1, no fill
};

struct CamShape {
  CamShapeKind kind = CAMSH_LINE;
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  CamPen pen;
  uint32_t part = 0;    // part bits a hit gives; 0 for trails, marks and rings
  uint32_t handle = 0;  // handle bit of a handle square or offset arm
  int32_t cx = 0, cy = 0;  // handle centre (fills), dot point (dots)
  bool dot = false;        // a dot: hit within the pick radius of (cx, cy) in both axes
};

// Everything the drawing needs of one tracker at one frame.
struct CamTrkState {
  int32_t t = -1, frame = 0;
  bool shown = false, own = false, inShot = false, selected = false, cross = false, flashing = false;
  bool locked = false, supervised = false, zwt = false, planar = false;
  int32_t colour = CAM_PREF_COLOUR;  // raw tracker colour (alternate when chosen)
  uint32_t S = 0;                    // status at the frame
  Point P, Q;                        // tracked and displayed position, normalised
  Point z, m;                        // half size and search margin, normalised
  bool offsetOn = false, editOffset = false, handles = false, offsetKey = false;
  bool predicted = false;            // search area shown
  Point pred;                        // its centre (offset removed)
  Point crossExt[2];                 // reference crosshair half extents, normalised
  bool crossKeyed[2] = {false, false};
  // 3-D marks in client pixels.
  bool seedShown = false, solvedShown = false;
  Pixel seedPx, solvedPx;
  bool axisMark = false;
  Point axisNdc;                     // axis mark point, normalised
  bool linkLine = false;
  Pixel linkA, linkB;
  bool radar = false;
  Point radarNdc;                    // projected solved position, normalised
  double radarError = 0.0;           // normalised error e
  double solveError = 0.0;           // the object's solve error E
  std::vector<Point> trailFwd, trailBack;  // normalised, after Q
  std::vector<CamShape> planarShapes;      // a planar tracker's drawing
  std::string name;
};

// Gathers the state of tracker t at frame f for the view (mapper prepared for f).
void GatherCamTrkState(SceneDoc& doc, const CamTrkView& view, int32_t t, int32_t f, Map3DCamView& mapper,
                       CamTrkState& st);

// The pen of the body shapes by the tracker's state.
CamPen CamTrackerPen(const CamTrkState& st, const CamTrkView& view, bool dotsOrAuto);
// The label's text colour entry, or -1 for the tracker's own colour.
int32_t CamLabelEntry(const CamTrkState& st);

struct CamTrkShapes {
  std::vector<CamShape> shapes;
  int32_t ax = -9999, ay = -9999;  // label anchor; -9999 unset
  bool label = false;              // the name is drawn under the anchor
  CamPen labelPen;                 // entry or colour of the text
};
// The shapes of one tracker in drawing order. withHandles forces the handle
// geometry (the handle hit test); trails are left out when noTrails.
void BuildCamTrkShapes(const CamTrkState& st, const CamTrkView& view, CamTrkShapes& out, bool withHandles = false,
                       bool noTrails = false);

// Radar circle radius in pixels, or -1 when none is drawn (E not positive or
// not finite, or an overflowing result).
int32_t CamRadarRadius(double e, int32_t s, int32_t imgW, double E);

// 360-degree shots: the camera-space direction of a normalised image point
// (longitude u * pi, latitude -v * pi / 2, the inverse of the mapper's
// normalised projection), and the radar error of a tracked point q against
// the camera-space solved point: the angle between their directions over pi
// (NaN when the point is the camera's centre).
Vector CamDirection360(const Point& q);
double CamRadarError360(const Point& q, const Vector& cam);

// Client integer of a client coordinate: nearest, ties to even; false when it
// is not finite or beyond the 16-bit range the painters take.
bool CamClientInt(double v, int32_t& out);

// Part bits of the point (x, y) on the shapes: lines and rectangle outlines
// within the pick radius, dots within it in both axes, handle squares within
// T in both axes.
uint32_t HitCamShapes(const CamTrkShapes& s, int32_t x, int32_t y, int32_t T);

// The hit tests of the view.
uint32_t CamHitTracker(SceneDoc& doc, const CamTrkView& view, int32_t t, int32_t f, Map3DCamView& mapper, int32_t x,
                       int32_t y);
uint32_t CamHitTrackerHandles(SceneDoc& doc, const CamTrkView& view, int32_t t, int32_t f, Map3DCamView& mapper,
                              int32_t x, int32_t y);
// First tracker hit: those of shownSel in order, then (unless only selected
// trackers are shown) the shown object's other trackers. -1 when none.
int32_t CamPickTracker(SceneDoc& doc, const CamTrkView& view, const std::vector<int32_t>& shownSel, int32_t f,
                       Map3DCamView& mapper, int32_t x, int32_t y);
// The selected tracker of the active object that may be linked from a view of
// its stereo partner, or -1.
int32_t CamStereoLinkSource(SceneDoc& doc, int32_t shownObj);
// Whether t may become the link target of the one selected tracker
// (anyViewShowsActiveShot: a camera view shows the active shot).
bool CamCanLinkTo(SceneDoc& doc, int32_t t, bool anyViewShowsActiveShot);

// ---- safe areas and notes

// Client rectangles (left, top, right, bottom) of the enabled safe areas, at
// most 32 of the list's; edges in percent.
struct CamSafeRect {
  double left, top, right, bottom;
};
std::vector<PickRect> CamSafeAreaRects(const CamGeom& g, uint32_t mask, const std::vector<CamSafeRect>& areas);

// A note's box: anchor and text extent in, box out (right and bottom exclusive).
struct CamNoteBox {
  int32_t ax = 0, ay = 0;
  PickRect box{0, 0, 0, 0};
  bool right = false, below = false;  // anchor at the box's right, bottom side
};
// clientRight and clientBottom are the client rectangle's edges.
CamNoteBox CamNoteLayout(int32_t ax, int32_t ay, int32_t textW, int32_t textH, int32_t s, int32_t clientRight,
                         int32_t clientBottom);
// The anchor of note row i in the view: window-anchored notes from the
// client size, else the image point through the geometry. False when the
// point is not usable.
bool CamNoteAnchor(const SceneDoc& doc, int32_t row, const CamGeom& g, int32_t& ax, int32_t& ay);
// Whether note row i shows at frame f in a view of shot.
bool CamNoteVisible(const SceneDoc& doc, int32_t row, int32_t shot, int32_t f);
// The topmost note taking part at frame f in a view of shot whose box holds
// the point (rows visited from the last; later notes cover earlier ones), or
// -1. boxOf lays a row's box out (false: no box).
int32_t CamNoteHitTest(const SceneDoc& doc, int32_t shot, int32_t f, int32_t x, int32_t y,
                       const std::function<bool(int32_t row, CamNoteBox& box)>& boxOf);
