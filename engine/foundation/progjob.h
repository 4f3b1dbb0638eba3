// A long job on a worker thread of its own while the caller waits, showing
// its progress and offering Cancel. The program installs a progress dialog;
// the headless form just waits for the worker.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class SceneDoc;

struct ProgressJob {
  std::string title;       // replaces the dialog's caption when not empty
  void* parent = nullptr;  // the dialog's owner window, or null
  std::atomic<double>* progress = nullptr;  // percent, written by the worker
  std::atomic<int32_t>* cancel = nullptr;   // set by the dialog's Cancel
  SceneDoc* doc = nullptr;  // the document the job works on, or null
  void* dialog = nullptr;   // the dialog's window, set by the dialog before the worker starts
  int32_t args[4] = {0, 0, 0, 0};  // the job's own arguments
};

class ProgressJobHooks {
 public:
  virtual ~ProgressJobHooks() = default;
  // Starts worker on a thread from the installed thread factory, waits for it
  // (the program keeps its dialog and messages running meanwhile) and answers
  // what the worker returned, or 0 when the job was cancelled. The headless
  // form polls the progress for watchers every poll interval.
  virtual int32_t Run(ProgressJob& job, const std::function<int32_t()>& worker);
  // Headless: called with the progress at each poll on the waiting thread
  // (tests cancel from here).
  std::function<void(ProgressJob&, double)> onPoll;
  int32_t pollMilliseconds = 20;
};

// Installs the hooks (null restores the headless form); returns the previous ones.
ProgressJobHooks* SetProgressJobHooks(ProgressJobHooks* hooks);
ProgressJobHooks& CurrentProgressJobHooks();

// Runs a job through the installed hooks.
int32_t RunProgressJob(ProgressJob& job, const std::function<int32_t()>& worker);
