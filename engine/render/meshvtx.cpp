/*
 * Projects the vertices of a mesh to screen positions, camera-space positions and one visibility
 * bit each. CamMeshVertexPass first gets the vertices and fills one of three tasks (Classic lens,
 * general lens engine, 360 degrees), then Run splits the vertices over the worker pool. The two
 * lens tasks work in blocks of 64: load and transform, stage A, stage B, store. Each stage has
 * plain, SSE and AVX2 forms that must keep the same order of operations. The tasks borrow the
 * vertex and output arrays, so those must stay alive until Run returns.
 */
#include "render/meshvtx.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

#include "foundation/cpufeat.h"
#include "lens/lenseng.h"
#include "mesh/gmcache.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "scene/doc.h"
#include "mesh/meshaxs.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "scene/objpath.h"
#include "scene/objtab.h"

// Enables AVX2 for a single function, which may therefore be called only after CpuFeatures has
// been checked; it does not itself enable fused multiply-add, which would round differently.
#define ZV_AVX2 __attribute__((target("avx2")))

// 0 forces the plain stages, 1 SSE, 2 AVX2; other values let ChoosePath decide by CpuFeatures.
int32_t MeshVtxPath = -1;

namespace {

// A multiple of both vector widths, so the stages need no tail loops, and 64 vertices fill exactly
// 8 visibility bytes.
constexpr int32_t kBlock = 64;

void* AlignedBytes(int64_t bytes) {
  if (bytes <= 0) bytes = 64;
  // aligned_alloc wants a size that is a multiple of the alignment: 100 bytes become 128. An empty
  // request still gets 64 bytes, so null means only that memory ran out. Release with std::free.
  const int64_t rounded = (bytes + 63) & ~int64_t(63);
  return std::aligned_alloc(64, static_cast<size_t>(rounded));
}

int32_t ChoosePath() {
  if (MeshVtxPath >= 0 && MeshVtxPath <= 2) {
    // A forced AVX2 path falls back to SSE on a CPU without it.
    if (MeshVtxPath == 2 && !(CpuFeatures & CPU_AVX2)) return 1;
    return MeshVtxPath;
  }
  return (CpuFeatures & CPU_AVX2) ? 2 : 1;
}

// The constants of the per-block stages.
struct Consts {
  // The tasks fill this by position, so a changed field order must be followed in both Run
  // methods. ana 0 means y divides by the same depth as x; k 0 means no radial factor.
  float mx, my, mz, nearDepth, ana, k, ax, ay, tx, ty;
};

// ---- stage T: camera space from mesh space (float transform) ----

void TransformPlain(const float* t, float* X, float* Y, float* Z) {
  for (int i = 0; i < kBlock; ++i) {
    // The results overwrite the inputs, so all three coordinates are read first. Vertices are row
    // vectors: t[0..8] holds the three axis rows and t[9..11] the translation.
    const float px = X[i], py = Y[i], pz = Z[i];
    X[i] = px * t[0] + py * t[3] + pz * t[6] + t[9];
    Y[i] = px * t[1] + py * t[4] + pz * t[7] + t[10];
    Z[i] = px * t[2] + py * t[5] + pz * t[8] + t[11];
  }
}

void TransformSse(const float* t, float* X, float* Y, float* Z) {
  __m128 r[12];
  for (int j = 0; j < 12; ++j) r[j] = _mm_set1_ps(t[j]);
  for (int i = 0; i < kBlock; i += 4) {
    const __m128 px = _mm_load_ps(X + i), py = _mm_load_ps(Y + i), pz = _mm_load_ps(Z + i);
    for (int c = 0; c < 3; ++c) {
      // Summed in the order of the plain form; another grouping could round differently.
      __m128 v = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(px, r[c]), _mm_mul_ps(py, r[3 + c])),
                                       _mm_mul_ps(pz, r[6 + c])),
                            r[9 + c]);
      _mm_store_ps((c == 0 ? X : c == 1 ? Y : Z) + i, v);
    }
  }
}

ZV_AVX2 void TransformAvx2(const float* t, float* X, float* Y, float* Z) {
  __m256 r[12];
  for (int j = 0; j < 12; ++j) r[j] = _mm256_set1_ps(t[j]);
  for (int i = 0; i < kBlock; i += 8) {
    const __m256 px = _mm256_load_ps(X + i), py = _mm256_load_ps(Y + i), pz = _mm256_load_ps(Z + i);
    for (int c = 0; c < 3; ++c) {
      __m256 v = _mm256_add_ps(
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(px, r[c]), _mm256_mul_ps(py, r[3 + c])), _mm256_mul_ps(pz, r[6 + c])),
          r[9 + c]);
      _mm256_store_ps((c == 0 ? X : c == 1 ? Y : Z) + i, v);
    }
  }
}

