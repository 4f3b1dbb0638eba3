// The lens and colour commands and the lens pages' model: lens-model rows and
// their undo step, the solver's distortion taken over, lens files, the
// advanced pages' slots and spinners, the .cube writer and the Kurves
// right-click; the format pages' tracker and stabiliser buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/uihooks.h"
#include "lens/lensparms.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/objattr.h"
#include "scenedb/shotattr.h"
#include "shots/prepckl.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "support/trkscene.h"
#include "support/undosteps.h"
#include "viewmodel/prep/preplens.h"
#include "viewmodel/prep/prepui.h"

namespace {

std::string Newest(const SceneDoc& doc) { return NewestUndo(doc); }
int32_t Steps(const SceneDoc& doc) { return UndoSteps(doc); }

// Answers every message box with a chosen answer and keeps the texts.
class Answer : public UiHooks {
 public:
  // Texts are kept in call order, so a test can count the boxes shown by the size of the list as
  // well as check their wording.
  int32_t MessageBox(const char*, const char* text, int32_t) override {
    texts.push_back(text);
    return answer;
  }
  int32_t answer = UIA_OK;
  std::vector<std::string> texts;
};

// Picks a file (open or save) and keeps what was offered.
class Pick : public DocHooks {
 public:
  // The path arrives holding the name the program proposes, so it must be recorded before Assign
  // overwrites it. The title and filter are recorded before the answer is looked at, which lets a
  // test read them after a cancelled chooser too.
  bool AskFileName(SceneDoc&, bool save, Str& path, const char* f, const char* title, const char*) override {
    asked = title, offered = path.Text() ? path.Text() : "", filter = f, saved = save;
    if (answer.empty()) return false;
    path.Assign(answer.c_str());
    return true;
  }
  // An empty answer stands for Cancel: AskFileName then returns false and leaves the path as it
  // came in. The other strings hold the latest call only.
  std::string answer, asked, offered, filter;
  bool saved = false;
};

class ShownPages : public PrepUI {
 public:
  using PrepUI::PrepUI;
  // Builds no real page. It moves the current page as a shown page would, so later commands run
  // against it, and logs each request in order.
  void ShowPage(int32_t p) override {
    page = p;
    shown.push_back(p);
  }
  std::vector<int32_t> shown;
};

int32_t LensType(const SceneDoc& doc, int32_t shot) { return doc.GetInt(A_SHOT, shot, SHOT_PRELENSTYPE); }

}  // namespace

TEST(PrepLens, ModelRowsStandForTheirModels) {
  // The rows do not follow the model numbers: row 1 is model 4 and row 3 is model 6. From row 6 on
  // the model is the row plus one. Both lookups must agree with this order, or the list would show
  // one model and store another.
  const int32_t models[] = {1, 4, 2, 6, 3, 5, 7, 8, 9, 10, 11, 12};
  const std::vector<std::string> rows = PrepLensModelRows();
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[1], "Radial+Squash");
  EXPECT_EQ(rows[11], "Fisheye, Orthographic");
  for (int32_t r = 0; r < 12; ++r) {
    EXPECT_EQ(PrepLensModelOfRow(r), models[r]);
    EXPECT_EQ(PrepLensRowOfModel(models[r]), r);
  }
  // Out-of-range input falls back instead of failing: an unknown row gives model 1 and an unknown
  // model gives row 0, and these two stand for each other.
  EXPECT_EQ(PrepLensModelOfRow(12), 1);
  EXPECT_EQ(PrepLensModelOfRow(-1), 1);
  EXPECT_EQ(PrepLensRowOfModel(13), 0);
}

TEST(PrepLens, ModelChangeIsOneStepAndUndoShowsThePreviousPage) {
  TrkScene S(10);
  InstallPrepUICommands();
  ShownPages ui(&S.doc, S.shot);
  // The undo further down is called on the document, not on the window, yet it has to make this
  // window rebuild its page, so the window is registered here first.
  ActivePrepUI = &ui;
  ui.page = 5;
  const std::string before = S.Bytes();
  const int32_t steps = Steps(S.doc);
  // Choosing the model that is already stored must not leave an empty undo step behind.
  ui.buttonStates[2414] = 0;  // Classic, the shot's model already
  ui.OnCommand(2414, 1);
  EXPECT_EQ(Steps(S.doc), steps);
  ui.buttonStates[2414] = 1;  // "Radial+Squash"
  // For a list, the second argument must be 1 for the choice to count. With 0 the new row is
  // already in buttonStates, but the model stays 1.
  ui.OnCommand(2414, 0);      // not a selection change
  EXPECT_EQ(LensType(S.doc, S.shot), 1);
  ui.OnCommand(2414, 1);
  EXPECT_EQ(LensType(S.doc, S.shot), 4);
  EXPECT_EQ(Newest(S.doc), "Change lens type");
  EXPECT_EQ(Steps(S.doc), steps + 1);
  EXPECT_EQ(ui.page, 6);
  // Emptied so that the next check sees only the pages shown by the undo, not the one shown by the
  // model change.
  ui.shown.clear();
  S.doc.UndoStep();
  EXPECT_EQ(LensType(S.doc, S.shot), 1);
  EXPECT_EQ(ui.shown, std::vector<int32_t>{6});  // the Classic page rebuilt
  EXPECT_EQ(S.Bytes(), before);
  S.doc.RedoStep();
  EXPECT_EQ(LensType(S.doc, S.shot), 4);
  // The window is a local of this test, so the global pointer must not outlive it.
  ActivePrepUI = nullptr;
}

