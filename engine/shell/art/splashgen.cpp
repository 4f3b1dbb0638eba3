// Makes the start page's artwork: five 3840 x 2160 JPEG pictures and the logo in
// two sizes as 32-bit pre-multiplied bitmap files. Usage: splashgen <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

namespace {

// Both pictures and buffers take their size from these, and the dot ranges in Picture are worked
// out from them too, so a new size moves the dots with it.
constexpr int kW = 3840, kH = 2160;

struct Rgb {
  double r, g, b;
};

// t = 0 gives a and t = 1 gives b. t is not limited here; Clamp later brings each channel into
// byte range.
Rgb Mix(Rgb a, Rgb b, double t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Limits before rounding to the nearest integer, so 254.6 becomes 255 and -3 becomes 0 instead of
// wrapping in the cast.
uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); }

// A sky over rolling ground with a scatter of bright tracking dots.
void Picture(int index, std::vector<uint8_t>& rgb) {
  // Each row holds the colour at the top edge, then the colour at the horizon. index picks a row
  // here and in grounds, so it must be 0 to 4.
  static const Rgb skies[5][2] = {{{24, 40, 88}, {210, 160, 120}},
                                  {{12, 60, 70}, {170, 220, 210}},
                                  {{60, 20, 70}, {240, 170, 90}},
                                  {{20, 24, 30}, {120, 150, 190}},
                                  {{70, 110, 160}, {230, 230, 220}}};
  static const Rgb grounds[5] = {{40, 52, 36}, {30, 40, 50}, {50, 30, 40}, {36, 36, 40}, {70, 80, 60}};
  // The caller reuses one buffer for all pictures, and assign sizes and clears it. The size_t
  // factor comes first so that the whole product is computed in that type.
  rgb.assign(size_t{3} * kW * kH, 0);
  const double phase = index * 1.3;
  for (int y = 0; y < kH; ++y) {
    for (int x = 0; x < kW; ++x) {
      const double u = double(x) / kW, v = double(y) / kH;
      // The two waves keep the ridge between 0.53 and 0.71 of the height, so neither v / ridge nor
      // the division by 1 - ridge meets a zero.
      const double ridge = 0.62 + 0.06 * std::sin(u * 7.0 + phase) + 0.03 * std::sin(u * 23.0 + 2 * phase);
      Rgb c;
      if (v < ridge) {
        // The exponent holds the top colour longer: halfway down the sky the mix is 0.5^1.6, about
        // 0.33, not 0.5.
        c = Mix(skies[index][0], skies[index][1], std::pow(v / ridge, 1.6));
      } else {
        const double d = (v - ridge) / (1 - ridge);
        c = Mix(grounds[index], {grounds[index].r * 0.4, grounds[index].g * 0.4, grounds[index].b * 0.4}, d);
        // Perspective grid lines on the ground.
        const double gx = (u - 0.5) / (0.05 + d) * 6.0;
        // The 0.05 keeps the divisor above zero at the ridge, where gz is 40; it falls to about
        // 1.9 at the bottom edge, which crowds the cross lines towards the horizon.
        const double gz = 1.0 / (0.05 + d) * 2.0;
        const double lx = std::fabs(gx - std::round(gx)), lz = std::fabs(gz - std::round(gz));
        // The cross-line tolerance grows with gz. lz is at most 0.5, so above gz = 25 (d under
        // 0.03) each pixel passes and the lines merge into a pale band below the ridge.
        if (lx < 0.02 || lz < 0.02 * gz) c = Mix(c, {200, 220, 255}, 0.35);
      }
      uint8_t* p = &rgb[(size_t(y) * kW + x) * 3];
      p[0] = Clamp(c.r);
      p[1] = Clamp(c.g);
      p[2] = Clamp(c.b);
    }
  }
  // Tracking dots: small crosses in the scene, on the left below the logo.
  // The start page's buttons and recent scenes lie over the picture's right
  // part (from 30 % of its width on at every window size, the crop centred),
  // and their translucent plates would let the bright dots through.
  uint32_t seed = 12345u + 977u * index;
  for (int i = 0; i < 24; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, and the seed depends only on index, so each run draws
    // the same dots.
    seed = seed * 1664525u + 1013904223u;
    // cx is 100 to 1051. With arms of 14 pixels a cross ends at 1065 at most, left of the 30 %
    // mark at 1152.
    const int cx = 100 + int(seed % (kW * 3 / 10 - 200));
    seed = seed * 1664525u + 1013904223u;
    // cy is 432 to 2059, so the arms stay inside the picture and the writes below need no bounds
    // test.
    const int cy = kH / 5 + int(seed % (kH * 4 / 5 - 100));
    for (int d = -14; d <= 14; ++d)
      for (int t = -1; t <= 1; ++t) {
        // One pass draws both bars, each 29 pixels long and 3 wide, by swapping the roles of d and
        // t.
        for (auto [px, py] : {std::pair{cx + d, cy + t}, std::pair{cx + t, cy + d}}) {
          uint8_t* p = &rgb[(size_t(py) * kW + px) * 3];
          p[0] = 255, p[1] = 220, p[2] = 60;
        }
      }
  }
}

