/*
 * Carries out the perspective view's mesh commands. PerspMeshCommand looks an id up in a table of
 * operations on a single mesh, run by RunMeshRow inside one undo group, and then in a switch of
 * individual handlers. Handlers take the mesh from PerspEditMesh, which checks the stored scene
 * value at each call, or from TargetMesh and LinkMeshes, which fall back to the current or
 * selected meshes. The view members at the end open no undo group of their own, so a caller that
 * edits through them has to wrap the call, as Convert does.
 */
#include "viewmodel/persp/persmeshcmd.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "commands/cmdids.h"
#include "foundation/str.h"
#include "foundation/timers.h"
#include "foundation/uihooks.h"
#include "mesh/meshaxs.h"
#include "mesh/meshtexture.h"
#include "mesh/meshedit.h"
#include "mesh/meshlink.h"
#include "mesh/normals.h"
#include "scene/doc.h"
#include "scene/objtab.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/rowread.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "tracking/meshlinkops.h"
#include "mesh/pinfit.h"
#include "tracking/trkaxs.h"
#include "viewmodel/persp/alignlinks.h"
#include "viewmodel/persp/paintmode.h"
#include "viewmodel/persp/perscmd.h"
#include "viewmodel/persp/perspnav.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/persp/panelhooks.h"
#include "viewmodel/base/uistate.h"

