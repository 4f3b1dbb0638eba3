// The solve run over a Crank: SolveRun::Solve in its order, the pre-solve
// checks, the stage plan and runner, storing the solution and the post-solve
// steps.
#include "solver/solverun.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "bundle/coordcons.h"
#include "foundation/hookslot.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "solver/autoplace.h"
#include "tracking/pathfilter.h"

namespace {

SolveRunHooks gHeadlessRun;
SolveAskHooks gHeadlessAsk;
SolveAskHooks* gAsk = &gHeadlessAsk;
SolveStepHooks gHeadlessSteps;
SolveStepHooks* gSteps = &gHeadlessSteps;

int32_t StopWord(const Crank& c) { return c.stop ? c.stop->load() : 0; }
void SetStop(Crank& c, int32_t v) {
  if (c.stop) c.stop->store(v);
}

bool RefineMode(int32_t m) { return m == SOLVE_REFINE || m == SOLVE_REFINE_TRIPOD; }
// Refine modes count as solving but not as from scratch, since they start from a stored path.
// PlanStages relies on that difference: SOLVE_REFINE passes both this test and SolvingMode,
// SOLVE_AUTO passes SolvingMode alone.
bool NotFromScratch(int32_t m) {
  return m == SOLVE_REFINE || m == SOLVE_REFINE_TRIPOD || m == SOLVE_DISABLED || m == SOLVE_MOCAP ||
         m == SOLVE_GEOHTRACK;
}
bool SolvingMode(int32_t m) { return m != SOLVE_DISABLED && m != SOLVE_MOCAP && m != SOLVE_GEOHTRACK; }

CrankObj* Obj(Crank& c, int32_t r) { return r >= 0 && r < c.nobj ? c.obj[r].get() : nullptr; }

void HooksLogSink(void* ctx, const char* line) { static_cast<SolveRunHooks*>(ctx)->Log(line); }

double SecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The summary's counts: solved frames of the objects solved and their solved trackers.
void CountSolved(Crank& c) {
  // Relies on the objects' own modes and ignore flags. RunStage masks both while a stage runs and
  // puts them back afterwards, so counting has to wait until the stages are over.
  c.summary.framesUsed = c.summary.trackersUsed = c.summary.framesUnsolved = 0;
  for (auto& op : c.obj) {
    if (!op || op->ignore || op->mode == SOLVE_DISABLED) continue;
    c.summary.framesUsed += op->nCamValid;
    c.summary.framesUnsolved += std::max(0, op->nframe - op->nCamValid);
    for (auto& t : op->trks)
      if (!t->isFiller && t->solvable) ++c.summary.trackersUsed;
  }
}

double FovAngle(const CrankLens& L, int32_t i) { return 2.0 * std::atan(1.0 / (L.invTanHalfFov[i] * L.fovScale)); }

// How many of the object's frames and trackers the solve placed.
void LogSolvedCounts(Crank& c, const CrankObj& o) {
  int32_t frames = 0, trackers = 0, solvedTrackers = 0;
  for (int32_t i = 0; i < o.nframe && i < static_cast<int32_t>(o.camValid.size()); ++i) frames += o.camValid[i] != 0;
  for (const auto& t : o.trks) {
    if (t->isFiller) continue;
    ++trackers;
    // Being solvable is not enough: StoreObject rejects trackers that ended up too far out and
    // lists them in unsolvedTrk, so this must run after StoreSolution.
    if (t->solvable && std::find(c.unsolvedTrk.begin(), c.unsolvedTrk.end(), t->trkRow) == c.unsolvedTrk.end())
      ++solvedTrackers;
  }
  c.Printf("%s: %s%d of %d frames solved, %d of %d trackers solved.", o.text.c_str(), frames < o.nframe ? "*** " : "",
           frames, o.nframe, solvedTrackers, trackers);
}

}  // namespace

SolveAskHooks* SetSolveAskHooks(SolveAskHooks* h) { return SwapHooks(gAsk, &gHeadlessAsk, h); }
SolveAskHooks& CurrentSolveAskHooks() { return *gAsk; }
SolveStepHooks* SetSolveStepHooks(SolveStepHooks* h) { return SwapHooks(gSteps, &gHeadlessSteps, h); }
SolveStepHooks& CurrentSolveStepHooks() { return *gSteps; }

SolveRunHooks& HeadlessSolveRunHooks() { return gHeadlessRun; }

SolveRun::SolveRun(const SceneGroups& scene, SolveControl& control, std::atomic<int32_t>* stop,
                   const SolveOptions& options, SolveRunHooks* h)
    : crank(scene, control, stop, options), hooks(h ? *h : gHeadlessRun) {}

bool SolveRun::Solve(const SolveOptions& options, const SceneGroups& scene, SolveControl& control,
                     SolveSummary* summary, const SolveRunContext& context) {
  SolveRun run(scene, control, context.stop, options, context.hooks);
  return run.Run(summary);
}

// Picks the form by the largest unit that is not zero. For 3725.5 s, m = 62 and s = 5.5, then h =
// 1, giving "1:02:05.5 hr:min:sec"; 125 s gives "2:05.0 min:sec" and 42.3 s gives "42.3 sec".
std::string SolveElapsedText(double t) {
  char buf[128];
  double m = std::floor(t / 60.0);
  const double s = t - 60.0 * m;
  if (m >= 60.0) {
    const double h = std::floor(m / 60.0);
    std::snprintf(buf, sizeof buf, "%lg:%02.0lf:%04.1lf hr:min:sec", h, m - 60.0 * h, s);
  } else if (m != 0.0) {
    std::snprintf(buf, sizeof buf, "%lg:%04.1lf min:sec", m, s);
  } else {
    std::snprintf(buf, sizeof buf, "%.1lf sec", s);
  }
  return buf;
}

void SolveRun::Caption(const char* text) {
  if (crank.uiHook) crank.uiHook->SetCaption(text);
}

// ---------------------------------------------------------------- the run

bool SolveRun::Run(SolveSummary* summary) {
  const bool solved = RunWhole();
  if (summary) *summary = crank.summary;
  return solved;
}

