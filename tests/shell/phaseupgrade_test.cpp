// Phase rows of older releases opened as a scene file with the hooks the
// program and batch runs install: every kind whose parameters changed over the
// releases is written in its old layout, the file opened, and each row holds
// the new layout with the values its upgrade gives; the opening reports the
// update. A current file opens with no report.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "phases/kindkit.h"
#include "phases/phaserows.h"
#include "phases/phvshift.h"
#include "scene/docopen.h"
#include "scenedb/iosvc.h"
#include "shell/hooktable.h"
#include "prefs/prefs.h"
#include "prefs/testkit.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

namespace {

using kindkit::AddRow;
using kindkit::Edit;

struct Case {
  const char* what;
  int32_t kind;
  // Turns a freshly added row into its old form. It runs inside Edit, on a row that already has
  // the current layout.
  std::function<void(SceneDoc&, int32_t row, PhaseNode&)> makeOld;
  int32_t count;  // parameters after the upgrade
  std::function<void(PhaseNode&)> check;
};

// Cuts a row back to its first n parameters. Deleting from the end leaves the lower slots where
// they are: with 4 parameters and n = 3, only slot PHASE_PARAM0 + 3 goes. A row that has n or
// fewer is left alone.
void Keep(SceneDoc& doc, int32_t row, PhaseNode& ph, int32_t n) {
  while (ph.NParam() > n) doc.DeleteItems(1, A_PHASE, row, PHASE_PARAM0 + ph.NParam() - 1);
}

// The order matters: the test adds one row per entry and later pairs rows[i] with kCases[i]. Where
// Keep(n) leaves parameters 0 to n - 1, the first one the upgrade has to add is index n, which is
// why VSP_HONORILLUM serves both as a count and as an index.
const Case kCases[] = {
    {"clean start", 2, [](SceneDoc& d, int32_t r, PhaseNode& p) { Keep(d, r, p, 0); }, 1,
     [](PhaseNode& p) { EXPECT_EQ(p.GetParamInt(0), 0); }},
    {"path lock change", 9, [](SceneDoc& d, int32_t r, PhaseNode& p) { Keep(d, r, p, 11); }, 12,
     [](PhaseNode& p) { EXPECT_EQ(p.GetParamInt(11), 0); }},
    {"distortion: calculate and set", 10,
     [](SceneDoc& d, int32_t r, PhaseNode& p) {
       // With 1 in both parameter 0 and parameter 2 of the old three, the upgraded row must read 3
       // in parameter 0, while the 0.125 in parameter 1 survives.
       Keep(d, r, p, 3);
       p.SetParamInt(0, 1);
       p.SetParamDouble(1, 0.125);
       p.SetParamInt(2, 1);
     },
     9,
     [](PhaseNode& p) {
       EXPECT_EQ(p.GetParamInt(0), 3);
       EXPECT_EQ(p.GetParamDouble(1), 0.125);
     }},
    {"solver options", 12, [](SceneDoc& d, int32_t r, PhaseNode& p) { Keep(d, r, p, 10); }, 11,
     [](PhaseNode& p) { EXPECT_EQ(p.GetParamInt(10), -1); }},
    {"tracker mode: a plain weight", 13,
     [](SceneDoc& d, int32_t r, PhaseNode&) {
       // The slot is emptied before the number is written, so the parameter is a plain double
       // instead of a curve. The upgrade has to make it animated without changing its value, here
       // read at 7. The number of parameters is not checked, hence the -1 below.
       d.PutNode(nullptr, A_PHASE, r, PHASE_PARAM0 + 6);
       d.SetDouble(0.75, A_PHASE, r, PHASE_PARAM0 + 6);
     },
     -1,
     [](PhaseNode& p) {
       EXPECT_TRUE(p.IsParamAnimated(6));
       EXPECT_EQ(p.GetParamAt(6, 7), 0.75);
     }},
    {"filter", 16, [](SceneDoc& d, int32_t r, PhaseNode& p) { Keep(d, r, p, 11); }, 15,
     [](PhaseNode& p) {
       EXPECT_EQ(p.GetParamAt(11, 3), 5.0);
       EXPECT_EQ(p.GetParamInt(12), 0);
       EXPECT_EQ(p.GetParamAt(13, 3), 1.0);
       EXPECT_EQ(p.GetParamInt(14), 0);
     }},
    {"path blend", 25, [](SceneDoc& d, int32_t r, PhaseNode& p) { Keep(d, r, p, 3); }, 4,
     [](PhaseNode& p) { EXPECT_EQ(p.GetParamInt(3), 0); }},
    {"drop on mesh", 29, [](SceneDoc& d, int32_t r, PhaseNode& p) { Keep(d, r, p, 1); }, 2,
     [](PhaseNode& p) { EXPECT_EQ(p.GetParamInt(1), 1); }},
    {"stereo values in radians", 34,
     [](SceneDoc& d, int32_t r, PhaseNode& p) {
       Keep(d, r, p, 12);
       // 0.5 radians must come back as about 28.648 degrees. The check allows 1e-12 for rounding
       // in the conversion.
       p.InitParamCurve(2, 0.5);
     },
     13,
     [](PhaseNode& p) {
       EXPECT_NEAR(p.GetParamAt(2, 0), 0.5 * 57.29577951308232, 1e-12);
       EXPECT_EQ(p.GetParamAt(12, 0), 1.0);
     }},
    {"tracker distance", 44, [](SceneDoc& d, int32_t r, PhaseNode& p) { Keep(d, r, p, 3); }, 4,
     [](PhaseNode& p) { EXPECT_EQ(p.GetParamInt(3), 0); }},
    {"set path", 46, [](SceneDoc& d, int32_t r, PhaseNode& p) { Keep(d, r, p, 14); }, 15,
     [](PhaseNode& p) { EXPECT_EQ(p.GetParamInt(14), 0); }},
    {"view shift", PHASE_KIND_VIEWSHIFT, [](SceneDoc& d, int32_t r, PhaseNode& p) { Keep(d, r, p, VSP_HONORILLUM); },
     VSP_HONORILLUM + 1, [](PhaseNode& p) { EXPECT_EQ(p.GetParamInt(VSP_HONORILLUM), 0); }},
};

// The members are constructed before SetUp and destroyed after TearDown, so the preference is set
// while ScopedPrefs is in place, and the hooks are gone before the helpers are.
class PhaseUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallBatchHookTable();
    SetPrefInt(PREF_notifyUpd, 1);
  }
  void TearDown() override { UninstallBatchHookTable(); }
  ScopedPrefs prefs;
  TempDir dir;
  ScriptedUi ui;
};

