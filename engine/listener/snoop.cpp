/*
 * Delivers user-interface events to the connected clients that asked for them. NotifyUiEvent puts
 * an event into words, NotifySnoopers copies it into the queue of each registered connection, and
 * the Snoop verb waits on its own connection's queue and sends one note. The list of connections
 * is guarded by g_lock, with an atomic count beside it so that events cost little while nobody
 * listens. The assistant's window rectangle is kept here under a lock of its own. A challenge and
 * its response mark a connection as an assistant, and EndSnooping tells the assistants with the
 * same pairing tag when a connection ends.
 */
#include "listener/snoop.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "commands/cmdids.h"
#include "foundation/osrand.h"
#include "foundation/rrand48.h"
#include "listener/assistkey.h"
#include "listener/conn.h"
#include "listener/execute.h"
#include "listener/handoff.h"
#include "listener/server.h"

namespace {

// Indexed by the host's PanelIndex, so the order is fixed by those numbers; WindowName repeats the
// size 16 as its bound.
const char* const kPanelNames[16] = {"Tracker", "Lifetimes", "Coordinates", "Lens",  "Solver",
                                     "3-D Object", "Lights", "Features", "Roto", "Summary",
                                     "Flex",    "Phase",     "Planar",      "Planar Options",
                                     "GeoHTrack", "Hierarchy"};

// The snooping connections, each once.
std::mutex g_lock;
// Plain pointers that own nothing. A connection must leave through StopSnooping or EndSnooping
// before it is freed, and the list is touched only under g_lock.
std::vector<ListenerConn*> g_snoopers;
// The size of g_snoopers, stored under g_lock but read without it.
std::atomic<int32_t> g_count{0};

// Texts of command notes whose "after" note has not come; user-interface
// thread only.
struct Pending {
  void* window;
  std::string text;
};
// Bounds the notes whose "after" never comes; at the bound the oldest is dropped.
constexpr size_t kMaxPending = 256;
std::vector<Pending> g_pending;

std::mutex g_rectLock;
// A negative placement means there is no usable position: such a rectangle is neither saved,
// restored nor sent to clients.
AssistantRect g_rect, g_saved;

bool IsClosing(const UiEventNote& n) { return n.kind == UIEV_DISCONNECT; }

// N: "main window", the window's text, and with the panel rule an empty text
// of a panel window becomes "<panel> panel".
std::string WindowName(ListenerHost& host, void* w, bool panelRule) {
  // Null and invalid windows both give an empty name. With the panel rule, a valid window without
  // text at panel index 3 becomes "Lens panel".
  if (!w) return {};
  if (host.IsMainWindow(w)) return "main window";
  if (!host.WindowValid(w)) return {};
  std::string n = host.WindowText(w);
  if (n.empty() && panelRule) {
    const int32_t p = host.PanelIndex(w);
    if (p >= 0 && p < 16) n = std::string(kPanelNames[p]) + " panel";
  }
  return n;
}

std::string CommandText(ListenerHost& host, int64_t id, void* w) {
  // The low 16 bits carry the command, so 0x10005 is treated as 5. Numbers below ID_MENU_FIRST are
  // looked up as child controls of the window, the rest as menu actions.
  const int32_t c = static_cast<int32_t>(id & 0xFFFF);
  if (!w || !host.WindowValid(w)) return {};
  if (c < ID_MENU_FIRST) {
    std::string text, cls;
    if (!host.ChildControl(w, c, &text, &cls)) return {};
    return WindowName(host, w, true) + "|" + text + "|" + cls;
  }
  // An action without a name still leaves both bars in place, so the class stays the third field.
  const char* action = MenuNameById(c);
  return WindowName(host, w, false) + "|" + (action ? action : "") + "|" + host.WindowClass(w);
}

int32_t SocketOf(ListenerConn& c) { return c.socketRec ? c.socketRec->socket : -1; }

// ---- verbs ----

void StartVerb(ListenerConn& c, SceneDoc*) { StartSnooping(c); }
void StopVerb(ListenerConn& c, SceneDoc*) { StopSnooping(c); }

void Snoop(ListenerConn& c, SceneDoc*) {
  c.Flush();  // what came before is not held back by the wait
  UiEventNote n;
  bool got = false;
  ListenerClientWaitBegin(c);
  while (!got) {
    // Waits in slices of 200 ms so that the check for a vanished client comes round again. The
    // loop is left by break and not by return, because the wait begun above must be ended.
    got = c.notes.Take(&n, 200);
    // A vanished client (or a connection without a socket, which nobody
    // reads) leaves no thread waiting for the next event.
    const int32_t s = SocketOf(c);
    if (!got && (c.peerGone || s < 0 || ListenerPeerClosed(s))) break;
  }
  ListenerClientWaitEnd(c);
  if (!got) return;
  if (n.kind == UIEV_DISCONNECT) {
    const int32_t s = SocketOf(c);
    if (s >= 0) shutdown(s, SHUT_RDWR);  // ends at its next receive, nothing sent
    c.peerGone = true;
    return;
  }
  char w[32];
  // Sixteen digits with leading zeros: a handle of 0x1a2b is sent as "0000000000001a2b", a null
  // one as sixteen zeros.
  std::snprintf(w, sizeof w, "%016llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(n.window)));
  c.SendInt(static_cast<int32_t>(static_cast<uint32_t>(n.id)));
  c.SendQuoted(w);
  c.SendInt(n.kind);
  c.SendQuoted(n.text.data(), n.text.size());
}

void GetPos(ListenerConn& c, SceneDoc*) {
  const AssistantRect r = AssistantPosition();
  for (int32_t v : {r.left, r.top, r.right, r.bottom, r.placement}) c.SendInt(v);
}

void SetPos(ListenerConn& c, SceneDoc*) {
  if (c.Depth() < 5) return c.SendWord("BADARG");
  AssistantRect r = AssistantPosition();
  const int32_t placement = c.ArgInt(1);
  // Placement 0 takes the four coordinates from the stack. Any other value keeps the current
  // rectangle and changes its placement alone, though all five entries are popped.
  if (placement == 0) r = {c.ArgInt(5), c.ArgInt(4), c.ArgInt(3), c.ArgInt(2), 0};
  r.placement = placement;
  c.Pop(5);
  SetAssistantPosition(r);
}

void MoveMe(ListenerConn& c, SceneDoc*) {
  (void)c;
  {
    // The block frees the lock before NotifyAssistantRect, which takes it again through
    // AssistantPosition; holding it would deadlock.
    std::lock_guard<std::mutex> l(g_rectLock);
    if (g_saved.placement >= 0) g_rect = g_saved;
  }
  NotifyAssistantRect();
}

// Reads up to the first character that is no digit: "-12x" gives -12 and "abc" gives 0, which
// EndSnooping takes as no tag. The sum is unsigned, so a number that is too long wraps without
// undefined behaviour.
int64_t ReadTag(const std::string& t) {
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && t[i] == '-') neg = true, ++i;
  uint64_t v = 0;
  for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) v = v * 10 + static_cast<uint64_t>(t[i] - '0');
  return static_cast<int64_t>(neg ? 0 - v : v);
}

