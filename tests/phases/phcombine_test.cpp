// The phases that combine and set solves. Splice: two solves of one shot over
// frames 0-120 and 100-200, the second a copy of the truth scaled 2x, turned
// 30 degrees and moved (built with Eigen), must give back the truth; blend at
// factors 0, 1 and 0.5 against the interpolation worked out by hand;
// multiplex and grab answer each query from the input it concerns; the pose
// setter keys the given pose and its carry form keeps the relative geometry;
// the scene transform against the same similarity applied with Eigen.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <memory>
#include <set>
#include <string>

#include "phases/commit.h"
#include "phases/kindkit.h"
#include "phases/phaserows.h"
#include "phases/phcombine.h"
#include "phases/phleaf.h"
#include "phases/phlocks.h"
#include "phases/querydump.h"
#include "phases/testkit.h"
#include "prefs/settingdef.h"
#include "support/trkscene.h"

namespace {

using Mat3 = Eigen::Matrix3d;
using Vec3 = Eigen::Vector3d;

// The scenes built below hold kLast + 1 = 201 frames, 0 to 200, and the sines and ranges of the
// tests are written against that length.
constexpr int32_t kLast = 200;

// Runs f between BeginUndo and AcceptUndo, so whatever f changes becomes one undo step. f must
// return a value, since its result is kept in r; that is why the lambdas with nothing to report
// end in "return 0". For the same reason they use EXPECT rather than ASSERT, which needs a void
// function.
template <typename F>
auto Edit(SceneDoc& doc, F f) {
  doc.BeginUndo();
  auto r = f();
  doc.AcceptUndo("Phase edit");
  return r;
}
// The kinds used in these tests are 4 for a frame-range row, 17 splice, 25 blend, 26 multiplex, 35
// grab, 46 set path and 50 scene transform.
int32_t AddRow(SceneDoc& doc, int32_t kind) {
  return Edit(doc, [&] { return NewPhaseRow(doc, kind); });
}
// Inputs are linked by the row's id rather than its index. A negative row stores id 0, the value
// that the pins of a new row hold before they are connected.
void Connect(SceneDoc& doc, int32_t row, int32_t pin, int32_t from) {
  Edit(doc, [&] {
    ConnectPhaseInput(doc, row, pin, from < 0 ? 0 : PhaseRowRuid(doc, from));
    return 0;
  });
}

Vec3 E(const Vector& v) { return Vec3(v.x, v.y, v.z); }
Vector V(const Vec3& v) { return Vector(v.x(), v.y(), v.z()); }
// The column-vector rotation of a pose (rows of a Transform are the images of the axes).
Mat3 Rot(const Transform& t) {
  // Copying m[i][j] to r(j, i) transposes the 3x3 part, so the result can multiply column vectors
  // from the left, as the Eigen expressions below do.
  Mat3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r(j, i) = t.m[i][j];
  return r;
}
// The inverse of Rot: it transposes back and puts the origin in row 3. Rot(Pose(r, o)) gives r
// again, which lets Solve take a pose apart, move it with Eigen and store it.
Transform Pose(const Mat3& r, const Vec3& o) {
  Transform t;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) t.m[i][j] = r(j, i);
  t.SetRow(3, V(o));
  return t;
}
// Eigen's AngleAxis needs a unit axis, so the axis is normalized here; without that the (1, 2, 3)
// used for kS would not give a rotation.
Mat3 Axis(double a, const Vec3& axis) { return Eigen::AngleAxisd(a, axis.normalized()).toRotationMatrix(); }
// Angles about X, Y, Z applied in the order Z, X, Y (a point turns about Z first).
Mat3 ZXY(double tx, double ty, double tz) {
  return Axis(ty, Vec3::UnitY()) * Axis(tx, Vec3::UnitX()) * Axis(tz, Vec3::UnitZ());
}
// Compares the three axis rows and the origin row together, so one tolerance bounds the error in
// both orientation and position.
double MaxDiff(const Transform& a, const Transform& b) {
  double d = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 3; ++j) d = std::max(d, std::fabs(a.m[i][j] - b.m[i][j]));
  return d;
}

// The truth: a camera and its stereo partner over frames 0..200, five
// trackers on the camera (one far), two on the partner.
struct Truth {
  // The partner sits 0.1 along world x from the camera at each frame; the offset does not turn
  // with the camera.
  static Vec3 Pos(int32_t f, bool right) {
    return Vec3(0.05 * f + (right ? 0.1 : 0.0), -8.0 + 0.02 * f, 1.5 + 0.1 * std::sin(0.05 * f));
  }
  // The components are tilt, pan and roll in that order, the order in which Key reads them.
  static Vec3 Ang(int32_t f) { return Vec3(0.2 + 0.002 * f, 0.01 * f, 0.05 * std::sin(0.03 * f)); }
  static Mat3 R(int32_t f) { return ZXY(Ang(f).x(), Ang(f).y(), Ang(f).z()); }
  // Runs from 0.8 at frame 0 to 1.0 at frame 200, so it differs from frame to frame and a sample
  // taken from the wrong frame shows up.
  static double Fov(int32_t f) { return 0.8 + 0.001 * f; }
  // The index must be 0 to 6; it is not checked. Entry 4, (0.6, 0.8, 0), has length 1 because it
  // serves as the direction of the far tracker rather than as a point.
  static Vec3 Trk(int32_t t) {
    static const Vec3 p[] = {{1, 2, 3}, {-2, 5, 0.5}, {0.3, 9, -1}, {4, 4, 2}, {0.6, 0.8, 0.0}, {1, 6, 1}, {-1, 7, 2}};
    return p[t];
  }
  static HexKey Key(int32_t f, bool right) {
    HexKey k;
    const Vec3 p = Pos(f, right), a = Ang(f);
    k.x = p.x(), k.y = p.y(), k.z = p.z(), k.tilt = a.x(), k.pan = a.y(), k.roll = a.z();
    k.valid = SAMPLE_KEY;
    // Bit i marks channel i (x, y, z, tilt, pan, roll) as linear and bit 8 + i marks it as not
    // keyed. 0x07 therefore means x, y and z linear and no channel marked not keyed.
    k.keytypes = 0x07;
    return k;
  }
};

// The second solve's world: x -> 2 S x + t.
const Mat3 kS = Axis(30.0 * M_PI / 180.0, Vec3(1, 2, 3));
const Vec3 kT(3.0, -1.0, 0.5);
// Mapping the second world back to the first needs the inverse factor, 1 / 2, which is what the
// tests expect from InputScale.
constexpr double kScale = 2.0;

// Owns a stereo scene and four phase rows: the complete truth, two partial solves of it, and a
// splice that joins them. The fixture leaves the splice configured but not run, so a test can
// still change inputs or parameters before it calls RunSplice.
class SpliceScene {
 public:
  SpliceScene() : ts(kLast + 1) { Build(); }
  // Must stay declared before doc, which is a reference into it: members are initialised in
  // declaration order.
  TrkScene ts;
  SceneDoc& doc = ts.doc;
  // cam and right are object rows, while a, b, truth and splice are phase rows. Those at -1 are
  // filled in by Build.
  int32_t cam = 0, right = -1, a = -1, b = -1, truth = -1, splice = -1;
  // This tracker is solved as a direction. A change of world turns it but neither scales nor moves
  // it.
  int32_t farTrk = 4;

