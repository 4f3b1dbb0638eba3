/*
 * Projects a mesh's vertices to pixels, marks which are usable, and draws its faces into a depth
 * buffer, so that a caller can ask whether a vertex is hidden. PEMVBuffer::Render runs three
 * passes in a fixed order: vertices, face directions, then triangles, since each reads the arrays
 * an earlier one filled. The vertex pass works in blocks of 64 through plain, SSE or AVX2 code
 * that follows the same arithmetic. The passes share a bit array of usable vertices and one of
 * front faces, so a worker's range must not split a byte or word that another worker writes.
 */
#include "viewmodel/persp/perspmesh.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/cpufeat.h"
#include "mesh/gmcache.h"
#include "mesh/meshaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "render/meshvtx.h"
#include "render/meshwire.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "viewmodel/persp/perspview.h"

#define ZV_AVX2 __attribute__((target("avx2")))

// 0 forces the plain code and 1 the SSE code. Every other value lets ChoosePath decide, so setting
// 2 does not force AVX2 on a processor without it.
int32_t PerspVtxPath = -1;

// Rounds the count up to a multiple of 64 and at least 64, so the byte size is a multiple of the
// alignment, as aligned_alloc requires, and null means failure even for n = 0. For n = 100 and
// size 12 it asks for 128 elements, 1536 bytes. The contents are not initialised. PEMVBuffer
// releases these arrays with std::free, so an alloc hook must return memory that std::free
// accepts.
void* PerspAlignedArray(int64_t n, int64_t size, void* (*alloc)(size_t alignment, size_t bytes)) {
  if (n < 0 || size <= 0) return nullptr;
  const int64_t rounded = (std::max<int64_t>(n, 1) + 63) & ~int64_t(63);
  // Tests by division, because the product itself could overflow before it was compared.
  if (rounded > std::numeric_limits<int64_t>::max() / 64 / size) return nullptr;
  const int64_t bytes = rounded * size;
  if (static_cast<uint64_t>(bytes) > std::numeric_limits<size_t>::max()) return nullptr;
  return alloc ? alloc(64, static_cast<size_t>(bytes)) : std::aligned_alloc(64, static_cast<size_t>(bytes));
}

namespace {

constexpr int32_t kBlock = 64;

int32_t ChoosePath() {
  if (PerspVtxPath == 0 || PerspVtxPath == 1) return PerspVtxPath;
  return (CpuFeatures & CPU_AVX2) ? 2 : 1;
}

// The aligned vector loads need 32-byte addresses. Each array is 256 bytes long, so Y and Z start
// aligned too; a kBlock that is not a multiple of 8 would break that and the loops.
struct alignas(32) Block {
  float X[kBlock], Y[kBlock], Z[kBlock];
  uint8_t bits[kBlock / 8];
};

struct Consts {
  const float* m;
  float sx, sy, sz, nearZ, psx, psy, ox, oy;
};

// ---- camera space from mesh space, in floats ----

void TransformPlain(const float* t, Block& k) {
  // Points are row vectors, so t[9] to t[11] hold the translation. The result replaces the input
  // in place, which is why x, y and z are copied out before the first store.
  for (int i = 0; i < kBlock; ++i) {
    const float x = k.X[i], y = k.Y[i], z = k.Z[i];
    k.X[i] = x * t[0] + y * t[3] + z * t[6] + t[9];
    k.Y[i] = x * t[1] + y * t[4] + z * t[7] + t[10];
    k.Z[i] = x * t[2] + y * t[5] + z * t[8] + t[11];
  }
}

void TransformSse(const float* t, Block& k) {
  __m128 r[12];
  for (int j = 0; j < 12; ++j) r[j] = _mm_set1_ps(t[j]);
  for (int i = 0; i < kBlock; i += 4) {
    const __m128 x = _mm_load_ps(k.X + i), y = _mm_load_ps(k.Y + i), z = _mm_load_ps(k.Z + i);
    for (int c = 0; c < 3; ++c) {
      // The terms are added in the same order as in TransformPlain, to keep rounding alike between
      // the paths.
      const __m128 v = _mm_add_ps(
          _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, r[c]), _mm_mul_ps(y, r[3 + c])), _mm_mul_ps(z, r[6 + c])), r[9 + c]);
      _mm_store_ps((c == 0 ? k.X : c == 1 ? k.Y : k.Z) + i, v);
    }
  }
}

