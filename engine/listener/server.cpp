#include "listener/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "foundation/errlog.h"
#include "foundation/threads.h"
#include "listener/handoff.h"
#include "listener/reader.h"
#include "listener/snoop.h"
#include "listener/verbs.h"
#include "prefs/prefs.h"

namespace {

std::mutex g_lock;
int32_t g_port = 0;
std::string g_pin;
std::atomic<int32_t> g_threads{0};

void SetTimeout(int s, int option, int32_t ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  setsockopt(s, SOL_SOCKET, option, &tv, sizeof tv);
}

void Log(const char* text) { LogAndShowError(text); }

void ConnectionThread(ListenerSocket* rec) {
  ServeConnection(rec);
  DestroyConnection(rec);
  delete rec;
  g_threads.fetch_sub(1);
}

bool IsLoopback(const sockaddr_in& a) { return (ntohl(a.sin_addr.s_addr) >> 24) == 127; }

void AcceptThread(ListenerServer* server) {
  for (;;) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    const int s = accept(server->socket, reinterpret_cast<sockaddr*>(&peer), &len);
    if (s < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE || errno == ENOBUFS ||
          errno == ENOMEM) {
        if (errno != EINTR && errno != ECONNABORTED) usleep(50 * 1000);  // out of descriptors: breathe
        continue;
      }
      break;
    }
    // Beyond the bounds, or from anywhere but this machine: closed, nothing sent.
    if (!IsLoopback(peer) || server->connections.load() >= kListenerMaxConnections ||
        server->unauthenticated.load() >= kListenerMaxUnauthenticated) {
      close(s);
      continue;
    }
    int one = 1;
    setsockopt(s, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
    SetTimeout(s, SO_SNDTIMEO, kListenerSendSeconds * 1000);
    server->connections.fetch_add(1);
    server->unauthenticated.fetch_add(1);
    auto* rec = new ListenerSocket;
    rec->socket = s;
    rec->pin = server->pin;
    rec->server = server;
    rec->conn = new ListenerConn;
    rec->conn->Init(rec);
    g_threads.fetch_add(1);
    if (!StartThread([rec] { ConnectionThread(rec); })) {
      g_threads.fetch_sub(1);
      server->unauthenticated.fetch_sub(1);
      DestroyConnection(rec);
      delete rec;
    }
  }
  close(server->socket);
  Log("Remote control: the listener stopped accepting connections.");
}

}  // namespace

bool ListenerPinEqual(const std::string& a, const std::string& b) {
  const size_t n = a.size() > b.size() ? a.size() : b.size();
  unsigned diff = static_cast<unsigned>(a.size() ^ b.size());
  for (size_t i = 0; i < n; ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned>(x ^ y);
  }
  return diff == 0;
}

bool SendRaw(int socket, const char* text, size_t len) {
  if (!text) return true;
  size_t done = 0;
  while (done < len) {
    const ssize_t n = send(socket, text + done, len - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // failed, or blocked past the send timeout
    done += static_cast<size_t>(n);
  }
  return true;
}

bool SendRaw(int socket, const char* text) { return SendRaw(socket, text, text ? std::strlen(text) : 0); }

bool StartListener(int32_t port, const char* pin, bool reportBind) {
  if (!pin || !*pin) {
    Log("Remote control: a listener needs a PIN; none started.");
    return false;
  }
  if (port < 0 || port > 65535) {
    Str t;
    t.Format("Remote control: port %d is not a port; no listener started.", port);
    Log(t.Text());
    return false;
  }
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, SOMAXCONN) != 0) {
    if (!reportBind) {
      close(s);
      return false;
    }
    Str t;
    t.Format("Bind failed with error: %d", errno);
    std::printf("%s\n", t.Text());
    Log(t.Text());
    close(s);
    return false;
  }
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  auto* server = new ListenerServer;  // lives as long as the process
  server->socket = s;
  server->pin = pin;
  {
    std::lock_guard<std::mutex> l(g_lock);
    g_port = ntohs(a.sin_port);
    g_pin = pin;
  }
  if (!StartThread([server] { AcceptThread(server); })) {
    close(s);
    delete server;
    return false;
  }
  return true;
}

int32_t ListenerPort() {
  std::lock_guard<std::mutex> l(g_lock);
  return g_port;
}

std::string ListenerPin() {
  std::lock_guard<std::mutex> l(g_lock);
  return g_pin;
}

int32_t ListenerConnectionThreads() { return g_threads.load(); }

void ServeConnection(ListenerSocket* rec) {
  ListenerConn& conn = *rec->conn;
  ListenerReader reader(rec->pin);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kListenerPinSeconds);
  static thread_local char buf[16384];
  for (;;) {
    if (!reader.Authenticated()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;  // the PIN line came too slowly
      pollfd p{rec->socket, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    }
    const ssize_t n = recv(rec->socket, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const bool before = reader.Authenticated();
    if (!reader.Feed(conn, buf, static_cast<size_t>(n))) break;  // a wrong PIN: nothing sent
    if (!before && reader.Authenticated() && rec->server) rec->server->unauthenticated.fetch_sub(1);
    if (conn.peerGone) break;
  }
  if (!reader.Authenticated() && rec->server) rec->server->unauthenticated.fetch_sub(1);
  conn.ClearOutput();
}

void DestroyConnection(ListenerSocket* rec) {
  ListenerConn* conn = rec->conn;
  if (conn) {
    conn->Pop(conn->Depth());
    if (conn->sceneGroup) {
      // It holds the hand-off: the cancel runs in the parked loop.
      RunOnUiThread(*conn, LVERB_CANCEL);
      Log("Remote control: a connection ended with its undo group open; the group was cancelled.");
    }
    if (conn->prefGroup && AppPrefs && AppPrefs->holding == 1) {
      AppPrefs->AbandonUndo();  // under the hand-off the group holds
      conn->prefGroup = false;
      Log("Remote control: a connection ended with its preference group open; the group was cancelled.");
    }
    ListenerReleaseHandoff(*conn);
    EndSnooping(*conn);
    delete conn;
    rec->conn = nullptr;
  }
  if (rec->socket >= 0) {
    close(rec->socket);
    rec->socket = -1;
  }
  if (rec->server) rec->server->connections.fetch_sub(1);
  // The PIN copy is wiped before it is freed.
  std::fill(rec->pin.begin(), rec->pin.end(), '\0');
}
