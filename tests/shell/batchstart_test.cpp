/*
 * Checks how StartBatchInstance turns the ZENTROVUE_LAUNCHER variable into a running process: it
 * returns 0 with a reason in `why` when the variable is unset, empty or names something that
 * cannot be run, and a positive pid otherwise. The success case uses a shell script as the
 * launcher, which writes its arguments and working folder to a file that LinesOf polls. Both the
 * environment and ProgramFolder are shared by the whole process, so these tests cannot overlap
 * inside one process.
 */
#include "shell/batchstart.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/folders.h"
#include "support/tempdir.h"

namespace {

// The launcher variable for one test, the previous value restored after it.
class Launcher {
 public:
  explicit Launcher(const char* value) {
    // The old value is copied before setenv or unsetenv runs, since either may invalidate the
    // pointer from getenv. had_ keeps an unset variable apart from one set to an empty text.
    if (const char* v = std::getenv(kName)) saved_ = v, had_ = true;
    if (value)
      ::setenv(kName, value, 1);
    else
      ::unsetenv(kName);
  }
  ~Launcher() {
    if (had_)
      ::setenv(kName, saved_.c_str(), 1);
    else
      ::unsetenv(kName);
  }

 private:
  static constexpr const char* kName = "ZENTROVUE_LAUNCHER";
  std::string saved_;
  bool had_ = false;
};

// The file's text once it holds `lines` lines (at most 20 s).
std::string LinesOf(const std::string& path, int lines) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string text;
  // The file is opened anew each round, so one that does not exist yet just reads as empty. On
  // timeout the text so far is returned, and the caller's comparison then shows what was missing.
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    text = s.str();
    int n = 0;
    for (char c : text) n += c == '\n';
    if (n >= lines) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return text;
}

TEST(BatchStart, RefusedWithoutTheRunScriptsLauncher) {
  // Null unsets the variable and "" sets it empty; both must be refused alike.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    Launcher l(value);
    std::string why;
    EXPECT_EQ(StartBatchInstance(why), 0);
    EXPECT_NE(why.find("run script (scripts/run.sh)"), std::string::npos) << why;
  }
}

TEST(BatchStart, RefusedWhenTheLauncherCannotRun) {
  TempDir tmp;
  const std::string plain = tmp.File("zentrovue.exe");
  std::ofstream(plain) << "#!/bin/sh\n";
  ::chmod(plain.c_str(), 0644);
  // The first path exists but has no execute bit, the second does not exist.
  for (const std::string& path : {plain, tmp.File("missing.exe")}) {
    Launcher l(path.c_str());
    std::string why;
    EXPECT_EQ(StartBatchInstance(why), 0) << path;
    // rfind from position 0 can only match at the start, so this is a prefix test that leaves the
    // text in the parentheses open.
    EXPECT_EQ(why.rfind("Batch processing cannot be started: " + path + " is not a program that can be run (", 0), 0u)
        << why;
  }
}

// The launcher gets "-b" alone, runs in the program folder, and is not waited for.
TEST(BatchStart, StartsTheLauncherWithMinusB) {
  TempDir tmp;
  const std::string out = tmp.File("args.txt"), gate = tmp.File("gate");
  const std::string stub = tmp.File("zentrovue.exe");
  // The stub writes to a side file and renames it, so `out` only appears complete. It then stays
  // alive until the gate file exists or the folder is gone, so it also ends when an assertion
  // leaves the test early.
  std::ofstream(stub) << "#!/bin/sh\n"
                         "exec >/dev/null 2>&1\n"
                         "printf '%s|' \"$@\" >'" + out + ".new'\n"
                         "printf '\\n%s\\n' \"$(pwd)\" >>'" + out + ".new'\n"
                         "mv '" + out + ".new' '" + out + "'\n"
                         "while [ -d '" + tmp.Path() + "' ] && [ ! -e '" + gate + "' ]; do sleep 0.05; done\n";
  ::chmod(stub.c_str(), 0755);
  // ProgramFolder only borrows the buffer of `folder`. It is put back before the first ASSERT,
  // which could return and leave it dangling.
  const char* saved = ProgramFolder;
  const std::string folder = tmp.Path();
  ProgramFolder = folder.c_str();
  Launcher l(stub.c_str());
  std::string why;
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = StartBatchInstance(why);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  ProgramFolder = saved;
  ASSERT_GT(pid, 0) << why;
  EXPECT_LT(seconds, 5.0);  // back at once while the launcher still runs
  EXPECT_EQ(LinesOf(out, 2), "-b|\n" + folder + "\n");
  // Creating the gate file lets the stub finish.
  std::ofstream(gate) << "";
}

}  // namespace
