/*
 * Holds the view state of a graph editor (modes, pane rectangles, time axis, value scales, list
 * scrolling) and moves it to and from stored settings. Construction layers defaults, scratch data
 * and the state left by the last closed editor. Layout has to run before the time zoom can be
 * fitted or restored, because the zoom is kept as pixels per frame but stored as a fraction of the
 * canvas width. The time axis is either the editor's own pair pxPerFrame and timeScroll or, when
 * locked, the main bar's scale and offset. Floating numbers, carried state, hooks and the wheel
 * remainder are globals shared by the editors.
 */
#include "viewmodel/graph/gredit.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>

#include "foundation/errlog.h"
#include "foundation/hookslot.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scene/shotstereo.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/uistate.h"
#include "commands/menucmd.h"

using namespace zv;

namespace {

GreditHooks g_defaultHooks;
GreditHooks* g_hooks = &g_defaultHooks;

// Bit n is set while floating instance n is in use.
uint64_t g_floating = 0;
GreditCarried g_carried{};
bool g_carriedSet = false;
// Wheel travel too small for a whole notch, kept for the next WheelNotches call whichever editor
// makes it.
int32_t g_wheelRemainder = 0;

constexpr int32_t kMaxStoredRanges = 4096;
constexpr int32_t kMaxStoredOffsets = 4096;

// Packs four bytes into a scratch id, first letter highest: ('G', 'C', 'M', 2) gives 0x47434D02.
// The casts to uint8_t stop a negative char from spreading sign bits over the upper bytes, and
// only the low 8 bits of sub and low survive.
int32_t ScratchId(char a, char b, int32_t sub, int32_t low) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
                              (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
                              ((static_cast<uint32_t>(sub) & 0xFFu) << 8) | (static_cast<uint32_t>(low) & 0xFFu));
}

// Raw: the graph editor keeps its mode as scratch data on the trackers'
// table, never saved.
bool HasTrackerTable(const SceneDb& db) { return db.GetSafeType(A_TRACKER) == DT_NOD || db.GetSafeType(A_TRACKER) == DT_LIS; }

int64_t ShotRuid(const SceneDb& db, int32_t shot) {
  return ShotRow(db, shot).Ruid();
}

