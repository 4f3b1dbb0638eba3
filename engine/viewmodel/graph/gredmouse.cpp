// The graph editor's mouse: one state machine over abstract mouse messages.
// Idle, the region under the point decides; during a drag every message goes
// to the drag, and a right press or a lost capture cancels it.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "channels/chtracker.h"
#include "foundation/statreg.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "tracking/trkaxs.h"
#include "scene/keysel.h"
#include "uitext/uitext.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/graph/keylist.h"
#include "commands/menucmd.h"

using namespace zv;

namespace {

// The toggle columns of a node's own row after the expand column, in order.
struct HeaderColumn {
  // A column takes up width only when the node's Flags() hold this bit, so the columns of a node
  // that lacks one close up to the left.
  int32_t flag;
  const char* undo;  // null: no undo step
  // A handler name, not the text itself: GreditHandlerTip looks it up in kHandlerTipPairs, so the
  // two spellings must match.
  const char* tip;
};
// The order is the hit-test order: MouseNodeList walks this table from left to right and gives
// each column that applies one button width. Reordering it moves the click targets.
constexpr HeaderColumn kHeaderColumns[] = {
    {CHF_SHOWN, "Change Visibility", "VisibleHandler"},
    {CHF_COLOR, nullptr, "ColorHandlerPrime"},
    {CHF_LOCK, "Change Lock", "LockHandler"},
    {CHF_ENABLE, "Change Enable", "EnableHandler"},
    {CHF_DRAWALL, nullptr, "MasterDrawHandler"},      // graph mode
    {CHF_INCLUDEALL, nullptr, "MasterIncludeHandler"},  // tracks mode
};

// The tips of the node-list and time-widget handlers by handler name,
// translatable as one table.
NamedString kHandlerTipPairs[] = {
    {"IsDrawnHandler",
     "Click to toggle the channel's curve display on and off. Double-click to toggle all the channels with the same "
     "type."},
    {"IsIncludedHandler", "Click to toggle whether or not the channel is included in the composite track."},
    {"ZoomHandler",
     "Left-drag to change the channel's scaling. Tap gently to see all channels of the same type, and this channel's "
     "zero level. Double-click to auto-zoom the channels of this same type, with the same zero level for each. Shift "
     "while double-clicking: auto-zoom all displayed channels. Alt/Cmd while double-clicking: Consider the entire "
     "length of the shot, instead of only the displayed portion. Right-click to reset the scale and offsets of "
     "channels of the same type."},
    {"PanHandler",
     "Left-drag to change the channel's zero level. Tap gently to see all channels of the same type, and this "
     "channel's zero level. Double-click to auto-zoom the channels of this same type, with different zero levels for "
     "each (allowing more zoom). Shift while double-clicking: auto-zoom all displayed channels. Alt/Cmd while "
     "double-clicking: Consider the entire length of the shot, instead of only the displayed portion. Right-click to "
     "reset the offset of this channel. "},
    {"ExposedHandler", "Click to expose or close this node."},
    {"VisibleHandler",
     "Click to toggle the visibility of this tracker, camera, or object in the camera, 3-D, and perspective views."},
    {"ColorHandlerPrime",
     "Shift-click: add trackers with this color to the selection. Control-click on an unselected tracker: select "
     "trackers with this color. Control-click on a selected tracker: unselect trackers with this color. The above "
     "work with meshes as well as trackers. Double-click: change the color of this node. "},
    {"ColorHandlerChannel",
     "Double-click: change the color of this curve on this particular node. Shift-double-click: change the color of "
     "this node. Right-click to reset the channel to its default color."},
    {"LockHandler", "Toggle the tracker lock on and off."},
    {"EnableHandler", "Toggle the enable on and off. Note: trackers must be unlocked!."},
    {"MasterDrawHandler", "Toggle the draw controls on and off for all channels on this node."},
    {"MasterIncludeHandler", "Toggle the include-in-composite controls on and off for all channels on this node."},
    {"TimeWidgetHandler", "Toggle the time bar between slider and scrollbar modes."},
    {"ToolboxHandler",
     "Left-click to hide or show the tool buttons. Right-click to hide the tools and time bar. While hidden, "
     "left-click in the bottom gutter to show both, right-click to show only time."},
    {nullptr, nullptr},
};
NamedStringTable kHandlerTips = {"grhandletips", kHandlerTipPairs, nullptr};
StaticRegistration<NamedStringTable> kHandlerTipsReg(NamedStringTableList, kHandlerTips);

}  // namespace

// Searches the pair table in order up to its null key, so that last entry must stay. An unknown
// name gives false and leaves text empty.
bool GreditHandlerTip(const std::string& name, bool builtIn, std::string& text) {
  text.clear();
  const NamedString* p = kHandlerTipPairs;
  for (; p->key && name != p->key; ++p) {
  }
  if (!p->key) return false;
  // The built-in text serves both when it is asked for, in which case no lookup is made, and when
  // the lookup answers zero or less.
  if (builtIn || LookupUiText(&kHandlerTips, UiTextHash(p->key), text) <= 0) text = p->text;
  return true;
}

// Finds the row by replaying the list's row order over the tree: a node, then its channel rows,
// then its children, each level indented by S(10). For a list top of 500 and no scroll, GL row 483
// is 17 from the top and falls in row 0; 482 is 18 from it and falls in row 1 at a row height of
// 18. A negative yOffset scrolls down: -36 turns distance 1 into 37, which is row 2.
ChannelNode* Gredit::ListRowAt(ChannelNode* root, int32_t y, int32_t& channel, int32_t& x0) const {
  channel = -1;
  x0 = nodeListRect.left + xOffset;
  const int32_t gy = clientH - y - 1, rh = RowHeight(), ind = S(10);
  // Row r spans the rows [top - rh, top) with top = list top + 1 - (r rh + yOffset).
  const int64_t fromTop = static_cast<int64_t>(nodeListRect.top) + 1 - gy - 1 - yOffset;
  // Must come before the division: integer division rounds towards zero, so a point up to 17
  // pixels above the first row would otherwise count as row 0.
  if (fromTop < 0) return nullptr;
  const int64_t want = fromTop / rh;
  ChannelNode* found = nullptr;
  // Takes the number of the node's own row and returns the next free number, which the following
  // sibling uses. Once a row is found the remaining calls fall through and the returned number no
  // longer matters.
  auto walk = [&](auto&& self, ChannelNode* node, int32_t depth, int32_t row) -> int32_t {
    if (found) return row;
    if (row == want) found = node, channel = -1, x0 = nodeListRect.left + xOffset + depth * ind;
    ++row;
    // A closed node fills one row; neither its channels nor its children are counted.
    if (!node->IsExpanded(instance)) return row;
    const int32_t nc = node->NumChannels();
    for (int32_t c = 0; c < nc && !found; ++c)
      if (ChannelHasRow(node, c)) {
        // A channel row is indented like a child of its node, one step deeper than the node's own
        // row.
        if (row == want) found = node, channel = c, x0 = nodeListRect.left + xOffset + (depth + 1) * ind;
        ++row;
      }
    const int32_t n = node->NumChildren();
    for (int32_t i = 0; i < n && !found; ++i)
      if (ChannelNode* ch = node->Child(i)) row = self(self, ch, depth + 1, row);
    return row;
  };
  walk(walk, root, 0, 0);
  if (!found) channel = -1;
  return found;
}

void Gredit::BeginDragUndo(bool mark) {
  // A group still open here belongs to a drag that never ended: cancel it
  // rather than nest (the holding check would trip).
  if (doc->holding) doc->AbandonUndo();
  doc->BeginUndo();
  // The mark is what RollbackSubUndo returns to on each move. It is set here when the press itself
  // changes nothing; presses that first change the selection pass false and mark afterwards, so
  // that change survives the rollbacks.
  if (mark) doc->MarkSubUndo();
}

// Tells a click from a drag. The limit holds for each axis by itself and is strict: at DPI shift 0
// a pointer 4 pixels away is still a click and 5 starts the drag; at shift 1 the limit is 8.
bool Gredit::OutsideMoveBox(int32_t x, int32_t y) const {
  const int32_t d = 4 << dpiShift;
  return std::abs(x - dragStart[0]) > d || std::abs(y - dragStart[1]) > d;
}

GreditAction Gredit::OnMouse(const GreditEvent& e) {
  GreditAction a;
  // Taken before the drag check because FrameDrag treats a timer event as its own scroll tick
  // without looking at the id.
  if (e.kind == GRED_EV_TIMER && e.timer == kGredTimerKnobHover) {
    KnobHoverTick(e.x, clientH - e.y - 1, a);
    return a;
  }
  // A running drag gets the message whatever region the pointer is over, so a drag can leave the
  // region it began in.
  if (dragMode) {
    MouseDrag(e, a);
    return a;
  }
  a = OnIdleMouse(e);
  // Keeps the click for row commands of the menu. A canvas menu that ends a right drag does not
  // pass here; ViewDrag stores the press point itself.
  if (a.menu >= 0) menuClick[0] = e.x, menuClick[1] = e.y;
  return a;
}

