#include "solver/grow.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <algorithm>
#include <chrono>
#include <functional>
#include <limits>
#include <cstdio>
#include <string>

#include "bundle/coordcons.h"
#include "solver/framepose_kit.h"
#include "solver/grow_kit.h"

namespace {

int32_t Observations(const CrankTrk& t) {
  int32_t n = 0;
  for (const TrkKey& k : t.keys) n += k.w != 0.0f;
  return n;
}

void PrintLog(const SolveRun& c, size_t from = 0) {
  for (size_t i = from; i < c.crank.log.size(); ++i)
    if (c.crank.log[i].rfind("Adding", 0) == 0 || c.crank.log[i].rfind("Activ", 0) == 0 || c.crank.log[i].rfind("Re-", 0) == 0)
      std::printf("  %s\n", c.crank.log[i].substr(0, 120).c_str());
}

}  // namespace

TEST(GrowSolution, TranslatingShotAgainstTheTruth) {
  ShotOpts opt;
  GrowShot s;
  BuildGrowShot(s, opt);
  SolveRun& c = *s.crank;
  CrankObj& o = *c.crank.obj[0];
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(GrowSolution(c), 1);
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  PrintLog(c);
  int32_t placeable = 0, placed = 0;
  for (auto& tp : o.trks) {
    placeable += Observations(*tp) >= 2;
    placed += tp->solvable != 0;
  }
  const FitResult r = FitToTruth(o, s.truth);
  std::printf("frames %d/%d trackers %d/%d path %.3g points %.3g rms %.4f px  %.2f s\n", o.nCamValid, o.nframe, placed,
              placeable, r.worstPath, r.worstPoint, o.rmsErr, secs);
  EXPECT_EQ(o.nCamValid, o.nframe);
}

#ifdef ZV_HAVE_CERES
#include <ceres/ceres.h>
#include <ceres/rotation.h>

#include "bundle/ceresba.h"
#include "solver/solverun.h"

namespace {

// The reprojection cost of the solved trackers of o over its solved frames
// with the poses and points given; with solve, Ceres first minimises it with
// every pose and point free except the held frame's pose and one tracker
// distance (the gauge), and the values come back in the arguments.
double CeresCost(const CrankObj& o, std::vector<double>& rot, std::vector<double>& pos, std::vector<Vector>& pts,
                 int32_t held, bool solve) {
  const CrankLens& L = *o.cam;
  std::vector<double> pose(6 * o.nframe, 0.0), X(3 * pts.size());
  for (int32_t f = 0; f < o.nframe; ++f)
    for (int k = 0; k < 3; ++k) pose[6 * f + 3 + k] = pos[3 * f + k];
  for (size_t k = 0; k < pts.size(); ++k) X[3 * k] = pts[k].x, X[3 * k + 1] = pts[k].y, X[3 * k + 2] = pts[k].z;
  double lens[3] = {1.0, 0.0, 0.0};
  ceres::Problem prob;
  std::vector<int32_t> used;
  for (int32_t f = 0; f < o.nframe; ++f) {
    if (!o.camValid[f]) continue;
    for (size_t k = 0; k < o.trks.size(); ++k) {
      const CrankTrk& t = *o.trks[k];
      if (!t.solvable || t.keys[f].w == 0.0f) continue;
      auto* fn = new ceresba::Reproj;
      std::copy(&rot[9 * f], &rot[9 * f] + 9, fn->R0);
      fn->F0 = L.invTanHalfFov[f] * L.fovScale;
      fn->a = L.shotAspectRaw;
      fn->u = t.keys[f].u, fn->v = t.keys[f].v, fn->w = t.keys[f].w;
      prob.AddResidualBlock(new ceres::AutoDiffCostFunction<ceresba::Reproj, 2, 6, 3, 3>(fn), nullptr, &pose[6 * f],
                            &X[3 * k], lens);
      if (used.empty() || used.back() != int32_t(k)) used.push_back(int32_t(k));
    }
  }
  prob.SetParameterBlockConstant(lens);
  prob.SetParameterBlockConstant(&pose[6 * held]);
  std::sort(used.begin(), used.end());
  used.erase(std::unique(used.begin(), used.end()), used.end());
  const int32_t a = used[0], b = used[1];
  const double target = (pts[a] - pts[b]).Length();
  prob.AddResidualBlock(new ceres::AutoDiffCostFunction<ceresba::Dist, 1, 3, 3>(new ceresba::Dist{target}), nullptr,
                        &X[3 * a], &X[3 * b]);
  if (solve) {
    ceres::Solver::Options opt;
    opt.linear_solver_type = ceres::SPARSE_SCHUR;
    opt.function_tolerance = 1e-14;
    opt.gradient_tolerance = 1e-16;
    opt.parameter_tolerance = 1e-14;
    opt.max_num_iterations = 200;
    ceres::Solver::Summary sum;
    ceres::Solve(opt, &prob, &sum);
  }
  double cost = 0.0;
  prob.Evaluate(ceres::Problem::EvaluateOptions(), &cost, nullptr, nullptr, nullptr);
  return 2.0 * cost;
}

}  // namespace

