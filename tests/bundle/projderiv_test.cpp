/*
 * Checks the observation derivatives used by the bundle solver against an independent reference
 * projector, mostly by central differences. A random State is built backwards from a chosen
 * camera-space point; GeometryOf passes its numbers to the code under test in double, while Moved
 * and Project evaluate the reference at slightly shifted copies. The classic lens tests do the
 * same with the reference Distort, and the advanced lens and 360-degree tests reuse the same
 * states. The common-observation tests take another route: they feed identical observations
 * through two code paths into two identically seeded Sums and demand equal bytes. Seeds are fixed
 * constants, and the tests share no state except the CpuFeatures global, which one of them changes
 * and puts back.
 */
#include "bundle/projderiv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bundle/partialens.h"
#include "bundle/testkit.h"
#include "foundation/cpufeat.h"
#include "lens/lenseng.h"
#include "lens/lensparms.h"
#include "numeric/matrix.h"

using namespace refproj;

namespace {

// One observation's variables: the state the reference projector reads.
struct State {
  // 0 is a camera pose, 1 an object posed directly in camera space, 2 an object posed in the world
  // and seen through the second pose RK, CK. Make holds the inverse of each of these mappings.
  int kind = 0;
  // With angles set, ang is the variable and R is derived from it; otherwise R itself is the
  // variable and ang is unused by the projection. anglesK does the same for angK and RK.
  bool angles = false, anglesK = false, far = false;
  V3 ang, angK;
  M3 R, RK;
  V3 T, CK, X;
  LD s = 3, F = 1.6, a = 1.5, m = 0;
  bool main = false;
};

// Variable groups, each 3 wide except main.
enum Var { TRK = 0, ROT = 1, POS = 2, ROTK = 3, POSK = 4, MAIN = 5 };

// Kind 0 uses the camera convention for its own angles and the object kinds the other one. The
// second pose of kind 2 is itself a camera, so its angles go straight to CameraFromAngles instead
// of through here.
M3 RotOf(bool camera, const V3& ang) {
  return camera ? CameraFromAngles(ang) : ObjectFromAngles(ang);
}

// The state moved by d along variable (group, k).
State Moved(State st, int group, int k, LD d) {
  V3 e;
  e[k] = d;
  switch (group) {
    // Positions are solved in units of s, so a step d moves the coordinate by s * d. With s = 3, a
    // step of 1e-6 shifts X by 3e-6, and the Jacobian columns compared with this must carry the
    // same factor. POS and POSK follow the same rule.
    case TRK: st.X[k] += st.s * d; break;
    case ROT:
      if (st.angles) {
        st.ang[k] += d;
        // PoseOf copies R and never looks at ang, so R has to be rebuilt here or the shifted angle
        // would have no effect on the projection.
        st.R = RotOf(st.kind == 0, st.ang);
      } else {
        // Without angles the rotation variable is a small turn multiplied on the left of the
        // current R, so the derivative is the one at zero turn. Multiplying on the right would
        // describe a different set of columns.
        st.R = Mul(Exp(e), st.R);
      }
      break;
    case POS: st.T[k] += st.s * d; break;
    case ROTK:
      if (st.anglesK) {
        st.angK[k] += d;
        st.RK = CameraFromAngles(st.angK);
      } else {
        st.RK = Mul(Exp(e), st.RK);
      }
      break;
    case POSK: st.CK[k] += st.s * d; break;
    // This has an effect in Project only when st.main is set and the point is not far.
    case MAIN: st.m += d; break;
  }
  return st;
}

Pose PoseOf(const State& st) {
  Pose p;
  p.kind = st.kind;
  p.R = st.R;
  p.T = st.T;
  p.RK = st.RK;
  p.CK = st.CK;
  return p;
}

void Project(const State& st, LD* u, LD* v) {
  const V3 c = CameraSpace(PoseOf(st), st.X, st.far);
  // A far point is projected with a zero main parameter even when the state has one, which is what
  // the "main parameter ignored" row of the case table expects of the code under test.
  Image(c, st.F, st.a, st.main && !st.far ? st.m : 0, u, v);
}

// A state whose tracker lies at camera-space c.
State Make(std::mt19937& rng, int kind, bool angles, bool anglesK, bool far, const V3& c) {
  std::uniform_real_distribution<double> U(-1, 1);
  State st;
  st.kind = kind;
  st.angles = angles;
  // The second pose exists for kind 2 alone. Clearing the flag for the others makes GeometryOf
  // pass a null angK for them.
  st.anglesK = anglesK && kind == 2;
  st.far = far;
  for (int i = 0; i < 3; ++i) st.ang[i] = 1.2 * U(rng), st.angK[i] = 1.2 * U(rng);
  st.T[0] = 4 * U(rng), st.T[1] = 4 * U(rng), st.T[2] = 4 * U(rng);
  st.CK[0] = 4 * U(rng), st.CK[1] = 4 * U(rng), st.CK[2] = 4 * U(rng);
  V3 w;
  for (int i = 0; i < 3; ++i) w[i] = 0.8 * U(rng);
  st.R = angles ? RotOf(kind == 0, st.ang) : Exp(w);
  for (int i = 0; i < 3; ++i) w[i] = 0.8 * U(rng);
  st.RK = st.anglesK ? CameraFromAngles(st.angK) : Exp(w);
  // The matrices are rotations, so the transpose is the inverse, which is all that is needed to
  // run the projection backwards.
  auto transpose = [](const M3& A) {
    M3 B;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) B(i, j) = A(j, i);
    return B;
  };
  V3 x;
  // For a camera, camera space is R (X - T), so X = transpose(R) c + T. A far point is a direction
  // and gets no T. The far flag is handled in this branch only, so a far state must be of kind 0,
  // as it is in the tables below.
  if (kind == 0) {
    x = Mul(transpose(st.R), c);
    if (!far)
      for (int i = 0; i < 3; ++i) x[i] += st.T[i];
  } else {
    // For an object, c is first carried to the space the object is posed in: unchanged for kind 1,
    // through the inverse of RK, CK for kind 2. Then the object's own T and R are undone, in that
    // order, since the object's points are rotated before they are shifted.
    V3 wc = c;
    if (kind == 2) {
      wc = Mul(transpose(st.RK), c);
      for (int i = 0; i < 3; ++i) wc[i] += st.CK[i];
    }
    for (int i = 0; i < 3; ++i) wc[i] -= st.T[i];
    x = Mul(transpose(st.R), wc);
  }
  st.X = x;
  return st;
}

// Backing storage for the arrays that an ObsGeometry points to. It has to outlive the geometry
// built from it.
struct Doubles {
  double R[9], T[3], RK[9], CK[3], ang[3], angK[3];
};

// The result keeps pointers into d, so d must stay alive and unchanged for as long as the geometry
// is used. Filling the same d from a second state would silently change the first geometry as
// well.
ObsGeometry GeometryOf(const State& st, Doubles& d) {
  for (int i = 0; i < 9; ++i) d.R[i] = double(st.R.m[i]), d.RK[i] = double(st.RK.m[i]);
  for (int i = 0; i < 3; ++i) {
    d.T[i] = double(st.T[i]), d.CK[i] = double(st.CK[i]);
    d.ang[i] = double(st.ang[i]), d.angK[i] = double(st.angK[i]);
  }
  ObsGeometry g;
  g.isObject = st.kind;
  g.R = d.R;
  g.T = d.T;
  // Null or non-null tells the code under test which rotation variable to differentiate by. It has
  // to agree with the branch that Moved takes on st.angles, or the two sides would compare
  // derivatives of different variables. angK below pairs with st.anglesK in the same way.
  g.ang = st.angles ? d.ang : nullptr;
  g.RK = d.RK;
  g.CK = d.CK;
  g.angK = st.anglesK ? d.angK : nullptr;
  for (int i = 0; i < 3; ++i) g.X[i] = double(st.X[i]);
  g.isFar = st.far;
  g.s = double(st.s);
  g.F = double(st.F);
  g.a = double(st.a);
  g.hasMain = st.main;
  g.m = double(st.m);
  return g;
}

