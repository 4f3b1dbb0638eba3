// Portable rules of the control toolkit: which font a font record asks for,
// where an anchored control goes when its dialog is resized, how a dialog
// child is rescaled between DPI classes, and the shading of button faces.
#pragma once

#include <cstdint>
#include <string>

// ---- fonts made from preferences
struct PrefFontSpec {
  int32_t facePref;  // 99 fontname or 103 bigfontname
  int32_t sizePref;  // 100 fontsize, 457 fontsize_2x or 104 bigfontsize
  int32_t style;     // bit 0 bold, bit 1 italic
  double scale;
};
// The font a record asks for now; stock when there is no store or no face.
struct PrefFontChoice {
  bool stock = true;
  std::string face;  // at most 31 characters
  int32_t height = 0;
  bool bold = false, italic = false;
};
PrefFontChoice ChoosePrefFont(const PrefFontSpec& font);
// The first n characters (not bytes) of a UTF-8 text.
std::string Utf8Prefix(const std::string& s, size_t n);

// ---- rectangles
struct IRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const IRect&) const = default;
};

// Anchor flags: which edges follow the change of the reference's client size.
enum AnchorFlag : int32_t {
  ANCHOR_BOTTOM = 1,
  ANCHOR_RIGHT = 2,
  ANCHOR_TOP = 4,
  ANCHOR_LEFT = 8,
  ANCHOR_HALF_BOTTOM = 0x10,
  ANCHOR_HALF_RIGHT = 0x20,
  ANCHOR_HALF_TOP = 0x40,
  ANCHOR_HALF_LEFT = 0x80,
};
// The control's rectangle for the reference's current client size.
IRect AnchorPlace(int32_t flags, const IRect& recorded, int32_t recW, int32_t recH, int32_t curW, int32_t curH);

// A dialog child's rectangle doubled (toHigh) or halved; a combo box's height,
// which includes its drop-down list, becomes twenty times the scaled one.
IRect ScaleChildRect(const IRect& r, bool toHigh, bool isCombo);

// ---- button faces
// The colour of row y of a shaded face from top to bottom (inclusive): the
// middle colour at the split, growing quadratically to the top and bottom
// colours at the edges. Colours 0x00BBGGRR.
int32_t FaceRowColor(int32_t topColor, int32_t midColor, int32_t bottomColor, int32_t top, int32_t bottom,
                     double split, int32_t y);
