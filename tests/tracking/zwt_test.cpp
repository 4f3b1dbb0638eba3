// The zero-weighted tracker solve on test-made camera and object paths:
// noise-free tracks give the true point, noisy ones agree with a reference
// reprojection-error solve, far trackers end at the world size, and locks,
// links, 360-degree shots, stereo pairs and the object hook. The scene is
// read and written through the pass-through phase.
#include "tracking/zwt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "foundation/parallel.h"
#include "lens/lenseng.h"
#include "phases/passthru.h"
#include "scene/objaxs.h"
#include "scene/objlens.h"
#include "scenedb/schema.h"
#include "tracking/testkit.h"
#include "tracking/trkaxs.h"
#include "tracking/trkimp.h"
#include "tracking/trktask.h"

#ifdef ZV_HAVE_CERES
#include <ceres/ceres.h>
#endif

namespace {

using namespace trktest;

// Frames 0 to 59 get a pose and a field of view; the frame lists handed to TrackPoint have to stay
// inside that range.
constexpr int32_t kFrames = 60;
// The world size stored on the camera and the moving object. Distance tolerances are scaled by it,
// so 1e-7 * kWorld means 1e-5 units.
constexpr double kWorld = 100.0;
constexpr double kFov = 0.9;
constexpr double kAspect = 1920.0 / 1080.0;

// One observation as the test makes it: the camera-space map of the point's
// object, focal factor, anamorphic distance and weight.
struct Shot {
  // M takes row vectors, so a point is mapped as X * M. V is added to the depth for the vertical
  // coordinate only.
  Transform M;
  double f, V, w;
  // The undistorted position plus noise, which the reference solve fits. The scene itself stores
  // the distorted position instead.
  Point uv;
};

// The scene's view with the test's exact (double) track positions in place
// of the stored single-precision ones.
class ExactPhase : public PassThruPhase {
 public:
  // The map is kept by reference, not copied, so it must outlive the phase. SolveExact passes the
  // fixture's own map, which does.
  ExactPhase(SceneDoc& doc, const std::map<std::pair<int32_t, int32_t>, Point>& exact)
      : PassThruPhase(doc), exact_(exact) {}
  // Replaces just the position. Flags and the rest of the record come from the scene, and a frame
  // missing from the map keeps its stored position.
  int32_t GetTrkFrame(int32_t t, int32_t n, TrkFrameRec& out) const override {
    const int32_t flags = PassThruPhase::GetTrkFrame(t, n, out);
    const auto it = exact_.find({t, n});
    if (it != exact_.end()) out.pos = it->second;
    return flags;
  }

