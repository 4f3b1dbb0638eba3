/*
 * Turns mouse and wheel messages for a perspective view into camera moves, 2-D pan and zoom, mode
 * strokes, note and handle drags, and timeline scrubbing. MouseMessage first offers each message
 * to the Maya-style navigation and passes what that refuses to the handler for the button;
 * dragState, set at the press, decides what later moves and releases mean. Camera moves share
 * NavDrag, which works about a pivot cached in the mode for the length of the drag and, when the
 * view drives a locked object, writes the new camera to that object as well. Calls to the window,
 * pointer and notes go through replaceable hook objects. States are cleared before the capture is
 * released, so that a capture-changed message arriving from the release finds no drag left to
 * cancel.
 */
#include "viewmodel/persp/perspnav.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "commands/menucmd.h"
#include "mesh/meshaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/camera/campick.h"
#include "viewmodel/persp/permodes.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

using zv::GetMeshBBox;
using zv::GetMeshSelectedCenter;
using zv::GetMeshWTrans;
using zv::IsMeshSelected;
using zv::NMeshSelectedVtx;

namespace {

// The three slots are never null, because Install puts the default object back when it is given
// null; the accessors below can therefore dereference them untested.
PerspNavHooks g_default_hooks;
PerspNavHooks* g_hooks = &g_default_hooks;
PerspPointerHooks g_default_pointer;
PerspPointerHooks* g_pointer = &g_default_pointer;
PerspNoteHooks g_default_notes;
PerspNoteHooks* g_notes = &g_default_notes;
// Held by value and possibly with empty callbacks, so each callback is tested before it is called.
PerspHandleDrag g_handles;

constexpr double kPi = 3.14159265358979323846;
// Mode row that LeftDown switches to for one press while C is held.
constexpr int32_t kAddPairRow = 21;

PerspNavHooks& H() { return *g_hooks; }
PerspPointerHooks& Ptr() { return *g_pointer; }
PerspNoteHooks& Notes() { return *g_notes; }

// The copy of the preference the mouse code reads (-1 not yet asked).
bool MayaOn() { return MayaNavMode.load() == 1; }

// Maya-style navigation and the temporary navigation press use this mode's drag state, whatever
// mode the view is in.
PerspectMode* NavMode() { return PerspectModeAt(0); }

bool IsObj(const SceneDoc& doc, int32_t o) {
  return RowExists(doc, A_OBJECT, o);
}

Transform RotZ(double a) {
  Transform t;
  t.RotFromAnglesXYZ(Vector(0, 0, a));
  return t;
}

Transform RotX(double a) {
  Transform t;
  t.RotFromAnglesXYZ(Vector(a, 0, 0));
  return t;
}

// The rotation rows of t times r, origin kept.
void TurnInPlace(Transform& t, const Transform& r) {
  // Points are row vectors here, so t * r turns the axes in the outer frame and swings the origin
  // around as well; row 3 is put back to leave a pure turn.
  const Vector o = t.Origin();
  t = t * r;
  t.SetRow(3, o);
}

// Undo groups of the drags: a group is begun only when none is open, so a
// drag never trips over someone else's group, and closed only when begun.
void Begin(SceneDoc* doc, int32_t& open) { PModeBegin(doc, open); }
void Accept(SceneDoc* doc, int32_t& open, const char* name) { PModeAccept(doc, open, name); }
void Abandon(SceneDoc* doc, int32_t& open) { PModeAbandon(doc, open); }
// Each step of a drag starts again from the state at the press.
void Restart(SceneDoc* doc, int32_t& open) { PModeRestart(doc, open); }

int32_t ModKeys(int32_t keys, int32_t alt) {
  return PerspectModKeys((keys & PMK_CONTROL) != 0, alt != 0, (keys & PMK_SHIFT) != 0);
}

}  // namespace

// Puts hooks (null: the headless default) in the slot; the previous ones, null for the default.
namespace {
// The returned value can be handed back to the same setter to restore the earlier state, since
// null stands for the default both ways. The slot keeps the bare pointer, so the hooks must
// outlive their installation.
template <class Hooks>
Hooks* Install(Hooks*& slot, Hooks& headless, Hooks* hooks) {
  Hooks* old = slot;
  slot = hooks ? hooks : &headless;
  return old == &headless ? nullptr : old;
}
}  // namespace

PerspNavHooks* SetPerspNavHooks(PerspNavHooks* hooks) { return Install(g_hooks, g_default_hooks, hooks); }

PerspNavHooks& CurrentPerspNavHooks() { return *g_hooks; }

PerspPointerHooks* SetPerspPointerHooks(PerspPointerHooks* hooks) {
  return Install(g_pointer, g_default_pointer, hooks);
}

PerspPointerHooks& CurrentPerspPointerHooks() { return *g_pointer; }

PerspNoteHooks* SetPerspNoteHooks(PerspNoteHooks* hooks) { return Install(g_notes, g_default_notes, hooks); }

PerspNoteHooks& CurrentPerspNoteHooks() { return *g_notes; }

void SetPerspHandleDrag(const PerspHandleDrag& d) { g_handles = d; }

// Wheel travel not yet worth a whole notch of 120, carried to the next message and shared by all
// views.
int32_t perspWheelRemainder = 0;

// ---------------------------------------------------------------- pivot and scale

bool Perspect::DrivesLockedObject() const { return doc && IsObj(*doc, lockObj) && IsRenderCamera(*doc, lockObj); }

namespace {

// The mean world position of the selected trackers: the seed of a locked one
// while placing, else the solved position, else the seed of a seed or
// locked one. False when none has one.
bool SelectedTrackerCentre(SceneDoc& d, int32_t frame, bool place, Vector& p) {
  TrkAxs& trk = Trk(d);
  const int32_t ns = trk.NSelected();
  Vector sum;
  int32_t n = 0;
  for (int32_t i = 0; i < ns; ++i) {
    const int32_t t = trk.NthSelected(i);
    if (t < 0) continue;
    const TrackerRow r(d, t);
    // Locked means that all three axis bits are set and the tracker is not linked to another.
    const bool seed = r.IsSeed(), locked = (r.AxisLocks() & 7) == 7 && r.Link() < 0;
    Vector q;
    bool got = false;
    // While placing, a locked tracker without a seed position is left out of the mean; the chain
    // does not go on to its solved position.
    if (place && locked) got = trk.GetTrkSeedWorld(t, frame, q) != 0;
    else if (trk.GetTrkSolvedWorld(t, frame, q)) got = true;
    else if (seed || locked) got = trk.GetTrkSeedWorld(t, frame, q) != 0;
    if (got) sum += q, ++n;
  }
  if (n == 0) return false;
  p = sum * (1.0 / n);
  return true;
}

}  // namespace

