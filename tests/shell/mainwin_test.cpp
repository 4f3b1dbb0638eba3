#include "shell/mainwin.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "scene/doc.h"

namespace {

TEST(PlaybackStepTest, Frames) {
  struct Case {
    int32_t cur, n;
    bool track;
    int32_t want;
    bool stop;
  } cases[] = {
      {10, 1, false, 11, false},  {100, 1, false, 0, false},   {100, 1, true, 100, true},
      {0, -1, false, 100, false}, {0, -1, true, 0, true},      {50, 0, false, 50, false},
      {50, 0, true, 50, false},   {95, 10, false, 0, false},   {5, -10, false, 100, false},
      {95, 10, true, 100, true},  {5, -10, true, 0, true},     {100, 0, true, 100, false},
  };
  for (const Case& c : cases) {
    bool stop = true;
    EXPECT_EQ(PlaybackStepFrame(c.cur, c.n, 0, 100, c.track, stop), c.want) << c.cur << " " << c.n;
    EXPECT_EQ(stop, c.stop) << c.cur << " " << c.n;
  }
}

// Frames due at the shot's rate: floor(t * fps) after the start.
TEST(PlaybackClockTest, StepsAtTheRate) {
  PlaybackClock c;
  c.Start(100.0, 24.0, false);
  EXPECT_EQ(c.Due(100.0), 0);
  EXPECT_EQ(c.Due(100.0 + 0.5 / 24), 0);
  EXPECT_EQ(c.Due(100.0 + 1.01 / 24), 1);
  EXPECT_EQ(c.Due(100.0 + 1.5 / 24), 0);
  EXPECT_EQ(c.Due(100.0 + 4.2 / 24), 3);  // a late tick catches up
  EXPECT_EQ(c.Due(101.0 + 0.01 / 24), 20);  // one second: 24 frames in all
  // frame by frame: one at a time, and a late one moves the schedule
  c.Start(0.0, 25.0, true);
  EXPECT_EQ(c.Due(0.5), 1);
  EXPECT_EQ(c.Due(0.5), 0);
  EXPECT_EQ(c.Due(0.5 + 0.9 / 25), 0);
  EXPECT_EQ(c.Due(0.5 + 1.1 / 25), 1);
  c.Start(0.0, 0.0, false);  // no rate: 24
  EXPECT_EQ(c.Due(1.0 + 1e-9), 24);
}

TEST(PlaybackClockTest, FpsOfTheSpeed) {
  struct Case {
    double rate, speed, want;
  } cases[] = {
      {24, 1, 24}, {24, -1, 24}, {25, 0.001, 25}, {30, 0.25, 7.5}, {23.976, 2, 47.952}, {0, 1, 24}, {-5, 0.5, 12},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(PlaybackFps(c.rate, c.speed), c.want) << c.rate << " " << c.speed;
}

TEST(PlaybackStepTest, StripToRedraw) {
  struct Case {
    int32_t old_f, new_f;
    double ppf, offset;
    int32_t x0, x1;
  } cases[] = {
      {10, 11, 4.0, 20.0, 48, 76},   // (9*4+20)-8, (12*4+20)+8
      {11, 10, 4.0, 20.0, 48, 76},   // either direction
      {0, 0, 2.5, 0.0, -11, 11},     // round(-2.5) = -3
      {100, 0, 0.5, 10.0, 2, 69},    // round(9.5) = 10, round(60.5) = 61 (halves away from zero)
  };
  for (const Case& c : cases) {
    int32_t x0 = 0, x1 = 0;
    PlaybackStripX(c.old_f, c.new_f, c.ppf, c.offset, x0, x1);
    EXPECT_EQ(x0, c.x0) << c.old_f << "->" << c.new_f;
    EXPECT_EQ(x1, c.x1) << c.old_f << "->" << c.new_f;
  }
}

double g_now = 100.0;
double Clock() { return g_now; }

class RateStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = SetDocClock(Clock);
    g_now = 100.0;
  }
  void TearDown() override { SetDocClock(prev_); }
  DocClockFn prev_ = nullptr;
};

TEST_F(RateStatsTest, SteadyPlaybackReportsOncePerSecond) {
  PlayRateStats s;
  double fps = 0, hz = 0;
  std::vector<double> reports;
  // 24 steps a second of one frame each, for 4 seconds.
  for (int i = 0; i <= 96; ++i) {
    g_now = 100.0 + i / 24.0;
    if (s.Step(1, fps, hz)) {
      reports.push_back(g_now);
      EXPECT_NEAR(fps, 24.0, 1e-9);
      EXPECT_NEAR(hz, 24.0, 1e-9);
    }
  }
  // None until the samples span more than 2 seconds, then at most one a second.
  ASSERT_FALSE(reports.empty());
  EXPECT_GT(reports.front() - 100.0, 2.0);
  EXPECT_LE(reports.front() - 100.0, 2.0 + 1.0 / 24 + 1e-9);
  for (size_t i = 1; i < reports.size(); ++i) EXPECT_GE(reports[i] - reports[i - 1], 1.0 - 1e-9);
  EXPECT_EQ(reports.size(), 2u);  // at 2.04 s and 3.04 s
}

