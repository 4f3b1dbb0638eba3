// Fuzz target for the archive reader: each input is read from memory. A
// refusal must say why; an archive that opens is walked: every object and
// property, samples of every property, and the vertex-cache reads of the
// names found, with and without a vertex map.
//
// Built with ABC_FUZZ_SEEDS it is instead a small program that writes seed
// archives into the folder named by its argument: an exported-style camera
// and moving object, a deforming mesh with its topology, texture coordinates
// and normals, several time samplings and long metadata.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>
#include <vector>

#include "alembic/abcarchive.h"
#include "alembic/abcvtx.h"

using namespace zv::abc;

#ifndef ABC_FUZZ_SEEDS

namespace {

double sink = 0;

void Properties(const ICompound& c, int depth) {
  if (!c.Valid() || depth > 32) return;
  for (const PropHeader& h : c.Headers()) {
    if (h.kind == kCompound) {
      Properties(c.Compound(h.name), depth + 1);
      continue;
    }
    for (uint32_t k : {0u, 1u, h.samples / 2, h.samples ? h.samples - 1 : 0u, ~0u}) {
      const uint8_t* b;
      uint64_t n;
      // Touch the first and the last byte the sample claims.
      if (c.Sample(h, k, b, n) && b && n && h.pod != Pod::String) sink += b[0] + b[n * PodBytes(h.pod) * h.extent - 1];
    }
  }
}

void Walk(const IObject& o, std::unordered_set<uint64_t>& seen, std::vector<std::string>& names, int depth) {
  if (!o.Valid() || depth > 64 || !seen.insert(o.GroupWord()).second || seen.size() > 10000) return;
  names.push_back(o.Name());
  Properties(o.Properties(), 0);
  for (size_t i = 0; i < o.Children(); ++i) Walk(o.Child(i), seen, names, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  AbcVtxCache cache;
  cache.holder = std::make_unique<AbcVtxHolder>();
  if (!cache.holder->archive.OpenBytes(data, size)) {
    if (cache.holder->archive.Error().empty()) std::abort();  // every refusal says why
    return 0;
  }
  cache.holder->top = cache.holder->archive.Top();
  cache.frames = cache.vertices = 1;
  std::unordered_set<uint64_t> seen;
  std::vector<std::string> names;
  Walk(cache.holder->top, seen, names, 0);
  names.push_back("Box");
  const int32_t map[6] = {0, -1, 5, 2, 1 << 30, -7};
  for (size_t i = 0; i < names.size() && i < 16; ++i) {
    float f[18];
    double d[18];
    for (int32_t frame : {-100000, 0, 1, 30, 1 << 30}) {
      AbcVtxReadFrameF(cache, frame, names[i], 6, f, map, Vector(1, 2, 3), true);
      AbcVtxReadFrameD(cache, frame, names[i], 6, d, nullptr, Vector(1, 1, 1), false);
    }
  }
  return 0;
}

#else

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  {
    OArchive a(dir + "/scene.abc", "Zentrovue seeds", "Exported from: (unnamed)");
    a.Top().Properties().Scalar(".childBnds", Pod::F64, 6, 0);
    const uint32_t ts = a.AddTimeSampling(1.0 / 24, 10.0 / 24);
    OXform cam(a.Top(), "Camera01", ts);
    OCamera data(cam.Object(), "Camera01Data", ts);
    OXform obj(a.Top(), "Object01", ts);
    for (int f = 0; f < 4; ++f) {
      double m[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0.5 * f, 1.6, -5.0 + f, 1};
      cam.Set(m);
      obj.Set(id);
      CameraSample s;
      s.focalLength = 30 + f;
      data.Set(s);
    }
    a.Finish();
  }
  {
    OArchive a(dir + "/mesh.abc", "Zentrovue seeds", "mesh");
    const uint32_t ts = a.AddTimeSampling(0.04, 1.0);
    a.AddTimeSampling(1.0 / 30, 0.0);
    OXform box(a.Top(), "Box", 0);
    box.Set(id);
    OPolyMesh mesh(box.Object(), "BoxShape", ts);
    const int32_t idx[6] = {0, 1, 2, 0, 2, 3}, cnt[2] = {3, 3};
    const float uv[8] = {0, 0, 1, 0, 1, 1, 0, 1}, n[12] = {0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0};
    for (int s = 0; s < 3; ++s) {
      const float p[12] = {0, 0, 0, 1, float(s), 0, 1, 0, 1, 0, 0, 1};
      mesh.Set({p, 4, s ? nullptr : idx, 6, s ? nullptr : cnt, 2, uv, n});
    }
    MetaData big;
    big.Set("note", std::string(400, 'n'));
    OObject& other = a.Top().Child("Other", big);
    other.Properties().Array("names", Pod::String, 1, 0).SetTexts({"a", "", "bc"});
    a.Finish();
  }
  return 0;
}

#endif
