// Fixture pieces for the feature tests: grey images as 24-bit buffers, a
// rendered AprilTag scene with its true homography, file helpers, a tracker
// scene with the blip hooks installed, frames held in memory, and a renderer
// of grey frames with Gaussian spots at known sub-pixel centres.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "features/arealdot.h"
#include "features/blip.h"
#include "features/blipframes.h"
#include "foundation/config.h"
#include "imaging/imgbuf.h"
#include "numeric/xform.h"
#include "scenedb/testkit.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "support/trkscene.h"

namespace feattest {

// A grey picture, one byte per pixel, rows of w bytes.
struct Grey {
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  uint8_t& at(int x, int y) { return px[static_cast<size_t>(y) * w + x]; }
};

// The picture as a 24-bit image (the caller releases it).
inline ImgBuffer* ToImage(const Grey& g) {
  auto* img = new Generic24(g.w, g.h, nullptr);
  std::vector<uint8_t> row(3 * static_cast<size_t>(g.w));
  for (int y = 0; y < g.h; y++) {
    for (int x = 0; x < g.w; x++) row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = g.px[static_cast<size_t>(y) * g.w + x];
    img->PutRow8(0, y, g.w, row.data());
  }
  return img;
}

// A 3 x 3 homography, row-major.
struct Homog {
  double m[9];
  void Map(double x, double y, double& ox, double& oy) const {
    const double d = m[6] * x + m[7] * y + m[8];
    ox = (m[0] * x + m[1] * y + m[2]) / d;
    oy = (m[3] * x + m[4] * y + m[5]) / d;
  }
  Homog Inverse() const {
    const double* a = m;
    Homog r;
    const double c0 = a[4] * a[8] - a[5] * a[7], c1 = a[5] * a[6] - a[3] * a[8], c2 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c0 + a[1] * c1 + a[2] * c2;
    r.m[0] = c0 / det, r.m[1] = (a[2] * a[7] - a[1] * a[8]) / det, r.m[2] = (a[1] * a[5] - a[2] * a[4]) / det;
    r.m[3] = c1 / det, r.m[4] = (a[0] * a[8] - a[2] * a[6]) / det, r.m[5] = (a[2] * a[3] - a[0] * a[5]) / det;
    r.m[6] = c2 / det, r.m[7] = (a[1] * a[6] - a[0] * a[7]) / det, r.m[8] = (a[0] * a[4] - a[1] * a[3]) / det;
    return r;
  }
};

// Separable Gaussian blur of the picture.
inline void Blur(Grey& g, double sigma) {
  if (sigma <= 0) return;
  const int r = static_cast<int>(std::ceil(3 * sigma));
  std::vector<double> k(2 * r + 1);
  double sum = 0;
  for (int i = -r; i <= r; i++) sum += k[i + r] = std::exp(-0.5 * i * i / (sigma * sigma));
  for (double& v : k) v /= sum;
  std::vector<double> tmp(g.px.size());
  for (int y = 0; y < g.h; y++)
    for (int x = 0; x < g.w; x++) {
      double s = 0;
      for (int i = -r; i <= r; i++) s += k[i + r] * g.at(std::clamp(x + i, 0, g.w - 1), y);
      tmp[static_cast<size_t>(y) * g.w + x] = s;
    }
  for (int y = 0; y < g.h; y++)
    for (int x = 0; x < g.w; x++) {
      double s = 0;
      for (int i = -r; i <= r; i++) s += k[i + r] * tmp[static_cast<size_t>(std::clamp(y + i, 0, g.h - 1)) * g.w + x];
      g.at(x, y) = static_cast<uint8_t>(std::clamp(std::lround(s), 0L, 255L));
    }
}

inline void AddNoise(Grey& g, double sigma, uint32_t seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<double> n(0, sigma);
  for (uint8_t& p : g.px) p = static_cast<uint8_t>(std::clamp(std::lround(p + n(rng)), 0L, 255L));
}

}  // namespace feattest

