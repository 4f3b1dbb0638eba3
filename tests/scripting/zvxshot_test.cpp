// Shots in scripts: the values a script writes go through the shot's writers,
// and one out of their range is refused with the script's error.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "scripting/testkit.h"

namespace {

class ScriptShots : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
  }

  SceneHost host;
  SceneDoc doc;
};

TEST_F(ScriptShots, AnAspectOutOfRangeIsRefusedAndTheShotKeepsItsOwn) {
  ++doc.suppress;
  doc.SetDouble(1.5, A_SHOT, 0, SHOT_REFASP);
  --doc.suppress;
  RunScriptCases(doc, host,
                 {
                     {"s = Shot[1] s.aspect = -1", "", "an aspect is a finite number, 0 or more"},
                     {"s = Shot[1] s.aspect = -0.001", "", "an aspect is a finite number, 0 or more"},
                 });
  EXPECT_EQ(doc.GetDouble(A_SHOT, 0, SHOT_REFASP), 1.5);
  RunScriptCases(doc, host, {{"s = Shot[1] s.aspect = 2.35", "", ""}});
  EXPECT_EQ(doc.GetDouble(A_SHOT, 0, SHOT_REFASP), 2.35);
}

TEST_F(ScriptShots, AlphaNamesAreStoredAsGiven) {
  RunScriptCases(doc, host, {{"s = Shot[1] s.alphaName = \"C:/mattes/a_####.png\"", "", ""}});
  EXPECT_EQ(SlotText(doc, A_SHOT, 0, SHOT_ALPHANAME), "C:/mattes/a_####.png");
}

}  // namespace
