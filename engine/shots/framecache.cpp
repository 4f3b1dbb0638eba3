/*
 * Keeps finished images by frame number and holds all caches together to one memory budget. Store
 * evicts first for the cache's own frame limit, then for the budget, and only then adds a copied
 * request and an image reference; Find returns a further reference for an equal request. Both move
 * their cache to the recent end of the shared list, which PurgeOneFrame walks from the other end.
 * One recursive lock covers the budget, the list and the entries. The presence bytes have a second
 * lock, taken after the first or alone, never before it.
 */
#include "shots/framecache.h"

#include <algorithm>
#include <cstring>

#include "foundation/crash.h"
#include "imaging/image.h"
#include "prefs/prefs.h"

namespace {

// The bytes field is the sum over all caches, and reserve is the part of the limit withheld while
// pressure lasts.
struct Budget {
  std::recursive_mutex& lock = FrameCacheLock();
  std::vector<FrameCache*> list;  // least recently used first
  int64_t bytes = 0;
  int64_t reserve = 0;
  double pressure = 0;
};

Budget& B() {
  static Budget* b = new Budget;  // outlives every static cache
  return *b;
}

// Bytes withheld per unit of pressure (50 MiB), and the part of the limit that the reserve must
// leave usable (128 MiB).
constexpr int64_t kReserveStep = 52428800;
constexpr int64_t kMinUsable = 134217728;

// Nonzero while this thread is inside a cache operation: the out-of-memory
// handler must not purge from under it.
thread_local int tCacheOp = 0;
// A counter rather than a flag, because operations nest, as when Destroy runs Clear. The recursive
// lock alone would let the same thread back in.
struct CacheOp {
  CacheOp() { ++tCacheOp; }
  ~CacheOp() { --tCacheOp; }
};

int64_t BackendBytes() { return ImageCacheBytes(); }
bool BackendPurge() { return tCacheOp == 0 && PurgeOneFrame(); }
// The comma expression exists to register the backend during static initialisation; the constant
// only gives it a place to run.
const bool kBackendSet = (SetImageCacheBackend(ImageCacheBackend{&BackendBytes, &BackendPurge}), true);

}  // namespace

std::recursive_mutex& ImageCacheLock() { return B().lock; }

int64_t ImageCacheBytes() {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  return B().bytes;
}

int64_t ImageMemoryReserve() {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  return B().reserve;
}

double ImageMemoryPressure() {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  return B().pressure;
}

int64_t ImageMemoryLimitBytes() { return ImageMemoryLimit.load(); }

int64_t ImageCacheSize(ImgBuffer* image) { return image ? image->PixelBytes() + image->MaskBytes() : 0; }

void SetImageMemoryLimit(int64_t bytes) {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  CacheOp op;
  // Stops early when no cache can spare a frame, so usage may stay above the new limit.
  while (B().bytes > bytes)
    if (!PurgeOneFrame()) break;
  ImageMemoryLimit = bytes;
}

// Only the pressure changes here; the reserve follows at the next RelieveImageMemoryPressure.
void RaiseImageMemoryPressure() {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  B().pressure += 1.0;
}

void RelieveImageMemoryPressure() {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  CacheOp op;
  Budget& b = B();
  // Sixteen calls undo one raise. From pressure 1 the first call gives 0.9375 and a reserve of
  // 49152000 bytes.
  b.pressure = std::max(0.0, b.pressure - 0.0625);
  const int64_t limit = ImageMemoryLimit.load();
  b.reserve = static_cast<int64_t>(b.pressure * kReserveStep);
  // With a limit of 150000000 that reserve would leave too little, so it is cut to 15782272. A
  // limit below kMinUsable gives a reserve of 0.
  if (limit - b.reserve < kMinUsable) b.reserve = std::max<int64_t>(0, limit - kMinUsable);
  while (b.bytes > limit - b.reserve)
    if (!PurgeOneFrame()) break;
}

void ResetImageMemoryPressure() {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  B().pressure = 0;
  B().reserve = 0;
}

void MakeCacheRecent(FrameCache* cache) {
  auto& l = B().list;
  auto it = std::find(l.begin(), l.end(), cache);
  if (it == l.end()) return;
  // Moves the cache to the end and keeps the others in order: A, B, C with A used becomes B, C, A.
  std::rotate(it, it + 1, l.end());
}

