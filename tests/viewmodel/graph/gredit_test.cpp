// The graph editor's portable half: saved settings through a scene file, the
// region layout and the two axes against an independent numpy replay, time
// fitting and clamping, row and tag numbering, and the upgrade of older
// scenes' scratch records.
#include "viewmodel/graph/gredit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/pyrun.h"
#include "viewmodel/base/vucache.h"
#include "viewmodel/base/uistate.h"
#include "commands/menucmd.h"

using namespace zv;

namespace {

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A small tree of our own: each node has a kind per channel and its own
// expanded, drawn and selected answers.
class FakeNode : public ChannelNode {
 public:
  FakeNode(ChannelContext* ctx, std::vector<int32_t> kinds, bool expanded, int32_t flags = 0, bool selected = false)
      : ChannelNode(ctx), kinds(std::move(kinds)), expanded(expanded), flags(flags), selected(selected) {}
  void GetName(Str& out) override { out.Assign("fake"); }
  int32_t Flags() override { return flags; }
  bool HasFlag(int32_t m) override { return (flags & m) != 0; }
  bool IsSelected() override { return selected; }
  bool IsExpanded(int32_t) override { return expanded; }
  void SetExpanded(int32_t, bool on) override { expanded = on; }
  int32_t NumChildren() override { return static_cast<int32_t>(made.size()); }
  ChannelNode* MakeChild(int32_t i) override { return made[static_cast<size_t>(i)]; }
  int32_t NumChannels() override { return static_cast<int32_t>(kinds.size()); }
  bool IsChannelPresent(int32_t c) override { return kinds[static_cast<size_t>(c)] >= 0; }
  int32_t ChannelKind(int32_t c) override { return kinds[static_cast<size_t>(c)]; }
  bool IsDrawn(int32_t, int32_t) override { return true; }
  FakeNode* Add(FakeNode* n) {
    made.push_back(n);
    return n;
  }

  std::vector<int32_t> kinds;
  std::vector<ChannelNode*> made;
  bool expanded;
  int32_t flags;
  bool selected;
};

class GreditTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    AppVucTable().Clear();
    ForgetLastClosedGredit();
    MakeScene(doc);
    Unrecorded(doc, [&] { doc.SetInt(10, A_SHOT, 0, SHOT_START); });
    Unrecorded(doc, [&] { doc.SetInt(149, A_SHOT, 0, SHOT_END); });
  }
  void TearDown() override {
    AppVucTable().Clear();
    ForgetLastClosedGredit();
    DocTest::TearDown();
  }
  SceneDoc doc;
};

// Every setting set away from its default, with doubles that a short text
// form would not keep.
void SetOddValues(Gredit& g, int32_t seed) {
  g.graff = 1, g.canvas_mode = 6, g.yard_mode = 13, g.show_number_zone = 0, g.sort_alpha = 3;
  g.only_selected = 1, g.show_selected_nodes = 0, g.show_time_slider = 0, g.squish = 2, g.color_bkg = 0;
  g.snap_grid = 0, g.toolbox_mode = 1, g.timerange_mode = 1;
  g.actShot_ruid = -1234567890123LL - seed;
  g.gutterX = g.S(250 + seed), g.numZoneWid = g.S(77), g.xOffset = g.S(-9), g.yOffset = g.S(-54 - seed);
  g.pxPerFrame = 1.0 / 3.0 + seed, g.timeScroll = 0.1 + 0.2 + seed;
  g.shotRanges = {{77, 0.1 + 0.2, -1e-300}, {-5, 1.0 / 7.0, 123456.789}};
  for (int32_t i = 0; i < kGreditUnitKinds; ++i) g.chan_scale[i] = std::exp(0.37 * i - 3) + seed;
  g.chan_offset = {0.0, -0.0, 1.0 / 9.0, 5e-324, -2.5e17};
}

// The defaults of the settings a view entry can hold (at DPI shift 0).
void ExpectDefaultSettings(const Gredit& g, const SceneDoc& doc) {
  EXPECT_EQ(g.graff, PrefInt(PREF_startInGraph, 0) ? 1 : 0);
  EXPECT_EQ(g.canvas_mode, 1);
  EXPECT_EQ(g.yard_mode, 10);
  EXPECT_EQ(g.show_number_zone, 1);
  EXPECT_EQ(g.sort_alpha, std::clamp(UiState(doc).sort_alpha, 0, 3));
  EXPECT_EQ(g.squish, 0);
  EXPECT_EQ(g.toolbox_mode, 2);
  EXPECT_EQ(g.timerange_mode, 0);
  EXPECT_EQ(g.gutterX, 306);
  EXPECT_EQ(g.numZoneWid, 100);
  EXPECT_EQ(g.yOffset, 0);
  for (double s : g.chan_scale) EXPECT_EQ(s, 1.0);
}

}  // namespace

// ---------------------------------------------------------------- settings

