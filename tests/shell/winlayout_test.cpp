/*
 * Feeds small XML layouts, built as strings, to the layout functions and compares the resulting
 * rectangles, hides and verdicts with worked values. In most tests Wrap adds the root element and
 * RunPass parses the text, plans it over a given area and sorts the operations into a Pass, where
 * they can be looked up by pane name. The later fixture goes through real files in a temporary
 * folder instead, where Load has to run before Plan so that changed files are noticed. The closing
 * tests tie the shipped layout file to the built-in text and run that text through 384
 * combinations of state, scale and area.
 */
#include "shell/winlayout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "foundation/xml.h"
#include "support/testpaths.h"

namespace {

// A parsed layout document, released at the end of the test.
struct Doc {
  // Given back with Release, not delete. Copying a Doc would release the same node twice, so build
  // each one in place.
  XmlNode* node = new XmlNode;
  // A parse failure is recorded without stopping the test, since the fatal ASSERT macros return
  // from the function and cannot be used in a constructor.
  explicit Doc(const std::string& text) { EXPECT_EQ(node->LoadText(text.data(), text.size()), 1) << text; }
  ~Doc() { node->Release(); }
  XmlNode& operator*() { return *node; }
};

// Sets sizes only. The flags keep the LayoutState defaults, and several tests lean on those:
// playbar, timebar and undo/redo present, panel not docked, normal scale. Changing a size here
// shifts the expected numbers in most tables below.
LayoutState BaseState() {
  LayoutState st;
  st.natural[PANE_TOOLBAR] = {300, 24};
  st.natural[PANE_SUPPORT] = {60, 20};
  st.natural[PANE_PLAYBAR] = {180, 26};
  st.natural[PANE_UNREDO] = {90, 22};
  st.natural[PANE_PANEL] = {250, 600};
  st.natural[PANE_STATUS] = {400, 12};
  st.natural[PANE_ERROR] = {400, 12};
  return st;
}

// Placements of a pass by pane name (the last one wins), hides as a list.
struct Pass {
  bool applied = false;
  std::map<std::string, LayRect> placed;
  std::map<std::string, LaySize> natural;
  std::vector<std::string> hidden;
  // Starts at values no test expects, so a plan that never wrote the content rectangle cannot pass
  // for an empty one at the origin.
  LayRect content{-1, -1, -1, -1};
};

// Parses, plans and sorts the result. Since the maps are keyed by pane, a pane placed twice shows
// up once; a test that cares about duplicates has to count the raw operations, as CoversEveryState
// does.
Pass RunPass(const std::string& xml, const LayoutState& st, LayRect area, bool measure = false) {
  Doc d(xml);
  std::vector<LayoutOp> ops;
  Pass p;
  p.applied = PlanLayout(*d, st, area, measure, ops, &p.content);
  for (const LayoutOp& op : ops) {
    if (op.kind == LayoutOp::PLACE) {
      p.placed[PaneName(op.pane)] = op.rect;
      p.natural[PaneName(op.pane)] = op.natural;
    } else {
      p.hidden.push_back(PaneName(op.pane));
    }
  }
  return p;
}

std::string Wrap(const std::string& body) { return "<winlayout>" + body + "</winlayout>"; }

TEST(WinLayoutTest, PaneNames) {
  const char* names[] = {"toptab",  "timebar",  "content", "panel",  "playbar", "toolbar",
                         "support", "selector", "unredo",  "status", "error"};
  // The table is in the order of the pane constants, so the loop checks both directions of the
  // mapping. A new or moved pane needs the same change here.
  for (int32_t i = 0; i < PANE_COUNT; ++i) {
    EXPECT_EQ(PaneIndex(names[i]), i);
    EXPECT_STREQ(PaneName(i), names[i]);
  }
  // Names are matched with case. "this" is a word of size expressions that means the area, not a
  // pane, so it has no index.
  EXPECT_EQ(PaneIndex("Content"), -1);
  EXPECT_EQ(PaneIndex("this"), -1);
  EXPECT_EQ(PaneIndex(nullptr), -1);
}

TEST(WinLayoutTest, Numbers) {
  // The leading integer counts and whatever follows it is ignored; text without digits gives 0,
  // and leading blanks are skipped.
  const std::pair<const char*, int32_t> cases[] = {{"12", 12}, {"12px", 12}, {"-7", -7}, {"abc", 0}, {"", 0},
                                                   {" 40", 40}};
  for (const auto& [text, want] : cases) EXPECT_EQ(LayoutNumber(text), want) << text;
  // Only sign, digits and a decimal point are read. "1e2" stops at the e and gives 1, and "0x10"
  // stops at the x and gives 0, where strtod would return 100 and 16.
  const std::pair<const char*, double> fracs[] = {{"25", 25}, {"12.5%", 12.5}, {".5", 0.5}, {"-3.25", -3.25},
                                                  {"1e2", 1}, {"0x10", 0}, {"abc", 0}, {"", 0}};
  for (const auto& [text, want] : fracs) EXPECT_DOUBLE_EQ(LayoutFraction(text), want) << text;
}

TEST(WinLayoutTest, SizeExpressions) {
  LayoutState st = BaseState();
  // Kept off the origin so that "this" has to come from width and height; using the right and
  // bottom edges would give 810 by 620.
  const LayRect area{10, 20, 810, 620};  // 800 x 600
  struct Case {
    // Terms apply from left to right to a running width and height, without precedence.
    // "toolbar+support%50" is (300+60, 24+20) halved, 180 by 22, while "toolbar%50+8" halves first
    // and then adds 8 to both, 158 by 20. A plain number counts in both directions, and an unknown
    // name adds nothing.
    const char* expr;
    // Presence drives the ? and ~ operators. "a?b" keeps the total so far if b is present and
    // drops it to zero otherwise; "a~b" does the reverse. Later terms still count: "panel?panel+4"
    // without a panel is 0+4.
    bool unredo, playbar, panel;
    // With high_dpi set, plain numbers double and pane or area sizes do not: "toolbar+8" becomes
    // 300+16 by 24+16.
    int32_t hd;
    LaySize want;
  } cases[] = {
      {"toolbar+support", true, true, false, 0, {360, 44}},
      {"toolbar + support + 8", true, true, false, 0, {368, 52}},
      {"toolbar+support%50", true, true, false, 0, {180, 22}},
      {"toolbar%50+8", true, true, false, 0, {158, 20}},
      {"toolbar%50support", true, true, false, 0, {210, 32}},  // a term right after the digits is added
      {"toolbar+support%50%50", true, true, false, 0, {90, 11}},
      {"support%33", true, true, false, 0, {19, 6}},          // truncated
      {"0-support%50", true, true, false, 0, {-30, -10}},      // truncated toward zero
      {"this-status-error", true, true, false, 0, {0, 576}},
      {"this", true, true, false, 0, {800, 600}},
      {"playbar~playbar", true, true, false, 0, {0, 0}},
      {"playbar~playbar", true, false, false, 0, {0, 0}},
      {"playbar?playbar", true, true, false, 0, {180, 26}},
      {"unredo?unredo", true, true, false, 0, {90, 22}},
      {"unredo?unredo", false, true, false, 0, {0, 0}},
      {"panel?panel+4", true, true, true, 0, {254, 604}},
      {"panel?panel+4", true, true, false, 0, {4, 4}},
      {"toolbar?nosuch", true, true, false, 0, {0, 0}},
      {"toolbar~nosuch", true, true, false, 0, {300, 24}},
      {"nosuch+5", true, true, false, 0, {5, 5}},
      {"+5", true, true, false, 0, {5, 5}},
      {"5--2", true, true, false, 0, {3, 3}},  // an empty term is 0 by 0
      {"", true, true, false, 0, {0, 0}},
      {"10+this", true, true, false, 1, {820, 620}},  // lengths double, panes do not
      {"toolbar+8", true, true, false, 1, {316, 40}},
  };
  for (const Case& c : cases) {
    // The state is shared by all cases, so each field that a case can alter is set again every
    // time round.
    st.unredo = c.unredo;
    st.playbar = c.playbar;
    st.panel_docked = c.panel;
    st.high_dpi = c.hd;
    // An absent pane also reports no size, which is why "playbar~playbar" is 0 by 0 in both cases:
    // dropped when present, zero when absent.
    st.natural[PANE_PLAYBAR] = c.playbar ? BaseState().natural[PANE_PLAYBAR] : LaySize{};
    st.natural[PANE_PANEL] = c.panel ? BaseState().natural[PANE_PANEL] : LaySize{};
    EXPECT_EQ(EvalLayoutSize(st, c.expr, area), c.want) << c.expr;
  }
}

// Limits are inclusive: a width of 1100 satisfies minwidth 1100 but not 1101. Words that are not
// understood, such as panel="maybe" or pref="other", do not block an element.
TEST(WinLayoutTest, Conditions) {
  LayoutState st = BaseState();
  st.room = "Tracker";
  const LayRect area{0, 0, 1100, 700};
  struct Case {
    // A repeated room attribute is a list of alternatives, so one match is enough. The "by" amount
    // is added to the compared size wherever it stands in the tag: 300+700+100 equals the width of
    // 1100 and passes, while 101 makes 1101 and fails.
    const char* attrs;
    // Limits scale too: minwidth 551 asks for 1102 at high DPI, and higherthan 351 asks for 702
    // out of 700.
    int32_t hd;
    bool want;
  } cases[] = {
      {"", 0, true},
      {"minwidth=\"1100\"", 0, true},
      {"minwidth=\"1101\"", 0, false},
      {"minwidth=\"550\"", 1, true},
      {"minwidth=\"551\"", 1, false},
      {"minheight=\"700\"", 0, true},
      {"minheight=\"701\"", 0, false},
      {"panel=\"yes\"", 0, false},
      {"panel=\"no\"", 0, true},
      {"panel=\"maybe\"", 0, true},
      {"playbar=\"yes\"", 0, true},
      {"playbar=\"no\"", 0, false},
      {"unredo=\"no\"", 0, false},
      {"timebar=\"yes\"", 0, true},
      {"room=\"Solver\"", 0, false},
      {"room=\"Solver\" room=\"Tracker\"", 0, true},
      {"room=\"tracker\"", 0, false},
      {"pref=\"rightpanel\"", 0, false},
      {"pref=\"toptime\"", 0, false},
      {"pref=\"other\"", 0, true},
      {"widerthan=\"toolbar+800\"", 0, true},
      {"widerthan=\"toolbar+801\"", 0, false},
      {"widerthan=\"toolbar+700\" by=\"100\"", 0, true},
      {"by=\"101\" widerthan=\"toolbar+700\"", 0, false},
      {"higherthan=\"this\"", 0, true},
      {"higherthan=\"this\" by=\"1\"", 0, false},
      {"higherthan=\"300\"", 1, true},
      {"higherthan=\"351\"", 1, false},
  };
  for (const Case& c : cases) {
    st.high_dpi = c.hd;
    // The condition is tested straight on the element, without a plan. The two children only give
    // the ifelse its regular form.
    Doc d(std::string("<ifelse ") + c.attrs + "><empty/><empty/></ifelse>");
    EXPECT_EQ(LayoutApplies(st, *d, area), c.want) << c.attrs << " hd " << c.hd;
  }
}

TEST(WinLayoutTest, ChoosesFirstApplicableLayout) {
  const std::string xml = Wrap(
      "<Layout minwidth=\"1200\"><window name=\"content\" margin=\"1\"/></Layout>"
      "<Layout><window name=\"content\" margin=\"2\"/></Layout>");
  struct Case {
    // Both the limit and the margins double at high DPI. Width 2399 therefore misses the 1200
    // layout, whose limit is now 2400, and takes the second one with margin 4; at 2400 the first
    // applies with margin 2.
    int32_t width, hd, margin;
  } cases[] = {{1100, 0, 2}, {1200, 0, 1}, {2399, 1, 4}, {2400, 1, 2}};
  for (const Case& c : cases) {
    LayoutState st = BaseState();
    st.high_dpi = c.hd;
    Pass p = RunPass(xml, st, {0, 0, c.width, 800});
    ASSERT_TRUE(p.applied);
    EXPECT_EQ(p.placed["content"], (LayRect{c.margin, c.margin, c.width - c.margin, 800 - c.margin})) << c.width;
  }
  LayoutState st = BaseState();
  // The only Layout does not fit, and elements of other names are no fallback, so the plan reports
  // that nothing applied.
  EXPECT_FALSE(RunPass(Wrap("<Layout minwidth=\"5000\"><empty/></Layout><other/>"), st, {0, 0, 100, 100}).applied);
}

TEST(WinLayoutTest, Splits) {
  struct Case {
    // The sized part keeps its full extent and the gutter comes out of the other one: right, 200
    // pixels, gutter 4 gives 0 to 796 and 800 to 1000. A missing side means left; an unknown side
    // gives both children the whole area. For the size, a nonzero frac beats pixels, and widthof
    // or heightof beats pixels as well.
    const char* attrs;
    // Matters only together with rightpan="yes" on the split: the first child then keeps its 200
    // pixels but moves to the right edge. Adding swap="yes" to that leaves the first child on the
    // right; without the mirroring, swap hands the sized strip to the second child.
    bool right_pan;
    int32_t hd;
    // Looked up by pane, content being the first child and status the second, so a swap shows as
    // exchanged rectangles. A fractional size is rounded: 50.5 percent of 500 is 252.5 and becomes
    // 253, unlike size expressions, which truncate.
    LayRect first, second;  // of the children as written
  } cases[] = {
      {"side=\"right\" pixels=\"200\" gutter=\"4\"", false, 0, {0, 0, 796, 500}, {800, 0, 1000, 500}},
      {"side=\"left\" pixels=\"200\" gutter=\"4\"", false, 0, {0, 0, 200, 500}, {204, 0, 1000, 500}},
      {"pixels=\"200\" gutter=\"4\"", false, 0, {0, 0, 200, 500}, {204, 0, 1000, 500}},
      {"side=\"left\" pixels=\"200\" gutter=\"4\" rightpan=\"yes\"", true, 0, {800, 0, 1000, 500}, {0, 0, 796, 500}},
      {"side=\"left\" pixels=\"200\" gutter=\"4\" rightpan=\"yes\"", false, 0, {0, 0, 200, 500}, {204, 0, 1000, 500}},
      {"side=\"left\" pixels=\"200\" rightpan=\"yes\" swap=\"yes\"", true, 0, {800, 0, 1000, 500}, {0, 0, 800, 500}},
      {"side=\"left\" pixels=\"200\" swap=\"yes\"", false, 0, {200, 0, 1000, 500}, {0, 0, 200, 500}},
      {"side=\"top\" pixels=\"100\" gutter=\"2\"", false, 0, {0, 0, 1000, 100}, {0, 102, 1000, 500}},
      {"side=\"bottom\" pixels=\"100\" gutter=\"2\"", false, 0, {0, 0, 1000, 398}, {0, 400, 1000, 500}},
      {"side=\"bottom\" pixels=\"50\" gutter=\"1\"", false, 1, {0, 0, 1000, 398}, {0, 400, 1000, 500}},
      {"side=\"middle\" pixels=\"100\"", false, 0, {0, 0, 1000, 500}, {0, 0, 1000, 500}},
      {"side=\"left\" widthof=\"toolbar\" adder=\"10\"", false, 0, {0, 0, 310, 500}, {310, 0, 1000, 500}},
      {"side=\"left\" pixels=\"7\" widthof=\"toolbar\"", false, 0, {0, 0, 300, 500}, {300, 0, 1000, 500}},
      {"side=\"top\" widthof=\"toolbar\" heightof=\"toolbar\"", false, 0, {0, 0, 1000, 24}, {0, 24, 1000, 500}},
      {"side=\"left\" frac=\"25\" gutter=\"4\" pixels=\"900\"", false, 0, {0, 0, 249, 500}, {253, 0, 1000, 500}},
      {"side=\"top\" frac=\"50.5\" gutter=\"0\"", false, 0, {0, 0, 1000, 253}, {0, 253, 1000, 500}},
      {"side=\"top\" frac=\"0\" pixels=\"30\"", false, 0, {0, 0, 1000, 30}, {0, 30, 1000, 500}},
      // A sized part larger than the area reaches past it; the other part is clamped.
      {"side=\"left\" pixels=\"1200\" gutter=\"4\"", false, 0, {0, 0, 1200, 500}, {1000, 0, 1000, 500}},
      {"side=\"right\" pixels=\"1200\" gutter=\"4\"", false, 0, {0, 0, 0, 500}, {-200, 0, 1000, 500}},
  };
  for (const Case& c : cases) {
    LayoutState st = BaseState();
    st.right_pan = c.right_pan;
    st.high_dpi = c.hd;
    Pass p = RunPass(Wrap(std::string("<Layout><split ") + c.attrs +
                      "><window name=\"content\"/><window name=\"status\"/></split></Layout>"),
                 st, {0, 0, 1000, 500});
    EXPECT_EQ(p.placed["content"], c.first) << c.attrs;
    EXPECT_EQ(p.placed["status"], c.second) << c.attrs;
  }
}

TEST(WinLayoutTest, FracOverWideArea) {
  // 25 % of 1004 less the 4-pixel gutter.
  LayoutState st = BaseState();
  Pass p = RunPass(Wrap("<Layout><split frac=\"25\" gutter=\"4\"><window name=\"panel\"/><window name=\"content\"/>"
                    "</split></Layout>"),
               st, {0, 0, 1004, 300});
  // The gutter is taken off before the percentage: (1004 - 4) * 25 % is 250, where 25 % of the
  // full width would be 251. The other part then starts at 250 + 4.
  EXPECT_EQ(p.placed["panel"].Width(), 250);
  EXPECT_EQ(p.placed["content"], (LayRect{254, 0, 1004, 300}));
}

TEST(WinLayoutTest, Alignments) {
  struct Case {
    // Each axis is handled by itself, and a missing or unknown word fills it. The area is 300 by
    // 200, so centring 40 in height leaves 80 above: 20 + 80 is 100, down to 140.
    const char* attrs;
    LaySize natural;
    LayRect want;
  } cases[] = {
      {"", {100, 40}, {10, 20, 310, 220}},
      {"align=\"fill\" valign=\"nonsense\"", {100, 40}, {10, 20, 310, 220}},
      {"align=\"left\"", {100, 40}, {10, 20, 110, 220}},
      {"align=\"right\"", {100, 40}, {210, 20, 310, 220}},
      {"align=\"center\"", {100, 40}, {110, 20, 210, 220}},
      {"align=\"center\"", {101, 40}, {109, 20, 210, 220}},  // (300 - 101) / 2 = 99
      {"valign=\"top\"", {100, 40}, {10, 20, 310, 60}},
      {"valign=\"bottom\"", {100, 40}, {10, 180, 310, 220}},
      {"valign=\"center\" align=\"center\"", {100, 40}, {110, 100, 210, 140}},
      // Larger than the area: clamped to it.
      {"align=\"center\" valign=\"center\"", {500, 300}, {10, 20, 310, 220}},
      {"align=\"left\" valign=\"bottom\"", {500, 300}, {10, 20, 310, 220}},
      {"align=\"right\" valign=\"top\"", {500, 300}, {10, 20, 310, 220}},
  };
  for (const Case& c : cases) {
    LayoutState st = BaseState();
    st.natural[PANE_PLAYBAR] = c.natural;
    Pass p = RunPass(Wrap(std::string("<Layout><window name=\"playbar\" ") + c.attrs + "/></Layout>"), st,
                 {10, 20, 310, 220});
    EXPECT_EQ(p.placed["playbar"], c.want) << c.attrs << " " << c.natural.w;
    EXPECT_EQ(p.natural["playbar"], c.natural);  // dialogs keep their own size
  }
}

TEST(WinLayoutTest, MarginsAndHides) {
  LayoutState st = BaseState();
  st.high_dpi = 1;
  // A group has its hides carried out but places no children. Hides come out in document order, a
  // hide element without a name adds nothing, and unknown elements are skipped.
  Pass p = RunPass(Wrap("<Layout><group margin=\"5\" top_margin=\"1\" hide=\"status\" hide=\"error\">x</group>"
                    "<hide name=\"toptab\"/><hide/><other name=\"panel\"/></Layout>"),
               st, {0, 0, 400, 300});
  EXPECT_TRUE(p.placed.empty());
  EXPECT_EQ(p.hidden, (std::vector<std::string>{"status", "error", "toptab"}));

  // Margins larger than the area pass a negative rectangle on unchanged.
  st.high_dpi = 0;
  p = RunPass(Wrap("<Layout><window name=\"content\" margin=\"30\" left_margin=\"3\" right_margin=\"4\" "
               "bottom_margin=\"5\"/></Layout>"),
          st, {0, 0, 50, 40});
  // The one-sided margins add to the general one: left 30+3, top 30, right 50-30-4 and bottom
  // 40-30-5. The right edge ends up left of the left edge.
  EXPECT_EQ(p.placed["content"], (LayRect{33, 30, 16, 5}));

  // empty takes neither margins nor hides; a window without a name places nothing.
  p = RunPass(Wrap("<Layout><split pixels=\"10\"><empty hide=\"status\"/><window hide=\"error\"/></split></Layout>"), st,
          {0, 0, 50, 40});
  EXPECT_TRUE(p.placed.empty());
  EXPECT_EQ(p.hidden, (std::vector<std::string>{"error"}));
}

TEST(WinLayoutTest, TaggedAndIfelse) {
  // Tagged elements are found by their tag anywhere in the document, and the first in document
  // order wins. The parts element is only a container; it is no Layout and so is never chosen
  // itself.
  const std::string xml = Wrap(
      "<Layout><split side=\"top\" pixels=\"20\"><tagged name=\"strip\"/>"
      "<ifelse panel=\"yes\"><tagged name=\"work\"/><window name=\"content\"/></ifelse></split></Layout>"
      "<parts><window tag=\"strip\" name=\"toolbar\"/>"
      "<split tag=\"work\" widthof=\"panel\"><window name=\"panel\"/><window name=\"content\"/></split>"
      "<window tag=\"strip\" name=\"support\"/></parts>"
      "<Layout><tagged name=\"nosuch\"/></Layout>");
  LayoutState st = BaseState();
  Pass p = RunPass(xml, st, {0, 0, 1000, 700});
  EXPECT_EQ(p.placed["toolbar"], (LayRect{0, 0, 1000, 20}));
  EXPECT_EQ(p.placed.count("support"), 0u);  // the first tagged element wins
  // With the panel undocked, the ifelse takes its second child, so content gets everything below
  // the 20-pixel strip.
  EXPECT_EQ(p.placed["content"], (LayRect{0, 20, 1000, 700}));
  EXPECT_EQ(p.placed.count("panel"), 0u);
  st.panel_docked = true;
  p = RunPass(xml, st, {0, 0, 1000, 700});
  // Docked, the first child leads to the "work" split, which gives the panel its natural width of
  // 250.
  EXPECT_EQ(p.placed["panel"], (LayRect{0, 20, 250, 700}));
  EXPECT_EQ(p.placed["content"], (LayRect{250, 20, 1000, 700}));
  // A reference to nothing places nothing.
  p = RunPass(Wrap("<Layout><tagged name=\"nosuch\"/></Layout>"), st, {0, 0, 10, 10});
  // An unresolved reference is not a failed plan: the layout was chosen, it just has nothing to
  // place.
  EXPECT_TRUE(p.applied);
  EXPECT_TRUE(p.placed.empty());
}

TEST(WinLayoutTest, MeasuringMovesNothing) {
  LayoutState st = BaseState();
  const std::string xml = Wrap(
      "<Layout><split side=\"bottom\" pixels=\"30\" hide=\"error\"><window name=\"content\" margin=\"2\"/>"
      "<window name=\"timebar\"/></split><hide name=\"status\"/></Layout>");
  // A measuring pass emits hides and works out the content rectangle but issues no placements.
  Pass p = RunPass(xml, st, {0, 0, 640, 480}, true);
  EXPECT_TRUE(p.placed.empty());
  EXPECT_EQ(p.hidden, (std::vector<std::string>{"error", "status"}));
  // The bottom strip takes 30 of the 480, leaving 450, and the margin of 2 goes off each side:
  // 640-2 and 450-2.
  EXPECT_EQ(p.content, (LayRect{2, 2, 638, 448}));
  Pass q = RunPass(xml, st, {0, 0, 640, 480}, false);
  EXPECT_EQ(q.placed["content"], p.content);
  EXPECT_EQ(q.content, p.content);
}

TEST(WinLayoutTest, TreeFaults) {
  struct Case {
    const char* body;
    // CheckLayoutTree returns an empty string for a sound tree and a message otherwise. A Layout
    // needs a child, a split or ifelse needs two, and references must not lead back to themselves,
    // directly or through other parts.
    bool sound;
  } cases[] = {
      {"<Layout><window name=\"content\"/></Layout>", true},
      {"<Layout/>", false},
      {"<Layout><split><window/></split></Layout>", false},
      {"<Layout><ifelse panel=\"yes\"><empty/></ifelse></Layout>", false},
      {"<Layout><tagged name=\"a\"/></Layout><p><split tag=\"a\"><empty/><tagged name=\"a\"/></split></p>", false},
      {"<Layout><tagged name=\"a\"/></Layout><p><ifelse tag=\"a\"><tagged name=\"b\"/><empty/></ifelse>"
       "<ifelse tag=\"b\"><tagged name=\"a\"/><empty/></ifelse></p>",
       false},
      // The same element reached twice is no cycle; unreferenced parts are not checked.
      {"<Layout><split><tagged name=\"a\"/><tagged name=\"a\"/></split></Layout><p><empty tag=\"a\"/>"
       "<split/></p>",
       true},
      {"<Layout><tagged name=\"self\"/></Layout><p><tagged tag=\"self\" name=\"self\"/></p>", false},
      // Children of other elements are never placed, so they cannot loop.
      {"<Layout><tagged name=\"g\"/></Layout><p><group tag=\"g\"><tagged name=\"g\"/></group></p>", true},
  };
  for (const Case& c : cases) {
    Doc d(Wrap(c.body));
    EXPECT_EQ(CheckLayoutTree(*d).empty(), c.sound) << c.body;
  }
  // Parts reached through many references: sound while the walk stays small,
  // refused when it would visit too many elements (2^40 here).
  auto doubling = [](int levels) {
    // Each level is a split that refers twice to the next one. The document grows by one split per
    // level while the expanded tree doubles, so 8 levels lead to 256 windows. It has no cycle, so
    // only a limit on the walk can refuse it.
    std::string body = "<Layout><tagged name=\"l0\"/></Layout><p>";
    for (int i = 0; i < levels; ++i)
      body += "<split tag=\"l" + std::to_string(i) + "\"><tagged name=\"l" + std::to_string(i + 1) +
              "\"/><tagged name=\"l" + std::to_string(i + 1) + "\"/></split>";
    return Wrap(body + "<window tag=\"l" + std::to_string(levels) + "\" name=\"content\"/></p>");
  };
  Doc small(doubling(8));
  EXPECT_EQ(CheckLayoutTree(*small), "");
  Doc huge(doubling(40));
  EXPECT_EQ(CheckLayoutTree(*huge), "the layout expands to too many elements");

  // The childless Layout has to be reported even when an XML declaration comes before the root
  // element.
  Doc with_decl("<?xml version=\"1.0\"?>\n" + Wrap("<Layout/>"));
  EXPECT_FALSE(CheckLayoutTree(*with_decl).empty());
}

// ---------------------------------------------------------------- files

std::string ReadFile(const std::string& path) {
  // Read as binary so that the comparison with the built-in text is byte for byte. A file that
  // cannot be opened gives an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test its own user and program folder under a fresh temporary one. The margin written
// into a file acts as its signature: content's left edge tells which file, and which version of
// it, a plan used.
class LayoutFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zvwinlayoutXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    user_ = root_ + "/user";
    prog_ = root_ + "/prog";
    mkdir(user_.c_str(), 0700);
    mkdir(prog_.c_str(), 0700);
    // One folder is passed without a trailing slash and one with it, so both forms are exercised.
    files_.SetFolders(user_, prog_ + "/");
  }
  void TearDown() override {
    // The files go first because rmdir removes only empty folders. Tests that wrote just one file,
    // or none, simply make some of these calls fail, which is ignored.
    std::remove((user_ + "/winlayout14.xml").c_str());
    std::remove((prog_ + "/winlayout14.xml").c_str());
    rmdir(user_.c_str());
    rmdir(prog_.c_str());
    rmdir(root_.c_str());
  }
  // Writes a file with a modification time of its own.
  void Write(const std::string& folder, const std::string& text) {
    const std::string path = folder + "/winlayout14.xml";
    // The temporary stream closes at the end of this statement, so the data is on file before
    // utimes; a later flush would overwrite the time set below.
    std::ofstream(path, std::ios::binary) << text;
    // Two writes in a test can fall within the same clock tick, and a reload depends on a changed
    // time. The counter gives each write a new second; the braces are evaluated in order, so both
    // entries hold the same value.
    struct timeval tv[2] = {{1000000 + ++stamp_, 0}, {1000000 + stamp_, 0}};
    utimes(path.c_str(), tv);
  }
  // Content's placement over a 1000 x 700 client area.
  LayRect Plan(LayoutState st = BaseState()) {
    // Loading before every plan is what picks up files written, replaced or deleted since the last
    // call.
    files_.Load(warn_);
    std::vector<LayoutOp> ops;
    LayRect content;
    files_.Plan(st, {0, 0, 1000, 700}, true, ops, &content, warn_);
    return content;
  }
  static std::string Margin(int m) {
    return Wrap("<Layout><window name=\"content\" margin=\"" + std::to_string(m) + "\"/></Layout>");
  }

