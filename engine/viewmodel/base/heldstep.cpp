/*
 * Settles groups of edits on an undo manager by accepting or abandoning them. The two classes
 * remember whether they hold a group, so settling twice does nothing and the destructor rolls back
 * what is still open.
 */
#include "viewmodel/base/heldstep.h"

#include "foundation/threads.h"
#include "foundation/undo.h"

void RunMergedStep(UndoMgr& doc, const char* label, const std::function<void()>& run) {
  doc.BeginUndoMerge(label);
  run();
  doc.AcceptUndo(label);
}

bool RunStoreStep(UndoMgr& store, const char* label, const std::function<bool()>& run) {
  store.BeginUndo();
  const bool ok = run();
  if (ok)
    store.AcceptUndo(label);
  else
    store.AbandonUndo();
  return ok;
}

void RunTrialStep(UndoMgr& store, const std::function<void()>& change, const std::function<void()>& show) {
  store.BeginUndo();
  change();
  show();
  store.AbandonUndo();
}

PreviewStep::~PreviewStep() { Cancel(); }

bool PreviewStep::Show(const std::function<void()>& edit) {
  // The old preview goes first, so holding then tells of somebody else's group.
  if (open_) doc_.AbandonUndo();
  open_ = false;
  if (doc_.holding) return false;
  doc_.BeginUndo();
  open_ = true;
  edit();
  return true;
}

void PreviewStep::Accept() {
  if (open_) doc_.AcceptUndo(label_);
  open_ = false;
}

void PreviewStep::Cancel() {
  if (open_) doc_.AbandonUndo();
  open_ = false;
}

WorkerStep::~WorkerStep() { Abandon(); }

bool WorkerStep::Open(UndoMgr& doc) {
  if (doc_ || doc.holding) return false;
  doc.BeginUndo();
  doc_ = &doc;
  failed_.store(false);
  return true;
}

int32_t WorkerStep::Run(const std::function<int32_t()>& body) {
  // An exception escaping a thread's function would end the program, so it stops here and Close
  // reads the flag.
  try {
    return body();
  } catch (...) {
    ReportThreadException("Unhandled exception in a worker thread");
    failed_.store(true);
    return 0;
  }
}

bool WorkerStep::Close() {
  if (!doc_) return false;
  if (!label_ || failed_.load()) {
    Abandon();
    return false;
  }
  UndoMgr& doc = *doc_;
  // Cleared before the accept, so the destructor cannot abandon a group already settled.
  doc_ = nullptr;
  // An unchanged generation after the accept means that no step was kept.
  const int32_t before = doc.generation;
  doc.AcceptUndo(label_);
  return doc.generation != before;
}

void WorkerStep::Abandon() {
  if (!doc_) return;
  doc_->AbandonUndo();
  doc_ = nullptr;
}
