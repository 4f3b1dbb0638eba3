// Setting descriptors: choice lists, numeric ranges of every spinner code,
// display scales and the dialog codes' numbers.
#include "prefs/settingdef.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Choices = std::vector<std::pair<int32_t, std::string>>;

// An entry without its own number takes the previous entry's number plus one, and the first entry
// starts at 0. So "a|5=b|c" gives 0, 5, 6, and after "-1=Unchanged" the plain "None" becomes 0.
TEST(SettingDef, ChoiceLists) {
  struct Case {
    const char* text;
    Choices want;
  };
  const Case cases[] = {
      {"All|Spot|Corner", {{0, "All"}, {1, "Spot"}, {2, "Corner"}}},
      {"0=Auto|-2=Play dumb|-1=Low DPI, small print|1=High DPI, big print",
       {{0, "Auto"}, {-2, "Play dumb"}, {-1, "Low DPI, small print"}, {1, "High DPI, big print"}}},
      {"-1=Unchanged|None|X>0|X<0|Main", {{-1, "Unchanged"}, {0, "None"}, {1, "X>0"}, {2, "X<0"}, {3, "Main"}}},
      {"1=X|2=Y|4=Z|7=XYZ|3=XY|5=XZ|6=YZ",
       {{1, "X"}, {2, "Y"}, {4, "Z"}, {7, "XYZ"}, {3, "XY"}, {5, "XZ"}, {6, "YZ"}}},
      {"a|5=b|c", {{0, "a"}, {5, "b"}, {6, "c"}}},
      // "=" as first character, or a first character that is no digit: shown whole.
      {"=x|y", {{0, "=x"}, {1, "y"}}},
      {"x=1", {{0, "x=1"}}},
      // The number is read from the start of the entry; the text follows the first "=".
      {"12abc=t=u|v", {{12, "t=u"}, {13, "v"}}},
      {"-=minus", {{0, "minus"}}},
      // A trailing "|" adds nothing; two adjacent make an empty entry.
      {"a|b|", {{0, "a"}, {1, "b"}}},
      {"a||b", {{0, "a"}, {1, ""}, {2, "b"}}},
      {"|", {{0, ""}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    // The list starts with a stale entry, so a parser that appends without clearing fails every
    // case, even the empty text.
    Choices got{{99, "stale"}};
    ParseSettingChoices(c.text, got);
    // Equality covers order too: entries stay in text order, not sorted by number, so 7=XYZ comes
    // before 3=XY.
    EXPECT_EQ(got, c.want) << c.text;
  }
  // A null text acts like an empty one: the old contents are still dropped.
  Choices got{{1, "x"}};
  ParseSettingChoices(nullptr, got);
  EXPECT_TRUE(got.empty());
}

// Row with the given code, range and default.
SettingDef Row(int32_t code, const char* range, const char* dflt) {
  return SettingDef{0, code, 1, {-1, -1, -1}, "k", "Label", range, dflt, "", "Cat"};
}

// Range text holds up to five numbers split by white space: minimum, maximum, step, scale, digits.
// Missing ones fall back to 0, 0, 1, 1 and a digit count that depends on the code: 0 for DC_INT, 3
// for the double, distance and angle rows. DC_FRAME stays at 0 digits even though its text asks
// for 5.
TEST(SettingDef, SpinnerRanges) {
  struct Case {
    int32_t code;
    const char* range;
    const char* dflt;
    double minimum, maximum, step, scale, value;
    int32_t digits;
  };
  // Angle rows are written in degrees but come back in radians: minimum, maximum, step and default
  // are all multiplied by this, so -720 becomes -4 pi. The scale is not converted and stays 2 in
  // the last row.
  const double d2r = M_PI / 180;
  const Case cases[] = {
      {DC_INT, "", "", 0, 0, 1, 1, 0, 0},
      {DC_DOUBLE, "0 300", "14", 0, 300, 1, 1, 14, 3},
      {DC_DOUBLE, "0.5 3.0 0.01", "1.5", 0.5, 3, 0.01, 1, 1.5, 3},
      {DC_DOUBLE, "0 1000 0.1 1000", "2", 0, 1000, 0.1, 1000, 2, 3},
      {DC_DISTANCE, "-1.0e10 1.0e10 0.1", "-3.5", -1e10, 1e10, 0.1, 1, -3.5, 3},
      {DC_DOUBLE, "10 100 0.5 100 1", "44", 10, 100, 0.5, 100, 44, 1},
      {DC_FRAME, "0 2000000000 1 1 5", "7", 0, 2e9, 1, 1, 7, 0},
      {DC_INT, "1\t20\n2", "3", 1, 20, 2, 1, 3, 0},
      {DC_ANGLE, "-720 720 1.00", "0", -4 * M_PI, 4 * M_PI, d2r, 1, 0, 3},
      {DC_ANGLE, "-85 85 0.01 2", "30", -85 * d2r, 85 * d2r, 0.01 * d2r, 2, 30 * d2r, 3},
  };
  for (const Case& c : cases) {
    SettingRange r;
    // No case expects -1, so a default that is never written shows up; an empty default must give
    // 0.
    double v = -1;
    SettingRowRange(Row(c.code, c.range, c.dflt), r, v);
    EXPECT_DOUBLE_EQ(r.minimum, c.minimum) << c.range;
    EXPECT_DOUBLE_EQ(r.maximum, c.maximum) << c.range;
    EXPECT_DOUBLE_EQ(r.step, c.step) << c.range;
    EXPECT_DOUBLE_EQ(r.scale, c.scale) << c.range;
    EXPECT_DOUBLE_EQ(v, c.value) << c.range;
    EXPECT_EQ(r.digits, c.digits) << c.range;
  }
}

// For angles the result also includes the radians-to-degrees factor, unlike the scale from
// SettingRowRange: a scale of 2 gives about 114.59.
TEST(SettingDef, DisplayScale) {
  struct Case {
    int32_t code;
    const char* range;
    double scale;
  };
  const Case cases[] = {
      {DC_ANGLE, "-720 720 1.00", 57.29577951308232},
      {DC_ANGLE, "0 90 1 2", 2 * 57.29577951308232},
      {DC_DOUBLE, "0 1000 0.1 1000", 1000},
      {DC_INT, "0 300", 1},
      {DC_DISTANCE, "", 1},
      // Codes that hold no spinner are always 1, whatever their choices text.
      {DC_CHOICE, "1 2 3 4", 1},
      {DC_BUTTON, "0 0 0 5", 1},
      {DC_CHECK, "", 1},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(SettingDisplayScale(Row(c.code, c.range, "0")), c.scale) << c.range;
}

TEST(SettingDef, CodesAndKinds) {
  // Literal numbers pin the enumerators, so inserting or reordering codes fails here.
  EXPECT_EQ(DC_NONE, 0);
  EXPECT_EQ(DC_RADIO_FIRST, 8);
  EXPECT_EQ(DC_REFERENCE, 13);
  EXPECT_EQ(DC_BUTTON_TEXT, 17);
  EXPECT_TRUE(IsValidDialogCode(17));
  EXPECT_FALSE(IsValidDialogCode(18));
  EXPECT_FALSE(IsValidDialogCode(-1));
  // Each pair is a code and its spinner kind; kinds do not follow the listing order, as DC_DOUBLE
  // is 0 and DC_INT is 1.
  const int32_t kinds[][2] = {{DC_INT, 1}, {DC_DOUBLE, 0}, {DC_FRAME, 2}, {DC_DISTANCE, 3}, {DC_ANGLE, 4}};
  for (const auto& k : kinds) {
    EXPECT_TRUE(IsSpinnerCode(k[0]));
    EXPECT_EQ(SettingSpinnerKind(k[0]), k[1]);
  }
  EXPECT_FALSE(IsSpinnerCode(DC_TEXT));
  EXPECT_FALSE(IsSpinnerCode(DC_CHECK));
}

}  // namespace
