/*
 * Checks the movable toolbars from their XML text through placement to pointer handling. A test
 * reads a description into a MovableBarSet, whose list created keeps the order of the file and
 * whose list shown keeps the order in front of each other. Label sizes come from a measurer with
 * fixed numbers, so each rectangle can be worked out by hand. Relayout sets the rectangles of one
 * bar, Layout moves the bars when the view changes size, and Serialize with Deserialize carries
 * placements as text. The pointer tests send events to Mouse and compare what the window and the
 * tool were asked, in order.
 */
#include "viewmodel/base/movbars.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "support/tempdir.h"
#include "support/testpaths.h"
#include "uitext/uitext.h"
#include "viewmodel/base/movtips.h"

namespace {

// 7 pixels a byte, 13 high: widths follow from the label lengths.
class FixedMeasurer : public MovMeasurer {
 public:
  // The flag changes no measured size; it only tells the bar that the font is in use, which makes
  // its title one byte longer.
  explicit FixedMeasurer(bool font = false) : font_(font) {}
  bool UsesFont() const override { return font_; }
  void Measure(const std::string& text, int32_t& w, int32_t& h) override {
    w = 7 * static_cast<int32_t>(text.size());
    h = 13;
  }

 private:
  bool font_;
};

// Binary mode keeps line ends as they are, which the byte comparison needs. A file that can't be
// opened gives an empty text.
std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

const std::string kFactory = SourceDir() + "/gui/app/data/camtool14.xml";

// Wraps the attributes and buttons in a view of nominal 1000 by 600, the space that a drag is held
// within.
std::string OneBar(const char* attrs, const char* buttons = "") {
  return std::string("<T nominal=\"1000,600\"><Toolbar ") + attrs + ">" + buttons + "</Toolbar></T>";
}

}  // namespace

TEST(MovBars, FactoryFileReadsAndWritesBackByteIdentical) {
  FixedMeasurer m;
  MovableBarSet set;
  // The second argument begins every key, as in "Cam::View" for a bar and "Cam::View::Gamma" for a
  // button; tips are looked up by that key.
  ASSERT_TRUE(set.ReadXml(kFactory.c_str(), "Cam", m));
  ASSERT_EQ(set.created.size(), 5u);
  EXPECT_EQ(set.created[0]->name, "Toolbars");
  EXPECT_EQ(set.created[4]->key, "Cam::View");
  // Every factory button names a known command and has a built-in tip.
  for (const auto& bar : set.created)
    for (const auto& b : bar->buttons) {
      EXPECT_GT(b->id, 0) << b->key << " " << b->idText;
      EXPECT_NE(MovBuiltInTip(b->key), nullptr) << b->key;
    }
  // A bar's second button of one command would never show its state.
  for (const auto& bar : set.created)
    for (size_t i = 0; i < bar->buttons.size(); ++i)
      EXPECT_EQ(bar->FindButton(bar->buttons[i]->id), static_cast<int32_t>(i)) << bar->buttons[i]->key;
  // Every camera-view entry of the tip table is a factory button.
  std::set<std::string> keys;
  for (const auto& bar : set.created)
    for (const auto& b : bar->buttons) keys.insert(b->key);
  int32_t camTips = 0;
  for (const NamedString* p = kMovTips; p->key; ++p) {
    // The table also holds entries of other views, which have no button in this file and are
    // passed over.
    if (std::strncmp(p->key, "Cam::", 5) != 0) continue;
    ++camTips;
    EXPECT_EQ(keys.count(p->key), 1u) << p->key;
  }
  // The count shows that the loop did meet entries; it has to change along with the camera entries
  // of the tip table.
  EXPECT_EQ(camTips, 47);
  TempDir dir;
  const std::string out = dir.File("camtool14.xml");
  ASSERT_TRUE(set.WriteXml("CameraViewToolbars", out.c_str()));
  EXPECT_EQ(Slurp(out), Slurp(kFactory));
}

TEST(MovBars, SizeIsReadButNeverWritten) {
  FixedMeasurer m;
  MovableBarSet set;
  ASSERT_TRUE(set.ReadXmlText(OneBar("name=\"B\" text=\"0\" size=\"24\"", "<Text name=\"a\" id=\"1\"/>"), "Cam", m));
  const OGLMovableBar& b = *set.created[0];
  // With a cell of 24 the bar is 12 + 24 + 12 = 48 wide and one cell high.
  EXPECT_EQ(b.cellW, 24);
  EXPECT_EQ(b.cellHalfH, 12);
  // Horizontal icon bar: half-cell handle, one cell, half-cell close box.
  EXPECT_EQ(b.rect, (MovRect{0, 0, 48, 24}));
  TempDir dir;
  const std::string out = dir.File("o.xml");
  ASSERT_TRUE(set.WriteXml("X", out.c_str()));
  const std::string text = Slurp(out);
  EXPECT_EQ(text.find("size"), std::string::npos) << text;
  MovableBarSet again;
  ASSERT_TRUE(again.ReadXml(out.c_str(), "Cam", m));
  // The size was not written, so the bar read back has the default cell of 32.
  EXPECT_EQ(again.created[0]->cellW, 32);
}

TEST(MovBars, IdTextGivesCommand) {
  const struct {
    const char* text;
    int32_t id;
  } cases[] = {
      {"IDM_CAM_GAMMA", 40652}, {"40652", 40652},         {"x123", 0},
      {"", 0},                  {"IDM_VIEW_IMAGE", 40081}, {"IDM_CAM_GAMMA_CONTROL", 40652},
      {"IDM_CAM_EXPOSE", 40680}, {"IDM_CAM_VIEWROTO", 40740}, {"IDR_MAINMENU", 101},
      {"idm_cam_gamma", 0},     {"99999999999", 0},        {"7abc", 7},
  };
  // Names are case-sensitive, as "idm_cam_gamma" gives 0. Otherwise leading digits count and the
  // rest is dropped, so "7abc" gives 7 and "x123" gives 0. A number too large for the result also
  // gives 0 rather than a cut value.
  for (const auto& c : cases) EXPECT_EQ(MovCommandOfIdText(c.text), c.id) << c.text;
}

