/*
 * Keeps the phase graph as rows of the A_PHASE table and turns a row into its node object when
 * behavior is needed. Rows refer to each other, to the root and to the selection by RUID, not by
 * index, so links survive rows moving up after a deletion; a RUID of 0 means no link. Edits to a
 * pin clear that row's solved flag, and the walks follow the pins to answer whether a row is
 * solved, reaches the root or lies on a loop. Outputs sit in parallel lists by element, so
 * removing a shot, object or tracker must drop the same index from each list of its group.
 */
#include "phases/phaserows.h"

#include <algorithm>

#include "phases/phasenode.h"
#include "phases/phanim.h"
#include "phases/phcombine.h"
#include "phases/phlocks.h"
#include "phases/phmeshdrop.h"
#include "phases/phmovobj.h"
#include "phases/phplace.h"
#include "phases/phscale.h"
#include "phases/phsetting.h"
#include "phases/phshape.h"
#include "phases/phsolve.h"
#include "phases/phstereo.h"
#include "phases/phtrkmode.h"
#include "phases/phtrksel.h"
#include "phases/phvshift.h"
#include "prefs/settingdef.h"
#include "scene/timeshift.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

namespace {

bool HasRow(const SceneDb& db, int32_t row) { return RowExists(db, A_PHASE, row); }

// Answers 0 for a value that is absent or of another type, the same 0 that stands for no link, so
// callers need one test for both.
RUID RuidAt(const SceneDb& db, int32_t a0, int32_t a1, int32_t a2 = -1, int32_t a3 = -1) {
  return db.GetSafeType(a0, a1, a2, a3) == DT_LONGID ? db.GetLongId(a0, a1, a2, a3) : 0;
}

Point PointAt(const SceneDb& db, int32_t row, int32_t attr, Point dflt) {
  if (db.GetSafeType(A_PHASE, row, attr) != DT_POINT) return dflt;
  Point p;
  db.GetValue(DT_POINT, &p, sizeof p, A_PHASE, row, attr);
  return p;
}

// A sorted RUID list addressed by up to three indexes, the element index
// after them: a list of RUIDs or a table of RUID data (the scene's selection).
struct ListPath {
  int32_t a[4] = {-1, -1, -1, -1};
  int32_t n = 0;
  ListPath(int32_t a0, int32_t a1, int32_t a2) {
    a[0] = a0, a[1] = a1, a[2] = a2;
    n = a2 < 0 ? 2 : 3;
  }
  bool Exists(const SceneDb& db) const {
    const int32_t t = db.GetSafeType(a[0], a[1], a[2]);
    // A list counts only when its elements are 8 bytes, the size of a RUID; anything else is
    // treated as absent and has length 0.
    return t == DT_NOD || (t == DT_LIS && db.GetLen(a[0], a[1], a[2]) == 8);
  }
  int32_t Length(const SceneDb& db) const { return Exists(db) ? db.GetCount(a[0], a[1], a[2]) : 0; }
  RUID At(const SceneDb& db, int32_t i) const {
    return n == 2 ? RuidAt(db, a[0], a[1], i) : RuidAt(db, a[0], a[1], a[2], i);
  }
  // First element not below id.
  int32_t LowerBound(const SceneDb& db, RUID id) const {
    // Binary search, so the list must be in ascending order. In 10, 20, 30 a search for 25 gives
    // 2, and one for 40 gives 3, the length; callers must check the index before reading there.
    int32_t lo = 0, hi = Length(db);
    while (lo < hi) {
      const int32_t mid = lo + (hi - lo) / 2;
      if (At(db, mid) < id)
        lo = mid + 1;
      else
        hi = mid;
    }
    return lo;
  }
};

// Walks of the input pins keep the rows on the current path in onPath.
// The walks mark a row 1 while it is on the current path and 2 once it is
// settled, so each row is walked once however many paths lead to it.
bool SolvedWalk(const SceneDb& db, int32_t row, std::vector<uint8_t>& state) {
  // The row's own flag is tested before its inputs, so an unsolved row ends the walk at once.
  if (PhaseRow(db, row).Int(PHASE_SOLVED, 0) == 0) return false;
  state[row] = 1;
  bool ok = true;
  for (int32_t i = 0, n = PhasePinCount(db, row); i < n && ok; ++i) {
    const int32_t in = PhasePinRow(db, row, i);
    // An unconnected pin, or one whose RUID no row has, does not count against the row. An input
    // already marked is skipped, which also stops the walk in a loop.
    if (in < 0 || state[in]) continue;
    ok = SolvedWalk(db, in, state);
  }
  state[row] = ok ? 2 : 0;
  return ok;
}

bool ReachWalk(const SceneDb& db, int32_t row, std::vector<uint8_t>& state) {
  // Runs against the direction of the pins: it looks for rows that take this one as input and
  // climbs from them until it meets the root.
  if (IsRootPhase(db, row)) return true;
  const RUID id = PhaseRowRuid(db, row);
  // Unconnected pins hold 0, so a row without a RUID would otherwise seem to feed all of them.
  if (id == 0) return false;
  state[row] = 1;
  bool found = false;
  for (int32_t r = 0, n = TableRows(db, A_PHASE); r < n && !found; ++r) {
    if (r == row || state[r]) continue;
    for (int32_t i = 0, m = PhasePinCount(db, r); i < m; ++i)
      if (PhasePinRuid(db, r, i) == id) {
        found = ReachWalk(db, r, state);
        // One matching pin is enough; a row that takes this one on several pins is climbed once.
        break;
      }
  }
  state[row] = found ? 0 : 2;
  return found;
}

// Marks bit 1: on the current path; done bit 1: explored, no cycle met below.
bool CycleWalk(const SceneDb& db, int32_t row, std::vector<uint8_t>& marks, std::vector<uint8_t>& done) {
  // The size of marks is the limit for row indexes, so the caller must size it to the phase table.
  if (row < 0 || row >= static_cast<int32_t>(marks.size())) return false;
  // Meeting a row that is still on the path closes a loop. A row 3 with a pin naming itself is
  // marked first, then met again through that pin, and answers true.
  if (marks[row]) return true;
  if (done[row]) return false;
  marks[row] = 1;
  for (int32_t i = 0, n = PhasePinCount(db, row); i < n; ++i) {
    const int32_t in = PhasePinRow(db, row, i);
    if (in >= 0 && CycleWalk(db, in, marks, done)) {
      // The mark is taken back on this exit too, so marks comes back as it was passed in and can
      // serve another walk.
      marks[row] = 0;
      return true;
    }
  }
  marks[row] = 0;
  done[row] = 1;
  return false;
}

// Attribute ranges of the per-shot, per-object and per-tracker outputs.
struct Range {
  int32_t first, last;
};
// These three groups must agree with the output tables NewPhaseRow creates; an attribute missing
// here would be neither cleared with the row's outputs nor kept in step when an element is
// removed.
const Range kShotOutputs[] = {{32, 34}, {42, 47}};
const Range kObjectOutputs[] = {{64, 78}, {128, 255}};
const Range kTrackerOutputs[] = {{96, 107}};

// Drops one element from a group of parallel outputs in each phase row. The list at ruidAttr says
// which scene item stands at each index, and rows that have no such list are skipped.
template <size_t N>
void RemoveElement(SceneDoc& doc, int32_t k, RUID id, int32_t ruidAttr, const Range (&ranges)[N]) {
  for (int32_t row = 0, n = TableRows(doc, A_PHASE); row < n; ++row) {
    if (!HasRow(doc, row)) continue;
    const int32_t t = doc.GetSafeType(A_PHASE, row, ruidAttr);
    if (t != DT_NOD && t != DT_LIS) continue;
    const int32_t count = doc.GetCount(A_PHASE, row, ruidAttr);
    auto drop = [&](int32_t e) {
      for (const Range& r : ranges)
        for (int32_t a = r.first; a <= r.last; ++a) {
          const int32_t ta = doc.GetSafeType(A_PHASE, row, a);
          // Outputs may be shorter than the RUID list, or empty, so each is checked against its
          // own count before the delete.
          if ((ta == DT_NOD || ta == DT_LIS) && e < doc.GetCount(A_PHASE, row, a))
            doc.DeleteItems(1, A_PHASE, row, a, e);
        }
    };
    if (k < 0) {
      // Goes from the end so that a drop does not move elements still to be visited: with matches
      // at 1 and 3, index 3 goes first and 1 stays valid.
      for (int32_t e = count - 1; e >= 0; --e)
        if (RuidAt(doc, A_PHASE, row, ruidAttr, e) == id) drop(e);
    } else if (k < count) {
      // An element without a RUID is dropped too, so later elements stay at
      // the index of their scene row.
      const RUID have = RuidAt(doc, A_PHASE, row, ruidAttr, k);
      if (have == id || have == 0) drop(k);
    }
  }
}

// Reads the RUID from the scene row itself, so the removals built on it must run while row k is
// still in its table.
RUID SceneRowRuid(const SceneDb& db, int32_t table, int32_t k, int32_t attr) {
  if (k < 0) return 0;
  return RuidAt(db, table, k, attr);
}

}  // namespace