ZV_AVX2 void TransformAvx2(const float* t, Block& k) {
  __m256 r[12];
  for (int j = 0; j < 12; ++j) r[j] = _mm256_set1_ps(t[j]);
  for (int i = 0; i < kBlock; i += 8) {
    const __m256 x = _mm256_load_ps(k.X + i), y = _mm256_load_ps(k.Y + i), z = _mm256_load_ps(k.Z + i);
    for (int c = 0; c < 3; ++c) {
      const __m256 v = _mm256_add_ps(
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, r[c]), _mm256_mul_ps(y, r[3 + c])), _mm256_mul_ps(z, r[6 + c])),
          r[9 + c]);
      _mm256_store_ps((c == 0 ? k.X : c == 1 ? k.Y : k.Z) + i, v);
    }
  }
}

// ---- scales, perspective division, pixel mapping and usable bits ----
// In: camera space. Out: pixel x, pixel y, depth.

void ProjectPlain(const Consts& c, Block& k) {
  for (int g = 0; g < kBlock / 8; ++g) {
    uint8_t byte = 0;
    for (int l = 0; l < 8; ++l) {
      const int i = 8 * g + l;
      const float x = k.X[i] * c.sx, y = k.Y[i] * c.sy, z = k.Z[i] * c.sz;
      // A depth of zero divides by 1 instead, which keeps infinities out of the pixel values. Such
      // a vertex still fails the near test below as long as nearZ is not negative.
      const float inv = z == 0.0f ? 1.0f : 1.0f / z;
      const float px = x * inv * c.psx + c.ox, py = y * inv * c.psy + c.oy;
      // Comparisons with NaN are false, so a broken coordinate clears the bit. The pixel limit
      // also bounds the values that are later rounded to int32_t.
      const bool ok = z > c.nearZ && px >= -kPerspPixelLimit && px <= kPerspPixelLimit && py >= -kPerspPixelLimit &&
                      py <= kPerspPixelLimit;
      k.X[i] = px, k.Y[i] = py, k.Z[i] = z;
      byte |= static_cast<uint8_t>(ok ? 1 : 0) << l;
    }
    k.bits[g] = byte;
  }
}

void ProjectSse(const Consts& c, Block& k) {
  const __m128 sx = _mm_set1_ps(c.sx), sy = _mm_set1_ps(c.sy), sz = _mm_set1_ps(c.sz), nr = _mm_set1_ps(c.nearZ);
  const __m128 psx = _mm_set1_ps(c.psx), psy = _mm_set1_ps(c.psy), ox = _mm_set1_ps(c.ox), oy = _mm_set1_ps(c.oy);
  const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  const __m128 lo = _mm_set1_ps(-kPerspPixelLimit), hi = _mm_set1_ps(kPerspPixelLimit);
  for (int i = 0; i < kBlock; i += 4) {
    const __m128 x = _mm_mul_ps(_mm_load_ps(k.X + i), sx), y = _mm_mul_ps(_mm_load_ps(k.Y + i), sy),
                 z = _mm_mul_ps(_mm_load_ps(k.Z + i), sz);
    const __m128 z0 = _mm_cmpeq_ps(z, zero);
    // The division runs in all four lanes; the mask then throws away the infinite results and puts
    // 1 in the lanes where z is zero.
    const __m128 inv = _mm_or_ps(_mm_and_ps(z0, one), _mm_andnot_ps(z0, _mm_div_ps(one, z)));
    const __m128 px = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(x, inv), psx), ox);
    const __m128 py = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(y, inv), psy), oy);
    const __m128 ok =
        _mm_and_ps(_mm_and_ps(_mm_cmpgt_ps(z, nr), _mm_and_ps(_mm_cmpge_ps(px, lo), _mm_cmple_ps(px, hi))),
                   _mm_and_ps(_mm_cmpge_ps(py, lo), _mm_cmple_ps(py, hi)));
    _mm_store_ps(k.X + i, px);
    _mm_store_ps(k.Y + i, py);
    _mm_store_ps(k.Z + i, z);
    const int bits = _mm_movemask_ps(ok);
    // The low half assigns the byte, which wipes what the previous block left, and the high half
    // is ORed in after it. For i = 12 the four bits land in bits 4 to 7 of byte 1.
    if ((i & 7) == 0) k.bits[i >> 3] = static_cast<uint8_t>(bits);
    else k.bits[i >> 3] |= static_cast<uint8_t>(bits << 4);
  }
}