// Carries the whole run in a fixed order: connect the log, check constraints, load known paths,
// plan and run the stages, store the solution, run the post steps, then decide success. A refused
// check returns before anything is solved or stored; a loop among linked objects skips the stages,
// storing and post steps but still reaches the verdict at the end.
bool SolveRun::RunWhole() {
  const auto start = std::chrono::steady_clock::now();
  // Lines of the construction go first; from here every line goes to the log.
  if (!crank.logSink && hooks.HasDocument()) {
    crank.logSink = HooksLogSink;
    crank.logCtx = &hooks;
  }
  if (crank.logSink) {
    for (const std::string& l : crank.log) crank.logSink(crank.logCtx, l.c_str());
    crank.log.clear();
  }
  if (!crank.uiHook) crank.uiHook = hooks.Dialog();
  Caption("Checking constraints");

  // Tripod solves: every tracker is far.
  for (auto& op : crank.obj) {
    if (!op || (op->mode != SOLVE_TRIPOD && op->mode != SOLVE_REFINE_TRIPOD)) continue;
    // The wish is set in the scene as well as on the working tracker. StoreObject treats a far
    // tracker without that wish as newly turned far, which could cut its weight to 0.25 and would
    // list it in madeFar.
    auto makeFar = [&](CrankObj& o) {
      for (auto& t : o.trks)
        if (!t->isFar && !t->isFiller) {
          t->isFar = 1;
          crank.scene.trackerStore.SetTrkWantFar(t->trkRow, 1);
        }
    };
    makeFar(*op);
    if (CrankObj* p = Obj(crank, op->partner)) makeFar(*p);
  }

  const bool checked = CheckConstraints();
  crank.summary.stageTimes.push_back({"checks", SecondsSince(start)});
  if (!checked) {
    if (crank.uiHook) crank.uiHook->ShowLog();
    return false;
  }

  // Cameras come before moving objects, because the next loop seeds an object from a path only
  // where its camera has one to start from. SOLVE_FROM_PATH reads the seed path, the other modes
  // the solved one.
  for (auto& op : crank.obj) {
    if (!op || op->is_object != 0) continue;
    const int32_t m = op->mode;
    if (m == SOLVE_REFINE || m == SOLVE_REFINE_TRIPOD || m == SOLVE_FROM_PATH || m == SOLVE_DISABLED)
      crank.LoadPath(op->objIdx, m == SOLVE_FROM_PATH ? PATH_SEED : PATH_SOLVED);
  }
  // An object is seeded when it starts from a path and its camera has one too. A refined object
  // under a SOLVE_AUTO camera is passed over, since no path was loaded for that camera; an object
  // without a camera record gets cm = -1 and fails the test as well.
  for (auto& op : crank.obj) {
    if (!op || op->is_object == 0 || op->seeded) continue;
    const int32_t m = op->mode, cm = op->cam && op->cam->camRec ? op->cam->camRec->mode : -1;
    auto pathMode = [](int32_t x) {
      return x == SOLVE_REFINE || x == SOLVE_REFINE_TRIPOD || x == SOLVE_FROM_PATH;
    };
    if (pathMode(m) && (pathMode(cm) || cm == SOLVE_DISABLED)) SeedObject(op->objIdx);
  }

  bool stagesOk = true;
  std::vector<std::unique_ptr<CrankStage>> plan;
  const bool planned = PlanStages(plan) != 0;
  if (!planned) {
    crank.Printf("*** There's a loop in the Indirectly objects, must stop.");
    stagesOk = false;
  } else {
    stagesOk = RunStages(plan) != 0;
    if (StopWord(crank) == 2) crank.Printf("*** Solving has been stopped early per your request.");

    // Storing happens even when a stage failed or the user stopped, so whatever was solved reaches
    // the scene. The post steps that follow depend on the stored rows and on the lists StoreObject
    // fills, and therefore have to come after it.
    Caption("Reloading scene with solution.");
    auto t0 = std::chrono::steady_clock::now();
    crank.control.ResetSolve(2);
    StoreSolution();
    CountSolved(crank);
    crank.summary.stageTimes.push_back({"storing", SecondsSince(t0)});

    t0 = std::chrono::steady_clock::now();
    if (crank.control.WantsPostStep(POSTSTEP_AUTOPLACE) && StopWord(crank) == 0) {
      for (auto& op : crank.obj) {
        if (!op || op->is_object != 0 || op->ignore || op->mode == SOLVE_TRIPOD || op->mode == SOLVE_REFINE_TRIPOD ||
            op->stereo == CRSTEREO_RIGHT)
          continue;
        crank.Printf("%s: auto-assigning a coordinate system.", op->text.c_str());
        AutoPlaceState st;
        st.scene = &crank.scene;
        int32_t r = op->objIdx;
        if (!AutoPlaceCoordSys(st, r, 0) && !st.failure.empty()) crank.Printf("%s: %s", op->text.c_str(), st.failure.c_str());
      }
    }
    crank.summary.stageTimes.push_back({"placement", SecondsSince(t0)});
    t0 = std::chrono::steady_clock::now();
    SolveExtraTrackers();
    SolveLightsFlexesTextures();
    SelectAfterSolve();
    crank.summary.stageTimes.push_back({"post steps", SecondsSince(t0)});

    Caption("Done solving.");
    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    crank.Printf("Finished solving, %s.", SolveElapsedText(t).c_str());
    for (auto& op : crank.obj)
      if (op && op->modeAsked != SOLVE_DISABLED && op->mode != SOLVE_DISABLED) {
        crank.Printf("%s: %.4lf hpix", op->text.c_str(), crank.scene.paths.GetObjScnErr(op->objIdx));
        LogSolvedCounts(crank, *op);
      }
  }
  crank.summary.seconds = SecondsSince(start);
  // A run that was asked to solve an object and solved no frame failed.
  bool asked = false;
  // The mode is read from the scene. With every object disabled, on individual trackers or on
  // SOLVE_GEOHTRACK, nobody expected solved frames, so a count of 0 is no failure.
  for (auto& op : crank.obj) asked = asked || (op && SolvingMode(crank.scene.objects.GetObjSolveMode(op->objIdx)));
  if (planned && stagesOk && asked && crank.summary.framesUsed == 0) {
    crank.Printf("*** No frames were solved.");
    stagesOk = false;
  }
  crank.summary.solved = StopWord(crank) == 0 && stagesOk;
  if (planned)
    for (const std::string& l : SolveSummaryLines(crank.summary)) crank.Printf("%s", l.c_str());
  if (crank.uiHook) {
    crank.uiHook->ShowLog();
    crank.uiHook->SetProgress(0);
  }
  // The exchange reads and clears in one atomic step: a stop request arriving between a separate
  // read and write would be lost.
  const int32_t word = crank.stop ? crank.stop->exchange(0) : 0;
  // A failed stage fails the run even when nothing set the stop word.
  crank.summary.solved = word == 0 && stagesOk;
  return crank.summary.solved;
}

// ---------------------------------------------------------------- checks

