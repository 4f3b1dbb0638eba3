/*
 * Sends whole-object moves from the item handles and from mesh alignment to the same solver
 * function, so both move the scene alike. Two static hook objects are installed together and
 * counted, so nested installs are allowed. Each Install needs its own Uninstall, and the last one
 * restores the earlier hooks.
 */
#include "shell/movehooks.h"

#include "solver/meshalign.h"
#include "solver/moveobj.h"
#include "viewmodel/thing.h"

namespace {

// The item handles' whole-object move; the rest goes to the hooks beneath.
class SceneMoveThingHooks : public ThingHooks {
 public:
  int32_t MoveObjectScene(SceneDoc& doc, int32_t object, int32_t frame, double factor, const Transform& m,
                          int32_t flags, int32_t moveMeshes) override {
    return zv::MoveObjectScene(doc, object, frame, factor, m, flags, moveMeshes);
  }
  void ReleaseMouseCapture(SceneDoc& doc) override { prev->ReleaseMouseCapture(doc); }
  void GetFlexLocalTransform(SceneDoc& doc, int32_t flex, int32_t part, int32_t frame, Transform& out) override {
    prev->GetFlexLocalTransform(doc, flex, part, frame, out);
  }
  void SetFlexLocalTransform(SceneDoc& doc, int32_t flex, int32_t part, int32_t frame, const Transform& t) override {
    prev->SetFlexLocalTransform(doc, flex, part, frame, t);
  }
  void GetFlexTrans(SceneDoc& doc, int32_t flex, int32_t frame, Transform& out) override {
    prev->GetFlexTrans(doc, flex, frame, out);
  }
  void DeleteFlex(SceneDoc& doc, int32_t flex, int32_t part) override { prev->DeleteFlex(doc, flex, part); }
  void DeleteCurve(SceneDoc& doc, int32_t curve, int32_t part) override { prev->DeleteCurve(doc, curve, part); }
  // Set on installing. The forwarding methods use it without a test, so it must point to hooks
  // before they are called.
  ThingHooks* prev = nullptr;
};

// Mesh alignment, pinning and scripts move the world through the same move.
class SceneMoveAlignHooks : public zv::MeshAlignHooks {
 public:
  int32_t MoveObjectScene(SceneDoc& doc, int32_t object, int32_t frame, double factor, const Transform& m,
                          int32_t flags, int32_t moveMeshes) override {
    return zv::MoveObjectScene(doc, object, frame, factor, m, flags, moveMeshes);
  }
};

SceneMoveThingHooks gThing;
SceneMoveAlignHooks gAlign;
zv::MeshAlignHooks* gPrevAlign = nullptr;
int32_t gInstalls = 0;

}  // namespace

void InstallMoveObjectHooks() {
  // Only the first call installs. A second pass would get gThing back as the previous hooks, and
  // its forwarding calls would then loop for ever.
  if (gInstalls++ > 0) return;
  gThing.prev = SetThingHooks(&gThing);
  gPrevAlign = zv::SetMeshAlignHooks(&gAlign);
}

void UninstallMoveObjectHooks() {
  // An uninstall with no install left does nothing, so the count never goes below zero. After two
  // installs, the first uninstall only lowers it to 1 and the second restores.
  if (gInstalls == 0 || --gInstalls > 0) return;
  // Restored in the reverse of the order of installing.
  zv::SetMeshAlignHooks(gPrevAlign);
  SetThingHooks(gThing.prev);
}
