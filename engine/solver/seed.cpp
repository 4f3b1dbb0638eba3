/*
 * Produces the first estimate of each object and then drives the solve through growth and final
 * alignment. CreateInitialSolution seeds cameras before moving objects; SeedObject picks the
 * method from the object's solve mode, and AfterSeed tidies lens and path before the next object
 * starts. A false or zero result ends the seeding, while the shared stop word carries both user
 * stops and errors that must halt the run. Alignment works in path form and the rest of the solve
 * in solver form, so each conversion must be paired. The seeded flag keeps an object from being
 * estimated twice.
 */
#include "solver/seed.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "bundle/coordcons.h"
#include "bundle/crank.h"
#include "bundle/tripod.h"
#include "foundation/crash.h"
#include "lens/lenseng.h"
#include "solver/autoseed.h"
#include "solver/framepose.h"
#include "solver/frameposeutil.h"
#include "solver/grow.h"
#include "solver/scenesize.h"
#include "solver/seedframes.h"
#include "solver/solverun.h"
#include "solver/stereoseed.h"

namespace {

const char kNoTripodForObjects[] = "There's no tripod mode for objects, please change the solver mode.";
const char kRefineTripodUnsolved[] = "Refine Tripod, but scene has not been solved in tripod yet.";

// A crank without a stop word cannot be stopped: this does nothing and Stopped stays false.
void SetStop(Crank& c, int32_t v) {
  if (c.stop) c.stop->store(v);
}
bool Stopped(const Crank& c) { return c.stop && c.stop->load() != 0; }

// An unconstrained estimate keeps where the estimation put it (the camera of
// its first seed frame at the origin); it needs a tracker to stand on.
bool PlaceUnconstrained(Crank& c, int32_t oi) {
  for (auto& t : c.obj[oi]->trks)
    if (t->solvable) return true;
  c.Printf("%s: *** No usable trackers after seeding.", c.obj[oi]->text.c_str());
  return false;
}

// Path form, pre-alignment, solver form; 0 when the alignment failed.
int32_t AlignInPathForm(Crank& c, int32_t oi, bool all) {
  // The way back to solver form runs even when PreAlign fails, so callers find the same form on
  // either outcome. With all set, -1 is passed in place of the object row for both conversions.
  c.ToPathForm(all ? -1 : oi, -1);
  const int32_t ok = c.PreAlign(oi);
  c.ToSolverForm(all ? -1 : oi, -1);
  return ok;
}

// The ending shared by modes whose poses are already in place: without constraints there is
// nothing to align to and the seed stands.
int32_t CommonTail(Crank& c, int32_t oi) {
  if (!c.constrain) return 1;
  return AlignInPathForm(c, oi, false) ? 1 : 0;
}

// Runs after each successful seeding. Per-frame focal values of a fixed lens fold into one before
// anything else builds on them. Path locks count only while constraints are on; otherwise an angle
// path has its third angle zeroed.
void AfterSeed(Crank& c, int32_t oi) {
  CrankObj& o = *c.obj[oi];
  if (o.cam && (o.cam->fovMode == FOV_FIXED || o.cam->fovMode == FOV_FIXED_ESTIMATE)) AverageFixedFocal(*o.cam);
  if (o.HasPathLocks() && c.constrain) {
    for (int32_t i = 0; i < o.nframe; ++i) o.ApplyPathLocks(i);
  } else if (o.anglePath) {
    o.ZeroThirdAngle();
  }
}

bool Ignored(const CrankObj* o) { return !o || o->ignore; }

}  // namespace

int32_t SolveRun::ShowMessage(int32_t kind, const std::string& caption, const std::string& text) {
  // The return value is the answer to the box. Without a hook it is 1, so a warning that could be
  // declined counts as accepted and the solve goes on.
  if (crank.uiHook) return crank.uiHook->Message(kind, caption, text);
  // Quiet mode: the box is acknowledged and its text goes to the log.
  crank.Printf("%s: *** %s", caption.c_str(), text.c_str());
  return 1;
}

// ---------------------------------------------------------------- small services

