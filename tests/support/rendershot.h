// Rendered test shots with exact truth: textured planes and boxes ray-cast
// through a pinhole camera with radial distortion, every pixel the mean of
// ss x ss sub-pixel rays (a box filter over the pixel) and of `blurSteps`
// instants over the open shutter, then Gaussian noise and 8-bit rounding.
//
// Conventions. World +Y is up. A camera looks down its -Z axis with +Y up;
// `axes` rows are its X, Y, Z axes in world coordinates, `centre` its position.
// Pixel column i covers x in [i, i + 1) (its centre at i + 0.5); the principal
// point is the image centre (W / 2, H / 2). Image units: (x - W/2, H/2 - y)
// divided by H / 2. Lens: a point of undistorted image units p lands at
// p (1 + k1 |p|^2); with barrel distortion the image is black beyond the
// radius where that folds over. Focal length in pixels.
#pragma once

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace rendershot {

using V3 = Eigen::Vector3d;
using M3 = Eigen::Matrix3d;

enum Kind { DOLLY = 0, ORBIT = 1, HANDHELD = 2, ZOOM = 3 };
inline const char* KindName(int k) {
  static const char* const n[] = {"dolly, pan and roll", "90-degree orbit", "handheld walk", "truck with zoom"};
  return n[k];
}

struct ShotPlan {
  int kind = DOLLY;
  int width = 480, height = 270, frames = 40;
  int ss = 3;            // sub-pixel rays per axis
  int blurSteps = 1;     // shutter instants (1: no motion blur)
  double shutter = 0.5;  // open fraction of a frame
  double noise = 0.0;    // Gaussian sigma in 8-bit levels
  double focal = 0.0;    // pixels; 0: 1.0 x width (zoom: 1300 -> 2400 at 1920 wide, scaled)
  double k1 = 0.0;       // zoom shot: -0.08 by default
  uint32_t seed = 7;
  // Handheld shake (replacing the walk's own): sigma of each rotation axis in
  // degrees and of each position axis in metres, spread over 0.4-2.5 Hz at 24 fps.
  double shakeDeg = 0.0, shakeM = 0.0;
  bool normK1 = false;  // k1 in the lens's normalised coordinates (over the focal), not image units
};

// The hard shots: the lenses, shake, shutter and noise of real footage.
// Dolly 1500 px clean; orbit 1800 px, noise 2; handheld 1250 px with shake of
// 0.8 deg and 2 cm, half-frame motion blur and noise 3; truck with a zoom
// 1300 -> 2400 px and k1 -0.08 in normalised coordinates, noise 1. Focal
// lengths are for 1920 wide and scale with the width; seed varies the
// textures, the noise and the shake.
inline ShotPlan HardPlan(int kind, uint32_t seed, bool small) {
  ShotPlan p;
  p.kind = kind;
  p.width = small ? 480 : 1920;
  p.height = small ? 270 : 1080;
  p.frames = kind == 1 ? 150 : 120;
  p.ss = 2;
  p.seed = seed;
  const double scale = p.width / 1920.0;
  switch (kind) {
    case 0: p.focal = 1500 * scale; break;
    case 1: p.focal = 1800 * scale, p.noise = 2.0; break;
    case 2:
      p.focal = 1250 * scale, p.noise = 3.0, p.blurSteps = small ? 6 : 8, p.shutter = 0.5;
      p.shakeDeg = 0.8, p.shakeM = 0.02;
      break;
    default: p.k1 = -0.08, p.normK1 = true, p.noise = 1.0; break;
  }
  return p;
}

struct Camera {
  M3 axes;      // rows: camera X, Y, Z in world
  V3 centre;
  double focal = 0.0, k1 = 0.0;
};

// Camera X, Y, Z rows for a camera at c looking at t, rolled by roll radians.
inline M3 LookAt(const V3& c, const V3& t, double roll) {
  const V3 z = (c - t).normalized();
  V3 x = V3(0, 1, 0).cross(z).normalized();
  V3 y = z.cross(x);
  const V3 xr = std::cos(roll) * x + std::sin(roll) * y, yr = -std::sin(roll) * x + std::cos(roll) * y;
  M3 m;
  m.row(0) = xr, m.row(1) = yr, m.row(2) = z;
  return m;
}

inline double Hash(int64_t a, int64_t b, uint32_t s) {
  uint64_t h = uint64_t(a) * 0x9E3779B97F4A7C15ull ^ (uint64_t(b) + 0x632BE59BD9B4E019ull) * 0xBF58476D1CE4E5B9ull ^ s;
  h ^= h >> 31, h *= 0x94D049BB133111EBull, h ^= h >> 29;
  return double(h >> 11) / double(1ull << 53);
}

class Shot {
 public:
  explicit Shot(const ShotPlan& s) : plan_(s) {
    if (plan_.kind == ZOOM && plan_.k1 == 0.0) plan_.k1 = -0.08;
    // Six shake channels of kShakeWaves sines each: frequencies log-spaced over
    // 0.4-2.5 Hz, jittered, with random phases; each channel's sigma is 1.
    std::mt19937 rng(plan_.seed * 2654435761u + 17u);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    for (int k = 0; k < 6; ++k)
      for (int w = 0; w < kShakeWaves; ++w) {
        const double hz = 0.4 * std::pow(2.5 / 0.4, (w + U(rng)) / kShakeWaves);
        shakeW_[k][w] = 2 * M_PI * hz / 24.0, shakePh_[k][w] = 2 * M_PI * U(rng);
      }
  }
  const ShotPlan& plan() const { return plan_; }

  // The camera at time t (frames; fractions inside the shutter).
  Camera At(double t) const {
    const double n = std::max(1, plan_.frames - 1), u = t / n;
    const double f0 = plan_.focal > 0 ? plan_.focal : 1.0 * plan_.width;
    Camera c;
    c.focal = f0;
    c.k1 = plan_.k1;
    switch (plan_.kind) {
      case DOLLY: {
        c.centre = V3(-1.5 + 3.0 * u, 1.6, 6.0 - 2.0 * u);
        const V3 look = V3(-0.8 + 1.6 * u, 0.9, 0.0);
        c.axes = LookAt(c.centre, look, (-4.0 + 8.0 * u) * M_PI / 180);
        break;
      }
      case ORBIT: {
        const double a = (-45.0 + 90.0 * u) * M_PI / 180;
        c.centre = V3(6.5 * std::sin(a), 2.2, 6.5 * std::cos(a));
        c.axes = LookAt(c.centre, V3(0, 0.8, 0), 0.0);
        break;
      }
      case HANDHELD: {
        if (plan_.shakeDeg > 0 || plan_.shakeM > 0) {
          c.centre = V3(-1.0 + 2.0 * u, 1.65, 6.5 - 2.5 * u) + plan_.shakeM * V3(Shake(0, t), Shake(1, t), Shake(2, t));
          c.axes = LookAt(c.centre, V3(-0.5 + 1.0 * u, 1.0, 0.0), 0.0);
          // Shake about the camera's own axes: tilt, pan, roll.
          const double d = plan_.shakeDeg * M_PI / 180;
          const M3 r = (Eigen::AngleAxisd(d * Shake(3, t), V3::UnitX()) * Eigen::AngleAxisd(d * Shake(4, t), V3::UnitY()) *
                        Eigen::AngleAxisd(d * Shake(5, t), V3::UnitZ()))
                           .toRotationMatrix();
          c.axes = r.transpose() * c.axes;
          break;
        }
        const double w = t;
        auto shake = [&](int k) {
          double v = 0;
          for (int h = 1; h <= 3; ++h)
            v += std::sin(w * (0.12 + 0.17 * h + 0.03 * k) + 1.7 * k * h) / (h * 1.5);  // 1-3 Hz at 24 fps
          return v;
        };
        c.centre = V3(-1.0 + 2.0 * u + 0.02 * shake(0), 1.65 + 0.04 * std::sin(w * 0.9) + 0.01 * shake(1),
                      6.5 - 2.5 * u + 0.02 * shake(2));
        const V3 look = V3(-0.5 + 1.0 * u + 0.06 * shake(3), 1.0 + 0.05 * shake(4), 0.0);
        c.axes = LookAt(c.centre, look, 0.02 * shake(5));
        break;
      }
      default: {  // truck with a zoom in
        c.centre = V3(-2.0 + 4.0 * u, 1.5, 7.5);
        c.axes = LookAt(c.centre, V3(-1.0 + 2.0 * u, 0.9, 0.0), 0.0);
        const double scale = plan_.width / 1920.0;
        c.focal = (1300.0 + 1100.0 * u) * scale;
        // Distortion fixed over the focal: in image units it shrinks as the lens zooms in.
        if (plan_.normK1) c.k1 = plan_.k1 * std::pow(plan_.height / 2.0 / c.focal, 2);
        break;
      }
    }
    return c;
  }

  // Image position (pixels) of world point X in camera c; false behind it.
  bool Project(const Camera& c, const V3& X, double& x, double& y) const {
    const V3 p = c.axes * (X - c.centre);
    if (p.z() >= -1e-9) return false;
    const double hh = plan_.height / 2.0, s = c.focal / hh;
    double u = s * p.x() / -p.z(), v = s * p.y() / -p.z();
    if (c.k1 < 0 && u * u + v * v >= -1.0 / (3 * c.k1)) return false;  // beyond the fold
    const double d = 1.0 + c.k1 * (u * u + v * v);
    u *= d, v *= d;
    x = plan_.width / 2.0 + u * hh, y = plan_.height / 2.0 - v * hh;
    return true;
  }

  // The 8-bit grey frame f.
  std::vector<uint8_t> Render(int f) const {
    const int W = plan_.width, H = plan_.height, S = plan_.ss, B = std::max(1, plan_.blurSteps);
    std::vector<Camera> cams;
    for (int b = 0; b < B; ++b)
      cams.push_back(At(B == 1 ? f : f + plan_.shutter * ((b + 0.5) / B - 0.5)));
    std::vector<uint8_t> out(size_t(W) * H);
    std::mt19937 rng(plan_.seed * 7919u + uint32_t(f));
    std::normal_distribution<double> gauss(0.0, 1.0);
    const double hh = H / 2.0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        double sum = 0;
        for (const Camera& c : cams)
          for (int j = 0; j < S; ++j)
            for (int i = 0; i < S; ++i) {
              const double px = x + (i + 0.5) / S, py = y + (j + 0.5) / S;
              double u, v;
              if (!Undistort((px - W / 2.0) / hh, (H / 2.0 - py) / hh, c.k1, u, v)) continue;  // black
              const V3 dir = c.axes.transpose() * V3(u * hh / c.focal, v * hh / c.focal, -1.0);
              sum += Shade(c.centre, dir.normalized());
            }
        double g = 255.0 * sum / (double(S) * S * cams.size());
        if (plan_.noise > 0) g += plan_.noise * gauss(rng);
        out[size_t(y) * W + x] = uint8_t(std::clamp(std::lround(g), 0l, 255l));
      }
    return out;
  }

  // Surface points seen by most frames: on the wall, the ground and the boxes.
  std::vector<V3> TruthPoints(int n) const {
    std::mt19937 rng(plan_.seed + 99);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    std::vector<V3> pts;
    for (int k = 0; k < n; ++k) {
      const int face = k % 3;
      if (face == 0) pts.emplace_back(-4 + 8 * U(rng), 0.2 + 3.5 * U(rng), kWallZ);
      if (face == 1) pts.emplace_back(-4 + 8 * U(rng), 0.0, kWallZ + 0.5 + 4 * U(rng));
      if (face == 2) {
        const Box& b = kBoxes[k % 3];
        pts.emplace_back(b.lo.x() + (b.hi.x() - b.lo.x()) * U(rng), b.lo.y() + (b.hi.y() - b.lo.y()) * U(rng), b.hi.z());
      }
    }
    return pts;
  }

 private:
  struct Box {
    V3 lo, hi;
  };
  static constexpr double kWallZ = -2.0;
  inline static const Box kBoxes[3] = {{V3(-2.2, 0, -1.2), V3(-1.2, 1.0, -0.2)},
                                       {V3(0.3, 0, -0.8), V3(1.1, 0.6, 0.0)},
                                       {V3(1.6, 0, -1.6), V3(2.6, 1.6, -0.9)}};

  // Barrel distortion (k1 < 0) folds over at r^2 = -1 / (3 k1): no scene
  // point lands beyond the fold's image radius (2/3 of r there), and no point
  // beyond the fold is seen. False for such an image position.
  static bool Undistort(double xd, double yd, double k1, double& u, double& v) {
    const double rd = std::hypot(xd, yd);
    if (k1 < 0 && rd >= (2.0 / 3.0) * std::sqrt(-1.0 / (3 * k1))) return false;
    double r = rd;
    for (int it = 0; it < 20 && k1 != 0.0; ++it) {
      const double f = r * (1 + k1 * r * r) - rd, df = 1 + 3 * k1 * r * r;
      r -= f / df;
    }
    const double s = rd > 0 ? r / rd : 1.0;
    u = xd * s, v = yd * s;
    return true;
  }

  // A texture of two octaves of bilinear value noise over texels of 4 cm and
  // 16 cm, in 0.1 .. 0.9.
  double Texture(double a, double b, int face) const {
    double v = 0, wsum = 0;
    const double sizes[2] = {0.04, 0.16}, weights[2] = {0.6, 0.4};
    for (int o = 0; o < 2; ++o) {
      const double s = a / sizes[o], t = b / sizes[o];
      const double fs = std::floor(s), ft = std::floor(t), ds = s - fs, dt = t - ft;
      const int64_t i = int64_t(fs), j = int64_t(ft);
      const uint32_t seed = plan_.seed * 131u + uint32_t(face * 17 + o);
      const double h00 = Hash(i, j, seed), h10 = Hash(i + 1, j, seed), h01 = Hash(i, j + 1, seed),
                   h11 = Hash(i + 1, j + 1, seed);
      v += weights[o] * ((h00 * (1 - ds) + h10 * ds) * (1 - dt) + (h01 * (1 - ds) + h11 * ds) * dt);
      wsum += weights[o];
    }
    const double c = v / wsum;  // contrast stretched: value noise bunches around 0.5
    return std::clamp(0.5 + 1.8 * (c - 0.5), 0.1, 0.9);
  }

 public:
  // The surface point seen at pixel position (x, y) (pixel centres at i + 0.5)
  // of camera c; false on the sky.
  bool Hit(const Camera& c, double x, double y, V3& X) const {
    const double hh = plan_.height / 2.0;
    double u, v;
    if (!Undistort((x - plan_.width / 2.0) / hh, (plan_.height / 2.0 - y) / hh, c.k1, u, v)) return false;
    const V3 dir = (c.axes.transpose() * V3(u * hh / c.focal, v * hh / c.focal, -1.0)).normalized();
    double t = 0;
    Trace(c.centre, dir, &t);
    if (t >= 1e29) return false;
    X = c.centre + t * dir;
    return true;
  }

 private:
  // The texture seen along a ray; the sky is flat grey.
  double Shade(const V3& o, const V3& d) const { return Trace(o, d, nullptr); }

  // The texture along a ray and, in *at, the distance to the surface hit (1e30: none).
  double Trace(const V3& o, const V3& d, double* at) const {
    double best = 1e30, value = 0.5;
    auto hit = [&](double t, double val) {
      if (t > 1e-6 && t < best) best = t, value = val;
    };
    if (d.y() < -1e-12) {  // ground
      const double t = -o.y() / d.y();
      const V3 p = o + t * d;
      hit(t, Texture(p.x(), p.z(), 0));
    }
    if (d.z() < -1e-12) {  // wall
      const double t = (kWallZ - o.z()) / d.z();
      const V3 p = o + t * d;
      if (p.y() >= 0) hit(t, Texture(p.x(), p.y(), 1));
    }
    for (int b = 0; b < 3; ++b) {
      const Box& bx = kBoxes[b];
      double t0 = -1e30, t1 = 1e30;
      int axis = -1;
      for (int k = 0; k < 3; ++k) {
        if (std::fabs(d[k]) < 1e-15) {
          if (o[k] < bx.lo[k] || o[k] > bx.hi[k]) t0 = 1e30;
          continue;
        }
        double a = (bx.lo[k] - o[k]) / d[k], c = (bx.hi[k] - o[k]) / d[k];
        if (a > c) std::swap(a, c);
        if (a > t0) t0 = a, axis = k;
        t1 = std::min(t1, c);
      }
      if (t0 <= t1 && axis >= 0) {
        const V3 p = o + t0 * d;
        const double s = axis == 0 ? p.z() : p.x(), t = axis == 1 ? p.z() : p.y();
        hit(t0, Texture(s, t, 2 + b * 3 + axis));
      }
    }
    if (at) *at = best;
    return value;
  }

  // Shake channel k at time t (frames): unit sigma.
  double Shake(int k, double t) const {
    double v = 0;
    for (int w = 0; w < kShakeWaves; ++w) v += std::sin(shakeW_[k][w] * t + shakePh_[k][w]);
    return v * std::sqrt(2.0 / kShakeWaves);
  }

  static constexpr int kShakeWaves = 8;
  ShotPlan plan_;
  double shakeW_[6][kShakeWaves] = {}, shakePh_[6][kShakeWaves] = {};
};

