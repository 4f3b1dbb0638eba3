// A generated shot whose first frames carry no tracker observations, solved
// automatically through the headless run: the log, the summary's error text
// and the FBX export tell the frames the solve placed from those it could not.
// The same shot with every frame observed is the full-solve row.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "bundle/genscene.h"
#include "exchange/filmbox.h"
#include "fbx/fbxscene.h"
#include "phases/solveall.h"
#include "phases/testkit.h"
#include "scene/solvedframes.h"
#include "scenedb/shotattr.h"
#include "support/tempdir.h"
#include "viewmodel/panels/summary.h"
#include "support/phaseforms.h"

namespace {

using namespace phtest;
using namespace zv::fbx;

bool Has(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& x : v)
    if (x == s) return true;
  return false;
}
bool HasPart(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& x : v)
    if (x.find(s) != std::string::npos) return true;
  return false;
}

FbxAnimCurve* CurveOf(const FbxProperty& p, const char* channel) {
  if (!p.IsValid() || !p.Data()) return nullptr;
  for (FbxAnimCurveNode* n : p.Data()->curveNodes)
    for (auto& c : n->channels)
      if (c.name == channel) return c.curve;
  return nullptr;
}

TEST(PartialSolve, MessagesAndExportedKeysTellSolvedFrames) {
  InstallPhaseForms();
  constexpr int32_t kShot = 30;
  struct Case {
    const char* what;
    int32_t blind;  // frames 0 .. blind - 1 carry no observation
  } cases[] = {{"every frame observed", 0}, {"first five frames blind", 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GenScene g = MakeAutoShot(61u, kShot);
    MemPhase& p = g.phase;
    for (MemTrk& t : p.trks)
      for (int32_t f = 0; f < c.blind; ++f) t.keys.erase(f), t.weight.erase(f);
    TrkScene ts(kShot);
    WriteMemScene(p, ts);
    SceneDoc& doc = ts.doc;
    doc.solveClearMode = 2, doc.solvePhase = -1;
    SolveRunView view;
    ASSERT_EQ(RunSolveHeadless(doc, 0, &view), 1);

    const int32_t solved = kShot - c.blind;
    const std::string counts = std::to_string(solved) + " of " + std::to_string(kShot) + " frames";
    EXPECT_TRUE(HasPart(view.list, counts + " solved, ")) << counts;
    if (c.blind == 0) {
      EXPECT_TRUE(Has(view.list, "Solved the scene."));
    } else {
      EXPECT_FALSE(Has(view.list, "Solved the scene."));
      EXPECT_TRUE(Has(view.list, "*** Solved " + counts + ": " + std::to_string(c.blind) +
                                     " frames are not solved."));
    }

    // The scene's count and each frame's state.
    int32_t total = 0;
    EXPECT_EQ(ObjSolvedFrameCount(doc, 0, &total), solved);
    EXPECT_EQ(total, kShot);
    for (int32_t f = 0; f < kShot; ++f) EXPECT_EQ(ObjFrameSolved(doc, 0, f), f >= c.blind) << f;

    // The summary's error text.
    doc.activeObject = 0;
    SummaryView sv;
    SummaryRefresh(doc, 0, &sv);
    EXPECT_EQ(sv.error.rfind("Error: ", 0), 0u) << sv.error;
    const bool tells = sv.error.find(", " + counts) != std::string::npos;
    EXPECT_EQ(tells, c.blind > 0) << sv.error;

    // Keys only at the solved frames: the first key's time stands to the
    // keys' span as its frame to the solved frames' span.
    // The plate and rate values a shot opened from files carries.
    ts.Fill([&] {
      for (const auto& [attr, v] : {std::pair<int32_t, double>{SHOT_PREPADL, 0.0}, {SHOT_PREPADR, 0.0},
                                    {SHOT_PLATEW, 36.0}, {SHOT_SQEZ, 1.0}, {SHOT_RATE, 24.0}})
        if (doc.GetSafeType(A_SHOT, 0, attr) != DT_DBL) doc.SetDouble(v, A_SHOT, 0, attr);
    });
    TempDir dir;
    const std::string out = dir.File("p.fbx");
    ASSERT_EQ(ExportFBX(doc, out.c_str(), "$1;B"), 1);
    FbxManager* m = FbxManager::Create();
    FbxScene* scene = FbxScene::Create(m, "read");
    FbxImporter* imp = FbxImporter::Create(m, "");
    ASSERT_TRUE(imp->Initialize(out.c_str()) && imp->Import(scene));
    imp->Destroy();
    Str name;
    doc.GetString(name, A_OBJECT, 0, OBJ_NAME);
    FbxNode* node = scene->GetRootNode()->FindChild(name.Text(), true);
    ASSERT_NE(node, nullptr) << name.Text();
    for (const char* ch : {"X", "Y", "Z"}) {
      for (FbxAnimCurve* curve : {CurveOf(node->LclTranslation, ch), CurveOf(node->LclRotation, ch)}) {
        ASSERT_NE(curve, nullptr) << ch;
        ASSERT_EQ(curve->KeyGetCount(), solved) << ch;
        const double t0 = double(curve->KeyGetTime(0).Get());
        const double span = double(curve->KeyGetTime(solved - 1).Get()) - t0;
        ASSERT_GT(span, 0.0);
        EXPECT_NEAR(t0 / span, double(c.blind) / (kShot - 1 - c.blind), 1e-9) << ch;
      }
    }
    scene->Destroy();
  }
  UninstallPhaseForms();
}

}  // namespace
