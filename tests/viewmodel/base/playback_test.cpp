// Playback pacing on a fake clock: frames per second for several tick
// patterns, backwards at half rate, one frame a tick at +-0.001, tracking
// pacing that gives slow steps a shorter sleep, a shot without a usable rate;
// the start rules and the preroll by Key Smooth.
#include "viewmodel/base/playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "commands/menucmd.h"
#include "scene/actobj.h"
#include "support/trkscene.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/uistate.h"

namespace {

// Time moves only by the loop's sleeps (the tick pattern decides each tick's
// length) and by the steps' own cost.
class FakeClock final : public PlayClock {
 public:
  double Seconds() override {
    readings.push_back(t);
    return t;
  }
  void SleepMs(int32_t ms) override {
    sleeps.push_back(ms);
    t += tick ? tick(ms) : ms / 1000.0;
  }
  double t = 100.0;  // any origin
  std::function<double(int32_t)> tick;
  std::vector<double> readings;
  std::vector<int32_t> sleeps;
};

// Takes the steps; each costs its time and the play stops after until seconds.
class FakeSink final : public PlaySink {
 public:
  FakeSink(SceneDoc& d, FakeClock& c) : doc(d), clock(c) {}
  void Advance(int32_t frames) override {
    steps.push_back(frames);
    times.push_back(clock.t);
    clock.t += cost ? cost(static_cast<int32_t>(steps.size())) : 0.0;
    if (clock.t - start >= until) MenuStateOf(doc).play_state = 2;
  }
  void Ended() override { ++ended; }
  int64_t Total() const {
    int64_t s = 0;
    for (int32_t n : steps) s += n;
    return s;
  }
  SceneDoc& doc;
  FakeClock& clock;
  double start = 100.0, until = 1.0;
  std::function<double(int32_t)> cost;
  std::vector<int32_t> steps;
  std::vector<double> times;
  int ended = 0;
};

struct PlayRun {
  SceneDoc doc;
  FakeClock clock;
  FakeSink sink{doc, clock};
  void Go(double speed, double rate, bool tracking, int32_t tickMs = 2) {
    MenuStateOf(doc).pbrate = speed;
    MenuStateOf(doc).play_rate = rate;
    MenuStateOf(doc).tracking_on = tracking ? 1 : 0;
    MenuStateOf(doc).play_state = 1;
    RunPlayback(doc, clock, sink, tickMs);
  }
};

TEST(Playback, SpeedOneOnTwentyFourFpsGivesTwentyFourFramesASecond) {
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> jitter(0.0005, 0.025);
  struct Pattern {
    const char* what;
    int32_t tickMs;
    std::function<double(int32_t)> tick;
    std::function<double(int32_t)> cost;
  } patterns[] = {
      {"2 ms ticks", 2, nullptr, nullptr},
      {"12 ms ticks", 12, nullptr, nullptr},
      {"2 ms ticks, 7 ms steps", 2, nullptr, [](int32_t) { return 0.007; }},
      {"jittered ticks", 2, [&](int32_t) { return jitter(rng); }, nullptr},
      {"jittered ticks, a slow step in ten", 12, [&](int32_t) { return jitter(rng); },
       [](int32_t k) { return k % 10 == 0 ? 0.15 : 0.003; }},
  };
  for (const Pattern& p : patterns) {
    SCOPED_TRACE(p.what);
    PlayRun r;
    r.clock.tick = p.tick;
    r.sink.cost = p.cost;
    r.sink.until = 1.0;
    r.Go(1.0, 24.0, false, p.tickMs);
    ASSERT_GE(r.sink.steps.size(), 2u);
    EXPECT_EQ(r.sink.steps.front(), 0) << "the first step carries no frames";
    // Every step sent came from a reading: the sum is the elapsed time at the
    // shot's rate, to within the carried half frame.
    const size_t k = r.sink.steps.size();
    const double upTo = r.clock.readings[k - 1] - r.clock.readings[0];
    EXPECT_NEAR(static_cast<double>(r.sink.Total()), 24.0 * upTo, 0.5 + 1e-9);
    EXPECT_NEAR(static_cast<double>(r.sink.Total()), 24.0, 1.0 + 24.0 * 0.16) << "one second's frames";
    EXPECT_EQ(MenuStateOf(r.doc).play_state.load(), 0);
    EXPECT_EQ(r.sink.ended, 1);
    for (int32_t s : r.clock.sleeps) EXPECT_EQ(s, p.tickMs) << "no pacing sleeps in plain playback";
  }
  // Exactly a second of 2 ms ticks at no cost: 24 frames sent by 1 s.
  PlayRun r;
  r.sink.until = 2.0;
  r.Go(1.0, 24.0, false);
  int64_t byOne = 0;
  for (size_t i = 0; i < r.sink.steps.size(); ++i)
    if (r.sink.times[i] - 100.0 <= 1.0 + 1e-9) byOne += r.sink.steps[i];
  EXPECT_NEAR(static_cast<double>(byOne), 24.0, 1.0);
  EXPECT_NEAR(static_cast<double>(r.sink.Total()), 48.0, 1.0);
}

TEST(Playback, MinusHalfPlaysBackwardsAtHalfRate) {
  PlayRun r;
  r.sink.until = 2.0;
  r.Go(-0.5, 24.0, false, 12);
  for (int32_t s : r.sink.steps) EXPECT_LE(s, 0);
  const size_t k = r.sink.steps.size();
  EXPECT_NEAR(static_cast<double>(r.sink.Total()), -12.0 * (r.clock.readings[k - 1] - r.clock.readings[0]), 0.5 + 1e-9);
  EXPECT_NEAR(static_cast<double>(r.sink.Total()), -24.0, 1.0);
}

TEST(Playback, FrameByFrameSpeedsStepOneFrameATickUnpaced) {
  for (double speed : {0.001, -0.001}) {
    for (bool tracking : {false, true}) {
      SCOPED_TRACE(testing::Message() << "speed " << speed << (tracking ? " tracking" : ""));
      PlayRun r;
      r.sink.until = 0.5;
      r.sink.cost = [](int32_t) { return 0.004; };
      r.Go(speed, 24.0, tracking);
      ASSERT_GT(r.sink.steps.size(), 50u);
      EXPECT_EQ(r.sink.steps[0], 0);
      for (size_t i = 1; i < r.sink.steps.size(); ++i) ASSERT_EQ(r.sink.steps[i], speed < 0 ? -1 : 1) << i;
      for (int32_t s : r.clock.sleeps) EXPECT_EQ(s, 2);
    }
  }
  EXPECT_TRUE(IsFrameByFrameSpeed(-0.001));
  EXPECT_FALSE(IsFrameByFrameSpeed(0.01));
}

// Tracking: one frame a step at the shot's rate; the pacing sleep makes up
// what the tick and the step did not take, never below nothing.
TEST(Playback, TrackingPacesAndSlowStepsShortenTheSleep) {
  struct Case {
    double cost;       // seconds a tracker step takes
    double wantSleep;  // the pacing sleep once steady, seconds
  } cases[] = {{0.0, 1.0 / 24 - 0.002}, {0.010, 1.0 / 24 - 0.012}, {0.030, 1.0 / 24 - 0.032}, {0.060, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "steps of " << c.cost << " s");
    PlayRun r;
    r.sink.until = 2.0;
    r.sink.cost = [&](int32_t) { return c.cost; };
    r.Go(1.0, 24.0, true);
    for (size_t i = 1; i < r.sink.steps.size(); ++i) ASSERT_EQ(r.sink.steps[i], 1);
    // Steady state: every sleep but the ticks is the pause; none is negative.
    for (int32_t s : r.clock.sleeps) EXPECT_GE(s, 0);
    int32_t last = -1;
    for (size_t i = 0; i + 1 < r.clock.sleeps.size(); ++i)
      if (r.clock.sleeps[i] != 2) last = r.clock.sleeps[i];
    if (c.wantSleep > 0) {
      EXPECT_NEAR(last, c.wantSleep * 1000, 1.0);
      // The steps come at the shot's rate.
      const double span = r.sink.times.back() - r.sink.times[1];
      EXPECT_NEAR((r.sink.steps.size() - 2) / span, 24.0, 0.6);
    } else {
      EXPECT_EQ(last, -1) << "a step slower than the frame period gets no extra sleep";
    }
  }
}

TEST(Playback, PacerLagNeverNegativeAndCappedAtOneSecond) {
  PlayPacer p;
  int32_t pause = 0;
  // A huge dt after a pause: no sleep, no negative lag.
  EXPECT_EQ(p.Next(0.002, 1.0, 24.0, true, pause), 1);
  EXPECT_NEAR(pause, 1000.0 / 24 - 2, 1.0);
  EXPECT_EQ(p.Next(5.0, 1.0, 24.0, true, pause), 1);
  EXPECT_EQ(pause, 0);
  // A tiny speed: the period is hours, the sleep one second at most.
  PlayPacer q;
  EXPECT_EQ(q.Next(0.002, 1e-7, 24.0, true, pause), 1);
  EXPECT_EQ(pause, 1000);
  EXPECT_EQ(q.Next(0.002, -1e-7, 24.0, true, pause), -1);
  EXPECT_LE(pause, 1000);
}

TEST(Playback, AShotWithoutAUsableRatePlaysOneFrameATick) {
  for (double rate : {0.0, -24.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    for (bool tracking : {false, true}) {
      SCOPED_TRACE(testing::Message() << "rate " << rate << (tracking ? " tracking" : ""));
      PlayRun r;
      r.sink.until = 0.2;
      r.Go(1.0, rate, tracking);
      ASSERT_GT(r.sink.steps.size(), 20u);
      for (size_t i = 1; i < r.sink.steps.size(); ++i) ASSERT_EQ(r.sink.steps[i], 1);
      for (int32_t s : r.clock.sleeps) EXPECT_EQ(s, 2);
    }
  }
  // Speeds that are not numbers: one frame a tick too, never a wild step.
  PlayPacer p;
  int32_t pause = 0;
  EXPECT_EQ(p.Next(0.01, std::numeric_limits<double>::quiet_NaN(), 24.0, false, pause), 1);
  // A reading after a very long stall: one large step, then the pace goes on.
  EXPECT_EQ(p.Next(1e300, 1.0, 24.0, false, pause), 1000000000);
  EXPECT_EQ(p.Next(1.0 / 24, 1.0, 24.0, false, pause), 1);
  EXPECT_EQ(p.Next(-1.0, 1.0, 24.0, false, pause), 0) << "time never runs backwards";
}

TEST(Playback, StopEndsTheLoopWithStateZeroAndOneEnd) {
  PlayRun r;
  MenuStateOf(r.doc).play_state = 2;
  RunPlayback(r.doc, r.clock, r.sink, 2);
  EXPECT_TRUE(r.sink.steps.empty());
  EXPECT_EQ(r.sink.ended, 1);
  EXPECT_EQ(MenuStateOf(r.doc).play_state.load(), 0);
  EXPECT_EQ(PlaybackTickMs(true), 12);
  EXPECT_EQ(PlaybackTickMs(false), 2);
}

int g_starts = 0;
bool CountStart(SceneDoc&) { return ++g_starts > 0; }
bool FailStart(SceneDoc&) { return false; }

TEST(Playback, StartingWhilePlayingOrStoppingChangesNothing) {
  TrkScene s(50);
  s.doc.activeObject = s.camera, s.doc.activeShot = s.shot;
  s.Fill([&] { s.doc.SetDouble(25.0, A_SHOT, s.shot, SHOT_RATE); });
  SetCurrentFrame(s.doc, 10);
  UiState(s.doc).preroll = 1;
  const int32_t t = s.AddTracker();
  s.Fill([&] {
    s.axs().SetTrkKey(t, 10, Point(0.1, 0.2), true);
    s.axs().SetTrkEnabled(t, 0, true);
  });
  ASSERT_TRUE(s.axs().IsTrkKeyed(t, 10));
  for (int32_t state : {1, 2}) {
    g_starts = 0;
    MenuStateOf(s.doc).play_state = state;
    EXPECT_EQ(BeginPlayback(s.doc, 4, CountStart), state);
    EXPECT_EQ(g_starts, 0);
    EXPECT_EQ(MenuStateOf(s.doc).play_state.load(), state);
    EXPECT_EQ(s.doc.currentFrame, 10) << "no preroll";
  }
  MenuStateOf(s.doc).play_state = 0;
  g_starts = 0;
  EXPECT_EQ(BeginPlayback(s.doc, 4, CountStart), 0);
  EXPECT_EQ(g_starts, 1);
  EXPECT_EQ(MenuStateOf(s.doc).play_state.load(), 1);
  EXPECT_EQ(s.doc.currentFrame, 6) << "preroll of 4 frames against the play direction";
  EXPECT_DOUBLE_EQ(MenuStateOf(s.doc).play_rate.load(), 25.0);
  MenuStateOf(s.doc).play_state = 0;
  EXPECT_EQ(BeginPlayback(s.doc, 0, FailStart), 0);
  EXPECT_EQ(MenuStateOf(s.doc).play_state.load(), 0) << "no thread, no playing";
}

TEST(Playback, PrerollOnlyWithAKeyedEnabledTrackerAndInsideTheShot) {
  TrkScene s(50);
  s.doc.activeObject = s.camera, s.doc.activeShot = s.shot;
  const int32_t t = s.AddTracker();
  const int32_t other = s.AddMoving();
  const int32_t u = s.AddTracker(other);
  s.Fill([&] {
    s.axs().SetTrkEnabled(t, 0, true);
    s.axs().SetTrkKey(t, 20, Point(0.1, 0.2), true);
    s.axs().SetTrkKey(t, 3, Point(0.1, 0.2), true);
    s.axs().SetTrkKey(t, 47, Point(0.1, 0.2), true);
    s.axs().SetTrkKey(t, 30, Point(0.1, 0.2), true);
    s.axs().SetTrkEnabled(t, 30, false);  // keyed but disabled at 30
    s.axs().SetTrkEnabled(t, 31, true);
    s.axs().SetTrkEnabled(u, 0, true);
    s.axs().SetTrkKey(u, 12, Point(0.1, 0.2), true);  // another object's tracker
  });
  struct Case {
    int32_t frame, n;
    double speed;
    int32_t want;
    bool moved;
  } cases[] = {
      {20, 5, 1.0, 15, true},    // forwards: back 5
      {20, 5, -1.0, 25, true},   // backwards: on 5
      {20, -5, 1.0, 25, true},   // a negative setting goes the other way
      {3, 10, 1.0, 0, true},     // held at the shot's start
      {47, 10, -0.5, 49, true},  // held at the shot's end
      {20, 0, 1.0, 20, false},   // no Key Smooth
      {21, 5, 1.0, 21, false},   // no key at the frame
      {30, 5, 1.0, 30, false},   // the key is disabled there
      {12, 5, 1.0, 12, false},   // only the active object's trackers count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "frame " << c.frame << " n " << c.n << " speed " << c.speed);
    SetCurrentFrame(s.doc, c.frame);
    MenuStateOf(s.doc).pbrate = c.speed;
    EXPECT_EQ(PrerollPlayback(s.doc, c.n), c.moved);
    EXPECT_EQ(s.doc.currentFrame, c.want);
  }
  // Preroll off: BeginPlayback leaves the frame alone.
  SetCurrentFrame(s.doc, 20);
  MenuStateOf(s.doc).pbrate = 1.0;
  UiState(s.doc).preroll = 0;
  EXPECT_EQ(BeginPlayback(s.doc, 5, CountStart), 0);
  EXPECT_EQ(s.doc.currentFrame, 20);
  MenuStateOf(s.doc).play_state = 0;
}

}  // namespace
