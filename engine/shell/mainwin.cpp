// Portable pieces of the main window.
#include "shell/mainwin.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <strings.h>

#include "foundation/osrand.h"
#include "scene/doc.h"

// Handles steps in either direction, as n may be negative.
int32_t PlaybackStepFrame(int32_t cur, int32_t n, int32_t first, int32_t last, bool track_on_play, bool& stop) {
  stop = false;
  // The sum is taken in 64 bits so that a large step cannot overflow before the range tests.
  int64_t f = static_cast<int64_t>(cur) + n;
  if (f > last) {
    if (track_on_play) {
      f = last;
      stop = true;
    } else {
      // The overshoot is dropped, not carried over: in the range 10 to 20, a step of 5 from 19
      // reaches 24 and lands on 10, not 13.
      f = first;
    }
  }
  if (f < first) {
    if (track_on_play) {
      f = first;
      stop = true;
    } else {
      f = last;
    }
  }
  return static_cast<int32_t>(f);
}

// Covers one frame and 8 pixels more on each side, whichever way the step went. From frame 10 to
// 12 at 4 pixels a frame and offset 100, x0 is 9 * 4 + 100 - 8 = 128 and x1 is 13 * 4 + 100 + 8 =
// 160.
void PlaybackStripX(int32_t old_frame, int32_t new_frame, double ppf, double offset, int32_t& x0, int32_t& x1) {
  const double lo = std::min(old_frame, new_frame), hi = std::max(old_frame, new_frame);
  x0 = static_cast<int32_t>(std::lround((lo - 1) * ppf + offset)) - 8;
  x1 = static_cast<int32_t>(std::lround((hi + 1) * ppf + offset)) + 8;
}

void PlaybackClock::Start(double now, double fps, bool eachFrame) {
  start_ = now;
  fps_ = fps > 0 ? fps : 24;
  shown_ = 0;
  each_ = eachFrame;
}

int32_t PlaybackClock::Due(double now) {
  // Counted from the start time, not from the last call, so rounding does not add up. At 24 fps
  // and 0.5 s, 12 frames are due; with 9 shown, 3 are left to step.
  const int64_t due = static_cast<int64_t>(std::floor((now - start_) * fps_));
  if (due <= shown_) return 0;
  // With 9 shown and 12 due at 0.5 s, only frame 10 is stepped and start_ moves to 0.5 - 10/24, so
  // frame 11 falls due 1/24 s from now.
  if (each_) {
    ++shown_;
    // Behind by more than a frame: the schedule restarts from this frame.
    if (due > shown_) start_ = now - static_cast<double>(shown_) / fps_;
    return 1;
  }
  // shown_ grows only by the number answered, so frames cut off by the 32-bit limit stay due for
  // the next call.
  const int64_t n = std::min<int64_t>(due - shown_, INT32_MAX);
  shown_ += n;
  return static_cast<int32_t>(n);
}

double PlaybackFps(double shotRate, double speed) {
  const double rate = std::isfinite(shotRate) && shotRate > 0 ? shotRate : 24.0;
  // The sign of the speed is dropped: a rate of 24 at speed -2 gives 48. A NaN speed passes the
  // 0.01 test, so the isfinite test is what catches it.
  const double s = std::fabs(speed);
  return s < 0.01 || !std::isfinite(s) ? rate : rate * s;
}

bool PlayRateStats::Step(int32_t n, double& fps, double& hz) {
  if (!started_) {
    started_ = true;
    a_start_ = b_start_ = DocClockSeconds();
  }
  double now = DocClockSeconds() - a_start_;
  // The newest sample is over 5 seconds old, so playing had paused; starting afresh keeps the
  // pause out of the rates.
  if (!times_.empty() && now - times_.front() > 5) {
    a_start_ = DocClockSeconds();
    now = 0;
    times_.clear();
    totals_.clear();
    total_ = 0;
  }
  total_ += n;
  times_.push_front(now);
  totals_.push_front(total_);
  // Keep the entries younger than 5 seconds (the oldest are at the back).
  while (!times_.empty() && !(now - times_.back() < 5)) {
    times_.pop_back();
    totals_.pop_back();
  }
  const size_t m = times_.size();
  if (m == 0) return false;
  // The newest sample was taken at now, so the test for more than 2 seconds below also keeps both
  // divisions away from a zero span.
  const double span = times_.front() - times_.back();
  if (now - times_.back() > 2 && DocClockSeconds() - b_start_ >= 1) {
    fps = (totals_.front() - totals_.back()) / span;
    // m samples enclose m - 1 intervals: 61 samples over 2.5 seconds make 24 Hz.
    hz = static_cast<double>(m - 1) / span;
    b_start_ = DocClockSeconds();
    return true;
  }
  return false;
}

std::string PlayRateStats::Text(double fps, double hz) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "Playback rate: %.1lf fps, Refresh rate: %.1lf Hz", fps, hz);
  return buf;
}

