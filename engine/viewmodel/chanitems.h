// The channel tree's object rows on the document's current item: selecting a
// camera, object or light row makes it the current item as the views pick it.
#pragma once

#include "channels/chobject.h"

// Current-item hooks of the channel tree over the selectable-item handles.
class ThingChannelItemHooks : public zv::ChannelItemHooks {
 public:
  bool IsCurrentObject(SceneDoc& doc, int32_t o) override;
  void SetCurrentObject(SceneDoc& doc, int32_t o, bool camera) override;
  void ClearCurrent(SceneDoc& doc) override;
  bool IsCurrentMesh(SceneDoc& doc, int32_t m) override;
  bool IsCurrentLight(SceneDoc& doc, int32_t l) override;
  void SetCurrentLight(SceneDoc& doc, int32_t l) override;
};

// Installs the handle form (and restores the earlier hooks); both the program
// and batch runs call these through the batch table.
void InstallChannelItemHooks();
void UninstallChannelItemHooks();
