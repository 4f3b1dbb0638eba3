/*
 * Passes a job to the installed hooks, or to the headless form when none are set.
 */
#include "shots/progjob.h"

#include "foundation/threads.h"

namespace {
ProgressJobHooks gHeadless;
std::atomic<ProgressJobHooks*> gHooks{nullptr};
}  // namespace

int32_t ProgressJobHooks::Run(ProgressJob& job) {
  int32_t result = 0;
  auto t = StartThread([&] { result = job.job ? job.job(job) : 0; });
  // Without a thread the job runs on the caller's.
  if (!t) return job.job ? job.job(job) : 0;
  t->Join();
  return result;
}

ProgressJobHooks* SetProgressJobHooks(ProgressJobHooks* hooks) { return gHooks.exchange(hooks); }

int32_t RunProgressJob(ProgressJob& job) {
  ProgressJobHooks* h = gHooks.load();
  return (h ? h : &gHeadless)->Run(job);
}
