// The roto splines behind the batch hook table: a new camera's full-frame
// spline, spline deletion with the selection, the outlines handed to blip
// assignment, the solvers, texture extraction and the camera views, the
// sequence writer's matte and full-frame test, and the rescale.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "features/blipassign.h"
#include "imaging/imgbuf.h"
#include "prefs/testkit.h"
#include "roto/outline.h"
#include "roto/rotoalpha.h"
#include "roto/rotoaxs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scene/objects.h"
#include "scene/timeshift.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/testkit.h"
#include "shell/hooktable.h"
#include "shots/saveseq.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"
#include "solver/solveroutline.h"
#include "viewmodel/base/rotohooks.h"
#include "texture/mtgextract.h"
#include "viewmodel/camera/camoverlay.h"
#include "viewmodel/base/create.h"
#include "viewmodel/persp/persitems.h"
#include "roto/curverows.h"
#include "roto/flexaxs.h"
#include "roto/flexfit.h"
#include "viewmodel/base/thing.h"
#include "solver/solverun.h"

namespace {

// Keeps the batch hooks installed for as long as the object lives. Each test declares it before
// its scenes, so the hooks are in place when NewScene makes the camera and are removed only after
// the scenes are destroyed.
struct Table {
  Table() { InstallBatchHookTable(); }
  ~Table() { UninstallBatchHookTable(); }
};

// A new scene with its camera object and the shot that object refers to. Member order matters:
// prefs comes before doc, so the scoped preferences are in force before the document is built and
// outlast it.
struct Scene {
  Scene() {
    NewScene(doc, &camera);
    shot = doc.GetInt(A_OBJECT, camera, OBJ_SHOT);
  }
  ScopedPrefs prefs;
  SceneDoc doc;
  int32_t camera = -1, shot = -1;
};

TEST(RotoHooks, NewCameraGetsItsFullFrameSpline) {
  Table on;
  Scene s;
  RotoAxs roto(s.doc);
  ASSERT_EQ(roto.GetSplineCount(), 1);
  // The link runs both ways: spline row 0 names the camera as its owner, and the shot's spline
  // list names row 0.
  EXPECT_EQ(s.doc.GetInt(A_SPLINE, 0, SPLINE_OBJ), s.camera);
  EXPECT_EQ(s.doc.GetInt(A_SHOT, s.shot, SHOT_SPLINES, 0), 0);
  EXPECT_EQ(roto.SplineTrackCount(0), 6);
  // The sequence writer sees the full frame and a matte that is all the camera's.
  ShotCacheTable& t = DocShotCacheTable(s.doc);
  EXPECT_TRUE(CurrentSaveSeqHooks().IsFullFrameSpline(t, s.shot));
  ImgBuffer* img = NewGeneric24(32, 18);
  CurrentSaveSeqHooks().RenderRotoAlpha(t, s.shot, 0, img, 0);
  ASSERT_NE(img->MaskPlane(), nullptr);
  for (int32_t k = 0; k < 32 * 18; ++k) ASSERT_EQ(img->MaskPlane()[k], 255) << k;
  img->Release();
  // Inverted, it is no longer the full frame and the matte empties.
  s.doc.BeginUndo();
  s.doc.SetInt(1, A_SPLINE, 0, SPLINE_INVERT);
  s.doc.AcceptUndo("Invert");
  EXPECT_FALSE(CurrentSaveSeqHooks().IsFullFrameSpline(t, s.shot));
  img = NewGeneric24(32, 18);
  CurrentSaveSeqHooks().RenderRotoAlpha(t, s.shot, 0, img, 1);
  uint8_t row[3 * 32];
  // This time the result is read from the pixels, not the mask plane: three bytes for each of the
  // 32 pixels in row 9 of 18.
  img->GetRow8(0, 9, 32, row);
  for (const uint8_t b : row) EXPECT_EQ(b, 0);
  img->Release();
}

TEST(RotoHooks, DeletingASplineFollowsTheSelection) {
  Table on;
  Scene s;
  RotoAxs roto(s.doc);
  s.doc.BeginUndo();
  roto.NewSpline(s.shot, kSplineBox, {-0.5, -0.5}, {0.5, 0.5});
  roto.NewSpline(s.shot, kSplineCircle, {0.5, 0}, {-0.5, 0});
  // Rows are now 0 for the camera's spline, 1 for the box and 2 for the circle, and the circle is
  // selected.
  s.doc.SetInt(2, A_SCENE, SCENE_SELSPLINE);
  s.doc.AcceptUndo("Splines");
  const std::string before = Dump(s.doc);
  s.doc.BeginUndo();
  // Removing row 1 moves the circle down from row 2 to row 1. Everything that refers to it by row
  // must follow: the selection goes from 2 to 1, and the shot's list shrinks from 0, 1, 2 to 0, 1.
  CurrentDeleteHooks().DeleteSpline(s.doc, 1);
  s.doc.AcceptUndo("Delete");
  EXPECT_EQ(roto.GetSplineCount(), 2);
  EXPECT_EQ(s.doc.GetInt(A_SCENE, SCENE_SELSPLINE), 1);
  ASSERT_EQ(s.doc.GetCount(A_SHOT, s.shot, SHOT_SPLINES), 2);
  EXPECT_EQ(s.doc.GetInt(A_SHOT, s.shot, SHOT_SPLINES, 1), 1);
  // One step must bring back the spline, the renumbered references and the selection together,
  // since the dumps are compared whole.
  s.doc.UndoStep();
  EXPECT_EQ(Dump(s.doc), before);
}

TEST(RotoHooks, EveryUserGetsTheSameOutline) {
  Table on;
  Scene s;
  RotoAxs roto(s.doc);
  int32_t sp = -1;
  s.doc.BeginUndo();
  sp = roto.NewSpline(s.shot, kSplineCircle, {0.6, 0.1}, {-0.4, -0.3});
  // An owner of -1 makes the circle a garbage spline, so it is the one outline the texture hook
  // returns below.
  s.doc.SetInt(-1, A_SPLINE, sp, SPLINE_OBJ);
  s.doc.AcceptUndo("Circle");
  SplineOutline want;
  // This direct evaluation is the reference. The hooks' points are compared with it exactly, with
  // no tolerance, so a hook that sampled the spline differently would fail.
  EvalSplineOutline(want, s.doc, sp, 0);
  ASSERT_GT(want.points.size(), 8u);
  BlipOutline blip;
  ASSERT_TRUE(CurrentBlipHooks().SplineOutline(s.doc, sp, 0, 0.001, blip));
  SplinePolygon poly;
  ASSERT_TRUE(RotoSplinePolygon(s.doc, sp, 0, 0.001, poly));
  SplineOutline cam;
  ASSERT_TRUE(CurrentCamRotoSource().EvalSplineOutline(s.doc, sp, 0, 0.001, cam));
  std::vector<zv::GarbageOutline> garbage;
  zv::CurrentTextureHooks().GarbageOutlines(s.doc, s.shot, 0, garbage);
  ASSERT_EQ(garbage.size(), 1u);  // the camera's full-frame spline is no garbage
  // The blip and polygon forms keep their points flat as x, y, x, y, hence twice the point count:
  // point k has its x at 2k and its y at 2k + 1.
  ASSERT_EQ(blip.xy.size(), 2 * want.points.size());
  ASSERT_EQ(poly.xy.size(), 2 * want.points.size());
  ASSERT_EQ(cam.points.size(), want.points.size());
  ASSERT_EQ(garbage[0].pts.size(), want.points.size());
  for (size_t k = 0; k < want.points.size(); ++k) {
    EXPECT_EQ(blip.xy[2 * k], want.points[k].x);
    EXPECT_EQ(poly.xy[2 * k + 1], want.points[k].y);
    EXPECT_EQ(cam.points[k], want.points[k]);
    EXPECT_EQ(garbage[0].pts[k], want.points[k]);
  }
  EXPECT_EQ(blip.xscale, want.xscale);
  EXPECT_EQ(poly.yscale, want.yscale);
  // A disabled spline gives the blips and the textures nothing.
  s.doc.BeginUndo();
  roto.SetSplineEnable(sp, 0, false);
  s.doc.AcceptUndo("Off");
  EXPECT_FALSE(CurrentBlipHooks().SplineOutline(s.doc, sp, 0, 0.001, blip));
  // The vector still holds the outline from the earlier call, so the hook has to clear it as well
  // as add nothing.
  zv::CurrentTextureHooks().GarbageOutlines(s.doc, s.shot, 0, garbage);
  EXPECT_TRUE(garbage.empty());
}

TEST(RotoHooks, TimeShiftRefillsAndAspectRescales) {
  Table on;
  Scene s;
  RotoAxs roto(s.doc);
  s.doc.BeginUndo();
  const int32_t sp = roto.NewSpline(s.shot, kSplineBox, {-0.5, -0.5}, {0.5, 0.5});
  roto.SetSplineTrackKey(sp, 0, 10, {0.5, 0.0}, false, true);
  CurrentTimeShiftHooks().RefillSplineTrack(s.doc, sp, 0);
  s.doc.AcceptUndo("Keys");
  // Halfway from 0 at frame 0 to the key of 0.5 at frame 10 is 0.25. Frame 5 has no key of its
  // own, so the value comes from the refill.
  EXPECT_NEAR(roto.GetSplineTrackPos(sp, 0, 5, true).x, 0.25, 1e-6);
  const double was = s.doc.GetDouble(A_SHOT, s.shot, SHOT_ASPECT);
  const Point p = roto.GetSplineTrackPos(sp, 2, 0);
  s.doc.BeginUndo();
  s.doc.SetDouble(was * 2, A_SHOT, s.shot, SHOT_ASPECT);
  // The shot already holds the new aspect, so the old one is passed in to give the ratio. Twice
  // the aspect doubles x and leaves y alone.
  CurrentShotSetupHooks().RescaleSplinesForAspect(s.doc, s.shot, was);
  s.doc.AcceptUndo("Aspect");
  EXPECT_NEAR(roto.GetSplineTrackPos(sp, 2, 0).x, 2 * p.x, 1e-6);
  EXPECT_NEAR(roto.GetSplineTrackPos(sp, 2, 0).y, p.y, 1e-6);
}

TEST(RotoHooks, FlexesAndCurvesReachTheViews) {
  Table on;
  Scene s;
  FlexAxs fx(s.doc);
  int32_t f = -1, c = -1;
  s.doc.BeginUndo();
  f = CurrentCreateHooks().NewFlex(s.doc);
  const Vector seeds[3] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 1}};
  for (int32_t i = 0; i < 3; ++i) s.doc.SetValue(DT_VEC, &seeds[i], 24, A_FLEX, f, FLEX_SEED, i);
  c = fx.NewCurve(f);
  for (int32_t j = 0; j < 3; ++j) {
    fx.AddCurveCP(c, j);
    RotoKey k;
    // Each control point gets two flagged keys, at frames 0 and 6, with x 0.3 larger at the
    // second. Point 1 therefore runs from 0.1 to 0.4.
    k.flag = 1, k.x = 0.1f * j, k.y = -0.2f * j;
    SetCurveKey(s.doc, c, j, 0, k);
    k.x += 0.3f;
    SetCurveKey(s.doc, c, j, 6, k);
  }
  // Frame 3 gets an x of 9 with no flag set, so it does not count as a key. The refill must
  // overwrite it with the midpoint of 0.1 and 0.4, which is 0.25.
  RotoKey plain;
  plain.x = 9;
  SetCurveKey(s.doc, c, 1, 3, plain);
  CurrentTimeShiftHooks().RefillCurvePoint(s.doc, c, 1);
  s.doc.AcceptUndo("Flex");
  Str name;
  s.doc.GetString(name, A_FLEX, f, FLEX_NAME);
  EXPECT_STREQ(name.Text(), "Flex1");
  // A new flex has a count of 32, the same as the number of fitted points the solve test below
  // expects.
  EXPECT_EQ(s.doc.GetInt(A_FLEX, f, FLEX_COUNT), 32);
  // The refill put frame 3 of point 1 back on the line between its keys.
  EXPECT_NEAR(fx.GetCurvePoint(c, 1, 3).x, 0.1 + 0.15, 1e-6);
  CamCurveSpline cs;
  ASSERT_TRUE(CurrentCamRotoSource().NewCurvePoints(s.doc, c, 6, cs));
  const CurveSpline want = fx.NewCurvePoints(c, 6);
  ASSERT_EQ(cs.y.size(), 3u);
  for (size_t j = 0; j < 3; ++j) {
    EXPECT_EQ(cs.x[j], want.u[j]);
    EXPECT_EQ(cs.y[j], want.pts[j]);
  }
  PerspFlexSpline ps;
  ASSERT_TRUE(CurrentPerspFlexSource().FlexPoints(s.doc, f, 0, ps));
  ASSERT_EQ(ps.y.size(), 3u);
  EXPECT_EQ(ps.y[2].z, 1.0);
  Transform t;
  ASSERT_TRUE(CurrentPerspFlexSource().FlexTrans(s.doc, f, 0, t));
  // The flex's transform stays at 0 in x, although the mean of its seeds is at 1.
  EXPECT_EQ(t.Origin().x, 0.0);
  // The scene has one flex, so row 7 does not exist and the source must report failure.
  EXPECT_FALSE(CurrentPerspFlexSource().FlexPoints(s.doc, 7, 0, ps));
}

