/*
 * Turns presses, drags, releases and cancels in a perspective view into changes of the view, the
 * selection, trackers and the mesh under edit. The field of view, grid, scrub and zoom modes keep
 * the value from the press in the mode and put it back on cancel. The lasso, place, vertex and
 * second-eye modes open an undo group at the press; a drag step first returns to a mark or a fresh
 * group and then applies the whole effect again, so steps do not pile up. Release accepts the
 * group and cancel abandons it. Assembling does all its work within the press.
 */
#include "viewmodel/persp/permodes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "mesh/meshlink.h"
#include "mesh/meshscratch.h"
#include "scene/delete.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "viewmodel/base/camlasso.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/perscreate.h"
#include "viewmodel/persp/persdrag.h"
#include "viewmodel/persp/persmeshcmd.h"
#include "viewmodel/persp/perspmesh.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/timescrub.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Radians: 2 and 130 degrees. Staying well below 180 degrees keeps tan(fov / 2) in PixelRay finite
// and positive.
constexpr double kMinFov = 0.03490658503988659, kMaxFov = 2.2689280275926285;
constexpr int32_t kNewFaceFlags = 7;
constexpr int32_t kCardType = 2;

PerspNavHooks& H() { return CurrentPerspNavHooks(); }
PerspPointerHooks& Ptr() { return CurrentPerspPointerHooks(); }

bool Shift(int32_t keys) { return (keys & PMK_SHIFT) != 0; }
bool Ctrl(int32_t keys) { return (keys & PMK_CONTROL) != 0; }

void Begin(SceneDoc* doc, int32_t& open) { PModeBegin(doc, open); }
void Accept(SceneDoc* doc, int32_t& open, const char* name) { PModeAccept(doc, open, name); }
void Abandon(SceneDoc* doc, int32_t& open) { PModeAbandon(doc, open); }
void Restart(SceneDoc* doc, int32_t& open) { PModeRestart(doc, open); }
void Mark(SceneDoc* doc, int32_t open) { PModeMark(doc, open); }
void Rollback(SceneDoc* doc, int32_t open) { PModeRollback(doc, open); }

void RedrawAll(Perspect& v) {
  if (v.doc) H().RedrawAll(*v.doc);
}

// The range test comes first, so a row number of -1 (no link, no lock, no edit mesh) gives false
// without reaching the type lookup.
bool Row(const SceneDoc& d, int32_t table, int32_t r) {
  return r >= 0 && r < TableRows(d, table) && d.GetSafeType(table, r) == DT_NOD;
}
// Tells whether the mesh carries an optional per-vertex list. Code that adds a vertex asks this
// first, so that a list in use gets an entry for the new vertex and an unused one is not started.
bool MeshHasList(const SceneDoc& d, int32_t m, int32_t attr) {
  return MeshRow(d, m).Type(attr) == DT_LIS && MeshRow(d, m).ListCount(attr) > 0;
}

// World point to camera coordinates of the view camera.
Vector ToCamera(const Perspect& v, const Vector& p) {
  // The dot products with the rows undo the camera pose without a matrix inverse, which holds
  // because the rows are perpendicular unit axes. The camera looks along its negative third axis:
  // a point 5 units ahead comes out with z = -5, so callers test z < 0 and divide by -z.
  const Transform& c = v.viewXform;
  const Vector d = p - c.Origin();
  return Vector(Dot(d, c.Row(0)), Dot(d, c.Row(1)), Dot(d, c.Row(2)));
}

// The view camera's world ray direction through a client pixel (not unit).
Vector WorldRay(const Perspect& v, int32_t x, int32_t y) {
  // PixelRay gives x and y on the plane one unit ahead of the camera, hence the whole third row is
  // subtracted: ahead is minus that axis.
  const Point c = v.PixelRay(x, y);
  const Transform& X = v.viewXform;
  return X.Row(0) * c.x + X.Row(1) * c.y - X.Row(2);
}

// The lasso's polygon (camera-plane or pixel points), made a rectangle when
// the document asks for rectangles.
void AppendLassoPoint(Perspect& v, std::vector<Point>& lasso, const Point& p) {
  lasso.push_back(p);
  MakeLassoRect(lasso, -1, v.doc ? UiState(*v.doc).rectangular_lasso : 0);
}

// The seed position counts for a seed tracker and one with all three axes
// locked and no link.
bool SeedCounts(const SceneDoc& d, int32_t t) {
  // Bits 1, 2 and 4 are the three axis locks. The mask drops higher bits, so 7 means all three are
  // set whatever else the word holds.
  const bool seed = TrackerRow(d, t).IsSeed();
  return seed || ((TrackerRow(d, t).AxisLocks() & 7) == 7 && TrackerRow(d, t).Link() < 0);
}

// The face's normal by the right-hand rule turned away from the camera at O.
bool FacesAway(const Vector& O, const Vector& a, const Vector& b, const Vector& c) {
  // With O = (0, 0, 5), a = (0, 0, 0), b = (1, 0, 0) and c = (0, 1, 0) the normal is (0, 0, 1) and
  // the product 5, so the face looks at the camera. Swapping b and c gives -5 and true. An edge-on
  // or zero-area face gives 0 and counts as not turned away.
  return Dot(O - a, Cross(b - a, c - a)) < 0;
}

}  // namespace

// ---------------------------------------------------------------- shared

void PModeBegin(SceneDoc* doc, int32_t& open) {
  // open becomes 1 only when this call started the group. If the document already holds one, it
  // stays 0 and the other helpers do nothing for this mode, so the outer owner decides how its
  // group ends.
  open = 0;
  if (!doc || doc->holding) return;
  doc->BeginUndo();
  open = 1;
}
// holding is tested again because the group may have ended since the press. open is cleared in any
// case, so a second accept or abandon has no effect.
void PModeAccept(SceneDoc* doc, int32_t& open, const char* name) {
  if (open && doc && doc->holding) doc->AcceptUndo(name);
  open = 0;
}
void PModeAbandon(SceneDoc* doc, int32_t& open) {
  if (open && doc && doc->holding) doc->AbandonUndo();
  open = 0;
}
// Throws away all changes since the press and starts anew. The abandon has to come first:
// PModeBegin refuses to open a group while the document still holds one.
void PModeRestart(SceneDoc* doc, int32_t& open) {
  PModeAbandon(doc, open);
  PModeBegin(doc, open);
}
// Sets the point that PModeRollback returns to. What a mode does before the mark, such as clearing
// the old selection, survives the rollbacks of its drag steps; what comes after is undone at each
// step.
void PModeMark(SceneDoc* doc, int32_t open) {
  if (open && doc) doc->MarkSubUndo();
}
void PModeRollback(SceneDoc* doc, int32_t open) {
  if (open && doc) doc->RollbackSubUndo();
}

// Takes the pixel's centre to -1..1, removes zoom and pan, then scales by the tangent of half the
// horizontal field of view. y is turned to point up and divided by the view's aspect. In a 200 x
// 100 view at 90 degrees, zoom 1, no pan and square pixels, pixel (199, 0) gives (0.995, 0.495). A
// width or height below 1 is taken as 1, so nothing divides by zero.
Point Perspect::PixelRay(double x, double y) const {
  const double W = width > 0 ? width : 1, Hh = height > 0 ? height : 1;
  const double u = 2 * (x + 0.5) / W - 1, w = 2 * (y + 0.5) / Hh - 1;
  const double t = std::tan(fov / 2);
  const double s = pixelAspect > 0 ? pixelAspect : 1.0;
  return Point((u / zoom + panOffset.x) * t, -(w / zoom - panOffset.y) * t / ((W / Hh) * s));
}

// Does nothing without a document or for a row that is no mesh, so a cancel may call it after the
// undo has taken the mesh away.
void Perspect::DropMeshGL(int32_t mesh) {
  if (doc && Row(*doc, A_MESH, mesh)) DropMeshCache(*doc, mesh);
}

// Both keys together must be tested first, or Ctrl+Shift would end in the Shift case with 5
// instead of 0.01.
double PerspDragSpeed(int32_t keys) {
  if (Ctrl(keys) && Shift(keys)) return 0.01;
  if (Shift(keys)) return 5;
  if (Ctrl(keys)) return 0.1;
  return 1;
}

