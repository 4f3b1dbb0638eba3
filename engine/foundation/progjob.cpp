/*
 * Runs a worker function on its own thread while the calling thread waits, through the installed
 * hooks object or a built-in headless one. The installed pointer is not owned, so a hooks object
 * must outlive its use.
 */
#include "foundation/progjob.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "foundation/threads.h"

namespace {
ProgressJobHooks headless;
std::atomic<ProgressJobHooks*> installed{nullptr};
}  // namespace

int32_t ProgressJobHooks::Run(ProgressJob& job, const std::function<int32_t()>& worker) {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  int32_t result = 0;
  std::unique_ptr<ThreadHandle> t = StartThread([&] {
    const int32_t r = worker();
    std::lock_guard<std::mutex> lock(m);
    result = r;
    done = true;
    cv.notify_all();
  });
  if (!t) return 0;
  {
    std::unique_lock<std::mutex> lock(m);
    while (!done) {
      cv.wait_for(lock, std::chrono::milliseconds(pollMilliseconds));
      if (done || !onPoll) continue;
      const double p = job.progress ? job.progress->load() : 0.0;
      // Unlocked so that a worker finishing during the callback can post its result; the loop then
      // sees done without another wait.
      lock.unlock();
      onPoll(job, p);
      lock.lock();
    }
  }
  // The worker's closure refers to m, cv, done and result on this stack, so the thread must have
  // ended before Run returns.
  t->Join();
  if (job.cancel && job.cancel->load() != 0) return 0;
  return result;
}

ProgressJobHooks* SetProgressJobHooks(ProgressJobHooks* hooks) { return installed.exchange(hooks); }

ProgressJobHooks& CurrentProgressJobHooks() {
  ProgressJobHooks* h = installed.load();
  return h ? *h : headless;
}

int32_t RunProgressJob(ProgressJob& job, const std::function<int32_t()>& worker) {
  return CurrentProgressJobHooks().Run(job, worker);
}