// The regions are tried in a fixed order and the first that takes the message ends the search.
// Plain moves skip the list, the number zone and the time bar, which saves building a channel tree
// for each of them.
GreditAction Gredit::OnIdleMouse(const GreditEvent& e) {
  GreditAction a;
  const int32_t x = e.x, gy = clientH - e.y - 1;
  const bool move = e.kind == GRED_EV_MOVE;
  // Done before the region tests, so that a move anywhere in the window updates the knob's
  // highlight, including one that has just left it.
  if (move) HoverListThumb(x, gy, a);
  if (!move && listScrollRect.Contains(x, gy)) {
    MouseListScroll(e, a);
    return a;
  }
  // Must stand before the node-list and number-zone branches, which would otherwise take the
  // middle press and the list could not be panned from there.
  if (e.kind == GRED_EV_MIDDLE_DOWN && (nodeListRect.Contains(x, gy) || numberZoneRect.Contains(x, gy))) {
    StartPan(e, a, kDragListPan);
    return a;
  }
  if (!move && nodeListRect.Contains(x, gy)) {
    MouseNodeList(e, a);
    return a;
  }
  if (!move && numberZoneRect.Contains(x, gy)) {
    if (e.kind == GRED_EV_RIGHT_DOWN) a.menu = 0;
    if (e.kind == GRED_EV_LEFT_DOUBLE) {
      std::unique_ptr<ChannelRoot> root(NewChannelRoot());
      int32_t channel = -1, x0 = 0;
      // Only the tag and channel number go out: the tree dies at the end of this block, so a node
      // pointer would dangle by the time the dialog opens.
      if (ChannelNode* n = ListRowAt(root.get(), e.y, channel, x0); n && channel >= 0)
        a.keyValues = 2, a.keyNodeTag = n->nodeTag, a.keyChannel = channel;
    }
    return a;
  }
  if (canvasRect.Contains(x, gy)) {
    MouseCanvas(e, a);
    return a;
  }
  if (toolboxToggleRect.Contains(x, gy)) {
    if (e.kind == GRED_EV_SET_CURSOR && toolbox_mode != 0) a.cursor = kGredCursorSizeNS, a.result = 1;
    if (e.kind == GRED_EV_TIP) a.tip = "ToolboxHandler", a.result = 1;
    // Mode 2 shows the tools and the time bar, 1 the time bar alone, 0 neither. Left goes from 2
    // to 1 and from 0 or 1 to 2.
    if (e.kind == GRED_EV_LEFT_DOWN) toolbox_mode = toolbox_mode == 2 ? 1 : 2;
    // Right goes from 1 or 2 to 0 and from 0 to 1, so in the hidden state left brings back both
    // and right only the time bar.
    if (e.kind == GRED_EV_RIGHT_DOWN) toolbox_mode = toolbox_mode == 0 ? 1 : 0;
    // The region rectangles follow the mode, so they are laid out again before the next message is
    // tested against them.
    if (e.kind == GRED_EV_LEFT_DOWN || e.kind == GRED_EV_RIGHT_DOWN) Layout(clientW, clientH), a.redraw = true;
    return a;
  }
  if (timeWidgetRect.Contains(x, gy)) {
    if (e.kind == GRED_EV_TIP) a.tip = "TimeWidgetHandler", a.result = 1;
    if (e.kind == GRED_EV_LEFT_DOWN) show_time_slider = !show_time_slider, a.redraw = true;
    return a;
  }
  if (!move && timeBarRect.Contains(x, gy)) {
    MouseTimeBar(e, a);
    return a;
  }
  const bool gutter = gutterSplitRect.Contains(x, gy);
  if (gutter || numZoneSplitRect.Contains(x, gy)) {
    if (e.kind == GRED_EV_SET_CURSOR) a.cursor = kGredCursorSizeWE, a.result = 1;
    if (e.kind == GRED_EV_LEFT_DOWN || e.kind == GRED_EV_MIDDLE_DOWN) {
      // ZoneDrag works out each position from these two values and the total distance, and a
      // cancel puts them back.
      pressGutterX = gutterX, pressNumZoneWid = numZoneWid;
      dragStart[0] = e.x, dragStart[1] = e.y;
      dragMode = gutter ? kDragGutter : kDragNumZone;
      a.capture = a.redrawAll = true;
    }
    return a;
  }
  return a;
}

// ---------------------------------------------------------------- node list

void Gredit::MouseNodeList(const GreditEvent& e, GreditAction& a) {
  // A tree built for this one message. Its nodes must not be kept in members; whatever a drag
  // needs later is stored as a node tag and channel number.
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  int32_t channel = -1, x0 = 0;
  ChannelNode* node = ListRowAt(root.get(), e.y, channel, x0);
  const bool left = e.kind == GRED_EV_LEFT_DOWN, tip = e.kind == GRED_EV_TIP;
  if (!node) {
    if (e.kind == GRED_EV_RIGHT_DOWN) a.menu = 0;
    return;
  }
  const int32_t c = S(16), x = e.x;
  // The indent to the left of a row belongs to no control, and a right press there opens no menu
  // either.
  if (x < x0) return;
  // Channel rows in the graph view have four columns of width c before the name: drawn, zoom, pan,
  // swatch. With c = 16 and x0 = 20 they start at 20, 36, 52 and 68, and the name at 84. In the
  // track view only the first exists.
  if (channel >= 0) {
    if (x < x0 + c) {
      if (graff) {
        if (tip) a.tip = "IsDrawnHandler", a.result = 1;
        if (left) node->SetDrawn(instance, channel, !node->IsDrawn(instance, channel)), a.redrawAll = true;
        if (e.kind == GRED_EV_LEFT_DOUBLE) {
          // The press flipped it; the others of its unit kind follow.
          const bool on = node->IsDrawn(instance, channel);
          const int32_t kind = node->ChannelKind(channel), nc = node->NumChannels();
          for (int32_t k = 0; k < nc; ++k)
            if (k != channel && node->IsChannelPresent(k) && node->ChannelKind(k) == kind) node->SetDrawn(instance, k, on);
          a.redrawAll = true;
        }
      } else {
        if (tip) a.tip = "IsIncludedHandler", a.result = 1;
        if (left) node->SetIncluded(instance, channel, !node->IsIncluded(instance, channel)), a.redrawAll = true;
      }
      return;
    }
    if (graff && x < x0 + 3 * c) {
      // The zoom and pan columns answer only for a drawn channel. For one that is not drawn the
      // click is still used up here and does not reach the name area.
      if (node->IsDrawn(instance, channel)) MouseChannelScale(e, a, root.get(), node, channel, x >= x0 + 2 * c);
      return;
    }
    if (graff && x < x0 + 4 * c) {
      MouseSwatch(e, a, node, channel);
      return;
    }
    if (e.kind == GRED_EV_RIGHT_DOWN) a.menu = 0;
    return;
  }
  if (x < x0 + c) {
    if (tip) a.tip = "ExposedHandler", a.result = 1;
    if (left) node->SetExpanded(instance, !node->IsExpanded(instance)), a.redrawAll = true;
    return;
  }
  // Walks the applicable columns until x falls in one. In the graph view, a node with the shown
  // and lock flags but no colour has, for x0 = 20 and c = 16, visibility at 36 to 51 and lock at
  // 52 to 67. Flags the current mode does not use take no width.
  int32_t col = x0 + c;
  const int32_t flags = node->Flags();
  for (const HeaderColumn& h : kHeaderColumns) {
    if (!(flags & h.flag)) continue;
    if (h.flag == CHF_DRAWALL && !graff) continue;
    if (h.flag == CHF_INCLUDEALL && graff) continue;
    if (x >= col + c) {
      col += c;
      continue;
    }
    // The swatch has its own rules for tips, modifiers and double clicks, so it leaves before the
    // plain toggle code; the CHF_COLOR entry's tip is not used here.
    if (h.flag == CHF_COLOR) {
      MouseSwatch(e, a, node, -1);
      return;
    }
    if (tip) a.tip = h.tip, a.result = 1;
    // Only the press toggles. The second click of a double click does not flip the column again.
    if (!left) return;
    // The group must be open before the node changes and is accepted right after, so one click is
    // one undo step. The draw and include toggles carry no label and run outside any group.
    if (h.undo) BeginDragUndo(false);
    switch (h.flag) {
      case CHF_SHOWN: node->SetShown(!node->IsShown()); break;
      case CHF_LOCK: node->SetLocked(!node->IsLocked()); break;
      // Enable is read and written at the current frame, unlike the other toggles, which take no
      // frame.
      case CHF_ENABLE: node->SetEnabledAt(doc->currentFrame, !node->IsEnabledAt(doc->currentFrame)); break;
      // State 0 switches all channels on; any other state switches them all off.
      case CHF_DRAWALL: node->SetDrawnAll(instance, node->DrawnState(instance) == 0); break;
      case CHF_INCLUDEALL: node->SetIncludedAll(instance, node->IncludedState(instance) == 0); break;
      default: break;
    }
    if (h.undo) doc->AcceptUndo(h.undo), a.undoLabel = h.undo;
    a.redrawAll = true;
    return;
  }
  if (flags & CHF_SELECT)
    MouseName(e, a, node);
  else if (e.kind == GRED_EV_RIGHT_DOWN)
    a.menu = 0;
}