// ---------------------------------------------------------------- field of view

namespace {
// A drag's read-out: the status line and the view's overlay beside the press point.
void ShowDragValue(Perspect& v, const char* text) {
  H().SetStatusText(text);
  v.overlayText = text;
}
// Clearing the text keeps the value of an earlier drag from showing until this drag's first step
// writes its own.
void StartOverlay(Perspect& v, int32_t x, int32_t y, bool cross) {
  v.dragOverlay = 1;
  v.overlayText.clear();
  v.overlayX = x, v.overlayY = y, v.overlayCross = cross ? 1 : 0;
}
void EndOverlay(Perspect& v) {
  v.dragOverlay = 0;
  v.overlayText.clear();
  H().RedrawView(v);  // the read-out goes
}
}  // namespace

int32_t FOVPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t, int32_t) {
  lastX = x, lastY = y;
  savedFov = v.fov;
  StartOverlay(v, x, y, false);
  undo = 0;
  // Keys go into the document only when the view drives its locked object. Otherwise undo stays 0
  // and the accept or abandon at the end does nothing.
  if (v.DrivesLockedObject()) Begin(v.doc, undo);
  return 1;
}

int32_t FOVPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  lastX = x;
  const double dy = y - lastY;
  lastY = y;
  // dy is taken before this call, which gets pointers to lastX and lastY so that they can follow a
  // cursor moved to another place. Later steps then measure from the new place and no jump shows
  // in the value.
  Ptr().WrapCursor(v, x, y, &lastX, &lastY);
  // A tenth of a degree per pixel at speed 1: 30 pixels down widen the view by 3 degrees, or by 15
  // with Shift. The steps add up on v.fov, so a change of keys in mid-drag affects only the motion
  // that follows.
  v.fov = std::clamp(v.fov + dy * (kPi / 1800) * PerspDragSpeed(keys), kMinFov, kMaxFov);
  char text[64];
  std::snprintf(text, sizeof text, "Field of view: %.2lf deg", v.fov * 57.29577951308232);
  ShowDragValue(v, text);
  if (!v.DrivesLockedObject()) return 1;
  const int32_t f = v.ViewFrame();
  // Each step writes the same frame's key again, all within the group opened at the press, so one
  // undo takes back the whole drag. The filling from keys comes last, when the key has its value
  // and type.
  SetObjFovSeed(*v.doc, v.lockObj, f, v.fov, SAMPLE_KEY);
  SetObjFovSeedKeyType(*v.doc, v.lockObj, f, 2);
  FillObjFovFromKeys(*v.doc, v.lockObj, true, true);
  return 2;
}

int32_t FOVPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  EndOverlay(v);
  Accept(v.doc, undo, "Change rendercam FOV");
  return 1;
}

void FOVPMode::Cancel(Perspect& v) {
  // The view's own value is put back by hand, since the undo group is open only when the view
  // drives an object.
  v.fov = savedFov;
  EndOverlay(v);
  Abandon(v.doc, undo);
}

// ---------------------------------------------------------------- grid

int32_t GridPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t, int32_t) {
  lastX = x, lastY = y;
  // Mode 7 uses the custom grid, a full pose in the document's user interface state; the other
  // modes use a single offset in the view. The press saves whichever of the two the drag will
  // move.
  if (v.gridMode == 7 && v.doc) {
    savedGrid = UiState(*v.doc).custom_grid;
    savedGridOffset = 0;
  } else {
    savedGridOffset = v.gridPos;
  }
  return 1;
}

int32_t GridPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  lastX = x;
  const double dy = y - lastY;
  lastY = y;
  Ptr().WrapCursor(v, x, y, &lastX, &lastY);
  // A thousandth of the world size per pixel at speed 1. With a world size of 100, 10 pixels down
  // make d = 0.01 and move the grid 1 unit against its normal.
  const double d = dy * PerspDragSpeed(keys) * 0.001;
  if (v.gridMode == 7 && v.doc) {
    Transform& g = UiState(*v.doc).custom_grid;
    // The motion is added to the present origin, as dy covers just the last step, while the
    // direction comes from the saved pose.
    g.SetRow(3, g.Origin() - savedGrid.Row(2) * (d * v.worldSize));
  } else {
    v.gridPos -= d * v.worldSize;
  }
  return 1;
}

int32_t GridPMode::ButtonUp(Perspect&, int32_t, int32_t, int32_t, int32_t) { return 1; }

void GridPMode::Cancel(Perspect& v) {
  if (v.gridMode == 7 && v.doc) UiState(*v.doc).custom_grid = savedGrid;
  else v.gridPos = savedGridOffset;
}

// ---------------------------------------------------------------- scrub

int32_t ScrubPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t, int32_t) {
  lastX = x, lastY = y;
  // Drag steps count from this frame, not from the last one shown, so the rounding to whole frames
  // does not add up.
  startFrame = v.ViewFrame();
  StartOverlay(v, x, y, false);
  return 1;
}

namespace {
void ShowFrame(Perspect& v, int32_t frame) {
  // A negative lockFrame means the view follows the document's current frame, so that is what
  // changes. A view locked to a frame changes only its own.
  if (v.lockFrame < 0) {
    if (v.doc) SetCurrentFrame(*v.doc, frame);
  } else {
    v.lockFrame = frame;
  }
}
}  // namespace

int32_t ScrubPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  Ptr().WrapCursor(v, x, y, &lastX, &lastY);
  // A view without a valid locked object scrubs within the active object's shot. No valid shot
  // means no limits, and the step is refused.
  const int32_t o = Row(d, A_OBJECT, v.lockObj) ? v.lockObj : d.activeObject;
  const int32_t shot = ObjAttrInt(d, o, OBJ_SHOT, -1);
  if (!Row(d, A_SHOT, shot)) return 0;
  const int32_t first = ShotRow(d, shot).Start(), last = ShotRow(d, shot).End();
  // Ten pixels per frame at speed 1: 47 pixels give 4.7 and move 5 frames; with Ctrl they give
  // 0.47, which rounds to 0.
  const double step = std::nearbyint(0.1 * (x - lastX) * PerspDragSpeed(keys));
  // The clamp works on doubles, so a huge step is limited before it is made an integer. std::clamp
  // needs its bounds in order; the max keeps them so for a shot whose end lies before its start.
  int32_t frame = static_cast<int32_t>(std::clamp(startFrame + step, static_cast<double>(first),
                                                  static_cast<double>(std::max(first, last))));
  ShowFrame(v, frame);
  char text[64];
  // Only the read-out adds the shot's first frame number; the frame that is set stays the internal
  // one.
  std::snprintf(text, sizeof text, "Scrub to Frame %d", frame + ShotFirstFrameNumber(d, shot));
  ShowDragValue(v, text);
  H().RedrawAll(d);
  return 1;
}

int32_t ScrubPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  EndOverlay(v);
  return 1;
}

void ScrubPMode::Cancel(Perspect& v) {
  ShowFrame(v, startFrame);
  EndOverlay(v);
  RedrawAll(v);
}

// ---------------------------------------------------------------- 2-D zoom

int32_t ZoomPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t, int32_t) {
  lastX = x, lastY = y;
  savedZoom = v.zoom;
  savedPanX = v.panOffset.x, savedPanY = v.panOffset.y;
  StartOverlay(v, x, y, true);
  return 1;
}

