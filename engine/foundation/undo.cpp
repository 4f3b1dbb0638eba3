/*
 * Gathers changes into groups and steps back and forth through them. A Begin call opens a group,
 * PutUndo collects its records in pending, and an Accept call wraps them in one unit at the end of
 * undolist, while AbandonUndo rolls them back. UndoStep moves the newest unit to the front of
 * redolist and RedoStep moves it back, so the two lists together form one timeline. Accepting new
 * work empties redolist, after BranchRedoList has had the chance to store its units in a branch
 * point.
 */
#include "foundation/undo.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/crash.h"

int32_t BranchNoQuestions = 0;

namespace {

constexpr int32_t kListStep = 16;  // growth step of the undo pointer lists
constexpr int64_t kMB = 1048576;
constexpr const char* kSelectionName = "Change selection";

UndoHooks g_defaultHooks;
std::atomic<UndoHooks*> g_hooks{nullptr};

// Appends " (N.Nmb)" or " (Nmb)" for units above 1 MB.
void AppendSize(Str& out, int64_t bytes) {
  if (bytes <= kMB) return;
  char buf[64];
  double mb = static_cast<double>(bytes) / static_cast<double>(kMB);
  // One decimal up to and including 10 MB: 1572864 bytes give " (1.5mb)" and 20971520 give "
  // (20mb)".
  if (bytes <= 10 * kMB)
    std::snprintf(buf, sizeof buf, " (%.1fmb)", mb);
  else
    std::snprintf(buf, sizeof buf, " (%.0fmb)", mb);
  out.Append(buf);
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Works on a copy, so a stored limit of 0 levels counts as 1 here while the hooks' own value stays
// as it is.
UndoSettings CheckedSettings(UndoHooks& hooks) {
  UndoSettings s = hooks.Settings();
  s.undoLimit = Clamp(s.undoLimit, 1, 100000);
  s.undoMinimum = Clamp(s.undoMinimum, 1, 100);
  s.undoMemory = Clamp(s.undoMemory, 1, 100000);
  s.undoOverage = Clamp(s.undoOverage, 1, 10000);
  return s;
}

// Resets the no-questions count when a branch redo ends, however it ends.
struct NoQuestionsReset {
  ~NoQuestionsReset() { BranchNoQuestions = 0; }
};

}  // namespace

UndoHooks* SetUndoHooks(UndoHooks* hooks) { return g_hooks.exchange(hooks); }

UndoHooks& CurrentUndoHooks() {
  UndoHooks* h = g_hooks.load();
  return h ? *h : g_defaultHooks;
}

// With 2 stored branches this answers 3, one past the "redo current" row, so BranchPoint::Redo
// stops at the point itself.
int32_t UndoHooks::ChooseBranch(UndoMgr&, BranchPoint& bp, bool&) { return bp.BranchCount() + 1; }

// ---- lists -----------------------------------------------------------------

void UndoList::UndoAll() {
  for (int32_t i = Count() - 1; i >= 0; --i) (*this)[i]->Undo();
}

void UndoList::Describe(Str& out) const {
  if (text.Len() > 0) {
    out.AssignStr(text);
  } else if (Count() == 1) {
    (*this)[0]->Describe(out);
  } else if (Count() == 0) {
    out.Assign("(no undo items?)");
  } else {
    Str first;
    (*this)[0]->Describe(first);
    out.Format("%s + %d more", first.Text(), Count() - 1);
  }
}

int64_t UndoList::MemSize() const {
  int64_t n = 0;
  for (int32_t i = 0; i < Count(); ++i) n += (*this)[i]->MemSize();
  return n;
}

IUndo* UndoList::RemoveAt(int32_t i) {
  IUndo* u = (*this)[i];
  if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(Count())) return nullptr;
  IUndo** p = Data();
  // With 5 entries and i = 1, the three pointers at 2 to 4 move down to 1 to 3.
  std::memmove(p + i, p + i + 1, sizeof(IUndo*) * static_cast<std::size_t>(Count() - i - 1));
  SetCount(Count() - 1);
  return u;
}

