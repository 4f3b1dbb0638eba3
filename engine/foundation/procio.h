// Helper processes and their sockets: whole sends and receives, and starting a
// program with an argument vector and a secret on its standard input.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

// Whole sends (no SIGPIPE) and receives; false on a closed connection or an error.
bool SendAll(int fd, const void* p, size_t n);
bool RecvAll(int fd, void* p, size_t n);
// A line up to '\n' (dropped) of at most max bytes; false on a closed
// connection, an error or a longer line.
bool RecvLine(int fd, std::string& line, size_t max);

// Starts args[0] with the arguments, in a process group of its own, inheriting
// only the standard descriptors; input (then a line end) is written to its
// standard input, which is then closed. Its process id, or 0.
pid_t SpawnWithInput(const std::vector<std::string>& args, const std::string& input);
// Asks the process to end, kills it when it has not ended within graceMs, and
// reaps it. Nothing for pid 0.
void EndProcess(pid_t pid, int graceMs = 1000);

// Starts a program found on PATH with the arguments, in a process group of its
// own, in folder (null or empty: ours), with standard input from /dev/null and
// only the standard output and error inherited. Its process id, or 0.
pid_t SpawnInFolder(const std::vector<std::string>& args, const char* folder);
// Waits for the process to end: its exit code, 128 + the signal that ended it,
// or -1 when it cannot be waited for.
int WaitExitCode(pid_t pid);
// Reaps the process when it ends, without waiting for it here.
void ReapWhenDone(pid_t pid);
