// The graph editor's mouse machine on a real scene's channel tree: sequences
// of mouse messages and what the window is asked to do, the undo step each
// finished drag leaves, and the scene bytes every cancel leaves untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "channels/chkit.h"
#include "channels/chtracker.h"
#include "channels/chtree.h"
#include "commands/cmdids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/keysel.h"
#include "foundation/statreg.h"
#include "support/trkscene.h"
#include "uitext/uitext.h"
#include "tracking/trkaxs.h"
#include "tracking/trkdir.h"
#include "viewmodel/base/glwidgets.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/graph/gredpaint.h"
#include "viewmodel/graph/keylist.h"
#include "viewmodel/panels/keyvalues.h"
#include "viewmodel/base/timescrub.h"
#include "viewmodel/base/uistate.h"

using namespace zv;

namespace {

struct MouseScene {
  MouseScene() : g(&S.doc, 1, 0) {
    t = G.fwd;
    g.graff = 1;
    g.Layout(900, 600);
    g.FitTimeRange(false);
    std::unique_ptr<ChannelRoot> root(g.NewChannelRoot());
    // Open the path to the tracker's node and draw its u size channel only.
    ChannelNode* objects = root->Child(CHFORK_OBJECTS);
    ChannelNode* cam = objects->Child(S.camera);
    ChannelNode* fork = cam->Child(5);
    ChannelNode* trk = fork->Child(fork->FindTrackerChild(t));
    for (ChannelNode* n : {static_cast<ChannelNode*>(root.get()), objects, cam, fork, trk}) n->SetExpanded(1, true);
    for (int32_t c = 0; c < trk->NumChannels(); ++c) trk->SetDrawn(1, c, c == TKCH_USIZE);
    root.reset(g.NewChannelRoot());
    g.FitChannelScales(root.get(), 0, Node(root.get()), TKCH_USIZE, 0, true);
  }
  ChannelNode* Node(ChannelNode* root) {
    ChannelNode* fork = root->Child(CHFORK_OBJECTS)->Child(S.camera)->Child(5);
    return fork->Child(fork->FindTrackerChild(t));
  }
  // The client point (y down) of the u-size key at frame f, where the painter draws it.
  void KeyPoint(int32_t f, int32_t& x, int32_t& y) {
    std::unique_ptr<ChannelRoot> root(g.NewChannelRoot());
    const double v = Value(f);
    x = static_cast<int32_t>(std::lround(g.FrameToX(f)));
    const int32_t gy = static_cast<int32_t>(std::lround(GreditValueToY(g, Node(root.get()), TKCH_USIZE, v)));
    y = g.clientH - gy - 1;
  }
  double Value(int32_t f) {
    std::unique_ptr<ChannelRoot> root(g.NewChannelRoot());
    Tab<ChannelCurve*> curves;
    ChannelNode* n = Node(root.get());
    n->GetCurves(f, f, curves);
    double v = NAN;
    for (int32_t i = 0; i < curves.Count(); ++i)
      if (curves[i]->channel == TKCH_USIZE && curves[i]->Count() == 1) v = curves[i]->values[0];
    FreeCurves(curves);
    return v;
  }
  std::vector<int32_t> Selected() {
    const int32_t key[5] = {A_TRACKER, t, -1, kChanCodeNone, TKCH_USIZE};
    Tab<int32_t> frames;
    int32_t row = 0;
    std::vector<int32_t> out;
    if (FindKeySelection(S.doc, key, frames, row)) out.assign(frames.Data(), frames.Data() + frames.Count());
    return out;
  }
  GreditAction Send(GreditEventKind k, int32_t x, int32_t y, int32_t keys = 0) {
    GreditEvent e;
    e.kind = k, e.x = x, e.y = y, e.keys = keys;
    return g.OnMouse(e);
  }
  // The editor's settings carried to the next one opened stay with this test.
  struct Forget {
    Forget() { ForgetLastClosedGredit(); }
    ~Forget() { ForgetLastClosedGredit(); }
  } forget;
  chtest::GenScene G;
  TrkScene& S = G.S.scene;
  Gredit g;
  int32_t t = 0;
};

}  // namespace

// Each tool's drag: entered by a left press, left by release (one undo step
// with its label), by a right press or by a lost capture (the scene's bytes
// as before, no group left open).
TEST(GreditMouse, EveryDragEndsByReleaseRightPressOrCaptureLoss) {
  struct Case {
    const char* what;
    int32_t tool, mode;
    int32_t dx, dy;     // the drag from the key at frame 50
    int32_t fromX = 0;  // press this far left of the key
    const char* label;
  };
  const Case cases[] = {
      {"select click", 0, Gredit::kDragSelect, 0, 0, 0, "Select keys"},
      {"rubber band", 0, Gredit::kDragSelect, 30, -20, -15, "Select keys"},
      {"value drag", 1, Gredit::kDragValue, 0, -30, 0, "Adjust keys"},
      {"delete click", 4, Gredit::kDragDeleteKeys, 0, 0, 0, "Delete hit keys"},
      {"delete band", 4, Gredit::kDragDeleteKeys, 30, -20, -15, "Delete hit keys"},
  };
  for (const Case& c : cases) {
    for (GreditEventKind end : {GRED_EV_LEFT_UP, GRED_EV_RIGHT_DOWN, GRED_EV_CAPTURE_LOST}) {
      SCOPED_TRACE(std::string(c.what) + " ending " + std::to_string(end));
      MouseScene m;
      m.g.canvas_mode = c.tool;
      int32_t kx = 0, ky = 0;
      m.KeyPoint(50, kx, ky);
      ASSERT_TRUE(m.g.canvasRect.Contains(kx, m.g.clientH - ky - 1));
      const double v0 = m.Value(50);
      const std::string before = m.S.Bytes();
      const int32_t undos = m.S.doc.undolist.Count();
      const int32_t px = kx + c.fromX, py = ky + (c.fromX ? 10 : 0);
      GreditAction a = m.Send(GRED_EV_LEFT_DOWN, px, py);
      EXPECT_EQ(m.g.dragMode, c.mode);
      EXPECT_TRUE(a.capture && a.hideCursor);
      EXPECT_EQ(m.S.doc.holding, 1);
      // Below the 4-pixel box nothing counts; then the whole displacement.
      m.Send(GRED_EV_MOVE, px + 3, py - 3);
      EXPECT_FALSE(m.g.moved);
      if (c.dx || c.dy) m.Send(GRED_EV_MOVE, px + c.dx, py + c.dy);
      a = m.Send(end, px + c.dx, py + c.dy);
      EXPECT_EQ(m.g.dragMode, 0);
      EXPECT_EQ(m.S.doc.holding, 0);
      EXPECT_TRUE(a.showCursor);
      EXPECT_EQ(a.release, end != GRED_EV_CAPTURE_LOST);
      EXPECT_FALSE(m.g.rubberOn);
      if (end != GRED_EV_LEFT_UP) {
        EXPECT_TRUE(m.S.Bytes() == before);
        EXPECT_EQ(m.S.doc.undolist.Count(), undos);
        EXPECT_TRUE(a.undoLabel.empty());
        continue;
      }
      EXPECT_EQ(a.undoLabel, c.label);
      ASSERT_EQ(m.S.doc.undolist.Count(), undos + 1);
      Str name;
      ASSERT_TRUE(m.S.doc.GetUndoText(name, 0));
      EXPECT_STREQ(name.Text(), c.label);
      if (c.tool == 0) {
        EXPECT_EQ(m.Selected(), std::vector<int32_t>{50});
      } else if (c.tool == 4) {
        // Only the u size's key goes: the v size keyed with it keeps the
        // tracker's shared key at 50 (DeleteKeysKeepsTheLinkedKeysUnlessAlt).
        EXPECT_NE(m.Value(50), v0);
        std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
        Tab<FrameList*> keys;
        m.Node(root.get())->GetKeyFrames(0, 99, keys);
        std::vector<int32_t> left(keys[TKCH_USIZE]->frames.Data(),
                                  keys[TKCH_USIZE]->frames.Data() + keys[TKCH_USIZE]->frames.Count());
        FreeFrameLists(keys);
        EXPECT_EQ(left, (std::vector<int32_t>{10, 50, 80}));
      } else {
        // 30 pixels up of the channel's window over the client above the toolbox.
        double bottom = 0, top = 0;
        std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
        m.g.ChannelWindow(m.Node(root.get()), TKCH_USIZE, bottom, top);
        const double want = v0 + (top - bottom) * 30.0 / (600 - 72);
        EXPECT_NEAR(m.Value(50), want, 1e-6 * std::fabs(want));
        EXPECT_EQ(m.Selected(), std::vector<int32_t>{50});
      }
      m.S.doc.UndoStep();
      EXPECT_TRUE(m.S.Bytes() == before);
    }
  }
}

// The curve view's Delete Keys on a u-size key. A tracker keeps one size key
// for both axes: with Alt the whole key goes and both curves run through the
// gap; without, the v size keeps its value at that frame, so the key stays
// there with the u size taking the value its curve has through the gap.
TEST(GreditMouse, DeleteKeysKeepsTheLinkedKeysUnlessAlt) {
  const auto keyFrames = [](MouseScene& m) {
    std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
    Tab<FrameList*> keys;
    m.Node(root.get())->GetKeyFrames(0, 99, keys);
    std::vector<int32_t> out;
    if (keys.Count() > TKCH_USIZE && keys[TKCH_USIZE])
      out.assign(keys[TKCH_USIZE]->frames.Data(), keys[TKCH_USIZE]->frames.Data() + keys[TKCH_USIZE]->frames.Count());
    FreeFrameLists(keys);
    return out;
  };
  const auto valueAt = [](MouseScene& m, int32_t channel, int32_t f) {
    std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
    Tab<ChannelCurve*> curves;
    m.Node(root.get())->GetCurves(f, f, curves);
    double v = NAN;
    for (int32_t i = 0; i < curves.Count(); ++i)
      if (curves[i]->channel == channel && curves[i]->Count() == 1) v = curves[i]->values[0];
    FreeCurves(curves);
    return v;
  };
  double uGap = NAN, vGap = NAN;
  for (const bool alt : {true, false}) {
    for (const int32_t dx : {0, 30}) {
      SCOPED_TRACE(std::string(alt ? "alt" : "plain") + (dx ? " band" : " click"));
      MouseScene m;
      m.g.canvas_mode = 4;
      ASSERT_EQ(keyFrames(m), (std::vector<int32_t>{10, 50, 80}));
      const double u50 = valueAt(m, TKCH_USIZE, 50), v50 = valueAt(m, TKCH_VSIZE, 50);
      const std::string before = m.S.Bytes();
      int32_t kx = 0, ky = 0;
      m.KeyPoint(50, kx, ky);
      const int32_t px = kx - (dx ? 15 : 0), py = ky + (dx ? 10 : 0);
      GreditEvent e;
      e.kind = GRED_EV_LEFT_DOWN, e.x = px, e.y = py, e.alt = alt;
      m.g.OnMouse(e);
      if (dx) {
        e.kind = GRED_EV_MOVE, e.x = px + dx, e.y = py - 20;
        m.g.OnMouse(e);
      }
      e.kind = GRED_EV_LEFT_UP;
      const GreditAction a = m.g.OnMouse(e);
      EXPECT_EQ(a.undoLabel, "Delete hit keys");
      if (alt) {
        EXPECT_EQ(keyFrames(m), (std::vector<int32_t>{10, 80}));
        uGap = valueAt(m, TKCH_USIZE, 50), vGap = valueAt(m, TKCH_VSIZE, 50);
        EXPECT_NE(uGap, u50);
        EXPECT_NE(vGap, v50);
      } else {
        ASSERT_TRUE(std::isfinite(uGap));
        EXPECT_EQ(keyFrames(m), (std::vector<int32_t>{10, 50, 80}));
        EXPECT_NEAR(valueAt(m, TKCH_USIZE, 50), uGap, 1e-12);
        EXPECT_NEAR(valueAt(m, TKCH_VSIZE, 50), v50, 1e-12);
      }
      m.S.doc.UndoStep();
      EXPECT_TRUE(m.S.Bytes() == before);
    }
  }
}

TEST(GreditMouse, ZoomRectangleAndSplittersChangeOnlyTheView) {
  MouseScene m;
  m.g.canvas_mode = 6;
  const int32_t undos = m.S.doc.undolist.Count();
  const std::string before = m.S.Bytes();
  const int32_t x0 = m.g.canvasRect.left + 100, x1 = x0 + 57;
  // Frames under the band's ends: floor and ceil of the inverse time mapping.
  const double ppf = m.g.pxPerFrame, scroll = m.g.timeScroll;
  const int32_t f0 = static_cast<int32_t>(std::floor((x0 + scroll - m.g.canvasRect.left) / ppf));
  const int32_t f1 = static_cast<int32_t>(std::ceil((x1 + scroll - m.g.canvasRect.left) / ppf));
  GreditAction a = m.Send(GRED_EV_LEFT_DOWN, x0, 200);
  EXPECT_EQ(m.g.dragMode, Gredit::kDragZoom);
  EXPECT_EQ(m.S.doc.holding, 0);
  m.Send(GRED_EV_MOVE, x1, 300);
  EXPECT_TRUE(m.g.rubberOn);
  a = m.Send(GRED_EV_LEFT_UP, x1, 300);
  EXPECT_TRUE(a.release);
  EXPECT_DOUBLE_EQ(m.g.pxPerFrame, static_cast<double>(m.g.canvasRect.right - m.g.canvasRect.left) / (f1 - f0 + 1));
  EXPECT_EQ(m.S.doc.undolist.Count(), undos);
  EXPECT_TRUE(m.S.Bytes() == before);

  // Splitters: a cancel restores, a release keeps the clamped place.
  struct Split {
    const GreditRect* rect;
    int32_t mode, dx;
    int32_t gutter, zone;  // expected after the release
  };
  const int32_t g0 = m.g.gutterX, z0 = m.g.numZoneWid;
  const Split splits[] = {
      {&m.g.gutterSplitRect, Gredit::kDragGutter, 40, g0 + 40, z0 + 40},
      {&m.g.gutterSplitRect, Gredit::kDragGutter, 400, g0 + 260 - z0, 260},  // the zone holds at 260
      {&m.g.numZoneSplitRect, Gredit::kDragNumZone, 2000, 900 - 58, z0},
  };
  for (const Split& s : splits) {
    for (bool cancel : {true, false}) {
      m.g.gutterX = g0, m.g.numZoneWid = z0;
      m.g.Layout(900, 600);
      const int32_t px = s.rect->left + 1, py = m.g.clientH - (s.rect->top + s.rect->bottom) / 2 - 1;
      EXPECT_EQ(m.Send(GRED_EV_SET_CURSOR, px, py).cursor, kGredCursorSizeWE);
      a = m.Send(GRED_EV_LEFT_DOWN, px, py);
      EXPECT_EQ(m.g.dragMode, s.mode);
      EXPECT_TRUE(a.capture);
      m.Send(GRED_EV_MOVE, px + s.dx, py);
      a = m.Send(cancel ? GRED_EV_CAPTURE_LOST : GRED_EV_LEFT_UP, px + s.dx, py);
      EXPECT_EQ(m.g.dragMode, 0);
      EXPECT_EQ(m.g.gutterX, cancel ? g0 : s.gutter) << s.mode << " by " << s.dx;
      EXPECT_EQ(m.g.numZoneWid, cancel ? z0 : s.zone) << s.mode << " by " << s.dx;
    }
  }
}