IUndo* UndoList::PopLast() {
  if (!Count()) return nullptr;
  IUndo* u = Data()[Count() - 1];
  SetCount(Count() - 1);
  return u;
}

void UndoList::InsertAt(int32_t i, IUndo* u) {
  if (i < 0 || i > Count()) {
    ZV_ASSERT_TEXT(false, "(unsigned int)idx <= (unsigned int)cnt");
    // The list takes ownership even when the index is bad, so the caller must not use u
    // afterwards.
    delete u;
    return;
  }
  // The append makes room for one more entry, and Data is read only afterwards in case growth
  // moved the storage. With 4 entries and i = 1, entries 1 to 3 then move to 2 to 4, over the
  // appended copy, and u goes into slot 1.
  Append(u, kListStep);
  IUndo** p = Data();
  std::memmove(p + i + 1, p + i, sizeof(IUndo*) * static_cast<std::size_t>(Count() - 1 - i));
  p[i] = u;
}

void UndoList::TakeAll(UndoList& o) {
  // Without this test the loop would append to the list it is walking and never reach its end.
  if (&o == this) return;
  for (int32_t i = 0; i < o.Count(); ++i) Append(o.Data()[i], kListStep);
  // The pointers now belong to this list, so o only forgets them; DeleteAll would destroy the
  // units just moved.
  o.Clear();
}

// ---- units -----------------------------------------------------------------

AcceptUnit::AcceptUnit(const char* n, UndoList&& recs) : records(static_cast<UndoList&&>(recs)) {
  name.Assign(n ? n : "");
}

void AcceptUnit::Undo() {
  memsize_ = -1;
  // Last to first, because a later record may build on the state an earlier one left.
  for (int32_t i = records.Count() - 1; i >= 0; --i) records[i]->Undo();
}

void AcceptUnit::Redo() {
  memsize_ = -1;
  for (int32_t i = 0; i < records.Count(); ++i) records[i]->Redo();
}

int64_t AcceptUnit::MemSize() const {
  if (memsize_ < 0) memsize_ = records.MemSize();
  return memsize_;
}

CarCdrUndo::~CarCdrUndo() {
  delete first;
  delete second;
}

void CarCdrUndo::Undo() {
  second->Undo();
  first->Undo();
}

void CarCdrUndo::Redo() {
  first->Redo();
  second->Redo();
}

// ---- branch points ---------------------------------------------------------

BranchPoint::~BranchPoint() { DeleteBranch(-1); }

// Stepping back over the point returns to the stretch before the paths divide, so the earlier name
// comes back; Redo puts secondname in its place.
void BranchPoint::Undo() { db->branchname.AssignStr(firstname); }

void BranchPoint::Describe(Str& out) const { out.Format("(%d-way branch)", branches.Count() + 1); }

int64_t BranchPoint::MemSize() const {
  int64_t n = 0;
  for (int32_t i = 0; i < branches.Count(); ++i) n += branches[i]->MemSize();
  return n;
}

void BranchPoint::DeleteBranch(int32_t i) {
  if (i < 0) {
    for (int32_t k = 0; k < branches.Count(); ++k) delete branches[k];
    branches.Clear();
    return;
  }
  UndoList* b = branches[i];
  if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(branches.Count())) return;
  delete b;
  UndoList** p = branches.Data();
  std::memmove(p + i, p + i + 1, sizeof(UndoList*) * static_cast<std::size_t>(branches.Count() - i - 1));
  branches.SetCount(branches.Count() - 1);
}

