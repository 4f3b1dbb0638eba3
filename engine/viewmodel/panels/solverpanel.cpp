/*
 * Turns clicks, selections and spinner moves from the solver panel and its path filter dialog into
 * undoable scene edits, and reads the scene back into plain view structs. The command and spinner
 * handlers look up the examined object and give up when there is none. A click or selection that
 * edits the scene is one undo group, while a spinner drag keeps its group open from SPN_BEGIN to
 * SPN_END or SPN_CANCEL. Button commands that arrive while doc.holding is nonzero go into one
 * shared queue, which is drained once a spinner call finds the group closed. The tables near the
 * end describe the advanced settings rows, whose placeholder indices AdvancedSolverIndexMap
 * resolves.
 */
#include "viewmodel/panels/solverpanel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>

#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "commands/recent.h"
#include "foundation/errlog.h"
#include "foundation/hookslot.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/pathfilter.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/base/toolsettings.h"

// Indexed by combo row and parallel to kSolverModeValues, so an entry must be added or moved in
// both. The row is not the stored mode: row 2, "Refine", stores 1 and row 5, "Indirectly", stores
// 6.
const char* const kSolverModeTexts[kSolverModeRows] = {
    "Disabled", "Automatic", "Refine", "Tripod", "Refine Tripod", "Indirectly",
    "GeoHTrack", "Individual mocap", "Stereo", "From Seed Points", "From Path"};
const int32_t kSolverModeValues[kSolverModeRows] = {7, 0, 1, 2, 3, 6, 10, 9, 8, 4, 5};
// The row number itself is what gets stored as the direction estimate and read back from
// OBJ_AUTOMD, so reordering these texts would change the meaning of saved values.
const char* const kDirectionTexts[7] = {"Undirected", "Left", "Right", "Upwards", "Downwards", "Push In", "Pull Back"};
// As with the directions, the row is stored unchanged, here in the shot's sync attribute.
const char* const kSyncTexts[3] = {"Sync Locked", "Crystal Sync", "Loosely Synced"};
// The order fixes which box each element of PathFilterView's checked array belongs to.
const int32_t kFilterBoxes[8] = {IDC_FILT_X,    IDC_FILT_Y,    IDC_FILT_Z,    IDC_FILT_PAN,
                                 IDC_FILT_TILT, IDC_FILT_ROLL, IDC_FILT_DIST, IDC_FILT_FOV};

namespace {

// gHooks points here from the start, so CurrentSolverPanelHooks has something to return before a
// user interface installs its own.
SolverPanelHooks gHeadless;
SolverPanelHooks* gHooks = &gHeadless;
int32_t gDragControl = 0;  // the spinner whose drag is open

// Reads an integer, character or double cell as a double, so that attributes of different types
// can be compared with one operator. A cell of another type reads as 0.0.
double Num(const SceneDb& db, int32_t a0, int32_t a1, int32_t a2 = -1) {
  const int32_t t = db.GetSafeType(a0, a1, a2);
  return t == DT_DBL ? db.GetDouble(a0, a1, a2) : t == DT_INT || t == DT_CHAR ? db.GetInt(a0, a1, a2) : 0.0;
}
int32_t Objects(const SceneDb& db) { return TableRows(db, A_OBJECT); }
bool IsObject(const SceneDb& db, int32_t o) { return o >= 0 && o < Objects(db); }
// Starts from the active object and lets GetExaminedObject replace it. The result need not be a
// valid row, so callers that edit test it with IsObject.
int32_t Examined(SceneDoc& doc) {
  int32_t o = doc.activeObject;
  GetExaminedObject(doc, &o);
  return o;
}
// An invalid index comes back unchanged, so a later IsObject test still rejects it. An object that
// is its own root is treated as a camera by the callers.
int32_t CameraOf(const SceneDoc& doc, int32_t o) { return IsObject(doc, o) ? GetObjRoot(doc, o) : o; }
int32_t ShotOf(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_SHOT, 0); }
void Redraw(SceneDoc& doc) { CurrentMenuHooks().RedrawAll(doc); }

// A value written on the object and on its partner on the other eye.
template <class Set>
void SetWithPartner(SceneDoc& doc, int32_t o, Set set) {
  // The setter runs once per eye, so it should write a fixed value; one that toggled shared state
  // would undo itself on the second run.
  ObjectEdit e(doc, o);
  set(e);
  const int32_t p = StereoPartnerObject(doc, o);
  // Without a distinct, valid partner only the object itself is written.
  if (IsObject(doc, p) && p != o) {
    ObjectEdit partner(doc, p);
    set(partner);
  }
}

// One change as one undo step, then the full redraw.
template <class Fn>
void Step(SceneDoc& doc, const char* label, Fn fn) {
  // The group is accepted whatever fn does, so a question the user may cancel has to be asked
  // before Step is called.
  doc.BeginUndo();
  fn();
  doc.AcceptUndo(label);
  Redraw(doc);
}

// Commands that came while an undo group was open, to run once it closes.
std::deque<std::function<void()>>& Held() {
  // A function-local static is built on first use, so the queue does not depend on the
  // initialization order of other source files. Both command functions append to this one queue,
  // which keeps their commands in order of arrival.
  static std::deque<std::function<void()>> held;
  return held;
}

void LogError(const char* text) {
  if (AppErrorLog)
    AppErrorLog->Add(text);
  else
    std::fprintf(stderr, "%s\n", text);
}

// The world size on every object, or on the object and its partner.
void SetWorldSizes(SceneDoc& doc, int32_t o, double v, bool all) {
  // Writing every object already includes the stereo partner, so this branch returns before the
  // partner is looked up.
  if (all) {
    for (int32_t k = 0; k < Objects(doc); ++k) ObjectEdit(doc, k).SetWorldSize(v);
    return;
  }
  ObjectEdit(doc, o).SetWorldSize(v);
  const int32_t p = StereoPartnerObject(doc, o);
  if (IsObject(doc, p) && p != o) ObjectEdit(doc, p).SetWorldSize(v);
}

