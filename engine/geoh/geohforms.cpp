#include "geoh/geohforms.h"

#include <memory>

#include "foundation/hookform.h"
#include "geoh/geohnode.h"
#include "geoh/geohnorm.h"
#include "geoh/geohops.h"
#include "geoh/geohview.h"
#include "geoh/jeosolve.h"
#include "mesh/gmcache.h"
#include "scene/geohkeys.h"
#include "scene/upgrade.h"
#include "tracking/moveobj.h"

using zv::MoveObjHooks;

namespace {

// Skinned meshes bend with their hierarchy in the drawing caches.
class GeoHSkinHooks final : public GMSkinHooks {
 public:
  void DeformSkinned(SceneDoc& doc, int32_t mesh, int32_t frame, double* xyz, float* xyzF, int32_t count) override {
    static_assert(sizeof(Vector) == 3 * sizeof(double) && sizeof(FVector) == 3 * sizeof(float));
    if (xyz) DeformGeoHMesh(doc, mesh, frame, reinterpret_cast<Vector*>(xyz), count);
    if (xyzF) DeformGeoHMeshF(doc, mesh, frame, reinterpret_cast<FVector*>(xyzF), count);
  }
};

// Older scenes' skinned meshes get their weights normalised across the
// joints, the parent taking the rest; the rest goes to the layer below.
class GeoHUpgradeHooks final : public UpgradeHooks {
 public:
  explicit GeoHUpgradeHooks(UpgradeHooks& below) : prev(&below) {}
  int32_t PlanarRefFrame(SceneDoc& doc, int32_t tracker) override { return prev->PlanarRefFrame(doc, tracker); }
  void BindGeoHMesh(SceneDoc& doc, int32_t mesh) override { NormalizeGeoHMeshWeights(doc, mesh, true); }
  int32_t UpgradePhaseParams(SceneDoc& doc, int32_t phase) override { return prev->UpgradePhaseParams(doc, phase); }
  void ResetColorCurve(SceneDoc& doc, int32_t table, int32_t row, int32_t channel) override {
    prev->ResetColorCurve(doc, table, row, channel);
  }
  UpgradeHooks* prev = nullptr;
};

// A moved object's hierarchy children are scaled with it and solved again;
// the hierarchy tools re-solve what they changed.
class GeoHMoveObjHooks final : public MoveObjHooks {
 public:
  void ScaleGeoH(SceneDoc& doc, int32_t child, double x) override { ::ScaleGeoH(doc, child, x); }
  int32_t GeoHTrackFrame(SceneDoc& doc, int32_t obj, int32_t frame, int32_t direction) override {
    return ::GeoHTrackFrame(doc, obj, frame, direction, true);
  }
};

// The channel tree's joint values: the hierarchy set up from the paths at the
// frame; edits pose the joint by its path (flag 1: lock children).
class GeoHJointEval final : public GeoHJointHooks {
 public:
  bool EvalGeoHJoint(SceneDoc& doc, int32_t o, int32_t frame, GeoHJointPose& out) override {
    std::unique_ptr<GeoHNode> root;
    GeoHNode* n = BuildGeoHierarchy(doc, o, root);
    if (!n) return false;
    root->SetupCamera(frame, true);
    root->ReadPose(frame, true);
    root->PoseFromChannels(true);
    for (int32_t i = 0; i < 6; ++i) out.params[i] = n->working[i];
    out.world = n->world.Origin();
    out.camera = n->cameraPose.Origin();
    return true;
  }
  int32_t SetGeoHChannelValue(SceneDoc& doc, int32_t o, int32_t mode, int32_t i, int32_t frame, double value,
                              int32_t flags) override {
    return ::SetGeoHChannelValue(doc, mode, i, o, frame, value, (flags & 1) != 0);
  }
};

}  // namespace

UpgradeHooks& GeoHUpgradeForm(UpgradeHooks& below) { return HookFormOver<GeoHUpgradeHooks>(below); }
GMSkinHooks& GeoHSkinForm() {
  static GeoHSkinHooks form;
  return form;
}
MoveObjHooks& GeoHMoveObjForm() {
  static GeoHMoveObjHooks form;
  return form;
}
GeoHJointHooks& GeoHJointForm() {
  static GeoHJointEval form;
  return form;
}

// The frame loop tracks the hierarchies after the trackers; its direction 2
// (either) takes the scene's.
int32_t GeoHTrackAfterTrackers(SceneDoc& doc, int32_t frame, int32_t dir) {
  return GeoHTrackAll(doc, frame, dir == 2 ? -99 : dir);
}

