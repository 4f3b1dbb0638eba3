#include "texture/mtgextract.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <numbers>
#include <string>

#include "foundation/cpufeat.h"
#include "foundation/errlog.h"
#include "foundation/parallel.h"
#include "foundation/str.h"
#include "imaging/image.h"
#include "lens/lenseng.h"
#include "lens/lensparms.h"
#include "mesh/meshaxs.h"
#include "mesh/meshedit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objaxs.h"
#include "scene/objects.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "texture/mtgimage.h"
#include "texture/mtgsample.h"
#include "texture/mtgtexture.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define ZV_TEXEL_QUADS 1
#define ZV_TEX_AVX2 __attribute__((target("avx2")))
#else
#define ZV_TEXEL_QUADS 0
#endif

namespace zv {

namespace {

TextureHooks gHeadless;
std::atomic<TextureHooks*> gHooks{nullptr};

constexpr double kPi = std::numbers::pi;

bool Cancelled(const std::atomic<int32_t>* c) { return c && c->load(std::memory_order_relaxed) != 0; }

struct MTGVertex {
  float cam[3];
  float img[2];
  float tex[2];
  bool valid;
};

struct MTGFace {
  int32_t v[3];
  int32_t mf;  // the mesh's face number
  float n[3];
  float cos;
  float w;
  // flat: the texel triangle has no area (beside the weight: the texture
  // pass reads both first, from the face's first cache line).
  bool flat;
  // The camera-space point of texel (x, y): P0 + x Px + y Py (texture pass).
  double P0[3], Px[3], Py[3];
};

// Closed triangle test (edges included); a triangle of no area holds nothing.
bool InTriangle(const float* a, const float* b, const float* c, double px, double py) {
  const double d1 = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
  const double d2 = (c[0] - b[0]) * (py - b[1]) - (c[1] - b[1]) * (px - b[0]);
  const double d3 = (a[0] - c[0]) * (py - c[1]) - (a[1] - c[1]) * (px - c[0]);
  const double area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  if (area == 0) return false;
  if (area > 0) return d1 >= 0 && d2 >= 0 && d3 >= 0;
  return d1 <= 0 && d2 <= 0 && d3 <= 0;
}

struct MTGCandidate {
  int32_t ctx, face;
  float d[4];
};

#if ZV_TEXEL_QUADS
// A span's constants for the four-wide texel path.
struct TexelQuads {
  double Q[3], Px[3], fx0, fy, an, Wd, Hd, fw1, fh1;
  int32_t W1, H1;
  float weight;
  int32_t plain;  // 0 or 2
  double* row;    // plain 0: the row's cells
  float* cells;   // plain 2: the row's cells
  float* best;
  const float* pixels;
  size_t rowStride;
  const uint8_t* bytes;
  int64_t byteStride;
  const float* level;
  bool gather;  // byte offsets within the frame fit 32 bits
  int32_t byteEnd;  // with gather: the offset just past the highest row's pixels
};

// The levels of bytes Byte and Byte + 3 of each lane's 8 bytes (a colour of
// both taps of a row): a frame read in place has level[v] = float(v) *
// (1 / 255.0f) (MTGFrame::Load), the same product here.
template <int Byte>
ZV_TEX_AVX2 inline void TapLevels(__m256i w, __m256d& first, __m256d& second) {
  // Per 128-bit half (lanes 2 h and 2 h + 1): {lane 2 h, lane 2 h + 1} at
  // Byte, then at Byte + 3; then the halves' words in lane order.
  const __m256i pick = _mm256_setr_epi8(Byte, -1, -1, -1, 8 + Byte, -1, -1, -1, 3 + Byte, -1, -1, -1, 11 + Byte, -1, -1,
                                        -1, Byte, -1, -1, -1, 8 + Byte, -1, -1, -1, 3 + Byte, -1, -1, -1, 11 + Byte, -1,
                                        -1, -1);
  const __m256i v = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(w, pick), _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7));
  const __m256 l = _mm256_mul_ps(_mm256_cvtepi32_ps(v), _mm256_set1_ps(1.0f / 255.0f));
  first = _mm256_cvtps_pd(_mm256_castps256_ps128(l));
  second = _mm256_cvtps_pd(_mm256_extractf128_ps(l, 1));
}

