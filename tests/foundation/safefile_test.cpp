#include "foundation/safefile.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/readfile.h"
#include "support/tempdir.h"

namespace fs = std::filesystem;

namespace {

void Put(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// The id of a process that has ended.
long DeadPid() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return static_cast<long>(pid);
}

TEST(SafeFile, StaleTemporariesOfTheSameTargetGoAndNothingElse) {
  TempDir dir;
  const std::string target = dir.File("s.zvj");
  Put(target, "scene");
  const long dead = DeadPid(), self = static_cast<long>(getpid()), parent = static_cast<long>(getppid());
  auto name = [&](const char* base, long pid, const char* tail) {
    return std::string(base) + "." + std::to_string(pid) + tail;
  };
  const struct {
    std::string name;
    bool removed;
  } files[] = {
      {name("s.zvj", dead, "-3.tmp"), true},     // a save whose process died
      {name("s.zvj", dead, "-12.tmp"), true},
      {name("s.zvj", self, "-9.tmp"), false},    // a save of this process, still running
      {name("s.zvj", parent, "-1.tmp"), false},  // a save of another running process
      {name("t.zvj", dead, "-3.tmp"), false},    // another scene's
      {name("s.zvj", dead, "-3.tmp.bak"), false},
      {name("s.zvj", dead, "-.tmp"), false},
      {name("s.zvj", dead, ".tmp"), false},
      {"s.zvj.bac", false},
      {"s.zvj.saving", false},
      // The names older mesh and archive writers gave theirs.
      {"s.zvj.part" + std::to_string(dead), true},
      {"s.zvj.tmp" + std::to_string(dead) + "_7", true},
      {"s.zvj.part" + std::to_string(self), false},
      {"s.zvj.tmp" + std::to_string(parent) + "_0", false},
      {"t.zvj.part" + std::to_string(dead), false},
      {"s.zvj.part" + std::to_string(dead) + "x", false},
      {"s.zvj.tmp" + std::to_string(dead), false},
      {"s.zvj.tmp" + std::to_string(dead) + "_", false},
      {"s.zvj.tmp" + std::to_string(dead) + "_1.bak", false},
      {"s.zvj.part", false},
      {"s.zvj.partial", false},
  };
  for (const auto& f : files) Put(dir.File(f.name.c_str()), "x");
  EXPECT_EQ(RemoveStaleTemps(target), 4);
  for (const auto& f : files) EXPECT_EQ(fs::exists(dir.File(f.name.c_str())), !f.removed) << f.name;
  EXPECT_EQ(ReadBytes(target), "scene");

  // A save removes them as it starts.
  Put(dir.File(name("s.zvj", dead, "-4.tmp").c_str()), "x");
  SafeFileWriter w;
  FILE* out = w.Open(target.c_str());
  ASSERT_NE(out, nullptr);
  std::fputs("new", out);
  ASSERT_TRUE(w.Commit()) << w.Error();
  EXPECT_FALSE(fs::exists(dir.File(name("s.zvj", dead, "-4.tmp").c_str())));
  EXPECT_EQ(ReadBytes(target), "new");
}

TEST(SafeFile, TargetsFollowLinksEvenToFilesNotThereYet) {
  TempDir dir;
  fs::create_directory(dir.File("a"));
  const std::string real = dir.File("a/real.txt");
  fs::create_symlink("a/real.txt", dir.File("rel"));      // relative to the link's folder
  fs::create_symlink(dir.File("rel"), dir.File("chain"));  // a link to a link
  fs::create_symlink(dir.File("loop2"), dir.File("loop1"));
  fs::create_symlink(dir.File("loop1"), dir.File("loop2"));
  EXPECT_EQ(SafeSaveTarget(dir.File("rel").c_str()), dir.File("a/real.txt"));
  EXPECT_EQ(SafeSaveTarget(dir.File("chain").c_str()), dir.File("a/real.txt"));
  EXPECT_EQ(SafeSaveTarget(real.c_str()), real);

  for (const char* via : {"rel", "chain"}) {
    SafeFileWriter w;
    FILE* out = w.Open(dir.File(via).c_str());
    ASSERT_NE(out, nullptr);
    std::fputs(via, out);
    ASSERT_TRUE(w.Commit()) << w.Error();
    EXPECT_TRUE(fs::is_symlink(dir.File(via)));
    EXPECT_EQ(ReadBytes(real), via);
  }
  // A loop of links cannot be saved through; the links stay.
  SafeFileWriter w;
  FILE* out = w.Open(dir.File("loop1").c_str());
  if (out) {
    std::fputs("x", out);
    EXPECT_FALSE(w.Commit());
  }
  EXPECT_TRUE(fs::is_symlink(dir.File("loop1")));
  EXPECT_TRUE(fs::is_symlink(dir.File("loop2")));
}

// The names of the file operations of a save, in order; the ones named in
// g_failing fail.
std::vector<std::string> g_steps;
std::vector<std::string> g_failing;
bool RecordStep(int, const char* what) {
  g_steps.push_back(what);
  return std::find(g_failing.begin(), g_failing.end(), what) == g_failing.end();
}

TEST(SafeFile, BackupsAreLinksOrCopiesMadeJustBeforeTheReplace) {
  TempDir dir;
  const std::string target = dir.File("f.txt"), bac = dir.File("f.txt.bac");
  std::string error;
  // No previous file: no backup.
  Put(dir.File("t1"), "one");
  ASSERT_TRUE(ReplaceWithTemp(dir.File("t1"), target, bac.c_str(), error)) << error;
  EXPECT_FALSE(fs::exists(bac));
  Put(dir.File("t2"), "two");
  ASSERT_TRUE(ReplaceWithTemp(dir.File("t2"), target, bac.c_str(), error)) << error;
  EXPECT_EQ(ReadBytes(bac), "one");
  EXPECT_EQ(ReadBytes(target), "two");
  // A failed replace (a folder is in the way) leaves the target; the temporary goes.
  const std::string folder = dir.File("d");
  fs::create_directory(folder);
  Put(dir.File("t3"), "three");
  EXPECT_FALSE(ReplaceWithTemp(dir.File("t3"), folder, nullptr, error));
  EXPECT_FALSE(fs::exists(dir.File("t3")));
  EXPECT_EQ(error.rfind("couldn't replace the output file", 0), 0u) << error;
  std::vector<std::string> names = dir.Names();
  EXPECT_EQ(names, (std::vector<std::string>{"d", "f.txt", "f.txt.bac"}));

  // Where no hard link can be made the backup is a copy; where neither can be
  // made the save goes on without one.
  const struct {
    std::vector<std::string> failing, steps;
    const char* bac;
  } cases[] = {
      {{}, {"link backup", "rename backup", "rename", "sync folder"}, "two"},
      {{"link backup"}, {"link backup", "copy backup", "rename backup", "rename", "sync folder"}, "two"},
      {{"link backup", "copy backup"}, {"link backup", "copy backup", "rename", "sync folder"}, "one"},
      {{"rename backup"}, {"link backup", "rename backup", "rename", "sync folder"}, "one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.steps.size());
    Put(target, "two");
    Put(bac, "one");
    Put(dir.File("t4"), "four");
    g_steps.clear();
    g_failing = c.failing;
    SafeSaveStepHook old = SetSafeSaveStepHook(RecordStep);
    SafeSaveBegin();
    EXPECT_TRUE(ReplaceWithTemp(dir.File("t4"), target, bac.c_str(), error)) << error;
    SetSafeSaveStepHook(old);
    EXPECT_EQ(g_steps, c.steps);
    EXPECT_EQ(ReadBytes(target), "four");
    EXPECT_EQ(ReadBytes(bac), c.bac);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"d", "f.txt", "f.txt.bac"}));
  }
}

}  // namespace
