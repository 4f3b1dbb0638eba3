/*
 * Turns one mesh into flat-shaded triangles ordered for painting, nearer ones over farther ones,
 * plus optional vertex dots. PlanSolidMeshGDI gathers the lights in camera space, prepares the
 * mapper again for the mesh, projects its vertices once, then shades, filters and sorts the faces.
 * PainterLights leaves the mapper prepared with the identity, so it has to run before the mesh's
 * own Prepare. Shading works in camera space, where the camera is the origin and a face's centroid
 * is also the view ray to it.
 */
#include "render/solidgdi.h"

#include <algorithm>
#include <cmath>

#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "render/meshdispatch.h"
#include "render/meshvtx.h"
#include "render/meshwire.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace {

double Len(const Vector& v) { return std::sqrt(Dot(v, v)); }

// Scales each 8-bit channel by itself, so none carries into the next: 0x00FF8040 at 0.5 gives
// 0x00804020. A factor above 1 saturates at 255.
int32_t Shade(int32_t c, double k) {
  auto ch = [&](int s) {
    const double v = std::nearbyint(((c >> s) & 0xFF) * k);
    return static_cast<int32_t>(std::clamp(v, 0.0, 255.0)) << s;
  };
  return ch(0) | ch(8) | ch(16);
}

}  // namespace

std::vector<PainterLight> PainterLights(SceneDoc& doc, Map3DCamView& mapper, int32_t frame) {
  std::vector<PainterLight> out;
  int32_t cam = mapper.CameraIndex();
  if (cam < 0) return out;
  mapper.Prepare(Transform(), frame, cam);
  const int32_t n = std::max(0, doc.GetSafeCount(A_LITE));
  for (int32_t l = 0; l < n; ++l) {
    // The type is checked before the value is read; a light whose cell holds another type counts
    // as off.
    if (doc.GetSafeType(A_LITE, l, LITE_SHOWN) != DT_INT || doc.GetInt(A_LITE, l, LITE_SHOWN) == 0) continue;
    if (doc.GetSafeType(A_LITE, l, LITE_POS) != DT_VEC) continue;
    Vector pos;
    doc.GetValue(DT_VEC, &pos, sizeof pos, A_LITE, l, LITE_POS);
    const bool dir = doc.GetSafeType(A_LITE, l, LITE_KIND) == DT_INT && doc.GetInt(A_LITE, l, LITE_KIND) == 1;
    out.push_back({dir ? mapper.WorldToCamDir(pos) : mapper.WorldToCam(pos), dir});
  }
  return out;
}

double PainterBrightness(const std::vector<PainterLight>& lights, const Vector& C, const Vector& N) {
  if (lights.empty()) return 0;
  double k = 0;
  for (const PainterLight& l : lights) {
    const Vector v = l.direction ? l.v : l.v - C;
    const double len = Len(v);
    // A light exactly at the centroid has no direction and adds nothing, yet it still counts in
    // the mean. Two lights, one face on and one behind the face, give (1 + 0) / 2 = 0.5.
    if (len == 0 || !std::isfinite(len)) continue;
    k += std::max(0.0, Dot(v, N) / len);
  }
  return k / static_cast<double>(lights.size());
}