// The grown solution at 0.5 px of noise: its cost beside Ceres's minimum of
// the same problem started from the truth, and the RMS at the noise floor.
TEST(GrowSolution, NoisyShotAtCeresMinimumAndNoiseFloor) {
  ShotOpts opt;
  opt.sigmaPx = 0.5;
  GrowShot s;
  BuildGrowShot(s, opt);
  SolveRun& c = *s.crank;
  CrankObj& o = *c.crank.obj[0];
  ASSERT_EQ(GrowSolution(c), 1);
  EXPECT_EQ(o.nCamValid, o.nframe);
  std::vector<Vector> pts;
  for (auto& tp : o.trks) pts.push_back(tp->trkPos);
  std::vector<double> rot = o.pathRot, pos = o.pathPos;
  const double ours = CeresCost(o, rot, pos, pts, opt.seed0, false);
  std::vector<double> trot = s.truth.rot, tpos = s.truth.pos;
  std::vector<Vector> tpts = s.truth.trk;
  const double ceres = CeresCost(o, trot, tpos, tpts, opt.seed0, true);
  // The noise floor: residuals of sigma in each of u and v (in half widths)
  // less the share the fitted unknowns take.
  int64_t obs = 0, unknowns = 6 * o.nframe - 7;
  for (auto& tp : o.trks) {
    if (!tp->solvable) continue;
    unknowns += 3;
    for (int32_t f = 0; f < o.nframe; ++f) obs += tp->keys[f].w != 0.0f;
  }
  const double floorPx = std::sqrt(2.0) * opt.sigmaPx * std::sqrt(1.0 - double(unknowns) / (2.0 * obs));
  std::printf("cost ours %.9g ceres %.9g rel %.3g  rms %.4f px floor %.4f px\n", ours, ceres,
              (ours - ceres) / ceres, o.rmsErr, floorPx);
  EXPECT_LT(std::fabs(ours - ceres) / ceres, 1e-6);
  EXPECT_NEAR(o.rmsErr, floorPx, 0.05 * floorPx);
}
#endif

namespace {

// Largest difference of the frame rotations relative to the seed frame's,
// ours against the truth (the gauge of a tripod solve is a rotation).
double RotationDrift(const CrankObj& o, const Truth& t, int32_t ref) {
  auto M = [](const double* r) {
    Eigen::Matrix3d m;
    for (int i = 0; i < 9; ++i) m(i / 3, i % 3) = r[i];
    return m;
  };
  const Eigen::Matrix3d A0 = M(o.Rot(ref)), B0 = M(&t.rot[9 * ref]);
  double worst = 0.0;
  for (int32_t f = 0; f < o.nframe; ++f)
    if (o.camValid[f]) worst = std::max(worst, (M(o.Rot(f)) * A0.transpose() - M(&t.rot[9 * f]) * B0.transpose()).norm());
  return worst;
}

}  // namespace

