// Background script calls: a script runs one of its functions while the user
// sees a progress dialog with a Stop button. For the call the global
// "Cancellable" holds a ZvxCancellableThing; the function sets its message,
// percent and title, polls "pleaseCancel", and hands work that belongs to the
// user-interface thread over with ForegroundCall.
//
// Threads: script code runs on one thread at a time, the worker, or the
// user-interface thread while a foreground call is pending (the worker waits
// for it). The percent and the cancel request are atomics; the message and
// title texts are read by the dialog under a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/timers.h"
#include "kodrel/kdvcore.h"

class ZvxCancellableThing;

// How a background call is shown and where it runs. The default (batch and
// tests) runs the function on the calling thread with no dialog and runs
// foreground calls in place.
class CancellableHooks {
 public:
  virtual ~CancellableHooks() = default;
  // Runs call.RunBackground() (the function) and returns when it has
  // returned; a dialog shows the call meanwhile.
  virtual void RunCall(ZvxCancellableThing& call);
  // From the function's thread: runs call.RunForeground() on the
  // user-interface thread and waits for it. False when no dialog is open
  // (nothing was run).
  virtual bool Foreground(ZvxCancellableThing& call);
  // The message, percent or title changed; a dialog shows it.
  virtual void Changed(ZvxCancellableThing& call, int32_t what);
};

CancellableHooks* SetCancellableHooks(CancellableHooks* hooks);
CancellableHooks& CurrentCancellableHooks();

// What Changed reports.
enum : int32_t { CANCEL_CHANGED_MESSAGE = 1, CANCEL_CHANGED_PERCENT = 2, CANCEL_CHANGED_TITLE = 3 };

class ZvxCancellableThing : public KdvRef {
 public:
  // args: the function name, then its arguments (counted references taken);
  // hooks: the dialog side it reports to.
  ZvxCancellableThing(KdvInterp* interp, Tab<KdvRef*>& args, int32_t line, CancellableHooks& hooks);
  ~ZvxCancellableThing() override;
  const char* TypeName() override { return "ZvxCancellable"; }
  int32_t Kind() override { return VK_OBJECT; }
  // Not copied: a copy is the same object.
  KdvRef* Clone() override { return ReturnSelf(); }
  KdvRef* Eval() override { return ReturnSelf(); }
  void Describe(char* buffer) override;
  KdvRef* GetAttr(const char* name, int32_t line) override;
  int32_t SetAttr(const char* name, KdvRef* value, KdvRef* target) override;
  KdvRef* Call(const char* name, Tab<KdvRef*>& args, int32_t line) override;

  // For built-in operations: the message line, and the percent (0 to 100).
  void SetMessage(const char* text);
  void SetPercent(double percent);
  double Percent() const { return percent_.load(std::memory_order_relaxed); }
  std::string Message() const;
  std::string Title() const;
  // The run's cancel request (the dialog's Stop sets it).
  bool CancelRequested() const;
  void RequestCancel();

  // The hooks' side: run the function (worker thread), run the pending
  // foreground call (user-interface thread).
  void RunBackground();
  void RunForeground();
  // The function's result, handed over (null when it returned nothing).
  KdvRef* TakeResult();

 private:
  KdvRef* CallGlobal(Tab<KdvRef*>& args, int32_t line);

  CancellableHooks& hooks_;
  HiResTimer start_;
  std::atomic<double> percent_{0.0};
  mutable std::mutex textLock_;
  std::string message_, title_;
  Tab<KdvRef*> callArgs_;
  int32_t callLine_;
  KdvRef* result_ = nullptr;
  // The pending foreground call: its arguments, result and line.
  Tab<KdvRef*>* fgArgs_ = nullptr;
  KdvRef* fgResult_ = nullptr;
  int32_t fgLine_ = 0;
  // The thread that made the call and its evaluation stack bounds then, and
  // the thread the function runs on.
  std::thread::id owner_, worker_;
  int32_t ownerDepth_;
  uintptr_t ownerBase_, ownerLimit_;
};

// The scene method CancellableCall: runs the named global function with the
// arguments while "Cancellable" holds a new ZvxCancellableThing; answers what
// the function returned. No arguments: nothing, at once.
KdvRef* RunCancellableCall(KdvInterp* interp, Tab<KdvRef*>& args, int32_t line);
