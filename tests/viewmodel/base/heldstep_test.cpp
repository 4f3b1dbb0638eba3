// Undo groups held across calls: merged runs, previews and a worker's run.
#include "viewmodel/base/heldstep.h"

#include <gtest/gtest.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/crash.h"
#include "foundation/threads.h"
#include "foundation/undo.h"
#include "scene/testkit.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/testkit.h"
#include "support/undoforms.h"
#include "viewmodel/base/docvalues.h"

namespace {

// Collects the report texts and answers Continue, so a throwing body is counted without ending the
// test. The lock is there because Report can be called from a thread other than the test's own.
class CountingCrashHook final : public CrashHook {
 public:
  CrashAnswer Report(const char* text) override {
    std::lock_guard<std::mutex> g(mutex);
    texts.push_back(text);
    return CrashAnswer::Continue;
  }
  std::mutex mutex;
  std::vector<std::string> texts;
};

class HeldStepTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
  }
  // Gives an empty string when there is no step to undo, so before and after can be compared even
  // on an empty history.
  std::string Newest() const {
    Str s;
    return doc.GetUndoText(s, 0) ? s.Text() : "";
  }
  void SetStart(int32_t v) { doc.SetInt(v, A_SHOT, doc.activeShot, SHOT_START); }
  int32_t Start() const { return ShotStartFrame(doc, doc.activeShot); }
  // Members are destroyed in reverse order, so these hooks also outlive the document declared
  // after them.
  ScopedUndoHooks linear_{false};  // before the document, which keeps it
  SceneDoc doc;
};

// Each way a worker's run ends, with the solve's label and with none (the
// sequence writer, whose prepset applies for the run only).
TEST_F(HeldStepTest, AWorkerRunEndsAsOneNamedStepOrNoneOnEveryPath) {
  enum Body { kSucceeds, kCancelledAfterAnEdit, kFailsUnchanged, kThrowsAfterAnEdit };
  // A step is kept only with a label, a change and no exception. A cancelled solve therefore
  // answers 0 and still leaves its edit as one named step, while the same body without a label
  // leaves nothing.
  const struct {
    const char* name;
    const char* label;
    Body body;
    int32_t result;
    bool kept, failed;
  } cases[] = {
      {"solve succeeds", "3-D solver", kSucceeds, 1, true, false},
      {"solve cancelled part way", "3-D solver", kCancelledAfterAnEdit, 0, true, false},
      {"solve fails before any change", "3-D solver", kFailsUnchanged, 0, false, false},
      {"solve throws", "3-D solver", kThrowsAfterAnEdit, 0, false, true},
      {"sequence written", nullptr, kSucceeds, 1, false, false},
      {"sequence cancelled", nullptr, kCancelledAfterAnEdit, 0, false, false},
      {"sequence throws", nullptr, kThrowsAfterAnEdit, 0, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken afresh for each case because all cases share one document; each must hand it back
    // exactly as it found it.
    const std::string before = Dump(doc), newest = Newest();
    const int32_t start = Start();
    CountingCrashHook hook;
    CrashHook* prev = SetCrashHook(&hook);
    // No body answers -1, so the later check also shows that Run gave a result, which is 0 when
    // the body throws.
    int32_t result = -1;
    {
      WorkerStep step(c.label);
      ASSERT_TRUE(step.Open(doc));
      EXPECT_TRUE(step.IsOpen());
      // Join comes before result, Failed and Close are used, so the lambdas may hold references to
      // locals and nothing is read while the worker still runs.
      StartThread([&] {
        result = step.Run([&]() -> int32_t {
          if (c.body == kFailsUnchanged) return 0;
          SetStart(start + 5);
          if (c.body == kThrowsAfterAnEdit) throw std::runtime_error("worker broke");
          return c.body == kSucceeds ? 1 : 0;
        });
      })->Join();
      EXPECT_EQ(step.Failed(), c.failed);
      EXPECT_EQ(step.Close(), c.kept);
      EXPECT_FALSE(step.IsOpen());
    }
    SetCrashHook(prev);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(doc.holding, 0);
    ASSERT_EQ(hook.texts.size(), c.failed ? 1u : 0u);
    if (c.failed) EXPECT_NE(hook.texts[0].find("worker broke"), std::string::npos) << hook.texts[0];
    // Undoing the kept step brings this case to the same end state as the others, so the two
    // checks below serve both.
    if (c.kept) {
      EXPECT_EQ(Newest(), c.label);
      EXPECT_EQ(Start(), start + 5);
      doc.UndoStep();
    }
    EXPECT_EQ(Newest(), newest);
    EXPECT_EQ(Dump(doc), before);
  }
}

TEST_F(HeldStepTest, AWorkerStepOpensOnceAndRollsBackWhenLeftOpen) {
  const std::string before = Dump(doc), newest = Newest();
  doc.BeginUndo();
  WorkerStep refused("3-D solver");
  EXPECT_FALSE(refused.Open(doc));  // another group is open
  EXPECT_FALSE(refused.IsOpen());
  // Close on a step that never opened answers false and leaves the other group alone.
  EXPECT_FALSE(refused.Close());
  doc.AbandonUndo();
  {
    WorkerStep step("3-D solver");
    ASSERT_TRUE(step.Open(doc));
    // A second Open is refused without disturbing the first, which still takes the edit below.
    EXPECT_FALSE(step.Open(doc));
    step.Run([&] {
      SetStart(Start() + 3);
      return 1;
    });
  }  // never closed: rolled back
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(Newest(), newest);
  EXPECT_EQ(Dump(doc), before);
}

TEST_F(HeldStepTest, MergedStepsOfOneNameUndoAsOne) {
  const std::string before = Dump(doc);
  const int32_t start = Start();
  RunMergedStep(doc, "Run Trackers", [&] { SetStart(start + 1); });
  RunMergedStep(doc, "Run Trackers", [&] { SetStart(start + 2); });
  EXPECT_EQ(Newest(), "Run Trackers");
  // One undo takes back both runs, so the second joined the first instead of adding a step.
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);

  // Another step between them keeps them apart.
  RunMergedStep(doc, "Run Trackers", [&] { SetStart(start + 1); });
  doc.BeginUndo();
  doc.SetInt(start + 40, A_SHOT, doc.activeShot, SHOT_END);
  doc.AcceptUndo("Set end");
  // The newest step is now "Set end", so this run gets its own step; undoing it returns to start +
  // 1 and not to start.
  RunMergedStep(doc, "Run Trackers", [&] { SetStart(start + 2); });
  doc.UndoStep();
  EXPECT_EQ(Start(), start + 1);
  EXPECT_EQ(Newest(), "Set end");
  doc.UndoStep();
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
}

