// The grid lens solver on synthetic shots of a known lens: per-frame fits,
// tracker collection, lens, centre and rolling-shutter recovery, and its
// script methods.
#include "lens/groovy.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr double kDeg = 0.017453292519943295;

struct FakeTracker {
  GroovyTrackerInfo info;
  std::map<int32_t, std::array<double, 2>> track;  // frame -> position
};

// A scene held in memory: it hands out tracks and records what the solver writes back. Tracker and
// TrackedAt take an index into the list, while solved and errors are keyed by the tracker's own
// id, so the two must not be mixed.
class FakeScene : public GroovyScene {
 public:
  std::vector<FakeTracker> trackers;
  std::map<int32_t, std::array<double, 3>> solved;
  std::map<int32_t, double> errors;
  int32_t TrackerCount() override { return static_cast<int32_t>(trackers.size()); }
  GroovyTrackerInfo Tracker(int32_t i) override { return trackers[i].info; }
  bool TrackedAt(int32_t i, int32_t frame, double& x, double& y) override {
    auto it = trackers[i].track.find(frame);
    // When there is no position in this frame, x and y are left as they were.
    if (it == trackers[i].track.end()) return false;
    x = it->second[0];
    y = it->second[1];
    return true;
  }
  void SaveSolved(int32_t t, const double g[3]) override { solved[t] = {g[0], g[1], g[2]}; }
  void SetTrackerError(int32_t t, double e) override { errors[t] = e; }
};

// The known answer. Film draws the tracks with these values and the tests compare what the solver
// recovers with them.
struct TrueLens {
  double fovDeg = 60, q = -0.1, k = 0.02, u0 = 0.01, v0 = -0.02, aspect = 4.0 / 3.0;
};

// Films a cols x rows grid (z from zOf) in `frames` tilted views through the lens.
FakeScene Film(const TrueLens& L, int cols, int rows, int frames, int32_t first,
               double (*zOf)(int, int) = nullptr) {
  // The tracks come from the exact ray mapping with no noise added, so a solver given the same
  // values should leave little more than rounding error.
  QyLensSolver cam;
  cam.aspect = L.aspect;
  cam.invAspect = 1 / L.aspect;
  cam.lensfov = L.fovDeg * kDeg;
  cam.quadratic = L.q;
  cam.quartic = L.k;
  cam.uvCenter[0] = L.u0;
  cam.uvCenter[1] = L.v0;
  cam.SetLensType(1, 0x10);
  FakeScene sc;
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      FakeTracker t;
      // Trackers are stored row by row, so grid point (c, r) is at index r * cols + c. Ids start
      // at 100 to differ from the index: a 12 by 9 grid has ids 100 to 207.
      t.info.tracker = 100 + r * cols + c;
      t.info.name = "Grid" + std::to_string(c) + "x" + std::to_string(r);
      sc.trackers.push_back(t);
    }
  for (int f = 0; f < frames; ++f) {
    // The x tilt runs through -18, -6, 6 and 18 degrees. The integer division f / 4 gives a y tilt
    // of -10 degrees for the first four frames and 10 for the next four. The small term in f makes
    // each y tilt differ a little, so the views do not repeat a pose.
    const double ax = (f % 4 - 1.5) * 12 * kDeg, ay = (f / 4 - 0.5) * 20 * kDeg + 0.03 * f;
    const double ca = std::cos(ax), sa = std::sin(ax), cb = std::cos(ay), sb = std::sin(ay);
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        // Puts the middle of the grid at the origin, so that it turns about its centre. With 12
        // columns gx runs from -5.5 to 5.5.
        const double gx = c - (cols - 1) / 2.0, gy = r - (rows - 1) / 2.0;
        const double gz = zOf ? zOf(c, r) : 0.0;
        // Rotate about x then y, then push away from the camera.
        double p[3] = {gx, gy * ca - gz * sa, gy * sa + gz * ca};
        double q[3] = {p[0] * cb + p[2] * sb, p[1], -p[0] * sb + p[2] * cb};
        q[0] += 0.3 * (f % 3 - 1);
        // The camera looks along negative z. The distance grows with the number of columns, 13.8
        // units for 12, so that grids of different width fill a similar part of the frame.
        q[2] -= 1.15 * cols;
        double img[2];
        // A point the lens cannot map, or one outside the frame, gets no entry for this frame, so
        // a track may have gaps.
        if (!cam.RayToImage(q, img)) continue;
        if (std::fabs(img[0]) > 1 || std::fabs(img[1]) > 1) continue;
        sc.trackers[r * cols + c].track[first + f] = {img[0], img[1]};
        // Only a bent grid stores its depth as a seed. For a flat one the seed keeps its default.
        if (zOf) sc.trackers[r * cols + c].info.seed[2] = gz;
      }
  }
  return sc;
}

