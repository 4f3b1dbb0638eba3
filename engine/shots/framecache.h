// Frame caches: each fetcher keeps its finished images by frame, each with the
// request that made it. All caches share one memory budget and one list from
// least to most recently used; a store over budget evicts from the least
// recently used cache holding more than 3 frames, at the end of its cached
// range farther from the frame last used there.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "shots/fetchreq.h"

class ImgBuffer;

// The lock of the budget, the cache list and every cache's entries. Re-entrant.
std::recursive_mutex& ImageCacheLock();

// Budget state; read and written under ImageCacheLock.
int64_t ImageCacheBytes();
int64_t ImageMemoryReserve();
double ImageMemoryPressure();
// The limit (the preferences' ImageMemoryLimit).
int64_t ImageMemoryLimitBytes();
// Purges to the new limit, then sets it.
void SetImageMemoryLimit(int64_t bytes);
// A failed read for want of memory: pressure + 1.
void RaiseImageMemoryPressure();
// After a finished read while the pressure is above 0: pressure - 0.0625, the
// reserve recomputed, purged down to limit - reserve.
void RelieveImageMemoryPressure();
// Evicts one frame somewhere; false when no cache may give one up. Caller
// holds ImageCacheLock.
bool PurgeOneFrame();
// Resets pressure and reserve (tests and scene replacement).
void ResetImageMemoryPressure();

// Memory charged for an image.
int64_t ImageCacheSize(ImgBuffer* image);

class FrameCache {
 public:
  FrameCache();
  ~FrameCache();
  FrameCache(const FrameCache&) = delete;
  FrameCache& operator=(const FrameCache&) = delete;

  // Joins the program's cache list (at its most recent end); Destroy leaves it.
  void Register();
  // Stores a finished frame; a null image only removes the old entry.
  void Store(const FetchRequest& request, ImgBuffer* image);
  // A new reference when the frame is cached for an equal request, else null.
  ImgBuffer* Find(const FetchRequest& request);
  // The same test without a reference or recency.
  bool Has(const FetchRequest& request);
  void Clear();
  void Destroy();

  // Caller holds ImageCacheLock.
  void Drop(int frame);
  void UpdateRange();
  // The stored request and image of a frame (null when none); caller holds
  // ImageCacheLock.
  const FetchRequest* StoredRequest(int frame) const;
  ImgBuffer* StoredImage(int frame) const;

  // Under ImageCacheLock.
  int Count() const { return count_; }
  int Lowest() const { return lowest_; }
  int Highest() const { return highest_; }
  int LastUsed() const { return lastUsed_; }
  int64_t Bytes() const { return bytes_; }
  int FrameLimit() const { return frameLimit_; }
  void SetFrameLimit(int n);
  int64_t Changes() const { return changes_.load(std::memory_order_relaxed); }
  int64_t ChangesSeen() const { return changesSeen_; }
  void SetChangesSeen(int64_t v) { changesSeen_ = v; }

  // Presence bytes (1 when cached), copied under the presence lock alone.
  void PresenceSnapshot(std::vector<uint8_t>& out);
  // Capacity of the presence array and number of arrays it replaced.
  int PresenceCapacity();
  int RetiredCount();

 private:
  friend bool PurgeOneFrame();
  struct Entry {
    FetchRequest* request = nullptr;
    ImgBuffer* image = nullptr;
  };
  void GrowTo(int frame);
  void EvictEnd(int from);

  std::vector<Entry> entries_;
  std::mutex presenceLock_;
  uint8_t* presence_ = nullptr;
  int presenceSize_ = 0;
  int presenceCap_ = 0;
  std::vector<std::unique_ptr<uint8_t[]>> retired_;
  std::unique_ptr<uint8_t[]> presenceOwn_;
  int lowest_ = -1;
  int highest_ = -1;
  int count_ = 0;
  int frameLimit_ = 0;
  int lastUsed_ = -1;
  std::atomic<int64_t> changes_{0};
  int64_t changesSeen_ = -1;
  int64_t bytes_ = 0;
  bool registered_ = false;
};

// Under ImageCacheLock: moves a listed cache to the most recent end.
void MakeCacheRecent(FrameCache* cache);
// Number of caches in the program list (under ImageCacheLock).
int ImageCacheListCount();
