// Blips made from a known 3-D point cloud seen by a moving camera, with the
// true point behind every blip, for the linking and peeling tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "features/blip.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace feattest {

struct SynthPoint {
  double x, y, z;
  int16_t type;
  uint16_t amp;
};

struct SynthSpec {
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
  explicit SynthWorld(const SynthSpec& s) : spec(s) {
    std::mt19937 rng(s.seed);
    std::uniform_real_distribution<double> ux(-s.xRange, s.xRange), uy(-6, 6), uz(8, 30), ua(0.2, 1.0);
    for (int32_t i = 0; i < s.points; ++i)
      pts.push_back({ux(rng), uy(rng), uz(rng), static_cast<int16_t>(i & 1 ? BLIP_WHITE : 0),
                     static_cast<uint16_t>(ua(rng) * 65535)});
  }
  // Normalised position of point i at frame f; false when not in view.
  bool Project(int32_t i, int32_t f, double baseline, double& u, double& v) const {
    const SynthPoint& p = pts[static_cast<size_t>(i)];
    const double yaw = spec.Yaw(f);
    const double cx = spec.xShiftPerFrame * f + baseline * std::cos(yaw), cz = spec.dollyPerFrame * f - baseline * std::sin(yaw);
    const double dx = p.x - cx, dz = p.z - cz;
    const double X = std::cos(yaw) * dx - std::sin(yaw) * dz, Z = std::sin(yaw) * dx + std::cos(yaw) * dz;
    if (Z < 1) return false;
    const double fx = 1.2;
    u = fx * X / Z;
    v = fx * (static_cast<double>(spec.w) / spec.h) * p.y / Z;
    return std::fabs(u) < 0.98 && std::fabs(v) < 0.98;
  }
  SynthSpec spec;
  std::vector<SynthPoint> pts;
};

// Writes the blips of every frame of a shot (without undo); truth[f][i] is the
// point of blip i of frame f, -1 for a distractor.
inline std::vector<std::vector<int32_t>> PutSynthBlips(SceneDoc& doc, int32_t shot, int16_t obj, const SynthWorld& w,
                                                     double baseline, uint32_t seed,
                                                     const std::vector<int32_t>& skipped = {}) {
  const SynthSpec& s = w.spec;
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
