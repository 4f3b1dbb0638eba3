// The named reads of stored scene values the windows show, and the undo
// steps around a window's edits.
#include "viewmodel/base/docvalues.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "scene/scnattr.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/testkit.h"
#include "viewmodel/base/dlgstep.h"
#include "viewmodel/panels/flexpanel.h"
#include "viewmodel/panels/geohpanel.h"

namespace {

// Gives each test a document filled by MakeScene. The base SetUp runs before the scene is built,
// and tests compare whole-document dumps or the newest undo name to see what an edit left behind.
class DocValuesTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
  }
  // suppress is a counter, so these calls can nest. It is lowered only after f returns, and a
  // fatal assertion inside f leaves just the lambda, so the count still comes back down.
  template <class F>
  void Quietly(F f) {
    ++doc.suppress;
    f();
    --doc.suppress;
  }
  // An empty string means there is no step to undo.
  std::string Newest() const {
    Str s;
    return doc.GetUndoText(s, 0) ? s.Text() : "";
  }
  SceneDoc doc;
};

// Each reader against a value written with its own type, the same slot
// holding another type, and a shot that does not exist.
TEST_F(DocValuesTest, ShotReadsAnswerTheStoredValueElseTheirDefault) {
  const int32_t s = doc.activeShot;
  ASSERT_TRUE(IsShotRow(doc, s));
  // A second row whose slots hold texts.
  const int32_t other = ShotRowCount(doc);
  Quietly([&] { doc.MakeNode(A_SHOT, other); });
  ASSERT_TRUE(ShotRowExists(doc, other));
  EXPECT_FALSE(ShotRowExists(doc, other + 1));
  // The isInt flag picks the setter, and a double holds the small whole numbers exactly. For
  // readers that return an optional, value_or(-1) turns a missing value into -1, so a default of
  // -1 in the table means no value, not a stored number.
  const struct {
    const char* name;
    int32_t attr;
    bool isInt;  // else a double
    double stored, dflt;
    std::function<double(int32_t)> read;
  } cases[] = {
      {"start", SHOT_START, true, 12, 0, [&](int32_t r) { return ShotStartFrame(doc, r); }},
      {"end", SHOT_END, true, 140, 0, [&](int32_t r) { return ShotEndFrame(doc, r); }},
      {"aspect", SHOT_ASPECT, false, 2.39, 0, [&](int32_t r) { return ShotImageAspect(doc, r); }},
      {"shutter angle", SHOT_SHUTTERANGLE, false, 172.8, 0, [&](int32_t r) { return ShotShutterAngle(doc, r); }},
      {"shutter phase", SHOT_SHUTTERPHASE, false, -45, 0, [&](int32_t r) { return ShotShutterPhase(doc, r); }},
      {"stereo eye", SHOT_STEREO, true, 2, 0, [&](int32_t r) { return ShotStereoEye(doc, r); }},
      {"subsample", SHOT_PRESUB, true, 4, 0, [&](int32_t r) { return ShotPrepSubsample(doc, r); }},
      {"max scale", SHOT_GYRO_MAXSCL, false, 1.25, -1,
       [&](int32_t r) { return ShotStabilizeMaxScale(doc, r).value_or(-1); }},
      {"out width", SHOT_GYRO_OUTHRES, true, 1920, -1, [&](int32_t r) { return ShotOutputWidth(doc, r).value_or(-1); }},
      {"out height", SHOT_GYRO_OUTVRES, true, 804, -1,
       [&](int32_t r) { return ShotOutputHeight(doc, r).value_or(-1); }},
      {"out aspect", SHOT_GYRO_OUTASP, false, 1.5, -1, [&](int32_t r) { return ShotOutputAspect(doc, r).value_or(-1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Quietly([&] {
      if (c.isInt)
        doc.SetInt(static_cast<int32_t>(c.stored), A_SHOT, s, c.attr);
      else
        doc.SetDouble(c.stored, A_SHOT, s, c.attr);
    });
    EXPECT_EQ(c.read(s), c.stored);
    // Both ends of the range are tried: -1, and the first index past the last row, counted after
    // the second row was added.
    EXPECT_EQ(c.read(-1), c.dflt);
    EXPECT_EQ(c.read(ShotRowCount(doc)), c.dflt);
    // The slot now exists but holds a text, so a reader that skipped the type check would not give
    // its default. For the aspect, row s still reads 2.39 while this row reads 0.
    Quietly([&] { doc.SetString("x", A_SHOT, other, c.attr); });
    EXPECT_EQ(c.read(other), c.dflt);
  }
}

TEST_F(DocValuesTest, ShotSetupAndNamesReadTheirRows) {
  const int32_t s = doc.activeShot;
  // Interlace and source depth get the different values 2 and 3, so a reader that mixed up the two
  // attributes would be caught.
  Quietly([&] {
    doc.SetInt(2, A_SHOT, s, SHOT_INTLC);
    doc.SetInt(1, A_SHOT, s, SHOT_360VR);
    doc.SetInt(3, A_SHOT, s, SHOT_16BITSRC);
    doc.SetInt(1, A_SHOT, s, SHOT_KEEPALPHA);
    doc.SetInt(0, A_SHOT, s, SHOT_MATCHFNO);
    doc.SetInt(1, A_SHOT, s, SHOT_ROLLENA);
    doc.SetDouble(23.976, A_SHOT, s, SHOT_RATE);
    doc.SetString("", A_SHOT, s, SHOT_ALPHANAME);
  });
  ShotSetupShown v = ShotSetupShownOf(doc, s);
  EXPECT_EQ(v.interlace, 2);
  EXPECT_EQ(v.vr360, 1);
  EXPECT_EQ(v.sourceDepth, 3);
  EXPECT_TRUE(v.keepAlpha);
  EXPECT_FALSE(v.matchFrameNumbers);
  EXPECT_TRUE(v.rollingShutter);
  EXPECT_EQ(v.rate, 23.976);
  EXPECT_FALSE(v.alphaSequence);  // an empty name is no sequence
  Quietly([&] { doc.SetString("alpha_####.png", A_SHOT, s, SHOT_ALPHANAME); });
  EXPECT_TRUE(ShotSetupShownOf(doc, s).alphaSequence);
  EXPECT_TRUE(ShotHasAlphaSequence(doc, s));

  Quietly([&] {
    doc.SetString("2027-01-02T10:00:00", A_SCENE, SCENE_CTIME);
    doc.SetString("Blender", A_SCENE, SCENE_EXPTYPE);
    doc.SetInt(3, A_SCENE, SCENE_CURPANEL);
  });
  EXPECT_EQ(SceneCreatedText(doc), "2027-01-02T10:00:00");
  EXPECT_EQ(SceneExportType(doc), "Blender");
  EXPECT_EQ(SceneStoredPanel(doc), 3);
  // A document without a scene set up answers -1 for the panel, which cannot be confused with a
  // stored panel 0, and an empty text for the time.
  const SceneDoc empty;
  EXPECT_EQ(SceneStoredPanel(empty), -1);
  EXPECT_EQ(SceneModifiedText(empty), "");

  Quietly([&] {
    // Rows 0 and 2 belong to shot s and row 1 to the next number, so the names must be filtered by
    // the stored shot and come back in row order, Left before Right.
    for (int32_t r = 0; r < 3; ++r) {
      doc.MakeNode(A_PREPSET, r);
      doc.SetInt(r == 1 ? s + 1 : s, A_PREPSET, r, PREPSET_SHOT);
      doc.SetString(r == 0 ? "Left" : r == 1 ? "Other" : "Right", A_PREPSET, r, PREPSET_NAME);
    }
  });
  EXPECT_EQ(ShotPrepSetNames(doc, s), (std::vector<std::string>{"Left", "Right"}));
  EXPECT_EQ(ShotPrepSetNames(doc, s + 1), (std::vector<std::string>{"Other"}));

  const int32_t o = doc.activeObject;
  Quietly([&] { doc.SetDouble(12.5, A_OBJECT, o, OBJ_WLDSZ); });
  EXPECT_EQ(ObjectWorldSize(doc, o), 12.5);
  // Without a third argument a missing object reads as 100; the next line passes 7 and gets 7
  // back. The index there is one past the last object.
  EXPECT_EQ(ObjectWorldSize(doc, -1), 100.0);
  EXPECT_EQ(ObjectWorldSize(doc, doc.GetSafeCount(A_OBJECT), 7.0), 7.0);
}

TEST_F(DocValuesTest, MeshListsCountOnlyListsWithEntries) {
  const int32_t m = MeshRowCount(doc);
  Quietly([&] {
    doc.MakeNode(A_MESH, m);
    const Vector n(0, 0, 1);
    doc.MakeList(DT_VEC, &n, static_cast<int32_t>(sizeof n), A_MESH, m, MESH_NORMAL);  // present but empty
    const Point p(0.5, 0.25);
    doc.MakeList(DT_POINT, &p, static_cast<int32_t>(sizeof p), A_MESH, m, MESH_TEXC);
    // MakeList alone leaves the list empty, as with the normals above. This one inserted entry is
    // what makes texCoords true.
    doc.InsertItems(1, A_MESH, m, MESH_TEXC, 0);
    doc.SetInt(7, A_MESH, m, MESH_VTXCOLOR);  // not a list
  });
  ASSERT_EQ(MeshRowCount(doc), m + 1);
  const MeshVertexLists l = MeshVertexListsOf(doc, m);
  EXPECT_FALSE(l.normals);
  EXPECT_TRUE(l.texCoords);
  EXPECT_FALSE(l.colors);
  // The row after the last mesh does not exist and reads as having no lists.
  EXPECT_FALSE(MeshVertexListsOf(doc, m + 1).texCoords);
}

// A confirmed dialog is one step under its name that undoes to the bytes
// before it; a cancelled one leaves the bytes and the step list as they were.
TEST_F(DocValuesTest, DialogAndEditStepsKeepOrRollBackTheEdits) {
  // Both runners must keep the same contract, so they share one body. The second pass starts from
  // the same bytes because the first ends by undoing its step.
  for (const bool dialog : {true, false}) {
    SCOPED_TRACE(dialog ? "dialog" : "edit");
    const auto run = dialog ? RunDialogStep : RunEditStep;
    const std::string before = Dump(doc), newest = Newest();
    // A dialog's edits are steps of their own inside it; plain edits are not.
    const auto edit = [&](int32_t attr, int32_t v) {
      // The inner steps carry the name "edit", so the later checks of the newest name show whether
      // they were folded into the outer step or left behind.
      if (dialog) doc.BeginUndo();
      doc.SetInt(v, A_SHOT, doc.activeShot, attr);
      if (dialog) doc.AcceptUndo("edit");
    };
    // A callback that returns false makes the runner return false and roll back the edit it had
    // already made.
    EXPECT_FALSE(run(doc, "Cancelled", [&] {
      edit(SHOT_START, 77);
      return false;
    }));
    EXPECT_EQ(Dump(doc), before);
    EXPECT_EQ(Newest(), newest);
    EXPECT_TRUE(run(doc, "Kept", [&] {
      edit(SHOT_START, 77);
      edit(SHOT_END, 99);
      return true;
    }));
    EXPECT_EQ(Newest(), "Kept");
    EXPECT_EQ(ShotStartFrame(doc, doc.activeShot), 77);
    EXPECT_EQ(ShotEndFrame(doc, doc.activeShot), 99);
    // The two edits, 77 for the start and 99 for the end, go back with a single undo, so they were
    // kept as one step.
    doc.UndoStep();
    EXPECT_EQ(Dump(doc), before);
  }
}

TEST_F(DocValuesTest, SceneInfoChangesAsOneStepOnlyWhenItDiffers) {
  const std::string before = Dump(doc);
  ASSERT_TRUE(ChangeSceneInfo(doc, "shot on a crane"));
  EXPECT_EQ(Newest(), "Set File/Scene Info");
  Str info;
  GetSceneInfo(doc, info);
  EXPECT_STREQ(info.Text(), "shot on a crane");
  const std::string after = Dump(doc);
  // Storing the text already there returns false and leaves the dump unchanged, the undo below
  // then reaching the original bytes in one go.
  EXPECT_FALSE(ChangeSceneInfo(doc, "shot on a crane"));
  EXPECT_EQ(Dump(doc), after);
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
}

TEST_F(DocValuesTest, CurveTrackSettingsRoundTripAndDefaultWithoutACurve) {
  // There is no curve row 0 yet, so has is false and the settings are the defaults.
  CurveTrackSettings none = CurveTrackSettingsOf(doc, 0);
  EXPECT_FALSE(none.has);
  EXPECT_EQ(none.filterSize, 3);
  EXPECT_EQ(none.searchWidth, 5);
  EXPECT_EQ(none.sharpness, 0.5);
  EXPECT_EQ(none.reject, 0.5);
  const std::string before = Dump(doc);
  // Storing needs an existing curve: the call reports false and does not create the row.
  EXPECT_FALSE(StoreCurveTrackSettings(doc, 0, none));
  EXPECT_EQ(Dump(doc), before);

  Quietly([&] {
    // A curve with only a name already counts as present, while its settings still read as the
    // defaults.
    doc.MakeNode(A_CURVE, 0);
    doc.SetString("Jaw", A_CURVE, 0, CURVE_NAME);
  });
  CurveTrackSettings set = CurveTrackSettingsOf(doc, 0);
  EXPECT_TRUE(set.has);
  EXPECT_EQ(set.name, "Jaw");
  EXPECT_EQ(set.filterSize, 3);  // nothing stored yet
  set.filterSize = 4.5;
  // The fraction is cut off, not rounded: 9.7 comes back as 9, where rounding would give 10.
  set.searchWidth = 9.7;  // stored as a whole number
  set.sharpness = 0.25;
  // This value, 4.5 and 0.25 are exact in binary, so the equality checks below need no tolerance.
  set.reject = 0.125;
  Quietly([&] { EXPECT_TRUE(StoreCurveTrackSettings(doc, 0, set)); });
  EXPECT_EQ(doc.GetSafeType(A_CURVE, 0, CURVE_SRCHWID), DT_INT);
  const CurveTrackSettings back = CurveTrackSettingsOf(doc, 0);
  EXPECT_EQ(back.filterSize, 4.5);
  EXPECT_EQ(back.searchWidth, 9);
  EXPECT_EQ(back.sharpness, 0.25);
  EXPECT_EQ(back.reject, 0.125);
}

TEST_F(DocValuesTest, GeoHPanelShowsTheScenesDirectionAndTheShotsChannel) {
  GeoHShotShown v = GeoHPanelShotShown(doc);
  EXPECT_FALSE(v.backwards);
  Quietly([&] {
    doc.SetInt(1, A_SCENE, SCENE_GEOHBWD);
    doc.SetInt(2, A_SHOT, doc.activeShot, SHOT_GEOHCHAN);
    // The panel's alphaPolarity is read from this attribute, and -1 checks that the sign survives.
    doc.SetInt(-1, A_SHOT, doc.activeShot, SHOT_SETTING116);
  });
  v = GeoHPanelShotShown(doc);
  EXPECT_TRUE(v.backwards);
  EXPECT_EQ(v.channel, 2);
  EXPECT_EQ(v.alphaPolarity, -1);
  // Channel and polarity belong to the shot row, so with no active shot both fall back to 0
  // instead of keeping the 2 and -1 shown before.
  doc.activeShot = -1;
  v = GeoHPanelShotShown(doc);
  EXPECT_EQ(v.channel, 0);
  EXPECT_EQ(v.alphaPolarity, 0);
}

}  // namespace
