// Painting a mesh's strokes onto its texture's alpha: each stroke is resampled
// into dabs a fifth of the brush radius apart, the 16 x 16 tiles its dabs reach
// (and, for a closed stroke, every tile of its bounding rectangle) are painted
// in parallel, each texel by its distance to the stroke's nearby segments.
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/meshaxs.h"
#include "mesh/meshint.h"
#include "mesh/meshtexture.h"
#include "numeric/cuspline.h"
#include "numeric/winding.h"
#include "scene/doc.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"

namespace zv {

namespace {

// Turns mesh strokes into alpha in a buffer of four floats per texel. PaintMeshStrokes hands one
// stroke at a time to a single reused MTGPaintTask, since each stroke blends over the alpha the
// one before left behind. Paint scales the points to texels, resamples them into pts_, derives
// segments, picks the tiles and then starts the workers; that order matters because each step
// reads members the previous one filled. While workers run they only read those members, and each
// tile owns its own texels, so no locking is needed.
constexpr int32_t kTile = 16;

// A tile column or row from a texel coordinate, kept in range for far-off points.
int32_t TexelCell(double v) { return static_cast<int32_t>(std::clamp(v, -1e9, 1e9)); }

// first and last bound the dab indexes reaching the tile; the starting values form an empty range.
// inside marks a tile of a closed stroke's rectangle, which can need painting even when no dab
// reaches it.
struct PaintTile {
  int32_t first = INT_MAX, last = INT_MIN, inside = 0;
};

// One stroke over the tiles it reaches.
class MTGPaintTask final : public ParallelTask {
 public:
  MTGPaintTask(float* texels, int32_t w, int32_t h) : tex_(texels), w_(w), h_(h) {
    // Rounding up keeps the partial tiles at the right and bottom edges: a width of 40 gives 55 /
    // 16 = 3 columns, the last only 8 texels wide.
    tx_ = (w + kTile - 1) / kTile, ty_ = (h + kTile - 1) / kTile;
    tiles_.resize(static_cast<size_t>(tx_) * ty_);
  }

  // Paints one stroke given in texture coordinates.
  void Paint(const StrokeHeader& s, const std::vector<Point>& uv, ParallelTaskPool* pool) {
    strength_ = s.dens;
    // A hardness of 1 or more would divide by zero: a hard edge.
    hard_ = std::min(static_cast<double>(s.sharp), 0.999);
    // The size is relative to the larger side, so the brush stays round in texels: 0.01 on a 2048
    // by 1024 texture gives a radius of 20.48.
    r_ = static_cast<double>(s.sz) * std::max(w_, h_);
    // Written as a negated test so that a NaN radius is turned away along with zero and negative
    // ones.
    if (!(r_ > 0) || !std::isfinite(r_) || uv.empty()) return;
    reach_ = static_cast<int32_t>(std::ceil(r_));
    invR_ = 1 / r_, invSoft_ = 1 / (1 - hard_);
    std::vector<Point> in(uv.size());
    // Coordinates 0 to 1 span texel 0 to the last texel, so PaintTileAt can compare integer x and
    // y with these points directly.
    for (size_t i = 0; i < uv.size(); ++i) in[i] = Point((w_ - 1) * uv[i].x, (h_ - 1) * uv[i].y);
    if (s.keyt == 1)
      Straight(in);
    else if (s.keyt == 0)
      Smooth(in);
    else
      return;
    if (pts_.empty()) return;
    Segments();
    MarkTiles();
    if (todo_.empty()) return;
    if (pool)
      pool->Run(*this, 0, static_cast<int>(todo_.size()), 1);
    else
      RunParallel(*this, 0, static_cast<int>(todo_.size()), 1);
  }

  void Run(int first, int count, int worker) override {
    (void)worker;
    for (int i = first; i < first + count; ++i) PaintTileAt(todo_[static_cast<size_t>(i)]);
  }

 private:
  // left carries the distance to the next dab across corners. With a spacing of 2 and a first
  // segment of 5, dabs fall at 2 and 4, the corner is added as a point of its own, and left
  // becomes 1, so the next dab lies 1 past the corner. Keeping the input points also preserves an
  // end point equal to the start, which MarkTiles looks for.
  void Straight(const std::vector<Point>& in) {
    pts_.clear();
    const double spacing = 0.2 * r_;
    pts_.push_back(in[0]);
    Point at = in[0];
    double left = spacing;
    for (size_t i = 1; i < in.size(); ++i) {
      const double dx = in[i].x - at.x, dy = in[i].y - at.y;
      double togo = std::sqrt(dx * dx + dy * dy);
      if (togo > 0) {
        const double ux = dx / togo, uy = dy / togo;
        while (togo > left) {
          at = Point(at.x + left * ux, at.y + left * uy);
          pts_.push_back(at);
          togo -= left;
          left = spacing;
        }
      }
      at = in[i];
      pts_.push_back(at);
      left -= togo;
    }
  }

