/*
 * Lets vertex caches read Alembic archives through a hook object that forwards to the Alembic
 * layer. Open creates the reading state, which the caller passes as an untyped pointer to each
 * read and finally to Close, which deletes it. The hook object has no fields of its own.
 */
#include "exchange/abcvtxcache.h"

#include <cstring>

#include "alembic/abcvtx.h"
#include "mesh/vtxcache.h"

namespace {

class AbcHooks final : public zv::VtxCacheAbcHooks {
 public:
  void* Open(const char* path, int32_t& frames, int32_t& points) override {
    auto* c = new zv::abc::AbcVtxCache;
    c->path = path ? path : "";
    zv::abc::AbcVtxOpen(*c);
    frames = c->frames, points = c->vertices;
    // A cache without frames or points counts as not opened: the state is deleted and both counts
    // are zeroed.
    if (frames > 0 && points > 0) return c;
    delete c;
    frames = points = 0;
    return nullptr;
  }
  void Close(void* state) override { delete static_cast<zv::abc::AbcVtxCache*>(state); }
  void ReadFrameF(void* state, int32_t frame, const char* meshName, int32_t count, float* out, const int32_t* map,
                  const Vector& scale, int32_t axisMode) override {
    // A failed read gives zeros for all 3 * count values; a negative count clears nothing.
    if (!zv::abc::AbcVtxReadFrameF(*static_cast<zv::abc::AbcVtxCache*>(state), frame, meshName ? meshName : "",
                                   count, out, map, scale, axisMode != 0))
      std::memset(out, 0, sizeof(float) * 3 * static_cast<size_t>(count > 0 ? count : 0));
  }
  void ReadFrameD(void* state, int32_t frame, const char* meshName, int32_t count, double* out, const int32_t* map,
                  const Vector& scale, int32_t axisMode) override {
    if (!zv::abc::AbcVtxReadFrameD(*static_cast<zv::abc::AbcVtxCache*>(state), frame, meshName ? meshName : "",
                                   count, out, map, scale, axisMode != 0))
      std::memset(out, 0, sizeof(double) * 3 * static_cast<size_t>(count > 0 ? count : 0));
  }
};

}  // namespace

zv::VtxCacheAbcHooks& AbcVtxCacheForm() {
  static AbcHooks hooks;
  return hooks;
}
