/*
 * Reads movie frames from a local server process, which it starts when none takes the connection.
 * Open and Reconnect both go through Connect, which finds or launches the server, runs the
 * handshake and sends the open request; ReadFrame then sends a frame number and collects the rows.
 * A transfer that breaks off closes the socket, and the next ReadFrame connects again under the
 * remembered name and checks that size and frame count are unchanged. Shared by all readers of the
 * process are the connection lock, the number of the last server launched and the note of a server
 * that stayed silent.
 */
#include "movie/moviesrv_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "foundation/procio.h"
#include "imageio/advrdr.h"
#include "imageio/options.h"
#include "movie/avmovie.h"
#include "movie/moviesrv.h"

extern char** environ;

namespace {

std::mutex gConnectLock;  // one connection set up at a time
// 0 until this process has launched a server; EndStalledServer goes by it.
std::atomic<pid_t> gLastPid{0};

int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1, buffer = 8 << 20;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  return fd;
}

// 1500 ms becomes 1 s and 500000 microseconds.
void SetTimeout(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The image-server client's reply time, shared by the movie server.
int ReplyMs() {
  const int ms = CurrentImageServerSettings().replyMs;
  return ms > 0 ? ms : 60000;
}

// kClosed stands for socket errors as well as for a peer that closed.
enum class Io { kDone, kClosed, kLate };
using Clock = std::chrono::steady_clock;

// Waits until fd is ready for events or the deadline passed.
Io WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    // Worked out anew each round, so interrupted polls do not stretch the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Io::kLate;
    pollfd p{fd, events, 0};
    // The cap keeps the wait within an int; when poll returns 0 the loop goes round and the test
    // of left decides.
    const int r = poll(&p, 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return Io::kClosed;
    if (r > 0) return Io::kDone;
  }
}

