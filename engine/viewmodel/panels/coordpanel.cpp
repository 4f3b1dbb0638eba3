/*
 * Supplies the coordinate-system panel's displayed values and carries out its controls on the
 * selected trackers. CoordPanelValues gathers the whole view, reducing a selection to common
 * values or a mixed mark, while CoordPanelCommand and CoordPanelSpinner write changes back as undo
 * steps. Positions and polarity bits are stored in internal axes and shown in the user's axis
 * mode, so reads and writes go through paired conversions. List positions coming from the window
 * are looked up in tables rebuilt by the same functions that filled the view. The spinner group
 * spans several calls, and file-level variables remember that it is open and its label.
 */
#include "viewmodel/panels/coordpanel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "commands/menucmd.h"
#include "foundation/uihooks.h"
#include "numeric/xform.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "scene/shotstereo.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "solver/axes.h"
#include "solver/handed.h"
#include "tracking/seedplace.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "viewmodel/base/dlgstep.h"
#include "viewmodel/base/docvalues.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/panels/trkpanel.h"
#include "tracking/zwt.h"

namespace {

constexpr const char* kTitle = "Zentrovue";

// The low three bits of a code are the locked axes: 1 for X, 2 for Y, 4 for Z; 8 places the lock
// at the origin. "On X Axis" is 14 = 8 + 4 + 2, so Y and Z are held at zero and X is free, while 6
// holds the same axes without naming the place.
const LockRow kUnlinkedZ[] = {
    {0, "Unconstrained"},         {7, "Lock Point"},       {15, "Origin"},         {14, "On X Axis"},
    {13, "On Y Axis"},            {11, "On Z Axis"},       {12, "On XY Plane"},    {10, "On XZ Plane"},
    {9, "On YZ Plane"},           {6, "Any X Axis"},       {5, "Any Y Axis"},      {3, "Any Z Axis"},
    {4, "Any XY Plane (floor)"}, {2, "Any XZ Plane (back)"}, {1, "Any YZ Plane (side)"},
};
// Codes stay in internal axes while the texts name user axes, so Y and Z trade names: 11 is "On Z
// Axis" above and "On Y Axis" here.
const LockRow kUnlinkedY[] = {
    {0, "Unconstrained"},         {7, "Lock Point"},       {15, "Origin"},         {14, "On X Axis"},
    {11, "On Y Axis"},            {13, "On Z Axis"},       {10, "On XY Plane"},    {12, "On XZ Plane"},
    {9, "On YZ Plane"},           {6, "Any X Axis"},       {3, "Any Y Axis"},      {5, "Any Z Axis"},
    {4, "Any XZ Plane (floor)"}, {2, "Any XY Plane (back)"}, {1, "Any YZ Plane (side)"},
};
// For a link within one object the codes lock axes relative to the target, so there are no rows
// with the 8 bit: 4 means the same height as the target in this table.
const LockRow kSameZ[] = {
    {0, "Unconstrained"}, {7, "Identical Place"},         {6, "| | X Axis"},           {5, "| | Y Axis"},
    {3, "| | Z Axis"},    {4, "Same XY Plane (floor)"}, {2, "Same XZ Plane (back)"}, {1, "Same YZ Plane (side)"},
};
const LockRow kSameY[] = {
    {0, "Unconstrained"}, {7, "Identical Place"},         {6, "| | X Axis"},           {3, "| | Y Axis"},
    {5, "| | Z Axis"},    {4, "Same XZ Plane (floor)"}, {2, "Same XY Plane (back)"}, {1, "Same YZ Plane (side)"},
};
const LockRow kOther[] = {{7, "Identical Place"}};

TrkAxs& Axs(SceneDoc& doc) { return Trk(doc); }

// Returns a copy, so callers can clone, move or deselect trackers while looping over it. The cache
// is rebuilt first because the count and the rows are read from it.
std::vector<int32_t> Selection(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  axs.RebuildSelCache();
  std::vector<int32_t> out;
  const int32_t k = axs.NSelected();
  for (int32_t i = 0; i < k; ++i) out.push_back(axs.NthSelected(i));
  return out;
}

int32_t TInt(SceneDoc& doc, int32_t t, int32_t attr, int32_t dflt) { return TrkAttrInt(doc, t, attr, dflt); }
int32_t NTrk(SceneDoc& doc) { return TableRows(doc, A_TRACKER); }
int32_t NObj(SceneDoc& doc) { return TableRows(doc, A_OBJECT); }

void Redraw(SceneDoc& doc) { CurrentMenuHooks().RedrawAll(doc); }

// Called after edits of far state, lock or seed position, and skips trackers that IsTrkZWT
// rejects.
void RecomputeZwt(SceneDoc& doc, int32_t t) {
  TrkAxs& axs = Axs(doc);
  if (axs.IsTrkZWT(t)) RunTrkZWT(axs, t);
}

// Interlace values 1 and 2 count fields instead of frames, so 100 frames give 200.
int32_t ShotFrames(SceneDoc& doc, int32_t shot) {
  const int32_t n = ShotRow(doc, shot).FrameCount();
  const int32_t il = ShotRow(doc, shot).Int(SHOT_INTLC, 0);
  return il == 1 || il == 2 ? 2 * n : n;
}
double ShotAspect(SceneDoc& doc, int32_t shot) {
  return ShotRow(doc, shot).Aspect(0);
}

// The common value of f over the selection: -1 when it differs.
int32_t Common(SceneDoc& doc, const std::vector<int32_t>& sel, const std::function<int32_t(int32_t)>& f) {
  (void)doc;
  // An empty selection answers -1 just like a mixed one, so callers that need to tell them apart
  // test the selection themselves.
  if (sel.empty()) return -1;
  const int32_t v = f(sel.front());
  for (int32_t t : sel)
    if (f(t) != v) return -1;
  return v;
}

std::string Fmt(const char* f, double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, v);
  return buf;
}