// Central difference of the map st -> out along (group, k).
template <class Fn>
void Central(const State& st, int group, int k, Fn fn, LD out[2]) {
  // The error of a central difference shrinks with the square of h, so it is around 1e-12 here,
  // well under the 1e-7 of ExpectNear. Rounding in u1 - u0 is magnified by 1 / (2h) = 500000,
  // which is why the reference is evaluated in LD and not in double.
  const LD h = 1e-6L;
  LD u1, v1, u0, v0;
  fn(Moved(st, group, k, h), &u1, &v1);
  fn(Moved(st, group, k, -h), &u0, &v0);
  out[0] = (u1 - u0) / (2 * h);
  out[1] = (v1 - v0) / (2 * h);
}

void ExpectNear(double got, LD want, const std::string& what) {
  // Absolute for small values and relative for large ones: a wanted 0 allows 1e-7, a wanted 100
  // allows 1.01e-5. A NaN fails too, because the comparison below is false for it.
  const LD tol = 1e-7L * (1 + std::fabs(want));
  EXPECT_LE(std::fabs(LD(got) - want), tol) << what << ": " << got << " vs " << double(want);
}

struct ProjCase {
  const char* name;
  int kind;
  // tripod and tripodK cut the object or camera block to its three rotation columns; camBlock asks
  // for derivatives by the second pose and matters for kind 2 only.
  bool angles, anglesK, far, tripod, tripodK, camBlock, main;
  // A set bit locks an axis. The tracker and position masks use bits 0 to 2, the rotation mask
  // bits 3 to 5: 0x28 locks rotation axes 0 and 2, 0x10 locks axis 1.
  int trkMask, posMask, rotMask;
};

}  // namespace

TEST(ProjectObservation, EveryBlockMatchesCentralDifferences) {
  const ProjCase cases[] = {
      {"camera", 0, false, false, false, false, false, false, false, 0, 0, 0},
      {"camera, angles", 0, true, false, false, false, false, false, false, 0, 0, 0},
      {"camera, far", 0, false, false, true, false, false, false, false, 0, 0, 0},
      {"camera, far, angles", 0, true, false, true, false, false, false, false, 0, 0, 0},
      {"tripod camera", 0, false, false, false, true, false, false, false, 0, 0, 0},
      {"camera, main parameter", 0, false, false, false, false, false, false, true, 0, 0, 0},
      {"camera, far, main parameter ignored", 0, false, false, true, false, false, false, true, 0, 0, 0},
      {"camera, masks", 0, true, false, false, false, false, false, false, 5, 2, 0x28},
      {"object in camera", 1, false, false, false, false, false, false, false, 0, 0, 0},
      {"object in camera, tripod, main", 1, false, false, false, true, false, false, true, 0, 0, 0},
      {"object in camera, masks", 1, false, false, false, false, false, false, false, 2, 5, 0x10},
      {"object in world", 2, false, false, false, false, false, false, false, 0, 0, 0},
      {"object in world, angles", 2, true, false, false, false, false, false, false, 0, 0, 0},
      {"object in world with camera block", 2, false, false, false, false, false, true, false, 0, 0, 0},
      {"object in world, both angles, camera block", 2, true, true, false, false, false, true, true, 0, 0, 0},
      {"object in world, tripod camera block", 2, true, false, false, false, true, true, false, 0, 0, 0},
      {"object in world, tripod object", 2, false, true, false, true, false, true, false, 7, 0, 0},
  };
  std::mt19937 rng(68);
  std::uniform_real_distribution<double> U(-1, 1);
  for (const ProjCase& pc : cases) {
    // Points across the image, near its edges and near and far in depth.
    for (int rep = 0; rep < 6; ++rep) {
      SCOPED_TRACE(std::string(pc.name) + " #" + std::to_string(rep));
      // The first two repetitions take an extreme depth, 0.05 and 80; the rest fall between 2 and
      // 14.
      const LD depth = rep == 0 ? 0.05L : rep == 1 ? 80 : 2 + 6 * (U(rng) + 1);
      // Repetitions 4 and 5 sit at the right and left image edges, the others within 0.8 of the
      // centre.
      const LD uEdge = rep >= 4 ? 0.99L * (rep == 4 ? 1 : -1) : 0.8L * U(rng);
      V3 c;
      // The camera looks down -z, so a visible point has a negative third coordinate.
      c[2] = -depth;
      // Dividing by 1.6, the default F of State, turns the wanted image position into a
      // camera-space offset: at depth 2, an edge value of 0.99 gives 1.2375. The next line also
      // divides by 1.5, the default a, so changing either default moves the points away from the
      // intended image positions.
      c[0] = uEdge * depth / 1.6L;
      c[1] = -0.9L * U(rng) * depth / (1.6L * 1.5L);
      State st = Make(rng, pc.kind, pc.angles, pc.anglesK, pc.far, c);
      st.main = pc.main;
      st.m = pc.main ? 0.3L : 0;
      Doubles d;
      ObsGeometry g = GeometryOf(st, d);
      // The block width decides which columns exist: 3 is rotation alone, 6 is rotation followed
      // by position. nK is 0 when no camera block is wanted.
      g.n = pc.tripod ? 3 : 6;
      g.nK = pc.kind == 2 && pc.camBlock ? (pc.tripodK ? 3 : 6) : 0;
      g.trkMask = pc.trkMask;
      g.posMask = pc.posMask;
      g.rotMask = pc.rotMask;
      // The second pose gets the same masks as the first, which is why the camera checks further
      // down read pc.posMask and pc.rotMask again.
      g.posMaskK = pc.posMask;
      g.rotMaskK = pc.rotMask;
      ObsJacobian jac;
      ASSERT_EQ(ProjectObservation(g, jac), 1);
      LD u, v;
      Project(st, &u, &v);
      ExpectNear(jac.x, u, "u");
      ExpectNear(jac.y, v, "v");
      auto check = [&](int group, int k, double j0, double j1, bool masked, const char* what) {
        LD fd[2];
        Central(st, group, k, Project, fd);
        const std::string w = std::string(what) + std::to_string(k);
        // A locked column has to be exactly zero, not merely small, so it is not given the
        // tolerance of ExpectNear. The reference does not know about masks and its difference is
        // ignored here.
        if (masked) {
          EXPECT_EQ(j0, 0.0) << w;
          EXPECT_EQ(j1, 0.0) << w;
        } else {
          ExpectNear(j0, fd[0], w + " u");
          ExpectNear(j1, fd[1], w + " v");
        }
      };
      for (int k = 0; k < 3; ++k) {
        check(TRK, k, jac.Jt[0][k], jac.Jt[1][k], (pc.trkMask >> k) & 1, "tracker ");
        // The rotation bits start at 3, so axis k is tested with bit 3 + k. With 0x28, k = 0 and k
        // = 2 come out masked and k = 1 is compared with the difference.
        check(ROT, k, jac.Jo[0][k], jac.Jo[1][k], (pc.rotMask >> (3 + k)) & 1, "rotation ");
        // Position columns sit behind the three rotation columns and are looked at only when the
        // block is six wide; the camera block follows the same layout.
        if (g.n == 6) check(POS, k, jac.Jo[0][3 + k], jac.Jo[1][3 + k], (pc.posMask >> k) & 1, "position ");
        if (g.nK > 0) check(ROTK, k, jac.Jk[0][k], jac.Jk[1][k], (pc.rotMask >> (3 + k)) & 1, "camera rotation ");
        if (g.nK == 6) check(POSK, k, jac.Jk[0][3 + k], jac.Jk[1][3 + k], (pc.posMask >> k) & 1, "camera position ");
      }
      if (pc.main) check(MAIN, 0, jac.Jm[0], jac.Jm[1], false, "main ");
      // Moving the camera does not change the direction to a far point, so these entries must be
      // exact zeros, a stronger demand than the tolerance used in the checks above.
      if (pc.kind == 0 && pc.far && g.n == 6)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(jac.Jo[0][3 + k], 0.0);
    }
  }
}