// Relies on the point already standing at the end of undolist, since RedoToLeaf appends the
// followed units right after it. The chosen branch trades places with the content of redolist,
// which is then redone.
void BranchPoint::Redo() {
  db->branchname.AssignStr(secondname);
  if (branches.Count() == 0 || BranchNoQuestions != 0) return;

  UndoHooks& hooks = *db->hooks_;
  bool toLeaf = hooks.Settings().branchToLeaf;
  int32_t row = hooks.ChooseBranch(*db, *this, toLeaf);
  int32_t b = branches.Count();  // the chooser may have deleted branches
  if (row >= 0 && row < b) {
    // Keep what would have been redone as a branch of its own, then follow row.
    if (db->redolist.Count() > 0) {
      std::unique_ptr<UndoList> cur(new UndoList);
      cur->TakeAll(db->redolist);
      cur->text.AssignStr(db->branchname);
      branches.Append(cur.get(), kListStep);
      cur.release();
    }
    // The current units were appended at the end, so row still names the same branch. With 2
    // branches, row 0 and units in redolist, those units become the third branch, branch 0 moves
    // into redolist and its emptied list is deleted, which leaves 2 again.
    UndoList* chosen = branches[row];
    secondname.AssignStr(chosen->text);
    db->branchname.AssignStr(chosen->text);
    db->redolist.TakeAll(*chosen);
    DeleteBranch(row);
  } else if (row == b) {
    // The current units already wait in redolist, so only their name needs noting.
    secondname.AssignStr(db->branchname);
  } else {
    // Rows above b and negative ones end here: the point has been redone, and this call redoes
    // nothing after it.
    secondname.AssignStr(db->branchname);
    return;
  }
  NoQuestionsReset reset;
  // When set, further branch points met by RedoToLeaf return early and the units in redolist are
  // followed without a choice.
  BranchNoQuestions = toLeaf ? 1 : 0;
  db->RedoToLeaf();
}

// ---- the manager -----------------------------------------------------------

UndoMgr::UndoMgr() : UndoMgr(CurrentUndoHooks()) {}

UndoMgr::~UndoMgr() = default;

void UndoMgr::RedoToLeaf() {
  // The count is read afresh on each turn, because the Redo of a branch point can exchange or use
  // up redolist.
  while (redolist.Count() > 0) {
    IUndo* u = redolist.RemoveAt(0);
    undolist.Append(u, kListStep);
    u->Redo();
  }
}

// Remembers the current selection count, and tells the hooks only when it has moved since the last
// note. AbandonUndo passes false, so a rolled-back selection is noted silently.
void UndoMgr::NoteSelection(bool notify) {
  UndoHooks& h = *hooks_;
  int64_t c = h.SelectionChangeCount();
  if (notify && c != selectionNoted_) h.NotifySelectionChanged();
  selectionNoted_ = c;
}

void UndoMgr::BeginUndo() {
  ZV_ASSERT_TEXT(!holding, "!holding");
  if (holding) return;
  holding = 1;
  merged_ = mergedChanged_ = false;
}

// Takes the newest unit off undolist and makes it pending[0] when its description equals name.
// AcceptPending then adds the new records to it, and AbandonUndo puts it back. A count equal to
// dlgstart means that the newest unit is from before the open dialog group, so it is not reopened.
void UndoMgr::BeginUndoMerge(const char* name) {
  ZV_ASSERT_TEXT(!holding, "!holding");
  if (holding) return;
  // With units waiting to be redone the new work starts a branch at the newest
  // unit; merging into that unit would put the branch behind the work it was
  // recorded on.
  if (undolist.Count() > 0 && undolist.Count() != dlgstart && redolist.Count() == 0) {
    Str d;
    undolist.Last()->Describe(d);
    if (std::strcmp(d.Text(), name ? name : "") == 0) {
      pending.Append(undolist.PopLast(), kListStep);
      holding = 1;
      merged_ = true;
      mergedChanged_ = changed > 0;
      // Accepting the group raises changed again, so a merge adds nothing: 3 goes to 2 here and
      // back to 3. mergedChanged_ lets AbandonUndo restore the count as well.
      if (changed > 0) --changed;
      return;
    }
  }
  BeginUndo();
}

