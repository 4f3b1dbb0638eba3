// Harvesting trackers from blip trails: a generated solved shot with a known
// camera path, field of view and Classic lens whose blips are the distorted
// projections of known points with noise, scored against that truth and
// against a scipy refinement; the filters and choices as tables; tracker
// creation and its undo; the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "features/blip.h"
#include "features/harvest.h"
#include "features/testkit.h"
#include "foundation/parallel.h"
#include "lens/lenseng.h"
#include "scene/objlens.h"
#include "scene/objpath.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/tempdir.h"
#include "support/testpaths.h"
#include "support/trkscene.h"
#include "support/ui_script.h"
#include "tracking/trkaxs.h"

namespace {

using feattest::BlipHooksScope;

// Image positions run from -1 to 1 on both axes, so one pixel is 2 / 1920 in u and 2 / 1080 in v.
// Hence the factors 2 / kW when noise is added and kW / 2 when errors are read back as pixels.
constexpr double kW = 1920, kH = 1080, kAspect = kW / kH;
// The full horizontal angle: u reaches 1 where the sideways offset is tan(0.5) times the depth.
constexpr double kFov = 1.0;  // radians
constexpr double kK1 = 0.06;  // Classic quadratic distortion

// Camera at frame f: moving along +x and dollying, yawing slowly; looks along
// +y at yaw 0 with world +z up.
struct Path {
  // Goes from -0.2 at frame 0 to about 0.25 at frame 299. The turn is about world z, so fwd and
  // right stay horizontal and perpendicular.
  double yaw(int32_t f) const { return 0.0015 * f - 0.2; }
  Vector pos(int32_t f) const { return Vector(0.02 * f - 3, 0.01 * f, 1.5); }
  Vector fwd(int32_t f) const { return Vector(std::sin(yaw(f)), std::cos(yaw(f)), 0); }
  Vector right(int32_t f) const { return Vector(std::cos(yaw(f)), -std::sin(yaw(f)), 0); }
  // The rows are the camera's right, up and backward axes and then its position, for points
  // multiplied from the left as P * T. The camera therefore looks along its own -z, which the 360
  // test relies on.
  Transform pose(int32_t f) const {
    Transform t;
    t.SetRow(0, right(f));
    t.SetRow(1, Vector(0, 0, 1));
    t.SetRow(2, -fwd(f));
    t.SetRow(3, pos(f));
    return t;
  }
};

// The point seen from the camera at f (world point), undistorted.
bool TruthProject(const Path& p, int32_t f, const Vector& P, Point& out) {
  const Vector d = P - p.pos(f);
  const double depth = Dot(d, p.fwd(f));
  // Points behind or nearly level with the camera are refused and out is left as it was.
  if (depth <= 0.1) return false;
  const double k = 1 / std::tan(kFov / 2);
  // v is scaled by the aspect because the field of view is horizontal, and negated because v grows
  // downwards. With k = 1.83, a point 10 ahead and 1 up lands at v = -1.78 * 1.83 / 10 = -0.33.
  out = Point(k * Dot(d, p.right(f)) / depth, -kAspect * k * d.z / depth);
  return true;
}

// Blip lists being written: chains appended frame by frame with their links.
class BlipWriter {
 public:
  // One list per frame, sized once and indexed by frame number, so an observation's frame must be
  // below frames.
  BlipWriter(TrkScene& s, int32_t frames) : s_(s), lists_(static_cast<size_t>(frames)) {}
  // Appends a chain over the given (frame, u, v) and answers its first blip's
  // index. Skipped frames must not appear in obs.
  int32_t Chain(const std::vector<BlipChain::Obs>& obs, int16_t obj, int16_t type = BLIP_WHITE,
                uint16_t amp = 30000) {
    // Links hold an index into the neighbouring observation's list, not a frame number. When obs
    // leaves out a frame, the link joins the observations on both sides of the gap. An empty obs
    // returns -1.
    int32_t prevFrame = -1, prevIndex = -1, first = -1;
    for (const auto& o : obs) {
      auto& list = lists_[static_cast<size_t>(o.frame)];
      Blip b;
      b.u = static_cast<float>(o.u), b.v = static_cast<float>(o.v);
      b.type = type, b.size = 7, b.amplitude = amp, b.obj = obj;
      b.previous = prevIndex;
      const int32_t idx = static_cast<int32_t>(list.size());
      // Completes the pair: the new blip already names its predecessor, and now the predecessor
      // names the new blip. The last blip of a chain keeps the default following.
      if (prevFrame >= 0) lists_[static_cast<size_t>(prevFrame)][static_cast<size_t>(prevIndex)].following = idx;
      list.push_back(b);
      if (first < 0) first = idx;
      prevFrame = o.frame, prevIndex = idx;
    }
    return first;
  }
  // Lets a test damage or change blips after the chains are built; changes have to come before
  // Flush to reach the document.
  std::vector<std::vector<Blip>>& Lists() { return lists_; }
  // Nothing reaches the document before this call. Frames without blips get an empty list, so a
  // list exists for each frame of the shot.
  void Flush() {
    s_.Fill([&] {
      if (s_.doc.GetSafeType(A_BLIP, s_.shot) != DT_NOD) s_.doc.MakeNode(A_BLIP, s_.shot);
      for (size_t f = 0; f < lists_.size(); ++f) {
        ListHdr* l = NewBlipList(static_cast<int32_t>(lists_[f].size()));
        for (size_t i = 0; i < lists_[f].size(); ++i) static_cast<Blip*>(l->Data())[i] = lists_[f][i];
        s_.doc.PutNode(l, A_BLIP, s_.shot, static_cast<int32_t>(f));
      }
    });
  }

 private:
  TrkScene& s_;
  std::vector<std::vector<Blip>> lists_;
};

class HarvestTest : public ::testing::Test {
 public:
  // Declared before scene, so it is destroyed after it and the hooks stay in place while the scene
  // goes away.
  BlipHooksScope hooks_;
  int32_t frames = 300;
  std::unique_ptr<TrkScene> scene;
  Path path;