namespace feattest {

// Frames in memory, per (shot, frame); grey 16-bit, colour from the grey.
class MemFrames : public BlipFrameSource {
 public:
  struct Frame {
    int32_t w = 0, h = 0;
    std::vector<uint16_t> grey;
    std::vector<uint8_t> alpha;  // empty: none
  };
  void Put(int32_t shot, int32_t frame, int32_t w, int32_t h, std::vector<uint16_t> grey) {
    Frame& f = frames[{shot, frame}];
    f.w = w, f.h = h, f.grey = std::move(grey);
    size[shot] = {w, h};
  }
  bool FrameSize(SceneDoc&, int32_t shot, int32_t& w, int32_t& h) override {
    auto it = size.find(shot);
    if (it == size.end()) return false;
    w = it->second.first, h = it->second.second;
    return true;
  }
  const Frame* Find(int32_t shot, int32_t frame) const {
    auto it = frames.find({shot, frame});
    return it == frames.end() ? nullptr : &it->second;
  }
  bool Gray16(SceneDoc&, int32_t shot, int32_t frame, Gray16Image& img) override {
    ++reads;
    std::fill(img.pixels, img.pixels + static_cast<size_t>(img.stride) * img.height + 8, 0);
    const Frame* f = Find(shot, frame);
    if (!f) return false;
    for (int32_t y = 0; y < std::min(f->h, img.height); ++y)
      for (int32_t x = 0; x < std::min(f->w, img.width); ++x)
        img.pixels[static_cast<size_t>(y) * img.stride + x] = f->grey[static_cast<size_t>(y) * f->w + x];
    return true;
  }
  bool Rgb8(SceneDoc&, int32_t shot, int32_t frame, Rgb8Frame& img) override {
    const Frame* f = Find(shot, frame);
    if (!f) return false;
    img.Resize(f->w, f->h);
    for (int32_t y = 0; y < f->h; ++y)
      for (int32_t x = 0; x < f->w; ++x)
        for (int c = 0; c < 3; ++c) img.Row(y)[3 * x + c] = static_cast<uint8_t>(f->grey[static_cast<size_t>(y) * f->w + x] >> 8);
    return true;
  }
  bool Alpha(SceneDoc&, int32_t shot, int32_t frame, std::vector<uint8_t>& a, int32_t& w, int32_t& h) override {
    const Frame* f = Find(shot, frame);
    if (!f || f->alpha.empty()) return false;
    a = f->alpha, w = f->w, h = f->h;
    return true;
  }
  void Request(int32_t, int32_t) override { ++requests; }
  void Pause(int32_t) override { ++pauses; }

  std::map<std::pair<int32_t, int32_t>, Frame> frames;
  std::map<int32_t, std::pair<int32_t, int32_t>> size;
  std::atomic<int32_t> reads{0}, requests{0}, pauses{0};
};

// Installs the blip hooks for the fixture's lifetime (before the scene is made).
struct BlipHooksScope {
  BlipHooksScope() { InstallBlipHooks(); }
  ~BlipHooksScope() { UninstallBlipHooks(); }
};

class BlipFixture : public ::testing::Test {
 protected:
  BlipHooksScope hooks_;
  TrkScene scene{40};
  SceneDoc& doc = scene.doc;
  int32_t shot = scene.shot;
  MemFrames frames;

