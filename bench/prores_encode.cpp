// ProRes encoding speed: 1080p HQ (4:2:2) and 4444 frames from "b64a" sources, on one and
// on all threads; also reports the frame size and the PSNR of our own decode (16-bit RGB).
// Frames: $ZV_PRORES_BENCH_DIR/{natural,noisy}1080.rgba64be and .yuv422p10le from
// bench/prores_encode.sh; without the RGB frames a synthetic picture is used. The From422
// cases code 10-bit 4:2:2 Y'CbCr ("v216") and measure PSNR on those planes, as the script
// does for ffmpeg on the same planes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "prores/prores.h"

namespace {

// A "b64a" pixel is four 16-bit components, so a row is 1920 * 8 = 15360 bytes. "v216" averages
// two components a pixel, hence the kRowBytes / 2 used for its rows.
constexpr int kW = 1920, kH = 1080, kRowBytes = kW * 8;

// Takes the file only when it has exactly 1920 * 1080 * 8 = 16,588,800 bytes; a missing file or
// one of another size leads to the synthetic picture. The result is therefore never empty, unlike
// LoadV216's.
std::vector<uint8_t> LoadFrame(const char *name) {
  std::vector<uint8_t> f(size_t(kRowBytes) * kH);
  const char *dir = std::getenv("ZV_PRORES_BENCH_DIR");
  std::ifstream in(std::string(dir ? dir : "/tmp/zv_prores_enc_bench") + "/" + name + "1080.rgba64be", std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (raw.size() == f.size()) {
    for (size_t i = 0; i < f.size(); i += 8) {  // RGBA to ARGB
      // Alpha moves from bytes 6 and 7 to the front and the three colours shift up by two bytes.
      // The bytes within each component keep their big-endian order.
      std::memcpy(&f[i], &raw[i + 6], 2);
      std::memcpy(&f[i + 2], &raw[i], 6);
    }
    return f;
  }
  std::mt19937 rng(1);
  const bool noisy = std::strcmp(name, "noisy") == 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      uint8_t *p = &f[size_t(y) * kRowBytes + 8 * x];
      const uint32_t n = noisy ? rng() % 8192 : 0;
      const uint32_t v[4] = {65535, uint32_t(30000 + 20000 * std::sin(x * 0.01) + n), uint32_t(x * 30 + n),
                             uint32_t(y * 50 + n)};
      // Stores the high byte first, as "b64a" needs: 30000 is 0x7530 and becomes 0x75, 0x30.
      for (int k = 0; k < 4; ++k) p[2 * k] = uint8_t(v[k] >> 8), p[2 * k + 1] = uint8_t(v[k]);
    }
  return f;
}

// The same picture as 10-bit 4:2:2 Y'CbCr ("yuv422p10le" planes) in "v216" rows; empty
// when the file is missing.
std::vector<uint8_t> LoadV216(const char *name) {
  const char *dir = std::getenv("ZV_PRORES_BENCH_DIR");
  std::ifstream in(std::string(dir ? dir : "/tmp/zv_prores_enc_bench") + "/" + name + "1080.yuv422p10le",
                   std::ios::binary);
  std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t cw = kW / 2;
  // Full luma plus two half-width chroma planes, two bytes a sample, make 8,294,400 bytes. The
  // check also guards the plane pointers below, which assume that all three planes are there.
  if (raw.size() != 2 * (size_t(kW) * kH + 2 * cw * kH)) return {};
  const uint16_t *y = (const uint16_t *)raw.data(), *cb = y + size_t(kW) * kH, *cr = cb + cw * kH;
  std::vector<uint8_t> f(size_t(kRowBytes / 2) * kH);
  for (int r = 0; r < kH; ++r)
    for (size_t k = 0; k < cw; ++k) {
      // Each pair of pixels becomes Cb, Y, Cr, Y in 8 bytes. The shift by 6 puts the 10-bit value
      // at the top of its 16-bit word, so 1023 becomes 65472.
      const uint16_t v[4] = {uint16_t(cb[r * cw + k] << 6), uint16_t(y[size_t(r) * kW + 2 * k] << 6),
                             uint16_t(cr[r * cw + k] << 6), uint16_t(y[size_t(r) * kW + 2 * k + 1] << 6)};
      std::memcpy(&f[size_t(r) * (kRowBytes / 2) + 8 * k], v, 8);
    }
  return f;
}

// PSNR of 10-bit Y'CbCr planes over all samples, as ffmpeg's psnr filter averages them.
double PsnrV216(const std::vector<uint8_t> &a, const std::vector<uint8_t> &frame) {
  std::vector<uint8_t> out(a.size());
  ProResDecoderHandle *d = ProResDecoderCreate(0, nullptr);
  ProResPixelBuffer b;
  b.base = out.data(), b.rowBytes = kRowBytes / 2, b.pixelFormat = PR_FMT_V216, b.width = kW, b.height = kH;
  ProResDecodeFrame(d, frame.data(), int32_t(frame.size()), &b, 0, false);
  ProResDecoderClose(d);
  double sq = 0;
  for (size_t i = 0; i < a.size(); i += 2) {
    // Joins the low and high bytes and shifts out the 6 padding bits on both sides, so 65472 is
    // 1023 again and the error is in 10-bit steps, matching the 1023 peak below.
    const double e = double((a[i] | a[i + 1] << 8) >> 6) - ((out[i] | out[i + 1] << 8) >> 6);
    sq += e * e;
  }
  return 10 * std::log10(1023.0 * 1023.0 / (sq / double(a.size() / 2)));
}

// Decodes the frame back to "b64a" and compares the 16-bit colour values. The inner loop starts at
// 1 to leave alpha out, so the mean is over three values for each 8-byte pixel. An error of 256
// everywhere gives about 48.2 dB; no error at all gives infinity.
double Psnr(const std::vector<uint8_t> &a, const std::vector<uint8_t> &frame) {
  std::vector<uint8_t> out(a.size());
  ProResDecoderHandle *d = ProResDecoderCreate(0, nullptr);
  ProResPixelBuffer b;
  b.base = out.data(), b.rowBytes = kRowBytes, b.pixelFormat = PR_FMT_B64A, b.width = kW, b.height = kH;
  ProResDecodeFrame(d, frame.data(), int32_t(frame.size()), &b, 0, false);
  ProResDecoderClose(d);
  double sq = 0;
  for (size_t i = 0; i < a.size(); i += 8)
    for (int k = 1; k < 4; ++k) {
      const double e = double(a[i + 2 * k] << 8 | a[i + 2 * k + 1]) - (out[i + 2 * k] << 8 | out[i + 2 * k + 1]);
      sq += e * e;
    }
  return 10 * std::log10(65535.0 * 65535.0 / (sq / (a.size() / 8 * 3)));
}

// Times the encoder alone: loading comes before the loop, and the decode for PSNR after it. The
// codec parameter is a reference to five chars, so only a four-letter literal with its terminator
// compiles.
void Encode(benchmark::State &state, const char *frameName, const char (&codec)[5], bool alpha, int threads,
            bool yuv = false) {
  std::vector<uint8_t> src = yuv ? LoadV216(frameName) : LoadFrame(frameName);
  if (src.empty()) {
    state.SkipWithError("no 4:2:2 frame: run bench/prores_encode.sh");
    return;
  }
  ProResEncoderHandle *h = ProResEncoderCreate(threads, nullptr);
  int32_t maximum = 0;
  // The buffer is sized once for the largest frame these settings can give, so the timed loop
  // allocates no output.
  ProResMaxFrameSize(ProResFourCC(codec), alpha, kW, kH, &maximum, nullptr);
  std::vector<uint8_t> out(static_cast<size_t>(maximum));
  ProResPixelBuffer b;
  b.base = src.data(), b.rowBytes = yuv ? kRowBytes / 2 : kRowBytes, b.pixelFormat = yuv ? PR_FMT_V216 : PR_FMT_B64A;
  b.width = kW, b.height = kH;
  ProResCodecSettings s{ProResFourCC(codec), 0, alpha};
  int32_t size = 0;
  for (auto _ : state) {
    if (ProResEncodeFrame(h, &s, &b, out.data(), maximum, &size, nullptr) != 0) state.SkipWithError("encode failed");
  }
  ProResEncoderClose(h);
  // Cuts the buffer to the coded length of the last frame, because both PSNR functions pass the
  // vector's size to the decoder as the frame size.
  out.resize(size_t(size));
  // One iteration codes one frame, so the iteration count as a rate is frames per second.
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = size;
  // The comparison must use the layout of the source: "v216" words for the 4:2:2 cases, "b64a" for
  // the others.
  state.counters["psnr"] = yuv ? PsnrV216(src, out) : Psnr(src, out);
}

// Makes two benchmarks from one name, with 1 thread and with 0, which stands for all. The
// expansion ends in its own semicolon, so the uses below have none.
#define ENCODE_BENCH(name, frame, codec, alpha)                                                  \
  void name##_1(benchmark::State &s) { Encode(s, frame, codec, alpha, 1); }                      \
  void name##_all(benchmark::State &s) { Encode(s, frame, codec, alpha, 0); }                    \
  BENCHMARK(name##_1)->UseRealTime()->Unit(benchmark::kMillisecond);                             \
  BENCHMARK(name##_all)->UseRealTime()->Unit(benchmark::kMillisecond);

#define ENCODE_BENCH_YUV(name, frame)                                                           \
  void name##_1(benchmark::State &s) { Encode(s, frame, "apch", false, 1, true); }               \
  void name##_all(benchmark::State &s) { Encode(s, frame, "apch", false, 0, true); }             \
  BENCHMARK(name##_1)->UseRealTime()->Unit(benchmark::kMillisecond);                             \
  BENCHMARK(name##_all)->UseRealTime()->Unit(benchmark::kMillisecond);

ENCODE_BENCH_YUV(BM_EncodeHq1080NaturalFrom422, "natural")
ENCODE_BENCH_YUV(BM_EncodeHq1080NoisyFrom422, "noisy")
ENCODE_BENCH(BM_EncodeHq1080Natural, "natural", "apch", false)
ENCODE_BENCH(BM_Encode4444_1080Natural, "natural", "ap4h", true)
ENCODE_BENCH(BM_EncodeHq1080Noisy, "noisy", "apch", false)
ENCODE_BENCH(BM_Encode4444_1080Noisy, "noisy", "ap4h", true)

}  // namespace

BENCHMARK_MAIN();
