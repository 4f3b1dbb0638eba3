#include "controls/gui.h"

#include "app/wthreads.h"
#include "foundation/crash.h"

namespace {

struct Start {
  void (*entry)(void*);
  void* arg;
};

DWORD WINAPI ThreadMain(LPVOID p) {
  Start s = *static_cast<Start*>(p);
  delete static_cast<Start*>(p);
  s.entry(s.arg);  // never throws: StartThread's entry catches everything
  return 0;
}

class Win32Thread final : public ThreadHandle {
 public:
  explicit Win32Thread(HANDLE h) : handle_(h) {}
  ~Win32Thread() override {
    if (handle_) CloseHandle(handle_);
  }
  void Join() override {
    if (!handle_) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<ThreadHandle> Win32ThreadFactory::Create(void (*entry)(void*), void* arg) {
  auto* s = new Start{entry, arg};
  HANDLE h = CreateThread(nullptr, 0, ThreadMain, s, 0, nullptr);
  if (!h) {
    delete s;
    ImminentCrash("CreateThread failed");
    return nullptr;
  }
  return std::make_unique<Win32Thread>(h);
}
