// Contents, selection and scrolling of a Lister list window, apart from the
// window itself: items with identifiers, sorted or in given order, a selection,
// rows and offsets in pixels, keys and the mouse wheel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Notifications a list sends its parent (list-box codes).
enum : int32_t { LISTN_NONE = 0, LISTN_SELCHANGE = 1, LISTN_DBLCLK = 2, LISTN_DELETEREQUEST = 30 };

struct ListerItem {
  int32_t id;
  std::string text;
};

// Wheel movement below one notch (120), carried over between all lists.
extern int32_t ListerWheelRemainder;

class ListerModel {
 public:
  ListerModel(bool sorted, bool displayOnly) : sorted(sorted), displayOnly(displayOnly) {}

  // In a sorted list item arguments are identifiers, else positions.
  int32_t PositionOf(int32_t item) const;
  bool InRange(int32_t pos) const { return pos >= 0 && pos < Count(); }
  int32_t Count() const { return static_cast<int32_t>(items.size()); }

  // New item with identifier = the count before the call; answers it.
  int32_t AddItem(const char* text);
  // Inserts at pos (past the end or negative: appends) and renumbers every
  // identifier to its position; answers the position.
  int32_t InsertItem(int32_t pos, const char* text);
  // Deletes the item (nothing when out of range); answers the new count.
  int32_t DeleteItem(int32_t item);
  void Clear();
  // Selects the item (display-only lists keep no selection) and scrolls it
  // into view; answers the selected identifier as GetCurSel.
  int32_t SetCurSel(int32_t item);
  int32_t GetCurSel() const { return InRange(selection) ? items[selection].id : -1; }
  // Identifier of the first item whose whole text equals text; -1 when none.
  int32_t FindExact(const char* text) const;

  // Selects a position; the notification to send (none when unchanged or
  // display-only).
  int32_t Select(int32_t pos);
  void ScrollIntoView();
  // Row height and visible rows for the client height (font sizes and leading
  // from the preferences).
  void Layout(int32_t clientHeightPixels, bool highDpiLayout);
  // Page keys, Home, End, arrows and Delete; the notification to send.
  int32_t OnKey(int32_t vk);
  // A wheel delta (120 per notch); the notification to send.
  int32_t OnWheel(int32_t delta);
  // Position of the row at client y, -1 outside the items.
  int32_t RowAt(int32_t y) const;
  // Middle-button drag scrolling from the remembered start.
  void StartDragScroll(int32_t x, int32_t y);
  void DragScroll(int32_t x, int32_t y);

  bool sorted, displayOnly;
  bool highDpi = false;
  int32_t selection = -1;
  std::vector<ListerItem> items;
  int32_t barWidth = 12;
  int32_t visibleRows = 0, rowHeight = 17, clientHeight = 0;
  int32_t hOffset = 0, offset = 0;  // horizontal (0 or negative) and vertical, pixels

 private:
  int32_t dragX_ = 0, dragY_ = 0, dragOffset_ = 0, dragHOffset_ = 0;
};
