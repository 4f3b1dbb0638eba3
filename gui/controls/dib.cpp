/*
 * Decodes BMP images into 32-bit pixels and makes GDI bitmaps of them no sooner than they are
 * asked for. Fill stores header and pixels in a variant, GetHBitmap later builds a section from
 * them and drops the pixels, and BlendBitmap puts part of such a bitmap on a device context. The
 * normal variant has to be filled before the high-DPI one, whose size is checked against it.
 * Painted shapes take the same section and blend steps.
 */
#include "controls/gui.h"

#include "controls/dib.h"

#include <cstdlib>
#include <cstring>

#include "foundation/crash.h"
#include "uikit/dibpixels.h"
#include "uikit/dingbat.h"

namespace {

HBITMAP MakeSection(const BITMAPINFOHEADER& header, const uint8_t* pixels, size_t length) {
  BITMAPINFO info = {};
  info.bmiHeader = header;
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bmp && bits && pixels) std::memcpy(bits, pixels, length);
  return bmp;
}

}  // namespace

DibBitmap::DibBitmap() {
  for (Variant& v : v_) {
    v.header.biSize = 40;
    v.header.biPlanes = 1;
  }
}

bool DibBitmap::Fill(Variant& v, const uint8_t* bmp, size_t size) {
  DibPixels px;
  const bool ok = DibPixelsFromBmp(bmp, size, px);
  if (!ok) {
    // Bytes 28 and 29 of a BMP file hold its bit count. It is read just for the assertion, so a 24
    // or 32 bit image that fails to decode for another reason returns false without one.
    const uint16_t bits = bmp && size >= 30 ? static_cast<uint16_t>(bmp[28] | bmp[29] << 8) : 0;
    ZV_ASSERT_TEXT(bits == 24 || bits == 32, "bicnt == 24 || bicnt == 32");
    return false;
  }
  // The old bitmap goes only after a successful decode, so a bad image leaves the variant as it
  // was.
  if (v.bitmap) DeleteObject(v.bitmap);
  v.bitmap = nullptr;
  v.header.biSize = 40;
  v.header.biWidth = px.width;
  v.header.biHeight = px.height;
  v.header.biPlanes = 1;
  v.header.biBitCount = 32;
  v.header.biCompression = BI_RGB;
  v.length = px.pixels.size();
  v.pixels = std::move(px.pixels);
  return true;
}

void DibBitmap::FromBitmap(const uint8_t* bmp, size_t size) { Fill(v_[0], bmp, size); }

void DibBitmap::InitFromBmp(const uint8_t* bmp, size_t size) {
  Variant hi;
  if (!Fill(hi, bmp, size)) return;
  const size_t dlen = v_[0].length ? v_[0].length : (v_[0].bitmap ? static_cast<size_t>(v_[0].header.biWidth) *
                                                                         static_cast<size_t>(std::abs(v_[0].header.biHeight)) * 4
                                                                   : 0);
  // Double width and height means four times the bytes: 1024 for a 16 x 16 normal image, 4096 for
  // its high-DPI one. The length outlives the pixel buffer, so the check still works once the
  // normal bitmap exists.
  ZV_ASSERT_TEXT(hi.length == 4 * dlen, "x2dlen == 4*dlen");
  if (hi.length != 4 * dlen) return;
  if (v_[1].bitmap) DeleteObject(v_[1].bitmap);
  v_[1] = std::move(hi);
}

HBITMAP DibBitmap::GetHBitmap(HDC, int32_t highDpi) {
  Variant& v = v_[highDpi ? 1 : 0];
  if (v.bitmap) return v.bitmap;
  if (v.pixels.empty()) return nullptr;
  v.bitmap = MakeSection(v.header, v.pixels.data(), v.length);
  // Swapping gives the memory back, which clear() need not do. When no section could be made the
  // pixels stay, and the next call tries again.
  if (v.bitmap) std::vector<uint8_t>().swap(v.pixels);
  return v.bitmap;
}

void DibBitmap::Release() {
  for (Variant& v : v_) {
    if (v.bitmap) DeleteObject(v.bitmap);
    v.bitmap = nullptr;
    std::vector<uint8_t>().swap(v.pixels);
    v.length = 0;
  }
}

IconSheet::~IconSheet() {
  for (DibBitmap* b : {normal, hover, pressed, disabled, extra}) {
    if (!b) continue;
    b->Release();
    delete b;
  }
}

void BlendBitmap(HDC dc, HBITMAP bitmap, int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy) {
  if (!bitmap || w <= 0 || h <= 0) return;
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bitmap);
  BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, x, y, w, h, mem, sx, sy, w, h, bf);
  SelectObject(mem, old);
  DeleteDC(mem);
}

void DrawDingbat(HDC dc, Dingbat& d, int32_t x, int32_t y) {
  // The generation noted at creation tells whether the cached bitmap still matches the pixels; an
  // outdated one is released before the test below.
  if (d.native && d.nativeGeneration != d.generation) ReleaseDingbatNative(d);
  if (!d.native) {
    if (d.pixels.empty()) return;
    BITMAPINFOHEADER h = {};
    h.biWidth = d.width;
    h.biHeight = d.height;
    d.native = MakeSection(h, d.pixels.data(), d.pixels.size());
    d.nativeGeneration = d.generation;
    if (!d.native) return;
  }
  BlendBitmap(dc, static_cast<HBITMAP>(d.native), x, y, d.width, d.height, 0, 0);
}