int32_t SolveRun::ConstraintFreedom(int32_t objRow, int32_t f1, int32_t f2, int32_t* result) {
  const int32_t r = CoordConstraints(crank, objRow, f1, f2).CheckFreedom();
  if (result) *result = r;
  return r;
}

// Tripod modes need fewer trackers than ordinary ones. A zoom lens raises the good count from 6 to
// 7 and leaves the minimum at 4. The lens mode is read from the parent camera, or from o itself
// when it has no parent.
TrackerCounts TrackerCountThresholds(const ObjectScene& objects, const LensScene& lenses, int32_t o) {
  TrackerCounts t;
  const int32_t mode = objects.GetObjSolveMode(o);
  if (mode == SOLVE_TRIPOD || mode == SOLVE_REFINE_TRIPOD) return {3, 2, 3, 2};
  if (mode == SOLVE_MOCAP) return {1, 0, 1, 0};
  if (mode == SOLVE_GEOHTRACK) return {0, 0, 0, 0};
  const int32_t cam = objects.ObjParent(o);
  if (lenses.GetObjLensMode(cam >= 0 ? cam : o) == FOV_ZOOM) t.good = 7;
  return t;
}

// Success is -1; a result of 0 or more is a failure and tells how many seed points could be
// placed. The caller prints that number, so the two meanings must not be mixed up.
int32_t SolveRun::ChooseSeedFrame(int32_t objRow) {
  CrankObj& o = *crank.obj[objRow];
  const char* name = o.text.c_str();
  // A flag list shorter than the shot counts as unset for the frames beyond its end.
  auto noSeed = [&](int32_t j) { return j < static_cast<int32_t>(o.noSeedFrame.size()) && o.noSeedFrame[j]; };
  auto held = [&](int32_t j) { return j < static_cast<int32_t>(o.holdFrame.size()) && o.holdFrame[j]; };
  if (o.nframe <= 0) {
    crank.Printf("%s: No seed trackers? Can't seed.", name);
    return 0;
  }
  std::vector<int32_t> count(static_cast<size_t>(o.nframe), 0);
  for (auto& tp : o.trks) {
    if (!tp->isSeed) continue;
    for (int32_t j = 0; j < o.nframe && j < tp->nkeys; ++j)
      if (tp->keys[j].w != 0.0f && !noSeed(j)) ++count[static_cast<size_t>(j)];
  }
  // Takes the frame where the most seed trackers are visible, outside hold regions. The strict
  // comparison keeps the earliest on a tie: counts 3, 5, 5 select index 1.
  int32_t a = -1;
  for (int32_t j = 0; j < o.nframe; ++j)
    if (!held(j) && count[static_cast<size_t>(j)] > 0 && (a < 0 || count[static_cast<size_t>(j)] > count[static_cast<size_t>(a)]))
      a = j;
  if (a < 0) {
    crank.Printf("%s: No seed trackers? Can't seed.", name);
    return 0;
  }
  crank.Printf("%s: Using frame %d for seeding", name, crank.scene.shots.ShotFirstNumber(o.cam->shot) + o.frames[a]);
  crank.scene.paths.SetObjStartFrame(o.objIdx, o.frames[a]);
  // The end frame is the next one, or the previous one when a is the last. A single-frame shot
  // leaves it alone.
  if (o.nframe > 1) crank.scene.paths.SetObjEndFrame(o.objIdx, o.frames[a + 1 < o.nframe ? a + 1 : a - 1]);
  int32_t placed = 0;
  for (auto& tp : o.trks) {
    CrankTrk& t = *tp;
    if (!t.isSeed || a >= t.nkeys || t.keys[a].w == 0.0f || noSeed(a)) continue;
    Vector s;
    crank.scene.trackers.GetTrkSeed(s, t.trkRow);
    t.trkPos = s;
    t.solvable = 1;
    ++placed;
  }
  // Four points are the least worth trying. With three placed the function returns 3, and so it
  // does with any count whose estimation fails.
  if (placed > 3 && EstimatePaths(crank, objRow, a, -1, 0)) return -1;
  return placed;
}

