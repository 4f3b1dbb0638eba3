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

double FragReciprocal[256];
int32_t FragSpanPath = -1;

namespace {

std::once_flag gRecipOnce;

void BuildReciprocals() {
  FragReciprocal[0] = 0;
  for (int n = 1; n < 256; ++n) FragReciprocal[n] = 1.0 / n;
}

inline double Recip(int64_t n) { return n < 256 ? FragReciprocal[n] : 1.0 / static_cast<double>(n); }

constexpr int32_t kEmptyLo = 1 << 30, kEmptyHi = -(1 << 30);

void ResetBoxes(FragBuffer& b) {
  for (int32_t l = 0; l < b.lanes; ++l) {
    int32_t* box = b.laneBoxes + 4 * l;
    box[0] = box[1] = kEmptyLo;
    box[2] = box[3] = kEmptyHi;
  }
}

bool AllocDepth(FragBuffer& b, int64_t floats) {
  std::free(b.depth);
  b.depth = nullptr;
  b.depthCapacity = 0;
  if (floats <= 0) floats = 16;
  if (floats > INT32_MAX) return false;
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
  b.lastRow = pixels && h > 0 ? pixels + static_cast<int64_t>(h - 1) * stride : nullptr;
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
  b = FragBuffer();
  if (width < 0 || height < 0 || width > 32767 || height > 32767) return false;
  b.pool = pool ? pool : ParallelPool();
  b.lanes = std::max(1, b.pool ? b.pool->Workers() : 0);
  b.buckets = 16;
  while (b.buckets < 2 * b.lanes) b.buckets *= 2;
  b.bucketMask = b.buckets - 1;
  SetTarget(b, pixels, width, height, stride);
  b.laneBoxes = static_cast<int32_t*>(std::calloc(static_cast<size_t>(b.lanes) * 4, sizeof(int32_t)));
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
  ParallelTaskPool* pool = b.pool;
  b = FragBuffer();
  b.pool = pool;
}

bool FragBuffer::Retarget(int32_t* pix, int32_t w, int32_t h, int32_t strd) {
  if (w < 0 || h < 0 || w > 32767 || h > 32767) return false;
  SetTarget(*this, pix, w, h, strd);
  const int64_t need = static_cast<int64_t>(h) * depthStride;
  if (need >= depthCapacity) return AllocDepth(*this, need);
  return true;
}

void FragBuffer::Clear() {
  for (int32_t y = 0; y < height; ++y) {
    if (lastRow) std::memset(lastRow - static_cast<int64_t>(y) * stride, 0, static_cast<size_t>(width) * 4);
    float* d = depth + static_cast<int64_t>(y) * depthStride;
    std::fill(d, d + width, kFragClearDepth);
  }
  ResetBoxes(*this);
}

void FragBuffer::AddSpan(int32_t x0, int32_t x1, int32_t y, double z0, double z1, int32_t color, int32_t kind,
                         int32_t lane) {
  if (y < 0 || y >= height) return;
  ZV_ASSERT_TEXT(static_cast<uint32_t>(lane) < static_cast<uint32_t>(lanes), "(unsigned int)idx < (unsigned int)cnt");
  if (static_cast<uint32_t>(lane) >= static_cast<uint32_t>(lanes)) return;
  const int32_t cx0 = std::max(x0, 0), cx1 = std::min(x1, width - 1);
  if (cx1 < cx0) return;
  double start, step;
  if (x0 == x1) {
    start = std::min(z0, z1);
    step = 0;
  } else {
    // Depths are interpolated at the clamped ends, so clipping never moves them.
    step = (z1 - z0) * Recip(static_cast<int64_t>(x1) - x0);
    start = z0 + step * (cx0 - x0);
  }
  int32_t* box = laneBoxes + 4 * lane;
  box[0] = std::min(box[0], cx0);
  box[1] = std::min(box[1], y);
  box[2] = std::max(box[2], cx1);
  box[3] = std::max(box[3], y);
  FragSpanList& l = lists[lane * buckets + (y & bucketMask)];
  const int32_t page = l.count / kFragPageSpans, slot = l.count % kFragPageSpans;
  if (page >= l.pageCount) {
    if (l.pageCount == l.pageCapacity) {
      const int32_t cap = l.pageCapacity + std::max(256, l.pageCount * 3 / 8);
      auto* grown = static_cast<FragSpan**>(std::realloc(l.pages, static_cast<size_t>(cap) * sizeof(FragSpan*)));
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
  s.y = static_cast<int16_t>(y);
  s.len = static_cast<int16_t>(cx1 - cx0 + 1);
  s.kind = static_cast<int16_t>(kind);
  ++l.count;
}

void FragBuffer::RenderBucket(int32_t bucket) {
  FragSpanKernel kern = ChooseFragKernel(FragSpanPath);
  for (int32_t lane = 0; lane < lanes; ++lane) {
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
  for (int64_t i = 0; i < static_cast<int64_t>(lanes) * buckets; ++i) lists[i].count = 0;
}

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

// Δ * i / n rounded to the nearest integer, ties to even.
inline int32_t StepRound(int32_t delta, int32_t i, int32_t n) {
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(delta) * i * Recip(n)));
}

struct Edge {
  int32_t x, dx, n;  // start x, x change over n rows
  double z, dz;      // start depth, depth change over n rows
  int32_t X(int32_t i) const { return x + StepRound(dx, i, n); }
  double Z(int32_t i) const { return z + dz * i * Recip(n); }
};

Edge MakeEdge(const FragVertex& a, const FragVertex& b) {
  return Edge{a.x, b.x - a.x, b.y - a.y, a.z, static_cast<double>(b.z) - a.z};
}
// Stepped from b upwards (offsets count rows above b).
Edge MakeEdgeUp(const FragVertex& b, const FragVertex& a) {
  return Edge{b.x, a.x - b.x, b.y - a.y, b.z, static_cast<double>(a.z) - b.z};
}

}  // namespace

void FragTriangle(FragBuffer& b, const FragVertex v[3], int32_t color, int32_t kind, int32_t lane) {
  FragVertex s[3] = {v[0], v[1], v[2]};
  auto before = [](const FragVertex& p, const FragVertex& q) { return p.y < q.y || (p.y == q.y && p.x < q.x); };
  if (before(s[1], s[0])) std::swap(s[0], s[1]);
  if (before(s[2], s[1])) std::swap(s[1], s[2]);
  if (before(s[1], s[0])) std::swap(s[0], s[1]);
  const FragVertex &t = s[0], &m = s[1], &o = s[2];
  if (o.y < 0 || t.y >= b.height) return;
  if (t.y == o.y) {
    b.AddSpan(t.x, m.x, t.y, t.z, m.z, color, kind, lane);
    b.AddSpan(m.x, o.x, t.y, m.z, o.z, color, kind, lane);
    return;
  }
  const int32_t yLo = std::max(t.y, 0), yHi = std::min(o.y, b.height - 1);
  auto spanBetween = [&](const Edge& l, int32_t il, const Edge& r, int32_t ir, int32_t y) {
    b.AddSpan(l.X(il), r.X(ir), y, l.Z(il), r.Z(ir), color, kind, lane);
  };
  if (t.y == m.y) {  // flat top: t left of m
    const Edge e1 = MakeEdge(t, o), e2 = MakeEdge(m, o);
    for (int32_t y = yLo; y <= yHi; ++y) spanBetween(e1, y - t.y, e2, y - t.y, y);
    return;
  }
  if (m.y == o.y) {  // flat bottom: m left of o
    const Edge e1 = MakeEdge(t, m), e2 = MakeEdge(t, o);
    for (int32_t y = yLo; y <= yHi; ++y) spanBetween(e1, y - t.y, e2, y - t.y, y);
    return;
  }
  const Edge lng = MakeEdge(t, o);
  const bool longLeft = lng.X(m.y - t.y) < m.x;
  const Edge up = MakeEdge(t, m);
  for (int32_t y = yLo; y <= std::min(m.y, yHi); ++y) {
    const int32_t i = y - t.y;
    if (longLeft)
      spanBetween(lng, i, up, i, y);
    else
      spanBetween(up, i, lng, i, y);
  }
  const Edge lngUp = MakeEdgeUp(o, t), low = MakeEdgeUp(o, m);
  for (int32_t y = std::max(m.y + 1, yLo); y <= yHi; ++y) {
    const int32_t i = o.y - y;
    if (longLeft)
      spanBetween(lngUp, i, low, i, y);
    else
      spanBetween(low, i, lngUp, i, y);
  }
}

namespace {

void Line(FragBuffer& b, FragVertex p, FragVertex q, int32_t color, int32_t kind, int32_t lane) {
  const int32_t ax = std::abs(q.x - p.x), ay = std::abs(q.y - p.y);
  if (ay < ax) {
    if (ay == 0) {
      if (p.x > q.x) std::swap(p, q);
      b.AddSpan(p.x, q.x, p.y, p.z, q.z, color, kind, lane);
      return;
    }
    if (p.x > q.x) std::swap(p, q);
    if (q.x < 0 || p.x >= b.width) return;
    const int32_t dx = q.x - p.x, dy = q.y - p.y;
    const double dz = static_cast<double>(q.z) - p.z;
    const int32_t i0 = std::max(0, -p.x), i1 = std::min(dx, b.width - 1 - p.x);
    int32_t runStart = i0, runRow = p.y + StepRound(dy, i0, dx);
    for (int32_t i = i0 + 1; i <= i1 + 1; ++i) {
      const int32_t row = i <= i1 ? p.y + StepRound(dy, i, dx) : INT32_MIN;
      if (row != runRow) {
        const int32_t last = i - 1;
        b.AddSpan(p.x + runStart, p.x + last, runRow, p.z + dz * runStart * Recip(dx), p.z + dz * last * Recip(dx),
                  color, kind, lane);
        runStart = i;
        runRow = row;
      }
    }
    return;
  }
  if (p.y > q.y) std::swap(p, q);
  if (q.y < 0 || p.y >= b.height) return;
  const int32_t dx = q.x - p.x, dy = q.y - p.y;
  const double dz = static_cast<double>(q.z) - p.z;
  const int32_t i0 = std::max(0, -p.y), i1 = std::min(dy, b.height - 1 - p.y);
  for (int32_t i = i0; i <= i1; ++i) {
    const int32_t x = dy > 0 ? p.x + StepRound(dx, i, dy) : p.x;
    const double z = dy > 0 ? p.z + dz * i * Recip(dy) : p.z;
    b.AddSpan(x, x, p.y + i, z, z, color, kind, lane);
  }
}

void PlusPoint(FragBuffer& b, int32_t x, int32_t y, float z, int32_t size, int32_t color, int32_t kind, int32_t lane) {
  b.AddSpan(x, x, y, z, z, color, kind, lane);
  if (size <= 1) return;
  b.AddSpan(x, x, y - 1, z, z, color, kind, lane);
  b.AddSpan(x - 1, x - 1, y, z, z, color, kind, lane);
  b.AddSpan(x + 1, x + 1, y, z, z, color, kind, lane);
  b.AddSpan(x, x, y + 1, z, z, color, kind, lane);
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

struct DocFrag {
  FragBuffer buf;
  bool made = false;
  ~DocFrag() {
    if (made) FreeFragBuffer(buf);
  }
};

}  // namespace

FragBuffer* GetFragBuffer(SceneDoc& doc, int32_t w, int32_t h) {
  if (w < 0 || h < 0 || w > 32767 || h > 32767) return nullptr;
  auto* pix = static_cast<int32_t*>(std::malloc(static_cast<size_t>(std::max(1, w * h)) * 4));
  if (!pix) return nullptr;
  if (!doc.fragPart) doc.fragPart = std::make_shared<DocFrag>();
  DocFrag& f = *static_cast<DocFrag*>(doc.fragPart.get());
  bool ok;
  if (!f.made) {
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
