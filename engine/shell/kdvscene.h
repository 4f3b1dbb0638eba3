// The script interpreter's hooks over the scene document, as batch runs
// install them: errors go to the error log, the frame global starts at the
// document's current frame.
#pragma once

#include "kodrel/interp.h"

class SceneKdvHost : public KdvHost {
 public:
  int32_t CurrentFrame(SceneDoc* doc) override;
};

void InstallSceneKdvHost();
void UninstallSceneKdvHost();
