// Strips along the top of the main window: tip timing and placement, tip
// texts cut into the request buffers, key hints, room bar and tab strip
// layout and hit tests, room texts, the room tabs' current marks and the
// floating panel title marks.
#include "shell/strips.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "foundation/statreg.h"
#include "commands/keymap.h"
#include "uitext/uitext.h"

namespace {

TEST(TipTiming, ArmShowAndHideByDistance) {
  TipTiming t;
  EXPECT_EQ(t.OnMove({10, 10}, false), TipTiming::ARM);
  t.Arm({10, 10});
  EXPECT_EQ(t.state, 1);
  // Moves within 4 pixels in x and in y keep the armed tip.
  for (TipPoint p : {TipPoint{14, 10}, TipPoint{6, 14}, TipPoint{14, 6}}) EXPECT_EQ(t.OnMove(p, false), TipTiming::NONE);
  EXPECT_EQ(t.OnTimer({14, 14}, true, 7), TipTiming::SHOW);
  EXPECT_EQ(t.state, 2);
  EXPECT_EQ(t.key_count, 7);
  EXPECT_EQ(t.last_point.x, 14);
  EXPECT_EQ(t.anchor.x, 10);
  EXPECT_EQ(t.OnTimer({14, 14}, true, 7), TipTiming::NONE);  // stays shown
  // Five pixels from the point where it showed: hidden and armed again.
  EXPECT_EQ(t.OnMove({19, 14}, false), TipTiming::HIDE_AND_ARM);
  EXPECT_EQ(t.state, 0);
}

TEST(TipTiming, KeysButtonsAndLeavingHide) {
  TipTiming t;
  t.Arm({0, 0});
  EXPECT_EQ(t.OnTimer({0, 0}, false, 0), TipTiming::HIDE);  // outside the client area
  EXPECT_EQ(t.OnTimer({5, 0}, true, 0), TipTiming::HIDE);
  ASSERT_EQ(t.OnTimer({0, 0}, true, 3), TipTiming::SHOW);
  EXPECT_EQ(t.OnTimer({0, 0}, true, 4), TipTiming::HIDE);  // a key pressed since it showed
  EXPECT_EQ(t.OnKeyOrButton(), TipTiming::HIDE);
  t.Hidden();
  EXPECT_EQ(t.OnKeyOrButton(), TipTiming::NONE);
  EXPECT_EQ(t.OnTimer({0, 0}, true, 4), TipTiming::NONE);  // idle: the timer does nothing
  // No tip arms while a button is held.
  EXPECT_EQ(t.OnMove({30, 30}, true), TipTiming::NONE);
}

TEST(TipPlacement, OpensAwayFromTheMonitorsMiddleAndKeepsOffTheBottom) {
  const int32_t mon[4] = {0, 0, 1280, 1024};
  struct Case {
    TipPoint anchor;
    int32_t s, x, y;
  };
  // Text 100 x 20: pop-up (100 + 8s) x (20 + 4s).
  const Case cases[] = {
      {{100, 100}, 1, 108, 104},                 // upper left: right of and below the cursor
      {{640, 100}, 1, 648, 104},                 // on the middle: still to the right
      {{1200, 100}, 1, 1200 - 8 - 108, 104},     // right half: to the left
      {{100, 900}, 1, 108, 900 - 4 - 24},        // lower half: above
      {{100, 511}, 1, 108, 515},                 // just above the middle
      {{100, 100}, 2, 116, 108},                 // high DPI doubles the offsets
      {{100, 30}, 1, 108, 34},
  };
  for (const Case& c : cases) {
    const TipRect r = PlaceTipPopup(c.anchor, 100, 20, mon, c.s);
    EXPECT_EQ(r.w, 100 + 8 * c.s);
    EXPECT_EQ(r.h, 20 + 4 * c.s);
    EXPECT_EQ(r.x, c.x) << c.anchor.x << "," << c.anchor.y;
    EXPECT_EQ(r.y, c.y) << c.anchor.x << "," << c.anchor.y;
  }
  // Within 24*s of the bottom, or above the top: placed at y = s.
  const int32_t low[4] = {0, 0, 400, 36}, small[4] = {0, 0, 400, 60};
  EXPECT_EQ(PlaceTipPopup({10, 10}, 50, 20, low, 1).y, 1);   // 14 + 24 reaches 36
  EXPECT_EQ(PlaceTipPopup({10, 9}, 50, 20, small, 1).y, 13);  // 13 + 24 stays above 60
  EXPECT_EQ(PlaceTipPopup({10, 35}, 50, 40, small, 2).y, 2);
}

TEST(TipText, CutAtCharacterBoundaries) {
  char buf[kTipBufferSize];
  std::memset(buf, 'x', sizeof buf);
  EXPECT_EQ(CopyTipText(buf, sizeof buf, "Undo"), 4u);
  EXPECT_STREQ(buf, "Undo");
  // 78 ASCII bytes and then a two-byte letter: it does not fit in 79.
  const std::string two = std::string(78, 'a') + "\xC3\xA9" + "z";
  EXPECT_EQ(CopyTipText(buf, sizeof buf, two), 78u);
  EXPECT_EQ(std::string(buf), std::string(78, 'a'));
  const std::string three = std::string(77, 'a') + "\xE2\x82\xAC";  // 80 bytes, euro sign at the end
  EXPECT_EQ(CopyTipText(buf, sizeof buf, three), 77u);
  const std::string exact = std::string(76, 'a') + "\xE2\x82\xAC";  // 79 bytes fit
  EXPECT_EQ(CopyTipText(buf, sizeof buf, exact), 79u);
  EXPECT_EQ(std::string(buf), exact);
  EXPECT_EQ(CopyTipText(buf, 1, "abc"), 0u);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(CopyTipText(nullptr, 10, "abc"), 0u);
}

TEST(KeyHints, PartsInContextOrderWithLabels) {
  AppKeyMap.Load(nullptr);
  // Expected from the contexts' own keys, each part closed by "]".
  auto expect = [](int32_t control, const std::vector<int32_t>& panels) {
    std::string want;
    struct Ctx {
      int32_t context;
      const char* label;
    };
    std::vector<Ctx> ctxs;
    for (int32_t p : panels) ctxs.push_back({p, ""});
    for (Ctx c : {Ctx{-1, ""}, Ctx{-2, "Cam: "}, Ctx{-3, "3D: "}, Ctx{-4, "Persp: "}, Ctx{-7, "Phase: "}}) ctxs.push_back(c);
    for (const Ctx& c : ctxs) {
      Str k;
      if (DialogKeyText(control, c.context, k)) want += std::string("  [") + c.label + k.Text() + "]";
    }
    return want;
  };
  Str del, undo;
  ASSERT_TRUE(CommandKeyText(IDM_EDIT_DELETE, -1, del));
  ASSERT_TRUE(CommandKeyText(IDM_EDIT_UNDO, -1, undo));
  // A panel button without a key of its own borrows its alias's key.
  Str k;
  ASSERT_FALSE(CommandKeyText(1115, 5, k));
  ASSERT_TRUE(DialogKeyText(1115, 5, k));
  EXPECT_STREQ(k.Text(), del.Text());
  const std::string h = DialogKeyHints(1115, {5});
  EXPECT_EQ(h.rfind(std::string("  [") + del.Text() + "]", 0), 0u) << h;
  EXPECT_EQ(h, expect(1115, {5}));
  EXPECT_EQ(DialogKeyHints(IDM_EDIT_UNDO, {}), expect(IDM_EDIT_UNDO, {}));
  EXPECT_EQ(DialogKeyHints(1115, {}), expect(1115, {}));  // the panel's alias only counts in its panel
  EXPECT_EQ(CommandKeyHint(IDM_EDIT_UNDO), std::string("  [") + undo.Text() + "]");
  EXPECT_EQ(CommandKeyHint(IDM_FILE_DUMP), "");
}

TEST(Tabs, HitTestsOfBothStrips) {
  const std::vector<int32_t> w = {30, 40, 50};
  struct Case {
    int32_t x, bar, strip;
  };
  const Case cases[] = {{-1, -1, -1}, {0, 0, 0}, {29, 0, 0}, {30, 1, 1}, {69, 1, 1},
                        {70, 2, 2},   {119, 2, 2}, {120, 3, -1}, {500, 3, -1}};
  TabStripModel strip;
  for (const char* t : {"a", "b", "c"}) strip.Append(t);
  strip.widths = w;
  for (const Case& c : cases) {
    EXPECT_EQ(TabHitTest(w, c.x), c.bar) << c.x;
    EXPECT_EQ(strip.HitTest(c.x), c.strip) << c.x;
  }
  EXPECT_EQ(TabHitTest({}, 0), 0);
}

TEST(Tabs, TabStripAppendsAndMeasures) {
  TabStripModel strip;
  strip.Append("One");
  strip.Append("Two");
  strip.Measure([](const std::string& s) { return static_cast<int32_t>(s.size()) * 7; });
  EXPECT_EQ(strip.widths_valid, 1);
  strip.Append("Three");  // always the last tab
  EXPECT_EQ(strip.widths_valid, 0);
  ASSERT_EQ(strip.texts.size(), 3u);
  EXPECT_EQ(strip.texts[2], "Three");
  strip.Measure([](const std::string& s) { return static_cast<int32_t>(s.size()) * 7; });
  EXPECT_EQ(strip.widths, (std::vector<int32_t>{41, 41, 55}));
}

RoomBarModel ThreeTabs(int32_t icon_mode, bool sheet, int32_t hidpi) {
  RoomBarModel bar;
  bar.icon_mode = icon_mode;
  bar.has_icon_sheet = sheet;
  bar.hidpi = hidpi;
  for (auto [text, icon] : {std::pair{"Summary", 9}, std::pair{"Graphs", -1}, std::pair{"Lens", 3}}) {
    TopTab t;
    t.text = text;
    t.icon = icon;
    bar.tabs.push_back(t);
  }
  bar.MeasureTabs([](const std::string& s) { return static_cast<int32_t>(s.size()) * 6; });
  return bar;
}

TEST(RoomBar, WidthsByIconMode) {
  struct Case {
    int32_t mode;
    bool sheet;
    int32_t hidpi;
    std::vector<int32_t> widths;
  };
  const Case cases[] = {
      {0, true, 0, {62, 56, 44}},   // text: width + 20
      {1, true, 0, {31, 56, 31}},   // icons: 31 for a tab with an icon, no text
      {2, true, 0, {73, 56, 55}},   // both: text + 31
      {2, false, 0, {62, 56, 44}},  // without a sheet, text only
      {1, true, 1, {62, 76, 62}},   // high DPI: 31*2; text tab 36 + 40
  };
  for (const Case& c : cases) {
    const RoomBarModel bar = ThreeTabs(c.mode, c.sheet, c.hidpi);
    std::vector<int32_t> got;
    for (const TopTab& t : bar.tabs) got.push_back(t.width);
    EXPECT_EQ(got, c.widths) << c.mode << " " << c.sheet << " " << c.hidpi;
    EXPECT_EQ(bar.layout_valid, 1);
  }
}

TEST(RoomBar, HitTestIconAndKeepFlag) {
  RoomBarModel bar = ThreeTabs(2, true, 0);  // 73, 56, 55
  bool on_icon = true;
  EXPECT_EQ(bar.HitTest(-3, &on_icon), -1);
  EXPECT_FALSE(on_icon);
  EXPECT_EQ(bar.HitTest(19, &on_icon), 0);
  EXPECT_TRUE(on_icon);
  EXPECT_EQ(bar.HitTest(20, &on_icon), 0);
  EXPECT_FALSE(on_icon);
  EXPECT_EQ(bar.HitTest(75, &on_icon), 1);
  EXPECT_FALSE(on_icon);  // no icon
  EXPECT_EQ(bar.HitTest(129 + 5, &on_icon), 2);
  EXPECT_TRUE(on_icon);
  EXPECT_EQ(bar.HitTest(184, &on_icon), 3);
  EXPECT_EQ(bar.TotalWidth(), 184);
  bar.icon_mode = 1;  // only "both" has icon clicks
  EXPECT_EQ(bar.HitTest(5, &on_icon), 0);
  EXPECT_FALSE(on_icon);
  // shift, noLayoutOnRoom, on icon, noLayoutOnIcon -> keep
  const int32_t keep[][5] = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 1}, {0, 1, 0, 0, 1}, {0, 0, 1, 0, 0},
                             {0, 0, 1, 1, 1}, {0, 0, 0, 1, 0}, {1, 1, 1, 1, 1}};
  for (const auto& k : keep) EXPECT_EQ(RoomBarModel::KeepLayout(k[0], k[1], k[2], k[3]), k[4]);
}

