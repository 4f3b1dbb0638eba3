#include "bundle/cnsterms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

constexpr double kH = 0.25;  // world size 4

Vector Bump(Vector v, int i, double e) {
  if (i == 0) v.x += e;
  if (i == 1) v.y += e;
  if (i == 2) v.z += e;
  return v;
}
double Comp(const Vector& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// Central difference of f with respect to the scaled position (world units x h).
Vector ScaledGradient(const std::function<double(const Vector&)>& f, const Vector& at) {
  const double e = 1e-5;
  Vector g;
  for (int i = 0; i < 3; ++i) {
    const double d = (f(Bump(at, i, e)) - f(Bump(at, i, -e))) / (2 * e) / kH;
    if (i == 0) g.x = d;
    if (i == 1) g.y = d;
    if (i == 2) g.z = d;
  }
  return g;
}

void ExpectVecNear(const Vector& a, const Vector& b, const char* what) {
  EXPECT_NEAR(a.x, b.x, 1e-6) << what;
  EXPECT_NEAR(a.y, b.y, 1e-6) << what;
  EXPECT_NEAR(a.z, b.z, 1e-6) << what;
}

// The residual of the n-th term of t, as a function of t's or its partner's position.
double TermR(CnsTrk t, CnsTrk partner, bool movePartner, const Vector& pos, size_t n, bool cons, bool ind) {
  if (movePartner) {
    partner.P = pos;
  } else {
    t.P = pos;
  }
  if (t.partner) t.partner = &partner;
  std::vector<CnsTerm> terms;
  TrackerConstraintTerms(t, 0, kH, cons, ind, terms);
  return terms.at(n).r;
}

}  // namespace

// Lock and link terms: g1 and g2 are minus the derivative of r with respect to the
// scaled positions; the distance and far terms carry the scaled gradient of the
// squared length (E |q|^2 and |P h|^2 / 2).
TEST(CnsTerms, GradientsAgainstCentralDifferences) {
  CnsTrk partner;
  partner.P = Vector(0.3, -1.2, 2.0);
  partner.col = 9;
  CnsTrk t;
  t.P = Vector(1.1, 0.4, -0.7);
  t.S = Vector(1.0, 0.5, -0.5);
  t.col = 3;
  struct Case { const char* name; int lock; bool hasPartner; int pObj; int pCol; double dist; bool far; size_t terms; };
  const Case cases[] = {
      {"lock", 5, false, -1, -1, 0, false, 2},
      {"link", 3, true, 1, 9, 0, false, 2},
      {"fixed link", 4, true, 2, -1, 0, false, 1},
      {"same-object link", 1, true, 0, 9, 0, false, 1},
  };
  for (const Case& c : cases) {
    CnsTrk a = t, p = partner;
    a.lockBits = c.lock;
    a.partner = c.hasPartner ? &p : nullptr;
    a.partnerObj = c.pObj;
    p.col = c.pCol;
    std::vector<CnsTerm> terms;
    TrackerConstraintTerms(a, 0, kH, true, false, terms);
    ASSERT_EQ(terms.size(), c.terms) << c.name;
    for (size_t n = 0; n < terms.size(); ++n) {
      const Vector g1 = ScaledGradient([&](const Vector& x) { return TermR(a, p, false, x, n, true, false); }, a.P);
      ExpectVecNear(terms[n].g1, g1 * -1.0, c.name);
      if (terms[n].col2 >= 0) {
        const Vector g2 = ScaledGradient([&](const Vector& x) { return TermR(a, p, true, x, n, true, false); }, p.P);
        ExpectVecNear(terms[n].g2, g2 * -1.0, c.name);
      }
    }
  }
  // Distance: g = d(E |q|^2) / d(P h), and minus that for the partner.
  {
    CnsTrk a = t, p = partner;
    a.partner = &p;
    a.partnerObj = 0;
    a.targetDist = 3.0;
    std::vector<CnsTerm> terms;
    TrackerConstraintTerms(a, 0, kH, true, false, terms);
    ASSERT_EQ(terms.size(), 1u);
    const double E = 0.35355339 / (kH * 3.0);
    auto sq = [&](const Vector& x) {
      const Vector q = (x - p.P) * kH;
      return E * (q.x * q.x + q.y * q.y + q.z * q.z);
    };
    ExpectVecNear(terms[0].g1, ScaledGradient(sq, a.P), "distance");
    ExpectVecNear(terms[0].g2, ScaledGradient(sq, a.P) * -1.0, "distance partner");
    EXPECT_EQ(terms[0].col2, 9);
  }
  // Far: g = d(|P h|^2 / 2) / d(P h).
  {
    CnsTrk a = t;
    a.far = true;
    std::vector<CnsTerm> terms;
    TrackerConstraintTerms(a, 0, kH, false, false, terms);
    ASSERT_EQ(terms.size(), 1u);
    auto half = [](const Vector& x) { return 0.5 * kH * kH * (x.x * x.x + x.y * x.y + x.z * x.z); };
    ExpectVecNear(terms[0].g1, ScaledGradient(half, a.P), "far");
  }
  // Path distance: g at F2 = minus the derivative of the weighted residual.
  const Vector p1(0, 1, 2), p2(3, -1, 4);
  const CnsTerm pd = PathDistanceTerm(p1, p2, 2.5, kH, 10);
  const Vector gp = ScaledGradient([&](const Vector& x) { return PathDistanceTerm(p1, x, 2.5, kH, 10).r; }, p2);
  ExpectVecNear(pd.g1, gp * -1.0, "path");
  EXPECT_DOUBLE_EQ(pd.w, 2.5);
}