// The open spinner group's label.
std::string gSpinLabel;
// True while this panel has its own undo group open across spinner calls; accept and cancel act on
// the group only then.
bool gSpinOpen = false;

}  // namespace

// ---------------------------------------------------------------- tables

const LockRow* LockRows(int32_t kind, bool yUp, int32_t* count) {
  // The counts are written out by hand and must follow any change to the tables. An unknown kind,
  // such as LOCKS_NONE, gives null and zero, which callers treat as an empty list.
  const LockRow* rows = nullptr;
  int32_t n = 0;
  switch (kind) {
    case LOCKS_UNLINKED: rows = yUp ? kUnlinkedY : kUnlinkedZ, n = 15; break;
    case LOCKS_SAME_OBJECT: rows = yUp ? kSameY : kSameZ, n = 8; break;
    case LOCKS_OTHER_OBJECT: rows = kOther, n = 1; break;
    default: break;
  }
  if (count) *count = n;
  return rows;
}

int32_t LockListKind(SceneDoc& doc, const std::vector<int32_t>& trackers) {
  if (trackers.empty()) return LOCKS_NONE;
  TrkAxs& axs = Axs(doc);
  int32_t kind = -1;
  for (int32_t t : trackers) {
    // The raw link tells whether there is a link at all; the row lookup tells where it leads. A
    // link whose target row is not found counts as one to another object.
    const int32_t raw = TInt(doc, t, TRACKER_LINK, -1);
    int32_t k;
    if (raw < 0)
      k = LOCKS_UNLINKED;
    else {
      const int32_t b = TrackerLinkRow(doc, t);
      k = b >= 0 && axs.GetTrkObj(b) == axs.GetTrkObj(t) ? LOCKS_SAME_OBJECT : LOCKS_OTHER_OBJECT;
    }
    // One tracker of a different kind is enough to give no list, since a single table could not
    // fit the whole selection.
    if (kind >= 0 && k != kind) return LOCKS_NONE;
    kind = k;
  }
  return kind;
}

