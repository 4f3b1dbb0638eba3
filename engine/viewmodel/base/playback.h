// Playback in real time, portable half: the loop the playback thread runs and
// its pacing. Every tick the loop tells the main window (synchronously, so it
// never runs ahead of the views) how many frames to advance: the shot's rate
// times the speed times the time since the last reading, with the fraction
// carried to the next step; with the track-while-playing flag, or at the speed
// magnitude 0.001, one frame a step, paced to the shot's rate while tracking.
// The loop reads the play state, speed, flag and rate from the document's
// atomics and writes only the play state (0 at its end).
#pragma once

#include <cstdint>

class SceneDoc;

// The clock and the sleep the loop paces itself with.
class PlayClock {
 public:
  virtual ~PlayClock() = default;
  virtual double Seconds() = 0;
  virtual void SleepMs(int32_t ms) = 0;
};

// Where the steps go; each call returns once the step has been handled.
class PlaySink {
 public:
  virtual ~PlaySink() = default;
  virtual void Advance(int32_t frames) = 0;
  virtual void Ended() = 0;
};

// The longest pacing sleep, in seconds.
constexpr double kPlayMaxPause = 1.0;

// True for the speed magnitude 0.001: one frame a tick, unpaced.
bool IsFrameByFrameSpeed(double speed);

// The pacing between two steps: carry and lag.
class PlayPacer {
 public:
  // The frames of the next step after dt seconds, at speed on a shot of the
  // rate; pauseMs gets the extra sleep (0 when none). A rate that is not a
  // positive number plays one frame a step, unpaced.
  int32_t Next(double dt, double speed, double rate, bool tracking, int32_t& pauseMs);
  double Carry() const { return carry_; }

 private:
  double carry_ = 0, lag_ = 0;
};

// The tick sleep: 12 ms with "Enhanced tablet response", else 2 ms.
int32_t PlaybackTickMs(bool tabletDelay);

// The loop: while the play state is 1, sleep a tick, send the step, pace.
// The first step carries 0 frames. Ends with the play state 0 and Ended.
void RunPlayback(SceneDoc& doc, PlayClock& clock, PlaySink& sink, int32_t tickMs);

// Starting: nothing when the play state is not 0 (playing or a stop pending;
// answers it); else the preroll by Key Smooth when that is on (keySmooth
// frames), the rate, play state 1 and start() for the thread (play state 0
// again when it fails); answers 0.
int32_t BeginPlayback(SceneDoc& doc, int32_t keySmooth, bool (*start)(SceneDoc& doc));

// The active shot's rate into the document for the loop (user-interface thread).
void NotePlayRate(SceneDoc& doc);

// Preroll by Key Smooth: when n is not 0 and a tracker of the active object
// has an enabled key at the current frame, the current frame moves n frames
// against the play direction (within the shot); true when it moved.
bool PrerollPlayback(SceneDoc& doc, int32_t n);
