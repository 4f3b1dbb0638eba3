/*
 * Rasterises in two stages: primitives are cut into one-row spans and queued, and Render draws the
 * queue later. AddSpanWide clips each span to the window and files it by the calling lane and by
 * row, so threads queueing under different lanes share no list. Render hands each bucket of rows
 * to one task, which walks the lists of all lanes; no two tasks write the same row, so no locks
 * are needed. Queueing must be over before Render starts. NewFragBuffer has to come before any
 * drawing, as it also fills the reciprocal table, and GetFragBuffer keeps one such buffer per
 * document and retargets it.
 */
#include "render/fragbuf.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "foundation/cpufeat.h"
#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "render/fragkern.h"
#include "scene/doc.h"

// Holds 1/n for small n, filled once by the first NewFragBuffer. Entry 0 is 0, so a zero length
// gives a zero step instead of infinity.
double FragReciprocal[256];
int32_t FragSpanPath = -1;

namespace {

std::once_flag gRecipOnce;

void BuildReciprocals() {
  FragReciprocal[0] = 0;
  for (int n = 1; n < 256; ++n) FragReciprocal[n] = 1.0 / n;
}

// n must not be negative, since any value below 256 is used directly as a table index.
inline double Recip(int64_t n) { return n < 256 ? FragReciprocal[n] : 1.0 / static_cast<double>(n); }

// Lies beyond any clipped coordinate, so the first span replaces all four limits, and the box of
// an unused lane has no effect when Touched merges them.
constexpr int32_t kEmptyLo = 1 << 30, kEmptyHi = -(1 << 30);

void ResetBoxes(FragBuffer& b) {
  for (int32_t l = 0; l < b.lanes; ++l) {
    int32_t* box = b.laneBoxes + 4 * l;
    box[0] = box[1] = kEmptyLo;
    box[2] = box[3] = kEmptyHi;
  }
}

// The old block is freed before the new one is requested, so depths are not carried over, and a
// failure leaves a null pointer with capacity 0. The new contents are undefined until Clear.
bool AllocDepth(FragBuffer& b, int64_t floats) {
  std::free(b.depth);
  b.depth = nullptr;
  b.depthCapacity = 0;
  if (floats <= 0) floats = 16;
  if (floats > INT32_MAX) return false;
  // Rounded up to 64-byte blocks, with the surplus counted as capacity: 500 floats take 2000
  // bytes, become 2048, and give a capacity of 512.
  const size_t bytes = (static_cast<size_t>(floats) * 4 + 63) & ~size_t(63);
  b.depth = static_cast<float*>(std::aligned_alloc(64, bytes));
  if (!b.depth) return false;
  b.depthCapacity = static_cast<int32_t>(bytes / 4);
  return true;
}

void SetTarget(FragBuffer& b, int32_t* pixels, int32_t w, int32_t h, int32_t stride) {
  b.pixels = pixels;
  b.width = w;
  b.height = h;
  b.stride = stride;
  // Row 0 is the last row in memory, and row y lies y strides before it. The depth rows are not
  // flipped. Null pixels leave lastRow null, which the drawing code takes as having no colour
  // target.
  b.lastRow = pixels && h > 0 ? pixels + static_cast<int64_t>(h - 1) * stride : nullptr;
  // Depth rows are padded to a multiple of 8 floats, so 500 becomes 504 and each row starts on a
  // 32-byte boundary.
  b.depthStride = (w + 7) & ~7;
}

class ParallelFragRenderTask final : public ParallelTask {
 public:
  explicit ParallelFragRenderTask(FragBuffer& b) : buf(b) {}
  void Run(int first, int count, int) override {
    for (int i = first; i < first + count; ++i) buf.RenderBucket(i);
  }
  FragBuffer& buf;
};

}  // namespace

