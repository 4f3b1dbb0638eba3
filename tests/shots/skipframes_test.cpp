/*
 * Checks a shot's list of skip flags: it grows when a flag is set, can be shortened, and follows
 * undo. Frames beyond the list, or a node that is no byte list, read as not skipped. The steps
 * share one shot, so a count depends on the edits before it.
 */
#include "shots/skipframes.h"

#include <gtest/gtest.h>

#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"

namespace {

class SkipFrames : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
  }
  SceneDoc doc;
};

TEST_F(SkipFrames, SetGrowAndTruncate) {
  const int32_t s = doc.activeShot;
  ++doc.suppress;
  doc.MakeNode(A_SHOT, s, SHOT_SKIPFRAME);  // not a byte list: nothing is skipped
  --doc.suppress;
  EXPECT_FALSE(IsSkipFrame(doc, s, 3));
  doc.BeginUndo();
  SetSkipFrame(doc, s, 6, true);
  doc.AcceptUndo("skip");
  EXPECT_TRUE(IsSkipFrame(doc, s, 6));
  EXPECT_FALSE(IsSkipFrame(doc, s, 5));
  EXPECT_FALSE(IsSkipFrame(doc, s, 60));
  EXPECT_EQ(doc.GetCount(A_SHOT, s, SHOT_SKIPFRAME), 7);
  doc.BeginUndo();
  SetSkipFrame(doc, s, 40, false);  // past the end: already clear, the list stays
  SetSkipFrame(doc, s, 2, true);
  doc.AcceptUndo("skip");
  EXPECT_EQ(doc.GetCount(A_SHOT, s, SHOT_SKIPFRAME), 7);
  // Seven elements hold frames 0..6. Cutting at 9 or 7 changes nothing, 4 keeps frames 0..3 with
  // the flag at 2, and 0 empties the list.
  struct Case {
    int32_t at, count;
  } cases[] = {{9, 7}, {7, 7}, {4, 4}, {0, 0}};
  for (const Case& c : cases) {
    doc.BeginUndo();
    TruncateSkipFrames(doc, s, c.at);
    doc.AcceptUndo("truncate");
    EXPECT_EQ(doc.GetCount(A_SHOT, s, SHOT_SKIPFRAME), c.count) << c.at;
  }
  EXPECT_FALSE(IsSkipFrame(doc, s, 2));
  doc.UndoStep();  // back to four elements
  EXPECT_TRUE(IsSkipFrame(doc, s, 2));
  EXPECT_EQ(doc.GetCount(A_SHOT, s, SHOT_SKIPFRAME), 4);
}

}  // namespace
