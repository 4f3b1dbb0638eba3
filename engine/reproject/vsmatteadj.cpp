/*
 * Turns the hard border of a rendered alpha into a linear ramp across an inner and an outer band.
 * FindEdges lists the border pixels; AdjustMatte clones the frame, builds a nearest-edge cache
 * from the listed pixels that have alpha, and runs AdjustPixel tile by tile. Tiles read the clone
 * and the cache and write just their own pixels of the output, so their order does not matter.
 */
#include "reproject/vsmatteadj.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/image.h"

namespace {
constexpr int kTile = 32;
}

void FindEdges(ImgBuffer& output, PagedTab<int64_t>& edges) {
  const int w = output.Wid(), h = output.Hei();
  if (w <= 0 || h <= 0) return;
  std::vector<uint8_t> rows[3] = {std::vector<uint8_t>(w), std::vector<uint8_t>(w), std::vector<uint8_t>(w)};
  output.GetMaskRow(0, 0, w, rows[1].data());
  rows[0] = rows[1];
  for (int y = 0; y < h; ++y) {
    if (y + 1 < h)
      output.GetMaskRow(0, y + 1, w, rows[2].data());
    else
      rows[2] = rows[1];
    for (int x = 0; x < w; ++x) {
      int n = 0;
      for (const auto& r : rows)
        for (int dx = -1; dx <= 1; ++dx) n += r[static_cast<size_t>(std::clamp(x + dx, 0, w - 1))] != 0;
      // A count of 0 is clear ground and 9 is solid matte. Since border pixels repeat, a fully
      // opaque frame has no edges.
      if (n >= 1 && n <= 8) edges.Append((int64_t(y) << 32) | uint32_t(x));
    }
    // The two swaps rotate the buffers: current becomes previous, next becomes current, and the
    // spent one is refilled in the next pass.
    std::swap(rows[0], rows[1]);
    std::swap(rows[1], rows[2]);
  }
}

void VSMatteAdj::Setup(ImgBuffer* c, ImgBuffer* out, double in, double outward, const PagedTab<int64_t>& edges) {
  copy = c, output = out;
  width = out->Wid(), height = out->Hei();
  pullIn = in, pushOut = outward;
  total = pullIn + pushOut;
  inverse = 1.0 / total;
  std::vector<Point> pts;
  for (int32_t i = 0; i < edges.Count(); ++i) {
    const int64_t e = edges[i];
    const int x = static_cast<int>(e & 0xffffffff), y = static_cast<int>(e >> 32);
    uint8_t a = 0;
    copy->GetMaskRow(x, y, 1, &a);
    if (a) pts.emplace_back(x, y);
  }
  cache = new VEdgeCache;
  cache->Build(pts.data(), static_cast<int32_t>(pts.size()), std::max(pullIn, pushOut));
  tilesAcross = (width + kTile - 1) / kTile;
  tilesDown = (height + kTile - 1) / kTile;
  tileCount = tilesAcross * tilesDown;
}

void VSMatteAdj::AdjustTile(int32_t t) {
  const int tx = (t % tilesAcross) * kTile, ty = (t / tilesAcross) * kTile;
  for (int y = ty; y < std::min(ty + kTile, height); ++y)
    for (int x = tx; x < std::min(tx + kTile, width); ++x) AdjustPixel(x, y);
}

void VSMatteAdj::AdjustPixel(int x, int y) {
  const EdgeQuadNode* root = cache->root;
  if (!(x >= root->x0 && x <= root->x1 && y >= root->y0 && y <= root->y1)) return;
  double best = cache->radius * cache->radius;
  const int32_t k = root->Nearest(Point(x, y), best, *cache);
  if (k < 0) return;
  const double d = std::sqrt(best);
  const Point& e = cache->points[static_cast<size_t>(k)];
  const int ex = static_cast<int>(e.x), ey = static_cast<int>(e.y);
  uint8_t ea = 0, a = 0;
  copy->GetMaskRow(ex, ey, 1, &ea);
  copy->GetMaskRow(x, y, 1, &a);
  double alpha;
  if (a != 0) {
    // Inside distance, 0 at a solid edge pixel. With pullIn 1 and pushOut 3 that pixel gets 3 / 4
    // of 255, so 191, and t = 1 reaches 255.
    const double t = std::max(d - 1 + ea / 255.0, 0.0);
    if (t > pullIn) return;
    alpha = std::rint((t + pushOut) * inverse * 255);
  } else {
    // The ramp carries on outside: with the same distances and a solid edge one pixel away, o is 2
    // and alpha is (3 - 2) / 4 of 255, so 64.
    const double o = d + ea / 255.0;
    if (o > pushOut) return;
    alpha = std::rint((pushOut - o) * inverse * 255);
    float rgb[3];
    copy->GetRowFloat(ex, ey, 1, rgb);
    output->PutRowFloat(x, y, 1, rgb);
  }
  const uint8_t na = static_cast<uint8_t>(std::clamp(alpha, 0.0, 255.0));
  output->PutMaskRow(x, y, 1, &na);
}

void VSMatteAdj::Free() {
  delete cache;
  cache = nullptr;
}

void VSMatteAdjTiles::Run(int first, int count, int) {
  for (int t = first; t < first + count; ++t) adj.AdjustTile(t);
}

bool AdjustMatte(ImgBuffer& output, const PagedTab<int64_t>& edges, double pullIn, double pushOut,
                 ParallelTaskPool* pool) {
  pullIn = std::max(0.0, pullIn), pushOut = std::max(0.0, pushOut);
  // Setup divides by this sum.
  if (!(pullIn + pushOut > 0)) return true;
  // Tiles must measure from the unadjusted frame, as output changes while they run.
  ImgBuffer* copy = output.Clone();
  if (!copy) return false;
  VSMatteAdj adj;
  adj.Setup(copy, &output, pullIn, pushOut, edges);
  VSMatteAdjTiles task(adj);
  if (pool)
    pool->Run(task, 0, adj.tileCount, 1);
  else
    RunParallel(task, 0, adj.tileCount, 1);
  adj.Free();
  copy->Release();
  return true;
}
