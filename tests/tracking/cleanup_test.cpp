// The clean-up against a hidden truth: a test-made solved scene with
// injected bad frames and bad trackers; every category found equals what was
// injected, errors agree with an independent projection, and fixes undo to
// the same scene bytes.
#include "tracking/cleanup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "tracking/solvedkit.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

using namespace trktest;

// Drops order and duplicates, so comparisons made through it check membership only.
std::set<int32_t> Set(const std::vector<int32_t>& v) { return {v.begin(), v.end()}; }

// Builds one scene in which each tracker outside the plain good ones has a single reason to be
// found or ignored. The tests compare the tool's findings with the ids and the (tracker, frame)
// pairs recorded while injecting, so a new tracker here changes the expected counts in several
// tests.
class CleanupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fixed seed keeps the scene the same from run to run.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> lat(-2, 2), dep(20, 40);
    for (int32_t i = 0; i < 20; ++i) {
      const Vector X = S.InFront(dep(rng), lat(rng), lat(rng));
      good.push_back(S.Track(X, 0, 99, 0.3, 100 + i));
    }
    // Three frames on each of five trackers give 15 bad frames, few enough that these trackers are
    // not expected among the high-error ones.
    for (int32_t i = 0; i < 5; ++i)
      for (int32_t f : {10, 50, 80}) S.Shift(good[i], f, 5.52), bad.insert({good[i], f});
    hiFrac = S.Track(S.InFront(30, 0.5, 0.5), 0, 99, 0.3, 1);
    // Half of this tracker's frames are bad, which makes it high-error by fraction. Its 50 frames
    // bring the injected total to 65.
    for (int32_t f = 0; f < 100; f += 2) S.Shift(hiFrac, f, 5.52), bad.insert({hiFrac, f});
    hiTotal = S.Track(S.InFront(25, -0.5, 0.2), 0, 99, 0.3, 2);
    // Only the stored error is raised and no frame is shifted, so this tracker is high-error
    // without adding anything to the bad frames.
    Fill([&] { doc.SetDouble(3.0 / 960, A_TRACKER, hiTotal, TRACKER_ERR); });
    shortLived = S.Track(S.InFront(28, 1, -1), 40, 43, 0.3, 3);
    farish = S.Track(S.InFront(1e5, 0, 0), 0, 99, 0, 4);
    behind = S.Track(S.InFront(30, 1, 1), 0, 99, 0.3, 5);
    // The track was made from a point in front of the camera; only the solved position moves
    // behind it, and the tracker still counts as solved.
    Fill([&] { axs.SetTrkSolved(behind, S.InFront(-30, 0, 0), 1); });
    unsolved = S.Track(S.InFront(30, 1, 0), 0, 99, 0, 6);
    Fill([&] { axs.SetTrkSolved(unsolved, Vector(0, 0, 0), 0); });
    const int32_t zwt = S.Track(S.InFront(30, -1, 0), 0, 99, 0, 7);
    Fill([&] { doc.SetInt(1, A_TRACKER, zwt, TRACKER_ISZWT); });
    for (int32_t f = 0; f < 100; f += 3) S.Shift(zwt, f, 9);  // out of scope: never found
    const int32_t path = S.Track(S.InFront(30, -1, 1), 0, 99, 0, 8);
    // A solved state other than 1 keeps the tracker out of scope, as zero weight does for the one
    // before. Both are shifted by 9, more than the injected 5.52, so counting either would add bad
    // frames and also raise the highest occupied histogram bin.
    Fill([&] { doc.SetInt(2, A_TRACKER, path, TRACKER_ISSOLVED); });
    for (int32_t f = 0; f < 100; f += 3) S.Shift(path, f, 9);
  }
  void Fill(const std::function<void()>& f) { S.scene.Fill(f); }
  // Valid frames the histogram counts (solved, in scope, not behind).
  int32_t CountedFrames() {
    // The denominator for percentage thresholds. It has to leave out the same trackers as the
    // tool, or the percentage worked out from it would ask for a different number of frames.
    int32_t n = 0;
    for (int32_t t = 0; t < axs.TNTracker(); ++t) {
      if (t == behind || doc.GetInt(A_TRACKER, t, TRACKER_ISSOLVED) != 1 || axs.IsTrkZWT(t)) continue;
      for (int32_t f = 0; f < 100; ++f) n += (axs.GetTrkHist(t, f).flags & TRK_VALID) ? 1 : 0;
    }
    return n;
  }
  void ExpectFound(const CleanupTool& tool, const char* what) {
    std::set<std::pair<int32_t, int32_t>> found;
    for (const BadFrame& b : tool.results.badFrames) found.insert({b.tracker, b.frame});
    EXPECT_EQ(found, bad) << what;
    std::set<int32_t> badTrk;
    // The shifted good trackers and hiFrac, six in all, derived from the pairs so that the two
    // expectations cannot drift apart.
    for (const auto& b : bad) badTrk.insert(b.first);
    EXPECT_EQ(Set(tool.results.badTrk), badTrk) << what;
    EXPECT_EQ(Set(tool.results.highErr), (std::set<int32_t>{hiFrac, hiTotal})) << what;
    EXPECT_EQ(Set(tool.results.shortLived), (std::set<int32_t>{shortLived})) << what;
    EXPECT_EQ(Set(tool.results.farish), (std::set<int32_t>{farish})) << what;
    // Unsolved and behind trackers share one list; the two counts below tell them apart.
    EXPECT_EQ(Set(tool.results.unsolved), (std::set<int32_t>{unsolved, behind})) << what;
    EXPECT_EQ(tool.results.unsolvedCount, 1) << what;
    EXPECT_EQ(tool.results.behindCount, 1) << what;
  }

  // Must stay ahead of doc and axs, which are references into it: members are initialised in
  // declaration order.
  SolvedScene S;
  SceneDoc& doc = S.scene.doc;
  TrkAxs& axs = S.scene.axs();
  std::vector<int32_t> good;
  std::set<std::pair<int32_t, int32_t>> bad;
  int32_t hiFrac = -1, hiTotal = -1, shortLived = -1, farish = -1, behind = -1, unsolved = -1;
};