// The solve's flex step fits every flex, as the fit does when called alone.
TEST(RotoHooks, TheSolveFitsEveryFlex) {
  Table on;
  // Both scenes are built by the same steps, so a difference after the solve can come only from
  // the route taken. The middle seed's y is 1 for the first flex and 2 for the second, which keeps
  // the two fits distinguishable.
  auto build = [](Scene& s) {
    FlexAxs fx(s.doc);
    s.doc.BeginUndo();
    for (int32_t k = 0; k < 2; ++k) {
      const int32_t f = fx.NewFlex();
      const Vector seeds[3] = {{0, 0, 0}, {1, 1.0 + k, 0}, {2, 0, 1}};
      for (int32_t i = 0; i < 3; ++i) s.doc.SetValue(DT_VEC, &seeds[i], 24, A_FLEX, f, FLEX_SEED, i);
      const int32_t c = fx.NewCurve(f);
      s.doc.SetInt(s.camera, A_CURVE, c, CURVE_CAMERA);
      for (int32_t j = 0; j < 3; ++j) fx.AddCurveCP(c, j);
    }
    s.doc.AcceptUndo("Flexes");
  };
  Scene hooked, alone;
  build(hooked), build(alone);
  hooked.doc.BeginUndo();
  CurrentSolveStepHooks().SolveFlexes(hooked.doc);
  hooked.doc.AcceptUndo("Solve");
  alone.doc.BeginUndo();
  // Passing -1 fits all the flexes instead of one row, as the two sets of 32 points checked below
  // show.
  FitFlex(alone.doc, -1);
  alone.doc.AcceptUndo("Solve");
  for (int32_t f = 0; f < 2; ++f) {
    const std::vector<Vector> a = FlexAxs(hooked.doc).FlexPoints(f, FLEX_WAY), b = FlexAxs(alone.doc).FlexPoints(f, FLEX_WAY);
    ASSERT_EQ(a.size(), 32u) << f;
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << f << " " << i;
  }
}

