/*
 * Wraps the standard threads, mutexes and condition variables in functions that return status
 * codes, and builds a worker pool on them. The pool's job range, idle count and flags are shared
 * under one mutex. ProResPoolRun publishes a contiguous job array, wakes the workers and sleeps
 * until the last one to go idle signals; workers claim jobs from the front under the lock and run
 * them outside it. They live until ProResPoolDestroy raises the shutdown flag and joins them.
 */
#include "prores/prthread.h"

#include <cstdio>
#include <functional>
#include <new>
#include <system_error>

#include "foundation/cpufeat.h"

namespace {

void ReportError(const char *what, const char *detail) {
  std::fprintf(stderr, "ProRes thread layer: %s: %s\n", what, detail);
}

// A 32-bit hash, so two threads can share a value: good for messages, not for deciding identity.
uint32_t CurrentThreadId() { return (uint32_t)std::hash<std::thread::id>()(std::this_thread::get_id()); }

struct ThreadExit {
  uint64_t code;
};

struct StartBlock {
  ProResThread *thread;
  ProResThreadFunction function;
  void *argument;
};

void ThreadStart(StartBlock *block) {
  StartBlock b = *block;
  // Freed before the function runs, so the block is released however that function ends.
  delete block;
  uint64_t result;
  try {
    result = b.function(b.argument);
  } catch (const ThreadExit &e) {
    result = e.code;
  }
  // Written before the thread ends, so ProResThreadJoin can read it without a lock. The
  // ProResThread must therefore stay at its address until it is joined.
  b.thread->result = result;
}

}  // namespace

int32_t ProResThreadCreate(ProResThread *thread, const void *, ProResThreadFunction function, void *argument) {
  if (!thread || !function) return PR_THREAD_NULL;
  StartBlock *block = new (std::nothrow) StartBlock{thread, function, argument};
  if (!block) return PR_THREAD_NULL;
  // Cleared before the start, because the new thread may store its result at any moment
  // afterwards.
  thread->result = 0;
  try {
    thread->handle = new std::thread(ThreadStart, block);
  } catch (const std::exception &e) {
    // No thread started, so ThreadStart will not free the block.
    delete block;
    thread->handle = nullptr;
    ReportError("thread start", e.what());
    return PR_THREAD_FAILED;
  }
  thread->id = (uint32_t)std::hash<std::thread::id>()(thread->handle->get_id());
  return PR_THREAD_OK;
}

int32_t ProResThreadJoin(ProResThread *thread, uint64_t *result) {
  if (!thread || !thread->handle) return PR_THREAD_NULL;
  try {
    thread->handle->join();
  } catch (const std::system_error &e) {
    ReportError("thread join", e.what());
    return PR_THREAD_FAILED;
  }
  delete thread->handle;
  // A second join then returns PR_THREAD_NULL instead of joining again. A failed join keeps the
  // handle.
  thread->handle = nullptr;
  if (result) *result = thread->result;
  return PR_THREAD_OK;
}

// Unwinds to the catch in ThreadStart, so destructors on the way run. On a thread not started by
// ProResThreadCreate nothing here catches it, and an uncaught exception ends the program.
void ProResThreadExit(uint64_t code) { throw ThreadExit{code}; }

int32_t ProResMutexInit(ProResMutex *mutex, const void *) {
  if (!mutex) return PR_THREAD_NULL;
  mutex->handle = new (std::nothrow) std::mutex;
  mutex->owner = 0;
  if (!mutex->handle) {
    ReportError("mutex", "out of memory");
    return PR_THREAD_NULL;
  }
  return PR_THREAD_OK;
}

int32_t ProResMutexLock(ProResMutex *mutex) {
  if (!mutex || !mutex->handle) return PR_THREAD_NULL;
  mutex->owner = CurrentThreadId();
  try {
    mutex->handle->lock();
  } catch (const std::system_error &e) {
    ReportError("mutex lock", e.what());
    return PR_THREAD_FAILED;
  }
  return PR_THREAD_OK;
}

int32_t ProResMutexUnlock(ProResMutex *mutex) {
  if (!mutex || !mutex->handle) return PR_THREAD_NULL;
  mutex->handle->unlock();
  return PR_THREAD_OK;
}