bool SolveRun::CheckStereoPair(int32_t r) {
  CrankObj* op = Obj(crank, r);
  if (!op) return false;
  CrankObj& o = *op;
  CrankObj* pp = Obj(crank, o.partner);
  const char* name = o.text.c_str();
  bool ok = true;
  int32_t locked = 0, far = 0, nearCount = 0, cross = 0;
  for (auto& t : o.trks) {
    if (t->isFiller) continue;
    if (t->solvable && t->trkLockAsked == 7) ++locked;
    if (t->isFar)
      ++far;
    else
      ++nearCount;
    if (t->linkObj >= 0 && t->linkObj == o.partner) ++cross;
  }
  const int32_t pm = pp ? pp->mode : -1;
  switch (o.mode) {
    case SOLVE_REFINE:
      if (pm != SOLVE_REFINE) crank.Printf("%s: both cameras should be in refine mode, problems likely", name);
      break;
    case SOLVE_REFINE_TRIPOD:
      if (pm != SOLVE_REFINE_TRIPOD) crank.Printf("%s: both cameras should be in refine tripod mode, problems likely", name);
      break;
    case SOLVE_DISABLED:
    case SOLVE_GEOHTRACK:
      return true;
    case SOLVE_STEREO:
      if (pm != SOLVE_STEREO) crank.Printf("%s: both cameras must be in stereo mode, or none", name), ok = false;
      break;
    case SOLVE_MOCAP:
      if (pm != SOLVE_MOCAP) crank.Printf("%s: both cameras must be in INDIVIDUAL mode, or none", name), ok = false;
      break;
    default:
      break;
  }
  // Tripod mode and far trackers have to agree. Five far and no near trackers need a tripod mode,
  // because far points show direction but no camera travel; five far and one near are refused in a
  // tripod mode. A mixture passes for a camera that moves.
  if (far > 0 && nearCount == 0 && !o.isTripod) {
    crank.Printf("%s: camera should be in a tripod or tripod-refine mode", name);
    ok = false;
  } else if (nearCount > 0 && o.isTripod) {
    crank.Printf("%s: Change all trackers to FAR for all-far stereo tripod mode", name);
    ok = false;
  } else if (far == 0 && nearCount == 0 && o.isTripod) {
    crank.Printf("%s: Add FAR trackers for all-far stereo tripod mode (none present)", name);
    ok = false;
  }
  if (o.is_object != 0 && o.mode != SOLVE_DISABLED && o.cam && o.cam->camRec &&
      o.cam->camRec->mode == SOLVE_DISABLED && o.cam->fovMode != FOV_KNOWN) {
    crank.Printf("%s: Warning--- %s is disabled and its lens mode is not Known... ", name, o.cam->camRec->text.c_str());
    crank.Printf("%s: ... This may cause the field of view to no longer match its original camera solve.", name);
  }
  if (crank.StereoDominance(r) == 1) {
    if (o.mode == SOLVE_INDIRECT) crank.Printf("%s: dominant camera/object should NOT be in Indirect mode", name), ok = false;
    if (cross > 0) crank.Printf("%s: remove the crosslinks on dominant-camera trackers", name), ok = false;
    if (o.mode == SOLVE_INDIRECT && pm != SOLVE_INDIRECT && cross > 0)
      crank.Printf("%s: should you change the dominance setting?", name);
  } else {
    if (o.mode == SOLVE_AUTO || o.mode == SOLVE_TRIPOD || o.mode == SOLVE_SEED_POINTS || o.mode == SOLVE_FROM_PATH) {
      crank.Printf("%s: secondary camera/object should be in an Indirect mode", name);
      ok = false;
    }
    // Locked and crosslinked trackers are added up. Two directions are enough to fix a tripod's
    // rotation, while a moving camera needs three points, so one locked plus one crosslinked
    // tracker passes with o.isTripod set and fails without it. Individual mode needs none.
    const int32_t need = o.mode == SOLVE_MOCAP ? 0 : (o.isTripod ? 2 : 3);
    if (locked + cross < need) {
      crank.Printf("%s: must add crosslinks to trackers on the dominant camera!", name);
      return false;
    }
  }
  return ok;
}

