/*
 * Turns an object's solver mode into two tracker counts: modes with fixed counts return from the
 * switch, and the others go on to a lens mode test.
 */
#include "solver/trklimits.h"

#include "foundation/crash.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"

void SolveTrackerCountLimits(const SceneDb& doc, int32_t object, int32_t& good, int32_t& poor) {
  const int32_t mode = ObjAttrInt(doc, object, OBJ_SOLVEMD, SOLVE_AUTO);
  ZV_ASSERT_TEXT(mode >= 0 && mode <= SOLVE_GEOHTRACK, "solver mode in range");
  switch (mode) {
    case SOLVE_TRIPOD:
    case SOLVE_REFINE_TRIPOD: good = 3, poor = 2; return;
    case SOLVE_MOCAP: good = 1, poor = 0; return;
    case SOLVE_GEOHTRACK: good = 0, poor = 0; return;
    default: break;
  }
  // The lens mode is read from the root, while the solver mode above is the object's own.
  const int32_t root = GetObjRoot(doc, object);
  good = ObjAttrInt(doc, root, OBJ_LENSMODE, 0) == 2 ? 7 : 6;
  poor = 4;
}
