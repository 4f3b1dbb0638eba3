/*
 * Runs a named script function as a cancellable call and hands its result back. RunCancellableCall
 * wraps the arguments in a ZvxCancellableThing, puts it into the "Cancellable" global, lets the
 * installed hooks run it through RunBackground, and then restores what the global held before.
 * While it runs, the script reaches the object through GetAttr, SetAttr and Call, and
 * ForegroundCall passes through the hooks to RunForeground, which leaves its answer in fgResult_.
 * The cancel request lives in the interpreter, so it is cleared before and after the run. When
 * work moves between threads, the interpreter's evaluation depth and stack bounds are swapped and
 * later restored.
 */
#include "kodrel/kdvcancel.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>

#include "kodrel/interp.h"

namespace {

CancellableHooks g_default;
// Points at the default hooks until others are installed and is never null, so callers use it
// without a test.
CancellableHooks* g_hooks = &g_default;

bool Is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

std::string TextOf(KdvRef* v) {
  if (!v) return std::string();
  Str s;
  v->GetText(s);
  return std::string(s.Text() ? s.Text() : "");
}

double Rounded(double v) { return std::isfinite(v) ? std::nearbyint(v) : 0.0; }

// An object held by one reference of ours, handed out floating (as calls
// return their results).
KdvRef* Floating(KdvRef* held) {
  if (!held) return nullptr;
  // The hold takes its own count before ours is released, so the object can't die between the two;
  // Detach then lets go without destroying it.
  KdvHold h(held);
  held->Release();
  return h.Detach();
}

// Script code that continues on another thread's stack measures its depth
// from there; the stack of the thread it came from is restored afterwards.
class StackSwitch {
 public:
  // Takes over the given depth and stack bounds (depth 0: measured afresh).
  StackSwitch(KdvInterp* in, int32_t depth, uintptr_t base, uintptr_t limit)
      : in_(in), depth_(in->evalDepth), base_(in->stackBase), limit_(in->stackLimit) {
    // The previous values were saved by the initializer list, so overwriting them here loses
    // nothing. The destructor puts them back on every way out of the scope.
    in_->evalDepth = depth;
    in_->stackBase = base;
    in_->stackLimit = limit;
  }
  ~StackSwitch() {
    in_->evalDepth = depth_;
    in_->stackBase = base_;
    in_->stackLimit = limit_;
  }
  StackSwitch(const StackSwitch&) = delete;
  StackSwitch& operator=(const StackSwitch&) = delete;

 private:
  KdvInterp* in_;
  int32_t depth_;
  uintptr_t base_, limit_;
};

}  // namespace

void CancellableHooks::RunCall(ZvxCancellableThing& call) { call.RunBackground(); }

bool CancellableHooks::Foreground(ZvxCancellableThing& call) {
  call.RunForeground();
  return true;
}

void CancellableHooks::Changed(ZvxCancellableThing&, int32_t) {}

CancellableHooks* SetCancellableHooks(CancellableHooks* hooks) {
  // Null stands for the default hooks, so the answer can be passed to a later call as it is to
  // restore the earlier state.
  CancellableHooks* prev = g_hooks == &g_default ? nullptr : g_hooks;
  g_hooks = hooks ? hooks : &g_default;
  return prev;
}

CancellableHooks& CurrentCancellableHooks() { return *g_hooks; }

ZvxCancellableThing::ZvxCancellableThing(KdvInterp* in, Tab<KdvRef*>& args, int32_t ln, CancellableHooks& hooks)
    : KdvRef(in, ln),
      hooks_(hooks),
      callLine_(ln),
      owner_(std::this_thread::get_id()),
      ownerDepth_(in->evalDepth),
      ownerBase_(in->stackBase),
      ownerLimit_(in->stackLimit) {
  start_.Start();
  for (int32_t i = 0; i < args.Count(); ++i) {
    // Null arguments are kept as null entries so that the later ones hold their positions.
    if (args[i]) args[i]->AddRef();
    callArgs_.Append(args[i]);
  }
}

ZvxCancellableThing::~ZvxCancellableThing() {
  for (int32_t i = 0; i < callArgs_.Count(); ++i)
    if (callArgs_[i]) callArgs_[i]->Release();
  if (result_) result_->Release();
}

void ZvxCancellableThing::Describe(char* buffer) {
  std::snprintf(buffer, kDescribeSize, "ZvxCancellable %p", static_cast<void*>(this));
}

std::string ZvxCancellableThing::Message() const {
  std::lock_guard<std::mutex> hold(textLock_);
  return message_;
}

std::string ZvxCancellableThing::Title() const {
  std::lock_guard<std::mutex> hold(textLock_);
  return title_;
}

void ZvxCancellableThing::SetMessage(const char* text) {
  {
    // The lock ends before Changed is called. A hook that reads Message() takes the same mutex,
    // which isn't recursive, and would deadlock otherwise.
    std::lock_guard<std::mutex> hold(textLock_);
    message_ = text ? text : "";
  }
  hooks_.Changed(*this, CANCEL_CHANGED_MESSAGE);
}

void ZvxCancellableThing::SetPercent(double percent) {
  percent_.store(Rounded(percent), std::memory_order_relaxed);
  hooks_.Changed(*this, CANCEL_CHANGED_PERCENT);
}

bool ZvxCancellableThing::CancelRequested() const { return interp && interp->pleaseCancel.load() != 0; }

void ZvxCancellableThing::RequestCancel() {
  if (interp) interp->pleaseCancel.store(1);
}

