// Fixture pieces for document tests: a temporary folder as the user folder,
// fresh preferences, scripted message boxes and file dialogs, a fake clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "foundation/str.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scene/prefs.h"
#include "scene/ruid.h"
#include "scene/scene_testutil.h"
#include "support/readfile.h"
#include "support/tempdir.h"
#include "support/ui_script.h"

// File dialogs answered from a queue (cancel when it runs out); every request
// is recorded.
class ScriptedDocHooks : public DocHooks {
 public:
  struct Ask {
    bool save;
    std::string start, filter, title;
  };
  std::deque<std::string> files;
  std::vector<Ask> asked;
  std::vector<std::string> logged;

  ScriptedDocHooks() { prev_ = SetDocHooks(this); }
  ~ScriptedDocHooks() override { SetDocHooks(prev_); }

  bool AskFileName(SceneDoc&, bool save, Str& path, const char* filter, const char* title,
                   const char*) override {
    asked.push_back({save, path.Text(), filter ? filter : "", title ? title : ""});
    if (files.empty()) return false;
    path.Assign(files.front().c_str());
    files.pop_front();
    return true;
  }
  void ErrorLogAdd(const char* text) override { logged.push_back(text ? text : ""); }

 private:
  DocHooks* prev_;
};

// The documents' clock, set by the test.
inline double& FakeSeconds() {
  static double s = 1000.0;
  return s;
}
inline double FakeClock() { return FakeSeconds(); }

class DocTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(tmp.Path().empty());
    savedUser_ = UserFolder;
    user_ = tmp.Path() + "/user/";
    std::filesystem::create_directory(user_);
    UserFolder = user_.c_str();
    ForgetMachineToken();
    prevClock_ = SetDocClock(FakeClock);
    FakeSeconds() = 1000.0;
  }
  void TearDown() override {
    SetDocClock(prevClock_);
    ForgetMachineToken();
    UserFolder = savedUser_;
  }
  std::string File(const char* name) const { return tmp.File(name); }
  // A new scene in the document, with nothing to undo and nothing changed.
  void MakeScene(SceneDoc& doc) {
    int32_t cam = 0;
    NewScene(doc, &cam);
    doc.changed = 0;
  }
  static void SetPrefText(int32_t id, int32_t elem, const char* text) {
    ++AppPrefs->suppress;
    if (AppPrefs->GetSafeType(id) != DT_NOD) AppPrefs->MakeNode(id);
    AppPrefs->SetString(text, id, elem);
    --AppPrefs->suppress;
  }

  TempDir tmp;
  ScopedPrefs prefs;
  ScriptedUi ui;
  ScriptedDocHooks hooks;

 private:
  const char* savedUser_ = nullptr;
  std::string user_;
  DocClockFn prevClock_ = nullptr;
};

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}
