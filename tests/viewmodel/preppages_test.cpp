// The pages' plain controls: each list row, check box, bit and radio button of
// the table lands in its shot attribute under its undo name, shows back through
// the table, and undo gives the scene's bytes back.
#include <gtest/gtest.h>

#include <string>

#include "scenedb/shotattr.h"
#include "support/trkscene.h"
#include "viewmodel/prepui.h"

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
