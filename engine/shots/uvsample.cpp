/*
 * Reads coordinate maps with bilinear sampling, inverts them and applies them to images. Callers
 * see coordinates from 0 to 1 with v counted downwards, while the maps store green upwards, so the
 * value is flipped at each crossing. Inversion walks outwards in a square spiral on one thread,
 * because each pixel's solution is the starting guess for the next. Applying a map has no such
 * dependency and runs in parallel by rows.
 */
#include "shots/uvsample.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/image.h"
#include "numeric/nonlin.h"

namespace {

// The 2 x 2 block around a point: top-left corner and fractions; false outside.
bool Block(int w, int h, double u, double v, int& cx, int& cy, double& fx, double& fy) {
  // Pixel centres sit at half positions: with w = 4, u = 0.5 gives px = 1.5, so cx = 1 and fx =
  // 0.5. Images smaller than 2 x 2 have no block and are refused.
  if (w < 2 || h < 2) return false;
  const double px = w * u - 0.5, py = h * v - 0.5;
  // NaN fails the comparison with itself. This and the range test work on doubles because
  // converting such values to int would be undefined.
  if (!(px == px) || !(py == py)) return false;
  const double flx = std::floor(px), fly = std::floor(py);
  if (flx < -1 || fly < -1 || flx >= w || fly >= h) return false;
  cx = int(flx), cy = int(fly);
  fx = px - flx, fy = py - fly;
  // Points within a pixel beyond the outer centres are held to the edge pixel. With w = 4, u = 1
  // gives px = 3.5 and cx = 3, which becomes cx = 2 with fx = 1, so the block never reads past the
  // image.
  if (cx == -1) cx = 0, fx = 0;
  if (cx == w - 1) cx = w - 2, fx = 1;
  if (cy == -1) cy = 0, fy = 0;
  if (cy == h - 1) cy = h - 2, fy = 1;
  return true;
}

// The map's solution helper: residuals T - map(u, v).
class MapInvertNonLin final : public NonLin {
 public:
  explicit MapInvertNonLin(ImgBuffer* map) : map_(map) {}
  void Evaluate() override {
    double s[2];
    if (SampleUVMap(map_, p(0, 0), p(1, 0), s)) {
      r(0, 0) = target[0] - s[0];
      r(1, 0) = target[1] - s[1];
    } else {
      // Where the map has no value the residuals are 0, which looks like a perfect match to the
      // solver. SolvePixel therefore samples the map again before it accepts a solution.
      r(0, 0) = r(1, 0) = 0;
    }
  }
  // The bounds leave room around 0 to 1 for the search; SolvePixel rejects a final answer outside
  // 0 to 1.
  double LowerBound(int) override { return -0.37; }
  double UpperBound(int) override { return 1.37; }
  int DerivKind(int) override { return 2; }
  double target[2] = {0, 0};

 private:
  ImgBuffer* map_;
};

// Walks the result pixels, solving each from its neighbour's solution.
struct InvertJob {
  ImgBuffer* map;
  ImgBuffer* result;
  int w, h;
  bool mask;
  // The first pixel is solved from the map's centre, matching the seed InvertUVMap picks.
  double guess[2] = {0.5, 0.5};
  bool haveGuess = true;
  MapInvertNonLin nl;

  InvertJob(ImgBuffer* m, ImgBuffer* r, int ww, int hh, bool withMask)
      : map(m), result(r), w(ww), h(hh), mask(withMask), nl(m) {}

  // A blue of 0 marks a finished pixel, as InvertUVMap fills the result with ones. A stored (0.25,
  // 0.7, 0) gives the guess u = 0.25, v = 0.3.
  bool Solved(int x, int y, double g[2]) {
    float px[3];
    result->GetRowFloat(x, y, 1, px);
    if (px[2] != 0.0f) return false;
    g[0] = px[0], g[1] = 1.0 - px[1];
    return true;
  }