// ---- stage A: perspective division, anamorphic centre, Classic factor ----
// vis: 8 bytes for the block.

void StageAPlain(const Consts& k, float* X, float* Y, float* Z, uint8_t* vis) {
  for (int g = 0; g < kBlock / 8; ++g) {
    uint8_t byte = 0;
    for (int l = 0; l < 8; ++l) {
      const int i = g * 8 + l;
      float x = X[i] * k.mx, y = Y[i] * k.my, z = Z[i] * k.mz;
      // Depth counts as positive in front of the camera once mz is applied; a NaN depth fails the
      // test and hides the vertex.
      bool v = z > k.nearDepth;
      // A zero depth divides by 1, which keeps infinities out of the later steps.
      const float inv = z == 0.0f ? 1.0f : 1.0f / z;
      x = x * inv;
      if (k.ana != 0.0f) {
        // With an anamorphic distance, y has its own centre of projection, and both depths must
        // pass the near limit. For x = y = 2, z = 4 and ana = 1, x becomes 0.5 and y 0.4.
        const float z2 = z + k.ana;
        v = v && z2 > k.nearDepth;
        y = y / (z2 == 0.0f ? 1.0f : z2);
      } else {
        y = y * inv;
      }
      if (k.k != 0.0f) {
        // The factor grows or shrinks with the squared radius: k = -0.1 at (2, 1) gives r2 = 5 and
        // f = 0.5, so the point moves to (1, 0.5).
        const float r2 = x * x + y * y;
        const float f = k.k * r2 + 1.0f;
        x = x * f;
        y = y * f;
        // With a negative k, points far enough out fold back towards the centre; this hides them
        // before they can land inside the picture.
        if (k.k < 0.0f) v = v && f >= kMeshFoldFactor;
      }
      X[i] = x;
      Y[i] = y;
      Z[i] = z;
      // Vertex i is bit i & 7 of byte i >> 3: vertex 13 is bit 5 of byte 1.
      byte |= static_cast<uint8_t>(v ? 1 : 0) << l;
    }
    vis[g] = byte;
  }
}

void StageASse(const Consts& k, float* X, float* Y, float* Z, uint8_t* vis) {
  const __m128 mx = _mm_set1_ps(k.mx), my = _mm_set1_ps(k.my), mz = _mm_set1_ps(k.mz);
  const __m128 nr = _mm_set1_ps(k.nearDepth), one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
  const __m128 ana = _mm_set1_ps(k.ana), kk = _mm_set1_ps(k.k), fold = _mm_set1_ps(kMeshFoldFactor);
  for (int i = 0; i < kBlock; i += 4) {
    __m128 x = _mm_mul_ps(_mm_load_ps(X + i), mx), y = _mm_mul_ps(_mm_load_ps(Y + i), my),
           z = _mm_mul_ps(_mm_load_ps(Z + i), mz);
    __m128 v = _mm_cmpgt_ps(z, nr);
    const __m128 z0 = _mm_cmpeq_ps(z, zero);
    // Selects 1 where z is zero and 1/z elsewhere; SSE2 has no blend instruction.
    const __m128 inv = _mm_or_ps(_mm_and_ps(z0, one), _mm_andnot_ps(z0, _mm_div_ps(one, z)));
    x = _mm_mul_ps(x, inv);
    if (k.ana != 0.0f) {
      const __m128 z2 = _mm_add_ps(z, ana);
      v = _mm_and_ps(v, _mm_cmpgt_ps(z2, nr));
      const __m128 e = _mm_cmpeq_ps(z2, zero);
      // Divides directly, as the plain form does; multiplying by a reciprocal would round
      // differently.
      y = _mm_div_ps(y, _mm_or_ps(_mm_and_ps(e, one), _mm_andnot_ps(e, z2)));
    } else {
      y = _mm_mul_ps(y, inv);
    }
    if (k.k != 0.0f) {
      const __m128 r2 = _mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y));
      const __m128 f = _mm_add_ps(_mm_mul_ps(kk, r2), one);
      x = _mm_mul_ps(x, f);
      y = _mm_mul_ps(y, f);
      if (k.k < 0.0f) v = _mm_and_ps(v, _mm_cmpge_ps(f, fold));
    }
    _mm_store_ps(X + i, x);
    _mm_store_ps(Y + i, y);
    _mm_store_ps(Z + i, z);
    const int bits = _mm_movemask_ps(v);
    // The first four lanes assign the byte, clearing what the previous block left there; the next
    // four are ORed into the high half.
    if ((i & 7) == 0)
      vis[i >> 3] = static_cast<uint8_t>(bits);
    else
      vis[i >> 3] = static_cast<uint8_t>(vis[i >> 3] | (bits << 4));
  }
}

