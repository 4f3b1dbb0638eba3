// The perspective view's portable half: the record of one perspective window
// (its camera, display switches, active mode and settings kept in the
// view-configuration cache), the numbering of floating windows, the table of
// interaction modes, and the check marks of the view's context menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "foundation/str.h"
#include "numeric/xform.h"
#include "viewmodel/persp/perspcam.h"
#include "viewmodel/persp/persitems.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/base/vucache.h"

class DocHooks;
class DocTrackHooks;
class ParallelTaskPool;
class PEMVBuffer;
class Perspect;
class PerspClickHooks;
class PerspCmdHooks;
class PerspNavHooks;
class PerspPointerHooks;
class SceneDoc;
class Thing;
class ThingHooks;
class VucScreenHooks;
namespace zv {
class MoveObjHooks;
}
struct PerspFrameBox;
class SolverLensEng;

// Cache kind of every perspective window; instances 0..3 are the layout
// panes, 4..7 the floating windows. Creation parameters are instance + 13.
constexpr int32_t PERSPECT_VUC_ID = IDM_LAUNCH_PERSP;
constexpr int32_t PERSPECT_PARAM_BASE = 13;
constexpr int32_t PERSPECT_FIRST_FLOATING = 4;
constexpr int32_t PERSPECT_LAST_FLOATING = 7;
// Grid placement kinds run 0..13.
constexpr int32_t PERSPECT_GRID_MODES = 14;

// An interaction mode of the perspective view. The objects live for the whole
// run, so there is no virtual destructor.
// What a mode's stroke uses: redraws, the live keys and cursor wrap, the
// view's timers, the mesh caches and the hierarchy re-solve. A mode takes the
// installed forms when a stroke or a wheel turn begins and keeps them to the
// next, so a stroke meets the forms installed after the mode was made.
class StrokeForms {
 public:
  StrokeForms(PerspNavHooks& nav, PerspPointerHooks& pointer, PerspCmdHooks& cmd, DocHooks& doc,
              zv::MoveObjHooks& moves)
      : nav_(&nav), pointer_(&pointer), cmd_(&cmd), doc_(&doc), moves_(&moves) {}
  // The forms installed now.
  static StrokeForms Installed();
  PerspPointerHooks& Pointer() const { return *pointer_; }
  PerspCmdHooks& Cmd() const { return *cmd_; }
  // Redraws the view at once, or every view of its scene.
  void RedrawView(Perspect& v) const;
  void RedrawAll(Perspect& v) const;
  // PMK_SHIFT and PMK_CONTROL for the keys held now.
  int32_t LiveKeys() const;
  void FlushMeshCaches(SceneDoc& doc) const;
  // Re-solves the hierarchy object at the frame.
  void Resolve(SceneDoc& doc, int32_t object, int32_t frame) const;

 private:
  PerspNavHooks* nav_;
  PerspPointerHooks* pointer_;
  PerspCmdHooks* cmd_;
  DocHooks* doc_;
  zv::MoveObjHooks* moves_;
};

class PerspectMode {
 public:
  virtual const char* Name() = 0;
  virtual int32_t Which() { return 0; }
  // 0 not taken, 1 a drag begins, 2 a drag begins as moved.
  virtual int32_t ButtonDown(Perspect& view, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt);
  // -1 the drag goes on, 1 cursor back to the press point, else done.
  virtual int32_t ButtonUp(Perspect& view, int32_t x, int32_t y, int32_t keys, int32_t alt);
  // 2 redraw everything, 1 the view, 0 nothing.
  virtual int32_t Drag(Perspect& view, int32_t x, int32_t y, int32_t keys, int32_t alt);
  virtual void Cancel(Perspect& view);
  virtual int32_t HidesCursor(Perspect& view);
  // Navigation shared by every mode: remembers the camera, the 2-D pan and
  // the lock at the press and puts them back on cancel.
  virtual int32_t NavBegin(Perspect& view, int32_t x, int32_t y, int32_t keys, int32_t alt);
  virtual int32_t NavEnd(Perspect& view, int32_t x, int32_t y, int32_t keys, int32_t alt);
  virtual int32_t NavDrag(Perspect& view, int32_t x, int32_t y, int32_t keys, int32_t alt);
  virtual void NavCancel(Perspect& view);
  virtual int32_t NavHidesCursor(Perspect& view);
  virtual void Timer(Perspect& view, int32_t id);
  virtual int32_t MouseWheel(Perspect& view, int32_t notches, int32_t x, int32_t y);

