#include "viewmodel/base/camlasso.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <immintrin.h>

#include "foundation/cpufeat.h"

#include "scene/actobj.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "tracking/runtrk.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"
#include "tracking/trkrow.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

bool Near(double v) { return std::isfinite(v) && std::fabs(v) <= kLassoFar; }

// The winding step of one edge, the rule of the blip code's WindingNumber:
// upward crossings with the point on their left count +1, downward ones with
// the point on their right -1.
inline int32_t Crossing(double x0, double y0, double x1, double y1, double x, double y) {
  const double side = (x1 - x0) * (y - y0) - (x - x0) * (y1 - y0);
  // Without branches: the crossings of random points are unpredictable.
  const bool up = (y0 <= y) & (y1 > y) & (side > 0);
  const bool down = (y0 > y) & (y1 <= y) & (side < 0);
  return static_cast<int32_t>(up) - static_cast<int32_t>(down);
}

// The winding number of each point over every edge (x0, y0, x1, y1 each).
void DirectWindingPlain(const double* edges, int32_t ne, const double* xs, const double* ys, int32_t n,
                        int32_t* wn) {
  for (int32_t i = 0; i < n; ++i) {
    int32_t w = 0;
    for (int32_t k = 0; k < ne; ++k) {
      const double* e = edges + 4 * k;
      w += Crossing(e[0], e[1], e[2], e[3], xs[i], ys[i]);
    }
    wn[i] = w;
  }
}

// The same four points at a time. The side test takes Crossing's products
// and differences one by one (no fused multiply-add), so each sign is the
// scalar code's.
__attribute__((target("avx2"))) void DirectWindingAvx2(const double* edges, int32_t ne, const double* xs,
                                                       const double* ys, int32_t n, int32_t* wn) {
  int32_t i = 0;
  const __m256d zero = _mm256_setzero_pd();
  for (; i + 4 <= n; i += 4) {
    const __m256d x = _mm256_loadu_pd(xs + i), y = _mm256_loadu_pd(ys + i);
    __m256i w = _mm256_setzero_si256();
    for (int32_t k = 0; k < ne; ++k) {
      const double* e = edges + 4 * k;
      const __m256d x0 = _mm256_set1_pd(e[0]), y0 = _mm256_set1_pd(e[1]);
      const __m256d x1 = _mm256_set1_pd(e[2]), y1 = _mm256_set1_pd(e[3]);
      const __m256d side = _mm256_sub_pd(_mm256_mul_pd(_mm256_sub_pd(x1, x0), _mm256_sub_pd(y, y0)),
                                         _mm256_mul_pd(_mm256_sub_pd(x, x0), _mm256_sub_pd(y1, y0)));
      const __m256d up = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(y0, y, _CMP_LE_OQ), _mm256_cmp_pd(y1, y, _CMP_GT_OQ)),
                                       _mm256_cmp_pd(side, zero, _CMP_GT_OQ));
      const __m256d down = _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(y0, y, _CMP_GT_OQ), _mm256_cmp_pd(y1, y, _CMP_LE_OQ)),
                                         _mm256_cmp_pd(side, zero, _CMP_LT_OQ));
      // A true lane is all ones: -1 as a 64-bit integer.
      w = _mm256_add_epi64(_mm256_sub_epi64(w, _mm256_castpd_si256(up)), _mm256_castpd_si256(down));
    }
    alignas(32) int64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), w);
    for (int j = 0; j < 4; ++j) wn[i + j] = static_cast<int32_t>(lanes[j]);
  }
  DirectWindingPlain(edges, ne, xs + i, ys + i, n - i, wn + i);
}

// Three distinct points at least among the first n.
bool ThreeDistinct(const Point* pts, int32_t n) {
  int32_t distinct = 1;
  const Point a = pts[0];
  Point b = a;
  for (int32_t i = 1; i < n && distinct < 3; ++i) {
    const Point& p = pts[i];
    if (p.x == a.x && p.y == a.y) continue;
    if (distinct == 1) {
      b = p, distinct = 2;
    } else if (!(p.x == b.x && p.y == b.y)) {
      distinct = 3;
    }
  }
  return distinct >= 3;
}

