/*
 * Descriptor rows become heap items that the model owns, and LayoutAreaItems turns those in view
 * into plain window descriptions without making a window. Items keep their path indexes as the row
 * wrote them; ResolveIndex looks them up only when a path is asked for, so the index map may be
 * set before or after the rows are added. Categories are runs of neighbouring items, found by
 * scanning. The layout starts at firstVisible and takes its vertical positions from the mapping
 * function passed in.
 */
#include "uikit/guiarea.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/crash.h"

// Null texts become empty strings, since a std::string can't be made from a null pointer.
void GuiItem::FromDef(const SettingDef& row, const SettingDef* table) {
  ctlId = row.ctlId;
  code = row.code;
  category = row.category ? row.category : "";
  key = row.key ? row.key : "";
  label = row.label ? row.label : "";
  tooltip = row.tooltip ? row.tooltip : "";
  choices = row.choices ? row.choices : "";
  dflt = row.dflt ? row.dflt : "";
  attr = row.attr;
  for (int32_t k = 0; k < 3; ++k) sel[k] = row.index[k];
  source = table;
  if (IsSpinnerCode(code)) {
    spinKind = SettingSpinnerKind(code);
    SettingRange range;
    SettingRowRange(row, range, value);
    minimum = range.minimum;
    maximum = range.maximum;
    step = range.step;
    scale = range.scale;
    decimals = range.digits;
  } else if (code == DC_RADIO_FIRST || code == DC_RADIO) {
    // A radio button's choices text is its number; text that doesn't start with one gives 0.
    value = std::atoi(choices.c_str());
  } else if (code == DC_CHOICE) {
    ParseChoices();
  }
}

// Appends without clearing, so a second call on the same item would double the entries. Entry n of
// one vector belongs to entry n of the other.
void GuiItem::ParseChoices() {
  std::vector<std::pair<int32_t, std::string>> entries;
  ParseSettingChoices(choices.c_str(), entries);
  for (auto& e : entries) {
    choiceValues.push_back(e.first);
    choiceTexts.push_back(std::move(e.second));
  }
}

void GuiAreaModel::SetIndexMap(const int32_t* values, int32_t count) {
  indexMap.assign(values, values + std::max(count, 0));
}

void GuiAreaModel::AddDefs(const SettingDef* rows, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    auto* item = new GuiItem;
    // The item keeps a pointer to the table, so rows must stay alive as long as source is read.
    item->FromDef(rows[i], rows);
    items.push_back(item);
  }
}

void GuiAreaModel::DeleteItems() {
  std::vector<GuiItem*> old;
  // Emptied before the deletes, so items never holds a freed pointer.
  old.swap(items);
  for (GuiItem* item : old) delete item;
  indexMap.clear();
  indexMap.shrink_to_fit();
}

int32_t GuiAreaModel::ResolveIndex(int32_t v) const {
  if (v >= -1) return v;
  // -2 gives entry 0 and -5 entry 3. In 64 bits even the smallest int32_t can be negated.
  const int64_t a = -static_cast<int64_t>(v) - 2;
  const bool xtra = !indexMap.empty();
  const int64_t nxtra = static_cast<int64_t>(indexMap.size());
  ZV_ASSERT_TEXT(xtra && a < nxtra, "xtra && a < nxtra");
  return xtra && a < nxtra ? indexMap[static_cast<size_t>(a)] : -1;
}

void GuiAreaModel::ItemPath(const GuiItem& item, int32_t path[4]) const {
  path[0] = ResolveIndex(item.attr);
  for (int32_t k = 0; k < 3; ++k) path[k + 1] = ResolveIndex(item.sel[k]);
}

int32_t GuiAreaModel::NextCategory(int32_t i) const {
  const int32_t n = Count();
  const std::string none;
  const std::string& cat = i >= 0 && i < n ? items[static_cast<size_t>(i)]->category : none;
  for (int32_t j = std::max(i + 1, 0); j < n; ++j)
    if (items[static_cast<size_t>(j)]->category != cat) return j;
  return -1;
}

// Hops from run to run until the next one starts after i. With categories A, A, B, A, item 3 is in
// run 2: a name that comes back starts a new run.
int32_t GuiAreaModel::CategoryOf(int32_t i) const {
  if (i < 0 || i >= Count()) return -1;
  int32_t run = 0;
  for (int32_t start = 0;;) {
    const int32_t next = NextCategory(start);
    if (next < 0 || next > i) return run;
    start = next;
    ++run;
  }
}

int32_t GuiAreaModel::ClampFirstVisible(int32_t first) const {
  const int32_t n = Count();
  if (n < 2 || first <= 0) return 0;
  return std::min(first, n - 1);
}

// ---- geometry ----

DluToPixelsY DialogBaseMapY(int32_t baseY) {
  return [baseY](int32_t dlu) {
    // MulDiv: rounded half away from zero.
    const int64_t p = static_cast<int64_t>(dlu) * baseY;
    // Adding 4 before dividing by 8 rounds: base 15 maps 17 units to 259 / 8 = 32. Negative
    // products are made positive first, because integer division truncates toward zero.
    return static_cast<int32_t>(p >= 0 ? (p + 4) / 8 : -((-p + 4) / 8));
  };
}

int32_t AreaVisibleRows(int32_t height, const DluToPixelsY& mapY) {
  // At base 16 the boundaries lie at 34, 68 and 102 pixels, so a height of 100 holds 2 rows.
  for (int32_t n = 1; n <= 1000; ++n)
    if (mapY(17 * n) > height) return n - 1;
  return 1001;
}

