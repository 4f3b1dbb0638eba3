// The remote-control listener: a TCP server on 127.0.0.1. A client sends the
// PIN line, then lines of words, numbers and quoted texts that run on its
// connection's value stack; every input line is answered with "\r\n".
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "listener/conn.h"

// Bounds of one listener: logged-in connections, and connections still
// waiting for their PIN line (at the bound a new one takes the place of the
// one that has waited longest with nothing sent; none whose PIN line has come).
constexpr int32_t kListenerMaxConnections = 64;
constexpr int32_t kListenerMaxUnauthenticated = 8;
constexpr int32_t kListenerPinSeconds = 10;    // for the PIN line to end
constexpr int32_t kListenerSendSeconds = 30;   // a send blocked this long ends the connection

struct ListenerServer {
  int socket = -1;
  std::string pin;
  std::mutex lock;                        // guards the two below
  int32_t connections = 0;                // logged in
  std::vector<ListenerSocket*> waiting;   // not yet logged in, oldest first
};

// Starts a listener on 127.0.0.1 at port (0: a free port); false when the PIN
// is empty or the socket cannot be bound (the reason in the error log unless
// reportBind is false).
bool StartListener(int32_t port, const char* pin, bool reportBind = true);
// The port of the most recently started listener; 0 while none runs.
int32_t ListenerPort();
// The PIN of the most recently started listener.
std::string ListenerPin();

// The connection loop of one accepted socket; returns when it ends.
void ServeConnection(ListenerSocket* rec);
// Frees a connection after its loop: the hand-off back, the stack, the socket.
void DestroyConnection(ListenerSocket* rec);

// Sends all bytes; false when a send fails or stays blocked past its timeout.
bool SendRaw(int socket, const char* text, size_t len);
bool SendRaw(int socket, const char* text);

// Equal texts, in time that depends only on their lengths.
bool ListenerPinEqual(const std::string& a, const std::string& b);

// Threads serving connections now (all listeners); for tests.
int32_t ListenerConnectionThreads();
