// Small vector kernels over short rows of 32-bit values. Each has a plain path and
// vector paths chosen at run time by CpuFeatures; all paths give identical results.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

constexpr int kSampRowMax = 64;    // most values a row holds
constexpr int kSampRowRoom = 72;   // room for the values and the alignment pad

// A row of up to 64 values. The values begin at index pad (0..7), which the owner
// chooses (Align) so that they start on a 32-byte boundary; the room after the count
// always covers the count rounded up to 16. A row owns nothing.
struct SampRow {
  int32_t count = 0;
  int32_t pad = 0;
  union {
    float f[kSampRowRoom];
    int32_t i[kSampRowRoom];
  };

  SampRow() : f{} {}
  // Sets pad so that the values start on a 32-byte boundary.
  void Align() {
    const auto addr = reinterpret_cast<uintptr_t>(&f[0]);
    pad = static_cast<int32_t>(((32 - (addr & 31)) & 31) / 4);
  }
  float* F() { return f + pad; }
  const float* F() const { return f + pad; }
  int32_t* I() { return i + pad; }
  const int32_t* I() const { return i + pad; }
};

// r_i := s * src_i for i < r.count.
void SampScaleRow(SampRow& r, const float* src, float s);

// f.count := e.count := c.count; e_i := floor(c_i) + o, f_i := floor((c_i - floor(c_i)) * k).
// Works on the count rounded up to 16.
void SampSplitCoords(SampRow& f, const SampRow& c, float k, float o, SampRow& e);

// out.count := x.count; out_i := table[trunc(x_i)], the 32-bit value copied bit for bit.
void SampGather(SampRow& out, const void* table, const SampRow& x);

// out_i := trunc(a_i) * w2 + trunc(b_i) * w1 in wrapping 32-bit arithmetic, for
// i < a.count rounded up to 16 (to 8 on processors without AVX2); out must have room
// for the count rounded up to 16.
void SampBlendRows(const SampRow& a, const SampRow& b, int32_t w1, int32_t w2, int32_t* out);

// The coordinates of up to 64 points as rows; x.count is the number of points.
struct SoAPoints {
  SampRow x, y, z;

  void Align() {
    x.Align();
    y.Align();
    z.Align();
  }
  // out holds (x_i, y_i) pairs of 32-bit values, bit for bit.
  void StoreInt2(void* out) const;
  // out holds (x_i, y_i) rounded to the nearest integers, ties to even.
  void StoreRoundedInt2(int32_t* out) const;
  // x_i, y_i, z_i := the i-th triplet of 32-bit values of in, bit for bit. Reads and
  // writes the count rounded up to 4.
  void LoadInt3(const void* in);
  // x_i, y_i, z_i := the components of in[i] rounded to the nearest floats. Reads and
  // writes the count rounded up to 4.
  void LoadDouble3(const Vector* in);
  // out holds (x_i, y_i, z_i) triplets, bit for bit, for the count rounded up to 4.
  void StoreInterleaved(void* out) const;
};