// A tracked position in pixels (pixel centres at i + 0.5).
struct TrackSample {
  int frame;
  double x, y;
};
using Track = std::vector<TrackSample>;

// A track against the truth: the surface point seen under one of its samples
// (of up to 16 spread over the track) that reprojects closest to all of them.
struct TrackTruth {
  bool ok = false;
  V3 point = V3::Zero();
  std::vector<double> dx, dy;  // per sample: tracked minus truth, pixels
};
inline TrackTruth TruthOfTrack(const Shot& shot, const Track& tr) {
  TrackTruth best;
  double bestCost = 1e300;
  const size_t n = tr.size(), step = std::max<size_t>(1, n / 16);
  for (size_t k = 0; k < n; k += step) {
    V3 X;
    if (!shot.Hit(shot.At(tr[k].frame), tr[k].x, tr[k].y, X)) continue;
    TrackTruth t;
    t.ok = true, t.point = X;
    double cost = 0;
    for (const TrackSample& s : tr) {
      double x, y;
      if (!shot.Project(shot.At(s.frame), X, x, y)) x = y = 1e6;
      t.dx.push_back(s.x - x), t.dy.push_back(s.y - y);
      cost += t.dx.back() * t.dx.back() + t.dy.back() * t.dy.back();
    }
    if (cost < bestCost) bestCost = cost, best = std::move(t);
  }
  return best;
}