  // Writes a solve into a frame-range row over [f0, f1]; `moved` puts it in the second world.
  void Solve(int32_t row, int32_t f0, int32_t f1, bool moved, const std::set<int32_t>& trks) {
    // Writes just the frames f0 to f1 and the trackers in trks; it clears nothing stored by an
    // earlier call. With moved set it reads poses from the truth row, so that row must have been
    // solved first.
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, row), tr = MakePhase(doc, truth);
      // Parameters 0 and 1 are the first and last frame of the row's range, which applies to the
      // shot of its main object.
      ph->SetMainObj(cam);
      ph->SetParamInt(0, f0);
      ph->SetParamInt(1, f1);
      for (int32_t o : {cam, right})
        for (int32_t f = f0; f <= f1; ++f) {
          const bool r = o == right;
          if (!moved) {
            ph->SetObjPathKey(o, f, Truth::Key(f, r), HEX_SOLVE);
          } else {
            // The truth's pose in the second world; its not-keyed bits go with the turn.
            Transform T;
            int32_t kt = 0;
            EXPECT_EQ(tr->GetObjSolvedPose(o, f, T, kt), SAMPLE_KEY);
            // The world map x -> 2 S x + t acts on the origin in full, but on the orientation only
            // through S. The scale is kept out of the rotation so that the stored pose stays
            // rigid.
            const Transform P = Pose(kS * Rot(T), kScale * kS * E(T.Origin()) + kT);
            // 0x3F07 is the truth's 0x07 with the not-keyed bits of all six channels added. The
            // splice turns these samples back, and the first test expects 0x7 afterwards.
            ph->SetObjTransform(o, f, P, SAMPLE_KEY, 0x3F07);
          }
          // The 0.1 added in the second solve tags its samples: a spliced field of view then tells
          // which input a frame came from.
          ph->SetObjFovHist(o, f, Truth::Fov(f) + (moved ? 0.1 : 0.0), SAMPLE_KEY);
        }
      for (int32_t t : trks) {
        const Vec3 p = Truth::Trk(t);
        const bool far = t == farTrk;
        // The far tracker gets S p with no scale or offset. The Vec3 casts are needed because
        // Eigen products and sums have different expression types, and the branches of ?: must
        // agree on one.
        ph->SetTrkSolved(t, V(!moved ? p : far ? Vec3(kS * p) : Vec3(kScale * kS * p + kT)), 1);
        ph->SetTrkGotFar(t, far ? 1 : 0);
        // The two solves carry different errors, so that a frame-weighted mean can be told from a
        // plain mean or from a copy of either.
        ph->SetTrkErr(t, moved ? 0.4 : 0.1);
      }
      return 0;
    });
  }

 private:
  // The order matters: the objects and trackers come first, then the truth row, and the moved
  // solve after it because it reads the truth back.
  void Build() {
    ts.Fill([&] {
      right = NewCamera(doc);
      const int32_t s1 = ObjAttrInt(doc, right, OBJ_SHOT, 0);
      // The new camera brings its own shot, which needs the same frame range as the first one:
      // both objects are written over the same frames. The count is one more than the end frame,
      // as frames start at 0.
      phtest::SetInts(doc, A_SHOT, s1, {{SHOT_START, 0}, {SHOT_END, kLast}, {SHOT_FRAMECNT, kLast + 1}});
      // These settings pair the two shots. The first splice test asserts HasStereoPartner on the
      // camera before it relies on the pairing.
      doc.SetInt(1, A_SHOT, 0, SHOT_STEREO);
      doc.SetInt(2, A_SHOT, s1, SHOT_STEREO);
      doc.SetInt(1, A_SHOT, 0, SHOT_STDOMIN);
      // Trackers 0 to 4 go to the camera and 5 and 6 to the partner. The numbering has to match
      // the table in Truth::Trk, which is indexed by tracker row.
      for (int32_t t = 0; t < 7; ++t) {
        int32_t r = -1;
        ts.axs().CreateTrk(r, t < 5 ? cam : right);
        doc.SetString(("T" + std::to_string(t)).c_str(), A_TRACKER, r, TRACKER_NAME);
      }
    });
    a = AddRow(doc, 4);
    b = AddRow(doc, 4);
    truth = AddRow(doc, 4);
    Solve(truth, 0, kLast, false, {0, 1, 2, 3, 4, 5, 6});
    // Tracker 3 is solved in the second solve only.
    Solve(a, 0, 120, false, {0, 1, 2, 4, 5, 6});
    // The two ranges overlap on frames 100 to 120, so either end of the overlap can serve as the
    // join frame.
    Solve(b, 100, kLast, true, {0, 1, 2, 3, 4, 5, 6});
    splice = AddRow(doc, 17);
    Edit(doc, [&] {
      MakePhase(doc, splice)->SetMainObj(cam);
      return 0;
    });
    Connect(doc, splice, 0, a);
    // A new splice row has a single pin. Connecting pin 1 grows it to two, which the button test
    // counts on when it expects three after one addition.
    Connect(doc, splice, 1, b);
  }
};

// Runs a row of whatever kind, not just a splice. ClearOutputs comes first so that results of an
// earlier run cannot be taken for those of this one, which matters where a test runs the same row
// repeatedly. A run that returns false is still closed as an undo step.
bool RunSplice(SceneDoc& doc, int32_t row) {
  return Edit(doc, [&] {
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
    ph->ClearOutputs();
    return ph->Run();
  });
}

// Reads the spliced row back next to the truth row and compares pose, key bits and field of view
// at each frame, then the trackers. The camera and its partner keep separate worst errors, so a
// failure shows which of the two was misaligned.
TEST(SplicePhase, SecondSolveScaledTurnedAndMovedComesBackToTheTruth) {
  SpliceScene sc;
  SceneDoc& doc = sc.doc;
  // Without a partner the checks on sc.right would no longer test the splice's stereo handling, so
  // the test stops here.
  ASSERT_TRUE(LeafPhase(doc).HasStereoPartner(sc.cam));
  // The scale between the solves at the join frame (100): 1 / 2.
  {
    auto sp = MakePhase(doc, sc.splice);
    // The factor takes lengths of input 1 to those of input 0. The second solve is twice as large,
    // hence 0.5.
    EXPECT_NEAR(static_cast<SpliceObjPhase&>(*sp).InputScale(sc.cam, 1, 100), 1.0 / kScale, 1e-12);
  }
  ASSERT_TRUE(RunSplice(doc, sc.splice));
  std::unique_ptr<PhaseNode> sp = MakePhase(doc, sc.splice), tr = MakePhase(doc, sc.truth);
  // The result covers both inputs: 0 to 120 joined with 100 to 200 gives 0 to 200.
  EXPECT_EQ(sp->GetShotStart(0), 0);
  EXPECT_EQ(sp->GetShotEnd(0), kLast);
  double worst = 0.0, worstR = 0.0;
  for (int32_t o : {sc.cam, sc.right})
    for (int32_t f = 0; f <= kLast; ++f) {
      SCOPED_TRACE(f);
      Transform P, T;
      int32_t k = 0, kt = 0;
      // SAMPLE_KEY is required at each frame, so a gap on either side of the join fails at once,
      // with the frame number in the trace.
      ASSERT_EQ(sp->GetObjSolvedPose(o, f, P, k), SAMPLE_KEY);
      tr->GetObjSolvedPose(o, f, T, kt);
      (o == sc.cam ? worst : worstR) = std::max(o == sc.cam ? worst : worstR, MaxDiff(P, T));
      // Samples from the second solve (0x3F07) went through a rotation:
      // their not-keyed bits are cleared.
      EXPECT_EQ(k, 0x7);
      double fov = 0.0;
      ASSERT_NE(sp->GetObjFovHist(o, f, fov), SAMPLE_INVALID);
      // The field of view passes through unchanged, and from the join frame on it is the second
      // solve's. Frame 99 expects 0.899 and frame 100 expects 0.9 + 0.1 = 1.0, although the first
      // solve also covers frames 100 to 120.
      EXPECT_DOUBLE_EQ(fov, Truth::Fov(f) + (f >= 100 ? 0.1 : 0.0));
    }
  EXPECT_LT(worst, 1e-9);
  // The partner is aligned once, by its own join: the same truth.
  EXPECT_LT(worstR, 1e-9);
  // Trackers: the frame-weighted mean of two truths is the truth; the one
  // only in the second solve is brought back; the far one turned back.
  const double n0 = 121, ni = 101;
  for (int32_t t = 0; t < 7; ++t) {
    SCOPED_TRACE(t);
    Vector p;
    sp->GetTrkSolved(p, t);
    EXPECT_LT((E(p) - Truth::Trk(t)).norm(), 1e-9);
    EXPECT_EQ(sp->GetTrkIsSolved(t), 1);
    // The weights are the frame counts of the inputs, 0 to 120 being 121 frames and 100 to 200
    // being 101: (12.1 + 40.4) / 222, about 0.236. Tracker 3 has one source and keeps its 0.4.
    // Errors are not rescaled along with the world.
    const double err = t == 3 ? 0.4 : (n0 * 0.1 + ni * 0.4) / (n0 + ni);
    EXPECT_NEAR(sp->GetTrkErr(t), err, 1e-15);
  }
  EXPECT_EQ(sp->GetObjLensMode(sc.cam), FOV_ZOOM);
  EXPECT_EQ(sp->GetObjLensMode(sc.right), FOV_ZOOM);
}