// The counterpart of Num for preferences: integers are widened to double, and an id without a
// definition goes to PrefDouble.
double PrefNumber(int32_t id) {
  const PrefDef* d = FindPrefDef(id);
  if (d && d->type == DT_INT) return PrefInt(id);
  return PrefDouble(id);
}

}  // namespace

int32_t SolverModeRow(int32_t value) {
  // Gives -1 for a stored value that has no row in the combo.
  for (int32_t r = 0; r < kSolverModeRows; ++r)
    if (kSolverModeValues[r] == value) return r;
  return -1;
}

int32_t SolverModeByText(const char* text) {
  // A null text ends the loop before the first comparison and gives -1. The match is exact,
  // including case.
  for (int32_t r = 0; text && r < kSolverModeRows; ++r)
    if (std::strcmp(kSolverModeTexts[r], text) == 0) return kSolverModeValues[r];
  return -1;
}

// ---------------------------------------------------------------- lock buttons

int32_t LockButtonMask(int32_t id) {
  // Zero doubles as "not a lock button": SolverPanelCommand relies on it to pass other controls on
  // to its switch.
  switch (id) {
    case IDC_SLV_LR: return AXL_X;
    case IDC_SLV_FB: return AXL_Y;
    case IDC_SLV_UD: return AXL_Z;
    case IDC_SLV_TILT: return AXL_TILT;
    case IDC_SLV_PAN: return AXL_PAN;
    case IDC_SLV_ROLL: return AXL_ROLL;
    case IDC_SLV_FOV: return AXL_FOV;
    case IDC_SLV_LOCK_HOLD: return AXL_HOLD;
    default: return 0;
  }
}

const char* LockButtonLabel(int32_t id) {
  // Has to cover the same ids as LockButtonMask, because this label names the undo step of each
  // button that has a mask.
  switch (id) {
    case IDC_SLV_LR: return "Solver X-Axis Lock";
    case IDC_SLV_FB: return "Solver Y-Axis Lock";
    case IDC_SLV_UD: return "Solver Z-Axis Lock";
    case IDC_SLV_TILT: return "Solver Tilt-Axis Lock";
    case IDC_SLV_PAN: return "Solver Pan-Axis Lock";
    case IDC_SLV_ROLL: return "Solver Roll-Axis Lock";
    case IDC_SLV_FOV: return "Solver FOV-Axis Lock";
    case IDC_SLV_LOCK_HOLD: return "Camera holding at position";
    default: return nullptr;
  }
}

// The FOV and hold locks are kept on the object's root camera, the others on the object itself.
// ApplyLockButton picks its target row by this.
bool LockButtonOnCamera(int32_t mask) { return (mask & (AXL_FOV | AXL_HOLD)) != 0; }

void ApplyLockButton(SceneDoc& doc, int32_t o, int32_t mask, int32_t f, int32_t keys, int32_t code) {
  if (!IsObject(doc, o) || f < 0) return;
  const int32_t t = LockButtonOnCamera(mask) ? CameraOf(doc, o) : o;
  // One word holds both halves: the lock states in the low bits, and above AXL_KEY_SHIFT a bit per
  // channel telling whether it is keyed at this frame.
  const int32_t w = GetObjAxisLockAt(doc, t, f);
  const int32_t locks = w & AXL_VALUE_BITS;
  const int32_t keyed = (w >> AXL_KEY_SHIFT) & AXL_VALUE_BITS;
  // Ctrl is tested first and so wins when both keys are down; it propagates from frame 0, Shift
  // from frame f. Without either, code 0 flips the lock and marks it keyed: an unlocked, unkeyed X
  // becomes locked and keyed. Another code removes the key bit and passes the lock states on
  // unchanged.
  if (keys & LOCKKEY_CTRL)
    PropagateObjAxisLocks(doc, t, 0, mask);
  else if (keys & LOCKKEY_SHIFT)
    PropagateObjAxisLocks(doc, t, f, mask);
  else if (code == 0)
    SetObjAxisLockAt(doc, t, f, locks ^ mask, keyed | mask);
  else
    SetObjAxisLockAt(doc, t, f, locks, keyed & ~mask);
}

void LockButtonCommand(SceneDoc& doc, int32_t o, int32_t mask, int32_t keys, int32_t code, const char* label) {
  Step(doc, label, [&] { ApplyLockButton(doc, o, mask, doc.currentFrame, keys, code); });
}

// ---------------------------------------------------------------- refresh

bool AdvancedSettingsDiffer(SceneDoc& doc, int32_t o) {
  // Decides whether the button for the advanced settings is lit; without a valid object it stays
  // dark.
  if (!IsObject(doc, o)) return false;
  struct Pair {
    int32_t attr, pref;
  };
  // Each pair ties a scene attribute to the preference holding its usual value. A further setting
  // affects the lit state only if its pair is added here or in the scene table below.
  static const Pair kObject[] = {
      {OBJ_STARTNORMAL, PREF_startingNormalThres}, {OBJ_STARTTRIPOD, PREF_startingTripodThres},
      {OBJ_START360VR, PREF_starting360VRThres},   {OBJ_MAXIFRM, PREF_maxifrm},
      {OBJ_MAXIPNT, PREF_maxipnt},                 {OBJ_NO_FAR_CONVERT, PREF_noFarConvert},
      {OBJ_GLITCHMODE, PREF_glitchMode},           {OBJ_PNTJIGGLE, PREF_pntJiggle},
      {OBJ_FPATHJIGGLE, PREF_fpathJiggle},         {OBJ_TRIPODJIGGLE, PREF_tripodJiggle},
      {OBJ_RPATHJIGGLE, PREF_rpathJiggle},         {OBJ_PNTPATHJIGGLE, PREF_pntpathJiggle},
      {OBJ_REFINEJIGGLE, PREF_refineJiggle},
  };
  static const Pair kScene[] = {
      {SCENE_MAXITERS, PREF_maxiters},       {SCENE_KEEPWORLDSIZE, PREF_keepWorldSize},
      {SCENE_STOPONITERS, PREF_stopOnIters}, {SCENE_STOPONHPIX, PREF_stopOnHPix},
      {SCENE_TROUBLEMODE, PREF_troubleMode},
  };
  // Both sides are doubles by now, so an integer 1 equals a preference of 1.0. The comparison is
  // exact, with no tolerance.
  for (const Pair& p : kObject)
    if (Num(doc, A_OBJECT, o, p.attr) != PrefNumber(p.pref)) return true;
  for (const Pair& p : kScene)
    if (Num(doc, A_SCENE, p.attr) != PrefNumber(p.pref)) return true;
  // The frame step has no preference to compare with, so it is measured against 1, the default in
  // its settings row.
  return Num(doc, A_SHOT, ShotOf(doc, o), SHOT_FRAMESTEP) != 1;
}

