// A preprocessor plan of known formulas for the distortion-screen tests of
// both exports, installed for a scope, and the formula itself.
#pragma once

#include <cstdint>
#include <set>

#include "exportkit.h"
#include "numeric/xform.h"
#include "scene/scnattr.h"
#include "scenedb/schema.h"
#include "shots/prepwarp.h"

namespace screentest {

// A test plan: to-camera (flags 14: every stage) and to-source (15: every
// stage, output to source) are two radial formulas; other flags, and points
// with r^2 above 1.9 (the grid's corners), do not map. The flags asked for
// are recorded.
inline int32_t gField = -1;
inline std::set<int32_t> gFlags;
// The coefficient c is 0.05, or the request's distortion for the keyed plan.
class FormulaPlan : public PrepWarpPlan {
 public:
  explicit FormulaPlan(double c = 0.05) : PrepWarpPlan(1920, 1080, 16.0 / 9.0), c_(c) {}
  int MapPoint(int32_t flags, const double in[2], double out[2]) const override {
    gFlags.insert(flags);
    const double r2 = in[0] * in[0] + in[1] * in[1];
    if (r2 > 1.9 || (flags != 14 && flags != 15)) {
      out[0] = out[1] = 0;
      return 0;
    }
    const double k = flags == 15 ? 1 - 0.8 * c_ * r2 : 1 + c_ * r2;
    out[0] = in[0] * k, out[1] = in[1] * k;
    return 1;
  }

 private:
  double c_;
};
inline PrepWarpPlan* MakeFormulaPlan(const FetchRequest&, int32_t field, int32_t, int32_t, int32_t) {
  gField = field;
  return new FormulaPlan;
}
inline PrepWarpPlan* MakeKeyedPlan(const FetchRequest& request, int32_t, int32_t, int32_t, int32_t) {
  return new FormulaPlan(request.distort);
}
struct PlanScope {
  PrepWarpPlanMaker prev;
  explicit PlanScope(PrepWarpPlanMaker maker = MakeFormulaPlan) : prev(SetPrepWarpPlanMaker(maker)) {}
  ~PlanScope() { SetPrepWarpPlanMaker(prev); }
};
inline Point Formula(bool toSource, double x, double y, bool& ok, double c = 0.05) {
  const double r2 = x * x + y * y;
  ok = r2 <= 1.9;
  if (!ok) return Point(0, 0);
  const double k = toSource ? 1 - 0.8 * c * r2 : 1 + c * r2;
  return Point(x * k, y * k);
}

// A camera in a 24 frames-per-second shot of frames 10 to 14 with the far
// clipping distance at 1000.
struct ScreenScene {
  exporttest::Scene sc;
  int32_t shot, cam;
  explicit ScreenScene(double aspect = 16.0 / 9.0, bool zoom = false, const char* name = "Cam") {
    shot = sc.Shot(24, 10, 14, "", aspect);
    cam = sc.Object(shot, name);
    sc.Active(cam);
    sc.s.Edit([&] {
      for (int32_t k = 0; k <= SCENE_PORBDIS - SCENE_PNEAR; ++k) sc.doc.SetDouble(0.0, A_SCENE, SCENE_PNEAR + k);
      sc.doc.SetDouble(1000.0, A_SCENE, SCENE_PFAR);
      sc.doc.SetDouble(36.0, A_SHOT, shot, SHOT_PLATEW);
      sc.doc.SetDouble(1.0, A_SHOT, shot, SHOT_SQEZ);
    });
    for (int32_t f = 10; f <= 14; ++f) {
      sc.Pose(cam, f, Vector(0, -10, 1), Vector(1.2, 0.1, 0));
      sc.Fov(cam, f, (50 + (zoom ? 2.0 * (f - 10) : 0.0)) * exporttest::kDeg);
    }
  }
};

}  // namespace screentest
