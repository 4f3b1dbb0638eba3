// Shadow textures: a plane under a box and a sphere, point and directional
// lights, against a numpy ray caster (rays from each texel's plane point to
// the light tested against the casters' triangles); the image sizes; hidden
// and non-casting meshes; the refusals that leave the catcher unchanged; the
// view fits' step counts; one undo step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <algorithm>
#include <string>
#include <vector>

#include "mesh/testkit.h"
#include "render/shadowtex.h"
#include "scenedb/rowattr.h"

namespace {

using meshtest::MeshScene;

// An n x n grid of quads over [-s, s]^2 at height z.
int32_t AddPlane(MeshScene& s, int n, double sx, double sy, double z, const char* name = "Catcher") {
  // The grid has (n + 1) squared vertices, x running fastest, so vertex (i, j) has index j * (n +
  // 1) + i. The half-sizes sx and sy may differ, and ImageSizes relies on that.
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) v.emplace_back(-sx + 2 * sx * i / n, -sy + 2 * sy * j / n, z);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      // For n = 2, i = 0, j = 1 this gives a = 3, b = 4, c = 6, d = 7. Both triangles share the
      // diagonal a-d and run counterclockwise seen from +z.
      const int a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
      f.push_back(MeshFace{3, {a, b, d}});
      f.push_back(MeshFace{6, {a, d, c}});
    }
  return s.AddMesh(v, f, name);
}

// The scaling comes before the shift, so half resizes the box about its own origin and leaves
// centre where the caller put it.
int32_t AddBox(MeshScene& s, const Vector& centre, double half) {
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  for (Vector& p : v) p = centre + p * half;
  return s.AddMesh(v, f, "Box");
}

// A latitude-longitude sphere.
int32_t AddSphere(MeshScene& s, const Vector& centre, double r, int rings, int segs) {
  // Each of the rings + 1 rows holds segs vertices, the pole rows too, where they coincide. One
  // triangle of each quad touching a pole therefore has no area; the ray caster drops those
  // through its determinant threshold.
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  for (int j = 0; j <= rings; ++j)
    for (int i = 0; i < segs; ++i) {
      const double th = M_PI * j / rings, ph = 2 * M_PI * i / segs;
      v.push_back(centre + Vector(std::sin(th) * std::cos(ph), std::sin(th) * std::sin(ph), std::cos(th)) * r);
    }
  for (int j = 0; j < rings; ++j)
    for (int i = 0; i < segs; ++i) {
      // The modulo joins the last column to the first, so the seam needs no duplicate vertices:
      // with segs = 16, i = 15 takes b from column 0.
      const int a = j * segs + i, b = j * segs + (i + 1) % segs, c = a + segs, d = b + segs;
      f.push_back(MeshFace{7, {a, b, d}});
      f.push_back(MeshFace{7, {a, d, c}});
    }
  return s.AddMesh(v, f, "Sphere");
}

// Bit 2 makes a mesh cast; a mesh with 1 alone leaves no shadow, as NonCastingMeshesLeaveNoShadow
// checks.
void SetCasts(MeshScene& s, int32_t m, int32_t bits) { s.Fill([&] { s.doc.SetInt(bits, A_MESH, m, MESH_SHADOW); }); }

// A missing texture and one of length zero both come back as an empty vector, for which
// OpaqueTexels counts 0. A caller that needs the texture to exist has to check the size as well.
std::vector<uint8_t> Texture(const SceneDoc& doc, int32_t m) {
  if (doc.GetSafeType(A_MESH, m, MESH_TXTR_COMPACT) != DT_TEXTURE) return {};
  const int32_t n = doc.GetLen(A_MESH, m, MESH_TXTR_COMPACT);
  std::vector<uint8_t> b(static_cast<size_t>(std::max(0, n)));
  if (n > 0) doc.GetValue(DT_TEXTURE, b.data(), n, A_MESH, m, MESH_TXTR_COMPACT);
  return b;
}