// Candidates in falling priority: selected meshes, selected trackers, the current thing, the edit
// mesh, and last a point straight ahead at the scene's orbit distance. The camera looks along its
// negative Z axis, hence the minus in that last one.
Vector Perspect::NavPivot() {
  const Vector O = viewXform.Origin(), Z = viewXform.Row(2);
  const double orbit = doc ? ScenePOrbDis(*doc, worldSize) : worldSize;
  const Vector ahead = O - Z * orbit;
  if (!doc) return ahead;
  SceneDoc& d = *doc;
  const int32_t frame = ViewFrame();
  bool have = false;
  Vector p;
  // Selected meshes (not the edit mesh) win over selected trackers.
  const int32_t edit = d.GetSafeType(A_SCENE, SCENE_MEDIT) == DT_INT ? d.GetInt(A_SCENE, SCENE_MEDIT) : -1;
  const int32_t nmesh = TableRows(d, A_MESH);
  Vector sum;
  int32_t n = 0;
  for (int32_t m = 0; m < nmesh; ++m) {
    if (m == edit || !RowExists(d, A_MESH, m) || !IsMeshSelected(d, m)) continue;
    Vector lo, hi;
    GetMeshBBox(d, m, lo, hi);
    // Written as a negated test so that a box with a NaN corner is skipped along with one whose
    // low corner lies above its high corner.
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z)) continue;
    const Transform w = GetMeshWTrans(d, m, frame);
    Vector c;
    if (UiState(d).edit_pivots) {
      c = w.Origin();
    } else {
      // The mesh's scale is applied to the box centre separately, before the world transform.
      Vector s = MeshRow(d, m).Scale();
      const Vector b = (lo + hi) * 0.5;
      c = Vector(b.x * s.x, b.y * s.y, b.z * s.z) * w;
    }
    sum += c;
    ++n;
  }
  if (n > 0) {
    p = sum * (1.0 / n);
    have = true;
  }
  // The fourth mode row counts as placing, which makes locked trackers report their seeds.
  if (!have) have = SelectedTrackerCentre(d, frame, mode == PerspectModeAt(4), p);
  if (!have) {
    // The thing returned belongs to this function, which deletes it after reading its origin.
    if (Thing* cur = CurrentThing(d)) {
      Transform w;
      cur->GetWorldTransform(frame, w);
      p = w.Origin();
      have = true;
      delete cur;
    } else if (edit >= 0 && edit < nmesh && RowExists(d, A_MESH, edit)) {
      const Transform w = GetMeshWTrans(d, edit, frame);
      if (NMeshSelectedVtx(d, edit) > 0) {
        p = GetMeshSelectedCenter(d, edit, frame) * w;
        have = true;
      } else if (UiState(d).edit_pivots) {
        p = w.Origin();
        have = true;
      } else {
        Vector lo, hi;
        GetMeshBBox(d, edit, lo, hi);
        p = ((lo + hi) * 0.5) * w;
        have = true;
      }
    }
  }
  // A pivot must be finite and in front of the eye. Z points backwards, so a dot product of zero
  // or more means beside or behind the camera, where an orbit or a pixel scale would make no
  // sense.
  if (!have || !std::isfinite(p.x + p.y + p.z) || Dot(p - O, Z) >= 0) return ahead;
  return p;
}

// World units that one pixel covers at the depth of p. With a 60 degree view, depth 100 and width
// 1000, w is 2 * 100 * 0.5 = 100 and the result 0.1, provided worldSize is at least 200.
double Perspect::NavPixelScale(const Vector& p) const {
  const Vector O = viewXform.Origin(), Z = viewXform.Row(2);
  const double d = -Dot(p - O, Z);
  const double h2 = Dot(p - O, p - O) - d * d;
  const double h = h2 > 0 ? std::sqrt(h2) : 0.0;
  const double w = 2 * d * std::sin(fov / 2);
  const double s = width > 0 ? w / width : -1;
  const double cap = worldSize * 0.0005;
  // The cap also stands in for a point behind the eye, a view without width, a NaN, and a point
  // further off the axis than twice the view's width there, so callers get a usable step in these
  // cases.
  if (!(s >= 0) || s > cap || 2 * w < h) return cap;
  return s;
}

// Finds the pivot afresh at each call, unlike the drags, which keep theirs.
double NavScale(Perspect& v) { return v.NavPixelScale(v.NavPivot()); }

namespace {

// Computed on the first step that needs it and then kept, so that the pivot and speed do not shift
// while the camera moves. With the camera exactly on the pivot the direction is zero, and a dolly
// then stays where it is.
void EnsurePivot(Perspect& v, PerspectMode& m) {
  if (m.pivotValid) return;
  m.pivot = v.NavPivot();
  m.pivotScale = v.NavPixelScale(m.pivot);
  const Vector d = v.viewXform.Origin() - m.pivot;
  const double len = d.Length();
  m.pivotDir = len > 0 ? d * (1.0 / len) : Vector();
  m.pivotValid = 1;
}

}  // namespace

