/*
 * Tests the shot settings panel against a real image file opened through the normal shot code. The
 * fixture makes the image, opens it as a shot and keeps a setup record beside the document.
 * Buttons, combos and spinners then change both, and the tests compare record, shot attributes and
 * undo texts. Where nothing may change, the whole scene is saved and compared byte by byte.
 */
#include "viewmodel/panels/shotinfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "imageio/rdrpool.h"
#include "scene/objects.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "shots/shotsetup.h"
#include "shots/testkit.h"
#include "support/tempdir.h"

namespace {

class ShotInfo : public ::testing::Test {
 protected:
  void SetUp() override {
    // one 8-bit 1920 x 1080 photograph
    plate = dir.File("plate.png");
    // Needs ffmpeg on the search path; without it the command returns non-zero and the setup stops
    // at the assertion.
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:size=1920x1080 -frames:v 1 "
                            "-pix_fmt rgb24 '" + plate + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    rec = Open(plate.c_str());
    scope.Edit([&] {
      // One photograph is made to look like a 100-frame shot, frames 0 to 99. The record holds its
      // own frame count, so that is set to match below.
      scope.doc.SetInt(99, A_SHOT, rec.shot, SHOT_END);
      scope.doc.SetInt(100, A_SHOT, rec.shot, SHOT_FRAMECNT);
    });
    rec.frameCount = 100;
  }
  // Runs before the members are destroyed, so the reader pool is emptied while the directory with
  // the image still exists.
  void TearDown() override { FlushReaderPool(); }
  // Makes a new camera, opens the file on that camera's shot and returns a measured record for it.
  // Calling it again gives a second, separate shot. The checks are EXPECT and not ASSERT because a
  // function that returns a value cannot use ASSERT.
  ShotSetupRecord Open(const char* name) {
    scope.doc.BeginUndo();
    const int32_t cam = NewCamera(scope.doc);
    scope.doc.AcceptUndo("New camera");
    int32_t shot = scope.doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
    Str n;
    n.Assign(name);
    EXPECT_EQ(OpenShot(scope.doc, shot, nullptr, n, true), 1);
    ShotSetupRecord r;
    InitShotSetupRecord(r);
    r.doc = &scope.doc;
    r.shot = shot;
    r.imageName = n;
    r.fieldsPerFrame = FieldsPerFrame(scope.doc.GetInt(A_SHOT, shot, SHOT_INTLC));
    EXPECT_TRUE(MeasureShot(r, false));
    return r;
  }
  int32_t I(int32_t a) { return scope.doc.GetInt(A_SHOT, rec.shot, a); }
  double D(int32_t a) { return scope.doc.GetDouble(A_SHOT, rec.shot, a); }
  std::string Top() {
    Str t;
    scope.doc.GetUndoText(t, 0);
    return t.Text();
  }
  // Saves the scene and reads the file back, so a difference anywhere in the saved data shows up,
  // not just in the attributes a test thinks of.
  std::vector<char> Bytes(const TempDir& d, const char* name) {
    EXPECT_EQ(WriteScene(scope.doc, d.File(name).c_str()), 1);
    std::ifstream f(d.File(name), std::ios::binary);
    return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }

  // Declared first, so it is destroyed last, after the document that uses the image inside it.
  TempDir dir;
  std::string plate;
  ShotDocScope scope;
  ShotSetupRecord rec;
};

TEST_F(ShotInfo, InterlaceDoublesAndHalvesRangeAndRate) {
  scope.Edit([&] {
    scope.doc.SetInt(10, A_SHOT, rec.shot, SHOT_START);
    scope.doc.SetInt(89, A_SHOT, rec.shot, SHOT_END);
    scope.doc.SetDouble(25, A_SHOT, rec.shot, SHOT_RATE);
  });
  struct Step {
    int32_t radio, count, start, end;
    double rate;
  };
  // Two fields per frame double the range: 10 becomes 20, 89 becomes 2 * 89 + 1 = 179, and 25 fps
  // becomes 50. Going from one interlaced choice to another must not double again, and 179 / 2
  // brings back 89.
  const Step steps[] = {{1012, 200, 20, 179, 50}, {1013, 200, 20, 179, 50}, {1011, 100, 10, 89, 25},
                        {1014, 100, 10, 89, 25}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.radio);
    // The choice is the radio's id less 1011, so 1012 is choice 1.
    ApplyInterlaceChoice(rec, s.radio == 1435 ? 4 : s.radio - 1011);
    EXPECT_EQ(rec.frameCount, s.count);
    EXPECT_EQ(I(SHOT_START), s.start);
    EXPECT_EQ(I(SHOT_END), s.end);
    EXPECT_DOUBLE_EQ(D(SHOT_RATE), s.rate);
    EXPECT_EQ(InterlaceRadio(I(SHOT_INTLC)), s.radio);
    EXPECT_EQ(Top(), "Shot interlace");
  }
  // the button measures again: the count follows the images (one photograph, two fields)
  ASSERT_TRUE(ShotInfoButton(rec, 1012, 1));
  EXPECT_EQ(rec.frameCount, 2);
  EXPECT_EQ(rec.fieldsPerFrame, 2);
}