  // Builds a fresh solved shot of n frames. From invalidFrom on, frames have neither a solved pose
  // nor a seed; -1 gives a pose to all of them. With lens false no distortion is stored, and blips
  // must then not go through Distort, which uses kK1 in any case.
  void Make(int32_t n, bool lens = true, int32_t invalidFrom = -1) {
    frames = n;
    // The scene before goes first: scenes set up and restore the preferences
    // in nested order.
    scene.reset();
    scene = std::make_unique<TrkScene>(n);
    TrkScene& s = *scene;
    s.Fill([&] {
      s.doc.SetDouble(kAspect, A_SHOT, s.shot, SHOT_ASPECT);
      if (lens) s.doc.SetDouble(kK1, A_OBJECT, s.camera, OBJ_DISTORT);
      for (int32_t f = 0; f < n; ++f) {
        SetObjSolvedTransform(s.doc, s.camera, f, path.pose(f), invalidFrom >= 0 && f >= invalidFrom ? 0 : 1, 7);
        SetObjFovHist(s.doc, s.camera, f, kFov, 1);
        if (invalidFrom >= 0 && f >= invalidFrom) {
          // Neither a solved nor a seed pose there.
          HexKey k{};
          k.valid = SAMPLE_INVALID;
          s.doc.SetValue(DT_HEXKEY, &k, 56, A_OBJECT, s.camera, OBJ_PATHSEED, f);
        }
      }
    });
    // SetDefaults takes its interest range from the play range, so by default the whole shot is of
    // interest.
    s.doc.playFirst = 0, s.doc.playLast = n - 1;
    // Remembered settings outlive a scene; without this, a run completed earlier would supply the
    // starting settings of the next.
    ForgetHarvestSettings();
  }
  SceneDoc& doc() { return scene->doc; }
  // The lens of the generated shot.
  Point Distort(const Point& p) const {
    SolverLensParms parms;
    parms.quadratic = kK1;
    const SolverLensEng e(parms, kAspect);
    return e.Distort(p, 1 / std::tan(kFov / 2));
  }
};

// What the harvester should recover for one chain. blip is the index in the list of frame first,
// and count is smaller than last - first + 1 when skipped frames lie inside the span.
struct Truth {
  Vector P;
  int32_t first, last;  // first and last observed frames
  int32_t blip;
  int32_t count;
};

// The 300-frame shot of 500 points: chains over random spans with 0.3 px noise.
std::vector<Truth> FillTruth(HarvestTest& t, BlipWriter& w, uint32_t seed, std::vector<int32_t> skipped = {},
                             int32_t count = 500) {
  // Draws points until count of them are visible over their whole span. Starts stop 25 frames
  // before the end and lengths begin at 20, so a span covers at least 21 frames before skipped
  // ones are taken out, well over the default minimum length of 10. The shot needs at least 25
  // frames.
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> ux(-12, 12), uy(14, 40), uz(-4, 7);
  std::uniform_int_distribution<int32_t> start(0, t.frames - 25), len(20, 200);
  std::normal_distribution<double> noise(0, 0.3);
  std::vector<Truth> out;
  while (static_cast<int32_t>(out.size()) < count) {
    const Vector P(ux(rng), uy(rng), uz(rng));
    const int32_t a = start(rng), b = std::min(t.frames - 1, a + len(rng));
    std::vector<BlipChain::Obs> obs;
    bool ok = true;
    for (int32_t f = a; f <= b && ok; ++f) {
      Point q;
      // A failed frame ends the loop and discards the whole point, so a chain never has a gap
      // caused by leaving the view.
      if (!TruthProject(t.path, f, P, q)) ok = false;
      const Point d = t.Distort(q);
      // The margin of 0.02 is about 19 px across and 11 px down, far more than the noise of 0.3 px
      // can cross.
      if (std::fabs(d.x) > 0.98 || std::fabs(d.y) > 0.98) ok = false;
      // Visibility is tested on skipped frames too; they just get no blip, and Chain links across
      // them.
      if (std::find(skipped.begin(), skipped.end(), f) != skipped.end()) continue;
      // The braces fix the order of the draws, u before v. A deviation of 0.3 px becomes 0.3 * 2 /
      // 1920 = 0.00031 in u.
      obs.push_back({d.x + noise(rng) * 2 / kW, d.y + noise(rng) * 2 / kH, f});
    }
    if (!ok || obs.size() < 2) continue;
    out.push_back({P, obs.front().frame, obs.back().frame, w.Chain(obs, 0), static_cast<int32_t>(obs.size())});
  }
  return out;
}

// The track that starts at the chain's first blip.
const HarvestTrack* Find(const Harvester& h, int32_t frame, int32_t blip) {
  // Frame and index together identify a chain, since an index is unique within one frame's list.
  // The pointer leads into h.tracks and is good until that vector changes.
  for (const HarvestTrack& t : h.tracks)
    if (t.firstFrame == frame && t.firstBlip == blip) return &t;
  return nullptr;
}

TEST_F(HarvestTest, TriangulatesTheHiddenTruthWithinTheNoise) {
  Make(300);
  BlipWriter w(*scene, frames);
  const std::vector<int32_t> skipped = {120, 121, 200};
  const std::vector<Truth> truth = FillTruth(*this, w, 11, skipped);
  w.Flush();
  scene->Fill([&] {
    for (int32_t f : skipped) doc().SetChar(1, A_SHOT, scene->shot, SHOT_SKIPFRAME, f);
  });
  Harvester h(doc(), 0, 0, {});
  // The order used throughout these tests: cameras first, then the settings, then the lostness
  // radius, which depends on settings.wmult, and last Gather, which applies that radius.
  h.PrepareCameras();
  h.SetDefaults();
  h.ComputeLostness();
  h.Gather();
  ASSERT_EQ(h.tracks.size(), truth.size());
  double sumPx = 0;
  for (const Truth& tr : truth) {
    const HarvestTrack* t = Find(h, tr.first, tr.blip);
    ASSERT_TRUE(t);
    int32_t inSkip = 0;
    // Skipped frames inside the span do not count as observations: a chain from 100 to 210 has 111
    // - 3 = 108.
    for (int32_t f : skipped) inSkip += f >= tr.first && f <= tr.last;
    EXPECT_EQ(t->count, tr.last - tr.first + 1 - inSkip);
    EXPECT_EQ(t->count, tr.count);
    EXPECT_EQ(t->lastFrame, tr.last);
    // Fitted and true points reproject within the noise of one blip (0.3 px
    // on each axis: 0.42 px RMS in 2-D) on every frame of the chain.
    double worst = 0;
    for (int32_t f = tr.first; f <= tr.last; ++f) {
      Point q, mine;
      ASSERT_TRUE(TruthProject(path, f, tr.P, q));
      ASSERT_TRUE(h.Project(Vector(t->x, t->y, t->z), f, mine));
      // Project gives the undistorted position, so both sides pass through the lens before they
      // are compared in pixels.
      const Point a = Distort(q), b = h.Lens(mine, f, false);
      worst = std::max(worst, std::hypot((a.x - b.x) * kW / 2, (a.y - b.y) * kH / 2));
    }
    // Compares fit with truth, not with the noisy blips. Averaging over the chain should bring the
    // worst frame below the RMS of a single blip.
    EXPECT_LT(worst, 0.3 * std::sqrt(2.0)) << tr.first << " " << tr.last;
    // Two components of 0.3 px noise: about 0.42 px RMS, never near 1 px.
    const double px = t->rms * kW / 2;
    EXPECT_LT(px, 0.8);
    sumPx += px;
  }
  const double mean = sumPx / truth.size();
  // The lower bound guards against residuals that are not measured against the noisy blips; those
  // would come out near 0 and pass the upper one.
  EXPECT_GT(mean, 0.3);
  EXPECT_LT(mean, 0.5);
}

// The linear start and the refinement, compared with numpy and scipy on the
// same undistorted observations and per-frame transforms.
TEST_F(HarvestTest, PointsAndErrorsMatchScipyRefinement) {
  Make(300);
  BlipWriter w(*scene, frames);
  const std::vector<Truth> truth = FillTruth(*this, w, 23, {}, 12);
  // An outlier 25 px off inside one chain.
  auto& lists = w.Lists();
  // Using truth[0].blip three frames after the first works because this chain was written first
  // and so has index 0 in each of its frames. The shift of 50 / 1920 in u is 25 px.
  lists[static_cast<size_t>(truth[0].first + 3)][static_cast<size_t>(truth[0].blip)].u += static_cast<float>(50 / kW);
  w.Flush();
  Harvester h(doc(), 0, 0, {});
  h.PrepareCameras();
  h.SetDefaults();
  h.ComputeLostness();
  // Gather accepts a null pool; WorkerCountsChooseTheSameList checks that this chooses the same
  // tracks as pools of 1 and 16.
  h.pool = nullptr;
  h.Gather();
  TempDir dir;
  const std::string in = dir.File("chains.txt"), out = dir.File("points.txt");
  FILE* f = std::fopen(in.c_str(), "w");
  ASSERT_TRUE(f);
  std::fprintf(f, "%.17g %.17g\n%zu\n", kK1, kAspect, truth.size());
  for (const Truth& tr : truth) {
    std::vector<std::pair<int32_t, Blip>> obs;
    // Follows the links one frame at a time, which holds because this shot was filled without
    // skipped frames.
    for (int32_t fr = tr.first, n = tr.blip; fr <= tr.last && n >= 0; ++fr) {
      const Blip b = GetBlip(doc(), scene->shot, fr, n);
      obs.push_back({fr, b});
      n = b.following;
    }
    std::fprintf(f, "%zu\n", obs.size());
    for (const auto& [fr, b] : obs) {
      const Transform& T = h.FrameTransform(fr);
      std::fprintf(f, "%.17g %.17g", static_cast<double>(b.u), static_cast<double>(b.v));
      // Twelve numbers per observation after u and v: three rows of axes and then the translation.
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) std::fprintf(f, " %.17g", T.m[r][c]);
      std::fprintf(f, "\n");
    }
  }
  std::fclose(f);
  const std::string script = SourceDir() + "/tests/features/data/harvest_peer.py";
  const std::string cmd = "/usr/bin/python3 '" + script + "' '" + in + "' '" + out + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  FILE* g = std::fopen(out.c_str(), "r");
  ASSERT_TRUE(g);
  for (const Truth& tr : truth) {
    double x, y, z, rms, peak;
    // The peer's output has one line per chain in the order the chains were written, so reading
    // has to follow truth as well.
    ASSERT_EQ(std::fscanf(g, "%lf %lf %lf %lf %lf", &x, &y, &z, &rms, &peak), 5);
    const HarvestTrack* t = Find(h, tr.first, tr.blip);
    ASSERT_TRUE(t);
    const Vector X(x, y, z), ours(t->x, t->y, t->z);
    // Relative to the distance from the origin: for a point 30 units away the two fits may differ
    // by 0.00003.
    EXPECT_LT((ours - X).Length(), 1e-6 * X.Length()) << tr.first;
    EXPECT_NEAR(t->rms, rms, 1e-6 * rms) << tr.first;
    EXPECT_NEAR(t->peak, peak, 1e-6 * peak) << tr.first;
  }
  std::fclose(g);
  // The outlier shows as a peak of about 25 px.
  const HarvestTrack* bad = Find(h, truth[0].first, truth[0].blip);
  ASSERT_TRUE(bad);
  // The limits are loose because the blip's own noise adds to the 25 px and the fitted point gives
  // way a little towards the outlier.
  EXPECT_GT(bad->peak * kW / 2, 20);
  EXPECT_LT(bad->peak * kW / 2, 30);
}

