#include "listener/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/errlog.h"
#include "foundation/threads.h"
#include "listener/handoff.h"
#include "listener/logingate.h"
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

// Under the server's lock: room for one more connection waiting for its PIN
// line. At the bound one whose client has gone, else the one that has waited
// longest with nothing sent (no bytes unread, no PIN line being checked), is
// shut down, nothing sent; false when every one has something under way.
bool MakeRoom(ListenerServer& server) {
  if (server.waiting.size() < static_cast<size_t>(kListenerMaxUnauthenticated)) return true;
  auto pick = server.waiting.end();
  for (auto it = server.waiting.begin(); it != server.waiting.end(); ++it) {
    ListenerSocket* rec = *it;
    if (rec->atGate) continue;
    pollfd p{rec->socket, POLLIN | POLLRDHUP, 0};
    const bool ready = poll(&p, 1, 0) > 0;
    if (ready && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
      pick = it;
      break;
    }
    if (!ready && pick == server.waiting.end()) pick = it;
  }
  if (pick == server.waiting.end()) return false;
  shutdown((*pick)->socket, SHUT_RDWR);  // its receive ends
  server.waiting.erase(pick);
  return true;
}

void LeaveWaiting(ListenerSocket& rec) {
  if (!rec.server) return;
  std::lock_guard<std::mutex> l(rec.server->lock);
  auto& w = rec.server->waiting;
  w.erase(std::remove(w.begin(), w.end(), &rec), w.end());
}

double Seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A PIN line has come: checked in its turn (wrong ones slow the next ones
// down), then admitted while the logged-in connections are under their bound.
bool PassLogin(ListenerSocket& rec, bool right) {
  ListenerServer* server = rec.server;
  if (!server) return right;
  rec.atGate = true;
  ListenerLoginGate& gate = ListenerGate();
  const double wait = gate.Reserve(rec.address, Seconds());
  if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  if (wait >= 0 && right) {
    gate.Passed(rec.address, Seconds());
  } else if (wait >= 0) {
    const std::string line = gate.Failed(rec.address, Seconds());
    if (!line.empty()) Log(line.c_str());
  }
  bool full = false;
  {
    std::lock_guard<std::mutex> l(server->lock);
    auto& w = server->waiting;
    w.erase(std::remove(w.begin(), w.end(), &rec), w.end());
    if (right && wait >= 0) {
      full = server->connections >= kListenerMaxConnections;
      if (!full) ++server->connections;
      rec.admitted = !full;
    }
  }
  rec.atGate = false;
  if (full) {
    Str t;
    t.Format("Remote control: a login was refused: %d connections are open.", kListenerMaxConnections);
    Log(t.Text());
  }
  return rec.admitted;
}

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
    // From anywhere but this machine, or beyond the bound: closed, nothing sent.
    if (!IsLoopback(peer)) {
      close(s);
      continue;
    }
    int one = 1;
    setsockopt(s, IPPROTO_TCP, 1 /* TCP_NODELAY */, &one, sizeof one);
    SetTimeout(s, SO_SNDTIMEO, kListenerSendSeconds * 1000);
    auto* rec = new ListenerSocket;
    rec->socket = s;
    rec->pin = server->pin;
    rec->server = server;
    rec->address = ntohl(peer.sin_addr.s_addr);
    {
      std::lock_guard<std::mutex> l(server->lock);
      if (!MakeRoom(*server)) {
        close(s);
        rec->socket = -1;
        delete rec;
        continue;
      }
      server->waiting.push_back(rec);
    }
    rec->conn = new ListenerConn;
    rec->conn->Init(rec);
    g_threads.fetch_add(1);
    if (!StartThread([rec] { ConnectionThread(rec); })) {
      g_threads.fetch_sub(1);
      LeaveWaiting(*rec);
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
  ListenerReader reader(rec->pin, [rec](bool right) { return PassLogin(*rec, right); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kListenerPinSeconds);
  static thread_local char buf[16384];
  for (;;) {
    if (!reader.Authenticated()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;  // the PIN line came too slowly
      pollfd p{rec->socket, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    }
    ListenerClientWaitBegin(conn);
    const ssize_t n = recv(rec->socket, buf, sizeof buf, 0);
    const int err = errno;
    ListenerClientWaitEnd(conn);
    if (n < 0 && err == EINTR) continue;
    if (n <= 0) break;
    if (!reader.Feed(conn, buf, static_cast<size_t>(n))) break;  // a wrong PIN: nothing sent
    if (conn.peerGone) break;
  }
  if (!reader.Authenticated()) LeaveWaiting(*rec);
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
  if (rec->server && rec->admitted) {
    std::lock_guard<std::mutex> l(rec->server->lock);
    --rec->server->connections;
    rec->admitted = false;
  }
  // The PIN copy is wiped before it is freed.
  std::fill(rec->pin.begin(), rec->pin.end(), '\0');
}
