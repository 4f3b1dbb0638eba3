// The tile view's model: layout choice, frame lists with expansions, tile
// positions and hit tests, width snapping, stereo rows, floating instance
// numbers, the strobe and expansion annotations, the strobe cycle, graph
// ranges, tile bitmaps against a numpy evaluation, and the prefetch queue.
#include "viewmodel/camera/eaglei.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "scene/objects.h"
#include "scenedb/rowattr.h"
#include "shots/shotcache.h"
#include "shots/trkimage.h"
#include "support/pyrun.h"
#include "support/seqgen.h"
#include "tracking/testkit.h"

namespace {

using namespace trktest;

// Shared setup for the tests that need tracker data. Scene data is written inside scene.Fill;
// Tracked builds the trackers and Select sets which of them the view will list as rows.
class EagleITest : public TrkFixture {
 protected:
  // A tracker tracked (valid) on frames 0..99 except the gap, keyed at keys.
  int32_t Tracked(const std::vector<int32_t>& keys, int32_t gapFrom = -1, int32_t gapTo = -1) {
    // With the default gap of -1 to -1 the test f < -1 || f > -1 holds for frames 0 to 99, so
    // nothing is left out. A gap of 40 to 44 leaves those five frames untouched.
    const int32_t t = scene.AddTracker();
    scene.Fill([&] {
      for (int32_t f = 0; f < 100; ++f)
        if (f < gapFrom || f > gapTo) axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(0.1, 0.2), 0.5, true);
      // Keys go in after the tracked pass, so a key frame ends up with the key flag instead of the
      // tracked one. A key placed inside the gap would make that frame valid again.
      for (const int32_t k : keys) {
        axs.SetTrkKey(t, k, Point(0.1, 0.2), true);
        axs.SetTrkFrame(t, k, TRK_FLAGS_KEY, Point(0.1, 0.2), 0.5, true);
      }
      axs.SetTrkEnabled(t, 0, true);
    });
    return t;
  }
  void Select(const std::vector<int32_t>& ts) {
    scene.Fill([&] {
      // Clearing first makes the selection exactly ts; otherwise trackers from the previous case
      // would stay selected and add rows.
      axs.ClearTrkSelection();
      for (const int32_t t : ts) axs.SetTrkSelected(t, true);
    });
  }
};

TEST_F(EagleITest, LayoutKindByRowCountAndForceRow) {
  std::vector<int32_t> all;
  for (int32_t i = 0; i < 8; ++i) all.push_back(Tracked({10}));
  EagleIModel m(doc);
  // The client is the 12 pixel bar plus eight columns wide and exactly six tile rows high, so the
  // seventh row is the first that does not fit.
  m.SetClient((12) + 8 * m.ts.px, 6 * m.ts.py);  // six rows fit
  struct Case {
    int32_t rows, forceRow, kind;
  };
  // Zero or one row gives the frame grid, two to six the row layout, and seven or more the tracker
  // grid. With forceRow set the row layout wins at each tested count, even with no rows at all.
  const Case cases[] = {{0, 0, EAGLEI_FRAME_GRID}, {1, 0, EAGLEI_FRAME_GRID}, {2, 0, EAGLEI_ROW},
                        {6, 0, EAGLEI_ROW},        {7, 0, EAGLEI_TRACKER_GRID}, {8, 0, EAGLEI_TRACKER_GRID},
                        {0, 1, EAGLEI_ROW},        {1, 1, EAGLEI_ROW},        {8, 1, EAGLEI_ROW}};
  for (const Case& c : cases) {
    // Each case selects the first c.rows trackers. Selection and forceRow must both be set before
    // RebuildRows, which derives the rows and the kind from them.
    Select(std::vector<int32_t>(all.begin(), all.begin() + c.rows));
    m.set.forceRow = c.forceRow;
    m.RebuildRows();
    EXPECT_EQ(m.kind, c.kind) << c.rows << " rows, forceRow " << c.forceRow;
    EXPECT_EQ(static_cast<int32_t>(m.rows.size()), c.rows);
  }
}

