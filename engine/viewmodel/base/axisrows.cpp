/*
 * Works out what the axis constraint view shows and does: which trackers get a row, their texts
 * and errors, the column edges, row selection and the menu commands. BuildAxisRows yields the
 * tracker list that the other functions index by row, so it must be rebuilt after a change to
 * constraints, names, sort mode or seed display. Locks and positions are stored in internal axes
 * and converted to the user's axes for display. Changes to trackers or the selection run inside an
 * undo step of the document, which must be accepted or abandoned on every path.
 */
#include "viewmodel/base/axisrows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "commands/cmdids.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/trkcmds.h"
#include "viewmodel/base/viewstate.h"
#include "solver/axes.h"
#include "solver/handed.h"
#include "tracking/trkaxs.h"
#include "tracking/zwt.h"

// Starting widths and also the minimum widths, in units before high-DPI scaling.
const int32_t kAxisDefaultWidths[kAxisColumns] = {40, 60, 180, 70, 180, 70};

// AxisMenuStates answers in this order, and RunAxisCommand refuses an id that is neither here nor
// handled by its first switch.
const int32_t kAxisMenuIds[21] = {
    IDM_AXC_CLEARLOCKS, IDM_AXC_CLEARTARGET, IDM_AXC_CLEAREXSEED, IDM_AXC_CLEARSEEDTOO, IDM_AXC_CLEARALL,
    IDM_AXC_SEEDSOLVED, IDM_AXC_LOCKSOLVED, IDM_AXC_SETDIST, IDM_AXC_SELSEEDS, IDM_AXC_UPDLOCKED,
    IDM_AXC_UNSOLVE, IDM_AXC_SEEDSTAT, IDM_AXC_PEGSTAT, IDM_AXC_FARSTAT, IDM_AXC_ZWTSTAT,
    IDM_AXC_SORTNAME, IDM_AXC_SORTERROR, IDM_AXC_SHOWSEEDS, IDM_AXC_RESCALE, IDM_AXC_HOME, IDM_AXC_END,
};

