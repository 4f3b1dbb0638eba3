/*
 * Serves frames from a cache, with worker threads reading and preprocessing the missing ones.
 * FetchFrame queues a request and sleeps on a slot until a worker delivers; RequestFrame and
 * PrefetchFrame queue without waiting. A worker moves an entry to inProgress_, reads it with
 * queueLock_ released, then stores, delivers and recycles it under the lock. queueLock_ guards the
 * lists and the pause state, poolLock_ the slots, and ImageCacheLock() the groups of cache calls
 * that must agree. Where these nest, queueLock_ is taken first.
 */
#include "shots/fetcher.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "prefs/prefs.h"
#include "shots/fetchbuild.h"

FetcherSettings FetcherSettingsFromPrefs() {
  FetcherSettings s;
  s.readerThreading = ReaderThreading.load();
  s.readOneFrame = ReadOneFrame.load();
  s.workerCount = ParallelWorkerCount();
  return s;
}

Fetcher::Fetcher(Reader* reader, int frameLimit, const std::string& imageName, const FetcherSettings& s)
    : reader_(reader), imageName_(imageName), frameLimit_(frameLimit) {
  cache_.Register();
  int mode = 0;
  if (reader && s.workerCount > 0) {
    mode = s.readerThreading;
    // Mode 1 leaves the choice to the reader, while other nonzero modes use several workers
    // regardless. No reader, or a worker count of 0, gives a single thread.
    if (mode == 1) mode = reader->AllowsConcurrentReads() ? 1 : 0;
  }
  const int frames = s.framesInFlight > 0 ? s.framesInFlight : std::max(1, s.workerCount);
  workerCount_ = mode != 0 ? frames : 1;
  readOne_ = s.readOneFrame != 0;
  readsAllowed_ = readOne_ ? 1 : (s.readsInFlight > 0 ? s.readsInFlight : workerCount_);
  readSem_.Release(s.readsInFlight > 0 ? s.readsInFlight : workerCount_);
  // Set before any thread starts, because each worker counts it down on leaving and the one that
  // reaches zero signals exit_.
  workersRunning_ = workerCount_;
  for (int i = 0; i < workerCount_; ++i) threads_.push_back(StartThread([this] { Worker(); }));
}

Fetcher::~Fetcher() {
  {
    std::lock_guard<std::mutex> q(queueLock_);
    ZV_ASSERT_TEXT(!paused_ && !pauseWaiters_, "!pause && !pause_count");
    shutdown_ = true;
  }
  // One token per worker wakes those sleeping on work_, so that each sees shutdown_. The lists are
  // freed only after the joins, when no worker can touch them.
  work_.Release(workerCount_);
  exit_.Acquire();
  for (auto& t : threads_)
    if (t) t->Join();
  for (auto* list : {&demand_, &prefetch_, &inProgress_, &free_})
    for (Entry* e : *list) {
      DeleteFetchRequest(e->request);
      delete e;
    }
  if (heldImage_) heldImage_->Release();
  cache_.Destroy();
  for (auto& sl : slots_)
    if (sl->result) sl->result->Release();
}

int Fetcher::FrameLimit() const {
  std::lock_guard<std::mutex> q(const_cast<std::mutex&>(queueLock_));
  return frameLimit_;
}

int Fetcher::WaitingCallers() {
  std::lock_guard<std::mutex> p(poolLock_);
  // Slots taken by callers: 8 slots with 6 available means 2 callers are waiting.
  return static_cast<int>(slots_.size() - available_.size());
}

bool Fetcher::Paused() {
  std::lock_guard<std::mutex> q(queueLock_);
  return paused_;
}

void Fetcher::SetFrameLimit(int n) {
  std::lock_guard<std::mutex> q(queueLock_);
  frameLimit_ = n;
}

Fetcher::Entry* Fetcher::FindIn(std::vector<Entry*>& list, const FetchRequest& r) {
  for (Entry* e : list)
    if (e->request->frame == r.frame && FetchRequestEqual(r, *e->request)) return e;
  return nullptr;
}

void Fetcher::RemoveFrom(std::vector<Entry*>& list, Entry* e) {
  auto it = std::find(list.begin(), list.end(), e);
  ZV_ASSERT_TEXT(it != list.end(), "i != n");
  if (it != list.end()) list.erase(it);
}

