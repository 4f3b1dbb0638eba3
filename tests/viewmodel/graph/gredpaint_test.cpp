// What the graph editor draws where: curve strips and key points against a
// numpy replay of the axes, breaks at missing and non-finite samples, the
// grid and tick steps, terminators, the current frame, and track bars over
// exactly the enabled spans.
#include "viewmodel/graph/gredpaint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/pyrun.h"

using namespace zv;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A node with given sampled channels: per channel a kind, values by frame
// from frame 0 (NaN or code 0 where none), key frames and selected keys;
// optionally an on/off channel for the track canvas.
class CurveNode : public ChannelNode {
 public:
  struct Chan {
    int32_t kind;
    std::vector<float> values;
    std::vector<uint8_t> codes;
    std::vector<int32_t> selected;
    int32_t color;
  };
  CurveNode(ChannelContext* ctx, std::vector<Chan> chans) : ChannelNode(ctx), chans(std::move(chans)) {}
  void GetName(Str& out) override { out.Assign("curves"); }
  int32_t Flags() override { return flags; }
  bool HasFlag(int32_t m) override { return (flags & m) != 0; }
  bool IsExpanded(int32_t) override { return true; }
  int32_t NumChannels() override { return static_cast<int32_t>(chans.size()); }
  int32_t ChannelKind(int32_t c) override { return chans[static_cast<size_t>(c)].kind; }
  int32_t DrawnState(int32_t) override { return 1; }
  bool IsDrawn(int32_t, int32_t) override { return true; }
  void GetSelectedKeys(int32_t c, Tab<int32_t>& frames) override {
    frames.SetCount(0);
    for (int32_t f : chans[static_cast<size_t>(c)].selected) frames.Append(f);
  }
  int32_t GetCurves(int32_t first, int32_t last, Tab<ChannelCurve*>& out) override {
    out.SetCount(0);
    for (size_t c = 0; c < chans.size(); ++c) {
      auto* cv = new ChannelCurve;
      cv->Resize(first, last);
      cv->channel = static_cast<int32_t>(c);
      cv->color = chans[c].color;
      for (int32_t f = first; f <= last; ++f) {
        if (f < 0 || f >= static_cast<int32_t>(chans[c].values.size())) continue;
        cv->values[f - first] = chans[c].values[static_cast<size_t>(f)];
        cv->codes[f - first] = chans[c].codes[static_cast<size_t>(f)];
      }
      out.Append(cv);
    }
    return out.Count();
  }
  // Track canvas: channel 0 is on over the spans between its keys.
  bool IsOnOffChannel(int32_t c) override { return c == 0 && !on.empty(); }
  bool IsOnAt(int32_t c, int32_t f) override {
    return c == 0 && f >= 0 && f < static_cast<int32_t>(on.size()) && on[static_cast<size_t>(f)];
  }
  void GetFrameRange(int32_t& a, int32_t& b) override { a = 0, b = static_cast<int32_t>(on.size()) - 1; }

  std::vector<Chan> chans;
  std::vector<bool> on;
  int32_t flags = CHF_GROUP;
};

class GreditPaintTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    Unrecorded(doc, [&] {
      doc.SetInt(0, A_SHOT, 0, SHOT_START);
      doc.SetInt(99, A_SHOT, 0, SHOT_END);
    });
  }
  SceneDoc doc;
};

const char* kCurveRef = R"PY(
import sys
import numpy as np
RANGES = {1: (-1, 0, 1), 7: (-180, 0, 180), 11: (0, 60, 120)}
L, T, R, B, ppf, scroll, scale, off = (float(t) for t in sys.argv[1:9])
kind = int(sys.argv[9])
lo, ref, hi = RANGES[kind]
frac = (ref - lo) / (hi - lo)
for line in sys.stdin:
    f, v = line.split()
    f, v = int(f), float(v)
    x = f * ppf - scroll + L
    n = frac + off + scale * (v - ref) / (hi - lo)
    y = B + (n + 0.02) / 1.04 * (T - B)
    print(repr(x), repr(y))
)PY";

}  // namespace

