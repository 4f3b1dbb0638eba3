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
#include "viewmodel/graph/gredit.h"
#include "viewmodel/graph/gredpaint.h"
#include "viewmodel/graph/keylist.h"
#include "viewmodel/base/timescrub.h"

using namespace zv;
using keykit::KeyNode;

namespace {

// Fixture whose document is filled by MakeScene only after the base SetUp has run; each test
// builds its own Gredit and KeyNode on top of it.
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
  // A shift of 1 doubles the layout and the pixels per frame together (900 to 1800 wide, 13 to 26
  // px a frame), so the same checks run at both pixel densities.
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
    // Frame 9 is keyed on both channels, so it has to turn up twice in the lists compared at the
    // end.
    for (int32_t f : {3, 9, 17, 30, 44}) n.C(0).keyed[static_cast<size_t>(f)] = 1;
    for (int32_t f : {5, 9, 40}) n.C(1).keyed[static_cast<size_t>(f)] = 1;
    n.C(0).gaps = {20, 29, 31};  // 30 stands alone
    GreditPaintState st;
    GreditDrawList list;
    GreditCurves(g, &n, st, list);
    int32_t segments = 0;
    std::vector<std::pair<double, double>> keyPoints;
    // One pass over the draw list does two jobs: Points items are saved for the rubber band check,
    // while each Strip is hit-tested segment by segment.
    for (const GreditDraw& d : list.items) {
      if (d.kind == GreditDrawKind::Points) {
        for (int32_t i = 0; i < d.count; ++i) keyPoints.push_back({list.X(d, i), list.Y(d, i)});
        continue;
      }
      if (d.kind != GreditDrawKind::Strip) continue;
      for (int32_t i = 0; i + 1 < d.count; ++i) {
        const double x0 = list.X(d, i), y0 = list.Y(d, i), x1 = list.X(d, i + 1), y1 = list.Y(d, i + 1);
        // Segments within 8 px of the left or right canvas edge are left out of the comparison.
        if (x0 < g.canvasRect.left + 8 || x1 > g.canvasRect.right - 8) continue;
        if (x1 - x0 < 1.5) continue;  // a lone sample's drawn stub: checked below
        // A segment starts on a whole frame, so rounding only removes the error of the trip
        // through pixels.
        const int32_t frame = static_cast<int32_t>(std::lround(g.XToFrame(x0)));
        Tab<CurveHit> hits;
        // Probing the middle of the segment should give t near 0.5. Where curves cross, one point
        // can hit several, so a single hit with the right frame and a t between 0.3 and 0.7 is
        // enough.
        g.HitCurves(0.5 * (x0 + x1), 0.5 * (y0 + y1), &n, hits);
        bool found = false;
        for (int32_t h = 0; h < hits.Count(); ++h)
          if (hits[h].frame == frame && std::fabs(hits[h].t - 0.5) < 0.2) found = true;
        EXPECT_TRUE(found) << "segment at frame " << frame << " shift " << shift;
        ++segments;
      }
    }
    // Without this count the loop would also pass if nothing had been drawn.
    EXPECT_GT(segments, 40);
    // The lone sample's stub reports its own frame and value.
    Tab<CurveHit> hits;
    const double y30 = GreditValueToY(g, &n, 0, static_cast<float>(n.C(0).values[30]));
    // Half a frame to the right of 30 there is no segment towards 31, so only the stub can answer
    // for that frame, with the same value at both ends.
    g.HitCurves(g.FrameToX(30) + 0.5 * g.pxPerFrame, y30, &n, hits);
    bool stub = false;
    for (int32_t h = 0; h < hits.Count(); ++h)
      if (hits[h].channel == 0 && hits[h].frame == 30 && hits[h].value0 == hits[h].value1) stub = true;
    EXPECT_TRUE(stub);
    // A rubber band takes exactly the drawn key points inside it.
    const GreditRect& c = g.canvasRect;
    // The band's sides lie on half frames, so no key sits on its edge. It spans the canvas height,
    // and min and max put the smaller y first whichever way the canvas runs.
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
    // Drawing and collecting may go through the keys in different orders; sorting removes that
    // difference but keeps duplicates.
    std::sort(drawn.begin(), drawn.end());
    std::sort(picked.begin(), picked.end());
    EXPECT_EQ(picked, drawn);
    // The literal list stops two equally wrong results, such as two empty ones, from passing. Keys
    // 3, 40 and 44 fall outside 4.5 to 35.5.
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
  // With 2.0 per frame, the text must show a sample's own value: at 10.25 the curve is at 20.5,
  // but frame 10's 20 is expected. The tie at 10.5 goes to the later frame.
  for (int32_t f = 0; f < 40; ++f) n.C(0).values[static_cast<size_t>(f)] = 2.0 * f;
  const int32_t base = ShotFirstFrameNumber(doc, doc.activeShot);
  struct Case {
    double frame;  // place along the curve
    int32_t shown;
    double value;
  };
  for (const Case& c : {Case{10.25, 10, 20.0}, Case{10.5, 11, 22.0}, Case{10.75, 11, 22.0}}) {
    const double v = 2.0 * c.frame;
    const double x = g.FrameToX(c.frame), y = GreditValueToY(g, &n, 0, v);
    std::string text;
    // The hover call counts y from the opposite edge to GreditValueToY, hence the flip: a y of 0
    // is passed as clientH - 1.
    ASSERT_TRUE(g.CurveHoverText(&n, static_cast<int32_t>(std::lround(x)), g.clientH - 1 - static_cast<int32_t>(std::lround(y)), text));
    char want[64];
    std::snprintf(want, sizeof want, "N/A[%d]: %.10lg\r", base + c.shown, c.value);
    EXPECT_EQ(text, want) << c.frame;
  }
  std::string text;
  EXPECT_FALSE(g.CurveHoverText(&n, 5, 5, text));
}

