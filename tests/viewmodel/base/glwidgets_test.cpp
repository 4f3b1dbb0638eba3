#include "viewmodel/base/glwidgets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "prefs/testkit.h"
#include "support/expect_assert.h"
#include "viewmodel/base/glerrlog.h"

namespace {

TEST(IconSheet, CellsOfTheSheet) {
  const std::vector<IconCell> cells = IconCells(64, 64, 21, 32);
  ASSERT_EQ(cells.size(), 6u);  // 3 x 2; the last pixel column is left over
  const struct {
    int32_t i;
    float x, y;
  } where[] = {{0, 0, 0}, {1, 21, 0}, {2, 42, 0}, {3, 0, 32}, {5, 42, 32}};
  for (const auto& w : where) {
    SCOPED_TRACE(w.i);
    const IconCell& c = cells[static_cast<size_t>(w.i)];
    EXPECT_EQ(c.x, w.x);
    EXPECT_EQ(c.y, w.y);
    EXPECT_FLOAT_EQ(c.u, w.x / 64);
    EXPECT_FLOAT_EQ(c.v, w.y / 64);
    EXPECT_FLOAT_EQ(c.eu, 21.0f / 64);
    EXPECT_FLOAT_EQ(c.ev, 0.5f);
    EXPECT_FLOAT_EQ(c.hx, 10.5f);
    EXPECT_FLOAT_EQ(c.hy, 16);
  }
  EXPECT_EQ(IconCells(20, 64, 21, 32).size(), 0u);
  EXPECT_EQ(IconCells(42, 96, 21, 32).size(), 6u);
  // The hot spot stays at the position at every scale.
  for (double s : {1.0, 2.0, 0.5}) {
    const IconQuad q = IconQuadAt(cells[4], 100, 200, s, s);
    EXPECT_DOUBLE_EQ((q.left + q.right) / 2, 100);
    EXPECT_DOUBLE_EQ((q.top + q.bottom) / 2, 200);
    EXPECT_DOUBLE_EQ(q.right - q.left, 21 * s);
    EXPECT_DOUBLE_EQ(q.bottom - q.top, 32 * s);
  }
}

TEST(IconSheet, ReadsBgraBottomUp) {
  const int32_t w = 2, h = 2;
  std::vector<uint8_t> b(54 + w * h * 4, 0);
  b[18] = w;
  b[22] = h;
  b[28] = 32;
  const uint8_t bottom[8] = {1, 2, 3, 4, 5, 6, 7, 8}, top[8] = {9, 10, 11, 12, 13, 14, 15, 16};
  std::copy(bottom, bottom + 8, b.begin() + 54);
  std::copy(top, top + 8, b.begin() + 62);
  IconImage img;
  std::string why;
  ASSERT_TRUE(ReadIconImage(b.data(), b.size(), img, &why)) << why;
  const std::vector<uint8_t> want = {11, 10, 9, 12, 15, 14, 13, 16, 3, 2, 1, 4, 7, 6, 5, 8};
  EXPECT_EQ(img.rgbaTopDown, want);
  b[28] = 24;
  EXPECT_FALSE(ReadIconImage(b.data(), b.size(), img, &why));
  EXPECT_EQ(img.bits, 24);
  b[28] = 32;
  EXPECT_FALSE(ReadIconImage(b.data(), b.size() - 1, img, &why));
}

void* Addr(intptr_t v) { return reinterpret_cast<void*>(v); }

// A fake driver and library: what each answers for which name, and the names asked.
struct FakeGL {
  std::map<std::string, intptr_t> driver, library;
  std::vector<std::string> asked;
  GLProcLookup Driver() {
    return [this](const char* n) {
      asked.push_back(std::string("wgl:") + n);
      auto it = driver.find(n);
      return it == driver.end() ? nullptr : Addr(it->second);
    };
  }
  GLProcLookup Library() {
    return [this](const char* n) {
      asked.push_back(std::string("dll:") + n);
      auto it = library.find(n);
      return it == library.end() ? nullptr : Addr(it->second);
    };
  }
};

TEST(GLProcs, ResolveRule) {
  const struct {
    const char* what;
    std::map<std::string, intptr_t> driver, library;
    intptr_t want;
    std::vector<std::string> asked;
    bool logged;
  } cases[] = {
      {"driver", {{"glF", 0x1000}}, {}, 0x1000, {"wgl:glF"}, false},
      {"driver answers 1", {{"glF", 1}}, {{"glF", 0x2000}}, 0x2000, {"wgl:glF", "dll:glF"}, false},
      {"driver answers 2", {{"glF", 2}}, {{"glF", 0x2000}}, 0x2000, {"wgl:glF", "dll:glF"}, false},
      {"driver answers 3", {{"glF", 3}}, {{"glF", 0x2000}}, 0x2000, {"wgl:glF", "dll:glF"}, false},
      {"driver answers -1", {{"glF", -1}}, {{"glF", 0x2000}}, 0x2000, {"wgl:glF", "dll:glF"}, false},
      {"driver answers 10", {{"glF", 10}}, {}, 10, {"wgl:glF"}, false},
      {"ARB", {{"glFARB", 0x3000}}, {}, 0x3000, {"wgl:glF", "dll:glF", "wgl:glFARB"}, false},
      {"EXT in the library", {{"glFEXT", 9}}, {{"glFEXT", 0x4000}}, 0x4000,
       {"wgl:glF", "dll:glF", "wgl:glFARB", "dll:glFARB", "wgl:glFEXT", "dll:glFEXT"}, false},
      {"missing", {}, {{"glFARB", 5}}, 0,
       {"wgl:glF", "dll:glF", "wgl:glFARB", "dll:glFARB", "wgl:glFEXT", "dll:glFEXT"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeGL gl{c.driver, c.library, {}};
    void* slot = nullptr;
    std::vector<std::string> logged;
    ResolveGLProcWith("glF", &slot, gl.Driver(), gl.Library(), [&](const char* n) { logged.push_back(n); });
    EXPECT_EQ(slot, Addr(c.want));
    EXPECT_EQ(gl.asked, c.asked);
    EXPECT_EQ(logged, c.logged ? std::vector<std::string>{"glF"} : std::vector<std::string>{});
  }
  // A filled pointer is left alone.
  FakeGL gl;
  void* slot = Addr(0x5000);
  EXPECT_EQ(ResolveGLProcWith("glF", &slot, gl.Driver(), gl.Library(), nullptr), 0);
  EXPECT_EQ(slot, Addr(0x5000));
  EXPECT_TRUE(gl.asked.empty());
}

TEST(GLProcs, FramebufferTableLoadsOnce) {
  FakeGL gl;
  for (int32_t i = 0; i < FramebufferProcTable::kCount; ++i)
    gl.driver[FramebufferProcTable::kNames[i]] = 0x100 + i;
  FramebufferProcTable t;
  EXPECT_FALSE(t.Present());
  EXPECT_EQ(t.Load(gl.Driver(), gl.Library(), nullptr), 10);
  EXPECT_TRUE(t.Present());
  gl.asked.clear();
  EXPECT_EQ(t.Load(gl.Driver(), gl.Library(), nullptr), 0);  // the second call resolves nothing
  EXPECT_TRUE(gl.asked.empty());

  // glGenerateMipmap is not needed; any of the other nine is.
  FakeGL some;
  for (int32_t i = 0; i < 9; ++i) some.driver[FramebufferProcTable::kNames[i]] = 0x100 + i;
  FramebufferProcTable u;
  std::vector<std::string> logged;
  u.Load(some.Driver(), some.Library(), [&](const char* n) { logged.push_back(n); });
  EXPECT_TRUE(u.Present());
  EXPECT_EQ(logged, std::vector<std::string>{"glGenerateMipmap"});
  some.driver.erase("glGenRenderbuffers");
  FramebufferProcTable v;
  v.Load(some.Driver(), some.Library(), nullptr);
  EXPECT_FALSE(v.Present());
}

TEST(ViewFrameRule, LockedOrCurrent) {
  EXPECT_EQ(ViewFrame(0, 17), 0);
  EXPECT_EQ(ViewFrame(5, 17), 5);
  EXPECT_EQ(ViewFrame(-1, 17), 17);
}

using Do = TipTracker::Do;

// Runs ticks until the tracker asks for a text; answers how many it took (0: never within 20).
int32_t TicksUntilAsk(TipTracker& t, int32_t cx, int32_t cy, int32_t keys = 0) {
  for (int32_t i = 1; i <= 20; ++i)
    if (t.Tick(cx, cy, keys) == Do::AskText) return i;
  return 0;
}

TEST(TipTiming, OpensAfterEightTicks) {
  TipTracker t;
  EXPECT_EQ(t.Move(50, 60, false), Do::Nothing);
  EXPECT_EQ(t.state, TipTracker::Hovering);
  EXPECT_EQ(TicksUntilAsk(t, 50, 60), 8);  // 700 to 800 ms after the move
  t.Opened(51, 61, 3);
  EXPECT_EQ(t.state, TipTracker::Shown);
  EXPECT_EQ(t.anchorX, 51);

  // Up to 4 pixels keeps the tip; 5 hides it and starts a new hover there.
  EXPECT_EQ(t.Move(55, 57, false), Do::Nothing);
  EXPECT_EQ(t.Tick(47, 65, 3), Do::Nothing);
  EXPECT_EQ(t.state, TipTracker::Shown);
  EXPECT_EQ(t.Move(56, 61, false), Do::Hide);
  EXPECT_EQ(t.state, TipTracker::Hovering);
  EXPECT_EQ(t.anchorX, 56);
  EXPECT_EQ(TicksUntilAsk(t, 56, 61), 8);
}

TEST(TipTiming, WiggleRestartAndButtons) {
  TipTracker t;
  t.Move(10, 10, false);
  for (int32_t i = 0; i < 5; ++i) t.Tick(10, 10, 0);
  t.Move(14, 6, false);  // within 4: the count goes on
  EXPECT_EQ(TicksUntilAsk(t, 14, 6), 3);
  t.NoText();  // no text under the point: idle until the next move
  EXPECT_EQ(TicksUntilAsk(t, 14, 6), 0);

  t.Move(30, 30, false);
  for (int32_t i = 0; i < 5; ++i) t.Tick(30, 30, 0);
  t.Move(35, 30, false);  // 5 pixels: a new hover
  EXPECT_EQ(TicksUntilAsk(t, 35, 30), 8);

  // A held button never starts a hover.
  TipTracker held;
  held.Move(10, 10, true);
  EXPECT_EQ(held.state, TipTracker::Idle);
  EXPECT_EQ(TicksUntilAsk(held, 10, 10), 0);

  // The cursor gone more than 4 pixels by the eighth tick (no move message seen): idle.
  TipTracker away;
  away.Move(10, 10, false);
  EXPECT_EQ(TicksUntilAsk(away, 15, 10), 0);
  EXPECT_EQ(away.state, TipTracker::Idle);
}

TEST(TipTiming, KeysHideTheTip) {
  TipTracker t;
  t.Move(10, 10, false);
  ASSERT_EQ(TicksUntilAsk(t, 10, 10, 7), 8);
  t.Opened(10, 10, 7);
  EXPECT_EQ(t.Tick(10, 10, 7), Do::Nothing);
  EXPECT_EQ(t.Tick(10, 10, 8), Do::Hide);  // a key pressed elsewhere in the program
  EXPECT_EQ(t.state, TipTracker::Idle);

  t.Move(40, 40, false);
  ASSERT_EQ(TicksUntilAsk(t, 40, 40), 8);
  t.Opened(40, 40, 0);
  EXPECT_EQ(t.Press(), Do::Hide);  // a key or button message to the view itself
  EXPECT_EQ(t.state, TipTracker::Idle);
  t.Move(60, 60, false);
  EXPECT_EQ(t.Press(), Do::Nothing);  // a hover ends without a tip to hide
  EXPECT_EQ(t.state, TipTracker::Idle);
}

TEST(TipTiming, Placement) {
  // Monitor 0,0 - 1280,1024; the tip 100 x 30.
  const struct {
    int32_t cx, cy, s, x, y;
  } cases[] = {
      {100, 100, 0, 108, 104},           // left, top: right of and below the cursor
      {1000, 100, 0, 1000 - 8 - 100, 104},  // right half: to the left
      {100, 900, 0, 108, 900 - 4 - 30},  // bottom half: above
      {640, 512, 0, 648, 512 - 4 - 30},  // the centre itself counts as left and bottom
      {100, 510, 0, 108, 514},
      {100, 10, 0, 108, 14},
      {100, 20, 1, 116, 28},
      {100, 1023, 0, 108, 1023 - 34},
      {100, 20, 0, 108, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << "," << c.cy);
    const TipSpot t = PlaceTip(c.cx, c.cy, 100, 30, 0, 0, 1280, 1024, c.s);
    EXPECT_EQ(t.x, c.x);
    EXPECT_EQ(t.y, c.y);
  }
  // Near the monitor's bottom (within 24, 48 at high DPI) or above the screen: y = 1 << s.
  EXPECT_EQ(PlaceTip(100, 12, 100, 30, 0, 0, 1280, 40, 0).y, 1);       // 16 + 24 reaches 40
  EXPECT_EQ(PlaceTip(100, 11, 100, 30, 0, 0, 1280, 40, 0).y, 15);      // 15 + 24 stays short of it
  EXPECT_EQ(PlaceTip(100, 20, 100, 30, 0, 0, 1280, 76, 1).y, 1 << 1);  // 28 + 48 reaches 76
  EXPECT_EQ(PlaceTip(100, 20, 100, 30, 0, 0, 1280, 80, 1).y, 28);
  EXPECT_EQ(PlaceTip(100, 10, 100, 300, 0, -2000, 1280, 1024, 0).y, 1);  // opened above the cursor, off the screen's top
}

// A 3-column grid at (10, 20) with 20 x 30 cells.
struct Grid : ButtonGridModel {
  Grid() {
    originX = 10;
    originY = 20;
    cellW = 20;
    cellH = 30;
    offsetX = 10;
    offsetY = 15;
    rows = 2;
    columns = 3;
    AddButton(101, 1, 2, 3, 4);
    AddButton(102, -1, -1, 7, 8);
    AddButton(103, 9, 10, -1, 11);
    AddButton(104, 12, 13, 14, 15);
  }
};

TEST(ButtonGrid, HitTests) {
  Grid g;
  const struct {
    int32_t x, y, want;
  } cases[] = {
      {10, 20, 0},  {29, 49, 0}, {30, 20, 1}, {69, 49, 2}, {10, 50, 3},
      {30, 50, -1},             // beyond the last button
      {-9, 20, 0},  {10, 1, 0},  // less than one cell left of or above the origin: column or row 0
      {-10, 20, -1}, {10, -10, -1},
      {70, 20, -1}, {10, 80, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(g.HitTest(c.x, c.y), c.want);
  }
  EXPECT_EQ(g.Find(103), 2);
  EXPECT_EQ(g.Find(999), -1);
}

TEST(ButtonGrid, Presses) {
  Grid g;
  // Left click on an enabled button sends it with 0 in the high word.
  auto e = g.ButtonDown(35, 25, false);
  EXPECT_TRUE(e.capture && e.redraw);
  EXPECT_EQ(g.buttons[1]->pressed, 1);
  e = g.ButtonUp(36, 26);
  EXPECT_TRUE(e.send && e.release);
  EXPECT_EQ(e.command, 102);
  EXPECT_EQ(e.high, 0);
  EXPECT_EQ(g.buttons[1]->pressed, 0);
  // A right click: 1 in the high word.
  g.ButtonDown(15, 25, true);
  e = g.ButtonUp(15, 25);
  EXPECT_TRUE(e.send);
  EXPECT_EQ(e.command, 101);
  EXPECT_EQ(e.high, 1);
  // Dragging off and releasing sends nothing; back on marks it again.
  g.ButtonDown(15, 25, false);
  e = g.MouseMove(40, 25);
  EXPECT_TRUE(e.redraw);
  EXPECT_EQ(g.buttons[0]->pressed, 0);
  EXPECT_FALSE(g.MouseMove(45, 25).redraw);  // no change, no redraw
  EXPECT_TRUE(g.MouseMove(12, 22).redraw);
  EXPECT_EQ(g.buttons[0]->pressed, 1);
  g.MouseMove(40, 25);
  e = g.ButtonUp(40, 25);
  EXPECT_FALSE(e.send);
  EXPECT_TRUE(e.redraw && e.release);
  EXPECT_EQ(g.press, 0);
  // Disabled and hidden buttons take no press.
  g.buttons[2]->state = 0;
  g.buttons[3]->state = -1;
  EXPECT_FALSE(g.ButtonDown(55, 25, false).capture);
  EXPECT_FALSE(g.ButtonDown(15, 55, false).capture);
  EXPECT_EQ(g.press, 0);
  EXPECT_FALSE(g.ButtonUp(55, 25).send);
  // Losing the capture ends a press.
  g.ButtonDown(15, 25, false);
  e = g.CaptureLost();
  EXPECT_TRUE(e.redraw);
  EXPECT_EQ(g.press, 0);
  EXPECT_EQ(g.buttons[0]->pressed, 0);
  EXPECT_FALSE(g.ButtonUp(15, 25).send);
}

TEST(ButtonGrid, TipsAndLooks) {
  Grid g;
  g.SetTexts(101, "Plain", "Alternate");
  g.SetTexts(102, "Only", nullptr);
  Str s;
  EXPECT_TRUE(g.TipTextAt(15, 25, false, s));
  EXPECT_STREQ(s.Text(), "Plain");
  EXPECT_TRUE(g.TipTextAt(15, 25, true, s));  // Shift or Ctrl held
  EXPECT_STREQ(s.Text(), "Alternate");
  EXPECT_TRUE(g.TipTextAt(35, 25, true, s));
  EXPECT_STREQ(s.Text(), "Only");
  EXPECT_FALSE(g.TipTextAt(55, 25, false, s));  // no text
  s.Assign("stale");
  EXPECT_FALSE(g.TipTextAt(500, 25, false, s));
  EXPECT_EQ(s.Len(), 0);
  g.SetTexts(101, "Plain", nullptr);  // none clears the alternate
  g.TipTextAt(15, 25, true, s);
  EXPECT_STREQ(s.Text(), "Plain");

  // Base icons: disabled, pressed, toggled, normal; -1 draws nothing.
  GLGridButton& b = *g.buttons[0];  // toggled 1, pressed 2, disabled 3, normal 4
  EXPECT_EQ(ButtonGridModel::BaseIcon(b), 4);
  b.toggled = 1;
  EXPECT_EQ(ButtonGridModel::BaseIcon(b), 1);
  b.pressed = 1;
  EXPECT_EQ(ButtonGridModel::BaseIcon(b), 2);
  b.state = 0;
  EXPECT_EQ(ButtonGridModel::BaseIcon(b), 3);
  GLGridButton& c = *g.buttons[2];  // no disabled icon: a disabled button looks as usual
  c.state = 0;
  EXPECT_EQ(ButtonGridModel::BaseIcon(c), 11);
  GLGridButton& t = *g.buttons[1];  // toggled without a toggled icon: only the overlay
  t.toggled = 1;
  g.AddOverlayIcon(102, 20);
  g.AddOverlayIcon(999, 21);  // no such button
  EXPECT_EQ(ButtonGridModel::BaseIcon(t), -1);
  EXPECT_EQ(ButtonGridModel::OverlayIcon(t), 20);
  t.overlay = 1;
  EXPECT_EQ(ButtonGridModel::OverlayIcon(t), -1);  // outside the list
  t.overlay = 0;
  t.state = 0;  // disabled with one overlay and a disabled icon: no overlay
  EXPECT_EQ(ButtonGridModel::OverlayIcon(t), -1);
  g.AddOverlayIcon(102, -1);
  EXPECT_EQ(ButtonGridModel::OverlayIcon(t), 20);

  g.buttons[3]->state = -1;
  const auto list = g.DrawList();
  // Button 0 at (20, 35) disabled icon; button 1 disabled: its disabled icon 7 and overlay 20;
  // button 2 at (60, 35) normal 11; button 3 hidden.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].icon, 3);
  EXPECT_DOUBLE_EQ(list[0].x, 20);
  EXPECT_DOUBLE_EQ(list[0].y, 35);
  EXPECT_EQ(list[1].icon, 7);
  EXPECT_EQ(list[2].icon, 20);
  EXPECT_DOUBLE_EQ(list[2].x, 40);
  EXPECT_EQ(list[3].icon, 11);
  EXPECT_DOUBLE_EQ(list[3].x, 60);
  g.Clear();
  EXPECT_EQ(g.buttons.Count(), 0);
}

}  // namespace

namespace {

// The knob caps' template recoloured by halves, its alpha kept.
TEST(IconTemplate, DotPairRecolouredByHalvesKeepingAlpha) {
  for (const int32_t d : {12, 24}) {
    const std::vector<uint8_t> tmpl = DotPairTemplate(d);
    IconImage a;
    ASSERT_TRUE(ReadIconImage(tmpl.data(), tmpl.size(), a, nullptr));
    EXPECT_EQ(a.w, 2 * d);
    EXPECT_EQ(a.h, d);
    const std::vector<uint8_t> out = RecolorIconTemplate(tmpl.data(), tmpl.size(), 0x9A9A9A, 0x603010);
    IconImage b;
    ASSERT_TRUE(ReadIconImage(out.data(), out.size(), b, nullptr));
    for (int32_t y = 0; y < d; ++y)
      for (int32_t x = 0; x < 2 * d; ++x) {
        const uint8_t* p = &b.rgbaTopDown[(static_cast<size_t>(y) * 2 * d + x) * 4];
        const uint8_t* q = &a.rgbaTopDown[(static_cast<size_t>(y) * 2 * d + x) * 4];
        // rgbaTopDown is red, green, blue, alpha.
        const uint8_t want[3] = {static_cast<uint8_t>(x < d ? 0x10 : 0x9A), static_cast<uint8_t>(x < d ? 0x30 : 0x9A),
                                 static_cast<uint8_t>(x < d ? 0x60 : 0x9A)};
        ASSERT_EQ(p[0], want[0]) << x << "," << y;
        ASSERT_EQ(p[1], want[1]);
        ASSERT_EQ(p[2], want[2]);
        ASSERT_EQ(p[3], q[3]);
      }
    // Round dots: opaque at each centre, clear in the corners.
    auto alpha = [&](int32_t x, int32_t y) { return a.rgbaTopDown[(static_cast<size_t>(y) * 2 * d + x) * 4 + 3]; };
    EXPECT_EQ(alpha(d / 2, d / 2), 255);
    EXPECT_EQ(alpha(d + d / 2, d / 2), 255);
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(2 * d - 1, d - 1), 0);
  }
  const uint8_t eight[54] = {'B', 'M'};
  EXPECT_TRUE(RecolorIconTemplate(eight, sizeof eight, 0, 0).empty());
}

// The graph editor's knob sheet from the built-in knob bitmap: the first half
// of every row takes colour b, the second colour a, each pixel's alpha kept
// from the input; another depth or an odd width is an internal error.
TEST(IconTemplate, KnobBitmapRecolouredAsTheGraphEditorAsks) {
  struct Case {
    int32_t w, h, a, b;
  } cases[] = {{24, 12, 0x00C0A080, 0x00102030}, {48, 24, 0x00FFFFFF, 0}, {2, 1, 0x000000FF, 0x00FF0000}};
  for (const Case& c : cases) {
    std::vector<uint8_t> in = NewIconBitmap(c.w, c.h);
    for (size_t i = 54; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 % 251);
    const std::vector<uint8_t> out = RecolorKnobBitmap(in.data(), in.size(), c.a, c.b);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.begin() + 54, out.begin()));  // both headers copied
    for (int32_t y = 0; y < c.h; ++y)
      for (int32_t x = 0; x < c.w; ++x) {
        const size_t at = 54 + (static_cast<size_t>(y) * c.w + x) * 4;
        const int32_t col = x < c.w / 2 ? c.b : c.a;  // 0x00BBGGRR; the file's bytes are blue, green, red, alpha
        ASSERT_EQ(out[at], (col >> 16) & 255) << c.w << ": " << x << "," << y;
        ASSERT_EQ(out[at + 1], (col >> 8) & 255);
        ASSERT_EQ(out[at + 2], col & 255);
        ASSERT_EQ(out[at + 3], in[at + 3]);
      }
  }
  const std::vector<uint8_t> odd = NewIconBitmap(3, 2);
  EXPECT_ZV_ASSERT(RecolorKnobBitmap(odd.data(), odd.size(), 0, 0), "width");
  std::vector<uint8_t> deep = NewIconBitmap(4, 2);
  deep[28] = 24;
  EXPECT_ZV_ASSERT(RecolorKnobBitmap(deep.data(), deep.size(), 0, 0), "bicnt == 32");
}

// The preferences the OpenGL windows read: the tip width (doubled at high
// DPI), vertex buffers on or off, OpenGL errors looked for or not.
TEST(GLWidgetPrefs, FollowThePreferences) {
  ScopedPrefs prefs;
  EXPECT_EQ(TipTextWidth(0), 400);
  const int32_t vbo = EnableVbo.load(), errors = ShowGlErrors.load();
  SetPrefInt(PREF_maxTooltipWidth, 300);
  EXPECT_EQ(TipTextWidth(0), 300);
  EXPECT_EQ(TipTextWidth(1), 600);
  EnableVbo = 0;
  EXPECT_FALSE(MeshBuffersEnabled());
  EnableVbo = 1;
  EXPECT_TRUE(MeshBuffersEnabled());
  ShowGlErrors = 0;
  EXPECT_FALSE(GLErrorsShown());
  ShowGlErrors = 1;
  EXPECT_TRUE(GLErrorsShown());
  EnableVbo = vbo, ShowGlErrors = errors;
}

}  // namespace
