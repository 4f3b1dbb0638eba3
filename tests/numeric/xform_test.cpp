/*
 * Checks the transform and Euler-angle code against identities, round trips and values worked by
 * hand. Most of the angle tests loop over one table that ties each rotation order to its builder,
 * its angle extractor and its nearest-angle function, so one test body serves all four orders.
 * Builders and extractors work in radians while the nearest-angle functions work in degrees, so
 * results cross between them through a factor of kDeg. Random inputs come from fixed seeds, so a
 * failure repeats from run to run.
 */
#include "numeric/xform.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "numeric/matrix.h"
#include "support/expect_assert.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

using RotFn = void (Transform::*)(const Vector&);
using AnglesFn = Vector (*)(const Transform&);
using NearestFn = Vector (*)(const Vector&, const Vector&);

// Both index fields pick a component of the angle vector (0 x, 1 y, 2 z), not a position in the
// order's letters: YXZ turns about X second, so its mid is 0.
struct Order {
  const char* name;
  int number;
  RotFn rot;
  AnglesFn angles;
  NearestFn nearest;
  int mid;  // component of the middle angle
  int zeroAtPole;  // component returned as 0 in gimbal lock
};

// A row's position must equal its number, because some tests index the table directly, such as
// kOrders[1] for XYZ.
const Order kOrders[] = {
    {"ZXY", 0, &Transform::RotFromAnglesZXY, &AnglesZXY, &NearestAnglesZXY, 0, 2},
    {"XYZ", 1, &Transform::RotFromAnglesXYZ, &AnglesXYZ, &NearestAnglesXYZ, 1, 0},
    {"ZYX", 2, &Transform::RotFromAnglesZYX, &AnglesZYX, &NearestAnglesZYX, 1, 2},
    {"YXZ", 3, &Transform::RotFromAnglesYXZ, &AnglesYXZ, &NearestAnglesYXZ, 0, 1},
};

// Returns a reference so that tests can overwrite one angle in place; an index other than 0 or 1
// gives z.
double& Comp(Vector& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }

Transform Rot(const Order& o, const Vector& a) {
  Transform t;
  (t.*o.rot)(a);
  return t;
}

Transform RandomTransform(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(-kPi, kPi), v(-5, 5);
  Transform t;
  t.RotFromAnglesXYZ(Vector(u(rng), u(rng) / 2, u(rng)));
  // Non-uniform scale and shear keep it general but invertible.
  t.m[0][0] *= 1.5;
  // With a rotation's determinant of 1, the scale can only add to it, the shear takes at most 0.3
  // and their product at most 0.15, so the determinant stays above 0.5 and the inverse is well
  // conditioned.
  t.m[1][2] += 0.3;
  t.SetRow(3, Vector(v(rng), v(rng), v(rng)));
  return t;
}

// Compares rows 0 to 2 and the origin in row 3 with an absolute tolerance per element. A NaN fails
// too, since it is within no tolerance.
void ExpectNearTransform(const Transform& a, const Transform& b, double tol, const char* what = "") {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tol) << what << " row " << i << " col " << j;
}