void Perspect::NavOrbit(PerspectMode& m, double dx, double dy, bool fine) {
  // One pixel is a tenth of a degree: a drag of 100 pixels turns 10 degrees, or 1 degree when
  // fine.
  const double f = fine ? 0.1 : 1.0, k = kPi / 1800;
  Transform& c = viewXform;
  OrthoKeepZ(c);
  // The tilt below takes the camera's X axis as horizontal, so a second pass runs if the first
  // left a vertical part in it.
  if (std::fabs(c.m[0][2]) > 1e-10) OrthoKeepZ(c);
  EnsurePivot(*this, m);
  // With the pivot moved to the origin, the rotations carry the camera's position around it along
  // with its axes; the pivot is added back after the tilt.
  c.SetRow(3, c.Origin() - m.pivot);
  c = c * RotZ(-dx * k * f);
  const Vector Z = c.Row(2);
  const double e = std::atan2(Z.z, std::sqrt(Z.x * Z.x + Z.y * Z.y));
  // The elevation stops at the poles, so the view cannot tip over. From 80 degrees a drag of 200
  // pixels asks for 100, is held at 90, and tilts by the remaining 10.
  const double e2 = std::clamp(e + dy * k * f, -kPi / 2, kPi / 2);
  const Vector X = c.Row(0);
  // X turned a quarter in the horizontal plane. Together with X and the vertical it forms an
  // orthonormal basis, whose transpose is its inverse.
  Vector hx(-X.y, X.x, 0);
  const double hl = hx.Length();
  if (hl > 0) hx = hx * (1.0 / hl);
  Transform B;
  B.SetRow(0, X * (1.0 / X.Length()));
  B.SetRow(1, hx);
  B.SetRow(2, Vector(0, 0, 1));
  B.SetRow(3, Vector());
  Transform Bt = B;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) Bt.m[i][j] = B.m[j][i];
  // Bt takes the axes into that basis, RotX tilts them about the camera's own horizontal axis, and
  // B brings them back.
  c = c * (Bt * RotX(e - e2) * B);
  c.SetRow(3, c.Origin() + m.pivot);
  // Squares the axes up again so rounding does not build up over the many steps of a drag.
  OrthoKeepZ(c);
}

// ---------------------------------------------------------------- the navigation operations

int32_t PerspectMode::NavBegin(Perspect& view, int32_t x, int32_t y, int32_t keys, int32_t) {
  // Refusing Ctrl here is what lets MouseMessage start a scrub with the middle button while Maya
  // navigation is on.
  if (MayaOn() && (keys & PMK_CONTROL)) return 0;
  lastX = x, lastY = y;
  savedCamera = view.viewXform;
  savedZoomPanX = view.panOffset.x, savedZoomPanY = view.panOffset.y;
  savedLockObj = view.lockObj;
  pivot = Vector(), pivotScale = 1, pivotValid = 0;
  navUndo = 0;
  if (view.DrivesLockedObject()) Begin(view.doc, navUndo);
  return 1;
}

// The nonzero result makes MiddleUp put the cursor back on the press point.
int32_t PerspectMode::NavEnd(Perspect& view, int32_t, int32_t, int32_t, int32_t) {
  pivotValid = 0;
  Accept(view.doc, navUndo, "Move render camera");
  return 1;
}

// Zoom is not restored because NavDrag does not change it; edits to a driven object are left to
// the abandoned undo group.
void PerspectMode::NavCancel(Perspect& view) {
  view.viewXform = savedCamera;
  view.panOffset = Point(savedZoomPanX, savedZoomPanY);
  view.lockObj = savedLockObj;
  pivotValid = 0;
  Abandon(view.doc, navUndo);
}

// Works step by step from the last pointer position, not from the press. Returns 2 when a key was
// written to the locked object, else 1.
int32_t PerspectMode::NavDrag(Perspect& view, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  const double dx = x - lastX, dy = y - lastY;
  lastX = x, lastY = y;
  // Called after dx and dy are taken, with access to lastX and lastY, so that a cursor jump at the
  // view's edge can become the new base instead of a large move.
  Ptr().WrapCursor(view, x, y, &lastX, &lastY);
  bool fine = false;
  int32_t kind = view.NavAction(ModKeys(keys, alt), fine);
  // In the left-button Maya state the preference turns an orbit into a look.
  if (view.dragState == 10 && kind == 2 && PrefInt(PREF_mayaTumble, 0)) kind = 1;
  if (kind == 4) {
    if (view.width <= 0 || view.height <= 0) return 1;
    // A view spans 2 units across at zoom 1, so 50 pixels in a view 1000 wide at zoom 2 shift the
    // pan by 2 * 50 / 2000 = 0.05. The camera and the lock are untouched by this kind.
    const double z = view.zoom;
    view.panOffset.x -= 2 * dx / (view.width * z);
    view.panOffset.y += 2 * dy / (view.height * z);
    return 1;
  }
  const bool drives = view.DrivesLockedObject();
  // A lock the view does not drive is dropped, except for a look with the
  // lock to the position only.
  if (view.lockObj >= 0 && !drives && !(view.lockPosOnly && kind == 1)) {
    view.lockObj = -1;
    H().UpdateToolbarStates(view);
  }
  Transform& c = view.viewXform;
  if (kind == 2) {
    view.NavOrbit(*this, dx, dy, fine);
  } else if (kind == 1) {
    // Angle per pixel, smaller when zoomed in: 0.8 radians over 800 pixels gives 0.001 at zoom 1
    // and 0.0005 at zoom 2.
    const double a = view.fov / (view.width * view.zoom) * (fine ? 0.1 : 1.0);
    TurnInPlace(c, RotZ(dx * a));
    const Vector o = c.Origin();
    // Multiplying from the left tilts about the camera's own X axis, whereas the turn before it
    // was about the world's vertical. The origin is put back afterwards so that the eye stays in
    // place.
    c = RotX(dy * a) * c;
    c.SetRow(3, o);
  } else {
    EnsurePivot(view, *this);
    const double s = pivotScale * (fine ? 0.1 : 1.0);
    // The camera moves against the pointer so that the scene follows it; pixel y grows downwards,
    // hence the opposite sign for the Y axis.
    if (kind == 0) c.SetRow(3, c.Origin() - c.Row(0) * (dx * s) + c.Row(1) * (dy * s));
    else c.SetRow(3, c.Origin() + pivotDir * ((dy - dx) * s));
  }
  if (!drives || !view.doc) return 1;
  SceneDoc& d = *view.doc;
  // An object with a solved path gets the key there, otherwise in its seed path; the path is then
  // refilled from the keys of the same kind.
  const bool solved = ObjHasPath(d, view.lockObj, false);
  KeyedTransform k;
  k.xf = c;
  k.valid = SAMPLE_KEY;
  SetObjTransform(d, view.lockObj, view.ViewFrame(), k, solved ? HEX_SOLVE : HEX_SEED);
  FillObjPathFromKeys(d, view.lockObj, !solved, true);
  return 2;
}

// ---------------------------------------------------------------- the status line

