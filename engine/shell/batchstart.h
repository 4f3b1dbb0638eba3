// Starting a second instance of the program as a batch processor. The program
// runs under Wine, so it cannot start its own executable: the run script names
// the launcher that starts it in the same environment (ZENTROVUE_LAUNCHER).
#pragma once

#include <sys/types.h>

#include <string>

// The launcher the run script named; empty when there is none.
std::string BatchLauncher();
// Starts the launcher with the single argument "-b" in a process group of its
// own, in the program folder, without waiting for it. Its process id, or 0
// with the reason in why (no launcher, not executable, or it did not start).
pid_t StartBatchInstance(std::string& why);
