/*
 * Turns lights, casters and catchers into the matrices that shadow drawing needs. ShadowMatrices
 * updates the catcher's mesh cache, takes its box, gets a light frame from ShadowLightXform,
 * measures the box's corners in that frame and builds a projection that just holds them.
 * GroundShadowMatrix needs no catcher and flattens onto z = 0 directly. RenderShadowTexture goes
 * by way of ShadowLightAt instead. DEFAULT_LIGHT has no table row, so it is handled before a light
 * row is read.
 */
#include "viewmodel/persp/pershado.h"

#include <algorithm>
#include <cmath>

#include "foundation/crash.h"
#include "mesh/gmcache.h"
#include "numeric/vec3.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "tracking/lights.h"
#include "viewmodel/persp/perspview.h"

namespace {

// Bounds the centring loop, so a point light whose aim does not settle still yields a frame.
constexpr int32_t kCenterSteps = 20;

Vector Corner(const Vector& lo, const Vector& hi, int32_t i) {
  // Each bit of i picks hi for one axis: i = 5 gives (hi.x, lo.y, hi.z).
  return Vector(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z);
}

int32_t LightKind(const SceneDoc& doc, int32_t light) {
  // Kind 1 is directional. Should execution go on after the assertion, any other value counts as
  // 0.
  const int32_t k = LiteRow(doc, light).Int(LITE_KIND, 0);
  ZV_ASSERT_TEXT(k == 0 || k == 1, "0");
  return k == 1 ? 1 : 0;
}

}  // namespace

Vector DefaultLightDirection() { return Vec3Unit(Vector(-0.5, 0.1, 1.0)); }

bool MeshCatchesShadows(const SceneDoc& doc, int32_t mesh) {
  return (MeshRow(doc, mesh).ShadowBits() & MESH_SHADOW_CATCH) != 0;
}
bool MeshCastsShadows(const SceneDoc& doc, int32_t mesh) {
  return (MeshRow(doc, mesh).ShadowBits() & MESH_SHADOW_CAST) != 0;
}
double MeshShadowLevel(const SceneDoc& doc, int32_t mesh) {
  // The level falls back to 0.75 when the cell holds no double.
  if (MeshRow(doc, mesh).Type(MESH_SHADOWLEVEL) != DT_DBL) return 0.75;
  return MeshRow(doc, mesh).Dbl(MESH_SHADOWLEVEL, 0.0);
}

std::vector<int32_t> ChooseShadowLights(const SceneDoc& doc) {
  const int32_t n = std::max(0, doc.GetSafeCount(A_LITE));
  auto shown = [&](int32_t l) { return LiteRow(doc, l).Int(LITE_SHOWN, 1) != 0; };
  // A lone hidden light brings in the built-in one, but two or more lights that are all hidden
  // give an empty list and so no shadow pass.
  if (n == 0 || (n == 1 && !shown(0))) return {DEFAULT_LIGHT};
  std::vector<int32_t> out;
  for (int32_t l = 0; l < n; ++l)
    if (shown(l) && LiteRow(doc, l).Int(LITE_SHADOWS, 1) != 0) out.push_back(l);
  return out;
}

void MulMatrix4f(const float a[16], const float b[16], float out[16]) {
  // Collected in a local array so that out may be the same array as a or b.
  float r[16];
  for (int c = 0; c < 4; ++c)
    for (int i = 0; i < 4; ++i) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a[4 * k + i] * b[4 * c + k];
      r[4 * c + i] = s;
    }
  for (int i = 0; i < 16; ++i) out[i] = r[i];
}

void XformToMatrix4f(const Transform& t, float out[16]) {
  for (int r = 0; r < 4; ++r) {
    // The rows of a row-vector transform become the columns of a column-vector matrix, so the
    // origin lands in out[12..14].
    for (int c = 0; c < 3; ++c) out[4 * r + c] = static_cast<float>(t.m[r][c]);
    out[4 * r + 3] = r == 3 ? 1.0f : 0.0f;
  }
}

void AimLightAtBox(const Vector& lo, const Vector& hi, const Transform& R, Transform& L, Vector corners[8]) {
  // R takes the corners to world space, where the light's origin also lies. Only that origin of
  // the incoming L is used; its axes are replaced.
  for (int32_t i = 0; i < 8; ++i) corners[i] = Corner(lo, hi, i) * R;
  L = AimPointLightView(std::vector<Vector>(corners, corners + 8), L.Origin());
}

// The same step as the shadow textures' point-light fit, over the corners.
bool CenterLightAim(int32_t iteration, const Vector corners[8], Transform& L, double ext[4]) {
  return RefinePointLightView(std::vector<Vector>(corners, corners + 8), iteration, L, ext);
}

