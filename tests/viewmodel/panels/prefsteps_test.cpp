// The preference store's undo steps made by the Preferences and language
// dialogs, and the values those dialogs show and confirm.
#include "viewmodel/panels/prefsteps.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/undo.h"
#include "prefs/colors.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "prefs/testkit.h"
#include "scenedb/scene.h"
#include "support/undoforms.h"

namespace {

// Shared store access for the tests. DumpText is used as a snapshot: comparing it before and after
// an undo shows that the whole dump came back, not just the edited value. Newest gives the label
// of the latest undo step, or an empty string when GetUndoText reports none.
class PrefStepsTest : public ::testing::Test {
 protected:
  SceneDb& Store() { return *AppPrefs; }
  static std::string DumpText() {
    std::string s;
    DumpPrefs(s);
    return s;
  }
  static std::string Text(int32_t id) {
    Str s;
    PrefString(id, s);
    return s.Text();
  }
  std::string Newest() {
    Str s;
    return Store().GetUndoText(s, 0) ? s.Text() : "";
  }
  static const PrefColorDef& FirstColor() {
    int32_t n = 0;
    return PrefColorDefs(n)[0];
  }
  ScopedUndoHooks linear_{false};  // before the store, which keeps it
  // Members are destroyed in reverse order, so the hooks also outlive this one.
  ScopedPrefs prefs;
};

TEST_F(PrefStepsTest, DialogValuesRoundTripThroughTheStoreInTheUnitsShown) {
  // Inches: the plate is stored in millimetres, shown in inches.
  SetSensorUnitScaleStep(Store(), 25.4);
  PrefsDialogValues v;
  v.plate = 1.25;
  v.exporter = "None";
  v.language = "German";
  v.menus = true;
  v.scripts = false;
  v.dialogs = true;
  BeginPrefsDialog(Store());
  EXPECT_TRUE(AcceptPrefsDialog(Store(), v));
  // The shown value times the unit scale is what gets stored: 1.25 inches become 31.75 mm, and
  // reading back divides by the same scale.
  EXPECT_DOUBLE_EQ(PrefDouble(PREF_PLATE), 1.25 * 25.4);
  const PrefsDialogValues back = PrefsDialogValuesOf();
  EXPECT_DOUBLE_EQ(back.plate, 1.25);
  EXPECT_EQ(back.exporter, "None");
  EXPECT_EQ(back.language, "German");
  EXPECT_TRUE(back.menus);
  EXPECT_FALSE(back.scripts);
  EXPECT_TRUE(back.dialogs);
  // A zero unit scale shows the stored width as it is.
  SetSensorUnitScaleStep(Store(), 0);
  EXPECT_DOUBLE_EQ(PrefsDialogValuesOf().plate, 1.25 * 25.4);
}

// Only a different language or switch counts as a language change.
TEST_F(PrefStepsTest, OkTellsALanguageChangeOnlyWhereAValueDiffers) {
  // Read once for all cases; it stays valid because each case ends by undoing what OK stored.
  const PrefsDialogValues now = PrefsDialogValuesOf();
  const struct {
    const char* name;
    std::function<void(PrefsDialogValues&)> edit;
    bool changed;
  } cases[] = {
      {"nothing", [](PrefsDialogValues&) {}, false},
      {"plate and exporter", [](PrefsDialogValues& v) {
         // Both values are stored by OK, yet neither makes AcceptPrefsDialog return true.
         v.plate += 3;
         v.exporter = "None";
       }, false},
      {"language", [](PrefsDialogValues& v) { v.language = "French"; }, true},
      {"menus", [](PrefsDialogValues& v) { v.menus = !v.menus; }, true},
      {"scripts", [](PrefsDialogValues& v) { v.scripts = !v.scripts; }, true},
      {"dialogs", [](PrefsDialogValues& v) { v.dialogs = !v.dialogs; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string before = DumpText();
    PrefsDialogValues v = now;
    c.edit(v);
    BeginPrefsDialog(Store());
    EXPECT_EQ(AcceptPrefsDialog(Store(), v), c.changed);
    Store().UndoStep();
    EXPECT_EQ(DumpText(), before);
  }
}

// The dialog's steps, OK's own among them, undo as one; Cancel rolls them back.
TEST_F(PrefStepsTest, TheDialogIsOneUndoStepOfTheStoreOrNone) {
  const int32_t index = FirstColor().index;
  // Both endings follow the same three steps, and each must leave the store as it was, so the
  // second pass starts from the same state as the first.
  for (const bool ok : {true, false}) {
    SCOPED_TRACE(ok ? "OK" : "Cancel");
    const std::string before = DumpText(), newest = Newest();
    BeginPrefsDialog(Store());
    SetSensorUnitScaleStep(Store(), 25.4);
    SetPrefColorStep(Store(), index, 0x123456);
    SetPrefFolderStep(Store(), PREF_FOLDER_IMAGE, "/shots/plates");
    // A step takes effect at once, while the dialog is still open, and not only on OK.
    EXPECT_EQ(PrefColor(index), 0x123456);
    if (ok) {
      PrefsDialogValues v = PrefsDialogValuesOf();
      v.plate = 2;
      AcceptPrefsDialog(Store(), v);
      EXPECT_EQ(Newest(), "Change some preferences");
      // The scale set earlier in this same dialog already applies to OK's own value: 2 inches are
      // stored as 50.8 mm.
      EXPECT_DOUBLE_EQ(PrefDouble(PREF_PLATE), 2 * 25.4);
      EXPECT_EQ(PrefFolderText(PREF_FOLDER_IMAGE), "/shots/plates");
      Store().UndoStep();
    } else {
      CancelPrefsDialog(Store());
    }
    // After OK the single undo has removed the whole group; after Cancel no step was ever added.
    // Either way the previous label is the newest again.
    EXPECT_EQ(Newest(), newest);
    EXPECT_EQ(DumpText(), before);
  }
}

TEST_F(PrefStepsTest, EachChangeIsOneNamedStepThatUndoesToTheStoreBefore) {
  const PrefColorDef& def = FirstColor();
  int32_t n = 0;
  const PrefColorDef* defs = PrefColorDefs(n);
  // The far end of the colour table, used to tell resetting one colour from resetting all of them.
  const PrefColorDef& last = defs[n - 1];
  // Colours away from their factory values first, without a step.
  SetPrefColor(def.index, def.color ^ 0xFFFFFF);
  // The exclusive or flips all 24 colour bits, so the result differs from the factory value
  // whatever that is; otherwise a reset would have nothing to change.
  SetPrefColor(last.index, last.color ^ 0xFFFFFF);
  // Each row pairs a step with a check of its effect. "Reset one color" also requires the last
  // colour to be still changed, which a reset of all colours would fail.
  const struct {
    const char* label;
    std::function<void()> step;
    std::function<bool()> done;
  } cases[] = {
      {"Set Color", [&] { SetPrefColorStep(Store(), def.index, 0x0A0B0C); },
       [&] { return PrefColor(def.index) == 0x0A0B0C; }},
      {"Reset one color", [&] { ResetPrefColorStep(Store(), def); },
       [&] { return PrefColor(def.index) == def.color && PrefColor(last.index) != last.color; }},
      {"Reset all colors", [&] { ResetAllPrefColorsStep(Store()); },
       [&] { return PrefColor(def.index) == def.color && PrefColor(last.index) == last.color; }},
      {"Set folder", [&] { SetPrefFolderStep(Store(), PREF_FOLDER_SCENE, "/work/scenes"); },
       [&] { return PrefFolderText(PREF_FOLDER_SCENE) == "/work/scenes"; }},
      {"Set units", [&] { SetSensorUnitScaleStep(Store(), 25.4); },
       [&] { return PrefDouble(PREF_MMorIN, 1.0) == 25.4; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string before = DumpText();
    // No dialog is begun here, so the step stands alone under its own label instead of joining
    // "Change some preferences".
    c.step();
    EXPECT_EQ(Store().holding, 0);
    EXPECT_TRUE(c.done());
    EXPECT_EQ(Newest(), c.label);
    Store().UndoStep();
    EXPECT_EQ(DumpText(), before);
  }
  // Clearing is tested apart from the table because it needs a folder to clear. The undo must
  // return to this set folder, not to the state before it.
  SetPrefFolderStep(Store(), PREF_FOLDER_SCENE, "/work/scenes");
  const std::string set = DumpText();
  ClearPrefFolderStep(Store(), PREF_FOLDER_SCENE);
  EXPECT_EQ(Newest(), "Clear folder");
  EXPECT_EQ(PrefFolderText(PREF_FOLDER_SCENE), "");
  Store().UndoStep();
  EXPECT_EQ(DumpText(), set);
}

TEST_F(PrefStepsTest, AColourTrialIsSeenWhileShownThenGoneWithoutAStep) {
  const int32_t index = FirstColor().index;
  const std::string before = DumpText(), newest = Newest();
  const int32_t was = PrefColor(index);
  // No colour is negative, so -1 remaining here would show that the callback never ran.
  int32_t seen = -1;
  // The trial colour is white, or black if the colour is white already, so it always differs from
  // the stored one. The callback runs while the trial value is in place, which is the only time it
  // can be seen.
  ShowPrefColorTrial(Store(), index, 0xFFFFFF == was ? 0 : 0xFFFFFF, [&] { seen = PrefColor(index); });
  EXPECT_EQ(seen, 0xFFFFFF == was ? 0 : 0xFFFFFF);
  EXPECT_EQ(PrefColor(index), was);
  EXPECT_EQ(Newest(), newest);
  EXPECT_EQ(DumpText(), before);
}

TEST_F(PrefStepsTest, TheLanguageChoiceRoundTripsAndTurnsTheAutomaticLanguageOff) {
  // Switched on first, so that the 0 found after storing a choice proves that the call turned it
  // off.
  SetPrefInt(PREF_ttAutoSet, 1);
  const std::string newest = Newest();
  // The second choice reverses every switch of the first and empties the language, so values left
  // over from the first pass would be noticed.
  for (const LanguageChoice& c : {LanguageChoice{"Japanese", true, false, true}, LanguageChoice{"", false, true, false}}) {
    SCOPED_TRACE(c.language);
    StoreLanguageChoice(&Store(), c);
    const LanguageChoice back = LanguageChoiceOf();
    EXPECT_EQ(back.language, c.language);
    // Reads the preference directly as well, since a round trip alone would also succeed if both
    // directions used the same wrong id.
    EXPECT_EQ(Text(PREF_ttlanguage), c.language);
    EXPECT_EQ(back.menus, c.menus);
    EXPECT_EQ(back.scripts, c.scripts);
    EXPECT_EQ(back.dialogs, c.dialogs);
    EXPECT_EQ(PrefInt(PREF_ttAutoSet), 0);
    EXPECT_EQ(Store().holding, 0);
    // Stored as the setters store: not kept for undo.
    EXPECT_EQ(Newest(), newest);
  }
}

}  // namespace