// Each edge's bands: those its half-open height range meets, edge by edge
// band after band. Band b's edges are spans[start[b]] up to spans[start[b + 1]].
void EdgeBands(const Point* pts, int32_t n, const std::vector<double>& rows, std::vector<uint32_t>& start,
               std::vector<int32_t>& spans) {
  const size_t B = rows.size() - 1;
  std::vector<int32_t> from(static_cast<size_t>(n)), to(static_cast<size_t>(n));
  start.assign(B + 1, 0);
  for (int32_t i = 0; i < n; ++i) {
    const Point& p = pts[i];
    const Point& q = pts[(i + 1) % n];
    const double lo = std::min(p.y, q.y), hi = std::max(p.y, q.y);
    from[size_t(i)] = static_cast<int32_t>(std::upper_bound(rows.begin(), rows.end(), lo) - rows.begin()) - 1;
    to[size_t(i)] = static_cast<int32_t>(std::lower_bound(rows.begin(), rows.end(), hi) - rows.begin()) - 1;
    if (p.y == q.y) to[size_t(i)] = -1;  // a level edge never crosses
    for (int32_t bb = from[size_t(i)]; bb <= to[size_t(i)]; ++bb) ++start[size_t(bb) + 1];
  }
  for (size_t bb = 0; bb < B; ++bb) start[bb + 1] += start[bb];
  spans.assign(start.back(), 0);
  std::vector<uint32_t> put(start.begin(), start.end() - 1);
  for (int32_t i = 0; i < n; ++i)
    for (int32_t bb = from[size_t(i)]; bb <= to[size_t(i)]; ++bb) spans[put[size_t(bb)]++] = i;
}

// An edge within a band: its sign, whether it spans the band, and where
// it lies across, widened by a margin far above the rounding of the
// interpolation and of the side test (which is sure of its sign for a
// point further than about 1e-15 of the edge's width from the edge).
struct Piece {
  int32_t edge, sign;
  bool spans, sure;
  double lo, hi, margin;
};

// The pieces within the band [ylo, yhi) of the edges first up to last.
void BandPieces(const Point* pts, int32_t n, const int32_t* first, const int32_t* last, double ylo, double yhi,
                std::vector<Piece>& pieces) {
  pieces.clear();
  for (const int32_t* at = first; at != last; ++at) {
    const int32_t i = *at;
    const Point& p = pts[i];
    const Point& q = pts[(i + 1) % n];
    const double lo = std::min(p.y, q.y), hi = std::max(p.y, q.y);
    const double ya = std::max(lo, ylo), yb = std::min(hi, yhi);
    auto xAt = [&](double y) { return p.x + (q.x - p.x) * ((y - p.y) / (q.y - p.y)); };
    const double xa = xAt(ya), xb = xAt(yb);
    const double margin = 1e-9 * (std::fabs(p.x) + std::fabs(q.x)) + 1e-150;
    Piece c;
    c.edge = i;
    c.sign = q.y > p.y ? 1 : -1;
    c.spans = lo <= ylo && yhi <= hi;
    c.lo = std::max(std::min(p.x, q.x), std::min(xa, xb) - margin);
    c.hi = std::min(std::max(p.x, q.x), std::max(xa, xb) + margin);
    c.margin = margin;
    // Far from underflow: the side test's sign is then sure at the margin.
    c.sure = std::min(hi - lo, yhi - ylo) * margin > 1e-280;
    pieces.push_back(c);
  }
}

// A band's cells across: their span, how many, and the bounds of the points
// a cell can get (past the rounding of its look-up).
struct BandCells {
  double x0 = 0, x1 = 0, scale = 0;
  int32_t cols = 1;
  std::vector<double> lefts, rights;

