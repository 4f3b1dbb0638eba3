/*
 * Renders the shadows that fall on one catcher mesh as an image seen from a light, and makes that
 * image the catcher's texture. RenderShadowTexture drives the work: FitShadowLightView centres a
 * light frame on the catcher's world vertices, ShadowTextureSize picks the pixels, and one
 * ShadowProjection built from both serves the drawing and the texture coordinates, so the two
 * agree. The catcher is drawn before the casters because they are judged against its depth. The
 * document is edited only after the drawing has succeeded. Points are row vectors: rows 0 to 2 of
 * a frame are its axes, row 3 its origin.
 */
#include "render/shadowtex.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "foundation/parallel.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "numeric/vec3.h"
#include "render/fragbuf.h"
#include "render/meshvtx.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

namespace {

// Largest |min + max| that counts as centred: radians in the point fit, world lengths in the
// directional one.
constexpr double kCentred = 1e-6;
constexpr int32_t kPointSteps = 12, kDirSteps = 10;
constexpr int32_t kCastBit = 2;

bool Fail(std::string* why, const char* text) {
  if (why) *why = text;
  return false;
}

// X and Y rebuilt from Z with world Z up; a Z along world Z takes world Y
// as its up instead.
void AxesFromZ(Transform& t, const Vector& z) {
  // With z = (0, 0, 1) this cross product is zero, so the next line takes (0, 1, 0) x z = (1, 0,
  // 0), and y becomes (0, 1, 0). Row 3 is left alone, so a caller's origin survives.
  Vector x = Vec3Unit(Cross(Vector(0, 0, 1), z));
  if (x.Length() == 0) x = Vec3Unit(Cross(Vector(0, 1, 0), z));
  t.SetRow(0, x);
  t.SetRow(1, Cross(z, x));
  t.SetRow(2, z);
}

// p in the frame's axes, relative to its origin.
Vector InFrame(const Transform& t, const Vector& p) {
  // Dot products with the rows stand in for the inverse transform, which holds only while the axes
  // are orthonormal.
  const Vector d = p - t.Origin();
  return Vector(Dot(d, t.Row(0)), Dot(d, t.Row(1)), Dot(d, t.Row(2)));
}

// Rotates the frame's axes only (no origin) on a vector in its space.
Vector ToWorldDir(const Transform& t, const Vector& d) { return t.Row(0) * d.x + t.Row(1) * d.y + t.Row(2) * d.z; }

// Memory from aligned_alloc has to go back through free, not delete.
struct AlignedFree {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
std::unique_ptr<T, AlignedFree> Aligned(int64_t n) {
  // aligned_alloc wants a size that is a multiple of the alignment: 17 int32 are 68 bytes and
  // become 128. The memory comes uninitialised, and the pointer is null on failure.
  const size_t bytes = (static_cast<size_t>(std::max<int64_t>(n, 1)) * sizeof(T) + 63) & ~size_t{63};
  return std::unique_ptr<T, AlignedFree>(static_cast<T*>(std::aligned_alloc(64, bytes)));
}

// Directional light: every vertex visible, orthographic pixels.
class ParallelShadowDirVertex : public ParallelTask {
 public:
  // One of the two position arrays is set; the doubles win when both are.
  const double* vtxD = nullptr;
  const float* vtxF = nullptr;
  Transform xf;
  const ShadowProjection* proj = nullptr;
  float* screen = nullptr;
  uint8_t* vis = nullptr;

