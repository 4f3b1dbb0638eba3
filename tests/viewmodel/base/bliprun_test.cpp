/*
 * Runs blip detection and linking over small rendered frames and checks the progress text, the
 * calls made to the dialog, the blips left in the shot, the log line and the result. A run goes
 * through BeginBlipRun, BlipRunThread and EndBlipRun, with the middle step inside an open mondo of
 * the document. The tests call the thread function directly, so no second thread is involved. The
 * frame source can act while a chosen frame is read, which places a stop, an error or a progress
 * reading at an exact point of the run.
 */
#include "viewmodel/base/bliprun.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "features/blip.h"
#include "features/blipmax.h"
#include "features/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "support/logcapture.h"

namespace {

using namespace feattest;

constexpr int32_t W = 96, H = 64;

// The count shows the frames before the current one, while the percentage includes it: frame 15 of
// 10 to 109 is "5 of 100" but (15 - 10 + 1) / 100 = 6.0%. The last frame therefore reads 99 of 100
// at 100.0%. The bar is the percentage rounded to a whole number, so 66.7 becomes 67.
TEST(BlipRunProgress, TextAndBar) {
  struct Case {
    int32_t frame, first, last, base;
    const char* text;
    int32_t bar;
  } cases[] = {
      {15, 10, 109, 1, "Frame 16f\r\r5 of 100 (6.0%)", 6},
      {10, 10, 109, 1, "Frame 11f\r\r0 of 100 (1.0%)", 1},
      {109, 10, 109, 1, "Frame 110f\r\r99 of 100 (100.0%)", 100},
      {0, 0, 2, 0, "Frame 0f\r\r0 of 3 (33.3%)", 33},
      {1, 0, 2, 0, "Frame 1f\r\r1 of 3 (66.7%)", 67},
  };
  for (const Case& c : cases) {
    const BlipRunProgress p = BlipRunProgressOf(c.frame, c.first, c.last, c.base);
    EXPECT_EQ(p.text, c.text);
    EXPECT_EQ(p.bar, c.bar) << c.text;
  }
}

// What the thread tells its dialog, in order.
class RecordingSink final : public BlipRunSink {
 public:
  void SetCaption(const char* c) override { calls.push_back(std::string("caption ") + c); }
  void Finished() override { calls.push_back("finished"); }
  std::vector<std::string> calls;
};

// Frames that act while a given frame is read: record the progress, ask to
// stop, or throw.
class WatchingFrames final : public MemFrames {
 public:
  enum Act { kNone, kRecord, kStop, kThrow };
  Act act = kNone;
  int32_t at = -1;
  SceneDoc* doc = nullptr;
  // Points to the run in progress, which is a local of the caller. It has to be set before frames
  // are read with kRecord and is not valid after that run.
  BlipRun* run = nullptr;
  std::string seen;
  int32_t seenBar = -1;
  bool Gray16(SceneDoc& d, int32_t s, int32_t f, Gray16Image& img) override {
    if (f == at) {
      // Keeps the first reading, in case the same frame is read more than once.
      if (act == kRecord && seen.empty()) {
        const BlipRunProgress p = CurrentBlipRunProgress(*run);
        seen = p.text;
        seenBar = p.bar;
      }
      // The frame is still delivered after the stop is asked for, so the run meets the request
      // with a frame in hand. The throw below leaves without an image.
      if (act == kStop) StopBlipRun(*doc);
      if (act == kThrow) throw std::runtime_error("unreadable frame");
    }
    return MemFrames::Gray16(d, s, f, img);
  }
};

class BlipRunTest : public BlipFixture {
 protected:
  void SetUp() override {
    Fill([&] {
      doc.SetInt(W, A_SHOT, shot, SHOT_IMGWIDTH);
      doc.SetInt(H, A_SHOT, shot, SHOT_IMGHEIGHT);
      doc.SetDouble(static_cast<double>(W) / H, A_SHOT, shot, SHOT_ASPECT);
      SetBlipDefaults(doc, shot, 1);
    });
    watching = std::make_shared<WatchingFrames>();
    watching->doc = &doc;
  }
  // The spots start from the same grid for each frame and shift right by half a pixel per frame,
  // 3.5 pixels at frame 7, a movement small enough for the linking to follow.
  void PutFrames(int32_t first, int32_t last) {
    for (int32_t f = first; f <= last; ++f) {
      std::vector<Spot> s = GridSpots(W, H, 14, 1.5, 9000, 3);
      for (Spot& p : s) p.x += 0.5 * f;
      watching->Put(shot, f, W, H, RenderSpots(W, H, s, 150, static_cast<uint32_t>(f + 1)));
    }
  }
  // A run on the calling thread, as the dialog's thread runs it.
  int32_t Run(int32_t first, int32_t last, RecordingSink& sink) {
    BlipRun run;
    watching->run = &run;
    // A refused start returns before the mondo is opened, so none is left open. The -1 is this
    // helper's own value, apart from the 0 and 1 of EndBlipRun.
    if (!BeginBlipRun(doc, watching, first, last, BlipRunFrameBase(doc), run)) return -1;
    // The caller's whole-tree step collects the run.
    doc.BeginMondo();
    BlipRunThread(run, sink);
    doc.AcceptMondo("Find Blips");
    // The run is a local, so a copy is kept for the tests that read its timing, failure flag and
    // message afterwards.
    last_ = run;
    return EndBlipRun(run);
  }
  std::shared_ptr<WatchingFrames> watching;
  BlipRun last_;
  LogCapture log;
};

// regex_match needs the whole line to fit, so the leading wildcard is what allows a log prefix
// before the text.
const std::regex kTiming(R"(.*Blipping: \d+\.\d{3} sec \(\d+\.\d fps\), Linking: \d+\.\d{3} sec)");

int32_t Matching(const std::vector<std::string>& lines, const std::regex& re) {
  int32_t n = 0;
  for (const std::string& l : lines) n += std::regex_match(l, re);
  return n;
}

// Frames 10 .. 109 of a 110-frame shot numbered from 1: at frame index 15
// the text reads frame 16, 5 of 100, 6.0 per cent.
TEST(BlipRunLong, ProgressOfARunNumberedFromOne) {
  BlipHooksScope hooks;
  TrkScene big{110};
  LogCapture log;
  SceneDoc& d = big.doc;
  big.Fill([&] {
    d.SetInt(W, A_SHOT, big.shot, SHOT_IMGWIDTH);
    d.SetInt(H, A_SHOT, big.shot, SHOT_IMGHEIGHT);
    d.SetDouble(static_cast<double>(W) / H, A_SHOT, big.shot, SHOT_ASPECT);
    SetBlipDefaults(d, big.shot, 1);
  });
  // Numbers frames from 1, so frame index 15 is shown as 16.
  SetPrefInt(PREF_first1, 1);
  auto frames = std::make_shared<WatchingFrames>();
  frames->doc = &d;
  // Just the frames of the run are supplied, not the first ten of the shot.
  for (int32_t f = 10; f <= 109; ++f) frames->Put(big.shot, f, W, H, RenderSpots(W, H, GridSpots(W, H, 14, 1.5, 9000, 3)));
  frames->act = WatchingFrames::kRecord;
  frames->at = 15;
  BlipRun run;
  frames->run = &run;
  ASSERT_TRUE(BeginBlipRun(d, frames, 10, 109, BlipRunFrameBase(d), run));
  RecordingSink sink;
  d.BeginMondo();
  BlipRunThread(run, sink);
  d.AcceptMondo("Find Blips");
  EXPECT_EQ(EndBlipRun(run), 1);
  EXPECT_EQ(frames->seen, "Frame 16f\r\r5 of 100 (6.0%)");
  EXPECT_EQ(frames->seenBar, 6);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"caption Linking", "finished"}));
  EXPECT_GT(BlipCount(d, big.shot, 50), 5);
}

