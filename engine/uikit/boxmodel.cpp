/*
 * Keeps the rows, selection and scroll position of a drop-down list and computes where the open
 * list goes. Items are known outside by id and inside by position, and IdToPos links the two; sel
 * and hotRow are positions. sel is the chosen row, whose text is copied to text, while hotRow is
 * the highlighted row that keys and the wheel move in an open list. Scrolling is in pixels through
 * listTop, so row hits and key paging depend on rowHeight.
 */
#include "uikit/boxmodel.h"

#include <algorithm>
#include <cstring>

// Shared by all lists, and between -119 and 119 after each call of BoxerWheelSteps.
int32_t BoxerWheelRemainder = 0;

// Small deltas add up until they make a step: three of 50 give 0, 0 and 1, leaving 30. Division
// truncates toward zero and the remainder keeps its sign, so turning back works alike.
int32_t BoxerWheelSteps(int32_t delta) {
  BoxerWheelRemainder += delta;
  const int32_t steps = BoxerWheelRemainder / 120;
  BoxerWheelRemainder %= 120;
  return steps;
}

// On an unsorted list the id is the position and comes back unchecked, so callers test the range
// themselves.
int32_t BoxerModel::IdToPos(int32_t id) const {
  if (!sorted) return id;
  for (int32_t i = 0; i < Count(); ++i) {
    if (items[static_cast<size_t>(i)].id == id) return i;
  }
  return -1;
}

void BoxerModel::ResetContent() {
  items.clear();
  sel = -1;
  text.clear();
}

namespace {
// Byte-wise, unsigned, case-sensitive.
bool Less(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    // Where char is signed, bytes from 0x80 up would sort before ASCII without these casts.
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}
}  // namespace

// The id is the count before the insertion, not the place: adding "b" and then "a" to an empty
// sorted list gives ids 0 and 1 at positions 1 and 0.
int32_t BoxerModel::AddString(const char* t, int32_t colour) {
  const int32_t id = Count();
  BoxItem item{id, t ? t : "", colour};
  int32_t pos = Count();
  if (sorted) {
    // After every item that is not greater: equal texts keep their order.
    const auto it = std::upper_bound(items.begin(), items.end(), item.text,
                                     [](const std::string& v, const BoxItem& e) { return Less(v, e.text); });
    pos = static_cast<int32_t>(it - items.begin());
    // Keeps sel on the same item when the new one lands at or before it.
    if (pos <= sel) ++sel;
  }
  items.insert(items.begin() + pos, std::move(item));
  return id;
}

int32_t BoxerModel::InsertString(int32_t pos, const char* t) {
  if (pos < 0 || pos > Count()) pos = Count();
  items.insert(items.begin() + pos, BoxItem{0, t ? t : "", BOX_NO_COLOR});
  for (int32_t i = 0; i < Count(); ++i) items[static_cast<size_t>(i)].id = i;
  if (sel >= pos) ++sel;
  return pos;
}

int32_t BoxerModel::DeleteString(int32_t id) {
  const int32_t pos = IdToPos(id);
  if (pos < 0 || pos >= Count()) return Count();
  items.erase(items.begin() + pos);
  if (sel >= pos) --sel;
  // Removing the last row could leave hotRow past the end. An emptied list gives -1, which
  // ScrollToHot ignores.
  if (hotRow >= Count()) hotRow = Count() - 1;
  return Count();
}

// Answers whether the shown text changed, not whether the selection moved: going between two rows
// of equal text gives false. An unknown id clears the selection.
bool BoxerModel::SetCurSel(int32_t id) {
  int32_t pos = IdToPos(id);
  if (pos < 0 || pos >= Count()) pos = -1;
  sel = pos;
  const std::string shown = pos >= 0 ? items[static_cast<size_t>(pos)].text : std::string();
  hotRow = sel;
  if (shown == text) return false;
  text = shown;
  return true;
}

int32_t BoxerModel::GetCurSel() const {
  return sel >= 0 && sel < Count() ? items[static_cast<size_t>(sel)].id : -1;
}

bool BoxerModel::GetText(int32_t id, std::string& out) const {
  const int32_t pos = IdToPos(id);
  if (pos < 0 || pos >= Count()) return false;
  out = items[static_cast<size_t>(pos)].text;
  return true;
}

int32_t BoxerModel::FindExact(const char* t) const {
  if (!t) return -1;
  // The selected item is tried first, so among equal texts the current choice is kept.
  if (sel >= 0 && sel < Count() && items[static_cast<size_t>(sel)].text == t)
    return items[static_cast<size_t>(sel)].id;
  for (const BoxItem& item : items) {
    if (item.text == t) return item.id;
  }
  return -1;
}

// Takes a position, unlike SetCurSel, and answers whether that position changed. hotRow is left
// alone.
bool BoxerModel::SelectPos(int32_t pos) {
  if (pos < -1 || pos >= Count()) pos = -1;
  if (pos == sel) return false;
  sel = pos;
  text = pos >= 0 ? items[static_cast<size_t>(pos)].text : std::string();
  return true;
}

