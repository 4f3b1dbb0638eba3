// The camera view's time burn-in: the text of its shot at the frame in the
// lower right corner of its client area, from the glyph strip (the double one
// on a high-DPI window).
#include "views/camvu.h"

#include <algorithm>
#include <string>
#include <vector>

#include "viewmodel/persp/perburn.h"
#include "views/burnglyphs.h"
#include "viewports/gliconsheet.h"

namespace {

// The strip as a 32-bit premultiplied bitmap for AlphaBlend, made once.
HBITMAP StripBitmap(BurnStripKind kind) {
  static HBITMAP made[2] = {nullptr, nullptr};
  HBITMAP& bmp = made[kind == BurnStripKind::doubled ? 1 : 0];
  if (bmp) return bmp;
  const GlyphStrip& g = BurnGlyphStrip(kind);
  const std::vector<uint8_t> pixels = BurnStripPremultiplied(kind);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = g.width;
  bi.bmiHeader.biHeight = g.height;  // bottom-up, as the strip's rows
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp && bits) std::copy(pixels.begin(), pixels.end(), static_cast<uint8_t*>(bits));
  return bmp;
}

}  // namespace

void DrawBurnGlyphsGL(GLIconSheet*& sheet, bool highDpi, const std::string& text, int32_t w, int32_t h) {
  const BurnStripKind kind = highDpi ? BurnStripKind::doubled : BurnStripKind::normal;
  const GlyphStrip& g = BurnGlyphStrip(kind);
  if (!sheet) {
    const std::vector<uint8_t> bmp = BurnStripBitmap(kind);
    sheet = new GLIconSheet();
    sheet->Load(bmp.data(), bmp.size(), g.cellWidth, g.height, false);
  }
  // Each glyph with the sheet's texture, alpha blending and the texture
  // matrix set up and restored around it.
  const int32_t n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n; ++i) {
    const int32_t cell = BurnCellOf(text[static_cast<size_t>(i)]);
    if (cell < 0 || cell >= sheet->Count()) continue;
    const BurnPlace p = BurnGlyphPlace(i, n, w, h, g.cellWidth, g.height);
    sheet->DrawIconAlone(p.x, p.y, cell, 1, 1);
  }
}

void CamView::DrawBurnIn(int32_t frame) {
  std::string text;
  if (doc && CamBurnText(*doc, shot, frame, text)) DrawBurnGlyphsGL(burnSheet, highDpi != 0, text, vpW, vpH);
}

void CamView::DrawBurnInGDI(HDC dc, int32_t frame) {
  std::string text;
  if (!doc || !CamBurnText(*doc, shot, frame, text)) return;
  const BurnStripKind kind = highDpi ? BurnStripKind::doubled : BurnStripKind::normal;
  const GlyphStrip& g = BurnGlyphStrip(kind);
  HBITMAP strip = StripBitmap(kind);
  RECT r{};
  if (!strip || !GetClientRect(hwnd, &r)) return;
  HDC mem = CreateCompatibleDC(dc);
  if (!mem) return;
  HGDIOBJ old = SelectObject(mem, strip);
  BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  const int32_t n = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < n; ++i) {
    const int32_t cell = BurnCellOf(text[static_cast<size_t>(i)]);
    if (cell < 0) continue;
    const BurnPlace p = BurnGlyphPlace(i, n, r.right - r.left, r.bottom - r.top, g.cellWidth, g.height);
    AlphaBlend(dc, p.x, p.y, g.cellWidth, g.height, mem, cell * g.cellWidth, 0, g.cellWidth, g.height, bf);
  }
  SelectObject(mem, old);
  DeleteDC(mem);
}
