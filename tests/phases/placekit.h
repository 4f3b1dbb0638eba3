// A generated solved shot for the phases that scale and place a solve: a
// camera on a known path with known trackers, and a moving object with its
// own trackers, written at a chosen scale. The truth is given by formulas, so
// what a phase must restore is known without running any solving code.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "phases/kindkit.h"
#include "phases/phaserows.h"
#include "phases/phleaf.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "support/trkscene.h"
#include "tracking/trkaxs.h"

namespace placekit {

constexpr int32_t kFrames = 24;

// The truth: the camera walks and climbs on a curve (a straight walk would
// leave a sliding object's scale unseen), turning a little; the object
// stands at a fixed pose or slides along a straight line at constant speed.
inline Vector CamPos(int32_t f) {
  return Vector(0.4 * f - 2.0, -8.0 + 0.15 * f + 0.6 * std::sin(0.35 * f), 1.5 + 0.05 * f + 0.3 * std::cos(0.25 * f));
}
inline Vector CamAng(int32_t f) { return Vector(0.1 + 0.01 * f, 0.02 * f, -0.01 * f); }
inline Vector CamTrk(int32_t i) {
  static const Vector p[] = {{1, 2, 3}, {-2, 5, 0.5}, {0.3, 9, -1}, {4, 4, 2}, {-1, 7, 2.5}};
  return p[i];
}
constexpr int32_t kCamTrks = 5;
inline Vector ObjTrk(int32_t i) {
  static const Vector p[] = {{0.3, 0.2, 0.1}, {-0.4, 0.1, 0.3}, {0.2, -0.3, -0.2}, {0.1, 0.4, -0.3}};
  return p[i];
}
constexpr int32_t kObjTrks = 4;

inline HexKey Key(const Vector& p, const Vector& a) {
  HexKey k{};
  k.x = p.x, k.y = p.y, k.z = p.z, k.tilt = a.x, k.pan = a.y, k.roll = a.z;
  k.valid = SAMPLE_KEY;
  return k;
}
// A pose whose origin is multiplied by e.
inline Transform OriginTimes(Transform t, double e) {
  t.SetRow(3, t.Origin() * e);
  return t;
}

struct Shot {
  // world: the whole scene's scale; object: the object's own scale about the
  // camera; linear: the object slides; noise: the object's relative pose
  // jitters sideways by this much in image half-widths (seeded).
  Shot(double world, double object, bool linear = false, double noise = 0.0, uint32_t seed = 1) : ts(kFrames) {
    linear_ = linear;
    SceneDoc& d = ts.doc;
    ts.Fill([&] {
      for (int32_t f = 0; f < kFrames; ++f) SetObjPathKey(d, cam, f, Key(CamPos(f) * world, CamAng(f)), 0);
      for (int32_t i = 0; i < kCamTrks; ++i) {
        int32_t t = -1;
        ts.axs().CreateTrk(t, cam);
        d.SetString(("Cam" + std::to_string(i)).c_str(), A_TRACKER, t, TRACKER_NAME);
        ts.axs().SetTrkSolved(t, CamTrk(i) * world, 1);
        camTrk.push_back(t);
      }
    });
    obj = ts.AddMoving();
    std::mt19937 rng(seed);
    std::normal_distribution<double> N(0.0, 1.0);
    ts.Fill([&] {
      for (int32_t f = 0; f < kFrames; ++f) {
        const Transform C = ts.Pose(cam, f);
        HexKey k = Key(ObjPos(f), Vector(0.2, -0.3, 0.4));
        Transform O;
        HexKeyToTransform(k, false, O);
        truthObj.push_back(O);
        // The object's relative pose, jittered sideways in the camera's frame,
        // then the whole scene's and the object's own scale.
        Transform R = O * Transform::Inverse(C);
        const double depth = std::fabs(R.Origin().z), px = noise * depth / 1.732;
        R.SetRow(3, R.Origin() + Vector(px * N(rng), px * N(rng), 0.0));
        const Transform Ow = OriginTimes(R, world * object) * OriginTimes(C, world);
        SetObjSolvedTransform(d, obj, f, Ow, SAMPLE_KEY, 0);
      }
      for (int32_t i = 0; i < kObjTrks; ++i) {
        int32_t t = -1;
        ts.axs().CreateTrk(t, obj);
        d.SetString(("Obj" + std::to_string(i)).c_str(), A_TRACKER, t, TRACKER_NAME);
        ts.axs().SetTrkSolved(t, ObjTrk(i) * world * object, 1);
        objTrk.push_back(t);
      }
    });
  }
  Vector ObjPos(int32_t f) const {
    return linear_ ? Vector(1.0 + 0.1 * f, 2.0 - 0.05 * f, 0.5 + 0.02 * f) : Vector(1.0, 2.0, 0.5);
  }

  TrkScene ts;
  SceneDoc& doc = ts.doc;
  int32_t cam = 0, obj = -1;
  std::vector<int32_t> camTrk, objTrk;
  std::vector<Transform> truthObj;  // unscaled, noise-free world poses of the object
  bool linear_ = false;

  // The true world position of object tracker i on frame f.
  Vector ObjTrkWorld(int32_t i, int32_t f) const { return ObjTrk(i) * truthObj[static_cast<size_t>(f)]; }

  int32_t AddRow(int32_t kind) { return kindkit::AddRow(doc, kind); }
  template <typename F>
  void Set(int32_t row, F f) {
    kindkit::Edit(doc, [&] {
      std::unique_ptr<PhaseNode> p = MakePhase(doc, row);
      f(*p);
      return 0;
    });
  }
  bool Solve(int32_t row) {
    return kindkit::Edit(doc, [&] { return MakePhase(doc, row)->Solve(); });
  }
  void Store(int32_t row, std::initializer_list<int32_t> trks) {
    Set(row, [&](PhaseNode& p) {
      p.TkClearSelection();
      for (int32_t t : trks) p.TkSetSelected(t, true);
    });
  }
};

inline double Dist(const Vector& a, const Vector& b) { return (a - b).Length(); }

// The largest distance from the truth of the camera path and camera trackers
// and of the object trackers' world positions, as the phase answers them.
inline double WorstFromTruth(Shot& s, PhaseNode& ph) {
  double worst = 0.0;
  for (int32_t f = 0; f < kFrames; ++f) {
    HexKey k;
    ph.GetObjPathKey(s.cam, f, k, HEX_SOLVE);
    worst = std::max(worst, Dist(Vector(k.x, k.y, k.z), CamPos(f)));
    for (int32_t i = 0; i < kObjTrks; ++i) {
      Vector w;
      ph.GetTrkSolvedWorld(s.objTrk[static_cast<size_t>(i)], f, w);
      worst = std::max(worst, Dist(w, s.ObjTrkWorld(i, f)));
    }
  }
  for (int32_t i = 0; i < kCamTrks; ++i) {
    Vector p;
    ph.GetTrkSolved(p, s.camTrk[static_cast<size_t>(i)]);
    worst = std::max(worst, Dist(p, CamTrk(i)));
  }
  return worst;
}

}  // namespace placekit
