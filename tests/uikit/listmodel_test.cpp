/*
 * Drives a list model without any window, through its return values and public fields: insertion,
 * sorting, selection, keys, wheel and drag scrolling. Filled supplies the usual fixture, while
 * Texts and Ids flatten the rows so that a whole order can be compared at once. Unsorted lists are
 * addressed by position and sorted ones by identifier. The wheel remainder is a global shared by
 * all models, so the wheel test clears it before and after use.
 */
#include "uikit/listmodel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/expect_assert.h"

namespace {

std::vector<std::string> Texts(const ListerModel& m) {
  std::vector<std::string> v;
  for (const ListerItem& e : m.items) v.push_back(e.text);
  return v;
}

std::vector<int32_t> Ids(const ListerModel& m) {
  std::vector<int32_t> v;
  for (const ListerItem& e : m.items) v.push_back(e.id);
  return v;
}

// Sets the geometry directly instead of calling Layout. With 30 rows of 10 pixels and a client
// height of 100, paging ends at offset 300 - 100 = 200, which is row 20.
ListerModel Filled(int32_t count, bool sorted = false, bool displayOnly = false) {
  ListerModel m(sorted, displayOnly);
  for (int32_t i = 0; i < count; ++i) m.AddItem(("row " + std::to_string(i)).c_str());
  m.rowHeight = 10;
  m.visibleRows = 10;
  m.clientHeight = 100;
  return m;
}

TEST(ListerModelTest, SortedItemsKeepTheirIdentifiers) {
  ListerModel m(true, false);
  EXPECT_EQ(m.AddItem("b"), 0);
  EXPECT_EQ(m.AddItem("a"), 1);
  EXPECT_EQ(m.AddItem("b"), 2);
  EXPECT_EQ(Texts(m), (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_EQ(Ids(m), (std::vector<int32_t>{1, 0, 2}));
  m.Select(0);
  // The selection field holds a position, while GetCurSel answers with the identifier there:
  // position 0 shows "a", which was added second and so has identifier 1.
  EXPECT_EQ(m.GetCurSel(), 1);
  EXPECT_EQ(m.PositionOf(2), 2);
  EXPECT_EQ(m.PositionOf(7), -1);
  // Arguments of a sorted list are identifiers.
  EXPECT_EQ(m.SetCurSel(0), 0);
  EXPECT_EQ(m.selection, 1);
  // Adding before the selection moves it down.
  m.AddItem("0");
  // "0" sorts before "a", so the selected "b" goes from position 1 to 2 while its identifier stays
  // 0.
  EXPECT_EQ(m.selection, 2);
  EXPECT_EQ(m.GetCurSel(), 0);
  // Unsigned byte order: a high byte sorts after ASCII.
  m.AddItem("\xC3\xA9");
  EXPECT_EQ(m.items.back().text, "\xC3\xA9");
}

TEST(ListerModelTest, InsertRenumbers) {
  ListerModel m = Filled(3);
  m.selection = 1;
  // In an unsorted list the identifiers are renumbered to equal the positions, and the selection
  // follows its row from 1 to 2.
  EXPECT_EQ(m.InsertItem(1, "new"), 1);
  EXPECT_EQ(Ids(m), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(m.items[1].text, "new");
  EXPECT_EQ(m.selection, 2);
  // Both -1 and a position past the end append, and the result is the position really used.
  EXPECT_EQ(m.InsertItem(-1, "end"), 4);
  EXPECT_EQ(m.InsertItem(99, "end2"), 5);
  EXPECT_EQ(m.items[5].text, "end2");
}

TEST(ListerModelTest, InsertingAnEqualItemIntoASortedListIsAnInternalError) {
  ListerModel m(true, false);
  m.AddItem("a");  // identifier 0 at position 0
  EXPECT_ZV_ASSERT(m.InsertItem(0, "a"), "0");
}

TEST(ListerModelTest, DeleteMovesSelection) {
  struct Case {
    int32_t selection, deleted, after, count;
  } cases[] = {
      {0, 0, -1, 2},   // the selected row
      {2, 0, 1, 2},    // a row above the selection
      {0, 2, 0, 2},    // a row below
      {1, 5, 1, 3},    // out of range: nothing
      {1, -1, 1, 3},
  };
  for (const Case& k : cases) {
    ListerModel m = Filled(3);
    m.selection = k.selection;
    // The result is the number of rows left, so an index out of range returns the old count of 3.
    EXPECT_EQ(m.DeleteItem(k.deleted), k.count);
    EXPECT_EQ(m.selection, k.after) << k.selection << " " << k.deleted;
  }
  ListerModel m = Filled(3);
  m.selection = 2;
  m.Clear();
  EXPECT_EQ(m.Count(), 0);
  EXPECT_EQ(m.GetCurSel(), -1);
}

TEST(ListerModelTest, FindIsExact) {
  ListerModel m(false, false);
  m.AddItem("abc");
  m.AddItem("ab");
  EXPECT_EQ(m.FindExact("ab"), 1);
  EXPECT_EQ(m.FindExact("abc"), 0);
  EXPECT_EQ(m.FindExact("a"), -1);
  EXPECT_EQ(m.FindExact("ABC"), -1);
}

TEST(ListerModelTest, Keys) {
  struct Case {
    const char* name;
    int32_t offsetRows, selection, key;
    int32_t wantOffsetRows, wantSelection, note;
  } cases[] = {
      {"page down stops", 15, -1, 0x22, 20, -1, LISTN_NONE},
      {"page down", 0, -1, 0x22, 10, -1, LISTN_NONE},
      {"page up", 5, -1, 0x21, 0, -1, LISTN_NONE},
      {"end", 0, 3, 0x23, 20, 3, LISTN_NONE},
      {"home", 12, 3, 0x24, 0, 3, LISTN_NONE},
      {"down", 0, 3, 0x28, 0, 4, LISTN_SELCHANGE},
      {"down scrolls", 0, 9, 0x28, 1, 10, LISTN_SELCHANGE},
      {"down at end", 20, 29, 0x28, 20, 29, LISTN_NONE},
      {"up at top", 0, 0, 0x26, 0, 0, LISTN_NONE},
      {"up scrolls", 5, 5, 0x26, 4, 4, LISTN_SELCHANGE},
      {"delete", 0, 3, 0x2E, 0, 3, LISTN_DELETEREQUEST},
      {"other key", 0, 3, 0x41, 0, 3, LISTN_NONE},
  };
  for (const Case& k : cases) {
    ListerModel m = Filled(30);
    // The table counts offsets in rows and the model in pixels. In "down scrolls", rows 0 to 9 are
    // visible, so selecting row 10 moves the offset to one row, 10 pixels.
    m.offset = k.offsetRows * 10;
    m.selection = k.selection;
    EXPECT_EQ(m.OnKey(k.key), k.note) << k.name;
    EXPECT_EQ(m.offset, k.wantOffsetRows * 10) << k.name;
    EXPECT_EQ(m.selection, k.wantSelection) << k.name;
  }
}

TEST(ListerModelTest, DisplayOnlyListNeverNotifies) {
  ListerModel m = Filled(30, false, true);
  EXPECT_EQ(m.SetCurSel(3), -1);  // no visible selection
  EXPECT_EQ(m.OnKey(0x22), LISTN_NONE);
  EXPECT_EQ(m.selection, 10);  // page keys move the anchor
  EXPECT_EQ(m.OnKey(0x28), LISTN_NONE);
  EXPECT_EQ(m.selection, 11);
  EXPECT_EQ(m.OnKey(0x2E), LISTN_NONE);
  EXPECT_EQ(m.OnWheel(-120), LISTN_NONE);
  EXPECT_EQ(m.OnKey(0x24), LISTN_NONE);
  EXPECT_EQ(m.selection, 0);
}

TEST(ListerModelTest, WheelCarriesHalfSteps) {
  ListerWheelRemainder = 0;
  ListerModel a = Filled(30), b = Filled(30);
  a.selection = b.selection = 5;
  EXPECT_EQ(a.OnWheel(60), LISTN_NONE);  // half a notch: nothing moves
  EXPECT_EQ(a.selection, 5);
  EXPECT_EQ(b.OnWheel(60), LISTN_SELCHANGE);  // the other half, in another list
  EXPECT_EQ(b.selection, 4);
  EXPECT_EQ(ListerWheelRemainder, 0);
  // -300 is two whole notches of -120 with -60 left over, so the selection goes from 4 to 6.
  EXPECT_EQ(b.OnWheel(-300), LISTN_SELCHANGE);  // two notches down, half carried
  EXPECT_EQ(b.selection, 6);
  EXPECT_EQ(ListerWheelRemainder, -60);
  ListerWheelRemainder = 0;
  ListerModel empty = Filled(0);
  empty.OnWheel(-120);
  EXPECT_EQ(empty.selection, -1);
  ListerWheelRemainder = 0;
}

TEST(ListerModelTest, LayoutRowsAndDrag) {
  ListerModel m = Filled(30);
  m.Layout(170, false);  // 14 × 1.2 = 17 pixel rows
  EXPECT_EQ(m.rowHeight, 17);
  EXPECT_EQ(m.visibleRows, 10);
  EXPECT_EQ(m.barWidth, 12);
  m.offset = 40;
  m.Layout(170, true);  // 26 × 1.2 = 31
  EXPECT_EQ(m.rowHeight, 31);
  EXPECT_EQ(m.offset, 31);  // rounded down to a whole row
  EXPECT_EQ(m.barWidth, 24);
  EXPECT_EQ(m.RowAt(0), 1);
  EXPECT_EQ(m.RowAt(-1), -1);
  // The offset of 31 is added first: 31 + 31 * 29 = 930 is the first pixel after the 30 rows of
  // 31.
  EXPECT_EQ(m.RowAt(31 * 29), -1);

  m.offset = 0;
  m.StartDragScroll(50, 100);
  m.DragScroll(70, 0);  // up by 100 pixels: content follows, horizontal stays at 0 at most
  // Dragging does not snap to rows: 100 is no multiple of 31.
  EXPECT_EQ(m.offset, 100);
  EXPECT_EQ(m.hOffset, 0);
  m.DragScroll(20, 100000);
  EXPECT_EQ(m.offset, 0);
  EXPECT_EQ(m.hOffset, -30);
  m.DragScroll(50, -100000);
  // A drag may bring the last row to the top, further than the paging keys go.
  EXPECT_EQ(m.offset, 29 * 31);
}

}  // namespace