  int32_t lastX = 0, lastY = 0;
  Transform savedCamera;
  double savedZoomPanX = 0, savedZoomPanY = 0;
  int32_t savedLockObj = 0;
  Vector pivot;
  double pivotScale = 0;
  Vector pivotDir;
  int32_t pivotValid = 0;
  int32_t navUndo = 0;  // a render-camera undo group is open

 protected:
  PerspectMode() = default;
  ~PerspectMode() = default;
};

// The 45 program-wide mode objects in table order; row 0 is "Navigate".
constexpr int32_t PERSPECT_MODE_COUNT = 45;
PerspectMode* PerspectModeAt(int32_t row);
// The row of the object, -1 for one outside the table.
int32_t PerspectModeRow(const PerspectMode* mode);
// Sets the variant (Which) of a shared mode object; row 0 keeps its own.
void SetPerspectModeVariant(int32_t row, int32_t which);
// The class name of the row and the context-menu item ticked for it (0 none).
const char* PerspectModeClass(int32_t row);
int32_t PerspectModeMenuItem(int32_t row);
// The row whose name and variant match, the last match winning; "Navigate"
// (row 0) when none matches or the name is empty.
int32_t FindPerspectMode(const std::string& name, int32_t which);

// Floating windows made and not yet destroyed, shared by all perspective windows.
extern int32_t floatingPerspectCount;
// The mode a temporary mode replaced and whether one is in force.
extern PerspectMode* tempModeSaved;
extern int32_t tempModeActive;
// The instance of the next floating window (4 + min(count, 3)); counts it.
int32_t NextFloatingPerspectInstance();
// A floating window was destroyed; the count never goes below 0.
void FloatingPerspectClosed();

// The record's defaults that come from the preferences and the document.
struct PerspectDefaults {
  double fov = 0.7853981633974483;
  int32_t lockToHost = 1;
  int32_t showSolid = 0, outlineSolid = 0, toonView = 0, showImage = 0;
  int32_t lightWire = 0, showHorizon = 1, panToFollow = 0;
  // From the preferences and the document (null: preferences only).
  static PerspectDefaults From(const SceneDoc* doc);
};

// The view camera a window starts with: axes X (1,0,0), Y (0,0,1),
// Z (0,-1,0), origin (0,-100,10).
Transform DefaultPerspectCamera();
// True when every number is finite and the axes form a rotation within 1e-6.
bool IsCameraPlacement(const Transform& t);

// What a perspective view asks of the program outside its modes' strokes:
// redraws and tool bars, the mode-toggle question, the beep, the moves and
// flex placements of its handles, the current thing's object and the
// window's DPI. Bound when the view is made and kept for its life.
struct PerspectForms {
  PerspNavHooks* nav;
  PerspCmdHooks* cmd;
  PerspClickHooks* click;
  ThingHooks* things;
  DocTrackHooks* track;
  VucScreenHooks* screen;
  // The forms installed now.
  static PerspectForms Installed();
};

class Perspect : public TimeScrub {
 public:
  // window and source may be null (a record without a window, or not a
  // copy). param is the creation parameter: instance + 13. The short form
  // binds the forms installed now.
  Perspect(void* window, SceneDoc* doc, int32_t param, Perspect* source);
  Perspect(void* window, SceneDoc* doc, int32_t param, Perspect* source, const PerspectForms& forms);
  ~Perspect() override;

  // Reads every saved key of the entry, keeping the current value of a key
  // that is missing or unusable.
  void ReadSettings(const VucEntry& e);
  // Writes every key in save order.
  void WriteSettings(VucEntry& e) const;
  // Gives every setting its default (the record's initial state).
  void ResetSettings(const PerspectDefaults& d);