// Walks the objects that take part and stops at the first one that must be refused; milder
// findings are logged and the run goes on. In quiet mode no dialog opens, and the seed-point
// question counts as answered with OK.
bool SolveRun::CheckConstraints() {
  auto refuse = [&]() {
    SetStop(crank, 1);
    return false;
  };
  const bool quiet = hooks.Quiet();
  for (auto& op : crank.obj) {
    if (!op || op->ignore) continue;
    CrankObj& o = *op;
    const int32_t r = o.objIdx;
    const char* name = o.text.c_str();
    // The pair is examined once, from its left side. Both results are taken before either is
    // tested, because a direct && would skip the partner's messages whenever the first side
    // failed.
    if (o.stereo == CRSTEREO_LEFT && Obj(crank, o.partner)) {
      const bool a = CheckStereoPair(r);
      const bool b = CheckStereoPair(o.partner);
      if (!a || !b) return refuse();
    }
    // The freedom check is made as if constraints were on, whatever the user asked, so that it
    // reports what the scene's constraints leave open. The inner block destroys cc before the
    // saved value returns.
    const int32_t saved = crank.constrain;
    crank.constrain = 1;
    int32_t partial = 0;
    int32_t missing = 0;
    {
      CoordConstraints cc(crank, r, -1);
      missing = cc.CheckFreedom(&partial);
    }
    crank.constrain = saved;
    o.defCoord = missing;

    if (missing && o.mode == SOLVE_INDIRECT && !o.isTripod) {
      char text[1024];
      std::snprintf(text, sizeof text, "%s is not fully constrained, but is solved Indirectly. Add more tracker-to-tracker links.",
                    name);
      if (!quiet) hooks.Warn("Zentrovue", text);
      crank.Printf("%s", text);
      return refuse();
    }
    if (missing && o.mode == SOLVE_SEED_POINTS && !quiet) {
      std::string text = o.text +
                         " is in Seed Point mode, but not fully constrained. Turn on Constrain, or add separate "
                         "constraints. Hit OK to plough ahead, or CANCEL to add constraints manually.";
      if (!hooks.AskOkCancel("Zentrovue", text.c_str())) return refuse();
    }
    // PlanStages later orders the stages by this same answer, one target for each object, so the
    // mixed and chained links reported as -2 and -3 are turned away here.
    const int32_t link = crank.LinkedObject(r);
    if (link == -2) {
      crank.Printf("%s: *** All tracker target links on an object must all go to only one other object.", name);
      return refuse();
    }
    if (link == -3) {
      crank.Printf("%s: *** Tracker target links on one object must go to an object that does not itself link to yet a third object.",
             name);
      return refuse();
    }
    if ((missing & FREE_POSITION) && !o.isTripod) crank.Printf("%s: Please set up a position (origin) constraint. ", name);
    if (missing & FREE_ROTATION) crank.Printf("%s: Please set up an orientation constraint. ", name);
    if (missing & FREE_SCALE) crank.Printf("%s: Please set up a size (scale) constraint. ", name);
    if (partial & 4) crank.Printf("%s: *** some, but not all, of the translation axes are constrained, error likely.", name);
    if (partial & 2) crank.Printf("%s: *** some, but not all, of the rotation axes are constrained, error likely.", name);
    if (crank.SoftLockBits(r) != 0 && !crank.constrainAsked) {
      crank.Printf("%s: Soft locks present, but constraints are off,", name);
      crank.Printf("%s: Soft locks will be treated as hard", name);
    }
    const int32_t lockFlags = crank.scene.objects.ObjAxisLockSummary(r) & 0xfff;
    CrankLens* L = o.cam;
    if ((lockFlags & LOCK_FOV) && L && L->fovMode != FOV_ZOOM)
      crank.Printf("%s: FOV/FL locks are ignored---camera does not zoom", name);
    // Locks pin a moving object in relation to its camera, so the camera must already have a path.
    // A disabled camera passes; otherwise the object must be in SOLVE_REFINE itself and the camera
    // in either refine mode. A refined object under a SOLVE_AUTO camera is refused, unless the
    // object is independent.
    if ((lockFlags & 0x3f) && o.is_object != 0 && L && L->camRec && L->camRec->mode != SOLVE_DISABLED &&
        !o.independent && !(o.mode == SOLVE_REFINE && RefineMode(L->camRec->mode))) {
      crank.Printf("%s: If an object has locks, its camera (%s) must have (1)", name, L->camRec->text.c_str());
      crank.Printf("%s:   an existing preset or solved path, and be disabled, (2)", name);
      crank.Printf("%s:   or both must be in refine mode. (3)", name);
      return refuse();
    }
    if (o.mode == SOLVE_TRIPOD || o.mode == SOLVE_REFINE_TRIPOD) {
      int32_t n = 0;
      // Counts fully locked, unlinked trackers whose seed is exactly the origin. One is accepted;
      // a second would demand that two different directions fall on the same point.
      for (auto& t : o.trks)
        if (!t->isFiller && (t->trkLockAsked & 7) == 7 && t->linkObj < 0 && t->seedPos.x == 0.0 &&
            t->seedPos.y == 0.0 && t->seedPos.z == 0.0)
          ++n;
      if (n > 1) {
        crank.Printf("%s: There are %d origin locks on a tripod solve, which makes no sense.", name, n);
        crank.Printf("%s: You probably need to *remove* all of those constraints!", name);
        return refuse();
      }
    }
    if (!L) continue;
    const int32_t model = L->lensModel;
    auto parmMode = [&](int32_t i) {
      return i >= 0 && i < static_cast<int32_t>(L->parms.size()) && L->parms[i] ? L->parms[i]->pmode : 0;
    };
    if (model == 1) {
      // The two arrays do not share indexes: calcLens[3] covers both centre values, plainLens[3]
      // and [4], so the eccentricity switched by calcLens[4] sits in plainLens[5]. A value being
      // calculated counts as possibly negative, so calculating both is refused even when both are
      // 0 now.
      if ((L->calcLens[1] || L->plainLens[1] != 0.0) && (L->calcLens[4] || L->plainLens[5] < 0.0)) {
        crank.Printf("%s: Can't have cubic distortion with negative, or possibly negative, eccentricity!", name);
        crank.Printf("%s: Don't calculate cubic, and clear its value.", name);
        return refuse();
      }
    } else if (model >= 9 && model <= 12) {
      if (L->fovMode != FOV_KNOWN) {
        crank.Printf("%s: fisheye lenses must have a KNOWN lens field of view, ie the largest field of view desired.", name);
        return refuse();
      }
      if ((model == 10 || model == 12) && parmMode(5) != 0) {
        crank.Printf("%s: Set the angle factor solving mode to known, it is unused for this lens type.", name);
        return refuse();
      }
    } else if (model == 3 || model == 7 || model == 5 || model == 8) {
      const int32_t p = model == 3 || model == 7 ? 20 : 11;
      if (parmMode(p) != 0 && L->fovMode != FOV_KNOWN) {
        crank.Printf("%s: Only solve for horizontal scale after the field of view is known, they are redundant.", name);
        return refuse();
      }
    } else if (model < 1 || model > 12) {
      crank.Printf("%s: *** Internal error: lens model %d is unknown.", name, model);
      return refuse();
    }
  }
  return true;
}

// ---------------------------------------------------------------- stages