// hpix and percentage thresholds, one and several workers: the same findings.
TEST_F(CleanupTest, FindsExactlyTheInjected) {
  // Declared outside the loop so that the pools outlive each tool that holds a pointer to them.
  ParallelTaskPool one(1), many(4);
  const int32_t counted = CountedFrames();
  const int32_t nb = static_cast<int32_t>(bad.size());
  struct Case {
    const char* name;
    ParallelTaskPool* pool;
    bool percent;
  };
  const Case cases[] = {{"hpix, 1 worker", &one, false},
                        {"hpix, 4 workers", &many, false},
                        {"percentage, 4 workers", &many, true},
                        {"percentage, 1 worker", &one, true}};
  for (const Case& c : cases) {
    CleanupTool tool(doc, c.pool);
    tool.settings.fixes = TCFIX_BAD | TCFIX_FAR | TCFIX_SHORT | TCFIX_HIERR | TCFIX_UNSOLVED | (c.percent ? TCFIX_PERCENT : 0);
    // Wanted one fewer than the injected bad frames: the threshold is the lower edge of their bin.
    tool.settings.badFrameThres = c.percent ? (nb - 1 + 0.25) * 100.0 / counted : 2.0;
    // With 65 injected frames the percentage stands for 64.25 of them. The extra quarter keeps
    // rounding in the division from tipping the wanted count below 64.
    tool.Rescan(S.scene.camera);
    EXPECT_DOUBLE_EQ(tool.results.threshold, c.percent ? 5.5 : 2.0) << c.name;
    ExpectFound(tool, c.name);
    // ExpectFound compares sets, which would hide a frame reported twice; this count would not.
    EXPECT_EQ(tool.nBad, nb) << c.name;
  }
}

// Percentage thresholds at the edges: 0 is the lower edge of the highest
// non-empty bin; without valid frames the threshold is 0.
TEST_F(CleanupTest, PercentageEdges) {
  CleanupTool tool(doc);
  tool.settings.fixes = TCFIX_PERCENT;
  tool.settings.badFrameThres = 0;
  tool.Rescan(S.scene.camera);
  // The 5.52 shifts land in the bin that starts at 5.5. The frames shifted by 9 would give a
  // higher edge if they were in scope.
  EXPECT_DOUBLE_EQ(tool.results.threshold, 5.5);
  tool.settings.fixes = TCFIX_PERCENT | TCFIX_ONLYSEL;  // nothing selected: no frames
  // The same tool is scanned again, so a threshold left over from the first scan would show up as
  // 5.5.
  tool.Rescan(S.scene.camera);
  EXPECT_DOUBLE_EQ(tool.results.threshold, 0.0);
}

