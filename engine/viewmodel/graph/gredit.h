// The graph editor's portable half: its saved settings, the region layout over
// the client size, the time axis (own zoom and scroll, or the main time bar's),
// the frame range with fitting, clamping and the per-shot memory, the value
// axis of each channel, the drawn-node set and the row numbering of a freshly
// built channel tree. Coordinates are OpenGL window coordinates: x to the
// right from the left client edge, y up from the bottom client row.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channels/chtree.h"
#include "commands/cmdids.h"
#include "viewmodel/graph/grederr.h"
#include "viewmodel/graph/keylist.h"

class SceneDoc;
struct MenuDocState;
class VucEntry;
class ButtonGridModel;
struct NamedTip;

// {left, top, right, bottom}; (x, gy) is inside when left <= x < right and
// bottom <= gy < top.
struct GreditRect {
  int32_t left = 1 << 30, top = 1 << 30, right = -(1 << 30), bottom = -(1 << 30);
  bool Contains(int32_t x, int32_t gy) const { return left <= x && x < right && bottom <= gy && gy < top; }
  bool IsEmpty() const { return right < left || top < bottom; }
  int32_t Width() const { return right - left; }
  bool operator==(const GreditRect& o) const = default;
};
inline GreditRect EmptyGreditRect() { return {}; }

struct GreditShotRange {
  int64_t shot = 0;
  double nrm_z = 1.0;  // pxPerFrame / canvas width
  double nrm_o = 0.0;  // timeScroll / pxPerFrame
};

// The view-configuration window id of graph editors.
constexpr int32_t kGreditVucId = IDM_LAUNCH_GREDIT;
constexpr int32_t kGreditUnitKinds = 43;
// The offset slots the channel classes use: one per unit-kind family.
constexpr int32_t kGreditOffsetSlots = 43;
constexpr int32_t kGreditMaxFloating = 60;

// The settings the next editor opened starts from: those of the last one closed.
struct GreditCarried {
  int32_t graff, canvas_mode, yard_mode, show_number_zone, sort_alpha, only_selected, show_selected_nodes,
      show_time_slider, squish, color_bkg, snap_grid, toolbox_mode;
};

// What the editor asks of the main window: the main time bar's client width
// (its scale and offset are the menu state's tbarScale and tbarOffset).
// Expands, in the given view, every ancestor of a selected node of the tree
// (nodes with the no-expand-on-select flag are skipped with their subtree).
void OpenGroupsOfSelected(zv::ChannelNode* node, int32_t view);

class GreditHooks {
 public:
  virtual ~GreditHooks() = default;
  // False when there is no time bar window.
  virtual bool MainTimeBarWidth(SceneDoc& doc, int32_t& width) {
    (void)doc;
    width = 0;
    return false;
  }
  // The main window's status line. Headless: nowhere.
  virtual void SetStatusText(SceneDoc& doc, const char* text) { (void)doc, (void)text; }
  // The colour chooser over color (0x00BBGGRR); false when cancelled.
  // Headless: cancelled.
  virtual bool PickColor(SceneDoc& doc, int32_t& color) {
    (void)doc, (void)color;
    return false;
  }
  // A refused command's beep. Headless: nothing.
  virtual void Beep(SceneDoc& doc) { (void)doc; }
  // A message box with an OK button. Headless: the error log.
  virtual void ShowBox(SceneDoc& doc, const char* text, const char* title);
  // The name dialog over name; false when cancelled. Headless: cancelled.
  virtual bool EditName(SceneDoc& doc, std::string& name) {
    (void)doc, (void)name;
    return false;
  }
  // Near the monitor edge during a drag (and the preference on) moves the
  // cursor of window to the opposite side and shifts the given origins by
  // as much; x, y in client pixels. Headless: no cursor, nothing moves.
  virtual bool WrapCursor(void* window, int32_t x, int32_t y, int32_t* xOrigin, int32_t* yOrigin) {
    (void)window, (void)x, (void)y, (void)xOrigin, (void)yOrigin;
    return false;
  }
};
GreditHooks* SetGreditHooks(GreditHooks* hooks);
GreditHooks& CurrentGreditHooks();

