// The hierarchy options commands flip their option on the current hierarchy
// object as one undo step and track its tree again; the tracker's frame loop
// gets the hierarchy tracking.
#include <gtest/gtest.h>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "geoh/geohops.h"
#include "mesh/testkit.h"
#include "scene/geohkeys.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"
#include "shell/hooktable.h"
#include "tracking/trktask.h"
#include "viewmodel/base/objsel.h"
#include "viewmodel/base/thing.h"

namespace {

// Gives -1 when the object has no error list or the list ends at or before frame f, so -1 means no
// error is stored for that frame.
float FrameError(const SceneDoc& d, int32_t o, int32_t f) {
  float e = -1;
  if (d.GetSafeType(A_OBJECT, o, OBJ_GEOHERR) == DT_LIS && f < d.GetCount(A_OBJECT, o, OBJ_GEOHERR))
    d.GetValue(DT_FLOAT, &e, 4, A_OBJECT, o, OBJ_GEOHERR, f);
  return e;
}

TEST(GeoHCommands, ToggleRetrackAndUndo) {
  // typeid of a reference to a polymorphic object gives its dynamic type, so this holds only while
  // the base hook form itself is current.
  const auto headless = [] {
    TrkTaskHooks& h = CurrentTrkTaskHooks();
    return typeid(h) == typeid(TrkTaskHooks);
  };
  EXPECT_TRUE(headless());
  InstallBatchHookTable();
  EXPECT_FALSE(headless()) << "the frame loop tracks the hierarchies";
  {
    meshtest::MeshScene s;
    SceneDoc& d = s.doc;
    int32_t root = -1, kid = -1;
    s.Fill([&] {
      root = CreateGeoHObj(d, 0, 0, -1, -1, false);
      kid = CreateGeoHObj(d, 0, 0, root, -1, false);
      for (int32_t c = 0; c < 6; ++c) SetGeoHChannelLocked(d, root, c, 0, false);
      // The child is made current, not the root, so an error found on the root shows that tracking
      // climbed to the top of the tree.
      SetCurrentThing(d, SelThing{TK_MOVOBJ, kid});
    });
    d.currentFrame = 3;
    using Get = bool (*)(SceneDoc&, int32_t, int32_t);
    struct Case {
      int32_t id;
      Get get;
    } cases[] = {
        {IDM_JEO_AFFECTPAR, [](SceneDoc& d, int32_t o, int32_t f) { return IsGeoHEnabled(d, o, f); }},
        {IDM_JEO_CAREFUL, [](SceneDoc& d, int32_t o, int32_t) { return GetGeoHCareful(d, o) != 0; }},
        {IDM_JEO_ISFINE, [](SceneDoc& d, int32_t o, int32_t) { return GetGeoHFine(d, o) != 0; }},
        {IDM_JEO_SPINNY, [](SceneDoc& d, int32_t o, int32_t) { return GetGeoHSpinny(d, o) != 0; }},
        {IDM_JEO_UNBOUND, [](SceneDoc& d, int32_t o, int32_t) { return GetGeoHUnbound(d, o) != 0; }},
    };
    for (const Case& c : cases) {
      ASSERT_TRUE(HasMenuHandler(c.id)) << c.id;
      // The starting value is read, not assumed, so a case works whether its option begins on or
      // off.
      const bool before = c.get(d, kid, 3);
      DoMenuCommand(d, c.id, 0);
      EXPECT_NE(c.get(d, kid, 3), before) << c.id;
      EXPECT_GE(FrameError(d, root, 3), 0.0f) << "the tree was tracked from its root at the current frame";
      // A single step has to take back both the option and the stored errors. The return to -1
      // also means the next case cannot pass on errors left by this one.
      d.UndoStep();
      EXPECT_EQ(c.get(d, kid, 3), before) << "one undo step " << c.id;
      EXPECT_EQ(FrameError(d, root, 3), -1.0f);
    }
  }
  UninstallBatchHookTable();
  EXPECT_TRUE(headless());
}

}  // namespace