TEST(MovBars, ButtonDefaultsAndSkippedElements) {
  FixedMeasurer m;
  MovableBarSet set;
  const std::string text =
      "<Top><NoName stacked=\"1\"/><Bar name=\"A\"><Text/><Other name=\"z\"/>"
      "<Text name=\"G\" id=\"IDM_CAM_GAMMA\" tip=\"t\"/><Text name=\"H\" id=\"x123\"/></Bar></Top>";
  // Set before reading to show that a text without "nominal" leaves the view size alone.
  set.nominalW = 640;
  set.nominalH = 480;
  ASSERT_TRUE(set.ReadXmlText(text, "Cam", m));
  // The element without a name makes no bar, not even with other attributes. Inside a bar the rule
  // differs: a Text element without attributes still makes a button, while an element of another
  // kind makes none.
  ASSERT_EQ(set.created.size(), 1u);
  const OGLMovableBar& b = *set.created[0];
  EXPECT_EQ(set.nominalW, 640);  // no "nominal": kept
  EXPECT_EQ(b.text, 1u);
  EXPECT_EQ(b.visible, 1u);
  EXPECT_EQ(b.stacked, 0u);
  ASSERT_EQ(b.buttons.size(), 3u);
  EXPECT_EQ(b.buttons[0]->label, "Unknown");
  EXPECT_EQ(b.buttons[0]->id, 0);
  EXPECT_EQ(b.buttons[1]->id, 40652);
  EXPECT_EQ(b.buttons[1]->key, "Cam::A::G");
  EXPECT_EQ(b.buttons[2]->id, 0);
  // With no tip of its own the button takes its name as the tip.
  EXPECT_EQ(b.buttons[2]->tip, "H");
  // The id text is kept as it was written even though it gave no command.
  EXPECT_EQ(b.buttons[2]->idText, "x123");
}

TEST(MovBars, MissingOrDamagedFileGivesNoBars) {
  FixedMeasurer m;
  MovableBarSet set;
  EXPECT_FALSE(set.ReadXml("/nonexistent/camtool14.xml", "Cam", m));
  EXPECT_TRUE(set.created.empty());
  // The first two texts break off after a well-formed bar start. Reading is all or nothing, so
  // that bar must not remain in either list.
  for (const char* bad : {"<T><Toolbar name=\"A\"><Text name=\"b\"/>", "<T><Toolbar name=\"A\"></T>", "", "garbage"}) {
    MovableBarSet s;
    EXPECT_FALSE(s.ReadXmlText(bad, "Cam", m)) << bad;
    EXPECT_TRUE(s.created.empty()) << bad;
    EXPECT_TRUE(s.shown.empty()) << bad;
  }
}

TEST(MovBars, BoundsOnOutsideInput) {
  FixedMeasurer m;
  std::string text = "<T nominal=\"99999999999,-5\">";
  // Twenty bars more than the limit, each with a name and a place beyond their own limits. Reading
  // still succeeds: surplus bars are dropped and the values are cut to the nearest limit.
  for (int i = 0; i < kMovMaxBars + 20; ++i)
    text += "<Toolbar name=\"" + std::string(400, 'n') + "\" location=\"99999999999,-99999999999\"/>";
  text += "</T>";
  MovableBarSet set;
  ASSERT_TRUE(set.ReadXmlText(text, "Cam", m));
  EXPECT_EQ(set.created.size(), static_cast<size_t>(kMovMaxBars));
  EXPECT_EQ(set.nominalW, kMovMaxNominal);
  // A negative view size becomes 0, unlike a bar's place, which may be negative down to
  // -kMovMaxCoord.
  EXPECT_EQ(set.nominalH, 0);
  EXPECT_EQ(set.created[0]->name.size(), kMovMaxText);
  EXPECT_EQ(set.created[0]->x, kMovMaxCoord);
  EXPECT_EQ(set.created[0]->y, -kMovMaxCoord);
  // The layout brings every bar inside the view.
  set.Layout(800, 600, 0, m);
  for (const auto& b : set.created) {
    EXPECT_GE(b->x, 4);
    EXPECT_GE(b->y, 4);
  }
}

// Rectangles from the rules with 7-pixel bytes and 13-pixel rows (u = 4).
TEST(MovBars, RelayoutTextBars) {
  // Both measurers give equal sizes, so the one difference between the two layouts below is the
  // extra title byte.
  FixedMeasurer gdi, font(true);
  MovableBarSet set;
  ASSERT_TRUE(set.ReadXmlText(
      OneBar("name=\"View\" location=\"10,20\"", "<Text name=\"Fill\" id=\"1\"/><Text name=\"Gamma\" id=\"2\"/>"), "Cam",
      gdi));
  OGLMovableBar& b = *set.created[0];
  // rowH = 13 + 4; handle = title 28 + 16; buttons 28 + 16 and 35 + 16; close 24.
  EXPECT_EQ(b.handleRect, (MovRect{10, 20, 54, 37}));
  // The parts join without gaps: 54 + 44 = 98, 98 + 51 = 149 and 149 + 24 = 173. Each begins where
  // the one before it ends.
  EXPECT_EQ(b.buttons[0]->rect, (MovRect{54, 20, 98, 37}));
  EXPECT_EQ(b.buttons[1]->rect, (MovRect{98, 20, 149, 37}));
  EXPECT_EQ(b.closeRect, (MovRect{149, 20, 173, 37}));
  EXPECT_EQ(b.rect, (MovRect{10, 20, 173, 37}));
  // With the font the title carries character 15: one byte wider.
  b.Relayout(font);
  EXPECT_EQ(b.handleRect, (MovRect{10, 20, 61, 37}));
  // Stacked: tw = 28 + 24 = 52 is the widest; right = 10 + 52 + 16.
  b.stacked = 1;
  b.Relayout(gdi);
  EXPECT_EQ(b.handleRect, (MovRect{10, 20, 54, 37}));
  EXPECT_EQ(b.closeRect, (MovRect{54, 20, 78, 37}));
  // In a stacked bar each button takes the full width, 10 to 78, and a row of its own; handle and
  // close box share the first row. Three rows of 17 end at 20 + 51 = 71.
  EXPECT_EQ(b.buttons[0]->rect, (MovRect{10, 37, 78, 54}));
  EXPECT_EQ(b.buttons[1]->rect, (MovRect{10, 54, 78, 71}));
  EXPECT_EQ(b.rect, (MovRect{10, 20, 78, 71}));
  // At high DPI u = 8 and the padding 32.
  b.dpiShift = 1;
  b.Relayout(gdi);
  // The width is the title 28, the close box 48 and the padding 32; the three rows are 13 + 8 = 21
  // high each.
  EXPECT_EQ(b.rect, (MovRect{10, 20, 10 + 28 + 48 + 32, 20 + 3 * 21}));
}

