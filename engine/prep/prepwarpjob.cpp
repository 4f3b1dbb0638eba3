#include "prep/prepwarpjob.h"

#include <emmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "foundation/cpufeat.h"
#include "imaging/image.h"
#include "imaging/imgbuf.h"
#include "imaging/kernels16.h"
#include "imaging/resample.h"
#include "prep/prepwarp.h"

namespace {

// Rows per chunk: a quarter of an even share per worker.
int32_t Quantum(int32_t rows, int32_t workers) {
  const int32_t q = 4 * std::max(workers, 1);
  return std::max((rows + q - 1) / q, 1);
}

int32_t TableKernel(int32_t interp) {
  switch (interp) {
    case 1: return RK_LANCZOS2;
    case 2: return RK_LANCZOS3;
    case 3: return RK_MITCHELL2;
    default: return -1;
  }
}

int32_t ChooseIsa(int32_t isa) {
  if (isa != WARP_ISA_AUTO) return isa;
  return (CpuFeatures & CPU_AVX2) ? WARP_ISA_AVX2 : WARP_ISA_SSE2;
}

// The position of tap t in a stored group of eight weights.
int StoredIndex(int t, bool regrouped) {
  if (!regrouped) return t;
  const int g = t & ~7, k = t & 7;
  return g + ((k & 1) ? 4 + (k >> 1) : (k >> 1));
}

// floor and rint (ties to even, the processor's default rounding) of values
// within +-1e9, without library calls.
inline int32_t FloorInt(double p) {
  const int32_t i = static_cast<int32_t>(p);
  return i - (p < i ? 1 : 0);
}
inline int32_t RintInt(double p) { return _mm_cvtsd_si32(_mm_set_sd(p)); }

// One bilinear axis: the first index and the fraction; false for background.
inline __attribute__((always_inline)) bool BilinearAxis(double p, int32_t n, int32_t& i, float& f) {
  if (!(p >= -1) || p >= n) return false;
  const int32_t r = FloorInt(p);
  if (r < 0) {
    i = 0, f = 0;
  } else if (r <= n - 2) {
    i = r, f = static_cast<float>(p - r);
  } else {
    i = n - 2, f = 1;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- samplers

namespace prepwarp {

bool Bilinear16(const PrepWarpJob& j, double x, double y, uint16_t out[4], bool sse) {
  int32_t c, r;
  float fx, fy;
  if (!BilinearAxis(x, j.inW, c, fx) || !BilinearAxis(y, j.inH, r, fy)) return false;
  const int32_t c0 = std::max(c, 0), c1 = std::min(c + 1, j.inW - 1);
  const int32_t r0 = std::max(r, 0), r1 = std::min(r + 1, j.inH - 1);
  const uint16_t* p00 = &j.px16[(static_cast<size_t>(r0) * j.inW + c0) * 4];
  const uint16_t* p01 = &j.px16[(static_cast<size_t>(r0) * j.inW + c1) * 4];
  const uint16_t* p10 = &j.px16[(static_cast<size_t>(r1) * j.inW + c0) * 4];
  const uint16_t* p11 = &j.px16[(static_cast<size_t>(r1) * j.inW + c1) * 4];
  if (sse) {
    const __m128i z = _mm_setzero_si128();
    auto load = [&](const uint16_t* p) {
      return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), z));
    };
    const __m128 wx = _mm_set1_ps(fx), wx1 = _mm_set1_ps(1 - fx), wy = _mm_set1_ps(fy), wy1 = _mm_set1_ps(1 - fy);
    const __m128 bot = _mm_add_ps(_mm_mul_ps(load(p10), wx1), _mm_mul_ps(load(p11), wx));
    const __m128 top = _mm_add_ps(_mm_mul_ps(load(p00), wx1), _mm_mul_ps(load(p01), wx));
    // A weighted mean of samples stays within 0..65535: pack through the signed range.
    const __m128i v = _mm_cvtps_epi32(_mm_add_ps(_mm_mul_ps(bot, wy), _mm_mul_ps(top, wy1)));
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(v, bias), bias), _mm_set1_epi16(-32768));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), packed);
    return true;
  }
  for (int k = 0; k < 4; ++k) {
    const float bot = static_cast<float>(p10[k]) * (1 - fx) + static_cast<float>(p11[k]) * fx;
    const float top = static_cast<float>(p00[k]) * (1 - fx) + static_cast<float>(p01[k]) * fx;
    const long v = std::lrintf(bot * fy + top * (1 - fy));
    out[k] = static_cast<uint16_t>(std::min(std::max(v, 0L), 65535L));
  }
  return true;
}