bool PerspGridPoint(const Perspect& v, int32_t x, int32_t y, Vector& out) {
  // Intersects the ray through the centre of the pixel with the grid's plane. The pan and zoom are
  // undone first, so the result matches what is drawn under the pointer in a zoomed view.
  if (v.width <= 0 || v.height <= 0) return false;
  const double u = (2 * (x + 0.5) / v.width - 1) / v.zoom + v.panOffset.x;
  const double w = -((2 * (y + 0.5) / v.height - 1) / v.zoom - v.panOffset.y);
  const double t = std::tan(v.fov / 2);
  const Vector dir = RotateVector(Vector(u * t, w * t * v.height / v.width, -1), v.viewXform);
  Transform g;
  v.GridXform(g);
  const Vector n = g.Row(2), o = v.viewXform.Origin();
  const double den = Dot(dir, n);
  // Zero means the ray runs parallel to the grid and meets it nowhere; out is then left as the
  // caller set it.
  if (den == 0 || !std::isfinite(den)) return false;
  const double s = Dot(g.Origin() - o, n) / den;
  out = o + dir * s;
  return std::isfinite(out.x + out.y + out.z);
}

// The point (1, 2, 3) shows as (1, 3, -2) under convention 1 and as (1, 3, 2) under 2.
Vector PerspShownAxes(const Vector& p, int32_t convention) {
  switch (convention) {
    case 1: return Vector(p.x, p.z, -p.y);
    case 2: return Vector(p.x, p.z, p.y);
    default: return p;  // 0, and a damaged value read as 0
  }
}

std::string PerspPositionStatus(Perspect& v, int32_t x, int32_t y) {
  Vector p;
  PerspGridPoint(v, x, y, p);
  int32_t axes = 0;
  if (v.doc && v.doc->GetSafeType(A_SCENE, SCENE_AXES) == DT_INT) axes = v.doc->GetInt(A_SCENE, SCENE_AXES);
  p = PerspShownAxes(p, axes);
  Str sel;
  if (v.doc) DescribeSelection(*v.doc, sel);
  std::string hint;
  v.NavHintText(hint);
  const char* name = v.mode ? v.mode->Name() : "";
  char text[1024];
  // Long selection texts are cut at the buffer's size, with the terminator kept.
  std::snprintf(text, sizeof text, "X: %10.3lf\tY: %10.3lf\tZ: %10.3lf\t%s: %s\tMode: %s (%s)", p.x, p.y, p.z,
                v.doc && UiState(*v.doc).should_lock ? "Lock" : "Sel", sel.Text() ? sel.Text() : "", name, hint.c_str());
  return text;
}

// ---------------------------------------------------------------- Maya-style navigation

bool Perspect::AltClickForTracker(int32_t t) {
  // True when an Alt-click on tracker t is meant for the tracker and so must not start a
  // navigation. This takes exactly one other selected tracker, and either the Coordinates panel or
  // t lying on the stereo partner of that tracker's object.
  if (t < 0 || !doc) return false;
  TrkAxs& trk = Trk(*doc);
  if (trk.NSelected() != 1) return false;
  const int32_t s = trk.NthSelected(0);
  if (t == s) return false;
  if (doc->currentPanel == 2) return true;  // the Coordinates panel
  const int32_t os = TrackerRow(*doc, s).Obj();
  const int32_t p = os >= 0 ? StereoPartnerObject(*doc, os) : -1;
  if (p < 0) return false;
  return TrackerRow(*doc, t).Obj() == p;
}

namespace {

void MayaStatus(Perspect& v) {
  Str sel;
  if (v.doc) DescribeSelection(*v.doc, sel);
  std::string hint;
  v.NavHintText(hint);
  PerspectMode* m = tempModeSaved ? tempModeSaved : NavMode();
  char text[1024];
  std::snprintf(text, sizeof text, "Sel: %s\tMode: %s (%s)", sel.Text() ? sel.Text() : "", m->Name(), hint.c_str());
  H().SetStatusText(text);
}

void HideCursor(Perspect& v) {
  // The flag pairs each hide with one show, so paths that overlap may call either function
  // repeatedly.
  if (v.cursorHidden) return;
  v.cursorHidden = 1;
  Ptr().ShowCursor(false);
}

void ShowCursorAgain(Perspect& v) {
  if (!v.cursorHidden) return;
  v.cursorHidden = 0;
  Ptr().ShowCursor(true);
}

bool IsPress(int32_t msg) {
  return msg == PMSG_LBUTTONDOWN || msg == PMSG_LBUTTONDBLCLK || msg == PMSG_RBUTTONDOWN || msg == PMSG_MBUTTONDOWN;
}
bool IsRelease(int32_t msg) { return msg == PMSG_LBUTTONUP || msg == PMSG_RBUTTONUP || msg == PMSG_MBUTTONUP; }

// Maya drag states: 10 left (a double click too), 11 middle, 12 right.
int32_t PressedState(int32_t msg) { return msg == PMSG_RBUTTONDOWN ? 12 : msg == PMSG_MBUTTONDOWN ? 11 : 10; }

}  // namespace

namespace {

// A navigation's start state: the view to go back to and no pivot; the
// undo step opens when the view drives the locked object.
void StartNavigation(Perspect& v, PerspectMode& nav) {
  // Prepares the same state as NavBegin, but without its refusal of Ctrl, which Maya navigation
  // has to accept.
  nav.savedCamera = v.viewXform;
  nav.savedZoomPanX = v.panOffset.x, nav.savedZoomPanY = v.panOffset.y;
  nav.savedLockObj = v.lockObj;
  nav.pivotValid = 0, nav.pivotScale = 1, nav.pivot = Vector();
  nav.navUndo = 0;
  if (v.DrivesLockedObject()) Begin(v.doc, nav.navUndo);
}

}  // namespace

