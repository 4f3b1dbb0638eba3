// The solver log: progress lines in the queue and in the text, the text
// stored as SCENE_SOLVELOG only at refreshes and at the end, long lines kept
// whole, and a second thread taking lines and reading the stop word while the
// solver writes.
#include "scene/solverlog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bundle/crank.h"
#include "bundle/memphase.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "solver/solverun.h"
#include "support/trkscene.h"

namespace {

double gNow = 0.0;
double TestClock() { return gNow; }

std::string Stored(SceneDoc& doc) {
  Str s;
  if (doc.GetSafeType(A_SCENE, SCENE_SOLVELOG) == DT_STR) doc.GetString(s, A_SCENE, SCENE_SOLVELOG);
  return s.Text();
}

TEST(SolverLog, ProgressLinesInTheQueueAndTheText) {
  struct Case {
    const char* what;
    std::vector<std::string> in;
    std::vector<std::string> queue;
    std::string text;
  } cases[] = {
      {"plain lines", {"a", "b"}, {"a", "b"}, "a\nb\n"},
      {"progress replaces a line not shown", {"abc", "\rxy"}, {"xy"}, "xy\n"},
      {"progress on an empty queue stays a replacement", {"\rxy"}, {"\rxy"}, "\rxy\n"},
      {"two progress lines leave one replacement", {"\ra", "\rb"}, {"\rb"}, "b\n"},
      {"progress after two lines", {"l1", "l2", "\rz"}, {"l1", "z"}, "l1\nz\n"},
      {"first line of a short text keeps its return", {"a", "\rb"}, {"b"}, "a\n\rb\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TrkScene ts(4);
    SolverLogClear(ts.doc);
    ts.doc.BeginUndo();
    SolverLogOpen(ts.doc);
    for (const std::string& l : k.in) SolverLogAppend(ts.doc, l.c_str());
    EXPECT_EQ(SolverLogTake(ts.doc), k.queue);
    SolverLogClose(ts.doc);
    ts.doc.AcceptUndo("3-D solver");
    EXPECT_EQ(Stored(ts.doc), k.text);
  }
}

TEST(SolverLog, TextIsStoredAtRefreshesAndAtTheEndOnly) {
  DocClockFn prev = SetDocClock(TestClock);
  gNow = 100.0;
  TrkScene ts(4);
  int shows = 0;
  ts.doc.BeginUndo();
  SolverLogOpen(ts.doc);
  ts.doc.solveLogShow = [&] {
    ++shows;
    SolverLogStore(ts.doc);
  };
  const int32_t records0 = ts.doc.pending.Count();
  for (int i = 0; i < 500; ++i) {
    gNow += 0.001;
    SolverLogAppend(ts.doc, ("line " + std::to_string(i)).c_str());
  }
  EXPECT_EQ(shows, 0);
  EXPECT_EQ(Stored(ts.doc), "");
  EXPECT_EQ(ts.doc.pending.Count(), records0);
  gNow += 2.0;
  SolverLogAppend(ts.doc, "late");
  EXPECT_EQ(shows, 1);
  EXPECT_EQ(Stored(ts.doc).size(), ts.doc.solveLogText.size());
  const int32_t records1 = ts.doc.pending.Count();
  EXPECT_LE(records1 - records0, 2);
  SolverLogAppend(ts.doc, "last");
  ts.doc.solveLogShow = nullptr;
  SolverLogClose(ts.doc);
  EXPECT_EQ(Stored(ts.doc).substr(Stored(ts.doc).size() - 10), "late\nlast\n");
  EXPECT_LE(ts.doc.pending.Count() - records1, 2);
  ts.doc.AcceptUndo("3-D solver");
  SetDocClock(prev);
}

// A line longer than any fixed buffer (an object with a 5000-byte name) is
// kept whole, through the Crank and into the scene's text.
TEST(SolverLog, LongLinesAreKeptWhole) {
  TrkScene ts(4);
  MemPhase p;
  p.AddObject(-1, std::string(5000, 'N'));
  std::atomic<int32_t> stop{0};
  SolveRun c(p, p, &stop);
  c.crank.logSink = [](void* ctx, const char* line) { SolverLogAppend(*static_cast<SceneDoc*>(ctx), line); };
  c.crank.logCtx = &ts.doc;
  SolverLogClear(ts.doc);
  ts.doc.BeginUndo();
  SolverLogOpen(ts.doc);
  c.crank.Printf("%s: %.4lf hpix", p.objs[0].name.c_str(), 0.25);
  const std::vector<std::string> q = SolverLogTake(ts.doc);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0], std::string(5000, 'N') + ": 0.2500 hpix");
  SolverLogClose(ts.doc);
  ts.doc.AcceptUndo("3-D solver");
  EXPECT_EQ(Stored(ts.doc), q[0] + "\n");
}

// The dialog's thread takes lines and reads the stop word while the solver
// appends; every line arrives once, in order.
TEST(SolverLog, ASecondThreadReadsTheQueueAndTheStopWord) {
  TrkScene ts(4);
  SolverLogClear(ts.doc);
  ts.doc.BeginUndo();
  SolverLogOpen(ts.doc);
  std::atomic<bool> done{false};
  std::vector<std::string> got;
  int32_t stopsSeen = 0;
  std::thread reader([&] {
    while (!done.load()) {
      for (std::string& l : SolverLogTake(ts.doc)) got.push_back(std::move(l));
      stopsSeen += ts.doc.solveStop.load() != 0;
    }
  });
  constexpr int kLines = 20000;
  for (int i = 0; i < kLines; ++i) {
    SolverLogAppend(ts.doc, std::to_string(i).c_str());
    if (i == kLines / 2) ts.doc.solveStop.store(2);
  }
  done.store(true);
  reader.join();
  for (std::string& l : SolverLogTake(ts.doc)) got.push_back(std::move(l));
  ASSERT_EQ(got.size(), static_cast<size_t>(kLines));
  for (int i = 0; i < kLines; ++i) ASSERT_EQ(got[i], std::to_string(i));
  ts.doc.solveStop.store(0);
  SolverLogClose(ts.doc);
  ts.doc.AcceptUndo("3-D solver");
  const std::string text = Stored(ts.doc);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), kLines);
  (void)stopsSeen;
}

}  // namespace