// The one place that maps a kind number to its class. A null document with row -1 gives a
// prototype, good for asking names or the parameter table. Unknown kinds give null, which callers
// must test for.
std::unique_ptr<PhaseNode> NewPhaseObject(int32_t kind, SceneDoc* doc, int32_t row) {
  switch (kind) {
    case PHASE_KIND_SOLVER:
      return std::make_unique<SolverPhase>(doc, row);
    case 2:
      return std::make_unique<CleanStart>(doc, row);
    case 3:
      return std::make_unique<SolverModePhase>(doc, row);
    case 4:
      return std::make_unique<FrameRangePhase>(doc, row);
    case 5:
      return std::make_unique<TrackerSelectPhase>(doc, row);
    case 6:
      return std::make_unique<TrackerAdjSelectPhase>(doc, row);
    case 7:
      return std::make_unique<LensModePhase>(doc, row);
    case 8:
      return std::make_unique<ChgPosLockPhase>(doc, row);
    case 9:
      return std::make_unique<ChgPathLockPhase>(doc, row);
    case 10:
      return std::make_unique<SetDistortPhase>(doc, row);
    case 11:
      return std::make_unique<AutoplacePhase>(doc, row);
    case 12:
      return std::make_unique<SolverOptPhase>(doc, row);
    case 13:
      return std::make_unique<TrkModePhase>(doc, row);
    case 14:
      return std::make_unique<TrkConstrainPhase>(doc, row);
    case 15:
      return std::make_unique<TrkSolvePhase>(doc, row);
    case 16:
      return std::make_unique<FilterPhase>(doc, row);
    case 17:
      return std::make_unique<SpliceObjPhase>(doc, row);
    case 18:
      return std::make_unique<HoldAdjPhase>(doc, row);
    case 19:
      return std::make_unique<FlattenFOVPhase>(doc, row);
    case 20:
      return std::make_unique<FlattenPathPhase>(doc, row);
    case 21:
      return std::make_unique<AlignPhase>(doc, row);
    case 22:
      return std::make_unique<SelTkByTypePhase>(doc, row);
    case 23:
      return std::make_unique<RunZWTPhase>(doc, row);
    case 24:
      return std::make_unique<TrackerKeepDistPhase>(doc, row);
    case 25:
      return std::make_unique<BlendPathPhase>(doc, row);
    case 26:
      return std::make_unique<MultiplexPhase>(doc, row);
    case 27:
      return std::make_unique<ObjMotAnlPhase>(doc, row);
    case 28:
      return std::make_unique<MObjMatchPhase>(doc, row);
    case 29:
      return std::make_unique<DropOnMeshPhase>(doc, row);
    case 30:
      return std::make_unique<PathLockTypePhase>(doc, row);
    case 31:
      return std::make_unique<StereoModePhase>(doc, row);
    case 32:
      return std::make_unique<StereoLockPhase>(doc, row);
    case 33:
      return std::make_unique<StereoDuplPhase>(doc, row);
    case 34:
      return std::make_unique<StereoValuePhase>(doc, row);
    case 35:
      return std::make_unique<GrabFOVPhase>(doc, row);
    case 36:
      return std::make_unique<SeedFromMeshPhase>(doc, row);
    case 37:
      return std::make_unique<CamTravelPhase>(doc, row);
    case 38:
      return std::make_unique<CamHeightPhase>(doc, row);
    case 39:
      return std::make_unique<CamTkDisPhase>(doc, row);
    case 40:
      return std::make_unique<SlidePosnPhase>(doc, row);
    case 41:
      return std::make_unique<SetTkHeadingPhase>(doc, row);
    case 42:
      return std::make_unique<SetHorizonPhase>(doc, row);
    case 43:
      return std::make_unique<RollShutPhase>(doc, row);
    case 44:
      return std::make_unique<Tk2TkDisPhase>(doc, row);
    case 45:
      return std::make_unique<LinearPathPhase>(doc, row);
    case 46:
      return std::make_unique<SetPathPhase>(doc, row);
    case 47:
      return std::make_unique<AnimPathPhase>(doc, row);
    case 48:
      return std::make_unique<AnimFOVPhase>(doc, row);
    case 49:
      return std::make_unique<AnimDistPhase>(doc, row);
    case 50:
      return std::make_unique<TransformScenePhase>(doc, row);
    case PHASE_KIND_VIEWSHIFT:
      return std::make_unique<ViewShiftPhase>(doc, row);
    case 52:
      return std::make_unique<SetAnamorphPhase>(doc, row);
    default:  // kinds whose classes have not joined yet
      return nullptr;
  }
}