  void Lay(const std::vector<Piece>& pieces, double minX, double maxX) {
    x0 = maxX, x1 = minX;
    for (const Piece& c : pieces) x0 = std::min(x0, c.lo), x1 = std::max(x1, c.hi);
    const double width = x1 - x0;
    const double slack = 1e-9 * (std::fabs(x0) + std::fabs(x1));
    int32_t spanning = 0;
    for (const Piece& c : pieces) spanning += c.spans ? 1 : 0;
    cols = std::clamp<int32_t>(2 * spanning, 1, 64);
    if (!(width > 1e-100) || !(slack > 1e-150)) cols = 1;
    scale = cols > 1 ? cols / width : 0;
    lefts.resize(size_t(cols));
    rights.resize(size_t(cols));
    for (int32_t c = 0; c < cols; ++c) {
      lefts[size_t(c)] = c == 0 ? -HUGE_VAL : x0 + c / scale - slack;
      rights[size_t(c)] = c == cols - 1 ? HUGE_VAL : x0 + (c + 1) / scale + slack;
    }
  }
  double Left(int32_t c) const { return lefts[size_t(c)]; }
  double Right(int32_t c) const { return rights[size_t(c)]; }
  // The cell of a point at x, as the tests find it.
  int32_t CellOf(double x) const {
    return cols > 1 ? std::min(static_cast<int32_t>((std::clamp(x, x0, x1) - x0) * scale), cols - 1) : 0;
  }
  // Per piece: cells [0, r) lie clear to its left, cells [l, cols) clear
  // to its right. A spanning piece counts in the first and is near the
  // cells between; a partial one is tested by every cell before l.
  void Reach(const Piece& c, int32_t& r, int32_t& l) const {
    r = 0, l = cols;
    if (!c.sure || cols == 1) return;
    // Both from the cells of the ends, then exactly by the bounds.
    r = CellOf(c.lo);
    while (r < cols && Right(r) + c.margin < c.lo) ++r;
    while (r > 0 && !(Right(r - 1) + c.margin < c.lo)) --r;
    l = std::max(CellOf(c.hi) + 1, r);
    while (l > r && Left(l - 1) - c.margin > c.hi) --l;
    while (l < cols && !(Left(l) - c.margin > c.hi)) ++l;
  }
};

// A partial piece's edge and the first cell clear to its right.
struct PartialReach {
  int32_t l, edge;
};

}  // namespace

// Working space of the bands' construction, kept from band to band.
struct LassoPolygon::BandScratch {
  std::vector<Piece> pieces;
  BandCells cells;
  std::vector<int32_t> diff;
  std::vector<uint32_t> count;
  std::vector<PartialReach> partials;
};

LassoPolygon::LassoPolygon(const Point* pts, int32_t n) {
  if (!pts || n < 3) return;
  for (int32_t i = 0; i < n; ++i)
    if (!Near(pts[i].x) || !Near(pts[i].y)) return;
  if (!ThreeDistinct(pts, n)) return;
  usable_ = true;
  minX_ = maxX_ = pts[0].x;
  minY_ = maxY_ = pts[0].y;
  for (int32_t i = 1; i < n; ++i) {
    minX_ = std::min(minX_, pts[i].x), maxX_ = std::max(maxX_, pts[i].x);
    minY_ = std::min(minY_, pts[i].y), maxY_ = std::max(maxY_, pts[i].y);
  }
  // A level polygon: no point is in its box.
  if (!(maxY_ > minY_)) return;
  if (n <= kLassoDirectEdges) {
    direct_.reserve(4 * static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const Point& p = pts[i];
      const Point& q = pts[(i + 1) % n];
      direct_.insert(direct_.end(), {p.x, p.y, q.x, q.y});
    }
  }
  const int32_t B = PlaceRows(pts, n);
  FillLook(B);
  std::vector<uint32_t> start;
  std::vector<int32_t> spans;
  EdgeBands(pts, n, rows_, start, spans);
  bands_.resize(size_t(B));
  cells_.clear();
  edges_.clear();
  partial_.clear();
  BandScratch scratch;
  for (int32_t bb = 0; bb < B; ++bb) FillBand(bb, pts, n, start, spans, scratch);
  cells_.push_back(Cell{0, static_cast<uint32_t>(edges_.size()), 0});
  // The tests read a cell's first two edges whether it has them or not.
  edges_.push_back(Edge{0, 0, 0, 0});
  edges_.push_back(Edge{0, 0, 0, 0});
}

