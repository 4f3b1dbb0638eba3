// The camera view's pick forms and the sequence writer's as the batch table
// installs them over the hooks before, for tests that want one alone.
#pragma once

#include <cstdint>

#include "viewmodel/camera/cammesh.h"
#include "viewmodel/camera/camoverlay.h"
#include "viewmodel/persp/perburn.h"
#include "viewmodel/persp/saveseqmesh.h"

namespace pickforms {
struct Overlay {
  int32_t installs = 0;
  CamPickHooks* before = nullptr;
};
inline Overlay& OverlayState() {
  static Overlay state;
  return state;
}
}  // namespace pickforms

// Counted: the last uninstall puts the earlier hooks back.
inline void InstallCamOverlayPickHooks() {
  pickforms::Overlay& s = pickforms::OverlayState();
  if (s.installs++ > 0) return;
  s.before = SetCamPickHooks(&OverlayCamPickForm(CurrentCamPickHooks()));
}
inline void UninstallCamOverlayPickHooks() {
  pickforms::Overlay& s = pickforms::OverlayState();
  if (s.installs == 0 || --s.installs > 0) return;
  SetCamPickHooks(s.before);
}
// Each answers the hooks before, to be put back with their Set function.
inline CamPickHooks* InstallCamMeshPickHooks() { return SetCamPickHooks(&MeshCamPickForm(CurrentCamPickHooks())); }
inline SaveSeqHooks* InstallSaveSeqMeshHooks() { return SetSaveSeqHooks(&MeshSaveSeqForm(CurrentSaveSeqHooks())); }
inline SaveSeqHooks* InstallSaveSeqBurnHooks() { return SetSaveSeqHooks(&BurnSaveSeqForm(CurrentSaveSeqHooks())); }