// The tree context of one editor: its view number and list settings.
class GreditContext : public GreditErrorContext {
 public:
  explicit GreditContext(SceneDoc* doc) : GreditErrorContext(doc) {}
};

// A mouse message as the editor takes it: the point in client pixels (y down).
enum GreditEventKind : int32_t {
  GRED_EV_MOVE,
  GRED_EV_LEFT_DOWN,
  GRED_EV_LEFT_UP,
  GRED_EV_LEFT_DOUBLE,
  GRED_EV_RIGHT_DOWN,
  GRED_EV_RIGHT_UP,
  GRED_EV_MIDDLE_DOWN,
  GRED_EV_MIDDLE_UP,
  GRED_EV_CAPTURE_LOST,
  GRED_EV_SET_CURSOR,
  GRED_EV_TIP,
  GRED_EV_TIMER,  // a timer the editor asked for; x, y the pointer now
};
struct GreditEvent {
  GreditEventKind kind = GRED_EV_MOVE;
  int32_t x = 0, y = 0;
  int32_t timer = 0;  // GRED_EV_TIMER: its id
  int32_t keys = 0;  // kKeyMkShift, kKeyMkControl
  bool alt = false;
};

// Cursors the editor asks for (the program's cursor table ids).
constexpr int32_t kGredCursorNone = 0, kGredCursorArrow = 32512, kGredCursorCross = 32515,
                  kGredCursorSizeWE = 32644, kGredCursorSizeNS = 32645;

// What the window does for one mouse message.
struct GreditAction {
  bool capture = false, release = false;       // take or let go of the mouse
  bool hideCursor = false, showCursor = false;
  bool redraw = false, redrawAll = false;      // this window, every view
  int32_t cursor = kGredCursorNone;            // set for a cursor request
  int32_t menu = -1;                           // a context menu: 0 node list, 1 canvas
  std::string tip;                             // the handler under the point, or a hover text
  std::string undoLabel;                       // the step accepted, when one was
  bool rebuildBars = false;                    // the mode changed: the toolbox bars follow
  // The Set Key Value(s) dialog: 1 over the selected keys, 2 over the key of
  // the channel keyChannel of the node tagged keyNodeTag at the current frame.
  int32_t keyValues = 0, keyNodeTag = -1, keyChannel = -1;
  bool warpCursor = false;                     // put the cursor back at warp (client, y down)
  int32_t warp[2] = {0, 0};
  int32_t startTimer = 0, stopTimer = 0;      // a 100 ms timer (kGredTimerAutoScroll) to start or stop
  // Wrap the cursor at the monitor edge, shifting dragStart with it: 1 along x, 2 along y.
  int32_t wrap = 0;
  int32_t result = 0;
};
// The timer of the current-frame drag's scrolling at the canvas edges.
constexpr int32_t kGredTimerAutoScroll = 25;
// The node-list knob's hover timer: the highlight goes when the pointer has left.
constexpr int32_t kGredTimerKnobHover = 2;

// The tool each mode command picks: graph view, then track view (-1: none there).
struct GreditToolMode {
  int32_t id, canvas, yard;
};
const std::vector<GreditToolMode>& GreditToolModes();

// A toolbox button: its bar (0 view, 1 tool, 2 display), command, face icons
// (one per state, -1 unused), the four frame icons (toggled, pressed,
// disabled, normal; -1 none), the mode it belongs to (1 graph, 0 tracks, -1
// both) and its tip.
struct GreditToolButton {
  int32_t bar, command;
  int32_t faces[4];
  int32_t frames[4];
  int32_t mode;
  const NamedTip* tip;
};
const GreditToolButton* GreditToolButtons(int32_t& count);
// A button's tip, translated, and its built-in text, each with the bound key.
void GreditButtonTips(const NamedTip& tip, int32_t command, std::string& text, std::string& builtIn);

// A context-menu item's state.
struct GreditMenuState {
  int32_t id;
  bool checked, grayed;
};

// The tip text of a node-list or time-widget handler by its name: the
// translation, or with builtIn (Shift held) or without one the built-in text;
// false for a name that has none.
bool GreditHandlerTip(const std::string& name, bool builtIn, std::string& text);

