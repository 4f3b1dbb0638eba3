/*
 * Runs the shot preset functions against a small preset file in a temporary folder, with scripted
 * answers in place of the message box and the name prompt. The fixture writes the file, points an
 * environment variable at it and empties the preset table, so a test calls LoadShotPresets before
 * it looks for presets. Table, hooks and environment are global state, which is why they are put
 * back after a test. A typical test sets the shot's values, lets the code match, apply, save or
 * delete a preset, then compares the table, the shot, the messages and the file's bytes.
 */
#include "shots/shotpreset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/config.h"
#include "foundation/folders.h"
#include "foundation/uihooks.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "shots/shotsetup.h"
#include "shots/testkit.h"
#include "support/tempdir.h"
#include "support/testpaths.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& text) {
  // Binary on both sides, so that text written here and read by Slurp can be compared byte for
  // byte.
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// Answers message boxes from a queue, front first, and keeps the texts shown so that a test can
// check both the wording and how often something was asked.
class ScriptedUi : public UiHooks {
 public:
  int32_t MessageBox(const char*, const char* text, int32_t type) override {
    texts.emplace_back(text);
    // The low four bits of type select the button set. With no scripted answer a yes/no question
    // gets Yes and anything else OK, so a test queues answers only where it wants to refuse.
    if (answers.empty()) return (type & 15) == UIB_YESNO ? UIA_YES : UIA_OK;
    const int32_t a = answers.front();
    answers.pop_front();
    return a;
  }
  std::deque<int32_t> answers;
  std::vector<std::string> texts;
};

class ScriptedSetup : public ShotSetupHooks {
 public:
  bool AskPresetName(Str& name) override {
    // An exhausted queue acts as a cancelled prompt: name stays untouched and false goes back.
    if (names.empty()) return false;
    name.Assign(names.front().c_str());
    names.pop_front();
    return true;
  }
  void StatusText(const char* t) override { status.emplace_back(t); }
  void ErrorLog(const char* t) override { log.emplace_back(t); }
  std::deque<std::string> names;
  std::vector<std::string> status, log;
};

// Comments, indentation and a meaningless line are mixed in to exercise the reader. In the loaded
// list the presets stand by name rather than in file order when this text is read: PART is 0, HD24
// is 1 and ANA2 is 2. The combo has a title row above them, so preset 1 is row 2.
const char kPresetFile[] =
    "# the makers' presets\n"
    "   \t# indented comment\n"
    "config 'HD24'\n"
    "SHOT 1\n"
    "type 'SHOT'\n"
    "name \"HD 24\"\n"
    "aspc 1.7777777778\n"
    "bkpw 24.89\n"
    "sqez 1\n"
    "frps 24\n"
    "roll 0\n"
    "itlc 0\n"
    "this line means nothing\n"
    "config 'ANA2'\n"
    "  SHOT 1\n"
    "  name \"Anamorphic 2x\"\n"
    "  aspc 2.39\n"
    "  bkpw 22\n"
    "  sqez 2\n"
    "  frps 23.976\n"
    "  roll 0.25\n"
    "  itlc 0\n"
    "config 'PART'\n"
    "SHOT 1\n"
    "name \"Only aspect and rate\"\n"
    "aspc 1.3333333333\n"
    "frps 25\n";

