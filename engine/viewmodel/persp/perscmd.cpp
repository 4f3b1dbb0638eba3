/*
 * Turns clicks and toolbar or menu ids for a perspective view into changes of the view, its
 * document and shared switches. An id is looked up in one ordered table, where the first matching
 * entry runs its handler; the view is made current beforehand, and button states and drawing are
 * refreshed afterwards. A click opens an undo step, which the tracker, mesh or flex branch it
 * lands in has to close before returning. Locking ties the view to an object row and also
 * remembers that object's ruid, so a later toggle or the lock menu can find it again. Outside work
 * such as redrawing, beeping and scripts goes through replaceable hook objects.
 */
#include "viewmodel/persp/perscmd.h"

#include <algorithm>
#include <cmath>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "mesh/meshaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/notes.h"
#include "scene/objects.h"
#include "scene/shotstereo.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "tracking/zwt.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/brushes.h"
#include "viewmodel/persp/trktools.h"
#include "viewmodel/persp/paintmode.h"
#include "viewmodel/persp/persgrid.h"
#include "viewmodel/persp/persmeshcmd.h"
#include "viewmodel/persp/persbar.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"

namespace {

PerspCmdHooks g_cmdDefault;
PerspCmdHooks* g_cmd = &g_cmdDefault;
PerspClickHooks g_clickDefault;
PerspClickHooks* g_click = &g_clickDefault;
PerspFrameHooks g_frameDefault;
PerspFrameHooks* g_frame = &g_frameDefault;

PerspCmdHooks& C() { return *g_cmd; }
PerspClickHooks& K() { return *g_click; }
PerspNavHooks& N() { return CurrentPerspNavHooks(); }

constexpr double kDegree = 0.017453292519943295;
// Bit of the document's view flags; PickNote finds nothing while it is off.
constexpr int32_t kViewNotesFlag = 0x400000;

bool IsObject(const SceneDoc& d, int32_t o) { return RowExists(d, A_OBJECT, o); }
// A row that does not exist gives 0, which RowOfRuid and the lock menu both read as no object.
int64_t RuidOf(const SceneDoc& d, int32_t o) {
  return IsObject(d, o) ? ObjectRow(d, o).Ruid() : 0;
}
int32_t RowOfRuid(const SceneDoc& d, int64_t ruid) {
  // The table check comes first, so an empty document answers -1 without a search.
  if (ruid == 0 || !SceneTableAt(d, A_OBJECT)) return -1;
  return FindRowByRuid(d, static_cast<RUID>(ruid), A_OBJECT, OBJ_RUID);
}

void Flash(SceneDoc& d, int32_t t) {
  UiState(d).flash_list.assign(1, t);
  K().FlashViews(d);
}

}  // namespace

// Installs hooks, or the defaults for null, and returns the previous ones with the defaults
// reported as null. Passing the returned pointer back therefore restores the earlier state in
// either case. The object is not owned here and must outlive its installation.
PerspCmdHooks* SetPerspCmdHooks(PerspCmdHooks* hooks) {
  PerspCmdHooks* prev = g_cmd;
  g_cmd = hooks ? hooks : &g_cmdDefault;
  return prev == &g_cmdDefault ? nullptr : prev;
}
PerspCmdHooks& CurrentPerspCmdHooks() { return *g_cmd; }
PerspFrameHooks* SetPerspFrameHooks(PerspFrameHooks* hooks) {
  PerspFrameHooks* prev = g_frame;
  g_frame = hooks ? hooks : &g_frameDefault;
  return prev == &g_frameDefault ? nullptr : prev;
}
PerspFrameHooks& CurrentPerspFrameHooks() { return *g_frame; }
PerspClickHooks* SetPerspClickHooks(PerspClickHooks* hooks) {
  PerspClickHooks* prev = g_click;
  g_click = hooks ? hooks : &g_clickDefault;
  return prev == &g_clickDefault ? nullptr : prev;
}
PerspClickHooks& CurrentPerspClickHooks() { return *g_click; }

int32_t perspPenNewStroke[2] = {0, 0};

PerspectBrushSwitches& PerspBrushSwitches() { return Brush(); }

// ---------------------------------------------------------------- lock

void Perspect::SetLock(int32_t row) {
  if (!doc) return;
  SceneDoc& d = *doc;
  // A row that exists locks the view; any other value, -1 included, unlocks it. The ruid is kept
  // beside the row because it survives the unlock, which is what lets LockToggle return to the
  // same object.
  if (IsObject(d, row)) {
    lockObj = row;
    restoreLockRuid = RuidOf(d, row);
    // Following the active object ends as soon as another object is locked. LockToHost passes the
    // active row itself, so its own flag survives this line.
    if (row != d.activeObject) lockToHost = 0;
    // With the preference on, each new lock overwrites lockPosOnly from the object's shot,
    // discarding what the user had toggled by hand.
    if (PrefInt(PREF_autoPosOnly, 1)) {
      const int32_t shot = ObjectRow(d, row).Shot();
      lockPosOnly = ShotRow(d, shot).Spherical() ? 1 : 0;
    }
    return;
  }
  // The ruid must be read before lockObj is cleared. If the view was not locked, the older
  // remembered ruid stays as it is.
  if (IsObject(d, lockObj)) restoreLockRuid = RuidOf(d, lockObj);
  lockObj = -1;
}