bool NewFragBuffer(FragBuffer& b, int32_t* pixels, int32_t width, int32_t height, int32_t stride,
                   ParallelTaskPool* pool) {
  std::call_once(gRecipOnce, BuildReciprocals);
  // Overwrites b without freeing anything, so a buffer that is already in use must go through
  // FreeFragBuffer first.
  b = FragBuffer();
  // Spans store x, y and length as int16_t, which sets the limit of 32767.
  if (width < 0 || height < 0 || width > 32767 || height > 32767) return false;
  b.pool = pool ? pool : ParallelPool();
  b.lanes = std::max(1, b.pool ? b.pool->Workers() : 0);
  // The count doubles from 16 until it is at least twice the lanes: 12 lanes give 32. It must stay
  // a power of two, because a row finds its bucket by masking.
  b.buckets = 16;
  while (b.buckets < 2 * b.lanes) b.buckets *= 2;
  b.bucketMask = b.buckets - 1;
  SetTarget(b, pixels, width, height, stride);
  b.laneBoxes = static_cast<int32_t*>(std::calloc(static_cast<size_t>(b.lanes) * 4, sizeof(int32_t)));
  // Zeroed memory makes each list start with no pages and no spans, which both the growth in
  // AddSpanWide and the cleanup in FreeFragBuffer depend on.
  b.lists = static_cast<FragSpanList*>(std::calloc(static_cast<size_t>(b.lanes) * b.buckets, sizeof(FragSpanList)));
  if (!b.laneBoxes || !b.lists || !AllocDepth(b, static_cast<int64_t>(height) * b.depthStride)) {
    FreeFragBuffer(b);
    return false;
  }
  ResetBoxes(b);
  return true;
}

void FreeFragBuffer(FragBuffer& b) {
  if (b.lists) {
    for (int64_t i = 0; i < static_cast<int64_t>(b.lanes) * b.buckets; ++i) {
      FragSpanList& l = b.lists[i];
      for (int32_t p = 0; p < l.pageCount; ++p) std::free(l.pages[p]);
      std::free(l.pages);
    }
  }
  std::free(b.lists);
  std::free(b.laneBoxes);
  std::free(b.depth);
  // The pool is not owned here, and its pointer outlives the reset.
  ParallelTaskPool* pool = b.pool;
  b = FragBuffer();
  b.pool = pool;
}

// Spans still queued were clipped to the former size, so they must be rendered before the target
// changes. The boxes and any reused depths stay as they were until Clear.
bool FragBuffer::Retarget(int32_t* pix, int32_t w, int32_t h, int32_t strd) {
  if (w < 0 || h < 0 || w > 32767 || h > 32767) return false;
  SetTarget(*this, pix, w, h, strd);
  const int64_t need = static_cast<int64_t>(h) * depthStride;
  // The depth block is replaced only when the need reaches its capacity; a smaller target keeps
  // the larger block.
  if (need >= depthCapacity) return AllocDepth(*this, need);
  return true;
}

void FragBuffer::Clear() {
  for (int32_t y = 0; y < height; ++y) {
    // Clears width pixels per row and leaves any padding up to the stride alone.
    if (lastRow) std::memset(lastRow - static_cast<int64_t>(y) * stride, 0, static_cast<size_t>(width) * 4);
    float* d = depth + static_cast<int64_t>(y) * depthStride;
    std::fill(d, d + width, kFragClearDepth);
  }
  // Render does not reset the boxes, so Touched covers everything queued since the last Clear.
  ResetBoxes(*this);
}

void FragBuffer::AddSpan(int32_t x0, int32_t x1, int32_t y, double z0, double z1, int32_t color, int32_t kind,
                         int32_t lane) {
  AddSpanWide(x0, x1, y, z0, z1, color, kind, lane);
}