// The return value is 1 for a usable point and 0 for one that is left out. The z = 0 row goes
// through a random pose and back in double, so it can return as rounding noise of either sign; the
// expected 0 therefore needs a margin in the test for depth, not a comparison with exact zero.
TEST(ProjectObservation, PointsAtOrBehindTheImagePlaneAreLeftOut) {
  std::mt19937 rng(7);
  struct Case { LD z; bool main; LD m; int want; };
  const Case cases[] = {
      {-2, false, 0, 1}, {0, false, 0, 0}, {1e-14L, false, 0, 0}, {3, false, 0, 0},
      {-2, true, 2, 0},      // the main parameter moves the vertical division to zero
      {-2, true, 2.5, 0},    // and behind it
      {-2, true, 1.5, 1},
  };
  for (const Case& tc : cases) {
    V3 c;
    c[0] = 0.3L, c[1] = 0.2L, c[2] = tc.z;
    State st = Make(rng, 0, false, false, false, c);
    st.main = tc.main;
    // The table holds the amount taken off the depth, hence the sign change. Against a depth of 2,
    // the value 2 brings the vertical division to zero, 2.5 takes it past zero and 1.5 stays short
    // of it, so only the last is accepted.
    st.m = -tc.m;
    Doubles d;
    ObsGeometry g = GeometryOf(st, d);
    ObsJacobian jac;
    EXPECT_EQ(ProjectObservation(g, jac), tc.want) << double(tc.z) << " " << double(tc.m);
    // The Jacobian is examined only for accepted points; nothing is asked of its contents after a
    // return of 0.
    if (tc.want) {
      for (auto& row : jac.Jo)
        for (double x : row) EXPECT_TRUE(std::isfinite(x));
    }
  }
}

// Checks the derivative of R v by each angle, for the camera and the object conventions, without
// any projection or lens on top. A failure here points at the rotation formulas themselves.
TEST(RotationPartials, AngleFormsMatchTheirMatrixProducts) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> U(-3, 3);
  for (int kind : {0, 2}) {
    for (int rep = 0; rep < 10; ++rep) {
      V3 a;
      double ad[3], v[3];
      // a is filled from a double, so ad holds the same value with no rounding and the two
      // matrices can be compared to 1e-14.
      for (int i = 0; i < 3; ++i) a[i] = U(rng), ad[i] = double(a[i]), v[i] = U(rng);
      double R[9];
      RotationFromAngles(kind, ad, R);
      const M3 ref = kind == 0 ? CameraFromAngles(a) : ObjectFromAngles(a);
      for (int i = 0; i < 9; ++i) EXPECT_NEAR(R[i], double(ref.m[i]), 1e-14);
      double out[9];
      RotationPartials(kind, R, ad, nullptr, v, out);
      for (int k = 0; k < 3; ++k) {
        V3 ap = a, am = a;
        ap[k] += 1e-6L, am[k] -= 1e-6L;
        const M3 Rp = kind == 0 ? CameraFromAngles(ap) : ObjectFromAngles(ap);
        const M3 Rm = kind == 0 ? CameraFromAngles(am) : ObjectFromAngles(am);
        V3 x;
        for (int i = 0; i < 3; ++i) x[i] = v[i];
        const V3 yp = Mul(Rp, x), ym = Mul(Rm, x);
        // out is a 3 by 3 array by rows: the row is the component of the rotated vector, the
        // column the angle. The divisor is the full distance between the two shifted angles.
        for (int i = 0; i < 3; ++i) ExpectNear(out[3 * i + k], (yp[i] - ym[i]) / 2e-6L, "angle");
      }
      // Entry 8 is the third component's derivative by the third angle. In the camera convention
      // that component does not depend on this angle, so the value is exactly zero.
      if (kind == 0)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(out[6 + 2], 0.0);
    }
  }
}

// ---- Classic lens calculators ----

namespace {

// One row of the lens table: a lens, the columns solved for it, and the kind of calculator that
// ChoosePartiaLens is expected to pick.
struct LensCase {
  const char* name;
  Classic L;
  int cols;  // bit i: column i solved (quad, cubic, quartic, centre, squash, scale, lens fov, fov)
  bool zoom;
  const char* want;
};

// Columns: 0 quad, 1 cubic, 2 quartic, 3-4 centre, 5 squash, 6 scale, 7 lens fov, 8 fov.
PartiaLensCam CamFor(int cols, bool zoom, const double* invTan, const int32_t* fovFrame) {
  // Bit 3 stands for the two centre columns, so the bits after it select a column one higher than
  // their own number: 8 | 128 gives centerCol = 3 and fovCol = 8. Columns whose bit is clear keep
  // their default, which the tests read as negative, meaning not solved.
  PartiaLensCam c;
  c.fovScale = 1.1;
  // Both arrays are passed by pointer, so the caller keeps them alive while the camera is in use.
  // fovFrame may be null when zoom is false, as several callers below do.
  c.invTanHalfFov = invTan;
  c.isZoom = zoom;
  c.fovFrameCol = fovFrame;
  c.shotAspectRaw = 1.5;
  if (cols & 1) c.quadCol = 0;
  if (cols & 2) c.cubicCol = 1;
  if (cols & 4) c.quarticCol = 2;
  if (cols & 8) c.centerCol = 3;
  if (cols & 16) c.squashCol = 5;
  if (cols & 32) c.scaleCol = 6;
  if (cols & 64) c.lensFovCol = 7;
  if (cols & 128) c.fovCol = 8;
  return c;
}

SolverLensParms ParmsOf(const Classic& L) {
  SolverLensParms p;
  p.quadratic = double(L.k2);
  p.cubic = double(L.k3);
  p.quartic = double(L.k4);
  p.centerU = double(L.cu);
  p.centerV = double(L.cv);
  p.squash = double(L.sq);
  p.refFocal = double(L.Fl);
  p.squashSlope = double(L.sc);
  p.zoomDistortion = L.flags;
  // Model 1 is one that gets a calculator; models 2 to 12 get none, as a later test confirms.
  p.model = 1;
  return p;
}

// Lenses of every calculator and column set: the table of the lens tests.
std::vector<LensCase> LensCases() {
  Classic none;
  Classic quad;
  quad.k2 = -0.08L;
  Classic full;
  full.k2 = -0.05L, full.k3 = 0.02L, full.k4 = 0.01L, full.cu = 0.01L, full.cv = -0.02L, full.sq = 0.9L;
  // The later lenses are copies of earlier ones with a few fields changed, so a new value in full
  // also reaches scaled, flagged, negSquash and zeroScale.
  Classic scaled = full;
  scaled.sc = 0.6L, scaled.Fl = 2.0L;
  Classic flagged = scaled;
  flagged.flags = 1;
  Classic negSquash = full;
  // A negative squash lets the squared radius fall below zero for points that are high and narrow,
  // the case in which a square root has no real value.
  negSquash.sq = -0.5L, negSquash.k3 = 0.03L;
  Classic zeroScale = full;
  zeroScale.sc = 0;
  return {
      {"identity", none, 128, false, "Null"},
      {"identity, zoom", none, 0, true, "Null"},
      {"centre only", none, 8 | 128, false, "Quad"},
      {"quadratic", quad, 1 | 8 | 128, true, "Quad"},
      {"quadratic, flags", [] { Classic q; q.k2 = 0.1L; q.flags = 1; return q; }(), 1 | 128, true, "Quad"},
      {"cubic solved on an undistorted lens", none, 2, false, "Maxi"},
      {"all terms", full, 255, true, "Maxi"},
      {"scale", scaled, 255, true, "Maxi"},
      {"scale and flags", flagged, 255, true, "Maxi"},
      {"negative squash", negSquash, 255, false, "Maxi"},
      {"scale zero", zeroScale, 255, true, "Maxi"},
  };
}

}  // namespace