// Null and nodes of other classes give false through the cast, so callers may pass any row's node.
bool Gredit::IsActiveTracker(ChannelNode* node) const {
  auto* t = dynamic_cast<ChannelTracker*>(node);
  return t && t->object == doc->activeObject;
}

void Gredit::MouseChannelScale(const GreditEvent& e, GreditAction& a, ChannelNode* root, ChannelNode* node,
                               int32_t channel, bool pan) {
  if (e.kind == GRED_EV_TIP) {
    a.tip = pan ? "PanHandler" : "ZoomHandler", a.result = 1;
    return;
  }
  int32_t kind, slot;
  double lo, ref, hi, frac;
  ChannelMapping(node, channel, kind, slot, lo, ref, hi, frac);
  if (e.kind == GRED_EV_LEFT_DOWN) {
    dragMode = pan ? kDragChanPan : kDragChanZoom;
    // One field with two meanings: the unit kind indexing chan_scale for a zoom, the offset slot
    // for a pan. ChannelScaleDrag tells them apart by the drag mode.
    hotNodeTag = node->nodeTag, hotChannel = channel, hotUnitKind = pan ? slot : kind;
    dragSavedValue = pan ? ChannelOffset(slot) : chan_scale[kind];
    // The whole table is copied because a zoom may shift offsets besides the one under the
    // pointer, and a cancel must return all of them.
    pressOffsets = chan_offset;
    // Two copies of the press point: dragStart is shifted when the cursor wraps at the monitor
    // edge, while cursorHome stays put so that the cursor can return to the real press.
    dragStart[0] = cursorHome[0] = e.x, dragStart[1] = cursorHome[1] = e.y;
    ShowChannelRange(node, channel);
    a.capture = a.hideCursor = a.redraw = true;
  } else if (e.kind == GRED_EV_LEFT_DOUBLE) {
    FitChannelScales(root, pan ? 1 : 0, node, channel, e.keys, e.alt);
    a.redrawAll = true;
  } else if (e.kind == GRED_EV_RIGHT_DOWN) {
    if (pan) {
      SetChannelOffset(slot, 0.0);
    } else {
      // A zoom scale is shared by the whole unit kind, so resetting it also clears the offsets of
      // this node's drawn channels of that kind. The pan column resets its own slot alone.
      chan_scale[kind] = 1.0;
      const int32_t nc = node->NumChannels();
      for (int32_t k = 0; k < nc; ++k) {
        if (!node->IsChannelPresent(k) || !node->IsDrawn(instance, k)) continue;
        int32_t kk, ks;
        double l2, r2, h2, f2;
        ChannelMapping(node, k, kk, ks, l2, r2, h2, f2);
        if (kk == kind) SetChannelOffset(ks, 0.0);
      }
    }
    hotNodeTag = node->nodeTag, hotChannel = channel, hotUnitKind = pan ? slot : kind;
    ShowChannelRange(node, channel);
    a.redrawAll = true;
  }
}

void Gredit::MouseSwatch(const GreditEvent& e, GreditAction& a, ChannelNode* node, int32_t channel) {
  if (e.kind == GRED_EV_TIP) {
    a.tip = channel >= 0 ? "ColorHandlerChannel" : "ColorHandlerPrime", a.result = 1;
    return;
  }
  // Shift or Control on a node's swatch means selection by colour. The test also keeps a modified
  // double click on that swatch from opening the colour chooser.
  const bool byColor = channel < 0 && (e.keys & (kKeyMkShift | kKeyMkControl));
  if (e.kind == GRED_EV_LEFT_DOWN && byColor) {
    if (!IsActiveTracker(node) && node->GetMesh() < 0) return;
    // The state and the colour are read before the selection is cleared below; read afterwards,
    // sel would be false for a node that had been selected.
    const bool sel = node->IsSelected();
    // Control is replaced by the node's own state. Control on an unselected node leaves no flag,
    // so the old selection is cleared and the colour selected; Control on a selected node keeps
    // the flag, so the rest stays and the colour is taken out.
    const int32_t flags = (e.keys & ~kKeyMkControl) | (sel ? kKeyMkControl : 0);
    const int32_t color = node->GetColor();
    BeginDragUndo(false);
    if (!(flags & (kKeyMkShift | kKeyMkControl))) Trk(*doc).ClearTrkSelection();
    // Matches among the siblings under the same parent, not over the whole tree. A node without a
    // parent stands for itself.
    if (ChannelNode* p = node->parent) {
      const int32_t n = p->NumChildren();
      for (int32_t i = 0; i < n; ++i)
        if (ChannelNode* c = p->Child(i); c && c->GetColor() == color) c->Select(!sel, true);
    } else {
      node->Select(!sel, true);
    }
    doc->AcceptUndo("Select by color");
    a.undoLabel = "Select by color";
    Trk(*doc).RebuildSelCache();
    a.redrawAll = true;
    return;
  }
  if (e.kind == GRED_EV_LEFT_DOUBLE && !byColor) {
    // A double click has three targets: the node's colour on its own row, the channel's colour on
    // a channel row, and with Shift there the preference entry behind the channel's colour index.
    const bool prefEntry = channel >= 0 && (e.keys & kKeyMkShift);
    int32_t color = channel < 0 ? node->GetColor()
                    : prefEntry ? PrefColor(node->ChannelColorIndex(channel))
                                : node->GetChannelColor(channel);
    // The tag outlives the modal chooser; the node pointer may not. If no node carries it
    // afterwards, the chosen colour is dropped.
    const int32_t tag = node->nodeTag;
    if (!hooks.PickColor(*doc, color)) return;
    // The chooser was modal: the tree may have changed under it.
    std::unique_ptr<ChannelRoot> root(NewChannelRoot());
    ChannelNode* n = FindNodeByTag(root.get(), tag);
    if (!n) return;
    if (channel < 0) {
      BeginDragUndo(false);
      n->SetColor(color);
      doc->AcceptUndo("Set Color");
      a.undoLabel = "Set Color";
    } else if (prefEntry) {
      // Preferences have their own undo, separate from the document's, so no document step is
      // opened or labelled here.
      AppPrefs->BeginUndo();
      SetPrefColor(n->ChannelColorIndex(channel), color);
      AppPrefs->AcceptUndo("Set color");
    } else {
      n->SetChannelColor(channel, color);
    }
    a.redrawAll = true;
    return;
  }
  if (e.kind == GRED_EV_RIGHT_DOWN && channel >= 0) {
    node->SetChannelColor(channel, PrefColor(node->ChannelColorIndex(channel)));
    a.redrawAll = true;
  }
}

void Gredit::MouseName(const GreditEvent& e, GreditAction& a, ChannelNode* node) {
  if (e.kind == GRED_EV_RIGHT_DOWN) {
    a.menu = 0;
    return;
  }
  if (e.kind == GRED_EV_LEFT_DOWN) {
    PressNodeName(e, a, node, kDragSweep);
    return;
  }
  if (e.kind == GRED_EV_LEFT_DOUBLE) {
    // A null name serves as a question: a node that answers -1 is not renamed, and the dialog does
    // not open.
    if (node->SetName(nullptr) == -1) return;
    Str name;
    node->GetName(name);
    std::string text = name.Text();
    const int32_t tag = node->nodeTag;
    if (!hooks.EditName(*doc, text)) return;
    BeginDragUndo(false);
    std::unique_ptr<ChannelRoot> root(NewChannelRoot());
    if (ChannelNode* n = FindNodeByTag(root.get(), tag)) n->SetName(text.c_str());
    doc->AcceptUndo("Set node name");
    a.undoLabel = "Set node name";
    a.redrawAll = true;
  }
}