// Null can mean that the row does not exist or that its kind has no class, so a caller that must
// tell them apart has to check the row first.
std::unique_ptr<PhaseNode> MakePhase(SceneDoc& doc, int32_t row) {
  if (!HasRow(doc, row)) return nullptr;
  return NewPhaseObject(PhaseRow(doc, row).Kind(), &doc, row);
}

std::vector<PhaseKindEntry> BuildPhaseKindList() {
  std::vector<PhaseKindEntry> list;
  list.reserve(PHASE_KIND_LAST + 1);
  for (int32_t kind = 0; kind <= PHASE_KIND_LAST; ++kind) {
    // Names and categories come from a prototype over no document, so KindName and Category of a
    // kind must work without a scene.
    std::unique_ptr<PhaseNode> proto = NewPhaseObject(kind, nullptr, -1);
    if (!proto) continue;
    PhaseKindEntry e;
    e.kind = kind;
    proto->KindName(e.name);
    proto->Category(e.category);
    // A kind that gives an empty name stays out of the list.
    if (!e.name.empty()) list.push_back(std::move(e));
  }
  std::sort(list.begin(), list.end(), [](const PhaseKindEntry& a, const PhaseKindEntry& b) {
    return a.category != b.category ? a.category < b.category : a.name < b.name;
  });
  return list;
}