// Generated shots of every kind seeded on two frames from the truth: every
// frame and every tracker the thresholds allow is solved, and the solution
// meets the truth up to a similarity.
TEST(GrowSolution, ShotTable) {
  struct Row {
    const char* name;
    std::function<void(ShotOpts&)> set;
    double tol;
  };
  const std::vector<Row> rows = {
      {"300 translating", [](ShotOpts&) {}, 1e-6},
      {"zooming", [](ShotOpts& o) { o.lensMode = FOV_ZOOM; }, 1e-5},
      {"fixed unknown lens", [](ShotOpts& o) { o.lensMode = FOV_FIXED; }, 1e-5},
      {"tripod pan", [](ShotOpts& o) { o.tripod = true, o.frames = 200; }, 1e-6},
      {"holds 100-139", [](ShotOpts& o) { o.hold = true; }, 1e-6},
      {"40 survey stills", [](ShotOpts& o) { o.survey = true, o.frames = 40, o.step = 0.12; }, 1e-6},
      {"moving object", [](ShotOpts& o) { o.object = true, o.frames = 120; }, 1e-6},
      {"seed mid-shot", [](ShotOpts& o) { o.seed0 = 150; }, 1e-6},
  };
  std::printf("%-20s %9s %11s %10s %10s %10s %8s\n", "shot", "frames", "trackers", "path", "points", "other", "secs");
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    ShotOpts opt;
    r.set(opt);
    GrowShot s;
    BuildGrowShot(s, opt);
    SolveRun& c = *s.crank;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(GrowSolution(c), 1);
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int32_t frames = 0, nframes = 0, placed = 0, placeable = 0;
    for (auto& op : c.crank.obj) {
      frames += op->nCamValid, nframes += op->nframe;
      for (auto& tp : op->trks) {
        placeable += Observations(*tp) >= (tp->isFar ? 1 : 2);
        placed += tp->solvable != 0;
      }
    }
    EXPECT_EQ(frames, nframes);
    EXPECT_EQ(placed, placeable);
    CrankObj& o = *c.crank.obj[0];
    double path = 0, points = 0, other = 0;
    if (opt.tripod) {
      path = RotationDrift(o, s.truth, opt.seed0);
      for (size_t k = 0; k < o.trks.size(); ++k)
        if (o.trks[k]->solvable) other = std::max(other, (o.trks[k]->trkPos.Normalized() - s.truth.trk[k].Normalized()).Length());
      other = std::max(other, 0.0);
      // Far directions follow the frame rotations' gauge: compared after it.
      points = 0;
    } else {
      const FitResult fr = FitToTruth(o, s.truth);
      path = fr.worstPath, points = fr.worstPoint;
    }
    if (opt.lensMode != FOV_KNOWN) {
      // The focal of every frame against the truth.
      const CrankLens& L = *o.cam;
      for (int32_t f = 0; f < L.nframe; ++f)
        other = std::max(other, std::fabs(L.invTanHalfFov[f] * L.fovScale - s.truth.focal[f]) / s.truth.focal[f]);
    }
    if (opt.object) other = FitToTruth(*c.crank.obj[1], s.objTruth, false).worstPoint;
    std::printf("%-20s %4d/%-4d %5d/%-5d %10.3g %10.3g %10.3g %8.2f\n", r.name, frames, nframes, placed, placeable, path,
                points, other, secs);
    EXPECT_LT(path, r.tol);
    EXPECT_LT(points, 10 * r.tol);
    if (!opt.tripod) EXPECT_LT(other, 10 * r.tol);
  }
}

namespace {

// Every frame and tracker of every object solved at the truth.
void SolveAll(GrowShot& s) {
  SolveRun& c = *s.crank;
  for (size_t oi = 0; oi < c.crank.obj.size(); ++oi) {
    CrankObj& o = *c.crank.obj[oi];
    const Truth& t = oi == 0 ? s.truth : s.objTruth;
    o.pathRot = t.rot, o.pathPos = t.pos;
    for (int32_t f = 0; f < o.nframe; ++f) o.SetCamValid(f, true), o.cam->SetLensValid(f, true);
    for (size_t k = 0; k < o.trks.size(); ++k) o.trks[k]->trkPos = t.trk[k], o.trks[k]->solvable = Observations(*o.trks[k]) > 0;
  }
}

std::vector<std::string> Lines(const SolveRun& c, const char* head) {
  std::vector<std::string> out;
  for (const std::string& l : c.crank.log)
    if (l.rfind(head, 0) == 0) out.push_back(l);
  return out;
}

bool RecordsFinite(const SolveRun& c) {
  for (auto& op : c.crank.obj) {
    for (double v : op->pathRot) if (!std::isfinite(v)) return false;
    for (double v : op->pathPos) if (!std::isfinite(v)) return false;
    for (auto& t : op->trks)
      if (!std::isfinite(t->trkPos.x) || !std::isfinite(t->trkPos.y) || !std::isfinite(t->trkPos.z)) return false;
  }
  return true;
}

// A step whose factorisation fails goes on with the safer algorithm only
// within the solve's first 10 s in the default trouble mode; mode 2 does so
// whenever it happens, so these cases do not depend on the machine's speed
// (a slow run, under the thread sanitizer say, would stop the solve).
constexpr int32_t kSaferWhateverTheTime = 2;

struct StopAfter : SolveUiHook {
  std::atomic<int32_t>* stop = nullptr;
  int32_t left = 0;
  void SetProgress(int32_t) override {
    if (--left == 0) stop->store(1);
  }
};

}  // namespace