// Texels x0 .. x1 - 1 (at most 64) of an undistorted frame sampled bilinearly
// inside it, four at a time: lane by lane the plain loop's operations in its
// order (no fused multiply-add), so the sums are the same bits. Answers the
// texels left to the plain loop (bit k: texel x0 + k): those at the frame's
// border and those that do not project.
template <bool Bytes>
ZV_TEX_AVX2 inline __attribute__((always_inline)) uint64_t EvalQuads(const TexelQuads& s, int32_t x0, int32_t x1) {
  uint64_t rest = 0;
  const __m256d one = _mm256_set1_pd(1), two = _mm256_set1_pd(2), half = _mm256_set1_pd(0.5);
  const __m256d zero = _mm256_setzero_pd(), sign = _mm256_set1_pd(-0.0);
  const __m256d q0 = _mm256_set1_pd(s.Q[0]), q1 = _mm256_set1_pd(s.Q[1]), q2 = _mm256_set1_pd(s.Q[2]);
  const __m256d p0 = _mm256_set1_pd(s.Px[0]), p1 = _mm256_set1_pd(s.Px[1]), p2 = _mm256_set1_pd(s.Px[2]);
  const __m256d fx0 = _mm256_set1_pd(s.fx0), fy = _mm256_set1_pd(s.fy), an = _mm256_set1_pd(s.an);
  const __m256d Wd = _mm256_set1_pd(s.Wd), Hd = _mm256_set1_pd(s.Hd);
  const __m256d fw1 = _mm256_set1_pd(s.fw1), fh1 = _mm256_set1_pd(s.fh1);
  const __m128i W1 = _mm_set1_epi32(s.W1), H1 = _mm_set1_epi32(s.H1), one32 = _mm_set1_epi32(1);
  const __m128 wv = _mm_set1_ps(s.weight);
  int32_t x = x0;
  for (; x < x1; x += 4) {
    // The tail's lanes past x1 take nothing (and read nothing).
    const int lanes = (1 << std::min(4, x1 - x)) - 1;
    int take = lanes;
    if (s.plain == 2) {
      const __m128 b = lanes == 15 ? _mm_loadu_ps(s.best + x)
                                   : _mm_maskload_ps(s.best + x, _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3),
                                                                                _mm_set1_epi32(x1 - x)));
      take = lanes & _mm_movemask_ps(_mm_cmpgt_ps(wv, b));
      if (!take) continue;
    }
    const __m256d xv = _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(x), _mm_setr_epi32(0, 1, 2, 3)));
    const __m256d P0 = _mm256_add_pd(q0, _mm256_mul_pd(p0, xv));
    const __m256d P1 = _mm256_add_pd(q1, _mm256_mul_pd(p1, xv));
    const __m256d P2 = _mm256_add_pd(q2, _mm256_mul_pd(p2, xv));
    const __m256d d = _mm256_xor_pd(P2, sign), dn = _mm256_add_pd(d, an);
    const __m256d nx = _mm256_div_pd(_mm256_mul_pd(fx0, P0), d);
    const __m256d ny = _mm256_div_pd(_mm256_mul_pd(fy, P1), dn);
    const __m256d ix = _mm256_sub_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_add_pd(nx, one), Wd), two), half);
    const __m256d iy = _mm256_sub_pd(_mm256_div_pd(_mm256_mul_pd(_mm256_add_pd(ny, one), Hd), two), half);
    __m256d in = _mm256_and_pd(_mm256_cmp_pd(d, zero, _CMP_GT_OQ), _mm256_cmp_pd(dn, zero, _CMP_GT_OQ));
    in = _mm256_and_pd(in, _mm256_and_pd(_mm256_cmp_pd(ix, zero, _CMP_GE_OQ), _mm256_cmp_pd(ix, fw1, _CMP_LT_OQ)));
    in = _mm256_and_pd(in, _mm256_and_pd(_mm256_cmp_pd(iy, zero, _CMP_GE_OQ), _mm256_cmp_pd(iy, fh1, _CMP_LT_OQ)));
    const __m128i i = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(ix, one)), one32);
    const __m128i j = _mm_sub_epi32(_mm256_cvttpd_epi32(_mm256_add_pd(iy, one)), one32);
    __m128i ij = _mm_and_si128(_mm_cmplt_epi32(i, W1), _mm_cmplt_epi32(j, H1));
    __m128i oa = _mm_setzero_si128();
    if constexpr (Bytes) {
      if (s.gather) {
        // Each row's taps are read as 8 bytes from the pixel's first: lanes
        // whose 8 bytes would pass the highest row's pixels go to the plain
        // loop.
        const __m128i stride = _mm_set1_epi32(static_cast<int32_t>(s.byteStride));
        oa = _mm_add_epi32(_mm_mullo_epi32(j, stride), _mm_add_epi32(i, _mm_add_epi32(i, i)));
        const __m128i end = _mm_set1_epi32(s.byteEnd - 8);
        const __m128i past = _mm_or_si128(_mm_cmpgt_epi32(oa, end), _mm_cmpgt_epi32(_mm_add_epi32(oa, stride), end));
        ij = _mm_andnot_si128(past, ij);
        // Texel rows going about one to one with pixel rows (up or down the
        // frame), the next one reads a row beyond these taps: on its way
        // while this one runs (a hint: it reads nothing).
        if (x == x0) {
          const uintptr_t at = reinterpret_cast<uintptr_t>(s.bytes) + static_cast<intptr_t>(_mm_cvtsi128_si32(oa));
          _mm_prefetch(reinterpret_cast<const char*>(at - s.byteStride), _MM_HINT_T0);
          _mm_prefetch(reinterpret_cast<const char*>(at + 2 * s.byteStride), _MM_HINT_T0);
        }
      }
    }
    const int go = take & _mm256_movemask_pd(in) & _mm_movemask_ps(_mm_castsi128_ps(ij));
    rest |= static_cast<uint64_t>(take & ~go) << (x - x0);
    if (!go) continue;
    const __m256d fx = _mm256_sub_pd(ix, _mm256_cvtepi32_pd(i)), fyy = _mm256_sub_pd(iy, _mm256_cvtepi32_pd(j));
    const __m256d gx = _mm256_sub_pd(one, fx), gy = _mm256_sub_pd(one, fyy);
    __m128 c[4];
    alignas(16) int32_t ii[4], jj[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(ii), i);
    _mm_store_si128(reinterpret_cast<__m128i*>(jj), j);
    // Per channel and lane: the four taps.
    if constexpr (Bytes) {
      if (s.gather) {
        // The taps' bytes by gathers: 8 bytes from pixel i's first (blue,
        // green, red of pixels i and i + 1) in each row.
        const __m128i lane = _mm_cmpgt_epi32(_mm_and_si128(_mm_set1_epi32(go), _mm_setr_epi32(1, 2, 4, 8)),
                                             _mm_setzero_si128());
        const __m128i ia = _mm_and_si128(oa, lane);
        const __m128i ic = _mm_add_epi32(ia, _mm_and_si128(_mm_set1_epi32(static_cast<int32_t>(s.byteStride)), lane));
        const long long* b = reinterpret_cast<const long long*>(s.bytes);
        const __m256i wide = _mm256_cvtepi32_epi64(lane), z = _mm256_setzero_si256();
        const __m256i wa = _mm256_mask_i32gather_epi64(z, b, ia, wide, 1);
        const __m256i wc = _mm256_mask_i32gather_epi64(z, b, ic, wide, 1);
        auto blend = [&](__m256d a0, __m256d a1, __m256d c0, __m256d c1) ZV_TEX_AVX2 {
          const __m256d top = _mm256_add_pd(_mm256_mul_pd(gx, a0), _mm256_mul_pd(fx, a1));
          const __m256d bot = _mm256_add_pd(_mm256_mul_pd(gx, c0), _mm256_mul_pd(fx, c1));
          return _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(top, gy), _mm256_mul_pd(bot, fyy)));
        };
        __m256d a0, a1, c0, c1;
        TapLevels<2>(wa, a0, a1), TapLevels<2>(wc, c0, c1);
        c[0] = blend(a0, a1, c0, c1);
        TapLevels<1>(wa, a0, a1), TapLevels<1>(wc, c0, c1);
        c[1] = blend(a0, a1, c0, c1);
        TapLevels<0>(wa, a0, a1), TapLevels<0>(wc, c0, c1);
        c[2] = blend(a0, a1, c0, c1);
      }
    }
    if (!Bytes || !s.gather) {
      alignas(32) double a0[3][4], a1[3][4], c0[3][4], c1[3][4];
      for (int l = 0; l < 4; ++l) {
        if (!(go >> l & 1)) {
          for (int k = 0; k < 3; ++k) a0[k][l] = a1[k][l] = c0[k][l] = c1[k][l] = 0;
          continue;
        }
        if constexpr (Bytes) {
          const uint8_t* pa = s.bytes + jj[l] * s.byteStride + 3 * static_cast<int64_t>(ii[l]);
          const uint8_t* pc = pa + s.byteStride;
          for (int k = 0; k < 3; ++k) {
            a0[k][l] = s.level[pa[2 - k]], a1[k][l] = s.level[pa[5 - k]];
            c0[k][l] = s.level[pc[2 - k]], c1[k][l] = s.level[pc[5 - k]];
          }
        } else {
          const float* pa = s.pixels + 3 * (static_cast<size_t>(jj[l]) * (s.rowStride / 3) + ii[l]);
          const float* pc = pa + s.rowStride;
          for (int k = 0; k < 3; ++k) a0[k][l] = pa[k], a1[k][l] = pa[k + 3], c0[k][l] = pc[k], c1[k][l] = pc[k + 3];
        }
      }
      for (int k = 0; k < 3; ++k) {
        const __m256d top =
            _mm256_add_pd(_mm256_mul_pd(gx, _mm256_load_pd(a0[k])), _mm256_mul_pd(fx, _mm256_load_pd(a1[k])));
        const __m256d bot =
            _mm256_add_pd(_mm256_mul_pd(gx, _mm256_load_pd(c0[k])), _mm256_mul_pd(fx, _mm256_load_pd(c1[k])));
        c[k] = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(top, gy), _mm256_mul_pd(bot, fyy)));
      }
    }
    // Lane l's {red, green, blue, weight}, or {.., 1} to be scaled by the weight.
    c[3] = s.plain == 0 ? _mm_set1_ps(1.0f) : wv;
    _MM_TRANSPOSE4_PS(c[0], c[1], c[2], c[3]);
    for (int l = 0; l < 4; ++l) {
      if (!(go >> l & 1)) continue;
      if (s.plain == 0) {
        double* v = s.row + 4 * static_cast<size_t>(x + l);
        _mm256_storeu_pd(v, _mm256_add_pd(_mm256_loadu_pd(v), _mm256_cvtps_pd(_mm_mul_ps(c[l], wv))));
      } else {
        _mm_storeu_ps(s.cells + 4 * static_cast<size_t>(x + l), c[l]);
        s.best[x + l] = s.weight;
      }
    }
  }
  return rest;
}
#endif

class MTGExtraction;

class MTGMesh {
 public:
  MTGMesh(MTGExtraction& run, int32_t index);

