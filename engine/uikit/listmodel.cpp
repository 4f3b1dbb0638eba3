/*
 * Keeps a list's items, selection and scroll offset in step as items, keys and wheel movements
 * arrive. The selection is a position, while a sorted list's callers name items by identifier, so
 * PositionOf translates first. Layout sets the row height and visible row count that scrolling and
 * paging work with, so it has to run again when the client height or font changes. Methods that
 * return a notification send nothing themselves.
 */
#include "uikit/listmodel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/crash.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"

int32_t ListerWheelRemainder = 0;

namespace {

constexpr int32_t kPageUp = 0x21, kPageDown = 0x22, kEnd = 0x23, kHome = 0x24, kUp = 0x26, kDown = 0x28,
                  kDelete = 0x2E;

// a goes before b: smaller text (unsigned bytes), or equal text with a smaller
// or equal identifier.
bool Before(const ListerItem& a, const ListerItem& b) {
  // Since an equal identifier also counts as before, AddItem puts a new item after its equals.
  const int c = std::strcmp(a.text.c_str(), b.text.c_str());
  return c < 0 || (c == 0 && a.id <= b.id);
}

}  // namespace

// An unsorted list's argument comes back unchecked, so callers test the range themselves.
int32_t ListerModel::PositionOf(int32_t item) const {
  if (!sorted) return item;
  for (int32_t i = 0; i < Count(); ++i)
    if (items[i].id == item) return i;
  return -1;
}

int32_t ListerModel::AddItem(const char* text) {
  ListerItem item{Count(), text ? text : ""};
  int32_t at = Count();
  // The binary search needs the items to be in Before order already.
  if (sorted)
    at = static_cast<int32_t>(
        std::partition_point(items.begin(), items.end(), [&](const ListerItem& e) { return Before(e, item); }) -
        items.begin());
  items.insert(items.begin() + at, item);
  // An insertion at or above the selected row pushes it down, so the same item stays selected.
  if (selection >= 0 && at <= selection) ++selection;
  return item.id;
}

int32_t ListerModel::InsertItem(int32_t pos, const char* text) {
  if (pos < 0 || pos >= Count()) pos = Count();
  const std::string t = text ? text : "";
  if (sorted)
    for (const ListerItem& e : items) ZV_ASSERT_TEXT(!(e.text == t && e.id == pos), "0");
  items.insert(items.begin() + pos, ListerItem{pos, t});
  // Identifiers handed out earlier may now name other items.
  for (int32_t i = 0; i < Count(); ++i) items[i].id = i;
  if (selection >= pos) ++selection;
  return pos;
}

int32_t ListerModel::DeleteItem(int32_t item) {
  const int32_t pos = PositionOf(item);
  if (InRange(pos)) {
    items.erase(items.begin() + pos);
    // Deleting the selected item leaves nothing selected; no neighbour takes over.
    if (selection == pos)
      selection = -1;
    else if (selection > pos)
      --selection;
  }
  return Count();
}

void ListerModel::Clear() {
  items.clear();
  selection = -1;
}

int32_t ListerModel::SetCurSel(int32_t item) {
  const int32_t pos = PositionOf(item);
  if (!displayOnly) selection = InRange(pos) ? pos : -1;
  if (pos >= 0) ScrollIntoView();
  return GetCurSel();
}

int32_t ListerModel::FindExact(const char* text) const {
  if (!text) return -1;
  for (const ListerItem& e : items)
    if (e.text == text) return e.id;
  return -1;
}

int32_t ListerModel::Select(int32_t pos) {
  if (pos == selection) return LISTN_NONE;
  selection = pos;
  return displayOnly ? LISTN_NONE : LISTN_SELCHANGE;
}

void ListerModel::ScrollIntoView() {
  if (selection < 0 || rowHeight <= 0) return;
  // With rows of 17 pixels, 5 visible and offset 0, selecting row 7 (top 119) adds 3 rows, so
  // offset 51 shows it last. Going back to row 1 then takes off 2 rows and gives 17. Steps are
  // whole rows.
  const int32_t top = selection * rowHeight, h = rowHeight, v = std::max(visibleRows, 1);
  if (top - offset + h - 1 >= v * h) offset += ((top - offset + h - 1 - v * h) / h + 1) * h;
  if (top - offset < 0) offset -= ((offset - top + h - 1) / h) * h;
}

