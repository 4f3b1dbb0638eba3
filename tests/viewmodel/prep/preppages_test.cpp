// The pages' plain controls: each list row, check box, bit and radio button of
// the table lands in its shot attribute under its undo name, shows back through
// the table, and undo gives the scene's bytes back.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "scenedb/shotattr.h"
#include "shots/colormaps.h"
#include "support/tempdir.h"
#include "support/trkscene.h"
#include "viewmodel/prep/prepui.h"

namespace {

std::string Newest(const SceneDoc& doc) {
  Str s;
  return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
}

}  // namespace

TEST(PrepPage, PlainControlsRoundTrip) {
  int32_t n = 0;
  const PrepPageControl* table = PrepPageControls(n);
  ASSERT_EQ(n, 15);
  for (int32_t i = 0; i < n; ++i) {
    const PrepPageControl& c = table[i];
    SCOPED_TRACE(c.control);
    TrkScene S(10);
    PrepUI ui(&S.doc, S.shot);
    ui.page = c.page;
    const std::string before = S.Bytes();
    // Lists choose row 2 (1 for the 360 VR list's "Present"), the others click once.
    const int32_t row = c.attr == SHOT_360VR ? 1 : 2;
    if (c.kind == PPC_LIST) {
      ui.buttonStates[c.control] = row;
      EXPECT_EQ(ui.OnCommand(c.control, 5), PREP_GOON);  // not a selection change: nothing
      EXPECT_EQ(S.Bytes(), before);
    }
    const int32_t was = PrepPageControlState(S.doc, S.shot, c);
    ASSERT_EQ(ui.OnCommand(c.control, 1), PREP_GOON);
    const int32_t now = PrepPageControlState(S.doc, S.shot, c);
    if (c.kind == PPC_LIST) EXPECT_EQ(now, row);
    else if (c.kind == PPC_RADIO) EXPECT_EQ(now, 1);
    else EXPECT_EQ(now, 1 - was);
    if (S.Bytes() != before) {
      EXPECT_EQ(Newest(S.doc), c.undo);
      S.doc.UndoStep();
      EXPECT_EQ(S.Bytes(), before);
    } else {
      // Only a radio button already chosen leaves nothing to change.
      EXPECT_EQ(c.kind, PPC_RADIO);
      EXPECT_EQ(was, 1);
    }
  }
}

TEST(PrepPage, ProcessDepthBelowTheStoreMakesTheStoreFollow) {
  TrkScene S(10);
  PrepUI ui(&S.doc, S.shot);
  ui.page = 0;
  ui.OnCommand(1924, 0);  // Store: Float
  EXPECT_EQ(S.doc.GetInt(A_SHOT, S.shot, SHOT_16BITOUT), 3);
  ui.OnCommand(1918, 0);  // Process: 8 bit
  EXPECT_EQ(Newest(S.doc), "Set 8bit shot");
  EXPECT_EQ(S.doc.GetInt(A_SHOT, S.shot, SHOT_16BITSRC), 0);
  EXPECT_EQ(S.doc.GetInt(A_SHOT, S.shot, SHOT_16BITOUT), -1);
  int32_t n = 0;
  const PrepPageControl* table = PrepPageControls(n);
  for (int32_t i = 0; i < n; ++i)
    if (table[i].control == 1921) EXPECT_EQ(PrepPageControlState(S.doc, S.shot, table[i]), 1);  // both show 8 bit
}

TEST(PrepPage, StabilizeListsSetTheModeBits) {
  // Row chosen -> mode word bits and the row shown back.
  struct Case {
    int32_t control, row, set, clear;
    const char* undo;
  } cases[] = {
      {1516, 1, 0x01, 0x20, "Translation stabilization mode"}, {1516, 2, 0x21, 0, "Translation stabilization mode"},
      {1517, 1, 0x02, 0x40, "Rotation stabilization mode"},    {1517, 2, 0x42, 0, "Rotation stabilization mode"},
      {1519, 1, 0x08, 0x04, "Autoscale animation mode"},        {1519, 2, 0x04, 0x08, "Autoscale animation mode"},
      {1519, 3, 0x0C, 0, "Autoscale animation mode"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control * 10 + c.row);
    TrkScene S(10);
    PrepUI ui(&S.doc, S.shot);
    ui.page = 4;
    const std::string before = S.Bytes();
    ui.buttonStates[c.control] = c.row;
    ui.OnCommand(c.control, 1);
    const int32_t m = S.doc.GetInt(A_SHOT, S.shot, SHOT_GYRO_MODE);
    EXPECT_EQ(m & c.set, c.set);
    EXPECT_EQ(m & c.clear, 0);
    EXPECT_EQ(PrepStabilizeRow(S.doc, S.shot, c.control), c.row);
    EXPECT_EQ(Newest(S.doc), c.undo);
    EXPECT_EQ(PrepCutFrequencyUsed(S.doc, S.shot), c.control != 1519 && c.row == 1);
    S.doc.UndoStep();
    EXPECT_EQ(S.Bytes(), before);
    // None again: the axis off, its peg bit kept.
    ui.buttonStates[c.control] = c.row;
    ui.OnCommand(c.control, 1);
    if (c.control != 1519) {
      ui.buttonStates[c.control] = 0;
      ui.OnCommand(c.control, 1);
      EXPECT_EQ(PrepStabilizeRow(S.doc, S.shot, c.control), 0);
      EXPECT_EQ((S.doc.GetInt(A_SHOT, S.shot, SHOT_GYRO_MODE) & (c.control == 1516 ? 0x20 : 0x40)) != 0, c.row == 2);
    }
  }
}