TEST(SplicePhase, ToFrontJoinsAtTheLastFrameOfTheFurtherInput) {
  // The further solve covers 0..120, the main 100..200; "To front" aligns at 120.
  SpliceScene sc;
  SceneDoc& doc = sc.doc;
  // Swaps the ranges that the fixture gave the two inputs. The main input stays in the truth's
  // world, so the result can still be compared with the truth directly.
  sc.Solve(sc.a, 100, kLast, false, {0, 1, 2, 4, 5, 6});
  sc.Solve(sc.b, 0, 120, true, {0, 1, 2, 3, 4, 5, 6});
  Edit(doc, [&] {
    // Parameter 0 of the splice selects the join; 1 is the "To front" choice and a new row starts
    // at 0.
    MakePhase(doc, sc.splice)->SetParamInt(0, 1);
    return 0;
  });
  ASSERT_TRUE(RunSplice(doc, sc.splice));
  std::unique_ptr<PhaseNode> sp = MakePhase(doc, sc.splice), tr = MakePhase(doc, sc.truth);
  // Steps of 7 land on 119 and 126, on both sides of the join at 120, so each input is sampled.
  for (int32_t f = 0; f <= kLast; f += 7) {
    Transform P, T;
    int32_t k = 0;
    sp->GetObjSolvedPose(sc.cam, f, P, k);
    tr->GetObjSolvedPose(sc.cam, f, T, k);
    EXPECT_LT(MaxDiff(P, T), 1e-9) << f;
  }
}

TEST(SplicePhase, ATrackerAtTheCameraIsPassedOverInTheScale) {
  SpliceScene sc;
  SceneDoc& doc = sc.doc;
  // Tracker 2 sits on the camera's position at the join frame in both solves.
  Edit(doc, [&] {
    // At frame 100 the camera stands at x = 5, y = -6. The tracker is put there in the first world
    // and, through the same map as in Solve, on the camera in the second. Its distance from the
    // camera is then zero but for rounding, which says nothing about scale; the other trackers
    // must still give 0.5.
    const Vec3 c = Truth::Pos(100, false);
    MakePhase(doc, sc.a)->SetTrkSolved(2, V(c), 1);
    MakePhase(doc, sc.b)->SetTrkSolved(2, V(kScale * kS * c + kT), 1);
    return 0;
  });
  auto sp = MakePhase(doc, sc.splice);
  const double e = static_cast<SpliceObjPhase&>(*sp).InputScale(sc.cam, 1, 100);
  EXPECT_NEAR(e, 1.0 / kScale, 1e-12);
}

// Each case removes one sample of the partner at the join frame, once from each input, and expects
// the run to fail as a whole.
TEST(SplicePhase, NoSampleAtTheJoinFailsWithALogLineAndStoresNothing) {
  struct Case {
    const char* what;
    int32_t row;  // 0 the main input, 1 the further one
  } cases[] = {{"main input", 0}, {"further input", 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpliceScene sc;
    SceneDoc& doc = sc.doc;
    Edit(doc, [&] {
      HexKey none;
      // The partner's sample: checked before the camera's splice stores anything.
      MakePhase(doc, c.row == 0 ? sc.a : sc.b)->SetObjPathKey(sc.right, 100, none, HEX_SOLVE);
      return 0;
    });
    // The log length is noted first, because a message left by an earlier step would otherwise
    // satisfy the check on the last line.
    const size_t lines = doc.solver_log.size();
    EXPECT_FALSE(RunSplice(doc, sc.splice));
    ASSERT_GT(doc.solver_log.size(), lines);
    EXPECT_EQ(doc.solver_log.back(),
              "Splice failed: the objects is not valid on either the main input or the one being merged");
    std::unique_ptr<PhaseNode> sp = MakePhase(doc, sc.splice), a = MakePhase(doc, sc.a);
    // These frames lie at and after the join, where a finished splice would give the second solve.
    // Finding the main input's samples instead shows that nothing was stored for the camera, even
    // though only the partner's sample was missing.
    for (int32_t f : {100, 150, 200}) {
      HexKey x, y;
      sp->GetObjPathKey(sc.cam, f, x, HEX_SOLVE);
      a->GetObjPathKey(sc.cam, f, y, HEX_SOLVE);
      EXPECT_EQ(qdump::Key(x), qdump::Key(y)) << f;
    }
  }
}

TEST(SplicePhase, ButtonsAddAndRemoveInputsAndAPinBeyondReadsTheScene) {
  SpliceScene sc;
  SceneDoc& doc = sc.doc;
  // Button 1 adds an unconnected input at the end and button 2 removes the last one.
  MakePhase(doc, sc.splice)->OnButton(1);
  EXPECT_EQ(PhasePinCount(doc, sc.splice), 3);
  EXPECT_EQ(PhasePinRuid(doc, sc.splice, 2), 0u);
  // An input beyond the pins is the regular scene.
  std::unique_ptr<PhaseNode> sp = MakePhase(doc, sc.splice);
  std::unique_ptr<PhaseNode> far = sp->Input(7);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->Kind(), LeafPhase(doc).Kind());
  // Four presses meet three pins: the first two remove pins 2 and 1, and the other two do nothing
  // because one input has to remain.
  for (int32_t i = 0; i < 4; ++i) MakePhase(doc, sc.splice)->OnButton(2);
  EXPECT_EQ(PhasePinCount(doc, sc.splice), 1);
  EXPECT_EQ(PhasePinRow(doc, sc.splice, 0), sc.a);
  // Each button that acts is one undo step: two removals, then the addition.
  for (int32_t n : {2, 3, 2}) {
    // The presses that did nothing left no undo step. The counts therefore go from 1 to 2, to 3,
    // and back to 2 when the addition itself is undone.
    doc.UndoStep();
    EXPECT_EQ(PhasePinCount(doc, sc.splice), n);
  }
  // Undo restores the link as well as the pin: pin 1 points at the second solve again.
  EXPECT_EQ(PhasePinRow(doc, sc.splice, 1), sc.b);
}

// ---------------------------------------------------------------- blend