  PerspectForms forms;
  void* hwnd = nullptr;
  SceneDoc* doc = nullptr;
  int32_t instance = 0;
  int32_t floating = 0;
  int32_t highDpi = 0;
  Perspect* sourceView = nullptr;
  PerspectMode* mode = nullptr;
  int32_t lockFrame = -1;
  int32_t lockObj = -1;
  int64_t restoreLockRuid = 0;
  int32_t lockToHost = 1;
  Transform viewXform = DefaultPerspectCamera();
  double fov = 0.7853981633974483;
  Point panOffset;
  double zoom = 1.0;
  int32_t gridMode = 0;
  double gridPos = 0;
  int32_t gridObj = -1;
  int32_t showGrid = 1, showHandles = 1, showBones = 1, showWedge = 1, showOnlyLocked = 0;
  int32_t isolateLayer = 0, isolateRgb = 0;
  int32_t showSolid = 0, outlineSolid = 0, toonView = 0, lightWire = 0, occludeWire = 0;
  int32_t showImage = 0, showHorizon = 1, lockPosOnly = 0, navModifier = 0, panToFollow = 0, showStereo = 0;
  Str movableSettings;
  double worldSize = 100.0, nearClip = 1.0, farClip = 500.0;
  double jitterX = 0, jitterY = 0, motionBlur = 0;
  int32_t hideSelection = 0, stereoEye = 0, select_mode = 0, placeValid = 0;
  int32_t hitFace = -1, hitVertex = -1, hitPin = -1;
  int32_t npotTextures = 0;
  float aaLineWidth = 0.0f, aaWireWidth = 1.0f;
  std::vector<uint32_t> pickBuffer;
  int32_t width = 0, height = 0;
  float dpiScale = 1.0f;
  double pixelAspect = 1.0;
  int32_t modeAdjusting = 0;
  int32_t dragState = 0, moved = 0, barDrag = 0, tipColor = 0, modKeys = 0;
  int32_t pressX = 0, pressY = 0;
  int64_t dragNote = 0;  // the note dragged (its identity)
  uint32_t shadoFBO = 0;

  // ---- the camera of a render ----
  // The frame shown: lockFrame when 0 or more, else the document's current frame.
  int32_t ViewFrame() const;
  // Refreshes width and height from the window (the window's half overrides it).
  virtual void RefreshClientSize() {}
  // The camera of the lock at the view frame (steps of the set-up); nothing
  // when free or when lockObj is not an object row.
  void FollowLock();
  // 1 when locked to a camera whose shot is a generated empty image source.
  int32_t LockedToRenderCamera() const;
  // Recentres panOffset on the selection.
  void PanToFollow();
  bool CurrentItemPos(int32_t frame, Vector& w);
  // Decides the camera of a render at frame (lock, pan to follow, left-eye
  // offset), the clip distances and the matrices OpenGL loads. pickPoint is
  // the client point of a pick, used while select_mode is set.
  PerspSetup PrepareView(int32_t frame, const Point* pickPoint = nullptr);
  // The world-to-view map of the view's camera at frame; with projOut, out is
  // the inverse placement alone and projOut the scaling.
  void ViewToScreenXform(int32_t frame, Transform& out, Transform* projOut = nullptr);
  // Screen pixel (y down) of a point of the view map.
  Point ScreenOf(const Vector& v) const { return PerspScreenPoint(v, zoom, panOffset, width, height); }
  // The root camera of an object (-1 for none or a broken parent chain).
  int32_t RootCamera(int32_t object) const;

  // ---- poses at a sub-frame time (motionBlur) ----
  int32_t ObjFovAt(int32_t object, int32_t frame, double& out) const;
  int32_t ObjXformAt(int32_t object, int32_t frame, Transform& out) const;
  void MeshXformAt(int32_t mesh, int32_t frame, Transform& out) const;
  void ResetView2D();
  // Appends a vertex to markVerts and its value to markItems.
  void AddMarkVertex(const Vector& p, int32_t value);
  std::vector<float> markVerts;
  std::vector<int32_t> markItems;

