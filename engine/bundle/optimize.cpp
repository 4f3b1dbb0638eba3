// The bundle-adjustment driver: iterated bundle steps with step-size control,
// undo of a bad step, runaway-tracker catching, stop rules and progress lines.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "bundle/bundlestep.h"
#include "bundle/crank.h"

namespace {

int32_t StopWord(const Crank& c) { return c.stop ? c.stop->load() : 0; }

// The error a pass report shows: the largest of the active objects' (hpix).
double ReportedError(const Crank& c) {
  double rms = 0.0;
  for (auto& op : c.obj)
    if (op && op->active) rms = std::max(rms, op->rmsErr);
  return rms;
}

void SaveAll(Crank& c) {
  for (auto& lp : c.lens) lp->SaveState();
}
void RestoreAll(Crank& c) {
  for (auto& lp : c.lens) lp->RestoreState();
}

// The progress bar: two thirds for the active frames, one third for the points.
int32_t ProgressPercent(int32_t af, int32_t rf, int32_t ap, int32_t rp) {
  const double a = af + rf > 0 ? 66.0 * af / (af + rf) : 0.0;
  const double b = ap + rp > 0 ? 34.0 * ap / (ap + rp) : 0.0;
  return static_cast<int32_t>(std::lround(a + b));
}

// The crawl rule: steps whose gain stays below kSlowGain of what the linear
// model promised, kCrawlSteps in a row, while the whole step still promises
// more than kSteep of the squared error.
constexpr double kSlowGain = 0.25;
constexpr int32_t kCrawlSteps = 8;
// Plain steps cut to below this fraction of the full step crawl as well,
// whatever their gain: the undamped direction leaves the valley.
constexpr double kShortStep = 1.0 / 32.0;
// A damped step in nearly the direction of the one before (cosine above
// kLeapCos) that still gains more than kLeapGain of the squared error crawls
// along a long, curved valley whose floor the linear model sees only a step
// ahead. The step is then taken a leap's times over at once (kFirstLeap,
// doubled after each leap kept, up to kMaxLeap; a quarter after one lost) and
// up to kLeapFixes steps from there bring it back to the floor while each
// gains at least half what its model promised; the leap is kept once it ends
// below the crawl. Leaps are tried in the first kLeapShare of the iteration
// cap, so that the plain rules still end the solve inside it.
constexpr double kLeapCos = 0.99, kLeapGain = 1e-9, kFirstLeap = 2.0, kMaxLeap = 1024.0, kLeapShare = 0.75;
constexpr int32_t kLeapFixes = 3;
constexpr double kSteep = 2e-6;
constexpr double kStartDamping = 1e-3, kMinDamping = 1e-12, kMaxDamping = 1e12, kDoneDamping = 1e-10;
constexpr int32_t kSmallSteps = 12;
// A whole step that still promises this much of the squared error: the
// gradient is far from zero, whatever the gain rules say.
constexpr double kFarFromMinimum = 1e-4;

// Whether the step just taken (frame blocks and reduced solution) runs in
// nearly the direction of last; last becomes the step.
bool Along(const Crank& c, std::vector<double>& last) {
  std::vector<double> step(c.solD.data, c.solD.data + c.solD.count);
  for (int32_t b = 0; b < c.nblk; ++b) {
    const StridedBlock& d = c.blkDelta[b];
    for (int64_t i = 0; i < d.rows; ++i) step.push_back(d(i, 0));
  }
  double ab = 0.0, aa = 0.0, bb = 0.0;
  if (last.size() == step.size())
    for (size_t i = 0; i < step.size(); ++i) ab += step[i] * last[i], aa += step[i] * step[i], bb += last[i] * last[i];
  last.swap(step);
  return aa > 0.0 && bb > 0.0 && ab > kLeapCos * std::sqrt(aa * bb);
}

}  // namespace

const char* OptimizeStopText(int32_t reason) {
  switch (reason) {
    case kStopConverged:
      return "converged";
    case kStopIterLimit:
      return "iteration limit reached";
    case kStopNoProgress:
      return "no further progress while the gradient is not small";
    case kStopRequested:
      return "stopped";
    default:
      return "failed";
  }
}

void NextStepFraction(bool worse, double r, double& stepFrac, int32_t& good) {
  if (worse) {
    stepFrac *= (!std::isfinite(r) || r > 0.5) ? 0.25 : 0.5;
    good = 0;
  } else if (-r > 0.9 * stepFrac) {
    stepFrac = 0.9;
    good = 0;
  } else if (++good >= 6) {
    stepFrac = std::min(1.0, 2.0 * stepFrac);
    good = 0;
  }
}

