// The graph editor's named commands (context menus, toolbox buttons, keys)
// that change its view settings, its tools or the selected keys.
#include <algorithm>
#include <memory>

#include "commands/cmdids.h"
#include "channels/chtracker.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/delete.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"
#include "scene/keysel.h"
#include "scenedb/genkey.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/graph/keylist.h"
#include "viewmodel/base/uistate.h"

using namespace zv;

// Maps each tool command to its graph-view canvas mode and its track-view yard mode. A yard of -1
// marks a tool that only the graph view has: choosing it in the track view leaves yard_mode alone,
// yet the command still counts as handled.
const std::vector<GreditToolMode>& GreditToolModes() {
  static const std::vector<GreditToolMode> modes = {
      {IDM_GRED_SELECT, 0, 10},     {IDM_GRED_VALUE, 1, -1},       {IDM_GRED_TIME, 2, 11},
      {IDM_GRED_ADD_KEYS, 3, 12},   {IDM_GRED_DELETE_KEYS, 4, 13}, {IDM_GRED_ISOLATE_ON, 5, -1},
      {IDM_GRED_ZOOM, 6, -1},       {IDM_GRED_DEGLITCH, 7, -1},
  };
  return modes;
}

namespace {

// A key edit as one undo step (an open drag's group is abandoned first).
template <class Fn>
void KeyStep(SceneDoc& doc, GreditAction& a, const char* label, Fn&& change) {
  if (doc.holding) doc.AbandonUndo();
  doc.BeginUndo();
  // The step is accepted whatever the change did, so one that finds nothing to do still leaves an
  // undo entry. ExactifyTrackers, which may have to back out, runs its own undo group instead.
  change();
  doc.AcceptUndo(label);
  a.undoLabel = label;
  a.redrawAll = true;
}

}  // namespace

// Offers the id to the handler groups in turn; the first that knows it fills the action and ends
// the chain. A notify of 1 means the right button, which picks the alternate form of some
// commands. The result is 0 only when no group claims the id.
GreditAction Gredit::OnCommand(int32_t id, int32_t notify) {
  GreditAction a;
  a.result = 1;
  const bool right = notify == 1;
  if (ToolModeCommand(id, right, a) || ClickedRowCommand(id, a) || KeyEditCommand(id, a) ||
      ListViewCommand(id, right, a) || CurveViewCommand(id, right, a))
    return a;
  a.result = 0;
  return a;
}

bool Gredit::ToolModeCommand(int32_t id, bool right, GreditAction& a) {
  for (const GreditToolMode& t : GreditToolModes()) {
    if (t.id != id) continue;
    if (graff) {
      // With the right button these two tools select all of the active object's trackers and leave
      // canvas_mode as it was.
      if (right && (id == IDM_GRED_ISOLATE_ON || id == IDM_GRED_DEGLITCH)) {
        KeyStep(*doc, a, "Select All", [&] {
          TrkAxs& trk = Trk(*doc);
          // The per-object lists are rebuilt before they are counted and indexed, and the
          // selection cache only after the last flag has changed.
          trk.RebuildObjTrkLists();
          const int32_t o = doc->activeObject, n = trk.NTrkInObj(o);
          for (int32_t i = 0; i < n; ++i) trk.SetTrkSelected(trk.NthObjTrk(o, i), true);
          trk.RebuildSelCache();
        });
        a.redraw = true;
        return true;
      }
      // The right button on zoom resets the view, both channel scaling and time range, without
      // switching to the zoom tool.
      if (right && id == IDM_GRED_ZOOM) {
        ResetChannelScaling();
        FitTimeRange(timerange_mode != 0);
        a.redraw = true;
        return true;
      }
      canvas_mode = t.canvas;
    } else if (t.yard >= 0) {
      yard_mode = t.yard;
    }
    a.redraw = true;
    return true;
  }
  return false;
}