ZV_AVX2 void StageAAvx2(const Consts& k, float* X, float* Y, float* Z, uint8_t* vis) {
  const __m256 mx = _mm256_set1_ps(k.mx), my = _mm256_set1_ps(k.my), mz = _mm256_set1_ps(k.mz);
  const __m256 nr = _mm256_set1_ps(k.nearDepth), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
  const __m256 ana = _mm256_set1_ps(k.ana), kk = _mm256_set1_ps(k.k), fold = _mm256_set1_ps(kMeshFoldFactor);
  for (int i = 0; i < kBlock; i += 8) {
    __m256 x = _mm256_mul_ps(_mm256_load_ps(X + i), mx), y = _mm256_mul_ps(_mm256_load_ps(Y + i), my),
           z = _mm256_mul_ps(_mm256_load_ps(Z + i), mz);
    __m256 v = _mm256_cmp_ps(z, nr, _CMP_GT_OQ);
    const __m256 z0 = _mm256_cmp_ps(z, zero, _CMP_EQ_OQ);
    // The division runs on zero lanes too, and the blend then replaces their infinity with 1.
    const __m256 inv = _mm256_blendv_ps(_mm256_div_ps(one, z), one, z0);
    x = _mm256_mul_ps(x, inv);
    if (k.ana != 0.0f) {
      const __m256 z2 = _mm256_add_ps(z, ana);
      v = _mm256_and_ps(v, _mm256_cmp_ps(z2, nr, _CMP_GT_OQ));
      y = _mm256_div_ps(y, _mm256_blendv_ps(z2, one, _mm256_cmp_ps(z2, zero, _CMP_EQ_OQ)));
    } else {
      y = _mm256_mul_ps(y, inv);
    }
    if (k.k != 0.0f) {
      const __m256 r2 = _mm256_add_ps(_mm256_mul_ps(x, x), _mm256_mul_ps(y, y));
      const __m256 f = _mm256_add_ps(_mm256_mul_ps(kk, r2), one);
      x = _mm256_mul_ps(x, f);
      y = _mm256_mul_ps(y, f);
      if (k.k < 0.0f) v = _mm256_and_ps(v, _mm256_cmp_ps(f, fold, _CMP_GE_OQ));
    }
    _mm256_store_ps(X + i, x);
    _mm256_store_ps(Y + i, y);
    _mm256_store_ps(Z + i, z);
    vis[i >> 3] = static_cast<uint8_t>(_mm256_movemask_ps(v));
  }
}

// ---- stage B: pixel scale and offset, the pixel limits ----

void StageBPlain(const Consts& k, float* X, float* Y, uint8_t* vis) {
  for (int g = 0; g < kBlock / 8; ++g) {
    uint8_t keep = 0;
    for (int l = 0; l < 8; ++l) {
      const int i = g * 8 + l;
      // Positions are still relative to the image centre here; this turns them into pixels.
      const float x = k.ax * X[i] + k.tx, y = k.ay * Y[i] + k.ty;
      X[i] = x;
      Y[i] = y;
      // Written so that NaN fails and hides the vertex.
      const bool in = x >= -kMeshPixelLimit && x <= kMeshPixelLimit && y >= -kMeshPixelLimit && y <= kMeshPixelLimit;
      keep |= static_cast<uint8_t>(in ? 1 : 0) << l;
    }
    // Only clears bits, so stage A must have filled the bytes before.
    vis[g] &= keep;
  }
}

void StageBSse(const Consts& k, float* X, float* Y, uint8_t* vis) {
  const __m128 ax = _mm_set1_ps(k.ax), ay = _mm_set1_ps(k.ay), tx = _mm_set1_ps(k.tx), ty = _mm_set1_ps(k.ty);
  const __m128 lo = _mm_set1_ps(-kMeshPixelLimit), hi = _mm_set1_ps(kMeshPixelLimit);
  for (int i = 0; i < kBlock; i += 4) {
    const __m128 x = _mm_add_ps(_mm_mul_ps(ax, _mm_load_ps(X + i)), tx);
    const __m128 y = _mm_add_ps(_mm_mul_ps(ay, _mm_load_ps(Y + i)), ty);
    _mm_store_ps(X + i, x);
    _mm_store_ps(Y + i, y);
    const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(x, lo), _mm_cmple_ps(x, hi)),
                                 _mm_and_ps(_mm_cmpge_ps(y, lo), _mm_cmple_ps(y, hi)));
    const int bits = _mm_movemask_ps(in);
    // The half not being tested is filled with ones so that the AND leaves it alone: bits 0101 in
    // the first half give the mask 0xF5.
    vis[i >> 3] &= static_cast<uint8_t>((i & 7) == 0 ? (bits | 0xF0) : ((bits << 4) | 0x0F));
  }
}