int ImageCacheListCount() {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  return static_cast<int>(B().list.size());
}

bool PurgeOneFrame() {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  for (FrameCache* c : B().list) {
    if (c->count_ <= 3) continue;
    // Drops the end farther from the last used frame. With frames 10 to 50 cached and 20 last
    // used, the distances are 10 and 30, so 50 goes; a tie drops the lowest.
    if ((c->lastUsed_ - c->lowest_) < (c->highest_ - c->lastUsed_))
      c->Drop(c->highest_);
    else
      c->Drop(c->lowest_);
    c->UpdateRange();
    return true;
  }
  return false;
}

FrameCache::FrameCache() {
  entries_.reserve(1000);
  presenceOwn_.reset(new uint8_t[8000]);
  presence_ = presenceOwn_.get();
  presenceCap_ = 8000;
}

FrameCache::~FrameCache() { Destroy(); }

void FrameCache::Register() {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  if (registered_) return;
  B().list.push_back(this);
  registered_ = true;
}

void FrameCache::SetFrameLimit(int n) {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  frameLimit_ = n;
}

// Keeps entries_ and the presence bytes at the same length, which the early return relies on.
// Capacity doubles until the frame fits: frame 20000 takes it from 8000 to 32000.
void FrameCache::GrowTo(int frame) {
  if (frame < presenceSize_) return;
  if (frame >= presenceCap_) {
    int cap = presenceCap_ > 0 ? presenceCap_ : 8000;
    while (cap <= frame) cap *= 2;
    std::unique_ptr<uint8_t[]> grown(new uint8_t[cap]);
    std::lock_guard<std::mutex> p(presenceLock_);
    if (presenceSize_ > 0) std::memcpy(grown.get(), presence_, presenceSize_);
    // The replaced array is kept, not freed, so its memory stays valid as long as the cache lives.
    retired_.push_back(std::move(presenceOwn_));
    presenceOwn_ = std::move(grown);
    presence_ = presenceOwn_.get();
    presenceCap_ = cap;
  }
  {
    std::lock_guard<std::mutex> p(presenceLock_);
    // Newly allocated bytes are uninitialised, and skipped frames must read as not cached.
    std::memset(presence_ + presenceSize_, 0, frame + 1 - presenceSize_);
    presenceSize_ = frame + 1;
  }
  if (static_cast<int>(entries_.capacity()) < frame + 1) entries_.reserve(frame + 1001);
  entries_.resize(frame + 1);
}

// Leaves lowest_ and highest_ alone, so a caller that goes on using the range must call
// UpdateRange afterwards.
void FrameCache::Drop(int frame) {
  ZV_ASSERT_TEXT(frame >= 0, "frm >= 0");
  if (frame < 0 || frame >= static_cast<int>(entries_.size())) return;
  Entry& e = entries_[frame];
  if (!e.request && !e.image) return;
  DeleteFetchRequest(e.request);
  if (e.image) {
    // Measured before Release, which may destroy the image. It must equal what Store charged, or
    // the totals drift.
    const int64_t size = ImageCacheSize(e.image);
    bytes_ -= size;
    B().bytes -= size;
    e.image->Release();
  }
  e = Entry{};
  --count_;
  {
    std::lock_guard<std::mutex> p(presenceLock_);
    presence_[frame] = 0;
  }
  changes_.fetch_add(1, std::memory_order_relaxed);
}

// Only moves the bounds inward, which is enough because nothing outside them is cached; Store
// widens them. With 5, 8 and 9 cached, dropping 5 moves lowest_ to 8.
void FrameCache::UpdateRange() {
  if (count_ == 0) {
    lowest_ = highest_ = -1;
    return;
  }
  const int n = static_cast<int>(entries_.size());
  int lo = std::max(lowest_, 0);
  while (lo < n && !entries_[lo].image) ++lo;
  lowest_ = lo < n ? lo : -1;
  if (highest_ > 0) {
    int hi = std::min(highest_, n - 1);
    while (hi >= 0 && !entries_[hi].image) --hi;
    highest_ = hi;
  }
}

// Measures from the frame about to be stored, not from the last used one as PurgeOneFrame does.
void FrameCache::EvictEnd(int from) {
  if (count_ == 0) return;
  if (std::abs(highest_ - from) > std::abs(from - lowest_))
    Drop(highest_);
  else
    Drop(lowest_);
  UpdateRange();
}

