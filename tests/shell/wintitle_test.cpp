/*
 * Checks the window title at two levels: built from plain strings, then built from a scene
 * document. The string cases pin down the layout of file, program with build, object, shot and an
 * optional VR suffix. The document case then shows that the active shot's and active object's
 * attributes reach that same layout.
 */
#include "shell/wintitle.h"

#include <gtest/gtest.h>

#include "scene/objects.h"
#include "scene/objtab.h"
#include "scene/testkit.h"
#include "scenedb/shotattr.h"

namespace {

TEST(WindowTitleTest, VersionTexts) {
  Str v;
  VersionText(v);
  EXPECT_STREQ(v.Text(), "Zentrovue 2024 Build 1057 64-bit");
  VersionBannerText(v);
  EXPECT_STREQ(v.Text(), "Zentrovue 2024 aka 2310 (2023.10.1057), compiled Oct 18 2023 11:21:46.\n");
}

// A null or empty file reads "Unnamed". Otherwise the folder, with either kind of slash, and the
// last extension are dropped, so "street.v2.zvj" keeps "street.v2". An empty object or shot keeps
// its separators, hence the doubled space in the last title.
TEST(WindowTitleTest, Fields) {
  struct Case {
    const char* file;
    const char* object;
    const char* shot;
    bool vr;
    const char* title;
  } cases[] = {
      {nullptr, "Camera01", "shot.mov", false, "Unnamed - Zentrovue 2024 Build 1057 64-bit - Camera01 - shot.mov"},
      {"", "Camera01", "a.mov", false, "Unnamed - Zentrovue 2024 Build 1057 64-bit - Camera01 - a.mov"},
      {"/home/u/scenes/street.v2.zvj", "Car", "b.mov", true,
       "street.v2 - Zentrovue 2024 Build 1057 64-bit - Car - b.mov (360VR)"},
      {"C:\\work\\pan.zvj", "Camera01", "", false, "pan - Zentrovue 2024 Build 1057 64-bit - Camera01 - "},
      {"noext", "", "", false, "noext - Zentrovue 2024 Build 1057 64-bit -  - "},
  };
  for (const Case& k : cases) {
    Str t;
    WindowTitleText(k.file, k.object, k.shot, k.vr, t);
    EXPECT_STREQ(t.Text(), k.title);
  }
}

TEST(WindowTitleTest, FromDocument) {
  SceneDoc doc;
  shottest::MakeSceneTables(doc);
  const int32_t shot = shottest::MakeShot(doc);
  ASSERT_GE(shot, 0);
  doc.activeShot = shot;
  Unrecorded(doc, [&] { doc.SetString("/shots/plate.mov", A_SHOT, shot, SHOT_NAME); });
  Str t;
  DocWindowTitle(doc, nullptr, t);  // an object without a name
  EXPECT_STREQ(t.Text(), "Unnamed - Zentrovue 2024 Build 1057 64-bit -  - /shots/plate.mov");
  if (doc.GetSafeType(A_OBJECT, doc.activeObject) == DT_NOD) {
    Unrecorded(doc, [&] { doc.SetString("Camera01", A_OBJECT, doc.activeObject, OBJ_NAME); });
    DocWindowTitle(doc, "/a/b.zvj", t);
    EXPECT_STREQ(t.Text(), "b - Zentrovue 2024 Build 1057 64-bit - Camera01 - /shots/plate.mov");
  }

  // Bit 0 alone decides the suffix, so 3 shows it and 2 does not. The same string is reused, so
  // going from 3 to 2 also shows that old text is replaced.
  for (int32_t bits : {1, 3, 2, 0}) {
    Unrecorded(doc, [&] { doc.SetInt(bits, A_SHOT, shot, SHOT_360VR); });
    DocWindowTitle(doc, "x.zvj", t);
    const bool vr = (bits & 1) != 0;
    EXPECT_EQ(std::string(t.Text()).find(" (360VR)") != std::string::npos, vr) << bits;
  }
}

}  // namespace