int32_t SolveRun::PlanStages(std::vector<std::unique_ptr<CrankStage>>& plan) {
  // Builds the plan in steps: one joint stage for the dependent cameras and their movers, stages
  // for the independent cameras, stages for the independent movers, then scratch cameras split off
  // in front, stages ordered by links, and refined objects given a run of their own first. The
  // result is 0 when the links still force swaps in the twentieth pass.
  plan.clear();
  // assigned maps an object row to its stage's index in plan, or -1. The index is taken before the
  // stage is pushed, so it is right only if finish keeps the stage; reindex corrects the rest.
  std::vector<int32_t> assigned(crank.nobj, -1);
  // Independence spreads to a stereo partner, so both sides are left out of the joint stage and
  // can meet in one stage below.
  for (auto& op : crank.obj)
    if (op && op->partner >= 0 && Obj(crank, op->partner) && crank.obj[op->partner]->independent) op->independent = 1;

  auto finish = [&](std::unique_ptr<CrankStage> st) {
    bool any = false;
    for (CrankObj* m : st->obj) any = any || !m->ignore;
    if (any) plan.push_back(std::move(st));
  };
  // Moving objects belong to the camera whose CrankLens they share. The assigned test keeps an
  // object from entering two stages here.
  auto addMovers = [&](CrankStage& st, CrankObj& cam, int32_t idx) {
    for (auto& mp : crank.obj)
      if (mp && mp->is_object != 0 && mp->cam == cam.cam && !mp->independent && !mp->ignore &&
          assigned[mp->objIdx] < 0) {
        st.obj.push_back(mp.get());
        assigned[mp->objIdx] = idx;
      }
  };
  {
    auto st = std::make_unique<CrankStage>();
    const int32_t idx = static_cast<int32_t>(plan.size());
    for (auto& cp : crank.obj) {
      if (!cp || cp->is_object != 0 || cp->independent) continue;
      st->obj.push_back(cp.get());
      assigned[cp->objIdx] = idx;
      addMovers(*st, *cp, idx);
    }
    finish(std::move(st));
  }
  for (auto& cp : crank.obj) {
    if (!cp || cp->is_object != 0 || !cp->independent || assigned[cp->objIdx] >= 0) continue;
    auto st = std::make_unique<CrankStage>();
    const int32_t idx = static_cast<int32_t>(plan.size());
    st->obj.push_back(cp.get());
    assigned[cp->objIdx] = idx;
    addMovers(*st, *cp, idx);
    if (CrankObj* p = Obj(crank, cp->partner); p && assigned[p->objIdx] < 0) {
      st->obj.push_back(p);
      assigned[p->objIdx] = idx;
      addMovers(*st, *p, idx);
    }
    finish(std::move(st));
  }
  for (auto& mp : crank.obj) {
    if (!mp || mp->is_object == 0 || !mp->independent || mp->ignore || assigned[mp->objIdx] >= 0) continue;
    auto st = std::make_unique<CrankStage>();
    const int32_t idx = static_cast<int32_t>(plan.size());
    st->obj.push_back(mp.get());
    assigned[mp->objIdx] = idx;
    if (CrankObj* p = Obj(crank, mp->partner); p && assigned[p->objIdx] < 0) {
      st->obj.push_back(p);
      assigned[p->objIdx] = idx;
    }
    finish(std::move(st));
  }
  for (auto& op : crank.obj)
    if (op && !op->ignore && assigned[op->objIdx] < 0)
      crank.Printf("*** Internal error: obj[i]->ignore || assigned[i] >= 0 fails for %s.", op->text.c_str());

  // Cameras solved from scratch go first in stages of their own.
  std::vector<uint8_t> splitOff(crank.nobj, 0);
  for (size_t s = 0; s < plan.size(); ++s) {
    CrankStage& st = *plan[s];
    if (st.camerasRefined) continue;
    // d counts cameras solved from scratch, e refined movers and m movers otherwise solved. A
    // stage with one SOLVE_AUTO camera and one SOLVE_AUTO mover has d = 1 and m = 1: the camera
    // gets a stage of its own, and the old stage follows with camerasRefined set, so RunStage
    // refines the camera while solving the mover.
    int32_t d = 0, e = 0, m = 0;
    for (CrankObj* x : st.obj) {
      if (x->is_object == 0) {
        if (!NotFromScratch(x->mode)) ++d;
      } else if (RefineMode(x->mode)) {
        ++e;
      } else if (SolvingMode(x->mode)) {
        ++m;
      }
    }
    if (d == 0) continue;
    if (e > 0)
      crank.Printf("*** Some moving objects are being refined, though their cameras are being solved from scratch. That's "
             "typically an error.");
    if (e == 0 && m == 0) continue;
    // at follows the old stage as each insertion at s pushes it one place back: with s = 0 and two
    // unpaired scratch cameras it ends at 2. st stays valid meanwhile, because insert moves the
    // pointers in plan and not the stages they own.
    size_t at = s;
    for (CrankObj* x : std::vector<CrankObj*>(st.obj)) {
      if (x->is_object != 0 || NotFromScratch(x->mode) || splitOff[x->objIdx]) continue;
      auto cs = std::make_unique<CrankStage>();
      cs->obj.push_back(x);
      splitOff[x->objIdx] = 1;
      // A stereo partner shares the new stage and is marked too, or it could be split off again on
      // its own turn.
      if (CrankObj* p = Obj(crank, x->partner); p && p->is_object == 0) {
        cs->obj.push_back(p);
        splitOff[p->objIdx] = 1;
      }
      plan.insert(plan.begin() + static_cast<std::ptrdiff_t>(s), std::move(cs));
      ++at;
    }
    plan[at]->camerasRefined = 1;
    s = at;
  }
  // Re-derive the plan index of every member after the insertions.
  auto reindex = [&] {
    // A split camera is now a member of two stages. Its entry must name the scratch stage, where
    // it is first solved, so a later stage with camerasRefined set does not overwrite an entry
    // already made.
    std::fill(assigned.begin(), assigned.end(), -1);
    for (size_t s = 0; s < plan.size(); ++s)
      for (CrankObj* x : plan[s]->obj)
        if (assigned[x->objIdx] < 0 || !plan[s]->camerasRefined) assigned[x->objIdx] = static_cast<int32_t>(s);
  };
  reindex();

  int32_t result = 1;
  // An object must be solved after the one it links to. If a member of stage 0 links into stage 2,
  // the two stages trade places, assigned is exchanged to match, and the scan goes on with the
  // moved stage at its new index. Links in a circle keep causing swaps, so a swap in the twentieth
  // pass is taken as a loop.
  bool swapped = true;
  for (int32_t pass = 0; pass < 20 && swapped; ++pass) {
    swapped = false;
    for (size_t l = 0; l < plan.size(); ++l) {
      for (size_t k = 0; k < plan[l]->obj.size(); ++k) {
        const int32_t lk = crank.LinkedObject(plan[l]->obj[k]->objIdx);
        if (lk < 0 || lk >= crank.nobj) continue;
        const int32_t s = assigned[lk];
        if (s > static_cast<int32_t>(l)) {
          std::swap(plan[l], plan[static_cast<size_t>(s)]);
          for (int32_t& a : assigned)
            if (a == static_cast<int32_t>(l))
              a = s;
            else if (a == s)
              a = static_cast<int32_t>(l);
          swapped = true;
          l = static_cast<size_t>(s);
          // Wraps to 0 at the loop's ++k, so the members of the moved stage are examined from the
          // first.
          k = static_cast<size_t>(-1);
        }
      }
    }
    if (pass == 19 && swapped) result = 0;
  }

  for (size_t s = 0; s < plan.size(); ++s) {
    CrankStage& st = *plan[s];
    if (st.camerasRefined) continue;
    bool refine = false, other = false;
    for (CrankObj* x : st.obj) {
      if (RefineMode(x->mode))
        refine = true;
      else if (SolvingMode(x->mode))
        other = true;
    }
    if (!refine || !other) continue;
    // Refined objects get a stage before the others, yet they stay in st as well, so they are
    // refined alone first and then again alongside the rest.
    auto pre = std::make_unique<CrankStage>();
    for (CrankObj* x : st.obj)
      if (RefineMode(x->mode)) pre->obj.push_back(x);
    plan.insert(plan.begin() + static_cast<std::ptrdiff_t>(s), std::move(pre));
    // Steps past the stage just pushed back, which would otherwise be split again without end.
    ++s;
  }
  return result;
}

