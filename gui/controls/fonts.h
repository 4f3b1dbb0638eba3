// Fonts made from the preferences: twelve program-wide records, each made
// into a font on first use and checked against the preferences again after
// they were applied. Fonts that a newer one replaced stay alive until
// shut-down, since controls may still hold them.
#pragma once

#include "controls/gui.h"

#include <cstdint>

#include "foundation/str.h"

struct PrefFont {
  int32_t facePref;
  int32_t sizePref;
  int32_t style;  // bit 0 bold, bit 1 italic
  HFONT font;
  Str face;       // empty for the stock font
  int32_t height; // 0 for the stock font
  int32_t valid;
  double scale;
};

extern PrefFont DialogFont, DialogFontHiDpi, DialogBoldFont, DialogBoldFontHiDpi, DialogItalicFont,
    DialogItalicFontHiDpi, DialogBoldItalicFont, DialogBoldItalicFontHiDpi, BigFont, BigFontHiDpi, BigFontMedium,
    BigFontMediumHiDpi;

HFONT GetPrefFont(PrefFont& f);
// The plain, bold or big control font for a high-DPI flag.
inline HFONT DialogFontFor(int32_t hi) { return GetPrefFont(hi ? DialogFontHiDpi : DialogFont); }
inline HFONT BoldFontFor(int32_t hi) { return GetPrefFont(hi ? DialogBoldFontHiDpi : DialogBoldFont); }
inline HFONT BigFontFor(int32_t hi) { return GetPrefFont(hi ? BigFontHiDpi : BigFont); }
// Preferences were applied: every record checks its font again on next use.
void InvalidatePrefFonts();
// Deletes every font made (at shut-down, after the last window).
void ReleasePrefFonts();