bool BilinearF(const PrepWarpJob& j, double x, double y, float out[3], uint8_t& mask) {
  int32_t c, r;
  float fx, fy;
  if (!BilinearAxis(x, j.inW, c, fx) || !BilinearAxis(y, j.inH, r, fy)) return false;
  const int32_t c0 = std::max(c, 0), c1 = std::min(c + 1, j.inW - 1);
  const int32_t r0 = std::max(r, 0), r1 = std::min(r + 1, j.inH - 1);
  const size_t i00 = static_cast<size_t>(r0) * j.inW + c0, i01 = static_cast<size_t>(r0) * j.inW + c1;
  const size_t i10 = static_cast<size_t>(r1) * j.inW + c0, i11 = static_cast<size_t>(r1) * j.inW + c1;
  auto mix = [&](float a00, float a01, float a10, float a11) {
    return (a10 * (1 - fx) + a11 * fx) * fy + (a00 * (1 - fx) + a01 * fx) * (1 - fy);
  };
  for (int k = 0; k < 3; ++k) out[k] = mix(j.pxF[i00 * 3 + k], j.pxF[i01 * 3 + k], j.pxF[i10 * 3 + k], j.pxF[i11 * 3 + k]);
  mask = 255;
  if (j.maskFlag) {
    const long m = std::lrintf(mix(j.maskIn[i00], j.maskIn[i01], j.maskIn[i10], j.maskIn[i11]));
    mask = static_cast<uint8_t>(std::min(std::max(m, 0L), 255L));
  }
  return true;
}

// The taps of a kernel sample: first column and row, phases; false for background.
bool KernelTaps(const PrepWarpJob& j, int32_t taps, double x, double y, int32_t& c0, int32_t& r0, int32_t& phase,
                bool& inside) {
  if (!(std::fabs(x) < 1e7) || !(std::fabs(y) < 1e7)) return false;
  const int32_t cx = RintInt(x * 64), cy = RintInt(y * 64);
  const int32_t back = taps == 6 ? 2 : 1;
  c0 = (cx >> 6) - back, r0 = (cy >> 6) - back;
  phase = (cy & 63) * 64 + (cx & 63);
  const int32_t lo = taps == 6 ? 127 : 63, ahead = taps == 6 ? 4 : 3;
  inside = cx > lo && cy > lo && (cx >> 6) + ahead < j.inW && (cy >> 6) + ahead < j.inH;
  if (inside) return true;
  const int32_t far = taps == 6 ? -192 : -128;
  return !(cx < far || cy < far || c0 >= j.inW || r0 >= j.inH);
}