 private:
  const std::map<std::pair<int32_t, int32_t>, Point>& exact_;
};

// TrackPoint writes each track twice: into the scene and, as doubles, into the exact map. Solve
// reads the first and SolveExact the second, which is why the two are held to different
// tolerances.
class ZwtTest : public TrkFixture {
 protected:
  void SetUp() override {
    scene.Fill([&] {
      doc.SetDouble(kAspect, A_SHOT, scene.shot, SHOT_ASPECT);
      doc.SetDouble(kWorld, A_OBJECT, scene.camera, OBJ_WLDSZ);
    });
    PoseCamera(scene.camera, 0.0);
  }
  // Runs f inside one undo group, so whatever a solve writes to the document falls between
  // BeginUndo and AcceptUndo.
  template <typename F>
  void Group(F f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("test");
  }
  // The camera moves on every frame, which gives the parallax a point solve needs, and its field
  // of view grows from 0.9 to 1.018, so each frame has its own focal factor. dx shifts the whole
  // path sideways; the stereo test uses it as the distance between the two cameras.
  void PoseCamera(int32_t c, double dx) {
    for (int32_t n = 0; n < kFrames; ++n) {
      scene.SetPose(c, n, Vector(-12 + 0.4 * n + dx, -60 + 0.1 * n, 4 + 0.05 * n),
                    Vector(0.02 * std::sin(0.1 * n), 0.15 - 0.005 * n, 0.01));
      scene.SetFov(c, n, kFov + 0.002 * n);
    }
  }
  // The object's path both moves and turns, so its trackers can only be solved with the object's
  // own pose at each frame.
  int32_t Moving() {
    const int32_t o = scene.AddMoving();
    scene.Fill([&] { doc.SetDouble(kWorld, A_OBJECT, o, OBJ_WLDSZ); });
    for (int32_t n = 0; n < kFrames; ++n)
      scene.SetPose(o, n, Vector(3 + 0.2 * n, 4, -1 + 0.03 * n), Vector(0.01 * n, 0.3 + 0.01 * n, -0.02 * n));
    return o;
  }
  // X * M is the camera-space point of X (in o's coordinates) at n.
  Transform CameraMap(int32_t o, int32_t c, int32_t n) {
    // With row vectors the leftmost map applies first: object to world, then world to camera. A
    // camera's own trackers already are in world coordinates, so the inverse camera pose is
    // enough.
    const Transform tc = scene.Pose(c, n);
    return o == c ? Transform::Inverse(tc) : scene.Pose(o, n) * Transform::Inverse(tc);
  }
  // Half the image width is 1 unit, hence 1 / tan(fov / 2). At frame 0 the field of view is 0.9,
  // giving 1 / tan(0.45), about 2.07.
  double Focal(int32_t c, int32_t n) {
    double fov = 0;
    GetObjFov(doc, c, n, fov);
    return 1.0 / std::tan(fov / 2);
  }
  // The camera looks down -z, so w is positive in front of it, and the minus sign makes v grow
  // downwards. With f = 2, V = 0 and the camera-space point (1, 1, -10), w is 10 and the result is
  // (0.2, -0.356). A point with w = 0 has no projection.
  static Point Project(const Shot& s, const Vector& X) {
    const Vector p = X * s.M;
    const double w = -p.z;
    return Point(s.f * p.x / w, -s.f * kAspect * p.y / (w + s.V));
  }
  // Tracks tracker t of object o (camera c) at the frames with the point X,
  // distorted by the camera's lens, with Gaussian noise of sigma pixels.
  std::vector<Shot> TrackPoint(int32_t t, int32_t o, int32_t c, const Vector& X, const std::vector<int32_t>& frames,
                               double sigmaPx = 0.0, uint32_t seed = 1) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<Shot> out;
    scene.Fill([&] {
      for (int32_t n : frames) {
        // The weight is read here, so a test that wants its own weights must set them before
        // calling TrackPoint.
        Shot s{CameraMap(o, c, n), Focal(c, n), GetObjAnaDist(doc, c, n), axs.GetTrkWeight(t, n), {}};
        SolverLensParms rec;
        GetObjLensModel(doc, c, n, rec);
        SolverLensEng eng(rec, kAspect);
        const Point und = Project(s, X);
        Point d = eng.Distort(und, s.f);
        // The image spans -1 to 1, so one pixel is 2 / 1920 across and 2 / 1080 down; a sigma of
        // 0.5 pixels is about 0.00052 in u. A sigma of 0 leaves the positions exact.
        const double nu = sigmaPx * g(rng) * 2 / 1920, nv = sigmaPx * g(rng) * 2 / 1080;
        // The same offset goes on the undistorted and the distorted position. The two describe the
        // same noisy observation exactly only without lens distortion, which is why the noisy test
        // sets the distortion to 0.
        s.uv = Point(und.x + nu, und.y + nv);
        d = Point(d.x + nu, d.y + nv);
        axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, d, 0.9, true);
        exact[{t, n}] = d;
        out.push_back(s);
      }
      axs.SetTrkEnabled(t, 0, true);
      doc.SetInt(1, A_TRACKER, t, TRACKER_ISZWT);
    });
    return out;
  }
  // Both ends are included: Frames(3, 50) gives 48 frames.
  static std::vector<int32_t> Frames(int32_t a, int32_t b, int32_t step = 1) {
    std::vector<int32_t> v;
    for (int32_t n = a; n <= b; n += step) v.push_back(n);
    return v;
  }
  Vector Solved(int32_t t) {
    Vector v;
    doc.GetValue(DT_VEC, &v, 24, A_TRACKER, t, TRACKER_SOLVE);
    return v;
  }
  int32_t Int(int32_t t, int32_t a) { return doc.GetInt(A_TRACKER, t, a); }
  // Solves on the scene as stored.
  void Solve(int32_t t) {
    Group([&] { RunTrkZWT(axs, t); });
  }
  // Solves on the exact positions the test made.
  void SolveExact(int32_t t) {
    Group([&] {
      // The phase lives only for this solve, and the solver gets the lock from axs because it is
      // called directly here and not through RunTrkZWT.
      ExactPhase ph(doc, exact);
      SolveZWTracker(ph, t, &axs.Lock());
    });
  }
  std::map<std::pair<int32_t, int32_t>, Point> exact;
  // An anaDist of 0 writes nothing, so it cannot clear an earlier key; that takes UnkeyObjAnaDist.
  void Lens(int32_t c, double k, double anaDist) {
    scene.Fill([&] {
      doc.SetDouble(k, A_OBJECT, c, OBJ_DISTORT);
      if (anaDist != 0) KeyObjAnaDist(doc, c, 0, anaDist);
    });
  }
};

