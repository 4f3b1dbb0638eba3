// The scene's script hooks: Mangle and Demangle with axis mode -1 take the
// scene's own axis mode.
#include "shell/kdvscene.h"

#include <gtest/gtest.h>

#include "kodrel/builtin.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "scene/testkit.h"

namespace {

Transform Special(KdvInterp& in, const char* name, double mode) {
  KdvHold m(NewDoubleThing(&in, mode, 0));
  Tab<KdvRef*> args;
  args.Append(m.Get());
  KdvHold r(in.LookupGlobal(name)->Call(name, args, 1));
  EXPECT_TRUE(r);
  Transform t;
  if (r) r->GetVector(&t.m[0][0]);
  return t;
}

bool Same(const Transform& a, const Transform& b) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j)
      if (a.m[i][j] != b.m[i][j]) return false;
  return true;
}

class KdvScene : public edittest::EditFixture {};

TEST_F(KdvScene, MangleOfTheScenesAxisMode) {
  InstallSceneKdvHost();
  for (int32_t axes : {0, 1, 2}) {
    SCOPED_TRACE(axes);
    Fill([&] { doc.SetInt(axes, A_SCENE, SCENE_AXES); });
    KdvInterp in(&doc, false);
    EXPECT_TRUE(Same(Special(in, "Mangle", -1), Special(in, "Mangle", axes)));
    EXPECT_TRUE(Same(Special(in, "Demangle", -1), Special(in, "Demangle", axes)));
    // Mode 1 and 2 differ in the sign of one row: the scene's mode decides.
    EXPECT_EQ(Same(Special(in, "Mangle", -1), Special(in, "Mangle", 1)), axes == 1);
  }
  UninstallSceneKdvHost();
}

}  // namespace