// Trails on a moving object: triangulated in the object's own coordinates
// through its path and the camera's.
TEST_F(HarvestTest, MovingObjectTrailsInObjectCoordinates) {
  Make(100);
  const int32_t o = scene->AddMoving();
  // The object turns about z by 0.01 radians a frame while it slides along x, so its points are
  // fixed only in its own coordinates.
  auto objPose = [](int32_t f) {
    Transform t;
    t.RotFromAnglesXYZ(Vector(0, 0, 0.01 * f));
    t.SetRow(3, Vector(0.03 * f - 2, 22, 0.5));
    return t;
  };
  scene->Fill([&] {
    for (int32_t f = 0; f < frames; ++f) SetObjSolvedTransform(doc(), o, f, objPose(f), 1, 7);
  });
  BlipWriter w(*scene, frames);
  std::mt19937 rng(9);
  std::uniform_real_distribution<double> u(-3, 3);
  std::normal_distribution<double> noise(0, 0.3);
  std::vector<std::pair<Vector, int32_t>> pts;
  for (int32_t i = 0; i < 30; ++i) {
    const Vector P(u(rng), u(rng), u(rng));
    std::vector<BlipChain::Obs> obs;
    for (int32_t f = 10; f < 90; ++f) {
      Point q;
      // The object's pose takes P to world space first, then the camera projects it. The expected
      // answer stays P, not the world position.
      ASSERT_TRUE(TruthProject(path, f, P * objPose(f), q));
      const Point d = Distort(q);
      obs.push_back({d.x + noise(rng) * 2 / kW, d.y + noise(rng) * 2 / kH, f});
    }
    pts.push_back({P, w.Chain(obs, static_cast<int16_t>(o))});
  }
  // The camera's own trail of a world point is not the object's.
  std::vector<BlipChain::Obs> world;
  for (int32_t f = 10; f < 90; ++f) {
    Point q;
    TruthProject(path, f, Vector(0, 30, 1), q);
    world.push_back({q.x, q.y, f});
  }
  w.Chain(world, 0);
  w.Flush();
  Harvester h(doc(), o, 0, {});
  // Only the object is passed in; the harvester has to find the camera that sees it.
  EXPECT_EQ(h.camera, scene->camera);
  h.PrepareCameras();
  h.SetDefaults();
  h.ComputeLostness();
  h.Gather();
  // Equal counts also show that the world trail, whose blips carry object 0, was left out.
  ASSERT_EQ(h.tracks.size(), pts.size());
  for (const auto& [P, blip] : pts) {
    const HarvestTrack* t = Find(h, 10, blip);
    ASSERT_TRUE(t);
    // 0.3 px over 80 views at about 22 units: within a few hundredths.
    EXPECT_LT((Vector(t->x, t->y, t->z) - P).Length(), 0.05);
    EXPECT_LT(t->rms * kW / 2, 0.6);
  }
}

