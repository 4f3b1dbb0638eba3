#include "phases/phasehooks.h"

#include "phases/phasenode.h"
#include "phases/phaserows.h"
#include "phases/phbase.h"
#include "planar/zplnaxs.h"
#include "scene/delete.h"
#include "scene/merge.h"
#include "scene/timeshift.h"
#include "scene/upgrade.h"

namespace {

// Deleting shots, objects and trackers keeps every phase row's outputs in
// step; meshes and splines go to the hooks installed before.
class PhaseDeleteHooks final : public DeleteHooks {
 public:
  explicit PhaseDeleteHooks(DeleteHooks* prev) : prev_(prev) {}
  void RemoveTrackerFromPhases(SceneDoc& doc, int32_t tracker) override { ::RemoveTrackerFromPhases(doc, tracker); }
  void RemoveObjectFromPhases(SceneDoc& doc, int32_t o) override { ::RemoveObjectFromPhases(doc, o); }
  void RemoveShotFromPhases(SceneDoc& doc, int32_t shot) override { ::RemoveShotFromPhases(doc, shot); }
  void DeleteMesh(SceneDoc& doc, int32_t mesh) override { prev_->DeleteMesh(doc, mesh); }
  void DeleteSpline(SceneDoc& doc, int32_t spline) override { prev_->DeleteSpline(doc, spline); }
  DeleteHooks* prev_;
};

// Rows of older scenes get the parameters their kind added since.
class PhaseUpgradeHooks final : public UpgradeHooks {
 public:
  explicit PhaseUpgradeHooks(UpgradeHooks* prev) : prev_(prev) {}
  // The key frame the stored main frame is tracked from (the stored frame when
  // the tracker has no corner keys).
  int32_t PlanarRefFrame(SceneDoc& doc, int32_t tracker) override {
    const int32_t stored = prev_->PlanarRefFrame(doc, tracker);
    const int32_t key = PlnRefKeyFrame(Trk(doc), tracker, stored);
    return key >= 0 ? key : stored;
  }
  void BindGeoHMesh(SceneDoc& doc, int32_t mesh) override { prev_->BindGeoHMesh(doc, mesh); }
  int32_t UpgradePhaseParams(SceneDoc& doc, int32_t phase) override {
    // Results stored against other rows than their own are dropped first.
    const int32_t dropped = AlignPhaseRowOutputs(doc, phase);
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, phase);
    return (ph ? ph->UpgradeParams() : 0) + (dropped > 0 ? 1 : 0);
  }
  void ResetColorCurve(SceneDoc& doc, int32_t table, int32_t row, int32_t channel) override {
    prev_->ResetColorCurve(doc, table, row, channel);
  }
  UpgradeHooks* prev_;
};

// A merged-in phase arrives unsolved, without the results of its own scene.
class PhaseMergeHooks final : public MergeHooks {
 public:
  explicit PhaseMergeHooks(MergeHooks* prev) : prev_(prev) {}
  void UnsolvePhase(SceneDoc& src, int32_t phase) override { ClearPhaseRowOutputs(src, phase); }
  MergeHooks* prev_;
};

// Shifting a shot in time shifts the frame numbers and keys of the phases
// that work on it.
class PhaseTimeShiftHooks final : public TimeShiftHooks {
 public:
  explicit PhaseTimeShiftHooks(TimeShiftHooks* prev) : prev_(prev) {}
  void UnlinkFirstBlips(SceneDoc& doc, int32_t shot) override { prev_->UnlinkFirstBlips(doc, shot); }
  void RefillSplineTrack(SceneDoc& doc, int32_t spline, int32_t track) override {
    prev_->RefillSplineTrack(doc, spline, track);
  }
  void RefillCurvePoint(SceneDoc& doc, int32_t curve, int32_t j) override { prev_->RefillCurvePoint(doc, curve, j); }
  void ShiftPhaseParms(SceneDb& db, int32_t phase, int32_t shot, int32_t d) override {
    ShiftPhaseParams(db, phase, shot, d);
  }
  TimeShiftHooks* prev_;
};

PhaseDeleteHooks* gDelete = nullptr;
PhaseTimeShiftHooks* gShift = nullptr;
PhaseUpgradeHooks* gUpgrade = nullptr;
PhaseMergeHooks* gMerge = nullptr;

}  // namespace

void InstallPhaseRowHooks() {
  if (gDelete) return;
  gDelete = new PhaseDeleteHooks(&CurrentDeleteHooks());
  SetDeleteHooks(gDelete);
  gUpgrade = new PhaseUpgradeHooks(&CurrentUpgradeHooks());
  SetUpgradeHooks(gUpgrade);
  gMerge = new PhaseMergeHooks(&CurrentMergeHooks());
  SetMergeHooks(gMerge);
  gShift = new PhaseTimeShiftHooks(&CurrentTimeShiftHooks());
  SetTimeShiftHooks(gShift);
}

void UninstallPhaseRowHooks() {
  if (!gDelete) return;
  SetTimeShiftHooks(gShift->prev_);
  SetDeleteHooks(gDelete->prev_);
  SetMergeHooks(gMerge->prev_);
  SetUpgradeHooks(gUpgrade->prev_);
  delete gDelete;
  delete gUpgrade;
  delete gMerge;
  delete gShift;
  gShift = nullptr;
  gDelete = nullptr;
  gUpgrade = nullptr;
  gMerge = nullptr;
}