TEST_F(PhaseUpgrade, OldRowsOfEveryKindOpenInTheNewLayout) {
  const std::string path = dir.File("old.zvj");
  std::vector<int32_t> rows;
  {
    // The scene that wrote the file ends with this block, so what is checked below can only come
    // from the file.
    phtest::PhaseScene ps;
    for (const Case& c : kCases) {
      const int32_t r = AddRow(ps.doc, c.kind);
      Edit(ps.doc, [&] {
        // The node from MakePhase is a temporary that lives until makeOld returns; makeOld must
        // not keep the reference.
        c.makeOld(ps.doc, r, *MakePhase(ps.doc, r));
        return 0;
      });
      rows.push_back(r);
    }
    ASSERT_EQ(WriteScene(ps.doc, path.c_str()), 1);
  }
  SceneDoc doc;
  ASSERT_EQ(OpenScene(doc, path.c_str(), true), 1);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    const Case& c = kCases[i];
    SCOPED_TRACE(c.what);
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, rows[i]);
    ASSERT_TRUE(ph);
    EXPECT_EQ(ph->Kind(), c.kind);
    if (c.count >= 0) EXPECT_EQ(ph->NParam(), c.count);
    c.check(*ph);
  }
  bool reported = false;
  // rfind with position 0 matches only at the start of the text, so this is a prefix test.
  for (const auto& b : ui.boxes) reported |= b.text.rfind("File version updated", 0) == 0;
  EXPECT_TRUE(reported);

  // Written again, the scene is current: no report the second time.
  const std::string again = dir.File("again.zvj");
  ASSERT_EQ(WriteScene(doc, again.c_str()), 1);
  // The report of the first opening is still in the list and would fail the check below.
  ui.boxes.clear();
  SceneDoc second;
  ASSERT_EQ(OpenScene(second, again.c_str(), true), 1);
  for (const auto& b : ui.boxes) EXPECT_NE(b.text.rfind("File version updated", 0), 0u) << b.text;
}

}  // namespace
