#include "foundation/procio.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

bool SendAll(int fd, const void* p, size_t n) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const ssize_t k = send(fd, c, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    c += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

bool RecvAll(int fd, void* p, size_t n) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    const ssize_t k = recv(fd, c, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    c += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

namespace {

// Starts args (the program, then its arguments) in a process group of its own
// with the file actions fa, which it destroys; the program is looked up on
// PATH when search is set. Answers posix_spawn's result.
int SpawnInOwnGroup(const std::vector<std::string>& args, posix_spawn_file_actions_t& fa, bool search, pid_t& pid) {
  posix_spawnattr_t at;
  posix_spawnattr_init(&at);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&at, 0);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const int r = search ? posix_spawnp(&pid, argv[0], &fa, &at, argv.data(), environ)
                       : posix_spawn(&pid, argv[0], &fa, &at, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  return r;
}

}  // namespace

bool RecvLine(int fd, std::string& line, size_t max) {
  line.clear();
  for (;;) {
    char c;
    const ssize_t k = recv(fd, &c, 1, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    if (c == '\n') return true;
    if (line.size() >= max) return false;
    line += c;
  }
}

pid_t SpawnWithInput(const std::vector<std::string>& args, const std::string& input) {
  if (args.empty()) return 0;
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[0], 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  pid_t pid = 0;
  const int r = SpawnInOwnGroup(args, fa, false, pid);
  close(p[0]);
  if (r != 0) {
    close(p[1]);
    return 0;
  }
  const std::string line = input + "\n";
  // A child that never reads its input must not stop us: the pipe holds the line.
  struct sigaction ign = {}, old = {};
  ign.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ign, &old);
  const bool sent = write(p[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
  sigaction(SIGPIPE, &old, nullptr);
  close(p[1]);
  if (!sent) {
    EndProcess(pid, 0);
    return 0;
  }
  return pid;
}

void EndProcess(pid_t pid, int graceMs) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
  for (;;) {
    const pid_t r = waitpid(pid, nullptr, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    if (std::chrono::steady_clock::now() >= end) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  kill(pid, SIGKILL);
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

pid_t SpawnInFolder(const std::vector<std::string>& args, const char* folder) {
  if (args.empty() || args[0].empty()) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (folder && *folder) posix_spawn_file_actions_addchdir_np(&fa, folder);
  pid_t pid = 0;
  return SpawnInOwnGroup(args, fa, true, pid) == 0 ? pid : 0;
}

int WaitExitCode(pid_t pid) {
  if (pid <= 0) return -1;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, 0);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ReapWhenDone(pid_t pid) {
  if (pid <= 0) return;
  std::thread([pid] { WaitExitCode(pid); }).detach();
}