// Band edges at the vertices' heights, or at evenly spaced ones of them.
int32_t LassoPolygon::PlaceRows(const Point* pts, int32_t n) {
  std::vector<double> ys(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) ys[size_t(i)] = pts[i].y;
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  const int32_t heights = static_cast<int32_t>(ys.size());
  // Each band holds every edge spanning it: with many long edges, fewer
  // bands keep that to about kLassoPieces pieces (a band then has more
  // edges ending within it, tested by all its points).
  double cover = 0;  // how many bands' heights the edges span, in box heights
  for (int32_t i = 0; i < n; ++i) cover += std::fabs(pts[(i + 1) % n].y - pts[i].y);
  cover /= maxY_ - minY_;
  const double fit = std::isfinite(cover) && cover > 0 ? kLassoPieces / cover : double(kLassoBands);
  const int32_t B = std::min({heights - 1, kLassoBands, std::max(64, static_cast<int32_t>(std::min(fit, 1e9)))});
  rows_.resize(size_t(B) + 1);
  for (int32_t k = 0; k <= B; ++k)
    rows_[size_t(k)] = ys[size_t(static_cast<int64_t>(k) * (heights - 1) / B)];
  return B;
}

// The look-up from a height to the lowest band that may hold it, fine
// enough that few slots hold the bottom of another band.
void LassoPolygon::FillLook(int32_t B) {
  const int32_t slots = std::clamp(8 * B, 1, 4096);
  lookScale_ = slots / (maxY_ - minY_);
  if (!std::isfinite(lookScale_)) lookScale_ = 0;
  auto slot = [&](double y) {
    return static_cast<int32_t>(std::clamp((y - minY_) * lookScale_, 0.0, double(slots - 1)));
  };
  // A point of slot j in band t has slot(rows_[t + 1]) >= j, the slot
  // being monotonic in the height: the lowest such band is a safe start.
  look_.resize(size_t(slots));
  for (int32_t j = 0, t = 0; j < slots; ++j) {
    while (t < B - 1 && slot(rows_[size_t(t) + 1]) < j) ++t;
    look_[size_t(j)] = Slot{rows_[size_t(t) + 1], t};
  }
}

