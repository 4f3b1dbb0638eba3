// Ctrl+C in the terminal (SIGINT) or SIGTERM as a request to close the program the way
// its close button does. The signal handler only writes a byte to a pipe; a
// thread from the thread factory reads it and calls the program's callback,
// which may post to the user-interface thread.
#pragma once

#include <functional>

// Installs the SIGINT and SIGTERM handler and starts the reader thread; onClose runs on
// that thread once for every signal. False when it is running already or the
// pipe cannot be made.
bool StartCloseSignal(std::function<void()> onClose);
// Restores the handler that was there before and ends the reader thread.
void StopCloseSignal();
