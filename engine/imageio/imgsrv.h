// Image servers: separate processes that decode camera-raw clips and stills and
// send their frames over a loopback TCP connection, large frames through a
// shared-memory window. This header holds the wire format both sides speak and
// the server side's request loop; imageio/advrdr.h holds the client.
//
// Everything on the wire is little-endian. A server is started as
// "<exe> -l PORT" with a 32-hex-digit link tag on its standard input; it
// connects to 127.0.0.1:PORT and sends the 32 digits before anything else.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

static_assert(std::endian::native == std::endian::little, "the wire format is the machine's own");

enum : int32_t {
  IMGSRV_CONFIG = 2,
  IMGSRV_OPEN = 3,
  IMGSRV_CLOSE = 4,
  IMGSRV_FRAME = 5,
  IMGSRV_STILL = 6,
  IMGSRV_WINDOW = 7,
  IMGSRV_RETURN = 8,
};

// Pixel codes of frame and still replies; the alpha flag in the format word.
enum : int32_t { IMGSRV_U8 = 0, IMGSRV_U16 = 1, IMGSRV_HALF = 2, IMGSRV_FLOAT = 3, IMGSRV_ALPHA = 0x100 };

constexpr int kImageServerMaxSlots = 32;
constexpr size_t kImageServerTagLen = 32;
// What either side takes from the other at most.
constexpr int32_t kImageServerMaxText = 65536;
constexpr int32_t kImageServerMaxSide = 65536;
constexpr int64_t kImageServerMaxBytes = int64_t{1} << 31;
constexpr int32_t kImageServerMaxPairs = 4096;

struct ImageServerRequest {
  int32_t kind = 0, slot = -1, a = -2, b = -1;
};
static_assert(sizeof(ImageServerRequest) == 16);

struct ImageServerReply {
  int32_t kind = 0, textLen = 0, slot = -1, clip = 0, reserved = 0, format = 0, width = 0, height = 0, blocks = 0,
          pairs = 0;
};
static_assert(sizeof(ImageServerReply) == 40);

// The options record of frame and still requests.
struct ImageServerOptions16 {
  int32_t wantAlpha = 0, depth = 0;
  double rangeAdjust = 0;
};
static_assert(sizeof(ImageServerOptions16) == 16);

// Bytes of one pixel of a code; 0 for an unknown code.
inline int ImageServerPixelBytes(int code) {
  switch (code) {
    case IMGSRV_U8: return 3;
    case IMGSRV_U16: case IMGSRV_HALF: return 6;
    case IMGSRV_FLOAT: return 12;
    default: return 0;
  }
}

// The executable of a server kind ('A', 'B', 'R', 'P', 'D'); null for others.
const char* ImageServerExecutable(int kind);

// ---- the server side

// A decoded frame as a server sends it: colour rows in the code's channel order,
// then (with alpha) one byte a pixel.
struct ServedFrame {
  int32_t code = IMGSRV_U8;
  bool alpha = false;
  int32_t depthOverride = -1;
  int32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  std::vector<std::pair<std::string, std::string>> meta;
};

struct ServedClip {
  int32_t width = 0, height = 0, frames = 0;
  float aspect = 1, rate = 24;
};

// What a server does; called from several threads at once. Texts returned are
// error messages ("" on success).
class ImageServerHandler {
 public:
  virtual ~ImageServerHandler() = default;
  virtual std::string Configure(const std::string& text) {
    (void)text;
    return "";
  }
  // A clip id > 0 on success.
  virtual int32_t OpenClip(const std::string& path, ServedClip& clip, std::string& err) = 0;
  virtual std::string CloseClip(int32_t clip) {
    (void)clip;
    return "";
  }
  virtual bool ReadFrame(int32_t clip, int32_t frame, const ImageServerOptions16& o, ServedFrame& out,
                         std::string& err) = 0;
  virtual bool ReadStill(const std::string& path, const ImageServerOptions16& o, ServedFrame& out,
                         std::string& err) = 0;
  // Test hooks: a chance to change a reply before it goes, and to refuse the window.
  enum ReplyFate { SEND, DROP, CUT };  // CUT: the header and part of the body, then the process ends
  virtual ReplyFate BeforeReply(ImageServerReply& r) {
    (void)r;
    return SEND;
  }
  virtual bool AcceptWindow() { return true; }
};

// The main of a server: "-l PORT", the tag on standard input, then requests
// until the connection ends. Returns the process exit code.
int RunImageServer(int argc, char** argv, ImageServerHandler& handler);
