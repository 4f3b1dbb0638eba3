/*
 * Cuts faces out of one mesh with a lasso, recomputing the whole cut at each drag step. The press
 * picks the mesh, projects its vertices once into projCache and opens the undo step with a mark.
 * Each drag rolls back to that mark, tests the projected vertices against the grown lasso and
 * writes a new face list. The release removes the vertices left unused and accepts the step, while
 * a cancel abandons it.
 */
#include "viewmodel/meshbrush.h"

#include "mesh/meshaxs.h"
#include "mesh/meshedit.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scenedb/node.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"
#include "viewmodel/camlasso.h"
#include "viewmodel/jeomodes.h"
#include "viewmodel/permodes.h"
#include "viewmodel/persmeshcmd.h"
#include "viewmodel/perspmesh.h"
#include "viewmodel/perspnav.h"
#include "viewmodel/thing.h"

namespace {

void RedrawAll(Perspect& v) {
  if (v.doc) CurrentPerspNavHooks().RedrawAll(*v.doc);
}

// Tests the mesh list itself before counting or indexing it, so any row number may be passed,
// including -1.
bool IsMeshRow(const SceneDoc& d, int32_t m) {
  return m >= 0 && d.GetSafeType(A_MESH) == DT_NOD && m < d.GetCount(A_MESH) && d.GetSafeType(A_MESH, m) == DT_NOD;
}

// The edit mesh, else the one selected mesh, else -1.
int32_t CutMesh(SceneDoc& d) {
  const int32_t m = PerspEditMesh(d);
  if (IsMeshRow(d, m)) return m;
  // With two or more meshes selected there is no clear target, so the answer is -1 and the press
  // does nothing.
  if (zv::NMeshSelected(d) != 1) return -1;
  for (int32_t r = 0, n = d.GetSafeType(A_MESH) == DT_NOD ? d.GetCount(A_MESH) : 0; r < n; ++r)
    if (IsMeshRow(d, r) && zv::IsMeshSelected(d, r)) return r;
  return -1;
}

void AddLassoPoint(Perspect& v, std::vector<Point>& lasso, const Point& p) {
  lasso.push_back(p);
  MakeLassoRect(lasso, -1, v.doc ? v.doc->rectangular_lasso : 0);
}

}  // namespace

// Defined here rather than in the header, where PEMVBuffer is only declared: unique_ptr needs the
// complete type to delete it.
LightsaberLassoPMode::LightsaberLassoPMode() = default;
LightsaberLassoPMode::~LightsaberLassoPMode() = default;

int32_t LightsaberLassoPMode::ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  // A shift press changes only the selection, in an undo step closed before returning; the 0 means
  // that no lasso starts.
  if (keys & PMK_SHIFT) {
    d.BeginUndo();
    if (picked && picked->Kind() == TK_MESH) {
      MeshThing t(d, picked->Index());
      SetCurrentThing(d, &t);
      d.AcceptUndo("Select mesh");
    } else {
      TrkAxs& trk = Trk(d);
      if (trk.NSelected() > 0) trk.ClearTrkSelection();
      if (zv::NMeshSelected(d) > 0) zv::ClearMeshSelection(d);
      ClearCurrentThing(d);
      d.AcceptUndo("Clear selection");
    }
    RedrawAll(v);
    return 0;
  }
  mesh = CutMesh(d);
  if (mesh < 0) return 0;
  lastX = x, lastY = y;
  projCache = std::make_unique<PEMVBuffer>(v);
  projCache->pool = pool;
  // Comes before PModeBegin, so a failed projection returns with no undo step open.
  if (!projCache->Render(mesh, v.ViewFrame(), true)) {
    projCache.reset();
    return 0;
  }
  v.lassoPoints.clear();
  lasso.clear();
  v.moved = 1;
  PModeBegin(v.doc, undo);
  // Cleared ahead of the mark, so the rollback in Drag does not bring the old vertex and face
  // selections back.
  zv::ClearVtxSelect(d, mesh);
  zv::ClearFaceSelect(d, mesh);
  PModeMark(v.doc, undo);
  RedrawAll(v);
  return 1;
}

int32_t LightsaberLassoPMode::Drag(Perspect& v, int32_t x, int32_t y, int32_t, int32_t) {
  if (!v.doc || !undo || !projCache) return 0;
  SceneDoc& d = *v.doc;
  AddLassoPoint(v, v.lassoPoints, v.PixelRay(x, y));
  AddLassoPoint(v, lasso, Point(x, y));
  // Takes back the previous step's face list, so the cut starts from the full mesh each time. A
  // face that the lasso no longer catches thereby returns.
  PModeRollback(v.doc, undo);
  const int32_t n = zv::NMeshVtx(d, mesh);
  // Sized for the larger count, since the task fills flags for cached vertices and the loop below
  // reads them by mesh vertex. With fewer than 3 points the flags stay 0 and no face is cut.
  std::vector<int8_t> inside(static_cast<size_t>(projCache->vertexCount > n ? projCache->vertexCount : n), 0);
  if (v.lassoPoints.size() >= 3) {
    ParallelJeoLassoVtxTask task(*projCache, lasso, 0, inside.data());
    task.RunAll(pool);
  }
  const int32_t nf = zv::NMeshFace(d, mesh);
  std::vector<MeshFace> kept;
  kept.reserve(static_cast<size_t>(nf));
  for (int32_t f = 0; f < nf; ++f) {
    MeshFace e;
    d.GetValue(DT_FACE, &e, sizeof e, A_MESH, mesh, MESH_FACE, f);
    bool cut = false;
    for (int32_t k = 0; k < 3 && !cut; ++k)  // a corner outside the mesh counts as outside
      cut = e.v[k] >= 0 && e.v[k] < n && inside[static_cast<size_t>(e.v[k])];
    if (!cut) kept.push_back(e);
  }
  // The kept faces replace the list in a single put, in their old order. The vertices stay for
  // now: removing them would shift the indices that projCache and the faces have in common.
  const MeshFace none;
  auto* list = new ListHdr(DT_FACE, &none, static_cast<int32_t>(sizeof none));
  list->AssignElems(kept.data(), static_cast<int32_t>(kept.size()));
  d.PutNode(list, A_MESH, mesh, MESH_FACE);
  v.DropMeshGL(mesh);
  return 2;
}

int32_t LightsaberLassoPMode::ButtonUp(Perspect& v, int32_t, int32_t, int32_t, int32_t) {
  if (!v.doc) return 0;
  SceneDoc& d = *v.doc;
  // Fewer than 3 points enclose nothing, so a plain click leaves no undo step behind.
  if (v.lassoPoints.size() < 3) {
    PModeAbandon(v.doc, undo);
  } else if (undo) {
    // Safe to renumber vertices only here, as no later drag step will use projCache.
    zv::DeleteUnusedVertices(d, mesh);
    zv::UpdateVtxs(d, mesh);
    zv::UpdateTexCos(d, mesh);
    PModeAccept(v.doc, undo, "Lightsaber deletion");
  }
  v.lassoPoints.clear();
  lasso.clear();
  v.DropMeshGL(mesh);
  RedrawAll(v);
  projCache.reset();
  return 1;
}

void LightsaberLassoPMode::Cancel(Perspect& v) {
  projCache.reset();
  v.lassoPoints.clear();
  lasso.clear();
  PModeAbandon(v.doc, undo);
  v.DropMeshGL(mesh);
}
