// The scene's script hooks: Mangle and Demangle with axis mode -1 take the
// scene's own axis mode.
#include "scripting/kdvscene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shots/saveseq.h"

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

// The scene form as the batch table installs it, the earlier host put back after.
SceneKdvHost gHost;
KdvHost* gPrev = nullptr;
void InstallSceneKdvHost() { gPrev = SetKdvHost(&gHost); }
void UninstallSceneKdvHost() { SetKdvHost(gPrev); }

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

// A batch job's Stop Now (its progress's cancel) stops a script the job
// runs with "Script cancelled"; outside a job, or without the cancel, the
// script runs to its end.
TEST_F(KdvScene, ABatchCancelStopsTheJobsScript) {
  InstallSceneKdvHost();
  const std::string text = "//t\nfor (i = 0; i < 100000; i++) ; end \"done\"";
  for (int32_t job : {0, 1})
    for (int32_t cancel : {0, 1}) {
      SCOPED_TRACE(job * 10 + cancel);
      doc.batch_job = job;
      SaveSeqProgress().cancelRequested = cancel;
      char* buf = nullptr;
      size_t len = 0;
      int32_t errors = 0;
      {
        KdvInterp in(&doc, true);
        in.SetQuiet(true);
        in.scriptFile = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
        in.output.file = open_memstream(&buf, &len);
        ASSERT_EQ(in.Parse(), 0);
        KdvHold(in.root->Eval());
        errors = in.ErrorCount();
      }
      const bool stopped = job && cancel;
      EXPECT_EQ(errors, stopped ? 1 : 0);
      EXPECT_EQ(std::string(buf ? buf : "", len), stopped ? "" : "done");
      std::free(buf);
    }
  doc.batch_job = 0;
  ResetSaveSeqProgress();
  UninstallSceneKdvHost();
}

}  // namespace
