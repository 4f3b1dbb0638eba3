/*
 * Works out fonts, rectangles and row colours from preferences, recorded sizes and plain numbers.
 * Nothing is kept between calls, and only the font choice reads outside its arguments, from the
 * preference store. AnchorPlace starts from the recorded rectangle and size, not from its last
 * result, so rounding does not pile up over many resizes.
 */
#include "uikit/ctlgeom.h"

#include <cmath>

#include "prefs/prefids.h"
#include "prefs/prefs.h"

std::string Utf8Prefix(const std::string& s, size_t n) {
  size_t i = 0, chars = 0;
  while (i < s.size()) {
    // Bytes of the form 10xxxxxx continue a character and are not counted; stopping at the next
    // lead byte keeps the last character whole.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == n) break;
      ++chars;
    }
    ++i;
  }
  return s.substr(0, i);
}

PrefFontChoice ChoosePrefFont(const PrefFontSpec& font) {
  PrefFontChoice out;
  if (!AppPrefs) return out;
  Str face;
  PrefString(font.facePref, face, "");
  int32_t size = PrefInt(font.sizePref, 0);
  if (size == 0) size = font.sizePref == PREF_fontsize_2x ? 26 : 14;
  if (!face.Len()) return out;
  out.stock = false;
  out.face = Utf8Prefix(face.Text(), 31);
  out.height = static_cast<int32_t>(std::nearbyint(size * font.scale));
  out.bold = font.style & 1;
  out.italic = font.style & 2;
  return out;
}

IRect AnchorPlace(int32_t f, const IRect& r, int32_t recW, int32_t recH, int32_t curW, int32_t curH) {
  const int32_t dx = curW - recW, dy = curH - recH;
  IRect o;
  // The shift rounds downwards: a half-anchored edge moves by 2 when the width grows by 5, but by
  // -3 when it shrinks by 5.
  o.left = r.left + (f & ANCHOR_LEFT ? dx : 0) + (f & ANCHOR_HALF_LEFT ? dx >> 1 : 0);
  o.top = r.top + (f & ANCHOR_TOP ? dy : 0) + (f & ANCHOR_HALF_TOP ? dy >> 1 : 0);
  o.right = r.right + (f & ANCHOR_RIGHT ? dx : 0) + (f & ANCHOR_HALF_RIGHT ? dx >> 1 : 0);
  o.bottom = r.bottom + (f & ANCHOR_BOTTOM ? dy : 0) + (f & ANCHOR_HALF_BOTTOM ? dy >> 1 : 0);
  return o;
}

IRect ScaleChildRect(const IRect& r, bool toHigh, bool isCombo) {
  IRect o;
  if (toHigh) {
    o = {r.left * 2, r.top * 2, r.right * 2, r.bottom * 2};
  } else {
    o = {r.left >> 1, r.top >> 1, r.right >> 1, r.bottom >> 1};
  }
  // This is top plus twenty heights: top 10 and bottom 30 give 600 - 190 = 410, a height of 400.
  if (isCombo) o.bottom = 20 * o.bottom - 19 * o.top;
  return o;
}

int32_t FaceRowColor(int32_t T, int32_t M, int32_t B, int32_t top, int32_t bottom, double split, int32_t y) {
  const double L = top + (bottom - top) * split;
  double t;
  int32_t edge;
  if (y < L) {
    // t is 0 at the split and 1 at the edge; a split lying on the edge would divide by zero, so
    // the edge colour is taken.
    t = (top - L) != 0 ? (y - L) / (top - L) : 1.0;
    edge = T;
  } else {
    t = (bottom - L) != 0 ? (y - L) / (bottom - L) : 1.0;
    edge = B;
  }
  t *= t;
  const auto ch = [&](int32_t shift) {
    const double m = (M >> shift) & 0xFF, e = (edge >> shift) & 0xFF;
    return static_cast<int32_t>(std::lround(m + t * (e - m))) & 0xFF;
  };
  return ch(0) | ch(8) << 8 | ch(16) << 16;
}