// The node list's own-row columns: the tip names the handler and changes
// nothing; a left press flips the flag as one undo step with its label.
TEST(GreditMouse, NodeRowColumnsNameTheirHandlersAndToggleUnderTheirLabels) {
  MouseScene m;
  std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
  ChannelNode* n = m.Node(root.get());
  int32_t depth = 0;
  for (ChannelNode* p = n->parent; p; p = p->parent) ++depth;
  const int32_t rh = 18, c = 16;
  const int32_t gy = m.g.nodeListRect.top + 1 - (n->firstRow * rh + m.g.yOffset) - rh / 2;
  const int32_t y = m.g.clientH - gy - 1, x0 = m.g.nodeListRect.left + m.g.xOffset + depth * 10;
  const int32_t flags = n->Flags();
  ASSERT_TRUE(flags & CHF_LOCK);
  // Column k after the expand column: the flags the node has, in order.
  std::vector<int32_t> order;
  for (int32_t f : {CHF_SHOWN, CHF_COLOR, CHF_LOCK, CHF_ENABLE, CHF_DRAWALL})
    if (flags & f) order.push_back(f);
  struct Col {
    int32_t flag;
    const char* tip;
    const char* label;
  };
  const Col cols[] = {{CHF_SHOWN, "VisibleHandler", "Change Visibility"},
                      {CHF_LOCK, "LockHandler", "Change Lock"},
                      {CHF_ENABLE, "EnableHandler", "Change Enable"},
                      {CHF_DRAWALL, "MasterDrawHandler", ""}};
  auto state = [&](int32_t flag) {
    std::unique_ptr<ChannelRoot> r(m.g.NewChannelRoot());
    ChannelNode* k = m.Node(r.get());
    switch (flag) {
      case CHF_SHOWN: return k->IsShown() ? 1 : 0;
      case CHF_LOCK: return k->IsLocked() ? 1 : 0;
      case CHF_ENABLE: return k->IsEnabledAt(m.S.doc.currentFrame) ? 1 : 0;
      default: return k->DrawnState(1);
    }
  };
  for (const Col& col : cols) {
    const auto it = std::find(order.begin(), order.end(), col.flag);
    if (it == order.end()) continue;
    SCOPED_TRACE(col.tip);
    const int32_t x = x0 + c * (1 + static_cast<int32_t>(it - order.begin())) + c / 2;
    const int32_t was = state(col.flag);
    const std::string before = m.S.Bytes();
    GreditAction a = m.Send(GRED_EV_TIP, x, y);
    EXPECT_EQ(a.tip, col.tip);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(state(col.flag), was);
    const int32_t undos = m.S.doc.undolist.Count();
    a = m.Send(GRED_EV_LEFT_DOWN, x, y);
    EXPECT_NE(state(col.flag), was);
    EXPECT_EQ(a.undoLabel, col.label);
    EXPECT_EQ(m.S.doc.holding, 0);
    if (*col.label) {
      // The newest step (an undone one before it stays as a branch).
      Str nm;
      ASSERT_TRUE(m.S.doc.GetUndoText(nm, 0));
      EXPECT_STREQ(nm.Text(), col.label);
      EXPECT_GT(m.S.doc.undolist.Count(), undos);
      m.S.doc.UndoStep();
      EXPECT_EQ(state(col.flag), was);
      EXPECT_TRUE(m.S.Bytes() == before);
    } else {
      m.Send(GRED_EV_LEFT_DOWN, x, y);
      EXPECT_EQ(state(col.flag), was);
    }
  }
  // A right press on a toggle column does nothing; the expand column's tip.
  EXPECT_EQ(m.Send(GRED_EV_RIGHT_DOWN, x0 + c + c / 2, y).menu, -1);
  EXPECT_EQ(m.Send(GRED_EV_TIP, x0 + c / 2, y).tip, "ExposedHandler");
}

TEST(GreditMouse, ToolboxToggleTimeWidgetAndAPressOverAnOpenGroup) {
  MouseScene m;
  struct Step {
    GreditEventKind kind;
    int32_t mode;  // toolbox_mode after
  };
  m.g.toolbox_mode = 2;
  m.g.Layout(900, 600);
  const Step steps[] = {{GRED_EV_LEFT_DOWN, 1}, {GRED_EV_LEFT_DOWN, 2}, {GRED_EV_RIGHT_DOWN, 0},
                        {GRED_EV_RIGHT_DOWN, 1}, {GRED_EV_RIGHT_DOWN, 0}, {GRED_EV_LEFT_DOWN, 2}};
  for (const Step& s : steps) {
    const GreditRect& r = m.g.toolboxToggleRect;
    const int32_t y = m.g.clientH - (r.top + r.bottom) / 2 - 1;
    EXPECT_EQ(m.Send(GRED_EV_TIP, r.left + 2, y).tip, "ToolboxHandler");
    EXPECT_TRUE(m.Send(s.kind, r.left + 2, y).redraw);
    EXPECT_EQ(m.g.toolbox_mode, s.mode);
  }
  const GreditRect& w = m.g.timeWidgetRect;
  const int32_t wy = m.g.clientH - (w.top + w.bottom) / 2 - 1;
  const int32_t slider = m.g.show_time_slider;
  EXPECT_EQ(m.Send(GRED_EV_TIP, w.left + 2, wy).tip, "TimeWidgetHandler");
  m.Send(GRED_EV_LEFT_DOWN, w.left + 2, wy);
  EXPECT_EQ(m.g.show_time_slider, !slider);

  // A group left open by someone else: the press cancels it and opens its own.
  const std::string before = m.S.Bytes();
  m.S.doc.BeginUndo();
  m.g.canvas_mode = 0;
  int32_t kx = 0, ky = 0;
  m.KeyPoint(50, kx, ky);
  m.Send(GRED_EV_LEFT_DOWN, kx, ky);
  EXPECT_EQ(m.S.doc.holding, 1);
  m.Send(GRED_EV_RIGHT_DOWN, kx, ky);
  EXPECT_EQ(m.S.doc.holding, 0);
  EXPECT_TRUE(m.S.Bytes() == before);
}

// Handler names to their tip texts, through a loaded translation unless the
// built-in text is asked for.
TEST(GreditMouse, HandlerTipsByNameAndTheirTranslations) {
  ClearUiTextTable();
  CollectUiTexts();
  SortUiTextByOwner();
  const NamedStringTable* table = FindNamedStringTable("grhandletips");
  ASSERT_NE(table, nullptr);
  for (UiTextEntry& e : UiTextTable)
    if (e.owner == table && e.subKey == UiTextHash("LockHandler"))
      e.replacement = std::make_unique<std::string>("Sperre umschalten.");
  struct Case {
    const char* name;
    bool builtIn;
    bool found;
    const char* text;
  };
  const Case cases[] = {
      {"LockHandler", false, true, "Sperre umschalten."},
      {"LockHandler", true, true, "Toggle the tracker lock on and off."},
      {"ExposedHandler", false, true, "Click to expose or close this node."},
      {"TimeWidgetHandler", false, true, "Toggle the time bar between slider and scrollbar modes."},
      {"EnableHandler", false, true, "Toggle the enable on and off. Note: trackers must be unlocked!."},
      {"NoSuchHandler", false, false, ""},
  };
  for (const Case& c : cases) {
    std::string text = "stale";
    EXPECT_EQ(GreditHandlerTip(c.name, c.builtIn, text), c.found) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
  ClearUiTextTable();
}

// The commands that change view settings and tools: one table of the field
// each sets, from a given start, per left or right click.
TEST(GreditCommand, ViewAndToolCommandsSetTheirFields) {
  struct Case {
    int32_t id, notify;
    int32_t Gredit::*field;
    int32_t start, want;
    int32_t graff = 1;
  };
  const Case cases[] = {
      {IDM_VIEW_ALPHA, 0, &Gredit::sort_alpha, 0, 2},
      {IDM_VIEW_ALPHA, 0, &Gredit::sort_alpha, 2, 0},
      {IDM_VIEW_BY_ERROR, 0, &Gredit::sort_alpha, 2, 3},
      {IDM_VIEW_BY_ERROR, 0, &Gredit::sort_alpha, 3, 0},
      {IDM_VIEW_BYTIME, 0, &Gredit::sort_alpha, 3, 0},
      {IDM_VIEW_BYLIFE, 0, &Gredit::sort_alpha, 3, 1},
      // Right clicks on the sort button: time -> error -> alphabetic -> lifetime -> time.
      {IDM_GRED_CHANGE_SORT_MODE, 1, &Gredit::sort_alpha, 0, 3},
      {IDM_GRED_CHANGE_SORT_MODE, 1, &Gredit::sort_alpha, 3, 2},
      {IDM_GRED_CHANGE_SORT_MODE, 1, &Gredit::sort_alpha, 2, 1},
      {IDM_GRED_CHANGE_SORT_MODE, 1, &Gredit::sort_alpha, 1, 0},
      {IDM_GRED_CHANGE_SORT_MODE, 0, &Gredit::sort_alpha, 3, 0},
      {IDM_GRED_LIST_ONLY_SELECTED_TRACKERS, 0, &Gredit::only_selected, 0, 1},
      {IDM_GRED_SELECT, 0, &Gredit::canvas_mode, 3, 0},
      {IDM_GRED_VALUE, 0, &Gredit::canvas_mode, 0, 1},
      {IDM_GRED_TIME, 0, &Gredit::canvas_mode, 0, 2},
      {IDM_GRED_ADD_KEYS, 0, &Gredit::canvas_mode, 0, 3},
      {IDM_GRED_DELETE_KEYS, 0, &Gredit::canvas_mode, 0, 4},
      {IDM_GRED_ISOLATE_ON, 0, &Gredit::canvas_mode, 0, 5},
      {IDM_GRED_ZOOM, 0, &Gredit::canvas_mode, 0, 6},
      {IDM_GRED_DEGLITCH, 0, &Gredit::canvas_mode, 0, 7},
      {IDM_GRED_SELECT, 0, &Gredit::yard_mode, 12, 10, 0},
      {IDM_GRED_TIME, 0, &Gredit::yard_mode, 10, 11, 0},
      {IDM_GRED_ADD_KEYS, 0, &Gredit::yard_mode, 10, 12, 0},
      {IDM_GRED_DELETE_KEYS, 0, &Gredit::yard_mode, 10, 13, 0},
      {IDM_GRED_VALUE, 0, &Gredit::yard_mode, 11, 11, 0},  // no Value tool on tracks
      {IDM_GRED_LOCK_TIME_MAIN, 0, &Gredit::lockTimeToMain, 0, 1},
      {IDM_GRED_SNAP_CHANNELS_GRID, 0, &Gredit::snap_grid, 1, 0},
      {IDM_GRED_DRAW_SELECTED_NODES, 0, &Gredit::show_selected_nodes, 1, 0},
      {IDM_GRED_TOGGLE_MODE, 0, &Gredit::graff, 1, 0},
      {IDM_GRED_GRAPH_MODE, 0, &Gredit::graff, 0, 1, 0},
      {IDM_GRED_TRACK_MODE, 0, &Gredit::graff, 1, 0},
      // Squish: forward on a left click, backward on a right click.
      {IDM_GRED_CHANGE_SQUISH_MODE, 0, &Gredit::squish, 0, 1},
      {IDM_GRED_CHANGE_SQUISH_MODE, 0, &Gredit::squish, 2, 0},
      {IDM_GRED_CHANGE_SQUISH_MODE, 1, &Gredit::squish, 0, 2},
      {IDM_GRED_CHANGE_SQUISH_MODE, 1, &Gredit::squish, 2, 1},
      {IDM_GRED_SQUISH_NO_KEYS, 0, &Gredit::squish, 0, 2},
      {IDM_GRED_SQUISH_VERTICALLY, 0, &Gredit::squish, 0, 1},
      {IDM_GRED_SQUISH_OFF, 0, &Gredit::squish, 2, 0},
      {IDM_GRED_COLORFUL_BACKGROUND, 0, &Gredit::color_bkg, 1, 0},
      {IDM_GRED_PER_SHOT_TIME_RANGES, 0, &Gredit::timerange_mode, 1, 0},
      {IDM_GRED_MERGED_TIME_RANGE, 0, &Gredit::timerange_mode, 0, 1},
  };
  MouseScene m;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " notify " + std::to_string(c.notify) + " from " + std::to_string(c.start));
    m.g.graff = c.graff;
    m.g.Layout(900, 600);
    m.g.*c.field = c.start;
    const std::string before = m.S.Bytes();
    const GreditAction a = m.g.OnCommand(c.id, c.notify);
    EXPECT_EQ(a.result, 1);
    EXPECT_EQ(m.g.*c.field, c.want);
    EXPECT_TRUE(a.undoLabel.empty());
    EXPECT_TRUE(a.redraw || a.redrawAll || c.id == IDM_GRED_SNAP_CHANNELS_GRID);
    EXPECT_TRUE(m.S.Bytes() == before);
  }
  // The number zone off and on returns the gutter to its place.
  m.g.graff = 1, m.g.show_number_zone = 1;
  m.g.Layout(900, 600);
  const int32_t g0 = m.g.gutterX;
  m.g.OnCommand(IDM_GRED_SHOW_NUMBER_ZONE, 0);
  EXPECT_EQ(m.g.gutterX, g0 - 6 - m.g.numZoneWid);
  m.g.OnCommand(IDM_GRED_SHOW_NUMBER_ZONE, 0);
  EXPECT_EQ(m.g.gutterX, g0);
  EXPECT_EQ(m.g.OnCommand(IDM_FILE_SCNINFO, 0).result, 0);
}