// Solves one stage by making the rest of the crank look switched off. Modes, ignore flags and lens
// modes are saved and blanked for all objects, given back to the members as their stage allows,
// and restored for all once CreateInitialSolution returns, whether it succeeded or not. Later
// stages and StoreSolution read those fields, so an exit that skipped the restore would leave
// objects disabled.
int32_t SolveRun::RunStage(CrankStage& st) {
  for (auto& L : crank.lens) L->fovModeUsed = L->fovMode, L->fovMode = 0;
  for (auto& op : crank.obj)
    if (op) op->ignoreAsked = op->ignore, op->modeAsked = op->mode, op->ignore = 1, op->mode = SOLVE_DISABLED;
  for (CrankObj* m : st.obj) {
    m->ignore = m->ignoreAsked;
    if (m->ignore) continue;
    if (m->is_object == 0) {
      if (!st.camerasRefined) {
        m->mode = m->modeAsked;
      } else {
        // In the second stage of a split the camera already has a path from its scratch solve, so
        // its asked mode gives way to the matching refine mode.
        m->refineStage = 1;
        m->mode = m->isTripod ? SOLVE_REFINE_TRIPOD : SOLVE_REFINE;
      }
      m->cam->fovMode = m->cam->fovModeUsed;
    } else {
      m->mode = m->modeAsked;
      // A camera that takes part brings the lens mode back itself, above. With a disabled camera
      // nothing else might, so the mover does it and the field of view can still be solved.
      if (m->cam->camRec && m->cam->camRec->modeAsked == SOLVE_DISABLED) m->cam->fovMode = m->cam->fovModeUsed;
    }
  }
  // In a stage led by an independent mover the lens mode is blanked again when the camera is not
  // ignored: the lens then belongs to the camera and not to this stage.
  if (!st.obj.empty() && st.obj[0]->is_object != 0 && st.obj[0]->independent)
    for (CrankObj* m : st.obj)
      if (m->cam->fovMode != 0 && m->cam->camRec && m->cam->camRec->ignoreAsked == 0) m->cam->fovMode = 0;
  const bool ok = CreateInitialSolution();
  for (auto& L : crank.lens) L->fovMode = L->fovModeUsed;
  for (auto& op : crank.obj)
    if (op) op->ignore = op->ignoreAsked, op->mode = op->modeAsked;
  return ok ? 1 : 0;
}

int32_t SolveRun::RunStages(std::vector<std::unique_ptr<CrankStage>>& plan) {
  const size_t n = plan.size();
  for (size_t i = 0; i < n; ++i) {
    CrankStage& st = *plan[i];
    if (n > 1) {
      std::string list;
      for (CrankObj* m : st.obj) list += " " + m->text;
      if (st.camerasRefined) list += "--- cameras being refined";
      crank.Printf("Performing stage %d: %s", static_cast<int32_t>(i + 1), list.c_str());
    }
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t ok = RunStage(st);
    crank.summary.stageTimes.push_back({"stage " + std::to_string(i + 1), SecondsSince(t0)});
    // A failed stage ends the plan, since later ones may build on its result.
    if (!ok) return 0;
    if (StopWord(crank) != 0 && i + 1 < n) crank.Printf("*** Won't process any additional stages.");
  }
  return 1;
}

// ---------------------------------------------------------------- storing

int32_t SolveRun::StoreObject(int32_t r) {
  CrankObj* op = Obj(crank, r);
  if (!op) return 0;
  CrankObj& o = *op;
  const double err = std::isfinite(o.rmsErr) ? o.rmsErr : 0.0;
  crank.scene.paths.SetObjScnErr(r, err);
  // The solved size is written when it differs by more than a thousandth: 100 solved as 100.05 is
  // left alone (0.05 against 0.10005), 101 is written.
  if (std::fabs(o.wldSize - o.wldSizeAsked) > 0.001 * std::max(o.wldSize, o.wldSizeAsked) && std::isfinite(o.wldSize))
    crank.scene.objects.SetObjWorldSize(r, o.wldSize);
  const Transform P = crank.DefaultCoordinates(r);
  if (o.is_object == OBJ_IN_WLD) {
    const Transform C = o.cam && o.cam->camRec ? crank.DefaultCoordinates(o.cam->camRec->objIdx) : Transform();
    // Near-1 diagonal entries of a rotation leave no room for a turn, so three diagonals and the
    // origin are enough to recognise an identity.
    bool ident = true;
    for (int k = 0; k < 3; ++k) ident = ident && C.m[k][k] >= 0.999999999 && std::fabs(C.m[3][k]) < 1e-9;
    if (!ident)
      crank.Printf("Potential hazard: the camera for %s is being repositioned/reoriented for default constraints, even though "
             "%s may have world-mode constraints.",
             o.text.c_str(), o.text.c_str());
    crank.WriteWorldPath(r, P, C);
  } else if (o.is_object == OBJ_IN_CAM) {
    crank.WriteCamRelativePath(r, P);
  } else {
    crank.WriteCameraPath(r, P);
  }
  // The span is larger than the count when the object's frames have holes. Frames 0, 1, 2, 5 span
  // 6 but number 4, so frames 3 and 4 get a zero key. i moves along with f, which needs the frame
  // list in rising order.
  if (o.nframe > 0 && o.frames[o.nframe - 1] - o.frames[0] + 1 > o.nframe) {
    HexKey zero;
    zero.valid = SAMPLE_VALID;
    zero.keytypes = crank.options.newKeyTypes;
    for (int32_t i = 0, f = o.frames[0]; f <= o.frames[o.nframe - 1]; ++f) {
      if (i < o.nframe && o.frames[i] == f) {
        ++i;
        continue;
      }
      crank.scene.paths.SetObjPathKey(r, f, zero, HEX_SOLVE);
    }
  }
  // Filling in from the keys needs them complete, and the filter works on the filled path, so
  // these steps cannot be exchanged.
  crank.scene.paths.FillObjPathFromKeys(r, 0, 0);
  if (crank.control.WantsPostStep(POSTSTEP_FILTER)) {
    if (crank.scene.objects.GetObjFiltCtl(r) & 0x8f) crank.Printf("Be careful: filtering path of %s. This INCREASES errors.", o.text.c_str());
    PhaseFilterObjPath({crank.scene.shots, crank.scene.objects, crank.scene.paths}, r, -1, -1);
  }
  int32_t nFar = 0;
  for (auto& tp : o.trks) {
    CrankTrk& t = *tp;
    if (t.isFiller) continue;
    if (t.solvable) {
      const double d = t.trkPos.Length();
      if (!(d < 1000.0 * o.wldSize)) {  // NaN too
        crank.scene.trackerStore.SetTrkSolved(t.trkRow, Vector(0, 0, 0), 0);
        crank.unsolvedTrk.push_back(t.trkRow);
        continue;
      }
      // Read before the next line overwrites it: a tracker that was already far after the last
      // solve must not have its weight set to 0.25 again, which would undo a weight changed since.
      const int32_t wasFar = crank.scene.trackers.GetTrkGotFar(t.trkRow);
      crank.scene.trackerStore.SetTrkGotFar(t.trkRow, t.isFar);
      // The weight drops once, when the tracker turns far.
      if (t.isFar && !crank.scene.trackers.GetTrkWantFar(t.trkRow)) {
        if (!wasFar) crank.scene.trackerStore.SetTrkWeightScale(t.trkRow, 0.25);
        crank.madeFar.push_back(t.trkRow);
        ++nFar;
      }
      // A near tracker is a point and takes both the rotation and the shift; a far one is a
      // direction and must not be shifted. If P only moves by (10, 0, 0), near (1, 2, 3) becomes
      // (11, 2, 3) and far (1, 2, 3) stays.
      Vector p = t.trkPos.x * P.Row(0) + t.trkPos.y * P.Row(1) + t.trkPos.z * P.Row(2);
      if (!t.isFar) p = p + P.Origin();
      crank.scene.trackerStore.SetTrkSolved(t.trkRow, p, 1);
      crank.scene.trackerStore.SetTrkErr(t.trkRow, std::isfinite(t.trkRms) ? t.trkRms : 0.0);
    } else if (t.trkDropped && o.noFarConvert == 2) {
      crank.scene.trackerStore.SetTrkIsZWT(t.trkRow, 1);
      crank.madeZwt.push_back(t.trkRow);
    } else if (t.lateW.empty()) {
      // A late tracker the solve left out was only offered to it: no problem
      // tracker to select afterwards.
      crank.unsolvedTrk.push_back(t.trkRow);
    }
  }
  return nFar;
}

