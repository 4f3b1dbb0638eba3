/*
 * Rasterises small vector pictures into icon sheets and assigns their icons to buttons. A picture
 * function returns the shapes of one cell in units of 0 to 16; SheetBmp samples them into a BMP
 * image, once with 16-pixel and once with 32-pixel cells, and both become variants of one
 * DibBitmap. The program's own sheet is built on first use and then shared.
 */
#include "controls/drawnicons.h"

#include <cmath>

#include "controls/butt.h"
#include "controls/control.h"
#include "uikit/dibpixels.h"

DrawnShape IconTri(double x0, double y0, double x1, double y1, double x2, double y2, uint32_t c) {
  return {DrawnShape::TRI, {x0, y0, x1, y1, x2, y2}, c};
}
DrawnShape IconBox(double l, double t, double r, double b, uint32_t c) {
  return {DrawnShape::RECT, {l, t, r, b, 0, 0}, c};
}
DrawnShape IconRing(double cx, double cy, double r0, double r1, uint32_t c) {
  return {DrawnShape::RING, {cx, cy, r0, r1, 0, 0}, c};
}

namespace {

bool Inside(const DrawnShape& s, double x, double y) {
  // Left and top edges count, right and bottom ones do not, so two boxes that share an edge never
  // both claim a point on it.
  if (s.kind == DrawnShape::RECT) return x >= s.a[0] && x < s.a[2] && y >= s.a[1] && y < s.a[3];
  if (s.kind == DrawnShape::RING) {
    const double r = std::hypot(x - s.a[0], y - s.a[1]);
    return r >= s.a[2] && r <= s.a[3];
  }
  // The sign tells on which side of the edge from corner i to j the point lies. Equal signs for
  // the three edges mean inside, whichever way the corners run. For corners (2,6), (7,2), (7,10)
  // and point (5,6) the values are 12, 16 and 12: inside.
  auto side = [&](int i, int j) {
    return (s.a[2 * j] - s.a[2 * i]) * (y - s.a[2 * i + 1]) - (s.a[2 * j + 1] - s.a[2 * i + 1]) * (x - s.a[2 * i]);
  };
  const double d0 = side(0, 1), d1 = side(1, 2), d2 = side(2, 0);
  return (d0 >= 0 && d1 >= 0 && d2 >= 0) || (d0 <= 0 && d1 <= 0 && d2 <= 0);
}

std::vector<uint8_t> SheetBmp(int32_t cells, std::vector<DrawnShape> (*picture)(int32_t), int32_t cell) {
  const int32_t w = cells * cell, h = cell;
  std::vector<uint8_t> bgra(static_cast<size_t>(w) * h * 4, 0);
  const double unit = cell / 16.0;
  for (int32_t c = 0; c < cells; ++c) {
    const std::vector<DrawnShape> shapes = picture(c);
    if (shapes.empty()) continue;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < cell; ++x) {
        double r = 0, g = 0, b = 0, a = 0;
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx) {
            // Samples sit at the centres of a 4 x 4 grid in the pixel, converted to cell units:
            // with 32-pixel cells, x = 5 and sx = 0 give 5.125 / 2 = 2.5625.
            const double px = (x + (sx + 0.5) / 4) / unit, py = (y + (sy + 0.5) / 4) / unit;
            for (const DrawnShape& s : shapes)
              if (Inside(s, px, py)) {
                r += (s.rgb >> 16) & 255, g += (s.rgb >> 8) & 255, b += s.rgb & 255, a += 1;
                // The first shape hit takes the sample, so earlier shapes lie on top and a never
                // exceeds 16.
                break;
              }
          }
        // Uncovered pixels keep their zeros, and the division by a below is avoided.
        if (a == 0) continue;
        // Bottom-up rows, straight (not premultiplied) colour.
        uint8_t* p = &bgra[(static_cast<size_t>(h - 1 - y) * w + static_cast<size_t>(c) * cell + x) * 4];
        // Colour is averaged over covered samples only, so edges do not darken; coverage goes into
        // alpha, where 8 of 16 samples give 128.
        p[0] = static_cast<uint8_t>(b / a), p[1] = static_cast<uint8_t>(g / a), p[2] = static_cast<uint8_t>(r / a);
        p[3] = static_cast<uint8_t>(std::lround(a * 255 / 16));
      }
  }
  return MakeBmp32(w, h, bgra);
}

