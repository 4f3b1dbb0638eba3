// The stabiliser's camera tracks: the actual track recovered from trackers of
// generated shots with a known rotation per frame, the reference track's
// filters against numpy, auto-scaling checked by mapping the frame corners,
// and trackers moved through a warp and back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "lens/lensparms.h"
#include "scene/objlens.h"
#include "scene/shotpre.h"
#include "scenedb/genkey.h"
#include "shots/fetchreq.h"
#include "shots/prepwarp.h"
#include "support/pyrun.h"
#include "support/trkscene.h"
#include "tracking/gyro.h"
#include "tracking/trkrec.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180;

// The camera rotation that the trackers are generated from and the solver has to find again.
struct Truth {
  std::vector<Vector> angles;  // (pan, tilt, roll) per frame
};

void SetStabFov(TrkScene& s, double fov) {
  s.Fill([&] {
    UnkeyShotGyroFixFov(s.doc, s.shot, 0, 8);
    KeyShotGyroFixFov(s.doc, s.shot, 0, fov);
  });
}

// Runs an entry point inside an undo group, as its callers do.
template <class F>
void InGroup(TrkScene& s, F f) {
  s.doc.BeginUndo();
  f();
  s.doc.AcceptUndo("Stabilize");
}

void SetShotInt(TrkScene& s, int32_t attr, int32_t v) { s.Fill([&] { s.doc.SetInt(v, A_SHOT, s.shot, attr); }); }

Vector ActualAt(TrkScene& s, int32_t f) {
  Vector v;
  s.doc.GetValue(DT_VEC, &v, sizeof v, A_SHOT, s.shot, SHOT_GYRO_ACT, f);
  return v;
}
Vector ReferenceAt(TrkScene& s, int32_t f) {
  Vector v;
  s.doc.GetValue(DT_VEC, &v, sizeof v, A_SHOT, s.shot, SHOT_GYRO_REF, f);
  return v;
}
double Comp(const Vector& v, int k) { return k == 0 ? v.x : k == 1 ? v.y : v.z; }

// Image point of a camera-space direction: perspective (u, v over the
// height), or equirectangular. False when it is not seen.
bool ImagePoint(const Vector& c, bool vr, double fov, double aspect, Point& out) {
  if (vr) {
    // The view axis is -z, so a direction along it gives longitude 0. Rounding can push the ratio
    // just past 1, where asin would give NaN, hence the clamp.
    const double lam = std::atan2(c.x, -c.z), phi = std::asin(std::clamp(-c.y / c.Length(), -1.0, 1.0));
    out = Point(lam / kPi, phi / (kPi / 2));
    return true;
  }
  // The camera looks down -z, so a direction with z at or above 0 lies beside or behind it. The
  // test also keeps the division below away from zero.
  if (c.z >= 0) return false;
  // fov is the horizontal angle. At 90 degrees the direction (0.5, 0, -1) gives k = 1 and u = 0.5.
  // The v value changes sign because y points up and v down.
  const double k = (-1.0 / std::tan(fov / 2)) / c.z;
  out = Point(k * c.x, -k * c.y * aspect);
  return std::fabs(out.x) < 1 && std::fabs(out.y) < 1;
}

// Fills the camera's trackers from world directions seen by a camera turned
// by the truth at each frame; hidden(t, f) leaves a frame out.
template <class Hidden>
void FillTrackers(TrkScene& s, const std::vector<Vector>& dirs, const Truth& truth, bool vr, double fov,
                  double noisePx, Hidden hidden) {
  // Read from the shot, so a test that wants another aspect has to set it before filling the
  // trackers.
  const double aspect = s.doc.GetDouble(A_SHOT, s.shot, SHOT_SRCASP);
  std::mt19937 rng(7);
  std::normal_distribution<double> n(0, 1);
  // Pixels of a 1920 by 1080 image to image coordinates: half the width is 960 and half the height
  // 540, so 0.25 pixel is 0.00026 in u.
  const double su = noisePx / 960.0, sv = noisePx / 540.0;
  const int32_t frames = static_cast<int32_t>(truth.angles.size());
  for (size_t i = 0; i < dirs.size(); ++i) {
    const int32_t t = s.AddTracker();
    for (int32_t f = 0; f < frames; ++f) {
      const Vector c = RotateVector(dirs[i], TrackRotation(truth.angles[f]));
      Point p;
      // Out of view and hidden are treated alike: the frame gets a record with flags 0, so each
      // tracker has one for every frame.
      const bool seen = ImagePoint(c, vr, fov, aspect, p) && !hidden(static_cast<int>(i), f);
      s.Fill([&] {
        if (seen)
          s.axs().SetTrkFrame(t, f, TRK_VALID, Point(p.x + su * n(rng), p.y + sv * n(rng)), 1.0, true);
        else
          s.axs().SetTrkFrame(t, f, 0, Point(), 0.0, true);
      });
    }
  }
}

// The largest difference of one angle, in radians. Whole turns are not folded away, so a pan that
// is right but for a turn counts as an error of 2 pi.
double AngleError(const Vector& a, const Vector& b) {
  return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)});
}

// Draws longitude and latitude evenly within the given spreads, in radians. VRDirection takes
// 360-degree image coordinates, so a longitude of pi / 2 is passed as 0.5. The same seed gives the
// same directions.
std::vector<Vector> Directions(int n, double spreadLon, double spreadLat, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> lon(-spreadLon, spreadLon), lat(-spreadLat, spreadLat);
  std::vector<Vector> d;
  for (int i = 0; i < n; ++i) d.push_back(gyro::VRDirection(lon(rng) / kPi, lat(rng) / (kPi / 2)));
  return d;
}

