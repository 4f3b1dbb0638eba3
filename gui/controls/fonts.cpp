/*
 * Turns face and size preferences into GDI fonts held in a fixed set of records. GetPrefFont makes
 * or rechecks a record's font when its valid flag is clear, and InvalidatePrefFonts clears those
 * flags. Replaced fonts move to a shared retired list that only ReleasePrefFonts deletes, so it
 * must run after the last window that uses them is gone.
 */
#include "controls/gui.h"

#include "controls/fonts.h"

#include <string>
#include <vector>

#include "uikit/ctlgeom.h"

PrefFont DialogFont{99, 100, 0, nullptr, {}, 0, 0, 1.0};
PrefFont DialogFontHiDpi{99, 457, 0, nullptr, {}, 0, 0, 1.0};
PrefFont DialogBoldFont{99, 100, 1, nullptr, {}, 0, 0, 1.0};
PrefFont DialogBoldFontHiDpi{99, 457, 1, nullptr, {}, 0, 0, 1.0};
PrefFont DialogItalicFont{99, 100, 2, nullptr, {}, 0, 0, 1.0};
PrefFont DialogItalicFontHiDpi{99, 457, 2, nullptr, {}, 0, 0, 1.0};
PrefFont DialogBoldItalicFont{99, 100, 3, nullptr, {}, 0, 0, 1.0};
PrefFont DialogBoldItalicFontHiDpi{99, 457, 3, nullptr, {}, 0, 0, 1.0};
// The big fonts share one size preference and double the scale for high DPI (1.0 to 2.0, 1.2 to
// 2.4); the dialog fonts switch to another size preference instead.
PrefFont BigFont{103, 104, 1, nullptr, {}, 0, 0, 1.0};
PrefFont BigFontHiDpi{103, 104, 1, nullptr, {}, 0, 0, 2.0};
PrefFont BigFontMedium{103, 104, 1, nullptr, {}, 0, 0, 1.2};
PrefFont BigFontMediumHiDpi{103, 104, 1, nullptr, {}, 0, 0, 2.4};

namespace {

// A record left out of this table would be neither rechecked nor released.
PrefFont* const kAll[] = {&DialogFont,         &DialogFontHiDpi,          &DialogBoldFont,   &DialogBoldFontHiDpi,
                          &DialogItalicFont,   &DialogItalicFontHiDpi,    &DialogBoldItalicFont,
                          &DialogBoldItalicFontHiDpi, &BigFont, &BigFontHiDpi, &BigFontMedium, &BigFontMediumHiDpi};

// Fonts replaced while windows may still use them.
std::vector<HFONT> gRetired;

void Retire(PrefFont& f) {
  // Height 0 marks the stock font, which belongs to the system and must not join the list of fonts
  // to delete.
  if (f.font && f.height != 0) gRetired.push_back(f.font);
  f.font = nullptr;
}

}  // namespace

HFONT GetPrefFont(PrefFont& f) {
  if (f.font && f.valid) return f.font;
  // Set before the work, so a face that cannot be made stays on the stock font until the next
  // invalidation instead of being tried on each call.
  f.valid = 1;
  const PrefFontChoice c = ChoosePrefFont(PrefFontSpec{f.facePref, f.sizePref, f.style, f.scale});
  if (!c.stock) {
    // An unchanged face and height keep the old handle, so nothing is retired needlessly.
    if (f.font && f.height == c.height && c.face == f.face.Text()) return f.font;
    LOGFONTW lf = {};
    lf.lfHeight = c.height;
    lf.lfWeight = c.bold ? FW_BOLD : FW_NORMAL;
    lf.lfItalic = c.italic ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH;
    const int n = MultiByteToWideChar(CP_UTF8, 0, c.face.c_str(), -1, lf.lfFaceName, LF_FACESIZE);
    // A face name of more than 31 UTF-16 units does not fit and gives 0; the emptied name then
    // leads to the stock font.
    if (n <= 0) lf.lfFaceName[0] = 0;
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    if (HFONT made = lf.lfFaceName[0] ? CreateFontIndirectW(&lf) : nullptr) {
      Retire(f);
      f.font = made;
      f.face.Assign(c.face.c_str());
      f.height = c.height;
      return made;
    }
  }
  Retire(f);
  f.font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  f.face.Clear();
  f.height = 0;
  return f.font;
}

void InvalidatePrefFonts() {
  for (PrefFont* f : kAll) f->valid = 0;
}

void ReleasePrefFonts() {
  for (PrefFont* f : kAll) {
    Retire(*f);
    f->valid = 0;
    f->face.Clear();
    f->height = 0;
  }
  for (HFONT h : gRetired) DeleteObject(h);
  gRetired.clear();
}