TEST(BlendPhase, FactorZeroOneAndHalfAsATable) {
  SpliceScene sc;
  SceneDoc& doc = sc.doc;
  // Two solves in one world over 0..40 differing in position and pan only.
  auto key = [](int32_t f, bool second) {
    // At frame 10 the main key has x = 1, z = 1, pan = 0.2 and the second has x = 2, z = -1, pan =
    // 0.6.
    HexKey k;
    k.x = 0.1 * f + (second ? 1.0 : 0.0), k.y = 2.0, k.z = second ? -1.0 : 1.0;
    k.pan = 0.02 * f + (second ? 0.4 : 0.0);
    k.valid = SAMPLE_KEY;
    // The two inputs have different key bits, so the table can tell whose bits the result carries.
    k.keytypes = second ? 0x05 : 0x02;
    return k;
  };
  for (int32_t row : {sc.a, sc.b})
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
      // Both ranges are cut to frames 0 to 40, replacing those set by the fixture.
      ph->SetParamInt(0, 0), ph->SetParamInt(1, 40);
      for (int32_t f = 0; f <= 40; ++f) {
        HexKey k = key(f, row == sc.b);
        if (row == sc.a && f == 30) k = HexKey();  // no main sample here
        ph->SetObjPathKey(sc.cam, f, k, HEX_SOLVE);
        ph->SetObjFovHist(sc.cam, f, row == sc.a ? 0.7 : 0.9, SAMPLE_KEY);
      }
      // The midpoint of (0, 0, 0) and (2, 4, 6) is the (1, 2, 3) checked below.
      ph->SetTrkSolved(0, row == sc.a ? Vector(0, 0, 0) : Vector(2, 4, 6), 1);
      return 0;
    });
  const int32_t bl = AddRow(doc, 25);
  Connect(doc, bl, 0, sc.a);
  Connect(doc, bl, 1, sc.b);
  struct Row {
    double w;
    double x, z, pan, fov;
    int32_t valid, keytypes;
  };
  const int32_t f = 10;
  const HexKey A = key(f, false), B = key(f, true);
  // Factors 0 and 1 must return an input's key as it stands, bits included. At 0.5 the values are
  // x = 1.5, z = 0, pan = 0.4 and field of view 0.8, and the bits are the second input's with the
  // not-keyed ones cleared.
  const Row rows[] = {
      {0.0, A.x, A.z, A.pan, 0.7, A.valid, A.keytypes},
      {1.0, B.x, B.z, B.pan, 0.9, B.valid, B.keytypes},
      {0.5, (A.x + B.x) / 2, (A.z + B.z) / 2, (A.pan + B.pan) / 2, 0.8, SAMPLE_KEY, B.keytypes & ~0x3F00},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.w);
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, bl);
      // A new row takes the scene's active object as its main object, so the camera is set here
      // explicitly.
      ph->SetMainObj(sc.cam);
      // The factor is an animated parameter; this replaces its curve with the constant of the
      // case.
      ph->InitParamCurve(0, r.w);
      return 0;
    });
    ASSERT_TRUE(RunSplice(doc, bl));
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, bl);
    HexKey k;
    ph->GetObjPathKey(sc.cam, f, k, HEX_SOLVE);
    EXPECT_NEAR(k.x, r.x, 1e-12);
    EXPECT_NEAR(k.y, 2.0, 1e-12);
    EXPECT_NEAR(k.z, r.z, 1e-12);
    EXPECT_NEAR(k.pan, r.pan, 1e-12);
    EXPECT_NEAR(k.tilt, 0.0, 1e-12);
    EXPECT_NEAR(k.roll, 0.0, 1e-12);
    EXPECT_EQ(k.valid, r.valid);
    EXPECT_EQ(k.keytypes, r.keytypes);
    double fov = 0.0;
    ph->GetObjFovHist(sc.cam, f, fov);
    EXPECT_NEAR(fov, r.fov, 1e-12);
    // A tracker solved in both goes to the midpoint whatever the factor.
    Vector p;
    ph->GetTrkSolved(p, 0);
    EXPECT_LT((E(p) - Vec3(1, 2, 3)).norm(), 1e-15);
    // No main sample: the second input's, for any factor but 0.
    ph->GetObjPathKey(sc.cam, 30, k, HEX_SOLVE);
    if (r.w != 0.0) EXPECT_EQ(qdump::Key(k), qdump::Key(key(30, true)));
    // Solve to seed: the seed path is the blended solved path.
    HexKey seed, solved;
    ph->GetObjPathKey(sc.cam, f, seed, HEX_SEED);
    ph->GetObjPathKey(sc.cam, f, solved, HEX_SOLVE);
    EXPECT_EQ(qdump::Key(seed), qdump::Key(solved));
  }
}

TEST(BlendPhase, AnimatedFactorFollowsItsCurve) {
  SpliceScene sc;
  SceneDoc& doc = sc.doc;
  for (int32_t row : {sc.a, sc.b})
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
      ph->SetParamInt(0, 0), ph->SetParamInt(1, 20);
      for (int32_t f = 0; f <= 20; ++f) {
        HexKey k;
        // With x at 0 in one input and 10 in the other, the blended x is ten times the factor, so
        // the curve can be read from the path. Frame 5 gives a factor of 0.25 and x = 2.5.
        k.x = row == sc.a ? 0.0 : 10.0;
        k.valid = SAMPLE_KEY;
        ph->SetObjPathKey(sc.cam, f, k, HEX_SOLVE);
      }
      return 0;
    });
  const int32_t bl = AddRow(doc, 25);
  Connect(doc, bl, 0, sc.a);
  Connect(doc, bl, 1, sc.b);
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, bl);
    ph->SetMainObj(sc.cam);
    ph->SetParamKey(0, 0, 0.0);
    ph->SetParamKey(0, 20, 1.0);
    return 0;
  });
  ASSERT_TRUE(RunSplice(doc, bl));
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, bl);
  for (int32_t f = 0; f <= 20; ++f) {
    HexKey k;
    ph->GetObjPathKey(sc.cam, f, k, HEX_SOLVE);
    // Two keys, natural spline: a straight line from 0 to 1.
    EXPECT_NEAR(k.x, 10.0 * f / 20.0, 1e-9) << f;
  }
}

// ---------------------------------------------------------------- multiplex and grab

const std::set<std::string>& Names(const char* by) {
  // Built once, on the first call. It maps a group such as "SHOT", "OBJ" or "TRK" to the names of
  // the queries whose first argument is a row of that group.
  static std::map<std::string, std::set<std::string>> names = [] {
    std::map<std::string, std::set<std::string>> m;
// The included list expands this macro once per entry, and the # operator turns the group and
// query tokens into strings. The names thus follow the list without being repeated here.
#define ZV_SCENE(how, b, ret, name, params, key, args, neutral) m[#b].insert(#name);
#define ZV_SCENE_ALL
#include "bundle/solvescene.inc"
#undef ZV_SCENE_ALL
#undef ZV_SCENE
    // Built by the phase from its own path samples.
    m["OBJ"].insert("GetObjTransform");
    return m;
  }();
  // Returning a reference is sound because the map is static and its elements do not move. An
  // unknown group gets an empty set, which matches no query.
  return names[by];
}

int32_t FirstArg(const std::string& key) {
  // Reads the number after the bracket: "GetObjFovHist(2,8)" gives 2, since stoi stops at the
  // comma. A key with no bracket makes stoi parse the name and throw, so callers first check that
  // the query belongs to a group with a row argument.
  const size_t p = key.find('(');
  return std::stoi(key.substr(p + 1));
}

// Distinct answers in an input row for every shot, object and tracker.
void Mark(SceneDoc& doc, int32_t row, double v) {
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
    // v identifies the input row. The samples also hold the object in y and the frame in z, so an
    // answer for the wrong row, object or frame is visible in its value.
    for (int32_t s = 0; s < doc.GetSafeCount(A_SHOT); ++s) ph->SetShotRate(s, 10.0 * v);
    for (int32_t o = 0; o < doc.GetSafeCount(A_OBJECT); ++o) {
      for (int32_t f = 0; f < phtest::kFrames; ++f) {
        HexKey k;
        k.x = v, k.y = o, k.z = f, k.valid = SAMPLE_KEY;
        ph->SetObjPathKey(o, f, k, HEX_SOLVE);
        ph->SetObjFovHist(o, f, 0.5 + 0.01 * v, SAMPLE_KEY);
      }
      ph->SetObjDistort(o, 0.001 * v);
      ph->SetObjScnErr(o, v);
    }
    for (int32_t t = 0; t < doc.GetSafeCount(A_TRACKER); ++t) {
      ph->SetTrkSolved(t, Vector(v, t, 0), 1);
      ph->SetTrkErr(t, v);
    }
    return 0;
  });
}