int32_t LockRowOf(const LockRow* rows, int32_t count, int32_t code) {
  // An exact match goes first so the 8 bit counts where the table has it. The second pass compares
  // the axis bits only: code 12 on a tracker linked within its object has no row of its own, but
  // 12 & 7 = 4 finds "Same XY Plane (floor)" in the Z-up table.
  for (int32_t i = 0; i < count; ++i)
    if (rows[i].code == code) return i;
  for (int32_t i = 0; i < count; ++i)
    if ((rows[i].code & 7) == (code & 7)) return i;
  return -1;
}

// ---------------------------------------------------------------- display

namespace {

// Seeds and positions between internal and user coordinates.
Vector ToUser(SceneDoc& doc, const Vector& v) {
  // Must stay the exact inverse of FromUser, because the seed spinners send a position through
  // both.
  Transform i2u;
  GetAxisXforms(doc, nullptr, &i2u, SceneAxisMode(doc));
  return v * i2u;
}
Vector FromUser(SceneDoc& doc, const Vector& v) {
  Transform u2i;
  GetAxisXforms(doc, &u2i, nullptr, SceneAxisMode(doc));
  return v * u2i;
}

CoordToggle Toggle(SceneDoc& doc, int32_t id) {
  const TrkStateShow s = ShowSelTrkToggle(doc, id, false);
  return CoordToggle{s.state, s.enabled};
}

// User-order polarity bits back to internal order (the inverse of
// MapAxisLockBits, which maps each sign bit to one sign bit).
int32_t UnmapAxisLockBits(int32_t user, int32_t mode) {
  // Tries each internal bit and keeps those whose mapped bit is present. If a mode maps 2 to 4,
  // user bit 4 comes back as 2. Mode 0 needs no mapping.
  if (mode == 0) return user;
  int32_t out = 0;
  for (int32_t b : {1, 2, 4, 16, 32, 64})
    if (user & MapAxisLockBits(b, mode)) out |= b;
  return out;
}

// The two signs of an axis sit four bits apart: axis 2 tests 4 for state 1 and 64 for state 2.
// State 1 wins if both are set, and 0 means neither.
int32_t PolarState(SceneDoc& doc, int32_t t, int32_t axis) {
  const int32_t bits = MapAxisLockBits(TInt(doc, t, TRACKER_POLAR, 0), SceneAxisMode(doc));
  return (bits & (1 << axis)) ? 1 : (bits & (16 << axis)) ? 2 : 0;
}

void SolvedTexts(SceneDoc& doc, const std::vector<int32_t>& sel, std::string out[4]) {
  if (sel.empty()) {
    for (int32_t i = 0; i < 4; ++i) out[i] = "(none selected)";
    return;
  }
  if (sel.size() > 1) {
    for (int32_t i = 0; i < 4; ++i) out[i] = "(multiple)";
    return;
  }
  const int32_t t = sel.front();
  const int32_t state = TInt(doc, t, TRACKER_ISSOLVED, 0);
  if (state == 0) {
    for (int32_t i = 0; i < 4; ++i) out[i] = "(not solved yet)";
    return;
  }
  Vector p;
  // State 1 has one stored position. Any other solved state is looked up at the current frame, so
  // the text changes with the frame, and a lookup that answers 0 shows a default vector.
  if (state == 1)
    p = TrackerRow(doc, t).SolvedPos();
  else if (Axs(doc).GetTrkIndPath(t, doc.currentFrame, &p) == 0)
    p = Vector();
  const Vector u = ToUser(doc, p);
  out[0] = Fmt("%.3lf", u.x), out[1] = Fmt("%.3lf", u.y), out[2] = Fmt("%.3lf", u.z);
  const int32_t o = Axs(doc).GetTrkObj(t);
  const int32_t shot = o >= 0 ? ObjAttrInt(doc, o, OBJ_SHOT, -1) : -1;
  const int32_t w = shot >= 0 ? ShotImageWidth(DocShotCacheTable(doc), shot) : 1920;
  // The error is scaled by half the image width: 0.002 on a 1920-wide image reads "1.92 pix". A
  // tracker without a shot uses 1920.
  out[3] = Fmt("%.2lf pix", TrackerRow(doc, t).Error() * 0.5 * w);
  if (TInt(doc, t, TRACKER_GOTFAR, 0) != 0) out[3] += "  FAR";
}

}  // namespace

