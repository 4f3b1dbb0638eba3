// The scene-placing phases on a generated solved shot, in every axis mode:
// the slide puts the stored trackers' mean on the wanted point typed in the
// mode's rows; the heading gives the line between two trackers the wanted
// angle on the ground plane about their midpoint; the horizon levels the
// plane through the camera and two trackers and points the camera where the
// direction adjustment asks, with pitch and roll adjustments by their
// formulas. Failures log one line and move nothing.
#include "phases/phplace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "phases/placekit.h"
#include "prefs/settingdef.h"
#include "scene/axes.h"

namespace {

using namespace placekit;

constexpr double kDeg = M_PI / 180.0;

// The axis mode is a scene setting in the document, so it is changed inside an edit, before the
// phase row is added and solved.
void SetAxes(Shot& s, int32_t mode) {
  kindkit::Edit(s.doc, [&] {
    s.doc.SetInt(mode, A_SCENE, SCENE_AXES);
    return 0;
  });
}
const SettingDef* Row(const SettingDef* t, int32_t n, const char* label) {
  // Rows may have no label, and building a string from a null pointer is undefined, hence the test
  // before the comparison. A label that is not found gives null, which the caller has to check.
  for (int32_t i = 0; i < n; ++i)
    if (t[i].label && std::string(t[i].label) == label) return &t[i];
  return nullptr;
}
// The display sign: the fourth number of a range, 1 without one.
double Sign(const SettingDef& d) {
  double v[4] = {0, 0, 0, 1};
  char* end = nullptr;
  const char* at = d.choices;
  // Up to four numbers are read, each starting where the last one ended. "-1.0e10 1.0e10 0.1 -1.0"
  // gives -1; a text with three numbers ends early and keeps the preset 1, as does a null text.
  for (int i = 0; i < 4 && at && *at; ++i, at = end) {
    v[i] = std::strtod(at, &end);
    if (end == at) break;
  }
  return v[3];
}
Vector Solved(PhaseNode& ph, int32_t t) {
  Vector p;
  ph.GetTrkSolved(p, t);
  return p;
}
// The remainder takes off the nearest whole number of turns, so 750 and 30 degrees differ by 0,
// and the result is never more than half a turn.
double AngleDiff(double a, double b) { return std::fabs(std::remainder(a - b, 2 * M_PI)); }

TEST(ScenePlacingPhases, SlideLandsTheMeanOnThePointTypedInEachAxisMode) {
  // Three different sizes with mixed signs, so that a swapped axis or a lost sign cannot go
  // unnoticed.
  const Vector user(1.5, -2.25, 0.75);
  for (int32_t mode = 0; mode <= 2; ++mode) {
    SCOPED_TRACE(mode);
    Shot s(1.0, 1.0);
    SetAxes(s, mode);
    // An unsolved stored tracker is left out of the mean.
    s.ts.Fill([&] { s.doc.SetInt(0, A_TRACKER, s.camTrk[4], TRACKER_ISSOLVED); });
    const int32_t r = s.AddRow(40);
    // Four trackers are stored but one is unsolved, so the expected mean below divides by 3.
    s.Store(r, {s.camTrk[0], s.camTrk[2], s.camTrk[3], s.camTrk[4]});
    std::unique_ptr<PhaseNode> proto = MakePhase(s.doc, r);
    const SettingDef* t = nullptr;
    const int32_t n = proto->GetParmTable(&t, mode);
    s.Set(r, [&](PhaseNode& p) {
      const char* labels[3] = {"Wanted X", "Wanted Y", "Wanted Z"};
      const double values[3] = {user.x, user.y, user.z};
      for (int i = 0; i < 3; ++i) {
        const SettingDef* d = Row(t, n, labels[i]);
        // Inside a lambda an ASSERT returns only from the lambda, so the rest of the test would
        // still run after a missing row.
        ASSERT_NE(d, nullptr);
        // The value goes to the parameter the mode's row names, not to a fixed one, and is
        // multiplied by the display sign as typing it would do: with a sign of -1, a wanted 0.75
        // is stored as -0.75.
        p.SetParamDouble(d->index[1] - PHASE_PARAM0, values[i] * Sign(*d));
      }
    });
    ASSERT_TRUE(s.Solve(r));
    std::unique_ptr<PhaseNode> ph = MakePhase(s.doc, r);
    const Vector mean = (Solved(*ph, s.camTrk[0]) + Solved(*ph, s.camTrk[2]) + Solved(*ph, s.camTrk[3])) / 3.0;
    Transform i2u;
    GetAxisXforms(s.doc, nullptr, &i2u, mode);
    // The value went in through the setting table and is checked through the axis transform, so
    // the two must agree on the order and sign of the axes in each mode.
    EXPECT_LT(Dist(mean * i2u, user), 1e-10);
    // A slide: every position moves by the same offset.
    const Vector offset = mean - (CamTrk(0) + CamTrk(2) + CamTrk(3)) / 3.0;
    HexKey k;
    ph->GetObjPathKey(s.cam, 13, k, HEX_SOLVE);
    EXPECT_LT(Dist(Vector(k.x, k.y, k.z), CamPos(13) + offset), 1e-10);
    EXPECT_LT(Dist(Solved(*ph, s.camTrk[1]), CamTrk(1) + offset), 1e-10);
    // The unsolved one is not moved.
    EXPECT_EQ(Solved(*ph, s.camTrk[4]), [&] { LeafPhase l(s.doc); return Solved(l, s.camTrk[4]); }());
  }
}

TEST(ScenePlacingPhases, HeadingTurnsTheLineAboutItsMidpointInEachAxisMode) {
  struct Case {
    const char* what;
    double heading;
    bool reverse, object;
  };
  const Case cases[] = {
      {"30 degrees", 30 * kDeg, false, false},
      {"reversed", 30 * kDeg, true, false},
      {"750 degrees is 30", 750 * kDeg, false, false},
      {"-100 degrees on the object", -100 * kDeg, false, true},
  };
  // The checks below use internal coordinates, with z up, in all three modes: the heading must not
  // depend on how the axes are shown.
  for (int32_t mode = 0; mode <= 2; ++mode)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(mode) + " " + c.what);
      Shot s(1.0, 1.0);
      SetAxes(s, mode);
      const int32_t a = c.object ? s.objTrk[0] : s.camTrk[1], b = c.object ? s.objTrk[3] : s.camTrk[3];
      const int32_t r = s.AddRow(41);
      s.Store(r, {a, b});
      s.Set(r, [&](PhaseNode& p) {
        p.SetParamDouble(0, c.heading);
        p.SetParamInt(1, c.reverse ? 1 : 0);
      });
      LeafPhase leaf(s.doc);
      // The positions before the turn come from the leaf, since the row answers with the turned
      // ones once it is solved.
      const Vector A0 = Solved(leaf, a), B0 = Solved(leaf, b);
      ASSERT_TRUE(s.Solve(r)) << s.doc.solver_log.back();
      std::unique_ptr<PhaseNode> ph = MakePhase(s.doc, r);
      const Vector A = Solved(*ph, a), B = Solved(*ph, b);
      // Reversing measures the heading from the second tracker to the first. For a wanted 30
      // degrees the line from a to b then points to 210.
      const Vector F = c.reverse ? B : A, T = c.reverse ? A : B;
      // The heading runs from the x axis towards the y axis and ignores height.
      EXPECT_LT(AngleDiff(std::atan2(T.y - F.y, T.x - F.x), c.heading), 1e-10);
      // Together the midpoint, both heights and the distance show a pure turn about the vertical
      // through the midpoint, with no tilt, shift or scaling.
      EXPECT_LT(Dist((A + B) * 0.5, (A0 + B0) * 0.5), 1e-10);
      EXPECT_NEAR(A.z, A0.z, 1e-10);
      EXPECT_NEAR(B.z, B0.z, 1e-10);
      EXPECT_NEAR(Dist(A, B), Dist(A0, B0), 1e-10);
    }
}

