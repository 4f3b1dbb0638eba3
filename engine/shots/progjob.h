// Long work with a progress dialog: the job runs on a thread from the thread
// factory while the user interface polls its percentage and may set its cancel
// flag. The program installs the dialog; the headless form runs the job and waits.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "foundation/str.h"

class SceneDoc;

struct ProgressJob {
  SceneDoc* doc = nullptr;
  void* parent = nullptr;  // owner window, or null
  Str title;               // window title when not empty
  // The work; its answer is the dialog's result.
  std::function<int32_t(ProgressJob&)> job;
  std::atomic<double> progress{0};  // percent, written by the job
  std::atomic<int32_t> cancel{0};   // set by the dialog's Cancel
};

class ProgressJobHooks {
 public:
  virtual ~ProgressJobHooks() = default;
  // Runs the job on a new thread and answers its result once it ended.
  virtual int32_t Run(ProgressJob& job);
};

// Installs the hooks (null: the headless form); returns the previous ones.
ProgressJobHooks* SetProgressJobHooks(ProgressJobHooks* hooks);
int32_t RunProgressJob(ProgressJob& job);
