// Shared by the DPX, Cineon, PSD, SGI and Targa tests: decodes files with the
// reference tools into 16-bit samples, reads our images the same way, and lists
// reference files.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/image.h"
#include "imaging/reader.h"
#include "support/expect_assert.h"
#include "support/tempdir.h"

namespace imgfmt {

// An image as interleaved 16-bit R, G, B (and A when hasAlpha).
struct Rgba16 {
  int w = 0, h = 0;
  bool hasAlpha = false;
  std::vector<uint16_t> rgb;    // 3 per pixel
  std::vector<uint16_t> alpha;  // 1 per pixel when hasAlpha
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

inline bool Run(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

inline std::vector<uint8_t> Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void Spit(const std::string& path, const std::vector<uint8_t>& d) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
}

// Parses a binary PPM or PGM of maxval 65535 or 255 into 16-bit samples.
inline bool ParsePnm(const std::string& path, int* w, int* h, int* ch, std::vector<uint16_t>* out) {
  std::vector<uint8_t> d = Slurp(path);
  size_t i = 0;
  auto token = [&]() {
    std::string t;
    while (i < d.size()) {
      if (d[i] == '#') {
        while (i < d.size() && d[i] != '\n') ++i;
      } else if (isspace(d[i])) {
        ++i;
      } else {
        break;
      }
    }
    while (i < d.size() && !isspace(d[i])) t += static_cast<char>(d[i++]);
    return t;
  };
  const std::string magic = token();
  if (magic != "P6" && magic != "P5") return false;
  *ch = magic == "P6" ? 3 : 1;
  *w = std::atoi(token().c_str());
  *h = std::atoi(token().c_str());
  const int maxval = std::atoi(token().c_str());
  ++i;  // one whitespace byte
  const size_t n = static_cast<size_t>(*w) * *h * *ch;
  const size_t bytes = maxval > 255 ? 2 : 1;
  if (maxval <= 0 || d.size() < i + n * bytes) return false;
  out->resize(n);
  for (size_t k = 0; k < n; ++k) {
    uint32_t v = bytes == 2 ? (d[i + 2 * k] << 8 | d[i + 2 * k + 1]) : d[i + k];
    if (maxval != 65535) v = (v * 65535 + maxval / 2) / maxval;
    (*out)[k] = static_cast<uint16_t>(v);
  }
  return true;
}

// Parses an uncompressed 16-bit TIFF of 3 or 4 samples a pixel, one image.
inline bool ParseTiff16(const std::string& path, Rgba16* out) {
  std::vector<uint8_t> d = Slurp(path);
  if (d.size() < 8) return false;
  const bool le = d[0] == 'I';
  auto u16 = [&](size_t at) -> uint32_t {
    return at + 2 > d.size() ? 0 : le ? (d[at] | d[at + 1] << 8) : (d[at] << 8 | d[at + 1]);
  };
  auto u32 = [&](size_t at) -> uint32_t {
    return at + 4 > d.size() ? 0 : le ? (u16(at) | u16(at + 2) << 16) : (u16(at) << 16 | u16(at + 2));
  };
  const size_t ifd = u32(4);
  const uint32_t count = u16(ifd);
  uint32_t w = 0, h = 0, spp = 1, bps = 0, comp = 1, planar = 1;
  std::vector<uint32_t> offsets, sizes;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    const uint32_t tag = u16(e), type = u16(e + 2), n = u32(e + 4);
    auto val = [&](uint32_t k) -> uint32_t {
      const size_t sz = type == 3 ? 2 : 4;
      const size_t at = n * sz <= 4 ? e + 8 + k * sz : u32(e + 8) + k * sz;
      return type == 3 ? u16(at) : u32(at);
    };
    switch (tag) {
      case 256: w = val(0); break;
      case 257: h = val(0); break;
      case 258: bps = val(0); break;
      case 259: comp = val(0); break;
      case 277: spp = val(0); break;
      case 284: planar = val(0); break;
      case 273: for (uint32_t k = 0; k < n; ++k) offsets.push_back(val(k)); break;
      case 279: for (uint32_t k = 0; k < n; ++k) sizes.push_back(val(k)); break;
      default: break;
    }
  }
  if (bps != 16 || comp != 1 || (planar != 1 && spp > 1) || spp < 1 || spp > 4 || offsets.size() != sizes.size())
    return false;
  std::vector<uint8_t> px;
  for (size_t k = 0; k < offsets.size(); ++k) {
    if (offsets[k] + static_cast<size_t>(sizes[k]) > d.size()) return false;
    px.insert(px.end(), d.begin() + offsets[k], d.begin() + offsets[k] + sizes[k]);
  }
  const size_t n = static_cast<size_t>(w) * h;
  if (px.size() < n * spp * 2) return false;
  out->w = static_cast<int>(w);
  out->h = static_cast<int>(h);
  // Grey (and grey with alpha) spreads over R, G and B.
  const uint32_t colours = spp >= 3 ? 3 : 1;
  out->hasAlpha = spp == 4 || spp == 2;
  out->rgb.resize(3 * n);
  out->alpha.assign(out->hasAlpha ? n : 0, 0);
  for (size_t i = 0; i < n; ++i)
    for (uint32_t c = 0; c < spp; ++c) {
      const size_t at = 2 * (i * spp + c);
      const uint16_t v = static_cast<uint16_t>(le ? (px[at] | px[at + 1] << 8) : (px[at] << 8 | px[at + 1]));
      if (c >= colours)
        out->alpha[i] = v;
      else if (colours == 1)
        out->rgb[3 * i] = out->rgb[3 * i + 1] = out->rgb[3 * i + 2] = v;
      else
        out->rgb[3 * i + c] = v;
    }
  return true;
}

// Decodes with oiiotool, through an uncompressed 16-bit TIFF (the installed
// version's PNM output garbles some inputs); false when it cannot.
inline bool OiioDecode(const std::string& file, const TempDir& tmp, Rgba16* out) {
  const std::string tif = tmp.File("oiio.tif");
  std::remove(tif.c_str());
  // Colours as stored, not multiplied by alpha.
  // Only the first subimage (the merged image of a layered document).
  if (!Run("timeout -k 5 120 oiiotool --threads 1 --iconfig oiio:UnassociatedAlpha 1 " + Quote(file) + " --subimage 0 -d uint16 --compression none -o " +
           Quote(tif)))
    return false;
  return ParseTiff16(tif, out);
}

// Decodes every file with oiiotool, the tools running side by side; an entry
// whose decode failed (or took over two minutes: the tool hangs on some
// documents) has width 0.
inline std::vector<Rgba16> OiioDecodeAll(const std::vector<std::string>& files, const TempDir& tmp) {
  std::string cmd = "(";
  for (size_t i = 0; i < files.size(); ++i) {
    const std::string tif = tmp.File(("all" + std::to_string(i) + ".tif").c_str());
    std::remove(tif.c_str());
    cmd += "timeout -k 5 120 oiiotool --threads 1 --iconfig oiio:UnassociatedAlpha 1 " + Quote(files[i]) +
           " --subimage 0 -d uint16 --compression none -o " + Quote(tif) + " & ";
  }
  Run(cmd + "wait)");
  std::vector<Rgba16> out(files.size());
  for (size_t i = 0; i < files.size(); ++i)
    if (!ParseTiff16(tmp.File(("all" + std::to_string(i) + ".tif").c_str()), &out[i]) &&
        !OiioDecode(files[i], tmp, &out[i]))  // once more on its own
      out[i] = Rgba16();
  return out;
}

// Decodes with ImageMagick (colour only unless alpha is asked for). The code
// values are taken as they are: it would otherwise treat film formats as linear
// or logarithmic light and convert them.
inline bool MagickDecode(const std::string& file, const TempDir& tmp, bool alpha, Rgba16* out) {
  const std::string im = "/usr/bin/convert-im6.q16 ";
  const std::string rgb = tmp.File("im_rgb.ppm"), a = tmp.File("im_a.pgm");
  if (!Run(im + Quote(file) + " -set colorspace sRGB -depth 16 " + Quote(rgb))) return false;
  int ch = 0;
  if (!ParsePnm(rgb, &out->w, &out->h, &ch, &out->rgb) || ch != 3) return false;
  out->hasAlpha = alpha;
  if (alpha) {
    int w, h;
    if (!Run(im + Quote(file) + " -set colorspace sRGB -alpha extract -depth 16 " + Quote(a))) return false;
    if (!ParsePnm(a, &w, &h, &ch, &out->alpha) || ch != 1) return false;
  }
  return true;
}

// Decodes with ffmpeg into RGB (colour only): 8-bit files as 8-bit, so that
// its scaler adds no rounding of its own.
inline bool FfmpegDecode(const std::string& file, const TempDir& tmp, int w, int h, Rgba16* out, bool eight = false) {
  const std::string raw = tmp.File("ff.raw");
  if (!Run("ffmpeg -nostdin -v error -y -i " + Quote(file) + " -f rawvideo -pix_fmt " +
           (eight ? "rgb24 " : "rgb48be ") + Quote(raw)))
    return false;
  std::vector<uint8_t> d = Slurp(raw);
  const size_t n = static_cast<size_t>(w) * h * 3;
  if (d.size() != n * (eight ? 1 : 2)) return false;
  out->w = w;
  out->h = h;
  out->hasAlpha = false;
  out->rgb.resize(n);
  for (size_t k = 0; k < n; ++k)
    out->rgb[k] = static_cast<uint16_t>(eight ? d[k] * 257 : d[2 * k] << 8 | d[2 * k + 1]);
  return true;
}

// Our image as 16-bit samples; alpha from the mask plane when it has one.
inline Rgba16 FromImage(ImgBuffer* img) {
  Rgba16 r;
  r.w = img->Wid();
  r.h = img->Hei();
  r.hasAlpha = img->MaskState() == 1;
  std::vector<uint16_t> row(4 * static_cast<size_t>(r.w));
  std::vector<uint8_t> m(r.w);
  for (int y = 0; y < r.h; ++y) {
    img->GetRow16(0, y, r.w, row.data());
    for (int x = 0; x < r.w; ++x)
      for (int k = 0; k < 3; ++k) r.rgb.push_back(row[4 * x + k]);
    if (r.hasAlpha) {
      img->GetMaskRow(0, y, r.w, m.data());
      for (int x = 0; x < r.w; ++x) r.alpha.push_back(static_cast<uint16_t>(m[x] * 257));
    }
  }
  return r;
}

// A 16-bit sample brought to b bits by rounding.
inline int Quant(uint32_t v, int bits) {
  const uint32_t top = (1u << bits) - 1;
  return static_cast<int>((v * top + 32767) / 65535);
}

// Counts samples of a and b that differ by more than tol at b bits (colour) or
// 8 bits (alpha, when asked for).
inline int64_t Mismatches(const Rgba16& a, const Rgba16& b, int bits, bool alpha, std::string* where, int tol = 0) {
  if (a.w != b.w || a.h != b.h) {
    *where = "size " + std::to_string(a.w) + "x" + std::to_string(a.h) + " vs " + std::to_string(b.w) + "x" +
             std::to_string(b.h);
    return -1;
  }
  int64_t bad = 0;
  for (size_t k = 0; k < a.rgb.size(); ++k)
    if (std::abs(Quant(a.rgb[k], bits) - Quant(b.rgb[k], bits)) > tol && bad++ == 0)
      *where = "sample " + std::to_string(k) + ": " + std::to_string(a.rgb[k]) + " vs " + std::to_string(b.rgb[k]);
  if (alpha) {
    if (a.alpha.size() != b.alpha.size()) {
      *where = "alpha missing";
      return -1;
    }
    for (size_t k = 0; k < a.alpha.size(); ++k)
      if (std::abs(Quant(a.alpha[k], 8) - Quant(b.alpha[k], 8)) > tol && bad++ == 0)
        *where = "alpha " + std::to_string(k) + ": " + std::to_string(a.alpha[k]) + " vs " + std::to_string(b.alpha[k]);
  }
  return bad;
}

// Counts colour samples whose top b bits differ (what a writer that drops low
// bits keeps), and alpha samples whose top 8 bits differ.
inline int64_t TopBitsMismatches(const Rgba16& a, const Rgba16& b, int bits, bool alpha, std::string* where) {
  if (a.w != b.w || a.h != b.h) return -1;
  int64_t bad = 0;
  for (size_t k = 0; k < a.rgb.size(); ++k)
    if (a.rgb[k] >> (16 - bits) != b.rgb[k] >> (16 - bits) && bad++ == 0)
      *where = "sample " + std::to_string(k) + ": " + std::to_string(a.rgb[k]) + " vs " + std::to_string(b.rgb[k]);
  if (alpha)
    for (size_t k = 0; k < a.alpha.size() && k < b.alpha.size(); ++k)
      if (a.alpha[k] >> 8 != b.alpha[k] >> 8 && bad++ == 0) *where = "alpha " + std::to_string(k);
  return bad;
}

// The files of a test-data folder, sorted.
inline std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> v;
  std::error_code ec;
  for (auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.is_regular_file()) v.push_back(e.path().string());
  std::sort(v.begin(), v.end());
  return v;
}

