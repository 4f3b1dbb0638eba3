// The line-up tests' kit: the generated camera of lineupbox.h beside OpenCV's
// pose, and a scene whose camera carries the box edges as checklines.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>

#include <string>
#include <vector>

#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"
#include "support/ui_script.h"
#include "tracking/lineup.h"
#include "tracking/lineupbox.h"

#ifdef ZV_HAVE_OPENCV
#include <opencv2/calib3d.hpp>
#endif

namespace lineuptest {

#ifdef ZV_HAVE_OPENCV
// OpenCV's pose (camera to world) from the box corners as the camera sees them,
// with the focal of field of view fov; false when solvePnP fails.
inline bool PnPPose(const TrueCam& cam, double fov, Transform& out) {
  const std::vector<Vector> corners = {{0, 0, 0}, {1, 0, 0}, {0, 0.8, 0}, {0, 0, 0.6}, {1, 0.8, 0}, {1, 0, 0.6},
                                       {0, 0.8, 0.6}, {1, 0.8, 0.6}};
  std::vector<cv::Point3d> obj;
  std::vector<cv::Point2d> img;
  const double H = kWidth / kAspect;
  for (const Vector& v : corners) {
    const Point p = Project(cam, v);
    obj.emplace_back(v.x, v.y, v.z);
    img.emplace_back((p.x + 1.0) * kWidth / 2.0, (p.y + 1.0) * H / 2.0);
  }
  const double fx = (kWidth / 2.0) / std::tan(fov / 2.0);
  const cv::Mat K = (cv::Mat_<double>(3, 3) << fx, 0, kWidth / 2.0, 0, fx, H / 2.0, 0, 0, 1);
  cv::Mat rvec, tvec, R;
  if (!cv::solvePnP(obj, img, K, cv::noArray(), rvec, tvec, false, cv::SOLVEPNP_ITERATIVE)) return false;
  cv::Rodrigues(rvec, R);
  // OpenCV's camera axes (x right, y down, z forward) in the world are R's rows.
  const double flip[3] = {1, -1, -1};
  for (int r = 0; r < 3; ++r) out.SetRow(r, Vector(R.at<double>(r, 0), R.at<double>(r, 1), R.at<double>(r, 2)) * flip[r]);
  // The camera's centre: -R^T t.
  Vector c(0, 0, 0);
  for (int r = 0; r < 3; ++r)
    c = c - Vector(R.at<double>(r, 0), R.at<double>(r, 1), R.at<double>(r, 2)) * tvec.at<double>(r);
  out.SetRow(3, c);
  return true;
}
#endif

// A scene whose camera carries the box edges drawn at frame 3 as checklines.
constexpr int32_t kFrame = 3;

struct AlignScene {
  TrkScene scene{10};
  SceneDoc& doc = scene.doc;
  ScriptedUi ui;
  TrueCam cam;
  LineupUi lineupUi;

  // flagsOf: the type of each box edge (the table's when it answers -1).
  template <class Flags>
  AlignScene(uint32_t seed, bool knownFov, Flags flagsOf) {
    std::mt19937 rng(seed);
    cam = RandomCamera(rng);
    std::normal_distribution<double> nx(0.0, 0.2 / (kWidth / 2.0)), ny(0.0, 0.2 / (kWidth / kAspect / 2.0));
    const int32_t c = scene.camera;
    scene.Fill([&] {
      doc.SetDouble(kAspect, A_SHOT, scene.shot, SHOT_ASPECT);
      doc.SetInt(kWidth, A_SHOT, scene.shot, SHOT_IMGWIDTH);
      doc.SetInt(knownFov ? 0 : 1, A_OBJECT, c, OBJ_LENSMODE);
      doc.SetDouble(10.0, A_OBJECT, c, OBJ_WLDSZ);
      for (int32_t f = 0; f < 10; ++f) SetObjFovSeed(doc, c, f, knownFov ? cam.fov : 0.9, SAMPLE_KEY);
      KeyedTransform k;
      k.valid = SAMPLE_KEY;
      k.keytypes = 63;
      SetObjTransform(doc, c, kFrame, k, HEX_SEED);
      int32_t i = 0;
      for (const Edge& e : kEdges) {
        const int32_t flags = flagsOf(i++, e.flags);
        const int32_t j = AddObjCheckline(doc, c);
        const Point p = Project(cam, e.a), q = Project(cam, e.b);
        SetObjCkline(doc, c, j, 0, Point(p.x + nx(rng), p.y + ny(rng)));
        SetObjCkline(doc, c, j, 1, Point(q.x + nx(rng), q.y + ny(rng)));
        doc.SetInt(flags, A_OBJECT, c, OBJ_CKLTYPE, j);
      }
      doc.SetDouble(1.0, A_OBJECT, c, OBJ_CKLLENGTH);
      SetObjCklFrm(doc, c, kFrame);
    });
    doc.currentFrame = kFrame;
  }
  LineupState State() {
    LineupState s;
    s.doc = &doc;
    s.object = scene.camera;
    s.frame = kFrame;
    s.elevStep = 40.0, s.aziStep = 45.0, s.rollStep = 60.0;  // a coarse grid keeps the test short
    LoadLineupLines(s);
    return s;
  }
  int32_t Run(bool ask, LineupState* keep = nullptr) {
    LineupState s = State();
    const int32_t r = AlignSceneFromLines(s, lineupUi, ask);
    if (keep) *keep = s;
    return r;
  }
  Transform Pose() {
    KeyedTransform k;
    GetObjTransform(doc, scene.camera, kFrame, k, HEX_SOLVE_ELSE_SEED);
    return k.xf;
  }
  std::string Newest() {
    Str s;
    return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
  }
  int32_t Steps() {
    Str s;
    int32_t n = 0;
    while (doc.GetUndoText(s, n)) ++n;
    return n;
  }
};

}  // namespace lineuptest
