/*
 * Exercises the model functions behind the Preferences dialog without showing it: writer-settings
 * buttons, processor choices, sensor units, row search, paging and small texts. Most tests feed a
 * table of cases to one function and compare the result with an expected column. The
 * writer-settings test swaps in a fake dialog whose answer comes from a namespace variable, then
 * reads the stored preferences back. Two tests use the real prefsGUI table and so depend on its
 * rows.
 */
#include "viewmodel/panels/prefsdlg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "imageio/movout.h"
#include "prefs/prefdesc.h"
#include "prefs/prefs.h"
#include "prefs/testkit.h"
#include "prefs/prefids.h"
#include "uikit/guiarea.h"
#include "support/writerdialog.h"

namespace {

// The writer-settings buttons: the writer's dialog edits the button's
// preference, stored outside the dialog's undo group; a file type without
// settings names what to choose first.
int gDialogAnswer = UIA_OK;
std::string gDialogTag;
int FakeWriterDialog(void*, const char* tag, Str& settings) {
  gDialogTag = tag;
  // Only an OK answer writes the settings; after a cancel the caller's string is as it was passed
  // in.
  if (gDialogAnswer == UIA_OK) settings.Assign("exr: <PIZ Wavelet>,45");
  return gDialogAnswer;
}

TEST(PrefsDlg, WriterSettingsButtonsEditTheirPreferences) {
  ScopedPrefs prefs;
  ScopedWriterDialog dialog(&FakeWriterDialog);
  int window = 0;
  struct Case {
    const char* what;
    int32_t code;
    const char* ext;  // for the default-extension buttons
    int answer;
    int32_t pref;     // -1: nothing stored
    int32_t result;
    bool warned;
  };
  // Code 5 needs no extension, while 8 and 9 depend on the one in their preference. The ".EXR" row
  // shows that a leading dot and capitals are accepted.
  const Case cases[] = {
      {"EXR ID maps", 5, "", UIA_OK, PREF_exrUVMcmp, 1, false},
      {"EXR cancelled", 5, "", UIA_CANCEL, -1, 0, false},
      {"sequence as EXR", 8, "exr", UIA_OK, PREF_defaultImageOutCompression, 1, false},
      {"sequence, unknown type", 8, "nope", UIA_OK, -1, 0, true},
      {"render, no type chosen", 9, "", UIA_OK, -1, 0, true},
      {"render as EXR", 9, ".EXR", UIA_OK, PREF_defaultRenderCompression, 1, false},
      {"not a writer button", 4, "", UIA_OK, -1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the extension belonging to the tested code is filled, so a button that read the other
    // one would find it empty and warn.
    SetPrefString(PREF_defaultImageOutExt, c.code == 8 ? c.ext : "");
    SetPrefString(PREF_defaultRenderExt, c.code == 9 ? c.ext : "");
    for (int32_t p : {PREF_exrUVMcmp, PREF_defaultImageOutCompression, PREF_defaultRenderCompression})
      SetPrefString(p, "before");
    const int32_t steps = AppPrefs->undolist.Count();
    gDialogAnswer = c.answer;
    // Starts non-empty to prove that the call clears the text when it has nothing to warn about.
    std::string warning = "stale";
    EXPECT_EQ(EditWriterSettingsPref(&window, c.code, &warning), c.result);
    EXPECT_EQ(!warning.empty(), c.warned) << warning;
    if (c.warned) EXPECT_NE(warning.find("No settings for this file type"), std::string::npos);
    EXPECT_EQ(IsWriterSettingsButton(c.code), c.code >= 5 && c.code <= 9);
    // All three preferences are compared, so a value stored under a neighbour's id fails too.
    for (int32_t p : {PREF_exrUVMcmp, PREF_defaultImageOutCompression, PREF_defaultRenderCompression}) {
      Str v;
      PrefString(p, v);
      EXPECT_STREQ(v.Text(), p == c.pref ? "exr: <PIZ Wavelet>,45" : "before") << p;
    }
    EXPECT_EQ(AppPrefs->undolist.Count(), steps);  // stored without undo
  }
}

TEST(PrefsDlg, ProcessorChoices) {
  // Half rounds up and More is one and a half times the count, rounded down: 3 gives 2 and 4, 1
  // gives 1 and 1.
  const struct {
    int32_t n;
    const char* want;
  } cases[] = {
      {8, "Disable|Enable (8)|Single|Half (4)|More (12)"},
      {1, "Disable|Enable (1)|Single|Half (1)|More (1)"},
      {3, "Disable|Enable (3)|Single|Half (2)|More (4)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProcessorChoicesText(c.n), c.want) << c.n;
}

TEST(PrefsDlg, ProcessorChoicesAreBuiltOnce) {
  // The choices are filled into a copy of the rows. The threads pointer points into this vector,
  // so it must not be resized afterwards.
  std::vector<SettingDef> rows(prefsGUI, prefsGUI + kPrefsGUIRows);
  const SettingDef* threads = nullptr;
  for (const SettingDef& r : rows)
    if (r.attr == PREF_threads) threads = &r;
  ASSERT_NE(threads, nullptr);
  EXPECT_EQ(ApplyProcessorChoices(rows.data(), kPrefsGUIRows, 8), 1);
  EXPECT_STREQ(threads->choices, "Disable|Enable (8)|Single|Half (4)|More (12)");
  // A different count from the first call, so that a rebuild would show up as "Enable (16)".
  EXPECT_EQ(ApplyProcessorChoices(rows.data(), kPrefsGUIRows, 16), 0);  // the second opening keeps them
  EXPECT_STREQ(threads->choices, "Disable|Enable (8)|Single|Half (4)|More (12)");
}

TEST(PrefsDlg, SensorWidthUnits) {
  EXPECT_DOUBLE_EQ(SensorUnitScale(true), 25.4);
  EXPECT_DOUBLE_EQ(SensorUnitScale(false), 1.0);
  EXPECT_TRUE(SensorUnitIsInches(25.4));
  EXPECT_FALSE(SensorUnitIsInches(1.0));
  // The value is multiplied by oldScale / newScale, then clamped to 0.01..5000. 300 inches become
  // 7620 mm and stop at 5000; 36 mm become 1.417 inches, which an integer spinner rounds to 1.
  const struct {
    double value, oldScale, newScale;
    bool integer;
    double want;
  } cases[] = {
      {36.0, 1.0, 25.4, false, 36.0 / 25.4},  // mm to inches
      {1.0, 25.4, 1.0, false, 25.4},          // inches to mm
      {0.02, 1.0, 25.4, false, 0.01},         // clamped to the minimum
      {300.0, 25.4, 1.0, false, 5000.0},      // and to the maximum
      {36.0, 1.0, 25.4, true, 1.0},           // integer spinners round
  };
  for (const auto& c : cases)
    EXPECT_NEAR(RescaleSpinnerValue(c.value, c.oldScale, c.newScale, 0.01, 5000, c.integer), c.want, 1e-12)
        << c.value << " " << c.oldScale << " " << c.newScale;
}

TEST(PrefsDlg, SearchWrapsAndLooksAtTooltips) {
  const std::vector<std::string> labels = {"Alpha", "Beta", "gamma", "Delta", "beta two"};
  const std::vector<std::string> tips = {"", "", "", "mentions BETA", ""};
  // The search starts beside the top row and wraps. From row 1 forwards, "gamma" fails and row 3
  // matches through its tooltip; backwards, row 0 fails and the wrap reaches row 4. Empty text
  // finds nothing.
  const struct {
    int32_t top;
    const char* text;
    bool backwards;
    int32_t want;
  } cases[] = {
      {0, "beta", false, 1}, {1, "beta", false, 3}, {3, "beta", false, 4}, {4, "beta", false, 1},
      {1, "BETA", true, 4},  {0, "alpha", false, 0},  // the top row is looked at last
      {0, "zeta", false, -1}, {2, "", false, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SearchPrefRows(labels, tips, c.top, c.text, c.backwards), c.want) << c.top << " " << c.text;
}

TEST(PrefsDlg, SearchOfTheRealTableFindsTheUndoHeading) {
  GuiAreaModel area;
  area.AddDefs(prefsGUI, kPrefsGUIRows);
  const int32_t row = SearchPrefRows(area, 0, "undo", false);
  ASSERT_GE(row, 0);
  EXPECT_EQ(area.items[static_cast<size_t>(row)]->label, " *** UNDO/REDO *** ");
  const std::vector<int32_t> groups = PrefGroupStarts(area);
  ASSERT_FALSE(groups.empty());
  EXPECT_EQ(groups[0], 0);
  // A group starts where the category differs from the row above. Starts must rise strictly from
  // 0, which also keeps the index of the row above from going negative.
  for (size_t g = 1; g < groups.size(); ++g) {
    EXPECT_GT(groups[g], groups[g - 1]);
    EXPECT_NE(area.items[static_cast<size_t>(groups[g])]->category,
              area.items[static_cast<size_t>(groups[g] - 1)]->category);
  }
  EXPECT_EQ(PrefGroupOf(groups, row), area.CategoryOf(row));
}

TEST(PrefsDlg, PagingAndTexts) {
  // Paging stops at the first and the last row: 5 - 10 gives 0, and 415 + 10 gives 421 out of 422
  // rows.
  EXPECT_EQ(PagedTopRow(0, 10, 422, true), 10);
  EXPECT_EQ(PagedTopRow(5, 10, 422, false), 0);
  EXPECT_EQ(PagedTopRow(415, 10, 422, true), 421);
  EXPECT_EQ(SoundButtonText("C:\\Sounds\\ding.wav"), "ding");
  // The dot in the folder name must not cut the text; only the file name's extension is dropped.
  EXPECT_EQ(SoundButtonText("/usr/share/a.b/chime.ogg"), "chime");
  EXPECT_EQ(SoundButtonText("tada"), "tada");
  EXPECT_EQ(SoundDialogStart("C:\\x\\y.wav", "Z:\\prog\\"), "C:\\x\\y.wav");
  // A bare file name gets the folder put in front, while a full path is kept as it is.
  EXPECT_EQ(SoundDialogStart("y.wav", "Z:\\prog\\"), "Z:\\prog\\y.wav");
  // English is represented by an empty preference text; German passes through unchanged.
  EXPECT_EQ(LanguagePrefText("English"), "");
  EXPECT_EQ(LanguagePrefText("German"), "German");
}

}  // namespace
