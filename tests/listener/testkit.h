// A real client over 127.0.0.1 for the listener tests, and a listener started
// once per test program on a free port.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/crash.h"
#include "listener/handoff.h"
#include "listener/server.h"
#include "movie/testkit.h"
#include "scene/doc.h"
#include "scenedb/iosvc.h"

namespace listener_test {

constexpr const char* kPin = "s3cret-PIN";

// The port of the test program's listener (started on first use).
inline int32_t Port() {
  static const int32_t port = [] {
    if (!StartListener(0, kPin)) return 0;
    return ListenerPort();
  }();
  return port;
}

class Client {
 public:
  explicit Client(int32_t port = Port(), const char* address = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(fd_);
      fd_ = -1;
    }
    int one = 1;
    if (fd_ >= 0) setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Client() { Close(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool Connected() const { return fd_ >= 0; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int Fd() const { return fd_; }

  bool Send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // Sends the PIN line.
  bool Login(const char* pin = kPin) { return Send(std::string(pin) + "\n"); }

  // Reads until `lines` line ends ("\r\n") came, the peer closed, or ms passed.
  std::string ReadLines(int lines, int ms = 5000) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Count(got) < lines) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
      char buf[65536];
      const ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) {
        closed_ = true;
        break;
      }
      got.append(buf, static_cast<size_t>(n));
    }
    return got;
  }
  // Sends a line and reads its reply line.
  std::string Ask(const std::string& line, int ms = 5000) {
    Send(line + "\n");
    return ReadLines(1, ms);
  }
  // Whether the peer closed within ms, having sent nothing (bytes counted in got).
  bool ClosedSilently(int ms, size_t* got = nullptr) {
    const std::string r = ReadLines(1 << 30, ms);
    if (got) *got = r.size();
    return closed_ && r.empty();
  }
  bool PeerClosed() const { return closed_; }

 private:
  static int Count(const std::string& s) {
    int n = 0;
    for (size_t i = 0; i + 1 < s.size(); ++i)
      if (s[i] == '\r' && s[i + 1] == '\n') ++n;
    return n;
  }
  int fd_ = -1;
  bool closed_ = false;
};

// Polls cond every 5 ms for up to ms.
template <class F>
bool WaitFor(F cond, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    usleep(5000);
  }
  return true;
}

// Counts internal errors instead of halting.
class CountingCrashHook : public CrashHook {
 public:
  CrashAnswer Report(const char* text) override {
    ++count;
    last = text ? text : "";
    return CrashAnswer::Continue;
  }
  int count = 0;
  std::string last;
};

// One test's listener session: internal errors counted, a queue host on the
// document as the user-interface thread, and a client logged in.
class Session {
 public:
  // False when the client could not log in.
  bool Start(SceneDoc* doc) {
    previous_ = SetCrashHook(&crashes);
    host = std::make_unique<ListenerQueueHost>(doc);
    SetListenerHost(host.get());
    return client.Login();
  }
  // Ends the client, waits for its connection to go, and checks that no
  // internal error came.
  void Stop() {
    client.Close();
    EXPECT_TRUE(WaitFor([] { return ListenerConnectionThreads() == 0 && !ListenerLockHolder(); }));
    SetListenerHost(nullptr);
    host.reset();
    SetCrashHook(previous_);
    EXPECT_EQ(crashes.count, 0) << crashes.last;
  }
  // Lines sent one by one, each with its expected reply line.
  void Dialogue(const std::vector<std::pair<std::string, std::string>>& lines, int ms = 20000) {
    for (const auto& [send, want] : lines) EXPECT_EQ(client.Ask(send, ms), want + "\r\n") << send;
  }

  // The document's bytes as a scene file written at path on the
  // user-interface thread.
  std::vector<uint8_t> Saved(SceneDoc& doc, const std::string& path) {
    host->Run([&] { EXPECT_EQ(WriteScene(doc, path.c_str()), 1); });
    return ReadAll(path);
  }

  CountingCrashHook crashes;
  std::unique_ptr<ListenerQueueHost> host;
  Client client;

 private:
  CrashHook* previous_ = nullptr;
};

}  // namespace listener_test
