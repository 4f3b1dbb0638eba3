/*
 * Finds the plane that best fits a set of 3-D points by RANSAC. FitCardPlaneRansac derives an
 * inlier threshold from the points, gets index triples from CardTriples and has RANSACCardTask
 * score them, inline or on a pool. EvalCardPlane turns one triple into a refitted plane, and
 * CardPlaneBetter ranks the results both within a worker and between workers.
 */
#include "viewmodel/cardfit.h"

#include <algorithm>
#include <cmath>

#include "foundation/rrand48.h"
#include "numeric/matrix.h"

CardPlane EvalCardPlane(const int32_t tri[3], const std::vector<Vector>& p, double threshold) {
  CardPlane r;
  const Vector &A = p[static_cast<size_t>(tri[0])], &B = p[static_cast<size_t>(tri[1])],
               &C = p[static_cast<size_t>(tri[2])];
  Vector m = Cross(B - A, C - A);
  const double len = m.Length();
  // Coincident or collinear points give no normal. The negated test also catches NaN.
  if (!(len > 0) || !std::isfinite(len)) return r;
  m = m * (1 / len);
  const double e0 = Dot(m, A);
  const size_t n = p.size();
  r.flags.assign(n, 0);
  // The three defining points count as inliers even if rounding puts them just outside a tiny
  // threshold.
  for (int k = 0; k < 3; ++k) r.flags[static_cast<size_t>(tri[k])] = 1;
  int32_t count = 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::fabs(Dot(m, p[i]) - e0) <= threshold) r.flags[i] = 1;
    count += r.flags[i];
  }
  // Refit: (x, y, z, -1) . (a, b, c, e) = 0 over the inliers, with the
  // largest component of m held at 1.
  Matrix M(count + 1, 4), rhs(count + 1, 1), x(4, 1);
  int64_t row = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!r.flags[i]) continue;
    M(row, 0) = p[i].x, M(row, 1) = p[i].y, M(row, 2) = p[i].z, M(row, 3) = -1;
    ++row;
  }
  const int fixed = std::fabs(m.x) >= std::fabs(m.y) && std::fabs(m.x) >= std::fabs(m.z) ? 0
                    : std::fabs(m.y) >= std::fabs(m.z)                                    ? 1
                                                                                          : 2;
  // This extra row rules out the all-zero solution, which would satisfy the inlier rows exactly. A
  // normal near (0.1, 0.2, 0.97) gives fixed = 2, the z coefficient.
  M(row, fixed) = 1;
  rhs[row] = 1;
  if (M.SolveLeastSquares(x, rhs, 1e-6) < 0) return CardPlane();
  const Vector abc(x[0], x[1], x[2]);
  const double al = abc.Length();
  if (!(al > 0) || !std::isfinite(al)) return CardPlane();
  r.n = abc * (1 / al);
  // Scaled along with the normal so that Dot(n, p) = d still holds: (0, 0, 2) with 6 becomes (0,
  // 0, 1) with 3.
  r.d = x[3] / al;
  r.inliers = count;
  if (count >= 4) {
    double s = 0;
    for (size_t i = 0; i < n; ++i)
      if (r.flags[i]) s += (Dot(r.n, p[i]) - r.d) * (Dot(r.n, p[i]) - r.d);
    // Root of the squared residuals over count - 3: four inliers each off by 0.1 give sqrt(0.04 /
    // 1) = 0.2.
    r.score = std::sqrt(s / (count - 3));
  } else {
    const double a = (B - A).Length(), b = (C - B).Length(), c = (A - C).Length(), h = (a + b + c) / 2;
    // Three points fit exactly, so the score is minus the triangle's area by Heron's formula, and
    // larger triangles rank better. Sides 3, 4, 5 give h = 6 and a score of -6.
    r.score = -std::sqrt(std::max(0.0, h * (h - a) * (h - b) * (h - c)));
  }
  return r;
}

// More inliers win, then the lower score, then the lower triple index. The last rule makes the
// winner independent of how triples were split among workers.
bool CardPlaneBetter(const CardPlane& a, const CardPlane& b) {
  if (a.inliers != b.inliers) return a.inliers > b.inliers;
  if (a.score != b.score) return a.score < b.score;
  return a.triple >= 0 && (b.triple < 0 || a.triple < b.triple);
}