// A whole decimal int; false for any other text.
bool ReadWholeInt(const VucEntry& e, const char* key, int32_t& out) {
  const std::string* t = e.TextOf(key, "i");
  if (!t || t->empty()) return false;
  char* end = nullptr;
  // strtol reports overflow only through errno and does not clear it on success, so a stale value
  // would reject a good number. The explicit int32 bounds are still needed where long has 64 bits.
  errno = 0;
  const long v = std::strtol(t->c_str(), &end, 10);
  if (errno || *end || v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// An int setting within [lo, hi]; anything else keeps the field.
void ReadRanged(const VucEntry& e, const char* key, int32_t lo, int32_t hi, int32_t& field) {
  int32_t v = 0;
  if (ReadWholeInt(e, key, v) && v >= lo && v <= hi) field = v;
}

bool Finite(double v) { return std::isfinite(v); }

// The format has to hold exactly one %d, and the result is cut at 47 characters.
std::string Key(const char* f, int32_t n) {
  char buf[48];
  std::snprintf(buf, sizeof buf, f, n);
  return buf;
}

// The int settings read and written by name, with their sound values.
struct IntSetting {
  const char* key;
  int32_t lo, hi;
  int32_t Gredit::*field;
};
// One table drives both LoadSettings and SaveSettings, so a new row is loaded and saved at once.
// The keys are the stored names: renaming one orphans settings already saved. A stored value
// outside its range is ignored, not clamped, so canvas_mode 9 leaves the field as it was.
const IntSetting kIntSettings[] = {
    {"graff", 0, 1, &Gredit::graff},
    {"canvas_mode", 0, 7, &Gredit::canvas_mode},
    {"yard_mode", 10, 14, &Gredit::yard_mode},
    {"show_number_zone", 0, 1, &Gredit::show_number_zone},
    {"sort_alpha", 0, 3, &Gredit::sort_alpha},
    {"only_selected", 0, 1, &Gredit::only_selected},
    {"show_selected_nodes", 0, 1, &Gredit::show_selected_nodes},
    {"show_time_slider", 0, 1, &Gredit::show_time_slider},
    {"squish", 0, 2, &Gredit::squish},
    {"color_bkg", 0, 1, &Gredit::color_bkg},
    {"snap_grid", 0, 1, &Gredit::snap_grid},
    {"toolbox_mode", 0, 2, &Gredit::toolbox_mode},
    {"timerange_mode", 0, 1, &Gredit::timerange_mode},
};

}  // namespace

void GreditHooks::ShowBox(SceneDoc&, const char* text, const char* title) {
  LogTimestamped((std::string(title ? title : "") + ": " + (text ? text : "")).c_str());
}

GreditHooks* SetGreditHooks(GreditHooks* hooks) { return SwapHooks(g_hooks, &g_defaultHooks, hooks); }
GreditHooks& CurrentGreditHooks() { return *g_hooks; }

int32_t TakeFloatingInstance() {
  // Finds the lowest free number, so with 1 and 3 in use the answer is 2. The search starts at 1
  // because the constructor treats instance 0 as not floating.
  for (int32_t i = 1; i < kGreditMaxFloating; ++i)
    if (!(g_floating & (uint64_t(1) << i))) {
      g_floating |= uint64_t(1) << i;
      return i;
    }
  g_floating |= uint64_t(1) << kGreditMaxFloating;
  return kGreditMaxFloating;
}
void ReleaseFloatingInstance(int32_t instance) {
  // Instance 0 holds no bit, and a shift by 64 or more would be undefined, so both are ignored.
  if (instance > 0 && instance < 64) g_floating &= ~(uint64_t(1) << instance);
}
uint64_t FloatingInstanceMask() { return g_floating; }
const GreditCarried* LastClosedGredit() { return g_carriedSet ? &g_carried : nullptr; }
void ForgetLastClosedGredit() { g_carriedSet = false; }

// ---------------------------------------------------------------- life

Gredit::Gredit(SceneDoc* d, int32_t inst, int32_t shift) : Gredit(d, inst, shift, CurrentGreditHooks()) {}

Gredit::Gredit(SceneDoc* d, int32_t inst, int32_t shift, GreditHooks& h)
    : doc(d), hooks(h), instance(inst), floating(inst != 0), dpiShift(shift ? 1 : 0), context(d) {
  // The tree keeps its expansion per view, and this makes the context use the same number that
  // IsExpanded and SetExpanded are given.
  context.view = instance;
  const int32_t modeId = ScratchId('G', 'C', 'M', instance);
  // The preference is only the starting point: a scratch value for this instance replaces it, and
  // the state carried from the last closed editor, applied further down, replaces both.
  graff = PrefInt(PREF_startInGraph, 0) ? 1 : 0;
  if (doc && HasTrackerTable(*doc)) {
    // Raw: the editor's mode is scratch data on the trackers' table, never saved.
    if (doc->FindScratch(modeId, A_TRACKER)) graff = doc->GetScratchValue(modeId, A_TRACKER) ? 1 : 0;
    // Created only when absent, so a value already stored for this instance is kept.
    const int32_t openId = ScratchId('G', 'x', 0xFE, instance);
    // Raw: scratch data, as above.
    if (!doc->FindScratch(openId, A_TRACKER)) doc->SetScratchValue(openId, 1, A_TRACKER);
  }
  sort_alpha = doc ? std::clamp(UiState(*doc).sort_alpha, 0, 3) : 2;
  actShot_ruid = doc ? ShotRuid(*doc, doc->activeShot) : 0;
  gutterX = S(306);
  numZoneWid = S(100);
  toolboxHeight = S(72);
  std::fill(chan_scale, chan_scale + kGreditUnitKinds, 1.0);
  // Only modes and switches are carried over. Pixel sizes are left out, as they depend on this
  // editor's own dpiShift.
  if (const GreditCarried* c = LastClosedGredit()) {
    graff = c->graff, canvas_mode = c->canvas_mode, yard_mode = c->yard_mode;
    show_number_zone = c->show_number_zone, sort_alpha = c->sort_alpha, only_selected = c->only_selected;
    show_selected_nodes = c->show_selected_nodes, show_time_slider = c->show_time_slider, squish = c->squish;
    color_bkg = c->color_bkg, snap_grid = c->snap_grid, toolbox_mode = c->toolbox_mode;
  }
  lineScale = dpiShift ? 2.0f : 1.0f;
}

Gredit::~Gredit() {
  // Filled by position, so the order here has to match the member order of GreditCarried. Each
  // closing editor overwrites the state of the one before.
  g_carried = {graff, canvas_mode, yard_mode, show_number_zone, sort_alpha, only_selected, show_selected_nodes,
               show_time_slider, squish, color_bkg, snap_grid, toolbox_mode};
  g_carriedSet = true;
}

// Writes under the same id the constructor reads, so a later editor with this instance number can
// start in this mode.
void Gredit::StoreModeScratch() {
  // Raw: the mode is scratch data on the trackers' table, never saved.
  if (doc && HasTrackerTable(*doc)) doc->SetScratchValue(ScratchId('G', 'C', 'M', instance), graff, A_TRACKER);
}

void Gredit::SetDpiShift(int32_t s) {
  s = s ? 1 : 0;
  if (s == dpiShift) return;
  // Goes through base pixels: a gutter of 612 at shift 1 becomes 306 at shift 0. It reads the old
  // dpiShift, so the member may be updated only after all four values are converted.
  auto rescale = [&](int32_t& v) { v = (v >> dpiShift) << s; };
  rescale(gutterX), rescale(numZoneWid), rescale(xOffset), rescale(yOffset);
  dpiShift = s;
  lineScale = s ? 2.0f : 1.0f;
}

// ---------------------------------------------------------------- settings

void Gredit::LoadSettings(const VucEntry& e) {
  for (const IntSetting& i : kIntSettings) ReadRanged(e, i.key, i.lo, i.hi, this->*i.field);
  int64_t ruid = 0;
  if (e.GetInt64("actShot_ruid", ruid, actShot_ruid)) actShot_ruid = ruid;
  // Pixel settings are stored in base pixels; widths are checked against the
  // client at the first layout.
  int32_t v = 0;
  // The limits also keep the shift to device pixels well within int32. Clearing zonesChecked_
  // makes the next Layout test the loaded widths against the real client size.
  constexpr int32_t kMaxBase = 1 << 15;
  if (ReadWholeInt(e, "gutter.x", v) && v > 0 && v < kMaxBase) gutterX = v << dpiShift, zonesChecked_ = false;
  if (ReadWholeInt(e, "numZoneWid", v) && v > 0 && v < kMaxBase) numZoneWid = v << dpiShift, zonesChecked_ = false;
  if (ReadWholeInt(e, "xOffset", v) && v > -kMaxBase && v < kMaxBase) xOffset = v << dpiShift;
  if (ReadWholeInt(e, "yOffset", v) && v > -(1 << 24) && v <= 0) yOffset = v * (1 << dpiShift);
  if (doc) e.LoadScratch(*doc);
  shotRanges.clear();
  // Records are numbered without gaps, so the first missing shot id ends the list. The cap bounds
  // the loop whatever the entry contains.
  for (int32_t n = 0; n < kMaxStoredRanges; ++n) {
    GreditShotRange r;
    if (!e.GetInt64(Key("shotrange_shotID%d", n), r.shot, 0)) break;
    e.GetDouble(Key("shotrange_nrm_z%d", n), r.nrm_z, 1.0);
    e.GetDouble(Key("shotrange_nrm_o%d", n), r.nrm_o, 0.0);
    if (!Finite(r.nrm_z) || r.nrm_z <= 0) continue;  // a zoom that cannot be shown: fit instead
    if (!Finite(r.nrm_o)) r.nrm_o = 0;
    shotRanges.push_back(r);
  }
  for (int32_t i = 0; i < kGreditUnitKinds; ++i) {
    double s = 1.0;
    // A scale must stay above zero because ChannelWindow and ZoomValuesTo divide by it.
    if (e.GetDouble(Key("chan_scale%d", i), s, 1.0) && Finite(s) && s > 0) chan_scale[i] = s;
  }
  chan_offset.clear();
  for (int32_t n = 0; n < kMaxStoredOffsets; ++n) {
    double o = 0;
    if (!e.GetDouble(Key("chan_offset%d", n), o, 0.0)) break;
    // An unusable offset is stored as 0 instead of being skipped, since the position in the vector
    // is the slot number and dropping one would shift all later slots.
    chan_offset.push_back(Finite(o) ? o : 0.0);
  }
}

void Gredit::SaveSettings(VucEntry& e) const {
  for (const IntSetting& i : kIntSettings) e.SetInt(i.key, this->*i.field);
  const struct {
    const char* key;
    int32_t value;
  } pixels[] = {{"gutter.x", gutterX >> dpiShift},
                {"numZoneWid", numZoneWid >> dpiShift},
                {"xOffset", xOffset >> dpiShift},
                {"yOffset", yOffset >> dpiShift}};
  for (const auto& i : pixels) e.SetInt(i.key, i.value);
  e.SetInt64("actShot_ruid", actShot_ruid);
  const int32_t w = CanvasWidth();
  if (w > 0 && pxPerFrame > 0) {
    // nrm_z is the share of the canvas one frame takes and nrm_o the frame at its left edge. At 10
    // pixels per frame, a width of 1000 and a scroll of 500 they are 0.01 and 50, so the same
    // frames show again in a canvas of another width. Before the first layout there is no width,
    // and neither key is written.
    e.SetDoubleExact("nrm_z", pxPerFrame / w);
    e.SetDoubleExact("nrm_o", timeScroll / pxPerFrame);
  }
  for (size_t i = 0; i < shotRanges.size(); ++i) {
    const int32_t n = static_cast<int32_t>(i);
    e.SetInt64(Key("shotrange_shotID%d", n), shotRanges[i].shot);
    e.SetDoubleExact(Key("shotrange_nrm_z%d", n), shotRanges[i].nrm_z);
    e.SetDoubleExact(Key("shotrange_nrm_o%d", n), shotRanges[i].nrm_o);
  }
  for (int32_t i = 0; i < kGreditUnitKinds; ++i) e.SetDoubleExact(Key("chan_scale%d", i), chan_scale[i]);
  for (size_t i = 0; i < chan_offset.size(); ++i) e.SetDoubleExact(Key("chan_offset%d", static_cast<int32_t>(i)), chan_offset[i]);
  if (!doc) return;
  // Drop the records of an earlier save, then number the three kinds on from 0.
  for (int32_t n = 0;; ++n) {
    const std::string k = Key("scratch%d", n);
    if (!e.TextOf(k, "s")) break;
    e.Remove(k, "s");
  }
  // The returned counter feeds the next call, so the records of the three letters share one
  // numbering and do not overwrite each other. 0xFF00 covers the sub byte of ScratchId, which is 0
  // in the id passed.
  int32_t counter = 0;
  for (char letter : {'x', 'd', 'i'})
    counter = e.SaveScratch(*doc, ScratchId('G', letter, 0, instance), 0xFF00, counter, nullptr);
}

// Needs a laid-out canvas to turn the stored fractions back into pixels. Without a usable nrm_z it
// fits the range instead, while a missing or non-finite nrm_o only reads as frame 0.
void Gredit::ApplyTimeZoom(const VucEntry* e) {
  double z = 0, o = 0;
  const int32_t w = CanvasWidth();
  if (e && e->GetDouble("nrm_z", z, 0) && Finite(z) && z > 0 && w > 0) {
    if (!e->GetDouble("nrm_o", o, 0) || !Finite(o)) o = 0;
    pxPerFrame = z * w;
    timeScroll = pxPerFrame * o;
    return;
  }
  FitTimeRange(false);
}

// ---------------------------------------------------------------- layout

void Gredit::CheckZoneWidths() {
  zonesChecked_ = true;
  if (clientW <= 0) return;
  // A gutter past the client's right margin or a number zone wider than the
  // space left of the gutter splitter reads as the defaults.
  if (gutterX >= clientW - S(20) || gutterX < S(18)) gutterX = std::min(S(306), std::max(clientW / 2, S(18)));
  if (numZoneWid >= gutterX - S(18) - S(6)) numZoneWid = std::min(S(100), std::max(gutterX / 3, 1));
}

void Gredit::Layout(int32_t w, int32_t h) {
  clientW = w, clientH = h;
  // Checked once per load, not on every resize, and put off while the client has no width.
  if (!zonesChecked_ && w > 0) CheckZoneWidths();
  const int32_t g = gutterX;
  toolboxHeight = toolbox_mode == 2 ? S(72) : toolbox_mode == 1 ? S(28) : S(6);
  const int32_t th = toolboxHeight;
  // The y axis points up, so top is the larger value and the toolbox takes the strip from 0 to
  // toolboxHeight below the canvas. The panes have inclusive edges, hence the -1 terms. In graph
  // mode a strip of S(20) stays free above the canvas.
  canvasRect = {g, (graff ? h - S(20) : h) - 1, w - S(20) - 1, th};
  gutterSplitRect = {g - S(6), canvasRect.top, g - 1, th};
  listScrollRect = {0, h - 1, S(12) - 1, th};
  nodeListRect = {S(12), h - 1, g - S(6) - 1, th};
  if (graff && show_number_zone) {
    numberZoneRect = {g - S(6) - 1 - numZoneWid, h - 1, g - S(6) - 1, th};
    numZoneSplitRect = {numberZoneRect.left - 1 - S(6), h - 1, numberZoneRect.left - 1, th};
    // The number zone and its splitter are cut from the right end of the node list, so the list
    // has to be shortened after both are placed.
    nodeListRect.right = numZoneSplitRect.left - 1;
  } else {
    numberZoneRect = numZoneSplitRect = EmptyGreditRect();
  }
  timeBarRect = {g - S(22), th - 1, w - 1, th - S(28)};
  timeWidgetRect = {g - S(70), th - 1, g - S(22) - 1, th - S(28)};
  toolboxToggleRect = {0, th - 1, S(32) - 1, th - S(28)};
  const int32_t top = S(32) + 2, bottom = 2;
  const int32_t vw = viewBarCols * barButtonW, tw = toolBarCols * barButtonW, dw = displayBarCols * barButtonW;
  viewBarRect = {2, top, 2 + vw, bottom};
  displayBarRect = {w - 4 - dw, top, w - 4, bottom};
  // Centres the tool bar in the gap between the other two bars, so those must be placed first.
  const int32_t tl = (viewBarRect.right + displayBarRect.left - tw) / 2;
  toolBarRect = {tl, top, tl + tw, bottom};
  // Bars that are not shown are moved below the client's bottom edge, keeping their size.
  if (toolbox_mode != 2)
    for (GreditRect* r : {&viewBarRect, &toolBarRect, &displayBarRect}) r->top -= S(100), r->bottom -= S(100);
  if (toolbox_mode == 0) {
    // With the toolbox collapsed the whole remaining strip acts as the toggle, and the time bar
    // and its widget are pushed out of view.
    toolboxToggleRect = {0, th - 1, w - 1, 0};
    timeBarRect.top -= S(200), timeBarRect.bottom -= S(200);
    timeWidgetRect.top -= S(200), timeWidgetRect.bottom -= S(200);
  }
  lineScale = dpiShift ? 2.0f : 1.0f;
}

void Gredit::FollowActiveShot() {
  if (!doc || lockTimeToMain || timerange_mode != 0) return;
  const int64_t now = ShotRuid(*doc, doc->activeShot);
  if (now == actShot_ruid) return;
  // The old id has to be passed before it is overwritten, because the current zoom is filed under
  // it.
  SwitchShotTimeView(actShot_ruid, now);
  actShot_ruid = now;
}

// ---------------------------------------------------------------- tree

ChannelRoot* Gredit::NewChannelRoot() {
  context.view = instance;
  context.sortMode = sort_alpha;
  context.selectedOnly = only_selected;
  // The caller owns the tree. Tags start at 1, so 0 is no node's tag, and the root takes row 0.
  // Numbering depends on the expansion state of the moment, so a tree built earlier does not
  // reflect later changes.
  auto* root = new ChannelRoot(&context);
  NumberNodeTags(root, 1);
  NumberRows(root, 0);
  ApplyKeySelection(root);
  // If the tree has shrunk so far that the scroll lies beyond its last row, the list jumps back to
  // the top: with 11 rows of 18 pixels the limit is 180, so a yOffset of -200 is reset.
  if (S(18) * std::max(root->endRow - 1, 0) < -yOffset) yOffset = 0;
  return root;
}

void OpenGroupsOfSelected(ChannelNode* node, int32_t view) {
  // The flag cuts off the whole subtree, not just this node. Otherwise closed groups are searched
  // too, and a selected node opens its ancestors but not itself.
  if (node->HasFlag(CHF_NOEXPANDSEL)) return;
  if (node->HasFlag(CHF_SELECT) && node->IsSelected())
    for (ChannelNode* a = node->parent; a; a = a->parent)
      if (!a->IsExpanded(view)) a->SetExpanded(view, true);
  const int32_t n = node->NumChildren();
  for (int32_t i = 0; i < n; ++i)
    if (ChannelNode* c = node->Child(i)) OpenGroupsOfSelected(c, view);
}

void Gredit::OpenSelectedGroups() {
  if (!doc) return;
  std::unique_ptr<ChannelRoot> root(NewChannelRoot());
  OpenGroupsOfSelected(root.get(), instance);
}

// Wider than plain expansion: a selected node can count as open through show_selected_nodes.
// Tagging, tag lookup and value zoom all use this test, whereas NumberRows goes by IsExpanded
// alone.
bool Gredit::InDrawnSet(ChannelNode* node) const {
  return node->IsExpanded(instance) || node->HasFlag(CHF_ALWAYSOPEN) ||
         (show_selected_nodes && node->HasFlag(CHF_SELECT) && node->IsSelected());
}

int32_t Gredit::NumberNodeTags(ChannelNode* node, int32_t t) const {
  // Numbers in preorder. A closed node still takes a tag; only its children are passed over.
  node->nodeTag = t++;
  if (!InDrawnSet(node)) return t;
  const int32_t n = node->NumChildren();
  for (int32_t i = 0; i < n; ++i)
    if (ChannelNode* c = node->Child(i)) t = NumberNodeTags(c, t);
  return t;
}

ChannelNode* Gredit::FindNodeByTag(ChannelNode* node, int32_t tag) const {
  if (node->nodeTag == tag) return node;
  // Must descend by the same test as NumberNodeTags. If a node has closed since the numbering,
  // tags beneath it are no longer found.
  if (!InDrawnSet(node)) return nullptr;
  const int32_t n = node->NumChildren();
  for (int32_t i = 0; i < n; ++i)
    if (ChannelNode* c = node->Child(i))
      if (ChannelNode* hit = FindNodeByTag(c, tag)) return hit;
  return nullptr;
}

bool Gredit::ChannelHasRow(ChannelNode* node, int32_t channel) const { return node->IsChannelPresent(channel); }

int32_t Gredit::NumberRows(ChannelNode* node, int32_t r) const {
  // Rows run from firstRow up to but not including endRow: the node's own row, its present
  // channels, then its children. An open node at row 5 with three channels and two closed children
  // takes 5, 6 to 8, 9 and 10, and its endRow is 11.
  node->firstRow = r++;
  if (node->IsExpanded(instance)) {
    const int32_t nc = node->NumChannels();
    for (int32_t c = 0; c < nc; ++c)
      if (ChannelHasRow(node, c)) ++r;
    const int32_t n = node->NumChildren();
    for (int32_t i = 0; i < n; ++i)
      if (ChannelNode* c = node->Child(i)) r = NumberRows(c, r);
  }
  node->endRow = r;
  return r;
}

int32_t Gredit::TrackRowHeight(int32_t rowCount) const {
  if (!squish || rowCount <= 0) return S(18);
  // Squished rows share the canvas height but do not grow past the normal size: 400 pixels over 40
  // rows gives 10 each, over 10 rows still S(18).
  return std::min(S(18), (canvasRect.top - canvasRect.bottom) / rowCount);
}

// ---------------------------------------------------------------- time axis

MenuDocState& Gredit::MainBar() const { return MenuStateOf(*doc); }

// On the own axis, 10 pixels per frame, a scroll of 500 and a canvas starting at 306 put frame 60
// at 406. The main bar's offset is added, while timeScroll is subtracted. MainBar dereferences
// doc, so the lock counts only with a document.
double Gredit::FrameToX(double f) const {
  if (lockTimeToMain && doc) return f * MainBar().tbarScale + MainBar().tbarOffset;
  return f * pxPerFrame - timeScroll + canvasRect.left;
}

// The exact inverse of FrameToX; a zero scale answers frame 0 instead of dividing.
double Gredit::XToFrame(double x) const {
  if (lockTimeToMain && doc) return MainBar().tbarScale != 0 ? (x - MainBar().tbarOffset) / MainBar().tbarScale : 0.0;
  return pxPerFrame != 0 ? (x + timeScroll - canvasRect.left) / pxPerFrame : 0.0;
}

void Gredit::VisibleFrames(int32_t& first, int32_t& last) const {
  // Rounded outwards so that frames partly in view at either edge are included. The result is not
  // limited to the shot's range.
  first = static_cast<int32_t>(std::floor(XToFrame(canvasRect.left)));
  last = static_cast<int32_t>(std::ceil(XToFrame(canvasRect.right)));
}

void Gredit::FrameRange(int32_t& first, int32_t& last, bool allShots) const {
  first = 0, last = 0;
  if (!doc) return;
  const int32_t shots = TableRows(*doc, A_SHOT);
  if (shots <= 0) return;  // no shot: frame 0 only
  if (timerange_mode == 1 || allShots) {
    // Starts above any expected start frame so that the first shot's minimum replaces it.
    first = 1000000000, last = 0;
    for (int32_t s = 0; s < shots; ++s) {
      first = std::min(first, ShotRow(*doc, s).Start());
      last = std::max(last, ShotRow(*doc, s).End());
    }
  } else {
    const int32_t s = std::clamp(doc->activeShot, 0, shots - 1);
    first = ShotRow(*doc, s).Start();
    last = ShotRow(*doc, s).End();
  }
  // Callers rely on last not being below first: FitTimeRange divides by last - first + 1, which is
  // therefore at least 1.
  if (last < first) last = first;  // an empty range shows its first frame
}

// Solves FrameToX for the scroll so that the frame lands on x. The clamp that follows can move it
// away from x near the ends of the range.
void Gredit::SetFrameAtX(double frame, double x) {
  if (lockTimeToMain && doc)
    MainBar().tbarOffset = static_cast<int32_t>(std::lround(x - frame * MainBar().tbarScale));
  else
    timeScroll = static_cast<double>(std::lround(frame * pxPerFrame - x + canvasRect.left));
  ClampTimeScroll();
}

void Gredit::ClampTimeScroll() {
  int32_t first = 0, last = 0;
  FrameRange(first, last, false);
  if (lockTimeToMain && doc) {
    // The lowest offset that still keeps the end of the last frame at the right edge. If the range
    // is narrower than the canvas this is positive, and the outer min makes offset 0 win.
    const double lo = std::round(canvasRect.right - (last + 1) * MainBar().tbarScale);
    MainBar().tbarOffset = static_cast<int32_t>(std::min(0.0, std::max(static_cast<double>(MainBar().tbarOffset), lo)));
    return;
  }
  if (!(pxPerFrame > 0)) return;
  const double p = pxPerFrame;
  const double visW =
      (std::round((timeScroll + canvasRect.right - canvasRect.left) / p) - std::round(timeScroll / p) + 1) * p;
  // The right limit is applied first and the left one last, so a range shorter than the canvas
  // sticks to its first frame. With 10 pixels per frame, frames 0 to 99, a canvas span of 499 and
  // a scroll of 900, visW is 510: the right end is cut from 1410 to 1000 and the scroll becomes
  // 490.
  timeScroll = std::round(std::max(first * p, std::round(std::min(timeScroll + visW, (last + 1) * p)) - visW));
}

void Gredit::ScrollToBarX(int32_t x) {
  int32_t first = 0, last = 0;
  FrameRange(first, last, false);
  const int32_t span = timeBarRect.right - timeBarRect.left;
  if (span == 0) return;
  // Maps the bar's length onto the whole range: with frames 0 to 99, a click 100 pixels into a 400
  // pixel bar means frame 25, which is then brought to the bar's centre as far as the clamp
  // allows.
  const double frame = static_cast<double>(last - first + 1) * (x - timeBarRect.left) / span + first;
  SetFrameAtX(frame, (timeBarRect.left + timeBarRect.right) / 2);
}

void Gredit::FitTimeRange(bool allShots) {
  int32_t first = 0, last = 0;
  FrameRange(first, last, allShots);
  const double n = static_cast<double>(last - first + 1);
  int32_t barW = 0;
  // When the hook gives no bar width, the fit falls through to the editor's own axis even though
  // the lock is on.
  if (lockTimeToMain && doc && hooks.MainTimeBarWidth(*doc, barW)) {
    MainBar().tbarScale = barW / n;
    MainBar().tbarOffset = static_cast<int32_t>(std::lround(-first * MainBar().tbarScale));
    return;
  }
  const int32_t w = CanvasWidth();
  if (w <= 0) return;  // no canvas yet: keep the zoom
  pxPerFrame = w / n;
  timeScroll = std::round(first * pxPerFrame);
}

void Gredit::SwitchShotTimeView(int64_t oldRuid, int64_t newRuid) {
  if (!doc) return;
  // -1 when there was no previous shot or its row is gone; then nothing is filed and only the new
  // shot's view is looked up.
  const int32_t row = oldRuid ? FindRowByRuid(*doc, static_cast<RUID>(oldRuid), A_SHOT, SHOT_RUID) : -1;
  const int32_t act = doc->activeShot;
  if (row >= 0 && row == act) return;
  // The two shots of a matched stereo pair share one time view, so switching between them leaves
  // zoom and scroll alone.
  if (row >= 0 && IsMatchedStereoPair(*doc, act) && StereoOtherShot(*doc, row) == act) return;
  const int32_t w = CanvasWidth();
  if (row >= 0 && w > 0 && pxPerFrame > 0) {
    auto it = std::find_if(shotRanges.begin(), shotRanges.end(), [&](const GreditShotRange& r) { return r.shot == oldRuid; });
    if (it == shotRanges.end()) it = shotRanges.insert(shotRanges.end(), GreditShotRange{oldRuid, 0, 0});
    it->nrm_z = pxPerFrame / w;
    it->nrm_o = timeScroll / pxPerFrame;
  }
  // Searched afresh, because the insertion above may have moved the vector's storage.
  auto it = std::find_if(shotRanges.begin(), shotRanges.end(), [&](const GreditShotRange& r) { return r.shot == newRuid; });
  if (it != shotRanges.end() && w > 0) {
    pxPerFrame = w * it->nrm_z;
    timeScroll = pxPerFrame * it->nrm_o;
  } else {
    FitTimeRange(false);
  }
}

void Gredit::ZoomTimeAt(int32_t x, int32_t notches) {
  const bool locked = lockTimeToMain && doc;
  const double frame = std::round(XToFrame(x));
  double z = locked ? MainBar().tbarScale : pxPerFrame;
  // Two notches double or halve the zoom. The cap stops at one frame filling the canvas; there is
  // no lower limit here.
  const double step = notches > 0 ? std::sqrt(2.0) : 1.0 / std::sqrt(2.0);
  const double cap = std::max(CanvasWidth(), 1);
  for (int32_t i = 0; i < std::abs(notches); ++i) z = std::min(z * step, cap);
  // Has to be taken before the new scale is stored, since FrameToX reads it. The frame nearest the
  // pointer then keeps its place on screen, unless the clamp intervenes.
  const double keepX = FrameToX(frame);
  if (locked)
    MainBar().tbarScale = z;
  else
    pxPerFrame = z;
  SetFrameAtX(frame, keepX);
}

// ---------------------------------------------------------------- value axis

void Gredit::ChannelMapping(ChannelNode* node, int32_t channel, int32_t& kind, int32_t& slot, double& lo, double& ref,
                            double& hi, double& refFrac) const {
  kind = node->ChannelKind(channel);
  // An unknown kind is treated as kind 0, so it can index chan_scale in the callers.
  if (kind < 0 || kind >= kGreditUnitKinds) kind = 0;
  slot = ChannelKindFamily(kind);
  if (doc)
    ChannelKindRange(*doc, kind, lo, ref, hi, refFrac);
  else
    lo = 0, ref = 0, hi = 1, refFrac = 0;
  // Guarantees hi > lo for the callers that divide by the span. With lo, ref and hi all 5, hi
  // becomes 6 and refFrac 0.
  if (!(hi > lo)) hi = lo + 1, refFrac = (ref - lo) / (hi - lo);  // a zero-height range keeps a unit span
}

double Gredit::ChannelOffset(int32_t slot) const {
  return slot >= 0 && slot < static_cast<int32_t>(chan_offset.size()) ? chan_offset[static_cast<size_t>(slot)] : 0.0;
}

double Gredit::ValueToHeight(ChannelNode* node, int32_t channel, double v) const {
  int32_t kind, slot;
  double lo, ref, hi, rf;
  ChannelMapping(node, channel, kind, slot, lo, ref, hi, rf);
  // With a range of 0 to 100, ref and rf 0, scale 2 and offset -0.5, the value 50 lands at height
  // 0.5. ChannelWindow and ZoomValuesTo invert this formula, so the three must change together.
  return rf + ChannelOffset(slot) + chan_scale[kind] * (v - ref) / (hi - lo);
}

void Gredit::ChannelWindow(ChannelNode* node, int32_t channel, double& bottom, double& top) const {
  int32_t kind, slot;
  double lo, ref, hi, rf;
  ChannelMapping(node, channel, kind, slot, lo, ref, hi, rf);
  const double off = ChannelOffset(slot), scale = chan_scale[kind];
  // Turns the bottom and top heights of valueView back into values of this channel.
  bottom = (valueView[1] - rf - off) * (hi - lo) / scale + ref;
  top = (valueView[3] - rf - off) * (hi - lo) / scale + ref;
}

void Gredit::ZoomValuesTo(ChannelNode* root, double a, double b) {
  if (!(b > a)) return;
  struct Change {
    double scale, off;
    int32_t kind, slot;
  };
  // Collected first and applied after the walk, because channels share scales by kind and offsets
  // by slot. Writing during the walk would make the next channel of the same kind start from the
  // already zoomed mapping.
  std::vector<Change> changes;
  auto walk = [&](auto&& self, ChannelNode* node) -> void {
    if (!InDrawnSet(node)) return;
    const int32_t n = node->NumChildren();
    for (int32_t i = 0; i < n; ++i)
      if (ChannelNode* c = node->Child(i)) self(self, c);
    const int32_t nc = node->NumChannels();
    for (int32_t c = 0; c < nc; ++c) {
      if (!node->IsChannelPresent(c) || !node->IsDrawn(instance, c)) continue;
      int32_t kind, slot;
      double lo, ref, hi, rf;
      ChannelMapping(node, c, kind, slot, lo, ref, hi, rf);
      const double off = ChannelOffset(slot), scale = chan_scale[kind];
      const double va = (a - rf - off) * (hi - lo) / scale + ref, vb = (b - rf - off) * (hi - lo) / scale + ref;
      // Chooses scale and offset so that height a moves to 0 and b to 1. For a range of 0 to 100
      // with ref and rf 0, scale 1 and offset 0, the heights 0.25 to 0.75 stand for 25 to 75,
      // giving scale 2 and offset -0.5.
      const double s2 = (hi - lo) / (vb - va);
      changes.push_back({s2, (ref - va) * s2 / (hi - lo) - rf, kind, slot});
    }
  };
  walk(walk, root);
  for (const Change& c : changes) {
    // A degenerate or overflowing result is dropped, so that channel's current mapping stays
    // usable.
    if (!Finite(c.scale) || !(c.scale > 0) || !Finite(c.off)) continue;
    chan_scale[c.kind] = c.scale;
    if (c.slot >= 0) SetChannelOffset(c.slot, c.off);
  }
}

void Gredit::ResetChannelScaling() {
  std::fill(chan_scale, chan_scale + kGreditUnitKinds, 1.0);
  EnsureOffsetSlots();
  std::fill(chan_offset.begin(), chan_offset.end(), 0.0);
}

void Gredit::SetChannelOffset(int32_t slot, double value) {
  // The same cap as in LoadSettings, so every slot that can be set is also read back. Slots
  // skipped by growing the vector start at 0.
  if (slot < 0 || slot >= kMaxStoredOffsets) return;
  if (static_cast<int32_t>(chan_offset.size()) <= slot) chan_offset.resize(static_cast<size_t>(slot) + 1, 0.0);
  chan_offset[static_cast<size_t>(slot)] = value;
}

int32_t Gredit::EnsureOffsetSlots() {
  // Only ever grows the vector; offsets already set are kept.
  if (static_cast<int32_t>(chan_offset.size()) < kGreditOffsetSlots) chan_offset.resize(kGreditOffsetSlots, 0.0);
  return kGreditOffsetSlots;
}

// ---------------------------------------------------------------- wheel

int32_t Gredit::WheelNotches(int32_t delta) {
  // 120 units make a notch. Three steps of 50 give 0, 0 and 1 with 30 left over, so fine-grained
  // wheels still add up. Division and remainder both truncate towards zero, so scrolling down
  // works the same way with negative values.
  const int32_t total = delta + g_wheelRemainder;
  g_wheelRemainder = total % 120;
  return total / 120;
}

void Gredit::WheelList(int32_t notches, int32_t rowCount) {
  const int32_t rh = S(18);
  // yOffset is 0 at the top and negative further down, so positive notches move towards the top.
  yOffset = std::min(yOffset + rh * notches, 0);
  const int32_t visible = (listScrollRect.top - listScrollRect.bottom) / rh;
  // Stops when the last row reaches the bottom: 50 rows of 18 pixels in a 360 pixel list leave 30
  // hidden, so the limit is -540. A list that fits entirely stays at 0.
  yOffset = std::max(yOffset, -rh * std::max(rowCount - visible, 0));
}
