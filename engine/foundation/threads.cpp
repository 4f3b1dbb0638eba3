/*
 * Runs a function on a thread made by the current factory and keeps its exceptions from leaving
 * the thread. StartThread boxes the function in a StartRecord, and ThreadEntry takes the record
 * over, runs it and hands failures to ReportThreadException.
 */
#include "foundation/threads.h"

#include <cstdio>
#include <exception>
#include <thread>

#include "foundation/crash.h"

namespace {

class StdThreadHandle final : public ThreadHandle {
 public:
  explicit StdThreadHandle(std::thread t) : thread_(std::move(t)) {}
  ~StdThreadHandle() override {
    // Destroying a std::thread that is still joinable would terminate the process.
    if (thread_.joinable()) thread_.detach();
  }
  void Join() override {
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::thread thread_;
};

class StdThreadFactory final : public ThreadFactory {
 public:
  std::unique_ptr<ThreadHandle> Create(void (*entry)(void*), void* arg) override {
    return std::make_unique<StdThreadHandle>(std::thread(entry, arg));
  }
};

StdThreadFactory g_std_factory;
// Null stands for g_std_factory. The pointer is not owned, so an installed factory must outlive
// its use.
std::atomic<ThreadFactory*> g_factory{nullptr};

struct StartRecord {
  std::function<void()> fn;
};

void ThreadEntry(void* arg) {
  std::unique_ptr<StartRecord> rec(static_cast<StartRecord*>(arg));
  try {
    rec->fn();
  } catch (...) {
    ReportThreadException("Unhandled exception in a worker thread");
  }
}

}  // namespace

ThreadFactory* SetThreadFactory(ThreadFactory* factory) { return g_factory.exchange(factory); }

ThreadFactory& CurrentThreadFactory() {
  ThreadFactory* f = g_factory.load();
  return f ? *f : g_std_factory;
}

std::unique_ptr<ThreadHandle> StartThread(std::function<void()> fn, ThreadFactory* factory) {
  ThreadFactory& f = factory ? *factory : CurrentThreadFactory();
  auto rec = std::make_unique<StartRecord>();
  rec->fn = std::move(fn);
  // rec keeps ownership during the call, so the record is freed if Create returns null or throws.
  std::unique_ptr<ThreadHandle> h = f.Create(&ThreadEntry, rec.get());
  if (h) rec.release();  // the thread owns it now
  return h;
}

void ReportThreadException(const char* where) noexcept {
  char text[512];
  try {
    // Rethrows the current exception to learn its type; with none being handled this would
    // terminate the process.
    throw;
  } catch (const std::exception& e) {
    std::snprintf(text, sizeof text, "%s: %s", where, e.what());
  } catch (...) {
    std::snprintf(text, sizeof text, "%s", where);
  }
  try {
    ImminentCrash(text);
  } catch (...) {
    // A hook that throws (as in tests) must not take the thread down.
  }
}

int ProcessorCount() {
  unsigned n = std::thread::hardware_concurrency();
  // The library may report 0 when the number is unknown.
  return n > 0 ? static_cast<int>(n) : 1;
}

void SpinLock::Backoff() noexcept { std::this_thread::yield(); }