TEST_F(EagleITest, FrameListsWithExpansions) {
  // Keys at 10, 30 and 60; frames 40..44 not tracked; current frame 50.
  const int32_t t = Tracked({10, 30, 60}, 40, 44);
  // Frame 50 is not a key, yet it appears in the unexpanded list as the current frame, between
  // keys 30 and 60.
  Select({t});
  doc.currentFrame = 50;
  EagleIModel m(doc);
  m.SetClient(12 + 8 * m.ts.px, 6 * m.ts.py);
  m.RebuildRows();
  struct Case {
    int32_t at, e;
    std::vector<int32_t> list;
  };
  // An expansion of e adds up to e valid frames after the key and stops before the next key. At 30
  // with 12, frames 31 to 39 give nine, 40 to 44 are skipped without counting, and 45 to 47 give
  // the last three.
  const Case cases[] = {
      {10, 0, {10, 30, 50, 60}},
      {10, 3, {10, 11, 12, 13, 30, 50, 60}},
      {10, 127, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 50, 60}},
      // over the untracked gap: skipped frames do not count
      {30, 12, {10, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 45, 46, 47, 50, 60}},
      // an expansion that covers the current frame lists it once
      {30, 127, {10, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58,
                 59, 60}},
      // the last key runs to the end of the shot
      {60, 127, {}},
  };
  for (const Case& c : cases) {
    // The expansion is stored with the tracker, so the one from the previous case has to be zeroed
    // or it would add frames to this list too.
    m.FillExpansion(t, 0);
    m.SetExpansion(t, c.at, c.e);
    std::vector<int32_t> got;
    m.BuildFrameList(t, got);
    // An empty list in the table stands for the long case, spelled out here: 10, 30 and 50, then
    // 60 to 99. The 127 asked for is cut off by the last frame of the shot.
    std::vector<int32_t> want = c.list;
    if (want.empty()) {
      want = {10, 30, 50};
      for (int32_t f = 60; f < 100; ++f) want.push_back(f);
    }
    EXPECT_EQ(got, want) << "expansion " << c.e << " at " << c.at;
  }
  // Current column: the last entry not after the current frame (row layout).
  m.FillExpansion(t, 0);
  // A single selected row would otherwise give the frame grid, so the row layout is forced here.
  m.set.forceRow = 1;
  m.RebuildRows();
  // The list is 10, 30, 50, 60 and the current frame is 50, which is index 2. With the current
  // frame at 5 no entry lies earlier, so the column is 0.
  EXPECT_EQ(m.CurrentColumn(t), 2);
  doc.currentFrame = 5;
  EXPECT_EQ(m.CurrentColumn(t), 0);
  // The tracker-grid layout shows the current frame alone.
  m.kind = EAGLEI_TRACKER_GRID;
  // The kind was assigned directly and RebuildRows is not called again, because a rebuild would
  // choose the layout from the row count and forceRow.
  std::vector<int32_t> one;
  m.BuildFrameList(t, one);
  EXPECT_EQ(one, std::vector<int32_t>{5});
}

TEST_F(EagleITest, HitTestInvertsTilePosForEveryVisibleTile) {
  std::vector<int32_t> ts;
  // Fifteen keys each, five frames apart. The current frame 32 falls between keys 30 and 35, so it
  // adds a sixteenth entry at index 7; in the row layout the columns then run from -7 to 8.
  for (int32_t i = 0; i < 9; ++i) ts.push_back(Tracked({0, 5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 55, 60, 65, 70}));
  doc.currentFrame = 32;
  struct Case {
    int32_t rows, forceRow, kind, xOffset, yOffset;
  };
  // The offsets are given for scale 0 and shifted by s when applied. 216 is two whole columns of
  // 108 pixels, while 30, 50 and 70 are vertical offsets.
  const Case cases[] = {{1, 0, EAGLEI_FRAME_GRID, 0, 0},     {1, 0, EAGLEI_FRAME_GRID, 0, 50},
                        {3, 0, EAGLEI_ROW, 0, 0},            {3, 0, EAGLEI_ROW, 216, 30},
                        {9, 0, EAGLEI_TRACKER_GRID, 0, 0},   {9, 0, EAGLEI_TRACKER_GRID, 0, 70}};
  for (const int32_t s : {0, 1}) {
    for (const Case& c : cases) {
      Select(std::vector<int32_t>(ts.begin(), ts.begin() + c.rows));
      EagleIModel m(doc);
      m.SetScale(s);
      // SetScale comes first because the client size is computed from m.ts, which depends on the
      // scale. The extra 7 and 20 pixels leave a partial column and a partial row, so cut-off
      // tiles are covered as well.
      m.SetClient((12 << s) + 5 * m.ts.px + 7, 4 * m.ts.py + 20);
      m.set.forceRow = c.forceRow;
      m.RebuildRows();
      ASSERT_EQ(m.kind, c.kind);
      m.set.xOffset = c.xOffset << s, m.set.yOffset = c.yOffset << s;
      int32_t visible = 0;
      for (int32_t r = 0; r < static_cast<int32_t>(m.rows.size()); ++r) {
        std::vector<int32_t> list;
        m.BuildFrameList(m.rows[r], list);
        // Tiles are addressed by column relative to the current one, so entry i of the list sits
        // at column i - cc, which is negative for frames before the current column.
        const int32_t cc = m.CurrentColumn(m.rows[r], list);
        for (int32_t i = 0; i < static_cast<int32_t>(list.size()); ++i) {
          int32_t x = 0, y = 0;
          if (!m.TilePos(r, i - cc, x, y)) continue;
          if (x < 0 || y < 0) continue;  // partly off the top or left: the point is elsewhere
          ++visible;
          // Three points per tile: the top left pixel, the bottom right pixel of the tw by th
          // area, and the last pixel of the column pitch, three rows down. The last one shows that
          // a hit covers the full column width.
          for (const auto& d : {std::pair{0, 0}, std::pair{m.ts.tw - 1, m.ts.th - 1}, std::pair{m.ts.px - 1, 3}}) {
            int32_t col = 0, inX = -1, inY = -1;
            const int32_t row = m.HitTest(x + d.first, y + d.second, col, &inX, &inY);
            EXPECT_EQ(row, r) << "s " << s << " kind " << c.kind;
            EXPECT_EQ(col, i - cc);
            EXPECT_EQ(inX, d.first);
            EXPECT_EQ(inY, d.second);
            int32_t t = -1, f = -1;
            // HitTile goes one step further than HitTest and turns row and column into the tracker
            // and frame shown there.
            EXPECT_TRUE(m.HitTile(x + d.first, y + d.second, t, f));
            EXPECT_EQ(t, m.rows[r]);
            EXPECT_EQ(f, list[i]);
          }
        }
      }
      // Tiles that are off screen are skipped above, so without this check a layout that placed no
      // tile at all would pass.
      EXPECT_GT(visible, 0);
    }
  }
}

