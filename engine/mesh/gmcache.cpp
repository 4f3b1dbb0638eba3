/*
 * Turns the list columns of one mesh row into flat, 64-byte aligned arrays that drawing code can
 * use directly, and keeps one such cache per mesh in a table held by the document. GetMeshCache
 * compares the slot with the mesh, replaces a stale cache and returns a pointer that the table
 * still owns. Making a cache records counts, flags and settings; the arrays are built on first
 * request, and a non-null array then serves as the mark that it is done. Positions come first,
 * face normals derive from them, and vertex normals are either stored ones or averages of the face
 * normals.
 */
#include "mesh/gmcache.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "mesh/meshaxs.h"
#include "mesh/vtxcache.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

// The old array is freed first, so a failed call leaves nothing behind. The size is rounded up to
// a multiple of 64, as aligned_alloc expects for this alignment: 17 floats are 68 bytes and take
// 128. The padding is zeroed along with the elements.
template <typename T>
bool GMArray<T>::Alloc(int64_t n) {
  Reset();
  if (n < 0) return false;
  // Keep every array below 2^40 bytes: counts from a damaged file give no cache.
  constexpr int64_t kMaxBytes = int64_t(1) << 40;
  if (n > kMaxBytes / static_cast<int64_t>(sizeof(T))) return false;
  size_t bytes = static_cast<size_t>(n) * sizeof(T);
  bytes = (bytes + 63) & ~size_t(63);
  // Zero elements still get a block, so an empty mesh ends up with a non-null array and counts as
  // built.
  if (bytes == 0) bytes = 64;
  p_ = static_cast<T*>(std::aligned_alloc(64, bytes));
  if (!p_) return false;
  std::memset(static_cast<void*>(p_), 0, bytes);
  return true;
}

// Alloc is defined here rather than in the header, so an element type without a line here would
// fail to link.
template class GMArray<double>;
template class GMArray<float>;
template class GMArray<uint32_t>;
template class GMArray<uint8_t>;

namespace {

// Null when the column does not hold a list; callers treat that like an absent list.
const ListHdr* MeshList(const SceneDoc& doc, int32_t mesh, int32_t a) {
  if (MeshRow(doc, mesh).Type(a) != DT_LIS) return nullptr;
  return MeshRow(doc, mesh).AnyList(a);
}

// Whole records of `size` bytes in a list (a list of another element length is
// read as bytes; a partial record at the end is dropped).
int32_t Records(const ListHdr* l, int32_t size) {
  if (!l || !l->Data()) return 0;
  if (l->Elem_Len() == size) return l->Count();
  // Multiplied in 64 bits before dividing: 10 elements of 4 bytes read as 24-byte records give 40
  // / 24 = 1 record, and 16 bytes are left unread.
  const int64_t bytes = int64_t(l->Count()) * l->Elem_Len();
  return static_cast<int32_t>(std::min<int64_t>(bytes / size, INT32_MAX));
}

// Rounds up to a multiple of 64: 1 gives 64, 64 stays 64, 65 gives 128.
int64_t Align64(int64_t n) { return (n + 63) & ~int64_t(63); }

Vector MeshScale(const SceneDoc& doc, int32_t mesh) {
  Vector s = MeshRow(doc, mesh).Scale();
  return s;
}

int64_t MeshRuid(const SceneDoc& doc, int32_t mesh) {
  const int32_t t = MeshRow(doc, mesh).Type(MESH_RUID);
  return t == DT_NUL ? 0 : MeshRow(doc, mesh).Ruid();
}

int32_t WorkersOf(ParallelTaskPool* pool) { return pool ? pool->Workers() : ParallelWorkerCount(); }

// Without workers the whole range runs on the calling thread. An empty range returns before the
// task is touched, which FaceRange and CheckRange depend on because they use the face list without
// a null test.
void RunOn(ParallelTaskPool* pool, ParallelTask& task, int32_t n, int32_t chunk) {
  if (n <= 0) return;
  if (WorkersOf(pool) <= 0) {
    task.Run(0, n, 0);
  } else if (pool) {
    pool->Run(task, 0, n, chunk);
  } else {
    RunParallel(task, 0, n, chunk);
  }
}

// About eight chunks per worker, but at least 1024 faces in each: 100000 faces on 4 workers give
// 3125, while 10000 faces give 1024 instead of 312.
int32_t FaceChunk(int32_t faces, int32_t workers) {
  return std::max<int32_t>(1024, faces / (8 * std::max(1, workers)));
}

// Indexed by mesh row. The caches sit behind pointers, so resizing the vector does not move a
// cache that a caller still holds.
struct CacheTable {
  std::vector<std::unique_ptr<GMCache>> slots;
};

// Makes the table on first use, so callers that should not create one test meshCachePart
// beforehand.
CacheTable& Table(SceneDoc& doc) {
  if (!doc.meshCachePart) doc.meshCachePart = std::make_shared<CacheTable>();
  return *static_cast<CacheTable*>(doc.meshCachePart.get());
}

bool SameScale(const Vector& a, const Vector& b) {
  // A NaN compares unequal, so it always counts as a change.
  return a.x == b.x && a.y == b.y && a.z == b.z;
}

}  // namespace

