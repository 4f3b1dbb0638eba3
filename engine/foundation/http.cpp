#include "foundation/http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kReceiveStep = 1048576;
constexpr int32_t kDownloadPiece = 1024;

void Log(HttpClient& c, const char* line) {
  if (c.log) c.log(line);
}

void CloseSocket(HttpClient& c) {
  if (c.socket >= 0) {
    shutdown(c.socket, SHUT_RDWR);
    close(c.socket);
  }
  c.socket = -1;
}

bool SendText(HttpClient& c, const char* text, size_t len) {
  size_t chunk = c.sendChunk > 0 ? static_cast<size_t>(c.sendChunk) : 1024;
  while (len > 0) {
    size_t n = len < chunk ? len : chunk;
    ssize_t r = send(c.socket, text, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    text += r;
    len -= static_cast<size_t>(r);
  }
  return true;
}

bool SendText(HttpClient& c, const std::string& s) { return SendText(c, s.data(), s.size()); }

// One line up to and with its LF; false on a receive error, a line that does
// not fit the buffer, or the end of the connection before any byte.
bool ReadLine(HttpClient& c, std::string& line) {
  line.clear();
  for (;;) {
    char ch;
    ssize_t r = recv(c.socket, &ch, 1, 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return false;
    if (r == 0) return true;  // the peer closed: what was read is the line
    line += ch;
    if (ch == '\n') return true;
    if (static_cast<int32_t>(line.size()) >= kHttpLineBuffer - 1) return false;
  }
}

// The first two white-space separated words of a line.
void TwoWords(const std::string& line, std::string& a, std::string& b) {
  a.clear();
  b.clear();
  size_t i = 0, n = line.size();
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; };
  while (i < n && blank(line[i])) ++i;
  while (i < n && !blank(line[i])) a += line[i++];
  while (i < n && blank(line[i])) ++i;
  while (i < n && !blank(line[i])) b += line[i++];
}

// A decimal length of digits only, at most limit; -1 otherwise.
int64_t ParseLength(const std::string& word, int64_t limit) {
  if (word.empty()) return -1;
  int64_t v = 0;
  for (char ch : word) {
    if (ch < '0' || ch > '9') return -1;
    v = v * 10 + (ch - '0');
    if (v > limit) return limit + 1;
  }
  return v;
}

// Status line and headers; the last Content-length seen (capped at limit + 1),
// or -1 for none, a status outside 2xx, or a line that failed.
int64_t ReadHeaders(HttpClient& c, int64_t limit) {
  std::string line, a, b;
  if (!ReadLine(c, line)) return -1;
  TwoWords(line, a, b);
  int64_t status = ParseLength(b, 999);
  if (status < 200 || status > 299) return -1;
  int64_t length = -1;
  for (;;) {
    if (!ReadLine(c, line)) return -1;
    if (line.empty() || line[0] == '\r' || line[0] == '\n') break;
    TwoWords(line, a, b);
    if (strcasecmp(a.c_str(), "Content-length:") == 0) length = ParseLength(b, limit);
  }
  return length;
}

// Receives up to n bytes; the number received, or 0 on an error.
int64_t Receive(HttpClient& c, char* buf, int64_t n) {
  int64_t got = 0;
  while (got < n) {
    int64_t want = n - got < kReceiveStep ? n - got : kReceiveStep;
    ssize_t r = recv(c.socket, buf + got, static_cast<size_t>(want), 0);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return 0;
    if (r == 0) break;
    got += r;
  }
  return got;
}

bool SendRequest(HttpClient& c, const char* method, const char* path, const char* host, const char* extra) {
  std::string s = std::string(method) + " /" + (path ? path : "") + " HTTP/1.0\r\n";
  if (!SendText(c, s)) return false;
  if (!SendText(c, std::string("Host: ") + host + "\r\n")) return false;
  if (!SendText(c, std::string("User-Agent: ") + kHttpUserAgent + "\r\n")) return false;
  if (c.authorization) Log(c, "Credentials are not sent over plain HTTP");
  if (extra && !SendText(c, std::string(extra) + "\r\n")) return false;
  return true;
}

// Reads the head and a body of at most limit bytes into a new text.
char* ReadBody(HttpClient& c, int64_t limit) {
  int64_t len = ReadHeaders(c, limit);
  if (len < 0 || len > limit) return nullptr;
  char* buf = static_cast<char*>(std::malloc(static_cast<size_t>(len) + 1));
  if (!buf) return nullptr;
  if (len > 0 && Receive(c, buf, len) != len) {
    std::free(buf);
    return nullptr;
  }
  buf[len] = 0;
  return buf;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

void ReleaseHttpClient(HttpClient& client) {
  std::free(client.authorization);
  client.authorization = nullptr;
}

bool HttpConnect(HttpClient& c, const char* host) {
  c.socket = -1;
  if (!host || !*host) return false;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  sockaddr_in addr;
  std::memcpy(&addr, found->ai_addr, sizeof addr);
  freeaddrinfo(found);
  addr.sin_port = htons(static_cast<uint16_t>(c.port));
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
  if (s < 0) return false;
  if (c.connectTimeoutMs <= 0) {
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      close(s);
      return false;
    }
    c.socket = s;
    return true;
  }
  int flags = fcntl(s, F_GETFL, 0);
  fcntl(s, F_SETFL, flags | O_NONBLOCK);
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) {
      close(s);
      return false;
    }
    pollfd p{s, POLLOUT, 0};
    int r = poll(&p, 1, c.connectTimeoutMs);
    int err = 0;
    socklen_t el = sizeof err;
    if (r != 1 || (p.revents & (POLLERR | POLLHUP)) || getsockopt(s, SOL_SOCKET, SO_ERROR, &err, &el) != 0 || err) {
      close(s);
      return false;
    }
  }
  fcntl(s, F_SETFL, flags);
  c.socket = s;
  return true;
}