// Reuses a recycled entry when there is one and always gives it its own copy of the request, so
// the caller's request may go away while the entry is queued. Needs queueLock_.
Fetcher::Entry* Fetcher::NewEntry(const FetchRequest& request) {
  Entry* e;
  if (!free_.empty()) {
    e = free_.back();
    free_.pop_back();
  } else {
    e = new Entry;
  }
  e->request = NewFetchRequestCopy(request);
  return e;
}

void Fetcher::Recycle(Entry* e) {
  DeleteFetchRequest(e->request);
  e->request = nullptr;
  e->waiters.clear();
  free_.push_back(e);
  // Tells PauseFetcher that the last outstanding work is finished. ReadEntry and Worker take the
  // entry off its list before recycling it, or this test would still see it.
  if (paused_ && demand_.empty() && inProgress_.empty()) pauseDone_.Release();
}

void Fetcher::Deliver(Entry* e, ImgBuffer* image) {
  for (int idx : e->waiters) {
    Slot* sl;
    {
      std::lock_guard<std::mutex> p(poolLock_);
      sl = slots_[idx].get();
      // Each waiter gets its own reference, stored before its semaphore is released. The slot is
      // looked up under poolLock_ because TakeSlot may be growing the vector.
      if (image) image->AddRef();
      sl->result = image;
    }
    sl->sem.Release();
  }
  e->waiters.clear();
}

void Fetcher::WaitWhilePaused(std::unique_lock<std::mutex>& lk) {
  // Tested again after every wake-up, since another pause can begin before the lock is regained.
  // The count tells ResumeFetcher how many tokens to release.
  while (paused_) {
    ++pauseWaiters_;
    lk.unlock();
    resume_.Acquire();
    lk.lock();
  }
}

int Fetcher::TakeSlot() {
  std::lock_guard<std::mutex> p(poolLock_);
  if (available_.empty()) {
    const int n = static_cast<int>(slots_.size());
    for (int i = 0; i < 8; ++i) slots_.push_back(std::make_unique<Slot>());
    // Pushed in descending order so that the lowest index is taken first: the first growth adds 7
    // down to 0, and slot 0 is handed out. Slots are held by pointer, so growth does not move a
    // semaphore someone is waiting on.
    for (int i = n + 7; i >= n; --i) available_.push_back(i);
  }
  const int idx = available_.back();
  available_.pop_back();
  return idx;
}

ImgBuffer* Fetcher::FetchFrame(const FetchRequest& request) {
  if (ImgBuffer* hit = cache_.Find(request)) return hit;
  std::unique_lock<std::mutex> lk(queueLock_);
  ZV_ASSERT_TEXT(!shutdown_, "!shutdown");
  WaitWhilePaused(lk);
  // Checked again because a worker may have stored the frame since the first look. Workers store
  // and leave inProgress_ under queueLock_, so from here the frame is either cached, listed or
  // really missing.
  if (ImgBuffer* hit = cache_.Find(request)) return hit;
  const int slot = TakeSlot();
  Entry* e = FindIn(demand_, request);
  if (!e) e = FindIn(inProgress_, request);
  if (!e) {
    e = NewEntry(request);
    demand_.push_back(e);
    work_.Release();
  }
  // Joining an entry already queued or in progress lets several callers share one read. It must
  // happen before the lock is released, or the worker could deliver without this slot.
  e->waiters.push_back(slot);
  lk.unlock();
  Slot* sl;
  {
    std::lock_guard<std::mutex> p(poolLock_);
    sl = slots_[slot].get();
  }
  sl->sem.Acquire();
  ImgBuffer* result;
  {
    std::lock_guard<std::mutex> p(poolLock_);
    result = sl->result;
    // Cleared so that the reference passes to the caller and the destructor does not release it
    // again. The slot becomes available only after its result has been taken.
    sl->result = nullptr;
    available_.push_back(slot);
  }
  return result;
}

bool Fetcher::RequestFrame(const FetchRequest& request) {
  if (cache_.Has(request)) return true;
  std::unique_lock<std::mutex> lk(queueLock_);
  if (shutdown_) return false;
  WaitWhilePaused(lk);
  if (cache_.Has(request)) return true;
  if (FindIn(demand_, request) || FindIn(inProgress_, request)) return false;
  // Queued with no waiters, which is how CancelPrefetch and PauseFetcher recognise demand entries
  // they may drop. The finished image goes to the cache alone.
  demand_.push_back(NewEntry(request));
  work_.Release();
  return false;
}

