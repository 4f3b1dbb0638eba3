// Image-coordinate upgrade of old scenes: the conversion table, shots of
// unknown size, the remembered refusal and the version that triggers it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/uihooks.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scene/docopen.h"
#include "scenedb/genkey.h"
#include "scenedb/iosvc.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scene/uvupgrade.h"

namespace {

// Raw layout of a DT_TRKKEY element: a frame and one image position. The tests copy it in and out
// as 12 bytes, so a new or wider field must change the literal 12 in Build and Key too.
struct TrkKey {
  int32_t frame;
  float u, v;
};
// Raw layout of a DT_BLIP element as far as these tests need it. The two floats must stay at byte
// offset 8; the trailing integers fill the element up to 32 bytes.
struct Blip32 {
  int32_t a, b;
  float u, v;
  int32_t rest[4];
};
// The element calls below pass 12 and 32 as plain numbers along with a pointer to these structs,
// so a different size would make them copy too much or too little.
static_assert(sizeof(TrkKey) == 12 && sizeof(Blip32) == 32, "element sizes");

class UvUpgradeTest : public DocTest {
 protected:
  // One shot of w x h stored size, its camera, a normal and a planar tracker,
  // field-of-view keys, lens keys, a blip and three presets.
  void Build(SceneDoc& d, int32_t w, int32_t h) {
    MakeScene(d);
    // Built outside undo recording, which lets ConversionTable require an empty undo list after
    // the upgrade.
    Unrecorded(d, [&] {
      d.SetInt(w, A_SHOT, 0, SHOT_IMGWIDTH);
      d.SetInt(h, A_SHOT, 0, SHOT_IMGHEIGHT);
      // The same key, with first component 0.1, goes into the shot and into each preset, so both
      // can be checked against one expected value.
      GenKey k{{0.1, 0, 0}, 0, 0};
      d.SetValue(DT_GENKEY, &k, 32, A_SHOT, 0, SHOT_PREDISTORT, 0);
      for (int32_t t = 0; t < 2; ++t) {
        d.MakeNode(A_TRACKER, t);
        const TrkKey key{0, 0.5f, 0.5f};
        d.MakeList(DT_TRKKEY, nullptr, 12, A_TRACKER, t, 2);
        d.SetValue(DT_TRKKEY, &key, 12, A_TRACKER, t, 2, 0);
        // Attribute 4 holds 4 for tracker 1, which makes it the planar one whose position must
        // stay as it is.
        d.SetInt(t == 1 ? 4 : 0, A_TRACKER, t, 4);
        GenKey size{{0.04, 0.08, 0}, 0, 0};
        d.MakeList(DT_GENKEY, &size, 32, A_TRACKER, t, 5);
        d.SetValue(DT_GENKEY, &size, 32, A_TRACKER, t, 5, 0);
        // Attribute 13 is the row of the tracker's camera; both trackers start on object 0.
        d.SetInt(0, A_TRACKER, t, 13);
      }
      // The two keys differ just in their second member. The one holding 1 is converted, the one
      // holding 0 keeps its angle.
      FOVKey on{0.8, 1, 0}, off{0.8, 0, 0};
      d.SetValue(DT_FOVKEY, &on, sizeof on, A_OBJECT, 0, OBJ_FOVSEED, 0);
      d.SetValue(DT_FOVKEY, &off, sizeof off, A_OBJECT, 0, OBJ_FOVSEED, 1);
      d.SetDouble(0.0, A_OBJECT, 0, OBJ_DISTORT);
      const Blip32 blip{0, 0, 0.5f, 0.5f, {}};
      d.MakeList(DT_BLIP, nullptr, 32, A_BLIP, 0, 0);
      d.SetValue(DT_BLIP, &blip, 32, A_BLIP, 0, 0, 0);
      for (int32_t p = 0; p < 3; ++p) {
        d.MakeNode(A_PREPSET, p);
        // Rows 0, 1 and 2 get shot numbers 1, 0 and -1. With a single shot only row 1 names an
        // existing one, so the list is wrong at both its upper and its lower bound.
        d.SetInt(p == 1 ? 0 : (p == 0 ? 1 : -1), A_PREPSET, p, 0);  // 1 == number of shots: no such shot
        d.MakeList(DT_GENKEY, &k, 32, A_PREPSET, p, SHOT_PREDISTORT);
        d.SetValue(DT_GENKEY, &k, 32, A_PREPSET, p, SHOT_PREDISTORT, 0);
      }
    });
  }
  static TrkKey Key(SceneDoc& d, int32_t t) {
    TrkKey k;
    d.GetValue(DT_TRKKEY, &k, 12, A_TRACKER, t, 2, 0);
    return k;
  }
  static double First(SceneDoc& d, int32_t t, int32_t r, int32_t a) {
    GenKey k;
    d.GetValue(DT_GENKEY, &k, 32, t, r, a, 0);
    return k.val[0];
  }
};

TEST_F(UvUpgradeTest, ConversionTable) {
  SceneDoc d;
  Build(d, 1920, 1080);
  EXPECT_EQ(UpgradeUvCoordinates(d), 1);
  // Positions shrink by (size - 1) / size on each axis: 1919/1920 across and 1079/1080 down.
  const double fx = 1919.0 / 1920.0, fy = 1079.0 / 1080.0;
  // The product is formed in double and then narrowed, and the comparison is exact, so a
  // conversion that rounds differently would fail here.
  EXPECT_EQ(Key(d, 0).u, static_cast<float>(0.5 * fx));
  EXPECT_EQ(Key(d, 0).v, static_cast<float>(0.5 * fy));
  EXPECT_EQ(Key(d, 1).u, 0.5f);  // planar: unchanged
  EXPECT_DOUBLE_EQ(First(d, A_TRACKER, 0, 5), 0.04 * fx);
  GenKey size;
  d.GetValue(DT_GENKEY, &size, 32, A_TRACKER, 0, 5, 0);
  EXPECT_DOUBLE_EQ(size.val[1], 0.08 * fy);
  // This coefficient is divided by the square of the horizontal factor, so it grows slightly while
  // positions shrink.
  EXPECT_DOUBLE_EQ(First(d, A_SHOT, 0, SHOT_PREDISTORT), 0.1 / (fx * fx));
  FOVKey on, off;
  d.GetValue(DT_FOVKEY, &on, sizeof on, A_OBJECT, 0, OBJ_FOVSEED, 0);
  d.GetValue(DT_FOVKEY, &off, sizeof off, A_OBJECT, 0, OBJ_FOVSEED, 1);
  // The angle is converted through the tangent of its half: 0.8 gives tan(0.4), which is divided
  // by fx and turned back into a full angle.
  EXPECT_DOUBLE_EQ(on.fov, 2 * std::atan(std::tan(0.4) / fx));
  EXPECT_DOUBLE_EQ(off.fov, 0.8);
  EXPECT_EQ(d.GetDouble(A_OBJECT, 0, OBJ_DISTORT), 0.0);
  Blip32 b;
  d.GetValue(DT_BLIP, &b, 32, A_BLIP, 0, 0, 0);
  EXPECT_EQ(b.u, static_cast<float>(0.5 * fx));
  EXPECT_EQ(b.v, static_cast<float>(0.5 * fy));
  // The presets naming no shot are gone; the one left was converted.
  ASSERT_EQ(d.GetCount(A_PREPSET), 1);
  // The surviving preset was row 1 and moved up to row 0 when the row before it was deleted.
  EXPECT_EQ(d.GetInt(A_PREPSET, 0, 0), 0);
  EXPECT_DOUBLE_EQ(First(d, A_PREPSET, 0, SHOT_PREDISTORT), 0.1 / (fx * fx));
  EXPECT_EQ(d.undolist.Count(), 0);
  ASSERT_GE(ui.status.size(), 2u);
  EXPECT_EQ(ui.status[0], "Updating UV coordinates, may take a little.");
  EXPECT_EQ(ui.status[1].rfind("Upgrade complete, ", 0), 0u);
}

TEST_F(UvUpgradeTest, UnknownSizesAskAndADeclineIsRemembered) {
  // Every shot unknown: a warning, nothing converted.
  {
    SceneDoc d;
    // One missing dimension is enough to make the size unknown, even though the height is valid.
    Build(d, 0, 1080);
    const std::string before = Dump(d);
    EXPECT_EQ(UpgradeUvCoordinates(d), 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole scene dumps.
    EXPECT_TRUE(Dump(d) == before);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].type, UIB_OK | UII_WARNING);
    EXPECT_EQ(ui.boxes[0].text.rfind("There are 1 of 1 shots", 0), 0u);
  }
  // One of two unknown: No leaves everything and is not asked again.
  for (int32_t answer : {UIA_NO, UIA_YES}) {
    SCOPED_TRACE(answer);
    SceneDoc d;
    Build(d, 1920, 1080);
    Unrecorded(d, [&] {
      d.CopyNodesFrom(1, d, A_SHOT, 1, -1, A_SHOT, 0, -1);
      // A width of 1 would give the factor 0/1 = 0, and the lens and angle conversions divide by
      // that factor. The copy of shot 0 has to come first, since it brings the width 1920 along.
      d.SetInt(1, A_SHOT, 1, SHOT_IMGWIDTH);  // too small to scale by
      d.SetInt(1, A_TRACKER, 1, 4);           // tracker 1: normal, on a camera of the unknown shot
      d.CopyNodesFrom(1, d, A_OBJECT, 1, -1, A_OBJECT, 0, -1);
      d.SetInt(1, A_OBJECT, 1, OBJ_SHOT);
      d.SetInt(1, A_TRACKER, 1, 13);
    });
    const std::string before = Dump(d);
    // The recorded boxes belong to the fixture and outlive each pass, so the earlier ones must go
    // before counting.
    ui.boxes.clear();
    ui.answers.push_back(answer);
    EXPECT_EQ(UpgradeUvCoordinates(d), answer == UIA_YES ? 1 : 0);
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].type, UIB_YESNO | UII_WARNING);
    EXPECT_EQ(ui.boxes[0].text.rfind("There are 1 of 2 shots", 0), 0u);
    EXPECT_EQ(Key(d, 1).u, 0.5f);  // the unknown shot's tracker never changes
    if (answer == UIA_NO) {
      EXPECT_TRUE(Dump(d) == before);
      // No second answer is queued. The unchanged box count shows that the refusal was remembered,
      // while the equal dump shows that it left no trace in the dumped scene.
      EXPECT_EQ(UpgradeUvCoordinates(d), 0);
      EXPECT_EQ(ui.boxes.size(), 1u);
    } else {
      EXPECT_EQ(Key(d, 0).u, static_cast<float>(0.5 * 1919 / 1920));
    }
  }
}