ZV_AVX2 void StageBAvx2(const Consts& k, float* X, float* Y, uint8_t* vis) {
  const __m256 ax = _mm256_set1_ps(k.ax), ay = _mm256_set1_ps(k.ay), tx = _mm256_set1_ps(k.tx),
               ty = _mm256_set1_ps(k.ty);
  const __m256 lo = _mm256_set1_ps(-kMeshPixelLimit), hi = _mm256_set1_ps(kMeshPixelLimit);
  for (int i = 0; i < kBlock; i += 8) {
    const __m256 x = _mm256_add_ps(_mm256_mul_ps(ax, _mm256_load_ps(X + i)), tx);
    const __m256 y = _mm256_add_ps(_mm256_mul_ps(ay, _mm256_load_ps(Y + i)), ty);
    _mm256_store_ps(X + i, x);
    _mm256_store_ps(Y + i, y);
    const __m256 in = _mm256_and_ps(_mm256_and_ps(_mm256_cmp_ps(x, lo, _CMP_GE_OQ), _mm256_cmp_ps(x, hi, _CMP_LE_OQ)),
                                    _mm256_and_ps(_mm256_cmp_ps(y, lo, _CMP_GE_OQ), _mm256_cmp_ps(y, hi, _CMP_LE_OQ)));
    vis[i >> 3] &= static_cast<uint8_t>(_mm256_movemask_ps(in));
  }
}

void Transform3(int path, const float* t, float* X, float* Y, float* Z) {
  if (path == 2) TransformAvx2(t, X, Y, Z);
  else if (path == 1) TransformSse(t, X, Y, Z);
  else TransformPlain(t, X, Y, Z);
}
void StageA(int path, const Consts& k, float* X, float* Y, float* Z, uint8_t* vis) {
  if (path == 2) StageAAvx2(k, X, Y, Z, vis);
  else if (path == 1) StageASse(k, X, Y, Z, vis);
  else StageAPlain(k, X, Y, Z, vis);
}
void StageB(int path, const Consts& k, float* X, float* Y, uint8_t* vis) {
  if (path == 2) StageBAvx2(k, X, Y, vis);
  else if (path == 1) StageBSse(k, X, Y, vis);
  else StageBPlain(k, X, Y, vis);
}

// The AVX2 stages use aligned loads; each array is 256 bytes long, so Y and Z are aligned as well
// as X.
struct alignas(32) Block {
  float X[kBlock], Y[kBlock], Z[kBlock];
  uint8_t vis[kBlock / 8];
};

// Camera-space positions of vertices b .. b+len-1 into the block (the rest 0)
// and into the camera-space array.
void LoadCamera(int path, const double* vd, const float* vf, const Transform& xf, const float* xff, int32_t city,
                int32_t b, int32_t len, Block& k, float* cam) {
  bool done = false;
  if (vf) {
    for (int i = 0; i < len; ++i) {
      const float* p = vf + 3 * int64_t(b + i);
      k.X[i] = p[0];
      k.Y[i] = p[1];
      k.Z[i] = p[2];
    }
  } else if (city) {
    for (int i = 0; i < len; ++i) {
      // The index is widened before multiplying, since 3 * vertex can exceed 32 bits.
      const double* p = vd + 3 * int64_t(b + i);
      // Transforms in double and narrows afterwards. Near 1000000 a float moves in steps of
      // 0.0625, so an offset of 0.03 would be lost if the position were narrowed first; relative
      // to a nearby camera it survives.
      const Vector c = Vector(p[0], p[1], p[2]) * xf;
      k.X[i] = static_cast<float>(c.x);
      k.Y[i] = static_cast<float>(c.y);
      k.Z[i] = static_cast<float>(c.z);
    }
    // The block already holds camera space; a second transform would move it again.
    done = true;
  } else {
    for (int i = 0; i < len; ++i) {
      const double* p = vd + 3 * int64_t(b + i);
      k.X[i] = static_cast<float>(p[0]);
      k.Y[i] = static_cast<float>(p[1]);
      k.Z[i] = static_cast<float>(p[2]);
    }
  }
  // The stages process all 64 slots, so the unused ones need defined values.
  for (int i = len; i < kBlock; ++i) k.X[i] = k.Y[i] = k.Z[i] = 0.0f;
  if (!done) Transform3(path, xff, k.X, k.Y, k.Z);
  // Saved before stage A scales and divides in place, so these are plain camera-space positions,
  // four floats a vertex.
  float* o = cam + 4 * int64_t(b);
  for (int i = 0; i < len; ++i) {
    o[4 * i] = k.X[i];
    o[4 * i + 1] = k.Y[i];
    o[4 * i + 2] = k.Z[i];
    o[4 * i + 3] = 0.0f;
  }
}