// Returns 1 when the message was used up and 0 when the ordinary handling should have it. Buttons
// can be added and let go during one navigation; the set still held picks the state, and the
// navigation ends when none is.
int32_t Perspect::MayaNavMouse(int32_t msg, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  const bool inMaya = dragState >= 10 && dragState <= 12;
  PerspectMode* nav = NavMode();
  if (msg == PMSG_MOUSEMOVE) {
    if (!inMaya) return 0;
    nav->NavDrag(*this, x, y, keys, alt);
    H().RedrawView(*this);
    return 1;
  }
  if (msg == PMSG_CAPTURECHANGED) {
    // The capture is already gone here, so it is not released again.
    if (!inMaya) return 0;
    nav->NavCancel(*this);
    dragState = 0, moved = 0;
    ShowCursorAgain(*this);
    H().UpdateToolbarStates(*this);
    H().RedrawView(*this);
    H().SetStatusText("");
    return 1;
  }
  if (!IsPress(msg) && !IsRelease(msg)) return 0;
  if (!inMaya) {
    // Once under way a navigation no longer needs Alt; it is required just for the first press.
    if (!IsPress(msg) || !MayaOn() || !alt || dragState != 0) return 0;
    if (msg == PMSG_LBUTTONDOWN || msg == PMSG_LBUTTONDBLCLK) {
      const int32_t pt[2] = {x, y};
      Thing* hit = PickThing(ViewFrame(), pt, nullptr, 0);
      int32_t t = -1;
      // hitRow is read as PickThing has just left it, and says which tracker was hit.
      if (hit && hit->Kind() == TK_TRACKER) t = hitRow;
      delete hit;
      if (t >= 0 && AltClickForTracker(t)) return 0;
    }
    dragState = PressedState(msg);
    Ptr().Capture(*this);
    HideCursor(*this);
    // The start state; Ctrl keeps the one of the previous navigation press.
    nav->lastX = x, nav->lastY = y;
    if (!(keys & PMK_CONTROL)) StartNavigation(*this, *nav);
    pressX = x, pressY = y;
    H().UpdateToolbarStates(*this);
    H().RedrawView(*this);
    MayaStatus(*this);
    return 1;
  }
  const int32_t held = keys & (PMK_LBUTTON | PMK_RBUTTON | PMK_MBUTTON);
  if (held == 0) {
    // A press that reports no button held is inconsistent and cancels the navigation; a release of
    // the last button accepts it.
    if (IsPress(msg)) {
      nav->NavCancel(*this);
      Ptr().CursorTo(*this, pressX, pressY);
      dragState = 0, moved = 0;
      Ptr().Release(*this);
    } else {
      nav->pivotValid = 0;
      Accept(doc, nav->navUndo, "Move render camera");
      Ptr().CursorTo(*this, pressX, pressY);
      dragState = 0, moved = 0;
      Ptr().Release(*this);
    }
    ShowCursorAgain(*this);
    H().UpdateToolbarStates(*this);
    H().RedrawView(*this);
    H().SetStatusText("");
    return 1;
  }
  // Left and middle together act as the right button. Pressing middle while left is held goes from
  // 10 to 12, and letting go of left then leaves 11. Other combinations take the newly pressed
  // button, or keep the state on a release.
  if (held == PMK_LBUTTON) dragState = 10;
  else if (held == PMK_MBUTTON) dragState = 11;
  else if (held == PMK_RBUTTON || held == (PMK_LBUTTON | PMK_MBUTTON)) dragState = 12;
  else if (IsPress(msg)) dragState = PressedState(msg);
  // Restarting from this point keeps the change of buttons from adding a jump to the next step.
  pressX = x, pressY = y;
  nav->lastX = x, nav->lastY = y;
  H().UpdateToolbarStates(*this);
  H().RedrawView(*this);
  MayaStatus(*this);
  return 1;
}

// ---------------------------------------------------------------- the drag states

namespace {

// The saved mode is one global for all views, so there is at most one temporary mode at a time;
// without one this does nothing.
void UndoTempMode(Perspect& v) {
  if (!tempModeActive) return;
  if (tempModeSaved) v.mode = tempModeSaved;
  H().UpdateToolbarStates(v);
  H().RedrawView(v);
  tempModeSaved = NavMode();
  tempModeActive = 0;
}

void EndModeDrag(Perspect& v) {
  // Cleared before the release, so that a capture message sent from within it is ignored.
  v.dragState = 0, v.moved = 0;
  Ptr().Release(v);
  Ptr().RestoreCursor(v);
  ShowCursorAgain(v);
  UndoTempMode(v);
}

void RefreshActive(Perspect& v) {
  if (v.doc) RefreshActiveObject(*v.doc);
}

int32_t ScrubObject(const Perspect& v) {
  return v.lockObj >= 0 ? v.lockObj : v.doc ? v.doc->activeObject : 0;
}

void BeginScrubAt(Perspect& v, int32_t keys, int32_t x, int32_t y) {
  if (!v.doc) return;
  // State 55 routes later moves and releases to the scrub. It is set before BeginScrub, and not at
  // all without a document.
  v.dragState = 55;
  v.BeginScrub(v.doc, v.hwnd, ScrubObject(v), keys, x, y, nullptr);
}

// A running drag ends without effect: a right press, or a lost capture.
void CancelDrag(Perspect& v, bool lost) {
  SceneDoc* doc = v.doc;
  // States: 1 a mode's stroke, 2 middle-button navigation, 3 and 4 handle move and rotate, 42 a
  // note, 55 a scrub, -1 the right drag. When the capture was lost it is not released again.
  switch (v.dragState) {
    case 1:
      v.dragState = 0;
      if (!lost) Ptr().Release(v);
      if (v.mode) v.mode->Cancel(v);
      RefreshActive(v);
      if (doc) H().RedrawAll(*doc);
      Ptr().RestoreCursor(v);
      ShowCursorAgain(v);
      UndoTempMode(v);
      break;
    case 2:
      v.dragState = 0;
      if (!lost) Ptr().Release(v);
      if (v.mode) v.mode->NavCancel(v);
      RefreshActive(v);
      if (doc) H().RedrawAll(*doc);
      Ptr().RestoreCursor(v);
      ShowCursorAgain(v);
      break;
    case 3:
    case 4:
      v.dragState = 0;
      if (!lost) Ptr().Release(v);
      Abandon(doc, v.dragUndo);
      if (doc && g_handles.spinalAbort) g_handles.spinalAbort(*doc);
      RefreshActive(v);
      if (doc) H().RedrawAll(*doc);
      Ptr().RestoreCursor(v);
      break;
    case 42:
      v.dragState = 0;
      if (!lost) Ptr().Release(v);
      Abandon(doc, v.dragUndo);
      ShowCursorAgain(v);
      if (doc) H().RedrawAll(*doc);
      break;
    case 55:
      v.dragState = 0;
      v.CancelScrub();
      break;
    case -1:
      // The right drag loses its capture: it ends where it is, without the menu.
      if (lost) {
        v.dragState = 0, v.moved = 0;
        ShowCursorAgain(v);
        H().RedrawView(v);
      }
      break;
    default:
      break;
  }
}

}  // namespace

