// The orthographic viewports' items as screen segments (trackers, extra
// points, cameras, moving objects with their bones, paths, pivot squares),
// the picks that test the same segments, the 3-D Move, Rotate and Scale drag
// step with its pivot, and the context menu's states and commands. The
// window draws the runs and forwards the mouse; everything here is portable.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "numeric/xform.h"
#include "prefs/colors.h"
#include "scene/map3d.h"
#include "viewmodel/base/create.h"
#include "viewmodel/base/pick.h"

class SceneDoc;
class Thing;

// Display bits read here.
constexpr uint32_t VPT_VIEW_POINTS = 0x4, VPT_VIEW_SEEDS = 0x8, VPT_VIEW_ONLY_ACTIVE = 0x400, VPT_VIEW_FLEXES = 0x2000;
constexpr uint32_t VPT_TAFFY_ALL_NAMES = 0x1, VPT_TAFFY_SUPERVISED_NAMES = 0x2, VPT_TAFFY_SELECTED_NAMES = 0x4,
                   VPT_TAFFY_NAMES = 0x8, VPT_TAFFY_DOTS = 0x40, VPT_TAFFY_ALTCOLOR = 0x100,
                   VPT_TAFFY_ONLY_SELECTED = 0x800;

// A pen: a colour-table entry (entry >= 0) or a scene colour 0x00BBGGRR
// (entry -1); width -1 is the tracker line width, else pixels.
struct VptPen {
  int32_t entry = -1;
  uint32_t color = 0;
  int32_t width = 0;
  bool operator==(const VptPen&) const = default;
};

struct VptSeg {
  PickPoint a, b;
};

// One line run: a pen and its segments, drawn in order.
struct VptRun {
  VptPen pen;
  std::vector<VptSeg> segs;
};

// What a viewport is for the items: the document, its mapper state (view
// transform, centre, pixels per unit, client size), the shift of a high-DPI
// screen and its zoom (the mapper scale is the zoom).
struct VptContext {
  SceneDoc* doc = nullptr;
  ViewportMapState state;
  int32_t highDpi = 0;
  double Zoom() const { return state.scale; }
  int32_t MarkHalf() const { return 4 << highDpi; }
};

// The view transform of a viewport kind (1 Top .. 6 Back; rows the images
// of the world axes), turned into the active object's axes while
// "tool_cosys" is 1; all zero for another kind. name gets the kind's title.
Transform VptViewAxes(const SceneDoc& doc, int32_t kind, const char** name);

// The projection of a world point to a client pixel.
PickPoint VptProject(const VptContext& v, const Vector& world);
// The world point under a client pixel at view depth z.
Vector VptScreenToWorld(const ViewportMapState& s, double x, double y, double depth);

// ---- static shapes ----

// Vertices in units of the shape's scale and triangles {edge bits, a, b, c}:
// bit 1 draws a-b, 2 b-c, 4 c-a.
struct VptShape {
  const Vector* verts;
  int32_t nverts;
  const int32_t (*tris)[4];
  int32_t ntris;
};
const VptShape& CameraIconGeometry();
const VptShape& ObjectSymbolGeometry();
const VptShape& BoneGeometry();
// The flagged edges of a shape of scale k at pose P (q -> (k q) * P), in
// world units, two points an edge.
void ShapeEdges(const VptShape& shape, double k, const Transform& pose, std::vector<Vector>& out);
// The frame of a bone from o towards the child c keeping the roll of the
// pose's axes X, Y: rows X', Y', Z' and origin o.
Transform VptBoneFrame(const Vector& o, const Vector& c, const Vector& X, const Vector& Y);

// ---- trackers ----