TEST_F(GreditPaintTest, CurveVerticesAndKeysSitAtTheirFramesAndValues) {
  for (int32_t shift : {0, 1}) {
    Gredit g(&doc, 1, shift);
    g.graff = 1;
    g.Layout(900 << shift, 500 << shift);
    g.pxPerFrame = 7.25 * (1 << shift), g.timeScroll = -20.5;
    // Channel 0 (kind 7) with a hole at 10, a NaN at 20 and a lone sample at 30;
    // keys at 5 (selected) and 15.
    CurveNode::Chan a{7, std::vector<float>(60), std::vector<uint8_t>(60, kCurveValue), {5}, MakeColor(10, 200, 30)};
    for (int32_t f = 0; f < 60; ++f) a.values[static_cast<size_t>(f)] = static_cast<float>(90 * std::sin(f * 0.2));
    a.codes[10] = kCurveNone;
    a.values[20] = kNaN;
    a.codes[29] = a.codes[31] = kCurveNone;
    a.codes[5] = a.codes[15] = kCurveKey;
    for (int32_t f = 40; f < 60; ++f) a.codes[static_cast<size_t>(f)] = kCurveNone;
    CurveNode node(&g.context, {a});
    g.chan_scale[7] = 1.5;
    g.SetChannelOffset(7, -0.125);
    g.valueView[1] = -0.02, g.valueView[3] = 1.02;
    GreditPaintState st;
    GreditDrawList list;
    GreditCurves(g, &node, st, list);
    // Strips: 0-9, 11-19, 21-28, 30 (a stub), 32-39; then the two key batches.
    std::vector<std::pair<int32_t, int32_t>> want = {{0, 9}, {11, 19}, {21, 28}, {30, 30}, {32, 39}};
    std::vector<const GreditDraw*> strips;
    for (const GreditDraw& d : list.items)
      if (d.kind == GreditDrawKind::Strip) strips.push_back(&d);
    ASSERT_EQ(strips.size(), want.size());
    std::ostringstream in;
    std::vector<std::pair<double, double>> got;
    for (size_t s = 0; s < strips.size(); ++s) {
      const int32_t n = want[s].second - want[s].first + 1;
      ASSERT_EQ(strips[s]->count, n == 1 ? 2 : n) << s;
      for (int32_t i = 0; i < n; ++i) {
        in << want[s].first + i << ' ' << std::setprecision(17) << a.values[static_cast<size_t>(want[s].first + i)] << '\n';
        got.emplace_back(list.X(*strips[s], i), list.Y(*strips[s], i));
      }
      if (n == 1) {
        EXPECT_EQ(list.X(*strips[s], 1), list.X(*strips[s], 0) + 1);  // a one-frame stub, not a dot
        EXPECT_EQ(list.Y(*strips[s], 1), list.Y(*strips[s], 0));
      }
      EXPECT_EQ(strips[s]->color, a.color);
    }
    // The keys: the selected one larger and in the selected-key colour.
    std::vector<const GreditDraw*> keys;
    for (const GreditDraw& d : list.items)
      if (d.kind == GreditDrawKind::Points) keys.push_back(&d);
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0]->count, 1);
    EXPECT_EQ(keys[0]->color, a.color);
    EXPECT_FLOAT_EQ(keys[0]->width, 4.5f * g.lineScale);
    EXPECT_EQ(keys[1]->color, PrefColor(PREFCOLOR_GRED_SELECTED_KEYS));
    EXPECT_FLOAT_EQ(keys[1]->width, 6.0f * g.lineScale);
    for (int32_t f : {15, 5}) {
      in << f << ' ' << std::setprecision(17) << a.values[static_cast<size_t>(f)] << '\n';
    }
    got.emplace_back(list.X(*keys[0], 0), list.Y(*keys[0], 0));
    got.emplace_back(list.X(*keys[1], 0), list.Y(*keys[1], 0));
    // The numpy replay of the time and value axes.
    const std::string inPath = File("curve.txt");
    FILE* fp = std::fopen(inPath.c_str(), "wb");
    ASSERT_NE(fp, nullptr);
    const std::string text = in.str();
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);
    std::ostringstream args;
    args.precision(17);
    args << g.canvasRect.left << ' ' << g.canvasRect.top << ' ' << g.canvasRect.right << ' ' << g.canvasRect.bottom << ' '
         << g.pxPerFrame << ' ' << g.timeScroll << ' ' << 1.5 << ' ' << -0.125 << ' ' << 7 << " < '" << inPath << "'";
    int status = 0;
    const std::string ref = RunPythonWith("/usr/bin/python3", kCurveRef, args.str(), &status);
    ASSERT_EQ(status, 0) << ref;
    std::istringstream lines(ref);
    for (size_t i = 0; i < got.size(); ++i) {
      double x = 0, y = 0;
      ASSERT_TRUE(lines >> x >> y) << i;
      // Vertices are floats: within a thousandth of a pixel.
      EXPECT_NEAR(got[i].first, x, 1e-3) << i;
      EXPECT_NEAR(got[i].second, y, 1e-3) << i;
    }
  }
}

