/*
 * Turns one frame into a list of dark spots in -1..1 coordinates. The frame becomes a 16-bit grey
 * image, which is smoothed over windows that scale with its width and scanned for pixels darker
 * than their surroundings. Detections lying close together are then averaged and the weak ones
 * dropped. Merging relies on the row order the scan leaves behind, and the strength test comes
 * last, so it judges merged spots.
 */
#include "features/lgridspots.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "features/blipfilt.h"
#include "features/checker.h"
#include "imaging/imgbuf.h"

// OR-ing with 1 makes the windows odd, so they have a centre pixel, while g itself may stay even.
// Width 1920 gives g = 12 and hx = 13; with p = 2, 13 / 2 rounds to 6 and hy becomes 7.
void LensGridWindows(int32_t width, double p, int32_t& g, int32_t& hx, int32_t& hy) {
  g = static_cast<int32_t>(std::rint(width * 12.0 / 1920.0));
  hx = std::max(3, g | 1);
  hy = std::max(3, static_cast<int32_t>(std::rint((g | 1) / p)) | 1);
}

std::vector<GridSpot> FindGridSpots(const Gray16Image& grey, double p) {
  std::vector<GridSpot> out;
  if (!(p > 0.0)) return out;
  const int32_t W = grey.width, H = grey.height;
  int32_t g, hx, hy;
  LensGridWindows(W, p, g, hx, hy);
  // The ring margin is a quarter wider than hx - 1: hx = 13 gives 12 + 3 = 15, hence a ring kernel
  // 31 pixels wide. The scan starts and stops this far from the edges so that the ring stays
  // inside the image.
  const int32_t mx = (hx - 1) + ((hx - 1) >> 2), my = (hy - 1) + ((hy - 1) >> 2);
  int32_t khx = 0, khy = 0;
  if (W < 2 * hx || H < 2 * hy) return out;
  GaussHalfWidths(hx, hy, 0, khx, khy);
  if (W - 2 * khx <= 0 || H - 2 * khy <= 0 || W <= 2 * mx + 2 || H <= 2 * my + 2) return out;
  std::unique_ptr<Gray16Image, void (*)(Gray16Image*)> sm(GaussBlur16(grey, hx, hy, 0), FreeGray16Image);
  if (!sm) return out;
  const RingKernel16 ring = MakeRingKernel16(2 * mx + 1, 2 * my + 1);
  InitBlipPeakFit();
  const uint16_t* px = sm->pixels;
  const int32_t st = sm->stride, Ws = sm->width, Hs = sm->height;
  for (int32_t y = std::max(my, 1); y <= Hs - my - 1 && y < Hs - 1; ++y) {
    const uint16_t* r0 = px + size_t(y - 1) * st;
    const uint16_t* r1 = r0 + st;
    const uint16_t* r2 = r1 + st;
    for (int32_t x = std::max(mx, 1); x <= Ws - mx - 1 && x < Ws - 1; ++x) {
      const int32_t b = r1[x];
      const int32_t n[8] = {r0[x - 1], r0[x], r0[x + 1], r1[x - 1], r1[x + 1], r2[x - 1], r2[x], r2[x + 1]};
      int larger = 0;
      bool smaller = false;
      for (int32_t v : n) {
        smaller = smaller || v < b;
        larger += v > b;
      }
      // One equal neighbour is tolerated, so a minimum shared by two equal pixels is not lost.
      // Both pixels can then be reported, and merging joins them.
      if (smaller || larger < 7) continue;
      int32_t A = 0;
      if (!BlipRingAmplitude(b, *sm, x, y, ring, A)) continue;
      if (!TestBlipPeak5x5(px, x, y, st, Ws, Hs)) continue;
      // Sub-pixel position from the parabolas through the neighbours.
      const int32_t l = r1[x - 1], r = r1[x + 1], up = r0[x], dn = r2[x];
      // As b is not above its neighbours, the offset stays within half a pixel. With l = 120, b =
      // 100, r = 110 it is 10 / 60, about 0.17 pixel towards the darker side; a flat row gives 0
      // instead of a division by zero.
      const int32_t du2 = l + r - 2 * b, dv2 = up + dn - 2 * b;
      const double du = du2 != 0 ? (l - r) / (2.0 * du2) : 0.0;
      const double dv = dv2 != 0 ? (up - dn) / (2.0 * dv2) : 0.0;
      GridSpot s;
      s.u = static_cast<float>((x + 0.5 + du) * 2 / Ws - 1);
      s.v = static_cast<float>((y + 0.5 + dv) * 2 / Hs - 1);
      s.amplitude = A;
      out.push_back(s);
    }
  }
  return out;
}

