// Undo hooks installed for a fixture's life. A scene database keeps the hooks
// installed when it is made, so declare these before the documents and
// stores that should use them.
#pragma once

#include "foundation/undo.h"

class ScopedUndoHooks : public UndoHooks {
 public:
  // branching false: new work after an undo drops the redo.
  explicit ScopedUndoHooks(bool branching = true) : prev_(SetUndoHooks(this)) { settings.undoBranching = branching; }
  ~ScopedUndoHooks() override { SetUndoHooks(prev_); }
  ScopedUndoHooks(const ScopedUndoHooks&) = delete;
  ScopedUndoHooks& operator=(const ScopedUndoHooks&) = delete;

 private:
  UndoHooks* prev_;
};

// The fixture's documents are made on it; a test points `to` at the form it
// wants them to ask (null: the headless answers).
class UndoRelay final : public ScopedUndoHooks {
 public:
  UndoHooks* to = nullptr;
  UndoSettings Settings() override { return to ? to->Settings() : UndoHooks::Settings(); }
  bool AskEnableBranching() override { return to ? to->AskEnableBranching() : UndoHooks::AskEnableBranching(); }
  void StoreBranching(bool on) override { to ? to->StoreBranching(on) : UndoHooks::StoreBranching(on); }
  int32_t ChooseBranch(UndoMgr& mgr, BranchPoint& bp, bool& toLeaf) override {
    return to ? to->ChooseBranch(mgr, bp, toLeaf) : UndoHooks::ChooseBranch(mgr, bp, toLeaf);
  }
  int64_t SelectionChangeCount() override { return to ? to->SelectionChangeCount() : 0; }
  void NotifySelectionChanged() override {
    if (to) to->NotifySelectionChanged();
  }
};