  // Face list of the frame; false when the mesh has none.
  void PrepareFrame(int32_t frame, bool enabled, const MTGFrame* img);
  void PrepareVertex(size_t v);
  // PrepareVertex once this frame, whichever worker asks first; the others
  // wait for it.
  void MakeVertex(size_t v) {
    std::atomic<uint32_t>& st = vertState[v];
    const uint32_t busy = 2 * vertFrame - 1, done = 2 * vertFrame;
    uint32_t s = st.load(std::memory_order_acquire);
    if (s == done) return;
    if (s != busy && st.compare_exchange_strong(s, busy, std::memory_order_acquire)) {
      PrepareVertex(v);
      st.store(done, std::memory_order_release);
      return;
    }
    while (st.load(std::memory_order_acquire) != done) CpuPause();
  }
  // The face of mesh face k; false when it cannot be used this frame.
  bool PrepareFace(size_t k, MTGFace& F) const;
  void VisibilityPass();
  void TexturePass();
  void Store();

  // Texel evaluation of texels x0 .. x1 - 1 of row y for face number F.
  void EvalTexels(int32_t x0, int32_t x1, int32_t y, int32_t F, std::vector<MTGCandidate>& cands);
  template <bool Pinhole, bool Bilinear, bool Bytes>
  void EvalSpan(int32_t x0, int32_t x1, int32_t y, int32_t F, std::vector<MTGCandidate>& cands);
  // The face's camera-space point as an affine function of the texel; with
  // !plane only whether the texel triangle is flat.
  void TexelPlane(MTGFace& F, bool plane = true) const;
  bool Hidden(int32_t F, double px, double py, double r, const double d[3], std::vector<MTGCandidate>& cands) const;
  // Image position of a camera-space point; false when it does not project.
  bool Project(const double P[3], double& ix, double& iy, double& nx, double& ny) const;

  MTGExtraction& run;
  int32_t idx;
  int32_t bmode = 0, garmask = 0, filter = 0, mode = 0;
  double tiltCos = 0, falloff = 0;
  bool keepAlpha = false, active = false, hasTexc = false;
  int32_t xres = 0, yres = 0;
  // Per frame.
  double f = 1, ana = 0;
  Transform M;
  std::unique_ptr<SolverLensEng> lens;
  bool lensAnimated = false;
  const MTGFrame* frame = nullptr;
  std::vector<MTGVertex> verts;
  // Per vertex: 2 vertFrame once made this frame, 2 vertFrame - 1 while being
  // made (older values: not yet).
  std::vector<std::atomic<uint32_t>> vertState;
  uint32_t vertFrame = 0;
  std::vector<MTGFace> faces;
  std::vector<MTGFace> allFaces;  // one slot a mesh face
  std::vector<char> faceOk;
  std::unique_ptr<MTGTexture> texture;
  MTGRaster raster;
  // The texture pass's spans; with texture coordinates they stay valid while
  // the same faces pass the tilt test (texKey: per face, its mesh face number,
  // negated less one when it fails).
  MTGRaster texRaster;
  std::vector<int32_t> texKey, newKey;
  // slotKey: the keys made with the faces, per mesh face; keyed: newKey holds
  // this frame's keys already.
  std::vector<int32_t> slotKey;
  bool keyed = false;
  bool texRasterValid = false;
  // Best pixel with texture coordinates (a face's texels never change): per
  // mesh face, a weight that no texel of the face's spans is below, raised
  // after each pass in which every texel of the face took the face's sample
  // or held one at least as good. A face whose weight does not exceed it
  // changes nothing and is passed over. Per mesh face, made with the faces:
  // floorRaise, the weight of a face with spans (else 0); incomplete, set by
  // the pass when some texel did neither. floorsPending: a pass ran with
  // floors since; the next faces raise them before they are made again.
  std::vector<float> weightFloor, floorRaise;
  std::vector<char> incomplete;
  bool floorsPending = false;
  // Geometry, read once.
  Vector scale{1, 1, 1};
  std::vector<Vector> vtx;
  std::vector<Point> texc;
  std::vector<MeshFace> meshFaces;
};

class MTGExtraction {
 public:
  MTGExtraction(SceneDoc& d, int32_t s, std::atomic<int32_t>* c, std::atomic<double>* p, ParallelTaskPool* pl,
                TextureHooks& h)
      : doc(d), shot(s), cancel(c), progress(p), pool(pl), hooks(h) {}
  // false with a message when the run cannot go ahead.
  bool AddContexts(int32_t requested);
  // 1 done, 0 cancelled.
  int32_t Run();

  SceneDoc& doc;
  int32_t shot;
  std::atomic<int32_t>* cancel;
  std::atomic<double>* progress;
  ParallelTaskPool* pool;
  TextureHooks& hooks;  // the form the run began with
  int32_t W = 0, H = 0, first = 0, last = -1;
  double aspect = 1;
  bool keepAlpha = false, vr = false, distWeight = true;
  int32_t camera = -1;
  double worldSize = 0;
  int32_t request = -1, requestCtx = -1;
  std::vector<std::unique_ptr<MTGMesh>> ctx;
  std::vector<GarbageOutline> outlines;
  bool garbageFrame = false;
  std::unique_ptr<MTGImage> image;
};

MTGMesh::MTGMesh(MTGExtraction& r, int32_t index) : run(r), idx(index) {
  SceneDoc& doc = run.doc;
  bmode = MeshRow(doc, idx).Int(MESH_TXTR_BMODE, 0);
  garmask = MeshRow(doc, idx).Int(MESH_TXTR_GARMASK, 0);
  filter = MeshRow(doc, idx).Int(MESH_TXTR_FILTER, 0);
  tiltCos = std::cos((1 - MeshRow(doc, idx).Dbl(MESH_TILTLIMIT, 0.0)) * kPi / 2);
  falloff = PrefDouble(PREF_texFalloff, 5.0);
  mode = MeshRow(doc, idx).Int(MESH_TXTR_WANTALPHA, 0);
  keepAlpha = run.keepAlpha && mode != 1;
  active = (run.request < 0 || run.request == idx) && MeshRow(doc, idx).TextureCreate() &&
           MeshRow(doc, idx).Int(MESH_TXTR_SHOT, 0) == run.shot;
  xres = MeshRow(doc, idx).Int(MESH_TXTR_XRES, 0);
  yres = MeshRow(doc, idx).Int(MESH_TXTR_YRES, 0);
  scale = GetMeshScale(doc, idx);
  const int32_t nv = NMeshVtx(doc, idx), nf = NMeshFace(doc, idx);
  vtx.resize(static_cast<size_t>(nv));
  for (int32_t v = 0; v < nv; ++v) vtx[static_cast<size_t>(v)] = GetMeshVtx(doc, idx, v);
  hasTexc = MeshRow(doc, idx).TexCoordCount() > 0;
  if (hasTexc) {
    texc.resize(static_cast<size_t>(nv));
    for (int32_t v = 0; v < nv; ++v) texc[static_cast<size_t>(v)] = GetMeshTexCo(doc, idx, v);
  }
  meshFaces.resize(static_cast<size_t>(nf));
  for (int32_t k = 0; k < nf; ++k) meshFaces[static_cast<size_t>(k)] = GetMeshFace(doc, idx, k);
  SolverLensParms parms;
  GetObjLensModel(doc, run.camera, 0, parms);
  lens = std::make_unique<SolverLensEng>(parms, run.aspect);
  lensAnimated = ObjAdvParmsAnimated(doc, run.camera);
}

bool MTGMesh::Project(const double P[3], double& ix, double& iy, double& nx, double& ny) const {
  if (run.vr) {
    nx = std::atan2(P[0], -P[2]) / kPi;
    ny = -2 * std::atan2(P[1], std::sqrt(P[0] * P[0] + P[2] * P[2])) / kPi;
  } else {
    const double d = -P[2];
    if (d <= 0 || d + ana <= 0) return false;
    nx = f * P[0] / d, ny = -f * run.aspect * P[1] / (d + ana);
    if (!lens->noDistortion) {
      int32_t ok = 1;
      const Point q = lens->Distort(Point(nx, ny), f, &ok);
      if (!ok) return false;
      nx = q.x, ny = q.y;
    }
  }
  ix = (nx + 1) * run.W / 2 - 0.5;
  iy = (ny + 1) * run.H / 2 - 0.5;
  return true;
}

