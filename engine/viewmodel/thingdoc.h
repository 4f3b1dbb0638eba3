// The document's current-item hook served by the item handles, and the mesh
// de-duplication of saves and opens, over the tracker layer's document hooks;
// the program's document hooks derive from it.
#pragma once

#include "tracking/trkaxs.h"

class ThingDocHooks : public TrackingDocHooks {
 public:
  int32_t CurrentThingObject(SceneDoc& doc) override;
  int32_t DeDupeMeshesForSave(SceneDoc& doc) override;
  void ReloadFileMeshes(SceneDoc& doc) override;
  // Deletes every mesh cache (the program first has its views free their buffers).
  void FlushMeshCaches(SceneDoc& doc) override;
  // Older scenes' graph-editor and main-window scratch records.
  int32_t UpgradeViewState(SceneDoc& doc, int32_t versionNumber) override;
};