TEST_F(GreditTest, EverySettingRoundTripsBitExactPerInstanceThroughAScene) {
  for (int32_t shift : {0, 1}) {
    AppVucTable().Clear();
    Gredit a(&doc, 0, shift), b(&doc, 2, shift);
    SetOddValues(a, 0);
    SetOddValues(b, 5);
    b.graff = 0;
    for (Gredit* g : {&a, &b}) g->Layout(1000, 700);
    a.pxPerFrame = 1.0 / 3.0, a.timeScroll = 0.1 + 0.2;  // after the layout: the time zoom is relative to the canvas
    VucEntry* ea = VucAttach(kGreditVucId, 0, 0, nullptr);
    VucEntry* eb = VucAttach(kGreditVucId, 2, 1, nullptr);
    a.SaveSettings(*ea);
    b.SaveSettings(*eb);
    AppVucTable().VucStore(doc, 0);
    const std::string path = File("gredit.zvj");
    ASSERT_TRUE(WriteScene(doc, path.c_str()));
    SceneDb read;
    ASSERT_TRUE(ReadScene(read, path.c_str()));
    ASSERT_EQ(read.GetSafeCount(A_SCENE, SCENE_VUCACHE), 2);
    for (int32_t k = 0; k < 2; ++k) {
      const Gredit& want = k == 0 ? a : b;
      Str text;
      read.GetString(text, A_SCENE, SCENE_VUCACHE, k);
      VucEntry e;
      ASSERT_TRUE(e.Parse(text.Text(), 0));
      ASSERT_EQ(e.instance, want.instance);
      ForgetLastClosedGredit();
      Gredit g(&doc, e.instance, shift);
      g.LoadSettings(e);
      g.Layout(1000, 700);
      g.ApplyTimeZoom(&e);
      SCOPED_TRACE(testing::Message() << "shift " << shift << " instance " << e.instance);
      EXPECT_EQ(g.graff, want.graff);
      EXPECT_EQ(g.canvas_mode, want.canvas_mode);
      EXPECT_EQ(g.yard_mode, want.yard_mode);
      EXPECT_EQ(g.show_number_zone, want.show_number_zone);
      EXPECT_EQ(g.sort_alpha, want.sort_alpha);
      EXPECT_EQ(g.only_selected, want.only_selected);
      EXPECT_EQ(g.show_selected_nodes, want.show_selected_nodes);
      EXPECT_EQ(g.show_time_slider, want.show_time_slider);
      EXPECT_EQ(g.squish, want.squish);
      EXPECT_EQ(g.color_bkg, want.color_bkg);
      EXPECT_EQ(g.snap_grid, want.snap_grid);
      EXPECT_EQ(g.toolbox_mode, want.toolbox_mode);
      EXPECT_EQ(g.timerange_mode, want.timerange_mode);
      EXPECT_EQ(g.actShot_ruid, want.actShot_ruid);
      EXPECT_EQ(g.gutterX, want.gutterX);
      EXPECT_EQ(g.numZoneWid, want.numZoneWid);
      EXPECT_EQ(g.xOffset, want.xOffset);
      EXPECT_EQ(g.yOffset, want.yOffset);
      // The zoom is stored relative to the canvas: the same canvas gives it back.
      EXPECT_DOUBLE_EQ(g.pxPerFrame, want.pxPerFrame);
      EXPECT_DOUBLE_EQ(g.timeScroll, want.timeScroll);
      ASSERT_EQ(g.shotRanges.size(), want.shotRanges.size());
      for (size_t i = 0; i < g.shotRanges.size(); ++i) {
        EXPECT_EQ(g.shotRanges[i].shot, want.shotRanges[i].shot);
        EXPECT_TRUE(SameBits(g.shotRanges[i].nrm_z, want.shotRanges[i].nrm_z)) << i;
        EXPECT_TRUE(SameBits(g.shotRanges[i].nrm_o, want.shotRanges[i].nrm_o)) << i;
      }
      for (int32_t i = 0; i < kGreditUnitKinds; ++i) EXPECT_TRUE(SameBits(g.chan_scale[i], want.chan_scale[i])) << i;
      ASSERT_EQ(g.chan_offset.size(), want.chan_offset.size());
      for (size_t i = 0; i < g.chan_offset.size(); ++i) EXPECT_TRUE(SameBits(g.chan_offset[i], want.chan_offset[i])) << i;
    }
    // Base pixels in the file: 250 whatever the shift.
    int32_t gx = 0;
    EXPECT_TRUE(ea->GetInt("gutter.x", gx, 0));
    EXPECT_EQ(gx, 250);
  }
}

TEST_F(GreditTest, MissingKeysGiveTheDefaultsAndTheLastClosedEditorsTwelve) {
  VucEntry empty;
  {
    Gredit g(&doc, 1, 0);
    g.LoadSettings(empty);
    ExpectDefaultSettings(g, doc);
    EXPECT_EQ(g.pxPerFrame, 20.0);
    EXPECT_EQ(g.timeScroll, 0.0);
    EXPECT_TRUE(g.chan_offset.empty());
    EXPECT_TRUE(g.shotRanges.empty());
    Gredit h(&doc, 2, 1);
    EXPECT_EQ(h.gutterX, 612);  // 306 base pixels at the high-DPI shift
    g.canvas_mode = 4, g.squish = 1, g.toolbox_mode = 0, g.timerange_mode = 1;
  }
  // The next one opened starts like the last one closed, timerange_mode aside.
  Gredit n(&doc, 3, 0);
  EXPECT_EQ(n.canvas_mode, 4);  // g closes after h
  ForgetLastClosedGredit();
  {
    Gredit g(&doc, 1, 0);
    g.canvas_mode = 4, g.squish = 1, g.toolbox_mode = 0, g.timerange_mode = 1;
  }
  Gredit m(&doc, 3, 0);
  EXPECT_EQ(m.canvas_mode, 4);
  EXPECT_EQ(m.squish, 1);
  EXPECT_EQ(m.toolbox_mode, 0);
  EXPECT_EQ(m.timerange_mode, 0);
}