TEST_F(ShotInfo, TwoPointZeroTogglesTheSqueeze) {
  // The image aspect follows the squeeze: 1920 * 2 / 1080 = 3.5556, and half of that without it.
  const double expect[][2] = {{2, 3.5556}, {1, 1.7778}, {2, 3.5556}};
  for (const auto& e : expect) {
    ASSERT_TRUE(ShotInfoButton(rec, 2409, 0, ShotInfoSpinnerShown(rec, 1039)));
    EXPECT_DOUBLE_EQ(D(SHOT_SQEZ), e[0]);
    EXPECT_NEAR(D(SHOT_REFASP), e[1], 1e-4);
    EXPECT_EQ(Top(), "Set 2.0 pixel aspect");
  }
  // the fixed aspects reset the squeeze and use the rounded values
  ASSERT_TRUE(ShotInfoButton(rec, 1015, 0));
  // The stored value is 1.333 itself; 4.0 / 3 would fail this comparison.
  EXPECT_DOUBLE_EQ(D(SHOT_REFASP), 1.333);
  EXPECT_DOUBLE_EQ(D(SHOT_SQEZ), 1);
  ASSERT_TRUE(ShotInfoButton(rec, 1037, 0));
  // This button takes the ratio of the image size at full precision, unlike the one above.
  EXPECT_DOUBLE_EQ(D(SHOT_REFASP), 1920.0 / 1080);
}

TEST_F(ShotInfo, StereoCyclesByThePreviousShot) {
  EXPECT_STREQ(ShotStereoCaption(rec), "Stereo off");
  ShotInfoButton(rec, 1876, 0);
  EXPECT_STREQ(ShotStereoCaption(rec), "Left");
  ShotSetupRecord second = Open(plate.c_str());
  // Read while the shot is still single, as the base for the doubled size at the end.
  const int32_t oneEye = second.frameBytes;
  // With a left eye just before it, the second shot goes straight to "Right" and skips "Left".
  const char* captions[] = {"Right", "Stereo off", "Right"};
  for (const char* c : captions) {
    ShotInfoButton(second, 1876, 0);
    EXPECT_STREQ(ShotStereoCaption(second), c);
  }
  EXPECT_EQ(second.frameBytes, 2 * oneEye);  // both eyes
}

TEST_F(ShotInfo, ComboEntriesAndDetails) {
  int32_t sel = -1;
  std::vector<std::string> rates = RateComboEntries(48, sel);
  ASSERT_EQ(rates.size(), 11u);
  // 48 is not one of the ten standard rates, so it is added at the end, index 10, with a star.
  EXPECT_EQ(rates.back(), "48 fps*");
  EXPECT_EQ(sel, 10);
  rates = RateComboEntries(29.97, sel);
  EXPECT_EQ(rates.size(), 10u);
  EXPECT_EQ(rates[sel], "29.97 fps");
  EXPECT_EQ(DepthComboEntries(1), (std::vector<std::string>{"8 bit", "16 bit*", "Half", "Float"}));
  EXPECT_EQ(HiRezEntryOf(4, 2), 3);
  EXPECT_EQ(HiRezEntryOf(2, 0), 0);
  // a rate text of 0 or less is ignored
  EXPECT_FALSE(ShotInfoCombo(rec, 2335, 0, "0 fps"));
  ASSERT_TRUE(ShotInfoCombo(rec, 2335, 3, "29.97 fps"));
  EXPECT_DOUBLE_EQ(D(SHOT_RATE), 29.97);
  ASSERT_TRUE(ShotInfoCombo(rec, 1022, 6, nullptr));
  // One entry sets two attributes: 6 stores 8 and turns the filter on, 42 stores 1 and turns it
  // off.
  EXPECT_EQ(I(SHOT_HIREZ), 8);
  EXPECT_EQ(I(SHOT_SUPVFILT), 1);
  ASSERT_TRUE(ShotInfoCombo(rec, 1022, 42, nullptr));
  EXPECT_EQ(I(SHOT_HIREZ), 1);
  EXPECT_EQ(I(SHOT_SUPVFILT), 0);

  scope.Edit([&] { scope.doc.SetDouble(24, A_SHOT, rec.shot, SHOT_RATE); });
  const std::string details = ShotDetailsText(rec);
  // 1920 * 1080 * 3 bytes is 6220800, or 5.9 MB of 1048576 bytes; a hundred such frames make the
  // 593 MB below.
  EXPECT_EQ(details.substr(0, details.find("\rImages ")),
            "Images 1920 x 1080, aspect 1.778\r100 frames, 5.9 MB each, 24 fps");
  EXPECT_NE(details.find("\rImages 593 MB; Cache "), std::string::npos) << details;
  rec.full = 1;
  EXPECT_EQ(ShotInfoTitle(rec), plate + " Settings (100 Frames)");
  rec.full = 0;
  EXPECT_EQ(ShotInfoTitle(rec), plate + " Simplified Settings (100 Frames)");
}