namespace {

const char kView[] = "Perspective window";

bool IsObjRow(const SceneDoc& d, int32_t o) { return o >= 0 && o < TableRows(d, A_OBJECT); }

// A lock row that is out of range counts as no lock, so the active object takes over.
int32_t ViewObject(const Perspect& v) { return IsObjRow(*v.doc, v.lockObj) ? v.lockObj : v.doc->activeObject; }
bool Locked(const Perspect& v) { return IsObjRow(*v.doc, v.lockObj); }
// The result means something only while Locked(v) holds, because the lock row is not checked here.
int32_t LockShot(const Perspect& v) {
  const SceneDoc& d = *v.doc;
  return ObjectRow(d, v.lockObj).Int(OBJ_SHOT, -1);
}

// Returns void so that a handler can refuse and leave in one statement, as in return Tell(...).
void Tell(const char* title, const char* text, bool warn = false) {
  UiMessageBox(title, text, UIB_OK | (warn ? UII_WARNING : 0));
}

// The view rebuilds its GL data of the meshes.
void Drop(Perspect& v) { ::FlushMeshCaches(*v.doc); }

// The edit mesh; else every selected mesh; else every mesh.
std::vector<int32_t> LinkMeshes(const SceneDoc& d) {
  // A valid edit mesh wins even when other meshes are selected. The list is empty only in a scene
  // without meshes, where the callers' loops do nothing.
  std::vector<int32_t> out;
  const int32_t e = PerspEditMesh(d);
  if (e >= 0) return {e};
  for (int32_t i = 0, n = zv::NMeshSelected(d); i < n; ++i) out.push_back(zv::NthSelectedMesh(d, i));
  if (out.empty())
    for (int32_t m = 0; m < zv::NMesh(d); ++m) out.push_back(m);
  return out;
}

// The rows are copied out first, so callers can change links while walking the list without asking
// the selection again.
std::vector<int32_t> SelectedVertices(const SceneDoc& d, int32_t m) {
  std::vector<int32_t> out;
  for (int32_t i = 0, n = zv::NMeshSelectedVtx(d, m); i < n; ++i) out.push_back(zv::NthSelectedVtx(d, m, i));
  return out;
}

// SetInt takes the value first and the path after it; -1 stores "no edit mesh".
void SetEditMesh(SceneDoc& d, int32_t m) { d.SetInt(m, A_SCENE, SCENE_MEDIT); }

// ---- one editing operation on one mesh ----
enum class Which : int32_t { Edit, Target };
using MeshOp = void (*)(Perspect& v, int32_t mesh);
// One table entry. Edit means the edit mesh and nothing else; Target also accepts the current mesh
// when no edit mesh is set. The label becomes the name of the undo step, and op runs inside a
// group that is already open, so it must not open its own.
struct MeshCommandRow {
  int32_t id;
  Which which;
  const char* label;
  MeshOp op;
};

// frm is not always a real frame: the table passes -1 for the rolling projection and -2, -3 and -4
// for the three shot textures.
void TexFromView(Perspect& v, int32_t m, int32_t frm) {
  MeshEdit(*v.doc, m).SetTextureObject(ViewObject(v));
  MeshEdit(*v.doc, m).SetTextureFrame(frm);
}

// A row added here is dispatched and also listed by PerspMeshCommandIds without further changes.
// The lambdas must stay free of captures, otherwise they no longer convert to the plain function
// pointer MeshOp.
const MeshCommandRow kMeshRows[] = {
    {IDM_PERSP_REMOVE_REPAIR, Which::Edit, "Remove and Repair",
     [](Perspect& v, int32_t m) { zv::RemoveAndRepair(*v.doc, m, v.ViewFrame(), v.viewXform); }},
    {IDM_PERSP_SUBDIVFAC, Which::Edit, "Subdivide facets", [](Perspect& v, int32_t m) { zv::SubdivideFacets(*v.doc, m); }},
    {IDM_PERSP_SUBDIVEDG, Which::Edit, "Subdivide edges", [](Perspect& v, int32_t m) { zv::SubdivideEdges(*v.doc, m); }},
    {IDM_PERSP_DELMESH, Which::Edit, "Delete faces", [](Perspect& v, int32_t m) { zv::DeleteSelectedFaces(*v.doc, m); }},
    {IDM_PERSP_DELMESHVTX, Which::Edit, "Delete vertices",
     [](Perspect& v, int32_t m) {
       zv::DeleteSelectedVertices(*v.doc, m);
       zv::UpdateVtxs(*v.doc, m);
       zv::UpdateTexCos(*v.doc, m);
     }},
    {IDM_PERSP_DELUNUSED, Which::Edit, "Delete unused verts.",
     [](Perspect& v, int32_t m) {
       zv::DeleteUnusedVertices(*v.doc, m);
       zv::UpdateVtxs(*v.doc, m);
       zv::UpdateTexCos(*v.doc, m);
     }},
    {IDM_PERSP_TRIANGULATE, Which::Edit, "Triangulate mesh",
     [](Perspect& v, int32_t m) { zv::TriangulateMesh(*v.doc, m, v.ViewFrame(), v.viewXform); }},
    {IDM_PERSP_PUNCHIN, Which::Edit, "Punch trackers into mesh",
     [](Perspect& v, int32_t m) {
       // All selected trackers are punched within the one undo step; RunMeshRow has already
       // refused an empty selection.
       for (const int32_t t : SelectedTrackers(*v.doc)) zv::PunchTracker(*v.doc, m, t, v.ViewFrame());
     }},
    {IDM_PERSP_SMOOTHNRM, Which::Target, "Create smooth normals",
     [](Perspect& v, int32_t m) { zv::CreateSmoothNormals(*v.doc, m); }},
    {IDM_PERSP_CLEARNRM, Which::Target, "Clear Vertex Normals", [](Perspect& v, int32_t m) { zv::ClearVtxNormals(*v.doc, m); }},
    {IDM_PERSP_CLEARTXT, Which::Target, "Clear Texture Coords", [](Perspect& v, int32_t m) { zv::ClearVtxTexCo(*v.doc, m); }},
    {IDM_PERSP_CROPTXT, Which::Target, "Crop Texture Coords", [](Perspect& v, int32_t m) { zv::CropMeshTexCos(*v.doc, m); }},
    {IDM_PERSP_ASNTEXC, Which::Target, "Assign Texture Coords",
     [](Perspect& v, int32_t m) {
       // The crop works on the coordinates the camera map has just written, so the two calls
       // cannot change places.
       zv::ApplyCameraMap(*v.doc, m, ViewObject(v), v.ViewFrame());
       zv::CropMeshTexCos(*v.doc, m);
     }},
    {IDM_PERSP_CAMOUFLAGE, Which::Target, "Rolling front project to mesh",
     [](Perspect& v, int32_t m) { TexFromView(v, m, -1); }},
    {IDM_PERSP_FROZENCAMO, Which::Target, "Frozen front project to mesh",
     [](Perspect& v, int32_t m) {
       // Unlike the rolling projection, which stores frame -1, this computes coordinates for the
       // view's present frame and stores that frame number with the mesh.
       MeshEdit(*v.doc, m).SetTextureObject(ViewObject(v));
       zv::ApplyCameraMap(*v.doc, m, ViewObject(v), v.ViewFrame());
       MeshEdit(*v.doc, m).SetTextureFrame(v.ViewFrame());
     }},
    {IDM_PERSP_TEXFROMSHOT, Which::Target, "Texture Mesh from Shot", [](Perspect& v, int32_t m) { TexFromView(v, m, -2); }},
    {IDM_PERSP_TEXFROMSHOTGRN, Which::Target, "Texture Mesh from Shot Greenscreened",
     [](Perspect& v, int32_t m) { TexFromView(v, m, -3); }},
    {IDM_PERSP_TEXFROMSHOTALP, Which::Target, "Texture Mesh from Shot with Alpha",
     [](Perspect& v, int32_t m) { TexFromView(v, m, -4); }},
    {IDM_PERSP_REVEAL, Which::Target, "Remove front projection",
     [](Perspect& v, int32_t m) {
       // Frame -1 is also what the rolling projection stores, so the object value of -1 is what
       // marks the projection as removed.
       MeshEdit(*v.doc, m).SetTextureObject(-1);
       MeshEdit(*v.doc, m).SetTextureFrame(-1);
     }},
};

void RunMeshRow(Perspect& v, const MeshCommandRow& r) {
  SceneDoc& d = *v.doc;
  const int32_t e = PerspEditMesh(d);
  // Just these two commands explain why they refuse. For the other rows a missing mesh ends the
  // command silently a few lines below. Both checks come before BeginUndo, so a refusal leaves no
  // open group.
  if (r.id == IDM_PERSP_TRIANGULATE || r.id == IDM_PERSP_PUNCHIN) {
    if (e < 0) return Tell(kView, "Must be an edit mesh active");
    if (r.id == IDM_PERSP_PUNCHIN && Trk(d).NSelected() == 0) return Tell(kView, "Must be one or more trackers selected");
  }
  const int32_t m = r.which == Which::Edit ? e : v.TargetMesh();
  if (m < 0) return;
  d.BeginUndo();
  r.op(v, m);
  d.AcceptUndo(r.label);
  // Flushed after the edit is complete, so that the views rebuild their mesh data from the final
  // state.
  Drop(v);
}

// ---- the edit mesh ----
void SetEdit(Perspect& v) {
  SceneDoc& d = *v.doc;
  // The unique_ptr takes ownership of the Thing handed out; it may be null when nothing is
  // current.
  std::unique_ptr<Thing> cur(CurrentThing(d));
  int32_t m = -1;
  if (cur && cur->Kind() == TK_MESH) cur->MeshIndex(&m);
  d.BeginUndo();
  // Works as a toggle: with edit mesh 2, a current mesh 3 becomes the edit mesh, while a current
  // mesh 2 clears it. It is also cleared when the current thing is not a mesh, since m is then
  // still -1.
  SetEditMesh(d, m >= 0 && m != PerspEditMesh(d) ? m : -1);
  d.AcceptUndo("Set Edit Mesh");
}

void ClearEdit(Perspect& v) {
  v.doc->BeginUndo();
  SetEditMesh(*v.doc, -1);
  v.doc->AcceptUndo("Clear Edit Mesh");
}

void Convert(Perspect& v) {
  v.doc->BeginUndo();
  v.ConvertTrackersToMesh();
  v.doc->AcceptUndo("Convert trackers to mesh");
}

// ---- links ----
void UpdateLinks(Perspect& v) {
  SceneDoc& d = *v.doc;
  if (!Locked(v)) return Tell("Link update", "Perspective window must be locked to camera");
  // The lock supplies the shot whose links are evaluated, which is why an unlocked view is turned
  // away above.
  const int32_t s = LockShot(v), f = v.ViewFrame();
  d.BeginUndo();
  for (const int32_t m : LinkMeshes(d)) zv::UpdateMeshFromLinks(d, m, s, f);
  d.AcceptUndo("Update vertices");
  Drop(v);
}

// The selection picks one of three ways to link: vertices with exactly one tracker, vertices
// otherwise, or trackers alone. Every refusal returns before an undo group is opened, and only a
// completed edit reaches the cache flush at the end.
void AddLinks(Perspect& v) {
  SceneDoc& d = *v.doc;
  const int32_t m = PerspEditMesh(d);
  if (m < 0) return Tell("Add links to selected vertices/trackers", "Must have an edit mesh set");
  const std::vector<int32_t> verts = SelectedVertices(d, m);
  const std::vector<int32_t> trks = SelectedTrackers(d);
  // The pairing is explicit here, so no camera lock is needed: three vertices and tracker 7 give
  // three calls that each link a vertex to 7. Vertices with no tracker, or with two or more, go to
  // the next branch, which needs the locked object and the frame.
  if (!verts.empty() && trks.size() == 1) {
    d.BeginUndo();
    for (const int32_t vx : verts) zv::SetMeshVLink(d, m, vx, trks[0]);
    d.AcceptUndo("Add Links between selected vertex/tracker");
  } else if (!verts.empty()) {
    if (!Locked(v)) return Tell("Add Link to selected vertices", "Perspective window must be locked to a camera");
    d.BeginUndo();
    zv::LinkSelectedVertices(d, Trk(d), m, v.lockObj, v.ViewFrame());
    d.AcceptUndo("Add links to selected vertices");
  } else if (!trks.empty()) {
    if (!Locked(v)) return Tell("Add Link to selected trackers", "Perspective window must be locked to a camera");
    d.BeginUndo();
    zv::LinkSelectedTrackers(d, Trk(d), m, v.lockObj, v.ViewFrame());
    d.AcceptUndo("Add links to selected trackers");
  } else {
    return Tell("Add links to selected vertices/trackers",
                "There must be vertices selected on the edit mesh, or one or more trackers selected");
  }
  Drop(v);
}

void ShowLinks(Perspect& v) {
  SceneDoc& d = *v.doc;
  // Shot -1 makes CollectLinkedTrackers accept links of every shot.
  const int32_t s = Locked(v) ? LockShot(v) : -1;
  // CollectLinkedTrackers only appends, so the list must be emptied first or trackers from the
  // previous command would flash again. Because it skips trackers already listed, one linked to
  // several meshes appears once.
  UiState(d).flash_list.clear();
  for (const int32_t m : LinkMeshes(d)) v.CollectLinkedTrackers(m, s);
  CurrentPerspClickHooks().FlashViews(d);
}

void RemoveSelLinks(Perspect& v) {
  SceneDoc& d = *v.doc;
  const int32_t m = PerspEditMesh(d);
  d.BeginUndo();
  // Without an edit mesh the selected trackers decide which links go; with one, only its selected
  // vertices do, and the tracker selection is ignored.
  if (m < 0) {
    const std::vector<int32_t> trks = SelectedTrackers(d);
    if (trks.empty())
      Tell("Remove links from selected vertices/trackers",
           "There must be vertices selected on the edit mesh, or one or more trackers selected");
    for (const int32_t t : trks) zv::RemoveTrackerLinks(d, t);
  } else {
    const int32_t s = LockShot(v);
    for (const int32_t vx : SelectedVertices(d, m)) {
      // A locked view limits the removal to its own shot; an unlocked one names no shot at all.
      if (Locked(v))
        zv::RemoveMeshVLink(d, m, vx, s);
      else
        zv::RemoveVertexLinks(d, m, vx);
    }
  }
  d.AcceptUndo("Delete links");
}

void RemoveAllLinks(Perspect& v) {
  SceneDoc& d = *v.doc;
  d.BeginUndo();
  // With no edit mesh and no selected mesh this walks every mesh in the scene. A camera lock
  // narrows the removal to one shot but does not reduce the set of meshes.
  for (const int32_t m : LinkMeshes(d)) {
    if (Locked(v))
      zv::RemoveShotLinks(d, LockShot(v), m);
    else
      zv::DeleteVLinks(d, m);
  }
  d.AcceptUndo("Delete all links on mesh");
}

void LinkAndAlign(Perspect& v) {
  SceneDoc& d = *v.doc;
  const std::vector<int32_t> trks = SelectedTrackers(d);
  // Several selected trackers are passed on as -1, the same as none.
  const int32_t t = trks.size() == 1 ? trks[0] : -1;
  Str message;
  d.BeginUndo();
  const int32_t ok = zv::AddLinkAndAlign(d, PerspEditMesh(d), t, v.ViewFrame(), message);
  // The group is opened before the outcome is known, so a failed alignment has to be abandoned,
  // not accepted.
  if (ok)
    d.AcceptUndo("Align mesh by linking");
  else
    d.AbandonUndo();
  CurrentPerspNavHooks().RedrawAll(d);
  // A message may accompany success as well; only a failure gives it the warning icon.
  if (message.Len() > 0) Tell("Align mesh by moving it, linking vertices to trackers", message.Text(), !ok);
}

// ---- strokes, pins, GeoH ----
void PaintButton(Perspect&, int32_t code) {
  // strokeEditing is shared with the density and delete commands. A double click turns it on, a
  // right click turns it off, and other notification codes leave it alone.
  if (code == PCODE_DOUBLE) strokeEditing = 1;
  if (code == PCODE_RIGHT) strokeEditing = 0;
}

// m is written only when exactly one mesh is selected; otherwise the caller's value stays.
bool SingleSelectedMesh(const SceneDoc& d, int32_t& m) {
  if (zv::NMeshSelected(d) != 1) return false;
  m = zv::NthSelectedMesh(d, 0);
  return true;
}

void Density(Perspect& v, int32_t code, double dens) {
  // A right click ends stroke editing and still goes on to set the density.
  if (code == PCODE_RIGHT) strokeEditing = 0;
  SetStrokeDensity(v, dens);
}

// The last or every stroke of the one selected mesh, the alpha rendered again.
void DeleteStrokes(Perspect& v, const char* what, bool all) {
  int32_t m = -1;
  // Tested before BeginUndo, so a mesh without strokes adds no empty undo step.
  if (!SingleSelectedMesh(*v.doc, m) || zv::NStrokes(*v.doc, m) == 0) return;
  SceneDoc& d = *v.doc;
  d.BeginUndo();
  // The check above guarantees at least one stroke, so the last index is valid: with four strokes,
  // index 3 is deleted.
  if (all)
    zv::ClearStrokes(d, m);
  else
    zv::DeleteStroke(d, m, zv::NStrokes(d, m) - 1);
  // Must follow the deletion, so that the alpha matches the strokes that are left, and must stay
  // inside the group so that undo covers both.
  zv::UpdateTextureAlpha(d, m);
  d.AcceptUndo(what);
  strokeEditing = 0;
  CurrentDocHooks().FlushMeshCaches(d);
  CurrentPerspNavHooks().RedrawAll(d);
}

void Pins(Perspect& v, bool clear) {
  const int32_t m = v.TargetMesh();
  if (m < 0) return;
  v.doc->BeginUndo();
  if (clear)
    zv::DeleteMeshPins(*v.doc, m, -1);
  else
    zv::NullPinningErrors(*v.doc, m);
  v.doc->AcceptUndo(clear ? "Clear pins" : "Null pinning errors");
}

void TexturePanel(Perspect& v) {
  if (!CurrentThreeDHooks().OpenTexturePanel(*v.doc)) CurrentPerspCmdHooks().Unavailable(v, "Open Texture Panel");
}

}  // namespace