// Both lists run in parallel: position i in texts belongs to object row rows[i]. Skipped objects
// make the two numberings differ, so a list position must not be used as an object row.
void OwningObjectList(SceneDoc& doc, std::vector<std::string>& texts, std::vector<int32_t>& rows) {
  texts.clear(), rows.clear();
  const int32_t o = doc.activeObject;
  if (o < 0 || o >= NObj(doc)) return;
  const int32_t shot = ObjAttrInt(doc, o, OBJ_SHOT, -1);
  const int32_t frames = ShotFrames(doc, shot);
  const double aspect = ShotAspect(doc, shot);
  for (int32_t k = 0; k < NObj(doc); ++k) {
    const int32_t s = ObjAttrInt(doc, k, OBJ_SHOT, -1);
    if (s == shot) {
      // Objects on the active object's shot are listed plainly. Those on another shot need the
      // same frame count and an aspect within 0.01, and are marked with a star.
      texts.push_back(SlotText(doc, A_OBJECT, k, OBJ_NAME));
    } else if (s >= 0 && s < TableRows(doc, A_SHOT) && ShotFrames(doc, s) == frames &&
               std::fabs(ShotAspect(doc, s) - aspect) <= 0.01) {
      texts.push_back("*" + SlotText(doc, A_OBJECT, k, OBJ_NAME));
    } else {
      continue;
    }
    rows.push_back(k);
  }
}

// Half a percent of the active object's world size: a size of 100 gives a step of 0.5.
double CoordSeedStep(SceneDoc& doc) { return 0.005 * ObjAttrDouble(doc, doc.activeObject, OBJ_WLDSZ, 100.0); }

CoordPanelView CoordPanelValues(SceneDoc& doc) {
  CoordPanelView v;
  TrkAxs& axs = Axs(doc);
  const std::vector<int32_t> sel = Selection(doc);
  const bool any = !sel.empty();
  v.selected = static_cast<int32_t>(sel.size());
  v.seed = Toggle(doc, IDC_COORD_SEED);
  v.farPoint = Toggle(doc, IDC_COORD_FAR);
  v.peg = Toggle(doc, IDC_COORD_PEG);
  if (!any) {
    // Without a selection the box is usable only in tracker creation mode; a check value of 2 is
    // used both when it is disabled and when the selection is mixed.
    v.exportEnabled = UiState(doc).create_trk_mode != 0;
    v.exportCheck = v.exportEnabled ? -1 : 2;
  } else {
    v.exportEnabled = true;
    const int32_t e = Common(doc, sel, [&](int32_t t) { return TInt(doc, t, TRACKER_EXPORTABLE, 1) != 0 ? 1 : 0; });
    v.exportCheck = e < 0 ? 2 : e;
  }
  // Lock list.
  const bool yUp = SceneAxisMode(doc) != 0;
  v.lockKind = LockListKind(doc, sel);
  int32_t nRows = 0;
  const LockRow* rows = LockRows(v.lockKind, yUp, &nRows);
  for (int32_t i = 0; i < nRows; ++i) v.lockTexts.emplace_back(rows[i].text), v.lockCodes.push_back(rows[i].code);
  v.lockEnabled = any;
  // Only the low four bits are compared, so trackers that differ in higher bits still count as
  // having the same lock.
  const int32_t code = Common(doc, sel, [&](int32_t t) { return TInt(doc, t, TRACKER_AXLOCK, 0) & 0xF; });
  v.lockRow = code < 0 ? -1 : LockRowOf(rows, nRows, code);
  // Polarity in user order.
  for (int32_t a = 0; a < 3; ++a) {
    if (!any) continue;
    const int32_t s = Common(doc, sel, [&](int32_t t) { return PolarState(doc, t, a); });
    v.polarity[a] = s < 0 ? 3 : s;
  }
  // Owning object.
  OwningObjectList(doc, v.objectTexts, v.objectRows);
  v.objectEnabled = any;
  const int32_t owner = Common(doc, sel, [&](int32_t t) { return axs.GetTrkObj(t); });
  for (size_t i = 0; owner >= 0 && i < v.objectRows.size(); ++i)
    if (v.objectRows[i] == owner) v.objectSel = static_cast<int32_t>(i);
  SolvedTexts(doc, sel, v.solved);
  // Target and distance.
  v.targetEnabled = any;
  // Distance and target name need exactly one tracker. The distance can be edited only when the
  // target belongs to the same object.
  if (sel.size() == 1) {
    const int32_t t = sel.front();
    const int32_t b = TrackerLinkRow(doc, t);
    v.dist.blank = false;
    v.dist.value = TrackerRow(doc, t).LinkDistance();
    if (b >= 0) {
      v.targetText = SlotText(doc, A_TRACKER, b, TRACKER_NAME);
      v.dist.enabled = axs.GetTrkObj(b) == axs.GetTrkObj(t);
    }
  }
  // Seeds.
  const bool linked = sel.size() == 1 && TInt(doc, sel.front(), TRACKER_LINK, -1) >= 0;
  for (int32_t a = 0; a < 3; ++a) {
    // A single linked tracker leaves the seed fields at their defaults.
    if (linked) continue;
    const TrkValueShow s = ShowSelTrkValue(doc, IDC_COORD_SEEDX + a, false);
    v.seeds[a].enabled = s.enabled;
    v.seeds[a].blank = s.mixed;
    v.seeds[a].value = s.value;
  }
  v.toolStep = UiState(doc).coordToolStep;
  return v;
}