// Residuals and weights of the listed cases.
TEST(CnsTerms, ResidualsAndWeights) {
  // X and Z locked, no partner, constraints off, object solved indirectly: two terms.
  CnsTrk t;
  t.P = Vector(1, 2, 3);
  t.S = Vector(2, 0, 1);
  t.lockBits = 5;
  t.col = 0;
  std::vector<CnsTerm> terms;
  TrackerConstraintTerms(t, 0, kH, false, true, terms);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_DOUBLE_EQ(terms[0].r, (2 - 1) * kH);
  EXPECT_DOUBLE_EQ(terms[1].r, (1 - 3) * kH);
  EXPECT_EQ(terms[0].w + terms[1].w, 2.0);
  terms.clear();
  TrackerConstraintTerms(t, 0, kH, false, false, terms);
  EXPECT_TRUE(terms.empty());  // constraints off, not indirect

  // A partner on the same object with distance 0: no distance term, links stay.
  CnsTrk p;
  p.P = Vector(1, 1, 1);
  p.col = 6;
  CnsTrk l = t;
  l.partner = &p;
  l.partnerObj = 0;
  l.lockBits = 2;
  terms.clear();
  TrackerConstraintTerms(l, 0, kH, true, false, terms);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_NEAR(terms[0].r, -(2 - 1) * kH * 0.707107, 1e-15);
  // The distance term does not count an indirect object without constraints.
  l.targetDist = 8;
  terms.clear();
  TrackerConstraintTerms(l, 0, kH, false, true, terms);
  ASSERT_EQ(terms.size(), 1u);
  // An inactive partner cancels the links.
  p.active = false;
  terms.clear();
  TrackerConstraintTerms(l, 0, kH, false, true, terms);
  EXPECT_TRUE(terms.empty());

  // A far tracker at exactly the world size: residual 0, weight 1.
  CnsTrk f;
  f.far = true;
  f.P = Vector(0, 0, -4);
  terms.clear();
  TrackerConstraintTerms(f, 0, kH, true, false, terms);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0].r, 0.0);
  EXPECT_EQ(terms[0].w, 1.0);

  // Path frames at one position: residual D h u, zero gradient.
  const CnsTerm pd = PathDistanceTerm(Vector(1, 1, 1), Vector(1, 1, 1), 2.0, kH, 16);
  EXPECT_DOUBLE_EQ(pd.r, 2.0 * kH * 2.0);
  EXPECT_EQ(pd.g1.x, 0.0);
  EXPECT_EQ(pd.g1.z, 0.0);
}

TEST(CnsTerms, BlocksAndDiagonalRules) {
  const int n = 12;
  std::vector<double> m(n * n, 0.0), rhs(n, 0.0);
  CnsTerm c;
  c.r = 0.5;
  c.g1 = Vector(1, 2, 3);
  c.g2 = Vector(-1, 0, 4);
  c.col1 = 6;
  c.col2 = 0;
  AddConstraintBlocks(m.data(), n, rhs.data(), c);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rhs[6 + i], Comp(c.g1, i) * 0.5);
    EXPECT_EQ(rhs[i], Comp(c.g2, i) * 0.5);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(m[(6 + i) * n + 6 + j], Comp(c.g1, i) * Comp(c.g1, j));
      EXPECT_EQ(m[i * n + j], Comp(c.g2, i) * Comp(c.g2, j));
      EXPECT_EQ(m[(6 + i) * n + j], Comp(c.g1, i) * Comp(c.g2, j));  // lower triangle
      EXPECT_EQ(m[i * n + 6 + j], 0.0);                              // upper left alone
    }
  }
  // No column: nothing.
  std::vector<double> before = m;
  CnsTerm none = c;
  none.col1 = -1;
  AddConstraintBlocks(m.data(), n, rhs.data(), none);
  EXPECT_EQ(m, before);

  // Diagonals: active keeps observed elements, fills zeros; inactive always adds.
  std::vector<double> d(n * n, 0.0);
  d[3 * n + 3] = 5.0;
  CnsTrk act;
  act.col = 3;
  RegularizeTrackerDiagonal(d.data(), n, act);
  EXPECT_EQ(d[3 * n + 3], 5.0);
  EXPECT_EQ(d[4 * n + 4], 1.0);
  EXPECT_EQ(d[5 * n + 5], 1.0);
  CnsTrk off;
  off.active = false;
  off.col = 3;
  RegularizeTrackerDiagonal(d.data(), n, off);
  EXPECT_EQ(d[3 * n + 3], 6.0);
  EXPECT_EQ(d[4 * n + 4], 2.0);
  CnsTrk nocol;
  nocol.col = -1;
  RegularizeTrackerDiagonal(d.data(), n, nocol);
}