// Key commands over the selected key: one undo step each under its label;
// the "only" delete leaves the linked channel's key (and so the key of the
// group, the two sizes being keyed together), the "all" delete not.
TEST(GreditCommand, KeyCommandsAreOneUndoStepEach) {
  struct Case {
    int32_t id;
    const char* label;
    int32_t uKeyStays;  // -1: not asked here (the clipboard's own tests)
  };
  const Case cases[] = {
      {IDM_GRED_DELETE_SELECTED_KEYS_ONLY, "Delete selected keys", 1},
      {IDM_GRED_DELETE_SELECTED_KEYS_ALL, "Delete selected keys", 0},
      {IDM_GRED_SET_LINEAR_KEY, "Set linear keys", 1},
      {IDM_GRED_CUT_SELECTED_KEYS, "Edit/Cut", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    MouseScene m;
    m.S.Fill([&] {
      const int32_t key[5] = {A_TRACKER, m.t, -1, kChanCodeNone, TKCH_USIZE};
      Tab<int32_t> frames;
      frames.Append(50);
      ChangeKeySelection(m.S.doc, key, frames, true);
    });
    const std::string before = m.S.Bytes();
    const GreditAction a = m.g.OnCommand(c.id, 0);
    EXPECT_EQ(a.undoLabel, c.label);
    EXPECT_EQ(m.S.doc.holding, 0);
    Str name;
    ASSERT_TRUE(m.S.doc.GetUndoText(name, 0));
    EXPECT_STREQ(name.Text(), c.label);
    std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
    Tab<FrameList*> keys;
    m.Node(root.get())->GetKeyFrames(0, 99, keys);
    auto has = [&](int32_t ch, int32_t f) {
      if (ch >= keys.Count() || !keys[ch]) return false;
      const Tab<int32_t>& fr = keys[ch]->frames;
      return std::find(fr.Data(), fr.Data() + fr.Count(), f) != fr.Data() + fr.Count();
    };
    // The group's keys are listed on its master channel.
    if (c.uKeyStays >= 0) EXPECT_EQ(has(TKCH_USIZE, 50), c.uKeyStays == 1);
    EXPECT_TRUE(has(TKCH_USIZE, 10) && has(TKCH_USIZE, 80));
    FreeFrameLists(keys);
    root.reset();
    m.S.doc.UndoStep();
    EXPECT_TRUE(m.S.Bytes() == before);
  }
}

// The row commands act on the row where the node-list menu was asked for;
// over no row they change nothing.
TEST(GreditCommand, RowCommandsActOnTheRowOfTheMenuClick) {
  MouseScene m;
  auto rowPoint = [&](int32_t& x, int32_t& y) {
    std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
    ChannelNode* n = m.Node(root.get());
    const int32_t gy = m.g.nodeListRect.top + 1 - (n->firstRow * 18 + m.g.yOffset) - 9;
    y = m.g.clientH - gy - 1;
    x = m.g.nodeListRect.right - 4;  // right of the name: no toggle column
  };
  auto state = [&](bool& expanded, int32_t& drawn, bool& parentOpen) {
    std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
    ChannelNode* n = m.Node(root.get());
    expanded = n->IsExpanded(1), drawn = n->DrawnState(1), parentOpen = n->parent->IsExpanded(1);
  };
  int32_t x = 0, y = 0;
  rowPoint(x, y);
  // The name handler's menu keeps the node row's point.
  m.g.menuClick[0] = x, m.g.menuClick[1] = y;
  bool open = false, parentOpen = false;
  int32_t drawn = 0;
  // Hide these curves: the node's channels are no longer drawn.
  m.g.OnCommand(IDM_GRED_HIDE_THESE_CURVES, 0);
  state(open, drawn, parentOpen);
  EXPECT_EQ(drawn, 0);
  // Close recursive, then expose recursive.
  m.g.OnCommand(IDM_GRED_CLOSE_RECURSIVE, 0);
  state(open, drawn, parentOpen);
  EXPECT_FALSE(open);
  EXPECT_TRUE(parentOpen);
  m.g.OnCommand(IDM_GRED_EXPOSE_RECURSIVE, 0);
  state(open, drawn, parentOpen);
  EXPECT_TRUE(open);
  // Close except this: the node and its ancestors are open.
  m.g.OnCommand(IDM_GRED_CLOSE_RECURSIVE, 0);
  m.g.OnCommand(IDM_GRED_CLOSE_EXCEPT_THIS, 0);
  {
    std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
    ChannelNode* n = m.Node(root.get());
    for (ChannelNode* p = n; p; p = p->parent) EXPECT_TRUE(p->IsExpanded(1));
  }
  // A menu asked for off the node list: no row, nothing changes.
  const std::string before = m.S.Bytes();
  m.g.menuClick[0] = (m.g.canvasRect.left + m.g.canvasRect.right) / 2, m.g.menuClick[1] = 300;
  for (int32_t id : {IDM_GRED_HIDE_THESE_CURVES, IDM_GRED_CLOSE_EXCEPT_THIS, IDM_GRED_CLOSE_RECURSIVE}) {
    EXPECT_FALSE(m.g.OnCommand(id, 0).redrawAll);
    EXPECT_TRUE(m.S.Bytes() == before);
  }
}

namespace {

// The client row (y down) and indented x of the tracker's channel row.
bool ChannelRowPoint(MouseScene& m, int32_t channel, int32_t& x0, int32_t& y) {
  std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
  ChannelNode* want = m.Node(root.get());
  for (y = 0; y < m.g.clientH; ++y) {
    int32_t ch = -1;
    ChannelNode* n = m.g.ListRowAt(root.get(), y, ch, x0);
    if (n == want && ch == channel) {
      y += 9;  // the row's middle
      return true;
    }
  }
  return false;
}

struct StatusLog : GreditHooks {
  std::vector<std::string> lines;
  int32_t color = -1;
  std::string name;
  bool accept = false;
  void SetStatusText(SceneDoc&, const char* t) override { lines.push_back(t); }
  bool PickColor(SceneDoc&, int32_t& c) override {
    if (accept) c = color;
    return accept;
  }
  bool EditName(SceneDoc&, std::string& n) override {
    if (accept) n = name;
    return accept;
  }
};

}  // namespace

// The channel row's zoom and pan columns: drags change the unit kind's scale
// by exp(-0.005 dy) and the slot's offset by -dy over the canvas height; a
// right press or lost capture puts the exact press value back; the scene
// never changes and no undo group is opened.
TEST(GreditMouse, ChannelZoomAndPanDragsChangeOnlyTheView) {
  StatusLog status;
  GreditHooks* prev = SetGreditHooks(&status);
  struct Case {
    const char* what;
    int32_t column;  // 1 zoom, 2 pan
    int32_t dy;
    bool snap;
  };
  const Case cases[] = {{"zoom up 200", 1, -200, false},
                        {"zoom down 37", 1, 37, false},
                        {"pan up 41", 2, -41, false},
                        {"pan down 13", 2, 13, false}};
  for (const Case& c : cases) {
    for (GreditEventKind end : {GRED_EV_LEFT_UP, GRED_EV_RIGHT_DOWN, GRED_EV_CAPTURE_LOST}) {
      SCOPED_TRACE(std::string(c.what) + " ending " + std::to_string(end));
      MouseScene m;
      m.g.snap_grid = c.snap;
      int32_t x0 = 0, y = 0;
      ASSERT_TRUE(ChannelRowPoint(m, TKCH_USIZE, x0, y));
      std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
      int32_t kind, slot;
      double lo, ref, hi, frac;
      m.g.ChannelMapping(m.Node(root.get()), TKCH_USIZE, kind, slot, lo, ref, hi, frac);
      const double scale0 = m.g.chan_scale[kind], off0 = m.g.ChannelOffset(slot);
      const std::string before = m.S.Bytes();
      const int32_t x = x0 + 16 * c.column + 8;
      EXPECT_EQ(m.Send(GRED_EV_TIP, x, y).tip, c.column == 1 ? "ZoomHandler" : "PanHandler");
      status.lines.clear();
      GreditAction a = m.Send(GRED_EV_LEFT_DOWN, x, y);
      EXPECT_EQ(m.g.dragMode, c.column == 1 ? Gredit::kDragChanZoom : Gredit::kDragChanPan);
      EXPECT_TRUE(a.capture && a.hideCursor);
      EXPECT_EQ(m.S.doc.holding, 0);
      ASSERT_EQ(status.lines.size(), 1u);
      EXPECT_NE(status.lines[0].find(" range: nominal "), std::string::npos) << status.lines[0];
      m.Send(GRED_EV_MOVE, x + 3, y + c.dy);
      const double h = m.g.canvasRect.top - m.g.canvasRect.bottom;
      if (c.column == 1) {
        EXPECT_NEAR(m.g.chan_scale[kind], scale0 * std::exp(-0.005 * c.dy), 1e-12 * scale0);
        if (c.dy == -200) EXPECT_NEAR(m.g.chan_scale[kind] / scale0, std::exp(1.0), 1e-12);
      } else {
        EXPECT_NEAR(m.g.ChannelOffset(slot), off0 - c.dy / h, 1e-12);
      }
      a = m.Send(end, x + 3, y + c.dy);
      EXPECT_EQ(m.g.dragMode, 0);
      EXPECT_TRUE(a.showCursor && a.warpCursor);
      EXPECT_EQ(a.warp[0], x);
      EXPECT_EQ(a.warp[1], y);
      EXPECT_EQ(a.release, end != GRED_EV_CAPTURE_LOST);
      if (end != GRED_EV_LEFT_UP) {
        EXPECT_EQ(m.g.chan_scale[kind], scale0);
        EXPECT_EQ(m.g.ChannelOffset(slot), off0);
      }
      EXPECT_TRUE(m.S.Bytes() == before);
      EXPECT_EQ(m.S.doc.holding, 0);
    }
  }
  SetGreditHooks(prev);
}

// Zooming keeps the data in view: once the window shrinks below the data, the
// data is centred in the window's nominal part; panning with the grid snap
// puts value 0 on the nearest grid line when it comes within 5.5 pixels.
TEST(GreditMouse, ChannelZoomKeepsTheDataAndPanSnapsZeroToTheGrid) {
  MouseScene m;
  int32_t x0 = 0, y = 0;
  ASSERT_TRUE(ChannelRowPoint(m, TKCH_USIZE, x0, y));
  std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
  ChannelNode* n = m.Node(root.get());
  // The data of the visible frames.
  int32_t f0 = static_cast<int32_t>(std::floor(m.g.XToFrame(m.g.canvasRect.left)));
  int32_t f1 = static_cast<int32_t>(std::ceil(m.g.XToFrame(m.g.canvasRect.right)));
  double dmin = 1e300, dmax = -1e300;
  for (int32_t f = std::max(f0, 0); f <= std::min(f1, 99); ++f) {
    const double v = m.Value(f);
    if (std::isfinite(v)) dmin = std::min(dmin, v), dmax = std::max(dmax, v);
  }
  ASSERT_LT(dmin, dmax);
  // A zoom in by e^2 makes the window far smaller than the data: centred.
  m.Send(GRED_EV_LEFT_DOWN, x0 + 24, y);
  m.Send(GRED_EV_MOVE, x0 + 24, y - 400);
  double b = 0, t = 0;
  m.g.ChannelWindow(n, TKCH_USIZE, b, t);
  const double nb = b + (t - b) / 52, nt = b + (t - b) * 51 / 52;
  EXPECT_NEAR((nb + nt) / 2, (dmin + dmax) / 2, 1e-9 * (t - b));
  m.Send(GRED_EV_LEFT_UP, x0 + 24, y - 400);
  // A zoom out by a little: the data still inside, no shift.
  m.g.FitChannelScales(root.get(), 0, n, TKCH_USIZE, 0, false);
  int32_t kind, slot;
  double lo, ref, hi, frac;
  m.g.ChannelMapping(n, TKCH_USIZE, kind, slot, lo, ref, hi, frac);
  const double fitOff = m.g.ChannelOffset(slot);
  for (int32_t dy : {30, -30}) {
    SCOPED_TRACE(dy);
    m.g.FitChannelScales(root.get(), 0, n, TKCH_USIZE, 0, false);
    m.Send(GRED_EV_LEFT_DOWN, x0 + 24, y);
    m.Send(GRED_EV_MOVE, x0 + 24, y + dy);
    m.g.ChannelWindow(n, TKCH_USIZE, b, t);
    const double eps = 1e-9 * (t - b), mb = b + (t - b) / 52, mt = b + (t - b) * 51 / 52;
    if (dy > 0) {
      // Zoomed out: the data stays inside the nominal part, moved only to touch its edge.
      EXPECT_GE(dmin, mb - eps);
      EXPECT_LE(dmax, mt + eps);
      if (m.g.ChannelOffset(slot) != fitOff)
        EXPECT_TRUE(std::fabs(dmax - mt) < eps || std::fabs(dmin - mb) < eps);
    } else {
      // Zoomed in past the data: centred.
      EXPECT_NEAR((mb + mt) / 2, (dmin + dmax) / 2, eps);
    }
    m.Send(GRED_EV_LEFT_UP, x0 + 24, y + dy);
  }

  // Snap: find where value 0 lies, pan so that it comes 3 pixels from a line.
  m.g.snap_grid = 1;
  const double h = m.g.canvasRect.top - m.g.canvasRect.bottom;
  int32_t nd = 1, major = 1;
  GreditValueDivisions(static_cast<int32_t>(h), 0, nd, major);
  auto zeroDiv = [&]() {
    double bb = 0, tt = 0;
    m.g.ChannelWindow(n, TKCH_USIZE, bb, tt);
    return nd * ((0 - bb) / (tt - bb) * 1.04 - 0.02);
  };
  for (int32_t dy : {-60, -20, 10, 45, 90}) {
    SCOPED_TRACE(dy);
    m.g.snap_grid = 0;
    const double off0 = m.g.ChannelOffset(slot);
    m.Send(GRED_EV_LEFT_DOWN, x0 + 40, y);
    m.Send(GRED_EV_MOVE, x0 + 40, y + dy);
    const double g = zeroDiv(), r = std::round(g), dist = (g - r) / nd * h;
    m.g.snap_grid = 1;
    m.Send(GRED_EV_MOVE, x0 + 40, y + dy);
    if (r >= 0 && r <= nd && std::fabs(dist) <= 5.5) {
      EXPECT_NEAR(zeroDiv(), r, 1e-9);
      EXPECT_NEAR(m.g.ChannelOffset(slot), off0 - (dy + dist) / h, 1e-12);
    } else {
      EXPECT_NEAR(m.g.ChannelOffset(slot), off0 - dy / h, 1e-12);
    }
    m.Send(GRED_EV_RIGHT_DOWN, x0 + 40, y + dy);
    EXPECT_EQ(m.g.ChannelOffset(slot), off0);
  }
}

// The other channel-row columns: the drawn column's double click spreads the
// flipped flag over the channels of the same unit kind; a right press on the
// zoom column resets the kind's scale and the node's drawn offsets of it; the
// swatch's tip, its chooser (cancel changes nothing) and its right-press reset.
TEST(GreditMouse, DrawnZoomResetAndSwatchColumnsOfAChannelRow) {
  StatusLog hooks;
  GreditHooks* prev = SetGreditHooks(&hooks);
  MouseScene m;
  int32_t x0 = 0, y = 0;
  ASSERT_TRUE(ChannelRowPoint(m, TKCH_USIZE, x0, y));
  auto drawn = [&]() {
    std::unique_ptr<ChannelRoot> r(m.g.NewChannelRoot());
    ChannelNode* k = m.Node(r.get());
    std::vector<int32_t> out;
    for (int32_t c = 0; c < k->NumChannels(); ++c) out.push_back(k->IsDrawn(1, c) ? 1 : 0);
    return out;
  };
  std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
  ChannelNode* n = m.Node(root.get());
  const int32_t kind = n->ChannelKind(TKCH_USIZE);
  int32_t sameKind = 0;
  for (int32_t c = 0; c < n->NumChannels(); ++c)
    if (n->IsChannelPresent(c) && n->ChannelKind(c) == kind) n->SetDrawn(1, c, true), ++sameKind;
  ASSERT_GT(sameKind, 1);
  std::vector<int32_t> want = drawn();
  want[TKCH_USIZE] = 0;
  for (int32_t c = 0; c < n->NumChannels(); ++c)
    if (n->IsChannelPresent(c) && n->ChannelKind(c) == kind) want[static_cast<size_t>(c)] = 0;
  EXPECT_EQ(m.Send(GRED_EV_TIP, x0 + 8, y).tip, "IsDrawnHandler");
  m.Send(GRED_EV_LEFT_DOWN, x0 + 8, y);
  m.Send(GRED_EV_LEFT_UP, x0 + 8, y);
  m.Send(GRED_EV_LEFT_DOUBLE, x0 + 8, y);
  m.Send(GRED_EV_LEFT_UP, x0 + 8, y);
  EXPECT_EQ(drawn(), want);
  // Undrawn, the zoom column does nothing.
  EXPECT_EQ(m.Send(GRED_EV_LEFT_DOWN, x0 + 24, y).capture, false);
  EXPECT_EQ(m.g.dragMode, 0);
  m.Send(GRED_EV_LEFT_DOWN, x0 + 8, y);  // drawn again

  int32_t k2, slot;
  double lo, ref, hi, frac;
  m.g.ChannelMapping(n, TKCH_USIZE, k2, slot, lo, ref, hi, frac);
  m.g.chan_scale[kind] = 3.5;
  m.g.SetChannelOffset(slot, 0.25);
  m.Send(GRED_EV_RIGHT_DOWN, x0 + 24, y);
  EXPECT_EQ(m.g.chan_scale[kind], 1.0);
  EXPECT_EQ(m.g.ChannelOffset(slot), 0.0);
  m.g.SetChannelOffset(slot, 0.25);
  m.Send(GRED_EV_RIGHT_DOWN, x0 + 40, y);
  EXPECT_EQ(m.g.ChannelOffset(slot), 0.0);

  // The swatch.
  EXPECT_EQ(m.Send(GRED_EV_TIP, x0 + 56, y).tip, "ColorHandlerChannel");
  const int32_t color0 = n->GetChannelColor(TKCH_USIZE);
  const std::string before = m.S.Bytes();
  hooks.accept = false;
  m.Send(GRED_EV_LEFT_DOUBLE, x0 + 56, y);
  EXPECT_TRUE(m.S.Bytes() == before);
  hooks.accept = true, hooks.color = 0x123456;
  m.Send(GRED_EV_LEFT_DOUBLE, x0 + 56, y);
  {
    std::unique_ptr<ChannelRoot> r(m.g.NewChannelRoot());
    EXPECT_EQ(m.Node(r.get())->GetChannelColor(TKCH_USIZE), 0x123456);
  }
  m.Send(GRED_EV_RIGHT_DOWN, x0 + 56, y);
  {
    std::unique_ptr<ChannelRoot> r(m.g.NewChannelRoot());
    EXPECT_EQ(m.Node(r.get())->GetChannelColor(TKCH_USIZE), color0);
  }
  SetGreditHooks(prev);
}

// The name column of a tracker's row: a press selects it; with "only
// selected" on the press is the step "Select tracker" without a capture,
// else a sweep that a release ends as "Select" and a cancel leaves no trace.
TEST(GreditMouse, NamePressSelectsAndTheSweepIsOneStep) {
  for (int32_t onlySel : {1, 0}) {
    for (GreditEventKind end : {GRED_EV_LEFT_UP, GRED_EV_RIGHT_DOWN, GRED_EV_CAPTURE_LOST}) {
      if (onlySel && end != GRED_EV_LEFT_UP) continue;
      SCOPED_TRACE(std::to_string(onlySel) + " ending " + std::to_string(end));
      MouseScene m;
      m.g.only_selected = onlySel;
      std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
      ChannelNode* n = m.Node(root.get());
      m.S.doc.BeginUndo();
      n->Select(false, false);
      m.S.doc.AcceptUndo("Clear");
      root.reset(m.g.NewChannelRoot());
      n = m.Node(root.get());
      ASSERT_FALSE(n->IsSelected());
      int32_t depth = 0;
      for (ChannelNode* p = n->parent; p; p = p->parent) ++depth;
      const int32_t gy = m.g.nodeListRect.top + 1 - (n->firstRow * 18 + m.g.yOffset) - 9;
      const int32_t y = m.g.clientH - gy - 1, x0 = m.g.nodeListRect.left + m.g.xOffset + depth * 10;
      int32_t cols = 1;
      for (int32_t f : {CHF_SHOWN, CHF_COLOR, CHF_LOCK, CHF_ENABLE, CHF_DRAWALL})
        if (n->Flags() & f) ++cols;
      const int32_t x = x0 + 16 * cols + 20;
      const std::string before = m.S.Bytes();
      const int32_t undos = m.S.doc.undolist.Count();
      GreditAction a = m.Send(GRED_EV_LEFT_DOWN, x, y);
      EXPECT_EQ(a.capture, !onlySel);
      EXPECT_EQ(m.g.dragMode, onlySel ? 0 : Gredit::kDragSweep);
      if (!onlySel) {
        m.Send(GRED_EV_MOVE, x + 2, y + 1);
        a = m.Send(end, x + 2, y + 1);
        EXPECT_EQ(m.g.dragMode, 0);
      }
      EXPECT_EQ(m.S.doc.holding, 0);
      root.reset(m.g.NewChannelRoot());
      if (end != GRED_EV_LEFT_UP) {
        EXPECT_TRUE(m.S.Bytes() == before);
        EXPECT_EQ(m.S.doc.undolist.Count(), undos);
        EXPECT_FALSE(m.Node(root.get())->IsSelected());
        continue;
      }
      EXPECT_TRUE(m.Node(root.get())->IsSelected());
      EXPECT_EQ(a.undoLabel, onlySel ? "Select tracker" : "Select");
      m.S.doc.UndoStep();
      EXPECT_TRUE(m.S.Bytes() == before);
    }
  }
}

// Track view: the row under a canvas row is the node-list row beside it; a
// rectangle over a channel row takes its keys under the columns, with whole
// frames every frame of them; over a collapsed node's row the included
// channels' keys; the hover text names the key under the point.
TEST(GreditMouse, TrackRowsKeysAndHoverTextFollowTheRows) {
  MouseScene m;
  m.g.graff = 0;
  m.g.Layout(900, 600);
  ASSERT_EQ(m.g.nodeListRect.top, m.g.canvasRect.top);
  std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
  // Client row y lies this far down from the canvas top as the painters count it.
  const int32_t top = m.g.clientH - m.g.canvasRect.top - 1;
  int32_t checked = 0;
  for (int32_t y = top; y < m.g.clientH - m.g.canvasRect.bottom; ++y) {
    int32_t lc = -1, tc = -1, x0 = 0;
    ChannelNode* ln = m.g.ListRowAt(root.get(), y, lc, x0);
    ChannelNode* tn = m.g.TrackRowAt(root.get(), root->endRow, y - top, tc);
    if (!ln) continue;
    ASSERT_EQ(tn, ln) << y;
    EXPECT_EQ(tc, lc) << y;
    ++checked;
  }
  EXPECT_GT(checked, 18 * 5);
  EXPECT_EQ(m.g.TrackRowAt(root.get(), root->endRow, root->endRow * 18 + 3, checked), nullptr);

  ChannelNode* n = m.Node(root.get());
  int32_t row = n->firstRow + 1;
  for (int32_t c = 0; c < TKCH_USIZE; ++c)
    if (m.g.ChannelHasRow(n, c)) ++row;
  const double centre = row * 18 + m.g.yOffset + 9;
  const double kx = m.g.FrameToX(50);
  struct Case {
    const char* what;
    double x0, x1;
    bool whole;
    std::vector<int32_t> frames;
  };
  const Case cases[] = {{"the key", kx - 2, kx + 2, false, {50}},
                        {"no key", kx + 4, kx + 40, false, {}},
                        {"three whole frames", m.g.FrameToX(49), m.g.FrameToX(51), true, {49, 50, 51}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double r[4] = {c.x0, centre - 2, c.x1, centre + 2};
    KeyList list;
    m.g.CollectTrackKeysInRect(r, root.get(), list, c.whole);
    std::vector<int32_t> got;
    for (int32_t i = 0; i < list.Count(); ++i)
      if (list[i]->node == n && list[i]->Channel() == TKCH_USIZE)
        got.assign(list[i]->frames.Data(), list[i]->frames.Data() + list[i]->frames.Count());
    EXPECT_EQ(got, c.frames);
    FreeKeyList(list);
  }
  // The hover text at the key's glyph.
  std::string text;
  ASSERT_TRUE(m.g.TrackHoverText(root.get(), static_cast<int32_t>(std::lround(kx)),
                                 top + static_cast<int32_t>(centre), text));
  char want[64];
  std::snprintf(want, sizeof want, "[%d]: %.10lg\r", ShotFirstFrameNumber(m.S.doc, m.S.doc.activeShot) + 50,
                m.Value(50));
  EXPECT_NE(text.find(want), std::string::npos) << text;
  EXPECT_FALSE(m.g.TrackHoverText(root.get(), static_cast<int32_t>(std::lround(kx)) + 30,
                                  top + static_cast<int32_t>(centre), text));
  // Collapsed: the node's own row takes its included channels' keys.
  n->SetExpanded(1, false);
  root.reset(m.g.NewChannelRoot());
  n = m.Node(root.get());
  const double own = n->firstRow * 18 + m.g.yOffset + 9;
  const double r[4] = {kx - 2, own - 2, kx + 2, own + 2};
  KeyList list;
  m.g.CollectTrackKeysInRect(r, root.get(), list, false);
  int32_t included = 0;
  for (int32_t i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list[i]->node, n);
    EXPECT_TRUE(n->IsIncluded(1, list[i]->Channel()));
    included += list[i]->Channel() == TKCH_USIZE;
  }
  EXPECT_EQ(included, n->IsIncluded(1, TKCH_USIZE) ? 1 : 0);
  FreeKeyList(list);
}

// The toolbox per mode: every bar's buttons in their order, with the faces,
// frames and built-in tips of the table; the toggles and faces follow the
// settings.
TEST(GreditToolbox, BarsFollowTheModeAndTheSettings) {
  MouseScene m;
  struct Want {
    int32_t graff;
    std::vector<int32_t> bars[3];
  };
  const Want wants[] = {
      {1,
       {{IDM_GRED_TRACK_MODE, IDM_GRED_GRAPH_MODE, IDM_GRED_CHANGE_SORT_MODE, IDM_GRED_LIST_ONLY_SELECTED_TRACKERS,
         IDM_GRED_RESET_TIME_AXIS},
        {IDM_GRED_SELECT, IDM_GRED_VALUE, IDM_GRED_TIME, IDM_GRED_ADD_KEYS, IDM_GRED_DELETE_KEYS, IDM_GRED_DEGLITCH,
         IDM_GRED_ISOLATE_ON, IDM_GRED_ZOOM},
        {IDM_GRED_DRAW_SELECTED_NODES, IDM_GRED_COLORFUL_BACKGROUND}}},
      {0,
       {{IDM_GRED_TRACK_MODE, IDM_GRED_GRAPH_MODE, IDM_GRED_CHANGE_SORT_MODE, IDM_GRED_LIST_ONLY_SELECTED_TRACKERS,
         IDM_GRED_RESET_TIME_AXIS},
        {IDM_GRED_SELECT, IDM_GRED_TIME, IDM_GRED_ADD_KEYS, IDM_GRED_DELETE_KEYS},
        {IDM_GRED_CHANGE_SQUISH_MODE, IDM_GRED_COLORFUL_BACKGROUND}}},
  };
  for (const Want& w : wants) {
    SCOPED_TRACE(w.graff);
    m.g.graff = w.graff;
    ButtonGridModel view, tool, display;
    ButtonGridModel* bars[3] = {&view, &tool, &display};
    m.g.BuildToolbars(bars);
    for (int32_t b = 0; b < 3; ++b) {
      std::vector<int32_t> got;
      for (int32_t i = 0; i < bars[b]->buttons.Count(); ++i) got.push_back(bars[b]->buttons[i]->command);
      EXPECT_EQ(got, w.bars[b]) << "bar " << b;
    }
    // The sort button: four faces, frames 19, 20, -1, 19, and its tip.
    GLGridButton* sort = view.Button(view.Find(IDM_GRED_CHANGE_SORT_MODE));
    ASSERT_TRUE(sort);
    EXPECT_EQ(sort->overlays, (std::vector<int32_t>{16, 37, 17, 18}));
    EXPECT_EQ(sort->toggledIcon, 19);
    EXPECT_EQ(sort->pressedIcon, 20);
    EXPECT_EQ(sort->disabledIcon, -1);
    EXPECT_EQ(sort->normalIcon, 19);
    EXPECT_STREQ(sort->altTip.Text(),
                 "Change active trackers ordering: by time, lifetime, alphabetic, or by error.");
    GLGridButton* sel = tool.Button(tool.Find(IDM_GRED_SELECT));
    ASSERT_TRUE(sel);
    EXPECT_STREQ(sel->tip.Text(), "Select-key tool");
    // Settings into the states.
    m.g.sort_alpha = 3, m.g.canvas_mode = 2, m.g.yard_mode = 11, m.g.squish = 2, m.g.color_bkg = 0;
    m.g.SyncToolbars(bars);
    EXPECT_EQ(sort->overlay, 3);
    EXPECT_EQ(tool.Button(tool.Find(IDM_GRED_TIME))->toggled, 1);
    EXPECT_EQ(sel->toggled, 0);
    EXPECT_EQ(display.Button(display.Find(IDM_GRED_COLORFUL_BACKGROUND))->overlay, 1);
    if (!w.graff) EXPECT_EQ(display.Button(display.Find(IDM_GRED_CHANGE_SQUISH_MODE))->overlay, 1);
    EXPECT_EQ(view.Button(view.Find(w.graff ? IDM_GRED_GRAPH_MODE : IDM_GRED_TRACK_MODE))->toggled, 1);
  }
  // Every tip is a registered named tip (translatable and exported).
  int32_t count = 0;
  const GreditToolButton* table = GreditToolButtons(count);
  EXPECT_EQ(count, 16);
  for (int32_t i = 0; i < count; ++i) {
    bool found = false;
    for (const NamedTip* t = NamedTipList; t && !found; t = t->next) found = t == table[i].tip;
    EXPECT_TRUE(found) << table[i].tip->name;
  }
}

namespace {
struct CommandHooks : GreditHooks {
  int32_t beeps = 0;
  std::vector<std::string> boxes;
  void Beep(SceneDoc&) override { ++beeps; }
  void ShowBox(SceneDoc&, const char* text, const char* title) override {
    boxes.push_back(std::string(title) + "|" + text);
  }
};
}  // namespace

// The commands with a refusal or a side of their own: Exactify without a
// tracker key says so and leaves nothing; a paste into no row beeps and keeps
// its empty step; the sort steps backwards on a right click; Isolate's right
// click selects every tracker of the active object; next and previous
// tracker cycle in list order.
TEST(GreditCommand, RefusalsSortStepsAndTrackerCycling) {
  CommandHooks hooks;
  GreditHooks* prev = SetGreditHooks(&hooks);
  {
    MouseScene m;
    const std::string before = m.S.Bytes();
    const int32_t undos = m.S.doc.undolist.Count();
    GreditAction a = m.g.OnCommand(IDM_GRED_EXACTIFY_TRACKERS, 0);
    EXPECT_TRUE(a.undoLabel.empty());
    ASSERT_EQ(hooks.boxes.size(), 1u);
    EXPECT_EQ(hooks.boxes[0], "Zentrovue Exactify|Can only exactify trackers, no action taken.");
    EXPECT_TRUE(m.S.Bytes() == before);
    EXPECT_EQ(m.S.doc.undolist.Count(), undos);
    EXPECT_EQ(m.S.doc.holding, 0);

    m.g.menuClick[0] = m.g.menuClick[1] = -1;
    a = m.g.OnCommand(IDM_GRED_PASTE_KEYS_THIS, 0);
    EXPECT_EQ(hooks.beeps, 1);
    EXPECT_EQ(a.undoLabel, "Edit/Paste");
    EXPECT_TRUE(m.S.Bytes() == before);

    // Backwards: time -> error -> alphabetic -> lifetime -> time.
    m.g.sort_alpha = 0;
    std::vector<int32_t> seq;
    for (int32_t i = 0; i < 4; ++i) m.g.OnCommand(IDM_GRED_CHANGE_SORT_MODE, 1), seq.push_back(m.g.sort_alpha);
    EXPECT_EQ(seq, (std::vector<int32_t>{3, 2, 1, 0}));
    // Squish: forward on a left click, backward on a right one.
    seq.clear();
    for (int32_t n : {0, 0, 0, 1, 1, 1}) m.g.OnCommand(IDM_GRED_CHANGE_SQUISH_MODE, n), seq.push_back(m.g.squish);
    EXPECT_EQ(seq, (std::vector<int32_t>{1, 2, 0, 2, 1, 0}));
  }
  {
    MouseScene m;
    TrkAxs& trk = Trk(m.S.doc);
    m.S.Fill([&] { trk.RebuildObjTrkLists(); });
    const int32_t o = m.S.doc.activeObject, n = trk.NTrkInObj(o);
    ASSERT_GT(n, 2);
    GreditAction a = m.g.OnCommand(IDM_GRED_ISOLATE_ON, 1);
    EXPECT_EQ(a.undoLabel, "Select All");
    EXPECT_EQ(m.g.canvas_mode, 1);  // the tool stays
    for (int32_t i = 0; i < n; ++i) EXPECT_TRUE(trk.IsTrkSelected(trk.NthObjTrk(o, i)));
    // Next from all selected: the one after the first in list order; previous twice goes back round.
    std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
    std::vector<int32_t> order;
    ChannelNode* fork = m.Node(root.get())->parent;
    for (int32_t i = 0; i < fork->NumChildren(); ++i)
      if (auto* t = dynamic_cast<ChannelTracker*>(fork->Child(i))) order.push_back(t->tracker);
    root.reset();
    ASSERT_EQ(static_cast<int32_t>(order.size()), n);
    auto selected = [&]() {
      std::vector<int32_t> s;
      for (int32_t t : order)
        if (trk.IsTrkSelected(t)) s.push_back(t);
      return s;
    };
    m.g.OnCommand(IDM_GRED_NEXT_GRED_TRACKER, 0);
    EXPECT_EQ(selected(), std::vector<int32_t>{order[1]});
    a = m.g.OnCommand(IDM_GRED_PREVIOUS_GRED_TRACKER, 0);
    EXPECT_EQ(a.undoLabel, "Prior Tracker");
    m.g.OnCommand(IDM_GRED_PREVIOUS_GRED_TRACKER, 0);
    EXPECT_EQ(selected(), std::vector<int32_t>{order.back()});
    m.g.OnCommand(IDM_GRED_NEXT_GRED_TRACKER, 0);
    EXPECT_EQ(selected(), std::vector<int32_t>{order[0]});
  }
  SetGreditHooks(prev);
}

// The menus' check and grey states follow the settings; the key type items
// are grey without selected keys and checked by the selected keys' types.
TEST(GreditCommand, MenuStatesFollowTheSettingsAndTheSelectedKeys) {
  MouseScene m;
  auto state = [&](int32_t kind, int32_t id) {
    for (const GreditMenuState& s : m.g.MenuStates(kind))
      if (s.id == id) return std::make_pair(s.checked, s.grayed);
    ADD_FAILURE() << "no state for " << id;
    return std::make_pair(false, false);
  };
  m.g.canvas_mode = 4, m.g.sort_alpha = 1, m.g.squish = 2, m.g.show_number_zone = 0;
  EXPECT_TRUE(state(1, IDM_GRED_DELETE_KEYS).first);
  EXPECT_FALSE(state(1, IDM_GRED_SELECT).first);
  EXPECT_TRUE(state(1, IDM_VIEW_BYLIFE).first);
  EXPECT_FALSE(state(1, IDM_VIEW_ALPHA).first);
  EXPECT_TRUE(state(1, IDM_GRED_SQUISH_NO_KEYS).first);
  EXPECT_FALSE(state(1, IDM_GRED_SHOW_NUMBER_ZONE).first);
  EXPECT_TRUE(state(1, IDM_GRED_PASTE_KEYS_THIS).second);
  EXPECT_TRUE(state(1, IDM_GRED_SET_LINEAR_KEY).second);
  m.S.Fill([&] {
    const int32_t key[5] = {A_TRACKER, m.t, -1, kChanCodeNone, TKCH_USIZE};
    Tab<int32_t> frames;
    frames.Append(50);
    ChangeKeySelection(m.S.doc, key, frames, true);
  });
  m.g.OnCommand(IDM_GRED_SET_LINEAR_KEY, 0);
  EXPECT_EQ(state(1, IDM_GRED_SET_LINEAR_KEY), std::make_pair(true, false));
  EXPECT_EQ(state(1, IDM_GRED_SET_SMOOTH_KEY), std::make_pair(false, false));
  m.g.graff = 0, m.g.yard_mode = 12;
  EXPECT_TRUE(state(1, IDM_GRED_ADD_KEYS).first);
  EXPECT_FALSE(state(1, IDM_GRED_SELECT).first);
}

// The toolbox as drawn is the toolbox as hit: each button's icons lie in its
// bar's region and their centre hits that button; the lit frames (icon 1) are
// the current tool's.
TEST(GreditToolbox, DrawnCellsAreTheButtonsHit) {
  MouseScene m;
  ButtonGridModel view, tool, display;
  ButtonGridModel* bars[3] = {&view, &tool, &display};
  m.g.BuildToolbars(bars);
  m.g.LayoutToolbars(bars);
  m.g.canvas_mode = 6;
  m.g.SyncToolbars(bars);
  EXPECT_EQ(m.g.toolBarRect.Width(), 8 * 32);
  EXPECT_EQ(m.g.viewBarRect.left, 2);
  EXPECT_EQ(m.g.displayBarRect.right, 900 - 4);
  const GreditRect* rects[3] = {&m.g.viewBarRect, &m.g.toolBarRect, &m.g.displayBarRect};
  int32_t faces = 0;
  for (int32_t b = 0; b < 3; ++b)
    for (const ButtonGridModel::IconAt& at : bars[b]->DrawList()) {
      const int32_t cx = static_cast<int32_t>(at.x), cy = static_cast<int32_t>(at.y);
      ASSERT_TRUE(rects[b]->Contains(cx, cy)) << b << ": " << cx << "," << cy;
      const int32_t i = bars[b]->HitTest(cx, cy);
      ASSERT_GE(i, 0);
      const GLGridButton& bt = *bars[b]->buttons[i];
      if (at.icon == 1 && b == 1) EXPECT_EQ(bt.command, IDM_GRED_ZOOM);
      if (at.icon != 1 && at.icon != 2 && at.icon != 19 && at.icon != 20) ++faces;
    }
  EXPECT_EQ(faces, 5 + 8 + 2);
  // The zoom tool's frame is the only lit one of the tool bar.
  int32_t lit = 0;
  for (const ButtonGridModel::IconAt& at : bars[1]->DrawList()) lit += at.icon == 1;
  EXPECT_EQ(lit, 1);
  // The toggle and the time widget: icons 31 and 2 (slider) or 3; a hidden toolbox draws only the widget.
  GreditDrawList list;
  GreditToolbox(m.g, list);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0].sheet, kGredIcons48);
  EXPECT_EQ(list.items[0].icon, m.g.show_time_slider ? 2 : 3);
  EXPECT_EQ(list.items[1].sheet, kGredIcons32);
  EXPECT_EQ(list.items[1].icon, 31);
  m.g.toolbox_mode = 1;
  list.Clear();
  GreditToolbox(m.g, list);
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[1].icon, 23);
  m.g.toolbox_mode = 0;
  list.Clear();
  GreditToolbox(m.g, list);
  EXPECT_EQ(list.items.size(), 1u);
}