// Copies the object into a TripodRecord, lets SeedTripod work on that alone, and copies the
// results back only on success.
bool SolveRun::TripodEstimate(int32_t objRow) {
  CrankObj& o = *crank.obj[objRow];
  CrankLens& L = *o.cam;
  TripodRecord rec;
  rec.name = o.text;
  rec.nFrames = o.nframe;
  const size_t nt = o.trks.size(), nf = static_cast<size_t>(o.nframe);
  // One row per tracker: with 100 frames, tracker 2 at frame 5 sits at index 205. Frames beyond a
  // tracker's keys keep weight 0 and so read as unobserved.
  rec.obsU.assign(nt * nf, 0.0), rec.obsV.assign(nt * nf, 0.0), rec.obsW.assign(nt * nf, 0.0);
  for (size_t k = 0; k < nt; ++k) {
    const CrankTrk& t = *o.trks[k];
    rec.trkName.push_back(t.name);
    for (int32_t f = 0; f < o.nframe && f < t.nkeys; ++f) {
      const size_t at = k * nf + static_cast<size_t>(f);
      rec.obsU[at] = t.keys[f].u, rec.obsV[at] = t.keys[f].v, rec.obsW[at] = t.keys[f].w;
    }
  }
  rec.worldSize = o.wldSize;
  rec.is360 = L.isVR != 0;
  rec.lensMode = L.fovMode;
  rec.baseFocal = L.fovScale;
  rec.relZoom = L.invTanHalfFov;
  if (!L.knownInvTan.empty()) rec.knownFocal = L.knownInvTan;
  rec.estimateFocal = L.fov0;
  rec.aspect = L.shotAspectRaw;
  rec.effort = crank.scene.objects.GetObjEffort(o.objIdx);
  rec.firstFrameNumber = crank.scene.shots.ShotFirstNumber(L.shot);
  rec.pathIsLocked = o.HasPathLocks();
  rec.constraintsOn = crank.constrain != 0;
  // Both callbacks hold references to locals of this function, so the record must not outlive the
  // call. This one leads to ChooseSeedFrames, which also stores the chosen frames in the scene.
  rec.choosePair = [&](int32_t& a, int32_t& b) { return ChooseSeedFrames(crank, objRow, &a, &b); };
  SolverLensEng eng;
  fpose::LensEngineAt(L, 0, eng);
  rec.undistort = [&](double focal, double& u, double& v) {
    const Point q = eng.Undistort(Point(u, v), focal);
    u = q.x, v = q.y;
  };
  const bool ok = SeedTripod(rec);
  // Printed before the result is tested, so a failed attempt still explains itself.
  for (auto& line : rec.log) crank.Printf("%s", line.c_str());
  if (!ok) return false;
  L.fovScale = rec.baseFocal;
  for (int32_t f = 0; f < L.nframe && f < static_cast<int32_t>(rec.relZoom.size()); ++f) L.invTanHalfFov[f] = rec.relZoom[f];
  for (size_t k = 0; k < nt; ++k) {
    CrankTrk& t = *o.trks[k];
    // A negative source frame means the tracker was not solved; its old position and flags stay.
    if (rec.trkSolvedFrom[k] < 0) continue;
    t.trkPos = rec.trkPos[k];
    // A tripod shot gives directions but no depth, so the trackers become far points, which the
    // scene size later places on its sphere.
    t.isFar = 1;
    t.solvable = 1;
    t.bestFrame = rec.trkSolvedFrom[k];
  }
  if (rec.keyA >= 0) {
    // The first key frame defines the coordinate system: no rotation, at the origin.
    const double I[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    o.SetRot(rec.keyA, I);
    o.SetPos(rec.keyA, Vector());
    o.RefreshAngles(rec.keyA);
    o.SetCamValid(rec.keyA, true);
    L.SetLensValid(rec.keyA, true);
    // Signed and inclusive: keys 10 and 20 give 11, keys 20 and 10 give -11.
    o.seedSpan = rec.keyB >= rec.keyA ? rec.keyB - rec.keyA + 1 : rec.keyB - rec.keyA - 1;
  }
  return true;
}

// ---------------------------------------------------------------- dispatch

int32_t SolveRun::SeedObject(int32_t objRow) {
  if (objRow < 0 || objRow >= crank.nobj || !crank.obj[objRow]) return 0;
  CrankObj& o = *crank.obj[objRow];
  if (o.seeded) return 1;
  // Set before the attempt, so a later call returns 1 at once whatever the outcome was.
  o.seeded = 1;
  const char* name = o.text.c_str();
  ZV_ASSERT(o.mode >= 0 && o.mode <= 10);
  switch (o.mode) {
    case SOLVE_AUTO: {
      if (!AutoEstimate(crank, objRow)) return 0;
      if (crank.constrain) {
        if (!AlignInPathForm(crank, objRow, false)) return 0;
      } else if (!PlaceUnconstrained(crank, objRow)) {
        return 0;
      }
      const double fuzz = crank.scene.objects.GetObjGrowth(o.objIdx).pointFuzz;
      // The setting is a percentage: 5 becomes 0.05.
      if (fuzz != 0.0) o.PointFuzz(fuzz / 100.0);
      // Needed for the unconstrained branch, which has made no conversion so far.
      crank.ToSolverForm(objRow, -1);
      return 1;
    }
    case SOLVE_REFINE:
      // The left eye loads both paths of a pair, so the right one has nothing left to do.
      if (o.stereo == CRSTEREO_RIGHT) return 1;
      if (o.stereo == CRSTEREO_LEFT) {
        crank.LoadSolvedPath(objRow);
        crank.LoadSolvedPath(o.partner);
        if (crank.constrain) {
          // Both eyes change form around the alignment, although only the left row is handed to
          // PreAlign.
          crank.ToPathForm(objRow, -1), crank.ToPathForm(o.partner, -1);
          const int32_t ok = crank.PreAlign(objRow);
          crank.ToSolverForm(objRow, -1), crank.ToSolverForm(o.partner, -1);
          if (!ok) return 0;
          if (o.partner >= 0 && o.partner < crank.nobj && crank.obj[o.partner]) crank.obj[o.partner]->seeded = 1;
        }
        return 1;
      }
      crank.LoadSolvedPath(objRow);
      return CommonTail(crank, objRow);
    case SOLVE_TRIPOD:
      if (o.is_object) {
        ShowMessage(MSGKIND_WARNING, o.text, kNoTripodForObjects);
        SetStop(crank, 1);
        return 0;
      }
      if (!TripodEstimate(objRow)) return 0;
      if (crank.constrain && !AlignInPathForm(crank, objRow, false)) return 0;
      crank.ToSolverForm(objRow, -1);
      return 1;
    case SOLVE_REFINE_TRIPOD: {
      if (o.is_object) {
        ShowMessage(MSGKIND_WARNING, o.text, kNoTripodForObjects);
        SetStop(crank, 1);
        return 0;
      }
      int32_t solved = 0;
      // Counts solved trackers in the scene, not in the crank. With one or none the user may still
      // go on; declining sets the stop word.
      for (auto& t : o.trks) solved += crank.scene.trackers.GetTrkIsSolved(t->trkRow) != 0;
      if (solved <= 1 && !ShowMessage(MSGKIND_WARNING, o.text, kRefineTripodUnsolved)) {
        SetStop(crank, 1);
        return 0;
      }
      crank.LoadSolvedPath(objRow);
      return CommonTail(crank, objRow);
    }
    case SOLVE_SEED_POINTS: {
      // Here a count means failure, see ChooseSeedFrame.
      const int32_t r = ChooseSeedFrame(objRow);
      if (r >= 0) {
        crank.Printf("%s: *** too few points(%d) for seed points mode, need 4+ very consistent or 6+ OK seed points.", name, r);
        SetStop(crank, 1);
        return 0;
      }
      return CommonTail(crank, objRow);
    }
    case SOLVE_FROM_PATH:
      crank.LoadSeedPath(objRow);
      if (o.nCamValid == 0) {
        crank.Printf("%s: *** Need a valid path with non-zero length for seed-path mode.", name);
        return 0;
      }
      return 1;
    case SOLVE_STEREO:
      if (o.stereo == CRSTEREO_RIGHT) return 1;
      if (!StereoSeed(crank, objRow)) return 0;
      return CommonTail(crank, objRow);
    // Modes without a case need no estimate of their own and count as seeded.
    default:
      return 1;
  }
}

bool SolveRun::CreateInitialSolution() {
  Caption("Creating Initial Solution");
  auto pass = [&](bool objects) {
    std::vector<int32_t> deferred;
    auto seed = [&](int32_t i) {
      if (!SeedObject(i)) return false;
      AfterSeed(crank, i);
      return !Stopped(crank);
    };
    for (int32_t i = 0; i < crank.nobj; ++i) {
      CrankObj* o = crank.obj[i].get();
      if (Ignored(o) || (o->is_object != 0) != objects) continue;
      // Objects linked to another wait until the unlinked ones of the same pass are seeded, as
      // they may depend on them.
      if (crank.LinkedObject(i) != -1) {
        deferred.push_back(i);
        continue;
      }
      if (!seed(i)) return false;
    }
    for (int32_t i : deferred)
      if (!seed(i)) return false;
    return true;
  };
  // Cameras come first because moving objects are estimated relative to them.
  if (!pass(false) || !pass(true)) return false;
  if (crank.constrainAsked) {
    Caption("Constraints post-seed check");
    for (int32_t i = 0; i < crank.nobj; ++i) {
      if (Ignored(crank.obj[i].get())) continue;
      // Compares the freedom left by the trackers active after seeding with that left by the full
      // set. A difference means some constraint has no solved tracker behind it, and growing from
      // there would miss it.
      const int32_t now = CoordConstraints(crank, i, -2).CheckFreedom();
      const int32_t all = CoordConstraints(crank, i, -1).CheckFreedom();
      if (now != all) {
        const char* name = crank.obj[i]->text.c_str();
        crank.Printf("%s: *** The initial seeding does not activate all of the constrained trackers.", name);
        crank.Printf("%s: For automatic-mode solves, be sure the constrained trackers", name);
        crank.Printf("%s: are valid on the begin and end frames.", name);
        SetStop(crank, 1);
        return false;
      }
    }
  }
  if (Stopped(crank)) return false;
  if (crank.control.WantsPostStep(POSTSTEP_GROW)) {
    Caption("Optimizing");
    GrowSolution(*this);
  }
  if (!crank.constrainAsked && crank.control.WantsPostStep(POSTSTEP_POSTALIGN)) {
    // Alignment and scene size both read constrain, so it is forced on for this block only. No
    // path may leave the block before the old value is restored.
    const int32_t keep = crank.constrain;
    crank.constrain = 1;
    for (auto& op : crank.obj)
      if (!Ignored(op.get())) op->ClearTempConstraints();
    for (int32_t i = 0; i < crank.nobj; ++i)
      if (!Ignored(crank.obj[i].get())) UpdateSceneSize(i);
    for (int32_t i = 0; i < crank.nobj; ++i) {
      CrankObj* o = crank.obj[i].get();
      if (Ignored(o)) continue;
      bool eligible = o->stereo == CRSTEREO_NONE;
      if (o->stereo == CRSTEREO_LEFT) {
        // Dominance picks one eye to lead: 0 and 2 the left, 1 and 3 the right. The other eye is
        // skipped, so a pair is aligned once.
        const int32_t d = crank.scene.stereo.GetStereoDominance(o->cam->shot);
        eligible = d == 0 || d == 2;
      } else if (o->stereo == CRSTEREO_RIGHT && o->partner >= 0 && o->partner < crank.nobj && crank.obj[o->partner]) {
        const int32_t d = crank.scene.stereo.GetStereoDominance(crank.obj[o->partner]->cam->shot);
        eligible = d == 1 || d == 3;
      }
      if (!eligible || o->mode == SOLVE_INDIRECT || o->mode == SOLVE_DISABLED || o->mode == SOLVE_MOCAP ||
          o->mode == SOLVE_GEOHTRACK)
        continue;
      AlignInPathForm(crank, i, true);
    }
    // Alignment may have moved or scaled the scene, so the sizes are measured again.
    for (int32_t i = 0; i < crank.nobj; ++i)
      if (!Ignored(crank.obj[i].get())) UpdateSceneSize(i);
    crank.constrain = keep;
  }
  // Growth and alignment report through the stop word.
  return true;
}