int32_t PerspEditMesh(const SceneDoc& doc) {
  // The type test covers a scene that does not hold the value as an integer. The range test below
  // covers a stored row past the end: with three meshes, 2 is accepted and 3 reads as -1.
  if (doc.GetSafeType(A_SCENE, SCENE_MEDIT) != DT_INT) return -1;
  const int32_t m = doc.GetInt(A_SCENE, SCENE_MEDIT);
  return m >= 0 && m < zv::NMesh(doc) ? m : -1;
}

const std::vector<int32_t>& PerspMeshCommandIds() {
  // Built once, at the first call. Ids handled by the switch in PerspMeshCommand are listed by
  // hand, so a new case there needs an entry here too; the table's ids are appended by the loop.
  static const std::vector<int32_t> ids = [] {
    std::vector<int32_t> t = {IDM_PERSP_SETEDITMESH,
                              IDM_PERSP_CLEAREDIT,
                              IDM_PERSP_CONVERTMESH,
                              IDM_PERSP_TEXPAN,
                              IDM_PERSP_UPDATE_MESH_USING_LINKS,
                              IDM_PERSP_ADD_LINKS_SELECTED,
                              IDM_PERSP_SHOW_TRACKERS_LINKS,
                              IDM_PERSP_REMOVE_LINKS_SELECTED,
                              IDM_PERSP_REMOVE_ALL_LINKS_MESH,
                              IDM_PERSP_ADD_LINK_ALIGN_MESH,
                              IDM_PERSP_ALIGN_VIA_LINKS_DIALOG,
                              IDM_PERSP_PAINTDENS,
                              IDM_PERSP_PAINTSIZ,
                              IDM_PERSP_PAINTSHARP,
                              IDM_PERSP_OPAQUE,
                              IDM_PERSP_TRANSP,
                              IDM_PERSP_DELLASTSTROKE,
                              IDM_PERSP_DELALLSTROKE,
                              IDM_PERSP_NULLPINERRS,
                              IDM_PERSP_CLRPINS,
                              IDM_PERSP_JEOSOFTEN};
    for (const MeshCommandRow& r : kMeshRows) t.push_back(r.id);
    return t;
  }();
  return ids;
}