TEST(PartiaLens, ChoiceAndEveryColumnMatchCentralDifferences) {
  const std::vector<LensCase> cases = LensCases();
  const double invTan[2] = {1.3, 1.45};
  const int32_t fovFrame[2] = {0, 2};
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> U(-1, 1);
  for (const LensCase& lc : cases) {
    const PartiaLensCam cam = CamFor(lc.cols, lc.zoom, invTan, fovFrame);
    auto pl = ChoosePartiaLens(cam, ParmsOf(lc.L), 0);
    ASSERT_TRUE(pl) << lc.name;
    // A calculator that is neither of the first two types is reported as "Maxi", so the last name
    // is a remainder and not a type check of its own.
    const std::string kind = dynamic_cast<NullPartiaLens*>(pl.get())   ? "Null"
                             : dynamic_cast<QuadPartiaLens*>(pl.get()) ? "Quad"
                                                                        : "Maxi";
    EXPECT_EQ(kind, lc.want) << lc.name;
    for (int rep = 0; rep < 5; ++rep) {
      // Repetitions alternate between the two frames, whose factors differ: F is 1.3 * 1.1 = 1.43
      // on frame 0 and 1.45 * 1.1 = 1.595 on frame 1.
      const int f = rep & 1;
      SCOPED_TRACE(std::string(lc.name) + " #" + std::to_string(rep));
      const LD F = LD(invTan[f]) * LD(cam.fovScale);
      // Undistorted points in units of the focal factor, out to the corners.
      const LD x0 = (rep == 4 ? 0.98L : 0.9L * U(rng)) / F, y0 = (rep == 4 ? -0.97L : 0.9L * U(rng)) / F;
      // L is two rows of nine, the u derivatives first and the v derivatives nine entries later.
      // It starts at zero so that a write to an unsolved column can be noticed at the end of the
      // loop.
      double out[2], J[4], L[18] = {}, P[2] = {-7, -7};
      pl->Distort(f, double(x0 * F), double(y0 * F), out, J, L, 9, P, 0);
      const LD a = 1.5L;
      LD u, v;
      Distort(lc.L, a, F, x0 * F, y0 * F, &u, &v);
      ExpectNear(out[0], u, "u");
      ExpectNear(out[1], v, "v");
      const LD h = 1e-6L;
      // Takes a function of the shift e and returns the slopes of u and v. The checks below differ
      // only in what they shift.
      auto fd = [&](auto moved, LD* du, LD* dv) {
        LD u1, v1, u0, v0;
        moved(h, &u1, &v1);
        moved(-h, &u0, &v0);
        *du = (u1 - u0) / (2 * h);
        *dv = (v1 - v0) / (2 * h);
      };
      LD du, dv;
      fd([&](LD e, LD* uu, LD* vv) { Distort(lc.L, a, F, x0 * F + e, y0 * F, uu, vv); }, &du, &dv);
      // J is stored by rows: u by x, u by y, v by x, v by y. A shift in x therefore fills entries
      // 0 and 2, and a shift in y entries 1 and 3.
      ExpectNear(J[0], du, "J00");
      ExpectNear(J[2], dv, "J10");
      fd([&](LD e, LD* uu, LD* vv) { Distort(lc.L, a, F, x0 * F, y0 * F + e, uu, vv); }, &du, &dv);
      ExpectNear(J[1], du, "J01");
      ExpectNear(J[3], dv, "J11");
      // The pointer to member names the lens field to shift, and the shift is applied to a copy,
      // so lc.L stays intact for the next term. A negative column is not solved and is skipped.
      auto term = [&](int col, LD Classic::*field, const char* what) {
        if (col < 0) return;
        fd([&](LD e, LD* uu, LD* vv) {
             Classic M = lc.L;
             M.*field += e;
             Distort(M, a, F, x0 * F, y0 * F, uu, vv);
           },
           &du, &dv);
        ExpectNear(L[col], du, std::string(what) + " u");
        ExpectNear(L[9 + col], dv, std::string(what) + " v");
      };
      term(cam.quadCol, &Classic::k2, "quadratic");
      term(cam.cubicCol, &Classic::k3, "cubic");
      term(cam.quarticCol, &Classic::k4, "quartic");
      term(cam.centerCol, &Classic::cu, "centre u");
      // The centre's v column is column 4, so its entries are L[4] and L[9 + 4]. Moving the centre
      // in v moves the output v by the same amount and leaves u alone, so exact values replace the
      // difference.
      if (cam.centerCol >= 0) {
        EXPECT_EQ(L[4], 0.0);
        EXPECT_EQ(L[13], 1.0);
      }
      term(cam.squashCol, &Classic::sq, "squash");
      term(cam.scaleCol, &Classic::sc, "scale");
      term(cam.lensFovCol, &Classic::Fl, "lens focal factor");
      // The FOV scale and the frame's factor move the input point and the lens.
      auto byF = [&](LD dF, LD* uu, LD* vv) { Distort(lc.L, a, F + dF, x0 * (F + dF), y0 * (F + dF), uu, vv); };
      // The slope is taken by the whole factor F, the product of the frame's value and fovScale.
      // By the chain rule the slope for fovScale is this times invTan[f], and the slope for the
      // frame's own value is this times fovScale.
      fd(byF, &du, &dv);
      if (cam.fovCol >= 0) {
        ExpectNear(L[8], du * invTan[f], "fov u");
        ExpectNear(L[17], dv * invTan[f], "fov v");
      }
      // P is compared only for zoom lenses on a frame that has a column of its own.
      if (lc.zoom && fovFrame[f] >= 0) {
        ExpectNear(P[0], du * cam.fovScale, "frame fov u");
        ExpectNear(P[1], dv * cam.fovScale, "frame fov v");
      }
      // Unsolved columns are left alone.
      if (cam.quadCol < 0) EXPECT_EQ(L[0], 0.0);
      if (cam.fovCol < 0) EXPECT_EQ(L[8], 0.0);
      double out1[2], J1[4] = {-1, -1, -1, -1};
      // With the last argument 1 and null derivative arrays, the call returns the position alone.
      // The result must equal the earlier one exactly, and J1 must still hold the -1 it was filled
      // with.
      pl->Distort(f, double(x0 * F), double(y0 * F), out1, J1, nullptr, 9, nullptr, 1);
      EXPECT_EQ(out1[0], out[0]);
      EXPECT_EQ(J1[0], -1.0);
    }
  }
}