  void Run(int first, int count, int) override {
    for (int32_t i = first; i < first + count; ++i) {
      const Vector p = vtxD ? Vector::FromArray(vtxD + 3 * int64_t(i))
                            : Vector(vtxF[3 * int64_t(i)], vtxF[3 * int64_t(i) + 1], vtxF[3 * int64_t(i) + 2]);
      // The result can be ignored: Project refuses points only in its perspective branch, and this
      // task is used for directional lights.
      double px, py, z;
      proj->Project(p * xf, px, py, z);
      float* o = screen + 3 * int64_t(i);
      o[0] = static_cast<float>(px);
      o[1] = static_cast<float>(py);
      o[2] = static_cast<float>(z);
    }
    // Chunks start on multiples of 64, so whole bytes belong to one chunk.
    for (int32_t i = first; i < first + count; i += 8) {
      const int32_t len = std::min(8, first + count - i);
      // A short last byte gets only its own bits: 3 vertices left give 0b111, and the bits past
      // the end stay clear.
      vis[i >> 3] = static_cast<uint8_t>((1u << len) - 1);
    }
  }
};

}  // namespace

// The faces of one mesh into the fragment buffer, one lane a worker.
class ParallelShadowFragl : public ParallelTask {
 public:
  FragBuffer* buf = nullptr;
  const MeshFace* faces = nullptr;
  const float* screen = nullptr;
  const uint8_t* vis = nullptr;
  int32_t vertices = 0;
  int32_t color = 0;

  void Run(int first, int count, int worker) override {
    // The range test comes before the bit is read, so a face naming a vertex outside the mesh is
    // dropped without touching memory past the arrays.
    auto visible = [&](int32_t v) { return v >= 0 && v < vertices && ((vis[v >> 3] >> (v & 7)) & 1); };
    for (int32_t f = first; f < first + count; ++f) {
      const MeshFace& face = faces[f];
      // A face with one corner the projection refused is left out whole; nothing is clipped at the
      // near distance.
      if (!visible(face.v[0]) || !visible(face.v[1]) || !visible(face.v[2])) continue;
      FragVertex t[3];
      for (int k = 0; k < 3; ++k) {
        const float* p = screen + 3 * int64_t(face.v[k]);
        t[k] = FragVertex{MeshRoundPixel(p[0]), MeshRoundPixel(p[1]), p[2]};
      }
      FragTriangle(*buf, t, color, SPAN_ZWRITE, worker);
    }
  }
};

// ---------------------------------------------------------------- fits

Transform AimPointLightView(const std::vector<Vector>& world, const Vector& light) {
  Vector sum;
  // Unit directions are summed, so each vertex pulls equally however far it lies from the light. Z
  // is set against the sum because the view looks along -Z.
  for (const Vector& w : world) sum += Vec3Unit(w - light);
  Transform t;
  AxesFromZ(t, -Vec3Unit(sum));
  t.SetRow(3, light);
  return t;
}

// Measures the angles in the frame as it comes in, then turns the frame towards their middle; the
// origin stays at the light.
bool RefinePointLightView(const std::vector<Vector>& world, int32_t iteration, Transform& frame, double ext[4]) {
  double lo[2] = {1e10, 1e10}, hi[2] = {-1e10, -1e10};
  int32_t behind = 0;
  for (const Vector& w : world) {
    const Vector p = InFrame(frame, w);
    const double len = p.Length();
    const double r = len > 0 ? 1 / len : 0;
    // x and y are negated so that the angle is the tilt to give Z. A point at (-1, 0, -1) measures
    // 45 degrees across; a full step makes d parallel to (1, 0, 1), and the view along -d then
    // runs through the point.
    const double a[2] = {std::atan2(-p.x * r, -p.z * r), std::atan2(-p.y * r, -p.z * r)};
    for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], a[k]), hi[k] = std::max(hi[k], a[k]);
    if (p.z * r > 0) ++behind;
  }
  ext[0] = lo[0], ext[1] = hi[0], ext[2] = lo[1], ext[3] = hi[1];
  const bool centred = std::fabs(hi[0] + lo[0]) <= kCentred && std::fabs(hi[1] + lo[1]) <= kCentred;
  double gx = std::tan((lo[0] + hi[0]) / 2), gy = std::tan((lo[1] + hi[1]) / 2);
  // Steps 0 to 7 take three quarters of the correction, later ones the whole.
  if (iteration < 8) gx *= 0.75, gy *= 0.75;
  Vector d = Vec3Unit(Vector(gx, gy, 1));
  // With more than three vertices behind the view the frame is turned to face the other way.
  if (behind > 3) d = -d;
  AxesFromZ(frame, Vec3Unit(ToWorldDir(frame, d)));
  return centred;
}