TEST_F(GreditTest, HostileSavedValuesReadAsTheDefaults) {
  struct Case {
    const char* type;
    const char* key;
    const char* text;
  } cases[] = {
      {"i", "graff", "7"},          {"i", "canvas_mode", "8"},     {"i", "canvas_mode", "-1"},
      {"i", "yard_mode", "9"},      {"i", "yard_mode", "15"},      {"i", "squish", "3"},
      {"i", "toolbox_mode", "99"},  {"i", "timerange_mode", "2"},  {"i", "sort_alpha", "4"},
      {"i", "show_number_zone", "x"}, {"i", "gutter.x", "-5"},     {"i", "gutter.x", "99999999"},
      {"i", "numZoneWid", "0"},     {"i", "yOffset", "40"},        {"d", "chan_scale0", "0"},
      {"d", "chan_scale1", "-2"},   {"d", "chan_scale2", "nan"},   {"d", "chan_scale3", "inf"},
      {"d", "chan_scale4", "1e999"}, {"d", "nrm_z", "-1"},         {"d", "nrm_z", "nan"},
  };
  Gredit ref(&doc, 4, 0);
  ref.Layout(900, 600);
  ref.ApplyTimeZoom(nullptr);
  for (const Case& c : cases) {
    ForgetLastClosedGredit();
    VucEntry e;
    std::string text = "40268 4 1 ";
    text += std::string(c.type) + " " + c.key + " " + c.text;
    ASSERT_TRUE(e.Parse(text.c_str(), 0)) << text;
    Gredit g(&doc, 4, 0);
    g.LoadSettings(e);
    g.Layout(900, 600);
    g.ApplyTimeZoom(&e);
    SCOPED_TRACE(text);
    ExpectDefaultSettings(g, doc);
    EXPECT_EQ(g.pxPerFrame, ref.pxPerFrame);
    EXPECT_EQ(g.timeScroll, ref.timeScroll);
  }
  // Offsets that are not finite read as 0; shot ranges with a zoom that
  // cannot be shown are dropped; a zone wider than the client falls back.
  VucEntry e;
  ASSERT_TRUE(e.Parse("40268 4 1 d chan_offset0 nan d chan_offset1 0.5 l shotrange_shotID0 9 d shotrange_nrm_z0 -3 "
                      "l shotrange_shotID1 10 d shotrange_nrm_z1 0.25 d shotrange_nrm_o1 inf i gutter.x 2000 "
                      "i numZoneWid 400",
                      0));
  Gredit g(&doc, 4, 0);
  g.LoadSettings(e);
  ASSERT_EQ(g.chan_offset.size(), 2u);
  EXPECT_EQ(g.chan_offset[0], 0.0);
  EXPECT_EQ(g.chan_offset[1], 0.5);
  ASSERT_EQ(g.shotRanges.size(), 1u);
  EXPECT_EQ(g.shotRanges[0].shot, 10);
  EXPECT_EQ(g.shotRanges[0].nrm_z, 0.25);
  EXPECT_EQ(g.shotRanges[0].nrm_o, 0.0);
  g.Layout(900, 600);
  EXPECT_EQ(g.gutterX, 306);
  EXPECT_EQ(g.numZoneWid, 100);
  // The same widths fit a wider client and are kept.
  Gredit w(&doc, 4, 0);
  w.LoadSettings(e);
  w.Layout(2400, 600);
  EXPECT_EQ(w.gutterX, 2000);
  EXPECT_EQ(w.numZoneWid, 400);
}

TEST_F(GreditTest, ModeScratchAndTrackerGroupOpenScratch) {
  const int32_t openId = static_cast<int32_t>(0x4778FE05u);
  EXPECT_EQ(doc.FindScratch(openId, A_TRACKER), nullptr);
  {
    Gredit g(&doc, 5, 0);
    EXPECT_EQ(doc.GetScratchValue(openId, A_TRACKER), 1);
    g.graff = 1;
    g.StoreModeScratch();
  }
  doc.SetScratchValue(openId, 0, A_TRACKER);  // the user closed the group: kept
  Gredit h(&doc, 5, 0);
  EXPECT_EQ(h.graff, 1);
  EXPECT_EQ(doc.GetScratchValue(openId, A_TRACKER), 0);
}

TEST(GreditInstances, LowestFreeNumberThenSixty) {
  std::vector<int32_t> got;
  for (int32_t i = 0; i < 61; ++i) got.push_back(TakeFloatingInstance());
  for (int32_t i = 0; i < 59; ++i) EXPECT_EQ(got[static_cast<size_t>(i)], i + 1);
  EXPECT_EQ(got[59], 60);
  EXPECT_EQ(got[60], 60);
  ReleaseFloatingInstance(7);
  EXPECT_EQ(TakeFloatingInstance(), 7);
  for (int32_t i = 1; i <= 60; ++i) ReleaseFloatingInstance(i);
  EXPECT_EQ(FloatingInstanceMask(), 0u);
  EXPECT_EQ(TakeFloatingInstance(), 1);
  ReleaseFloatingInstance(1);
}

TEST(GreditWheel, FortyUnitTurnsAccumulate) {
  EXPECT_EQ(Gredit::WheelNotches(40), 0);
  EXPECT_EQ(Gredit::WheelNotches(40), 0);
  EXPECT_EQ(Gredit::WheelNotches(40), 1);
  EXPECT_EQ(Gredit::WheelNotches(-240), -2);
  EXPECT_EQ(Gredit::WheelNotches(0), 0);
}