void StoreScreen(int32_t mode, void* screen, int32_t b, int32_t len, const float* X, const float* Y, const float* Z) {
  if (mode == MVOUT_INT2) {
    int32_t* o = static_cast<int32_t*>(screen) + 2 * int64_t(b);
    for (int i = 0; i < len; ++i) {
      o[2 * i] = MeshRoundPixel(X[i]);
      o[2 * i + 1] = MeshRoundPixel(Y[i]);
    }
  } else if (mode == MVOUT_FLOAT2) {
    float* o = static_cast<float*>(screen) + 2 * int64_t(b);
    for (int i = 0; i < len; ++i) {
      o[2 * i] = X[i];
      o[2 * i + 1] = Y[i];
    }
  } else {
    float* o = static_cast<float*>(screen) + 3 * int64_t(b);
    for (int i = 0; i < len; ++i) {
      o[3 * i] = X[i];
      o[3 * i + 1] = Y[i];
      // The depth after stage A, that is, multiplied by mz.
      o[3 * i + 2] = Z[i];
    }
  }
}

void StoreVis(uint8_t* vis, int32_t b, int32_t len, const uint8_t* bytes) {
  // b must be a multiple of 8. Ten vertices copy two bytes, and the six spare bits come from the
  // zero-filled slots and may be set, so readers must stop at the vertex count.
  std::memcpy(vis + b / 8, bytes, static_cast<size_t>((len + 7) / 8));
}

}  // namespace

int32_t MeshRoundPixel(float v) {
  // The negated test also catches NaN. The upper bound is exclusive because 2147483647 has no
  // exact float form.
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
  // Under the default rounding mode halves go to the even number: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int32_t>(std::nearbyint(v));
}

// ---- arrays ----

bool MeshVtxArrays::Alloc(int64_t n, int32_t outMode) {
  // Makes the object reusable, and a failed Alloc leaves it empty rather than holding old results.
  Free();
  // The margin of 64 keeps the block loops from overflowing when they step past the last vertex.
  if (n < 0 || n > INT32_MAX - 64) return false;
  // 100 vertices are rounded up to 128, which in MVOUT_INT2 takes 1024 screen bytes, 2048 camera
  // bytes and 16 visibility bytes. The contents start uninitialised.
  const int64_t a = (n + 63) & ~int64_t(63);
  const int32_t per = outMode == MVOUT_FLOAT3 ? 12 : 8;
  // Each array must stay addressable; the camera array is 16 bytes a vertex.
  if (a > (int64_t(1) << 36) / 16) return false;
  screen = AlignedBytes(a * per);
  cam = static_cast<float*>(AlignedBytes(a * 16));
  vis = static_cast<uint8_t*>(AlignedBytes(a / 8));
  if (!screen || !cam || !vis) {
    Free();
    return false;
  }
  count = static_cast<int32_t>(n);
  aligned = static_cast<int32_t>(a);
  mode = outMode;
  return true;
}

void MeshVtxArrays::Free() {
  std::free(screen);
  std::free(cam);
  std::free(vis);
  screen = nullptr;
  cam = nullptr;
  vis = nullptr;
  // A zero count makes CamMeshVertexPass::Run return at once, so the freed arrays are not used.
  count = aligned = 0;
}

// ---- the tasks ----

void ParallelCMeshVertex::Run(int first, int count, int) {
  const int path = ChoosePath();
  const Consts kc{mx, my, mz, nearDepth, anaDist, k, ax, ay, tx, ty};
  Block blk;
  // first must be a multiple of 8, or StoreVis would write to the wrong bits; RunMeshPass is given
  // chunk sizes that are multiples of 64 for this.
  for (int32_t b = first; b < first + count; b += kBlock) {
    const int32_t len = std::min(kBlock, first + count - b);
    LoadCamera(path, vtxD, vtxF, xf, xff, cityModels, b, len, blk, cam);
    StageA(path, kc, blk.X, blk.Y, blk.Z, blk.vis);
    StageB(path, kc, blk.X, blk.Y, blk.vis);
    StoreVis(vis, b, len, blk.vis);
    StoreScreen(mode, screen, b, len, blk.X, blk.Y, blk.Z);
  }
}

void ParallelSLMeshVertex::Run(int first, int count, int) {
  const int path = ChoosePath();
  // The radial factor is 0 because the lens engine supplies the distortion between stages A and B.
  const Consts kc{mx, my, mz, nearDepth, anaDist, 0.0f, ax, ay, tx, ty};
  const bool distorts = engine && !engine->noDistortion;
  Block blk;
  for (int32_t b = first; b < first + count; b += kBlock) {
    const int32_t len = std::min(kBlock, first + count - b);
    LoadCamera(path, vtxD, vtxF, xf, xff, cityModels, b, len, blk, cam);
    StageA(path, kc, blk.X, blk.Y, blk.Z, blk.vis);
    if (distorts) {
      Point in[kBlock], out[kBlock];
      int32_t ok[kBlock];
      const size_t n = static_cast<size_t>(len);
      for (int i = 0; i < len; ++i) in[i] = Point(blk.X[i], blk.Y[i]);
      // Distorts the centred positions after the perspective division; it has to come before stage
      // B, which makes pixels of them. Only the len real vertices are passed, not the padding.
      engine->DistortMany(std::span<const Point>(in, n), std::span<Point>(out, n), std::span<int32_t>(ok, n), focal);
      for (int i = 0; i < len; ++i) {
        blk.X[i] = static_cast<float>(out[i].x);
        blk.Y[i] = static_cast<float>(out[i].y);
        // A vertex the engine could not map is hidden whatever stage A found.
        if (!ok[i]) blk.vis[i >> 3] = static_cast<uint8_t>(blk.vis[i >> 3] & ~(1u << (i & 7)));
      }
    }
    StageB(path, kc, blk.X, blk.Y, blk.vis);
    StoreVis(vis, b, len, blk.vis);
    StoreScreen(mode, screen, b, len, blk.X, blk.Y, blk.Z);
  }
}