void SolveRun::StoreSolution() {
  crank.madeFar.clear(), crank.madeZwt.clear(), crank.unsolvedTrk.clear();
  // Cameras are stored in pass 0 and moving objects in pass 1, so a camera's path is in the scene
  // before the paths of objects that move relative to it.
  for (int pass = 0; pass < 2; ++pass)
    for (auto& op : crank.obj)
      if (op && !op->ignore && (op->is_object == 0) == (pass == 0)) StoreObject(op->objIdx);
  if (!crank.madeFar.empty())
    crank.Printf("**** Changed %d trackers to 'far' with reduced weight. ****", static_cast<int32_t>(crank.madeFar.size()));
  if (!crank.madeZwt.empty()) crank.Printf("**** Made %d trackers ZWT. ****", static_cast<int32_t>(crank.madeZwt.size()));

  for (auto& lp : crank.lens) {
    CrankLens& L = *lp;
    const int32_t o = L.camObj;
    // ana picks where the result goes: the main parameter's own store, or the advanced parameter
    // with its index. The store is initialised before keys are set, values that are not finite are
    // left out, and a parameter in a mode not named here writes nothing.
    auto writeParm = [&](CrankLensParm& p, bool ana) {
      if (p.pmode == ALPMODE_SHOT || p.pmode == ALPMODE_KEYED) {
        ana ? crank.scene.lensStore.InitObjAnaDist(o) : crank.scene.lensStore.InitObjAdvParm(p.index, o);
        for (const CrankLensKeyRec& k : p.keys)
          if (std::isfinite(k.value))
            ana ? crank.scene.lensStore.SetObjAnaDistKey(o, k.frame, k.value) : crank.scene.lensStore.SetObjAdvParmKey(p.index, o, k.frame, k.value);
      } else if (p.pmode == ALPMODE_PERFRAME) {
        ana ? crank.scene.lensStore.InitObjAnaDist(o) : crank.scene.lensStore.InitObjAdvParm(p.index, o);
        for (int32_t i = 0; i < L.nframe && i < static_cast<int32_t>(p.perFrame.size()); ++i)
          if (L.lensValid[i] && std::isfinite(p.perFrame[i].value))
            ana ? crank.scene.lensStore.SetObjAnaDistKey(o, L.frames[i], p.perFrame[i].value)
                : crank.scene.lensStore.SetObjAdvParmKey(p.index, o, L.frames[i], p.perFrame[i].value);
      }
    };
    auto fin = [](double v) { return std::isfinite(v); };
    if (L.lensModel != 1) {
      for (auto& p : L.parms)
        if (p) writeParm(*p, false);
    } else {
      if (L.calcLens[0] && fin(L.plainLens[0])) crank.scene.lensStore.SetObjDistort(o, L.plainLens[0]);
      if (L.calcLens[1] && fin(L.plainLens[1])) crank.scene.lensStore.SetObjCubic(o, L.plainLens[1]);
      if (L.calcLens[2] && fin(L.plainLens[2])) crank.scene.lensStore.SetObjQuartic(o, L.plainLens[2]);
      if (L.calcLens[3] && fin(L.plainLens[3]) && fin(L.plainLens[4]))
        crank.scene.lensStore.SetObjLensCenter(o, Point(L.plainLens[3], L.plainLens[4]));
      // The solver works with the signed square: -0.25 is stored as -0.5, since the root is taken
      // of 0.25 and copysign puts the minus back.
      if (L.calcLens[4] && fin(L.plainLens[5]))
        crank.scene.lensStore.SetObjSquash(o, std::copysign(std::sqrt(std::fabs(L.plainLens[5])), L.plainLens[5]));
      if (L.calcLens[5] && fin(L.plainLens[7])) crank.scene.lensStore.SetObjLensScale(o, L.plainLens[7]);
      if (L.calcLens[6] && L.plainLens[6] != 0.0 && fin(L.plainLens[6]))
        crank.scene.lensStore.SetObjLensFov(o, 2.0 * std::atan(1.0 / L.plainLens[6]));
    }
    if (L.mainParm) writeParm(*L.mainParm, true);
    if (L.rollingShutterSolved && fin(L.rollingShutter)) crank.scene.lensStore.SetObjLensAux(o, L.rollingShutter);

    if (L.fovMode == FOV_ZOOM) {
      // Each lens frame is written, solved or not. Unsolved ones are marked SAMPLE_INVALID, so
      // that the fill afterwards works from this solve's keys and not from older ones.
      for (int32_t i = 0; i < L.nframe; ++i) {
        const double a = L.lensValid[i] ? FovAngle(L, i) : 0.0;
        const bool ok = L.lensValid[i] && std::isfinite(a);
        crank.scene.paths.SetObjFovHist(o, L.frames[i], ok ? a : 0.0, ok ? SAMPLE_KEY : SAMPLE_INVALID);
      }
      crank.scene.paths.FillObjFovFromKeys(o, 0, 0);
      if (crank.control.WantsPostStep(POSTSTEP_FILTER)) PhaseFilterObjFov({crank.scene.shots, crank.scene.objects, crank.scene.paths}, o, -1, -1);
    } else if (L.fovMode == FOV_FIXED || L.fovMode == FOV_FIXED_ESTIMATE) {
      // A fixed lens has one angle, so the first valid frame speaks for all. Older samples are
      // invalidated before its key is set; otherwise the fill would find keys of an earlier solve
      // beside it.
      int32_t first = -1;
      for (int32_t i = 0; i < L.nframe && first < 0; ++i)
        if (L.lensValid[i] && std::isfinite(FovAngle(L, i))) first = i;
      if (first >= 0) {
        const int32_t shot = L.shot;
        int32_t count = std::max(L.nframe > 0 ? L.frames[L.nframe - 1] : 0, crank.scene.shots.GetShotEnd(shot) + 1);
        for (int32_t f = 0; f < count; ++f) crank.scene.paths.SetObjFovHist(o, f, M_PI / 4, SAMPLE_INVALID);
        crank.scene.paths.SetObjFovHist(o, L.frames[first], FovAngle(L, first), SAMPLE_KEY);
        crank.scene.paths.FillObjFovFromKeys(o, 0, 0);
      }
    }
    // Stereo values are written from the left lens of a linked pair, so one pair writes them once;
    // entries in modes other than 2 keep what the scene has.
    if (L.stereo == CRSTEREO_LEFT && L.camRec && L.camRec->stereoLinked)
      for (int32_t n = 0; n < 6; ++n)
        if (L.stereoMode[n] == 2 && std::isfinite(L.stereoFixed[n])) crank.scene.stereo.SetStereoValue(n, L.shot, L.stereoFixed[n]);
  }
  for (auto& op : crank.obj) {
    if (!op || op->stereo != CRSTEREO_LEFT || op->is_object != 0 || op->ignore || !op->isTripod || op->nframe == 0)
      continue;
    const int32_t d = op->cam->stereoDominance;
    crank.scene.stereo.SetStereoGeometry(op->cam->shot, op->frames[0], op->frames[op->nframe - 1], d == 0 ? 1 : d == 1 ? -1 : 0, 2,
                             1);
  }
}