char* HttpPost(HttpClient& c, const char* path, const char* body, const char* host, const char* contentType) {
  if (!HttpConnect(c, host)) return nullptr;
  size_t len = body ? std::strlen(body) : 0;
  char* result = nullptr;
  std::string type = contentType ? contentType : "application/x-www-form-urlencoded";
  if (SendRequest(c, "POST", path, host, nullptr) && SendText(c, "Content-Type: " + type + "\r\n") &&
      SendText(c, "Content-Length: " + std::to_string(len) + "\r\n") && SendText(c, "\r\n", 2) &&
      SendText(c, body ? body : "", len) && SendText(c, "\r\n", 2))
    result = ReadBody(c, kHttpMaxReply);
  CloseSocket(c);
  return result;
}

char* HttpGet(HttpClient& c, const char* path, const char* host, const char* extraHeader) {
  if (!HttpConnect(c, host)) return nullptr;
  char* result = nullptr;
  if (SendRequest(c, "GET", path, host, extraHeader) && SendText(c, "\r\n", 2)) result = ReadBody(c, kHttpMaxReply);
  CloseSocket(c);
  return result;
}

bool HttpDownload(HttpClient& c, const char* path, const char* target, const char* host) {
  auto start = std::chrono::steady_clock::now();
  c.rate = 0;
  if (!HttpConnect(c, host)) return false;
  bool ok = false;
  int64_t len = -1;
  if (SendRequest(c, "GET", path, host, nullptr) && SendText(c, "\r\n", 2)) len = ReadHeaders(c, kHttpMaxDownload);
  std::string tmp = std::string(target) + ".tmp";
  FILE* f = nullptr;
  if (len >= 0 && len <= kHttpMaxDownload) {
    std::remove(target);
    f = std::fopen(tmp.c_str(), "wb");
  }
  if (f) {
    char piece[kDownloadPiece];
    int64_t got = 0;
    bool failed = false;
    while (got < len) {
      int64_t want = len - got < kDownloadPiece ? len - got : kDownloadPiece;
      if (Receive(c, piece, want) != want || std::fwrite(piece, 1, static_cast<size_t>(want), f) != static_cast<size_t>(want)) {
        failed = true;
        break;
      }
      got += want;
    }
    if (std::fclose(f) != 0) failed = true;
    char line[512];
    double secs = Seconds(start);
    if (failed) {
      std::snprintf(line, sizeof line, "Download failed after %.1f sec, %.2f MB transferred of %.2f MB", secs,
                    static_cast<double>(got) / 1e6, static_cast<double>(len) / 1e6);
      Log(c, line);
    } else {
      c.rate = static_cast<double>(len) / (secs > 0 ? secs : 1e-9);
      const char* name = std::strrchr(target, '/');
      if (!name) name = std::strrchr(target, '\\');
      name = name ? name + 1 : target;
      if (c.rate > 1e6)
        std::snprintf(line, sizeof line, "Download complete. %.1lf sec, %.2lf MByte/sec for %s", secs, c.rate / 1e6, name);
      else
        std::snprintf(line, sizeof line, "Download complete. %.1lf sec, %.1lf KByte/sec for %s", secs, c.rate / 1e3, name);
      Log(c, line);
      if (std::rename(tmp.c_str(), target) != 0) {
        std::string msg = "Couldn't move " + tmp + " to " + target + "!, download failed.";
        Log(c, msg.c_str());
      } else {
        ok = true;
      }
    }
  }
  CloseSocket(c);
  return ok;
}

