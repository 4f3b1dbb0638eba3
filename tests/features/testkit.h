// Fixture pieces for the feature tests: grey images as 24-bit buffers, a
// rendered AprilTag scene with its true homography, file helpers, a tracker
// scene with the blip hooks installed, frames held in memory, a renderer
// of grey frames with Gaussian spots at known sub-pixel centres, blips made
// from a known 3-D scene and camera path, a rendered shot of such a scene,
// and the measures of tracks against its truth.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <tuple>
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
#include "support/blipforms.h"
#include "support/testpaths.h"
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
  BlipHooksScope() { InstallBlipForms(); }
  ~BlipHooksScope() { UninstallBlipForms(); }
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
    const std::string script = SourceDir() + "/tests/features/data/nnmodels.py";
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

// ---- blips from a known 3-D scene ----

namespace feattest {

struct SynthPoint {
  double x, y, z;
  int16_t type;
  uint16_t amp;
};

struct SynthSetup {
  int32_t points = 300;
  int32_t frames = 40;
  int32_t w = 1920, h = 1080;
  double noisePx = 0.2;
  double dropout = 0.05;
  double distractors = 0.10;  // per visible point
  double panPerFrame = 0.002;  // radians of yaw per frame
  double dollyPerFrame = 0.01;
  double xShiftPerFrame = 0.0;
  double baseline = 0;  // the eye's offset along the camera's x axis
  uint32_t seed = 7;
  double xRange = 14;  // points lie in +-xRange, +-6, 8..30
  // A fast pan: extra yaw per frame over frames fastFrom .. fastTo.
  int32_t fastFrom = 0, fastTo = 0;
  double fastPan = 0;
  double Yaw(int32_t f) const {
    return panPerFrame * f + fastPan * std::clamp(f - fastFrom, 0, std::max(fastTo - fastFrom, 0));
  }
};

// Camera at frame f looks down +z, yawed by pan; u = fx X / Z.
class SynthWorld {
 public:
  explicit SynthWorld(const SynthSetup& s) : setup(s) {
    std::mt19937 rng(s.seed);
    std::uniform_real_distribution<double> ux(-s.xRange, s.xRange), uy(-6, 6), uz(8, 30), ua(0.2, 1.0);
    for (int32_t i = 0; i < s.points; ++i)
      pts.push_back({ux(rng), uy(rng), uz(rng), static_cast<int16_t>(i & 1 ? BLIP_WHITE : 0),
                     static_cast<uint16_t>(ua(rng) * 65535)});
  }
  // Normalised position of point i at frame f; false when not in view.
  bool Project(int32_t i, int32_t f, double baseline, double& u, double& v) const {
    const SynthPoint& p = pts[static_cast<size_t>(i)];
    const double yaw = setup.Yaw(f);
    const double cx = setup.xShiftPerFrame * f + baseline * std::cos(yaw), cz = setup.dollyPerFrame * f - baseline * std::sin(yaw);
    const double dx = p.x - cx, dz = p.z - cz;
    const double X = std::cos(yaw) * dx - std::sin(yaw) * dz, Z = std::sin(yaw) * dx + std::cos(yaw) * dz;
    if (Z < 1) return false;
    const double fx = 1.2;
    u = fx * X / Z;
    v = fx * (static_cast<double>(setup.w) / setup.h) * p.y / Z;
    return std::fabs(u) < 0.98 && std::fabs(v) < 0.98;
  }
  SynthSetup setup;
  std::vector<SynthPoint> pts;
};

// Writes the blips of every frame of a shot (without undo); truth[f][i] is the
// point of blip i of frame f, -1 for a distractor.
inline std::vector<std::vector<int32_t>> PutSynthBlips(SceneDoc& doc, int32_t shot, int16_t obj, const SynthWorld& w,
                                                     double baseline, uint32_t seed,
                                                     const std::vector<int32_t>& skipped = {}) {
  const SynthSetup& s = w.setup;
  std::mt19937 rng(seed);
  std::normal_distribution<double> noise(0, s.noisePx);
  std::uniform_real_distribution<double> uni(0, 1), pos(-0.97, 0.97);
  std::vector<std::vector<int32_t>> truth(static_cast<size_t>(s.frames));
  ++doc.suppress;
  if (doc.GetSafeType(A_BLIP, shot) != DT_NOD) doc.MakeNode(A_BLIP, shot);
  for (int32_t f = 0; f < s.frames; ++f) {
    if (std::find(skipped.begin(), skipped.end(), f) != skipped.end()) {
      doc.SetChar(1, A_SHOT, shot, SHOT_SKIPFRAME, f);
      continue;
    }
    std::vector<std::pair<Blip, int32_t>> list;
    int32_t visible = 0;
    for (int32_t i = 0; i < static_cast<int32_t>(w.pts.size()); ++i) {
      double u = 0, v = 0;
      if (!w.Project(i, f, baseline, u, v)) continue;
      ++visible;
      if (uni(rng) < s.dropout) continue;
      Blip b;
      b.u = static_cast<float>(u + noise(rng) * 2 / s.w);
      b.v = static_cast<float>(v + noise(rng) * 2 / s.h);
      b.type = w.pts[static_cast<size_t>(i)].type;
      b.size = 7;
      b.amplitude = w.pts[static_cast<size_t>(i)].amp;
      b.obj = obj;
      list.emplace_back(b, i);
    }
    const int32_t nd = static_cast<int32_t>(std::lround(visible * s.distractors));
    for (int32_t k = 0; k < nd; ++k) {
      Blip b;
      b.u = static_cast<float>(pos(rng));
      b.v = static_cast<float>(pos(rng));
      b.type = uni(rng) < 0.5 ? BLIP_WHITE : 0;
      b.size = 7;
      b.amplitude = static_cast<uint16_t>(uni(rng) * 30000);
      b.obj = obj;
      list.emplace_back(b, -1);
    }
    std::shuffle(list.begin(), list.end(), rng);
    ListHdr* l = NewBlipList(static_cast<int32_t>(list.size()));
    for (size_t i = 0; i < list.size(); ++i) {
      static_cast<Blip*>(l->Data())[i] = list[i].first;
      truth[static_cast<size_t>(f)].push_back(list[i].second);
    }
    doc.PutNode(l, A_BLIP, shot, f);
  }
  --doc.suppress;
  return truth;
}

struct LinkScore {
  int32_t links = 0, right = 0, possible = 0;
  double Precision() const { return links ? static_cast<double>(right) / links : 1; }
  double Recall() const { return possible ? static_cast<double>(right) / possible : 1; }
};

// Links made against the truth, over frames first + 1 .. last.
inline LinkScore ScoreLinks(const SceneDoc& doc, int32_t shot, const std::vector<std::vector<int32_t>>& truth,
                            int32_t first, int32_t last) {
  LinkScore s;
  int32_t e = -1;
  for (int32_t f = first; f <= last; ++f) {
    if (IsShotFrameSkipped(doc, shot, f)) continue;
    if (e >= 0) {
      const auto& tp = truth[static_cast<size_t>(e)];
      const auto& tq = truth[static_cast<size_t>(f)];
      for (int32_t t : tp)
        if (t >= 0 && std::find(tq.begin(), tq.end(), t) != tq.end()) ++s.possible;
      const int32_t n = BlipCount(doc, shot, e);
      for (int32_t j = 0; j < n; ++j) {
        const int32_t q = GetBlip(doc, shot, e, j).following;
        if (q < 0) continue;
        ++s.links;
        if (tp[static_cast<size_t>(j)] >= 0 && tp[static_cast<size_t>(j)] == tq[static_cast<size_t>(q)]) ++s.right;
      }
    }
    e = f;
  }
  return s;
}

}  // namespace feattest

