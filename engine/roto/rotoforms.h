// The roto splines' forms of the scene's hooks: spline deletion and creation,
// time shifts of spline and curve tracks, and splines rescaled for a shot's new
// aspect. Those given a form below forward their other calls to it; each is
// made once, over the first below given. The batch table installs them.
#pragma once

#include <cstdint>

#include "shots/shotsetup.h"

class DeleteHooks;
class ObjectHooks;
class SceneDoc;
class TimeShiftHooks;

// Shot set-up with the splines rescaled for a new aspect; the program's
// dialog hooks derive from it.
class RotoShotSetupHooks : public ShotSetupHooks {
 public:
  void RescaleSplinesForAspect(SceneDoc& doc, int32_t shot, double oldAspect) override;
};

DeleteHooks& RotoDeleteForm(DeleteHooks& below);
ObjectHooks& RotoObjectForm(ObjectHooks& below);
TimeShiftHooks& RotoTimeShiftForm(TimeShiftHooks& below);
ShotSetupHooks& RotoShotSetupForm();