// Tracks scored against the truth: RMS and worst sample error, samples over
// 2 px, the mean error (a shift) and the radial scale of the error about the
// image centre (parts per million; a focal bias in the tracks shows here).
struct TrackScore {
  int tracks = 0, samples = 0, over2 = 0;
  double medianLen = 0, rms = NAN, worst = 0, meanDx = 0, meanDy = 0, radialPpm = 0;
  double median = NAN, rmsUnder2 = NAN;  // the median sample error; RMS of the samples within 2 px
};
inline TrackScore ScoreTracks(const Shot& shot, const std::vector<Track>& tracks, int minLen = 2) {
  TrackScore r;
  std::vector<int> lens;
  double e2 = 0, er = 0, rr = 0, e2u = 0;
  int nu = 0;
  std::vector<double> all;
  const double cx = shot.plan().width / 2.0, cy = shot.plan().height / 2.0;
  for (const Track& tr : tracks) {
    if (int(tr.size()) < minLen) continue;
    const TrackTruth t = TruthOfTrack(shot, tr);
    if (!t.ok) continue;
    ++r.tracks, lens.push_back(int(tr.size()));
    for (size_t i = 0; i < tr.size(); ++i) {
      const double d2 = t.dx[i] * t.dx[i] + t.dy[i] * t.dy[i];
      e2 += d2, ++r.samples;
      r.worst = std::max(r.worst, std::sqrt(d2));
      if (d2 > 4.0) ++r.over2;
      else e2u += d2, ++nu;
      all.push_back(std::sqrt(d2));
      r.meanDx += t.dx[i], r.meanDy += t.dy[i];
      const double px = tr[i].x - cx, py = tr[i].y - cy;
      er += t.dx[i] * px + t.dy[i] * py, rr += px * px + py * py;
    }
  }
  if (!r.samples) return r;
  std::sort(lens.begin(), lens.end());
  r.medianLen = lens[lens.size() / 2];
  r.rms = std::sqrt(e2 / r.samples);
  std::nth_element(all.begin(), all.begin() + all.size() / 2, all.end());
  r.median = all[all.size() / 2];
  r.rmsUnder2 = nu ? std::sqrt(e2u / nu) : NAN;
  r.meanDx /= r.samples, r.meanDy /= r.samples;
  r.radialPpm = rr > 0 ? 1e6 * er / rr : 0;
  return r;
}