TEST_F(BlipRunTest, ARunDetectsLinksAndLogsOneTimingLine) {
  PutFrames(0, 7);
  RecordingSink sink;
  EXPECT_EQ(Run(0, 7, sink), 1);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"caption Linking", "finished"}));
  EXPECT_EQ(Matching(log.Lines(), kTiming), 1);
  EXPECT_TRUE(std::regex_match(last_.timing, std::regex(R"(Blipping: \d+\.\d{3} sec \(\d+\.\d fps\), Linking: \d+\.\d{3} sec)")));
  // Counts the blips that have a successor in a later frame, which is the trace the linking step
  // leaves.
  int32_t linked = 0;
  for (int32_t f = 0; f <= 7; ++f) {
    EXPECT_GT(BlipCount(doc, shot, f), 5) << f;
    for (int32_t i = 0; i < BlipCount(doc, shot, f); ++i) linked += GetBlip(doc, shot, f, i).following >= 0;
  }
  EXPECT_GT(linked, 20);
  EXPECT_EQ(BlipRunFinalFrame(doc), 7);
  EXPECT_EQ(Run(5, 4, sink), -1);  // an empty range does not start
}

// Stop: the finished frames keep their blips, the run answers 0 and logs its
// one line, the stop word is clear for the next run, which answers 1.
TEST_F(BlipRunTest, StopKeepsTheFinishedFramesAndClearsTheFlag) {
  PutFrames(0, 9);
  watching->act = WatchingFrames::kStop;
  watching->at = 4;
  RecordingSink sink;
  EXPECT_EQ(Run(0, 9, sink), 0);
  EXPECT_EQ(sink.calls, (std::vector<std::string>{"caption Linking", "finished"}));
  EXPECT_EQ(Matching(log.Lines(), kTiming), 1);
  for (int32_t f = 0; f <= 3; ++f) EXPECT_GT(BlipCount(doc, shot, f), 5) << f;
  // Frame 4 is left out of both loops because the stop arrives while it is being read.
  for (int32_t f = 5; f <= 9; ++f) EXPECT_EQ(BlipCount(doc, shot, f), 0) << f;
  EXPECT_EQ(BlipRunFinalFrame(doc), 4);
  watching->act = WatchingFrames::kNone;
  EXPECT_EQ(Run(0, 9, sink), 1);
  // The log goes on collecting across both runs, so the second line brings the count to 2.
  EXPECT_EQ(Matching(log.Lines(), kTiming), 2);
  EXPECT_GT(BlipCount(doc, shot, 9), 5);
}