bool VptTrackerShown(const SceneDoc& doc, int32_t t);
// The marker pen by the flash, selection, object and colour rules.
VptPen VptTrackerPen(const SceneDoc& doc, int32_t t);
// An X of half-size s; with bothWays each stroke is also drawn backwards.
void VptXStrokes(PickPoint c, int32_t s, bool bothWays, std::vector<VptSeg>& out);
// A + of half-size s, each stroke there and back.
void VptPlusStrokes(PickPoint c, int32_t s, std::vector<VptSeg>& out);
// The runs of one tracker (marker and link, then the seed cross); anchor
// set (hasAnchor true) when a label would sit there.
void VptTrackerRuns(const VptContext& v, int32_t t, int32_t frame, std::vector<VptRun>& runs, PickPoint* anchor,
                    bool* hasAnchor);
// Whether the name label shows for the tracker (an anchor given), and its
// text colour.
bool VptTrackerLabelShown(const SceneDoc& doc, int32_t t);
VptPen VptTrackerLabelPen(const SceneDoc& doc, int32_t t);
// The tracker layers bottom to top: other objects' trackers (more than one
// object), the active object's unselected ones, the selected ones.
void VptTrackerDrawOrder(SceneDoc& doc, std::vector<int32_t>& out);
// Flash outline boxes (x - r, y - r, x + r, y + r) of solved flash entries.
void VptFlashOutlines(const VptContext& v, int32_t frame, std::vector<PickRect>& out);
// 0 none, 1 marker, 2 seed cross.
int32_t VptHitTracker(const VptContext& v, int32_t t, int32_t frame, int32_t x, int32_t y);
// Selected trackers first, then the active object's, then the others'.
int32_t VptHitTrackers(const VptContext& v, int32_t frame, int32_t x, int32_t y, int32_t& tracker);

// ---- extra points ----

void VptExtraRuns(const VptContext& v, int32_t e, std::vector<VptRun>& runs);
bool VptHitExtraPoint(const VptContext& v, int32_t e, int32_t x, int32_t y);

// ---- cameras and moving objects ----

// The pose an object is drawn at (the pivot pose of a hierarchy object
// while pivots are edited, through the hierarchy hooks).
Transform VptObjectPose(const SceneDoc& doc, int32_t o, int32_t frame);
// One shape of an object: shape, scale, placement, and the child row it
// points at (-1 for the object's own symbol or icon).
struct VptPlacedShape {
  const VptShape* shape;
  double scale;
  Transform pose;
  int32_t child;
};
// The camera icon, or the moving object's symbol or bones, in drawing order.
void VptObjectShapes(const VptContext& v, int32_t o, int32_t frame, std::vector<VptPlacedShape>& out);
// The runs of an object: its colour at width 0 and every edge.
void VptObjectRuns(const VptContext& v, int32_t o, int32_t frame, std::vector<VptRun>& runs);
// The icon or symbol edges under the point; hitChild the child whose bone or
// symbol was hit (-1 otherwise). A negative row is an internal error.
bool VptHitObject(const VptContext& v, int32_t o, int32_t frame, int32_t x, int32_t y, int32_t& hitChild);

// ---- paths ----

// The path of an object for "show_path": frame origins joined, key crosses.
void VptObjectPathRuns(const VptContext& v, int32_t o, std::vector<VptRun>& runs);

// ---- pivot squares ----

// Whether the square shows for the item, and its pen.
bool VptPivotShown(SceneDoc& doc, const Thing& item, VptPen* pen);
void VptPivotRuns(const VptContext& v, const Thing& item, const Vector& world, std::vector<VptRun>& runs);
// True with no item, when no square shows, or when the point is in the square.
bool VptHitPivot(const VptContext& v, const Thing* item, int32_t frame, int32_t x, int32_t y);

// ---- picking ----

// The item under the point (the caller deletes it), null when none;
// hitChild as VptHitObject sets it.
Thing* VptPickThing(const VptContext& v, int32_t frame, int32_t x, int32_t y, int32_t* hitChild);
// The tooltip text of the item under the point and its style code: 'I',
// 'V' a supervised tracker, 'W' an automatic one. False when none.
bool VptTipText(const VptContext& v, int32_t frame, int32_t x, int32_t y, std::string& text, char& tipKind);