void SolverPanelValues(SceneDoc& doc, int32_t flags, SolverPanelView* v) {
  const int32_t o = Examined(doc);
  const int32_t cam = CameraOf(doc, o);
  const int32_t shot = ShotOf(doc, o);
  const int32_t f = doc.currentFrame;
  v->object = o;
  v->camera = cam;
  // With bit 0 of flags set only the part after this block is refreshed: locks, hold and error,
  // which can change with the frame or a solve. The other fields keep what the caller's struct
  // held, so a full pass must come first.
  if (!(flags & 1)) {
    const int32_t m = ObjectRow(doc, o).SolveMode();
    // A direction estimate applies in automatic and stereo modes. Tripod mode has no direction but
    // still uses the begin and end frames, hence the wider second flag.
    const bool hint = m == SOLVE_AUTO || m == SOLVE_STEREO;
    const bool seeder = hint || m == SOLVE_TRIPOD;
    const int32_t autoBeg = ObjectRow(doc, o).Int(OBJ_AUTOBEG, 0), autoEnd = ObjectRow(doc, o).Int(OBJ_AUTOEND, 0);
    v->begin = ObjectRow(doc, o).Int(OBJ_STARTF, 0);
    v->end = ObjectRow(doc, o).Int(OBJ_ENDF, 0);
    // A frame spinner is editable only when the mode uses these frames and the automatic choice is
    // off for that end.
    v->beginEnabled = seeder && autoBeg == 0;
    v->endEnabled = seeder && autoEnd == 0;
    const int32_t n = Objects(doc);
    v->world = Num(doc, A_OBJECT, o, OBJ_WLDSZ);
    v->worldMarked = 0;
    // The mark warns that the objects' sizes disagree. With sizes 100, 100 and 80 it is set
    // whichever object is examined; with a single object the loop compares it with itself and
    // leaves 0.
    if (AppToolSettings.affect_all_wsz || n > 1)
      for (int32_t k = 0; k < n; ++k)
        if (Num(doc, A_OBJECT, k, OBJ_WLDSZ) != v->world) v->worldMarked = 1;
    v->modeRow = SolverModeRow(m);
    // One combo serves two purposes: the shot's sync mode for mocap, the object's direction
    // estimate otherwise. SolverPanelCommand makes the same test when a selection arrives, and the
    // two must agree or a choice would land in the wrong attribute.
    v->lowerIsSync = m == SOLVE_MOCAP;
    if (m == SOLVE_MOCAP) {
      v->lowerRow = ShotRow(doc, shot).Int(SHOT_SYNC, 0);
      v->lowerEnabled = 1;
    } else {
      v->lowerRow = ObjectRow(doc, o).Int(OBJ_AUTOMD, 0);
      v->lowerEnabled = hint;
    }
    v->effort = ObjectRow(doc, o).Int(OBJ_EFFORT, 0) != 0;
    v->constrain = SceneRow(doc).Int(SCENE_CONSTRAIN, 0) != 0;
    v->independent = ObjectRow(doc, o).Int(OBJ_INDEPENDENT, 0) != 0;
    v->manualEnabled = seeder;
    // The boxes say "manual" while the scene stores "automatic", so the value is inverted here and
    // inverted again when SolverPanelCommand writes it.
    v->manualBegin = autoBeg == 0;
    v->manualEnd = autoEnd == 0;
    v->allWorldEnabled = n >= 2;
    // With fewer than two objects the box shows unchecked, although the tool setting keeps its
    // value.
    v->allWorld = n >= 2 && AppToolSettings.affect_all_wsz != 0;
    v->filterLit = ObjectRow(doc, o).Int(OBJ_FILTCTL, 0) != 0;
    v->locksLit = IsObject(doc, o) && (ObjAxisLockSummary(doc, o) & 0xFF) != 0;
    v->moreLit = AdvancedSettingsDiffer(doc, o);
  }
  const int32_t w = IsObject(doc, o) ? GetObjAxisLockAt(doc, o, f) : 0;
  // The camera's word is read separately because FOV and hold are stored there, the same split
  // that LockButtonOnCamera makes.
  const int32_t cw = IsObject(doc, cam) ? GetObjAxisLockAt(doc, cam, f) : 0;
  // This order defines elements 0 to 5 of the view's lock array, with FOV following as element 6.
  // It runs roll, pan, tilt, unlike the cases in LockButtonMask.
  static const int32_t kBits[6] = {AXL_X, AXL_Y, AXL_Z, AXL_ROLL, AXL_PAN, AXL_TILT};
  for (int k = 0; k < 6; ++k) v->lock[k] = (w & kBits[k]) != 0;
  v->lock[6] = (cw & AXL_FOV) != 0;
  v->fovEnabled = ObjectRow(doc, cam).Int(OBJ_LENSMODE, 0) == 2;
  v->hold = (cw & AXL_HOLD) != 0;
  // Only an object that is its own root can be put on hold, so the button is off for moving
  // objects under a camera.
  v->holdEnabled = IsObject(doc, o) && cam == o;
  char text[64];
  std::snprintf(text, sizeof text, "%.4lf hpix", Num(doc, A_OBJECT, o, OBJ_SCNERR));
  v->error = text;
}