void ExpectNearVector(const Vector& a, const Vector& b, double tol, const char* what = "") {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

TEST(Transform, ElementaryRotationsAreRightHandedRowVectorForm) {
  Transform t;
  t.RotFromAnglesXYZ(Vector(90 * kDeg, 0, 0));
  // The tolerance is needed even here: the cosine of the double nearest 90 degrees is about 6e-17,
  // not zero.
  ExpectNearVector(Vector(0, 1, 0) * t, Vector(0, 0, 1), 1e-15, "X turns Y to Z");
  t.RotFromAnglesXYZ(Vector(0, 90 * kDeg, 0));
  ExpectNearVector(Vector(0, 0, 1) * t, Vector(1, 0, 0), 1e-15, "Y turns Z to X");
  t.RotFromAnglesXYZ(Vector(0, 0, 90 * kDeg));
  ExpectNearVector(Vector(1, 0, 0) * t, Vector(0, 1, 0), 1e-15, "Z turns X to Y");
}

TEST(Transform, OrdersComposeElementaryRotationsInTheirLetterOrder) {
  const Vector a(0.3, -0.7, 1.9);
  Transform rx, ry, rz;
  rx.RotFromAnglesXYZ(Vector(a.x, 0, 0));
  ry.RotFromAnglesXYZ(Vector(0, a.y, 0));
  rz.RotFromAnglesXYZ(Vector(0, 0, a.z));
  // Vectors multiply from the left, so the leftmost factor acts first and the products read in the
  // same sequence as the letters. Three different angles make a swapped factor show up.
  ExpectNearTransform(Rot(kOrders[1], a), rx * ry * rz, 1e-15, "XYZ");
  ExpectNearTransform(Rot(kOrders[2], a), rz * ry * rx, 1e-15, "ZYX");
  ExpectNearTransform(Rot(kOrders[0], a), rz * rx * ry, 1e-15, "ZXY");
  ExpectNearTransform(Rot(kOrders[3], a), ry * rx * rz, 1e-15, "YXZ");
}

TEST(Transform, CompositionAppliesLeftThenRightAndInverseUndoes) {
  std::mt19937_64 rng(7);
  const Transform id;
  for (int k = 0; k < 20; ++k) {
    const Transform a = RandomTransform(rng), b = RandomTransform(rng), c = RandomTransform(rng);
    const Vector p(1.5, -2.0, 0.25);
    ExpectNearVector(p * (a * b), (p * a) * b, 1e-12, "a*b");
    ExpectNearTransform((a * b) * c, a * (b * c), 1e-12, "associative");
    ExpectNearTransform(Transform::Inverse(a) * a, id, 1e-12, "inv(a)*a");
    ExpectNearTransform(a * Transform::Inverse(a), id, 1e-12, "a*inv(a)");
    ExpectNearVector((p * a) * Transform::Inverse(a), p, 1e-12, "point round trip");
    // Directions ignore the origin.
    ExpectNearVector(RotateVector(p, a), p * a - a.Origin(), 1e-12, "direction");
  }
}

TEST(Transform, SingularRotationInvertsToZeros) {
  Transform t;
  t.SetRow(0, Vector(1, 2, 3));
  // Twice row 0, which makes the determinant zero. The origin is nonzero, so the check also proves
  // that row 3 of the result is cleared.
  t.SetRow(1, Vector(2, 4, 6));
  t.SetRow(2, Vector(0, 1, 0));
  t.SetRow(3, Vector(5, 6, 7));
  const Transform inv = Transform::Inverse(t);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(inv.m[i][j], 0.0);
}

TEST(Transform, FromMatrixTakesColumnsAsRows) {
  Matrix mat(3, 4);
  for (int k = 0; k < 12; ++k) mat[k] = k;
  const Transform t = Transform::FromMatrix(mat);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(t.m[i][j], mat(j, i));
  // The first has the right row count and the second the right column count, so each fails a
  // different half of the condition.
  Matrix sq(3, 3), big(4, 4);
  EXPECT_ZV_ASSERT(Transform::FromMatrix(sq), "mat.m == 3 && mat.n == 4");
  EXPECT_ZV_ASSERT(Transform::FromMatrix(big), "mat.m == 3 && mat.n == 4");
}

TEST(Vectors, NormaliseKeepsZeroAndComponentProduct) {
  // Dividing by the zero length would give NaN, which would not compare equal.
  EXPECT_EQ(Vector().Normalized(), Vector());
  ExpectNearVector(Vector(0, 3, 4).Normalized(), Vector(0, 0.6, 0.8), 1e-16);
  EXPECT_EQ(CompMul(Vector(1, 2, 3), Vector(4, -5, 6)), Vector(4, -10, 18));
  EXPECT_EQ(Cross(Vector(1, 0, 0), Vector(0, 1, 0)), Vector(0, 0, 1));
  const double raw[3] = {7, 8, 9};
  EXPECT_EQ(Vector::FromArray(raw), Vector(7, 8, 9));
  EXPECT_EQ(FVector(Vector(1, 2, 3)).ToVector(), Vector(1, 2, 3));
}

TEST(EulerAngles, RoundTripInAllOrders) {
  std::mt19937_64 rng(11);
  // The full range stops short of -180 because that is the same turn as 180 and could come back as
  // either. The middle angle stays off 90, where the outer two can't be told apart; at 89.9 its
  // cosine is about 0.0017, which magnifies rounding several hundredfold.
  std::uniform_real_distribution<double> full(-179.999, 180.0), mid(-89.9, 89.9);
  for (const Order& o : kOrders) {
    for (int k = 0; k < 200; ++k) {
      Vector a(full(rng) * kDeg, full(rng) * kDeg, full(rng) * kDeg);
      Comp(a, o.mid) = mid(rng) * kDeg;
      const Vector back = o.angles(Rot(o, a));
      ExpectNearVector(back, a, 1e-12, o.name);
    }
    // The order number chooses the same functions.
    const Vector a(0.1, 0.2, 0.3);
    Transform byNumber;
    RotFromAngles(byNumber, o.number, a);
    EXPECT_EQ(byNumber, Rot(o, a)) << o.name;
    ExpectNearVector(AnglesOf(byNumber, o.number), a, 1e-14, o.name);
  }
  Transform fallback;
  // No order has number 9, so this must build the ZXY rotation.
  RotFromAngles(fallback, 9, Vector(0.1, 0.2, 0.3));
  EXPECT_EQ(fallback, Rot(kOrders[0], Vector(0.1, 0.2, 0.3)));
}

TEST(EulerAngles, GimbalLockReproducesRotation) {
  const double offsets[] = {0.0, 1e-11};  // exactly at the pole, and within the lock threshold
  for (const Order& o : kOrders) {
    for (double sign : {1.0, -1.0}) {
      for (double off : offsets) {
        Vector a(0.4, -1.2, 2.2);
        Comp(a, o.mid) = sign * (kPi / 2 - off);
        const Transform r = Rot(o, a);
        Vector back = o.angles(r);
        if (off == 0.0) {
          EXPECT_EQ(Comp(back, o.zeroAtPole), 0.0) << o.name;
        }
        // Near the pole the sine is flat: a rounding step of 1.1e-16 below 1 amounts to about
        // 1.5e-8 radians, hence the loose tolerance. The sign is left to the matrix comparison
        // that follows.
        EXPECT_NEAR(std::fabs(Comp(back, o.mid)), kPi / 2, 1e-7) << o.name;
        // At the pole only a combination of the outer angles is determined, so the rebuilt matrix
        // is compared and not the angles.
        ExpectNearTransform(Rot(o, back), r, 1e-9, o.name);
      }
    }
  }
}

// In the flip case below, the outer angles 10 and 30 each miss the reference by 175 at best, while
// the flipped 190 and 210 miss by 5.
TEST(NearestAngles, MovesByWholeTurnsAndFlipsOnlyWhenCloser) {
  // (10, 20, 30) against (370, 20, 30): a whole turn on the first component.
  for (const Order& o : kOrders)
    ExpectNearVector(o.nearest(Vector(10, 20, 30), Vector(370, 20, 30)), Vector(370, 20, 30), 1e-12, o.name);
  // XYZ: the equivalent triple (F+180, 180-M, L+180) is closer to this reference.
  ExpectNearVector(NearestAnglesXYZ(Vector(10, 20, 30), Vector(185, 150, 215)), Vector(190, 160, 210), 1e-12);
  // A tie keeps the unflipped triple.
  ExpectNearVector(NearestAnglesXYZ(Vector(0, 20, 0), Vector(90, 0, 90)), Vector(0, 20, 0), 1e-12);
  // Dispatch by order number, unknown numbers meaning ZXY.
  ExpectNearVector(NearestAngles(7, Vector(1, 2, 3), Vector(0, 0, 0)),
                   NearestAnglesZXY(Vector(1, 2, 3), Vector(0, 0, 0)), 0.0);
}

TEST(NearestAngles, ResultsBuildTheSameRotation) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> any(-720, 720), mid(-89, 89);
  for (const Order& o : kOrders) {
    for (int k = 0; k < 100; ++k) {
      Vector a(any(rng), any(rng), any(rng));
      Comp(a, o.mid) = mid(rng);
      const Vector ref(any(rng), any(rng), any(rng));
      const Vector r = o.nearest(a, ref);
      ExpectNearTransform(Rot(o, r * kDeg), Rot(o, a * kDeg), 1e-9, o.name);
      // Whole turns can bring a component to within half a turn of its reference, however many
      // turns apart they began.
      EXPECT_LE(std::fabs(r.x - ref.x), 180.0 + 1e-9) << o.name;
      EXPECT_LE(std::fabs(r.y - ref.y), 180.0 + 1e-9) << o.name;
      EXPECT_LE(std::fabs(r.z - ref.z), 180.0 + 1e-9) << o.name;
    }
  }
}