// Hands chunks of faces to FaceRange. It refers to the cache and lives on the stack of
// ComputeFaceNormals, so the run has to end before that method returns.
class ParallelGMFaceNormal final : public ParallelTask {
 public:
  ParallelGMFaceNormal(GMCache& c, float s) : cache(c), sign(s) {}
  void Run(int first, int count, int) override { cache.FaceRange(first, count, sign); }
  GMCache& cache;
  float sign;
};

// Same arrangement for CheckRange; the eye is copied so that the workers read their own task's
// values.
class ParallelGMFaceCheck final : public ParallelTask {
 public:
  ParallelGMFaceCheck(GMCache& c, const float e[3]) : cache(c) { std::memcpy(eye, e, sizeof eye); }
  void Run(int first, int count, int) override { cache.CheckRange(first, count, eye); }
  GMCache& cache;
  float eye[3];
};

// Reads counts and settings but builds no array. The skin hooks are bound by reference here, so
// they must outlive the cache, and installing others later does not affect it.
GMCache::GMCache(SceneDoc& d, int32_t mesh, int32_t fr, ParallelTaskPool* p)
    : doc(&d), meshIndex(mesh), pool(p), skin(CurrentGMSkinHooks()) {
  meshRuid = MeshRuid(d, mesh);
  stamp = NewRuid();
  if (CityModels.load() != 0) flags |= GMC_DOUBLE;
  const ListHdr* vl = MeshList(d, mesh, MESH_VTX);
  const ListHdr* fl = MeshList(d, mesh, MESH_FACE);
  vertexCount = Records(vl, static_cast<int32_t>(sizeof(Vector)));
  faceCount = Records(fl, static_cast<int32_t>(sizeof(MeshFace)));
  // The raw element count, kept beside the whole-record count because LookUp compares this one to
  // detect a changed face list.
  faceListCount = MeshRow(d, mesh).FaceCount();
  const int64_t av = Align64(vertexCount), af = Align64(faceCount);
  // Counts above 2147483584 round up past INT32_MAX. The aligned counts then become 0 and each
  // builder refuses to work.
  if (av > INT32_MAX || af > INT32_MAX) usable = false;
  alignedVertexCount = usable ? static_cast<int32_t>(av) : 0;
  alignedFaceCount = usable ? static_cast<int32_t>(af) : 0;
  scale = MeshScale(d, mesh);
  vcPath = MeshRow(d, mesh).Text(MESH_VCFILE);
  if (vcPath.Len() > 0) {
    flags |= GMC_VTXCACHE;
    meshName = MeshRow(d, mesh).Name();
    vcAxisMode = MeshRow(d, mesh).Int(MESH_VCAXISMODE, 0);
    vcFrameOffset = MeshRow(d, mesh).VertexCacheOffset();
  }
  if (zv::IsMeshGeoHSkinned(d, mesh)) flags |= GMC_SKINNED;
  // Frame -1 marks a shape that does not depend on time, so one cache serves every frame and
  // LookUp skips its frame test.
  frame = (flags & (GMC_SKINNED | GMC_VTXCACHE)) ? fr : -1;
  // An inverted box: it is what GetBBox returns if the positions cannot be made, and lo > hi shows
  // that it holds nothing.
  bbLo = Vector(1e30, 1e30, 1e30);
  bbHi = Vector(-1e30, -1e30, -1e30);
}

GMCache::~GMCache() { ZV_ASSERT_TEXT(bound == 0, "!bound"); }

namespace {

// Tests both ends of the range, since face records come from the document and may hold negative or
// too large indexes. Passing it is what allows a face's indexes to be used as subscripts.
inline bool Names3(const MeshFace& m, int32_t nv) {
  return m.v[0] >= 0 && m.v[0] < nv && m.v[1] >= 0 && m.v[1] < nv && m.v[2] >= 0 && m.v[2] < nv;
}

}  // namespace