int32_t NewPhaseRow(SceneDoc& doc, int32_t kind) {
  if (kind < 1 || kind > PHASE_KIND_LAST) return -1;
  if (doc.GetSafeType(A_PHASE) != DT_NOD) doc.MakeNode(A_PHASE);
  const int32_t row = doc.GetCount(A_PHASE);
  Str name;
  // The name is chosen before the new row is added, so the unfinished row plays no part in the
  // choice.
  NewPhaseName(doc, name);
  doc.MakeNode(A_PHASE, row);
  doc.SetInt(kind, A_PHASE, row, PHASE_KIND);
  doc.SetString("", A_PHASE, row, PHASE_NAME);
  doc.SetString(name.Text(), A_PHASE, row, PHASE_NAME);
  doc.SetLongId(NewRuid(), A_PHASE, row, PHASE_RUID);
  doc.MakeNode(A_PHASE, row, PHASE_INPUTS);
  const Point pos(0, 0), size(2, 1);
  doc.SetValue(DT_POINT, &pos, sizeof pos, A_PHASE, row, PHASE_VIEWPOS);
  doc.SetValue(DT_POINT, &size, sizeof size, A_PHASE, row, PHASE_VIEWSIZE);
  doc.SetInt(PHASE_COLOR_DEFAULT, A_PHASE, row, PHASE_COLOR);
  doc.SetString("", A_PHASE, row, PHASE_NOTE);
  doc.SetInt(0, A_PHASE, row, PHASE_SOLVED);
  const RUID none = 0;
  doc.MakeList(DT_LONGID, &none, 8, A_PHASE, row, PHASE_TRKSET);
  doc.MakeList(DT_LONGID, &none, 8, A_PHASE, row, PHASE_SPARELIST);
  doc.SetLongId(0, A_PHASE, row, PHASE_MAINOBJ);
  doc.MakeNode(A_PHASE, row, PHASE_UATTR);
  // These empty tables cover the same attributes as the three output ranges above. They are made
  // before InitNew runs, so a kind's defaults are filled in on a complete row.
  for (int32_t a : {32, 33, 34}) doc.MakeNode(A_PHASE, row, a);
  for (int32_t a = 42; a <= 47; ++a) doc.MakeNode(A_PHASE, row, a);
  for (int32_t a = 64; a <= 78; ++a) doc.MakeNode(A_PHASE, row, a);
  for (int32_t a = 128; a <= 255; ++a) doc.MakeNode(A_PHASE, row, a);
  for (int32_t a = 96; a <= 107; ++a) doc.MakeNode(A_PHASE, row, a);
  // A kind whose class has not joined the factory yet keeps its plain row.
  if (std::unique_ptr<PhaseNode> ph = MakePhase(doc, row)) ph->InitNew();
  return row;
}