class Gredit {
 public:
  // Steps of construction that need no window: the scratch-held mode, the
  // defaults, the carried settings of the last editor closed. LoadSettings
  // then applies a view entry.
  Gredit(SceneDoc* doc, int32_t instance, int32_t dpiShift, GreditHooks& hooks);
  // With the installed forms.
  Gredit(SceneDoc* doc, int32_t instance, int32_t dpiShift);
  ~Gredit();
  Gredit(const Gredit&) = delete;
  Gredit& operator=(const Gredit&) = delete;

  // ---- settings ----
  // Reads the entry's keys over the fields (each only where present and
  // sound), puts its scratch records back into the scene and reads the shot
  // ranges and channel scales. The time zoom ("nrm_z", "nrm_o") waits for the
  // first layout (ApplyTimeZoom).
  void LoadSettings(const VucEntry& e);
  // Opens the groups that hold a selected item, so that the selection's
  // curves show from the first look; groups a selection does not open
  // (the trackers under their objects) stay as they are.
  void OpenSelectedGroups();
  // Writes every key and the editor's scratch records.
  void SaveSettings(VucEntry& e) const;
  // Called once the canvas exists: the entry's time zoom, else a fit.
  void ApplyTimeZoom(const VucEntry* e);
  // Stores the mode on the tracker table node for the next editor.
  void StoreModeScratch();
  // Changes the DPI shift, rescaling the pixel settings.
  void SetDpiShift(int32_t s);
  int32_t S(int32_t base) const { return base << dpiShift; }

  // ---- layout ----
  // Regions over the client size; barW and barH are the button size, cols
  // the columns of the view, tool and display bars.
  void Layout(int32_t w, int32_t h);
  // Follow the active shot: switch the per-shot time view when it changed.
  void FollowActiveShot();
  int32_t CanvasWidth() const { return canvasRect.right - canvasRect.left; }

  // ---- tree ----
  // A new root bound to this editor, numbered; the caller deletes it.
  zv::ChannelRoot* NewChannelRoot();
  bool InDrawnSet(zv::ChannelNode* node) const;
  int32_t NumberNodeTags(zv::ChannelNode* node, int32_t first) const;
  zv::ChannelNode* FindNodeByTag(zv::ChannelNode* node, int32_t tag) const;
  int32_t NumberRows(zv::ChannelNode* node, int32_t first) const;
  // Whether the channel has a row in the current mode.
  bool ChannelHasRow(zv::ChannelNode* node, int32_t channel) const;
  int32_t RowHeight() const { return S(18); }
  // Height of a track row (squish fits every row into the canvas).
  int32_t TrackRowHeight(int32_t rowCount) const;

  // ---- time axis ----
  // The main time bar's mapping, which the editor follows when locked to it.
  MenuDocState& MainBar() const;
  double FrameToX(double frame) const;
  double XToFrame(double x) const;
  void VisibleFrames(int32_t& first, int32_t& last) const;
  void FrameRange(int32_t& first, int32_t& last, bool allShots) const;
  void SetFrameAtX(double frame, double x);
  void ClampTimeScroll();
  void ScrollToBarX(int32_t x);
  void FitTimeRange(bool allShots);
  void SwitchShotTimeView(int64_t oldRuid, int64_t newRuid);
  // Zoom about the frame under x by notches of sqrt(2).
  void ZoomTimeAt(int32_t x, int32_t notches);

  // ---- value axis ----
  // The channel's kind, slot and nominal range.
  void ChannelMapping(zv::ChannelNode* node, int32_t channel, int32_t& kind, int32_t& slot, double& lo, double& ref,
                      double& hi, double& refFrac) const;
  double ChannelOffset(int32_t slot) const;
  // Normalised height of a value, and the value window of the canvas.
  double ValueToHeight(zv::ChannelNode* node, int32_t channel, double v) const;
  void ChannelWindow(zv::ChannelNode* node, int32_t channel, double& bottom, double& top) const;
  void ZoomValuesTo(zv::ChannelNode* root, double a, double b);
  void ResetChannelScaling();
  void SetChannelOffset(int32_t slot, double value);
  int32_t EnsureOffsetSlots();