int32_t ProResMutexDestroy(ProResMutex *mutex) {
  if (!mutex) return PR_THREAD_NULL;
  delete mutex->handle;
  mutex->handle = nullptr;
  return PR_THREAD_OK;
}

int32_t ProResCondInit(ProResCondition *condition, const void *) {
  if (!condition) return PR_THREAD_NULL;
  condition->waiters = 0;
  condition->handle = new (std::nothrow) std::condition_variable;
  if (!condition->handle) {
    ReportError("condition", "out of memory");
    return PR_THREAD_FAILED;
  }
  return PR_THREAD_OK;
}

int32_t ProResCondDestroy(ProResCondition *condition) {
  if (!condition) return PR_THREAD_NULL;
  delete condition->handle;
  condition->handle = nullptr;
  return PR_THREAD_OK;
}

// The caller must hold the mutex and holds it again on return. Wakes can be spurious, so callers
// have to test their condition again.
int32_t ProResCondWait(ProResCondition *condition, ProResMutex *mutex) {
  if (!condition || !condition->handle || !mutex || !mutex->handle) return PR_THREAD_NULL;
  ++condition->waiters;
  // Adopts the lock the caller already holds; the release calls below keep the destructor from
  // unlocking it.
  std::unique_lock<std::mutex> lock(*mutex->handle, std::adopt_lock);
  try {
    condition->handle->wait(lock);
  } catch (const std::system_error &e) {
    lock.release();
    --condition->waiters;
    char text[96];
    std::snprintf(text, sizeof text, "current tid=%u  mutex owner's tid=%u", CurrentThreadId(), mutex->owner.load());
    ReportError("cond_wait", text);
    return PR_THREAD_FAILED;
  }
  lock.release();
  --condition->waiters;
  // Other threads may have locked the mutex during the wait and left their own id here.
  mutex->owner = CurrentThreadId();
  return PR_THREAD_OK;
}

int32_t ProResCondBroadcast(ProResCondition *condition) {
  if (!condition || !condition->handle) return PR_THREAD_NULL;
  condition->handle->notify_all();
  return PR_THREAD_OK;
}

int32_t ProResCondSignal(ProResCondition *condition) {
  if (!condition || !condition->handle) return PR_THREAD_NULL;
  condition->handle->notify_one();
  return PR_THREAD_OK;
}

int32_t ProResProcessorCount() {
  unsigned n = std::thread::hardware_concurrency();
  // The standard library reports 0 when the count is unknown.
  return n == 0 ? 1 : (int32_t)n;
}

bool ProResHasAvx() { return (CheckCpuFeatures() & CPU_AVX) != 0; }

// ---- worker pool ----

namespace {

uint64_t WorkerThread(void *argument) {
  ProResWorkerPool *pool = (ProResWorkerPool *)argument;
  // Built before taking the lock, so workers can prepare their contexts in parallel.
  void *context = pool->kind->makeContext();
  ProResMutexLock(&pool->mutex);
  // Runs under the pool mutex, so start hooks run one at a time; a hook that used this pool would
  // block on itself.
  if (pool->hookCell && *pool->hookCell) (*pool->hookCell)();
  // The worker carries on without a context so that it still counts as idle and ProResPoolCreate's
  // wait can end.
  if (!context) pool->startFailed = true;
  while (!pool->shutdown) {
    while (pool->nextJob < pool->jobEnd) {
      uint8_t *job = pool->nextJob;
      // Claiming under the mutex gives each job to one worker.
      pool->nextJob += pool->kind->jobBytes;
      ProResMutexUnlock(&pool->mutex);
      if (context) pool->kind->runJob(context, job);
      ProResMutexLock(&pool->mutex);
    }
    // Only the worker that completes the idle count wakes the waiting caller. Workers that have
    // not yet woken still count as idle, which is harmless because the claiming loop has already
    // emptied the range.
    if (++pool->idle == pool->idleTarget && pool->waitingForIdle) {
      pool->waitingForIdle = false;
      ProResCondSignal(&pool->allIdle);
    }
    // Shutdown may have been raised while a job ran unlocked. Its broadcast is then past, and
    // waiting now would leave the join hanging.
    if (pool->shutdown) break;
    ProResCondWait(&pool->workReady, &pool->mutex);
    --pool->idle;
  }
  ProResMutexUnlock(&pool->mutex);
  if (context) pool->kind->freeContext(context);
  return 0;
}

}  // namespace

