/*
 * Drives the keyboard editor's data model and the text listing of a key map without a window. A
 * test picks a key, sets the modifier flags and an action, and applies them; the outcome is read
 * back from the map with FindBinding. The editor changes the program-wide AppKeyMap directly, so
 * the fixture reloads the factory bindings before and after each test.
 */
#include "commands/keyedit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/folders.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

namespace {

class KeyEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppKeyMap.Load(nullptr);
    // Init follows the load because the editor object was constructed with the fixture, before
    // SetUp ran, and its opening selection must reflect the factory bindings.
    ed.Init();
  }
  // AppKeyMap outlives the test, and bindings left in it would reach later tests of the same
  // program.
  void TearDown() override { AppKeyMap.Load(nullptr); }
  // Sets the key row and nothing else: the modifier flags and the chosen action keep their values
  // until a test sets them or calls ShowBinding. The index starts at -1 so that an unknown name
  // fails the check.
  void SelectKey(const char* name) {
    ed.keySel = -1;
    for (size_t i = 0; i < ed.keys.size(); ++i)
      if (ed.keys[i] == name) ed.keySel = static_cast<int32_t>(i);
    ASSERT_GE(ed.keySel, 0) << name;
  }
  KeyMap& map = AppKeyMap;
  KeyEditor ed{AppKeyMap};
  ScriptedUi ui;
};

std::string Dots(size_t n) { return std::string(n, '.'); }

// The expected action is looked up in the map rather than written out, so the test holds whether
// or not the factory binds this key; an unbound key shows as "NONE".
TEST_F(KeyEditTest, OpensOnTheApostropheKeyInMain) {
  ASSERT_FALSE(ed.keys.empty());
  EXPECT_EQ(ed.keys[0], "'/\"");
  EXPECT_EQ(ed.Chord(), 0xDE);
  ASSERT_GE(ed.contextSel, 0);
  EXPECT_EQ(ed.contexts[static_cast<size_t>(ed.contextSel)], "Main");
  EXPECT_EQ(ed.ContextShown(), KCTX_MAIN);
  const char* bound = map.FindBinding(0xDE, KCTX_MAIN);
  ASSERT_GE(ed.actionSel, 0);
  EXPECT_EQ(ed.actions[static_cast<size_t>(ed.actionSel)], bound ? bound : "NONE");
  // Strictly ascending order also rules out a context listed twice.
  for (size_t i = 1; i < ed.contexts.size(); ++i) EXPECT_LT(ed.contexts[i - 1], ed.contexts[i]);
}

// The rows build on each other and must keep their order. Ctl+F7 is bound by the first, removed by
// the second, and so has nothing left to remove in the third.
TEST_F(KeyEditTest, ApplyingBindsRemovesAndRefusesEnter) {
  const struct {
    const char* key;
    bool ctrl;
    const char* action;
    KeyApply want;
    const char* after;  // binding of the chord in Main afterwards
  } cases[] = {
      {"F7", true, "Undo", KeyApply::Bound, "Undo"},
      {"F7", true, "NONE", KeyApply::Removed, nullptr},
      {"F7", true, "NONE", KeyApply::Nothing, nullptr},  // unbound: nothing changes
      {"ENTER", false, "Undo", KeyApply::EnterRefused, nullptr},
      {"ENTER", true, "Undo", KeyApply::EnterRefused, nullptr},
      {"S", false, "NONE", KeyApply::Removed, nullptr},  // a factory binding goes
  };
  for (const auto& c : cases) {
    SelectKey(c.key);
    ed.ctrl = c.ctrl;
    ASSERT_TRUE(ed.SelectAction(c.action)) << c.action;
    const int32_t before = map.bindings.Count();
    EXPECT_EQ(ed.ApplyBinding(), c.want) << c.key << " " << c.action;
    const char* now = map.FindBinding(ed.Chord(), KCTX_MAIN);
    // EXPECT_STREQ accepts null pointers and treats two nulls as equal, which is how the unbound
    // rows pass.
    EXPECT_STREQ(now ? now : nullptr, c.after) << c.key;
    if (c.want == KeyApply::Nothing || c.want == KeyApply::EnterRefused) EXPECT_EQ(map.bindings.Count(), before);
  }
}