class ShotPresets : public ::testing::Test {
 protected:
  // The table is emptied only after the variable names the new file, so the next load cannot go on
  // with presets left by an earlier test. Nothing is loaded here.
  void SetUp() override {
    prevUi = SetUiHooks(&ui);
    prevSetup = SetShotSetupHooks(&setup);
    path = dir.File("presets.txt");
    Spit(path, kPresetFile);
    setenv("ZENTROVUE_SHOT_PRESETS", path.c_str(), 1);
    UnloadShotPresets();
    scope.doc.BeginUndo();
    const int32_t cam = NewCamera(scope.doc);
    scope.doc.AcceptUndo("New camera");
    InitShotSetupRecord(rec);
    rec.doc = &scope.doc;
    // The presets act on the shot that came with the new camera, so its row is read from the
    // camera object.
    rec.shot = scope.doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
  }
  // The hooks point at members of this fixture and must be replaced before it is destroyed. The
  // variable goes first, then the table that was read through it.
  void TearDown() override {
    unsetenv("ZENTROVUE_SHOT_PRESETS");
    UnloadShotPresets();
    SetShotSetupHooks(prevSetup);
    SetUiHooks(prevUi);
  }
  // Puts the shot in a known state in one edit. The aspect goes to SHOT_ASPECT, the value matching
  // looks at, while the tests of applying a preset read SHOT_REFASP.
  void SetShot(double aspect, double width, double squeeze, double rate, int roll, double frac, int interlace) {
    scope.Edit([&] {
      SceneDoc& d = scope.doc;
      d.SetDouble(aspect, A_SHOT, rec.shot, SHOT_ASPECT);
      d.SetDouble(width, A_SHOT, rec.shot, SHOT_PLATEW);
      d.SetDouble(squeeze, A_SHOT, rec.shot, SHOT_SQEZ);
      d.SetDouble(rate, A_SHOT, rec.shot, SHOT_RATE);
      d.SetInt(roll, A_SHOT, rec.shot, SHOT_ROLLENA);
      d.SetDouble(frac, A_SHOT, rec.shot, SHOT_ROLLFRAC);
      d.SetInt(interlace, A_SHOT, rec.shot, SHOT_INTLC);
    });
  }
  // Returns the rows as the combo shows them: the title, the preset names, then the two commands.
  std::vector<std::string> Combo() {
    std::vector<std::string> v;
    ShotPresetComboTexts(v);
    return v;
  }

  TempDir dir;
  std::string path;
  ShotDocScope scope;
  ShotSetupRecord rec;
  ScriptedUi ui;
  ScriptedSetup setup;
  UiHooks* prevUi = nullptr;
  ShotSetupHooks* prevSetup = nullptr;
};

TEST_F(ShotPresets, TheVariableNamesTheFileAndAWrittenFileReadsBackWhole) {
  EXPECT_EQ(ShotPresetPath(), path);
  LoadShotPresets();
  EXPECT_TRUE(ui.texts.empty());
  EXPECT_EQ(Combo(), (std::vector<std::string>{"Apply Image Format Preset", "Only aspect and rate", "HD 24",
                                               "Anamorphic 2x", "Save As...", "Delete preset"}));
  ASSERT_TRUE(SaveShotPresets());
  const std::string written = Slurp(path);
  // Saving writes from the table, so comments and lines the reader skipped are gone from the file.
  EXPECT_EQ(written.find('#'), std::string::npos);
  EXPECT_EQ(written.find("this line"), std::string::npos);
  EXPECT_NE(written.find("config 'ANA2'\n"), std::string::npos);
  EXPECT_NE(written.find("name \"Anamorphic 2x\"\n"), std::string::npos);
  UnloadShotPresets();
  LoadShotPresets();
  ASSERT_TRUE(SaveShotPresets());
  // A second load and save must give the same bytes; a number or name that changed on its way
  // through the text would show up here.
  EXPECT_EQ(Slurp(path), written);
}