namespace {

// Every sum an observation adds into (a frame block, the reduced system and a
// worker's accumulators), from the same random start for the same sizes.
struct Sums {
  // t refers to the matrices of the same object, so what is added through t ends up in the data
  // that ExpectSameSums reads. The callers build their two Sums in place in an array, which keeps
  // each t tied to its own matrices.
  Sums(int32_t band, int32_t first, int32_t colL, int32_t tLcol, bool scratch)
      : B(6, 6), E(6, band), F(6, tLcol), G(6, 1), D(colL + tLcol, colL + tLcol), rhs(colL + tLcol, 1),
        LL(tLcol, tLcol), R(colL + tLcol, 1), TD(3, colL), TL(colL, tLcol) {
    // The constant seed gives two objects of equal sizes the same starting bits. Starting from
    // random values and not from zeros also exposes code that overwrites a sum instead of adding
    // to it.
    std::mt19937 fill(5);
    for (Matrix* x : All())
      for (int64_t i = 0; i < x->count; ++i) x->data[i] = std::uniform_real_distribution<double>(-1, 1)(fill);
    t.B = StridedBlock(B), t.E = StridedBlock(E), t.F = StridedBlock(F), t.G = StridedBlock(G);
    // scratch selects where the contributions go. The whole set of matrices is compared in either
    // mode, so a write to the wrong group shows up as well as a wrong number.
    t.blkFirstCol = first, t.colL = colL, t.scratch = scratch;
    t.LL = StridedBlock(LL), t.rhs = StridedBlock(R), t.trkDiag = StridedBlock(TD);
    t.trkL = StridedBlock(TL), t.matD = StridedBlock(D), t.rhsD = StridedBlock(rhs);
  }
  // The order here gives the "sum n" number in a failure message: 0 is B, 4 is D, 9 is TL.
  std::vector<Matrix*> All() { return {&B, &E, &F, &G, &D, &rhs, &LL, &R, &TD, &TL}; }
  Matrix B, E, F, G, D, rhs, LL, R, TD, TL;
  AccumTarget t;
};

// Compares bytes, not values, so a last-bit rounding difference or 0.0 against -0.0 counts as a
// failure. Both arguments must have been built with the same sizes.
void ExpectSameSums(Sums& a, Sums& b, const std::string& what) {
  const std::vector<Matrix*> x = a.All(), y = b.All();
  for (size_t n = 0; n < x.size(); ++n)
    EXPECT_EQ(std::memcmp(x[n]->data, y[n]->data, sizeof(double) * x[n]->count), 0) << "sum " << n << " " << what;
}

}  // namespace

