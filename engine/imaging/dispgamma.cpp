// Display conversions of the camera view: tables, the four row tasks and their split.
#include "imaging/dispgamma.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/cpufeat.h"
#include "foundation/parallel.h"

int32_t DisplayRunner::Workers() const {
  if (!own) return ParallelWorkerCount();
  return pool ? pool->Workers() : 0;
}

namespace {

// Runs task over count items, chunk items a chunk, where the runner says.
void RunOn(const DisplayRunner& run, ParallelTask& task, int32_t count, int32_t chunk) {
  if (count <= 0) return;
  if (!run.own) {
    RunParallel(task, 0, count, chunk);
    return;
  }
  if (!run.pool) {
    task.Run(0, count, 0);
    return;
  }
  run.pool->Run(task, 0, count, chunk);
}

// Table entries computed over the pool (65536 power functions take about a
// millisecond on one core).
template <typename Entry>
class TableTask final : public ParallelTask {
 public:
  TableTask(uint8_t* t, Entry e) : table(t), entry(e) {}
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) table[i] = entry(i);
  }
  uint8_t* table;
  Entry entry;
};

template <typename Entry>
void FillTable(uint8_t* table, int32_t n, Entry entry, const DisplayRunner& run) {
  TableTask<Entry> task(table, entry);
  RunOn(run, task, n, std::max(4096, n / std::max(1, 4 * run.Workers())));
}

uint8_t RoundByte(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<uint8_t>(std::lround(v));
}

bool Depth8(const DibHeader& h) {
  return h.width > 0 && h.height > 0 && (h.bitCount == 24 || h.bitCount == 32);
}

void CopyBitmap(const DibHeader& h, const uint8_t* src, uint8_t* dst) {
  if (src == dst) return;
  std::memmove(dst, src, static_cast<size_t>(DisplayRowBytes(h.width, h.bitCount)) * static_cast<size_t>(h.height));
}

// ---- the 8-bit tasks

#define ZV_AVX2 __attribute__((target("avx2")))

// Outputs at least this large are written past the caches (streaming
// stores): they would only push the source out of the cache.
constexpr int64_t kStreamBytes = int64_t{8} << 20;

// Byte b of a 4-byte pixel pattern: 0xFF on every fourth byte (the kept
// byte of 32-bit pixels), repeated so any rotation can be loaded.
alignas(64) constexpr uint8_t kFourthBytes[64] = {
    0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF,
    0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF,
    0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0xFF};

// n bytes of s through the table into d; with keep, every byte whose index
// is 3 modulo 4 goes along unchanged. 32 bytes a step: the table is 16 rows
// of 16 entries, row k answers the bytes whose high half is k (the
// saturating add of 0x70 to v ^ 16k sets bit 7, and so a zero from the
// shuffle, for every other byte). With stream, the stores bypass the caches.
ZV_AVX2 __attribute__((always_inline)) inline __m256i LookUp32(const __m256i* rows, __m256i v, __m256i bias) {
  __m256i r = _mm256_shuffle_epi8(rows[0], _mm256_adds_epu8(v, bias));
#pragma GCC unroll 16
  for (int k = 1; k < 16; ++k) {
    const __m256i x = _mm256_xor_si256(v, _mm256_set1_epi8(static_cast<char>(k << 4)));
    r = _mm256_or_si256(r, _mm256_shuffle_epi8(rows[k], _mm256_adds_epu8(x, bias)));
  }
  return r;
}

ZV_AVX2 __attribute__((always_inline)) inline __m256i Look(const __m256i* rows, __m256i v, __m256i bias, bool keep, __m256i kept) {
  const __m256i r = LookUp32(rows, v, bias);
  return keep ? _mm256_blendv_epi8(r, v, kept) : r;
}

ZV_AVX2 void TableSpanAvx2(const uint8_t* s, uint8_t* d, int64_t n, const uint8_t* lut, bool keep, bool stream) {
  int64_t i = 0;
  if (stream) {
    // Up to the first 32-byte boundary of the output one byte a step.
    const int64_t head = std::min<int64_t>(n, (32 - (reinterpret_cast<uintptr_t>(d) & 31)) & 31);
    for (; i < head; ++i) d[i] = keep && (i & 3) == 3 ? s[i] : lut[s[i]];
  }
  __m256i rows[16];
  for (int k = 0; k < 16; ++k)
    rows[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(lut + 16 * k)));
  const __m256i bias = _mm256_set1_epi8(0x70);
  // The kept bytes sit at indexes 3 modulo 4 counted from the span's start.
  const __m256i kept = keep ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kFourthBytes + (i & 3)))
                            : _mm256_setzero_si256();
  if (stream) {
    for (; i + 32 <= n; i += 32)
      _mm256_stream_si256(reinterpret_cast<__m256i*>(d + i),
                          Look(rows, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), bias, keep, kept));
    _mm_sfence();
  } else {
    for (; i + 32 <= n; i += 32)
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                          Look(rows, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), bias, keep, kept));
  }
  for (; i < n; ++i) d[i] = keep && (i & 3) == 3 ? s[i] : lut[s[i]];
}