void UndoMgr::PutUndo(IUndo* rec) {
  std::unique_ptr<IUndo> r(rec);
  // From here r owns the record, so each early return deletes it.
  if (!r || suppress > 0) return;  // a suppressed change stays made and is not kept
  ZV_ASSERT_TEXT(holding, "holding");
  ZV_ASSERT_TEXT(!trap_put_recurse, "!trap_put_recurse");
  if (!holding || trap_put_recurse) return;
  trap_put_recurse = true;
  // Ownership is given up only once the append has returned; if it throws, r still frees the
  // record.
  pending.Append(r.get(), kListStep);
  r.release();
  trap_put_recurse = false;
}

void UndoMgr::AcceptPending(const char* name) {
  // Has to come before the new unit is appended, because a branch point must stand ahead of the
  // work that starts the new path. Whatever it leaves in redolist is deleted below.
  BranchRedoList();
  AcceptUnit* unit = nullptr;
  if (merged_ && pending.Count() > 0) {
    // Continue the reopened unit instead of nesting it inside a new one.
    unit = dynamic_cast<AcceptUnit*>(pending[0]);
    if (unit) {
      pending.RemoveAt(0);
      unit->records.TakeAll(pending);
      unit->RecordsChanged();
      unit->name.Assign(name ? name : "");
    }
  }
  // Also taken when the reopened unit is not an AcceptUnit, such as a CarCdrUndo; it then becomes
  // the first record of the new unit.
  if (!unit) unit = new AcceptUnit(name, static_cast<UndoList&&>(pending));
  undolist.Append(unit, kListStep);
  redolist.DeleteAll();
  ++changed;
  ++generation;
  holding = 0;
  substart = -1;
  merged_ = mergedChanged_ = false;
  TrimUndoMemory();
}

void UndoMgr::AcceptUndo(const char* name) {
  ZV_ASSERT_TEXT(holding, "holding");
  if (!holding) return;
  // BeginWholeTree raised suppress once, so each way of closing such a group has to lower it once.
  if (holding == 2) --suppress;
  // An empty group leaves no unit behind and does not touch redolist, so undone work can still be
  // redone.
  if (pending.Count() == 0) {
    holding = 0;
    substart = -1;
    merged_ = mergedChanged_ = false;
    return;
  }
  AcceptPending(name);
  NoteSelection(true);
}

void UndoMgr::AcceptSelectionUndo() {
  ZV_ASSERT_TEXT(holding, "holding");
  if (!holding) return;
  if (holding == 2) --suppress;
  bool any = pending.Count() > 0;
  if (any) {
    BranchRedoList();
    undolist.Append(new AcceptUnit(kSelectionName, static_cast<UndoList&&>(pending)), kListStep);
    redolist.DeleteAll();
    int32_t c = undolist.Count();
    if (c < 2) {
      ++changed;
    } else if (dlgstart < 0 || c - 2 >= dlgstart) {
      // Never joins a unit from before an open dialog group.
      Str d;
      undolist[c - 2]->Describe(d);
      if (std::strcmp(d.Text(), kSelectionName) == 0) {
        // A pair describes itself by its newer half, so it matches again next time. Three
        // selection changes in a row end as ((1, 2), 3), which is one step.
        IUndo* newer = undolist.PopLast();
        IUndo* older = undolist.PopLast();
        undolist.Append(new CarCdrUndo(older, newer), kListStep);
      }
    }
  }
  holding = 0;
  substart = -1;
  merged_ = mergedChanged_ = false;
  if (any) {
    ++generation;
    TrimUndoMemory();
    NoteSelection(true);
  }
}

void UndoMgr::AbandonUndo() {
  ZV_ASSERT_TEXT(holding, "holding");
  if (!holding) return;
  // With a reopened unit and 3 new records, pending holds 4 entries and the loop stops at 1, so
  // the unit's earlier changes stay made.
  int32_t keep = merged_ ? 1 : 0;  // a reopened unit goes back as it was accepted
  while (pending.Count() > keep) {
    std::unique_ptr<IUndo> r(pending.PopLast());
    r->Undo();
  }
  if (merged_) {
    undolist.Append(pending.PopLast(), kListStep);
    if (mergedChanged_) ++changed;
  }
  if (holding == 2) --suppress;
  NoteSelection(false);
  holding = 0;
  substart = -1;
  merged_ = mergedChanged_ = false;
}

