/*
 * Starts a second instance through the launcher named in the environment, stopping at the first
 * check that fails with 0 and a sentence the user can read. Nothing is kept between calls, and the
 * environment is read again each time.
 */
#include "shell/batchstart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/errlog.h"
#include "foundation/folders.h"
#include "foundation/procio.h"

std::string BatchLauncher() {
  const char* v = std::getenv("ZENTROVUE_LAUNCHER");
  return v ? v : "";
}

pid_t StartBatchInstance(std::string& why) {
  const std::string launcher = BatchLauncher();
  if (launcher.empty()) {
    why = "Batch processing can only be started from a Zentrovue started by its run script "
          "(scripts/run.sh), which tells it how to start another one.";
    return 0;
  }
  if (access(launcher.c_str(), X_OK) != 0) {
    why = "Batch processing cannot be started: " + launcher + " is not a program that can be run (" +
          std::strerror(errno) + ").";
    return 0;
  }
  const pid_t pid = SpawnInFolder({launcher, "-b"}, ProgramFolder);
  if (pid <= 0) {
    why = "Batch processing could not be started with " + launcher + ".";
    return 0;
  }
  // Only a positive id gets this far, so the failure values of the spawn are not passed on.
  ReapWhenDone(pid);
  LogTimestamped(("Started the batch processor, process " + std::to_string(pid)).c_str());
  return pid;
}
