// Frames per second of a movie read in order through the movie server (one
// reader, one connection), and of the decoder alone in the same process.
// bench/movie_av.sh makes a 1080p H.264 clip and times ffmpeg beside it. With a
// second clip (an MPEG-4 part 2 AVI with B-frames) the AVI decode on one thread,
// damage an error, is timed beside the threaded decode that conceals damage.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "movie/avmovie.h"
#include "movie/moviesrv.h"
#include "movie/moviesrv_client.h"
#include "support/tempdir.h"

namespace {

std::string gClip;

void BM_ServerFrames(benchmark::State& state) {
  TempDir keys;
  MovieServerSettings s;
  const char* prog = std::getenv("ZV_MOVIESRV");
  s.program = prog ? prog : "build/native/bin/zvmoviesrv";
  s.keyFolder = keys.Path();
  s.port = 40000 + static_cast<int>(getpid() % 20000);
  SetMovieServerSettings(s);
  NetReader r;
  Str name = Str::FromCStr(gClip.c_str());
  if (!r.Open(name)) {
    state.SkipWithError("the movie server did not open the clip");
    return;
  }
  int64_t frames = 0;
  for (auto _ : state) {
    for (int f = 0; f < r.FrameCount(); ++f) {
      ImgBuffer* img = r.ReadFrame(f, nullptr);
      if (!img) {
        state.SkipWithError("a frame failed");
        break;
      }
      img->Release();
      ++frames;
    }
  }
  state.SetItemsProcessed(frames);
  if (const pid_t p = LastMovieServerPid()) {
    kill(p, SIGTERM);
    waitpid(p, nullptr, 0);
  }
}

void DecodeAll(benchmark::State& state, const std::string& clip, const char* container, bool threadedMpeg4) {
  AvMovie m;
  m.SetThreadedMpeg4(threadedMpeg4);
  if (!m.Open(clip.c_str(), container)) {
    state.SkipWithError("cannot open the clip");
    return;
  }
  std::vector<uint8_t> px(static_cast<size_t>(m.Width()) * m.Height() * 3);
  int64_t frames = 0;
  for (auto _ : state) {
    for (int f = 0; f < m.FrameCount(); ++f) {
      if (!m.ReadBgr(f, px.data(), static_cast<size_t>(m.Width()) * 3)) {
        state.SkipWithError("a frame failed");
        break;
      }
      ++frames;
    }
  }
  state.SetItemsProcessed(frames);
}

void BM_DecoderFrames(benchmark::State& state) { DecodeAll(state, gClip, nullptr, false); }

std::string gMpeg4Avi;

void BM_Mpeg4AviOneThread(benchmark::State& state) { DecodeAll(state, gMpeg4Avi, "avi", false); }
void BM_Mpeg4AviThreaded(benchmark::State& state) { DecodeAll(state, gMpeg4Avi, "avi", true); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_movie_av CLIP [MPEG4_AVI] (bench/movie_av.sh makes them)\n");
    return 1;
  }
  gClip = argv[1];
  benchmark::RegisterBenchmark("ServerFrames", BM_ServerFrames)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
  benchmark::RegisterBenchmark("DecoderFrames", BM_DecoderFrames)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
  if (argc > 2) {
    gMpeg4Avi = argv[2];
    benchmark::RegisterBenchmark("Mpeg4AviOneThread", BM_Mpeg4AviOneThread)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
    benchmark::RegisterBenchmark("Mpeg4AviThreaded", BM_Mpeg4AviThreaded)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
  }
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