// Gives the solver what is taken as known about the shot, including the true field of view. The
// distortion and the centre are left for each test to set or recover. Both aspect fields are set
// together because one is the inverse of the other.
void Prepare(Groovy& g, const TrueLens& L, int32_t first) {
  g.aspect = L.aspect;
  g.invAspect = 1 / L.aspect;
  g.imageWidth = 1920;
  g.firstFrame = first;
  g.lensfov = L.fovDeg * kDeg;
}

}  // namespace

// Names such as Grid0x5 are the hard case: a C number parser like strtod would read 0x5 as a
// hexadecimal number and swallow the separator. Here it has to mean column 0, row 5.
TEST(Groovy, GridNamesAreReadAsDecimals) {
  const struct {
    const char* name;
    bool ok;
    double gx, gy;
  } rows[] = {{"Grid3x2", true, 3, 2},     {"Grid0x5", true, 0, 5},   {"Grid-2x-1", true, -2, -1},
              {"Grid1.5x2e1", true, 1.5, 20}, {"Grid4x7abc", true, 4, 7}, {"Gridx2", false, 0, 0},
              {"Grid3", false, 0, 0},       {"Grid3x", false, 0, 0},   {"Grid3ax2", false, 0, 0},
              {"Tracker12", false, 0, 0},   {"grid1x1", false, 0, 0},  {"Grid0x0x5", true, 0, 0}};
  for (const auto& r : rows) {
    // No accepted name contains -9, so a parser that returns true without writing its results is
    // caught.
    double gx = -9, gy = -9;
    EXPECT_EQ(ParseGridName(r.name, gx, gy), r.ok) << r.name;
    if (r.ok) {
      EXPECT_EQ(gx, r.gx) << r.name;
      EXPECT_EQ(gy, r.gy) << r.name;
    }
  }
}

TEST(Groovy, SumsByHalving) {
  for (int n = 0; n <= 11; ++n) {
    std::vector<double> v(static_cast<size_t>(n));
    double want = 0;
    // Small whole numbers add exactly in any order, so the sums can be compared for equality. The
    // sizes from 0 to 11 include the empty sum and odd counts.
    for (int i = 0; i < n; ++i) want += v[i] = i + 1;
    EXPECT_EQ(HalvingSum(v.data(), n), want) << n;
  }
  // The order is fixed: 5 values as ((v0 + v4) + v2) + (v1 + v3).
  double v[5] = {1e16, 1, 1, 1, -1e16};
  // This gives 3. Adding from left to right would give 0, because 1e16 + 1 rounds back to 1e16 in
  // a double, so the check notices a change in the order.
  const double want = ((1e16 + -1e16) + 1.0) + (1.0 + 1.0);
  EXPECT_EQ(HalvingSum(v, 5), want);
}

TEST(Groovy, RecoversAHiddenLensAndCentre) {
  const TrueLens L;
  FakeScene sc = Film(L, 12, 9, 8, 20);
  // The solver is given ten frames from frame 20, but only eight were filmed.
  Groovy g(10, &sc);
  Prepare(g, L, 20);
  g.CollectTrackers();
  EXPECT_EQ(g.frameCount, 8);  // the two frames past the shot's filmed ones are dropped
  EXPECT_EQ(g.planar, 1);
  // The true lens fits exactly.
  g.quadratic = L.q;
  g.quartic = L.k;
  g.uvCenter[0] = L.u0;
  g.uvCenter[1] = L.v0;
  ASSERT_TRUE(g.SetLensType(1, 0x10));
  EXPECT_LT(g.ErrorRms(), 1e-6);
  // From no distortion, with the field of view held.
  g.quadratic = g.quartic = 0;
  g.doLens = 0;
  ASSERT_TRUE(g.SetLensType(1, 0x10 | 0x20 | 0x80));
  const double start = g.ErrorRms();
  // Makes sure the start is clearly wrong, since otherwise the fit that follows would prove
  // nothing.
  EXPECT_GT(start, 1.0);
  // The centre still has its true value here, so only the two distortion terms have to be found.
  // They then stay as recovered while the centre is reset and fitted on its own.
  g.UpdateLens();
  EXPECT_NEAR(g.quadratic, L.q, 1e-4);
  EXPECT_NEAR(g.quartic, L.k, 1e-4);
  EXPECT_LT(g.ErrorRms(), 1e-3);
  // The centre, from the image centre.
  g.uvCenter[0] = g.uvCenter[1] = 0;
  g.UpdateCenter();
  EXPECT_NEAR(g.uvCenter[0], L.u0, 1e-4);
  EXPECT_NEAR(g.uvCenter[1], L.v0, 1e-4);
}