namespace {
std::vector<int32_t> USizeKeys(MouseScene& m) {
  std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
  Tab<FrameList*> keys;
  m.Node(root.get())->GetKeyFrames(0, 99, keys);
  std::vector<int32_t> out;
  if (TKCH_USIZE < keys.Count() && keys[TKCH_USIZE])
    out.assign(keys[TKCH_USIZE]->frames.Data(), keys[TKCH_USIZE]->frames.Data() + keys[TKCH_USIZE]->frames.Count());
  FreeFrameLists(keys);
  return out;
}
}  // namespace

// The Time, Add Keys and Deglitch tools on the u-size curve (keys at 10, 50
// and 80): a Time drag of three frames' width moves the key (Ctrl copies
// it); an Add Keys click on the curve keys that frame at its value; a
// Deglitch click sets the value to its neighbours' mean at once. Each
// release is one step with its label, each cancel leaves the bytes.
TEST(GreditMouse, TimeAddAndDeglitchTools) {
  struct Case {
    const char* what;
    int32_t tool, frame, frames, keys;  // press on frame's curve point, drag by frames
    bool alt;
    const char* label;
    std::vector<int32_t> after;
  };
  const Case cases[] = {
      // The size channels are keyed together: a plain drag moves the u key
      // and brings the v key back at 50 (a key there for both); Alt moves the
      // whole key.
      {"time drag", 2, 50, 3, 0, false, "Time-shift keys", {10, 50, 53, 80}},
      {"time drag with Alt", 2, 50, 3, 0, true, "Time-shift keys", {10, 53, 80}},
      {"time drag back with Alt", 2, 50, -4, 0, true, "Time-shift keys", {10, 46, 80}},
      {"time copy", 2, 50, 3, kKeyMkControl, true, "Time-shift keys", {10, 50, 53, 80}},
      {"time click", 2, 50, 0, 0, false, "Select keys", {10, 50, 80}},
      {"add on the curve", 3, 30, 0, 0, false, "Add keys", {10, 30, 50, 80}},
      {"deglitch", 7, 30, 0, 0, false, "Deglitch", {}},
  };
  for (const Case& c : cases) {
    for (GreditEventKind end : {GRED_EV_LEFT_UP, GRED_EV_RIGHT_DOWN, GRED_EV_CAPTURE_LOST}) {
      if (c.tool == 7 && end != GRED_EV_LEFT_UP) continue;  // no drag to end
      SCOPED_TRACE(std::string(c.what) + " ending " + std::to_string(end));
      MouseScene m;
      m.g.canvas_mode = c.tool;
      ASSERT_EQ(USizeKeys(m), (std::vector<int32_t>{10, 50, 80}));
      int32_t x = 0, y = 0;
      m.KeyPoint(c.frame, x, y);
      const double v29 = m.Value(c.frame - 1), v31 = m.Value(c.frame + 1);
      const std::string before = m.S.Bytes();
      const int32_t undos = m.S.doc.undolist.Count();
      GreditAction a = m.Send(GRED_EV_LEFT_DOWN, x, y, c.keys);
      if (c.tool == 7) {
        EXPECT_EQ(a.undoLabel, "Deglitch");
        EXPECT_EQ(m.g.dragMode, 0);
        EXPECT_EQ(m.S.doc.holding, 0);
        EXPECT_NEAR(m.Value(c.frame), (v29 + v31) / 2, 1e-6 * std::fabs(v29 + v31));
        m.S.doc.UndoStep();
        EXPECT_TRUE(m.S.Bytes() == before);
        continue;
      }
      EXPECT_EQ(m.g.dragMode, c.tool == 2 ? Gredit::kDragTime : Gredit::kDragAddKeys);
      const int32_t dx = static_cast<int32_t>(std::lround(c.frames * m.g.pxPerFrame));
      for (int32_t step : {dx / 2, dx}) {
        if (!dx) break;
        GreditEvent e;
        e.kind = GRED_EV_MOVE, e.x = x + step, e.y = y, e.keys = c.keys, e.alt = c.alt;
        m.g.OnMouse(e);
      }
      a = m.Send(end, x + dx, y, c.keys);
      EXPECT_EQ(m.g.dragMode, 0);
      EXPECT_EQ(m.S.doc.holding, 0);
      if (end != GRED_EV_LEFT_UP) {
        EXPECT_TRUE(m.S.Bytes() == before);
        EXPECT_EQ(m.S.doc.undolist.Count(), undos);
        continue;
      }
      EXPECT_EQ(a.undoLabel, c.label);
      EXPECT_EQ(USizeKeys(m), c.after);
      if (c.tool == 3) EXPECT_EQ(m.Selected(), std::vector<int32_t>{30});
      if (c.tool == 2 && c.frames) EXPECT_EQ(m.Selected(), std::vector<int32_t>{50 + c.frames});
      m.S.doc.UndoStep();
      EXPECT_TRUE(m.S.Bytes() == before);
    }
  }
}

