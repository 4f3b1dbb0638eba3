// The lights of a perspective render: the default light, hidden lights,
// directional and point lights with their colours, the OpenGL light limit,
// an unknown light kind, and the light-model values.
#include "viewmodel/persp/perspcam.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/errlog.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

// Each test starts from a scene with an empty light list and a known ambient colour, then appends
// lights and reads back what PerspLightsOf makes of them.
class PerspLightTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    // suppress is a counter, so each increment around the edits needs its matching decrement.
    ++doc.suppress;
    if (doc.GetSafeType(A_LITE) != DT_NOD) doc.MakeNode(A_LITE);
    // The lowest byte is red: 0x00302010 means red 0x10, green 0x20 and blue 0x30, the order in
    // which the ambient check expects them.
    doc.SetInt(0x00302010, A_SCENE, SCENE_AMBIENTCOLOR);
    --doc.suppress;
  }
  void Light(int32_t kind, const Vector& pos, int32_t color, int32_t shown) {
    ++doc.suppress;
    // The count before the insertion is the index of the new light, so rows follow the order of
    // the calls.
    const int32_t i = doc.GetCount(A_LITE);
    doc.MakeNode(A_LITE, i);
    doc.SetInt(kind, A_LITE, i, LITE_KIND);
    doc.SetVector(pos, A_LITE, i, LITE_POS);
    doc.SetInt(color, A_LITE, i, LITE_COLOR);
    doc.SetInt(shown, A_LITE, i, LITE_SHOWN);
    --doc.suppress;
  }
  SceneDoc doc;
};

void ExpectVec(const float* got, std::initializer_list<double> want, double tol = 1e-7) {
  int k = 0;
  // Compares only as many components as the list holds. The macro evaluates k++ once, so k - 1 in
  // the message names the component just tested.
  for (double w : want) EXPECT_NEAR(got[k++], w, tol) << "component " << k - 1;
}

TEST_F(PerspLightTest, NoLightOrOneHiddenLightGivesTheDefaultLight) {
  // The length of (-5, 1, 10), since 25 + 1 + 100 = 126; the default light's direction is expected
  // normalised.
  const double n = std::sqrt(126.0);
  // The first pass has no light row and the second has one hidden row. Both must give the same
  // default light, whose row is -1 because it stands for no row in the scene.
  for (int hidden = 0; hidden < 2; ++hidden) {
    if (hidden) Light(0, Vector(1, 2, 3), 0x0000FF, 0);
    const PerspLighting l = PerspLightsOf(doc, 0, 8);
    ASSERT_EQ(l.lights.size(), 1u);
    EXPECT_TRUE(l.lights[0].viewerFixed);
    EXPECT_EQ(l.lights[0].row, -1);
    ExpectVec(l.lights[0].position, {-5 / n, 1 / n, 10 / n, 0});
    ExpectVec(l.lights[0].diffuse, {1, 1, 1, 1});
    ExpectVec(l.lights[0].ambient, {0, 0, 0, 1});
    ExpectVec(l.modelAmbient, {0x10 / 255.0, 0x20 / 255.0, 0x30 / 255.0, 1});
  }
  // Two hidden lights: only the light-model ambient.
  Light(1, Vector(0, 0, 1), 0xFFFFFF, 0);
  // The default light steps in for no row or a single hidden one, but not for two, so the list is
  // empty here.
  EXPECT_TRUE(PerspLightsOf(doc, 0, 8).lights.empty());
}

TEST_F(PerspLightTest, DirectionalAndPointLightsWithTheirColours) {
  // The direction has length 5 and comes out as (0, 0.6, 0.8) with w = 0, while a point light
  // keeps its position unscaled with w = 1.
  Light(1, Vector(0, 3, 4), 0x00FF8040, 1);
  Light(0, Vector(10, -2, 7), 0x000000FF, 0);
  Light(0, Vector(-1, 5, 2), 0x0080FF00, 1);
  SetPrefInt(PREF_enableTwoSided, 0);
  const PerspLighting l = PerspLightsOf(doc, 3, 8);
  ASSERT_EQ(l.lights.size(), 2u);
  EXPECT_EQ(l.lights[0].row, 0);
  EXPECT_FALSE(l.lights[0].viewerFixed);
  ExpectVec(l.lights[0].position, {0, 0.6, 0.8, 0});
  ExpectVec(l.lights[0].diffuse, {0x40 / 255.0, 0x80 / 255.0, 1, 1});
  // Hidden row 1 is skipped, but the visible light after it still reports its scene row 2 and not
  // its place in the list.
  EXPECT_EQ(l.lights[1].row, 2);
  ExpectVec(l.lights[1].position, {-1, 5, 2, 1});
  ExpectVec(l.lights[1].diffuse, {0, 1, 0x80 / 255.0, 1});
  ExpectVec(l.lights[1].ambient, {0, 0, 0, 1});
  EXPECT_EQ(l.twoSided, 0);
  // Rows at or beyond the OpenGL light count are not lit.
  EXPECT_EQ(PerspLightsOf(doc, 3, 2).lights.size(), 1u);
}

TEST_F(PerspLightTest, AnUnknownKindIsLitAsAPointLight) {
  Light(5, Vector(4, 4, 4), 0xFFFFFF, 1);
  const PerspLighting l = PerspLightsOf(doc, 0, 8);
  ASSERT_EQ(l.lights.size(), 1u);
  // The w of 1 and the unscaled position show that kind 5 takes the point light path.
  ExpectVec(l.lights[0].position, {4, 4, 4, 1});
}

}  // namespace

namespace {

TEST(PerspExtensions, WholeWordsOnly) {
  // The double space and the trailing spaces are deliberate: the search must step over empty gaps
  // and still stop at the end of the text.
  const char* list = "GL_ARB_multitexture GL_EXT_bgra  GL_ARB_texture_non_power_of_two   ";
  EXPECT_EQ(ExtensionListHas(list, "GL_EXT_bgra"), 1);
  EXPECT_EQ(ExtensionListHas(list, "GL_EXT_bgr"), 0);  // a prefix of a word
  EXPECT_EQ(ExtensionListHas(list, "GL_ARB_texture_non_power_of_two"), 1);
  EXPECT_EQ(ExtensionListHas(list, "GL_ARB_multi"), 0);
  EXPECT_EQ(ExtensionListHas(list, "GL_NV_fence"), 0);  // trailing spaces end the walk
  // An empty list and a null pointer both count as having no extensions.
  EXPECT_EQ(ExtensionListHas("", "GL_EXT_bgra"), 0);
  EXPECT_EQ(ExtensionListHas(nullptr, "GL_EXT_bgra"), 0);
  // A single word with no space after it must match as well.
  EXPECT_EQ(ExtensionListHas("GL_EXT_bgra", "GL_EXT_bgra"), 1);
}

}  // namespace