void ParallelVRMeshVertex::Run(int first, int count, int) {
  for (int32_t i = first; i < first + count; ++i) {
    Vector p;
    if (vtxF) {
      const float* s = vtxF + 3 * int64_t(i);
      p = Vector(s[0], s[1], s[2]);
    } else {
      const double* s = vtxD + 3 * int64_t(i);
      p = Vector(s[0], s[1], s[2]);
    }
    const Vector c = p * xf;
    // The angles below are computed from these narrowed values, so the screen position matches the
    // stored camera-space position.
    const float fx = static_cast<float>(c.x), fy = static_cast<float>(c.y), fz = static_cast<float>(c.z);
    float* o = cam + 4 * int64_t(i);
    o[0] = fx;
    o[1] = fy;
    o[2] = fz;
    o[3] = 0.0f;
    const double x = fx, y = fy, z = fz;
    // Straight ahead is -z, where both angles are 0. No near or pixel limit applies, and each
    // vertex is marked visible.
    const double lon = std::atan2(x, -z), lat = std::atan2(y, std::sqrt(x * x + z * z));
    // Longitude 0 falls in the middle: with W = 360 it gives 0.5 * 360 - 0.5 = 179.5 before
    // scaling.
    const float px = static_cast<float>((lon + 3.141592653589793) * 0.15915494309189535 * W - 0.5) * ax + tx;
    // Rows grow downwards, so latitude is subtracted: straight up gives -0.5, the top edge of row
    // 0.
    const float py = static_cast<float>((1.5707963267948966 - lat) * 0.3183098861837907 * H - 0.5) * ay + ty;
    if (mode == MVOUT_INT2) {
      int32_t* s = static_cast<int32_t*>(screen) + 2 * int64_t(i);
      s[0] = MeshRoundPixel(px);
      s[1] = MeshRoundPixel(py);
    } else if (mode == MVOUT_FLOAT2) {
      float* s = static_cast<float*>(screen) + 2 * int64_t(i);
      s[0] = px;
      s[1] = py;
    } else {
      float* s = static_cast<float*>(screen) + 3 * int64_t(i);
      s[0] = px;
      s[1] = py;
      // The distance from the camera, not a depth along its axis, so points behind the camera are
      // positive too.
      s[2] = static_cast<float>(std::sqrt(x * x + y * y + z * z));
    }
    // Chunks start at multiples of 64: no other chunk shares this byte.
    vis[i >> 3] = static_cast<uint8_t>(vis[i >> 3] | (1u << (i & 7)));
  }
}

// ---- running ----

int32_t MeshPassWorkers(ParallelTaskPool* pool) {
  if (!pool) pool = ParallelPool();
  // 0 means there is no pool; MeshPassQuantum then counts one worker and RunMeshPass uses the
  // calling thread.
  return pool ? pool->Workers() : 0;
}

int32_t MeshPassQuantum(int64_t n, int32_t div, int32_t workers, bool round64) {
  const int64_t w = std::max<int32_t>(workers, 1);
  // Aims at about div chunks per worker: 1000000 vertices, div 4 and 8 workers give 31250, rounded
  // up to 31296 with round64.
  int64_t q = n / (int64_t(div) * w);
  // Small meshes are not split finer than this; 1024 is itself a multiple of 64.
  if (q < 1024) return 1024;
  if (round64) q = (q + 63) & ~int64_t(63);
  // INT32_MAX - 63 is a multiple of 64, so the cap keeps the rounding.
  return static_cast<int32_t>(std::min<int64_t>(q, INT32_MAX - 63));
}

void RunMeshPass(ParallelTask& task, int32_t n, int32_t quantum, ParallelTaskPool* pool) {
  if (n <= 0) return;
  if (!pool) pool = ParallelPool();
  if (!pool || pool->Workers() < 1) {
    // The whole range runs as one chunk on the calling thread.
    task.Run(0, n, 0);
    return;
  }
  pool->Run(task, 0, n, quantum);
}