TEST_F(HarvestTest, WorkerCountsChooseTheSameList) {
  Make(120);
  BlipWriter w(*scene, frames);
  FillTruth(*this, w, 5, {}, 300);
  w.Flush();
  std::vector<int32_t> first;
  std::vector<HarvestTrack> firstTracks;
  ParallelTaskPool one(1), sixteen(16);
  for (ParallelTaskPool* p : {static_cast<ParallelTaskPool*>(nullptr), &one, &sixteen}) {
    Harvester h(doc(), 0, 0, {});
    h.PrepareCameras();
    h.SetDefaults();
    // Half of the 300 chains, so the comparison covers which tracks are chosen and in what order,
    // not just that they were found.
    h.settings.npnt = 150;
    h.ComputeLostness();
    h.pool = p;
    h.Gather();
    // Select returns how many tracks pass the filters, before npnt cuts the chosen list to 150.
    EXPECT_GT(h.Select(), 150);
    std::vector<int32_t> firstBlips;
    // Packs frame and blip into one number: frame 42, blip 7 becomes 4200007. This is unique while
    // a frame holds fewer than 100000 blips.
    for (int32_t i : h.chosen) firstBlips.push_back(h.tracks[static_cast<size_t>(i)].firstFrame * 100000 + h.tracks[static_cast<size_t>(i)].firstBlip);
    // The run without a pool comes first and sets the reference for the other two.
    if (!p) {
      first = firstBlips;
    } else {
      EXPECT_EQ(firstBlips, first) << p->Workers();
    }
  }
  EXPECT_EQ(first.size(), 150u);
}

TEST_F(HarvestTest, FramesWithoutPoseAndLostPointsAreDropped) {
  Make(100, true, 90);  // no valid pose from frame 90 on
  BlipWriter w(*scene, frames);
  // Three chains: inside the posed frames, reaching frame 90, and a far point.
  auto chain = [&](const Vector& P, int32_t a, int32_t b) {
    std::vector<BlipChain::Obs> obs;
    for (int32_t f = a; f <= b; ++f) {
      Point q;
      EXPECT_TRUE(TruthProject(path, f, P, q));
      const Point d = Distort(q);
      obs.push_back({d.x, d.y, f});
    }
    return w.Chain(obs, 0);
  };
  const int32_t near = chain(Vector(1, 20, 2), 10, 60);
  // Frames 90 to 95 of this chain have no pose. The track is dropped whole rather than cut at
  // frame 89, as the counts below show.
  chain(Vector(-1, 25, 1), 70, 95);
  const int32_t far = chain(Vector(0, 350, 3), 10, 60);  // world size 100 x 3 = 300 around the origin
  // A point behind the camera on every frame: its blips are where the
  // projection formulas put it, so the fit finds it, and behind it stays.
  std::vector<BlipChain::Obs> back;
  const Vector B(0, -20, 1);
  const double kf = 1 / std::tan(kFov / 2);
  for (int32_t f = 10; f <= 60; ++f) {
    const Vector d = B - path.pos(f);
    const double depth = Dot(d, path.fwd(f));
    // Dividing by a negative depth gives a finite image position that fits the point perfectly, so
    // a small residual alone cannot reject it.
    ASSERT_LT(depth, 0);
    back.push_back({kf * Dot(d, path.right(f)) / depth, -kAspect * kf * d.z / depth, f});
  }
  for (auto& o : back) {
    const Point q = Distort(Point(o.u, o.v));
    o.u = q.x, o.v = q.y;
  }
  const int32_t behind = w.Chain(back, 0);
  w.Flush();
  const double ws = doc().GetDouble(A_OBJECT, 0, OBJ_WLDSZ);
  // Checks the set-up: the far point has to lie outside the radius at wmult 3, or the first case
  // would prove nothing.
  ASSERT_GT(350, 3 * ws);
  // At 3 only the near chain survives. At 10 the radius takes in the far point too, while the
  // point behind the camera and the chain without poses stay out.
  struct Case {
    double wmult;
    size_t tracks;
  } cases[] = {{3, 1}, {10, 2}};
  for (const Case& c : cases) {
    Harvester h(doc(), 0, 0, {});
    h.PrepareCameras();
    h.SetDefaults();
    h.settings.wmult = c.wmult;
    h.ComputeLostness();
    // With no solved trackers in the scene, the radius is wmult times the world size.
    EXPECT_DOUBLE_EQ(h.lostness, c.wmult * ws);
    h.Gather();
    EXPECT_EQ(h.tracks.size(), c.tracks) << c.wmult;
    EXPECT_TRUE(Find(h, 10, near));
    EXPECT_EQ(Find(h, 10, far) != nullptr, c.wmult > 4);
    EXPECT_FALSE(Find(h, 10, behind));
  }
}

TEST_F(HarvestTest, LostnessRadiusFollowsTheSolvedTrackers) {
  Make(20);
  const int32_t a = scene->AddTracker(), b = scene->AddTracker(), c = scene->AddTracker();
  scene->Fill([&] {
    scene->axs().SetTrkSolved(a, Vector(0, 10, 0), 1);
    scene->axs().SetTrkSolved(b, Vector(4, 13, 12), 1);
    scene->axs().SetTrkSolved(c, Vector(1e11, 0, 0), 1);  // at infinity: left out
  });
  Harvester h(doc(), 0, 0, {});
  h.SetDefaults();
  // The extent is sqrt(16 + 9 + 144) = 13 and is multiplied by wmult. The centre lies halfway
  // between the two finite points: 2, 11.5, 6.
  h.settings.wmult = 2;
  h.ComputeLostness();
  EXPECT_DOUBLE_EQ(h.centroid.x, 2);
  EXPECT_DOUBLE_EQ(h.centroid.y, 11.5);
  EXPECT_DOUBLE_EQ(h.centroid.z, 6);
  EXPECT_DOUBLE_EQ(h.lostness, 2 * 13);  // diagonal of 4 x 3 x 12
}

