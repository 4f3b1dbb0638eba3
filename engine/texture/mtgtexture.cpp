#include "texture/mtgtexture.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "texture/mtgimage.h"

MTGTexture::MTGTexture(int32_t mesh, int32_t width, int32_t height, bool keepAlpha, int32_t mode)
    : mesh_(mesh),
      wid(width),
      hei(height),
      sz(static_cast<int64_t>(width) * height),
      keepAlpha_(keepAlpha),
      mode_(mode == 1 || mode == 2 ? mode : 0),
      stride_(!keepAlpha && mode_ != 1 ? 4 : 8) {
  const size_t n = static_cast<size_t>(sz);
  cells_.reset(static_cast<double*>(std::calloc(n * static_cast<size_t>(stride_), sizeof(double))));
  if (!cells_) throw std::bad_alloc();
  if (PlainMode() == 2) {
    best_.reset(static_cast<float*>(std::calloc(n, sizeof(float))));
    if (!best_) throw std::bad_alloc();
  }
}

MTGTexel MTGTexture::Cell(int32_t x, int32_t y) const {
  const double* v = At(x, y);
  MTGTexel t{};
  if (stride_ == 8) {
    for (int k = 0; k < 8; ++k) t.v[k] = v[k];
  } else {
    t.v[0] = v[0], t.v[1] = v[1], t.v[2] = v[2], t.v[7] = v[3];
  }
  return t;
}

void MTGTexture::Resolve(int32_t x, int32_t y, float out[4]) const {
  const double* v = At(x, y);
  const double W = v[stride_ - 1];
  out[0] = out[1] = out[2] = out[3] = 0;
  if (W == 0) return;
  switch (mode_) {
    case 2:
      if (keepAlpha_) {
        if (v[3] == 0) return;
        out[3] = static_cast<float>(v[3]);
      } else {
        out[3] = 1;
      }
      out[0] = static_cast<float>(v[0]), out[1] = static_cast<float>(v[1]), out[2] = static_cast<float>(v[2]);
      break;
    case 1: {
      for (int c = 0; c < 3; ++c) out[c] = static_cast<float>(v[c] / W);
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
    bool filled(int32_t x, int32_t y) const { return tx.At(x, y)[tx.stride_ - 1] != 0; }
    void take(MTGTexel& s, int& taken, int32_t x, int32_t y) const {
      const double* src = tx.At(x, y);
      for (int k = 0; k < tx.stride_; ++k) s.v[k] += src[k];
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
          if (s.v[stride - 1] == 0) continue;
          // Best-pixel cells hold a colour, not a weighted sum: the fill
          // takes the neighbours' mean colour (and alpha).
          if (tx.mode_ == 2)
            for (int k = 0; k < (stride == 8 ? 4 : 3); ++k) s.v[k] /= taken;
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
      double* v = At(f.x, y);
      for (int k = 0; k < stride_; ++k) v[k] = f.sum.v[k];
    }
}