TEST_F(ShotInfo, SpinnerDragsAreOneUndoStepAndACancelChangesNothing) {
  TempDir d;
  const std::vector<char> before = Bytes(d, "before.zvj");
  const int32_t undos = scope.doc.undolist.Count();
  // a drag: begin, two drags, end: one unit with the last value
  ASSERT_TRUE(ShotInfoSpinner(rec, 1031, SPINNER_BEGIN, 5));
  ASSERT_TRUE(ShotInfoSpinner(rec, 1031, SPINNER_DRAG, 7));
  EXPECT_EQ(I(SHOT_START), 7);
  ASSERT_TRUE(ShotInfoSpinner(rec, 1031, SPINNER_DRAG, 12));
  ASSERT_TRUE(ShotInfoSpinner(rec, 1031, SPINNER_END, 12));
  EXPECT_EQ(I(SHOT_START), 12);
  EXPECT_EQ(scope.doc.undolist.Count(), undos + 1);
  EXPECT_EQ(Top(), "Start frame");
  // Nothing may be left waiting in the document once the drag has ended.
  EXPECT_EQ(scope.doc.pending.Count(), 0);
  scope.doc.UndoStep();
  EXPECT_EQ(Bytes(d, "undone.zvj"), before);
  // a cancelled drag
  ShotInfoSpinner(rec, 1021, SPINNER_BEGIN, 2.0);
  ShotInfoSpinner(rec, 1021, SPINNER_DRAG, 2.5);
  EXPECT_DOUBLE_EQ(D(SHOT_REFASP), 2.5);
  ShotInfoSpinner(rec, 1021, SPINNER_CANCEL, 2.5);
  EXPECT_EQ(scope.doc.holding, 0);
  EXPECT_EQ(Bytes(d, "cancelled.zvj"), before);
  // a single step, limited to the range; notifications without a drag change nothing
  ASSERT_TRUE(ShotInfoSpinner(rec, 1035, SPINNER_STEP, 500));
  // 500 is cut to 99, the last of the 100 frames.
  EXPECT_EQ(I(SHOT_END), 99);
  EXPECT_EQ(Top(), "End frame");
  EXPECT_FALSE(ShotInfoSpinner(rec, 1035, SPINNER_DRAG, 50));
  EXPECT_FALSE(ShotInfoSpinner(rec, 1035, 3, 50));
  EXPECT_EQ(I(SHOT_END), 99);
  // the time shift lives in the record only
  ShotInfoSpinner(rec, 1330, SPINNER_STEP, -4.4);
  // The spinner's -4.4 ends up as a whole number of frames.
  EXPECT_EQ(rec.timeShift, -4);
  // the pixel-aspect spinner sets the image aspect through the source size
  ShotInfoSpinner(rec, 1039, SPINNER_STEP, 1.5);
  // The spinner gives the pixel aspect, so the image aspect is 1920 * 1.5 / 1080 = 2.667.
  EXPECT_NEAR(D(SHOT_REFASP), 1920 * 1.5 / 1080, 1e-12);
  EXPECT_NEAR(ShotInfoSpinnerShown(rec, 1039), 1.5, 1e-12);
}

}  // namespace
