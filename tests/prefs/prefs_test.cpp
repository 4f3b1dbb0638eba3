/*
 * These tests build a preference store with InitPrefs on a machine of chosen memory, screen width
 * and rooms, then check it against the factory tables, the upgrade of older stores and the file on
 * disk. The PrefsTest fixture swaps the program-wide store, hooks, user folder and file path for
 * its own in SetUp and puts them back in TearDown. In between, the tests write preferences and
 * call MemoryPrefDefaults, which carries values from the store into program-wide copies such as
 * ImageMemoryLimit and PickRadius. Because those globals are shared, the tests of one process
 * cannot run side by side. Colours have a further copy, PrefColorsRGB, which LoadPrefColors fills
 * and ResetPrefColor refreshes one entry at a time.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "prefs/colors.h"
#include "scenedb/iosvc.h"
#include "prefs/prefdesc.h"
#include "prefs/prefs.h"
#include "scenedb/testkit.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

namespace {

// The 64-bit one makes products such as 16 * kGiB 64-bit as well; in 32 bits they would overflow.
constexpr int64_t kGiB = int64_t{1} << 30;
constexpr int64_t kMiB = int64_t{1} << 20;
// Differs from the factory colour of index 88 (0x303030), so reading that index back tells whether
// an old table's entry survived an upgrade.
constexpr int32_t kOldColor = 0x123456;

// A machine of known size with a frame cache that frees frameBytes per frame.
class FakeMachine : public PrefHooks {
 public:
  int64_t PhysicalMemoryBytes() override { return memory; }
  int32_t PrimaryScreenWidth() override { return width; }
  // Writes into the store it is handed, one child per room in list order, so the number of entries
  // in rooms is the count a fresh store shows under PREF_ROOMS.
  void WriteDefaultRooms(SceneDb& store) override {
    for (size_t i = 0; i < rooms.size(); ++i) store.SetString(rooms[i].c_str(), PREF_ROOMS, static_cast<int32_t>(i));
  }
  void PrefsApplied() override { ++applied; }
  std::recursive_mutex& ImageCacheLock() override { return lock; }
  int64_t ImageCacheBytes() override { return cached; }
  // A refused call is counted too. With one evictable frame, a caller that goes on until it is
  // refused leaves purges at 2 and cached lower by a single frameBytes.
  bool PurgeOneFrame() override {
    ++purges;
    if (evictable <= 0) return false;
    --evictable;
    cached -= frameBytes;
    return true;
  }

  // With these two values a fresh store gets a PREF_maxcache of 9.6 and the defaults of screens
  // wider than 1300; tests that change them must call InitPrefs again to see the effect.
  int64_t memory = 16 * kGiB;
  int32_t width = 1920;
  std::vector<std::string> rooms;
  int applied = 0;
  std::recursive_mutex lock;
  // With cached at 0 the cache fits under any limit, so tests that leave these alone see no
  // purging from MemoryPrefDefaults.
  int64_t cached = 0, frameBytes = 0;
  int evictable = 0, purges = 0;
};

// A tab-separated room text: four texts, then five ints (the first the number).
std::string Room(const char* name, int32_t number) {
  // Room("Solver", 2) gives Solver, layout, panel, icon, 2, 0, 0, 0, 0 with tabs between: nine
  // fields. A number of 0 marks a room that the upgrade matches with no other.
  return std::string(name) + "\tlayout\tpanel\ticon\t" + std::to_string(number) + "\t0\t0\t0\t0";
}

// Fresh defaults on a known machine, a temporary user folder, headless UI.
class PrefsTest : public ::testing::Test {
 protected:
  // The order matters: the folder is set before SetPrefsFilePath, which puts the file inside it,
  // and the hooks before InitPrefs, whose defaults depend on the machine's memory, width and
  // rooms.
  void SetUp() override {
    savedUser = UserFolder;
    savedPath = PrefsFilePath;
    user = dir.Path() + "/";
    // UserFolder points into the buffer of user, so user must not be changed or destroyed until
    // TearDown has put the old pointer back.
    UserFolder = user.c_str();
    machine.rooms = {Room("Tracker", 1), Room("Solver", 2), Room("Free", 0)};
    savedHooks = SetPrefHooks(&machine);
    savedStore = AppPrefs;
    // Detaches the saved store first, so that whatever InitPrefs does with the current AppPrefs
    // cannot reach it.
    AppPrefs = nullptr;
    SetPrefsFilePath();
    InitPrefs(1);
  }
  void TearDown() override {
    // Frees the store of this test, which may be a different object from the one SetUp made, since
    // tests call InitPrefs, load files or assign AppPrefs themselves.
    delete AppPrefs;
    AppPrefs = savedStore;
    // The hooks point at the machine member, so they have to be replaced before the fixture is
    // destroyed, and before MemoryPrefDefaults below calls through them.
    SetPrefHooks(savedHooks);
    UserFolder = savedUser;
    PrefsFilePath = savedPath;
    MemoryPrefDefaults();  // program-wide copies back to the restored store's
  }

  std::string DumpText() {
    std::string s;
    DumpPrefs(s);
    return s;
  }

  TempDir dir;
  std::string user;
  const char* savedUser = nullptr;
  std::string savedPath;
  FakeMachine machine;
  PrefHooks* savedHooks = nullptr;
  // The store that was current before the test. It is held here untouched and handed back by
  // TearDown, never deleted by the fixture.
  SceneDb* savedStore = nullptr;
};

// ---- defaults and the descriptor table ----

TEST_F(PrefsTest, DefaultStoreIsDeterministicAndSurvivesItsFile) {
  const std::string first = DumpText();
  // The store is compared in two forms, the text of DumpPrefs and the dump of the scene store,
  // before and after a second InitPrefs. A second call that added to the store instead of starting
  // afresh would show in either.
  const std::string bytes = Dump(*AppPrefs);
  InitPrefs(1);
  EXPECT_EQ(DumpText(), first);
  EXPECT_EQ(Dump(*AppPrefs), bytes);
  // Filling in defaults must leave nothing to undo, and suppress back at zero.
  EXPECT_EQ(AppPrefs->undolist.Count(), 0);
  EXPECT_EQ(AppPrefs->suppress, 0);

  // Layout: 500 slots; the scalar defaults, seven text lists and 408 colours.
  ASSERT_EQ(AppPrefs->Root()->Count(), PREF_LAST + 1);
  int32_t n = 0;
  const PrefDef* defs = PrefDefs(n);
  EXPECT_EQ(n, 425);
  int32_t filled = 0;
  // The comparison adds 0 or 1 per slot. The expected total is the 425 scalar defaults plus 8 list
  // nodes, seven of text and one of colours: 433 filled slots.
  for (int32_t id = 0; id <= PREF_LAST; ++id) filled += AppPrefs->GetType(id) != DT_NUL;
  EXPECT_EQ(filled, n + 8);
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(AppPrefs->GetType(defs[i].id), defs[i].type) << defs[i].id;
  // These slots lie inside the layout but have no default, and must stay empty rather than hold a
  // zero.
  for (int32_t id : {9, 10, 117, 176, 198, 235, 240, 242, 243}) EXPECT_EQ(AppPrefs->GetType(id), DT_NUL) << id;
  for (int32_t id : kPrefTextLists) EXPECT_EQ(AppPrefs->GetType(id), DT_NOD) << id;
  EXPECT_EQ(PrefColorCount(), kPrefColorLast + 1);
  // The three rooms come from the fixture's machine, through WriteDefaultRooms.
  EXPECT_EQ(AppPrefs->GetCount(PREF_ROOMS), 3);

  // Written and read back through the start-up path: nothing changes.
  ASSERT_TRUE(SavePrefsFile());
  ScriptedUi ui;
  // True means that an existing file was read. A missing or unreadable file gives false, as the
  // file tests further down show.
  EXPECT_TRUE(LoadPrefsFile());
  EXPECT_EQ(DumpText(), first);
  // The written store is already at colour level 2, so loading it does not raise the colour
  // question.
  EXPECT_TRUE(ui.boxes.empty());
}

TEST_F(PrefsTest, SpotDefaults) {
  struct Case {
    int32_t id;
    double value;
  };
  // The ints are held as doubles, which represent every 32-bit integer exactly, so the comparison
  // with PrefInt loses nothing.
  const Case ints[] = {{PREF_RATE, 24}, {PREF_TAFFY, 4106}, {PREF_COLOR_LEVEL, 2}, {PREF_UTF8, 1},
                       {PREF_PROBLEM_SW_COUNT, 10570}, {PREF_showSolid, 1048592}, {PREF_tc_fixes, -326},
                       {PREF_exrUVmap, 4}, {PREF_upgradeCodePage, 1252}, {PREF_oglcam, 0}, {PREF_OGLVPT, 0},
                       {PREF_checkUpdates, -1}, {PREF_mrucount, 10}, {493, -1}};
  // The fallback of -999 matches none of the expected values, so a missing preference fails the
  // test instead of passing by chance.
  for (const Case& c : ints) EXPECT_EQ(PrefInt(c.id, -999), c.value) << c.id;
  // The two long decimals are 0.07 and 0.02 rounded to float and then widened. The difference from
  // the plain double, about 3e-10 for 0.07, is far more than EXPECT_DOUBLE_EQ allows, so they
  // cannot be shortened.
  const Case dbls[] = {{PREF_ASPECT, 1.333}, {PREF_relCamsiz, 0.07000000029802322},
                       {PREF_relObjsiz, 0.019999999552965164}, {PREF_plnrotmaxsm, M_PI / 180},
                       {PREF_plnrotmaxhh, 2.5 * M_PI / 180}, {PREF_tc_hierr, 0.3}, {PREF_sndafter, 3.0}, {408, 0.0}};
  for (const Case& c : dbls) EXPECT_DOUBLE_EQ(PrefDouble(c.id, -999), c.value) << c.id;
  struct Text {
    int32_t id;
    const char* text;
  };
  const Text texts[] = {{PREF_fontname, "Segoe UI"}, {PREF_stdFrameRates, "23.976 24 25 29.97 30 59.94 50 60 119.88 239.76"},
                        {PREF_doneSound, "hurrah.wav"}, {PREF_pythonExec, ""}, {PREF_winMaxAdj, "8,0,8,8"},
                        {PREF_defaultExport, "None"}, {PREF_nnSupvModel, "NormSupv"}, {PREF_exrUVMcmp, "none"}};
  for (const Text& t : texts) {
    Str s;
    // The fallback "?" separates a preference stored as empty text, which reads back as "", from
    // one that is missing.
    PrefString(t.id, s, "?");
    EXPECT_STREQ(s.Text(), t.text) << t.id;
  }
  // The interpreter has no built-in location: it stays empty until configured.
  EXPECT_EQ(AppPrefs->GetLen(PREF_pythonExec), 1);
}

TEST_F(PrefsTest, FolderPresetsUnderTheUserFolder) {
  // A null entry stands for a preset with no default folder, whose stored text must be empty; the
  // others are names below the user folder.
  const char* expected[PREF_FOLDER_COUNT] = {"BatchIn", "BatchOut", nullptr, nullptr, nullptr, "ExportOut", "Previews",
                                             nullptr, "PhaseLibrary", nullptr, "MeshDeDupe", "SubImage Upload",
                                             "PrepSetLibrary"};
  ASSERT_EQ(AppPrefs->GetCount(PREF_FOLDER), PREF_FOLDER_COUNT);
  for (int32_t k = 0; k < PREF_FOLDER_COUNT; ++k) {
    Str s;
    AppPrefs->GetString(s, PREF_FOLDER, k);
    // user already ends in a slash, so the name is appended directly. The explicit std::string()
    // gives both arms of the conditional the same type.
    EXPECT_EQ(std::string(s.Text()), expected[k] ? user + expected[k] : std::string()) << k;
    EXPECT_EQ(FolderPresetDefaults[k], s.Text());
  }
  EXPECT_EQ(FolderPresetNames[PREF_FOLDER_BATCHIN], "Batch Input");
  EXPECT_EQ(FolderPresetNames[PREF_FOLDER_PREPSETLIB], "PrepSet Library");
  // Only these two folders are made.
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"MeshDeDupe", "PrepSetLibrary"}));
}

// Each row of the descriptor table edits a preference of the matching type
// whose factory value its default text states.
TEST_F(PrefsTest, DescriptorTableMatchesTheDefaults) {
  // kinds counts the rows of each code, described gathers the preference ids met so far, and
  // category follows the latest heading. All three are checked after the loop or carried from row
  // to row.
  std::map<int32_t, int32_t> kinds;
  std::set<int32_t> described;
  std::vector<std::string> categories;
  const char* category = nullptr;
  for (int32_t r = 0; r < kPrefsGUIRows; ++r) {
    const SettingDef& d = prefsGUI[r];
    ++kinds[d.code];
    EXPECT_EQ(d.ctlId, 0);
    EXPECT_EQ(d.index[0], -1);
    EXPECT_EQ(d.index[2], -1);
    // An assertion rather than an expectation, because the string calls below would read through a
    // null pointer.
    ASSERT_TRUE(d.key && d.label && d.choices && d.dflt && d.tooltip && d.category) << r;
    if (d.code == SD_HEADING) {
      // A heading that repeats the category before it adds no name, which is how 29 headings yield
      // the 28 names expected below.
      if (!category || std::strcmp(category, d.category) != 0) categories.push_back(d.category);
      category = d.category;
      EXPECT_EQ(d.attr, -1);
      continue;
    }
    // A row must carry the category of the heading above it. For a row before the first heading
    // category is still null, and EXPECT_STREQ reports that as a mismatch without crashing.
    EXPECT_STREQ(d.category, category) << d.key;
    EXPECT_GT(std::strlen(d.label), 0u) << d.key;
    EXPECT_GT(std::strlen(d.tooltip), 0u) << d.key;
    // Buttons, like headings, edit no preference: their attr is -1 and they skip the checks that
    // look one up.
    if (d.code == SD_BUTTON) {
      EXPECT_EQ(d.attr, -1);
      continue;
    }
    ASSERT_GT(d.attr, 0) << d.key;
    // insert returns false in second when the id is already there, so two rows that edit the same
    // preference fail here.
    EXPECT_TRUE(described.insert(d.attr).second) << d.key;
    const PrefDef* def = FindPrefDef(d.attr);
    ASSERT_NE(def, nullptr) << d.key;
    EXPECT_STREQ(def->key, d.key);
    const int32_t type = AppPrefs->GetType(d.attr);
    switch (d.code) {
      case SD_TEXT:
      case SD_COMPRESSION: {
        ASSERT_EQ(type, DT_STR) << d.key;
        Str s;
        AppPrefs->GetString(s, d.attr);
        EXPECT_STREQ(s.Text(), d.dflt) << d.key;
        break;
      }
      // Just the type is checked for these rows; their default text is not compared with the
      // store.
      case SD_NNMODEL:
        EXPECT_EQ(type, DT_STR) << d.key;
        break;
      case SD_CHECK:
        ASSERT_EQ(type, DT_INT) << d.key;
        EXPECT_EQ(std::to_string(AppPrefs->GetInt(d.attr)), d.dflt) << d.key;
        break;
      case SD_CHOICE: {
        ASSERT_EQ(type, DT_INT) << d.key;
        std::vector<std::pair<int32_t, std::string>> choices;
        ParseSettingChoices(d.choices, choices);
        ASSERT_FALSE(choices.empty()) << d.key;
        const int32_t v = AppPrefs->GetInt(d.attr);
        EXPECT_EQ(std::to_string(v), d.dflt) << d.key;
        // The default must also be one of the choices offered; a matching number with no entry in
        // the list would leave the control nothing to show as selected.
        bool offered = false;
        for (auto& c : choices) offered |= c.first == v;
        EXPECT_TRUE(offered) << d.key;
        break;
      }
      case SD_INT: {
        ASSERT_EQ(type, DT_INT) << d.key;
        SettingRange range;
        // The return value is how many numbers were read. At least two are needed, as the first
        // two are the minimum and maximum.
        ASSERT_GE(ParseSettingRange(d.choices, range), 2) << d.key;
        ASSERT_LE(range.minimum, range.maximum) << d.key;
        // Compares the factory number of the table, not the stored value, because InitPrefs may
        // store another for the screen: PREF_handleSize is 2 at a width of 1920 and 3 at 3000.
        EXPECT_EQ(std::to_string(static_cast<int32_t>(def->number)), d.dflt) << d.key;  // small screens
        EXPECT_GE(def->number, range.minimum) << d.key;
        EXPECT_LE(def->number, range.maximum) << d.key;
        break;
      }
      case SD_NUMBER:
      case SD_ANGLE: {
        ASSERT_EQ(type, DT_DBL) << d.key;
        SettingRange range;
        ASSERT_GE(ParseSettingRange(d.choices, range), 2) << d.key;
        ASSERT_LE(range.minimum, range.maximum) << d.key;
        // Converts the stored value to the unit the row shows. Angles are stored in radians, so
        // M_PI / 180 is shown as 1; other numbers are multiplied by the row's scale, so 0.5 with a
        // scale of 100 is shown as 50.
        const double shown = d.code == SD_ANGLE ? def->number * 180 / M_PI : def->number * range.scale;
        // The tolerance leaves room for defaults that began as floats: 0.07000000029802322 is
        // 3e-10 away from 0.07, and 3e-8 away once multiplied by a scale of 100.
        EXPECT_NEAR(std::strtod(d.dflt, nullptr), shown, 1e-7) << d.key;
        // The limits are in shown units, so shown is tested against them and not def->number.
        EXPECT_GE(shown, range.minimum) << d.key;
        EXPECT_LE(shown, range.maximum) << d.key;
        break;
      }
      default:
        // Headings and buttons have left the loop body by now, so a code that arrives here is one
        // the switch does not know; a new kind needs its own case.
        ADD_FAILURE() << "unexpected kind " << d.code << " " << d.key;
    }
  }
  // The counts add up to the table's 423 rows. Without the 29 headings and 5 buttons, 389 rows
  // describe a preference, which leaves 36 of the 425 defaults hidden. Adding a row means changing
  // its count here and the total below.
  const std::map<int32_t, int32_t> expectedKinds = {{SD_TEXT, 16}, {SD_INT, 87},      {SD_NUMBER, 95},
                                                    {SD_ANGLE, 3}, {SD_CHECK, 127},    {SD_BUTTON, 5},
                                                    {SD_HEADING, 29}, {SD_CHOICE, 54}, {SD_NNMODEL, 2},
                                                    {SD_COMPRESSION, 5}};
  EXPECT_EQ(kinds, expectedKinds);
  EXPECT_EQ(categories, (std::vector<std::string>{
                            "Appearance", "Undo/Redo", "User Interface", "Mouse/Tablet", "Perspective", "Image Input",
                            "ARRIRAW", "Blackmagic RAW", "ProRes", "RED RAW", "Meshes", "Tracking",
                            "Neural Supervised", "Auto-Tracking", "Planar tracking", "GeoH Tracking", "DozovEvidu",
                            "Solver", "Tracker Cleanup", "Fine-tune Trackers", "File New", "File Open", "File Save",
                            "File Export", "Image Output", "Morwena", "System", "GPU"}));
  // Every keyed default has its row; the others are the hidden preferences.
  int32_t n = 0;
  const PrefDef* defs = PrefDefs(n);
  // Works in both directions: a default with a key must have a row, and one without a key must
  // have none.
  for (int32_t i = 0; i < n; ++i) EXPECT_EQ(described.count(defs[i].id) == 1, defs[i].key != nullptr) << defs[i].id;
  EXPECT_EQ(FindSettingDefTable("prefsGUI"), &prefsGUITable);
  EXPECT_EQ(prefsGUITable.count, 423);
  // The row for PREF_OGLVPT has the key "oglcam", although a separate PREF_oglcam exists, so the
  // row is looked up by id and not by a key guessed from the constant.
  EXPECT_STREQ(FindPrefSetting(PREF_OGLVPT)->key, "oglcam");
  EXPECT_STREQ(FindPrefSetting(PREF_OGLVPT)->label, "Start with OpenGL 3D Viewport");
}

TEST(SettingDefTest, ChoicesAndRanges) {
  std::vector<std::pair<int32_t, std::string>> c;
  // Entries are split at "|". One without a number takes the number before it plus one, so 3,
  // blank, blank becomes 3, 4, 5. The vector is reused throughout this test, so each call must
  // replace its contents.
  ParseSettingChoices("3=Float RGB|Float RGB+nonPMA|Float RGB+PMA", c);
  EXPECT_EQ(c, (std::vector<std::pair<int32_t, std::string>>{{3, "Float RGB"}, {4, "Float RGB+nonPMA"}, {5, "Float RGB+PMA"}}));
  ParseSettingChoices("0=Wireframe|16=Solid|1048592=Outlined Solid|2097152=Cartoon wireframe", c);
  // 1048592 is 0x100000 + 0x10, which shows that large decimal values come through whole.
  EXPECT_EQ(c[2].first, 0x100010);
  EXPECT_EQ(c[3].first, 0x200000);
  // Commas belong to the label and do not split entries, and a minus sign is accepted as the start
  // of a number.
  ParseSettingChoices("0=Auto|-2=Play dumb|-1=Low DPI, small print|1=High DPI, big print", c);
  EXPECT_EQ(c[1].first, -2);
  // With no number at all the count starts at 0.
  ParseSettingChoices("None|AVI|Quicktime", c);
  EXPECT_EQ(c[2], (std::pair<int32_t, std::string>{2, "Quicktime"}));
  // An entry not starting with a digit or "-" is shown whole.
  ParseSettingChoices("x=bad|two", c);
  EXPECT_EQ(c, (std::vector<std::pair<int32_t, std::string>>{{0, "x=bad"}, {1, "two"}}));
  // 99999999999 does not fit in 32 bits and is held at INT32_MAX instead of wrapping round.
  ParseSettingChoices("99999999999=big", c);
  EXPECT_EQ(c, (std::vector<std::pair<int32_t, std::string>>{{INT32_MAX, "big"}}));

  SettingRange r;
  // The numbers are read in the order minimum, maximum, step, scale, digits. With four given,
  // digits is 3; the next text shows a fifth number setting it to 4.
  ASSERT_EQ(ParseSettingRange("0 100 1 100", r), 4);
  EXPECT_EQ(r.scale, 100);
  EXPECT_EQ(r.digits, 3);
  ASSERT_EQ(ParseSettingRange("0 100 0.001 1 4", r), 5);
  EXPECT_EQ(r.digits, 4);
  ASSERT_EQ(ParseSettingRange("600 10000", r), 2);
  // r still held a step of 0.001 from the call before, so a step of 1 shows that each call first
  // puts back the defaults.
  EXPECT_EQ(r.step, 1);
  // Short or odd texts keep the defaults of what is missing.
  EXPECT_EQ(ParseSettingRange("5", r), 1);
  EXPECT_EQ(r.maximum, 0);
  // A reversed pair is neither swapped nor rejected: both numbers count as read and the minimum
  // stays 10.
  EXPECT_EQ(ParseSettingRange("10 1", r), 2);
  EXPECT_EQ(r.minimum, 10);
  // Reading stops at the first word that is no number, so two are counted and the step keeps its
  // default.
  EXPECT_EQ(ParseSettingRange("0 1 x", r), 2);
  EXPECT_EQ(r.step, 1);
}

// ---- screen and memory ----

TEST_F(PrefsTest, ScreenDependentDefaults) {
  struct Case {
    int32_t width, thicker, thicker2x, handleSize, handleSlop, hitline, phzwidrim, widetrkvu;
  };
  // The widths come in pairs around the two thresholds: 1300 and 1301, where the thicker lines and
  // wide views begin, and 2999 and 3000, where the handle sizes and the hit tolerance grow by one.
  // Width 0 behaves like a small screen.
  const Case cases[] = {{0, 0, 1, 2, 2, 4, 0, 0},       {1280, 0, 1, 2, 2, 4, 0, 0}, {1300, 0, 1, 2, 2, 4, 0, 0},
                        {1301, 2, 2, 2, 2, 4, 1, 1},    {1920, 2, 2, 2, 2, 4, 1, 1}, {2999, 2, 2, 2, 2, 4, 1, 1},
                        {3000, 2, 2, 3, 3, 5, 1, 1},    {3840, 2, 2, 3, 3, 5, 1, 1}};
  for (const Case& c : cases) {
    machine.width = c.width;
    // The width is taken into account when the defaults are built, so each case needs a fresh
    // store.
    InitPrefs(1);
    EXPECT_EQ(PrefInt(PREF_thicker, -1), c.thicker) << c.width;
    EXPECT_EQ(PrefInt(PREF_thicker_2x, -1), c.thicker2x) << c.width;
    EXPECT_EQ(PrefInt(PREF_handleSize, -1), c.handleSize) << c.width;
    EXPECT_EQ(PrefInt(PREF_handleSlop, -1), c.handleSlop) << c.width;
    EXPECT_EQ(PrefInt(PREF_hitlineTOL, -1), c.hitline) << c.width;
    EXPECT_EQ(PrefInt(PREF_phzwidrim, -1), c.phzwidrim) << c.width;
    EXPECT_EQ(PrefInt(PREF_widetrkvu, -1), c.widetrkvu) << c.width;
    // PickRadius is the program-wide copy of PREF_hitlineTOL. Checking it here shows that
    // InitPrefs refreshes the copies too.
    EXPECT_EQ(PickRadius.load(), c.hitline) << c.width;
  }
}

TEST_F(PrefsTest, MemoryDefaultAndLimit) {
  struct Case {
    int64_t memory;
    double maxcache;
    int64_t limit;
  };
  // The figures fit 0.6 of the memory in GiB, rounded to the nearest 0.05: 16 GiB gives 9.6, and
  // 1/16 GiB gives 0.0375, rounded to 0.05. The limit is that figure times 1024 cut to whole MiB,
  // 9.6 giving 9830.4 and so 9830, but not below 128 MiB.
  const Case cases[] = {{16 * kGiB, 9.6, 9830 * kMiB},  {8 * kGiB, 4.8, 4915 * kMiB},
                        {1 * kGiB, 0.6, 614 * kMiB},    {kGiB / 16, 0.05, 128 * kMiB},
                        {kGiB / 64, 0.0, 128 * kMiB},   {0, 0.0, 128 * kMiB}};
  for (const Case& c : cases) {
    machine.memory = c.memory;
    InitPrefs(1);
    EXPECT_DOUBLE_EQ(PrefDouble(PREF_maxcache, -1), c.maxcache) << c.memory;
    EXPECT_EQ(ImageMemoryLimit.load(), c.limit) << c.memory;
  }
  EXPECT_EQ(MaxCacheDefault(16 * kGiB), 9.6);

  // Computed once: a set value stays when the machine changes.
  machine.memory = 16 * kGiB;
  InitPrefs(1);
  // The larger machine would give 38.4 as a default, so a value still at 9.6 shows that
  // MemoryPrefDefaults leaves a stored preference alone.
  machine.memory = 64 * kGiB;
  MemoryPrefDefaults();
  EXPECT_EQ(PrefDouble(PREF_maxcache, -1), 9.6);

  struct Limit {
    double gib;
    int64_t bytes;
  };
  // 0.125 GiB is exactly the floor of 128 MiB, and 0.2 gives 204.8, cut to 204. NaN compares false
  // with everything, so it needs handling that still ends at the floor. The largest result is 2^53
  // bytes, which keeps a huge figure such as 1e30 within 64 bits.
  const Limit limits[] = {{0.05, 128 * kMiB}, {0.125, 128 * kMiB}, {0.2, 204 * kMiB}, {2.5, 2560 * kMiB},
                          {-1, 128 * kMiB},   {NAN, 128 * kMiB},   {1e30, (int64_t{8} << 30) << 20}};
  for (const Limit& l : limits) EXPECT_EQ(ImageMemoryLimitFor(l.gib), l.bytes) << l.gib;
}

TEST_F(PrefsTest, LowerLimitEvictsUntilTheCacheFitsOrNothingGoes) {
  struct Case {
    int64_t cached;
    int evictable;
    int64_t left;
    int purges;
  };
  // maxcache 0.5 GiB: a 512 MiB limit; frames of 100 MiB.
  const Case cases[] = {{300 * kMiB, 10, 300 * kMiB, 0},    // fits already
                        {812 * kMiB, 10, 512 * kMiB, 3},    // evicts to fit
                        {812 * kMiB, 1, 712 * kMiB, 2}};    // stops when nothing more goes
  for (const Case& c : cases) {
    SetPrefDouble(PREF_maxcache, 0.5);
    machine.cached = c.cached;
    machine.frameBytes = 100 * kMiB;
    machine.evictable = c.evictable;
    // The counter runs on through the life of the fixture, so it is cleared for each case.
    machine.purges = 0;
    MemoryPrefDefaults();
    EXPECT_EQ(machine.cached, c.left) << c.cached;
    EXPECT_EQ(machine.purges, c.purges) << c.cached;
    EXPECT_EQ(ImageMemoryLimit.load(), 512 * kMiB);
  }
}

TEST_F(PrefsTest, AppliedCopies) {
  SetPrefInt(PREF_nomiddle, 1);
  SetPrefInt(PREF_clickon, 1);
  SetPrefInt(PREF_highdpi, -2);
  SetPrefInt(PREF_hitlineTOL, 9);
  SetPrefInt(PREF_mayaNav, 1);
  SetPrefInt(PREF_defkeytypeRot, 0);
  // Taken after SetUp, whose own calls may have counted already; the check below needs just the
  // difference made by one MemoryPrefDefaults.
  const int before = machine.applied;
  MemoryPrefDefaults();
  EXPECT_EQ(machine.applied, before + 1);
  EXPECT_EQ(NoMiddleMode.load(), 1);
  EXPECT_EQ(ClickOnMode.load(), 1);
  EXPECT_EQ(HighDpiMode.load(), -2);
  EXPECT_EQ(PickRadius.load(), 9);
  EXPECT_EQ(MayaNavMode.load(), 1);
  // The position setting contributes bits 0 to 2 (7) and the rotation setting bits 3 to 5 (56).
  // With rotation off 7 is left, with both off 0, and with both on 63.
  EXPECT_EQ(DefaultPathKeyTypes(), 63 - 56);
  SetPrefInt(PREF_defkeytypePos, 0);
  MemoryPrefDefaults();
  EXPECT_EQ(DefaultPathKeyTypes(), 0);
  SetPrefInt(PREF_defkeytypePos, 1);
  SetPrefInt(PREF_defkeytypeRot, 1);
  MemoryPrefDefaults();
  EXPECT_EQ(DefaultPathKeyTypes(), 63);
}

// ---- older stores ----

// An older store as an earlier version wrote it: slots 1 .. count-1 hold
// what the caller puts there.
struct OldStore {
  SceneDb db;
  explicit OldStore(int32_t count) {
    Unrecorded(db, [&] {
      // The colour list takes slot 0 and the other count - 1 slots are inserted after it, so
      // OldStore(200) has a root of 200. That count matters because the upgrade decides by it what
      // the store is too old to contain.
      db.MakeList(DT_INT, nullptr, 4, PREF_COLOR);
      db.InsertItems(count - 1, 1);  // the root gets count empty slots
    });
  }
  template <class F>
  void Edit(F f) {
    // Test data goes in the same way as the constructor's edits, through Unrecorded, with f
    // reaching the store by its reference to db.
    Unrecorded(db, f);
  }
};

TEST_F(PrefsTest, UpgradeOfAnOldLayout) {
  // 200 slots is below both 219, the size from which PREF_TAFFY keeps its bits as stored, and 271,
  // the slot of the colour level, so this store goes through both upgrades.
  OldStore old(200);
  // 0xE9 is é in the Western code page and not valid UTF-8 on its own. The upgrade has to turn it
  // into the two bytes C3 A9 expected below.
  const char latin1[] = {'C', 'a', 'f', static_cast<char>(0xE9), 0};
  old.Edit([&] {
    old.db.SetInt(12, PREF_ft_kspace);                 // int kept
    old.db.SetDouble(0.5, PREF_ft_size);               // double kept
    old.db.SetDouble(3.0, PREF_ft_auto);               // now an int: default kept
    old.db.SetString(latin1, PREF_fontname);           // text converted from the Western code page
    old.db.SetInt(7, PREF_TAFFY);
    old.db.MakeNode(PREF_MRU);
    old.db.SetString("c:\\a.zvj", PREF_MRU, 0);
    old.db.SetString("c:\\b.zvj", PREF_MRU, 1);
    old.db.MakeNode(PREF_FOLDER);
    old.db.SetString("d:\\batch", PREF_FOLDER, 0);
    old.db.MakeNode(PREF_ROOMS);
    // The three rooms cover the ways of merging: number 1 matches the default Tracker room, 7
    // matches none of the defaults, and 0 never matches.
    old.db.SetString(Room("MyTracker", 1).c_str(), PREF_ROOMS, 0);
    old.db.SetString(Room("Extra", 7).c_str(), PREF_ROOMS, 1);
    old.db.SetString(Room("Loose", 0).c_str(), PREF_ROOMS, 2);
    // Setting element 88 of an empty list makes it 89 long, with zeros in 0 to 87. The checks on
    // colours 0 and 89 below rely on that.
    old.db.SetValue(DT_INT, &kOldColor, 4, PREF_COLOR, 88);
  });
  // Makes sure that none of the edits went past the end and enlarged the root, which would make
  // the store look newer than intended.
  ASSERT_EQ(old.db.Root()->Count(), 200);
  const std::string file = dir.File("prefs14.dat");
  ASSERT_EQ(WriteScene(old.db, file.c_str()), 1);
  PrefsFilePath = file;

  ScriptedUi ui;
  // One scripted answer, for the single question this load is expected to ask.
  ui.answers = {UIA_NO};  // keep the old colours
  EXPECT_TRUE(LoadPrefsFile());
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].title, "Update Zentrovue User Interface Color Preferences?");
  EXPECT_EQ(ui.boxes[0].type, UIB_YESNO | UII_QUESTION);

  EXPECT_EQ(AppPrefs->Root()->Count(), PREF_LAST + 1);
  EXPECT_EQ(PrefInt(PREF_ft_kspace, 0), 12);
  EXPECT_EQ(PrefDouble(PREF_ft_size, 0), 0.5);
  // The old store held 3.0 as a double, but the preference is an int now, so the old value is
  // dropped and the default 0 stays.
  EXPECT_EQ(PrefInt(PREF_ft_auto, -1), 0);
  Str s;
  PrefString(PREF_fontname, s);
  EXPECT_STREQ(s.Text(), "Caf\xC3\xA9");
  // The upgrade adds the bit 0x1000 and keeps the user's own bits: 7 becomes 4103. The factory
  // value 4106 already contains that bit.
  EXPECT_EQ(PrefInt(PREF_TAFFY, 0), 7 | 0x1000);   // fewer than 219 slots
  EXPECT_EQ(PrefInt(PREF_COLOR_LEVEL, 0), 2);
  EXPECT_EQ(PrefInt(PREF_mrucount, 0), 10);        // new preference at its default
  EXPECT_EQ(PrefColor(88), kOldColor);
  EXPECT_EQ(PrefColor(0), 0);                       // the old table's element (its default)
  EXPECT_EQ(PrefColor(89), 0xE8E8E8);               // beyond the old table: factory colour

  ASSERT_EQ(AppPrefs->GetCount(PREF_MRU), 2);
  AppPrefs->GetString(s, PREF_MRU, 1);
  EXPECT_STREQ(s.Text(), "c:\\b.zvj");
  AppPrefs->GetString(s, PREF_FOLDER, PREF_FOLDER_BATCHIN);
  EXPECT_STREQ(s.Text(), "d:\\batch");
  AppPrefs->GetString(s, PREF_FOLDER, PREF_FOLDER_BATCHOUT);
  EXPECT_EQ(std::string(s.Text()), user + "BatchOut");  // the old list was shorter

  // MyTracker takes the place of the default room with its number, so the order of the defaults
  // holds. Extra and Loose follow at the end, and Loose does not replace Free although both have
  // the number 0.
  const std::vector<std::string> rooms = {Room("MyTracker", 1), Room("Solver", 2), Room("Free", 0), Room("Extra", 7),
                                          Room("Loose", 0)};
  ASSERT_EQ(AppPrefs->GetCount(PREF_ROOMS), 5);
  for (int32_t k = 0; k < 5; ++k) {
    AppPrefs->GetString(s, PREF_ROOMS, k);
    EXPECT_EQ(rooms[static_cast<size_t>(k)], s.Text()) << k;
  }
  EXPECT_EQ(AppPrefs->undolist.Count(), 0);
  EXPECT_EQ(AppPrefs->suppress, 0);

  // Once at level 2 the question is not asked again, and an upgraded store
  // upgrades to itself.
  const std::string upgraded = DumpText();
  // Saving and loading again must be a fixed point: no second question, no second copy of the
  // added rooms, and the same text dump.
  ASSERT_TRUE(SavePrefsFile());
  EXPECT_TRUE(LoadPrefsFile());
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(DumpText(), upgraded);
}

TEST_F(PrefsTest, ColourQuestionAnswers) {
  struct Case {
    int32_t oldLevel;  // -1: the store has no slot 271
    int32_t answer;
    bool asked;
    bool oldColors;
  };
  // Both stores without a level ask, as does level 1. At level 2 nothing is asked, so the scripted
  // UIA_YES goes unused and the old colour stays.
  const Case cases[] = {{-1, UIA_YES, true, false}, {-1, UIA_NO, true, true}, {1, UIA_YES, true, false},
                        {2, UIA_YES, false, true}};
  for (const Case& c : cases) {
    // 262 slots end before slot 271, so the store cannot hold a colour level, yet 262 is at least
    // 219, so PREF_TAFFY is not altered either. 470 slots include the level.
    OldStore old(c.oldLevel < 0 ? 262 : 470);
    old.Edit([&] {
      old.db.SetValue(DT_INT, &kOldColor, 4, PREF_COLOR, 88);
      if (c.oldLevel >= 0) {
        old.db.SetInt(c.oldLevel, PREF_COLOR_LEVEL);
        old.db.SetInt(1, PREF_UTF8);
      }
      old.db.SetInt(1, PREF_exrUVmap);
    });
    ASSERT_EQ(old.db.Root()->Count(), c.oldLevel < 0 ? 262 : 470);
    delete AppPrefs;
    AppPrefs = new SceneDb;
    for (int32_t i = 0; i < old.db.Root()->Count(); ++i) {
      // Each node is cloned so that AppPrefs gets its own copy: old is destroyed at the end of the
      // round, and AppPrefs lives on. Empty slots are skipped.
      if (old.db.GetType(i) != DT_NUL) Unrecorded(*AppPrefs, [&] { AppPrefs->PutNode(old.db.GetNode(i)->Clone(), i); });
    }
    ScriptedUi ui;
    ui.answers = {c.answer};
    // Upgrades the store already in AppPrefs, without going through a file as LoadPrefsFile does.
    EXPECT_EQ(UpdatePrefs(), 0);
    EXPECT_EQ(ui.boxes.size(), c.asked ? 1u : 0u) << c.oldLevel;
    EXPECT_EQ(PrefColor(88), c.oldColors ? kOldColor : 0x303030) << c.oldLevel << " " << c.answer;
    // The level becomes 2 whichever answer was given, so a user who keeps the old colours is not
    // asked again.
    EXPECT_EQ(PrefInt(PREF_COLOR_LEVEL, 0), 2);
    EXPECT_EQ(PrefInt(PREF_exrUVmap, 0), 4);  // its choices start at 3
    EXPECT_EQ(PrefInt(PREF_TAFFY, 0), 4106);  // 219 slots or more: no new bit
  }
}

// ---- the file ----

TEST_F(PrefsTest, FirstStartWritesTheDefaults) {
  const std::string file = dir.File("prefs14.dat");
  EXPECT_EQ(PrefsFilePath, file);
  ScriptedUi ui;
  // Starts non-empty so that the test can tell LoadPrefsFile clearing the text from leaving it
  // alone.
  std::string kept = "x";
  EXPECT_FALSE(LoadPrefsFile(&kept));
  EXPECT_TRUE(kept.empty());
  EXPECT_TRUE(ui.boxes.empty());
  // The file is read into a second store, because comparing AppPrefs with itself would prove
  // nothing about what was written.
  SceneDb read;
  ASSERT_EQ(ReadScene(read, file.c_str()), 1);
  EXPECT_EQ(Dump(read), Dump(*AppPrefs));
}

TEST_F(PrefsTest, UnreadableFileIsKeptAside) {
  const std::string file = dir.File("prefs14.dat");
  // Two rounds, because the second damaged file must get a name of its own, .bad2, and not
  // overwrite the .bad kept from the first.
  for (int round = 1; round <= 2; ++round) {
    {
      // The inner block closes the stream, and so flushes the text to disk, before LoadPrefsFile
      // opens the same file.
      std::ofstream f(file, std::ios::binary);
      f << "damaged " << round;
    }
    ScriptedUi ui;
    std::string kept;
    EXPECT_FALSE(LoadPrefsFile(&kept));
    const std::string expected = file + (round == 1 ? ".bad" : ".bad2");
    EXPECT_EQ(kept, expected);
    // The name alone is not enough: the content, which differs by round, shows that the damaged
    // file itself was kept.
    std::ifstream in(expected, std::ios::binary);
    // The extra parentheses round the first iterator stop the line from being parsed as a function
    // declaration.
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(content, "damaged " + std::to_string(round));
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_NE(ui.boxes[0].text.find(expected), std::string::npos);
    // The defaults are in use and written.
    SceneDb read;
    ASSERT_EQ(ReadScene(read, file.c_str()), 1);
    EXPECT_EQ(Dump(read), Dump(*AppPrefs));
  }
}

TEST_F(PrefsTest, CompressedWhenAsked) {
  SetPrefInt(PREF_COMPRESS, 1);
  ASSERT_TRUE(SavePrefsFile());
  // Both saves go to the same path, so the packed size has to be taken before the second one
  // replaces the file.
  const auto packed = std::filesystem::file_size(PrefsFilePath);
  SetPrefInt(PREF_COMPRESS, 0);
  ASSERT_TRUE(SavePrefsFile());
  // Passes when the packed file is less than half the size of the plain one.
  EXPECT_LT(packed * 2, std::filesystem::file_size(PrefsFilePath));
}

// ---- colours ----

TEST_F(PrefsTest, ColourTable) {
  int32_t n = 0;
  const PrefColorDef* defs = PrefColorDefs(n);
  ASSERT_EQ(n, kPrefColorRows);
  std::set<int32_t> indexes;
  for (int32_t r = 0; r < n; ++r) {
    EXPECT_TRUE(indexes.insert(defs[r].index).second) << defs[r].index;
    // Compares addresses: the lookup must return the table's own row, not an equal one elsewhere,
    // which also rules out an earlier row with the same index.
    EXPECT_EQ(FindPrefColorDef(defs[r].index), &defs[r]);
    EXPECT_EQ(PrefColor(defs[r].index, -1), defs[r].color) << defs[r].label;
    // A colour uses the low 24 bits; nothing may be set above them.
    EXPECT_EQ(defs[r].color & ~0xFFFFFF, 0);
  }
  EXPECT_EQ(defs[0].index, 88);  // table order, not index order
  // These indexes lie inside the colour list but have no row. Their elements exist and hold 0, so
  // PrefColor gives 0 and not the fallback of -1.
  for (int32_t i : {52, 54, 72, 110, 120, 195, 198, 269, 273, 285, 324, 338, 388, 389}) {
    EXPECT_EQ(FindPrefColorDef(i), nullptr) << i;
    EXPECT_EQ(PrefColor(i, -1), 0) << i;
  }
  // The first index past the end of the factory colours, which run from 0 to 407.
  EXPECT_EQ(FindPrefColorDef(408), nullptr);
  EXPECT_EQ(PrefColor(78), 0xFFFFFF);
  EXPECT_EQ(PrefColor(79), 0);
  EXPECT_EQ(PrefColor(262), MakeColor(0, 0, 0xC0));  // "Progress bar" 0000C0: blue
  // Red sits in the lowest byte: red C0, green 80 and blue 30 are stored as 0x3080C0. Reading the
  // number as ordinary RGB would swap red and blue.
  EXPECT_EQ(PrefColor(213), 0x3080C0);                 // C08030 stored blue-green-red
  // The space at the end belongs to the label in the table; trimming it here makes the comparison
  // fail.
  EXPECT_STREQ(FindPrefColorDef(108)->label, "Flex 3-d, selected ");
  // An index beyond the stored list also gives 0, although the fallback passed is -1.
  EXPECT_EQ(PrefColor(5000, -1), 0);
}

// Each name the program reads a colour by points at the row of its label.
TEST_F(PrefsTest, NamedColoursPointAtTheirRows) {
  // Pairs each constant with the exact label of its row, so a constant given the number of another
  // row is caught even though that number is valid. A new name needs an entry here to be covered.
  const struct {
    int32_t index;
    const char* label;
  } cases[] = {
      {PREFCOLOR_BUTTON_CHECKED_MIDDLE, "Button checked middle"},
      {PREFCOLOR_BUTTON_MODE, "Button - Mode"},
      {PREFCOLOR_3D_BACKGROUND, "3DVu Background"},
      {PREFCOLOR_GRID_LINES, "3DVu Grid Lines"},
      {PREFCOLOR_MAJOR_GRID_LINES, "3DVu Major Grid Lines"},
      {PREFCOLOR_3D_AXES, "3DVu 3-D Axes"},
      {PREFCOLOR_VIEWPORT_LABELS, "Viewport Labels"},
      {PREFCOLOR_PERSP_PATHS, "Persp Camera/Object Paths"},
      {PREFCOLOR_PERSP_PATH_KEYS, "Persp Keys on Path"},
      {PREFCOLOR_SELECTED_TRACKERS, "CamVu Selected Trackers"},
      {PREFCOLOR_TRACKERS, "CamVu Trackers"},
      {PREFCOLOR_3D_SELECTED_TRACKERS, "3DVu Selected Trackers"},
      {PREFCOLOR_3D_TRACKERS, "3DVu Trackers"},
      {PREFCOLOR_3D_OTHER_TRACKERS, "3DVu Other Trackers"},
      {PREFCOLOR_3D_SEEDS, "3DVu Seeds"},
      {PREFCOLOR_EXTRA_POINTS, "3DVu Extra Points"},
      {PREFCOLOR_SELECTED_CAMOBJ, "3DVu Selected Cam/Obj"},
      {PREFCOLOR_RIGHT_STEREO_CAMERA, "3DVu Right Stereo Camera"},
      {PREFCOLOR_3D_PIVOT, "3DVu Pivot Point"},
      {PREFCOLOR_SELECTED_MESH, "Selected Mesh"},
      {PREFCOLOR_CAMVU_3D_SEED, "CamVu 3-D Seed"},
      {PREFCOLOR_TIMEBAR_OK, "Timebar OK"},
      {PREFCOLOR_TIMEBAR_BAD, "Timebar Bad"},
      {PREFCOLOR_TIMEBAR_JUMPED, "Timebar Jumped"},
      {PREFCOLOR_TRACKER_AT_EDGE, "Tracker at Edge"},
      {PREFCOLOR_TIMEBAR_ENABLED, "Timebar Enabled"},
      {PREFCOLOR_CAMERA_MESH, "3DVu Camera Mesh Color"},
      {PREFCOLOR_OBJECT_MESH, "3DVu Object Mesh Color"},
      {PREFCOLOR_LIFETIME_CURRENT, "Lifetimes, current time"},
      {PREFCOLOR_CAMERA_VIEW_BACK, "CamVu Camera view background"},
      {PREFCOLOR_CHECKLINE, "CamVu Checkline"},
      {PREFCOLOR_RAY, "CamVu Ray"},
      {PREFCOLOR_SELECTED_RAY, "CamVu Selected Ray"},
      {PREFCOLOR_FUTURE_BLIP_PATH, "CamVu Future Blip Path"},
      {PREFCOLOR_PRIOR_BLIP_PATH, "CamVu Prior Blip Path"},
      {PREFCOLOR_SPLINE_CURRENT, "Spline, current object"},
      {PREFCOLOR_TIMEBAR_CURRENT, "Timebar current time"},
      {PREFCOLOR_TIMEBAR_TRACKER_KEY, "Timebar tracker key"},
      {PREFCOLOR_TIMEBAR_OBJECT_KEY, "Timebar object key"},
      {PREFCOLOR_TIMEBAR_SUBSTEPS, "Timebar substeps"},
      {PREFCOLOR_TIMEBAR_STEPS, "Timebar steps"},
      {PREFCOLOR_TIMEBAR_MARKER_OUTLINE, "Timebar marker outline"},
      {PREFCOLOR_TIMEBAR_START_MARKER, "Timebar start marker"},
      {PREFCOLOR_TIMEBAR_END_MARKER, "Timebar end marker"},
      {PREFCOLOR_TRACKER_OVERLAY, "Tracker window, overlay"},
      {PREFCOLOR_UI_DISABLED_TEXT, "UI Disabled Text"},
      {PREFCOLOR_TOOL_TIP_BACK, "Tool tip background"},
      {PREFCOLOR_BUTTON_ENABLED_TEXT, "Button enabled text"},
      {PREFCOLOR_BUTTON_DISABLED_TEXT, "Button disabled text"},
      {PREFCOLOR_LINKED_TARGET, "Tracker linked target tracker"},
      {PREFCOLOR_FLASH_ON, "Flash On"},
      {PREFCOLOR_FLASH_OFF, "Flash Off"},
      {PREFCOLOR_AXCTL_SELECTED, "AxCtl Selected"},
      {PREFCOLOR_NO_IMAGE_BACK, "CamVu Bkd w/image disabled"},
      {PREFCOLOR_TIMEBAR_UNCACHED, "Timebar uncached frms"},
      {PREFCOLOR_SHADOW, "Shadow color"},
      {PREFCOLOR_PREP_REGION, "ImgPrep Region of interest"},
      {PREFCOLOR_UI_BACKGROUND, "UI Background"},
      {PREFCOLOR_UI_TEXT, "UI Text"},
      {PREFCOLOR_LIST_BACK, "Listbox background"},
      {PREFCOLOR_LIST_TEXT, "Listbox text"},
      {PREFCOLOR_VIEWPORT_GUTTERS, "Viewport Gutters"},
      {PREFCOLOR_EDIT_BACK, "Edit background"},
      {PREFCOLOR_EDIT_TEXT, "Edit text"},
      {PREFCOLOR_3D_UNEXPORTED_TRACKERS, "3DVu Trackers, not exported"},
      {PREFCOLOR_FLEX_CURVE, "Flex Curve"},
      {PREFCOLOR_FLEX_POINT, "Flex Curve point"},
      {PREFCOLOR_FLEX_POINT_SELECTED, "Flex Curve point, selected"},
      {PREFCOLOR_FLEX_3D_CURVE, "Flex 3-d curve"},
      {PREFCOLOR_FLEX_3D_SELECTED, "Flex 3-d, selected "},
      {PREFCOLOR_PREP_POINT, "ImgPrep Point of Interest"},
      {PREFCOLOR_TAB_UNSEL_TEXT, "TabCtl Unsel Text"},
      {PREFCOLOR_TAB_SEL_TEXT, "TabCtl Sel Text"},
      {PREFCOLOR_ZWT_TRACKERS, "CamVu ZWT Trackers"},
      {PREFCOLOR_AUTO_TRACKERS, "CamVu Auto Trackers"},
      {PREFCOLOR_LENS_GRID, "CamVu Lens Grid"},
      {PREFCOLOR_SPINAL_BUSY, "Spinal edit busy"},
      {PREFCOLOR_LIFETIME_HOLD, "Lifetime hold rgn"},
      {PREFCOLOR_CHAN_PX, "CHAN: SOBJCHAN_PX"},
      {PREFCOLOR_GRED_SELECTED_KEYS, "GrphEd Selected Keys"},
      {PREFCOLOR_GRED_SEL_KEY_OUTLINE, "GrphEd Sel. Key Outl"},
      {PREFCOLOR_GRED_SEL_KEY_BACK, "GrphEd Sel. Key Bkgd"},
      {PREFCOLOR_GRED_TRACK_BAR, "GrphEd Track Bar Color"},
      {PREFCOLOR_GRED_TRACK_COMPOSITE, "GrphEd Track Composite Color"},
      {PREFCOLOR_GRED_TRACK_RIM, "GrphEd Track Rim Color"},
      {PREFCOLOR_GRED_SEL_NAME, "GrphEd Hier. Sel. Name"},
      {PREFCOLOR_GRED_UNSEL_NAME, "GrphEd Hier. Unsel. Name"},
      {PREFCOLOR_GRED_NAME_HIGHLIGHT, "GrphEd Hier. Name Highl"},
      {PREFCOLOR_GRED_TERMINATOR_BACK, "GrphEd Terminator Bkg"},
      {PREFCOLOR_GRED_TERMINATOR_LINES, "GrphEd Terminator Lines"},
      {PREFCOLOR_GRED_BACK, "GrphEd Background"},
      {PREFCOLOR_GRED_TIME_SCROLL, "GrphEd Time Scroll"},
      {PREFCOLOR_GRED_TIME_SCROLL_TEXT, "GrphEd Time Scr Text"},
      {PREFCOLOR_FLASH_OUTLINE, "Flash Outline"},
      {PREFCOLOR_SAFE_AREA, "CamVu Safe Area"},
      {PREFCOLOR_PLACE_FLAG_HEAD, "Persp. Place Flag head"},
      {PREFCOLOR_PLACE_FLAG_TAIL, "Persp. Place Flag tail"},
      {PREFCOLOR_SPINNER_ACTIVE, "Spinner Active"},
      {PREFCOLOR_SPINNER_KEY, "Spinner Key"},
      {PREFCOLOR_PERSP_ANAGLYPH_BACK, "Persp Anaglyph Background"},
      {PREFCOLOR_SIMUL_BACK, "SimulTrk Background"},
      {PREFCOLOR_SIMUL_FRAME_BACK, "SimulTrk Frame Background"},
      {PREFCOLOR_SIMUL_KEY_RIM, "SimulTrk Key Rim"},
      {PREFCOLOR_SIMUL_JUMP_RIM, "SimulTrk Jump Rim"},
      {PREFCOLOR_SIMUL_FRAME_RIM, "SimulTrk Frame Rim"},
      {PREFCOLOR_SIMUL_OVERLAY, "SimulTrk overlay"},
      {PREFCOLOR_SIMUL_FOM_CURVE, "SimulTrk FOM curve"},
      {PREFCOLOR_SIMUL_ERR_CURVE, "SimulTrk Err curve"},
      {PREFCOLOR_SIMUL_TEXT, "SimulTrk Text"},
      {PREFCOLOR_SIMUL_SCROLL_BACK, "SimulTrk Scroll Bkg"},
      {PREFCOLOR_SIMUL_SCROLL_KNOB, "SimulTrk Scroll Knob"},
      {PREFCOLOR_SIMUL_SCROLL_HILT, "SimulTrk Scroll Hilt"},
      {PREFCOLOR_BUTTON_HOVER, "Button hover"},
      {PREFCOLOR_BUTTON_INTERIOR, "Button interior"},
      {PREFCOLOR_BUTTON_DISABLED_BOX, "Button disabled box"},
      {PREFCOLOR_BUTTON_PUSHED, "Button pushed"},
      {PREFCOLOR_PERSP_HORIZON, "Persp Horizon Line"},
      {PREFCOLOR_PHASE_SELECTED_RIM, "Phase selected rim"},
      {PREFCOLOR_PHASE_UNREACH_BACK, "Phase unreachable bkg"},
      {PREFCOLOR_PHASE_UNRUN_BACK, "Phase un-run bkg"},
      {PREFCOLOR_PHASE_NORMAL_BACK, "Phase normal bkg"},
      {PREFCOLOR_PHASE_RIM, "Phase normal rim"},
      {PREFCOLOR_PHASE_SELECTED_TEXT, "Phase selected txt"},
      {PREFCOLOR_PHASE_ROOT_TEXT, "Phase root txt"},
      {PREFCOLOR_PHASE_UNREACH_TEXT, "Phase unreachable txt"},
      {PREFCOLOR_PHASE_DISABLED_TEXT, "Phase disabled txt"},
      {PREFCOLOR_PHASE_NORMAL_TEXT, "Phase normal txt"},
      {PREFCOLOR_PHASE_WIRES, "Phase connections"},
      {PREFCOLOR_PHASE_BACK, "Phase View Background"},
      {PREFCOLOR_PHASE_DISABLED_X, "Phase disabled X"},
      {PREFCOLOR_PHASE_PIN, "Phase pin"},
      {PREFCOLOR_PHASE_UNREACH_PIN, "Phase unreachable pin"},
      {PREFCOLOR_PHASE_RUN_TAB, "Phase run tab"},
      {PREFCOLOR_PHASE_UNRUN_TAB, "Phase un-run tab"},
      {PREFCOLOR_BUTTON_TOP, "Button top"},
      {PREFCOLOR_BUTTON_BOTTOM, "Button bottom"},
      {PREFCOLOR_BUTTON_CHECKED_TOP, "Button checked top"},
      {PREFCOLOR_BUTTON_CHECKED_BOTTOM, "Button checked bottom"},
      {PREFCOLOR_PROGRESS_BACK, "Progress background"},
      {PREFCOLOR_PROGRESS_BAR, "Progress bar"},
      {PREFCOLOR_BUTTON_DROP_SHADOW, "Button drop shadow"},
      {PREFCOLOR_COMBODROP_DISABLED, "ComboDrop disab"},
      {PREFCOLOR_COMBODROP_ARROW, "ComboDrop arrow"},
      {PREFCOLOR_COMBODROP_HIGHL, "ComboDrop Highl"},
      {PREFCOLOR_COMBODROP_XHATCH, "ComboDrop X-Hatch"},
      {PREFCOLOR_SCROLLER_KNOB, "Scroller Knob"},
      {PREFCOLOR_BUTTON_MONSTER_PUSHED, "Button monster pushed"},
      {PREFCOLOR_BUTTON_MONSTER_HOVER, "Button monster hover"},
      {PREFCOLOR_BUTTON_MONSTER_INTERIOR, "Button monster interior"},
      {PREFCOLOR_TIMEBAR_CACHED, "Timebar cached frms"},
      {PREFCOLOR_TIMEBAR_OFF_END, "Timebar off end"},
      {PREFCOLOR_TIMEBAR_TEXT, "Timebar text"},
      {PREFCOLOR_TIMEBAR_AUTOSTART, "Timebar autostart mark"},
      {PREFCOLOR_TIMEBAR_AUTOEND, "Timebar autoend mark"},
      {PREFCOLOR_TIMEBAR_BASELINE, "Timebar baseline"},
      {PREFCOLOR_BUTTON_DEFAULT, "Button - default"},
      {PREFCOLOR_LIST_SEL, "Listbox Highl"},
      {PREFCOLOR_LIST_SEL_UNFOCUS, "Listbox Unfoc Highl"},
      {PREFCOLOR_LABEL_SHADOW, "Viewport Label Shadow"},
      {PREFCOLOR_CHECKER_1, "Planar, checkerboard 1"},
      {PREFCOLOR_CHECKER_2, "Planar, checkerboard 2"},
      {PREFCOLOR_NOTE_BACK, "Note default background"},
      {PREFCOLOR_NOTE_TEXT, "Note text"},
      {PREFCOLOR_AMBIENT, "Persp Ambient Default"},
      {PREFCOLOR_TIMEBAR_TRACKER_AUX_KEY, "Timebar tracker aux key"},
      {PREFCOLOR_GRED_KEY_UNDERLINE, "GrphEd Hier. Key Underline"},
      {PREFCOLOR_GRED_SCROLL, "GrphEd Scroll"},
      {PREFCOLOR_GRED_SCROLL_HILT, "GrphEd Scroll Hilt"},
      {PREFCOLOR_ERRVU_GOOD, "ErrVu good"},
      {PREFCOLOR_ERRVU_POOR, "ErrVu poor"},
      {PREFCOLOR_ERRVU_BAD, "ErrVu bad"},
      {PREFCOLOR_ERRVU_MARK_LOW, "ErrVu mark low"},
      {PREFCOLOR_ERRVU_MARK_HIGH, "ErrVu mark high"},
      {PREFCOLOR_ERRVU_BACK, "ErrVu back"},
      {PREFCOLOR_ERRVU_TEXT, "ErrVu text"},
      {PREFCOLOR_ERRVU_FOM, "ErrVu FOM"},
      {PREFCOLOR_UI_HIGHLIGHT_TEXT, "UI Highlight Text"},
      {PREFCOLOR_ERRVU_GEO, "ErrVu Geo"},
      {PREFCOLOR_PERSP_MESH_PINS, "Persp Mesh Pins"},
      {PREFCOLOR_HIER_REPARENT_OK, "HierView reparent OK"},
      {PREFCOLOR_HIER_ACTIVE, "HierView active object"},
      {PREFCOLOR_HIER_SELECTED_ACTIVE, "HierView selected active"},
      {PREFCOLOR_TIMEBAR_GEOH_SOLVED, "Timebar GeoH solved"},
      {PREFCOLOR_PERSP_BACK, "Persp Background"},
      {PREFCOLOR_TIMEBAR_COUNT_OK, "Timebar, Count OK"},
      {PREFCOLOR_TIMEBAR_COUNT_SAFE, "Timebar, Count safe"},
      {PREFCOLOR_TIMEBAR_COUNT_EDGE, "Timebar, Count at edge"},
      {PREFCOLOR_TIMEBAR_COUNT_BAD, "Timebar, Count bad"},
      {PREFCOLOR_FILMBOX_PIVOTS, "Filmbox Pivots"},
      {PREFCOLOR_RADIO_INTERIOR, "Radio interior"},
      {PREFCOLOR_RADIO_RIM, "Radio rim"},
      {PREFCOLOR_RADIO_DISABLED, "Radio disabled"},
      {PREFCOLOR_RADIO_DOT, "Radio dot"},
      {PREFCOLOR_CHECKBOX_OFF_RIM, "Checkbox off rim"},
      {PREFCOLOR_CHECKBOX_INTERIOR, "Checkbox interior"},
      {PREFCOLOR_CHECKBOX_MARK, "Checkbox mark"},
      {PREFCOLOR_CHECKBOX_DISABLED, "Checkbox disabled"},
      {PREFCOLOR_GROUPBOX_RIM, "Groupbox rim"},
      {PREFCOLOR_BUTTON_BOX, "Button box"},
      {PREFCOLOR_TAB_BOTTOM_BAR, "TabCtl Bottom Bar"},
      {PREFCOLOR_LIST_BOX, "Listbox box"},
      {PREFCOLOR_AXCTL_ZWT, "AxCtl ZWT"},
      {PREFCOLOR_SCROLLER_HIGHL_KNOB, "Scroller Highl Knob"},
      {PREFCOLOR_GRED_SCROLL_SELECT, "GrphEd Scrol Selct"},
      {PREFCOLOR_GRED_SCROLL_EXPOSED, "GrphEd Scrol Exps"},
      {PREFCOLOR_GRED_SMALL_TICK, "GrphEd Sml Tick"},
      {PREFCOLOR_GRED_BIG_TICK, "GrphEd Big Tick"},
      {PREFCOLOR_GRED_SCROLL_BACK, "GrphEd Scroll Bkg"},
      {PREFCOLOR_SCROLLER_BACK, "Scroller BKG"},
      {PREFCOLOR_VIEWPORT_LABEL_WARN, "Viewport Label Warn"},
      {PREFCOLOR_SPLINE_SELECTED, "Spline, selected"},
      {PREFCOLOR_SPLINE_GARBAGE, "Spline, garbage"},
      {PREFCOLOR_KURVES_BACK, "Kurves background"},
      {PREFCOLOR_KURVES_FRAME, "Kurves frame"},
      {PREFCOLOR_KURVES_Y_CHANNEL, "Kurves Y channel"},
      {PREFCOLOR_KURVES_RANGE_MARKS, "Kurves range marks"},
      {PREFCOLOR_KURVES_GUTTER, "Kurves gutter"},
      {PREFCOLOR_SPLINE_NAMES, "Spline, names"},
      {PREFCOLOR_KURVES_OVERRANGE, "Kurves overrange"},
      {PREFCOLOR_EMPTY_IMAGES, "Empty images"},
      {PREFCOLOR_SPINNER_OVERRANGE, "Spinner Overrange"},
      {PREFCOLOR_SPINNER_OVERRANGE_DISABLED, "Spinner Ovrrng Disabled"},
  };
  std::set<int32_t> seen;
  for (const auto& c : cases) {
    // Fails when two of the names share one index, whatever their labels.
    EXPECT_TRUE(seen.insert(c.index).second) << c.label;
    const PrefColorDef* d = FindPrefColorDef(c.index);
    // Has to stop the test, since the next line reads through d.
    ASSERT_NE(d, nullptr) << c.label;
    EXPECT_STREQ(d->label, c.label);
  }
}

// The first three indexes are kept, while gResetCount counts every call. Extra calls therefore
// show up in the count without writing past the array.
int gResets[3];
int gResetCount = 0;
class RecordResets final : public DrawHandleHooks {
 public:
  void DropColorHandles(int32_t i) override {
    if (gResetCount < 3) gResets[gResetCount] = i;
    ++gResetCount;
  }
};

TEST_F(PrefsTest, FloatCopyAndResets) {
  LoadPrefColors();
  ASSERT_EQ(PrefColorsRGB.Count(), kPrefColorLast + 1);
  EXPECT_EQ(PrefColorsRGB[78].r, 1.0f);
  EXPECT_EQ(PrefColorsRGB[79].g, 0.0f);
  const PrefRGB c = PrefColorsRGB[213];  // C0 80 30
  // The expected values repeat the multiplication by 1/255 in float. EXPECT_EQ wants the same
  // bits, and a division such as 192.0f / 255.0f may round differently.
  EXPECT_EQ(c.r, 192.0f * (1.0f / 255.0f));
  EXPECT_EQ(c.g, 128.0f * (1.0f / 255.0f));
  EXPECT_EQ(c.b, 48.0f * (1.0f / 255.0f));

  // A changed colour reaches the copy only through ResetPrefColor.
  gResetCount = 0;
  // record is a local object, so the previous hooks have to be put back before the test ends;
  // otherwise later resets would call into a dead object.
  RecordResets record;
  DrawHandleHooks* prev = SetDrawHandleHooks(&record);
  SetPrefColor(88, MakeColor(255, 0, 0));
  // SetPrefColor changes the store alone, so the copy still shows the factory 0x303030, whose red
  // byte is 48.
  EXPECT_EQ(PrefColorsRGB[88].r, 48.0f * (1.0f / 255.0f));
  ResetPrefColor(88);
  EXPECT_EQ(PrefColorsRGB[88].r, 1.0f);
  EXPECT_EQ(PrefColorsRGB[88].g, 0.0f);
  // A negative index is ignored altogether: the count of 2 below comes from 88 and 600.
  ResetPrefColor(-1);
  ResetPrefColor(600);  // beyond the copy: only the drawing handles go
  EXPECT_EQ(gResetCount, 2);
  EXPECT_EQ(gResets[0], 88);
  EXPECT_EQ(gResets[1], 600);
  SetDrawHandleHooks(prev);

  // The copy follows the table's length; its capacity never shrinks.
  SetPrefColor(500, 1);
  LoadPrefColors();
  EXPECT_EQ(PrefColorsRGB.Count(), 501);
  // Taken while the copy is at its longest. The fresh store brings the length back to
  // kPrefColorLast + 1, and the storage must still be the larger block.
  const int32_t cap = PrefColorsRGB.Capacity();
  InitPrefs(1);
  LoadPrefColors();
  EXPECT_EQ(PrefColorsRGB.Count(), kPrefColorLast + 1);
  EXPECT_EQ(PrefColorsRGB.Capacity(), cap);
}

}  // namespace