// One generated shot and the error allowed in its solved track. A hideEvery of 0 hides no tracker
// on purpose.
struct GyroCase {
  const char* name;
  bool vr;
  double noisePx, tolDeg;
  double panRate;  // radians per frame added to a smooth wobble
  int32_t hideEvery;  // 360 degrees: trackers leave and come back in spans of this many frames
};

class GyroSolveCases : public testing::TestWithParam<GyroCase> {};

TEST_P(GyroSolveCases, ActualTrackIsTheHiddenRotation) {
  const GyroCase& c = GetParam();
  const int32_t frames = 48;
  TrkScene s(frames);
  const double fov = 60 * kDeg;
  SetStabFov(s, fov);
  s.Fill([&] { s.doc.SetDouble(16.0 / 9.0, A_SHOT, s.shot, SHOT_SRCASP); });
  if (c.vr) SetShotInt(s, SHOT_360VR, 1);
  // At frame 0 all three angles are 0, so the truth starts unturned. A pan rate of 0.08 adds 0.08
  // * 47 = 3.76 by the last frame, which is past pi.
  Truth truth;
  for (int32_t f = 0; f < frames; ++f)
    truth.angles.emplace_back(0.2 * std::sin(f / 7.0) + c.panRate * f, 0.1 * (1 - std::cos(f / 5.0)),
                              0.05 * std::sin(f / 3.0));
  // Perspective shots see points round the horizon as the camera pans; a
  // 360-degree shot sees all of them, each tracked for a stretch only, so the
  // tracker set changes and the reference frame moves on.
  const std::vector<Vector> dirs = c.vr ? Directions(150, kPi, 1.2, 3) : Directions(400, kPi, 0.45, 3);
  // With spans of 8 frames, tracker 0 is hidden on frames 0 to 7, seen on 8 to 23 and hidden again
  // from 24. Adding i staggers the trackers, so about two thirds of them remain at each frame.
  FillTrackers(s, dirs, truth, c.vr, fov, c.noisePx, [&](int i, int32_t f) {
    return c.hideEvery && ((f / c.hideEvery + i) % 3) == 0;  // out of sight a third of the time
  });
  InGroup(s, [&] { GyroSolve(s.doc, s.shot); });
  // One key per frame is required before the values are compared, so that no frame is judged by a
  // value taken from another.
  ASSERT_EQ(s.doc.GetCount(A_SHOT, s.shot, SHOT_GYRO_ACT), frames);
  double worst = 0;
  for (int32_t f = 0; f < frames; ++f) worst = std::max(worst, AngleError(ActualAt(s, f), truth.angles[f]));
  EXPECT_LT(worst, c.tolDeg * kDeg) << "worst error " << worst / kDeg << " degrees";
  RecordProperty("worst_degrees", std::to_string(worst / kDeg));
  // The pan keeps growing past pi instead of jumping back by a turn.
  if (c.panRate > 0) EXPECT_GT(ActualAt(s, frames - 1).x, kPi);
  // Every tracker of the camera is locked afterwards.
  for (int32_t i = 0; i < s.axs().NTrkInObj(s.camera); ++i)
    EXPECT_EQ(s.doc.GetInt(A_TRACKER, s.axs().NthObjTrk(s.camera, i), TRACKER_DONE), 1);
}

INSTANTIATE_TEST_SUITE_P(Shots, GyroSolveCases,
                         testing::Values(GyroCase{"perspective", false, 0.0, 0.01, 0.0, 0},
                                         GyroCase{"perspective_noisy", false, 0.25, 0.05, 0.0, 0},
                                         GyroCase{"perspective_half_turn_pan", false, 0.0, 0.01, 0.08, 0},
                                         GyroCase{"vr360", true, 0.0, 0.01, 0.0, 8},
                                         GyroCase{"vr360_noisy", true, 0.25, 0.05, 0.0, 16},
                                         GyroCase{"vr360_noisy_all_seen", true, 0.25, 0.05, 0.0, 0},
                                         GyroCase{"vr360_half_turn_pan", true, 0.0, 0.01, 0.08, 8}),
                         [](const testing::TestParamInfo<GyroCase>& i) { return std::string(i.param.name); });

TEST(GyroSolve, FrameWithoutSharedTrackersKeepsThePreviousRotation) {
  const int32_t frames = 30;
  TrkScene s(frames);
  const double fov = 50 * kDeg;
  SetStabFov(s, fov);
  Truth truth;
  for (int32_t f = 0; f < frames; ++f) truth.angles.emplace_back(0.01 * f, -0.004 * f, 0.003 * f);
  // The lambda ignores the tracker number, so all 40 trackers are lost together at frame 12 and
  // nothing links that frame to its neighbours.
  FillTrackers(s, Directions(40, 0.3, 0.2, 5), truth, false, fov, 0.0, [](int, int32_t f) { return f == 12; });
  InGroup(s, [&] { GyroSolve(s.doc, s.shot); });
  // Exact equality: the previous rotation is carried over, not estimated again.
  EXPECT_EQ(ActualAt(s, 12), ActualAt(s, 11));
  // Frame 11 is held against the truth as well, otherwise two equally wrong frames would pass.
  EXPECT_LT(AngleError(ActualAt(s, 11), truth.angles[11]), 1e-4 * kDeg);
}