namespace {

// A link outside the current tracker range counts as no target, so callers can use any result >= 0
// as an index.
int32_t Target(SceneDoc& doc, int32_t t) {
  const int32_t x = TrackerRow(doc, t).Link();
  return x >= 0 && x < Trk(doc).TNTracker() ? x : -1;
}
bool Solved(SceneDoc& doc, int32_t t) { return TrackerRow(doc, t).SolvedState() != 0; }
double Comp(const Vector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// Returns a copy, so loops over it are not disturbed by the edits they make.
std::vector<int32_t> ObjTrackers(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  std::vector<int32_t> out;
  const int32_t o = doc.activeObject;
  for (int32_t i = 0; i < axs.NTrkInObj(o); ++i) out.push_back(axs.NthObjTrk(o, i));
  return out;
}

// The squared constraint error from positions and lock bits of one frame
// of reference.
double ErrorSq(SceneDoc& doc, int32_t t, int32_t lock, const Vector& solved, const Vector& seed,
               const Vector* target) {
  double sum = 0;
  // With a target, the locked axes ask for a zero offset from it, and the seed plays no part.
  // Offset (3, 4, 0) with X locked and distance 4 gives 9 + (5 - 4)^2 = 10.
  if (target) {
    const Vector d = solved - *target;
    for (int i = 0; i < 3; ++i)
      if (lock & (1 << i)) sum += Comp(d, i) * Comp(d, i);
    const double dist = TrackerRow(doc, t).LinkDistance();
    // Three locked axes already fix the offset completely, so a distance is ignored then.
    if (dist != 0 && (lock & 7) != 7) {
      const double e = d.Length() - dist;
      sum += e * e;
    }
    return sum;
  }
  // Bit 8 measures the locks from a default Vector instead of the seed.
  const Vector ref = (lock & 8) ? Vector() : seed;
  for (int i = 0; i < 3; ++i)
    if (lock & (1 << i)) sum += (Comp(solved, i) - Comp(ref, i)) * (Comp(solved, i) - Comp(ref, i));
  return sum;
}

Vector ToUser(SceneDoc& doc, const Vector& p) {
  Transform toUser;
  GetAxisXforms(doc, nullptr, &toUser, -1);
  return p * toUser;
}

// Keeps just the low four bits before the axis swap; the peg bit 0x10 must be read from the raw
// value.
int32_t UserLock(SceneDoc& doc, int32_t t) { return SwapAxisLockBits(doc, TrackerRow(doc, t).AxisLocks() & 0xF, -1); }

void Select(SceneDoc& doc, int32_t t, bool on) {
  if (Trk(doc).IsTrkSelected(t) != on) Trk(doc).SetTrkSelected(t, on);
}

// Position and state go together: Solved reads only the state, while AxisSortError uses the
// position without looking at the state.
void Unsolve(SceneDoc& doc, int32_t t) {
  TrackerEdit(doc, t).SetSolvedPos(Vector());
  TrackerEdit(doc, t).SetSolvedState(0);
}


}  // namespace

// ---------------------------------------------------------------- rows

double AxisSortError(SceneDoc& doc, int32_t t) {
  // Works on raw locks and internal positions and does not ask whether the trackers are solved, so
  // every row gets a sort value. AxisRowError is the stricter form used for the title.
  const int32_t lock = TrackerRow(doc, t).AxisLocks();
  const int32_t x = Target(doc, t);
  const Vector tv = x >= 0 ? TrackerRow(doc, x).SolvedPos() : Vector();
  const TrackerRow row(doc, t);
  return std::sqrt(ErrorSq(doc, t, lock, row.SolvedPos(), row.SeedPos(), x >= 0 ? &tv : nullptr));
}

// On false, err is left untouched. A tracker with a target needs both ends solved, since the error
// compares their solved positions.
bool AxisRowError(SceneDoc& doc, int32_t t, double& err) {
  const int32_t x = Target(doc, t);
  if (!Solved(doc, t) || (x >= 0 && !Solved(doc, x))) return false;
  // Locks and positions must be in the same axes, or a lock bit would pick the wrong component.
  const int32_t lock = SwapAxisLockBits(doc, TrackerRow(doc, t).AxisLocks(), -1);
  const Vector tv = x >= 0 ? AxisUserSolved(doc, x) : Vector();
  err = std::sqrt(ErrorSq(doc, t, lock, AxisUserSolved(doc, t), ToUser(doc, TrackerRow(doc, t).SeedPos()),
                          x >= 0 ? &tv : nullptr));
  return true;
}

std::vector<int32_t> BuildAxisRows(SceneDoc& doc, const AxisViewState& st) {
  struct Key {
    double err;
    long number;
    std::string rest;
    int32_t t;
  };
  std::vector<Key> keys;
  for (int32_t t : ObjTrackers(doc)) {
    // A tracker earns a row by an axis lock, a valid target or a polar constraint; a seed with
    // none of these appears only while showSeeds is on.
    const bool listed = (TrackerRow(doc, t).AxisLocks() & 0xF) || Target(doc, t) >= 0 || TrackerRow(doc, t).Polar() ||
                        (st.showSeeds && TrackerRow(doc, t).IsSeed());
    if (!listed) continue;
    // In name order the error is 0 for all rows, so the comparison falls through to the number and
    // then the text.
    Key k{st.sortMode == 1 ? AxisSortError(doc, t) : 0.0, 0, SlotText(doc, A_TRACKER, t, TRACKER_NAME), t};
    const size_t at = k.rest.find("Tracker");
    // Sorts numbered names by value: "Tracker2" comes before "Tracker10" because 2 < 10. The
    // number is read before the word is erased, as the offset refers to the full name. Names
    // without the word keep number 0.
    if (at != std::string::npos) {
      k.number = std::strtol(k.rest.c_str() + at + 7, nullptr, 10);
      k.rest.erase(at, 7);
    }
    keys.push_back(std::move(k));
  }
  // Largest error first. The stable sort keeps the object's own tracker order for complete ties.
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.err != b.err) return a.err > b.err;
    if (a.number != b.number) return a.number < b.number;
    return a.rest < b.rest;
  });
  std::vector<int32_t> rows;
  for (const Key& k : keys) rows.push_back(k.t);
  return rows;
}

// Root mean square over solved rows that have a lock and are not pegged. Errors 3 and 4 give
// sqrt((9 + 16) / 2) = 3.536. With no such row the plain title is returned, which also avoids
// dividing by zero.
std::string AxisErrorTitle(SceneDoc& doc, const std::vector<int32_t>& rows) {
  double total = 0;
  int32_t count = 0;
  for (int32_t t : rows) {
    double e;
    const int32_t lock = TrackerRow(doc, t).AxisLocks();
    if (!AxisRowError(doc, t, e) || !(lock & 0xF) || (lock & 0x10)) continue;
    total += e * e;
    ++count;
  }
  if (count == 0) return "Error";
  char buf[64];
  std::snprintf(buf, sizeof buf, "Error (%.3lf rms)", std::sqrt(total / count));
  return buf;
}

