// A small blocking HTTP/1.0 client: one request per connection, replies read
// by their Content-Length; and the form and base64 encoders its callers need.
// Plain HTTP only: credentials are never sent over it. A client must not be
// used by two threads at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/str.h"

struct HttpClient {
  int socket = -1;
  int32_t sendChunk = 1024;      // largest piece handed to one send call
  char* authorization = nullptr; // "Basic" credentials (C heap); never sent over plain HTTP
  double rate = 0;               // bytes per second of the last completed download
  int32_t connectTimeoutMs = 0;  // 0: blocking connect
  int32_t port = 80;
  // Receives the download's log lines (and the note about dropped
  // credentials); null: they are dropped.
  std::function<void(const char*)> log;
};

// Limits of a reply body.
constexpr int64_t kHttpMaxReply = 104857600;
constexpr int64_t kHttpMaxDownload = 2097152000;
// A reply's status and header lines are read into a buffer of this size; a
// longer line fails the request.
constexpr int32_t kHttpLineBuffer = 256;
constexpr const char* kHttpUserAgent = "ZentrovueUpdate/1.0";

// Frees the authorization text.
void ReleaseHttpClient(HttpClient& client);

// True when connected to the host's first IPv4 address on the client's port.
bool HttpConnect(HttpClient& client, const char* host);
// The reply body as a new NUL-terminated text (release with free), or null.
// The path is given without its leading "/".
char* HttpPost(HttpClient& client, const char* path, const char* body, const char* host, const char* contentType);
char* HttpGet(HttpClient& client, const char* path, const char* host, const char* extraHeader);
// Fetches into target through target + ".tmp"; true when the file is in place.
bool HttpDownload(HttpClient& client, const char* path, const char* target, const char* host);

// Appends the form encoding of text: letters, digits, "-", "." and "_" stay,
// a space becomes "+", every other byte "%XX".
void UrlEncode(const char* text, Str& out);
// Writes the base64 encoding and its NUL into out (at least
// 4 * ceil(count / 3) + 1 bytes); answers its length.
int32_t Base64Encode(const uint8_t* bytes, int32_t count, char* out);
// Appends the encoding in lines of 64 characters, each ended by CR LF.
void Base64EncodeLines(const uint8_t* bytes, int32_t count, Str& out);
// The decoded bytes (release with free) and their count; white space is
// skipped; null and count 0 for any other character outside the alphabet.
uint8_t* Base64Decode(const char* text, int32_t& count);