void UndoMgr::MarkSubUndo() {
  ZV_ASSERT_TEXT(holding, "holding");
  if (!holding) return;
  // The mark is a length: with 5 records pending, those from index 5 on belong to the sub-group.
  substart = pending.Count();
}

int32_t UndoMgr::RollbackSubUndo() {
  ZV_ASSERT_TEXT(substart >= 0, "substart >= 0");
  if (substart < 0) return pending.Count();
  while (pending.Count() > substart) {
    std::unique_ptr<IUndo> r(pending.PopLast());
    r->Undo();
  }
  // The mark stays set, so more records can be added and rolled back to the same place until the
  // group is closed.
  return pending.Count();
}

void UndoMgr::BeginWholeTree(IUndo* saved) {
  holding = 2;
  merged_ = mergedChanged_ = false;
  pending.Append(saved, kListStep);
  // From here PutUndo deletes the records it is given, as saved stands for the whole group.
  ++suppress;
}

void UndoMgr::AcceptMondo(const char* name) {
  ZV_ASSERT_TEXT(holding == 2, "holding == 2");
  if (holding != 2) return;
  --suppress;
  AcceptPending(name);
}

void UndoMgr::BeginDialogUndo() {
  ZV_ASSERT_TEXT(!holding, "!holding");
  if (holding) return;
  BranchRedoList();
  // The outer dlgstart takes the high half and suppress the low half; the unsigned cast keeps a
  // negative suppress out of the high half. An outer dlgstart of -1 with suppress 2 is stored as
  // 0xFFFFFFFF00000002, and PopDialog reads back -1 and 2.
  dlgstack.Append((static_cast<int64_t>(dlgstart) << 32) | static_cast<uint32_t>(suppress), kListStep);
  dlgchanged.Append(changed, kListStep);
  // Read after BranchRedoList, which may append a branch point. Units from this index on belong to
  // the dialog.
  dlgstart = undolist.Count();
  // Records are kept inside the dialog even if the outer level suppresses them; AcceptDialogUndo
  // looks at the outer value when it closes the group.
  suppress = 0;
  redolist.DeleteAll();
}

void UndoMgr::PopDialog() {
  int32_t top = dlgstack.Count() - 1;
  int64_t e = dlgstack[top];
  dlgstart = static_cast<int32_t>(e >> 32);
  suppress = static_cast<int32_t>(static_cast<uint32_t>(e));
  dlgstack.SetCount(top);
  dlgchanged.SetCount(top);
}

void UndoMgr::AcceptDialogUndo(const char* name) {
  bool ok = !holding && dlgstart >= 0 && dlgstack.Count() > 0;
  ZV_ASSERT_TEXT(ok, "!holding && dlgstart >= 0");
  if (!ok) return;
  if (undolist.Count() > dlgstart) {
    UndoList units;
    for (int32_t i = dlgstart; i < undolist.Count(); ++i) {
      IUndo* u = undolist[i];
      // AcceptUnit::Redo will call Redo on this point from inside the unit. Without branches it
      // returns early and leaves redolist alone.
      if (auto* bp = dynamic_cast<BranchPoint*>(u)) bp->DeleteBranch(-1);
      units.Append(u, kListStep);
    }
    // The pointers now belong to units, so undolist is cut short without deleting them.
    undolist.SetCount(dlgstart);
    std::unique_ptr<AcceptUnit> unit(new AcceptUnit(name, static_cast<UndoList&&>(units)));
    // If the outer level suppresses records, unit keeps its pointer and deletes the dialog's units
    // on leaving the block, while the changes stay made.
    int32_t outerSuppress = static_cast<int32_t>(static_cast<uint32_t>(dlgstack[dlgstack.Count() - 1]));
    if (outerSuppress <= 0) undolist.Append(unit.release(), kListStep);
  }
  redolist.DeleteAll();
  PopDialog();
}