bool Fetcher::PrefetchFrame(const FetchRequest& request) {
  if (cache_.Has(request)) return true;
  std::unique_lock<std::mutex> lk(queueLock_);
  if (shutdown_) return false;
  WaitWhilePaused(lk);
  if (cache_.Has(request) || FindIn(demand_, request)) return true;
  if (FindIn(prefetch_, request)) return false;
  // True means that nothing needs to be prefetched, because the frame is cached, demanded or being
  // read. False means that it is newly queued or was already in the prefetch list.
  if (FindIn(inProgress_, request)) return true;
  prefetch_.push_back(NewEntry(request));
  work_.Release();
  return false;
}

namespace {
// Recognises memory failures that a reader reports in its error text instead of throwing
// bad_alloc. The match is case-sensitive.
bool MemoryFailure(const Str& err) {
  const char* t = err.Text();
  return t && (std::strstr(t, "enough memory") || std::strstr(t, "out of memory"));
}
}  // namespace

ImgBuffer* Fetcher::FetcherRead(const FetchRequest& request, bool* memory) {
  if (memory) *memory = false;
  ReadOptions opt;
  opt.wantAlpha = request.wantAlpha;
  opt.depth = request.srcDepth;
  opt.rangeAdjust = request.rangeAdjust;
  {
    std::lock_guard<std::mutex> h(holdLock_);
    // The held image serves only a request for the same frame with the same alpha, depth and range
    // options.
    if (holdEnabled_ && heldImage_ && heldFrame_ == request.frame && heldOptions_.wantAlpha == opt.wantAlpha &&
        heldOptions_.depth == opt.depth && heldOptions_.rangeAdjust == opt.rangeAdjust)
      return heldImage_->Clone();
  }
  if (!reader_) return nullptr;
  ImgBuffer* img = nullptr;
  Str err;
  try {
    if (readOne_) {
      std::lock_guard<std::mutex> r(readerLock_);
      img = reader_->ReadFrame(request.frame, &opt, &err);
    } else {
      readSem_.Acquire();
      try {
        img = reader_->ReadFrame(request.frame, &opt, &err);
      } catch (...) {
        // Gives the read permit back before any exception goes on; otherwise each failure would
        // leave one read fewer for the other workers.
        readSem_.Release();
        throw;
      }
      readSem_.Release();
    }
  } catch (const std::bad_alloc&) {
    img = nullptr;
    if (memory) *memory = true;
  }
  if (!img && memory && MemoryFailure(err)) *memory = true;
  if (!img) return nullptr;
  std::shared_ptr<const SepAlphaSpec> alpha;
  {
    std::lock_guard<std::mutex> a(alphaLock_);
    // Taking a shared pointer lets this read finish with its own mattes while SetSepAlpha installs
    // new ones, without holding the lock during the work.
    alpha = sepAlpha_;
  }
  if (alpha) ApplySepAlpha(*alpha, reader_, request.frame, imageName_.c_str(), opt.wantAlpha, img);
  std::lock_guard<std::mutex> h(holdLock_);
  if (holdEnabled_) {
    heldFrame_ = request.frame;
    heldOptions_ = opt;
    if (heldImage_) heldImage_->Release();
    // The hold keeps the image that was read, mattes applied, and the caller gets a clone, since
    // preprocessing consumes its input.
    heldImage_ = img;
    return img->Clone();
  }
  return img;
}

void Fetcher::SetSepAlpha(const SepAlphaSpec& mattes) {
  auto copy = std::make_shared<const SepAlphaSpec>(mattes);
  std::lock_guard<std::mutex> a(alphaLock_);
  sepAlpha_ = std::move(copy);
}

SepAlphaSpec Fetcher::GetSepAlpha() {
  std::lock_guard<std::mutex> a(alphaLock_);
  return sepAlpha_ ? *sepAlpha_ : SepAlphaSpec{};
}

// Takes the same permit as FetcherRead, so outside reads count against the same limit. Each call
// needs one EndRawRead, on the same thread when readOne_ is set, because a mutex must be unlocked
// by the thread that locked it.
void Fetcher::BeginRawRead() {
  if (readOne_)
    readerLock_.lock();
  else
    readSem_.Acquire();
}

void Fetcher::EndRawRead() {
  if (readOne_)
    readerLock_.unlock();
  else
    readSem_.Release();
}

