// Playback pacing and the playback loop.
#include "viewmodel/base/playback.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "commands/menucmd.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"

// Both play directions count, and the tolerance absorbs rounding in the stored speed.
bool IsFrameByFrameSpeed(double speed) { return std::fabs(std::fabs(speed) - 0.001) < 1e-9; }

int32_t PlayPacer::Next(double dt, double speed, double rate, bool tracking, int32_t& pauseMs) {
  pauseMs = 0;
  if (!std::isfinite(dt) || dt < 0) dt = 0;
  const bool rateOk = std::isfinite(rate) && rate > 0;
  const bool speedOk = std::isfinite(speed) && speed != 0;
  const bool byFrame = IsFrameByFrameSpeed(speed);
  if (!tracking && !byFrame && rateOk && speedOk) {
    // At rate 24 and speed 1, a dt of 0.03 adds 0.72: one frame is sent and -0.28 carried. The
    // next 0.03 gives 0.44, so 0 frames go out and 0.44 is carried.
    carry_ += rate * speed * dt;
    if (!std::isfinite(carry_)) carry_ = 0;
    // The clamp keeps the rounded step within the range of int32_t for the cast below.
    const double s = std::nearbyint(std::clamp(carry_, -1e9, 1e9));
    carry_ -= s;
    // Only a fraction is carried; a jump beyond the clamp is dropped.
    if (std::fabs(carry_) > 0.5) carry_ = 0;
    return static_cast<int32_t>(s);
  }
  // Single-frame stepping drops the fraction, so a later return to real time starts from zero.
  carry_ = 0;
  const int32_t step = speed < 0 ? -1 : 1;
  if (tracking && !byFrame && rateOk && speedOk) {
    const double period = 1.0 / (std::fabs(speed) * rate);
    // dt contains the pause asked for last time, so that is taken off to leave the time really
    // spent. At 24 frames a second the period is 41.7 ms; a dt of 50 ms after a 30 ms pause means
    // 20 ms spent and a new pause of about 22 ms.
    const double spent = std::max(dt - lag_, 0.0);
    if (period > spent) {
      lag_ = std::min(period - spent, kPlayMaxPause);
      pauseMs = static_cast<int32_t>(std::lround(lag_ * 1000.0));
    } else {
      lag_ = 0;
    }
  } else {
    lag_ = 0;
  }
  return step;
}

int32_t PlaybackTickMs(bool tabletDelay) { return tabletDelay ? 12 : 2; }

void RunPlayback(SceneDoc& doc, PlayClock& clock, PlaySink& sink, int32_t tickMs) {
  PlayPacer pacer;
  const MenuDocState& play = MenuStateOf(doc);
  int32_t step = 0;
  double last = clock.Seconds();
  while (MenuStateOf(doc).play_state.load() == 1) {
    clock.SleepMs(tickMs);
    // Asked again because the state may have changed during the sleep; no step is sent after a
    // stop.
    if (MenuStateOf(doc).play_state.load() != 1) break;
    sink.Advance(step);
    const double now = clock.Seconds();
    const double dt = now - last;
    last = now;
    int32_t pause = 0;
    // This step is sent in the next pass, after the tick sleep.
    step = pacer.Next(dt, play.pbrate.load(), play.play_rate.load(), play.tracking_on.load() != 0, pause);
    if (pause > 0) clock.SleepMs(pause);
  }
  // Stored before Ended, so the sink already finds playback stopped.
  MenuStateOf(doc).play_state.store(0);
  sink.Ended();
}

void NotePlayRate(SceneDoc& doc) {
  const int32_t shot = doc.activeShot;
  double rate = 0;
  rate = ShotRow(doc, shot).Rate();
  MenuStateOf(doc).play_rate.store(rate);
}

bool PrerollPlayback(SceneDoc& doc, int32_t n) {
  if (n == 0) return false;
  TrkAxs& axs = Trk(doc);
  const int32_t o = doc.activeObject, frame = doc.currentFrame;
  bool keyed = false;
  for (int32_t i = 0; i < axs.NTrkInObj(o) && !keyed; ++i) keyed = axs.IsTrkKeyed(axs.NthObjTrk(o, i), frame);
  if (!keyed) return false;
  // From frame 100 with n = 8, forward play starts at 92 and backward play at 108. The sum is made
  // in 64 bits and clamped before narrowing.
  const int64_t to = static_cast<int64_t>(frame) + (MenuStateOf(doc).pbrate.load() < 0 ? n : -static_cast<int64_t>(n));
  SetCurrentFrame(doc, static_cast<int32_t>(std::clamp<int64_t>(to, INT32_MIN, INT32_MAX)));
  return doc.currentFrame != frame;
}

int32_t BeginPlayback(SceneDoc& doc, int32_t keySmooth, bool (*start)(SceneDoc& doc)) {
  const int32_t state = MenuStateOf(doc).play_state.load();
  if (state != 0) return state;
  if (UiState(doc).preroll) PrerollPlayback(doc, keySmooth);
  NotePlayRate(doc);
  // The rate and state 1 must be in place before start(), since the loop ends at once on any other
  // state.
  MenuStateOf(doc).play_state.store(1);
  if (!start || !start(doc)) MenuStateOf(doc).play_state.store(0);
  return 0;
}
