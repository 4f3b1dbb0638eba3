/*
 * Starts a solve from paths that already exist, then grows it. BridgeCreateInitialSolution runs
 * cameras in its first pass and moving objects in its second, handing each to BridgeSeedObject; a
 * failure or a set stop word ends the run before growth.
 */
#include "solver/seedbridge.h"

#include "bundle/crank.h"
#include "scenedb/objattr.h"
#include "solver/grow.h"

namespace {

// Some valid frame of the loaded seed path lies away from the first one.
bool SeedPathHasLength(const CrankObj& o) {
  // Compares with the first valid frame, so a path that returns to its start still counts, while a
  // single valid frame does not.
  int32_t first = -1;
  for (int32_t i = 0; i < o.nframe; ++i) {
    if (!o.camValid[i]) continue;
    if (first < 0)
      first = i;
    else if ((o.Pos(i) - o.Pos(first)).Length() > 0.0)
      return true;
  }
  return false;
}

}  // namespace

int32_t BridgeSeedObject(Crank& c, int32_t r) {
  if (r < 0 || r >= c.nobj || !c.obj[r]) return 0;
  CrankObj& o = *c.obj[r];
  if (o.seeded) return 1;
  // Set before loading, so a failed object is not loaded again.
  o.seeded = 1;
  switch (o.mode) {
    case SOLVE_REFINE:
    case SOLVE_REFINE_TRIPOD:
      c.LoadSolvedPath(r);
      return 1;
    case SOLVE_FROM_PATH:
      if (!c.LoadSeedPath(r) || !SeedPathHasLength(o)) {
        c.Printf("%s: *** Need a valid path with non-zero length for seed-path mode.", o.text.c_str());
        return 0;
      }
      return 1;
    case SOLVE_INDIRECT:
    case SOLVE_DISABLED:
    case SOLVE_MOCAP:
    case SOLVE_GEOHTRACK:
      return 1;
    // Raises the stop word too, which halts the whole solve.
    default:
      c.Printf("%s: *** This solving mode cannot be seeded in this build.", o.text.c_str());
      if (c.stop) c.stop->store(1);
      return 0;
  }
}

bool BridgeCreateInitialSolution(Crank& c) {
  c.Caption("Creating Initial Solution");
  for (int pass = 0; pass < 2; ++pass)
    for (auto& op : c.obj) {
      if (!op || op->ignore || (pass == 0) != (op->is_object == 0)) continue;
      if (!BridgeSeedObject(c, op->objIdx)) return false;
      if (c.stop && c.stop->load() != 0) return false;
    }
  if (c.stop && c.stop->load() != 0) return false;
  if (c.phase->WantsPostStep(POSTSTEP_GROW)) {
    c.Caption("Optimizing");
    GrowSolution(c);
  }
  return true;
}