// One complete run of the horizon phase: the constructor builds its own shot, solves the row and
// keeps the world positions measured afterwards, so runs with different settings cannot affect
// each other.
struct HorizonRun {
  Shot s{1.0, 1.0};
  int32_t row = -1;
  static constexpr int32_t kFrame = 6;
  Vector C, A, B;  // after the phase, at the frame
  HorizonRun(int32_t mode, double pointAt, double roll, double pitch) {
    SetAxes(s, mode);
    row = s.AddRow(42);
    s.Store(row, {s.camTrk[0], s.camTrk[2]});
    s.Set(row, [&](PhaseNode& p) {
      p.SetParamInt(0, kFrame);
      // The constructor takes the direction adjustment before roll and pitch, while the row stores
      // roll, pitch and then the adjustment in parameters 1 to 3.
      p.SetParamDouble(1, roll);
      p.SetParamDouble(2, pitch);
      p.SetParamDouble(3, pointAt);
    });
    // An ASSERT cannot be used in a constructor, as it returns a value-less return that gtest does
    // not allow there, so a failed solve is recorded and the measurements still run.
    EXPECT_TRUE(s.Solve(row));
    std::unique_ptr<PhaseNode> ph = MakePhase(s.doc, row);
    Transform pose;
    ph->ObjPoseAt(pose, s.cam, kFrame);
    C = pose.Origin();
    ph->GetTrkSolvedWorld(s.camTrk[0], kFrame, A);
    ph->GetTrkSolvedWorld(s.camTrk[2], kFrame, B);
  }
  Vector DirA() const { return (A - C).Normalized(); }
  Vector DirB() const { return (B - C).Normalized(); }
};

