/*
 * Decides which frames to load before they are needed. The timer's step gathers a PrefetchState
 * from the document, walks outward from the current frame in the play direction and queues what
 * the shot's cache lacks, through the callbacks of a PrefetchTarget. FrameReadAhead serves jobs
 * instead: it requests a first batch when built, and each FrameDone call lets it request further
 * frames.
 */
#include "shots/prefetch.h"

#include <algorithm>
#include <cmath>

#include "foundation/crash.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/framecache.h"
#include "shots/shotcache.h"

bool PrefetchAroundCurrentFrame(const PrefetchState& s, const PrefetchTarget& t) {
  if (!s.enabled || s.disableCount != 0 || !s.windowEnabled || s.holding || !s.readerValid) return false;
  if (ImageMemoryPressure() > 0) return false;
  // Interlaced shots hold two shot frames in one source frame. The walk counts source frames, and
  // f * p turns one back into a shot frame.
  const int f = (s.interlace == 1 || s.interlace == 2) ? 2 : 1;
  int lo = s.start / f, hi = s.end / f;
  const int c = s.current / f;
  // The walk stays inside the play range only while the current frame lies in it; otherwise it
  // covers the whole shot.
  if (s.playLast >= s.playFirst && c >= s.playFirst / f && c <= s.playLast / f) {
    lo = s.playFirst / f;
    hi = s.playLast / f;
  }
  const int length = s.end / f - s.start / f + 1;
  if (length <= 0 || hi < lo) return false;
  const int h = std::clamp(static_cast<int>(std::lround(s.shotRate)), 4, 60);
  const int window = s.playing ? 2 * h : h;
  // Nearby frames go to request and the rest to prefetch. At rate 24 while playing, a 100-frame
  // shot gives min(48, 50) = 48 requested steps; the walk ends early once 24 frames were queued.
  const int demandCount = std::min(window, static_cast<int>(0.5 * length));
  if (t.fullness && t.fullness() > 0.95) return false;
  std::vector<uint8_t> present;
  if (t.presence) t.presence(present);
  const int dir = s.playRate >= 0 ? 1 : -1;
  int budget = h;
  bool queued = false;
  int p = c;
  for (int i = 0; i < length && budget > 0; ++i) {
    if (p > hi) p = lo;
    if (p < lo) p = hi;
    const bool have = p >= 0 && p < static_cast<int>(present.size()) && present[p];
    if (!have) {
      const bool answer = i < demandCount ? t.request(f * p) : t.prefetch(f * p);
      // A false answer counts as a newly queued frame; a true one leaves the budget alone.
      if (!answer) --budget, queued = true;
    }
    p += dir;
  }
  return queued;
}

// The callbacks hold a reference to the record, so the target must not outlive it.
PrefetchTarget ShotPrefetchTarget(ShotCache& cache) {
  PrefetchTarget t;
  t.presence = [&cache](std::vector<uint8_t>& out) {
    if (cache.fetcher) cache.fetcher->Cache().PresenceSnapshot(out);
  };
  t.request = [&cache](int32_t fr) { return RequestShotFrame(cache, fr); };
  t.prefetch = [&cache](int32_t fr) { return PrefetchShotFrame(cache, fr); };
  t.fullness = [] {
    std::lock_guard<std::recursive_mutex> g(ImageCacheLock());
    // The floor of 1 keeps the divisor positive when the reserve reaches the limit.
    return static_cast<double>(ImageCacheBytes()) /
           static_cast<double>(std::max<int64_t>(1, ImageMemoryLimitBytes() - ImageMemoryReserve()));
  };
  return t;
}

bool PrefetchAroundCurrentFrame(SceneDoc& doc, bool enabled, int32_t disableCount, bool windowEnabled, bool playing,
                                double playRate, bool* queued) {
  if (queued) *queued = false;
  const int32_t shot = doc.activeShot;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  ShotCacheRef rec = DocShotCacheTable(doc).At(shot);
  if (!rec) return false;
  PrefetchState s;
  s.enabled = enabled;
  s.disableCount = disableCount;
  s.windowEnabled = windowEnabled;
  s.holding = doc.holding != 0;
  Str name = ShotRow(doc, shot).Name();
  s.readerValid = ShotReaderValid(*rec, name);
  s.current = doc.currentFrame;
  s.playFirst = doc.playFirst;
  s.playLast = doc.playLast;
  s.playing = playing;
  s.playRate = playRate;
  s.shotRate = ShotRow(doc, shot).Rate();
  s.start = ShotRow(doc, shot).Start();
  s.end = ShotRow(doc, shot).End();
  s.interlace = ShotRow(doc, shot).Int(SHOT_INTLC, 0);
  const bool any = PrefetchAroundCurrentFrame(s, ShotPrefetchTarget(*rec));
  if (queued) *queued = any;
  if (!rec->fetcher) return false;
  std::lock_guard<std::recursive_mutex> g(ImageCacheLock());
  FrameCache& cache = rec->fetcher->Cache();
  // Reports each batch of changes once: the counter seen here is stored for the next step.
  if (cache.Changes() == cache.ChangesSeen()) return false;
  cache.SetChangesSeen(cache.Changes());
  return true;
}

void DisablePrefetch(int32_t& count) {
  ZV_ASSERT_TEXT(count + 1 < 100, "prefetch_disable_count < 100");
  // The count stops at 99, and EnablePrefetch stops at 0.
  if (count + 1 < 100) ++count;
}

void EnablePrefetch(int32_t& count) {
  ZV_ASSERT_TEXT(count - 1 >= 0, "prefetch_disable_count >= 0");
  if (count > 0) --count;
}

FrameReadAhead::FrameReadAhead(std::function<bool(int32_t)> request, int32_t interlace, int32_t a, int32_t b)
    : request_(std::move(request)), cursor_(a), last_(b) {
  dir_ = b < a ? -1 : 1;
  fields_ = (interlace == 1 || interlace == 2) ? 2 : 1;
  // Ten frames give a depth of 8 and a hundred give 60. Six give lround(4.8) = 5, which is below
  // the minimum, so nothing is read ahead.
  depth_ = std::min(60, static_cast<int>(std::lround(0.8 * (std::abs(b - a) + 1))));
  if (depth_ < 6) depth_ = 0;
  step_ = dir_ * depth_;
  done_.assign(std::max(a, b) + 1, 0);
  for (int i = 0; i < depth_; ++i) request_(a + i * dir_);
}

// Frames may finish out of order, since the cursor passes only an unbroken run of finished ones.
// With range 0 to 99 and depth 60, finishing 1 requests nothing; finishing 0 then requests 60 and
// 61. The request runs under the lock and must not call back into FrameDone.
void FrameReadAhead::FrameDone(int32_t frame) {
  if (depth_ == 0) return;
  std::lock_guard<std::mutex> g(lock_);
  if (frame >= 0 && frame < static_cast<int>(done_.size())) done_[frame] = 1;
  while ((dir_ > 0 ? cursor_ < last_ : cursor_ > last_) && done_[cursor_]) {
    const int ahead = cursor_ + step_;
    if (dir_ > 0 ? ahead > last_ : ahead < last_) break;
    if (!done_[ahead] && (fields_ == 1 || (dir_ > 0 ? (ahead & 1) : !(ahead & 1)))) request_(ahead);
    cursor_ += dir_;
  }
}