// True means that the id belongs to this set, not that anything changed: a command that refused
// with a message, or found no mesh, still answers true.
bool PerspMeshCommand(Perspect& v, int32_t id, int32_t code) {
  if (!v.doc) return false;
  for (const MeshCommandRow& r : kMeshRows)
    if (r.id == id) return RunMeshRow(v, r), true;
  switch (id) {
    case IDM_PERSP_SETEDITMESH: SetEdit(v); break;
    case IDM_PERSP_CLEAREDIT: ClearEdit(v); break;
    case IDM_PERSP_CONVERTMESH: Convert(v); break;
    case IDM_PERSP_TEXPAN: TexturePanel(v); break;
    case IDM_PERSP_UPDATE_MESH_USING_LINKS: UpdateLinks(v); break;
    case IDM_PERSP_ADD_LINKS_SELECTED: AddLinks(v); break;
    case IDM_PERSP_SHOW_TRACKERS_LINKS: ShowLinks(v); break;
    case IDM_PERSP_REMOVE_LINKS_SELECTED: RemoveSelLinks(v); break;
    case IDM_PERSP_REMOVE_ALL_LINKS_MESH: RemoveAllLinks(v); break;
    case IDM_PERSP_ADD_LINK_ALIGN_MESH: LinkAndAlign(v); break;
    case IDM_PERSP_ALIGN_VIA_LINKS_DIALOG: AlignViaLinksCommand(v); break;
    case IDM_PERSP_PAINTDENS:
    case IDM_PERSP_PAINTSIZ:
    case IDM_PERSP_PAINTSHARP: PaintButton(v, code); break;
    case IDM_PERSP_OPAQUE: Density(v, code, 1.0); break;
    case IDM_PERSP_TRANSP: Density(v, code, -1.0); break;
    case IDM_PERSP_DELLASTSTROKE: DeleteStrokes(v, "Delete last stroke", false); break;
    case IDM_PERSP_DELALLSTROKE: DeleteStrokes(v, "Delete all stroke", true); break;
    case IDM_PERSP_NULLPINERRS: Pins(v, false); break;
    case IDM_PERSP_CLRPINS: Pins(v, true); break;
    case IDM_PERSP_JEOSOFTEN: CurrentPerspCmdHooks().Unavailable(v, "GeoH Soften"); break;
    default: return false;
  }
  return true;
}