TEST_F(EagleITest, SnappedWidthsHoldWholeColumnsAndTheBar) {
  for (const int32_t s : {0, 1}) {
    EagleIModel m(doc);
    m.SetScale(s);
    const int32_t px = m.ts.px, bar = 12 << s;
    EXPECT_EQ(px, (96 + 12) << s);
    for (const int32_t k : {1, 3, 8}) {
      // The deviations stay just under half a column. At scale 0 with k = 3 the exact width is 12
      // + 3 * 108 = 336, and widths from 283 to 389 all snap to it.
      for (const int32_t d : {-px / 2 + 1, -1, 0, 1, px / 2 - 1}) {
        const int32_t w = m.SnapClientWidth(bar + k * px + d);
        EXPECT_EQ(w, bar + k * px) << "s " << s << " k " << k << " d " << d;
      }
    }
  }
}

TEST_F(EagleITest, SixthFloatingViewTakesInstanceNine) {
  // The mask is shared by the whole process, not held by the fixture. It is saved here and
  // compared at the end, so the test leaves no number marked for the ones that run later.
  const uint64_t before = EagleIInstanceMask();
  std::vector<int32_t> taken;
  for (int32_t i = 0; i < 6; ++i) {
    const int32_t n = EagleIFloatingInstance();
    taken.push_back(n);
    // Marking records the number as in use, which is what makes the next call return the following
    // one.
    EagleIMarkInstance(n, true);
  }
  EXPECT_EQ(taken, (std::vector<int32_t>{4, 5, 6, 7, 8, 9}));
  // With 4, 5, 7, 8 and 9 still marked, the freed 6 is handed out again, so a gap is filled before
  // higher numbers are tried.
  EagleIMarkInstance(6, false);
  EXPECT_EQ(EagleIFloatingInstance(), 6);
  for (const int32_t n : taken) EagleIMarkInstance(n, false);
  EXPECT_EQ(EagleIInstanceMask(), before);
  EXPECT_EQ(EagleIDefaultSpouses(0), 0);
  EXPECT_EQ(EagleIDefaultSpouses(2), 2);
  EXPECT_EQ(EagleIDefaultSpouses(5), 0);
}