  bool SolvePixel(int x, int y) {
    if (x < 0 || y < 0 || x >= w || y >= h) return false;
    // After a failure the last guess is dropped and the first solved pixel among the eight
    // neighbours supplies a new one. With none, the pixel stays unsolved.
    if (!haveGuess) {
      for (int dy = -1; dy <= 1 && !haveGuess; ++dy)
        for (int dx = -1; dx <= 1 && !haveGuess; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx || dy) && nx >= 0 && ny >= 0 && nx < w && ny < h && Solved(nx, ny, guess)) haveGuess = true;
        }
      if (!haveGuess) return false;
    }
    nl.Init(2, 2);
    nl.p(0, 0) = guess[0];
    nl.p(1, 0) = guess[1];
    nl.target[0] = (x + 0.5) / w;
    nl.target[1] = (y + 0.5) / h;
    bool ok = nl.Solve();
    double u = nl.p(0, 0), v = nl.p(1, 0), s[2];
    // The solver's own verdict is not enough: the map must be valid at the answer and reproduce
    // the target within 1e-6, about 0.002 pixel at a width of 2000.
    ok = ok && SampleUVMap(map, u, v, s) && std::fabs(s[0] - nl.target[0]) <= 1e-6 &&
         std::fabs(s[1] - nl.target[1]) <= 1e-6 && u >= 0 && u <= 1 && v >= 0 && v <= 1;
    if (!ok) {
      haveGuess = false;
      return false;
    }
    // Green goes back to counting upwards, and the blue of 0 is what Solved looks for later.
    const float px[3] = {float(u), float(1.0 - v), 0.0f};
    result->PutRowFloat(x, y, 1, px);
    if (mask) {
      const uint8_t m = 255;
      result->PutMaskRow(x, y, 1, &m);
    }
    guess[0] = u, guess[1] = v;
    haveGuess = true;
    return true;
  }
};

class UVMapper final : public ParallelTask {
 public:
  UVMapper(ImgBuffer* src, ImgBuffer* map, ImgBuffer* res)
      : src_(src), map_(map), res_(res), srcMask_(src->MaskState() != 0), resMask_(res->MaskState() == 1) {}
  void Run(int first, int count, int) override {
    const int w = res_->Wid(), h = res_->Hei();
    std::vector<float> row(size_t(3) * w);
    std::vector<uint8_t> mrow(static_cast<size_t>(w));
    for (int y = first; y < first + count; ++y) {
      for (int x = 0; x < w; ++x) {
        double s[2];
        float* c = &row[size_t(3) * x];
        uint8_t m = 0;
        if (SampleUVMap(map_, (x + 0.5) / w, (y + 0.5) / h, s) &&
            SampleImageBilinear(src_, s[0], s[1], c, srcMask_ ? &m : nullptr)) {
          // A source without a mask counts as fully opaque wherever it can be sampled; pixels with
          // no valid map point or source point become black with mask 0.
          if (!srcMask_) m = 255;
        } else {
          c[0] = c[1] = c[2] = 0;
          m = 0;
        }
        mrow[x] = m;
      }
      res_->PutRowFloat(0, y, w, row.data());
      if (resMask_) res_->PutMaskRow(0, y, w, mrow.data());
    }
  }

 private:
  ImgBuffer *src_, *map_, *res_;
  bool srcMask_, resMask_;
};

}  // namespace

// Returns false when the point is outside or all four corners are invalid, leaving out untouched.
bool SampleUVMap(ImgBuffer* map, double u, double v, double out[2]) {
  int cx, cy;
  double fx, fy;
  if (!map || !Block(map->Wid(), map->Hei(), u, v, cx, cy, fx, fy)) return false;
  float top[6], bot[6];
  map->GetRowFloat(cx, cy, 2, top);
  map->GetRowFloat(cx, cy + 1, 2, bot);
  // Corners: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right.
  double rg[4][2] = {{top[0], top[1]}, {top[3], top[4]}, {bot[0], bot[1]}, {bot[3], bot[4]}};
  bool valid[4];
  if (map->MaskState() == 1) {
    uint8_t mt[2], mb[2];
    map->GetMaskRow(cx, cy, 2, mt);
    map->GetMaskRow(cx, cy + 1, 2, mb);
    valid[0] = mt[0] != 0, valid[1] = mt[1] != 0, valid[2] = mb[0] != 0, valid[3] = mb[1] != 0;
  } else {
    // Without a mask plane, blue above 0 means invalid, the marking that generated and inverted
    // maps use.
    valid[0] = top[2] <= 0, valid[1] = top[5] <= 0, valid[2] = bot[2] <= 0, valid[3] = bot[5] <= 0;
  }
  if (!valid[0] && !valid[1] && !valid[2] && !valid[3]) return false;
  // Replacement corners for an invalid one: the two sharing a side come first, the diagonal last.
  // With corner 0 alone valid, all four take its value and the result is constant across the
  // block.
  static const int order[4][3] = {{1, 2, 3}, {0, 3, 2}, {0, 3, 1}, {1, 2, 0}};
  double fixed[4][2];
  for (int c = 0; c < 4; ++c) {
    int from = c;
    if (!valid[c])
      for (int k = 0; k < 3; ++k)
        if (valid[order[c][k]]) {
          from = order[c][k];
          break;
        }
    fixed[c][0] = rg[from][0], fixed[c][1] = rg[from][1];
  }
  for (int i = 0; i < 2; ++i) {
    const double t = fixed[0][i] + (fixed[1][i] - fixed[0][i]) * fx;
    const double b = fixed[2][i] + (fixed[3][i] - fixed[2][i]) * fx;
    out[i] = t + (b - t) * fy;
  }
  // Converts the stored upward green to the downward v that callers use.
  out[1] = 1.0 - out[1];
  return true;
}