inline bool HasTool(const char* name) { return Run(std::string("command -v ") + name); }
inline bool HasMagick() { return std::filesystem::exists("/usr/bin/convert-im6.q16"); }

struct ImgDel {
  void operator()(ImgBuffer* b) const {
    if (b) b->Release();
  }
};
using Img = std::unique_ptr<ImgBuffer, ImgDel>;

// The picture files of a format's conformance folder (its README left out).
inline std::vector<std::string> ConformanceFiles(const std::string& format) {
  std::vector<std::string> files;
  for (const std::string& f : FilesIn(TestDataDir() + "/images/conformance/" + format))
    if (f.find("README") == std::string::npos) files.push_back(f);
  return files;
}

// Reads every conformance file of a format with read and compares it with the
// reference decoder's picture at the given bit depth (alpha too when alpha is
// set and the reference has it); *n counts the files compared.
inline void ExpectConformanceMatchesReference(const std::string& format,
                                              const std::function<Img(const std::string&, Str*)>& read, int bits,
                                              bool alpha, int* n) {
  TempDir t;
  const std::vector<std::string> files = ConformanceFiles(format);
  const std::vector<Rgba16> refs = OiioDecodeAll(files, t);
  for (size_t fi = 0; fi < files.size(); ++fi) {
    SCOPED_TRACE(files[fi]);
    Str err;
    Img img = read(files[fi], &err);
    ASSERT_TRUE(img) << err.Text();
    const Rgba16& ref = refs[fi];
    ASSERT_GT(ref.w, 0) << "oiiotool could not decode it";
    std::string where;
    EXPECT_EQ(Mismatches(FromImage(img.get()), ref, bits, alpha && ref.hasAlpha, &where), 0) << where;
    ++*n;
  }
}

