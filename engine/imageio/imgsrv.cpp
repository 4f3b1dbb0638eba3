#include "imageio/imgsrv.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "foundation/procio.h"

const char* ImageServerExecutable(int kind) {
  switch (kind) {
    case 'A': return "zvrawsrv";
    case 'B': return "zvbrawsrv";
    case 'R': return "zvr3dsrv";
    case 'P': return "zvproressrv";
    case 'D': return "zvimgtestsrv";
    default: return nullptr;
  }
}

namespace {

struct Connection {
  int fd = -1;
  ImageServerHandler* handler = nullptr;
  std::mutex sendLock;
  // The shared window.
  std::mutex windowLock;
  uint8_t* view = nullptr;
  int64_t blockSize = 0, blockCount = 0;
  std::vector<bool> blockFree;
  // Requests being served on their own threads.
  std::mutex busyLock;
  std::condition_variable idle;
  int busy = 0;
};

bool ReadText(int fd, std::string& out) {
  int32_t n = 0;
  if (!RecvAll(fd, &n, 4) || n < 0 || n > kImageServerMaxText) return false;
  out.assign(static_cast<size_t>(n), '\0');
  if (n && !RecvAll(fd, out.data(), static_cast<size_t>(n))) return false;
  if (!out.empty() && out.back() == '\0') out.pop_back();
  return out.find('\0') == std::string::npos;
}

// Header, then the pieces, as one message; a reply the handler cuts ends the process.
void Reply(Connection& c, ImageServerReply r, const std::vector<std::pair<const void*, size_t>>& body,
           const std::string& text) {
  r.textLen = text.empty() ? 0 : static_cast<int32_t>(text.size() + 1);
  const ImageServerHandler::ReplyFate fate = c.handler->BeforeReply(r);
  if (fate == ImageServerHandler::DROP) return;
  std::lock_guard<std::mutex> lock(c.sendLock);
  bool ok = SendAll(c.fd, &r, sizeof r);
  if (fate == ImageServerHandler::CUT) {
    if (!body.empty() && body[0].second > 1) SendAll(c.fd, body[0].first, body[0].second / 2);
    _exit(0);
  }
  for (const auto& [p, n] : body)
    if (ok && n) ok = SendAll(c.fd, p, n);
  if (ok && !text.empty()) SendAll(c.fd, text.c_str(), text.size() + 1);
}

// Blocks enough for the frame, taken from the free ones; empty when the window
// cannot hold it now.
std::vector<int32_t> TakeBlocks(Connection& c, const ServedFrame& f) {
  std::vector<int32_t> got;
  std::lock_guard<std::mutex> lock(c.windowLock);
  if (!c.view) return got;
  const int64_t rowBytes = int64_t{f.width} * ImageServerPixelBytes(f.code);
  const int64_t rowsPer = rowBytes ? c.blockSize / rowBytes : 0;
  const int64_t alphaPer = f.width ? c.blockSize / f.width : 0;
  if (rowsPer <= 0 || (f.alpha && alphaPer <= 0)) return got;
  const int64_t need = (f.height + rowsPer - 1) / rowsPer + (f.alpha ? (f.height + alphaPer - 1) / alphaPer : 0);
  for (int64_t i = 0; i < c.blockCount && int64_t(got.size()) < need; ++i)
    if (c.blockFree[i]) got.push_back(static_cast<int32_t>(i));
  if (int64_t(got.size()) < need) return {};
  for (int32_t i : got) c.blockFree[i] = false;
  return got;
}

void SendFrame(Connection& c, int kind, int32_t slot, bool ok, ServedFrame& f, const std::string& err) {
  ImageServerReply r;
  r.kind = kind;
  r.slot = slot;
  std::vector<std::pair<const void*, size_t>> body;
  std::vector<int32_t> blocks;
  std::vector<uint8_t> metaBytes;
  const int bpp = ImageServerPixelBytes(f.code);
  const size_t colourBytes = size_t(f.width) * f.height * bpp;
  if (ok && f.width > 0 && f.height > 0 && bpp &&
      f.pixels.size() >= colourBytes + (f.alpha ? size_t(f.width) * f.height : 0)) {
    r.format = (f.code & 0x3F) | (f.alpha ? IMGSRV_ALPHA : 0) | int32_t(uint32_t(uint16_t(f.depthOverride)) << 16);
    r.width = f.width;
    r.height = f.height;
    blocks = TakeBlocks(c, f);
    if (!blocks.empty()) {
      const size_t rowBytes = size_t(f.width) * bpp;
      const size_t rowsPer = c.blockSize / rowBytes;
      size_t b = 0;
      for (int y = 0; y < f.height; ++y) {
        if (y && y % rowsPer == 0) ++b;
        std::memcpy(c.view + blocks[b] * c.blockSize + (y % rowsPer) * rowBytes, f.pixels.data() + y * rowBytes,
                    rowBytes);
      }
      if (f.alpha) {
        const size_t alphaPer = c.blockSize / f.width;
        ++b;
        for (int y = 0; y < f.height; ++y) {
          if (y && y % alphaPer == 0) ++b;
          std::memcpy(c.view + blocks[b] * c.blockSize + (y % alphaPer) * f.width,
                      f.pixels.data() + colourBytes + size_t(y) * f.width, f.width);
        }
      }
      r.blocks = static_cast<int32_t>(blocks.size());
      body.emplace_back(blocks.data(), blocks.size() * 4);
    } else {
      body.emplace_back(f.pixels.data(), colourBytes + (f.alpha ? size_t(f.width) * f.height : 0));
    }
    r.pairs = static_cast<int32_t>(f.meta.size());
    for (const auto& [k, v] : f.meta)
      for (const std::string* s : {&k, &v}) {
        const int32_t n = s->empty() ? 0 : int32_t(s->size() + 1);
        metaBytes.insert(metaBytes.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
        if (n) metaBytes.insert(metaBytes.end(), s->c_str(), s->c_str() + n);
      }
    body.emplace_back(metaBytes.data(), metaBytes.size());
  }
  Reply(c, r, body, ok ? std::string() : (err.empty() ? "The frame could not be read" : err));
}

void Attach(Connection& c, const ImageServerRequest& q, const std::string& name, int32_t slot) {
  std::string err;
  const int64_t total = int64_t{q.a} * q.b;
  if (!c.handler->AcceptWindow()) {
    err = "The window was refused";
  } else if (q.a <= 0 || q.b <= 0 || total > (int64_t{1} << 36) || name.empty() || name[0] != '/') {
    err = "Bad window";
  } else {
    const int fd = shm_open(name.c_str(), O_RDWR, 0);
    struct stat st = {};
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size != total) {
      err = "Can't open the window";
    } else {
      void* v = mmap(nullptr, static_cast<size_t>(total), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
      if (v == MAP_FAILED) {
        err = "Can't map the window";
      } else {
        std::lock_guard<std::mutex> lock(c.windowLock);
        if (c.view) munmap(c.view, static_cast<size_t>(c.blockSize * c.blockCount));
        c.view = static_cast<uint8_t*>(v);
        c.blockSize = q.a;
        c.blockCount = q.b;
        c.blockFree.assign(static_cast<size_t>(q.b), true);
      }
    }
    if (fd >= 0) close(fd);
  }
  ImageServerReply r;
  r.kind = IMGSRV_WINDOW;
  r.slot = slot;
  Reply(c, r, {}, err);
}

// Runs fn on a thread of its own, counted until it ends.
template <class F>
void Detach(Connection& c, F fn) {
  {
    std::lock_guard<std::mutex> lock(c.busyLock);
    ++c.busy;
  }
  std::thread([&c, fn]() mutable {
    fn();
    std::lock_guard<std::mutex> lock(c.busyLock);
    if (--c.busy == 0) c.idle.notify_all();
  }).detach();
}

bool IsTag(const std::string& s) {
  return s.size() == kImageServerTagLen &&
         std::all_of(s.begin(), s.end(), [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); });
}

}  // namespace

