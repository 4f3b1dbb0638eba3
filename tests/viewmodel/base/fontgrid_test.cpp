#include "viewmodel/base/fontgrid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/glyphmap.h"
#include "support/pyrun.h"
#include "support/testpaths.h"

namespace {

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::vector<uint8_t> out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
  }
  return out;
}

std::string BuiltinPath(int32_t scale) {
  return SourceDir() + "/gui/viewports/data/font_" + std::to_string(scale) + "x.bmp";
}

// An 8-bit BMP file image of w x h from top-down coverage.
std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, const std::vector<uint8_t>& topDown, int32_t bits = 8) {
  std::vector<uint8_t> b(1078 + static_cast<size_t>(w) * h, 0);
  b[0] = 'B';
  b[1] = 'M';
  for (int i = 0; i < 4; ++i) {
    b[18 + i] = static_cast<uint8_t>(w >> (8 * i));
    b[22 + i] = static_cast<uint8_t>(h >> (8 * i));
  }
  b[28] = static_cast<uint8_t>(bits);
  for (int32_t r = 0; r < h; ++r)
    for (int32_t x = 0; x < w; ++x) b[1078 + static_cast<size_t>(h - 1 - r) * w + x] = topDown[static_cast<size_t>(r) * w + x];
  return b;
}

struct Loaded {
  FontImage img;
  FontGrid grid;
};

Loaded LoadBuiltin(int32_t scale) {
  Loaded l;
  const std::vector<uint8_t> bytes = ReadBytes(BuiltinPath(scale));
  std::string why;
  EXPECT_TRUE(ReadFontImage(bytes.data(), bytes.size(), l.img, &why)) << why;
  if (!l.img.topDown.empty()) l.grid.Build(l.img.w, l.img.h, l.img.topDown.data(), nullptr);
  return l;
}

// The built-in bitmaps: every glyph's ink columns and advance against a plain
// scan of every pixel of the file, bottom-up rows read straight from the file.
TEST(FontGrid, BuiltinMetricsMatchPixelScan) {
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const std::vector<uint8_t> bytes = ReadBytes(BuiltinPath(scale));
    ASSERT_GT(bytes.size(), 1078u);
    const Loaded l = LoadBuiltin(scale);
    const int32_t W = 256 * scale, H = 512 * scale, cw = 16 * scale, ch = 16 * scale;
    ASSERT_EQ(l.grid.W, W);
    ASSERT_EQ(l.grid.H, H);
    EXPECT_EQ(l.grid.CW, cw);
    EXPECT_EQ(l.grid.CH, ch);
    EXPECT_EQ(l.grid.ascent, (ch * 10) / 16);
    std::vector<int32_t> first(512, cw), last(512, -1);
    for (int32_t fileRow = 0; fileRow < H; ++fileRow)
      for (int32_t x = 0; x < W; ++x) {
        if (!bytes[1078 + static_cast<size_t>(fileRow) * W + x]) continue;
        const int32_t y = H - 1 - fileRow;
        const int32_t g = (x / cw) * 32 + y / ch;
        first[g] = std::min(first[g], x % cw);
        last[g] = std::max(last[g], x % cw);
      }
    int32_t inked = 0;
    for (int32_t g = 0; g < 512; ++g) {
      SCOPED_TRACE(g);
      const GlyphRow& e = l.grid.glyphs[g];
      EXPECT_EQ(e.first, first[g]);
      EXPECT_EQ(e.last, last[g]);
      const int32_t adv = g == 32 || g == 288 ? (cw * 5) / 16 : std::max(0, last[g] - first[g] + 2);
      EXPECT_EQ(e.advance, adv);
      EXPECT_FLOAT_EQ(e.u, static_cast<float>((g / 32) * cw + first[g]) / W);
      EXPECT_FLOAT_EQ(e.v, static_cast<float>((g % 32) * ch) / H);
      EXPECT_FLOAT_EQ(e.du, static_cast<float>(adv) / W);
      inked += last[g] >= 0;
    }
    EXPECT_GT(inked, 300);                          // the code page and the second half are drawn
    EXPECT_EQ(l.grid.glyphs[32].advance, 5 * scale);  // a space: five pixels of 16
    EXPECT_EQ(l.grid.glyphs[1].advance, 0);          // an empty glyph
    EXPECT_EQ(l.grid.glyphs[1].first, cw);
    EXPECT_EQ(l.grid.glyphs[1].last, -1);
  }
}