// Both ends are inclusive, and a span with x1 < x0 is dropped, so callers must pass the left end
// first. Rows outside the window are dropped here too, which lets the primitives skip some
// clipping of their own.
void FragBuffer::AddSpanWide(int64_t x0, int64_t x1, int64_t y, double z0, double z1, int32_t color, int32_t kind,
                             int32_t lane) {
  if (y < 0 || y >= height) return;
  ZV_ASSERT_TEXT(static_cast<uint32_t>(lane) < static_cast<uint32_t>(lanes), "(unsigned int)idx < (unsigned int)cnt");
  if (static_cast<uint32_t>(lane) >= static_cast<uint32_t>(lanes)) return;
  const int32_t cx0 = static_cast<int32_t>(std::max<int64_t>(x0, 0));
  const int32_t cx1 = static_cast<int32_t>(std::min<int64_t>(x1, width - 1));
  if (x1 < x0 || cx1 < cx0) return;
  double start, step;
  if (x0 == x1) {
    // A one-pixel span has no slope and takes the smaller, nearer depth.
    start = std::min(z0, z1);
    step = 0;
  } else {
    // Depths are interpolated at the clamped ends, so clipping never moves them.
    step = (z1 - z0) * Recip(x1 - x0);
    // For x from -10 to 10 with depths 0 to 20, the step is 1 and the span starts at x = 0 with
    // depth 10.
    start = z0 + step * static_cast<double>(cx0 - x0);
  }
  const int32_t yy = static_cast<int32_t>(y);
  int32_t* box = laneBoxes + 4 * lane;
  box[0] = std::min(box[0], cx0);
  box[1] = std::min(box[1], yy);
  box[2] = std::max(box[2], cx1);
  box[3] = std::max(box[3], yy);
  // With 16 buckets, row 37 falls in bucket 5, and for lane 1 that is list 21.
  FragSpanList& l = lists[lane * buckets + (yy & bucketMask)];
  const int32_t page = l.count / kFragPageSpans, slot = l.count % kFragPageSpans;
  // Pages survive Render, so a new one is needed only when the count passes all those already
  // held.
  if (page >= l.pageCount) {
    if (l.pageCount == l.pageCapacity) {
      // Only the pointer array grows; the pages themselves do not move. Its capacity goes from 0
      // to 256 and 512, and from 1024 to 1408.
      const int32_t cap = l.pageCapacity + std::max(256, l.pageCount * 3 / 8);
      auto* grown = static_cast<FragSpan**>(std::realloc(l.pages, static_cast<size_t>(cap) * sizeof(FragSpan*)));
      // A failed realloc leaves the old array valid, so this span is lost but the list stays
      // intact.
      if (!grown) return;
      l.pages = grown;
      l.pageCapacity = cap;
    }
    auto* p = static_cast<FragSpan*>(std::malloc(sizeof(FragSpan) * kFragPageSpans));
    if (!p) return;
    l.pages[l.pageCount++] = p;
  }
  FragSpan& s = l.pages[page][slot];
  s.z = static_cast<float>(start);
  s.dz = static_cast<float>(step);
  s.color = color;
  s.x = static_cast<int16_t>(cx0);
  s.y = static_cast<int16_t>(yy);
  s.len = static_cast<int16_t>(cx1 - cx0 + 1);
  s.kind = static_cast<int16_t>(kind);
  // Counted last, so that a span dropped for want of memory leaves no unfilled slot.
  ++l.count;
}

void FragBuffer::RenderBucket(int32_t bucket) {
  FragSpanKernel kern = ChooseFragKernel(FragSpanPath);
  for (int32_t lane = 0; lane < lanes; ++lane) {
    // Spans are drawn in lane order and, within a lane, in the order they were queued. Where spans
    // overlap, this order can matter.
    const FragSpanList& l = lists[lane * buckets + bucket];
    for (int32_t i = 0; i < l.count; ++i) {
      const FragSpan& s = l.pages[i / kFragPageSpans][i % kFragPageSpans];
      int32_t* c = lastRow ? lastRow - static_cast<int64_t>(s.y) * stride + s.x : nullptr;
      float* d = depth + static_cast<int64_t>(s.y) * depthStride + s.x;
      kern(s, c, d);
    }
  }
}

