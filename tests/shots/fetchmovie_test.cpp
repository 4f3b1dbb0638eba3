// Frames of movies made by ffmpeg fetched as the program fetches a shot's frames:
// through the shot-cache table, its fetcher and the reader the reader pool picks
// (the AVI reader, or the movie server), with prefetches beside the demands.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "imageio/rdrpool.h"
#include "movie/avi.h"
#include "movie/moviesrv.h"
#include "movie/moviesrv_client.h"
#include "movie/testkit.h"
#include "shots/shotcache.h"
#include "shots/testkit.h"
#include "support/moviereaders.h"
#include "support/testpaths.h"

using namespace movietest;

namespace {

FetcherSettings FourWorkers() {
  FetcherSettings s;
  s.workerCount = 4;
  s.framesInFlight = 4;
  s.readsInFlight = 4;
  s.readOneFrame = 0;
  return s;
}

// Frames of a noisy pattern (every frame its own), 64 x 48.
std::string MakeNoisy(const TempDir& dir, const char* name, const std::string& codecArgs, int frames) {
  const std::string file = dir.File(name);
  Shell("ffmpeg -v error -y -f lavfi -i \"testsrc2=size=64x48:rate=24,noise=alls=30:allf=t\" -frames:v " +
        std::to_string(frames) + " " + codecArgs + " " + Quote(file));
  return file;
}

}  // namespace

// The last frame after a seek, and every frame backwards and shuffled, of MPEG-4
// part 2 with B-frames in AVI (no presentation times) and of open-GOP H.264, fetched
// through the shot's fetcher with the next frames prefetched beside each demand: each
// frame is ffmpeg's frame of that index. Shots of the movie extensions go through the
// shot-cache table and the reader the pool picks; Matroska, which the reader pool
// does not take, through a fetcher over the movie server's reader.
TEST(FetchMovieFrames, LastFrameAfterASeekAndAnyOrderAreFfmpegsFrames) {
  LimitScope limit(int64_t{1} << 30);
  MovieReadersScope readers(MovieServerPath());
  struct Case {
    const char* name;
    const char* args;
    int kind;  // the reader
    bool shotTable;
    int frames = 47;
  } cases[] = {
      {"b2.avi", "-c:v mpeg4 -bf 2 -g 12", RDR_AVI, true},
      {"b1open.avi", "-c:v mpeg4 -bf 1 -g 7 -q:v 5", RDR_AVI, true},
      {"open.mp4", "-c:v libx264 -bf 3 -g 10 -x264-params open-gop=1:keyint=10", kMovieServerReaderCode, true},
      {"open.ts", "-c:v libx264 -bf 3 -g 10 -x264-params open-gop=1:keyint=10", kMovieServerReaderCode, true},
      {"open.mkv", "-c:v libx264 -bf 3 -g 10 -x264-params open-gop=1:keyint=10", kMovieServerReaderCode, false},
      // 21 frames: the last a P picture right after the last I picture
      {"open21.mkv", "-c:v libx264 -bf 3 -g 10 -x264-params open-gop=1:keyint=10", kMovieServerReaderCode, false, 21},
      {"open21.mp4", "-c:v libx264 -bf 3 -g 10 -x264-params open-gop=1:keyint=10", kMovieServerReaderCode, true, 21},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = MakeNoisy(dir, c.name, c.args, c.frames);
    const auto ref = FfmpegFrames(file, 64, 48);
    const int n = c.frames;
    ASSERT_EQ(ref.size(), static_cast<size_t>(n));
    std::vector<int> backward(n), shuffled(n);
    for (int i = 0; i < n; ++i) backward[i] = n - 1 - i, shuffled[i] = i;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(9));
    const std::pair<const char*, std::vector<int>> orders[] = {
        {"the middle, then the last", {n / 2, n - 1}},
        {"the last alone", {n - 1}},
        {"near the end, the last, the first, the last", {n - 3, n - 1, 0, n - 1}},
        {"the first, then the last", {0, n - 1}},
        {"backwards", backward},
        {"shuffled", shuffled},
    };
    for (const auto& [how, order] : orders) {
      SCOPED_TRACE(how);
      FlushReaderPool();  // a reader of its own, fresh from Open
      ShotCacheTable table(FourWorkers());
      ShotCacheRef shot;
      NetReader net;
      std::unique_ptr<Fetcher> fetcher;
      Reader* reader = nullptr;
      if (c.shotTable) {
        ShotFiles files;
        files.stamp = 1;
        files.name.Assign(file.c_str());
        files.start = 0;
        files.end = n - 1;
        table.ReloadAllShots({files});
        shot = table.At(0);
        ASSERT_TRUE(shot && shot->reader && shot->fetcher);
        reader = shot->reader;
      } else {
        Str name = Str::FromCStr(file.c_str());
        ASSERT_EQ(net.Open(name), 1);
        fetcher = std::make_unique<Fetcher>(&net, n, file, FourWorkers());
        reader = &net;
      }
      EXPECT_EQ(reader->ReaderKind(), c.kind);
      ASSERT_EQ(reader->FrameCount(), n);
      auto prefetch = [&](Fetcher& into, int f) {
        FetchRequest r;
        if (shot) ShotFrameRequest(*shot, f, EARLY_STAGE, r);
        else r.frame = f;
        into.PrefetchFrame(r);
      };
      auto demand = [&](Fetcher& from, int f) {
        if (shot) return FetchShotFrameAt(table, 0, f);
        FetchRequest r;
        r.frame = f;
        return from.FetchFrame(r);
      };
      Fetcher& fetch = shot ? *shot->fetcher : *fetcher;
      int wrong = 0, failed = 0;
      for (size_t i = 0; i < order.size(); ++i) {
        const int f = order[i];
        for (size_t k = i + 1; k < order.size() && k <= i + 3; ++k) prefetch(fetch, order[k]);
        ImgRef img(demand(fetch, f));
        ASSERT_TRUE(img);
        if (img->SourceDepth() < 0 || img->Wid() != 64 || img->Hei() != 48)
          ++failed, ADD_FAILURE() << "frame " << f << " failed";
        else if (BgrOf(img.get()) != ref[f])
          ++wrong, ADD_FAILURE() << "frame " << f << " is another frame";
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(failed, 0);
      fetch.PauseFetcher();  // prefetches still queued are dropped before the reader goes
      fetch.ResumeFetcher();
      fetcher.reset();
    }
  }
}