std::vector<PerspLockEntry> PerspLockMenuEntries(const Perspect& v) {
  std::vector<PerspLockEntry> out;
  if (!v.doc) return out;
  const SceneDoc& d = *v.doc;
  // Picks the object to tick: the locked one, else the remembered one. An unlocked view that
  // follows the active object ticks nothing, since the remembered object would not be the next one
  // locked.
  bool markAny = true;
  int64_t mark = 0;
  if (IsObject(d, v.lockObj))
    mark = RuidOf(d, v.lockObj);
  else if (v.lockToHost)
    markAny = false;
  else
    mark = v.restoreLockRuid;
  const int32_t n = TableRows(d, A_OBJECT);
  auto add = [&](int32_t o) {
    // The ids hold rows below a thousand.
    if (o > kPerspLockLast - kPerspLockFirst) return;
    PerspLockEntry e;
    // LockEntry subtracts the same base to get the row back, so with row 7 the id is
    // kPerspLockFirst + 7.
    e.id = kPerspLockFirst + o;
    e.text = ObjectRow(d, o).Name();
    e.checked = markAny && mark != 0 && RuidOf(d, o) == mark;
    out.push_back(std::move(e));
  };
  // A root object is its own parent. Each root is followed directly by the objects naming it as
  // parent, so the menu reads as groups; the nested scan is quadratic in the number of objects.
  for (int32_t i = 0; i < n; ++i) {
    if (!IsObject(d, i) || ObjectRow(d, i).Parent() != i) continue;
    add(i);
    for (int32_t j = 0; j < n; ++j)
      if (j != i && IsObject(d, j) && ObjectRow(d, j).Parent() == i) add(j);
  }
  return out;
}

// ---------------------------------------------------------------- notes