  // ---- stereo ----
  // Both eye buffers hold width x height pixels; false (the frame is drawn
  // mono) when the size does not fit or cannot be allocated.
  bool EnsureEyeBuffers();
  // Merges the eyes by channel masks into eyeBufR.
  void AnaglyphCombine(int32_t mode);
  std::vector<uint8_t> eyeBufL, eyeBufR;
  int64_t eyeBufPixels = 0;
  // The world size the clip distances came from.
  double ClipFallbackSize(int32_t frame) const;

  // ---- marks ----
  // The placement of the current grid kind (gridMode, gridPos, gridObj).
  void GridXform(Transform& out) const;
  // The tracker passes the view's tracker filter.
  bool TrackerPasses(int32_t t) const;
  // Appends a tracker's 3-D mark and seed mark at frame (the colour, or the
  // row while select_mode is set, as each vertex's value).
  void AddTrackerMark(int32_t t, int32_t frame, int32_t linkedFlag);
  // Fills markVerts / markItems with every tracker's marks at frame, and
  // linkedMarks with the trackers linked to the selection (by row).
  // From four chunks of markChunkRows rows on, the rows build in chunks over
  // markPool (null: the process-wide pool), joined in row order: the same
  // arrays as one walk.
  void BuildTrackerMarks(int32_t frame);
  std::vector<uint8_t> linkedMarks;
  ParallelTaskPool* markPool = nullptr;
  int32_t markChunkRows = 1024;
  // The settings of a pass of tracker marks, read once for all trackers.
  struct TrkMarkPass;
  void AddTrackerMarkIn(TrkMarkPass& pass, int32_t t, int32_t frame, int32_t linkedFlag);
  // The primitive of markTracker marks: 0 points, 1 segments, 4 triangles.
  int32_t TrackerMarkType() const;
  // A planar tracker's rectangle at frame (nothing until planar placements exist).
  void AddPlanarRect(int32_t t, int32_t frame);
  // A tracker's 2-D mark on the locked camera's image plane: lens undistorts
  // its position, invTan is 1 / tan(fov / 2).
  void AddTracker2DMark(int32_t t, int32_t frame, int32_t linkedFlag, const SolverLensEng& lens, double invTan);
  // A control point where the flex passes nearest the client point (a beep
  // until flexes take control points).
  void InsertFlexPoint(int32_t flex, int32_t x, int32_t y, int32_t frame);

  // ---- picking ----
  // Runs the picking painters for the client point at frame; the new item
  // under it (the caller owns it) or null. handleOut receives a handle hit.
  Thing* PickThing(int32_t frame, const int32_t point[2], int32_t* handleOut, int32_t noMeshes);
  // Tests count vertices of markVerts from first: type 0 points, 1 segment
  // pairs, 3 a line strip, 4 triangles; item -999999 takes markItems.
  void PickPrims(int32_t type, int32_t first, int32_t count, int32_t kind, int32_t item, int32_t elem);
  // Screen x, y and depth of vertex index of markVerts; 0 when it lies at or
  // behind 0.1 x nearClip.
  int32_t ProjectVertex(int32_t index, double out[3]) const;
  // Starts a pick at the client point: mapping and best-hit state.
  void BeginPick(int32_t frame, const int32_t point[2]);
  // The hover text of the client point (at most 511 bytes, cut on a
  // character boundary) and tipColor; 0 when nothing is under the point.
  int32_t HoverText(const int32_t point[2], std::string& text);
  // The navigation action of the keys, the toolbar's sticky choice and a
  // Maya-style drag: 0 pan, 1 look, 2 orbit, 3 dolly, 4 2-D panning. Held
  // Ctrl or Alt clears navModifier. slow receives the slow choice.
  int32_t NavAction(int32_t keys, bool& slow);
  // The navigation hint ("Middle: Orbit slowly", "Look", ...).
  void NavHintText(std::string& out);
  int32_t hitKind = 0, hitRow = 0, hitElem = 0;
  double hitDepth = 1e10;
  // Where the mesh renders' and hits' arrays come from (alignment, bytes);
  // null: std::aligned_alloc (a test gives one that fails).
  void* (*arrayAlloc)(size_t alignment, size_t bytes) = nullptr;
  int32_t pickPt[2] = {0, 0};
  double pickX = 0, pickY = 0;
  Transform pickXform;
  double pickScaleX = 1, pickScaleY = 1, pickOffX = 0, pickOffY = 0;