// Moving the selection or the flags does not refresh the shown action by itself, hence a
// ShowBinding call after each change.
TEST_F(KeyEditTest, ShowBindingAndChangeTo) {
  SelectKey("S");
  ed.ShowBinding();
  EXPECT_EQ(ed.actions[static_cast<size_t>(ed.actionSel)], "Back 1");
  ed.ctrl = true;
  ed.alt = true;
  ed.ShowBinding();
  EXPECT_EQ(ed.actions[static_cast<size_t>(ed.actionSel)], "NONE");
  EXPECT_EQ(ed.ChangeTo("Undo"), KeyApply::Bound);
  // With Ctl as 0x200 and Alt as 0x400, this chord is 0x653.
  EXPECT_STREQ(map.FindBinding(0x53 | KEY_CTRL | KEY_ALT, KCTX_MAIN), "Undo");
  EXPECT_EQ(ed.ClearChord(), KeyApply::Removed);
  EXPECT_EQ(map.FindBinding(0x53 | KEY_CTRL | KEY_ALT, KCTX_MAIN), nullptr);
  EXPECT_EQ(ed.ChangeTo("(unusable)"), KeyApply::Nothing);  // not an action: nothing selected
}

// Names are padded to 36 columns and contexts to 20: one letter gets 35 dots, "Main" gets 16. A
// name of 40 characters gets no dots and is not cut.
TEST_F(KeyEditTest, BindingLinesPadNamesWithDots) {
  const struct {
    size_t nameLen;
    size_t dots;
  } cases[] = {{1, 35}, {35, 1}, {36, 0}, {40, 0}};
  for (const auto& c : cases) {
    const std::string name(c.nameLen, 'a');
    // The binding points into name, which must therefore live until the text has been built.
    const std::vector<KeyBinding> list = {{0x76 | KEY_CTRL | KEY_SHIFT, name.c_str(), KCTX_MAIN}};
    EXPECT_EQ(BindingListText(map, list), name + Dots(c.dots) + "Main" + Dots(16) + " Ctl+Shift+F7\n") << c.nameLen;
  }
  EXPECT_EQ(BindingListText(map, {}), "None.\n");
  EXPECT_EQ(ChordText(map, KEY_NONE), "NONE");
  // Modifiers print in the order Ctl, Alt, Shift.
  EXPECT_EQ(ChordText(map, 0x41 | KEY_ALT | KEY_CTRL | KEY_SHIFT), "Ctl+Alt+Shift+A");
}

TEST_F(KeyEditTest, ListingShowsChangesAgainstTheFactoryMap) {
  const std::string none =
      "\nKeys mappings removed from factory settings:\nNone.\nKeys mappings added to factory settings:\nNone.\n";
  std::string text = KeyListingText(map);
  // A reverse search limited to position 0 tests for a prefix without scanning the rest of the
  // text.
  EXPECT_EQ(text.rfind("Zentrovue Keyboard Map - By Action.\n\n", 0), 0u);
  EXPECT_NE(text.find("\n\f\nZentrovue Keyboard Map - By Key.\n\n"), std::string::npos);
  EXPECT_NE(text.find(none), std::string::npos);
  EXPECT_NE(text.find("Available commands:\n3-D Panel" + Dots(11)), std::string::npos);  // byte order of contexts

  // Rebinding one chord shows up twice, as its old action removed and its new one added. The dots
  // again fill 36 columns: "Back 1" takes 30 and "Undo" 32.
  map.Bind(0x53, "Undo");  // S was "Back 1" in Main
  text = KeyListingText(map);
  const std::string want = "\nKeys mappings removed from factory settings:\nBack 1" + Dots(30) + "Main" + Dots(16) +
                           " S\nKeys mappings added to factory settings:\nUndo" + Dots(32) + "Main" + Dots(16) +
                           " S\n\n\f\n";
  // On failure this prints 400 characters from the changes section instead of the whole listing.
  EXPECT_NE(text.find(want), std::string::npos) << text.substr(text.find("\nKeys mappings removed"), 400);
}

// Covers a folder with a trailing separator, one without, and one that does not exist. The path
// gets exactly one separator in the first two, and the missing folder makes the write fail.
TEST_F(KeyEditTest, ListingFileGoesToTheUserFolder) {
  TempDir dir;
  const std::string user = dir.Path() + "/";
  // UserFolder is a bare pointer and is aimed at local strings below, so the old value has to be
  // restored before those strings are destroyed.
  const char* saved = UserFolder;
  UserFolder = user.c_str();
  std::string path;
  EXPECT_TRUE(WriteKeyListingFile(map, path));
  EXPECT_EQ(path, user + "keylisting.txt");
  EXPECT_EQ(ReadBytes(path), KeyListingText(map));
  const std::string bare = dir.Path();  // no separator at its end
  UserFolder = bare.c_str();
  EXPECT_EQ(KeyListingPath(), bare + "/keylisting.txt");
  const std::string missing = dir.Path() + "/no/such";
  UserFolder = missing.c_str();
  EXPECT_FALSE(WriteKeyListingFile(map, path));
  UserFolder = saved;
}

}  // namespace