// Two block glyphs of full coverage whose kerning follows from the edge rule
// by hand: edges sit 127/255 of a pixel outside the last full pixel.
// The second half (selected by byte 15, as the movable toolbars' titles are)
// holds the first half's characters in bold: a glyph is drawn in one half
// exactly when it is in the other, and the bold one carries more ink.
TEST(FontGrid, BuiltinSecondHalfIsTheFirstInBold) {
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const Loaded l = LoadBuiltin(scale);
    ASSERT_FALSE(l.img.topDown.empty());
    const int32_t cw = l.img.w / 16, ch = l.img.h / 32;
    auto ink = [&](int32_t g) {
      int64_t sum = 0;
      const int32_t x0 = (g / 32) * cw, y0 = (g % 32) * ch;
      for (int32_t y = y0; y < y0 + ch; ++y)
        for (int32_t x = x0; x < x0 + cw; ++x) sum += l.img.topDown[static_cast<size_t>(y) * l.img.w + x];
      return sum;
    };
    int32_t drawn = 0, bolder = 0;
    for (int32_t c = 33; c < 256; ++c) {
      const int64_t a = ink(c), b = ink(256 + c);
      EXPECT_EQ(a > 0, b > 0) << c;
      if (a > 0) ++drawn;
      if (a > 0 && b > a) ++bolder;
    }
    EXPECT_GT(drawn, 200);
    EXPECT_EQ(bolder, drawn);
  }
}

TEST(FontGrid, KerningOfBlockGlyphs) {
  const int32_t W = 256, H = 512, cw = 16;
  std::vector<uint8_t> px(static_cast<size_t>(W) * H, 0);
  auto fill = [&](int32_t g, int32_t r0, int32_t r1, int32_t c0, int32_t c1) {
    for (int32_t r = r0; r <= r1; ++r)
      for (int32_t c = c0; c <= c1; ++c) px[static_cast<size_t>((g % 32) * 16 + r) * W + (g / 32) * cw + c] = 255;
  };
  fill('A', 0, 7, 1, 4);   // right edges 4.498 (rows 0-7), 8.498 (rows 8-15); last ink 8
  fill('A', 8, 15, 1, 8);
  fill('V', 0, 7, 6, 12);  // left edges 5.502 and 3.502; first ink 4
  fill('V', 8, 15, 4, 12);
  fill('!', 0, 15, 0, 15);
  FontGrid g;
  g.Build(W, H, px.data(), nullptr);
  // A then V: rows 0-7 give (8 - 4.498) + (5.502 - 4), rows 8-15 give
  // max(0, 8 - 8.498) + max(0, 3.502 - 4) = 0: the lower halves already touch.
  EXPECT_EQ(g.Kern('A', 'V'), 0);

  // L: rows 0-7 reach column 8, rows 8-15 column 4 (right edges 8.498, 4.498).
  fill('L', 0, 7, 1, 8);
  fill('L', 8, 15, 1, 4);
  g.Build(W, H, px.data(), nullptr);
  // L then V: rows 0-7: 0 + (5.502 - 4) = 1.502; rows 8-15: (8 - 4.498) + 0 = 3.502.
  // gap 1.502, limit 0.35 x (8 - 4 + 1) = 1.75: the nearest integer of 1.502 is 2,
  // stored as 4 half pixels.
  EXPECT_EQ(g.Kern('L', 'V'), 2);
  EXPECT_EQ(g.kerning['L' * 512 + 'V'], 4);
  // Pairs with a glyph below 33 never kern; '!' fills its cell.
  EXPECT_EQ(g.Kern(' ', 'V'), 0);
  EXPECT_EQ(g.Kern('L', 32), 0);
  EXPECT_EQ(g.kerning[10 * 512 + 'V'], 0);
  EXPECT_EQ(g.Kern('!', '!'), 0);
}