TEST(MovBars, HitTestEdges) {
  FixedMeasurer m;
  MovableBarSet set;
  ASSERT_TRUE(set.ReadXmlText(OneBar("name=\"View\" location=\"10,20\"", "<Text name=\"Fill\" id=\"77\"/>"), "Cam", m));
  const OGLMovableBar& b = *set.created[0];
  // Right and bottom edges are exclusive: the button is 28 + 16 = 44 wide and answers at x = 54 to
  // 97, and x = 98 already belongs to the close box.
  const struct {
    int32_t x, y, id;
  } cases[] = {
      {10, 20, kMovHandle}, {53, 36, kMovHandle}, {54, 20, 77},        {97, 36, 77}, {98, 20, kMovClose},
      {121, 36, kMovClose}, {122, 20, kMovNothing}, {9, 20, kMovNothing}, {10, 37, kMovNothing},
  };
  for (const auto& c : cases) EXPECT_EQ(b.HitTest(c.x, c.y), c.id) << c.x << "," << c.y;
  // FindButton gives an index into the bar's buttons, with -1 for a command the bar lacks.
  EXPECT_EQ(b.FindButton(77), 0);
  EXPECT_EQ(b.FindButton(78), -1);
}

TEST(MovBars, LayoutEdgeRules) {
  FixedMeasurer m;
  // One 47-wide, 17-high bar: name "A" (7 + 16), no buttons, close box 24.
  const struct {
    // The bar's place, the old and the new view size, the old and the new DPI shift, and the place
    // expected. In the first row the bar starts 1000 - 900 = 100 from the right edge, so in a view
    // 1200 wide it goes to 1100.
    int32_t x, y, oW, oH, W, H, dpiOld, dpiNew, ex, ey;
  } cases[] = {
      {900, 100, 1000, 600, 1200, 600, 0, 0, 1100, 100},  // right half keeps its distance
      {100, 100, 1000, 600, 1200, 600, 0, 0, 100, 100},   // left half stays
      {100, 400, 1000, 600, 1000, 800, 0, 0, 100, 600},   // bottom half keeps its distance
      {900, 100, 1000, 600, 500, 600, 0, 0, 400, 100},    // right half in a narrower view
      {100, 100, 1000, 600, 120, 600, 0, 0, 120 - 4 - 47, 100},  // pushed in with the margin
      {-50, -50, 1000, 600, 1000, 600, 0, 0, 4, 4},       // never left of or above the margin
      {100, 100, 1000, 600, 2000, 1200, 0, 1, 200, 200},  // doubled on a high-DPI display
      {200, 200, 2000, 1200, 1000, 600, 1, 0, 100, 100},  // halved back
      {1800, 100, 2000, 1200, 1000, 600, 1, 0, 900, 50},  // halved, then the right edge rule
      {100, 100, 1000, 600, 20, 20, 0, 0, 4, 4},          // too small: the margin wins
  };
  for (const auto& c : cases) {
    MovableBarSet set;
    // Set before reading, so the bar is laid out with the old shift and Layout has a change to
    // convert.
    set.dpiShift = c.dpiOld;
    ASSERT_TRUE(set.ReadXmlText("<T><Toolbar name=\"A\"/></T>", "Cam", m));
    OGLMovableBar& b = *set.created[0];
    b.x = c.x;
    b.y = c.y;
    b.Relayout(m);
    // Checked only without the shift, since high DPI widens the padding and the close box.
    if (c.dpiOld == 0) ASSERT_EQ(b.Width(), 47);  // 7 + 16 handle, 24 close box
    // Stands for the view in which the place above was valid; Layout measures the edge distances
    // against it and then stores the new size, ready for the next change.
    set.nominalW = c.oW;
    set.nominalH = c.oH;
    set.Layout(c.W, c.H, c.dpiNew, m);
    EXPECT_EQ(b.x, c.ex) << c.x << " " << c.W << " " << c.dpiNew;
    EXPECT_EQ(b.y, c.ey) << c.y << " " << c.H << " " << c.dpiNew;
    EXPECT_EQ(b.dpiShift, c.dpiNew);
    EXPECT_EQ(b.rect.left, b.x);
    EXPECT_EQ(set.nominalW, c.W);
    EXPECT_EQ(set.nominalH, c.H);
  }
  MovableBarSet set;
  set.nominalW = 10;
  // A view without area changes nothing: neither the nominal size nor the DPI shift is taken over,
  // so the old placement can still be converted later.
  set.Layout(0, 0, 1, m);
  EXPECT_EQ(set.nominalW, 10);
  EXPECT_EQ(set.dpiShift, 0);
}

TEST(MovBars, DragStopsAtTheEdgeWithoutMargin) {
  FixedMeasurer m;
  MovableBarSet set;
  ASSERT_TRUE(set.ReadXmlText("<T nominal=\"1000,600\"><Toolbar name=\"A\" location=\"10,10\"/></T>", "Cam", m));
  OGLMovableBar& b = *set.created[0];
  // The bar is 47 by 17, so it stops at 953 and 583, touching the edge; the margin of 4 belongs to
  // Layout alone.
  EXPECT_TRUE(set.DragTo(b, 5000, 5000, m));
  EXPECT_EQ(b.x, 1000 - 47);
  EXPECT_EQ(b.y, 600 - 17);
  EXPECT_EQ(b.rect.right, 1000);
  // The answer tells whether the bar moved. It is already at the limit here, so a target further
  // out gives false.
  EXPECT_FALSE(set.DragTo(b, 9000, 9000, m));
  EXPECT_TRUE(set.DragTo(b, -3, -3, m));
  EXPECT_EQ(b.x, 0);
  EXPECT_EQ(b.y, 0);
}