TEST_F(RateStatsTest, FramesPerStepAndWindow) {
  PlayRateStats s;
  double fps = 0, hz = 0;
  // Two frames a step, 10 steps a second: 20 fps at 10 Hz.
  bool reported = false;
  for (int i = 0; i <= 80; ++i) {
    g_now = 100.0 + i * 0.1;
    if (s.Step(2, fps, hz)) {
      reported = true;
      EXPECT_NEAR(fps, 20.0, 1e-6);
      EXPECT_NEAR(hz, 10.0, 1e-6);
    }
  }
  EXPECT_TRUE(reported);
  // Only the last 5 seconds stay: 50 steps of 0.1 s (now - t < 5 keeps 50 entries).
  EXPECT_EQ(s.Samples(), 50u);
  EXPECT_EQ(PlayRateStats::Text(20.0, 10.0), "Playback rate: 20.0 fps, Refresh rate: 10.0 Hz");
}

TEST_F(RateStatsTest, PauseStartsAgain) {
  PlayRateStats s;
  double fps = 0, hz = 0;
  for (int i = 0; i < 30; ++i) {
    g_now = 100.0 + i * 0.1;
    s.Step(1, fps, hz);
  }
  g_now += 5.5;  // more than 5 seconds without steps
  EXPECT_FALSE(s.Step(1, fps, hz));
  EXPECT_EQ(s.Samples(), 1u);
  // No report until the new samples span more than 2 seconds.
  for (int i = 1; i <= 20; ++i) {
    g_now += 0.1;
    EXPECT_FALSE(s.Step(1, fps, hz)) << i;
  }
  g_now += 0.1;
  EXPECT_TRUE(s.Step(1, fps, hz));
  EXPECT_NEAR(fps, 10.0, 1e-6);
}

TEST(ScenePathTest, Parts) {
  struct Case {
    const char* path;
    const char* drive;
    const char* folder;
    const char* base;
    const char* ext;
    const char* shutdown;
  } cases[] = {
      {"C:\\work\\shot.zvj", "C:", "\\work\\", "shot", ".zvj", "C:\\work\\shotSystemShutDown.zvj"},
      {"/home/u/seq.0012", "", "/home/u/", "seq.0012", "", "/home/u/seq.0012SystemShutDown"},
      {"/home/u/seq.", "", "/home/u/", "seq.", "", "/home/u/seq.SystemShutDown"},
      {"/a.b/name", "", "/a.b/", "name", "", "/a.b/nameSystemShutDown"},
      {"/a/v1.2.zvj", "", "/a/", "v1.2", ".zvj", "/a/v1.2SystemShutDown.zvj"},
      {"/a/clip.mov", "", "/a/", "clip", ".mov", "/a/clipSystemShutDown.mov"},
      {"/a/frame.0100.png", "", "/a/", "frame.0100", ".png", "/a/frame.0100SystemShutDown.png"},
      {"D:x.zvj", "D:", "", "x", ".zvj", "D:xSystemShutDown.zvj"},
      {"plain", "", "", "plain", "", "plainSystemShutDown"},
      {"C", "", "", "C", "", "CSystemShutDown"},
  };
  for (const Case& c : cases) {
    const ScenePathParts p = SplitScenePath(c.path);
    EXPECT_EQ(p.drive, c.drive) << c.path;
    EXPECT_EQ(p.folder, c.folder) << c.path;
    EXPECT_EQ(p.base, c.base) << c.path;
    EXPECT_EQ(p.ext, c.ext) << c.path;
    EXPECT_EQ(ShutdownSaveName(c.path), c.shutdown);
  }
  EXPECT_TRUE(IsSceneExtension(".ZVJ"));
  EXPECT_TRUE(IsSceneExtension(".zvj"));
  EXPECT_FALSE(IsSceneExtension(".zvjx"));
  EXPECT_FALSE(IsSceneExtension(""));
}