TEST(Rooms, TextsRoundTripAndOldTexts) {
  auto fromText = [](const char* text) {
    RoomDef r;
    r.FromText(text);
    return r;
  };
  auto toText = [](const RoomDef& r) {
    std::string t;
    r.ToText(t);
    return t;
  };
  int32_t count = 0;
  const RoomDef* factory = FactoryRooms(count);
  ASSERT_EQ(count, 13);
  for (int32_t i = 0; i < count; ++i) EXPECT_EQ(toText(fromText(toText(factory[i]).c_str())), toText(factory[i]));
  EXPECT_EQ(toText(factory[0]), "Summary\tCamera\tSummary Control Room : Autotracking and overall control.\t\t1094\t9\t0\t-2\t9\t");
  // Eight fields: the icon comes from the factory room of that id and panel, or 1 for "Graphs".
  EXPECT_EQ(fromText("Lens\tCamera\ttip\t\t1095\t3\t0\t-2\t").icon, 3);
  EXPECT_EQ(fromText("Graphs\tGraph Editor\ttip\t\t1087\t-2\t1\t-2\t").icon, 1);
  EXPECT_EQ(fromText("Mine\tCamera\ttip\t\t1095\t4\t0\t-2\t").icon, -1);
  const RoomDef cut = fromText("Name\tLayout\tTip");
  EXPECT_EQ(cut.name, "Name");
  EXPECT_EQ(cut.tooltip, "");
  EXPECT_EQ(cut.panel, -1);
  EXPECT_EQ(fromText("no tabs").name, "");
  EXPECT_EQ(fromText("A\tB\tC\tImage Preparation\t").dialog, "Image Preprocessor");
}

