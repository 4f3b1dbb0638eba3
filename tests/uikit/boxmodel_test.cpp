// Drop-down list items: sorted insertion, ids and positions, deleting the
// selection, the shared wheel remainder, keys of the open list, and where
// the list opens.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uikit/boxmodel.h"

namespace {

std::vector<std::string> Texts(const BoxerModel& b) {
  std::vector<std::string> out;
  for (const BoxItem& i : b.items) out.push_back(i.text);
  return out;
}

TEST(BoxmodelTest, SortedListsShowInByteOrderAndKeepIds) {
  BoxerModel b(true);
  b.ResetContent();
  EXPECT_EQ(b.AddString("c", BOX_NO_COLOR), 0);
  EXPECT_EQ(b.AddString("a", BOX_NO_COLOR), 1);
  EXPECT_EQ(b.AddString("b", BOX_NO_COLOR), 2);
  EXPECT_EQ(Texts(b), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(b.SelectPos(2));  // the third row
  EXPECT_EQ(b.GetCurSel(), 0);  // is "c", id 0
  b.SetCurSel(1);
  EXPECT_EQ(b.sel, 0);
  b.SetCurSel(0);
  EXPECT_EQ(b.sel, 2);
  EXPECT_EQ(b.text, "c");
  // Byte order: upper case and bytes above 127 sort as unsigned bytes.
  b.AddString("B", BOX_NO_COLOR);
  b.AddString("\xc3\xa9", BOX_NO_COLOR);
  EXPECT_EQ(Texts(b), (std::vector<std::string>{"B", "a", "b", "c", "\xc3\xa9"}));
  EXPECT_EQ(b.sel, 3);  // inserting before the selection moves it down
}

TEST(BoxmodelTest, EqualTextsKeepTheOrderAdded) {
  BoxerModel b(true);
  b.AddString("x", 1);
  b.AddString("x", 2);
  b.AddString("a", 3);
  b.AddString("x", 4);
  ASSERT_EQ(b.Count(), 4);
  EXPECT_EQ(b.items[1].colour, 1);
  EXPECT_EQ(b.items[2].colour, 2);
  EXPECT_EQ(b.items[3].colour, 4);
}

TEST(BoxmodelTest, DeletingTheSelectionSelectsTheOneBefore) {
  struct Case {
    int32_t select, remove, selAfter;
  } cases[] = {{2, 2, 1}, {0, 0, -1}, {1, 2, 1}, {2, 0, 1}};
  for (const Case& c : cases) {
    BoxerModel b(false);
    for (const char* t : {"p", "q", "r"}) b.AddString(t, BOX_NO_COLOR);
    b.SetCurSel(c.select);
    const std::string shown = b.text;
    EXPECT_EQ(b.DeleteString(c.remove), 2);
    EXPECT_EQ(b.sel, c.selAfter);
    EXPECT_EQ(b.text, shown);  // the shown text stays until the next selection
  }
  BoxerModel b(false);
  b.AddString("p", BOX_NO_COLOR);
  EXPECT_EQ(b.DeleteString(5), 1);  // no such id
  std::string t;
  EXPECT_FALSE(b.GetText(5, t));
  b.SetCurSel(7);
  EXPECT_EQ(b.sel, -1);
  EXPECT_EQ(b.text, "");
}

TEST(BoxmodelTest, InsertRenumbersAndFindPrefersTheSelection) {
  BoxerModel b(true);
  b.AddString("m", BOX_NO_COLOR);
  b.AddString("k", BOX_NO_COLOR);
  b.SetCurSel(0);  // "m" at position 1
  EXPECT_EQ(b.InsertString(0, "z"), 0);  // at the position given, sorted or not
  EXPECT_EQ(Texts(b), (std::vector<std::string>{"z", "k", "m"}));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(b.items[static_cast<size_t>(i)].id, i);
  EXPECT_EQ(b.sel, 2);
  EXPECT_EQ(b.InsertString(-1, "k"), 3);
  b.SelectPos(3);
  EXPECT_EQ(b.FindExact("k"), 3);  // the selected match first
  EXPECT_EQ(b.FindExact("K"), -1);
}

TEST(BoxmodelTest, HalfNotchesAddUpAcrossLists) {
  BoxerWheelRemainder = 0;
  BoxerModel a(false), c(false);
  for (const char* t : {"0", "1", "2", "3"}) {
    a.AddString(t, BOX_NO_COLOR);
    c.AddString(t, BOX_NO_COLOR);
  }
  a.SetCurSel(2);
  c.SetCurSel(2);
  EXPECT_FALSE(a.WheelClosed(-60));
  EXPECT_TRUE(c.WheelClosed(-60));  // the second half notch, on the other list
  EXPECT_EQ(a.sel, 2);
  EXPECT_EQ(c.sel, 3);
  EXPECT_TRUE(c.WheelClosed(360));  // up moves to earlier items
  EXPECT_EQ(c.sel, 0);
  EXPECT_FALSE(c.WheelClosed(120));  // clamped at the first
  EXPECT_EQ(BoxerWheelRemainder, 0);
}

TEST(BoxmodelTest, OpenListKeysAndWheel) {
  BoxerModel b(false);
  for (int32_t i = 0; i < 10; ++i) b.AddString(std::to_string(i).c_str(), BOX_NO_COLOR);
  b.rowHeight = 18;
  b.visibleRows = 4;
  b.SetCurSel(0);
  EXPECT_EQ(b.OnKey(0x28, true), BoxerModel::KEY_BEEP);  // Down over the list
  EXPECT_EQ(b.hotRow, 0);
  EXPECT_EQ(b.OnKey(0x28, false), BoxerModel::KEY_SELECTED);
  EXPECT_EQ(b.hotRow, 1);
  b.OnKey(0x23, false);  // End
  EXPECT_EQ(b.listTop, 18 * 6);
  b.OnKey(0x21, false);  // Page Up
  EXPECT_EQ(b.listTop, 18 * 2);
  b.OnKey(0x22, false);
  b.OnKey(0x22, false);  // Page Down stops at the end
  EXPECT_EQ(b.listTop, 18 * 6);
  b.OnKey(0x24, false);
  EXPECT_EQ(b.listTop, 0);
  BoxerWheelRemainder = 0;
  b.hotRow = 0;
  b.WheelOpen(-120 * 6);  // the hot row moves and is scrolled into view
  EXPECT_EQ(b.hotRow, 6);
  EXPECT_EQ(b.listTop, 18 * 3);
  EXPECT_EQ(b.sel, 0);  // the selection does not
  EXPECT_EQ(b.RowAt(0), 3);
  EXPECT_EQ(b.RowAt(18 * 7), -1);
  EXPECT_EQ(b.OnKey(0x0D, false), BoxerModel::KEY_SELECT_CLOSE);
  EXPECT_EQ(b.OnKey(0x1B, false), BoxerModel::KEY_CLOSE);
}

TEST(BoxmodelTest, ListPlacement) {
  // Owner 0..600, control 300..320, rows of 18.
  struct Case {
    int32_t controlTop, sel, count;
    bool macDrop;
    int32_t top, rows;
  } cases[] = {
      {300, 3, 8, true, 300 - 3 * 18, 8},      // the selected row over the control
      {300, 3, 8, false, 319, 8},              // below, touching the control
      {300, 0, 40, true, 300 - 16 * 18, 16},   // too long: where there is more room, as many as fit
      {560, 5, 12, true, 560 - 12 * 18 + 0, 12},  // near the bottom: upward, all fit above
      {560, 0, 60, true, 560 - 31 * 18, 31},   // upward with as many rows as fit
      {300, -1, 0, true, 300, 1},              // an empty list still has a row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.controlTop * 1000 + c.count);
    const ListPlacement p = PlaceDropList(0, 600, c.controlTop, c.controlTop + 20, c.sel, c.count, 18, c.macDrop);
    EXPECT_EQ(p.top, c.top);
    EXPECT_EQ(p.rows, c.rows);
  }
}

TEST(BoxmodelTest, NameFieldBoundary) {
  EXPECT_EQ(NameFieldBoundary(40, 200, 20, 0), 46);
  EXPECT_EQ(NameFieldBoundary(2, 200, 20, 0), 12);   // at least 6 + 6
  EXPECT_EQ(NameFieldBoundary(400, 200, 20, 0), 180);  // never past the arrow
  EXPECT_EQ(NameFieldBoundary(2, 400, 40, 1), 24);
}

}  // namespace