// The clone keeps the source's pins, parameters, solved flag and outputs. The copy is therefore
// fed by the same inputs, but no other row takes it as input, since pins name the source's RUID.
int32_t DuplicatePhaseRow(SceneDoc& doc, int32_t row) {
  if (!HasRow(doc, row)) return -1;
  Str name;
  NewPhaseName(doc, name);
  const int32_t dst = doc.GetCount(A_PHASE);
  doc.PutNode(doc.GetNode(A_PHASE, row)->Clone(), A_PHASE, dst);
  doc.SetString(name.Text(), A_PHASE, dst, PHASE_NAME);
  // A fresh RUID is essential: FindPhaseRow answers the first row that matches, so a shared one
  // would make the copy unreachable by its id.
  doc.SetLongId(NewRuid(), A_PHASE, dst, PHASE_RUID);
  return dst;
}

// The row is deleted last because the steps before it still need it: the root test and the
// selection both look up its RUID by row index.
void DeletePhaseRow(SceneDoc& doc, int32_t row) {
  if (row < 0 || row >= TableRows(doc, A_PHASE)) return;
  const RUID id = PhaseRowRuid(doc, row);
  if (id != 0 && IsRootPhase(doc, row)) doc.SetLongId(0, A_SCENE, SCENE_ROOTPHASE);
  SetPhaseSelected(doc, row, false);
  // Skipped for a row without a RUID, since 0 would match the unconnected pins of other rows.
  if (id != 0)
    for (int32_t r = 0, n = TableRows(doc, A_PHASE); r < n; ++r) {
      if (r == row) continue;
      // Pins that named the row are set to 0, not removed, so the other pins keep their numbers;
      // connecting 0 also marks the row that owns the pin unsolved.
      for (int32_t i = 0, m = PhasePinCount(doc, r); i < m; ++i)
        if (PhasePinRuid(doc, r, i) == id) ConnectPhaseInput(doc, r, i, 0);
    }
  doc.DeleteItems(1, A_PHASE, row);
}

RUID PhaseRowRuid(const SceneDb& db, int32_t row) {
  return HasRow(db, row) ? RuidAt(db, A_PHASE, row, PHASE_RUID) : 0;
}

// Refusing 0 first keeps an unconnected pin from resolving to a row that lacks a RUID.
int32_t FindPhaseRow(const SceneDb& db, RUID id) {
  if (id == 0) return -1;
  for (int32_t r = 0, n = TableRows(db, A_PHASE); r < n; ++r)
    if (PhaseRowRuid(db, r) == id) return r;
  return -1;
}

int32_t PhasePinCount(const SceneDb& db, int32_t row) {
  return HasRow(db, row) && db.GetSafeType(A_PHASE, row, PHASE_INPUTS) == DT_NOD
             ? db.GetCount(A_PHASE, row, PHASE_INPUTS)
             : 0;
}

RUID PhasePinRuid(const SceneDb& db, int32_t row, int32_t pin) {
  if (pin < 0 || pin >= PhasePinCount(db, row)) return 0;
  return RuidAt(db, A_PHASE, row, PHASE_INPUTS, pin);
}

// Answers -1 for a pin out of range, an unconnected pin and a RUID that no row has any more.
int32_t PhasePinRow(const SceneDb& db, int32_t row, int32_t pin) { return FindPhaseRow(db, PhasePinRuid(db, row, pin)); }