bool Kernel16(const PrepWarpJob& j, int32_t kernel, double x, double y, uint16_t out[4], int32_t isa) {
  const int32_t taps = ResampleKernelTaps(kernel), n = taps * taps, padded = ResampleEntrySize(kernel);
  int32_t c0, r0, phase;
  bool inside;
  if (!KernelTaps(j, taps, x, y, c0, r0, phase, inside)) return false;
  alignas(32) uint16_t px[40 * 4];
  for (int32_t ty = 0; ty < taps; ++ty) {
    if (inside) {
      std::memcpy(&px[ty * taps * 4], &j.px16[(static_cast<size_t>(r0 + ty) * j.inW + c0) * 4], 8 * taps);
      continue;
    }
    const int32_t r = std::min(std::max(r0 + ty, 0), j.inH - 1);
    for (int32_t tx = 0; tx < taps; ++tx) {
      const int32_t c = std::min(std::max(c0 + tx, 0), j.inW - 1);
      std::memcpy(&px[(ty * taps + tx) * 4], &j.px16[(static_cast<size_t>(r) * j.inW + c) * 4], 8);
    }
  }
  std::memset(&px[n * 4], 0, 8 * (padded - n));
  const int16_t* table = ResampleTaps16(kernel) + static_cast<size_t>(phase) * padded;
  const bool stored = ResampleTapsRegrouped();
  const bool want = isa == WARP_ISA_SSE2;
  alignas(32) int16_t w[40];
  if (stored != want) {
    for (int32_t t = 0; t < padded; ++t) w[StoredIndex(t, want)] = table[StoredIndex(t, stored)];
    table = w;
  }
  uint64_t v;
  switch (isa) {
    case WARP_ISA_AVX2: v = Resample16Avx(px, table, padded); break;
    case WARP_ISA_SSE2: v = Resample16Sse(px, table, padded); break;
    default: v = Resample16Plain(px, table, padded); break;
  }
  for (int k = 0; k < 4; ++k) out[k] = static_cast<uint16_t>(v >> (16 * k));
  if (!j.maskFlag) out[3] = 65535;
  return true;
}

bool KernelF(const PrepWarpJob& j, int32_t kernel, double x, double y, float out[3], uint8_t& mask) {
  const int32_t taps = ResampleKernelTaps(kernel), n = taps * taps, padded = ResampleEntrySize(kernel);
  int32_t c0, r0, phase;
  bool inside;
  if (!KernelTaps(j, taps, x, y, c0, r0, phase, inside)) return false;
  float px[36 * 3];
  uint8_t m[36];
  for (int32_t ty = 0; ty < taps; ++ty) {
    const int32_t r = std::min(std::max(r0 + ty, 0), j.inH - 1);
    for (int32_t tx = 0; tx < taps; ++tx) {
      const int32_t c = std::min(std::max(c0 + tx, 0), j.inW - 1);
      const size_t i = static_cast<size_t>(r) * j.inW + c;
      const int32_t t = ty * taps + tx;
      px[t * 3] = j.pxF[i * 3], px[t * 3 + 1] = j.pxF[i * 3 + 1], px[t * 3 + 2] = j.pxF[i * 3 + 2];
      m[t] = j.maskFlag ? j.maskIn[i] : 255;
    }
  }
  FilterTapsFloatRgbA8Byte(out, px, m, &mask, ResampleTapsF(kernel) + static_cast<size_t>(phase) * padded, n);
  return true;
}

}  // namespace prepwarp

// ---------------------------------------------------------------- the stage

namespace {

// Reads the input into the job's pixel planes, rows split over the pool.
class ReadInputTask final : public ParallelTask {
 public:
  explicit ReadInputTask(PrepWarpJob& j) : j_(j) {}
  void Run(int first, int count, int) override {
    std::vector<uint8_t> mask(j_.maskFlag ? j_.inW : 0);
    for (int y = first; y < first + count; ++y) {
      const size_t at = static_cast<size_t>(y) * j_.inW;
      if (j_.maskFlag) {
        j_.input->GetMaskRow(0, y, j_.inW, mask.data());
        if (j_.isFloat) std::memcpy(&j_.maskIn[at], mask.data(), j_.inW);
      }
      if (j_.isFloat) {
        j_.input->GetRowFloat(0, y, j_.inW, &j_.pxF[at * 3]);
        continue;
      }
      uint16_t* p = &j_.px16[at * 4];
      j_.input->GetRow16(0, y, j_.inW, p);
      for (int x = 0; x < j_.inW; ++x) p[x * 4 + 3] = j_.maskFlag ? static_cast<uint16_t>(mask[x] * 257) : 65535;
    }
  }

