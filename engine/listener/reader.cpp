#include "listener/reader.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "listener/server.h"

namespace {

constexpr char LF = 0x0A, CR = 0x0D, BS = 0x08, TAB = 0x09, QUOTE = '"', BACKSLASH = '\\';

// Replies go out at the end of each received block (and before a verb that
// waits), or sooner once this much is collected.
constexpr size_t kFlushBytes = 65536;

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

int32_t ListenerTokenInt(const char* token) {
  errno = 0;
  const long long v = std::strtoll(token, nullptr, 10);
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

ListenerReader::ListenerReader(std::string pin, std::function<bool(bool)> gate)
    : pin_(std::move(pin)), gate_(std::move(gate)), pinPhase_(!pin_.empty()) {
  tok_.reserve(kListenerTokenMax);
}

void ListenerReader::EndToken(ListenerConn& conn) {
  open_ = false;
  const char* t = tok_.c_str();  // a zero byte ends the token, as in a C text
  if (IsLetter(t[0])) {
    conn.RunWord(t);
  } else if (std::strchr(t, '.')) {
    conn.PushDouble(std::strtod(t, nullptr));
  } else {
    conn.PushInt(ListenerTokenInt(t));
  }
  tok_.clear();
}

bool ListenerReader::Feed(ListenerConn& conn, const char* data, size_t n) {
  size_t i = 0;
  while (pinPhase_ && i < n) {
    const char c = data[i++];
    if (c == CR) continue;
    if (c == BS && !tok_.empty()) {
      tok_.pop_back();
      continue;
    }
    if (c == LF) {
      bool ok = ListenerPinEqual(tok_, pin_);
      tok_.clear();
      if (gate_) ok = gate_(ok);
      if (!ok) return false;
      pinPhase_ = false;
      break;
    }
    if (tok_.size() < static_cast<size_t>(kListenerTokenMax)) tok_ += c;
  }
  for (; i < n; ++i) {
    const char c = data[i];
    if (!open_) {
      if (c == LF) {
        conn.SendLineEnd();
        if (conn.Output().size() >= kFlushBytes) conn.Flush();
      } else if (c != BS && c != TAB && c != CR && c != ' ') {
        open_ = true;
        escape_ = false;
        tok_.assign(1, c);
      }
      continue;
    }
    if (tok_[0] != QUOTE) {  // a word or a number
      if (c == BS) {
        tok_.pop_back();
        if (tok_.empty()) open_ = false;
      } else if (c == TAB || c == LF || c == CR || c == ' ') {
        EndToken(conn);
        if (c == LF) conn.SendLineEnd();
        if (conn.Output().size() >= kFlushBytes) conn.Flush();
      } else if (tok_.size() < static_cast<size_t>(kListenerTokenMax)) {
        tok_ += c;
      }
      continue;
    }
    // A text.
    if (c == QUOTE && escape_) {
      tok_.back() = QUOTE;
      escape_ = false;
      continue;
    }
    if (c == QUOTE) {
      conn.PushString(tok_.c_str() + 1);
      tok_.clear();
      open_ = false;
      if (conn.Output().size() >= kFlushBytes) conn.Flush();
      continue;
    }
    if (escape_) {
      escape_ = false;
      if (c == BACKSLASH) continue;  // two leave one
      if (c == 'b') {
        tok_.back() = BS;
        continue;
      }
      if (c == 'n') {
        tok_.back() = LF;
        continue;
      }
    }
    if (c == BACKSLASH) {
      if (tok_.size() < static_cast<size_t>(kListenerTokenMax)) {
        tok_ += c;
        escape_ = true;
      }
    } else if (c == BS) {
      tok_.pop_back();
      if (tok_.empty()) open_ = false;
    } else if (tok_.size() < static_cast<size_t>(kListenerTokenMax)) {
      tok_ += c;
    }
  }
  conn.Flush();
  return true;
}