namespace {

// Selects the children a .. b of parent (a < 0: from the nearest selected
// sibling of b, the one below winning a tie, or from 0 without one).
void RangeSelect(ChannelNode* parent, int32_t a, int32_t b, bool on) {
  const int32_t n = parent ? parent->NumChildren() : 0;
  // An end outside the children selects nothing. This also covers a null parent, which counts as
  // having no children.
  if (n == 0 || b < 0 || b >= n) return;
  auto selected = [&](int32_t i) {
    ChannelNode* c = parent->Child(i);
    return c && c->IsSelected();
  };
  int32_t from = a, to = b;
  // Without an anchor the range fills the gap to the nearest selected sibling. With 2 and 9
  // selected, b = 5 is 3 from 2 and 4 from 9, giving 3 to 5; b = 6 is nearer to 9, giving 6 to 8.
  // The selected sibling itself is left out of the range.
  if (a < 0) {
    int32_t below = -1, above = -1;
    for (int32_t i = b - 1; i >= 0 && below < 0; --i)
      if (selected(i)) below = i;
    for (int32_t i = b + 1; i < n && above < 0; ++i)
      if (selected(i)) above = i;
    if (below < 0 && above < 0)
      from = 0, to = b;
    else if (below >= 0 && (above < 0 || b - below <= above - b))
      from = below + 1, to = b;
    else
      from = b, to = above - 1;
  }
  // With an anchor the pointer may be on either side of it: an anchor of 7 and an end of 3 give 3
  // to 7.
  if (from > to) std::swap(from, to);
  for (int32_t i = from; i <= to; ++i)
    if (ChannelNode* c = parent->Child(i)) c->Select(on, true);
}

}  // namespace

void Gredit::PressNodeName(const GreditEvent& e, GreditAction& a, ChannelNode* node, int32_t sweep) {
  const bool shift = e.keys & kKeyMkShift, ctrl = e.keys & kKeyMkControl;
  BeginDragUndo(false);
  // The index is kept for trackers of the active object, whose siblings can form a range. The
  // value -1 makes the sweep act on just the node under the pointer.
  rangeAnchor = IsActiveTracker(node) ? node->index : -1;
  // Must be read before the next line selects the node; the release needs it to recognise a Shift
  // click on a node that was already selected.
  wasSelected = node->IsSelected();
  node->Select(ctrl ? !node->IsSelected() : true, shift || ctrl);
  moved = false;
  dragStart[0] = e.x, dragStart[1] = e.y;
  // With only_selected on, the press is a complete step: the group is accepted at once and neither
  // drag nor capture starts.
  if (only_selected) {
    doc->AcceptUndo("Select tracker");
    a.undoLabel = "Select tracker";
  } else {
    dragMode = sweep;
    a.capture = true;
  }
  Trk(*doc).RebuildSelCache();
  a.redrawAll = true;
}

// Turns a client row into a distance from the canvas top. For clientH 600 and a canvas top of 580
// the first canvas row is y = 20 and gives 1, the same count RectKeys uses for track rectangles.
ChannelNode* Gredit::TrackNodeAt(ChannelNode* root, int32_t y, int32_t& channel) const {
  // Rows down from the canvas top, as the track painter counts them.
  return TrackRowAt(root, root->endRow, y + 1 - (clientH - canvasRect.top), channel);
}

void Gredit::SweepDrag(const GreditEvent& e, GreditAction& a, bool cancel, bool track) {
  // MouseDrag has already cleared dragMode. Abandoning the group takes the selection back to what
  // it was before the press.
  if (cancel) {
    if (doc->holding) doc->AbandonUndo();
    Trk(*doc).RebuildSelCache();
    a.redrawAll = true;
    // Capture is let go only when a right press cancels; after a lost capture there is nothing
    // left to release. The other drags follow the same rule.
    a.release = e.kind == GRED_EV_RIGHT_DOWN;
    return;
  }
  const bool shift = e.keys & kKeyMkShift, ctrl = e.keys & kKeyMkControl;
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  int32_t channel = -1, x0 = 0;
  auto rowAt = [&](int32_t y) { return track ? TrackNodeAt(root.get(), y, channel) : ListRowAt(root.get(), y, channel, x0); };
  if (e.kind == GRED_EV_MOVE) {
    if (!moved && !OutsideMoveBox(e.x, e.y)) return;
    moved = true;
    ChannelNode* node = rowAt(e.y);
    // Over a channel row or empty space the selection of the last valid row stands, because this
    // return comes before the group is abandoned.
    if (!node || channel >= 0) return;
    // Each move starts again from the state before the press, so a range can shrink. With Shift
    // and anchor 4, row 7 selects 4 to 7, and going back to 5 leaves 4 to 5 added.
    doc->AbandonUndo();
    doc->BeginUndo();
    if (rangeAnchor >= 0) {
      if (IsActiveTracker(node)) {
        if (shift)
          RangeSelect(node->parent, rangeAnchor, node->index, !ctrl);
        else if (ctrl)
          node->Select(!node->IsSelected(), true);
        else
          node->Select(true, false);
      }
    } else {
      node->Select(ctrl ? !node->IsSelected() : true, shift || ctrl);
    }
    Trk(*doc).RebuildSelCache();
    a.redrawAll = true;
    return;
  }
  if (e.kind != GRED_EV_LEFT_UP) return;
  if (!moved) {
    ChannelNode* node = rowAt(e.y);
    // A Shift click on a tracker that was already selected fills the gap to its nearest selected
    // sibling. With 2 and 6 selected, a Shift click on 6 adds 3 to 5.
    if (node && channel < 0 && IsActiveTracker(node) && wasSelected && shift) {
      doc->AbandonUndo();
      doc->BeginUndo();
      RangeSelect(node->parent, -1, node->index, true);
      Trk(*doc).RebuildSelCache();
    }
  }
  doc->AcceptUndo("Select");
  a.undoLabel = "Select";
  dragMode = 0;
  a.release = a.redrawAll = true;
}

void Gredit::ChannelScaleDrag(const GreditEvent& e, GreditAction& a, int32_t mode, bool cancel) {
  if (cancel) {
    std::unique_ptr<ChannelRoot> root(NewChannelRoot());
    // The node is found again by tag in a new tree. If it is gone, neither the scale nor the
    // offset is put back.
    if (ChannelNode* n = FindNodeByTag(root.get(), hotNodeTag)) {
      if (mode == kDragChanZoom && hotUnitKind >= 0 && hotUnitKind < kGreditUnitKinds) {
        // The zoom also moved offsets to keep the data in view: those go back too.
        chan_scale[hotUnitKind] = dragSavedValue;
        chan_offset = pressOffsets;
      } else if (mode == kDragChanPan) {
        SetChannelOffset(hotUnitKind, dragSavedValue);
      }
      ShowChannelRange(n, hotChannel);
    }
    a.redrawAll = a.showCursor = a.warpCursor = true;
    a.warp[0] = cursorHome[0], a.warp[1] = cursorHome[1];
    a.release = e.kind == GRED_EV_RIGHT_DOWN;
    return;
  }
  if (e.kind == GRED_EV_MOVE) {
    FitOneChannel(e.y, e.alt);
    a.redrawAll = true;
    // Asks for the cursor to wrap along y, with dragStart shifted to match, so a long drag is not
    // stopped by the monitor edge.
    a.wrap = 2;
    return;
  }
  if (e.kind != GRED_EV_LEFT_UP) return;
  dragMode = 0;
  a.release = a.redrawAll = a.showCursor = a.warpCursor = true;
  a.warp[0] = cursorHome[0], a.warp[1] = cursorHome[1];
}

// ---------------------------------------------------------------- canvas

void Gredit::MouseCanvas(const GreditEvent& e, GreditAction& a) {
  // Hover text is answered before the mode split and the frame line, so it is found there in both
  // views.
  if (e.kind == GRED_EV_TIP) {
    a.result = (graff ? CurveHoverText(e.x, e.y, a.tip) : TrackHoverText(e.x, e.y, a.tip)) ? 1 : 0;
    return;
  }
  if (!graff) {
    MouseTracks(e, a);
    return;
  }
  // Must precede the general right and middle press test below, which would start a pan of time
  // alone.
  if (e.kind == GRED_EV_MIDDLE_DOWN && canvas_mode == 6) {
    StartPan(e, a, kDragValuePan);  // the Zoom tool pans time and values
    return;
  }
  if (e.kind == GRED_EV_RIGHT_DOWN || e.kind == GRED_EV_MIDDLE_DOWN) {
    StartViewDrag(e, a);
    return;
  }
  // The frame line is tested before the tools, so a press on it scrubs whichever tool is active.
  // The cursor request uses the same test, which keeps the shape shown in step with what a press
  // would do.
  if ((e.kind == GRED_EV_LEFT_DOWN || e.kind == GRED_EV_SET_CURSOR) && OnCurrentFrameLine(e.x, e.y)) {
    if (e.kind == GRED_EV_SET_CURSOR) {
      a.cursor = kGredCursorSizeWE, a.result = 1;
      return;
    }
    pressFrame = doc->currentFrame;
    dragMode = kDragFrame;
    a.capture = a.redrawAll = true;
    ShowFrameReadout(false);
    return;
  }
  const int32_t tool = canvas_mode;
  if (e.kind == GRED_EV_LEFT_DOUBLE && (tool == 1 || tool == 2 || tool == 3 || tool == 7)) {
    a.keyValues = 1;
    return;
  }
  if (e.kind == GRED_EV_LEFT_DOWN) CanvasToolPress(e, a, tool);
}