// ---------------------------------------------------------------- axes against numpy

namespace {

// The layout and both axes of the graph editor, replayed independently.
const char* kAxesRef = R"PY(
import sys
import numpy as np

def rnd(x):
    return float(np.copysign(np.floor(abs(x) + 0.5), x))

RANGES = {0: (0, 0, 1), 1: (-1, 0, 1), 2: (-0.1, 0, 0.1), 4: (0, 0, 5), 7: (-180, 0, 180),
          8: (-2, 0, 2), 9: (0, 0, 90), 11: (0, 60, 120)}
SLOT = {0: 0, 1: 1, 2: 1, 4: 4, 7: 7, 8: 7, 9: 7, 11: 11}
out = []
for line in open(sys.argv[1]):
    v = line.split()
    if not v:
        continue
    W, H, s, tbm, graff, nz, g, nzw = (int(t) for t in v[:8])
    ppf, scroll = float(v[8]), float(v[9])
    first, last = int(v[10]), int(v[11])
    kind, scale, off = int(v[12]), float(v[13]), float(v[14])
    S = lambda b: b << s
    th = S(72) if tbm == 2 else S(28) if tbm == 1 else S(6)
    canvas = [g, (H - S(20) if graff else H) - 1, W - S(20) - 1, th]
    nodelist = [S(12), H - 1, g - S(6) - 1, th]
    if graff and nz:
        zone = [g - S(6) - 1 - nzw, H - 1, g - S(6) - 1, th]
        nodelist[2] = zone[0] - 1 - S(6) - 1
    else:
        zone = [1 << 30, 1 << 30, -(1 << 30), -(1 << 30)]
    tbar = [g - S(22), th - 1, W - 1, th - S(28)]
    if tbm == 0:
        tbar = [tbar[0], tbar[1] - S(200), tbar[2], tbar[3] - S(200)]
    L, R = canvas[0], canvas[2]
    frames = [first - 2, first, (first + last) / 2 + 0.25, last + 1]
    xs = [f * ppf - scroll + L for f in frames]
    fx = [(x + scroll - L) / ppf for x in (L, R, 123.25)]
    vis = (rnd((scroll + R - L) / ppf) - rnd(scroll / ppf) + 1) * ppf
    clamped = rnd(max(first * ppf, rnd(min(scroll + vis, (last + 1) * ppf)) - vis))
    if R - L > 0:
        fit = (R - L) / (last - first + 1)
        fitscroll = rnd(first * fit)
    else:  # no canvas: the zoom is kept
        fit, fitscroll = ppf, clamped
    lo, ref, hi = RANGES[kind]
    frac = (ref - lo) / (hi - lo)
    o = off if SLOT[kind] == 1 else 0.0
    heights = [frac + o + scale * (val - ref) / (hi - lo) for val in (lo, ref, hi, 0.3 * lo + 0.7 * hi)]
    bottom = (-0.02 - frac - o) * (hi - lo) / scale + ref
    top = (1.02 - frac - o) * (hi - lo) / scale + ref
    nums = canvas + nodelist + zone + tbar
    reals = xs + fx + [clamped, fit, fitscroll] + heights + [bottom, top]
    out.append(" ".join(str(n) for n in nums) + " | " + " ".join(repr(float(r)) for r in reals))
print("\n".join(out))
)PY";

}  // namespace

