// The codec's own thread layer and worker pool: threads, mutexes and condition variables
// with POSIX-style results (0, 12 for a null object, 22 for a failed system call), and a
// pool of workers that runs batches of row jobs while the submitter sleeps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

enum : int32_t { PR_THREAD_OK = 0, PR_THREAD_NULL = 12, PR_THREAD_FAILED = 22 };

struct ProResThread {
  uint32_t id = 0;
  std::thread *handle = nullptr;
  uint64_t result = 0;
};

struct ProResMutex {
  std::mutex *handle = nullptr;
  std::atomic<uint32_t> owner{0};  // thread that last asked for it, for diagnostics
};

struct ProResCondition {
  int32_t waiters = 0;
  std::condition_variable *handle = nullptr;
};

typedef uint64_t (*ProResThreadFunction)(void *argument);

int32_t ProResThreadCreate(ProResThread *thread, const void *attributes, ProResThreadFunction function,
                           void *argument);
int32_t ProResThreadJoin(ProResThread *thread, uint64_t *result);
// Ends the calling thread (started by ProResThreadCreate) with that result.
[[noreturn]] void ProResThreadExit(uint64_t code);

int32_t ProResMutexInit(ProResMutex *mutex, const void *attributes);
int32_t ProResMutexLock(ProResMutex *mutex);
int32_t ProResMutexUnlock(ProResMutex *mutex);
int32_t ProResMutexDestroy(ProResMutex *mutex);

int32_t ProResCondInit(ProResCondition *condition, const void *attributes);
int32_t ProResCondDestroy(ProResCondition *condition);
// Called with the mutex held; returns with it held.
int32_t ProResCondWait(ProResCondition *condition, ProResMutex *mutex);
int32_t ProResCondBroadcast(ProResCondition *condition);
int32_t ProResCondSignal(ProResCondition *condition);

int32_t ProResProcessorCount();
bool ProResHasAvx();

// What distinguishes the decoder's pool from the encoder's: the job size, the per-thread
// context and the job routine.
struct ProResPoolKind {
  size_t jobBytes;
  void *(*makeContext)();               // null on failure
  void (*freeContext)(void *context);
  void (*runJob)(void *context, void *job);
};

typedef void (*ProResStartHook)();

struct alignas(64) ProResWorkerPool {
  int32_t threadCount = 0;
  int32_t idleTarget = 0;
  int32_t idle = 0;
  ProResThread *threads = nullptr;
  ProResMutex mutex;
  ProResCondition workReady;
  ProResCondition allIdle;
  bool waitingForIdle = false;
  uint8_t *nextJob = nullptr;
  uint8_t *jobEnd = nullptr;
  bool shutdown = false;
  bool startFailed = false;
  const ProResStartHook *hookCell = nullptr;
  const ProResPoolKind *kind = nullptr;
};

// A pool of threadCount workers, all idle; null when anything cannot be made.
ProResWorkerPool *ProResPoolCreate(int32_t threadCount, const ProResStartHook *hookCell,
                                   const ProResPoolKind *kind);
// Runs jobCount jobs (kind->jobBytes apart) and returns when all are finished: 0, or the
// thread layer's result when the batch could not be run.
int32_t ProResPoolRun(ProResWorkerPool *pool, void *firstJob, int32_t jobCount);
void ProResPoolDestroy(ProResWorkerPool *pool);