TEST(NearestAngles, PoleTakesReferenceFirstAngleAndKeepsRotation) {
  // First-applied component of each order: ZXY z, XYZ x, ZYX z, YXZ y.
  const int first[] = {2, 0, 2, 1};
  int idx = 0;
  for (const Order& o : kOrders) {
    for (double pole : {90.0, -90.0}) {
      Vector a(33, 44, 55);
      Comp(a, o.mid) = pole;
      Vector ref(100, 200, -300);
      const Vector r = o.nearest(a, ref);
      // Comp needs a modifiable vector and r is const.
      Vector rr = r;
      // Exact equality: for ZXY the reference's -300 must come back as it is, not wrapped to 60.
      // The remaining outer angle has to absorb the difference for the rotation to hold.
      EXPECT_EQ(Comp(rr, first[idx]), Comp(ref, first[idx])) << o.name << " " << pole;
      ExpectNearTransform(Rot(o, r * kDeg), Rot(o, a * kDeg), 1e-9, o.name);
    }
    ++idx;
  }
}

TEST(OrthoKeepZ, RestoresOrthonormalRowsKeepingZ) {
  Transform t;
  t.SetRow(0, Vector(2, 0.5, 0.7));
  t.SetRow(1, Vector(0.1, 3, 0));
  t.SetRow(2, Vector(0, 0, 5));
  t.SetRow(3, Vector(9, 8, 7));
  OrthoKeepZ(t);
  ExpectNearVector(t.Row(2), Vector(0, 0, 1), 1e-15, "Z");
  ExpectNearVector(t.Row(0), Vector(2, 0.5, 0).Normalized(), 1e-15, "X horizontal part");
  EXPECT_EQ(t.Origin(), Vector(9, 8, 7));

  Transform g;
  g.SetRow(0, Vector(1, 0.2, 0.1));
  g.SetRow(1, Vector(0.3, 1, 0.2));
  g.SetRow(2, Vector(0.2, -0.4, 2));
  // Taken before the call, which rewrites g in place.
  const Vector zdir = g.Row(2).Normalized();
  OrthoKeepZ(g);
  ExpectNearVector(g.Row(2), zdir, 1e-15, "Z direction kept");
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(Dot(g.Row(i), g.Row(j)), i == j ? 1.0 : 0.0, 1e-15);
  // A mirrored set of rows would pass the dot products above but give -1 here.
  EXPECT_NEAR(Dot(Cross(g.Row(0), g.Row(1)), g.Row(2)), 1.0, 1e-15);  // right-handed

  // Zero X and Z rows leave no direction to keep, so the test asks only for finite lengths, not
  // for a particular basis.
  Transform zero;
  zero.SetRow(0, Vector());
  zero.SetRow(2, Vector());
  OrthoKeepZ(zero);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::isfinite(zero.Row(i).Length()));
}

// Distances from a segment: the foot inside, past either end, and a segment
// of no length; each from the plane geometry by hand.
TEST(SegmentDistance, FootInsideOrNearestEnd) {
  // With equal ends the squared length is zero, so the foot can't be found by dividing by it; the
  // answer is the distance to that point. In the last case the foot is (1, 1), inside the segment.
  const struct {
    double x, y, ax, ay, bx, by, d;
  } cases[] = {
      {1, 2, 0, 0, 4, 0, 2},               // above the middle
      {-3, 4, 0, 0, 4, 0, 5},              // past a: distance to a
      {7, -4, 0, 0, 4, 0, 5},              // past b: distance to b
      {0, 0, 1, 1, 1, 1, std::sqrt(2.0)},  // no length
      {1, 1, 0, 0, 2, 2, 0},               // on the diagonal
      {0, 2, 0, 0, 2, 2, std::sqrt(2.0)},  // off the diagonal
  };
  for (const auto& c : cases)
    EXPECT_NEAR(SegmentDistance(c.x, c.y, c.ax, c.ay, c.bx, c.by), c.d, 1e-12) << c.x << "," << c.y;
}

}  // namespace