void FragBuffer::Render() {
  const int32_t workers = pool ? pool->Workers() : 0;
  if (workers > 0 && lanes > 0) {
    ParallelFragRenderTask task(*this);
    pool->Run(task, 0, buckets, 1);
  } else {
    for (int32_t b = 0; b < buckets; ++b) RenderBucket(b);
  }
  // Only the counts are reset; the pages stay for the next batch and are released by
  // FreeFragBuffer.
  for (int64_t i = 0; i < static_cast<int64_t>(lanes) * buckets; ++i) lists[i].count = 0;
}

// Merges the lanes' boxes into inclusive limits and returns false if nothing was queued. The boxes
// grow at queueing time, so they include pixels that the depth test may later reject.
bool FragBuffer::Touched(int32_t& x0, int32_t& y0, int32_t& x1, int32_t& y1) const {
  x0 = y0 = kEmptyLo;
  x1 = y1 = kEmptyHi;
  for (int32_t l = 0; l < lanes; ++l) {
    const int32_t* box = laneBoxes + 4 * l;
    x0 = std::min(x0, box[0]);
    y0 = std::min(y0, box[1]);
    x1 = std::max(x1, box[2]);
    y1 = std::max(y1, box[3]);
  }
  return x1 >= x0 && y1 >= y0;
}

// ---- primitives ----

namespace {

// Coordinates are stepped in 64 bits: vertices far outside the window (a face
// close to the eye) neither overflow nor change the clipped result.

// delta * i / n rounded to the nearest integer, ties to even.
inline int64_t StepRound(int64_t delta, int64_t i, int64_t n) {
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(delta) * static_cast<double>(i) * Recip(n)));
}

// X and Z are worked out from the start point for each row rather than accumulated, so rounding
// errors do not build up, and starting at a clipped row gives the same values as reaching it step
// by step.
struct Edge {
  int64_t x, dx, n;  // start x, x change over n rows
  double z, dz;      // start depth, depth change over n rows
  int64_t X(int64_t i) const { return x + StepRound(dx, i, n); }
  double Z(int64_t i) const { return z + dz * static_cast<double>(i) * Recip(n); }
};

Edge MakeEdge(const FragVertex& a, const FragVertex& b) {
  return Edge{a.x, int64_t(b.x) - a.x, int64_t(b.y) - a.y, a.z, static_cast<double>(b.z) - a.z};
}
// Stepped from b upwards (offsets count rows above b).
Edge MakeEdgeUp(const FragVertex& b, const FragVertex& a) {
  // The row count stays positive while x and depth run from b towards a, so offset 0 lands exactly
  // on b.
  return Edge{b.x, int64_t(a.x) - b.x, int64_t(b.y) - a.y, b.z, static_cast<double>(a.z) - b.z};
}

}  // namespace

