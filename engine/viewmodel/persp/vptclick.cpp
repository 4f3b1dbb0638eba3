/*
 * Carries out selection clicks and lasso drags in a view, each as one undo step. For a click,
 * VptHitKindOf sorts the hit, VptDecideClick picks the action without touching the document, and
 * VptSelectionClick performs it. A lasso runs as VptLassoBegin, any number of VptLassoStep calls,
 * then VptLassoEnd or VptLassoCancel; the undo group stays open all that time.
 */
#include "viewmodel/persp/vptclick.h"

#include <algorithm>
#include <memory>

#include "scene/delete.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingmesh.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/persp/vptgeom.h"

VptHitKind VptHitKindOf(const Thing* hit) {
  if (!hit) return VPTHIT_NONE;
  int32_t row = -1;
  // The mesh test comes first, so a hit that answers a mesh index counts as a mesh whatever its
  // kind.
  if (*hit->MeshIndex(&row) >= 0) return VPTHIT_MESH;
  if (hit->Kind() == TK_TRACKER && *hit->TrackerIndex(&row) >= 0) return VPTHIT_TRACKER;
  return VPTHIT_OTHER;
}

VptClick VptDecideClick(VptHitKind hit, bool haveCurrent, bool shift, bool deleteMode) {
  switch (hit) {
    case VPTHIT_NONE:
      if (haveCurrent) return {VPTCLICK_DESELECT, "Deselect in viewport"};
      break;
    case VPTHIT_MESH:
      if (shift) return {VPTCLICK_TOGGLE_MESH, "Toggle Mesh Selection"};
      break;
    case VPTHIT_TRACKER:
      // Shift wins over delete mode: a shift click on a tracker toggles it and does not delete it.
      if (shift) return {VPTCLICK_TOGGLE_TRACKER, "Toggle tracker selection"};
      if (deleteMode) return {VPTCLICK_DELETE_TRACKER, "Delete tracker"};
      break;
    case VPTHIT_OTHER:
      if (shift) return {VPTCLICK_SELECT, "Select in viewport"};
      break;
  }
  return {VPTCLICK_NONE, nullptr};
}

VptClick VptSelectionClick(SceneDoc& doc, const Thing* hit, bool shift) {
  const VptHitKind kind = VptHitKindOf(hit);
  const bool current = kind == VPTHIT_NONE && std::unique_ptr<Thing>(CurrentThing(doc)) != nullptr;
  const VptClick c = VptDecideClick(kind, current, shift, UiState(doc).delete_trk_mode);
  // Leaving before BeginUndo keeps a click without effect out of the undo list.
  if (c.action == VPTCLICK_NONE) return c;
  int32_t row = -1;
  if (kind == VPTHIT_MESH) hit->MeshIndex(&row);
  if (kind == VPTHIT_TRACKER) hit->TrackerIndex(&row);
  doc.BeginUndo();
  switch (c.action) {
    case VPTCLICK_DESELECT: SetCurrentThing(doc, nullptr); break;
    case VPTCLICK_TOGGLE_MESH: {
      const std::vector<int32_t> sel = thingmesh::Selected(doc);
      thingmesh::Select(doc, row, std::find(sel.begin(), sel.end(), row) == sel.end());
      break;
    }
    case VPTCLICK_TOGGLE_TRACKER: Trk(doc).SetTrkSelected(row, !Trk(doc).IsTrkSelected(row)); break;
    case VPTCLICK_DELETE_TRACKER: DeleteTrackers(doc, &row, 1); break;
    case VPTCLICK_SELECT: SetCurrentThing(doc, hit); break;
    case VPTCLICK_NONE: break;
  }
  doc.AcceptUndo(c.label);
  return c;
}

bool VptPressSelect(SceneDoc& doc, const Thing* hit, bool shift) {
  if (!hit || shift) return false;
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  // Pressing on what is already current must not add another selection undo.
  if (cur && cur->SameAs(*hit)) return false;
  doc.BeginUndo();
  SetCurrentThing(doc, hit);
  doc.AcceptSelectionUndo();
  return true;
}

void VptLassoBegin(SceneDoc& doc, bool ctrl, bool shift) {
  doc.BeginUndo();
  if (!ctrl && !shift) Trk(doc).ClearTrkSelection();
  // The mark lies after the clear, so each rollback returns to the selection the drag started
  // from.
  doc.MarkSubUndo();
}

void VptLassoStep(const VptContext& v, const std::vector<Point>& polygon, bool plain, int32_t frame) {
  // Two points enclose no area, so the selection stays as the last step left it.
  if (polygon.size() <= 2) return;
  // Without the rollback, trackers the lasso has since moved off would stay selected.
  v.doc->RollbackSubUndo();
  VptLassoSelect(v, polygon, plain, frame);
}

const char* VptLassoLabel(size_t points, bool plain, bool deleteMode) {
  if (points < 2) return "Clear Selection";
  if (plain && deleteMode) return "Delete lassoed trackers";
  return "Lasso Selection";
}

const char* VptLassoEnd(SceneDoc& doc, size_t points, bool plain) {
  const char* label = VptLassoLabel(points, plain, UiState(doc).delete_trk_mode);
  // The deletion joins the group opened by VptLassoBegin, so one undo reverts it together with the
  // selection change.
  if (points >= 2 && plain && UiState(doc).delete_trk_mode) DeleteTrackers(doc);
  doc.AcceptUndo(label);
  return label;
}

// This also takes back the clearing done in VptLassoBegin.
void VptLassoCancel(SceneDoc& doc) { doc.AbandonUndo(); }