void BoxerModel::ScrollToHot() {
  if (hotRow < 0 || rowHeight <= 0) return;
  // Scrolls by whole rows until the hot row fits. With rowHeight 20, 5 visible rows and listTop 0,
  // hot row 7 starts at 140 and listTop stops at 60, showing rows 3 to 7.
  const int32_t r = hotRow * rowHeight;
  const int32_t visible = visibleRows * rowHeight;
  while (r + rowHeight > listTop + visible && listTop < r) listTop += rowHeight;
  while (r < listTop) listTop -= rowHeight;
  if (listTop < 0) listTop = 0;
}

int32_t BoxerModel::RowAt(int32_t y) const {
  if (rowHeight <= 0) return -1;
  const int32_t pix = y + listTop;
  // Division truncates toward zero, so without this test a point just above the first row would
  // hit row 0.
  if (pix < 0) return -1;
  const int32_t row = pix / rowHeight;
  return row < Count() ? row : -1;
}

void BoxerModel::WheelOpen(int32_t delta) {
  // Taken before the empty test, so the shared remainder advances even when there is nothing to
  // move.
  const int32_t steps = BoxerWheelSteps(delta);
  if (Count() == 0) return;
  hotRow = std::clamp(hotRow - steps, 0, Count() - 1);
  ScrollToHot();
}

bool BoxerModel::WheelClosed(int32_t delta) {
  const int32_t steps = BoxerWheelSteps(delta);
  if (sel < 0 || Count() == 0) return false;
  return SelectPos(std::clamp(sel - steps, 0, Count() - 1));
}

// The paging keys move only listTop and leave hotRow behind. The arrows move hotRow but not sel;
// the returned action tells the caller what to do next.
BoxerModel::KeyAction BoxerModel::OnKey(int32_t vk, bool pointerOverList) {
  const int32_t kReturn = 0x0D, kEscape = 0x1B, kPrior = 0x21, kNext = 0x22, kEnd = 0x23,
                kHome = 0x24, kUp = 0x26, kDown = 0x28;
  // The scroll position with the last page in view: 12 rows of 20 with 5 visible give 140, and a
  // shorter list gives 0.
  const int32_t lastTop = rowHeight * std::max(0, Count() - visibleRows);
  switch (vk) {
    case kReturn: return KEY_SELECT_CLOSE;
    case kEscape: return KEY_CLOSE;
    case kPrior: listTop = std::max(0, listTop - visibleRows * rowHeight); return KEY_NONE;
    case kNext: listTop = std::min(listTop + visibleRows * rowHeight, lastTop); return KEY_NONE;
    case kEnd: listTop = lastTop; return KEY_NONE;
    case kHome: listTop = 0; return KEY_NONE;
    case kUp:
    case kDown:
      if (pointerOverList) return KEY_BEEP;
      if (Count() == 0) return KEY_NONE;
      hotRow = std::clamp(hotRow + (vk == kUp ? -1 : 1), 0, Count() - 1);
      ScrollToHot();
      return KEY_SELECTED;
    default: return KEY_NONE;
  }
}

ListPlacement PlaceDropList(int32_t boundsTop, int32_t boundsBottom, int32_t controlTop,
                            int32_t controlBottom, int32_t sel, int32_t count, int32_t rowHeight,
                            bool macDrop) {
  ListPlacement out;
  const int32_t n = std::max(1, count);
  if (rowHeight <= 0) rowHeight = 1;
  if (macDrop) {
    // Puts the selected row right over the control. This is used only if the whole list fits the
    // bounds; otherwise the ordinary placement below applies.
    const int32_t top = controlTop - std::max(0, sel) * rowHeight;
    if (top >= boundsTop && top + n * rowHeight <= boundsBottom) {
      out.top = top;
      out.rows = n;
      return out;
    }
  }
  const int32_t below = boundsBottom - controlBottom;
  const int32_t above = controlTop - boundsTop;
  // Opens upward only when below lacks room for the list plus one spare row and above has more.
  // With bounds 0 to 600, a control at 500 to 520 and rows of 20, 10 rows go up to top 300, while
  // 2 rows need 60 of the 80 below and open down at 519.
  if (below < rowHeight * (n + 1) && below < above) {
    out.rows = std::min(n, above / rowHeight);
    out.top = controlTop - out.rows * rowHeight;
  } else {
    out.rows = std::min(n, std::max(0, below) / rowHeight);
    out.top = controlBottom - 1;
  }
  if (out.rows < 1) out.rows = 1;  // no room at all: still one row to choose from
  return out;
}

// The name gets a margin and a minimum width, both 6 pixels, doubled for each highDpi step, but
// leaves a square of the client height at the right. With highDpi 0, right edge 200 and height 20,
// a text of 50 ends at 56 and one of 300 is cut at 180.
int32_t NameFieldBoundary(int32_t textWidth, int32_t clientRight, int32_t clientHeight,
                          int32_t highDpi) {
  const int32_t end = (6 << highDpi) + std::max(6 << highDpi, textWidth);
  return std::min(end, clientRight - clientHeight);
}