bool SampleImageBilinear(ImgBuffer* img, double u, double v, float rgb[3], uint8_t* mask) {
  int cx, cy;
  double fx, fy;
  if (!img || !Block(img->Wid(), img->Hei(), u, v, cx, cy, fx, fy)) return false;
  float top[6], bot[6];
  img->GetRowFloat(cx, cy, 2, top);
  img->GetRowFloat(cx, cy + 1, 2, bot);
  for (int i = 0; i < 3; ++i) {
    const double t = top[i] + (top[i + 3] - top[i]) * fx;
    const double b = bot[i] + (bot[i + 3] - bot[i]) * fx;
    rgb[i] = float(t + (b - t) * fy);
  }
  // Pass a mask pointer just when the image has a mask plane, as UVMapper does.
  if (mask) {
    uint8_t mt[2], mb[2];
    img->GetMaskRow(cx, cy, 2, mt);
    img->GetMaskRow(cx, cy + 1, 2, mb);
    const double t = mt[0] + (mt[1] - mt[0]) * fx;
    const double b = mb[0] + (mb[1] - mb[0]) * fx;
    *mask = uint8_t(std::clamp(std::lround(t + (b - t) * fy), 0L, 255L));
  }
  return true;
}

ImgBuffer* InvertUVMap(ImgBuffer* map, int32_t width, int32_t height) {
  if (!map || width <= 0 || height <= 0) return nullptr;
  ImgBuffer* res = NewImgBufferLike(width, height, map);
  if (!res) return nullptr;
  const bool withMask = map->MaskState() == 1;
  if (withMask && !res->SetMaskState(1)) {
    res->Release();
    return nullptr;
  }
  {
    // Ones in blue and zeros in the mask mark each pixel as unsolved until SolvePixel writes it.
    std::vector<float> ones(size_t(3) * width, 1.0f);
    std::vector<uint8_t> zeros(static_cast<size_t>(width), 0);
    for (int y = 0; y < height; ++y) {
      res->PutRowFloat(0, y, width, ones.data());
      if (withMask) res->PutMaskRow(0, y, width, zeros.data());
    }
  }
  double s[2];
  if (!SampleUVMap(map, 0.5, 0.5, s)) {
    res->Release();
    return nullptr;
  }
  // The map's centre value tells which result pixel to start from: with width 1920 and s[0] = 0.5
  // the position 959.5 rounds to 960. If that seed is off the image or cannot be solved, the whole
  // inversion fails.
  int x = int(std::lround(width * s[0] - 0.5)), y = int(std::lround(height * s[1] - 0.5));
  InvertJob job(map, res, width, height, withMask);
  if (!job.SolvePixel(x, y)) {
    res->Release();
    return nullptr;
  }
  // Ring r visits 8 * r pixels: one step up, 2 * r - 1 left, then 2 * r each down, right and up.
  // It ends at the top right corner, ready for the next ring. The steps use |= so that each pixel
  // is still tried after a success, and a ring without any solution ends the walk.
  for (int r = 1;; ++r) {
    bool any = false;
    --y;
    any |= job.SolvePixel(x, y);
    for (int i = 1; i < 2 * r; ++i) any |= job.SolvePixel(--x, y);
    for (int i = 0; i < 2 * r; ++i) any |= job.SolvePixel(x, ++y);
    for (int i = 0; i < 2 * r; ++i) any |= job.SolvePixel(++x, y);
    for (int i = 0; i < 2 * r; ++i) any |= job.SolvePixel(x, --y);
    if (!any) break;
  }
  return res;
}

// The result takes the map's size, and a mask plane if the map has one. Both inputs stay with the
// caller, who must release the returned image.
ImgBuffer* ApplyUVMap(ImgBuffer* source, ImgBuffer* map) {
  if (!source || !map) return nullptr;
  const int w = map->Wid(), h = map->Hei();
  ImgBuffer* res = NewImgBufferLike(w, h, map);
  if (!res) return nullptr;
  if (map->MaskState() == 1) {
    if (!res->SetMaskState(1)) {
      res->Release();
      return nullptr;
    }
    std::vector<uint8_t> zeros(static_cast<size_t>(w), 0);
    for (int y = 0; y < h; ++y) res->PutMaskRow(0, y, w, zeros.data());
  }
  UVMapper task(source, map, res);
  if (ParallelWorkerCount() > 0)
    RunParallel(task, 0, h, 16);
  else
    task.Run(0, h, 0);
  return res;
}
