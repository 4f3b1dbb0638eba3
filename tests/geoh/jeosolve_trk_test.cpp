// The frame solve from tracker samples alone: a joint with three axis-locked
// (image-position) trackers and one individually solved tracker (a world
// point), noise-free, reaches the pose cv::solvePnP finds from the same
// correspondences, which is the pose the samples were made from, to the
// minimiser's stopping tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geoh/geohnode.h"
#include "geoh/jeosolve.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scenedb/rowattr.h"
#include "support/geohshot.h"
#include "tracking/trkrec.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace {

using geohshot::PlaneShot;

#ifdef ZV_HAVE_OPENCV
TEST(JeoSolveTrackers, ReachThePnPPose) {
  SeqParams sp;
  sp.width = 160, sp.height = 120, sp.frames = 2;
  PlaneShot s(sp);
  SceneDoc& d = s.scene.doc;
  const int32_t o = s.obj;
  // The truth at frame 1: turned a little and moved.
  Transform truth;
  truth.RotFromAnglesYXZ(Vector(0.04, -0.03, 0.06));
  truth.SetRow(3, Vector(0.3, -0.2, 0.4));
  s.scene.Fill([&] {
    for (int32_t c = 0; c < 6; ++c) SetGeoHChannelLocked(d, o, c, 0, false);
  });
  GeoHNode cam(d, o, nullptr);
  cam.SetupCamera(1, false);
  const double hw = sp.width / 2.0, hh = sp.height / 2.0, cu = hw - 0.5, cv = hh - 0.5;
  // The camera sits at the origin looking down -z.
  auto pixel = [&](const Vector& w) { return Point(w.x * cam.projX / -w.z * hw + cu, w.y * cam.projY / -w.z * hh + cv); };
  const std::vector<Vector> seeds = {{1.0, 1.0, -9.0}, {-1.5, 0.5, -8.0}, {0.5, -1.2, -10.0}};
  // The world point of the individually solved tracker is stored in floats: chosen exact.
  const Vector world4(-0.75, -0.875, -9.5);
  const Vector seed4 = world4 * Transform::Inverse(truth);
  std::vector<int32_t> trackers;
  for (size_t i = 0; i < 4; ++i) trackers.push_back(s.scene.AddTracker(o));
  s.scene.Fill([&] {
    TrkAxs& axs = s.scene.axs();
    for (size_t i = 0; i < 4; ++i) {
      const int32_t t = trackers[i];
      const Vector seed = i < 3 ? seeds[i] : seed4;
      d.SetValue(DT_VEC, &seed, sizeof seed, A_TRACKER, t, TRACKER_SEED);
      axs.SetTrkType(t, 0);
      axs.SetTrkEnabled(t, 1, true);
      if (i < 3) {
        d.SetInt(7, A_TRACKER, t, TRACKER_AXLOCK);
        const Point p = pixel(seed * truth);
        axs.SetTrkKey(t, 1, Point((p.x - cu) / hw, (p.y - cv) / hh), true);
      } else {
        d.SetInt(2, A_TRACKER, t, TRACKER_ISSOLVED);
        const IndividKey k{2, static_cast<float>(world4.x), static_cast<float>(world4.y), static_cast<float>(world4.z)};
        d.InsertItems(2, A_TRACKER, t, TRACKER_INDPATH, 0);
        d.SetValue(DT_INDIVKEY, &k, sizeof k, A_TRACKER, t, TRACKER_INDPATH, 1);
      }
    }
  });
  std::unique_ptr<GeoHNode> root;
  GeoHNode* n = BuildGeoHierarchy(d, o, root);
  ASSERT_TRUE(n);
  ASSERT_EQ(n->trackers.size(), 4u);
  int r = 0;
  s.scene.Fill([&] {
    JeoSolver j(n, 1, 1, true);
    r = j.Solve();
    EXPECT_EQ(j.n, 6) << "every channel free";
    EXPECT_EQ(n->usesImage, 0) << "trackers, not the image";
  });
  EXPECT_EQ(r, 1);
  const Transform ours = s.scene.Pose(o, 1);

  // The peer: OpenCV's camera looks along +z with y down.
  std::vector<cv::Point3d> obj;
  std::vector<cv::Point2d> img;
  for (size_t i = 0; i < 4; ++i) {
    const Vector seed = i < 3 ? seeds[i] : seed4;
    obj.emplace_back(seed.x, seed.y, seed.z);
    const Point p = pixel(i < 3 ? seed * truth : world4);
    img.emplace_back(p.x, p.y);
  }
  const cv::Matx33d K(cam.projX * hw, 0, cu, 0, -cam.projY * hh, cv, 0, 0, 1);
  // (x, -y, -z) in OpenCV's camera.
  const cv::Matx33d flip(1, 0, 0, 0, -1, 0, 0, 0, -1);
  cv::Mat rvec, tvec;
  ASSERT_TRUE(cv::solvePnP(obj, img, K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_EPNP));
  cv::solvePnPRefineLM(obj, img, K, cv::noArray(), rvec, tvec,
                       cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 1e-15));
  cv::Matx33d R;
  cv::Rodrigues(rvec, R);
  double peerTruth = 0, oursPeer = 0;
  for (const cv::Point3d& q : obj) {
    const cv::Vec3d pc = R * cv::Vec3d(q.x, q.y, q.z) + cv::Vec3d(tvec.at<double>(0), tvec.at<double>(1), tvec.at<double>(2));
    const Vector t = Vector(q.x, q.y, q.z) * truth, w = Vector(q.x, q.y, q.z) * ours;
    const cv::Vec3d tc = flip * cv::Vec3d(t.x, t.y, t.z), wc = flip * cv::Vec3d(w.x, w.y, w.z);
    peerTruth = std::max(peerTruth, cv::norm(pc - tc));
    oursPeer = std::max(oursPeer, cv::norm(pc - wc));
  }
  std::printf("largest point distance: peer to truth %.3g, ours to peer %.3g\n", peerTruth, oursPeer);
  EXPECT_LT(peerTruth, 1e-9) << "the samples are the truth's";
  // The minimiser stops once its scaled gradient is below 1e-5, which here
  // leaves a few hundred-thousandths at a depth of 9.
  EXPECT_LT(oursPeer, 1e-4);
}
#endif

}  // namespace
