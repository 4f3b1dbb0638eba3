// One remote-control connection: its value stack, its replies and its copy of
// the vocabulary. Replies are collected in the connection's output and sent
// by its own thread after each word, so a verb run on the user-interface
// thread never waits on a client that does not read.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/tab.h"
#include "listener/menunames.h"
#include "listener/notes.h"
#include "listener/verbs.h"

class SceneDoc;
class KdvInterp;
class KdvRef;
class ListenerConn;
struct ListenerServer;

// Kinds of stack entries; the first three are the scene database's datum types.
enum ListenerValueKind : int32_t {
  LV_INT = 3,
  LV_DBL = 4,
  LV_STR = 5,
  LV_WND = -1,
  LV_MENU = -2,
};

// One stack entry, owned by the stack.
struct ListenerValue {
  int32_t kind = 0;
  int32_t intValue = 0;
  double dblValue = 0;
  void* window = nullptr;
  void* menu = nullptr;
  std::string text;  // bytes as sent, zero bytes included
};

// An auto-reset event: Set wakes one wait, or the next one.
class ListenerEvent {
 public:
  void Set();
  void Wait();
  // False when ms passed without a Set.
  bool WaitFor(int32_t ms);

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool set_ = false;
};

// What a connection thread is started with.
struct ListenerSocket {
  int socket = -1;
  ListenerConn* conn = nullptr;
  std::string pin;  // the listener's PIN (a secret: never logged)
  ListenerServer* server = nullptr;
  uint32_t address = 0;             // the peer's, host order
  std::atomic<bool> atGate{false};  // its PIN line is being checked
  bool admitted = false;            // counted among the server's logged-in connections
};

// Bounds on what one connection may hold.
constexpr int32_t kListenerMaxStack = 1 << 18;           // entries
constexpr int64_t kListenerMaxText = 16ll * 1024 * 1024;  // bytes of text on the stack
constexpr int32_t kListenerTokenMax = 1024;               // bytes of one token or PIN line
constexpr int32_t kListenerQuotedMax = 1017;              // bytes between reply quotes

class ListenerConn {
 public:
  ListenerConn() = default;
  ~ListenerConn();
  ListenerConn(const ListenerConn&) = delete;
  ListenerConn& operator=(const ListenerConn&) = delete;

  // Fills a new connection; rec may be null for a connection without a socket
  // (its replies only collect in Output).
  void Init(ListenerSocket* rec);
  // Looks the word up and runs it.
  void RunWord(const char* word);

  // ---- the stack ----
  void PushInt(int32_t v);
  void PushDouble(double v);
  void PushString(const char* text, size_t len);
  void PushString(const char* text);
  void PushWindow(void* handle);
  void PushMenu(void* handle);
  // Reads by depth (1 = top); a missing or mistyped entry sends "BADARG".
  int32_t ArgInt(int32_t depth);
  double ArgDouble(int32_t depth);
  std::string ArgString(int32_t depth);
  void* ArgWindow(int32_t depth);
  void* ArgMenu(int32_t depth);
  int32_t TopKind();
  void Pop(int32_t n);
  int32_t Depth() const { return stack.Count(); }
  // The entry at that depth, null when none.
  const ListenerValue* At(int32_t depth) const;

  // ---- replies ----
  void SendInt(int32_t v);
  void SendDouble(double v);
  void SendWord(const char* text);
  void SendQuoted(const char* text, size_t len);
  void SendQuoted(const char* text);
  // The end of an input line.
  void SendLineEnd();
  // Sends what was collected; false when the socket failed (the connection
  // then ends).
  bool Flush();
  // What is collected and not yet sent.
  const std::string& Output() const { return out_; }
  void ClearOutput() { out_.clear(); }

  // Finds a scene row by the type word at depth 1 and the name at depth 2
  // (for "TRKOBJ" the object index at depth 3), pops them; -1 when none.
  int32_t PopItemByName(SceneDoc& doc);

  // ---- script values (scriptverbs.cpp) ----
  // A minimal script context on doc for one verb, with this connection's
  // frame, axis mode, rotation order and spline recalculation; the caller
  // deletes it.
  KdvInterp* MakeScriptContext(SceneDoc* doc);
  // The script value of the type word on top and the entries below it,
  // popped; null for "NULL", an item row outside its table (popped all the
  // same) and an unknown word (nothing popped). The value belongs to context
  // and is not yet held.
  KdvRef* PopKdvValue(KdvInterp& context);
  // Replies a script value as its quoted type word and its values.
  void SendKdvValue(KdvRef* value);

  ListenerSocket* socketRec = nullptr;
  Tab<ListenerValue*> stack;
  std::vector<ListenerVerb> verbs;  // sorted by name, byte order
  std::atomic<int32_t> lockDepth{0};
  ListenerEvent wakeEvent;
  std::atomic<int32_t> handoffCode{2};
  std::atomic<bool> peerGone{false};  // the socket failed or the peer closed
  // Whether the connection's thread waits on its client (kListenerWaiting,
  // kListenerWaitingInGroup with an undo group open) or runs, or the hand-off
  // was taken back from it while it waited.
  std::atomic<int32_t> clientWait{0};
  // The undo group this connection opened on the scene ("BEGIN", "CONTINUE1"),
  // whether "SUBSTART" marked it, and whether the group took the hand-off.
  bool sceneGroup = false;
  bool subStarted = false;
  bool groupLocked = false;
  bool prefGroup = false;  // its undo group on the preference store ("BEGINP")
  // What each script context of the connection starts with: the frame, axis
  // mode and rotation order (-1: left unset) and spline recalculation.
  int32_t scriptFrame = -1;
  int32_t scriptAxisMode = -1;
  int32_t scriptRotOrder = -1;
  int32_t scriptRecalc = 1;
  // Snooping: the queue of user-interface notes "SNOOP" fetches.
  UiNoteQueue notes;
  // The action names sorted by name in byte order, and a lookup in them
  // (the row's index, or -1).
  std::vector<MenuNameEntry> menuNames;
  int32_t FindMenuName(const char* name) const { return FindMenuNameIn(menuNames, name); }
  // The assistant's handshake: 0 before, 1 after a right answer, -1 after a
  // wrong one (read by other threads); the answer due; the pairing tag.
  std::atomic<int32_t> assistant{0};
  std::string expectedResponse;
  std::atomic<int64_t> pairingTag{0};

 private:
  void RunGroupVerb(int32_t code);
  void PushValue(ListenerValue* v, size_t textBytes);
  void BadArg() { SendWord("BADARG"); }

  std::string out_;
  int64_t textBytes_ = 0;
};

// What ListenerConn::clientWait holds.
enum : int32_t { kListenerRunning = 0, kListenerWaiting = 1, kListenerWaitingInGroup = 2, kListenerTakenBack = 3 };

// Whether the peer has closed its socket (or it failed), whatever it left
// unread; never blocks.
bool ListenerPeerClosed(int socket);
