#include "phases/phasehooks.h"

#include "foundation/hookform.h"

#include "phases/phasenode.h"
#include "phases/phaserows.h"
#include "phases/phbase.h"
#include "phases/passthru.h"
#include "planar/zplnaxs.h"

namespace {

// Deleting shots, objects and trackers keeps every phase row's outputs in
// step; meshes and splines go to the hooks below.
class PhaseDeleteHooks final : public DeleteHooks {
 public:
  explicit PhaseDeleteHooks(DeleteHooks& below) : below_(below) {}
  void RemoveTrackerFromPhases(SceneDoc& doc, int32_t tracker) override { ::RemoveTrackerFromPhases(doc, tracker); }
  void RemoveObjectFromPhases(SceneDoc& doc, int32_t o) override { ::RemoveObjectFromPhases(doc, o); }
  void RemoveShotFromPhases(SceneDoc& doc, int32_t shot) override { ::RemoveShotFromPhases(doc, shot); }
  void DeleteMesh(SceneDoc& doc, int32_t mesh) override { below_.DeleteMesh(doc, mesh); }
  void DeleteSpline(SceneDoc& doc, int32_t spline) override { below_.DeleteSpline(doc, spline); }
  DeleteHooks& below_;
};

// Rows of older scenes get the parameters their kind added since.
class PhaseUpgradeHooks final : public UpgradeHooks {
 public:
  explicit PhaseUpgradeHooks(UpgradeHooks& below) : below_(below) {}
  // The key frame the stored main frame is tracked from (the stored frame when
  // the tracker has no corner keys).
  int32_t PlanarRefFrame(SceneDoc& doc, int32_t tracker) override {
    const int32_t stored = below_.PlanarRefFrame(doc, tracker);
    const int32_t key = PlnRefKeyFrame(Trk(doc), tracker, stored);
    return key >= 0 ? key : stored;
  }
  void BindGeoHMesh(SceneDoc& doc, int32_t mesh) override { below_.BindGeoHMesh(doc, mesh); }
  int32_t UpgradePhaseParams(SceneDoc& doc, int32_t phase) override {
    // Results stored against other rows than their own are dropped first.
    const int32_t dropped = AlignPhaseRowOutputs(doc, phase);
    std::unique_ptr<PhaseNode> ph = MakePhase(doc, phase);
    return (ph ? ph->UpgradeParams() : 0) + (dropped > 0 ? 1 : 0);
  }
  void ResetColorCurve(SceneDoc& doc, int32_t table, int32_t row, int32_t channel) override {
    below_.ResetColorCurve(doc, table, row, channel);
  }
  UpgradeHooks& below_;
};

// A merged-in phase arrives unsolved, without the results of its own scene.
class PhaseMergeHooks final : public MergeHooks {
 public:
  void UnsolvePhase(SceneDoc& src, int32_t phase) override { ClearPhaseRowOutputs(src, phase); }
};

// Shifting a shot in time shifts the frame numbers and keys of the phases
// that work on it.
class PhaseTimeShiftHooks final : public TimeShiftHooks {
 public:
  explicit PhaseTimeShiftHooks(TimeShiftHooks& below) : below_(below) {}
  void UnlinkFirstBlips(SceneDoc& doc, int32_t shot) override { below_.UnlinkFirstBlips(doc, shot); }
  void RefillSplineTrack(SceneDoc& doc, int32_t spline, int32_t track) override {
    below_.RefillSplineTrack(doc, spline, track);
  }
  void RefillCurvePoint(SceneDoc& doc, int32_t curve, int32_t j) override { below_.RefillCurvePoint(doc, curve, j); }
  void ShiftPhaseParms(SceneDb& db, int32_t phase, int32_t shot, int32_t d) override {
    ShiftPhaseParams(db, phase, shot, d);
  }
  TimeShiftHooks& below_;
};

// The zero-weighted re-solves solve on the pass-through phase; the rest is below's.
class PhaseTrkEditHooks final : public TrkEditHooks {
 public:
  explicit PhaseTrkEditHooks(TrkEditHooks& below) : below_(below) {}
  void Retrack(TrkAxs& axs, int32_t t, int32_t n) override { below_.Retrack(axs, t, n); }
  void SolveZwt(TrkAxs& axs, int32_t t) override { below_.SolveZwt(axs, t); }
  int32_t PlanarAvgColor(TrkAxs& axs, int32_t t, int32_t n, double rgb[3], bool use3d) override {
    return below_.PlanarAvgColor(axs, t, n, rgb, use3d);
  }
  ImgBuffer* FetchFrame(SceneDoc& doc, int32_t shot, int32_t frame) override {
    return below_.FetchFrame(doc, shot, frame);
  }
  void RedrawAll(SceneDoc& doc) override { below_.RedrawAll(doc); }
  std::unique_ptr<SolveScene> ScenePhase(SceneDoc& doc) override { return MakePassThruPhase(doc); }

 private:
  TrkEditHooks& below_;
};

}  // namespace

DeleteHooks& PhaseDeleteForm(DeleteHooks& below) { return HookFormOver<PhaseDeleteHooks>(below); }
UpgradeHooks& PhaseUpgradeForm(UpgradeHooks& below) { return HookFormOver<PhaseUpgradeHooks>(below); }
TimeShiftHooks& PhaseTimeShiftForm(TimeShiftHooks& below) { return HookFormOver<PhaseTimeShiftHooks>(below); }
TrkEditHooks& PhaseTrkEditForm(TrkEditHooks& below) { return HookFormOver<PhaseTrkEditHooks>(below); }
MergeHooks& PhaseMergeForm() {
  static PhaseMergeHooks form;
  return form;
}

PhaseForms MakePhaseForms() {
  PhaseForms f;
  f.del = std::make_unique<PhaseDeleteHooks>(CurrentDeleteHooks());
  f.upgrade = std::make_unique<PhaseUpgradeHooks>(CurrentUpgradeHooks());
  f.merge = std::make_unique<PhaseMergeHooks>();
  f.shift = std::make_unique<PhaseTimeShiftHooks>(CurrentTimeShiftHooks());
  f.edit = std::make_unique<PhaseTrkEditHooks>(CurrentTrkEditHooks());
  return f;
}
