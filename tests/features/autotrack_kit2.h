// A rendered shot of a known 3-D scene (bright and dark blobs, a fast pan, a
// foreground occluder, noise) with the true image position of every point,
// and the measures of a set of tracks against that truth.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "autotrack_kit.h"

namespace feattest {

struct RenderedShot {
  SynthSpec spec;
  SynthWorld world;
  std::vector<std::vector<uint16_t>> frames;
  // Per frame and point: pixel position, or NaN when not visible.
  std::vector<std::vector<std::pair<float, float>>> truth;
  double occR = 140;

  explicit RenderedShot(const SynthSpec& s) : spec(s), world(s) {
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
  double OccX(int32_t f) const { return -200 + (spec.w + 400) * static_cast<double>(f) / std::max(spec.frames - 1, 1); }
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
  std::vector<int32_t> perFrame(static_cast<size_t>(shot.spec.frames), 0);
  double se = 0;
  int64_t ns = 0, life = 0;
  // The visible points of each frame in 4-pixel buckets.
  constexpr int32_t kB = 4;
  const int32_t bw = shot.spec.w / kB + 1, bh = shot.spec.h / kB + 1;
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
  for (int32_t f = 0; f < shot.spec.frames; ++f) {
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