void FrameCache::Store(const FetchRequest& request, ImgBuffer* image) {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  CacheOp op;
  const int frame = request.frame;
  ZV_ASSERT_TEXT(frame >= 0, "frm >= 0");
  if (frame < 0) return;
  // The old entry goes first, so its memory and count do not cause needless evictions below.
  if (frame < static_cast<int>(entries_.size()) && entries_[frame].image) {
    Drop(frame);
    UpdateRange();
  }
  if (!image) return;
  if (frameLimit_ != 0)
    while (count_ >= frameLimit_ && count_ > 0) EvictEnd(frame);
  const int64_t size = ImageCacheSize(image);
  // If nothing more can be purged, the image is stored even though it exceeds the budget.
  while (B().bytes + size >= ImageMemoryLimit.load() - B().reserve)
    if (!PurgeOneFrame()) break;
  // Must precede taking the entry reference, since resizing entries_ can move its elements.
  GrowTo(frame);
  Entry& e = entries_[frame];
  e.request = NewFetchRequestCopy(request);
  image->AddRef();
  e.image = image;
  bytes_ += size;
  B().bytes += size;
  {
    std::lock_guard<std::mutex> p(presenceLock_);
    presence_[frame] = 1;
  }
  ++count_;
  if (lowest_ < 0 || frame < lowest_) lowest_ = frame;
  if (frame > highest_) highest_ = frame;
  lastUsed_ = frame;
  changes_.fetch_add(1, std::memory_order_relaxed);
  MakeCacheRecent(this);
}

ImgBuffer* FrameCache::Find(const FetchRequest& request) {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  CacheOp op;
  const int frame = request.frame;
  if (frame < 0 || frame >= static_cast<int>(entries_.size())) return nullptr;
  Entry& e = entries_[frame];
  if (!e.image || !FetchRequestEqual(request, *e.request)) return nullptr;
  // Taken under the lock, so the caller's image survives a later eviction.
  e.image->AddRef();
  lastUsed_ = frame;
  MakeCacheRecent(this);
  return e.image;
}

bool FrameCache::Has(const FetchRequest& request) {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  const int frame = request.frame;
  if (frame < 0 || frame >= static_cast<int>(entries_.size())) return false;
  const Entry& e = entries_[frame];
  return e.image && FetchRequestEqual(request, *e.request);
}

// The request still belongs to the cache, and dropping the frame deletes it.
const FetchRequest* FrameCache::StoredRequest(int frame) const {
  if (frame < 0 || frame >= static_cast<int>(entries_.size())) return nullptr;
  return entries_[frame].image ? entries_[frame].request : nullptr;
}

ImgBuffer* FrameCache::StoredImage(int frame) const {
  if (frame < 0 || frame >= static_cast<int>(entries_.size())) return nullptr;
  return entries_[frame].image;
}

void FrameCache::Clear() {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  CacheOp op;
  // Dropping frame by frame returns each image's bytes to the shared total, which the resets below
  // do not touch.
  for (int f = 0; f < static_cast<int>(entries_.size()); ++f)
    if (entries_[f].image || entries_[f].request) Drop(f);
  entries_.clear();
  {
    std::lock_guard<std::mutex> p(presenceLock_);
    presenceSize_ = 0;
  }
  lowest_ = highest_ = -1;
  count_ = 0;
  bytes_ = 0;
}

void FrameCache::Destroy() {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  Clear();
  if (registered_) {
    auto& l = B().list;
    // Leaving the list keeps PurgeOneFrame from reaching a destroyed cache.
    l.erase(std::remove(l.begin(), l.end(), this), l.end());
    registered_ = false;
  }
}

// Does not wait for cache work that holds only the main lock.
void FrameCache::PresenceSnapshot(std::vector<uint8_t>& out) {
  std::lock_guard<std::mutex> p(presenceLock_);
  out.assign(presence_, presence_ + presenceSize_);
}

int FrameCache::PresenceCapacity() {
  std::lock_guard<std::mutex> p(presenceLock_);
  return presenceCap_;
}

int FrameCache::RetiredCount() {
  std::lock_guard<std::recursive_mutex> g(B().lock);
  return static_cast<int>(retired_.size());
}
