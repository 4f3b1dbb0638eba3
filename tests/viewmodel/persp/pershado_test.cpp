// The perspective view's shadow numbers: the light matrices fitted to a
// catcher checked in numpy (the catcher's box fills the map with its margin,
// the light sits at the eye or along +Z, the texture matrix is the clip
// position taken to 0..1, caster and catcher share the light), the point
// light's aim stopping within its steps, the ground projections and the
// light choice.
#include "viewmodel/persp/pershado.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mesh/gmcache.h"
#include "mesh/testkit.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/lights.h"
#include "viewmodel/persp/perspview.h"

namespace {

using meshtest::MeshScene;

// Row creation and all its fields go through one Fill. The returned row number is what the tests
// pass on as the light, so in a fresh scene the first light is 0, the next 1.
int32_t AddLight(MeshScene& s, int32_t kind, const Vector& pos, int32_t shown = 1, int32_t casts = 1) {
  int32_t l = -1;
  s.Fill([&] {
    l = LiteAxs(s.doc).NewLight();
    s.doc.SetInt(kind, A_LITE, l, LITE_KIND);
    s.doc.SetInt(2, A_LITE, l, LITE_TIMODE);
    s.doc.SetVector(pos, A_LITE, l, LITE_POS);
    s.doc.SetInt(shown, A_LITE, l, LITE_SHOWN);
    s.doc.SetInt(casts, A_LITE, l, LITE_SHADOWS);
  });
  return l;
}

// half multiplies the corners that Box gives, axis by axis, before centre is added, so a zero
// component makes a flat sheet.
int32_t AddBoxMesh(MeshScene& s, const Vector& centre, const Vector& half, const char* name) {
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  for (Vector& p : v) p = centre + CompMul(p, half);
  return s.AddMesh(v, f, name);
}

// The placement is written for frame 0, the frame that the matrix calls below ask for.
void Place(MeshScene& s, int32_t m, const Vector& ang, const Vector& origin) {
  s.Fill([&] { zv::SetMeshWTrans(s.doc, m, 0, meshtest::MakeXf(ang, origin)); });
}

// Despite the name the elements are 8-byte doubles, raw and without a header, because the peer
// reads them back with np.float64.
void WriteFloats(const std::string& path, const std::vector<double>& v) {
  std::ofstream o(path, std::ios::binary);
  o.write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(v.size() * 8));
}

// Prints the worst errors: margin, eye, texture, shared light, centring.
const char* kPeer = R"(
import sys, numpy as np
d = sys.argv[1]; kind = sys.argv[2]
a = np.fromfile(d + '/in.bin', dtype=np.float64)
MVc = a[0:16].reshape(4, 4).T; P = a[16:32].reshape(4, 4).T; T = a[32:48].reshape(4, 4).T
MVb = a[48:64].reshape(4, 4).T
lo, hi = a[64:67], a[67:70]
R = a[70:82].reshape(4, 3); B = a[82:94].reshape(4, 3); light = a[94:97]
def h(p): return np.append(p, 1.0)
def world(X, p): return p @ X[:3] + X[3]
corners = np.array([[hi[0] if i & 1 else lo[0], hi[1] if i & 2 else lo[1], hi[2] if i & 4 else lo[2]] for i in range(8)])
clip = np.array([P @ MVc @ h(c) for c in corners]); ndc = clip[:, :3] / clip[:, 3:]
margin = max(abs(ndc[:, 0].max() - 1 / 1.05), abs(ndc[:, 0].min() + 1 / 1.05),
             abs(ndc[:, 1].max() - 1 / 1.05), abs(ndc[:, 1].min() + 1 / 1.05))
depth_ok = int(np.all(np.abs(ndc[:, 2]) < 1))
# The light: a point light at the eye, a directional one along +Z of the eye.
Rinv = np.linalg.inv(np.vstack([np.hstack([R[:3], np.zeros((3, 1))]), np.append(R[3], 1)]))
if kind == 'point':
    eye = MVc @ (np.append(light, 1) @ Rinv)
    eye_err = np.abs(eye[:3]).max()
else:
    dm = (np.append(light / np.linalg.norm(light), 0) @ Rinv)
    e = MVc @ dm
    eye_err = np.abs(e[:3] - np.array([0, 0, 1])).max()
tex = np.array([T @ h(c) for c in corners]); st = tex[:, :2] / tex[:, 3:]
tex_err = np.abs(st - (ndc[:, :2] + 1) / 2).max()
box = np.array([[1 if i & 1 else -1, 1 if i & 2 else -1, 1 if i & 4 else -1] for i in range(8)], float) * 1.5
shared = 0.0
for p in box:
    w = world(B, p)
    pc = np.append(w, 1) @ Rinv
    shared = max(shared, np.abs(MVb @ h(p) - MVc @ pc).max())