void MTGMesh::PrepareFrame(int32_t fr, bool enabled, const MTGFrame* img) {
  SceneDoc& doc = run.doc;
  // The last frame's list, when it was the slots, becomes the slots again:
  // they are all written below, so they are not emptied (nor zeroed) first.
  if (allFaces.empty() && faces.size() == meshFaces.size()) faces.swap(allFaces);
  faces.clear();
  keyed = false;
  frame = img;
  if (!enabled) return;
  KeyedTransform pose;
  if (GetObjTransform(doc, run.camera, fr, pose, 2) == 0) return;
  double fov = 0;
  if (ObjectRow(doc, run.camera).FovCount() > 0)
    GetObjFovHistKey(doc, run.camera, fr, fov);
  else
    GetObjFovSeedKey(doc, run.camera, fr, fov);
  f = 1 / std::tan(fov / 2);
  ana = GetObjAnaDist(doc, run.camera, fr);
  M = GetMeshWTrans(doc, idx, fr) * Transform::Inverse(pose.xf);
  if (lensAnimated) {
    SolverLensParms parms;
    GetObjLensModel(doc, run.camera, fr, parms);
    lens = std::make_unique<SolverLensEng>(parms, run.aspect);
  }
  const size_t nv = vtx.size();
  verts.resize(nv);
  // Faces (into a slot each, then kept in order) on the pool, each made with
  // the vertices it uses: a vertex is made once a frame, by the first face to
  // need it. Each worker keeps its run of faces from frame to frame.
  if (vertState.size() != nv || vertFrame >= (UINT32_MAX >> 1) - 1) {
    vertState = std::vector<std::atomic<uint32_t>>(nv);
    vertFrame = 0;
  }
  ++vertFrame;
  const int32_t workers = MTGWorkers(run.pool);
  allFaces.resize(meshFaces.size());
  faceOk.resize(meshFaces.size());
  slotKey.resize(meshFaces.size());
  const bool floors = texture && texture->PlainMode() == 2 && hasTexc;
  if (floors) {
    weightFloor.resize(meshFaces.size(), 0.0f);
    floorRaise.resize(meshFaces.size(), 0.0f);
    incomplete.resize(meshFaces.size(), 0);
  }
  class Faces : public ParallelTask {
   public:
    Faces(MTGMesh& m, bool f, int32_t w)
        : mesh(m), floors(f), raise(f && m.floorsPending), runs(static_cast<int32_t>(m.meshFaces.size()), w) {}
    void Run(int, int, int worker) override {
      runs.TakeAll(worker, [&](int32_t first, int32_t size) { Faces::Range(first, size); });
    }
    void Range(int first, int count) {
      const bool planes = mesh.texture != nullptr;
      for (size_t k = static_cast<size_t>(first); k < static_cast<size_t>(first + count); ++k) {
        // The last pass's floors first: each face raises its own.
        if (raise) {
          if (!mesh.incomplete[k] && mesh.floorRaise[k] > mesh.weightFloor[k]) mesh.weightFloor[k] = mesh.floorRaise[k];
          mesh.incomplete[k] = 0;
        }
        MTGFace& F = mesh.allFaces[k];
        for (int32_t v : mesh.meshFaces[k].v)
          if (v >= 0 && static_cast<size_t>(v) < mesh.verts.size()) mesh.MakeVertex(static_cast<size_t>(v));
        mesh.faceOk[k] = mesh.PrepareFace(k, F) ? 1 : 0;
        // The texture pass's planes, for the faces it takes; a face at or
        // below its weight floor changes no texel, so its plane is not read.
        const bool spans = planes && mesh.faceOk[k] && F.cos >= mesh.tiltCos;
        if (spans) mesh.TexelPlane(F, !floors || F.w > mesh.weightFloor[k]);
        const int32_t mf = static_cast<int32_t>(k);
        mesh.slotKey[k] = mesh.faceOk[k] && F.cos < mesh.tiltCos ? -1 - mf : mf;
        // Flat faces are not passed.
        if (floors) mesh.floorRaise[k] = spans && !F.flat ? F.w : 0.0f;
      }
    }
    MTGMesh& mesh;
    const bool floors, raise;
    MTGRuns runs;
  } ft(*this, floors, workers);
  MTGRunTask(run.pool, ft, static_cast<int32_t>(meshFaces.size()));
  floorsPending = false;
  // Every face usable (the common case): the slots are the list.
  if (std::all_of(faceOk.begin(), faceOk.end(), [](char ok) { return ok != 0; })) {
    faces.swap(allFaces);
    newKey.swap(slotKey);
    keyed = true;
    return;
  }
  for (size_t k = 0; k < meshFaces.size(); ++k)
    if (faceOk[k]) faces.push_back(allFaces[k]);
}

void MTGMesh::PrepareVertex(size_t v) {
  MTGVertex& o = verts[v];
  const Vector c = CompMul(vtx[v], scale) * M;
  const double P[3] = {c.x, c.y, c.z};
  o.cam[0] = static_cast<float>(c.x), o.cam[1] = static_cast<float>(c.y), o.cam[2] = static_cast<float>(c.z);
  double ix, iy, nx, ny;
  o.valid = Project(P, ix, iy, nx, ny);
  if (!o.valid) return;
  o.img[0] = static_cast<float>(ix), o.img[1] = static_cast<float>(iy);
  if (hasTexc) {
    o.tex[0] = static_cast<float>(xres * texc[v].x), o.tex[1] = static_cast<float>(yres * texc[v].y);
  } else {
    o.tex[0] = static_cast<float>(xres * (nx + 1) / 2), o.tex[1] = static_cast<float>(yres * (ny + 1) / 2);
  }
}

bool MTGMesh::PrepareFace(size_t k, MTGFace& F) const {
  const MeshFace& mf = meshFaces[k];
  const size_t nv = verts.size();
  const double R = run.worldSize;
  bool ok = true;
  for (int j = 0; j < 3 && ok; ++j)
    ok = mf.v[j] >= 0 && static_cast<size_t>(mf.v[j]) < nv && verts[static_cast<size_t>(mf.v[j])].valid;
  if (!ok) return false;
  for (int j = 0; j < 3; ++j) F.v[j] = mf.v[j];
  F.mf = static_cast<int32_t>(k);
  const float* A = verts[static_cast<size_t>(F.v[0])].cam;
  const float* B = verts[static_cast<size_t>(F.v[1])].cam;
  const float* C = verts[static_cast<size_t>(F.v[2])].cam;
  const double u[3] = {double(B[0]) - A[0], double(B[1]) - A[1], double(B[2]) - A[2]};
  const double w[3] = {double(C[0]) - A[0], double(C[1]) - A[1], double(C[2]) - A[2]};
  double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (int j = 0; j < 3; ++j) n[j] = len > 0 ? n[j] / len : 0.0;
  const double s[3] = {double(A[0]) + B[0] + C[0], double(A[1]) + B[1] + C[1], double(A[2]) + B[2] + C[2]};
  const double sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
  const double cs = sl > 0 ? std::fabs((n[0] * s[0] + n[1] * s[1] + n[2] * s[2]) / sl) : 0.0;
  for (int j = 0; j < 3; ++j) F.n[j] = static_cast<float>(n[j]);
  F.cos = static_cast<float>(cs);
  float wt = static_cast<float>(std::exp(-falloff * (1 - cs * cs)));
  if (run.distWeight && R != 0) wt = static_cast<float>(wt * (run.vr ? R / (sl / 3) : R / (-s[2] / 3)));
  F.w = wt;
  return true;
}