// ---------------------------------------------------------------- commands

namespace {

void SetFar(SceneDoc& doc, int32_t t, int32_t on) {
  TrkAxs& axs = Axs(doc);
  TrackerEdit(doc, t).SetWantFar(on != 0);
  // A solved position found under the old far setting is cleared, both for this tracker and for
  // its opposite.
  auto unsolve = [&](int32_t k) {
    if (TInt(doc, k, TRACKER_ISSOLVED, 0) != 0) axs.SetTrkSolved(k, Vector(), 0);
  };
  unsolve(t);
  const int32_t opp = axs.GetTrkOpposite(t);
  if (opp >= 0 && opp < NTrk(doc)) unsolve(opp);
  // Runs last so that it works with the new far state and the cleared solve.
  RecomputeZwt(doc, t);
}

void SetSeedsFromSolve(SceneDoc& doc, const std::vector<int32_t>& trackers) {
  for (int32_t t : trackers) {
    // Unsolved trackers keep the seed they have; only solved ones are turned into seeds at their
    // solved position.
    if (TInt(doc, t, TRACKER_ISSOLVED, 0) == 0) continue;
    TrackerEdit(doc, t).SetIsSeed(true);
    TrackerEdit(doc, t).SetSeedPos(TrackerRow(doc, t).SolvedPos());
  }
}

void SetOwner(SceneDoc& doc, int32_t row) {
  std::vector<std::string> texts;
  std::vector<int32_t> rows;
  OwningObjectList(doc, texts, rows);
  // The row is a position in the owning-object list, so the list is built again to translate it
  // into an object row. A position out of range does nothing.
  if (row < 0 || row >= static_cast<int32_t>(rows.size())) return;
  const int32_t target = rows[static_cast<size_t>(row)];
  const int32_t a = UiMessageBox(kTitle, "Would you like to clone the trackers to the object(yes), or move them(no)?",
                                 UIB_YESNOCANCEL | UII_QUESTION);
  // Cancelling leaves before the undo group is begun, so nothing has to be rolled back.
  if (a != UIA_YES && a != UIA_NO) return;
  TrkAxs& axs = Axs(doc);
  const std::vector<int32_t> sel = Selection(doc);
  doc.BeginUndo();
  if (a == UIA_YES) {
    for (int32_t t : sel) {
      int32_t c = -1;
      axs.CloneTrk(c, t, "", false);
      // A clone that could not be made leaves -1 and is skipped. Successful clones are deselected,
      // while a move clears the whole selection.
      if (c < 0) continue;
      TrackerEdit(doc, c).SetObject(target);
      TrackerEdit(doc, c).SetSelected(false);
    }
  } else {
    for (int32_t t : sel) TrackerEdit(doc, t).SetObject(target);
    axs.ClearTrkSelection();
  }
  // The per-object tracker lists depend on the owners just changed, so they are rebuilt before the
  // step closes and the redraw reads them.
  axs.RebuildObjTrkLists();
  axs.RebuildTrkCache();
  doc.AcceptUndo(a == UIA_YES ? "Clone to object" : "Tracker's Object");
  Redraw(doc);
}

void SetPolarity(SceneDoc& doc, int32_t axis, int32_t state) {
  // State 3 is the mixed mark from CoordPanelValues; as a command it clears the axis like 0.
  const int32_t s = state == 3 ? 0 : state;
  const int32_t mode = SceneAxisMode(doc);
  const std::vector<int32_t> sel = Selection(doc);
  RunRedrawnStep(doc, "Set Axis Polarity", [&] {
    for (int32_t t : sel) {
      // The axis number is in user order, so the bits are mapped there, changed and mapped back.
      // Clearing both signs first keeps them exclusive: axis 1 with state 2 clears 2 and 32, then
      // sets 32.
      int32_t bits = MapAxisLockBits(TInt(doc, t, TRACKER_POLAR, 0), mode);
      bits &= ~((1 << axis) | (16 << axis));
      if (s == 1) bits |= 1 << axis;
      if (s == 2) bits |= 16 << axis;
      TrackerEdit(doc, t).SetPolar(UnmapAxisLockBits(bits, mode));
    }
  });
}

}  // namespace