void Gredit::StartCanvasDrag(const GreditEvent& e, GreditAction& a, int32_t mode, bool undo, bool mark) {
  // Callers that already opened a group pass undo as false: opening here again would abandon that
  // group together with the selection the press just made.
  if (undo) BeginDragUndo(mark);
  dragMode = mode;
  dragStart[0] = dragEnd[0] = e.x, dragStart[1] = dragEnd[1] = e.y;
  moved = false;
  a.capture = a.hideCursor = a.redrawAll = true;
}

void Gredit::CanvasToolPress(const GreditEvent& e, GreditAction& a, int32_t tool) {
  switch (tool) {
    case 0:
      StartCanvasDrag(e, a, kDragSelect, true, true);
      return;
    case 1: {
      // Value: the hit keys join the selection (Shift adds); without a hit
      // the drag selects by rubber band.
      const bool hit = PressSelectsHitKeys(e, false, false);
      // Set after the press has changed the selection: moves roll back to this mark, so the
      // selected keys stay selected while their values return to the press state.
      doc->MarkSubUndo();
      StartCanvasDrag(e, a, hit ? kDragValue : kDragSelect, false, false);
      return;
    }
    case 2: {
      // Time: the hit keys join the selection and slide; without a hit a rubber band.
      const bool hit = PressSelectsHitKeys(e, false, true);
      doc->MarkSubUndo();
      StartCanvasDrag(e, a, hit ? kDragTime : kDragSelect, false, false);
      return;
    }
    case 3:
      AddKeysPress(e, a);
      return;
    case 4:
      // No mark is needed, because KeyDragMove abandons the whole group on each move of this tool
      // instead of rolling back to a mark.
      StartCanvasDrag(e, a, kDragDeleteKeys, true, false);
      return;
    case 5:
      StartCanvasDrag(e, a, kDragIsolate, true, false);
      a.hideCursor = false;  // the pointer shows what it isolates
      IsolateAt(e.x, clientH - e.y - 1);
      return;
    case 7:
      DeglitchPress(e, a);
      return;
    case 6:
      // Zooming changes the view and not the scene, so no undo group is opened and ZoomBoxDrag
      // accepts none.
      StartCanvasDrag(e, a, kDragZoom, false, false);
      return;
    default:
      return;  // tools whose drags come with the key tools
  }
}

// Add Keys: a hit key is adjusted; else keys appear where curves pass
// under the point, or the drag adds keys by rubber band.
void Gredit::AddKeysPress(const GreditEvent& e, GreditAction& a) {
  const bool hit = PressSelectsHitKeys(e, false, false);
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  if (hit) {
    doc->MarkSubUndo();
  } else {
    Tab<CurveHit> hits;
    HitCurves(e.x, clientH - e.y - 1, root.get(), hits);
    // Cleared only when no curve is hit either; otherwise AddKeysAtHits makes its new keys the
    // selection.
    if (hits.Count() == 0) ClearKeySelection(*doc);
    // The mark stands before the keys are added, so the rollback in a move takes the click's keys
    // out and the rubber band decides instead.
    doc->MarkSubUndo();
    if (hits.Count() > 0) AddKeysAtHits(hits);  // the hits hold nodes of this root
  }
  StartCanvasDrag(e, a, hit ? kDragValue : kDragAddKeys, false, false);
}

// Deglitch: a press on curves mends them at once; elsewhere a rubber band.
// With Ctrl it is a passing Isolate.
void Gredit::DeglitchPress(const GreditEvent& e, GreditAction& a) {
  if (e.keys & kKeyMkControl) {
    StartCanvasDrag(e, a, kDragIsolate, true, false);
    a.hideCursor = false;
    IsolateAt(e.x, clientH - e.y - 1);
    return;
  }
  BeginDragUndo(false);
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  Tab<CurveHit> hits;
  HitCurves(e.x, clientH - e.y - 1, root.get(), hits);
  // Hits finish the work in the press: the step is accepted and no drag starts, so the mouse is
  // not captured.
  if (hits.Count() > 0) {
    DeglitchAtHits(hits);
    doc->AcceptUndo("Deglitch");
    a.undoLabel = "Deglitch";
    a.redrawAll = true;
    return;
  }
  doc->MarkSubUndo();
  StartCanvasDrag(e, a, kDragSelect, false, false);
}

// Leaves the undo group open on a hit and on a miss; the caller must mark it and start a drag,
// whose end accepts or abandons it.
bool Gredit::PressSelectsHitKeys(const GreditEvent& e, bool track, bool clearOnMiss) {
  BeginDragUndo(false);
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  KeyList list;
  // The click box reaches as far from the point as OutsideMoveBox lets the pointer stray: 4 pixels
  // each way at DPI shift 0, 8 at shift 1.
  const int32_t b = 4 << dpiShift;
  RectKeys(track, e.x - b, e.y - b, e.x + b, e.y + b, root.get(), list);
  const bool hit = list.Count() > 0;
  if (hit)
    SelectKeys(list, e.keys & kKeyMkShift, true);
  else if (clearOnMiss)
    ClearKeySelection(*doc);
  FreeKeyList(list);
  return hit;
}

void Gredit::StartViewDrag(const GreditEvent& e, GreditAction& a) {
  dragMode = e.kind == GRED_EV_RIGHT_DOWN ? kDragRightPan : kDragTimePan;
  moved = false;
  dragStart[0] = cursorHome[0] = e.x, dragStart[1] = cursorHome[1] = e.y;
  // The anchor is a whole frame, and anchorX is that frame's own column, not the pointer's. At 20
  // pixels a frame, a press over frame 12.3 anchors frame 12, whose column is 6 pixels to the
  // left.
  anchorFrame = std::round(XToFrame(e.x));
  anchorX = FrameToX(anchorFrame);
  // Saves the mapping in use, the main time bar's when locked to it, because RestoreTimeMapping
  // writes back to the same place on a cancel.
  pressPpf = lockTimeToMain ? MainBar().tbarScale : pxPerFrame;
  pressScroll = lockTimeToMain ? MainBar().tbarOffset : timeScroll;
  a.capture = true;
  a.hideCursor = dragMode == kDragRightPan;
}

void Gredit::RestoreTimeMapping() {
  if (lockTimeToMain) {
    // The bar's offset is a whole number; the value was read from it at the press, so the cast
    // back loses nothing.
    MainBar().tbarScale = pressPpf, MainBar().tbarOffset = static_cast<int32_t>(pressScroll);
  } else {
    pxPerFrame = pressPpf, timeScroll = pressScroll;
  }
}

void Gredit::ViewDrag(const GreditEvent& e, GreditAction& a, int32_t mode, bool cancel) {
  if (cancel) {
    RestoreTimeMapping();
    a.redrawAll = true;
    a.release = e.kind == GRED_EV_RIGHT_DOWN;
    if (mode == kDragRightPan) {
      a.showCursor = a.warpCursor = true;
      a.warp[0] = cursorHome[0], a.warp[1] = cursorHome[1];
    }
    return;
  }
  // Either button's release ends the right drag, while a time pan waits for the middle button.
  const bool up = mode == kDragRightPan ? (e.kind == GRED_EV_LEFT_UP || e.kind == GRED_EV_RIGHT_UP)
                                        : e.kind == GRED_EV_MIDDLE_UP;
  if (up) {
    dragMode = 0;
    a.release = true;
    if (mode == kDragRightPan) {
      a.showCursor = true;
      if (!moved) {
        a.menu = 1;  // a right click without a drag: the canvas menu at the press
        menuClick[0] = cursorHome[0], menuClick[1] = cursorHome[1];
      } else {
        a.warpCursor = true;
        a.warp[0] = cursorHome[0], a.warp[1] = cursorHome[1];
      }
    }
    return;
  }
  if (e.kind != GRED_EV_MOVE) return;
  if (mode == kDragTimePan) {
    PanTimeFromPress(e.x);
    a.redrawAll = true;
    a.wrap = 1;
    return;
  }
  if (!moved && !OutsideMoveBox(e.x, e.y)) return;
  moved = true;
  const int32_t dx = e.x - dragStart[0];
  // The two scrolls have opposite signs: the bar's offset grows as the picture moves right, while
  // timeScroll shrinks.
  if (lockTimeToMain)
    MainBar().tbarOffset += dx;
  else
    timeScroll -= dx;
  // The x origin moves on with each message, so dx is a step. The y origin moves only when a zoom
  // is applied, so slow vertical movement adds up until it passes 2 pixels.
  dragStart[0] = e.x;
  anchorX += dx;
  if (std::abs(e.y - dragStart[1]) > 2) {
    int32_t first = 0, last = 0;
    FrameRange(first, last, timerange_mode != 0);
    const double w = canvasRect.right - canvasRect.left;
    // Dragging down zooms in: 100 pixels multiply the scale by about 1.41, 200 pixels by 2, and
    // the same distance up divides by it.
    double p = (lockTimeToMain ? MainBar().tbarScale : pxPerFrame) * std::pow(std::sqrt(2.0), (e.y - dragStart[1]) / 100.0);
    // At the far end the range is a fortieth of the canvas wide, rounded down: 1200 pixels and 10
    // frames give 3 pixels a frame. For 800 pixels and 100 frames the rounding gives 0, so 0.001
    // takes over and the scale stays above zero.
    const double lo = std::max(std::floor(w / (40.0 * (last - first + 1))), 1e-3);
    // At the near end one frame fills the canvas. Taking the larger of w and lo keeps the limits
    // in order when the canvas has no width, since std::clamp is undefined with crossed limits.
    p = std::clamp(p, lo, std::max(w, lo));
    if (lockTimeToMain)
      MainBar().tbarScale = p;
    else
      pxPerFrame = p;
    // The anchor frame stays under its column: placed against the column
    // itself, so the whole-pixel scroll of each move does not add up.
    SetFrameAtX(anchorFrame, anchorX);
    dragStart[1] = e.y;
  }
  // Runs before the anchor check below: a gap of more than half a pixel, beyond what whole-pixel
  // rounding explains, shows that the range limit held the view back.
  ClampTimeScroll();
  // Held by the frame range, the anchor goes on from where it is.
  if (std::fabs(FrameToX(anchorFrame) - anchorX) > 0.5 + 1e-9) anchorX = FrameToX(anchorFrame);
  a.redrawAll = true;
}