// The pin may lie past the end of the table. Connecting pin 2 of a row without pins also writes 0
// to pins 0 and 1, so the lower pins read as unconnected.
void ConnectPhaseInput(SceneDoc& doc, int32_t row, int32_t pin, RUID id) {
  if (!HasRow(doc, row) || pin < 0) return;
  if (doc.GetSafeType(A_PHASE, row, PHASE_INPUTS) != DT_NOD) doc.MakeNode(A_PHASE, row, PHASE_INPUTS);
  doc.SetLongId(id, A_PHASE, row, PHASE_INPUTS, pin);
  // Pins below it that the table grew over are unconnected.
  for (int32_t i = 0; i < pin; ++i)
    if (doc.GetSafeType(A_PHASE, row, PHASE_INPUTS, i) != DT_LONGID) doc.SetLongId(0, A_PHASE, row, PHASE_INPUTS, i);
  // Clears this row's flag alone. Rows fed by it keep theirs, and IsPhaseSolved finds them out of
  // date by walking up their inputs.
  doc.SetInt(0, A_PHASE, row, PHASE_SOLVED);
}

// Removes the pin itself, so later pins move down: taking pin 1 from A, B, C leaves C as pin 1. To
// empty a pin and keep the numbering, connect RUID 0 instead.
void DisconnectPhaseInput(SceneDoc& doc, int32_t row, int32_t pin) {
  if (pin < 0 || pin >= PhasePinCount(doc, row)) return;
  doc.DeleteItems(1, A_PHASE, row, PHASE_INPUTS, pin);
  doc.SetInt(0, A_PHASE, row, PHASE_SOLVED);
}

void SetRootPhase(SceneDoc& doc, int32_t row) {
  // A negative row stores 0, which leaves the scene without a root.
  doc.SetLongId(row < 0 ? 0 : PhaseRowRuid(doc, row), A_SCENE, SCENE_ROOTPHASE);
}

bool IsRootPhase(const SceneDb& db, int32_t row) {
  const RUID id = PhaseRowRuid(db, row);
  // The test for 0 matters when no root is set: the stored 0 would otherwise match a row without a
  // RUID.
  return id != 0 && id == RuidAt(db, A_SCENE, SCENE_ROOTPHASE);
}

// The stored flag alone is not enough; the connected rows upstream must be solved as well, so an
// edit far up the graph shows here.
bool IsPhaseSolved(const SceneDb& db, int32_t row) {
  if (!HasRow(db, row)) return false;
  std::vector<uint8_t> onPath(TableRows(db, A_PHASE), 0);
  return SolvedWalk(db, row, onPath);
}

bool IsPhaseReachable(const SceneDb& db, int32_t row) {
  if (!HasRow(db, row)) return false;
  std::vector<uint8_t> onPath(TableRows(db, A_PHASE), 0);
  return ReachWalk(db, row, onPath);
}

bool PhaseCycleFrom(const SceneDb& db, int32_t row, std::vector<uint8_t>& marks) {
  // The record of explored rows is new for each call, while marks belongs to the caller and must
  // hold zeros for the rows to be walked.
  std::vector<uint8_t> done(marks.size(), 0);
  return CycleWalk(db, row, marks, done);
}

bool PhaseGraphHasCycle(const SceneDb& db) {
  // One vector serves all starting rows, since CycleWalk takes its marks back before it returns.
  // Starting from each row also finds loops that the root does not reach.
  std::vector<uint8_t> marks(TableRows(db, A_PHASE), 0);
  for (int32_t r = 0, n = TableRows(db, A_PHASE); r < n; ++r)
    if (PhaseCycleFrom(db, r, marks)) return true;
  return false;
}

void ClearPhaseSelection(SceneDoc& doc) {
  const ListPath l(A_SCENE, SCENE_CHOSENPHASES, -1);
  const int32_t n = l.Length(doc);
  if (n > 0) doc.DeleteItems(n, A_SCENE, SCENE_CHOSENPHASES, 0);
}

bool IsPhaseSelected(const SceneDb& db, int32_t row) {
  const RUID id = PhaseRowRuid(db, row);
  return id != 0 && HasSortedRuid(db, id, A_SCENE, SCENE_CHOSENPHASES);
}

void SetPhaseSelected(SceneDoc& doc, int32_t row, bool on) {
  const RUID id = PhaseRowRuid(doc, row);
  // The selection stores RUIDs, so a row that does not exist or has none cannot be selected and
  // the call changes nothing.
  if (id == 0) return;
  if (on)
    InsertSortedRuid(doc, id, A_SCENE, SCENE_CHOSENPHASES);
  else
    RemoveSortedRuid(doc, id, A_SCENE, SCENE_CHOSENPHASES);
}

