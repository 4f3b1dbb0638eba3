// Crossing queries against 100 000 stored segments: the segment quadtree
// beside a GEOS STRtree query whose candidates get GEOS's exact intersection
// test. Short segments like projected outline edges, and longer queries.
// Rounds alternate ours and GEOS's; ratios are GEOS's time per query over
// ours (above 1: ours is faster), min and median over the rounds. The
// machine may be shared: figures are under load.
//   bench_reproject_segcache [rounds]        (default 5)
#ifdef ZV_HAVE_GEOS
#include <geos_c.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <utility>
#include <vector>

#include "benchreport.h"
#include "reproject/vsegcache.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Each pair holds two indices into pts, the form in which BuildPairs takes its segments.
struct Segs {
  std::vector<Point> pts;
  std::vector<std::pair<int32_t, int32_t>> pairs;
};

// First ends are uniform over [-1, 1]^2 and second ends are offset by up to len on each axis, so a
// segment near the border may reach a little outside the square.
Segs Random(std::mt19937_64& rng, int n, double len) {
  std::uniform_real_distribution<double> u(-1, 1);
  Segs s;
  for (int i = 0; i < n; ++i) {
    const Point a(u(rng), u(rng));
    s.pts.push_back(a);
    s.pts.push_back(Point(a.x + len * u(rng), a.y + len * u(rng)));
    // No points are shared between segments: segment 3 owns points 6 and 7.
    s.pairs.emplace_back(2 * i, 2 * i + 1);
  }
  return s;
}

#ifdef ZV_HAVE_GEOS
// The state of one query, passed through the tree's void pointer to Visit.
struct GeosQuery {
  GEOSContextHandle_t ctx;
  const GEOSGeometry* query;
  int found;
};

// The tree calls this for candidates whose boxes overlap the query's. It cannot stop the walk, so
// after the first hit it merely skips the costly exact test. The comparison with 1 matters because
// GEOS returns 2 on an error.
void Visit(void* item, void* user) {
  auto* q = static_cast<GeosQuery*>(user);
  if (!q->found && GEOSIntersects_r(q->ctx, q->query, static_cast<const GEOSGeometry*>(item)) == 1) q->found = 1;
}

// The line string takes over the coordinate sequence, so only the returned geometry is left for
// the caller to destroy.
GEOSGeometry* Line(GEOSContextHandle_t ctx, const Point& a, const Point& b) {
  GEOSCoordSequence* cs = GEOSCoordSeq_create_r(ctx, 2, 2);
  GEOSCoordSeq_setXY_r(ctx, cs, 0, a.x, a.y);
  GEOSCoordSeq_setXY_r(ctx, cs, 1, b.x, b.y);
  return GEOSGeom_createLineString_r(ctx, cs);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::mt19937_64 rng(7);
  // Stored once outside the loop, so both query lengths run against the same segments.
  const Segs stored = Random(rng, 100000, 0.01);
  for (const double qlen : {0.01, 0.1}) {
    const Segs queries = Random(rng, 200000, qlen);
    const int nq = int(queries.pairs.size());
    VSegCache cache;
    cache.EmptyBox();
    auto t0 = Clock::now();
    cache.BuildPairs(stored.pts.data(), stored.pairs.data(), int32_t(stored.pairs.size()));
    const double ourBuild = Seconds(t0);
#ifdef ZV_HAVE_GEOS
    GEOSContextHandle_t ctx = GEOS_init_r();
    std::vector<GEOSGeometry*> lines, qlines;
    t0 = Clock::now();
    GEOSSTRtree* tree = GEOSSTRtree_create_r(ctx, 10);
    for (const auto& [a, b] : stored.pairs) {
      lines.push_back(Line(ctx, stored.pts[size_t(a)], stored.pts[size_t(b)]));
      // The geometry serves both as the box to index and as the item Visit gets back. The tree
      // does not own it, so lines must outlive the tree.
      GEOSSTRtree_insert_r(ctx, tree, lines.back(), lines.back());
    }
    // An STRtree is packed on its first query. Without this throwaway probe that cost would fall
    // into the first round's query time instead of geosBuild.
    GEOSGeometry* probe = Line(ctx, Point(0, 0), Point(0, 0));
    GEOSSTRtree_query_r(ctx, tree, probe, [](void*, void*) {}, nullptr);  // builds the tree
    GEOSGeom_destroy_r(ctx, probe);
    const double geosBuild = Seconds(t0);
    // Made after the build clock is read and before the rounds, so neither timing includes
    // converting the queries.
    for (const auto& [a, b] : queries.pairs) qlines.push_back(Line(ctx, queries.pts[size_t(a)], queries.pts[size_t(b)]));
#endif
    std::vector<double> ratio;
    double ours = 1e30, theirs = 1e30;
    int ourHits = 0, geosHits = 0;
    for (int r = 0; r < rounds; ++r) {
      t0 = Clock::now();
      ourHits = 0;
      // Our query takes plain points and returns a number; zero or above counts as one crossed
      // query, however many segments it meets.
      for (const auto& [a, b] : queries.pairs)
        ourHits += cache.FindCrossing(queries.pts[size_t(a)], queries.pts[size_t(b)], false) >= 0;
      const double ot = Seconds(t0);
      ours = std::min(ours, ot);
#ifdef ZV_HAVE_GEOS
      t0 = Clock::now();
      geosHits = 0;
      for (GEOSGeometry* q : qlines) {
        // A fresh record for each query, since a found left at 1 would make Visit skip every test.
        GeosQuery gq{ctx, q, 0};
        GEOSSTRtree_query_r(ctx, tree, q, Visit, &gq);
        geosHits += gq.found;
      }
      const double gt = Seconds(t0);
      theirs = std::min(theirs, gt);
      ratio.push_back(gt / ot);
#endif
    }
    std::printf("100000 segments of length <= 0.01, %d queries of length <= %.2f: build ours %.4f s", nq, qlen,
                ourBuild);
#ifdef ZV_HAVE_GEOS
    std::printf(", GEOS %.4f s | per query ours %.3f us, GEOS %.3f us | crossed %d / %d\n", geosBuild,
                ours / nq * 1e6, theirs / nq * 1e6, ourHits, geosHits);
    ReportRatios("  crossing queries, GEOS STRtree", ratio);
    for (GEOSGeometry* g : qlines) GEOSGeom_destroy_r(ctx, g);
    // The tree goes before the stored lines because it holds pointers to them, and the context
    // goes last because every destroy call needs it.
    GEOSSTRtree_destroy_r(ctx, tree);
    for (GEOSGeometry* g : lines) GEOSGeom_destroy_r(ctx, g);
    GEOS_finish_r(ctx);
#else
    std::printf(" | per query ours %.3f us, crossed %d (no GEOS to compare)\n", ours / nq * 1e6, ourHits);
#endif
    std::fflush(stdout);
  }
  return 0;
}