bool Gredit::OnCurrentFrameLine(int32_t x, int32_t y) {
  // Tested first because it is cheap; the curve test that follows needs a new channel tree.
  if (std::fabs(x - FrameToX(doc->currentFrame)) > 2) return false;
  if (!graff) return true;
  // Curves win over the line.
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  Tab<CurveHit> hits;
  return HitCurves(x, clientH - y - 1, root.get(), hits) == 0;
}

void Gredit::FrameDrag(const GreditEvent& e, GreditAction& a, bool cancel) {
  const bool ended = cancel || e.kind == GRED_EV_LEFT_UP || e.kind == GRED_EV_MIDDLE_UP;
  if (ended) {
    // The timer is stopped only if this drag started it, and the flag is cleared so that the next
    // drag begins without one.
    if (autoScrolling) a.stopTimer = kGredTimerAutoScroll;
    autoScrolling = false;
    ShowFrameReadout(true);
  }
  if (cancel) {
    // Scrubbing opens no undo group, so a cancel sets the frame from the press by hand.
    SetCurrentFrame(*doc, pressFrame);
    a.redrawAll = true;
    a.release = e.kind == GRED_EV_RIGHT_DOWN;
    return;
  }
  if (ended) {
    dragMode = 0;
    a.release = a.redrawAll = true;
    return;
  }
  if (e.kind == GRED_EV_TIMER) {
    // Beyond an edge the view moves 20 pixels a tick and the frame holds at the edge.
    if (e.x < canvasRect.left) {
      // The frame under the pointer is placed 20 pixels further right (at DPI shift 0), which
      // brings earlier frames into view. The right side mirrors this.
      SetFrameAtX(XToFrame(e.x), e.x + S(20));
      // Clamped before the edge's frame is read, because the clamp may change which frame lies
      // there.
      ClampTimeScroll();
      SetCurrentFrame(*doc, static_cast<int32_t>(std::lround(XToFrame(canvasRect.left))));
    } else if (e.x > canvasRect.right) {
      SetFrameAtX(XToFrame(e.x), e.x - S(20));
      ClampTimeScroll();
      SetCurrentFrame(*doc, static_cast<int32_t>(std::lround(XToFrame(canvasRect.right))));
    }
    ShowFrameReadout(false);
    a.redrawAll = true;
    return;
  }
  if (e.kind != GRED_EV_MOVE) return;
  // Inside the canvas and 20 pixels beyond it the frame follows the pointer;
  // further out the view scrolls on the timer.
  const double f = XToFrame(e.x), lo = XToFrame(canvasRect.left - S(20)), hi = XToFrame(canvasRect.right + S(20));
  // Coming back into the zone ends the scrolling and the frame follows the pointer again.
  if (f >= lo && f <= hi) {
    if (autoScrolling) a.stopTimer = kGredTimerAutoScroll;
    autoScrolling = false;
    SetCurrentFrame(*doc, static_cast<int32_t>(std::lround(f)));
    ShowFrameReadout(false);
    a.redrawAll = true;
  } else if (!autoScrolling) {
    // The flag makes the request go out once per stay outside; further moves out there ask for no
    // second timer.
    autoScrolling = true;
    a.startTimer = kGredTimerAutoScroll;
  }
}

void Gredit::MouseTracks(const GreditEvent& e, GreditAction& a) {
  if (e.kind == GRED_EV_MIDDLE_DOWN && e.y < clientH - toolboxHeight) {
    StartPan(e, a, kDragRowPan);  // time and rows; in the toolbox strip time only
    return;
  }
  if (e.kind == GRED_EV_RIGHT_DOWN || e.kind == GRED_EV_MIDDLE_DOWN) {
    StartViewDrag(e, a);
    return;
  }
  if ((e.kind == GRED_EV_LEFT_DOWN || e.kind == GRED_EV_SET_CURSOR) && OnCurrentFrameLine(e.x, e.y)) {
    if (e.kind == GRED_EV_SET_CURSOR) {
      a.cursor = kGredCursorSizeWE, a.result = 1;
      return;
    }
    pressFrame = doc->currentFrame;
    dragMode = kDragFrame;
    a.capture = a.redrawAll = true;
    ShowFrameReadout(false);
    return;
  }
  if (e.kind == GRED_EV_LEFT_DOUBLE && (yard_mode == 11 || yard_mode == 12)) {
    a.keyValues = 1;
    return;
  }
  if (e.kind != GRED_EV_LEFT_DOWN) return;
  // In these settings a press on a track acts on the node of its row, including a press on a
  // channel's row, and starts a sweep over the tracks.
  if (squish == 2 || yard_mode == 14) {
    // Tracker selection on the bars: as a press on the node's name.
    std::unique_ptr<ChannelRoot> root(NewChannelRoot());
    int32_t channel = -1;
    if (ChannelNode* node = TrackNodeAt(root.get(), e.y, channel)) PressNodeName(e, a, node, kDragTrackSweep);
    return;
  }
  // Starts the drag without touching the undo group, which each case below has already opened.
  auto start = [&](int32_t mode) {
    dragMode = mode;
    dragStart[0] = dragEnd[0] = e.x, dragStart[1] = dragEnd[1] = e.y;
    moved = false;
    a.capture = a.hideCursor = a.redrawAll = true;
  };
  switch (yard_mode) {
    case 10:
      BeginDragUndo(true);
      start(kDragTrackSelect);
      return;
    case 11: {
      const bool hit = PressSelectsHitKeys(e, true, true);
      // Comes after the hit keys are selected, so each move rolls back the shifted keys but not
      // the selection.
      doc->MarkSubUndo();
      start(hit ? kDragTrackTime : kDragTrackSelect);
      return;
    }
    case 12: {
      // Add Keys: keys at the cells under the point (a lone on/off cell flips).
      BeginDragUndo(false);
      std::unique_ptr<ChannelRoot> root(NewChannelRoot());
      KeyList list;
      const int32_t b = 4 << dpiShift;
      // The last argument asks for every frame under the box, with or without a key, since this
      // tool fills empty cells.
      RectKeys(true, e.x - b, e.y - b, e.x + b, e.y + b, root.get(), list, true);
      if (list.Count() > 0) {
        // Marked before the cells are written: a click keeps the new keys, while a drag rolls them
        // back and fills the band instead.
        doc->MarkSubUndo();
        AddTrackCells(list, true);
        SelectKeys(list, e.keys & kKeyMkShift, true);
      } else {
        ClearKeySelection(*doc);
        doc->MarkSubUndo();
      }
      FreeKeyList(list);
      start(kDragTrackAddKeys);
      return;
    }
    case 13:
      BeginDragUndo(false);
      start(kDragTrackDelete);
      return;
    default:
      return;
  }
}

// ---------------------------------------------------------------- drags

void Gredit::IsolateAt(int32_t x, int32_t gy) {
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  Tab<CurveHit> hits;
  HitCurves(x, gy, root.get(), hits);
  KeepNearestCurveHits(hits);
  TrkAxs& trk = Trk(*doc);
  // Runs even without a hit, so pointing at empty canvas leaves no tracker selected.
  trk.ClearTrkSelection();
  for (int32_t i = 0; i < hits.Count(); ++i)
    if (auto* t = dynamic_cast<ChannelTracker*>(hits[i].node); t && IsActiveTracker(t)) trk.SetTrkSelected(t->tracker, true);
}