centre = abs(P[0, 2]) + abs(P[1, 2]) if kind == 'point' else 0.0
print('%.9g %.9g %.9g %.9g %.9g %d' % (margin, eye_err, tex_err, shared, centre, depth_ok))
)";

// light is a position for kind 0 and a direction for kind 1. For kind -1 it is not used; the test
// takes DefaultLightDirection() instead.
struct MatCase {
  const char* name;
  int32_t kind;  // 0 point, 1 directional, -1 the built-in light
  Vector light;
  double farClip = 400;  // the view's; a short one must not clip the catcher
};

class ShadowMatricesPeer : public ::testing::TestWithParam<MatCase> {};

// The matrices, the catcher's box, both placements and the light go to in.bin as 97 doubles. The
// Python peer rebuilds the same geometry on its own and prints five worst errors and a depth flag,
// which are then held to tolerances.
TEST_P(ShadowMatricesPeer, AgreeWithNumpy) {
  const MatCase& c = GetParam();
  MeshScene s;
  const int32_t catcher = AddBoxMesh(s, Vector(0, 0, 0), Vector(10, 6, 0.2), "Catcher");
  Place(s, catcher, Vector(0.1, -0.05, 0.3), Vector(1, 2, 0));
  const int32_t box = AddBoxMesh(s, Vector(0, 0, 0), Vector(1.5, 1.5, 1.5), "Box");
  Place(s, box, Vector(0.2, 0.4, 0.1), Vector(-2, 1, 4));
  const int32_t light = c.kind < 0 ? DEFAULT_LIGHT : AddLight(s, c.kind, c.light);
  Perspect v(nullptr, &s.doc, PERSPECT_PARAM_BASE, nullptr);
  v.nearClip = 0.5, v.farClip = c.farClip, v.worldSize = 60;
  float mvc[16], P[16], T[16], mvb[16], Pb[16];
  ASSERT_TRUE(ShadowMatrices(v, light, catcher, catcher, 0, mvc, P));
  // With a null projection the one matrix returned must carry the whole path from mesh to texture
  // coordinates, which the peer checks as T against P times MVc.
  ASSERT_TRUE(ShadowMatrices(v, light, catcher, catcher, 0, T, nullptr));
  // The box is the mesh being drawn but the catcher still decides the fit, so Pb must equal P to
  // the last bit.
  ASSERT_TRUE(ShadowMatrices(v, light, box, catcher, 0, mvb, Pb));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(P[i], Pb[i]) << "one projection for every mesh of a map";
  // The cache is brought up to date before its box is read. The box is in the catcher's own
  // coordinates, which is why the peer can put its corners straight through mvc.
  GMCache* gc = GetMeshCache(s.doc, catcher, 0);
  ASSERT_TRUE(gc && gc->Update(false));
  Vector lo, hi;
  gc->GetBBox(lo, hi);
  std::vector<double> in;
  // The order here is a contract with the slices in the peer: mvc at 0, P at 16, T at 32, mvb at
  // 48, then the box at 64. A change on one side needs the same change on the other.
  for (const float* m : {mvc, P, T, mvb})
    for (int i = 0; i < 16; ++i) in.push_back(m[i]);
  in.insert(in.end(), {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z});
  // Catcher first, then box, at offsets 70 and 82. Each is 4 rows of 3 with the origin in the last
  // row, for points written as row vectors.
  for (int32_t m : {catcher, box}) {
    Transform t;
    v.MeshXformAt(m, 0, t);
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 3; ++k) in.push_back(t.m[r][k]);
  }
  const Vector L = c.kind < 0 ? DefaultLightDirection() : c.light;
  in.insert(in.end(), {L.x, L.y, L.z});
  const std::string d = s.dir.Path();
  WriteFloats(d + "/in.bin", in);
  {
    // The inner block closes the stream, so the script is fully on disk before the interpreter
    // starts.
    std::ofstream py(d + "/peer.py");
    py << kPeer;
  }
  // Only kind 0 is sent as "point"; the built-in light takes the directional branch like kind 1.
  const std::string cmd = "/usr/bin/python3 '" + d + "/peer.py' '" + d + "' " + (c.kind == 0 ? "point" : "dir") +
                          " > '" + d + "/out.txt'";
  // A machine without Python or numpy skips the case instead of failing it.
  if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "numpy did not run";
  double margin, eye, tex, shared, centre;
  int depthOk = 0;
  FILE* f = std::fopen((d + "/out.txt").c_str(), "r");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fscanf(f, "%lf %lf %lf %lf %lf %d", &margin, &eye, &tex, &shared, &centre, &depthOk), 6);
  std::fclose(f);
  // The box should reach 1 / 1.05 = 0.952 on all four sides of clip space. That leaves 0.048 at
  // each side, which is 2.5 % of the box's own width of 1.905.
  EXPECT_LT(margin, 1e-4) << "the catcher's box fills the map within its 2.5 % margins";
  EXPECT_LT(eye, 1e-4) << "the light at the eye (point) or along +Z (directional)";
  EXPECT_LT(tex, 1e-5) << "texture matrix = clip position taken to 0..1";
  // Each box corner goes to eye space twice, through mvb directly and through the world and the
  // catcher's coordinates with mvc. The two agree only if both matrices hold the same light
  // placement.
  EXPECT_LT(shared, 1e-3) << "caster and catcher seen by the same light";
  // For directional lights the peer prints 0 here, so this bound tests point lights only.
  EXPECT_LT(centre, 1e-5) << "the point light's frustum is centred";
  EXPECT_EQ(depthOk, 1);
}

