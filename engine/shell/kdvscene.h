// The script interpreter's hooks over the scene document, as batch runs
// install them: errors go to the error log, the frame global starts at the
// document's current frame, the axis transforms follow the scene's axis mode.
#pragma once

#include "kodrel/interp.h"

class SceneKdvHost : public KdvHost {
 public:
  int32_t CurrentFrame(SceneDoc* doc) override;
  // The axis rows of the solver; -1 is the document's own axis mode.
  int32_t AxisXforms(SceneDoc* doc, int32_t mode, Transform* userToInternal, Transform* internalToUser) override;
};

void InstallSceneKdvHost();
void UninstallSceneKdvHost();