  void Smooth(const std::vector<Point>& in) {
    pts_.clear();
    if (in.size() < 2) {
      pts_ = in;
      return;
    }
    // Knots along the chord length; repeated points add no length.
    std::vector<double> s, x, y;
    s.push_back(0), x.push_back(in[0].x), y.push_back(in[0].y);
    for (size_t i = 1; i < in.size(); ++i) {
      const double d = std::hypot(in[i].x - x.back(), in[i].y - y.back());
      // Skipping repeats keeps the knots strictly increasing, as the spline needs. If all points
      // coincide, one knot remains, pts_ stays empty and Paint stops.
      if (d <= 0) continue;
      s.push_back(s.back() + d), x.push_back(in[i].x), y.push_back(in[i].y);
    }
    const double total = s.back();
    if (s.size() < 2 || !(total > 0)) return;
    const int32_t k = static_cast<int32_t>(s.size());
    std::vector<double> x2(s.size()), y2(s.size());
    CuSplineSetup(s.data(), x.data(), k, x2.data());
    CuSplineSetup(s.data(), y.data(), k, y2.data());
    // Rounding up keeps the steps at or below a fifth of the radius: length 9 with radius 10 gives
    // n = 5 and a step of 1.8.
    const int32_t n = static_cast<int32_t>(std::ceil(total / (0.2 * r_)));
    for (int32_t j = 1; j <= n; ++j) {
      const double t = total * j / n;
      pts_.emplace_back(CuSplineEval(s.data(), x.data(), x2.data(), k, t),
                        CuSplineEval(s.data(), y.data(), y2.data(), k, t));
    }
  }

  void Segments() {
    const size_t k = pts_.size();
    dir_.assign(k == 1 ? 1 : k - 1, Point(0, 0));
    len_.assign(dir_.size(), 0);
    // A single dab becomes a zero-length segment with a made-up unit direction. Left at (0, 0), it
    // would be skipped in PaintTileAt like the segments between coinciding points.
    if (k == 1) {
      dir_[0] = Point(1, 0);
      return;
    }
    for (size_t i = 0; i + 1 < k; ++i) {
      const double dx = pts_[i + 1].x - pts_[i].x, dy = pts_[i + 1].y - pts_[i].y;
      const double l = std::sqrt(dx * dx + dy * dy);
      len_[i] = l;
      if (l > 0) dir_[i] = Point(dx / l, dy / l);
    }
  }

  void MarkTiles() {
    std::fill(tiles_.begin(), tiles_.end(), PaintTile());
    const int32_t n = static_cast<int32_t>(pts_.size());
    closed_ = n >= 3 && pts_[0].x == pts_[n - 1].x && pts_[0].y == pts_[n - 1].y;
    int32_t bx0 = INT_MAX, by0 = INT_MAX, bx1 = INT_MIN, by1 = INT_MIN;
    for (int32_t j = 0; j < n; ++j) {
      const double x = pts_[j].x, y = pts_[j].y;
      const int32_t c0 = std::max(0, TexelCell(std::floor(x - reach_)) / kTile);
      // Adding 15 before dividing may take in one tile too many, which costs time but changes
      // nothing, as texels beyond the radius get no coverage.
      const int32_t c1 = std::min(tx_ - 1, (TexelCell(std::ceil(x + reach_)) + 15) / kTile);
      const int32_t r0 = std::max(0, TexelCell(std::floor(y - reach_)) / kTile);
      const int32_t r1 = std::min(ty_ - 1, (TexelCell(std::ceil(y + reach_)) + 15) / kTile);
      if (c0 > c1 || r0 > r1) continue;
      bx0 = std::min(bx0, c0), bx1 = std::max(bx1, c1), by0 = std::min(by0, r0), by1 = std::max(by1, r1);
      for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c) {
          PaintTile& t = tiles_[static_cast<size_t>(r) * tx_ + c];
          t.first = std::min(t.first, j), t.last = std::max(t.last, j);
        }
    }
    // The middle of a closed stroke may be out of reach of its dabs, so the whole rectangle is
    // queued and the winding test decides texel by texel.
    if (closed_ && bx0 <= bx1)
      for (int32_t r = by0; r <= by1; ++r)
        for (int32_t c = bx0; c <= bx1; ++c) tiles_[static_cast<size_t>(r) * tx_ + c].inside = 1;
    todo_.clear();
    for (size_t i = 0; i < tiles_.size(); ++i)
      if (tiles_[i].last >= tiles_[i].first || tiles_[i].inside) todo_.push_back(static_cast<int32_t>(i));
  }