// The kerning of the printable pairs of both built-in bitmaps against a separate
// implementation of the edge and gap rule in Python, reading the file itself.
TEST(FontGrid, BuiltinKerningMatchesPythonRule) {
  const char* script = R"PY(
import math, struct, sys
data = open(sys.argv[1], "rb").read()
W, H = struct.unpack_from("<ii", data, 18)
cw, ch = W // 16, H // 32
def px(g, r, k):
    if k < 0 or k >= cw: return 0
    y = (g % 32) * ch + r
    return data[1078 + (H - 1 - y) * W + (g // 32) * cw + k]
def ink(g):
    cols = [k for k in range(cw) if any(px(g, r, k) for r in range(ch))]
    return (cols[0], cols[-1]) if cols else (cw, -1)
def edges(g):
    left, right = [], []
    for r in range(ch):
        l = cw
        for k in range(cw):
            if px(g, r, k) >= 128:
                l = k - (128 - px(g, r, k)) / (px(g, r, k - 1) - px(g, r, k)); break
        rr = -1
        for k in range(cw - 1, -1, -1):
            if px(g, r, k) >= 128:
                rr = k + (128 - px(g, r, k)) / (px(g, r, k + 1) - px(g, r, k)); break
        left.append(l); right.append(rr)
    return left, right
glyphs = list(range(33, 127))
info = {g: (ink(g), edges(g)) for g in glyphs}
for a in glyphs:
    (fa, la), (_, ra) = info[a]
    for b in glyphs:
        (fb, lb), (lefts, _) = info[b]
        gap = min([10000.0] + [max(0.0, la - ra[r]) + max(0.0, lefts[r] - fb) for r in range(ch)])
        limit = 0.35 * (la - fb + 1)
        v = min(gap, limit)
        k = math.floor(v + 0.5) if v >= 0 else -math.floor(-v + 0.5)
        print(a, b, max(0, min(255, 2 * k)))
)PY";
  for (int32_t scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const Loaded l = LoadBuiltin(scale);
    int status = 0;
    const std::string out = RunPython(script, "'" + BuiltinPath(scale) + "'", &status);
    ASSERT_EQ(status, 0) << out;
    std::istringstream in(out);
    int32_t a, b, v, rows = 0, kerned = 0, bad = 0;
    while (in >> a >> b >> v) {
      ++rows;
      kerned += v > 0;
      if (l.grid.kerning[static_cast<size_t>(a) * 512 + b] != v && ++bad <= 10)
        ADD_FAILURE() << a << "," << b << ": " << int(l.grid.kerning[static_cast<size_t>(a) * 512 + b]) << " vs " << v;
    }
    EXPECT_EQ(rows, 94 * 94);
    EXPECT_EQ(bad, 0);
    EXPECT_GT(kerned, 100);  // the rule does kern the built-in glyphs
  }
}

TEST(FontGrid, KerningTableIsCachedByBitmap) {
  const Loaded l = LoadBuiltin(1);
  static const char tag1[] = "one", tag2[] = "two";
  FontGrid a, b, c;
  a.Build(l.img.w, l.img.h, l.img.topDown.data(), tag1);
  std::vector<uint8_t> blank(l.img.topDown.size(), 0);
  b.Build(l.img.w, l.img.h, blank.data(), tag1);  // same identity: the cached table
  EXPECT_EQ(a.kerning, b.kerning);
  c.Build(l.img.w, l.img.h, blank.data(), tag2);  // another bitmap: computed
  EXPECT_EQ(c.kerning, std::vector<uint8_t>(512 * 512, 0));
  EXPECT_NE(a.kerning, c.kerning);
}

struct Pen {
  double x, y;
  std::vector<float> xy, uv;
};
Pen Lay(const FontGrid& g, const std::string& text, bool down = true, double x = 100, double y = 50) {
  Pen p{x, y, {}, {}};
  g.Layout(p.x, p.y, text, down, &p.xy, &p.uv);
  return p;
}

TEST(FontGrid, LayoutRules) {
  const Loaded l = LoadBuiltin(1);
  const FontGrid& g = l.grid;
  const double asc = g.ascent, ch = g.CH;
  const float advA = g.glyphs['A'].advance, advSp = g.glyphs[32].advance;
  const int32_t kAV = g.Kern('A', 'V');
  EXPECT_GT(kAV, 0);  // A and V slope toward each other

  // "AV" and "A V": the V moves left by the same amount, the space adds its advance.
  const Pen av = Lay(g, "AV"), asv = Lay(g, "A V");
  ASSERT_EQ(av.xy.size(), 16u);
  ASSERT_EQ(asv.xy.size(), 16u);
  EXPECT_FLOAT_EQ(av.xy[8], 100 + advA - kAV);
  EXPECT_FLOAT_EQ(asv.xy[8], 100 + advA + advSp - kAV);
  EXPECT_FLOAT_EQ(av.xy[1], 50 - asc);  // the top of the cell lies the ascent above the pen
  EXPECT_FLOAT_EQ(av.xy[5], 50 - asc + ch);
  EXPECT_DOUBLE_EQ(av.y, 50);

  // A tab puts B on the first stop after A, eight space advances from the start.
  const Pen tab = Lay(g, "A\tB");
  ASSERT_EQ(tab.xy.size(), 16u);
  EXPECT_FLOAT_EQ(tab.xy[8], 100 + 8 * advSp);
  // A line feed returns to the start x one line lower (higher in the y-up space).
  const Pen lf = Lay(g, "A\nB"), lfUp = Lay(g, "A\nB", false);
  EXPECT_FLOAT_EQ(lf.xy[8], 100);
  EXPECT_FLOAT_EQ(lf.xy[9], 50 - asc + ch);
  EXPECT_DOUBLE_EQ(lf.y, 50 + ch);
  EXPECT_FLOAT_EQ(lfUp.xy[1], 50 + asc);
  EXPECT_FLOAT_EQ(lfUp.xy[5], 50 + asc - ch);
  EXPECT_FLOAT_EQ(lfUp.xy[9], 50 + asc - ch);
  EXPECT_DOUBLE_EQ(lfUp.y, 50 - ch);
  // 15 switches to the second half, 14 back.
  const Pen half = Lay(g, "\x0F" "A\x0E" "A");
  ASSERT_EQ(half.uv.size(), 16u);
  EXPECT_FLOAT_EQ(half.uv[0], g.glyphs[256 + 'A'].u);
  EXPECT_FLOAT_EQ(half.uv[1], g.glyphs[256 + 'A'].v);
  EXPECT_FLOAT_EQ(half.uv[8], g.glyphs['A'].u);
  // A carriage return restarts the line; an empty glyph gives a zero-width quad.
  const Pen cr = Lay(g, "AB\rC\x01");
  EXPECT_FLOAT_EQ(cr.xy[16], 100);
  EXPECT_FLOAT_EQ(cr.xy[24], cr.xy[26]);
  // Text from the user is converted to font codes: e acute is its code-page byte.
  ClearGlyphMap();
  EXPECT_EQ(FontCodesOf("caf\xC3\xA9"), "caf\xE9");
  EXPECT_EQ(FontCodesOf("plain"), "plain");
}

TEST(FontGrid, MeasureAndAlign) {
  const Loaded l = LoadBuiltin(1);
  const FontGrid& g = l.grid;
  const double asc = g.ascent, ch = g.CH;
  const struct {
    const char* text;
    double left, top, right, bottom;
  } cases[] = {
      {"", 0, -asc, 0, -asc},
      {"   ", 0, -asc, 0, -asc},
      {"\t", 0, -asc, 0, -asc},
      {"A", 0, -asc, g.glyphs['A'].advance, -asc + ch},
      {"A\nBB", 0, -asc, 2.0 * g.glyphs['B'].advance - g.Kern('B', 'B'), -asc + 2 * ch},
      {"AV ", 0, -asc, g.glyphs['A'].advance + g.glyphs['V'].advance - g.Kern('A', 'V'), -asc + ch},
      {"A\tB", 0, -asc, 8 * g.glyphs[32].advance + g.glyphs['B'].advance, -asc + ch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const FontBox b = g.Measure(c.text);
    EXPECT_DOUBLE_EQ(b.left, c.left);
    EXPECT_DOUBLE_EQ(b.top, c.top);
    EXPECT_DOUBLE_EQ(b.right, c.right);
    EXPECT_DOUBLE_EQ(b.bottom, c.bottom);
  }
  const double w = g.glyphs['A'].advance;
  const struct {
    int32_t flags;
    double x, y;
  } align[] = {
      {0, 10, 20},
      {kAlignLeft, 10, 20},
      {kAlignCentre, 10 - w / 2, 20},
      {kAlignRight, 10 - w, 20},
      {kAlignLeft | kAlignRight, 10, 20},  // the first flag of a group wins
      {kAlignTop, 10, 20 + asc},
      {kAlignBaseline | kAlignTop, 10, 20 + asc},
      {kAlignBaseline, 10, 20},
      {kAlignMiddle, 10, 20 - (-asc + (-asc + ch)) / 2},
      {kAlignBottom, 10, 20 - (-asc + ch)},
      {kAlignRight | kAlignBottom, 10 - w, 20 - (-asc + ch)},
  };
  for (const auto& a : align) {
    SCOPED_TRACE(a.flags);
    double x = 0, y = 0;
    g.AlignOrigin(x, y, 10, 20, a.flags, "A");
    EXPECT_DOUBLE_EQ(x, a.x);
    EXPECT_DOUBLE_EQ(y, a.y);
  }
}

TEST(FontGrid, BitmapsFromOutside) {
  std::vector<uint8_t> px(256 * 512, 0);
  const std::vector<uint8_t> good = MakeBmp(256, 512, px);
  FontImage img;
  std::string why;
  EXPECT_TRUE(ReadFontImage(good.data(), good.size(), img, &why)) << why;
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;
  } bad[] = {
      {"24 bits", MakeBmp(256, 512, px, 24), "not 8"},
      {"short", std::vector<uint8_t>(good.begin(), good.end() - 1), "where its header needs"},
      {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 20), "too short"},
      {"absurd", [&] {
         std::vector<uint8_t> b = good;
         b[21] = 0x7F;  // a width near 2^31
         return b;
       }(), "unusable size"},
      {"tiny", MakeBmp(8, 16, std::vector<uint8_t>(128, 0)), "unusable size"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    why.clear();
    EXPECT_FALSE(ReadFontImage(c.bytes.data(), c.bytes.size(), img, &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

TEST(FontGrid, FontSetFileNames) {
  const struct {
    const char* path;
    const char* base;
  } cases[] = {
      {"zh.old", "zh"},
      {"zh.2", "zh.2"},
      {"zh.", "zh."},
      {"zh", "zh"},
      {"C:\\lang\\zh.old", "C:\\lang\\zh"},
      {"/usr/share/zv/fonts/ja.fnt", "/usr/share/zv/fonts/ja"},
      {"D:fonts/ko.12", "D:fonts/ko.12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const FontSetFiles f = FontSetFilesOf(c.path);
    EXPECT_EQ(f.bitmap1x, std::string(c.base) + "_1x.bmp");
    EXPECT_EQ(f.bitmap2x, std::string(c.base) + "_2x.bmp");
    EXPECT_EQ(f.map, std::string(c.base) + "_map.txt");
  }
}

}  // namespace