TEST(Groovy, ANonPlanarGridUsesTheProjectionFit) {
  const TrueLens L;
  // Columns 0 to 5 are flat, then the grid bends away evenly: column 6 has depth 0.4 and column 11
  // has 2.4.
  auto bent = [](int c, int) { return c < 6 ? 0.0 : 0.4 * (c - 5); };
  FakeScene sc = Film(L, 12, 9, 6, 0, bent);
  // Planar names, but one fully locked seed off the plane switches the fit.
  for (auto& t : sc.trackers) {
    double gx, gy;
    ParseGridName(t.info.name, gx, gy);
    // Uses the same centring as Film, 5.5 for 12 columns and 4 for 9 rows, so that x and y belong
    // with the depth already in seed[2].
    t.info.seed[0] = gx - 5.5;
    t.info.seed[1] = gy - 4;
    t.info.axisLock = 7;
  }
  Groovy g(6, &sc);
  Prepare(g, L, 0);
  g.quadratic = L.q;
  g.quartic = L.k;
  g.uvCenter[0] = L.u0;
  g.uvCenter[1] = L.v0;
  g.SetLensType(1, 0x10);
  g.CollectTrackers();
  EXPECT_EQ(g.planar, 0);
  EXPECT_LT(g.ErrorRms(), 1e-6);
  double n = 0;
  EXPECT_LT(g.FitProjection(2, n), 1e-16);
  EXPECT_GT(n, 50);
  // Taking out one distortion term must raise the error, which shows that the small values above
  // come from the right lens and not from a fit that absorbs any distortion.
  g.quadratic = 0;
  g.SetLensType(1, 0x10);
  EXPECT_GT(g.ErrorRms(), 1.0);
}