TEST_F(EagleITest, AnnotationsGrowClampAndFill) {
  const int32_t t = Tracked({0});
  EagleIModel m(doc);
  m.RebuildRows();
  // Writing far past the 100 frames of the shot makes the annotation grow to the frame plus 512:
  // 1000 + 512 = 1512 entries. Size is 8 more than that. The entries that were not written must
  // read 0.
  m.SetStrobe(t, 1000, 1);
  EagleIScratch* s = FindEagleIScratch(doc, t, kEagleIStrobeId);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->length, 1512);
  EXPECT_EQ(s->Size(), 1520);
  for (int32_t f = 0; f < s->length; ++f) ASSERT_EQ(s->Get(f), f == 1000 ? 1 : 0) << f;
  // Values are kept in the range of a signed byte and clamped rather than wrapped: 200 becomes 127
  // and -200 becomes -128.
  m.SetStrobe(t, 5, 200);
  m.SetStrobe(t, 6, -200);
  EXPECT_EQ(m.Strobe(t, 5), 127);
  EXPECT_EQ(m.Strobe(t, 6), -128);
  // Reading past the end or at a negative frame gives 0. It does not grow the annotation either,
  // since the copy made below still has length 1512.
  EXPECT_EQ(m.Strobe(t, 5000), 0);
  EXPECT_EQ(m.Strobe(t, -1), 0);
  // A copy holds the same values.
  std::unique_ptr<NodeScratch> copy(s->Clone());
  // Clone returns the base type, so the cast checks that the copy is still a full EagleIScratch.
  // The unique_ptr owns it and c only borrows it.
  auto* c = dynamic_cast<EagleIScratch*>(copy.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->id, kEagleIStrobeId);
  EXPECT_EQ(c->length, 1512);
  EXPECT_EQ(c->Get(5), 127);
  // Clearing a missing expansion creates nothing; filling covers the shot.
  m.FillExpansion(t, 0);
  EXPECT_EQ(FindEagleIScratch(doc, t, kEagleIExpandId), nullptr);
  m.FillExpansion(t, 127);
  EagleIScratch* e = FindEagleIScratch(doc, t, kEagleIExpandId);
  ASSERT_NE(e, nullptr);
  // The fill reaches every entry, including any beyond the shot, and a later fill with 0 clears
  // the same object in place, which is why e can be read again.
  EXPECT_GE(e->length, 100);
  for (int32_t f = 0; f < e->length; ++f) ASSERT_EQ(e->Get(f), 127);
  m.FillExpansion(t, 0);
  for (int32_t f = 0; f < e->length; ++f) ASSERT_EQ(e->Get(f), 0);
  // Setting 0 on a tracker without the annotation makes an all-zero one.
  const int32_t u = Tracked({0});
  m.SetExpansion(u, 3, 0);
  ASSERT_NE(FindEagleIScratch(doc, u, kEagleIExpandId), nullptr);
  // Unlike FillExpansion with 0, SetExpansion with 0 creates the annotation, at the usual length
  // of frame plus 512: 3 + 512 = 515.
  EXPECT_EQ(FindEagleIScratch(doc, u, kEagleIExpandId)->length, 515);
}

TEST_F(EagleITest, AnnotationsAreSharedUnsavedAndOutsideUndo) {
  const int32_t t = Tracked({0, 20});
  // Taken before any annotation exists, so the later comparison shows that strobes and expansions
  // do not reach the saved bytes.
  const std::string before = scene.Bytes();
  {
    EagleIModel a(doc, 4);
    a.RebuildRows();
    a.SetStrobe(t, 20, 1);
    a.SetExpansion(t, 0, 5);
  }  // the view closes
  // Neither model has set anything or called RebuildRows, yet both see the values written by the
  // closed one: the annotations belong to the document, not to a view.
  EagleIModel b(doc, 5), c(doc, 0);
  EXPECT_EQ(b.Strobe(t, 20), 1);
  EXPECT_EQ(c.Expansion(t, 0), 5);
  EXPECT_EQ(scene.Bytes(), before);  // not in the saved file
  // An undone edit of the tracker leaves them.
  doc.BeginUndo();
  axs.SetTrkKey(t, 40, Point(0.3, 0.3), true);
  doc.AcceptUndo("Set Key");
  doc.UndoStep();
  // The missing key proves that the undo really took effect; only then does it mean something that
  // the annotations survived.
  EXPECT_LT(axs.FindTrkKey(t, 40), 0);
  EXPECT_EQ(b.Strobe(t, 20), 1);
  EXPECT_EQ(b.Expansion(t, 0), 5);
  // A loaded copy of the file has none.
  SceneDb loaded;
  const std::string path = scene.dir.File("again.zvj");
  WriteScene(doc, path.c_str());
  // The read must succeed first, because an empty scene would also have no annotations and the two
  // checks below would pass for nothing.
  ASSERT_TRUE(ReadScene(loaded, path.c_str()));
  EXPECT_EQ(loaded.FindScratch(kEagleIStrobeId, A_TRACKER, t), nullptr);
  EXPECT_EQ(loaded.FindScratch(kEagleIExpandId, A_TRACKER, t), nullptr);
}