// Most controls finish here as one step; CPA_SET_TARGET instead asks the window to let the user
// choose a target. The selection is read once at the start and used throughout.
int32_t CoordPanelCommand(SceneDoc& doc, int32_t id, int32_t code, int32_t value) {
  TrkAxs& axs = Axs(doc);
  const std::vector<int32_t> sel = Selection(doc);
  const int32_t on = value > 0 ? 1 : 0;
  switch (id) {
    case IDC_COORD_SEED:
      RunRedrawnStep(doc, "Seed Mode", [&] {
        for (int32_t t : sel) TrackerEdit(doc, t).SetIsSeed(on != 0);
      });
      break;
    case IDC_COORD_PEG:
      RunRedrawnStep(doc, "Tracker is pegged", [&] {
        for (int32_t t : sel) axs.SetTrkPegged(t, on != 0);
      });
      break;
    case IDC_COORD_FAR:
      RunRedrawnStep(doc, "Far Point Mode", [&] {
        for (int32_t t : sel) SetFar(doc, t, on);
      });
      break;
    case IDC_COORD_EXPORT:
      RunRedrawnStep(doc, "Exportable", [&] {
        for (int32_t t : sel) TrackerEdit(doc, t).SetExportable(value == 1);
      });
      break;
    case IDC_COORD_LOCK: {
      if (code != 1) break;
      int32_t n = 0;
      // Chooses the table by the same rule as the display, so the list position means the same
      // row. A mixed selection has no rows, and the range check then rejects every value.
      const LockRow* rows = LockRows(LockListKind(doc, sel), SceneAxisMode(doc) != 0, &n);
      if (value < 0 || value >= n) break;
      const int32_t lock = rows[value].code;
      RunRedrawnStep(doc, "Tracker Lock", [&] {
        for (int32_t t : sel) {
          axs.SetTrkAxisLock(t, lock);
          RecomputeZwt(doc, t);
        }
      });
      break;
    }
    case IDC_COORD_SET_SEED: RunRedrawnStep(doc, "Set Seed", [&] { SetSeedsFromSolve(doc, sel); }); break;
    case IDC_COORD_ALL: {
      std::vector<int32_t> all;
      // Takes all trackers of the active object, whether selected or not; SetSeedsFromSolve still
      // skips the unsolved ones.
      const int32_t o = doc.activeObject;
      for (int32_t i = 0; i < axs.NTrkInObj(o); ++i) all.push_back(axs.NthObjTrk(o, i));
      RunRedrawnStep(doc, "Set Seed", [&] { SetSeedsFromSolve(doc, all); });
      break;
    }
    case IDC_COORD_TARGET_POINT:
      if (code == 0) return CPA_SET_TARGET;
      RunRedrawnStep(doc, "Clear link", [&] {
        for (int32_t t : sel) TrackerEdit(doc, t).SetLink(-1);
      });
      break;
    case IDC_COORD_X:
    case IDC_COORD_Y:
    // The subtraction gives axis 0, 1 or 2 and relies on the three ids being consecutive.
    case IDC_COORD_Z: SetPolarity(doc, id - IDC_COORD_X, value); break;
    case IDC_S3D_TRIGND: CoordToolButton(doc, value); break;
    case IDC_COORD_OBJECT:
      if (code == 1) SetOwner(doc, value);
      break;
    default: break;
  }
  return CPA_NONE;
}