TEST_F(GreditPaintTest, AZeroHeightRangeDoesNotDivideByZero) {
  // Kind 5 spans the mean world size of the scene's objects: 0 without any.
  SceneDoc empty;
  Gredit g(&empty, 1, 0);
  g.Layout(800, 400);
  CurveNode::Chan a{5, {1.0f, 2.0f, 3.0f}, {1, 1, 1}, {}, 0xFF};
  CurveNode node(&g.context, {a});
  for (float v : {0.0f, 1.0f, -3.0f}) EXPECT_TRUE(std::isfinite(GreditValueToY(g, &node, 0, v))) << v;
  double b = 0, t = 0;
  g.ChannelWindow(&node, 0, b, t);
  EXPECT_TRUE(std::isfinite(b) && std::isfinite(t));
}

TEST(GreditSteps, GridAndTickSteps) {
  struct Case {
    double ppf;
    int32_t shift, minor, major;
  } grid[] = {{100, 0, 1, 10}, {50, 0, 1, 10}, {49, 0, 2, 10}, {20, 0, 5, 10}, {50.0 / 7, 0, 10, 100},
              {5, 0, 10, 100}, {2, 0, 50, 100}, {0.5, 0, 100, 1000}, {50, 1, 2, 10}, {0.01, 0, 5000, 10000}};
  for (const Case& c : grid) {
    int32_t l = 0, h = 0;
    GreditGridSteps(c.ppf, c.shift, l, h);
    EXPECT_EQ(l, c.minor) << c.ppf;
    EXPECT_EQ(h, c.major) << c.ppf;
  }
  struct Tick {
    int32_t n, w, label, tick;
  } ticks[] = {{7, 50, 10, 2}, {0, 100, 1, 1}, {10, 0, 1, 1}, {10, 500, 2, 1}, {100, 500, 20, 5},
               {1000, 500, 200, 50}, {30, 1000, 5, 1}, {400, 100, 500, 100}};
  for (const Tick& t : ticks) {
    int32_t label = 0, tick = 0;
    GreditTickSteps(t.n, t.w, label, tick);
    EXPECT_EQ(label, t.label) << t.n << " over " << t.w;
    EXPECT_EQ(tick, t.tick) << t.n << " over " << t.w;
  }
  // Value divisions: spacing at least 50 pixels, else the last pair.
  int32_t t = 0, u = 0;
  GreditValueDivisions(1200, 0, t, u);
  EXPECT_EQ(t, 24);
  EXPECT_EQ(u, 6);
  GreditValueDivisions(599, 0, t, u);
  EXPECT_EQ(t, 10);
  EXPECT_EQ(u, 5);
  GreditValueDivisions(30, 0, t, u);
  EXPECT_EQ(t, 1);
  EXPECT_EQ(u, 1);
}