TEST_F(ZwtTest, NoiseFreeTracksGiveTheTruePoint) {
  struct Case {
    const char* name;
    bool moving;
    double distort, anaDist;
  };
  // The cases add one difficulty at a time, so a failure points at the lens, the anamorphic
  // distance or the object path.
  for (const Case& k : {Case{"camera", false, 0, 0}, Case{"camera, lens", false, 0.06, 0},
                        Case{"camera, lens, anamorphic", false, -0.04, 8.0}, Case{"object", true, 0, 0},
                        Case{"object, lens, anamorphic", true, 0.05, 5.0}}) {
    SCOPED_TRACE(k.name);
    const int32_t o = k.moving ? Moving() : scene.camera;
    Lens(scene.camera, k.distort, k.anaDist);
    const Vector X(1.5, 2.0, -0.7);
    const int32_t t = scene.AddTracker(o);
    TrackPoint(t, o, scene.camera, X, Frames(3, 50));
    // Stored tracks hold single-precision positions.
    Solve(t);
    EXPECT_EQ(Int(t, TRACKER_ISSOLVED), 1);
    // Rounding the positions to single precision limits what can be reached here. The solve on
    // exact positions below is held to a bound a hundred times tighter.
    EXPECT_LT((Solved(t) - X).Length(), 1e-7 * kWorld);
    EXPECT_LT(doc.GetDouble(A_TRACKER, t, TRACKER_ERR), 1e-7);
    SolveExact(t);
    EXPECT_LT((Solved(t) - X).Length(), 1e-9 * kWorld);
    EXPECT_LT(doc.GetDouble(A_TRACKER, t, TRACKER_ERR), 1e-9);
    EXPECT_EQ(Int(t, TRACKER_GOTFAR), 0);
    // All cases share one scene, so the lens must be put back. The call resets the distortion, and
    // the anamorphic key is removed separately below.
    Lens(scene.camera, 0, 0);
    scene.Fill([&] { UnkeyObjAnaDist(doc, scene.camera, 0, 8); });
  }
}

#ifdef ZV_HAVE_CERES
// The weighted reprojection error of one observation, as the reference solve sees it.
struct Reprojection {
  Shot s;
  // A template because Ceres calls it with its own differentiating number type as well as with
  // double.
  template <typename T>
  bool operator()(const T* X, T* r) const {
    T p[3];
    // X * M written out by element, since T need not be double. Row 3 of M holds the translation.
    for (int j = 0; j < 3; ++j) p[j] = X[0] * s.M.m[0][j] + X[1] * s.M.m[1][j] + X[2] * s.M.m[2][j] + s.M.m[3][j];
    const T w = -p[2];
    r[0] = s.w * (s.f * p[0] / w - s.uv.x);
    // Dividing by the aspect makes a pixel count the same both ways: one pixel is 0.00185 in v,
    // and 0.00185 / 1.778 is 0.00104, the same as one pixel in u.
    r[1] = s.w * (-s.f * kAspect * p[1] / (w + s.V) - s.uv.y) / kAspect;
    return true;
  }
};