TEST_F(UvUpgradeTest, ImageSizeComesFirstFromTheShotsImage) {
  // Reports 100 x 50 for every shot, against the stored 1920 x 1080. The object is not handed to
  // anything below, so it takes effect through its construction alone and must exist before the
  // upgrade runs.
  struct SizeHooks : ScriptedDocHooks {
    bool ShotImageSize(SceneDoc&, int32_t, int32_t, int32_t& w, int32_t& h) override {
      w = 100;
      h = 50;
      return true;
    }
  } sized;
  SceneDoc d;
  Build(d, 1920, 1080);
  UpgradeUvCoordinates(d);
  // 99/100 = 0.99 and 49/50 = 0.98 come from the hook; the stored size would give about 0.9995 and
  // 0.9991.
  EXPECT_EQ(Key(d, 0).u, static_cast<float>(0.5 * 0.99));
  EXPECT_EQ(Key(d, 0).v, static_cast<float>(0.5 * 0.98));
  const ShotUvScale s = FindShotUvScale(d, 0);
  EXPECT_TRUE(s.known);
  EXPECT_EQ(s.w, 100);
}

TEST_F(UvUpgradeTest, OnlyFilesBeforeTheNewConventionAreConverted) {
  for (double version : {2022.12, 2023.01, 2023.1}) {
    SCOPED_TRACE(version);
    SceneDoc src;
    Build(src, 1920, 1080);
    // The version goes into the source scene before it is written, because opening the file
    // decides by the stored number.
    Unrecorded(src, [&] { src.SetDouble(version, A_SCENE, SCENE_VERSION); });
    const std::string path = File("uv.zvj");
    ASSERT_EQ(WriteScene(src, path.c_str()), 1);
    SceneDoc d;
    ASSERT_EQ(OpenScene(d, path.c_str(), false), 1);
    // An untouched 0.5 on the left means no conversion took place. That must hold exactly when the
    // version has reached the constant, so the versions listed above need no expected results of
    // their own.
    EXPECT_EQ(Key(d, 0).u == 0.5f, version >= kUvConventionVersion);
  }
}

}  // namespace
