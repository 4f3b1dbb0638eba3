// Round trips over 127.0.0.1: our listener's "DEPTH" beside redis-server's
// inline PING (the peer, started here on a free port when it is installed),
// single lines and bursts of 1000 lines, and a verb run on the user-interface
// thread beside them. Rounds alternate ours and the peer's on the same clock;
// the ratio's min and median over the rounds are printed.
//   bench_listener_roundtrip [rounds [trips]]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/handoff.h"
#include "listener/server.h"
#include "listener/verbs.h"

namespace {

// The timing client runs in main's thread with one connection to the listener in this same process
// and one to a redis-server child. Time sends a block of lines and reads until as many line ends
// have come back, so a trip ends with its last answer. Connect retries for about four seconds,
// which gives the child time to start, and turns off Nagle's delay so that short lines leave at
// once. A failed send or receive ends the program, as its figures would mean nothing.
int Connect(int port) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      int one = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    close(fd);
    usleep(20000);
  }
  return -1;
}

void SendAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    // send may accept only part of the block, so the rest is sent from where it stopped.
    const ssize_t n = send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
    if (n <= 0) std::exit(2);
    done += static_cast<size_t>(n);
  }
}

// Reads until `ends` line ends have come.
void ReadLines(int fd, int ends) {
  char buf[65536];
  int seen = 0;
  // Kept across receives, so a "\r" that ends one buffer and a "\n" that starts the next still
  // count as one line end.
  char prev = 0;
  while (seen < ends) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) std::exit(3);
    for (ssize_t i = 0; i < n; ++i) {
      if (prev == '\r' && buf[i] == '\n') ++seen;
      prev = buf[i];
    }
  }
}

// Seconds per line: `trips` exchanges of `burst` lines each.
double Time(int fd, const std::string& line, int burst, int trips) {
  std::string block;
  // Built before the clock starts. The whole block is sent before any reply is read, so replies
  // must fit in the socket buffers meanwhile; 1000 lines of "DEPTH\n" are 6000 bytes.
  for (int i = 0; i < burst; ++i) block += line;
  const auto t0 = std::chrono::steady_clock::now();
  for (int t = 0; t < trips; ++t) {
    SendAll(fd, block);
    ReadLines(fd, burst);
  }
  const std::chrono::duration<double> d = std::chrono::steady_clock::now() - t0;
  return d.count() / (static_cast<double>(trips) * burst);
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname then tells which port it was.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

void UiVerb(ListenerConn& c, SceneDoc*) { c.SendInt(c.Depth()); }

void Report(const char* what, std::vector<double> ours, std::vector<double> peer) {
  std::vector<double> ratio;
  // Each round of ours is divided by the peer's figure from the same round, so both lists must be
  // equally long unless the peer's is empty. The smallest ratio is thus not the ratio of the two
  // minimums.
  for (size_t i = 0; i < ours.size(); ++i) ratio.push_back(peer.empty() ? 0 : ours[i] / peer[i]);
  // Takes a copy, since sorting would break the pairing by round. The list must not be empty; an
  // even count gives the upper middle, the third of 4.
  auto med = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("%-28s ours min %.2f us median %.2f us", what, *std::min_element(ours.begin(), ours.end()) * 1e6,
              med(ours) * 1e6);
  if (!peer.empty())
    std::printf("   peer min %.2f us median %.2f us   ratio min %.2f median %.2f", *std::min_element(peer.begin(), peer.end()) * 1e6,
                med(peer) * 1e6, *std::min_element(ratio.begin(), ratio.end()), med(ratio));
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const int trips = argc > 2 ? std::atoi(argv[2]) : 20000;
  signal(SIGPIPE, SIG_IGN);
  ListenerQueueHost host;
  SetListenerHost(&host);
  // Registered before the listener starts, so the verb is in place when the first line arrives.
  RegisterListenerVerb(LVERB_FRAME, UiVerb, false);
  if (!StartListener(0, "bench")) return 1;
  const int ours = Connect(ListenerPort());
  // Repeats the name given to StartListener and goes out before any timed line; no reply is
  // awaited.
  SendAll(ours, "bench\n");

  int peer = -1;
  pid_t redis = -1;
  const int rport = FreePort();
  redis = fork();
  if (redis == 0) {
    const std::string p = std::to_string(rport);
    execlp("redis-server", "redis-server", "--port", p.c_str(), "--bind", "127.0.0.1", "--save", "",
           "--appendonly", "no", "--loglevel", "warning", static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which then finds no peer once Connect runs out of tries.
    _exit(127);
  }
  if (redis > 0) peer = Connect(rport);
  if (peer < 0) std::printf("redis-server not running: ours only\n");

  std::vector<double> o1, p1, o2, p2, ui;
  for (int r = 0; r < rounds; ++r) {
    o1.push_back(Time(ours, "DEPTH\n", 1, trips));
    if (peer >= 0) p1.push_back(Time(peer, "PING\r\n", 1, trips));
    // By default 20000 / 200 = 100 bursts of 1000 lines. Trips must be at least 200, or the
    // division gives no bursts and the time per line is meaningless.
    o2.push_back(Time(ours, "DEPTH\n", 1000, trips / 200));
    if (peer >= 0) p2.push_back(Time(peer, "PING\r\n", 1000, trips / 200));
    ui.push_back(Time(ours, "FRAME\n", 1, trips / 4));
  }
  std::printf("%d rounds, alternating (figures per line)\n", rounds);
  Report("round trip", o1, p1);
  Report("burst of 1000 lines", o2, p2);
  Report("user-interface verb trip", ui, {});
  close(ours);
  if (peer >= 0) close(peer);
  if (redis > 0) {
    // Done even if no connection was made: a child that has already exited keeps its process id
    // until waitpid collects it, so the signal cannot reach another process.
    kill(redis, SIGTERM);
    waitpid(redis, nullptr, 0);
  }
  RegisterListenerVerb(LVERB_FRAME, nullptr, false);
  return 0;
}
