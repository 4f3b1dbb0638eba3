/*
 * Forwards path, lens and solution calls to the solver's own methods, and turns a pose into
 * rotation lock angles close to those already stored. The forwarders add no checks of their own.
 */
#include "solver/crankops.h"

#include "bundle/poseform.h"
#include "bundle/solvescene.h"
#include "scene/delete.h"
#include "scene/objpath.h"
#include "solver/scenesize.h"
#include "solver/solverun.h"

void CrankObj::ReapplyPathLocks(int32_t frameIdx) { ApplyPathLocks(frameIdx); }

void CrankObj::ReapplyTripodPath() { ZeroThirdAngle(); }

void SolveRun::ParamsToPoses(int32_t objRow, int32_t frameIdx) { crank.ToPathForm(objRow, frameIdx); }
void SolveRun::PosesToParams(int32_t objRow, int32_t frameIdx) { crank.ToSolverForm(objRow, frameIdx); }

void SolveRun::ReloadObject(int32_t objRow) { crank.LoadSolvedPath(objRow); }

void SolveRun::WriteSolution() { StoreSolution(); }

void SolveRun::PostSolveUpdates() { SolveLightsFlexesTextures(); }

void AverageFixedFov(CrankLens& lens) { AverageFixedFocal(lens); }

void RotateTargetFromPose(double* entry, const Transform& pose, int32_t kind) {
  HexKey k, ref;
  TransformToHexKey(pose, kind == POSE_CAMERA, k);
  // The entry's old angles must be read before they are overwritten, since the unwrapping takes
  // them as its reference.
  ref.tilt = entry[0], ref.pan = entry[1], ref.roll = entry[2];
  UnwrapHexKeyAngles(k, ref, kind == POSE_CAMERA);
  entry[0] = k.tilt, entry[1] = k.pan, entry[2] = k.roll;
}