// The one-pass common observation adds what the general steps add (the
// projection, the calculator lens, its chain into the pose and tracker
// columns, the weights and the accumulation), bit for bit, into the frame
// block and the reduced system or the worker's accumulators, with masks, far
// points and lenses of no, some and every solved column.
TEST(CommonObservation, AddsTheGeneralStepsSumsBitForBit) {
  Classic quad;
  quad.k2 = -0.08L;
  Classic full;
  full.k2 = -0.05L, full.k3 = 0.02L, full.k4 = 0.01L, full.cu = 0.01L, full.cv = -0.02L, full.sq = 0.9L;
  const struct {
    Classic L;
    int cols;
  } lenses[] = {{Classic(), 0}, {quad, 1 | 128}, {full, 1 | 2 | 128}, {full, 511}};
  const double invTan[2] = {1.3, 1.45};
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> U(-1, 1);
  // A tracker takes three columns. The starts used below are 6, 9, 12 and 15, so the last column
  // touched is 17, just inside the 12 columns that begin at first.
  const int32_t band = 12, first = 6, colL = 30, nL = 9, tLcol = 9;
  for (const auto& lens : lenses)
    for (bool scratch : {false, true}) {
      const PartiaLensCam cam = CamFor(lens.cols, false, invTan, nullptr);
      auto pl = ChoosePartiaLens(cam, ParmsOf(lens.L), 0);
      ASSERT_TRUE(pl);
      // -1 says that no lens column is solved; the general route then passes no lens group at all.
      const int32_t lensCol = lens.cols ? colL : -1;
      // Two copies of every sum, from the same random start.
      Sums sums[2] = {Sums(band, first, colL, tLcol, scratch), Sums(band, first, colL, tLcol, scratch)};
      for (int obs = 0; obs < 12; ++obs) {
        SCOPED_TRACE("lens " + std::to_string(lens.cols) + " obs " + std::to_string(obs));
        const int f = obs & 1;
        const double ang[3] = {0.3 * U(rng), 0.3 * U(rng), 0.3 * U(rng)};
        double R[9];
        RotationFromAngles(OBJ_IN_CAM, ang, R);
        const double T[3] = {U(rng), U(rng), U(rng)};
        ObsGeometry g;
        g.R = R, g.T = T;
        g.isFar = obs % 5 == 4;
        g.s = 2.5;
        g.F = invTan[f] * cam.fovScale;
        g.a = cam.shotAspectRaw;
        // In front of the camera: its axis looks down -z.
        const double c[3] = {0.4 * U(rng), 0.4 * U(rng), -3.0 - U(rng)};
        // Undoes the camera pose: the point is T plus s times transpose(R) c, where R[i], R[3 + i]
        // and R[6 + i] form column i of R. Far points leave out T.
        for (int i = 0; i < 3; ++i)
          g.X[i] = (g.isFar ? 0.0 : T[i]) + g.s * (R[i] * c[0] + R[3 + i] * c[1] + R[6 + i] * c[2]);
        // The different periods mix the special cases. Observation 5 has both a locked tracker
        // axis and a locked rotation axis, and observation 9 is far with tracker and position axes
        // locked.
        g.trkMask = obs % 4 == 1 ? 2 : 0;
        g.rotMask = obs % 3 == 2 ? 0x10 : 0;
        g.posMask = obs % 6 == 3 ? 5 : 0;
        const double u = U(rng), v = U(rng), w0 = 0.7 + 0.3 * U(rng), w1 = w0 / g.a;
        // Observation 6 has no tracker column, so only the pose and lens parts can be added for
        // it.
        const int32_t tcol = obs % 7 == 6 ? -1 : first + 3 * (obs % 4), poseCol = 0;
        // The general steps.
        {
          ObsJacobian jac;
          ASSERT_EQ(ProjectObservation(g, jac), 1);
          double LJ[18] = {}, P[2] = {0, 0};
          LensDeriv ld;
          // The lens must run on the unweighted projection, and its J must be chained into the
          // pose and tracker columns before the weights go on. As the comparison is bit for bit,
          // changing the order of these multiplications can fail the test even though the
          // mathematics is the same.
          LensThroughCalculator(*pl, f, jac, ld, LJ, nL, P);
          // The residual is observed minus predicted, with the prediction taken after the lens.
          double r[2] = {u - ld.out[0], v - ld.out[1]};
          ApplyLensJacobian(ld.J, jac, 6, 0);
          for (int k = 0; k < 3; ++k) jac.Jt[0][k] *= w0, jac.Jt[1][k] *= w1;
          for (int k = 0; k < 6; ++k) jac.Jo[0][k] *= w0, jac.Jo[1][k] *= w1;
          // The two rows of LJ lie nL entries apart, so the u weight goes to the first nL entries
          // and the v weight to the next nL.
          for (int k = 0; k < nL; ++k) LJ[k] *= w0, LJ[nL + k] *= w1;
          r[0] *= w0, r[1] *= w1;
          const ObsGroup fg{&jac.Jo[0][0], 6, 6, poseCol}, lg{LJ, nL, nL, lensCol};
          AccumulateObservation(sums[0].t, &fg, 1, &jac.Jt[0][0], tcol, &lg, lensCol >= 0 ? 1 : 0, r);
        }
        double LJ[18] = {};
        // This route receives the raw geometry, the observed position and the weights, and does
        // the residual, chain and weighting itself. It gets a fresh LJ, so nothing carries over
        // from the general route above.
        ASSERT_EQ(CommonObservation(g, *pl, f, u, v, w0, w1, LJ, nL, lensCol, sums[1].t, tcol, poseCol), 1);
      }
      ExpectSameSums(sums[0], sums[1], "lens " + std::to_string(lens.cols) + " scratch " + std::to_string(scratch));
    }
  // Other kinds are left to the general steps, nothing written.
  ObsGeometry g;
  const double R[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, T[3] = {0, 0, 0};
  g.R = R, g.T = T, g.X[2] = -3;
  g.isObject = OBJ_IN_CAM;
  const PartiaLensCam cam = CamFor(0, false, invTan, nullptr);
  auto pl = ChoosePartiaLens(cam, ParmsOf(Classic()), 0);
  AccumTarget t;
  double LJ[2] = {};
  // The result has three meanings: 1 for an observation that was added, 0 for a point left out,
  // and -1 for a kind this route does not handle, which the caller has to pass to the general
  // steps.
  EXPECT_EQ(CommonObservation(g, *pl, 0, 0, 0, 1, 1, LJ, 0, -1, t, -1, 0), -1);
}

// A frame's common observations in lanes add what CommonObservation adds key
// by key, bit for bit, on the 512-bit, 256-bit and plain paths, and count the
// same keys left out: every calculator lens and column set of the lens table,
// far points, locked tracker axes, keys behind the camera among the others,
// no tracker column, pose masks, and groups cut short at every length.
TEST(CommonObservation, FrameLanesAddTheKeyByKeySumsBitForBit) {
  // CpuFeatures is a global that selects the code path. It is replaced just before the two routes
  // run and put back right after them; the ASSERT in the loop comes earlier, so its early return
  // cannot leave a reduced value behind for other tests.
  const uint32_t saved = CpuFeatures;
  const uint32_t wide = CPU_AVX512F | CPU_AVX512DQ | CPU_AVX512BW | CPU_AVX512VL;
  // The first entry is the machine as it is, the second drops the 512-bit features, the third also
  // drops AVX, AVX2 and FMA. On a machine without the 512-bit features the first two entries are
  // the same path.
  const uint32_t paths[] = {saved, saved & ~wide, saved & ~(wide | CPU_AVX | CPU_AVX2 | CPU_FMA)};
  const double invTan[2] = {1.3, 1.45};
  const int32_t fovFrame[2] = {0, 2};
  const int32_t band = 60, first = 6, colL = 72, tLcol = 9;
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> U(-1, 1);
  int32_t cases = 0, behind = 0, negative = 0;
  // Lens blocks of 9 columns, and of 4, 3 and 1 with the columns below them.
  for (int32_t nL : {9, 4, 3, 1})
    for (const LensCase& lc : LensCases())
      for (uint32_t path : paths)
        for (int32_t n : {1, 3, 4, 7, 8, 13, 19}) {
          // Eight doubles fill a 512-bit register and four a 256-bit one, so the key counts give
          // full groups and remainders: 8 fits exactly, 13 leaves five keys after a group of
          // eight, 19 leaves three.
          const std::string what = std::string(lc.name) + " path " + std::to_string(path) + " keys " +
                                   std::to_string(n) + " lens columns " + std::to_string(nL);
          SCOPED_TRACE(what);
          // The list of key counts has seven entries, an odd number, so the flag flips from one
          // path to the next for the same count and both destinations get used.
          const bool scratch = (cases++ & 1) != 0;
          const int f = n & 1;
          // Keeps only the columns that fit in a block of nL. For 4 and 3 the mask is 7, columns 0
          // to 2: the centre bit stands for columns 3 and 4 together, and the second would not fit
          // in a block of four. For 1 the mask leaves the quadratic column.
          const int cols = nL == 9 ? lc.cols : lc.cols & (nL >= 3 ? 7 : (1 << nL) - 1);
          const PartiaLensCam cam = CamFor(cols, lc.zoom, invTan, fovFrame);
          auto pl = ChoosePartiaLens(cam, ParmsOf(lc.L), 0);
          ASSERT_TRUE(pl);
          const int32_t lensCol = cols ? colL : -1;
          const double ang[3] = {0.3 * U(rng), 0.3 * U(rng), 0.3 * U(rng)};
          double R[9];
          RotationFromAngles(OBJ_IN_CAM, ang, R);
          const double T[3] = {U(rng), U(rng), U(rng)};
          ObsGeometry g;
          g.R = R, g.T = T, g.s = 2.5;
          g.F = invTan[f] * cam.fovScale;
          g.a = cam.shotAspectRaw;
          g.rotMask = n % 3 == 1 ? 0x10 : 0;
          g.posMask = n % 4 == 3 ? 5 : 0;
          std::vector<CommonKey> keys(static_cast<size_t>(n));
          for (int32_t i = 0; i < n; ++i) {
            CommonKey& k = keys[i];
            k.isFar = i % 5 == 3;
            // In front of the camera (its axis looks down -z), one in six behind it.
            const bool back = i % 6 == 4;
            behind += back;
            const double c[3] = {0.5 * U(rng), 0.5 * U(rng), back ? 1.0 + U(rng) : -3.0 - U(rng)};
            // Counts points whose squared radius goes negative, judged from c alone: 2.25 is the
            // aspect 1.5 squared and 0.5 the size of negSquash's factor. For c = (0.1, 0.4) the
            // comparison is 0.08 against 0.0225, so the point counts.
            negative += lc.L.sq < 0 && 0.5 * c[1] * c[1] > 2.25 * c[0] * c[0];
            for (int d = 0; d < 3; ++d)
              k.X[d] = (k.isFar ? 0.0 : T[d]) + g.s * (R[d] * c[0] + R[3 + d] * c[1] + R[6 + d] * c[2]);
            // Keys 2 and 16 have all three axes locked; key 9 would too, but the first condition
            // catches it and locks axis 1 alone.
            k.trkMask = i % 4 == 1 ? 2 : i % 7 == 2 ? 7 : 0;
            // Keys 8 and 17 have no tracker column. The others get columns of their own, at most
            // 60 to 62, below the first lens column at 72.
            k.tcol = i % 9 == 8 ? -1 : first + 3 * (i % 20);
            k.u = U(rng), k.v = U(rng), k.w0 = 0.7 + 0.3 * U(rng), k.w1 = k.w0 / g.a;
          }
          Sums sums[2] = {Sums(band, first, colL, tLcol, scratch), Sums(band, first, colL, tLcol, scratch)};
          CpuFeatures = path;
          int32_t left = 0;
          for (const CommonKey& k : keys) {
            // The frame's pose and masks are shared by its keys, so each key needs only its own
            // point, far flag and tracker mask filled in on a copy.
            ObsGeometry h = g;
            for (int d = 0; d < 3; ++d) h.X[d] = k.X[d];
            h.isFar = k.isFar, h.trkMask = k.trkMask;
            double LJ[18] = {};
            // A return of 0 is a key left out, so left ends up as the number that the lane version
            // must report as skipped.
            left += CommonObservation(h, *pl, f, k.u, k.v, k.w0, k.w1, LJ, nL, lensCol, sums[0].t, k.tcol, 0) == 0;
          }
          double LJ[18] = {};
          const int32_t skipped = CommonObservations(g, *pl, f, keys.data(), n, LJ, nL, lensCol, sums[1].t, 0);
          CpuFeatures = saved;
          EXPECT_EQ(skipped, left);
          ExpectSameSums(sums[0], sums[1], what);
        }
  // The table reaches keys behind the camera and negative squared radii.
  EXPECT_GT(behind, 0);
  EXPECT_GT(negative, 0);
  // Other kinds are left to the general steps, nothing written.
  ObsGeometry g;
  g.isObject = OBJ_IN_CAM;
  const PartiaLensCam cam = CamFor(0, false, invTan, nullptr);
  auto pl = ChoosePartiaLens(cam, ParmsOf(Classic()), 0);
  AccumTarget t;
  double LJ[2] = {};
  const CommonKey key;
  EXPECT_EQ(CommonObservations(g, *pl, 0, &key, 1, LJ, 0, -1, t, 0), -1);
}

// ChoosePartiaLens returns an empty pointer where no calculator applies, so callers have to test
// the result. The final argument 1 is the 360-degree case; a default-constructed lens with 0 does
// get a calculator.
TEST(PartiaLens, NoCalculatorForVrOrOtherModels) {
  const double invTan[1] = {1.0};
  PartiaLensCam cam = CamFor(0, false, invTan, nullptr);
  SolverLensParms p;
  EXPECT_TRUE(ChoosePartiaLens(cam, p, 0));
  EXPECT_FALSE(ChoosePartiaLens(cam, p, 1));
  for (int m = 2; m <= 12; ++m) {
    p.model = m;
    EXPECT_FALSE(ChoosePartiaLens(cam, p, 0)) << m;
  }
}

TEST(PartiaLens, NegativeSquashNeverGivesNaN) {
  const double invTan[1] = {1.2};
  PartiaLensCam cam = CamFor(255, false, invTan, nullptr);
  Classic L;
  L.k3 = 0.1L, L.sq = -2, L.k2 = 0.05L;
  auto pl = ChoosePartiaLens(cam, ParmsOf(L), 0);
  double out[2], J[4], Lj[18], P[2];
  pl->Distort(0, 0.01, 0.9, out, J, Lj, 9, P, 0);  // rho^2 < 0
  for (double x : out) EXPECT_TRUE(std::isfinite(x));
  for (double x : J) EXPECT_TRUE(std::isfinite(x));
  // The list covers both rows of the lens columns except entries 4 and 13, the centre v column,
  // which the earlier test pins to 0 and 1.
  for (int i : {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17}) EXPECT_TRUE(std::isfinite(Lj[i])) << i;
  EXPECT_EQ(Lj[1], 0.0);  // no cubic radius
}

// ---- Advanced lens models through the lens engine, chained with the projection ----

TEST(ProjectObservation, AdvancedModelsChainThroughTheLensEngine) {
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int model = 2; model <= 12; ++model) {
    SCOPED_TRACE("model " + std::to_string(model));
    SolverLensParms p;
    p.model = model;
    const int32_t np = ObjLensParmCount(model);
    for (int32_t i = 0; i < np; ++i) p.adv[i] = LensParmDefault(model, i);
    // A mild distortion on the first radial term.
    if (np > 0 && LensParmDefault(model, 0) == 0.0) p.adv[0] = 0.03;
    SolverLensEng eng(p, 1.5);
    eng.noDistortion = 0;
    eng.isAdvanced = 1;
    // Comes after the parameters and the two flags have been set, so the choice is made for this
    // model. The assert that follows ends the test if no derivative kernel is available.
    eng.SelectKernels();
    ASSERT_TRUE(eng.distortDeriv);
    V3 c;
    c[2] = -4, c[0] = 1.2L, c[1] = -0.7L;
    State st = Make(rng, 0, true, false, false, c);
    Doubles d;
    ObsGeometry g = GeometryOf(st, d);
    ObsJacobian jac;
    ASSERT_EQ(ProjectObservation(g, jac), 1);
    LensDeriv ld;
    Matrix dPt, dPa;
    ASSERT_EQ(LensThroughEngine(eng, g.F, jac, ld, dPt, dPa), 1);
    // Replaces the plain projection derivatives in jac with those of the distorted position. The
    // lens call has to come first, since it supplies ld.J for the point that jac holds.
    ApplyLensJacobian(ld.J, jac, 6, 0);
    auto chain = [&](const State& s, LD* u, LD* v) {
      LD x, y;
      Project(s, &x, &y);
      const Point q = eng.Distort(Point(double(x), double(y)), double(s.F));
      *u = q.x, *v = q.y;
    };
    for (int k = 0; k < 3; ++k) {
      for (int group : {TRK, ROT, POS}) {
        // A larger step than in Central, because eng.Distort is given doubles. Rounding near 1e-16
        // is magnified by 1 / (2h) = 50000 to about 5e-12, still far below the tolerance of 1e-6.
        const LD h = 1e-5L;
        LD u1, v1, u0, v0;
        chain(Moved(st, group, k, h), &u1, &v1);
        chain(Moved(st, group, k, -h), &u0, &v0);
        // Tracker columns have their own array, while Jo holds rotation in columns 0 to 2 and
        // position in columns 3 to 5.
        const double j0 = group == TRK ? jac.Jt[0][k] : jac.Jo[0][group == ROT ? k : 3 + k];
        const double j1 = group == TRK ? jac.Jt[1][k] : jac.Jo[1][group == ROT ? k : 3 + k];
        EXPECT_NEAR(j0, double((u1 - u0) / (2 * h)), 1e-6 * (1 + std::fabs(j0))) << group << k;
        EXPECT_NEAR(j1, double((v1 - v0) / (2 * h)), 1e-6 * (1 + std::fabs(j1))) << group << k;
      }
    }
  }
}