// Enters the faces' image triangles as spans. Each worker takes a run of
// neighbouring faces: few rows are then shared by two workers at once.
class MTGFacetAccumPass1 : public ParallelTask {
 public:
  MTGFacetAccumPass1(MTGMesh& m, int32_t workers) : mesh(m), runs(static_cast<int32_t>(m.faces.size()), workers) {}
  void Run(int, int, int worker) override {
    runs.TakeAll(worker, [&](int32_t first, int32_t size) { Range(first, size); });
  }
  void Range(int first, int count) {
    for (int i = first; i < first + count; ++i) {
      const MTGFace& F = mesh.faces[static_cast<size_t>(i)];
      double t[3][2];
      for (int k = 0; k < 3; ++k) {
        const MTGVertex& v = mesh.verts[static_cast<size_t>(F.v[k])];
        t[k][0] = v.img[0], t[k][1] = v.img[1];
      }
      mesh.raster.AddTriangle(i, t);
    }
  }
  MTGMesh& mesh;
  MTGRuns runs;
};

// Per pixel of a block: the face's distance along the pixel's ray.
class MTGRunBlocks : public MTGBlockTask {
 public:
  explicit MTGRunBlocks(MTGMesh& m) : MTGBlockTask(m.raster), mesh(m) {}
  void Action(int32_t x, int32_t y, int32_t face, int32_t) override {
    const MTGExtraction& run = mesh.run;
    if (x >= run.W || y >= run.H) return;
    const double ex = (x + 0.5) * 2 / run.W - 1, ey = (y + 0.5) * 2 / run.H - 1;
    double d[3];
    if (run.vr) {
      const double lat = ey * kPi / 2, lon = ex * kPi;
      d[0] = std::sin(lon) * std::cos(lat), d[1] = -std::sin(lat), d[2] = -std::cos(lon) * std::cos(lat);
    } else {
      const Point u = mesh.lens->Undistort(Point(ex, ey), mesh.f);
      d[0] = u.x / mesh.f, d[1] = -u.y / (mesh.f * run.aspect), d[2] = -1;
      const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + 1);
      for (double& c : d) c /= l;
    }
    const MTGFace& F = mesh.faces[static_cast<size_t>(face)];
    const float* A = mesh.verts[static_cast<size_t>(F.v[0])].cam;
    const double nd = F.n[0] * d[0] + F.n[1] * d[1] + F.n[2] * d[2];
    if (nd == 0) return;
    const double q = (double(F.n[0]) * A[0] + double(F.n[1]) * A[1] + double(F.n[2]) * A[2]) / nd;
    if (q <= 0) return;
    run.image->Insert(x, y, MTGHit{mesh.idx, face, static_cast<float>(q)});
  }
  MTGMesh& mesh;
};

void MTGMesh::VisibilityPass() {
  raster.Prepare(std::max(yres, run.H), run.W, run.H, true, run.vr);
  if (faces.empty()) return;
  MTGFacetAccumPass1 p1(*this, MTGWorkers(run.pool));
  MTGRunTask(run.pool, p1, static_cast<int32_t>(faces.size()));
  raster.Index(run.pool);
  MTGRunBlocks rb(*this);
  MTGRunTask(run.pool, rb, static_cast<int32_t>(raster.Work().size()));
  if (!raster.Work().empty()) ++run.image->count;
}

// Enters the texel triangles of the faces that pass the tilt test (their
// texel planes are made with the faces); runs of faces as in the first pass.
class MTGFacetAccumPass2 : public ParallelTask {
 public:
  MTGFacetAccumPass2(MTGMesh& m, int32_t workers) : mesh(m), runs(static_cast<int32_t>(m.faces.size()), workers) {}
  void Run(int, int, int worker) override {
    runs.TakeAll(worker, [&](int32_t first, int32_t size) { Range(first, size); });
  }
  void Range(int first, int count) {
    for (int i = first; i < first + count; ++i) {
      const MTGFace& F = mesh.faces[static_cast<size_t>(i)];
      if (F.cos < mesh.tiltCos) continue;
      double t[3][2];
      for (int k = 0; k < 3; ++k) {
        const MTGVertex& v = mesh.verts[static_cast<size_t>(F.v[k])];
        t[k][0] = v.tex[0], t[k][1] = v.tex[1];
      }
      mesh.texRaster.AddTriangle(i, t);
    }
  }
  MTGMesh& mesh;
  MTGRuns runs;
};

class MTGChkPoints : public MTGBlockTask {
 public:
  MTGChkPoints(MTGMesh& m, int32_t workers)
      : MTGBlockTask(m.texRaster),
        mesh(m),
        cands(std::max(1, workers)),
        runs(static_cast<int32_t>(m.texRaster.Work().size()), workers) {
#if ZV_TEXEL_QUADS
    // Spans are short (a few texels): where every span of the pass takes the
    // four-wide path, the frame's constants are set once here.
    const MTGExtraction& run = m.run;
    const int32_t plain = m.texture->PlainMode();
    const MTGFrame* fr = m.frame;
    quads = (CpuFeatures & CPU_AVX2) && fr && !run.vr && m.lens->noDistortion && !m.keepAlpha &&
            m.filter != MTG_LANCZOS2 && m.filter != MTG_LANCZOS3 && m.filter != MTG_MITCHELL2 &&
            !(m.garmask && run.garbageFrame) && run.image->count == 0 && (plain == 0 || plain == 2);
    if (quads) {
      base = TexelQuads{{0, 0, 0}, {0, 0, 0}, m.f, -m.f * run.aspect, m.ana, double(run.W), double(run.H),
                        double(fr->W - 1), double(fr->H - 1), fr->W - 1, fr->H - 1, 0, plain, nullptr, nullptr,
                        nullptr, fr->rgb.data(), 3 * static_cast<size_t>(fr->W), fr->bytes, fr->byteStride, fr->level,
                        std::abs(fr->byteStride) * fr->H < (int64_t{1} << 31),
                        static_cast<int32_t>(std::max<int64_t>(0, (fr->H - 1) * fr->byteStride) + 3 * int64_t{fr->W})};
      floors = plain == 2 && m.hasTexc;
    }
#endif
  }
  void Span(int32_t x0, int32_t x1, int32_t y, int32_t face, int32_t worker) override {
    mesh.EvalTexels(x0, x1, y, face, cands[static_cast<size_t>(worker)].v);
  }
  // A worker keeps its run of (row, block) pairs from frame to frame: the
  // texels it writes stay in its cache.
  void Run(int, int, int worker) override {
    runs.TakeAll(worker, [&](int32_t first, int32_t size) {
#if ZV_TEXEL_QUADS
      if (quads) return RunQuads(first, size, worker);
#endif
      MTGBlockTask::Run(first, size, worker);
    });
  }
#if ZV_TEXEL_QUADS
  ZV_TEX_AVX2 void RunQuads(int first, int count, int worker) {
    const std::vector<uint64_t>& work = raster.Work();
    TexelQuads q = base;
    const bool bytes = q.bytes != nullptr;
    const float* const floor = floors ? mesh.weightFloor.data() : nullptr;  // null: no skipping
    for (int i = first; i < first + count; ++i) {
      const int32_t y = static_cast<int32_t>(work[static_cast<size_t>(i)] & 0xffffffffu);
      const size_t k = static_cast<size_t>(work[static_cast<size_t>(i)] >> 32);
      const MTGRowSpans& r = raster.Row(y);
      ZV_ASSERT_TEXT(k < r.index.size(), "(unsigned int)idx < (unsigned int)cnt");
      if (q.plain == 2)
        q.cells = mesh.texture->BestCells(y), q.best = mesh.texture->BestRow(y);
      else
        q.row = mesh.texture->Span(0, mesh.xres, y);
      size_t sp = static_cast<size_t>(r.index[k]);
      const int32_t end = (r.spans[sp].xs | 63) + 1;
      for (; sp < r.spans.size() && r.spans[sp].xs < end; ++sp) {
        const MTGSpan& span = r.spans[sp];
        ZV_ASSERT_TEXT(span.xe <= mesh.xres && span.xe - span.xs <= 64, "(unsigned int)x < (unsigned int)wid");
        const MTGFace& F = mesh.faces[static_cast<size_t>(span.face)];
        if (floor && !(F.w > floor[F.mf])) continue;
        if (F.flat) continue;
        for (int c = 0; c < 3; ++c) q.Q[c] = F.P0[c] + F.Py[c] * y, q.Px[c] = F.Px[c];
        q.weight = F.w;
        uint64_t rest = bytes ? EvalQuads<true>(q, span.xs, span.xe) : EvalQuads<false>(q, span.xs, span.xe);
        // Texels at the frame's border, or that do not project: one by one.
        bool missed = false;
        for (; rest; rest &= rest - 1) {
          const int32_t x = span.xs + static_cast<int32_t>(std::countr_zero(rest));
          mesh.EvalTexels(x, x + 1, y, span.face, cands[static_cast<size_t>(worker)].v);
          missed = missed || (floor && !(q.best[x] >= F.w));
        }
        // Other workers may mark the same face.
        if (floor && missed)
          std::atomic_ref<char>(mesh.incomplete[static_cast<size_t>(F.mf)]).store(1, std::memory_order_relaxed);
      }
    }
  }
  bool quads = false, floors = false;
  TexelQuads base{};
#endif
  MTGMesh& mesh;
  // A cache line apart: the workers' candidate lists.
  struct alignas(64) Cands {
    std::vector<MTGCandidate> v;
  };
  std::vector<Cands> cands;
  MTGRuns runs;
};