int32_t FindOverlappingPhase(const SceneDb& db, Point pos, Point size, int32_t skip) {
  // Corners are put in order first, so a size with a negative width or height still describes a
  // proper box.
  const double x0 = std::min(pos.x, pos.x + size.x), x1 = std::max(pos.x, pos.x + size.x);
  const double y0 = std::min(pos.y, pos.y + size.y), y1 = std::max(pos.y, pos.y + size.y);
  for (int32_t r = 0, n = TableRows(db, A_PHASE); r < n; ++r) {
    if (r == skip || !HasRow(db, r)) continue;
    // The fallbacks are the position and size that NewPhaseRow gives, so a row lacking them is
    // tested as a new one would be.
    const Point p = PointAt(db, r, PHASE_VIEWPOS, Point(0, 0));
    const Point s = PointAt(db, r, PHASE_VIEWSIZE, Point(2, 1));
    const double u0 = std::min(p.x, p.x + s.x), u1 = std::max(p.x, p.x + s.x);
    const double v0 = std::min(p.y, p.y + s.y), v1 = std::max(p.y, p.y + s.y);
    // Touching edges count as overlap: a box of 2 by 1 at (0,0) and another at (2,0) share the
    // edge x = 2, so the second is reported.
    if (u0 <= x1 && x0 <= u1 && v0 <= y1 && y0 <= v1) return r;
  }
  return -1;
}

// Empties the output lists but leaves the lists themselves in place. The solved flag is cleared
// with them, and is written just when it was set.
void ClearPhaseRowOutputs(SceneDoc& doc, int32_t row) {
  if (!HasRow(doc, row)) return;
  if (PhaseRow(doc, row).Int(PHASE_SOLVED, 0) != 0) doc.SetInt(0, A_PHASE, row, PHASE_SOLVED);
  auto clear = [&](const Range& r) {
    for (int32_t a = r.first; a <= r.last; ++a) {
      const int32_t t = doc.GetSafeType(A_PHASE, row, a);
      if (t != DT_NOD && t != DT_LIS) continue;
      const int32_t n = doc.GetCount(A_PHASE, row, a);
      if (n > 0) doc.DeleteItems(n, A_PHASE, row, a, 0);
    }
  };
  for (const Range& r : kShotOutputs) clear(r);
  for (const Range& r : kObjectOutputs) clear(r);
  for (const Range& r : kTrackerOutputs) clear(r);
}

// Moves a phase's animated and frame parameters by d frames when its main object belongs to the
// given shot. A phase without a main object, or with one on another shot, is left alone.
void ShiftPhaseParams(SceneDb& db, int32_t row, int32_t shot, int32_t d) {
  if (d == 0 || !HasRow(db, row)) return;
  const RUID main = RuidAt(db, A_PHASE, row, PHASE_MAINOBJ);
  const int32_t o = main == 0 ? -1 : FindRowByRuid(db, main, A_OBJECT, OBJ_RUID);
  if (o < 0 || ObjectRow(db, o).Shot() != shot) return;
  // Parameters stored as lists are treated as key lists and shifted whole, whatever the kind;
  // plain integers need the kind's table below to tell frame numbers from other values.
  for (int32_t a = PHASE_PARAM0, n = db.GetSafeCount(A_PHASE, row); a < n; ++a)
    if (db.GetSafeType(A_PHASE, row, a) == DT_LIS) {
      const int32_t path[3] = {A_PHASE, row, a};
      ShiftKeyList(db, path, d);
    }
  // The prototype serves only to reach the kind's parameter table. A kind without a class ends
  // here, with its key lists already shifted.
  std::unique_ptr<PhaseNode> proto = NewPhaseObject(PhaseRow(db, row).Kind(), nullptr, -1);
  if (!proto) return;
  const SettingDef* table = nullptr;
  const int32_t n = proto->GetParmTable(&table, 0);
  const int32_t frames = ShotRow(db, shot).FrameCount();
  for (int32_t i = 0; table && i < n; ++i) {
    const SettingDef& e = table[i];
    // Picks entries that are frame numbers stored among the phase row's parameters; shifting any
    // other integer would change a setting that has nothing to do with time.
    if (e.code != DC_FRAME || e.attr != A_PHASE || e.index[1] < PHASE_PARAM0) continue;
    const int32_t a = e.index[1];
    if (db.GetSafeType(A_PHASE, row, a) != DT_INT) continue;
    const int32_t x = db.GetInt(A_PHASE, row, a);
    // Negative values are not moved, so they keep their meaning instead of being clamped to frame
    // 0.
    if (x < 0) continue;
    // With 100 frames, 95 shifted by 10 stops at 99 and 5 shifted by -10 stops at 0. The inner max
    // keeps the upper bound from falling below the lower one when the shot has no frames.
    const int32_t y = std::clamp(x + d, 0, std::max(frames - 1, 0));
    if (y != x) db.SetInt(y, A_PHASE, row, a);
  }
}