// Isolate On: with every tracker selected, a press on the drawn curve of one
// tracker leaves that tracker alone selected, a move off the curves none;
// the release is one step "Isolate trackers", a cancel puts the selection back.
TEST(GreditMouse, IsolateSelectsTheTrackersUnderThePointer) {
  for (GreditEventKind end : {GRED_EV_LEFT_UP, GRED_EV_RIGHT_DOWN, GRED_EV_CAPTURE_LOST}) {
    SCOPED_TRACE(end);
    MouseScene m;
    m.g.OnCommand(IDM_GRED_ISOLATE_ON, 1);  // select all
    TrkAxs& trk = Trk(m.S.doc);
    auto selected = [&]() {
      std::vector<int32_t> s;
      for (int32_t t = 0; t < trk.TNTracker(); ++t)
        if (trk.IsTrkSelected(t)) s.push_back(t);
      return s;
    };
    const std::vector<int32_t> all = selected();
    ASSERT_GT(all.size(), 2u);
    {
      // Only the one tracker's curve drawn.
      std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
      ChannelNode* fork = m.Node(root.get())->parent;
      for (int32_t i = 0; i < fork->NumChildren(); ++i)
        if (ChannelNode* c = fork->Child(i); c && c != m.Node(root.get())) c->SetDrawnAll(1, false);
    }
    m.g.canvas_mode = 5;
    int32_t x = 0, y = 0;
    m.KeyPoint(50, x, y);
    const std::string before = m.S.Bytes();
    GreditAction a = m.Send(GRED_EV_LEFT_DOWN, x, y);
    EXPECT_EQ(m.g.dragMode, Gredit::kDragIsolate);
    EXPECT_FALSE(a.hideCursor);
    EXPECT_EQ(selected(), std::vector<int32_t>{m.t});
    m.Send(GRED_EV_MOVE, x, y - 37);  // off the one drawn curve
    EXPECT_TRUE(selected().empty());
    m.Send(GRED_EV_MOVE, x, y);
    a = m.Send(end, x, y);
    EXPECT_EQ(m.g.dragMode, 0);
    EXPECT_EQ(m.S.doc.holding, 0);
    if (end != GRED_EV_LEFT_UP) {
      EXPECT_TRUE(m.S.Bytes() == before);
      EXPECT_EQ(selected(), all);
      continue;
    }
    EXPECT_EQ(a.undoLabel, "Isolate trackers");
    EXPECT_EQ(selected(), std::vector<int32_t>{m.t});
    m.S.doc.UndoStep();
    EXPECT_EQ(selected(), all);
  }
}