TEST(MultiplexPhase, EveryQueryComesFromTheInputOfItsObject) {
  struct Case {
    const char* what;
    int32_t pins;        // connected inputs
    // o1 and o2 are objects, s1 and s2 the index of the input each is to be read from, counted
    // from 0.
    int32_t o1, s1, o2, s2;  // -1: no object
  };
  // Scene rows: camera 0 (shot 0) with object 1, cameras 2 and 3 (shots 1, 2), 4 (shot 3).
  const Case cases[] = {
      {"one input, nothing chosen", 1, -1, 0, -1, 0},
      {"two inputs, the moving object from In1", 2, 1, 1, -1, 0},
      {"three inputs, camera 0 from In2, camera 2 from In1", 3, 0, 2, 2, 1},
      {"the same object in both pairs: the first decides", 3, 3, 2, 3, 1},
      {"a source beyond the pins reads the scene", 2, 1, 2, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    phtest::PhaseScene ps;
    SceneDoc& doc = ps.doc;
    int32_t in[3];
    for (int32_t i = 0; i < 3; ++i) {
      in[i] = AddRow(doc, 4);  // frame-range rows without an object pass everything through
      Mark(doc, in[i], i + 1);
    }
    const int32_t mx = AddRow(doc, 26);
    // Pins from c.pins on keep id 0, so they exist but are unconnected.
    for (int32_t i = 0; i < c.pins; ++i) Connect(doc, mx, i, in[i]);
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, mx);
      // Parameters 0 and 1 form the first pair of object and input, 2 and 3 the second.
      ph->SetParamObj(0, c.o1), ph->SetParamInt(1, c.s1);
      ph->SetParamObj(2, c.o2), ph->SetParamInt(3, c.s2);
      return 0;
    });
    // The expected rule, restated independently of the phase: the first pair wins over the second,
    // and an object named in neither comes from input 0. A value of -1 matches no object.
    auto sourceOfObject = [&](int32_t o) {
      if (o == c.o1) return c.s1;
      if (o == c.o2) return c.s2;
      return 0;
    };
    // The owner of each tracker and the camera of each shot in the generated scene. Shot queries
    // follow the shot's camera: sending object 1 to input 1 leaves shot 0 with input 0, as its
    // camera is object 0.
    const int32_t trkObj[] = {0, 0, 1, 2, 3, 4};
    const int32_t shotCam[] = {0, 2, 3, 4};
    std::unique_ptr<PhaseNode> mux = MakePhase(doc, mx);
    const qdump::Dump got = qdump::Queries(*mux, doc, phtest::kFrames);
    // Entries 0 to 2 hold the answers of the three rows and entry 3 those of the scene itself.
    qdump::Dump from[4];
    for (int32_t i = 0; i < 3; ++i) from[i] = qdump::Queries(*MakePhase(doc, in[i]), doc, phtest::kFrames);
    LeafPhase leaf(doc);
    from[3] = qdump::Queries(leaf, doc, phtest::kFrames);
    int32_t told[3] = {0, 0, 0};  // answers that single out their input, by group
    for (const auto& [key, v] : got) {
      const std::string name = qdump::Name(key);
      // A query that belongs to none of the three groups keeps src 0, so it is expected from the
      // first input.
      int32_t group = -1, src = 0;
      if (Names("SHOT").count(name)) {
        group = 0, src = sourceOfObject(shotCam[FirstArg(key)]);
      } else if (Names("OBJ").count(name)) {
        group = 1, src = sourceOfObject(FirstArg(key));
      } else if (Names("TRK").count(name)) {
        group = 2, src = sourceOfObject(trkObj[FirstArg(key)]);
      }
      // With two pins connected and a source of 2, the answer must be the scene's, entry 3, and
      // not that of in[2], which was marked but never connected.
      const int32_t pin = src < c.pins ? src : 3;  // unconnected: the regular scene
      ASSERT_TRUE(from[pin].count(key)) << key;
      EXPECT_EQ(v, from[pin].at(key)) << key << " from input " << src;
      if (group >= 0) {
        // An answer that other inputs share cannot prove where it came from. Counting those unique
        // to the expected input, and requiring at least one per group, keeps the test from passing
        // merely because the inputs agree.
        bool unique = true;
        for (int32_t j = 0; j < 4; ++j)
          if (j != pin && from[j].count(key) && from[j].at(key) == v) unique = false;
        told[group] += unique;
      }
    }
    for (int32_t g = 0; g < 3; ++g) EXPECT_GT(told[g], 0) << "group " << g;
  }
}

