// Prefetch around the current frame (the main window's 250 ms timer) and
// read-ahead for jobs that walk a shot frame by frame.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class ShotCache;
class SceneDoc;

// What one prefetch step looks at.
struct PrefetchState {
  bool enabled = true;        // "Enable Prefetch"
  int32_t disableCount = 0;   // prefetch_disable_count
  bool windowEnabled = true;  // no modal dialog
  bool holding = false;       // an undo group is open
  bool readerValid = true;
  int32_t current = 0;  // shot frame
  int32_t playFirst = 0, playLast = -1;
  bool playing = false;
  double playRate = 1;
  double shotRate = 24;
  int32_t start = 0, end = 0, interlace = 0;
};

// Where a step queues its frames (shot frames) and reads the cache.
struct PrefetchTarget {
  std::function<void(std::vector<uint8_t>&)> presence;  // source-frame bytes
  std::function<bool(int32_t)> request;
  std::function<bool(int32_t)> prefetch;
  std::function<double()> fullness;  // cache bytes / (limit - reserve)
};

// One step; answers true when anything was queued.
bool PrefetchAroundCurrentFrame(const PrefetchState& s, const PrefetchTarget& t);
// The target of a shot's record.
PrefetchTarget ShotPrefetchTarget(ShotCache& cache);

// The timer's step for a document's current shot and frame: the switch, the
// window's state and playback come from the caller (prefetch on, disable
// count, main window enabled, playing, frames per step, negative backwards). Answers
// true when the cache changed since the last step, so that the time bar's
// cache indicator is redrawn.
bool PrefetchAroundCurrentFrame(SceneDoc& doc, bool enabled, int32_t disableCount, bool windowEnabled,
                                bool playing, double playRate, bool* queued = nullptr);

// Nesting counter of the windows that switch the timer's prefetch off.
void DisablePrefetch(int32_t& count);
void EnablePrefetch(int32_t& count);

// Keeps a number of frames requested ahead of the last finished one.
class FrameReadAhead {
 public:
  FrameReadAhead(std::function<bool(int32_t)> request, int32_t interlace, int32_t first, int32_t last);
  void FrameDone(int32_t frame);
  int32_t Depth() const { return depth_; }

 private:
  std::function<bool(int32_t)> request_;
  std::mutex lock_;
  std::vector<uint8_t> done_;
  int32_t cursor_, depth_, last_, dir_, step_, fields_;
};