Transform AimDirLightView(const std::vector<Vector>& world, const Vector& light) {
  Transform t;
  AxesFromZ(t, -Vec3Unit(light));
  t.SetRow(3, light);
  // Without vertices there is no mean, and the division by n below would be by zero.
  if (world.empty()) return t;
  double mx = 0, my = 0;
  for (const Vector& w : world) mx += Dot(t.Row(0), w - light), my += Dot(t.Row(1), w - light);
  const double n = static_cast<double>(world.size());
  // Moves the origin sideways to the mean of the vertices; it keeps its place along Z.
  t.SetRow(3, light + t.Row(0) * (mx / n) + t.Row(1) * (my / n));
  return t;
}

bool RefineDirLightView(const std::vector<Vector>& world, Transform& frame, double ext[4]) {
  double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
  for (const Vector& w : world) {
    const Vector p = InFrame(frame, w);
    lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
    lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
  }
  ext[0] = lo[0], ext[1] = hi[0], ext[2] = lo[1], ext[3] = hi[1];
  const bool centred = std::fabs(hi[0] + lo[0]) <= kCentred && std::fabs(hi[1] + lo[1]) <= kCentred;
  // The axes are fixed, so one shift to the middle is exact but for rounding: x from -1 to 5 moves
  // the origin by 2, and the next step measures -3 to 3 and reports it centred.
  frame.SetRow(3, frame.Origin() + frame.Row(0) * ((lo[0] + hi[0]) / 2) + frame.Row(1) * ((lo[1] + hi[1]) / 2));
  return centred;
}

ShadowLightView FitShadowLightView(const std::vector<Vector>& world, const Vector& light, bool directional) {
  ShadowLightView v;
  double e[4] = {};
  if (directional) {
    v.frame = AimDirLightView(world, light);
    while (v.steps < kDirSteps) {
      ++v.steps;
      if ((v.centred = RefineDirLightView(world, v.frame, e))) break;
    }
    // The larger side is taken, so the image, symmetric about the axis, holds both ends even when
    // they differ slightly.
    v.hx = std::max(e[1], -e[0]);
    v.hy = std::max(e[3], -e[2]);
    // Project does not read the near distance for a directional light.
    v.nearDist = -1e6;
    return v;
  }
  v.frame = AimPointLightView(world, light);
  Vector lo(1e300, 1e300, 1e300), hi(-1e300, -1e300, -1e300);
  for (const Vector& w : world) {
    lo = Vector(std::min(lo.x, w.x), std::min(lo.y, w.y), std::min(lo.z, w.z));
    hi = Vector(std::max(hi.x, w.x), std::max(hi.y, w.y), std::max(hi.z, w.z));
  }
  while (v.steps < kPointSteps) {
    // The index is passed before it is raised, so the steps run from 0 to 11.
    if ((v.centred = RefinePointLightView(world, v.steps++, v.frame, e))) break;
  }
  // Not centred within the steps: the extents of the frame as it ended, so
  // the image still holds every vertex.
  if (!v.centred) {
    // A copy is refined because only the measured extents are wanted; turning v.frame again would
    // make them stale.
    Transform last = v.frame;
    RefinePointLightView(world, kPointSteps, last, e);
  }
  // Angles become tangents here, the half-extents of an image plane at distance 1.
  v.hx = std::tan(std::max(e[1], -e[0]));
  v.hy = std::tan(std::max(e[3], -e[2]));
  // A thousandth of the distance from the light to the middle of the vertices' box: 20 units away
  // gives 0.02.
  v.nearDist = 0.001 * (light - (lo + hi) * 0.5).Length();
  return v;
}

