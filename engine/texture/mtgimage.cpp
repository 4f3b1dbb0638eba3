/*
 * Turns triangles into horizontal pixel spans and keeps, for each pixel, a list of hits ordered by
 * distance. After Prepare, threads may add triangles at the same time, with one lock per row;
 * Index then sorts the rows and builds the work list that a block task walks, passing on one span
 * at a time. Spans are cut at multiples of 64 columns, so a work item is one block of one row and
 * no two items share a pixel. Add nothing between Index and the block task, since the work list
 * holds positions in the sorted rows.
 */
#include "texture/mtgimage.h"

#include <algorithm>
#include <cmath>

#include "foundation/crash.h"

namespace {
constexpr const char* kRange = "(unsigned int)x < (unsigned int)wid && (unsigned int)y < (unsigned int)hei";
}

// Each edge moves half a pixel outwards, and a corner lands where its two moved edges cross. With
// corners (0,0), (4,0), (0,4) the first becomes (-0.5,-0.5) and the second about (5.21,-0.5).
void MTGDilateTriangle(const double in[3][2], double out[3][2]) {
  const double cx = (in[0][0] + in[1][0] + in[2][0]) / 3, cy = (in[0][1] + in[1][1] + in[2][1]) / 3;
  // Edge i runs from corner i to corner i + 1; its moved line is o + t d.
  double ox[3], oy[3], dx[3], dy[3];
  bool moved[3];
  for (int i = 0; i < 3; ++i) {
    const int j = (i + 1) % 3;
    dx[i] = in[j][0] - in[i][0], dy[i] = in[j][1] - in[i][1];
    const double len = std::hypot(dx[i], dy[i]);
    ox[i] = in[i][0], oy[i] = in[i][1];
    moved[i] = len > 0;
    if (!moved[i]) continue;
    double nx = dy[i] / len, ny = -dx[i] / len;
    // The centroid tells which side is inside, so the winding of the triangle does not matter.
    if (nx * (cx - in[i][0]) + ny * (cy - in[i][1]) > 0) nx = -nx, ny = -ny;
    ox[i] += 0.5 * nx, oy[i] += 0.5 * ny;
  }
  for (int k = 0; k < 3; ++k) {
    const int a = (k + 2) % 3, b = k;  // the edges meeting at corner k
    out[k][0] = in[k][0], out[k][1] = in[k][1];
    if (moved[a] && moved[b]) {
      const double den = dx[a] * dy[b] - dy[a] * dx[b];
      if (den != 0) {
        const double t = ((ox[b] - ox[a]) * dy[b] - (oy[b] - oy[a]) * dx[b]) / den;
        out[k][0] = ox[a] + t * dx[a], out[k][1] = oy[a] + t * dy[a];
        continue;
      }
    }
    // One edge (or two parallel ones): the corner moves with the one that moved.
    const int m = moved[b] ? b : (moved[a] ? a : -1);
    // Both edges at this corner have no length, so the three corners coincide and the point stays
    // where it is.
    if (m < 0) continue;
    out[k][0] = in[k][0] + (ox[m] - in[m][0]), out[k][1] = in[k][1] + (oy[m] - in[m][1]);
  }
}

int32_t MTGWorkers(ParallelTaskPool* pool) { return pool ? pool->Workers() : ParallelWorkerCount(); }

void MTGRunTask(ParallelTaskPool* pool, ParallelTask& task, int32_t n) {
  if (n <= 0) return;
  const int32_t workers = MTGWorkers(pool);
  // Without workers the whole range runs on the calling thread, as worker 0.
  if (workers <= 0) {
    task.Run(0, n, 0);
    return;
  }
  // About eight portions per worker, rounded up: 1000 items on 4 workers go out in portions of 32.
  const int32_t quantum = std::max<int32_t>(1, (n + 8 * workers - 1) / (8 * workers));
  if (pool)
    pool->Run(task, 0, n, quantum);
  else
    RunParallel(task, 0, n, quantum);
}

MTGRuns::MTGRuns(int32_t n, int32_t workers) : parts_(std::max(1, workers)) {
  runs_ = std::make_unique<Run[]>(static_cast<size_t>(parts_));
  const int64_t items = std::max(0, n);
  for (int32_t k = 0; k < parts_; ++k) {
    Run& r = runs_[static_cast<size_t>(k)];
    // Neighbouring runs share the same boundary formula, so they leave no gap and no overlap: 10
    // items in 4 parts split at 0, 2, 5, 7, 10. The product is 64-bit so that it cannot overflow.
    const int64_t first = items * k / parts_;
    r.next.store(first, std::memory_order_relaxed);
    r.end = items * (k + 1) / parts_;
    r.bite = std::max<int64_t>(1, (r.end - first) / 32);
  }
}