// Reads every file of a malformed-files folder with read and expects each to be
// refused with a message; returns how many were tried.
inline int ExpectMalformedRefused(const std::string& dir, const std::function<Img(const std::string&, Str*)>& read) {
  int n = 0;
  for (const std::string& f : FilesIn(TestDataDir() + "/images/malformed/" + dir + "/src")) {
    SCOPED_TRACE(f);
    Str err;
    EXPECT_FALSE(read(f, &err));
    EXPECT_GT(err.Len(), 0);
    ++n;
  }
  return n;
}

// A 16-bit test picture with a mask plane: ramps over all 16 bits.
inline Img Picture(int w, int h) {
  Img img(NewGeneric48(w, h));
  img->SetMaskState(1);
  std::vector<uint16_t> row(4 * w);
  std::vector<uint8_t> m(w);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      row[4 * x] = static_cast<uint16_t>((x * 65535) / (w - 1));
      row[4 * x + 1] = static_cast<uint16_t>((y * 65535) / (h - 1));
      row[4 * x + 2] = static_cast<uint16_t>(((x + y) * 7919) & 0xFFFF);
      m[x] = static_cast<uint8_t>((x * 3 + y * 5) & 0xFF);
    }
    img->PutRow16(0, y, w, row.data());
    img->PutMaskRow(0, y, w, m.data());
  }
  return img;
}

}  // namespace imgfmt