// ---- private caches ----

namespace {
// Head of this thread's stack of private cache sets, linked through prev_; other threads do not
// see it.
thread_local PrivateMeshCaches* tPrivateCaches = nullptr;
}

PrivateMeshCaches::PrivateMeshCaches(SceneDoc& doc) : doc_(&doc), prev_(tPrivateCaches) { tPrivateCaches = this; }

PrivateMeshCaches::~PrivateMeshCaches() {
  // Unlinks by restoring the previous head, so sets must be destroyed on the thread that made them
  // and in reverse order of creation.
  tPrivateCaches = prev_;
  for (GMCache* c : caches_) delete c;
}

GMCache* PrivateMeshCaches::Get(int32_t mesh, int32_t frame) {
  if (mesh < 0 || mesh >= TableRows(*doc_, A_MESH)) return nullptr;
  if (caches_.size() <= size_t(mesh)) caches_.resize(size_t(mesh) + 1, nullptr);
  // A reference into the vector, so it is taken only after the resize above, which may move the
  // elements.
  GMCache*& c = caches_[size_t(mesh)];
  // A cache with a negative frame is kept for any frame. Otherwise the old cache is deleted, so a
  // pointer from an earlier Get for this mesh becomes invalid.
  if (c && c->frame >= 0 && c->frame != frame) {  // a deformed mesh at another frame
    delete c;
    c = nullptr;
  }
  if (!c) c = new GMCache(*doc_, mesh, frame);
  return c;
}

GMCache* PassMeshCache(SceneDoc& doc, int32_t mesh, int32_t frame) {
  // Searches from the innermost set outwards, so a nested set for another document does not hide
  // this one's; without a match the shared cache is used.
  for (PrivateMeshCaches* p = tPrivateCaches; p; p = p->prev_)
    if (p->doc_ == &doc) return p->Get(mesh, frame);
  return GetMeshCache(doc, mesh, frame);
}

// ---- the camera-view set-up ----

CamMeshVertexPass::CamMeshVertexPass() : CamMeshVertexPass(CurrentMap3DHooks()) {}

bool CamMeshVertexPass::Setup(SceneDoc& doc, int32_t mesh, int32_t f, Map3DCamView& mapper, int32_t mode) {
  // Cleared first, so that Run does nothing after a failed set-up.
  kind = MESHVTX_NONE;
  if (f == MAP3D_CURRENT_FRAME) f = map3d.CurrentFrame(doc);
  cache = PassMeshCache(doc, mesh, f);
  if (!cache || !cache->Usable() || !cache->Update(false)) return false;
  const double* vd = cache->posD.get();
  // Float positions are used only when there are no double ones, so at most one of the two
  // pointers is set.
  const float* vf = vd ? nullptr : cache->posF.get();
  // An empty mesh may lack both arrays and still succeeds.
  if (cache->vertexCount > 0 && !vd && !vf) return false;
  return SetupVertices(doc, vd, vf, cache->vertexCount, zv::GetMeshWTrans(doc, mesh, f), f, mapper, mode);
}