int32_t Perspect::PickNote(int32_t frame, int32_t x, int32_t y, TextMeasure measure, void* ctx) const {
  // Returns the row of the note under the pixel, or -1. The size test also protects the division
  // by height below.
  if (!doc || !UiState(*doc).TestViewFlag(kViewNotesFlag) || width <= 0 || height <= 0) return -1;
  const SceneDoc& d = *doc;
  // Without a lock b stays -1, so just the notes not bound to a shot can be hit. With a lock, the
  // notes of that object's shot are added.
  int32_t b = -1;
  double c = 1;
  if (IsObject(d, lockObj)) {
    b = ObjectRow(d, lockObj).Shot();
    const double aspect =
        b >= 0 ? ShotRow(d, b).Aspect(0) : 0;
    // Vertical correction between view and shot shape: a 1600 by 800 view has aspect 2, and with a
    // shot aspect of 1.6 c becomes 1.25. An unusable shot aspect leaves it at 1.
    if (aspect > 0) c = (static_cast<double>(width) / height) / aspect;
  }
  const int32_t count = d.GetSafeType(A_NOTE) == DT_NOD ? d.GetCount(A_NOTE) : 0;
  const double pad = highDpi ? 24 : 12;
  // Runs from the last row down, so where boxes overlap the note with the highest row wins.
  for (int32_t i = count - 1; i >= 0; --i) {
    if (d.GetSafeType(A_NOTE, i) != DT_NOD) continue;
    const int32_t shot = GetNoteShot(d, i);
    if (shot != b && shot != -1) continue;
    // An attribute that is absent or not an integer takes the default. A note without NOTE_SHOWN
    // is thus hidden, and one without NOTE_END ends at -1, before frame 0.
    auto attr = [&](int32_t a, int32_t dflt) {
      return d.GetSafeType(A_NOTE, i, a) == DT_INT ? d.GetInt(A_NOTE, i, a) : dflt;
    };
    if (!attr(NOTE_SHOWN, 0) || frame < attr(NOTE_BEGIN, 0) || frame > attr(NOTE_END, -1)) continue;
    Str text;
    if (d.GetSafeType(A_NOTE, i, NOTE_TEXT) == DT_STR) d.GetString(text, A_NOTE, i, NOTE_TEXT);
    double tw = 0, th = 0;
    // Without a measure callback the text counts as zero size and the box shrinks to the padding,
    // 12 or 24 pixels square.
    if (measure) measure(ctx, text.Text() ? text.Text() : "", tw, th);
    const int32_t bw = static_cast<int32_t>(pad + std::round(tw)), bh = static_cast<int32_t>(pad + std::round(th));
    const Point p = GetNotePoint(d, i);
    double u, w;
    // Stationary notes ignore zoom and pan; the others move with the image. For example, with
    // width 800, p.x 0.5, pan 0.25 and zoom 2, u is round(1.5 * 0.5 * 800 - 0.5) = 600.
    if (attr(NOTE_STATIONARY, 0)) {
      u = std::round((1 + p.x) * 0.5 * width - 0.5);
      w = std::round((1 + p.y) * 0.5 * height - 0.5);
    } else {
      u = std::round(((p.x - panOffset.x) * zoom + 1) * 0.5 * width - 0.5);
      w = std::round(((c * p.y + panOffset.y) * zoom + 1) * 0.5 * height - 0.5);
    }
    const int32_t ui = static_cast<int32_t>(u), vi = static_cast<int32_t>(w);
    // The box grows from its anchor toward the middle of the view. With width 800, an anchor at
    // 600 and a box 100 wide, it covers 500 to 599; an anchor at 100 would cover 100 to 199.
    const int32_t x0 = ui < width / 2.0 ? ui : ui - bw, y0 = vi < height / 2.0 ? vi : vi - bh;
    if (x >= x0 && x < x0 + bw && y >= y0 && y < y0 + bh) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- time

int32_t Perspect::GetFrame() { return ViewFrame(); }

void Perspect::SetFrame(int32_t frame) {
  // A frozen view has lockFrame at 0 or above and moves just its own frame, leaving the document's
  // current frame alone.
  if (lockFrame >= 0)
    lockFrame = frame;
  else if (doc)
    SetCurrentFrame(*doc, frame);
}

void Perspect::Refresh() {
  // A frozen view changes by itself, so it alone is redrawn; otherwise the frame is shared and all
  // views need it.
  if (lockFrame >= 0)
    N().RedrawView(*this);
  else if (doc)
    N().RedrawAll(*doc);
}

// ---------------------------------------------------------------- click selection

namespace {

// The click's undo step closed one way or the other, and its result.
struct ClickReply {
  SceneDoc& d;
  PerspClickResult r;
  // The result is also kept in r, so a caller can close the undo step here, do more work and
  // return c.r at the end.
  PerspClickResult Accept(PerspClick a, const char* label) {
    d.AcceptUndo(label);
    r.action = a;
    r.label = label;
    return r;
  }
  PerspClickResult Refuse(PerspClick a) {
    // Abandoning drops the step opened by PerspClickSelect, so a refused click leaves no undo
    // entry; the label stays at its default.
    d.AbandonUndo();
    K().Beep();
    r.action = a;
    return r;
  }
};

// A click on tracker t of another object: its opposite in the active object
// is picked when it has one, else the view switches to t's object.
PerspClickResult OtherObjectTrackerClick(Perspect& v, int32_t t, bool shift, ClickReply& c) {
  SceneDoc& d = c.d;
  TrkAxs& axs = Trk(d);
  const int32_t host = axs.GetTrkObj(t);
  const int32_t opp = axs.GetTrkOpposite(t);
  // The opposite counts only if it belongs to the active object; then the click acts on it and
  // neither the active object nor the view's lock changes.
  if (opp >= 0 && axs.GetTrkObj(opp) == d.activeObject) {
    if (shift) {
      axs.SetTrkSelected(opp, !axs.IsTrkSelected(opp));
      return c.Accept(PerspClick::ToggleOpposite, "Toggle (other) Selection");
    }
    TrackerThing other(d, opp);
    SetCurrentThing(d, &other);
    return c.Accept(PerspClick::SelectOpposite, "Select from opposite");
  }
  // Shot and play range are read before the switch, because they are compared and put back after
  // SetActiveObject.
  const int32_t pf = d.playFirst, pl = d.playLast;
  const int32_t oldShot = d.activeShot;
  const int32_t oldStart = ShotRow(d, oldShot).Start(), oldEnd = ShotRow(d, oldShot).End();
  // A view locked to the active object follows to the new one. The test needs the old active
  // object, so it has to run before SetActiveObject.
  if (v.lockObj >= 0 && v.lockObj == d.activeObject) v.SetLock(host);
  SetActiveObject(d, host);
  axs.ClearTrkSelection();
  axs.SetTrkSelected(t, true);
  c.Accept(PerspClick::SwitchObject, "Switch and Select");
  const int32_t newShot = d.activeShot;
  // The user's play range survives when the shot is the same, spans the same frames or is the
  // stereo partner of the old one. Going from a shot of frames 0 to 99 to an unrelated one of 0 to
  // 149 keeps whatever range the switch left.
  if (newShot == oldShot || (ShotRow(d, newShot).Start() == oldStart && ShotRow(d, newShot).End() == oldEnd) ||
      StereoOtherShot(d, oldShot) == newShot) {
    d.playFirst = pf;
    d.playLast = pl;
  }
  CurrentDocHooks().UpdateWindowTitle(d);
  return c.r;
}

PerspClickResult TrackerClick(Perspect& v, const Thing& item, int32_t keys, int32_t alt, ClickReply& c) {
  SceneDoc& d = c.d;
  TrkAxs& axs = Trk(d);
  const bool shift = (keys & PMK_SHIFT) != 0;
  const int32_t t = item.Index();
  // The tests run in order of precedence: coordinate tool, light ray, alt link, other object,
  // shift, delete mode, plain selection. An earlier mode therefore hides the later ones. Here the
  // click's undo step is dropped before the coordinate tool handles the click.
  if (UiState(d).coordToolStep != 0) {
    d.AbandonUndo();
    CoordSysToolClick(d, t);
    Flash(d, t);
    c.r.action = PerspClick::CoordTool;
    return c.r;
  }
  if (UiState(d).rayPickMode) {
    PickLightRayTracker(d, t);
    c.Accept(PerspClick::LightRay, "Set ray to tracker");
    Flash(d, t);
    return c.r;
  }
  if (alt) {
    if (!v.AltClickForTracker(t)) return c.Refuse(PerspClick::LinkRefused);
    // The link call gets its own variable, so t still names the clicked tracker for the ZWT run
    // and the flash.
    int32_t target = t;
    LinkSelTrkTo(d, target, keys);
    if (axs.IsTrkZWT(t)) RunTrkZWT(axs, t);
    c.Accept(PerspClick::Link, "Set linked tracker");
    Flash(d, t);
    return c.r;
  }
  // Past this line the tracker belongs to the active object, which the selection and delete code
  // below relies on.
  if (axs.GetTrkObj(t) != d.activeObject) return OtherObjectTrackerClick(v, t, shift, c);
  if (shift) {
    axs.SetTrkSelected(t, !axs.IsTrkSelected(t));
    return c.Accept(PerspClick::ToggleTracker, "Toggle Selection");
  }
  // Reached without shift only, so shift-click still toggles the selection while delete mode is
  // on.
  if (UiState(d).delete_trk_mode) {
    DeleteTrackers(d, &t, 1);
    return c.Accept(PerspClick::DeleteTracker, "Delete tracker");
  }
  SetCurrentThing(d, &item);
  return c.Accept(PerspClick::SelectTracker, "Select in viewport");
}

}  // namespace

// Handles a click on item, or on empty space when item is null. With a null item kind is 0 and,
// without alt, the click ends at the last lines, where the null is handed to SetCurrentThing.
PerspClickResult PerspClickSelect(Perspect& v, const Thing* item, int32_t x, int32_t y, int32_t keys, int32_t alt) {
  if (!v.doc) return PerspClickResult();
  SceneDoc& d = *v.doc;
  const bool shift = (keys & PMK_SHIFT) != 0;
  const int32_t frame = v.ViewFrame();
  // Opened before the kind of click is known, so every return below has to accept or abandon it; a
  // new branch must do the same.
  d.BeginUndo();
  ClickReply c{d, PerspClickResult()};
  const int32_t kind = item ? item->Kind() : 0;
  // A pending flex end takes whatever item was hit, before its kind is looked at; a click on empty
  // space leaves it pending.
  if (item && K().FlexEndPickPending(d)) {
    K().SetFlexEndFromItem(d, *item);
    return c.Accept(PerspClick::FlexEnd, "Set start/end of flex");
  }
  // Shift adds a point only when the flex itself was hit, not one of its parts, and it has no
  // FLEX_WAY rows. Other flex clicks fall through to plain selection.
  if (kind == TK_FLEX && shift && item->PartIndex() < 0 && d.GetSafeCount(A_FLEX, item->FlexIndex(), FLEX_WAY) <= 0) {
    SetCurrentThing(d, item);
    K().InsertFlexPoint(v, item->FlexIndex(), x, y, frame);
    return c.Accept(PerspClick::FlexPoint, "Add point to flex");
  }
  if (kind == TK_MESH) {
    const int32_t m = item->Index();
    if (shift) {
      zv::SelectMesh(d, m, !zv::IsMeshSelected(d, m));
      return c.Accept(PerspClick::ToggleMesh, "Toggle Mesh Selection");
    }
    // A plain mesh click clears the tracker selection, while the shift toggle above leaves it
    // alone. Alt has no effect on meshes, as its test comes later.
    Trk(d).ClearTrkSelection();
    zv::SelectMesh(d, m, true);
    return c.Accept(PerspClick::SelectMesh, "Select Mesh");
  }
  if (kind == TK_TRACKER) return TrackerClick(v, *item, keys, alt, c);
  if (alt) return c.Refuse(PerspClick::AltRefused);
  SetCurrentThing(d, item);
  return c.Accept(PerspClick::Current, "Deselect in viewport");
}

// ---------------------------------------------------------------- framing

std::vector<Transform> PerspFramingSteps(const Transform& a, const Transform& b) {
  std::vector<Transform> out;
  // The rotation from a to b, expressed in a's frame, is split into angles that can be scaled. At
  // a turn of 30 degrees about one axis the steps are 5, 10, 15, 20 and 25 degrees.
  const Transform r = Transform::Inverse(a) * b;
  const Vector angles = AnglesZXY(r);
  // Five steps at sixths of the way; neither a nor b is among them, so the caller must set b
  // itself.
  for (int32_t i = 1; i <= 5; ++i) {
    const double t = i / 6.0;
    Transform rot;
    rot.RotFromAnglesZXY(angles * t);
    Transform s = a * rot;
    // Row 3 holds the origin. It moves in a straight line and replaces whatever the product put
    // there.
    s.SetRow(3, a.Origin() + (b.Origin() - a.Origin()) * t);
    out.push_back(s);
  }
  return out;
}

// Pans move linearly but zooms by equal factors, so the change looks even: from 1 to 64 the steps
// are 2, 4, 8, 16 and 32. Both zooms must be above zero for the logarithms.
void PerspZoomSteps(double z0, const Point& p0, double z1, const Point& p1, double zooms[5], Point pans[5]) {
  for (int32_t i = 1; i <= 5; ++i) {
    const double t = i / 6.0;
    pans[i - 1] = Point(p0.x + t * (p1.x - p0.x), p0.y + t * (p1.y - p0.y));
    zooms[i - 1] = std::exp(std::log(z0) + t * std::log(z1 / z0));
  }
}

// ---------------------------------------------------------------- buttons

int32_t PerspCheckedNavButton(Perspect& v, int32_t keys) {
  bool slow = false;
  static const int32_t kButtons[5] = {IDM_PERSP_PANBUT, IDM_PERSP_LOOKBUT, IDM_PERSP_ORBITBUT, IDM_PERSP_DOLLYBUT,
                                      IDM_PERSP_PAN2DBUT};
  // NavAction demands the slow flag, which is not used here. An action outside 0 to 4 shows the
  // pan button.
  const int32_t a = v.NavAction(keys, slow);
  return kButtons[a >= 0 && a < 5 ? a : 0];
}

bool PerspHideMeshChecked(const SceneDoc& doc) {
  if (zv::NMeshSelected(doc) != 1) return false;
  const int32_t m = zv::NthSelectedMesh(doc, 0);
  // The default of -1 keeps a mesh without the attribute from counting as hidden.
  return m >= 0 && MeshRow(doc, m).Int(MESH_SHOW, -1) == 0;
}

// ---------------------------------------------------------------- the command table

namespace {

using Action = void (*)(Perspect& v, int32_t id, int32_t code);
// Which notification codes an entry takes.
enum CodeRule : int32_t { ANY_CODE, RIGHT_ONLY, NOT_RIGHT };
struct Entry {
  // Both ends belong to the range; a single command has lo equal to hi.
  int32_t lo, hi;
  CodeRule rule;
  Action act;
};

SceneDoc& D(Perspect& v) { return *v.doc; }

void Reset2D(Perspect& v) {
  v.zoom = 1;
  v.panOffset = Point(0, 0);
  v.panToFollow = 0;
}

void Latch(Perspect& v, int32_t style, int32_t code) {
  // The style is stored for any code, but only a left press also switches to mode row 0 and
  // redraws.
  v.navModifier = style;
  if (code != PCODE_LEFT) return;
  v.mode = PerspectModeAt(0);
  N().UpdateToolbarStates(v);
  N().RedrawView(v);
}

int32_t ViewObject(Perspect& v) {
  return IsObject(D(v), v.lockObj) ? v.lockObj : D(v).activeObject;
}

int32_t LockShot(Perspect& v) {
  return IsObject(D(v), v.lockObj) ? ObjectRow(D(v), v.lockObj).Int(OBJ_SHOT, D(v).activeShot) : D(v).activeShot;
}

// Per-view display switches; flush: the meshes are drawn anew.
struct ViewToggle {
  int32_t id;
  int32_t Perspect::*field;
  bool flush;
};
// Table() makes an entry from each row and ViewSwitch searches the same rows, so a new switch
// needs nothing more than a row here.
const ViewToggle kViewToggles[] = {
    {IDM_VIEW_SOLID, &Perspect::showSolid, true},
    {IDM_VIEW_OUTLSOLID, &Perspect::outlineSolid, true},
    {IDM_VIEW_TOON, &Perspect::toonView, true},
    {IDM_VIEW_LITWIRE, &Perspect::lightWire, true},
    {IDM_VIEW_OCCLUDEWIRE, &Perspect::occludeWire, true},
    {IDM_VIEW_IMAGE, &Perspect::showImage, false},
    {IDM_PERSP_SHOWGRID, &Perspect::showGrid, false},
    {IDM_PERSP_WEDGE, &Perspect::showWedge, false},
    {IDM_PERSP_STEREO, &Perspect::showStereo, false},
    {IDM_PERSP_ONLY_LOCKED, &Perspect::showOnlyLocked, false},
    {IDM_PERSP_SHOWHANDLES, &Perspect::showHandles, false},
    {IDM_PERSP_SHOWBONES, &Perspect::showBones, false},
    {IDM_PERSP_ISOLAYER, &Perspect::isolateLayer, false},
    {IDM_PERSP_ISORGB, &Perspect::isolateRgb, false},
    {IDM_PERSP_LOCKPOSONLY, &Perspect::lockPosOnly, false},
    {IDM_VIEW_HORIZON, &Perspect::showHorizon, false},
};

struct DocToggle {
  int32_t id;
  DocIntField field;
};
const DocToggle kDocToggles[] = {
    {IDM_PERSP_LOCALHAN, &DocUiState::local_handles}, {IDM_PERSP_PATHHAN, &DocUiState::path_handles},
    {IDM_VPT_WHOLEMESH, &DocUiState::whole_affects_meshes}, {IDM_EDIT_PIVOTS, &DocUiState::edit_pivots},
    {IDM_EDIT_LOCKCHILDREN, &DocUiState::lock_children}, {IDM_EDIT_ADJUSTRIG, &DocUiState::adjust_rig},
};

struct BrushToggle {
  int32_t id;
  int32_t PerspectBrushSwitches::*field;
  // When set, the toggle also refreshes the brush labels.
  bool labels;
};
const BrushToggle kBrushToggles[] = {
    {IDM_PERSP_JEOSURFORTHRU, &PerspectBrushSwitches::brushThru, true},
    {IDM_PERSP_JEOBRUPDATING, &PerspectBrushSwitches::brushUpdating, true},
    {IDM_PERSP_SOFTSMUDGE, &PerspectBrushSwitches::softSmudge, false},
    {IDM_PERSP_RELAXLOCKBOUND, &PerspectBrushSwitches::lockBoundary, false},
};

void Flush(Perspect& v) { ::FlushMeshCaches(D(v)); }

void ViewSwitch(Perspect& v, int32_t id, int32_t) {
  for (const ViewToggle& t : kViewToggles)
    if (t.id == id) {
      v.*t.field = v.*t.field ? 0 : 1;
      if (t.flush) Flush(v);
      // The horizon switch is also stored as a preference, unlike the other switches in the table.
      if (id == IDM_VIEW_HORIZON) SetPrefInt(PREF_horizon, v.showHorizon);
    }
}

void DocSwitch(Perspect& v, int32_t id, int32_t) {
  for (const DocToggle& t : kDocToggles)
    if (t.id == id) t.field.Of(D(v)) = t.field.Of(D(v)) ? 0 : 1;
}

void BrushSwitch(Perspect& v, int32_t id, int32_t) {
  for (const BrushToggle& t : kBrushToggles)
    if (t.id == id) {
      int32_t& f = PerspBrushSwitches().*t.field;
      f = f ? 0 : 1;
      if (t.labels) C().RefreshBrushLabels(v);
    }
}

void FlagSwitch(Perspect& v, int32_t id, int32_t) {
  const uint32_t bit = id == kPerspShowAlphaButton ? 0x40000u : 0x80000u;
  DocUiState& ui = UiState(D(v));
  ui.SetViewFlag(bit, !ui.TestViewFlag(bit));
  // Only the alpha button changes what the mesh caches hold, as far as this handler is concerned;
  // the other flag leaves them alone.
  if (id == kPerspShowAlphaButton) Flush(v);
}

void HitSolid(Perspect&, int32_t, int32_t) { SetPrefInt(PREF_hitWireSolid, PrefInt(PREF_hitWireSolid, 0) ? 0 : 1); }

void BurnWhen(Perspect& v, int32_t id, int32_t) {
  static const uint32_t kWhen[4] = {0, 1, 2, 3};
  // Replaces the low two bits and keeps the rest: 0x12 with the second id becomes 0x11. The
  // registered ids must stay within three of IDM_PERSP_BURN_NEVER, the length of kWhen.
  UiState(D(v)).burnin_when = (UiState(D(v)).burnin_when & ~3u) | kWhen[id - IDM_PERSP_BURN_NEVER];
}

void BurnMode(Perspect& v, int32_t id, int32_t) {
  int32_t m = 0;
  switch (id) {
    case IDM_PERSP_BURN_FRAMENO: m = 0; break;
    case IDM_PERSP_BURN_FORCEMATCH: m = 1; break;
    case IDM_PERSP_BURN_TSTAMP: m = 2; break;
    default: m = 3; break;
  }
  UiState(D(v)).burnin_mode = m;
  // Choosing a mode also sets bit 0, so a low value of 0 becomes 1 and 2 becomes 3.
  UiState(D(v)).burnin_when |= 1u;
}

void ModeCommand(Perspect& v, int32_t id, int32_t) {
  // Ids registered for this handler need a row in PerspModeRowOfCommand, which answers -1 for
  // others.
  const int32_t row = PerspModeRowOfCommand(id);
  if (id == IDM_PERSP_PAINTMD || id == IDM_PERSP_PAINTLOOP || id == IDM_PERSP_PENMD || id == IDM_PERSP_SMPENMD)
    strokeEditing = 0;
  // Slot 0 belongs to IDM_PERSP_PENMD and slot 1 to IDM_PERSP_SMPENMD; both are set before the
  // mode is selected.
  if (id == IDM_PERSP_PENMD) perspPenNewStroke[0] = 1;
  if (id == IDM_PERSP_SMPENMD) perspPenNewStroke[1] = 1;
  if (id == IDM_PERSP_NAVIG || id == IDM_PERSP_FOV) Reset2D(v);
  v.SelectMode(PerspectModeAt(row));
}

void Creation(Perspect& v, int32_t id, int32_t) {
  // The view enters the creation mode first, then the main command receives the id of the object
  // to create.
  v.SwapMode(PerspectModeAt(PerspModeRowOfCommand(IDM_PERSP_CREATEMODE)));
  C().MainCommand(D(v), id);
}

void ResetFov(Perspect& v, int32_t, int32_t) {
  Reset2D(v);
  // The preference is in degrees and fov in radians, so the default 45 becomes about 0.785.
  v.fov = PrefDouble(PREF_perspectFOV, 45.0) * kDegree;
}

void NavButton(Perspect& v, int32_t id, int32_t code) {
  // Indexed by the distance from IDM_PERSP_PANBUT, so the registered range must span exactly these
  // four ids in this order.
  static const int32_t kStyles[4] = {0, 1, 4, 5};
  Reset2D(v);
  Latch(v, kStyles[id - IDM_PERSP_PANBUT], code);
}

void FrameOn(Perspect& v, int32_t, int32_t) {
  // An unlocked view travels to the target by moving its transform. A locked one keeps its
  // transform and changes zoom and 2D pan instead. If no target is found, nothing has been changed
  // yet.
  if (v.lockObj < 0) {
    const Transform a = v.viewXform;
    Transform b;
    if (!g_frame->FrameTargetFree(v, b)) return C().Unavailable(v, "Frame On Selected");
    for (const Transform& s : PerspFramingSteps(a, b)) {
      v.viewXform = s;
      N().RedrawView(v);
      g_frame->Pause(20);
    }
    // The exact target is set after the five drawn steps; the redraw at the end of
    // Perspect::Command shows it.
    v.viewXform = b;
    return;
  }
  const double z0 = v.zoom;
  const Point p0 = v.panOffset;
  double z1 = z0;
  Point p1 = p0;
  if (!g_frame->FrameTargetLocked(v, z1, p1)) return C().Unavailable(v, "Frame On Selected");
  double zooms[5];
  Point pans[5];
  PerspZoomSteps(z0, p0, z1, p1, zooms, pans);
  for (int32_t i = 0; i < 5; ++i) {
    v.zoom = zooms[i];
    v.panOffset = pans[i];
    N().RedrawView(v);
    g_frame->Pause(20);
  }
  v.zoom = z1;
  v.panOffset = p1;
}

void LockToggle(Perspect& v, int32_t, int32_t) {
  SceneDoc& d = D(v);
  int32_t target = d.activeObject;
  // The remembered object is preferred to the active one unless the view follows the active object
  // or the preference forbids it. If that object is gone, the active one is used.
  if (!v.lockToHost && !PrefInt(PREF_alwaysToActive, 0)) {
    const int32_t row = RowOfRuid(d, v.restoreLockRuid);
    if (row >= 0) target = row;
  }
  // Only a lock already on the target is released. SetLock remembers its ruid, so pressing again
  // normally returns to the same object; a lock on a different object moves to the target.
  if (v.lockObj == target) {
    v.SetLock(-1);
    OrthoKeepZ(v.viewXform);
  } else {
    v.SetLock(target);
  }
}

void LockToHost(Perspect& v, int32_t, int32_t) {
  v.lockToHost = v.lockToHost ? 0 : 1;
  // Switching the flag off leaves the present lock in place.
  if (v.lockToHost) v.SetLock(D(v).activeObject);
}

void LockEntry(Perspect& v, int32_t id, int32_t) {
  // The id range is wider than most object tables; without this test a row past the end would
  // reach SetLock and unlock the view.
  if (id - kPerspLockFirst >= TableRows(D(v), A_OBJECT)) return;
  v.lockToHost = 0;
  v.SetLock(id - kPerspLockFirst);
}

void Freeze(Perspect& v, int32_t id, int32_t) { v.lockFrame = id == IDM_PERSP_FREEZE_FRAME ? D(v).currentFrame : -1; }

void FrameStep(Perspect& v, int32_t id, int32_t) {
  // An unfrozen view passes the step on to the document. A frozen one moves its own frame within
  // its shot: in a shot of 0 to 99, forward from 99 stays at 99.
  if (v.lockFrame < 0) {
    DoControlCommand(D(v), id, 1);
    return;
  }
  const int32_t shot = LockShot(v);
  const int32_t lo = ShotRow(D(v), shot).Start(), hi = ShotRow(D(v), shot).End();
  switch (id) {
    case CMD_REWIND: v.lockFrame = lo; break;
    case CMD_BACK1: v.lockFrame = std::max(v.lockFrame - 1, lo); break;
    case CMD_FORWARD1: v.lockFrame = std::min(v.lockFrame + 1, hi); break;
    default: v.lockFrame = hi; break;
  }
}

void Pan2D(Perspect& v, int32_t, int32_t code) { Latch(v, 16, code); }
void ResetView(Perspect& v, int32_t, int32_t) { Reset2D(v); }
void PanFollow(Perspect& v, int32_t, int32_t) { v.panToFollow = v.panToFollow ? 0 : 1; }
void ToMain(Perspect& v, int32_t id, int32_t) { C().MainCommand(D(v), id); }

void ToControl(Perspect& v, int32_t id, int32_t) {
  int32_t control = 0;
  switch (id) {
    case IDM_VPT_LOCKSEL: control = CMD_LOCK; break;
    case IDM_VPT_SHOWHIDE:
    case kPerspHideMeshButton: control = CMD_SHOW; break;
    case IDM_VPT_WHOLE: control = CMD_WHOLE; break;
    case IDM_VPT_CAST: control = CMD_CAST_SHADOWS; break;
    case IDM_VPT_CATCH: control = CMD_CATCH_SHADOWS; break;
    case IDM_VPT_DELETE: control = CMD_DELETE; break;
    // The default serves IDM_IMP_RELOAD. A new id registered for this handler needs its own case,
    // or it would reload meshes.
    default: control = CMD_RELOAD_MESH; break;
  }
  DoControlCommand(D(v), control, 0);
}

void Script(Perspect& v, int32_t id, int32_t) {
  const char* title = id == IDM_PERSP_DUPLICATE ? "Duplicate Mesh" : "Perspective Projection Screen Adjust";
  if (!C().RunScript(D(v), title)) C().Unavailable(v, title);
}

void ManyTrackers(Perspect& v, int32_t, int32_t) { C().AddManyTrackers(v, ViewObject(v), v.ViewFrame()); }
void Toolbar(Perspect& v, int32_t id, int32_t) { C().ToolbarCommand(v, id); }
void Preview(Perspect& v, int32_t, int32_t) {
  if (!C().PreviewMovie(v)) C().Unavailable(v, "Preview Movie");
}
// Keeps these ids known to PerspCommandKnown while a press does nothing beyond the common refresh
// in Perspect::Command.
void Nothing(Perspect&, int32_t, int32_t) {}
void MeshCmd(Perspect& v, int32_t id, int32_t code) { PerspMeshCommand(v, id, code); }
void GridCmd(Perspect& v, int32_t id, int32_t code) { PerspGridCommand(v, id, code); }

void Many(std::vector<Entry>& t, std::initializer_list<int32_t> ids, Action a) {
  for (const int32_t id : ids) t.push_back({id, id, ANY_CODE, a});
}

// Built once, on first use. Order matters because Find stops at the first match: an id listed
// twice keeps its earlier handler unless the code rules tell the entries apart.
const std::vector<Entry>& Table() {
  static const std::vector<Entry> table = [] {
    std::vector<Entry> t;
    Many(t, {IDM_PERSP_NAVIG, IDM_PERSP_FOV}, ModeCommand);
    t.push_back({IDM_PERSP_RESETFOV, IDM_PERSP_RESETFOV, ANY_CODE, ResetFov});
    t.push_back({IDM_PERSP_RESETPAN, IDM_PERSP_RESETPAN, ANY_CODE, ResetView});
    t.push_back({IDM_PERSP_PAN2FOLLOW, IDM_PERSP_PAN2FOLLOW, ANY_CODE, PanFollow});
    t.push_back({IDM_PERSP_FRAMEON, IDM_PERSP_FRAMEON, ANY_CODE, FrameOn});
    t.push_back({IDM_PERSP_PANBUT, IDM_PERSP_DOLLYBUT, ANY_CODE, NavButton});
    // The two entries split one id by code: a right press resets zoom and pan, anything else
    // starts the tool. The zoom button below works the same way.
    t.push_back({IDM_PERSP_PAN2DBUT, IDM_PERSP_PAN2DBUT, RIGHT_ONLY, ResetView});
    t.push_back({IDM_PERSP_PAN2DBUT, IDM_PERSP_PAN2DBUT, NOT_RIGHT, Pan2D});
    t.push_back({IDM_PERSP_ZOOMBUT, IDM_PERSP_ZOOMBUT, RIGHT_ONLY, ResetView});
    t.push_back({IDM_PERSP_ZOOMBUT, IDM_PERSP_ZOOMBUT, NOT_RIGHT, ModeCommand});
    Many(t, {IDM_PERSP_SCRUBBUT, IDM_PERSP_SCRUB_TIMEBAR, IDM_PERSP_ZOOM2D}, ModeCommand);
    t.push_back({IDM_PERSP_LOCK, IDM_PERSP_LOCK, ANY_CODE, LockToggle});
    t.push_back({IDM_PERSP_LOCK2HOST, IDM_PERSP_LOCK2HOST, ANY_CODE, LockToHost});
    t.push_back({kPerspLockFirst, kPerspLockLast, ANY_CODE, LockEntry});
    Many(t, {IDM_PERSP_FREEZE_FRAME, IDM_PERSP_UNFREEZE}, Freeze);
    Many(t, {CMD_REWIND, CMD_BACK1, CMD_FORWARD1, CMD_TO_END}, FrameStep);
    for (const ViewToggle& s : kViewToggles) t.push_back({s.id, s.id, ANY_CODE, ViewSwitch});
    Many(t, {kPerspShowAlphaButton, kPerspHideSelectButton}, FlagSwitch);
    for (const DocToggle& s : kDocToggles) t.push_back({s.id, s.id, ANY_CODE, DocSwitch});
    t.push_back({IDM_PERSP_HITSOLID, IDM_PERSP_HITSOLID, ANY_CODE, HitSolid});
    for (const BrushToggle& s : kBrushToggles) t.push_back({s.id, s.id, ANY_CODE, BrushSwitch});
    t.push_back({IDM_PERSP_BURN_NEVER, IDM_PERSP_BURN_BOTH, ANY_CODE, BurnWhen});
    t.push_back({IDM_PERSP_BURN_FRAMENO, IDM_PERSP_BURN_FORCEMATCH, ANY_CODE, BurnMode});
    Many(t, {IDM_PERSP_SELECT, IDM_PERSP_PLACE, IDM_PERSP_LASSOMESH, IDM_PERSP_EDITMESH, IDM_PERSP_CREATEMODE,
             IDM_PERSP_ADDVERT, IDM_PERSP_SELECTMSH, IDM_PERSP_ASSEMBLE, IDM_PERSP_ADDPLANE, IDM_PERSP_ADDSTER,
             IDM_PERSP_PAINTMD, IDM_PERSP_PAINTLOOP, IDM_PERSP_PENMD, IDM_PERSP_SMPENMD, IDM_PERSP_PINATAMD,
             IDM_PERSP_JEOCREATEMD, IDM_PERSP_JEOSURFLASSOMD, IDM_PERSP_JEOTHRULASSOMD, IDM_PERSP_JEOPAINTLASSOMD,
             IDM_PERSP_JEOAIRBRUSHMD, IDM_PERSP_JEODNTLASSOMD, IDM_PERSP_JEOWEIBLURMD, IDM_PERSP_SMUDGEMD,
             IDM_PERSP_RELAXMD, IDM_PERSP_SABERDELETE},
         ModeCommand);
    Many(t, {IDM_VPT_CREA_BOX, IDM_VPT_CREA_PYR, IDM_VPT_CREA_PLN, IDM_VPT_CREA_SPH, IDM_VPT_CREA_CYL,
             IDM_VPT_CREA_CON, IDM_VPT_CREA_MAN, IDM_VPT_CREA_XPT, IDM_VPT_CREA_FLEX, IDM_VPT_CREA_POT,
             IDM_VPT_CREA_MAT, IDM_VPT_CREA_DISK, IDM_VPT_CREA_DCAM, IDM_VPT_CREA_HEMI},
         Creation);
    t.push_back({kPerspCreateFirst, kPerspCreateLast, ANY_CODE, Creation});
    Many(t, {IDM_VIEW_SHOWSEEDS, IDM_EDIT_SETTINGS, IDM_VIEW_SHOWPTS, IDM_VIEW_DOTSPER, IDM_VIEW_NOPATH,
             IDM_VIEW_ALLPATH, IDM_VIEW_SELPATH, IDM_VIEW_SELCHLDPATH, IDM_VIEW_SHOWSEEDKEYS, IDM_VIEW_OBJCOLORPATH},
         ToMain);
    Many(t, {IDM_VPT_LOCKSEL, IDM_VPT_SHOWHIDE, kPerspHideMeshButton, IDM_VPT_WHOLE, IDM_VPT_CAST, IDM_VPT_CATCH,
             IDM_VPT_DELETE, IDM_IMP_RELOAD},
         ToControl);
    Many(t, {IDM_PERSP_DUPLICATE, IDM_PERSP_PROJSCNADJ}, Script);
    t.push_back({IDM_TRACK_MANYMORE, IDM_TRACK_MANYMORE, ANY_CODE, ManyTrackers});
    Many(t, {IDM_PERSP_SAVEBAR, IDM_PERSP_DEFAULTBAR, IDM_PERSP_RESTOREBAR}, Toolbar);
    t.push_back({kPerspBarFirst, kPerspBarLast, ANY_CODE, Toolbar});
    t.push_back({IDM_PERSP_PREVIEW_MOVIE, IDM_PERSP_PREVIEW_MOVIE, ANY_CODE, Preview});
    Many(t, {IDM_PERSP_NO_CHANGE, IDM_PERSP_JEOBRUSHSIZEMD, IDM_PERSP_PINFOVMD, IDM_PERSP_PINSCLXMD,
             IDM_PERSP_PINSCLYMD, IDM_PERSP_PINCAMMD, IDM_PERSP_PINJMPMD, IDM_PERSP_JEOCLRPAINT,
             IDM_PERSP_JEOBRUSHSTRENGTHMD, IDM_PERSP_PINSCLZMD, IDM_PERSP_JEOBRUSHFLOWMD, IDM_PERSP_JEORANGEMD,
             IDM_PERSP_RELAXKERNELMD},
         Nothing);
    // Mesh and grid commands.
    for (const int32_t id : PerspMeshCommandIds()) t.push_back({id, id, ANY_CODE, MeshCmd});
    for (const int32_t id : PerspGridCommandIds()) t.push_back({id, id, ANY_CODE, GridCmd});
    t.push_back({IDM_PERSP_GRIDMODE, IDM_PERSP_GRIDMODE, ANY_CODE, ModeCommand});
    return t;
  }();
  return table;
}

// The code matters as well as the id, since an entry whose rule rejects it is skipped and the
// search goes on.
const Entry* Find(int32_t id, int32_t code) {
  for (const Entry& e : Table()) {
    if (id < e.lo || id > e.hi) continue;
    if (e.rule == RIGHT_ONLY && code != PCODE_RIGHT) continue;
    if (e.rule == NOT_RIGHT && code == PCODE_RIGHT) continue;
    return &e;
  }
  return nullptr;
}

}  // namespace

bool PerspCommandKnown(int32_t id, int32_t code) { return Find(id, code) != nullptr; }

int32_t Perspect::Command(int32_t id, int32_t code) {
  // A view without a document is the only case that returns 0; an unknown id still refreshes
  // everything and returns 1.
  if (!doc) return 0;
  // Comes before the lookup so that the handler already runs with this view as the current one.
  C().MakeCurrent(*this);
  if (const Entry* e = Find(id, code)) e->act(*this, id, code);
  // Epilogue after every id.
  N().UpdateToolbarStates(*this);
  N().RedrawAll(*doc);
  if (PrefInt(PREF_menughost, 0)) C().StartTimer(*this, kPerspMenuGhostTimer, kPerspMenuGhostMs);
  return 1;
}