bool GMCache::FaceUsable(int32_t f) const {
  const ListHdr* fl = MeshList(*doc, meshIndex, MESH_FACE);
  if (!fl || f < 0 || f >= faceCount) return false;
  return Names3(static_cast<const MeshFace*>(fl->Data())[f], vertexCount);
}

// Builds positions from the stored vertices. The scale is applied in double and the result
// narrowed afterwards, so the float form is rounded once per coordinate.
bool GMCache::MakePositions() {
  if (!usable) return false;
  const ListHdr* vl = MeshList(*doc, meshIndex, MESH_VTX);
  if (vertexCount > 0 && !vl) return false;
  const Vector* v = vertexCount > 0 ? static_cast<const Vector*>(vl->Data()) : nullptr;
  const int64_t n = int64_t(alignedVertexCount) * 3;
  if (flags & GMC_DOUBLE) {
    if (!posD.Alloc(n)) return false;
    for (int32_t i = 0; i < vertexCount; ++i) {
      posD[3 * i] = v[i].x * scale.x;
      posD[3 * i + 1] = v[i].y * scale.y;
      posD[3 * i + 2] = v[i].z * scale.z;
    }
  } else {
    if (!posF.Alloc(n)) return false;
    for (int32_t i = 0; i < vertexCount; ++i) {
      posF[3 * i] = static_cast<float>(v[i].x * scale.x);
      posF[3 * i + 1] = static_cast<float>(v[i].y * scale.y);
      posF[3 * i + 2] = static_cast<float>(v[i].z * scale.z);
    }
  }
  // Deformation comes after scaling because the hook works in the cache's coordinates. Exactly one
  // of the two pointers is non-null, which tells the hook the precision in use.
  if (flags & GMC_SKINNED)
    skin.DeformSkinned(*doc, meshIndex, frame, (flags & GMC_DOUBLE) ? posD.get() : nullptr,
                       (flags & GMC_DOUBLE) ? nullptr : posF.get(), vertexCount);
  return true;
}

bool GMCache::MakeCachedPositions() {
  if (!usable) return false;
  const zv::VtxCache* cache = zv::GetVtxCache(*doc, vcPath.Text());
  if (!cache) return false;
  // Vertices follow their as-loaded numbers when the mesh keeps them for all.
  std::vector<int32_t> map;
  const ListHdr* ol = MeshList(*doc, meshIndex, MESH_ORIGVTX);
  // The numbering is used only when it covers every vertex; a shorter list would leave some
  // vertices without an entry, so the file order is taken instead.
  if (Records(ol, static_cast<int32_t>(sizeof(int32_t))) >= vertexCount && vertexCount > 0) {
    const int32_t* o = static_cast<const int32_t*>(ol->Data());
    map.assign(o, o + vertexCount);
  }
  const int64_t n = int64_t(alignedVertexCount) * 3;
  // Added in 64 bits and clamped, so a frame near the limit does not wrap: 2147483000 with an
  // offset of 1000 becomes 2147483647.
  const int64_t f = int64_t(frame) + vcFrameOffset;
  const int32_t at = static_cast<int32_t>(f < INT32_MIN ? INT32_MIN : f > INT32_MAX ? INT32_MAX : f);
  const int32_t* m = map.empty() ? nullptr : map.data();
  if (flags & GMC_DOUBLE) {
    if (!posD.Alloc(n)) return false;
    cache->ReadFrameD(at, meshName.Text(), vertexCount, posD.get(), m, scale, vcAxisMode);
  } else {
    if (!posF.Alloc(n)) return false;
    cache->ReadFrameF(at, meshName.Text(), vertexCount, posF.get(), m, scale, vcAxisMode);
  }
  return true;
}

