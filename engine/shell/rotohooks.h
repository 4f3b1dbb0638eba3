// The roto splines behind the engine's hooks: outlines for blip assignment,
// the solvers and the camera views, spline deletion and creation, time
// shifts, aspect changes, the sequence writer's mattes and the item
// selection.
#pragma once

#include "shots/shotsetup.h"

// Shot set-up with the splines rescaled for a new aspect; the program's
// dialog hooks derive from it.
class RotoShotSetupHooks : public ShotSetupHooks {
 public:
  void RescaleSplinesForAspect(SceneDoc& doc, int32_t shot, double oldAspect) override;
};

class BlipHooks;
class CamRotoSource;
class DeleteHooks;
class ObjectHooks;
class PerspFlexSource;
class RotoHooks;
class SaveSeqHooks;
class SolveStepHooks;
class SolverOutlineHooks;
class ThingHooks;
class TimeShiftHooks;
namespace zv {
class TextureHooks;
}

// The roto forms the batch table installs. Those given a form below forward
// their other calls to it; each is made once, over the first below given.
BlipHooks& RotoBlipForm();
SolverOutlineHooks& RotoSolverOutlineForm();
DeleteHooks& RotoDeleteForm(DeleteHooks& below);
ObjectHooks& RotoObjectForm(ObjectHooks& below);
TimeShiftHooks& RotoTimeShiftForm(TimeShiftHooks& below);
SaveSeqHooks& RotoSaveSeqForm(SaveSeqHooks& below);
ShotSetupHooks& RotoShotSetupForm();
CamRotoSource& RotoCamForm();
RotoHooks& RotoThingForm();
zv::TextureHooks& RotoTextureForm();
PerspFlexSource& RotoPerspFlexForm();
SolveStepHooks& RotoSolveStepForm(SolveStepHooks& below);
ThingHooks& RotoFlexThingForm(ThingHooks& below);