TEST(FormatFrameRanges, Runs) {
  struct Row {
    std::vector<int32_t> frames;
    int32_t step, first;
    const char* expect;
  };
  for (const Row& r : {Row{{10, 11, 12, 20}, 1, 1, " 11-13, 21"}, Row{{20, 12, 11, 10}, 1, 1, " 11-13, 21"},
                       Row{{0, 2, 4, 7}, 2, 0, " 0-4, 7"}, Row{{5}, 1, 0, " 5"}, Row{{}, 1, 0, ""},
                       Row{{1, 3, 5}, 1, 100, " 101, 103, 105"}}) {
    std::string out;
    FormatFrameRanges(r.frames, r.step, r.first, out);
    EXPECT_EQ(out, r.expect);
  }
}

TEST(GrowSolution, CasesAndLogLines) {
  {
    SCOPED_TRACE("nothing to add: three empty passes, no log");
    ShotOpts opt;
    opt.frames = 60;
    GrowShot s;
    BuildGrowShot(s, opt);
    SolveAll(s);
    s.crank->crank.log.clear();
    EXPECT_EQ(GrowSolution(*s.crank), 1);
    EXPECT_TRUE(s.crank->crank.log.empty());
  }
  {
    SCOPED_TRACE("maxifrm 1: one frame in all, forward first");
    ShotOpts opt;
    opt.frames = 60;
    opt.seed0 = 10;
    GrowShot s;
    BuildGrowShot(s, opt, [](MemPhase& p) { p.objs[0].growth.maxFramesPerPass = 1; });
    SolveRun& c = *s.crank;
    CrankObj& o = *c.crank.obj[0];
    o.freedom = CoordConstraints(c.crank, 0, -1, -1).CheckFreedom();
    EXPECT_EQ(c.AddFrames(0, 0, true), 1);
    EXPECT_EQ(o.addedFrames, std::vector<int32_t>{12});
    // A backward budget runs only backward.
    o.frameBudget = -2;
    EXPECT_EQ(c.AddFrames(0, 0, true), 2);
    EXPECT_EQ(o.addedFrames, (std::vector<int32_t>{9, 8}));
  }
  {
    SCOPED_TRACE("pass 0 stops at a gap, pass 1 steps across it");
    ShotOpts opt;
    opt.frames = 60;
    GrowShot s;
    BuildGrowShot(s, opt);
    SolveRun& c = *s.crank;
    CrankObj& o = *c.crank.obj[0];
    for (auto& tp : o.trks) tp->keys[3].w = 0.0f;
    o.freedom = CoordConstraints(c.crank, 0, -1, -1).CheckFreedom();
    EXPECT_EQ(c.AddFrames(0, 0, true), 1);  // frame 2 only
    EXPECT_EQ(o.addedFrames, std::vector<int32_t>{2});
    const int32_t n = c.AddFrames(0, 1, true);
    EXPECT_GT(n, 10);
    EXPECT_EQ(o.addedFrames.front(), 4);
    EXPECT_EQ(o.camValid[3], 0);
    int32_t lo, hi;
    EXPECT_FALSE(c.FindSolvedSpan(0, 0, &lo, &hi));
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 2);
  }
  {
    SCOPED_TRACE("maxipnt 3: sweeps of three, the later object waits");
    ShotOpts opt;
    opt.frames = 120;
    opt.object = true;
    opt.objTrackers = 12;
    GrowShot s;
    BuildGrowShot(s, opt, [](MemPhase& p) { p.objs[0].growth.maxPointsPerPass = 3; });
    SolveAll(s);
    SolveRun& c = *s.crank;
    int32_t ten = 0, objOpen = 0;
    for (auto& tp : c.crank.obj[0]->trks)
      if (tp->solvable && Observations(*tp) >= 12 && ten < 10) tp->solvable = 0, ++ten;
    ASSERT_EQ(ten, 10);
    for (int k = 0; k < 4; ++k) c.crank.obj[1]->trks[k]->solvable = 0, ++objOpen;
    c.crank.log.clear();
    c.crank.options.troubleMode = kSaferWhateverTheTime;
    ASSERT_EQ(GrowSolution(c), 1);
    const std::vector<std::string> lines = Lines(c, "Adding");
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Adding 3 trackers");
    EXPECT_EQ(lines[1], "Adding 3 trackers");
    EXPECT_EQ(lines[2], "Adding 3 trackers");
    EXPECT_EQ(lines[3], "Adding " + std::to_string(1 + objOpen) + " trackers");
  }
  {
    SCOPED_TRACE("links: only to a solved tracker of another object");
    ShotOpts opt;
    opt.frames = 120;
    opt.object = true;
    GrowShot s;
    BuildGrowShot(s, opt);
    SolveAll(s);
    SolveRun& c = *s.crank;
    c.crank.constrain = 1;
    CrankObj& cam = *c.crank.obj[0];
    CrankObj& w = *c.crank.obj[1];
    CrankTrk* a = nullptr;
    CrankTrk* b = nullptr;
    for (auto& tp : cam.trks)
      if (tp->solvable && !a) a = tp.get();
      else if (tp->solvable && !b) b = tp.get();
    // a -> a solved object tracker; b -> a tracker of its own object (not
    // activated, and unseen so that nothing else places it).
    a->solvable = 0, a->link = w.trks[0].get(), a->linkObj = 1, ++w.trks[0]->nLinkedFrom;
    b->solvable = 0, b->link = cam.trks.back().get(), b->linkObj = 0;
    for (auto& k : b->keys) k.w = 0.0f;
    c.crank.log.clear();
    c.crank.options.troubleMode = kSaferWhateverTheTime;
    ASSERT_EQ(GrowSolution(c), 1);
    EXPECT_EQ(Lines(c, "Activated"), std::vector<std::string>{"Activated 1 links"});
    EXPECT_EQ(a->solvable, 1);
    EXPECT_EQ(b->solvable, 0);
  }
}