bool WriteJpeg(const std::string& path, const std::vector<uint8_t>& rgb) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  // The error handler must be in place before the compressor is created, as creation can already
  // report errors. The standard handler's fatal exit ends the process, so false stands only for a
  // failed open or close.
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = kW;
  c.image_height = kH;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, and they reset the quality, so this call sits between
  // the two.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 80, TRUE);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(&rgb[size_t{c.next_scanline} * kW * 3]);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // fclose flushes what is still buffered, so a write that fails this late is reported as well.
  return std::fclose(f) == 0;
}

// 5 x 7 letters of the program's name.
const char* Glyph(char ch) {
  // Seven rows of five cells, top row first; WriteLogo reads cell (gx, gy) at gy * 5 + gx, so each
  // string needs 35 characters.
  switch (ch) {
    case 'Z': return "11111000010001000100010001000011111";
    case 'E': return "11111100001000011110100001000011111";
    case 'N': return "10001110011010110011100011000110001";
    case 'T': return "11111001000010000100001000010000100";
    case 'R': return "11110100011000111110101001001010001";
    case 'O': return "01110100011000110001100011000101110";
    case 'V': return "10001100011000110001100010101000100";
    case 'U': return "10001100011000110001100011000101110";
  }
  return "00000000000000000000000000000000000";
}

bool WriteLogo(const std::string& path, int scale) {
  const int w = 420 * scale, h = 120 * scale;
  std::vector<uint8_t> px(size_t{4} * w * h, 0);  // top-down B, G, R, A, pre-multiplied
  auto put = [&](int x, int y, Rgb c, double a) {
    // Overwrites the pixel without blending, so the letters must be drawn after the plate. Alpha
    // 0.75 is stored as 191, with the colours scaled by the same factor.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* p = &px[(size_t(y) * w + x) * 4];
    p[0] = Clamp(c.b * a), p[1] = Clamp(c.g * a), p[2] = Clamp(c.r * a), p[3] = Clamp(255 * a);
  };
  // A rounded plate, then the name in block letters.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double r = 18.0 * scale;
      // Distance to the inner rectangle, zero along its span; only in the corners are both
      // non-zero, which rounds them.
      const double dx = std::max({r - x, 0.0, x - (w - 1 - r)}), dy = std::max({r - y, 0.0, y - (h - 1 - r)});
      if (dx * dx + dy * dy <= r * r) put(x, y, Mix({30, 40, 70}, {60, 90, 160}, double(y) / h), 0.75);
    }
  const std::string name = "ZENTROVUE";
  const int cell = 8 * scale, gap = 6 * scale;
  // The last letter has no gap after it: at scale 1, 9 * 46 - 6 = 408, which leaves a margin of 6
  // on each side.
  const int textW = int(name.size()) * (5 * cell + gap) - gap;
  const int x0 = (w - textW) / 2, y0 = (h - 7 * cell) / 2;
  for (size_t i = 0; i < name.size(); ++i) {
    const char* g = Glyph(name[i]);
    for (int gy = 0; gy < 7; ++gy)
      for (int gx = 0; gx < 5; ++gx)
        if (g[gy * 5 + gx] == '1')
          for (int y = 0; y < cell - scale; ++y)
            for (int x = 0; x < cell - scale; ++x)
              put(x0 + int(i) * (5 * cell + gap) + gx * cell + x, y0 + gy * cell + y, {240, 240, 245}, 1.0);
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  uint8_t head[54] = {'B', 'M'};
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) head[at + i] = uint8_t(v >> (8 * i));
  };
  put32(2, 54 + uint32_t(px.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  // A positive height means rows are stored bottom-up, hence the reversed loop below. Four bytes
  // per pixel already meet the format's row alignment, so no padding is written.
  put32(22, h);
  head[26] = 1;
  head[28] = 32;
  put32(34, uint32_t(px.size()));
  std::fwrite(head, 1, 54, f);
  for (int y = h - 1; y >= 0; --y) std::fwrite(&px[size_t(y) * w * 4], 1, size_t{4} * w, f);
  return std::fclose(f) == 0;
}

}  // namespace

// Returns 2 for wrong usage and 1 at the first file that fails, leaving those already written. The
// folder must exist, since fopen creates none.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: splashgen <output folder>\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::vector<uint8_t> rgb;
  for (int i = 0; i < 5; ++i) {
    Picture(i, rgb);
    const std::string path = dir + "/splash" + std::to_string(i + 1) + ".jpg";
    if (!WriteJpeg(path, rgb)) {
      std::fprintf(stderr, "splashgen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  if (!WriteLogo(dir + "/logo420.bmp", 1) || !WriteLogo(dir + "/logo840.bmp", 2)) {
    std::fprintf(stderr, "splashgen: cannot write the logo\n");
    return 1;
  }
  return 0;
}