int32_t ZoomPMode::Drag(Perspect& v, int32_t, int32_t y, int32_t, int32_t) {
  if (v.width <= 0 || v.height <= 0) return 0;
  // The press point in -1..1. It stays fixed for the whole drag, as lastX and lastY are not moved
  // here; with c at (0, 0) the pan keeps its saved value.
  Point c(2.0 * lastX / v.width - 1, 2.0 * lastY / v.height - 1);
  if (v.zoomAboutCentre) c = Point(0, 0);
  // 100 pixels up double the zoom and 100 down halve it. The modifiers scale the whole distance
  // from the press, so pressing one in mid-drag changes the zoom at once. With both keys down
  // Shift wins here, unlike in PerspDragSpeed.
  double s = std::log(2.0) * (lastY - y) / 100;
  if (Ptr().KeyDown(PVK_SHIFT)) s *= 5;
  else if (Ptr().KeyDown(PVK_CONTROL)) s *= 0.1;
  v.zoom = savedZoom * std::exp(s);
  // Pans so that the picture point under the press stays there: u / zoom + pan must not change.
  // From zoom 1 to 2 at c.x = 0.5 without pan, t is 0.5 and the new pan 0.25; 0.5 / 1 + 0 and 0.5
  // / 2 + 0.25 are both 0.5. y takes the opposite sign because PixelRay turns it over.
  const double t = 1 / savedZoom - 1 / v.zoom;
  v.panOffset = Point(savedPanX + t * c.x, savedPanY - t * c.y);
  char text[64];
  std::snprintf(text, sizeof text, "2D Zoom: %.3lf", v.zoom);
  ShowDragValue(v, text);
  return 1;
}

int32_t ZoomPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  EndOverlay(v);
  return 1;
}

void ZoomPMode::Cancel(Perspect& v) {
  v.zoom = savedZoom;
  v.panOffset = Point(savedPanX, savedPanY);
  EndOverlay(v);
}

// ---------------------------------------------------------------- tracker and mesh lassos

int32_t SelectPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t keys, int32_t) {
  lastX = x, lastY = y;
  v.lassoPoints.clear();
  Begin(v.doc, undo);
  // A plain press replaces the selection, Shift adds to it and Ctrl takes away from it. The
  // clearing comes before the mark, so rollbacks during the drag do not bring the old selection
  // back.
  if (v.doc && !Shift(keys) && !Ctrl(keys)) Trk(*v.doc).ClearTrkSelection();
  selectValue = Ctrl(keys) ? 0 : 1;
  Mark(v.doc, undo);
  RedrawAll(v);
  return 1;
}

int32_t SelectPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  AppendLassoPoint(v, v.lassoPoints, v.PixelRay(x, y));
  // Fewer than three points enclose nothing. The rollback lets trackers drop out again when the
  // lasso changes, as a rectangle does when it shrinks.
  if (v.lassoPoints.size() > 2 && v.doc) {
    Rollback(v.doc, undo);
    Apply(v);
  }
  return 2;
}

void SelectPMode::Apply(Perspect& v) {
  SceneDoc& d = *v.doc;
  const LassoPolygon poly(v.lassoPoints);
  if (!poly.Usable()) return;
  TrkAxs& trk = Trk(d);
  const int32_t frame = v.ViewFrame();
  auto inside = [&](const Vector& w) {
    // The lasso's points come from PixelRay, on the plane one unit ahead, so the point is divided
    // by -z to lie on the same plane. Points at or behind the camera are refused before the
    // division.
    const Vector c = ToCamera(v, w);
    return c.z < 0 && poly.Inside(c.x / -c.z, c.y / -c.z);
  };
  for (int32_t t = 0, n = trk.TNTracker(); t < n; ++t) {
    if (!Row(d, A_TRACKER, t) || !trk.IsTrkShown(t)) continue;
    Vector p;
    // The solved position is tried first and the seed only if that is not inside, so either place
    // within the lasso is enough for a tracker whose seed counts.
    bool in = trk.GetTrkSolvedWorld(t, frame, p) && inside(p);
    if (!in && SeedCounts(d, t) && trk.GetTrkSeedWorld(t, frame, p)) in = inside(p);
    if (in) trk.SetTrkSelected(t, selectValue != 0);
  }
}

int32_t SelectPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  const char* label = "Lasso Selection";
  // A lasso this short is a click: what it leaves is the clearing done at the press. It is tested
  // before the delete mode, so a click deletes no trackers.
  if (v.lassoPoints.size() < 3) {
    label = "Clear Selection";
  } else if (v.doc && UiState(*v.doc).delete_trk_mode) {
    label = "Delete lassoed trackers";
    if (Trk(*v.doc).NSelected() > 0) DeleteTrackers(*v.doc);
  }
  Accept(v.doc, undo, label);
  v.lassoPoints.clear();
  RedrawAll(v);
  return 1;
}

void SelectPMode::Cancel(Perspect& v) {
  v.lassoPoints.clear();
  Abandon(v.doc, undo);
}

void SelectMeshMode::Apply(Perspect& v) {
  SceneDoc& d = *v.doc;
  const LassoPolygon poly(v.lassoPoints);
  if (!poly.Usable()) return;
  const int32_t frame = v.ViewFrame();
  for (int32_t m = 0, n = TableRows(d, A_MESH); m < n; ++m) {
    if (!Row(d, A_MESH, m) || !zv::IsMeshShown(d, m)) continue;
    Vector lo, hi;
    zv::GetMeshBBox(d, m, lo, hi);
    // Skips a mesh with an empty box, whose low corner lies above the high one. Written as a
    // negated test it also skips NaN corners, which fail each comparison.
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) continue;
    // The mesh is judged by the middle of its box alone, not by its vertices. The scale is applied
    // apart from the world pose and before it: a box from (0, 0, 0) to (2, 4, 6) with scale 2
    // gives (2, 4, 6) before the pose.
    const Vector s = zv::GetMeshScale(d, m), b = (lo + hi) * 0.5;
    const Vector c = ToCamera(v, Vector(b.x * s.x, b.y * s.y, b.z * s.z) * zv::GetMeshWTrans(d, m, frame));
    if (c.z <= 0 && c.z != 0 && poly.Inside(c.x / -c.z, c.y / -c.z)) zv::SelectMesh(d, m, selectValue != 0);
  }
}

int32_t SelectMeshMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  Accept(v.doc, undo, v.lassoPoints.size() < 3 ? "Clear Selection" : "Lasso Selection");
  v.lassoPoints.clear();
  RedrawAll(v);
  return 1;
}

// ---------------------------------------------------------------- vertex lasso

void ParallelLassoVtxTask::Run(int first, int n, int) {
  // Each call builds its own polygon and writes only hit[first] up to hit[first + n - 1], so calls
  // on separate ranges need no lock. It sets ones and no zeros; the caller must hand over a
  // cleared array.
  const LassoPolygon poly(points, count);
  if (!poly.Usable()) return;
  for (int i = first; i < first + n; ++i) {
    if (!projCache->IsVertexVisible(i)) continue;
    const float* p = projCache->proj + 3 * int64_t(i);
    if (poly.Inside(p[0], p[1])) hit[i] = 1;
  }
}

LassoMshPMode::LassoMshPMode() = default;
LassoMshPMode::~LassoMshPMode() = default;

int32_t LassoMshPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  editMesh = PerspEditMesh(d);
  if (editMesh < 0) return 0;
  lastX = x, lastY = y;
  // The buffer is made once at the press and serves each drag step and the release. It answers
  // which vertices can be seen, so the card meshes drawn here take part along with the mesh under
  // edit.
  projCache = std::make_unique<PEMVBuffer>(v);
  projCache->pool = pool;
  const int32_t frame = v.ViewFrame();
  for (int32_t m = 0, n = TableRows(d, A_MESH); m < n; ++m)
    if (m != editMesh && Row(d, A_MESH, m) && MeshRow(d, m).Int(MESH_TYPENO, 0) == kCardType &&
        !zv::IsMeshDeformed(d, m) && zv::IsMeshShown(d, m))
      projCache->Render(m, frame, false);
  // Drawn last, because the lasso later reads proj, faceCount and frontBits with this mesh's
  // vertex and face numbers.
  projCache->Render(editMesh, frame, false);
  v.lassoPoints.clear();
  lassoPixels.clear();
  v.moved = 1;
  Begin(v.doc, undo);
  // Clearing before the mark makes it last through the rollbacks of the drag steps.
  if (!Shift(keys) && !Ctrl(keys)) {
    zv::ClearVtxSelect(d, editMesh);
    zv::ClearFaceSelect(d, editMesh);
  }
  selectValue = Ctrl(keys) ? 0 : 1;
  Mark(v.doc, undo);
  RedrawAll(v);
  return 1;
}