TEST(PrepLens, SolverDistortionTakenOverWithYesAndNo) {
  struct Case {
    // Yes and No both take the distortion over and differ only in whether the camera keeps its own
    // values. Cancel stops the whole command, not just the clearing.
    int32_t answer;
    bool changed, cameraCleared;
  } cases[] = {{UIA_YES, true, true}, {UIA_NO, true, false}, {UIA_CANCEL, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    TrkScene S(10);
    S.Fill([&] {
      S.doc.SetDouble(0.04, A_OBJECT, S.camera, OBJ_DISTORT);
      S.doc.SetDouble(-0.01, A_OBJECT, S.camera, OBJ_CUBIC);
      S.doc.SetDouble(0.002, A_OBJECT, S.camera, OBJ_QUARTIC);
      S.doc.SetInt(1, A_OBJECT, S.camera, OBJ_CALCLD);
      // Starting from model 6 makes the switch visible: the imported values belong to the Classic
      // model, so the command has to set the type to 1 as well.
      S.doc.SetInt(6, A_SHOT, S.shot, SHOT_PRELENSTYPE);
    });
    Answer a;
    a.answer = c.answer;
    UiHooks* prev = SetUiHooks(&a);
    PrepUI ui(&S.doc, S.shot);
    ui.page = 5;
    const std::string before = S.Bytes();
    ui.OnCommand(1554, 0);
    // Put back before the first ASSERT, which returns from the test on failure and would leave the
    // hook pointing at a destroyed local.
    SetUiHooks(prev);
    ASSERT_EQ(a.texts.size(), 1u);
    EXPECT_EQ(a.texts[0], "Clear the distortion from the camera's lens panel,\rto avoid double-undistortion?");
    if (!c.changed) {
      EXPECT_EQ(S.Bytes(), before);
      continue;
    }
    EXPECT_EQ(Newest(S.doc), "import distortion");
    EXPECT_EQ(LensType(S.doc, S.shot), 1);
    // The values have to be stored as keys on frame 0. The getters below could not show that by
    // themselves, so the key lookups, negative when there is no key, are checked first.
    EXPECT_GE(FindShotPreDistortKey(S.doc, S.shot, 0), 0);
    EXPECT_GE(FindShotPreCubicKey(S.doc, S.shot, 0), 0);
    EXPECT_GE(FindShotPreQuarticKey(S.doc, S.shot, 0), 0);
    EXPECT_DOUBLE_EQ(GetShotPreDistort(S.doc, S.shot, 0), 0.04);
    EXPECT_DOUBLE_EQ(GetShotPreCubic(S.doc, S.shot, 0), -0.01);
    EXPECT_DOUBLE_EQ(GetShotPreQuartic(S.doc, S.shot, 0), 0.002);
    EXPECT_DOUBLE_EQ(S.doc.GetDouble(A_OBJECT, S.camera, OBJ_DISTORT), c.cameraCleared ? 0.0 : 0.04);
    EXPECT_DOUBLE_EQ(S.doc.GetDouble(A_OBJECT, S.camera, OBJ_QUARTIC), c.cameraCleared ? 0.0 : 0.002);
    EXPECT_EQ(S.doc.GetInt(A_OBJECT, S.camera, OBJ_CALCLD), c.cameraCleared ? 0 : 1);
    // One undo restores both the shot's and the camera's attributes, so the import and the
    // clearing have to share a single step.
    S.doc.UndoStep();
    EXPECT_EQ(S.Bytes(), before);
  }
}

TEST(PrepLens, LensFileOpenedOrRefused) {
  TempDir dir;
  const std::string lni = dir.File("wide.lni");
  {
    // The inner block closes the stream, so the text is flushed to disk before the command reads
    // the file. The junk file below gets the same effect from a temporary stream that ends with
    // its statement.
    std::ofstream f(lni, std::ios::binary);
    f << "<Lens title=\"Wide\">\n <SETTINGS>\n  <quadratic>0.05</quadratic>\n  <outhres>2048</outhres>\n"
         " </SETTINGS>\n <DATA>\n  <sample rin=\"0\" rout=\"0\"/>\n  <sample rin=\"1\" rout=\"0.9\"/>\n </DATA>\n</Lens>\n";
  }
  const std::string junk = dir.File("junk.lni");
  std::ofstream(junk) << "not a lens\n";
  TrkScene S(10);
  Pick pick;
  Answer a;
  DocHooks* prevDoc = SetDocHooks(&pick);
  UiHooks* prevUi = SetUiHooks(&a);
  PrepUI ui(&S.doc, S.shot);
  ui.page = 5;
  const std::string before = S.Bytes();
  ui.OnCommand(2261, 0);  // cancelled
  EXPECT_EQ(pick.asked, "Open Lens Preset File or Image Map");
  // Compares a prefix only: the 56 characters stop in the middle of a pattern, so the rest of the
  // filter may change without failing here.
  EXPECT_EQ(pick.filter.substr(0, 56), "All Lens Presets|*.lni;*.dpx;*.exr;*.png;*.sgi;*.tif;*.t");
  pick.answer = junk;
  ui.OnCommand(2261, 0);
  ASSERT_EQ(a.texts.size(), 1u);
  EXPECT_EQ(a.texts[0], "Couldn't open this as a lens preset. Image maps must be 16-bit or floating point formats.");
  // Neither the cancelled chooser nor the refused file may touch the scene.
  EXPECT_EQ(S.Bytes(), before);
  pick.answer = lni;
  ui.OnCommand(2261, 0);
  EXPECT_EQ(Newest(S.doc), "Set lens preset to file");
  Str name;
  S.doc.GetString(name, A_SHOT, S.shot, SHOT_PRELENSNAME);
  EXPECT_EQ(std::string(name.Text()), lni);
  // The file's quadratic term lands in the shot's distortion, and its outhres in the output width
  // checked below.
  EXPECT_DOUBLE_EQ(GetShotPreDistort(S.doc, S.shot, 0), 0.05);
  EXPECT_EQ(S.doc.GetInt(A_SHOT, S.shot, SHOT_GYRO_OUTHRES), 2048);
  // The next open starts at the shot's lens file.
  pick.answer.clear();
  ui.OnCommand(2261, 0);
  EXPECT_EQ(pick.offered, lni);
  // A single undo gets back to the start, which also shows that the cancelled open just before
  // added no step of its own.
  S.doc.UndoStep();
  EXPECT_EQ(S.Bytes(), before);
  SetUiHooks(prevUi);
  SetDocHooks(prevDoc);
}

TEST(PrepLens, AdvancedPageSlotsByModelAndGroup) {
  struct Case {
    // The group asked for may not exist in the model, so shownGroup is the one really used. Model
    // 5 asked for group 2 falls back to group 1, whose five slots hold parameters 9 to 13; a model
    // with one group, such as 2, falls back to group 0.
    int32_t model, group, shownGroup, first, count;
  } cases[] = {
      {7, 2, 2, 18, 5}, {7, 0, 0, 0, 9}, {3, 1, 1, 9, 9}, {5, 2, 1, 9, 5}, {8, 0, 0, 0, 9},
      {2, 1, 0, 0, 8},  {4, 0, 0, 0, 7}, {9, 2, 0, 0, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model * 10 + c.group);
    // Nine is the largest slot count of a group, so the array holds any answer in the table.
    int32_t p[9];
    EXPECT_EQ(PrepAdvLensGroup(c.model, c.group), c.shownGroup);
    ASSERT_EQ(PrepAdvLensSlots(c.model, c.group, p), c.count);
    for (int32_t s = 0; s < c.count; ++s) EXPECT_EQ(p[s], c.first + s);
  }
  // Ana6's angle in degrees up to 15, its squeezes about 1.
  const double deg = 3.14159265358979323846 / 180;
  // Parameter 22 is the last of model 7: group 2 starts at 18 and has five slots. The limits are
  // kept in radians, so 15 degrees is about 0.2618.
  const PrepAdvSpinSetup angle = PrepAdvLensSpinSetup(7, 22);
  EXPECT_EQ(angle.kind, 4);
  EXPECT_NEAR(angle.lo, -15 * deg, 1e-15);
  EXPECT_NEAR(angle.hi, 15 * deg, 1e-15);
  EXPECT_EQ(PrepAdvLensSpinSetup(5, 13).kind, 4);
  EXPECT_DOUBLE_EQ(PrepAdvLensSpinSetup(5, 12).dflt, 1);
  EXPECT_DOUBLE_EQ(PrepAdvLensSpinSetup(4, 4).lo, 0.2);
  EXPECT_DOUBLE_EQ(PrepAdvLensSpinSetup(2, 3).hi, 25);
  EXPECT_DOUBLE_EQ(PrepAdvLensSpinSetup(9, 4).hi, LensParmMax(9, 4));
}

TEST(PrepLens, GroupButtonsAndModelChangeKeepTheGroupInRange) {
  TrkScene S(10);
  S.Fill([&] { SetShotPreLensType(S.doc, S.shot, 7); });
  ShownPages ui(&S.doc, S.shot);
  ui.page = 6;
  ui.OnCommand(2513, 0);  // "O's"
  EXPECT_EQ(ui.ana6_page, 2);
  // Slot s uses control 2447 + s, and only slots in use get a range. Group 2 of model 7 has five
  // parameters, so 2451 is present and 2452 is not.
  EXPECT_EQ(ui.spinRanges.count(2447 + 4), 1u);
  EXPECT_EQ(ui.spinRanges.count(2447 + 5), 0u);  // slots 5 to 8 hidden
  // List row 5 stands for model 5, whose parameters end in group 1, so the group must drop from 2
  // to 1 or the page would have nothing to show.
  ui.buttonStates[2414] = 5;  // "Anamorphic, Merged 6th-order"
  ui.OnCommand(2414, 1);
  EXPECT_EQ(LensType(S.doc, S.shot), 5);
  EXPECT_EQ(ui.ana6_page, 1);
  // A fisheye page between keeps the group: Ana6 comes back on group 1.
  ui.buttonStates[2414] = 8;  // "Fisheye, Stereographic"
  ui.OnCommand(2414, 1);
  ui.SetupPageSpinners();
  EXPECT_EQ(ui.ana6_page, 1);
  ui.buttonStates[2414] = 4;  // "Anamorphic 6th-order"
  ui.OnCommand(2414, 1);
  ui.SetupPageSpinners();
  EXPECT_EQ(ui.ana6_page, 1);
  // Row 4 is model 3, whose group 1 fills all nine slots, so the last slot must have a range again
  // after pages that used fewer.
  EXPECT_EQ(ui.spinRanges.count(2447 + 8), 1u);  // parameters 9 to 17
}

TEST(PrepLens, AdvancedSpinnerDragIsOneNamedStep) {
  TrkScene S(10);
  S.Fill([&] { SetShotPreLensType(S.doc, S.shot, 3); });
  PrepUI ui(&S.doc, S.shot);
  ui.page = 6;
  ui.ana6_page = 1;
  ui.SetupPageSpinners();
  const int32_t steps = Steps(S.doc);
  // Group 1 starts at parameter 9, so slot 2 edits 9 + 2 = 11.
  const int32_t c = 2447 + 2;  // parameter 11
  ui.spinValues[c] = 0.1;
  // A drag arrives as 1 | 2 for its start with a first value, 2 for each further value and 4 for
  // its end. These five calls must fold into one undo step, and the last value, 0.25, is the one
  // that stays, not the highest.
  ui.OnSpinner(c, 1 | 2);
  for (double v : {0.2, 0.3, 0.25}) {
    ui.spinValues[c] = v;
    ui.OnSpinner(c, 2);
  }
  ui.OnSpinner(c, 4);
  EXPECT_EQ(Steps(S.doc), steps + 1);
  EXPECT_EQ(Newest(S.doc), std::string("Set lens ") + LensParmName(3, 11));
  EXPECT_DOUBLE_EQ(GetShotAdvParm(S.doc, 11, S.shot, 0), 0.25);
  // Ctrl right-click: every key of the parameter goes.
  ui.OnPageKeyDelete(c, SCRUB_MK_CONTROL);
  EXPECT_EQ(Newest(S.doc), "Delete advanced lens keys");
  EXPECT_LT(FindShotAdvParmKey(S.doc, 11, S.shot, 0), 0);
}

TEST(PrepLens, FisheyeFocalLengthFromTheScaleParameter) {
  // With a plate 36 wide and the scale parameter at 0.5, models 9 and 11 give 0.5 * 36 = 18, while
  // models 10 and 12 give twice that, 36.
  struct Case {
    int32_t model;
    double focal;
  } cases[] = {{9, 18}, {10, 36}, {11, 18}, {12, 36}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    TrkScene S(10);
    S.Fill([&] {
      SetShotPreLensType(S.doc, S.shot, c.model);
      S.doc.SetDouble(36, A_SHOT, S.shot, SHOT_PLATEW);
      S.doc.SetDouble(1, A_SHOT, S.shot, SHOT_SQEZ);
      KeyShotAdvParm(S.doc, 4, S.shot, 0, 0.5);
    });
    EXPECT_NEAR(PrepFocalLength(S.doc, S.shot, 0), c.focal, 1e-12);
  }
  // Other models: half the plate over the tangent of half the field of view.
  TrkScene S(10);
  S.Fill([&] {
    S.doc.SetDouble(36, A_SHOT, S.shot, SHOT_PLATEW);
    S.doc.SetDouble(1, A_SHOT, S.shot, SHOT_SQEZ);
    // The field of view is built backwards from the wanted result: half the plate is 18, and 18 /
    // tan(atan(18 / 50)) gives 50.
    KeyShotGyroFixFov(S.doc, S.shot, 0, 2 * std::atan(18.0 / 50));
  });
  EXPECT_NEAR(PrepFocalLength(S.doc, S.shot, 0), 50, 1e-9);
}

TEST(PrepLens, AdvancedPageOfEachModel) {
  struct Case {
    // Dialogs are shared: 253 serves both the "Rad4.Lens" and the "Fish.Lens" pages, so the dialog
    // number alone does not tell them apart. Only the Classic page announces its own dialog
    // number. Models 0 and 13, just outside the valid range, fall back to Classic.
    int32_t model, dialog;
    const char* text;
    int32_t announce;
  } cases[] = {{1, 252, "Classic Lens", 252}, {2, 253, "Rad4.Lens", 236},    {6, 253, "Rad4.Lens", 236},
               {4, 260, "Modern.Lens", 236},  {3, 254, "Ana6.Lens", 236},    {7, 254, "Ana6.Lens", 236},
               {5, 259, "Ana6M.Lens", 236},   {8, 259, "Ana6M.Lens", 236},   {9, 253, "Fish.Lens", 236},
               {10, 253, "Fish.Lens", 236},   {11, 253, "Fish.Lens", 236},   {12, 253, "Fish.Lens", 236},
               {0, 252, "Classic Lens", 252}, {13, 252, "Classic Lens", 252}};
  for (const Case& c : cases) {
    const PrepAdvLensPage p = PrepAdvLensPageOf(c.model);
    EXPECT_EQ(p.dialog, c.dialog) << c.model;
    EXPECT_STREQ(p.text, c.text) << c.model;
    EXPECT_EQ(p.announce, c.announce) << c.model;
  }
  // The same width in two units: 36 / 25.4 is 1.417 inches. A nominal value of 0 means there is
  // none, so its text stays empty rather than reading "0mm".
  EXPECT_EQ(PrepSensorText(36), "Sensor: 36.0mm/1.417in");
  EXPECT_EQ(PrepNominalText("Nom FL %gmm", 35), "Nom FL 35mm");
  EXPECT_EQ(PrepNominalText("Nom BPW %gmm", 0), "");
}

// The Lens and Classic pages' spinners: their ranges, and a right-click on
// a keyed spinner removing that setting's key under its own name.
TEST(PrepLens, LensAndClassicSpinnersRangesAndKeyDeletion) {
  TrkScene S(10);
  S.Fill([&] {
    S.doc.SetDouble(36, A_SHOT, S.shot, SHOT_PLATEW);
    S.doc.SetDouble(1, A_SHOT, S.shot, SHOT_SQEZ);
  });
  PrepUI ui(&S.doc, S.shot);
  ui.page = 5;
  ui.SetupPageSpinners();
  // The limits are radians: 1 degree at the low end and 175 degrees at the high end, short of the
  // 180 at which the tangent of the half angle has no finite value.
  EXPECT_DOUBLE_EQ(ui.spinRanges[1551].lo, 0.017453292519943295);
  EXPECT_DOUBLE_EQ(ui.spinRanges[1551].hi, 3.0543261909900767);
  EXPECT_DOUBLE_EQ(ui.spinRanges[1405].lo, 0.25);
  EXPECT_DOUBLE_EQ(ui.spinRanges[1405].hi, 4);
  EXPECT_DOUBLE_EQ(ui.spinRanges[1553].lo, 1);
  EXPECT_DOUBLE_EQ(ui.spinRanges[1553].hi, 1000);
  ui.page = 6;
  ui.SetupPageSpinners();
  struct Range {
    int32_t control;
    double lo, hi;
  } ranges[] = {{1402, -1, 1}, {1883, -1, 1}, {2263, -1, 1}, {2309, 0.2, 5}, {2310, -10, 10}};
  for (const Range& r : ranges) {
    EXPECT_DOUBLE_EQ(ui.spinRanges[r.control].lo, r.lo) << r.control;
    EXPECT_DOUBLE_EQ(ui.spinRanges[r.control].hi, r.hi) << r.control;
  }
  struct Case {
    int32_t page, control;
    // The key and find functions of each setting share one signature, so one loop covers them all.
    // Controls 1551 and 1553 use the same pair: on this lens model the focal length is another
    // view of the field of view, so deleting from either removes the same key under the same name.
    int32_t (*key)(SceneDb&, int32_t, int32_t, double);
    int32_t (*find)(const SceneDb&, int32_t, int32_t);
    const char* name;
  } cases[] = {
      {5, 1551, KeyShotGyroFixFov, FindShotGyroFixFovKey, "Delete FOV keys"},
      {5, 1405, KeyShotPreScale, FindShotPreScaleKey, "Delete scale keys"},
      {5, 1553, KeyShotGyroFixFov, FindShotGyroFixFovKey, "Delete FOV keys"},
      {6, 1402, KeyShotPreDistort, FindShotPreDistortKey, "Delete distort keys"},
      {6, 1883, KeyShotPreCubic, FindShotPreCubicKey, "Delete cubic distort keys"},
      {6, 2263, KeyShotPreQuartic, FindShotPreQuarticKey, "Delete quartic distort keys"},
      {6, 2309, KeyShotPreVScale, FindShotPreVScaleKey, "Delete vertical scale keys"},
      {6, 2310, KeyShotPreEccentric, FindShotPreEccentricKey, "Delete eccentricity keys"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    S.doc.BeginUndo();
    c.key(S.doc, S.shot, 4, 0.5);
    S.doc.AcceptUndo("key");
    ui.page = c.page;
    // The frame has to be set before the spinners are set up, because the key marks are worked out
    // for that frame. Here it is the frame the key was just placed on.
    ui.spinFrame = 4;
    ui.SetupPageSpinners();
    EXPECT_EQ(ui.keyMarks[c.control], 1);
    ui.OnPageKeyDelete(c.control, 0);
    EXPECT_EQ(Newest(S.doc), c.name);
    EXPECT_LT(c.find(S.doc, S.shot, 4), 0);
  }
  // The fisheye focal length's keys are the scale parameter's.
  S.doc.BeginUndo();
  // The model change gives control 1553 a different source: it now reads 36 * 0.5 = 18 from
  // parameter 4, and its deletion carries another undo name.
  SetShotPreLensType(S.doc, S.shot, 9);
  KeyShotAdvParm(S.doc, 4, S.shot, 4, 0.5);
  S.doc.AcceptUndo("fisheye");
  ui.page = 5;
  ui.SetupPageSpinners();
  EXPECT_NEAR(ui.SpinnerValue(1553), 18, 1e-12);
  EXPECT_EQ(ui.keyMarks[1553], 1);
  ui.OnPageKeyDelete(1553, 0);
  EXPECT_EQ(Newest(S.doc), "Delete FL/Scale key(s)");
  EXPECT_LT(FindShotAdvParmKey(S.doc, 4, S.shot, 4), 0);
}

TEST(PrepLens, CubeDefaultNames) {
  // Only the last extension is dropped, and a numeric ending is not taken for one, so "plate.0001"
  // stays whole. Slash, backslash and colon all end the folder part, a dot inside a folder name
  // does not count, and an empty name falls back to "colormap".
  struct Case {
    const char *shotName, *name;
  } cases[] = {
      {"plate.0001.dpx", "plate.0001"}, {"plate.0001", "plate.0001"},  {"clip.mov", "clip"},
      {"", "colormap"},                 {"C:\\shots\\a.b.tif", "a.b"}, {"/x/y.z/noext", "noext"},
      {"D:take.", "take"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrepCubeDefaultName(c.shotName), c.name) << c.shotName;
}

// The preprocessor's file choosers ask the document forms installed when it
// was made, not forms installed since.
TEST(PrepLens, FileChoosersAskTheFormsThePreprocessorWasMadeWith) {
  struct Case {
    const char* title;
    int32_t page, command;
  };
  const Case cases[] = {
      {"Open Lens Preset File or Image Map", 5, 2261},
      {"Write .cube ColorMap File", 2, 2265},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TrkScene S(10);
    Pick made, later;
    // The order is the point: the first chooser is installed while the window is built, and the
    // second replaces it before the command runs. Both cancel, but the one that was asked has
    // recorded the title.
    DocHooks* prev = SetDocHooks(&made);
    PrepUI ui(&S.doc, S.shot);
    SetDocHooks(&later);
    ui.page = c.page;
    ui.OnCommand(c.command, 0);  // cancelled
    SetDocHooks(prev);
    EXPECT_EQ(made.asked, c.title);
    EXPECT_EQ(later.asked, "");
  }
}

TEST(PrepLens, CubeWrittenUnderTheDefaultName) {
  TrkScene S(10);
  TempDir out;
  Pick pick;
  DocHooks* prev = SetDocHooks(&pick);
  S.Fill([&] { S.doc.SetString("/plates/shot12/plate.0001.dpx", A_SHOT, S.shot, SHOT_NAME); });
  PrepUI ui(&S.doc, S.shot);
  ui.page = 2;
  const std::string before = S.Bytes();
  ui.OnCommand(2265, 0);  // cancelled: nothing written
  EXPECT_TRUE(pick.saved);
  EXPECT_EQ(pick.asked, "Write .cube ColorMap File");
  EXPECT_EQ(pick.filter, "Iridas Cube|*.cube");
  const std::string folder = std::string(UserFolder) + "/scripts/LensPresets";
  // The folder is joined to the file name with a backslash although its own parts use forward
  // slashes. The comparison is literal, so a change of separator fails here.
  EXPECT_EQ(pick.offered, folder + "\\plate.0001.cube");
  pick.answer = out.File("grade.cube");
  ui.OnCommand(2265, 0);
  const std::string text = ReadBytes(pick.answer);
  // A search from the end limited to position 0 succeeds only if the text starts with "LUT_".
  EXPECT_EQ(text.rfind("LUT_", 0), 0u);
  EXPECT_EQ(S.Bytes(), before);  // no undo step, no change
  SetDocHooks(prev);
}

TEST(PrepLens, KurvesRightClickClearsTheCurveChannelsOnly) {
  TrkScene S(10);
  // The low five bits are the curve channels. 0x40 shares the word with them but belongs to
  // something else, so it must survive the clearing.
  S.Fill([&] { S.doc.SetInt(0x1F | 0x40, A_SHOT, S.shot, SHOT_CURVEENA); });
  PrepUI ui(&S.doc, S.shot);
  const int32_t refreshes = ui.refreshCount;
  ui.DisableKurves();  // the panel closed
  EXPECT_EQ(S.doc.GetInt(A_SHOT, S.shot, SHOT_CURVEENA), 0x40);
  EXPECT_EQ(Newest(S.doc), "Disable Kurves");
  EXPECT_GT(ui.refreshCount, refreshes);
}

TEST(PrepFormat, TrackerEffectsImplyDistortion) {
  struct Case {
    // Bits 8, 4 and 2 belong to buttons 1889, 1890 and 1891. Applying 8 and 2 together adds 4, so
    // 10 becomes 14; either one alone is left as it is.
    int32_t effects, applied;
    bool ticks;
  } cases[] = {{8 | 2, 8 | 4 | 2, true}, {2, 2, false}, {8, 8, false}, {8 | 4 | 2, 8 | 4 | 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.effects);
    TrkScene S(10);
    PrepUI ui(&S.doc, S.shot);
    ui.page = 8;
    // TrackerEffects is a global that outlives each window, so all three buttons are sent in every
    // case; this also clears bits left over from the case before.
    for (int32_t id : {1889, 1890, 1891}) {
      const int32_t bit = id == 1889 ? 8 : id == 1890 ? 4 : 2;
      ui.buttonStates[id] = (c.effects & bit) ? 1 : 0;
      ui.OnCommand(id, 0);
    }
    EXPECT_EQ(TrackerEffects, c.effects);
    ui.OnCommand(1568, 0);
    EXPECT_EQ(Newest(S.doc), "Apply stabilization");
    EXPECT_EQ(TrackerEffects, c.applied);
    // The conditional binds last, so this reads as (ticks or bit 4 set) ? 1 : 0. The button must
    // show the bit that applying added, not only the ones clicked.
    EXPECT_EQ(ui.ButtonState(1890), c.ticks || (c.effects & 4) ? 1 : 0);
    ui.OnCommand(1569, 0);
    EXPECT_EQ(Newest(S.doc), "Remove stabilization");
  }
  // Resets the shared global so that the last case does not leak into other tests.
  TrackerEffects = 2;
}

TEST(PrepFormat, StabiliserTracksAndCropAspect) {
  TrkScene S(10);
  PrepUI ui(&S.doc, S.shot);
  ui.page = 4;
  const std::string before = S.Bytes();
  struct Case {
    int32_t control;
    const char* undo;
  } cases[] = {{1521, "Get stab. tracks"}, {1518, "autoscaling"}, {1545, "Clear stab. tracks"}};
  for (const Case& c : cases) {
    ui.OnCommand(c.control, 0);
    EXPECT_EQ(Newest(S.doc), c.undo);
  }
  EXPECT_EQ(S.doc.GetCount(A_SHOT, S.shot, SHOT_GYRO_ACT), 0);
  EXPECT_EQ(S.doc.GetCount(A_SHOT, S.shot, SHOT_GYRO_REF), 0);
  // The crop setting is a global switched between 0 and 1, so clicking twice also leaves it as it
  // was found.
  const int32_t was = MaintainCropAspect;
  ui.OnCommand(1915, 0);
  EXPECT_EQ(MaintainCropAspect, 1 - was);
  ui.OnCommand(1915, 0);
  EXPECT_EQ(MaintainCropAspect, was);
  // Three undos for three commands. That they reach the starting bytes shows that the two crop
  // clicks added no steps.
  for (int i = 0; i < 3; ++i) S.doc.UndoStep();
  EXPECT_EQ(S.Bytes(), before);
}

TEST(PrepFormat, AspectTwiceIsTwoSteps) {
  TrkScene S(10);
  PrepUI ui(&S.doc, S.shot);
  ui.page = 8;
  const int32_t steps = Steps(S.doc);
  ui.OnCommand(1015, 0);
  // The second click finds the aspect already set and still records a step, unlike the lens model
  // list, which ignores a repeated choice.
  ui.OnCommand(1015, 0);
  EXPECT_EQ(Steps(S.doc), steps + 2);
  EXPECT_EQ(Newest(S.doc), "Set 4:3 aspect");
}

namespace {

// A sequence writer that keeps what it was asked and answers as told.
class FakeWriter : public PrepUIHooks {
 public:
  // The reason is handed over whatever the result, so a test can set a failure that explains
  // itself or one that stays silent.
  bool SaveSequence(SceneDoc&, int32_t s, void* o, std::string& why) override {
    shot = s, owner = o;
    why = reason;
    return written;
  }
  // -1 marks a writer that was never called.
  int32_t shot = -1;
  void* owner = nullptr;
  bool written = false;
  std::string reason;
};

}  // namespace

// (the writer: installed or not, written, its reason; the message the window shows)
TEST(PrepFormat, SaveSequenceRunsTheWriterOwnedByTheWindow) {
  struct Case {
    // A message appears only if there is a reason to give: a failure with an empty reason shows
    // nothing, while having no writer at all has a text of its own.
    bool installed, written;
    const char* reason;
    const char* shown;
  } cases[] = {
      {true, true, "", nullptr},
      {true, false, "", nullptr},
      {true, false, "The folder cannot be written.", "The folder cannot be written."},
      {false, false, "", "Saving a sequence needs the program's window."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown ? c.shown : "no message");
    TrkScene S(10);
    FakeWriter w;
    w.written = c.written, w.reason = c.reason;
    PrepUIHooks* prev = SetPrepUIHooks(c.installed ? &w : nullptr);
    PrepUI ui(&S.doc, S.shot);
    ui.page = 8;
    int window = 0;
    // Only the address matters: the writer must receive this same pointer as its owner.
    ui.frameWnd = &window;
    // A writer installed after the window was made is not the window's.
    FakeWriter later;
    // Answers the opposite of the first writer and with its own reason, so a call that reached it
    // by mistake would also give a wrong message.
    later.written = !c.written, later.reason = "a later writer";
    SetPrepUIHooks(&later);
    Answer a;
    UiHooks* prevUi = SetUiHooks(&a);
    const std::string before = S.Bytes();
    const int32_t steps = Steps(S.doc);
    EXPECT_EQ(ui.OnCommand(1547, 0), PREP_GOON);
    SetUiHooks(prevUi);
    SetPrepUIHooks(prev);
    if (c.installed) {
      EXPECT_EQ(w.shot, S.shot);
      EXPECT_EQ(w.owner, &window);
    }
    // Holds for the last case too: a window made without a writer does not pick up one installed
    // afterwards.
    EXPECT_EQ(later.shot, -1);
    ASSERT_EQ(a.texts.size(), c.shown ? 1u : 0u);
    if (c.shown) EXPECT_EQ(a.texts[0], c.shown);
    EXPECT_EQ(Steps(S.doc), steps);
    EXPECT_EQ(S.Bytes(), before);
  }
}

TEST(PrepFormat, PrepUIActiveSwapAnswersThePreviousValue) {
  SetPrepUIActive(true);
  // Each swap stores its argument and returns the value it replaced as 0 or 1, so the second call,
  // answering 0, proves that the first one took effect. The test ends with the flag off.
  EXPECT_EQ(SwapPrepUIActive(0), 1);
  EXPECT_EQ(SwapPrepUIActive(1), 0);
  SetPrepUIActive(false);
  EXPECT_EQ(SwapPrepUIActive(0), 0);
}