ProResWorkerPool *ProResPoolCreate(int32_t threadCount, const ProResStartHook *hookCell, const ProResPoolKind *kind) {
  if (threadCount < 1 || !kind) return nullptr;
  ProResWorkerPool *pool = new (std::nothrow) ProResWorkerPool;
  if (!pool) return nullptr;
  if (ProResMutexInit(&pool->mutex, nullptr) != 0) {
    delete pool;
    return nullptr;
  }
  if (ProResCondInit(&pool->workReady, nullptr) != 0 || ProResCondInit(&pool->allIdle, nullptr) != 0) {
    ProResCondDestroy(&pool->workReady);
    ProResCondDestroy(&pool->allIdle);
    ProResMutexDestroy(&pool->mutex);
    delete pool;
    return nullptr;
  }
  pool->threadCount = pool->idleTarget = threadCount;
  pool->hookCell = hookCell;
  pool->kind = kind;
  pool->threads = new (std::nothrow) ProResThread[threadCount];
  if (!pool->threads) {
    ProResCondDestroy(&pool->workReady);
    ProResCondDestroy(&pool->allIdle);
    ProResMutexDestroy(&pool->mutex);
    delete pool;
    return nullptr;
  }
  // Held until the wait below, which keeps new workers from touching the flags or the idle count
  // while threads are still being started.
  ProResMutexLock(&pool->mutex);
  for (int32_t i = 0; i < threadCount; ++i) {
    if (ProResThreadCreate(&pool->threads[i], nullptr, WorkerThread, pool) != 0) {
      // ProResPoolDestroy joins this many threads, so it must count only those that started. It
      // also takes the mutex itself, hence the unlock first.
      pool->threadCount = i;
      ProResMutexUnlock(&pool->mutex);
      ProResPoolDestroy(pool);
      return nullptr;
    }
  }
  pool->startFailed = false;
  pool->waitingForIdle = true;
  while (pool->waitingForIdle) ProResCondWait(&pool->allIdle, &pool->mutex);
  bool failed = pool->startFailed;
  ProResMutexUnlock(&pool->mutex);
  if (failed) {
    ProResPoolDestroy(pool);
    return nullptr;
  }
  return pool;
}

// Runs one batch and blocks until it is done. There is a single job range and a single waiting
// flag, so calls on one pool must not overlap. The jobs must stay in place until the batch ends.
int32_t ProResPoolRun(ProResWorkerPool *pool, void *firstJob, int32_t jobCount) {
  if (!pool) return PR_THREAD_NULL;
  int32_t rc = ProResMutexLock(&pool->mutex);
  if (rc != 0) return rc;
  pool->nextJob = (uint8_t *)firstJob;
  // Three jobs of 64 bytes end 192 bytes after the first. A count of 0 or less gives an empty
  // range; the workers wake, find nothing and report idle again.
  pool->jobEnd = (uint8_t *)firstJob + (size_t)(jobCount > 0 ? jobCount : 0) * pool->kind->jobBytes;
  pool->waitingForIdle = true;
  rc = ProResCondBroadcast(&pool->workReady);
  while (rc == 0 && pool->waitingForIdle) rc = ProResCondWait(&pool->allIdle, &pool->mutex);
  if (rc != 0) {  // take back what no worker took, so nothing runs after the caller returns
    pool->jobEnd = pool->nextJob;
    pool->waitingForIdle = false;
  }
  ProResMutexUnlock(&pool->mutex);
  return rc;
}

void ProResPoolDestroy(ProResWorkerPool *pool) {
  if (!pool) return;
  ProResMutexLock(&pool->mutex);
  pool->shutdown = true;
  ProResCondBroadcast(&pool->workReady);
  ProResMutexUnlock(&pool->mutex);
  // Workers still use the mutex and the pool on their way out, so all joins come before anything
  // is freed.
  for (int32_t i = 0; i < pool->threadCount; ++i) ProResThreadJoin(&pool->threads[i], nullptr);
  delete[] pool->threads;
  ProResCondDestroy(&pool->workReady);
  ProResCondDestroy(&pool->allIdle);
  ProResMutexDestroy(&pool->mutex);
  delete pool;
}