TEST(ScenePlacingPhases, HorizonLevelsThePlaneAndPointsTheCameraInEachAxisMode) {
  // The camera's level forward direction is the internal y axis, whatever the axis mode.
  const Vector ahead(0, 1, 0);
  for (int32_t mode = 0; mode <= 2; ++mode) {
    SCOPED_TRACE(mode);
    // Dir. Adjust 0 and 1 look straight at one tracker each, 0.5 between them.
    HorizonRun at0(mode, 0.0, 0, 0), at1(mode, 1.0, 0, 0), half(mode, 0.5, 0, 0), part(mode, 0.3, 0, 0);
    for (const HorizonRun* h : {&at0, &at1, &half, &part}) {
      // The phase may only rotate the scene about the camera: the camera stays in place and the
      // tracker keeps its distance, while both trackers come to the camera's height.
      EXPECT_LT(Dist(h->C, CamPos(HorizonRun::kFrame)), 1e-10);
      EXPECT_NEAR(h->A.z, h->C.z, 1e-10);
      EXPECT_NEAR(h->B.z, h->C.z, 1e-10);
      EXPECT_NEAR(Dist(h->A, h->C), Dist(CamTrk(0), CamPos(HorizonRun::kFrame)), 1e-10);
    }
    // The test does not assume which stored tracker an adjustment of 0 looks at. A loose
    // comparison finds out, and the next line then holds that tracker to the tight tolerance.
    const bool aFirst = Dist(at0.DirA(), ahead) < 1e-6;
    EXPECT_LT(Dist(aFirst ? at0.DirA() : at0.DirB(), ahead), 1e-10);
    EXPECT_LT(Dist(aFirst ? at1.DirB() : at1.DirA(), ahead), 1e-10);
    // The sum of two unit vectors points along the bisector of their angle. Its x must vanish for
    // the camera to look midway, and y must be positive because x is also 0 when looking directly
    // away.
    const Vector mid = half.DirA() + half.DirB();
    EXPECT_NEAR(mid.x, 0.0, 1e-10);
    EXPECT_GT(mid.y, 0.0);
    // 0.3 of the way: the first tracker's direction is 0.3 of the angle between them from ahead.
    const double between = std::acos(Dot(part.DirA(), part.DirB()));
    const Vector first = aFirst ? part.DirA() : part.DirB();
    // Rounding can push the dot product of two equal unit vectors just above 1, where acos gives
    // NaN, hence the min. For trackers 20 degrees apart the expected angle would be 6.
    EXPECT_NEAR(std::acos(std::min(1.0, Dot(first, ahead))), 0.3 * between, 1e-10);
    // Pitch: the wanted direction ends below the horizon by the pitch angle.
    const double pitch = 10 * kDeg, roll = 15 * kDeg;
    HorizonRun pitched(mode, 0.0, 0, pitch);
    const Vector d = aFirst ? pitched.DirA() : pitched.DirB();
    // At 10 degrees the wanted direction is about (0, 0.985, -0.174).
    EXPECT_LT(Dist(d, Vector(0, std::cos(pitch), -std::sin(pitch))), 1e-10);
    // Roll: the plane through camera and trackers turns about the view axis.
    HorizonRun rolled(mode, 0.0, roll, 0);
    const Vector nrm = Cross(rolled.A - rolled.C, rolled.B - rolled.C).Normalized();
    const Vector want(std::sin(roll), 0, std::cos(roll));
    // The sign of the normal depends on which tracker comes first in the cross product, so either
    // direction is accepted. At 15 degrees it is about (0.259, 0, 0.966).
    EXPECT_LT(std::min(Dist(nrm, want), Dist(nrm, -want)), 1e-10);
    const Vector dr = aFirst ? rolled.DirA() : rolled.DirB();
    // The tracker looked at lies on the view axis, so the roll must leave its direction unchanged.
    EXPECT_LT(Dist(dr, ahead), 1e-10);
  }
}