KdvRef* ZvxCancellableThing::GetAttr(const char* name, int32_t ln) {
  if (Is(name, "elapsed")) return NewDoubleThing(interp, start_.Elapsed(), ln);
  if (Is(name, "message")) return NewStringThing(interp, Message().c_str(), ln);
  if (Is(name, "percent")) return NewDoubleThing(interp, Percent(), ln);
  if (Is(name, "pleaseCancel")) return NewDoubleThing(interp, interp->pleaseCancel.load(), ln);
  if (Is(name, "title")) return NewStringThing(interp, Title().c_str(), ln);
  return nullptr;
}

int32_t ZvxCancellableThing::SetAttr(const char* name, KdvRef* value, KdvRef*) {
  if (!value) return 0;
  if (Is(name, "message")) {
    SetMessage(TextOf(value).c_str());
    return 1;
  }
  if (Is(name, "percent")) {
    SetPercent(value->ToDouble());
    return 1;
  }
  if (Is(name, "pleaseCancel")) {
    const double v = Rounded(value->ToDouble());
    // Values too large for the integer are stored as 1, which still requests a cancel. A value
    // such as 0.4 rounds to 0 and withdraws the request.
    interp->pleaseCancel.store(std::fabs(v) < 2e9 ? static_cast<int32_t>(v) : 1);
    return 1;
  }
  if (Is(name, "title")) {
    {
      std::lock_guard<std::mutex> hold(textLock_);
      title_ = TextOf(value);
    }
    hooks_.Changed(*this, CANCEL_CHANGED_TITLE);
    return 1;
  }
  return 0;
}

// The global named by the first argument called with the others; an empty
// holder, or a name that names nothing, yields nothing.
KdvRef* ZvxCancellableThing::CallGlobal(Tab<KdvRef*>& args, int32_t ln) {
  const std::string name = args.Count() > 0 ? TextOf(args[0]) : std::string();
  if (name.empty()) return nullptr;
  KdvRef* fn = interp->LookupGlobal(name.c_str());
  if (!fn) return nullptr;
  Tab<KdvRef*> rest;
  // The name is left out, so the function sees its own arguments from index 0. The references are
  // borrowed from the caller's table.
  for (int32_t i = 1; i < args.Count(); ++i) rest.Append(args[i]);
  return fn->Call(name.c_str(), rest, ln);
}

void ZvxCancellableThing::RunBackground() {
  worker_ = std::this_thread::get_id();
  std::optional<StackSwitch> stack;
  // On another thread the owner's stack bounds mean nothing, so depth and bounds start from zero.
  // On the owner's own thread they still apply and stay.
  if (worker_ != owner_) stack.emplace(interp, 0, 0, 0);
  KdvRef* r = CallGlobal(callArgs_, callLine_);
  // The new result is counted before the old one is released, so it survives even when both are
  // the same object.
  if (r) r->AddRef();
  if (result_) result_->Release();
  result_ = r;
}

void ZvxCancellableThing::RunForeground() {
  if (!fgArgs_) return;
  // Back on the thread that made the call: its own stack bounds again.
  std::optional<StackSwitch> stack;
  // The switch is needed when the owner thread differs from the worker. With the default hooks
  // both are one thread and the bounds already fit.
  if (std::this_thread::get_id() == owner_ && std::this_thread::get_id() != worker_)
    stack.emplace(interp, ownerDepth_, ownerBase_, ownerLimit_);
  KdvRef* r = CallGlobal(*fgArgs_, fgLine_);
  if (r) r->AddRef();
  if (fgResult_) fgResult_->Release();
  fgResult_ = r;
}

KdvRef* ZvxCancellableThing::TakeResult() {
  // The count held by result_ goes to the caller, and the null left behind keeps the destructor
  // from releasing it again.
  KdvRef* r = result_;
  result_ = nullptr;
  return r;
}

KdvRef* ZvxCancellableThing::Call(const char* name, Tab<KdvRef*>& args, int32_t ln) {
  if (!Is(name, "ForegroundCall") || args.Count() < 1) return KdvRef::Call(name, args, ln);
  // Saved and restored, so foreground calls can nest.
  Tab<KdvRef*>* savedArgs = fgArgs_;
  KdvRef* savedResult = fgResult_;
  const int32_t savedLine = fgLine_;
  // Points at the caller's table, which is valid while this call lasts, so the hook must finish
  // the foreground call before it returns. If it runs nothing, fgResult_ stays null and so does
  // the answer.
  fgArgs_ = &args;
  fgResult_ = nullptr;
  fgLine_ = ln;
  hooks_.Foreground(*this);
  KdvRef* r = fgResult_;
  fgArgs_ = savedArgs;
  fgResult_ = savedResult;
  fgLine_ = savedLine;
  return Floating(r);
}

KdvRef* RunCancellableCall(KdvInterp* interp, Tab<KdvRef*>& args, int32_t line) {
  if (args.Count() < 1) return nullptr;
  CancellableHooks& hooks = CurrentCancellableHooks();
  KdvHold call(new ZvxCancellableThing(interp, args, line, hooks));
  auto* c = static_cast<ZvxCancellableThing*>(call.Get());
  interp->pleaseCancel.store(0);
  auto* holder = static_cast<ContainerObThing*>(interp->LookupGlobal("Cancellable"));
  // Keeps the value of an outer cancellable call alive, so nested calls give "Cancellable" back to
  // the outer one.
  KdvHold previous(holder->Held());
  KdvRef* old = holder->Exchange(call.Get()->AddRef());
  if (old) old->Release();
  hooks.RunCall(*c);
  interp->pleaseCancel.store(0);
  // The previous value gets a fresh count for the holder, since the local hold gives up its own at
  // the end of the scope.
  old = holder->Exchange(previous.Get() ? previous.Get()->AddRef() : nullptr);
  if (old) old->Release();
  // The result may be the call's own object: ours goes first.
  KdvRef* result = c->TakeResult();
  call = KdvHold();
  return Floating(result);
}