TEST_F(EagleITest, StrobeCycleShowsFrameFrameNextPrevious) {
  // Keys at 10, 20, 30; the tile at 20 strobes between 10 and 30.
  const int32_t t = Tracked({10, 20, 30}, 0, 4);
  EagleIModel m(doc);
  m.RebuildRows();
  struct Case {
    int32_t f;
    std::vector<int32_t> shown;
  };
  // Each call shows the next phase: the frame, the frame again, the next one, the previous one.
  // Eight calls at 20 show that the cycle repeats after four. At 99 there is no next, so the third
  // call already shows the previous key 30 and the fourth starts over.
  const Case cases[] = {
      {20, {20, 20, 30, 10, 20, 20, 30, 10}},
      {25, {25, 25, 30, 20}},
      {7, {7, 7, 10, 5}},     // back to the first valid frame after the gap
      {0, {0, 0, 1, 0}},       // first frame: the frame itself and the next one
      {99, {99, 99, 30, 99}},  // last frame: no next, phase 3 goes on as phase 4
  };
  for (const Case& c : cases) {
    m.SetStrobe(t, c.f, 1);
    std::vector<int32_t> got;
    // StrobeFrame advances the phase as it is read, so the number and order of calls matter.
    for (size_t i = 0; i < c.shown.size(); ++i) got.push_back(m.StrobeFrame(t, c.f));
    EXPECT_EQ(got, c.shown) << "frame " << c.f;
    // Switching the strobe off again keeps the cases independent of each other.
    m.SetStrobe(t, c.f, 0);
  }
  EXPECT_EQ(m.StrobeFrame(t, 50), 50);  // not strobing
}

TEST_F(EagleITest, GraphRangeEnds) {
  const int32_t t = Tracked({10, 30}, 50, 54);
  EagleIModel m(doc);
  m.RebuildRows();
  // The list is passed in by hand, so the range end depends on these two entries and the tracker's
  // valid frames. Frame 60 has no later entry and no gap after it, hence 99.
  const std::vector<int32_t> list = {10, 30};
  EXPECT_EQ(m.TileRangeEnd(t, 10, list), 30);  // the next tile
  EXPECT_EQ(m.TileRangeEnd(t, 30, list), 49);  // before the gap
  EXPECT_EQ(m.TileRangeEnd(t, 60, list), 99);  // to the last frame
  EXPECT_EQ(m.TileRangeEnd(t, 99, list), 100); // past the last frame
}

TEST_F(EagleITest, TipTextOfANeverTrackedTracker) {
  // The tracker gets a name but no frames and no keys, so both counts in the tip are 0.
  const int32_t t = scene.AddTracker();
  scene.Fill([&] { doc.SetString("Tracker9", A_TRACKER, t, TRACKER_NAME); });
  EagleIModel m(doc);
  m.RebuildRows();
  const std::string tip = m.TipTextForTile(t, 0);
  // The range is the shown number of the frame after the last, then of the one before the first.
  const int32_t base = m.firstNumber;
  const std::string want = "Tracker9 supervised\rValid " + std::to_string(100 + base) + "-" + std::to_string(-1 + base) +
                           " (0 frames, 0 keys)\rKey every ";
  // rfind with position 0 only matches at the very start, so this is a prefix test and the text
  // after "Key every" is left open.
  EXPECT_EQ(tip.rfind(want, 0), 0u) << tip;
  EXPECT_EQ(tip.find("FOM"), std::string::npos);
}

// Brightness and gain become integers on a 16 bit scale. Gain is kept at 1 or more because it is
// used as a divisor; at gain 1 an input of 1 already reaches full white.
TEST(EagleILevels, GainZeroIsRaisedAndUnitGainGivesHighBytes) {
  int32_t b = -1, g = -1;
  EagleILevels(0.0, 0.0, b, g);
  EXPECT_EQ(g, 1);
  EXPECT_EQ(EagleILevel(0, 0, 1), 0);
  EXPECT_EQ(EagleILevel(1, 0, 1), 255);
  EagleILevels(0.0, 1.0, b, g);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(g, 65535);
  // At unit gain and no brightness offset the level is simply the high byte: 0x1234 gives 0x12,
  // and both 0 and 255 give 0.
  for (const uint16_t v : {0, 255, 256, 0x1234, 0x80FF, 0xFFFF}) EXPECT_EQ(EagleILevel(v, b, g), v >> 8);
}

