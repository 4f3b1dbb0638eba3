// Message boxes for the mesh file readers, over the hooks the mesh table installed.
#pragma once

namespace zv {
class MeshFileHooks;
}

// The boxes over the mesh-file hooks below (their other answers stay), made
// once over the first below given.
zv::MeshFileHooks& ProgramMeshFileHooks(zv::MeshFileHooks& below);