// Positions are made at most once, and a later call with normals only adds the normals. On false
// the cache may still hold positions, and another call tries the missing part again.
bool GMCache::Update(bool withNormals) {
  const bool havePos = posD || posF;
  if (havePos && (!withNormals || vtxNormals)) return true;
  // The vertex cache is tried first. Clearing its flag on failure keeps later code from treating
  // the stored shape as a cached one, but the frame stays set, so the normals are still computed
  // from faces.
  if (!havePos && !((flags & GMC_VTXCACHE) && MakeCachedPositions())) {
    // Without a cache that opens the mesh is drawn in its stored shape.
    flags &= ~GMC_VTXCACHE;
    if (!MakePositions()) return false;
  }
  if (!withNormals || vtxNormals) return true;
  const ListHdr* nl = MeshList(*doc, meshIndex, MESH_NORMAL);
  const int32_t nn = Records(nl, static_cast<int32_t>(sizeof(Vector)));
  // Stored normals fit only the stored shape, so a mesh that is deformed or read from a vertex
  // cache takes the computed path, as does one with fewer normals than vertices.
  if (frame == -1 && nn > 0 && nn >= vertexCount) {
    if (!vtxNormals.Alloc(int64_t(alignedVertexCount) * 3)) return false;
    const Vector* src = static_cast<const Vector*>(nl->Data());
    const float kx = static_cast<float>(scale.x), ky = static_cast<float>(scale.y), kz = static_cast<float>(scale.z);
    for (int32_t i = 0; i < vertexCount; ++i) {
      // Each component is multiplied by the scales of the other two axes, the same factors a cross
      // product of scaled edges picks up. With scale (2, 1, 1) the normal (1, 1, 0) becomes (1, 2,
      // 0) before normalizing. Nothing is divided by the scale, so a zero scale gives no infinity
      // here.
      const float x = static_cast<float>(src[i].x) * ky * kz;
      const float y = static_cast<float>(src[i].y) * kx * kz;
      const float z = static_cast<float>(src[i].z) * kx * ky;
      const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
      float* o = &vtxNormals[3 * int64_t(i)];
      // A zero-length normal is left as the zeros from Alloc.
      if (len > 0) {
        o[0] = static_cast<float>(x / len);
        o[1] = static_cast<float>(y / len);
        o[2] = static_cast<float>(z / len);
      }
    }
    return true;
  }
  if (!vtxNormals.Alloc(int64_t(alignedVertexCount) * 3)) return false;
  // The array must be allocated before this, as ComputeVertexNormals fills it in place. It is
  // released on failure, or the next Update would take the unfinished array for a complete one.
  if (!ComputeFaceNormals() || !ComputeVertexNormals()) {
    vtxNormals.Reset();
    return false;
  }
  return true;
}

// Works on one chunk of faces, possibly beside other workers. It writes only the three normal and
// three centre floats of its own faces and otherwise just reads, so no lock is needed.
void GMCache::FaceRange(int32_t first, int32_t count, float sign) {
  const ListHdr* fl = MeshList(*doc, meshIndex, MESH_FACE);
  const MeshFace* faces = static_cast<const MeshFace*>(fl->Data());
  const bool dbl = (flags & GMC_DOUBLE) != 0;
  const int32_t nv = vertexCount;
  for (int32_t f = first; f < first + count; ++f) {
    float* n = &faceNormals[3 * int64_t(f)];
    float* c = &faceCentres[3 * int64_t(f)];
    const int32_t a = faces[f].v[0], b = faces[f].v[1], e = faces[f].v[2];
    // A face with a bad index gets zeros, which keeps the arrays indexed by face number.
    if (a < 0 || a >= nv || b < 0 || b >= nv || e < 0 || e >= nv) {
      n[0] = n[1] = n[2] = 0;
      c[0] = c[1] = c[2] = 0;
      continue;
    }
    float u[3], w[3];
    if (dbl) {
      const double* pa = &posD[3 * int64_t(a)];
      const double* pb = &posD[3 * int64_t(b)];
      const double* pc = &posD[3 * int64_t(e)];
      for (int k = 0; k < 3; ++k) {
        // Subtracting in double before narrowing keeps small edges far from the origin:
        // 10000000.25 - 10000000 is 0.25 here, but both ends would round to the same float first.
        u[k] = static_cast<float>(pb[k] - pa[k]);
        w[k] = static_cast<float>(pc[k] - pa[k]);
        c[k] = static_cast<float>(pa[k] + pb[k] + pc[k]) * 0.33333334f;
      }
    } else {
      const float* pa = &posF[3 * int64_t(a)];
      const float* pb = &posF[3 * int64_t(b)];
      const float* pc = &posF[3 * int64_t(e)];
      for (int k = 0; k < 3; ++k) {
        u[k] = pb[k] - pa[k];
        w[k] = pc[k] - pa[k];
        c[k] = (pa[k] + pb[k] + pc[k]) * 0.33333334f;
      }
    }
    float x = u[1] * w[2] - u[2] * w[1];
    float y = u[2] * w[0] - u[0] * w[2];
    float z = u[0] * w[1] - u[1] * w[0];
    const float len2 = x * x + y * y + z * z;
    // A collapsed face keeps a zero normal; the reciprocal root of 0 is infinite and would turn it
    // into NaN.
    if (len2 != 0) {
      // The SSE estimate is good to about 12 bits, so the normals are only nearly of unit length.
      // The sign is folded in here to turn them for inward meshes.
      const float r = _mm_cvtss_f32(_mm_rsqrt_ss(_mm_set_ss(len2))) * sign;
      x *= r;
      y *= r;
      z *= r;
    }
    n[0] = x;
    n[1] = y;
    n[2] = z;
  }
}

