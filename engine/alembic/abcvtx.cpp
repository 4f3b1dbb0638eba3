/*
 * Opens an Alembic archive as a vertex cache and copies one sample of a mesh's positions into the
 * caller's float or double array. AbcVtxOpen has to run first, because it creates the holder whose
 * archive and top object the reads use. A read finds the object by name, then the first polygon
 * mesh at or below it, both through one bounded tree walk, turns the frame into a sample index and
 * writes the mapped, scaled points. Reads leave the cache unchanged, so each repeats both
 * searches.
 */
#include "alembic/abcvtx.h"

#include <cmath>
#include <cstring>
#include <unordered_set>
#include <vector>

namespace zv::abc {

namespace {

// Bounds of the walks over hostile archives.
constexpr size_t kMaxDepth = 4096;
constexpr size_t kMaxVisits = 1000000;
// Child headers read by one walk: distinct groups can share one large header
// block, so neither depth nor visits bound the work and memory alone.
constexpr size_t kMaxChildHeaders = 1000000;

// Tests a parent before its children and keeps its own stack, so a deep archive does not use up
// the call stack. The answer is 0 both when nothing matches and when a visit or header limit is
// passed.
template <class Match>
int32_t Walk(const IObject& o, IObject& result, Match match) {
  if (!o.Valid()) return 0;
  struct Frame {
    IObject object;
    size_t next = 0;
  };
  std::unordered_set<uint64_t> seen{o.GroupWord()};
  size_t visits = 1;
  if (match(o)) {
    result = o;
    return 1;
  }
  std::vector<Frame> stack;
  size_t headers = o.Children();
  stack.push_back({o, 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.object.Children()) {
      stack.pop_back();
      continue;
    }
    IObject child = top.object.Child(top.next++);
    // A damaged child is skipped and the walk goes on with its siblings. As o's own group is in
    // the set from the start, a group that refers back to an ancestor cannot loop.
    if (!child.Valid() || !seen.insert(child.GroupWord()).second) continue;
    headers += child.Children();
    if (++visits > kMaxVisits || headers > kMaxChildHeaders) return 0;
    if (match(child)) {
      result = child;
      return 1;
    }
    // An object at the depth limit has already been tested; only its descendants are left out.
    if (stack.size() >= kMaxDepth || child.Children() == 0) continue;
    stack.push_back({std::move(child), 0});
  }
  return 0;
}

// The positions of a polygon mesh: the "P" header of its schema, or null.
const PropHeader* Positions(const IObject& m, ICompound& geom) {
  // geom goes back to the caller together with the header, because reading a sample needs both.
  if (m.Meta().Get("schema") != kPolyMeshSchema) return nullptr;
  geom = m.Properties().Compound(".geom");
  const PropHeader* p = geom.Valid() ? geom.Find("P") : nullptr;
  if (!p || p->kind != kArray || p->pod != Pod::F32 || p->extent != 3) return nullptr;
  return p;
}

template <class T>
bool ReadFrame(const AbcVtxCache& cache, int32_t frame, const std::string& name, int32_t n, T* out,
               const int32_t* map, const Vector& scale, bool axis) {
  if (!cache.holder || !cache.holder->top.Valid() || n <= 0 || !out) return false;
  const AbcVtxHolder& h = *cache.holder;
  IObject o, m;
  if (!FindAbcPolyMesh(h, name, h.top, o) || !FirstAbcPolyMesh(h, o, m)) return false;
  ICompound geom;
  const PropHeader* p = Positions(m, geom);
  if (!p || p->samples == 0) return false;
  const auto& samplings = h.archive.TimeSamplings();
  if (p->timeSampling >= samplings.size()) return false;
  const TimeSampling& ts = samplings[p->timeSampling];
  // Written as !(x > 0), the test turns away NaN as well as zero and negative values.
  if (!ts.Uniform() || !(ts.timePerCycle > 0) || !std::isfinite(ts.times[0])) return false;
  // Start time over time per sample gives the frame of sample 0: 0.4 / 0.04 is frame 10, so frame
  // 13 reads index 3. With 20 samples, frame 5 clamps to index 0 and frame 50 to index 19.
  const double firstD = std::nearbyint(ts.times[0] / ts.timePerCycle);
  if (!std::isfinite(firstD)) return false;
  double indexD = double(frame) - firstD;
  if (!(indexD > 0)) indexD = 0;
  if (indexD > double(p->samples - 1)) indexD = double(p->samples - 1);
  const uint8_t* bytes;
  uint64_t count;
  if (!geom.Sample(*p, uint32_t(indexD), bytes, count)) return false;
  using S = T;  // the precision of the multiplication
  const S kx = S(scale.x), ky = S(scale.y), kz = S(scale.z);
  for (int32_t k = 0; k < n; ++k) {
    const int64_t i = map ? map[k] : k;
    T* d = out + 3 * size_t(k);
    if (i < 0) {
      d[0] = d[1] = d[2] = T(0);
      continue;
    }
    if (uint64_t(i) >= count) continue;  // no cached position: the point keeps its own
    float v[3];
    // Copying the three 4-byte floats asks no alignment of the stored bytes.
    std::memcpy(v, bytes + 12 * uint64_t(i), 12);
    // The scale belongs to the output axes, after the swap: (1, 2, 3) with scale (1, 10, 100)
    // becomes (1, -30, 200).
    if (axis) {
      d[0] = S(v[0]) * kx, d[1] = -S(v[2]) * ky, d[2] = S(v[1]) * kz;
    } else {
      d[0] = S(v[0]) * kx, d[1] = S(v[1]) * ky, d[2] = S(v[2]) * kz;
    }
  }
  return true;
}

}  // namespace

void AbcVtxOpen(AbcVtxCache& cache) {
  cache.frames = cache.vertices = 0;
  // The top object keeps a pointer to its archive, so both live in one heap holder whose address
  // stays the same when the cache is moved.
  cache.holder = std::make_unique<AbcVtxHolder>();
  if (cache.holder->archive.OpenFile(cache.path)) {
    cache.holder->top = cache.holder->archive.Top();
    if (cache.holder->top.Valid()) {
      cache.frames = cache.vertices = 1;
      cache.error.clear();
      return;
    }
    cache.error = "the archive's top object is damaged";
    return;
  }
  cache.error = cache.holder->archive.Error();
}

int32_t FindAbcPolyMesh(const AbcVtxHolder&, const std::string& name, const IObject& o, IObject& result) {
  return Walk(o, result, [&](const IObject& x) { return x.Name() == name; });
}

int32_t FirstAbcPolyMesh(const AbcVtxHolder&, const IObject& o, IObject& result) {
  return Walk(o, result, [](const IObject& x) { return x.Meta().Get("schema") == kPolyMeshSchema; });
}

bool AbcVtxReadFrameF(const AbcVtxCache& cache, int32_t frame, const std::string& name, int32_t n, float* out,
                      const int32_t* map, const Vector& scale, bool axis) {
  return ReadFrame(cache, frame, name, n, out, map, scale, axis);
}

bool AbcVtxReadFrameD(const AbcVtxCache& cache, int32_t frame, const std::string& name, int32_t n, double* out,
                      const int32_t* map, const Vector& scale, bool axis) {
  return ReadFrame(cache, frame, name, n, out, map, scale, axis);
}

}  // namespace zv::abc