bool PlanSolidMeshGDI(SceneDoc& doc, int32_t mesh, int32_t frame, Map3DCamView& mapper, bool outline,
                      SolidPainterPlan& plan) {
  // Cleared first, so a false return leaves an empty plan.
  plan = SolidPainterPlan();
  if (mesh < 0 || mesh >= TableRows(doc, A_MESH)) return false;
  if (frame == MAP3D_CURRENT_FRAME) frame = CurrentMap3DHooks().CurrentFrame(doc);
  int32_t cam = mapper.CameraIndex();
  if (cam < 0) return false;
  const std::vector<PainterLight> lights = PainterLights(doc, mapper, frame);
  const double s = MeshRow(doc, mesh).NormalsInward() ? -1.0 : 1.0;
  const bool backShown = MeshRow(doc, mesh).BackFaces();
  mapper.Prepare(zv::GetMeshWTrans(doc, mesh, frame), frame, cam);
  GMCache* cache = PassMeshCache(doc, mesh, frame);
  if (!cache || !cache->Usable() || !cache->Update(false)) return false;
  const int32_t n = cache->vertexCount;
  std::vector<Vector> camPts(size_t(std::max(n, 0)));
  std::vector<Pixel> px(camPts.size());
  std::vector<uint8_t> ok(camPts.size(), 0);
  for (int32_t i = 0; i < n; ++i) {
    Vector p;
    if (cache->posD) p = Vector(cache->posD[3 * int64_t(i)], cache->posD[3 * int64_t(i) + 1], cache->posD[3 * int64_t(i) + 2]);
    else if (cache->posF) p = Vector(cache->posF[3 * int64_t(i)], cache->posF[3 * int64_t(i) + 1], cache->posF[3 * int64_t(i) + 2]);
    camPts[size_t(i)] = mapper.WorldToCam(p);
    ok[size_t(i)] = mapper.CamToPixel(camPts[size_t(i)], px[size_t(i)]) ? 1 : 0;
  }
  const bool selected = zv::IsMeshSelected(doc, mesh);
  const int32_t base = selected ? PrefColor(PREFCOLOR_SELECTED_MESH) : zv::GetMeshColorRGB(doc, mesh, frame);
  const int32_t faceCount = cache->faceCount;
  const MeshFace* faces = nullptr;
  if (faceCount > 0 && MeshRow(doc, mesh).FaceList())
    faces = MeshRow(doc, mesh).FaceRecords();
  for (int32_t f = 0; faces && f < faceCount; ++f) {
    const MeshFace& e = faces[f];
    if (!MeshFaceUsable(e, n)) continue;
    // A face with a corner that has no pixel is dropped whole, not clipped.
    if (!ok[size_t(e.v[0])] || !ok[size_t(e.v[1])] || !ok[size_t(e.v[2])]) continue;
    const Vector &a = camPts[size_t(e.v[0])], &b = camPts[size_t(e.v[1])], &c = camPts[size_t(e.v[2])];
    const Vector C = (a + b + c) * (1.0 / 3.0);
    const double d = Len(C);
    Vector N = Cross(b - a, c - a);
    const double nl = Len(N);
    // A face without area keeps a zero normal, so its brightness is 0 and it is painted black.
    if (nl != 0) N = N * (1.0 / nl);
    N = N * s;
    double k;
    if (!lights.empty()) {
      // C runs from the camera to the face, so a positive product means the normal points away.
      // Such a face is skipped, or has its normal turned to be lit from the viewer's side.
      if (Dot(C, N) > 0) {
        if (!backShown) continue;
        N = N * -1.0;
      }
      k = PainterBrightness(lights, C, N);
    } else {
      // The cosine between view ray and normal: C (0, 0, -5) with N (0, 0, 1) gives -1, a front
      // face at full brightness.
      k = Dot(d != 0 ? C * (1.0 / d) : C, N);
      if (k <= 0) k = -k;
      else if (!backShown) continue;
    }
    SolidPainterItem it;
    it.depth = d;
    for (int j = 0; j < 3; ++j) it.x[j] = px[size_t(e.v[j])].x, it.y[j] = px[size_t(e.v[j])].y;
    it.shaded = Shade(base, k);
    it.base = base;
    it.edges = e.flg;
    plan.items.push_back(it);
  }
  // Faces at equal depth come in no fixed order, as std::sort is not stable.
  std::sort(plan.items.begin(), plan.items.end(),
            [](const SolidPainterItem& p, const SolidPainterItem& q) { return p.depth > q.depth; });
  plan.outline = outline;
  if (MeshRow(doc, mesh).ShowVertices()) {
    const double t = doc.GetSafeType(A_SCENE, SCENE_SMALLVTXSIZ) == DT_DBL ? doc.GetDouble(A_SCENE, SCENE_SMALLVTXSIZ) : 0;
    // Zero and non-finite sizes count as 1, and the clamp keeps the cast within int32. The
    // fraction is cut off: 2.7 gives a width of 3.
    const double tt = t == 0 || !std::isfinite(t) ? 1 : std::clamp(t, -1e6, 1e6);
    plan.dotWidth = static_cast<int32_t>(tt) + 1;
    const int32_t* colors = nullptr;
    if (!selected && MeshRow(doc, mesh).Type(MESH_VTXCOLOR) == DT_LIS) {
      const auto* l = MeshRow(doc, mesh).AnyList(MESH_VTXCOLOR);
      // The list is used only if it covers all n vertices with 4-byte entries, so colors[i] below
      // stays in range.
      if (l && l->Data() && l->Elem_Len() == 4 && l->Count() >= n && n > 0) colors = static_cast<const int32_t*>(l->Data());
    }
    for (int32_t i = 0; i < n; ++i)
      if (ok[size_t(i)]) plan.dots.push_back({px[size_t(i)].x, px[size_t(i)].y, colors ? (colors[i] & 0xFFFFFF) : base});
  }
  return true;
}