// ---------------------------------------------------------------- commands

bool ConfirmLeaveTripodMode(SceneDoc& doc, int32_t o) {
  // True means the mode change may go on, false that the user cancelled. The tracker edits below
  // open no undo group of their own; they join the one the caller has open.
  if (!IsObject(doc, o)) return true;
  TrkAxs& trk = Trk(doc);
  const int32_t n = trk.NTrkInObj(o);
  // Needed because the loop below finds no normal tracker in an empty list either, and the
  // question would then be asked about nothing.
  if (n == 0) return true;
  // One normal tracker is enough to skip the question: with 11 far trackers out of 12, the user
  // has evidently set them individually and none is changed.
  for (int32_t i = 0; i < n; ++i)
    if (!TrackerRow(doc, trk.NthObjTrk(o, i)).WantFar()) return true;
  const char* caption = "Leaving Tripod Solving Mode";
  const int32_t a = UiMessageBox(caption,
                                 "Make this object's trackers normal? They are \rall currently 'far' trackers, as "
                                 "required for \rtripod-mode solves, which you are exiting.",
                                 UIB_YESNOCANCEL | UII_QUESTION);
  // No keeps the trackers far and still lets the mode change proceed; only answers other than Yes
  // and No stop it.
  if (a == UIA_NO) return true;
  if (a != UIA_YES) return false;
  for (int32_t i = 0; i < n; ++i) TrackerEdit(doc, trk.NthObjTrk(o, i)).SetWantFar(false);
  UiMessageBox(caption,
               "They are no longer far. You should still look to see\rif any should manually be made far, "
               "however---\rif they are far away on the horizon.",
               UIB_OK | UII_INFO);
  return true;
}

bool ConfirmLeaveTripodMode(SceneDoc& doc) { return ConfirmLeaveTripodMode(doc, Examined(doc)); }

std::string ReportTrackersInCommon(SceneDoc& doc) {
  const int32_t o = Examined(doc);
  // Without an object the result is empty and the status line keeps its text.
  if (!IsObject(doc, o)) return std::string();
  const int32_t a = ObjectRow(doc, o).Int(OBJ_STARTF, 0), b = ObjectRow(doc, o).Int(OBJ_ENDF, 0);
  const bool tripod = IsTripodMode(ObjectRow(doc, o).SolveMode());
  TrkAxs& trk = Trk(doc);
  int32_t common = 0, far = 0, zwt = 0;
  for (int32_t i = 0; i < trk.NTrkInObj(o); ++i) {
    const int32_t t = trk.NthObjTrk(o, i);
    // A tracker counts only if it is valid on both the begin and the end frame; validity in
    // between is not looked at.
    if (!(trk.GetTrkFlags(t, a) & TRK_VALID) || !(trk.GetTrkFlags(t, b) & TRK_VALID)) continue;
    // The order matters: a tracker that is both ZWT and far is counted once, as ZWT. In tripod
    // modes far trackers are counted as usable, since those solves require them.
    if (TrackerRow(doc, t).Zwt())
      ++zwt;
    else if (TrackerRow(doc, t).WantFar() && !tripod)
      ++far;
    else
      ++common;
  }
  // Stored frames are offsets into the shot, while the user sees the shot's numbering. With a
  // first frame number of 1001, offsets 0 and 99 are reported as 1001 and 1100.
  const int32_t first = ShotFirstFrameNumber(doc, ShotOf(doc, o));
  // Large enough for both parts with every number at full width, so len stays inside the buffer
  // and the second snprintf can continue at the terminating zero.
  char line[200];
  int len = std::snprintf(line, sizeof line, "%d Trackers in common between frames %d and %d", common, first + a,
                          first + b);
  if (far || zwt)
    std::snprintf(line + len, sizeof line - static_cast<size_t>(len), ", ignoring %d far and %d ZWT", far, zwt);
  SetStatusText(line);
  return line;
}

void SolverModeChange(SceneDoc& doc, int32_t row) {
  if (row < 0 || row >= kSolverModeRows) return;
  const int32_t o = Examined(doc);
  if (!IsObject(doc, o)) return;
  const int32_t v = kSolverModeValues[row];
  const int32_t old = ObjectRow(doc, o).SolveMode();
  // Opened before the tripod question because answering Yes edits trackers. Those edits and the
  // new mode then undo together, and Cancel drops the whole group.
  doc.BeginUndo();
  if (IsTripodMode(old) && !IsTripodMode(v) && !ConfirmLeaveTripodMode(doc, o)) {
    doc.AbandonUndo();
    // By now the combo shows the row the user picked, so the redraw is needed to bring back the
    // mode still stored.
    Redraw(doc);
    return;
  }
  // These modes are written to both eyes of a stereo pair; the remaining ones go only to the
  // examined object.
  if (v == SOLVE_REFINE || v == SOLVE_REFINE_TRIPOD || v == SOLVE_DISABLED || v == SOLVE_STEREO || v == SOLVE_MOCAP)
    SetWithPartner(doc, o, [&](ObjectEdit& e) { e.SetSolveMode(static_cast<SolveMode>(v)); });
  else
    ObjectEdit(doc, o).SetSolveMode(static_cast<SolveMode>(v));
  doc.AcceptUndo("Solver Mode");
  Redraw(doc);
}

void SolverGo(SceneDoc& doc) {
  TaskDoneSound(0);
  GoCommand(doc);
}

