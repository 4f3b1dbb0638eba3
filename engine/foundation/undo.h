// Undo framework: records and the units built from them, the undo manager with
// its groups (merged, sub-group marks, whole-tree and dialog groups), stepping
// back and forth, memory limits, and branching undo, which keeps undone work as
// branches when new work is done.
#pragma once

#include <cstdint>

#include "foundation/str.h"
#include "foundation/tab.h"

// Interface of every undo record and unit.
class IUndo {
 public:
  IUndo() = default;
  IUndo(const IUndo&) = delete;
  IUndo& operator=(const IUndo&) = delete;
  virtual ~IUndo() = default;
  // Reverts the change.
  virtual void Undo() = 0;
  // Makes the change again.
  virtual void Redo() = 0;
  // Writes the display name into out, replacing its content.
  virtual void Describe(Str& out) const = 0;
  // Bytes the record is counted as holding.
  virtual int64_t MemSize() const = 0;
};

// Owned records or units, with a name (empty unless a redo branch was named).
class UndoList : public Tab<IUndo*> {
 public:
  UndoList() = default;
  ~UndoList() { DeleteAll(); }
  UndoList(UndoList&&) = default;
  UndoList& operator=(UndoList&& o) noexcept {
    if (this != &o) {
      DeleteAll();
      Tab<IUndo*>::operator=(static_cast<Tab<IUndo*>&&>(o));
      text = static_cast<Str&&>(o.text);
    }
    return *this;
  }

  // Undo on every record, last to first.
  void UndoAll();
  // The list's text; else the only record's; "(no undo items?)" when empty;
  // else "<first> + <n> more".
  void Describe(Str& out) const;
  int64_t MemSize() const;

  // The newest (last) entry, null when empty.
  IUndo* Last() const { return Count() ? Data()[Count() - 1] : nullptr; }
  // Removes entry i and hands it over; the later ones move down.
  IUndo* RemoveAt(int32_t i);
  // Removes the last entry and hands it over (null when empty).
  IUndo* PopLast();
  // Inserts u before entry i (i <= Count()).
  void InsertAt(int32_t i, IUndo* u);
  // Moves every entry of o (in order) to the end of this list; o's text stays.
  void TakeAll(UndoList& o);

  Str text;
};

// The unit made by accepting a group.
class AcceptUnit final : public IUndo {
 public:
  AcceptUnit(const char* name, UndoList&& records);
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { out.AssignStr(name); }
  int64_t MemSize() const override;
  // Call after changing records directly.
  void RecordsChanged() { memsize_ = -1; }

  Str name;
  UndoList records;

 private:
  mutable int64_t memsize_ = -1;  // cached sum; a record's size can change only by undo or redo
};

// Two units undone and redone as one step (runs of selection changes).
class CarCdrUndo final : public IUndo {
 public:
  CarCdrUndo(IUndo* first, IUndo* second) : first(first), second(second) {}
  ~CarCdrUndo() override;
  void Undo() override;
  void Redo() override;
  void Describe(Str& out) const override { second->Describe(out); }
  int64_t MemSize() const override { return first->MemSize() + second->MemSize(); }

  IUndo* first;   // older, owned
  IUndo* second;  // newer, owned
};

class UndoMgr;

// Keeps undone work as branches at the place where the paths divide.
class BranchPoint final : public IUndo {
 public:
  explicit BranchPoint(UndoMgr* db) : db(db) {}
  ~BranchPoint() override;
  void Undo() override;
  void Redo() override;
  // "(N-way branch)", N = stored branches + 1.
  void Describe(Str& out) const override;
  int64_t MemSize() const override;

  int32_t BranchCount() const { return branches.Count(); }
  UndoList& Branch(int32_t i) { return *branches[i]; }
  // Deletes branch i with its units; a negative i deletes every branch.
  void DeleteBranch(int32_t i);

  UndoMgr* db;
  Tab<UndoList*> branches;  // owned; units in redo order (next to redo first)
  Str firstname;            // the branch name current when the point was made
  Str secondname;           // the branch followed after the point
};

// While non-zero, redoing a branch point never asks which branch to follow.
extern int32_t BranchNoQuestions;

// Preference values the manager works with.
struct UndoSettings {
  int32_t undoLimit = 200;     // maximum undo levels, 1..100000
  int32_t undoMinimum = 12;    // minimum undo levels, 1..100
  int32_t undoMemory = 100;    // undo maximum, MB
  int32_t undoOverage = 5;     // undo overage, MB
  bool undoBranching = true;   // keep undone work as branches
  bool branchAsked = false;    // the branching question was asked once
  bool branchToLeaf = false;   // initial state of "To leaf without questions"
};