TEST(GyroSolve, SelectedTrackersTurnTheFirstFrameOntoTheirMeanDirection) {
  const int32_t frames = 10;
  TrkScene s(frames);
  const double fov = 40 * kDeg;
  SetStabFov(s, fov);
  Truth truth;
  for (int32_t f = 0; f < frames; ++f) truth.angles.emplace_back(0.02 * f, 0, 0);
  // Two points to the upper right of the axis.
  const std::vector<Vector> dirs = {Vector(0.2, 0.1, -1).Normalized(), Vector(0.25, 0.15, -1).Normalized()};
  FillTrackers(s, dirs, truth, false, fov, 0.0, [](int, int32_t) { return false; });
  // Selection comes after the filling, because the trackers are created there.
  s.Fill([&] {
    for (int32_t i = 0; i < s.axs().NTrkInObj(s.camera); ++i) s.axs().SetTrkSelected(s.axs().NthObjTrk(s.camera, i), true);
  });
  InGroup(s, [&] { GyroSolve(s.doc, s.shot); });
  // The sum of the two unit directions, brought back to length 1, is their mean direction.
  const Vector m = (dirs[0] + dirs[1]).Normalized();
  const Vector a0 = ActualAt(s, 0);
  // For these points the mean gives a pan of about -0.221 and a tilt of about 0.121 radians. Pan
  // is negative because the points lie to the right of the axis.
  EXPECT_NEAR(a0.x, std::atan2(-m.x, -m.z), 1e-6);
  EXPECT_NEAR(a0.y, std::atan2(m.y, std::sqrt(m.x * m.x + m.z * m.z)), 1e-6);
  // A single direction settles pan and tilt but says nothing about the turn around itself, so roll
  // stays 0.
  EXPECT_EQ(a0.z, 0.0);
  // The first frame's turn carries the mean onto the view axis.
  const Vector axis = RotateVector(m, Transform::Inverse(TrackRotation(a0)));
  // For a unit vector, z = -1 leaves no room for x or y, so this one check covers all three
  // components.
  EXPECT_NEAR(axis.z, -1.0, 1e-9);
}

TEST(GyroSolve, ShotWithoutCameraKeepsItsTracks) {
  TrkScene s(10);
  // With its shot set to -1, the camera no longer belongs to this shot, and the solver finds none
  // to work from.
  s.Fill([&] { s.doc.SetInt(-1, A_OBJECT, s.camera, OBJ_SHOT); });
  InGroup(s, [&] { GyroSolve(s.doc, s.shot); });
  EXPECT_EQ(s.doc.GetSafeCount(A_SHOT, s.shot, SHOT_GYRO_ACT), 0);
}

// ---------------------------------------------------------------- reference track

TEST(StabFilter, WindowLengthsFollowTheRateAndFrequency) {
  // Lengths come out odd so that the window has a middle tap on the frame being filtered. The last
  // argument is the number of frames, which caps the length.
  EXPECT_EQ(HammingTaps(24, 4, 1000), 13);   // 2 * 24 / 4 = 12 -> 13
  EXPECT_EQ(BlackmanTaps(24, 4, 1000), 19);  // 3 * 24 / 4 = 18 -> 19
  // The limit is strict: 4 * 19 = 76 is not below 76 frames, so the answer is 0, and 77 frames
  // would be the first to allow Blackman.
  EXPECT_EQ(BlackmanTaps(24, 4, 76), 0);     // 4 * 19 >= 76: the Hamming window
  EXPECT_EQ(HammingTaps(24, 4, 8), 7);       // held to (n - 1) | 1
  // The frame count is this large so that the cap does not hide the frequency floor: 2 * 24 / 0.01
  // = 4800, made odd.
  EXPECT_EQ(HammingTaps(24, 0, 1000001), 4801);  // frequency held to 0.01
  EXPECT_EQ(HammingTaps(25, 2, 1000), 25);   // 25 exactly, already odd
  EXPECT_EQ(HammingTaps(24, 96, 1000), 1);   // 0.5 rounds to 0 -> 1: unchanged
}

const char* const kPython = "/usr/bin/python3";
// A machine without Python or without numpy gives a non-zero exit code, and the test is skipped
// instead of failing.
bool HaveNumpy() { return std::system((std::string(kPython) + " -c 'import numpy' >/dev/null 2>&1").c_str()) == 0; }

// numpy's windowed averages of a series (Hamming or Blackman by length).
const char* const kFilterPeer = R"(
import sys, numpy as np
rate, freq, n = float(sys.argv[1]), float(sys.argv[2]), int(sys.argv[3])
x = np.array([float(v) for v in sys.argv[4].split(',')])
F = max(freq, 0.01)
odd = lambda v: int(np.round(v)) | 1
lim = (n - 1) | 1
B = odd(3 * rate / F)
if 4 * B < n:
    L = min(B, lim); win = np.blackman(L)
else:
    L = min(odd(2 * rate / F), lim); win = np.hamming(L)
h = (L - 1) // 2
out = []
for i in range(n):
    lo, hi = max(0, i - h), min(n - 1, i + h)
    w = win[lo - i + h: hi - i + h + 1]
    out.append(float(np.dot(w, x[lo:hi + 1]) / w.sum()))
print(' '.join(repr(v) for v in out))
)";

// A mode word with the behaviour expected of it. The kinds are written out, so the test does not
// repeat the decoding it checks.
struct ModeCase {
  const char* name;
  int32_t mode;
  int directionKind, rollKind;  // 0 as measured, 1 filtered, 2 pegged
};

class ReferenceModes : public testing::TestWithParam<ModeCase> {};

