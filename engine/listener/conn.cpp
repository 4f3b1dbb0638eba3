/*
 * Runs the words a remote client sends and collects the answers. RunWord finds a word in the
 * connection's sorted vocabulary and either pushes its constant, executes it on this thread or
 * hands it to the user-interface thread. Verbs take their arguments from a typed stack by depth,
 * pop them, and append replies to one output string that Flush sends. An undo group keeps the
 * hand-off lock from its opening verb to its closing one, so the group flags have to be compared
 * before and after each group verb.
 */
#include "listener/conn.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "foundation/str.h"
#include "listener/execute.h"
#include "listener/handoff.h"
#include "listener/sceneverbs.h"
#include "listener/server.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/rowread.h"
#include "scenedb/typedrows.h"
#include "scenedb/schema.h"

void ListenerEvent::Set() {
  // Notified under the lock: a waiter may destroy the event as soon as it
  // returns (a reply waited for on the caller's stack).
  std::lock_guard<std::mutex> l(lock_);
  set_ = true;
  cv_.notify_one();
}

void ListenerEvent::Wait() {
  std::unique_lock<std::mutex> l(lock_);
  // The predicate covers a Set that came before the wait as well as spurious wake-ups. Several
  // Sets before one wait count as a single one.
  cv_.wait(l, [this] { return set_; });
  set_ = false;
}

bool ListenerEvent::WaitFor(int32_t ms) {
  std::unique_lock<std::mutex> l(lock_);
  if (!cv_.wait_for(l, std::chrono::milliseconds(ms), [this] { return set_; })) return false;
  set_ = false;
  return true;
}

ListenerConn::~ListenerConn() {
  // The stack holds raw pointers that it owns, so the entries are deleted here.
  Pop(stack.Count());
  ListenerConnUnregister(this);
}

void ListenerConn::Init(ListenerSocket* rec) {
  socketRec = rec;
  lockDepth = 0;
  handoffCode = 2;
  verbs.assign(kListenerVerbs, kListenerVerbs + kListenerVerbCount);
  // RunWord's binary search compares with strcmp too; the two orders must stay the same or words
  // would be missed.
  std::sort(verbs.begin(), verbs.end(),
            [](const ListenerVerb& a, const ListenerVerb& b) { return std::strcmp(a.name, b.name) < 0; });
  menuNames = MenuNamesByName();
  MenuNameById(0);  // the first connection builds the id-sorted copy
  ListenerConnRegister(this);
}

void ListenerConn::RunWord(const char* word) {
  auto it = std::lower_bound(verbs.begin(), verbs.end(), word,
                             [](const ListenerVerb& v, const char* w) { return std::strcmp(v.name, w) < 0; });
  if (it == verbs.end() || std::strcmp(it->name, word) != 0) {
    SendWord("BADCMD");
    return;
  }
  switch (it->kind) {
    case VERB_CONST:
      PushInt(it->code);
      break;
    case VERB_CONN:
      // Group verbs are picked out first, since they may have to take or release the hand-off
      // around the call.
      if (ListenerOpensGroup(it->code) || ListenerClosesGroup(it->code))
        RunGroupVerb(it->code);
      else if (ListenerVerbShared(it->code) && ListenerLockHolder() != this)
        RunOnUiThread(*this, it->code);
      else
        ListenerExecute(this, CurrentListenerHost().Document(), it->code);
      break;
    default:
      if (ListenerOpensGroup(it->code) || ListenerClosesGroup(it->code))
        RunGroupVerb(it->code);
      else
        RunOnUiThread(*this, it->code);
      break;
  }
}