// ---- drags ----

// Whether ancestor is on o's chain of hierarchy parents (OBJ_PARENTRUID),
// o itself excluded; a chain that loops ends after as many steps as objects.
bool VptIsAncestor(const SceneDoc& doc, int32_t ancestor, int32_t o);

// The hierarchy operations a drag reaches; the default changes nothing but
// reads the parent chain.
class VptHierHooks {
 public:
  virtual ~VptHierHooks() = default;
  virtual bool GetPivotWorld(SceneDoc& doc, int32_t o, int32_t frame, Transform& out) {
    return (void)doc, (void)o, (void)frame, (void)out, false;
  }
  virtual void MovePivot(SceneDoc& doc, int32_t o, int32_t frame, const Transform& world, bool lockChildren) {
    (void)doc, (void)o, (void)frame, (void)world, (void)lockChildren;
  }
  virtual void SetKeyFrame(SceneDoc& doc, int32_t o, int32_t frame) { (void)doc, (void)o, (void)frame; }
  virtual void SetPoseKeys(SceneDoc& doc, int32_t o, int32_t frame, const Transform& pose, bool adjustRig) {
    (void)doc, (void)o, (void)frame, (void)pose, (void)adjustRig;
  }
  virtual void Scale(SceneDoc& doc, int32_t o, double f) { (void)doc, (void)o, (void)f; }
  virtual void TrackFrame(SceneDoc& doc, int32_t o, int32_t frame) { (void)doc, (void)o, (void)frame; }
  // Up o's chain of hierarchy parents (OBJ_PARENTRUID) by default.
  virtual bool IsAncestor(const SceneDoc& doc, int32_t ancestor, int32_t o) { return VptIsAncestor(doc, ancestor, o); }
};
VptHierHooks& CurrentVptHierHooks();
void SetVptHierHooks(VptHierHooks* hooks);  // null restores the default

constexpr double kVptRotateRate = 3.14159265358979323846 / 540.0;
constexpr double kVptFineRotateRate = 3.14159265358979323846 / 38880.0;
constexpr double kVptScalePixels = 400.0, kVptFineScalePixels = 28800.0;
// Spinal editing's kinds of the Move and Rotate drags (SPINAL_MOVE, SPINAL_ROTATE).
constexpr int32_t kVptSpinalMove = 1, kVptSpinalRotate = 2;
// Cursor ids of the tools.
constexpr int32_t VPT_CURSOR_MOVE = 100, VPT_CURSOR_ROTATE = 101, VPT_CURSOR_SCALE = 102;

// One drag from its press: where and what was pressed, the fine-mode state.
struct VptDrag {
  int32_t pressX = 0, pressY = 0;  // pressY follows wrapping and fine-mode changes
  int32_t grabX = 0, grabY = 0;
  std::unique_ptr<Thing> grabThing;
  int32_t grabChild = -1;
  bool fineMode = false;
  double dragAccum = 0.0;
  double lastScale = 1.0;  // the last finite factor
  // The current item at the press (kind and index), -1 none.
  int32_t itemKind = -1, itemIndex = -1;
  int64_t itemRuid = 0;  // its row identity, 0 for kinds without one
  bool active = false;
  bool spinal = false;  // a Move or Rotate began spinal editing
  VptDrag();
  ~VptDrag();
};

// The rotation angle at y; a change of Ctrl keeps the angle reached.
double VptRotateAngle(VptDrag& d, int32_t y, bool ctrl);
// The scale factor at y, held at the last finite factor when it under- or
// overflows; a change of Ctrl keeps the factor reached.
double VptScaleFactor(VptDrag& d, int32_t y, bool ctrl);
// The world rotation about the view's z axis through c.
Transform VptRotationAbout(const Transform& view, double angle, const Vector& c);
// Identity axes with origin (1 - f) c.
Transform VptScaleAbout(double f, const Vector& c);
// Whether a Move of object o runs opposite to the mouse.
bool VptMoveReversed(const SceneDoc& doc, int32_t o);
// The pivot of a Rotate or Scale.
Vector VptPivotPoint(const VptContext& v, const VptDrag& d, const Thing* item, int32_t frame);

