// The document's current-item hook served by the item handles, and the mesh
// de-duplication of saves and opens; the tracker calls go to the tracker
// layer's document hooks, which it holds.
#pragma once

#include "tracking/trkaxs.h"

class ThingDocHooks : public DocHooks {
 public:
  explicit ThingDocHooks(TrackingDocHooks& tracking) : tracking_(tracking) {}
  int32_t CurrentThingObject(SceneDoc& doc) override;
  int32_t DeDupeMeshesForSave(SceneDoc& doc) override;
  void ReloadFileMeshes(SceneDoc& doc) override;
  // Deletes every mesh cache (the program first has its views free their buffers).
  void FlushMeshCaches(SceneDoc& doc) override;
  // Older scenes' graph-editor and main-window scratch records.
  int32_t UpgradeViewState(SceneDoc& doc, int32_t versionNumber) override;
  void RebuildTrkCache(SceneDoc& doc) override { tracking_.RebuildTrkCache(doc); }
  void MarkTrkSelectionStale(SceneDoc& doc) override { tracking_.MarkTrkSelectionStale(doc); }
  void RaiseSelectionChangeCount() override { tracking_.RaiseSelectionChangeCount(); }

 private:
  TrackingDocHooks& tracking_;
};