void ShadowTextureSize(double hx, double hy, int32_t resolution, int32_t& width, int32_t& height, double& hxm,
                       double& hym) {
  // Both axes get the same margin, 5 % of the mean half-extent. For hx 3 and hy 1 it is 0.1,
  // giving 3.1 and 1.1; at resolution 512 the height is 512 and the width 1443, rounded up to
  // 1444.
  const double m = 0.05 * (hx + hy) / 2;
  hxm = hx + m, hym = hy + m;
  auto longer = [&](double ratio) {
    const double n = std::nearbyint(ratio * resolution);
    // Written as a negation so that NaN is caught too. The value returned is above
    // kShadowTexMaxSide, so the caller refuses the size, and the cast below cannot overflow.
    if (!(n < 4.0 * kShadowTexMaxSide)) return int32_t{4 * kShadowTexMaxSide};
    return static_cast<int32_t>((static_cast<int64_t>(n) + 3) & ~int64_t{3});
  };
  if (hym > hxm) {
    width = resolution;
    height = longer(hym / hxm);
  } else {
    // A square view lands here, and its width is still rounded: resolution 510 gives 512 by 510.
    height = resolution;
    width = longer(hxm / hym);
  }
}

// ---------------------------------------------------------------- projection

bool ShadowProjection::Project(const Vector& p, double& px, double& py, double& depth) const {
  double xn, yn;
  if (directional) {
    // A directional frame looks along +Z, a point light's along -Z, so x is mirrored to keep the
    // image the same way round.
    xn = -sx * p.x;
    yn = sy * p.y;
    depth = p.z;
  } else {
    depth = -p.z;
    // The negated test also refuses NaN. On false, px and py are left unset.
    if (!(depth > nearDist)) return false;
    xn = sx * p.x / depth;
    yn = sy * p.y / depth;
  }
  // Pixel centres lie on whole numbers: -1 to 1 maps to -0.5 to width - 0.5, so the middle of 512
  // pixels is 255.5.
  px = (1 + xn) * width / 2 - 0.5;
  py = (1 + yn) * height / 2 - 0.5;
  return true;
}

bool ShadowProjection::TexCoord(const Vector& p, double& u, double& v) const {
  double xn, yn;
  if (directional) {
    xn = -sx * p.x;
    yn = sy * p.y;
  } else {
    const double z = -p.z;
    // Only the plane through the light is refused, as it would divide by zero; unlike Project,
    // there is no near test.
    if (z == 0) {
      u = v = 0.5;
      return false;
    }
    xn = sx * p.x / z;
    yn = sy * p.y / z;
  }
  // Fragment row y is memory row height - 1 - y.
  u = 0.5 + 0.5 * xn;
  v = 0.5 - 0.5 * yn;
  return true;
}

// ---------------------------------------------------------------- drawing