// The press: opens the drag's undo group and marks it, grabs the item under
// the press point, sets the fine mode from Ctrl. The first step of a Move or
// Rotate begins spinal editing (through the lock controls' spinal hooks),
// each step drags the spine, the release releases it and a cancel aborts it.
void VptDragBegin(const VptContext& v, VptDrag& d, int32_t x, int32_t y, bool ctrl);
// Outcome of a step.
enum VptStepResult : int32_t { VPT_STEP_NONE = 0, VPT_STEP_DONE = 1, VPT_STEP_ABANDON = 2 };
// One mouse move of the drag; cursor gets the tool's cursor id on a change.
// VPT_STEP_ABANDON when the pressed item no longer exists (the caller ends
// the drag through VptDragCancel).
VptStepResult VptDragStep(const VptContext& v, VptDrag& d, int32_t x, int32_t y, bool ctrl, int32_t* cursor);
// The release: accepts the group as "3D Move", "3D Rotate" or "3D Scale";
// false (the group abandoned) for the segment tool.
bool VptDragEnd(SceneDoc& doc, VptDrag& d);
// Escape, the right button or a lost capture: everything back to the press.
void VptDragCancel(SceneDoc& doc, VptDrag& d);
// The undo label of a tool.
const char* VptDragLabel(int32_t toolType);

// ---- creation ----

// Creation mode: a kind of item chosen and the creation tool armed.
bool VptCreationOn(const SceneDoc& doc);
// What a viewport offers a creation: the placement under a client pixel is
// the view's inverse with its origin at the pixel's world point at view depth
// 0; the 3-D point is that world point; the scale is the zoom.
class VptCreator final : public OCreator {
 public:
  explicit VptCreator(const VptContext& v) : v_(v) {}
  Transform PlaceAt(int32_t x, int32_t y) override;
  bool PointAt(int32_t x, int32_t y, Vector& out) override;
  double ScaleAt(int32_t x, int32_t y) override;

 private:
  const VptContext& v_;
};

// ---- context menu ----

struct VptMenuState {
  int32_t id;
  bool checked;
  bool grey;
};
// Every item's check mark and grey state from the document.
void VptMenuStates(SceneDoc& doc, std::vector<VptMenuState>& out);
// The control command a menu command runs, 0 for none.
int32_t VptControlCommandFor(int32_t command);
// What the window does after VptOnCommand.
enum VptCommandResult : int32_t {
  VPT_CMD_DONE = 0,       // handled, nothing more
  VPT_CMD_REDRAW = 1,     // this viewport's zoom or centre changed
  VPT_CMD_REDRAW_ALL = 2, // every view redraws
  VPT_CMD_FORWARD = 3,    // a main-window command
};
// Runs one context-menu command; Zoom to Fill writes the centre and zoom.
VptCommandResult VptOnCommand(VptContext& v, int32_t command);