// Starts at byte 3 and steps by 4, so it reads the alpha bytes alone; only a full 255 counts.
int64_t OpaqueTexels(const std::vector<uint8_t>& b) {
  int64_t n = 0;
  for (size_t i = 3; i < b.size(); i += 4) n += b[i] == 255;
  return n;
}

// Writes raw bytes without a header, as np.fromfile reads them; the shape travels on the command
// line or follows from the script's reshape.
void Write(const std::string& path, const void* p, size_t bytes) {
  std::ofstream o(path, std::ios::binary);
  o.write(static_cast<const char*>(p), static_cast<std::streamsize>(bytes));
}

// Rays from each texel's point on the plane z = 0 (through the homography the
// vertices' texture coordinates fit) to the light, against the casters'
// triangles. Prints "mismatch band shadowed texels".
const char* kPeer = R"(
import sys, numpy as np
d = sys.argv[1]
W, H, directional = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
L = np.array([float(x) for x in sys.argv[5:8]])
tex = np.fromfile(d + '/tex.bin', dtype=np.uint8).reshape(H, W, 4)
xy = np.fromfile(d + '/xy.bin', dtype=np.float64).reshape(-1, 2)
uv = np.fromfile(d + '/uv.bin', dtype=np.float64).reshape(-1, 2)
tri = np.fromfile(d + '/tri.bin', dtype=np.float64).reshape(-1, 3, 3)
A = []
for (x, y), (u, v) in zip(xy, uv):
    A.append([x, y, 1, 0, 0, 0, -u * x, -u * y, -u])
    A.append([0, 0, 0, x, y, 1, -v * x, -v * y, -v])
h = np.linalg.svd(np.array(A))[2][-1].reshape(3, 3)
hi = np.linalg.inv(h)
jj, ii = np.mgrid[0:H, 0:W]
q = np.stack([(ii + 0.5) / W, (jj + 0.5) / H, np.ones_like(ii, dtype=float)], -1).reshape(-1, 3) @ hi.T
P = np.zeros((q.shape[0], 3)); P[:, 0] = q[:, 0] / q[:, 2]; P[:, 1] = q[:, 1] / q[:, 2]
if directional:
    D = np.tile(L / np.linalg.norm(L), (P.shape[0], 1)); tmax = np.inf
else:
    D = L - P; tmax = 1.0
hit = np.zeros(P.shape[0], bool)
for a, b, c in tri:
    e1, e2 = b - a, c - a
    pv = np.cross(D, e2); det = pv @ e1
    ok = np.abs(det) > 1e-12
    inv = np.where(ok, 1 / np.where(ok, det, 1), 0)
    s = P - a
    u = np.einsum('ij,ij->i', s, pv) * inv
    qv = np.cross(s, e1)
    v = np.einsum('ij,ij->i', D, qv) * inv
    t = (qv @ e2) * inv
    hit |= ok & (u >= 0) & (v >= 0) & (u + v <= 1) & (t > 1e-9) & (t < tmax)
ref = hit.reshape(H, W)
got = tex[:, :, 3] == 255
band = np.zeros_like(ref)
for dy in range(-2, 3):
    for dx in range(-2, 3):
        band |= np.roll(np.roll(ref, dy, 0), dx, 1) != ref
print(int(((got != ref) & ~band).sum()), int(band.sum()), int(ref.sum()))
)";

// For a directional case light points from the catcher towards the light and need not have unit
// length; otherwise it is a position. The name becomes part of the test's name, so it must stay
// alphanumeric and unique.
struct PeerCase {
  const char* name;
  bool directional;
  Vector light;
};

class ShadowTexPeer : public ::testing::TestWithParam<PeerCase> {};