Transform ShadowLightXform(SceneDoc& doc, int32_t light, int32_t frame, double worldSize, const Transform& R,
                           const Vector& lo, const Vector& hi, bool& directional, int32_t* steps) {
  if (steps) *steps = 0;
  Transform L;
  if (light == DEFAULT_LIGHT) {
    directional = true;
    const Vector z = DefaultLightDirection();
    const Vector x = Vec3Unit(Cross(z, Vector(0, 0, 1)));
    L.SetRow(0, x);
    L.SetRow(1, Cross(x, z));
    L.SetRow(2, z);
    // Row 2 points from the scene back to the light, so the light looks along its own -z toward
    // the world origin from 1.5 world sizes away.
    L.SetRow(3, z * (1.5 * worldSize));
    return L;
  }
  directional = LightKind(doc, light) == 1;
  L = LiteAxs(doc).GetLightXform(light, frame);
  // Parallel light keeps its direction whatever it falls on; just a point light is turned toward
  // the box.
  if (directional) return L;
  Vector corners[8];
  AimLightAtBox(lo, hi, R, L, corners);
  double ext[4];
  for (int32_t k = 0; k < kCenterSteps; ++k) {
    if (steps) *steps = k + 1;
    if (CenterLightAim(k, corners, L, ext)) break;
  }
  return L;
}

namespace {

// The light's projection over the box l..r (at unit distance for a spot or
// point light, in light units for a directional one) between n and f.
void LightFrustum(bool directional, const double l[2], const double r[2], double n, double f, float P[16]) {
  for (int i = 0; i < 16; ++i) P[i] = 0;
  // Clip x reaches -1 at l and 1 at r, so l and r must differ, as must n and f. In the directional
  // case l = -2 and r = 6 give P[0] = 0.25 and P[12] = -0.5, which take x = 6 to 1.
  P[0] = static_cast<float>(2 / (r[0] - l[0]));
  P[5] = static_cast<float>(2 / (r[1] - l[1]));
  if (directional) {
    P[10] = static_cast<float>(-2 / (f - n));
    P[12] = static_cast<float>(-(r[0] + l[0]) / (r[0] - l[0]));
    P[13] = static_cast<float>(-(r[1] + l[1]) / (r[1] - l[1]));
    P[14] = static_cast<float>(-(f + n) / (f - n));
    P[15] = 1;
  } else {
    // Clip w is -z here, and l and r are slopes x / -z, so the near distance does not enter the x
    // and y scales.
    P[8] = static_cast<float>((r[0] + l[0]) / (r[0] - l[0]));
    P[9] = static_cast<float>((r[1] + l[1]) / (r[1] - l[1]));
    P[10] = static_cast<float>(-(f + n) / (f - n));
    P[11] = -1;
    P[14] = static_cast<float>(-2 * f * n / (f - n));
  }
}

// The projection taken to texture coordinates 0..1.
void ShadowTexMatrix(bool directional, const float P[16], float T[16]) {
  for (int i = 0; i < 16; ++i) T[i] = 0;
  // Halves x and y and adds half of w, turning -1..1 into 0..1 after the divide. For a directional
  // light w is 1, so 0.5 is added to the offset; otherwise w is -z, so the half goes into the z
  // column. Depth keeps its projected range.
  T[0] = P[0] / 2;
  T[5] = P[5] / 2;
  T[10] = P[10];
  T[14] = P[14];
  if (directional) {
    T[12] = P[12] / 2 + 0.5f;
    T[13] = P[13] / 2 + 0.5f;
    T[15] = 1;
  } else {
    T[8] = (P[8] - 1) / 2;
    T[9] = (P[9] - 1) / 2;
    T[11] = -1;
  }
}

}  // namespace