// ---- view members ----
int32_t Perspect::TargetMesh() const {
  if (!doc) return -1;
  const int32_t e = PerspEditMesh(*doc);
  if (e >= 0) return e;
  std::unique_ptr<Thing> cur(CurrentThing(*doc));
  int32_t m = -1;
  // MeshIndex fills m only for a current mesh, so any other current thing leaves the answer at -1.
  if (cur && cur->Kind() == TK_MESH) cur->MeshIndex(&m);
  return m;
}

void Perspect::CollectLinkedTrackers(int32_t mesh, int32_t shot) {
  if (!doc || mesh < 0 || mesh >= zv::NMesh(*doc)) return;
  SceneDoc& d = *doc;
  // Vertex filtering applies only to the edit mesh, and only while it has selected vertices;
  // otherwise every link of the mesh passes.
  const bool filter = mesh == PerspEditMesh(d) && zv::NMeshSelectedVtx(d, mesh) > 0;
  const int32_t nv = zv::NMeshVtx(d, mesh);
  auto passes = [&](int32_t vx) {
    if (!filter) return true;
    // The range is tested before the flag is read, so a link holding a vertex number outside the
    // mesh is dropped and not looked up.
    return vx >= 0 && vx < nv && MeshRow(d, mesh).IntAt(MESH_VTXFLG, vx, 0) != 0;
  };
  auto add = [&](int32_t t) {
    if (std::find(UiState(d).flash_list.begin(), UiState(d).flash_list.end(), t) == UiState(d).flash_list.end()) UiState(d).flash_list.push_back(t);
  };
  for (int32_t i = 0, n = zv::NVLinks(d, mesh); i < n; ++i) {
    const VertexTrackerLink k = zv::GetVLink(d, mesh, i);
    if ((shot < 0 || k.sh == shot) && passes(k.v)) add(k.tk);
  }
  for (int32_t i = 0, n = zv::NTripleLinks(d, mesh); i < n; ++i) {
    const TripleLink k = zv::GetTripleLink(d, mesh, i);
    // One selected corner is enough: a link on vertices 4, 5 and 9 passes when only 9 is selected.
    if ((shot < 0 || k.sh == shot) && (!filter || passes(k.v[0]) || passes(k.v[1]) || passes(k.v[2]))) add(k.tk);
  }
}

