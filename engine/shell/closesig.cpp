/*
 * Moves a signal out of handler context through a pipe to a reader thread, where ordinary code may
 * run. One byte value asks for a close and another ends the thread, so the pipe serves shutdown
 * too. gReader doubles as the running flag for start and stop.
 */
#include "shell/closesig.h"

#include <cerrno>
#include <csignal>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

#include "foundation/threads.h"

namespace {

int gPipe[2] = {-1, -1};
struct sigaction gPrevious, gPreviousTerm;
std::unique_ptr<ThreadHandle> gReader;
std::function<void()> gOnClose;

constexpr char kClose = 'c';
constexpr char kQuit = 'q';

void OnSignal(int) {
  // The handler may interrupt code that is about to check errno, so the value is put back after
  // the write.
  const int saved = errno;
  const char c = kClose;
  // The pipe does not block: with its buffer full, a request is already waiting.
  if (::write(gPipe[1], &c, 1) < 0) {
  }
  errno = saved;
}

void ReadRequests() {
  for (;;) {
    char c = 0;
    const ssize_t n = ::read(gPipe[0], &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == kQuit) return;
    gOnClose();
  }
}

void ClosePipe() {
  for (int& fd : gPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

bool StartCloseSignal(std::function<void()> onClose) {
  if (gReader || !onClose) return false;
  if (::pipe2(gPipe, O_CLOEXEC) != 0) return false;
  ::fcntl(gPipe[1], F_SETFL, ::fcntl(gPipe[1], F_GETFL) | O_NONBLOCK);
  gOnClose = std::move(onClose);
  // The reader uses the pipe and gOnClose immediately, so both are set before it starts.
  gReader = StartThread(ReadRequests);
  if (!gReader) {
    ClosePipe();
    gOnClose = nullptr;
    return false;
  }
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &gPrevious);
  ::sigaction(SIGTERM, &action, &gPreviousTerm);
  return true;
}

void StopCloseSignal() {
  if (!gReader) return;
  ::sigaction(SIGINT, &gPrevious, nullptr);
  ::sigaction(SIGTERM, &gPreviousTerm, nullptr);
  const char c = kQuit;
  while (::write(gPipe[1], &c, 1) < 0 && errno == EINTR) {
  }
  gReader->Join();
  gReader.reset();
  // The descriptors and the callback are released after the join, because the reader uses both
  // until it returns.
  ClosePipe();
  gOnClose = nullptr;
}
