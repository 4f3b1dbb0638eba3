// The decisions behind the strips along the top of the main window and the
// hover tips they show: when a tip arms, shows and hides, where its pop-up
// opens, the key hints of buttons, the room bar's and the dialog tab strip's
// tabs (widths, hit tests, current marks), the rooms they are built from, and
// the marks in floating panel titles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "shell/rooms.h"
#include "foundation/str.h"

// ---- hover tips ----

// A move of more than this many pixels in x or in y counts as a move.
constexpr int32_t kTipTolerance = 4;
constexpr int32_t kTipTimerId = 23;
constexpr int32_t kTipDelayMs = 200;
// The text buffers of a tip request (the parent's answer), NUL included.
constexpr size_t kTipBufferSize = 80;

struct TipPoint {
  int32_t x = 0, y = 0;
};

inline bool TipMovedAway(TipPoint from, TipPoint to) {
  const int32_t dx = to.x - from.x, dy = to.y - from.y;
  return dx > kTipTolerance || dx < -kTipTolerance || dy > kTipTolerance || dy < -kTipTolerance;
}

// The timing of one tip: idle (0), armed (1: its timer runs), shown (2).
class TipTiming {
 public:
  enum Action { NONE, HIDE, HIDE_AND_ARM, ARM, SHOW };
  int32_t state = 0;
  TipPoint anchor, last_point;
  int32_t key_count = 0;

  // A mouse move at p (client coordinates). ARM and HIDE_AND_ARM ask for the
  // text: the caller gets it and calls Arm when there is one.
  Action OnMove(TipPoint p, bool button_held);
  void Arm(TipPoint p);
  // The timer: inside tells whether p lies in the client area; keys is the
  // count of key presses (other than Shift and Ctrl) so far. SHOW: the caller
  // shows the pop-up (state, key count and last point are already updated).
  Action OnTimer(TipPoint p, bool inside, int32_t keys);
  // A key or a button: HIDE when armed or shown.
  Action OnKeyOrButton() const { return state ? HIDE : NONE; }
  void Hidden() { state = 0; }
};

struct TipRect {
  int32_t x = 0, y = 0, w = 0, h = 0;
};
// The pop-up's place for a text measured at (text_w, text_h) with the anchor
// on a monitor (left, top, right, bottom); s is 2 at high DPI, else 1.
TipRect PlaceTipPopup(TipPoint anchor, int32_t text_w, int32_t text_h, const int32_t monitor[4], int32_t s);

// Copies text into a buffer of cap bytes, cut at a character boundary so
// that it ends with a NUL; answers the bytes copied.
size_t CopyTipText(char* dst, size_t cap, const std::string& text);
// The length of text cut to at most max bytes at a character boundary.
size_t Utf8CutLength(const std::string& text, size_t max);

// ---- key hints ----

// The fallback keys come from the main menu's alias table (KeyAliasOf).
// A control's key in a context, else its alias's key; false when none.
bool DialogKeyText(int32_t control, int32_t context, Str& out);
// The key parts of a control's tip: each panel the dialog is (context = panel
// number) "  [key]", then main "  [key]", camera "  [Cam: key]", 3-D
// "  [3D: key]", perspective "  [Persp: key]", phase "  [Phase: key]".
std::string DialogKeyHints(int32_t control, const std::vector<int32_t>& panels);
// The key hint of a toolbar command in the main context: "  [key]" or "".
std::string CommandKeyHint(int32_t command);

// ---- tabs ----

// Index of the tab whose span holds x (tabs side by side from 0); -1 for
// x < 0; the count when x lies right of the last.
int32_t TabHitTest(const std::vector<int32_t>& widths, int32_t x);

// The room bar's tab record.
struct TopTab {
  std::string text;
  int32_t width = 0;
  int32_t panel = -1, panel_arg = 0;
  std::string tip, alt_tip;
  int32_t icon = -1;
  int32_t current = 0, dimmed = 0;
};

// The room bar's model: its tabs and their layout.
class RoomBarModel {
 public:
  int32_t hidpi = 0;
  int32_t dragging = 0;
  int32_t last_tab = -1;
  std::vector<TopTab> tabs;
  int32_t layout_valid = 0;
  bool has_icon_sheet = false;
  int32_t icon_mode = 0;  // 0 text, 1 icons, 2 both

  int32_t S() const { return hidpi ? 2 : 1; }
  bool ShowsIcon(const TopTab& t) const { return icon_mode != 0 && has_icon_sheet && t.icon >= 0; }
  bool TextHidden(const TopTab& t) const { return icon_mode == 1 && has_icon_sheet && t.icon >= 0; }
  // Widths from the one-line text widths.
  void MeasureTabs(const std::function<int32_t(const std::string&)>& text_width);
  int32_t HitTest(int32_t x, bool* on_icon = nullptr) const;
  int32_t FindTab(int32_t panel) const;
  int32_t TabLeft(int32_t i) const;
  int32_t TotalWidth() const;
  // The keep-layout flag of a click on a tab.
  static int32_t KeepLayout(bool shift, bool no_layout_on_room, bool on_icon, bool no_layout_on_icon);
};

// The dialog tab strip's model.
class TabStripModel {
 public:
  int32_t hidpi = 0;
  int32_t current = -1;
  int32_t dragging = 0;
  std::vector<std::string> texts;
  std::vector<int32_t> widths;
  int32_t widths_valid = 0;

  void Append(const std::string& text);
  void Measure(const std::function<int32_t(const std::string&)>& text_width);
  // -1 outside every tab (also right of the last).
  int32_t HitTest(int32_t x) const;
};

// ---- rooms ----

// Rooms themselves (RoomDef, the factory rooms) are in shell/rooms.h.


// The tabs of the rooms (the tip of a room its translation, from tip_of,
// when there is one); marks the current tabs. panel_open tells for each of
// the 16 panels whether its window exists; cur_room is set to -1 when it
// lies past the rooms.
void BuildRoomTabs(RoomBarModel& bar, const std::vector<RoomDef>& rooms,
                   const std::function<bool(const std::string& name, std::string& tip)>& tip_of,
                   int32_t float_panel, const bool panel_open[16], int32_t cur_panel, int32_t& cur_room);
// The translated tip of a room from the "roomtips" texts; false when none.
bool LookupRoomTip(const std::string& name, std::string& tip);
// A floating panel's title marked as current ("***" at its end in floating
// mode 2) or unmarked (cut at its first "*"); true when it changed.
bool MarkPanelTitle(std::string& title, bool current, int32_t float_panel);