// The track view's Select, Time and Delete Keys tools on the u-size row's
// key at frame 50: a click selects it, a Time drag of three frames moves the
// whole linked key, a Delete click removes it; releases are one step each,
// cancels leave the bytes.
TEST(GreditMouse, TrackViewSelectTimeAndDeleteTools) {
  struct Case {
    const char* what;
    int32_t tool, frames;
    const char* label;
    std::vector<int32_t> keys, selected;
  };
  const Case cases[] = {
      {"select click", 10, 0, "Select keys", {10, 50, 80}, {50}},
      {"time drag", 11, 3, "Time-shift keys", {10, 53, 80}, {53}},
      {"delete click", 13, 0, "Delete hit keys", {10, 80}, {}},
  };
  for (const Case& c : cases) {
    for (GreditEventKind end : {GRED_EV_LEFT_UP, GRED_EV_RIGHT_DOWN, GRED_EV_CAPTURE_LOST}) {
      SCOPED_TRACE(std::string(c.what) + " ending " + std::to_string(end));
      MouseScene m;
      m.g.graff = 0, m.g.yard_mode = c.tool;
      m.g.Layout(900, 600);
      std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
      ChannelNode* n = m.Node(root.get());
      int32_t row = n->firstRow + 1;
      for (int32_t ch = 0; ch < TKCH_USIZE; ++ch)
        if (m.g.ChannelHasRow(n, ch)) ++row;
      root.reset();
      const int32_t x = static_cast<int32_t>(std::lround(m.g.FrameToX(50)));
      const int32_t y = (m.g.clientH - m.g.canvasRect.top - 1) + row * 18 + m.g.yOffset + 9;
      const std::string before = m.S.Bytes();
      const int32_t undos = m.S.doc.undolist.Count();
      GreditAction a = m.Send(GRED_EV_LEFT_DOWN, x, y);
      EXPECT_TRUE(a.capture);
      const int32_t dx = static_cast<int32_t>(std::lround(c.frames * m.g.pxPerFrame));
      if (dx) m.Send(GRED_EV_MOVE, x + dx / 2, y), m.Send(GRED_EV_MOVE, x + dx, y);
      a = m.Send(end, x + dx, y);
      EXPECT_EQ(m.g.dragMode, 0);
      EXPECT_EQ(m.S.doc.holding, 0);
      if (end != GRED_EV_LEFT_UP) {
        EXPECT_TRUE(m.S.Bytes() == before);
        EXPECT_EQ(m.S.doc.undolist.Count(), undos);
        continue;
      }
      EXPECT_EQ(a.undoLabel, c.label);
      EXPECT_EQ(USizeKeys(m), c.keys);
      EXPECT_EQ(m.Selected(), c.selected);
      m.S.doc.UndoStep();
      EXPECT_TRUE(m.S.Bytes() == before);
    }
  }
}

namespace {
// The client row (y down) at the middle of track row `row`.
int32_t TrackRowY(MouseScene& m, int32_t row) { return (m.g.clientH - m.g.canvasRect.top - 1) + row * 18 + m.g.yOffset + 9; }
// The track row of a channel of the tracker's node.
int32_t ChannelTrackRow(MouseScene& m, int32_t channel) {
  std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
  ChannelNode* n = m.Node(root.get());
  int32_t row = n->firstRow + 1;
  for (int32_t ch = 0; ch < channel; ++ch)
    if (m.g.ChannelHasRow(n, ch)) ++row;
  return row;
}
}  // namespace

// Track view Add Keys (u-size keys at 10, 50 and 80): a click on an empty
// cell keys that frame at the curve's own value and selects it; a drag
// along the row keys every frame whose column lies in the band; a click on
// the enable row flips it at that frame. Each release is one "Add keys"
// step; each cancel leaves the bytes.
TEST(GreditMouse, TrackViewAddKeysTool) {
  struct Case {
    const char* what;
    int32_t channel, frame, frames;
    std::vector<int32_t> keys;
  };
  const Case cases[] = {
      {"click on an empty cell", TKCH_USIZE, 30, 0, {10, 30, 50, 80}},
      {"drag over four columns", TKCH_USIZE, 30, 3, {10, 30, 31, 32, 33, 50, 80}},
      {"click on the enable row", TKCH_ENABLE, 40, 0, {10, 50, 80}},
  };
  for (const Case& c : cases) {
    for (GreditEventKind end : {GRED_EV_LEFT_UP, GRED_EV_RIGHT_DOWN, GRED_EV_CAPTURE_LOST}) {
      SCOPED_TRACE(std::string(c.what) + " ending " + std::to_string(end));
      MouseScene m;
      m.g.graff = 0, m.g.yard_mode = 12;
      m.g.Layout(900, 600);
      std::vector<double> values;
      for (int32_t f = c.frame; f <= c.frame + c.frames; ++f) values.push_back(m.Value(f));
      bool enabled = false;
      {
        std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
        enabled = m.Node(root.get())->IsOnAt(TKCH_ENABLE, c.frame);
      }
      // A drag runs from half a frame before the first column to half a frame after the last.
      const double half = c.frames ? 0.5 : 0.0;
      const int32_t x = static_cast<int32_t>(std::lround(m.g.FrameToX(c.frame - half)));
      const int32_t y = TrackRowY(m, ChannelTrackRow(m, c.channel));
      const std::string before = m.S.Bytes();
      const int32_t undos = m.S.doc.undolist.Count();
      GreditAction a = m.Send(GRED_EV_LEFT_DOWN, x, y);
      EXPECT_TRUE(a.capture);
      EXPECT_EQ(m.g.dragMode, Gredit::kDragTrackAddKeys);
      const int32_t dx = c.frames ? static_cast<int32_t>(std::lround(m.g.FrameToX(c.frame + c.frames + half))) - x : 0;
      if (dx) m.Send(GRED_EV_MOVE, x + dx / 2, y), m.Send(GRED_EV_MOVE, x + dx, y);
      a = m.Send(end, x + dx, y);
      EXPECT_EQ(m.g.dragMode, 0);
      EXPECT_EQ(m.S.doc.holding, 0);
      if (end != GRED_EV_LEFT_UP) {
        EXPECT_TRUE(m.S.Bytes() == before);
        EXPECT_EQ(m.S.doc.undolist.Count(), undos);
        continue;
      }
      EXPECT_EQ(a.undoLabel, "Add keys");
      EXPECT_EQ(USizeKeys(m), c.keys);
      if (c.channel == TKCH_USIZE) {
        std::vector<int32_t> sel;
        for (int32_t f = c.frame; f <= c.frame + c.frames; ++f) sel.push_back(f);
        EXPECT_EQ(m.Selected(), sel);
        // The new keys lie on the curve as it was.
        for (int32_t f = c.frame; f <= c.frame + c.frames; ++f)
          EXPECT_NEAR(m.Value(f), values[f - c.frame], 1e-6 * std::fabs(values[f - c.frame]));
      } else {
        std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
        EXPECT_EQ(m.Node(root.get())->IsOnAt(TKCH_ENABLE, c.frame), !enabled);
      }
      m.S.doc.UndoStep();
      EXPECT_TRUE(m.S.Bytes() == before);
    }
  }
}

// Track view tracker selection (the select-tracker tool, or squish 2 with
// any tool): a press on the tracker's bar row selects it as a press on its
// name does; the release of the sweep is one "Select" step, a cancel leaves
// the bytes and the tracker unselected.
TEST(GreditMouse, TrackViewSelectsTrackersOnTheirBars) {
  struct Case {
    int32_t tool, squish;
  };
  for (const Case c : {Case{14, 0}, Case{10, 2}}) {
    for (GreditEventKind end : {GRED_EV_LEFT_UP, GRED_EV_RIGHT_DOWN, GRED_EV_CAPTURE_LOST}) {
      SCOPED_TRACE(std::to_string(c.tool) + " squish " + std::to_string(c.squish) + " ending " + std::to_string(end));
      MouseScene m;
      m.g.graff = 0, m.g.yard_mode = c.tool;
      m.g.Layout(900, 600);
      std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
      m.S.doc.BeginUndo();
      m.Node(root.get())->Select(false, false);
      m.S.doc.AcceptUndo("Clear");
      m.g.squish = c.squish;  // after the rows are measured unsquished
      root.reset(m.g.NewChannelRoot());
      ChannelNode* n = m.Node(root.get());
      ASSERT_FALSE(n->IsSelected());
      // The middle of the node's bar row, down from the canvas top (squished rows start there).
      const double h = m.g.TrackRowHeight(root->endRow);
      const int32_t yRow = static_cast<int32_t>(n->firstRow * h + (c.squish ? 0 : m.g.yOffset) + h / 2);
      int32_t channel = 7;
      ASSERT_EQ(m.g.TrackRowAt(root.get(), root->endRow, yRow, channel), n);
      EXPECT_EQ(channel, -1);
      const int32_t y = m.g.clientH - m.g.canvasRect.top - 1 + yRow;
      const int32_t x = static_cast<int32_t>(std::lround(m.g.FrameToX(40)));
      root.reset();
      const std::string before = m.S.Bytes();
      const int32_t undos = m.S.doc.undolist.Count();
      GreditAction a = m.Send(GRED_EV_LEFT_DOWN, x, y);
      EXPECT_TRUE(a.capture);
      EXPECT_EQ(m.g.dragMode, Gredit::kDragTrackSweep);
      m.Send(GRED_EV_MOVE, x + 2, y + 1);
      a = m.Send(end, x + 2, y + 1);
      EXPECT_EQ(m.g.dragMode, 0);
      EXPECT_EQ(m.S.doc.holding, 0);
      root.reset(m.g.NewChannelRoot());
      if (end != GRED_EV_LEFT_UP) {
        EXPECT_TRUE(m.S.Bytes() == before);
        EXPECT_EQ(m.S.doc.undolist.Count(), undos);
        EXPECT_FALSE(m.Node(root.get())->IsSelected());
        continue;
      }
      EXPECT_TRUE(m.Node(root.get())->IsSelected());
      EXPECT_EQ(a.undoLabel, "Select");
      m.S.doc.UndoStep();
      EXPECT_TRUE(m.S.Bytes() == before);
    }
  }
}

// The Set Key Value(s) model over the u-size keys at 10 and 50 (two of the
// selected keys, one channel) and the v-size key at 80 (another channel):
// opening sets every key to the first one's value; "Shift All" moves each by
// the same amount from the keys as they were; OK is one step, Cancel none.
TEST(GreditKeyValues, SetShiftOkAndCancel) {
  for (bool ok : {true, false}) {
    SCOPED_TRACE(ok);
    MouseScene m;
    const double u10 = m.Value(10), u50 = m.Value(50);
    m.S.Fill([&] {
      const int32_t ku[5] = {A_TRACKER, m.t, -1, kChanCodeNone, TKCH_USIZE};
      Tab<int32_t> frames;
      frames.Append(10);
      frames.Append(50);
      ChangeKeySelection(m.S.doc, ku, frames, true);
    });
    const std::string before = m.S.Bytes();
    const int32_t undos = m.S.doc.undolist.Count();
    KeyValueContext c;
    ASSERT_TRUE(OpenKeyValues(m.g, c));
    EXPECT_EQ(m.S.doc.holding, 1);
    EXPECT_DOUBLE_EQ(c.value, u10);
    EXPECT_NEAR(m.Value(50), u10, 1e-7);  // stored as float
    ChangeKeyValue(c, u10 + 0.01);
    EXPECT_NEAR(m.Value(10), u10 + 0.01, 1e-7);  // stored as float
    EXPECT_NEAR(m.Value(50), u10 + 0.01, 1e-7);  // stored as float
    ChooseKeyValueMode(c, 1, u10 + 0.01);
    EXPECT_NEAR(m.Value(10), u10 + 0.01, 1e-7);  // stored as float
    EXPECT_NEAR(m.Value(50), u50 + 0.01, 1e-7);  // stored as float  // from the keys as they were
    ChangeKeyValue(c, c.maximum + 5);  // clamped
    EXPECT_DOUBLE_EQ(c.value, c.maximum);
    ChangeKeyValue(c, u10 - 0.005);
    EXPECT_NEAR(m.Value(50), u50 - 0.005, 1e-7);  // stored as float
    FinishKeyValues(c, ok);
    EXPECT_EQ(m.S.doc.holding, 0);
    if (!ok) {
      EXPECT_TRUE(m.S.Bytes() == before);
      EXPECT_EQ(m.S.doc.undolist.Count(), undos);
      continue;
    }
    Str name;
    ASSERT_TRUE(m.S.doc.GetUndoText(name, 0));
    EXPECT_STREQ(name.Text(), "Set Key value(s)");
    m.S.doc.UndoStep();
    EXPECT_TRUE(m.S.Bytes() == before);
  }
  // Nothing selected: nothing opens.
  MouseScene m;
  KeyValueContext c;
  EXPECT_FALSE(OpenKeyValues(m.g, c));
  EXPECT_EQ(m.S.doc.holding, 0);
}

// The digit read-out and the digit buttons.
TEST(GreditKeyValues, DigitsAndDigitButtons) {
  struct Case {
    double value;
    const char* digits;  // the nine texts joined by '|'
  };
  const Case cases[] = {{1234.5678, "|1|2|3|4|5|6|7|8"},
                        {-0.25, "|||-|0|2|5|0|0"},
                        {-12.5, "||-|1|2|5|0|0|0"},
                        {98765.4321, "9|8|7|6|5|4|3|2|1"},
                        {0, "||||0|0|0|0|0"}};
  for (const Case& c : cases) {
    std::string d[9];
    KeyValueDigits(c.value, d);
    std::string joined = d[0];
    for (int32_t i = 1; i < 9; ++i) joined += "|" + d[i];
    EXPECT_EQ(joined, c.digits) << c.value;
  }
  EXPECT_DOUBLE_EQ(KeyValueDigitButton(1234.5678, 3, true, true), 1200.0);   // right click under the tens
  EXPECT_DOUBLE_EQ(KeyValueDigitButton(1234.5678, 3, true, false), 1244.5678);
  EXPECT_NEAR(KeyValueDigitButton(1234.5678, 8, false, false), 1234.5677, 1e-9);
  EXPECT_DOUBLE_EQ(KeyValueDigitButton(250.0, 2, true, true), 0.0);   // 0.25 thousands: to the even 0
  EXPECT_DOUBLE_EQ(KeyValueDigitButton(15000.0, 1, true, true), 20000.0);  // halfway to the even 2
  KeyValueContext k;
  k.minimum = 0.5, k.maximum = 0.5;  // one nominal value: still a step
  EXPECT_GT(KeyValueSpinnerStep(k, 10), 0);
  k.minimum = -1e8, k.maximum = 1e8;
  EXPECT_DOUBLE_EQ(KeyValueSpinnerStep(k, 10), 0.05);
  k.minimum = 0, k.maximum = 2;
  EXPECT_DOUBLE_EQ(KeyValueSpinnerStep(k, 10), 0.002);
}

