// The mesh layer's forms of the scene hooks that concern meshes: each wraps
// the hooks installed before it and answers the mesh calls itself.
#pragma once

namespace zv {

// Installs the mesh forms of ObjHooks (MeshWorldTransform), ObjectHooks
// (CloneMesh, SetMeshParent) and DeleteHooks (DeleteMesh) over the current
// ones. Nested installs share one; the uninstall restores what was there.
void InstallMeshHooks();
void UninstallMeshHooks();

}  // namespace zv