ZV_AVX2 void ProjectAvx2(const Consts& c, Block& k) {
  const __m256 sx = _mm256_set1_ps(c.sx), sy = _mm256_set1_ps(c.sy), sz = _mm256_set1_ps(c.sz),
               nr = _mm256_set1_ps(c.nearZ);
  const __m256 psx = _mm256_set1_ps(c.psx), psy = _mm256_set1_ps(c.psy), ox = _mm256_set1_ps(c.ox),
               oy = _mm256_set1_ps(c.oy);
  const __m256 one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  const __m256 lo = _mm256_set1_ps(-kPerspPixelLimit), hi = _mm256_set1_ps(kPerspPixelLimit);
  for (int i = 0; i < kBlock; i += 8) {
    const __m256 x = _mm256_mul_ps(_mm256_load_ps(k.X + i), sx), y = _mm256_mul_ps(_mm256_load_ps(k.Y + i), sy),
                 z = _mm256_mul_ps(_mm256_load_ps(k.Z + i), sz);
    const __m256 z0 = _mm256_cmp_ps(z, zero, _CMP_EQ_OQ);
    // Takes 1 where z is zero and the quotient elsewhere, the same choice as in the plain path.
    const __m256 inv = _mm256_blendv_ps(_mm256_div_ps(one, z), one, z0);
    const __m256 px = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(x, inv), psx), ox);
    const __m256 py = _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(y, inv), psy), oy);
    const __m256 ok = _mm256_and_ps(
        _mm256_and_ps(_mm256_cmp_ps(z, nr, _CMP_GT_OQ),
                      _mm256_and_ps(_mm256_cmp_ps(px, lo, _CMP_GE_OQ), _mm256_cmp_ps(px, hi, _CMP_LE_OQ))),
        _mm256_and_ps(_mm256_cmp_ps(py, lo, _CMP_GE_OQ), _mm256_cmp_ps(py, hi, _CMP_LE_OQ)));
    _mm256_store_ps(k.X + i, px);
    _mm256_store_ps(k.Y + i, py);
    _mm256_store_ps(k.Z + i, z);
    k.bits[i >> 3] = static_cast<uint8_t>(_mm256_movemask_ps(ok));
  }
}

inline bool Bit(const uint8_t* bits, int32_t i) { return (bits[i >> 3] >> (i & 7)) & 1; }

// MeshFaceUsable comes first because Bit does no range check: corner bits are read only for faces
// it accepts.
inline bool FaceUsable(const MeshFace& e, int32_t n, const uint8_t* usable) {
  return MeshFaceUsable(e, n) && Bit(usable, e.v[0]) && Bit(usable, e.v[1]) && Bit(usable, e.v[2]);
}

}  // namespace

void ParallelPVPrepVertex::Setup(const Transform& meshToCam, const Transform& scales, double nearClip, int32_t w,
                                 int32_t h, double zoom, Point pan) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) {
      md[3 * r + c] = meshToCam.m[r][c];
      m[3 * r + c] = static_cast<float>(meshToCam.m[r][c]);
    }
  scaleX = static_cast<float>(scales.m[0][0]);
  scaleY = static_cast<float>(scales.m[1][1]);
  scaleZ = static_cast<float>(scales.m[2][2]);
  // The depth compared with this is already multiplied by scaleZ, so the near distance is scaled
  // too, without the sign. With scaleZ = -2 and a near clip of 0.1 the limit is 0.2, and a camera
  // z of -5 becomes 10 and passes.
  nearZ = static_cast<float>(std::fabs(scales.m[2][2]) * nearClip);
  pixScaleX = static_cast<float>(w / 2.0 * zoom);
  pixScaleY = static_cast<float>(h / 2.0 * zoom);
  // The half pixel puts pixel centres on whole numbers. With w = 640, zoom 1 and no pan, the
  // ratios -1 and 1 map to -0.5 and 639.5, the outer edges of pixels 0 and 639.
  pixOffX = static_cast<float>(w / 2.0 - 0.5 - zoom * pan.x * w / 2.0);
  pixOffY = static_cast<float>(h / 2.0 - 0.5 + zoom * pan.y * h / 2.0);
}

