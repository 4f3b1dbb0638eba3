/*
 * Routes message boxes and user-interface work through one installed hooks object, with a built-in
 * headless object standing in when none is set. Work posted from another thread waits in a queue
 * under gMu until RunPostedUiWork drains it. Plain boxes raised during a hold wait under gHoldMu
 * until the last hold ends.
 */
#include "foundation/uihooks.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

UiHooks gHeadless;
std::atomic<UiHooks*> gHooks{&gHeadless};

std::mutex gMu;
std::thread::id gUiThread;
bool gUiThreadSet = false;
std::deque<std::function<void()>> gPosted;

struct HeldBox {
  std::string title, text;
  int32_t type;
};
std::mutex gHoldMu;
int32_t gHolds = 0;
std::vector<HeldBox> gHeld;

void MarkUiThread() {
  std::lock_guard<std::mutex> lk(gMu);
  gUiThread = std::this_thread::get_id();
  gUiThreadSet = true;
}

}  // namespace

int32_t UiHooks::MessageBox(const char* title, const char* text, int32_t type) {
  (void)title;
  (void)text;
  // Drops the icon bits: 0x124 leaves 4, a Yes/No box, and its 0x100 bit makes the answer No.
  int32_t buttons = type & 0xF;
  if (buttons == UIB_YESNO || buttons == UIB_YESNOCANCEL) return type & UIB_DEFAULT2 ? UIA_NO : UIA_YES;
  return UIA_OK;
}

bool UiHooks::IsUiThread() {
  std::lock_guard<std::mutex> lk(gMu);
  if (!gUiThreadSet) {
    gUiThread = std::this_thread::get_id();
    gUiThreadSet = true;
  }
  return gUiThread == std::this_thread::get_id();
}

void UiHooks::PostToUi(std::function<void()> work) {
  // IsUiThread takes and frees gMu itself, so it must return before the lock below is taken.
  if (IsUiThread()) {
    work();
    return;
  }
  std::lock_guard<std::mutex> lk(gMu);
  gPosted.push_back(std::move(work));
}

UiHooks* SetUiHooks(UiHooks* hooks) {
  MarkUiThread();
  return gHooks.exchange(hooks ? hooks : &gHeadless);
}

UiHooks& CurrentUiHooks() { return *gHooks.load(); }

int32_t UiMessageBox(const char* title, const char* text, int32_t type) {
  if ((type & 0xF) == UIB_OK) {
    std::lock_guard<std::mutex> lk(gHoldMu);
    if (gHolds > 0) {
      gHeld.push_back({title ? title : "", text ? text : "", type});
      return UIA_OK;
    }
  }
  return CurrentUiHooks().MessageBox(title, text, type);
}

UiBoxHold::UiBoxHold() : ui_(CurrentUiHooks()) {
  std::lock_guard<std::mutex> lk(gHoldMu);
  ++gHolds;
}

void UiBoxHold::Release() {
  if (released_) return;
  released_ = true;
  std::vector<HeldBox> boxes;
  {
    std::lock_guard<std::mutex> lk(gHoldMu);
    if (--gHolds > 0) return;
    boxes.swap(gHeld);
  }
  // Shown after gHoldMu is freed, so code run by a box can call UiMessageBox without a deadlock.
  for (const HeldBox& b : boxes) ui_.MessageBox(b.title.c_str(), b.text.c_str(), b.type);
}

int32_t RunPostedUiWork() {
  int32_t n = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard<std::mutex> lk(gMu);
      if (gPosted.empty()) return n;
      work = std::move(gPosted.front());
      gPosted.pop_front();
    }
    // Runs unlocked, so the work can itself post more, which this loop then picks up.
    work();
    ++n;
  }
}
