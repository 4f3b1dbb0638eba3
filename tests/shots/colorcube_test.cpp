#include "shots/colorcube.h"

#include <gtest/gtest.h>

#include <string>

#include "scene/doc.h"
#include "scene/newshot.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

// A shot made through the program's hooks, edited and written as cubes.
class ColorCubeSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = SetShotHooks(&hooks);
    doc.suppress = 1;
    for (int32_t t = 0; t < A_NUM_TABLES; ++t) doc.MakeNode(t);
    NewShot(doc, &s);
  }
  void TearDown() override { SetShotHooks(previous); }
  PrepShotHooks hooks;
  ShotHooks* previous = nullptr;
  SceneDoc doc;
  int32_t s = -1;
  TempDir dir;
  std::string why;
};

TEST_F(ColorCubeSceneTest, ReadsTheShotAtTheFrame) {
  KeyShotPreColor(doc, s, 10, 0.0);  // grey from frame 10 on
  SetShotLevelsKey(doc, s, 0, 0, 0.5, 1);
  doc.SetInt(kCurveR, A_SHOT, s, SHOT_CURVEENA);
  SetShotCurvePoint(doc, s, 1, 1, 0, 1.0, 0.5);  // red ends at half
  ColorSettingsEval e;
  ASSERT_TRUE(BuildColorSettingsEval(doc, s, 10, e, &why)) << why;
  EXPECT_EQ(e.saturation, 0.0);
  ASSERT_EQ(e.curves.ch[1].x.size(), 2u);
  EXPECT_EQ(e.curves.ch[1].y[1], 0.5);
  EXPECT_TRUE(e.curves.ch[2].Empty());  // disabled
  const std::string path = dir.File("shot.cube");
  ASSERT_TRUE(WriteShotColorSettingsCube(doc, s, 10, 8, path.c_str(), &why)) << why;
  EXPECT_EQ(ReadBytes(path).substr(0, 14), "LUT_3D_SIZE 8\n");
  // At frame 0 saturation is 1: per-channel stages only, a 1-D table.
  ASSERT_TRUE(WriteShotColorSettingsCube(doc, s, 0, 8, path.c_str(), &why)) << why;
  EXPECT_EQ(ReadBytes(path).substr(0, 15), "LUT_1D_SIZE 64\n");
  ASSERT_TRUE(WriteShotKurvesCube(doc, s, 0, 8, path.c_str(), &why)) << why;
  EXPECT_EQ(ReadBytes(path).substr(0, 16), "LUT_1D_SIZE 128\n");
  // White equal to black has no finite mapping.
  SetShotLevelsKey(doc, s, 0, 0.5, 0.5, 0.5);
  EXPECT_FALSE(WriteShotColorSettingsCube(doc, s, 0, 8, path.c_str(), &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
