// A solved test scene: a camera sliding sideways over a known solved path,
// trackers on known 3-D points with tracks projected from the truth
// (optionally with noise and offsets), for the clean-up and coalescing tests.
#pragma once

#include <cmath>
#include <random>
#include <vector>

#include "support/trkscene.h"
#include "tracking/trkaxs.h"

namespace trktest {

class SolvedScene {
 public:
  static constexpr double kFov = 0.8;
  static constexpr double kAspect = 16.0 / 9.0;

  explicit SolvedScene(int32_t frames = 100) : scene(frames), frames(frames) {
    SceneDoc& doc = scene.doc;
    scene.Fill([&] { doc.SetDouble(kAspect, A_SHOT, scene.shot, SHOT_ASPECT); });
    Trk(doc).enable_zwt_calc = 0;
    for (int32_t f = 0; f < frames; ++f) {
      SetSolvedPose(scene.camera, f, Vector(-10 + 0.2 * f, 0.05 * f, 0), Vector(0.001 * f, 0.002 * f, 0));
      scene.SetFov(scene.camera, f, kFov);
    }
  }
  void SetSolvedPose(int32_t o, int32_t f, const Vector& pos, const Vector& ang) {
    scene.SetPose(o, f, pos, ang);
    HexKey k{};
    k.x = pos.x, k.y = pos.y, k.z = pos.z;
    k.tilt = ang.x, k.pan = ang.y, k.roll = ang.z;
    k.valid = 1;
    scene.Fill([&] { scene.doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, o, OBJ_PATHHIST, f); });
  }
  // The camera-space point of X at f (X * inverse pose).
  Vector CamSpace(const Vector& X, int32_t f) { return X * Transform::Inverse(scene.Pose(scene.camera, f)); }
  // A point in front of the middle frame's camera: depth d, lateral a, b.
  Vector InFront(double d, double a, double b) {
    const Transform P = scene.Pose(scene.camera, frames / 2);
    return P.Origin() - P.Row(2) * d + P.Row(0) * a + P.Row(1) * b;
  }
  // The same in front of frame f's camera.
  Vector InFrontAt(int32_t f, double d, double a, double b) {
    const Transform P = scene.Pose(scene.camera, f);
    return P.Origin() - P.Row(2) * d + P.Row(0) * a + P.Row(1) * b;
  }
  // The exact projection (no lens); false behind the camera.
  bool Project(const Vector& X, int32_t f, Point& uv) {
    const Vector p = CamSpace(X, f);
    if (p.z >= 0) return false;
    const double k = 1 / std::tan(kFov / 2);
    uv = Point(k * p.x / -p.z, -k * kAspect * p.y / -p.z);
    return true;
  }
  // A solved tracker on X tracked over a..b where the point is in view;
  // noise in hpix (uniform, seeded).
  int32_t Track(const Vector& X, int32_t a, int32_t b, double noiseHpix = 0, uint32_t seed = 1, int32_t o = -1) {
    TrkAxs& axs = scene.axs();
    const int32_t t = scene.AddTracker(o);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> g(-1, 1);
    scene.Fill([&] {
      for (int32_t f = a; f <= b; ++f) {
        Point uv;
        if (!Project(X, f, uv) || std::fabs(uv.x) > 1 || std::fabs(uv.y) > 1) continue;
        const double n = noiseHpix / 960.0;
        axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(uv.x + n * g(rng), uv.y + n * g(rng) * kAspect), 0.9, true);
      }
      axs.SetTrkEnabled(t, 0, true);
      axs.SetTrkSolved(t, X, 1);
    });
    return t;
  }
  // Puts tracker t's record at f du hpix along u from its solved point's projection.
  void Shift(int32_t t, int32_t f, double duHpix) {
    TrkAxs& axs = scene.axs();
    const TrackerHist h = axs.GetTrkHist(t, f);
    Vector X;
    scene.doc.GetValue(DT_VEC, &X, 24, A_TRACKER, t, TRACKER_SOLVE);
    Point uv;
    Project(X, f, uv);
    scene.Fill([&] { axs.SetTrkFrame(t, f, h.flags, Point(uv.x + duHpix / 960.0, uv.y), h.fom, true); });
  }

  TrkScene scene;
  int32_t frames;
};

}  // namespace trktest
