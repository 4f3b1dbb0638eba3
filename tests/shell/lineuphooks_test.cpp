// "Align!" in batch runs: with the batch table installed the lens panel's
// button aligns the scene to the camera's checklines as one step.
#include "viewmodel/panels/lineupui.h"

#include <gtest/gtest.h>

#include "shell/hooktable.h"
#include "tracking/lineupkit.h"
#include "viewmodel/panels/lenspanel.h"

namespace {

using namespace lineuptest;

TEST(SceneLensUiHooks, AlignButtonAlignsTheScene) {
  AlignScene a(11, true, [](int32_t, int32_t f) { return f; });
  EXPECT_FALSE(CurrentLensUiHooks().AlignToCheckLines(a.doc, a.scene.camera, kFrame, false, false));
  InstallBatchHookTable();
  a.doc.activeObject = a.scene.camera;
  LensPanelCommand(a.doc, IDC_LNS_ALIGN, 0, 0, 0, 0, 0);
  UninstallBatchHookTable();
  EXPECT_EQ(a.Newest(), "Align Scene");
  const Transform p = a.Pose();
  EXPECT_LT(RotationDeg(p, a.cam.pose), 0.1);
  EXPECT_LT((p.Origin() - a.cam.pose.Origin()).Length() / a.cam.pose.Origin().Length(), 0.005);
  for (const std::string& s : a.ui.status) EXPECT_EQ(s.find("not available"), std::string::npos) << s;
}

}  // namespace
