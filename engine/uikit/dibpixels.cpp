/*
 * Converts between BMP file bytes and pixel arrays. Reading checks the header and length before it
 * changes the output, widens the pixels to four bytes and premultiplies them last; writing lays
 * out both headers and copies the pixels as given. Header fields are handled byte by byte, so
 * neither alignment nor the host's byte order matters.
 */
#include "uikit/dibpixels.h"

#include <cstring>

namespace {

// The top byte is made unsigned before shifting, because a value of 128 or more would reach the
// sign bit of an int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}
void Put16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

}  // namespace

// Run this once per buffer: at alpha 128 a channel of 200 becomes 100, and a second pass would
// make it 50.
void PremultiplyBgra(uint8_t* px, size_t count) {
  for (size_t i = 0; i < count; ++i, px += 4) {
    const uint32_t a = px[3];
    px[0] = PremultiplyChannel(px[0], a);
    px[1] = PremultiplyChannel(px[1], a);
    px[2] = PremultiplyChannel(px[2], a);
  }
}

bool DibPixelsFromBmp(const uint8_t* bmp, size_t size, DibPixels& out) {
  if (!bmp || size < 14 + 40 || bmp[0] != 'B' || bmp[1] != 'M') return false;
  const uint32_t offset = Le32(bmp + 10);
  const uint8_t* h = bmp + 14;
  if (Le32(h) < 40) return false;
  const int32_t w = static_cast<int32_t>(Le32(h + 4));
  const int32_t ht = static_cast<int32_t>(Le32(h + 8));
  const uint16_t bits = Le16(h + 14);
  // A negative height means top row first and is accepted, but INT32_MIN has no positive
  // counterpart, so the negation below would overflow.
  if (w <= 0 || ht == 0 || ht == INT32_MIN || (bits != 24 && bits != 32)) return false;
  const size_t count = static_cast<size_t>(w) * static_cast<size_t>(ht < 0 ? -ht : ht);
  const size_t need = count * (bits / 8);
  // Testing the offset first keeps the unsigned subtraction from wrapping to a huge value.
  if (offset > size || size - offset < need) return false;
  out.width = w;
  out.height = ht;
  out.planes = 1;
  out.bitCount = 32;
  out.pixels.resize(count * 4);
  const uint8_t* src = bmp + offset;
  if (bits == 32) {
    std::memcpy(out.pixels.data(), src, count * 4);
  } else {
    for (size_t i = 0; i < count; ++i) {
      out.pixels[i * 4] = src[i * 3];
      out.pixels[i * 4 + 1] = src[i * 3 + 1];
      out.pixels[i * 4 + 2] = src[i * 3 + 2];
      out.pixels[i * 4 + 3] = 255;
    }
  }
  PremultiplyBgra(out.pixels.data(), count);
  return true;
}

std::vector<uint8_t> MakeBmp32(int32_t width, int32_t height, const std::vector<uint8_t>& bgra) {
  const size_t data = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  std::vector<uint8_t> v(14 + 40 + data, 0);
  v[0] = 'B';
  v[1] = 'M';
  Put32(v, 2, static_cast<uint32_t>(v.size()));
  Put32(v, 10, 54);
  Put32(v, 14, 40);
  Put32(v, 18, static_cast<uint32_t>(width));
  Put32(v, 22, static_cast<uint32_t>(height));
  Put16(v, 26, 1);
  Put16(v, 28, 32);
  Put32(v, 34, static_cast<uint32_t>(data));
  // With too few source bytes the image stays zero-filled under a complete header; surplus bytes
  // are ignored.
  if (bgra.size() >= data) std::memcpy(v.data() + 54, bgra.data(), data);
  return v;
}