// Flex and curve items: names, abilities, hiding, colour, deletion (undone
// back to the same scene bytes), a locked flex's refusals and a solved
// flex's read-only points.
TEST(RotoHooks, FlexAndCurveItems) {
  Table on;
  Scene s;
  FlexAxs fx(s.doc);
  s.doc.BeginUndo();
  const int32_t f = fx.NewFlex();
  const Vector seeds[3] = {{0, 0, 0}, {2, 0, 0}, {4, 2, 0}};
  for (int32_t i = 0; i < 3; ++i) s.doc.SetValue(DT_VEC, &seeds[i], 24, A_FLEX, f, FLEX_SEED, i);
  const int32_t c = fx.NewCurve(f);
  for (int32_t j = 0; j < 3; ++j) fx.AddCurveCP(c, j);
  s.doc.AcceptUndo("Items");
  // Each call makes a new item owned by the unique_ptr, so the checks read the document afresh.
  // Part -1 is the whole flex, 0 and up are its seed points, and -2 and -3 are its start and end.
  // For a curve, -1 is the whole and 0 and up are control points.
  auto flex = [&](int32_t part) { return std::unique_ptr<Thing>(FlexThing::Make(s.doc, f, part)); };
  auto curve = [&](int32_t part) { return std::unique_ptr<Thing>(CurveThing::Make(s.doc, c, part)); };
  Str curveName;
  s.doc.GetString(curveName, A_CURVE, c, CURVE_NAME);
  struct Named {
    std::unique_ptr<Thing> item;
    std::string name;
    int32_t abilities;
  };
  // Parts count from 0 but names count from 1, so flex part 2 is Key3 and curve part 0 is CP1.
  const Named names[] = {
      {flex(-1), "Flex1", 918},
      {flex(2), "Flex1.Key3", 18},
      {flex(-2), "Flex1.Start", 18},
      {flex(-3), "Flex1.End", 18},
      {curve(-1), std::string(curveName.Text()), 16},
      {curve(0), std::string(curveName.Text()) + ".CP1", 16},
  };
  for (const Named& n : names) {
    Str got;
    n.item->GetName(got);
    EXPECT_EQ(std::string(got.Text()), n.name);
    EXPECT_EQ(n.item->Abilities(), n.abilities) << n.name;
  }
  // Hiding and colour: the flex keeps them, a curve has neither.
  s.doc.BeginUndo();
  for (const auto& item : {flex(-1), curve(-1)}) item->SetHidden(true), item->SetColor(0x123456);
  s.doc.AcceptUndo("Look");
  EXPECT_TRUE(flex(-1)->IsHidden());
  // Hiding is stored the other way round, as a show value of 0.
  EXPECT_EQ(s.doc.GetInt(A_FLEX, f, FLEX_SHOW), 0);
  // The colour was set on the whole flex but is read through a point, so parts must report their
  // flex's colour.
  EXPECT_EQ(flex(2)->GetColor(), 0x123456u);
  EXPECT_FALSE(curve(-1)->IsHidden());
  EXPECT_EQ(curve(-1)->GetColor(), 0u);
  EXPECT_TRUE(curve(0)->IsExportable());
  // Points sit where their rows say; the whole flex at the seeds' mean.
  Transform t;
  flex(1)->GetLocalTransform(0, t);
  EXPECT_EQ(t.Origin(), seeds[1]);
  flex(-1)->GetLocalTransform(0, t);
  // The seeds are (0,0,0), (2,0,0) and (4,2,0), so the mean is x = 6 / 3 = 2 and y = 2 / 3.
  EXPECT_NEAR(t.Origin().x, 2.0, 1e-12);
  EXPECT_NEAR(t.Origin().y, 2.0 / 3, 1e-12);
  // Deletion, each undone back to the same bytes.
  struct Deleting {
    std::unique_ptr<Thing> item;
    // A function and not a number, because the count has to be taken after the deletion; it must
    // then equal the value in after.
    std::function<int32_t()> count;
    int32_t after;
  };
  // All the items are made before the first deletion. They stay usable because each deletion is
  // undone before the next one starts, which also means each count starts from three seeds, three
  // control points, one curve and one flex. Deleting the flex must take its curve along, so that
  // sum falls to 0.
  const Deleting deletes[] = {
      {flex(1), [&] { return s.doc.GetCount(A_FLEX, f, FLEX_SEED); }, 2},
      {flex(-2), [&] { return s.doc.GetCount(A_FLEX, f, FLEX_SEED); }, 3},
      {curve(1), [&] { return s.doc.GetSafeCount(A_CURVEAUX, c); }, 2},
      {curve(-1), [&] { return s.doc.GetSafeCount(A_CURVE); }, 0},
      {flex(-1), [&] { return s.doc.GetSafeCount(A_FLEX) + s.doc.GetSafeCount(A_CURVE); }, 0},
  };
  for (const Deleting& d : deletes) {
    const std::string before = Dump(s.doc);
    s.doc.BeginUndo();
    d.item->Delete();
    s.doc.AcceptUndo("Delete");
    EXPECT_EQ(d.count(), d.after);
    if (Dump(s.doc) != before) s.doc.UndoStep();  // a start point is not deleted: nothing to undo
    EXPECT_EQ(Dump(s.doc), before);
  }
  // A locked flex refuses moving and deleting its seed points, not its start.
  s.doc.BeginUndo();
  s.doc.SetInt(1, A_FLEX, f, FLEX_LOCK);
  Transform to;
  // Row 3 of a transform holds its origin, so this one asks for a move to (9,9,9).
  to.SetRow(3, Vector(9, 9, 9));
  flex(0)->SetLocalTransform(0, to);
  flex(0)->Delete();
  flex(-2)->SetLocalTransform(0, to);
  s.doc.AcceptUndo("Locked");
  EXPECT_EQ(fx.FlexPoints(f, FLEX_SEED).size(), 3u);
  // Three seeds with the first unmoved show that both the move and the deletion of point 0 were
  // refused, while the start took the new position.
  EXPECT_EQ(fx.FlexPoints(f, FLEX_SEED)[0], seeds[0]);
  Vector start;
  s.doc.GetValue(DT_VEC, &start, 24, A_FLEX, f, FLEX_START);
  EXPECT_EQ(start, Vector(9, 9, 9));
  // A solved flex: its points are read-only; the whole flex turns about its
  // mean point, which lands on the origin given.
  s.doc.BeginUndo();
  // The lock comes off first, so the refusals below are due to the solved points and not to the
  // lock.
  s.doc.SetInt(0, A_FLEX, f, FLEX_LOCK);
  fx.SetFlexWayPoints(f, {Vector(0, 0, 0), Vector(2, 0, 0)});
  // Neither call may have an effect: a deletion would leave one point, and a move would shift the
  // mean that the turn below relies on.
  flex(1)->Delete();
  flex(1)->SetLocalTransform(0, to);
  Transform turn;
  // The rows send x to y and y to -x, with the origin at (5,5,0). The points' mean is (1,0,0), so
  // their offsets of -1 and +1 in x become -1 and +1 in y, and the points land on (5,4,0) and
  // (5,6,0).
  turn.SetRow(0, Vector(0, 1, 0)), turn.SetRow(1, Vector(-1, 0, 0)), turn.SetRow(3, Vector(5, 5, 0));
  flex(-1)->SetLocalTransform(0, turn);
  s.doc.AcceptUndo("Solved");
  // Against the unsolved values above, the whole flex goes from 918 to 912 and a single point from
  // 18 to 0.
  EXPECT_EQ(flex(-1)->Abilities(), 912);
  EXPECT_EQ(flex(1)->Abilities(), 0);
  const std::vector<Vector> way = fx.FlexPoints(f, FLEX_WAY);
  ASSERT_EQ(way.size(), 2u);
  EXPECT_NEAR(way[0].x, 5, 1e-12);
  EXPECT_NEAR(way[0].y, 4, 1e-12);
  EXPECT_NEAR(way[1].x, 5, 1e-12);
  EXPECT_NEAR(way[1].y, 6, 1e-12);
}

}  // namespace