TEST_F(GreditTest, LayoutAndAxesMatchANumpyReplay) {
  struct In {
    int32_t W, H, s, tbm, graff, nz, g, nzw;
    double ppf, scroll;
    int32_t first, last, kind;
    double scale, off;
  };
  std::vector<In> cases;
  const int32_t sizes[][2] = {{400, 300}, {801, 577}, {1366, 768}, {1920, 1080}, {3840, 2160}};
  const double zooms[] = {0.37, 1.0, 20.0, 133.5};
  const double scrolls[] = {-50.0, 0.0, 1234.5};
  const int32_t kinds[] = {0, 1, 2, 4, 7, 8, 9, 11};
  int32_t n = 0;
  for (const auto& sz : sizes)
    for (int32_t s = 0; s < 2; ++s)
      for (int32_t tbm = 0; tbm < 3; ++tbm)
        for (double z : zooms)
          for (double sc : scrolls) {
            const int32_t graff = n % 2, nz = (n / 2) % 2;
            const int32_t first = (n * 37) % 200 - 20, last = first + (n * 53) % 900;
            cases.push_back({sz[0], sz[1], s, tbm, graff, nz, (150 + n % 100) << s, (60 + n % 30) << s, z, sc,
                             first, last, kinds[n % 8], 0.25 + (n % 7) * 0.6, (n % 5) * 0.125 - 0.25});
            ++n;
          }
  std::ostringstream in;
  in.precision(17);
  for (const In& c : cases)
    in << c.W << ' ' << c.H << ' ' << c.s << ' ' << c.tbm << ' ' << c.graff << ' ' << c.nz << ' ' << c.g << ' '
       << c.nzw << ' ' << c.ppf << ' ' << c.scroll << ' ' << c.first << ' ' << c.last << ' ' << c.kind << ' '
       << c.scale << ' ' << c.off << '\n';
  const std::string inPath = File("axes.txt");
  {
    FILE* f = std::fopen(inPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string t = in.str();
    std::fwrite(t.data(), 1, t.size(), f);
    std::fclose(f);
  }
  int status = 0;
  const std::string ref = RunPythonWith("/usr/bin/python3", kAxesRef, "'" + inPath + "'", &status);
  ASSERT_EQ(status, 0) << ref;
  std::istringstream lines(ref);
  std::string line;
  size_t k = 0;
  for (; std::getline(lines, line) && k < cases.size(); ++k) {
    const In& c = cases[k];
    SCOPED_TRACE(testing::Message() << "case " << k << ": " << line);
    // The scene's shot range and the node's channel.
    Unrecorded(doc, [&] { doc.SetInt(c.first, A_SHOT, 0, SHOT_START); });
    Unrecorded(doc, [&] { doc.SetInt(c.last, A_SHOT, 0, SHOT_END); });
    Gredit g(&doc, 1, c.s);
    g.graff = c.graff, g.show_number_zone = c.nz, g.gutterX = c.g, g.numZoneWid = c.nzw, g.toolbox_mode = c.tbm;
    g.Layout(c.W, c.H);
    g.pxPerFrame = c.ppf, g.timeScroll = c.scroll;
    FakeNode node(&g.context, {c.kind}, true);
    g.chan_scale[c.kind] = c.scale;
    g.SetChannelOffset(1, c.off);
    std::istringstream v(line);
    auto rect = [&](const GreditRect& r, const char* what) {
      int32_t a, b, cc, d;
      v >> a >> b >> cc >> d;
      EXPECT_EQ(r, (GreditRect{a, b, cc, d})) << what;
    };
    rect(g.canvasRect, "canvas");
    rect(g.nodeListRect, "node list");
    rect(g.numberZoneRect, "number zone");
    rect(g.timeBarRect, "time bar");
    std::string bar;
    v >> bar;
    ASSERT_EQ(bar, "|");
    auto real = [&](double got, const char* what) {
      double want = 0;
      v >> want;
      EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want))) << what;
    };
    const double frames[] = {c.first - 2.0, static_cast<double>(c.first), (c.first + c.last) * 0.5 + 0.25, c.last + 1.0};
    for (double f : frames) real(g.FrameToX(f), "x of frame");
    const double xs[] = {static_cast<double>(g.canvasRect.left), static_cast<double>(g.canvasRect.right), 123.25};
    for (double x : xs) real(g.XToFrame(x), "frame of x");
    g.ClampTimeScroll();
    double want = 0;
    v >> want;
    EXPECT_EQ(g.timeScroll, want) << "clamped scroll";
    g.FitTimeRange(false);
    real(g.pxPerFrame, "fitted zoom");
    v >> want;
    EXPECT_EQ(g.timeScroll, want) << "fitted scroll";
    double lo = 0, ref0 = 0, hi = 1, frac = 0;
    ChannelKindRange(doc, c.kind, lo, ref0, hi, frac);
    for (double val : {lo, ref0, hi, 0.3 * lo + 0.7 * hi}) real(g.ValueToHeight(&node, 0, val), "height");
    double bottom = 0, top = 0;
    g.ChannelWindow(&node, 0, bottom, top);
    real(bottom, "window bottom");
    real(top, "window top");
  }
  EXPECT_EQ(k, cases.size());
}

// ---------------------------------------------------------------- fitting and clamping

class MainBar : public GreditHooks {
 public:
  bool MainTimeBarWidth(SceneDoc&, int32_t& w) override {
    w = 700;
    return true;
  }
};

TEST_F(GreditTest, FittingAndClampingCases) {
  Gredit g(&doc, 1, 0);
  g.Layout(1000, 600);  // canvas 306 .. 979
  const int32_t cw = 979 - 306;
  // One frame fills the canvas.
  Unrecorded(doc, [&] { doc.SetInt(42, A_SHOT, 0, SHOT_START); });
  Unrecorded(doc, [&] { doc.SetInt(42, A_SHOT, 0, SHOT_END); });
  g.FitTimeRange(false);
  EXPECT_EQ(g.pxPerFrame, cw);
  EXPECT_EQ(g.timeScroll, std::round(42.0 * cw));
  // A range narrower than the canvas keeps its first frame at the left edge.
  Unrecorded(doc, [&] { doc.SetInt(0, A_SHOT, 0, SHOT_START); });
  Unrecorded(doc, [&] { doc.SetInt(9, A_SHOT, 0, SHOT_END); });
  g.pxPerFrame = 20, g.timeScroll = 300;
  g.ClampTimeScroll();
  EXPECT_EQ(g.timeScroll, 0);
  EXPECT_EQ(g.FrameToX(0), g.canvasRect.left);
  // A wider one: the last frame's right edge stops at the right edge.
  Unrecorded(doc, [&] { doc.SetInt(999, A_SHOT, 0, SHOT_END); });
  g.timeScroll = 1e9;
  g.ClampTimeScroll();
  // The visible width in whole frames plus one: (34 + 1) x 20 pixels.
  EXPECT_EQ(g.timeScroll, 1000 * 20 - 700);
  g.timeScroll = -1e9;
  g.ClampTimeScroll();
  EXPECT_EQ(g.timeScroll, 0);
  // SetFrameAtX puts the frame's left edge at x, then clamps.
  g.SetFrameAtX(500, 600);
  EXPECT_EQ(g.FrameToX(500), 600);
  // Empty scene: no shot shows frame 0 only.
  SceneDoc empty;
  Gredit e(&empty, 1, 0);
  e.Layout(1000, 600);
  int32_t first = -1, last = -1;
  e.FrameRange(first, last, false);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 0);
  e.FitTimeRange(true);
  EXPECT_EQ(e.pxPerFrame, cw);
  // Locked to the main time bar: its scale and offset are the document's.
  MainBar bar;
  Gredit locked(&doc, 1, 0, bar);
  locked.Layout(1000, 600);
  Unrecorded(doc, [&] { doc.SetInt(100, A_SHOT, 0, SHOT_START); });
  Unrecorded(doc, [&] { doc.SetInt(199, A_SHOT, 0, SHOT_END); });
  locked.lockTimeToMain = 1;
  locked.FitTimeRange(false);
  EXPECT_EQ(MenuStateOf(doc).tbarScale, 7.0);
  EXPECT_EQ(MenuStateOf(doc).tbarOffset, -700);
  EXPECT_EQ(locked.FrameToX(150), 350.0);
  EXPECT_EQ(locked.XToFrame(350), 150.0);
  MenuStateOf(doc).tbarOffset = 50;  // past the start: held at 0
  locked.ClampTimeScroll();
  EXPECT_EQ(MenuStateOf(doc).tbarOffset, 0);
  MenuStateOf(doc).tbarOffset = -5000;  // past the end: the last frame's right edge at the canvas's right
  locked.ClampTimeScroll();
  EXPECT_EQ(MenuStateOf(doc).tbarOffset, static_cast<int32_t>(std::round(979 - 200 * 7.0)));
  // All shots merged: the smallest start and the largest end.
  Unrecorded(doc, [&] { doc.SetInt(3, A_SHOT, 0, SHOT_START); });
  g.timerange_mode = 1;
  g.FrameRange(first, last, false);
  EXPECT_EQ(first, 3);
  EXPECT_EQ(last, 199);
}