// "C:\a.b\shot.001" gives the drive "C:", the folder "\a.b\" and the base "shot.001" with no
// extension, since only digits follow the dot. Joining the four parts always gives the path back.
ScenePathParts SplitScenePath(const std::string& path) {
  ScenePathParts p;
  size_t pos = 0;
  if (path.size() >= 2 && path[1] == ':') {
    p.drive = path.substr(0, 2);
    pos = 2;
  }
  const size_t sep = path.find_last_of("/\\");
  size_t name = pos;
  if (sep != std::string::npos && sep >= pos) {
    p.folder = path.substr(pos, sep + 1 - pos);
    name = sep + 1;
  }
  // The dot is sought in the name alone, so one in a folder name never starts an extension.
  const std::string rest = path.substr(name);
  const size_t dot = rest.rfind('.');
  bool digits_only = true;
  if (dot != std::string::npos)
    for (size_t i = dot + 1; i < rest.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(rest[i]))) digits_only = false;
  if (dot == std::string::npos || digits_only) {
    p.base = rest;
  } else {
    p.base = rest.substr(0, dot);
    p.ext = rest.substr(dot);
  }
  return p;
}

// "C:\work\shot.zvj" becomes "C:\work\shotSystemShutDown.zvj", in the same folder and with the
// same extension.
std::string ShutdownSaveName(const std::string& path) {
  const ScenePathParts p = SplitScenePath(path);
  return p.drive + p.folder + p.base + "SystemShutDown" + p.ext;
}

bool IsSceneExtension(const std::string& ext) { return strcasecmp(ext.c_str(), ".zvj") == 0; }

std::string SizeStatusText(int32_t outer_w, int32_t outer_h, int32_t content_w, int32_t content_h, int32_t high_dpi,
                           int32_t dpi) {
  char buf[160];
  // One gap unit, 3 or 6 pixels, is taken off the content's height at top and bottom. The
  // percentage is relative to 96 dpi, so 144 dpi shows as 150%.
  std::snprintf(buf, sizeof buf, "Overall size: %d x %d  Content: %d x %d (%d dpi, %.0lf%%)", outer_w, outer_h,
                content_w, content_h - 2 * (3 << high_dpi), dpi, dpi * 100.0 / 96.0);
  return buf;
}

int32_t FitBottomToCamera(int32_t top, int32_t height, int32_t content_w, int32_t content_h, double aspect,
                          int32_t high_dpi) {
  // Written as !(aspect > 0) so that NaN is refused too; the bottom then stays where it is.
  if (!(aspect > 0) || !std::isfinite(aspect)) return top + height;
  // Only the height inside the gaps changes. With top 100, height 800, content 1600 x 706, aspect
  // 2 and normal DPI, the view needs 800 rows and has 700, so the bottom moves from 900 to 1000.
  return top + height + static_cast<int32_t>(std::lround(content_w / aspect)) -
         (content_h - 2 * (3 << high_dpi));
}

// Both Put methods call this with lock_ held, which guards counter_ and the maps; it must not lock
// again, as std::mutex is not recursive.
uint64_t UiHandover::NewToken() {
  uint32_t hi = 0, lo = 0;
  if (!SecureRandomU32(&hi) || !SecureRandomU32(&lo)) {
    hi = 0x5a5a5a5a;
    lo = static_cast<uint32_t>(counter_ * 2654435761u);
  }
  // Never 0, never a number another entry holds.
  uint64_t t = (static_cast<uint64_t>(hi) << 32 | lo) ^ ++counter_;
  while (t == 0 || texts_.count(t) || pointers_.count(t)) ++t;
  return t;
}

uint64_t UiHandover::PutText(const std::string& text) {
  std::lock_guard<std::mutex> g(lock_);
  const uint64_t t = NewToken();
  texts_[t] = text;
  return t;
}

// Finding and erasing happen under one lock, so two threads cannot both take an entry. On false,
// text is left as it was.
bool UiHandover::TakeText(uint64_t token, std::string& text) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = texts_.find(token);
  if (it == texts_.end()) return false;
  text = std::move(it->second);
  texts_.erase(it);
  return true;
}

// Only the address is kept: the table never frees what it points to, even if the token is never
// taken.
uint64_t UiHandover::PutPointer(void* p) {
  std::lock_guard<std::mutex> g(lock_);
  const uint64_t t = NewToken();
  pointers_[t] = p;
  return t;
}

bool UiHandover::TakePointer(uint64_t token, void*& p) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = pointers_.find(token);
  if (it == pointers_.end()) return false;
  p = it->second;
  pointers_.erase(it);
  return true;
}

bool UiHandover::PeekPointer(uint64_t token, void*& p) {
  std::lock_guard<std::mutex> g(lock_);
  auto it = pointers_.find(token);
  if (it == pointers_.end()) return false;
  p = it->second;
  return true;
}

size_t UiHandover::Pending() {
  std::lock_guard<std::mutex> g(lock_);
  return texts_.size() + pointers_.size();
}

// Built on the first call; C++ makes that initialisation thread-safe.
UiHandover& AppHandover() {
  static UiHandover h;
  return h;
}

MaxPlacement MaximisedPlacement(const int32_t monitor[4], const int32_t work[4]) {
  MaxPlacement p;
  // A work area outside the monitor (a stale report) stands for the whole monitor.
  const bool inside = work[0] >= monitor[0] && work[1] >= monitor[1] && work[2] <= monitor[2] &&
                      work[3] <= monitor[3] && work[2] > work[0] && work[3] > work[1];
  // For a monitor at 1920, 0, 3840, 1080 with a work area ending at 1040, the result is position
  // 0, 0 and size 1920 x 1040.
  const int32_t* r = inside ? work : monitor;
  p.x = r[0] - monitor[0];
  p.y = r[1] - monitor[1];
  p.width = std::max(r[2] - r[0], 0);
  p.height = std::max(r[3] - r[1], 0);
  return p;
}