namespace {

// A left press: a note picked to drag, a 3-D handle, else the mode's press
// (Z or apostrophe held: the navigation mode for the press, C: add pairs).
void LeftDown(Perspect& v, int32_t frame, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  if (v.dragState != 0) return;
  SceneDoc* doc = v.doc;
  const int32_t pt[2] = {x, y};
  const int32_t note = Notes().PickNote(v, frame, x, y);
  if (note >= 0 && doc) {
    // The note is remembered by its id, not its row, and DragNote looks the row up at each step.
    v.dragNote = GetNoteRuid(*doc, note);
    Notes().ShowNote(*doc, note);
    v.dragState = 42, v.moved = 0;
    v.pressX = x, v.pressY = y;
    Begin(doc, v.dragUndo);
    H().RedrawAll(*doc);
    Ptr().Capture(v);
    HideCursor(v);
    return;
  }
  int32_t handle = 0;
  Thing* picked = v.PickThing(frame, pt, &handle, 0);
  // A handle wins over the mode: the mode does not see this press.
  if (handle != 0) {
    delete picked;
    const bool rotate = (keys & PMK_CONTROL) != 0;
    Ptr().Capture(v);
    Ptr().SetCursor(v, rotate ? PCUR_ROTATE : PCUR_MOVE);
    v.dragState = rotate ? 4 : 3;
    v.pressX = x, v.pressY = y;
    v.dragHandle = handle;
    Begin(doc, v.dragUndo);
    if (doc && g_handles.spinalBegin) g_handles.spinalBegin(*doc, rotate ? 2 : 1);
    return;
  }
  // Must come before ButtonDown, which may set the flag itself to mark its press as a stroke.
  v.moved = 0;
  if (!MayaOn() && (Ptr().KeyDown(PVK_Z) || Ptr().KeyDown(PVK_APOSTROPHE))) {
    tempModeSaved = v.mode;
    v.mode = NavMode();
    tempModeActive = 1;
    H().UpdateToolbarStates(v);
    H().RedrawView(v);
  } else if (Ptr().KeyDown(PVK_C)) {
    tempModeSaved = v.mode;
    v.mode = PerspectModeAt(kAddPairRow);
    tempModeActive = 1;
    H().UpdateToolbarStates(v);
    H().RedrawView(v);
  }
  const int32_t r = v.mode ? v.mode->ButtonDown(v, picked, x, y, keys, alt) : 0;
  // The picked thing stays owned here and is gone after this line, so a mode must not keep the
  // pointer.
  delete picked;
  if (r) {
    Ptr().Capture(v);
    Ptr().SetCursor(v, PCUR_CROSS);
    v.dragState = 1;
    v.moved = v.moved || r == 2;  // a mode may mark its press as a stroke
    v.pressX = x, v.pressY = y;
    if (v.mode->HidesCursor(v)) HideCursor(v);
  } else {
    // A refused press starts no drag whose end would restore the mode, so this is done at once.
    UndoTempMode(v);
  }
}

// A note dragged by the pointer's offset from the press (in the view's
// units, over the zoom unless the note stays put on the screen).
void DragNote(Perspect& v, int32_t x, int32_t y) {
  // A small slip does not move the note: 2 pixels across and 1 down are ignored, 2 and 2 start the
  // drag.
  if (!v.moved && std::abs(x - v.pressX) + std::abs(y - v.pressY) < 4) return;
  v.moved = 1;
  SceneDoc* doc = v.doc;
  if (!doc || v.width <= 0 || v.height <= 0) return;
  int32_t row = -1;
  const int32_t nn = doc->GetSafeType(A_NOTE) == DT_NOD ? doc->GetCount(A_NOTE) : 0;
  for (int32_t i = 0; i < nn && row < 0; ++i)
    if (doc->GetSafeType(A_NOTE, i) == DT_NOD && GetNoteRuid(*doc, i) == v.dragNote) row = i;
  // The note may have vanished since the press; the step is then dropped.
  if (row < 0) return;
  const double u = 2 * (x + 0.5) / v.width - 1, w = 2 * (y + 0.5) / v.height - 1;
  const double uP = 2 * (v.pressX + 0.5) / v.width - 1, wP = 2 * (v.pressY + 0.5) / v.height - 1;
  Point off(u - uP, w - wP);
  if (!GetNoteStationary(*doc, row)) off = off * (1.0 / v.zoom);
  // Returns the note to its place at the press before the whole offset is added; without this each
  // step would add to the last.
  Restart(doc, v.dragUndo);
  SetNotePoint(*doc, row, GetNotePoint(*doc, row) + off);
  H().RedrawAll(*doc);
}

// The right drag's zoom about the press point (Shift faster, Control slower).
void ZoomDrag(Perspect& v, int32_t y) {
  if (!((std::abs(y - v.pressY) >= 3 || v.moved) && v.width > 0 && v.height > 0)) return;
  double k = 1;
  if (Ptr().KeyDown(PVK_SHIFT)) k = 5;
  else if (Ptr().KeyDown(PVK_CONTROL)) k = 0.1;
  const double old = v.zoom;
  // Counted from the zoom at the press, so returning the pointer returns the zoom. 100 pixels up
  // doubles it; with Shift that is 2 to the 5th, 32 times, and with Control about 1.07 times.
  const double z = v.zoomAtPress * std::exp(std::log(2.0) * (v.pressY - y) / 100.0 * k);
  const double a = 2.0 * v.pressX / v.width - 1, b = 2.0 * v.pressY / v.height - 1;
  // Keeps the press point fixed on the screen. At the right edge a is 1; going from zoom 1 to 2
  // gives d = 0.5, so the edge shows 1/2 + 0.5 = 1, as before.
  const double d = 1 / old - 1 / z;
  v.panOffset.x += a * d;
  v.panOffset.y -= b * d;
  v.zoom = z;
  H().UpdateToolbarStates(v);
  H().RedrawView(v);
  v.moved = 1;
}

void MouseMove(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  SceneDoc* doc = v.doc;
  // Stays set once reached, so a drag that comes back to its start still counts as a drag and not
  // as a click.
  if (v.dragState != 0 && (std::abs(x - v.pressX) >= 4 || std::abs(y - v.pressY) >= 4)) v.moved = 1;
  switch (v.dragState) {
    case 1: {
      const int32_t r = v.mode ? v.mode->Drag(v, x, y, keys, alt) : 0;
      // A mode returns 2 when its drag needs every view redrawn, 1 for this view alone, and
      // anything else for no redraw.
      if (r == 2 && doc) H().RedrawAll(*doc);
      else if (r == 1) H().RedrawView(v);
      break;
    }
    case 2:
      if (v.mode) v.mode->NavDrag(v, x, y, keys, alt);
      H().RedrawView(v);
      break;
    case 3:
    case 4:
      Restart(doc, v.dragUndo);
      if (g_handles.drag) g_handles.drag(v, v.dragState, x, y, keys);
      if (doc && g_handles.spinalDrag) g_handles.spinalDrag(*doc);
      if (doc) H().RedrawAll(*doc);
      break;
    case 42: DragNote(v, x, y); break;
    // Returns early so that the position text is not written over the status line during a scrub.
    case 55: v.DragScrub(keys, x, y); return;
    case -1: ZoomDrag(v, y); break;
    default: break;
  }
  if (!v.modeAdjusting && v.dragState != -1) H().SetStatusText(PerspPositionStatus(v, x, y).c_str());
}

void LeftUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  SceneDoc* doc = v.doc;
  switch (v.dragState) {
    case 3:
    case 4: {
      // The drag ends before its group is accepted: accepting may ask a
      // question whose box takes the capture, and that loss must not
      // abandon the group being accepted.
      const char* name = v.dragState == 4 ? "3-D Rotate" : "3-D Move";
      v.dragState = 0, v.moved = 0;
      Ptr().Release(v);
      if (doc && g_handles.spinalRelease) g_handles.spinalRelease(*doc);
      Accept(doc, v.dragUndo, name);
      Ptr().RestoreCursor(v);
      break;
    }
    case 42: {
      // A plain click on a note abandons its group and so adds no undo step.
      const int32_t wasMoved = v.moved;
      v.dragState = 0;
      Ptr().Release(v);
      if (wasMoved) Accept(doc, v.dragUndo, "Moved note");
      else Abandon(doc, v.dragUndo);
      if (doc) H().RedrawAll(*doc);
      ShowCursorAgain(v);
      break;
    }
    case 1:
      // A press that did not move is withdrawn from the mode and becomes a selection click, unless
      // the lock state asks for the mode to get its release regardless.
      if (v.moved || (doc && UiState(*doc).should_lock)) {
        const int32_t r = v.mode ? v.mode->ButtonUp(v, x, y, keys, alt) : 0;
        // The mode keeps the drag going past the release: state, capture and any temporary mode
        // all stay.
        if (r == -1) return;
        if (r == 1) Ptr().CursorTo(v, v.pressX, v.pressY);
      } else {
        v.dragState = 0;
        Ptr().Release(v);
        if (v.mode) v.mode->Cancel(v);
        RefreshActive(v);
        H().ClickSelect(v, x, y, keys, alt);
      }
      EndModeDrag(v);
      break;
    default:
      break;
  }
}

