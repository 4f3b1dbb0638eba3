// ProRes decoding speed beside ffmpeg's on the same clips: frames per second on one
// thread and on all, and the ratio ours / ffmpeg's. bench/prores_decode.sh makes
// the clips (12 different frames each: <name>.frames for us, <name>.mov for ffmpeg) and
// runs this program, which times ffmpeg and ours in turn, three rounds each, so that
// both meet the same load on the machine; each figure is the best of its rounds.
// Usage: bench_prores_decode [data folder]   (default /tmp/zv_prores_bench)
// Pairs: "v216" (4:2:2, 16-bit words) beside ffmpeg's yuv422p10le, "y416" (4:4:4 with
// alpha, 16-bit words) beside yuva444p12le, and "b64a" (16-bit RGB with alpha, the
// movie reader's format) beside rgba64le. ffmpeg is timed by its own -benchmark report,
// which leaves out its start-up. "All threads" is shown twice for us: one decoder, and
// four decoders decoding different frames at once, as the movie reader uses the codec.
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

extern "C" char **environ;

// ffmpeg's frames per second decoding the clip (looped `loops` more times) into a pixel
// format on a thread count (0 = all), from its -benchmark report; 0 when it fails.
double FfmpegFps(const std::string &movie, int frames, int loops, const char *pixfmt, int threads) {
  const std::string t = std::to_string(threads), l = std::to_string(loops);
  const char *args[] = {"ffmpeg", "-nostdin", "-benchmark", "-threads", t.c_str(), "-stream_loop", l.c_str(),
                        "-i",     movie.c_str(), "-pix_fmt", pixfmt, "-f", "null", "-", nullptr};
  int out[2];
  if (pipe(out) != 0) return 0.0;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, out[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid;
  const int rc = posix_spawnp(&pid, "ffmpeg", &actions, nullptr, const_cast<char **>(args), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = read(out[0], chunk, sizeof chunk)) > 0) text.append(chunk, (size_t)n);
  close(out[0]);
  if (rc != 0) return 0.0;
  int status = 0;
  waitpid(pid, &status, 0);
  const size_t at = text.find("rtime=");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) return 0.0;
  const double seconds = std::atof(text.c_str() + at + 6);
  return seconds > 0 ? (double)frames * (loops + 1) / seconds : 0.0;
}

// Our frames per second: best pass over all frames, passes until about half a second is
// spent (at least two).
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
  for (int pass = 0; pass < 2 || (spent < 0.5 && pass < 50); ++pass) {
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

// Frames per second of `decoders` handles with all threads each, decoding the clip's
// frames in turn from as many calling threads at once, as the movie reader runs them.
double OurFpsTogether(const Clip &clip, uint32_t format, int decoders, bool *failed) {
  const int rowBytes = ProResRowBytes(clip.header.width, format, 0);
  std::vector<std::vector<uint8_t>> outs(decoders, std::vector<uint8_t>((size_t)rowBytes * clip.header.height + 64));
  std::vector<ProResDecoderHandle *> handles(decoders);
  for (auto &h : handles) h = ProResDecoderCreate(0, nullptr);
  double best = 1e30, spent = 0.0;
  std::atomic<bool> bad{false};
  for (int pass = 0; pass < 2 || (spent < 0.5 && pass < 50); ++pass) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> callers;
    for (int k = 0; k < decoders; ++k)
      callers.emplace_back([&, k] {
        ProResPixelBuffer dest;
        dest.base = outs[k].data() + (64 - (uintptr_t)outs[k].data() % 64) % 64;
        dest.rowBytes = rowBytes;
        dest.pixelFormat = format;
        dest.width = clip.header.width;
        dest.height = clip.header.height;
        for (size_t i = (size_t)k; i < clip.frames.size(); i += (size_t)decoders)
          if (!handles[k] || ProResDecodeFrame(handles[k], clip.bytes.data() + clip.frames[i].first,
                                               (int32_t)clip.frames[i].second, &dest, 0, false) <= 0)
            bad = true;
      });
    for (std::thread &t : callers) t.join();
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, s);
    spent += s;
  }
  for (auto h : handles) ProResDecoderClose(h);
  if (bad) *failed = true;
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
    int loops;  // extra passes of ffmpeg over the clip, on one thread
  };
  const Row rows[] = {
      {"hq1080", PR_FMT_V216, "v216", "yuv422p10le", 3},      {"hq1080", PR_FMT_B64A, "b64a", "rgba64le", 3},
      {"hq2160", PR_FMT_V216, "v216", "yuv422p10le", 1},      {"hq2160", PR_FMT_B64A, "b64a", "rgba64le", 1},
      {"x4444_1080", PR_FMT_Y416, "y416", "yuva444p12le", 1}, {"x4444_1080", PR_FMT_B64A, "b64a", "rgba64le", 1},
  };
  int status = 0;
  // threads: 1, 0 (all, one decoder), -4 (all, four decoders at once)
  for (int threads : {1, 0, -4}) {
    std::printf("-- %s\n", threads == 1   ? "one thread (ffmpeg -threads 1)"
                           : threads == 0 ? "all threads, one decoder (ffmpeg -threads 0)"
                                          : "all threads, four decoders at once as the movie reader runs them "
                                            "(ffmpeg -threads 0)");
    for (const Row &r : rows) {
      Clip clip;
      if (!LoadClip(dir + "/" + r.clip + ".frames", &clip)) {
        std::printf("%-11s missing: run bench/prores_decode.sh first\n", r.clip);
        status = 1;
        continue;
      }
      bool failed = false;
      double ours = 0.0, theirs = 0.0;
      const int loops = threads == 1 ? r.loops : 4 * r.loops + 3;
      for (int round = 0; round < 3; ++round) {
        theirs = std::max(theirs, FfmpegFps(dir + "/" + r.clip + ".mov", (int)clip.frames.size(), loops, r.ffmpeg,
                                            threads < 0 ? 0 : threads));
        ours = std::max(ours, threads < 0 ? OurFpsTogether(clip, r.format, -threads, &failed)
                                          : OurFps(clip, r.format, threads, &failed));
      }
      char frames[32];
      std::snprintf(frames, sizeof frames, "%zu %dx%d", clip.frames.size(), clip.header.width, clip.header.height);
      std::printf("%-11s %-13s %-5s %9.1f  %-13s %9.1f  %6.2f%s\n", r.clip, frames, r.ours, ours, r.ffmpeg, theirs,
                  theirs > 0 ? ours / theirs : 0.0, failed ? "  DECODE FAILED" : theirs > 0 ? "" : "  (ffmpeg failed)");
      std::fflush(stdout);
      if (failed) status = 1;
    }
  }
  std::printf("load average after: %s\n", LoadAverage().c_str());
  return status;
}