// Dumps the answers of the grab row, of its source and of the other input, then decides for each
// query which of the two must match.
TEST(GrabFOVPhase, FieldOfViewAndDistortionFromTheFirstInputTheRestFromTheSecond) {
  struct Case {
    const char* what;
    int32_t grabFov, grabDist, pins;
  };
  const Case cases[] = {
      {"both grabbed", 1, 1, 2}, {"FOV only", 1, 0, 2}, {"distortion only", 0, 1, 2}, {"one pin", 1, 1, 1}};
  const std::set<std::string> fovQ = {"GetObjFovHist", "GetObjFovHistKeyType", "GetObjFovSeed", "GetObjFovSeedKeyType",
                                      "HasObjFov"};
  const std::set<std::string> distQ = {"GetObjAdvLensType",   "GetObjAdvParmMode", "NumObjAdvParmKeys",
                                       "FindObjAdvParmKey",   "GetObjAdvParmKeyFrame", "GetObjAnaDistMode",
                                       "NumObjAnaDistKeys",   "FindObjAnaDistKey", "GetObjAnaDistKeyFrame",
                                       "GetObjDistort",       "GetObjCubic",       "GetObjQuartic",
                                       "GetObjLensCenter",    "GetObjSquash",      "GetObjLensFov",
                                       "GetObjLensScale",     "GetObjLensAux",     "GetObjAdvParm",
                                       "GetObjAnaDist"};
  // Built from the grabbed answers.
  const std::set<std::string> derived = {"GetObjFov", "GetObjLensModel"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    phtest::PhaseScene ps;
    SceneDoc& doc = ps.doc;
    const int32_t src = AddRow(doc, 4), rest = AddRow(doc, 4);
    Mark(doc, src, 1);
    Mark(doc, rest, 2);
    // The source covers frames 3..8 of the camera's shot only.
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, src);
      ph->SetMainObj(ps.cam), ph->SetParamInt(0, 3), ph->SetParamInt(1, 8);
      // The values are written beyond the range 3 to 8 too and differ at each frame, so a result
      // that ignored the range would differ from the clamped one.
      for (int32_t f = 0; f < phtest::kFrames; ++f) ph->SetObjFovHist(ps.cam, f, 0.3 + 0.01 * f, SAMPLE_KEY);
      return 0;
    });
    const int32_t gr = AddRow(doc, 35);
    Connect(doc, gr, 0, src);
    if (c.pins == 2) Connect(doc, gr, 1, rest);
    // A new grab row has two pins. Disconnecting pin 1 drops it, as the count below confirms, and
    // what is not grabbed then has to come from the scene.
    if (c.pins == 1)
      Edit(doc, [&] {
        DisconnectPhaseInput(doc, gr, 1);
        return 0;
      });
    ASSERT_EQ(PhasePinCount(doc, gr), c.pins);
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, gr);
      ph->SetMainObj(ps.cam), ph->SetParamInt(0, c.grabFov), ph->SetParamInt(1, c.grabDist);
      return 0;
    });
    std::unique_ptr<PhaseNode> g = MakePhase(doc, gr), s = MakePhase(doc, src);
    const qdump::Dump got = qdump::Queries(*g, doc, phtest::kFrames);
    const qdump::Dump fromS = qdump::Queries(*s, doc, phtest::kFrames);
    std::unique_ptr<PhaseNode> r = c.pins == 2 ? MakePhase(doc, rest) : std::unique_ptr<PhaseNode>(new LeafPhase(doc));
    const qdump::Dump fromR = qdump::Queries(*r, doc, phtest::kFrames);
    for (const auto& [key, v] : got) {
      const std::string name = qdump::Name(key);
      // Only queries about the grabbed camera are affected. The name is tested before FirstArg
      // runs, so keys with no leading row number are not parsed.
      const bool mine = (Names("OBJ").count(name) || name == "GetObjLensMode") && FirstArg(key) == ps.cam;
      if (mine && derived.count(name)) continue;
      if (mine && c.grabFov && fovQ.count(name)) {
        // Frames outside 3..8 take the nearer end of the source's range.
        const size_t comma = key.find(',');
        std::string k2 = key;
        // HasObjFov is looked up without clamping, as it has no frame to clamp. For the others
        // "GetObjFovHist(0,11)" becomes "GetObjFovHist(0,8)" and frame 1 becomes frame 3.
        if (comma != std::string::npos && name != "HasObjFov") {
          const int32_t f = std::stoi(key.substr(comma + 1));
          const int32_t fc = std::min(std::max(f, 3), 8);
          k2 = key.substr(0, comma + 1) + std::to_string(fc) + ")";
        }
        // The seed queries are answered from the source's solved field of view, so their names are
        // swapped for the solved ones before the lookup: "GetObjFovSeed(0,1)" is compared with
        // "GetObjFovHist(0,3)".
        std::string sname = name == "GetObjFovSeed" ? "GetObjFovHist"
                            : name == "GetObjFovSeedKeyType" ? "GetObjFovHistKeyType"
                                                             : name;
        k2 = sname + k2.substr(k2.find('('));
        EXPECT_EQ(v, fromS.at(k2)) << key;
      } else if (mine && c.grabFov && name == "GetObjLensMode") {
        EXPECT_EQ(v, "0") << key;
      } else if (mine && c.grabDist && name == "GetObjCalcLD") {
        // Grabbed distortion is given rather than solved for, so the calculate flag must read 0
        // whatever the inputs say.
        EXPECT_EQ(v, "0") << key;
      } else if (mine && c.grabDist && distQ.count(name)) {
        EXPECT_EQ(v, fromS.at(key)) << key;
      } else {
        // The catch-all: other objects, other queries, and the half that is switched off must
        // match the second input. A key missing there makes at() throw and fails the test.
        EXPECT_EQ(v, fromR.at(key)) << key;
      }
    }
    // The clamp is seen: frame 11 answers frame 8's value of the source.
    if (c.grabFov) {
      double fov = 0.0;
      g->GetObjFovHist(ps.cam, 11, fov);
      EXPECT_DOUBLE_EQ(fov, 0.3 + 0.08);
    }
  }
}

TEST(SelectingPhases, OverTheSceneTheyChangeOnlyWhatTheyOwn) {
  // Each case has a label, a kind, a setup and the queries that may answer differently from the
  // plain scene. An empty list means that the phase must be transparent.
  const std::vector<kindkit::Case> cases = {
      {"multiplex with nothing chosen", 26, [](PhaseNode&) {}, {}},
      {"multiplex of one object from an unconnected input", 26,
       [](PhaseNode& p) {
         p.SetParamObj(0, 1);
         p.SetParamInt(1, 2);
       },
       {}},
      {"grabbed FOV reads as known", 35,
       [](PhaseNode& p) {
         p.SetMainObj(0);
         p.SetParamInt(0, 1);
         p.SetParamInt(1, 0);
       },
       // The seed becomes the first input's solved field of view.
       {"GetObjLensMode", "GetObjFovSeed", "GetObjFovSeedKeyType"}},
      {"grabbed distortion is not calculated", 35,
       [](PhaseNode& p) {
         p.SetMainObj(2);
         p.SetParamInt(0, 0);
         p.SetParamInt(1, 1);
       },
       {"GetObjCalcLD"}},
  };
  for (const kindkit::Case& c : cases) kindkit::Check(c);
}

// ---------------------------------------------------------------- set path and transform

const SettingDef* RowLabelled(const SettingDef* t, int32_t n, const char* label) {
  // Returns the first row with this label, or null if there is none; the callers look for rows by
  // label because their parameter numbers change with the axis mode.
  for (int32_t i = 0; i < n; ++i)
    if (std::string(t[i].label) == label) return &t[i];
  return nullptr;
}

TEST(SetPathPhase, PositionRowsFollowTheAxisMode) {
  struct Case {
    // In mode 0 the Y row edits parameter 2 and the Z row parameter 3; in modes 1 and 2 they trade
    // places, along with their keys and enable flags. Modes 1 and 2 differ here only in the last
    // number of the Z range, -1.0 against 1.0.
    int32_t mode;
    int32_t yParam, zParam;
    const char *yKey, *zKey, *zRange;
    int32_t eyParam, ezParam;
  } cases[] = {
      {0, 2, 3, "ypos", "zpos", "-1.0e10 1.0e10 0.1 1.0", 8, 9},
      {1, 3, 2, "zpos", "ypos", "-1.0e10 1.0e10 0.1 -1.0", 9, 8},
      {2, 3, 2, "zpos", "ypos", "-1.0e10 1.0e10 0.1 1.0", 9, 8},
  };
  for (int32_t kind : {46, 50})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(kind) + " mode " + std::to_string(c.mode));
      // The table depends on the kind and the axis mode alone, so a phase with no document and no
      // row can supply it.
      std::unique_ptr<PhaseNode> proto = NewPhaseObject(kind, nullptr, -1);
      const SettingDef* t = nullptr;
      const int32_t n = proto->GetParmTable(&t, c.mode);
      const SettingDef* y = RowLabelled(t, n, "Y Position");
      const SettingDef* z = RowLabelled(t, n, "Z Position");
      ASSERT_TRUE(y && z);
      // The table stores parameter p as PHASE_PARAM0 + p, so the base is subtracted to get the
      // parameter number.
      EXPECT_EQ(y->index[1] - PHASE_PARAM0, c.yParam);
      EXPECT_EQ(z->index[1] - PHASE_PARAM0, c.zParam);
      EXPECT_STREQ(y->key, c.yKey);
      EXPECT_STREQ(z->key, c.zKey);
      EXPECT_STREQ(z->choices, c.zRange);
      // Only the pose setter is checked for per-channel enable rows; the scene transform is
      // checked for its position rows alone.
      if (kind == 46) {
        const SettingDef* ey = RowLabelled(t, n, "Do Y position");
        const SettingDef* ez = RowLabelled(t, n, "Do Z position");
        EXPECT_EQ(ey->index[1] - PHASE_PARAM0, c.eyParam);
        EXPECT_EQ(ez->index[1] - PHASE_PARAM0, c.ezParam);
      }
    }
}

// Runs a pose phase over the regular scene of a splice scene's truth.
struct PoseScene {
  SpliceScene sc;
  SceneDoc& doc = sc.doc;
  int32_t row = -1;
  explicit PoseScene(int32_t kind) {
    row = AddRow(doc, kind);
    // The truth row is the input, so what the phase under test receives at each frame is known in
    // closed form.
    Connect(doc, row, 0, sc.truth);
    Edit(doc, [&] {
      MakePhase(doc, row)->SetMainObj(sc.cam);
      return 0;
    });
  }
  void Set(std::initializer_list<std::pair<int32_t, double>> ps) {
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, row);
      for (auto [p, v] : ps) ph->SetParamDouble(p, v);
      return 0;
    });
  }
};