TEST(EagleIPlanar, CompositeOverTheCheckerboard) {
  // 16 x 8: coverage 0 on the left half, 1 on the right; gray 0.5 (scale 1).
  std::vector<float> cov(16 * 8), gray(16 * 8, 0.5f);
  // The planes hold one float per pixel, row after row. Coverage switches at x = 8, which is also
  // where the second checkerboard square begins.
  for (int32_t y = 0; y < 8; ++y)
    for (int32_t x = 0; x < 16; ++x) cov[y * 16 + x] = x < 8 ? 0.0f : 1.0f;
  EagleIBitmap out;
  const int32_t c1 = 0xC0C0F0, c2 = 0x8080E0;  // 0x00BBGGRR
  ASSERT_TRUE(ComposePlanarTile({cov.data(), gray.data()}, 16, 8, 1.0, 0.0, 1.0, c1, c2, out));
  // Square (0, 0) is even: colour 2, uncovered; square (1, 0) covered: 128.
  EXPECT_EQ(out.bgra[0], 0x80);
  // An uncovered pixel takes the square's colour unchanged. 0x8080E0 has blue 0x80, green 0x80 and
  // red 0xE0, stored in that byte order with an opaque alpha.
  EXPECT_EQ(out.bgra[1], 0x80);
  EXPECT_EQ(out.bgra[2], 0xE0);
  EXPECT_EQ(out.bgra[3], 255);
  // Byte offset of pixel (10, 0), inside the covered half: gray 0.5 gives 128 and nothing of
  // colour 1 shows through.
  const size_t r = (8 + 2) * 4;
  EXPECT_EQ(out.bgra[r], 128);
  EXPECT_EQ(out.bgra[r + 2], 128);
  // Three planes are not a layout this function accepts, so it reports failure.
  EXPECT_FALSE(ComposePlanarTile({cov.data(), gray.data(), gray.data()}, 16, 8, 1.0, 0, 1, c1, c2, out));
}

// Tile bitmaps from a generated sequence, against numpy's evaluation of the
// gain and brightness formula on the tracking image region.
TEST(EagleIBitmapTest, MatchesNumpyOnTheTrackingImageRegion) {
  SeqParams sp;
  sp.width = 96, sp.height = 72, sp.frames = 3, sp.seed = 7;
  SeqGen gen(sp);
  TrkScene scene(3);
  SceneDoc& doc = scene.doc;
  const std::string firstFile = gen.WriteTiffs(scene.dir.Path());
  ASSERT_FALSE(firstFile.empty());
  FetcherSettings fs;
  fs.workerCount = 1, fs.framesInFlight = 1;
  doc.shot_caches = std::make_unique<ShotCacheTable>(&doc, fs);
  DocShotCacheTable(doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(firstFile, 3)});
  doc.activeObject = scene.camera, doc.activeShot = scene.shot;
  const int32_t t = scene.AddTracker();
  EagleIModel m(doc);
  // The shot has to be loaded and made active before the rebuild; the width check below confirms
  // that the model picked up the image size.
  m.RebuildRows();
  ASSERT_EQ(m.imgW, 96);
  struct Case {
    double brite, gain;
  };
  // The first case is the plain high byte path, the last one has its gain raised to 1, and the two
  // between exercise offset and scaling.
  const Case cases[] = {{0.0, 1.0}, {0.1, 0.5}, {0.25, 0.3}, {0.0, 0.0}};
  for (const Case& c : cases) {
    scene.Fill([&] {
      doc.SetDouble(c.brite, A_TRACKER, t, TRACKER_BRITE);
      doc.SetDouble(c.gain, A_TRACKER, t, TRACKER_GAIN);
    });
    // The same source rectangle goes to the tile bitmap and to the reference image, so both cover
    // the same pixels.
    const EagleITileSource src = TileSourceRect(0.1, -0.2, 0.2, 0.25, 96, 72, m.hirez, 96, 96);
    ASSERT_FALSE(src.Empty());
    EagleIBitmap bmp;
    ASSERT_TRUE(m.MakeTileBitmap(t, 1, src, bmp));
    // The reference is read with the shot's own filter setting, because the tile has to match the
    // image after filtering.
    const int32_t filter = doc.GetInt(A_SHOT, scene.shot, SHOT_SUPVFILT);
    Rgba16Image* img = GetShotTrackingImage(DocShotCacheTable(doc), 0, 1, src.left, src.top, src.right, src.bottom,
                                            96, 72, nullptr, m.hirez, filter);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->width, bmp.width);
    const std::string raw = scene.dir.File("region.u16");
    FILE* f = std::fopen(raw.c_str(), "wb");
    // Rows are written one at a time from their own start, four 16 bit values per pixel, so the
    // file has exactly the h by w by 4 shape that the script reads.
    for (int32_t y = 0; y < img->height; ++y) std::fwrite(img->Pixel(0, y), 2, static_cast<size_t>(img->width) * 4, f);
    std::fclose(f);
    // The size is copied out before the image is freed, since the script arguments still need it.
    const int32_t w = img->width, h = img->height;
    FreeRgba16Image(img);
    // The level is clip(a - b, 0, g) * k >> 22 with k = 65535 * 16384 / g. For brightness 0.1 and
    // gain 0.5, b = 6554, g = 32768 and k = 32767, so an input of 20000 gives 13446 * 32767 >> 22
    // = 105. The channels are then reordered to blue, green, red, alpha.
    const std::string script =
        "import sys, numpy as np\n"
        "w, h, br, ga = int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])\n"
        "a = np.fromfile(sys.argv[1], dtype=np.uint16).reshape(h, w, 4).astype(np.int64)\n"
        "b = int(np.rint(br * 65535)); g = max(1, int(np.rint(ga * 65535))); k = 65535 * 16384 // g\n"
        "o = (a >> 8) if (b == 0 and k == 16384) else ((np.clip(a - b, 0, g) * k) >> 22)\n"
        "o = np.minimum(o, 255).astype(np.uint8)\n"
        "out = np.zeros((h, w, 4), np.uint8); out[..., 0] = o[..., 2]; out[..., 1] = o[..., 1]; out[..., 2] = o[..., 0]\n"
        "out[..., 3] = 255\n"
        "sys.stdout.write(out.tobytes().hex())\n";
    int status = 0;
    char args[512];
    // 17 significant digits carry a double through text without loss, so both sides start from the
    // same brightness and gain.
    std::snprintf(args, sizeof args, "'%s' %d %d %.17g %.17g", raw.c_str(), w, h, c.brite, c.gain);
    const std::string hex = RunPythonWith("/usr/bin/python3", script, args, &status);
    ASSERT_EQ(status, 0);
    std::string mine;
    static const char* digits = "0123456789abcdef";
    // Two lower case digits per byte, as Python's hex() writes them. Comparing whole strings also
    // catches a difference in height.
    for (const uint8_t v : bmp.bgra) mine += digits[v >> 4], mine += digits[v & 15];
    EXPECT_EQ(mine, hex) << "brightness " << c.brite << " gain " << c.gain;
  }
}