// The commands of the row under the menu's click; over no row nothing changes.
bool Gredit::ClickedRowCommand(int32_t id, GreditAction& a) {
  // Other ids must return false here so that the later handlers get their turn. Past this test the
  // command counts as handled, even when the click hit no row.
  if (id != IDM_GRED_HIDE_THESE_CURVES && id != IDM_GRED_CLOSE_EXCEPT_THIS && id != IDM_GRED_EXPOSE_RECURSIVE &&
      id != IDM_GRED_CLOSE_RECURSIVE && id != IDM_GRED_DELETE_CLICKED && id != IDM_GRED_PASTE_KEYS_THIS)
    return false;
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  int32_t channel = -1, x0 = 0;
  // The rectangle test measures y from the bottom while menuClick measures from the top: in a
  // 400-pixel-high client, a click at 30 is tested at 369. ListRowAt takes the unflipped value.
  ChannelNode* node = nodeListRect.Contains(menuClick[0], clientH - menuClick[1] - 1)
                          ? ListRowAt(root.get(), menuClick[1], channel, x0)
                          : nullptr;
  if (id == IDM_GRED_PASTE_KEYS_THIS) {
    // A paste that does not fit beeps; its empty step is still taken.
    KeyStep(*doc, a, "Edit/Paste", [&] {
      // The node can still be null here, because paste is handled before the null check below; the
      // short circuit keeps PasteKeys from seeing it.
      if (!node || !PasteKeys(node, channel, true)) hooks.Beep(*doc);
    });
    return true;
  }
  if (!node) return true;
  if (id == IDM_GRED_DELETE_CLICKED) {
    KeyStep(*doc, a, "Delete node", [&] {
      node->Delete();
      // The refresh follows the delete inside the same step, so it works on the scene without the
      // node.
      RefreshActiveObject(*doc);
    });
    return true;
  }
  if (id == IDM_GRED_HIDE_THESE_CURVES) {
    // A click on one channel's row hides that curve; a channel of -1 means the node as a whole, so
    // all its curves go.
    if (channel >= 0)
      node->SetDrawn(instance, channel, false);
    else
      node->SetDrawnAll(instance, false);
  } else if (id == IDM_GRED_CLOSE_EXCEPT_THIS) {
    // Everything is folded first and then the path from the clicked node up to the root is
    // reopened. In the other order the fold would close that path again.
    root->SetExpandedTree(instance, false);
    for (ChannelNode* n = node; n; n = n->parent) n->SetExpanded(instance, true);
  } else {
    node->SetExpandedTree(instance, id == IDM_GRED_EXPOSE_RECURSIVE);
  }
  a.redrawAll = true;
  return true;
}

// The undo group opens before it is known whether there is any work. The count of nodes flagged
// CHF_EXACTIFY decides at the end: none abandons the group and tells the user, one or more accepts
// it. In a mixed selection the unflagged nodes are passed over silently.
void Gredit::ExactifyTrackers(GreditAction& a) {
  if (doc->holding) doc->AbandonUndo();
  doc->BeginUndo();
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  KeyList list;
  CollectSelectedKeys(root.get(), list);
  MergeLinkedChannels(list);
  DropLinkedMembers(list);
  int32_t trackers = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    ChannelNode* n = list[i]->node;
    if (!n->HasFlag(CHF_EXACTIFY)) continue;
    ++trackers;
    for (int32_t k = 0; k < list[i]->frames.Count(); ++k) n->Exactify(list[i]->frames[k]);
  }
  // The entries point at nodes of root's tree, so the list is used and freed while root is still
  // alive.
  FreeKeyList(list);
  if (trackers) {
    doc->AcceptUndo("Exactify trackers");
    a.undoLabel = "Exactify trackers";
  } else {
    doc->AbandonUndo();
    hooks.ShowBox(*doc, "Can only exactify trackers, no action taken.", "Zentrovue Exactify");
  }
  a.redrawAll = true;
}

// The next or prior of the active object's trackers in the tree's order
// (which follows the sort) becomes the one selected.
void Gredit::StepTracker(bool forward, GreditAction& a) {
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  std::vector<int32_t> order;
  // The lambda receives itself as an argument so that it can recurse. It does not descend below a
  // tracker node, and trackers of other objects are left out.
  auto walk = [&](auto&& self, ChannelNode* n) -> void {
    if (auto* t = dynamic_cast<ChannelTracker*>(n)) {
      if (t->object == doc->activeObject) order.push_back(t->tracker);
      return;
    }
    const int32_t k = n->NumChildren();
    for (int32_t i = 0; i < k; ++i)
      if (ChannelNode* c = n->Child(i)) self(self, c);
  };
  walk(walk, root.get());
  if (order.empty()) return;
  TrkAxs& trk = Trk(*doc);
  const int32_t n = static_cast<int32_t>(order.size());
  int32_t at = -1;
  for (int32_t i = 0; i < n && at < 0; ++i)
    if (trk.IsTrkSelected(order[static_cast<size_t>(i)])) at = i;
  // Going back adds n - 1 so the remainder cannot turn negative: with 5 trackers, prior from 0
  // gives (0 + 4) % 5 = 4. With none selected, either direction picks the first; with several, the
  // earliest in tree order is the starting point.
  const int32_t next = at < 0 ? 0 : (at + (forward ? 1 : n - 1)) % n;
  KeyStep(*doc, a, forward ? "Next Tracker" : "Prior Tracker", [&] {
    trk.ClearTrkSelection();
    trk.SetTrkSelected(order[static_cast<size_t>(next)], true);
    trk.RebuildSelCache();
  });
}