bool CamMeshVertexPass::SetupVertices(SceneDoc& doc, const double* vd, const float* vf, int32_t n,
                                      const Transform& meshToWorld, int32_t f, Map3DCamView& mapper, int32_t mode) {
  kind = MESHVTX_NONE;
  if (f == MAP3D_CURRENT_FRAME) f = map3d.CurrentFrame(doc);
  frame = f;
  int32_t cam = mapper.CameraIndex();
  if (cam < 0) return false;
  mapper.Prepare(meshToWorld, f, cam);
  camera = GetObjRoot(doc, cam);
  if (camera < 0) return false;
  if (!arrays.Alloc(n, mode)) return false;
  KeyedTransform pose;
  GetObjTransform(doc, camera, f, pose, 2);
  // Row vectors apply from left to right: mesh to world, then world to camera.
  const Transform T = meshToWorld * Transform::Inverse(pose.xf);
  const double W = mapper.ImageWidth(), H = mapper.ImageHeight();
  const double Zx = mapper.ScaleX(), Zy = mapper.ScaleY(), Px = mapper.OffsetX(), Py = mapper.OffsetY();
  // Double-precision transforms make sense only for double positions, so float vertices ignore the
  // setting.
  const bool city = !vf && CityModels.load() != 0;
  float xff[12];
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) xff[3 * r + c] = static_cast<float>(T.m[r][c]);
  // The half-pixel terms cancel: W = 1920, Zx = 0.5 and Px = 10 give 479.75 + 10 + 0.25 = 490,
  // which is where the image centre lands.
  const float tx = static_cast<float>(Zx * (W / 2 - 0.5) + Px + Zx / 2);
  const float ty = static_cast<float>(Zy * (H / 2 - 0.5) + Py + Zy / 2);
  if (mapper.Is360()) {
    // Starting from a fresh task drops whatever an earlier set-up left in it.
    vr = ParallelVRMeshVertex();
    vr.vtxD = vd;
    vr.vtxF = vf;
    vr.ax = static_cast<float>(Zx);
    vr.ay = static_cast<float>(Zy);
    // The half pixel is already subtracted in the task's Run, so only the half scale is added
    // here.
    vr.tx = static_cast<float>(Px + Zx / 2);
    vr.ty = static_cast<float>(Py + Zy / 2);
    vr.xf = T;
    vr.W = mapper.Width360();
    vr.H = mapper.Height360();
    vr.vis = arrays.vis;
    vr.cam = arrays.cam;
    vr.screen = arrays.screen;
    vr.mode = mode;
    kind = MESHVTX_VR;
    return true;
  }
  const Transform& P = mapper.Projection();
  const double aspect = mapper.Aspect();
  // Stage A compares depths already multiplied by P.m[2][2], so the limit is scaled alike: a
  // factor of -2 and a near clip of 0.5 give 1.
  const float nearDepth = static_cast<float>(std::fabs(P.m[2][2]) * mapper.NearClip());
  const SolverLensEng* eng = mapper.Engine();
  if (!eng) return false;
  if (eng->IsPlainClassic()) {
    c = ParallelCMeshVertex();
    c.vtxD = vd;
    c.vtxF = vf;
    double k = eng->parms.quadratic;
    // A zooming lens measures its radius in units of the focal length.
    if (eng->parms.zoomDistortion) {
      const double F = mapper.FocalScale();
      // A focal scale of 2 turns 0.4 into 0.1; a zero scale switches the distortion off instead of
      // dividing by zero.
      k = F != 0.0 ? k / (F * F) : 0.0;
    }
    c.k = static_cast<float>(k);
    // Undoes the aspect multiplied into mx below. Without distortion the two cancel; with it, they
    // set how much x counts in the radius, so change them together.
    c.ax = static_cast<float>((W / 2 * Zx) / aspect);
    c.ay = static_cast<float>(H / 2 * Zy);
    c.tx = tx;
    c.ty = ty;
    c.xf = T;
    // Skipped for city models, where LoadCamera uses the double transform and never reads the
    // float one.
    if (vf || !city) std::memcpy(c.xff, xff, sizeof xff);
    c.mx = static_cast<float>(aspect * P.m[0][0]);
    c.my = static_cast<float>(P.m[1][1]);
    c.mz = static_cast<float>(P.m[2][2]);
    c.nearDepth = nearDepth;
    c.anaDist = static_cast<float>(mapper.AnaDist());
    // Borrowed from arrays; another Alloc or Free makes these pointers stale.
    c.vis = arrays.vis;
    c.cam = arrays.cam;
    c.screen = arrays.screen;
    c.mode = mode;
    c.cityModels = city ? 1 : 0;
    kind = MESHVTX_C;
    return true;
  }
  sl = ParallelSLMeshVertex();
  sl.vtxD = vd;
  sl.vtxF = vf;
  sl.engine = eng;
  sl.focal = mapper.FocalScale();
  // No aspect here or in mx, unlike the Classic task: the engine receives x without that factor.
  sl.ax = static_cast<float>(W / 2 * Zx);
  sl.ay = static_cast<float>(H / 2 * Zy);
  sl.tx = tx;
  sl.ty = ty;
  sl.xf = T;
  if (vf || !city) std::memcpy(sl.xff, xff, sizeof xff);
  sl.mx = static_cast<float>(P.m[0][0]);
  sl.my = static_cast<float>(P.m[1][1]);
  sl.mz = static_cast<float>(P.m[2][2]);
  sl.nearDepth = nearDepth;
  sl.anaDist = static_cast<float>(mapper.AnaDist());
  sl.vis = arrays.vis;
  sl.cam = arrays.cam;
  sl.screen = arrays.screen;
  sl.mode = mode;
  sl.cityModels = city ? 1 : 0;
  kind = MESHVTX_SL;
  return true;
}

void CamMeshVertexPass::Run(ParallelTaskPool* pool) {
  const int32_t n = arrays.count;
  if (n <= 0 || kind == MESHVTX_NONE) return;
  // Chunks rounded to 64 vertices keep two workers from writing the same visibility byte.
  const int32_t q = MeshPassQuantum(n, 4, MeshPassWorkers(pool), true);
  if (kind == MESHVTX_C) RunMeshPass(c, n, q, pool);
  else if (kind == MESHVTX_SL) RunMeshPass(sl, n, q, pool);
  else {
    // The 360-degree pass ORs its bits in: start from zero.
    std::memset(arrays.vis, 0, static_cast<size_t>(arrays.aligned / 8));
    RunMeshPass(vr, n, q, pool);
  }
}
