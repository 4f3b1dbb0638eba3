// The graph editor's toolbox: three bars of tool buttons, rebuilt for each
// mode, with translatable tips that carry the bound key; and the check and
// grey states of its context menus.
#include <cmath>
#include <memory>
#include <string>

#include "commands/cmdids.h"
#include "commands/menustate.h"
#include "foundation/statreg.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/genkey.h"
#include "uitext/uitext.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/graph/gredpaint.h"
#include "viewmodel/base/glwidgets.h"
#include "viewmodel/graph/keylist.h"

using namespace zv;

namespace {

// A tip has a name, its built-in English text and a third member that starts out null. It is used
// in two places below: the registrations put it in NamedTipList, and a row of the button table
// points to it. GreditButtonTips reads the text through that pointer when the bars are built.
NamedTip kTipSelect = {"grtool_select", "Select-key tool", nullptr};
NamedTip kTipValues = {"grtool_values", "Set Key Values tool", nullptr};
NamedTip kTipSlide = {"grtool_slidetime", "Slide Keys in Time tool. Control-drag to slide a 'clone' of the keys.",
                      nullptr};
NamedTip kTipAdd = {"grtool_addtime", "Add Keys tool", nullptr};
NamedTip kTipDelete = {"grtool_delete", "Delete Keys tool", nullptr};
NamedTip kTipDeglitch = {"grtool_deglitch",
                         "Deglitch tool. Control for temporary Isolate. Shift-click to split a tracker in two. "
                         "Right-click selects all trackers.",
                         nullptr};
NamedTip kTipIsolate = {"grtool_isolate",
                        "Isolate on curve tool. Also right-click at any time to select all trackers", nullptr};
NamedTip kTipZoom = {"grtool_zoomtool", "Zoom tool. Also, right-click at any time to reset zoom.", nullptr};
NamedTip kTipTrax = {"grtool_traxmode", "Go to Tracks mode", nullptr};
NamedTip kTipGraf = {"grtool_grafmode", "Go to Graphs mode", nullptr};
NamedTip kTipSort = {"grtool_chgsort",
                     "Change active trackers ordering: by time, lifetime, alphabetic, or by error.", nullptr};
NamedTip kTipBgSelect = {"grtool_bgselect", "List only the selected trackers", nullptr};
NamedTip kTipResetTime = {"grtool_resettime",
                          "Reset time zoom with current time-range mode. Right-click to reset once immediately to "
                          "the merged time range.",
                          nullptr};
NamedTip kTipShowSel = {"grtool_showsel", "Draw curves only for selected nodes", nullptr};
NamedTip kTipSquish = {"grtool_squish",
                       "Squish tracks vertically so that all fit, with or without keys. Click to sequence through "
                       "the 3 modes.",
                       nullptr};
NamedTip kTipColorBkg = {"grtool_colorbkg",
                         "Show the color-coded background, indicating whether each frame has enough trackers of the "
                         "proper type or not.",
                         nullptr};
// Registration happens during static initialization. The tips are defined above it in the same
// file, so they exist by then. A new tip needs an entry here as well as its button.
StaticRegistration<NamedTip> kTipRegs[] = {
    {NamedTipList, kTipSelect},  {NamedTipList, kTipValues},   {NamedTipList, kTipSlide},
    {NamedTipList, kTipAdd},     {NamedTipList, kTipDelete},   {NamedTipList, kTipDeglitch},
    {NamedTipList, kTipIsolate}, {NamedTipList, kTipZoom},     {NamedTipList, kTipTrax},
    {NamedTipList, kTipGraf},    {NamedTipList, kTipSort},     {NamedTipList, kTipBgSelect},
    {NamedTipList, kTipResetTime}, {NamedTipList, kTipShowSel}, {NamedTipList, kTipSquish},
    {NamedTipList, kTipColorBkg},
};

// A row holds the bar (0 to 2), the command, up to four frames, up to four overlay faces, the mode
// and the tip. Unused frames and faces are -1. Mode 1 restricts a button to graphs, 0 to tracks,
// and -1 shows it in both. Buttons are added to their bar in table order.
constexpr GreditToolButton kButtons[] = {
    {1, IDM_GRED_SELECT, {8, -1, -1, -1}, {1, 2, -1, -1}, -1, &kTipSelect},
    {1, IDM_GRED_VALUE, {9, -1, -1, -1}, {1, 2, 4, -1}, 1, &kTipValues},
    {1, IDM_GRED_TIME, {10, -1, -1, -1}, {1, 2, -1, -1}, -1, &kTipSlide},
    {1, IDM_GRED_ADD_KEYS, {11, -1, -1, -1}, {1, 2, -1, -1}, -1, &kTipAdd},
    {1, IDM_GRED_DELETE_KEYS, {12, -1, -1, -1}, {1, 2, -1, -1}, -1, &kTipDelete},
    {1, IDM_GRED_DEGLITCH, {22, -1, -1, -1}, {1, 2, -1, -1}, 1, &kTipDeglitch},
    {1, IDM_GRED_ISOLATE_ON, {13, -1, -1, -1}, {1, 2, 5, -1}, 1, &kTipIsolate},
    {1, IDM_GRED_ZOOM, {14, -1, -1, -1}, {1, 2, 6, -1}, 1, &kTipZoom},
    {0, IDM_GRED_TRACK_MODE, {24, -1, -1, -1}, {1, 2, -1, -1}, -1, &kTipTrax},
    {0, IDM_GRED_GRAPH_MODE, {25, -1, -1, -1}, {1, 2, -1, -1}, -1, &kTipGraf},
    {0, IDM_GRED_CHANGE_SORT_MODE, {16, 37, 17, 18}, {19, 20, -1, 19}, -1, &kTipSort},
    {0, IDM_GRED_LIST_ONLY_SELECTED_TRACKERS, {34, -1, -1, -1}, {1, 2, 35, -1}, -1, &kTipBgSelect},
    {0, IDM_GRED_RESET_TIME_AXIS, {26, -1, -1, -1}, {1, 2, -1, -1}, -1, &kTipResetTime},
    {2, IDM_GRED_DRAW_SELECTED_NODES, {32, -1, -1, -1}, {1, 2, 33, -1}, 1, &kTipShowSel},
    {2, IDM_GRED_CHANGE_SQUISH_MODE, {27, 36, -1, -1}, {1, 2, 28, -1}, 0, &kTipSquish},
    {2, IDM_GRED_COLORFUL_BACKGROUND, {30, 29, -1, -1}, {-1, -1, -1, -1}, -1, &kTipColorBkg},
};

// The graph editor's keyboard context.
constexpr int32_t kGreditKeyContext = -5;

}  // namespace

