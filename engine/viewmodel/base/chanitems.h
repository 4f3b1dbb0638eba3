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
