// The straight-line lens solver on a camera object of the scene, and its
// script value. The lines come from the script; the scene gives the shot's
// frame and the object's trackers (for the shared tracker operations).
#pragma once

#include <cstdint>
#include <vector>

#include "kodrel/interp.h"
#include "lens/strait.h"
#include "scenedb/ruid.h"
#include "scripting/solverthing.h"

class SceneDoc;

class SceneStrait : public Strait {
 public:
  SceneStrait(SceneDoc& doc, int32_t object);
  // The object's tracker list as it is now; empty when the object is gone.
  void GetTrackers(std::vector<int32_t>& out) const override;
  void GetTrackerIds(std::vector<int64_t>& out) const override;

 private:
  SceneDoc& doc_;
  RUID objectId_ = 0;
  int32_t object_;
};

class ZvxStraitThing : public ZvxSolverThing {
 public:
  ZvxStraitThing(KdvInterp* interp, int32_t object, Strait* solver, int32_t line);
  const char* TypeName() override { return "ZvxStrait"; }
  KdvRef* Clone() override;
  Strait* StraitSolver() const;
};

// The camera object's "Strait": a new line solver on the object wrapped for the script.
KdvHold NewStraitThing(KdvInterp* interp, SceneDoc& doc, int32_t object, int32_t line);
