/*
 * Runs the lens grid command, and the analysis beneath it, on small scenes filled from a synthetic
 * grid chart, then reads the shot, trackers, undo list and dialog texts back. Scripted answers
 * take the place of the user, while hook objects supply the lens file name, the image box and the
 * progress polling. Hooks are installed through setters that return the previous one, which a test
 * puts back after the run. Tests of cancelling and failure compare the scene's bytes before and
 * after. Tests that call the analysis directly open and close the undo group themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <thread>

#include "foundation/progjob.h"
#include "lens/lgridkit.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "commands/lensgridscene.h"
#include "support/trkscene.h"
#include "support/ui_script.h"

namespace {

// A scene whose camera tracks a generated grid chart over a few frames.
struct GridScene {
  int32_t frames;
  TrkScene s;
  GridChart chart;
  std::vector<int32_t> trackers;

  // maxTiltDegrees: the largest tilt and pan of the views; large: the chart
  // fills more of the image.
  explicit GridScene(const LensGridFrame& lens, double maxTiltDegrees = 4.0, bool large = false, int32_t n = 4)
      : frames(n), s(n) {
    chart.lens = lens;
    if (!large) {
      chart.halfCols = 7;
      chart.halfRows = 4;
      chart.spacing = 0.16;
    }
    chart.aspect = s.Aspect();
    chart.poses = NearFrontalPoses(frames, maxTiltDegrees);
    const LensGridInput in = MakeGridInput(chart);
    s.Fill([&] {
      for (int32_t k = 0; k < in.TrackerCount(); ++k) {
        const int32_t t = s.AddTracker();
        trackers.push_back(t);
        for (int32_t f = 0; f < frames; ++f) {
          // The input holds one row of trackers per frame. With 100 trackers, tracker 3 at frame 2
          // is entry 2 * 100 + 3 = 203.
          const size_t i = size_t(f) * in.TrackerCount() + k;
          // A point that is not valid in this view gets no position at this frame, but its tracker
          // still exists, so the numbering of trackers stays in step with the chart.
          if (!in.valid[i]) continue;
          s.axs().SetTrkEnabled(t, f, true);
          s.axs().SetTrkFrame(t, f, 15, in.pos[i], 0.0, false);
        }
      }
    });
  }
};

LensGridFrame Barrel(double cx = 0.0, double cy = 0.0) {
  LensGridFrame L;
  L.num2 = -0.05;
  L.num3 = 0.005;
  L.centreX = cx;
  L.centreY = cy;
  L.logPersp = std::log(0.4);
  return L;
}

TEST(LensGridScene, InputCopiesTheObjectsTrackers) {
  GridScene g(Barrel());
  std::vector<int32_t> trk;
  const LensGridInput in = LensGridInputFrom(g.s.doc, g.s.camera, trk);
  EXPECT_EQ(trk, g.trackers);
  EXPECT_EQ(in.FrameCount(), 4);
  EXPECT_EQ(in.imageWidth, 1920);
  int32_t valid = 0;
  for (uint8_t v : in.valid) valid += v;
  EXPECT_GT(valid, 4 * 100);
}

TEST(LensGridScene, OneUndoStepThatAppliesTheLens) {
  GridScene g(Barrel(0.1 * 16.0 / 9.0, -0.05));
  const std::string before = g.s.Bytes();
  ScriptedUi ui;
  ui.answers = {UIA_NO, UIA_NO, UIA_YES};  // one pass, Classic keys, solve the centre
  ASSERT_EQ(ProcessLensGridCommand(g.s.doc, g.s.camera, 0), 1);
  ASSERT_FALSE(ui.boxes.empty());
  // rfind with position 0 tests the start of the text alone, so the figures after the prefix are
  // free to vary.
  EXPECT_EQ(ui.boxes.back().text.rfind("Remaining prediction error", 0), 0u) << ui.boxes.back().text;
  double pad[4];
  GetShotPadding(g.s.doc, g.s.shot, pad);
  // A lens centre off the middle turns into uneven padding. The x offset 0.1 * 16/9 divided by the
  // aspect gives 0.1, which is pad[2] - pad[0]. The y offset of 0.05 is the difference 0.075 -
  // 0.025. Both directions grow by 0.1 in total, which keeps the image's proportions.
  EXPECT_NEAR(pad[0], 0.0, 0.01);
  EXPECT_NEAR(pad[1], 0.075, 0.01);
  EXPECT_NEAR(pad[2], 0.1, 0.01);
  EXPECT_NEAR(pad[3], 0.025, 0.01);
  // Padding enlarges the image to 1.1 times its size, and the coefficient grows with the square of
  // that: 1.1 * 1.1 = 1.21, so -0.05 becomes -0.0605.
  EXPECT_NEAR(GetShotPreDistort(g.s.doc, g.s.shot, 0), -0.05 * 1.21, 0.01);
  EXPECT_EQ(g.s.doc.GetInt(A_SHOT, g.s.shot, SHOT_PREINTERP), 1);
  EXPECT_EQ(g.s.doc.GetCount(A_OBJECT, g.s.camera, OBJ_CKLINE), 8);
  Str name;
  g.s.doc.GetString(name, A_TRACKER, g.trackers[0], TRACKER_NAME);
  EXPECT_EQ(std::string(name.Text()).rfind("Grid", 0), 0u);
  Str undo;
  ASSERT_TRUE(g.s.doc.GetUndoText(undo, 0));
  EXPECT_STREQ(undo.Text(), "Process Lens Grid");
  g.s.doc.UndoStep();
  EXPECT_EQ(g.s.Bytes(), before);
}

// One frame of a flat grid, higher-order fit written to a lens preset, as the
// Shot menu's command runs it on a single image.
TEST(LensGridScene, OneFrameHigherOrderWritesItsPreset) {
  GridScene g(LensGridFrame(), 0.0, false, 1);
  struct FileHooks : LensGridSceneHooks {
    std::string path;
    bool AskLensFile(SceneDoc&, std::string& title, std::string& p) override {
      title = "dots";
      p = path;
      return true;
    }
  } hooks;
  hooks.path = g.s.dir.File("dots.lni");
  LensGridSceneHooks* prev = SetLensGridSceneHooks(&hooks);
  ScriptedUi ui;
  ui.answers = {UIA_NO, UIA_YES, UIA_YES};
  const int32_t ok = ProcessLensGridCommand(g.s.doc, g.s.camera, 0);
  // The hooks object is local, so the previous one returns before the first ASSERT, which could
  // leave the function early.
  SetLensGridSceneHooks(prev);
  ASSERT_FALSE(ui.boxes.empty());
  EXPECT_EQ(ok, 1) << ui.boxes.back().text;
  EXPECT_TRUE(std::filesystem::exists(hooks.path));
}

TEST(LensGridScene, CancelAndFailureLeaveTheSceneUnchanged) {
  GridScene g(Barrel());
  const std::string before = g.s.Bytes();
  // Cancel from the progress watcher.
  {
    ProgressJobHooks hooks;
    hooks.pollMilliseconds = 1;
    // Asks for cancellation at the first poll and again at later ones; the command must notice it
    // and return 0.
    hooks.onPoll = [](ProgressJob& job, double) { job.cancel->store(1); };
    ProgressJobHooks* prev = SetProgressJobHooks(&hooks);
    ScriptedUi ui;
    ui.answers = {UIA_NO, UIA_NO, UIA_YES};
    EXPECT_EQ(ProcessLensGridCommand(g.s.doc, g.s.camera, 0), 0);
    SetProgressJobHooks(prev);
  }
  EXPECT_EQ(g.s.Bytes(), before);
  // A lens file that cannot be written fails the analysis.
  {
    struct FileHooks : LensGridSceneHooks {
      std::string path;
      bool AskLensFile(SceneDoc&, std::string& title, std::string& p) override {
        title = "Grid lens";
        p = path;
        return true;
      }
    } hooks;
    hooks.path = g.s.dir.File("missing/folder/lens.lni");
    LensGridSceneHooks* prev = SetLensGridSceneHooks(&hooks);
    ScriptedUi ui;
    ui.answers = {UIA_NO, UIA_YES, UIA_YES};
    EXPECT_EQ(ProcessLensGridCommand(g.s.doc, g.s.camera, 0), 0);
    SetLensGridSceneHooks(prev);
  }
  EXPECT_EQ(g.s.Bytes(), before);
  // Any cancel answer ends the command at once.
  for (int i = 0; i < 3; ++i) {
    ScriptedUi ui;
    ui.answers = {UIA_NO, UIA_NO, UIA_NO};
    // The cancel takes the place of answer i, and the box count shows that no later question came
    // up: cancelling at i = 1 gives two boxes.
    ui.answers[i] = UIA_CANCEL;
    EXPECT_EQ(ProcessLensGridCommand(g.s.doc, g.s.camera, 0), 0);
    EXPECT_EQ(ui.boxes.size(), size_t(i + 1));
  }
  EXPECT_EQ(g.s.Bytes(), before);
}

TEST(LensGridScene, TiltedViewsFailAndApplyNothing) {
  GridScene g(Barrel(0.05, -0.02), 45.0, true);
  const std::string before = g.s.Bytes();
  ScriptedUi ui;
  ui.answers = {UIA_NO, UIA_NO, UIA_YES};
  EXPECT_EQ(ProcessLensGridCommand(g.s.doc, g.s.camera, 0), 0);
  ASSERT_EQ(ui.boxes.size(), 4u);
  const std::string& text = ui.boxes.back().text;
  EXPECT_EQ(text.rfind("The lens grid could not be fitted", 0), 0u) << text;
  EXPECT_NE(text.find("tilted"), std::string::npos) << text;
  EXPECT_EQ(g.s.Bytes(), before);
  Str undo;
  // Filling the scene made no undo step and the failed command left none either, so the list is
  // empty.
  EXPECT_FALSE(g.s.doc.GetUndoText(undo, 0));
}

TEST(LensGridScene, LensFileWorkflowNamesTheLensInTheShot) {
  GridScene g(Barrel(0.05, 0.02));
  struct FileHooks : LensGridSceneHooks {
    std::string path;
    bool AskLensFile(SceneDoc&, std::string& title, std::string& p) override {
      title = "Grid <lens>";
      p = path;
      return true;
    }
  } hooks;
  hooks.path = g.s.dir.File("lens.lni");
  LensGridSceneHooks* prev = SetLensGridSceneHooks(&hooks);
  ScriptedUi ui;
  ui.answers = {UIA_YES, UIA_YES, UIA_YES};  // two passes, higher order, lens file
  ASSERT_EQ(ProcessLensGridCommand(g.s.doc, g.s.camera, 0), 1);
  SetLensGridSceneHooks(prev);
  Str name;
  g.s.doc.GetString(name, A_SHOT, g.s.shot, SHOT_PRELENSNAME);
  EXPECT_STREQ(name.Text(), "Grid <lens>");
  EXPECT_TRUE(std::filesystem::exists(hooks.path));
  double pad[4];
  GetShotPadding(g.s.doc, g.s.shot, pad);
  // Padding is a fraction of the width, and the two sides are rounded to whole pixels separately
  // before adding. Pads of 0.05 and 0.05 would give 96 + 1920 + 96 = 2112, which is 132 * 16.
  const int32_t w = static_cast<int32_t>(std::rint(1920 * pad[0]) + 1920 + std::rint(1920 * pad[2]));
  EXPECT_EQ(w % 16, 0);
}

// A preprocessing plan with a known image box, recording the tracker move.
struct BoxHooks : LensGridSceneHooks {
  double inner[4] = {-0.9, -0.95, 0.92, 0.9};
  double outer[4] = {-1.1, -1.05, 1.12, 1.08};
  // Stays -1 unless the analysis asks for the tracker move, so a missing call can be told from a
  // wrong mode.
  int32_t warpMode = -1;
  void ProcessedImageBounds(SceneDoc&, int32_t, int32_t, int32_t which, double box[4]) override {
    for (int i = 0; i < 4; ++i) box[i] = which ? outer[i] : inner[i];
  }
  void ApplyShotWarpToTrackers(SceneDoc&, int32_t, int32_t mode) override { warpMode = mode; }
};

TEST(LensGridScene, FramingFollowsThePreprocessingBox) {
  for (int32_t workflow : {1, 2}) {
    SCOPED_TRACE(workflow);
    GridScene g(Barrel());
    BoxHooks hooks;
    LensGridSceneHooks* prev = SetLensGridSceneHooks(&hooks);
    const double plate = g.s.doc.GetDouble(A_SHOT, g.s.shot, SHOT_PLATEW);
    LensGridSettings s;
    s.workflow = workflow;
    LensGridResult r;
    g.s.doc.BeginUndo();
    ASSERT_EQ(RunLensGridAnalysis(g.s.doc, g.s.camera, s, r), 1);
    g.s.doc.AcceptUndo("t");
    SetLensGridSceneHooks(prev);
    EXPECT_EQ(hooks.warpMode, 14);
    double pad[4];
    GetShotPadding(g.s.doc, g.s.shot, pad);
    if (workflow == 1) {
      // Workflow 1 fits the inner box. The smallest distance of its sides from the middle is 0.9,
      // so the plate width shrinks by 0.9 and the scale is 1 / 0.9, about 1.111.
      EXPECT_NEAR(g.s.doc.GetDouble(A_SHOT, g.s.shot, SHOT_PLATEW), plate * 0.9, 1e-9);
      EXPECT_TRUE(g.s.doc.GetInt(A_SHOT, g.s.shot, SHOT_GYRO_MODE) & 0x80);
      EXPECT_NEAR(GetShotGyroFixScl(g.s.doc, g.s.shot, 0), 1 / 0.9, 1e-9);
    } else {
      // Grown by half the overhang plus 16 lines, to a width of a multiple of 16.
      EXPECT_GT(pad[0], 0.05);
      // The outer box passes the edge at 1 by 0.1 on its first side and by 0.08 on its last.
      // Halved, these are the limits 0.05 and 0.04, and the extra lines push the padding beyond
      // them.
      EXPECT_GT(pad[1], 0.04);
      const double w = std::rint(1920 * pad[0]) + 1920 + std::rint(1920 * pad[2]);
      EXPECT_EQ(std::fmod(w, 16.0), 0.0);
    }
  }
}

TEST(LensGridScene, TheWorkerNeverWritesTheScene) {
  GridScene g(Barrel(0.05, -0.02));
  // The waiting thread redraws (reads the scene) while the worker computes;
  // the thread sanitizer reports any write from the worker.
  ProgressJobHooks hooks;
  hooks.pollMilliseconds = 1;
  int32_t polls = 0;
  double sum = 0;
  hooks.onPoll = [&](ProgressJob&, double) {
    ++polls;
    Str name;
    for (int32_t t : g.trackers) {
      g.s.doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
      sum += g.s.axs().GetTrkPos(t, 0, false).x + name.Len();
    }
    double pad[4];
    GetShotPadding(g.s.doc, g.s.shot, pad);
    sum += pad[0] + GetShotPreDistort(g.s.doc, g.s.shot, 0);
  };
  ProgressJobHooks* prev = SetProgressJobHooks(&hooks);
  LensGridSettings s;
  LensGridResult r;
  g.s.doc.BeginUndo();
  EXPECT_EQ(RunLensGridAnalysis(g.s.doc, g.s.camera, s, r), 1);
  g.s.doc.AcceptUndo("t");
  SetProgressJobHooks(prev);
  EXPECT_GT(polls, 0);
  EXPECT_TRUE(std::isfinite(sum));
}

TEST(LensGridScene, BrokenTrackersNeitherHangNorCrash) {
  GridScene g(Barrel());
  // Not-a-number positions and two trackers in one cell.
  g.s.Fill([&] {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    g.s.axs().SetTrkFrame(g.trackers[5], 0, 15, Point(nan, nan), 0.0, false);
    const int32_t dup = g.s.AddTracker();
    g.s.axs().SetTrkEnabled(dup, 0, true);
    // Gives the extra tracker the position of tracker 20 at frame 0, so two trackers claim the
    // same chart point.
    g.s.axs().SetTrkFrame(dup, 0, 15, g.s.axs().GetTrkPos(g.trackers[20], 0, false), 0.0, false);
  });
  LensGridSettings s;
  LensGridResult r;
  g.s.doc.BeginUndo();
  // The result is not checked: with such input either outcome is accepted, as long as the call
  // returns. The group is then abandoned.
  RunLensGridAnalysis(g.s.doc, g.s.camera, s, r);
  g.s.doc.AbandonUndo();
  // No valid tracker at all.
  TrkScene empty(3);
  std::string error;
  empty.doc.BeginUndo();
  // With no valid tracker the analysis must return 0 and give its reason through the error string.
  EXPECT_EQ(RunLensGridAnalysis(empty.doc, empty.camera, s, r, &error), 0);
  empty.doc.AbandonUndo();
  EXPECT_EQ(error.rfind("No valid trackers on ", 0), 0u);
}

}  // namespace