TEST(MainWindowTextTest, SizeReportAndCameraFit) {
  EXPECT_EQ(SizeStatusText(1280, 800, 1000, 606, 0, 96), "Overall size: 1280 x 800  Content: 1000 x 600 (96 dpi, 100%)");
  EXPECT_EQ(SizeStatusText(2560, 1600, 2000, 1212, 1, 192),
            "Overall size: 2560 x 1600  Content: 2000 x 1200 (192 dpi, 200%)");
  EXPECT_EQ(SizeStatusText(800, 600, 500, 306, 0, 144), "Overall size: 800 x 600  Content: 500 x 300 (144 dpi, 150%)");
  // View area 1000 x 506 (inner 500) at 16:9 wants an inner height of 563.
  EXPECT_EQ(FitBottomToCamera(100, 700, 1000, 506, 16.0 / 9.0, 0), 100 + 700 + 563 - 500);
  EXPECT_EQ(FitBottomToCamera(0, 700, 1000, 1012, 2.0, 1), 700 + 500 - 1000);
  EXPECT_EQ(FitBottomToCamera(0, 700, 1000, 506, 0.0, 0), 700);  // no aspect: unchanged
}

TEST(UiHandoverTest, TokensNameOnePayloadOnce) {
  UiHandover h;
  const uint64_t a = h.PutText("/tmp/a.kdv");
  const uint64_t b = h.PutText("/tmp/b.obj");
  int x = 0;
  const uint64_t c = h.PutPointer(&x);
  EXPECT_NE(a, 0u);
  EXPECT_NE(a, b);
  std::string text;
  void* p = nullptr;
  EXPECT_FALSE(h.TakeText(c, text));     // a pointer's token is no text
  EXPECT_FALSE(h.TakePointer(a, p));     // and the other way round
  EXPECT_FALSE(h.TakeText(a ^ 1, text));  // a guessed neighbour
  EXPECT_FALSE(h.TakeText(0, text));
  EXPECT_TRUE(h.TakeText(b, text));
  EXPECT_EQ(text, "/tmp/b.obj");
  EXPECT_FALSE(h.TakeText(b, text));  // once
  EXPECT_TRUE(h.PeekPointer(c, p));
  EXPECT_EQ(p, &x);
  EXPECT_TRUE(h.TakePointer(c, p));
  EXPECT_EQ(p, &x);
  EXPECT_FALSE(h.PeekPointer(c, p));
  EXPECT_EQ(h.Pending(), 1u);
}

TEST(UiHandoverTest, ManyThreads) {
  UiHandover h;
  std::vector<uint64_t> tokens[4];
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) tokens[t].push_back(h.PutText(std::to_string(t * 1000 + i)));
    });
  for (auto& th : threads) th.join();
  std::set<uint64_t> all;
  for (int t = 0; t < 4; ++t)
    for (int i = 0; i < 200; ++i) {
      all.insert(tokens[t][static_cast<size_t>(i)]);
      std::string text;
      ASSERT_TRUE(h.TakeText(tokens[t][static_cast<size_t>(i)], text));
      EXPECT_EQ(text, std::to_string(t * 1000 + i));
    }
  EXPECT_EQ(all.size(), 800u);
  EXPECT_EQ(h.Pending(), 0u);
}

}  // namespace

namespace {

// The maximised window covers the work area exactly: a bar along any edge
// stays uncovered, and a work area that does not lie inside the monitor stands
// for the whole monitor.
TEST(MaximisedPlacementTest, CoversTheWorkArea) {
  struct Case {
    int32_t monitor[4], work[4];
    int32_t x, y, w, h;
  };
  const Case cases[] = {
      {{0, 0, 1920, 1200}, {0, 0, 1920, 1200}, 0, 0, 1920, 1200},
      {{0, 0, 1920, 1200}, {0, 0, 1920, 1160}, 0, 0, 1920, 1160},     // a bar at the bottom
      {{0, 0, 1920, 1200}, {64, 0, 1920, 1200}, 64, 0, 1856, 1200},   // at the left
      {{0, 0, 1920, 1200}, {0, 28, 1920, 1200}, 0, 28, 1920, 1172},   // at the top
      {{1920, 0, 3200, 1024}, {1920, 0, 3200, 984}, 0, 0, 1280, 984}, // a second monitor
      {{0, 0, 1920, 1200}, {-8, -8, 1928, 1208}, 0, 0, 1920, 1200},   // outside the monitor
      {{0, 0, 1920, 1200}, {0, 0, 0, 0}, 0, 0, 1920, 1200},           // empty
  };
  for (const Case& c : cases) {
    const MaxPlacement p = MaximisedPlacement(c.monitor, c.work);
    EXPECT_EQ(p.x, c.x) << c.work[0] << "," << c.work[1];
    EXPECT_EQ(p.y, c.y) << c.work[0] << "," << c.work[1];
    EXPECT_EQ(p.width, c.w) << c.work[2];
    EXPECT_EQ(p.height, c.h) << c.work[3];
  }
}

}  // namespace
