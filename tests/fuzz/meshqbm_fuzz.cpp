// Fuzz target for the .qbm reader: each input is written to a file and read.
// A file that reads must hold finite positions, name only its own vertices,
// write back to a file that verifies, and (with its reserved bytes zero) to
// the same bytes.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mesh/qbm.h"
#include "mesh/testkit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static meshtest::MeshScene* scene = [] {
    auto* s = new meshtest::MeshScene;
    ++s->doc.suppress;
    return s;
  }();
  SceneDoc& doc = scene->doc;
  const std::string in = scene->dir.File("in.qbm"), out = scene->dir.File("out.qbm");
  FILE* f = std::fopen(in.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  int32_t m = zv::NMesh(doc) > 0 ? 0 : -1;
  if (!zv::ReadQBM(doc, in.c_str(), &m)) {
    if (zv::LastQBMError().empty()) std::abort();  // every refusal says why
    return 0;
  }
  const int32_t nv = zv::NMeshVtx(doc, m);
  for (int32_t v = 0; v < nv; ++v) {
    const Vector p = zv::GetMeshVtx(doc, m, v);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) std::abort();
  }
  for (int32_t k = 0; k < zv::NMeshFace(doc, m); ++k)
    for (int32_t v : zv::GetMeshFace(doc, m, k).v)
      if (v < 0 || v >= nv) std::abort();
  if (!zv::WriteQBM(doc, m, out.c_str()) || !zv::VerifyQBM(doc, m, out.c_str())) std::abort();
  zv::QBMHeader h;
  std::memcpy(&h, data, sizeof h);
  bool reservedZero = true;
  for (int32_t r : h.reserved) reservedZero = reservedZero && r == 0;
  if (reservedZero && ReadBytes(out) != std::string(reinterpret_cast<const char*>(data), size)) std::abort();
  return 0;
}