// The canvas's right drag pans the time axis with the pointer and zooms by
// sqrt(2) per 100 pixels down about the frame under the press (that frame
// stays within a pixel of its column); a right click without a drag opens the
// canvas menu at its release; the middle drag pans only; cancels restore the
// mapping exactly; none of it touches the scene.
TEST(GreditMouse, RightAndMiddleDragsPanAndZoomTime) {
  for (GreditEventKind end : {GRED_EV_RIGHT_UP, GRED_EV_CAPTURE_LOST}) {
    SCOPED_TRACE(end);
    MouseScene m;
    m.g.pxPerFrame = 20.0, m.g.timeScroll = 300;  // frames 0-99 over 2000 pixels
    const std::string before = m.S.Bytes();
    const int32_t x = m.g.canvasRect.left + 300, y = 200;
    const double anchor = std::round(m.g.XToFrame(x));
    const double p0 = m.g.pxPerFrame, s0 = m.g.timeScroll;
    GreditAction a = m.Send(GRED_EV_RIGHT_DOWN, x, y);
    EXPECT_EQ(m.g.dragMode, Gredit::kDragRightPan);
    EXPECT_TRUE(a.capture && a.hideCursor);
    m.Send(GRED_EV_MOVE, x - 30, y);  // pan: the frames follow the pointer
    EXPECT_DOUBLE_EQ(m.g.timeScroll, s0 + 30);
    EXPECT_DOUBLE_EQ(m.g.pxPerFrame, p0);
    const double xa = m.g.FrameToX(anchor);
    m.Send(GRED_EV_MOVE, x - 30, y + 100);  // zoom in by sqrt(2) about the anchor
    EXPECT_NEAR(m.g.pxPerFrame, p0 * std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(m.g.FrameToX(anchor), xa, 1.0);
    a = m.Send(end, x - 30, y + 100);
    EXPECT_EQ(m.g.dragMode, 0);
    EXPECT_EQ(a.menu, -1);
    if (end == GRED_EV_CAPTURE_LOST) {
      EXPECT_EQ(m.g.pxPerFrame, p0);
      EXPECT_EQ(m.g.timeScroll, s0);
    }
    EXPECT_TRUE(a.warpCursor && a.showCursor);
    EXPECT_TRUE(m.S.Bytes() == before);
  }
  MouseScene m;
  const int32_t x = m.g.canvasRect.left + 200, y = 150;
  m.Send(GRED_EV_RIGHT_DOWN, x, y);
  m.Send(GRED_EV_MOVE, x + 2, y + 1);  // inside the 4-pixel box
  GreditAction a = m.Send(GRED_EV_RIGHT_UP, x + 2, y + 1);
  EXPECT_EQ(a.menu, 1);
  EXPECT_EQ(m.g.menuClick[0], x);
  // Middle: time pan only.
  m.g.pxPerFrame = 20.0, m.g.timeScroll = 400;
  a = m.Send(GRED_EV_MIDDLE_DOWN, x, y);
  EXPECT_EQ(m.g.dragMode, Gredit::kDragTimePan);
  m.Send(GRED_EV_MOVE, x + 25, y + 60);
  EXPECT_DOUBLE_EQ(m.g.timeScroll, 375);
  EXPECT_DOUBLE_EQ(m.g.pxPerFrame, 20.0);
  m.Send(GRED_EV_MIDDLE_UP, x + 25, y + 60);
  EXPECT_EQ(m.g.dragMode, 0);
}

// A right drag's zoom in many small moves (as a real drag sends them), with
// pans between: the press's frame stays within half a pixel of the pointer's
// column shifted by the pan, not drifting by each move's whole-pixel scroll.
TEST(GreditMouse, RightDragZoomKeepsThePressedFrameOverManyMoves) {
  struct Case {
    int32_t step, moves, panEvery;
  };
  for (const Case c : {Case{3, 60, 0}, Case{-3, 60, 0}, Case{4, 40, 7}, Case{-5, 30, 4}}) {
    SCOPED_TRACE(c.step);
    MouseScene m;
    m.g.pxPerFrame = 20.0, m.g.timeScroll = 700;  // frames 0-99 over 2000 pixels
    const int32_t x = m.g.canvasRect.left + 310, y = 300;
    const double anchor = std::round(m.g.XToFrame(x));
    const double xa = m.g.FrameToX(anchor), p0 = m.g.pxPerFrame;
    m.Send(GRED_EV_RIGHT_DOWN, x, y);
    int32_t px = x, py = y;
    for (int32_t i = 1; i <= c.moves; ++i) {
      if (c.panEvery && i % c.panEvery == 0) ++px;
      py += c.step;
      m.Send(GRED_EV_MOVE, px, py);
      ASSERT_NEAR(m.g.FrameToX(anchor), xa + (px - x), 0.5 + 1e-9) << "move " << i;
    }
    EXPECT_NEAR(m.g.pxPerFrame, p0 * std::pow(std::sqrt(2.0), (py - y) / 100.0), 1e-9);
    m.Send(GRED_EV_RIGHT_UP, px, py);
  }
}

// The current-frame line: the resize cursor over it (off the curves), a press
// on it drags the current frame with the pointer, held at the frames 20
// pixels beyond the canvas; a cancel puts the frame back; no undo step.
TEST(GreditMouse, CurrentFrameLineDrag) {
  for (GreditEventKind end : {GRED_EV_LEFT_UP, GRED_EV_CAPTURE_LOST}) {
    SCOPED_TRACE(end);
    MouseScene m;
    m.g.pxPerFrame = 20.0, m.g.timeScroll = 800;  // frame 40 at the canvas's left edge
    m.S.Fill([&] { SetCurrentFrame(m.S.doc, 60); });
    const int32_t x = static_cast<int32_t>(std::lround(m.g.FrameToX(60)));
    int32_t y = 0;
    // A row of the line that no curve crosses.
    for (y = 40; y < 500; ++y) {
      std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
      Tab<CurveHit> hits;
      if (m.g.HitCurves(x, m.g.clientH - y - 1, root.get(), hits) == 0) break;
    }
    ASSERT_LT(y, 500);
    const int32_t undos = m.S.doc.undolist.Count();
    EXPECT_EQ(m.Send(GRED_EV_SET_CURSOR, x + 1, y).cursor, kGredCursorSizeWE);
    EXPECT_NE(m.Send(GRED_EV_SET_CURSOR, x + 4, y).cursor, kGredCursorSizeWE);
    GreditAction a = m.Send(GRED_EV_LEFT_DOWN, x, y);
    EXPECT_EQ(m.g.dragMode, Gredit::kDragFrame);
    EXPECT_TRUE(a.capture);
    m.Send(GRED_EV_MOVE, x + 52, y);
    EXPECT_EQ(m.S.doc.currentFrame, static_cast<int32_t>(std::lround(m.g.XToFrame(x + 52))));
    // 25 pixels left of the canvas: the frame stays, the edge timer starts;
    // each tick moves the view 20 pixels (one frame) and puts the frame at the edge.
    const int32_t held = m.S.doc.currentFrame, outside = m.g.canvasRect.left - 25;
    a = m.Send(GRED_EV_MOVE, outside, y);
    EXPECT_EQ(a.startTimer, kGredTimerAutoScroll);
    EXPECT_EQ(m.S.doc.currentFrame, held);
    EXPECT_EQ(m.Send(GRED_EV_MOVE, outside - 5, y).startTimer, 0);  // already running
    for (int32_t tick = 1; tick <= 2; ++tick) {
      m.Send(GRED_EV_TIMER, outside, y);
      EXPECT_DOUBLE_EQ(m.g.timeScroll, 800 - 20.0 * tick);
      EXPECT_EQ(m.S.doc.currentFrame, 40 - tick);
    }
    // Against the first frame the view stops.
    for (int32_t tick = 0; tick < 45; ++tick) m.Send(GRED_EV_TIMER, outside, y);
    EXPECT_DOUBLE_EQ(m.g.timeScroll, 0);
    EXPECT_EQ(m.S.doc.currentFrame, 0);
    a = m.Send(GRED_EV_MOVE, x, y);  // back inside: the timer stops
    EXPECT_EQ(a.stopTimer, kGredTimerAutoScroll);
    const int32_t dragged = m.S.doc.currentFrame;
    EXPECT_EQ(dragged, static_cast<int32_t>(std::lround(m.g.XToFrame(x))));
    m.Send(end, x, y);
    EXPECT_EQ(m.g.dragMode, 0);
    EXPECT_EQ(m.S.doc.currentFrame, end == GRED_EV_LEFT_UP ? dragged : 60);
    EXPECT_EQ(m.S.doc.undolist.Count(), undos);
  }
}

// The node list's scroll bar on a short window: a click below the knob pages
// down one page, above it pages up and never beyond the top, a right press
// goes to the top, a knob drag follows the pointer by rows x rows-per-pixel
// and a cancel puts the offset back; the middle pans of the list and of the
// track view (time and rows) end by release or restore everything on cancel.
TEST(GreditNav, ListScrollBarAndPans) {
  MouseScene m;
  m.g.graff = 0;
  m.g.Layout(900, 260);
  std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
  const int32_t R = root->endRow;
  root.reset();
  const GreditRect& B = m.g.listScrollRect;
  const int32_t H = B.top - B.bottom, P = H / 18, maxScroll = std::max(R - P, 0) * 18;
  ASSERT_GT(R, 2 * P) << "the tree needs more rows than two pages";
  const int32_t x = (B.left + B.right) / 2;
  auto clientY = [&](int32_t fromTop) { return m.g.clientH - (B.top - fromTop) - 1; };
  // Below the knob (at the top it spans 0..P(H-2)/R+1): a page down.
  m.Send(GRED_EV_LEFT_DOWN, x, clientY(H - 3));
  EXPECT_EQ(m.g.yOffset, -P * 18);
  m.Send(GRED_EV_LEFT_UP, x, clientY(H - 3));
  m.Send(GRED_EV_LEFT_DOWN, x, clientY(1));  // above the knob: back up, clamped at the top
  EXPECT_EQ(m.g.yOffset, 0);
  m.Send(GRED_EV_LEFT_DOWN, x, clientY(1));
  EXPECT_EQ(m.g.yOffset, 0);
  for (int32_t i = 0; i < R; ++i) {  // never beyond the bottom (at the end the press takes the knob)
    m.Send(GRED_EV_LEFT_DOWN, x, clientY(H - 3));
    m.Send(GRED_EV_LEFT_UP, x, clientY(H - 3));
  }
  EXPECT_EQ(m.g.yOffset, -maxScroll);
  m.Send(GRED_EV_RIGHT_DOWN, x, clientY(5));
  EXPECT_EQ(m.g.yOffset, 0);
  // The knob drag.
  for (GreditEventKind end : {GRED_EV_LEFT_UP, GRED_EV_CAPTURE_LOST}) {
    m.g.yOffset = 0;
    GreditAction a = m.Send(GRED_EV_LEFT_DOWN, x, clientY(2));
    EXPECT_TRUE(a.capture);
    EXPECT_EQ(m.g.dragMode, Gredit::kDragListThumb);
    m.Send(GRED_EV_MOVE, x, clientY(2) + 10);
    EXPECT_EQ(m.g.yOffset, -static_cast<int32_t>(std::lround(10.0 * 18 * R / H)));
    m.Send(end, x, clientY(2) + 10);
    EXPECT_EQ(m.g.dragMode, 0);
    EXPECT_EQ(m.g.yOffset, end == GRED_EV_LEFT_UP ? -static_cast<int32_t>(std::lround(10.0 * 18 * R / H)) : 0);
  }
  // Middle pans: the list (mode 2) and the track view's time and rows (mode 11).
  struct Pan {
    int32_t x, y, mode;
  };
  const int32_t lx = (m.g.nodeListRect.left + m.g.nodeListRect.right) / 2;
  const int32_t cx = (m.g.canvasRect.left + m.g.canvasRect.right) / 2;
  const int32_t ly = m.g.clientH - (m.g.nodeListRect.top + m.g.nodeListRect.bottom) / 2 - 1;
  for (const Pan p : {Pan{lx, ly, Gredit::kDragListPan}, Pan{cx, ly, Gredit::kDragRowPan}}) {
    for (GreditEventKind end : {GRED_EV_MIDDLE_UP, GRED_EV_RIGHT_DOWN}) {
      SCOPED_TRACE(std::to_string(p.mode) + " ending " + std::to_string(end));
      m.g.yOffset = -18, m.g.xOffset = 0, m.g.timeScroll = 40;
      m.g.pxPerFrame = 10;
      m.Send(GRED_EV_MIDDLE_DOWN, p.x, p.y);
      EXPECT_EQ(m.g.dragMode, p.mode);
      m.Send(GRED_EV_MOVE, p.x - 30, p.y - 36);
      EXPECT_EQ(m.g.yOffset, -54);
      if (p.mode == Gredit::kDragListPan) EXPECT_EQ(m.g.xOffset, -30);
      if (p.mode == Gredit::kDragRowPan) EXPECT_DOUBLE_EQ(m.g.timeScroll, 70);
      m.Send(GRED_EV_MOVE, p.x + 10, p.y + 100);  // never above the top or right of the start
      EXPECT_EQ(m.g.yOffset, 0);
      if (p.mode == Gredit::kDragListPan) EXPECT_EQ(m.g.xOffset, 0);
      m.Send(end, p.x + 10, p.y + 100);
      EXPECT_EQ(m.g.dragMode, 0);
      if (end == GRED_EV_RIGHT_DOWN) {
        EXPECT_EQ(m.g.yOffset, -18);
        EXPECT_EQ(m.g.xOffset, 0);
        EXPECT_DOUBLE_EQ(m.g.timeScroll, 40);
      }
    }
  }
}

// The scroll-bar time bar: a click right of the view's box pages by exactly
// the visible frame count, left of it back; the marker drag sets the frame
// under the bar and a cancel puts it back; a right press fits the range.
// Scrubbing keeps the frame in the middle 70 % of the canvas. The frame
// read-out counts the trackers valid at this frame and the next.
TEST(GreditNav, TimeBarScrubAndFrameReadout) {
  MouseScene m;
  m.g.show_time_slider = 0;
  m.g.pxPerFrame = 20, m.g.timeScroll = 0;
  const GreditRect& T = m.g.timeBarRect;
  ASSERT_FALSE(T.IsEmpty());
  ASSERT_GE(T.bottom, 0);
  const int32_t y = m.g.clientH - (T.top + T.bottom) / 2 - 1;
  int32_t v0 = 0, v1 = 0;
  m.g.VisibleFrames(v0, v1);
  const int32_t w = v1 - v0 + 1;
  const double left0 = m.g.XToFrame(m.g.canvasRect.left);
  const int32_t xPage = static_cast<int32_t>(std::lround(m.g.BarX(v1 + 5)));
  m.Send(GRED_EV_LEFT_DOWN, xPage, y);
  EXPECT_EQ(m.g.dragMode, 0);
  EXPECT_NEAR(m.g.XToFrame(m.g.canvasRect.left), left0 + w, 1e-9);
  const int32_t xBack = static_cast<int32_t>(std::lround(m.g.BarX(m.g.XToFrame(m.g.canvasRect.left) - 5)));
  m.Send(GRED_EV_LEFT_DOWN, xBack, y);
  EXPECT_NEAR(m.g.XToFrame(m.g.canvasRect.left), left0, 1e-9);
  // The marker.
  for (GreditEventKind end : {GRED_EV_LEFT_UP, GRED_EV_CAPTURE_LOST}) {
    m.S.Fill([&] { SetCurrentFrame(m.S.doc, 10); });
    const int32_t xm = static_cast<int32_t>(std::lround(m.g.BarX(10)));
    EXPECT_EQ(m.Send(GRED_EV_SET_CURSOR, xm + 2, y).cursor, kGredCursorSizeWE);
    m.Send(GRED_EV_LEFT_DOWN, xm, y);
    EXPECT_EQ(m.g.dragMode, Gredit::kDragBarMarker);
    const int32_t x70 = static_cast<int32_t>(std::lround(m.g.BarX(70)));
    m.Send(GRED_EV_MOVE, x70, y);
    EXPECT_EQ(m.S.doc.currentFrame, 70);
    EXPECT_GE(m.g.FrameToX(70), m.g.canvasRect.left);  // the view followed
    EXPECT_LE(m.g.FrameToX(70), m.g.canvasRect.right + 1e-9);
    m.Send(end, x70, y);
    EXPECT_EQ(m.g.dragMode, 0);
    EXPECT_EQ(m.S.doc.currentFrame, end == GRED_EV_LEFT_UP ? 70 : 10);
  }
  m.Send(GRED_EV_RIGHT_DOWN, (T.left + T.right) / 2, y);
  int32_t first = 0, last = 0;
  m.g.FrameRange(first, last, false);
  EXPECT_NEAR(m.g.XToFrame(m.g.canvasRect.left), first, 0.5);
  // Scrubbing.
  m.g.pxPerFrame = 20, m.g.timeScroll = 0;
  const double xL = 0.85 * m.g.canvasRect.left + 0.15 * m.g.canvasRect.right;
  const double xR = 0.15 * m.g.canvasRect.left + 0.85 * m.g.canvasRect.right;
  for (int32_t f : {3, 60, 95, 20}) {
    m.g.ScrubToFrame(f);
    EXPECT_EQ(m.S.doc.currentFrame, f);
    const double x = m.g.FrameToX(f);
    if (f > 3) {  // frame 3 lies left of the band at the range start
      EXPECT_GE(x, std::round(xL) - 1e-9);
      EXPECT_LE(x, std::round(xR) + 1e-9);
    }
  }
  // Read-out: forward, backward (to 70), offset, locked (off 30..49),
  // zero-weighted are normal, one far; the short tracker counts on 10..19.
  const int32_t shown = ShotFirstFrameNumber(m.S.doc, m.S.doc.activeShot);
  struct Row {
    int32_t frame, normal, far;
  };
  for (const Row r : {Row{60, 5, 1}, Row{40, 4, 1}, Row{15, 6, 1}, Row{80, 4, 1}}) {
    m.S.Fill([&] { SetCurrentFrame(m.S.doc, r.frame); });
    char want[96];
    std::snprintf(want, sizeof want, "Frame %d:  %d normal, %d far, ongoing trackers", r.frame + shown, r.normal, r.far);
    EXPECT_EQ(m.g.FrameReadout(), want);
  }
  m.S.doc.currentFrame = 150;  // past the shot (the setter clamps)
  EXPECT_EQ(m.g.FrameReadout(), "");
}

// The Zoom tool's middle drag pans time and values: a key's point follows
// the pointer by the same pixels on both axes; a cancel puts the time mapping,
// scales and offsets back. The time bar's box drag centres the view at the
// bar position and a cancel restores it; the slider's press sets the frame.
TEST(GreditNav, ValuePanBoxDragAndSlider) {
  for (GreditEventKind end : {GRED_EV_MIDDLE_UP, GRED_EV_RIGHT_DOWN}) {
    SCOPED_TRACE(end);
    MouseScene m;
    m.g.canvas_mode = 6;
    m.g.pxPerFrame = 10, m.g.timeScroll = 100;
    std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
    const double v = m.Value(50);
    const double gy0 = GreditValueToY(m.g, m.Node(root.get()), TKCH_USIZE, v), x0 = m.g.FrameToX(50);
    const double scale0 = m.g.chan_scale[m.Node(root.get())->ChannelKind(TKCH_USIZE)];
    const std::vector<double> offsets0 = m.g.chan_offset;
    const int32_t cx = (m.g.canvasRect.left + m.g.canvasRect.right) / 2;
    const int32_t cy = m.g.clientH - (m.g.canvasRect.top + m.g.canvasRect.bottom) / 2 - 1;
    m.Send(GRED_EV_MIDDLE_DOWN, cx, cy);
    EXPECT_EQ(m.g.dragMode, Gredit::kDragValuePan);
    m.Send(GRED_EV_MOVE, cx + 20, cy + 10);
    m.Send(GRED_EV_MOVE, cx + 40, cy + 30);
    root.reset(m.g.NewChannelRoot());
    EXPECT_NEAR(GreditValueToY(m.g, m.Node(root.get()), TKCH_USIZE, v), gy0 - 30, 1e-6);  // y up
    EXPECT_NEAR(m.g.FrameToX(50), x0 + 40, 1e-9);
    m.Send(end, cx + 40, cy + 30);
    EXPECT_EQ(m.g.dragMode, 0);
    root.reset(m.g.NewChannelRoot());
    if (end == GRED_EV_RIGHT_DOWN) {
      EXPECT_NEAR(GreditValueToY(m.g, m.Node(root.get()), TKCH_USIZE, v), gy0, 1e-6);
      EXPECT_NEAR(m.g.chan_scale[m.Node(root.get())->ChannelKind(TKCH_USIZE)], scale0, 1e-9 * scale0);
      // Slots the pan reached are added at 0.
      for (size_t i = 0; i < std::max(offsets0.size(), m.g.chan_offset.size()); ++i)
        EXPECT_NEAR(i < m.g.chan_offset.size() ? m.g.chan_offset[i] : 0.0, i < offsets0.size() ? offsets0[i] : 0.0, 1e-9);
      EXPECT_DOUBLE_EQ(m.g.timeScroll, 100);
    }
  }
  for (GreditEventKind end : {GRED_EV_LEFT_UP, GRED_EV_CAPTURE_LOST}) {
    MouseScene m;
    m.g.show_time_slider = 0;
    m.g.pxPerFrame = 20, m.g.timeScroll = 0;
    const GreditRect& T = m.g.timeBarRect;
    const int32_t y = m.g.clientH - (T.top + T.bottom) / 2 - 1;
    const int32_t xin = static_cast<int32_t>(std::lround(m.g.BarX(m.g.XToFrame(m.g.canvasRect.left) + 2)));
    m.Send(GRED_EV_LEFT_DOWN, xin, y);
    EXPECT_EQ(m.g.dragMode, Gredit::kDragBarBox);
    const int32_t x60 = static_cast<int32_t>(std::lround(m.g.BarX(60)));
    m.Send(GRED_EV_MOVE, x60, y);
    Gredit ref(&m.S.doc, 1, 0);  // the same view centred at that bar x
    ref.Layout(900, 600);
    ref.pxPerFrame = 20, ref.timeScroll = 0;
    ref.ScrollToBarX(x60);
    EXPECT_DOUBLE_EQ(m.g.timeScroll, ref.timeScroll);
    EXPECT_NE(m.g.timeScroll, 0);
    m.Send(end, x60, y);
    EXPECT_EQ(m.g.dragMode, 0);
    if (end != GRED_EV_LEFT_UP) EXPECT_DOUBLE_EQ(m.g.timeScroll, 0);
  }
  MouseScene m;
  m.g.show_time_slider = 1;
  m.g.pxPerFrame = 20, m.g.timeScroll = 0;
  const GreditRect& T = m.g.timeBarRect;
  const int32_t y = m.g.clientH - (T.top + T.bottom) / 2 - 1;
  const int32_t x = static_cast<int32_t>(std::lround(m.g.FrameToX(12)));
  const int32_t before = m.S.doc.currentFrame;
  ASSERT_NE(before, 12);
  m.Send(GRED_EV_LEFT_DOWN, x, y);
  EXPECT_EQ(m.g.dragMode, Gredit::kDragFrame);
  EXPECT_EQ(m.S.doc.currentFrame, 12);
  m.Send(GRED_EV_CAPTURE_LOST, x, y);
  EXPECT_EQ(m.S.doc.currentFrame, before);
}

// The node list's knob lights while the pointer is over it (colour 307 for
// 306): a move onto it starts the 100 ms hover timer, a move off clears it;
// a tick with the pointer gone (no move came) clears it and stops the timer,
// except while the knob is dragged.
TEST(GreditNav, KnobHoverLightsTheKnobUntilThePointerLeaves) {
  MouseScene m;
  m.g.graff = 0;
  m.g.Layout(900, 260);
  const auto paint = [&m]() {
    std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
    GreditPaintState st;
    st.listThumbHot = m.g.listThumbHot;
    GreditDrawList out;
    GreditListScrollBar(m.g, root.get(), st, out);
    m.g.listThumbRect = st.listThumb;
    return out.items.empty() ? -1 : out.items.back().color;
  };
  ASSERT_EQ(paint(), PrefColor(PREFCOLOR_GRED_SCROLL));
  const GreditRect k = m.g.listThumbRect;
  ASSERT_FALSE(k.IsEmpty());
  const int32_t x = (k.left + k.right) / 2, on = m.g.clientH - (k.top + k.bottom) / 2 - 1;
  const int32_t off = m.g.clientH - (k.bottom - 6) - 1;
  const auto tick = [&m](int32_t px, int32_t py) {
    GreditEvent e;
    e.kind = GRED_EV_TIMER, e.x = px, e.y = py, e.timer = kGredTimerKnobHover;
    return m.g.OnMouse(e);
  };
  GreditAction a = m.Send(GRED_EV_MOVE, x, on);
  EXPECT_TRUE(m.g.listThumbHot);
  EXPECT_EQ(a.startTimer, kGredTimerKnobHover);
  EXPECT_TRUE(a.redraw);
  EXPECT_EQ(paint(), PrefColor(PREFCOLOR_GRED_SCROLL_HILT));
  EXPECT_EQ(m.Send(GRED_EV_MOVE, x, on + 1).startTimer, 0);  // still on: nothing new
  EXPECT_EQ(tick(x, on).stopTimer, 0);
  a = m.Send(GRED_EV_MOVE, x, off);
  EXPECT_FALSE(m.g.listThumbHot);
  EXPECT_TRUE(a.redraw);
  EXPECT_EQ(paint(), PrefColor(PREFCOLOR_GRED_SCROLL));
  // The pointer leaves the window without a move over the list: the tick clears.
  m.Send(GRED_EV_MOVE, x, on);
  a = tick(m.g.clientW + 50, on);
  EXPECT_EQ(a.stopTimer, kGredTimerKnobHover);
  EXPECT_TRUE(a.redraw);
  EXPECT_FALSE(m.g.listThumbHot);
  // During the knob's drag the light stays whatever the pointer does.
  m.Send(GRED_EV_MOVE, x, on);
  m.Send(GRED_EV_LEFT_DOWN, x, on);
  ASSERT_EQ(m.g.dragMode, Gredit::kDragListThumb);
  EXPECT_EQ(tick(x, off + 40).stopTimer, 0);
  EXPECT_TRUE(m.g.listThumbHot);
  EXPECT_EQ(m.g.dragMode, Gredit::kDragListThumb);
  m.Send(GRED_EV_LEFT_UP, x, off + 40);
  EXPECT_EQ(tick(x, off + 40).stopTimer, kGredTimerKnobHover);
  EXPECT_FALSE(m.g.listThumbHot);
}

// The pans that wrap the cursor at the monitor edge ask for it on each move
// along their own axis, and a wrap that shifts the press point by as much as
// the pointer jumped leaves the pan where the unwrapped pointer would have.
TEST(GreditNav, PansAskForTheCursorWrapAlongTheirAxis) {
  MouseScene m;
  int32_t x0 = 0, y = 0;
  ASSERT_TRUE(ChannelRowPoint(m, TKCH_USIZE, x0, y));
  const int32_t lx = (m.g.nodeListRect.left + m.g.nodeListRect.right) / 2;
  const int32_t ly = m.g.clientH - (m.g.nodeListRect.top + m.g.nodeListRect.bottom) / 2 - 1;
  const int32_t cx = (m.g.canvasRect.left + m.g.canvasRect.right) / 2;
  const int32_t cy = m.g.clientH - (m.g.canvasRect.top + m.g.canvasRect.bottom) / 2 - 1;
  struct Case {
    const char* what;
    GreditEventKind press, up;
    int32_t x, y, wrap;
    int32_t dx, dy;  // the move; the wrap jumps 300 pixels along its axis
  };
  const Case cases[] = {
      {"channel pan", GRED_EV_LEFT_DOWN, GRED_EV_LEFT_UP, x0 + 16 * 2 + 8, y, 2, 0, -23},
      {"channel zoom", GRED_EV_LEFT_DOWN, GRED_EV_LEFT_UP, x0 + 16 + 8, y, 2, 0, 31},
      {"list pan", GRED_EV_MIDDLE_DOWN, GRED_EV_MIDDLE_UP, lx, ly, 2, -7, -40},
      {"time pan", GRED_EV_MIDDLE_DOWN, GRED_EV_MIDDLE_UP, cx, cy, 1, 57, 0},
  };
  // What the view shows: scales, offsets, list offsets and time mapping.
  const auto view = [&m]() {
    std::vector<double> v(m.g.chan_scale, m.g.chan_scale + kGreditUnitKinds);
    v.insert(v.end(), m.g.chan_offset.begin(), m.g.chan_offset.end());
    v.push_back(m.g.xOffset), v.push_back(m.g.yOffset), v.push_back(m.g.timeScroll), v.push_back(m.g.pxPerFrame);
    return v;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    m.g.pxPerFrame = 10, m.g.timeScroll = 40;  // zoomed in: room to pan both ways
    const std::vector<double> start = view();
    m.Send(c.press, c.x, c.y);
    ASSERT_NE(m.g.dragMode, 0);
    GreditAction a = m.Send(GRED_EV_MOVE, c.x + c.dx, c.y + c.dy);
    EXPECT_EQ(a.wrap, c.wrap);
    const std::vector<double> unwrapped = view();
    EXPECT_NE(unwrapped, start);
    // The hook moved the pointer 300 pixels and the press point with it.
    const int32_t jx = c.wrap & 1 ? 300 : 0, jy = c.wrap & 2 ? 300 : 0;
    m.g.dragStart[0] += jx, m.g.dragStart[1] += jy;
    a = m.Send(GRED_EV_MOVE, c.x + c.dx + jx, c.y + c.dy + jy);
    EXPECT_EQ(a.wrap, c.wrap);
    const std::vector<double> wrapped = view();
    ASSERT_EQ(wrapped.size(), unwrapped.size());
    for (size_t i = 0; i < wrapped.size(); ++i) EXPECT_NEAR(wrapped[i], unwrapped[i], 1e-12 * (1 + std::fabs(unwrapped[i]))) << i;
    m.Send(GRED_EV_RIGHT_DOWN, c.x, c.y);  // cancel: back as at the press
    EXPECT_EQ(m.g.dragMode, 0);
  }
}

// A locked tracker refuses new size keys, so the key tools leave its keys as
// they are: after a Time drag or a Delete Keys click on its size key the
// keys and the curve read as before (before, the drag deleted the key it
// could not key again at its new frame).
TEST(GreditMouse, LockedTrackerKeepsItsKeysUnderTheKeyTools) {
  for (const int32_t tool : {2, 4}) {
    SCOPED_TRACE(tool);
    MouseScene m;
    m.S.doc.BeginUndo();
    SetTrkLocked(Trk(m.S.doc), m.t, true);
    m.S.doc.AcceptUndo("Lock");
    ASSERT_TRUE(Trk(m.S.doc).IsTrkLocked(m.t));
    m.g.canvas_mode = tool;
    int32_t kx = 0, ky = 0;
    m.KeyPoint(50, kx, ky);
    const double v50 = m.Value(50), v53 = m.Value(53);
    m.Send(GRED_EV_LEFT_DOWN, kx, ky);
    if (tool == 2) m.Send(GRED_EV_MOVE, kx + static_cast<int32_t>(std::lround(3 * m.g.pxPerFrame)), ky);
    m.Send(GRED_EV_LEFT_UP, kx + (tool == 2 ? static_cast<int32_t>(std::lround(3 * m.g.pxPerFrame)) : 0), ky);
    EXPECT_EQ(m.S.doc.holding, 0);
    std::unique_ptr<ChannelRoot> root(m.g.NewChannelRoot());
    Tab<FrameList*> keys;
    m.Node(root.get())->GetKeyFrames(0, 99, keys);
    const std::vector<int32_t> left(keys[TKCH_USIZE]->frames.Data(),
                                    keys[TKCH_USIZE]->frames.Data() + keys[TKCH_USIZE]->frames.Count());
    FreeFrameLists(keys);
    EXPECT_EQ(left, (std::vector<int32_t>{10, 50, 80}));
    EXPECT_EQ(m.Value(50), v50);
    EXPECT_EQ(m.Value(53), v53);
  }
}