TEST_F(GreditPaintTest, TerminatorsAndTheCurrentFrame) {
  Gredit g(&doc, 1, 0);
  g.graff = 1;
  g.Layout(1000, 600);  // canvas 306 .. 979
  g.FitTimeRange(false);
  GreditDrawList list;
  GreditTerminators(g, list);
  EXPECT_TRUE(list.items.empty());  // the range fills the canvas
  g.pxPerFrame = 5, g.timeScroll = -40;  // frame 0 at 346, frame 100 at 846
  GreditTerminators(g, list);
  ASSERT_EQ(list.items.size(), 4u);  // two fills, two hatchings
  EXPECT_EQ(list.X(list.items[0], 0), 326);
  EXPECT_EQ(list.X(list.items[0], 1), 346);
  EXPECT_EQ(list.items[0].color, PrefColor(PREFCOLOR_GRED_TERMINATOR_BACK));
  EXPECT_EQ(list.X(list.items[2], 0), 846);
  EXPECT_EQ(list.X(list.items[2], 1), 866);
  list.Clear();
  doc.currentFrame = 40;
  GreditCurrentFrame(g, list);
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(list.X(list.items[0], 0), 545);  // round(546 - 1)
  EXPECT_EQ(list.X(list.items[0], 1), 547);
  EXPECT_EQ(list.items[0].color, PrefColor(PREFCOLOR_LIFETIME_CURRENT));
}

TEST_F(GreditPaintTest, TrackBarsLieExactlyOverTheEnabledSpans) {
  Gredit g(&doc, 1, 0);
  g.graff = 0;
  g.Layout(1000, 600);
  g.pxPerFrame = 6, g.timeScroll = 0;  // frame f at 306 + 6 f
  CurveNode::Chan a{1, std::vector<float>(100, 0.5f), std::vector<uint8_t>(100, kCurveValue), {40}, 0xFF};
  // On over 10-24 and 40-59: keys at each transition.
  std::vector<bool> on(100, false);
  for (int32_t f = 10; f < 25; ++f) on[static_cast<size_t>(f)] = true;
  for (int32_t f = 40; f < 60; ++f) on[static_cast<size_t>(f)] = true;
  for (int32_t f : {10, 25, 40, 60}) a.codes[static_cast<size_t>(f)] = kCurveKey;
  auto* root = new CurveNode(&g.context, {});
  root->flags = CHF_GROUP;
  struct Holder : CurveNode {
    using CurveNode::CurveNode;
    ChannelNode* kid = nullptr;
    int32_t NumChildren() override { return 1; }
    ChannelNode* MakeChild(int32_t) override { return kid; }
  };
  Holder top(&g.context, {});
  auto* child = new CurveNode(&g.context, {a});
  child->on = on;
  child->flags = 0;
  top.kid = child;
  delete root;
  g.NumberRows(&top, 0);
  GreditDrawList list;
  DrawTracks(g, &top, list);
  // The channel row (the child's second row) has bars over 10-24 and 40-59.
  std::vector<std::pair<float, float>> spans;
  const float rowTop = static_cast<float>(g.canvasRect.top + 1 - 2 * 18);
  for (const GreditDraw& d : list.items)
    if (d.kind == GreditDrawKind::Rect && d.color == PrefColor(PREFCOLOR_GRED_TRACK_BAR) && list.Y(d, 1) <= rowTop &&
        list.Y(d, 0) >= rowTop - 18)
      spans.emplace_back(list.X(d, 0), list.X(d, 1));
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0], std::make_pair(306.0f + 60, 306.0f + 150));
  EXPECT_EQ(spans[1], std::make_pair(306.0f + 240, 306.0f + 360));
  // Key glyphs of the 16-pixel sheet at the four key frames (306 + 6 f), the
  // selected one (40) with the selected glyph (base 32 + 4) on the channel's row.
  std::map<int32_t, std::vector<int32_t>> glyphs;  // x -> icons
  for (const GreditDraw& d : list.items)
    if (d.kind == GreditDrawKind::Icon && d.sheet == kGredIcons16)
      glyphs[static_cast<int32_t>(list.X(d, 0))].push_back(d.icon);
  for (int32_t f : {10, 25, 40, 60}) {
    ASSERT_EQ(glyphs.count(306 + 6 * f), 1u) << f;
    const std::vector<int32_t>& icons = glyphs[306 + 6 * f];
    const bool sel = std::find(icons.begin(), icons.end(), 36) != icons.end();
    EXPECT_EQ(sel, f == 40) << f;
    for (int32_t i : icons) EXPECT_TRUE(i == 32 || i == 36) << f << ": " << i;
  }
  EXPECT_EQ(glyphs.size(), 4u);
}