TEST(PrepPage, OutputResampleAndAspectButtons) {
  struct Case {
    int32_t control;
    double aspect;
    const char* undo;
  } cases[] = {{1015, 4.0 / 3, "Set 4:3 aspect"},
               {1016, 16.0 / 9, "Set 16:9 aspect"},
               {1037, 1920.0 / 1080, "Set 1:1 pixel aspect aspect"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.control);
    TrkScene S(10);
    PrepUI ui(&S.doc, S.shot);
    ui.page = 8;
    S.Fill([&] {
      S.doc.SetInt(1920, A_SHOT, S.shot, SHOT_GYRO_OUTHRES);
      S.doc.SetInt(1080, A_SHOT, S.shot, SHOT_GYRO_OUTVRES);
    });
    const std::string before = S.Bytes();
    ui.OnCommand(c.control, 0);
    EXPECT_EQ(Newest(S.doc), c.undo);
    EXPECT_NEAR(S.doc.GetDouble(A_SHOT, S.shot, SHOT_GYRO_OUTASP), c.aspect, 1e-12);
    S.doc.UndoStep();
    EXPECT_EQ(S.Bytes(), before);
  }
  TrkScene S(10);
  PrepUI ui(&S.doc, S.shot);
  EXPECT_FALSE(PrepResampling(S.doc, S.shot));
  ui.OnCommand(1531, 0);
  EXPECT_EQ(Newest(S.doc), "stabilize resample");
  EXPECT_TRUE(PrepResampling(S.doc, S.shot));
  ui.OnCommand(1531, 0);
  EXPECT_FALSE(PrepResampling(S.doc, S.shot));
}

namespace {

class MapPick : public DocHooks {
 public:
  bool AskFileName(SceneDoc&, bool save, Str& path, const char*, const char* title, const char*) override {
    asked = title;
    if (save || answer.empty()) return false;
    path.Assign(answer.c_str());
    return true;
  }
  std::string answer, asked;
};

}  // namespace

TEST(PrepPage, ColorMapOpenChooseAndClear) {
  TempDir dir;
  const std::string cube = dir.File("grade.cube");
  {
    FILE* f = std::fopen(cube.c_str(), "w");
    ASSERT_TRUE(f);
    std::fputs("LUT_3D_SIZE 2\n", f);
    for (int b = 0; b < 2; ++b)
      for (int g = 0; g < 2; ++g)
        for (int r = 0; r < 2; ++r) std::fprintf(f, "%d %d %d\n", r, g, b);
    std::fclose(f);
  }
  TrkScene S(10);
  MapPick pick;
  DocHooks* prev = SetDocHooks(&pick);
  PrepUI ui(&S.doc, S.shot);
  ui.page = 2;
  int32_t sel = -1;
  // A file that is no colour map: the name stays unset.
  pick.answer = dir.File("none.cube");
  ui.OnCommand(2262, 0);
  EXPECT_EQ(pick.asked, "Open ColorMap File or Image Map");
  EXPECT_EQ(PrepColorMapRows(S.doc, S.shot, sel).size(), ProgramColorMaps().Names().size() + 1);
  EXPECT_EQ(sel, 0);
  pick.answer = cube;
  ui.OnCommand(2262, 0);
  EXPECT_EQ(Newest(S.doc), "Set colormap to file");
  const std::vector<std::string> rows = PrepColorMapRows(S.doc, S.shot, sel);
  ASSERT_GT(sel, 0);
  EXPECT_EQ(rows[size_t(sel)], "grade.cube");
  EXPECT_EQ(rows[0], "- map not set -");
  // Row 0 clears it, the map's row sets it again.
  ui.buttonStates[1916] = 0;
  ui.OnCommand(1916, 1);
  EXPECT_EQ(Newest(S.doc), "Clear colormap preset");
  PrepColorMapRows(S.doc, S.shot, sel);
  EXPECT_EQ(sel, 0);
  const int32_t row = [&] {
    const std::vector<std::string> r = PrepColorMapRows(S.doc, S.shot, sel);
    for (size_t i = 0; i < r.size(); ++i)
      if (r[i] == "grade.cube") return static_cast<int32_t>(i);
    return -1;
  }();
  ui.buttonStates[1916] = row;
  ui.OnCommand(1916, 1);
  EXPECT_EQ(Newest(S.doc), "Set colormap preset");
  PrepColorMapRows(S.doc, S.shot, sel);
  EXPECT_EQ(sel, row);
  SetDocHooks(prev);
}

// The subsample list's rows are "None", "By 1/2" and "By 1/4": a stored
// subsample of 1, 2 and 4. Values between read the smaller factor's row,
// larger ones the last row, damaged ones (0, negative, no shot) "None".
TEST(PrepPage, SubsampleRowOfTheStoredFactor) {
  const struct {
    int32_t stored, row;
  } cases[] = {{1, 0}, {2, 1}, {4, 2}, {3, 1}, {8, 2}, {0, 0}, {-2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    TrkScene S(10);
    S.Fill([&] { S.doc.SetInt(c.stored, A_SHOT, S.shot, SHOT_PRESUB); });
    EXPECT_EQ(PrepSubsampleRow(S.doc, S.shot), c.row);
    EXPECT_EQ(PrepSubsampleRow(S.doc, -1), 0);
    EXPECT_EQ(PrepSubsampleRow(S.doc, S.doc.GetSafeCount(A_SHOT, -1)), 0);
  }
}