void Crank::BundleReport(int32_t iteration, int32_t mode) {
  const CrankLens* cam = nullptr;
  for (auto& lp : lens)
    if (lp->lensActive && (!cam || lp->nframe > cam->nframe)) cam = lp.get();
  if (!cam) return;
  const double rms = ReportedError(*this);
  char head[96];
  if (mode == 0)
    std::snprintf(head, sizeof head, "%d Iterations, ", iteration);
  else if (mode == 1)
    std::snprintf(head, sizeof head, "\r%d Iterations, ", iteration);
  else if (stopReason == kStopIterLimit || stopReason == kStopNoProgress)
    std::snprintf(head, sizeof head, "\rOptimization stopped, %s, %d iterations, ", OptimizeStopText(stopReason),
                  iteration);
  else
    std::snprintf(head, sizeof head, "\rOptimization complete, %d iterations, ", iteration);
  if (cam->isVR) {
    Printf("%sRMS error %.2lf hpix (360VR)", head, rms);
    return;
  }
  int32_t f = 0;
  for (int32_t i = cam->nframe - 1; i >= 1; --i)
    if (cam->lensValid[i]) {
      f = i;
      break;
    }
  const double fov = cam->invTanHalfFov.empty() ? 0.0
                                                 : 2.0 * std::atan(1.0 / (cam->invTanHalfFov[f] * cam->fovScale)) *
                                                       57.29577951308232;
  Printf("%sRMS error %.2lf hpix (FOV %.1lf deg)", head, rms, fov);
}