TEST(Rooms, TipsFromTheRoomTipsTexts) {
  ClearUiTextTable();
  CollectUiTexts();
  SortUiTextByOwner();
  std::string tip;
  EXPECT_FALSE(LookupRoomTip("Summary", tip));  // no translation loaded
  const NamedStringTable* table = FindNamedStringTable("roomtips");
  ASSERT_NE(table, nullptr);
  for (UiTextEntry& e : UiTextTable)
    if (e.owner == table && e.subKey == UiTextHash("Lens")) e.replacement = std::make_unique<std::string>("Objektiv");
  EXPECT_TRUE(LookupRoomTip("Lens", tip));
  EXPECT_EQ(tip, "Objektiv");
  EXPECT_FALSE(LookupRoomTip("My Room", tip));

  RoomBarModel bar;
  std::vector<RoomDef> rooms = FactoryRoomList();
  RoomDef mine;
  mine.name = "My Room";
  mine.tooltip = "my own";
  rooms.push_back(mine);
  bool open[16] = {};
  int32_t cur = 7;
  BuildRoomTabs(bar, rooms, LookupRoomTip, 0, open, -1, cur);
  ASSERT_EQ(bar.tabs.size(), 14u);
  EXPECT_EQ(bar.tabs[0].tip, FactoryRoomList()[0].tooltip);
  EXPECT_EQ(bar.tabs[0].alt_tip, FactoryRoomList()[0].tooltip);
  EXPECT_EQ(bar.tabs[7].tip, "Objektiv");
  EXPECT_EQ(bar.tabs[7].alt_tip, FactoryRoomList()[7].tooltip);
  EXPECT_EQ(bar.tabs[13].tip, "my own");
  EXPECT_EQ(bar.tabs[0].panel_arg, CMD_PANEL_SUMMARY);
  EXPECT_EQ(bar.tabs[0].icon, 9);
  ClearUiTextTable();
}