void MTGRaster::Prepare(int32_t rows, int32_t width, int32_t height, bool rounded, bool vrSeam) {
  rows = std::max(rows, height);
  if (rows_.size() < static_cast<size_t>(rows)) rows_.resize(static_cast<size_t>(rows));
  if (lockCount_ < static_cast<size_t>(rows)) {
    locks_ = std::make_unique<MTGRowLock[]>(static_cast<size_t>(rows));
    lockCount_ = static_cast<size_t>(rows);
  }
  // Clears every row, also those beyond the current height, so no span of an earlier, taller image
  // survives. The arrays only grow, which lets later passes reuse them.
  for (MTGRowSpans& r : rows_) r.spans.clear(), r.index.clear();
  work_.clear();
  width_ = width, height_ = height, rounded_ = rounded, vrSeam_ = vrSeam;
}

void MTGRaster::Append(const MTGSpan& s, int32_t row) {
  std::atomic<int32_t>& f = locks_[static_cast<size_t>(row)].flag;
  // Spin lock: the old value tells whether another thread holds the row. Waiting is done with
  // plain loads, so the cache line is not written over and over.
  while (f.fetch_or(1, std::memory_order_acquire) & 1)
    while (f.load(std::memory_order_relaxed) != 0) CpuPause();
  rows_[static_cast<size_t>(row)].spans.push_back(s);
  f.store(0, std::memory_order_release);
}

// The span is half open, xs included and xe not. Its ends are stored in 16 bits, so the width must
// not exceed 65535.
void MTGRaster::AddSpan(int32_t face, int32_t xs, int32_t xe, int32_t row) {
  if (row < 0 || row >= height_) return;
  const int32_t s = std::max(xs, 0), e = std::min(xe, width_);
  if (e <= s) return;
  auto cut = [&](int32_t a, int32_t b) {
    while (a < b) {
      // Next multiple of 64 above a: 70 gives 128, and 64 also gives 128.
      const int32_t end = std::min(b, (a | 63) + 1);
      Append(MTGSpan{static_cast<uint16_t>(a), static_cast<uint16_t>(end), face}, row);
      a = end;
    }
  };
  // A span of half the width or more is taken to cross the left and right border, so the columns
  // outside it are filled instead of those between.
  if (vrSeam_ && e - s >= width_ / 2) {
    cut(e - 1, width_);
    if (xs > 0) cut(0, s - 1);
    return;
  }
  cut(s, e);
}

void MTGRaster::AddTriangle(int32_t face, const double tri[3][2]) {
  double d[3][2];
  MTGDilateTriangle(tri, d);
  // A non-finite corner would make the casts to integer below undefined.
  for (int i = 0; i < 3; ++i)
    if (!std::isfinite(d[i][0]) || !std::isfinite(d[i][1])) return;
  const double* c[3] = {d[0], d[1], d[2]};
  std::sort(c, c + 3, [](const double* a, const double* b) { return a[1] < b[1]; });
  const double *top = c[0], *mid = c[1], *bot = c[2];
  auto xAt = [](const double* a, const double* b, double y) { return a[0] + (y - a[1]) * (b[0] - a[0]) / (b[1] - a[1]); };
  auto span = [&](double l, double r, int32_t y) {
    if (l > r) std::swap(l, r);
    if (rounded_) {
      // For l = 2.3 and r = 5.7 this branch covers columns 2 to 6; the other takes only whole
      // columns inside, 3 to 5.
      const double a = std::nearbyint(l), b = std::nearbyint(r) + 1;
      if (a > width_ || b < 0) return;
      // Limiting before the cast keeps huge coordinates within the integer range.
      AddSpan(face, static_cast<int32_t>(std::max(a, -1.0)), static_cast<int32_t>(std::min(b, width_ + 1.0)), y);
    } else {
      const double a = std::ceil(l), b = std::floor(r) + 1;
      if (a > width_ || b < 0) return;
      AddSpan(face, static_cast<int32_t>(std::max(a, -1.0)), static_cast<int32_t>(std::min(b, width_ + 1.0)), y);
    }
  };
  // Rows outside the extent add nothing; start at the first one inside.
  double y = std::max(std::ceil(top[1]), 0.0);
  const double yEnd = std::min(bot[1], static_cast<double>(height_));
  // The long edge top-bot bounds both halves. A horizontal edge never reaches xAt, as no y
  // satisfies its loop, so there is no division by zero.
  for (; y < mid[1] && y < yEnd; ++y) span(xAt(top, bot, y), xAt(top, mid, y), static_cast<int32_t>(y));
  for (; y < bot[1] && y < yEnd; ++y) span(xAt(top, bot, y), xAt(mid, bot, y), static_cast<int32_t>(y));
}