// The prefetch queue: six requests fill four slots; the two refused ones
// are asked for again after arrivals, and every frame is read once.
TEST(EagleIPrefetchTest, SixMissingFramesQueueFourThenTwo) {
  // Shared between the test and the queue's callbacks. The mutex guards open and read; notices is
  // atomic because it is raised without the lock. It is declared before the queue and so outlives
  // it.
  struct Ctx {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::set<int32_t> read;
    std::atomic<int32_t> notices{0};
  } ctx;
  EagleIPrefetchQueue q(
      [](void* p, int32_t f) {
        // The read blocks until the gate opens, which holds the first frame in progress while the
        // test fills the slots.
        auto* c = static_cast<Ctx*>(p);
        std::unique_lock<std::mutex> l(c->m);
        c->cv.wait(l, [&] { return c->open; });
        c->read.insert(f);
        return true;
      },
      [](void* p) { ++static_cast<Ctx*>(p)->notices; }, &ctx);
  ASSERT_TRUE(q.Start());
  std::vector<int32_t> missing = {3, 4, 5, 6, 7, 8};
  std::vector<int32_t> queued;
  for (const int32_t f : missing)
    if (q.Request(f)) queued.push_back(f);
  // The thread holds at most one slot's frame while the gate is shut.
  EXPECT_GE(queued.size(), 4u);
  EXPECT_LE(queued.size(), 5u);
  {
    // The flag is changed under the mutex the reader waits with, so the wake-up cannot fall
    // between its check and its wait.
    std::lock_guard<std::mutex> l(ctx.m);
    ctx.open = true;
  }
  ctx.cv.notify_all();
  // Repaints ask for whatever is still missing until all six came.
  for (int32_t round = 0; round < 2000; ++round) {
    std::set<int32_t> have;
    {
      std::lock_guard<std::mutex> l(ctx.m);
      // Copied under the lock, so that Request is called without holding the mutex that the read
      // callback needs.
      have = ctx.read;
    }
    if (have.size() == missing.size()) break;
    for (const int32_t f : missing)
      if (!have.count(f)) q.Request(f);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  {
    std::lock_guard<std::mutex> l(ctx.m);
    EXPECT_EQ(ctx.read, std::set<int32_t>(missing.begin(), missing.end()));
  }
  // Every arrival asks for a repaint.
  for (int32_t i = 0; i < 2000 && ctx.notices.load() < 6; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // A notice follows its read, so the count may lag behind the set. The set hides a frame read
  // twice, while an extra notice can reveal it.
  EXPECT_EQ(ctx.notices.load(), 6);
  q.Stop();
  EXPECT_FALSE(q.Running());
}

TEST(EagleIPrefetchTest, ExactlyFourSlotsWithoutAThread) {
  // Start is not called, so nothing drains the slots and the count is exact, unlike in the test
  // above.
  EagleIPrefetchQueue q([](void*, int32_t) { return true; }, [](void*) {}, nullptr);
  int32_t taken = 0;
  for (int32_t f = 10; f < 16; ++f) taken += q.Request(f) ? 1 : 0;
  EXPECT_EQ(taken, 4);
  // The accepted requests fill the slots in order with 10 to 13; 14 and 15 were refused.
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(q.Slot(i), 10 + i);
}

// Closing while a read is under way waits for it; nothing is notified after.
TEST(EagleIPrefetchTest, StopDuringAReadEndsCleanly) {
  // Atomics are enough here: inRead tells the test that the read has begun, and release lets it
  // finish.
  struct Ctx {
    std::atomic<bool> inRead{false}, release{false};
    std::atomic<int32_t> notices{0};
  } ctx;
  EagleIPrefetchQueue q(
      [](void* p, int32_t) {
        auto* c = static_cast<Ctx*>(p);
        c->inRead = true;
        while (!c->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
      },
      [](void* p) { ++static_cast<Ctx*>(p)->notices; }, &ctx);
  ASSERT_TRUE(q.Start());
  ASSERT_TRUE(q.Request(1));
  while (!ctx.inRead) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Stop blocks this thread while the read is held, so another thread has to release it. The delay
  // gives Stop time to begin first.
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ctx.release = true;
  });
  q.Stop();
  releaser.join();
  EXPECT_TRUE(ctx.release.load());  // Stop waited for the read
  // The read finished after the stop had been asked for, so its arrival must not be announced.
  EXPECT_EQ(ctx.notices.load(), 0);
  // Request may still accept a frame into a slot after Stop; what must not happen is that it does
  // so with the thread running.
  EXPECT_FALSE(q.Request(2) && q.Running());
}

}  // namespace

