// Panel areas: items from descriptor rows, index map, categories, scrolling,
// visible rows and the rectangles and ids of every dialog code at both DPIs.
#include "uikit/guiarea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "prefs/prefdesc.h"
#include "support/expect_assert.h"

namespace {

// Builds a descriptor row with a fixed attribute 14 and selectors {-2, 256, -1}. The -2 refers to
// an area's index map, so the row serves the path test as well as the layout tests. ctlId 0 means
// that no existing dialog control is bound to the item.
SettingDef Row(int32_t code, const char* label = "Label", const char* choices = "", const char* dflt = "",
               const char* category = "Cat", int32_t ctlId = 0) {
  return SettingDef{ctlId, code, 14, {-2, 256, -1}, "key", label, choices, dflt, "tip", category};
}

// The choices text is read according to the code: as numbers for ranges, or as a list divided by
// "|". The range begins with minimum and maximum; the Density row goes on to give scale 1000 and
// decimals 2.
TEST(GuiArea, ItemsFromRows) {
  GuiItem fresh;
  EXPECT_EQ(fresh.step, 1);
  EXPECT_EQ(fresh.scale, 1);
  EXPECT_EQ(fresh.decimals, 3);
  EXPECT_EQ(fresh.attr, -1);
  EXPECT_EQ(fresh.sel[2], -1);

  const SettingDef rows[] = {
      Row(DC_FRAME, "Start Frame", "0 2000000000", "12"),
      Row(DC_ANGLE, "Tilt", "-85 85 0.01", "30"),
      Row(DC_RADIO_FIRST, "Disabled", "7", "7"),
      Row(DC_CHOICE, "Axis", "1=X|2=Y|Both"),
      Row(DC_DOUBLE, "Density", "0 1000 0.1 1000 2", "5"),
  };
  GuiAreaModel area;
  area.AddDefs(rows, 5);
  ASSERT_EQ(area.Count(), 5);
  // Each item records the start of the array it came from, not its own row, so the array has to
  // stay alive as long as source is used.
  for (GuiItem* it : area.items) EXPECT_EQ(it->source, rows);
  const GuiItem& f = *area.items[0];
  // The code selects the spinner kind, 2 for a frame and 4 for an angle. A frame also has no
  // decimals, in place of the default 3.
  EXPECT_EQ(f.spinKind, 2);
  EXPECT_EQ(f.maximum, 2e9);
  EXPECT_EQ(f.value, 12);
  EXPECT_EQ(f.decimals, 0);
  EXPECT_EQ(f.label, "Start Frame");
  EXPECT_EQ(f.attr, 14);
  EXPECT_EQ(f.sel[0], -2);
  const GuiItem& a = *area.items[1];
  EXPECT_EQ(a.spinKind, 4);
  // Angles are written in degrees in the row but held in radians, limits and default alike: 30
  // becomes pi / 6.
  EXPECT_DOUBLE_EQ(a.minimum, -85 * M_PI / 180);
  EXPECT_DOUBLE_EQ(a.value, M_PI / 6);
  EXPECT_EQ(area.items[2]->value, 7);
  // A choice without a number takes the previous value plus one, so "Both" after "2=Y" becomes 3.
  EXPECT_EQ(area.items[3]->choiceValues, (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(area.items[3]->choiceTexts, (std::vector<std::string>{"X", "Y", "Both"}));
  EXPECT_EQ(area.items[4]->scale, 1000);
  EXPECT_EQ(area.items[4]->decimals, 2);
  area.DeleteItems();
  EXPECT_EQ(area.Count(), 0);
}

// Selectors of -2 and below are references into the index map at position -2 - a: with {7, 9}, -2
// gives 7 and -3 gives 9. The value -1 and all values from 0 up pass through unchanged.
TEST(GuiArea, IndexMap) {
  GuiAreaModel area;
  const SettingDef row = Row(DC_INT, "n", "0 9", "0");
  area.AddDefs(&row, 1);
  // Without a map even the first reference is out of range and has to assert.
  EXPECT_ZV_ASSERT(area.ResolveIndex(-2), "xtra && a < nxtra");
  const int32_t map[] = {7, 9};
  area.SetIndexMap(map, 2);
  const int32_t cases[][2] = {{-2, 7}, {-3, 9}, {-1, -1}, {0, 0}, {5, 5}};
  for (const auto& c : cases) EXPECT_EQ(area.ResolveIndex(c[0]), c[1]) << c[0];
  int32_t path[4];
  // The path is the attribute followed by the three selectors after resolving, so {-2, 256, -1}
  // under attribute 14 gives 14, 7, 256, -1.
  area.ItemPath(*area.items[0], path);
  EXPECT_EQ(std::vector<int32_t>(path, path + 4), (std::vector<int32_t>{14, 7, 256, -1}));
  // -4 would be position 2 in a map of two entries, the first one past its end.
  EXPECT_ZV_ASSERT(area.ResolveIndex(-4), "xtra && a < nxtra");
}

// Categories are runs of neighbouring rows, not distinct names: the last row is "A" again but
// forms a fourth run with index 3. NextCategory gives the first row of the following run, or -1
// after the last; starting from -1 it gives row 0.
TEST(GuiArea, CategoriesAndScrolling) {
  const SettingDef rows[] = {Row(DC_HEADING, "a", "", "", "A"), Row(DC_CHECK, "b", "", "0", "A"),
                             Row(DC_CHECK, "c", "", "0", "B"),  Row(DC_CHECK, "d", "", "0", "C"),
                             Row(DC_CHECK, "e", "", "0", "C"),  Row(DC_CHECK, "f", "", "0", "A")};
  GuiAreaModel area;
  area.AddDefs(rows, 6);
  const int32_t next[][2] = {{0, 2}, {1, 2}, {2, 3}, {3, 5}, {4, 5}, {5, -1}, {-1, 0}, {6, -1}};
  for (const auto& c : next) EXPECT_EQ(area.NextCategory(c[0]), c[1]) << c[0];
  const int32_t runs[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {-1, -1}, {6, -1}};
  for (const auto& c : runs) EXPECT_EQ(area.CategoryOf(c[0]), c[1]) << c[0];

  GuiAreaModel prefs;
  prefs.AddDefs(prefsGUI, kPrefsGUIRows);
  // Pages of the preferences start with their heading.
  int32_t page = 0, p = 0;
  // Three steps from row 0 land on the first row of run 3, so the rows on either side of that
  // boundary must report 3 and 2.
  for (; page < 3; ++page) p = prefs.NextCategory(p);
  ASSERT_GT(p, 0);
  EXPECT_EQ(prefsGUI[p].code, DC_HEADING);
  EXPECT_STRNE(prefsGUI[p].category, prefsGUI[p - 1].category);
  EXPECT_EQ(prefs.CategoryOf(p + 1), 3);
  EXPECT_EQ(prefs.CategoryOf(p - 1), 2);

  struct Scroll {
    int32_t count, wanted, first;
  };
  // The first visible row is held between 0 and count - 1, so the last item can be scrolled to the
  // top but not out of view. An empty area gives 0.
  const Scroll scrolls[] = {{30, 50, 29}, {30, -3, 0}, {30, 12, 12}, {1, 5, 0}, {0, 5, 0}, {2, 5, 1}};
  for (const Scroll& s : scrolls) {
    GuiAreaModel m;
    // AddDefs appends to the items already there, so adding one row repeatedly builds a list of
    // any length.
    for (int32_t i = 0; i < s.count; ++i) m.AddDefs(&rows[1], 1);
    EXPECT_EQ(m.ClampFirstVisible(s.wanted), s.first) << s.count << " " << s.wanted;
  }
}

// A row is 17 dialog units high, and only rows that fit completely are counted.
TEST(GuiArea, VisibleRows) {
  // Vertical base units of a small and a doubled dialog font, and odd ones that round.
  for (int32_t baseY : {13, 16, 26, 32}) {
    const DluToPixelsY map = DialogBaseMapY(baseY);
    EXPECT_EQ(AreaVisibleRows(map(200), map), 11) << baseY;  // 187 <= 200 < 204
    EXPECT_EQ(AreaVisibleRows(map(204), map), 12) << baseY;
    // One pixel less than a full row leaves no visible row.
    EXPECT_EQ(AreaVisibleRows(map(17) - 1, map), 0) << baseY;
    EXPECT_EQ(AreaVisibleRows(map(17000), map), 1001) << baseY;
  }
  // MapDialogRect rounds to nearest: 17 units of base 13 are 27.625 pixels.
  const DluToPixelsY map13 = DialogBaseMapY(13);
  EXPECT_EQ(map13(17), 28);
  // Two rows take 55 pixels, not 2 * 28 = 56, because 34 units are 55.25 pixels. Row edges must be
  // mapped from their total offset; multiplying one rounded height would drift.
  EXPECT_EQ(map13(34), 55);
  EXPECT_EQ(AreaVisibleRows(27, map13), 0);
  EXPECT_EQ(AreaVisibleRows(28, map13), 1);
}

// Every dialog code laid out in an area at (10, 20) 300 pixels wide, one row
// each; expected columns worked out by hand from the margins and gaps.
TEST(GuiArea, RectanglesOfEveryCode) {
  // s selects the margins and gaps, while baseY sets only the row heights. That is why the third
  // case repeats the columns of the first with a different base.
  struct Dpi {
    int32_t s, baseY;
    int32_t m, g, W, labelX, labelW, ctlX, ctlW, butX, butW;
  };
  // s 0: m 4, g 6, W 300 - 8 = 292, Lw (286 * 8) / 16 = 143, control x 14 + 6 + 143, button 584 / 3 = 194
  // centred at (10 + 310 - 194) / 2 = 63. s 1: m 8, g 12, W 284, Lw 136, button 189 at 65.
  const Dpi dpis[] = {{0, 16, 4, 6, 292, 14, 143, 163, 143, 63, 194}, {1, 32, 8, 12, 284, 18, 136, 166, 136, 65, 189},
                      {0, 13, 4, 6, 292, 14, 143, 163, 143, 63, 194}};
  for (const Dpi& d : dpis) {
    const DluToPixelsY map = DialogBaseMapY(d.baseY);
    // 400 units have room for 23 rows, so all 20 items below are laid out without scrolling.
    const AreaRect r{10, 20, 310, 20 + map(400)};
    const AreaColumns cols = AreaColumnsOf(r, d.s);
    EXPECT_EQ(cols.margin, d.m);
    EXPECT_EQ(cols.gap, d.g);
    EXPECT_EQ(cols.width, d.W);
    EXPECT_EQ(cols.labelX, d.labelX);
    EXPECT_EQ(cols.labelW, d.labelW);
    EXPECT_EQ(cols.controlX, d.ctlX);
    EXPECT_EQ(cols.controlW, d.ctlW);
    EXPECT_EQ(cols.buttonX, d.butX);
    EXPECT_EQ(cols.buttonW, d.butW);

    std::vector<SettingDef> rows;
    // One row for each code from 0 to 18, so the position in the list equals the code and want can
    // be indexed by it. The starred heading expects style 8, and the plain heading added at the
    // end expects 0.
    for (int32_t code = 0; code <= 18; ++code) rows.push_back(Row(code, code == DC_HEADING ? " *** A *** " : "L"));
    rows.push_back(Row(DC_HEADING, "Objects affected:"));
    GuiAreaModel area;
    area.AddDefs(rows.data(), static_cast<int32_t>(rows.size()));
    const std::vector<AreaItemLayout> lay = LayoutAreaItems(area, r, d.s, map);
    ASSERT_EQ(lay.size(), rows.size());

    using T = AreaWindow::Text;
    struct Want {
      const char* ctl;
      T text;
      uint32_t style, flags;
      char col;  // 'c' control column, 'w' whole width, 'b' button, 't' third
      const char* lab;
      uint32_t labStyle;
      char labPlace;  // 'g' gap below, 'm' margin below, 'w' whole row, 'v' value beside a button
    };
    // Entries must stay in code order. A null class means that no window is created on that side,
    // though the item still takes up its row.
    const Want want[] = {
        {nullptr, T::kEmpty, 0, 0, '-', nullptr, 0, '-'},                           // 0
        {"REdit", T::kDefault, 0x81, AW_BORDER | AW_TABSTOP, 'c', "Textr", 2, 'g'},  // 1
        {"Spinner", T::kEmpty, 0, AW_TABSTOP, 'c', "Textr", 2, 'g'},                // 2
        {"Spinner", T::kEmpty, 0, AW_TABSTOP, 'c', "Textr", 2, 'g'},                // 3
        {"Spinner", T::kEmpty, 0, AW_TABSTOP, 'c', "Textr", 2, 'g'},                // 4
        {"Spinner", T::kEmpty, 0, AW_TABSTOP, 'c', "Textr", 2, 'g'},                // 5
        {"Spinner", T::kEmpty, 0, AW_TABSTOP, 'c', "Textr", 2, 'g'},                // 6
        {"Chekr", T::kLabel, 0x23, AW_TABSTOP, 'w', nullptr, 0, '-'},               // 7
        {"Chekr", T::kLabel, 4, AW_GROUP | AW_TABSTOP, 'w', nullptr, 0, '-'},       // 8
        {"Chekr", T::kLabel, 4, AW_TABSTOP, 'w', nullptr, 0, '-'},                  // 9
        {"Butt", T::kLabel, 0, AW_TABSTOP, 'b', nullptr, 0, '-'},                   // 10
        {nullptr, T::kEmpty, 0, 0, '-', "Textr", 8, 'w'},                           // 11
        {"Boxer", T::kEmpty, 3, AW_TABSTOP, 'c', "Textr", 2, 'm'},                  // 12
        {"Boxer", T::kEmpty, 3, AW_TABSTOP, 'c', "Textr", 2, 'm'},                  // 13
        {"Boxer", T::kEmpty, 3, AW_TABSTOP, 'c', "Textr", 2, 'm'},                  // 14
        {"Textr", T::kLabel, 1, 0, 'w', nullptr, 0, '-'},                           // 15
        {"Textr", T::kLabel, 1, 0, 'w', nullptr, 0, '-'},                           // 16
        {"Butt", T::kLabel, 0, AW_TABSTOP, 't', "Textr", 0, 'v'},                   // 17
        {nullptr, T::kEmpty, 0, 0, '-', nullptr, 0, '-'},                           // 18: invalid, row kept
        {nullptr, T::kEmpty, 0, 0, '-', "Textr", 0, 'w'},                           // plain heading
    };
    for (size_t i = 0; i < lay.size(); ++i) {
      const AreaItemLayout& l = lay[i];
      const Want& w = want[i];
      SCOPED_TRACE(testing::Message() << "s " << d.s << " base " << d.baseY << " item " << i);
      EXPECT_EQ(l.item, static_cast<int32_t>(i));
      EXPECT_EQ(l.row, static_cast<int32_t>(i));
      // Ids follow the item index from 10000 up, so they do not depend on which row the item is
      // shown in.
      EXPECT_EQ(l.controlId, 10000 + static_cast<int32_t>(i));
      // Adding 8 before dividing by 16 rounds to nearest, as the mapping does: row 1 at base 13
      // gives (442 + 8) / 16 = 28.
      const int32_t top = (17 * static_cast<int32_t>(i) * d.baseY * 2 + 8) / 16;  // MapDialogRect, rounded
      // The bottom is mapped from the start of the next row, so rounding errors do not add up. At
      // base 13 with margin 4, row 0 is 28 - 4 = 24 pixels high and row 1 is 55 - 4 - 28 = 23.
      const int32_t bottom = ((17 * static_cast<int32_t>(i) + 17) * d.baseY * 2 + 8) / 16;
      const int32_t y = 20 + d.m + top, h = bottom - d.m - top;
      if (!w.ctl) {
        EXPECT_EQ(l.control.cls, nullptr);
      } else {
        ASSERT_NE(l.control.cls, nullptr);
        EXPECT_STREQ(l.control.cls, w.ctl);
        EXPECT_EQ(l.control.text, w.text);
        EXPECT_EQ(l.control.classStyle, w.style);
        EXPECT_EQ(l.control.flags, w.flags);
        AreaRect want_r;
        switch (w.col) {
          case 'c': want_r = {d.ctlX, y, d.ctlX + d.ctlW, y + h}; break;
          case 'w': want_r = {d.labelX, y, d.labelX + d.W, y + h}; break;
          case 'b': want_r = {d.butX, y, d.butX + d.butW, y + h}; break;
          // Code 17 gives its button a third of the width, 292 / 3 = 97 pixels at s 0, and leaves
          // the rest to the value beside it.
          default: want_r = {d.labelX, y, d.labelX + d.W / 3, y + h}; break;
        }
        EXPECT_EQ(l.control.rect, want_r);
      }
      if (!w.lab) {
        EXPECT_EQ(l.label.cls, nullptr);
        continue;
      }
      ASSERT_NE(l.label.cls, nullptr);
      EXPECT_STREQ(l.label.cls, w.lab);
      EXPECT_EQ(l.label.classStyle, w.labStyle);
      EXPECT_EQ(l.label.flags, 0u);
      AreaRect want_l;
      switch (w.labPlace) {
        // The label starts lower than its control by the gap, or by the margin for the boxes, but
        // both share the same bottom edge.
        case 'g': want_l = {d.labelX, y + d.g, d.labelX + d.labelW, y + h}; break;
        case 'm': want_l = {d.labelX, y + d.m, d.labelX + d.labelW, y + h}; break;
        case 'w': want_l = {d.labelX, y, d.labelX + d.W, y + h}; break;
        default: {
          // The value begins one gap after the button and ends at the right edge of the row: at s
          // 0, x = 14 + 97 + 6 = 117 and the right side is 117 + 292 - 97 - 6 = 306.
          const int32_t x = d.labelX + d.W / 3 + d.g;
          want_l = {x, y + d.g, x + d.W - d.W / 3 - d.g, y + h};
        }
      }
      EXPECT_EQ(l.label.rect, want_l);
      // The button already carries the item's label, so the window beside it is created empty.
      EXPECT_EQ(l.label.text, w.labPlace == 'v' ? T::kEmpty : T::kLabel);
    }
  }
}

TEST(GuiArea, ShownItemsAndBoundControls) {
  const DluToPixelsY map = DialogBaseMapY(16);
  const AreaRect r{0, 0, 200, map(200)};
  GuiAreaModel area;
  const SettingDef check = Row(DC_CHECK, "c", "", "0");
  for (int32_t i = 0; i < 30; ++i) area.AddDefs(&check, 1);
  struct Case {
    int32_t first, shownFrom, shownCount;
  };
  // An area 200 units high holds 11 rows. Near the end of the 30 items fewer are returned, 5 from
  // item 25 on, and the list is not pulled back to fill the area.
  for (const Case& c : {Case{0, 0, 11}, Case{5, 5, 11}, Case{25, 25, 5}, Case{29, 29, 1}}) {
    area.firstVisible = c.first;
    const auto lay = LayoutAreaItems(area, r, 0, map);
    ASSERT_EQ(static_cast<int32_t>(lay.size()), c.shownCount) << c.first;
    EXPECT_EQ(lay.front().item, c.shownFrom);
    EXPECT_EQ(lay.front().row, 0);
    // After scrolling, rows count from 0 again but ids keep the item index: with item 25 first,
    // the last id is 10000 + 25 + 5 - 1 = 10029.
    EXPECT_EQ(lay.back().controlId, 10000 + c.shownFrom + c.shownCount - 1);
  }

  // An item bound to a dialog control keeps that id and takes no row.
  GuiAreaModel bound;
  const SettingDef rows[] = {check, Row(DC_CHOICE, "x", "a|b", "0", "Cat", 1234), check};
  bound.AddDefs(rows, 3);
  const auto lay = LayoutAreaItems(bound, r, 0, map);
  ASSERT_EQ(lay.size(), 3u);
  // Row -1 marks an item whose control exists elsewhere in the dialog. It still has an entry in
  // the result, so entries and items stay in step, but no window is described for it.
  EXPECT_EQ(lay[1].row, -1);
  EXPECT_EQ(lay[1].controlId, 1234);
  EXPECT_EQ(lay[1].control.cls, nullptr);
  EXPECT_EQ(lay[2].row, 1);
  // The third item moves up into row 1: margin 4 plus one row of 17 * 16 / 8 = 34 pixels. Had the
  // bound item used a row, it would be 4 + 68.
  EXPECT_EQ(lay[2].control.rect.top, 4 + 34);
}

}  // namespace
