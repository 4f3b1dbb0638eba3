// The document hooks served by the item handles: the current item over the
// tracker layer's cache calls, which it holds; the saved meshes and older
// view state of opens and saves; the mesh caches' flush.
#pragma once

#include "tracking/trkaxs.h"

class ThingDocTrackHooks final : public DocTrackHooks {
 public:
  explicit ThingDocTrackHooks(TrackingDocHooks& tracking) : tracking_(tracking) {}
  int32_t CurrentThingObject(SceneDoc& doc) override;
  void RebuildTrkCache(SceneDoc& doc) override { tracking_.RebuildTrkCache(doc); }
  void MarkTrkSelectionStale(SceneDoc& doc) override { tracking_.MarkTrkSelectionStale(doc); }
  void RaiseSelectionChangeCount() override { tracking_.RaiseSelectionChangeCount(); }

 private:
  TrackingDocHooks& tracking_;
};

class ThingDocMeshHooks final : public DocMeshHooks {
 public:
  int32_t DeDupeMeshesForSave(SceneDoc& doc) override;
  void ReloadFileMeshes(SceneDoc& doc) override;
  // Older scenes' graph-editor and main-window scratch records.
  int32_t UpgradeViewState(SceneDoc& doc, int32_t versionNumber) override;
};

class ThingDocHooks : public DocHooks {
 public:
  // Deletes every mesh cache (the program first has its views free their buffers).
  void FlushMeshCaches(SceneDoc& doc) override;
};
