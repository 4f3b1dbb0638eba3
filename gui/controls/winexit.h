// The end of a Winelib program. Wine gives a process one second, from the
// moment its Win32 side has ended, to finish its Unix exit (static
// destructors, atexit handlers, the libraries' own clean-up); one still
// running then, as on a loaded machine, is ended with SIGKILL and reads as
// status 137 though it had done its work. Called at the end of main or
// WinMain, these end the process before Win32 does, with the program's own
// status.
#pragma once

#include <cstdio>
#include <cstdlib>

// The Unix exit runs while Win32 still stands: for a program whose
// destructors end threads, servers and files.
[[noreturn]] inline void ExitBeforeWine(int status) {
  std::fflush(nullptr);
  std::exit(status);
}

// No destructors or atexit handlers at all: for a helper with nothing to end,
// and for a failed program whose state is not to be trusted.
[[noreturn]] inline void QuitBeforeWine(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}