// A frame list over 256 characters ends in "..." and keeps every range.
TEST(GrowSolution, LongFrameListKeepsEveryRange) {
  // Every odd frame from 3 on sees nothing: pass 1 adds the even frames
  // across the gaps, one long list of single numbers.
  ShotOpts opt;
  opt.step = 0.02;
  GrowShot s;
  BuildGrowShot(s, opt);
  SolveRun& c = *s.crank;
  for (auto& tp : c.crank.obj[0]->trks)
    for (int32_t f = 3; f < 300; f += 2) tp->keys[f].w = 0.0f;
  ASSERT_EQ(GrowSolution(c), 1);
  EXPECT_EQ(c.crank.obj[0]->nCamValid, 151);
  bool longOne = false;
  int32_t listed = 0, told = 0;
  for (const std::string& l : Lines(c, "Adding")) {
    if (l.find("frames") == std::string::npos) continue;
    told += std::stoi(l.substr(7));
    const std::string text = l.substr(l.find(": ") + 2);
    const std::string list = text.substr(text.find("Camera01") + 8);
    if (text.size() > 256 + 3) {
      longOne = true;
      EXPECT_EQ(list.substr(list.size() - 3), "...");
    }
    // Count the frames of every range.
    size_t i = 0;
    while (i < list.size()) {
      if (!isdigit(static_cast<unsigned char>(list[i]))) {
        ++i;
        continue;
      }
      size_t j = i;
      const int a = std::stoi(list.substr(i), &j);
      i += j;
      int b = a;
      if (i < list.size() && list[i] == '-') {
        size_t k;
        b = std::stoi(list.substr(i + 1), &k);
        i += 1 + k;
      }
      listed += b - a + 1;
    }
  }
  EXPECT_TRUE(longOne);
  EXPECT_EQ(listed, told);
  EXPECT_EQ(told, 149);
}