// Key glyphs: a frame only unselected is the direction's base (32, 33 forward,
// 34 backward), only selected base + 4, in both base + 8; on a compact axis
// (at most 6.5 pixels a frame) consecutive frames of one glyph make a run: the
// glyph at both ends, the stretched middle (icon | 0x13) scaled to the run's
// width over 16 pixels, and the end marks (icon | 0xC) at both ends.
TEST_F(GreditPaintTest, KeyGlyphsMergeSelectionAndRunsStretch) {
  struct Case {
    double ppf;
    int32_t direction;
    std::vector<int32_t> unsel, sel;
    std::vector<std::pair<int32_t, double>> want;  // icon, x (306 + ppf f) in order
    double stretch;                                // the middle's x scale, 0: none
  } cases[] = {
      {20, 0, {3, 5}, {5, 7}, {{32, 366}, {40, 406}, {36, 446}}, 0},
      {20, 1, {4}, {}, {{33, 386}}, 0},
      {20, -1, {}, {4}, {{38, 386}}, 0},
      // Compact: 3, 4, 5 unselected make one run; 6 selected starts another.
      {5, 0, {3, 4, 5}, {6}, {{32, 321}, {32, 331}, {51, 326}, {44, 321}, {44, 331}, {36, 336}}, 10.0 / 16},
      // Not compact at 7 pixels: each key its own glyph.
      {7, 0, {3, 4}, {}, {{32, 327}, {32, 334}}, 0},
  };
  for (const Case& c : cases) {
    Gredit g(&doc, 1, 0);
    g.graff = 0;
    g.Layout(1000, 600);
    g.pxPerFrame = c.ppf, g.timeScroll = 0;
    // Channel 0 holds the unselected keys, channel 1 the selected ones.
    std::vector<float> values(20, 0.5f);
    std::vector<uint8_t> codes0(20, kCurveValue), codes1(20, kCurveValue);
    for (int32_t f : c.unsel) codes0[static_cast<size_t>(f)] = kCurveKey;
    for (int32_t f : c.sel) codes1[static_cast<size_t>(f)] = kCurveKey;
    struct Node : CurveNode {
      using CurveNode::CurveNode;
      int32_t direction = 0;
      int32_t TrackDirection() override { return direction; }
    };
    Node node(&g.context, {CurveNode::Chan{1, values, codes0, {}, 0xFF}, CurveNode::Chan{1, values, codes1, c.sel, 0xFF}});
    node.direction = c.direction;
    node.on = std::vector<bool>(20, true);
    node.flags = 0;
    g.NumberRows(&node, 0);
    GreditDrawList list;
    DrawTracks(g, &node, list);
    // The node's own row: the last glyphs drawn.
    std::vector<std::pair<int32_t, double>> got;
    double stretch = 0;
    for (const GreditDraw& d : list.items)
      if (d.kind == GreditDrawKind::Icon && d.sheet == kGredIcons16) {
        got.emplace_back(d.icon, list.X(d, 0));
        if ((d.icon & 0x13) == 0x13) stretch = d.sx;
      }
    ASSERT_GE(got.size(), c.want.size()) << c.ppf;
    got.erase(got.begin(), got.end() - static_cast<std::ptrdiff_t>(c.want.size()));
    EXPECT_EQ(got, c.want) << "ppf " << c.ppf << " direction " << c.direction;
    EXPECT_NEAR(stretch, c.stretch, 1e-6) << c.ppf;
  }
}