struct Score {
  int solved = 0, frames = 0;
  double focalPct = NAN, centrePct = NAN, rotDeg = NAN, reprojPx = NAN, k1Err = NAN;
  double focalWorstPct = NAN;  // the worst frame's focal error
};

// The scorer: a similarity fit of a solve onto the truth, then registered
// frames, focal error (mean, % of the truth), centre error (RMS, % of the
// path's length), rotation error (mean, degrees), truth surface points
// reprojected through the solved cameras (RMS pixels) and the k1 error.
inline Score Evaluate(const Shot& shot, const std::map<int, Camera>& cams, double k1, bool hasK1) {
  Score r;
  r.frames = shot.plan().frames;
  r.solved = int(cams.size());
  if (cams.size() < 3) return r;
  // The scale from the centres alone; then the fit over each camera's centre
  // and points one path length along its three axes, so that a straight path
  // (centres on a line) still fixes the rotation about it.
  const size_t n0 = cams.size();
  Eigen::Matrix3Xd A(3, n0), B(3, n0);
  int i = 0;
  double path = 0.0;
  for (int f = 1; f < shot.plan().frames; ++f) path += (shot.At(f).centre - shot.At(f - 1).centre).norm();
  for (const auto& [f, c] : cams) A.col(i) = c.centre, B.col(i) = shot.At(f).centre, ++i;
  const double s0 = std::cbrt(Eigen::umeyama(A, B, true).block<3, 3>(0, 0).determinant());
  Eigen::Matrix3Xd A4(3, 4 * n0), B4(3, 4 * n0);
  i = 0;
  for (const auto& [f, c] : cams) {
    const Camera T = shot.At(f);
    A4.col(i) = c.centre, B4.col(i++) = T.centre;
    for (int k = 0; k < 3; ++k) {
      A4.col(i) = c.centre + (path / s0) * c.axes.row(k).transpose();
      B4.col(i++) = T.centre + path * T.axes.row(k).transpose();
    }
  }
  const Eigen::Matrix4d M = Eigen::umeyama(A4, B4, true);
  const double scale = std::cbrt(M.block<3, 3>(0, 0).determinant());
  const M3 R = M.block<3, 3>(0, 0) / scale;
  const V3 t = M.block<3, 1>(0, 3);
  double c2 = 0, rot = 0, foc = 0, focWorst = 0;
  std::vector<V3> pts = shot.TruthPoints(300);
  double e2 = 0;
  int ne = 0;
  for (const auto& [f, c] : cams) {
    const Camera T = shot.At(f);
    c2 += (scale * R * c.centre + t - T.centre).squaredNorm();
    // The solved camera's axes in the truth's world: rows of axes * R^T.
    const M3 axes = c.axes * R.transpose();
    const M3 d = axes * T.axes.transpose();
    rot += std::acos(std::clamp((d.trace() - 1) / 2, -1.0, 1.0)) * 180 / M_PI;
    if (std::getenv("ZV_FRAME_ERR")) {
      // Also the turn's axis in the true camera's axes (degrees about x, y, z) and the centre's error there.
      const Eigen::AngleAxisd aa(T.axes.transpose() * d * T.axes);
      const V3 w = T.axes * (aa.angle() * aa.axis()) * 180 / M_PI, e = T.axes * (scale * R * c.centre + t - T.centre) * 100 / path;
      std::fprintf(stderr, "frame %d: centre %.4f %% rotation %.4f deg focal %+.4f %% turn %+.4f %+.4f %+.4f centre %+.4f %+.4f %+.4f\n", f,
                   100 * (scale * R * c.centre + t - T.centre).norm() / path,
                   std::acos(std::clamp((d.trace() - 1) / 2, -1.0, 1.0)) * 180 / M_PI,
                   100 * (c.focal - T.focal) / T.focal, w.x(), w.y(), w.z(), e.x(), e.y(), e.z());
    }
    foc += std::fabs(c.focal - T.focal) / T.focal;
    focWorst = std::max(focWorst, 100 * std::fabs(c.focal - T.focal) / T.focal);
    // Truth points through the solved camera placed in the truth's world.
    Camera mapped = c;
    mapped.axes = axes;
    mapped.centre = scale * R * c.centre + t;
    for (const V3& X : pts) {
      double x0, y0, x1, y1;
      if (!shot.Project(T, X, x0, y0) || !shot.Project(mapped, X, x1, y1)) continue;
      if (x0 < 0 || y0 < 0 || x0 >= shot.plan().width || y0 >= shot.plan().height) continue;
      e2 += (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0), ++ne;
    }
  }
  const double n = double(cams.size());
  r.centrePct = 100 * std::sqrt(c2 / n) / path;
  r.rotDeg = rot / n;
  r.focalPct = 100 * foc / n;
  r.focalWorstPct = focWorst;
  r.reprojPx = ne ? std::sqrt(e2 / ne) : NAN;
  if (hasK1) r.k1Err = std::fabs(k1 - shot.plan().k1);
  // Distortion fixed over the focal: each frame's k1 against the truth, in normalised units.
  if (hasK1 && shot.plan().normK1) {
    double e = 0;
    for (const auto& [f, c] : cams) {
      const Camera T = shot.At(f);
      e += std::fabs(c.k1 - T.k1) * std::pow(T.focal / (shot.plan().height / 2.0), 2);
    }
    r.k1Err = e / n;
  }
  return r;
}

}  // namespace rendershot