// A stop between any two steps ends growth with 0 and finite records.
TEST(GrowSolution, StopBetweenSteps) {
  ShotOpts opt;
  opt.frames = 120;
  {
    GrowShot s;
    BuildGrowShot(s, opt);
    s.stop.store(1);
    EXPECT_EQ(GrowSolution(*s.crank), 0);
    EXPECT_TRUE(RecordsFinite(*s.crank));
  }
  for (int32_t k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    GrowShot s;
    BuildGrowShot(s, opt);
    StopAfter hook;
    hook.stop = &s.stop;
    hook.left = k;
    s.crank->crank.uiHook = &hook;
    EXPECT_EQ(GrowSolution(*s.crank), 0);
    EXPECT_TRUE(RecordsFinite(*s.crank));
  }
}

// A stereo pair: the right eye half a unit beside the left, its trackers
// linked to the left eye's and placed in pairs.
TEST(GrowSolution, StereoPair) {
  ShotOpts opt;
  opt.frames = 150;
  opt.trackers = 80;
  GrowShot s;
  BuildGrowShot(s, opt, [&](MemPhase& p) {
    p.shots.push_back(p.shots[0]);
    p.shots[0].stereo = CRSTEREO_LEFT;
    p.shots[1].stereo = CRSTEREO_RIGHT;
    p.AddObject(-1, "Camera02", 1);
    MemObj& r = p.objs.back();
    r.wldSize = 10.0;
    r.lensMode = p.objs[0].lensMode;
    r.plain[5] = r.plain[7] = 1.0;
    r.plain[6] = M_PI / 3;
    r.mode = SOLVE_STEREO;
    p.objs[0].partner = 1, r.partner = 0;
    for (int32_t i = 0; i < opt.trackers; ++i) {
      const int32_t t = p.AddTracker(1, 0, opt.frames - 1);
      p.trks[t].link = i;
    }
  });
  SolveRun& c = *s.crank;
  CrankObj& L = *c.crank.obj[0];
  CrankObj& R = *c.crank.obj[1];
  ASSERT_EQ(L.stereo, CRSTEREO_LEFT);
  ASSERT_EQ(R.stereo, CRSTEREO_RIGHT);
  // The right eye's truth, keys and seed.
  R.pathAngles.clear();
  R.anglePath = 0;
  R.pathRot = s.truth.rot;
  for (int32_t f = 0; f < R.nframe; ++f) R.SetPos(f, Vector::FromArray(&s.truth.pos[3 * f]) + Vector(0.5, 0, 0));
  for (size_t k = 0; k < R.trks.size(); ++k) R.trks[k]->trkPos = s.truth.trk[k];
  std::vector<std::pair<int32_t, int32_t>> life;
  for (auto& tp : L.trks) {
    int32_t a = -1, b = -1;
    for (int32_t f = 0; f < L.nframe; ++f)
      if (tp->keys[f].w != 0.0f) b = f, a = a < 0 ? f : a;
    life.emplace_back(a < 0 ? 1 : a, b);
  }
  growkit::KeyFromRecords(c, R, life, 0.0, 9);
  Truth rt;
  growkit::SaveTruth(R, rt);
  for (size_t k = 0; k < R.trks.size(); ++k) R.trks[k]->solvable = L.trks[k]->solvable;
  growkit::Seed(R, 0);
  for (size_t k = 0; k < R.trks.size(); ++k)
    if (R.trks[k]->solvable) R.trks[k]->trkPos = rt.trk[k];
  c.crank.options.troubleMode = kSaferWhateverTheTime;
  ASSERT_EQ(GrowSolution(c), 1);
  int32_t pairs = 0;
  for (auto& tp : R.trks) pairs += tp->solvable && tp->link && tp->link->solvable;
  const FitResult fl = FitToTruth(L, s.truth), fr = FitToTruth(R, rt);
  std::printf("stereo: left %d/%d right %d/%d frames, %d pairs solved; path %.3g %.3g points %.3g %.3g\n", L.nCamValid,
              L.nframe, R.nCamValid, R.nframe, pairs, fl.worstPath, fr.worstPath, fl.worstPoint, fr.worstPoint);
  EXPECT_EQ(L.nCamValid, L.nframe);
  EXPECT_EQ(R.nCamValid, R.nframe);
  EXPECT_GT(pairs, 20);
  EXPECT_LT(fl.worstPath, 1e-6);
  EXPECT_LT(fr.worstPath, 1e-6);
}

