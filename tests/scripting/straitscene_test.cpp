/*
 * Builds a script wrapper around a line solver from a generated scene, then clones the wrapper to
 * check that both hold the same solver under one reference count. Lens values and line points go
 * in mostly through one wrapper and the type through the other, and the error values are read
 * through the clone, so a clone with its own solver would have no line to measure. At the end the
 * first handle is dropped while the clone keeps the solver alive.
 */
#include "scripting/straitscene.h"

#include <gtest/gtest.h>

#include <vector>

#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "support/trkscene.h"

// The object's "Strait": a line solver filled from the object's shot, shared
// by its copies, answering its line methods and the object's tracker list.
TEST(ZvxStraitThing, MadeForASceneObject) {
  TrkScene s(12);
  std::vector<int32_t> trackers;
  s.Fill([&] {
    s.doc.SetDouble(2.0, A_SHOT, s.shot, SHOT_ASPECT);
    for (int i = 0; i < 3; ++i) trackers.push_back(s.AddTracker());
  });
  KdvInterp interp;
  interp.SetQuiet(true);
  KdvHold w = NewStraitThing(&interp, s.doc, s.camera, 4);
  auto* t = static_cast<ZvxStraitThing*>(w.Get());
  Strait* solver = t->StraitSolver();
  EXPECT_STREQ(t->TypeName(), "ZvxStrait");
  EXPECT_EQ(solver->refCount, 1);
  EXPECT_EQ(solver->objIdx, s.camera);
  EXPECT_EQ(solver->aspect, 2.0);
  EXPECT_TRUE(solver->lines.empty());
  std::vector<int32_t> got;
  solver->GetTrackers(got);
  EXPECT_EQ(got, trackers);
  std::vector<int64_t> ids;
  solver->GetTrackerIds(ids);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[1], s.doc.GetLongId(A_TRACKER, trackers[1], TRACKER_RUID));

  KdvHold copy = t->Clone();
  EXPECT_EQ(solver->refCount, 2);
  EXPECT_EQ(static_cast<ZvxStraitThing*>(copy.Get())->Compare(*t), 0);
  Str d, want;
  static_cast<ZvxStraitThing*>(copy.Get())->Describe(d);
  want.Format("ZvxStrait %p", static_cast<void*>(solver));
  EXPECT_STREQ(d.Text(), want.Text());

  // Lines given through one copy are measured through the other.
  auto* c = static_cast<ZvxStraitThing*>(copy.Get());
  KdvHold type[] = {NewDoubleThing(&interp, 1, 1), NewDoubleThing(&interp, 0x10, 1)};
  KdvRef* typeArgs[] = {type[0].Get(), type[1].Get()};
  KdvHold fov = NewDoubleThing(&interp, 60, 1);
  EXPECT_EQ(t->SetAttr("lensfov", fov.Get()), 1);  // lens values first, then the type
  c->Call("SetLensType", typeArgs, 2, 5);
  t->Call("AddLine", nullptr, 0, 5);
  for (const double x : {-0.5, 0.0, 0.5, 0.7}) {
    // The points bow slightly: y is 0.1 at x = 0, 0.1125 at 0.5 and 0.1245 at 0.7. Points on one
    // exact line could give zero error and fail the checks below.
    KdvHold p = NewPointThing(&interp, x, 0.1 + 0.05 * x * x, 1);
    KdvRef* a = p.Get();
    t->Call("AddPoint", &a, 1, 6);
  }
  ASSERT_EQ(solver->lines.size(), 1u);
  EXPECT_EQ(solver->lines[0]->points.size(), 4u);
  KdvHold zero = NewDoubleThing(&interp, 0, 1);
  KdvRef* z = zero.Get();
  EXPECT_GT(c->Call("LineErr", &z, 1, 7)->ToDouble(), 0.0);
  EXPECT_GT(c->Call("RMSErr", nullptr, 0, 7)->ToDouble(), 0.0);
  EXPECT_EQ(interp.ErrorCount(), 0);
  // Assigning an empty handle releases the first wrapper, so t must not be used from here on;
  // solver stays readable through the copy.
  w = KdvHold();
  EXPECT_EQ(solver->refCount, 1);
  EXPECT_EQ(KdvHold(c->GetAttr("aspect", 8)).TypeName(), nullptr);  // not a script name
}