// A detection that fails, or throws, ends the run with 0 and says why; the
// dialog is told in every case.
TEST_F(BlipRunTest, FailuresReturnZeroAndAreLogged) {
  PutFrames(0, 5);
  RecordingSink failed;
  // A range that starts before frame 0 makes the detection itself fail, without an exception.
  EXPECT_EQ(Run(-1, 3, failed), 0);
  EXPECT_TRUE(last_.failed);
  EXPECT_EQ(last_.why, "Blip detection of frames -1 to 3 failed; they were not linked");
  EXPECT_EQ(failed.calls.back(), "finished");
  EXPECT_EQ(Matching(log.Lines(), std::regex(".*Blip detection of frames -1 to 3 failed.*")), 1);

  watching->act = WatchingFrames::kThrow;
  watching->at = 2;
  RecordingSink threw;
  // The exception from the frame source has to be caught inside the run, or it would leave through
  // this call and the dialog would not hear that the run finished.
  EXPECT_EQ(Run(0, 5, threw), 0);
  EXPECT_EQ(last_.why, "Blip run: internal error: unreadable frame");
  // There is no caption call, so the linking was not begun.
  EXPECT_EQ(threw.calls, (std::vector<std::string>{"finished"}));
  EXPECT_EQ(Matching(log.Lines(), std::regex(".*Blip run: internal error: unreadable frame.*")), 1);
}

// The headless run is the same run on the calling thread.
TEST_F(BlipRunTest, HeadlessRun) {
  PutFrames(0, 4);
  // The headless call also leaves the undo step to its caller, as the dialog's run does.
  doc.BeginMondo();
  EXPECT_EQ(RunBlipsHeadless(doc, watching, 0, 4), 1);
  doc.AcceptMondo("Find Blips");
  EXPECT_GT(BlipCount(doc, shot, 4), 5);
  EXPECT_EQ(Matching(log.Lines(), kTiming), 1);
  // An empty range answers 0 here, the same value as a run that was stopped or failed.
  EXPECT_EQ(RunBlipsHeadless(doc, watching, 3, 2), 0);
}

}  // namespace
