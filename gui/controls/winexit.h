// The end of a Winelib program. Wine gives a process one second, from the
// moment its Win32 side has ended, to finish its Unix exit (static
// destructors, atexit handlers, the libraries' own clean-up); one still
// running then, as on a loaded machine, is ended with SIGKILL and reads as
// status 137 though it had done its work. Called at the end of main or
// WinMain, the Unix exit runs while Win32 still stands and the status is the
// program's own.
#pragma once

#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void ExitBeforeWine(int status) {
  std::fflush(nullptr);
  std::exit(status);
}