bool RenderShadowMesh(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& lightFrame,
                      const ShadowProjection& proj, int32_t color, FragBuffer& buf) {
  GMCache* c = PassMeshCache(doc, mesh, frame);
  if (!c || !c->Usable() || !c->Update(false)) return false;
  const int32_t n = c->vertexCount, nf = c->faceCount;
  // A mesh with nothing to draw counts as success; false is kept for one whose data cannot be had.
  if (n <= 0 || nf <= 0) return true;
  const double* vd = c->posD.get();
  const float* vf = vd ? nullptr : c->posF.get();
  if (!vd && !vf) return false;
  if (!MeshRow(doc, mesh).FaceList()) return true;
  const MeshFace* faces = MeshRow(doc, mesh).FaceRecords();
  if (!faces) return true;
  // From mesh space to world, then into the light's frame.
  const Transform M = zv::GetMeshWTrans(doc, mesh, frame) * Transform::Inverse(lightFrame);
  const int32_t workers = MeshPassWorkers(buf.pool);
  MeshVtxArrays a;
  if (!a.Alloc(n, MVOUT_FLOAT3)) return false;
  // Both branches fill the same screen and vis arrays, so the face pass below need not know the
  // kind of light.
  if (proj.directional) {
    ParallelShadowDirVertex t;
    t.vtxD = vd;
    t.vtxF = vf;
    t.xf = M;
    t.proj = &proj;
    t.screen = static_cast<float*>(a.screen);
    t.vis = a.vis;
    RunMeshPass(t, n, MeshPassQuantum(n, 4, workers, true), buf.pool);
  } else {
    ParallelCMeshVertex t;
    t.vtxD = vd;
    t.vtxF = vf;
    t.xf = M;
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 3; ++k) t.xff[3 * r + k] = static_cast<float>(M.m[r][k]);
    t.mx = static_cast<float>(proj.sx);
    t.my = static_cast<float>(proj.sy);
    t.mz = -1.0f;
    t.nearDepth = static_cast<float>(proj.nearDist);
    // The float values repeat Project's arithmetic multiplied out: for width 512, (1 + xn) * 256 -
    // 0.5 is xn * 256 + 255.5. A change to Project must be made here too, or the image and the
    // texture coordinates drift apart.
    t.ax = static_cast<float>(proj.width / 2.0);
    t.ay = static_cast<float>(proj.height / 2.0);
    t.tx = static_cast<float>(proj.width / 2.0 - 0.5);
    t.ty = static_cast<float>(proj.height / 2.0 - 0.5);
    t.vis = a.vis;
    t.cam = a.cam;
    t.screen = a.screen;
    t.mode = MVOUT_FLOAT3;
    RunMeshPass(t, n, MeshPassQuantum(n, 4, workers, true), buf.pool);
  }
  ParallelShadowFragl f;
  f.buf = &buf;
  f.faces = faces;
  f.screen = a.Floats();
  f.vis = a.vis;
  f.vertices = n;
  f.color = color;
  RunMeshPass(f, nf, MeshPassQuantum(nf, 4, workers, false), buf.pool);
  buf.Render();
  return true;
}

void SetShadowTexCoords(SceneDoc& doc, int32_t mesh, int32_t frame, const Transform& lightFrame,
                        const ShadowProjection& proj) {
  const Transform M = zv::GetMeshWTrans(doc, mesh, frame) * Transform::Inverse(lightFrame);
  const Vector scale = zv::GetMeshScale(doc, mesh);
  const int32_t n = zv::NMeshVtx(doc, mesh);
  zv::ClearVtxTexCo(doc, mesh);
  for (int32_t i = 0; i < n; ++i) {
    double u, v;
    // The result is ignored: a vertex in the light's own plane gets (0.5, 0.5).
    proj.TexCoord(CompMul(zv::GetMeshVtx(doc, mesh, i), scale) * M, u, v);
    zv::SetMeshTexCo(doc, mesh, i, Point(u, v));
  }
}

// ---------------------------------------------------------------- the texture

