// Picking equals drawing: the segments and keys the curve painter draws are
// the ones the hit tests find at those pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "keykit.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "viewmodel/gredit.h"
#include "viewmodel/gredpaint.h"
#include "viewmodel/keylist.h"
#include "viewmodel/timescrub.h"

using namespace zv;
using keykit::KeyNode;

namespace {

// Gives both tests a document filled by MakeScene; the curves come from KeyNodes built in the
// tests, so their values, keys and gaps are known beforehand. A test places a point with the
// editor's own mapping, FrameToX and GreditValueToY, or takes it from the painter's draw list, and
// then asks the editor what lies there.
class GreditPick : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
  }
  SceneDoc doc;
};

}  // namespace

TEST_F(GreditPick, SegmentsAndKeysArePickedWhereTheyAreDrawn) {
  // Shift 1 doubles the layout and the pixels per frame, from 13 to 26, so the same picks must
  // come out at either scale.
  for (int32_t shift : {0, 1}) {
    Gredit g(&doc, 1, shift);
    g.graff = 1;
    g.Layout(900 << shift, 600 << shift);
    g.pxPerFrame = 13.0 * (1 << shift), g.timeScroll = -15.5;
    KeyNode n(&g.context, "N", 4, 0, 255, 60);
    n.AddChannel("A", 7);
    n.AddChannel("B", 1);
    for (int32_t f = 0; f < 60; ++f) {
      n.C(0).values[static_cast<size_t>(f)] = 120 * std::sin(f * 0.21);
      n.C(1).values[static_cast<size_t>(f)] = 0.7 * std::cos(f * 0.13);
    }
    for (int32_t f : {3, 9, 17, 30, 44}) n.C(0).keyed[static_cast<size_t>(f)] = 1;
    for (int32_t f : {5, 9, 40}) n.C(1).keyed[static_cast<size_t>(f)] = 1;
    // The gaps at 29 and 31 leave frame 30 no neighbour to join, and the gap at 20 splits the
    // curve once more; none of the keyed frames is a gap.
    n.C(0).gaps = {20, 29, 31};  // 30 stands alone
    GreditPaintState st;
    GreditDrawList list;
    GreditCurves(g, &n, st, list);
    int32_t segments = 0;
    std::vector<std::pair<double, double>> keyPoints;
    for (const GreditDraw& d : list.items) {
      if (d.kind == GreditDrawKind::Points) {
        for (int32_t i = 0; i < d.count; ++i) keyPoints.push_back({list.X(d, i), list.Y(d, i)});
        continue;
      }
      if (d.kind != GreditDrawKind::Strip) continue;
      for (int32_t i = 0; i + 1 < d.count; ++i) {
        const double x0 = list.X(d, i), y0 = list.Y(d, i), x1 = list.X(d, i + 1), y1 = list.Y(d, i + 1);
        if (x0 < g.canvasRect.left + 8 || x1 > g.canvasRect.right - 8) continue;
        if (x1 - x0 < 1.5) continue;  // a lone sample's drawn stub: checked below
        const int32_t frame = static_cast<int32_t>(std::lround(g.XToFrame(x0)));
        Tab<CurveHit> hits;
        // The middle of a segment must be reported at its left frame with t near 0.5. Both curves
        // can pass there, so the hits are searched for a match.
        g.HitCurves(0.5 * (x0 + x1), 0.5 * (y0 + y1), &n, hits);
        bool found = false;
        for (int32_t h = 0; h < hits.Count(); ++h)
          if (hits[h].frame == frame && std::fabs(hits[h].t - 0.5) < 0.2) found = true;
        EXPECT_TRUE(found) << "segment at frame " << frame << " shift " << shift;
        ++segments;
      }
    }
    EXPECT_GT(segments, 40);
    // The lone sample's stub reports its own frame and value.
    Tab<CurveHit> hits;
    const double y30 = GreditValueToY(g, &n, 0, static_cast<float>(n.C(0).values[30]));
    // Probed half a frame to the right, at the sample's own height; equal end values tell the stub
    // from a sloping segment.
    g.HitCurves(g.FrameToX(30) + 0.5 * g.pxPerFrame, y30, &n, hits);
    bool stub = false;
    for (int32_t h = 0; h < hits.Count(); ++h)
      if (hits[h].channel == 0 && hits[h].frame == 30 && hits[h].value0 == hits[h].value1) stub = true;
    EXPECT_TRUE(stub);
    // A rubber band takes exactly the drawn key points inside it.
    const GreditRect& c = g.canvasRect;
    // The sides fall between frames, so no key point sits on an edge, and min and max keep the
    // rectangle ordered whichever way y runs.
    const double rect[4] = {g.FrameToX(4.5), static_cast<double>(std::min(c.top, c.bottom)), g.FrameToX(35.5),
                            static_cast<double>(std::max(c.top, c.bottom))};
    std::vector<int32_t> drawn;
    for (auto& p : keyPoints)
      if (p.first >= rect[0] && p.first <= rect[2] && p.second >= rect[1] && p.second <= rect[3])
        drawn.push_back(static_cast<int32_t>(std::lround(g.XToFrame(p.first))));
    KeyList keys;
    g.CollectKeysInRect(rect, &n, keys);
    std::vector<int32_t> picked;
    for (int32_t k = 0; k < keys.Count(); ++k)
      for (int32_t i = 0; i < keys[k]->frames.Count(); ++i) picked.push_back(keys[k]->frames[i]);
    std::sort(drawn.begin(), drawn.end());
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, drawn);
    // A gives 9, 17 and 30 and B gives 5 and 9, so 9 stands twice; 3, 40 and 44 lie outside 4.5 to
    // 35.5. The fixed list also fails if drawn and picked were both empty.
    EXPECT_EQ(picked, (std::vector<int32_t>{5, 9, 9, 17, 30}));
    FreeKeyList(keys);
  }
}

TEST_F(GreditPick, HoverTextNamesTheNearerEndOfTheSegment) {
  Gredit g(&doc, 1, 0);
  g.graff = 1;
  g.Layout(900, 600);
  g.pxPerFrame = 20, g.timeScroll = 0;
  KeyNode n(&g.context, "N", 4, 0, 255, 40);
  n.AddChannel("A", 7);
  for (int32_t f = 0; f < 40; ++f) n.C(0).values[static_cast<size_t>(f)] = 2.0 * f;
  const int32_t base = ShotFirstFrameNumber(doc, doc.activeShot);
  struct Case {
    double frame;  // place along the curve
    int32_t shown;
    double value;
  };
  // Values are twice the frame: 10.25 is nearer to frame 10 with 20, 10.75 to frame 11 with 22,
  // and the tie at 10.5 goes to the later frame.
  for (const Case& c : {Case{10.25, 10, 20.0}, Case{10.5, 11, 22.0}, Case{10.75, 11, 22.0}}) {
    const double v = 2.0 * c.frame;
    const double x = g.FrameToX(c.frame), y = GreditValueToY(g, &n, 0, v);
    std::string text;
    // The hover call counts y from the opposite edge to GreditValueToY, hence clientH - 1 - y.
    ASSERT_TRUE(g.CurveHoverText(&n, static_cast<int32_t>(std::lround(x)), g.clientH - 1 - static_cast<int32_t>(std::lround(y)), text));
    char want[64];
    std::snprintf(want, sizeof want, "N/A[%d]: %.10lg\r", base + c.shown, c.value);
    EXPECT_EQ(text, want) << c.frame;
  }
  std::string text;
  EXPECT_FALSE(g.CurveHoverText(&n, 5, 5, text));
}
