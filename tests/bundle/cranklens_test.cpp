/*
 * Builds small in-memory scenes, constructs a Crank from each, and checks the lens state that the
 * constructor derives. A scene has to be fully set up before the Crank is built, because the
 * expectations cover what construction reads from it: modes, keys, flags, locks and shot settings.
 * Later tests then write directly to the built keys, activity flags and columns, which lets
 * activation and derivative scattering run without a solver. The last test runs a table of scene
 * edits paired with checks, one fresh scene per row.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "bundle/crank.h"
#include "bundle/memphase.h"
#include "lens/lensparms.h"
#include "scenedb/objattr.h"

namespace {

// One camera over frames 0-30 with an advanced lens model and one tracker.
MemPhase LensScene(int32_t model = 2) {
  MemPhase p;
  p.shots[0].end = 30;
  p.AddObject(-1, "Camera01");
  p.objs[0].lensModel = model;
  p.AddTracker(0, 0, 30);
  return p;
}

TEST(CrankLensParms, KeyedValuesInterpolateBetweenKeys) {
  MemPhase p = LensScene();
  p.objs[0].parmMode = {{0, ALPMODE_KEYED}, {1, ALPMODE_KNOWN}, {2, ALPMODE_KEYED}};
  // The outer index is the lens parameter and the inner pairs are frame and value.
  p.objs[0].parmKeys = {{0, {{10, 1.0}, {20, 2.0}}}, {1, {{5, 0.25}}}, {2, {{12, 0.5}}}};
  Crank c(p, p, nullptr);
  const CrankLens& l = *c.lens[0];
  // This has to be an ASSERT, since parms[0] to parms[2] are dereferenced below and a shorter list
  // must end the test here.
  ASSERT_GE(l.nparm, 3);
  const CrankLensParm& k = *l.parms[0];
  // Frame 13 lies 3/10 of the way from key 10 to key 20, so the linear blend gives 1.3.
  EXPECT_NEAR(k.ValueAt(13), 0.7 * 1.0 + 0.3 * 2.0, 1e-15);
  EXPECT_EQ(k.ValueAt(3), 1.0);   // before the first key
  EXPECT_EQ(k.ValueAt(20), 2.0);  // on a key
  EXPECT_EQ(k.ValueAt(27), 2.0);  // after the last
  EXPECT_EQ(l.parms[1]->ValueAt(17), 0.25);
  EXPECT_EQ(l.parmValue[1], 0.25);  // known: its first key
  // A keyed parameter starts its scalar value from the model's default, not from its first key as
  // the known one above does.
  EXPECT_EQ(l.parmValue[0], LensParmDefault(2, 0));
  EXPECT_EQ(l.parms[2]->pmode, ALPMODE_SHOT);  // one key: one value for the shot
  EXPECT_EQ(l.lensVaries, 1);
}

TEST(CrankLensParms, ActivationTable) {
  // Keys at frames 10 and 20; frame f has fraction (f - 10) / 10.
  const struct {
    // The active flags are the state before the call and the want flags the state after it; count
    // belongs to the first key only. With nothing active, the nearer key is switched on and a tie
    // at 15 goes to the first. With one key active, the other joins only when the frame is nearer
    // to it: 16 adds the second key, 15 does not. A count of 3 makes both active even at 15.
    int32_t frame;
    int32_t activeA, activeB, count;
    int32_t wantA, wantB;
  } cases[] = {
      {13, 0, 0, 0, 1, 0}, {17, 0, 0, 0, 0, 1}, {15, 0, 0, 0, 1, 0}, {10, 0, 0, 0, 1, 0},
      {20, 0, 0, 0, 0, 1}, {16, 1, 0, 0, 1, 1}, {15, 1, 0, 0, 1, 0}, {15, 1, 0, 3, 1, 1},
      {14, 0, 1, 0, 1, 1}, {15, 0, 1, 0, 0, 1}, {15, 0, 1, 3, 1, 1}, {12, 1, 1, 0, 1, 1},
  };
  MemPhase p = LensScene();
  p.objs[0].parmMode = {{0, ALPMODE_KEYED}};
  p.objs[0].parmKeys = {{0, {{10, 1.0}, {20, 2.0}}}};
  Crank c(p, p, nullptr);
  CrankLensParm& k = *c.lens[0]->parms[0];
  for (const auto& tc : cases) {
    // The rows share one parameter, so the flags left by the previous Activate must be overwritten
    // first.
    k.keys[0].active = tc.activeA;
    k.keys[1].active = tc.activeB;
    k.keys[0].count = tc.count;
    k.Activate(tc.frame);
    EXPECT_EQ(k.keys[0].active, tc.wantA) << tc.frame << " " << tc.activeA << tc.activeB << tc.count;
    EXPECT_EQ(k.keys[1].active, tc.wantB) << tc.frame << " " << tc.activeA << tc.activeB << tc.count;
  }
  // Per-frame parameters copy the last activated frame's value into a newly activated frame.
  MemPhase q = LensScene();
  q.objs[0].parmMode = {{0, ALPMODE_PERFRAME}};
  q.objs[0].parmKeys = {{0, {{0, 0.0}, {30, 3.0}}}};
  Crank d(q, q, nullptr);
  CrankLens& l = *d.lens[0];
  CrankLensParm& f = *l.parms[0];
  EXPECT_EQ(f.col, 0);
  EXPECT_EQ(l.solvedParms, std::vector<int32_t>{0});
  EXPECT_NEAR(f.ValueAt(12), 1.2, 1e-15);
  // Frame 12 is the first to be activated, so it keeps its interpolated 3.0 * 12 / 30 = 1.2. Frame
  // 20 would interpolate to 2.0 but takes over 1.2.
  l.SetLensValid(12, true);
  l.SetLensValid(20, true);
  EXPECT_EQ(l.nLensValid, 2);
  EXPECT_NEAR(f.ValueAt(20), 1.2, 1e-15);
  l.SetLensValid(12, true);  // already active: keeps its value
  EXPECT_EQ(l.nLensValid, 2);
  EXPECT_NEAR(f.ValueAt(12), 1.2, 1e-15);
}

// Derivative of ValueAt at frame i with respect to a key value, by central differences.
double KeyDerivative(const CrankLensParm& p, CrankLensParm& owner, size_t key, int32_t i) {
  // The parameter read and the owner of the keys are passed separately because a driven parameter
  // takes its value from its driver's keys. The original value is saved here and put back before
  // returning, so that one probe does not disturb the next.
  const double h = 1e-6, v = owner.keys[key].value;
  owner.keys[key].value = v + h;
  const double up = p.ValueAt(i);
  owner.keys[key].value = v - h;
  const double down = p.ValueAt(i);
  owner.keys[key].value = v;
  return (up - down) / (2 * h);
}

TEST(CrankLensParms, ScatterMatchesFiniteDifferencesOfValues) {
  MemPhase p = LensScene();
  p.objs[0].parmMode = {{0, ALPMODE_KEYED}, {1, ALPMODE_DRIVEN}, {2, ALPMODE_KEYED}};
  // The driver's last key, at 40, lies past the shot's end at 30, so frames after 20 still have a
  // key on both sides.
  p.objs[0].parmKeys = {{0, {{5, 0.1}, {15, -0.2}, {25, 0.3}}},
                        {1, {{0, 0.0}, {10, 0.5}, {20, 0.2}, {40, -0.1}}},
                        {2, {{7, 0.4}}}};
  Crank c(p, p, nullptr);
  CrankLens& l = *c.lens[0];
  ASSERT_TRUE(l.drivenParm);
  EXPECT_EQ(l.parms[1]->driver, l.drivenParm.get());
  EXPECT_EQ(l.drivenParm->nfollow, 1);
  struct Target {
    CrankLensParm* parm;
    CrankLensParm* keyOwner;
  };
  // The second row pairs the driven parameter with the shared driver, whose keys are the ones to
  // perturb.
  const Target targets[] = {{l.parms[0].get(), l.parms[0].get()},
                            {l.parms[1].get(), l.drivenParm.get()},
                            {l.parms[2].get(), l.parms[2].get()}};
  for (const Target& t : targets) {
    // Numbering the columns from zero makes u[k] and v[k] line up with key k.
    for (size_t k = 0; k < t.keyOwner->keys.size(); ++k) t.keyOwner->keys[k].col = static_cast<int32_t>(k);
    for (int32_t i : {0, 3, 5, 9, 13, 15, 21, 25, 29}) {
      // The driver's value is 0 at frame 0, the curve's end: no derivative there.
      if (t.parm->driver && i == 0) continue;
      std::vector<double> u(t.keyOwner->keys.size(), 0.0), v(u.size(), 0.0);
      // The factors 1.0 and -2.0 differ so that swapped or unscaled outputs would show; v must be
      // -2 times the slope, hence its doubled tolerance.
      t.parm->ScatterKeyed(i, 1.0, -2.0, u.data(), v.data());
      for (size_t k = 0; k < u.size(); ++k) {
        const double d = KeyDerivative(*t.parm, *t.keyOwner, k, i);
        EXPECT_NEAR(u[k], d, 1e-7) << "frame " << i << " key " << k;
        EXPECT_NEAR(v[k], -2.0 * d, 2e-7) << "frame " << i << " key " << k;
      }
    }
  }
  // A column per shot receives the plain derivative.
  CrankLensParm& s = *l.parms[2];
  s.col = 1;
  double u[2] = {0, 0}, v[2] = {0, 0};
  s.ScatterShot(4, 0.5, 0.25, u, v);
  EXPECT_EQ(u[1], 0.5);
  EXPECT_EQ(v[1], 0.25);
}

TEST(CrankLensRecord, ModesFlagsAndMainDistortion) {
  // set edits the default scene before the Crank is built, and check inspects the resulting lens.
  struct Case {
    const char* name;
    std::function<void(MemPhase&)> set;
    std::function<void(const CrankLens&)> check;
  };
  const Case cases[] = {
      {"plain lens",
       [](MemPhase& p) {
         p.objs[0].lensModel = 1;
         p.objs[0].lensFlags = 0x1ff;
         p.objs[0].plain[5] = -0.5;
         p.objs[0].plain[6] = 1.0;
         p.objs[0].rs = 0.3;
       },
       [](const CrankLens& l) {
         for (int k = 0; k < 7; ++k) EXPECT_EQ(l.calcLens[k], 1);
         EXPECT_EQ(l.anamorphic, 1);
         EXPECT_EQ(l.rollingShutterSolved, 1);
         EXPECT_EQ(l.rollingShutter, 0.3);
         EXPECT_EQ(l.plainLens[5], -0.25);
         // A field of view is held as the inverse tangent of half its angle in radians, so 1.0
         // becomes 1 / tan(0.5), about 1.83.
         EXPECT_DOUBLE_EQ(l.plainLens[6], 1.0 / std::tan(0.5));
         EXPECT_EQ(l.nparm, 0);
       }},
      {"360-degree shot",
       [](MemPhase& p) {
         p.shots[0].vr = 1;
         p.objs[0].lensModel = 1;
         p.objs[0].lensMode = FOV_ZOOM;
         p.objs[0].lensFlags = 0xff;
       },
       [](const CrankLens& l) {
         // The 360-degree shot overrides both the requested zoom mode and the calculation flags.
         EXPECT_EQ(l.fovMode, FOV_KNOWN);
         for (int k = 0; k < 7; ++k) EXPECT_EQ(l.calcLens[k], 0);
         EXPECT_EQ(l.isZoom, 0);
       }},
      {"known field of view",
       [](MemPhase& p) {
         p.objs[0].lensMode = FOV_KNOWN;
         p.objs[0].fov = {{4, 1.0}, {5, 0.8}};
       },
       [](const CrankLens& l) {
         EXPECT_EQ(l.nLensValid, 2);
         EXPECT_DOUBLE_EQ(l.invTanHalfFov[4], 1.0 / std::tan(0.5));
         // Frame 6 has no field of view in the scene and reads 1.0; only frames 4 and 5 count as
         // valid.
         EXPECT_EQ(l.invTanHalfFov[6], 1.0);
       }},
      {"fixed with estimate",
       [](MemPhase& p) { p.objs[0].lensMode = FOV_FIXED_ESTIMATE; },
       [](const CrankLens& l) { EXPECT_DOUBLE_EQ(l.fov0, 1.0 / std::tan(M_PI / 8)); }},
      {"zoom with field-of-view locks",
       [](MemPhase& p) {
         p.objs[0].lensMode = FOV_ZOOM;
         p.objs[0].lockSummary = LOCK_FOV;
         p.objs[0].lock = {{3, LOCK_FOV}, {4, LOCK_FOV}};
         p.objs[0].fovSeed = {{3, 1.0}, {4, 1.2}};
         p.objs[0].softDb[SOFT_FOV] = {{3, 80.0}};
       },
       [](const CrankLens& l) {
         EXPECT_EQ(l.isZoom, 1);
         EXPECT_DOUBLE_EQ(l.knownInvTan[3], 1.0 / std::tan(0.5));
         EXPECT_NEAR(l.knownWeight[3], 10.0, 1e-12);
         // Frame 4 is locked like frame 3 but has no soft entry, so its weight is zero. Frame 5
         // has no lock and therefore no known value.
         EXPECT_EQ(l.knownWeight[4], 0.0);
         EXPECT_EQ(l.knownInvTan[5], 0.0);
       }},
      {"main distortion known at zero is dropped",
       [](MemPhase& p) {
         p.objs[0].lensModel = 3;
         // Index -1 addresses the main distortion, which is kept in mainParm apart from the
         // numbered parameters.
         p.objs[0].parmKeys[-1] = {{0, 0.0}};
       },
       [](const CrankLens& l) { EXPECT_FALSE(l.mainParm); }},
      {"main distortion solved per frame",
       [](MemPhase& p) {
         p.objs[0].lensModel = 7;
         p.objs[0].parmMode[-1] = ALPMODE_PERFRAME;
         p.objs[0].parmKeys[-1] = {{0, 0.02}};
       },
       [](const CrankLens& l) {
         // ASSERT_TRUE returns from this lambda only, which is enough to protect the dereference
         // below.
         ASSERT_TRUE(l.mainParm);
         EXPECT_EQ(l.solvedParms, std::vector<int32_t>{-1});
         EXPECT_EQ(l.mainParm->ValueAt(9), 0.02);
       }},
      {"model outside the table",
       [](MemPhase& p) { p.objs[0].lensModel = 40; },
       [](const CrankLens& l) { EXPECT_EQ(l.nparm, 0); }},
      {"known rolling shutter of the shot",
       [](MemPhase& p) {
         p.shots[0].rsKnown = 1;
         p.shots[0].rs = 0.4;
         p.objs[0].rs = 0.9;
         p.objs[0].lensModel = 1;
         p.objs[0].lensFlags = 0x80;
       },
       [](const CrankLens& l) {
         // The shot's known 0.4 wins over the object's 0.9, and it also keeps the value from being
         // solved although the flag is set.
         EXPECT_EQ(l.rollingShutter, 0.4);
         EXPECT_EQ(l.rollingShutterSolved, 0);
       }},
  };
  for (const Case& tc : cases) {
    // Adds the row's name to any failure message, since the checks themselves do not say which
    // case ran.
    SCOPED_TRACE(tc.name);
    MemPhase p = LensScene();
    tc.set(p);
    Crank c(p, p, nullptr);
    tc.check(*c.lens[0]);
  }
}

}  // namespace
