// Background script calls: the headless runner (the function on the calling
// thread, no dialog) with a scripted cancel, and the call protocol with a
// fake dialog thread: the function on a worker, foreground calls handed to
// the dialog thread and waited for, percent and message writes read by the
// dialog meanwhile, and Stop pressed while a foreground call is pending.
#include "kodrel/kdvcancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kodrel/interp.h"

namespace {

// The scene method as a plain global, so scripts here can call it.
class CallEntry : public KdvRef {
 public:
  explicit CallEntry(KdvInterp* in) : KdvRef(in, 0) {}
  const char* TypeName() override { return "CancellableCall"; }
  int32_t Kind() override { return VK_OBJECT; }
  KdvRef* Clone() override { return ReturnSelf(); }
  KdvRef* Eval() override { return ReturnSelf(); }
  KdvRef* Call(const char*, Tab<KdvRef*>& args, int32_t line) override {
    return RunCancellableCall(interp, args, line);
  }
};

struct ScriptRun {
  std::string output;
  int32_t errors = 0;
  int32_t cancelAfter = -1;
  std::string cancellableAfter;
};

// Runs the script with CancellableCall defined; reports what it printed, its
// errors, the run's cancel request afterwards and what "Cancellable" holds.
ScriptRun RunText(const std::string& body) {
  const std::string text = "//t\n" + body + "\n";
  ScriptRun r;
  char* buf = nullptr;
  size_t len = 0;
  {
    KdvInterp in(nullptr, false);
    in.scriptFile = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    in.scriptName = strdup("cancel.kdv");
    in.output.file = open_memstream(&buf, &len);
    in.DefineGlobal("CancellableCall", new CallEntry(&in));
    if (in.Parse() == 0 && in.root && in.errors == 0) {
      KdvRef* root = in.root->AddRef();
      KdvRef* v = root->Eval();
      if (v) v->AddRef()->Release();
      root->Release();
    }
    r.errors = in.errors;
    r.cancelAfter = in.pleaseCancel.load();
    auto* holder = static_cast<ContainerObThing*>(in.LookupGlobal("Cancellable"));
    r.cancellableAfter = holder->Held() ? holder->Held()->TypeName() : "null";
  }
  if (buf) r.output.assign(buf, len);
  std::free(buf);
  return r;
}

TEST(CancellableCall, HeadlessRunsTheFunctionHereWithItsArgumentsAndResult) {
  const struct {
    const char* body;
    const char* printed;
    int32_t errors;
  } cases[] = {
      {"function f(a, b) return a * 10 + b end CancellableCall(\"f\", 4, 2)", "42", 0},
      // Percent rounds to the nearest integer; message and title are texts.
      {"function f() Cancellable.percent = 45.6 Cancellable.message = 12 Cancellable.title = \"T\" "
       "return Cancellable.percent \" \" Cancellable.message \" \" Cancellable.title end CancellableCall(\"f\")",
       "46 12 T", 0},
      {"function f() return typeof(Cancellable) \" \" (Cancellable.elapsed >= 0) end CancellableCall(\"f\")",
       "ZvxCancellable 1", 0},
      // A scripted cancel: the function sees it, the next call starts clear.
      {"function f(n) i = 0 while (i < n) if (i == 5) Cancellable.pleaseCancel = 1 end "
       "if (Cancellable.pleaseCancel) return i end i = i + 1 end return -1 end "
       "CancellableCall(\"f\", 100) \" \" CancellableCall(\"f\", 3)",
       "5 -1", 0},
      // The object kept past its call reads the cleared request.
      {"function f() Cancellable.pleaseCancel = 1 return Cancellable end c = CancellableCall(\"f\") c.pleaseCancel",
       "0", 0},
      // Foreground calls (in place here), nested.
      {"function g(x) return x + 1 end function h(x) return Cancellable.ForegroundCall(\"g\", x) * 2 end "
       "function f() return Cancellable.ForegroundCall(\"h\", 3) end CancellableCall(\"f\")",
       "8", 0},
      {"function f() return isNull(Cancellable.ForegroundCall(\"none\")) end CancellableCall(\"f\")", "1", 0},
      {"function g(x) return x end function f() return Cancellable.ForegroundCall(\"g\") end CancellableCall(\"f\")",
       "", 1},
      {"function f() return Cancellable.ForegroundCall() end CancellableCall(\"f\")", "", 1},
      {"function f() Cancellable.elapsed = 3 end CancellableCall(\"f\")", "", 1},
      {"function f() Cancellable.other = 3 end CancellableCall(\"f\")", "", 1},
      {"function f() return isNull(Cancellable.other) end CancellableCall(\"f\")", "1", 0},
      // Names that name nothing, and no name at all.
      {"isNull(CancellableCall(\"nothing\")) isNull(CancellableCall())", "11", 0},
  };
  for (const auto& c : cases) {
    const ScriptRun r = RunText(c.body);
    EXPECT_EQ(r.output, c.printed) << c.body;
    EXPECT_EQ(r.errors, c.errors) << c.body;
    EXPECT_EQ(r.cancelAfter, 0) << c.body;
    EXPECT_EQ(r.cancellableAfter, "null") << c.body;  // what it held before: nothing
  }
}

TEST(CancellableCall, NestedCallsRestoreTheHolder) {
  const ScriptRun r = RunText(
      "function inner() return typeof(Cancellable) end "
      "function outer() Cancellable.title = \"outer\" s = CancellableCall(\"inner\") return s \" \" Cancellable.title end "
      "CancellableCall(\"outer\")");
  EXPECT_EQ(r.output, "ZvxCancellable outer");
  EXPECT_EQ(r.errors, 0);
}

// A dialog stand-in: the function on a worker thread; foreground calls are
// handed to the dialog thread (the test's) and waited for, as a sent window
// message would be; the dialog reads percent and message as it would paint
// them and presses Stop during the tenth foreground call.
class FakeDialog : public CancellableHooks {
 public:
  void RunCall(ZvxCancellableThing& call) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      open_ = true;
      done_ = false;
    }
    std::thread worker([&] {
      call.RunBackground();
      std::lock_guard<std::mutex> hold(lock_);
      done_ = true;
      wake_.notify_all();
    });
    std::unique_lock<std::mutex> hold(lock_);
    while (!done_) {
      wake_.wait(hold, [&] { return done_ || pending_; });
      if (pending_) {
        ++foreground_;
        if (foreground_ == 10) call.RequestCancel();  // Stop, a foreground call pending
        lastPercent = call.Percent();
        lastMessage = call.Message();
        hold.unlock();
        call.RunForeground();
        hold.lock();
        pending_ = false;
        wake_.notify_all();
      }
    }
    hold.unlock();
    worker.join();
    std::lock_guard<std::mutex> again(lock_);
    open_ = false;
  }
  bool Foreground(ZvxCancellableThing&) override {
    std::unique_lock<std::mutex> hold(lock_);
    if (!open_) return false;
    pending_ = true;
    wake_.notify_all();
    wake_.wait(hold, [&] { return !pending_; });
    return true;
  }
  void Changed(ZvxCancellableThing& call, int32_t what) override {
    // Painted at once from whichever thread wrote it.
    if (what == CANCEL_CHANGED_PERCENT) painted.store(call.Percent());
    if (what == CANCEL_CHANGED_MESSAGE) (void)call.Message();
  }
  int foreground_ = 0;
  double lastPercent = -1;
  std::string lastMessage;
  std::atomic<double> painted{-1};

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool open_ = false, done_ = false, pending_ = false;
};