TEST_F(GreditTest, PerShotTimeViewsFollowTheActiveShot) {
  // A second shot; the editor remembers each shot's view relative to the canvas.
  Gredit g(&doc, 1, 0);
  g.Layout(1000, 600);
  g.FitTimeRange(false);
  ASSERT_EQ(doc.GetSafeType(A_SHOT, 0, SHOT_RUID), DT_LONGID);
  const int64_t r0 = doc.GetLongId(A_SHOT, 0, SHOT_RUID);
  g.actShot_ruid = r0;
  g.pxPerFrame = 3.5, g.timeScroll = 70;
  // Moving to an unknown RUID (no row) fits.
  g.SwitchShotTimeView(r0 + 999, r0 + 998);
  EXPECT_EQ(g.pxPerFrame, (979.0 - 306) / 140);
  g.pxPerFrame = 3.5, g.timeScroll = 70;
  g.shotRanges = {{r0 + 5, 0.01, 2.0}};
  // The active shot is the old one: nothing changes.
  g.SwitchShotTimeView(r0, r0 + 5);
  EXPECT_EQ(g.pxPerFrame, 3.5);
  // From a shot no longer active (its row found): stored, and the new one's restored.
  doc.activeShot = 1;  // no such row; the old shot is row 0
  g.SwitchShotTimeView(r0, r0 + 5);
  ASSERT_EQ(g.shotRanges.size(), 2u);
  EXPECT_EQ(g.shotRanges[1].shot, r0);
  EXPECT_EQ(g.shotRanges[1].nrm_z, 3.5 / 673);
  EXPECT_EQ(g.shotRanges[1].nrm_o, 20.0);
  EXPECT_EQ(g.pxPerFrame, 6.73);
  EXPECT_EQ(g.timeScroll, 6.73 * 2.0);
  doc.activeShot = 0;
}

// ---------------------------------------------------------------- rows and tags

