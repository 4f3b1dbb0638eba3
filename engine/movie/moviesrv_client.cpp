#include "movie/moviesrv_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "imageio/options.h"
#include "movie/avmovie.h"
#include "movie/moviesrv.h"

extern char** environ;

namespace {

std::mutex gConnectLock;  // one connection set up at a time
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

void SetTimeout(int fd, int seconds) {
  timeval tv{seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

bool ParseMovieOpenReply(const char* line, int32_t& w, int32_t& h, int32_t& count, double& rate, double& aspect,
                         int32_t& code) {
  w = h = count = code = 0;
  rate = aspect = 0;
  std::sscanf(line, "%d%d%d%lf%lf%d", &w, &h, &count, &rate, &aspect, &code);
  return w > 0 && h > 0 && count > 0 && w <= kAvMaxSide && h <= kAvMaxSide && count <= kAvMaxFrames && rate != 0 &&
         aspect != 0;
}

pid_t SpawnMovieServer(const char* program, int port, const std::string& secret) {
  return SpawnWithInput({program, "-l", std::to_string(port)}, secret);
}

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
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    const int fd = ConnectTo(s.port);
    if (fd >= 0) {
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
  row_.clear();
  row_.shrink_to_fit();
}

int NetReader::Open(Str& name) {
  CloseSocket();
  if (name.Len() == 0 || std::strpbrk(name.Text(), "\r\n")) return 0;
  const MovieServerSettings s = CurrentMovieServerSettings();
  std::string secret;
  if (!LoadMovieSecret(s.keyFolder, secret)) return 0;
  int fd = -1;
  {
    std::lock_guard<std::mutex> lock(gConnectLock);
    for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
      fd = ConnectTo(s.port);
      if (fd < 0 && (attempt == 3 || !LaunchMovieServer())) return 0;
    }
  }
  SetTimeout(fd, 10);
  if (!MovieClientHandshake(fd, secret)) {
    close(fd);
    return 0;
  }
  SetTimeout(fd, 0);
  std::string request;
  const ImageIoOptions opt = CurrentImageIoOptions();
  for (int i = 0; i < kReaderOrderSlots; ++i) {
    const int v = opt.readerOrder[i];
    request += static_cast<char>('0' + (v >= 0 && v <= 9 ? v : 0));
  }
  request += name.Text();
  request += '\n';
  char line[257];
  size_t got = 0;
  bool ok = SendAll(fd, request.data(), request.size());
  while (ok && got < 256 && (got == 0 || line[got - 1] != '\n')) {
    const ssize_t k = recv(fd, line + got, 256 - got, 0);
    if (k <= 0) ok = false;
    else got += static_cast<size_t>(k);
  }
  if (ok && line[got - 1] == '\n') --got;
  line[got] = '\0';
  if (!ok || !ParseMovieOpenReply(line, width_, height_, count_, rate_, aspect_, kind_)) {
    close(fd);
    return 0;
  }
  fd_ = fd;
  row_.resize(static_cast<size_t>(width_) * 3);
  LoadFrameMetadata(name.Text());
  return 1;
}

ImgBuffer* NetReader::ReadFrame(int frame, const ReadOptions* options, Str* err) {
  std::lock_guard<std::mutex> lock(lock_);
  if (fd_ < 0) return nullptr;
  char req[24];
  const int n = std::snprintf(req, sizeof req, "%d\n", frame);
  SendAll(fd_, req, static_cast<size_t>(n));
  uint8_t head[4];
  if (!RecvAll(fd_, head, 4)) {
    if (err) err->Assign("the movie server closed the connection");
    return nullptr;
  }
  const int32_t rows = static_cast<int32_t>(head[0] | head[1] << 8 | head[2] << 16 | static_cast<uint32_t>(head[3]) << 24);
  if (rows != height_) {
    if (err) err->Assign("the movie server could not give the frame");
    return nullptr;
  }
  ImgBuffer* img = NewImgBufferByDepth(width_, height_, options ? options->depth : IMG_DEPTH_8, IMG_DEPTH_8);
  if (!img) return nullptr;
  for (int y = 0; y < height_; ++y) {
    if (!RecvAll(fd_, row_.data(), row_.size())) {
      img->Release();
      if (err) err->Assign("the movie server closed the connection");
      return nullptr;
    }
    img->PutRow8(0, y, width_, row_.data());
  }
  ApplyFrameMetadata(img, frame);
  return img;
}