bool RenderShadowTexture(SceneDoc& doc, const ShadowLight& light, int32_t catcher, int32_t frame, int32_t resolution,
                         int32_t color, std::string* why, ParallelTaskPool* pool, ShadowTexResult* result) {
  const int32_t meshes = TableRows(doc, A_MESH);
  if (catcher < 0 || catcher >= meshes) return Fail(why, "no such mesh");
  if (resolution <= 0 || resolution > kShadowTexMaxSide) return Fail(why, "resolution must be 1 to 16384");
  const int32_t nv = zv::NMeshVtx(doc, catcher);
  if (nv <= 0) return Fail(why, "the catcher mesh has no vertices");
  const bool directional = light.directional;
  const Vector L = light.pos;
  if (directional && L.Length() == 0) return Fail(why, "the directional light has no direction");
  try {
    const Transform W = zv::GetMeshWTrans(doc, catcher, frame);
    const Vector scale = zv::GetMeshScale(doc, catcher);
    std::vector<Vector> world(static_cast<size_t>(nv));
    for (int32_t i = 0; i < nv; ++i) world[static_cast<size_t>(i)] = CompMul(zv::GetMeshVtx(doc, catcher, i), scale) * W;
    if (!directional)
      for (const Vector& w : world)
        if ((w - L).Length() == 0) return Fail(why, "the point light lies on the catcher");
    ShadowLightView view = FitShadowLightView(world, L, directional);
    // The negated tests catch NaN, and a tangent turned negative by an angle past 90 degrees.
    if (!(view.hx > 0) || !(view.hy > 0) || !std::isfinite(view.hx) || !std::isfinite(view.hy))
      return Fail(why, "the catcher has no extent seen from the light");
    ShadowProjection proj;
    proj.directional = directional;
    double hxm, hym;
    ShadowTextureSize(view.hx, view.hy, resolution, proj.width, proj.height, hxm, hym);
    if (proj.width > kShadowTexMaxSide || proj.height > kShadowTexMaxSide)
      return Fail(why, "the catcher is too narrow seen from the light");
    // One scale across and up, at the image's aspect, so the texture
    // coordinates match the pixels exactly.
    proj.sx = 1 / hxm;
    // For 1444 by 512 and hxm 3.1 this is 0.9098 rather than 1 / 1.1 = 0.9091; rounding the longer
    // side shifts the margin a little.
    proj.sy = (static_cast<double>(proj.width) / proj.height) / hxm;
    proj.nearDist = view.nearDist;
    const int64_t texels = int64_t(proj.width) * proj.height;
    auto image = Aligned<int32_t>(texels);
    if (!image) return Fail(why, "out of memory for the shadow image");
    FragBuffer buf;
    if (!NewFragBuffer(buf, image.get(), proj.width, proj.height, proj.width, pool))
      return Fail(why, "out of memory for the shadow image");
    // Frees the buffer on each return and exception below. It is declared after buf and image, so
    // it runs before either is destroyed.
    struct FreeBuf {
      FragBuffer& b;
      ~FreeBuf() { FreeFragBuffer(b); }
    } hold{buf};
    buf.Clear();
    // The catcher lays down its depth; casters nearer the light colour it.
    if (!RenderShadowMesh(doc, catcher, frame, view.frame, proj, 0, buf))
      return Fail(why, "the catcher mesh cannot be drawn");
    // Swaps red and blue and sets the top byte: 0x00112233 becomes 0xFF332211. The catcher's own
    // colour 0 leaves that byte clear.
    const int32_t shade = static_cast<int32_t>(0xFF000000u) |
                          ((color & 0xFF) << 16) | (color & 0xFF00) | ((color >> 16) & 0xFF);
    for (int32_t m = 0; m < meshes; ++m) {
      // The catcher is not excepted: with its cast bit set it is drawn again in the shade colour.
      if (!MeshRow(doc, m).Shown() || !(MeshRow(doc, m).ShadowBits() & kCastBit)) continue;
      if (!RenderShadowMesh(doc, m, frame, view.frame, proj, shade, buf))
        return Fail(why, "a casting mesh cannot be drawn");
    }
    // Copied before the undo step opens, so running out of memory here leaves the document as it
    // was.
    std::vector<uint8_t> bytes(static_cast<size_t>(texels) * 4);
    std::memcpy(bytes.data(), image.get(), bytes.size());
    // One undo step of its own, or part of the caller's open one (a script's).
    const bool own = doc.holding == 0;
    if (own) doc.BeginUndo();
    SetShadowTexCoords(doc, catcher, frame, view.frame, proj);
    MeshEdit(doc, catcher).SetTextureSize(proj.width, proj.height);
    // The largest image, 16384 by 16384 at 4 bytes, is 2^30 bytes, which fits the int32 length.
    MeshEdit(doc, catcher).SetCompactTexture(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The compact image is the texture now; a full-precision one would hide it.
    MeshEdit(doc, catcher).SetTextureData(nullptr, 0);
    if (own) doc.AcceptUndo("Shadow Map");
    if (result) {
      result->width = proj.width;
      result->height = proj.height;
      result->view = view;
    }
    return true;
  } catch (const std::bad_alloc&) {
    return Fail(why, "out of memory for the shadow image");
  }
}
