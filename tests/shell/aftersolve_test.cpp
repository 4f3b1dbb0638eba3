// The steps after a solve with the hooks the program and batch runs install: a
// full-automatic run with clean-up on a generated shot with one tracker seen on
// one frame only deletes it as unsolved and logs the clean-up's report; the
// post-solve script the preferences name runs after a successful solve (its
// output file), none after a refused one or with the preference empty.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "foundation/uihooks.h"
#include "phases/solveall.h"
#include "phases/testkit.h"
#include "prefs/prefs.h"
#include "prefs/testkit.h"
#include "scripting/scriptrun.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "shell/hooktable.h"
#include "solver/solverun.h"
#include "support/tempdir.h"
#include "support/ui_script.h"
#include "tracking/cleanup.h"
#include "tracking/trkaxs.h"

namespace {

using namespace phtest;

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

class AfterSolve : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallBatchHookTable();
    user = dir.Path() + "/user/";
    std::filesystem::create_directories(user + "scripts");
    savedUser = UserFolder;
    UserFolder = user.c_str();
    script = user + "scripts/post.kdv";
    std::ofstream(script, std::ios::binary) << "//KODRELT After The Solve\n\"post-solve ran\\n\"\n";
    for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  }
  void TearDown() override {
    UserFolder = savedUser;
    ScanScriptFolders(0);
    UninstallBatchHookTable();
  }
  // The scene fixtures choose the user folder the output goes to.
  std::string Output() { return Read(ScriptOutputPath().Text()); }

  TempDir dir;
  ScopedPrefs prefs;
  ScriptedUi ui;
  std::string user, script;
  const char* savedUser = nullptr;
};

TEST_F(AfterSolve, FullAutomaticRunCleansUpAndLogsTheReport) {
  GenScene g = MakeAutoShot(51, 30);
  MemTrk lone = g.phase.trks[0];
  lone.name = "Lone";
  lone.keys = {{12, lone.keys.at(12)}};
  g.phase.trks.push_back(lone);
  TrkScene ts(30);
  WriteMemScene(g.phase, ts);
  const int32_t trackers = ts.axs().TNTracker();
  ASSERT_EQ(trackers, 51);
  Unrecorded(ts.doc, [&] {
    ts.doc.SetInt(1, A_SCENE, SCENE_AUTOCLEAN);
    ts.doc.SetInt(0, A_SCENE, SCENE_AUTOPLACE);
    ts.doc.SetInt(TCFIX_UNSOLVED, A_SCENE, SCENE_TC_FIXES);
  });
  SetPrefString(PREF_postSolveScript, "");
  SolveRunView view;
  ASSERT_EQ(RunSolveHeadless(ts.doc, 1, &view), 1);
  if (::testing::Test::HasFailure())
    for (const std::string& l : view.list) std::printf("%s\n", l.c_str());
  // The lone tracker went; the others stay.
  EXPECT_EQ(ts.axs().TNTracker(), trackers - 1);
  for (int32_t t = 0; t < ts.axs().TNTracker(); ++t) {
    Str name;
    ts.doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
    EXPECT_STRNE(name.Text(), "Lone");
  }
  // The log: the heading, then the report's line indented.
  size_t at = 0;
  while (at < view.list.size() && view.list[at] != "Tracker cleanup:") ++at;
  ASSERT_LT(at + 1, view.list.size());
  EXPECT_EQ(view.list[at + 1], "    Deleted 1 unsolved/behind trackers");
  Str n1, n2;
  ts.doc.GetUndoText(n1, 1), ts.doc.GetUndoText(n2, 2);
  EXPECT_STREQ(n1.Text(), "Clean up trackers");
  EXPECT_STREQ(n2.Text(), "Initial solve");
  // Nothing named, nothing run.
  EXPECT_EQ(Output(), "");
}

TEST_F(AfterSolve, PostSolveScriptRunsAfterSuccessOnly) {
  struct Case {
    const char* what;
    bool byTitle, fail, empty;
    std::string output;
  };
  const Case cases[] = {
      {"by file", false, false, false, "post-solve ran\n"},
      {"by title", true, false, false, "post-solve ran\n"},
      {"refused solve", false, true, false, ""},
      {"empty preference", false, false, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GenScene g = MakeAutoShot(52, 30);
    TrkScene ts(30);
    WriteMemScene(g.phase, ts);
    std::filesystem::remove(ScriptOutputPath().Text());
    SetPrefString(PREF_postSolveScript, c.empty ? "" : c.byTitle ? "After The Solve" : script.c_str());
    // A solve refused inside an open change fails without running anything.
    if (c.fail) ts.doc.BeginUndo();
    EXPECT_EQ(RunSolveHeadless(ts.doc, 0), c.fail ? 0 : 1);
    if (c.fail) ts.doc.AbandonUndo();
    RunPostedUiWork();  // a script by title is posted
    EXPECT_EQ(Output(), c.output);
    EXPECT_TRUE(ui.boxes.empty());
  }
}

}  // namespace
