// A preprocessor plan of known formulas for the distortion-screen tests of
// both exports, installed for a scope, and the formula itself.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "exportkit.h"
#include "foundation/uihooks.h"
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

// The based-on messages after the camera's name.
inline const std::string solverText =
    " has distortion in the solver, but 'Based on' is set to Image preprocessor. Most likely, you forgot to run "
    "the Dida Davazoro script. Answer YES if that is the case, then discard this export, run the script, and "
    "export again. Answer NO to export the solver distortion, if you are using overscan renders, and change the "
    "'Based on' setting to avoid this message.";
inline const std::string prepText =
    " has distortion in the image preprocessor, but 'Based on' is set to solver. Answer YES to export the image "
    "preprocessor distortion. Change the 'Based on' setting to avoid this message.";
inline const std::string bothText =
    " has distortion in both the solver and image preprocessor. Probably you did a solve without removing a prior "
    "Dida Davazoro run. This cannot be exported correctly; do some Undos to fix the scene.";

// The based-on cases of two cameras: the options, which sources distort, the
// answers given (none: unattended), the message after each camera's name
// with its box type, and the source each camera's screen then follows.
enum Source { kPlan, kNone, kSolver };
struct QuestionCase {
  const char* options;
  bool solverDist, prepDist;
  std::vector<int32_t> answers;
  std::vector<std::string> texts;
  int32_t type;
  Source cam, cam2;
};
inline const std::vector<QuestionCase>& QuestionCases() {
  static const std::vector<QuestionCase> cases = {
      // No switches this screen to the solver; the next camera asks again.
      {"S$1;L", true, false, {UIA_NO, UIA_YES}, {solverText, solverText}, UIB_YESNO | UII_QUESTION, kSolver, kPlan},
      {"S$1;L", true, true, {}, {bothText, bothText}, UIB_OK | UII_WARNING, kPlan, kPlan},
      {"S$1;L$0;g", false, true, {UIA_YES, UIA_NO}, {prepText, prepText}, UIB_YESNO | UII_QUESTION | UIB_DEFAULT2,
       kPlan, kNone},
      // Unattended answers change nothing: Yes to the first question, No to the second.
      {"S$1;L", true, false, {}, {solverText, solverText}, UIB_YESNO | UII_QUESTION, kPlan, kPlan},
      {"S$1;L$0;g", false, true, {}, {prepText, prepText}, UIB_YESNO | UII_QUESTION | UIB_DEFAULT2, kNone, kNone},
      {"S$1;L$0;g", false, false, {}, {}, 0, kNone, kNone},
      {"S$1;L", false, false, {}, {}, 0, kPlan, kPlan},
  };
  return cases;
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