void Query(ListenerConn& c, SceneDoc*) {
  const std::string t = c.ArgString(1);
  c.Pop(1);
  c.pairingTag = ReadTag(t);
  uint64_t challenge = 0;
  // One challenge per connection: once a response is expected, a further query gets BADCMD, though
  // its tag has already been stored above.
  if (!c.expectedResponse.empty() || !SecureRandomBytes(&challenge, sizeof challenge)) return c.SendWord("BADCMD");
  c.expectedResponse = AssistantResponse(static_cast<int64_t>(challenge));
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(challenge));
  c.SendQuoted(text);
}

void Response(ListenerConn& c, SceneDoc*) {
  const std::string t = c.ArgString(1);
  c.Pop(1);
  // Needs a challenge first, and after one wrong response the -1 makes every later attempt end
  // here.
  if (c.expectedResponse.empty() || c.assistant.load() == -1) return c.SendWord("BADCMD");
  if (ListenerPinEqual(t, c.expectedResponse)) {
    c.assistant = 1;
  } else {
    // The longest delay, kept if no random number can be had.
    uint32_t ms = 1023;
    SecureRandomBelow(1024, &ms);
    // Sends earlier answers before the sleep, which would otherwise hold them back.
    c.Flush();
    usleep(ms * 1000);
    c.assistant = -1;
  }
  CurrentListenerHost().PostAssistState();  // the assistant count may have changed
}