// Starts from the true point, close to the minimum that noisy tracks have. The problem owns the
// cost functions and they own their functors, so nothing is deleted here; the null loss keeps
// plain least squares.
Vector ReferenceSolve(const std::vector<Shot>& shots, const Vector& start) {
  double X[3] = {start.x, start.y, start.z};
  ceres::Problem problem;
  for (const Shot& s : shots)
    problem.AddResidualBlock(new ceres::AutoDiffCostFunction<Reprojection, 2, 3>(new Reprojection{s}), nullptr, X);
  ceres::Solver::Options opt;
  // The tolerances are far below the 1e-4 * kWorld compared later, so stopping early does not blur
  // the reference.
  opt.function_tolerance = 1e-16;
  opt.parameter_tolerance = 1e-16;
  opt.gradient_tolerance = 1e-20;
  opt.max_num_iterations = 200;
  ceres::Solver::Summary sum;
  ceres::Solve(opt, &problem, &sum);
  return Vector(X[0], X[1], X[2]);
}

TEST_F(ZwtTest, NoisyTracksAgreeWithAReprojectionSolve) {
  Lens(scene.camera, 0, 6.0);
  for (uint32_t seed : {1u, 2u, 3u}) {
    const Vector X(-2.0 + seed, 3.0, 1.0);
    const int32_t t = scene.AddTracker();
    // Weights animated over the shot.
    scene.Fill([&] {
      axs.SetTrkWeight(t, 0, 1.0);
      axs.SetTrkWeight(t, 40, 0.4);
    });
    const auto shots = TrackPoint(t, scene.camera, scene.camera, X, Frames(0, kFrames - 1), 0.5, seed);
    Solve(t);
    ASSERT_EQ(Int(t, TRACKER_ISSOLVED), 1);
    const Vector ref = ReferenceSolve(shots, X);
    EXPECT_LT((Solved(t) - ref).Length(), 1e-4 * kWorld) << seed;
    // The noise must have moved the answer off X; otherwise a solver that merely returned the true
    // point would pass as well.
    EXPECT_GT((ref - X).Length(), 0.0);
  }
}
#endif

TEST_F(ZwtTest, FarTrackersEndAtTheWorldSize) {
  const Vector dir = Vector(0.1, 1.0, 0.05).Normalized();
  struct Case {
    int32_t locks;
    double distort;
  };
  // Lock bits 1, 2 and 4 hold x, y and z at the seed, and 8 turns the x lock into one at 0. So 1 |
  // 8 forces x = 0, and 4 keeps z at the seed.
  for (const Case& k : {Case{0, 0}, Case{0, 0.05}, Case{1 | 8, 0}, Case{4, 0}}) {
    SCOPED_TRACE(k.locks);
    Lens(scene.camera, k.distort, 0);
    const int32_t t = scene.AddTracker();
    // A point a million world sizes away projects as its direction.
    TrackPoint(t, scene.camera, scene.camera, dir * 1e8, Frames(0, 20));
    scene.Fill([&] {
      doc.SetInt(1, A_TRACKER, t, TRACKER_WANTFAR);
      doc.SetInt(k.locks, A_TRACKER, t, TRACKER_AXLOCK);
      // The seed is (30, 20, 10), about 37 long, so a tracker left at its seed would fail the
      // length check.
      doc.SetVector(Vector(0.3, 0.2, 0.1) * kWorld, A_TRACKER, t, TRACKER_SEED);
    });
    Solve(t);
    EXPECT_EQ(Int(t, TRACKER_ISSOLVED), 1);
    EXPECT_EQ(Int(t, TRACKER_GOTFAR), 1);
    // Holds for the locked cases too: the free coordinates have to make up the length.
    EXPECT_NEAR(Solved(t).Length(), kWorld, 1e-12 * kWorld);
    // A lock pulls the point off the tracked direction, so direction and error are checked only
    // when every axis is free.
    if (k.locks == 0) {
      EXPECT_LT((Solved(t) - dir * kWorld).Length(), 1e-6 * kWorld);
      EXPECT_LT(doc.GetDouble(A_TRACKER, t, TRACKER_ERR), 1e-6);
    }
    if (k.locks & 8) EXPECT_EQ(Solved(t).x, 0.0);
  }
}

