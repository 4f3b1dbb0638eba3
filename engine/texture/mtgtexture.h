// The texel accumulation buffer of one mesh being textured: weighted samples
// from every frame, resolved once at the end to one colour and alpha a texel.
// Modes: 0 average pixel, 1 average with alpha from the colour spread, 2 best
// pixel (any other value behaves as 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "foundation/crash.h"

class ParallelTaskPool;

// Per texel: 0-2 colour sums (best colour in mode 2), 3 alpha-scaled weight
// sum (mode 0 with alpha) or best alpha (mode 2 with alpha), 4-6 sums of the
// squared colours (mode 1), 7 weight sum or best score; 7 = 0: no sample.
struct MTGTexel {
  double v[8];
};

class MTGTexture {
 public:
  // Throws std::bad_alloc when the cells cannot be had.
  MTGTexture(int32_t mesh, int32_t width, int32_t height, bool keepAlpha, int32_t mode);

  // alpha 0..255; x, y inside the buffer.
  void AddSample(int32_t x, int32_t y, float red, float green, float blue, float alpha, float weight);
  // Red, green, blue, alpha.
  void Resolve(int32_t x, int32_t y, float out[4]) const;
  // Fills each empty cell once from its filled neighbours (a filled cell never
  // feeds another in the same fill); rows scanned on the pool (null: the
  // process-wide one).
  void FillHoles(ParallelTaskPool* pool = nullptr);

  // The texel's values (fields a mode does not use are 0).
  MTGTexel Cell(int32_t x, int32_t y) const;

  // Without alpha, modes 0 and 2 keep only the colour and the weight: a
  // texel is then 4 values {red, green, blue, weight} (Stride 4), else the 8
  // of MTGTexel. Mode 2 without alpha keeps the winning sample's own floats.
  int32_t PlainMode() const { return stride_ == 4 ? mode_ : -1; }
  int32_t Stride() const { return stride_; }
  // The values of texels x0 .. x1 - 1 of row y (asserted inside), texel x at
  // x Stride; every layout but mode 2 without alpha. Rows begin on 64 bytes.
  double* Span(int32_t x0, int32_t x1, int32_t y) {
    ZV_ASSERT_TEXT(!floats_ && x0 >= 0 && x0 <= x1 && x1 <= wid && static_cast<unsigned>(y) < static_cast<unsigned>(hei),
                   "(unsigned int)x < (unsigned int)wid && (unsigned int)y < (unsigned int)hei");
    return static_cast<double*>(cells_) + static_cast<size_t>(y) * pitch_;
  }
  // Mode 2 without alpha: row y's cells, texel x's {red, green, blue,
  // weight} at 4 x (rows begin on 64 bytes).
  float* BestCells(int32_t y) {
    ZV_ASSERT_TEXT(floats_ && static_cast<unsigned>(y) < static_cast<unsigned>(hei),
                   "(unsigned int)y < (unsigned int)hei");
    return static_cast<float*>(cells_) + static_cast<size_t>(y) * pitch_;
  }
  // Mode 2 without alpha: the best weights of row y (each texel's cell
  // weight, 0 while empty), kept beside the cells so that samples that
  // cannot win are told apart without reading the cells.
  float* BestRow(int32_t y) {
    ZV_ASSERT_TEXT(PlainMode() == 2 && static_cast<unsigned>(y) < static_cast<unsigned>(hei),
                   "(unsigned int)y < (unsigned int)hei");
    return best_ + static_cast<size_t>(y) * bestPitch_;
  }
  int32_t Mesh() const { return mesh_; }
  int32_t Wid() const { return wid; }
  int32_t Hei() const { return hei; }

 private:
  void CheckAt(int32_t x, int32_t y) const {
    ZV_ASSERT_TEXT(static_cast<unsigned>(x) < static_cast<unsigned>(wid) &&
                       static_cast<unsigned>(y) < static_cast<unsigned>(hei),
                   "(unsigned int)x < (unsigned int)wid && (unsigned int)y < (unsigned int)hei");
  }
  // The double layouts.
  double* At(int32_t x, int32_t y) {
    CheckAt(x, y);
    return static_cast<double*>(cells_) + static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * stride_;
  }
  const double* At(int32_t x, int32_t y) const { return const_cast<MTGTexture*>(this)->At(x, y); }
  // Mode 2 without alpha.
  float* AtF(int32_t x, int32_t y) {
    CheckAt(x, y);
    return static_cast<float*>(cells_) + static_cast<size_t>(y) * pitch_ + static_cast<size_t>(x) * 4;
  }
  const float* AtF(int32_t x, int32_t y) const { return const_cast<MTGTexture*>(this)->AtF(x, y); }
  // Value k of a texel's Stride values, whichever the layout.
  double Val(int32_t x, int32_t y, int32_t k) const { return floats_ ? AtF(x, y)[k] : At(x, y)[k]; }

  int32_t mesh_;
  int32_t wid, hei;
  int64_t sz;
  bool keepAlpha_;
  int32_t mode_;
  int32_t stride_;
  bool floats_;  // mode 2 without alpha: float cells
  // Values (doubles or floats) from one row to the next, and best weights
  // from one row to the next: whole cache lines, so that no line holds two
  // rows.
  size_t pitch_ = 0, bestPitch_ = 0;
  // Zeroed blocks from calloc (a cache line over, the rows start on one):
  // their pages are had (zero) where first used, on the workers, not all at
  // once here.
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<void, Free> cellBlock_, bestBlock_;
  void* cells_ = nullptr;
  float* best_ = nullptr;
};

inline void MTGTexture::AddSample(int32_t x, int32_t y, float red, float green, float blue, float alpha, float weight) {
  constexpr float kInv255 = 0.003921569f;
  const float w = weight;
  if (floats_) {
    float* c = AtF(x, y);
    if (w > c[3]) {
      c[0] = red, c[1] = green, c[2] = blue, c[3] = w;
      best_[static_cast<size_t>(y) * bestPitch_ + x] = w;
    }
    return;
  }
  double* v = At(x, y);
  const float a = alpha * kInv255;
  double& W = v[stride_ - 1];
  switch (mode_) {
    case 2: {  // with alpha (without: the float cells above)
      const float s = a * w;
      if (s > W) v[0] = red, v[1] = green, v[2] = blue, v[3] = a, W = s;
      break;
    }
    case 1: {
      const float r = red * w, g = green * w, b = blue * w;
      v[0] += r, v[1] += g, v[2] += b;
      v[4] += r * red, v[5] += g * green, v[6] += b * blue;
      W += w;
      break;
    }
    default:
      if (keepAlpha_) {
        const float s = w * kInv255 * alpha;
        v[0] += red * s, v[1] += green * s, v[2] += blue * s;
        v[3] += s;
        W += w;
      } else {
        v[0] += red * w, v[1] += green * w, v[2] += blue * w;
        W += w;
      }
      break;
  }
}