TEST(MovBars, SerializeExampleAndReadBack) {
  FixedMeasurer m;
  MovableBarSet set;
  ASSERT_TRUE(set.ReadXmlText("<T nominal=\"1280,720\"><Toolbar name=\"Display\" stacked=\"1\" location=\"4,40\"/>"
                              "<Toolbar name=\"View\" location=\"880,12\"/></T>",
                              "Cam", m));
  // Serialize writes in shown order, front bar first, so View comes before Display although the
  // file had it second.
  set.BringToFront(set.created[1].get());
  std::string text;
  set.Serialize(text);
  // The first line is the view size. Then come name, flags and place for each bar: 3 for a bar
  // that is visible and shows text, and 4 more when it is stacked.
  EXPECT_EQ(text, "1280 720\n{View} 3 880 12\n{Display} 7 4 40\n");

  MovableBarSet other;
  ASSERT_TRUE(other.ReadXmlText("<T><Toolbar name=\"Display\"/><Toolbar name=\"View\" visible=\"0\"/></T>", "Cam", m));
  // A line for a bar that is not in the set is passed over without harm to the lines before it.
  other.Deserialize(text + "{Absent} 1 5 5\n", m);
  EXPECT_EQ(other.nominalW, 1280);
  EXPECT_EQ(other.nominalH, 720);
  const OGLMovableBar& d = *other.created[0];
  const OGLMovableBar& v = *other.created[1];
  EXPECT_EQ(d.stacked, 1u);
  EXPECT_EQ(d.x, 4);
  EXPECT_EQ(d.y, 40);
  // The bar was read as hidden; the flags of the text make it visible again and its rectangle
  // moves along with the place.
  EXPECT_EQ(v.visible, 1u);
  EXPECT_EQ(v.x, 880);
  EXPECT_EQ(v.rect.left, 880);
  // The shown order is not changed by reading.
  EXPECT_EQ(other.shown[0], other.created[0].get());
}

TEST(MovBars, DeserializeStopsAtTheFirstBadLine) {
  FixedMeasurer m;
  // Expected x of the bars A and B. Both start at 0, so 0 means that the line was not applied;
  // lines before the bad one keep their effect.
  const struct {
    const char* text;
    int32_t ax, bx;
  } cases[] = {
      {"10 20\n{A} 1 5 5\n{B} 1 6 6\n", 5, 6},
      {"10 20\n{A} 1 5 5\n{B} 1 x 6\n", 5, 0},  // three numbers needed
      {"10 20\n{A} 1 5 5\n{B} 1 6 6", 5, 0},    // no line end
      {"10 20\n{A 1 5 5\n{B} 1 6 6\n", 0, 0},   // name runs to the first "}"
      {"10\n{A} 1 5 5\n", 0, 0},                // fewer than two numbers
      {"10 20\nA} 1 5 5\n", 0, 0},              // a line not opening with "{"
      {"10 20\n{A} 1 5 5\r\n{B} 1 6 6\n", 5, 6},
  };
  for (const auto& c : cases) {
    // A fresh set for each text, so no place is carried over from the row before.
    MovableBarSet set;
    ASSERT_TRUE(set.ReadXmlText("<T><Toolbar name=\"A\"/><Toolbar name=\"B\"/></T>", "Cam", m));
    set.Deserialize(c.text, m);
    EXPECT_EQ(set.created[0]->x, c.ax) << c.text;
    EXPECT_EQ(set.created[1]->x, c.bx) << c.text;
  }
}

TEST(MovBars, NamesWithBracesOrLineFeedsAreNotFoundAgain) {
  FixedMeasurer m;
  MovableBarSet set;
  ASSERT_TRUE(set.ReadXmlText("<T><Toolbar name=\"a{b}&#10;c\" location=\"30,30\"/></T>", "Cam", m));
  ASSERT_EQ(set.created[0]->name, "a{b}\nc");
  std::string text;
  set.Serialize(text);
  // Writing turns braces into parentheses and the line feed into a space, which keeps the line
  // format whole. The changed name no longer matches the bar's, so reading leaves x at 99.
  EXPECT_NE(text.find("{a(b) c} 3 30 30\n"), std::string::npos) << text;
  set.created[0]->x = 99;
  set.Deserialize(text, m);
  EXPECT_EQ(set.created[0]->x, 99);
}

namespace {
// Answers for three kinds of command: 10 reports a state, 11 a colour and an alpha, any other
// nothing. The returned number says which of the outputs were filled in.
class TableOracle : public OGLMovableOracle {
 public:
  std::vector<int32_t> asked;
  int32_t Query(int32_t id, uint32_t& state, uint32_t& colour, float& alpha) override {
    asked.push_back(id);
    if (id == 10) {
      state = 1;
      return 1;
    }
    if (id == 11) {
      colour = 0x123456;
      alpha = 0.25f;
      return 6;
    }
    state = 99;  // not reported: must not be taken
    return 0;
  }
};
}  // namespace

TEST(MovBars, OracleAskedOnlyForKnownCommandsOfVisibleBars) {
  FixedMeasurer m;
  MovableBarSet set;
  ASSERT_TRUE(set.ReadXmlText("<T><Toolbar name=\"A\"><Text id=\"10\"/><Text id=\"x123\"/><Text id=\"11\"/>"
                              "<Text id=\"12\"/></Toolbar><Toolbar name=\"B\" visible=\"0\"><Text id=\"13\"/>"
                              "</Toolbar></T>",
                              "Cam", m));
  TableOracle o;
  set.RefreshFromOracle(o);
  // The button with id text "x123" has no command and 13 sits in a hidden bar, so neither is asked
  // about.
  EXPECT_EQ(o.asked, (std::vector<int32_t>{10, 11, 12}));
  const auto& b = set.created[0]->buttons;
  EXPECT_EQ(b[0]->state, 1u);
  EXPECT_EQ(b[2]->colour, 0x123456u);
  EXPECT_FLOAT_EQ(b[2]->alpha, 0.25f);
  // For 11 only colour and alpha were reported, so the state keeps its 0.
  EXPECT_EQ(b[2]->state, 0u);
  EXPECT_EQ(b[3]->state, 0u);
  EXPECT_TRUE(set.IsCommandShown(10));
  EXPECT_FALSE(set.IsCommandShown(13));
  // Numbers count from 0 and include hidden bars; a number outside the range gives null.
  EXPECT_EQ(set.BarByNumber(1), set.created[1].get());
  EXPECT_EQ(set.BarByNumber(2), nullptr);
  EXPECT_EQ(set.BarByNumber(-1), nullptr);
  // Unlike the refresh, this reaches buttons of hidden bars too, so they show the right state once
  // their bar appears.
  set.SetButtonState(13, 1);
  EXPECT_EQ(set.created[1]->buttons[0]->state, 1u);
  set.SetButtonText(10, "Longer label", m);
  EXPECT_EQ(b[0]->label, "Longer label");
  // A new label lays the bar out again at once: 12 bytes of 7 pixels and 16 of padding make 100.
  EXPECT_EQ(b[0]->rect.Width(), 7 * 12 + 16);
}