TEST(SetPathPhase, OneFrameKeysExactlyTheGivenPose) {
  struct Case {
    const char* what;
    int32_t mask;  // enabled channels x, y, z, tilt, pan, roll
    int32_t linear;
  } cases[] = {{"all, spline", 0x3F, 0}, {"all, linear", 0x3F, 1}, {"x and pan", 0x11, 0}, {"z and roll, linear", 0x24, 1}};
  const double want[6] = {1.25, -3.5, 7.0, 0.3, -1.1, 2.0};
  // The stored key must be the same in each axis mode: the mode changes the labels of the
  // parameters, not the channel that a parameter drives.
  for (int32_t mode = 0; mode <= 2; ++mode)
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " mode " + std::to_string(mode));
      PoseScene ps(46);
      ps.sc.ts.Fill([&] { ps.doc.SetInt(mode, A_SCENE, SCENE_AXES); });
      Edit(ps.doc, [&] {
        std::unique_ptr<PhaseNode> ph = MakePhase(ps.doc, ps.row);
        // Parameter 0 is the frame, 1 to 6 the channel values, 7 to 12 their enable flags, 13 the
        // carry form and 14 linear keys.
        ph->SetParamInt(0, 50);
        for (int32_t i = 0; i < 6; ++i) {
          ph->SetParamDouble(1 + i, want[i]);
          ph->SetParamInt(7 + i, (c.mask >> i) & 1);
        }
        ph->SetParamInt(13, 0);
        ph->SetParamInt(14, c.linear);
        return 0;
      });
      ASSERT_TRUE(RunSplice(ps.doc, ps.row));
      std::unique_ptr<PhaseNode> ph = MakePhase(ps.doc, ps.row);
      HexKey k;
      ph->GetObjPathKey(ps.sc.cam, 50, k, HEX_SOLVE);
      const HexKey in = Truth::Key(50, false);
      int32_t kt = in.keytypes;
      for (int32_t i = 0; i < 6; ++i) {
        // Exact equality is intended: an enabled channel is stored as given and a disabled one is
        // kept from the input, with no conversion through a matrix in between.
        EXPECT_EQ(k.Channel(i), (c.mask >> i) & 1 ? want[i] : in.Channel(i)) << i;
        // An enabled channel becomes keyed, so its bit 8 + i is cleared, and its linear bit is set
        // anew from the parameter. From the input's 0x07, "x and pan" as spline gives 0x06, and "z
        // and roll, linear" gives 0x27.
        if ((c.mask >> i) & 1) kt = (kt & ~((1 << i) | (1 << (8 + i)))) | (c.linear << i);
      }
      EXPECT_EQ(k.valid, SAMPLE_KEY);
      EXPECT_EQ(k.keytypes, kt);
    }
}

TEST(SetPathPhase, NoIncomingSampleNeedsAllSixChannels) {
  // 0x3F enables all six channels; 0x1F leaves out roll, for which there is then no value to fall
  // back on.
  for (int32_t mask : {0x3F, 0x1F}) {
    PoseScene ps(46);
    // The scene's seed sample at frame 60 is emptied here and the truth row's solved one below, so
    // the phase meets no earlier pose at that frame.
    ps.sc.ts.Fill([&] { SetObjPathKey(ps.doc, ps.sc.cam, 60, HexKey(), HEX_SEED); });
    Edit(ps.doc, [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(ps.doc, ps.row);
      HexKey none;
      MakePhase(ps.doc, ps.sc.truth)->SetObjPathKey(ps.sc.cam, 60, none, HEX_SOLVE);
      ph->SetParamInt(0, 60);
      for (int32_t i = 0; i < 6; ++i) ph->SetParamInt(7 + i, (mask >> i) & 1);
      ph->SetParamInt(13, 0), ph->SetParamInt(14, 0);
      return 0;
    });
    const bool ok = RunSplice(ps.doc, ps.row);
    EXPECT_EQ(ok, mask == 0x3F);
    if (!ok) EXPECT_EQ(ps.doc.solver_log.back(), "No existing solution to modify");
    HexKey k;
    MakePhase(ps.doc, ps.row)->GetObjPathKey(ps.sc.cam, 60, k, HEX_SOLVE);
    if (ok) EXPECT_EQ(k.keytypes, 0);  // every channel keyed
  }
}

// Object-to-world poses as 4x4 matrices (column vectors).
Eigen::Matrix4d M4(const Transform& t) {
  Eigen::Matrix4d m = Eigen::Matrix4d::Identity();
  // Rotation at the upper left and translation in the last column, so a product A * B applies B
  // first. No scale enters, as the poses are rigid.
  m.block<3, 3>(0, 0) = Rot(t);
  m.block<3, 1>(0, 3) = E(t.Origin());
  return m;
}

TEST(SetPathPhase, CarryMovesTheSceneSoTheObjectTakesThePose) {
  PoseScene ps(46);
  SceneDoc& doc = ps.doc;
  const int32_t f = 80;
  const double want[6] = {2.0, 1.0, -0.5, 0.4, 0.9, -0.2};
  Edit(doc, [&] {
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, ps.row);
    ph->SetParamInt(0, f);
    for (int32_t i = 0; i < 6; ++i) ph->SetParamDouble(1 + i, want[i]), ph->SetParamInt(7 + i, 1);
    // Parameter 13 turns on the carry form: instead of changing one key, the phase moves the whole
    // scene by one rigid motion.
    ph->SetParamInt(13, 1), ph->SetParamInt(14, 0);
    return 0;
  });
  ASSERT_TRUE(RunSplice(doc, ps.row));
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, ps.row), in = MakePhase(doc, ps.sc.truth);
  // The wanted pose: the key of the wanted values read back as a pose.
  int32_t kt = 0;
  // A scratch row turns the six wanted values into a pose with the same key-to-pose code as the
  // phases. It is added after the run, so it has no part in the result.
  const int32_t scratch = AddRow(doc, 4);
  Transform Wt;
  Edit(doc, [&] {
    HexKey k;
    k.x = want[0], k.y = want[1], k.z = want[2], k.tilt = want[3], k.pan = want[4], k.roll = want[5];
    k.valid = SAMPLE_KEY;
    std::unique_ptr<PhaseNode> s = MakePhase(doc, scratch);
    s->SetObjPathKey(ps.sc.cam, f, k, HEX_SOLVE);
    return s->GetObjSolvedPose(ps.sc.cam, f, Wt, kt);
  });
  const Eigen::Matrix4d W = M4(Wt);
  Transform P;
  ph->GetObjSolvedPose(ps.sc.cam, f, P, kt);
  EXPECT_LT((M4(P) - W).cwiseAbs().maxCoeff(), 1e-12);
  Transform P0, Pf0;
  in->GetObjSolvedPose(ps.sc.cam, f, Pf0, kt);
  // G takes the incoming pose at frame 80 to the wanted one, as G * Pf0 = W. If the relative
  // geometry is kept, this one matrix must also explain the other frames, the partner and the
  // trackers.
  const Eigen::Matrix4d G = W * M4(Pf0).inverse();  // the world move
  double worst = 0.0;
  for (int32_t j = 0; j <= kLast; j += 5)
    for (int32_t o : {ps.sc.cam, ps.sc.right}) {
      Transform Pj, Qj;
      ph->GetObjSolvedPose(o, j, Pj, kt);
      in->GetObjSolvedPose(o, j, Qj, kt);
      worst = std::max(worst, (M4(Pj) - G * M4(Qj)).cwiseAbs().maxCoeff());
    }
  for (int32_t t = 0; t < 7; ++t) {
    // The far tracker is a direction, so the full motion with its translation does not apply to
    // it.
    if (t == ps.sc.farTrk) continue;
    Vector p, q;
    ph->GetTrkSolved(p, t);
    in->GetTrkSolved(q, t);
    const Eigen::Vector4d qh(q.x, q.y, q.z, 1.0);
    worst = std::max(worst, (E(p) - (G * qh).head<3>()).cwiseAbs().maxCoeff());
  }
  EXPECT_LT(worst, 1e-12);
}

