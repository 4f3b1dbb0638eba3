/*
 * Connects the scene's deletion, object, time shift and shot set-up hooks to the roto code. Spline
 * and curve calls build a temporary RotoAxs or FlexAxs on the document passed in, and the other
 * calls go on to the form below. The hook objects keep no document, at most a reference to the
 * form they were built over, so each call works on whichever document it is given.
 */
#include "roto/rotoforms.h"

#include "foundation/hookform.h"
#include "roto/flexaxs.h"
#include "roto/rotoaxs.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/timeshift.h"
#include "scenedb/schema.h"

// The hook classes sit outside the anonymous namespace so that the hook
// table names them plainly.
class RotoDeleteHooks final : public DeleteHooks {
 public:
  explicit RotoDeleteHooks(DeleteHooks& below) : below_(below) {}
  void RemoveTrackerFromPhases(SceneDoc& doc, int32_t tracker) override { below_.RemoveTrackerFromPhases(doc, tracker); }
  void RemoveObjectFromPhases(SceneDoc& doc, int32_t o) override { below_.RemoveObjectFromPhases(doc, o); }
  void RemoveShotFromPhases(SceneDoc& doc, int32_t shot) override { below_.RemoveShotFromPhases(doc, shot); }
  void DeleteMesh(SceneDoc& doc, int32_t mesh) override { below_.DeleteMesh(doc, mesh); }
  void DeleteSpline(SceneDoc& doc, int32_t spline) override {
    RotoAxs roto(doc);
    // A bad index has to return before the renumbering as well, or the selection would be adjusted
    // for a row that was never removed.
    if (spline < 0 || spline >= roto.GetSplineCount()) return;
    roto.DeleteSpline(spline);
    // RotoAxs::DeleteSpline leaves SCENE_SELSPLINE to its caller, so it is brought into line here.
    RenumberSceneRow(doc, SCENE_SELSPLINE, spline);
  }

 private:
  DeleteHooks& below_;
};

class RotoObjectHooks final : public ObjectHooks {
 public:
  explicit RotoObjectHooks(ObjectHooks& below) : below_(below) {}
  void ApplyBlipLinkDefaults(SceneDoc& doc, int32_t o) override { below_.ApplyBlipLinkDefaults(doc, o); }
  // The mode is passed on as the spline kind. Both points are the same default, which suits kinds
  // 0 and 1, as they take no points.
  int32_t NewSpline(SceneDoc& doc, int32_t shot, int32_t mode) override {
    return RotoAxs(doc).NewSpline(shot, mode, Point(), Point());
  }
  int32_t CloneMesh(SceneDoc& doc, int32_t mesh) override { return below_.CloneMesh(doc, mesh); }
  void SetMeshParent(SceneDoc& doc, int32_t mesh, int32_t o) override { below_.SetMeshParent(doc, mesh, o); }

 private:
  ObjectHooks& below_;
};

class RotoTimeShiftHooks final : public TimeShiftHooks {
 public:
  explicit RotoTimeShiftHooks(TimeShiftHooks& below) : below_(below) {}
  void UnlinkFirstBlips(SceneDoc& doc, int32_t shot) override { below_.UnlinkFirstBlips(doc, shot); }
  void RefillSplineTrack(SceneDoc& doc, int32_t spline, int32_t track) override {
    RotoAxs(doc).InterpolateSplineTrack(spline, track);
  }
  void RefillCurvePoint(SceneDoc& doc, int32_t curve, int32_t j) override { FlexAxs(doc).InterpolateCurveCP(curve, j); }
  void ShiftPhaseParms(SceneDb& db, int32_t phase, int32_t shot, int32_t d) override {
    below_.ShiftPhaseParms(db, phase, shot, d);
  }

 private:
  TimeShiftHooks& below_;
};

void RotoShotSetupHooks::RescaleSplinesForAspect(SceneDoc& doc, int32_t shot, double oldAspect) {
  RotoAxs(doc).RescaleSplinesForAspect(shot, oldAspect);
}

// The form keeps a reference to below, so below must outlive it.
DeleteHooks& RotoDeleteForm(DeleteHooks& below) { return HookFormOnce<RotoDeleteHooks>(below); }
ObjectHooks& RotoObjectForm(ObjectHooks& below) { return HookFormOnce<RotoObjectHooks>(below); }
TimeShiftHooks& RotoTimeShiftForm(TimeShiftHooks& below) { return HookFormOnce<RotoTimeShiftHooks>(below); }
ShotSetupHooks& RotoShotSetupForm() { return HookFormOnce<RotoShotSetupHooks>(); }