void FragTriangle(FragBuffer& b, const FragVertex v[3], int32_t color, int32_t kind, int32_t lane) {
  FragVertex s[3] = {v[0], v[1], v[2]};
  auto before = [](const FragVertex& p, const FragVertex& q) { return p.y < q.y || (p.y == q.y && p.x < q.x); };
  // Three compare-and-swap steps sort by row and then by column, leaving t topmost, m in the
  // middle and o last.
  if (before(s[1], s[0])) std::swap(s[0], s[1]);
  if (before(s[2], s[1])) std::swap(s[1], s[2]);
  if (before(s[1], s[0])) std::swap(s[0], s[1]);
  const FragVertex &t = s[0], &m = s[1], &o = s[2];
  if (o.y < 0 || t.y >= b.height) return;
  if (t.y == o.y) {
    // With all corners on one row, the sort has put them in x order, so two spans through m cover
    // the triangle and keep m's own depth.
    b.AddSpanWide(t.x, m.x, t.y, t.z, m.z, color, kind, lane);
    b.AddSpanWide(m.x, o.x, t.y, m.z, o.z, color, kind, lane);
    return;
  }
  // Only rows inside the window are walked, but offsets are still measured from the corner: with
  // t.y = -5, row 0 uses offset 5.
  const int32_t yLo = std::max(t.y, 0), yHi = std::min(o.y, b.height - 1);
  auto spanBetween = [&](const Edge& l, int64_t il, const Edge& r, int64_t ir, int32_t y) {
    b.AddSpanWide(l.X(il), r.X(ir), y, l.Z(il), r.Z(ir), color, kind, lane);
  };
  if (t.y == m.y) {  // flat top: t left of m
    const Edge e1 = MakeEdge(t, o), e2 = MakeEdge(m, o);
    for (int32_t y = yLo; y <= yHi; ++y) spanBetween(e1, int64_t(y) - t.y, e2, int64_t(y) - t.y, y);
    return;
  }
  if (m.y == o.y) {  // flat bottom: m left of o
    const Edge e1 = MakeEdge(t, m), e2 = MakeEdge(t, o);
    for (int32_t y = yLo; y <= yHi; ++y) spanBetween(e1, int64_t(y) - t.y, e2, int64_t(y) - t.y, y);
    return;
  }
  const Edge lng = MakeEdge(t, o);
  // Decides on which side of m the long edge runs. For t = (0,0), m = (10,5) and o = (4,10), its x
  // at row 5 is 2, which is less than 10, so the long edge is on the left.
  const bool longLeft = lng.X(int64_t(m.y) - t.y) < m.x;
  const Edge up = MakeEdge(t, m);
  for (int32_t y = yLo; y <= std::min(m.y, yHi); ++y) {
    const int64_t i = int64_t(y) - t.y;
    if (longLeft)
      spanBetween(lng, i, up, i, y);
    else
      spanBetween(up, i, lng, i, y);
  }
  // The lower part is stepped upwards from o, so both edges meet exactly there. Row m.y was drawn
  // by the upper loop, hence the start at m.y + 1.
  const Edge lngUp = MakeEdgeUp(o, t), low = MakeEdgeUp(o, m);
  for (int32_t y = std::max(m.y + 1, yLo); y <= yHi; ++y) {
    const int64_t i = int64_t(o.y) - y;
    if (longLeft)
      spanBetween(lngUp, i, low, i, y);
    else
      spanBetween(low, i, lngUp, i, y);
  }
}

namespace {

void Line(FragBuffer& b, FragVertex p, FragVertex q, int32_t color, int32_t kind, int32_t lane) {
  const int64_t ax = std::llabs(int64_t(q.x) - p.x), ay = std::llabs(int64_t(q.y) - p.y);
  // Lines wider than they are tall become horizontal runs; the rest, exact diagonals included, get
  // one pixel per row.
  if (ay < ax) {
    if (p.x > q.x) std::swap(p, q);
    if (ay == 0) {
      b.AddSpanWide(p.x, q.x, p.y, p.z, q.z, color, kind, lane);
      return;
    }
    if (q.x < 0 || p.x >= b.width) return;
    const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
    const double dz = static_cast<double>(q.z) - p.z;
    // Limits the steps to visible columns. From x = -5 to 15 in a window 10 wide, i runs from 5 to
    // 14. The rejection above ensures that this range is not empty.
    const int64_t i0 = std::max<int64_t>(0, -int64_t(p.x)), i1 = std::min<int64_t>(dx, int64_t(b.width) - 1 - p.x);
    const double r = Recip(dx);
    int64_t runStart = i0, runRow = p.y + StepRound(dy, i0, dx);
    for (int64_t i = i0 + 1; i <= i1 + 1; ++i) {
      // One step past the end yields a row that no pixel can have, which forces out the last run.
      const int64_t row = i <= i1 ? p.y + StepRound(dy, i, dx) : INT64_MIN;
      if (row != runRow) {
        const int64_t last = i - 1;
        b.AddSpanWide(p.x + runStart, p.x + last, runRow, p.z + dz * static_cast<double>(runStart) * r,
                      p.z + dz * static_cast<double>(last) * r, color, kind, lane);
        runStart = i;
        runRow = row;
      }
    }
    return;
  }
  if (p.y > q.y) std::swap(p, q);
  if (q.y < 0 || p.y >= b.height) return;
  const int64_t dx = int64_t(q.x) - p.x, dy = int64_t(q.y) - p.y;
  const double dz = static_cast<double>(q.z) - p.z;
  const int64_t i0 = std::max<int64_t>(0, -int64_t(p.y)), i1 = std::min<int64_t>(dy, int64_t(b.height) - 1 - p.y);
  for (int64_t i = i0; i <= i1; ++i) {
    // Here dy is 0 only when both ends coincide, and the line is then a single pixel.
    const int64_t x = dy > 0 ? p.x + StepRound(dx, i, dy) : p.x;
    const double z = dy > 0 ? p.z + dz * static_cast<double>(i) * Recip(dy) : p.z;
    b.AddSpanWide(x, x, p.y + i, z, z, color, kind, lane);
  }
}

// A size of 1 or less gives one pixel, and any larger size the same five-pixel plus. Neighbours
// are computed in 64 bits, so a coordinate at the int32_t limit does not overflow.
void PlusPoint(FragBuffer& b, int32_t x, int32_t y, float z, int32_t size, int32_t color, int32_t kind, int32_t lane) {
  b.AddSpanWide(x, x, y, z, z, color, kind, lane);
  if (size <= 1) return;
  b.AddSpanWide(x, x, int64_t(y) - 1, z, z, color, kind, lane);
  b.AddSpanWide(int64_t(x) - 1, int64_t(x) - 1, y, z, z, color, kind, lane);
  b.AddSpanWide(int64_t(x) + 1, int64_t(x) + 1, y, z, z, color, kind, lane);
  b.AddSpanWide(x, x, int64_t(y) + 1, z, z, color, kind, lane);
}

}  // namespace