#ifdef ZV_HAVE_OPENCV
// Reprojection errors agree with an independent projection of the truth.
TEST_F(CleanupTest, ErrorsMatchIndependentProjection) {
  CleanupTool tool(doc);
  tool.settings.fixes = 0;
  tool.Rescan(S.scene.camera);
  const double k = 1 / std::tan(SolvedScene::kFov / 2), A = SolvedScene::kAspect;
  int32_t compared = 0;
  for (const CleanupTrk& e : tool.solved) {
    // Its solved point is not the one its track was made from and lies behind the camera, so there
    // is no image position to compare.
    if (e.tracker == behind) continue;
    for (int32_t f = 0; f < 100; ++f) {
      const TrackerHist h = axs.GetTrkHist(e.tracker, f);
      if (!(h.flags & TRK_VALID)) continue;
      const Transform M = Transform::Inverse(S.scene.Pose(S.scene.camera, f));
      cv::Matx33d R;
      // Transposed because the scene multiplies row vectors (p = X * M) while OpenCV multiplies
      // column vectors; the translation is row 3 for the same reason.
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) R(i, j) = M.m[j][i];
      cv::Vec3d rvec, tvec(M.m[3][0], M.m[3][1], M.m[3][2]);
      cv::Rodrigues(R, rvec);
      // OpenCV divides by z, which is negative for points in front of this camera. The scene has u
      // = k x / -z and v = -k A y / -z, which become -k x / z and k A y / z, hence the signs.
      const cv::Matx33d K(-k, 0, 0, 0, k * A, 0, 0, 0, 1);
      std::vector<cv::Point3d> X{{e.solved.x, e.solved.y, e.solved.z}};
      std::vector<cv::Point2d> uv;
      cv::projectPoints(X, rvec, tvec, K, cv::noArray(), uv);
      const double du = h.u - uv[0].x, dv = h.v - uv[0].y;
      double err = 0;
      ASSERT_TRUE(tool.FrameError(e, f, Point(h.u, h.v), err));
      // v carries the aspect factor, so dv is divided by A to measure both directions in units of
      // u.
      EXPECT_NEAR(err, std::sqrt(du * du + dv * dv / (A * A)), 1e-9);
      ++compared;
    }
  }
  // Keeps the test from passing on an empty or nearly empty comparison.
  EXPECT_GT(compared, 2000);
}
#endif

// Fixes: bad frames disabled or cleared (stored flags less valid and key),
// found trackers deleted once; undone, the scene bytes come back.
TEST_F(CleanupTest, FixesAndUndo) {
  // Both passes use the same scene, so the first has to restore it fully before the second starts.
  for (bool disable : {true, false}) {
    const std::string before = S.scene.Bytes();
    const int32_t n = axs.TNTracker();
    // Deleting trackers can renumber the rest, so the tracker is found again by this id after the
    // fixes.
    const int64_t g0 = axs.GetTrkRuid(good[0]);
    Fill([&] { doc.SetInt(1, A_TRACKER, good[0], TRACKER_DONE); });  // locked: fixed all the same
    // The undo is expected to return to this state and not to the earlier one, since the lock is
    // set outside the undone step and is taken off by hand at the end.
    const std::string locked = S.scene.Bytes();
    CleanupTool tool(doc);
    tool.settings.fixes = TCFIX_BAD | TCFIX_FAR | TCFIX_SHORT | TCFIX_HIERR | TCFIX_UNSOLVED | (disable ? TCFIX_DISABLE : 0);
    tool.Rescan(S.scene.camera);
    doc.BeginUndo();
    tool.ApplyFixes();
    doc.AcceptUndo("Tracker cleanup");
    EXPECT_EQ(axs.TNTracker(), n - 6);  // high error x2, short, far-ish, unsolved, behind
    const int32_t t = axs.FindTrkByRuid(g0);
    ASSERT_GE(t, 0);
    EXPECT_TRUE(axs.IsTrkLocked(t));
    // Frame 50 is one of the frames shifted on this tracker; 51 is not, and shows that disabling
    // stops after the one frame.
    const TrackerHist h = axs.GetTrkHist(t, 50);
    EXPECT_EQ(h.flags, disable ? 1u : (TRK_FLAGS_TRACKED & ~TRK_VALID));
    EXPECT_EQ(axs.IsTrkEnabled(t, 50), !disable);
    EXPECT_TRUE(axs.IsTrkEnabled(t, 51));
    doc.UndoStep();
    EXPECT_EQ(S.scene.Bytes(), locked) << disable;
    Fill([&] { doc.SetInt(0, A_TRACKER, good[0], TRACKER_DONE); });
    EXPECT_EQ(S.scene.Bytes(), before);
  }
}

