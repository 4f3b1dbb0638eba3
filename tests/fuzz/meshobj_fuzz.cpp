// Fuzz target for the OBJ reader: each input is written to a file and read
// into one mesh; every face must name vertices of the mesh, every position is
// finite, and the per-vertex lists must be empty or one element per vertex.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mesh/meshfile.h"
#include "mesh/objimport.h"
#include "mesh/testkit.h"

namespace {

class QuietHooks : public zv::MeshFileHooks {
 public:
  void Message(const char*) override {}
  bool AskYesNo(const char* text) override { return text[0] != 0 && (++asked & 1); }
  int32_t asked = 0;
};

void CheckMesh(SceneDoc& doc, int32_t m) {
  const int32_t nv = zv::NMeshVtx(doc, m);
  for (int32_t v = 0; v < nv; ++v) {
    const Vector p = zv::GetMeshVtx(doc, m, v);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
  }
  for (int32_t f = 0; f < zv::NMeshFace(doc, m); ++f)
    for (int32_t v : zv::GetMeshFace(doc, m, f).v)
      if (v < 0 || v >= nv) std::abort();
  for (int32_t a : {MESH_NORMAL, MESH_TEXC, MESH_ORIGVTX, MESH_ORIGNORM, MESH_ORIGTEX}) {
    const int32_t n = doc.GetSafeType(A_MESH, m, a) == DT_LIS ? doc.GetCount(A_MESH, m, a) : 0;
    if (n != 0 && n != nv) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static meshtest::MeshScene* scene = [] {
    auto* s = new meshtest::MeshScene;
    ++s->doc.suppress;
    static QuietHooks hooks;
    zv::SetMeshFileHooks(&hooks);
    return s;
  }();
  const std::string path = scene->dir.File("in.obj");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  int32_t m = zv::NMesh(scene->doc) > 0 ? 0 : -1;
  // A readable file reads unless a coordinate is no finite number, which names its line.
  if (!zv::ReadOBJ(scene->doc, path.c_str(), &m)) {
    if (zv::LastOBJError().rfind("Line ", 0) != 0) std::abort();
    return 0;
  }
  CheckMesh(scene->doc, m);
  return 0;
}