TEST_P(ReferenceModes, DirectionAndRollFollowTheirModes) {
  if (!HaveNumpy()) GTEST_SKIP() << "numpy is not installed";
  const ModeCase& c = GetParam();
  const int32_t frames = 120;
  TrkScene s(frames);
  // Rate and frequency must match the "24 2" handed to the numpy script below, or the two sides
  // would filter with different windows.
  s.Fill([&] { s.doc.SetDouble(24.0, A_SHOT, s.shot, SHOT_RATE); });
  SetShotInt(s, SHOT_GYRO_MODE, c.mode);
  s.Fill([&] {
    UnkeyShotGyroFreq(s.doc, s.shot, 0, 8);
    KeyShotGyroFreq(s.doc, s.shot, 0, 2.0);
  });
  Tab<Vector> act;
  std::mt19937 rng(11);
  std::normal_distribution<double> jitter(0, 0.01);
  for (int32_t f = 0; f < frames; ++f)
    act.Append(Vector(0.3 * std::sin(f / 20.0) + jitter(rng), 0.1 * std::cos(f / 15.0) + jitter(rng),
                      0.05 * std::sin(f / 9.0) + jitter(rng)));
  // Path 0 is the actual track, the input here; path 1 is the reference track that the filter
  // writes.
  s.Fill([&] { SetShotGyroPath(s.doc, 0, s.shot, act, 0, frames - 1); });
  InGroup(s, [&] { RefilterShotGyro(s.doc, s.shot); });
  ASSERT_EQ(s.doc.GetCount(A_SHOT, s.shot, SHOT_GYRO_REF), frames);

  // The measured values are the inverse rotations unless the direction is pegged.
  const bool directionPegged = c.directionKind == 2;
  // When the direction is pegged, roll too is compared with the measured angles and not with the
  // inverse rotation, so the choice is made for the whole vector.
  std::vector<Vector> inv;
  for (int32_t f = 0; f < frames; ++f)
    inv.push_back(directionPegged ? act[f] : AnglesZXYNormalized(Transform::Inverse(TrackRotation(act[f]))));
  auto peer = [&](int k) {
    std::string xs;
    for (int32_t f = 0; f < frames; ++f) xs += (f ? "," : "") + std::to_string((&inv[f].x)[k]);
    // Values go through text with 6 decimals; the peer's input is the same text.
    std::vector<double> want;
    // For 120 frames at rate 24 and frequency 2 the Blackman length would be 37, and 4 * 37 = 148
    // is not below 120. The script therefore uses a Hamming window of 25.
    const std::string out = RunPythonWith(kPython, kFilterPeer, "24 2 " + std::to_string(frames) + " " + xs);
    char* p = const_cast<char*>(out.c_str());
    // strtod moves p past each number it reads. If the script printed too few, the rest would come
    // out as 0 and fail the comparison.
    for (int32_t f = 0; f < frames; ++f) want.push_back(std::strtod(p, &p));
    return std::make_pair(want, xs);
  };
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(testing::Message() << "component " << k);
    // Components 0 and 1, pan and tilt, share the direction setting; component 2, roll, has its
    // own.
    const int kind = k < 2 ? c.directionKind : c.rollKind;
    if (kind == 1) {
      const auto [want, text] = peer(k);
      // The peer filtered the 6-decimal text of the values: within 1e-6 of ours.
      for (int32_t f = 0; f < frames; ++f) ASSERT_NEAR(Comp(ReferenceAt(s, f), k), want[f], 2e-6) << "frame " << f;
      // And it smooths: the jitter is mostly gone.
      double rough = 0;
      // The second difference is near zero for a smooth curve and large for jitter. The first and
      // last frames lack a neighbour and are left out.
      for (int32_t f = 1; f + 1 < frames; ++f)
        rough += std::fabs(Comp(ReferenceAt(s, f + 1), k) - 2 * Comp(ReferenceAt(s, f), k) + Comp(ReferenceAt(s, f - 1), k));
      // Unfiltered jitter of 0.01 would give about 0.02 on average, ten times this limit.
      EXPECT_LT(rough / frames, 0.002);
    } else {
      for (int32_t f = 0; f < frames; ++f) {
        // Pegged means every frame holds the value of frame 0; as measured means each frame keeps
        // its own.
        const double want = kind == 2 ? (&inv[0].x)[k] : (&inv[f].x)[k];
        ASSERT_NEAR(Comp(ReferenceAt(s, f), k), want, 1e-12) << "frame " << f;
      }
    }
  }
}

// In this table the pegged modes also carry the filter bit: 0x21 is 0x20 with 0x01, and 0x42 is
// 0x40 with 0x02. Pegging therefore has to win over filtering.
INSTANTIATE_TEST_SUITE_P(Modes, ReferenceModes,
                         testing::Values(ModeCase{"off", 0x00, 0, 0}, ModeCase{"direction_filtered", 0x01, 1, 0},
                                         ModeCase{"roll_filtered", 0x02, 0, 1},
                                         ModeCase{"both_filtered", 0x03, 1, 1},
                                         ModeCase{"direction_pegged", 0x21, 2, 0},
                                         ModeCase{"roll_pegged", 0x42, 0, 2},
                                         ModeCase{"direction_pegged_roll_filtered", 0x23, 2, 1}),
                         [](const testing::TestParamInfo<ModeCase>& i) { return std::string(i.param.name); });