// ---- 360-degree observations ----

TEST(VRObservation, DirectionsAndTangentBasis) {
  // u covers a full turn around the viewer and v runs from pole to pole: u = 0.5 is a quarter turn
  // to +x, u = 1 and u = -1 meet at the same direction behind, and v = 1 points to -y.
  struct Case { double u, v, d[3]; };
  const Case cases[] = {
      {0, 0, {0, 0, -1}}, {1, 0, {0, 0, 1}}, {-1, 0, {0, 0, 1}}, {0, 1, {0, -1, 0}}, {0, -1, {0, 1, 0}},
      {0.5, 0, {1, 0, 0}},
  };
  for (const Case& c : cases) {
    double d[3];
    VRKeyDirection(c.u, c.v, d);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(d[i], c.d[i], 1e-15) << c.u << "," << c.v;
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int rep = 0; rep < 40; ++rep) {
    double d[3], e1[3], e2[3];
    // The first four rounds reuse table directions, among them the seam behind the viewer and a
    // pole, where a basis built from one fixed axis could break down.
    VRKeyDirection(rep < 4 ? cases[rep].u : U(rng), rep < 4 ? cases[rep].v : U(rng), d);
    VRTangentBasis(d, e1, e2);
    auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    EXPECT_NEAR(dot(e1, e1), 1, 1e-14);
    EXPECT_NEAR(dot(e2, e2), 1, 1e-14);
    EXPECT_NEAR(dot(e1, e2), 0, 1e-14);
    EXPECT_NEAR(dot(e1, d), 0, 1e-14);
    EXPECT_NEAR(dot(e2, d), 0, 1e-14);
  }
  const double d[3] = {0, 0, -1};
  const double behind[3] = {0.1, 0, 2}, ahead[3] = {0.1, 0, -2};
  // A ray pointing away from the observed direction gets the flat error 1. One ahead gets the
  // squared sine of the angle between them: 0.1 squared over 0.1 squared plus 2 squared, or 0.01 /
  // 4.01.
  EXPECT_EQ(VRDirectionError(behind, d), 1.0);
  EXPECT_NEAR(VRDirectionError(ahead, d), 0.01 / 4.01, 1e-15);
}

