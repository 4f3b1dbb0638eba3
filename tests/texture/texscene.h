// A shot rendered from known textured planes: each frame is ray-cast through
// the camera's pose (3 x 3 samples a pixel) against the planes, their colour
// given by a formula of the texture coordinates, and written as 16-bit TIFFs
// that the shot's cache reads. The planes are also the scene's meshes.
#pragma once

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "mesh/testkit.h"
#include "scene/objpath.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"

namespace textest {

using Colour = std::array<double, 3>;
using Pattern = std::function<Colour(double u, double v)>;

// P(u, v) = o + u du + v dv over the unit square; texture coordinate (u, v).
struct Plane {
  Vector o, du, dv;
  Pattern colour;
};

// A smooth pattern of a few cycles across the square, distinct per channel.
inline Colour Smooth(double u, double v) {
  const double tau = 2 * std::numbers::pi;
  return {0.5 + 0.3 * std::sin(tau * (2 * u + v)), 0.5 + 0.3 * std::cos(tau * (u - 2 * v)),
          0.5 + 0.25 * std::sin(tau * 3 * u) * std::cos(tau * 2 * v)};
}

class TexScene : public meshtest::MeshScene {
 public:
  // Frame size; vr: equirectangular 360-degree frames; deep: the shot reads
  // its frames at 16 bits (else 8).
  int W = 160, H = 120;
  bool vr = false, deep = false;
  static constexpr double kFov = 60 * std::numbers::pi / 180;

  // One mesh per plane (two triangles, texture coordinates at the corners).
  int32_t AddPlane(const Plane& p, int32_t res = 64) {
    planes.push_back(p);
    const Vector v[4] = {p.o, p.o + p.du, p.o + p.du + p.dv, p.o + p.dv};
    MeshFace a, b;
    a.v[0] = 0, a.v[1] = 1, a.v[2] = 2, b.v[0] = 0, b.v[1] = 2, b.v[2] = 3;
    a.flg = b.flg = 3;
    const int32_t m = AddMesh({v[0], v[1], v[2], v[3]}, {a, b});
    Fill([&] {
      const Point tc[4] = {Point(0, 0), Point(1, 0), Point(1, 1), Point(0, 1)};
      for (int i = 0; i < 4; ++i) zv::SetMeshTexCo(doc, m, i, tc[i]);
      doc.SetInt(res, A_MESH, m, MESH_TXTR_XRES);
      doc.SetInt(res, A_MESH, m, MESH_TXTR_YRES);
      doc.SetInt(0, A_MESH, m, MESH_TXTR_CREATE);
    });
    return m;
  }
  // One mesh of n x n quads (two triangles each) over the plane, texture
  // coordinates (u, v) at the grid's corners.
  int32_t AddGrid(const Plane& p, int32_t n, int32_t res = 64) {
    planes.push_back(p);
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    for (int32_t j = 0; j <= n; ++j)
      for (int32_t i = 0; i <= n; ++i) v.push_back(p.o + p.du * (double(i) / n) + p.dv * (double(j) / n));
    for (int32_t j = 0; j < n; ++j)
      for (int32_t i = 0; i < n; ++i) {
        const int32_t c = j * (n + 1) + i;
        MeshFace a, b;
        a.v[0] = c, a.v[1] = c + 1, a.v[2] = c + n + 2, b.v[0] = c, b.v[1] = c + n + 2, b.v[2] = c + n + 1;
        a.flg = b.flg = 3;
        f.push_back(a), f.push_back(b);
      }
    const int32_t m = AddMesh(v, f);
    Fill([&] {
      for (int32_t j = 0; j <= n; ++j)
        for (int32_t i = 0; i <= n; ++i) zv::SetMeshTexCo(doc, m, j * (n + 1) + i, Point(double(i) / n, double(j) / n));
      doc.SetInt(res, A_MESH, m, MESH_TXTR_XRES);
      doc.SetInt(res, A_MESH, m, MESH_TXTR_YRES);
      doc.SetInt(0, A_MESH, m, MESH_TXTR_CREATE);
    });
    return m;
  }
  void Textured(int32_t m, int32_t mode, int32_t filter, int32_t shot = 0) {
    Fill([&] {
      doc.SetInt(1, A_MESH, m, MESH_TXTR_CREATE);
      doc.SetInt(shot, A_MESH, m, MESH_TXTR_SHOT);
      doc.SetInt(mode, A_MESH, m, MESH_TXTR_WANTALPHA);
      doc.SetInt(filter, A_MESH, m, MESH_TXTR_FILTER);
    });
  }
  void Set(int32_t m, int32_t attr, int32_t v) { Fill([&] { doc.SetInt(v, A_MESH, m, attr); }); }