// Letters follow a fixed order: locked user axes, D for a distance in force, + for a seed, * for a
// target on another object, then s and m. Locks on X and Z, a seed and a target on a parented
// object give "XZ+*m".
std::string AxisFlagString(SceneDoc& doc, int32_t t) {
  std::string s;
  const int32_t lock = UserLock(doc, t), raw = TrackerRow(doc, t).AxisLocks();
  const int32_t x = Target(doc, t);
  if (lock & 1) s += 'X';
  if (lock & 2) s += 'Y';
  if (lock & 4) s += 'Z';
  // Raw bits suffice here because swapping axes does not change whether all three are locked. As
  // in ErrorSq, a full lock makes the distance irrelevant.
  if (TrackerRow(doc, t).LinkDistance() != 0 && x >= 0 && (raw & 7) != 7) s += 'D';
  if (TrackerRow(doc, t).IsSeed()) s += '+';
  if (x >= 0) {
    TrkAxs& axs = Trk(doc);
    const int32_t ot = axs.GetTrkObj(t), ox = axs.GetTrkObj(x);
    if (ot != ox) {
      s += '*';
      if (ox == StereoPartnerObject(doc, doc.activeObject)) s += 's';
      // An object that is its own parent does not count as moving.
      auto moving = [&](int32_t o) {
        return ObjectRow(doc, o).HasParent() && ObjectRow(doc, o).Parent() != o;
      };
      if (moving(ot) || moving(ox)) s += 'm';
    }
  }
  return s;
}

std::string AxisTrackerName(SceneDoc& doc, int32_t t) {
  std::string n = SlotText(doc, A_TRACKER, t, TRACKER_NAME);
  // Only a leading "Tracker" is shortened, so "Tracker12" becomes "#12" while "MyTracker12" stays.
  if (n.rfind("Tracker", 0) == 0) n = "#" + n.substr(7);
  if (TrackerRow(doc, t).Zwt()) n += " (ZWT)";
  return n;
}

Vector AxisUserSolved(SceneDoc& doc, int32_t t) { return ToUser(doc, TrackerRow(doc, t).SolvedPos()); }

Vector AxisUserSeed(SceneDoc& doc, int32_t t) {
  Vector seed = TrackerRow(doc, t).SeedPos();
  const double len = seed.Length();
  // For a far tracker only the seed's direction is kept, and its length is taken from the solved
  // position: seed (0, 0, 2) with a solved length of 100 shows as (0, 0, 100). The test for zero
  // length prevents a division by zero.
  if (Trk(doc).IsTrkFar(t) && len != 0) seed = seed * (TrackerRow(doc, t).SolvedPos().Length() / len);
  return ToUser(doc, seed);
}

// Answers a single text when there is a target and three texts, one per axis, when there is none,
// so callers must look at the size.
std::vector<std::string> AxisLockedTexts(SceneDoc& doc, int32_t t) {
  const int32_t x = Target(doc, t);
  const int32_t polar = MapAxisLockBits(TrackerRow(doc, t).Polar(), SceneAxisMode(doc));
  static const char axes[] = "xyz";
  char buf[128];
  if (x >= 0) {
    std::string s = AxisTrackerName(doc, x);
    for (int i = 0; i < 3; ++i) {
      // Polar bits 1, 2 and 4 mean greater than zero on x, y and z; the same bits shifted up by
      // four mean less than zero. If both are set for an axis, ">" is shown.
      const char* rel = (polar & (1 << i)) ? ">" : (polar & (0x10 << i)) ? "<" : nullptr;
      if (!rel) continue;
      std::snprintf(buf, sizeof buf, ", d%c %s 0", axes[i], rel);
      s += buf;
    }
    return {s};
  }
  std::vector<std::string> out(3);
  const int32_t lock = UserLock(doc, t);
  const bool seed = TrackerRow(doc, t).IsSeed();
  if (!(lock & 7) && !polar && !seed) return out;
  // Lock bit 8 holds the axes at a default Vector rather than the seed, so that value is
  // displayed.
  const Vector v = (TrackerRow(doc, t).AxisLocks() & 8) ? Vector() : AxisUserSeed(doc, t);
  for (int i = 0; i < 3; ++i) {
    std::string& s = out[static_cast<size_t>(i)];
    // A seed shows all three coordinates even where the axis is not locked. A polar limit is
    // appended, as in "x=5 (x > 0)".
    if ((lock & (1 << i)) || seed) {
      std::snprintf(buf, sizeof buf, "%c=%lg", axes[i], Comp(v, i));
      s = buf;
    }
    if (polar & (1 << i)) s += std::string(" (") + axes[i] + " > 0)";
    if (polar & (0x10 << i)) s += std::string(" (") + axes[i] + " < 0)";
  }
  return out;
}

// ---------------------------------------------------------------- selection

int32_t& AxisAnchorRow() {
  // One anchor shared by all drags in the process. It is a row number, not a tracker, so it can be
  // out of date once the rows are rebuilt.
  static int32_t anchor = -1;
  return anchor;
}

// Refused during a running drag or off the rows, before any state changes. On success the undo
// step stays open until Release or Cancel.
bool AxisSelectDrag::Press(const std::vector<int32_t>& rows, int32_t row, bool shift, bool ctrl) {
  if (active_ || row < 0 || row >= static_cast<int32_t>(rows.size())) return false;
  AxisAnchorRow() = row;
  shift_ = shift, ctrl_ = ctrl;
  doc_.BeginUndo();
  active_ = true;
  Apply(rows, row, true);
  return true;
}