// The box of everything shown, in view coordinates.
struct VptBox {
  Vector lo, hi;
  bool empty = true;
  void Add(const Vector& p);
};
VptBox VptSceneExtent(const VptContext& v, int32_t frame);
// The centre and zoom that fill the client with the box.
void VptZoomToFill(VptBox b, int32_t cliW, int32_t cliH, double& centerX, double& centerY, double& zoom);
// One wheel turn of delta (120 a notch) about the client point (x, y); a
// coordinate outside the client is taken as the client's centre. The world
// point under (x, y) stays there.
void VptZoomAt(ViewportMapState& s, int32_t delta, int32_t x, int32_t y);
// The zoom per client width as stored (a width below 2 counts as 1), and the
// zoom of a stored value: 1 when it is not finite or not positive.
double VptSiScale(double zoom, int32_t cliW);
double VptZoomOfSiScale(double siscale, int32_t cliW);
// The view position and zoom in the viewport's configuration entry ("ori",
// "siscale"); restoring answers whether a zoom was stored. A centre that is
// not finite reads as the origin.
// The status line of a mouse move: the world point under the client point at
// view depth 0 in the user's axes ("Selectable scene items" convention; a
// damaged axis setting reads as Z up), Lock or Sel, and the selection.
std::string VptStatusText(const VptContext& v, double x, double y);
// One lasso step over the client polygon (closed implicitly; the inside rule
// is the winding number): with "lasso_meshes" every shown mesh whose scaled
// box centre projects inside is selected or deselected, otherwise every shown
// tracker of the active object with a solved position at the frame. Answers
// how many items it set.
int32_t VptLassoSelect(const VptContext& v, const std::vector<Point>& polygon, bool select, int32_t frame);
class VucEntry;
void VptSaveViewState(VucEntry& e, const ViewportMapState& s);
bool VptRestoreViewState(const VucEntry& e, ViewportMapState& s);

// Menu ids.
enum : int32_t {
  VPT_MENU_MOVE = IDM_VPT_MOVE,
  VPT_MENU_ROTATE = IDM_VPT_ROTATE,
  VPT_MENU_SCALE = IDM_VPT_SCALE,
  VPT_MENU_CREATE = IDM_VPT_CREATE,
  VPT_MENU_LOCK = IDM_VPT_LOCKSEL,
  VPT_MENU_SHOW_MESH = IDM_VPT_SHOWHIDE,
  VPT_MENU_WHOLE = IDM_VPT_WHOLE,
  VPT_MENU_CAST = IDM_VPT_CAST,
  VPT_MENU_CATCH = IDM_VPT_CATCH,
  VPT_MENU_ZOOM_FILL = IDM_VPT_ZOOM_FILL,
  VPT_MENU_OBJ_COORDS = IDM_VPT_OBJECT_COORDINATES,
  VPT_MENU_DELETE = IDM_VPT_DELETE,
  VPT_MENU_WHOLE_MESHES = IDM_VPT_WHOLEMESH,
  VPT_MENU_RELOAD = IDM_IMP_RELOAD,
  VPT_MENU_SPACING = IDM_VPT_SHOW_VIEWPORT_SPACING,
};

// What a left press does, in order: the flex end pick, the coordinate-system tool's click, the
// light ray's pick, the Alt link (Coordinates panel open) act at once on the
// press and leave the mouse idle; else creation, else the tool press.
enum VptPressRoute : int32_t {
  VPT_PRESS_FLEX_END = 6,  // before the others: the flex end pick
  VPT_PRESS_COORD_TOOL = 1,
  VPT_PRESS_LIGHT_RAY = 2,
  VPT_PRESS_LINK = 3,
  VPT_PRESS_CREATE = 4,
  VPT_PRESS_TOOL = 5,
};
struct VptPressModes {
  int32_t flexEndPick = 0;    // SceneDoc::FlexEndPick: 0 off, -2 start, -3 end
  int32_t coordToolStep = 0;  // 0 idle
  int32_t rayPickMode = 0;    // 0 off, 1 source, 2 target
  bool alt = false;
  bool coordPanelOpen = false;
  bool creating = false;
};
VptPressRoute VptRoutePress(const VptPressModes& m);
// The pick of a press routed to a pick mode, with the item under it (null for
// none) and the press's MK_ key flags. Answers whether the scene changed; a
// tracker to blink goes to flash (-1 none).
struct VptPickOutcome {
  bool changed = false;
  const char* label = nullptr;  // the undo step, null when the tool keeps its own
  int32_t flash = -1;
};
VptPickOutcome VptPressPick(SceneDoc& doc, VptPressRoute route, const Thing* hit, int32_t keys);
