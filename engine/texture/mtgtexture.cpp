/*
 * Keeps the texel sums of a mesh, turns them into final colours and spreads colour into empty
 * texels beside filled ones. The constructor picks the layout from mode and alpha: four floats,
 * four doubles or eight doubles a texel, and the other methods branch on floats_ and stride_ to
 * match. The last of a texel's stride_ values tells filled from empty, which both Resolve and
 * FillHoles rely on. FillHoles works on the sums, so it belongs after the last AddSample and
 * before Resolve.
 */
#include "texture/mtgtexture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "texture/mtgimage.h"

namespace {

// A zeroed block of n bytes whose start is rounded up to a cache line; null
// when it cannot be had (or n overflows).
void* ZeroedLines(size_t n, void*& block) {
  // The caller must free block, not the returned pointer, which may lie up to 63 bytes further on;
  // the 64 spare bytes cover that shift.
  block = n <= SIZE_MAX - 64 ? std::calloc(n + 64, 1) : nullptr;
  if (!block) return nullptr;
  const uintptr_t p = reinterpret_cast<uintptr_t>(block);
  return static_cast<char*>(block) + ((64 - p % 64) % 64);
}

// Values of `bytes` each making up whole 64-byte lines for n values.
size_t LinePitch(size_t n, size_t bytes) {
  const size_t per = 64 / bytes;
  // Rounds up to whole lines: 10 texels of 4 floats are 40 values, at 16 a line, so the pitch is
  // 48.
  return (n + per - 1) / per * per;
}

}  // namespace

// stride_ and floats_ are worked out from mode_, so mode_ must stay declared before them in the
// class.
MTGTexture::MTGTexture(int32_t mesh, int32_t width, int32_t height, bool keepAlpha, int32_t mode)
    : mesh_(mesh),
      wid(width),
      hei(height),
      sz(static_cast<int64_t>(width) * height),
      keepAlpha_(keepAlpha),
      mode_(mode == 1 || mode == 2 ? mode : 0),
      stride_(!keepAlpha && mode_ != 1 ? 4 : 8),
      floats_(!keepAlpha && mode_ == 2) {
  const size_t w = static_cast<size_t>(std::max(width, 0)), h = static_cast<size_t>(std::max(height, 0));
  const size_t value = floats_ ? sizeof(float) : sizeof(double);
  pitch_ = LinePitch(w * static_cast<size_t>(stride_), value);
  // Dividing instead of multiplying finds a size that would wrap around before h * pitch_ * value
  // is formed.
  if (h > 0 && pitch_ > SIZE_MAX / value / h) throw std::bad_alloc();
  void* block = nullptr;
  cells_ = ZeroedLines(h * pitch_ * value, block);
  // Ownership is taken at once, so the cells are released if the second block cannot be had and
  // the constructor throws.
  cellBlock_.reset(block);
  if (!cells_) throw std::bad_alloc();
  if (PlainMode() == 2) {
    bestPitch_ = LinePitch(w, sizeof(float));
    best_ = static_cast<float*>(ZeroedLines(h * bestPitch_ * sizeof(float), block));
    bestBlock_.reset(block);
    if (!best_) throw std::bad_alloc();
  }
}

MTGTexel MTGTexture::Cell(int32_t x, int32_t y) const {
  MTGTexel t{};
  if (floats_) {
    const float* c = AtF(x, y);
    t.v[0] = c[0], t.v[1] = c[1], t.v[2] = c[2], t.v[7] = c[3];
    return t;
  }
  const double* v = At(x, y);
  if (stride_ == 8) {
    for (int k = 0; k < 8; ++k) t.v[k] = v[k];
  } else {
    // The four-value layout keeps its weight at index 3, but callers of Cell find it at 7 in each
    // layout.
    t.v[0] = v[0], t.v[1] = v[1], t.v[2] = v[2], t.v[7] = v[3];
  }
  return t;
}