int RunImageServer(int argc, char** argv, ImageServerHandler& handler) {
  int port = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "-l") == 0) port = std::atoi(argv[i + 1]);
  if (port <= 0 || port > 65535) {
    std::fprintf(stderr, "%s: no port (-l PORT)\n", argv[0]);
    return 2;
  }
  std::string tag;
  char ch;
  while (tag.size() <= kImageServerTagLen && read(0, &ch, 1) == 1 && ch != '\n') tag += ch;
  if (!IsTag(tag)) {
    std::fprintf(stderr, "%s: no link tag on standard input\n", argv[0]);
    return 2;
  }
  const int null = open("/dev/null", O_RDONLY);
  if (null >= 0) {
    dup2(null, 0);
    close(null);
  }
  signal(SIGPIPE, SIG_IGN);
  Connection c;
  c.handler = &handler;
  c.fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (c.fd < 0 || connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      !SendAll(c.fd, tag.data(), tag.size())) {
    std::fprintf(stderr, "%s: can't reach the program\n", argv[0]);
    return 1;
  }
  const int one = 1;
  setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (;;) {
    ImageServerRequest q;
    if (!RecvAll(c.fd, &q, sizeof q)) break;
    std::string text;
    ImageServerOptions16 o;
    bool ok = true;
    switch (q.kind) {
      case IMGSRV_CONFIG: {
        ok = ReadText(c.fd, text);
        if (!ok) break;
        ImageServerReply r;
        r.kind = q.kind;
        r.slot = q.slot;
        Reply(c, r, {}, handler.Configure(text));
        break;
      }
      case IMGSRV_OPEN: {
        ok = ReadText(c.fd, text);
        if (!ok) break;
        Detach(c, [&c, q, text]() {
          ServedClip clip;
          std::string err;
          ImageServerReply r;
          r.kind = q.kind;
          r.slot = q.slot;
          r.clip = c.handler->OpenClip(text, clip, err);
          r.width = clip.width;
          r.height = clip.height;
          struct {
            int32_t frames;
            float aspect, rate;
          } tail = {clip.frames, clip.aspect, clip.rate};
          Reply(c, r, {{&tail, 12}}, err);
        });
        break;
      }
      case IMGSRV_CLOSE: {
        ImageServerReply r;
        r.kind = q.kind;
        r.slot = q.slot;
        Reply(c, r, {}, handler.CloseClip(q.a));
        break;
      }
      case IMGSRV_FRAME:
        ok = RecvAll(c.fd, &o, sizeof o);
        if (ok)
          Detach(c, [&c, q, o]() {
            ServedFrame f;
            std::string err;
            const bool got = c.handler->ReadFrame(q.a, q.b, o, f, err);
            SendFrame(c, q.kind, q.slot, got, f, err);
          });
        break;
      case IMGSRV_STILL:
        ok = RecvAll(c.fd, &o, sizeof o) && ReadText(c.fd, text);
        if (ok)
          Detach(c, [&c, q, o, text]() {
            ServedFrame f;
            std::string err;
            const bool got = c.handler->ReadStill(text, o, f, err);
            SendFrame(c, q.kind, q.slot, got, f, err);
          });
        break;
      case IMGSRV_WINDOW:
        ok = ReadText(c.fd, text);
        if (ok) Attach(c, q, text, q.slot);
        break;
      case IMGSRV_RETURN: {
        std::lock_guard<std::mutex> lock(c.windowLock);
        ok = q.b >= 0 && q.b <= c.blockCount;
        for (int32_t i = 0; ok && i < q.b; ++i) {
          int32_t idx = -1;
          ok = RecvAll(c.fd, &idx, 4);
          if (ok && idx >= 0 && idx < c.blockCount) c.blockFree[idx] = true;
        }
        break;
      }
      default:
        ok = false;
        break;
    }
    if (!ok) break;
  }
  shutdown(c.fd, SHUT_RDWR);
  {
    std::unique_lock<std::mutex> lock(c.busyLock);
    c.idle.wait(lock, [&c] { return c.busy == 0; });
  }
  close(c.fd);
  return 0;
}