void MergeGridSpots(std::vector<GridSpot>& spots, int32_t H, double p, std::vector<GridSpot>* removed,
                    bool ordered) {
  // One row is 2 / H in these units, so dv spans two rows.
  const float dv = static_cast<float>(4.0 / H), du = static_cast<float>(4.0 * p / H);
  for (size_t j = 0; j < spots.size(); ++j) {
    float n = 1.0f;
    size_t k = j + 1;
    while (k < spots.size() && (!ordered || spots[k].v - spots[j].v <= dv)) {
      if (std::fabs(spots[j].u - spots[k].u) < du && std::fabs(spots[j].v - spots[k].v) < dv) {
        spots[j].u = (spots[j].u * n + spots[k].u) / (n + 1.0f);
        spots[j].v = (spots[j].v * n + spots[k].v) / (n + 1.0f);
        n += 1.0f;
        if (removed) removed->push_back(spots[k]);
        // The next spot slides into place k, so k must not advance here.
        spots.erase(spots.begin() + static_cast<std::ptrdiff_t>(k));
      } else {
        ++k;
      }
    }
    // This overwrites the count of an earlier merge. The amplitude remains that of the first spot
    // in the group.
    spots[j].merged = static_cast<int32_t>(n);
  }
}

void DropFaintGridSpots(std::vector<GridSpot>& spots) {
  spots.erase(std::remove_if(spots.begin(), spots.end(), [](const GridSpot& s) { return s.amplitude < 2560; }),
              spots.end());
}

Gray16Image* LensGridGrey(ImgBuffer* frame, bool checkerboard, double aspect, ParallelTaskPool* pool) {
  if (!frame) return nullptr;
  std::unique_ptr<MonoFloat> resp;
  ImgBuffer* src = frame;
  if (checkerboard) {
    resp.reset(CheckerResponse(frame, 4.0, aspect, pool));
    if (!resp) return nullptr;
    // The response stays owned by resp, which must outlive the row reads below.
    src = resp.get();
  }
  const int32_t W = src->Wid(), H = src->Hei();
  Gray16Image* g = AllocGray16Image(W, H);
  if (!g) return nullptr;
  std::vector<float> rgb(3 * size_t(W)), mono(W);
  for (int32_t y = 0; y < H; ++y) {
    uint16_t* row = g->pixels + size_t(y) * g->stride;
    if (checkerboard) {
      src->GetMonoRowFloat(0, y, W, mono.data());
    } else {
      src->GetRowFloat(0, y, W, rgb.data());
      for (int32_t x = 0; x < W; ++x) mono[x] = 0.25f * (rgb[3 * x] + rgb[3 * x + 2]) + 0.5f * rgb[3 * x + 1];
    }
    for (int32_t x = 0; x < W; ++x) {
      const float v = mono[x] * 65535.0f;
      // Values outside 0..1 are clamped before the narrowing cast, which would otherwise wrap; a
      // NaN fails the first test and becomes 0.
      row[x] = static_cast<uint16_t>(v > 0.0f ? (v < 65535.0f ? std::lrint(v) : 65535) : 0);
    }
  }
  return g;
}

std::vector<GridSpot> LensGridCandidates(ImgBuffer* frame, bool checkerboard, double aspect, double pixelAspect,
                                         ParallelTaskPool* pool) {
  std::vector<GridSpot> spots;
  std::unique_ptr<Gray16Image, void (*)(Gray16Image*)> g(LensGridGrey(frame, checkerboard, aspect, pool),
                                                          FreeGray16Image);
  if (!g) return spots;
  spots = FindGridSpots(*g, pixelAspect);
  MergeGridSpots(spots, g->height, pixelAspect);
  DropFaintGridSpots(spots);
  return spots;
}