std::vector<int32_t> CurrentTabs(const RoomBarModel& bar) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < bar.tabs.size(); ++i)
    if (bar.tabs[i].current) out.push_back(static_cast<int32_t>(i));
  return out;
}

TEST(Rooms, CurrentMarks) {
  // Factory rooms: Summary 0 (panel 9), Trackers 3 (panel 0), Lens 7 (panel 3), Solver 8 (panel 4).
  const auto& rooms = FactoryRoomList();
  bool open[16] = {};
  RoomBarModel bar;
  int32_t cur = 7;
  BuildRoomTabs(bar, rooms, nullptr, 0, open, 4, cur);
  EXPECT_EQ(CurrentTabs(bar), std::vector<int32_t>{7});
  EXPECT_EQ(bar.tabs[7].dimmed, 1);
  // A current room past the end: reset, the current panel's tab marked instead.
  cur = 13;
  BuildRoomTabs(bar, rooms, nullptr, 0, open, 4, cur);
  EXPECT_EQ(cur, -1);
  EXPECT_EQ(CurrentTabs(bar), std::vector<int32_t>{8});
  cur = -1;
  BuildRoomTabs(bar, rooms, nullptr, 0, open, -1, cur);
  EXPECT_TRUE(CurrentTabs(bar).empty());
  // Floating mode 2: panels 0 and 4 float, 4 is current.
  open[0] = open[4] = true;
  BuildRoomTabs(bar, rooms, nullptr, 2, open, 4, cur);
  EXPECT_EQ(CurrentTabs(bar), (std::vector<int32_t>{3, 8}));
  EXPECT_EQ(bar.tabs[3].dimmed, 0);
  EXPECT_EQ(bar.tabs[8].dimmed, 1);
  EXPECT_EQ(bar.FindTab(-2), -1);  // Graphs has no panel
  EXPECT_EQ(bar.FindTab(3), 7);
  EXPECT_EQ(bar.FindTab(1), -1);
}

TEST(Rooms, FloatingTitleMarks) {
  struct Case {
    std::string title;
    bool current;
    int32_t mode;
    std::string want;
    bool changed;
  };
  const Case cases[] = {
      {"Solver", true, 2, "Solver***", true},     {"Solver***", true, 2, "Solver***", false},
      {"Solver", true, 1, "Solver", false},       {"Solver***", false, 2, "Solver", true},
      {"Solver", false, 2, "Solver", false},      {"A*B*", false, 1, "A", true},
      {std::string(200, 't'), true, 2, std::string(200, 't'), false},
      {std::string(199, 't'), true, 2, std::string(199, 't') + "***", true},
  };
  for (const Case& c : cases) {
    std::string t = c.title;
    EXPECT_EQ(MarkPanelTitle(t, c.current, c.mode), c.changed) << c.title;
    EXPECT_EQ(t, c.want);
  }
}

}  // namespace
