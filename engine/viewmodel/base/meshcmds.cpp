/*
 * Reads mesh files into the scene for the import, replace and reload commands. Each one settles on
 * a path, asking the user where needed, then runs the reader inside an undo group that is accepted
 * on success and abandoned on failure. The mesh caches are flushed after either outcome, and the
 * two menu commands refresh the interface as well.
 */
#include "viewmodel/base/meshcmds.h"

#include <cstdio>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "foundation/str.h"
#include "foundation/uihooks.h"
#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "mesh/qbm.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/create.h"
#include "viewmodel/base/thinghooks.h"

namespace {

// Labels and their patterns alternate, parted by bars; the patterns within one entry are parted by
// semicolons.
const char kMeshFilter[] =
    "All meshes|*.dxf;*.fbx;*.obj;*.qbm;*.xyz;*.pts|DXF File|*.dxf|Filmbox File|*.fbx|PTS Lidar File|*.pts|"
    "Wavefront OBJ File|*.obj|Zentrovue Mesh File|*.qbm|XYZ Lidar File|*.xyz";

// The reload's own list, without the program's mesh files.
const char kReloadFilter[] =
    "All meshes|*.dxf;*.fbx;*.obj;*.xyz;*.pts|DXF File|*.dxf|Filmbox File|*.fbx|PTS Lidar File|*.pts|"
    "Wavefront OBJ File|*.obj|XYZ Lidar File|*.xyz";

bool AskMeshFile(SceneDoc& doc, Str& path, const char* title, const char* filter = kMeshFilter) {
  // An empty path counts as a cancelled dialog.
  return CurrentDocHooks().AskFileName(doc, false, path, filter, title, "") && path.Len() > 0;
}

void Finish(SceneDoc& doc) {
  ::FlushMeshCaches(doc);
  // Comes after the flush, so what is refreshed does not draw from the old caches.
  CurrentCreateUiHooks().RefreshAll(doc);
}

// Reads the file into the mesh (-1: a new one) in one undo step.
bool ImportInto(SceneDoc& doc, const char* path, int32_t mesh, const char* undoName) {
  doc.BeginUndo();
  // The reader takes the index through a pointer, so it works on a local copy and the caller's
  // value stays.
  int32_t m = mesh;
  const bool ok = zv::ReadMeshFileByType(doc, path, &m);
  if (ok)
    doc.AcceptUndo(undoName);
  else
    doc.AbandonUndo();
  return ok;
}

void MeshImportCommand(SceneDoc& doc) {
  Str path;
  if (!AskMeshFile(doc, path, "Select File to Import")) return;
  if (!ImportInto(doc, path.Text(), -1, "Mesh Import"))
    UiMessageBox("Zentrovue", "Couldn't import that mesh", UIB_OK | UII_WARNING);
  Finish(doc);
}

void MeshReplaceCommand(SceneDoc& doc) {
  const ThingInfo thing = CurrentThingInfo(doc);
  if (!thing.exists || thing.mesh < 0) {
    UiMessageBox("Zentrovue", "Select one mesh to replace with a new file", UIB_OK | UII_WARNING);
    return;
  }
  // A Str of its own, so the dialog's answer does not write into the mesh row.
  Str path = MeshRow(doc, thing.mesh).Text(MESH_FILENAME);
  if (!AskMeshFile(doc, path, "Select File to Replace Existing")) return;
  if (!ImportInto(doc, path.Text(), thing.mesh, "Mesh Replace"))
    UiMessageBox("Zentrovue", "Couldn't replace that mesh", UIB_OK | UII_WARNING);
  Finish(doc);
}

}  // namespace

void ReloadMeshFromFile(SceneDoc& doc, int32_t mesh) {
  if (mesh < 0 || mesh >= zv::NMesh(doc)) return;
  Str path = MeshRow(doc, mesh).Text(MESH_FILENAME);
  if (path.Len() == 0) return;
  // Opened just to learn whether the file can be read; the reader is given the path, not this
  // handle.
  if (FILE* f = std::fopen(path.Text(), "rb")) {
    std::fclose(f);
  } else if (!AskMeshFile(doc, path, "Old file inaccessible, select new file to import", kReloadFilter)) {
    return;
  }
  doc.BeginUndo();
  int32_t m = mesh;
  if (zv::ReadMeshFileByType(doc, path.Text(), &m)) {
    // Inside the same group as the read, so one undo takes back both.
    zv::SetMeshDeDupe(doc, m, "", 0);
    doc.AcceptUndo("Reload mesh");
  } else {
    // Rolled back before the message box, so no undo group is held open while it waits for the
    // user.
    doc.AbandonUndo();
    UiMessageBox("Zentrovue", zv::MeshFileReadError(path.Text()).c_str(), UIB_OK | UII_WARNING);
  }
  ::FlushMeshCaches(doc);
}

void RegisterMeshMenuCommands() {
  RegisterMenuCommand(IDM_IMPMESH, [](SceneDoc& d, int32_t) { MeshImportCommand(d); });
  RegisterMenuCommand(IDM_IMP_REPLMESH, [](SceneDoc& d, int32_t) { MeshReplaceCommand(d); });
}