// The returned pointer is to a static table, so it stays valid and must not be freed.
const GreditToolButton* GreditToolButtons(int32_t& count) {
  count = static_cast<int32_t>(sizeof kButtons / sizeof kButtons[0]);
  return kButtons;
}

// Gives the tip twice, as looked up through GetNamedTipText and as built in. A bound key is added
// to both in the same form, so a command bound to Z ends in "  [Z]"; without a binding neither
// gets a suffix.
void GreditButtonTips(const NamedTip& tip, int32_t command, std::string& text, std::string& builtIn) {
  GetNamedTipText(tip, text);
  builtIn = tip.text;
  Str key;
  if (MenuKeyText(command, kGreditKeyContext, key) && key.Len() > 0) {
    const std::string k = std::string("  [") + key.Text() + "]";
    text += k, builtIn += k;
  }
}

// Refills the bars for the current mode, so it has to run again when graff changes. SyncToolbars
// and LayoutToolbars work on the buttons made here and come after it. A null bar is left out.
void Gredit::BuildToolbars(ButtonGridModel* bars[3]) const {
  for (int32_t b = 0; b < 3; ++b)
    if (bars[b]) bars[b]->Clear();
  for (const GreditToolButton& t : kButtons) {
    ButtonGridModel* bar = bars[t.bar];
    if (!bar || (t.mode >= 0 && t.mode != graff)) continue;
    bar->AddButton(t.command, t.frames[0], t.frames[1], t.frames[2], t.frames[3]);
    // Faces of -1 are not added, so an overlay's index counts the faces present and not its column
    // in the table.
    for (int32_t f : t.faces)
      if (f >= 0) bar->AddOverlayIcon(t.command, f);
    std::string text, builtIn;
    GreditButtonTips(*t.tip, t.command, text, builtIn);
    bar->SetTexts(t.command, text.c_str(), builtIn.c_str());
  }
}