// ---- action names ----

void FindActionId(ListenerConn& c, SceneDoc*) {
  const std::string name = c.ArgString(1);
  c.Pop(1);
  const int32_t i = c.FindMenuName(name.c_str());
  // The result is pushed on the connection's stack for the next word, not sent; -1 stands for an
  // unknown name.
  c.PushInt(i < 0 ? -1 : c.menuNames[static_cast<size_t>(i)].id);
}

void FindActionById(ListenerConn& c, SceneDoc*) {
  const int32_t id = c.ArgInt(1);
  c.Pop(1);
  const char* name = MenuNameById(id);
  c.SendQuoted(name ? name : "(unknown)");
}

void NthActionName(ListenerConn& c, SceneDoc*) {
  const int32_t i = c.ArgInt(1);
  c.Pop(1);
  c.SendQuoted(i >= 0 && static_cast<size_t>(i) < c.menuNames.size() ? c.menuNames[static_cast<size_t>(i)].name : "");
}

}  // namespace

void UiNoteQueue::Queue(UiEventNote note) {
  {
    std::lock_guard<std::mutex> l(lock_);
    if (notes_.size() >= kMaxNotes) {
      // A full queue gives up its oldest note that is not a disconnect, since a lost disconnect
      // would leave an assistant connected. If it holds nothing but disconnects, none is dropped
      // and the queue grows past its bound.
      auto it = std::find_if_not(notes_.begin(), notes_.end(), IsClosing);
      if (it != notes_.end()) notes_.erase(it);
    }
    notes_.push_back(std::move(note));
  }
  cv_.notify_one();
}

bool UiNoteQueue::Take(UiEventNote* note, int32_t ms) {
  std::unique_lock<std::mutex> l(lock_);
  // The condition also covers a note queued before the wait began and a wake-up without cause;
  // false means the time ran out.
  if (!cv_.wait_for(l, std::chrono::milliseconds(ms), [&] { return !notes_.empty(); })) return false;
  *note = std::move(notes_.front());
  notes_.pop_front();
  return true;
}

size_t UiNoteQueue::Count() {
  std::lock_guard<std::mutex> l(lock_);
  return notes_.size();
}

void NotifyUiEvent(int64_t id, void* window, int32_t kind) {
  if (g_count.load(std::memory_order_relaxed) == 0) return;
  ListenerHost& host = CurrentListenerHost();
  std::string text;
  if (kind == UIEV_BEFORE_COMMAND || kind == UIEV_AFTER_COMMAND) {
    text = CommandText(host, id, window);
    if (kind == UIEV_BEFORE_COMMAND) {
      if (g_pending.size() >= kMaxPending) g_pending.erase(g_pending.begin());
      g_pending.push_back({window, text});
    } else {
      // Searched from the newest, so nested commands of one window pair up: after "before A,
      // before B", the first "after" takes B and the next takes A.
      for (size_t i = g_pending.size(); i-- > 0;) {
        if (g_pending[i].window != window) continue;
        // The window may be gone once its command has run, which leaves the text empty; the one
        // noted beforehand then stands in.
        if (text.empty()) text = g_pending[i].text;
        g_pending.erase(g_pending.begin() + static_cast<ptrdiff_t>(i));
        break;
      }
    }
  } else {
    text = WindowName(host, window, true);
  }
  NotifySnoopers(id, window, kind, text);
}

void NotifySnoopers(int64_t id, void* window, int32_t kind, const std::string& text) {
  // Held while queueing, so no connection can leave the list and be freed in the middle of the
  // loop.
  std::lock_guard<std::mutex> l(g_lock);
  for (ListenerConn* c : g_snoopers) c->notes.Queue({id, window, kind, text});
}

void StartSnooping(ListenerConn& conn) {
  {
    std::lock_guard<std::mutex> l(g_lock);
    if (std::find(g_snoopers.begin(), g_snoopers.end(), &conn) == g_snoopers.end()) g_snoopers.push_back(&conn);
    g_count = static_cast<int32_t>(g_snoopers.size());
  }
  // Posted after g_lock is released, because CountAssistantClients takes that lock as well.
  CurrentListenerHost().PostAssistState();
}