class CamGammaTask final : public ParallelTask {
 public:
  CamGammaTask(const DibHeader& h, const uint8_t* s, uint8_t* d, const uint8_t* t)
      : width(h.width), wide(h.bitCount >= 30), stride(DisplayRowBytes(h.width, h.bitCount)), src(s), dst(d), lut(t),
        avx2((CpuFeatures & CPU_AVX2) != 0),
        stream(stride * static_cast<int64_t>(h.height) >= kStreamBytes) {}

  void Run(int first, int count, int) override {
    if (avx2) {
      const int64_t pixelBytes = wide ? 4 * static_cast<int64_t>(width) : 3 * static_cast<int64_t>(width);
      if (pixelBytes == stride) {
        // Rows without padding: the chunk's rows are one span.
        TableSpanAvx2(src + stride * first, dst + stride * first, stride * count, lut, wide, stream);
        return;
      }
      for (int y = first; y < first + count; ++y) {
        const uint8_t* s = src + stride * y;
        uint8_t* d = dst + stride * y;
        TableSpanAvx2(s, d, pixelBytes, lut, false, stream);
        // The row's padding goes along unchanged.
        for (int64_t i = pixelBytes; i < stride; ++i) d[i] = s[i];
      }
      return;
    }
    for (int y = first; y < first + count; ++y) {
      const uint8_t* s = src + stride * y;
      uint8_t* d = dst + stride * y;
      if (wide)
        Row32(s, d);
      else
        Row24(s, d);
    }
  }

 private:
  void Row24(const uint8_t* s, uint8_t* d) const {
    const int64_t n = 3 * static_cast<int64_t>(width);
    int64_t i = 0;
    // Four pixels (twelve bytes) a step.
    for (; i + 12 <= n; i += 12) {
      const uint8_t a0 = lut[s[i]], a1 = lut[s[i + 1]], a2 = lut[s[i + 2]], a3 = lut[s[i + 3]];
      const uint8_t a4 = lut[s[i + 4]], a5 = lut[s[i + 5]], a6 = lut[s[i + 6]], a7 = lut[s[i + 7]];
      const uint8_t a8 = lut[s[i + 8]], a9 = lut[s[i + 9]], a10 = lut[s[i + 10]], a11 = lut[s[i + 11]];
      d[i] = a0, d[i + 1] = a1, d[i + 2] = a2, d[i + 3] = a3, d[i + 4] = a4, d[i + 5] = a5;
      d[i + 6] = a6, d[i + 7] = a7, d[i + 8] = a8, d[i + 9] = a9, d[i + 10] = a10, d[i + 11] = a11;
    }
    for (; i < n; ++i) d[i] = lut[s[i]];
    // The row's padding goes along unchanged.
    for (; i < stride; ++i) d[i] = s[i];
  }

  void Row32(const uint8_t* s, uint8_t* d) const {
    int32_t x = 0;
    for (; x + 4 <= width; x += 4, s += 16, d += 16) {
      uint8_t v[16];
      for (int k = 0; k < 16; k += 4) v[k] = lut[s[k]], v[k + 1] = lut[s[k + 1]], v[k + 2] = lut[s[k + 2]], v[k + 3] = s[k + 3];
      std::memcpy(d, v, 16);
    }
    for (; x < width; ++x, s += 4, d += 4) {
      const uint8_t b = lut[s[0]], g = lut[s[1]], r = lut[s[2]], a = s[3];
      d[0] = b, d[1] = g, d[2] = r, d[3] = a;
    }
  }

  int32_t width;
  bool wide;
  int64_t stride;
  const uint8_t* src;
  uint8_t* dst;
  const uint8_t* lut;
  bool avx2, stream;
};

