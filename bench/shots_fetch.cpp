// Frames per second fetched through one shot's fetcher with all its workers,
// from a 4096 x 2160 10-bit DPX sequence, beside a plain one-thread loop over
// the same reader and beside reading the same bytes with as many threads (the
// limit); and the latency of a cache hit with 1 to 16 threads fetching.
// ZV_BENCH_FRAMES sets the sequence length (default 8).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads.h"

#include "foundation/parallel.h"
#include "imageio/dpx.h"
#include "imageio/rdrpool.h"
#include "imaging/imgbuf.h"
#include "shots/fetcher.h"

namespace {

constexpr int kW = 4096, kH = 2160;

struct Sequence {
  std::vector<std::string> files;
  Sequence() {
    const char* n = std::getenv("ZV_BENCH_FRAMES");
    const int count = n ? std::max(2, std::atoi(n)) : 8;
    const std::string dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    ImgBuffer* img = NewGeneric48(kW, kH);
    std::vector<uint16_t> row(4 * kW);
    for (int f = 0; f < count; ++f) {
      for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
          row[4 * x] = static_cast<uint16_t>(x * 16 + f);
          row[4 * x + 1] = static_cast<uint16_t>(y * 30);
          row[4 * x + 2] = static_cast<uint16_t>((x ^ y) * 64);
        }
        img->PutRow16(0, y, kW, row.data());
      }
      char name[64];
      std::snprintf(name, sizeof name, "/bench_fetch_%d_%04d.dpx", static_cast<int>(getpid()), f);
      files.push_back(dir + name);
      WriteDPXFile(files.back().c_str(), img, DPX_10, 1.0f);
    }
    img->Release();
  }
  ~Sequence() {
    for (auto& f : files) std::remove(f.c_str());
    if (!files.empty()) {  // the list file the reader writes beside a sequence
      std::string list = files[0];
      list.replace(list.size() - 4, 4, ".ifl");
      std::remove(list.c_str());
    }
  }
};

Sequence& Seq() {
  static Sequence s;
  return s;
}

Reader* OpenSeq() {
  Str name;
  name.Assign(Seq().files[0].c_str());
  return AcquireReader(name);
}

FetcherSettings AllWorkers() {
  FetcherSettings s;
  s.readerThreading = 2;
  s.readOneFrame = 0;
  s.framesInFlight = 0;
  s.readsInFlight = 0;
  s.workerCount = ParallelWorkerCount() > 0 ? ParallelWorkerCount() : ProcessorCount();
  return s;
}

void BM_FetchAllWorkers(benchmark::State& state) {
  Reader* rdr = OpenSeq();
  const int n = static_cast<int>(Seq().files.size());
  SetImageMemoryLimit(int64_t{8} << 30);
  Fetcher f(rdr, n, Seq().files[0], AllWorkers());
  for (auto _ : state) {
    f.ClearCache();
    for (int i = 0; i < n; ++i) {
      FetchRequest r;
      r.frame = i;
      r.srcDepth = 1;
      f.RequestFrame(r);
    }
    for (int i = 0; i < n; ++i) {
      FetchRequest r;
      r.frame = i;
      r.srcDepth = 1;
      f.FetchFrame(r)->Release();
    }
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.counters["workers"] = f.Workers();
}
BENCHMARK(BM_FetchAllWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainLoop(benchmark::State& state) {
  Reader* rdr = OpenSeq();
  const int n = static_cast<int>(Seq().files.size());
  ReadOptions o;
  o.depth = 1;
  for (auto _ : state)
    for (int i = 0; i < n; ++i) rdr->ReadFrame(i, &o)->Release();
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The limit: the same files' bytes read with as many threads as workers.
void BM_ReadBytes(benchmark::State& state) {
  const int n = static_cast<int>(Seq().files.size());
  const int threads = AllWorkers().workerCount;
  for (auto _ : state) {
    std::vector<std::thread> ts;
    std::atomic<int> next{0};
    for (int t = 0; t < threads; ++t)
      ts.emplace_back([&] {
        std::vector<char> buf(1 << 20);
        for (int i; (i = next++) < n;) {
          const int fd = open(Seq().files[i].c_str(), O_RDONLY);
          while (read(fd, buf.data(), buf.size()) > 0) {
          }
          close(fd);
        }
      });
    for (auto& t : ts) t.join();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ReadBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// A cached frame fetched from 1 to 16 threads at once: hit latency and the
// contention of the cache lock.
void BM_CacheHit(benchmark::State& state) {
  static Fetcher* f = nullptr;
  static Reader* rdr = nullptr;
  if (state.thread_index() == 0) {
    rdr = OpenSeq();
    f = new Fetcher(rdr, 4, Seq().files[0], AllWorkers());
    FetchRequest r;
    r.frame = 0;
    f->FetchFrame(r)->Release();
  }
  FetchRequest r;
  r.frame = 0;
  for (auto _ : state) {
    while (!f) std::this_thread::yield();
    f->FetchFrame(r)->Release();
  }
  if (state.thread_index() == 0) {
    delete f;
    f = nullptr;
  }
}
BENCHMARK(BM_CacheHit)->ThreadRange(1, 16)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