int32_t PerspNewTrackerMesh(SceneDoc& d) {
  const int32_t m = zv::NewMesh(d);
  // The new mesh already exists, so its own row is left out of the name comparison. With TrkMesh01
  // and TrkMesh03 taken, k = 2 is the first free number. Numbers from 100 simply print wider and
  // still fit the buffer.
  for (int32_t k = 1;; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "TrkMesh%02d", k);
    bool used = false;
    for (int32_t i = 0; i < zv::NMesh(d) && !used; ++i) {
      Str s = MeshRow(d, i).Name();
      used = i != m && std::string(s.Text()) == name;
    }
    if (!used) {
      MeshEdit(d, m).SetName(name);
      break;
    }
  }
  MeshEdit(d, m).SetType("TrackerMesh");
  MeshEdit(d, m).SetBackFaces(true);
  // The mask keeps the low 24 bits, so the value is never negative.
  MeshEdit(d, m).SetColor(static_cast<int32_t>(HiResTimer::Now() & 0xFFFFFF));
  const int32_t a = d.activeObject;
  if (IsObjRow(d, a) && !IsCamera(d, a)) zv::SetMeshParent(d, m, a);
  return m;
}

void Perspect::ConvertTrackersToMesh() {
  if (!doc) return;
  SceneDoc& d = *doc;
  TrkAxs& trk = Trk(d);
  int32_t m = PerspEditMesh(d);
  const bool old = m >= 0;
  if (!old) m = PerspNewTrackerMesh(d);
  std::vector<int32_t> trackers = SelectedTrackers(d);
  // With nothing selected, all trackers of the active object are converted.
  if (trackers.empty())
    for (int32_t i = 0, n = trk.NTrkInObj(d.activeObject); i < n; ++i) trackers.push_back(trk.NthObjTrk(d.activeObject, i));
  // Clearing the old selection leaves just the added vertices selected afterwards. A newly made
  // mesh skips both this and the selection in the loop.
  if (old) {
    zv::ClearVtxSelect(d, m);
    zv::ClearFaceSelect(d, m);
  }
  const int32_t frame = ViewFrame();
  // New vertices are numbered from the present count: a mesh with 8 vertices and trackers 4 and 9
  // gains vertices 8 and 9, linked in that order.
  int32_t c = zv::NMeshVtx(d, m);
  for (const int32_t t : trackers) {
    Vector p;
    // An unsolved tracker is placed at the origin, not skipped, so each tracker still gets its
    // vertex and link.
    if (!trk.GetTrkSolvedWorld(t, frame, p)) p = Vector();
    zv::SetMeshVtxWorld(d, m, c, p, frame);
    zv::SetMeshVLink(d, m, c, t);
    if (old) zv::SelectMeshVtx(d, m, c, true);
    ++c;
  }
  zv::UpdateVtxs(d, m);
  // The result becomes the edit mesh, so a second conversion adds to it unless the edit mesh is
  // changed in between.
  SetEditMesh(d, m);
}

