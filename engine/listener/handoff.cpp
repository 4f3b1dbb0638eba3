#include "listener/handoff.h"

#include <chrono>
#include <set>
#include <thread>

#include "foundation/errlog.h"
#include "listener/execute.h"
#include "listener/server.h"
#include "scene/doc.h"

namespace {

std::atomic<ListenerConn*> g_holder{nullptr};
ListenerEvent g_handoffEvent;
std::atomic<int32_t> g_takeBack{0};  // close requests so far

// How often the parked user-interface thread looks at its holder.
constexpr int32_t kListenerHandoffSliceMs = 200;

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

// Takes the hand-off back from a connection whose thread waits on its client;
// false when the thread runs (it then goes on holding it).
bool TakeBack(ListenerConn& conn, bool evenInGroup) {
  int32_t w = kListenerWaiting;
  if (conn.clientWait.compare_exchange_strong(w, kListenerTakenBack)) return true;
  w = kListenerWaitingInGroup;
  return evenInGroup && conn.clientWait.compare_exchange_strong(w, kListenerTakenBack);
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
    const int socket = SocketOf(*conn);
    const int32_t asked = g_takeBack.load();
    for (;;) {
      conn->wakeEvent.Set();
      // Between the holder's verbs: the hand-off ends with the connection,
      // and is taken back while its thread waits on a client that closed or
      // when a close request came (nobody then waits on its event).
      bool ended = false, asking = false;
      while (!ended && !g_handoffEvent.WaitFor(kListenerHandoffSliceMs)) {
        const bool closed = ListenerPeerClosed(socket);
        asking = !closed && g_takeBack.load() != asked;
        ended = ((closed || asking) && TakeBack(*conn, closed)) || !ListenerConnAlive(conn);
      }
      if (ended) {
        g_holder = nullptr;
        if (asking) LogAndShowError("Remote control: the user interface was taken back from a connection that held it.");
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

void ListenerClientWaitBegin(ListenerConn& conn) {
  conn.clientWait = conn.sceneGroup || conn.prefGroup ? kListenerWaitingInGroup : kListenerWaiting;
}

bool ListenerClientWaitEnd(ListenerConn& conn) {
  int32_t w = conn.clientWait.load();
  while (w != kListenerTakenBack && !conn.clientWait.compare_exchange_weak(w, kListenerRunning)) {
  }
  if (w != kListenerTakenBack) return true;
  // The user-interface thread clears the holder right after it took it back.
  while (g_holder.load() == &conn) std::this_thread::yield();
  conn.lockDepth = 0;
  conn.groupLocked = false;
  conn.clientWait = kListenerRunning;
  return false;
}

void ListenerTakeHandoffBack() { g_takeBack.fetch_add(1); }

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
