// Texture extraction from frames Blender rendered: Cycles on the CPU draws a
// textured plane, a textured cube and a red box hiding part of the plane
// (emission only, fixed seed) over a camera path; the scene takes Blender's
// camera matrices and meshes. The extracted texels are held against the
// source texture's formula where the frames see them within the tilt limit,
// for every filter and mode, and texels behind the box take none of its red.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "mesh/testkit.h"
#include "scene/objpath.h"
#include "shots/shotcache.h"
#include "support/seqgen.h"
#include "support/testpaths.h"
#include "texture/mtgextract.h"
#include "texture/texscene.h"

namespace {

using namespace textest;

bool HaveBlender() { return std::system("command -v blender >/dev/null 2>&1") == 0; }

struct PeerMesh {
  std::string name;
  std::vector<Vector> v;
  std::vector<Point> uv;
  std::vector<MeshFace> f;
};

struct Peer {
  std::vector<PeerMesh> meshes;
  int W = 0, H = 0, frames = 0;
  double fov = 0;
  std::vector<Transform> cams;
};

bool ReadSpec(const std::string& path, Peer& p) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind;
    s >> kind;
    if (kind == "mesh") {
      p.meshes.emplace_back();
      int nv, nf;
      s >> p.meshes.back().name >> nv >> nf;
    } else if (kind == "v") {
      double x, y, z, u, v;
      s >> x >> y >> z >> u >> v;
      p.meshes.back().v.push_back(Vector(x, y, z));
      p.meshes.back().uv.push_back(Point(u, v));
    } else if (kind == "f") {
      MeshFace f;
      s >> f.v[0] >> f.v[1] >> f.v[2];
      f.flg = 7;
      p.meshes.back().f.push_back(f);
    } else if (kind == "shot") {
      s >> p.W >> p.H >> p.frames >> p.fov;
    } else if (kind == "cam") {
      int f;
      double m[4][4];
      s >> f;
      for (auto& r : m)
        for (double& c : r) s >> c;
      // Column vectors there, row vectors here.
      Transform t;
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.m[r][c] = m[c][r];
      t.SetRow(3, Vector(m[0][3], m[1][3], m[2][3]));
      p.cams.push_back(t);
    }
  }
  return p.meshes.size() == 3 && p.frames > 0 && static_cast<int>(p.cams.size()) == p.frames;
}

// Möller-Trumbore; the ray parameter or -1.
double RayTri(const Vector& o, const Vector& d, const Vector& a, const Vector& b, const Vector& c) {
  const Vector e1 = b - a, e2 = c - a, p = Cross(d, e2);
  const double det = Dot(e1, p);
  if (std::fabs(det) < 1e-14) return -1;
  const Vector t = o - a;
  const double u = Dot(t, p) / det;
  if (u < 0 || u > 1) return -1;
  const Vector q = Cross(t, e1);
  const double v = Dot(d, q) / det;
  if (v < 0 || u + v > 1) return -1;
  return Dot(e2, q) / det;
}