TEST(Groovy, FramesNeedEnoughTrackers) {
  const TrueLens L;
  FakeScene sc = Film(L, 12, 9, 4, 0);
  // Frame 1: keep five trackers; frame 2: four; frame 3: nine (below 10).
  const int keep[4] = {1000, 5, 4, 9};
  // Only trackers seen in frame f are counted, because the && stops before kept++ for the others.
  // The first keep[f] stay and the rest lose this frame. The loop starts at 1, so frame 0 stays
  // whole.
  for (int f = 1; f < 4; ++f) {
    int kept = 0;
    for (auto& t : sc.trackers)
      if (t.track.count(f) && kept++ >= keep[f]) t.track.erase(f);
  }
  Groovy g(4, &sc);
  Prepare(g, L, 0);
  g.quadratic = -0.05;
  g.SetLensType(1, 0x10);
  g.CollectTrackers();
  EXPECT_EQ(g.frameCount, 1);  // trailing frames under "mintrackers" are gone
  // Lowering the minimum does not bring back frames that an earlier collection dropped, so the
  // count stays 1. That is why a new solver is used below, with the minimum set before its first
  // collection.
  g.mintrackers = 4;
  g.CollectTrackers();  // a second collection replaces the set
  EXPECT_EQ(g.frameCount, 1);
  // All 12 * 9 trackers, counted once. Adding to the old set would have given 216.
  EXPECT_EQ(g.framePoints[0], 108);
  Groovy h(4, &sc);
  Prepare(h, L, 0);
  h.quadratic = -0.05;
  h.SetLensType(1, 0x10);
  h.mintrackers = 4;
  h.CollectTrackers();
  h.CollectTrackers();
  ASSERT_EQ(h.frameCount, 4);
  EXPECT_EQ(h.framePoints[1], 5);
  EXPECT_EQ(h.framePoints[2], 4);
  std::vector<int32_t> ids;
  h.GetTrackers(ids);
  EXPECT_EQ(ids.size(), 108u);
  double n = 0;
  h.FitHomography(1, n);
  // n receives the number of points used in the fit.
  EXPECT_EQ(n, 5);
  n = 0;
  // Four points give eight equations for the eight unknowns of a homography, so nothing is left
  // over to measure. Both the error and the count are 0.
  EXPECT_EQ(h.FitHomography(2, n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_GT(h.FrameErr(1), 0.0);  // five points over-determine a homography
  EXPECT_EQ(h.FrameErr(2), 0.0);
  // Frame numbers outside the range, including 4, which is one past the last, give 0 and do not
  // index the arrays.
  for (int32_t j : {-1, 4, 1000000}) EXPECT_EQ(h.FrameErr(j), 0.0);
}

TEST(Groovy, RollingShutterSkewIsRemoved) {
  GroovyTracker t;
  t.frames = 5;
  t.valid = {1, 1, 1, 0, 1};
  t.pos.resize(10);
  // Image y runs from -1 to 1, two units for the full height, so half the shutter value of 0.5 is
  // the delay in frames per unit of y.
  const double k = 0.5 * 0.5, vx = 0.01, vy = 0.008;
  std::vector<std::array<double, 2>> truth;
  for (int j = 0; j < 5; ++j) {
    // A point moving steadily; a row at y is exposed y k frames late.
    const double x0 = 0.2 + vx * j, y0 = (j < 3 ? -0.5 : 0.6) + vy * j;
    // The delay depends on the row where the point is seen, so y is on both sides of y = y0 + vy *
    // k * y. Solving for it gives this division: with vy * k = 0.002, a true -0.5 is seen at about
    // -0.501.
    const double y = y0 / (1 - vy * k);
    t.pos[2 * j] = x0 + vx * y * k;
    t.pos[2 * j + 1] = y;
    truth.push_back({x0, y0});
  }
  GroovyTracker same = t;
  same.RemoveRolling(0.0);
  // Even with no shutter the positions pass through float. This rounded copy is therefore the
  // reference for frames that must stay unchanged, and it explains the tolerance of 2e-6 below.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(same.pos[i], static_cast<double>(static_cast<float>(t.pos[i])));
  t.RemoveRolling(0.5);
  // Frames 0 and 2 have one tracked neighbour and frame 1 has two. With steady motion, either case
  // should give the same speed.
  for (int j : {0, 1, 2}) {
    EXPECT_NEAR(t.pos[2 * j], truth[j][0], 2e-6) << j;
    EXPECT_NEAR(t.pos[2 * j + 1], truth[j][1], 2e-6) << j;
  }
  // Frame 4 has neither neighbour: unchanged; frame 3 is not tracked.
  EXPECT_EQ(t.pos[8], same.pos[8]);
  EXPECT_EQ(t.pos[6], same.pos[6]);
}

TEST(Groovy, ScriptMethods) {
  const TrueLens L;
  FakeScene sc = Film(L, 12, 9, 3, 0);
  // A tracker whose name is not a grid name. It must be excluded from the fit and get neither an
  // error nor a solved position.
  sc.trackers.push_back({});
  sc.trackers.back().info.tracker = 7;
  sc.trackers.back().info.name = "Marker";
  sc.trackers.back().track[0] = {0.1, 0.1};
  Groovy g(3, &sc);
  Prepare(g, L, 0);
  KdvInterp in;
  in.SetQuiet(true);
  auto call = [&](const char* name, std::vector<double> nums) {
    // held owns the argument objects while args has only plain pointers to them, so held must live
    // until CallMethod returns.
    std::vector<KdvHold> held;
    std::vector<KdvRef*> args;
    for (double v : nums) {
      held.push_back(NewDoubleThing(&in, v, 1));
      args.push_back(held.back().Get());
    }
    return g.CallMethod(&in, name, args.data(), static_cast<int32_t>(args.size()), 9);
  };
  // Mapping before a lens type is an error, not a crash.
  call("FrameErr", {0});
  call("RMSErr", {});
  EXPECT_EQ(in.ErrorCount(), 2);
  KdvHold v = NewDoubleThing(&in, 4.5, 1);
  EXPECT_EQ(g.SetAttr("mintrackers", v.Get()), 1);
  // The same 4.5 is cut to 4 for mintrackers, a whole number, but is kept in full by gridaspadj.
  EXPECT_EQ(g.GetAttr(&in, "mintrackers", 1)->ToDouble(), 4);
  EXPECT_EQ(g.SetAttr("gridaspadj", v.Get()), 1);
  EXPECT_EQ(g.GetAttr(&in, "gridaspadj", 1)->ToDouble(), 4.5);
  // Scripts see the angle in degrees, although Prepare stored it in radians.
  EXPECT_NEAR(g.GetAttr(&in, "outfov", 1)->ToDouble(), 60.0, 1e-12);
  call("SetLensType", {1, 0x10});
  g.quadratic = L.q;
  g.quartic = L.k;
  g.uvCenter[0] = L.u0;
  g.uvCenter[1] = L.v0;
  call("GetTrackers", {});
  EXPECT_EQ(g.trackers.back()->excluded, 1);
  EXPECT_FALSE(call("SavePath", {}));
  KdvHold e = call("FrameErr", {1});
  ASSERT_TRUE(e);
  EXPECT_LT(e->ToDouble(), 1e-9);
  EXPECT_LT(call("RMSErr", {})->ToDouble(), 1e-6);
  call("SetErrors", {});
  EXPECT_EQ(sc.errors.size(), 108u);
  for (const auto& [id, err] : sc.errors) EXPECT_LT(err, 1e-9) << id;
  call("SaveTrk", {});
  EXPECT_EQ(sc.solved.size(), 108u);
  EXPECT_EQ(sc.solved.count(7), 0u);
  // The last grid tracker, id 207, is Grid11x8. Its saved x is the column number from the name,
  // not the centred 5.5.
  EXPECT_EQ(sc.solved[100 + 9 * 12 - 1][0], 11.0);
  call("RemoveRolling", {0.0});
  // The error count adds up over the whole test, so 2 here means that no call since the first two
  // failed. The two calls without their argument then raise it to 4.
  EXPECT_EQ(in.ErrorCount(), 2);
  call("RemoveRolling", {});
  call("FrameErr", {});
  EXPECT_EQ(in.ErrorCount(), 4);
}

#if ZV_HAVE_OPENCV
#include <filesystem>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Chessboard corners of OpenCV's sample left camera views, per image.
struct ChessViews {
  cv::Size size{640, 480};
  std::vector<std::vector<cv::Point2f>> corners;
};

const ChessViews* LeftViews() {
  static ChessViews views;
  static bool done = false;
  if (done) return views.corners.empty() ? nullptr : &views;
  done = true;
  const char* dir = "/usr/share/doc/opencv-doc/examples/data";
  for (int i = 1; i <= 14; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/left%02d.jpg", dir, i);
    if (!std::filesystem::exists(name)) continue;
    cv::Mat img = cv::imread(name, cv::IMREAD_GRAYSCALE);
    if (img.empty()) continue;
    views.size = img.size();
    std::vector<cv::Point2f> c;
    // Views where the full set of 9 by 6 inner corners is not found are left out, so every stored
    // view has 54 corners in the same order.
    if (!cv::findChessboardCorners(img, cv::Size(9, 6), c)) continue;
    cv::cornerSubPix(img, c, cv::Size(5, 5), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::EPS + cv::TermCriteria::COUNT, 30, 0.001));
    views.corners.push_back(c);
  }
  return views.corners.size() >= 10 ? &views : nullptr;
}

}  // namespace