// Shuffle patterns of the channel pick. 24 bits: 32 pixels (96 bytes) a step
// as six 16-byte pieces; piece c is read from byte 48 (c / 3) + 15 (c % 3) + k
// of the step, and its byte i (step byte 16 (c % 3) + i, of pixel p) takes
// byte 3 p - 15 (c % 3) of what was read. 32 bits: byte 4 p + j takes byte
// 4 p + k (j < 3) or 4 p + 3.
struct ChannelMasks {
  uint8_t piece[3][16];
  uint8_t wide[3][16];
};
constexpr ChannelMasks MakeChannelMasks() {
  ChannelMasks m{};
  for (int t = 0; t < 3; ++t)
    for (int i = 0; i < 16; ++i) {
      m.piece[t][i] = static_cast<uint8_t>(3 * ((16 * t + i) / 3) - 15 * t);
      m.wide[t][i] = static_cast<uint8_t>((i & 3) == 3 ? i : (i & ~3) + t);
    }
  return m;
}
alignas(64) constexpr ChannelMasks kChannelMasks = MakeChannelMasks();

ZV_AVX2 inline __m256i Pieces(const uint8_t* s, int lo, int hi, const uint8_t* mlo, const uint8_t* mhi) {
  const __m256i v = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + lo))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + hi)), 1);
  const __m256i m = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(mlo))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(mhi)), 1);
  return _mm256_shuffle_epi8(v, m);
}

template <bool Stream>
ZV_AVX2 inline void Put(uint8_t* d, __m256i v) {
  if constexpr (Stream)
    _mm256_stream_si256(reinterpret_cast<__m256i*>(d), v);
  else
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v);
}

// Pixels 0 .. n - 1 from s to d, `bytes` (3 or 4) a pixel, byte k shown;
// answers the pixels done (a multiple of 32 or 8), the rest is left to the
// plain loop. With stream d is 32-byte aligned.
template <bool Stream>
ZV_AVX2 int64_t ChannelSpanAvx2(const uint8_t* s, uint8_t* d, int64_t n, int32_t bytes, int32_t k) {
  const ChannelMasks& m = kChannelMasks;
  int64_t p = 0;
  if (bytes == 3) {
    // All read before any is written: d may be s.
    for (; p + 32 <= n; p += 32, s += 96, d += 96) {
      const __m256i a = Pieces(s, k, 15 + k, m.piece[0], m.piece[1]);
      const __m256i b = Pieces(s, 30 + k, 48 + k, m.piece[2], m.piece[0]);
      const __m256i c = Pieces(s, 63 + k, 78 + k, m.piece[1], m.piece[2]);
      Put<Stream>(d, a), Put<Stream>(d + 32, b), Put<Stream>(d + 64, c);
    }
  } else {
    const __m256i w = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(m.wide[k])));
    for (; p + 8 <= n; p += 8, s += 32, d += 32)
      Put<Stream>(d, _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), w));
  }
  if constexpr (Stream) _mm_sfence();
  return p;
}

class CamChannelTask final : public ParallelTask {
 public:
  CamChannelTask(const DibHeader& h, const uint8_t* s, uint8_t* d, int32_t pick)
      : width(h.width), wide(h.bitCount >= 30), stride(DisplayRowBytes(h.width, h.bitCount)), src(s), dst(d), k(pick),
        avx2((CpuFeatures & CPU_AVX2) != 0), stream(stride * static_cast<int64_t>(h.height) >= kStreamBytes) {}

  void Run(int first, int count, int) override {
    const int32_t bytes = wide ? 4 : 3;
    const int64_t pixelBytes = bytes * static_cast<int64_t>(width);
    if (pixelBytes == stride) {
      // Rows without padding: the chunk's rows are one span.
      Span(src + stride * first, dst + stride * first, static_cast<int64_t>(width) * count);
      return;
    }
    for (int y = first; y < first + count; ++y) {
      Span(src + stride * y, dst + stride * y, width);
      // The row's padding goes along unchanged.
      for (int64_t i = pixelBytes; i < stride; ++i) dst[stride * y + i] = src[stride * y + i];
    }
  }