// ---- a rendered shot with a hidden truth ----

namespace feattest {

struct RenderedShot {
  SynthSetup setup;
  SynthWorld world;
  std::vector<std::vector<uint16_t>> frames;
  // Per frame and point: pixel position, or NaN when not visible.
  std::vector<std::vector<std::pair<float, float>>> truth;
  double occR = 140;

  explicit RenderedShot(const SynthSetup& s) : setup(s), world(s) {
    const int32_t W = s.w, H = s.h;
    std::mt19937 rng(s.seed + 100);
    std::normal_distribution<float> noise(0, 150);
    // Noise from a table read at a random offset per frame (cheaper than a draw per pixel).
    std::vector<float> table(1 << 20);
    for (float& v : table) v = noise(rng);
    std::uniform_int_distribution<size_t> offset(0, table.size() - 1);
    std::vector<double> sig(world.pts.size()), amp(world.pts.size());
    std::uniform_real_distribution<double> us(1.5, 2.2), ua(6000, 12000);
    for (size_t i = 0; i < world.pts.size(); ++i) sig[i] = us(rng), amp[i] = (world.pts[i].type & BLIP_WHITE ? 1 : -1) * ua(rng);
    std::vector<float> img(static_cast<size_t>(W) * H);
    for (int32_t f = 0; f < s.frames; ++f) {
      std::fill(img.begin(), img.end(), 24000.f);
      auto& tf = truth.emplace_back(world.pts.size(), std::pair<float, float>(NAN, NAN));
      const double ox = OccX(f), oy = H * 0.55;
      for (size_t i = 0; i < world.pts.size(); ++i) {
        double u, v;
        if (!world.Project(static_cast<int32_t>(i), f, 0, u, v)) continue;
        const double x = (u + 1) * W / 2 - 0.5, y = (v + 1) * H / 2 - 0.5;
        const int32_t r = static_cast<int32_t>(std::ceil(4 * sig[i]));
        for (int32_t yy = std::max(0, static_cast<int32_t>(y) - r); yy <= std::min(H - 1, static_cast<int32_t>(y) + r); ++yy)
          for (int32_t xx = std::max(0, static_cast<int32_t>(x) - r); xx <= std::min(W - 1, static_cast<int32_t>(x) + r); ++xx) {
            const double dx = xx - x, dy = yy - y;
            img[static_cast<size_t>(yy) * W + xx] += static_cast<float>(amp[i] * std::exp(-(dx * dx + dy * dy) / (2 * sig[i] * sig[i])));
          }
        if (std::hypot(x - ox, y - oy) > occR + 8) tf[i] = {static_cast<float>(x), static_cast<float>(y)};
      }
      // The occluder: a flat disc in front of everything.
      for (int32_t yy = std::max(0, static_cast<int32_t>(oy - occR)); yy <= std::min(H - 1, static_cast<int32_t>(oy + occR)); ++yy)
        for (int32_t xx = std::max(0, static_cast<int32_t>(ox - occR)); xx <= std::min(W - 1, static_cast<int32_t>(ox + occR)); ++xx)
          if (std::hypot(xx - ox, yy - oy) <= occR) img[static_cast<size_t>(yy) * W + xx] = 9000.f;
      auto& out = frames.emplace_back(img.size());
      const size_t o = offset(rng);
      for (size_t k = 0; k < img.size(); ++k)
        out[k] = static_cast<uint16_t>(std::clamp(img[k] + table[(k * 7 + o) & (table.size() - 1)], 0.f, 65535.f));
    }
  }
  double OccX(int32_t f) const { return -200 + (setup.w + 400) * static_cast<double>(f) / std::max(setup.frames - 1, 1); }
};

struct TrackMeasures {
  int32_t tracks = 0, onePoint = 0;
  double rmsPx = 0, meanLife = 0;
  double recall = 0;
  int32_t thinFrames = 0;  // frames with fewer than cmin tracks where the truth has cmin points
};

// tracks: per track its (frame, x, y) samples in pixels.
inline TrackMeasures Measure(const RenderedShot& shot, const std::vector<std::vector<std::tuple<int32_t, float, float>>>& tracks,
                             int32_t lmin, int32_t cmin) {
  TrackMeasures m;
  const size_t np = shot.world.pts.size();
  std::vector<int32_t> covered(np, 0);
  std::vector<int32_t> perFrame(static_cast<size_t>(shot.setup.frames), 0);
  double se = 0;
  int64_t ns = 0, life = 0;
  // The visible points of each frame in 4-pixel buckets.
  constexpr int32_t kB = 4;
  const int32_t bw = shot.setup.w / kB + 1, bh = shot.setup.h / kB + 1;
  std::vector<std::vector<std::vector<int32_t>>> buckets(shot.truth.size());
  for (size_t f = 0; f < shot.truth.size(); ++f) {
    buckets[f].resize(static_cast<size_t>(bw) * bh);
    for (size_t i = 0; i < np; ++i) {
      const auto& p = shot.truth[f][i];
      if (std::isnan(p.first)) continue;
      const int32_t bx = std::clamp(static_cast<int32_t>(p.first) / kB, 0, bw - 1);
      const int32_t by = std::clamp(static_cast<int32_t>(p.second) / kB, 0, bh - 1);
      buckets[f][static_cast<size_t>(by) * bw + bx].push_back(static_cast<int32_t>(i));
    }
  }
  // A sample may sit on several points at once (two points seen as one
  // blob): it counts for each point within 3 pixels.
  for (const auto& t : tracks) {
    std::map<int32_t, int32_t> votes;
    for (const auto& [f, x, y] : t) {
      const auto& tf = shot.truth[static_cast<size_t>(f)];
      const int32_t bx = static_cast<int32_t>(x) / kB, by = static_cast<int32_t>(y) / kB;
      for (int32_t yy = std::max(by - 1, 0); yy <= std::min(by + 1, bh - 1); ++yy)
        for (int32_t xx = std::max(bx - 1, 0); xx <= std::min(bx + 1, bw - 1); ++xx)
          for (int32_t i : buckets[static_cast<size_t>(f)][static_cast<size_t>(yy) * bw + xx])
            if (std::hypot(tf[static_cast<size_t>(i)].first - x, tf[static_cast<size_t>(i)].second - y) < 3.0) ++votes[i];
      ++perFrame[static_cast<size_t>(f)];
    }
    ++m.tracks;
    life += static_cast<int64_t>(t.size());
    std::pair<int32_t, int32_t> top{-1, 0};
    for (auto [p, c] : votes)
      if (c > top.second) top = {p, c};
    if (top.first >= 0 && top.second >= 0.95 * static_cast<double>(t.size())) {
      ++m.onePoint;
      covered[static_cast<size_t>(top.first)] = std::max(covered[static_cast<size_t>(top.first)], top.second);
      for (const auto& [f, x, y] : t) {
        const auto& p = shot.truth[static_cast<size_t>(f)][static_cast<size_t>(top.first)];
        const double d2 = std::pow(p.first - x, 2) + std::pow(p.second - y, 2);
        if (!(d2 < 9.0)) continue;
        se += d2;
        ++ns;
      }
    }
  }
  int32_t visibleLong = 0, hit = 0;
  for (size_t i = 0; i < np; ++i) {
    int32_t vis = 0;
    for (const auto& tf : shot.truth) vis += !std::isnan(tf[i].first);
    if (vis < lmin) continue;
    ++visibleLong;
    hit += covered[i] >= lmin;
  }
  for (int32_t f = 0; f < shot.setup.frames; ++f) {
    int32_t vis = 0;
    for (const auto& p : shot.truth[static_cast<size_t>(f)]) vis += !std::isnan(p.first);
    if (vis >= cmin && perFrame[static_cast<size_t>(f)] < cmin) ++m.thinFrames;
  }
  m.rmsPx = ns ? std::sqrt(se / static_cast<double>(ns)) : 0;
  m.meanLife = m.tracks ? static_cast<double>(life) / m.tracks : 0;
  m.recall = visibleLong ? static_cast<double>(hit) / visibleLong : 0;
  return m;
}

}  // namespace feattest
