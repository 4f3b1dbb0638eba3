// The script matte test with the hooks the program and batch runs install: the
// new camera's full-frame spline, a garbage box over it and a moving object's
// circle in front decide which object owns each point, as the box and circle
// equations say; the script method "insideSplines" answers the same.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "roto/rotoaxs.h"
#include "roto/testkit.h"
#include "scene/objects.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scripting/testkit.h"
#include "scripting/zvxobjcall.h"
#include "shell/hooktable.h"

namespace {

using rototest::CurveScene;

TEST(ScriptMatte, PointsBelongToTheFrontSplineThatHoldsThem) {
  InstallBatchHookTable();
  {
    CurveScene s(3, 1920, 1080);
    const double aspect = 1920.0 / 1080.0;
    RotoAxs roto(s.doc);
    s.doc.BeginUndo();
    ASSERT_TRUE(roto.IsFullFrameSpline(s.shot));  // the camera's, made with it
    const int32_t mover = NewObject(s.doc, true);
    // Shot coordinates: x from -aspect to +aspect.
    const int32_t box = roto.NewSpline(s.shot, kSplineBox, {-0.8, -0.5}, {0.8, 0.5});
    s.doc.SetInt(-1, A_SPLINE, box, SPLINE_OBJ);  // garbage: nobody's
    const int32_t circle = roto.NewSpline(s.shot, kSplineCircle, {0.0, -0.3}, {0.6, -0.3});
    s.doc.SetInt(mover, A_SPLINE, circle, SPLINE_OBJ);
    s.doc.AcceptUndo("Splines");

    // Away from the outlines by more than their tolerance and the pixel scale.
    auto inBox = [&](double x, double y) { return std::fabs(aspect * x) < 0.8 && std::fabs(y) < 0.5; };
    auto inCircle = [&](double x, double y) { return std::hypot(aspect * x - 0.3, y + 0.3) < 0.3; };
    const Point probes[] = {{0, 0}, {0.3 / aspect, -0.3}, {0.9, 0.9}, {-0.4, 0.45}, {0.5, 0}, {0.05, -0.3}, {0.2, -0.05}};
    ZvxObjToolHooks& tools = CurrentZvxObjToolHooks();
    for (const Point& p : probes) {
      const bool circ = inCircle(p.x, p.y);
      EXPECT_EQ(tools.PointInObjectMatte(s.doc, mover, 0, p), circ ? 1 : 0) << p.x << "," << p.y;
      EXPECT_EQ(tools.PointInObjectMatte(s.doc, s.camera, 0, p), !circ && !inBox(p.x, p.y) ? 1 : 0) << p.x << "," << p.y;
    }
    // The script method answers through the same test.
    EXPECT_EQ(RunScript(s.doc, "Obj[1].insideSplines(Point(0.9, 0.9))"), "1");
    EXPECT_EQ(RunScript(s.doc, "Obj[1].insideSplines(Point(0, 0))"), "0");
    EXPECT_EQ(RunScript(s.doc, "Obj[2].insideSplines(Point(0, 0))"), "0");
    EXPECT_EQ(RunScript(s.doc, "Obj[2].insideSplines(Point(" + std::to_string(0.3 / aspect) + ", -0.3))"), "1");
  }
  UninstallBatchHookTable();
}

}  // namespace