void MTGTexture::Resolve(int32_t x, int32_t y, float out[4]) const {
  out[0] = out[1] = out[2] = out[3] = 0;
  if (floats_) {
    const float* c = AtF(x, y);
    if (c[3] == 0) return;
    out[0] = c[0], out[1] = c[1], out[2] = c[2], out[3] = 1;
    return;
  }
  const double* v = At(x, y);
  const double W = v[stride_ - 1];
  if (W == 0) return;
  switch (mode_) {
    case 2:
      if (keepAlpha_) {
        // Alpha divides or is returned below, so a texel without any stays all zero, like an empty
        // one.
        if (v[3] == 0) return;
        out[3] = static_cast<float>(v[3]);
      } else {
        out[3] = 1;
      }
      out[0] = static_cast<float>(v[0]), out[1] = static_cast<float>(v[1]), out[2] = static_cast<float>(v[2]);
      break;
    case 1: {
      for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(v[c] / W);
      // This is W * W times the weighted variance, summed over the channels. Red samples 0.2 and
      // 0.6 of weight 1 give W = 2, v[0] = 0.8, v[4] = 0.4, so s = 0.8 - 0.64 = 0.16 and the
      // spread is sqrt(0.16 / 4) = 0.2.
      const double s = (W * v[4] - v[0] * v[0]) + (W * v[5] - v[1] * v[1]) + (W * v[6] - v[2] * v[2]);
      // Rounding can leave a spread slightly below zero: none.
      out[3] = s > 0 ? static_cast<float>(std::sqrt(s / (W * W))) : 0.0f;
      break;
    }
    default:
      if (keepAlpha_) {
        if (v[3] == 0) return;
        for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(v[c] / v[3]);
      } else {
        for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(v[c] / W);
      }
      out[3] = 1;
      break;
  }
}

void MTGTexture::FillHoles(ParallelTaskPool* pool) {
  // Rows are scanned on their own (every cell reads the unfilled buffer),
  // then the fills are written.
  class Scan : public ParallelTask {
   public:
    explicit Scan(MTGTexture& t) : tx(t), rows(static_cast<size_t>(t.hei)) {}
    bool filled(int32_t x, int32_t y) const { return tx.Val(x, y, tx.stride_ - 1) != 0; }
    void take(MTGTexel& s, int& taken, int32_t x, int32_t y) const {
      // The values are added in the buffer's own layout, so with stride 4 the weight lands in
      // s.v[3], not s.v[7] as in Cell.
      for (int k = 0; k < tx.stride_; ++k) s.v[k] += tx.Val(x, y, k);
      ++taken;
    }
    void Run(int first, int count, int) override {
      const int32_t wid = tx.wid, hei = tx.hei, stride = tx.stride_;
      for (int32_t y = first; y < first + count; ++y)
        for (int32_t x = 0; x < wid; ++x) {
          if (filled(x, y)) continue;
          MTGTexel s{};
          int taken = 0;
          if (x > 0 && filled(x - 1, y)) take(s, taken, x - 1, y);
          if (x + 1 < wid && filled(x + 1, y)) take(s, taken, x + 1, y);
          // Diagonal neighbours count only when the cell directly above, or below, is filled; a
          // hole touched by corners alone stays empty.
          if (y > 0 && filled(x, y - 1)) {
            take(s, taken, x, y - 1);
            if (x > 0 && filled(x - 1, y - 1)) take(s, taken, x - 1, y - 1);
            if (x + 1 < wid && filled(x + 1, y - 1)) take(s, taken, x + 1, y - 1);
          }
          if (y + 1 < hei && filled(x, y + 1)) {
            take(s, taken, x, y + 1);
            if (x > 0 && filled(x - 1, y + 1)) take(s, taken, x - 1, y + 1);
            if (x + 1 < wid && filled(x + 1, y + 1)) take(s, taken, x + 1, y + 1);
          }
          // With no neighbour taken the weight is 0, so the division by taken below never meets
          // zero. In the averaging modes the plain sums suffice: red sums 2 and 1 with weights 4
          // and 1 resolve to 3 / 5.
          if (s.v[stride - 1] == 0) continue;
          // Best-pixel cells hold a colour, not a weighted sum: the fill
          // takes the neighbours' mean colour (and alpha).
          if (tx.mode_ == 2)
            for (int k = 0; k < (stride == 8 ? 4 : 3); ++k) s.v[k] /= taken;
          // Each row has its own list, filled by the one worker that scans the row.
          rows[static_cast<size_t>(y)].push_back({x, s});
        }
    }
    MTGTexture& tx;
    struct Fill {
      int32_t x;
      MTGTexel sum;
    };
    std::vector<std::vector<Fill>> rows;
  } scan(*this);
  MTGRunTask(pool, scan, hei);
  for (int32_t y = 0; y < hei; ++y)
    for (const auto& f : scan.rows[static_cast<size_t>(y)]) {
      if (floats_) {
        // The mean colour as a float, as Resolve gives it; the weight only
        // tells a filled cell.
        float* c = AtF(f.x, y);
        for (int k = 0; k < 4; ++k) c[k] = static_cast<float>(f.sum.v[k]);
        continue;
      }
      double* v = At(f.x, y);
      for (int k = 0; k < stride_; ++k) v[k] = f.sum.v[k];
    }
}