TEST_F(GreditTest, RowsTagsAndTheDrawnSet) {
  Gredit g(&doc, 1, 0);
  GreditContext& ctx = g.context;
  auto* root = new FakeNode(&ctx, {}, true);
  FakeNode* a = root->Add(new FakeNode(&ctx, {0, 1, -1}, true));   // two listed channels
  FakeNode* a1 = a->Add(new FakeNode(&ctx, {4}, false));            // closed: its children are not numbered
  a1->Add(new FakeNode(&ctx, {7}, true));
  FakeNode* b = root->Add(new FakeNode(&ctx, {9, 11}, false, CHF_SELECT, true));  // closed but selected
  FakeNode* b1 = b->Add(new FakeNode(&ctx, {2}, true));
  EXPECT_EQ(g.NumberRows(root, 0), 6);
  EXPECT_EQ(root->firstRow, 0);
  EXPECT_EQ(a->firstRow, 1);
  EXPECT_EQ(a1->firstRow, 4);
  EXPECT_EQ(a1->endRow, 5);
  EXPECT_EQ(a->endRow, 5);
  EXPECT_EQ(b->firstRow, 5);
  EXPECT_EQ(b->endRow, 6);
  EXPECT_EQ(root->endRow, 6);
  // Tags: a1 is outside the drawn set (closed, not selected), b inside (selected).
  EXPECT_EQ(g.NumberNodeTags(root, 1), 6);
  EXPECT_EQ(root->nodeTag, 1);
  EXPECT_EQ(a->nodeTag, 2);
  EXPECT_EQ(a1->nodeTag, 3);
  EXPECT_EQ(b->nodeTag, 4);
  EXPECT_EQ(b1->nodeTag, 5);
  EXPECT_EQ(g.FindNodeByTag(root, 5), b1);
  EXPECT_EQ(g.FindNodeByTag(root, 3), a1);
  EXPECT_EQ(g.FindNodeByTag(root, 99), nullptr);
  g.show_selected_nodes = 0;
  EXPECT_FALSE(g.InDrawnSet(b));
  EXPECT_EQ(g.NumberNodeTags(root, 1), 5);
  // Zooming the values to [0, 1] keeps every drawn channel's mapping.
  g.show_selected_nodes = 1;
  g.chan_scale[1] = 2.0;
  g.SetChannelOffset(1, 0.25);
  g.ZoomValuesTo(root, 0.0, 1.0);
  EXPECT_NEAR(g.chan_scale[1], 2.0, 1e-12);
  EXPECT_NEAR(g.chan_offset[1], 0.25, 1e-12);
  // Zooming to [0.25, 0.75]: b1 is the last walked of its slot, so the
  // values that stood at those heights now stand at 0 and 1.
  auto valueAt = [&](ChannelNode* n, int32_t c, double h) {
    const double h0 = g.ValueToHeight(n, c, 0.0), h1 = g.ValueToHeight(n, c, 1.0);
    return (h - h0) / (h1 - h0);
  };
  const double va = valueAt(b1, 0, 0.25), vb = valueAt(b1, 0, 0.75);
  g.ZoomValuesTo(root, 0.25, 0.75);
  EXPECT_NEAR(g.ValueToHeight(b1, 0, va), 0.0, 1e-12);
  EXPECT_NEAR(g.ValueToHeight(b1, 0, vb), 1.0, 1e-12);
  // The list wheel stops at the first row and where the last row reaches the bottom.
  g.Layout(800, 72 + 18 * 4 + 1);  // the list region is 72 rows high: four rows visible
  g.WheelList(3, 6);
  EXPECT_EQ(g.yOffset, 0);
  g.WheelList(-10, 6);
  EXPECT_EQ(g.yOffset, -36);
  g.WheelList(-1, 3);
  EXPECT_EQ(g.yOffset, 0);
  delete root;
}

// The first look opens the groups of the selected items: each selected node's
// ancestors, the node itself as it was, and nothing under a group that
// selection does not open.
TEST_F(GreditTest, TheGroupsOfSelectedItemsOpen) {
  GreditContext ctx(&doc);
  auto* root = new FakeNode(&ctx, {}, true);
  FakeNode* objects = root->Add(new FakeNode(&ctx, {}, false, CHF_GROUP));
  FakeNode* camera = objects->Add(new FakeNode(&ctx, {0}, false, CHF_SELECT, true));
  FakeNode* other = objects->Add(new FakeNode(&ctx, {0}, false, CHF_SELECT, false));
  FakeNode* meshes = root->Add(new FakeNode(&ctx, {}, false, CHF_GROUP));
  FakeNode* deep = meshes->Add(new FakeNode(&ctx, {}, false, CHF_GROUP));
  FakeNode* mesh = deep->Add(new FakeNode(&ctx, {0}, false, CHF_SELECT, true));
  FakeNode* lights = root->Add(new FakeNode(&ctx, {}, false, CHF_GROUP));
  lights->Add(new FakeNode(&ctx, {0}, false, CHF_SELECT, false));
  FakeNode* held = root->Add(new FakeNode(&ctx, {}, false, CHF_GROUP | CHF_NOEXPANDSEL));
  FakeNode* heldSub = held->Add(new FakeNode(&ctx, {}, false, CHF_GROUP));
  heldSub->Add(new FakeNode(&ctx, {0}, false, CHF_SELECT, true));
  OpenGroupsOfSelected(root, 1);
  const struct {
    FakeNode* node;
    bool open;
    const char* what;
  } cases[] = {{objects, true, "the selected camera's group"},
               {camera, false, "the selected camera itself"},
               {other, false, "an unselected sibling"},
               {meshes, true, "a selected mesh's grandparent"},
               {deep, true, "a selected mesh's parent"},
               {mesh, false, "the selected mesh itself"},
               {lights, false, "a group without a selected item"},
               {held, false, "a group selection does not open"},
               {heldSub, false, "a group under it"}};
  for (const auto& c : cases) EXPECT_EQ(c.node->expanded, c.open) << c.what;
  held->Child(0)->Child(0);  // the parents own what the walk did not reach
  delete root;
}

// ---------------------------------------------------------------- scratch upgrade