TEST_F(HarvestTest, ChainStartsAndEnds) {
  Make(30, false);
  BlipWriter w(*scene, frames);
  // Plain projections can serve as blips here, because the shot is made without a lens.
  auto obs = [&](const Vector& P, int32_t a, int32_t b) {
    std::vector<BlipChain::Obs> o;
    for (int32_t f = a; f <= b; ++f) {
      Point q;
      TruthProject(path, f, P, q);
      o.push_back({q.x, q.y, f});
    }
    return o;
  };
  const int32_t tail = w.Chain(obs(Vector(-1, 20, 1), 3, 12), 0);  // index 0 in every frame
  const int32_t one = w.Chain(obs(Vector(0, 20, 1), 3, 3), 0);
  const int32_t two = w.Chain(obs(Vector(1, 20, 1), 3, 4), 0);
  const int32_t owned = w.Chain(obs(Vector(2, 20, 1), 3, 12), 0);
  const int32_t linked = w.Chain(obs(Vector(3, 20, 1), 3, 12), 0);
  const int32_t other = w.Chain(obs(Vector(4, 20, 1), 3, 12), 5);
  const int32_t switched = w.Chain(obs(Vector(5, 20, 1), 3, 12), 0);
  auto& L = w.Lists();
  // A blip that already belongs to a tracker does not start a track.
  L[3][static_cast<size_t>(owned)].trk = 77;
  // A blip with a predecessor is not a chain's first, so this chain has no start at frame 3.
  L[3][static_cast<size_t>(linked)].previous = 0;
  // A link past the next frame's list ends the chain at frame 6.
  ASSERT_EQ(tail, 0);
  L[6][0].following = 999;
  // A blip of another object at frame 7 ends that chain at frame 6 too.
  {
    int32_t n = switched;
    // Four steps along the links lead from the blip at frame 3 to the chain's blip at frame 7.
    for (int32_t f = 3; f < 7; ++f) n = L[static_cast<size_t>(f)][static_cast<size_t>(n)].following;
    L[7][static_cast<size_t>(n)].obj = 5;
  }
  w.Flush();
  Harvester h(doc(), 0, 0, {});
  h.PrepareCameras();
  h.SetDefaults();
  h.ComputeLostness();
  h.Gather();
  // A single blip gives no track, two are enough. Both broken chains keep frames 3 to 6, which
  // makes 4.
  struct Case {
    int32_t blip;
    bool track;
    int32_t count;
  } cases[] = {{one, false, 0}, {two, true, 2}, {owned, false, 0}, {linked, false, 0}, {other, false, 0},
               {tail, true, 4}, {switched, true, 4}};
  for (const Case& c : cases) {
    const HarvestTrack* t = Find(h, 3, c.blip);
    EXPECT_EQ(t != nullptr, c.track) << c.blip;
    if (t) EXPECT_EQ(t->count, c.count) << c.blip;
  }
  // The leftover parts of the two broken chains must not come back as tracks: their blips still
  // name a predecessor.
  EXPECT_EQ(h.tracks.size(), 3u);
}

// Selection over made-up tracks: the filters, the overlap and the order.
HarvestTrack Made(int32_t first, int32_t last, float rmsPx, int32_t type = BLIP_WHITE, int32_t ampl = 30000) {
  // Takes the error in pixels and stores it in units of u, so 0.5 px becomes 0.5 / 960 = 0.00052,
  // with a peak of twice that. Each frame of the span counts as observed.
  HarvestTrack t;
  t.firstFrame = first, t.lastFrame = last, t.count = last - first + 1;
  t.rms = static_cast<float>(rmsPx / (kW / 2)), t.peak = t.rms * 2;
  t.type = type, t.ampl = ampl, t.inside = 1, t.firstBlip = first;
  return t;
}

TEST_F(HarvestTest, SelectionFiltersAndOrder) {
  Make(100, false);
  Harvester h(doc(), 0, 0, {});
  h.SetDefaults();
  h.settings.interestStart = 20, h.settings.interestStop = 60;
  h.settings.minoverlap = 1, h.settings.minlen = 2, h.settings.minampl = 1000;
  h.tracks = {Made(0, 30, 0.5f),  Made(10, 50, 0.5f), Made(10, 50, 0.4f), Made(70, 90, 0.1f),
              Made(25, 40, 0.1f), Made(25, 40, 0.1f, BLIP_CORNER), Made(25, 40, 0.1f, BLIP_WHITE, 900)};
  // Overlaps with 20..60: 11, 31, 31, 0, 16, 16, 16.
  EXPECT_EQ(h.Select(), 5);
  // The overlap is min(last, 60) - max(first, 20) + 1 and never below 0: frames 0 to 30 give 30 -
  // 20 + 1 = 11, frames 70 to 90 give 0.
  const int32_t overlaps[] = {11, 31, 31, 0, 16, 16, 16};
  for (size_t i = 0; i < h.tracks.size(); ++i) EXPECT_EQ(h.tracks[i].overlap, overlaps[i]) << i;
  // Longer overlap comes first, then lower RMS, then the original order. Tracks 2 and 1 share 31
  // frames and 0.4 px beats 0.5; 4 and 5 tie completely. Track 3 fails on overlap and track 6 on
  // its amplitude of 900.
  EXPECT_EQ(h.chosen, (std::vector<int32_t>{2, 1, 4, 5, 0}));
  struct Case {
    // Of the five tracks that pass, one is a corner and four are spots. An id that is none of the
    // three choices matches nothing.
    int32_t kind;
    int32_t available;
  } kinds[] = {{HARVEST_EITHER, 5}, {HARVEST_SPOTS, 4}, {HARVEST_CORNERS, 1}, {1234, 0}};
  for (const Case& c : kinds) {
    h.settings.bliptype_id = c.kind;
    EXPECT_EQ(h.Select(), c.available) << c.kind;
  }
  h.settings.bliptype_id = HARVEST_EITHER;
  // npnt shortens the chosen list but not the returned count, which stays at 5.
  h.settings.npnt = 2;
  EXPECT_EQ(h.Select(), 5);
  EXPECT_EQ(h.chosen, (std::vector<int32_t>{2, 1}));
}

TEST_F(HarvestTest, ErrorLimitsAreExclusive) {
  Make(40, false);
  Harvester h(doc(), 0, 0, {});
  h.SetDefaults();
  h.settings.interestStart = 0, h.settings.interestStop = 39, h.settings.minoverlap = 0;
  HarvestTrack t = Made(0, 20, 0);
  // A power of two times 960 is exact in binary, so the limit 1.875 meets an equal value and not
  // one that differs by rounding.
  t.rms = 0.001953125f;  // 2^-9: 1.875 px on a 1920-pixel-wide image exactly
  t.peak = 0.00390625f;  // 3.75 px
  h.tracks = {t};
  struct Case {
    // Each row tests one limit while the other is clearly met: a limit equal to the error refuses
    // the track, a slightly larger one lets it through.
    double avg, peak;
    int32_t available;
  } cases[] = {{1.875, 10, 0}, {1.8751, 10, 1}, {2, 3.75, 0}, {2, 3.7501, 1}};
  for (const Case& c : cases) {
    h.settings.maxavgerr = c.avg, h.settings.maxpeakerr = c.peak;
    EXPECT_EQ(h.Select(), c.available) << c.avg << " " << c.peak;
  }
}