 private:
  PrepWarpJob& j_;
};

}  // namespace

bool PrepWarpSetUp(PrepWarpJob& job, const PrepWarpPlan& plan, ImgBuffer* input, int32_t retained) {
  job.plan = &plan;
  job.input = input;
  job.retained = retained;
  job.inW = input ? input->Wid() : 0;
  job.inH = input ? input->Hei() : 0;
  job.maskFlag = input && input->MaskState() == 1 ? 1 : 0;
  job.mode = plan.applyDist;
  job.kernel = plan.interp;
  job.isFloat = input && input->FloatKind() != IMG_FLOAT_NONE ? 1 : 0;
  int32_t* R = job.region;
  if (plan.applyDist) {
    job.outW = plan.srcW, job.outH = plan.srcH;
    for (int i = 0; i < 4; ++i) R[i] = plan.srcRect[i];
  } else if (plan.flags & PREP_LENSONLY) {
    job.outW = plan.paddedW, job.outH = plan.paddedH;
    R[0] = R[1] = 0, R[2] = job.outW, R[3] = job.outH;
  } else {
    job.outW = plan.outW, job.outH = plan.outH;
    for (int i = 0; i < 4; ++i) R[i] = plan.outRect[i];
  }
  job.outW = std::min(std::max(job.outW, 0), kPrepMaxSide);
  job.outH = std::min(std::max(job.outH, 0), kPrepMaxSide);
  R[0] = std::max(R[0], 0), R[1] = std::max(R[1], 0);
  R[2] = std::min(R[2], job.outW), R[3] = std::min(R[3], job.outH);
  if (!input || job.inW <= 0 || job.inH <= 0 || R[2] <= R[0] || R[3] <= R[1]) return false;
  const int32_t w = R[2] - R[0], h = R[3] - R[1];
  ImgBuffer* out = job.isFloat ? NewGenericFloat(w, h, input->Scaling())
                   : input->Is16Bit() ? NewGeneric48(w, h)
                                      : NewGeneric24(w, h);
  if (!out) return false;
  if (job.maskFlag && !out->SetMaskState(1)) {
    out->Release();
    return false;
  }
  out->CopyMetaFrom(input);
  const size_t pixels = static_cast<size_t>(job.inW) * job.inH;
  if (job.isFloat) {
    job.pxF.reset(new (std::nothrow) float[pixels * 3]);
    if (job.maskFlag) job.maskIn.reset(new (std::nothrow) uint8_t[pixels]);
  } else {
    job.px16.reset(new (std::nothrow) uint16_t[pixels * 4]);
  }
  if (job.isFloat ? (!job.pxF || (job.maskFlag && !job.maskIn)) : !job.px16) {
    out->Release();
    return false;
  }
  job.output = out;
  ReadInputTask read(job);
  RunParallel(read, 0, job.inH, Quantum(job.inH, ParallelWorkerCount()));
  return true;
}