TEST(StabFilter, InterlacedShotsPegEachFieldToItsOwnFirstField) {
  const int32_t frames = 20;
  TrkScene s(frames);
  SetShotInt(s, SHOT_GYRO_MODE, 0x63);  // both pegged
  SetShotInt(s, SHOT_INTLC, 1);
  Tab<Vector> act;
  for (int32_t f = 0; f < frames; ++f) act.Append(Vector(0.01 * f, 0.02 * f, 0.03 * f));
  s.Fill([&] { SetShotGyroPath(s.doc, 0, s.shot, act, 0, frames - 1); });
  InGroup(s, [&] { RefilterShotGyro(s.doc, s.shot); });
  for (int32_t f = 0; f < frames; ++f) {
    // Even frames hold frame 0 and odd frames hold frame 1, so frame 7 expects (0.01, 0.02, 0.03).
    // The direction is pegged, so these are the measured angles and not their inverse.
    const Vector want = act[f & 1];
    EXPECT_EQ(ReferenceAt(s, f), want) << "frame " << f;
  }
}

TEST(StabFilter, UnknownInterlaceModeLeavesTheReference) {
  TrkScene s(10);
  SetShotInt(s, SHOT_GYRO_MODE, 0x03);
  Tab<Vector> act, ref;
  // The reference is filled with values that no averaging of the actual track could give, so
  // finding them afterwards shows nothing was written.
  for (int32_t f = 0; f < 10; ++f) act.Append(Vector(0.1, 0.2, 0.3)), ref.Append(Vector(7, 8, 9));
  s.Fill([&] {
    SetShotGyroPath(s.doc, 0, s.shot, act, 0, 9);
    SetShotGyroPath(s.doc, 1, s.shot, ref, 0, 9);
    s.doc.SetInt(9, A_SHOT, s.shot, SHOT_INTLC);
  });
  InGroup(s, [&] { RefilterShotGyro(s.doc, s.shot); });
  EXPECT_EQ(ReferenceAt(s, 5), Vector(7, 8, 9));
}

// ---------------------------------------------------------------- the warp

// A stabilising warp for tests: source = R(theta_f) * (output / scale) + t_f,
// with theta and t fixed per source frame; forward is its exact inverse. A
// source point mapped outside 1.05 fails.
class TestPlan final : public PrepWarpPlan {
 public:
  // The motion follows from the frame number alone, so a plan built by hand in a test agrees with
  // the one the code under test gets from the maker.
  TestPlan(const FetchRequest& r, int32_t w, int32_t h) : PrepWarpPlan(w, h, r.srcAspect) {
    const int32_t f = r.frame;
    theta = 0.06 * std::sin(0.7 * f);
    tx = 0.08 * std::sin(f / 3.0);
    ty = 0.05 * std::cos(f / 2.0);
    // MapPoint divides by this scale on the way to the source, so a request used for that needs a
    // non-zero fixScale.
    scale = r.stabA.fixScale;
  }
  // The flag picks the direction. To the source it divides by the scale, rotates and then shifts;
  // the forward way undoes these in reverse order. Only the forward way can fail: it then answers
  // 0 and sets the output to zero.
  int MapPoint(int32_t flags, const double in[2], double out[2]) const override {
    const double c = std::cos(theta), s = std::sin(theta);
    if (flags & WARP_OUT_TO_SRC) {
      const double x = in[0] / scale, y = in[1] / scale;
      out[0] = c * x - s * y + tx;
      out[1] = s * x + c * y + ty;
      return 1;
    }
    const double x = in[0] - tx, y = in[1] - ty;
    out[0] = (c * x + s * y) * scale;
    out[1] = (-s * x + c * y) * scale;
    if (std::fabs(out[0]) > 1.05 || std::fabs(out[1]) > 1.05) {
      out[0] = out[1] = 0;
      return 0;
    }
    return 1;
  }
  double theta, tx, ty, scale;
};

// Matches the maker's signature. The plan is allocated with new, and the raw pointer passes to the
// code that asked for it.
PrepWarpPlan* MakeTestPlan(const FetchRequest& r, int32_t, int32_t w, int32_t h, int32_t) { return new TestPlan(r, w, h); }

// Installs the test plan for its lifetime and then puts the previous maker back, also when an
// assertion leaves the test early. Declare it before anything that asks for a warp plan.
class TestWarp {
 public:
  TestWarp() { prev_ = SetPrepWarpPlanMaker(&MakeTestPlan); }
  ~TestWarp() { SetPrepWarpPlanMaker(prev_); }

 private:
  PrepWarpPlanMaker prev_;
};

// The smallest scale at which a frame's output corners map inside the source.
double MinScale(int32_t f) {
  // The scale in this request plays no part: only the plan's angle and shift are read.
  FetchRequest r;
  r.frame = f;
  TestPlan p(r, 1920, 1080);
  double s = 0;
  for (int cx : {-1, 1})
    for (int cy : {-1, 1}) {
      const double rx = std::cos(p.theta) * cx - std::sin(p.theta) * cy;
      const double ry = std::sin(p.theta) * cx + std::cos(p.theta) * cy;
      // The source position is rx / s + tx and must stay within -1 and 1, which gives s >= rx / (1
      // - tx) to the right and s >= -rx / (1 + tx) to the left. At frame 0 the angle and tx are 0
      // and ty is 0.05, so the corners with ry = 1 need 1 / 0.95 = 1.0526.
      s = std::max(s, rx > 0 ? rx / (1 - p.tx) : -rx / (1 + p.tx));
      s = std::max(s, ry > 0 ? ry / (1 - p.ty) : -ry / (1 + p.ty));
    }
  return s;
}

