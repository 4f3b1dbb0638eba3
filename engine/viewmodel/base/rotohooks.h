// The roto splines behind the hooks of the layers above the roto layer:
// outlines for blip assignment and the solvers, the solve's flex step, flex
// and curve items, the sequence writer's mattes and the item selection (the
// roto layer's own forms are in roto/rotoforms.h, the views' sources beside
// the views).
#pragma once

#include <cstdint>

#include "roto/rotoforms.h"

class BlipHooks;
class SceneDoc;
class RotoHooks;
class SaveSeqHooks;
class SolveStepHooks;
class ThingHooks;
struct SplinePolygon;

// The roto forms the batch table installs. Those given a form below forward
// their other calls to it; each is made once, over the first below given.
BlipHooks& RotoBlipForm();
SaveSeqHooks& RotoSaveSeqForm(SaveSeqHooks& below);
RotoHooks& RotoThingForm();
SolveStepHooks& RotoSolveStepForm(SolveStepHooks& below);
ThingHooks& RotoFlexThingForm(ThingHooks& below);
// The outline of a roto spline at a frame as the solvers' polygon; false
// when it has none.
bool RotoSplinePolygon(SceneDoc& doc, int32_t spline, int32_t frame, double tolerance, SplinePolygon& out);