int Fetcher::LowestCachedSize(bool height) {
  std::lock_guard<std::recursive_mutex> c(ImageCacheLock());
  ImgBuffer* img = cache_.StoredImage(cache_.Lowest());
  // A size of 4 stands for an empty cache; ReadEntry tests for it and uses 1920 by 1080 instead.
  // The caller must hold queueLock_.
  if (!img) return 4;
  return height ? img->Hei() : img->Wid();
}

int Fetcher::LowestCachedWidth() {
  std::lock_guard<std::mutex> q(queueLock_);
  return LowestCachedSize(false);
}

int Fetcher::LowestCachedHeight() {
  std::lock_guard<std::mutex> q(queueLock_);
  return LowestCachedSize(true);
}

void Fetcher::ReadEntry(Entry* e, std::unique_lock<std::mutex>& lk) {
  inProgress_.push_back(e);
  // The read runs unlocked so that other threads can queue work or join this entry. The entry
  // stays alive because it is recycled only after the lock is taken again.
  lk.unlock();
  bool memory = false;
  ImgBuffer* img = FetcherRead(*e->request, &memory);
  int depth = img ? img->SourceDepth() : -1;
  if (!img && memory) {
    int purged = 0;
    {
      std::lock_guard<std::recursive_mutex> c(ImageCacheLock());
      RaiseImageMemoryPressure();
      while (purged < 12 && PurgeOneFrame()) ++purged;
    }
    if (purged > 0) img = FetcherRead(*e->request, nullptr);
    if (img) depth = img->SourceDepth();
  }
  const bool read = img != nullptr;
  if (!img) {
    int w, h;
    {
      std::lock_guard<std::mutex> q(queueLock_);
      w = LowestCachedSize(false);
      h = LowestCachedSize(true);
    }
    if (w <= 4) w = 1920, h = 1080;
    // A failed read still gives waiting callers an image, sized like the lowest cached frame. Only
    // when this allocation fails too do they receive null.
    img = new (std::nothrow) EmptyImgBuffer(w, h);
    depth = -1;
  }
  if (read) {
    // The early preprocessing stage, before caching.
    ImgBuffer* done = PreprocessFrame(*e->request, PrepUIActive.load(), img, false, 0);
    if (done) img = done;
    else img = new (std::nothrow) EmptyImgBuffer(1920, 1080), depth = -1;
  }
  if (img) {
    img->SetFrame(e->request->frame);
    img->SetSourceDepth(depth);
  }
  lk.lock();
  RemoveFrom(inProgress_, e);
  if (ImageMemoryPressure() > 0) RelieveImageMemoryPressure();
  // Stored before the lock is released, so a request arriving next finds the frame in the cache
  // instead of reading it again.
  cache_.Store(*e->request, img);
  Deliver(e, img);
  if (img) img->Release();
  Recycle(e);
}

void Fetcher::Worker() {
  work_.Acquire();
  std::unique_lock<std::mutex> lk(queueLock_);
  while (!shutdown_) {
    // Demand goes before prefetch, each list in order of arrival.
    if (!demand_.empty()) {
      Entry* e = demand_.front();
      demand_.erase(demand_.begin());
      if (ImgBuffer* hit = cache_.Find(*e->request)) {
        Deliver(e, hit);
        hit->Release();
        Recycle(e);
      } else if (Entry* other = FindIn(inProgress_, *e->request)) {
        // An equal request is already being read, so its entry takes over the waiters and they are
        // served by that delivery.
        other->waiters.insert(other->waiters.end(), e->waiters.begin(), e->waiters.end());
        e->waiters.clear();
        Recycle(e);
      } else {
        ReadEntry(e, lk);
      }
    } else if (!prefetch_.empty()) {
      int64_t c, bytes, free;
      const int inProgress = static_cast<int>(inProgress_.size());
      {
        std::lock_guard<std::recursive_mutex> g(ImageCacheLock());
        c = cache_.Count();
        bytes = cache_.Bytes();
        free = ImageMemoryLimit.load() - ImageCacheBytes() - ImageMemoryReserve();
      }
      // Reserves room for up to 4 more frames within the frame limit. With a limit of 100, 98
      // cached and 1 in progress, headroom is 1; at an average of 10 MB, the prefetch is dropped
      // if less than 20 MB is free.
      const int64_t headroom = std::clamp<int64_t>(frameLimit_ - c - inProgress, 0, 4);
      const int64_t average = c > 0 ? bytes / c : 1000;
      Entry* e = prefetch_.front();
      prefetch_.erase(prefetch_.begin());
      if (average * (inProgress + headroom) > free || cache_.Has(*e->request) || FindIn(inProgress_, *e->request))
        Recycle(e);
      else
        ReadEntry(e, lk);
    }
    lk.unlock();
    // Cancelled entries leave their tokens behind, so a worker can wake to empty lists; it then
    // simply waits again.
    work_.Acquire();
    lk.lock();
  }
  const bool last = --workersRunning_ == 0;
  lk.unlock();
  if (last) exit_.Release();
}