  // ---- key operations (inside the caller's undo group) ----
  // One entry per key-selection row whose address resolves on root.
  void CollectSelectedKeys(zv::ChannelNode* root, KeyList& list);
  zv::ChannelNode* ResolveKeyAddress(const KeySelAddress& a, zv::ChannelNode* root);
  // Click rules: flags kKeyMkShift adds, kKeyMkControl removes; hit false is
  // a click on nothing.
  void SelectKeys(const KeyList& list, int32_t flags, bool hit);
  // Marks the selected frames on a new tree's nodes.
  void ApplyKeySelection(zv::ChannelNode* root);
  void SetSelectedKeyType(zv::ChannelNode* root, int32_t keyType);
  // Moves the selected keys by dy pixels (up positive) of each channel's
  // window; list receives the keys with their new values.
  void DragKeyValues(zv::ChannelNode* root, double dy, KeyList& list);
  // Keys at the hit frames, which become the key selection.
  void AddKeysAtHits(Tab<CurveHit>& hits);
  // The listed keys on the status line; false when the text is too long.
  bool ShowKeyStatus(const KeyList& list);
  // The selected keys into the document's key clipboard; cut deletes them.
  void CopyKeys(zv::ChannelNode* root, bool cut);
  // channel >= 0: the one clipboard channel onto that channel of target;
  // < 0: clipboard channels matched by name under target. Without apply only
  // whether it would succeed. Nothing is written when it fails.
  bool PasteKeys(zv::ChannelNode* target, int32_t channel, bool apply);
  // Key reduction over the selected keys on a new tree; one report item per group.
  void ApproximateKeys(int32_t stopCount, double errorLimit, Str& report);
  // The same on a given tree.
  void ApproximateKeys(zv::ChannelNode* root, int32_t stopCount, double errorLimit, Str& report);

  // ---- picking (window pixels, y up; rectangles {x0, y0, x1, y1}) ----
  // Curve segments of drawn channels near the point; answers the hits added.
  int32_t HitCurves(double x, double y, zv::ChannelNode* root, Tab<CurveHit>& hits) const;
  // Every sampled frame over first .. last inside the rectangle.
  void CollectSamplesInRect(const double rect[4], zv::ChannelNode* root, int32_t first, int32_t last, KeyList& list) const;
  // Every key inside the rectangle.
  void CollectKeysInRect(const double rect[4], zv::ChannelNode* root, KeyList& list) const;
  // The curve tool-tip at a client point (y down) on a new tree; false without a hit.
  bool CurveHoverText(int32_t x, int32_t y, std::string& text);
  bool CurveHoverText(zv::ChannelNode* root, int32_t x, int32_t y, std::string& text);
  // Track rows (rectangle y down from the canvas top): the keys of the rows
  // under it, or with wholeFrames every frame of its columns; the entries added.
  int32_t CollectTrackKeysInRect(const double rect[4], zv::ChannelNode* root, KeyList& list, bool wholeFrames) const;
  // The node whose track row holds the canvas row y (down from the canvas
  // top), channel -1 for its own row; null outside node's rows.
  zv::ChannelNode* TrackRowAt(zv::ChannelNode* node, int32_t rowCount, int32_t y, int32_t& channel) const;
  // The track tool-tip at a client point (y down); false without a key.
  bool TrackHoverText(int32_t x, int32_t y, std::string& text);
  bool TrackHoverText(zv::ChannelNode* root, int32_t x, int32_t y, std::string& text);

  // ---- value scaling ----
  // The double-click fit of the zoom (perSlot 0) or pan (1) column: the
  // clicked channel's kind, or every kind with Shift; all frames with wholeRange.
  // Kinds without finite data or span keep their scale.
  void FitChannelScales(zv::ChannelNode* root, int32_t perSlot, zv::ChannelNode* node, int32_t channel, int32_t flags,
                        bool wholeRange);
  // The channel's value window on the status line.
  void ShowChannelRange(zv::ChannelNode* node, int32_t channel);
  // One step of a channel zoom (dragMode 4) or pan (5) drag at the client row
  // y, over the visible frames or all of them with wholeRange.
  void FitOneChannel(int32_t y, bool wholeRange);