// Adds up what each node's UpgradeParams answers; rows whose kind has no class are passed over and
// add nothing.
int32_t UpgradeAllPhases(SceneDoc& doc) {
  int32_t sum = 0;
  for (int32_t r = 0, n = TableRows(doc, A_PHASE); r < n; ++r)
    if (std::unique_ptr<PhaseNode> ph = MakePhase(doc, r)) sum += ph->UpgradeParams();
  return sum;
}

void RemoveShotFromPhases(SceneDoc& doc, int32_t k) {
  RemoveElement(doc, k, SceneRowRuid(doc, A_SHOT, k, SHOT_RUID), A_PHASE_SHOT_RUID, kShotOutputs);
}

void RemoveObjectFromPhases(SceneDoc& doc, int32_t k) {
  RemoveElement(doc, k, SceneRowRuid(doc, A_OBJECT, k, OBJ_RUID), A_PHASE_OBJ_RUID, kObjectOutputs);
}

void RemoveTrackerFromPhases(SceneDoc& doc, int32_t k) {
  const RUID id = SceneRowRuid(doc, A_TRACKER, k, TRACKER_RUID);
  // The id was read beforehand because it is needed again below, for the sorted tracker sets that
  // are searched by RUID and not by index.
  RemoveElement(doc, k, id, A_PHASE_TRK_RUID, kTrackerOutputs);
  // Without a RUID there is nothing to look for in the sorted sets.
  if (id == 0) return;
  for (int32_t r = 0, n = TableRows(doc, A_PHASE); r < n; ++r) {
    RemoveSortedRuid(doc, id, A_PHASE, r, PHASE_TRKSET);
    RemoveSortedRuid(doc, id, A_PHASE, r, A_PHASE_TRKSEL);
  }
}

bool HasSortedRuid(const SceneDb& db, RUID id, int32_t a0, int32_t a1, int32_t a2) {
  const ListPath l(a0, a1, a2);
  // An absent list has length 0, so the search gives 0 and the answer is false without a read.
  const int32_t i = l.LowerBound(db, id);
  return i < l.Length(db) && l.At(db, i) == id;
}

bool RemoveSortedRuid(SceneDoc& doc, RUID id, int32_t a0, int32_t a1, int32_t a2) {
  const ListPath l(a0, a1, a2);
  const int32_t i = l.LowerBound(doc, id);
  // False covers both an absent list and a missing id, so callers may ask for removal without
  // checking first.
  if (i >= l.Length(doc) || l.At(doc, i) != id) return false;
  if (l.n == 2)
    doc.DeleteItems(1, a0, a1, i);
  else
    doc.DeleteItems(1, a0, a1, a2, i);
  return true;
}

bool InsertSortedRuid(SceneDoc& doc, RUID id, int32_t a0, int32_t a1, int32_t a2) {
  const ListPath l(a0, a1, a2);
  // A missing list is created on first use, while a value of another type is left as it is and the
  // insert is refused.
  if (!l.Exists(doc)) {
    if (doc.GetSafeType(a0, a1, a2) != DT_NUL) return false;  // something else stands there
    // The scene keeps its selection in a table, as new scenes make it.
    const RUID none = 0;
    if (a0 == A_SCENE)
      doc.MakeNode(a0, a1);
    else
      doc.MakeList(DT_LONGID, &none, 8, a0, a1, a2);
  }
  const int32_t i = l.LowerBound(doc, id);
  // The id is already there, so the list stays free of duplicates and false tells the caller
  // nothing changed.
  if (i < l.Length(doc) && l.At(doc, i) == id) return false;
  // Opens a gap at the search position and fills it, which keeps the ascending order the binary
  // search relies on: 20 put into 10, 30 goes to index 1.
  if (l.n == 2) {
    doc.InsertItems(1, a0, a1, i);
    doc.SetLongId(id, a0, a1, i);
  } else {
    doc.InsertItems(1, a0, a1, a2, i);
    doc.SetLongId(id, a0, a1, a2, i);
  }
  return true;
}