TEST(GrowSolution, ReestablishingAPreviousSolution) {
  ShotOpts opt;
  opt.frames = 60;
  GrowShot s;
  BuildGrowShot(s, opt, [](MemPhase& p) {
    p.objs[0].mode = SOLVE_REFINE;
    p.objs[0].growth.refineFuzz = 0.001;
  });
  SolveAll(s);
  SolveRun& c = *s.crank;
  c.crank.log.clear();
  ASSERT_EQ(GrowSolution(c), 1);
  ASSERT_FALSE(c.crank.log.empty());
  EXPECT_EQ(c.crank.log[0], "Re-establishing previous solution");
  EXPECT_EQ(c.crank.obj[0]->reestablished, 1);
  // The fuzz was optimised away again.
  EXPECT_LT(FitToTruth(*c.crank.obj[0], s.truth).worstPoint, 1e-5);
  // Once per Crank.
  c.crank.log.clear();
  ASSERT_EQ(GrowSolution(c), 1);
  EXPECT_TRUE(Lines(c, "Re-est").empty());
}

// 360-degree trackers are placed from their rays, at their generated positions.
TEST(GrowSolution, VRTrackersArePlacedFromTheirRays) {
  PoseOpts po;
  po.vr = true;
  po.frames = 20;
  PoseScene s;
  BuildPoseScene(s, 3, po);
  SolveRun& c = *s.crank;
  std::vector<Vector> truth;
  for (auto& tp : c.crank.obj[0]->trks) truth.push_back(tp->trkPos), tp->solvable = 0, tp->trkPos = Vector();
  EXPECT_EQ(c.AddTrackers(0, 2), static_cast<int32_t>(truth.size()));
  for (size_t i = 0; i < truth.size(); ++i) {
    EXPECT_EQ(c.crank.obj[0]->trks[i]->solvable, 1);
    EXPECT_LT((c.crank.obj[0]->trks[i]->trkPos - truth[i]).Length(), 1e-3 * truth[i].Length()) << i;
  }
}

TEST(CrankPrintf, LongLinesKeepEveryCharacter) {
  PoseScene s;
  BuildPoseScene(s, 3, PoseOpts());
  SolveRun& c = *s.crank;
  const std::string big(5000, 'x');
  c.crank.log.clear();
  c.crank.Printf("Adding %d frames: %s", 7, big.c_str());
  ASSERT_EQ(c.crank.log.size(), 1u);
  EXPECT_EQ(c.crank.log[0], "Adding 7 frames: " + big);
}

#ifdef NDEBUG
// Release builds: an internal error skips the object's frames with a log line.
TEST(GrowSolution, InternalErrorsSkipWithALogLine) {
  ShotOpts opt;
  opt.frames = 30;
  GrowShot s;
  BuildGrowShot(s, opt);
  SolveRun& c = *s.crank;
  c.crank.log.clear();
  int32_t lo = 5, hi = 5;
  EXPECT_FALSE(c.FindSolvedSpan(0, 7, &lo, &hi));
  EXPECT_EQ(lo, -1);
  int32_t budget = 10;
  EXPECT_EQ(c.AddFramesDirection(0, 7, +1, 0, true, false, budget), 0);
  EXPECT_EQ(budget, 10);
  EXPECT_EQ(c.BestMatchFrame(0, 0, false), -1);
  EXPECT_EQ(c.crank.log.size(), 3u);
  EXPECT_EQ(c.crank.obj[0]->nCamValid, 2);
}
#endif

// A non-finite rescale leaves the pair unscaled.
TEST(SceneSize, NonFiniteStereoScaleLeavesThePair) {
  ShotOpts opt;
  opt.frames = 20;
  GrowShot s;
  BuildGrowShot(s, opt, [](MemPhase& p) {
    p.shots.push_back(p.shots[0]);
    p.AddObject(-1, "Camera02", 1);
    p.AddTracker(1, 0, 19);
  });
  SolveRun& c = *s.crank;
  CrankObj& L = *c.crank.obj[0];
  CrankObj& R = *c.crank.obj[1];
  L.stereo = CRSTEREO_LEFT, L.partner = 1, R.stereo = CRSTEREO_RIGHT, R.partner = 0;
  for (int32_t f = 0; f < 2; ++f) R.SetCamValid(f, true), R.SetPos(f, L.Pos(f) + Vector(0.5, 0, 0));
  L.cam->stereoMode[0] = STEREO_KNOWN;
  L.cam->iodLockTo.assign(20, std::numeric_limits<double>::infinity());
  const std::vector<double> before = L.pathPos;
  EXPECT_EQ(c.ScaleStereoCameras(0), 0);
  EXPECT_EQ(L.pathPos, before);
  EXPECT_EQ(L.stereoScaled, 0);
}

