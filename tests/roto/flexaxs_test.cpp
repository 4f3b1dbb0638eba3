// Flex and curve rows: default and copy names, deleting a flex with its
// curves, curve enable keys, control-point tracks, chord-length splines
// against scipy, arc lengths against closed forms, and re-sampling a flex.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "roto/curverows.h"
#include "roto/flexaxs.h"
#include "roto/testkit.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/testpaths.h"

namespace {

using rototest::CurveScene;

// Runs f inside one undo group of its own. The lambdas passed in capture by reference, so row
// numbers they assign can be used once Edit returns.
void Edit(SceneDoc& doc, const std::function<void()>& f) {
  doc.BeginUndo();
  f();
  doc.AcceptUndo("Flex edit");
}

std::string Name(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr) {
  Str s;
  doc.GetString(s, table, row, attr);
  return s.Text();
}

// Writes each point as one element of the flex's seed list; 24 bytes are the three doubles of a
// Vector. It overwrites from element 0 and does not shorten a longer list, so the callers use it
// on a flex they have just made.
void SetSeeds(SceneDoc& doc, int32_t flex, const std::vector<Vector>& pts) {
  for (size_t i = 0; i < pts.size(); ++i) doc.SetValue(DT_VEC, &pts[i], 24, A_FLEX, flex, FLEX_SEED, int32_t(i));
}

TEST(FlexAxs, DefaultNamesIgnoreCaseAndCopyNamesDoNot) {
  CurveScene s(5, 640, 480);
  FlexAxs fx(s.doc);
  int32_t a = -1, b = -1;
  Edit(s.doc, [&] { a = fx.NewFlex(); });
  EXPECT_EQ(Name(s.doc, A_FLEX, a, FLEX_NAME), "Flex1");
  // With the first flex renamed to "flex1", a default name compared with case would be free to use
  // "Flex1" again. The expected "Flex2" shows that the lower-case name blocks it.
  Edit(s.doc, [&] {
    s.doc.SetString("flex1", A_FLEX, a, FLEX_NAME);
    b = fx.NewFlex();
  });
  EXPECT_EQ(Name(s.doc, A_FLEX, b, FLEX_NAME), "Flex2");
  // Copies: rename b to Flex1, then copy it and its copy; copying flex1
  // (other case) where Flex1_1 exists gives flex1_1.
  int32_t c1 = -1, c2 = -1, c3 = -1;
  Edit(s.doc, [&] {
    s.doc.SetString("Flex1", A_FLEX, b, FLEX_NAME);
    c1 = fx.CloneFlex(b);
    c2 = fx.CloneFlex(c1);
    c3 = fx.CloneFlex(a);
  });
  EXPECT_EQ(Name(s.doc, A_FLEX, c1, FLEX_NAME), "Flex1_1");
  // The source is itself called Flex1_1. Its "_1" is dropped before a free number is sought, so
  // the copy is Flex1_2 and not Flex1_1_1.
  EXPECT_EQ(Name(s.doc, A_FLEX, c2, FLEX_NAME), "Flex1_2");
  EXPECT_EQ(Name(s.doc, A_FLEX, c3, FLEX_NAME), "flex1_1");
  // A copy gets a long id of its own instead of taking over its source's.
  EXPECT_NE(s.doc.GetLongId(A_FLEX, c1, FLEX_RUID), s.doc.GetLongId(A_FLEX, b, FLEX_RUID));
  // The suffix rule, and names longer than 254 characters read whole.
  const std::string longName(300, 'w');
  // An underscore followed by nothing but digits, or by nothing at all, counts as a suffix and is
  // replaced. Digits without an underscore ("Wire12") and an underscore before a letter ("Wire_a")
  // belong to the name, so "_1" is added after them.
  const struct {
    std::string source, copy;
  } rows[] = {
      {"Wire_12", "Wire_1"}, {"Wire_", "Wire_1"}, {"Wire12", "Wire12_1"}, {"Wire_a", "Wire_a_1"},
      {longName + "_7", longName + "_1"},
  };
  for (const auto& r : rows) {
    // A new scene for each row keeps earlier names out of the way; otherwise the second copy that
    // wants "Wire_1" would find it taken.
    CurveScene t(5, 640, 480);
    FlexAxs ft(t.doc);
    int32_t src = -1, cp = -1;
    Edit(t.doc, [&] {
      src = ft.NewFlex();
      t.doc.SetString(r.source.c_str(), A_FLEX, src, FLEX_NAME);
      cp = ft.CloneFlex(src);
    });
    EXPECT_EQ(Name(t.doc, A_FLEX, cp, FLEX_NAME), r.copy) << r.source;
  }
  // Curves the same way.
  int32_t k1 = -1, k2 = -1;
  Edit(s.doc, [&] {
    k1 = fx.NewCurve(a);
    k2 = fx.CloneCurve(k1);
  });
  EXPECT_EQ(Name(s.doc, A_CURVE, k1, CURVE_NAME), "Curve1");
  EXPECT_EQ(Name(s.doc, A_CURVE, k2, CURVE_NAME), "Curve1_1");
  // Each curve row has a partner row in A_CURVEAUX that holds its control points, so creating and
  // copying curves must keep the two tables equally long.
  EXPECT_EQ(s.doc.GetSafeCount(A_CURVEAUX), s.doc.GetSafeCount(A_CURVE));
}

// Six curves are spread over three flexes and one has no flex (-1). Deleting the middle flex must
// remove curves 1 and 4 from both curve tables, close the gaps, and lower the flex number stored
// in curves that pointed past it.
TEST(FlexAxs, DeletingAFlexTakesItsCurvesAndRenumbersTheLater) {
  CurveScene s(5, 640, 480);
  FlexAxs fx(s.doc);
  Edit(s.doc, [&] {
    for (int32_t k = 0; k < 3; ++k) fx.NewFlex();
    const int32_t of[] = {0, 1, 2, -1, 1, 2};
    for (const int32_t f : of) {
      const int32_t c = fx.NewCurve(f);
      fx.AddCurveCP(c, 0);
      RotoKey k;
      // The point's x is the curve's original row number, a mark that shows after the deletion
      // whether each curve kept its own points.
      k.flag = 1, k.x = float(c), k.y = 0;
      SetCurveKey(s.doc, c, 0, 0, k);
    }
  });
  EXPECT_EQ(fx.CountCurvesOfFlex(1), 2);
  // The index counts from 0 within the flex: flex 1 owns curves 1 and 4, so index 1 gives 4 and
  // index 2 is past the end.
  EXPECT_EQ(fx.NthCurveOfFlex(1, 1), 4);
  EXPECT_EQ(fx.NthCurveOfFlex(1, 2), -1);
  Edit(s.doc, [&] { fx.DeleteFlex(1); });
  EXPECT_EQ(fx.FlexCount(), 2);
  ASSERT_EQ(fx.CurveCount(), 4);
  ASSERT_EQ(s.doc.GetSafeCount(A_CURVEAUX), 4);
  // Left: the curves that were 0, 2, 3 and 5, with their own points.
  const int32_t flexOf[] = {0, 1, -1, 1}, was[] = {0, 2, 3, 5};
  for (int32_t c = 0; c < 4; ++c) {
    // Curves 2 and 5 belonged to flex 2, which becomes flex 1 once the old flex 1 is gone. Curve 3
    // keeps -1.
    EXPECT_EQ(s.doc.GetInt(A_CURVE, c, CURVE_FLEX), flexOf[c]) << c;
    EXPECT_EQ(fx.GetCurvePoint(c, 0, 0).x, was[c]) << c;
  }
}

TEST(FlexAxs, CurveEnableKeys) {
  CurveScene s(30, 640, 480);
  FlexAxs fx(s.doc);
  int32_t c = -1;
  Edit(s.doc, [&] { c = fx.NewCurve(-1); });
  for (const int32_t f : {0, 9, 10, 29}) EXPECT_TRUE(fx.IsCurveEnabled(c, f)) << f;
  Edit(s.doc, [&] { fx.SetCurveEnable(c, 10, false); });
  EXPECT_TRUE(fx.IsCurveEnabled(c, 9));
  EXPECT_FALSE(fx.IsCurveEnabled(c, 10));
  EXPECT_FALSE(fx.IsCurveEnabled(c, 29));
  // Turning the curve off at frame 10 leaves two entries, because the frames before 10 must still
  // read as enabled.
  EXPECT_EQ(s.doc.GetCount(A_CURVE, c, CURVE_ENA), 2);
  // Redundant keys are never stored.
  Edit(s.doc, [&] { fx.SetCurveEnable(c, 20, false); });
  EXPECT_EQ(s.doc.GetCount(A_CURVE, c, CURVE_ENA), 2);
  // Enabling at 10 makes that key repeat the state before it, so it is dropped. One entry is left
  // and the curve is on to the end again.
  Edit(s.doc, [&] { fx.SetCurveEnable(c, 10, true); });
  EXPECT_EQ(s.doc.GetCount(A_CURVE, c, CURVE_ENA), 1);
  EXPECT_TRUE(fx.IsCurveEnabled(c, 29));
}

// Keys one control point at frames 5, 15 and later 25, and compares the frames between with values
// worked out by hand. Before the first key and after the last the nearest key's value holds.
TEST(FlexAxs, TracksAreLinearWithTwoKeysAndNaturalWithThree) {
  CurveScene s(30, 640, 480);
  FlexAxs fx(s.doc);
  int32_t c = -1;
  auto key = [&](int32_t f, double x) {
    RotoKey k;
    k.flag = 1, k.x = float(x), k.y = float(-x);
    SetCurveKey(s.doc, c, 0, f, k);
  };
  Edit(s.doc, [&] {
    c = fx.NewCurve(-1);
    fx.AddCurveCP(c, 0);
    key(5, 1.0);
    key(15, 3.0);
    // An element without a key at frame 25 makes the track longer than its last key. The
    // interpolation then has frames 16 to 25 to fill, and they must hold the value 3 from frame
    // 15.
    SetCurveKey(s.doc, c, 0, 25, RotoKey{});
    fx.InterpolateCurveCP(c, 0);
  });
  // Pairs of frame and expected x. Frame 12 is 7/10 of the way from 5 to 15, so x = 1 + 0.7 * 2 =
  // 2.4. Frame 90 is past the end of the track and reads its last element.
  const double two[][2] = {{0, 1}, {4, 1}, {5, 1}, {10, 2}, {12, 2.4}, {15, 3}, {25, 3}, {90, 3}};
  for (const auto& w : two) {
    EXPECT_NEAR(fx.GetCurvePoint(c, 0, int32_t(w[0])).x, w[1], 1e-6) << w[0];
    EXPECT_NEAR(fx.GetCurvePoint(c, 0, int32_t(w[0])).y, -w[1], 1e-6) << w[0];
  }
  // Reading a value past the end falls back to the last element, but asking for a key there does
  // not: frame 90 has none. Point -1 asks about the curve as a whole instead of one point.
  EXPECT_FALSE(fx.IsCurveKey(c, 0, 90));
  EXPECT_TRUE(fx.IsCurveKey(c, -1, 15));
  // A third key at 25 (x 0): the natural cubic through (5, 1), (15, 3), (25, 0).
  Edit(s.doc, [&] {
    key(25, 0.0);
    fx.InterpolateCurveCP(c, 0);
  });
  // M1 is the second derivative at the middle key; at the two end keys it is 0, which makes the
  // spline natural. Here it is 3 * (1 - 6 + 0) / 200 = -0.075, which lifts frame 10 from the
  // straight line's 2 to 2.46875.
  const double h = 10, M1 = 3 * (1 - 2 * 3 + 0) / (2 * h * h);
  auto natural = [&](double x) {
    if (x <= 5) return 1.0;
    const bool left = x <= 15;
    const double x0 = left ? 5 : 15, y0 = left ? 1 : 3, y1 = left ? 3 : 0, m0 = left ? 0 : M1, m1 = left ? M1 : 0;
    const double A = (x0 + h - x) / h, B = 1 - A;
    return A * y0 + B * y1 + ((A * A * A - A) * m0 + (B * B * B - B) * m1) * h * h / 6;
  };
  for (const int32_t f : {0, 7, 10, 13, 18, 21, 24})
    EXPECT_NEAR(fx.GetCurvePoint(c, 0, f).x, natural(f), 1e-6) << f;
  // Unkeying 15 leaves the line from 5 to 25.
  Edit(s.doc, [&] { fx.UnkeyCurveCP(c, 0, 15); });
  // UnkeyCurveCP re-interpolates the track itself, as no InterpolateCurveCP call follows it. Frame
  // 15 is half-way between the keys at 5 (x 1) and 25 (x 0), hence 0.5.
  EXPECT_NEAR(fx.GetCurvePoint(c, 0, 15).x, 0.5, 1e-6);
}

// The process id in the name keeps test processes that run at the same time from sharing a file.
std::string TempName(const char* stem) {
  return std::string("/tmp/zv_roto_") + stem + "_" + std::to_string(getpid()) + ".txt";
}

// Samples each spline at 51 parameters, hands points and samples to a Python script, and reads
// back one error per flex, in the order written. The third flex has right-angled turns with chords
// of equal length; the other two have chords of unequal length.
TEST(FlexAxs, ChordLengthSplinesEqualScipysNaturalSplines) {
  const std::vector<std::vector<Vector>> flexes = {
      {{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 1, 2}, {6, 0, 2}},
      {{-1, 0.5, 3}, {0, 0, 0}, {0.5, -2, 1}},
      {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {2, 0, 0}},
  };
  const std::string in = TempName("flex_in"), out = TempName("flex_out");
  {
    std::ofstream f(in);
    // Seventeen significant digits bring a double back unchanged, so rounding in the text file
    // adds nothing to an error limit of 1e-12. The stream closes at the end of this block, before
    // the script opens the file.
    f.precision(17);
    for (const auto& p : flexes) {
      const FlexSpline s = MakeFlexSpline(p);
      f << "flex " << p.size() << "\n";
      for (const Vector& v : p) f << v.x << " " << v.y << " " << v.z << "\n";
      for (int32_t k = 0; k <= 50; ++k) {
        const double t = k / 50.0;
        const Vector v = s.At(t);
        f << t << " " << v.x << " " << v.y << " " << v.z << "\n";
      }
    }
  }
  const std::string script = SourceDir() + "/tests/roto/data/flex_peer.py";
  const std::string cmd = "/usr/bin/python3 '" + script + "' '" + in + "' '" + out + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream r(out);
  for (size_t k = 0; k < flexes.size(); ++k) {
    double err = -1;
    ASSERT_TRUE(r >> err) << k;
    EXPECT_LT(err, 1e-12) << k;
  }
  std::remove(in.c_str());
  std::remove(out.c_str());
  // The 2-D form: collinear evenly spaced points stay on their line.
  const CurveSpline c = MakeCurveSpline({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
  EXPECT_NEAR(c.At(0.5).x, 1.5, 1e-12);
  // Parameters outside 0 to 1 are clamped to the end points, and a spline made from no points
  // gives a default Point.
  EXPECT_EQ(c.At(-1).x, 0.0);
  EXPECT_EQ(c.At(2).y, 3.0);
  EXPECT_EQ(MakeCurveSpline({}).At(0.5), Point());
}

// The closed forms are turns * sqrt((2 * pi * r)^2 + pitch^2), about 18.87 for the helix, and pi
// for a quarter of a circle of radius 2.
TEST(FlexAxs, ArcLengthsOfAHelixAndACircle) {
  CurveScene s(5, 640, 480);
  FlexAxs fx(s.doc);
  const double r = 1.5, pitch = 0.4, turns = 2;
  const struct {
    const char* what;
    std::function<Vector(double)> at;  // t in 0 .. 1
    double length;
  } rows[] = {
      {"helix",
       [&](double t) {
         const double a = 2 * M_PI * turns * t;
         return Vector(r * std::cos(a), r * std::sin(a), pitch * turns * t);
       },
       turns * std::sqrt(std::pow(2 * M_PI * r, 2) + pitch * pitch)},
      {"quarter circle", [](double t) { return Vector(2 * std::cos(t * M_PI / 2), 2 * std::sin(t * M_PI / 2), 0); },
       M_PI},
  };
  for (const auto& row : rows) {
    int32_t f = -1;
    Edit(s.doc, [&] {
      f = fx.NewFlex();
      std::vector<Vector> pts;
      for (int32_t i = 0; i <= 400; ++i) pts.push_back(row.at(i / 400.0));
      SetSeeds(s.doc, f, pts);
    });
    FlexArcTable t;
    const double L = t.Build(s.doc, f);
    // Adding up straight chords would not pass here: the helix turns about 0.0314 radians per
    // seed, which makes the chords short by about 4e-5 of the length. The table has to measure
    // along the spline.
    EXPECT_NEAR(L / row.length, 1.0, 1e-6) << row.what;
    t.Free();
    EXPECT_TRUE(t.s.empty());
  }
}

TEST(FlexAxs, EquiStepAndEquiSpace) {
  CurveScene s(5, 640, 480);
  FlexAxs fx(s.doc);
  // The seeds lie unevenly on a line of length 10. A step of 3 does not divide it, so the end
  // point follows 9 after a shorter gap of 1. Steps 2.5 and 10 land on the end, which must not
  // appear twice.
  const struct {
    double step;
    std::vector<double> xs;
  } rows[] = {
      {3.0, {0, 3, 6, 9, 10}},
      {2.5, {0, 2.5, 5, 7.5, 10}},
      {10.0, {0, 10}},
  };
  for (const auto& r : rows) {
    int32_t f = -1;
    Edit(s.doc, [&] {
      f = fx.NewFlex();
      SetSeeds(s.doc, f, {{0, 0, 0}, {4, 0, 0}, {10, 0, 0}});
      fx.EquiStepFlex(f, r.step);
    });
    const std::vector<Vector> way = fx.FlexPoints(f, FLEX_WAY);
    ASSERT_EQ(way.size(), r.xs.size()) << r.step;
    for (size_t i = 0; i < way.size(); ++i) EXPECT_NEAR(way[i].x, r.xs[i], 1e-6) << r.step << " " << i;
  }
  // EquiSpace: n points from end to end; n = 1 changes nothing.
  int32_t f = -1;
  Edit(s.doc, [&] {
    f = fx.NewFlex();
    SetSeeds(s.doc, f, {{0, 0, 0}, {0, 3, 0}, {0, 9, 0}});
  });
  const std::string before = Dump(s.doc);
  Edit(s.doc, [&] { fx.EquiSpaceFlex(f, 1); });
  EXPECT_EQ(Dump(s.doc), before);
  Edit(s.doc, [&] { fx.EquiSpaceFlex(f, 4); });
  const std::vector<Vector> way = fx.FlexPoints(f, FLEX_WAY);
  ASSERT_EQ(way.size(), 4u);
  // Four points over a length of 9 leave three gaps of 3, whatever the spacing of the seeds.
  for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(way[i].y, 3.0 * i, 1e-6) << i;
  // The two centroids average different lists: the way points 0, 3, 6, 9 give 4.5, while the
  // untouched seeds 0, 3, 9 give 4. A parameter of 2 is clamped to the curve's end.
  EXPECT_NEAR(fx.FlexWayCentroid(f).y, 4.5, 1e-6);
  EXPECT_NEAR(fx.FlexSeedCentroid(f).y, 4.0, 1e-12);
  EXPECT_NEAR(fx.FlexPointAt(f, 2.0).y, 9.0, 1e-9);
}

TEST(FlexAxs, MovingTheCurrentCurvesPoints) {
  CurveScene s(5, 640, 480);
  FlexAxs fx(s.doc);
  int32_t c = -1;
  Edit(s.doc, [&] {
    c = fx.NewCurve(-1);
    for (int32_t j = 0; j < 2; ++j) {
      fx.AddCurveCP(c, j);
      RotoKey k;
      k.flag = 1, k.x = float(0.5 * j), k.y = 0.25f;
      SetCurveKey(s.doc, c, j, 0, k);
    }
  });
  // MoveCurveCPs takes no curve argument and works on the global CurrentCurve. It is put back to
  // -1 afterwards so that later tests do not inherit the selection.
  CurrentCurve = c;
  Edit(s.doc, [&] { fx.MoveCurveCPs(2, Point(0.1, -0.1), 2.0, M_PI / 2); });
  CurrentCurve = -1;
  // (x, y) -> (-y, x) * 2 + (0.1, -0.1).
  EXPECT_NEAR(fx.GetCurvePoint(c, 0, 2).x, -0.5 + 0.1, 1e-6);
  // The points are keyed at frame 0 and hold their values at frame 2, where the move starts. Point
  // 1 goes from (0.5, 0.25) to (-0.25, 0.5) by the quarter turn, to (-0.5, 1) by the scale and to
  // (-0.4, 0.9) by the shift.
  EXPECT_NEAR(fx.GetCurvePoint(c, 0, 2).y, 0.0 - 0.1, 1e-6);
  EXPECT_NEAR(fx.GetCurvePoint(c, 1, 2).x, -0.5 + 0.1, 1e-6);
  EXPECT_NEAR(fx.GetCurvePoint(c, 1, 2).y, 1.0 - 0.1, 1e-6);
  EXPECT_TRUE(fx.IsCurveKey(c, 1, 2));
  // Inserting a track in front moves the others up.
  Edit(s.doc, [&] { EXPECT_EQ(fx.AddCurveCP(c, 0), 0); });
  EXPECT_EQ(fx.CurvePointCount(c), 3);
  EXPECT_EQ(fx.GetCurvePoint(c, 0, 0), Point());
  EXPECT_NEAR(fx.GetCurvePoint(c, 2, 0).x, 0.5, 1e-6);
  // A new track can go in at an index up to the present count; 9 is beyond the three tracks, so
  // nothing is added and the answer is -1.
  EXPECT_EQ(fx.AddCurveCP(c, 9), -1);
}

}  // namespace

namespace {

TEST(FlexAxs, FlexPointsFollowTheParentsPose) {
  CurveScene s(10, 640, 480);
  FlexAxs fx(s.doc);
  int32_t f = -1, o = -1;
  Transform pose;
  // A quarter turn about z with a shift in row 3. Points multiply from the left as row vectors, so
  // (1, 0, 0) picks row 0 and adds row 3: (0, 1, 0) + (5, 0, 2) = (5, 1, 2).
  pose.SetRow(0, Vector(0, 1, 0));
  pose.SetRow(1, Vector(-1, 0, 0));
  pose.SetRow(3, Vector(5, 0, 2));
  Edit(s.doc, [&] {
    f = fx.NewFlex();
    SetSeeds(s.doc, f, {{1, 0, 0}, {2, 0, 0}});
    o = NewObject(s.doc, true);
    KeyedTransform kt;
    kt.xf = pose;
    kt.valid = 1;
    SetObjTransform(s.doc, o, 4, kt, 2);
  });
  // No parent: the identity.
  EXPECT_EQ(fx.NewFlexPoints(f, 4).pts[0].x, 1.0);
  Edit(s.doc, [&] { s.doc.SetInt(o, A_FLEX, f, FLEX_OBJ); });
  const struct {
    int32_t frame;
    Vector first;
  } rows[] = {
      {4, {5, 1, 2}},   // (1, 0, 0) times the pose
      {10, {1, 0, 0}},  // past the shot's frames
      {-1, {1, 0, 0}},
  };
  // The shot has frames 0 to 9, so 10 and -1 have no pose and the seeds come back as stored,
  // although the flex now has a parent.
  for (const auto& r : rows) {
    const FlexSpline sp = fx.NewFlexPoints(f, r.frame);
    ASSERT_EQ(sp.n, 2) << r.frame;
    EXPECT_NEAR(sp.pts[0].x, r.first.x, 1e-9) << r.frame;
    EXPECT_NEAR(sp.pts[0].y, r.first.y, 1e-9) << r.frame;
    EXPECT_NEAR(sp.pts[0].z, r.first.z, 1e-9) << r.frame;
  }
  // A frame without a valid pose keeps the points as stored.
  KeyedTransform at3;
  GetObjTransform(s.doc, o, 3, at3, 2);
  if (!at3.valid) EXPECT_NEAR(fx.NewFlexPoints(f, 3).pts[0].x, 1.0, 1e-12);
}

TEST(FlexAxs, InsertingAPointOnTheCurve) {
  CurveScene s(10, 640, 480);
  FlexAxs fx(s.doc);
  int32_t c = -1;
  // Three points on a line, keyed at 0 and 8; the line moves by 0.2 in x.
  Edit(s.doc, [&] {
    c = fx.NewCurve(-1);
    for (int32_t j = 0; j < 3; ++j) {
      fx.AddCurveCP(c, j);
      for (const int32_t f : {0, 8}) {
        RotoKey k;
        k.flag = 1, k.x = float(0.25 * j + (f ? 0.2 : 0.0)), k.y = 0.0f;
        SetCurveKey(s.doc, c, j, f, k);
      }
    }
    // Writing the key at 8 leaves frames 1 to 7 at the value of frame 0. They must be interpolated
    // before the insertion, which reads the curve's shape at frame 4.
    fx.InterpolateCurveCP(c, -1);
  });
  int32_t at = -1;
  Edit(s.doc, [&] { at = fx.InsertCurveCPAt(c, 4, 0.75); });
  // Evenly spaced points sit at parameters 0, 0.5 and 1, so 0.75 falls between points 1 and 2 and
  // the new point takes index 2.
  ASSERT_EQ(at, 2);
  EXPECT_EQ(fx.CurvePointCount(c), 4);
  // On the curve at 0.75 at the frame asked and where the neighbour is keyed.
  const struct {
    int32_t frame;
    double x;
    bool key;
  } rows[] = {{0, 0.375, true}, {4, 0.475, true}, {8, 0.575, true}, {2, 0.425, false}};
  // At frame 0 the points span x 0 to 0.5, so 0.75 gives 0.375; frames 4 and 8 add 0.1 and 0.2.
  // Frame 2 has no key and must still come out interpolated, at 0.425.
  for (const auto& r : rows) {
    EXPECT_NEAR(fx.GetCurvePoint(c, 2, r.frame).x, r.x, 1e-6) << r.frame;
    EXPECT_EQ(fx.IsCurveKey(c, 2, r.frame), r.key) << r.frame;
  }
  // The old last point has moved up to index 3 with its position unchanged.
  EXPECT_NEAR(fx.GetCurvePoint(c, 3, 0).x, 0.5, 1e-6);
  // An empty curve takes the point first.
  int32_t e = -1;
  Edit(s.doc, [&] {
    e = fx.NewCurve(-1);
    EXPECT_EQ(fx.InsertCurveCPAt(e, 3, 0.5), 0);
  });
  EXPECT_TRUE(fx.IsCurveKey(e, 0, 3));
  // Curve row 99 does not exist, so the call reports -1; it can therefore run outside an undo
  // group.
  EXPECT_EQ(fx.InsertCurveCPAt(99, 0, 0.5), -1);
}

}  // namespace