// Ranges run in parallel must start on a multiple of 8, because whole bytes of usable are stored
// and two ranges sharing a byte would overwrite each other's bits.
void ParallelPVPrepVertex::Run(int first, int count, int worker) {
  (void)worker;
  const int32_t path = ChoosePath();
  const Consts c{m, scaleX, scaleY, scaleZ, nearZ, pixScaleX, pixScaleY, pixOffX, pixOffY};
  Block k;
  // The sum is made in 64 bits and cut to the mesh, so a last range may reach past the end.
  const int32_t end = std::min<int64_t>(int64_t(first) + count, vertexCount);
  for (int32_t b = first; b < end; b += kBlock) {
    const int32_t len = std::min(kBlock, end - b);
    bool done = false;
    if (posF) {
      for (int i = 0; i < len; ++i) {
        const float* p = posF + 3 * int64_t(b + i);
        k.X[i] = p[0], k.Y[i] = p[1], k.Z[i] = p[2];
      }
    } else if (cityModels) {
      // Transforms in double and narrows afterwards, so large coordinates cancel against the
      // translation first. Near 1,000,000 a float steps by 0.0625, and narrowing first would lose
      // an offset of 0.01.
      for (int i = 0; i < len; ++i) {
        const double* p = posD + 3 * int64_t(b + i);
        k.X[i] = static_cast<float>(p[0] * md[0] + p[1] * md[3] + p[2] * md[6] + md[9]);
        k.Y[i] = static_cast<float>(p[0] * md[1] + p[1] * md[4] + p[2] * md[7] + md[10]);
        k.Z[i] = static_cast<float>(p[0] * md[2] + p[1] * md[5] + p[2] * md[8] + md[11]);
      }
      // These points are already in camera space; another transform would apply the matrix twice.
      done = true;
    } else {
      for (int i = 0; i < len; ++i) {
        const double* p = posD + 3 * int64_t(b + i);
        k.X[i] = static_cast<float>(p[0]), k.Y[i] = static_cast<float>(p[1]), k.Z[i] = static_cast<float>(p[2]);
      }
    }
    // The block functions work on all 64 entries, so a short block is filled with defined numbers.
    for (int i = len; i < kBlock; ++i) k.X[i] = k.Y[i] = k.Z[i] = 0.0f;
    if (!done) {
      if (path == 2) TransformAvx2(m, k);
      else if (path == 1) TransformSse(m, k);
      else TransformPlain(m, k);
    }
    // Must be copied before projection, which overwrites the block in place; PerspFrontFacing
    // needs the camera space points.
    float* o = cam + 4 * int64_t(b);
    for (int i = 0; i < len; ++i) o[4 * i] = k.X[i], o[4 * i + 1] = k.Y[i], o[4 * i + 2] = k.Z[i], o[4 * i + 3] = 0.0f;
    if (path == 2) ProjectAvx2(c, k);
    else if (path == 1) ProjectSse(c, k);
    else ProjectPlain(c, k);
    float* q = proj + 3 * int64_t(b);
    for (int i = 0; i < len; ++i) q[3 * i] = k.X[i], q[3 * i + 1] = k.Y[i], q[3 * i + 2] = k.Z[i];
    // Whole bytes of this range; the bits past the end of the mesh stay clear.
    const int32_t bytes = (len + 7) / 8;
    for (int g = 0; g < bytes; ++g) {
      uint8_t byte = k.bits[g];
      const int32_t left = len - 8 * g;
      // The zero filling is transformed like real points and may come out usable, so its bits are
      // masked off. With 70 vertices the second block has 6, and the mask is 0x3F.
      if (left < 8) byte &= static_cast<uint8_t>((1u << left) - 1);
      usable[(b >> 3) + g] = byte;
    }
  }
}