  // ---- mouse and navigation ----
  // One mouse message at the client point with its key flags and the Alt key.
  void MouseMessage(int32_t msg, int32_t x, int32_t y, int32_t keys, int32_t alt);
  // The Alt drags of Maya-style navigation; nonzero when the message was taken.
  int32_t MayaNavMouse(int32_t msg, int32_t x, int32_t y, int32_t keys, int32_t alt);
  // An Alt+left click on tracker t goes to the click handling instead.
  bool AltClickForTracker(int32_t t);
  // A forwarded wheel turn: delta in the high word of wparam, the client
  // point in lparam.
  int32_t MouseWheel(uint32_t wparam, uint32_t lparam);
  // The point navigation turns, pans and dollies about, at the view frame.
  Vector NavPivot();
  // World units per pixel at p, at most 0.0005 x worldSize.
  double NavPixelScale(const Vector& p) const;
  // Orbits the camera about m's pivot by a mouse step.
  void NavOrbit(PerspectMode& m, double dx, double dy, bool fine);
  // The view is locked to a render camera whose path its navigation keys.
  bool DrivesLockedObject() const;
  int32_t dragHandle = 0, dragUndo = 0, cursorHidden = 0;
  double zoomAtPress = 1.0;

  // ---- items (persitems.cpp): each builds its lists once; while select_mode
  // is set it tests them through PickPrims instead of returning them to draw ----
  // The world point on the ray through logical pixel (x, y) from the lower
  // left, at 4 x nearClip; the same ray's point at 1.1 x nearClip.
  Vector PixelToWorld(double x, double y) const;
  Vector ToOverlayDepth(const Vector& p) const;
  // The handle frame and box of an item (null or handle-less: not valid).
  PerspHandleBox HandleBoxOf(int32_t frame, const Thing* item);
  // The three arrows of the item's handles; picked while select_mode is set.
  PerspHandles SelectionHandles(int32_t frame, const Thing* item);
  // The glyph of an object at frame: its triangles into markVerts (three
  // vertices a triangle, scaled, in the pose's coordinates); false when the
  // viewer stands inside it.
  bool ObjectGlyph(int32_t frame, int32_t object, PerspGlyph& out);
  // The bones of a GeoH object as world line pairs and their colour (the
  // selected-object colour for the current item); false when none show.
  // While select_mode is set they are tested as one item of kind 7 instead.
  bool GeoHBoneItems(int32_t frame, int32_t object, std::vector<float>& lines, uint32_t& color);
  // The pivot axes of the object: the three axes (X, Y, Z) from -a to +a
  // in the joint's frame, scaled for the eye; false for an unknown axis
  // convention. While select_mode is set the six ends are tested as kind 7.
  bool GeoHPivotItems(int32_t frame, int32_t object, Transform& joint, Vector axes[3]);
  // One extra point's cross (two segments) into the mark lists; current is
  // the extra point that is the current item (-1 none).
  void AddExtraCross(int32_t row, int32_t current = -1);
  // Every extra point's cross into the mark lists, picked by runs.
  void ExtraPoints();
  // A light's disc and rays at frame; false when it is hidden.
  bool LightItems(int32_t light, int32_t frame, PerspLightItems& out);
  // One square of half-size factor x the key size along the view axes.
  void AddFlexSquare(const Vector& p, const Vector& U, const Vector& R, double factor, int32_t flex, int32_t elem,
                     uint32_t color, std::vector<float>* quads);
  // Every shown flex; nothing while flexes are hidden.
  void FlexItems(int32_t frame, std::vector<PerspFlexDraw>& out);
  void FlexEndSquares(int32_t f, int32_t frame, int32_t selElem, const Vector& U, const Vector& R,
                      PerspFlexDraw& draw);
  void AxisTriad(PerspTriad& out) const;
  // The pins' triangles into markVerts and their lines into lines (pairs);
  // false when no pins show.
  bool PinItems(int32_t frame, std::vector<float>& lines);
  // The shot backdrop's cut of the locked root camera's frame.
  PerspBackdropCut BackdropCut(int32_t w, int32_t h) const;
  // The pickable painters of the items in their order, before the meshes.
  void PickItemsBeforeMeshes(int32_t frame, int32_t root);
  // The handles of the selected meshes, or of the current item.
  void PickHandles(int32_t frame, int32_t noMeshes);
  std::vector<Point> lassoPoints;
  Vector placePos, placeNormal;
  // ---- what the modes share (permodes.cpp) ----
  // The camera-plane point (X, Y) of a client pixel with the view's zoom and
  // pan: (X, Y, -1) is the pixel's ray in camera coordinates.
  Point PixelRay(double x, double y) const;
  // ---- hierarchy-object tools (jeomodes.cpp) ----
  // The 36 points of a brush circle about (x, y), from angle 0 in steps of
  // 10 degrees; lassoPoints becomes their camera-plane points.
  std::vector<Point>& MakeBrushCircle(int32_t x, int32_t y, double radius, std::vector<Point>& circle);
  // The object's pivot from its painted vertices (selected non-zero, weights
  // per vertex; camera positions from cache): at their weighted centre with
  // the parent's axes, or on the mesh under it facing out of the surface.
  // Without weight, on the parent's plane facing the view under (x, y).
  void PlacePivotAtCentroid(int32_t x, int32_t y, int32_t object, int32_t mesh, int32_t n, const PEMVBuffer& cache,
                            const uint8_t* selected, const float* weights);
  void PlacePivotOnSurface(int32_t x, int32_t y, int32_t object, int32_t mesh, int32_t n, const PEMVBuffer& cache,
                           const uint8_t* selected, const float* weights);
  // A lassoed new object's pivot from its included vertices: surface, where
  // the view ray towards their camera-space centre (the ray under (x, y)
  // without any) meets the mesh, facing out of it, else the parent's axes at
  // the centre; through, at the centre (or on the reference plane under the
  // pointer) with the parent's axes, a parentless object the mesh's.
  void PlaceLassoPivot(int32_t x, int32_t y, int32_t object, int32_t mesh, int32_t n, const PEMVBuffer& cache,
                       const uint8_t* included, bool surface);
  // A Shift-click's empty object: its pivot at the click on face of the
  // mesh (surface) or on the reference plane under it (through); false when
  // no point was found.
  bool PlaceClickPivot(int32_t x, int32_t y, int32_t object, int32_t mesh, int32_t face, bool surface);
  // The mesh's drawing arrays are rebuilt at the next use.
  void DropMeshGL(int32_t mesh);
  // A drag of the field-of-view, scrub or 2-D zoom mode runs (its overlay is
  // drawn); the 2-D zoom keeps the view centre rather than the press point.
  int32_t dragOverlay = 0, zoomAboutCentre = 0;
  // What the overlay shows: the dragged value's text beside the press point
  // (client pixels, y down); the 2-D zoom also marks the point it zooms about.
  std::string overlayText;
  int32_t overlayX = 0, overlayY = 0, overlayCross = 0;
  // ---- modes, toolbars, lock and commands (persbar.cpp, perscmd.cpp) ----
  // Makes m the active mode; re-selecting the active mode may return to
  // navigation (preference perModeToggleMode, asked once under -1).
  void SelectMode(PerspectMode* m);
  // Makes m the active mode without that rule; answers the mode before.
  PerspectMode* SwapMode(PerspectMode* m);
  // The checked state (and for some the colour) of a button's command;
  // bits 1 state given, 2 colour given; 0 for a command it does not know.
  int32_t ButtonState(int32_t id, uint32_t& state, uint32_t& colour, uint32_t highlight) const;
  // Locks to the object row; any other value unlocks.
  void SetLock(int32_t row);
  // The note under the client point at frame, -1 for none; measure gives a
  // text's extent with the view's font.
  using TextMeasure = void (*)(void* ctx, const char* text, double& w, double& h);
  int32_t PickNote(int32_t frame, int32_t x, int32_t y, TextMeasure measure, void* ctx) const;
  int32_t GetFrame() override;
  void SetFrame(int32_t frame) override;
  void Refresh() override;
  // One command of the view's menus, toolbars and keys, then the epilogue.
  int32_t Command(int32_t id, int32_t code);
  // ---- framing and handle drags (persframe.cpp, persdrag.cpp) ----
  // Turns and moves the free view's camera so that the selection fills 0.85
  // of the view; resets the 2-D view first. Answers the refinement steps
  // taken, -1 when there was nothing to frame.
  int32_t FrameOnSelectedFree();
  // The same for the whole scene: every solved tracker point at the view's
  // frame and every solved camera position over its shot (the first look of
  // a view without stored settings); -1 when nothing is solved.
  int32_t FrameAllFree();
  // The same for a box of the caller's.
  int32_t FrameBoxFree(const PerspFrameBox& box);
  // The window's first look, once it has its size: without a stored camera
  // (and not a copy of another view) the whole solved scene is framed. True
  // when it framed. A view opened before anything is solved keeps asking at
  // each paint until there is a solve to frame, unless its camera was moved
  // in the meantime.
  bool FrameFirstLook();
  bool cameraStored = false;  // the settings held a usable camera
  struct PerspLook {
    Transform xform;
    double fov = 0, zoom = 0;
    Point pan;
    bool operator==(const PerspLook&) const = default;
  };
  PerspLook firstLook;       // the camera the first look found
  bool waitingLook = false;  // nothing to frame yet at the first look
  // The first look found nothing to frame and the camera is as it found it.
  bool WaitingForFirstLook() const;
  // Centres and zooms a locked view on the selection; false (zoom and pan
  // kept) when no selected point lies in front of the camera.
  bool FrameOnSelectedLocked();
  // One step of a handle drag from pressX, pressY to (x1, y1), applied to the
  // scene as it was at the press; nothing when a ray runs along the axis.
  void DragMoveHandle(int32_t x1, int32_t y1);
  void DragRotateHandle(int32_t x1, int32_t y1);
  // The visible flag of each toolbar in created order (the window keeps it).
  std::vector<uint8_t> barShown;