namespace {

void Clear(SceneDoc& doc, int32_t o, int32_t keys) {
  // Ctrl clears the seed data and leaves the solution alone; without it the solution itself is
  // reset.
  if (keys & LOCKKEY_CTRL) {
    // The FOV question is put only to a camera. Other objects get a plain OK or Cancel about the
    // path.
    const bool camera = CameraOf(doc, o) == o;
    const int32_t a = camera ? UiMessageBox("Zentrovue", "Clear seed fov as well as seed path?",
                                            UIB_YESNOCANCEL | UII_QUESTION)
                             : UiMessageBox("Zentrovue", "Clear seed path", UIB_OKCANCEL | UII_QUESTION);
    // Yes, No and OK all clear the path, and Yes clears the FOV seed too. An answer outside these
    // three counts as Cancel, and no undo group has been opened yet.
    if (a == UIA_CANCEL || (a != UIA_YES && a != UIA_NO && a != UIA_OK)) return;
    Step(doc, "Clear seed path", [&] {
      UnkeyObjPathSeed(doc, o);
      if (a == UIA_YES) UnkeyObjFovSeed(doc, o);
    });
    return;
  }
  Step(doc, "Master solution reset", [&] {
    ResetSolve(doc, 0);
    // Shift also returns each object's world size to the preference, inside the same undo step as
    // the reset.
    if (keys & LOCKKEY_SHIFT)
      for (int32_t k = 0; k < Objects(doc); ++k) ObjectEdit(doc, k).SetWorldSize(PrefDouble(PREF_worldSize));
  });
}

}  // namespace

int32_t SolverPanelCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t keys, int32_t checked, int32_t sel) {
  // A command run now would join the open drag's group and be lost at the drag's next change,
  // which abandons that group. The arguments are copied, but the examined object is looked up when
  // the command finally runs. The closure keeps a pointer to doc, so doc must outlive the queue.
  if (doc.holding != 0) {
    SceneDoc* d = &doc;
    Held().push_back([=] { SolverPanelCommand(*d, id, code, keys, checked, sel); });
    return SPA_NONE;
  }
  const int32_t o = Examined(doc);
  if (!IsObject(doc, o)) return SPA_NONE;
  // Lock buttons are handled before the switch, since a nonzero mask already identifies them.
  if (const int32_t mask = LockButtonMask(id)) {
    LockButtonCommand(doc, o, mask, keys, code, LockButtonLabel(id));
    return SPA_NONE;
  }
  switch (id) {
    case IDC_SLV_EFFORT:
      Step(doc, "Slow but sure",
           [&] { SetWithPartner(doc, o, [&](ObjectEdit& e) { e.SetSlowButSure(checked != 0); }); });
      break;
    case CMD_GO: SolverGo(doc); break;
    case IDC_SLV_MANUAL_BEGIN:
      Step(doc, "Begin-frame auto", [&] { ObjectEdit(doc, o).SetAutoBegin(!checked); });
      break;
    case IDC_SLV_MANUAL_END:
      Step(doc, "End-frame auto", [&] { ObjectEdit(doc, o).SetAutoEnd(!checked); });
      break;
    // The toggle results change nothing in the scene; they tell the caller which window to show or
    // hide.
    case IDC_SLV_FILTERING_CONTROL: return SPA_TOGGLE_FILTER;
    case IDC_SLV_MODE:
      if (code == 1) SolverModeChange(doc, sel);
      break;
    case IDC_SLV_DIRECTION:
      if (code != 1 || sel < 0) break;
      // The limits 3 and 7 are the lengths of the sync and direction text tables, so a row outside
      // the visible list is never stored.
      if (ObjectRow(doc, o).SolveMode() == SOLVE_MOCAP) {
        if (sel < 3) Step(doc, "Shot Sync Mode", [&] { ShotEdit(doc, ShotOf(doc, o)).SetSync(sel); });
      } else if (sel < 7) {
        Step(doc, "Direction Estimate",
             [&] { SetWithPartner(doc, o, [&](ObjectEdit& e) { e.SetDirectionEstimate(sel); }); });
      }
      break;
    case IDC_SLV_CLEAR: Clear(doc, o, keys); break;
    case IDC_SLV_CONSTRAIN:
      Step(doc, "Set Constrains/Alignments", [&] { doc.SetInt(checked ? 1 : 0, A_SCENE, SCENE_CONSTRAIN); });
      break;
    case IDC_SLV_SOFT_MORE: return SPA_TOGGLE_LOCKS;
    // This is a tool setting and not scene data, so it makes no undo step.
    case IDC_SLV_ALL_WORLD: AppToolSettings.affect_all_wsz = checked ? 1 : 0; break;
    case IDC_SLV_INDEPENDENT:
      Step(doc, "Set solve-independently",
           [&] { SetWithPartner(doc, o, [&](ObjectEdit& e) { e.SetIndependent(checked != 0); }); });
      break;
    case IDC_SLV_MORE: return SPA_TOGGLE_ADVANCED;
    default: break;
  }
  return SPA_NONE;
}

int32_t RunHeldSolverCommands(SceneDoc& doc) {
  int32_t ran = 0;
  // holding is tested again before each command, so if one of them leaves a group open the rest
  // wait for the next call.
  while (!Held().empty() && doc.holding == 0) {
    // Copied and removed before it runs: the pop would destroy the closure, and a command that
    // reaches this loop again must not find itself at the front.
    const std::function<void()> work = Held().front();
    Held().pop_front();
    work();
    ++ran;
  }
  return ran;
}

size_t HeldSolverCommandCount() { return Held().size(); }

int32_t SolverDragControl() { return gDragControl; }