// The ShortFar cases repeat a light with a far clip of 5. The point light is about 16 units from
// the catcher's origin, so the depth check would fail if the view's far clip were used as it
// stands.
INSTANTIATE_TEST_SUITE_P(Lights, ShadowMatricesPeer,
                         ::testing::Values(MatCase{"Point", 0, Vector(4, -3, 15)},
                                           MatCase{"PointLow", 0, Vector(-25, 10, 6)},
                                           MatCase{"Directional", 1, Vector(-40, 30, 100)},
                                           MatCase{"BuiltIn", -1, Vector()},
                                           MatCase{"PointShortFar", 0, Vector(4, -3, 15), 5},
                                           MatCase{"DirectionalShortFar", 1, Vector(-40, 30, 100), 5}),
                         [](const auto& i) { return std::string(i.param.name); });

// The point light's aim stops within its 20 steps, nearly always centred
// (the frustum is fitted to the corners as they end either way).
TEST(PerShado, PointAimStopsWithinItsSteps) {
  // The fixed seed makes repeated runs of one build draw the same 300 cases.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(-1, 1);
  int32_t most = 0, centred = 0;
  constexpr int kCases = 300;
  for (int k = 0; k < kCases; ++k) {
    MeshScene s;
    // Half sizes run from 1 to 10 across and 0.1 to 1.1 in height, so the catchers are mostly
    // slabs.
    const Vector half(1 + 9 * std::fabs(u(rng)), 1 + 9 * std::fabs(u(rng)), 0.1 + std::fabs(u(rng)));
    const Vector lo = -half, hi = half;
    const Transform R = meshtest::MakeXf(Vector(0.3 * u(rng), 0.3 * u(rng), 3 * u(rng)), Vector(5 * u(rng), 5 * u(rng), 0));
    const int32_t l = AddLight(s, 0, Vector(20 * u(rng), 20 * u(rng), 5 + 20 * std::fabs(u(rng))));
    // Starts as true so that the check below proves the call cleared it for a point light.
    bool directional = true;
    int32_t steps = 0;
    const Transform L = ShadowLightXform(s.doc, l, 0, 100, R, lo, hi, directional, &steps);
    EXPECT_FALSE(directional);
    EXPECT_LE(steps, 20);
    Vector corners[8];
    Transform A = L;
    double ext[4];
    for (int i = 0; i < 8; ++i)
      corners[i] = Vector(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z) * R;
    // The corners are already in world space, and A starts from the aim found above, so this asks
    // whether that aim counts as centred or can still be made so.
    centred += CenterLightAim(20, corners, A, ext);
    most = std::max(most, steps);
  }
  // 300 * 97 / 100 allows at most 9 cases that do not end centred.
  EXPECT_GE(centred, kCases * 97 / 100);
  std::printf("centred %d of %d, most centring steps %d\n", centred, kCases, most);
}