// The headless run: report lines before the fixes, settings kept in the
// scene; an unsolved object gets nothing applied and says so.
TEST_F(CleanupTest, HeadlessRunAndReport) {
  CleanupTool set(doc);
  set.LoadFromScene();
  set.settings.fixes = TCFIX_BAD | TCFIX_FAR | TCFIX_MAKEFAR | TCFIX_SHORT | TCFIX_HIERR | TCFIX_UNSOLVED |
                       TCFIX_DISABLE | TCFIX_CLEARBLIPS;
  // RunTrackerCleanup takes no settings, so they reach it through the scene. The earlier load
  // keeps the scene's values for everything but the fixes.
  Fill([&] { set.SaveToScene(); });
  Str report;
  doc.BeginUndo();
  RunTrackerCleanup(doc, S.scene.camera, report);
  doc.AcceptUndo("cleanup");
  char pct[64];
  std::snprintf(pct, sizeof pct, "%.1lf", 100.0 * static_cast<double>(bad.size()) / (CountedFrames() + 0));
  const std::string text = report.Text();
  EXPECT_NE(text.find("Deleted 2 unsolved/behind trackers\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Deleted 1 short-lived trackers\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Deleted 2 high-error trackers\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Made 1 far-ish trackers far\n"), std::string::npos) << text;
  // All 65 are reported, including the 50 on hiFrac, which is itself deleted as a high-error
  // tracker.
  EXPECT_NE(text.find("Deleted " + std::to_string(bad.size()) + " bad frames ("), std::string::npos) << text;
  EXPECT_NE(text.find("Blips cleared (can't Peel or Add Many after this)\n"), std::string::npos) << text;
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_TC_VALID), 1);

  const int32_t o = S.scene.AddMoving();
  S.Track(S.InFront(30, 0, 0), 0, 99, 0, 9, o);
  // The last index is the tracker just added, the moving object's only one, so the object has
  // nothing solved.
  Fill([&] { axs.SetTrkSolved(axs.TNTracker() - 1, Vector(), 0); });
  const int32_t before = axs.TNTracker();
  Str r2;
  doc.BeginUndo();
  RunTrackerCleanup(doc, o, r2);
  doc.AcceptUndo("cleanup");
  EXPECT_EQ(axs.TNTracker(), before);
  EXPECT_NE(std::string(r2.Text()).find("Nothing applied"), std::string::npos) << r2.Text();
}

// Settings move between the scene and the preferences.
TEST_F(CleanupTest, SettingsRoundTrip) {
  CleanupTool a(doc);
  // Filled by position, so a setting inserted among the others shifts these values. They differ
  // from one another so that swapped fields are noticed, and using three tools means the values
  // can only travel through the preferences and then the scene.
  a.settings = {1.5, 0.25, 3.0, 9, 7.0, 0x2B, 0x5};
  a.SaveToPrefs();
  CleanupTool b(doc);
  b.LoadFromPrefs();
  Fill([&] { b.SaveToScene(); });
  CleanupTool c(doc);
  c.LoadFromScene();
  EXPECT_EQ(c.settings.badFrameThres, 1.5);
  EXPECT_EQ(c.settings.badFrac, 0.25);
  EXPECT_EQ(c.settings.minFrames, 9);
  EXPECT_EQ(c.settings.fixes, 0x2B);
  EXPECT_EQ(c.settings.showing, 0x5);
}

}  // namespace
