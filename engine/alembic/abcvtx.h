// Mesh vertex caches read from Alembic archives: the polygon mesh below the
// object that carries the mesh's name, one sample per frame of its uniform
// time sampling. The mesh's vertex-cache reader owns the holder and calls
// these with the mesh's name, vertex count, vertex map, scale and axis mode.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "alembic/abcarchive.h"
#include "numeric/xform.h"

namespace zv::abc {

// The open archive and its top object.
struct AbcVtxHolder {
  IArchive archive;
  IObject top;
};

// The Alembic side of a mesh vertex cache: frame and vertex counts are 1 as
// the usable mark once the archive opened, 0 otherwise.
struct AbcVtxCache {
  std::string path;
  int32_t frames = 0, vertices = 0;
  std::unique_ptr<AbcVtxHolder> holder;
  std::string error;  // why the archive is unusable
};

// Opens cache.path; the holder stays even when the archive is unusable.
void AbcVtxOpen(AbcVtxCache& cache);

// 1 when o or one of its descendants (depth first, child order) is named
// name, with that object in result; each object group is visited once.
int32_t FindAbcPolyMesh(const AbcVtxHolder& holder, const std::string& name, const IObject& o, IObject& result);
// 1 when o or one of its descendants is a polygon mesh, the first one found in result.
int32_t FirstAbcPolyMesh(const AbcVtxHolder& holder, const IObject& o, IObject& result);

// Fills n points (3 values each) for a frame from the mesh named name: point
// k is the cached position map[k] (k without a map), the origin for a
// negative entry; with axis the archive's Y-up (x, y, z) becomes (x, -z, y).
// Each component is multiplied by the scale. Points whose position the
// sample lacks keep what out held. Answers whether a sample was read; without
// one out is untouched.
bool AbcVtxReadFrameF(const AbcVtxCache& cache, int32_t frame, const std::string& name, int32_t n, float* out,
                      const int32_t* map, const Vector& scale, bool axis);
bool AbcVtxReadFrameD(const AbcVtxCache& cache, int32_t frame, const std::string& name, int32_t n, double* out,
                      const int32_t* map, const Vector& scale, bool axis);

}  // namespace zv::abc