int32_t LassoMshPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  AppendLassoPoint(v, v.lassoPoints, v.PixelRay(x, y));
  // A second lasso in pixels is kept beside the view's camera-plane one, as the buffer's projected
  // vertices are compared in pixels.
  AppendLassoPoint(v, lassoPixels, Point(x, y));
  if (lassoPixels.size() > 2 && v.doc) {
    Rollback(v.doc, undo);
    ApplyLasso(v);
  }
  return 2;
}

void LassoMshPMode::ApplyLasso(Perspect& v) {
  SceneDoc& d = *v.doc;
  const int32_t m = editMesh;
  if (!Row(d, A_MESH, m) || !projCache) return;
  const int32_t n = zv::NMeshVtx(d, m);
  if (n <= 0) return;
  std::vector<int8_t> hit(static_cast<size_t>(n), 0);
  std::vector<Point> closed = lassoPixels;
  // The first point is repeated at the end and left out of count: a lasso of 4 points stores 5 and
  // passes 4, so the last edge has an end point to read.
  closed.push_back(closed.front());
  ParallelLassoVtxTask task;
  task.projCache = projCache.get();
  task.points = closed.data();
  task.count = static_cast<int32_t>(closed.size()) - 1;
  task.hit = hit.data();
  ParallelTaskPool* p = pool ? pool : ParallelPool();
  const int workers = p ? p->Workers() : 0;
  // Without workers the task runs here over all vertices. Otherwise it is cut into about four
  // pieces per worker, none asked smaller than 1024: 100000 vertices on 8 workers give pieces of
  // 3125.
  if (workers <= 0) task.Run(0, n, 0);
  else p->Run(task, 0, n, std::max(1024, n / (4 * workers)));

  // Faces: a lassoed corner stays only with a face towards the viewer or none.
  const bool twoSided = MeshRow(d, m).BackFaces();
  const int32_t nf = zv::NMeshFace(d, m);
  const MeshFace* faces = nullptr;
  if (nf > 0 && MeshRow(d, m).FaceList())
    faces = MeshRow(d, m).FaceRecords();
  // mark starts as hit and then holds: 0 not lassoed, 1 lassoed with no face met yet, 3 lassoed on
  // a face that counts, -1 lassoed with only turned-away faces so far, 99 coincident with a chosen
  // vertex. Values above 0 are selected at the end.
  std::vector<int8_t> mark = hit;
  std::vector<int32_t> faceHits;
  for (int32_t f = 0; faces && f < nf; ++f) {
    const MeshFace& e = faces[f];
    // Taken as unsigned, a negative number becomes a huge one, so a single comparison refuses both
    // ends of the range.
    if (static_cast<uint32_t>(e.v[0]) >= static_cast<uint32_t>(n) ||
        static_cast<uint32_t>(e.v[1]) >= static_cast<uint32_t>(n) ||
        static_cast<uint32_t>(e.v[2]) >= static_cast<uint32_t>(n))
      continue;  // a damaged face list
    // One bit per face, 64 to a word: face 70 is bit 6 of word 1. A face beyond the buffer's
    // count, or a buffer without bits, counts as turned away.
    const bool front = f < projCache->faceCount && projCache->frontBits &&
                       ((projCache->frontBits[f >> 6] >> (f & 63)) & 1) != 0;
    if (twoSided || front) {
      // A face is chosen when all three corners are in the lasso. The numbers are collected first
      // and selected after the loop.
      if (hit[e.v[0]] && hit[e.v[1]] && hit[e.v[2]]) faceHits.push_back(f);
      for (int k = 0; k < 3; ++k)
        if (hit[e.v[k]]) mark[e.v[k]] = 3;
    } else {
      // Only a 1 is turned to -1, while a front face writes 3 by looking at hit, not at mark. So a
      // vertex shared by a front and a back face ends at 3 whichever comes first in the list.
      for (int k = 0; k < 3; ++k)
        if (mark[e.v[k]] == 1) mark[e.v[k]] = -1;
    }
  }
  for (const int32_t f : faceHits) zv::SelectMeshFace(d, m, f, selectValue != 0);
  // Coincident vertices go together.
  const int32_t* next = nullptr;
  if (zv::GetMeshRepeatMap(d, m, 0, &next) > 0 && next) {
    for (int32_t i = 0; i < n; ++i) {
      // 99 marks a vertex reached from an earlier one, whose chain has already been walked.
      if (mark[i] <= 0 || mark[i] == 99) continue;
      // Follows the chain until it comes back to i or leaves the range; guard stops it after n
      // steps should it loop elsewhere. Each vertex on it gets 99 whatever it had, so one turned
      // down by the facing test is still selected with its twin.
      for (int32_t j = next[i], guard = 0; j >= 0 && j < n && j != i && guard < n; j = next[j], ++guard) mark[j] = 99;
    }
  }
  for (int32_t i = 0; i < n; ++i)
    if (mark[i] > 0) zv::SelectMeshVtx(d, m, i, selectValue != 0);
}

int32_t LassoMshPMode::ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (v.doc && Row(*v.doc, A_MESH, editMesh)) {
    SceneDoc& d = *v.doc;
    const char* label = lassoPixels.size() >= 3 ? "Lasso Mesh Selection" : "Clear Mesh Selection";
    // A click selects the vertex under the pointer, else the face. With neither, the group from
    // the press is accepted as it is, which leaves the selection cleared unless Shift or Ctrl was
    // down.
    if (lassoPixels.size() < 3) {
      const int32_t frame = v.ViewFrame();
      auto restart = [&] {
        // Starts from the state before the press, so the result does not depend on what the press
        // or a drag step did. The modifiers are those held at the release.
        Restart(v.doc, undo);
        if (!Shift(keys) && !Ctrl(keys)) {
          zv::ClearVtxSelect(d, editMesh);
          zv::ClearFaceSelect(d, editMesh);
        }
        selectValue = Ctrl(keys) ? 0 : 1;
      };
      const int32_t vtx = v.PickEditVertex(frame, Point(x, y));
      // A vertex near the pointer but hidden behind a surface is passed over, and the click goes
      // on to the face.
      if (vtx >= 0 && projCache && projCache->IsVertexVisible(vtx)) {
        restart();
        zv::SelectMeshVtx(d, editMesh, vtx, selectValue != 0);
        label = selectValue ? "Mesh vertex select" : "Mesh vertex deselect";
      } else {
        const int32_t pt[2] = {x, y};
        std::unique_ptr<Thing> hit(v.PickThing(frame, pt, nullptr, 0));
        if (hit && hit->Kind() == TK_MESH && hit->Index() == editMesh && v.hitFace >= 0) {
          const int32_t f = v.hitFace;
          restart();
          zv::SelectMeshFace(d, editMesh, f, selectValue != 0);
          // Selecting a face takes its corners with it; deselecting one leaves its corners as they
          // are, since other faces may share them.
          if (selectValue) {
            const MeshFace face = zv::GetMeshFace(d, editMesh, f);
            for (const int32_t c : face.v)
              if (c >= 0 && c < zv::NMeshVtx(d, editMesh)) zv::SelectMeshVtx(d, editMesh, c, true);
          }
          label = selectValue ? "Mesh face select" : "Mesh face deselect";
        }
      }
    }
    Accept(v.doc, undo, label);
  } else {
    Abandon(v.doc, undo);
  }
  v.lassoPoints.clear();
  lassoPixels.clear();
  RedrawAll(v);
  projCache.reset();
  return 1;
}

void LassoMshPMode::Cancel(Perspect& v) {
  projCache.reset();
  v.lassoPoints.clear();
  lassoPixels.clear();
  Abandon(v.doc, undo);
}

// ---------------------------------------------------------------- place on mesh

Transform PerspPlaceOnNormal(const Vector& P, const Vector& n) {
  Transform t;
  // n must have unit length for this limit to work. When it is almost parallel to the world z axis
  // the cross product below comes near zero and gives no direction, so the rotation stays that of
  // a new Transform.
  if (std::fabs(n.z) <= 0.999) {
    const Vector Z = n * (1 / n.Length());
    // Lies flat, square to both the normal and the world z axis. For n = (1, 0, 0) the three rows
    // become (0, -1, 0), (0, 0, -1) and (1, 0, 0), a right-handed set with the normal as its third
    // axis.
    Vector X = Cross(Z, Vector(0, 0, 1));
    X = X * (1 / X.Length());
    t.SetRow(0, X);
    t.SetRow(1, Cross(Z, X));
    t.SetRow(2, Z);
  }
  t.SetRow(3, P);
  return t;
}