 private:
  // n pixels from s to d.
  void Span(const uint8_t* s, uint8_t* d, int64_t n) const {
    const int32_t bytes = wide ? 4 : 3;
    int64_t p = 0;
    if (avx2) {
      // Streaming stores need an aligned output: plain pixels up to the first
      // pixel that starts on a 32-byte boundary (none for an output not on a
      // 4-byte one at 32 bits).
      int64_t head = 0;
      bool aligned = stream;
      while (aligned && (reinterpret_cast<uintptr_t>(d + bytes * head) & 31) != 0)
        if (++head == 32) aligned = false;
      if (aligned && head < n) {
        Plain(s, d, head);
        p = head + ChannelSpanAvx2<true>(s + bytes * head, d + bytes * head, n - head, bytes, k);
      } else {
        p = ChannelSpanAvx2<false>(s, d, n, bytes, k);
      }
    }
    Plain(s + bytes * p, d + bytes * p, n - p);
  }

  void Plain(const uint8_t* s, uint8_t* d, int64_t n) const {
    if (wide) {
      for (int64_t x = 0; x < n; ++x, s += 4, d += 4) {
        const uint8_t v = s[k], a = s[3];
        d[0] = v, d[1] = v, d[2] = v, d[3] = a;
      }
      return;
    }
    int64_t x = 0;
    for (; x + 4 <= n; x += 4, s += 12, d += 12) {
      const uint32_t v0 = s[k], v1 = s[3 + k], v2 = s[6 + k], v3 = s[9 + k];
      // Twelve bytes as three little-endian words.
      const uint32_t w0 = v0 * 0x010101u | v1 << 24, w1 = v1 * 0x0101u | v2 * 0x01010000u, w2 = v2 | v3 * 0x01010100u;
      std::memcpy(d, &w0, 4);
      std::memcpy(d + 4, &w1, 4);
      std::memcpy(d + 8, &w2, 4);
    }
    for (; x < n; ++x, s += 3, d += 3) {
      const uint8_t v = s[k];
      d[0] = d[1] = d[2] = v;
    }
  }

  int32_t width;
  bool wide;
  int64_t stride;
  const uint8_t* src;
  uint8_t* dst;
  int32_t k;
  bool avx2, stream;
};

// ---- the high-depth tasks: image rows into 24-bit bitmap rows through a worker's scratch row

int32_t ScratchPixels(int32_t width) { return (width + 7) & ~7; }

class CamGamma16Task final : public ParallelTask {
 public:
  CamGamma16Task(ImgBuffer& img, uint8_t* bits, int64_t rowBytes, const uint8_t* t, int32_t workers)
      : image(img), width(img.Wid()), height(img.Hei()), stride(rowBytes), dst(bits), lut(t),
        rowPixels(ScratchPixels(width)),
        scratch(static_cast<size_t>(std::max(workers, 1)) * static_cast<size_t>(rowPixels) * 4) {}

  void Run(int first, int count, int worker) override {
    uint16_t* row = scratch.data() + static_cast<size_t>(worker) * static_cast<size_t>(rowPixels) * 4;
    for (int y = first; y < first + count; ++y) {
      image.GetRow16(0, y, width, row);
      uint8_t* d = dst + stride * (height - 1 - y);
      const uint16_t* p = row;
      int32_t x = 0;
      for (; x + 4 <= width; x += 4, p += 16, d += 12) {
        const uint8_t b0 = lut[p[2]], g0 = lut[p[1]], r0 = lut[p[0]];
        const uint8_t b1 = lut[p[6]], g1 = lut[p[5]], r1 = lut[p[4]];
        const uint8_t b2 = lut[p[10]], g2 = lut[p[9]], r2 = lut[p[8]];
        const uint8_t b3 = lut[p[14]], g3 = lut[p[13]], r3 = lut[p[12]];
        d[0] = b0, d[1] = g0, d[2] = r0, d[3] = b1, d[4] = g1, d[5] = r1;
        d[6] = b2, d[7] = g2, d[8] = r2, d[9] = b3, d[10] = g3, d[11] = r3;
      }
      for (; x < width; ++x, p += 4, d += 3) d[0] = lut[p[2]], d[1] = lut[p[1]], d[2] = lut[p[0]];
      for (int64_t i = 3 * static_cast<int64_t>(width); i < stride; ++i) dst[stride * (height - 1 - y) + i] = 0;
    }
  }

 private:
  ImgBuffer& image;
  int32_t width, height;
  int64_t stride;
  uint8_t* dst;
  const uint8_t* lut;
  int32_t rowPixels;
  std::vector<uint16_t> scratch;
};

class CamGammaFltTask final : public ParallelTask {
 public:
  CamGammaFltTask(ImgBuffer& img, uint8_t* bits, int64_t rowBytes, const uint8_t* t, float sc, int32_t workers)
      : image(img), width(img.Wid()), height(img.Hei()), stride(rowBytes), dst(bits), lut(t), scale(sc),
        rowPixels(ScratchPixels(width)),
        scratch(static_cast<size_t>(std::max(workers, 1)) * static_cast<size_t>(rowPixels) * 3),
        index(scratch.size()) {}