TEST_F(ShotPresets, MatchingTable) {
  LoadShotPresets();
  struct Case {
    const char* what;
    double aspect, width, squeeze, rate;
    int roll;
    double frac;
    int interlace;
    int32_t index;
    const char* tag;
  };
  // The rows bracket the tolerances. An aspect of 1.7782 is about 0.0004 from HD24 and matches,
  // while 1.779 is about 0.0012 away and does not. The first row has a fraction of 0.7 with the
  // rolling shutter off and still matches, so the fraction counts only when the shutter is on.
  const Case cases[] = {
      {"HD exactly", 1.7777777778, 24.89, 1, 24, 0, 0.7, 0, 1, "HD24"},
      {"within the tolerances", 1.7782, 24.898, 1.0009, 24.009, 0, 0, 0, 1, "HD24"},
      {"aspect off", 1.779, 24.89, 1, 24, 0, 0, 0, -1, nullptr},
      {"interlaced", 1.7777777778, 24.89, 1, 24, 0, 0, 1, -1, nullptr},
      {"rolling shutter on", 1.7777777778, 24.89, 1, 24, 1, 0.25, 0, -1, nullptr},
      {"anamorphic", 2.39, 22, 2, 23.976, 1, 0.25, 0, 2, "ANA2"},
      {"partial preset: missing keys read 0", 1.3333333333, 0, 0, 25, 0, 0, 0, 0, "PART"},
      {"partial preset never matches squeeze 1", 1.3333333333, 0, 1, 25, 0, 0, 0, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetShot(c.aspect, c.width, c.squeeze, c.rate, c.roll, c.frac, c.interlace);
    uint32_t tag = 0;
    EXPECT_EQ(FindMatchingPreset(rec, &tag), c.index);
    // The tag is checked only for rows that expect a match; the others are judged by the index of
    // -1 alone.
    if (c.tag) EXPECT_EQ(tag, ConfigTag(c.tag));
  }
}

TEST_F(ShotPresets, ApplyingWritesOnlyTheKeysThePresetHolds) {
  LoadShotPresets();
  // None of these values occurs in the presets, so a field that was written can be told from one
  // that was left alone.
  SetShot(1.5, 30, 1.5, 50, 1, 0.5, 3);
  std::vector<std::string> combo = Combo();
  EXPECT_EQ(ShotPresetComboChosen(rec, 1), 0);  // "Only aspect and rate": the squeeze keeps it from matching
  SceneDoc& d = scope.doc;
  // The preset's aspect arrives in SHOT_REFASP, and the rate with it. The four fields checked
  // after these two have no key in PART and must keep the values from SetShot.
  EXPECT_DOUBLE_EQ(d.GetDouble(A_SHOT, rec.shot, SHOT_REFASP), 1.3333333333);
  EXPECT_DOUBLE_EQ(d.GetDouble(A_SHOT, rec.shot, SHOT_RATE), 25);
  EXPECT_DOUBLE_EQ(d.GetDouble(A_SHOT, rec.shot, SHOT_PLATEW), 30);
  EXPECT_DOUBLE_EQ(d.GetDouble(A_SHOT, rec.shot, SHOT_SQEZ), 1.5);
  EXPECT_EQ(d.GetInt(A_SHOT, rec.shot, SHOT_INTLC), 3);
  EXPECT_EQ(d.GetInt(A_SHOT, rec.shot, SHOT_ROLLENA), 1);
  Str top;
  // Undo text 0 is the newest step, so applying a preset can be undone under this name.
  ASSERT_TRUE(d.GetUndoText(top, 0));
  EXPECT_EQ(std::string(top.Text()), "Preset configuration");
  // the full preset: rolling shutter on with its fraction, then HD turns it off
  ShotPresetComboChosen(rec, 3);
  EXPECT_EQ(d.GetInt(A_SHOT, rec.shot, SHOT_ROLLENA), 1);
  EXPECT_DOUBLE_EQ(d.GetDouble(A_SHOT, rec.shot, SHOT_ROLLFRAC), 0.25);
  EXPECT_EQ(d.GetInt(A_SHOT, rec.shot, SHOT_INTLC), 0);
  // The return value is the row to select: 2 because HD24 now matches at index 1, where the
  // partial preset above gave 0 for no match.
  EXPECT_EQ(ShotPresetComboChosen(rec, 2), 2);
  EXPECT_EQ(d.GetInt(A_SHOT, rec.shot, SHOT_ROLLENA), 0);
  // A roll of 0 switches the shutter off but does not overwrite the fraction, so the 0.25 from the
  // anamorphic preset remains.
  EXPECT_DOUBLE_EQ(d.GetDouble(A_SHOT, rec.shot, SHOT_ROLLFRAC), 0.25);
  EXPECT_DOUBLE_EQ(d.GetDouble(A_SHOT, rec.shot, SHOT_SQEZ), 1);
}

// Each preset here pairs a bad value with a usable one. The usable one must not reach the shot
// either, so the check has to come before the first write.
TEST_F(ShotPresets, APresetWithAValueTheShotCannotTakeIsRefusedWhole) {
  // (the preset's values, what the message names)
  const struct {
    const char* values;
    const char* what;
  } cases[] = {{"aspc 1.5\nfrps 0\n", "frame rate"},
               {"aspc -2\nfrps 25\n", "aspect"},
               {"sqez -1\nfrps 25\n", "squeeze"},
               {"bkpw -3\nsqez 1\n", "plate width"},
               {"itlc 7\nfrps 25\n", "interlace mode"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.values);
    Spit(path, std::string("config 'BAD1'\nSHOT 1\nname \"Broken\"\n") + c.values);
    UnloadShotPresets();
    LoadShotPresets();
    SetShot(1.5, 30, 1.5, 50, 1, 0.5, 3);
    SceneDoc& d = scope.doc;
    // With the undo list emptied, finding no undo text at the end proves that the refusal recorded
    // no step.
    d.ClearUndo();
    ui.texts.clear();
    const double ref = d.GetDouble(A_SHOT, rec.shot, SHOT_REFASP);
    const std::vector<std::string> combo = Combo();
    ASSERT_GE(combo.size(), 2u);
    // Broken is the only preset in the file, so it takes the row right after the title.
    ASSERT_EQ(combo[1], "Broken");
    ShotPresetComboChosen(rec, 1);
    ASSERT_EQ(ui.texts.size(), 1u);
    EXPECT_NE(ui.texts[0].find(std::string("\"Broken\" holds a ") + c.what), std::string::npos) << ui.texts[0];
    EXPECT_EQ(d.GetDouble(A_SHOT, rec.shot, SHOT_REFASP), ref);
    EXPECT_DOUBLE_EQ(d.GetDouble(A_SHOT, rec.shot, SHOT_RATE), 50);
    EXPECT_DOUBLE_EQ(d.GetDouble(A_SHOT, rec.shot, SHOT_PLATEW), 30);
    EXPECT_DOUBLE_EQ(d.GetDouble(A_SHOT, rec.shot, SHOT_SQEZ), 1.5);
    Str top;
    EXPECT_FALSE(d.GetUndoText(top, 0)) << top.Text();
  }
}

TEST_F(ShotPresets, SavingTakesTheFirstFreeUserTagAndOverwritesByName) {
  LoadShotPresets();
  SetShot(1.85, 24.9, 1, 24, 0, 0, 0);
  // The names are handed out one per save. The third differs from the first only in case, which
  // must count as the same name.
  setup.names = {"Flat 1.85", "Flat 1.90", "flat 1.85"};
  ASSERT_TRUE(SaveShotPresetAs(rec));
  uint32_t tag = 0;
  EXPECT_GE(FindMatchingPreset(rec, &tag), 0);
  EXPECT_EQ(tag, ConfigTag("u000"));
  SetShot(1.9, 24.9, 1, 24, 0, 0, 0);
  ASSERT_TRUE(SaveShotPresetAs(rec));
  // The shot now has an aspect of 1.9, so the match can only be the preset just saved and not the
  // one at 1.85.
  FindMatchingPreset(rec, &tag);
  EXPECT_EQ(tag, ConfigTag("u001"));
  // the same name in other case, answered OK: replaced in place
  SetShot(1.86, 24.9, 1, 30, 0, 0, 0);
  ui.answers = {UIA_OK};
  ASSERT_TRUE(SaveShotPresetAs(rec));
  EXPECT_EQ(ui.texts.back(), "Configuration already exists, overwrite?");
  // Aspect 1.86 at 30 fps was never saved before, so finding it under u000 shows that the values
  // were replaced and no third tag was taken.
  FindMatchingPreset(rec, &tag);
  EXPECT_EQ(tag, ConfigTag("u000"));
  // The overwrite also takes over the new spelling of the name.
  EXPECT_STREQ(ConfigGetText(ShotPresetTable, tag, ConfigTag("name")), "flat 1.85");
  // The type is held as a number, the value of the tag SHOT, and therefore read with
  // ConfigGetDouble.
  EXPECT_EQ(ConfigGetDouble(ShotPresetTable, tag, ConfigTag("type")), static_cast<double>(ConfigTag("SHOT")));
  // SaveShotPresetAs writes the file by itself; no call of SaveShotPresets comes between.
  const std::string written = Slurp(path);
  EXPECT_NE(written.find("config 'u000'\n"), std::string::npos);
  EXPECT_NE(written.find("config 'u001'\n"), std::string::npos);
  // a cancelled overwrite changes nothing
  setup.names = {"Flat 1.90"};
  ui.answers = {UIA_CANCEL};
  EXPECT_FALSE(SaveShotPresetAs(rec));
  EXPECT_EQ(Slurp(path), written);
}

// Counted from its key, the longest name makes a line of 512 characters: 6 up to and including the
// opening quote, 504 of name, then the closing quote and the newline.
TEST_F(ShotPresets, NamesUpToOneLineReadBackWhole) {
  LoadShotPresets();
  SetShot(1.5, 10, 1, 24, 0, 0, 0);
  const std::string longest(kShotPresetNameMax, 'n');
  // One character too many is refused with a message, and the next save gets the name that just
  // fits.
  setup.names = {longest + "x", longest};
  EXPECT_FALSE(SaveShotPresetAs(rec));
  EXPECT_NE(ui.texts.back().find("at most 504 characters"), std::string::npos);
  ASSERT_TRUE(SaveShotPresetAs(rec));
  UnloadShotPresets();
  LoadShotPresets();
  uint32_t tag = 0;
  ASSERT_GE(FindMatchingPreset(rec, &tag), 0);
  EXPECT_EQ(std::string(ConfigGetText(ShotPresetTable, tag, ConfigTag("name"))), longest);
}

TEST_F(ShotPresets, DeletingWhicheverPresetMatches) {
  for (const char* which : {"PART", "ANA2", "HD24"}) {
    SCOPED_TRACE(which);
    UnloadShotPresets();
    // The previous round saved the file without its preset, so the full text is written again
    // before each load.
    Spit(path, kPresetFile);
    LoadShotPresets();
    if (std::string(which) == "PART") SetShot(1.3333333333, 0, 0, 25, 0, 0, 0);
    if (std::string(which) == "ANA2") SetShot(2.39, 22, 2, 23.976, 1, 0.25, 0);
    if (std::string(which) == "HD24") SetShot(1.7777777778, 24.89, 1, 24, 0, 0, 0);
    // The delete command is the last row, so its index is the row count less one. With no scripted
    // answer the question gets Yes.
    const size_t before = Combo().size();
    ui.texts.clear();
    EXPECT_EQ(ShotPresetComboChosen(rec, static_cast<int32_t>(before) - 1), 0);
    EXPECT_EQ(ui.texts, std::vector<std::string>{"Delete current preset?"});
    EXPECT_EQ(Combo().size(), before - 1);
    EXPECT_EQ(Slurp(path).find(std::string("config '") + which + "'"), std::string::npos);
    // Looks through the buckets themselves, since an entry left behind there need not show in the
    // combo.
    for (const Tab<ConfigEntry>& b : ShotPresetTable.buckets)
      for (int32_t i = 0; i < b.Count(); ++i) EXPECT_NE(b[i].section, ConfigTag(which));
  }
  // answered No: kept
  UnloadShotPresets();
  Spit(path, kPresetFile);
  LoadShotPresets();
  ui.answers = {UIA_NO};
  // The shot still has the HD24 values from the last round of the loop, so the kept preset is
  // selected again as row 2.
  EXPECT_EQ(ShotPresetComboChosen(rec, static_cast<int32_t>(Combo().size()) - 1), 2);
  // The comments are still in the file, which shows that it was not written at all.
  EXPECT_EQ(Slurp(path), kPresetFile);
}

TEST_F(ShotPresets, MissingAndUnwritableFiles) {
  // The folder "none" does not exist, so the file can be neither read nor created.
  setenv("ZENTROVUE_SHOT_PRESETS", dir.File("none/presets.txt").c_str(), 1);
  UnloadShotPresets();
  LoadShotPresets();
  ASSERT_FALSE(ui.texts.empty());
  EXPECT_EQ(ui.texts.back(), "Could not find shotpresets?!");
  // Without presets three rows remain: the title and the two commands.
  EXPECT_EQ(Combo().size(), 3u);
  SetShot(1.5, 10, 1, 24, 0, 0, 0);
  setup.names = {"Mine"};
  EXPECT_TRUE(SaveShotPresetAs(rec));  // kept in memory
  EXPECT_EQ(Combo().size(), 4u);
  ASSERT_EQ(setup.status.size(), 1u);
  // A position of 0 from rfind means the text starts with this; whatever follows the path is left
  // open.
  EXPECT_EQ(setup.status[0].rfind("Could not save the shot presets to " + dir.File("none/presets.txt"), 0), 0u);
  EXPECT_EQ(setup.log, setup.status);
}

// The presets that ship beside the program: read when the user has no file of
// their own, without a warning, each one whole.
TEST_F(ShotPresets, TheShippedFileServesWhenTheUserHasNone) {
  const char* savedFolder = ProgramFolder;
  const std::string shipped = SourceDir() + "/gui/app/data/";
  // ProgramFolder points into the string shipped, which has to live until the saved folder is put
  // back at the end.
  ProgramFolder = shipped.c_str();
  setenv("ZENTROVUE_SHOT_PRESETS", dir.File("none/presets.txt").c_str(), 1);
  UnloadShotPresets();
  LoadShotPresets();
  EXPECT_TRUE(ui.texts.empty());
  Tab<uint32_t> tags;
  ASSERT_GE(ShotPresetList(tags), 5);
  std::vector<std::string> names;
  for (int32_t i = 0; i < tags.Count(); ++i) {
    // With all of these keys present no comparison falls back on the 0 that a missing key reads
    // as.
    for (const char* key : {"name", "aspc", "bkpw", "sqez", "frps", "roll", "itlc", "type"})
      EXPECT_TRUE(ConfigHas(ShotPresetTable, tags[i], ConfigTag(key))) << key;
    EXPECT_EQ(ConfigGetDouble(ShotPresetTable, tags[i], ConfigTag("type")), static_cast<double>(ConfigTag("SHOT")));
    const std::string n = ConfigGetText(ShotPresetTable, tags[i], ConfigTag("name"));
    // Names have to be unique because saving finds the preset to overwrite by its name.
    EXPECT_EQ(std::count(names.begin(), names.end(), n), 0) << n;
    names.push_back(n);
  }
  // Super 35 (24.89 mm) HD at 24 fps is found by the matching the dialog does
  SetShot(1920.0 / 1080.0, 24.89, 1, 24, 0, 0, 0);
  uint32_t tag = 0;
  ASSERT_GE(FindMatchingPreset(rec, &tag), 0);
  EXPECT_STREQ(ConfigGetText(ShotPresetTable, tag, ConfigTag("name")), "Super 35 16:9, 24 fps");
  // a user's own file is read instead of the shipped one
  setenv("ZENTROVUE_SHOT_PRESETS", path.c_str(), 1);
  UnloadShotPresets();
  LoadShotPresets();
  // Three presets from the test's own file plus the title and the two commands.
  EXPECT_EQ(Combo().size(), 6u);
  ProgramFolder = savedFolder;
}

}  // namespace
