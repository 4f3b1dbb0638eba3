// Font choice from the preferences, anchored controls, DPI rescaling of
// dialog children and the shading of button faces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "prefs/testkit.h"
#include "uikit/ctlgeom.h"

namespace {

// Feeds tables of inputs to the font, anchor, scaling and shading functions and compares whole
// results, so rounding direction is part of what is checked. The font tests write preferences
// first and ChoosePrefFont then reads them by number; the other tests need no preference store. A
// PrefFontSpec here lists the preference of the face, the preference of the size, the style bits
// (1 bold, 2 italic) and a scale.
const PrefFontSpec kDialog{99, 100, 0, 1.0}, kDialogHi{99, 457, 0, 1.0}, kBoldItalic{99, 100, 3, 1.0},
    kBig{103, 104, 1, 1.0}, kBigHi{103, 104, 1, 2.0}, kBigMedium{103, 104, 1, 1.2}, kBigMediumHi{103, 104, 1, 2.4};

TEST(CtlGeomTest, FontChoice) {
  ScopedPrefs prefs;
  // A size of 0 falls back: preference 100 to 14, 457 to 26, and 104 to the size in 100. The scale
  // is applied after that, so kBigHi with no big size gives 14 * 2 = 28 and not the 26 held in
  // 457.
  struct Case {
    const char* face;
    int32_t size, size2x, bigsize;
    PrefFontSpec font;
    bool stock;
    int32_t height;
  } cases[] = {
      {"Tahoma", 14, 26, 22, kDialog, false, 14},
      {"Tahoma", 17, 26, 22, kDialog, false, 17},
      {"Tahoma", 17, 31, 22, kDialogHi, false, 31},
      {"Tahoma", 0, 0, 22, kDialog, false, 14},
      {"Tahoma", 0, 0, 22, kDialogHi, false, 26},
      {"Tahoma", 14, 26, 0, kBig, false, 14},
      {"Tahoma", 14, 26, 0, kBigHi, false, 28},
      {"Tahoma", 14, 26, 0, kBigMedium, false, 17},    // 16.8
      {"Tahoma", 14, 26, 0, kBigMediumHi, false, 34},  // 33.6
      {"Tahoma", 14, 26, 22, kBigMedium, false, 26},   // 26.4
      {"", 30, 26, 22, kDialog, true, 0},              // no face: the stock font
  };
  for (const Case& c : cases) {
    SetPrefString(99, c.face);
    SetPrefString(103, c.face);
    SetPrefInt(100, c.size);
    SetPrefInt(457, c.size2x);
    SetPrefInt(104, c.bigsize);
    const PrefFontChoice f = ChoosePrefFont(c.font);
    EXPECT_EQ(f.stock, c.stock) << c.face << " " << c.size;
    EXPECT_EQ(f.height, c.height) << c.face << " " << c.size << " " << c.font.scale;
    if (!c.stock) {
      EXPECT_EQ(f.face, c.face);
    }
  }
  // The last case left both faces empty, which would give the stock font, so they are set again
  // before the styles are checked.
  SetPrefString(99, "Tahoma");
  SetPrefString(103, "Tahoma");
  const PrefFontChoice bi = ChoosePrefFont(kBoldItalic);
  EXPECT_TRUE(bi.bold && bi.italic);
  EXPECT_TRUE(ChoosePrefFont(kBig).bold && !ChoosePrefFont(kBig).italic);
}

TEST(CtlGeomTest, FaceNamesAreCutToThirtyOneCharacters) {
  ScopedPrefs prefs;
  const std::string forty(40, 'F');
  SetPrefString(99, forty.c_str());
  EXPECT_EQ(ChoosePrefFont(kDialog).face, std::string(31, 'F'));
  // Characters, not bytes: 40 two-byte letters keep 31 whole ones.
  std::string wide;
  for (int i = 0; i < 40; ++i) wide += "\xC3\xA9";
  SetPrefString(99, wide.c_str());
  // 31 letters of two bytes each.
  EXPECT_EQ(ChoosePrefFont(kDialog).face.size(), 62u);
}

TEST(CtlGeomTest, NoStoreGivesTheStockFont) {
  // AppPrefs is shared by the whole process, so it has to be put back. EXPECT rather than ASSERT
  // lets a failing check still reach that line.
  SceneDb* saved = AppPrefs;
  AppPrefs = nullptr;
  EXPECT_TRUE(ChoosePrefFont(kDialog).stock);
  AppPrefs = saved;
}

TEST(CtlGeomTest, Anchors) {
  const IRect button{200, 170, 250, 184};  // 50 x 14 in a 260 x 200 client
  // Each low bit moves one edge by the full growth of the client: 8 left, 4 top, 2 right, 1
  // bottom. The bits 0x80, 0x40, 0x20 and 0x10 do the same by half, rounded down, so 3 gives 1. An
  // edge without a bit stays, which is why 0x02 stretches the button.
  struct Case {
    int32_t flags, w, h;
    IRect want;
  } cases[] = {
      {0x0F, 300, 250, {240, 220, 290, 234}},  // keeps size and corner distance
      {0x0F, 255, 190, {195, 160, 245, 174}},
      {0x0A, 300, 250, {240, 170, 290, 184}},  // sideways only
      {0x02, 300, 250, {200, 170, 290, 184}},  // stretches right
      {0x03, 300, 250, {200, 170, 290, 234}},  // stretches right and down
      {0x80, 255, 200, {197, 170, 250, 184}},  // half of -5 is -3
      {0xA0, 271, 200, {205, 170, 255, 184}},  // half of 11 is 5
      {0x50, 260, 203, {200, 171, 250, 185}},
      {0, 400, 400, button},
  };
  for (const Case& c : cases)
    EXPECT_EQ(AnchorPlace(c.flags, button, 260, 200, c.w, c.h), c.want) << std::hex << c.flags << std::dec << " " << c.w;
}

TEST(CtlGeomTest, DialogChildrenScale) {
  // Halving rounds down for negative values too: -3 becomes -2, where plain integer division would
  // give -1. A combo's height is scaled first and then multiplied by 20, so 24 halves to 12 and
  // ends as 240.
  struct Case {
    IRect in;
    bool up, combo;
    IRect want;
  } cases[] = {
      {{10, 10, 60, 22}, true, false, {20, 20, 120, 44}},
      {{10, 10, 60, 22}, true, true, {20, 20, 120, 500}},  // 24 high, then 480
      {{21, 21, 121, 45}, false, false, {10, 10, 60, 22}},
      {{20, 20, 120, 44}, false, true, {10, 10, 60, 250}},
      {{-3, 0, 5, 7}, false, false, {-2, 0, 2, 3}},
  };
  for (const Case& c : cases) EXPECT_EQ(ScaleChildRect(c.in, c.up, c.combo), c.want);
}

TEST(CtlGeomTest, FaceRows) {
  // All three are greys, so one channel can be computed and repeated for the others.
  const int32_t T = 0x5A5A5A, M = 0x3A3A3A, B = 0x141414;
  // Rows 0..20, split at 10: the edges take the edge colours, the split the middle.
  EXPECT_EQ(FaceRowColor(T, M, B, 0, 20, 0.5, 0), T);
  EXPECT_EQ(FaceRowColor(T, M, B, 0, 20, 0.5, 10), M);
  EXPECT_EQ(FaceRowColor(T, M, B, 0, 20, 0.5, 20), B);
  for (int32_t y = 0; y <= 20; ++y) {
    // The blend grows with the square of the distance from the split. At row 5, t is 0.25 and the
    // channel is 58 + 0.25 * (90 - 58) = 66.
    const double L = 10, t = y < L ? std::pow((y - L) / (0 - L), 2) : std::pow((y - L) / (20 - L), 2);
    const double e = y < L ? 0x5A : 0x14;
    const int32_t ch = static_cast<int32_t>(std::lround(0x3A + t * (e - 0x3A)));
    EXPECT_EQ(FaceRowColor(T, M, B, 0, 20, 0.5, y), ch | ch << 8 | ch << 16) << y;
  }
  // Disabled faces split at 0.3: row 6 is the middle colour.
  EXPECT_EQ(FaceRowColor(T, M, B, 0, 20, 0.3, 6), M);
}

}  // namespace