  void PaintTileAt(int32_t index) {
    const PaintTile& t = tiles_[static_cast<size_t>(index)];
    const int32_t n = static_cast<int32_t>(pts_.size());
    // Segment k joins dabs k and k + 1, so the segment ending at the first dab counts too, and the
    // last valid segment is n - 2. With 5 dabs and a range of 2 to 4, segments 1 to 3 are tested.
    // A tile marked only as inside has an empty range, so the loop is passed over.
    const int32_t lo = std::max(t.first - 1, 0);
    int32_t hi = t.last;
    if (n > 1 && hi == n - 1) --hi;
    const int32_t x0 = (index % tx_) * kTile, y0 = (index / tx_) * kTile;
    const int32_t x1 = std::min(w_, x0 + kTile), y1 = std::min(h_, y0 + kTile);
    for (int32_t y = y0; y < y1; ++y)
      for (int32_t x = x0; x < x1; ++x) {
        double e = 0;
        double best = INFINITY;
        for (int32_t k = lo; k <= hi; ++k) {
          const Point& d = dir_[static_cast<size_t>(k)];
          if (d.x == 0 && d.y == 0) continue;
          const Point& p = pts_[static_cast<size_t>(k)];
          const double b = std::clamp((x - p.x) * d.x + (y - p.y) * d.y, 0.0, len_[static_cast<size_t>(k)]);
          const double qx = x - (p.x + b * d.x), qy = y - (p.y + b * d.y);
          best = std::min(best, qx * qx + qy * qy);
        }
        if (best < INFINITY) {
          const double dist = std::sqrt(best) * invR_;
          // Full coverage up to the hard fraction of the radius, then a straight fall to 0 at the
          // rim: with hardness 0.5, a distance of 0.75 gives 0.25 * 2 = 0.5.
          const double c = dist <= hard_ ? 1 : dist < 1 ? (1 - dist) * invSoft_ : 0;
          e = c * strength_;
        }
        if (t.inside && WindingNumber(Point(x, y), pts_.data(), n - 1) != 0)
          e = strength_ > 0 ? std::max(e, strength_) : std::min(e, strength_);
        float& a = tex_[4 * (static_cast<size_t>(y) * w_ + x) + 3];
        // Positive strength moves alpha towards 1, negative strength towards 0. Alpha 0.4 becomes
        // 0.7 with e = 0.5, and 0.2 with e = -0.5; e = 0 leaves it alone.
        a = static_cast<float>(strength_ >= 0 ? (1 - e) * a + e : (1 + e) * a);
      }
  }

  float* tex_;
  int32_t w_, h_, tx_, ty_;
  std::vector<PaintTile> tiles_;
  std::vector<int32_t> todo_;
  double strength_ = 0, hard_ = 0, r_ = 0, invR_ = 0, invSoft_ = 0;
  int32_t reach_ = 0;
  bool closed_ = false;
  std::vector<Point> pts_, dir_;
  std::vector<double> len_;
};

}  // namespace

void PaintMeshStrokes(SceneDoc& doc, int32_t mesh, float* texels, int32_t w, int32_t h, bool lastOnly,
                      ParallelTaskPool* pool) {
  if (!texels || w <= 0 || h <= 0) return;
  const int32_t ns = NStrokes(doc, mesh);
  const int32_t np = MeshRow(doc, mesh).ListCount(MESH_STROKEPOS);
  MTGPaintTask task(texels, w, h);
  std::vector<Point> uv;
  for (int32_t k = lastOnly ? ns - 1 : 0; k < ns; ++k) {
    // With lastOnly and no strokes the loop starts at -1, which is still below ns.
    if (k < 0) continue;
    const StrokeHeader s = GetStroke(doc, mesh, k);
    // Comparing against np - s.cnt avoids the overflow that s.start + s.cnt could have.
    if (s.cnt <= 0 || s.start < 0 || s.start > np - s.cnt) continue;
    uv.resize(static_cast<size_t>(s.cnt));
    const MeshRow row(doc, mesh);
    for (int32_t i = 0; i < s.cnt; ++i) uv[static_cast<size_t>(i)] = row.StrokePoint(s.start + i);
    task.Paint(s, uv, pool);
  }
}

}  // namespace zv
