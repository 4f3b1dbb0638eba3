/*
 * Checks the script wrapper around a grid solver using the real interpreter and solver. Wrappers
 * hold the solver by a reference count, so the tests follow that count through cloning and
 * release, then pass attribute and method names through the wrapper to the solver. The last test
 * builds the wrapper from a scene object and compares the solver's fields with the shot's
 * settings.
 */
#include "scripting/solverthing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "lens/groovy.h"
#include "support/trkscene.h"

namespace {
// A grid solver that tells when it goes.
class WatchedGroovy : public Groovy {
 public:
  // The flag belongs to the caller and must outlive the solver, since the destructor writes
  // through this pointer.
  explicit WatchedGroovy(bool* gone) : Groovy(4), gone_(gone) {}
  ~WatchedGroovy() override { *gone_ = true; }

 private:
  bool* gone_;
};
}  // namespace

// Copies share the solver; the last wrapper to go takes it along.
TEST(ZvxGroovyThing, ClonesShareTheSolver) {
  KdvInterp interp;
  bool gone = false;
  auto* solver = new WatchedGroovy(&gone);
  KdvHold a = KdvHold::Adopt(new ZvxGroovyThing(&interp, 3, solver, 7));
  EXPECT_EQ(solver->refCount, 1);
  auto* wa = static_cast<ZvxGroovyThing*>(a.Get());
  KdvHold b = wa->Clone();
  auto* wb = static_cast<ZvxGroovyThing*>(b.Get());
  EXPECT_EQ(solver->refCount, 2);
  EXPECT_EQ(wb->Solver(), solver);
  EXPECT_EQ(wb->objIdx, 3);
  EXPECT_EQ(wb->Line(), 7);
  EXPECT_STREQ(wb->TypeName(), "ZvxGroovy");
  EXPECT_EQ(wa->Compare(*wb), 0);
  Str da, want;
  wa->Describe(da);
  want.Format("ZvxGroovy %p", static_cast<void*>(solver));
  EXPECT_STREQ(da.Text(), want.Text());

  // A change through one wrapper is seen through the other.
  KdvHold q = NewDoubleThing(&interp, -0.125, 1);
  // -0.125 is a power of two, so it is held exactly in binary and can be compared without a
  // tolerance.
  EXPECT_EQ(wa->SetAttr("quadratic", q.Get()), 1);
  EXPECT_EQ(KdvHold(wb->GetAttr("quadratic", 2))->ToDouble(), -0.125);

  bool otherGone = false;
  KdvHold c = KdvHold::Adopt(new ZvxGroovyThing(&interp, 3, new WatchedGroovy(&otherGone), 7));
  // Which solver sorts first is left open; only a non-zero result that changes sign when the sides
  // are swapped is required.
  const int32_t order = wa->Compare(*c.Get());
  EXPECT_NE(order, 0);
  EXPECT_EQ(static_cast<ZvxGroovyThing*>(c.Get())->Compare(*wa), -order);

  a = KdvHold();
  EXPECT_FALSE(gone);
  EXPECT_EQ(solver->refCount, 1);
  b = KdvHold();
  EXPECT_TRUE(gone);
  c = KdvHold();
  EXPECT_TRUE(otherGone);
  q = KdvHold();
  // Holds the test keeps in variables must be emptied before this count; those made inside
  // expressions have already gone at the end of their statements.
  EXPECT_EQ(interp.LiveValues(), 0);
}

// Names the wrapper does not answer go to the solver, which answers its own
// and reports the rest as the script's errors.
TEST(ZvxGroovyThing, HandsNamesToTheSolver) {
  KdvInterp interp;
  interp.SetQuiet(true);
  bool gone = false;
  KdvHold w = KdvHold::Adopt(new ZvxGroovyThing(&interp, 0, new WatchedGroovy(&gone), 1));
  auto* g = static_cast<ZvxGroovyThing*>(w.Get());
  struct Case {
    const char* name;
    double value;
  } gets[] = {{"lenstype", 0}, {"outfov", 60}, {"maxoutfov", 160}, {"mintrackers", 10}, {"lensradius", 1}};
  for (const Case& c : gets) {
    KdvHold v = g->GetAttr(c.name, 4);
    ASSERT_TRUE(v) << c.name;
    EXPECT_NEAR(v->ToDouble(), c.value, 1e-12) << c.name;
    EXPECT_EQ(v->Line(), 4) << c.name;
  }
  EXPECT_FALSE(g->GetAttr("mesh", 4));
  EXPECT_FALSE(g->GetAttr("noSuchName", 4));
  KdvHold five = NewDoubleThing(&interp, 5.5, 1);
  EXPECT_EQ(g->SetAttr("mintrackers", five.Get()), 1);
  // The fraction is rounded, not cut off: 5.5 is stored as 6, and the lens type below does the
  // same.
  EXPECT_EQ(g->GroovySolver()->mintrackers, 6);
  EXPECT_EQ(g->SetAttr("trueFOV", five.Get()), 0);
  EXPECT_EQ(g->SetAttr("noSuchName", five.Get()), 0);

  KdvRef* args[] = {five.Get(), five.Get()};
  g->Call("SetLensType", args, 2, 5);
  EXPECT_EQ(KdvHold(g->GetAttr("lenstype", 5))->ToDouble(), 6);
  // The unknown and refused attribute names above gave an empty value or 0 without raising the
  // count. Only the two failing calls below do: one argument too many, and an unknown method.
  EXPECT_EQ(interp.ErrorCount(), 0);
  EXPECT_TRUE(g->Call("RMSErr", nullptr, 0, 6));
  EXPECT_FALSE(g->Call("RMSErr", args, 1, 6));
  EXPECT_FALSE(g->Call("NoSuchMethod", nullptr, 0, 6));
  EXPECT_EQ(interp.ErrorCount(), 2);
}

// The object's "Groovy": a solver filled from the object's shot.
TEST(ZvxGroovyThing, MadeForASceneObject) {
  TrkScene s(12);
  s.Fill([&] {
    s.doc.SetInt(3, A_SHOT, s.shot, SHOT_START);
    s.doc.SetInt(14, A_SHOT, s.shot, SHOT_END);
    s.doc.SetDouble(2.0, A_SHOT, s.shot, SHOT_ASPECT);
    s.doc.SetDouble(1.25, A_SHOT, s.shot, SHOT_SQEZ);
  });
  // Set before the wrapper is made, because the solver takes its reference frame from here at that
  // point.
  s.doc.currentFrame = 9;
  KdvInterp interp;
  KdvHold w = NewGroovyThing(&interp, s.doc, s.camera, 2);
  auto* g = static_cast<ZvxGroovyThing*>(w.Get());
  Groovy* solver = g->GroovySolver();
  EXPECT_EQ(solver->refCount, 1);
  EXPECT_EQ(solver->objIdx, s.camera);
  EXPECT_EQ(solver->shotIdx, s.shot);
  // Both ends count: frames 3 to 14 give 14 - 3 + 1 = 12.
  EXPECT_EQ(solver->frameCount, 12);
  EXPECT_EQ(solver->firstFrame, 3);
  EXPECT_EQ(solver->refFrame, 9);
  EXPECT_EQ(solver->aspect, 2.0);
  EXPECT_EQ(solver->invAspect, 0.5);
  EXPECT_EQ(solver->squeeze, 1.25);
  EXPECT_EQ(solver->invSqueeze, 0.8);
  EXPECT_FALSE(solver->outline);  // no roto splines
  EXPECT_EQ(KdvHold(g->GetAttr("refFrame", 2))->ToDouble(), 9);
}