// faceNormals alone marks both arrays as built, so they are allocated and released as a pair.
// Update(false) makes only positions and does not come back here, so Update may call this method
// in turn.
bool GMCache::ComputeFaceNormals() {
  if (faceNormals) return true;
  if (!Update(false)) return false;
  if (!faceNormals.Alloc(int64_t(alignedFaceCount) * 3) || !faceCentres.Alloc(int64_t(alignedFaceCount) * 3)) {
    faceNormals.Reset();
    faceCentres.Reset();
    return false;
  }
  const float sign = MeshRow(*doc, meshIndex).NormalsInward() ? -1.0f : 1.0f;
  ParallelGMFaceNormal task(*this, sign);
  RunOn(pool, task, faceCount, FaceChunk(faceCount, WorkersOf(pool)));
  return true;
}

// Needs finished face normals and an allocated vtxNormals. It runs on one thread because
// neighbouring faces add into the same vertex.
bool GMCache::ComputeVertexNormals() {
  if (!faceNormals || !vtxNormals) return false;
  std::vector<int32_t> uses;
  try {
    uses.assign(static_cast<size_t>(vertexCount), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  float* vn = vtxNormals.get();
  std::fill(vn, vn + int64_t(vertexCount) * 3, 0.0f);
  const ListHdr* fl = MeshList(*doc, meshIndex, MESH_FACE);
  const MeshFace* faces = faceCount > 0 ? static_cast<const MeshFace*>(fl->Data()) : nullptr;
  for (int32_t f = 0; f < faceCount; ++f) {
    if (!Names3(faces[f], vertexCount)) continue;
    const float* n = &faceNormals[3 * int64_t(f)];
    for (int k = 0; k < 3; ++k) {
      const int64_t v = faces[f].v[k];
      vn[3 * v] += n[0];
      vn[3 * v + 1] += n[1];
      vn[3 * v + 2] += n[2];
      // Collapsed faces count too, though they add nothing to the sum, so they shorten the mean.
      ++uses[v];
    }
  }
  const ListHdr* nl = MeshList(*doc, meshIndex, MESH_NORMAL);
  const int32_t nn = Records(nl, static_cast<int32_t>(sizeof(Vector)));
  const Vector* stored = nn > 0 ? static_cast<const Vector*>(nl->Data()) : nullptr;
  for (int32_t v = 0; v < vertexCount; ++v) {
    float* o = vn + 3 * int64_t(v);
    if (uses[v] > 0) {
      // The mean is not brought back to unit length: faces with normals (0, 0, 1) and (1, 0, 0)
      // give (0.5, 0, 0.5).
      const float inv = 1.0f / static_cast<float>(uses[v]);
      o[0] *= inv;
      o[1] *= inv;
      o[2] *= inv;
    } else if (v < nn) {
      o[0] = static_cast<float>(stored[v].x);
      o[1] = static_cast<float>(stored[v].y);
      o[2] = static_cast<float>(stored[v].z);
    } else {
      // A vertex that no usable face names and that has no stored normal points along z, the same
      // answer GetNormal gives when there are no normals.
      o[0] = 0;
      o[1] = 0;
      o[2] = 1;
    }
  }
  return true;
}

void GMCache::CheckRange(int32_t first, int32_t count, const float eye[3]) {
  const ListHdr* fl = MeshList(*doc, meshIndex, MESH_FACE);
  const MeshFace* faces = static_cast<const MeshFace*>(fl->Data());
  const int32_t nv = vertexCount;
  const int32_t end = first + count;
  // Whole words only: first is a multiple of 64 and each word is built locally.
  for (int32_t w0 = first; w0 < end; w0 += 32) {
    uint32_t word = 0;
    const int32_t wend = std::min(end, w0 + 32);
    for (int32_t f = w0; f < wend; ++f) {
      const int32_t a = faces[f].v[0], b = faces[f].v[1], e = faces[f].v[2];
      // The bit of an unusable face stays 0, so it reads as not front facing.
      if (a < 0 || a >= nv || b < 0 || b >= nv || e < 0 || e >= nv) continue;
      const float* n = &faceNormals[3 * int64_t(f)];
      const float* c = &faceCentres[3 * int64_t(f)];
      const float d = (c[0] - eye[0]) * n[0] + (c[1] - eye[1]) * n[1] + (c[2] - eye[2]) * n[2];
      // The dot product of the normal with the way from eye to centre: eye (0, 0, 10), centre at
      // the origin and normal (0, 0, 1) give -10, a front face. A zero normal gives 0 and counts
      // as front. Face 70 lands in word 2, bit 6, matching FrontFacing.
      if (d <= 0) word |= 1u << (f - w0);
    }
    frontBits[w0 >> 5] = word;
  }
}

// Unlike the other builders this one works anew on each call, because the bits belong to one eye;
// only the allocation and the face normals are reused.
bool GMCache::CheckFaces(const Vector& eye) {
  if (!ComputeFaceNormals()) return false;
  const int64_t words = (int64_t(alignedFaceCount) + 31) / 32;
  if (!frontBits && !frontBits.Alloc(words)) return false;
  std::memset(frontBits.get(), 0, static_cast<size_t>(words) * 4);
  const float e[3] = {static_cast<float>(eye.x), static_cast<float>(eye.y), static_cast<float>(eye.z)};
  ParallelGMFaceCheck task(*this, e);
  int32_t chunk = FaceChunk(faceCount, WorkersOf(pool));
  // Chunk bounds must fall on multiples of 64, or two workers could write the same word and lose
  // bits: 3125 becomes 3136.
  chunk = (chunk + 63) & ~63;
  RunOn(pool, task, faceCount, chunk);
  return true;
}

// The box is kept once found. At frame -1 it comes from the mesh's own box, with no need to build
// positions; otherwise the deformed positions have to be walked. A failed Update leaves boxValid
// at 0, so the next call tries again.
void GMCache::GetBBox(Vector& lo, Vector& hi) {
  if (!boxValid) {
    if (frame == -1) {
      Vector a, b;
      zv::GetMeshBBox(*doc, meshIndex, a, b);
      // Min and max of the scaled corners, so that a mirroring scale keeps lo <= hi.
      const Vector p(a.x * scale.x, a.y * scale.y, a.z * scale.z), q(b.x * scale.x, b.y * scale.y, b.z * scale.z);
      bbLo = Vector(std::min(p.x, q.x), std::min(p.y, q.y), std::min(p.z, q.z));
      bbHi = Vector(std::max(p.x, q.x), std::max(p.y, q.y), std::max(p.z, q.z));
      boxValid = 1;
    } else if (Update(false)) {
      double l[3] = {1e30, 1e30, 1e30}, h[3] = {-1e30, -1e30, -1e30};
      for (int32_t i = 0; i < vertexCount; ++i)
        for (int k = 0; k < 3; ++k) {
          const double x = (flags & GMC_DOUBLE) ? posD[3 * int64_t(i) + k] : posF[3 * int64_t(i) + k];
          l[k] = std::min(l[k], x);
          h[k] = std::max(h[k], x);
        }
      bbLo = Vector(l[0], l[1], l[2]);
      bbHi = Vector(h[0], h[1], h[2]);
      boxValid = 1;
    }
  }
  lo = bbLo;
  hi = bbHi;
}

Vector GMCache::GetVertex(int32_t v) const {
  ZV_ASSERT_TEXT(static_cast<uint32_t>(v) < static_cast<uint32_t>(vertexCount), "(unsigned int)idx < (unsigned int)cnt");
  // The unsigned compare above catches negative numbers as well; this test still keeps a bad index
  // away from the arrays if execution goes on past the assertion.
  if (v < 0 || v >= vertexCount) return Vector(0, 0, 0);
  if (posD) return Vector(posD[3 * int64_t(v)], posD[3 * int64_t(v) + 1], posD[3 * int64_t(v) + 2]);
  if (posF) return Vector(posF[3 * int64_t(v)], posF[3 * int64_t(v) + 1], posF[3 * int64_t(v) + 2]);
  return Vector(0, 0, 0);
}

Vector GMCache::GetNormal(int32_t v) const {
  ZV_ASSERT_TEXT(static_cast<uint32_t>(v) < static_cast<uint32_t>(vertexCount), "(unsigned int)idx < (unsigned int)cnt");
  if (v < 0 || v >= vertexCount || !vtxNormals) return Vector(0, 0, 1);
  return Vector(vtxNormals[3 * int64_t(v)], vtxNormals[3 * int64_t(v) + 1], vtxNormals[3 * int64_t(v) + 2]);
}

bool GMCache::EnsureTexCoords() {
  if (texCoords) return true;
  if (!usable || !texCoords.Alloc(int64_t(alignedVertexCount) * 2)) return false;
  const ListHdr* tl = MeshList(*doc, meshIndex, MESH_TEXC);
  // An entry is two doubles, 16 bytes. Vertices beyond the list keep the zeros from Alloc, and
  // surplus entries are ignored.
  const int32_t n = std::min(vertexCount, Records(tl, 16));
  const double* uv = n > 0 ? static_cast<const double*>(tl->Data()) : nullptr;
  for (int32_t i = 0; i < n; ++i) {
    texCoords[2 * int64_t(i)] = static_cast<float>(uv[2 * int64_t(i)]);
    texCoords[2 * int64_t(i) + 1] = static_cast<float>(uv[2 * int64_t(i) + 1]);
  }
  return true;
}

bool GMCache::EnsureColors() {
  if (colors) return true;
  if (!usable || !colors.Alloc(alignedVertexCount)) return false;
  const ListHdr* cl = MeshList(*doc, meshIndex, MESH_VTXCOLOR);
  // Packed colours are copied as they are, 4 bytes each; vertices without one stay 0.
  const int32_t n = std::min(vertexCount, Records(cl, 4));
  if (n > 0) std::memcpy(colors.get(), cl->Data(), static_cast<size_t>(n) * 4);
  colorComponents = 3;
  return true;
}

namespace {

// The position counts indexes, not bytes, so the same counter serves both widths.
template <typename I>
void PutIndex(uint8_t* base, int64_t at, int32_t v) {
  reinterpret_cast<I*>(base)[at] = static_cast<I>(v);
}

}  // namespace

// Sized for three edges per face, two indexes each, the most the loop can write. An edge flagged
// by both of its faces is listed twice.
bool GMCache::EnsureEdges() {
  if (edges) return true;
  const int32_t isz = WideIndexes() ? 4 : 2;
  if (!usable || !edges.Alloc(int64_t(alignedFaceCount) * 6 * isz)) return false;
  const ListHdr* fl = MeshList(*doc, meshIndex, MESH_FACE);
  const MeshFace* faces = faceCount > 0 ? static_cast<const MeshFace*>(fl->Data()) : nullptr;
  int64_t at = 0;
  for (int32_t f = 0; f < faceCount; ++f) {
    if (!Names3(faces[f], vertexCount)) continue;
    const MeshFace& m = faces[f];
    const int32_t pairs[3][2] = {{m.v[0], m.v[1]}, {m.v[1], m.v[2]}, {m.v[2], m.v[0]}};
    for (int k = 0; k < 3; ++k) {
      // Bits 0, 1 and 2 of flg select the edges v0-v1, v1-v2 and v2-v0: a value of 5 writes the
      // first and the last, four indexes in all.
      if (!(m.flg & (1 << k))) continue;
      for (int j = 0; j < 2; ++j) {
        if (isz == 4)
          PutIndex<uint32_t>(edges.get(), at++, pairs[k][j]);
        else
          PutIndex<uint16_t>(edges.get(), at++, pairs[k][j]);
      }
    }
  }
  edgeCount = static_cast<int32_t>(at / 2);
  return true;
}

// Skipped faces leave no gap, so after one of them the triangle number no longer equals the face
// number, and triangleCount can be below faceCount.
bool GMCache::EnsureTriangles() {
  if (triangles) return true;
  const int32_t isz = WideIndexes() ? 4 : 2;
  if (!usable || !triangles.Alloc(int64_t(alignedFaceCount) * 3 * isz)) return false;
  const ListHdr* fl = MeshList(*doc, meshIndex, MESH_FACE);
  const MeshFace* faces = faceCount > 0 ? static_cast<const MeshFace*>(fl->Data()) : nullptr;
  int64_t at = 0;
  for (int32_t f = 0; f < faceCount; ++f) {
    if (!Names3(faces[f], vertexCount)) continue;
    for (int k = 0; k < 3; ++k) {
      if (isz == 4)
        PutIndex<uint32_t>(triangles.get(), at++, faces[f].v[k]);
      else
        PutIndex<uint16_t>(triangles.get(), at++, faces[f].v[k]);
    }
  }
  triangleCount = static_cast<int32_t>(at / 3);
  return true;
}

// Each block starts on a 64-byte boundary after the one before. For 100 float vertices with
// everything carried, positions take 1200 bytes, normals start at 1216, texture coordinates at
// 2432 and colours at 3264, and the size is 3712. The stamp ties the buffer to this very cache, so
// one built from a replaced cache can be told apart.
MeshVBO GMCache::BufferLayout(bool normals, bool texc, bool cols) const {
  MeshVBO r;
  r.stamp = stamp;
  int64_t end = int64_t(vertexCount) * ((flags & GMC_DOUBLE) ? 24 : 12);
  if (normals) {
    r.normalsOffset = Align64(end);
    end = r.normalsOffset + int64_t(vertexCount) * 12;
  }
  if (texc) {
    r.texcOffset = Align64(end);
    end = r.texcOffset + int64_t(vertexCount) * 8;
  }
  if (cols) {
    r.colorsOffset = Align64(end);
    end = r.colorsOffset + int64_t(vertexCount) * 4;
  }
  r.size = Align64(end);
  return r;
}

namespace {
GMCache* LookUp(SceneDoc& doc, int32_t mesh, int32_t frame, int32_t n);
}  // namespace

namespace {
GMSkinHooks gHeadlessSkin;
// Null means the headless form. The pointer is not owned; whoever installs hooks keeps them alive.
GMSkinHooks* gSkin = nullptr;
}  // namespace

GMSkinHooks* SetGMSkinHooks(GMSkinHooks* hooks) {
  GMSkinHooks* prev = gSkin;
  gSkin = hooks;
  return prev;
}

GMSkinHooks& CurrentGMSkinHooks() { return gSkin ? *gSkin : gHeadlessSkin; }

// The pointer stays valid until the slot is replaced, dropped or cut off by a smaller mesh table,
// so it should be fetched again rather than stored.
GMCache* GetMeshCache(SceneDoc& doc, int32_t mesh, int32_t frame) {
  const int32_t n = TableRows(doc, A_MESH);
  if (mesh < 0 || mesh >= n) return nullptr;
  // Painters call this: running out of memory gives no cache, never an exception.
  try {
    return LookUp(doc, mesh, frame, n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

namespace {

GMCache* LookUp(SceneDoc& doc, int32_t mesh, int32_t frame, int32_t n) {
  CacheTable& t = Table(doc);
  // Follows the mesh table: new rows get empty slots, and caches past a shortened end are deleted.
  t.slots.resize(static_cast<size_t>(n));
  std::unique_ptr<GMCache>& slot = t.slots[static_cast<size_t>(mesh)];
  if (slot) {
    const GMCache& c = *slot;
    // Finds another mesh in the row, changed counts, a changed scale or another frame of a moving
    // shape. Edits that keep all of these, such as moving a vertex, go unnoticed here and need
    // DropMeshCache.
    const bool stale = c.meshRuid != MeshRuid(doc, mesh) || c.vertexCount != Records(MeshList(doc, mesh, MESH_VTX), 24) ||
                       c.faceListCount != MeshRow(doc, mesh).FaceCount() ||
                       !SameScale(c.scale, MeshScale(doc, mesh)) ||
                       (c.frame != -1 && c.frame != frame);
    if (stale) slot.reset();
  }
  if (!slot) {
    auto made = std::make_unique<GMCache>(doc, mesh, frame);
    // The old cache is already gone by now, so a mesh that cannot be held leaves an empty slot and
    // is tried again at the next call.
    if (!made->Usable()) return nullptr;
    slot = std::move(made);
  }
  return slot.get();
}

}  // namespace

// Tests for a table first, so that dropping never creates one. The destructor asserts that nothing
// is bound, so the cache must be unbound by then.
void DropMeshCache(SceneDoc& doc, int32_t mesh) {
  if (!doc.meshCachePart) return;
  CacheTable& t = Table(doc);
  if (mesh < 0 || static_cast<size_t>(mesh) >= t.slots.size()) return;
  t.slots[static_cast<size_t>(mesh)].reset();
}

void DeleteMeshCaches(SceneDoc& doc) {
  if (!doc.meshCachePart) return;
  Table(doc).slots.clear();
}

int32_t MeshCacheSlots(const SceneDoc& doc) {
  if (!doc.meshCachePart) return 0;
  return static_cast<int32_t>(static_cast<const CacheTable*>(doc.meshCachePart.get())->slots.size());
}
