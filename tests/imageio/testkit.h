// Helpers of the image format tests: reference decodes by the installed tools,
// read as PNM/PAM, and our images as plain sample arrays.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/image.h"

// Samples of a picture: channels per pixel, rows top first.
struct RefPixels {
  int w = 0, h = 0, channels = 0, maxval = 0;
  std::vector<uint16_t> v;
  bool Ok() const { return w > 0 && h > 0 && !v.empty(); }
};

// Runs a shell command and reads its standard output as a PNM (P5, P6) or PAM (P7) picture.
inline RefPixels RunPnm(const std::string& cmd) {
  RefPixels r;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return r;
  std::vector<uint8_t> d;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) d.insert(d.end(), buf, buf + n);
  pclose(p);
  if (d.size() < 3 || d[0] != 'P') return r;
  const char kind = static_cast<char>(d[1]);
  size_t pos = 2;
  auto token = [&]() {
    std::string t;
    while (pos < d.size()) {
      if (d[pos] == '#') {
        while (pos < d.size() && d[pos] != '\n') ++pos;
      } else if (isspace(d[pos])) {
        if (!t.empty()) break;
        ++pos;
      } else {
        t += static_cast<char>(d[pos++]);
      }
    }
    return t;
  };
  if (kind == '7') {
    for (;;) {
      std::string t = token();
      if (t.empty()) return r;
      if (t == "ENDHDR") break;
      if (t == "WIDTH") r.w = std::stoi(token());
      else if (t == "HEIGHT") r.h = std::stoi(token());
      else if (t == "DEPTH") r.channels = std::stoi(token());
      else if (t == "MAXVAL") r.maxval = std::stoi(token());
      else if (t == "TUPLTYPE") token();
    }
  } else if (kind == '5' || kind == '6') {
    r.w = std::stoi(token());
    r.h = std::stoi(token());
    r.maxval = std::stoi(token());
    r.channels = kind == '5' ? 1 : 3;
  } else {
    return r;
  }
  ++pos;  // the one white-space byte after the header
  const size_t count = static_cast<size_t>(r.w) * r.h * r.channels;
  const int bytes = r.maxval > 255 ? 2 : 1;
  if (d.size() < pos + count * bytes) {
    r.w = 0;
    return r;
  }
  r.v.resize(count);
  for (size_t i = 0; i < count; ++i)
    r.v[i] = bytes == 2 ? static_cast<uint16_t>(d[pos + 2 * i] << 8 | d[pos + 2 * i + 1]) : d[pos + i];
  return r;
}

// Our image's R, G, B bytes, rows top first.
inline std::vector<uint16_t> Rgb8Of(ImgBuffer* img) {
  std::vector<uint16_t> v;
  std::vector<uint8_t> row(static_cast<size_t>(img->Wid()) * 3);
  for (int y = 0; y < img->Hei(); ++y) {
    img->GetRow8(0, y, img->Wid(), row.data());
    for (int x = 0; x < img->Wid(); ++x) {
      v.push_back(row[3 * x + 2]);
      v.push_back(row[3 * x + 1]);
      v.push_back(row[3 * x]);
    }
  }
  return v;
}

// Our image's R, G, B 16-bit samples.
inline std::vector<uint16_t> Rgb16Of(ImgBuffer* img) {
  std::vector<uint16_t> v;
  std::vector<uint16_t> row(static_cast<size_t>(img->Wid()) * 4);
  for (int y = 0; y < img->Hei(); ++y) {
    img->GetRow16(0, y, img->Wid(), row.data());
    for (int x = 0; x < img->Wid(); ++x)
      for (int c = 0; c < 3; ++c) v.push_back(row[4 * x + c]);
  }
  return v;
}

// Our image's mask bytes.
inline std::vector<uint16_t> MaskOf(ImgBuffer* img) {
  std::vector<uint16_t> v;
  std::vector<uint8_t> row(static_cast<size_t>(img->Wid()));
  for (int y = 0; y < img->Hei(); ++y) {
    img->GetMaskRow(0, y, img->Wid(), row.data());
    v.insert(v.end(), row.begin(), row.end());
  }
  return v;
}

// The colour samples of a reference picture as R, G, B (grey repeated), and its alpha.
inline std::vector<uint16_t> RefRgb(const RefPixels& r) {
  std::vector<uint16_t> v;
  const int c = r.channels;
  for (size_t i = 0; i < static_cast<size_t>(r.w) * r.h; ++i)
    for (int k = 0; k < 3; ++k) v.push_back(r.v[i * c + (c >= 3 ? k : 0)]);
  return v;
}
inline std::vector<uint16_t> RefAlpha(const RefPixels& r) {
  std::vector<uint16_t> v;
  const int c = r.channels;
  for (size_t i = 0; i < static_cast<size_t>(r.w) * r.h; ++i) v.push_back(c == 4 || c == 2 ? r.v[i * c + c - 1] : 255);
  return v;
}

// Number of samples that differ by more than tol.
inline size_t CountDiff(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b, int tol = 0) {
  if (a.size() != b.size()) return a.size() + b.size() + 1;
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += std::abs(int(a[i]) - int(b[i])) > tol;
  return n;
}


const std::string kConvert = "/usr/bin/convert-im6.q16";

// Shared by the DPX, Cineon, PSD, SGI and Targa tests: decodes files with the
// reference tools into 16-bit samples, reads our images the same way, and lists
// reference files.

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
#include "imageio/reader.h"
#include "support/expect_assert.h"
#include "support/imgref.h"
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