void Gredit::AddTrackCells(KeyList& list, bool flipLone) {
  // Storing the values just read puts keys at the listed frames without changing what the channels
  // evaluate to there. Only the flip below alters a value.
  CaptureKeyValues(list);
  if (flipLone && list.Count() > 0) {
    // The flip needs a first entry with a single frame and a single value on an on/off channel: 0
    // becomes 1, anything else becomes 0.
    KeyListEntry& en = *list[0];
    if (en.frames.Count() == 1 && en.values.Count() == 1 && en.node && en.node->IsOnOffChannel(en.Channel()))
      en.values[0] = en.values[0] == 0 ? 1.0 : 0.0;
  }
  StoreKeyValues(list);
}

void Gredit::RectKeys(bool track, int32_t x0, int32_t y0, int32_t x1, int32_t y1, ChannelNode* root,
                      KeyList& list, bool cells) const {
  const double l = std::min(x0, x1), r = std::max(x0, x1);
  const int32_t top = std::min(y0, y1), bottom = std::max(y0, y1);
  if (!track) {
    // The corners may come in either order and y is turned over. With clientH 600, client rows 100
    // to 140 become GL rows 459 to 499.
    const double rect[4] = {l, static_cast<double>(clientH - bottom - 1), r, static_cast<double>(clientH - top - 1)};
    CollectKeysInRect(rect, root, list);
    return;
  }
  // Track rows: down from the canvas top.
  const double rect[4] = {l, static_cast<double>(canvasRect.top - (clientH - top - 1)), r,
                          static_cast<double>(canvasRect.top - (clientH - bottom - 1))};
  CollectTrackKeysInRect(rect, root, list, cells);
  // Linked channels have a shared track row, so the entries are merged and later steps treat a
  // linked key as one.
  MergeLinkedChannels(list);
}

// The Delete Keys tool's deletion: the track view and Alt delete whole linked keys.
static void DeleteHitKeys(KeyList& list, bool track, bool alt) {
  if (track || alt) {
    MergeLinkedChannels(list);
    DeleteListedKeys(list);
  } else {
    DeleteKeysKeepingLinked(list);
  }
}

void Gredit::DragKeyTimes(ChannelNode* root, const GreditEvent& e, bool track, KeyList& list) {
  const double w = canvasRect.right - canvasRect.left;
  if (!(w > 0)) return;
  // Frames per pixel, measured over the canvas so that it fits both the editor's own time axis and
  // the main bar's. The width test above prevents a division by zero.
  const double perPx = (XToFrame(canvasRect.right) - XToFrame(canvasRect.left)) / w;
  // The distance is the total from the press. At 20 pixels a frame, 45 pixels are 2.25 frames and
  // shift the keys by 2.
  const int32_t delta = static_cast<int32_t>(std::lround(perPx * (e.x - dragStart[0])));
  // KeyDragMove has already rolled back to the press state, so returning here shows the keys at
  // their old frames.
  if (delta == 0) return;
  const bool ctrl = e.keys & kKeyMkControl;
  CollectSelectedKeys(root, list);
  if (track) {
    // Whole linked keys; Ctrl leaves the old ones.
    MergeLinkedChannels(list);
    // Values are captured before the deletion; read later, they would come from a curve that has
    // lost these keys.
    CaptureKeyValues(list);
    if (!ctrl) DeleteListedKeys(list);
  } else if (ctrl) {
    // A copy: the keys at the old frames stay.
    if (e.alt) MergeLinkedChannels(list);
    CaptureKeyValues(list);
  } else if (e.alt) {
    MergeLinkedChannels(list);
    CaptureKeyValues(list);
    DeleteListedKeys(list);
  } else {
    // Only the chosen channels' keys move: the linked ones come back.
    CaptureKeyValues(list);
    DeleteKeysKeepingLinked(list);
  }
  // Deletion comes before the store at the new frames. The other way round, a new key landing on
  // another selected key's old frame would be deleted again.
  ShiftKeyFrames(list, delta);
  StoreKeyValues(list);
  // The selection is stored by frame, so it is rebuilt at the shifted frames; left alone, it would
  // still name the old ones.
  ClearKeySelection(*doc);
  for (int32_t k = 0; k < list.Count(); ++k)
    ChangeKeySelection(*doc, list[k]->address.Fields(), list[k]->frames, true);
  ShowKeyStatus(list);
}

void Gredit::MouseDrag(const GreditEvent& e, GreditAction& a) {
  // Kept in a local because a cancel clears dragMode on the next lines, while the handlers still
  // need to know which drag is ending.
  const int32_t mode = dragMode;
  const bool cancel = e.kind == GRED_EV_RIGHT_DOWN || e.kind == GRED_EV_CAPTURE_LOST;
  if (cancel) dragMode = 0;
  // A middle release ends only modes below 100, the layout and navigation drags; the canvas tools
  // wait for the left button.
  const bool release = e.kind == GRED_EV_LEFT_UP || (e.kind == GRED_EV_MIDDLE_UP && mode < 100);
  if (mode == kDragChanZoom || mode == kDragChanPan) {
    ChannelScaleDrag(e, a, mode, cancel);
    return;
  }
  if (mode == kDragRightPan || mode == kDragTimePan) {
    ViewDrag(e, a, mode, cancel);
    return;
  }
  if (mode == kDragFrame) {
    FrameDrag(e, a, cancel);
    return;
  }
  if (mode == kDragListPan || mode == kDragListThumb || mode == kDragBarBox || mode == kDragBarMarker ||
      mode == kDragRowPan || mode == kDragValuePan) {
    NavDrag(e, a, mode, cancel);
    return;
  }
  if (mode == kDragSweep || mode == kDragTrackSweep) {
    SweepDrag(e, a, cancel, mode == kDragTrackSweep);
    return;
  }
  if (mode == kDragGutter || mode == kDragNumZone) {
    ZoneDrag(e, a, mode, cancel, release);
    return;
  }
  if (mode == kDragIsolate) {
    IsolateDrag(e, a, cancel, release);
    return;
  }
  // The track view's Select, Time, Add Keys and Delete Keys drags are the curve view's over the track rows.
  const bool track = mode == kDragTrackSelect || mode == kDragTrackTime || mode == kDragTrackDelete ||
                     mode == kDragTrackAddKeys;
  // The track modes are mapped to their curve-view counterparts, so the steps below are written
  // once, with track choosing how rectangles are read.
  const int32_t km = mode == kDragTrackSelect    ? kDragSelect
                     : mode == kDragTrackTime    ? kDragTime
                     : mode == kDragTrackDelete  ? kDragDeleteKeys
                     : mode == kDragTrackAddKeys ? kDragAddKeys
                                                 : mode;
  const bool keyDrag = km == kDragSelect || km == kDragValue || km == kDragDeleteKeys || km == kDragTime ||
                       km == kDragAddKeys;
  if (cancel) {
    // A zoom box opened no undo group, hence the test for a key drag before abandoning one.
    if (keyDrag && doc->holding) doc->AbandonUndo();
    rubberOn = false;
    a.redrawAll = a.showCursor = true;
    a.release = e.kind == GRED_EV_RIGHT_DOWN;
    return;
  }
  if (mode == kDragZoom) {
    ZoomBoxDrag(e, a, release);
    return;
  }
  if (!keyDrag) return;
  if (e.kind == GRED_EV_MOVE)
    KeyDragMove(e, a, km, track);
  else if (release)
    KeyDragRelease(e, a, km, track);
}

// The split between the node list and the canvas, or the number zone's edge.
void Gredit::ZoneDrag(const GreditEvent& e, GreditAction& a, int32_t mode, bool cancel, bool release) {
  if (cancel) {
    gutterX = pressGutterX, numZoneWid = pressNumZoneWid;
    Layout(clientW, clientH);
    a.redraw = true, a.release = e.kind == GRED_EV_RIGHT_DOWN;
    return;
  }
  if (release) {
    dragMode = 0;
    a.release = a.redrawAll = true;
    return;
  }
  if (e.kind != GRED_EV_MOVE) return;
  const int32_t m = S(58);
  int32_t g = pressGutterX + e.x - dragStart[0];
  if (mode == kDragGutter) {
    // Keeps 58 pixels (at DPI shift 0) on each side: in an 800 pixel window the split stays within
    // 58 to 742. The inner max keeps the limits in order in a window narrower than twice that.
    g = std::clamp(g, m, std::max(clientW - m, m));
    if (graff && show_number_zone) {
      // The number zone absorbs the movement, and the split is then recomputed from the clamped
      // width. From a split at 300 and a zone of 100, dragging to 500 asks for 300, gets 260, and
      // puts the split at 460.
      numZoneWid = std::clamp(pressNumZoneWid + g - pressGutterX, S(60), S(260));
      g = pressGutterX + numZoneWid - pressNumZoneWid;
    }
  } else {
    // The zone keeps its width and the node list takes the change. A zone of 100 holds the split
    // at 158 or more, leaving the list at least 58.
    g = std::min(std::max(g, numZoneWid + m), std::max(clientW - m, numZoneWid + m));
  }
  gutterX = g;
  Layout(clientW, clientH);
  a.redraw = true;
}