bool SolverPanelSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value, int32_t keys, double* shown) {
  (void)keys;
  // Rejected before anything is touched, so a wrongly routed notification can neither open nor
  // close an undo group.
  if (id != IDC_SLV_BEGIN && id != IDC_SLV_END && id != IDC_SLV_WORLD) {
    char text[120];
    std::snprintf(text, sizeof text, "Solver panel: a spinner notification from control %d was ignored.", id);
    LogError(text);
    return false;
  }
  if (shown) *shown = value;
  const int32_t o = Examined(doc);
  if (!IsObject(doc, o)) return false;
  const bool all = AppToolSettings.affect_all_wsz != 0;
  int32_t frame = -1;
  // flags is a set of bits handled in the order begin, change, end, so one notification may carry
  // a whole drag.
  if (flags & SPN_BEGIN) {
    if (doc.holding != 0) {  // a stray begin inside another group: that group stays
      LogError("Solver panel: a spinner drag began while another change was open; it was ignored.");
      return false;
    }
    gDragControl = id;
    doc.BeginUndo();
  }
  // Without an open group there is nothing to abandon or accept. A key click alone passes this
  // test because it makes its own group below.
  if (doc.holding == 0 && (flags & (SPN_CHANGE | SPN_END | SPN_CANCEL))) {
    LogError("Solver panel: a spinner notification arrived without its drag; it was ignored.");
    return false;
  }
  if (flags & SPN_CHANGE) {
    // Rolling back and reopening makes each change start from the scene as it was before the drag.
    // Dragging a frame from 10 through 11 to 12 therefore leaves a single step from 10 to 12.
    doc.AbandonUndo();
    doc.BeginUndo();
    if (id == IDC_SLV_WORLD) {
      SetWorldSizes(doc, o, value, all);
      ::FlushMeshCaches(doc);
    } else {
      const int32_t shot = ShotOf(doc, o);
      const double r = std::nearbyint(value);
      const int32_t lo = ShotRow(doc, shot).Start(), hi = ShotRow(doc, shot).End();
      // Clamping happens in double, before the cast, so a huge value cannot overflow the integer.
      // The max keeps the upper limit from falling below the lower one, which std::clamp does not
      // allow. In a shot from 0 to 99, 120.4 rounds to 120 and becomes 99.
      frame = static_cast<int32_t>(std::clamp(r, static_cast<double>(lo), static_cast<double>(std::max(lo, hi))));
      // Hands the limited frame back, so the spinner can show what was stored and not what was
      // typed.
      if (shown) *shown = frame;
      if (id == IDC_SLV_BEGIN) ObjectEdit(doc, o).SetStartFrame(frame);
      else ObjectEdit(doc, o).SetEndFrame(frame);
      ReportTrackersInCommon(doc);
    }
  }
  // If end and cancel arrive together, end wins and the change is kept.
  if (flags & SPN_END) {
    doc.AcceptUndo(id == IDC_SLV_BEGIN ? "Begin Frame"
                   : id == IDC_SLV_END ? "End Frame"
                   : all              ? "All world sizes"
                                      : "World Size");
    gDragControl = 0;
  } else if (flags & SPN_CANCEL) {
    doc.AbandonUndo();
    gDragControl = 0;
  }
  // Handled after the end of a drag and only with no group open, so the reset to 100 is an undo
  // step of its own.
  if ((flags & SPN_KEYCLICK) && id == IDC_SLV_WORLD && doc.holding == 0) {
    doc.BeginUndo();
    SetWorldSizes(doc, o, 100.0, all);
    ::FlushMeshCaches(doc);
    doc.AcceptUndo(all ? "Reset world sizes" : "Reset world size");
  }
  // frame is still -1 unless this call changed a begin or end frame; the view then follows the
  // frame being dragged.
  if (frame >= 0) SetCurrentFrame(doc, frame);
  Redraw(doc);
  // Commands queued during the drag run here, after its group has closed, so they become separate,
  // later undo steps.
  if (doc.holding == 0) RunHeldSolverCommands(doc);
  return true;
}

void RegisterSolverMenuCommands() {
  RegisterMenuCommand(IDM_SOLVER_GO, [](SceneDoc& doc, int32_t) { SolverGo(doc); });
}

SolverPanelHooks* SetSolverPanelHooks(SolverPanelHooks* hooks) { return SwapHooks(gHooks, &gHeadless, hooks); }
SolverPanelHooks& CurrentSolverPanelHooks() { return *gHooks; }

// ---------------------------------------------------------------- path filtering

int32_t FilterChannelBit(int32_t id, int32_t axisMode) {
  // The stored bits keep one fixed axis meaning, while the boxes follow the scene's axis setting.
  // With a nonzero mode box Y maps to 0x04 and box Z to 0x02; with mode 0 it is the other way
  // round. Zero means the id is not a channel.
  const bool yUp = axisMode != 0;
  switch (id) {
    case IDC_FILT_X: return 0x01;
    case IDC_FILT_Y: return yUp ? 0x04 : 0x02;
    case IDC_FILT_Z: return yUp ? 0x02 : 0x04;
    case IDC_FILT_TILT: return 0x08;
    case IDC_FILT_PAN: return 0x10;
    case IDC_FILT_ROLL: return 0x20;
    case IDC_FILT_FOV: return 0x40;
    case IDC_FILT_DIST: return 0x80;
    default: return 0;
  }
}

void PathFilterValues(SceneDoc& doc, PathFilterView* v) {
  const int32_t o = Examined(doc);
  // The caller's struct is left as it was when no object is examined.
  if (!IsObject(doc, o)) return;
  const int32_t ctl = ObjectRow(doc, o).Int(OBJ_FILTCTL, 0);
  const int32_t axes = SceneRow(doc).Int(SCENE_AXES, 0);
  for (int k = 0; k < 8; ++k) v->checked[k] = (ctl & FilterChannelBit(kFilterBoxes[k], axes)) != 0;
  const int32_t f = doc.currentFrame;
  v->frequency = GetObjFiltFrq(doc, o, f);
  v->strength = GetObjFiltStr(doc, o, f);
  // Tells a key exactly on this frame from a value that only applies there, since the values above
  // are read whether or not a key exists.
  v->frequencyKeyed = FindObjFiltFrqKey(doc, o, f) >= 0;
  v->strengthKeyed = FindObjFiltStrKey(doc, o, f) >= 0;
}

void ApplyPathFilter(SceneDoc& doc, bool toSeed, bool playback) {
  const int32_t o = Examined(doc);
  if (!IsObject(doc, o)) return;
  // Without the playback option, -1 is passed for both ends in place of a frame range.
  const int32_t first = playback ? doc.playFirst : -1, last = playback ? doc.playLast : -1;
  const int32_t choice = toSeed ? 1 : 0;
  FilterObjPath(doc, o, choice, first, last);
  // The path filter call does not cover the field of view, which is filtered separately and only
  // if its channel is enabled.
  if (ObjectRow(doc, o).Int(OBJ_FILTCTL, 0) & FILT_FOV) FilterObjFov(doc, o, choice, first, last);
}