bool Gredit::KeyEditCommand(int32_t id, GreditAction& a) {
  switch (id) {
    case IDM_GRED_EXACTIFY_TRACKERS: ExactifyTrackers(a); return true;
    case IDM_GRED_DELETE_SELECTED_TRACKERS:
      KeyStep(*doc, a, "Delete Trackers", [&] {
        DeleteTrackers(*doc);
        ClearKeySelection(*doc);
      });
      return true;
    case IDM_GRED_NEXT_GRED_TRACKER:
    case IDM_GRED_PREVIOUS_GRED_TRACKER: StepTracker(id == IDM_GRED_NEXT_GRED_TRACKER, a); return true;
    case IDM_GRED_DELETE_SELECTED_KEYS_ONLY:
    case IDM_GRED_DELETE_SELECTED_KEYS_ALL:
      KeyStep(*doc, a, "Delete selected keys", [&] {
        std::unique_ptr<ChannelRoot> root(NewChannelRoot());
        KeyList list;
        CollectSelectedKeys(root.get(), list);
        if (id == IDM_GRED_DELETE_SELECTED_KEYS_ALL) {
          MergeLinkedChannels(list);
          DeleteListedKeys(list);
        } else {
          // The linked channels keep their keys and values at those frames.
          DeleteKeysKeepingLinked(list);
        }
        FreeKeyList(list);
        // The selection is cleared after the list has been collected from it and its keys deleted;
        // clearing it earlier would leave nothing to collect.
        ClearKeySelection(*doc);
      });
      return true;
    case IDM_GRED_SET_LINEAR_KEY:
    case IDM_GRED_SET_SMOOTH_KEY:
      KeyStep(*doc, a, id == IDM_GRED_SET_LINEAR_KEY ? "Set linear keys" : "Set smooth keys", [&] {
        std::unique_ptr<ChannelRoot> root(NewChannelRoot());
        SetSelectedKeyType(root.get(), id == IDM_GRED_SET_LINEAR_KEY ? kBreakKey : kSplineKey);
      });
      return true;
    case IDM_GRED_COPY_SELECTED_KEYS:
    case IDM_GRED_CUT_SELECTED_KEYS:
      KeyStep(*doc, a, "Edit/Cut", [&] {
        std::unique_ptr<ChannelRoot> root(NewChannelRoot());
        CopyKeys(root.get(), id == IDM_GRED_CUT_SELECTED_KEYS);
      });
      return true;
    default: return false;
  }
}