namespace {
// A flex's start (-2), end (-3) or point n >= 0 put at the world point P.
void PlaceFlexPoint(SceneDoc& d, int32_t flex, int32_t part, int32_t frame, const Vector& P) {
  auto flag = [&](int32_t attr) { return d.GetSafeType(A_FLEX, flex, attr) == DT_INT && d.GetInt(A_FLEX, flex, attr); };
  d.SetInt(1, A_FLEX, flex, FLEX_SHOW);
  Transform parent;
  CurrentThingHooks().GetFlexTrans(d, flex, frame, parent);
  // Flex points are kept relative to the flex's parent, so the world point is taken back through
  // the parent's pose first.
  const Vector q = P * Transform::Inverse(parent);
  if (part == -2 || part == -3) {
    // Without the matching flag the start or end is not written and no complaint is made. The lock
    // below concerns the points of the list, not these two.
    if (flag(part == -2 ? FLEX_HASSTART : FLEX_HASEND))
      d.SetValue(DT_VEC, &q, sizeof q, A_FLEX, flex, part == -2 ? FLEX_START : FLEX_END);
    return;
  }
  if (flag(FLEX_LOCK)) {
    CurrentDocHooks().ComplainLocked();
    return;
  }
  const int32_t n = d.GetSafeType(A_FLEX, flex, FLEX_SEED) == DT_LIS ? d.GetCount(A_FLEX, flex, FLEX_SEED) : 0;
  // The list is not made longer here; a point past its end only beeps.
  if (part >= n) {
    Ptr().Beep();
    return;
  }
  d.SetValue(DT_VEC, &q, sizeof q, A_FLEX, flex, FLEX_SEED, part);
}
}  // namespace

int32_t PlacePMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  if (!v.doc) return 0;
  // A Shift press picks what later drags will move, in an undo step of its own, and starts no
  // drag.
  if (Shift(keys)) {
    Begin(v.doc, undo);
    SetCurrentThing(*v.doc, picked);
    Accept(v.doc, undo, "Select some thing");
    RedrawAll(v);
    return 0;
  }
  Begin(v.doc, undo);
  // The press places the thing at once, so a click without any motion is enough.
  if (Drag(v, x, y, keys, alt) == 2) RedrawAll(v);
  else H().RedrawView(v);
  return 1;
}

namespace {

// What a place drag moves: the current thing's row and which kind it is.
struct PlacedThing {
  int32_t row = -1, flex = -1, part = -1;
  bool isTracker = false, isExtra = false, isMesh = false, isFlex = false, extraLocked = false;
};

// The world point (and surface normal, where the mesh has one) the pointer
// lands on at the mesh hit: the hit vertex or the point on the hit face.
bool MeshPlacePoint(Perspect& v, int32_t hr, int32_t x, int32_t y, int32_t keys, int32_t frame, Vector& P,
                    Vector& n) {
  SceneDoc& d = *v.doc;
  if (!Row(d, A_MESH, hr)) return false;
  // Relies on hitVertex and hitFace describing the mesh just picked, so the pick must come right
  // before. A vertex is preferred to the face, which snaps the thing to it.
  if (v.hitVertex >= 0 && v.hitVertex < zv::NMeshVtx(d, hr)) {
    P = zv::GetMeshVtxWorld(d, hr, v.hitVertex, frame);
    if (MeshHasList(d, hr, MESH_NORMAL) && v.hitVertex < MeshRow(d, hr).NormalCount()) {
      const Vector s = zv::GetMeshScale(d, hr);
      const Vector nm = zv::GetMeshNormal(d, hr, v.hitVertex);
      // Normals take the inverse scale, then the rotation.
      Transform w = zv::GetMeshWTrans(d, hr, frame);
      // A normal is a direction, so the position is taken out of the pose before it is multiplied.
      // An axis with scale 0 gives 0 instead of a division by zero.
      w.SetRow(3, Vector());
      n = Vector(s.x != 0 ? nm.x / s.x : 0, s.y != 0 ? nm.y / s.y : 0, s.z != 0 ? nm.z / s.z : 0) * w;
      if (n.Length() > 0) n = n * (1 / n.Length());
    }
    return true;
  }
  if (v.hitFace < 0) return false;
  const bool have = zv::MeshFaceHitPoint(d, hr, v.hitFace, frame, -1, v.viewXform.Origin(), WorldRay(v, x, y),
                                         nullptr, Ctrl(keys), P);
  if (have) n = zv::MeshIntersectDetails(d, hr, v.hitFace, frame, P, nullptr);
  return have;
}

// The world point of the thing under the pointer.
bool PlacePoint(Perspect& v, const Thing& hit, int32_t x, int32_t y, int32_t keys, int32_t frame, Vector& P,
                Vector& n) {
  SceneDoc& d = *v.doc;
  TrkAxs& trk = Trk(d);
  const int32_t hr = hit.Index();
  // Only a mesh hit can fill n. For the other kinds it stays zero, which later means that a placed
  // mesh keeps its present rotation.
  switch (hit.Kind()) {
    case TK_TRACKER:
      return hr >= 0 && hr < trk.TNTracker() && trk.GetTrkSolvedWorld(hr, frame, P);
    case TK_SEED:
      return hr >= 0 && hr < trk.TNTracker() && trk.GetTrkSeedWorld(hr, frame, P) != 0;
    case TK_EXTRA:
      if (!Row(d, A_EXTRA, hr) || d.GetSafeType(A_EXTRA, hr, EXTRA_POS) != DT_VEC) return false;
      d.GetValue(DT_VEC, &P, sizeof P, A_EXTRA, hr, EXTRA_POS);
      return true;
    case TK_MESH:
      return MeshPlacePoint(v, hr, x, y, keys, frame, P, n);
    default:
      return false;
  }
}

// Puts the dragged thing at P (a mesh stood on the normal n when it has one).
void PlaceAt(SceneDoc& d, const PlacedThing& p, int32_t frame, const Vector& P, const Vector& n) {
  TrkAxs& trk = Trk(d);
  const int32_t row = p.row;
  if (p.isTracker) {
    trk.SetTrkShown(row, true);
    // Both states are read before the seed is written. A tracker that is a seed already, or has
    // any axis locked, keeps its setup; any other gets all three axes locked and becomes a seed.
    const bool wasSeed = TrackerRow(d, row).IsSeed();
    const bool anyLock = (TrackerRow(d, row).AxisLocks() & 7) != 0;
    trk.SetTrkSeedWorld(row, frame, P);
    if (!wasSeed && !anyLock) {
      trk.SetTrkAxisLock(row, 7);
      TrackerEdit(d, row).SetIsSeed(true);
    }
  } else if (p.isExtra) {
    if (p.extraLocked) CurrentDocHooks().ComplainLocked();
    else d.SetValue(DT_VEC, &P, sizeof P, A_EXTRA, row, EXTRA_POS);
  } else if (p.isMesh) {
    zv::SetMeshShown(d, row, true);
    Transform w;
    // With a normal the mesh is stood on the surface. Without one only its position changes and
    // the rotation it has at this frame is kept.
    if (n.Length() > 0) {
      w = PerspPlaceOnNormal(P, n);
    } else {
      w = zv::GetMeshWTrans(d, row, frame);
      w.SetRow(3, P);
    }
    zv::SetMeshWTrans(d, row, frame, w);
  } else if (p.isFlex) {
    PlaceFlexPoint(d, p.flex, p.part, frame, P);
  }
}

}  // namespace