// The row must be valid; Press and Move check it. Ctrl takes precedence over shift.
void AxisSelectDrag::Apply(const std::vector<int32_t>& rows, int32_t row, bool press) {
  TrkAxs& axs = Trk(doc_);
  const int32_t t = rows[static_cast<size_t>(row)];
  if (ctrl_) {
    // Toggling is repeatable during a drag because Move first goes back to the selection before
    // the press.
    axs.SetTrkSelected(t, !axs.IsTrkSelected(t));
  } else if (shift_) {
    // A press selects just its own row; later moves extend from the anchor. The clamp covers a row
    // list that has become shorter since the press. Shift adds to the selection and does not clear
    // it.
    const int32_t a = press ? row : std::clamp(AxisAnchorRow(), 0, static_cast<int32_t>(rows.size()) - 1);
    for (int32_t r = std::min(a, row); r <= std::max(a, row); ++r) Select(doc_, rows[static_cast<size_t>(r)], true);
  } else {
    axs.ClearTrkSelection();
    axs.SetTrkSelected(t, true);
  }
}

void AxisSelectDrag::Move(const std::vector<int32_t>& rows, int32_t row) {
  if (!active_) return;
  // Restarting the undo step makes each move begin from the selection before the press, so rows
  // the pointer has left are not kept. Off the rows nothing is applied, but the drag goes on.
  doc_.AbandonUndo();
  doc_.BeginUndo();
  if (row >= 0 && row < static_cast<int32_t>(rows.size())) Apply(rows, row, false);
}

void AxisSelectDrag::Release() {
  // The flag ensures the open step is closed once, whichever of Release and Cancel comes first.
  if (!active_) return;
  active_ = false;
  doc_.AcceptUndo("Change selection");
}

void AxisSelectDrag::Cancel() {
  if (!active_) return;
  active_ = false;
  doc_.AbandonUndo();
}

// Steps from the first selected tracker and wraps at both ends: with 5 rows, forward from row 4
// goes to row 0. If that tracker has no row, forward starts at the first row and backward at the
// last. No rows gives -1 and no undo step.
int32_t StepAxisRow(SceneDoc& doc, const std::vector<int32_t>& rows, bool forward) {
  if (rows.empty()) return -1;
  TrkAxs& axs = Trk(doc);
  const std::vector<int32_t> sel = SelectedTrkList(doc);
  const int32_t n = static_cast<int32_t>(rows.size());
  int32_t at = -1;
  if (!sel.empty()) {
    const auto it = std::find(rows.begin(), rows.end(), sel.front());
    if (it != rows.end()) at = static_cast<int32_t>(it - rows.begin());
  }
  int32_t next;
  if (forward)
    next = (at < 0 || at == n - 1) ? 0 : at + 1;
  else
    next = (at <= 0) ? n - 1 : at - 1;
  doc.BeginUndo();
  if (sel.size() > 1) axs.ClearTrkSelection();
  // The previous tracker is deselected even if it has no row, leaving the new one as the whole
  // selection.
  if (!sel.empty()) Select(doc, sel.front(), false);
  axs.SetTrkSelected(rows[static_cast<size_t>(next)], true);
  doc.AcceptUndo(forward ? "Next constrained point" : "Prior constrained point");
  return next;
}

// ---------------------------------------------------------------- columns

std::vector<int32_t> AxisEdgesFromWidths(const std::vector<double>& widths, int32_t highDpi) {
  // There is one more edge than columns, as entry 0 is the left margin. With highDpi 1 the margin
  // is 4 and the first column's default of 40 puts the next edge at 4 + 80 = 84. The shift and the
  // factor 1 + highDpi agree only for 0 and 1.
  std::vector<int32_t> e(kAxisColumns + 1);
  e[0] = 2 << highDpi;
  for (int32_t i = 0; i < kAxisColumns; ++i) {
    // A missing width counts as 0 and is then raised to the column's default.
    const double w = i < static_cast<int32_t>(widths.size()) ? widths[static_cast<size_t>(i)] : 0.0;
    e[static_cast<size_t>(i + 1)] =
        e[static_cast<size_t>(i)] + static_cast<int32_t>(std::lround(std::max(w, double(kAxisDefaultWidths[i])) * (1 + highDpi)));
  }
  return e;
}