int32_t Crank::CatchRunaways() {
  int32_t total = 0;
  for (auto& op : obj) {
    CrankObj& o = *op;
    if (o.ignore || !o.cam || o.cam->isVR) continue;
    double lo[3] = {1e300, 1e300, 1e300}, hi[3] = {-1e300, -1e300, -1e300};
    int32_t nvalid = 0;
    for (int32_t f = 0; f < o.nframe; ++f) {
      if (!o.camValid[f]) continue;
      ++nvalid;
      for (int i = 0; i < 3; ++i) {
        lo[i] = std::min(lo[i], o.pathPos[3 * f + i]);
        hi[i] = std::max(hi[i], o.pathPos[3 * f + i]);
      }
    }
    if (!nvalid) continue;
    const double L = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
    if (!(L > 0.0)) continue;
    const Vector centre((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2);
    double sum = 0.0;
    for (int32_t f = 0; f < o.nframe; ++f) sum += o.cam->invTanHalfFov[f] * o.cam->fovScale;
    const double mean = o.nframe > 0 ? sum / o.nframe : 1.0;
    const double fov = 2.0 * std::atan(1.0 / mean);
    const double m = o.cam->shotW * L / fov;
    bool rebuild = false;
    for (auto& tp : o.trks) {
      CrankTrk& t = *tp;
      if (!t.solvable || t.isFar) continue;
      bool caught = false;
      const int32_t bf = t.bestFrame;
      if (bf >= 0 && bf < o.nframe && o.camValid[bf]) {
        const double* R = o.Rot(bf);
        const Vector axis(R[6], R[7], R[8]);
        double depth;
        if (o.is_object == POSE_CAMERA) {
          depth = Dot(t.trkPos - o.Pos(bf), axis);
        } else if (o.is_object == OBJ_IN_CAM) {
          depth = Dot(axis, t.trkPos) + o.Pos(bf).z;
        } else {
          const Vector w(R[0] * t.trkPos.x + R[1] * t.trkPos.y + R[2] * t.trkPos.z,
                         R[3] * t.trkPos.x + R[4] * t.trkPos.y + R[5] * t.trkPos.z,
                         R[6] * t.trkPos.x + R[7] * t.trkPos.y + R[8] * t.trkPos.z);
          const CrankObj& K = *o.cam->camRec;
          const double* RK = K.Rot(bf);
          depth = Dot(w + o.Pos(bf) - K.Pos(bf), Vector(RK[6], RK[7], RK[8]));
        }
        if (depth > 0.0) {
          t.solvable = 0;
          t.trkDropped = 1;
          caught = true;
        }
      }
      if (!caught) caught = CatchDistantTracker(o, t, centre, m);
      if (caught) {
        ++total;
        if (o.UsesTempTracker(&t)) rebuild = true;
      }
    }
    if (rebuild && !constraintTerms) MakeTempConstraints(*this, o, 1);
  }
  return total;
}

int32_t Crank::Optimize() {
  struct Clock {
    Crank& c;
    std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::now();
    ~Clock() { c.optimizeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(); }
  } clock{*this};
  std::atomic<int32_t> ownStop{0};
  std::atomic<int32_t>* const callerStop = stop;
  if (!stop) stop = &ownStop;
  struct Restore {
    Crank& c;
    std::atomic<int32_t>* s;
    ~Restore() { c.stop = s; }
  } restoreStop{*this, callerStop};

  if (!constraintTerms)
    for (auto& op : obj) MakeTempConstraints(*this, *op, 0);
  if (!keepLayout) {
    FreeLayout();
    BuildLayout();
  }
  stopReason = kStopFailed;
  if (layoutFailed) {
    if (!StopWord(*this)) stop->store(1);
    return 0;
  }
  for (int32_t b = 0; b < nblk; ++b)
    if (colBfirst[b] < 0) {
      Printf("*** CRUCIAL: Some active frames no longer have any trackers, abort. ****");
      Printf("Use 'Unsolve frames' on Advanced Solver Settings to fix this.");
      stop->store(1);
      return 0;
    }
  int32_t ao = 0, ro = 0, af = 0, rf = 0, ap = 0, rp = 0;
  for (auto& op : obj) {
    const CrankObj& o = *op;
    if (o.ignore) continue;
    (o.active ? ao : ro) += 1;
    af += o.nActiveFrames;
    rf += o.nframe - o.nActiveFrames;
    ap += o.nActiveTrks;
    rp += o.ntrks - o.nActiveTrks;
  }
  Printf("Beginning optimization: %d/%d objs, %d/%d frms, %d/%d pts active/remaining.", ao, ro, af, rf, ap, rp);
  if (uiHook) uiHook->SetProgress(ProgressPercent(af, rf, ap, rp));

  double e = RmsError(1);
  if (summary.passes == 0) summary.initialCost = ReportedError(*this);
  SaveAll(*this);
  double stepFrac = 0.3;
  keptStep = reuseStep = 0;
  damping = 0.0;
  dampRelative = 0.0;
  dampFrames = 0;
  if (options.troubleMode == 3) safeSolve = 1;
  const auto start = std::chrono::steady_clock::now();
  BundleReport(0, 0);

  bool ok = true;
  int32_t i = 0;
  stopReason = kStopConverged;
  // The last step's model still promised a real gain: the gradient is far
  // from zero.
  bool farLast = false;
  if (options.maxIterations >= 1) {
    int32_t g = 0;
    // Plain steps that keep falling far short of what the linear model
    // promises, while it still promises a real gain, crawl along a narrow
    // valley: from then on the steps are damped in proportion to the
    // diagonal, the damping following each step's gain.
    int32_t crawl = 0;
    bool damped = false;
    double grow = 2.0;
    int32_t small = 0;
    double lastGain = 0.0;
    // The leap along a crawl (see kLeapCos): the last damped step kept, the
    // next leap's length, whether the records stand at a leap not yet kept,
    // its error and the steps that corrected it so far.
    std::vector<double> lastStep;
    double leap = 0.0, leapCost = 0.0;
    bool leaping = false;
    int32_t leapFixes = 0, sinceLeap = kSmallSteps;
    for (;;) {
      if (StopWord(*this)) {
        if (leaping) RestoreAll(*this);
        ok = false;
        stopReason = kStopRequested;
        break;
      }
      if (damped) stepFrac = 1.0;
      const int32_t rc = BundleStep(*this, stepFrac);
      if (rc != 0 && leaping) RestoreAll(*this);
      if (rc < 0) {
        ok = false;
        stopReason = kStopFailed;
        break;
      }
      if (rc > 0) {
        if (StopWord(*this)) stopReason = kStopRequested;
        break;
      }
      // A large update the fixed damping could not tame was damped in
      // proportion to the diagonal: the damped form from here on.
      if (!damped && dampRelative > 0.0) {
        damped = true;
        grow = 2.0;
      }
      const double e2 = e * e * errWeightSum;
      double h = RmsError(1);
      double r = e != 0.0 ? (h - e) / e : 0.0;
      // A non-finite error counts as worse.
      const bool worse = !std::isfinite(h) || h > e;
      double gain = (e - h) * (e + h) * errWeightSum;
      const double rho = predictedGain > 0.0 ? gain / predictedGain : (gain > 0.0 ? 1.0 : -1.0);
      const bool steep = e2 > 0.0 && predictedFull > kSteep * e2;
      farLast = e2 > 0.0 && predictedFull > kFarFromMinimum * e2;
      const bool slow = worse || !(rho >= kSlowGain);
      if (leaping && worse && std::isfinite(h) && leapFixes < kLeapFixes) {
        // Still above the crawl: another correcting step while the last one
        // gained what its model promised.
        const double h2 = h * h * errWeightSum;
        if (predictedGain > 0.0 && leapCost - h2 > 0.5 * predictedGain) {
          leapCost = h2;
          ++leapFixes;
          BundleReport(i, 1);
          if (++i >= options.maxIterations) {
            RestoreAll(*this);
            stopReason = kStopIterLimit;
            break;
          }
          continue;
        }
      }
      bool toDamped = false;
      if (!damped) {
        NextStepFraction(worse, r, stepFrac, g);
        crawl = steep && (slow || stepFrac < kShortStep) ? crawl + 1 : 0;
        toDamped = crawl >= kCrawlSteps;
      }
      if (worse) {
        RestoreAll(*this);
        // The same records again: the plain step is taken again at its new
        // fraction without a new linearisation.
        reuseStep = !damped && !toDamped;
        if (leaping) {
          // A lost leap leaves the damping as it was.
          leap = leap >= 4.0 * kFirstLeap ? leap / 4.0 : 0.0;
          if (leap == 0.0) lastStep.clear();
        } else if (damped) {
          if (dampRelative >= kMaxDamping) break;
          dampRelative = std::min(kMaxDamping, dampRelative * grow);
          grow *= 2.0;
        } else if (stepFrac < 1e-7) {
          if (!steep) break;
          toDamped = true;
        }
      } else {
        SaveAll(*this);
        const int32_t n = CatchRunaways() + VRCatchRunaways(*this);
        if (n > 0) {
          Printf("Caught %d runaway trackers", n);
          Printf("%s", "");
          SaveAll(*this);
          h = RmsError(1);
        }
        if (!damped && -r < 1e-6) {
          // The plain rule ends here, unless the step crawled while the
          // model still promises a real gain, or the step was held back by
          // the fixed damping, whose weight depends on the world size.
          if (!(steep && slow) && damping == 0.0) break;
          toDamped = true;
        }
        if (leaping) {
          leap = std::min(kMaxLeap, 2.0 * leap);
          sinceLeap = 0;
          small = 0;
        } else if (damped) {
          // Converged once the gain is below the plain rule's, the model
          // promises no more and the gain no longer grows from step to step
          // (the damping still shortening the steps), with the damping
          // nearly gone or for a while, a few such steps after a kept leap.
          const bool quiet = -r < 1e-6 && !steep && !(gain > lastGain);
          if (quiet) ++sinceLeap;
          small = quiet && sinceLeap > 3 ? small + 1 : 0;
          lastGain = gain;
          if (small > 0 && (dampRelative <= kDoneDamping || small >= kSmallSteps)) break;
          const double t = 2.0 * rho - 1.0;
          dampRelative = std::max(kMinDamping, dampRelative * std::max(1.0 / 3.0, 1.0 - t * t * t));
          grow = 2.0;
          damping = damping > 1e-15 ? 0.1 * damping : 0.0;
        }
        e = h;
        // The time budget ends the pass after an accepted iteration.
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (timeBudget != 0.0 && elapsed >= timeBudget) stop->store(1);
        if (damped && !leaping) {
          const bool along = Along(*this, lastStep);
          if (along && gain > kLeapGain * e2 && i < kLeapShare * options.maxIterations && !StopWord(*this)) {
            leap = std::max(leap, kFirstLeap);
            RepeatLastStep(*this, leap);
            const double hl = RmsError(1);
            leapCost = hl * hl * errWeightSum;
            leaping = true;
            leapFixes = 0;
            continue;
          }
        }
      }
      leaping = false;
      if (toDamped) {
        damped = true;
        dampRelative = kStartDamping;
        damping = 0.0;
        grow = 2.0;
      }
      BundleReport(i, 1);
      if (++i >= options.maxIterations) {
        stopReason = kStopIterLimit;
        break;
      }
    }
    // An end by the gain rules while the model still promises a real gain
    // is no convergence.
    if (stopReason == kStopConverged && farLast) stopReason = kStopNoProgress;
  }
  dampRelative = 0.0;
  dampFrames = 0;
  keptStep = reuseStep = 0;
  RmsError(0);
  BundleReport(i, 2);
  if (options.stopOnErrorHpix != 0.0 && ok) {
    for (auto& op : obj) {
      const CrankObj& o = *op;
      if (o.nCamValid > 0 && !o.ignore && o.rmsErr >= options.stopOnErrorHpix) {
        Printf("%s: Error of %.1lf exceeds %.1lf hpix error limit, stopping solve for artist intervention.",
               o.text.c_str(), o.rmsErr, options.stopOnErrorHpix);
        ok = false;
      }
    }
  }
  itersDone = i;
  ++summary.passes;
  summary.iterations += i;
  summary.stopReason = stopReason;
  summary.finalCost = ReportedError(*this);
  if (i >= options.maxIterations && options.stopOnIterations) {
    if (ok) Printf("Reached the maximum iteration count, stopping for artist intervention.");
    ok = false;
  }
  if (!ok) {
    if (!StopWord(*this)) stop->store(1);
    return 0;
  }
  return StopWord(*this) ? 0 : 1;
}