// The node list's sorting, filtering, folding and scrolling.
bool Gredit::ListViewCommand(int32_t id, bool right, GreditAction& a) {
  switch (id) {
    case IDM_VIEW_ALPHA:
    case IDM_VIEW_BY_ERROR: {
      const int32_t mode = id == IDM_VIEW_ALPHA ? 2 : 3;
      // Choosing the mode already in force switches back to 0: alphabetical sets 2 and, chosen
      // again, 0.
      sort_alpha = sort_alpha == mode ? 0 : mode;
      UiState(*doc).sort_alpha = sort_alpha;
      break;
    }
    case IDM_VIEW_BYTIME:
    case IDM_VIEW_BYLIFE: sort_alpha = UiState(*doc).sort_alpha = id == IDM_VIEW_BYTIME ? 0 : 1; break;
    // Adding 3 modulo 4 is one step back, so the right button goes from 0 to 3 and the left from 0
    // to 1.
    case IDM_GRED_CHANGE_SORT_MODE: sort_alpha = (sort_alpha + (right ? 3 : 1)) % 4; break;
    // Only a stored preference flips, so this returns without asking for a redraw.
    case IDM_GRH_KILLMENUGHOST: SetPrefInt(PREF_menughost, PrefInt(PREF_menughost, 0) ? 0 : 1); return true;
    case IDM_GRED_LIST_ONLY_SELECTED_TRACKERS:
      only_selected = !only_selected;
      UiState(*doc).only_selected = only_selected;
      break;
    case IDM_GRED_CLOSE_ALL: {
      std::unique_ptr<ChannelRoot> root(NewChannelRoot());
      root->SetExpandedTree(instance, false);
      // Folding shortens the list, and an old scroll offset could leave it out of view.
      yOffset = 0;
      break;
    }
    case IDM_GRED_EXPOSE_SELECTED:
    case IDM_GRED_CLOSE_SELECTED: {
      std::unique_ptr<ChannelRoot> root(NewChannelRoot());
      root->ExpandSelected(instance, id == IDM_GRED_EXPOSE_SELECTED);
      break;
    }
    case IDM_GRED_DRAW_SELECTED_NODES: show_selected_nodes = !show_selected_nodes; break;
    case IDM_GRED_HOME: xOffset = yOffset = 0; break;
    case IDM_GRED_END: {
      std::unique_ptr<ChannelRoot> root(NewChannelRoot());
      // Rows are 18 scaled pixels high and scrolling down makes yOffset negative: an endRow of 50
      // with 20 rows visible gives minus 30 row heights. The max keeps a list that fits at 0.
      const int32_t visible = (listScrollRect.top - listScrollRect.bottom) / S(18);
      yOffset = -S(18) * std::max(root->endRow - visible, 0);
      a.redraw = true;
      return true;
    }
    default: return false;
  }
  a.redrawAll = true;
  return true;
}

// The canvas: its mode, time axis, squish, background and zones.
bool Gredit::CurveViewCommand(int32_t id, bool right, GreditAction& a) {
  // Cases that break share the plain redraw at the end. Those that return ask for a full redraw
  // themselves, except the grid toggle, which asks for none.
  switch (id) {
    case IDM_GRED_LOCK_TIME_MAIN:
      lockTimeToMain = !lockTimeToMain;
      a.redrawAll = true;
      return true;
    case IDM_GRED_SNAP_CHANNELS_GRID: snap_grid = !snap_grid; return true;
    case IDM_GRED_RESET_TIME_AXIS: FitTimeRange(right); break;
    case IDM_GRED_TOGGLE_MODE:
    case IDM_GRED_GRAPH_MODE:
    case IDM_GRED_TRACK_MODE:
      // The toggle flips the view, while the other two ids name it outright, so repeating them
      // changes nothing. The layout is redone at once for the new view.
      graff = id == IDM_GRED_TOGGLE_MODE ? !graff : id == IDM_GRED_GRAPH_MODE;
      Layout(clientW, clientH);
      a.rebuildBars = true;
      break;
    case IDM_GRED_CHANGE_SQUISH_MODE:
      // The states are 0 off, 1 vertical and 2 no keys; adding 2 modulo 3 steps backwards, from 0
      // to 2. Turning to either squished state refits the time range.
      squish = (squish + (right ? 2 : 1)) % 3;
      if (squish) FitTimeRange(false);
      break;
    case IDM_GRED_SQUISH_NO_KEYS:
    case IDM_GRED_SQUISH_VERTICALLY:
      squish = id == IDM_GRED_SQUISH_NO_KEYS ? 2 : 1;
      FitTimeRange(false);
      break;
    case IDM_GRED_SQUISH_OFF: squish = 0; break;
    case IDM_GRED_COLORFUL_BACKGROUND: color_bkg = !color_bkg; break;
    case IDM_GRED_RESET_ALL_CHANNEL_ZOOMS: ResetChannelScaling(); break;
    case IDM_GRED_SHOW_NUMBER_ZONE:
      show_number_zone = !show_number_zone;
      // The gutter moves by the zone's width plus a margin, out when shown and back when hidden,
      // so two toggles restore it. This precedes Layout, which then runs with the new position.
      gutterX += (show_number_zone ? 1 : -1) * (S(6) + numZoneWid);
      Layout(clientW, clientH);
      a.redrawAll = true;
      return true;
    case IDM_GRED_PER_SHOT_TIME_RANGES:
    case IDM_GRED_MERGED_TIME_RANGE:
      timerange_mode = id == IDM_GRED_MERGED_TIME_RANGE ? 1 : 0;
      a.redrawAll = true;
      return true;
    default: return false;
  }
  a.redraw = true;
  return true;
}