TEST_F(HarvestTest, LassoCellsAndSpreading) {
  Make(40, false);
  // Degenerate boxes put everything in column or row 0.
  Harvester flat(doc(), 0, 0, {Point(-0.5, 0.2), Point(0.5, 0.2)});
  // u = 0 is halfway between -0.5 and 0.5, hence column 6 of 12. The box has no height, so v = 0.9
  // still falls in row 0.
  EXPECT_EQ(flat.LassoCell(0.0, 0.9), 6);
  EXPECT_EQ(flat.LassoCell(-0.5, 0.2), 0);
  Harvester none(doc(), 0, 0, {});
  EXPECT_EQ(none.LassoCell(0, 0), -1);
  const std::vector<Point> square = {Point(-0.6, -0.6), Point(0.6, -0.6), Point(0.6, 0.6), Point(-0.6, 0.6)};
  Harvester h(doc(), 0, 0, square);
  // The lasso's bounding box is cut into 12 x 12 cells, numbered column + 12 * row. The far edge
  // belongs to the last cell, 11 + 132 = 143, and outside positions go to the nearest one: (9, -9)
  // is column 11, row 0.
  struct Cell {
    double u, v;
    int32_t cell;
  } cells[] = {{-0.6, -0.6, 0}, {0.6, 0.6, 143}, {0.0, 0.0, 6 + 72}, {-0.55, 0.59, 132}, {9, -9, 11}};
  for (const Cell& c : cells) EXPECT_EQ(h.LassoCell(c.u, c.v), c.cell) << c.u << " " << c.v;
  // Tracks in three cells, three each, best first by RMS.
  h.SetDefaults();
  h.settings.interestStart = 0, h.settings.interestStop = 39, h.settings.minoverlap = 0, h.settings.minlen = 0;
  h.settings.use_lasso = 1;
  for (int32_t k = 0; k < 9; ++k) {
    HarvestTrack t = Made(0, 20, 0.1f + 0.01f * k);
    // Spreads the tracks over cells 0, 40 and 80 in turn, so each cell receives its tracks in
    // order of rising RMS.
    t.cell = (k % 3) * 40;
    t.firstBlip = k;
    h.tracks.push_back(t);
  }
  // Takes the last track out, which leaves cell 80 with two candidates and makes eight available.
  h.tracks[8].inside = 0;
  // The expected order: the bins in the order of their keys from the tool's
  // generator, one track of each per pass.
  for (int32_t npnt : {2, 5}) {
    h.settings.npnt = npnt;
    // A copy taken before Select runs yields the same keys that Select will draw, without
    // advancing the tool's own generator. One key is drawn for each of the 144 cells, including
    // the empty ones.
    RRand48 copy = HarvestRandom();
    double keys[144];
    for (double& k : keys) k = copy.Next() * std::ldexp(1.0, -31);
    std::vector<int32_t> order = {0, 40, 80};
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) { return keys[a] < keys[b]; });
    std::vector<int32_t> want;
    const std::vector<std::vector<int32_t>> inCell = {{0, 3, 6}, {1, 4, 7}, {2, 5}};
    // With npnt 2 the first pass stops after two cells; with 5 it takes one track from each cell
    // and two more in the second pass.
    for (size_t pass = 0; pass < 3 && static_cast<int32_t>(want.size()) < npnt; ++pass)
      for (int32_t c : order)
        if (pass < inCell[static_cast<size_t>(c / 40)].size() && static_cast<int32_t>(want.size()) < npnt)
          want.push_back(inCell[static_cast<size_t>(c / 40)][pass]);
    EXPECT_EQ(h.Select(), 8);
    EXPECT_EQ(h.chosen, want) << npnt;
  }
  // An empty lasso: every track is inside and no spreading.
  Harvester e(doc(), 0, 0, {});
  e.SetDefaults();
  // use_lasso is still 1 in the copied settings, so it is the empty lasso and not the flag that
  // turns spreading off.
  e.settings = h.settings;
  e.tracks = h.tracks;
  for (auto& t : e.tracks) t.inside = 1;
  e.settings.npnt = 3;
  const RRand48 before = HarvestRandom();
  EXPECT_EQ(e.Select(), 9);
  EXPECT_EQ(e.chosen, (std::vector<int32_t>{0, 1, 2}));
  // The generator has not moved: without spreading, Select draws no keys.
  EXPECT_EQ(HarvestRandom().s1, before.s1);
}

TEST_F(HarvestTest, LassoFlagsFromTheProjectionAtTheLassoFrame) {
  Make(60);
  BlipWriter w(*scene, frames);
  const std::vector<Truth> truth = FillTruth(*this, w, 31, {}, 80);
  w.Flush();
  const int32_t lf = 30;
  const std::vector<Point> tri = {Point(-0.5, -0.5), Point(0.7, -0.4), Point(0.0, 0.6)};
  // Passes lasso frame 30. A chain need not have a blip there, because its fitted point is
  // projected into that frame.
  Harvester h(doc(), 0, lf, tri);
  h.PrepareCameras();
  h.SetDefaults();
  h.ComputeLostness();
  h.Gather();
  int32_t in = 0;
  for (const Truth& tr : truth) {
    const HarvestTrack* t = Find(h, tr.first, tr.blip);
    ASSERT_TRUE(t);
    Point q;
    ASSERT_TRUE(TruthProject(path, lf, tr.P, q));
    const Point d = Distort(q);
    // Inside the triangle by the signs of the edge cross products.
    auto side = [&](const Point& a, const Point& b) { return (b.x - a.x) * (d.y - a.y) - (b.y - a.y) * (d.x - a.x); };
    const double s0 = side(tri[0], tri[1]), s1 = side(tri[1], tri[2]), s2 = side(tri[2], tri[0]);
    // Either sign is accepted, so the test does not depend on the direction in which the corners
    // run.
    const bool inside = (s0 > 0 && s1 > 0 && s2 > 0) || (s0 < 0 && s1 < 0 && s2 < 0);
    // The fitted point may differ from the truth by up to 0.002, so close to an edge the two could
    // rightly disagree.
    if (std::min({std::fabs(s0), std::fabs(s1), std::fabs(s2)}) < 0.01) continue;  // too near an edge
    EXPECT_EQ(t->inside, inside ? 1 : 0);
    EXPECT_NEAR(t->lassoU, d.x, 0.002);
    EXPECT_NEAR(t->lassoV, d.y, 0.002);
    in += inside;
  }
  // Makes sure that enough tracks were inside for the comparison to mean something.
  EXPECT_GT(in, 5);
}

