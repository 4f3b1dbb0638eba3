// ProRes decoding speed beside ffmpeg's on the same clips: frames per second on one
// thread and on all, and the ratio ours / ffmpeg's. bench/bench_prores_decode.sh makes
// the clips (12 different frames each, <name>.frames) and times ffmpeg on them
// (<name>.ffmpeg); this program times ours and prints the table.
// Usage: bench_prores_decode [data folder]   (default /tmp/zv_prores_bench)
// Pairs: "v216" (4:2:2, 16-bit words) beside ffmpeg's yuv422p10le, "y416" (4:4:4 with
// alpha, 16-bit words) beside yuva444p12le, and "b64a" (16-bit RGB with alpha, the
// movie reader's format) beside rgba64le. Each figure is the best of several passes over
// all frames of the clip, so that other load on the machine shows as little as it can.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/cpufeat.h"
#include "prores/frame.h"
#include "prores/prores.h"

namespace {

struct Clip {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<size_t, size_t>> frames;  // offset, size
  ProResFrameHeader header{};
};

// The frames of a raw stream, each led by its 4-byte size.
bool LoadClip(const std::string &path, Clip *clip) {
  std::ifstream in(path, std::ios::binary);
  clip->bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  size_t at = 0;
  while (at + 8 <= clip->bytes.size()) {
    const uint8_t *p = clip->bytes.data() + at;
    const size_t size = (size_t)p[0] << 24 | (size_t)p[1] << 16 | (size_t)p[2] << 8 | p[3];
    if (size < 8 || at + size > clip->bytes.size()) break;
    clip->frames.push_back({at, size});
    at += size;
  }
  if (clip->frames.empty()) return false;
  ProResByteChain chain{clip->bytes.data(), clip->frames[0].second, nullptr};
  return ProResParseFrameHeader(&clip->header, ProResChainAdvance(chain, 8)) > 0;
}

// ffmpeg's frames per second for a pixel format and thread count (0 = all), or 0.
double FfmpegFps(const std::string &path, const std::string &pixfmt, int threads) {
  std::ifstream in(path);
  std::string line, f;
  int t;
  double fps;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    if (words >> f >> t >> fps && f == pixfmt && t == threads) return fps;
  }
  return 0.0;
}

// Our frames per second: best pass over all frames, passes until about a second is spent
// (at least three).
double OurFps(const Clip &clip, uint32_t format, int threads, bool *failed) {
  const int rowBytes = ProResRowBytes(clip.header.width, format, 0);
  std::vector<uint8_t> out((size_t)rowBytes * clip.header.height + 64);
  ProResPixelBuffer dest;
  dest.base = out.data() + (64 - (uintptr_t)out.data() % 64) % 64;
  dest.rowBytes = rowBytes;
  dest.pixelFormat = format;
  dest.width = clip.header.width;
  dest.height = clip.header.height;
  ProResDecoderHandle *handle = ProResDecoderCreate(threads, nullptr);
  if (!handle) {
    *failed = true;
    return 0.0;
  }
  double best = 1e30, spent = 0.0;
  for (int pass = 0; pass < 3 || (spent < 1.0 && pass < 50); ++pass) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto &[offset, size] : clip.frames)
      if (ProResDecodeFrame(handle, clip.bytes.data() + offset, (int32_t)size, &dest, 0, false) <= 0) *failed = true;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, s);
    spent += s;
  }
  ProResDecoderClose(handle);
  return (double)clip.frames.size() / best;
}

std::string LoadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string a;
  in >> a;
  return a.empty() ? "?" : a;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string dir = argc > 1 ? argv[1] : std::getenv("ZV_PRORES_BENCH_DIR") ? std::getenv("ZV_PRORES_BENCH_DIR")
                                                                                    : "/tmp/zv_prores_bench";
  const unsigned cores = std::thread::hardware_concurrency();
  std::printf("ProRes decoding, frames per second (best pass over all frames of a clip)\n");
  std::printf("processors: %u; AVX2 paths: %s; load average before: %s\n", cores,
              (CpuFeatures & CPU_AVX2) ? "yes" : "no", LoadAverage().c_str());
  std::printf("%-11s %-13s %-5s %9s  %-13s %9s  %6s\n", "clip", "frames", "ours", "ours fps", "ffmpeg", "fps",
              "ratio");
  struct Row {
    const char *clip;
    uint32_t format;
    const char *ours;
    const char *ffmpeg;
  };
  const Row rows[] = {
      {"hq1080", PR_FMT_V216, "v216", "yuv422p10le"},      {"hq1080", PR_FMT_B64A, "b64a", "rgba64le"},
      {"hq2160", PR_FMT_V216, "v216", "yuv422p10le"},      {"hq2160", PR_FMT_B64A, "b64a", "rgba64le"},
      {"x4444_1080", PR_FMT_Y416, "y416", "yuva444p12le"}, {"x4444_1080", PR_FMT_B64A, "b64a", "rgba64le"},
  };
  int status = 0;
  for (int threads : {1, 0}) {
    std::printf("-- %s\n", threads == 1 ? "one thread (ffmpeg -threads 1)" : "all threads (ffmpeg -threads 0)");
    for (const Row &r : rows) {
      Clip clip;
      if (!LoadClip(dir + "/" + r.clip + ".frames", &clip)) {
        std::printf("%-11s missing: run bench/bench_prores_decode.sh first\n", r.clip);
        status = 1;
        continue;
      }
      bool failed = false;
      const double ours = OurFps(clip, r.format, threads, &failed);
      const double theirs = FfmpegFps(dir + "/" + r.clip + ".ffmpeg", r.ffmpeg, threads);
      char frames[32];
      std::snprintf(frames, sizeof frames, "%zu %dx%d", clip.frames.size(), clip.header.width, clip.header.height);
      std::printf("%-11s %-13s %-5s %9.1f  %-13s %9.1f  %6.2f%s\n", r.clip, frames, r.ours, ours, r.ffmpeg, theirs,
                  theirs > 0 ? ours / theirs : 0.0, failed ? "  DECODE FAILED" : "");
      if (failed) status = 1;
    }
  }
  std::printf("load average after: %s\n", LoadAverage().c_str());
  return status;
}