void LassoPolygon::FillBand(int32_t bb, const Point* pts, int32_t n, const std::vector<uint32_t>& start,
                            const std::vector<int32_t>& spans, BandScratch& s) {
  BandPieces(pts, n, spans.data() + start[size_t(bb)], spans.data() + start[size_t(bb) + 1], rows_[size_t(bb)],
             rows_[size_t(bb) + 1], s.pieces);
  Band& band = bands_[size_t(bb)];
  band.cell = static_cast<uint32_t>(cells_.size());
  BandCells& bc = s.cells;
  bc.Lay(s.pieces, minX_, maxX_);
  const int32_t cols = bc.cols;
  band.x0 = cols > 1 ? bc.x0 : 0;
  band.x1 = cols > 1 ? bc.x1 : 0;
  band.scale = bc.scale;
  band.cols = cols;
  s.diff.assign(size_t(cols) + 1, 0);
  s.count.assign(size_t(cols) + 1, 0);
  // The band's partial pieces, furthest reaching first: a cell tests the
  // first of them, as many as reach past it.
  s.partials.clear();
  for (const Piece& c : s.pieces) {
    int32_t r, l;
    bc.Reach(c, r, l);
    if (c.spans) {
      s.diff[0] += c.sign, s.diff[size_t(r)] -= c.sign;
      for (int32_t k = r; k < l; ++k) ++s.count[size_t(k)];
    } else {
      s.partials.push_back({l, c.edge});
    }
  }
  std::sort(s.partials.begin(), s.partials.end(), [](const PartialReach& u, const PartialReach& v) { return u.l > v.l; });
  band.partial = static_cast<uint32_t>(partial_.size());
  for (const PartialReach& pr : s.partials) {
    const Point& p = pts[pr.edge];
    const Point& q = pts[(pr.edge + 1) % n];
    partial_.push_back(Edge{p.x, p.y, q.x, q.y});
  }
  const uint32_t first = static_cast<uint32_t>(edges_.size());
  int32_t base = 0;
  uint32_t next = first;
  size_t reaching = s.partials.size();
  for (int32_t k = 0; k < cols; ++k) {
    base += s.diff[size_t(k)];
    while (reaching > 0 && s.partials[reaching - 1].l <= k) --reaching;
    cells_.push_back(Cell{base, next, static_cast<uint32_t>(reaching)});
    next += s.count[size_t(k)];
  }
  edges_.resize(next);
  std::vector<uint32_t>& fill = s.count;
  for (int32_t k = 0; k < cols; ++k) fill[size_t(k)] = cells_[band.cell + size_t(k)].first;
  for (const Piece& c : s.pieces) {
    if (!c.spans) continue;
    int32_t r, l;
    bc.Reach(c, r, l);
    const Point& p = pts[c.edge];
    const Point& q = pts[(c.edge + 1) % n];
    for (int32_t k = r; k < l; ++k) edges_[fill[size_t(k)]++] = Edge{p.x, p.y, q.x, q.y};
  }
}

int32_t LassoPolygon::BandWinding(double x, double y) const {
  // The band: the look-up's start, seldom a step or more up.
  const int32_t j = static_cast<int32_t>(std::clamp((y - minY_) * lookScale_, 0.0, double(look_.size() - 1)));
  const Slot& slot = look_[size_t(j)];
  int32_t b = slot.band;
  if (y >= slot.top) {
    const double* row = rows_.data();
    do ++b;
    while (y >= row[b + 1]);
  }
  const Band& band = bands_[size_t(b)];
  const double xc = std::clamp(x, band.x0, band.x1);
  const int32_t c = std::min(static_cast<int32_t>((xc - band.x0) * band.scale), band.cols - 1);
  const Cell* cell = cells_.data() + band.cell + c;
  const uint32_t near = cell[1].first - cell[0].first;
  const Edge* e = edges_.data() + cell[0].first;
  // Most cells have up to two edges: those are counted without a branch on
  // how many there are.
  int32_t wn = cell->base;
  wn += Crossing(e[0].x0, e[0].y0, e[0].x1, e[0].y1, x, y) & -static_cast<int32_t>(near > 0);
  wn += Crossing(e[1].x0, e[1].y0, e[1].x1, e[1].y1, x, y) & -static_cast<int32_t>(near > 1);
  for (uint32_t k = 2; k < near; ++k) wn += Crossing(e[k].x0, e[k].y0, e[k].x1, e[k].y1, x, y);
  // Edges that end within the band (only with more heights than bands).
  const Edge* pe = partial_.data() + band.partial;
  for (uint32_t k = 0; k < cell->partial; ++k) wn += Crossing(pe[k].x0, pe[k].y0, pe[k].x1, pe[k].y1, x, y);
  return wn;
}

void LassoPolygon::WindingOfBoxed(const double* xs, const double* ys, int32_t n, int32_t* wn) const {
  if (!direct_.empty()) {
    const int32_t ne = static_cast<int32_t>(direct_.size() / 4);
    if (CpuFeatures & CPU_AVX2)
      DirectWindingAvx2(direct_.data(), ne, xs, ys, n, wn);
    else
      DirectWindingPlain(direct_.data(), ne, xs, ys, n, wn);
    return;
  }
  for (int32_t i = 0; i < n; ++i) wn[i] = BandWinding(xs[i], ys[i]);
}