bool ShadowMatrices(Perspect& view, int32_t light, int32_t mesh, int32_t catcher, int32_t frame, float mv[16],
                    float* proj) {
  if (!view.doc) return false;
  SceneDoc& doc = *view.doc;
  GMCache* c = GetMeshCache(doc, catcher, frame);
  // The cache is brought up to date before its box is read, or the fit would follow an older
  // shape.
  if (!c || !c->Usable() || !c->Update(false)) return false;
  Vector lo, hi;
  c->GetBBox(lo, hi);
  Transform R, D;
  view.MeshXformAt(catcher, frame, R);
  view.MeshXformAt(mesh, frame, D);
  bool directional = false;
  const Transform L = ShadowLightXform(doc, light, frame, view.worldSize, R, lo, hi, directional);
  const Transform Linv = Transform::Inverse(L);
  // CL carries the catcher's model points into the light's frame for the fit, ML those of the mesh
  // being drawn.
  const Transform CL = R * Linv, ML = D * Linv;
  double emin[2] = {1e30, 1e30}, emax[2] = {-1e30, -1e30};
  double depthLo = 1e300, depthHi = 0;  // distances in front of the light
  for (int32_t i = 0; i < 8; ++i) {
    const Vector p = Corner(lo, hi, i) * CL;
    if (p.z < 0) depthLo = std::min(depthLo, -p.z), depthHi = std::max(depthHi, -p.z);
    double e[2];
    if (directional) {
      e[0] = p.x, e[1] = p.y;
    } else {
      if (!(p.z < 0)) continue;
      // Extents at unit distance in front (x / -z), as the frustum takes them.
      e[0] = -p.x / p.z, e[1] = -p.y / p.z;
    }
    for (int k = 0; k < 2; ++k) emin[k] = std::min(emin[k], e[k]), emax[k] = std::max(emax[k], e[k]);
  }
  double l[2], r[2];
  for (int k = 0; k < 2; ++k) {
    double w = emax[k] - emin[k];
    // A box seen edge-on has no width and would divide by zero; it gets a window 0.025 wide.
    // Otherwise a margin of 2.5 percent is added on each side: 2..6 becomes 1.9..6.1.
    if (w == 0) w = 0.5;
    const double m = 0.025 * w;
    l[k] = emin[k] - m, r[k] = emax[k] + m;
  }
  // The view's clip distances, widened to hold the catcher: a catcher
  // farther from the light than the view's far distance would be clipped
  // out of its own map. A directional light's box may reach behind the
  // light's origin (casters up its beam), so its range starts behind it.
  double n = view.nearClip, f = view.farClip;
  if (directional) {
    // n must be set first, while f still holds the view's far distance. With near 1, far 100 and
    // depthHi 200, n becomes -300 and f 211.
    n = std::min(n, -(f + depthHi));
    f = std::max(f, 1.05 * depthHi + view.nearClip);
  } else if (depthHi > 0) {
    n = std::min(n, 0.01 * depthLo);
    f = std::max(f, 1.05 * depthHi);
  }
  float P[16];
  LightFrustum(directional, l, r, n, f, P);
  float M[16];
  XformToMatrix4f(ML, M);
  if (proj) {
    for (int i = 0; i < 16; ++i) mv[i] = M[i], proj[i] = P[i];
    return true;
  }
  float T[16];
  ShadowTexMatrix(directional, P, T);
  // Read from the right: the drawn mesh's vertex goes into the light's frame, then to the
  // catcher's texture.
  MulMatrix4f(T, M, mv);
  return true;
}

bool GroundShadowMatrix(SceneDoc& doc, int32_t light, int32_t frame, float S[16]) {
  for (int i = 0; i < 16; ++i) S[i] = 0;
  bool directional = true;
  Vector pos = Vector(-0.5, 0.1, 1.0);
  if (light != DEFAULT_LIGHT) {
    directional = LightKind(doc, light) == 1;
    pos = LiteAxs(doc).GetLightPos(light, frame);
  }
  if (directional) {
    const Vector d = -Vec3Unit(pos);
    // Light parallel to the ground never reaches it.
    if (d.z == 0) return false;
    S[0] = S[5] = S[15] = 1;
    // Slides each point along the light until z is 0; the z row stays zero. The built-in light
    // gives 0.5 and -0.1, so a point at (0, 0, 2) falls on (1, -0.2, 0).
    S[8] = static_cast<float>(-d.x / d.z);
    S[9] = static_cast<float>(-d.y / d.z);
    return true;
  }
  if (pos.z == 0) return false;
  // A projection from pos with w = pos.z - z. From a light at (0, 0, 10) the point (1, 0, 5) gets
  // x = 10 and w = 5, and lands at x = 2.
  S[0] = S[5] = S[15] = static_cast<float>(pos.z);
  S[8] = static_cast<float>(-pos.x);
  S[9] = static_cast<float>(-pos.y);
  S[11] = -1;
  return true;
}

ShadowLight ShadowLightAt(SceneDoc& doc, int32_t light, int32_t frame) {
  ShadowLight s;
  if (light == DEFAULT_LIGHT) {
    s.directional = true;
    s.pos = DefaultLightDirection();
    return s;
  }
  s.directional = LightKind(doc, light) == 1;
  // For a directional light pos serves as a direction, for a point light as a place.
  s.pos = LiteAxs(doc).GetLightPos(light, frame);
  return s;
}

bool RenderShadowTexture(SceneDoc& doc, int32_t light, int32_t catcher, int32_t frame, int32_t resolution,
                         int32_t color, std::string* why, ParallelTaskPool* pool, ShadowTexResult* result) {
  // The row is checked here because ShadowLightAt reads it at once; DEFAULT_LIGHT is let through
  // as it has no row.
  if (light != DEFAULT_LIGHT && (light < 0 || light >= doc.GetSafeCount(A_LITE))) {
    if (why) *why = "no such light";
    return false;
  }
  return RenderShadowTexture(doc, ShadowLightAt(doc, light, frame), catcher, frame, resolution, color, why, pool,
                             result);
}