TEST_F(ZwtTest, LocksLinksAndUnsolvedCases) {
  const Vector X(1.0, -2.0, 0.5);
  // One frame: unsolved, at the origin, error 0.
  {
    const int32_t t = scene.AddTracker();
    TrackPoint(t, scene.camera, scene.camera, X, {10});
    // An earlier solve is planted so that the zeros below prove it was cleared. One frame gives
    // two equations for three unknowns.
    scene.Fill([&] { axs.SetTrkSolved(t, Vector(5, 5, 5), 1); });
    Solve(t);
    EXPECT_EQ(Int(t, TRACKER_ISSOLVED), 0);
    EXPECT_EQ(Solved(t), Vector(0, 0, 0));
    EXPECT_EQ(doc.GetDouble(A_TRACKER, t, TRACKER_ERR), 0.0);
  }
  // Lock bits: x at 0 (bit 3), y at the seed; the free coordinates still fit.
  struct LockCase {
    int32_t bits;
    Vector want;  // NaN: free
  };
  // NaN marks a coordinate that is not checked. It compares unequal even to itself, so the checks
  // have to ask isnan.
  const double nan = std::nan("");
  const Vector seed(7, 8, 9);
  // Traced by bits: 1 | 8 puts x at 0, 2 puts y at the seed's 8, 7 gives the whole seed, and 7 | 8
  // the origin.
  for (const LockCase& k : {LockCase{1 | 8, Vector(0, nan, nan)}, LockCase{2, Vector(nan, 8, nan)},
                            LockCase{7, Vector(7, 8, 9)}, LockCase{7 | 8, Vector(0, 0, 0)}}) {
    SCOPED_TRACE(k.bits);
    const int32_t t = scene.AddTracker();
    TrackPoint(t, scene.camera, scene.camera, X, Frames(0, 40));
    scene.Fill([&] {
      doc.SetInt(k.bits, A_TRACKER, t, TRACKER_AXLOCK);
      doc.SetVector(seed, A_TRACKER, t, TRACKER_SEED);
    });
    Solve(t);
    // A tracker with all three axes locked still counts as solved.
    ASSERT_EQ(Int(t, TRACKER_ISSOLVED), 1);
    const Vector s = Solved(t);
    if (!std::isnan(k.want.x)) EXPECT_EQ(s.x, k.want.x);
    if (!std::isnan(k.want.y)) EXPECT_EQ(s.y, k.want.y);
    if (!std::isnan(k.want.z)) EXPECT_EQ(s.z, k.want.z);
  }
  // Links: the target is the linked tracker's solve (else its seed); on the
  // same object bit 3 is dropped, on another object every axis is locked.
  const int32_t anchor = scene.AddTracker();
  scene.Fill([&] {
    // The anchor's solve and seed differ on purpose, so the result shows which of them the link
    // used.
    axs.SetTrkSolved(anchor, Vector(4, 5, 6), 1);
    doc.SetVector(Vector(-1, -1, -1), A_TRACKER, anchor, TRACKER_SEED);
  });
  const int32_t mo = Moving();
  const int32_t other = scene.AddTracker(mo);
  scene.Fill([&] { doc.SetVector(Vector(1, 2, 3), A_TRACKER, other, TRACKER_SEED); });
  struct LinkCase {
    int32_t link, bits;
    Vector want;
  };
  // Had bit 3 been kept, 7 | 8 would give the origin and not (4, 5, 6). The last case sets no lock
  // bits, yet all three axes follow the other object's tracker.
  for (const LinkCase& k : {LinkCase{anchor, 7 | 8, Vector(4, 5, 6)}, LinkCase{anchor, 4, Vector(nan, nan, 6)},
                            LinkCase{other, 0, Vector(1, 2, 3)}}) {
    SCOPED_TRACE(k.bits);
    const int32_t t = scene.AddTracker();
    TrackPoint(t, scene.camera, scene.camera, X, Frames(0, 40));
    scene.Fill([&] {
      doc.SetInt(k.bits, A_TRACKER, t, TRACKER_AXLOCK);
      doc.SetInt(k.link, A_TRACKER, t, TRACKER_LINK);
    });
    Solve(t);
    const Vector s = Solved(t);
    if (!std::isnan(k.want.x)) EXPECT_EQ(s.x, k.want.x);
    if (!std::isnan(k.want.y)) EXPECT_EQ(s.y, k.want.y);
    // Every link case fixes z, so it needs no NaN check.
    EXPECT_EQ(s.z, k.want.z);
  }
}