  // ---- rows ----
  // The node-list row at the client row y (down): its node (null for none),
  // the channel (-1 for the node's own row) and the row's indented x.
  zv::ChannelNode* ListRowAt(zv::ChannelNode* root, int32_t y, int32_t& channel, int32_t& x0) const;

  // ---- mouse ----
  // One mouse message: idle, it finds the region under the point and acts or
  // starts a drag; during a drag it goes to the drag (a right press or a lost
  // capture cancels it, leaving the scene as at the press).
  GreditAction OnMouse(const GreditEvent& e);
  // The drag modes.
  static constexpr int32_t kDragSweep = 1, kDragChanZoom = 4, kDragChanPan = 5, kDragFrame = 7, kDragRightPan = 8,
                           kDragTimePan = 10, kDragGutter = 12, kDragNumZone = 14, kDragSelect = 100, kDragValue = 101,
                           kDragTime = 102, kDragAddKeys = 103, kDragDeleteKeys = 104, kDragIsolate = 105,
                           kDragZoom = 106, kDragTrackSelect = 210, kDragTrackTime = 211,
                           kDragTrackAddKeys = 212, kDragTrackDelete = 213, kDragTrackSweep = 214;
  static constexpr int32_t kDragListPan = 2, kDragListThumb = 3, kDragBarBox = 6, kDragBarMarker = 9,
                           kDragRowPan = 11, kDragValuePan = 13;
  // The frame read-out: "Frame N:  n normal, f far, ongoing trackers", or
  // empty outside the active shot.
  std::string FrameReadout() const;
  // Time scrubbing elsewhere set the frame: it stays in the middle 70 % of the canvas.
  void ScrubToFrame(int32_t frame);
  // The deepest the node list scrolls (pixels, positive) for a view height.
  int32_t MaxListScroll(int32_t rowCount, int32_t height) const;
  // The scroll-bar time bar's x of a frame, and the frame at a bar x.
  double BarX(double frame) const;
  int32_t BarFrame(int32_t x) const;

  // ---- commands ----
  // A named command; notify 1 is a right click on its button. Result 0 for
  // a command the editor does not take.
  GreditAction OnCommand(int32_t id, int32_t notify);
  // Fills the view, tool and display bars (any may be null) for the mode.
  void BuildToolbars(ButtonGridModel* bars[3]) const;
  // The bars' sizes into the layout, and the layout's places into the bars.
  void LayoutToolbars(ButtonGridModel* bars[3]);
  // The toggled states and current faces that follow the settings.
  void SyncToolbars(ButtonGridModel* bars[3]) const;
  // The check and grey states of a context menu (0 node list, 1 canvas) at
  // the click in menuClick.
  std::vector<GreditMenuState> MenuStates(int32_t kind);

  // ---- wheel ----
  // Adds the delta to the program-wide remainder; answers whole notches.
  static int32_t WheelNotches(int32_t delta);
  // Over the node list: scrolls by notches, held to the rows.
  void WheelList(int32_t notches, int32_t rowCount);

  SceneDoc* doc;
  // What the editor asks of the program, bound when it is made.
  GreditHooks& hooks;
  int32_t instance;
  bool floating;
  int32_t dpiShift;
  int32_t clientW = 0, clientH = 0;
  float lineScale = 1.0f;

  GreditRect canvasRect, gutterSplitRect, listScrollRect, nodeListRect, numberZoneRect, numZoneSplitRect,
      timeBarRect, timeWidgetRect, toolboxToggleRect, viewBarRect, toolBarRect, displayBarRect;
  // Button size and columns of the three bars (set by the window).
  int32_t barButtonW = 32, barButtonH = 32, viewBarCols = 0, toolBarCols = 0, displayBarCols = 0;

  double pxPerFrame = 20.0;
  double timeScroll = 0.0;
  double valueView[4] = {0, -0.02, 100.0, 1.02};