TEST(VRObservation, BlocksMatchCentralDifferencesOfTheTangentError) {
  std::mt19937 rng(360);
  std::uniform_real_distribution<double> U(-1, 1);
  struct Case { const char* name; int kind; bool angles, far, camBlock; double u, v; LD depth; };
  const Case cases[] = {
      {"centre", 0, false, false, false, 0, 0, 5},
      {"pole up", 0, true, false, false, 0.3, -0.999, 5},
      {"pole down", 0, false, false, false, -0.2, 1.0, 5},
      {"seam", 0, false, false, false, 0.9999, 0.1, 5},
      {"seam other side", 0, true, false, false, -1.0, -0.3, 5},
      {"behind", 0, false, false, false, 0.98, 0.2, 5},
      {"far", 0, false, true, false, 0.4, 0.3, 50},
      {"object in camera", 1, false, false, false, -0.6, 0.5, 3},
      {"object in world with camera block", 2, true, false, true, 0.1, -0.4, 4},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    double dd[3];
    VRKeyDirection(tc.u, tc.v, dd);
    // The predicted ray: near the observed one, pointing away for "behind".
    V3 c;
    const LD sgn = std::string(tc.name) == "behind" ? -1 : 1;
    // The small random offset keeps the predicted ray off the observed one, so that the residuals
    // and derivatives compared below are not trivially zero.
    for (int i = 0; i < 3; ++i) c[i] = sgn * tc.depth * (dd[i] + 0.05L * U(rng));
    State st = Make(rng, tc.kind, tc.angles, false, tc.far, c);
    Doubles d;
    ObsGeometry g = GeometryOf(st, d);
    g.n = 6;
    g.nK = tc.camBlock ? 6 : 0;
    ObsJacobian jac;
    ASSERT_EQ(VRObservationJacobian(g, dd, jac), 1);
    double e1[3], e2[3];
    // The basis comes from the observed direction, which none of the variables move, so it stays
    // fixed while the states are shifted.
    VRTangentBasis(dd, e1, e2);
    // Residual = minus the tangent components of the unit ray.
    auto tangent = [&](const State& s, LD* a, LD* b) {
      const V3 p = CameraSpace(PoseOf(s), s.X, s.far);
      const LD n = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
      *a = (e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2]) / n;
      *b = (e2[0] * p[0] + e2[1] * p[1] + e2[2] * p[2]) / n;
    };
    LD a0, b0;
    tangent(st, &a0, &b0);
    // jac.x and jac.y hold the residual, minus the tangent components, while the Jacobian blocks
    // are compared with the slopes of the components themselves. The signs therefore differ
    // between these two checks and those in the loop.
    ExpectNear(jac.x, -a0, "r0");
    ExpectNear(jac.y, -b0, "r1");
    for (int k = 0; k < 3; ++k) {
      LD fd[2];
      Central(st, TRK, k, tangent, fd);
      ExpectNear(jac.Jt[0][k], fd[0], "tracker");
      ExpectNear(jac.Jt[1][k], fd[1], "tracker");
      Central(st, ROT, k, tangent, fd);
      ExpectNear(jac.Jo[0][k], fd[0], "rotation");
      ExpectNear(jac.Jo[1][k], fd[1], "rotation");
      Central(st, POS, k, tangent, fd);
      ExpectNear(jac.Jo[0][3 + k], fd[0], "position");
      ExpectNear(jac.Jo[1][3 + k], fd[1], "position");
      if (g.nK) {
        Central(st, ROTK, k, tangent, fd);
        ExpectNear(jac.Jk[0][k], fd[0], "camera rotation");
        Central(st, POSK, k, tangent, fd);
        ExpectNear(jac.Jk[1][3 + k], fd[1], "camera position");
      }
    }
    if (tc.far)
      for (int k = 3; k < 6; ++k) EXPECT_EQ(jac.Jo[0][k], 0.0);
  }
  // A tracker on the camera centre has no ray.
  V3 zero;
  // With c at zero, Make sets X equal to T, so their double copies cancel exactly. The ray has no
  // length to divide by, and the function reports 0.
  State st = Make(rng, 0, false, false, false, zero);
  Doubles d;
  ObsGeometry g = GeometryOf(st, d);
  double dd[3] = {0, 0, -1};
  ObsJacobian jac;
  EXPECT_EQ(VRObservationJacobian(g, dd, jac), 0);
}

TEST(RollingShutterTerm, DerivativeAndGuard) {
  struct Case { double v, du, dv, rs; };
  const Case cases[] = {{0.5, 0.01, -0.02, 0.4}, {-0.7, -0.03, 0.05, 1.0}, {0.9, 0.02, 0.3, -0.2}};
  for (const Case& c : cases) {
    double corr[2], d[2], cp[2], cm[2], dd[2];
    RollingShutterTerm(c.v, c.du, c.dv, c.rs, corr, d);
    const double h = c.rs / 2;
    // For the first case h = 0.2, so the correction is 0.2 * 0.5 * 0.01 / (1 - 0.004), about
    // 0.001004. d is the derivative of the correction by rs, which the two shifted calls below
    // confirm.
    EXPECT_NEAR(corr[0], h * c.v * c.du / (1 + h * c.dv), 1e-16);
    RollingShutterTerm(c.v, c.du, c.dv, c.rs + 1e-6, cp, dd);
    RollingShutterTerm(c.v, c.du, c.dv, c.rs - 1e-6, cm, dd);
    EXPECT_NEAR(d[0], (cp[0] - cm[0]) / 2e-6, 1e-8);
    EXPECT_NEAR(d[1], (cp[1] - cm[1]) / 2e-6, 1e-8);
  }
  // Image speed that cancels the sweep: no correction, no infinity.
  double corr[2], d[2];
  // Here h = 0.5 and dv = -2, so the divisor 1 + h * dv is exactly zero.
  RollingShutterTerm(0.5, 0.1, -2.0, 1.0, corr, d);
  EXPECT_EQ(corr[0], 0.0);
  EXPECT_EQ(d[1], 0.0);
}

#ifdef ZV_HAVE_CERES
#include "bundle/ceresproj.h"

TEST(ProjectObservation, AgreesWithCeresAutomaticDifferentiation) {
  std::mt19937 rng(2);
  std::uniform_real_distribution<double> U(-1, 1);
  for (int rep = 0; rep < 20; ++rep) {
    V3 c;
    c[2] = -(2 + 6 * (U(rng) + 1));
    c[0] = 0.9 * U(rng) * -c[2] / 1.6, c[1] = 0.9 * U(rng) * -c[2] / 2.4;
    State st = Make(rng, 0, false, false, false, c);
    Doubles d;
    ObsGeometry g = GeometryOf(st, d);
    CeresProjection cp;
    for (int i = 0; i < 9; ++i) cp.R0[i] = d.R[i];
    for (int i = 0; i < 3; ++i) cp.C0[i] = d.T[i], cp.X0[i] = g.X[i];
    cp.s = g.s, cp.F = g.F, cp.a = g.a, cp.k2 = -0.06, cp.k3 = 0.02;
    std::unique_ptr<ceres::CostFunction> cost(CeresProjection::Make(cp));
    // The camera and point parameters are increments on top of R0, C0 and X0. Evaluating at zero
    // gives the derivatives at the state itself, matching what ProjectObservation returns.
    double cam[6] = {}, pt[3] = {}, r[2], Jc[12], Jp[6];
    const double* params[2] = {cam, pt};
    double* jacs[2] = {Jc, Jp};
    ASSERT_TRUE(cost->Evaluate(params, r, jacs));
    ObsJacobian jac;
    ASSERT_EQ(ProjectObservation(g, jac), 1);
    // The complete factor F is passed as the single frame's value, with fovScale left at its
    // default, so both sides project with the same number.
    const double invTan[1] = {g.F};
    PartiaLensCam pc;
    pc.invTanHalfFov = invTan;
    pc.shotAspectRaw = g.a;
    SolverLensParms lp;
    lp.quadratic = cp.k2, lp.cubic = cp.k3;
    auto pl = ChoosePartiaLens(pc, lp, 0);
    LensDeriv ld;
    double L[2], P[2];
    LensThroughCalculator(*pl, 0, jac, ld, L, 1, P);
    ApplyLensJacobian(ld.J, jac, 6, 0);
    // cp is given no observed position, so the residual is simply minus the predicted one.
    EXPECT_NEAR(r[0], -ld.out[0], 1e-13);
    EXPECT_NEAR(r[1], -ld.out[1], 1e-13);
    // The residual's Jacobian is minus the prediction's.
    for (int row = 0; row < 2; ++row) {
      for (int k = 0; k < 6; ++k) EXPECT_NEAR(-Jc[row * 6 + k], jac.Jo[row][k], 1e-11 * (1 + std::fabs(jac.Jo[row][k])));
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(-Jp[row * 3 + k], jac.Jt[row][k], 1e-11 * (1 + std::fabs(jac.Jt[row][k])));
    }
  }
}
#endif