void UrlEncode(const char* text, Str& out) {
  std::string s;
  char hex[4];
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    unsigned char ch = *p;
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '.' ||
        ch == '_') {
      s += static_cast<char>(ch);
    } else if (ch == ' ') {
      s += '+';
    } else {
      std::snprintf(hex, sizeof hex, "%%%02X", ch);
      s += hex;
    }
  }
  out.Append(s.c_str());
}

namespace {
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}

int32_t Base64Encode(const uint8_t* b, int32_t count, char* out) {
  int32_t o = 0;
  int32_t i = 0;
  for (; i + 2 < count; i += 3) {
    uint32_t v = (uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8) | b[i + 2];
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  if (count - i == 2) {
    uint32_t v = (uint32_t{b[i]} << 16) | (uint32_t{b[i + 1]} << 8);
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = '=';
  } else if (count - i == 1) {
    uint32_t v = uint32_t{b[i]} << 16;
    out[o++] = kAlphabet[v >> 18];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = '=';
    out[o++] = '=';
  }
  out[o] = 0;
  return o;
}

void Base64EncodeLines(const uint8_t* bytes, int32_t count, Str& out) {
  std::string s;
  char group[8];
  for (int32_t i = 0; i < count; i += 48) {
    int32_t n = count - i < 48 ? count - i : 48;
    for (int32_t k = 0; k < n; k += 3) {
      Base64Encode(bytes + i + k, n - k < 3 ? n - k : 3, group);
      s += group;
    }
    s += "\r\n";
  }
  out.Append(s.c_str());
}

uint8_t* Base64Decode(const char* text, int32_t& count) {
  count = 0;
  size_t len = text ? std::strlen(text) : 0;
  uint8_t* out = static_cast<uint8_t*>(std::malloc((len + 3) / 4 * 3 + 1));
  if (!out) return nullptr;
  uint32_t acc = 0;
  int32_t have = 0, n = 0;
  for (size_t i = 0; i < len; ++i) {
    char ch = text[i];
    const char* at = ch ? std::strchr(kAlphabet, ch) : nullptr;
    if (at) {
      acc = (acc << 6) | static_cast<uint32_t>(at - kAlphabet);
      if (++have == 4) {
        out[n++] = static_cast<uint8_t>(acc >> 16);
        out[n++] = static_cast<uint8_t>(acc >> 8);
        out[n++] = static_cast<uint8_t>(acc);
        acc = 0;
        have = 0;
      }
    } else if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
    } else if (ch == '=') {
      if (have == 2) {
        out[n++] = static_cast<uint8_t>(acc >> 4);
        break;
      }
      if (have == 3) {
        out[n++] = static_cast<uint8_t>(acc >> 10);
        out[n++] = static_cast<uint8_t>(acc >> 2);
        break;
      }
    } else {
      std::free(out);
      return nullptr;
    }
  }
  count = n;
  return out;
}