namespace {

class MTGGetIndex : public ParallelTask {
 public:
  explicit MTGGetIndex(std::vector<MTGRowSpans>& r) : rows(r) {}
  void Run(int first, int count, int) override {
    for (int y = first; y < first + count; ++y) {
      MTGRowSpans& r = rows[static_cast<size_t>(y)];
      std::sort(r.spans.begin(), r.spans.end(), [](const MTGSpan& a, const MTGSpan& b) {
        if (a.xs != b.xs) return a.xs < b.xs;
        if (a.xe != b.xe) return a.xe < b.xe;
        return a.face < b.face;  // a fixed order whatever the workers did
      });
      r.index.clear();
      int32_t end = -1;
      for (size_t i = 0; i < r.spans.size(); ++i)
        if (static_cast<int32_t>(r.spans[i].xs) >= end) {
          // Notes the first span of each occupied block: starts at 3, 10, 70 and 130 give index
          // entries 0, 2 and 3.
          r.index.push_back(static_cast<int32_t>(i));
          end = (r.spans[i].xs | 63) + 1;
        }
    }
  }
  std::vector<MTGRowSpans>& rows;
};

}  // namespace

void MTGRaster::Index(ParallelTaskPool* pool) {
  MTGGetIndex task(rows_);
  MTGRunTask(pool, task, height_);
  // An item packs the position in the row's index into the high 32 bits and the row into the low
  // ones.
  work_.clear();
  for (int32_t y = 0; y < height_; ++y) {
    const MTGRowSpans& r = rows_[static_cast<size_t>(y)];
    for (size_t k = 0; k < r.index.size(); ++k)
      work_.push_back((static_cast<uint64_t>(k) << 32) | static_cast<uint32_t>(y));
  }
}

void MTGBlockTask::Run(int first, int count, int worker) {
  const std::vector<uint64_t>& work = raster.Work();
  for (int i = first; i < first + count; ++i) {
    const int32_t y = static_cast<int32_t>(work[static_cast<size_t>(i)] & 0xffffffffu);
    const size_t k = static_cast<size_t>(work[static_cast<size_t>(i)] >> 32);
    const MTGRowSpans& r = raster.Row(y);
    ZV_ASSERT_TEXT(k < r.index.size(), "(unsigned int)idx < (unsigned int)cnt");
    size_t s = static_cast<size_t>(r.index[k]);
    const int32_t end = (r.spans[s].xs | 63) + 1;
    // The row is sorted by xs, so the first span starting at or past the block's end finishes the
    // item.
    for (; s < r.spans.size() && r.spans[s].xs < end; ++s)
      Span(r.spans[s].xs, r.spans[s].xe, y, r.spans[s].face, worker);
  }
}

MTGImage::MTGImage(int32_t width, int32_t height)
    : wid(width), hei(height), pix_(static_cast<size_t>(width) * static_cast<size_t>(height)) {}

void MTGImage::Clear() {
  count = 0;
  // Skips the walk over all pixels when nothing was inserted since the last call.
  if (!touched_.exchange(false)) return;
  for (auto& p : pix_) p.clear();
}

// Takes no lock, so two threads must not insert at the same pixel at once.
void MTGImage::Insert(int32_t x, int32_t y, const MTGHit& h) {
  ZV_ASSERT_TEXT(static_cast<unsigned>(x) < static_cast<unsigned>(wid) &&
                     static_cast<unsigned>(y) < static_cast<unsigned>(hei),
                 kRange);
  std::vector<MTGHit>& p = pix_[static_cast<size_t>(y) * wid + x];
  // Equal distances go behind those already there: 2 inserted into 1, 2, 2, 3 lands before the 3.
  auto at = std::upper_bound(p.begin(), p.end(), h.dist, [](float d, const MTGHit& e) { return d < e.dist; });
  p.insert(at, h);
  // Reading first spares threads from writing the shared flag on every insert.
  if (!touched_.load(std::memory_order_relaxed)) touched_.store(true, std::memory_order_relaxed);
}

const std::vector<MTGHit>& MTGImage::At(int32_t x, int32_t y) const {
  ZV_ASSERT_TEXT(static_cast<unsigned>(x) < static_cast<unsigned>(wid) &&
                     static_cast<unsigned>(y) < static_cast<unsigned>(hei),
                 kRange);
  return pix_[static_cast<size_t>(y) * wid + x];
}