// Flags are 1 begin, 2 set, 4 accept and 8 cancel. A whole drag shares one undo group, opened on
// the first call and closed by accept or cancel.
void CoordPanelSpinner(SceneDoc& doc, int32_t id, int32_t flags, double value, double* shown) {
  const bool nudge = id == IDC_COORD_NUDGE;
  if (flags == 8) {
    if (gSpinOpen) doc.AbandonUndo();
    gSpinOpen = false;
    if (nudge && shown) *shown = 0;
    Redraw(doc);
    return;
  }
  // A set can arrive without a begin, so it opens the group itself; a repeated begin does not open
  // a second one.
  if ((flags & 1) || ((flags & 2) && !gSpinOpen)) {
    if (!gSpinOpen) {
      doc.BeginUndo();
      // The mark is what the nudge case rolls back to on each set, so it must be placed before the
      // first change.
      doc.MarkSubUndo();
      gSpinOpen = true;
    }
  }
  if (flags & 2) {
    const std::vector<int32_t> sel = Selection(doc);
    switch (id) {
      case IDC_COORD_SEEDX:
      case IDC_COORD_SEEDY:
      case IDC_COORD_SEEDZ: {
        const int32_t a = id - IDC_COORD_SEEDX;
        for (int32_t t : sel) {
          // One component is replaced in user coordinates and the other two keep their values.
          // Doing this on the internal position could change the wrong axis.
          Vector u = ToUser(doc, TrackerRow(doc, t).SeedPos());
          (a == 0 ? u.x : a == 1 ? u.y : u.z) = value;
          TrackerEdit(doc, t).SetSeedPos(FromUser(doc, u));
          RecomputeZwt(doc, t);
        }
        gSpinLabel = "Set Seed Pos";
        break;
      }
      case IDC_COORD_DIST:
        for (int32_t t : sel) TrackerEdit(doc, t).SetLinkDistance(value);
        gSpinLabel = "Set pt/pt distance";
        break;
      case IDC_COORD_NUDGE: {
        // The nudge value is counted from the start of the drag, so the previous set is undone
        // first; otherwise the factors would multiply up. Seed and distance values are absolute
        // and need no rollback.
        doc.RollbackSubUndo();
        const double s = AppPrefs ? PrefDouble(PREF_nudgeSensitivity, 1.0) : 1.0;
        // The exponential makes nudges symmetric: at sensitivity 1, a value of 100 scales by about
        // 1.105, -100 by about 0.905, and 0 leaves the factor at 1.
        PlaceSelTrkSeeds(doc, doc.currentFrame, std::exp(s * 0.001 * value), false);
        gSpinLabel = "Nudge tracker seeds";
        break;
      }
      default: break;
    }
  }
  if ((flags & 4) && gSpinOpen) {
    doc.AcceptUndo(gSpinLabel.c_str());
    gSpinOpen = false;
    // The nudge is relative, so its spinner returns to zero for the next drag.
    if (nudge && shown) *shown = 0;
  }
  Redraw(doc);
}