int32_t Perspect::PickEditVertex(int32_t frame, const Point& point) {
  if (!doc) return -1;
  SceneDoc& d = *doc;
  const int32_t m = PerspEditMesh(d);
  if (m < 0) return -1;
  Transform toView, proj;
  ViewToScreenXform(frame, toView, &proj);
  const Transform world = zv::GetMeshWTrans(d, m, frame);
  const Vector scale = zv::GetMeshScale(d, m);
  // Points are row vectors multiplied from the left, so the transforms apply in reading order:
  // mesh to world, world to view, view to projection.
  const Transform T = world * toView * proj;
  const Vector eye = Transform::Inverse(toView).Origin();
  double big = d.GetSafeType(A_SCENE, SCENE_BIGVTXSIZ) == DT_DBL ? d.GetDouble(A_SCENE, SCENE_BIGVTXSIZ) : 0;
  // A missing or zero size falls back to 5, which gives a pick radius of 0.7 * 5 = 3.5.
  if (big == 0) big = 5;
  const double r = 0.7 * big;
  const int32_t nv = zv::NMeshVtx(d, m);
  // The mesh scale is applied to the vertex here, before the placement, and both the facing test
  // and the screen test use this same point.
  auto scaled = [&](int32_t vx) {
    const Vector p = zv::GetMeshVtx(d, m, vx);
    return Vector(p.x * scale.x, p.y * scale.y, p.z * scale.z);
  };
  // Back faces hidden: per vertex, 1 it has a face towards the camera, 2 only faces away.
  std::vector<uint8_t> faceState;
  const int32_t backFaces = MeshRow(d, m).Int(MESH_BACKF, 0);
  // When the mesh shows its back faces, faceState stays empty and the facing test in the pick loop
  // is skipped.
  if (backFaces == 0) {
    faceState.assign(static_cast<size_t>(nv), 0);
    for (int32_t f = 0, nf = zv::NMeshFace(d, m); f < nf; ++f) {
      const MeshFace face = zv::GetMeshFace(d, m, f);
      if (face.v[0] < 0 || face.v[0] >= nv || face.v[1] < 0 || face.v[1] >= nv || face.v[2] < 0 || face.v[2] >= nv)
        continue;
      const Vector A = scaled(face.v[0]) * world, B = scaled(face.v[1]) * world, C = scaled(face.v[2]) * world;
      const Vector centroid = (A + B + C) * (1.0 / 3);
      // The cross product gives the face normal from the vertex order. With the eye at the origin,
      // centroid (0, 0, 5) and normal (0, 0, -1), the dot product is -5 and the face looks towards
      // the eye. An edge-on face gives 0 and counts as facing away.
      const bool away = Dot(centroid - eye, Cross(B - A, C - A)) >= 0;
      for (const int32_t vx : face.v) {
        uint8_t& s = faceState[static_cast<size_t>(vx)];
        // One visible face is enough: 1 overwrites 2, and 2 is written only over 0, so the face
        // order does not matter. A vertex without a valid face keeps 0 and can still be picked.
        if (!away)
          s = 1;
        else if (s == 0)
          s = 2;
      }
    }
  }
  int32_t best = -1;
  double bestZ = 0;
  for (int32_t vx = 0; vx < nv; ++vx) {
    const Vector q = scaled(vx) * T;
    if (q.z <= 0) continue;  // behind the camera (or on its plane)
    const Point s = ScreenOf(q);
    const double dx = s.x - point.x, dy = s.y - point.y;
    // Strictly inside the circle: at radius 3.5 the limit is 12.25, so an offset of (2, 2) passes
    // with 8 and (3, 2) fails with 13. The negated form also rejects a NaN distance.
    if (!(dx * dx + dy * dy < r * r)) continue;
    if (!faceState.empty() && faceState[static_cast<size_t>(vx)] == 2) continue;
    // Among the vertices inside the circle the one nearest the camera wins, not the one nearest
    // the point; equal depths keep the lower index.
    if (best < 0 || q.z < bestZ) best = vx, bestZ = q.z;
  }
  return best;
}
