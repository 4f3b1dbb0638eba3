/*
 * Serves the Edit menu's selection commands through handlers that RegisterEditSelectionCommands
 * puts in the menu table. Each handler makes its changes inside Step, which wraps them in one undo
 * record and then redraws. Inverting, hiding and revealing look at the mesh selection first and
 * turn to trackers only when no mesh is selected. Selection and visibility live in the document,
 * so nothing is kept here between commands.
 */
#include "commands/editsel.h"

#include <vector>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "commands/menucmd.h"
#include "foundation/uihooks.h"
#include "mesh/meshaxs.h"
#include "scene/doc.h"
#include "scenedb/rowread.h"
#include "scenedb/schema.h"
#include "tracking/trkaxs.h"

using namespace zv;

namespace {

constexpr const char* kProduct = "Zentrovue";

// The active object's trackers.
std::vector<int32_t> ObjectTrackers(SceneDoc& doc) {
  // The ids are copied out before a caller changes any tracker. The count is clamped for reserve
  // because a negative one cast to size_t would ask for a huge block; the loop simply does not run
  // then.
  TrkAxs& axs = Trk(doc);
  std::vector<int32_t> out;
  const int32_t o = doc.activeObject, n = axs.NTrkInObj(o);
  out.reserve(static_cast<size_t>(n > 0 ? n : 0));
  for (int32_t i = 0; i < n; ++i) out.push_back(axs.NthObjTrk(o, i));
  return out;
}

std::vector<int32_t> SelectedMeshes(const SceneDoc& doc) {
  std::vector<int32_t> out;
  const int32_t n = TableRows(doc, A_MESH);
  for (int32_t m = 0; m < n; ++m)
    if (IsMeshSelected(doc, m)) out.push_back(m);
  return out;
}

template <typename F>
void Step(SceneDoc& doc, const char* name, F&& f) {
  // A return inside f leaves only the callback, so commands that stop early still reach AcceptUndo
  // and the redraw. Checks that should leave no undo step must come before Step, as in
  // SelectSameColor.
  doc.BeginUndo();
  f();
  doc.AcceptUndo(name);
  CurrentMenuHooks().RedrawAll(doc);
}

void SelectAll(SceneDoc& doc) {
  Step(doc, "Select All", [&] {
    TrkAxs& axs = Trk(doc);
    for (int32_t t : ObjectTrackers(doc))
      if (!axs.IsTrkSelected(t)) axs.SetTrkSelected(t, true);
  });
}

void InvertSelection(SceneDoc& doc) {
  // One selected mesh is enough to make this a mesh command; the trackers then keep their
  // selection.
  if (NMeshSelected(doc) > 0)
    Step(doc, "Invert Mesh Selection", [&] { InvertMeshSelection(doc); });
  else
    Step(doc, "Invert Selection", [&] { Trk(doc).InvertTrkSelection(); });
}

// No current item: trackers and meshes unselected, no stored item.
void ClearSelection(SceneDoc& doc) {
  Step(doc, "Clear Selection", [&] {
    Trk(doc).ClearTrkSelection();
    if (NMeshSelected(doc) > 0) ClearMeshSelection(doc);
    // The type is checked before GetInt because the field may not hold an integer. Kind 0 counts
    // as a stored item; -1 means none, and then neither field is written.
    if (doc.GetSafeType(A_SCENE, SCENE_SELECTEDKIND) == DT_INT && doc.GetInt(A_SCENE, SCENE_SELECTEDKIND) >= 0) {
      doc.SetInt(-1, A_SCENE, SCENE_SELECTEDKIND);
      doc.SetInt(-1, A_SCENE, SCENE_SELECTEDTHING);
    }
  });
}

void HideUnselected(SceneDoc& doc) {
  Step(doc, "Hide un-selected", [&] {
    // With 2 of 5 meshes selected, the other 3 are hidden and no tracker is touched. With no mesh
    // selected, the active object's unselected trackers are hidden, which is all of them when none
    // is selected.
    if (NMeshSelected(doc) > 0) {
      const int32_t n = TableRows(doc, A_MESH);
      for (int32_t m = 0; m < n; ++m)
        if (!IsMeshSelected(doc, m) && IsMeshShown(doc, m)) SetMeshShown(doc, m, false);
      return;
    }
    TrkAxs& axs = Trk(doc);
    for (int32_t t : ObjectTrackers(doc))
      if (!axs.IsTrkSelected(t) && axs.IsTrkShown(t)) axs.SetTrkShown(t, false);
  });
}

// Hide selected and Reveal selected: the selected meshes, else the current
// item when it can be hidden, else the active object's selected trackers.
void ShowSelected(SceneDoc& doc, bool shown) {
  Step(doc, shown ? "Reveal selected" : "Hide selected", [&] {
    const std::vector<int32_t> meshes = SelectedMeshes(doc);
    if (!meshes.empty()) {
      for (int32_t m : meshes)
        if (IsMeshShown(doc, m) != shown) SetMeshShown(doc, m, shown);
      return;
    }
    // False means there was no current item that can be hidden, and the trackers get their turn.
    if (CurrentControlThingHooks().SetCurrentThingShown(doc, shown)) return;
    TrkAxs& axs = Trk(doc);
    for (int32_t t : ObjectTrackers(doc))
      if (axs.IsTrkSelected(t) && axs.IsTrkShown(t) != shown) axs.SetTrkShown(t, shown);
    // Hidden trackers also leave the selection, so a following Reveal selected does not find them,
    // while Reveal All does. Meshes hidden above stay selected.
    if (!shown) axs.ClearTrkSelection();
  });
}

void RevealAll(SceneDoc& doc) {
  Step(doc, "Reveal All", [&] {
    // Works on trackers only; hidden meshes stay hidden.
    TrkAxs& axs = Trk(doc);
    for (int32_t t : ObjectTrackers(doc))
      if (!axs.IsTrkShown(t)) axs.SetTrkShown(t, true);
  });
}

// The shown, selected trackers must share one colour; every shown tracker
// of that colour joins the selection.
void SelectSameColor(SceneDoc& doc) {
  TrkAxs& axs = Trk(doc);
  const std::vector<int32_t> trackers = ObjectTrackers(doc);
  bool any = false, one = true;
  int32_t color = 0;
  for (int32_t t : trackers) {
    // Hidden trackers have no say in the colour, even when selected.
    if (!axs.IsTrkSelected(t) || !axs.IsTrkShown(t)) continue;
    const int32_t c = axs.GetTrkColor(t);
    // Once false, one stays false, though color moves on to the latest tracker: colours 5, 7, 5
    // fail at the 7 and the last 5 does not mend it.
    if (any && c != color) one = false;
    color = c;
    any = true;
  }
  if (!any || !one) {
    UiMessageBox(kProduct, "Select one or more trackers with the same color first", UIB_OK | UII_ERROR);
    return;
  }
  Step(doc, "Select same color", [&] {
    for (int32_t t : trackers)
      if (axs.IsTrkShown(t) && !axs.IsTrkSelected(t) && axs.GetTrkColor(t) == color) axs.SetTrkSelected(t, true);
  });
}

}  // namespace

void RegisterEditSelectionCommands() {
  RegisterMenuCommand(IDM_EDIT_SELECTALL, [](SceneDoc& d, int32_t) { SelectAll(d); });
  RegisterMenuCommand(IDM_EDIT_INVERTSEL, [](SceneDoc& d, int32_t) { InvertSelection(d); });
  RegisterMenuCommand(IDM_EDIT_CLEARSEL, [](SceneDoc& d, int32_t) { ClearSelection(d); });
  RegisterMenuCommand(IDM_EDIT_HIDEUNSEL, [](SceneDoc& d, int32_t) { HideUnselected(d); });
  RegisterMenuCommand(IDM_EDIT_HIDESEL, [](SceneDoc& d, int32_t) { ShowSelected(d, false); });
  RegisterMenuCommand(IDM_EDIT_SHOWSEL, [](SceneDoc& d, int32_t) { ShowSelected(d, true); });
  RegisterMenuCommand(IDM_EDIT_SHOWALL, [](SceneDoc& d, int32_t) { RevealAll(d); });
  RegisterMenuCommand(IDM_EDIT_SELBYCOL, [](SceneDoc& d, int32_t) { SelectSameColor(d); });
}
