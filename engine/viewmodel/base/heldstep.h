// Undo groups held open across more than one call: a run of merged steps, an
// edit previewed while a dialog is up, and a worker's run.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

class UndoMgr;

// Runs the edits as one step named label that continues the newest step when
// it has the same name, so a run of them undoes as one.
void RunMergedStep(UndoMgr& doc, const char* label, const std::function<void()>& run);

// Runs the edits as one step named label; run answers false to roll them
// back. The form of RunEditStep for any undo manager (the preference store).
bool RunStoreStep(UndoMgr& store, const char* label, const std::function<bool()>& run);

// Runs the edits inside a group that is always rolled back: what they change
// is seen while show runs, then undone.
void RunTrialStep(UndoMgr& store, const std::function<void()>& change, const std::function<void()>& show);

// An edit previewed while a dialog is up: each Show rolls the previous
// preview back and makes the edit again inside a fresh group; Accept keeps the
// last preview as one step named label, Cancel (or the end of the object)
// rolls it back.
class PreviewStep {
 public:
  PreviewStep(UndoMgr& doc, const char* label) : doc_(doc), label_(label) {}
  ~PreviewStep();
  PreviewStep(const PreviewStep&) = delete;
  PreviewStep& operator=(const PreviewStep&) = delete;

  // False (and nothing made) when another group is open.
  bool Show(const std::function<void()>& edit);
  void Accept();
  void Cancel();
  bool IsOpen() const { return open_; }

 private:
  UndoMgr& doc_;
  const char* label_;
  bool open_ = false;
};

// The undo group of a worker's run: opened on the interface thread before the
// worker starts, the worker's body run under it, closed on the interface
// thread once the worker has ended. Close keeps the run's changes as one step
// named label; without a label, or when the body threw, they are rolled back.
// A group still open when the object goes is rolled back.
class WorkerStep {
 public:
  explicit WorkerStep(const char* label) : label_(label) {}
  ~WorkerStep();
  WorkerStep(const WorkerStep&) = delete;
  WorkerStep& operator=(const WorkerStep&) = delete;

  // Opens the group on doc; false (nothing opened) when a group is open there
  // or this step is open already.
  bool Open(UndoMgr& doc);
  bool IsOpen() const { return doc_ != nullptr; }
  // The worker's body, on its thread: answers body's result. An exception
  // leaving body is reported as a worker's is, marks the run failed and
  // answers 0.
  int32_t Run(const std::function<int32_t()>& body);
  bool Failed() const { return failed_.load(); }
  // Closes the group; answers whether a step was kept (a run that changed
  // nothing keeps none).
  bool Close();
  // Closes the group and rolls the run's changes back.
  void Abandon();

 private:
  const char* label_;
  UndoMgr* doc_ = nullptr;
  std::atomic<bool> failed_{false};
};