// Edge k is the right side of column k - 1. dx is measured from the saved edges, so a drag must
// keep passing those from its start, not the last result. A first column from 2 to 42 dragged by
// -10 keeps its minimum of 40; dragged by 10 it becomes 50 and every later edge shifts by 10.
std::vector<int32_t> ResizeAxisColumn(const std::vector<int32_t>& saved, int32_t k, int32_t dx, int32_t highDpi) {
  std::vector<int32_t> e = saved;
  if (k < 1 || k > kAxisColumns || static_cast<int32_t>(e.size()) <= kAxisColumns) return e;
  const int32_t old = saved[static_cast<size_t>(k)] - saved[static_cast<size_t>(k - 1)];
  const int32_t w = std::max(kAxisDefaultWidths[k - 1] << highDpi, old + dx);
  for (int32_t j = k; j <= kAxisColumns; ++j) e[static_cast<size_t>(j)] += w - old;
  return e;
}

void FitAxisColumns(std::vector<int32_t>& e, int32_t clientWidth, int32_t highDpi, double factor) {
  // A right edge of zero or less would break the division below.
  if (static_cast<int32_t>(e.size()) <= kAxisColumns || e[kAxisColumns] <= 0) return;
  // The scale is the requested factor or what fits the window, whichever is smaller. With highDpi
  // 0, a width of 614 and a right edge of 1200 the limit is (614 - 2 - 12) / 1200 = 0.5.
  const double a =
      std::min(factor, double(clientWidth - (2 << highDpi) - (12 << highDpi)) / e[kAxisColumns]);
  for (int32_t k = 1; k <= kAxisColumns; ++k) e[static_cast<size_t>(k)] = static_cast<int32_t>(std::lround(e[static_cast<size_t>(k)] * a));
  // Runs left to right because each minimum builds on an edge that may just have been raised. The
  // columns can therefore end up wider than the window, and in a very narrow window the minimums
  // decide all widths.
  for (int32_t k = 1; k <= kAxisColumns; ++k) {
    const int32_t min = e[static_cast<size_t>(k - 1)] + (kAxisDefaultWidths[k - 1] << highDpi);
    if (e[static_cast<size_t>(k)] < min) e[static_cast<size_t>(k)] = min;
  }
}

// ---------------------------------------------------------------- settings

AxisViewSettings ReadAxisSettings(const VucEntry& e, int32_t highDpi) {
  AxisViewSettings s;
  const int32_t none[2] = {0, 0};
  int32_t pan[2];
  if (e.GetPan(pan, none)) {
    // A positive saved origin is pulled back to 0. Multiplying is used because the value may be
    // negative, where a left shift is not defined in older C++.
    s.xOrigin = std::min(0, pan[0]) * (1 << highDpi);
    s.yOrigin = std::min(0, pan[1]) * (1 << highDpi);
  }
  int32_t v = 0;
  if (e.GetInt("show_seeds", v, 0)) s.st.showSeeds = v != 0;
  // The column widths are read only when a sort mode was saved; otherwise the edges keep their
  // initial value. A mode other than 1 is read as name order.
  if (e.GetInt("axc_sort_mode", v, 0)) {
    s.st.sortMode = v == 1 ? 1 : 0;
    std::vector<double> widths(kAxisColumns, 0.0);
    for (int32_t i = 0; i < kAxisColumns; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "column%d", i);
      e.GetDouble(name, widths[static_cast<size_t>(i)], 0.0);
    }
    s.edges = AxisEdgesFromWidths(widths, highDpi);
  }
  return s;
}

void WriteAxisSettings(VucEntry& e, const AxisViewSettings& s, int32_t highDpi) {
  e.SetInt("show_seeds", s.st.showSeeds);
  e.SetInt("axc_sort_mode", s.st.sortMode);
  // Scaling is removed before saving, so a record can be reopened at another DPI setting.
  const int32_t pan[2] = {s.xOrigin >> highDpi, s.yOrigin >> highDpi};
  e.SetPan(pan);
  // Without a full set of edges the widths are not written, though the other settings have been by
  // now.
  if (static_cast<int32_t>(s.edges.size()) <= kAxisColumns) return;
  for (int32_t i = 0; i < kAxisColumns; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "column%d", i);
    // Saves the difference of neighbouring edges, which leaves out the left margin; at high DPI an
    // odd pixel is lost in the halving.
    e.SetDouble(name, double((s.edges[static_cast<size_t>(i + 1)] - s.edges[static_cast<size_t>(i)]) >> highDpi));
  }
}

bool ReadAxisPlacement(const VucEntry& e, int32_t rect[4]) {
  VucRect r;
  // A rectangle without positive width is treated as absent, and the caller's values stay as they
  // were.
  if (!e.GetPlacement(r) || r.right <= r.left) return false;
  rect[0] = r.left, rect[1] = r.top, rect[2] = r.right, rect[3] = r.bottom;
  return true;
}

void WriteAxisPlacement(VucEntry& e, const int32_t rect[4]) { e.SetRect("placement", {rect[0], rect[1], rect[2], rect[3]}); }

// ---------------------------------------------------------------- menu