void Gredit::SyncToolbars(ButtonGridModel* bars[3]) const {
  // A missing bar or button is ignored, which lets the calls below name commands of both modes
  // although the bars hold the buttons of one. A face of -1, or one beyond the button's overlays,
  // leaves the current overlay alone.
  auto set = [&](int32_t bar, int32_t command, bool toggled, int32_t face) {
    if (!bars[bar]) return;
    const int32_t i = bars[bar]->Find(command);
    GLGridButton* b = bars[bar]->Button(i);
    if (!b) return;
    b->toggled = toggled ? 1 : 0;
    if (face >= 0 && face < static_cast<int32_t>(b->overlays.size())) b->overlay = face;
  };
  // Graphs and tracks remember their tools separately, and each entry of GreditToolModes has a
  // value for either. The comparison has to use the column that belongs to the current mode.
  const int32_t tool = graff ? canvas_mode : yard_mode;
  for (const GreditToolMode& t : GreditToolModes()) set(1, t.id, (graff ? t.canvas : t.yard) == tool, -1);
  set(0, IDM_GRED_TRACK_MODE, !graff, -1);
  set(0, IDM_GRED_GRAPH_MODE, graff != 0, -1);
  set(0, IDM_GRED_CHANGE_SORT_MODE, false, sort_alpha);
  set(0, IDM_GRED_LIST_ONLY_SELECTED_TRACKERS, only_selected != 0, -1);
  set(2, IDM_GRED_DRAW_SELECTED_NODES, show_selected_nodes != 0, -1);
  set(2, IDM_GRED_CHANGE_SQUISH_MODE, squish != 0, squish == 2 ? 1 : 0);
  set(2, IDM_GRED_COLORFUL_BACKGROUND, false, color_bkg ? 0 : 1);
}

// Builds the state of the menu items as command, checked and greyed. The channel tree made here
// lives until the return, so the node pointers in the key list remain good while they are used.
std::vector<GreditMenuState> Gredit::MenuStates(int32_t kind) {
  std::vector<GreditMenuState> out;
  auto check = [&](int32_t id, bool on) { out.push_back({id, on, false}); };
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  bool pasteOk = false;
  // Paste is offered when the menu is of kind 0, the click fell on a list row and PasteKeys
  // returns true for it. In every other case pasteOk stays false and the item is greyed.
  if (kind == 0) {
    int32_t channel = -1, x0 = 0;
    if (ChannelNode* n = ListRowAt(root.get(), menuClick[1], channel, x0)) pasteOk = PasteKeys(n, channel, false);
  }
  out.push_back({IDM_GRED_PASTE_KEYS_THIS, false, !pasteOk});
  if (graff) {
    check(IDM_GRED_SHOW_NUMBER_ZONE, show_number_zone != 0);
    for (const GreditToolMode& t : GreditToolModes()) check(t.id, t.canvas == canvas_mode);
    KeyList list;
    CollectSelectedKeys(root.get(), list);
    // Links are resolved before the keys are inspected, so the loop below runs over the reduced
    // list and not the raw selection.
    MergeLinkedChannels(list);
    DropLinkedMembers(list);
    bool linear = false, smooth = false;
    int32_t keys = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
      ChannelNode* n = list[i]->node;
      // The key types of a node are read between BeginEdit and EndEdit, and the pair must stay
      // balanced for each entry.
      n->BeginEdit();
      // The count runs on across entries; if it ends at 0, both key-type items are greyed.
      for (int32_t k = 0; k < list[i]->frames.Count(); ++k, ++keys) {
        const int32_t type = n->GetKeyType(list[i]->Channel(), list[i]->frames[k]);
        // The two flags are independent: a selection with one break key and one spline key checks
        // both items.
        linear = linear || type == kBreakKey, smooth = smooth || type == kSplineKey;
      }
      n->EndEdit();
    }
    FreeKeyList(list);
    out.push_back({IDM_GRED_SET_LINEAR_KEY, linear, keys == 0});
    out.push_back({IDM_GRED_SET_SMOOTH_KEY, smooth, keys == 0});
  } else {
    // In tracks mode four tools have menu items, tested directly against yard_mode; the key-type
    // items are not reported at all.
    check(IDM_GRED_SELECT, yard_mode == 10);
    check(IDM_GRED_TIME, yard_mode == 11);
    check(IDM_GRED_ADD_KEYS, yard_mode == 12);
    check(IDM_GRED_DELETE_KEYS, yard_mode == 13);
  }
  check(IDM_GRED_DRAW_SELECTED_NODES, show_selected_nodes != 0);
  check(IDM_GRED_LOCK_TIME_MAIN, lockTimeToMain != 0);
  check(IDM_GRED_PER_SHOT_TIME_RANGES, timerange_mode == 0);
  check(IDM_GRED_MERGED_TIME_RANGE, timerange_mode == 1);
  check(IDM_GRH_KILLMENUGHOST, PrefInt(PREF_menughost, 0) != 0);
  // The three squish items act as a radio group over the values 0, 1 and 2, as do the four sort
  // items below over 0 to 3.
  check(IDM_GRED_SQUISH_VERTICALLY, squish == 1);
  check(IDM_GRED_SQUISH_NO_KEYS, squish == 2);
  check(IDM_GRED_SQUISH_OFF, squish == 0);
  check(IDM_GRED_COLORFUL_BACKGROUND, color_bkg != 0);
  check(IDM_GRED_SNAP_CHANNELS_GRID, snap_grid != 0);
  check(IDM_VIEW_ALPHA, sort_alpha == 2);
  check(IDM_VIEW_BY_ERROR, sort_alpha == 3);
  check(IDM_VIEW_BYTIME, sort_alpha == 0);
  check(IDM_VIEW_BYLIFE, sort_alpha == 1);
  check(IDM_GRED_LIST_ONLY_SELECTED_TRACKERS, only_selected != 0);
  return out;
}