TEST(AutoScaleShotStab, SmallestZoomKeepsEveryCornerInside) {
  TestWarp warp;
  const int32_t frames = 40;
  TrkScene s(frames);
  SetShotInt(s, SHOT_GYRO_MODE, 0x03);
  // Well above what any frame needs, so the limit does not shape the result.
  s.Fill([&] { s.doc.SetDouble(3.0, A_SHOT, s.shot, SHOT_GYRO_MAXSCL); });
  InGroup(s, [&] { AutoScaleShotStab(s.doc, s.shot); });
  double want = 0;
  // One zoom serves the whole shot, so the most demanding frame decides it.
  for (int32_t f = 0; f < frames; ++f) want = std::max(want, MinScale(f));
  ASSERT_EQ(s.doc.GetCount(A_SHOT, s.shot, SHOT_GYRO_FIXSCL), 1);
  const double got = GetShotGyroFixScl(s.doc, s.shot, 0);
  EXPECT_GE(got, want);
  // The zoom found may be up to 0.6 percent above the exact minimum, but not below it.
  EXPECT_LE(got, want * 1.006);
  // Checked by mapping the corners of every frame.
  double box[4];
  for (int32_t f = 0; f < frames; ++f) EXPECT_LE(StabFrameExcess(s.doc, s.shot, f, box), 1.0) << "frame " << f;
}

TEST(AutoScaleShotStab, AFrameBeyondTheLargestScaleIsGivenUp) {
  TestWarp warp;
  TrkScene s(40);
  SetShotInt(s, SHOT_GYRO_MODE, 0x03);
  s.Fill([&] { s.doc.SetDouble(1.05, A_SHOT, s.shot, SHOT_GYRO_MAXSCL); });
  InGroup(s, [&] { AutoScaleShotStab(s.doc, s.shot); });
  // Frame 0 alone needs 1.0526, more than the 1.05 allowed, so the zoom stops at the limit.
  EXPECT_EQ(GetShotGyroFixScl(s.doc, s.shot, 0), 1.05);
}

TEST(AutoScaleShotStab, FramesAlreadyInsideKeepOneKeyOfOne) {
  TrkScene s(20);  // the identity plan
  SetShotInt(s, SHOT_GYRO_MODE, 0x03);
  // An old key with another value at another frame: it must be gone afterwards, and the 1.0 cannot
  // come from a scale left untouched.
  s.Fill([&] { KeyShotGyroFixScl(s.doc, s.shot, 5, 1.7); });
  InGroup(s, [&] { AutoScaleShotStab(s.doc, s.shot); });
  EXPECT_EQ(s.doc.GetCount(A_SHOT, s.shot, SHOT_GYRO_FIXSCL), 1);
  EXPECT_EQ(GetShotGyroFixScl(s.doc, s.shot, 0), 1.0);
}

struct WarpScene {
  explicit WarpScene(TrkScene& s) : scene(s) {
    // The fixed seed makes two such scenes hold the same data, which the comparison of worker
    // counts depends on.
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> pos(-0.95, 0.95);
    for (int i = 0; i < 37; ++i) {
      const int32_t t = s.AddTracker();
      trackers.push_back(t);
      s.Fill([&] { s.axs().SetTrkEnabled(t, 0, true); });
      for (int32_t f = 0; f < 20; ++f) {
        // Each tracker has gaps nine frames apart, shifted by its number: tracker 0 is invalid on
        // frames 0, 9 and 18. The position is written all the same.
        const uint32_t flags = (f + i) % 9 == 0 ? 0 : TRK_VALID;
        s.Fill([&] { s.axs().SetTrkFrame(t, f, flags, Point(pos(rng), pos(rng)), 0.5, true); });
      }
      s.Fill([&] {
        s.axs().SetTrkKey(t, 4, Point(pos(rng), pos(rng)), true);  // a key off the track
        Point p;
        double fom;
        // The position is read back from the track, so the key matches the stored record.
        s.axs().GetTrkFrame(t, 7, p, fom, true);
        s.axs().SetTrkKey(t, 7, p, true);  // a key on it
      });
    }
    s.Fill([&] {
      s.doc.SetInt(1, A_TRACKER, trackers[3], TRACKER_DONE);
      // Tracker 2 is disabled on frames 10 to 12.
      s.axs().SetTrkEnabled(trackers[2], 10, false);
      s.axs().SetTrkEnabled(trackers[2], 13, true);
    });
  }
  // Only a reference, so the TrkScene has to outlive this object.
  TrkScene& scene;
  std::vector<int32_t> trackers;
};

// Every tracked record and key of the trackers, as stored.
std::vector<float> TrackerState(TrkScene& s, const std::vector<int32_t>& trackers) {
  // The values are compared exactly by the caller. Flags and frame numbers are stored as floats,
  // so that one vector holds everything.
  std::vector<float> v;
  for (int32_t t : trackers) {
    for (int32_t f = 0; f < 20; ++f) {
      const TrackerHist h = s.axs().GetTrkHist(t, f);
      v.insert(v.end(), {static_cast<float>(h.flags), h.u, h.v, h.fom});
    }
    for (int32_t i = 0; i < s.axs().TrkKeyCount(t); ++i) {
      const TrackerKey k = s.axs().GetTrkKey(t, i);
      v.insert(v.end(), {static_cast<float>(k.frame), k.u, k.v});
    }
  }
  return v;
}

