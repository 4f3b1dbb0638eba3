// The token reader of a connection: the PIN line, then words, numbers and
// quoted texts, kept across received blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "listener/conn.h"

class ListenerReader {
 public:
  // pin: the line that opens the command phase; empty starts in it. gate,
  // when given, has the last word on a PIN line: it gets whether the line was
  // right and answers whether the connection goes on.
  explicit ListenerReader(std::string pin, std::function<bool(bool)> gate = nullptr);
  // Reads one received block; false when the connection is to end (a wrong
  // PIN). Words run through conn.RunWord; replies collect in conn and are
  // flushed after each word and line end.
  bool Feed(ListenerConn& conn, const char* data, size_t n);
  bool Authenticated() const { return !pinPhase_; }

 private:
  void EndToken(ListenerConn& conn);

  std::string pin_;
  std::function<bool(bool)> gate_;
  bool pinPhase_;
  std::string tok_;       // the PIN line, or the open token
  bool open_ = false;     // a token is open
  bool escape_ = false;   // a backslash in a text is pending
};

// The integer of a number token, as atoi reads it, clamped to 32 bits.
int32_t ListenerTokenInt(const char* token);