int32_t LassoChunk(int32_t n, int32_t workers) {
  if (workers <= 0 || n <= 0) return std::max(n, 1);
  const int64_t per = 16 * static_cast<int64_t>(workers);
  const int64_t chunk = (static_cast<int64_t>(n) + per - 1) / per;
  return static_cast<int32_t>(std::max<int64_t>(32, chunk));
}

CamLassoTask::CamLassoTask(SceneDoc& doc, Map3DCamView& mapper, int32_t object, const LassoPolygon& polygon,
                           int32_t frame, bool ctrl, bool onlyVisible3D)
    : doc_(doc),
      axs_(Trk(doc)),
      mapper_(mapper),
      polygon_(polygon),
      frame_(frame),
      ctrl_(ctrl),
      onlyVisible3D_(onlyVisible3D) {
  trackerTable_ = SceneTableAt(doc, A_TRACKER);
  const int32_t rows = trackerTable_ ? trackerTable_->Count() : 0;
  const NodeHdr* list = object >= 0 ? RowRead(doc, A_OBJECT, object).Attr(OBJ_TRACKERS) : nullptr;
  if (list && list->Type() == DT_LIS) {
    const ListHdr* l = static_cast<const ListHdr*>(list);
    const int32_t n = l->Count();
    // Entries of another type or length name no row.
    const int32_t* ids = l->Elem_Type() == DT_INT && l->Elem_Len() == 4 ? static_cast<const int32_t*>(l->Data()) : nullptr;
    trackers_.resize(static_cast<size_t>(n), -1);
    for (int32_t i = 0; i < n && ids; ++i) {
      const int32_t t = ids[i];
      // A row that does not exist stays in the list (the mask keeps its
      // place) and is never marked.
      trackers_[static_cast<size_t>(i)] = t >= 0 && t < rows ? t : -1;
    }
  }
  if (ctrl_ && object >= 0) pose_ = TrkObjPose(doc, object, frame);
  const size_t bytes = (trackers_.size() + 63) / 64 * 64;
  if (bytes) {
    mask_.reset(static_cast<uint8_t*>(std::aligned_alloc(64, bytes)));
    if (!mask_) throw std::bad_alloc();
    std::memset(mask_.get(), 0, bytes);
  }
}