TEST_F(HarvestTest, ThreeSixtyShotsThroughRays) {
  Make(80, false, 75);  // no pose from frame 75 on
  scene->Fill([&] { doc().SetInt(1, A_SHOT, scene->shot, SHOT_360VR); });
  BlipWriter w(*scene, frames);
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 0.0002);
  // Points all round the camera, behind it too.
  const std::vector<Vector> pts = {Vector(3, 10, 1), Vector(-8, -6, 2), Vector(0, -15, -1), Vector(12, 0, 4),
                                   Vector(-2, 30, 3)};
  std::vector<int32_t> first;
  for (const Vector& P : pts) {
    std::vector<BlipChain::Obs> obs;
    for (int32_t f = 5; f < 70; ++f) {
      const Vector q = P * Transform::Inverse(path.pose(f));
      // u is the heading divided by pi: 0 straight ahead along -z, 0.5 to the right, and 1 or -1
      // directly behind. v is the elevation over half pi, negated: -1 straight up, 0 on the
      // horizon.
      const double u = std::atan2(q.x, -q.z) / M_PI, v = -(2 / M_PI) * std::atan2(q.y, std::hypot(q.x, q.z));
      obs.push_back({u + noise(rng), v + noise(rng), f});
    }
    first.push_back(w.Chain(obs, 0));
  }
  // A trail reaching the frames without a pose is dropped.
  std::vector<BlipChain::Obs> late;
  // The position stays in one place because the values do not matter: the chain runs past frame
  // 75, and that alone removes it.
  for (int32_t f = 60; f < 78; ++f) late.push_back({0.1, 0.05, f});
  const int32_t lateBlip = w.Chain(late, 0);
  w.Flush();
  Harvester h(doc(), 0, 0, {});
  h.PrepareCameras();
  h.SetDefaults();
  h.settings.wmult = 0.001;  // every point lies outside this radius: no lostness test here
  h.ComputeLostness();
  h.Gather();
  ASSERT_EQ(h.tracks.size(), pts.size());
  EXPECT_FALSE(Find(h, 60, lateBlip));
  for (size_t i = 0; i < pts.size(); ++i) {
    const HarvestTrack* t = Find(h, 5, first[i]);
    ASSERT_TRUE(t);
    const Vector X(t->x, t->y, t->z);
    EXPECT_LT((X - pts[i]).Length(), 0.02 * pts[i].Length()) << i;
    // Noise of 0.0002 on u and v: angular errors of that order over pi.
    EXPECT_LT(t->rms, 0.0004);
    EXPECT_GT(t->rms, 0.00002);
  }
}

TEST_F(HarvestTest, RefusalsWithAndWithoutWindow) {
  struct Case {
    int32_t mode;
    bool solved;
    const char* text;
  } cases[] = {{SOLVE_TRIPOD, true, kHarvestTripodText},
               {SOLVE_REFINE_TRIPOD, true, kHarvestTripodText},
               {0, false, kHarvestUnsolvedText}};
  for (const Case& c : cases) {
    for (bool window : {false, true}) {
      // A new scene for each combination, since the body changes the solve mode and may clear the
      // path.
      Make(30);
      if (!c.solved) scene->Fill([&] { ClearObjPathHist(doc(), 0); });
      if (!c.solved) scene->SetPose(0, 0, Vector(0, 0, 0), Vector(0, 0, 0));  // a seed alone is not enough
      scene->Fill([&] { doc().SetInt(c.mode, A_OBJECT, 0, OBJ_SOLVEMD); });
      ScriptedUi ui;
      int dummy = 0;
      const int32_t before = scene->axs().TNTracker();
      // The parent pointer decides whether the refusal shows a message box; with null the call
      // returns without one.
      AddManyTrackers(doc(), 0, 0, {}, window ? &dummy : nullptr);
      ASSERT_EQ(ui.boxes.size(), window ? 1u : 0u);
      if (window) {
        EXPECT_EQ(ui.boxes[0].title, kHarvestTitle);
        EXPECT_EQ(ui.boxes[0].text, c.text);
      }
      EXPECT_EQ(scene->axs().TNTracker(), before);
      // A refusal leaves no trace: no tracker, no undo step and no remembered settings.
      Str undo;
      EXPECT_FALSE(doc().GetUndoText(undo, 0));
      EXPECT_EQ(RememberedHarvestSettings(), nullptr);
    }
  }
}

TEST_F(HarvestTest, CreatesSolvedZeroWeightedTrackersInOneUndoStep) {
  for (int32_t n : {19, 20}) {
    Make(60);
    BlipWriter w(*scene, frames);
    const std::vector<Truth> truth = FillTruth(*this, w, 41 + n, {}, n);
    w.Flush();
    const int32_t sel = scene->AddTracker();
    scene->Fill([&] { scene->axs().SetTrkSelected(sel, true); });
    const std::string before = scene->Bytes();
    doc().playFirst = 0, doc().playLast = 59;
    // Without a parent window no dialog is needed: the run goes through with the default settings.
    AddManyTrackers(doc(), 0, 30, {}, nullptr);
    TrkAxs& axs = scene->axs();
    // The tracker that was there before keeps index 0, and the new ones follow from 1 to n.
    ASSERT_EQ(axs.TNTracker(), n + 1) << n;
    EXPECT_FALSE(axs.IsTrkSelected(sel));
    for (int32_t t = 1; t <= n; ++t) {
      EXPECT_TRUE(axs.IsTrkZWT(t));
      EXPECT_TRUE(axs.IsTrkSelected(t));
      EXPECT_EQ(doc().GetInt(A_TRACKER, t, TRACKER_ISSOLVED), 1);
      EXPECT_GT(doc().GetDouble(A_TRACKER, t, TRACKER_ERR), 0);
      // The error is in units of u, so 1 / 960 is one pixel; noise of 0.3 px stays well below
      // that.
      EXPECT_LT(doc().GetDouble(A_TRACKER, t, TRACKER_ERR), 1.0 / 960);
    }
    Str undo;
    ASSERT_TRUE(doc().GetUndoText(undo, 0));
    EXPECT_STREQ(undo.Text(), kHarvestUndoName);
    ASSERT_NE(RememberedHarvestSettings(), nullptr);
    doc().UndoStep();
    EXPECT_EQ(axs.TNTracker(), 1) << n;
    // One undo has to restore the document byte for byte, including the earlier selection that the
    // run cleared.
    EXPECT_EQ(scene->Bytes(), before) << n;
  }
}

TEST_F(HarvestTest, NoChoiceStillClearsTheSelection) {
  Make(30);
  const int32_t t = scene->AddTracker();
  scene->Fill([&] { scene->axs().SetTrkSelected(t, true); });
  // There are no blips, so nothing can be chosen. Unlike a refusal, the run still completes, and
  // the cleared selection is a change with its own undo step.
  AddManyTrackers(doc(), 0, 0, {}, nullptr);
  EXPECT_FALSE(scene->axs().IsTrkSelected(t));
  EXPECT_EQ(scene->axs().TNTracker(), 1);
  Str undo;
  ASSERT_TRUE(doc().GetUndoText(undo, 0));
  EXPECT_STREQ(undo.Text(), kHarvestUndoName);
  doc().UndoStep();
  EXPECT_TRUE(scene->axs().IsTrkSelected(t));
}