RANSACCardTask::RANSACCardTask(const std::vector<int32_t>& t, const std::vector<Vector>& p, double th, int32_t workers)
    : triples(t), points(p), threshold(th), best(static_cast<size_t>(std::max(1, workers))) {}

void RANSACCardTask::Run(int first, int count, int worker) {
  // Each worker number has its own slot, so no lock is needed as long as concurrent workers have
  // different numbers below best.size().
  CardPlane& mine = best[static_cast<size_t>(worker) % best.size()];
  for (int k = first; k < first + count; ++k) {
    CardPlane c = EvalCardPlane(&triples[3 * static_cast<size_t>(k)], points, threshold);
    c.triple = k;
    if (CardPlaneBetter(c, mine)) mine = std::move(c);
  }
}

const CardPlane& RANSACCardTask::Best() const {
  size_t b = 0;
  for (size_t i = 1; i < best.size(); ++i)
    if (CardPlaneBetter(best[i], best[b])) b = i;
  return best[b];
}

// Below 7 points every combination is listed, at most 20 for n = 6. From 7 up, 100 random triples
// are drawn, and the same triple may come up twice.
std::vector<int32_t> CardTriples(int32_t n, RRand48& rng) {
  std::vector<int32_t> t;
  if (n < 3) return t;
  if (n < 7) {
    for (int32_t i = 0; i < n; ++i)
      for (int32_t j = i + 1; j < n; ++j)
        for (int32_t k = j + 1; k < n; ++k) t.insert(t.end(), {i, j, k});
    return t;
  }
  // Scales a 31-bit random value to 0..n-1: 2^30 with n = 10 gives 5.
  auto draw = [&] { return static_cast<int32_t>(std::floor(rng.Next() * (1.0 / 2147483648.0) * n)); };
  for (int s = 0; s < 100; ++s) {
    int32_t a = draw(), b = draw(), c = draw();
    while (a == b || b == c || a == c) a = draw(), b = draw(), c = draw();
    t.insert(t.end(), {a, b, c});
  }
  return t;
}

bool FitCardPlaneRansac(const std::vector<Vector>& p, const Vector& C, bool useSelection, RRand48& rng, Vector& n,
                        double& d, std::vector<uint8_t>& flags, ParallelTaskPool* pool) {
  const int32_t count = static_cast<int32_t>(p.size());
  flags.assign(p.size(), 0);
  if (count < 3) return false;
  // With exactly three points there is one triple and nothing to reject, so the threshold is
  // simply huge.
  double threshold = 1e10;
  if (count > 3) {
    std::vector<double> r(p.size());
    Vector sum;
    std::vector<Vector> u(p.size());
    for (size_t i = 0; i < p.size(); ++i) {
      r[i] = (p[i] - C).Length();
      u[i] = r[i] > 0 ? (p[i] - C) * (1 / r[i]) : Vector();
      sum = sum + u[i];
    }
    const Vector m = sum.Length() > 0 ? sum * (1 / sum.Length()) : sum;
    std::vector<double> sorted = r;
    std::sort(sorted.begin(), sorted.end());
    const double R = sorted[sorted.size() / 2];
    double spread = 0;
    // The widest deviation from the mean direction, taken at the median distance R. If R is 10 and
    // the largest difference of directions is 0.5, spread is 5 and the threshold 0.1, or 0.2 with
    // useSelection.
    for (const Vector& ui : u) spread = std::max(spread, (ui * R - m * R).Length());
    threshold = spread * (useSelection ? 0.04 : 0.02);
  }
  const std::vector<int32_t> triples = CardTriples(count, rng);
  ParallelTaskPool* pp = pool ? pool : ParallelPool();
  const int workers = pp ? pp->Workers() : 0;
  RANSACCardTask task(triples, p, threshold, workers);
  const int nt = static_cast<int>(triples.size() / 3);
  if (workers <= 0) task.Run(0, nt, 0);
  else pp->Run(task, 0, nt, 1);
  const CardPlane& b = task.Best();
  // No triple gave a usable plane: n and d stay untouched and flags stay zero.
  if (b.inliers < 1) return false;
  n = b.n, d = b.d, flags = b.flags;
  return true;
}

RRand48& CardRandom() {
  // One generator shared by the callers; its sequence continues from call to call, so repeated
  // fits draw different triples.
  static RRand48 rng;
  return rng;
}