// Drops queued work that nobody waits for. Demand entries with waiters stay, since dropping one
// would leave its caller asleep, and reads in progress run to their end.
void Fetcher::CancelPrefetch() {
  std::lock_guard<std::mutex> q(queueLock_);
  for (Entry* e : prefetch_) Recycle(e);
  prefetch_.clear();
  std::vector<Entry*> keep;
  for (Entry* e : demand_) {
    if (e->waiters.empty())
      Recycle(e);
    else
      keep.push_back(e);
  }
  demand_.swap(keep);
}

void Fetcher::PauseFetcher() {
  int n;
  {
    std::lock_guard<std::mutex> q(queueLock_);
    paused_ = true;
    std::vector<Entry*> keep;
    std::vector<Entry*> drop;
    for (Entry* e : demand_) (e->waiters.empty() ? drop : keep).push_back(e);
    demand_.swap(keep);
    drop.insert(drop.end(), prefetch_.begin(), prefetch_.end());
    prefetch_.clear();
    // Recycling here may release pause-done when nothing is left; the count
    // below decides whether to wait, so drop without signalling.
    paused_ = false;
    for (Entry* e : drop) Recycle(e);
    paused_ = true;
    n = static_cast<int>(inProgress_.size() + demand_.size());
  }
  // Workers ignore paused_ and go on serving the remaining demand entries, so callers already
  // waiting get their images. New requests wait until ResumeFetcher.
  if (n > 0) pauseDone_.Acquire();
}

void Fetcher::ResumeFetcher() {
  std::lock_guard<std::mutex> q(queueLock_);
  // Releasing before paused_ is cleared is harmless: a woken thread needs queueLock_, held here,
  // before it tests the flag.
  resume_.Release(pauseWaiters_);
  paused_ = false;
  pauseWaiters_ = 0;
}

void Fetcher::ClearCache() {
  std::lock_guard<std::mutex> q(queueLock_);
  cache_.Clear();
}

// Counts cached frames outside start to end, and frames inside whose stored request differs from
// what build gives now. With flush they are also dropped, and the frame limit becomes the range
// length: 10 to 19 gives 10. Without flush the cache is left alone.
int Fetcher::FlushStaleFrames(int start, int end, const std::function<void(int, FetchRequest&)>& build,
                              bool flush) {
  if (flush) PauseFetcher();
  int stale = 0;
  {
    std::lock_guard<std::mutex> q(queueLock_);
    if (flush) frameLimit_ = end - start + 1;
    {
      std::lock_guard<std::recursive_mutex> c(ImageCacheLock());
      const int hi = cache_.Highest();
      for (int f = std::max(0, cache_.Lowest()); f <= hi; ++f) {
        if ((f >= start && f <= end) || !cache_.StoredImage(f)) continue;
        ++stale;
        if (flush) cache_.Drop(f);
      }
      if (flush) cache_.UpdateRange();
    }
    for (int s = std::max(0, start); s <= end; ++s) {
      FetchRequest r;
      // Runs with queueLock_ held, so build must not call fetcher methods that take that lock. The
      // cache lock is taken after it and covers the use of stored.
      build(s, r);
      std::lock_guard<std::recursive_mutex> c(ImageCacheLock());
      const FetchRequest* stored = cache_.StoredRequest(s);
      if (!stored || FetchRequestEqual(r, *stored)) continue;
      ++stale;
      if (flush) {
        cache_.Drop(s);
        cache_.UpdateRange();
      }
    }
  }
  if (flush) ResumeFetcher();
  return stale;
}

void Fetcher::SetHoldLastRead(bool on) {
  std::lock_guard<std::mutex> h(holdLock_);
  if (on && !holdEnabled_) {
    // No request should match until a new read fills the hold. Switching on twice keeps the image
    // already held.
    heldFrame_ = -1;
  } else if (!on && holdEnabled_) {
    heldFrame_ = -1;
    heldOptions_ = ReadOptions{};
    if (heldImage_) heldImage_->Release();
    heldImage_ = nullptr;
  }
  holdEnabled_ = on;
}