// The order matters: the button counts and sizes go in first, Layout works with them, and the
// resulting rectangles then place the bars. The buttons must already have been built, or the
// counts are stale.
void Gredit::LayoutToolbars(ButtonGridModel* bars[3]) {
  // A missing bar counts as zero columns, so Layout can run without it.
  viewBarCols = bars[0] ? bars[0]->buttons.Count() : 0;
  toolBarCols = bars[1] ? bars[1]->buttons.Count() : 0;
  displayBarCols = bars[2] ? bars[2]->buttons.Count() : 0;
  barButtonW = barButtonH = S(32);
  Layout(clientW, clientH);
  const GreditRect* rects[3] = {&viewBarRect, &toolBarRect, &displayBarRect};
  for (int32_t b = 0; b < 3; ++b) {
    if (!bars[b]) continue;
    ButtonGridModel& m = *bars[b];
    // Bar coordinates: x and the GL row (y up), one row of cells.
    m.originX = rects[b]->left, m.originY = rects[b]->bottom;
    // Cells take the size that was handed to Layout, so the hit areas and the reserved space
    // agree.
    m.cellW = barButtonW, m.cellH = barButtonH;
    // As many columns as buttons keeps the bar to a single row.
    m.columns = m.buttons.Count(), m.rows = 1;
    // Icons are drawn about the cell's centre, upright with y going up.
    m.offsetX = barButtonW / 2, m.offsetY = barButtonH / 2;
    m.scaleX = 1, m.scaleY = -1;
  }
}

void GreditToolbox(const Gredit& g, GreditDrawList& out) {
  // The empty rectangle is passed as the last argument of both icon calls.
  const GreditRect none = EmptyGreditRect();
  const GreditRect& w = g.timeWidgetRect;
  // The centre is rounded to a whole pixel: edges at 10 and 33 give 21.5, drawn at 22.
  out.Icon(kGredIcons48, g.show_time_slider ? 2 : 3, std::round((w.left + w.right) / 2.0),
           std::round((w.top + w.bottom) / 2.0), none);
  // The time widget above is drawn in every mode, but with toolbox_mode 0 there is no toggle icon.
  if (g.toolbox_mode == 0) return;
  const GreditRect& t = g.toolboxToggleRect;
  // Mode 2 has its own icon, and any other non-zero mode shares the second one.
  out.Icon(kGredIcons32, g.toolbox_mode == 2 ? 31 : 23, (t.left + t.right) / 2.0, (t.top + t.bottom) / 2.0, none);
}