TEST(GreditUpgrade, RecordsOfOlderScenesGainOneKind) {
  struct Case {
    int32_t version;
    bool graph;  // the graph editor's entry (instance 3), else the main window's
    const char* record;
    const char* after;  // null: unchanged
  } cases[] = {
      // 'G','x' on a shot row, this instance: raised.
      {2206, true, "1,4,-1,-1,47780203,1", "1,4,-1,-1,47780303,1"},
      {2205, true, "1,0,-1,-1,47780003,0", "1,0,-1,-1,47780103,0"},
      {2207, true, "1,4,-1,-1,47780203,1", nullptr},
      {2206, true, "1,4,-1,-1,47780204,1", nullptr},  // another instance
      {2206, true, "1,-1,-1,-1,47780203,1", nullptr},  // 'x' on the table node
      {2206, true, "1,4,-1,-1,47780603,1", nullptr},   // kind 6
      {2206, true, "1,4,-1,-1,47780503,1", "1,4,-1,-1,47780603,1"},  // kind 5: the last raised
      {2206, true, "1,4,2,-1,47780203,1", nullptr},    // third index set
      {2206, true, "2,4,-1,-1,47780203,1", nullptr},   // not the shot table
      // 'G','d' and 'G','i' on the table node only.
      {2206, true, "1,-1,-1,-1,47640103,255", "1,-1,-1,-1,47640203,255"},
      {2206, true, "1,-1,-1,-1,47690003,-7", "1,-1,-1,-1,47690103,-7"},
      {2206, true, "1,2,-1,-1,47640103,255", nullptr},
      {2206, true, "1,-1,-1,-1,47630103,1", nullptr},  // the main window's tag in the editor's entry
      {2206, true, "1,4,-1,-1,47780203", nullptr},     // five fields
      {2206, true, "1,4,-1,-1,47780203,1,9", nullptr},  // seven
      {2206, true, "garbage", nullptr},
      // The main window: 'G','c' on a shot row, any low byte.
      {2206, false, "1,3,-1,-1,476301ab,9", "1,3,-1,-1,476302ab,9"},
      {400, false, "1,0,-1,-1,47630000,0", "1,0,-1,-1,47630100,0"},
      {2206, false, "1,-1,-1,-1,47630100,9", nullptr},
      {2206, false, "1,3,-1,-1,47780203,1", nullptr},
      {2207, false, "1,3,-1,-1,476301ab,9", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    VucEntry e;
    e.id = c.graph ? kGreditVucId : VUC_MAIN;
    e.instance = c.graph ? 3 : 0;
    e.SetString("scratch0", c.record);
    e.SetString("scratch1", "1,5,-1,-1,47780003,2");  // a malformed record before it does not stop the rest
    const int32_t n = c.graph ? UpgradeGraphScratch(e, c.version) : UpgradeMainScratch(e, c.version);
    std::string got;
    e.GetString("scratch0", got, "");
    EXPECT_EQ(got, c.after ? c.after : c.record);
    const bool secondRaised = c.graph && c.version <= 2206;
    std::string second;
    e.GetString("scratch1", second, "");
    EXPECT_EQ(second, secondRaised ? "1,5,-1,-1,47780103,2" : "1,5,-1,-1,47780003,2");
    EXPECT_EQ(n, (c.after ? 1 : 0) + (secondRaised ? 1 : 0));
  }
}

TEST_F(GreditTest, TheSceneListIsStoredBackOnlyWhenSomethingChanged) {
  // Three entries: the graph editor's, the main window's and another window's.
  auto store = [&](const std::vector<std::string>& texts) {
    Unrecorded(doc, [&] {
      doc.MakeNode(A_SCENE, SCENE_VUCACHE);
      const int32_t old = doc.GetCount(A_SCENE, SCENE_VUCACHE);
      if (old) doc.DeleteItems(old, A_SCENE, SCENE_VUCACHE, 0);
      for (size_t k = 0; k < texts.size(); ++k)
        doc.SetString(texts[k].c_str(), A_SCENE, SCENE_VUCACHE, static_cast<int32_t>(k));
    });
  };
  auto texts = [&] {
    std::vector<std::string> out;
    Str t;
    for (int32_t k = 0; k < doc.GetCount(A_SCENE, SCENE_VUCACHE); ++k) {
      doc.GetString(t, A_SCENE, SCENE_VUCACHE, k);
      out.emplace_back(t.Text());
    }
    return out;
  };
  VucEntry g, m, o;
  g.id = kGreditVucId, g.instance = 2, g.floating = 1;
  g.SetString("scratch0", "1,0,-1,-1,47780102,1");
  g.SetInt("graff", 1);
  m.id = VUC_MAIN;
  m.SetString("scratch0", "1,0,-1,-1,47630101,1");
  o.id = 40100;
  o.SetString("scratch0", "1,0,-1,-1,47780102,1");
  std::string tg, tm, to;
  g.Format(tg, false), m.Format(tm, false), o.Format(to, false);
  for (int32_t version : {2205, 2206, 2207}) {
    store({tg, tm, to});
    const int32_t n = UpgradeViewScratches(doc, version);
    const std::vector<std::string> after = texts();
    ASSERT_EQ(after.size(), 3u);
    if (version == 2207) {
      EXPECT_EQ(n, 0);
      EXPECT_EQ(after, (std::vector<std::string>{tg, tm, to}));
      continue;
    }
    EXPECT_EQ(n, 2);
    EXPECT_EQ(after[2], to);  // another window's entry is kept byte for byte
    VucEntry back;
    ASSERT_TRUE(back.Parse(after[0].c_str(), 0));
    std::string rec;
    back.GetString("scratch0", rec, "");
    EXPECT_EQ(rec, "1,0,-1,-1,47780202,1");
    int32_t graff = 0;
    EXPECT_TRUE(back.GetInt("graff", graff, 0));
    EXPECT_EQ(graff, 1);
    ASSERT_TRUE(back.Parse(after[1].c_str(), 0));
    back.GetString("scratch0", rec, "");
    EXPECT_EQ(rec, "1,0,-1,-1,47630201,1");
  }
  // Nothing to change at 2206: the list is not touched.
  VucEntry plain;
  plain.id = kGreditVucId;
  plain.SetString("scratch0", "1,0,-1,-1,47780902,1");
  std::string tp;
  plain.Format(tp, false);
  store({tp});
  EXPECT_EQ(UpgradeViewScratches(doc, 2206), 0);
  EXPECT_EQ(texts(), std::vector<std::string>{tp});
}
