// Scene of the framing and handle-drag test:
//   zvpersdrag scene IN OUT REFS   IN (a new scene on a plate) with mesh 0 a
//       turned box and mesh 1 a long bar on the view's axis, meshes 2 and 3 boxes far
//       apart (selected), mesh 4 the edit mesh with three selected vertices
//       among far ones, moving object 1, extra point 0 and light 0, the
//       camera posed as the free view's default camera at every frame. REFS
//       gets "frame" and "edit" with the low and high corners of the boxes a
//       framing must fill.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/scnattr.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace {

Transform Placed(const Vector& angles, const Vector& origin) {
  Transform t;
  t.RotFromAnglesXYZ(angles);
  t.SetRow(3, origin);
  return t;
}

int32_t Box(SceneDoc& doc, const Vector& lo, const Vector& hi, const Transform& W) {
  const int32_t m = zv::NewMesh(doc);
  for (int i = 0; i < 8; ++i)
    zv::SetMeshVtx(doc, m, i, Vector(i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z));
  zv::SetMeshFace(doc, m, 0, MeshFace{7, {0, 1, 3}});
  zv::SetMeshFace(doc, m, 1, MeshFace{7, {0, 3, 2}});
  zv::UpdateVtxs(doc, m);
  doc.SetValue(DT_XFORM, &W, sizeof W, A_MESH, m, MESH_TRANSFORM);
  return m;
}

void Grow(Vector& lo, Vector& hi, const Vector& p) {
  lo = Vector(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
  hi = Vector(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
}

void Pose(SceneDoc& doc, int32_t o, int32_t frames, const Transform& t) {
  for (int32_t f = 0; f < frames; ++f) {
    KeyedTransform k;
    k.xf = t, k.valid = SAMPLE_KEY;
    SetObjTransform(doc, o, f, k, HEX_SEED);
    k.valid = SAMPLE_VALID;
    SetObjTransform(doc, o, f, k, HEX_SOLVE);
  }
}

int Scene(const char* in, const char* out, const char* refs) {
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 1;
  ++doc.suppress;
  const int32_t shot = doc.GetInt(A_OBJECT, 0, OBJ_SHOT);
  const int32_t frames = doc.GetInt(A_SHOT, shot, SHOT_FRAMECNT);
  Transform cam;
  cam.SetRow(0, Vector(1, 0, 0));
  cam.SetRow(1, Vector(0, 0, 1));
  cam.SetRow(2, Vector(0, -1, 0));
  cam.SetRow(3, Vector(0, -100, 10));
  Pose(doc, 0, frames, cam);
  // Big handles: the arrows stand apart on the screen.
  doc.SetDouble(16, A_SCENE, SCENE_PCAMSIZ);
  doc.SetDouble(16, A_SCENE, SCENE_POBJSIZ);
  doc.SetDouble(3, A_SCENE, SCENE_PTRKSIZ);
  doc.SetDouble(5, A_SCENE, SCENE_PLITSIZ);
  Box(doc, Vector(-8, -8, -8), Vector(8, 8, 8), Placed(Vector(0.3, -0.5, 0.8), Vector(25, 20, 3)));
  // A long bar on the default view's axis, 120 in front of it.
  Box(doc, Vector(-60, -2, -2), Vector(60, 2, 2), Placed(Vector(), Vector(0, 20, 10)));
  const Transform A = Placed(Vector(), Vector(-250, 80, 5)), B = Placed(Vector(0.2, -0.4, 1.1), Vector(300, 450, -20));
  const int32_t a = Box(doc, Vector(-2, -1, 0), Vector(2, 1, 3), A);
  const int32_t b = Box(doc, Vector(-5, -5, -5), Vector(5, 5, 5), B);
  Vector lo(1e30, 1e30, 1e30), hi(-1e30, -1e30, -1e30);
  for (int32_t m : {a, b})
    for (int32_t i = 0; i < 8; ++i) Grow(lo, hi, zv::GetMeshVtx(doc, m, i) * (m == a ? A : B));
  zv::SelectMesh(doc, a, true);
  zv::SelectMesh(doc, b, true);
  // The edit mesh: three close vertices among far ones, scaled and turned.
  const std::vector<Vector> pts = {Vector(-80, 0, 0), Vector(90, 10, 40), Vector(1, 2, 3),
                                   Vector(2, 2.5, 3.5), Vector(1.5, 3, 2), Vector(0, -70, -30)};
  const int32_t e = zv::NewMesh(doc);
  for (size_t i = 0; i < pts.size(); ++i) zv::SetMeshVtx(doc, e, static_cast<int32_t>(i), pts[i]);
  zv::SetMeshFace(doc, e, 0, MeshFace{7, {0, 1, 5}});
  zv::UpdateVtxs(doc, e);
  const Vector s(2, 1, 0.5);
  doc.SetVector(s, A_MESH, e, MESH_SCALE);
  const Transform E = Placed(Vector(0.1, 0.2, 0.3), Vector(10, 60, 5));
  doc.SetValue(DT_XFORM, &E, sizeof E, A_MESH, e, MESH_TRANSFORM);
  doc.SetInt(e, A_SCENE, SCENE_MEDIT);
  Vector elo(1e30, 1e30, 1e30), ehi(-1e30, -1e30, -1e30);
  for (int32_t k : {2, 3, 4}) {
    zv::SelectMeshVtx(doc, e, k, true);
    Grow(elo, ehi, CompMul(pts[static_cast<size_t>(k)], s) * E);
  }
  // The moving object, the extra point and a light.
  const int32_t o = NewObject(doc, true);
  doc.SetInt(0, A_OBJECT, o, OBJ_PARENT);
  doc.SetInt(shot, A_OBJECT, o, OBJ_SHOT);
  Pose(doc, o, frames, Placed(Vector(-0.2, 0.4, 0.1), Vector(-30, 25, -5)));
  const int32_t x = NewExtraPoint(doc);
  doc.SetVector(Vector(-20, 5, 20), A_EXTRA, x, EXTRA_POS);
  if (doc.GetSafeType(A_LITE) != DT_NOD) doc.MakeNode(A_LITE);
  const int32_t l = doc.GetCount(A_LITE);
  doc.MakeNode(A_LITE, l);
  doc.SetVector(Vector(15, 8, 22), A_LITE, l, LITE_POS);
  doc.SetInt(1, A_LITE, l, LITE_SHOWN);
  doc.SetInt(2, A_LITE, l, LITE_TIMODE);
  --doc.suppress;
  if (!WriteScene(doc, out)) return 1;
  FILE* f = std::fopen(refs, "w");
  if (!f) return 1;
  std::fprintf(f, "frame %.17g %.17g %.17g %.17g %.17g %.17g\n", lo.x, lo.y, lo.z, hi.x, hi.y, hi.z);
  std::fprintf(f, "edit %.17g %.17g %.17g %.17g %.17g %.17g\n", elo.x, elo.y, elo.z, ehi.x, ehi.y, ehi.z);
  std::fprintf(f, "object %d\n", o);
  std::fclose(f);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "scene") == 0) return Scene(argv[2], argv[3], argv[4]);
  std::fprintf(stderr, "usage: zvpersdrag scene IN OUT REFS\n");
  return 2;
}