void PathFilterCommand(SceneDoc& doc, int32_t id, bool toSeed, bool playback) {
  // Queued for the same reason as in SolverPanelCommand. toSeed and playback keep their values
  // from the time of the click.
  if (doc.holding != 0) {
    SceneDoc* d = &doc;
    Held().push_back([=] { PathFilterCommand(*d, id, toSeed, playback); });
    return;
  }
  const int32_t o = Examined(doc);
  if (!IsObject(doc, o)) return;
  if (id == IDC_FILT_APPLY) {
    Step(doc, "Run filter", [&] { ApplyPathFilter(doc, toSeed, playback); });
  } else if (id == IDC_FILT_RESET) {
    Step(doc, "Reset filtering", [&] { ResetObjFilter(doc, o); });
  } else if (const int32_t bit = FilterChannelBit(id, SceneRow(doc).Int(SCENE_AXES, 0))) {
    // Exclusive or flips this channel and leaves the others: control bits 0x03 with bit 0x02
    // become 0x01.
    Step(doc, "Change filter enable",
         [&] { ObjectEdit(doc, o).SetFilterControl(ObjectRow(doc, o).Int(OBJ_FILTCTL, 0) ^ bit); });
  }
}

bool PathFilterSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value, int32_t keys) {
  if (id != IDC_FILT_FREQ && id != IDC_FILT_STRENGTH) {
    char text[120];
    std::snprintf(text, sizeof text, "Path filtering: a spinner notification from control %d was ignored.", id);
    LogError(text);
    return false;
  }
  const int32_t o = Examined(doc);
  if (!IsObject(doc, o)) return false;
  const bool freq = id == IDC_FILT_FREQ;
  const int32_t f = doc.currentFrame;
  if (flags & SPN_BEGIN) {
    // gDragControl and the undo group are shared with the solver panel's spinners, so a drag
    // already open in either place refuses a new one here.
    if (doc.holding != 0) {
      LogError("Path filtering: a spinner drag began while another change was open; it was ignored.");
      return false;
    }
    gDragControl = id;
    doc.BeginUndo();
  }
  if (doc.holding == 0 && (flags & (SPN_CHANGE | SPN_END | SPN_CANCEL))) {
    LogError("Path filtering: a spinner notification arrived without its drag; it was ignored.");
    return false;
  }
  if (flags & SPN_CHANGE) {
    // As in SolverPanelSpinner, each change restarts from the state before the drag, so the keys
    // made by intermediate values do not pile up.
    doc.AbandonUndo();
    doc.BeginUndo();
    if (freq)
      KeyObjFiltFrq(doc, o, f, value);
    else
      KeyObjFiltStr(doc, o, f, value);
  }
  if (flags & SPN_END) {
    doc.AcceptUndo(freq ? "Filter Frequency" : "Filter Strength");
    gDragControl = 0;
  } else if (flags & SPN_CANCEL) {
    doc.AbandonUndo();
    gDragControl = 0;
  }
  if ((flags & SPN_KEYCLICK) && doc.holding == 0) {
    // A key click deletes keys at the current frame; Ctrl or Shift passes a wider range, and Ctrl
    // wins when both are held.
    const int32_t range = (keys & LOCKKEY_CTRL) ? 8 : (keys & LOCKKEY_SHIFT) ? 4 : 0;
    doc.BeginUndo();
    if (freq)
      UnkeyObjFiltFrq(doc, o, f, range);
    else
      UnkeyObjFiltStr(doc, o, f, range);
    doc.AcceptUndo(freq ? "Deleted Filter Frequency Key" : "Deleted Filter Strength Key");
  }
  Redraw(doc);
  if (doc.holding == 0) RunHeldSolverCommands(doc);
  return true;
}

// ---------------------------------------------------------------- advanced settings

#define OBJ_ROW(key, label, code, attr, range, dflt, tip) \
  {0, code, A_OBJECT, {-2, attr, -1}, key, label, range, dflt, tip, "Solver"}
// Scene rows carry the attribute as their first index because the scene has no row number. The
// object rows above start with -2 and the shot row below with -3, placeholders for the examined
// object and its shot.
#define SCN_ROW(key, label, code, attr, range, dflt, tip) \
  {0, code, A_SCENE, {attr, -1, -1}, key, label, range, dflt, tip, "Solver"}