  std::string root_, user_, prog_;
  int stamp_ = 0;
  // Lives through the whole test, so what it read and warned about earlier carries over between
  // calls of Plan.
  WindowLayoutFiles files_;
  std::vector<std::string> warnings_;
  WindowLayoutFiles::WarnFn warn_ = [this](const char* t) { warnings_.push_back(t); };
};

TEST_F(LayoutFilesTest, UserFileFirstAndReloadOnChange) {
  Write(prog_, Margin(1));
  EXPECT_EQ(Plan().left, 1);
  // The source is 0 for the user's file, 1 for the program's and 2 for the built-in layout.
  EXPECT_EQ(files_.LastSource(), 1);
  Write(user_, Margin(2));
  EXPECT_EQ(Plan().left, 2);
  EXPECT_EQ(files_.LastSource(), 0);
  Write(user_, Margin(3));
  EXPECT_EQ(Plan().left, 3);
  // Same time, other content: not read again.
  const std::string path = user_ + "/winlayout14.xml";
  // The time is saved because rewriting the file moves it to now; putting the same second back,
  // with no fraction just as Write does, makes the file look untouched.
  struct stat before;
  stat(path.c_str(), &before);
  std::ofstream(path, std::ios::binary) << Margin(4);
  struct timeval tv[2] = {{before.st_mtim.tv_sec, 0}, {before.st_mtim.tv_sec, 0}};
  utimes(path.c_str(), tv);
  EXPECT_EQ(Plan().left, 3);
  // A deleted user file gives the program's back.
  std::remove(path.c_str());
  EXPECT_EQ(Plan().left, 1);
  // A missing user file is a normal state, not a read failure, so no warning is given.
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(LayoutFilesTest, BrokenUserFileWarnsOncePerVersion) {
  Write(prog_, Margin(1));
  const char* broken[] = {
      "<winlayout><Layout>",                                                   // does not parse
      "<winlayout><Layout><split><empty/></split></Layout></winlayout>",       // one child
      "<winlayout><Layout><tagged name=\"t\"/></Layout><x><split tag=\"t\"><tagged name=\"t\"/><empty/></split></x>"
      "</winlayout>",                                                          // cycle
  };
  int version = 0;
  for (const char* text : broken) {
    Write(user_, text);
    // Three plans with an unchanged file may add only one warning; the next Write, with its new
    // time, earns another.
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(Plan().left, 1) << text;
    ++version;
    ASSERT_EQ(warnings_.size(), static_cast<size_t>(version)) << text;
    EXPECT_EQ(warnings_.back(), "User's winlayout did not read ok, falling back to system's.");
  }
  Write(user_, Margin(5));
  // A repaired file is taken up again without restarting and without a further warning.
  EXPECT_EQ(Plan().left, 5);
  EXPECT_EQ(warnings_.size(), 3u);
}

TEST_F(LayoutFilesTest, UserFileWithoutApplicableLayout) {
  Write(prog_, Margin(1));
  // The file is sound but asks for 2000 pixels while the helper plans over 1000, so the program's
  // layout steps in, with one warning for both calls.
  Write(user_, Wrap("<Layout minwidth=\"2000\"><window name=\"content\" margin=\"9\"/></Layout>"));
  EXPECT_EQ(Plan().left, 1);
  EXPECT_EQ(Plan().left, 1);
  EXPECT_EQ(warnings_.size(), 1u);
  // Planned by hand because the helper's area is fixed. The user's file was only passed over for
  // that size, not discarded, so a wide enough area brings its margin of 9 back.
  LayoutState st = BaseState();
  files_.Load(warn_);
  std::vector<LayoutOp> ops;
  LayRect content;
  files_.Plan(st, {0, 0, 2000, 700}, true, ops, &content, warn_);
  EXPECT_EQ(content.left, 9);
}

TEST_F(LayoutFilesTest, ProgramFileKeptWhenItGoesBad) {
  Write(prog_, Margin(6));
  EXPECT_EQ(Plan().left, 6);
  Write(prog_, "<broken");
  // Unlike a bad user file, a bad program file does not fall through to the next source: the last
  // version that read well stays in use, and the repeated plan adds no second warning.
  EXPECT_EQ(Plan().left, 6);
  EXPECT_EQ(Plan().left, 6);
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_EQ(warnings_[0], "Could not read winlayout, keeping the existing one.");
  Write(prog_, Margin(7));
  EXPECT_EQ(Plan().left, 7);
}

TEST_F(LayoutFilesTest, BuiltInWhenNothingReads) {
  const LayRect builtin = Plan();
  EXPECT_EQ(files_.LastSource(), 2);
  EXPECT_GT(builtin.Width(), 0);
  EXPECT_GT(builtin.Height(), 0);
  // No good version was read before these, so there is nothing to keep and the built-in layout
  // remains the source.
  Write(prog_, "<broken");
  Write(user_, "<broken");
  EXPECT_EQ(Plan(), builtin);
  EXPECT_EQ(files_.LastSource(), 2);
}

TEST(WinLayoutShippedTest, ShippedFileIsTheBuiltInOne) {
  const std::string shipped = ReadFile(SourceDir() + "/gui/app/data/winlayout14.xml");
  // The two copies must stay identical to the byte; a change to the data file needs the same
  // change in the built-in text.
  EXPECT_EQ(shipped, BuiltinWindowLayout());
}

// Every state of the program gets a layout that places the panes that exist
// once each, and only those.
TEST(WinLayoutShippedTest, CoversEveryState) {
  const std::string text = BuiltinWindowLayout();
  Doc d(text);
  ASSERT_EQ(CheckLayoutTree(*d), "");
  // Six flags, one per bit, give 64 states; with two scales and three areas that is 384 plans of
  // one parsed document.
  for (int32_t bits = 0; bits < 64; ++bits) {
    for (int32_t hd = 0; hd < 2; ++hd) {
      for (const LayRect area : {LayRect{0, 0, 1600, 1000}, LayRect{0, 0, 640, 400}, LayRect{0, 0, 3200, 2000}}) {
        LayoutState st = BaseState();
        st.high_dpi = hd;
        st.panel_docked = bits & 1;
        st.playbar = bits & 2;
        st.timebar = bits & 4;
        st.unredo = bits & 8;
        st.right_pan = bits & 16;
        st.top_time = bits & 32;
        // Keeps the state consistent: a pane that is not there has no natural size either, as in
        // the size expression cases.
        if (!st.panel_docked) st.natural[PANE_PANEL] = {};
        if (!st.playbar) st.natural[PANE_PLAYBAR] = {};
        std::vector<LayoutOp> ops;
        LayRect content;
        ASSERT_TRUE(PlanLayout(*d, st, area, false, ops, &content)) << bits;
        // Counted from the raw operations, because a map of rectangles would hide a pane placed
        // twice.
        std::map<int32_t, int> count;
        for (const LayoutOp& op : ops)
          if (op.kind == LayoutOp::PLACE) ++count[op.pane];
        for (const auto& [pane, n] : count) EXPECT_EQ(n, 1) << PaneName(pane) << " bits " << bits;
        const std::string where = "bits " + std::to_string(bits) + " hd " + std::to_string(hd);
        EXPECT_EQ(count.count(PANE_PANEL), st.panel_docked ? 1u : 0u) << where;
        EXPECT_EQ(count.count(PANE_UNREDO), st.unredo ? 1u : 0u) << where;
        EXPECT_EQ(count.count(PANE_TIMEBAR), st.timebar ? 1u : 0u) << where;
        // The playbar is expected only along with the timebar: with playbar on and timebar off, it
        // must not be placed.
        EXPECT_EQ(count.count(PANE_PLAYBAR), st.timebar && st.playbar ? 1u : 0u) << where;
        for (int32_t pane : {PANE_CONTENT, PANE_TOPTAB, PANE_TOOLBAR, PANE_SUPPORT, PANE_SELECTOR, PANE_STATUS,
                             PANE_ERROR})
          EXPECT_EQ(count.count(pane), 1u) << PaneName(pane) << " " << where;
        // Content has to keep some room even in the tightest case, 640 by 400 with doubled
        // lengths.
        EXPECT_GT(content.Width(), 0) << where;
        EXPECT_GT(content.Height(), 0) << where;
      }
    }
  }
}

}  // namespace
