/*
 * Checks what follows when a failed check is reported: CrashRecoveryHook::Report asks the user,
 * turns the button into a CrashAnswer and, if saving was chosen, leaves a recovery copy of the
 * scene. WriteCrashRecovery is also tested directly for where that copy goes and for the marker
 * file that records its path. The fixture points the globals UserFolder and AppDoc and the sound
 * hooks at its own objects for the length of a test. In the last two tests the report comes from a
 * worker, and its question runs on the interface thread through RunPostedUiWork.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/folders.h"
#include "shell/crashrec.h"
#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "commands/recent.h"
#include "prefs/testkit.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/expect_assert.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

namespace {

// Scripted answers that also note the thread each box was shown on.
class ThreadNotingUi : public ScriptedUi {
 public:
  int32_t MessageBox(const char* title, const char* text, int32_t type) override {
    threads.push_back(std::this_thread::get_id());
    return ScriptedUi::MessageBox(title, text, type);
  }
  std::vector<std::thread::id> threads;
};

// Keeps the kind of each beep so that a test can compare the whole sequence.
class RecordingSound : public SoundHooks {
 public:
  void Beep(int32_t kind) override { beeps.push_back(kind); }
  std::vector<int32_t> beeps;
};

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedUser = UserFolder;
    // The closing slash matters, since file names are appended to this path directly, as Marker
    // does. UserFolder borrows this string's buffer, so `user` must not change during a test.
    user = dir.Path() + "/user/";
    std::filesystem::create_directories(user);
    UserFolder = user.c_str();
    savedDoc = AppDoc;
    AppDoc = &doc;
    savedSound = SetSoundHooks(&sound);
    Unrecorded(doc, [&] {
      // Gives every table a node; the 5 set below is the value the rollback test expects to find
      // again.
      for (int32_t t = 0; t < A_NUM_TABLES; ++t) doc.MakeNode(t);
      doc.SetInt(5, A_SCENE, 0);
    });
  }
  // The globals are put back here, before the members they point to are destroyed.
  void TearDown() override {
    SetSoundHooks(savedSound);
    AppDoc = savedDoc;
    UserFolder = savedUser;
  }

  void NameShot(const char* name) {
    Unrecorded(doc, [&] {
      doc.MakeNode(A_SHOT, 0);
      doc.SetString(name, A_SHOT, 0, SHOT_NAME);
    });
  }
  // The marker holds the full path of the last recovery file and a newline.
  std::string Marker() { return ReadBytes(user + kLastCrashFile); }

  ScopedPrefs prefs;
  TempDir dir;
  std::string user;
  const char* savedUser = nullptr;
  SceneDoc doc;
  SceneDoc* savedDoc = nullptr;
  RecordingSound sound;
  SoundHooks* savedSound = nullptr;
};

TEST(CrashNameTest, RecoveryNames) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Only the last extension is replaced: scene.v2.zvj keeps its .v2, and a lone dot at the end
  // goes as well. An empty or null name stays empty instead of becoming a bare _recovered.zvj.
  const Case cases[] = {
      {"C:\\shots\\scene.zvj", "C:\\shots\\scene_recovered.zvj"},
      {"D:\\seq\\img.0001", "D:\\seq\\img.0001_recovered.zvj"},  // a frame number is no extension
      {"/home/u/a.b/take", "/home/u/a.b/take_recovered.zvj"},    // a dot in a folder is not the base's
      {"C:scene.zvj", "C:scene_recovered.zvj"},
      {"scene.v2.zvj", "scene.v2_recovered.zvj"},
      {"noext", "noext_recovered.zvj"},
      {"trail.", "trail_recovered.zvj"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(RecoveryName(c.in), c.out) << c.in;
  EXPECT_EQ(RecoveryName(nullptr), "");

  EXPECT_EQ(CrashMessageText("x == 1"),
            "Sorry, imminent crash detected:\rx == 1\r \rWrite crash file before halting?");
  // The limit of 4095 characters covers the whole message, so the fixed text around the reason
  // counts too.
  EXPECT_EQ(CrashMessageText(std::string(5000, 'a').c_str()).size(), 4095u);
}

TEST_F(CrashTest, RecoveryFileBesideTheScene) {
  doc.file_name.Assign((dir.Path() + "/scene.zvj").c_str());
  // The shot lies in another folder to show that the scene's own file name goes first.
  NameShot("/elsewhere/img.0001");
  bool written = false;
  const std::string name = WriteCrashRecovery(doc, &written);
  EXPECT_EQ(name, dir.Path() + "/scene_recovered.zvj");
  EXPECT_TRUE(written);
  SceneDb read;
  // Reading the file back and comparing dumps shows that the copy holds the same data as the
  // document, not merely that a file exists.
  ASSERT_EQ(ReadScene(read, name.c_str()), 1);
  EXPECT_EQ(Dump(read), Dump(doc));
  EXPECT_EQ(Marker(), name + "\n");
}

TEST_F(CrashTest, RecoveryNameFromTheShotOrTheUserFolder) {
  // Shot in a writable folder: beside the images.
  NameShot((dir.Path() + "/img.0001").c_str());
  EXPECT_EQ(WriteCrashRecovery(doc), dir.Path() + "/img.0001_recovered.zvj");

  // No file name and no shot: crash.zvj in the user folder.
  Unrecorded(doc, [&] { doc.MakeNode(A_SHOT); });
  std::string name = WriteCrashRecovery(doc);
  EXPECT_EQ(name, user + "crash.zvj");
  EXPECT_TRUE(std::filesystem::exists(name));
  EXPECT_EQ(Marker(), user + "crash.zvj\n");

  // A name that cannot be created falls back the same way.
  NameShot("/no/such/folder/img.0001");
  EXPECT_EQ(WriteCrashRecovery(doc), user + "crash.zvj");
}

TEST_F(CrashTest, UnfinishedChangeIsRolledBack) {
  doc.file_name.Assign((dir.Path() + "/s.zvj").c_str());
  // BeginUndo leaves a change open, which `holding` shows as 1. Writing the recovery file must
  // cancel it, so that 99 gives way to 5 both in the document and in the file.
  doc.BeginUndo();
  doc.SetInt(99, A_SCENE, 0);
  ASSERT_EQ(doc.holding, 1);
  const std::string name = WriteCrashRecovery(doc);
  EXPECT_EQ(doc.holding, 0);
  EXPECT_EQ(doc.GetInt(A_SCENE, 0), 5);
  SceneDb read;
  ASSERT_EQ(ReadScene(read, name.c_str()), 1);
  EXPECT_EQ(read.GetInt(A_SCENE, 0), 5);
}

TEST_F(CrashTest, Answers) {
  doc.file_name.Assign((dir.Path() + "/scene.zvj").c_str());
  const std::string recovery = dir.Path() + "/scene_recovered.zvj";
  struct Case {
    int32_t answer;
    CrashAnswer result;
    bool saves;
  };
  // UIA_OK is none of the crash buttons and still halts, so an unexpected answer does not let the
  // program run on. Only CRASH_SAVE_FIRST writes a file.
  const Case cases[] = {{CRASH_CONTINUE, CrashAnswer::Continue, false},
                        {CRASH_NEVER_AGAIN, CrashAnswer::IgnoreAll, false},
                        {CRASH_JUST_STOP, CrashAnswer::Halt, false},
                        {UIA_OK, CrashAnswer::Halt, false},
                        {CRASH_SAVE_FIRST, CrashAnswer::Halt, true}};
  CrashRecoveryHook hook(CurrentUiHooks());
  for (const Case& c : cases) {
    // A file left by an earlier round would hide whether this answer saved anything.
    std::filesystem::remove(recovery);
    sound.beeps.clear();
    ScriptedUi ui;
    ui.answers = {c.answer};
    EXPECT_EQ(hook.Report("a > b\nfile.cpp: line 3"), c.result) << c.answer;
    // Saving adds a second box that names the file. ASSERT is needed because the checks below
    // index into the list.
    ASSERT_EQ(ui.boxes.size(), c.saves ? 2u : 1u) << c.answer;
    EXPECT_EQ(ui.boxes[0].title, kCrashTitle);
    EXPECT_EQ(ui.boxes[0].text, CrashMessageText("a > b\nfile.cpp: line 3"));
    EXPECT_EQ(ui.boxes[0].type, UIB_CRASH | UII_WARNING);
    EXPECT_EQ(sound.beeps, std::vector<int32_t>{UII_WARNING});
    EXPECT_EQ(std::filesystem::exists(recovery), c.saves) << c.answer;
    if (c.saves) {
      EXPECT_EQ(ui.boxes[1].title, "Zentrovue Crash File Saved");
      EXPECT_EQ(ui.boxes[1].text, recovery);
      EXPECT_EQ(Marker(), recovery + "\n");
    }
  }

  // Without a document "Save First" saves nothing and halts.
  AppDoc = nullptr;
  ScriptedUi ui;
  ui.answers = {CRASH_SAVE_FIRST};
  std::filesystem::remove(recovery);
  EXPECT_EQ(hook.Report("x"), CrashAnswer::Halt);
  EXPECT_EQ(ui.boxes.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(recovery));
}

// A check failing on a worker is asked about, and saved, on the interface thread.
TEST_F(CrashTest, WorkerReportRunsOnTheInterfaceThread) {
  doc.file_name.Assign((dir.Path() + "/w.zvj").c_str());
  ThreadNotingUi ui;
  ui.answers = {CRASH_SAVE_FIRST};
  ASSERT_TRUE(CurrentUiHooks().IsUiThread());
  CrashRecoveryHook hook(CurrentUiHooks());
  std::atomic<bool> done{false};
  // Starts as something other than the expected Halt, so the check below passes only if Report
  // delivered its answer.
  CrashAnswer answer = CrashAnswer::Continue;
  std::thread worker([&] {
    answer = hook.Report("worker check");
    done = true;
  });
  // The worker's question is answered only while this thread runs posted work, so it has to keep
  // doing so until the worker is done. Joining first would make this the busy case of the next
  // test.
  while (!done) {
    RunPostedUiWork();
    std::this_thread::yield();
  }
  worker.join();
  EXPECT_EQ(answer, CrashAnswer::Halt);
  ASSERT_EQ(ui.threads.size(), 2u);
  EXPECT_EQ(ui.threads[0], std::this_thread::get_id());
  EXPECT_EQ(ui.threads[1], std::this_thread::get_id());
  EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/w_recovered.zvj"));
}

// An interface thread that is busy (here: waiting for the worker) does not
// dead-lock the worker; the question is asked once that thread is free.
TEST_F(CrashTest, WorkerGoesOnWhileTheInterfaceThreadIsBusy) {
  doc.file_name.Assign((dir.Path() + "/b.zvj").c_str());
  ThreadNotingUi ui;
  ui.answers = {CRASH_SAVE_FIRST};
  ASSERT_TRUE(CurrentUiHooks().IsUiThread());
  CrashRecoveryHook hook(CurrentUiHooks());
  CrashAnswer answer = CrashAnswer::Halt;
  std::thread worker([&] { answer = hook.Report("worker check"); });
  worker.join();  // the interface thread waits for the worker
  // The worker got Continue without any box having been shown, since nobody was free to answer.
  EXPECT_EQ(answer, CrashAnswer::Continue);
  EXPECT_TRUE(ui.threads.empty());
  // The single posted item now does both steps, asking and saving, hence the two boxes. The answer
  // comes too late for the worker, but the recovery file is still written.
  EXPECT_EQ(RunPostedUiWork(), 1);
  ASSERT_EQ(ui.threads.size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(dir.Path() + "/b_recovered.zvj"));
}

}  // namespace
