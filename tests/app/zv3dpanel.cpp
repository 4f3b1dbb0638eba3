// Native helper of the 3-D panel test, built against the engine library:
//   zv3dpanel add IN OUT [lock]  reads the scene IN and adds a new box primitive
//                                "Box01" (default segments) at (1, 2, 3),
//                                selected; "lock" also locks it; saves OUT
//   zv3dpanel dump PATH          prints "meshes N", then for the first mesh
//                                "pos X Y Z", "seg A B C", "nvtx N", "backf N",
//                                "scale X Y Z", "far PARENT ISFAR"
//   zv3dpanel frame IN OUT       reads IN, adds the extra points "Corner1" at
//                                (-8, -6, 0) and "Corner2" at (8, 6, 0), hides
//                                every camera and object (the viewports then fit
//                                the corners); saves OUT
//   zv3dpanel items PATH         prints one line per mesh "mesh NAME TYPE PX PY PZ
//                                SX SY SZ E" (position, scale, largest extent of
//                                its own box), per extra point "extra NAME X Y Z"
//                                and per flex "flex N X0 Y0 Z0 ..."
//   zv3dpanel verts A B C        prints the vertex count a box of those segments has
//   zv3dpanel colour N           prints the factory colour N of the colour table as RRGGBB
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>

#include "mesh/meshaxs.h"
#include "mesh/meshprim.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "viewmodel/base/thingmesh.h"