AxisTargets GetAxisTargets(SceneDoc& doc, const std::vector<int32_t>& rows, int32_t menuRow) {
  // Flag 1 means the targets are not the current selection, so the command must select them. The
  // other bits are gathered over all targets: 2 seed, 4 pegged, 8 far, 0x10 locked, 0x20 ZWT, 0x40
  // solved, 0x80 has a target.
  AxisTargets out;
  if (menuRow < 0 || menuRow >= static_cast<int32_t>(rows.size())) {
    out.flags = 1;
    return out;
  }
  const int32_t t = rows[static_cast<size_t>(menuRow)];
  // On a selected row the command applies to the whole selection, on any other row to that tracker
  // alone.
  if (Trk(doc).IsTrkSelected(t)) {
    out.trackers = SelectedTrkList(doc);
  } else {
    out.trackers = {t};
    out.flags = 1;
  }
  TrkAxs& axs = Trk(doc);
  for (int32_t x : out.trackers) {
    const int32_t lock = TrackerRow(doc, x).AxisLocks();
    if (TrackerRow(doc, x).IsSeed()) out.flags |= 2;
    if (lock & 0x10) out.flags |= 4;
    if (axs.IsTrkFar(x)) out.flags |= 8;
    if (lock & 0xF) out.flags |= 0x10;
    if (TrackerRow(doc, x).Zwt()) out.flags |= 0x20;
    if (Solved(doc, x)) out.flags |= 0x40;
    if (Target(doc, x) >= 0) out.flags |= 0x80;
  }
  return out;
}

std::vector<AxisItemState> AxisMenuStates(SceneDoc& doc, const AxisViewState& st, const std::vector<int32_t>& rows,
                                          int32_t menuRow) {
  // Uses the same targets as RunAxisCommand, so a tick shown here matches the direction in which
  // the status commands toggle.
  const AxisTargets tg = GetAxisTargets(doc, rows, menuRow);
  const bool empty = tg.trackers.empty();
  const int32_t f = tg.flags;
  std::vector<AxisItemState> out;
  for (int32_t id : kAxisMenuIds) {
    // Ids without a case of their own keep these values: no tick, and grey when there are no
    // targets.
    bool checked = false, greys = true;
    switch (id) {
      case IDM_AXC_CLEARLOCKS: checked = f & 0x10; break;
      case IDM_AXC_CLEARTARGET: checked = f & 0x80; break;
      case IDM_AXC_SEEDSOLVED:
      case IDM_AXC_SEEDSTAT: checked = f & 2; break;
      case IDM_AXC_UNSOLVE: checked = f & 0x40; break;
      case IDM_AXC_PEGSTAT: checked = f & 4; break;
      case IDM_AXC_FARSTAT: checked = f & 8; break;
      case IDM_AXC_ZWTSTAT: checked = f & 0x20; break;
      case IDM_AXC_CLEARALL:
      case IDM_AXC_LOCKSOLVED:
      case IDM_AXC_SELSEEDS:
      case IDM_AXC_UPDLOCKED:
      case IDM_AXC_RESCALE:
      case IDM_AXC_HOME:
      // These work without a target row. Locking at the solved position belongs here because
      // RunAxisCommand falls back to the selection for it.
      case IDM_AXC_END: greys = false; break;
      case IDM_AXC_SORTNAME: checked = st.sortMode == 0, greys = false; break;
      case IDM_AXC_SORTERROR: checked = st.sortMode == 1, greys = false; break;
      case IDM_AXC_SHOWSEEDS: checked = st.showSeeds != 0, greys = false; break;
      default: break;
    }
    out.push_back({id, checked, greys && empty});
  }
  return out;
}