std::vector<DrawnShape> ProgramCell(int32_t c) {
  switch (c) {
    case 3: return {IconTri(2, 6, 7, 2, 7, 10), IconBox(7, 5, 12, 7), IconBox(11, 5, 13, 14)};
    case 4: return {IconTri(14, 6, 9, 2, 9, 10), IconBox(4, 5, 9, 7), IconBox(3, 5, 5, 14)};
    case 8: return {IconBox(7, 2, 9, 14, kIconGreen), IconBox(2, 7, 14, 9, kIconGreen)};
    case 13:
      // Two crossing diagonal bars, each made of two triangles.
      return {IconTri(2, 3, 3, 2, 14, 13, kIconRed), IconTri(2, 3, 13, 14, 14, 13, kIconRed),
              IconTri(13, 2, 14, 3, 3, 14, kIconRed), IconTri(13, 2, 2, 13, 3, 14, kIconRed)};
    case 14: return {IconTri(8, 2, 2, 9, 14, 9), IconBox(6, 9, 10, 14)};
    case 15: return {IconTri(8, 14, 2, 7, 14, 7), IconBox(6, 2, 10, 7)};
    case 16: return {IconBox(3, 3, 13, 4.5), IconBox(3, 11.5, 13, 13), IconBox(3, 3, 4.5, 13), IconBox(11.5, 3, 13, 13)};
    case 17: return {IconRing(8, 8, 4, 5.5)};
    case 20: return {IconRing(8, 8, 0, 5.5, kIconGreen)};
    case 21: return {IconRing(8, 8, 4, 5.5, kIconRed), IconBox(3, 6.5, 13, 9.5, kIconRed)};
    case 22: return {IconRing(3.5, 8, 0, 1.5), IconRing(8, 8, 0, 1.5), IconRing(12.5, 8, 0, 1.5)};
    case 23: return {IconTri(2, 8, 8, 3, 8, 13), IconBox(8, 6.5, 14, 9.5)};
    case 24: return {IconRing(8, 6.5, 2.2, 3.7), IconBox(3.5, 7.5, 12.5, 14)};
    case 25: return {IconTri(14, 8, 8, 3, 8, 13), IconBox(2, 6.5, 8, 9.5)};
    case 32: return {IconBox(7, 3, 9, 13), IconBox(3, 7, 13, 9)};
    case 33: return {IconBox(3, 7, 13, 9)};
    // Numbers without a picture give an empty cell, which keeps the later icons at their index.
    default: return {};
  }
}

}  // namespace

IconSheet* MakeDrawnSheet(int32_t cells, std::vector<DrawnShape> (*picture)(int32_t)) {
  auto* sheet = new IconSheet;
  sheet->cellWidth = sheet->cellHeight = 16;
  sheet->normal = new DibBitmap;
  const std::vector<uint8_t> one = SheetBmp(cells, picture, 16), two = SheetBmp(cells, picture, 32);
  // The normal image must come first, because InitFromBmp compares its length with it. The caller
  // owns the returned sheet.
  sheet->normal->FromBitmap(one.data(), one.size());
  sheet->normal->InitFromBmp(two.data(), two.size());
  return sheet;
}

const IconSheet& ProgramIconSheet() {
  // 34 cells cover the indices 0 to 33. The sheet is never deleted, so references to it hold until
  // the process ends.
  static IconSheet* sheet = MakeDrawnSheet(34, ProgramCell);
  return *sheet;
}

void SetButtIcon(HWND window, int32_t id, const IconSheet& sheet, int32_t icon, std::initializer_list<int32_t> states) {
  HWND w = window ? GetDlgItem(window, id) : nullptr;
  // The class is checked before the window is treated as a Butt; a missing control or one of
  // another class is left alone.
  Butt* b = w && IsClass(w, "Butt") ? ControlOf<Butt>(w) : nullptr;
  if (!b) return;
  b->SetIcon(sheet, icon);
  b->ClearStates();
  for (int32_t s : states) b->AddStateIcon(s);
  // Without states the button's state is not touched.
  if (states.size()) b->state = 0;
  InvalidateRect(b->window, nullptr, FALSE);
}