// The camera is at the origin, so a face is in front when its normal points against the direction
// to its centre. The corners (0,0,-5), (1,0,-5), (0,1,-5) give normal (0,0,1) and product -5, thus
// front; inverted gives 5, thus back. A face without area gives 0 and counts as front.
bool PerspFrontFacing(const float* p0, const float* p1, const float* p2, int32_t inverted) {
  const float ax = p1[0] - p0[0], ay = p1[1] - p0[1], az = p1[2] - p0[2];
  const float bx = p2[0] - p0[0], by = p2[1] - p0[1], bz = p2[2] - p0[2];
  float nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
  if (inverted) nx = -nx, ny = -ny, nz = -nz;
  const float cx = (p0[0] + p1[0] + p2[0]) / 3.0f, cy = (p0[1] + p1[1] + p2[1]) / 3.0f,
              cz = (p0[2] + p1[2] + p2[2]) / 3.0f;
  return nx * cx + ny * cy + nz * cz <= 0.0f;
}

void ParallelPEMVFace::Run(int first, int count, int worker) {
  (void)worker;
  const int32_t end = first + count;
  // Starts at the word's first face even when the range begins inside it, so the shift f - w0
  // stays right: face 70 is bit 6 of word 1.
  for (int32_t w0 = first & ~63; w0 < end; w0 += 64) {
    uint64_t word = 0;
    const int32_t lo = std::max(w0, first), hi = std::min(w0 + 64, end);
    for (int32_t f = lo; f < hi; ++f) {
      const MeshFace& e = faces[f];
      if (!FaceUsable(e, vertexCount, usable)) continue;
      if (PerspFrontFacing(cam + 4 * int64_t(e.v[0]), cam + 4 * int64_t(e.v[1]), cam + 4 * int64_t(e.v[2]), inverted))
        word |= uint64_t(1) << (f - w0);
    }
    // The OR keeps bits set by an earlier range of the same word, so the array must start at zero.
    // It is not atomic, so parallel ranges must not share a word.
    frontBits[w0 >> 6] |= word;
  }
}

void ParallelPEMVFragl::Run(int first, int count, int worker) {
  for (int32_t f = first; f < first + count; ++f) {
    const MeshFace& e = faces[f];
    if (culling) {
      // A front bit is set only for usable faces, so this test also covers the check made in the
      // other branch.
      if (!((frontBits[f >> 6] >> (f & 63)) & 1)) continue;
    } else if (!FaceUsable(e, vertexCount, usable)) {
      continue;
    }
    FragVertex v[3];
    for (int c = 0; c < 3; ++c) {
      const float* p = proj + 3 * int64_t(e.v[c]);
      // Rounded the same way as in IsVertexVisible, so a vertex is looked up at the pixel its
      // triangle corner was given.
      v[c].x = static_cast<int32_t>(std::lrint(p[0]));
      v[c].y = static_cast<int32_t>(std::lrint(p[1]));
      v[c].z = p[2];
    }
    FragTriangle(*buffer, v, f, SPAN_ZONLY, worker);
  }
}

// ---- the visibility buffer ----

PEMVBuffer::~PEMVBuffer() {
  FreeMeshBuffers();
  if (haveFrag) FreeFragBuffer(frag);
}

// Clearing the pointers makes repeated calls harmless, and the zero vertex count makes
// IsVertexVisible answer false until the next successful Render.
void PEMVBuffer::FreeMeshBuffers() {
  std::free(proj), std::free(usable), std::free(cam), std::free(frontBits);
  proj = nullptr, usable = nullptr, cam = nullptr, frontBits = nullptr;
  vertexCount = faceCount = 0;
}