void UndoMgr::CancelDialogUndo() {
  int32_t duc = dlgstack.Count() - 1;
  bool ok = !holding && dlgstart >= 0 && duc >= 0;
  ZV_ASSERT_TEXT(ok, "!holding && dlgstart >= 0 && duc >= 0");
  if (!ok) return;
  // Units undone inside the dialog build on the units about to be cancelled:
  // they can never be redone.
  redolist.DeleteAll();
  bool undone = false;
  while (undolist.Count() > dlgstart) {
    std::unique_ptr<IUndo> u(undolist.PopLast());
    u->Undo();
    undone = true;
  }
  if (undone) ++generation;
  // The scene is as it was when the dialog opened: so is its change count,
  // unless a save inside the dialog wrote what has now been taken back.
  const int32_t before = dlgchanged[duc];
  // If changed was 5 at the start and is 8 now, it returns to 5. If it has since dropped to 0, it
  // becomes 1 when something was undone.
  if (changed >= before) changed = before;
  else if (undone) ++changed;
  PopDialog();
}

void UndoMgr::ClearUndo() {
  ZV_ASSERT_TEXT(!holding, "!holding");
  if (holding) return;
  undolist.DeleteAll();
  ZV_ASSERT_TEXT(pending.Count() == 0, "pending.Count() == 0");
  redolist.DeleteAll();
  substart = -1;
  dlgstart = -1;
}

void UndoMgr::UndoStep(bool retract) {
  ZV_ASSERT_TEXT(!holding, "!holding");
  if (holding) return;
  int32_t c = undolist.Count();
  // Inside a dialog, stepping stops at its first unit: with dlgstart 4 and 4 units there is
  // nothing to undo.
  if (c == 0 || (dlgstart >= 0 && dlgstart >= c)) return;
  IUndo* u = undolist.PopLast();
  u->Undo();
  redolist.InsertAt(0, u);
  // A plain undo counts as one more change, while a retract takes one off: 3 becomes 4 or 2.
  changed += retract ? -1 : 1;
  ++generation;
}

void UndoMgr::RedoStep() {
  ZV_ASSERT_TEXT(!holding, "!holding");
  if (holding) return;
  if (redolist.Count() == 0) return;
  IUndo* u = redolist.RemoveAt(0);
  undolist.Append(u, kListStep);  // a branch point relies on standing on the undo stack
  ++changed;
  ++generation;
  u->Redo();
}

bool UndoMgr::GetUndoText(Str& out, int32_t n) const {
  int32_t c = undolist.Count();
  if (n < 0 || n >= c) return false;
  // n counts back from the newest: with 5 units, 0 is index 4 and 4 is index 0.
  int32_t i = c - n - 1;
  if (dlgstart >= 0 && i < dlgstart) return false;
  // Describe replaces its target's content, so the name goes through d to keep what out already
  // holds.
  Str d;
  undolist[i]->Describe(d);
  out.AppendStr(d);
  AppendSize(out, undolist[i]->MemSize());
  return true;
}

bool UndoMgr::GetRedoText(Str& out, int32_t n) const {
  if (n < 0 || n >= redolist.Count()) return false;
  Str d;
  redolist[n]->Describe(d);
  out.AppendStr(d);
  AppendSize(out, redolist[n]->MemSize());
  return true;
}

void UndoMgr::DeleteOldest(int32_t n) {
  if (n <= 0) return;
  if (n > undolist.Count()) n = undolist.Count();
  IUndo** p = undolist.Data();
  for (int32_t i = 0; i < n; ++i) {
    IUndo* u = p[i];
    // The slot is cleared first, so the list holds no pointer to a unit while that unit is being
    // destroyed.
    p[i] = nullptr;
    delete u;
  }
  std::memmove(p, p + n, sizeof(IUndo*) * static_cast<std::size_t>(undolist.Count() - n));
  undolist.SetCount(undolist.Count() - n);
}

