// Native helper of the texture panel test, built against the engine library:
//   zvtexpanel setup IN OUT RES  reads the scene IN and adds two selected box
//                                primitives "Box01" (orientation 0, not created)
//                                and "Box02" (orientation "Rotate 90", created),
//                                both RES x RES, in front of the camera, Box02
//                                the current item; saves OUT
//   zvtexpanel dump PATH         prints per mesh "NAME flip create xres yres
//                                high texels" (texels: the float texture's
//                                length in bytes)
//   zvtexpanel time PATH         runs the extraction of the selected meshes on
//                                the scene at PATH and prints its seconds
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mesh/meshaxs.h"
#include "mesh/meshprim.h"
#include "scene/doc.h"
#include "scene/docsave.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "texture/mtgextract.h"
#include "viewmodel/base/thingmesh.h"

namespace {

int32_t Int(SceneDoc& doc, int32_t m, int32_t a) {
  return doc.GetSafeType(A_MESH, m, a) == DT_INT ? doc.GetInt(A_MESH, m, a) : 0;
}

int Setup(const char* in, const char* out, int32_t res) {
  SceneDoc doc;
  if (!ReadScene(doc, in)) return 2;
  doc.BeginUndo();
  thingmesh::ClearSelection(doc);
  const struct {
    const char* name;
    double x;
    int32_t flip, create;
  } boxes[] = {{"Box01", -1.5, 0, 0}, {"Box02", 1.5, 1, 1}};
  for (const auto& b : boxes) {
    const int32_t m = zv::NewMesh(doc);
    zv::RegenerateMesh(doc, m, zv::PRIM_BOX, true);
    doc.SetString(b.name, A_MESH, m, MESH_NAME);
    doc.SetInt(1, A_MESH, m, MESH_SHOW);
    doc.SetInt(b.flip, A_MESH, m, MESH_TXTR_FLIP);
    doc.SetInt(b.create, A_MESH, m, MESH_TXTR_CREATE);
    doc.SetInt(res, A_MESH, m, MESH_TXTR_XRES);
    doc.SetInt(res, A_MESH, m, MESH_TXTR_YRES);
    Transform t;
    t.SetRow(3, Vector(b.x, 0, -10));
    doc.SetValue(DT_XFORM, &t, sizeof t, A_MESH, m, MESH_TRANSFORM);
    thingmesh::Select(doc, m, true);
  }
  // Box02 the current item, so the time bar marks its texture frames.
  constexpr int32_t kMeshKind = 4;
  doc.SetInt(kMeshKind, A_SCENE, SCENE_SELECTEDKIND);
  doc.SetInt(doc.GetCount(A_MESH) - 1, A_SCENE, SCENE_SELECTEDTHING);
  doc.AcceptUndo("setup");
  doc.file_name.Assign(out);
  return SaveScene(doc, SAVE_NORMAL) ? 0 : 1;
}

int Dump(const char* path) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  const int32_t n = doc.GetSafeType(A_MESH) == DT_NOD ? doc.GetCount(A_MESH) : 0;
  Str name;
  for (int32_t m = 0; m < n; ++m) {
    if (doc.GetSafeType(A_MESH, m) != DT_NOD) continue;
    doc.GetString(name, A_MESH, m, MESH_NAME);
    Vector w(0, 1, 1);
    if (doc.GetSafeType(A_MESH, m, MESH_TXTR_ALTWEAK) == DT_VEC)
      doc.GetValue(DT_VEC, &w, sizeof w, A_MESH, m, MESH_TXTR_ALTWEAK);
    const int32_t texels = doc.GetSafeType(A_MESH, m, MESH_TXTR_DATA) == DT_TEXTURE ? doc.GetLen(A_MESH, m, MESH_TXTR_DATA) : 0;
    std::printf("%s %d %d %d %d %.4f %d\n", name.Text(), Int(doc, m, MESH_TXTR_FLIP), Int(doc, m, MESH_TXTR_CREATE),
                Int(doc, m, MESH_TXTR_XRES), Int(doc, m, MESH_TXTR_YRES), w.z, texels);
  }
  return 0;
}

int Time(const char* path) {
  SceneDoc doc;
  if (!ReadScene(doc, path)) return 2;
  const auto t0 = std::chrono::steady_clock::now();
  doc.BeginUndo();
  for (int32_t m : thingmesh::Selected(doc))
    if (Int(doc, m, MESH_TXTR_CREATE)) zv::ComputeMeshTexture(doc, m, nullptr, nullptr);
  doc.AcceptUndo("run");
  std::printf("%.3f\n", std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "setup") == 0) return Setup(argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "time") == 0) return Time(argv[2]);
  std::fprintf(stderr, "usage: zvtexpanel setup IN OUT RES | dump PATH | time PATH\n");
  return 2;
}
