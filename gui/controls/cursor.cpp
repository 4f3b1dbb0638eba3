/*
 * Draws the program's mouse cursors from simple line art and turns them into system cursors.
 * BuildCursorTable takes each id through ArtFor, DrawArt and CursorFromBmp, once at 32 and once at
 * 64 pixels, and keeps both handles in gCursors. The lookups search that table, so it must be
 * built first; until then they answer the arrow for any id. The pixels pass between drawing and
 * cursor making as a BMP file image.
 */
#include "controls/gui.h"

#include "controls/cursor.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "controls/dpi.h"
#include "foundation/crash.h"
#include "uikit/dibpixels.h"

namespace {

struct CursorRow {
  int32_t id;
  HCURSOR normal, high;
};
std::vector<CursorRow> gCursors;

// ---- the program's own artwork: white strokes with a black rim, drawn on a
// 32-pixel grid and scaled for the high-DPI size.
struct Seg {
  // End points in grid units, x to the right and y down from the top.
  float x0, y0, x1, y1;
};
struct Art {
  std::vector<Seg> segs;
  std::vector<float> ring;  // cx, cy, radius triples
};

// Adds the shaft and, at each end asked for, two barbs that run 5 units back and 5 to either side.
// An arrow pointing right and ending at (27, 15.5) gets barbs to (22, 20.5) and (22, 10.5).
void Arrow(Art& a, float x0, float y0, float x1, float y1, bool head0, bool head1) {
  a.segs.push_back({x0, y0, x1, y1});
  const float dx = x1 - x0, dy = y1 - y0, len = std::sqrt(dx * dx + dy * dy);
  // Equal end points have no direction, and the division below needs a length.
  if (len <= 0) return;
  const float ux = dx / len, uy = dy / len, h = 5;
  auto head = [&](float x, float y, float sx, float sy) {
    a.segs.push_back({x, y, x + h * (sx + -uy), y + h * (sy + ux)});
    a.segs.push_back({x, y, x + h * (sx + uy), y + h * (sy - ux)});
  };
  if (head1) head(x1, y1, -ux, -uy);
  if (head0) head(x0, y0, ux, uy);
}

// A coordinate of 15.5 is the centre of pixel 15, because DrawArt samples at column + 0.5; it so
// agrees with the hot spot 15 in the table of BuildCursorTable.
Art ArtFor(int32_t id) {
  Art a;
  switch (id) {
    case 32646:  // move: four arrows
      Arrow(a, 4, 15.5f, 27, 15.5f, true, true);
      Arrow(a, 15.5f, 4, 15.5f, 27, true, true);
      break;
    case 101:  // plus
      a.segs = {{8, 15.5f, 23, 15.5f}, {15.5f, 8, 15.5f, 23}};
      break;
    case 102:  // pen tip at the hot spot
      Arrow(a, 8, 24, 24, 7.5f, false, true);
      break;
    case 32515:  // thin cross
      a.segs = {{3, 15.5f, 13, 15.5f}, {18, 15.5f, 28, 15.5f}, {15.5f, 3, 15.5f, 13}, {15.5f, 18, 15.5f, 28}};
      break;
    case 104:  // pointer
      Arrow(a, 28, 20, 19.5f, 10.5f, false, true);
      break;
    case 107:  // ring
      a.ring = {15.5f, 15.5f, 8};
      break;
    case 103:  // magnifier
      a.ring = {12.5f, 11.5f, 6};
      a.segs = {{17, 16, 26, 25}};
      break;
    case 32645:
      Arrow(a, 15.5f, 4, 15.5f, 27, true, true);
      break;
    case 32644:
      Arrow(a, 4, 15.5f, 27, 15.5f, true, true);
      break;
    case 32516:
      Arrow(a, 15.5f, 27, 15.5f, 4, false, true);
      break;
    case 32642:
      Arrow(a, 6, 6, 25, 25, true, true);
      break;
    case 32643:
      Arrow(a, 25, 6, 6, 25, true, true);
      break;
    case 110:  // towards the top-right corner
      Arrow(a, 12, 20, 29.5f, 3.5f, false, true);
      break;
    case 109:  // towards the left
      Arrow(a, 24, 8.5f, 4.5f, 8.5f, false, true);
      break;
    default:  // 105: cross with a ring
      a.segs = {{3, 15.5f, 11, 15.5f}, {20, 15.5f, 28, 15.5f}, {15.5f, 3, 15.5f, 11}, {15.5f, 20, 15.5f, 28}};
      a.ring = {15.5f, 15.5f, 6};
      break;
  }
  return a;
}

float SegDist(float px, float py, const Seg& s) {
  const float dx = s.x1 - s.x0, dy = s.y1 - s.y0, l2 = dx * dx + dy * dy;
  float t = l2 > 0 ? ((px - s.x0) * dx + (py - s.y0) * dy) / l2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  const float fx = s.x0 + t * dx - px, fy = s.y0 + t * dy - py;
  return std::sqrt(fx * fx + fy * fy);
}

// A BMP file image (bottom row first) of the artwork at 32 << scale pixels.
std::vector<uint8_t> DrawArt(const Art& a, int32_t scale) {
  const int32_t n = 32 << scale;
  const float k = static_cast<float>(1 << scale);
  std::vector<uint8_t> px(static_cast<size_t>(n * n * 4), 0);
  for (int32_t row = 0; row < n; ++row) {
    for (int32_t col = 0; col < n; ++col) {
      // Samples the pixel's centre, scaled back to the grid: at scale 1, column 31 gives 31.5 / 2
      // = 15.75.
      const float x = (col + 0.5f) / k, y = (row + 0.5f) / k;  // y from the top
      float d = 1e9f;
      for (const Seg& s : a.segs) d = std::fmin(d, SegDist(x, y, s));
      // The distance is taken to the circle line from inside or outside, so a ring is drawn as a
      // rim and not as a disc.
      for (size_t i = 0; i + 2 < a.ring.size(); i += 3)
        d = std::fmin(d, std::fabs(std::hypot(x - a.ring[i], y - a.ring[i + 1]) - a.ring[i + 2]));
      uint8_t* p = &px[static_cast<size_t>(((n - 1 - row) * n + col) * 4)];
      // White reaches 0.75 units from the centre line and black from there to 1.75, a rim one unit
      // wide. Other pixels keep the alpha of 0 they started with and stay transparent.
      if (d <= 0.75f) {
        p[0] = p[1] = p[2] = 255;
        p[3] = 255;
      } else if (d <= 1.75f) {
        p[3] = 255;
      }
    }
  }
  return MakeBmp32(n, n, px);
}

// hx, hy is the hot spot at 32 pixels and hx2, hy2 the one at 64. art lets an id borrow another's
// drawing, as 100 does from 32646.
struct Own {
  int32_t id;
  int32_t hx, hy, hx2, hy2;
  int32_t art;  // whose artwork
};

}  // namespace