namespace {

// Stereo rows: a matched pair, tracker a (left eye) linked with b (right
// eye), c on the left without a partner.
TEST(EagleIStereo, ModesWithEitherEyeActive) {
  TrkScene scene(20);
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  int32_t right = -1;
  scene.Fill([&] {
    right = NewCamera(doc);
    const int32_t rs = GetObjShot(doc, right);
    doc.SetInt(20, A_SHOT, rs, SHOT_FRAMECNT);
    doc.SetInt(0, A_SHOT, rs, SHOT_START);
    doc.SetInt(19, A_SHOT, rs, SHOT_END);
    doc.SetInt(1, A_SHOT, 0, SHOT_STEREO);
    doc.SetInt(2, A_SHOT, rs, SHOT_STEREO);
  });
  // The cases below name the shots by number, 0 for the left eye and 1 for the right, so the new
  // camera's shot must have index 1.
  ASSERT_EQ(GetObjShot(doc, right), 1);
  const int32_t a = scene.AddTracker(scene.camera), c = scene.AddTracker(scene.camera), b = scene.AddTracker(right);
  scene.Fill([&] {
    // The link is stored only on b, and the two assertions below check that the partner is found
    // from either side.
    doc.SetInt(a, A_TRACKER, b, TRACKER_LINK);
    doc.SetInt(7, A_TRACKER, b, TRACKER_AXLOCK);
  });
  ASSERT_EQ(axs.GetTrkOpposite(a), b);
  ASSERT_EQ(axs.GetTrkOpposite(b), a);
  struct Case {
    int32_t activeRight, spouses;
    std::vector<int32_t> rows;
    int32_t shot;
  };
  // Mode 0 lists the active eye's selection, 1 the partners in the other eye, 2 the left eye and 3
  // the right. With the left active, mode 1 gives only b because c has no partner; with the right
  // active, mode 2 gives a but not c, which is not linked to b.
  const Case cases[] = {
      {0, 0, {a, c}, 0}, {0, 1, {b}, 1}, {0, 2, {a, c}, 0}, {0, 3, {b}, 1},
      {1, 0, {b}, 1},    {1, 1, {a}, 0}, {1, 2, {a}, 0},    {1, 3, {b}, 1},
  };
  for (const Case& k : cases) {
    const int32_t act = k.activeRight ? right : scene.camera;
    doc.activeObject = act, doc.activeShot = GetObjShot(doc, act);
    scene.Fill([&] {
      // The active object was just changed directly in the document, so the selection is marked
      // stale before it is cleared and set for the new eye.
      axs.MarkSelectionStale();
      axs.ClearTrkSelection();
      if (k.activeRight) {
        axs.SetTrkSelected(b, true);
      } else {
        axs.SetTrkSelected(a, true);
        axs.SetTrkSelected(c, true);
      }
    });
    EagleIModel m(doc);
    m.set.spouses = k.spouses;
    m.RebuildRows();
    // Both lists are sorted as copies, so the test fixes which trackers are shown but not their
    // order.
    std::vector<int32_t> got = m.rows, want = k.rows;
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "right eye active " << k.activeRight << ", mode " << k.spouses;
    EXPECT_EQ(m.shot.load(), k.shot) << "right eye active " << k.activeRight << ", mode " << k.spouses;
  }
}

}  // namespace