void ListerModel::Layout(int32_t clientHeightPixels, bool highDpiLayout) {
  highDpi = highDpiLayout;
  clientHeight = clientHeightPixels;
  int32_t font = highDpi ? PrefInt(PREF_fontsize_2x) : PrefInt(PREF_fontsize);
  if (font == 0) font = highDpi ? 26 : 14;
  const double leading = PrefDouble(PREF_leading, 1.2);
  // Font 14 with leading 1.2 gives 17 pixels, font 26 gives 31. At least 1, because offsets and
  // heights are divided by it.
  rowHeight = std::max<int32_t>(1, static_cast<int32_t>(std::lround(font * leading)));
  visibleRows = clientHeight / rowHeight;
  barWidth = 12 << (highDpi ? 1 : 0);
  // An offset kept from another row height may fall inside a row, so it goes back to the row's
  // top.
  offset -= offset % rowHeight;
  ScrollIntoView();
}

int32_t ListerModel::OnKey(int32_t vk) {
  const int32_t v = visibleRows, h = rowHeight;
  int32_t note = LISTN_NONE;
  switch (vk) {
    case kPageUp:
      // Paging moves the view and leaves a normal list's selection behind, even out of sight; a
      // display-only list takes the top row as its selection.
      offset = std::max(offset - v * h, 0);
      if (displayOnly) selection = offset / h;
      break;
    case kPageDown:
      offset = std::min(offset + v * h, std::max(Count() - v, 0) * h);
      if (displayOnly) selection = offset / h;
      break;
    case kEnd:
      hOffset = 0;
      offset = std::max(Count() - v, 0) * h;
      if (displayOnly) selection = offset / h;
      break;
    case kHome:
      hOffset = offset = 0;
      if (displayOnly) selection = 0;
      break;
    case kUp:
      if (selection > 0) note = Select(selection - 1);
      ScrollIntoView();
      break;
    case kDown:
      // With nothing selected (-1), Down picks row 0, and in an empty list the test fails.
      if (selection < Count() - 1) note = Select(selection + 1);
      ScrollIntoView();
      break;
    case kDelete:
      // Nothing is removed here; the receiver of the request decides.
      if (!displayOnly) note = LISTN_DELETEREQUEST;
      break;
    default:
      break;
  }
  return note;
}

int32_t ListerModel::OnWheel(int32_t delta) {
  // A remainder of 100 plus a delta of 50 makes one step and leaves 30. The remainder keeps its
  // sign, so small opposite moves cancel out.
  const int32_t r = ListerWheelRemainder + delta;
  ListerWheelRemainder = r % 120;
  const int32_t steps = r / 120;
  // Positive deltas move up. In an empty list the upper bound is -1, which means no selection.
  const int32_t note = Select(std::min(std::max(selection - steps, 0), Count() - 1));
  offset = std::max(offset - steps * rowHeight, 0);
  ScrollIntoView();
  return note;
}

int32_t ListerModel::RowAt(int32_t y) const {
  if (rowHeight <= 0 || y < 0) return -1;
  const int32_t row = (y + offset) / rowHeight;
  return InRange(row) ? row : -1;
}

void ListerModel::StartDragScroll(int32_t x, int32_t y) {
  dragX_ = x;
  dragY_ = y;
  dragOffset_ = offset;
  dragHOffset_ = hOffset;
}

void ListerModel::DragScroll(int32_t x, int32_t y) {
  // Measured from the remembered start, not from the last move, so moves past a limit don't add
  // up. The last row may scroll up to the top edge.
  offset = std::clamp(dragOffset_ + dragY_ - y, 0, std::max(Count() - 1, 0) * rowHeight);
  hOffset = std::min(dragHOffset_ + x - dragX_, 0);
}