TEST(ApplyShotWarpToTrackers, ForwardThenBackReturnsEveryPosition) {
  TestWarp warp;
  TrkScene s(20);
  WarpScene w(s);
  // Keep positions inside so no forward mapping fails.
  std::vector<std::vector<Point>> before;
  for (int32_t t : w.trackers) {
    std::vector<Point> v;
    for (int32_t f = 0; f < 20; ++f) {
      Point p;
      double fom;
      // Taken from the stored track and not from the random numbers, so the rounding of the first
      // write does not count against the warp.
      s.axs().GetTrkFrame(t, f, p, fom, true);
      v.push_back(p);
    }
    before.push_back(v);
  }
  // One group spans both passes, so the way out and the way back form a single undo step.
  s.doc.BeginUndo();
  ApplyShotWarpToTrackers(s.doc, s.shot, 0x0e);
  // A forward mapping that lands outside invalidates the frame.
  int invalid = 0, moved = 0;
  for (size_t i = 0; i < w.trackers.size(); ++i)
    for (int32_t f = 0; f < 20; ++f) {
      Point p;
      double fom;
      const uint32_t st = s.axs().GetTrkFrame(w.trackers[i], f, p, fom, true);
      if (!(st & TRK_VALID)) {
        ++invalid;
        continue;
      }
      FetchRequest r;
      r.frame = f;
      // The plan multiplies by this value on the way forward; 1 leaves only the rotation and the
      // shift.
      r.stabA.fixScale = 1;
      TestPlan plan(r, 1920, 1080);
      const double in[2] = {before[i][f].x, before[i][f].y};
      double out[2];
      // The record is still valid, so the same mapping must succeed here too.
      ASSERT_TRUE(plan.MapPoint(0x0e, in, out));
      EXPECT_NEAR(p.x, out[0], 1e-6);
      EXPECT_NEAR(p.y, out[1], 1e-6);
      ++moved;
    }
  // There are 37 * 20 = 740 records, and 83 of them start in a gap, so at most 657 can move.
  EXPECT_GT(moved, 500);
  EXPECT_GT(invalid, 20);  // the 9th frames and points pushed outside
  // A locked tracker is warped like the others, since the loop above checks it too, and it stays
  // locked.
  EXPECT_EQ(s.doc.GetInt(A_TRACKER, w.trackers[3], TRACKER_DONE), 1);
  // A position on a disabled frame is no longer valid.
  for (int32_t f = 10; f <= 12; ++f) {
    // The gaps of tracker 2 fall on frames 7 and 16, so frames 10 to 12 were valid until the warp
    // ran.
    EXPECT_EQ(s.axs().GetTrkHist(w.trackers[2], f).flags, 1u) << "frame " << f;
  }
  // The flag word differs from the first pass only in its lowest bit, which turns the mapping
  // round.
  ApplyShotWarpToTrackers(s.doc, s.shot, 0x0f);
  double worstPx = 0;
  for (size_t i = 0; i < w.trackers.size(); ++i)
    for (int32_t f = 0; f < 20; ++f) {
      Point p;
      double fom;
      if (!(s.axs().GetTrkFrame(w.trackers[i], f, p, fom, true) & TRK_VALID)) continue;
      // Back to pixels of a 1920 by 1080 image, where half the width is 960 and half the height
      // 540.
      worstPx = std::max({worstPx, std::fabs(p.x - before[i][f].x) * 960, std::fabs(p.y - before[i][f].y) * 540});
    }
  // Positions are stored in single precision: one rounding each way.
  EXPECT_LT(worstPx, 2e-4) << "worst " << worstPx << " px";
  RecordProperty("round_trip_worst_px", std::to_string(worstPx));
  s.doc.AcceptUndo("Apply stabilization");
  // The snapshot suppression raised during the work has to be balanced again by the end.
  EXPECT_EQ(s.doc.suppress, 0);
}

TEST(ApplyShotWarpToTrackers, KeysFollowTheirTrackOrAreMappedAlone) {
  TestWarp warp;
  TrkScene s(20);
  WarpScene w(s);
  // For tracker 5 the record at frame 4 is a gap, as (4 + 5) % 9 is 0, so that key has no valid
  // position to follow and is mapped by itself. Frame 7 is valid, and its key sits on the track.
  const int32_t t = w.trackers[5];
  // Read before the warp, since the key is overwritten by it.
  const Point k4 = s.axs().GetTrkKeyPos(t, s.axs().FindTrkKey(t, 4), true);
  InGroup(s, [&] { ApplyShotWarpToTrackers(s.doc, s.shot, 0x0e); });
  FetchRequest r;
  r.frame = 4;
  r.stabA.fixScale = 1;
  TestPlan plan(r, 1920, 1080);
  const double in[2] = {k4.x, k4.y};
  double out[2];
  ASSERT_TRUE(plan.MapPoint(0x0e, in, out));
  const Point got4 = s.axs().GetTrkKeyPos(t, s.axs().FindTrkKey(t, 4), true);
  EXPECT_NEAR(got4.x, out[0], 1e-6);
  EXPECT_NEAR(got4.y, out[1], 1e-6);
  Point p7;
  double fom;
  s.axs().GetTrkFrame(t, 7, p7, fom, true);
  const Point got7 = s.axs().GetTrkKeyPos(t, s.axs().FindTrkKey(t, 7), true);
  // Exact equality shows that the key took the new track position instead of being mapped
  // separately and rounded on its own.
  EXPECT_EQ(got7, p7);
}

TEST(ApplyShotWarpToTrackers, OneUndoRestoresTheSceneBytes) {
  TestWarp warp;
  TrkScene s(20);
  WarpScene w(s);
  const std::string before = s.Bytes();
  s.doc.BeginUndo();
  ApplyShotWarpToTrackers(s.doc, s.shot, 0x0e);
  s.doc.AcceptUndo("Apply stabilization");
  // Makes sure the warp changed something; otherwise the undo check below would pass without an
  // undo.
  EXPECT_FALSE(s.Bytes() == before);
  s.doc.UndoStep();
  EXPECT_TRUE(s.Bytes() == before);
}

