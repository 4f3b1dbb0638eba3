// The test image server: clips named "clip_W_H_CODE_ALPHA_FRAMES[_FAULT[_MS]]"
// (any folder and extension) of made-up frames, each fault a way of failing the
// client. ZV_IMGTESTSRV_MODE picks a fault of the whole server: "silent" (never
// connects), "notag" (connects without the tag), "refuseconfig", "refusewindow".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "imageio/imgsrv.h"
#include "pattern.h"

namespace {

// What a clip's name asks for. An empty fault means the frames are served normally; ms is the wait
// used by the "delay" and "die" faults.
struct Clip {
  int w = 0, h = 0, code = 0, frames = 0;
  bool alpha = false;
  std::string fault;
  int ms = 0;
};

// Carries the fault from Make to BeforeReply without a lock. This works only when the reply is
// prepared on the thread that made the frame.
thread_local std::string tFault;

// Reads "clip_64_48_1_0_10_delay_200.mov" as 64 by 48, code 1, no alpha, 10 frames, fault "delay"
// and 200 ms. The first five numbers are required; fault and ms keep their empty and zero values
// when absent.
bool ParseClip(const std::string& path, Clip& c) {
  // For a name without a slash, npos + 1 wraps to 0 and the whole name is kept. The folder has to
  // go first, since a dot in it would end the name too early below.
  std::string base = path.substr(path.find_last_of('/') + 1);
  base = base.substr(0, base.find('.'));
  char fault[32] = "";
  int alpha = 0;
  const int n =
      std::sscanf(base.c_str(), "clip_%d_%d_%d_%d_%d_%31[a-z0-9]_%d", &c.w, &c.h, &c.code, &alpha, &c.frames, fault, &c.ms);
  c.alpha = alpha != 0;
  c.fault = fault;
  return n >= 5 && c.w >= 0 && c.h >= 0;
}

class TestServer final : public ImageServerHandler {
 public:
  explicit TestServer(const std::string& mode) : mode_(mode) {}

  std::string Configure(const std::string&) override {
    return mode_ == "refuseconfig" ? "The configuration was refused" : "";
  }
  bool AcceptWindow() override { return mode_ != "refusewindow"; }

  int32_t OpenClip(const std::string& path, ServedClip& out, std::string& err) override {
    Clip c;
    if (!ParseClip(path, c)) {
      err = "Not a test clip: " + path;
      return 0;
    }
    // Refuses the clip without an error text, unlike the refusal above.
    if (c.fault == "clip0") return 0;
    std::lock_guard<std::mutex> lock(lock_);
    // Ids start at 1, because 0 is the answer for a refused clip.
    const int id = ++last_;
    clips_[id] = c;
    out.width = c.w;
    out.height = c.h;
    out.frames = c.frames;
    out.aspect = c.h ? float(c.w) / c.h : 1;
    out.rate = 24;
    return id;
  }

  std::string CloseClip(int32_t id) override {
    std::lock_guard<std::mutex> lock(lock_);
    return clips_.erase(id) ? "" : "No such clip";
  }

  bool ReadFrame(int32_t id, int32_t frame, const ImageServerOptions16&, ServedFrame& f, std::string& err) override {
    Clip c;
    {
      std::lock_guard<std::mutex> lock(lock_);
      auto it = clips_.find(id);
      if (it == clips_.end()) {
        err = "No such clip";
        return false;
      }
      // Copied out so that the lock is free while Make runs, which may sleep; other threads can
      // open and close clips meanwhile.
      c = it->second;
    }
    return Make(c, id, frame, f, err);
  }

  // A still carries the asked depth as its depth override.
  bool ReadStill(const std::string& path, const ImageServerOptions16& o, ServedFrame& f, std::string& err) override {
    Clip c;
    if (!ParseClip(path, c)) {
      err = "Not a test clip: " + path;
      return false;
    }
    // A still is frame 0 of id 0, an id that OpenClip does not hand out. A name with zero frames
    // therefore fails here as well.
    const bool ok = Make(c, 0, 0, f, err);
    f.depthOverride = o.depth;
    return ok;
  }

  ReplyFate BeforeReply(ImageServerReply& r) override {
    const std::string& f = tFault;
    if (f.empty()) return SEND;
    if (f == "silence") return DROP;
    if (f == "cut") return CUT;
    if (f == "badslot") r.slot = 40;
    // Puts 9 in the low six bits and keeps the bits above them.
    if (f == "badcode") r.format = (r.format & ~0x3F) | 9;
    if (f == "huge") r.width = r.height = 60000, r.blocks = 0;
    if (f == "badblock" && r.blocks) r.blocks += 1;
    // Faults not named here, such as "delay", leave the reply unaltered.
    return SEND;
  }

 private:
  bool Make(const Clip& c, int id, int frame, ServedFrame& f, std::string& err) {
    // The wait comes before the frame check, so a request for a missing frame is delayed too.
    if (c.fault == "delay" || c.fault == "die") std::this_thread::sleep_for(std::chrono::milliseconds(c.ms));
    if (c.fault == "die") _exit(3);
    if (frame < 0 || frame >= c.frames) {
      err = "No such frame";
      return false;
    }
    tFault = c.fault;
    f.code = c.code;
    f.alpha = c.alpha;
    f.width = c.w;
    f.height = c.h;
    {
      // The last frame made is kept: reading one frame again costs only its sending.
      std::lock_guard<std::mutex> lock(cacheLock_);
      // The key holds all the arguments the pixels are computed from, so a match means identical
      // bytes.
      const std::vector<int> key = {id, frame, c.code, c.alpha, c.w, c.h};
      if (key != cacheKey_) {
        cache_ = TestServerPixels(id, frame, c.code, c.alpha, c.w, c.h);
        cacheKey_ = key;
      }
      f.pixels = cache_;
    }
    // The empty value and the repeated key give the client's metadata reading two edge cases.
    f.meta = {{"clip", std::to_string(id)}, {"frame", std::to_string(frame)}, {"empty", ""}, {"dup", "1"}, {"dup", "2"}};
    return true;
  }

  std::string mode_;
  std::mutex cacheLock_;
  std::vector<int> cacheKey_;
  std::vector<uint8_t> cache_;
  std::mutex lock_;
  int last_ = 0;
  std::map<int, Clip> clips_;
};

}  // namespace

int main(int argc, char** argv) {
  const char* m = std::getenv("ZV_IMGTESTSRV_MODE");
  const std::string mode = m ? m : "";
  if (mode == "silent") {
    for (;;) pause();
  }
  if (mode == "notag") {
    int port = 0;
    for (int i = 1; i + 1 < argc; ++i)
      if (std::strcmp(argv[i], "-l") == 0) port = std::atoi(argv[i + 1]);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      const char wrong[33] = "00000000000000000000000000000000";
      send(fd, wrong, 32, 0);
    }
    // The socket is left open, so the client meets silence after the wrong bytes and not a closed
    // connection.
    for (;;) pause();
  }
  TestServer server(mode);
  return RunImageServer(argc, argv, server);
}
