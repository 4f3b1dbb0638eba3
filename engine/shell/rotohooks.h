// The roto splines behind the hooks of the layers above the roto layer:
// outlines for blip assignment, the solvers and the camera views, the
// sequence writer's mattes and the item selection (the roto layer's own forms
// are in roto/rotoforms.h).
#pragma once

#include "roto/rotoforms.h"

class BlipHooks;
class CamRotoSource;
class PerspFlexSource;
class RotoHooks;
class SaveSeqHooks;
class SolveStepHooks;
class SolverOutlineHooks;
class ThingHooks;
namespace zv {
class TextureHooks;
}

// The roto forms the batch table installs. Those given a form below forward
// their other calls to it; each is made once, over the first below given.
BlipHooks& RotoBlipForm();
SolverOutlineHooks& RotoSolverOutlineForm();
SaveSeqHooks& RotoSaveSeqForm(SaveSeqHooks& below);
CamRotoSource& RotoCamForm();
RotoHooks& RotoThingForm();
zv::TextureHooks& RotoTextureForm();
PerspFlexSource& RotoPerspFlexForm();
SolveStepHooks& RotoSolveStepForm(SolveStepHooks& below);
ThingHooks& RotoFlexThingForm(ThingHooks& below);