HCURSOR CursorFromBmp(const uint8_t* bmp, size_t size, int32_t hotX, int32_t hotY) {
  // The bit count sits in bytes 28 and 29, so at least 30 bytes must be there to read it; null or
  // shorter data counts as 0 bits and is refused.
  const uint16_t bits = bmp && size >= 30 ? static_cast<uint16_t>(bmp[28] | bmp[29] << 8) : 0;
  ZV_ASSERT_TEXT(bits == 32, "bicnt == 32");
  // 54 bytes are the file header of 14 and the info header of 40, which is copied next.
  if (bits != 32 || size < 54) return nullptr;
  BITMAPINFO info = {};
  std::memcpy(&info.bmiHeader, bmp + 14, sizeof(BITMAPINFOHEADER));
  const uint32_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | static_cast<uint32_t>(bmp[13]) << 24;
  const int32_t w = info.bmiHeader.biWidth, h = std::abs(info.bmiHeader.biHeight);
  const size_t len = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
  // offset is compared with size before the subtraction, which would wrap if offset were larger.
  if (w <= 0 || h <= 0 || offset > size || size - offset < len) return nullptr;
  void* bits32 = nullptr;
  // The section is made from the image's own header, so its row order is that of the file and the
  // pixels can be copied in one piece. Rows of 32-bit pixels need no padding.
  HBITMAP color = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits32, nullptr, 0);
  if (!color || !bits32) {
    if (color) DeleteObject(color);
    return nullptr;
  }
  std::memcpy(bits32, bmp + offset, len);
  HBITMAP mask = CreateBitmap(w, h, 1, 1, nullptr);
  ICONINFO ii = {};
  ii.fIcon = FALSE;
  ii.xHotspot = static_cast<DWORD>(hotX);
  ii.yHotspot = static_cast<DWORD>(hotY);
  ii.hbmMask = mask;
  ii.hbmColor = color;
  HCURSOR cursor = mask ? reinterpret_cast<HCURSOR>(CreateIconIndirect(&ii)) : nullptr;
  // CreateIconIndirect makes copies of both bitmaps, so they are freed here whether or not it
  // succeeded.
  DeleteObject(color);
  if (mask) DeleteObject(mask);
  return cursor;
}

