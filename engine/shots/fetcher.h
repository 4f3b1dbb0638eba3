// The frame fetcher of one shot: turns fetch requests into finished images.
// Callers that need a frame now block in FetchFrame; workers serve demands
// before prefetches, read through the shot's reader (serialised or in
// parallel), store results in the shot's frame cache and wake every waiter.
// Equal demands share one read. Workers come from the thread factory and
// never call the window system.
#pragma once

#include <atomic>
#include <functional>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/threads.h"
#include "imageio/reader.h"
#include "shots/fetchreq.h"
#include "shots/framecache.h"
#include "shots/sepalpha.h"

class ImgBuffer;

// How the fetcher may read; FetcherSettingsFromPrefs fills it from the
// preferences (rdrthread, read1f) and the worker pool.
struct FetcherSettings {
  int32_t readerThreading = 2;  // 0 none, 1 when the reader allows it, 2 all
  int32_t readOneFrame = 1;     // serialise every read
  int32_t framesInFlight = 12;  // workers; 0: the pool's worker count
  int32_t readsInFlight = 12;   // reads at once; 0: as many as workers
  int32_t workerCount = 0;      // the pool's worker count
  std::string alphaSuffix = kDefaultAlphaSuffix;  // names separate alpha files
};
FetcherSettings FetcherSettingsFromPrefs();

class Fetcher {
 public:
  Fetcher(Reader* reader, int frameLimit, const std::string& imageName, const FetcherSettings& settings);
  ~Fetcher();
  Fetcher(const Fetcher&) = delete;
  Fetcher& operator=(const Fetcher&) = delete;

  // Blocks until the frame is available; a new reference (an empty image when
  // the read failed).
  ImgBuffer* FetchFrame(const FetchRequest& request);
  // Queues a demand without waiting; true only when the frame is cached.
  bool RequestFrame(const FetchRequest& request);
  // Queues a prefetch; true when cached, demanded or being read.
  bool PrefetchFrame(const FetchRequest& request);
  // One read through the reader (no cache); null when it failed. *memory is
  // set when it failed for want of memory.
  ImgBuffer* FetcherRead(const FetchRequest& request, bool* memory = nullptr);

  // Drops queued work nobody waits for, waits for the rest; stays paused
  // until ResumeFetcher.
  void PauseFetcher();
  void ResumeFetcher();
  // Drops every prefetch and every demand without waiters.
  void CancelPrefetch();
  // Clears the cache under the queue lock.
  void ClearCache();
  // Counts the cached frames outside source frames start..end and those whose
  // stored request differs from build's request for the frame (build fills
  // the request of a source frame); drops them when flush is set, pausing
  // the fetcher meanwhile and setting its frame limit to the range.
  int FlushStaleFrames(int start, int end, const std::function<void(int, FetchRequest&)>& build, bool flush);

  // Width and height of the lowest cached frame's image, 4 when none.
  int LowestCachedWidth();
  int LowestCachedHeight();

  // While on, a repeated read of one frame with the same options is served
  // from a copy of the last read.
  void SetHoldLastRead(bool on);
  // The separate alpha sequence merged into every frame read.
  void SetSepAlpha(const SepAlphaSpec& mattes);
  SepAlphaSpec GetSepAlpha();

  FrameCache& Cache() { return cache_; }
  Reader* GetReader() { return reader_; }
  int Workers() const { return workerCount_; }
  int ReadsAllowed() const { return readsAllowed_; }
  int FrameLimit() const;
  // Waiter slots taken by blocked callers, and the pause state.
  int WaitingCallers();
  bool Paused();
  void SetFrameLimit(int n);
  // Runs fn under the queue lock (and the cache lock) for callers that
  // compare and drop cached frames.
  template <class Fn>
  void WithQueueLock(Fn fn) {
    std::lock_guard<std::mutex> q(queueLock_);
    std::lock_guard<std::recursive_mutex> c(ImageCacheLock());
    fn();
  }
  // The read exclusion of a raw read beside the workers.
  void BeginRawRead();
  void EndRawRead();

 private:
  struct Entry {
    FetchRequest* request = nullptr;
    std::vector<int> waiters;
  };
  struct Slot {
    Semaphore sem;
    ImgBuffer* result = nullptr;
  };

  void Worker();
  void ReadEntry(Entry* e, std::unique_lock<std::mutex>& lk);
  Entry* NewEntry(const FetchRequest& request);
  void Recycle(Entry* e);
  void Deliver(Entry* e, ImgBuffer* image);
  Entry* FindIn(std::vector<Entry*>& list, const FetchRequest& r);
  void RemoveFrom(std::vector<Entry*>& list, Entry* e);
  void WaitWhilePaused(std::unique_lock<std::mutex>& lk);
  int TakeSlot();
  int LowestCachedSize(bool height);

  Reader* reader_;
  std::string imageName_;
  std::mutex readerLock_;
  std::mutex queueLock_;
  int workerCount_ = 1;
  int workersRunning_ = 0;
  int readsAllowed_ = 1;
  bool readOne_ = true;
  bool paused_ = false;
  int pauseWaiters_ = 0;
  bool shutdown_ = false;
  Semaphore work_;
  Semaphore pauseDone_;
  Semaphore resume_;
  Semaphore exit_;
  Semaphore readSem_;
  std::vector<Entry*> demand_, prefetch_, inProgress_, free_;
  // Waiter slots.
  std::mutex poolLock_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<int> available_;
  FrameCache cache_;
  int frameLimit_ = 0;  // under the queue lock
  std::mutex holdLock_;
  bool holdEnabled_ = false;
  int heldFrame_ = -1;
  ReadOptions heldOptions_;
  ImgBuffer* heldImage_ = nullptr;
  std::mutex alphaLock_;
  std::shared_ptr<const SepAlphaSpec> sepAlpha_;
  std::vector<std::unique_ptr<ThreadHandle>> threads_;
};
