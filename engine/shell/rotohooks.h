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

// Installs them under the hooks installed so far (counted; each install is
// undone by one uninstall).
void InstallRotoHooks();
void UninstallRotoHooks();
