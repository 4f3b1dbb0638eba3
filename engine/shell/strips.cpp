#include "shell/strips.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/statreg.h"
#include "commands/keymap.h"
#include "commands/menustate.h"
#include "uitext/uitext.h"

// ---- hover tips ----

TipTiming::Action TipTiming::OnMove(TipPoint p, bool button_held) {
  Action hide = NONE;
  if (state != 0) {
    if (!TipMovedAway(last_point, p)) return NONE;
    hide = HIDE;
    state = 0;
  }
  if (button_held) return hide;
  return hide == HIDE ? HIDE_AND_ARM : ARM;
}

void TipTiming::Arm(TipPoint p) {
  state = 1;
  anchor = p;
  last_point = p;
}

TipTiming::Action TipTiming::OnTimer(TipPoint p, bool inside, int32_t keys) {
  if (state == 0) return NONE;
  if (TipMovedAway(last_point, p) || !inside) return HIDE;
  if (state == 2) return keys != key_count ? HIDE : NONE;
  state = 2;
  key_count = keys;
  last_point = p;
  return SHOW;
}

TipRect PlaceTipPopup(TipPoint anchor, int32_t text_w, int32_t text_h, const int32_t monitor[4], int32_t s) {
  TipRect r;
  r.w = text_w + 8 * s;
  r.h = text_h + 4 * s;
  const int32_t mid_x = (monitor[0] + monitor[2]) / 2, mid_y = (monitor[1] + monitor[3]) / 2;
  r.x = anchor.x <= mid_x ? anchor.x + 8 * s : anchor.x - 8 * s - r.w;
  r.y = anchor.y < mid_y ? anchor.y + 4 * s : anchor.y - 4 * s - r.h;
  if (r.y + 24 * s >= monitor[3] || r.y < 0) r.y = 1 * s;
  return r;
}

size_t Utf8CutLength(const std::string& text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t n = max;
  // Step back over continuation bytes to the start of the cut character.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

size_t CopyTipText(char* dst, size_t cap, const std::string& text) {
  if (!dst || cap == 0) return 0;
  const size_t n = Utf8CutLength(text, cap - 1);
  std::memcpy(dst, text.data(), n);
  dst[n] = 0;
  return n;
}

// ---- key hints ----

bool DialogKeyText(int32_t control, int32_t context, Str& out) {
  if (CommandKeyText(control, context, out)) return true;
  int32_t command = 0, command_context = 0;
  return KeyAliasOf(control, context, command, command_context) &&
         CommandKeyText(command, command_context, out);
}

std::string DialogKeyHints(int32_t control, const std::vector<int32_t>& panels) {
  std::string hints;
  Str key;
  auto part = [&](int32_t context, const char* label) {
    key.Clear();
    if (!DialogKeyText(control, context, key)) return;
    hints += "  [";
    hints += label;
    hints += key.Text();
    hints += "]";
  };
  for (int32_t p : panels) part(p, "");
  part(-1, "");
  part(-2, "Cam: ");
  part(-3, "3D: ");
  part(-4, "Persp: ");
  part(-7, "Phase: ");
  return hints;
}

std::string CommandKeyHint(int32_t command) {
  Str key;
  bool found = CommandKeyText(command, -1, key);
  int32_t alias_command = 0, alias_context = 0;
  if (!found && KeyAliasOf(command, -1, alias_command, alias_context))
    found = CommandKeyText(alias_command, alias_context, key);
  if (!found || key.Len() == 0) return "";
  return std::string("  [") + key.Text() + "]";
}

// ---- tabs ----

int32_t TabHitTest(const std::vector<int32_t>& widths, int32_t x) {
  if (x < 0) return -1;
  int32_t left = 0;
  for (size_t i = 0; i < widths.size(); ++i) {
    if (x < left + widths[i]) return static_cast<int32_t>(i);
    left += widths[i];
  }
  return static_cast<int32_t>(widths.size());
}

void RoomBarModel::MeasureTabs(const std::function<int32_t(const std::string&)>& text_width) {
  const int32_t s = S();
  for (TopTab& t : tabs) {
    int32_t w = TextHidden(t) ? 0 : text_width(t.text);
    w += 20 * s;
    if (ShowsIcon(t)) w += 11 * s;
    t.width = w;
  }
  layout_valid = 1;
}

int32_t RoomBarModel::HitTest(int32_t x, bool* on_icon) const {
  if (on_icon) *on_icon = false;
  std::vector<int32_t> widths;
  widths.reserve(tabs.size());
  for (const TopTab& t : tabs) widths.push_back(t.width);
  const int32_t c = TabHitTest(widths, x);
  if (on_icon && c >= 0 && c < static_cast<int32_t>(tabs.size())) {
    const TopTab& t = tabs[static_cast<size_t>(c)];
    *on_icon = icon_mode == 2 && has_icon_sheet && t.icon >= 0 && x - TabLeft(c) < 20 * S();
  }
  return c;
}

int32_t RoomBarModel::FindTab(int32_t panel) const {
  if (panel < 0) return -1;
  for (size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i].panel == panel && tabs[i].panel_arg > 0) return static_cast<int32_t>(i);
  return -1;
}

