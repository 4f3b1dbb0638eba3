// The undistort map (output pixel -> source position) and the redistort map
// (source pixel -> output position), filled in parallel.
#include <algorithm>
#include <cmath>

#include "lens/gridrect.h"

namespace {

// Goes from output pixel to grid position to source position, which lies where the curve of
// constant gx crosses the curve of constant gy. A worker writes the rows it was given and uses its
// own cache, so the pixels need no lock.
class UnMapTask : public ParallelTask {
 public:
  GridRectifier& r;
  RectifyMap& map;
  std::vector<GridWorkCache>& caches;
  UnMapTask(GridRectifier& o, RectifyMap& m, std::vector<GridWorkCache>& c) : r(o), map(m), caches(c) {}

  void Run(int first, int count, int worker) override {
    GridWorkCache& cache = caches[static_cast<size_t>(worker)];
    const bool alpha = !map.mask.empty();
    for (int i = first; i < first + count; ++i) {
      if (r.IsCancelled()) return;
      float* row = map.Row(i);
      uint8_t* m = alpha ? map.mask.data() + static_cast<size_t>(i) * static_cast<size_t>(map.width) : nullptr;
      const double gy = (i + 0.5) * r.outToGridSY + r.outToGridOY;
      // The row's curve of constant gy, and each column's curve of constant gx built once per worker.
      GridLine& H = cache.acrossCols;
      BuildCrossLine(H, true, r.columns, r.filled, r.box, r.filledStride, gy, r.lineMargin);
      // gx depends on the column alone, so these curves serve each row the worker handles.
      // FillUndistortMap creates new caches on each call, so curves from an earlier plan cannot
      // linger.
      if (cache.columnLines.size() != static_cast<size_t>(map.width)) {
        cache.columnLines.assign(static_cast<size_t>(map.width), GridLine());
        for (int j = 0; j < map.width; ++j)
          BuildCrossLine(cache.columnLines[static_cast<size_t>(j)], false, r.rows, r.filled, r.box, r.filledStride,
                         (j + 0.5) * r.outToGridSX + r.outToGridOX, r.lineMargin);
      }
      for (int j = 0; j < map.width; ++j) {
        const Point g((j + 0.5) * r.outToGridSX + r.outToGridOX, gy);
        Point px;
        bool inside = false;
        float* out = row + 3 * j;
        uint8_t* mo = m ? m + j : nullptr;
        const GridLine& V = cache.columnLines[static_cast<size_t>(j)];
        // A curve with fewer than two points cannot be interpolated, so such pixels get the fill
        // value and a zero mask.
        if (V.Count() >= 2 && H.Count() >= 2 && std::isfinite(g.x) && std::isfinite(g.y)) {
          r.CrossLinesImage(V, H, g, &px, nullptr, &inside);
          r.EncodePixel(out, mo, px.x, px.y, r.srcW, r.srcH, inside);
        } else {
          out[0] = out[1] = out[2] = r.FillValue();
          if (mo) *mo = 0;
        }
      }
      r.ReportMapProgress(1);
    }
  }
};

// Works in 64x64 tiles numbered row by row: with across = 30, tile 31 starts at x 64, y 64. Tiles
// at the right and lower edges are cut to the source size.
class ReMapTask : public ParallelTask {
 public:
  GridRectifier& r;
  RectifyMap& map;
  std::vector<GridWorkCache>& caches;
  int32_t across;
  ReMapTask(GridRectifier& o, RectifyMap& m, std::vector<GridWorkCache>& c, int32_t a)
      : r(o), map(m), caches(c), across(a) {}

  void Run(int first, int count, int worker) override {
    GridWorkCache& cache = caches[static_cast<size_t>(worker)];
    const bool alpha = !map.mask.empty();
    const int32_t W = r.srcW, H = r.srcH;
    for (int d = first; d < first + count; ++d) {
      if (r.IsCancelled()) return;
      const int32_t y0 = (d / across) * 64, rowsN = std::min(64, H - y0);
      const int32_t x0 = (d % across) * 64, cols = std::min(64, W - x0);
      const Point centre(((x0 + cols / 2 + 0.5) * 2.0 / W - 1.0) * r.aspect, (y0 + rows2(rowsN) + 0.5) * 2.0 / H - 1.0);
      // The nearest grid point is looked up once per tile, from the tile's centre, and is the
      // start handed to ImageToGrid for each of its pixels.
      const Point start = r.NearestGridPoint(centre);
      for (int32_t y = y0; y < y0 + rowsN; ++y) {
        float* row = map.Row(y) + 3 * x0;
        uint8_t* m = alpha ? map.mask.data() + static_cast<size_t>(y) * static_cast<size_t>(W) + x0 : nullptr;
        const double ty = (y + 0.5) * 2.0 / H - 1.0;
        for (int32_t x = x0; x < x0 + cols; ++x) {
          const Point target(((x + 0.5) * 2.0 / W - 1.0) * r.aspect, ty);
          Point g;
          bool inside = false;
          float* out = row + 3 * (x - x0);
          uint8_t* mo = m ? m + (x - x0) : nullptr;
          if (r.ImageToGrid(target, start, cache, g, &inside) != 0) {
            r.EncodePixel(out, mo, g.x * r.gridToOutSX + r.gridToOutOX, g.y * r.gridToOutSY + r.gridToOutOY, r.outW,
                          r.outH, inside);
          } else {
            out[0] = out[1] = out[2] = r.FillValue();
            if (mo) *mo = 0;
          }
        }
      }
      r.ReportMapProgress(2);
    }
  }
  static int32_t rows2(int32_t n) { return n / 2; }
};

void RunTask(ParallelTaskPool* pool, ParallelTask& task, int count, int quantum) {
  // With neither a pool nor parallel workers, the calling thread does everything as worker 0.
  // Workers() returns at least 1, so caches[0] exists in that case too.
  if (pool)
    pool->Run(task, 0, count, quantum);
  else if (ParallelWorkerCount() > 0)
    RunParallel(task, 0, count, quantum);
  else
    task.Run(0, count, 0);
}

}  // namespace