void MTGMesh::TexturePass() {
  if (!texture || faces.empty() || !frame) return;
  // Texel triangles follow the texture coordinates alone: the spans of the
  // last frame serve again while the same faces pass.
  if (!keyed) {
    newKey.resize(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) newKey[i] = faces[i].cos < tiltCos ? -1 - faces[i].mf : faces[i].mf;
  }
  keyed = false;
  const bool reuse = hasTexc && texRasterValid && newKey == texKey;
  if (!reuse) {
    texRaster.Prepare(yres, xres, yres, false, false);
    MTGFacetAccumPass2 p2(*this, MTGWorkers(run.pool));
    MTGRunTask(run.pool, p2, static_cast<int32_t>(faces.size()));
    texRaster.Index(run.pool);
    texKey.swap(newKey);
    texRasterValid = hasTexc;
  }
  MTGChkPoints cp(*this, MTGWorkers(run.pool));
  MTGRunTask(run.pool, cp, static_cast<int32_t>(texRaster.Work().size()));
#if ZV_TEXEL_QUADS
  // The floors are raised by the next frame's faces.
  floorsPending = cp.floors;
#endif
}

bool MTGMesh::Hidden(int32_t F, double px, double py, double r, const double d[3],
                     std::vector<MTGCandidate>& cands) const {
  const MTGImage& img = *run.image;
  cands.clear();
  const double fx = std::floor(px), cx = std::ceil(px), fy = std::floor(py), cy = std::ceil(py);
  const double at[4][2] = {{fx, fy}, {fx, cy}, {cx, fy}, {cx, cy}};
  for (int k = 0; k < 4; ++k) {
    if (!(at[k][0] >= 0 && at[k][0] < img.Wid() && at[k][1] >= 0 && at[k][1] < img.Hei())) continue;
    for (const MTGHit& h : img.At(static_cast<int32_t>(at[k][0]), static_cast<int32_t>(at[k][1]))) {
      auto it = std::find_if(cands.begin(), cands.end(),
                             [&](const MTGCandidate& c) { return c.ctx == h.ctx && c.face == h.face; });
      if (it == cands.end()) {
        cands.push_back(MTGCandidate{h.ctx, h.face, {-1, -1, -1, -1}});
        it = cands.end() - 1;
      }
      it->d[k] = h.dist;
    }
  }
  auto tri = [&](const MTGMesh& m, const MTGFace& face, double x, double y) {
    return InTriangle(m.verts[static_cast<size_t>(face.v[0])].img, m.verts[static_cast<size_t>(face.v[1])].img,
                      m.verts[static_cast<size_t>(face.v[2])].img, x, y);
  };
  if (!tri(*this, faces[static_cast<size_t>(F)], px, py)) return true;
  for (const MTGCandidate& c : cands) {
    if (c.ctx == idx && c.face == F) continue;
    int m = 0;
    float dmin = 0, dmax = 0;
    for (float v : c.d)
      if (v > 0) {
        dmin = m == 0 ? v : std::min(dmin, v);
        dmax = m == 0 ? v : std::max(dmax, v);
        ++m;
      }
    if (m == 4 && r < dmin) continue;
    const MTGMesh& om = *run.ctx[static_cast<size_t>(c.ctx)];
    const MTGFace& of = om.faces[static_cast<size_t>(c.face)];
    if (!tri(om, of, px, py)) continue;
    if (m == 4 && r > dmax) return true;
    const float* A = om.verts[static_cast<size_t>(of.v[0])].cam;
    const double nd = of.n[0] * d[0] + of.n[1] * d[1] + of.n[2] * d[2];
    const double q = (double(of.n[0]) * A[0] + double(of.n[1]) * A[1] + double(of.n[2]) * A[2]) / nd;
    if (nd == 0 || q <= 0) return false;
    if (q < r - std::max(r, q) * 1e-5) return true;
  }
  return false;
}

void MTGMesh::TexelPlane(MTGFace& F, bool plane) const {
  const MTGVertex& v0 = verts[static_cast<size_t>(F.v[0])];
  const MTGVertex& v1 = verts[static_cast<size_t>(F.v[1])];
  const MTGVertex& v2 = verts[static_cast<size_t>(F.v[2])];
  const double t0u = v0.tex[0], t0v = v0.tex[1], t1u = v1.tex[0], t1v = v1.tex[1], t2u = v2.tex[0], t2v = v2.tex[1];
  const double D = (t2v - t0v) * (t1u - t0u) - (t2u - t0u) * (t1v - t0v);
  F.flat = D == 0;
  if (F.flat || !plane) return;
  // b = bx x + by y + b0, c = cx x + cy y + c0 (texel-space barycentrics).
  const double bx = (t2v - t0v) / D, by = -(t2u - t0u) / D, b0 = -(bx * t0u + by * t0v);
  const double cx = -(t1v - t0v) / D, cy = (t1u - t0u) / D, c0 = -(cx * t0u + cy * t0v);
  for (int k = 0; k < 3; ++k) {
    const double A = v0.cam[k], AB = double(v1.cam[k]) - A, AC = double(v2.cam[k]) - A;
    F.P0[k] = A + AB * b0 + AC * c0;
    F.Px[k] = AB * bx + AC * cx;
    F.Py[k] = AB * by + AC * cy;
  }
}

void MTGMesh::EvalTexels(int32_t x0, int32_t x1, int32_t y, int32_t Fi, std::vector<MTGCandidate>& cands) {
  const bool pinhole = !run.vr && lens->noDistortion;
  const bool bilinear = filter != MTG_LANCZOS2 && filter != MTG_LANCZOS3 && filter != MTG_MITCHELL2;
  if (pinhole && bilinear)
    frame->bytes ? EvalSpan<true, true, true>(x0, x1, y, Fi, cands) : EvalSpan<true, true, false>(x0, x1, y, Fi, cands);
  else if (pinhole)
    EvalSpan<true, false, false>(x0, x1, y, Fi, cands);
  else if (bilinear)
    frame->bytes ? EvalSpan<false, true, true>(x0, x1, y, Fi, cands)
                 : EvalSpan<false, true, false>(x0, x1, y, Fi, cands);
  else
    EvalSpan<false, false, false>(x0, x1, y, Fi, cands);
}

