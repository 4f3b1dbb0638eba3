// The whole-solution move behind the item handles' and mesh alignment's hooks
// once a batch run's table is installed, and the headless forms after.
#include "viewmodel/base/movehooks.h"

#include <gtest/gtest.h>

#include "mesh/testkit.h"
#include "shell/hooktable.h"
#include "mesh/meshalign.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

using namespace meshtest;

// A solved tracker of the camera at p; answers its row.
int32_t SolvedTracker(MeshScene& s, const Vector& p) {
  int32_t t = -1;
  s.Fill([&] {
    t = s.doc.GetSafeCount(A_TRACKER);
    s.doc.MakeNode(A_TRACKER, t);
    s.doc.SetInt(s.camera, A_TRACKER, t, TRACKER_OBJ);
    s.doc.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
    s.doc.SetVector(p, A_TRACKER, t, TRACKER_SOLVE);
    s.doc.SetInt(t, A_OBJECT, s.camera, OBJ_TRACKERS, s.doc.GetSafeCount(A_OBJECT, s.camera, OBJ_TRACKERS));
  });
  return t;
}

Vector Solve(MeshScene& s, int32_t t) {
  Vector v;
  s.doc.GetValue(DT_VEC, &v, sizeof v, A_TRACKER, t, TRACKER_SOLVE);
  return v;
}

// One undo group around f, as the callers open it.
template <class F>
int32_t Step(MeshScene& s, F f) {
  s.doc.BeginUndo();
  const int32_t r = f();
  s.doc.AcceptUndo("move");
  return r;
}

TEST(MoveObjectHooks, BatchTableMovesThroughBothHooks) {
  MeshScene s;
  const Vector p(1, -2, 3);
  const int32_t t = SolvedTracker(s, p);
  InstallBatchHookTable();
  // Whole-object moves of the item handles: x = 2 doubles the solved position.
  ThingHooks& things = CurrentThingHooks();
  EXPECT_EQ(Step(s, [&] { return things.MoveObjectScene(s.doc, s.camera, -1, 2.0, Transform(), 0, 0); }), 0);
  EXPECT_EQ(Solve(s, t), p * 2.0);
  // Mesh alignment's move: a translation.
  Transform T;
  T.SetRow(3, Vector(1, 1, 1));
  zv::MeshAlignHooks& align = zv::CurrentMeshAlignHooks();
  EXPECT_EQ(Step(s, [&] { return align.MoveObjectScene(s.doc, s.camera, -1, 1.0, T, 0, 0); }), 0);
  EXPECT_EQ(Solve(s, t), p * 2.0 + Vector(1, 1, 1));
  UninstallBatchHookTable();
  // The item handles' headless form does nothing.
  ThingHooks& headless = CurrentThingHooks();
  EXPECT_EQ(Step(s, [&] { return headless.MoveObjectScene(s.doc, s.camera, -1, 2.0, Transform(), 0, 0); }), 0);
  EXPECT_EQ(Solve(s, t), p * 2.0 + Vector(1, 1, 1));
}

// A Whole move of a camera item in the batch table: the solution doubles, and
// one undo step puts the scene file back byte for byte.
TEST(MoveObjectHooks, WholeMoveOfACameraItem) {
  MeshScene s;
  const Vector p(0.5, 2, -1);
  const int32_t t = SolvedTracker(s, p);
  InstallBatchHookTable();
  const std::string before = s.Bytes();
  UiState(s.doc).affect_whole = 1;
  ObjThing item(s.doc, s.camera);
  Step(s, [&] { return item.TransformBy(-1, 2.0, Transform()); });
  EXPECT_EQ(Solve(s, t), p * 2.0);
  s.doc.UndoStep();
  EXPECT_EQ(s.Bytes(), before);
  UninstallBatchHookTable();
}

}  // namespace