void AlignSeedsFrom2D(SceneDoc& doc) {
  RunRedrawnStep(doc, "Align 3D seeds from 2D", [&] { PlaceSelTrkSeeds(doc, doc.currentFrame, 1.0, true); });
}

// Both values live in the scene's interface state and would otherwise stay active after the panel
// is gone.
void CoordPanelClosed(SceneDoc& doc) {
  UiState(doc).create_trk_mode = 0;
  UiState(doc).coordToolStep = 0;
}

// ---------------------------------------------------------------- Set Target

namespace {

std::vector<std::string> TrackerEntries(SceneDoc& doc) {
  std::vector<std::string> out;
  // With two or more objects the name gets its object's name in front, giving "Camera01/Tracker1",
  // which keeps equal tracker names in different objects apart. Entry i is tracker row i.
  const bool withObject = NObj(doc) >= 2;
  TrkAxs& axs = Axs(doc);
  for (int32_t t = 0; t < NTrk(doc); ++t) {
    if (withObject) {
      const int32_t o = axs.GetTrkObj(t);
      const std::string object = o >= 0 && o < NObj(doc) ? SlotText(doc, A_OBJECT, o, OBJ_NAME) : std::string();
      out.push_back(object + "/" + SlotText(doc, A_TRACKER, t, TRACKER_NAME));
    } else {
      out.push_back(SlotText(doc, A_TRACKER, t, TRACKER_NAME));
    }
  }
  return out;
}

}  // namespace

TargetList TargetListOf(SceneDoc& doc) {
  TargetList l;
  l.texts = TrackerEntries(doc);
  // Placed after all trackers so their positions still equal their rows; with 12 trackers "None"
  // is at 12, which is also the initial choice for a lone unlinked tracker.
  l.texts.emplace_back("None");
  const std::vector<int32_t> sel = Selection(doc);
  if (sel.size() == 1) {
    const int32_t b = TrackerLinkRow(doc, sel.front());
    l.initial = b >= 0 ? b : static_cast<int32_t>(l.texts.size()) - 1;
  }
  return l;
}

void SetSelTrkTarget(SceneDoc& doc, int32_t b) {
  // -1 is accepted and removes the link; other values must be an existing tracker row.
  if (b < -1 || b >= NTrk(doc)) return;
  TrkAxs& axs = Axs(doc);
  const std::vector<int32_t> sel = Selection(doc);
  RunRedrawnStep(doc, "Set Target Tracker", [&] {
    for (int32_t t : sel) {
      TrackerEdit(doc, t).SetLink(b);
      // Between objects only "Identical Place" is offered, so the lock becomes 7 and the distance
      // zero to match the one row LockRows gives for that kind.
      if (b >= 0 && axs.GetTrkObj(b) != axs.GetTrkObj(t)) {
        TrackerEdit(doc, t).SetLinkDistance(0);
        axs.SetTrkAxisLock(t, 7);
      }
    }
  });
}

void ApplySetTarget(SceneDoc& doc, const char* chosen) {
  int32_t b = -1;
  if (chosen) {
    const std::vector<std::string> entries = TrackerEntries(doc);
    // Matches on the same texts TargetListOf shows. Null, "None" or a text that matches no tracker
    // leaves b at -1, which clears the link; among equal texts the last tracker is taken.
    for (int32_t t = 0; t < static_cast<int32_t>(entries.size()); ++t)
      if (entries[static_cast<size_t>(t)] == chosen) b = t;
  }
  SetSelTrkTarget(doc, b);
}