TEST(CancellableCall, WorkerAndDialogThreadsHandForegroundCallsOver) {
  FakeDialog dialog;
  CancellableHooks* prev = SetCancellableHooks(&dialog);
  const ScriptRun r = RunText(
      "function fg(i) return i * 2 end "
      "function work(n) i = 0 s = 0 while (i < n) Cancellable.percent = i + 0.4 Cancellable.message = i * 3 "
      "s = s + Cancellable.ForegroundCall(\"fg\", i) if (Cancellable.pleaseCancel) return s end i = i + 1 end "
      "return -1 end "
      "CancellableCall(\"work\", 1000)");
  SetCancellableHooks(prev);
  // Stopped during the tenth foreground call (i = 9): 2 (0 + 1 + ... + 9).
  EXPECT_EQ(r.output, "90");
  EXPECT_EQ(dialog.foreground_, 10);
  EXPECT_EQ(dialog.lastPercent, 9);
  EXPECT_EQ(dialog.lastMessage, "27");
  EXPECT_EQ(dialog.painted.load(), 9);
  EXPECT_EQ(r.cancelAfter, 0);
  EXPECT_EQ(r.cancellableAfter, "null");
}

TEST(CancellableCall, ForegroundWithoutAnOpenDialogYieldsNothing) {
  FakeDialog dialog;
  CancellableHooks* prev = SetCancellableHooks(&dialog);
  // Kept past its call: the dialog is closed, the call goes nowhere.
  const ScriptRun r = RunText(
      "function g() return 5 end function f() return Cancellable end "
      "c = CancellableCall(\"f\") isNull(c.ForegroundCall(\"g\"))");
  SetCancellableHooks(prev);
  EXPECT_EQ(r.output, "1");
  EXPECT_EQ(r.errors, 0);
}

}  // namespace