void UndoMgr::TrimUndoMemory() {
  // Deleting from the front would shift the units under dlgstart, so nothing is trimmed while a
  // dialog group is open.
  if (dlgstart >= 0) return;
  UndoSettings s = CheckedSettings(*hooks_);
  // 1. The count limit.
  if (undolist.Count() > s.undoLimit) DeleteOldest(undolist.Count() - s.undoLimit);

  // 2. From the newest unit back, the unit j whose size takes the sum past the limit.
  const int64_t memLimit = static_cast<int64_t>(s.undoMemory) * kMB;
  const int64_t overLimit = static_cast<int64_t>(s.undoOverage) * kMB;
  int32_t c = undolist.Count();
  int64_t sum = 0;
  int32_t j = -1;
  // Take sizes of 3, 3, 3, 60 and 50 MB, oldest first, with a maximum of 100 and an overage of 5.
  // The sum goes 50, 110, so j is 3; the older units then add up to 3, 6, so k is 1 and units 0
  // and 1 may go.
  for (int32_t i = c - 1; i >= 0; --i) {
    sum += undolist[i]->MemSize();
    if (sum > memLimit) {
      j = i;
      break;
    }
  }
  if (j < 0) return;
  // 3. Older units stay while together they are under the overage allowance;
  //    k is the unit that reaches it.
  int64_t over = 0;
  int32_t k = -1;
  for (int32_t i = j - 1; i >= 0; --i) {
    over += undolist[i]->MemSize();
    if (over >= overLimit) {
      k = i;
      break;
    }
  }
  if (k < 0) return;
  // 4. Unit k and every older one go, but the minimum number of units stays.
  int32_t room = c > s.undoMinimum ? c - s.undoMinimum : 0;
  // k is an index, so k + 1 units are due. With 14 units, a minimum of 12 and k = 5, only 2 go
  // instead of 6.
  DeleteOldest(k + 1 < room ? k + 1 : room);
}

bool UndoMgr::FreeOldestUndo() {
  if (dlgstart >= 0 || undolist.Count() == 0) return false;
  // Pays no heed to undoMinimum, unlike TrimUndoMemory, so repeated calls can empty the list.
  delete undolist.RemoveAt(0);
  return true;
}

void UndoMgr::BranchRedoList() {
  if (redolist.Count() == 0) return;
  UndoHooks& h = *hooks_;
  UndoSettings s = h.Settings();
  if (!s.branchAsked) {
    bool yes = h.AskEnableBranching();
    h.StoreBranching(yes);
    // s was copied before the question was answered, so it has to be updated as well as the stored
    // setting.
    s.undoBranching = yes;
  }
  // redolist stays as it is here, and the callers delete its units.
  if (!s.undoBranching) return;

  // The split lies at the end of undolist. A point already standing there is reused; one that was
  // just undone is next in redolist and moves back across; otherwise a new one is made.
  BranchPoint* bp = dynamic_cast<BranchPoint*>(undolist.Last());
  if (!bp) {
    bp = dynamic_cast<BranchPoint*>(redolist[0]);
    if (bp) {
      redolist.RemoveAt(0);
      undolist.Append(bp, kListStep);
    } else {
      bp = new BranchPoint(this);
      bp->firstname.AssignStr(branchname);
      undolist.Append(bp, kListStep);
    }
  }
  // redolist can be empty here if the point moved back was its only entry. After undoing 2 of 5
  // units, undolist holds 3 units and the point, and the point holds the other 2 as a branch, so
  // it reads "(2-way branch)".
  if (redolist.Count() > 0) {
    std::unique_ptr<UndoList> br(new UndoList);
    br->TakeAll(redolist);
    br->text.AssignStr(bp->secondname);
    bp->branches.Append(br.get(), kListStep);
    br.release();
  }
  // The old name was saved with the branch above; the new path starts without one.
  bp->secondname.Clear();
  branchname.Clear();
}
