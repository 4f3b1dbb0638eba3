#include "listener/handoff.h"

#include <chrono>
#include <set>
#include <thread>

#include "listener/execute.h"
#include "listener/server.h"
#include "scene/doc.h"

namespace {

std::atomic<ListenerConn*> g_holder{nullptr};
ListenerEvent g_handoffEvent;

std::mutex g_aliveLock;
std::set<const ListenerConn*>& Alive() {
  static std::set<const ListenerConn*> alive;
  return alive;
}

std::mutex g_hostLock;
ListenerHost* g_host = nullptr;

ListenerHost& HeadlessHost() {
  static ListenerQueueHost host;
  return host;
}

int SocketOf(const ListenerConn& conn) { return conn.socketRec ? conn.socketRec->socket : -1; }

// The holder gives the parked user-interface thread its next code.
void HandToUi(ListenerConn& conn, int32_t code) {
  conn.handoffCode = code;
  g_handoffEvent.Set();
  conn.wakeEvent.Wait();
}

}  // namespace

// ---- the headless host ----

ListenerQueueHost::ListenerQueueHost(SceneDoc* doc) : doc_(doc) {}

ListenerQueueHost::~ListenerQueueHost() {
  {
    std::lock_guard<std::mutex> l(lock_);
    stop_ = true;
  }
  cv_.notify_all();
  if (thread_) thread_->Join();
}

void ListenerQueueHost::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> l(lock_);
    work_.push_back(std::move(fn));
    if (!thread_ && !stop_) thread_ = StartThread([this] { Loop(); });
  }
  cv_.notify_one();
}

void ListenerQueueHost::Run(const std::function<void()>& fn) {
  ListenerEvent done;
  Post([&] {
    fn();
    done.Set();
  });
  done.Wait();
}

void ListenerQueueHost::Loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> l(lock_);
      cv_.wait(l, [this] { return stop_ || !work_.empty(); });
      if (work_.empty()) return;
      fn = std::move(work_.front());
      work_.pop_front();
    }
    fn();
  }
}

void ListenerQueueHost::RunUiVerb(ListenerConn& conn, int32_t code) {
  ListenerConn* c = &conn;
  Run([this, c, code] { ListenerExecute(c, doc_, code); });
}

void ListenerQueueHost::PostHandoff(ListenerConn& conn) {
  ListenerConn* c = &conn;
  Post([this, c] { ListenerHandoff(c, doc_, captured_.load()); });
}

ListenerHost* SetListenerHost(ListenerHost* host) {
  std::lock_guard<std::mutex> l(g_hostLock);
  ListenerHost* old = g_host;
  g_host = host;
  return old;
}

ListenerHost& CurrentListenerHost() {
  std::lock_guard<std::mutex> l(g_hostLock);
  return g_host ? *g_host : HeadlessHost();
}

// ---- connections ----

void ListenerConnRegister(const ListenerConn* conn) {
  std::lock_guard<std::mutex> l(g_aliveLock);
  Alive().insert(conn);
}

void ListenerConnUnregister(const ListenerConn* conn) {
  std::lock_guard<std::mutex> l(g_aliveLock);
  Alive().erase(conn);
}

bool ListenerConnAlive(const ListenerConn* conn) {
  std::lock_guard<std::mutex> l(g_aliveLock);
  return Alive().count(conn) != 0;
}

ListenerConn* ListenerLockHolder() { return g_holder.load(); }

// ---- the hand-off ----

void ListenerHandoff(ListenerConn* conn, SceneDoc* doc, bool mouseCaptured) {
  if (!ListenerConnAlive(conn)) return;
  const bool granted = !g_holder.load() && !(doc && doc->holding != 0) && !mouseCaptured;
  if (granted) {
    g_holder = conn;
    for (;;) {
      conn->wakeEvent.Set();
      // A connection always gives the hand-off back before it goes; the timed
      // wait only guards against one that vanished all the same.
      bool vanished = false;
      while (!g_handoffEvent.WaitFor(1000))
        if (!ListenerConnAlive(conn)) {
          vanished = true;
          break;
        }
      if (vanished) {
        g_holder = nullptr;
        return;
      }
      const int32_t code = conn->handoffCode;
      if (code == LVERB_UNLOCK) break;
      ListenerExecute(conn, doc, code);
    }
    g_holder = nullptr;
  }
  conn->wakeEvent.Set();
}

void RunOnUiThread(ListenerConn& conn, int32_t code) {
  conn.Flush();  // what came before is not held back while the verb waits
  if (g_holder.load() == &conn)
    HandToUi(conn, code);
  else
    CurrentListenerHost().RunUiVerb(conn, code);
}

void ListenerLock(ListenerConn& conn) {
  if (conn.lockDepth == 0) {
    conn.Flush();
    for (;;) {
      CurrentListenerHost().PostHandoff(conn);
      conn.wakeEvent.Wait();
      if (g_holder.load() == &conn) break;
      // Nobody waits for a grant the client cannot see.
      if (conn.peerGone || ListenerPeerClosed(SocketOf(conn))) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  conn.lockDepth += 1;
}

void ListenerSoftLock(ListenerConn& conn) {
  if (conn.lockDepth > 0) {
    conn.lockDepth += 1;
  } else if (!g_holder.load()) {
    CurrentListenerHost().PostHandoff(conn);
    conn.wakeEvent.Wait();
    if (g_holder.load() == &conn) conn.lockDepth += 1;
  }
  conn.SendInt(conn.lockDepth);
}

void ListenerUnlock(ListenerConn& conn) {
  if (conn.lockDepth == 0) return;
  // The level the connection's open undo group took stays until the group
  // ends: released under it, the connection's next "LOCK" would wait for its
  // own group for ever.
  if (conn.lockDepth == 1 && conn.groupLocked) return;
  conn.lockDepth -= 1;
  if (conn.lockDepth == 0) HandToUi(conn, LVERB_UNLOCK);
}

void ListenerReleaseHandoff(ListenerConn& conn) {
  if (conn.lockDepth == 0) return;
  conn.lockDepth = 0;
  if (g_holder.load() == &conn) HandToUi(conn, LVERB_UNLOCK);
}