  // Camera path: position and angles per frame; frames rendered and opened.
  void Shoot(const std::vector<std::pair<Vector, Vector>>& path) {
    const int32_t shot = 0, n = static_cast<int32_t>(path.size());
    Fill([&] {
      doc.SetDouble(double(W) / H, A_SHOT, shot, SHOT_ASPECT);
      doc.SetInt(0, A_SHOT, shot, SHOT_START);
      doc.SetInt(vr ? 1 : 0, A_SHOT, shot, SHOT_360VR);
      if (deep) doc.SetInt(1, A_SHOT, shot, SHOT_16BITSRC);
      doc.SetInt(n - 1, A_SHOT, shot, SHOT_END);
      for (int32_t f = 0; f < n; ++f) SetObjFovSeed(doc, camera, f, kFov, 2);
    });
    std::string first;
    for (int32_t f = 0; f < n; ++f) {
      SetPose(camera, f, path[f].first, path[f].second);
      const std::vector<uint16_t> px = Render(f);
      char name[32];
      std::snprintf(name, sizeof name, "/plane%04d.tif", f);
      const std::string file = dir.Path() + name;
      if (!SeqGen::WriteTiff16(file, W, H, px.data())) return;
      if (f == 0) first = file;
    }
    FetcherSettings fs;
    fs.workerCount = 2, fs.framesInFlight = 2, fs.readOneFrame = 0;
    doc.shot_caches = std::make_unique<ShotCacheTable>(&doc, fs);
    DocShotCacheTable(doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, n)});
    frames = n;
  }

  // Nearest plane hit by the ray; -1 for none.
  int Hit(const Vector& O, const Vector& d, double& u, double& v, double& lambda) const {
    int best = -1;
    for (size_t i = 0; i < planes.size(); ++i) {
      const Plane& p = planes[i];
      // o + s du + t dv - lambda d = O, by Cramer's rule.
      const Vector a = p.du, b = p.dv, c = Vector(-d.x, -d.y, -d.z), r = O - p.o;
      const double det = Dot(a, Cross(b, c));
      if (det == 0) continue;
      const double s = Dot(r, Cross(b, c)) / det, t = Dot(a, Cross(r, c)) / det, l = Dot(a, Cross(b, r)) / det;
      if (s < 0 || s > 1 || t < 0 || t > 1 || l <= 0) continue;
      if (best < 0 || l < lambda) best = static_cast<int>(i), u = s, v = t, lambda = l;
    }
    return best;
  }
  // World ray of an image position (pixel centres at whole numbers).
  void Ray(int32_t f, double x, double y, Vector& O, Vector& d) {
    const Transform C = Pose(camera, f);
    const double F = 1 / std::tan(kFov / 2), ex = (x + 0.5) * 2 / W - 1, ey = (y + 0.5) * 2 / H - 1;
    Vector c(ex / F, -ey / (F * double(W) / H), -1);
    if (vr) {
      // Longitude ex pi (0 ahead, along -z), latitude ey pi / 2 (up is negative).
      const double lon = ex * std::numbers::pi, lat = ey * std::numbers::pi / 2;
      c = Vector(std::sin(lon) * std::cos(lat), -std::sin(lat), -std::cos(lon) * std::cos(lat));
    }
    d = C.Row(0) * c.x + C.Row(1) * c.y + C.Row(2) * c.z;
    O = C.Row(3);
  }
  std::vector<uint16_t> Render(int32_t f) {
    std::vector<uint16_t> px(3 * W * H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        Colour sum{0, 0, 0};
        for (int sy = -1; sy <= 1; ++sy)
          for (int sx = -1; sx <= 1; ++sx) {
            Vector O, d;
            Ray(f, x + sx / 3.0, y + sy / 3.0, O, d);
            double u, v, l;
            const int i = Hit(O, d, u, v, l);
            const Colour c = i < 0 ? Colour{0.1, 0.1, 0.1} : planes[static_cast<size_t>(i)].colour(u, v);
            for (int k = 0; k < 3; ++k) sum[k] += c[k] / 9;
          }
        for (int k = 0; k < 3; ++k)
          px[3 * (y * W + x) + k] = static_cast<uint16_t>(std::lrint(std::clamp(sum[k], 0.0, 1.0) * 65535));
      }
    return px;
  }
  // The stored texels (4 floats each), empty when none.
  std::vector<float> Texels(int32_t m) {
    const int32_t len = doc.GetLen(A_MESH, m, MESH_TXTR_DATA);
    if (len <= 0) return {};
    const float* p = static_cast<const float*>(doc.GetDatumAddr(DT_TEXTURE, len, A_MESH, m, MESH_TXTR_DATA));
    return std::vector<float>(p, p + len / 4);
  }

  std::vector<Plane> planes;
  int32_t frames = 0;
};

// PSNR (peak 1) of the texels passing keep against the plane's own pattern at
// (x / res, y / res); the count of texels compared in *n.
inline double Psnr(const std::vector<float>& tex, int32_t res, const Pattern& want,
                   const std::function<bool(int, int)>& keep, int* n) {
  double se = 0;
  int k = 0;
  for (int y = 0; y < res; ++y)
    for (int x = 0; x < res; ++x) {
      if (!keep(x, y)) continue;
      const Colour c = want(double(x) / res, double(y) / res);
      for (int ch = 0; ch < 3; ++ch) {
        const double e = tex[4 * (y * res + x) + ch] - c[ch];
        se += e * e;
      }
      ++k;
    }
  if (n) *n = k;
  return k ? 10 * std::log10(1.0 / (se / (3.0 * k))) : 0;
}

}  // namespace textest