namespace {

// The commands over the whole object: clear every constraint, update the
// locked trackers' seeds, select the seeds.
void WholeObjectCommand(SceneDoc& doc, AxisViewState& st, TrkAxs& axs, int32_t id) {
  const std::vector<int32_t> all = ObjTrackers(doc);
  // Updating and seed selection start from an empty selection, so the trackers selected at the end
  // are those the command found.
  if (id != IDM_AXC_CLEARALL) axs.ClearTrkSelection();
  for (int32_t t : all) {
    if (id == IDM_AXC_CLEARALL) {
      // Each value is tested first so that only trackers that differ are edited.
      if (TrackerRow(doc, t).AxisLocks() & 0xF) axs.SetTrkAxisLock(t, 0);
      if (TrackerRow(doc, t).Polar()) TrackerEdit(doc, t).SetPolar(0);
      if (TrackerRow(doc, t).Link() != -1) TrackerEdit(doc, t).SetLink(-1);
      if (TrackerRow(doc, t).LinkDistance() != 0) TrackerEdit(doc, t).SetLinkDistance(0);
      if (TrackerRow(doc, t).SeedPos().Length() != 0) TrackerEdit(doc, t).SetSeedPos(Vector());
      if (TrackerRow(doc, t).IsSeed()) TrackerEdit(doc, t).SetIsSeed(false);
      // The peg bit is outside the mask tested for the locks and is removed by its own call.
      if (TrackerRow(doc, t).AxisLocks() & 0x10) axs.SetTrkPegged(t, false);
    } else if (id == IDM_AXC_SELSEEDS) {
      if (TrackerRow(doc, t).IsSeed()) axs.SetTrkSelected(t, true);
    } else if ((TrackerRow(doc, t).AxisLocks() & 0xF) && Target(doc, t) < 0 && Solved(doc, t)) {
      // Reached for locked, solved trackers without a target. With a target the locks refer to
      // that tracker, so moving the seed would have no effect on them.
      TrackerEdit(doc, t).SetSeedPos(TrackerRow(doc, t).SolvedPos());
      axs.SetTrkSelected(t, true);
    }
  }
  if (id == IDM_AXC_CLEARALL) axs.ClearTrkSelection();
  // Seeds without a constraint have no row unless this is on, so the new selection would be partly
  // hidden.
  if (id == IDM_AXC_SELSEEDS) st.showSeeds = 1;
  static const char* names[] = {"Clear ALL constraints", "Update all locked", "Select all seeds"};
  // Closes the undo step that RunAxisCommand opened before calling.
  doc.AcceptUndo(names[id == IDM_AXC_CLEARALL ? 0 : id == IDM_AXC_UPDLOCKED ? 1 : 2]);
}

// One tracker's constraint change; false when a picky one did not apply.
bool ConstraintStep(SceneDoc& doc, TrkAxs& axs, int32_t id, int32_t t, const char*& name) {
  // Stays true for ids not handled here, so status commands pass through to StatusStep. The name
  // becomes the undo text.
  bool changed = true;
  switch (id) {
    case IDM_AXC_CLEARLOCKS:
      name = "Clear axis locks";
      axs.SetTrkAxisLock(t, 0);
      return changed;
    case IDM_AXC_CLEARTARGET:
      name = "Clear target";
      TrackerEdit(doc, t).SetLink(-1);
      return changed;
    case IDM_AXC_CLEAREXSEED:
    case IDM_AXC_CLEARSEEDTOO:
      name = id == IDM_AXC_CLEARSEEDTOO ? "Clear including seed" : "Clear except seed";
      axs.SetTrkAxisLock(t, 0);
      TrackerEdit(doc, t).SetPolar(0);
      TrackerEdit(doc, t).SetLink(-1);
      TrackerEdit(doc, t).SetLinkDistance(0);
      // The except-seed variant leaves the seed position, the seed flag and the peg alone.
      if (id == IDM_AXC_CLEARSEEDTOO) {
        TrackerEdit(doc, t).SetSeedPos(Vector());
        TrackerEdit(doc, t).SetIsSeed(false);
        axs.SetTrkPegged(t, false);
      }
      return changed;
    case IDM_AXC_SEEDSOLVED:
      name = "Set seed from solved";
      // With a target the seed is not the reference for the locks, so such trackers are passed
      // over, as are unsolved ones.
      changed = Solved(doc, t) && Target(doc, t) < 0;
      if (changed) {
        TrackerEdit(doc, t).SetSeedPos(TrackerRow(doc, t).SolvedPos());
        TrackerEdit(doc, t).SetIsSeed(true);
      }
      return changed;
    case IDM_AXC_LOCKSOLVED:
      name = "Lock selected at solved";
      changed = Solved(doc, t) && Target(doc, t) < 0;
      if (changed) {
        TrackerEdit(doc, t).SetSeedPos(TrackerRow(doc, t).SolvedPos());
        // Locks all three axes at the position just copied to the seed, so the constraint error
        // starts at zero.
        axs.SetTrkAxisLock(t, 7);
      }
      return changed;
    case IDM_AXC_SETDIST: {
      name = "Set distance";
      const int32_t x = Target(doc, t);
      // Only refreshes a distance that is already in use; it does not add one to a tracker that
      // has none.
      changed = x >= 0 && Solved(doc, t) && Solved(doc, x) && TrackerRow(doc, t).LinkDistance() != 0;
      if (changed)
        TrackerEdit(doc, t).SetLinkDistance((TrackerRow(doc, t).SolvedPos() - TrackerRow(doc, x).SolvedPos()).Length());
      return changed;
    }
    case IDM_AXC_UNSOLVE:
      name = "Unsolve trackers";
      Unsolve(doc, t);
      return changed;
    default:
      return changed;
  }
}

// One tracker's seed, peg, far or ZWT status, from the flags of the menu's targets.
void StatusStep(SceneDoc& doc, TrkAxs& axs, int32_t id, int32_t f, int32_t t, const char*& name) {
  // The new status comes from the flags over all targets, not from the tracker itself, so a mixed
  // set ends up uniform: with one seed among three trackers, flag 2 is set and all three become
  // non-seeds.
  switch (id) {
    case IDM_AXC_SEEDSTAT:
      name = "Change seed status";
      TrackerEdit(doc, t).SetIsSeed(!(f & 2));
      return;
    case IDM_AXC_PEGSTAT:
      name = "Change peg status";
      axs.SetTrkPegged(t, !(f & 4));
      return;
    case IDM_AXC_FARSTAT: {
      name = "Change far status";
      const int32_t w = (f & 8) ? 0 : 1;
      TrackerEdit(doc, t).SetWantFar(w != 0);
      // The old position was solved under the other far status, so it is dropped, here and for the
      // opposite tracker.
      if (Solved(doc, t)) Unsolve(doc, t);
      const int32_t o = axs.GetTrkOpposite(t);
      if (o >= 0) {
        TrackerEdit(doc, o).SetWantFar(w != 0);
        if (Solved(doc, o)) Unsolve(doc, o);
      }
      // Comes last, after the far wish is changed and the old solution cleared.
      if (axs.IsTrkZWT(t)) RunTrkZWT(axs, t);
      return;
    }
    case IDM_AXC_ZWTSTAT: {
      name = "Change ZWT status";
      const int32_t z = (f & 0x20) ? 0 : 1;
      // The opposite tracker gets the same status. It may be negative when there is none, and a
      // tracker already in the wanted state is skipped.
      for (int32_t x : {t, axs.GetTrkOpposite(t)}) {
        if (x < 0 || TrackerRow(doc, x).Int(TRACKER_ISZWT, 0) == z) continue;
        TrackerEdit(doc, x).SetZwt(z != 0);
        if (z) {
          // Must be alive during the run below and ends with this block.
          const ZwtCalcOn on(axs);
          RunTrkZWT(axs, x);
        }
      }
      return;
    }
    default:
      return;
  }
}

}  // namespace