// A group opened by this connection holds the hand-off, as "LOCK" does, until
// it is accepted or cancelled: the user's commands cannot open a group inside
// it, nor the client's values land in the user's.
void ListenerConn::RunGroupVerb(int32_t code) {
  // Read before the verb runs, because the verb changes these flags. An opening verb inside an
  // open group is not counted as opening, so the hand-off is not taken a second time.
  const bool opening = ListenerOpensGroup(code) && !sceneGroup && !prefGroup;
  if (opening) {
    ListenerLock(*this);
    if (ListenerLockHolder() != this) {  // the client went away while it waited
      SendWord("BADCMD");
      return;
    }
  }
  // The preference store's verbs run here: the group holds the hand-off.
  const bool prefs = code == LVERB_BEGINP || code == LVERB_ACCEPTP;
  if (prefs && ListenerLockHolder() == this)
    ListenerExecute(this, CurrentListenerHost().Document(), code);
  else
    RunOnUiThread(*this, code);
  // Three outcomes follow: a group was opened and keeps the hand-off, the opening was refused and
  // gives it back, or the last open group ended and releases what groupLocked recorded. While
  // either the scene or the preference group remains open, the hand-off stays.
  const bool open = sceneGroup || prefGroup;
  if (opening && open) {
    groupLocked = true;
  } else if (opening) {
    ListenerUnlock(*this);  // refused
  } else if (!open && groupLocked) {
    groupLocked = false;
    ListenerUnlock(*this);
  }
}

// ---- the stack ----

void ListenerConn::PushValue(ListenerValue* v, size_t bytes) {
  // Takes ownership of v in every case: past either bound the entry is deleted and the client gets
  // "BADARG". The byte count passed in must equal the text's size, because Pop subtracts that size
  // again.
  if (stack.Count() >= kListenerMaxStack || textBytes_ + static_cast<int64_t>(bytes) > kListenerMaxText) {
    delete v;
    BadArg();
    return;
  }
  textBytes_ += static_cast<int64_t>(bytes);
  stack.Append(v);
}

void ListenerConn::PushInt(int32_t x) {
  auto* v = new ListenerValue;
  v->kind = LV_INT;
  v->intValue = x;
  PushValue(v, 0);
}

void ListenerConn::PushDouble(double x) {
  auto* v = new ListenerValue;
  v->kind = LV_DBL;
  v->dblValue = x;
  PushValue(v, 0);
}

void ListenerConn::PushString(const char* text, size_t len) {
  auto* v = new ListenerValue;
  v->kind = LV_STR;
  // A null text gives an empty entry whatever len says. Zero bytes within len are kept, unlike in
  // the overload that measures with strlen.
  if (text) v->text.assign(text, len);
  PushValue(v, v->text.size());
}

void ListenerConn::PushString(const char* text) { PushString(text, text ? std::strlen(text) : 0); }

void ListenerConn::PushWindow(void* handle) {
  auto* v = new ListenerValue;
  v->kind = LV_WND;
  v->window = handle;
  PushValue(v, 0);
}

void ListenerConn::PushMenu(void* handle) {
  auto* v = new ListenerValue;
  v->kind = LV_MENU;
  v->menu = handle;
  PushValue(v, 0);
}

const ListenerValue* ListenerConn::At(int32_t depth) const {
  if (depth < 1 || depth > stack.Count()) return nullptr;
  // Depth counts from the end: with 3 entries, depth 1 is index 2 and depth 3 is index 0.
  return stack[stack.Count() - depth];
}

int32_t ListenerConn::ArgInt(int32_t depth) {
  const ListenerValue* v = At(depth);
  // Kinds are not converted, so a double read as an integer is refused. The 0 returned then looks
  // like a real 0; only the reply tells them apart. The entry stays on the stack until the verb
  // pops it.
  if (!v || v->kind != LV_INT) return BadArg(), 0;
  return v->intValue;
}

double ListenerConn::ArgDouble(int32_t depth) {
  const ListenerValue* v = At(depth);
  if (!v || v->kind != LV_DBL) return BadArg(), 0.0;
  return v->dblValue;
}

std::string ListenerConn::ArgString(int32_t depth) {
  const ListenerValue* v = At(depth);
  if (!v || v->kind != LV_STR) return BadArg(), std::string();
  return v->text;
}

void* ListenerConn::ArgWindow(int32_t depth) {
  const ListenerValue* v = At(depth);
  if (!v || v->kind != LV_WND) return BadArg(), nullptr;
  return v->window;
}

