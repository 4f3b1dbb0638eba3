#include "viewmodel/base/movehooks.h"

#include "geoh/jeosolve.h"
#include "mesh/meshalign.h"
#include "tracking/moveobj.h"
#include "viewmodel/base/thing.h"

namespace {

// The item handles' whole-object move; the rest goes to the hooks below.
class SceneMoveThingHooks : public ThingHooks {
 public:
  explicit SceneMoveThingHooks(ThingHooks& below) : below_(below) {}
  int32_t MoveObjectScene(SceneDoc& doc, int32_t object, int32_t frame, double factor, const Transform& m,
                          int32_t flags, int32_t moveMeshes) override {
    return zv::MoveObjectScene(doc, object, frame, factor, m, flags, moveMeshes);
  }
  void ReleaseMouseCapture(SceneDoc& doc) override { below_.ReleaseMouseCapture(doc); }
  void GetFlexLocalTransform(SceneDoc& doc, int32_t flex, int32_t part, int32_t frame, Transform& out) override {
    below_.GetFlexLocalTransform(doc, flex, part, frame, out);
  }
  void SetFlexLocalTransform(SceneDoc& doc, int32_t flex, int32_t part, int32_t frame, const Transform& t) override {
    below_.SetFlexLocalTransform(doc, flex, part, frame, t);
  }
  void GetFlexTrans(SceneDoc& doc, int32_t flex, int32_t frame, Transform& out) override {
    below_.GetFlexTrans(doc, flex, frame, out);
  }
  void DeleteFlex(SceneDoc& doc, int32_t flex, int32_t part) override { below_.DeleteFlex(doc, flex, part); }
  void DeleteCurve(SceneDoc& doc, int32_t curve, int32_t part) override { below_.DeleteCurve(doc, curve, part); }

 private:
  ThingHooks& below_;
};

// Mesh alignment, pinning and scripts move the world through the same move;
// a pinned hierarchy object's hierarchy is solved again at the pin frame.
class SceneMoveAlignHooks : public zv::MeshAlignHooks {
 public:
  int32_t MoveObjectScene(SceneDoc& doc, int32_t object, int32_t frame, double factor, const Transform& m,
                          int32_t flags, int32_t moveMeshes) override {
    return zv::MoveObjectScene(doc, object, frame, factor, m, flags, moveMeshes);
  }
  int32_t GeoHTrackFrame(SceneDoc& doc, int32_t obj, int32_t frame) override {
    return ::GeoHTrackFrame(doc, obj, frame, -99, true);
  }
};

}  // namespace

ThingHooks& SceneMoveThingForm(ThingHooks& below) {
  // Made once over the first below (the program runs the batch table once).
  static SceneMoveThingHooks hooks(below);
  return hooks;
}

zv::MeshAlignHooks& SceneMoveAlignForm() {
  static SceneMoveAlignHooks hooks;
  return hooks;
}