// Drops the previous mesh's arrays first, so after a false return no vertex is reported visible.
// With projectionOnly the pixel positions and usable bits are filled, but no triangles are drawn.
bool PEMVBuffer::Render(int32_t mesh, int32_t frame, bool projectionOnly) {
  FreeMeshBuffers();
  if (!view->doc || mesh < 0 || mesh >= TableRows(*view->doc, A_MESH)) return false;
  SceneDoc& d = *view->doc;
  Transform C, S;
  view->ViewToScreenXform(frame, C, &S);
  // With row vectors the left factor applies first: mesh to world, then world to camera. The
  // scales in S stay apart and are applied during projection.
  const Transform toCam = zv::GetMeshWTrans(d, mesh, frame) * C;
  width = view->width, height = view->height;
  // The fragment buffer is created and cleared once, then kept across calls until the destructor.
  if (!haveFrag) {
    if (!NewFragBuffer(frag, nullptr, width, height, width, pool)) return false;
    frag.Clear();
    haveFrag = true;
  }
  GMCache* cache = GetMeshCache(d, mesh, frame);
  if (!cache || !cache->Update(false)) return false;
  const int32_t n = cache->vertexCount, nf = cache->faceCount;
  const MeshFace* faces = nullptr;
  if (nf > 0) {
    if (!MeshRow(d, mesh).FaceList()) return false;
    faces = MeshRow(d, mesh).FaceRecords();
    if (!faces) return false;
  }
  auto* const alloc = view->arrayAlloc;
  proj = static_cast<float*>(PerspAlignedArray(n, 12, alloc));
  cam = static_cast<float*>(PerspAlignedArray(n, 16, alloc));
  usable = static_cast<uint8_t*>(PerspAlignedArray((int64_t(n) + 7) / 8, 1, alloc));
  frontBits = static_cast<uint64_t*>(PerspAlignedArray((int64_t(nf) + 63) / 64, 8, alloc));
  if (!proj || !cam || !usable || !frontBits) {
    FreeMeshBuffers();
    return false;
  }
  std::memset(usable, 0, static_cast<size_t>((int64_t(n) + 7) / 8));
  std::memset(frontBits, 0, static_cast<size_t>((int64_t(nf) + 63) / 64 * 8));
  vertexCount = n, faceCount = nf;
  ParallelPEMVVertex t;
  // Exactly one of the two pointers is taken from the cache, by its flag. The double precision
  // transform can therefore only take effect for a cache that holds doubles.
  t.posD = (cache->flags & GMC_DOUBLE) ? cache->posD.get() : nullptr;
  t.posF = (cache->flags & GMC_DOUBLE) ? nullptr : cache->posF.get();
  if (n > 0 && !t.posD && !t.posF) {
    FreeMeshBuffers();
    return false;
  }
  t.vertexCount = n;
  t.cityModels = PrefInt(PREF_citymodels, 0) != 0;
  t.Setup(toCam, S, view->nearClip, width, height, view->zoom, view->panOffset);
  t.cam = cam, t.proj = proj, t.usable = usable;
  const int32_t workers = MeshPassWorkers(pool);
  RunMeshPass(t, n, MeshPassQuantum(n, 4, workers, true), pool);
  if (projectionOnly || nf == 0) return true;
  // Back faces are dropped only when the attribute is 0; with another value both sides are drawn.
  const int32_t culling = MeshRow(d, mesh).Int(MESH_BACKF, -1) == 0;
  ParallelPEMVFace fc;
  fc.faces = faces, fc.vertexCount = n, fc.cam = cam, fc.usable = usable, fc.frontBits = frontBits;
  fc.inverted = MeshRow(d, mesh).NormalsInward();
  RunMeshPass(fc, nf, MeshPassQuantum(nf, 8, workers, true), pool);
  ParallelPEMVFragl fl;
  fl.faces = faces, fl.vertexCount = n, fl.proj = proj, fl.usable = usable, fl.frontBits = frontBits;
  fl.culling = culling, fl.buffer = &frag;
  RunMeshPass(fl, nf, MeshPassQuantum(nf, 4, workers, false), pool);
  // Comes after the triangle pass has handed in its faces, and before IsVertexVisible reads the
  // depths.
  frag.Render();
  return true;
}

bool PEMVBuffer::IsVertexVisible(int32_t v) const {
  if (v < 0 || v >= vertexCount || !Bit(usable, v) || !haveFrag) return false;
  const float* p = proj + 3 * int64_t(v);
  const long x = std::lrint(p[0]), y = std::lrint(p[1]);
  // Checks the view size of the last Render and the size of the kept fragment buffer, since the
  // two are stored separately and the index must fit the latter.
  if (x < 0 || y < 0 || x >= width || y >= height || x >= frag.width || y >= frag.height) return false;
  // Depth grows away from the camera. The small factor keeps rounding from letting a vertex's own
  // face hide it: a vertex at depth 10 still shows where the buffer holds 9.9999.
  return frag.depth[y * int64_t(frag.depthStride) + x] >= p[2] * 0.99999f;
}

std::vector<std::pair<int32_t, int32_t>> PerspDotChunks(int32_t n) {
  std::vector<std::pair<int32_t, int32_t>> out;
  // The last pair holds what remains, and n of zero or less gives an empty list.
  for (int32_t first = 0; first < n; first += kPerspDotChunk) out.emplace_back(first, std::min(kPerspDotChunk, n - first));
  return out;
}