TEST(ScenePlacingPhases, FailuresLogOneLineAndMoveNothing) {
  struct Fail {
    const char* what;
    int32_t kind;
    std::function<void(Shot&, int32_t)> set;
    const char* line;
  };
  const Fail cases[] = {
      {"slide without trackers", 40, [](Shot&, int32_t) {}, "No solved trackers to work from"},
      {"slide over two objects", 40, [](Shot& s, int32_t r) { s.Store(r, {s.camTrk[0], s.objTrk[1]}); },
       "Trackers must be on the same object"},
      {"heading of one tracker", 41, [](Shot& s, int32_t r) { s.Store(r, {s.camTrk[0]}); },
       "Need exactly two trackers to work from"},
      {"heading over equal x and y", 41,
       [](Shot& s, int32_t r) {
         // The second tracker stands 4 units straight above the first. They are apart in space,
         // but on the ground plane the line has no length and so no heading.
         s.ts.Fill([&] { s.ts.axs().SetTrkSolved(s.camTrk[1], CamTrk(0) + Vector(0, 0, 4), 1); });
         s.Store(r, {s.camTrk[0], s.camTrk[1]});
       },
       "Trackers are at the same location"},
      {"heading over a far tracker", 41,
       [](Shot& s, int32_t r) {
         // The tracker keeps its position and only gets the far flag, so the refusal must come
         // from the flag.
         s.ts.Fill([&] { s.doc.SetInt(1, A_TRACKER, s.camTrk[1], TRACKER_GOTFAR); });
         s.Store(r, {s.camTrk[0], s.camTrk[1]});
       },
       "Both must be solved as regular, not Far, trackers."},
      {"horizon on the object's trackers", 42, [](Shot& s, int32_t r) { s.Store(r, {s.objTrk[0], s.objTrk[1]}); },
       "Trackers must be on the same *camera*"},
      {"horizon over coincident trackers", 42,
       [](Shot& s, int32_t r) {
         s.ts.Fill([&] { s.ts.axs().SetTrkSolved(s.camTrk[1], CamTrk(0), 1); });
         s.Store(r, {s.camTrk[0], s.camTrk[1]});
       },
       "Trackers are at the same location"},
      {"horizon with the trackers in line with the camera", 42,
       [](Shot& s, int32_t r) {
         const Vector C = CamPos(0);
         // The tracker is put on the ray from the camera through the first one, at twice the
         // distance. The two positions differ, yet with the camera they span no plane.
         s.ts.Fill([&] { s.ts.axs().SetTrkSolved(s.camTrk[1], C + (CamTrk(0) - C) * 2.0, 1); });
         s.Store(r, {s.camTrk[0], s.camTrk[1]});
         // The camera position was taken at frame 0, so the phase must work at frame 0 too;
         // elsewhere on the path the three points need not be in line.
         s.Set(r, [&](PhaseNode& p) { p.SetParamInt(0, 0); });
       },
       "The trackers are in line with the camera"},
  };
  for (const Fail& c : cases) {
    SCOPED_TRACE(c.what);
    Shot s(1.0, 1.0);
    const int32_t r = s.AddRow(c.kind);
    c.set(s, r);
    LeafPhase leaf(s.doc);
    const qdump::Dump was = qdump::Queries(leaf, s.doc, kFrames);
    EXPECT_FALSE(s.Solve(r));
    ASSERT_FALSE(s.doc.solver_log.empty());
    EXPECT_EQ(s.doc.solver_log.back(), c.line);
    std::unique_ptr<PhaseNode> ph = MakePhase(s.doc, r);
    EXPECT_TRUE(qdump::DifferingNames(qdump::Queries(*ph, s.doc, kFrames), was, nullptr).empty());
  }
}

TEST(ScenePlacingPhases, LabelsFollowTheStoredPairAndTheReversal) {
  Shot s(1.0, 1.0);
  const int32_t h = s.AddRow(41), z = s.AddRow(42), sl = s.AddRow(40);
  // The label is read through a newly made phase each time, so it can only reflect what the
  // document holds.
  auto label = [&](int32_t r, int32_t p) {
    std::string out;
    MakePhase(s.doc, r)->GetParamString(p, out);
    return out;
  };
  EXPECT_EQ(label(h, 2), "(no trackers)");
  EXPECT_EQ(label(z, 4), "(no trackers)");
  EXPECT_EQ(label(sl, 3), "(no trackers)");
  kindkit::Edit(s.doc, [&] {
    s.ts.axs().SetTrkSelected(s.camTrk[2], true);
    s.ts.axs().SetTrkSelected(s.camTrk[4], true);
    return 0;
  });
  for (int32_t r : {h, z, sl}) MakePhase(s.doc, r)->OnButton(0);
  EXPECT_EQ(label(h, 2), "Cam2>Cam4");
  EXPECT_EQ(label(z, 4), "Cam2>Cam4");
  EXPECT_EQ(label(sl, 3), "2 trackers");
  s.Set(h, [&](PhaseNode& p) {
    p.SetParamInt(1, 1);
    p.ParamsChanged();
  });
  // The stored pair is unchanged; only the direction in which the label reads it has turned, in
  // step with the heading's own reversal.
  EXPECT_EQ(label(h, 2), "Cam4>Cam2");
}

}  // namespace
