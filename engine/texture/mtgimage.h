// The extraction rasterizer and the visibility buffer. Triangles (pixels or
// texels) are grown by half a unit, scan-converted into spans of per-row
// buckets cut at 64-unit blocks, then sorted and indexed so that each
// (row, block) pair runs on its own with no lock: every pixel or texel lies in
// exactly one block. The visibility buffer keeps, per pixel of the frame, the
// faces of the blocking meshes that cover it, nearest first.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/parallel.h"

// {x start, x end (exclusive), face number}; x below 65536.
struct MTGSpan {
  uint16_t xs, xe;
  int32_t face;
};
static_assert(sizeof(MTGSpan) == 8, "a span is 8 bytes");

struct MTGRowSpans {
  std::vector<MTGSpan> spans;
  std::vector<int32_t> index;  // positions at which a 64-unit block begins
};

// A row's spin lock, a cache line of its own.
struct alignas(64) MTGRowLock {
  std::atomic<int32_t> flag{0};
};

// Grows a triangle by half a unit: every edge moves 0.5 outward (away from
// the centroid); corners are where neighbouring moved edges meet. A
// zero-length edge does not move.
void MTGDilateTriangle(const double in[3][2], double out[3][2]);

// Runs a task over n items on the pool (null: the process-wide one) in chunks
// of ceil(n / (8 workers)), inline without workers.
void MTGRunTask(ParallelTaskPool* pool, ParallelTask& task, int32_t n);
// The workers of the pool (null: the process-wide one); 0 without.
int32_t MTGWorkers(ParallelTaskPool* pool);

// Row buckets, row locks and the work list of one mesh context.
class MTGRaster {
 public:
  // Makes the buckets for `rows` rows on first use (more when asked for more)
  // and empties them, keeping their memory. width, height: the pass's extent;
  // rounded: image-space span ends (rounded) else texture-space (ceil/floor);
  // vrSeam: wide image spans cross the left and right edge.
  void Prepare(int32_t rows, int32_t width, int32_t height, bool rounded, bool vrSeam);
  // Dilates and scan-converts one triangle into spans of the face; callable
  // from many threads at once.
  void AddTriangle(int32_t face, const double tri[3][2]);
  void AddSpan(int32_t face, int32_t xs, int32_t xe, int32_t row);
  // Sorts and indexes rows 0 .. height - 1 (in parallel) and builds the work
  // list.
  void Index(ParallelTaskPool* pool);

  const std::vector<uint64_t>& Work() const { return work_; }
  const MTGRowSpans& Row(int32_t y) const { return rows_[static_cast<size_t>(y)]; }
  int32_t Width() const { return width_; }
  int32_t Height() const { return height_; }

 private:
  void Append(const MTGSpan& s, int32_t row);

  std::vector<MTGRowSpans> rows_;
  std::unique_ptr<MTGRowLock[]> locks_;
  size_t lockCount_ = 0;
  std::vector<uint64_t> work_;
  int32_t width_ = 0, height_ = 0;
  bool rounded_ = true, vrSeam_ = false;
};

// Items 0 .. n - 1 cut into one run of neighbouring items a worker. A chunk
// of `count` items on worker w takes the next items of w's run, then of the
// runs after it: every item is taken once, and a worker keeps the same items
// from one pass to the next, so that the data they write stays in its cache.
class MTGRuns {
 public:
  MTGRuns(int32_t n, int32_t workers);
  // Calls f(first, size) over ranges that total `count` items (fewer only
  // when fewer are left).
  template <class F>
  void Take(int32_t count, int32_t worker, F&& f);
  // Calls f(first, size) over bites of w's run, then of the runs after it,
  // until every run is empty: the chunks running take all the items between
  // them, so a worker that starts late or is held up leaves at most one bite
  // of a run to wait for (a bite: 1/32 of a run).
  template <class F>
  void TakeAll(int32_t worker, F&& f);

 private:
  struct alignas(64) Run {
    std::atomic<int64_t> next{0};
    int64_t end = 0, bite = 1;
  };
  std::unique_ptr<Run[]> runs_;
  int32_t parts_;
};

template <class F>
void MTGRuns::Take(int32_t count, int32_t worker, F&& f) {
  const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(worker) % static_cast<uint32_t>(parts_));
  // A run passed over is empty for good: one round over the runs finds the
  // items the chunk stands for.
  for (int32_t k = 0; k < parts_ && count > 0; ++k) {
    Run& r = runs_[static_cast<size_t>((w + k) % parts_)];
    if (r.next.load(std::memory_order_relaxed) >= r.end) continue;
    const int64_t a = r.next.fetch_add(count, std::memory_order_relaxed);
    if (a >= r.end) continue;
    const int32_t got = static_cast<int32_t>(std::min<int64_t>(count, r.end - a));
    f(static_cast<int32_t>(a), got);
    count -= got;
  }
}

template <class F>
void MTGRuns::TakeAll(int32_t worker, F&& f) {
  const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(worker) % static_cast<uint32_t>(parts_));
  for (int32_t k = 0; k < parts_; ++k) {
    Run& r = runs_[static_cast<size_t>((w + k) % parts_)];
    while (r.next.load(std::memory_order_relaxed) < r.end) {
      const int64_t a = r.next.fetch_add(r.bite, std::memory_order_relaxed);
      if (a >= r.end) break;
      f(static_cast<int32_t>(a), static_cast<int32_t>(std::min(r.bite, r.end - a)));
    }
  }
}

// A task over the work list of a raster: Action runs for every unit of every
// span of each (row, block) pair.
class MTGBlockTask : public ParallelTask {
 public:
  explicit MTGBlockTask(const MTGRaster& r) : raster(r) {}
  void Run(int first, int count, int worker) override;
  // Units x0 .. x1 - 1 of row y for the face; by default Action for each.
  virtual void Span(int32_t x0, int32_t x1, int32_t y, int32_t face, int32_t worker) {
    for (int32_t x = x0; x < x1; ++x) Action(x, y, face, worker);
  }
  virtual void Action(int32_t x, int32_t y, int32_t face, int32_t worker) { (void)x, (void)y, (void)face, (void)worker; }
  const MTGRaster& raster;
};

// One face seen at a pixel.
struct MTGHit {
  int32_t ctx, face;
  float dist;
};

class MTGImage {
 public:
  MTGImage(int32_t width, int32_t height);
  // Count 0, every pixel emptied (memory kept).
  void Clear();
  // Before the first entry farther away (after equal ones).
  void Insert(int32_t x, int32_t y, const MTGHit& h);
  const std::vector<MTGHit>& At(int32_t x, int32_t y) const;
  int32_t Wid() const { return wid; }
  int32_t Hei() const { return hei; }
  // Blocking contexts that entered pixels this frame.
  int32_t count = 0;

 private:
  int32_t wid, hei;
  std::vector<std::vector<MTGHit>> pix_;
  std::atomic<bool> touched_{false};
};