void StopSnooping(ListenerConn& conn) {
  {
    std::lock_guard<std::mutex> l(g_lock);
    auto it = std::find(g_snoopers.begin(), g_snoopers.end(), &conn);
    if (it != g_snoopers.end()) g_snoopers.erase(it);
    g_count = static_cast<int32_t>(g_snoopers.size());
  }
  CurrentListenerHost().PostAssistState();
}

int32_t SnooperCount() { return g_count.load(); }

int32_t CountAssistantClients() {
  std::lock_guard<std::mutex> l(g_lock);
  int32_t n = 0;
  for (ListenerConn* c : g_snoopers) n += c->assistant.load() > 0;
  return n;
}

void EndSnooping(ListenerConn& conn) {
  // Comes first so that the ending connection is off the list and cannot receive its own
  // disconnect note. It also takes g_lock itself, so it must not move below the guard.
  StopSnooping(conn);
  const int64_t tag = conn.pairingTag.load();
  if (tag == 0) return;
  std::lock_guard<std::mutex> l(g_lock);
  for (ListenerConn* c : g_snoopers)
    if (c->assistant.load() == 1 && c->pairingTag.load() == tag) c->notes.Queue({0, nullptr, UIEV_DISCONNECT, {}});
}

AssistantRect AssistantPosition() {
  std::lock_guard<std::mutex> l(g_rectLock);
  return g_rect;
}

void SetAssistantPosition(const AssistantRect& r) {
  std::lock_guard<std::mutex> l(g_rectLock);
  g_rect = r;
}

void SaveAssistantPosition() {
  std::lock_guard<std::mutex> l(g_rectLock);
  if (g_rect.placement >= 0) g_saved = g_rect;
}

int32_t NotifyAssistantRect() {
  const AssistantRect r = AssistantPosition();
  // Without a position nothing is sent and the negative placement is returned; 0 means the note
  // was queued.
  if (r.placement < 0) return r.placement;
  char text[80];
  std::snprintf(text, sizeof text, "%d,%d,%d,%d,%d", r.left, r.top, r.right, r.bottom, r.placement);
  NotifySnoopers(0, nullptr, UIEV_WINDOW_RECT, text);
  return 0;
}

// The same challenge always gives the same text. The order of steps and perturbations is part of
// the result, so the client must follow it exactly.
std::string AssistantResponse(int64_t challenge) {
  using namespace assistkey;
  const uint64_t c = static_cast<uint64_t>(challenge);
  RRand48 r(static_cast<int32_t>(static_cast<uint32_t>(c >> 32) ^ static_cast<uint32_t>(c)));
  for (int32_t i = 0; i < kSteps1; ++i) r.Next();
  r.Perturb(static_cast<int32_t>(static_cast<uint32_t>(c >> kShift1)),
            static_cast<int32_t>(static_cast<uint32_t>(c >> kShift2)));
  for (int32_t i = 0; i < kSteps2; ++i) r.Next();
  const int32_t a = r.Next();
  r.Perturb(static_cast<int32_t>(kConst1), static_cast<int32_t>(kConst2));
  for (int32_t i = 0; i < kSteps3; ++i) r.Next();
  const int32_t b = r.Next();
  char text[24];
  // Two numbers of eight upper-case digits each: -1 and 26 give "FFFFFFFF0000001A".
  std::snprintf(text, sizeof text, "%08X%08X", static_cast<uint32_t>(a), static_cast<uint32_t>(b));
  return text;
}

void RegisterListenerSnoopVerbs() {
  const struct {
    int32_t code;
    ListenerHandler fn;
  } rows[] = {
      {LVERB_STARTSNOOPING, StartVerb}, {LVERB_STOPSNOOPING, StopVerb}, {LVERB_SNOOP, Snoop},
      {LVERB_GETMORWENAPOS, GetPos},    {LVERB_SETMORWENAPOS, SetPos},  {LVERB_PLEASEMOVEME, MoveMe},
      {LVERB_MWJQUERY, Query},          {LVERB_MWJRESPONSE, Response},
      {LVERB_FINDACTIONID1, FindActionId}, {LVERB_FINDACTIONBYID1, FindActionById},
      {LVERB_NTHACTIONNAME1, NthActionName},
  };
  for (const auto& r : rows) RegisterListenerVerb(r.code, r.fn, false);
}