TEST_F(ZwtTest, NoPathOrSwitchedOffKeepsThePreviousState) {
  const int32_t o = scene.AddMoving();
  const int32_t t = scene.AddTracker(o);
  scene.Fill([&] {
    // Empties both the seed path and the solved path, leaving the object without a pose on any
    // frame.
    for (int32_t a : {OBJ_PATHSEED, OBJ_PATHHIST})
      if (doc.GetSafeCount(A_OBJECT, o, a) > 0) doc.DeleteItems(doc.GetCount(A_OBJECT, o, a), A_OBJECT, o, a, 0);
    for (int32_t n = 0; n < 10; ++n) axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, Point(0.01 * n, 0), 0.9, true);
    // This solve must survive. A missing path leaves the old state alone, unlike a tracker with
    // too few frames, which is reset to the origin.
    axs.SetTrkSolved(t, Vector(1, 2, 3), 1);
  });
  Solve(t);
  EXPECT_EQ(Solved(t), Vector(1, 2, 3));
  const int32_t u = scene.AddTracker();
  TrackPoint(u, scene.camera, scene.camera, Vector(1, 1, 1), Frames(0, 30));
  Trk(doc).enable_zwt_calc = 0;
  Solve(u);
  EXPECT_EQ(Int(u, TRACKER_ISSOLVED), 0);
  Trk(doc).enable_zwt_calc = 1;
  Solve(u);
  EXPECT_EQ(Int(u, TRACKER_ISSOLVED), 1);
  // A re-solve the user asks for runs with the switch off; the switch stays off.
  const int32_t v = scene.AddTracker();
  TrackPoint(v, scene.camera, scene.camera, Vector(-1, 1, 1), Frames(0, 30));
  Trk(doc).enable_zwt_calc = 0;
  {
    // The guard works by scope: the switch is on until the closing brace, so the solve has to stay
    // inside the block.
    const ZwtCalcOn on(Trk(doc));
    Solve(v);
  }
  EXPECT_EQ(Int(v, TRACKER_ISSOLVED), 1);
  EXPECT_EQ(Trk(doc).enable_zwt_calc, 0);
  // A fresh tracker shows that solving really is off again after the guard, beyond the flag merely
  // reading 0.
  const int32_t w = scene.AddTracker();
  TrackPoint(w, scene.camera, scene.camera, Vector(1, -1, 1), Frames(0, 30));
  Solve(w);
  EXPECT_EQ(Int(w, TRACKER_ISSOLVED), 0);
}