  // The table index of a sample: scaled, clamped to 0..65535 (NaN to 0), rounded.
  static int32_t Index(float v, float scale) {
    float s = v * scale;
    s = s > 0.0f ? s : 0.0f;  // NaN fails the test and becomes 0
    s = s < 65535.0f ? s : 65535.0f;
    return static_cast<int32_t>(s + 0.5f);
  }

  void Run(int first, int count, int worker) override {
    const size_t base = static_cast<size_t>(worker) * static_cast<size_t>(rowPixels) * 3;
    float* row = scratch.data() + base;
    int32_t* idx = index.data() + base;
    const int32_t n = 3 * width;
    const __m128 sc = _mm_set1_ps(scale), zero = _mm_setzero_ps(), top = _mm_set1_ps(65535.0f),
                 half = _mm_set1_ps(0.5f);
    for (int y = first; y < first + count; ++y) {
      image.GetRowFloat(0, y, width, row);
      // Indexes four samples a step: max gives its second operand, 0, for NaN.
      int32_t i = 0;
      for (; i + 4 <= n; i += 4) {
        __m128 v = _mm_mul_ps(_mm_loadu_ps(row + i), sc);
        v = _mm_min_ps(_mm_max_ps(v, zero), top);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(idx + i), _mm_cvttps_epi32(_mm_add_ps(v, half)));
      }
      for (; i < n; ++i) idx[i] = Index(row[i], scale);
      uint8_t* d = dst + stride * (height - 1 - y);
      const int32_t* k = idx;
      int32_t x = 0;
      for (; x + 4 <= width; x += 4, k += 12, d += 12) {
        d[0] = lut[k[2]], d[1] = lut[k[1]], d[2] = lut[k[0]];
        d[3] = lut[k[5]], d[4] = lut[k[4]], d[5] = lut[k[3]];
        d[6] = lut[k[8]], d[7] = lut[k[7]], d[8] = lut[k[6]];
        d[9] = lut[k[11]], d[10] = lut[k[10]], d[11] = lut[k[9]];
      }
      for (; x < width; ++x, k += 3, d += 3) d[0] = lut[k[2]], d[1] = lut[k[1]], d[2] = lut[k[0]];
      for (int64_t j = 3 * static_cast<int64_t>(width); j < stride; ++j) dst[stride * (height - 1 - y) + j] = 0;
    }
  }

 private:
  ImgBuffer& image;
  int32_t width, height;
  int64_t stride;
  uint8_t* dst;
  const uint8_t* lut;
  float scale;
  int32_t rowPixels;
  std::vector<float> scratch;
  std::vector<int32_t> index;
};

// The header and block of a 24-bit bitmap of the image's size; false when
// neither can be had.
bool PrepareDib24(ImgBuffer& image, DibHeader& header, uint8_t** bits, size_t* bytes) {
  const int32_t w = image.Wid(), h = image.Hei();
  if (w <= 0 || h <= 0 || !bits || !bytes) return false;
  const int64_t stride = DisplayRowBytes(w, 24);
  const uint64_t need = static_cast<uint64_t>(stride) * static_cast<uint64_t>(h);
  if (need > SIZE_MAX / 2) return false;
  if (!*bits || *bytes < need) {
    void* p = std::realloc(*bits, static_cast<size_t>(need));
    if (!p) return false;
    *bits = static_cast<uint8_t*>(p);
    *bytes = static_cast<size_t>(need);
  }
  header = DibHeader{};
  header.size = 40;
  header.width = w;
  header.height = h;
  header.planes = 1;
  header.bitCount = 24;
  header.compression = 0;
  header.sizeImage = need <= UINT32_MAX ? static_cast<uint32_t>(need) : 0;
  return true;
}

}  // namespace

double DisplayExposureFactor(double exposure) { return std::pow(2.0, exposure / 2.0); }

int32_t DisplayChunkRows(int32_t height, int32_t workers) {
  if (workers <= 0) return std::max(height, 1);
  const int64_t per = (static_cast<int64_t>(height) + 16 * static_cast<int64_t>(workers) - 1) /
                      (16 * static_cast<int64_t>(workers));
  return static_cast<int32_t>(std::max<int64_t>(32, per));
}