int32_t PlacePMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  // Each step begins with the document as it was before the press. The mark then divides off the
  // hiding done for the pick, which the rollback further down takes back.
  Restart(v.doc, undo);
  Mark(v.doc, undo);
  std::unique_ptr<Thing> cur(CurrentThing(d));
  if (!cur) return 1;
  const ThingKind kind = cur->Kind();
  TrkAxs& trk = Trk(d);
  PlacedThing p;
  const int32_t row = p.row = cur->Index();
  p.isTracker = (kind == TK_TRACKER || kind == TK_SEED) && row >= 0 && row < trk.TNTracker();
  p.isExtra = kind == TK_EXTRA && Row(d, A_EXTRA, row);
  p.isMesh = kind == TK_MESH && Row(d, A_MESH, row);
  p.flex = kind == TK_FLEX ? cur->FlexIndex() : -1, p.part = kind == TK_FLEX ? cur->PartIndex() : -1;
  // Part numbers: 0 and up are points of the list, -2 is the start and -3 the end. -1 stands for
  // no single point and cannot be placed.
  p.isFlex = Row(d, A_FLEX, p.flex) && p.part >= -3 && p.part != -1;
  if (!p.isTracker && !p.isExtra && !p.isMesh && !p.isFlex) return 2;
  const int32_t frame = v.ViewFrame();
  p.extraLocked = p.isExtra && d.GetSafeType(A_EXTRA, row, EXTRA_LOCK) == DT_INT &&
                  d.GetInt(A_EXTRA, row, EXTRA_LOCK) != 0;

  // Hidden from its own pick.
  if (p.isTracker) trk.SetTrkShown(row, false);
  if (p.isMesh) zv::SetMeshShown(d, row, false);
  if (p.isFlex) d.SetInt(0, A_FLEX, p.flex, FLEX_SHOW);
  // An extra is moved out of sight instead of hidden: the camera looks along minus its third axis,
  // so this puts it one world size behind the eye.
  if (p.isExtra && !p.extraLocked) {
    const Vector behind = v.viewXform.Origin() + v.viewXform.Row(2) * v.worldSize;
    d.SetValue(DT_VEC, &behind, sizeof behind, A_EXTRA, row, EXTRA_POS);
  }
  const int32_t pt[2] = {x, y};
  std::unique_ptr<Thing> hit(v.PickThing(frame, pt, nullptr, 0));
  // Must come after the pick and before the point is worked out and the thing placed, so that
  // neither the hiding nor the moved extra stays in the document.
  Rollback(v.doc, undo);
  Vector P, n;
  // The sum is finite only if all three coordinates are, so one test covers NaN and infinity.
  // After a failed pick the thing stands where it was before the press, as the restart has put it
  // back.
  if (!hit || !PlacePoint(v, *hit, x, y, keys, frame, P, n) || !std::isfinite(P.x + P.y + P.z)) {
    v.placeValid = 0;
    return 2;
  }
  // An unusable normal becomes zero, the sign for PlaceAt that there is none.
  if (!std::isfinite(n.x + n.y + n.z) || n.Length() == 0) n = Vector();
  v.placeValid = 1;
  v.placePos = P, v.placeNormal = n;
  PlaceAt(d, p, frame, P, n);
  v.moved = 1;
  return 2;
}

int32_t PlacePMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  v.placeValid = 0;
  Accept(v.doc, undo, "Place on mesh");
  return 1;
}

void PlacePMode::Cancel(Perspect& v) {
  v.placeValid = 0;
  Abandon(v.doc, undo);
}

// ---------------------------------------------------------------- move vertices

int32_t MoveMshPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  editMesh = PerspEditMesh(d);
  if (editMesh < 0) return 0;
  lastX = x, lastY = y;
  Begin(v.doc, undo);
  const int32_t vtx = v.PickEditVertex(v.ViewFrame(), Point(x, y));
  // A press that hits no vertex leaves the selection alone, so a group of vertices selected
  // earlier can be dragged from anywhere.
  if (vtx >= 0) {
    if (!Shift(keys) && !Ctrl(keys)) {
      zv::ClearVtxSelect(d, editMesh);
      zv::ClearFaceSelect(d, editMesh);
    }
    selectValue = Ctrl(keys) ? 0 : 1;
    zv::SelectMeshVtx(d, editMesh, vtx, selectValue != 0);
  }
  // Marked after the selection, so the rollbacks of the drag undo the motion of the vertices and
  // not the choice of them.
  Mark(v.doc, undo);
  v.moved = 1;
  RedrawAll(v);
  return 1;
}

int32_t MoveMshPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (!v.doc || !Row(*v.doc, A_MESH, editMesh)) return 0;
  SceneDoc& d = *v.doc;
  Rollback(v.doc, undo);
  Ptr().WrapCursor(v, x, y, &lastX, &lastY);
  // 0.0002 of the world size per pixel, a tenth of that with Ctrl. With a world size of 100, 50
  // pixels move the vertices 1 unit, or 0.1 with Ctrl.
  const double step = 0.0005 * (Ctrl(keys) ? 0.04 : 0.4) * v.worldSize;
  Transform grid;
  v.GridXform(grid);
  const double dv = (lastY - y) * step;
  // With Shift, up and down move along the grid's normal and sideways motion is ignored; otherwise
  // the motion stays in the grid's plane. It is measured from the press and added to the positions
  // the rollback has restored.
  const Vector move = Shift(keys) ? grid.Row(2) * dv : grid.Row(0) * ((x - lastX) * step) + grid.Row(1) * dv;
  const int32_t frame = v.ViewFrame();
  std::vector<int32_t> sel;
  // The numbers are copied out first, so the loop that moves vertices does not read the selection
  // while it edits the mesh.
  for (int32_t i = 0, n = zv::NMeshSelectedVtx(d, editMesh); i < n; ++i) sel.push_back(zv::NthSelectedVtx(d, editMesh, i));
  const int32_t nv = zv::NMeshVtx(d, editMesh);
  for (const int32_t i : sel)
    if (i >= 0 && i < nv) zv::SetMeshVtxWorld(d, editMesh, i, zv::GetMeshVtxWorld(d, editMesh, i, frame) + move, frame);
  v.DropMeshGL(editMesh);
  return 2;
}

namespace {
// The release and the cancel of the vertex drags.
int32_t EndVertexDrag(Perspect& v, int32_t& undo, const char* label) {
  Accept(v.doc, undo, label);
  RedrawAll(v);
  return 1;
}
void CancelVertexDrag(Perspect& v, int32_t& undo, int32_t mesh) {
  Abandon(v.doc, undo);
  // Comes after the abandon, so what is drawn next is built from the restored vertices and not
  // from the dragged ones.
  v.DropMeshGL(mesh);
}
}  // namespace

int32_t MoveMshPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  return EndVertexDrag(v, undo, "Move/Select Vertex");
}

void MoveMshPMode::Cancel(Perspect& v) { CancelVertexDrag(v, undo, editMesh); }

// ---------------------------------------------------------------- add vertices

int32_t AddVertPMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  if (!v.doc) return 0;
  editMesh = PerspEditMesh(*v.doc);
  if (editMesh < 0) return 0;
  lastX = x, lastY = y;
  prevY = y;
  depthOffset = 0;
  Begin(v.doc, undo);
  v.moved = 1;
  // Run once at the press, so that a click alone adds a vertex. prevY and depthOffset must be set
  // before it, or the first step would start with an offset.
  Drag(v, x, y, keys, alt);
  v.DropMeshGL(editMesh);
  RedrawAll(v);
  return 1;
}