  int32_t graff = 0, canvas_mode = 1, yard_mode = 10, show_number_zone = 1, sort_alpha = 2, only_selected = 0,
          show_selected_nodes = 1, lockTimeToMain = 0, show_time_slider = 1, squish = 0, color_bkg = 1,
          snap_grid = 1, toolbox_mode = 2, timerange_mode = 0;
  int64_t actShot_ruid = 0;
  int32_t gutterX = 0, numZoneWid = 0, xOffset = 0, yOffset = 0, toolboxHeight = 0;
  std::vector<GreditShotRange> shotRanges;
  double chan_scale[kGreditUnitKinds];
  std::vector<double> chan_offset;
  GreditContext context;

  // Drag state: the drag mode (0 idle), the press point and the values the
  // drag started from; the rubber band from dragStart to dragEnd.
  int32_t dragMode = 0;
  int32_t dragStart[2] = {0, 0}, dragEnd[2] = {0, 0};
  bool moved = false, rubberOn = false;
  // Where the last context menu was asked for (client, y down): its row
  // commands act on the row there.
  int32_t menuClick[2] = {-1, -1};
  int32_t pressGutterX = 0, pressNumZoneWid = 0;
  // The channel a zoom or pan drag holds (found again by tag): its unit kind
  // (zoom) or offset slot (pan) and the value at the press; the point the
  // cursor goes back to.
  int32_t hotNodeTag = -1, hotChannel = -1, hotUnitKind = -1;
  double dragSavedValue = 0;
  std::vector<double> pressOffsets;
  int32_t cursorHome[2] = {0, 0};
  // The name sweep: the pressed tracker's child index (-1 for none) and
  // whether it was selected before the press.
  int32_t rangeAnchor = -1;
  bool wasSelected = false;
  // The time drags: the frame kept under its column and the mapping at the press.
  double anchorFrame = 0, pressPpf = 0, pressScroll = 0;
  double anchorX = 0;  // the right drag's anchor column, moved by its pans only
  int32_t pressFrame = 0;
  // The list drags: the offsets at the press; the value pan's vertical total.
  int32_t pressXOffset = 0, pressYOffset = 0, valuePanTotal = 0, valuePanY = 0;
  bool autoScrolling = false;
  // The node-list knob as last painted ({left, bottom, right, top}, GL rows) and
  // whether the pointer is over it (the painter highlights it then).
  GreditRect listThumbRect;
  bool listThumbHot = false;

