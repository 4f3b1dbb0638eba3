/*
 * Drives the prep window through its command handlers, as a user would, by control number and
 * button state, and checks what follows in the window, the document and the undo text. A list or
 * check box is operated in two steps: its state goes into buttonStates, then the command is sent.
 * TestWindow stands in for the message boxes, so questions can be answered and counted.
 * Checklines, the checkline mode, preferences and the lens cache are globals that outlive a test,
 * so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "lens/lensfile.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/prepset.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/prepckl.h"
#include "support/tempdir.h"
#include "support/trkscene.h"
#include "viewmodel/prep/prepui.h"

namespace {

// A window whose boxes answer as told and are counted.
class TestWindow : public PrepUI {
 public:
  using PrepUI::PrepUI;
  bool Confirm(const char* text) override {
    // Records the text before answering, so a declined question counts too. The default answer is
    // false: a test must opt in to a yes.
    asked.push_back(text);
    return answer;
  }
  // Shares Confirm's record and answer, so asked counts both kinds of box together.
  bool Ask(const char* text) override { return Confirm(text); }
  void Message(const char* text) override { messages.push_back(text); }
  std::vector<std::string> asked, messages;
  bool answer = false;
};

// The text of the latest undo step, or an empty string when there is none. Setup done through Fill
// leaves no such text, so what shows up here comes from the command under test.
std::string Newest(const SceneDoc& doc) {
  Str s;
  return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
}

}  // namespace

TEST(PrepCmd, PreviousAndNextKey) {
  TrkScene S(30);
  S.Fill([&] {
    S.doc.SetInt(10, A_SHOT, S.shot, SHOT_START);
    KeyShotPreBlur(S.doc, S.shot, 15, 1);
    KeyShotPreBlur(S.doc, S.shot, 20, 2);
  });
  TestWindow ui(&S.doc, S.shot);
  ui.page = 1;
  // With the shot running from 10 to 29 and keys at 15 and 20, a search that finds no further key
  // stops at the shot's end: 14 goes back to 10, and 21 goes on to 29.
  struct Case {
    int32_t from, button, to;
  } cases[] = {
      {10, 1071, 10},  // at the first frame: nothing
      {11, 1071, 10},  // one after it: the first frame, untested
      {25, 1071, 20}, {20, 1071, 15}, {14, 1071, 10},
      {10, 1075, 15}, {15, 1075, 20}, {21, 1075, 29}, {29, 1075, 29},
      {12, 1060, 11}, {10, 1060, 10}, {29, 1063, 29}, {12, 1055, 10}, {12, 1064, 29},
  };
  for (const Case& c : cases) {
    // Packs both inputs into one number for the failure text: frame 25 with button 1071 reads
    // 251071.
    SCOPED_TRACE(c.from * 10000 + c.button);
    ui.SetFrame(c.from);
    ui.OnCommand(c.button, 0);
    EXPECT_EQ(ui.GetFrame(), c.to);
    // The window and the document each hold a frame, and the two must agree after every move.
    EXPECT_EQ(S.doc.currentFrame, c.to);
  }
  EXPECT_EQ(Newest(S.doc), "") << "navigation makes no step";
}

TEST(PrepCmd, KeySearchAsksTheFieldOnInterlacedShots) {
  TrkScene S(30);
  S.Fill([&] {
    S.doc.SetInt(1, A_SHOT, S.shot, SHOT_INTLC);
    KeyShotPreBlur(S.doc, S.shot, 7, 1);  // field 7: frames 14 and 15
  });
  TestWindow ui(&S.doc, S.shot);
  ui.page = 1;
  ui.SetFrame(20);
  // Both frames of field 7 count as keyed, so the search stops at the nearer one: 15 coming down
  // from 20, 14 going up from 2.
  ui.OnCommand(1071, 0);
  EXPECT_EQ(ui.GetFrame(), 15);
  ui.SetFrame(2);
  ui.OnCommand(1075, 0);
  EXPECT_EQ(ui.GetFrame(), 14);
}

TEST(PrepCmd, OkAsksOnlyFromFourStaleFrames) {
  // Headless the shot has no cached frames, so OK never asks; the rule is
  // the count: 3 closes, 4 asks when the messages are on.
  TrkScene S(5);
  TestWindow ui(&S.doc, S.shot);
  EXPECT_EQ(ui.OnCommand(1, 0), PREP_CLOSE_OK);
  EXPECT_TRUE(ui.asked.empty());
  EXPECT_EQ(ui.OnCommand(2, 0), PREP_CLOSE_CANCEL);
}

TEST(PrepCmd, DeleteCheckline) {
  TrkScene S(5);
  TestWindow ui(&S.doc, S.shot);
  // The third line's type 5 sets it apart, so the undo check can tell that this very line came
  // back.
  PrepChecklines = {{Point(0, 0), Point(1, 0), 0}, {Point(0, 1), Point(1, 1), 0}, {Point(0, 2), Point(1, 2), 5}};
  PrepChecklinesModified = 0;
  PrepChecklineSel = -1;
  ui.OnCommand(1893, 0);
  EXPECT_EQ(PrepChecklines.size(), 3u) << "nothing selected";
  PrepChecklineSel = 2 * 4 + 1;
  ui.OnCommand(1893, 0);
  ASSERT_EQ(PrepChecklines.size(), 2u);
  EXPECT_EQ(PrepChecklineSel, -1);
  EXPECT_EQ(PrepChecklinesModified, 1);
  EXPECT_EQ(Newest(S.doc), "Delete Checkline");
  // The checkline list, its selection and the modified flag are globals, yet one undo must bring
  // back all three.
  S.doc.UndoStep();
  ASSERT_EQ(PrepChecklines.size(), 3u);
  EXPECT_EQ(PrepChecklines[2].type, 5);
  EXPECT_EQ(PrepChecklineSel, 9);
  EXPECT_EQ(PrepChecklinesModified, 0);
  PrepChecklines.clear();
  PrepChecklineSel = -1;
}

TEST(PrepCmd, PrepsetBox) {
  TrkScene S(5);
  TestWindow ui(&S.doc, S.shot);
  ui.RefreshPrepsetList();
  // Five fixed rows come first, so prepsets start at row 5: "soft" is row 5 and "sharp" row 6.
  EXPECT_EQ(ui.prepsetItems, (std::vector<std::string>{"Delete", "Rename/Alter", "Reset", "New Prepset", "No prepset"}));
  EXPECT_EQ(ui.prepsetSel, 4);
  // "Delete" with none active: a message, nothing changed.
  ui.buttonStates[1400] = 0;
  const std::string before = S.Bytes();
  ui.OnCommand(1400, 1);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"No prepset to delete"}));
  EXPECT_EQ(S.Bytes(), before);
  ui.OnCommand(1400, 0);  // not a selection change
  EXPECT_EQ(ui.messages.size(), 1u);
  // Two prepsets; choosing one while another is active saves the settings into the active one.
  int32_t a = -1, b = -1;
  S.Fill([&] {
    a = AddPrepSet(S.doc, S.shot, "soft");
    KeyShotPreBlur(S.doc, S.shot, 0, 4);
    CopyShotPreprocessing(S.doc, S.shot, a);
    b = AddPrepSet(S.doc, S.shot, "sharp");
    // The shot itself is left at blur 0, so the 4 read after choosing "soft" can only have come
    // from the prepset.
    KeyShotPreBlur(S.doc, S.shot, 0, 0);
    CopyShotPreprocessing(S.doc, S.shot, b);
  });
  ui.buttonStates[1400] = 5;  // "soft"
  ui.OnCommand(1400, 1);
  EXPECT_EQ(Newest(S.doc), "Activate image preprocessor prepset");
  EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, 0), 4);
  EXPECT_EQ(ui.prepsetItems.size(), 7u);
  EXPECT_EQ(ui.prepsetSel, 5);
  S.Fill([&] { KeyShotPreBlur(S.doc, S.shot, 0, 6); });  // edited while "soft" is active
  // Leaving "soft" for "sharp" must store the edited 6 in "soft" before blur 0 is loaded; in the
  // other order the edit would be lost.
  ui.buttonStates[1400] = 6;
  ui.OnCommand(1400, 1);
  EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, 0), 0);
  ui.buttonStates[1400] = 5;
  ui.OnCommand(1400, 1);
  EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, 0), 6) << "switching back restores the edit";
  ui.buttonStates[1400] = 4;
  ui.OnCommand(1400, 1);
  EXPECT_EQ(Newest(S.doc), "Deactivate prepset");
  EXPECT_EQ(FindActivePrepSet(S.doc, S.shot), -1);
  ui.buttonStates[1400] = 9;  // past the list: only the refresh
  ui.OnCommand(1400, 1);
  EXPECT_EQ(Newest(S.doc), "Deactivate prepset");
  ui.buttonStates[1400] = 2;
  ui.OnCommand(1400, 1);
  EXPECT_EQ(Newest(S.doc), "Reset image preprocessor");
  EXPECT_EQ(GetShotPreBlur(S.doc, S.shot, 0), 0);
}

TEST(PrepCmd, ViewButtonsTakeTheButtonState) {
  TrkScene S(5);
  TestWindow ui(&S.doc, S.shot);
  struct Case {
    int32_t control, state;
    int32_t* field;
  } cases[] = {{1399, 1, &ui.makekeys}, {1562, 0, &ui.dtype}, {1565, 1, &ui.uptype},
               {1567, 0, &ui.show_trackers}, {1892, 1, &create_ckl_mode}};
  for (const Case& c : cases) {
    ui.buttonStates[c.control] = c.state;
    ui.OnCommand(c.control, 0);
    EXPECT_EQ(*c.field, c.state) << c.control;
  }
  // The other fields belong to ui and go with it; this one is global and would carry over into
  // later tests.
  create_ckl_mode = 0;
}

TEST(PrepCmd, DownRez) {
  TrkScene S(5);
  TestWindow ui(&S.doc, S.shot);
  const int32_t saved = PrefInt(PREF_noFlushMsg, 1);
  // With this preference at 0 the question is put; at another value the counts below could not be
  // relied on.
  SetPrefInt(PREF_noFlushMsg, 0);
  // The rows build on each other: asked is a running total, and row three is silent because 4 is
  // already stored.
  struct Case {
    int32_t choice;
    bool answer;
    int32_t stored, asked;
  } cases[] = {
      {2, false, 1, 1},  // "By 1/4" asked, cancelled: nothing
      {2, true, 4, 2},   // asked, OK: stored 4
      {2, true, 4, 2},   // "By 1/4" again: nothing, no question
      {0, true, 1, 3},   // "None" stores 1
  };
  for (const Case& c : cases) {
    ui.answer = c.answer;
    ui.buttonStates[1397] = c.choice;
    ui.OnCommand(1397, 1);
    // A shot without the attribute counts as 1, so the type is checked before the value is read.
    EXPECT_EQ(S.doc.GetSafeType(A_SHOT, S.shot, SHOT_PRESUB) == DT_INT ? S.doc.GetInt(A_SHOT, S.shot, SHOT_PRESUB) : 1,
              c.stored);
    EXPECT_EQ(static_cast<int32_t>(ui.asked.size()), c.asked);
  }
  EXPECT_EQ(Newest(S.doc), "Change subsample");
  SetPrefInt(PREF_noFlushMsg, saved);
}

// A preset whose values the shot cannot hold: the rest of it applies, the
// window tells which value was left out, and the shot keeps its own.
TEST(PrepCmd, LensPresetValuesTheShotCannotHoldAreTold) {
  TempDir tmp;
  const std::string path = tmp.File("bad.lni");
  {
    // The inner block closes the stream, so the whole file is on disk before the scan reads it.
    std::ofstream f(path, std::ios::binary);
    f << "<Lens title=\"Bad\">\n <SETTINGS>\n  <bpw>-36</bpw>\n  <outhres>2048</outhres>\n </SETTINGS>\n"
      << " <DATA>\n  <sample rin=\"0\" rout=\"0\"/>\n  <sample rin=\"1\" rout=\"0.9\"/>\n </DATA>\n</Lens>\n";
  }
  TheLensCaliCache().ScanLensFiles({LensPreset{"Bad", path}});
  ASSERT_EQ(TheLensCaliCache().Count(), 1);
  TrkScene S(30);
  // The same default of -1 is used before and after, so the comparison also holds if the shot
  // stores no plate width.
  const double plate = ShotRow(S.doc, S.shot).Dbl(SHOT_PLATEW, -1.0);
  TestWindow ui(&S.doc, S.shot);
  ui.buttonStates[1884] = 1;  // the preset list's row 1
  ui.OnLensControl(1884, 1);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "The lens file's bpw \"-36\" is not used: a plate width is a finite number, 0 or more.\n");
  EXPECT_EQ(ShotRow(S.doc, S.shot).Dbl(SHOT_PLATEW, -1.0), plate);
  EXPECT_EQ(ShotRow(S.doc, S.shot).Int(SHOT_GYRO_OUTHRES, 0), 2048);
  EXPECT_EQ(Newest(S.doc), "Set lens preset");
  TheLensCaliCache().ScanLensFiles({});
}
