/*
 * Checks how a shot's animation range is lined up with changed images, first in the timecode
 * arithmetic, then through LineUpChangedImages and ChangeShotImages. The LineUp fixture installs
 * scripted hooks for the message box, settings dialog and file dialog, so a test queues answers
 * beforehand and later reads what was asked. Old and new timings go in as ShotTiming values; the
 * outcome is read from the return value, the shot's range in the document and the record's
 * timeShift.
 */
#include "shots/shottiming.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "imageio/rdrpool.h"
#include "movie/proreswr.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"
#include "shots/testkit.h"
#include "support/tempdir.h"

namespace {

TEST(Timecode, ToFrames) {
  struct Case {
    const char* text;
    double rate;
    int32_t frames;
  };
  // Drop-frame labels leave out two numbers a minute except in every tenth minute. One hour at 30
  // thus loses 2 * 54 = 108 labels: 108000 + 2 - 108 = 107894, against 108002 with a colon before
  // the frames.
  const Case cases[] = {
      {"01:00:00;02", 29.97, 107894},  // drop-frame
      {"01:00:00:02", 30, 108002},
      {"01:00:00;02", 30, 107894},    // separators decide, not the rate
      {"00:01:00;00", 29.97, 1799},   // skipped labels count as the frame before the third
      {"00:01:00;01", 29.97, 1799},
      {"00:01:00;02", 29.97, 1800},
      {"00:00:10:05", 24, 245},
      {"00:00:10:05", 23.976, 245},  // rate rounded
      {"-01:00:00:00", 24, -1},      // negative: no timecode
      {"", 24, -1},
      {"10:00", 24, -1},
      {"junk", 24, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(TimecodeToFrames(c.text, c.rate), c.frames) << c.text << " at " << c.rate;
}

class ScriptedUi : public UiHooks {
 public:
  int32_t MessageBox(const char* title, const char* text, int32_t type) override {
    titles.emplace_back(title);
    texts.emplace_back(text);
    // With no queued answer the mask picks out the button set and the box is accepted: Yes for a
    // yes/no box, OK for others. A test that queues nothing therefore agrees to whatever is
    // proposed.
    if (answers.empty()) return (type & 15) == UIB_YESNO ? UIA_YES : UIA_OK;
    const int32_t a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<int32_t> answers;
  std::vector<std::string> titles, texts;
};

class ScriptedSetup : public ShotSetupHooks {
 public:
  int32_t ShowShotInfo(ShotSetupRecord& rec) override {
    shown.push_back(rec.timeShift);
    return 1;
  }
  std::vector<int32_t> shown;
};

class ScriptedDocHooks : public DocHooks {
 public:
  bool AskFileName(SceneDoc&, bool, Str& path, const char*, const char*, const char*) override {
    // An empty pick acts as a cancelled file dialog: false is returned and path is left as it was.
    if (pick.empty()) return false;
    path.Assign(pick.c_str());
    return true;
  }
  std::string pick;
};

class LineUp : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterQtMovies();
    // Each setter hands back the hooks it replaces, which TearDown needs. The scripted hooks are
    // members of this fixture, so leaving them installed would leave dangling pointers for the
    // next test.
    prevUi = SetUiHooks(&ui);
    prevSetup = SetShotSetupHooks(&setup);
    prevDoc = SetDocHooks(&docHooks);
    scope.doc.BeginUndo();
    const int32_t cam = NewCamera(scope.doc);
    scope.doc.AcceptUndo("New camera");
    shot = scope.doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  }
  void TearDown() override {
    SetDocHooks(prevDoc);
    SetShotSetupHooks(prevSetup);
    SetUiHooks(prevUi);
    FlushReaderPool();
  }
  // Gives the shot the old range and length and turns on SHOT_MATCHFNO, without which the
  // frame-number comparison answers 0.
  void SetRange(int32_t start, int32_t end, int32_t count) {
    scope.Edit([&] {
      scope.doc.SetInt(count, A_SHOT, shot, SHOT_FRAMECNT);
      scope.doc.SetInt(start, A_SHOT, shot, SHOT_START);
      scope.doc.SetInt(end, A_SHOT, shot, SHOT_END);
      scope.doc.SetInt(1, A_SHOT, shot, SHOT_MATCHFNO);
    });
  }
  int32_t I(int32_t a) { return scope.doc.GetInt(A_SHOT, shot, a); }

  ShotDocScope scope;
  ScriptedUi ui;
  ScriptedSetup setup;
  ScriptedDocHooks docHooks;
  UiHooks* prevUi = nullptr;
  ShotSetupHooks* prevSetup = nullptr;
  DocHooks* prevDoc = nullptr;
  int32_t shot = 0;
};

// Builds a timing at 30 frames a second for images with numbered files. An empty tc leaves
// timecodeFrames at 0; "01:00:00:10" gives 108010.
ShotTiming Timing(int32_t first, int32_t count, int32_t start, int32_t end, const char* tc = "") {
  ShotTiming t;
  t.hasFrameFiles = 1;
  t.firstFrameNumber = first;
  t.frameCount = count;
  t.start = start;
  t.end = end;
  t.rate = 30;
  t.timecode.Assign(tc);
  t.timecodeFrames = *tc ? TimecodeToFrames(tc, 30) : 0;
  return t;
}

TEST_F(LineUp, FrameNumberProposals) {
  struct Case {
    const char* what;
    ShotTiming old, now;
    // result is 0 when nothing was lined up, 1 when the range was shifted or kept as a part of the
    // images, and 2 when it again covers the whole shot. asked counts the message boxes.
    int32_t answer, result, start, end, asked, timeShift;
    const char* says;
  };
  // In the first two rows the old files are 101..200 and the new ones 91..200, so old frame 0
  // becomes frame 10. Range 20..79 moves to 30..89, while a range that covered the whole shot
  // grows to 0..109 instead of becoming 10..109.
  const std::vector<Case> cases = {
      {"ten added at the beginning, whole range", Timing(101, 100, 0, 99), Timing(91, 110, 0, 0), UIA_OK, 2, 0, 109, 1,
       0, "new shot has 10 frames added at the beginning, and 0 frames added at the end. Since the shot previously "
          "included all frames, we'll time-shift the animation 10 frames"},
      {"ten added, old range 20..79", Timing(101, 100, 20, 79), Timing(91, 110, 0, 0), UIA_OK, 1, 30, 89, 1, 0,
       "We'll time-shift it 10 frames to match. The old Start Frame falls inside"},
      {"same numbers and length", Timing(101, 100, 0, 99), Timing(101, 100, 0, 0), UIA_OK, 2, 0, 99, 0, 0, nullptr},
      {"extended at the end", Timing(1, 100, 0, 99), Timing(1, 120, 0, 0), UIA_OK, 2, 0, 119, 1, 0,
       "the shot is extended at the end by 20 frames. We'll extend"},
      {"shortened, end not at the end", Timing(1, 100, 0, 49), Timing(1, 80, 0, 0), UIA_OK, 1, 0, 49, 1, 0,
       "shortened by 20 frames; but the End Frame was not at the end"},
      {"cancelled", Timing(101, 100, 20, 79), Timing(91, 110, 0, 0), UIA_CANCEL, 0, 20, 79, 1, 10, nullptr},
      {"no overlap", Timing(1, 10, 0, 9), Timing(50, 10, 0, 0), UIA_OK, 0, 0, 9, 1, 0,
       "The frame numbers (old: 1...10, new: 50...59) indicate that these shots don't overlap."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetRange(c.old.start, c.old.end, c.old.frameCount);
    ui.texts.clear();
    ui.titles.clear();
    ui.answers = {c.answer};
    ShotSetupRecord rec;
    InitShotSetupRecord(rec);
    rec.doc = &scope.doc;
    rec.shot = shot;
    EXPECT_EQ(LineUpChangedImages(scope.doc, nullptr, c.old, c.now, rec, false), c.result);
    EXPECT_EQ(I(SHOT_START), c.start);
    EXPECT_EQ(I(SHOT_END), c.end);
    EXPECT_EQ(static_cast<int32_t>(ui.texts.size()), c.asked);
    // The cancelled proposal leaves its shift of 10 in the record and the range untouched; the
    // accepted ones leave 0.
    EXPECT_EQ(rec.timeShift, c.timeShift);
    if (c.says) {
      ASSERT_FALSE(ui.texts.empty());
      EXPECT_NE(ui.texts[0].find(c.says), std::string::npos) << ui.texts[0];
    }
    if (c.asked && c.result > 0) EXPECT_EQ(ui.titles[0], "Change Shot Images : Match Frame Numbers");
    EXPECT_EQ(scope.doc.holding, 0);
  }
}

TEST_F(LineUp, CancelledFrameNumbersThenTimecodes) {
  SetRange(20, 79, 100);
  ShotSetupRecord rec;
  InitShotSetupRecord(rec);
  rec.doc = &scope.doc;
  rec.shot = shot;
  const ShotTiming old = Timing(101, 100, 20, 79, "01:00:00:10");
  const ShotTiming now = Timing(91, 110, 0, 0, "01:00:00:00");
  // The first call compares file numbers and is cancelled, the second compares timecodes and is
  // accepted. Both find ten frames: 101 - 91 and 108010 - 108000.
  ui.answers = {UIA_CANCEL, UIA_OK};
  EXPECT_EQ(LineUpChangedImages(scope.doc, nullptr, old, now, rec, false), 0);
  EXPECT_EQ(rec.timeShift, 10);
  EXPECT_EQ(LineUpChangedImages(scope.doc, nullptr, old, now, rec, true), 1);
  ASSERT_EQ(ui.titles.size(), 2u);
  EXPECT_EQ(ui.titles[1], "Change Shot Images : Match Timecode");
  EXPECT_NE(ui.texts[1].find("Based on the time codes, the new shot has 10 frames added"), std::string::npos);
  EXPECT_EQ(I(SHOT_START), 30);
  EXPECT_EQ(I(SHOT_END), 89);
  // not applicable without frame-number matching or without timecodes
  scope.Edit([&] { scope.doc.SetInt(0, A_SHOT, shot, SHOT_MATCHFNO); });
  // Both queued answers are used up, so a box here would be answered OK; a 0 does not come from a
  // cancel.
  EXPECT_EQ(LineUpChangedImages(scope.doc, nullptr, old, now, rec, false), 0);
  EXPECT_EQ(LineUpChangedImages(scope.doc, nullptr, Timing(1, 5, 0, 4), now, rec, true), 0);
}

TEST_F(LineUp, ProresMoviesWhoseTimecodesDifferByTenFrames) {
  TempDir d;
  auto movie = [&](const char* name, const char* tc, int frames) {
    const std::string path = d.File(name);
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:size=64x48:rate=24 -frames:v " +
                            std::to_string(frames) + " -c:v prores_ks -timecode " + tc + " '" + path + "'";
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this lambda
    // must return the path.
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return path;
  };
  const std::string oldMovie = movie("old.mov", "01:00:00:10", 20);
  const std::string newMovie = movie("new.mov", "01:00:00:00", 30);
  Str name;
  name.Assign(oldMovie.c_str());
  ASSERT_EQ(OpenShot(scope.doc, shot, nullptr, name, true), 1);
  ShotTiming old;
  GetShotTiming(old, scope.doc, shot);
  // 3600 * 24 + 10 = 86410. The old movie spans 86410..86429 and the new one 86400..86429, which
  // gives the 10 frames before and 0 after expected below.
  EXPECT_EQ(TimecodeToFrames(old.timecode.Text(), 24), 86410);
  EXPECT_EQ(old.timecodeFrames, 86410);
  EXPECT_EQ(old.hasFrameFiles, 0);
  EXPECT_EQ(old.frameCount, 20);

  docHooks.pick = newMovie;
  ui.texts.clear();
  ASSERT_TRUE(ChangeShotImages(scope.doc, shot, nullptr));
  ASSERT_EQ(ui.titles.size(), 1u);
  EXPECT_EQ(ui.titles[0], "Change Shot Images : Match Timecode");
  EXPECT_NE(ui.texts[0].find("10 frames added at the beginning, and 0 frames added at the end"), std::string::npos)
      << ui.texts[0];
  EXPECT_TRUE(setup.shown.empty());  // lined up completely: no settings dialog
  EXPECT_EQ(I(SHOT_START), 0);
  EXPECT_EQ(I(SHOT_END), 29);
  EXPECT_EQ(I(SHOT_FRAMECNT), 30);
  Str stored;
  scope.doc.GetString(stored, A_SHOT, shot, SHOT_NAME);
  EXPECT_EQ(std::string(stored.Text()), newMovie);
  Str top;
  ASSERT_TRUE(scope.doc.GetUndoText(top, 0));
  EXPECT_EQ(std::string(top.Text()), "Change Shot Images");
  // one step back restores the old images and range
  scope.doc.UndoStep();
  scope.doc.GetString(stored, A_SHOT, shot, SHOT_NAME);
  EXPECT_EQ(std::string(stored.Text()), oldMovie);
  EXPECT_EQ(I(SHOT_END), 19);
  EXPECT_EQ(I(SHOT_FRAMECNT), 20);
}

}  // namespace