class BlenderShot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveBlender()) return;
    dir = new TempDir;
    // The source texture, 512 x 512, rows written top down for Blender's v up.
    const int N = 512;
    std::vector<uint16_t> px(3 * N * N);
    for (int r = 0; r < N; ++r)
      for (int i = 0; i < N; ++i) {
        const Colour c = Smooth((i + 0.5) / N, (N - 1 - r + 0.5) / N);
        for (int k = 0; k < 3; ++k) px[3 * (r * N + i) + k] = static_cast<uint16_t>(std::lrint(c[k] * 65535));
      }
    const std::string tex = dir->Path() + "/source.tif", spec = dir->Path() + "/scene.txt";
    ASSERT_TRUE(SeqGen::WriteTiff16(tex, N, N, px.data()));
    const std::string cmd = "blender --background --factory-startup --python '" + SourceDir() +
                            "/tests/texture/blender_render.py' -- '" + tex + "' '" + dir->Path() + "' '" + spec +
                            "' >'" + dir->Path() + "/blender.log' 2>&1";
    ok = std::system(cmd.c_str()) == 0 && ReadSpec(spec, peer);
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    if (!HaveBlender()) GTEST_SKIP() << "blender is not installed";
    ASSERT_TRUE(ok) << "the Blender render failed; see its log";
    for (const PeerMesh& pm : peer.meshes) {
      const int32_t m = s.AddMesh(pm.v, pm.f, pm.name.c_str());
      s.Fill([&] {
        for (size_t i = 0; i < pm.uv.size(); ++i) zv::SetMeshTexCo(s.doc, m, static_cast<int32_t>(i), pm.uv[i]);
        s.doc.SetInt(RES, A_MESH, m, MESH_TXTR_XRES);
        s.doc.SetInt(RES, A_MESH, m, MESH_TXTR_YRES);
        s.doc.SetInt(0, A_MESH, m, MESH_TXTR_CREATE);
        s.doc.SetInt(1, A_MESH, m, MESH_TXTR_BMODE);
      });
    }
    s.Fill([&] {
      s.doc.SetDouble(double(peer.W) / peer.H, A_SHOT, 0, SHOT_ASPECT);
      s.doc.SetInt(0, A_SHOT, 0, SHOT_START);
      s.doc.SetInt(peer.frames - 1, A_SHOT, 0, SHOT_END);
      s.doc.SetInt(0, A_SHOT, 0, SHOT_360VR);
      for (int f = 0; f < peer.frames; ++f) {
        SetObjFovSeed(s.doc, s.camera, f, peer.fov, 2);
        HexKey k{};
        TransformToHexKey(peer.cams[f], true, k);
        k.valid = 2;
        s.doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, s.camera, OBJ_PATHSEED, f);
      }
    });
    FetcherSettings fs;
    fs.workerCount = 2, fs.framesInFlight = 2, fs.readOneFrame = 0;
    s.doc.shot_caches = std::make_unique<ShotCacheTable>(&s.doc, fs);
    ShotFiles sf;
    sf.name.Assign((dir->Path() + "/blend0000.exr").c_str());
    sf.start = 0, sf.end = peer.frames - 1, sf.srcDepth = 3;
    DocShotCacheTable(s.doc).ReloadAllShots(std::vector<ShotFiles>{sf});
  }
  // Mesh m's texel (x, y) as a world point, and whether every frame that sees
  // it within the tilt limit sees it clear of other meshes by 3 pixels.
  bool Clear(int32_t m, int x, int y, bool& seen) {
    const PeerMesh& pm = peer.meshes[static_cast<size_t>(m)];
    const double u = double(x) / RES, v = double(y) / RES;
    seen = false;
    for (size_t k = 0; k < pm.f.size(); k += 2) {  // quads: (0,1,2), (0,2,3)
      const Vector o = pm.v[pm.f[k].v[0]];
      const Point uo = pm.uv[pm.f[k].v[0]];
      if (uo.x != 0 || uo.y != 0) continue;
      const Vector du = pm.v[pm.f[k].v[1]] - o, dv = pm.v[pm.f[k + 1].v[2]] - o;
      const Vector P = o + du * u + dv * v, n = Cross(du, dv) * (1 / std::sqrt(Dot(Cross(du, dv), Cross(du, dv))));
      for (int f = 0; f < peer.frames; ++f) {
        const Vector eye = peer.cams[f].Row(3), d = P - eye;
        const double cs = std::fabs(Dot(n, d)) / std::sqrt(Dot(d, d));
        if (cs < std::cos(0.9 * std::numbers::pi / 2) + 0.1) continue;  // beyond the tilt limit, with margin
        // Hidden from this frame (all meshes block): no sample comes from it.
        // Seen: the rays 3 pixels beside must reach this mesh at the point too.
        const Vector side = Cross(d, Vector(0, 0, 1)), up = Cross(side, d);
        const double pix = 3 * 2 * std::sqrt(Dot(d, d)) * std::tan(peer.fov / 2) / peer.W;
        auto first = [&](const Vector& dd, int& mesh) {
          double best = 1e300;
          mesh = -1;
          for (size_t q = 0; q < peer.meshes.size(); ++q)
            for (const MeshFace& tf : peer.meshes[q].f) {
              const double t = RayTri(eye, dd, peer.meshes[q].v[tf.v[0]], peer.meshes[q].v[tf.v[1]],
                                      peer.meshes[q].v[tf.v[2]]);
              if (t > 0 && t < best) best = t, mesh = static_cast<int>(q);
            }
          return best;
        };
        int hit;
        if (first(d, hit) < 1 - 1e-6 && hit >= 0) {
          if (hit != m || first(d, hit) < 0.98) continue;
        }
        for (const Vector& off : {side * (pix / std::sqrt(Dot(side, side))), side * (-pix / std::sqrt(Dot(side, side))),
                                  up * (pix / std::sqrt(Dot(up, up))), up * (-pix / std::sqrt(Dot(up, up)))}) {
          const double t = first(d + off, hit);
          if (hit != m || std::fabs(t - 1) > 0.1) return false;
        }
        seen = true;
      }
    }
    return true;
  }

  static constexpr int RES = 64;
  static inline TempDir* dir = nullptr;
  static inline Peer peer;
  static inline bool ok = false;
  TexScene s;
};

