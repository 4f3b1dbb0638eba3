// The mesh layer's forms of the scene hooks that concern meshes: each holds
// the hooks below it, which keep the rest, and answers the mesh calls itself.
#pragma once

#include <memory>

#include "scene/delete.h"
#include "scene/objects.h"
#include "scene/objtab.h"

namespace zv {

struct MeshForms {
  std::unique_ptr<ObjHooks> obj;        // MeshWorldTransform
  std::unique_ptr<ObjectHooks> object;  // CloneMesh, SetMeshParent
  std::unique_ptr<DeleteHooks> del;     // DeleteMesh
};

// Made anew over the given hooks; the batch table's mesh row installs them.
MeshForms MakeMeshForms(ObjHooks& obj, ObjectHooks& object, DeleteHooks& del);

// The same forms one by one over the form each goes over, kept for the run.
ObjHooks& MeshObjForm(ObjHooks& below);
ObjectHooks& MeshObjectForm(ObjectHooks& below);
DeleteHooks& MeshDeleteForm(DeleteHooks& below);

}  // namespace zv