// Pinhole: Project's arithmetic for an undistorted lens, inline; Bilinear:
// the bilinear sampler inline; Bytes: the frame is read in place.
template <bool Pinhole, bool Bilinear, bool Bytes>
void MTGMesh::EvalSpan(int32_t x0, int32_t x1, int32_t y, int32_t Fi, std::vector<MTGCandidate>& cands) {
  const MTGFace& F = faces[static_cast<size_t>(Fi)];
  if (F.flat) return;
  const bool occl = run.image->count > 0, masking = garmask && run.garbageFrame;
  const double Q[3] = {F.P0[0] + F.Py[0] * y, F.P0[1] + F.Py[1] * y, F.P0[2] + F.Py[2] * y};
  const double Wd = run.W, Hd = run.H, fy = -f * run.aspect;
  // Locals: the texel stores below would otherwise reload these every texel.
  const double Px[3] = {F.Px[0], F.Px[1], F.Px[2]}, fx0 = f, an = ana;
  const MTGFrame& fr = *frame;
  const float* const pixels = fr.rgb.data();
  const int32_t W1 = fr.W - 1, H1 = fr.H - 1;
  float a = 255;
  float* const alphaOut = keepAlpha ? &a : nullptr;
  const float weight = F.w;
  const int32_t plain = texture->PlainMode();
  double* const row = plain == 0 ? texture->Span(x0, x1, y) : nullptr;  // 4 values a texel
  float* const cells = plain == 2 ? texture->BestCells(y) : nullptr;   // 4 floats a texel
  float* const best = plain == 2 ? texture->BestRow(y) : nullptr;
  // Interior of the bilinear blend: both taps inside (frames of 2 pixels and more).
  const double fw1 = frame->W - 1, fh1 = frame->H - 1;
  const size_t rowStride = 3 * static_cast<size_t>(frame->W);
  const uint8_t* const bytes = fr.bytes;
  const int64_t byteStride = fr.byteStride;
  const float* const level = fr.level;
  auto one = [&](int32_t x) {
    // Best pixel: a sample of no greater weight than the texel's best changes
    // nothing, so it is not taken.
    if (plain == 2 && !(weight > best[x])) return;
    const double P[3] = {Q[0] + Px[0] * x, Q[1] + Px[1] * x, Q[2] + Px[2] * x};
    double ix, iy, nx, ny;
    if constexpr (Pinhole) {
      const double d = -P[2];
      if (d <= 0 || d + an <= 0) return;
      nx = fx0 * P[0] / d, ny = fy * P[1] / (d + an);
      ix = (nx + 1) * Wd / 2 - 0.5;
      iy = (ny + 1) * Hd / 2 - 0.5;
    } else {
      if (!Project(P, ix, iy, nx, ny)) return;
    }
    if (masking) {
      bool masked = false;
      for (const GarbageOutline& o : run.outlines) {
        const Point q(nx * run.aspect * o.h, ny * o.k);
        const bool inside = q.x >= o.box[0] && q.x <= o.box[2] && q.y >= o.box[1] && q.y <= o.box[3] &&
                            o.pts.size() > 1 &&
                            WindingNumber(q, o.pts.data(), static_cast<int32_t>(o.pts.size()) - 1) != 0;
        if (inside != o.invert) {
          masked = true;
          break;
        }
      }
      if (masked) return;
    }
    if (occl) {
      const double r = std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]);
      if (r == 0) return;
      const double d[3] = {P[0] / r, P[1] / r, P[2] / r};
      if (Hidden(Fi, ix, iy, r, d, cands)) return;
    }
    float rgb[3];
    a = 255;
    if constexpr (Bilinear) {
      bool inside = false;
      if (!alphaOut && ix >= 0 && ix < fw1 && iy >= 0 && iy < fh1) {
        // Inside the frame: the sampler's blend without its border rules.
        const int32_t i = static_cast<int32_t>(ix + 1) - 1, j = static_cast<int32_t>(iy + 1) - 1;
        inside = i < W1 && j < H1;
        if (inside) {
          const double fx = ix - i, fyy = iy - j, gx = 1 - fx, gy = 1 - fyy;
          if constexpr (Bytes) {
            const uint8_t* pa = bytes + j * byteStride + 3 * static_cast<int64_t>(i);
            const uint8_t* pc = pa + byteStride;
            for (int k = 0; k < 3; ++k) {
              const double a0 = level[pa[2 - k]], a1 = level[pa[5 - k]];
              const double c0 = level[pc[2 - k]], c1 = level[pc[5 - k]];
              rgb[k] = static_cast<float>((gx * a0 + fx * a1) * gy + (gx * c0 + fx * c1) * fyy);
            }
          } else {
            const float* pa = pixels + 3 * (static_cast<size_t>(j) * fr.W + i);
            const float* pc = pa + rowStride;
            for (int k = 0; k < 3; ++k)
              rgb[k] = static_cast<float>((gx * pa[k] + fx * pa[k + 3]) * gy + (gx * pc[k] + fx * pc[k + 3]) * fyy);
          }
        }
      }
      if (!inside && !mtgsample::Bilinear(*frame, ix, iy, rgb, alphaOut)) return;
    } else {
      if (!SampleFiltered(filter, *frame, ix, iy, rgb, alphaOut)) return;
    }
    if (plain == 0) {
      double* v = row + 4 * static_cast<size_t>(x);
      v[0] += rgb[0] * weight, v[1] += rgb[1] * weight, v[2] += rgb[2] * weight;
      v[3] += weight;
    } else if (plain == 2) {
      float* v = cells + 4 * static_cast<size_t>(x);
      v[0] = rgb[0], v[1] = rgb[1], v[2] = rgb[2], v[3] = weight;
      best[x] = weight;
    } else {
      texture->AddSample(x, y, rgb[0], rgb[1], rgb[2], keepAlpha ? a : 255.0f, weight);
    }
  };
  for (int32_t x = x0; x < x1; ++x) {
    if (plain == 2)
      while (x < x1 && !(weight > best[x])) ++x;
    if (x < x1) one(x);
  }
}

void MTGMesh::Store() {
  SceneDoc& doc = run.doc;
  if (texture) {
    texture->FillHoles(run.pool);
    const size_t n = static_cast<size_t>(xres) * static_cast<size_t>(yres);
    // Every value is written by the rows below.
    std::unique_ptr<float[]> texels(new float[4 * n]), alpha(new float[n]);
    Vector tweak(0, 1, 1);
    tweak = MeshRow(doc, idx).Value<Vector>(MESH_TXTR_ALTWEAK, DT_VEC, tweak);
    // Rows resolved on the pool: each texel on its own.
    class Rows : public ParallelTask {
     public:
      Rows(MTGMesh& m, float* t, float* a, const Vector& tw) : mesh(m), texels(t), alpha(a), tweak(tw) {}
      void Run(int first, int count, int) override {
        const double low = tweak.x, ex = tweak.y, high = tweak.z;
        const int32_t xres = mesh.xres;
        for (int32_t y = first; y < first + count; ++y)
          for (int32_t x = 0; x < xres; ++x) {
            const size_t i = static_cast<size_t>(y) * xres + x;
            mesh.texture->Resolve(x, y, &texels[4 * i]);
            const float e = texels[4 * i + 3];
            alpha[i] = e;
            if (mesh.mode == 1) {
              double a;
              if (e - low <= 0)
                a = 1;
              else if (e - low >= high - low)
                a = 0;
              else
                a = 1 - std::pow((e - low) / (high - low), ex);
              texels[4 * i + 3] = static_cast<float>(a);
            }
          }
      }
      MTGMesh& mesh;
      float* texels;
      float* alpha;
      Vector tweak;
    } rows(*this, texels.get(), alpha.get(), tweak);
    MTGRunTask(run.pool, rows, yres);
    run.hooks.PaintMeshStrokes(doc, idx, texels.get(), xres, yres);
    MeshEdit(doc, idx).SetTextureData(texels.get(), static_cast<int32_t>(16 * n));
    MeshEdit(doc, idx).SetTextureAlpha(alpha.get(), static_cast<int32_t>(4 * n));
  }
  run.hooks.SaveMeshTextureFile(doc, idx);
}