  // ---- mesh and grid commands (persmeshcmd.cpp, persgrid.cpp) ----
  // The edit mesh, else the current item when it is a mesh, else -1.
  int32_t TargetMesh() const;
  // Adds the trackers linked to the mesh (on shot, -1 every shot) to the
  // document's flash list; only the selected vertices' links count when the
  // mesh is the edit mesh and has some selected.
  void CollectLinkedTrackers(int32_t mesh, int32_t shot);
  // The selected trackers (else all of the active object) as new linked
  // vertices of the edit mesh, or of a new "TrkMeshNN" mesh made the edit mesh.
  void ConvertTrackersToMesh();
  // The custom grid onto the selected face, vertices or solved trackers.
  void AlignGridToSelection();
  // The edit mesh's vertex under the client point at frame, -1 for none.
  int32_t PickEditVertex(int32_t frame, const Point& point);
  // An object grid kind 8..13 on the active moving object, or a custom grid
  // from the current mesh; 0 when refused.
  int32_t ObjectGrid(int32_t kind);
};

// Modifier state as the view keeps it: Ctrl 1, Alt 2, Shift 4.
int32_t PerspectModKeys(bool ctrl, bool alt, bool shift);

// One context-menu item's state: ticked or not; disabled items are greyed.
struct PerspectMenuCheck {
  int32_t id = 0;
  bool checked = false;
  bool disabled = false;
};

// Program-wide switches of the brush modes shown in the context menu.
// The brush switches are fields of the program-wide brush settings.
struct BrushSettings;
using PerspectBrushSwitches = BrushSettings;

// The tick of every item the view's context menu shows for the view, the
// document and the preferences, in the order they are set.
std::vector<PerspectMenuCheck> PerspectMenuChecks(const Perspect& view, const SceneDoc& doc,
                                                  const PerspectBrushSwitches& brushes, bool hitWireSolid);
