// Panel areas, portable side: the items built from setting descriptor rows,
// the index map that resolves their paths, categories and scrolling, and the
// geometry of the controls an area lays out in its dialog.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "prefs/settingdef.h"

class SceneDb;

// One row of an area.
struct GuiItem {
  // Window handles, set and used by the interface side only.
  void* labelWindow = nullptr;
  void* controlWindow = nullptr;
  int32_t ctlId = 0;
  int32_t code = DC_NONE;
  std::string category, key, label, tooltip, choices, dflt;
  int32_t spinKind = 0;
  double minimum = 0, value = 0, maximum = 0, step = 1, scale = 1;
  int32_t decimals = 3;
  std::vector<int32_t> choiceValues;
  std::vector<int64_t> refIds;
  std::vector<std::string> choiceTexts;
  int32_t attr = -1, sel[3] = {-1, -1, -1};
  const SettingDef* source = nullptr;  // first row of the table the item came from

  // Copies the row; spinner codes parse their range and default, radio
  // buttons their number, choice lists their entries.
  void FromDef(const SettingDef& row, const SettingDef* table);
  // Parses the choices text into the choice values and texts.
  void ParseChoices();
};

// What an area holds apart from its windows.
class GuiAreaModel {
 public:
  static constexpr int32_t kFirstControlId = 10000;

  GuiAreaModel() = default;
  GuiAreaModel(const GuiAreaModel&) = delete;
  GuiAreaModel& operator=(const GuiAreaModel&) = delete;
  virtual ~GuiAreaModel() { DeleteItems(); }

  // Replaces the index map by a copy of count values.
  void SetIndexMap(const int32_t* values, int32_t count);
  // Appends one item per row, with the array's first row as source table.
  void AddDefs(const SettingDef* rows, int32_t count);
  // Deletes every item (no window is touched) and frees the index map.
  void DeleteItems();

  // A path index: -1 and above as it stands, -2 and below entry (-v - 2) of
  // the index map. A miss is an internal error and resolves to -1.
  int32_t ResolveIndex(int32_t v) const;
  // The item's path of four indexes, resolved.
  void ItemPath(const GuiItem& item, int32_t path[4]) const;

  // First item after i whose category differs from item i's (the empty text
  // when i is no item; the search then starts at i + 1); -1 when none.
  int32_t NextCategory(int32_t i) const;
  // Number of the run of equal categories holding item i; -1 outside.
  int32_t CategoryOf(int32_t i) const;
  // The first visible item ScrollTo sets for a wanted first item.
  int32_t ClampFirstVisible(int32_t first) const;

  int32_t Count() const { return static_cast<int32_t>(items.size()); }

  SceneDb* doc = nullptr;
  int32_t firstId = kFirstControlId;
  std::vector<GuiItem*> items;  // owned
  int32_t firstVisible = 0;
  std::vector<int32_t> indexMap;
  uint64_t ownerWord[2] = {0, 0};
};

// ---- geometry ----

// Pixel rectangle in the parent's client coordinates.
struct AreaRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool operator==(const AreaRect&) const = default;
};

// Vertical dialog units to pixels of the parent, as MapDialogRect maps them.
using DluToPixelsY = std::function<int32_t(int32_t)>;
// The mapping of a font with that vertical base unit: units × base / 8, rounded.
DluToPixelsY DialogBaseMapY(int32_t baseY);

// Rows of 17 dialog units that fit into an area of that pixel height: the
// largest n whose boundary 17n maps to at most the height; 1001 when every
// boundary up to 17000 fits.
int32_t AreaVisibleRows(int32_t height, const DluToPixelsY& mapY);

// Column geometry of an area (s: 1 at high DPI).
struct AreaColumns {
  int32_t margin, gap, width;     // m, g and the inner width W
  int32_t labelX, labelW;         // label column
  int32_t controlX, controlW;     // control column
  int32_t buttonX, buttonW;       // centred push button
};
AreaColumns AreaColumnsOf(const AreaRect& r, int32_t s);

// Extra style bits of a window an area makes, beside its class's own style.
enum : uint32_t { AW_TABSTOP = 1, AW_BORDER = 2, AW_GROUP = 4 };

// One window to make.
struct AreaWindow {
  enum Text { kEmpty, kLabel, kDefault };
  const char* cls = nullptr;  // null: no window
  Text text = kEmpty;
  uint32_t classStyle = 0;    // the class's own style bits
  uint32_t flags = 0;         // AW_ bits
  AreaRect rect;              // x, y, x + width, y + height
};

// What an area makes for one shown item.
struct AreaItemLayout {
  int32_t item = -1;
  int32_t row = -1;     // -1: bound to the dialog's own control, takes no row
  int32_t controlId = 0;  // id of the control window (first id + item)
  AreaWindow control, label;
};

// Lays out the shown items (from the first visible one, as many as rows fit)
// of an area with rectangle r in its parent.
std::vector<AreaItemLayout> LayoutAreaItems(const GuiAreaModel& area, const AreaRect& r, int32_t s,
                                            const DluToPixelsY& mapY);
