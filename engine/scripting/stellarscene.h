// The rotating-camera lens solver on a camera object of the scene: the shot
// sets the frames, aspect, squeeze and width; trackers and blips are read from
// the scene, and the path, far trackers and seam links written back. Writes
// find the object and trackers again by identity, since rows shift after
// deletions and undo.
#pragma once

#include <cstdint>
#include <vector>

#include "lens/stellar.h"
#include "scenedb/ruid.h"
#include "scripting/solverscene.h"
#include "scripting/solverthing.h"

class SceneDoc;

class SceneStellarTrackers : public StellarScene {
 public:
  SceneStellarTrackers(SceneDoc& doc, int32_t object);
  int32_t TrackerCount() override;
  int32_t TrackerRow(int32_t i) override;
  int32_t TrackerLink(int32_t i) override;
  bool TrackedAt(int32_t i, int32_t frame, double& x, double& y) override;
  int32_t Blips(int32_t frame, const float*& uv, int32_t& stepBytes) override;
  void SetLink(int32_t tracker, int32_t other) override;
  void SeedPosition(int32_t frame, double pos[3]) override;
  void WritePath(const std::vector<int32_t>& frames, const std::vector<Transform>& poses) override;
  double WorldSize() override;
  void WriteFarTracker(int32_t tracker, const double p[3]) override;

 private:
  SceneDoc& doc_;
  int32_t shot_ = -1;
  RUID object_ = 0;
  int32_t objectRow_ = -1;
  TrackerRowSet set_;  // as read at construction

 public:
  const std::vector<RUID>& Ids() const { return set_.ids; }

 private:
  // The current row of a tracker read at construction, -1 when it is gone.
  int32_t CurrentRow(int32_t row) const;
  int32_t CurrentObject() const;
};

// Holds the scene side so that it exists before the solver reads it.
struct SceneStellarBase {
  SceneStellarBase(SceneDoc& doc, int32_t object) : sceneTrackers(doc, object) {}
  SceneStellarTrackers sceneTrackers;
};

class SceneStellar : private SceneStellarBase, public Stellar {
 public:
  SceneStellar(SceneDoc& doc, int32_t object, ParallelTaskPool* pool = nullptr);
  void GetTrackerIds(std::vector<int64_t>& out) const override;

 private:
  static int32_t ShotFrames(SceneDoc& doc, int32_t object);
  static int32_t ShotStart(SceneDoc& doc, int32_t object);
};

// The rotating-camera solver's script value.
class ZvxStellarThing : public ZvxSolverThing {
 public:
  ZvxStellarThing(KdvInterp* interp, int32_t object, Stellar* solver, int32_t line);
  const char* TypeName() override { return "ZvxStellar"; }
  KdvRef* Clone() override;
  Stellar* StellarSolver() const;

 protected:
  bool OwnCall(const char* name, KdvRef* const* args, int32_t argc, int32_t line, KdvHold& out) override;
};

// The camera object's "Stellar": a new rotating-camera solver on the object
// wrapped for the script.
KdvHold NewStellarThing(KdvInterp* interp, SceneDoc& doc, int32_t object, int32_t line);