// The whole of n bytes by the deadline.
Io RecvBy(int fd, void* p, size_t n, Clock::time_point deadline) {
  char* c = static_cast<char*>(p);
  while (n > 0) {
    const Io w = WaitFor(fd, POLLIN, deadline);
    if (w != Io::kDone) return w;
    // Does not block even if the readiness poll reported is gone, since a blocking recv could
    // outlast the deadline.
    const ssize_t k = recv(fd, c, n, MSG_DONTWAIT);
    if (k < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (k <= 0) return Io::kClosed;
    c += k;
    n -= static_cast<size_t>(k);
  }
  return Io::kDone;
}

// What arrives first, at most n bytes; 0 when closed or late.
size_t RecvSome(int fd, void* p, size_t n, Clock::time_point deadline) {
  for (;;) {
    if (WaitFor(fd, POLLIN, deadline) != Io::kDone) return 0;
    const ssize_t k = recv(fd, p, n, MSG_DONTWAIT);
    if (k < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return k > 0 ? static_cast<size_t>(k) : 0;
  }
}

Io SendBy(int fd, const void* p, size_t n, Clock::time_point deadline) {
  const char* c = static_cast<const char*>(p);
  while (n > 0) {
    const Io w = WaitFor(fd, POLLOUT, deadline);
    if (w != Io::kDone) return w;
    // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE, which by default
    // ends the process.
    const ssize_t k = send(fd, c, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (k <= 0) return Io::kClosed;
    c += k;
    n -= static_cast<size_t>(k);
  }
  return Io::kDone;
}

// A server that let a handshake pass without a word: reads do not ask it again
// until the reply time has passed since; a handshake that succeeds forgets it.
std::mutex gSilentLock;
// 0 means no silent server is known. Only one port is remembered, the latest.
int gSilentPort = 0;
Clock::time_point gSilentSince;

// An answer on one port leaves a note about another port in place.
void NoteSilent(int port, bool silent) {
  std::lock_guard<std::mutex> lock(gSilentLock);
  if (silent) {
    gSilentPort = port;
    gSilentSince = Clock::now();
  } else if (gSilentPort == port) {
    gSilentPort = 0;
  }
}

// Whether the server on port was silent within the last ms.
bool KnownSilent(int port, int ms) {
  std::lock_guard<std::mutex> lock(gSilentLock);
  return gSilentPort == port && Clock::now() - gSilentSince < std::chrono::milliseconds(ms);
}

int HandshakeMs(const MovieServerSettings& s) { return s.handshakeMs > 0 ? s.handshakeMs : 10000; }

// Ends the server this process started when it is still its living child (a
// reaped one's number may belong to another process by now).
void EndStalledServer() {
  const pid_t pid = gLastPid;
  // With WNOHANG, waitpid gives 0 only for a child that still runs; it gives the pid for one that
  // just ended, and -1 for one already reaped.
  if (pid <= 0 || waitpid(pid, nullptr, WNOHANG) != 0) return;
  EndProcess(pid, 0);
}

}  // namespace

bool ParseMovieOpenReply(const char* line, int32_t& w, int32_t& h, int32_t& count, double& rate, double& aspect,
                         int32_t& code) {
  // sscanf leaves fields it does not reach untouched, so a short line must find zeros there to be
  // refused. The server's "0 0 0 0 0 0" for a movie it cannot open fails the same test.
  w = h = count = code = 0;
  rate = aspect = 0;
  std::sscanf(line, "%d%d%d%lf%lf%d", &w, &h, &count, &rate, &aspect, &code);
  // The upper limits also bound what the caller allocates: a row is at most 16384 * 3 = 49152
  // bytes.
  return w > 0 && h > 0 && count > 0 && w <= kAvMaxSide && h <= kAvMaxSide && count <= kAvMaxFrames && rate != 0 &&
         aspect != 0;
}

// The secret is kept out of the argument list, which process listings show.
pid_t SpawnMovieServer(const char* program, int port, const std::string& secret) {
  return SpawnWithInput({program, "-l", std::to_string(port)}, secret);
}

// True means that a process was started, not that it listens; Connect finds that out by trying
// again.
bool LaunchMovieServer() {
  const MovieServerSettings s = CurrentMovieServerSettings();
  std::string secret;
  if (!LoadMovieSecret(s.keyFolder, secret)) return false;
  const pid_t pid = SpawnMovieServer(s.program.c_str(), s.port, secret);
  if (!pid) return false;
  gLastPid = pid;
  // Until it listens (a connection that is closed at once), or it ended, or 5 s.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < until) {
    // The child ended early, for example because the port was taken; this call also reaps it.
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    const int fd = ConnectTo(s.port);
    if (fd >= 0) {
      // The server sees this probe as a client that leaves during the handshake.
      close(fd);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

pid_t LastMovieServerPid() { return gLastPid; }

NetReader::~NetReader() { CloseSocket(); }

void NetReader::CloseSocket() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Returns a socket on which the movie is open and frames can be asked for, or -1. Results go to
// the caller's variables, so Reconnect can compare them with the members before it takes the
// socket over.
int NetReader::Connect(const std::string& name, int32_t& w, int32_t& h, int32_t& count, double& rate, double& aspect,
                       int32_t& code, bool* silent) {
  if (silent) *silent = false;
  const MovieServerSettings s = CurrentMovieServerSettings();
  std::string secret;
  if (!LoadMovieSecret(s.keyFolder, secret)) return -1;
  int fd = -1;
  // A server killed a moment ago may still take the connection and then drop
  // it: one more round, as after a failed connect. One that says nothing
  // within the handshake time gets none.
  for (int round = 0; round < 2 && fd < 0; ++round) {
    {
      // Held over both connecting and launching, so that threads that find no server do not each
      // start one. The handshake runs after it is released.
      std::lock_guard<std::mutex> lock(gConnectLock);
      for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        fd = ConnectTo(s.port);
        // Each of the first three failures launches a server and tries again; the fourth gives up.
        if (fd < 0 && (attempt == 3 || !LaunchMovieServer())) return -1;
      }
    }
    SetTimeout(fd, HandshakeMs(s));
    bool noGreeting = false, late = false;
    const bool proved = MovieClientHandshake(fd, secret, &noGreeting, &late);
    NoteSilent(s.port, late);
    if (!proved) {
      close(fd);
      fd = -1;
      if (silent) *silent = late;
      if (!noGreeting) return -1;  // a silent peer, or one without the secret
    }
  }
  if (fd < 0) return -1;
  const int replyMs = ReplyMs();
  // From here on the deadline is kept by poll and calls that do not block, so the socket's own
  // time-outs go.
  SetTimeout(fd, 0);
  std::string request;
  const ImageIoOptions opt = CurrentImageIoOptions();
  for (int i = 0; i < kReaderOrderSlots; ++i) {
    const int v = opt.readerOrder[i];
    // Each slot must take exactly one character, as the server cuts the name off by position; a
    // value such as 12 would push a digit into the name, so it is sent as 0.
    request += static_cast<char>('0' + (v >= 0 && v <= 9 ? v : 0));
  }
  request += name;
  request += '\n';
  char line[257];
  size_t got = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(replyMs);
  bool ok = SendBy(fd, request.data(), request.size(), deadline) == Io::kDone;
  // Nothing past the newline can be swallowed here, since the server sends no more until a frame
  // is asked for. A reply without a newline ends at 256 bytes, which leaves room for the
  // terminator.
  while (ok && got < 256 && (got == 0 || line[got - 1] != '\n')) {
    const size_t k = RecvSome(fd, line + got, 256 - got, deadline);
    if (k == 0) ok = false;
    else got += k;
  }
  if (ok && line[got - 1] == '\n') --got;
  line[got] = '\0';
  if (!ok || !ParseMovieOpenReply(line, w, h, count, rate, aspect, code)) {
    close(fd);
    return -1;
  }
  return fd;
}

int NetReader::Open(Str& name) {
  CloseSocket();
  // Cleared first, so that after a failed Open ReadFrame returns null instead of connecting to the
  // earlier movie.
  name_.clear();
  // A line break would end the request early, and the rest of the name would reach the server as a
  // frame request.
  if (name.Len() == 0 || std::strpbrk(name.Text(), "\r\n")) return 0;
  const int fd = Connect(name.Text(), width_, height_, count_, rate_, aspect_, kind_, nullptr);
  if (fd < 0) return 0;
  fd_ = fd;
  name_ = name.Text();
  row_.assign(static_cast<size_t>(width_) * 3, 0);
  LoadFrameMetadata(name.Text());
  return 1;
}

bool NetReader::Reconnect(Str* err) {
  const MovieServerSettings s = CurrentMovieServerSettings();
  const int replyMs = ReplyMs();
  // Without this, every frame read would wait out the whole handshake time on a server that hangs.
  // Open does not ask here and tries regardless.
  if (KnownSilent(s.port, replyMs)) {
    if (err)
      err->Format("the movie server gave no answer a moment ago; it is asked again %d s after that",
                  (replyMs + 999) / 1000);
    return false;
  }
  int32_t w = 0, h = 0, count = 0, code = 0;
  double rate = 0, aspect = 0;
  bool silent = false;
  const int fd = Connect(name_, w, h, count, rate, aspect, code, &silent);
  if (fd < 0) {
    if (err && silent)
      err->Format("the movie server gave no answer within %d s", (HandshakeMs(s) + 999) / 1000);
    else if (err)
      err->Assign("the movie server could not be reached again");
    return false;
  }
  // row_ and the frame numbers callers use were fixed by Open, so a movie of another size or
  // length cannot take its place.
  if (w != width_ || h != height_ || count != count_) {
    close(fd);
    if (err) err->Assign("the movie changed since it was opened");
    return false;
  }
  fd_ = fd;
  return true;
}

ImgBuffer* NetReader::ReadFrame(int frame, const ReadOptions* options, Str* err) {
  // Held from request to last row: replies carry no frame number, so two reads at once on the
  // socket would mix their rows, and both fill row_.
  std::lock_guard<std::mutex> lock(lock_);
  if (name_.empty()) return nullptr;  // never opened
  if (fd_ < 0 && !Reconnect(err)) return nullptr;
  const int replyMs = ReplyMs();
  // One deadline for the request, the head and all rows together, not for each row.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(replyMs);
  // Any failure leaves the connection in an unknown place in the stream: it is
  // closed, and the next read connects again.
  auto lost = [&](Io how) -> ImgBuffer* {
    CloseSocket();
    if (how == Io::kLate) {
      // Acts only on a server launched by this process, and ending it also cuts the other
      // connections it serves.
      EndStalledServer();
      if (err) err->Format("the movie server sent no frame %d within %d s; it is stopped", frame, (replyMs + 999) / 1000);
    } else if (err) {
      err->Assign("the movie server closed the connection");
    }
    return nullptr;
  };
  char req[24];
  const int n = std::snprintf(req, sizeof req, "%d\n", frame);
  Io io = SendBy(fd_, req, static_cast<size_t>(n), deadline);
  uint8_t head[4];
  if (io == Io::kDone) io = RecvBy(fd_, head, 4, deadline);
  if (io != Io::kDone) return lost(io);
  // The top byte is made unsigned before the shift, as 0x80 and above would not fit a signed int;
  // ff ff ff ff comes out as -1.
  const int32_t rows = static_cast<int32_t>(head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24);
  // The server's -1 brings no rows with it, so the stream is still in step and the connection is
  // kept for the next frame.
  if (rows != height_) {
    if (err) err->Assign("the movie server could not give the frame");
    return nullptr;
  }
  // Without options the image has 8-bit depth, the depth the rows arrive in.
  ImgBuffer* img = NewImgBufferByDepth(width_, height_, options ? options->depth : IMG_DEPTH_8, IMG_DEPTH_8);
  if (!img) return nullptr;
  for (int y = 0; y < height_; ++y) {
    io = RecvBy(fd_, row_.data(), row_.size(), deadline);
    if (io != Io::kDone) {
      // A partly filled image is given back, never returned to the caller.
      img->Release();
      return lost(io);
    }
    img->PutRow8(0, y, width_, row_.data());
  }
  ApplyFrameMetadata(img, frame);
  return img;
}