void PrepWarpFillRows(PrepWarpJob& job, int32_t first, int32_t end, PrepWarpRows& rows) {
  const PrepWarpPlan& plan = *job.plan;
  const int32_t x0 = job.region[0], y0 = job.region[1], w = job.region[2] - job.region[0];
  const int32_t kernel = TableKernel(job.kernel);
  const int32_t isa = ChooseIsa(job.isa);
  const double inv = 1.0 / job.inFactor;
  if (job.isFloat) rows.rowF.resize(static_cast<size_t>(w) * 3);
  else rows.row16.resize(static_cast<size_t>(w) * 4);
  rows.mask.resize(w);
  for (int32_t y = first; y < end; ++y) {
    if (job.maskFlag) std::fill(rows.mask.begin(), rows.mask.end(), 0);
    for (int32_t x = 0; x < w; ++x) {
      const double o[2] = {static_cast<double>(x0 + x), static_cast<double>(y0 + y)};
      double s[2];
      const int ok = job.mode                        ? plan.SrcPixToOutPix(o, s)
                     : (plan.flags & PREP_LENSONLY) ? plan.LensOnlyPixToSrcPix(o, s)
                                                    : plan.OutPixToSrcPix(o, s);
      const double sx = (s[0] + 0.5) * inv - 0.5 - job.inX0, sy = (s[1] + 0.5) * inv - 0.5 - job.inY0;
      if (job.isFloat) {
        float* p = &rows.rowF[static_cast<size_t>(x) * 3];
        uint8_t m = 0;
        const bool hit = ok && (kernel < 0 ? prepwarp::BilinearF(job, sx, sy, p, m)
                                           : prepwarp::KernelF(job, kernel, sx, sy, p, m));
        if (!hit) p[0] = p[1] = p[2] = 0, m = 0;
        rows.mask[x] = m;
      } else {
        uint16_t* p = &rows.row16[static_cast<size_t>(x) * 4];
        const bool hit = ok && (kernel < 0 ? prepwarp::Bilinear16(job, sx, sy, p, isa != WARP_ISA_PLAIN)
                                           : prepwarp::Kernel16(job, kernel, sx, sy, p, isa));
        if (!hit) p[0] = p[1] = p[2] = p[3] = 0;
        rows.mask[x] = static_cast<uint8_t>(p[3] >> 8);
      }
    }
    if (job.isFloat) job.output->PutRowFloat(0, y, w, rows.rowF.data());
    else job.output->PutRow16(0, y, w, rows.row16.data());
    if (job.maskFlag) job.output->PutMaskRow(0, y, w, rows.mask.data());
  }
}

PrepWarpRunTask::PrepWarpRunTask(PrepWarpJob& job, int32_t workers) : job_(job), rows_(std::max(workers, 1)) {}

void PrepWarpRunTask::Run(int first, int count, int worker) {
  PrepWarpFillRows(job_, first, first + count, rows_[static_cast<size_t>(worker) % rows_.size()]);
}

ImgBuffer* PrepWarpRun(PrepWarpJob& job, int32_t parallel, ParallelTaskPool* pool) {
  const int32_t rows = job.region[3] - job.region[1];
  const int32_t workers = pool ? pool->Workers() : ParallelWorkerCount();
  if (parallel && workers > 0) {
    PrepWarpRunTask task(job, workers);
    if (pool) pool->Run(task, 0, rows, Quantum(rows, workers));
    else RunParallel(task, 0, rows, Quantum(rows, workers));
  } else {
    PrepWarpRows buffers;
    PrepWarpFillRows(job, 0, rows, buffers);
  }
  ImgBuffer* out = job.output;
  job.output = nullptr;
  const bool whole = job.region[0] == 0 && job.region[1] == 0 && job.region[2] == job.outW && job.region[3] == job.outH;
  if (!whole) out = new ImgCapsule(out, job.outW, job.outH, job.region[0], job.region[1]);
  if (!job.retained && job.input) job.input->Release();
  job.input = nullptr;
  job.px16.reset();
  job.pxF.reset();
  job.maskIn.reset();
  return out;
}

ImgBuffer* PrepWarpImage(const PrepWarpPlan& plan, ImgBuffer* input, int32_t& retained, int32_t parallel) {
  PrepWarpJob job;
  if (PrepWarpSetUp(job, plan, input, retained)) {
    retained = 0;
    return PrepWarpRun(job, parallel);
  }
  if (job.output) job.output->Release();
  if (input && !retained) input->Release();
  retained = 0;
  return new EmptyImgBuffer(std::max(job.outW, 0), std::max(job.outH, 0));
}
