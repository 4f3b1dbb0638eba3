// Reading and writing a 4K 16-bit frame as TIFF (uncompressed and LZW), PNG and
// half-float OpenEXR (RLE and ZIP), one frame per iteration. The frame is a smooth
// gradient with a little noise, like a graded camera frame. imageio_libformats.sh
// times oiiotool on the same files.
// Files go to ZV_LIBFORMATS_BENCH_DIR (default /tmp/zv_libformats_bench).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/exr.h"
#include "imageio/movout.h"
#include "imageio/png.h"
#include "imageio/stills.h"
#include "imageio/tiffrdr.h"

namespace {

// Times SaveImageFile and ReadImageFile over a table of formats, with one write and one read
// benchmark per row. Frame builds the source picture once per depth and keeps it, so generating it
// stays outside the timed loops. Both benchmarks use the same path under Dir, which lets a read
// pick up the file a write left there.
constexpr int kW = 3840, kH = 2160;

std::string Dir() {
  const char* d = std::getenv("ZV_LIBFORMATS_BENCH_DIR");
  std::string dir = d && *d ? d : "/tmp/zv_libformats_bench";
  std::filesystem::create_directories(dir);
  return dir;
}

ImgBuffer* Frame(int depth) {
  static ImgBuffer* frames[4] = {};
  if (!frames[depth]) {
    ImgBuffer* img = NewImgBufferByDepth(kW, kH, depth, depth);
    std::vector<uint16_t> row(size_t{kW} * 4);
    uint32_t seed = 12345;
    for (int y = 0; y < kH; ++y) {
      for (int x = 0; x < kW; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // The top byte of the generator gives noise from -128 to 127. Clamping keeps the edges
        // from wrapping: at x = 0 a noise of -128 would otherwise turn red into 65408 instead of
        // 0. The seed restarts for each picture, so every depth gets the same rows.
        const int noise = static_cast<int>(seed >> 24) - 128;
        row[4 * x] = static_cast<uint16_t>(std::clamp(x * 65535 / kW + noise, 0, 65535));
        row[4 * x + 1] = static_cast<uint16_t>(std::clamp(y * 65535 / kH + noise, 0, 65535));
        row[4 * x + 2] = static_cast<uint16_t>(std::clamp((x + y) * 65535 / (kW + kH) - noise, 0, 65535));
      }
      img->PutRow16(0, y, kW, row.data());
    }
    frames[depth] = img;
  }
  return frames[depth];
}

struct Case {
  const char* name;
  const char* file;
  const char* settings;
  int depth;  // of the image written
};
const Case kCases[] = {
    {"TIFF16_none", "f16.tif", "none", IMG_DEPTH_16},   {"TIFF16_LZW", "f16lzw.tif", "tif: 1", IMG_DEPTH_16},
    {"PNG16", "f16.png", nullptr, IMG_DEPTH_16},          {"EXRhalf_RLE", "fh_rle.exr", "exr: <Run-length>,45", IMG_DEPTH_HALF},
    {"EXRhalf_ZIP", "fh_zip.exr", "exr: <ZIP-block>,45", IMG_DEPTH_HALF},
};

void BM_Write(benchmark::State& st, const Case& c) {
  ImgBuffer* img = Frame(c.depth);
  const std::string path = Dir() + "/" + c.file;
  for (auto _ : st)
    if (!SaveImageFile(path.c_str(), img, c.settings, 1.0)) st.SkipWithError("write failed");
  // Six bytes per pixel, three channels of 16 bits, or 49766400 a frame. The rate counts picture
  // data, not the compressed file size, so the formats compare directly.
  st.SetBytesProcessed(st.iterations() * int64_t{kW} * kH * 6);
}

void BM_Read(benchmark::State& st, const Case& c) {
  const std::string path = Dir() + "/" + c.file;
  // Covers a run filtered to the reads only. A file already there is used as it is, even from an
  // earlier run.
  if (!std::filesystem::exists(path)) SaveImageFile(path.c_str(), Frame(c.depth), c.settings, 1.0);
  ReadOptions o;
  o.depth = -1;
  for (auto _ : st) {
    ImgBuffer* img = ReadImageFile(path.c_str(), &o);
    if (!img) {
      st.SkipWithError("read failed");
      break;
    }
    img->Release();
  }
  st.SetBytesProcessed(st.iterations() * int64_t{kW} * kH * 6);
}

// The initializer runs before main, so the cases are registered by the time BENCHMARK_MAIN looks
// for them.
const bool kRegistered = [] {
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark((std::string("Write/") + c.name).c_str(), BM_Write, c)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("Read/") + c.name).c_str(), BM_Read, c)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
