// Bitmaps kept as premultiplied pixels until first drawn (a normal and a
// high-DPI variant), the icon sheets of buttons, and drawing painted shapes.
#pragma once

#include "controls/gui.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Dingbat;

class DibBitmap {
 public:
  struct Variant {
    HBITMAP bitmap = nullptr;
    BITMAPINFOHEADER header{};
    std::vector<uint8_t> pixels;  // freed once GDI holds the image
    size_t length = 0;
  };
  DibBitmap();
  ~DibBitmap() { Release(); }
  DibBitmap(const DibBitmap&) = delete;
  DibBitmap& operator=(const DibBitmap&) = delete;

  // Fills the normal variant from a BMP file image of 24 or 32 bits.
  void FromBitmap(const uint8_t* bmp, size_t size);
  // Fills the high-DPI variant: twice the width and height of the normal one.
  void InitFromBmp(const uint8_t* bmp, size_t size);
  // The GDI bitmap of a variant, made on first call; null when never filled.
  HBITMAP GetHBitmap(HDC dc, int32_t highDpi);
  // Deletes both GDI bitmaps and frees both pixel buffers.
  void Release();
  const Variant& Get(int32_t highDpi) const { return v_[highDpi ? 1 : 0]; }

 private:
  bool Fill(Variant& v, const uint8_t* bmp, size_t size);
  Variant v_[2];
};

// A row of square button icons (cell i at x from i * width); bitmaps other
// than the normal one may be null. The sheet owns its bitmaps.
struct IconSheet {
  int32_t cellWidth = 0, cellHeight = 0;
  int32_t checkedCell = -1, pressedCell = -1, hoverCell = -1;
  DibBitmap* normal = nullptr;
  DibBitmap* hover = nullptr;
  DibBitmap* pressed = nullptr;
  DibBitmap* disabled = nullptr;
  DibBitmap* extra = nullptr;
  IconSheet() = default;
  ~IconSheet();
  IconSheet(const IconSheet&) = delete;
  IconSheet& operator=(const IconSheet&) = delete;
};

// Alpha-blends w x h pixels of a premultiplied bitmap from (sx, sy) to (x, y).
void BlendBitmap(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy);

// Draws a prepared shape with its top-left corner at (x, y).
void DrawDingbat(HDC dc, Dingbat& d, int32_t x, int32_t y);
