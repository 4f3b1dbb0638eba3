// Fuzz target for the DXF and lidar readers: each input is written to a file
// and read into one mesh by both; every face must name vertices of the mesh
// and a lidar mesh's colour list is never longer than its vertex list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mesh/dxfimport.h"
#include "mesh/lidar.h"
#include "mesh/meshfile.h"
#include "mesh/testkit.h"

namespace {

// Reads inline, thinning to a small budget every other input.
class QuietHooks : public zv::MeshFileHooks {
 public:
  void Message(const char*) override {}
  bool RunLidarDialog(SceneDoc&, zv::LidarReader& r) override {
    zv::LidarOptions o;
    o.limit = (++runs & 1) ? 1e9 : 3;
    o.pattern = runs & 2 ? 1 : 0;
    o.axisMode = runs % 3;
    o.colorMode = runs % 3;
    r.Read(o);
    return true;
  }
  int32_t runs = 0;
};

void CheckMesh(SceneDoc& doc, int32_t m) {
  const int32_t nv = zv::NMeshVtx(doc, m);
  for (int32_t f = 0; f < zv::NMeshFace(doc, m); ++f)
    for (int32_t v : zv::GetMeshFace(doc, m, f).v)
      if (v < 0 || v >= nv) std::abort();
  const int32_t nc = doc.GetSafeType(A_MESH, m, MESH_VTXCOLOR) == DT_LIS ? doc.GetCount(A_MESH, m, MESH_VTXCOLOR) : 0;
  if (nc > nv) std::abort();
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
  const std::string path = scene->dir.File("in.dxf");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  int32_t m = zv::NMesh(scene->doc) > 0 ? 0 : -1;
  // A readable file always reads.
  if (!zv::ReadDXF(scene->doc, path.c_str(), &m)) std::abort();
  CheckMesh(scene->doc, m);
  // An empty file is refused; anything else reads.
  if (zv::ReadLidar(scene->doc, path.c_str(), &m) != (size > 0)) std::abort();
  if (size > 0) CheckMesh(scene->doc, m);
  return 0;
}