void FragLineZ(FragBuffer& b, const FragVertex& p, const FragVertex& q, int32_t color, int32_t lane) {
  Line(b, p, q, color, SPAN_ZTEST, lane);
}

void FragLine(FragBuffer& b, FragXY p, FragXY q, int32_t color, int32_t lane) {
  Line(b, FragVertex{p.x, p.y, 0}, FragVertex{q.x, q.y, 0}, color, SPAN_FLAT, lane);
}

void FragPointZ(FragBuffer& b, const FragVertex& p, int32_t size, int32_t color, int32_t lane) {
  PlusPoint(b, p.x, p.y, p.z, size, color, SPAN_ZWRITE, lane);
}

void FragPoint(FragBuffer& b, FragXY p, int32_t size, int32_t color, int32_t lane) {
  PlusPoint(b, p.x, p.y, 0, size, color, SPAN_FLAT, lane);
}

// ---- the document's buffer ----

namespace {

// The made flag keeps the destructor from releasing a buffer that was not set up.
struct DocFrag {
  FragBuffer buf;
  bool made = false;
  ~DocFrag() {
    if (made) FreeFragBuffer(buf);
  }
};

}  // namespace

// Each call allocates a new pixel block, with undefined contents until Clear. Neither Retarget nor
// FreeFragBuffer frees pixels, so on success their release is left to the caller.
FragBuffer* GetFragBuffer(SceneDoc& doc, int32_t w, int32_t h) {
  if (w < 0 || h < 0 || w > 32767 || h > 32767) return nullptr;
  auto* pix = static_cast<int32_t*>(std::malloc(static_cast<size_t>(std::max(1, w * h)) * 4));
  if (!pix) return nullptr;
  if (!doc.fragPart) doc.fragPart = std::make_shared<DocFrag>();
  DocFrag& f = *static_cast<DocFrag*>(doc.fragPart.get());
  bool ok;
  if (!f.made) {
    // After a failure made stays false, so the next call sets the buffer up from scratch.
    ok = f.made = NewFragBuffer(f.buf, pix, w, h, w);
  } else {
    ok = f.buf.Retarget(pix, w, h, w);
  }
  if (!ok) {
    std::free(pix);
    return nullptr;
  }
  return &f.buf;
}
