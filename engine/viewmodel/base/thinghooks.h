// The executor's current-item hooks served by the item handles; the program
// and batch runs install them as they stand.
#pragma once

#include "commands/ctlcmd.h"

class ThingControlHooks final : public ControlThingHooks {
 public:
  ThingInfo CurrentThing(SceneDoc& doc) override;
  void SetCurrentObjectThing(SceneDoc& doc, int32_t object, bool moving) override;
  void ToggleCurrentThingShown(SceneDoc& doc) override;
  bool SetCurrentThingShown(SceneDoc& doc, bool shown) override;
  void ReloadMesh(SceneDoc& doc, int32_t mesh) override;
  void ToggleMeshesFar(SceneDoc& doc, const std::vector<int32_t>& meshes) override;
};

// What the executor's hooks answer, for forms that cannot derive from them.
ThingInfo CurrentThingInfo(SceneDoc& doc);
void MakeObjectCurrent(SceneDoc& doc, int32_t object, bool moving);
void ToggleCurrentShown(SceneDoc& doc);
// The current item's object when it is a camera or moving object, else -1.
int32_t CurrentItemObject(SceneDoc& doc);