namespace {
// Keeps the last status text so that the test can read it back.
struct StatusLine : GreditHooks {
  std::string text;
  void SetStatusText(SceneDoc&, const char* t) override { text = t; }
};
}  // namespace

TEST_F(GreditPick, FittedScalesPutTheDataBetweenTheCanvasEdges) {
  // Declared before the Gredit that is given it, so it is destroyed after it.
  StatusLine status;
  Gredit g(&doc, 1, 0, status);
  g.graff = 1;
  g.Layout(900, 600);
  g.pxPerFrame = 10, g.timeScroll = 0;
  KeyNode n(&g.context, "N", 4, 0, 255, 200);
  n.AddChannel("A", 7);
  n.AddChannel("B", 8);   // same kind family as A, another kind
  n.AddChannel("C", 1);   // constant above 0
  n.AddChannel("D", 11);  // no finite value
  for (int32_t f = 0; f < 200; ++f) {
    n.C(0).values[static_cast<size_t>(f)] = 30 + 20 * std::sin(f * 0.1);
    n.C(1).values[static_cast<size_t>(f)] = -5 + 0.1 * f;
    n.C(2).values[static_cast<size_t>(f)] = 0.5;
    n.C(3).values[static_cast<size_t>(f)] = std::nan("");
  }
  int32_t first = 0, last = 0;
  // At 10 px a frame, a 900 px layout shows at most about 90 of the 200 frames, so a fit to the
  // visible part differs from one to the whole range.
  first = static_cast<int32_t>(std::floor(g.XToFrame(g.canvasRect.left)));
  last = std::min(199, static_cast<int32_t>(std::ceil(g.XToFrame(g.canvasRect.right))));
  auto range = [&](int32_t c, double& lo, double& hi) {
    lo = 1e300, hi = -1e300;
    for (int32_t f = std::max(first, 0); f <= last; ++f) {
      // The narrowing to float matters: near 50 it can move a value by about 2e-6, which the 1e-12
      // tolerances below would notice.
      const double v = static_cast<float>(n.C(c).values[static_cast<size_t>(f)]);
      lo = std::min(lo, v), hi = std::max(hi, v);
    }
  };
  // Taken before the first fit, to prove later by exact equality that these kinds were left alone.
  const double scale1 = g.chan_scale[1], scale11 = g.chan_scale[11];
  // Without Shift only the clicked channel's kind.
  g.FitChannelScales(&n, 0, &n, 0, 0, false);
  double lo, hi;
  range(0, lo, hi);
  EXPECT_NEAR(g.ValueToHeight(&n, 0, lo), 0.0, 1e-12);
  EXPECT_NEAR(g.ValueToHeight(&n, 0, hi), 1.0, 1e-12);
  EXPECT_EQ(g.chan_scale[1], scale1);
  // With Shift every kind: the constant spans [0, value]; the kind with no finite value keeps its scale.
  g.FitChannelScales(&n, 0, &n, 0, kKeyMkShift, false);
  EXPECT_NEAR(g.ValueToHeight(&n, 2, 0.0), 0.0, 1e-12);
  EXPECT_NEAR(g.ValueToHeight(&n, 2, 0.5), 1.0, 1e-12);
  EXPECT_EQ(g.chan_scale[11], scale11);
  EXPECT_TRUE(std::isfinite(g.ChannelOffset(ChannelKindFamily(11))));
  // Per slot: each kind's largest span fills the height, every slot centred.
  g.FitChannelScales(&n, 1, &n, 1, 0, false);
  double blo, bhi;
  range(1, blo, bhi);
  // A sum of 1 means the slot is centred on 0.5; with the difference of 1 checked next, the ends
  // must be at 0 and 1.
  EXPECT_NEAR(g.ValueToHeight(&n, 1, blo) + g.ValueToHeight(&n, 1, bhi), 1.0, 1e-12);
  EXPECT_NEAR(g.ValueToHeight(&n, 1, bhi) - g.ValueToHeight(&n, 1, blo), 1.0, 1e-12);
  // The whole range reaches frames off the canvas.
  g.FitChannelScales(&n, 0, &n, 1, 0, true);
  EXPECT_NEAR(g.ValueToHeight(&n, 1, static_cast<float>(-5 + 0.1 * 199)), 1.0, 1e-9);

  g.ShowChannelRange(&n, 0);
  double b = 0, t = 0;
  g.ChannelWindow(&n, 0, b, t);
  Str want;
  want.Append("A range: nominal ");
  // Rounding residue under a millionth of the window prints as 0: in a window 40 high, anything
  // below 0.00004.
  auto zeroed = [&](double v) { return std::fabs(v) < std::fabs(t - b) * 1e-6 ? 0.0 : v; };
  // The nominal range leaves out 1/52 of the window at each end, so a window from 0 to 52 would
  // read 1 to 51. The total is the window itself.
  want.AppendDouble(zeroed(b + (t - b) / 52));
  want.Append(" to ");
  want.AppendDouble(zeroed(b + (t - b) * 51 / 52));
  want.Append(", total ");
  want.AppendDouble(b);
  want.Append(" to ");
  want.AppendDouble(t);
  EXPECT_EQ(status.text, want.Text());
}