TEST_F(HeldStepTest, APreviewKeepsOnlyItsLastEditAndOneStepOnAccept) {
  const std::string before = Dump(doc), newest = Newest();
  const int32_t start = Start();
  for (const bool accept : {false, true}) {
    SCOPED_TRACE(accept ? "accepted" : "cancelled");
    PreviewStep step(doc, "Approximate keys");
    // Each edit adds to the value it finds: a preview left in place would add up.
    ASSERT_TRUE(step.Show([&] { SetStart(Start() + 10); }));
    ASSERT_TRUE(step.Show([&] { SetStart(Start() + 20); }));
    EXPECT_TRUE(step.IsOpen());
    // Start + 20 and not start + 30: Show took back the first edit before it ran the second.
    EXPECT_EQ(Start(), start + 20);
    if (accept) {
      step.Accept();
      EXPECT_EQ(Newest(), "Approximate keys");
      EXPECT_EQ(Start(), start + 20);
      doc.UndoStep();
    } else {
      step.Cancel();
    }
    EXPECT_FALSE(step.IsOpen());
    EXPECT_EQ(Newest(), newest);
    EXPECT_EQ(Dump(doc), before);
  }
  {
    // Neither accepted nor cancelled, so leaving the scope must roll the edit back and release the
    // hold.
    PreviewStep left(doc, "Approximate keys");
    left.Show([&] { SetStart(start + 7); });
  }
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(Dump(doc), before);
}

TEST_F(HeldStepTest, StoreAndTrialStepsKeepOrAlwaysRollBack) {
  const std::string before = Dump(doc), newest = Newest();
  const int32_t start = Start();
  int32_t seen = 0;
  // The second callback runs while the edit is in place, which is how seen gets start + 9; the
  // edit is then rolled back.
  RunTrialStep(doc, [&] { SetStart(start + 9); }, [&] { seen = Start(); });
  EXPECT_EQ(seen, start + 9);
  EXPECT_EQ(Newest(), newest);
  EXPECT_EQ(Dump(doc), before);

  // The callback's answer decides: false rolls back the edit already made and adds no step, true
  // keeps it under the name.
  EXPECT_FALSE(RunStoreStep(doc, "Dropped", [&] {
    SetStart(start + 4);
    return false;
  }));
  EXPECT_EQ(Dump(doc), before);
  EXPECT_TRUE(RunStoreStep(doc, "Kept", [&] {
    SetStart(start + 4);
    return true;
  }));
  EXPECT_EQ(Newest(), "Kept");
  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
}

}  // namespace