// The end of a right drag: a scrub, or the zoom (the menu when it did not move).
void RightUp(Perspect& v, int32_t x, int32_t y) {
  if (v.dragState == 55) {
    v.dragState = 0;
    v.EndScrub();
  } else if (v.dragState == -1) {
    v.dragState = 0;
    Ptr().Release(v);
    ShowCursorAgain(v);
    // Opened after the state is cleared, the capture released and the cursor shown, so the menu
    // can take the mouse.
    if (!v.moved) H().OpenMenu(v, x, y);
    v.moved = 0;
    H().UpdateToolbarStates(v);
    H().RedrawView(v);
  }
}

// The end of a middle drag: the mode's navigation, or a scrub.
void MiddleUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  if (v.dragState == 2) {
    v.dragState = 0, v.moved = 0;
    Ptr().Release(v);
    if (v.mode && v.mode->NavEnd(v, x, y, keys, alt)) Ptr().CursorTo(v, v.pressX, v.pressY);
    Ptr().RestoreCursor(v);
    ShowCursorAgain(v);
  } else if (v.dragState == 55) {
    v.dragState = 0;
    v.EndScrub();
  }
}

}  // namespace

void Perspect::MouseMessage(int32_t msg, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  if (msg == PMSG_LBUTTONDOWN && MayaNavMode.load() == -1 && dragState == 0) {
    // The first click only asks; Cancel asks again next time.
    const int32_t a = H().AskMayaNav();
    if (a == 0 || a == 1) {
      SetPrefInt(PREF_mayaNav, a);
      MayaNavMode = a;
    }
    return;
  }
  if (MayaNavMouse(msg, x, y, keys, alt)) return;
  const int32_t frame = ViewFrame();
  if (msg == PMSG_LBUTTONDBLCLK) {
    // A note opens its settings; anywhere else the quick second press (the
    // system sends it in place of the press) is a press.
    const int32_t note = Notes().PickNote(*this, frame, x, y);
    if (note >= 0 && doc) {
      Notes().OpenNoteSettings(*doc, note);
      return;
    }
    msg = PMSG_LBUTTONDOWN;
  }
  switch (msg) {
    case PMSG_LBUTTONDOWN: LeftDown(*this, frame, x, y, keys, alt); return;
    case PMSG_MOUSEMOVE: MouseMove(*this, x, y, keys, alt); return;
    case PMSG_LBUTTONUP: LeftUp(*this, x, y, keys, alt); return;
    case PMSG_RBUTTONDOWN:
      if (dragState != 0) {
        CancelDrag(*this, false);
      } else if (MayaOn() || !(keys & PMK_CONTROL)) {
        Ptr().Capture(*this);
        HideCursor(*this);
        dragState = -1, moved = 0;
        pressX = x, pressY = y;
        zoomAtPress = zoom;
      } else {
        BeginScrubAt(*this, keys, x, y);
      }
      // Covers the paths that end without a drag, such as a cancelled scrub, for which CancelDrag
      // makes no release call.
      if (dragState == 0) Ptr().Release(*this);
      return;
    case PMSG_CAPTURECHANGED:
      CancelDrag(*this, true);
      return;
    case PMSG_RBUTTONUP: RightUp(*this, x, y); return;
    case PMSG_MBUTTONDOWN:
      if (dragState != 0) return;
      moved = 0;
      if (mode && mode->NavBegin(*this, x, y, keys, alt)) {
        Ptr().Capture(*this);
        Ptr().SetCursor(*this, PCUR_SIZEALL);
        dragState = 2;
        pressX = x, pressY = y;
        if (mode->NavHidesCursor(*this)) HideCursor(*this);
      } else if (keys & PMK_CONTROL) {
        BeginScrubAt(*this, keys, x, y);
      }
      return;
    case PMSG_MBUTTONUP: MiddleUp(*this, x, y, keys, alt); return;
    default:
      return;
  }
}