void* ListenerConn::ArgMenu(int32_t depth) {
  const ListenerValue* v = At(depth);
  if (!v || v->kind != LV_MENU) return BadArg(), nullptr;
  return v->menu;
}

int32_t ListenerConn::TopKind() {
  // 0 is none of the entry kinds, so a caller can tell an empty stack from the result.
  if (stack.Count() == 0) return BadArg(), 0;
  return stack[stack.Count() - 1]->kind;
}

void ListenerConn::Pop(int32_t n) {
  if (n <= 0) return;
  int32_t c = stack.Count();
  // Asking for more than there is empties the stack: n = 5 with 3 entries keeps 0.
  const int32_t keep = n >= c ? 0 : c - n;
  while (c > keep) {
    ListenerValue* v = stack[--c];
    textBytes_ -= static_cast<int64_t>(v->text.size());
    delete v;
  }
  stack.SetCount(keep);
}

// ---- replies ----

void ListenerConn::SendInt(int32_t v) {
  char buf[32];
  // Each reply ends in a space, which separates it from the next one on the line.
  std::snprintf(buf, sizeof buf, "%d ", v);
  out_ += buf;
}

void ListenerConn::SendDouble(double v) {
  char buf[256];
  // Scientific form with 15 decimals: 0.1 is sent as 1.000000000000000e-01.
  std::snprintf(buf, sizeof buf, "%.15le ", v);
  out_ += buf;
}

void ListenerConn::SendWord(const char* text) {
  const char* t = text ? text : "";
  // Words are cut at 1023 bytes; null sends just the separating space.
  out_.append(t, std::min<size_t>(std::strlen(t), 1023));
  out_ += ' ';
}

void ListenerConn::SendQuoted(const char* text, size_t len) {
  out_ += '"';
  size_t between = 0;
  // The bound counts bytes as written, so an escaped character uses two: a"b takes four bytes
  // between the quotes.
  for (size_t i = 0; text && i < len && between < static_cast<size_t>(kListenerQuotedMax); ++i) {
    const char c = text[i];
    switch (c) {
      case '"': out_ += "\\\"", between += 2; break;
      case '\\': out_ += "\\\\", between += 2; break;
      case '\b': out_ += "\\b", between += 2; break;
      case '\n': out_ += "\\n", between += 2; break;
      default: out_ += c, between += 1; break;
    }
  }
  out_ += "\" ";
}

void ListenerConn::SendQuoted(const char* text) { SendQuoted(text, text ? std::strlen(text) : 0); }

void ListenerConn::SendLineEnd() { out_ += "\r\n"; }

bool ListenerConn::Flush() {
  if (out_.empty() || !socketRec || socketRec->socket < 0) return true;  // without a socket it collects
  // Once the peer is gone nothing more is sent, but the output is still cleared below, so replies
  // to a dead client do not pile up.
  bool ok = !peerGone;
  if (ok) {
    ok = SendRaw(socketRec->socket, out_.data(), out_.size());
    if (!ok) {
      peerGone = true;
      shutdown(socketRec->socket, SHUT_RDWR);  // the connection's receive ends
    }
  }
  out_.clear();
  return ok;
}