std::string MeshName(SceneDoc& doc, int32_t m) {
  Str s = MeshRow(doc, m).Name();
  return s.Text() ? s.Text() : "";
}

bool MTGExtraction::AddContexts(int32_t requested) {
  ShotCacheTable& table = DocShotCacheTable(doc);
  camera = ShotCameraObject(static_cast<const SceneDb&>(doc), shot);
  if (camera < 0) {
    LogAndShowError("No camera for this shot");
    return false;
  }
  W = ShotImageWidth(table, shot), H = ShotImageHeight(table, shot);
  first = ShotRow(doc, shot).Start(), last = ShotRow(doc, shot).End();
  aspect = ShotRow(doc, shot).Aspect(0.0);
  keepAlpha = ShotRow(doc, shot).Int(SHOT_KEEPALPHA, 0) != 0;
  vr = ShotRow(doc, shot).Spherical();
  worldSize = ObjectRow(doc, camera).Dbl(OBJ_WLDSZ, 0.0);
  distWeight = PrefInt(PREF_enableTexDistWei, 1) != 0;
  request = requested, requestCtx = requested;
  if (W < 1 || H < 1 || W > 65535 || H > 65535) {
    char msg[160];
    std::snprintf(msg, sizeof msg, "Texture extraction cannot use images of %d x %d pixels", W, H);
    LogAndShowError(msg);
    return false;
  }
  const int32_t n = TableRows(doc, A_MESH);
  try {
    bool blocking = false;
    for (int32_t m = 0; m < n && !blocking; ++m) blocking = MeshRow(doc, m).Int(MESH_TXTR_BMODE, 0) != 0;
    // Without blocking meshes the buffer stays empty: no pixel lists.
    image = std::make_unique<MTGImage>(blocking ? W : 0, blocking ? H : 0);
    for (int32_t m = 0; m < n; ++m) {
      ctx.push_back(std::make_unique<MTGMesh>(*this, m));
      MTGMesh& c = *ctx.back();
      if (!c.active) continue;
      const int64_t texels = static_cast<int64_t>(c.xres) * c.yres;
      if (c.xres < 1 || c.yres < 1 || c.xres > 65535 || c.yres > 65535 || texels > INT32_MAX / 16) {
        char msg[256];
        std::snprintf(msg, sizeof msg, "The texture of mesh %s cannot be %d x %d texels", MeshName(doc, m).c_str(),
                      c.xres, c.yres);
        LogAndShowError(msg);
        return false;
      }
      c.texture = std::make_unique<MTGTexture>(m, c.xres, c.yres, c.keepAlpha, c.mode);
    }
  } catch (const std::bad_alloc&) {
    LogAndShowError("Not enough memory for texture extraction");
    return false;
  }
  return true;
}

int32_t MTGExtraction::Run() {
  ShotCacheTable& table = DocShotCacheTable(doc);
  const double frames = last - first + 1;
  MTGFrame img;
  std::vector<char> enabled(ctx.size());
  for (int32_t fr = first; fr <= last; ++fr) {
    bool any = false;
    garbageFrame = false;
    for (size_t i = 0; i < ctx.size(); ++i) {
      MTGMesh& c = *ctx[i];
      enabled[i] = IsTextureFrameEnabled(doc, c.idx, fr);
      const bool use = (request < 0 || request == c.idx) && c.active && enabled[i];
      any = any || use;
      if (use && c.garmask) garbageFrame = true;
    }
    if (any) {
      // The frame's image is held until its passes are done: an 8-bit frame
      // is sampled in place.
      struct Held {
        ImgBuffer* buf;
        ~Held() {
          if (buf) buf->Release();
        }
      } held{FetchShotFrameAt(table, shot, fr)};
      if (held.buf) {
        try {
          img.Load(*held.buf, keepAlpha, pool, true);
        } catch (const std::bad_alloc&) {
          LogAndShowError("Not enough memory for texture extraction");
          return 0;
        }
      } else {
        img = MTGFrame{};
      }
      for (size_t i = 0; i < ctx.size() && !Cancelled(cancel); ++i)
        ctx[i]->PrepareFrame(fr, enabled[i] != 0, img.W > 0 ? &img : nullptr);
      if (garbageFrame) {
        outlines.clear();
        hooks.GarbageOutlines(doc, shot, fr, outlines);
      }
      image->Clear();
      for (size_t i = 0; i < ctx.size() && !Cancelled(cancel); ++i)
        if (ctx[i]->bmode) ctx[i]->VisibilityPass();
      for (size_t i = 0; i < ctx.size() && !Cancelled(cancel); ++i)
        if (ctx[i]->texture && (request < 0 || request == ctx[i]->idx)) ctx[i]->TexturePass();
    }
    if (Cancelled(cancel)) return 0;
    if (progress) progress->store((fr - first) * 100.0 / frames);
  }
  if (Cancelled(cancel)) return 0;
  for (size_t i = 0; i < ctx.size(); ++i)
    if (request < 0 || request == ctx[i]->idx) ctx[i]->Store();
  return 1;
}

int32_t RunShot(SceneDoc& doc, int32_t shot, int32_t mesh, std::atomic<int32_t>* cancel,
                std::atomic<double>* progress, ParallelTaskPool* pool, TextureHooks& hooks) {
  MTGExtraction run(doc, shot, cancel, progress, pool, hooks);
  if (!run.AddContexts(mesh)) return 0;
  return run.Run();
}

}  // namespace

TextureHooks* SetTextureHooks(TextureHooks* h) { return gHooks.exchange(h); }

TextureHooks& CurrentTextureHooks() {
  TextureHooks* h = gHooks.load();
  return h ? *h : gHeadless;
}

int32_t ComputeMeshTexture(SceneDoc& doc, int32_t mesh, std::atomic<int32_t>* cancel, std::atomic<double>* progress,
                           ParallelTaskPool* pool) {
  TextureHooks& hooks = CurrentTextureHooks();
  const int32_t nShots = TableRows(doc, A_SHOT);
  if (mesh >= 0) {
    if (mesh >= TableRows(doc, A_MESH)) return 0;
    int32_t shot = MeshRow(doc, mesh).Int(MESH_TXTR_SHOT, 0);
    if (shot < 0) {
      shot = doc.activeShot;
      if (shot < 0 || shot >= nShots) return 0;
      // Nothing is touched for a shot that cannot be extracted from.
      if (ShotCameraObject(static_cast<const SceneDb&>(doc), shot) < 0) {
        LogAndShowError("No camera for this shot");
        return 0;
      }
      MeshEdit(doc, mesh).SetTextureShot(shot);
    }
    if (shot >= nShots) return 0;
    const int32_t r = RunShot(doc, shot, mesh, cancel, progress, pool, hooks);
    return Cancelled(cancel) ? 0 : r;
  }
  const int32_t nMesh = TableRows(doc, A_MESH);
  for (int32_t s = 0; s < nShots; ++s) {
    bool wanted = false;
    for (int32_t m = 0; m < nMesh && !wanted; ++m)
      wanted = MeshRow(doc, m).TextureCreate() && MeshRow(doc, m).Int(MESH_TXTR_SHOT, 0) == s;
    if (!wanted) continue;
    if (RunShot(doc, s, -1, cancel, progress, pool, hooks) == 0) return 0;
    if (Cancelled(cancel)) return 0;
  }
  return 1;
}

}  // namespace zv