// ---------------------------------------------------------------- the wheel

void PerspKeepFrameVisible(double ppf, int32_t& offset, int32_t left, int32_t right, int32_t frame) {
  // Shifts the offset until the frame's cell lies between left and right. At 10 pixels a frame,
  // offset 0 and right 500, frame 60 spans 600 to 610, so the offset becomes -110. The right edge
  // is tested last and wins when the cell is wider than the room.
  const int32_t x = static_cast<int32_t>(std::lround(frame * ppf + offset));
  if (x < left) offset += left - x;
  const int32_t x2 = static_cast<int32_t>(std::lround((frame + 1) * ppf + offset));
  if (x2 > right) offset += right - x2;
}

int32_t Perspect::MouseWheel(uint32_t wparam, uint32_t lparam) {
  const int32_t c = perspWheelRemainder + static_cast<int16_t>(wparam >> 16);
  // Division truncates toward zero, so small steps add up both ways: three deltas of 50 give one
  // notch and leave 30, and -150 gives -1 and leaves -30.
  const int32_t n = c / 120;
  perspWheelRemainder = c - 120 * n;
  const int32_t x = static_cast<int16_t>(lparam & 0xFFFF), y = static_cast<int16_t>(lparam >> 16);
  if (mode) {
    // The mode is asked first, even when no whole notch has been reached; a nonzero answer ends
    // the handling.
    const int32_t r = mode->MouseWheel(*this, n, x, y);
    if (r) return r;
  }
  const bool shift = Ptr().KeyDown(PVK_SHIFT), ctrl = Ptr().KeyDown(PVK_CONTROL);
  // In an unzoomed view the wheel moves the camera, or steps frames when locked to an object; once
  // zoomed or panned it changes the 2-D zoom.
  if (zoom == 1 && panOffset.x == 0 && panOffset.y == 0) {
    if (lockObj < 0) {
      if (n == 0) return 0;
      // One notch is 40 pixels' worth of travel; the minus sends a forward turn along the viewing
      // direction, which is negative Z.
      double step = NavScale(*this) * n * -40.0;
      if (shift) step *= 5;
      else if (ctrl) step *= 0.1;
      viewXform.SetRow(3, viewXform.Origin() + viewXform.Row(2) * step);
      H().RedrawView(*this);
      return 0;
    }
    if (!doc || doc->holding || !IsObj(*doc, lockObj)) return 0;
    SceneDoc& d = *doc;
    const int32_t f = ViewFrame();
    const int32_t s = ObjectRow(d, lockObj).Shot();
    // The end is raised to at least the start, because std::clamp needs an ordered range.
    const int32_t lo = ShotRow(d, s).Int(SHOT_START, f), hi = std::max(lo, ShotRow(d, s).Int(SHOT_END, f));
    int32_t target = std::clamp(f + n, lo, hi);
    // Tracking while scrolling needs the wheel to go the way playback is set.
    if (n != 0 && MenuStateOf(d).tracking_on.load() && (n < 0) == (MenuStateOf(d).pbrate.load() < 0)) {
      const int32_t bwd = d.GetSafeType(A_SCENE, SCENE_GEOHBWD) == DT_INT ? d.GetInt(A_SCENE, SCENE_GEOHBWD) : 0;
      int32_t count = 0;
      const int32_t no = TableRows(d, A_OBJECT);
      for (int32_t o = 0; o < no; ++o)
        if (IsObj(d, o) && ObjectRow(d, o).Shot() == s && ObjectRow(d, o).SolveMode() == SOLVE_GEOHTRACK &&
            ObjectRow(d, o).Int(OBJ_GEOHLOCK, 0) == 0)
          ++count;
      if ((n < 0) == (bwd != 0) && s == d.activeShot && count > 0) {
        // However many notches came in, tracking advances a single frame, so that none is jumped
        // over.
        target = std::clamp(f + (n < 0 ? -1 : 1), lo, hi);
        d.BeginUndoMerge("GeoH scroll tracking");
        H().GeoHTrackAll(d, target, n < 0);
        d.AcceptUndo("GeoH scroll tracking");
      }
    }
    // A view with its own locked frame changes just that one; the document's frame and the time
    // bar then stay put.
    if (lockFrame >= 0) lockFrame = target;
    else SetCurrentFrame(d, target);
    int32_t left = 0, right = 0;
    if (lockFrame < 0 && H().TimeBarClient(d, left, right)) {
      MenuDocState& st = MenuStateOf(d);
      PerspKeepFrameVisible(st.tbarScale > 0 ? st.tbarScale : 1.0, st.tbarOffset, left, right, target);
    }
    H().RedrawAll(d);
    return 0;
  }
  if (n == 0 || width <= 0 || height <= 0) return 0;
  const double u = 2.0 * x / width - 1, v = 2.0 * y / height - 1;
  // Two notches double the zoom. Shift makes one notch 2 to the 2.5th, about 5.7 times.
  double k = std::log(std::sqrt(2.0)) * n;
  if (shift) k *= 5;
  else if (ctrl) k *= 0.1;
  const double z2 = zoom * std::exp(k);
  // The same correction as in ZoomDrag, here holding the point under the pointer.
  const double d = 1 / zoom - 1 / z2;
  panOffset = Point(panOffset.x + d * u, panOffset.y - d * v);
  zoom = z2;
  H().RedrawView(*this);
  return 0;
}
