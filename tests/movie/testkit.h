// Helpers of the movie tests: small movies made by ffmpeg in a temporary
// folder, and ffmpeg's own decodes of them as raw 24-bit rows.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace movietest {

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// Standard output of a command.
inline std::string Output(const std::string& cmd) {
  std::string out;
  FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// ffmpeg's decode of every frame, in presentation order, as blue, green, red rows.
inline std::vector<std::vector<uint8_t>> FfmpegFrames(const std::string& file, int w, int h) {
  const std::string all = Output("ffmpeg -v error -i " + Quote(file) +
                                 " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt bgr24 -");
  const size_t fb = static_cast<size_t>(w) * h * 3;
  std::vector<std::vector<uint8_t>> frames;
  for (size_t at = 0; fb > 0 && at + fb <= all.size(); at += fb)
    frames.emplace_back(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + fb));
  return frames;
}

// An image's 8-bit rows (blue, green, red), top first.
inline std::vector<uint8_t> BgrOf(ImgBuffer* img) {
  std::vector<uint8_t> v(static_cast<size_t>(img->Wid()) * img->Hei() * 3);
  for (int y = 0; y < img->Hei(); ++y) img->GetRow8(0, y, img->Wid(), v.data() + static_cast<size_t>(y) * img->Wid() * 3);
  return v;
}

struct ImgRef {
  ImgBuffer* p;
  explicit ImgRef(ImgBuffer* b = nullptr) : p(b) {}
  ~ImgRef() {
    if (p) p->Release();
  }
  ImgRef(const ImgRef&) = delete;
  ImgRef& operator=(const ImgRef&) = delete;
  ImgBuffer* operator->() const { return p; }
  ImgBuffer* get() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

// Small movies of the kinds the movie server serves, made by ffmpeg.
struct Made {
  const char* name;
  const char* args;  // ffmpeg output options
  int w, h;
};
inline const Made kMovies[] = {
    {"h264.mp4", "-c:v libx264 -bf 2 -g 8 -pix_fmt yuv420p", 64, 48},
    {"mpeg2.ts", "-c:v mpeg2video -bf 2 -g 6", 64, 48},
    {"dnx.mxf", "-c:v dnxhd -profile:v dnxhr_lb -pix_fmt yuv422p", 256, 144},
    {"ntsc.mov", "-c:v mpeg4 -bf 1 -g 5 -r 30000/1001", 64, 48},
};

// Makes one of them in the folder; its path.
inline std::string MakeMovie(const std::string& folder, const Made& m) {
  const std::string out = folder + "/" + m.name;
  char src[160];
  std::snprintf(src, sizeof src, "-f lavfi -i testsrc2=size=%dx%d:rate=24:duration=1", m.w, m.h);
  Shell(std::string("ffmpeg -v error -y ") + src + " " + m.args + " " + Quote(out));
  return out;
}

}  // namespace movietest