TEST(ApplyShotWarpToTrackers, NestedInASuppressedScopeTakesNoSnapshots) {
  TestWarp warp;
  TrkScene s(20);
  WarpScene w(s);
  s.doc.BeginUndo();
  // Raised by the caller before the warp, which must hand the counter back at 1 and not reset it
  // to 0.
  ++s.doc.suppress;
  ApplyShotWarpToTrackers(s.doc, s.shot, 0x0e);
  EXPECT_EQ(s.doc.suppress, 1);
  // Nothing was recorded in the open group, although the trackers were written.
  EXPECT_EQ(s.doc.pending.Count(), 0);
  --s.doc.suppress;
  s.doc.AbandonUndo();
}

TEST(ApplyShotWarpToTrackers, OneAndSixteenWorkersGiveTheSameTrackers) {
  TestWarp warp;
  std::vector<float> serial;
  {
    TrkScene s(20);
    WarpScene w(s);
    // The first run must be serial. A pool already started in this process would make the
    // comparison worthless, so the test stops here.
    ASSERT_EQ(ParallelPool(), nullptr);
    InGroup(s, [&] { ApplyShotWarpToTrackers(s.doc, s.shot, 0x0e); });
    serial = TrackerState(s, w.trackers);
  }
  ParallelTaskPool::Start(16);
  ASSERT_NE(ParallelPool(), nullptr);
  TrkScene s(20);
  WarpScene w(s);
  InGroup(s, [&] { ApplyShotWarpToTrackers(s.doc, s.shot, 0x0e); });
  // Compared bit for bit: the number of workers must not change any record or key, not even in
  // rounding.
  EXPECT_TRUE(TrackerState(s, w.trackers) == serial);
}

TEST(CopyObjLensToShot, CopiesEveryParameterOfTheSameModel) {
  TrkScene s(10);
  s.Fill([&] {
    // The lens model is set before the parameters are reset, on the object as on the shot, so that
    // the reset applies to model 3.
    SetObjAdvLensType(s.doc, s.camera, 3);
    ResetObjAdvParms(s.doc, s.camera, 0);
    s.doc.SetInt(3, A_SHOT, s.shot, SHOT_PRELENSTYPE);
    ResetShotAdvParms(s.doc, s.shot);
  });
  const int32_t n = ShotLensParmCount(3);
  // With no parameters the loops below would check nothing and the test would pass.
  ASSERT_GT(n, 0);
  s.Fill([&] {
    for (int32_t i = 0; i < n; ++i) {
      KeyObjAdvParm(s.doc, i, s.camera, 0, 0.1 * (i + 1));
      // Two keys per parameter, with different values at frames 0 and 6. The count shows that both
      // arrive, and the value at 6 that the curve was copied and not just its first key.
      KeyObjAdvParm(s.doc, i, s.camera, 6, -0.2 * (i + 1));
    }
  });
  s.Fill([&] { EXPECT_TRUE(CopyObjLensToShot(s.doc, s.shot, s.camera)); });
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(s.doc.GetCount(A_SHOT, s.shot, SHOT_ADVPARM0 + i), s.doc.GetCount(A_OBJECT, s.camera, OBJ_ADVPARM0 + i));
    EXPECT_DOUBLE_EQ(GetShotAdvParm(s.doc, i, s.shot, 6), -0.2 * (i + 1));
  }
  // The shot now uses model 4 and the object still model 3, so the copy is refused.
  s.Fill([&] { s.doc.SetInt(4, A_SHOT, s.shot, SHOT_PRELENSTYPE); });
  EXPECT_FALSE(CopyObjLensToShot(s.doc, s.shot, s.camera));
}

}  // namespace

namespace {

// A lens mode and the frames at which the import must leave a key for it.
struct FovCase {
  const char* name;
  int32_t lensMode;
  std::vector<int32_t> wantKeys;  // frames keyed in the stabiliser's field of view
};

class ImportFov : public testing::TestWithParam<FovCase> {};

// A solved field of view valid on frames 0-9 with keys (valid word 2) at 3 and 7.
TEST_P(ImportFov, KeysFollowTheLensMode) {
  const FovCase& c = GetParam();
  TrkScene s(10);
  s.Fill([&] {
    s.doc.SetInt(c.lensMode, A_OBJECT, s.camera, OBJ_LENSMODE);
    // The field of view grows by 0.01 each frame, so each key can be traced to its own frame: 0.53
    // belongs to frame 3.
    for (int32_t f = 0; f < 10; ++f) SetObjFovHist(s.doc, s.camera, f, 0.5 + 0.01 * f, f == 3 || f == 7 ? 2 : 1);
  });
  InGroup(s, [&] { ImportShotStabFov(s.doc, s.shot); });
  std::vector<int32_t> keys;
  // A negative index means that there is no key at exactly this frame.
  for (int32_t f = 0; f < 10; ++f)
    if (FindShotGyroFixFovKey(s.doc, s.shot, f) >= 0) keys.push_back(f);
  EXPECT_EQ(keys, c.wantKeys);
  for (int32_t f : keys) EXPECT_DOUBLE_EQ(GetShotGyroFixFov(s.doc, s.shot, f), 0.5 + 0.01 * f);
}

// Modes 0 and 2 key every frame. Modes 1 and 3 key only the solved keys at 3 and 7, and also frame
// 0, although its valid word is 1.
INSTANTIATE_TEST_SUITE_P(Modes, ImportFov,
                         testing::Values(FovCase{"known", 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                         FovCase{"fixed_unknown", 1, {0, 3, 7}},
                                         FovCase{"zooming_unknown", 2, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
                                         FovCase{"fixed_with_estimate", 3, {0, 3, 7}}),
                         [](const testing::TestParamInfo<FovCase>& i) { return std::string(i.param.name); });

}  // namespace