// The ground projections put every point on z = 0 along the light.
TEST(PerShado, GroundShadowMatrixFlattensAlongTheLight) {
  MeshScene s;
  struct Case {
    int32_t kind;
    Vector pos;
    bool draws;
  };
  // The two cases that must not draw have no usable projection: a point light at height 0 would
  // pull every point onto itself, and a direction with z = 0 never meets the floor.
  const Case cases[] = {{0, Vector(3, -2, 12), true},  {1, Vector(-1, 2, 4), true}, {0, Vector(3, 4, 0), false},
                        {1, Vector(1, 1, 0), false},    {-1, Vector(), true}};
  for (const Case& c : cases) {
    const int32_t l = c.kind < 0 ? DEFAULT_LIGHT : AddLight(s, c.kind, c.pos);
    float S[16];
    ASSERT_EQ(GroundShadowMatrix(s.doc, l, 0, S), c.draws);
    if (!c.draws) continue;
    for (const Vector& p : {Vector(1, 2, 3), Vector(-4, 0.5, 7), Vector(2, -3, 0.25)}) {
      // S is column-major, with the translation in 12 to 14. For the point light at (3, -2, 12),
      // the point (1, 2, 3) lands at 12 / 9 of its way from the light, which is (0.333, 3.333, 0)
      // after the division by w.
      const double x = S[0] * p.x + S[4] * p.y + S[8] * p.z + S[12];
      const double y = S[1] * p.x + S[5] * p.y + S[9] * p.z + S[13];
      const double z = S[2] * p.x + S[6] * p.y + S[10] * p.z + S[14];
      const double w = S[3] * p.x + S[7] * p.y + S[11] * p.z + S[15];
      const Vector q(x / w, y / w, z / w);
      EXPECT_NEAR(q.z, 0, 1e-6);
      // Along the light: q - p parallel to the direction (directional) or
      // to p - light (point).
      const Vector dir = c.kind == 0 ? p - c.pos : (c.kind < 0 ? Vector(-0.5, 0.1, 1.0) : c.pos);
      // The cross product grows with both lengths, so the bound grows with them too; the added 1
      // keeps it usable for short moves.
      EXPECT_LT(Cross(q - p, dir).Length(), 1e-4 * (1 + (q - p).Length() * dir.Length()));
    }
  }
}

// Which lights cast: the built-in one with no light or one hidden light.
TEST(PerShado, ChooseShadowLights) {
  struct L {
    int32_t shown, casts;
  };
  // want lists light rows in ascending order. In the last case row 1 is hidden and row 2 does not
  // cast, which leaves 0 and 3.
  struct Case {
    std::vector<L> lights;
    std::vector<int32_t> want;
  };
  const Case cases[] = {
      {{}, {DEFAULT_LIGHT}},
      {{{0, 1}}, {DEFAULT_LIGHT}},
      {{{1, 1}}, {0}},
      {{{1, 0}}, {}},
      {{{0, 1}, {0, 1}}, {}},
      {{{1, 1}, {0, 1}, {1, 0}, {1, 1}}, {0, 3}},
  };
  for (const Case& c : cases) {
    // A new scene for each case keeps the row numbers starting at 0, as want expects.
    MeshScene s;
    for (const L& l : c.lights) AddLight(s, 0, Vector(0, 0, 10), l.shown, l.casts);
    EXPECT_EQ(ChooseShadowLights(s.doc), c.want) << c.lights.size() << " lights";
  }
}

// The two matrices do not commute, so a swapped order shows up: b * a would give (2y + 2, 2x + 1,
// 2z + 3). All values are small integers, so exact comparison is fine.
TEST(PerShado, MulMatrix4fIsTheColumnMajorProduct) {
  // a: scale by 2 then move by (1, 2, 3); b: swap x and y.
  const float a[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  const float b[16] = {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float o[16];
  MulMatrix4f(a, b, o);
  // (a * b) (x, y, z) = a (y, x, z) = (2y + 1, 2x + 2, 2z + 3).
  const float want[16] = {0, 2, 0, 0, 2, 0, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(o[i], want[i]) << i;
}

// The light row's form reads the light's kind and position.
TEST(PerShado, ShadowTextureFromLightRow) {
  MeshScene s;
  const int32_t plane = AddBoxMesh(s, Vector(), Vector(10, 10, 0), "Catcher");
  const int32_t l = AddLight(s, 1, Vector(0, 0, 50));
  ShadowTexResult r;
  std::string why;
  ASSERT_TRUE(RenderShadowTexture(s.doc, l, plane, 0, 256, 0, &why, nullptr, &r)) << why;
  EXPECT_EQ(r.width, 256);
  EXPECT_EQ(r.height, 256);
  // The scene has a single light, so row 7 does not exist. The call must return false and replace
  // why with the reason.
  EXPECT_FALSE(RenderShadowTexture(s.doc, 7, plane, 0, 256, 0, &why));
  EXPECT_EQ(why, "no such light");
}

}  // namespace
