// The items, selection and open-list state of a drop-down list, apart from
// its windows: ids and positions (sorted lists insert by byte order, equal
// texts after their equals), the shown text, the hot row and scrolling of the
// open list, the mouse wheel with its program-wide remainder, the keys of the
// open list, and where the list opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t BOX_NO_COLOR = static_cast<int32_t>(0x80000000u);

struct BoxItem {
  int32_t id;
  std::string text;
  int32_t colour;  // a swatch colour, BOX_NO_COLOR for none
};

// Wheel movement below one notch (120), shared by every drop-down list.
extern int32_t BoxerWheelRemainder;
// Adds a wheel delta to the shared remainder; answers whole notches.
int32_t BoxerWheelSteps(int32_t delta);

class BoxerModel {
 public:
  explicit BoxerModel(bool sorted) : sorted(sorted) {}

  int32_t Count() const { return static_cast<int32_t>(items.size()); }
  // Position of the item with that id (-1 when none); unsorted lists use ids
  // as positions.
  int32_t IdToPos(int32_t id) const;
  void ResetContent();
  // New item, id = the count before; sorted lists insert in byte order.
  int32_t AddString(const char* text, int32_t colour);
  // Inserts at pos (appends when negative or past the end) and renumbers
  // every id to its position; answers the position.
  int32_t InsertString(int32_t pos, const char* text);
  // Removes the item of that id; the selection moves back when at or after
  // it; the shown text stays. Answers the remaining count.
  int32_t DeleteString(int32_t id);
  // Selects by id (none when not found); true when the shown text changed.
  bool SetCurSel(int32_t id);
  int32_t GetCurSel() const;
  // Text of an item by id; false when none.
  bool GetText(int32_t id, std::string& out) const;
  // Id of the exact (case-sensitive) match, the selected item first; -1.
  int32_t FindExact(const char* text) const;
  // Selects a position as the user does; true when it changed (notify).
  bool SelectPos(int32_t pos);

  // The open list: the hot row scrolled into view.
  void ScrollToHot();
  // Row at list client y (the client top being 0), -1 beyond the items.
  int32_t RowAt(int32_t y) const;
  // A wheel turn over the open list moves the hot row, not the selection.
  void WheelOpen(int32_t delta);
  // A wheel turn over the closed control moves the selection; true when the
  // selection changed.
  bool WheelClosed(int32_t delta);
  // Keys of the open list (virtual-key codes); answers what the window does.
  enum KeyAction { KEY_NONE, KEY_CLOSE, KEY_SELECT_CLOSE, KEY_BEEP, KEY_SELECTED };
  KeyAction OnKey(int32_t vk, bool pointerOverList);

  bool sorted;
  std::vector<BoxItem> items;
  int32_t sel = 0;
  std::string text;
  int32_t hotRow = -1;
  int32_t listTop = 0;
  int32_t visibleRows = 0;
  int32_t rowHeight = 1;
  int32_t releasedOnce = 0;
};

// Where an opening list goes, in screen y: the owner's client bounds, the
// control's top and bottom, the selected position, the item count and the
// row height.
struct ListPlacement {
  int32_t top = 0;
  int32_t rows = 0;
};
ListPlacement PlaceDropList(int32_t boundsTop, int32_t boundsBottom, int32_t controlTop,
                            int32_t controlBottom, int32_t sel, int32_t count, int32_t rowHeight,
                            bool macDrop);
// The press boundary of a name field: presses at or right of it open the list.
int32_t NameFieldBoundary(int32_t textWidth, int32_t clientRight, int32_t clientHeight,
                          int32_t highDpi);