TEST(Groovy, CalibratesOpenCvsSampleViewsLikeOpenCv) {
  const ChessViews* v = LeftViews();
  if (!v) GTEST_SKIP() << "OpenCV's sample chessboard images are not installed";
  const double W = v->size.width, H = v->size.height;
  // OpenCV's own calibration of the same corners.
  std::vector<std::vector<cv::Point3f>> obj;
  for (size_t i = 0; i < v->corners.size(); ++i) {
    std::vector<cv::Point3f> o;
    // The board points run row by row, nine to a row, to match the order of the detected corners.
    // The tracker loop below relies on the same order with its index r * 9 + c. One square is one
    // unit.
    for (int r = 0; r < 6; ++r)
      for (int c = 0; c < 9; ++c) o.push_back({static_cast<float>(c), static_cast<float>(r), 0.f});
    obj.push_back(o);
  }
  cv::Mat K, D;
  std::vector<cv::Mat> rv, tv;
  const double cvRms = cv::calibrateCamera(obj, v->corners, v->size, K, D, rv, tv);
  EXPECT_LT(cvRms, 0.5);

  // The same corners as Grid trackers, one frame per view.
  FakeScene sc;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 9; ++c) {
      FakeTracker t;
      t.info.tracker = r * 9 + c;
      t.info.name = "Grid" + std::to_string(c) + "x" + std::to_string(r);
      for (size_t f = 0; f < v->corners.size(); ++f) {
        const cv::Point2f p = v->corners[f][r * 9 + c];
        // OpenCV puts whole pixel coordinates at pixel centres, so half a pixel is added before
        // scaling to -1 to 1. At a width of 640, x = 319.5 becomes 0, the middle of the image.
        t.track[static_cast<int32_t>(f)] = {(p.x + 0.5) / (W / 2) - 1, (p.y + 0.5) / (H / 2) - 1};
      }
      sc.trackers.push_back(t);
    }
  const int32_t frames = static_cast<int32_t>(v->corners.size());
  for (int32_t bits : {0x10 | 0x20, 0x10 | 0x20 | 0x80}) {
    SCOPED_TRACE(bits);
    Groovy g(frames, &sc);
    g.aspect = W / H;
    g.invAspect = H / W;
    g.imageWidth = static_cast<int32_t>(W);
    // The field of view comes from OpenCV's focal length and is held by doLens = 0, so the
    // comparison is about the distortion and the centre. A focal length of half the width would
    // give 90 degrees.
    g.lensfov = 2 * std::atan(W / 2 / K.at<double>(0, 0));
    g.doLens = 0;
    g.CollectTrackers();
    ASSERT_EQ(g.frameCount, frames);
    ASSERT_TRUE(g.SetLensType(1, bits));
    // Distortion and centre are first fitted one after the other, which gives the joint fit below
    // a close start.
    g.UpdateLens();
    g.UpdateCenter();
    // Then the centre with the lens, together.
    ASSERT_TRUE(g.SetLensType(1, bits | 0x01));
    g.UpdateLens();
    const double rms = g.ErrorRms();
    EXPECT_LE(rms, 0.4);
    // Undoes the scaling used for the tracks: a centre of 0 at width 640 gives 319.5, in OpenCV's
    // pixel coordinates.
    const double cx = (g.uvCenter[0] + 1) * W / 2 - 0.5, cy = (g.uvCenter[1] + 1) * H / 2 - 0.5;
    EXPECT_NEAR(cx, K.at<double>(0, 2), 3.0);
    EXPECT_NEAR(cy, K.at<double>(1, 2), 3.0);
    // Displacements of the undistortion: ours against OpenCV's.
    const double f = W / 2 / std::tan(g.lensfov / 2);
    double sum = 0, worst = 0;
    int count = 0;
    for (const auto& view : v->corners) {
      std::vector<cv::Point2f> und;
      // Passing K again as the last argument returns the points in pixels. Without it they would
      // be normalized and could not be compared with ox and oy.
      cv::undistortPoints(view, und, K, D, cv::noArray(), K);
      for (size_t i = 0; i < view.size(); ++i) {
        const double u = (view[i].x + 0.5) / (W / 2) - 1, vv = (view[i].y + 0.5) / (H / 2) - 1;
        double d[3];
        ASSERT_TRUE(g.ImageToRay(u, vv, d));
        // The ray points along negative z, so x is divided by -d[2]. Image y runs downwards while
        // the ray's y runs upwards, which turns the sign once more and leaves d[1] / d[2].
        const double ox = cx + f * (d[0] / -d[2]), oy = cy + f * (d[1] / d[2]);
        // The measured position cancels out, so this is the distance between the two undistorted
        // points, in pixels.
        const double ex = (ox - view[i].x) - (und[i].x - view[i].x);
        const double ey = (oy - view[i].y) - (und[i].y - view[i].y);
        const double e2 = ex * ex + ey * ey;
        sum += e2;
        worst = std::max(worst, std::sqrt(e2));
        ++count;
      }
    }
    const double rmsDiff = std::sqrt(sum / count);
    EXPECT_LE(rmsDiff, 0.3);
    EXPECT_LE(worst, 1.5);
    std::printf("bits %#x: RMSErr %.3f px, centre (%.2f, %.2f) vs (%.2f, %.2f), displacement diff "
                "RMS %.3f max %.3f px; OpenCV RMS %.3f\n",
                bits, rms, cx, cy, K.at<double>(0, 2), K.at<double>(1, 2), rmsDiff, worst, cvRms);
  }
}
#endif