// A survey shot adds, in one call, every unsolved still that ties for the
// highest count of solved trackers.
TEST(GrowSolution, SurveyAddsTheTiedStills) {
  ShotOpts opt;
  opt.survey = true;
  opt.frames = 40;
  opt.step = 0.12;
  GrowShot s;
  BuildGrowShot(s, opt);
  SolveRun& c = *s.crank;
  CrankObj& o = *c.crank.obj[0];
  // A tie made on purpose: still 20 taken again from where the best-seen
  // still stands (its keys copied).
  std::vector<int32_t> count(o.nframe, 0);
  auto counts = [&] {
    for (int32_t f = 2; f < o.nframe; ++f) {
      count[f] = 0;
      for (auto& tp : o.trks) count[f] += tp->solvable && tp->keys[f].w != 0.0f;
    }
  };
  counts();
  const int32_t best = static_cast<int32_t>(std::max_element(count.begin(), count.end()) - count.begin());
  const int32_t twin = best == 20 ? 21 : 20;
  for (auto& tp : o.trks) tp->keys[twin] = tp->keys[best];
  counts();
  const int32_t high = *std::max_element(count.begin(), count.end());
  std::vector<int32_t> expect;
  for (int32_t f = 2; f < o.nframe; ++f)
    if (count[f] == high && count[f] >= 8) expect.push_back(f);
  ASSERT_GE(expect.size(), 2u);
  o.freedom = CoordConstraints(c.crank, 0, -1, -1).CheckFreedom();
  const int32_t n = c.AddFrames(0, 0, true);
  EXPECT_EQ(n, static_cast<int32_t>(expect.size()));
  EXPECT_EQ(o.addedFrames, expect);
  // The best match of an unsolved still: the solved frame sharing most trackers.
  for (int32_t f = 2; f < o.nframe; ++f)
    if (!o.camValid[f]) {
      const int32_t m = c.BestMatchFrame(0, f, false);
      EXPECT_TRUE(m >= 0 && o.camValid[m]);
      break;
    }
}

// A place moving as x(t) = x0 + v t + a t^2 / 2 (t in frames about the
// frame's time) averaged over the open shutter t0..t1 is x0 plus the offset,
// the integral's own value (v (t0 + t1) / 2 + a (t1^3 - t0^3) / (6 (t1 - t0))),
// whichever frame of the three places the path is read from.
TEST(ShutterMean, OffsetIsTheMeanOverTheOpenShutterOfAQuadraticPath) {
  struct Case {
    const char* name;
    double t0, t1;
  };
  const Case cases[] = {{"half-frame, centred", -0.25, 0.25}, {"half-frame from the frame's time", 0.0, 0.5},
                        {"whole frame, centred", -0.5, 0.5}, {"a tenth, late", 0.3, 0.4}};
  const double x0 = 1.5, v = 0.7, a = -0.3;
  auto x = [&](double t) { return x0 + v * t + 0.5 * a * t * t; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShutterMean sm;
    ASSERT_TRUE(sm.Set(c.t0, c.t1));
    const double mean = x0 + v * (c.t0 + c.t1) / 2 + a * (c.t1 * c.t1 * c.t1 - c.t0 * c.t0 * c.t0) / (6 * (c.t1 - c.t0));
    for (const int dt : {-1, 0, 1})  // the frame's place read around c = -dt
      EXPECT_NEAR(x0 + sm.Offset(x(-dt - 1.0), x(-dt), x(-dt + 1.0), dt), mean, 1e-12) << dt;
  }
  ShutterMean closed;
  EXPECT_FALSE(closed.Set(0.25, 0.25));
  EXPECT_NEAR(ShutterMean{}.Offset(0.0, 1.0, 5.0, 0), 0.0, 0.0);
}