int32_t GridRectifier::Workers() const { return std::max(1, pool ? pool->Workers() : ParallelWorkerCount()); }

// A cancel request is latched in the flag, so the other workers stop without asking progress
// again. The tasks check it once per row or tile, not per pixel.
bool GridRectifier::IsCancelled() {
  if (cancelled.load(std::memory_order_relaxed)) return true;
  if (progress && progress->CancelRequested()) {
    cancelled.store(true);
    return true;
  }
  return false;
}

// Pixel positions come out as fractions with y flipped: X = 960 of 1920 gives 0.5, Y = 270 of 1080
// gives 0.75. The third channel is 0 for a position that counts as within and 1 otherwise. The
// mask follows inside alone, without the bounds test.
void GridRectifier::EncodePixel(float* px, uint8_t* m, double X, double Y, int32_t wt, int32_t ht,
                                bool inside) const {
  bool within = inside;
  if (clampMaps) {
    X = std::clamp(X, 0.0, static_cast<double>(wt));
    Y = std::clamp(Y, 0.0, static_cast<double>(ht));
  } else {
    within = within && X >= 0 && X < wt && Y >= 0 && Y < ht;
  }
  px[0] = static_cast<float>(X / wt);
  px[1] = static_cast<float>(1.0 - Y / ht);
  px[2] = within ? 0.0f : 1.0f;
  if (m) *m = inside ? 255 : 0;
}

void GridRectifier::ReportMapProgress(int32_t kind) {
  if (!progress) return;
  int32_t done, total, pct;
  bool due = false;
  {
    // Counting happens under the lock, but the report is sent after its release, so a slow
    // receiver does not hold up workers that are only counting.
    std::lock_guard<std::mutex> lk(progressLock);
    done = ++mapDone;
    total = mapTotal;
    pct = static_cast<int32_t>(static_cast<int64_t>(done) * 100 / std::max(1, total));
    // Reports come at most once per two percent. The first call at zero percent raises the
    // threshold without a report.
    if (pct >= mapNextPct) {
      while (mapNextPct <= pct) mapNextPct += 2;
      due = pct != 0;
    }
  }
  if (!due) return;
  const std::string text = RectFormat(kind == 1 ? "Undistort map: %d/%d" : "Redistort map: %d/%d", done, total);
  // The undistort map takes the first half of the bar and the redistort map the second, so 40
  // percent of the latter reports 70.
  progress->Report(pct / 2 + (kind == 2 ? 50 : 0), text);
}

bool GridRectifier::FillUndistortMap(RectifyMap& map) {
  map.width = outW;
  map.height = outH;
  map.rgb.assign(static_cast<size_t>(outW) * static_cast<size_t>(outH) * 3, 0.0f);
  map.mask.assign(writeAlpha ? static_cast<size_t>(outW) * static_cast<size_t>(outH) : 0, 0);
  std::vector<GridWorkCache> caches(static_cast<size_t>(Workers()));
  // The counters must be reset before the workers start, as ReportMapProgress works from them.
  // cancelled is not cleared here, so a cancel that came earlier ends this map as well.
  mapDone = 0, mapNextPct = 0, mapTotal = outH;
  UnMapTask task(*this, map, caches);
  RunTask(pool, task, outH, 4);
  return !IsCancelled();
}

bool GridRectifier::FillRedistortMap(RectifyMap& map) {
  map.width = srcW;
  map.height = srcH;
  map.rgb.assign(static_cast<size_t>(srcW) * static_cast<size_t>(srcH) * 3, 0.0f);
  map.mask.assign(writeAlpha ? static_cast<size_t>(srcW) * static_cast<size_t>(srcH) : 0, 0);
  // Rounds up to whole tiles: 1920 pixels give 30, 1921 give 31.
  const int32_t across = ((srcW - 1) >> 6) + 1, down = ((srcH - 1) >> 6) + 1;
  std::vector<GridWorkCache> caches(static_cast<size_t>(Workers()));
  mapDone = 0, mapNextPct = 0, mapTotal = across * down;
  ReMapTask task(*this, map, caches, across);
  RunTask(pool, task, across * down, 1);
  return !IsCancelled();
}