TEST(TransformScenePhase, AgainstTheSameSimilarityAppliedByHand) {
  struct Case {
    const char* what;
    int32_t around;
    double scale;
  } cases[] = {{"rotate then offset", 0, 1.0}, {"around the position", 1, 1.0}, {"around, scale 2", 1, 2.0}};
  const double px = 1.5, py = -2.0, pz = 0.75, tilt = 0.3, pan = -0.8, roll = 0.25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PoseScene ps(50);
    // Parameters 1 to 3 are the position, 4 to 6 tilt, pan and roll, and 7 the scale. They are
    // written as doubles, while the "around" switch, parameter 8, is an integer and is set
    // separately.
    ps.Set({{1, px}, {2, py}, {3, pz}, {4, tilt}, {5, pan}, {6, roll}, {7, c.scale}});
    Edit(ps.doc, [&] {
      MakePhase(ps.doc, ps.row)->SetParamInt(8, c.around);
      return 0;
    });
    ASSERT_TRUE(RunSplice(ps.doc, ps.row));
    // Y first, then X, then Z (tilt about X, roll about Y, pan about Z).
    const Mat3 R = Axis(pan, Vec3::UnitZ()) * Axis(tilt, Vec3::UnitX()) * Axis(roll, Vec3::UnitY());
    const Vec3 P(px, py, pz);
    // When turning around the position the offset is P - R P, so at scale 1 the point P maps to R
    // P + P - R P = P and stays put. The scale multiplies only the R x term, so at scale 2 P moves
    // to P + R P.
    const Vec3 t = c.around ? Vec3(P - R * P) : P;
    std::unique_ptr<PhaseNode> ph = MakePhase(ps.doc, ps.row), in = MakePhase(ps.doc, ps.sc.truth);
    double worst = 0.0;
    for (int32_t j = 0; j <= kLast; j += 10) {
      Transform a, b;
      int32_t kt = 0;
      ph->GetObjSolvedPose(ps.sc.cam, j, a, kt);
      in->GetObjSolvedPose(ps.sc.cam, j, b, kt);
      // The orientation is compared with R alone: the scale must reach the positions but not the
      // axes of the pose.
      worst = std::max(worst, (Rot(a) - R * Rot(b)).cwiseAbs().maxCoeff());
      worst = std::max(worst, (E(a.Origin()) - (c.scale * R * E(b.Origin()) + t)).cwiseAbs().maxCoeff());
    }
    for (int32_t k = 0; k < 7; ++k) {
      Vector p, q;
      ph->GetTrkSolved(p, k);
      in->GetTrkSolved(q, k);
      // The far tracker is turned only; scaling or offsetting it would change a direction as if it
      // were a point.
      const Vec3 want = k == ps.sc.farTrk ? Vec3(R * E(q)) : Vec3(c.scale * R * E(q) + t);
      worst = std::max(worst, (E(p) - want).cwiseAbs().maxCoeff());
    }
    EXPECT_LT(worst, 1e-12);
  }
}

}  // namespace

namespace {

TEST(CombinePhases, NewRowsTakeTheirStartingValues) {
  struct Case {
    int32_t kind;
    int32_t pins;
    bool mainSet;  // the active object
    std::vector<std::pair<int32_t, double>> params;
  };
  const Case cases[] = {
      {17, 1, true, {{0, 0}, {1, 1}}},
      {25, 2, true, {{0, 0.0}, {1, 1}, {2, 1}, {3, 1}}},
      {26, 3, false, {{1, 0}, {3, 0}}},
      {35, 2, true, {{0, 1}, {1, 1}}},
      {50, 1, true, {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 1.0}, {8, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    phtest::PhaseScene ps;
    SceneDoc& doc = ps.doc;
    // Set before the row is added, since a new row picks up the active object when it is created.
    doc.activeObject = ps.obj;
    const int32_t r = AddRow(doc, c.kind);
    ASSERT_GE(r, 0);
    EXPECT_EQ(PhasePinCount(doc, r), c.pins);
    for (int32_t i = 0; i < c.pins; ++i) EXPECT_EQ(PhasePinRuid(doc, r, i), 0u);
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, r);
    // -2 is neither an object nor the "none" value, so the check fails if GetMainObj leaves m
    // untouched.
    int32_t m = -2;
    ph->GetMainObj(m);
    EXPECT_EQ(m, c.mainSet ? ps.obj : -1);
    for (auto [p, v] : c.params) EXPECT_EQ(ph->GetParamAt(p, 0), v) << "p" << p;
    // The blend factor starts out as an animated parameter even though its value is still a plain
    // 0.
    if (c.kind == 25) EXPECT_TRUE(ph->IsParamAnimated(0));
    if (c.kind == 26) {
      int32_t o = 0;
      EXPECT_EQ(ph->GetParamObj(o, 0), -1);
      EXPECT_EQ(ph->GetParamObj(o, 2), -1);
    }
  }
}

TEST(CombinePhases, SetPathStartsFromTheSceneSampleAtTheCurrentFrame) {
  phtest::PhaseScene ps;
  SceneDoc& doc = ps.doc;
  doc.activeObject = ps.cam;
  // The active object and the current frame must both be in place before the row is added, because
  // the starting pose is taken at that moment.
  doc.currentFrame = 6;
  const int32_t r = AddRow(doc, 46);
  std::unique_ptr<PhaseNode> ph = MakePhase(doc, r);
  // The generated scene's solved sample of the camera at frame 6.
  const double a = 0.05 * 6;
  // At frame 6 a is 0.3, so x starts at 0.31 and pan at 0.12 + 0.01 = 0.13.
  const double want[6] = {a + 0.01, -8, 1.4, 0.1, 0.02 * 6 + 0.01, 0.0};
  EXPECT_EQ(ph->GetParamInt(0), 6);
  for (int32_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(ph->GetParamDouble(1 + i), want[i]) << i;
  // All six channels start enabled, with carry and linear off, so a new row keys the whole pose at
  // its frame.
  for (int32_t p = 7; p <= 12; ++p) EXPECT_EQ(ph->GetParamInt(p), 1) << p;
  EXPECT_EQ(ph->GetParamInt(13), 0);
  EXPECT_EQ(ph->GetParamInt(14), 0);
}

TEST(CombinePhases, OlderRowsGainTheirLastParameter) {
  struct Case {
    // keep is the parameter count of an older row and added the index of the missing parameter.
    // They are equal because indices start at 0: a blend row has parameters 0 to 3, and three
    // remain without the last.
    int32_t kind, keep, added;
  } cases[] = {{25, 3, 3}, {46, 14, 14}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    phtest::PhaseScene ps;
    SceneDoc& doc = ps.doc;
    const int32_t r = AddRow(doc, c.kind);
    Edit(doc, [&] {
      std::unique_ptr<PhaseNode> ph = MakePhase(doc, r);
      // Set to 1 first, so that the 0 read after the upgrade proves the parameter was created
      // afresh and not carried over.
      ph->SetParamInt(c.added, 1);
      EXPECT_EQ(ph->UpgradeParams(), 0);  // a current row is left alone
      // Deleting the last parameter gives the row the shape of an older one. UpgradeParams must
      // then return 1 and add the parameter with the value 0, the choice that leaves the option
      // off.
      ph->DeleteParam(c.added);
      EXPECT_EQ(ph->NParam(), c.keep);
      EXPECT_EQ(ph->UpgradeParams(), 1);
      EXPECT_EQ(ph->GetParamInt(c.added), 0);
      return 0;
    });
  }
}

}  // namespace