void Gredit::IsolateDrag(const GreditEvent& e, GreditAction& a, bool cancel, bool release) {
  if (cancel) {
    if (doc->holding) doc->AbandonUndo();
    a.redrawAll = true;
    a.release = e.kind == GRED_EV_RIGHT_DOWN;
    return;
  }
  if (e.kind == GRED_EV_MOVE) {
    // Each move isolates afresh from the state before the press, so passing over several curves
    // does not gather their trackers.
    doc->AbandonUndo();
    doc->BeginUndo();
    IsolateAt(e.x, clientH - e.y - 1);
    a.redrawAll = true;
    return;
  }
  if (!release) return;
  doc->AcceptUndo("Isolate trackers");
  a.undoLabel = "Isolate trackers";
  Trk(*doc).RebuildSelCache();
  dragMode = 0;
  a.release = a.redrawAll = true;
}

// The Zoom tool's box: the frames and values inside it fill the canvas.
void Gredit::ZoomBoxDrag(const GreditEvent& e, GreditAction& a, bool release) {
  if (e.kind == GRED_EV_MOVE) {
    if (!OutsideMoveBox(e.x, e.y)) {
      // Dragging back to the press point withdraws the box, and the release then leaves the view
      // unchanged.
      rubberOn = false;
      return;
    }
    moved = rubberOn = true;
    dragEnd[0] = e.x, dragEnd[1] = e.y;
    a.redraw = true;
    return;
  }
  if (!release) return;
  dragMode = 0;
  if (rubberOn) {
    const int32_t f0 = static_cast<int32_t>(std::floor(XToFrame(std::min(e.x, dragStart[0]))));
    const int32_t f1 = static_cast<int32_t>(std::ceil(XToFrame(std::max(e.x, dragStart[0]))));
    // Both end frames are included. A box from 10.4 to 19.2 covers 10 to 20, which is 11 frames,
    // so a canvas 880 pixels wide gets 80 pixels a frame. The added 1 also prevents a division by
    // zero.
    const double ppf = static_cast<double>(canvasRect.right - canvasRect.left) / (f1 - f0 + 1);
    if (lockTimeToMain && doc)
      MainBar().tbarScale = ppf;
    else
      pxPerFrame = ppf;
    // Must follow the change of scale, because the scroll that puts a frame at a column depends on
    // pixels per frame.
    SetFrameAtX(f0, canvasRect.left);
    // The canvas shows heights from -0.02 to 1.02, a span of 1.04. On a 520 pixel canvas each
    // pixel is 0.002, so 10 pixels above the bottom is height 0 and 510 is height 1.
    const double k = 1.04 / std::abs(canvasRect.top - canvasRect.bottom);
    const int32_t yT = clientH - std::min(e.y, dragStart[1]) - 1, yB = clientH - std::max(e.y, dragStart[1]) - 1;
    std::unique_ptr<ChannelRoot> root(NewChannelRoot());
    ZoomValuesTo(root.get(), (yB - canvasRect.bottom) * k - 0.02, (yT - canvasRect.bottom) * k - 0.02);
  }
  rubberOn = false;
  a.release = a.showCursor = a.redrawAll = true;
}

void Gredit::KeyDragMove(const GreditEvent& e, GreditAction& a, int32_t km, bool track) {
  if (km == kDragDeleteKeys) {
    // Each move deletes afresh from the press state; inside the box nothing.
    doc->AbandonUndo();
    doc->BeginUndo();
    if (!OutsideMoveBox(e.x, e.y)) {
      rubberOn = false;
      a.redrawAll = true;
      return;
    }
    moved = true;
  } else {
    // Every move is applied to the press state with the total distance, so rounding does not build
    // up over a long drag.
    doc->RollbackSubUndo();
    if (!moved && !OutsideMoveBox(e.x, e.y)) return;
    moved = true;
  }
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  KeyList list;
  if (km == kDragValue) {
    // Client y grows downwards, so the difference is taken this way round to make an upward drag
    // positive.
    DragKeyValues(root.get(), static_cast<double>(dragStart[1] - e.y), list);
    ShowKeyStatus(list);
  } else if (km == kDragTime) {
    DragKeyTimes(root.get(), e, track, list);
  } else {
    rubberOn = true;
    dragEnd[0] = e.x, dragEnd[1] = e.y;
    if (km == kDragAddKeys)
      AddKeysInBox(root.get(), e, track, list);
    else
      BoxKeys(root.get(), e, km, track, list);
  }
  FreeKeyList(list);
  a.redrawAll = true;
}

// Add Keys: keys at every cell in the band (empty ones too) in the track
// view, on the curves' own values (the shapes stay) in the curve view.
void Gredit::AddKeysInBox(ChannelNode* root, const GreditEvent& e, bool track, KeyList& list) {
  if (track) {
    RectKeys(true, dragStart[0], dragStart[1], e.x, e.y, root, list, true);
    AddTrackCells(list, false);
  } else {
    const double d = 4 << dpiShift;
    const double r[4] = {static_cast<double>(std::min(e.x, dragStart[0])),
                         static_cast<double>(clientH - std::max(e.y, dragStart[1]) - 1),
                         static_cast<double>(std::max(e.x, dragStart[0])),
                         static_cast<double>(clientH - std::min(e.y, dragStart[1]) - 1)};
    // The frames sampled reach beyond the box by 8 pixels (at DPI shift 0) plus 2 frames on each
    // side; the rectangle passed along still decides which samples count.
    const int32_t f0 = static_cast<int32_t>(std::floor(XToFrame(r[0] - d * 2))) - 2;
    const int32_t f1 = static_cast<int32_t>(std::ceil(XToFrame(r[2] + d * 2))) + 2;
    CollectSamplesInRect(r, root, f0, f1, list);
    CaptureKeyValues(list);
    StoreKeyValues(list);
  }
  // Without Shift the added keys replace the selection; with Shift they join the one that stood at
  // the mark.
  if (!(e.keys & kKeyMkShift)) ClearKeySelection(*doc);
  for (int32_t k = 0; k < list.Count(); ++k) ChangeKeySelection(*doc, list[k]->address.Fields(), list[k]->frames, true);
}

// Select and Delete Keys: the keys in the box selected (Shift adds, Control
// takes away) or deleted.
void Gredit::BoxKeys(ChannelNode* root, const GreditEvent& e, int32_t km, bool track, KeyList& list) {
  RectKeys(track, dragStart[0], dragStart[1], e.x, e.y, root, list);
  if (km == kDragSelect) {
    if (!(e.keys & (kKeyMkShift | kKeyMkControl))) ClearKeySelection(*doc);
    for (int32_t k = 0; k < list.Count(); ++k)
      ChangeKeySelection(*doc, list[k]->address.Fields(), list[k]->frames, !(e.keys & kKeyMkControl));
  } else {
    // Cleared before the deletion, so that no selected frame is left naming a key that is gone.
    ClearKeySelection(*doc);
    DeleteHitKeys(list, track, e.alt);
  }
}

// The end of a key drag: a click without a move acts on the keys under it.
void Gredit::KeyDragRelease(const GreditEvent& e, GreditAction& a, int32_t km, bool track) {
  // Add Keys is left out because its press already placed the keys. The box is taken around the
  // press point, not the release point. Once a drag has moved, the last move's result stands, even
  // if the pointer came back.
  if (!moved && km != kDragAddKeys) {
    std::unique_ptr<ChannelRoot> root(NewChannelRoot());
    KeyList list;
    const int32_t b = 4 << dpiShift;
    RectKeys(track, dragStart[0] - b, dragStart[1] - b, dragStart[0] + b, dragStart[1] + b, root.get(), list);
    if (km == kDragDeleteKeys) {
      ClearKeySelection(*doc);
      DeleteHitKeys(list, track, e.alt);
    } else {
      SelectKeys(list, e.keys & (kKeyMkShift | kKeyMkControl), list.Count() > 0);
    }
    FreeKeyList(list);
  }
  // The label tells what happened: a Value or Time press released without a move only changed the
  // selection, so it reads "Select keys".
  const char* label = km == kDragDeleteKeys          ? "Delete hit keys"
                      : km == kDragAddKeys           ? "Add keys"
                      : km == kDragValue && moved    ? "Adjust keys"
                      : km == kDragTime && moved     ? "Time-shift keys"
                                                       : "Select keys";
  // Closes the group opened at the press, so the selection made there and the edit are undone in
  // one step.
  doc->AcceptUndo(label);
  a.undoLabel = label;
  dragMode = 0;
  rubberOn = false;
  a.release = a.showCursor = a.redrawAll = true;
}