int32_t AddVertPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (!v.doc || !Row(*v.doc, A_MESH, editMesh)) return 0;
  SceneDoc& d = *v.doc;
  const int32_t dy = y - prevY;
  prevY = y;
  CreaCreator creator(v);
  // Without Shift the vertex follows the pointer on the grid and its height returns to 0. With
  // Shift the place on the grid is held and vertical motion lifts the vertex off it.
  if (!Shift(keys)) {
    lastX = x, lastY = y;
    Ptr().WrapCursor(v, x, y, &lastX, &lastY);
    depthOffset = 0;
  } else {
    const double ppu = creator.ScaleAt(x, y);
    // ppu is the number of pixels per world unit at the pointer: 40 pixels up at 20 per unit raise
    // the vertex by 2. A scale that is zero, negative or not finite leaves the height as it was.
    if (ppu > 0 && std::isfinite(ppu)) depthOffset -= dy / ppu;
  }
  // Takes away the vertex and face of the previous step, so a press adds one vertex however far it
  // is dragged.
  Restart(v.doc, undo);
  Vector P;
  if (!creator.PointAt(lastX, lastY, P)) return 2;  // the ray misses the grid plane
  Transform grid;
  v.GridXform(grid);
  const Vector N = grid.Row(2);
  P = P + N * depthOffset;
  const int32_t m = editMesh, n = zv::NMeshVtx(d, m);
  const int32_t frame = v.ViewFrame();
  // n is the vertex count, one past the last number in use, so this appends a vertex.
  zv::SetMeshVtxWorld(d, m, n, P, frame);
  if (MeshHasList(d, m, MESH_NORMAL)) {
    Transform inv = Transform::Inverse(zv::GetMeshWTrans(d, m, frame));
    inv.SetRow(3, Vector());
    const Vector s = zv::GetMeshScale(d, m), q = N * inv;
    zv::SetMeshNormal(d, m, n, Vector(s.x != 0 ? q.x / s.x : 0, s.y != 0 ? q.y / s.y : 0, s.z != 0 ? q.z / s.z : 0));
  }
  if (MeshHasList(d, m, MESH_TEXC)) zv::SetMeshTexCo(d, m, n, Point(0, 0));
  if (MeshHasList(d, m, MESH_VTXCOLOR)) zv::SetMeshVtxColor(d, m, n, static_cast<int32_t>(0xFF0080FFu));
  // Joins the new vertex to the last two: with 5 vertices before, the face is 3, 4, 5. n > 1 makes
  // sure that two exist.
  if (Ctrl(keys) && n > 1) {
    MeshFace f;
    f.flg = kNewFaceFlags;
    f.v[0] = n - 2, f.v[1] = n - 1, f.v[2] = n;
    const Vector O = v.viewXform.Origin();
    // A face turned away from the camera has two corners swapped, which reverses its normal, so
    // that new faces look at the viewer.
    if (FacesAway(O, zv::GetMeshVtxWorld(d, m, n - 2, frame), zv::GetMeshVtxWorld(d, m, n - 1, frame), P))
      std::swap(f.v[1], f.v[2]);
    zv::SetMeshFace(d, m, zv::NMeshFace(d, m), f);
  }
  v.DropMeshGL(m);
  return 2;
}

int32_t AddVertPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  return EndVertexDrag(v, undo, "Add Mesh Vertices");
}

void AddVertPMode::Cancel(Perspect& v) { CancelVertexDrag(v, undo, editMesh); }

// ---------------------------------------------------------------- assemble

int32_t AssembleDropIndex(const Point abc[3], const Point& P) {
  // Finds which corner of a triangle to give up when a new point P joins it: the one opposite the
  // edge that P looks at, so the next face shares that edge. For (0, 0), (1, 0), (0, 1) and P =
  // (1, 1) only the slanted edge has P on its outer side, and the answer is 0. With P inside no
  // edge qualifies and the answer is -1.
  static const int kEdge[3][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}};  // A, B, opposite C
  auto side = [](const Point& A, const Point& B, const Point& Q) {
    return (B.x - A.x) * (Q.y - A.y) - (B.y - A.y) * (Q.x - A.x);
  };
  int32_t best = -1;
  // Above any cosine, so the first edge that qualifies is taken.
  double bestScore = 1.1;
  for (const auto& e : kEdge) {
    const Point &A = abc[e[0]], &B = abc[e[1]], &C = abc[e[2]];
    const double sp = side(A, B, P), sc = side(A, B, C);
    // Passes over an edge when P is on the same side as the opposite corner, since a face built
    // there would lie over the present one.
    if ((sp > 0 && sc > 0) || (sp < 0 && sc < 0)) continue;
    const Point a(A.x - P.x, A.y - P.y), b(B.x - P.x, B.y - P.y);
    // The cosine of the angle under which P sees the edge; the smallest is the widest view. If P
    // falls on a corner the division gives NaN, the comparison fails and that edge is not taken.
    const double score = (a.x * b.x + a.y * b.y) / (std::hypot(a.x, a.y) * std::hypot(b.x, b.y));
    if (score < bestScore) bestScore = score, best = e[2];
  }
  return best;
}

namespace {
Point AssembleProjectVertex(const Perspect& v, int32_t mesh, int32_t vtx) {
  const Vector c = ToCamera(v, zv::GetMeshVtxWorld(*v.doc, mesh, vtx, v.ViewFrame()));
  const double z = std::fabs(c.z);
  return Point(c.x / z, c.y / z);
}
}  // namespace

void AssembleTrimSelection(Perspect& view, int32_t mesh, std::vector<int32_t>& S, int32_t v) {
  SceneDoc& d = *view.doc;
  // Keeps the last three entries and deselects those before them: of 5 entries the first 2 go. The
  // mesh's selection and S are changed together, since the caller goes on with S.
  if (S.size() >= 4) {
    for (size_t i = 0; i + 3 < S.size(); ++i) zv::SelectMeshVtx(d, mesh, S[i], false);
    S.erase(S.begin(), S.end() - 3);
  }
  if (S.size() < 3) return;
  const Point abc[3] = {AssembleProjectVertex(view, mesh, S[0]), AssembleProjectVertex(view, mesh, S[1]),
                        AssembleProjectVertex(view, mesh, S[2])};
  const int32_t drop = AssembleDropIndex(abc, AssembleProjectVertex(view, mesh, v));
  // The new vertex lies within the triangle, so no edge is better than another. S keeps its three
  // entries and the caller uses the first two.
  if (drop < 0) return;
  zv::SelectMeshVtx(d, mesh, S[static_cast<size_t>(drop)], false);
  S.erase(S.begin() + drop);
}

namespace {

// A new vertex of the edit mesh at the tracker (solved, else its seed),
// linked to it; its number.
int32_t AddTrackerVertex(Perspect& v, int32_t m, int32_t t, int32_t frame) {
  SceneDoc& d = *v.doc;
  TrkAxs& trk = Trk(d);
  const int32_t vtx = zv::NMeshVtx(d, m);
  Vector p;
  if (!trk.GetTrkSolvedWorld(t, frame, p)) trk.GetTrkSeedWorld(t, frame, p);
  zv::SetMeshVtxWorld(d, m, vtx, p, frame);
  zv::UpdateVtxs(d, m);
  zv::SetMeshVLink(d, m, vtx, t);
  if (MeshHasList(d, m, MESH_NORMAL)) zv::SetMeshNormal(d, m, vtx, Vector(1, 0, 0));
  if (MeshHasList(d, m, MESH_TEXC)) zv::SetMeshTexCo(d, m, vtx, Point(0, 0));
  if (MeshHasList(d, m, MESH_VTXCOLOR)) zv::SetMeshVtxColor(d, m, vtx, trk.GetTrkColor(t));
  v.DropMeshGL(m);
  return vtx;
}

}  // namespace

