// The script interpreter's hooks over the scene document, as batch runs
// install them (the program's form holds them): errors go to the error log,
// every full interpreter starts with the scene globals, the axis transforms
// follow the scene's axis mode, a run's queued deletions reach the scene, and
// a batch job's cancel (its progress's) stops the job's scripts.
#pragma once

#include "kodrel/interp.h"

class SceneKdvHost : public KdvHost {
 public:
  int32_t CurrentFrame(SceneDoc* doc) override;
  void RegisterSceneGlobals(KdvInterp& interp, bool minimal) override;
  void ApplyDeletions(KdvInterp& interp) override;
  void Poll(KdvInterp& interp) override;
  // The axis rows of the solver; -1 is the document's own axis mode.
  int32_t AxisXforms(SceneDoc* doc, int32_t mode, Transform* userToInternal, Transform* internalToUser) override;
  // The folder preference "Scripts".
  std::string SystemScriptFolder() override;
};