// Decodes a file turned upright as its orientation field says, by oiiotool
// (--reorient) and by ImageMagick (-auto-orient, code values as stored); false
// when a tool fails.
inline bool ReorientedDecodes(const std::string& file, const TempDir& tmp, Rgba16* oiio, Rgba16* magick) {
  const std::string a = tmp.File("reo_oiio.tif"), b = tmp.File("reo_im.tif");
  std::remove(a.c_str());
  std::remove(b.c_str());
  return Run("oiiotool --iconfig oiio:UnassociatedAlpha 1 " + Quote(file) + " --reorient -d uint16 --compression none -o " +
             Quote(a)) &&
         ParseTiff16(a, oiio) &&
         Run(kConvert + " " + Quote(file) + " -set colorspace sRGB -auto-orient -depth 16 -compress none " + Quote(b)) &&
         ParseTiff16(b, magick);
}

}  // namespace imgfmt

// Helpers of the reader and writer tests: small files written byte for byte.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "imaging/imgbuf.h"
#include "support/readfile.h"

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

inline void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

inline std::string ReadText(const std::string& path) { return ReadBytes(path); }

// An uncompressed bottom-up BMP of w x h pixels (24 or 32 bits) whose pixel at
// (x, y) (top row 0) is B = x * 7 + seed, G = y * 13, R = x + y, A = x * 31.
inline std::vector<uint8_t> MakeBmp(int w, int h, int bits = 24, int seed = 0) {
  const int bpp = bits / 8;
  const int row = (bpp * w + 3) & ~3;
  std::vector<uint8_t> b(54 + static_cast<size_t>(row) * h, 0);
  auto le32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  b[0] = 'B';
  b[1] = 'M';
  le32(2, static_cast<uint32_t>(b.size()));
  le32(10, 54);
  le32(14, 40);
  le32(18, w);
  le32(22, h);
  b[26] = 1;
  b[28] = static_cast<uint8_t>(bits);
  for (int y = 0; y < h; ++y) {
    uint8_t* p = &b[54 + static_cast<size_t>(h - 1 - y) * row];
    for (int x = 0; x < w; ++x, p += bpp) {
      p[0] = static_cast<uint8_t>(x * 7 + seed);
      p[1] = static_cast<uint8_t>(y * 13);
      p[2] = static_cast<uint8_t>(x + y);
      if (bpp == 4) p[3] = static_cast<uint8_t>(x * 31);
    }
  }
  return b;
}

#include "imageio/options.h"

// Replaces the reader and writer options for one scope; the previous ones come back.
struct ScopedIoOptions {
  ImageIoOptions saved = CurrentImageIoOptions();
  explicit ScopedIoOptions(const ImageIoOptions& o) { SetImageIoOptions(o); }
  ~ScopedIoOptions() { SetImageIoOptions(saved); }
  ScopedIoOptions(const ScopedIoOptions&) = delete;
  ScopedIoOptions& operator=(const ScopedIoOptions&) = delete;
};

#include <memory>

#include "imageio/movout.h"

// A writer made by the factory for an extension (null when it has none).
using WriterPtr = std::unique_ptr<BaseMovieOutput>;
inline WriterPtr MakeWriter(const char* ext) { return WriterPtr(CreateMovieOutput(ext)); }

// DNG fixtures for the DNG reader and the camera-raw server.
#include <tiffio.h>

// A small DNG written with libtiff: Bayer (one 16-bit plane, RGGB) or linear
// (three planes), a fixed pattern that differs at every pixel.
inline bool WriteDng(const std::string& path, int w, int h, bool bayer, int orientation, bool dngVersion = true) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  const int spp = bayer ? 1 : 3;
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, bayer ? 32803 : 34892);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ORIENTATION, orientation);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, h);
  TIFFSetField(t, TIFFTAG_MAKE, "Zentrovue");
  TIFFSetField(t, TIFFTAG_MODEL, "Fixture");
  if (dngVersion) {
    static const uint8_t version[4] = {1, 4, 0, 0};
    TIFFSetField(t, TIFFTAG_DNGVERSION, version);
  }
  TIFFSetField(t, TIFFTAG_UNIQUECAMERAMODEL, "Zentrovue Fixture");
  static const float matrix[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  TIFFSetField(t, TIFFTAG_COLORMATRIX1, 9, matrix);
  static const float neutral[3] = {1, 1, 1};
  TIFFSetField(t, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  static const uint32_t white[1] = {65535};
  TIFFSetField(t, TIFFTAG_WHITELEVEL, 1, white);
  if (bayer) {
    static const uint16_t dim[2] = {2, 2};
    static const uint8_t pattern[4] = {0, 1, 1, 2};
    TIFFSetField(t, TIFFTAG_CFAREPEATPATTERNDIM, dim);
    TIFFSetField(t, TIFFTAG_CFAPATTERN, 4, pattern);
  }
  std::vector<uint16_t> row(size_t(w) * spp);
  bool ok = true;
  for (int y = 0; y < h && ok; ++y) {
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < spp; ++c) row[size_t(x) * spp + c] = uint16_t((x * 977 + y * 3331 + c * 12007) % 50000 + 2000);
    ok = TIFFWriteScanline(t, row.data(), y, 0) == 1;
  }
  TIFFClose(t);
  return ok;
}