// ---------------------------------------------------------------- post steps

int32_t SolveRun::SolveExtraTrackers() {
  if (StopWord(crank) == 0 && crank.control.WantsPostStep(POSTSTEP_ZWT)) {
    // The scene is scanned, not the crank, so trackers that StoreObject has just made
    // zero-weighted are included.
    std::vector<int32_t> zwt;
    for (int32_t t = 0; t < crank.scene.trackers.TrkCount(); ++t)
      if (crank.scene.trackers.GetTrkIsZWT(t)) zwt.push_back(t);
    if (!zwt.empty()) {
      Caption("Solving zero-weighted trackers.");
      std::vector<int32_t> done;
      double sum = 0.0;
      for (int32_t t : zwt) {
        // The update takes a camera, so trackers sharing one would repeat the same work; done
        // keeps the cameras already handled.
        int32_t cam = crank.scene.objects.ObjParent(crank.scene.trackers.TrkObj(t));
        if (std::find(done.begin(), done.end(), cam) == done.end()) {
          crank.scene.trackerStore.UpdateZWTrackers(cam);
          done.push_back(cam);
        }
      }
      for (int32_t t : zwt) {
        // Errors are kept in units of half the image width: 0.001 on a shot 1920 wide is 0.96
        // hpix. They are read after the updates, so the figure describes the new positions.
        const double e = crank.scene.trackers.GetTrkErr(t) * 0.5 * crank.scene.shots.ShotWidth(crank.scene.objects.ObjShot(crank.scene.trackers.TrkObj(t)));
        sum += e * e;
      }
      crank.Printf("Updated %d zero-weighted trackers, canary error %.3lf hpix.", static_cast<int32_t>(zwt.size()),
             std::sqrt(sum / zwt.size()));
    }
  }
  int32_t mocap = 0;
  for (auto& op : crank.obj)
    if (op && op->mode == SOLVE_MOCAP) ++mocap;
  if (mocap > 0 && crank.control.WantsPostStep(POSTSTEP_MOCAP) && StopWord(crank) == 0) {
    Caption("Solving individual trackers.");
    crank.Printf("Solving %d objects with individual trackers\n", mocap);
    const double rms = hooks.SolveIndividualTrackers(crank);
    crank.Printf("RMS error of %.3lf hpix on individual trackers\n", rms);
  }
  return 1;
}

int32_t SolveRun::SolveLightsFlexesTextures() {
  if (!hooks.HasDocument()) return 1;
  if (crank.control.WantsPostStep(POSTSTEP_LIGHTS) && StopWord(crank) == 0) {
    const std::vector<int32_t> locked = hooks.LockedLights();
    if (!locked.empty()) {
      Caption("Solving locked lights.");
      crank.Printf("Updating %d locked lights.", static_cast<int32_t>(locked.size()));
      for (int32_t l : locked) hooks.SolveLight(l);
    }
  }
  const int32_t flexes = hooks.FlexCount();
  if (flexes > 0 && crank.control.WantsPostStep(POSTSTEP_FLEXES) && StopWord(crank) == 0) {
    Caption("Solving flexes.");
    crank.Printf("Solving %d flexes.", flexes);
    hooks.SolveFlexes();
    for (int32_t f = 0; f < flexes && StopWord(crank) == 0; ++f)
      crank.Printf("%s: RMS error of %.3lf hpix\n", hooks.FlexName(f).c_str(), hooks.FlexError(f));
  }
  if (crank.control.WantsPostStep(POSTSTEP_TEXTURES) && StopWord(crank) == 0) {
    Caption("Recomputing textures.");
    crank.Printf("Recomputing textures...");
    if (crank.uiHook) crank.uiHook->ShowLog();
    // The word is handed over so that the computation can end early; the closing line then depends
    // on both its result and the word.
    const bool done = hooks.ComputeTextures(crank.stop);
    crank.Printf(done && StopWord(crank) == 0 ? "Texture recomputation completed." : "Texture recomputation cancelled.");
  }
  return 1;
}

int32_t SolveRun::SelectAfterSolve() {
  if (!crank.options.selectAfterSolve) return 1;
  // Selection is limited to the active object: its problem trackers after a full run, its recently
  // added ones after a stop. The old selection is cleared just when there is something to put in
  // its place.
  const int32_t a = hooks.ActiveObject();
  if (StopWord(crank) == 0) {
    int32_t n[3] = {0, 0, 0};
    const std::vector<int32_t>* lists[3] = {&crank.madeFar, &crank.madeZwt, &crank.unsolvedTrk};
    for (int k = 0; k < 3; ++k)
      for (int32_t t : *lists[k]) n[k] += crank.scene.trackers.TrkObj(t) == a;
    if (n[0] + n[1] + n[2] == 0) return 1;
    crank.scene.trackerStore.ClearTrackerSel();
    for (int k = 0; k < 3; ++k)
      for (int32_t t : *lists[k])
        if (crank.scene.trackers.TrkObj(t) == a) crank.scene.trackerStore.SetTrackerSel(t, true);
    crank.Printf("Selected %d made-Far, %d made-ZWT, and %d unsolved trackers.", n[0], n[1], n[2]);
    return 1;
  }
  int32_t count = 0;
  for (auto& op : crank.obj) {
    if (!op || op->ignore || op->objIdx != a || op->recentTrk.empty()) continue;
    crank.scene.trackerStore.ClearTrackerSel();
    for (CrankTrk* t : op->recentTrk) crank.scene.trackerStore.SetTrackerSel(t->trkRow, true), ++count;
  }
  if (count > 0) crank.Printf("Selected %d recently-added trackers.", count);
  return 1;
}