int32_t AssemblePMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  TrkAxs& trk = Trk(d);
  int32_t undo = 0;
  Begin(v.doc, undo);
  if (trk.NSelected() > 0) trk.ClearTrkSelection();
  if (zv::NMeshSelected(d) > 0) zv::ClearMeshSelection(d);
  const int32_t frame = v.ViewFrame();
  int32_t m = PerspEditMesh(d);
  // m is captured by reference and may still be -1 here; the calls below come where it names a
  // mesh.
  auto clearStrip = [&] {
    zv::ClearVtxSelect(d, m);
    zv::ClearFaceSelect(d, m);
  };
  int32_t vtx = m >= 0 ? v.PickEditVertex(frame, Point(x, y)) : -1;
  bool fresh = false;
  if (vtx >= 0) {
    if (Ctrl(keys)) clearStrip();
  } else {
    const int32_t t = picked && picked->Kind() == TK_TRACKER ? picked->Index() : -1;
    if (t < 0 || t >= trk.TNTracker() || !Row(d, A_TRACKER, t)) {
      // Neither a vertex nor a tracker was hit. Abandoning also brings back the tracker and mesh
      // selections cleared above.
      Abandon(v.doc, undo);
      return 0;
    }
    if (m < 0) {
      m = PerspNewTrackerMesh(d);
      d.SetInt(m, A_SCENE, SCENE_MEDIT);
    } else if (Ctrl(keys)) {
      clearStrip();
    }
    const int32_t shot = ObjAttrInt(d, trk.GetTrkObj(t), OBJ_SHOT, -1);
    // Looks for a vertex already linked to this tracker in its shot and uses it again, so
    // neighbouring faces share corners instead of getting doubles.
    for (int32_t i = 0, n = zv::NVLinks(d, m); i < n && vtx < 0; ++i) {
      const VertexTrackerLink k = zv::GetVLink(d, m, i);
      if (k.sh == shot && k.tk == t) vtx = k.v;
    }
    if (vtx < 0) {
      vtx = AddTrackerVertex(v, m, t, frame);
      fresh = true;
    }
  }
  // A click on a selected vertex only deselects it and builds no face, which is how a wrong corner
  // is taken out.
  if (zv::IsMeshVtxSelected(d, m, vtx)) {
    zv::SelectMeshVtx(d, m, vtx, false);
    Accept(v.doc, undo, "Deselect vertex");
    RedrawAll(v);
    return 0;
  }
  std::vector<int32_t> S;
  for (int32_t i = 0, n = zv::NMeshSelectedVtx(d, m); i < n; ++i) S.push_back(zv::NthSelectedVtx(d, m, i));
  // Two selected vertices and the clicked one make a face; with fewer the click just adds to the
  // selection. Afterwards the face's three corners stay selected, so the next click trims them to
  // the nearest edge and carries the surface on.
  if (S.size() >= 2) {
    if (S.size() >= 3) AssembleTrimSelection(v, m, S, vtx);
    MeshFace f;
    f.flg = kNewFaceFlags;
    f.v[0] = S[0], f.v[1] = S[1], f.v[2] = vtx;
    const Vector A = zv::GetMeshVtxWorld(d, m, S[0], frame), B = zv::GetMeshVtxWorld(d, m, S[1], frame),
                 C = zv::GetMeshVtxWorld(d, m, vtx, frame);
    if (FacesAway(v.viewXform.Origin(), A, B, C)) std::swap(f.v[0], f.v[1]);
    const int32_t nf = zv::NMeshFace(d, m);
    zv::SetMeshFace(d, m, nf, f);
    zv::ClearFaceSelect(d, m);
    zv::SelectMeshFace(d, m, nf, true);
    v.DropMeshGL(m);
    // Only a vertex made by this click takes the face's normal; an existing one keeps its own. The
    // corners are read in the mesh's own coordinates, not the world's, because that is how its
    // normals are stored.
    if (fresh && MeshHasList(d, m, MESH_NORMAL)) {
      const Vector a = zv::GetMeshVtx(d, m, f.v[0]), b = zv::GetMeshVtx(d, m, f.v[1]), c = zv::GetMeshVtx(d, m, f.v[2]);
      const Vector nn = Cross(b - a, c - a);
      if (nn.Length() > 0) zv::SetMeshNormal(d, m, vtx, nn * (1 / nn.Length()));
    }
  }
  zv::SelectMeshVtx(d, m, vtx, true);
  Accept(v.doc, undo, "Assemble mesh");
  RedrawAll(v);
  return 0;
}

// ---------------------------------------------------------------- second eye

namespace {
double LockAspect(const Perspect& v) {
  const int32_t shot = ObjAttrInt(*v.doc, v.lockObj, OBJ_SHOT, -1);
  return Row(*v.doc, A_SHOT, shot) ? ShotRow(*v.doc, shot).Aspect(1.0) : 1.0;
}
void KeyAndTrack(Perspect& v, int32_t t, const Point& uv) {
  TrkAxs& trk = Trk(*v.doc);
  const int32_t f = v.ViewFrame();
  trk.SetTrkKey(t, f, uv, false);
  TrackTrkFrame(trk, t, f, nullptr, nullptr);
}
}  // namespace

double AddPairSpeed(int32_t keys) {
  if (Ctrl(keys)) return static_cast<double>(0.02f);
  return Shift(keys) ? 2.0 : 0.25;
}

int32_t AddPairMode::ButtonDown(Perspect& v, Thing*, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  TrkAxs& trk = Trk(d);
  const int32_t partner = StereoPartnerObject(d, d.activeObject);
  // The cache is brought up to date before the selection is counted, as the next line asks for
  // exactly one selected tracker.
  trk.RebuildSelCache();
  const int32_t t = trk.NSelected() == 1 ? trk.NthSelected(0) : -1;
  // The view must be locked to the active object's stereo partner, and the tracker must not have
  // an opposite yet, or a second pair would be made for it.
  if (partner < 0 || partner != v.lockObj || t < 0 || trk.GetTrkOpposite(t) >= 0 || v.width <= 0 || v.height <= 0) {
    Ptr().Beep();
    return 0;
  }
  PModeBegin(v.doc, undo);
  const double W = v.width, Hh = v.height, A = LockAspect(v);
  // Pixel centre to picture coordinates, with zoom and pan removed and v growing downwards. v is
  // scaled by the ratio of picture to view aspect: in a 200 x 100 view of a picture with aspect 1,
  // zoom 1 and no pan, y = 99 gives 0.99 x 0.5 = 0.495.
  const Point uv(((2 * (x + 0.5) / W - 1) / v.zoom) + v.panOffset.x,
                 (A / (W / Hh)) * ((2 * (y + 0.5) / Hh - 1) / v.zoom - v.panOffset.y));
  int32_t n = -1;
  trk.CloneTrk(n, t, "Zort", true);
  // The clone is deselected before LinkSelTrkTo, so that the selection holds just the tracker it
  // was made from.
  TrackerEdit(d, n).SetSelected(false);
  TrackerEdit(d, n).SetObject(v.lockObj);
  trk.RebuildObjTrkLists();
  LinkSelTrkTo(d, n, 0);
  if (TrackerRow(d, n).Locked()) TrackerEdit(d, n).SetLocked(false);
  // Drops the enables, keys and history copied from the first eye; they belong to another picture.
  // The clone starts with the one key set below at the view's frame.
  TrackerEdit(d, n).ClearEnables();
  TrackerEdit(d, n).ClearKeys();
  TrackerEdit(d, n).ClearHistory();
  trk.SetTrkEnabled(n, v.ViewFrame(), true);
  KeyAndTrack(v, n, uv);
  newTracker = n;
  lastX = x, lastY = y;
  trackerUV = uv;
  dragScale = 0.25;
  // Marked once the tracker exists and has its first key, so the rollbacks of the drag keep it and
  // undo just the later key changes.
  PModeMark(v.doc, undo);
  trk.RebuildTrkCache();
  RedrawAll(v);
  return 2;
}

int32_t AddPairMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (!v.doc || newTracker < 0 || v.width <= 0) return 0;
  PModeRollback(v.doc, undo);
  const double s = AddPairSpeed(keys), W = v.width, A = LockAspect(v);
  // The offset is measured from the anchor of the press or the last speed change: 80 pixels in an
  // 800 wide view at zoom 2 and scale 0.25 move u by 0.025. The view's height cancels out of the
  // vertical scale, leaving the aspect over the width.
  const Point uv(trackerUV.x + 2 * (x - lastX) / (W * v.zoom) * dragScale,
                 trackerUV.y + 2 * (y - lastY) * A / (W * v.zoom) * dragScale);
  // When the speed changes, the position reached at the old one becomes the new anchor, so the
  // tracker does not jump. The exact comparison works because both values come from the same few
  // constants.
  if (s != dragScale) {
    trackerUV = uv, dragScale = s;
    lastX = x, lastY = y;
  }
  KeyAndTrack(v, newTracker, uv);
  return 2;
}

int32_t AddPairMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  PModeAccept(v.doc, undo, "Add Stereo 2nd");
  RedrawAll(v);
  return 1;
}

void AddPairMode::Cancel(Perspect& v) {
  PModeAbandon(v.doc, undo);
  // The new tracker is gone after the abandon, so the cache built at the press has to be made
  // again.
  if (v.doc) Trk(*v.doc).RebuildTrkCache();
}
