// Message boxes for the mesh file readers, over the hooks the mesh table installed.
#pragma once

namespace zv {
class MeshFileHooks;
}
class UiHooks;

// The boxes over the mesh-file hooks below (their other answers stay); the
// lidar dialog only on ui's thread.
zv::MeshFileHooks& ProgramMeshFileHooks(zv::MeshFileHooks& below, UiHooks& ui);