// The array has a fixed length: an extra row fails to compile, while a missing one would leave a
// zeroed entry at the end. Two scene defaults are quoted from the schema constants, so the text
// follows when a constant changes.
const SettingDef kAdvancedSolverDefs[kAdvancedSolverRows] = {
    {0, DC_BUTTON, -1, {-1, -1, -1}, "unsolve", "Unsolve frames", "1", "",
     "To recover when a long solve develops problems, this clears recently-solved frames and trackers, so you can "
     "correct or remove any problematic trackers, then continue solving in Refine mode.",
     "Solver"},
    {0, DC_INT, A_SHOT, {-3, SHOT_FRAMESTEP, -1}, "decimate", "Decimate frames", "1 120 1", "1",
     "Solve only every Nth frame, for a rough cut at long solves. If you use this, typically the number should be "
     "five and under. Most trackers must be long-lived compared to this value to still be able to get a solve.",
     "Solver"},
    OBJ_ROW("maxifrm", "Max frames/pass", DC_INT, OBJ_MAXIFRM, "1 1000 1", "200",
            "Maximum number of frames added per solver pass"),
    OBJ_ROW("maxipnt", "Max points/pass", DC_INT, OBJ_MAXIPNT, "0 1000 1", "0",
            "Only if non-zero: Maximum number of points added per solver pass. May be useful for tough scenes with "
            "many points, to prevent adding many new points at once from corrupting a good solution."),
    SCN_ROW("maxiters", "Max iterations/pass", DC_INT, SCENE_MAXITERS, "0 1000 1", ZV_QUOTE(SCENE_MAXITERS_DEFAULT),
            "Maximum iterations/pass: how hard to keep trying to make small improvements, vs stopping and adding "
            "more data. Note that this one is a scene-wide parameter."),
    SCN_ROW("keepWorldSize", "Keep World Size", DC_CHECK, SCENE_KEEPWORLDSIZE, "", "0",
            "Zentrovue normally automatically adjusts the World Size(s) to maximize solving accuracy and stability. "
            "This control disables that, for maximum solving control. Use Edit/Scene Settings for direct control of "
            "dependent parameters, rather than disabling the automatic adjustment."),
    SCN_ROW("stopOnIters", "Stop on iterations", DC_CHECK, SCENE_STOPONITERS, "", "0",
            "When set, solving stops if the iteration limit is hit. When off, solving continues as if it was "
            "successful---which it might have been."),
    SCN_ROW("stopOnHPix", "Stop if error exceeds", DC_DOUBLE, SCENE_STOPONHPIX, "0 100 0.1", ZV_QUOTE(SCENE_STOPONHPIX_DEFAULT),
            "Stops the solve if the hpix error exceeds this limit at the completion of any stage. Set to zero to "
            "disable. "),
    SCN_ROW("troubleMode", "Solving trouble mode", DC_CHOICE, SCENE_TROUBLEMODE,
            "Stop|Advance and hope|Proceed slowly|Always slow", "0",
            "Describes what action to take if trouble is encountered while solving (after first 10 seconds). "
            "'Advance and hope' continues to the next pass immediately, in hopes that additional data will help. "
            "'Proceed slowly' is the pre-2018 behavior, which uses a MUCH slower algorithm that tolerates "
            "problematic solves, even if that isn't useful. 'Always slow' STARTS with the slow and careful "
            "algorithm and stays with it, but it is too slow for large shots."),
    OBJ_ROW("noFarConvert", "If looks far:", DC_CHOICE, OBJ_NO_FAR_CONVERT,
            "Convert to Far|Never convert to Far|Make ZWT|Disable it", "0",
            "What the solver does when it sees a tracker that looks far away. Convert it to far on typical shots. "
            "Don't for low-perspective tracks. Make ZWT for long (360VR?) shots, where it may start far then come "
            "near---ZWT keeps it idle on later Refines."),
    OBJ_ROW("glitchMode", "Allow glitch mode", DC_CHOICE, OBJ_GLITCHMODE, "Never|First|Always", "1",
            "'Allowing a glitch' can result in more reliable solve startups, but might cause a small glitch on the "
            "first solved frame. The First setting allows the glitch initially, but not as additional trackers and "
            "frames are added."),
    OBJ_ROW("pntJiggle", "Point fuzz", DC_DOUBLE, OBJ_PNTJIGGLE, "0 10 0.02 100", "0",
            "Point randomization, percentage of world size."),
    OBJ_ROW("fpathJiggle", "First path fuzz", DC_DOUBLE, OBJ_FPATHJIGGLE, "0 10 0.02 100", "1",
            "First-pass path randomization for normal shots, percentage of world size."),
    OBJ_ROW("tripodJiggle", "Tripod fuzz", DC_DOUBLE, OBJ_TRIPODJIGGLE, "0 10 0.02 100", "0.5",
            "First-pass rotation randomization for tripod shots, degrees."),
    OBJ_ROW("rpathJiggle", "Rest path fuzz", DC_DOUBLE, OBJ_RPATHJIGGLE, "0 10 0.02 100", "0",
            "Remaining-pass path randomization, percentage of world size."),
    OBJ_ROW("pntpathJiggle", "Point-path fuzz", DC_DOUBLE, OBJ_PNTPATHJIGGLE, "0 10 0.02 100", "0",
            "Point-path randomization, percentage of world size."),
    OBJ_ROW("refineJiggle", "Refine fuzz", DC_DOUBLE, OBJ_REFINEJIGGLE, "0 10 0.02 100", "0",
            "Refine mode randomization, percentage of world size."),
    OBJ_ROW("startingNormalThres", "Auto Startup Threshold", DC_DOUBLE, OBJ_STARTNORMAL, "0 1000 0.1 1000", "20",
            "Affects start/stop frame numbers for normal Automatic solves: smaller value allows them to be closer "
            "together, larger makes them further apart."),
    OBJ_ROW("startingTripodThres", "Tripod Startup Threshold", DC_DOUBLE, OBJ_STARTTRIPOD, "0 1000 0.01 1000", "0.5",
            "Affects start/stop frame numbers for tripod Automatic solves: smaller value allows them to be closer "
            "together, larger makes them further apart."),
    OBJ_ROW("starting360VRThres", "360VR Startup Threshold", DC_DOUBLE, OBJ_START360VR, "0 1000 0.1 1000", "60",
            "Affects start/stop frame numbers for 360VR Automatic solves: smaller value allows them to be closer "
            "together, larger makes them further apart."),
    OBJ_ROW("objectWeight", "Overall weight", DC_DOUBLE, OBJ_WEIGHT, "0.1 10 0.01 1 3", "1",
            "Object's weight during solving, ie compared to other objects."),
    OBJ_ROW("transitionFrames", "Transition Frames", DC_INT, OBJ_TRANSIT, "0 100 1", "3",
            "Number of transition frames the tracker's weight is linearly interpolated over when the tracker "
            "appears/disappears."),
};
#undef OBJ_ROW
#undef SCN_ROW

void AdvancedSolverIndexMap(SceneDoc& doc, int32_t map[2]) {
  // Slot 0 supplies the object for rows marked -2 and slot 1 the shot for the row marked -3. An
  // invalid object is passed on unchanged, with shot 0 beside it.
  map[0] = Examined(doc);
  map[1] = IsObject(doc, map[0]) ? ShotOf(doc, map[0]) : 0;
}

// The script is started by name through the installed hooks, so what happens, and the result,
// depend on which hooks are current.
int32_t RunUnsolveFramesScript(SceneDoc& doc) { return gHooks->PostRunScript(doc, "Unsolve frames script"); }