TEST_F(BlenderShot, ExtractedTexturesMatchTheSourceForEachFilterAndMode) {
  // Which texels every seeing frame sees clear, per textured mesh.
  std::vector<std::vector<char>> keep(2, std::vector<char>(RES * RES, 0));
  for (int32_t m = 0; m < 2; ++m)
    for (int y = 1; y < RES - 1; ++y)
      for (int x = 1; x < RES - 1; ++x) {
        bool seen = false;
        keep[m][y * RES + x] = Clear(m, x, y, seen) && seen;
      }
  for (int32_t m = 0; m < 2; ++m) {
    int n = 0;
    for (char c : keep[m]) n += c;
    ASSERT_GT(n, m == 0 ? 1500 : 500) << peer.meshes[m].name;
  }
  const char* filters[] = {"Bi-Linear", "2-Lanczos", "3-Lanczos", "2-Mitchell"};
  for (int mode = 0; mode < 3; ++mode)
    for (int filter = 0; filter < 4; ++filter) {
      s.Fill([&] {
        for (int32_t m = 0; m < 2; ++m) {
          s.doc.SetInt(1, A_MESH, m, MESH_TXTR_CREATE);
          s.doc.SetInt(0, A_MESH, m, MESH_TXTR_SHOT);
          s.doc.SetInt(mode, A_MESH, m, MESH_TXTR_WANTALPHA);
          s.doc.SetInt(filter, A_MESH, m, MESH_TXTR_FILTER);
        }
        ASSERT_EQ(zv::ComputeMeshTexture(s.doc, -1, nullptr, nullptr), 1);
      });
      for (int32_t m = 0; m < 2; ++m) {
        const std::vector<float> tex = s.Texels(m);
        ASSERT_EQ(tex.size(), 4u * RES * RES);
        int n = 0;
        const double psnr = Psnr(tex, RES, Smooth, [&](int x, int y) { return keep[m][y * RES + x] != 0; }, &n);
        EXPECT_GE(psnr, 35.0) << peer.meshes[m].name << " mode " << mode << " " << filters[filter];
        std::printf("%-5s mode %d %-10s PSNR %.1f dB over %d texels\n", peer.meshes[m].name.c_str(), mode,
                    filters[filter], psnr, n);
      }
    }
}

TEST_F(BlenderShot, TexelsBehindTheBoxTakeNoneOfItsRed) {
  s.Fill([&] {
    s.doc.SetInt(1, A_MESH, 0, MESH_TXTR_CREATE);
    s.doc.SetInt(0, A_MESH, 0, MESH_TXTR_SHOT);
    ASSERT_EQ(zv::ComputeMeshTexture(s.doc, 0, nullptr, nullptr), 1);
  });
  const std::vector<float> tex = s.Texels(0);
  ASSERT_EQ(tex.size(), 4u * RES * RES);
  // The pattern's red never exceeds 0.8 with green and blue below 0.2 at
  // once; the box's red (1, 0, 0) would.
  int reddish = 0, sampled = 0;
  for (int i = 0; i < RES * RES; ++i) {
    const float* t = &tex[4 * i];
    if (t[3] == 0) continue;
    ++sampled;
    reddish += t[0] > 0.85f && t[1] < 0.15f && t[2] < 0.15f;
  }
  EXPECT_GT(sampled, 2000);
  EXPECT_EQ(reddish, 0);
  // Without blocking the box's red lands on the plane.
  s.Fill([&] {
    s.doc.SetInt(0, A_MESH, 2, MESH_TXTR_BMODE);
    s.doc.SetInt(0, A_MESH, 1, MESH_TXTR_BMODE);
    ASSERT_EQ(zv::ComputeMeshTexture(s.doc, 0, nullptr, nullptr), 1);
  });
  const std::vector<float> open = s.Texels(0);
  int red = 0;
  for (int i = 0; i < RES * RES; ++i) red += open[4 * i] > 0.85f && open[4 * i + 1] < 0.15f && open[4 * i + 2] < 0.15f;
  EXPECT_GT(red, 50);
}

}  // namespace