  void Fill(const std::function<void()>& f) { scene.Fill(f); }
  // Installs a blip list for a frame, without undo.
  void PutBlips(int32_t f, const std::vector<Blip>& blips) {
    Fill([&] {
      ListHdr* l = NewBlipList(static_cast<int32_t>(blips.size()));
      for (size_t i = 0; i < blips.size(); ++i) static_cast<Blip*>(l->Data())[i] = blips[i];
      if (doc.GetSafeType(A_BLIP, shot) != DT_NOD) doc.MakeNode(A_BLIP, shot);
      doc.PutNode(l, A_BLIP, shot, f);
    });
  }
  void Skip(int32_t f) {
    Fill([&] { doc.SetChar(1, A_SHOT, shot, SHOT_SKIPFRAME, f); });
  }
};

inline Blip MakeBlip(float u, float v, int16_t type = BLIP_WHITE, int32_t prev = -1, int32_t next = -1) {
  Blip b;
  b.u = u, b.v = v, b.type = type, b.previous = prev, b.following = next, b.size = 7, b.amplitude = 30000;
  return b;
}

// A spot: centre in pixels (pixel x covers x - 0.5 .. x + 0.5), Gaussian sigma
// and signed amplitude in 16-bit codes.
struct Spot {
  double x, y, sigma, amp;
};

// Grey frame: level 24000, a faint texture of two slow waves, the spots, and
// Gaussian noise of the given sigma (codes).
inline std::vector<uint16_t> RenderSpots(int32_t w, int32_t h, const std::vector<Spot>& spots, double noise = 0,
                                         uint32_t seed = 1, double texture = 300) {
  std::vector<double> img(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      img[static_cast<size_t>(y) * w + x] = 24000 + texture * (std::sin(x * 0.05) + std::cos(y * 0.037 + x * 0.011));
  for (const Spot& s : spots) {
    const int32_t r = static_cast<int32_t>(std::ceil(5 * s.sigma));
    for (int32_t y = std::max(0, static_cast<int32_t>(s.y) - r); y <= std::min(h - 1, static_cast<int32_t>(s.y) + r); ++y)
      for (int32_t x = std::max(0, static_cast<int32_t>(s.x) - r); x <= std::min(w - 1, static_cast<int32_t>(s.x) + r); ++x) {
        const double dx = x - s.x, dy = y - s.y;
        img[static_cast<size_t>(y) * w + x] += s.amp * std::exp(-(dx * dx + dy * dy) / (2 * s.sigma * s.sigma));
      }
  }
  std::mt19937 rng(seed);
  std::normal_distribution<double> nd(0, noise > 0 ? noise : 1);
  std::vector<uint16_t> out(img.size());
  for (size_t i = 0; i < img.size(); ++i) {
    const double v = img[i] + (noise > 0 ? nd(rng) : 0);
    out[i] = static_cast<uint16_t>(std::lround(std::clamp(v, 0.0, 65535.0)));
  }
  return out;
}

// Spots on a jittered grid with random sub-pixel centres, alternating bright and dark.
inline std::vector<Spot> GridSpots(int32_t w, int32_t h, double spacing, double sigma, double amp, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> j(-0.25 * spacing, 0.25 * spacing);
  std::vector<Spot> out;
  int32_t k = 0;
  for (double y = spacing; y < h - spacing; y += spacing)
    for (double x = spacing; x < w - spacing; x += spacing, ++k)
      out.push_back({x + j(rng), y + j(rng), sigma, (k & 1) ? -amp : amp});
  return out;
}

// Pixel position of a blip.
inline void BlipPixel(const Blip& b, int32_t w, int32_t h, double& x, double& y) {
  x = (b.u + 1) * w / 2 - 0.5;
  y = (b.v + 1) * h / 2 - 0.5;
}

}  // namespace feattest

namespace feattest {

// Entries of the program's configuration table for one test.
class ScopedConfig {
 public:
  ScopedConfig() = default;
  ~ScopedConfig() {
    for (auto& e : added_) ConfigRemove(AppConfig, e.first, e.second);
  }
  void Set(const char* section, const char* key, double v) { Set(ConfigTag(section), key, v); }
  void Set(uint32_t section, const char* key, double v) {
    while (ConfigRemove(AppConfig, section, ConfigTag(key))) {
    }
    AppConfig.Add(section, ConfigTag(key), v);
    added_.push_back({section, ConfigTag(key)});
  }

 private:
  std::vector<std::pair<uint32_t, uint32_t>> added_;
};

}  // namespace feattest

namespace feattest {

// The neural-network test models (tests/features/data/nnmodels.py), written
// once per test program into <Folder()>/NNModels; each folder holds
// nnconfig.txt, model.onnx and kernel.txt.
class NNModelFiles {
 public:
  static NNModelFiles& Get() {
    static NNModelFiles files;
    return files;
  }
  // Empty when the generator failed (the reason is in Error()).
  const std::string& Folder() const { return ok_ ? dir_.Path() : empty_; }
  const std::string& Error() const { return error_; }
  std::string ModelDir(const char* folder) const { return dir_.Path() + "/NNModels/" + folder; }
  // The 9 x 9 kernel of the models, row by row.
  std::vector<float> Kernel() const {
    std::vector<float> k;
    if (FILE* f = std::fopen((ModelDir("dog") + "/kernel.txt").c_str(), "r")) {
      double v;
      while (std::fscanf(f, "%lf", &v) == 1) k.push_back(static_cast<float>(v));
      std::fclose(f);
    }
    return k;
  }

 private:
  NNModelFiles() {
    const std::string script = std::string(ZV_SOURCE_DIR) + "/tests/features/data/nnmodels.py";
    // Debian's interpreter carries python3-onnx; another python3 on the path may not.
    for (const char* py : {"/usr/bin/python3", "python3"}) {
      const std::string cmd = std::string(py) + " '" + script + "' '" + dir_.Path() + "' 2>&1";
      std::string out;
      if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[512];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        if (pclose(p) == 0) {
          ok_ = true;
          return;
        }
      }
      error_ += out;
    }
  }
  TempDir dir_;
  bool ok_ = false;
  std::string error_, empty_;
};

}  // namespace feattest