void CamLassoTask::Run(int first, int count, int worker) {
  (void)worker;
  if (!polygon_.Usable()) return;
  uint8_t* mask = mask_.get();
  // Two passes a block: the scene reads gather each tracker's candidate
  // positions, then the inside tests run over them. The reads then take no
  // branch that depends on where a point lies, so the processor runs ahead
  // over many trackers' cache misses instead of losing them to a mispredicted
  // inside test.
  constexpr int kBlock = 256;
  Point pts[kBlock][2];
  uint8_t has[kBlock];  // bit 0: pts[k][0] (the projection), bit 1: pts[k][1]
  const int end = first + count;
  TrkRowPass pass(trackerTable_, trackers_.data(), first, end, frame_, ctrl_);
  for (int from = first; from < end; from += kBlock) {
    const int m = std::min(kBlock, end - from);
    for (int k = 0; k < m; ++k) {
      const int i = from + k;
      const TrkRowRead r = pass.Next();
      has[k] = 0;
      // Both slots are read by the gather below, taken or not.
      pts[k][0] = pts[k][1] = Point(0, 0);
      const int32_t t = trackers_[static_cast<size_t>(i)];
      if (t < 0) continue;
      if (!pass.Shown()) continue;
      Point p;
      double fom = 0;
      const uint32_t S = pass.Frame(axs_, p, fom);
      const bool valid = (S & TRK_VALID) != 0;
      uint8_t h = 0;
      if (ctrl_ && !(onlyVisible3D_ && !valid)) {
        Vector w;
        if (r.SolvedWorld(axs_, pose_, w) && mapper_.ProjectNdc(w, pts[k][0])) h |= 1;
      }
      if (valid) {
        pts[k][1] = p, h |= 2;
      } else if (!pass.Locked() && PredictTrkPos(axs_, t, frame_, pts[k][1])) {
        h |= 2;
      }
      has[k] = h;
    }
    // The inside tests: the points in the polygon's box are gathered first
    // without a branch on the box test (which random points take at random),
    // then only they are counted.
    uint16_t at[2 * kBlock];  // 2 k + j: pts[k][j]
    double xs[2 * kBlock], ys[2 * kBlock];
    int n = 0;
    for (int k = 0; k < m; ++k) {
      const uint8_t h = has[k];
      mask[from + k] = 0;
      for (int j = 0; j < 2; ++j) {
        const Point& q = pts[k][j];
        at[n] = static_cast<uint16_t>(2 * k + j);
        xs[n] = q.x, ys[n] = q.y;
        n += ((h >> j) & 1) && polygon_.InBox(q.x, q.y);
      }
    }
    int32_t wn[2 * kBlock];
    polygon_.WindingOfBoxed(xs, ys, n, wn);
    for (int j = 0; j < n; ++j) mask[from + (at[j] >> 1)] |= wn[j] != 0 ? 1 : 0;
  }
}

void RunCamLassoTask(CamLassoTask& task, ParallelTaskPool* pool) {
  const int32_t n = task.Count();
  if (n == 0) return;
  const int32_t workers = pool ? pool->Workers() : ParallelWorkerCount();
  if (workers <= 0) {
    task.Run(0, n, 0);
    return;
  }
  const int32_t chunk = LassoChunk(n, workers);
  if (pool)
    pool->Run(task, 0, n, chunk);
  else
    RunParallel(task, 0, n, chunk);
}

std::vector<int32_t> LassoedTrackers(SceneDoc& doc, Map3DCamView& mapper, int32_t object,
                                     const std::vector<Point>& polygon, int32_t frame, bool ctrl, bool onlyVisible3D,
                                     ParallelTaskPool* pool) {
  std::vector<int32_t> out;
  const LassoPolygon poly(polygon);
  if (!poly.Usable()) return out;
  CamLassoTask task(doc, mapper, object, poly, frame, ctrl, onlyVisible3D);
  RunCamLassoTask(task, pool);
  // Without a branch on the mask bytes (0 or 1): every row is written, and
  // kept when its byte is 1.
  const uint8_t* m = task.Mask();
  const int32_t* rows = task.Trackers().data();
  const int32_t n = task.Count();
  out.resize(static_cast<size_t>(n));
  int32_t* to = out.data();
  size_t kept = 0;
  for (int32_t i = 0; i < n; ++i) {
    to[kept] = rows[i];
    kept += m[i];
  }
  out.resize(kept);
  return out;
}

void SelectTrackers(SceneDoc& doc, const std::vector<int32_t>& trackers) {
  TrkAxs& axs = Trk(doc);
  for (const int32_t t : trackers) axs.SetTrkSelected(t, true);
}

int32_t MakeLassoRect(std::vector<Point>& polygon, int32_t mode, int32_t setting) {
  const bool rect = mode < 0 ? setting != 0 : mode != 0;
  const size_t n = polygon.size();
  if (rect && (n == 2 || n == 5)) {
    const Point a = polygon.front(), b = polygon.back();
    polygon = {Point(a.x, a.y), Point(a.x, b.y), Point(b.x, b.y), Point(b.x, a.y)};
  }
  return static_cast<int32_t>(polygon.size());
}

