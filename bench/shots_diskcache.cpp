// A 4096 x 2160 frame read back from the disk cache beside decoding it (10-bit
// DPX, ProRes 422 HQ made by ffmpeg), each read followed by reading all its
// 16-bit rows; and the frame copies and display bitmaps of a cached shot frame
// beside memcpy of the same number of bytes (goal: at least half its rate).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/dpx.h"
#include "imageio/rdrpool.h"
#include "imaging/imgbuf.h"
#include "movie/proreswr.h"
#include "shots/shotcache.h"
#include "shots/trkimage.h"
#include "shots/vozurdr.h"

namespace {

constexpr int kW = 4096, kH = 2160;

struct Files {
  std::string dir, dpx, mov;
  Files() {
    std::string t = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + std::string("/bench_vozu_XXXXXX");
    if (!mkdtemp(t.data())) return;
    dir = t;
    ImgBuffer* img = NewGeneric48(kW, kH);
    std::vector<uint16_t> row(4 * kW);
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        row[4 * x] = static_cast<uint16_t>(x * 16);
        row[4 * x + 1] = static_cast<uint16_t>(y * 30);
        row[4 * x + 2] = static_cast<uint16_t>((x ^ y) * 64);
      }
      img->PutRow16(0, y, kW, row.data());
    }
    dpx = dir + "/plate.dpx";
    WriteDPXFile(dpx.c_str(), img, DPX_10, 1.0f);
    img->Release();
    mov = dir + "/plate.mov";
    const std::string cmd = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=4096x2160:rate=24 -frames:v 2 "
                            "-c:v prores_ks -profile:v 3 '" + mov + "'";
    if (std::system(cmd.c_str()) != 0) mov.clear();
  }
  ~Files() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

Files& TheFiles() {
  static Files f;
  return f;
}

void ReadRows(ImgBuffer* img, std::vector<uint16_t>& row) {
  for (int y = 0; y < img->Hei(); ++y) img->GetRow16(0, y, img->Wid(), row.data());
}

// cached 0: decode with the file's own reader; 1: read the stored frame.
void Run(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("no input");
    return;
  }
  RegisterQtMovies();
  Reader* r = CreateReaderForFile(Str::FromCStr(path.c_str()));
  if (state.range(0)) {
    DiskCacheSettings s;
    s.folder = TheFiles().dir;
    s.minShotGB = 0;
    s.maxTotalGB = 1000;
    r = WrapWithDiskCache(r, path.c_str(), s);
    if (r->ReaderKind() != RDR_VOZU) state.SkipWithError("not cached");
  }
  ReadOptions o;
  o.depth = 1;
  if (ImgBuffer* first = r->ReadFrame(0, &o)) first->Release();
  std::vector<uint16_t> row(4 * kW);
  for (auto _ : state) {
    ImgBuffer* img = r->ReadFrame(0, &o);
    ReadRows(img, row);
    img->Release();
  }
  state.SetItemsProcessed(state.iterations());
  delete r;
  for (const auto& e : std::filesystem::directory_iterator(TheFiles().dir))
    if (e.path().extension() == ".vozu") std::filesystem::remove(e.path());
}

void BM_Dpx4k(benchmark::State& state) { Run(state, TheFiles().dpx); }
void BM_ProRes4k(benchmark::State& state) { Run(state, TheFiles().mov); }
BENCHMARK(BM_Dpx4k)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProRes4k)->ArgName("cached")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A shot of the DPX frame at 8 or 16 bits, its frame held in the fetcher's cache.
struct Shot {
  ShotCacheTable table;
  ShotCacheRef rec;
  explicit Shot(int depth) {
    ShotFiles f;
    f.name = Str::FromCStr(TheFiles().dpx.c_str());
    f.srcDepth = depth;
    table.ReloadAllShots({f});
    rec = table.At(0);
    FetchShotFrame(*rec, 0)->Release();
  }
};

// 0 Rgba16, 1 Gray16, 2 Rgb8, 3 24-bit bitmap, 4 32-bit bitmap.
void BM_Copy(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  Shot shot(kind <= 1 ? 1 : 0);
  DibBuffer buf;
  DibHeader h;
  Gray16Image* g = nullptr;
  Rgb8Image* c8 = nullptr;
  int64_t bytes = 0;
  for (auto _ : state) {
    switch (kind) {
      case 0: FreeRgba16Image(GetShotFrameRgba16(*shot.rec, 0, nullptr)); bytes = int64_t{kW} * kH * 8; break;
      case 1: g = GetShotFrameGray16(*shot.rec, 0, g); bytes = int64_t{kW} * kH * 2; break;
      case 2: c8 = GetShotFrameRgb8(*shot.rec, 0, nullptr, c8); bytes = int64_t{kW} * kH * 3; break;
      case 3: GetShotFrameDib(*shot.rec, 0, h, buf); bytes = DibRowBytes24(kW) * kH; break;
      case 4: GetShotFrameDib32(*shot.rec, 0, h, buf, kDib32Bgra); bytes = DibRowBytes32(kW) * kH; break;
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  FreeGray16Image(g);
  FreeRgb8Image(c8);
  FreeDibBuffer(buf);
}
BENCHMARK(BM_Copy)->ArgName("kind")->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// memcpy of a 4K frame of 2, 3, 4 and 8 bytes per pixel into a block in use.
void BM_Memcpy(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(kW) * kH * state.range(0);
  std::vector<uint8_t> src(bytes, 1), dst(bytes, 0);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), bytes);
    benchmark::DoNotOptimize(dst.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Memcpy)->ArgName("bpp")->Arg(2)->Arg(3)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
