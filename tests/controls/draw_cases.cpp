// UTF-8 text drawing: tabbed lines and text blocks drawn into memory bitmaps
// and compared with the same texts drawn piece by piece where the rules put
// them.
#include "controls/gui.h"

#include <cstring>
#include <string>
#include <vector>

#include "controls/fonts.h"
#include "controls/text.h"
#include "uikit/textblock.h"
#include "tests/controls/hostkit.h"

namespace {

// A white 32-bit bitmap in a memory DC with the dialog font, black text.
class Canvas {
 public:
  Canvas(int32_t w, int32_t h) : w_(w), h_(h) {
    dc_ = CreateCompatibleDC(nullptr);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, so the first bytes of bits_ are the top row.
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    // The pixel memory belongs to the bitmap, so bits_ is valid only until the destructor deletes
    // bmp_.
    bmp_ = CreateDIBSection(dc_, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    old_ = SelectObject(dc_, bmp_);
    oldFont_ = SelectObject(dc_, GetPrefFont(DialogFont));
    std::memset(bits_, 0xFF, static_cast<size_t>(w * h * 4));
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, RGB(0, 0, 0));
  }
  ~Canvas() {
    // The old objects go back first, because GDI does not delete a bitmap still selected into a
    // DC. The font is only deselected, not deleted.
    SelectObject(dc_, oldFont_);
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  HDC dc() const { return dc_; }
  std::vector<uint8_t> Pixels() const {
    // GDI may batch drawing calls, so they must be flushed before the memory is read directly.
    GdiFlush();
    return std::vector<uint8_t>(bits_, bits_ + w_ * h_ * 4);
  }
  int32_t Inked() const {
    GdiFlush();
    int32_t n = 0;
    // Looks at the first byte of each four-byte pixel: white leaves it 0xFF, black text lowers it.
    for (int32_t i = 0; i < w_ * h_; ++i) n += bits_[i * 4] != 0xFF;
    return n;
  }

 private:
  int32_t w_, h_;
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_, oldFont_;
  uint8_t* bits_ = nullptr;
};

int32_t Width(HDC dc, const char* s) {
  RECT r = {0, 0, 0, 0};
  // DT_CALCRECT draws nothing and moves the right edge to the text's end; with left at 0 that edge
  // is the width. DT_NOPREFIX measures an ampersand as a plain character.
  DrawTextU8(dc, s, -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  return r.right;
}
int32_t LineHeight(HDC dc) {
  RECT r = {0, 0, 0, 0};
  return DrawTextU8(dc, "Ag", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
}

}  // namespace

HOST_CASE(TabbedLines) {
  Canvas got(300, 40), want(300, 40);
  DrawTabbedLine(got.dc(), 5, 5, "a\tb\t\tc");
  // One tab step is expected to be as wide as these eight characters, counted from the line's
  // start x.
  const int32_t unit = Width(want.dc(), "02345678");
  CHECK(unit > Width(want.dc(), "a"));
  TextOutU8(want.dc(), 5, 5, "a", -1);
  TextOutU8(want.dc(), 5 + unit, 5, "b", -1);
  // Two tabs in a row do not advance twice.
  TextOutU8(want.dc(), 5 + 2 * unit, 5, "c", -1);
  // Two blank canvases would also compare equal, so something must have been drawn.
  CHECK(got.Inked() > 0);
  CHECK(got.Pixels() == want.Pixels());
}

HOST_CASE(TextBlocks) {
  struct Case {
    int32_t flags;
    const char* what;
  } cases[] = {{0, "left"}, {TXB_RIGHT, "right"}, {TXB_CENTER | TXB_VCENTER, "centred"}, {TXB_BOTTOM, "bottom"}};
  for (const Case& c : cases) {
    Canvas got(200, 100), want(200, 100);
    RECT r = {10, 10, 190, 90};
    // The second line mixes characters of two, three and four UTF-8 bytes with plain ASCII.
    const int32_t total = DrawTextBlock(got.dc(), "ab\r\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 wxyz", &r, c.flags);
    const int32_t lh = LineHeight(want.dc());
    CHECK_EQ(total, 2 * lh);
    const char* lines[] = {"ab", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 wxyz"};
    int32_t y = 10;
    // The rectangle is 80 high: with lines of 16, total is 32, so centred text starts at 34 and
    // bottom text at 58.
    if (c.flags & TXB_VCENTER) y = 10 + (80 - total) / 2;
    if (c.flags & TXB_BOTTOM) y = 90 - total;
    for (const char* l : lines) {
      const int32_t w = Width(want.dc(), l);
      const int32_t x = (c.flags & TXB_RIGHT) ? 190 - w : (c.flags & TXB_CENTER) ? 10 + (180 - w) / 2 : 10;
      TextOutU8(want.dc(), x, y, l, -1);
      y += lh;
    }
    CHECK(got.Inked() > 0);
    if (got.Pixels() != want.Pixels()) HostFail(__FILE__, __LINE__, std::string("text block ") + c.what);
  }
  // Measuring: three lines, the middle one a blank of full height.
  Canvas m(10, 10);
  // Starts away from the origin to show that measuring moves the rectangle to 0.
  RECT r = {5, 5, 300, 300};
  const int32_t total = DrawTextBlock(m.dc(), "A\r\n\r\nB", &r, TXB_CALCRECT);
  CHECK_EQ(total, 3 * LineHeight(m.dc()));
  CHECK_EQ(r.left, 0);
  CHECK_EQ(r.bottom, total);
  CHECK_EQ(r.right, Width(m.dc(), "A") > Width(m.dc(), "B") ? Width(m.dc(), "A") : Width(m.dc(), "B"));
  CHECK_EQ(m.Inked(), 0);
  // Wrapping in a narrow rectangle never splits a character.
  Canvas n(10, 10);
  // Room for two characters and one spare pixel, so five without a space wrap as 2, 2 and 1: three
  // lines.
  RECT narrow = {0, 0, Width(n.dc(), "\xE2\x82\xAC\xE2\x82\xAC") + 1, 300};
  const int32_t h = DrawTextBlock(n.dc(), "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", &narrow,
                                  TXB_WORDBREAK | TXB_CALCRECT);
  CHECK_EQ(h, 3 * LineHeight(n.dc()));
}