namespace {

struct RotoKey {
  int32_t isKey;
  float x, y;
};
static_assert(sizeof(RotoKey) == 12, "roto keys are stored as 12 bytes");

// A spline track's position at the frame: its record there (the last one
// past the end); false without records.
bool SplineTrackAt(const SceneDoc& doc, int32_t s, int32_t k, int32_t frame, Point& out) {
  if (doc.GetSafeType(A_SPLINK, s, k) != DT_LIS) return false;
  const int32_t n = doc.GetCount(A_SPLINK, s, k);
  if (n <= 0) return false;
  const int32_t f = std::clamp(frame, 0, n - 1);
  if (doc.GetSafeType(A_SPLINK, s, k, f) != DT_ROTOKEY) return false;
  RotoKey key{};
  doc.GetValue(DT_ROTOKEY, &key, sizeof key, A_SPLINK, s, k, f);
  out = Point(key.x, key.y);
  return true;
}

double SplineAspect(const SceneDoc& doc, int32_t s) {
  const int32_t shot = doc.GetSafeType(A_SPLINE, s, SPLINE_SHOT) == DT_INT ? doc.GetInt(A_SPLINE, s, SPLINE_SHOT) : -1;
  const double a = ShotRow(doc, shot).Aspect(1.0);
  return std::isfinite(a) && a > 0 ? a : 1.0;
}

}  // namespace

int32_t LassoSplinePoints(SceneDoc& doc, int32_t s, const std::vector<Point>& polygon, int32_t frame,
                          LassoSplineMode mode) {
  if (s < 0 || s >= doc.GetSafeCount(A_SPLINE) || doc.GetSafeType(A_SPLINE, s) != DT_NOD) return -1;
  const LassoPolygon poly(polygon);
  const double a = SplineAspect(doc, s);
  const int32_t tracks = doc.GetSafeType(A_SPLINK, s) == DT_NOD ? doc.GetCount(A_SPLINK, s) : 0;
  int32_t inside = 0;
  for (int32_t k = 2; k < tracks; ++k) {
    Point p;
    const bool in = SplineTrackAt(doc, s, k, frame, p) && poly.Inside(p.x / a, p.y);
    inside += in ? 1 : 0;
    if (mode == LASSO_REPLACE)
      doc.SetInt(in ? 1 : 0, A_SPLINE, s, SPLINE_CPSEL, k);
    else if (in)
      doc.SetInt(mode == LASSO_ADD ? 1 : 0, A_SPLINE, s, SPLINE_CPSEL, k);
  }
  return inside;
}

// ---------------------------------------------------------------- the camera view's lasso drag

void CamLassoBegin(SceneDoc& doc, int32_t object, const Point& first) {
  doc.BeginUndo();
  if (object != doc.activeObject && object >= 0) SetActiveObject(doc, object);
  Trk(doc).ClearTrkSelection();
  doc.MarkSubUndo();
  UiState(doc).lassoPts.assign(1, first);
}

CamLassoEnd CamLassoDecideEnd(size_t points, bool ctrl) {
  if (points >= 2) return {CAMLASSO_SELECTED, "Lasso Selection"};
  if (ctrl) return {CAMLASSO_NOTHING, nullptr};
  return {CAMLASSO_CLEARED, "Clear Selection"};
}

CamLassoEnd CamLassoFinish(SceneDoc& doc, bool ctrl) {
  const CamLassoEnd end = CamLassoDecideEnd(UiState(doc).lassoPts.size(), ctrl);
  if (end.kind == CAMLASSO_SELECTED) UiState(doc).lastLasso = UiState(doc).lassoPts;
  // Lassoed trackers are the selection: the item current before (a light,
  // an object) is current no longer.
  if (end.kind == CAMLASSO_SELECTED && Trk(doc).NSelected() > 0) ClearCurrentThing(doc);
  if (end.label) doc.AcceptUndo(end.label);
  else doc.AbandonUndo();
  UiState(doc).lassoPts.clear();
  return end;
}

void CamLassoAbandon(SceneDoc& doc) {
  UiState(doc).lassoPts.clear();
  doc.AbandonUndo();
}