TEST(MovBars, KeyHash) {
  EXPECT_EQ(MovKeyHash(""), 0);
  // Each step multiplies by 257 and adds the byte: 97 * 257 + 98 = 25027, still below the modulus.
  EXPECT_EQ(MovKeyHash("ab"), 97 * 257 + 98);
  // Past the modulus: (h * 257 + c) mod 2147483647 step by step in integers.
  for (const char* key : {"Cam::View::Gamma", "Per::GeoHTrack::Isolate object layer", "\xff\xfe"}) {
    int64_t h = 0;
    // The 64-bit h keeps the product from overflowing before the remainder is taken. The cast
    // makes "\xff" count as 255 and not as a negative number.
    for (const char* p = key; *p; ++p) h = (h * 257 + static_cast<unsigned char>(*p)) % 2147483647;
    EXPECT_EQ(MovKeyHash(key), h) << key;
    // Translations are found by this hash, so both functions must agree for every key.
    EXPECT_EQ(MovKeyHash(key), UiTextHash(key)) << key;
  }
}

TEST(MovBars, Tips) {
  EXPECT_EQ(MovTipCount(), 207);
  OGLMovableButton gamma;
  gamma.key = "Cam::View::Gamma";
  gamma.label = "Gamma";
  gamma.tip = "own";
  const std::string builtIn = MovBuiltInTip(gamma.key);
  EXPECT_EQ(builtIn.rfind("Change display gamma", 0), 0u);
  // The built-in tip goes before the button's own; the two cases below show the own tip next, and
  // the label when that is empty too.
  EXPECT_EQ(MovButtonTip(gamma, false), builtIn);
  OGLMovableButton none;
  none.key = "Cam::Nowhere::X";
  none.label = "X";
  none.tip = "own tip";
  EXPECT_EQ(MovButtonTip(none, false), "own tip");
  none.tip.clear();
  EXPECT_EQ(MovButtonTip(none, false), "X");
  EXPECT_EQ(MovToolbarsTitle(), "Toolbars");

  // A loaded translation answers, except with Shift or Ctrl held.
  ClearUiTextTable();
  CollectUiTexts();
  // The lookups by key below come after this sort, and both found indices are used before the
  // table is sorted by owner, which may move its entries.
  SortUiTextByKey();
  const int32_t at = FindUiTextByKey(UiTextHash("xmltools"), UiTextHash("Cam::View::Gamma"));
  ASSERT_GE(at, 0);
  SetUiTextReplacement(at, "Anzeige-Gamma");
  const int32_t title = FindUiTextByKey(UiTextHash("oglmovable.Toolbars"), 0);
  ASSERT_GE(title, 0);
  SetUiTextReplacement(title, "Werkzeugleisten");
  // Has to come before the tips are asked for again, now that both replacements are set.
  SortUiTextByOwner();
  EXPECT_EQ(MovButtonTip(gamma, false), "Anzeige-Gamma");
  EXPECT_EQ(MovButtonTip(gamma, true), builtIn);
  EXPECT_EQ(MovToolbarsTitle(), "Werkzeugleisten");
  // The table is shared by the whole program, so the translations are removed before another test
  // reads it.
  ClearUiTextTable();
}