namespace {

int Add(const char* in, const char* out, bool lock) {
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  doc.BeginUndo();
  const int32_t m = zv::NewMesh(doc);
  zv::RegenerateMesh(doc, m, zv::PRIM_BOX, true);
  doc.SetString("Box01", A_MESH, m, MESH_NAME);
  doc.SetInt(1, A_MESH, m, MESH_SHOW);
  Transform t;
  t.SetRow(3, Vector(1, 2, 3));
  doc.SetValue(DT_XFORM, &t, sizeof t, A_MESH, m, MESH_TRANSFORM);
  if (lock) doc.SetInt(1, A_MESH, m, MESH_LOCK);
  thingmesh::Select(doc, m, true);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Dump(const char* path) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  const int32_t n = doc.GetSafeType(A_MESH) == DT_NOD ? doc.GetCount(A_MESH) : 0;
  std::printf("meshes %d\n", n);
  if (n < 1) return 0;
  Transform t;
  doc.GetValue(DT_XFORM, &t, sizeof t, A_MESH, 0, MESH_TRANSFORM);
  std::printf("pos %.6f %.6f %.6f\n", t.m[3][0], t.m[3][1], t.m[3][2]);
  Vector s;
  doc.GetValue(DT_VEC, &s, sizeof s, A_MESH, 0, MESH_SEGMENTS);
  std::printf("seg %.0f %.0f %.0f\n", s.x, s.y, s.z);
  std::printf("nvtx %d\n", zv::NMeshVtx(doc, 0));
  std::printf("backf %d\n", doc.GetSafeType(A_MESH, 0, MESH_BACKF) == DT_INT ? doc.GetInt(A_MESH, 0, MESH_BACKF) : 0);
  const Vector sc = thingmesh::Scale(doc, 0);
  std::printf("scale %.6f %.6f %.6f\n", sc.x, sc.y, sc.z);
  std::printf("far %d %d\n", doc.GetSafeType(A_MESH, 0, MESH_PARENT) == DT_INT ? doc.GetInt(A_MESH, 0, MESH_PARENT) : -1,
              doc.GetSafeType(A_MESH, 0, MESH_ISFAR) == DT_INT ? doc.GetInt(A_MESH, 0, MESH_ISFAR) : 0);
  return 0;
}

int Frame(const char* in, const char* out) {
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  doc.BeginUndo();
  const struct {
    const char* name;
    Vector at;
  } corners[] = {{"Corner1", Vector(-8, -6, 0)}, {"Corner2", Vector(8, 6, 0)}};
  for (const auto& c : corners) {
    const int32_t e = NewExtraPoint(doc);
    doc.SetString(c.name, A_EXTRA, e, EXTRA_NAME);
    SetExtraPointPos(doc, e, c.at);
  }
  const int32_t no = doc.GetSafeType(A_OBJECT) == DT_NOD ? doc.GetCount(A_OBJECT) : 0;
  for (int32_t o = 0; o < no; ++o)
    if (doc.GetSafeType(A_OBJECT, o) == DT_NOD) doc.SetInt(0, A_OBJECT, o, OBJ_SHOW);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Items(const char* path) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  Str name, type;
  const int32_t nm = doc.GetSafeType(A_MESH) == DT_NOD ? doc.GetCount(A_MESH) : 0;
  for (int32_t m = 0; m < nm; ++m) {
    if (doc.GetSafeType(A_MESH, m) != DT_NOD) continue;
    doc.GetString(name, A_MESH, m, MESH_NAME);
    type.Assign("-");
    if (doc.GetSafeType(A_MESH, m, MESH_TYPE) == DT_STR) doc.GetString(type, A_MESH, m, MESH_TYPE);
    Transform t;
    doc.GetValue(DT_XFORM, &t, sizeof t, A_MESH, m, MESH_TRANSFORM);
    const Vector sc = thingmesh::Scale(doc, m);
    Vector lo, hi;
    zv::GetMeshBBox(doc, m, lo, hi);
    const double e = std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
    std::printf("mesh %s %s %.9g %.9g %.9g %.9g %.9g %.9g %.9g\n", name.Text(), type.Text(), t.m[3][0], t.m[3][1],
                t.m[3][2], sc.x, sc.y, sc.z, e);
  }
  const int32_t ne = doc.GetSafeType(A_EXTRA) == DT_NOD ? doc.GetCount(A_EXTRA) : 0;
  for (int32_t x = 0; x < ne; ++x) {
    if (doc.GetSafeType(A_EXTRA, x) != DT_NOD) continue;
    doc.GetString(name, A_EXTRA, x, EXTRA_NAME);
    Vector p;
    doc.GetValue(DT_VEC, &p, sizeof p, A_EXTRA, x, EXTRA_POS);
    std::printf("extra %s %.9g %.9g %.9g\n", name.Text(), p.x, p.y, p.z);
  }
  constexpr int32_t kFlexPoints = 3;  // flex attribute: control points
  const int32_t nf = doc.GetSafeType(A_FLEX) == DT_NOD ? doc.GetCount(A_FLEX) : 0;
  for (int32_t f = 0; f < nf; ++f) {
    if (doc.GetSafeType(A_FLEX, f) != DT_NOD) continue;
    const int32_t k = doc.GetSafeCount(A_FLEX, f, kFlexPoints);
    std::printf("flex %d", k);
    for (int32_t i = 0; i < k; ++i) {
      Vector p;
      doc.GetValue(DT_VEC, &p, sizeof p, A_FLEX, f, kFlexPoints, i);
      std::printf(" %.9g %.9g %.9g", p.x, p.y, p.z);
    }
    std::printf("\n");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "add") == 0)
    return Add(argv[2], argv[3], argc == 5 && std::strcmp(argv[4], "lock") == 0);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "frame") == 0) return Frame(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "items") == 0) return Items(argv[2]);
  if (argc == 5 && std::strcmp(argv[1], "verts") == 0) {
    // The box builder's count: one grid of (a+1)(b+1) vertices per side.
    const int a = std::atoi(argv[2]), b = std::atoi(argv[3]), c = std::atoi(argv[4]);
    std::printf("%d\n", 2 * (a + 1) * (c + 1) + 2 * (b + 1) * (c + 1) + 2 * (a + 1) * (b + 1));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "colour") == 0) {
    const int32_t c = PrefColor(std::atoi(argv[2]));  // 0x00BBGGRR
    std::printf("%02X%02X%02X\n", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return 0;
  }
  std::fprintf(stderr, "usage: zv3dpanel add IN OUT [lock] | dump PATH | frame IN OUT | items PATH | verts A B C | colour N\n");
  return 2;
}