TEST_F(ZwtTest, EquirectangularShots) {
  scene.Fill([&] { doc.SetInt(1, A_SHOT, scene.shot, SHOT_360VR); });
  // A point straight ahead of the camera at frame 0 is seen at (0, 0).
  const Transform tc = scene.Pose(scene.camera, 0);
  // Camera space looks down -z, so this is the world position 30 units in front of the camera at
  // frame 0.
  const Vector ahead = Vector(0, 0, -30) * tc;
  struct Case {
    Vector X;
    int32_t far;
  };
  for (const Case& k : {Case{ahead, 0}, Case{Vector(20, -5, 3), 0}, Case{Vector(-3, 40, 10), 1}}) {
    const int32_t t = scene.AddTracker();
    std::vector<Point> seen;
    scene.Fill([&] {
      for (int32_t n = 0; n < 30; ++n) {
        // A far point is a direction, so only the camera's rotation applies. A near one also
        // shifts with the camera's position.
        const Vector p = (k.far ? RotateVector(k.X, Transform::Inverse(scene.Pose(scene.camera, n)))
                                : k.X * Transform::Inverse(scene.Pose(scene.camera, n)))
                             .Normalized();
        // Longitude runs from straight ahead towards +x, and latitude is positive downwards. The
        // camera-space direction (1, 0, 0) has lam = pi / 2 and phi = 0, and so is seen at (0.5,
        // 0).
        const double lam = std::atan2(p.x, -p.z), phi = std::asin(-p.y);
        seen.emplace_back(lam / M_PI, phi / (M_PI / 2));
        axs.SetTrkFrame(t, n, TRK_FLAGS_TRACKED, seen.back(), 0.9, true);
        exact[{t, n}] = seen.back();
      }
      axs.SetTrkEnabled(t, 0, true);
      doc.SetInt(k.far, A_TRACKER, t, TRACKER_WANTFAR);
    });
    SolveExact(t);
    ASSERT_EQ(Int(t, TRACKER_ISSOLVED), 1);
    const Vector want = k.far ? k.X.Normalized() * kWorld : k.X;
    EXPECT_LT((Solved(t) - want).Length(), 1e-9 * kWorld);
    EXPECT_LT(doc.GetDouble(A_TRACKER, t, TRACKER_ERR), 1e-9);
    if (k.X == ahead) EXPECT_LT(std::hypot(seen[0].x, seen[0].y), 1e-12);
  }
  // Two equations only: unsolved.
  const int32_t t = scene.AddTracker();
  scene.Fill([&] { axs.SetTrkFrame(t, 5, TRK_FLAGS_TRACKED, Point(0.1, 0.1), 0.9, true); });
  Solve(t);
  EXPECT_EQ(Int(t, TRACKER_ISSOLVED), 0);
}

TEST_F(ZwtTest, StereoPairsSolveTogether) {
  int32_t right = -1;
  scene.Fill([&] {
    right = NewCamera(doc);
    const int32_t rs = doc.GetInt(A_OBJECT, right, OBJ_SHOT);
    // The right shot takes over the left one's frame range, so a frame number means the same
    // moment in both.
    doc.SetInt(0, A_SHOT, rs, SHOT_START);
    doc.SetInt(doc.GetInt(A_SHOT, scene.shot, SHOT_END), A_SHOT, rs, SHOT_END);
    doc.SetInt(doc.GetInt(A_SHOT, scene.shot, SHOT_FRAMECNT), A_SHOT, rs, SHOT_FRAMECNT);
    doc.SetDouble(kAspect, A_SHOT, rs, SHOT_ASPECT);
    doc.SetInt(1, A_SHOT, scene.shot, SHOT_STEREO);
    doc.SetInt(2, A_SHOT, rs, SHOT_STEREO);
  });
  PoseCamera(right, 0.065 * 10);
  // Only the right camera gets distortion, so each observation has to be undone with the lens of
  // its own camera.
  Lens(right, 0.03, 0);
  const Vector X(0.5, 1.0, 2.0);
  // Left sees the point on frames 0..5 only, right on 3..30: neither alone is
  // the whole story.
  const int32_t l = scene.AddTracker(scene.camera), r = scene.AddTracker(right);
  TrackPoint(l, scene.camera, scene.camera, X, Frames(0, 5));
  TrackPoint(r, right, right, X, Frames(3, 30));
  scene.Fill([&] {
    // The link together with all three axis locks ties the right tracker to the left one. The
    // assert below confirms the pair is recognised before anything is solved.
    doc.SetInt(l, A_TRACKER, r, TRACKER_LINK);
    doc.SetInt(7, A_TRACKER, r, TRACKER_AXLOCK);
  });
  ASSERT_EQ(axs.GetTrkOpposite(l), r);
  // Solving either side must solve both. The states are cleared first, so the second round cannot
  // pass on results of the first.
  for (int32_t which : {l, r}) {
    scene.Fill([&] {
      axs.SetTrkSolved(l, Vector(), 0);
      axs.SetTrkSolved(r, Vector(), 0);
    });
    SolveExact(which);
    for (int32_t t : {l, r}) {
      EXPECT_EQ(Int(t, TRACKER_ISSOLVED), 1);
      EXPECT_LT((Solved(t) - X).Length(), 1e-9 * kWorld);
    }
  }
}