// View-only commands return first and open no undo step; some of them just answer a code for the
// caller to act on.
int32_t RunAxisCommand(SceneDoc& doc, AxisViewState& st, int32_t menuRow, int32_t id) {
  switch (id) {
    case IDM_AXC_SORTNAME: st.sortMode = 0; return AXV_NONE;
    case IDM_AXC_SORTERROR: st.sortMode = 1; return AXV_NONE;
    case IDM_AXC_SHOWSEEDS: st.showSeeds = !st.showSeeds; return AXV_NONE;
    case IDM_AXC_RESCALE: return AXV_FIT;
    case IDM_AXC_HOME: return AXV_HOME;
    case IDM_AXC_END: return AXV_END;
    default: break;
  }
  // An unknown id has to leave before BeginUndo, or the step would stay open.
  if (std::find(std::begin(kAxisMenuIds), std::end(kAxisMenuIds), id) == std::end(kAxisMenuIds)) return -1;
  TrkAxs& axs = Trk(doc);
  // menuRow is resolved against rows rebuilt from the present state, so it must come from a list
  // built with the same document and settings.
  const std::vector<int32_t> rows = BuildAxisRows(doc, st);
  const AxisTargets tg = GetAxisTargets(doc, rows, menuRow);
  const int32_t f = tg.flags;
  doc.BeginUndo();

  if (id == IDM_AXC_CLEARALL || id == IDM_AXC_UPDLOCKED || id == IDM_AXC_SELSEEDS) {
    WholeObjectCommand(doc, st, axs, id);
    return AXV_NONE;
  }

  std::vector<int32_t> set = tg.trackers;
  bool reselect = f & 1;
  // Called without a row, this command works on the existing selection, which therefore must not
  // be cleared first.
  if (id == IDM_AXC_LOCKSOLVED && set.empty()) {
    set = SelectedTrkList(doc);
    reselect = false;
  }
  // Safe for the loop because set is a copy; trackers are selected again one by one as they are
  // handled.
  if (reselect) axs.ClearTrkSelection();
  const char* name = "";
  for (int32_t t : set) {
    // Both steps run for each tracker, and each ignores the ids that belong to the other.
    const bool changed = ConstraintStep(doc, axs, id, t, name);
    StatusStep(doc, axs, id, f, t, name);
    // These commands can pass over a tracker, and one they did not change is left unselected.
    const bool picky = id == IDM_AXC_SEEDSOLVED || id == IDM_AXC_SETDIST || id == IDM_AXC_LOCKSOLVED;
    if (reselect && (changed || !picky)) Select(doc, t, true);
  }
  // Keeps the new seeds visible even if they have no other constraint.
  if (id == IDM_AXC_SEEDSOLVED) st.showSeeds = 1;
  if (id == IDM_AXC_LOCKSOLVED) name = "Lock selected at solved";
  // With nothing to work on, no step has supplied a name, so the undo text describes the selection
  // instead.
  doc.AcceptUndo(set.empty() ? "Clear selection" : name);
  return AXV_NONE;
}