TEST_F(GreditPaintTest, HoldStripsOnBothTimeBars) {
  Unrecorded(doc, [&] {
    if (doc.GetSafeType(A_OBJECT, 0, OBJ_AXIS_LOCK) != DT_LIS) {
      const int32_t zero = 0;
      doc.MakeList(DT_INT, &zero, 4, A_OBJECT, 0, OBJ_AXIS_LOCK);
    }
    for (int32_t f = 0; f < 100; ++f) doc.SetInt((f >= 10 && f < 20) || f == 99 ? 0x103 : 0x3, A_OBJECT, 0, OBJ_AXIS_LOCK, f);
  });
  Gredit g(&doc, 1, 0);
  g.Layout(1000, 600);  // canvas 306 .. 979, time bar 284 .. 999
  g.pxPerFrame = 5, g.timeScroll = 0;
  auto strips = [&](bool whole) {
    GreditDrawList list;
    GreditHoldRegions(g, whole, list);
    std::vector<std::pair<float, float>> out;
    for (const GreditDraw& d : list.items) {
      EXPECT_EQ(d.color, PrefColor(PREFCOLOR_LIFETIME_HOLD));
      EXPECT_EQ(list.Y(d, 1) - list.Y(d, 0), 4.0f);  // 4 pixels down from the bar's top
      out.emplace_back(list.X(d, 0), list.X(d, 1));
    }
    return out;
  };
  // The slider: the canvas mapping, clamped to the visible frames (0 .. 135).
  const auto s = strips(false);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0], std::make_pair(306.0f + 50, 306.0f + 100));
  EXPECT_EQ(s[1], std::make_pair(306.0f + 495, 306.0f + 500));
  // The whole-range bar: frame f at (f - 0) x 713 / 100 + 285.
  const auto w = strips(true);
  ASSERT_EQ(w.size(), 2u);
  const double width = g.timeBarRect.right - g.timeBarRect.left - 2;
  EXPECT_NEAR(w[0].first, 10 * width / 100 + g.timeBarRect.left + 1, 1e-3);
  EXPECT_NEAR(w[0].second, 20 * width / 100 + g.timeBarRect.left + 1, 1e-3);
}

TEST_F(GreditPaintTest, KeysAtTheCurrentFrameAreUnderlined) {
  Gredit g(&doc, 1, 0);
  g.graff = 1;
  g.Layout(1000, 600);
  CurveNode::Chan a{1, {0.25f, 0.5f, 1e-7f, 0.75f}, {kCurveValue, kCurveKey, kCurveValue, kCurveKey}, {}, 0xFF};
  CurveNode node(&g.context, {a, a});
  node.chans[1].codes[1] = kCurveValue;  // the second channel has no key at frame 1
  g.NumberRows(&node, 0);
  GreditPaintState st;
  for (int32_t cur : {1, 2}) {
    doc.currentFrame = cur;
    GreditDrawList list;
    GreditNodeList(g, &node, st, list);
    GreditNumberZone(g, &node, st, list);
    std::vector<std::pair<std::string, bool>> texts;
    for (const GreditDraw& d : list.items)
      if (d.kind == GreditDrawKind::Text && d.text != ":") texts.emplace_back(d.text, d.underline);
    // Node row name, two channel names, then the two numbers.
    ASSERT_EQ(texts.size(), 5u) << cur;
    EXPECT_EQ(texts[1].second, cur == 1);
    EXPECT_FALSE(texts[2].second);
    if (cur == 1) {
      EXPECT_EQ(texts[3], std::make_pair(std::string("0.5"), true));
      EXPECT_EQ(texts[4], std::make_pair(std::string("0.5"), false));
    } else {
      EXPECT_EQ(texts[3], std::make_pair(std::string("0"), false));  // 1e-7 prints as 0
    }
  }
}