TEST(MovBars, DragValueRule) {
  // From (400, 300) a pixel to the right or up adds 0.002: 100 to the left give 0.8, 100 up give
  // 1.2, and 100 right with 100 down cancel out. Ctrl makes the step a tenth, hence 0.98. Shift
  // makes it larger and wins when both are held. The result stays within 0.01 and 10.
  const struct {
    int32_t x, y;
    bool shift, ctrl;
    double want;
  } cases[] = {
      {400, 300, false, false, 1.0},   {300, 300, false, false, 0.8},  {300, 300, true, false, 0.0 + 0.01},
      {300, 300, false, true, 0.98},   {400, 200, false, false, 1.2},  {500, 400, false, false, 1.0},
      {-9000, 300, false, false, 0.01}, {9000, 300, true, false, 10.0}, {300, 300, true, true, 0.01},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(MovDragValue(1.0, 400, 300, c.x, c.y, c.shift, c.ctrl, 0.01, 10), c.want, 1e-12)
        << c.x << "," << c.y << " " << c.shift << c.ctrl;
}

TEST(MovBars, BarsOfOneNameKeepTheirOwnPlacement) {
  FixedMeasurer m;
  MovableBarSet set;
  ASSERT_TRUE(set.ReadXmlText("<T nominal=\"800,600\"><Toolbar name=\"A\" location=\"10,10\"/>"
                              "<Toolbar name=\"A\" stacked=\"1\" location=\"50,60\"/></T>",
                              "Cam", m));
  std::string text;
  set.Serialize(text);
  EXPECT_EQ(text, "800 600\n{A} 3 10 10\n{A} 7 50 60\n");
  // Both places are wiped so that only the text can restore them. Lines of one name are matched to
  // the bars of that name in turn, so the second line goes to the second bar and not to the first
  // again.
  set.created[0]->x = set.created[1]->x = 0;
  set.Deserialize(text, m);
  EXPECT_EQ(set.created[0]->x, 10);
  EXPECT_EQ(set.created[1]->x, 50);
  EXPECT_EQ(set.created[1]->stacked, 1u);
}

TEST(MovBars, HiddenBarsNeverAnswer) {
  FixedMeasurer m;
  MovableBarSet set;
  // Two bars on the same place; the front one hidden.
  ASSERT_TRUE(set.ReadXmlText("<T nominal=\"800,600\"><Toolbar name=\"A\" visible=\"0\" location=\"10,10\">"
                              "<Text name=\"a\" id=\"5\"/></Toolbar><Toolbar name=\"B\" location=\"10,10\">"
                              "<Text name=\"b\" id=\"6\"/></Toolbar></T>",
                              "Cam", m));
  ASSERT_EQ(set.shown[0], set.created[0].get());
  // Taken from the hidden bar. B has the same place and labels of the same length, so one point
  // lies inside the button of either bar.
  const MovRect r = set.created[0]->buttons[0]->rect;
  EXPECT_EQ(set.BarAt(r.left + 1, r.top + 1), set.created[1].get());
  set.created[1]->visible = 0;
  EXPECT_EQ(set.BarAt(r.left + 1, r.top + 1), nullptr);
  set.created[0]->visible = 1;
  // Once visible, A answers before B could, being the front one.
  EXPECT_EQ(set.BarAt(r.left + 1, r.top + 1), set.created[0].get());
  const OGLMovableButton* b = set.ButtonAt(*set.created[0], r.left + 1, r.top + 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->id, 5);
  EXPECT_EQ(set.BarAt(0, 0), nullptr);
}

namespace {
// Only its address matters here: the test compares which button the tool was bound to and calls
// none of its methods.
class NoTool : public MovableTool {
 public:
  int32_t Begin(void*, int32_t, int32_t, uint32_t) override { return 1; }
  int32_t End(void*, int32_t, int32_t, uint32_t) override { return 0; }
  int32_t Drag(void*, int32_t, int32_t, uint32_t) override { return 0; }
  void Cancel(void*) override {}
  bool HidesCursor(void*) override { return false; }
};
class NoMode : public MovablePerspMode {
 public:
  int32_t ButtonDown(void*, void*, int32_t, int32_t, uint32_t) override { return 1; }
  int32_t ButtonUp(void*, int32_t, int32_t, uint32_t) override { return 0; }
  int32_t Drag(void*, int32_t, int32_t, uint32_t) override { return 0; }
  void Cancel(void*) override {}
  bool HidesCursor(void*) override { return false; }
};
}  // namespace

// Tools go to the first button of that command in every bar, hidden or not.
TEST(MovBars, ToolsBindTheFirstButtonOfEachBar) {
  FixedMeasurer m;
  MovableBarSet set;
  ASSERT_TRUE(set.ReadXmlText("<T><Toolbar name=\"A\"><Text id=\"7\"/><Text id=\"7\"/></Toolbar>"
                              "<Toolbar name=\"B\" visible=\"0\"><Text id=\"8\"/><Text id=\"7\"/></Toolbar></T>",
                              "Cam", m));
  NoTool tool;
  NoMode mode;
  // In bar A the second button of command 7 stays unbound. In bar B the match is the second
  // button, so the search goes by command and not by position.
  set.BindPerspTool(7, &mode, 3);
  const auto& a = set.created[0]->buttons;
  const auto& b = set.created[1]->buttons;
  EXPECT_EQ(a[0]->perspTool, &mode);
  EXPECT_EQ(a[0]->perspToolFlags, 3);
  EXPECT_EQ(a[1]->perspTool, nullptr);
  EXPECT_EQ(b[1]->perspTool, &mode);
  EXPECT_EQ(b[0]->perspTool, nullptr);
  set.BindCamTool(7, &tool);
  EXPECT_EQ(a[0]->camTool, &tool);
  // Binding a camera tool also clears the flags that the perspective tool left.
  EXPECT_EQ(a[0]->perspToolFlags, 0);
  EXPECT_EQ(a[1]->camTool, nullptr);
  EXPECT_EQ(b[1]->camTool, &tool);
  // States follow the same rule of the first match in each bar, hidden bars included.
  set.SetButtonState(7, 1);
  EXPECT_EQ(a[0]->state, 1u);
  EXPECT_EQ(a[1]->state, 0u);
  EXPECT_EQ(b[1]->state, 1u);
}

namespace {

// The window's side of a press, as letters: F focus, C capture, R release,
// H0/H1 cursor hidden/shown, T<x>,<y> cursor put back, S<word> and P<word>
// commands sent and posted (redraws are not listed).
class LogWindow : public MovBarsWindow {
 public:
  std::string log;
  // Follows Capture and Release, so the bar gets a true answer when it asks whether it still holds
  // the pointer.
  bool captured = false;
  void Focus() override { log += "F "; }
  void Capture() override { log += "C ", captured = true; }
  void Release() override { log += "R ", captured = false; }
  bool Captured() override { return captured; }
  void ShowCursor(bool on) override { log += on ? "H1 " : "H0 "; }
  void CursorTo(int32_t x, int32_t y) override { log += "T" + std::to_string(x) + "," + std::to_string(y) + " "; }
  void Send(uint32_t word) override { log += "S" + std::to_string(word) + " "; }
  void Post(uint32_t word) override { log += "P" + std::to_string(word) + " "; }
  void Redraw() override {}
};

// A value-drag tool whose answers a case sets; its calls go to the log.
class LogTool : public MovableTool {
 public:
  // Takes the window's own log, so calls to tool and window stand in one sequence. The window must
  // therefore be created first and outlive the tool.
  explicit LogTool(std::string& log) : log_(log) {}
  // A begin of 0 refuses the press. An end of 1 lets the button's command be sent after the
  // release, and -1 keeps the press open.
  int32_t begin = 1, end = 0;
  bool hides = false;
  // The comma operator appends to the log first and then returns the answer set for the case.
  int32_t Begin(void*, int32_t, int32_t, uint32_t) override { return log_ += "begin ", begin; }
  int32_t End(void*, int32_t, int32_t, uint32_t) override { return log_ += "end ", end; }
  int32_t Drag(void*, int32_t, int32_t, uint32_t) override { return log_ += "drag ", 0; }
  void Cancel(void*) override { log_ += "cancel "; }
  bool HidesCursor(void*) override { return hides; }

 private:
  std::string& log_;
};

// Leaves the modifier keys at their default; tests that need them set them on the event
// afterwards.
MovEvent Ev(MovEventKind kind, int32_t x, int32_t y, bool escape = false) {
  MovEvent e;
  e.kind = kind, e.x = x, e.y = y, e.escape = escape;
  return e;
}

}  // namespace

// Press, drag and release on a bar "View" at (10, 20): its handle at x
// 10..53, button 77 at 54..97, its close box at 98..121, rows 20..36. Each
// case: the view (camera or perspective), whether button 77 drives a value
// tool (and its answers), the events, what each event's handling answered
// (1 taken) and what the window and the tool were asked, the bar's place
// and whether it is still shown.
TEST(MovBars, PressDragReleaseDecisions) {
  struct Case {
    const char* what;
    bool persp, tool;
    int32_t begin, end;
    bool hides;
    std::vector<MovEvent> events;
    std::string taken, log;
    int32_t x, y;
    bool visible;
    int32_t pressAfter = 0;  // a tool that keeps its press leaves it open
  };
  constexpr uint32_t kNavig = IDM_PERSP_NAVIG;
  // Closing a bar in the perspective view posts this command rather than sending it, hence the P.
  const std::string navig = "P" + std::to_string(kNavig) + " ";
  // The words carry the button's id plus a part for the kind of click: 65613 is 77 + 65536 for the
  // right button, 131149 is 77 + 2 * 65536 for the middle one, and 11141197 is 77 + 170 * 65536
  // for a double click. In the handle drags the press is 10 and 5 inside the bar, so a move to
  // (120, 125) puts the bar at (110, 120); that move is answered with 0 although it acts.
  const std::vector<Case> cases = {
      {"left click on a button", false, false, 1, 0, false, {Ev(MOV_LEFT_DOWN, 60, 25), Ev(MOV_LEFT_UP, 61, 26)},
       "11", "F C R S77 ", 10, 20, true},
      {"left press moved off the button", false, false, 1, 0, false,
       {Ev(MOV_LEFT_DOWN, 60, 25), Ev(MOV_MOVE, 300, 300), Ev(MOV_LEFT_UP, 300, 300)}, "111", "F C R ", 10, 20, true},
      {"middle click in the perspective view", true, false, 1, 0, false,
       {Ev(MOV_MIDDLE_DOWN, 60, 25), Ev(MOV_MIDDLE_UP, 60, 25)}, "11", "F C R S131149 ", 10, 20, true},
      {"middle click in the camera view", false, false, 1, 0, false,
       {Ev(MOV_MIDDLE_DOWN, 60, 25), Ev(MOV_MIDDLE_UP, 60, 25)}, "00", "", 10, 20, true},
      {"right click on a button", false, false, 1, 0, false, {Ev(MOV_RIGHT_DOWN, 60, 25), Ev(MOV_RIGHT_UP, 60, 25)},
       "11", "F C R S65613 ", 10, 20, true},
      {"right press on a tool button", false, true, 1, 0, false,
       {Ev(MOV_RIGHT_DOWN, 60, 25), Ev(MOV_RIGHT_UP, 60, 25)}, "10", "S65613 ", 10, 20, true},
      {"double click on a button", false, false, 1, 0, false, {Ev(MOV_LEFT_DOUBLE, 60, 25)}, "1", "S11141197 ", 10,
       20, true},
      {"close box in the camera view", false, false, 1, 0, false,
       {Ev(MOV_LEFT_DOWN, 100, 25), Ev(MOV_LEFT_UP, 100, 25)}, "11", "F C R ", 10, 20, false},
      {"close box in the perspective view", true, false, 1, 0, false,
       {Ev(MOV_LEFT_DOWN, 100, 25), Ev(MOV_LEFT_UP, 100, 25)}, "11", "F C " + navig + "R ", 10, 20, false},
      {"handle drag", false, false, 1, 0, false,
       {Ev(MOV_LEFT_DOWN, 20, 25), Ev(MOV_MOVE, 120, 125), Ev(MOV_LEFT_UP, 120, 125)}, "101", "F C R ", 110, 120,
       true},
      {"handle drag undone by Escape", false, false, 1, 0, false,
       {Ev(MOV_LEFT_DOWN, 20, 25), Ev(MOV_MOVE, 120, 125), Ev(MOV_KEY_DOWN, 0, 0, true)}, "101", "F C R ", 10, 20,
       true},
      {"other keys pass through a drag", false, false, 1, 0, false,
       {Ev(MOV_LEFT_DOWN, 20, 25), Ev(MOV_KEY_DOWN, 0, 0, false), Ev(MOV_LEFT_UP, 20, 25)}, "101", "F C R ", 10, 20,
       true},
      {"handle drag undone by the right button", false, false, 1, 0, false,
       {Ev(MOV_LEFT_DOWN, 20, 25), Ev(MOV_MOVE, 120, 125), Ev(MOV_RIGHT_DOWN, 120, 125)}, "101", "F C R ", 10, 20,
       true},
      {"a lost capture ends a drag", false, false, 1, 0, false,
       {Ev(MOV_LEFT_DOWN, 20, 25), Ev(MOV_MOVE, 120, 125), Ev(MOV_CAPTURE_CHANGED, 0, 0), Ev(MOV_LEFT_UP, 20, 25)},
       "1000", "F C ", 10, 20, true},
      {"value tool refuses the press", false, true, 0, 0, false,
       {Ev(MOV_LEFT_DOWN, 60, 25), Ev(MOV_LEFT_UP, 60, 25)}, "10", "begin ", 10, 20, true},
      {"value tool drag hiding the cursor", false, true, 1, 1, true,
       {Ev(MOV_LEFT_DOWN, 60, 25), Ev(MOV_MOVE, 70, 25), Ev(MOV_LEFT_UP, 70, 25)}, "111",
       "begin F C H0 drag end T60,25 R H1 S77 ", 10, 20, true},
      {"value tool keeps the press", false, true, 1, -1, false,
       {Ev(MOV_LEFT_DOWN, 60, 25), Ev(MOV_LEFT_UP, 60, 25)}, "11", "begin F C end ", 10, 20, true, 1},
      {"value tool cancelled by Escape", false, true, 1, 0, true,
       {Ev(MOV_LEFT_DOWN, 60, 25), Ev(MOV_KEY_DOWN, 0, 0, true), Ev(MOV_LEFT_UP, 60, 25)}, "110",
       "begin F C H0 cancel H1 R T60,25 ", 10, 20, true},
      {"Escape ends a plain press", false, false, 1, 0, false,
       {Ev(MOV_LEFT_DOWN, 60, 25), Ev(MOV_KEY_DOWN, 0, 0, true), Ev(MOV_LEFT_UP, 60, 25)}, "110", "F C R ", 10, 20,
       true},
      {"nothing under the pointer", false, false, 1, 0, false,
       {Ev(MOV_LEFT_DOWN, 300, 300), Ev(MOV_LEFT_UP, 300, 300), Ev(MOV_KEY_DOWN, 0, 0, true)}, "000", "", 10, 20,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Bar, window and tool are new for each case, since a press, a drag or a closed bar would
    // carry over.
    FixedMeasurer m;
    MovableBarSet set;
    ASSERT_TRUE(
        set.ReadXmlText(OneBar("name=\"View\" location=\"10,20\"", "<Text name=\"Fill\" id=\"77\"/>"), "Cam", m));
    OGLMovableBar& bar = *set.created[0];
    LogWindow w;
    LogTool tool(w.log);
    tool.begin = c.begin, tool.end = c.end, tool.hides = c.hides;
    // Without this the button is a plain one and the tool's answers of the case have no effect.
    if (c.tool) set.BindCamTool(77, &tool);
    std::string taken;
    // One digit for each event, in order, so a wrong answer can be traced to its event.
    for (const MovEvent& e : c.events) taken += set.Mouse(bar, e, c.persp, w, m) ? '1' : '0';
    EXPECT_EQ(taken, c.taken);
    EXPECT_EQ(w.log, c.log);
    EXPECT_EQ(bar.x, c.x);
    EXPECT_EQ(bar.y, c.y);
    EXPECT_EQ(bar.visible != 0, c.visible);
    // Nothing else is left pressed or dragging, and the cursor is not left hidden.
    EXPECT_EQ(bar.pressKind, c.pressAfter);
    EXPECT_EQ(bar.dragging, 0u);
    EXPECT_FALSE(set.cursorHidden);
  }
}

// A double click on the handle turns the bar between a row and a column.
TEST(MovBars, DoubleClickOnTheHandleTurnsTheBar) {
  FixedMeasurer m;
  MovableBarSet set;
  ASSERT_TRUE(set.ReadXmlText(OneBar("name=\"View\" location=\"10,20\"", "<Text name=\"Fill\" id=\"77\"/>"), "Cam", m));
  OGLMovableBar& bar = *set.created[0];
  LogWindow w;
  // As a row the bar is 44 + 44 + 24 = 112 by 17. Stacked it is 28 + 24 + 16 = 68 wide and two
  // rows, 34, high.
  const int32_t wide = bar.Width(), high = bar.Height();
  EXPECT_TRUE(set.Mouse(bar, Ev(MOV_LEFT_DOUBLE, 20, 25), false, w, m));
  EXPECT_EQ(bar.stacked, 1u);
  EXPECT_NE(bar.Width(), wide);
  EXPECT_NE(bar.Height(), high);
  // Turning the bar takes neither focus nor capture and sends no command.
  EXPECT_EQ(w.log, "");
  // The handle keeps its corner at (10, 20) in both forms, so the same point hits it again and
  // turns the bar back.
  EXPECT_TRUE(set.Mouse(bar, Ev(MOV_LEFT_DOUBLE, 20, 25), false, w, m));
  EXPECT_EQ(bar.Width(), wide);
  EXPECT_EQ(bar.Height(), high);
}

namespace {

// The bar "View" of the tables above, read for one case.
struct ViewBar {
  // Members are initialised in the order they are declared, so the measurer and the set must stand
  // before read, whose initialiser uses both.
  FixedMeasurer m;
  MovableBarSet set;
  LogWindow w;
  // Holds whether the reading worked; each user checks it before touching created[0].
  bool read =
      set.ReadXmlText(OneBar("name=\"View\" location=\"10,20\"", "<Text name=\"Fill\" id=\"77\"/>"), "Cam", m);
};

}  // namespace

// View x button x modifier on button 77 of the bar above: the modifier keys
// change no decision of the bar (the left click sends 77, the middle one
// 77 + kMovMiddleWord in the perspective view only, the right one 77 +
// kMovRightWord); a camera value tool bound to the button gets the keys of
// each message unchanged in its press, drag and release.
TEST(MovBars, ModifierKeysChooseNothingAndReachTheTool) {
  class KeysTool : public MovableTool {
   public:
    // One entry for each call, so its length also shows that press, drag and release reached the
    // tool once each.
    std::vector<uint32_t> seen;
    int32_t Begin(void*, int32_t, int32_t, uint32_t k) override { return seen.push_back(k), 1; }
    int32_t End(void*, int32_t, int32_t, uint32_t k) override { return seen.push_back(k), 0; }
    int32_t Drag(void*, int32_t, int32_t, uint32_t k) override { return seen.push_back(k), 0; }
    void Cancel(void*) override {}
    bool HidesCursor(void*) override { return false; }
  };
  constexpr uint32_t kShift = 0x4, kControl = 0x8;  // the messages' MK_ bits
  const std::string left = "F C R S77 ", right = "F C R S" + std::to_string(77 + kMovRightWord) + " ";
  const std::string middle = "F C R S" + std::to_string(77 + kMovMiddleWord) + " ";
  const struct {
    bool persp;
    MovEventKind down, up;
    std::string taken, log;
  } buttons[] = {
      {false, MOV_LEFT_DOWN, MOV_LEFT_UP, "11", left},     {true, MOV_LEFT_DOWN, MOV_LEFT_UP, "11", left},
      {false, MOV_MIDDLE_DOWN, MOV_MIDDLE_UP, "00", ""},   {true, MOV_MIDDLE_DOWN, MOV_MIDDLE_UP, "11", middle},
      {false, MOV_RIGHT_DOWN, MOV_RIGHT_UP, "11", right},  {true, MOV_RIGHT_DOWN, MOV_RIGHT_UP, "11", right},
  };
  for (const uint32_t keys : {0u, kShift, kControl, kShift | kControl}) {
    for (const auto& c : buttons) {
      SCOPED_TRACE(std::to_string(keys) + (c.persp ? " perspective " : " camera ") + std::to_string(c.down));
      // Built for each combination, so the log begins empty and no press is left from the one
      // before.
      ViewBar v;
      ASSERT_TRUE(v.read);
      OGLMovableBar& bar = *v.set.created[0];
      MovEvent down = Ev(c.down, 60, 25), up = Ev(c.up, 60, 25);
      down.keys = up.keys = keys;
      std::string taken;
      taken += v.set.Mouse(bar, down, c.persp, v.w, v.m) ? '1' : '0';
      taken += v.set.Mouse(bar, up, c.persp, v.w, v.m) ? '1' : '0';
      EXPECT_EQ(taken, c.taken);
      EXPECT_EQ(v.w.log, c.log);
      EXPECT_TRUE(bar.visible != 0);
      EXPECT_EQ(bar.pressKind, 0);
    }
    SCOPED_TRACE(std::to_string(keys) + " value tool");
    ViewBar v;
    ASSERT_TRUE(v.read);
    OGLMovableBar& bar = *v.set.created[0];
    KeysTool tool;
    v.set.BindCamTool(77, &tool);
    MovEvent down = Ev(MOV_LEFT_DOWN, 60, 25), move = Ev(MOV_MOVE, 70, 25), up = Ev(MOV_LEFT_UP, 70, 25);
    // Each message gets different keys, with 0 at the press for example 0, 4 and 8. A bar that
    // passed on the keys of the press throughout would fail the comparison below.
    down.keys = keys, move.keys = keys ^ kShift, up.keys = keys ^ kControl;
    EXPECT_TRUE(v.set.Mouse(bar, down, false, v.w, v.m));
    EXPECT_TRUE(v.set.Mouse(bar, move, false, v.w, v.m));
    EXPECT_TRUE(v.set.Mouse(bar, up, false, v.w, v.m));
    EXPECT_EQ(tool.seen, (std::vector<uint32_t>{keys, keys ^ kShift, keys ^ kControl}));
  }
}