void BuildCursorTable() {
  // A second call leaves the table alone and so makes no second set of handles.
  if (!gCursors.empty()) return;
  HCURSOR arrow = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  HCURSOR wait = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_WAIT));
  gCursors.push_back({32512, arrow, arrow});
  gCursors.push_back({32514, wait, wait});
  // A centred hot spot goes from 15 to 31, the pixel just before the middle in either size; the
  // others are about doubled.
  static const Own kOwn[] = {
      {105, 15, 15, 31, 31, 105},   {32646, 15, 15, 31, 31, 32646}, {100, 15, 15, 31, 31, 32646},
      {101, 15, 15, 31, 31, 101},   {102, 24, 7, 48, 14, 102},      {32515, 15, 15, 31, 31, 32515},
      {104, 19, 10, 39, 20, 104},   {107, 15, 15, 31, 31, 107},     {103, 12, 11, 25, 23, 103},
      {32645, 15, 15, 31, 31, 32645}, {32644, 15, 15, 31, 31, 32644}, {32516, 15, 15, 31, 31, 32516},
      {32642, 15, 15, 31, 31, 32642}, {32643, 15, 15, 31, 31, 32643}, {110, 29, 3, 59, 6, 110},
      {109, 4, 8, 8, 16, 109},
  };
  for (const Own& o : kOwn) {
    const Art art = ArtFor(o.art);
    const std::vector<uint8_t> n = DrawArt(art, 0), h = DrawArt(art, 1);
    gCursors.push_back({o.id, CursorFromBmp(n.data(), n.size(), o.hx, o.hy),
                        CursorFromBmp(h.data(), h.size(), o.hx2, o.hy2)});
  }
}

HCURSOR GetCursorById(int32_t id, int32_t highDpi) {
  for (const CursorRow& r : gCursors)
    if (r.id == id) return highDpi ? r.high : r.normal;
  return LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
}

HCURSOR DpiCursor(HWND window, LPCSTR standard) {
  // An IDC_ name is a number cast to a pointer, so casting it back gives the table id: IDC_ARROW
  // becomes 32512.
  return GetCursorById(static_cast<int32_t>(reinterpret_cast<uintptr_t>(standard)), IsHighDpi(window));
}

void DragCursor::Hide() {
  // ShowCursor keeps a count, so a second FALSE would need a second TRUE before the cursor came
  // back.
  if (hidden_) return;
  ShowCursor(FALSE);
  hidden_ = true;
}

void DragCursor::Show() {
  if (!hidden_) return;
  ShowCursor(TRUE);
  hidden_ = false;
}