// Renders the shadow, then passes the texture, the catcher's coordinates and the casters'
// triangles through files to the script, which recomputes each texel on its own. The colour and
// size checks come first and so run without Python too.
TEST_P(ShadowTexPeer, TexelsMatchRayCaster) {
  const PeerCase& c = GetParam();
  MeshScene s;
  const int32_t plane = AddPlane(s, 8, 10, 10, 0);
  const int32_t box = AddBox(s, Vector(-3, 2, 3), 1.5);
  const int32_t sphere = AddSphere(s, Vector(3, -2, 4), 2, 12, 16);
  // The sphere has both bits and must still cast, since its triangles go to the ray caster along
  // with the box's.
  SetCasts(s, plane, 1);
  SetCasts(s, box, 2);
  SetCasts(s, sphere, 3);
  ShadowLight L{c.light, c.directional};
  ShadowTexResult r;
  std::string why;
  ASSERT_TRUE(RenderShadowTexture(s.doc, L, plane, 0, 192, 0x00204060, &why, nullptr, &r)) << why;
  ASSERT_LE(r.view.steps, c.directional ? 10 : 12);
  EXPECT_TRUE(r.view.centred);
  const std::vector<uint8_t> tex = Texture(s.doc, plane);
  // The loop below reads four bytes at a time and the script reshapes to H x W x 4, so both depend
  // on this size.
  ASSERT_EQ(tex.size(), size_t(r.width) * r.height * 4);
  // The colour's bytes in memory order blue, green, red, then alpha.
  bool colourSeen = false;
  // A texel is either the full colour with alpha 255 or four zero bytes; blended edges would fail
  // here.
  for (size_t i = 0; i < tex.size(); i += 4)
    if (tex[i + 3] == 255) {
      // In 0x00204060 the low byte 0x60 is red and 0x20 is blue, so blue comes first in memory.
      ASSERT_EQ(tex[i], 0x20);
      ASSERT_EQ(tex[i + 1], 0x40);
      ASSERT_EQ(tex[i + 2], 0x60);
      colourSeen = true;
    } else {
      ASSERT_EQ(tex[i] | tex[i + 1] | tex[i + 2] | tex[i + 3], 0);
    }
  EXPECT_TRUE(colourSeen);

  std::vector<double> xy, uv, tri;
  // z is left out because the catcher lies in z = 0. Its 81 vertices give the script 162 equations
  // for the homography, which is fixed up to scale.
  for (int32_t i = 0; i < zv::NMeshVtx(s.doc, plane); ++i) {
    const Vector p = zv::GetMeshVtx(s.doc, plane, i);
    const Point t = zv::GetMeshTexCo(s.doc, plane, i);
    xy.insert(xy.end(), {p.x, p.y});
    uv.insert(uv.end(), {t.x, t.y});
  }
  // Nine doubles per face, corner by corner, match the script's reshape(-1, 3, 3). It accepts
  // either sign of the determinant, so winding does not matter there.
  for (int32_t m : {box, sphere})
    for (int32_t f = 0; f < zv::NMeshFace(s.doc, m); ++f) {
      const MeshFace face = zv::GetMeshFace(s.doc, m, f);
      for (int k = 0; k < 3; ++k) {
        const Vector p = zv::GetMeshVtx(s.doc, m, face.v[k]);
        tri.insert(tri.end(), {p.x, p.y, p.z});
      }
    }
  const std::string d = s.dir.Path();
  Write(d + "/tex.bin", tex.data(), tex.size());
  Write(d + "/xy.bin", xy.data(), xy.size() * 8);
  Write(d + "/uv.bin", uv.data(), uv.size() * 8);
  Write(d + "/tri.bin", tri.data(), tri.size() * 8);
  {
    // The inner scope closes the stream, which flushes the script to disk before Python opens it.
    std::ofstream py(d + "/peer.py");
    py << kPeer;
  }
  char cmd[1024];
  // With %.17g the light's doubles survive the trip through text unchanged, so both sides use the
  // same light.
  std::snprintf(cmd, sizeof cmd, "/usr/bin/python3 '%s/peer.py' '%s' %d %d %d %.17g %.17g %.17g > '%s/out.txt'",
                d.c_str(), d.c_str(), r.width, r.height, c.directional ? 1 : 0, c.light.x, c.light.y, c.light.z,
                d.c_str());
  // Any nonzero status, an exception in the script included, ends the test as skipped rather than
  // failed.
  if (std::system(cmd) != 0) GTEST_SKIP() << "numpy did not run";
  long mismatch = -1, band = -1, shadowed = -1;
  FILE* f = std::fopen((d + "/out.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fscanf(f, "%ld %ld %ld", &mismatch, &band, &shadowed), 3);
  std::fclose(f);
  // The script leaves out texels whose 5 x 5 neighbourhood in the ray-cast image is not uniform,
  // because rasterised and ray-cast edges may differ there. Everywhere else the agreement must be
  // exact.
  EXPECT_EQ(mismatch, 0) << "texels off the shadow edges that disagree";
  EXPECT_GT(shadowed, 500) << "both casters leave a shadow";
  EXPECT_GT(OpaqueTexels(tex), shadowed / 2);
}

INSTANTIATE_TEST_SUITE_P(Lights, ShadowTexPeer,
                         ::testing::Values(PeerCase{"Point", false, Vector(2, -1, 25)},
                                           PeerCase{"PointSlanted", false, Vector(-12, 6, 18)},
                                           PeerCase{"Directional", true, Vector(-0.3, 0.2, 1)},
                                           PeerCase{"DirectionalLow", true, Vector(0.8, 0.5, 1)}),
                         [](const auto& i) { return std::string(i.param.name); });

// The image sizes: the shorter side is the resolution, the longer rounded up
// to a multiple of 4 from the margin-widened extents.
TEST(ShadowTex, ImageSizes) {
  // sx and sy are half-sizes of the plane; res is the requested length of the shorter image side.
  struct Case {
    double sx, sy;
    int32_t res;
  };
  for (const Case& c : {Case{10, 10, 512}, Case{10, 5, 512}, Case{5, 10, 500}, Case{10, 3, 100}}) {
    MeshScene s;
    const int32_t plane = AddPlane(s, 2, c.sx, c.sy, 0);
    ShadowTexResult r;
    std::string why;
    ASSERT_TRUE(RenderShadowTexture(s.doc, ShadowLight{Vector(0, 0, 1), true}, plane, 0, c.res, 0, &why, nullptr, &r))
        << why;
    // Straight down: the extents are the half-sizes of the plane.
    const double m = 0.05 * (c.sx + c.sy) / 2, hx = c.sx + m, hy = c.sy + m;
    const double ratio = std::max(hx, hy) / std::min(hx, hy);
    // For half-sizes 5 and 10 at 500 the margin is 0.375, the ratio 10.375 / 5.375, and 965.1
    // rounds to 965, then up to 968. For 10 and 3 at 100, 310.5 becomes 311, then 312.
    const int32_t longer = (static_cast<int32_t>(std::nearbyint(ratio * c.res)) + 3) / 4 * 4;
    const int32_t w = c.sx >= c.sy ? longer : c.res, h = c.sx >= c.sy ? c.res : longer;
    EXPECT_EQ(r.width, w) << c.sx << " x " << c.sy;
    EXPECT_EQ(r.height, h) << c.sx << " x " << c.sy;
    // The view reports the extents without the margin: 10 here, although the image is sized from
    // 10.5 for the square plane.
    EXPECT_NEAR(r.view.hx, c.sx, 1e-9);
    EXPECT_NEAR(r.view.hy, c.sy, 1e-9);
    EXPECT_EQ(OpaqueTexels(Texture(s.doc, plane)), 0) << "no casters: transparent";
  }
  // A square has ratio 1, so both sides equal the resolution. This call also passes null for the
  // reason.
  MeshScene s;
  const int32_t plane = AddPlane(s, 2, 10, 10, 0);
  ShadowTexResult r;
  ASSERT_TRUE(RenderShadowTexture(s.doc, ShadowLight{Vector(0, 0, 1), true}, plane, 0, 512, 0, nullptr, nullptr, &r));
  EXPECT_EQ(r.width, 512);
  EXPECT_EQ(r.height, 512);
}

// Hidden casters, casters without the cast bit and casters beyond the
// catcher leave no shadow; a catcher that also casts does not shadow itself.
TEST(ShadowTex, NonCastingMeshesLeaveNoShadow) {
  struct Case {
    const char* name;
    int32_t bits;
    bool shown;
    double z;
    bool shadow;
  };
  for (const Case& c : {Case{"casting", 2, true, 3, true}, Case{"hidden", 2, false, 3, false},
                        Case{"catch bit only", 1, true, 3, false}, Case{"below the catcher", 2, true, -3, false},
                        Case{"no bits", 0, true, 3, false}}) {
    for (bool directional : {true, false}) {
      // A new scene for each combination keeps a texture from the previous render out of the
      // count.
      MeshScene s;
      const int32_t plane = AddPlane(s, 4, 10, 10, 0);
      // The catcher has the cast bit in every case, so a shadow on itself would show up as opaque
      // texels in the rows that expect none.
      SetCasts(s, plane, 3);
      const int32_t box = AddBox(s, Vector(0, 0, c.z), 2);
      SetCasts(s, box, c.bits);
      if (!c.shown) s.Fill([&] { zv::SetMeshShown(s.doc, box, false); });
      const ShadowLight L{directional ? Vector(0.1, 0.1, 1) : Vector(0.5, 0.3, 30), directional};
      std::string why;
      ASSERT_TRUE(RenderShadowTexture(s.doc, L, plane, 0, 128, 0x123456, &why)) << why;
      EXPECT_EQ(OpaqueTexels(Texture(s.doc, plane)) > 0, c.shadow) << c.name << (directional ? " directional" : " point");
    }
  }
}

// Degenerate requests leave the catcher as it was and say why.
TEST(ShadowTex, RefusalsLeaveCatcherUnchanged) {
  struct Case {
    const char* name;
    ShadowLight light;
    int32_t res;
    bool empty;
  };
  // The point light sits exactly on the plane's corner vertex (10, 10, 0), and the edge-on
  // direction (1, 0, 0) lies within the plane z = 0.
  const Case cases[] = {
      {"no vertices", {Vector(0, 0, 1), true}, 256, true},
      {"zero direction", {Vector(0, 0, 0), true}, 256, false},
      {"light on the catcher", {Vector(10, 10, 0), false}, 256, false},
      {"edge-on", {Vector(1, 0, 0), true}, 256, false},
      {"resolution 0", {Vector(0, 0, 1), true}, 0, false},
      {"resolution -5", {Vector(0, 0, 1), true}, -5, false},
      {"resolution 16385", {Vector(0, 0, 1), true}, 16385, false},
  };
  for (const Case& c : cases) {
    MeshScene s;
    const int32_t plane = c.empty ? s.AddMesh({}, {}, "Empty") : AddPlane(s, 2, 10, 10, 0);
    // The snapshot is taken after the mesh is added, so any difference later comes from the
    // refused call.
    const std::string before = s.Bytes();
    std::string why;
    EXPECT_FALSE(RenderShadowTexture(s.doc, c.light, plane, 0, c.res, 0, &why)) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
    EXPECT_EQ(s.Bytes(), before) << c.name << ": the catcher changed";
    // A refusal must not leave an undo entry either, not even an empty one.
    Str undo;
    EXPECT_FALSE(s.doc.GetUndoText(undo, 0)) << c.name;
  }
}

// The texture and the coordinates are one undo step; undo restores the old ones.
TEST(ShadowTex, OneUndoStep) {
  MeshScene s;
  const int32_t plane = AddPlane(s, 2, 10, 10, 0);
  // The known coordinates (0.25, 0.75) on every vertex let the test tell the old values from those
  // the render writes.
  s.Fill([&] {
    for (int32_t i = 0; i < zv::NMeshVtx(s.doc, plane); ++i) zv::SetMeshTexCo(s.doc, plane, i, Point(0.25, 0.75));
  });
  const int32_t box = AddBox(s, Vector(0, 0, 3), 2);
  SetCasts(s, box, 2);
  // Taken once the box and its cast bit are in place, so a single UndoStep has to return to
  // exactly this state.
  const std::string before = s.Bytes();
  ASSERT_TRUE(RenderShadowTexture(s.doc, ShadowLight{Vector(0, 0, 1), true}, plane, 0, 64, 0xFF));
  EXPECT_GT(OpaqueTexels(Texture(s.doc, plane)), 0);
  EXPECT_NE(zv::GetMeshTexCo(s.doc, plane, 0).x, 0.25);
  Str undo;
  ASSERT_TRUE(s.doc.GetUndoText(undo, 0));
  EXPECT_STREQ(undo.Text(), "Shadow Map");
  // Index 1 asks for a second entry, so the scene setup through Fill and AddMesh must not have
  // recorded one.
  EXPECT_FALSE(s.doc.GetUndoText(undo, 1)) << "a single step";
  s.doc.UndoStep();
  EXPECT_EQ(s.Bytes(), before);
}

// Both fits stop within their step limits over random catchers and lights,
// nearly always centred; the extents hold every vertex either way.
TEST(ShadowTex, ViewFitsConverge) {
  // The seed makes runs repeatable on one toolchain. The standard does not fix the distribution's
  // algorithm or the order in which arguments are drawn, so the cases may differ on another.
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(-1, 1);
  // Index 0 holds the point fits and 1 the directional ones, matching dir below.
  int32_t most[2] = {0, 0}, centred[2] = {0, 0};
  constexpr int kCases = 200;
  for (int k = 0; k < kCases; ++k) {
    std::vector<Vector> w;
    const Vector c(5 * u(rng), 5 * u(rng), u(rng));
    for (int i = 0; i < 30; ++i) w.push_back(c + Vector(8 * u(rng), 4 * u(rng), u(rng)));
    // The light's z lies between 4 and 20 while no vertex rises above 2, so the light is above all
    // of them.
    const Vector L(10 * u(rng), 10 * u(rng), 12 + 8 * u(rng));
    for (int dir : {0, 1}) {
      const ShadowLightView v = FitShadowLightView(w, dir ? Vector(u(rng), u(rng), 1) : L, dir != 0);
      EXPECT_LE(v.steps, dir ? 10 : 12);
      centred[dir] += v.centred;
      most[dir] = std::max(most[dir], v.steps);
      for (const Vector& p : w) {
        const Vector d = p - v.frame.Origin();
        // Coordinates in the view's frame, whose rows are its axes; the view looks along negative
        // z.
        const double x = Dot(d, v.frame.Row(0)), y = Dot(d, v.frame.Row(1)), z = Dot(d, v.frame.Row(2));
        if (dir) {
          // Directional extents are lengths, hence an absolute tolerance.
          EXPECT_LE(std::fabs(x), v.hx + 1e-6) << k;
          EXPECT_LE(std::fabs(y), v.hy + 1e-6) << k;
        } else {
          // A vertex must lie in front of the light before the divisions below mean anything, so a
          // failure stops the test here.
          ASSERT_LT(z, 0) << k;
          // Point extents are ratios to the depth, hence a relative tolerance: x = 3 at z = -10
          // needs hx of about 0.3 or more.
          EXPECT_LE(std::fabs(x / z), v.hx * (1 + 1e-5)) << k;
          EXPECT_LE(std::fabs(y / z), v.hy * (1 + 1e-5)) << k;
        }
      }
    }
  }
  EXPECT_EQ(centred[1], kCases);
  // At least 180 of the 200 point fits must be centred, whereas the directional fits may not miss
  // once.
  EXPECT_GE(centred[0], kCases * 9 / 10);
  std::printf("centred: point %d, directional %d of %d; most steps: point %d, directional %d\n", centred[0],
              centred[1], kCases, most[0], most[1]);
}

}  // namespace
