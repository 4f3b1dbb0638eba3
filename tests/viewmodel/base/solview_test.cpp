// The Solver Output window's model: the line index, the lines drawn for a
// pan, Home and End, pan limits (never right of or below home), wheel steps
// of 120 with the remainder kept, the paint's reset, DPI rescaling; and the
// text it reads: the run's while a solve has the log open, else the scene's.
#include "viewmodel/base/solview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "prefs/testkit.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scene/solverlog.h"
#include "scenedb/schema.h"
#include "scenedb/testkit.h"

namespace {

TEST(SolView, LineIndexAndTheLinesDrawn) {
  SolViewModel m;
  m.Index("");
  EXPECT_EQ(m.LineIndex(), (std::vector<int32_t>{-1, 0}));
  EXPECT_EQ(m.LineCount(), 1);
  EXPECT_TRUE(m.Visible(100).empty());

  const std::string text = "first\n\nthird line\nfourth\n";
  m.Index(text);
  EXPECT_EQ(m.LineIndex(), (std::vector<int32_t>{-1, 5, 6, 17, 24, 25}));
  EXPECT_EQ(m.LineCount(), 5);
  EXPECT_EQ(m.ContentHeight(), 80);
  // Empty lines are not drawn; each line one band of 16 pixels.
  std::vector<SolViewLine> v = m.Visible(1000);
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(text.substr(v[0].start, v[0].length), "first");
  EXPECT_EQ(v[0].y, 0);
  EXPECT_EQ(text.substr(v[1].start, v[1].length), "third line");
  EXPECT_EQ(v[1].y, 32);
  EXPECT_EQ(v[2].y, 48);
  // Bands that meet the client area: a band cut at the top still counts.
  m.panY = -40;
  v = m.Visible(20);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[0].y, -8);  // "third line", band -8 .. 8
  EXPECT_EQ(v[1].y, 8);   // "fourth", band 8 .. 24 meets 0 .. 20
  m.panY = -48;
  v = m.Visible(16);
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(text.substr(v[0].start, v[0].length), "fourth");
  // No trailing newline: the last line is drawn too.
  m.Index("a\nbc");
  m.panY = 0;
  v = m.Visible(100);
  ASSERT_EQ(v.size(), 2u);
  EXPECT_EQ(v[1].length, 2);
}

TEST(SolView, HomeEndAndPanLimits) {
  SolViewModel m;
  // End puts the last line at the bottom: 100 newlines in 300 pixels.
  m.panX = -30;
  m.End(100, 300);
  EXPECT_EQ(m.panY, 300 - 1600);
  EXPECT_EQ(m.panX, 0);
  // A text shorter than the window stays at home.
  m.End(5, 300);
  EXPECT_EQ(m.panY, 0);
  m.panX = -5, m.panY = -7;
  m.Home();
  EXPECT_EQ(m.panX, 0);
  EXPECT_EQ(m.panY, 0);

  struct Drag {
    int32_t startX, startY, dx, dy, wantX, wantY;
  } drags[] = {
      {0, 0, 40, 25, 0, 0},            // right and down from home: stays
      {0, 0, -40, -25, -40, -25},      // left and up
      {-100, -200, 60, 150, -40, -50}, // back towards home
      {-100, -200, 130, 260, 0, 0},    // past home: held at it
      {-10, -300, 5, 400, -5, 0},
  };
  for (const Drag& d : drags) {
    m.panX = d.startX, m.panY = d.startY;
    m.BeginPan();
    m.DragPan(d.dx, d.dy);
    EXPECT_EQ(m.panX, d.wantX);
    EXPECT_EQ(m.panY, d.wantY);
    m.CancelPan();
    EXPECT_EQ(m.panX, d.startX);
    EXPECT_EQ(m.panY, d.startY);
  }
}

TEST(SolView, WheelStepsOf120KeepTheRemainder) {
  struct Step {
    int32_t delta, wantPan, wantRemainder;
  } steps[] = {
      {-120, -16, 0}, {-60, -16, -60}, {-60, -32, 0}, {-250, -64, -10}, {-110, -80, 0},
      {+50, -80, 50}, {+70, -64, 0},   {+120, -48, 0}, {+480, 0, 0},    {+120, 0, 0},
      {+100, 0, 100}, {-100, 0, 0},    {-30, 0, -30},
  };
  SolViewModel m;
  int32_t remainder = 0;
  for (const Step& s : steps) {
    m.Wheel(remainder, s.delta);
    EXPECT_EQ(m.panY, s.wantPan) << s.delta;
    EXPECT_EQ(remainder, s.wantRemainder) << s.delta;
  }
}

TEST(SolView, PaintResetAndDpiShift) {
  SolViewModel m;
  m.Index(std::string(10, '\n'));  // 11 lines
  m.panY = -11 * 16;
  m.KeepInView();
  EXPECT_EQ(m.panY, -176);  // the last line's band ends at the top: still kept
  m.panY = -177;
  m.KeepInView();
  EXPECT_EQ(m.panY, 0);

  m.panX = -20, m.panY = -33;
  m.SetDpiShift(1);
  EXPECT_EQ(m.lineHeight, 32);
  EXPECT_EQ(m.panX, -40);
  EXPECT_EQ(m.panY, -66);
  m.SetDpiShift(1);
  EXPECT_EQ(m.panY, -66);
  m.SetDpiShift(0);
  EXPECT_EQ(m.lineHeight, 16);
  EXPECT_EQ(m.panY, -33);
}

TEST(SolverLogText, TheRunsTextWhileOpenElseTheScenes) {
  ScopedPrefs prefs;
  SceneDoc doc;
  int32_t camera = -1;
  NewScene(doc, &camera);
  EXPECT_EQ(SolverLogText(doc), "");
  Unrecorded(doc, [&] { doc.SetString("old\nlog\n", A_SCENE, SCENE_SOLVELOG); });
  EXPECT_EQ(SolverLogText(doc), "old\nlog\n");
  EXPECT_EQ(SolverLogNewlines(SolverLogText(doc)), 2);

  doc.BeginUndo();
  SolverLogOpen(doc);
  EXPECT_EQ(SolverLogText(doc), "");
  // A writer thread holding the document's lock throughout, as the solver
  // does: the reader never needs that lock while the log is open.
  std::atomic<int32_t> written{0};
  std::atomic<bool> release{false};
  std::thread solver([&] {
    std::lock_guard<std::mutex> hold(doc.doc_lock);
    for (int i = 0; i < 50; ++i) {
      SolverLogAppend(doc, ("line " + std::to_string(i)).c_str());
      written.fetch_add(1);
    }
    SolverLogAppend(doc, "\rprogress 1");
    SolverLogAppend(doc, "\rprogress 2");
    written.fetch_add(1);
    while (!release.load()) std::this_thread::yield();
  });
  size_t last = 0;
  while (written.load() < 51) {
    const std::string t = SolverLogText(doc);
    EXPECT_GE(t.size(), last);
    last = t.size();
  }
  const std::string t = SolverLogText(doc);
  EXPECT_EQ(SolverLogNewlines(t), 50);  // the progress lines replaced "line 49"
  EXPECT_EQ(t.substr(t.size() - 11), "progress 2\n");
  release.store(true);
  solver.join();
  SolverLogClose(doc);
  doc.AcceptUndo("3-D solver");
  EXPECT_EQ(SolverLogText(doc), t);
  doc.UndoStep();
  EXPECT_EQ(SolverLogText(doc), "old\nlog\n");
}

}  // namespace