TEST_F(HarvestTest, DefaultsAndRememberedSettings) {
  Make(50);
  doc().playFirst = 5, doc().playLast = 44;
  Harvester h(doc(), 0, 0, {});
  h.SetDefaults();
  const HarvestSettings& s = h.settings;
  EXPECT_EQ(s.interestStart, 5);
  EXPECT_EQ(s.interestStop, 44);
  EXPECT_EQ(s.wmult, 3.0);
  EXPECT_EQ(s.minlen, 10);
  EXPECT_EQ(s.maxavgerr, 2.0);
  EXPECT_EQ(s.maxpeakerr, 10.0);
  EXPECT_EQ(s.minampl, 1000);
  EXPECT_EQ(s.minoverlap, 10);
  EXPECT_EQ(s.bliptype_id, 2106);
  EXPECT_EQ(s.use_lasso, 0);
  EXPECT_EQ(s.npnt, 1000);
  EXPECT_EQ(s.set_color, 0);
  EXPECT_EQ(s.select_new, 1);
  EXPECT_EQ(s.make_regular, 0);
  // Filling in defaults does not remember them; the completed run below does.
  EXPECT_EQ(RememberedHarvestSettings(), nullptr);
  AddManyTrackers(doc(), 0, 0, {}, nullptr);
  ASSERT_NE(RememberedHarvestSettings(), nullptr);
  EXPECT_EQ(RememberedHarvestSettings()->interestStart, 5);
}

}  // namespace

namespace {

// A dialog stand-in: changes the settings, fetches, and answers as told.
class ScriptedDialog : public HarvestHooks {
 public:
  // Installs itself for its own lifetime and puts the previous hooks back afterwards, so nested
  // instances must end in reverse order.
  explicit ScriptedDialog(int32_t answer) : answer_(answer) { prev_ = SetHarvestHooks(this); }
  ~ScriptedDialog() override { SetHarvestHooks(prev_); }
  int32_t RunDialog(Harvester& h, void* parent) override {
    ++runs;
    // Copied before the changes below, so a test can see which settings the run started from.
    seen = h.settings;
    h.settings.minlen = 7;
    h.settings.interestStart = 3;
    h.ClearTracks();
    // Gathers and selects again after the edits, so the harvester's tracks and choice match the
    // changed settings when the answer is returned.
    h.Gather();
    h.Select();
    EXPECT_NE(parent, nullptr);
    return answer_;
  }
  int32_t runs = 0;
  HarvestSettings seen;

 private:
  int32_t answer_;
  HarvestHooks* prev_;
};

TEST_F(HarvestTest, DialogAnswersAndTheRememberedCopy) {
  Make(60);
  BlipWriter w(*scene, frames);
  FillTruth(*this, w, 77, {}, 8);
  w.Flush();
  doc().playFirst = 0, doc().playLast = 59;
  int window = 0;
  {
    // Answer 2 cancels, answer 1 adds the trackers. After a cancel even the edits made in the
    // dialog are forgotten, so the next run starts from defaults.
    ScriptedDialog cancel(2);
    AddManyTrackers(doc(), 0, 0, {}, &window);
    EXPECT_EQ(cancel.runs, 1);
  }
  EXPECT_EQ(scene->axs().TNTracker(), 0);
  Str undo;
  EXPECT_FALSE(doc().GetUndoText(undo, 0));
  EXPECT_EQ(RememberedHarvestSettings(), nullptr);
  {
    ScriptedDialog add(1);
    AddManyTrackers(doc(), 0, 0, {}, &window);
    EXPECT_EQ(add.seen.minlen, 10);  // the defaults before any completed run
  }
  EXPECT_EQ(scene->axs().TNTracker(), 8);
  ASSERT_NE(RememberedHarvestSettings(), nullptr);
  // The remembered copy holds the value edited in the dialog, 7, and not the default of 10.
  EXPECT_EQ(RememberedHarvestSettings()->minlen, 7);
  // The next run starts from the remembered copy, its interest range reset to the play range.
  doc().playFirst = 2, doc().playLast = 50;
  ScriptedDialog again(2);
  AddManyTrackers(doc(), 0, 0, {}, &window);
  EXPECT_EQ(again.seen.minlen, 7);
  // The dialog had left 3 in the remembered settings, but the start follows the new play range.
  EXPECT_EQ(again.seen.interestStart, 2);
  EXPECT_EQ(again.seen.interestStop, 50);
}

}  // namespace

namespace {

// An animated lens: each frame's blips are distorted by the lens of that frame,
// so a fit through one fixed lens would leave errors of pixels.
TEST_F(HarvestTest, AnimatedLensIsTakenFrameByFrame) {
  Make(60, false);
  constexpr int32_t kModel = 2;
  scene->Fill([&] {
    SetObjAdvLensType(doc(), 0, kModel);
    // One lens parameter runs from 0 at the first frame to 0.2 at the last.
    KeyObjAdvParm(doc(), 0, 0, 0, 0.0);
    KeyObjAdvParm(doc(), 0, 0, 59, 0.2);
  });
  // Checks the set-up: with a constant lens the test would pass without any per-frame handling.
  ASSERT_TRUE(ObjAdvParmsAnimated(doc(), 0));
  BlipWriter w(*scene, frames);
  const double k = 1 / std::tan(kFov / 2);
  std::vector<std::pair<Vector, int32_t>> pts;
  std::mt19937 rng(4);
  std::uniform_real_distribution<double> ux(-8, 8), uz(-3, 4);
  for (int32_t i = 0; i < 10; ++i) {
    const Vector P(ux(rng), 25, uz(rng));
    std::vector<BlipChain::Obs> obs;
    for (int32_t f = 0; f < 60; ++f) {
      Point q;
      ASSERT_TRUE(TruthProject(path, f, P, q));
      SolverLensParms parms;
      // Reads the lens as it stands at frame f, so each blip is distorted by its own frame's
      // parameters.
      GetObjLensModel(doc(), 0, f, parms);
      const SolverLensEng e(parms, kAspect);
      const Point d = e.Distort(q, k);
      obs.push_back({d.x, d.y, f});
    }
    pts.push_back({P, w.Chain(obs, 0)});
  }
  w.Flush();
  Harvester h(doc(), 0, 0, {});
  h.PrepareCameras();
  h.SetDefaults();
  h.ComputeLostness();
  h.Gather();
  ASSERT_EQ(h.tracks.size(), pts.size());
  double worstPx = 0;
  for (const auto& [P, blip] : pts) {
    const HarvestTrack* t = Find(h, 0, blip);
    ASSERT_TRUE(t);
    // Uses the peak instead of the RMS, so a single frame fitted with the wrong lens cannot be
    // averaged away.
    worstPx = std::max(worstPx, t->peak * kW / 2);
    // The blips carry no noise here, so the point itself has to come back almost exactly.
    EXPECT_LT((Vector(t->x, t->y, t->z) - P).Length(), 1e-3);
  }
  // Float blips: within a thousandth of a pixel.
  EXPECT_LT(worstPx, 1e-3);
}

}  // namespace
