// A scene for the mesh-pass tests: the mesh test scene's camera with a posed
// path, a field of view, a lens and an image size, and a camera-view state.
#pragma once

#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "mesh/testkit.h"
#include "lens/lensparms.h"
#include "scene/map3d.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scene/objtab.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/shotattr.h"

namespace rendertest {

// Builds a camera in a scene document and changes it through small setters, so a test can start
// from a known view and vary one property at a time. The constructor writes the image size, a pose
// and a 60 degree field of view at frame 0, then fills the view state from the same size. Later
// setters write only to the document, not to the view state. Pose reads the camera back from the
// document, and Cloud builds its points on that result.
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;

class CamScene : public meshtest::MeshScene {
 public:
  explicit CamScene(int32_t w = 1920, int32_t h = 1080) : W(w), H(h) {
    cam = camera;
    shot = ObjAttrInt(doc, cam, OBJ_SHOT, -1);
    Fill([&] {
      doc.SetInt(W, A_SHOT, shot, SHOT_IMGWIDTH);
      doc.SetInt(H, A_SHOT, shot, SHOT_IMGHEIGHT);
      // The cast keeps the division in double: 1920 by 1080 gives about 1.778, where integers
      // would give 1.
      doc.SetDouble(double(W) / H, A_SHOT, shot, SHOT_ASPECT);
    });
    SetPose(0, Vector(1.0, 2.0, 3.0), Vector(10 * kDeg, 20 * kDeg, 5 * kDeg));
    SetFov(0, 60 * kDeg);
    // Holds the address of this scene's document, so the view must not outlive the scene.
    view.doc = &doc;
    view.camera = cam;
    view.imageWidth = W;
    view.imageHeight = H;
    view.zoomX = 0.75;
    view.zoomY = 0.75;
    view.panX = 13.0;
    view.panY = -7.0;
  }

  // Angles are in radians: x is tilt, y is pan, z is roll.
  void SetPose(int32_t f, const Vector& pos, const Vector& ang) {
    HexKey k;
    k.x = pos.x;
    k.y = pos.y;
    k.z = pos.z;
    k.tilt = ang.x;
    k.pan = ang.y;
    k.roll = ang.z;
    k.valid = 1;
    Fill([&] { doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, cam, OBJ_PATHSEED, f); });
  }
  void SetFov(int32_t f, double fov) {
    const FOVKey k{fov, 1, 1};
    Fill([&] { doc.SetValue(DT_FOVKEY, &k, 16, A_OBJECT, cam, OBJ_FOVSEED, f); });
  }
  // Writes all four values on each call, so an omitted argument goes back to its default.
  void SetClassic(double q, double c = 0.0, double k = 0.0, Point centre = Point()) {
    Fill([&] {
      doc.SetDouble(q, A_OBJECT, cam, OBJ_DISTORT);
      doc.SetDouble(c, A_OBJECT, cam, OBJ_CUBIC);
      doc.SetDouble(k, A_OBJECT, cam, OBJ_QUARTIC);
      doc.SetValue(DT_POINT, &centre, static_cast<int32_t>(sizeof centre), A_OBJECT, cam, OBJ_LENSCENTER);
    });
  }
  void SetAdvanced(int32_t model, const std::vector<double>& parms) {
    Fill([&] {
      SetObjAdvLensType(doc, cam, model);
      for (size_t i = 0; i < parms.size(); ++i) KeyObjAdvParm(doc, static_cast<int32_t>(i), cam, 0, parms[i]);
    });
  }
  void SetAna(double a) {
    Fill([&] {
      ResetObjAnaDist(doc, cam);
      // For a zero only the reset above runs, and no key is added.
      if (a != 0.0) KeyObjAnaDist(doc, cam, 0, a);
    });
  }
  void Set360(int32_t v) {
    Fill([&] { doc.SetInt(v, A_SHOT, shot, SHOT_360VR); });
  }
  Transform Pose(int32_t f = 0) {
    KeyedTransform k;
    GetObjTransform(doc, cam, f, k, 2);
    return k.xf;
  }
  // World points whose camera-space positions fill a box in front of the
  // camera, spread a little beyond the image.
  std::vector<Vector> Cloud(int32_t n, uint32_t seed, double spread = 1.3) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-spread, spread), d(0.2, 40.0);
    const Transform pose = Pose();
    // Half of the constructor's 60 degrees, not read from the scene, so the box does not follow a
    // later SetFov.
    const double t = std::tan(30 * kDeg);
    std::vector<Vector> out;
    for (int32_t i = 0; i < n; ++i) {
      const double depth = d(rng);
      // At depth 10 with the default spread, x reaches about 7.5 either way.
      const Vector local(u(rng) * t * depth, u(rng) * t * depth * H / W, -depth);
      out.push_back(local * pose);
    }
    return out;
  }

  int32_t W, H;
  int32_t cam = -1, shot = -1;
  CamViewState view;
};

// Doubles x, y, z per point.
inline std::vector<double> Flat(const std::vector<Vector>& v) {
  std::vector<double> out;
  for (const Vector& p : v) {
    out.push_back(p.x);
    out.push_back(p.y);
    out.push_back(p.z);
  }
  return out;
}

}  // namespace rendertest