AreaColumns AreaColumnsOf(const AreaRect& r, int32_t s) {
  AreaColumns c{};
  c.margin = 4 << s;
  c.gap = 6 << s;
  c.width = r.Width() - 2 * c.margin;
  c.labelX = r.left + c.margin;
  // The label column takes half of what the gap leaves, rounded down, and the control column the
  // rest. A width of 200 from left 0 with s = 0 gives an inner width of 192, labels at 4 and
  // controls at 103, both 93 wide.
  c.labelW = ((c.width - c.gap) * 8) / 16;
  c.controlX = r.left + c.margin + c.gap + c.labelW;
  c.controlW = c.width - c.gap - c.labelW;
  c.buttonW = (2 * c.width) / 3;
  c.buttonX = (r.left + r.right - c.buttonW) / 2;
  return c;
}

namespace {

AreaRect Box(int32_t x, int32_t y, int32_t w, int32_t h) { return AreaRect{x, y, x + w, y + h}; }

}  // namespace

std::vector<AreaItemLayout> LayoutAreaItems(const GuiAreaModel& area, const AreaRect& r, int32_t s,
                                            const DluToPixelsY& mapY) {
  std::vector<AreaItemLayout> out;
  const AreaColumns c = AreaColumnsOf(r, s);
  const int32_t m = c.margin, g = c.gap, W = c.width;
  const int32_t last = std::min(area.firstVisible + AreaVisibleRows(r.Height(), mapY), area.Count());
  int32_t k = 0;
  for (int32_t i = std::max(area.firstVisible, 0); i < last; ++i) {
    const GuiItem& item = *area.items[static_cast<size_t>(i)];
    AreaItemLayout lay;
    lay.item = i;
    lay.controlId = area.firstId + i;
    // An item bound to an existing control gets that control's id and no windows, and k stays put
    // so the next item closes up.
    if (item.ctlId != 0) {
      lay.controlId = item.ctlId;
      out.push_back(lay);
      continue;
    }
    lay.row = k;
    // The lower edge is mapped as the next row's upper edge, not from a fixed height, so rounding
    // doesn't add up down the area.
    const int32_t top = mapY(17 * k), bottom = mapY(17 * k + 17);
    ++k;
    const int32_t y = r.top + m + top;
    // The height loses the margin that y gained, so the row still ends at r.top + bottom.
    const int32_t h = bottom - m - top;
    AreaWindow& ctl = lay.control;
    AreaWindow& lab = lay.label;
    bool sideLabel = false, listLabel = false;
    switch (item.code) {
      case DC_TEXT:
        ctl = {"REdit", AreaWindow::kDefault, 0x81, AW_BORDER | AW_TABSTOP, Box(c.controlX, y, c.controlW, h)};
        sideLabel = true;
        break;
      case DC_INT:
      case DC_DOUBLE:
      case DC_FRAME:
      case DC_DISTANCE:
      case DC_ANGLE:
        ctl = {"Spinner", AreaWindow::kEmpty, 0, AW_TABSTOP, Box(c.controlX, y, c.controlW, h)};
        sideLabel = true;
        break;
      case DC_CHECK:
        ctl = {"Chekr", AreaWindow::kLabel, 0x23, AW_TABSTOP, Box(c.labelX, y, W, h)};
        break;
      case DC_RADIO_FIRST:
        // AW_GROUP starts a new radio group, which the DC_RADIO rows after it join.
        ctl = {"Chekr", AreaWindow::kLabel, 4, AW_GROUP | AW_TABSTOP, Box(c.labelX, y, W, h)};
        break;
      case DC_RADIO:
        ctl = {"Chekr", AreaWindow::kLabel, 4, AW_TABSTOP, Box(c.labelX, y, W, h)};
        break;
      case DC_BUTTON:
        ctl = {"Butt", AreaWindow::kLabel, 0, AW_TABSTOP, Box(c.buttonX, y, c.buttonW, h)};
        break;
      case DC_HEADING:
        lab = {"Textr", AreaWindow::kLabel, item.label.find("***") != std::string::npos ? 8u : 0u, 0,
               Box(c.labelX, y, W, h)};
        break;
      case DC_CHOICE:
      case DC_REFERENCE:
      case DC_NNMODEL:
        ctl = {"Boxer", AreaWindow::kEmpty, 3, AW_TABSTOP, Box(c.controlX, y, c.controlW, h)};
        listLabel = true;
        break;
      case DC_SHOW:
      case DC_FILENAME:
        ctl = {"Textr", AreaWindow::kLabel, 1, 0, Box(c.labelX, y, W, h)};
        break;
      case DC_BUTTON_TEXT:
        ctl = {"Butt", AreaWindow::kLabel, 0, AW_TABSTOP, Box(c.labelX, y, W / 3, h)};
        // The text takes what the button and gap leave: of 192 pixels the button gets 64 and the
        // text 122.
        lab = {"Textr", AreaWindow::kEmpty, 0, 0, Box(c.labelX + W / 3 + g, y + g, W - W / 3 - g, h - g)};
        break;
      default:  // DC_NONE and invalid codes: the row stays empty
        break;
    }
    // Labels are lowered and shortened by the same amount, so they end level with their control.
    if (sideLabel) lab = {"Textr", AreaWindow::kLabel, 2, 0, Box(c.labelX, y + g, c.labelW, h - g)};
    if (listLabel) lab = {"Textr", AreaWindow::kLabel, 2, 0, Box(c.labelX, y + m, c.labelW, h - m)};
    out.push_back(lay);
  }
  return out;
}