bool ListenerPeerClosed(int socket) {
  if (socket < 0) return false;
  // A peek would see bytes the peer sent before it closed and take it as
  // alive: the end of its sending shows as a hang-up of the read side.
  pollfd p{socket, POLLRDHUP, 0};
  int n;
  // A zero timeout makes poll return at once; a call interrupted by a signal is simply repeated.
  do n = poll(&p, 1, 0);
  while (n < 0 && errno == EINTR);
  if (n < 0) return true;
  // Hang-up, error and invalid-descriptor flags are reported without being asked for; n = 0 means
  // that none of these has happened.
  return n > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// ---- rows by name ----

namespace {

bool NameIs(SceneDoc& doc, int32_t table, int32_t row, int32_t attr, const std::string& name) {
  // The type is checked before the string is read, so a row without a string name never matches.
  // Case is ignored in the comparison.
  if (doc.GetSafeType(table, row, attr) != DT_STR) return false;
  Str s;
  doc.GetString(s, table, row, attr);
  return strcasecmp(s.Text(), name.c_str()) == 0;
}

// cameras narrows the search: 1 accepts only camera rows, 0 only the others, and a negative value
// any row. An object is a camera when its parent is itself, as row 4 with parent 4. Among equal
// names the lowest row wins.
int32_t FindInTable(SceneDoc& doc, int32_t table, int32_t attr, const std::string& name, int32_t cameras) {
  const int32_t n = doc.GetSafeCount(table);
  for (int32_t r = 0; r < n; ++r) {
    if (cameras >= 0) {
      const bool isCam = doc.GetSafeType(table, r, OBJ_PARENT) == DT_INT && doc.GetInt(table, r, OBJ_PARENT) == r;
      if (isCam != (cameras == 1)) continue;
    }
    if (NameIs(doc, table, r, attr, name)) return r;
  }
  return -1;
}

// The trackers listed in an object's tracker list.
int32_t FindObjectTracker(SceneDoc& doc, int32_t object, const std::string& name) {
  if (object < 0 || object >= TableRows(doc, A_OBJECT)) return -1;
  if (ObjectRow(doc, object).Type(OBJ_TRACKERS) != DT_LIS) return -1;
  const int32_t n = ObjectRow(doc, object).TrackerCount();
  const int32_t trackers = TableRows(doc, A_TRACKER);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t t = ObjectRow(doc, object).Tracker(i);
    // A list entry outside the tracker table is skipped. The result is the tracker's row, not its
    // place in the list.
    if (t >= 0 && t < trackers && NameIs(doc, A_TRACKER, t, TRACKER_NAME, name)) return t;
  }
  return -1;
}

}  // namespace

int32_t ListenerConn::PopItemByName(SceneDoc& doc) {
  // Both strings are copies, so they outlive the Pop at the end. Type words match by exact case,
  // names do not. An unknown word still pops two entries and gives -1.
  const std::string word = ArgString(1);
  const std::string name = ArgString(2);
  int32_t found = -1;
  int32_t pops = 2;
  if (word == "TRK") {
    found = FindInTable(doc, A_TRACKER, TRACKER_NAME, name, -1);
  } else if (word == "TRKCUR") {
    found = FindObjectTracker(doc, doc.activeObject, name);
  } else if (word == "TRKOBJ") {
    pops = 3;
    found = FindObjectTracker(doc, ArgInt(3), name);
  } else if (word == "OBJ") {
    found = FindInTable(doc, A_OBJECT, OBJ_NAME, name, -1);
  } else if (word == "MOBJ") {
    found = FindInTable(doc, A_OBJECT, OBJ_NAME, name, 0);
  } else if (word == "CAM") {
    found = FindInTable(doc, A_OBJECT, OBJ_NAME, name, 1);
  } else if (word == "PHASE") {
    found = FindInTable(doc, A_PHASE, 0, name, -1);
  } else if (word == "MESH") {
    found = FindInTable(doc, A_MESH, MESH_NAME, name, -1);
  } else if (word == "LIGHT") {
    found = FindInTable(doc, A_LITE, LITE_NAME, name, -1);
  } else if (word == "EXTRA") {
    found = FindInTable(doc, A_EXTRA, EXTRA_NAME, name, -1);
  } else if (word == "STOREPREP") {
    found = FindInTable(doc, A_PREPSET, PREPSET_NAME, name, -1);
  } else if (word == "SPLINE") {
    found = FindInTable(doc, A_SPLINE, SPLINE_NAME, name, -1);
  } else if (word == "NOTE") {
    const int32_t n = doc.GetSafeCount(A_NOTE);
    for (int32_t r = 0; r < n && found < 0; ++r) {
      if (doc.GetSafeType(A_NOTE, r, NOTE_NUMBER) != DT_INT) continue;
      char text[32];
      // Notes are matched by a name built from their number: number 12 answers to "Note12" or
      // "note12".
      std::snprintf(text, sizeof text, "Note%d", doc.GetInt(A_NOTE, r, NOTE_NUMBER));
      if (strcasecmp(text, name.c_str()) == 0) found = r;
    }
  }
  Pop(pops);
  return found;
}