TEST_F(ZwtTest, ObjectHookSolvesTheZeroWeightedTrackersBelowARoot) {
  const int32_t mo = Moving();
  std::vector<int32_t> zwt, plain;
  for (int32_t i = 0; i < 6; ++i) {
    // Odd trackers sit on the moving object and even ones on the camera, so a solve from the
    // camera has to reach the object below it as well.
    const int32_t o = i % 2 ? mo : scene.camera;
    const int32_t t = scene.AddTracker(o);
    TrackPoint(t, o, scene.camera, Vector(i, 1, -i), Frames(0, 30));
    // TrackPoint marks every tracker as zero-weighted, so the mark can only be taken off after it.
    if (i == 4) scene.Fill([&] { doc.SetInt(0, A_TRACKER, t, TRACKER_ISZWT); });
    (i == 4 ? plain : zwt).push_back(t);
  }
  Group([&] { CurrentObjHooks().UpdateObjZWTs(doc, scene.camera); });
  for (int32_t t : zwt) EXPECT_EQ(Int(t, TRACKER_ISSOLVED), 1) << t;
  for (int32_t t : plain) EXPECT_EQ(Int(t, TRACKER_ISSOLVED), 0) << t;
  // The edit hook re-solves too.
  const int32_t again = zwt.front();
  scene.Fill([&] { axs.SetTrkSolved(again, Vector(), 0); });
  ASSERT_EQ(Int(again, TRACKER_ISSOLVED), 0);
  Group([&] { CurrentTrkEditHooks().SolveZwt(axs, again); });
  EXPECT_EQ(Int(again, TRACKER_ISSOLVED), 1);
}

TEST_F(ZwtTest, WorkersSolveAsTheCallingThreadDoes) {
  const int32_t mo = Moving();
  std::vector<int32_t> zwt;
  for (int32_t i = 0; i < 24; ++i) {
    const int32_t o = i % 3 ? scene.camera : mo;
    const int32_t t = scene.AddTracker(o);
    // Start frames vary from 0 to 4 and end frames from 40 to 46, so the solves differ in size and
    // the workers need not finish in order.
    TrackPoint(t, o, scene.camera, Vector(0.5 * i - 6, 2 + 0.1 * i, 1 - 0.05 * i), Frames(i % 5, 40 + i % 7));
    zwt.push_back(t);
  }
  auto solve = [&] {
    // Cleared before each run, so the parallel run cannot pass on what the serial one left behind.
    scene.Fill([&] {
      for (int32_t t : zwt) axs.SetTrkSolved(t, Vector(), 0);
    });
    Group([&] { UpdateObjZWTs(axs, scene.camera); });
    std::vector<double> out;
    for (int32_t t : zwt) {
      const Vector v = Solved(t);
      // Five numbers per tracker: position, error and solved flag.
      out.insert(out.end(), {v.x, v.y, v.z, doc.GetDouble(A_TRACKER, t, TRACKER_ERR), double(Int(t, TRACKER_ISSOLVED))});
    }
    return out;
  };
  const std::vector<double> serial = solve();
  ParallelTaskPool pool(4);
  SetTrackingPool(&pool);
  const std::vector<double> parallel = solve();
  // The pool is a local of this test, so it is detached before it is destroyed.
  SetTrackingPool(nullptr);
  // Compared without tolerance: the number of threads must not change any result.
  EXPECT_EQ(parallel, serial);
  // Index 4 and every fifth after it is a solved flag. This rules out two runs that agree only
  // because nothing was solved.
  for (size_t i = 4; i < serial.size(); i += 5) EXPECT_EQ(serial[i], 1.0);
}

}  // namespace