// What the manager needs of the user interface and the preference store. The
// base class is the headless form: it keeps its own settings, answers the
// branching question with the current setting and leaves branches undone.
class UndoHooks {
 public:
  virtual ~UndoHooks() = default;
  virtual UndoSettings Settings() { return settings; }
  // Asks once whether new work after undos should keep a branch.
  virtual bool AskEnableBranching() { return settings.undoBranching; }
  // Stores the answer to that question and notes that it was asked.
  virtual void StoreBranching(bool on) {
    settings.undoBranching = on;
    settings.branchAsked = true;
  }
  // Lets the user choose the branch to redo at bp: answers a row (0..b-1 a
  // stored branch, b redo current, b+1 or -1 leave undone) and the state of
  // "To leaf without questions" in toLeaf (preset from the settings).
  virtual int32_t ChooseBranch(UndoMgr& mgr, BranchPoint& bp, bool& toLeaf);
  // The program-wide count of selection changes.
  virtual int64_t SelectionChangeCount() { return 0; }
  // Tells snooping remote clients that the selection changed.
  virtual void NotifySelectionChanged() {}

  UndoSettings settings;
};

// Installs the hooks (null restores the headless default); returns the previous ones.
UndoHooks* SetUndoHooks(UndoHooks* hooks);
UndoHooks& CurrentUndoHooks();

// The undo manager; each scene database is one. It keeps the hooks it was
// made with (the default binds the installed ones) for its settings, its
// questions and its selection notes.
class UndoMgr {
 public:
  UndoMgr();
  explicit UndoMgr(UndoHooks& hooks) : hooks_(&hooks) {}
  UndoMgr(const UndoMgr&) = delete;
  UndoMgr& operator=(const UndoMgr&) = delete;
  virtual ~UndoMgr();

  void BeginUndo();
  // Opens a group that continues the newest unit when it has this name.
  void BeginUndoMerge(const char* name);
  // Adds a record to the open group, taking ownership.
  void PutUndo(IUndo* rec);
  void AcceptUndo(const char* name);
  // Accepts as "Change selection", joining a run of them into one step.
  void AcceptSelectionUndo();
  // Closes the group and rolls its records back.
  void AbandonUndo();
  void MarkSubUndo();
  // Rolls back the records added since the mark; answers the pending length.
  int32_t RollbackSubUndo();
  void AcceptMondo(const char* name);
  void BeginDialogUndo();
  void AcceptDialogUndo(const char* name);
  void CancelDialogUndo();
  void ClearUndo();
  void UndoStep(bool retract = false);
  void RedoStep();
  // Appends the name of the n-th newest undoable unit; false when none.
  bool GetUndoText(Str& out, int32_t n) const;
  // Appends the name of the n-th unit to redo; false when none.
  bool GetRedoText(Str& out, int32_t n) const;
  void TrimUndoMemory();
  // Keeps the redo list as a branch (or leaves it for deletion) before new work.
  void BranchRedoList();
  // Deletes the oldest accepted unit to free memory; false when none may go.
  bool FreeOldestUndo();

  UndoList undolist;   // accepted units, oldest first
  UndoList pending;    // records of the open group
  UndoList redolist;   // undone units, next to redo first
  Str branchname;      // name of the redo branch being followed
  int32_t changed = 0;
  int32_t suppress = 0;
  int32_t holding = 0;  // 0 idle, 1 group open, 2 whole-tree group open
  int32_t substart = -1;
  int32_t dlgstart = -1;
  Tab<int64_t> dlgstack;  // per open dialog group: outer dlgstart << 32 | outer suppress
  Tab<int32_t> dlgchanged;  // per open dialog group: the change count when it opened
  bool trap_put_recurse = false;
  int32_t generation = 0;

 protected:
  // Opens a whole-tree group whose only record is saved.
  void BeginWholeTree(IUndo* saved);

 private:
  friend class BranchPoint;
  void AcceptPending(const char* name);
  void NoteSelection(bool notify);
  void PopDialog();
  void RedoToLeaf();
  void DeleteOldest(int32_t n);

  UndoHooks* hooks_;
  int64_t selectionNoted_ = 0;
  bool merged_ = false;         // pending[0] is a unit reopened by BeginUndoMerge
  bool mergedChanged_ = false;  // and changed was lowered for it
};