int32_t RoomBarModel::TabLeft(int32_t i) const {
  int32_t left = 0;
  for (int32_t k = 0; k < i && k < static_cast<int32_t>(tabs.size()); ++k) left += tabs[static_cast<size_t>(k)].width;
  return left;
}

int32_t RoomBarModel::TotalWidth() const { return TabLeft(static_cast<int32_t>(tabs.size())); }

int32_t RoomBarModel::KeepLayout(bool shift, bool no_layout_on_room, bool on_icon, bool no_layout_on_icon) {
  if (shift || no_layout_on_room) return 1;
  return on_icon && no_layout_on_icon ? 1 : 0;
}

void TabStripModel::Append(const std::string& text) {
  texts.push_back(text);
  widths.push_back(0);
  widths_valid = 0;
}

void TabStripModel::Measure(const std::function<int32_t(const std::string&)>& text_width) {
  for (size_t i = 0; i < texts.size(); ++i) widths[i] = text_width(texts[i]) + 20;
  widths_valid = 1;
}

int32_t TabStripModel::HitTest(int32_t x) const {
  const int32_t c = TabHitTest(widths, x);
  return c >= 0 && c < static_cast<int32_t>(widths.size()) ? c : -1;
}

// ---- rooms ----

namespace {

// The built-in room tips by room name, translatable as one table.
NamedString kRoomTipPairs[] = {
    {"Summary", kFactoryRoomRows[0].tooltip},   {"Roto Masking", kFactoryRoomRows[1].tooltip},
    {"Features", kFactoryRoomRows[2].tooltip},  {"Trackers", kFactoryRoomRows[3].tooltip},
    {"Planar", kFactoryRoomRows[4].tooltip},    {"GeoHTrack", kFactoryRoomRows[5].tooltip},
    {"Graphs", kFactoryRoomRows[6].tooltip},    {"Lens", kFactoryRoomRows[7].tooltip},
    {"Solver", kFactoryRoomRows[8].tooltip},    {"Phases", kFactoryRoomRows[9].tooltip},
    {"Coordinates", kFactoryRoomRows[10].tooltip}, {"3-D", kFactoryRoomRows[11].tooltip},
    {"Lights", kFactoryRoomRows[12].tooltip},   {nullptr, nullptr},
};
NamedStringTable kRoomTips = {"roomtips", kRoomTipPairs, nullptr};
StaticRegistration<NamedStringTable> kRoomTipsReg(NamedStringTableList, kRoomTips);

}  // namespace

bool LookupRoomTip(const std::string& name, std::string& tip) {
  const NamedStringTable* table = FindNamedStringTable("roomtips");
  if (!table) return false;
  std::string text;
  const int32_t found = LookupUiText(table, UiTextHash(name.c_str()), text);
  // Only a loaded translation counts; the built-in text is the room's own.
  if (found <= 0 || found > static_cast<int32_t>(UiTextTable.size()) ||
      !UiTextTable[static_cast<size_t>(found - 1)].replacement)
    return false;
  tip = text;
  return true;
}

void BuildRoomTabs(RoomBarModel& bar, const std::vector<RoomDef>& rooms,
                   const std::function<bool(const std::string&, std::string&)>& tip_of, int32_t float_panel,
                   const bool panel_open[16], int32_t cur_panel, int32_t& cur_room) {
  bar.tabs.clear();
  bar.layout_valid = 0;
  for (const RoomDef& r : rooms) {
    TopTab t;
    t.text = r.name;
    t.panel = r.panel;
    t.panel_arg = r.builtin;
    std::string translated;
    t.tip = tip_of && tip_of(r.name, translated) ? translated : r.tooltip;
    t.alt_tip = r.tooltip;
    t.icon = r.icon;
    bar.tabs.push_back(std::move(t));
  }
  if (float_panel == 2) {
    static const int32_t order[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 10, 14, 15};
    for (int32_t p : order) {
      const int32_t i = bar.FindTab(p);
      if (i >= 0) bar.tabs[static_cast<size_t>(i)].current = (panel_open[p] || p == cur_panel) ? 1 : 0;
    }
  }
  if (cur_room >= static_cast<int32_t>(rooms.size())) cur_room = -1;
  int32_t mark = cur_room >= 0 ? cur_room : bar.FindTab(cur_panel);
  if (mark >= 0) {
    bar.tabs[static_cast<size_t>(mark)].dimmed = 1;
    bar.tabs[static_cast<size_t>(mark)].current = 1;
  }
}

bool MarkPanelTitle(std::string& title, bool current, int32_t float_panel) {
  const size_t star = title.find('*');
  if (current) {
    if (star == std::string::npos && title.size() < 200 && float_panel == 2) {
      title += "***";
      return true;
    }
    return false;
  }
  if (star == std::string::npos) return false;
  title.resize(star);
  return true;
}
