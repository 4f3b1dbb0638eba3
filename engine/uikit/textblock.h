// Multi-line text layout of labels and tool tips: lines split at carriage
// returns, optional word wrapping that never splits a UTF-8 character, and
// the position of each line in a rectangle. Measuring is the caller's (the
// user interface measures with its device context).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Flags, with the values of the drawing flags they stand for.
enum TextBlockFlag : int32_t {
  TXB_CENTER = 1,
  TXB_RIGHT = 2,
  TXB_VCENTER = 4,
  TXB_BOTTOM = 8,
  TXB_WORDBREAK = 16,
  TXB_SINGLELINE = 32,
  TXB_CALCRECT = 1024,
};

// Width and height of a run of text in the current font.
using TextMeasureFn = std::function<void(const char* text, int32_t len, int32_t& width, int32_t& height)>;

struct TextBlockLine {
  std::string text;
  int32_t width = 0, height = 0;
  int32_t x = 0, y = 0;  // where the line is drawn
};

// Lays the text out in the rectangle; answers the total height. With
// TXB_CALCRECT the rectangle becomes (0, 0, widest line, total height).
int32_t LayoutTextBlock(const char* text, int32_t& left, int32_t& top, int32_t& right, int32_t& bottom,
                        int32_t flags, const TextMeasureFn& measure, std::vector<TextBlockLine>& lines);

// True when byte i of the text starts a character (is no UTF-8 continuation byte).
inline bool Utf8Boundary(const std::string& s, size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}