 private:
  GreditAction OnIdleMouse(const GreditEvent& e);
  // OnCommand's groups: each answers true when the id is one of its own.
  bool ToolModeCommand(int32_t id, bool right, GreditAction& a);
  bool ClickedRowCommand(int32_t id, GreditAction& a);
  bool KeyEditCommand(int32_t id, GreditAction& a);
  bool ListViewCommand(int32_t id, bool right, GreditAction& a);
  bool CurveViewCommand(int32_t id, bool right, GreditAction& a);
  void ExactifyTrackers(GreditAction& a);
  void StepTracker(bool forward, GreditAction& a);
  void MouseDrag(const GreditEvent& e, GreditAction& a);
  // MouseDrag's steps.
  void ZoneDrag(const GreditEvent& e, GreditAction& a, int32_t mode, bool cancel, bool release);
  void IsolateDrag(const GreditEvent& e, GreditAction& a, bool cancel, bool release);
  void ZoomBoxDrag(const GreditEvent& e, GreditAction& a, bool release);
  void KeyDragMove(const GreditEvent& e, GreditAction& a, int32_t km, bool track);
  void KeyDragRelease(const GreditEvent& e, GreditAction& a, int32_t km, bool track);
  void AddKeysInBox(zv::ChannelNode* root, const GreditEvent& e, bool track, KeyList& list);
  void BoxKeys(zv::ChannelNode* root, const GreditEvent& e, int32_t km, bool track, KeyList& list);
  void MouseNodeList(const GreditEvent& e, GreditAction& a);
  void MouseCanvas(const GreditEvent& e, GreditAction& a);
  // MouseCanvas's steps: a left press with each canvas tool.
  void StartCanvasDrag(const GreditEvent& e, GreditAction& a, int32_t mode, bool undo, bool mark);
  void CanvasToolPress(const GreditEvent& e, GreditAction& a, int32_t tool);
  void AddKeysPress(const GreditEvent& e, GreditAction& a);
  void DeglitchPress(const GreditEvent& e, GreditAction& a);
  void MouseChannelScale(const GreditEvent& e, GreditAction& a, zv::ChannelNode* root, zv::ChannelNode* node,
                         int32_t channel, bool pan);
  void MouseSwatch(const GreditEvent& e, GreditAction& a, zv::ChannelNode* node, int32_t channel);
  void MouseName(const GreditEvent& e, GreditAction& a, zv::ChannelNode* node);
  // Selects exactly the active object's trackers whose curves pass the point (GL row gy).
  void IsolateAt(int32_t x, int32_t gy);
  // One move of the Time tool: the selected keys shifted by whole frames from the press.
  void DragKeyTimes(zv::ChannelNode* root, const GreditEvent& e, bool track, KeyList& list);
  // The keys inside the box between two client points (y down): of the
  // drawn curves, or of the track rows with their linked channels merged.
  void RectKeys(bool track, int32_t x0, int32_t y0, int32_t x1, int32_t y1, zv::ChannelNode* root, KeyList& list,
                bool cells = false) const;
  void MouseTracks(const GreditEvent& e, GreditAction& a);
  // A right press (pan and zoom, or the menu on a click) or a middle press (time pan) on the canvas.
  void StartViewDrag(const GreditEvent& e, GreditAction& a);
  void ViewDrag(const GreditEvent& e, GreditAction& a, int32_t mode, bool cancel);
  void RestoreTimeMapping();
  // Within 2 pixels of the current frame's column (in the curve view only off the curves).
  bool OnCurrentFrameLine(int32_t x, int32_t y);
  void FrameDrag(const GreditEvent& e, GreditAction& a, bool cancel);
  void ShowFrameReadout(bool clear);
  void MouseListScroll(const GreditEvent& e, GreditAction& a);
  // The knob's highlight under a moving pointer, and its timer's tick.
  void HoverListThumb(int32_t x, int32_t gy, GreditAction& a);
  void KnobHoverTick(int32_t x, int32_t gy, GreditAction& a);
  void MouseTimeBar(const GreditEvent& e, GreditAction& a);
  void StartPan(const GreditEvent& e, GreditAction& a, int32_t mode);
  void PanTimeFromPress(int32_t x);
  void NavDrag(const GreditEvent& e, GreditAction& a, int32_t mode, bool cancel);
  // A tool press: opens the undo group and selects the keys in the click box
  // (Shift adds); without a hit clears the selection when asked. True on a hit.
  bool PressSelectsHitKeys(const GreditEvent& e, bool track, bool clearOnMiss);
  void ChannelScaleDrag(const GreditEvent& e, GreditAction& a, int32_t mode, bool cancel);
  void SweepDrag(const GreditEvent& e, GreditAction& a, bool cancel, bool track);
  // The name press of the node list: selects node; sweep is the drag that follows.
  void PressNodeName(const GreditEvent& e, GreditAction& a, zv::ChannelNode* node, int32_t sweep);
  // The node row (track view) under window row y; channel rows give their node.
  zv::ChannelNode* TrackNodeAt(zv::ChannelNode* root, int32_t y, int32_t& channel) const;
  // Track Add Keys: keys at every cell of the list, a lone on/off cell flipped.
  void AddTrackCells(KeyList& list, bool flipLone);
  // The tracker node of the active object under a node row; false for others.
  bool IsActiveTracker(zv::ChannelNode* node) const;
  // A press that opens the drag's undo group; an open group is abandoned first.
  void BeginDragUndo(bool mark);
  bool OutsideMoveBox(int32_t x, int32_t y) const;
  // Drops zone widths that cannot fit the client (saved settings are outside input).
  void CheckZoneWidths();
  bool zonesChecked_ = true;
};

// Floating instance numbers: the lowest free of 1-59 (60 when all are taken).
int32_t TakeFloatingInstance();
void ReleaseFloatingInstance(int32_t instance);
uint64_t FloatingInstanceMask();
// The last closed editor's settings; null when none closed yet.
const GreditCarried* LastClosedGredit();
void ForgetLastClosedGredit();