int64_t DisplayRowBytes(int32_t width, int32_t bitCount) {
  const int64_t w = std::max(width, 0);
  return bitCount < 30 ? (3 * w + 3) & ~int64_t{3} : 4 * w;
}

void DisplayGammaTable8(double gamma, double exposure, uint8_t table[256]) {
  const float e = static_cast<float>(DisplayExposureFactor(exposure));
  const float k = e * 255.0f;
  const float inv = 1.0f / static_cast<float>(gamma);
  table[0] = 0;
  for (int i = 1; i < 256; ++i) {
    float v = std::pow(static_cast<float>(i) * 0.003921569f, inv) * k;
    v = v > 0.0f ? v : 0.0f;
    v = v < 255.0f ? v : 255.0f;
    table[i] = static_cast<uint8_t>(std::nearbyint(v));
  }
}

void DisplayGammaTable16(double gamma, double exposure, uint8_t* table, DisplayRunner run) {
  const double k = DisplayExposureFactor(exposure) * 255.0, inv = 1.0 / gamma;
  FillTable(table, 65536, [k, inv](int i) { return i == 0 ? uint8_t{0} : RoundByte(k * std::pow(i / 65535.0, inv)); },
            run);
}

void DisplayGammaTableFloat(double gamma, double exposure, uint8_t* table, float* scale, DisplayRunner run) {
  const double e = DisplayExposureFactor(exposure), inv = 1.0 / gamma;
  const double f = std::pow(1.0 / e, gamma), k = e * 255.0, step = f / 65535.0;
  if (scale) *scale = static_cast<float>(65535.0 / f);
  // Entry 65535 is E * 255 * f^(1 / gamma) = 255; rounding slips are held there.
  FillTable(table, 65536, [k, inv, step](int i) { return i == 0 ? uint8_t{0} : RoundByte(k * std::pow(step * i, inv)); },
            run);
}

bool ApplyGammaExposure8(const DibHeader& header, const uint8_t* src, uint8_t* dst, double gamma, double exposure,
                         DisplayRunner run) {
  if (!Depth8(header) || !src || !dst) return false;
  if (gamma == 1.0 && exposure == 0.0) {
    CopyBitmap(header, src, dst);
    return true;
  }
  uint8_t table[256];
  DisplayGammaTable8(gamma, exposure, table);
  CamGammaTask task(header, src, dst, table);
  RunOn(run, task, header.height, DisplayChunkRows(header.height, run.Workers()));
  return true;
}

bool ApplyChannel8(const DibHeader& header, const uint8_t* src, uint8_t* dst, uint32_t channel, DisplayRunner run) {
  if (!Depth8(header) || !src || !dst) return false;
  if (channel == 0) {
    CopyBitmap(header, src, dst);
    return true;
  }
  const bool wide = header.bitCount >= 30;
  const int32_t pick = channel == 2 ? (wide ? 0 : 2) : channel == 4 ? (wide ? 2 : 0) : 1;
  CamChannelTask task(header, src, dst, pick);
  RunOn(run, task, header.height, DisplayChunkRows(header.height, run.Workers()));
  return true;
}

bool GammaToDib16(ImgBuffer& image, DibHeader& header, uint8_t** bits, size_t* bytes, double gamma, double exposure,
                  DisplayRunner run) {
  DibHeader h{};
  if (!PrepareDib24(image, h, bits, bytes)) return false;
  std::vector<uint8_t> table(65536);
  DisplayGammaTable16(gamma, exposure, table.data(), run);
  const int32_t workers = run.Workers();
  CamGamma16Task task(image, *bits, DisplayRowBytes(h.width, 24), table.data(), workers);
  RunOn(run, task, h.height, DisplayChunkRows(h.height, workers));
  header = h;
  return true;
}

bool GammaToDibFloat(ImgBuffer& image, DibHeader& header, uint8_t** bits, size_t* bytes, double gamma,
                     double exposure, DisplayRunner run) {
  DibHeader h{};
  if (!PrepareDib24(image, h, bits, bytes)) return false;
  std::vector<uint8_t> table(65536);
  float scale = 65535.0f;
  DisplayGammaTableFloat(gamma, exposure, table.data(), &scale, run);
  const int32_t workers = run.Workers();
  CamGammaFltTask task(image, *bits, DisplayRowBytes(h.width, 24), table.data(), scale, workers);
  RunOn(run, task, h.height, DisplayChunkRows(h.height, workers));
  header = h;
  return true;
}
