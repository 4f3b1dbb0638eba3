// The camera view's display conversions on 1080p and 4K frames, on 1 and 16
// workers, beside OpenCV on the same frames and thread counts: the 8-bit gamma
// table beside cv::LUT, the channel beside cv::mixChannels, the 16-bit and
// float frames beside cv::pow with convertTo (scale, power, 8-bit saturation).
// Rounds alternate ours and the peer's; the ratio is our time over the
// peer's, min and median (below 1: ours is faster).
//   bench_imaging_display [rounds]   (default 9)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "imaging/dispgamma.h"
#include "imaging/image.h"

#if ZV_HAVE_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Builds one random frame per size in the layouts both sides need, then times pairs of closures
// over it for two worker counts. Seconds clocks a single call, and Report turns the two lists of
// times into minimum, median and ratio. The closures capture by reference, so they share the
// output buffers and must run while the frame, pool and scratch images of their pass are alive.
double Seconds(const std::function<void()>& f) {
  const auto t0 = Clock::now();
  f();
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // An even count averages the middle two: 1, 2, 3, 10 gives 2.5. The vector is taken by value, so
  // sorting leaves the caller's round order intact.
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
}

// Ratios are formed round by round, so the least ratio need not be the quotient of the two
// minimums. Both lists must hold at least one time, because min_element is dereferenced; main
// ensures it with rounds of 1 or more.
void Report(const char* task, int w, int h, int workers, const std::vector<double>& ours,
            const std::vector<double>& peer) {
  std::vector<double> ratio;
  for (size_t i = 0; i < ours.size() && i < peer.size(); ++i) ratio.push_back(ours[i] / peer[i]);
  std::printf("%-8s %4dx%-4d %2d workers  ours min %7.2f ms med %7.2f ms   peer min %7.2f ms med %7.2f ms   "
              "ratio min %.3f med %.3f\n",
              task, w, h, workers, 1e3 * *std::min_element(ours.begin(), ours.end()), 1e3 * Median(ours),
              1e3 * *std::min_element(peer.begin(), peer.end()), 1e3 * Median(peer),
              *std::min_element(ratio.begin(), ratio.end()), Median(ratio));
}

}  // namespace

int main(int argc, char** argv) {
#if !ZV_HAVE_OPENCV
  (void)argc, (void)argv;
  std::puts("bench_imaging_display: OpenCV is not installed; nothing to compare with");
  return 0;
#else
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const double gamma = 2.2, exposure = 1.0;
  // Scaling by e after the power equals scaling by e^gamma before it, since (e^gamma *
  // v)^(1/gamma) = e * v^(1/gamma). The peer can thus fold exposure into its first convertTo.
  const double e = DisplayExposureFactor(exposure), eg = std::pow(e, gamma);
  std::mt19937 rng(3);
  const int sizes[][2] = {{1920, 1080}, {3840, 2160}};
  for (const auto& sz : sizes) {
    const int w = sz[0], h = sz[1];
    // The same frame in each layout.
    cv::Mat m8(h, w, CV_8UC3), m16(h, w, CV_16UC3), mf(h, w, CV_32FC3);
    cv::randu(m8, cv::Scalar::all(0), cv::Scalar::all(256));
    cv::randu(m16, cv::Scalar::all(0), cv::Scalar::all(65536));
    // The range runs past both ends of 0 to 1, so the float task meets values that need cutting at
    // black and at white.
    cv::randu(mf, cv::Scalar::all(-0.1), cv::Scalar::all(1.5));
    DibHeader hdr{};
    hdr.size = 40, hdr.width = w, hdr.height = h, hdr.planes = 1, hdr.bitCount = 24;
    const int64_t stride = DisplayRowBytes(w, 24);
    std::vector<uint8_t> dib(static_cast<size_t>(stride) * h), out(dib.size());
    // Copied row by row because the DIB stride comes from DisplayRowBytes and may exceed the 3 * w
    // bytes of pixels.
    for (int y = 0; y < h; ++y) std::memcpy(&dib[y * stride], m8.ptr(y), 3 * static_cast<size_t>(w));
    std::unique_ptr<ImgBuffer, void (*)(ImgBuffer*)> i16(NewGeneric48(w, h), [](ImgBuffer* b) { b->Release(); });
    std::unique_ptr<ImgBuffer, void (*)(ImgBuffer*)> iflt(NewGenericFloat(w, h, 1.0f), [](ImgBuffer* b) { b->Release(); });
    std::vector<uint16_t> row(4 * static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
      const uint16_t* p = m16.ptr<uint16_t>(y);
      // PutRow16 takes four values per pixel where the Mat has three, so the row is spread out;
      // the fourth stays 0.
      for (int x = 0; x < w; ++x) row[4 * x] = p[3 * x], row[4 * x + 1] = p[3 * x + 1], row[4 * x + 2] = p[3 * x + 2];
      i16->PutRow16(0, y, w, row.data());
      iflt->PutRowFloat(0, y, w, mf.ptr<float>(y));
    }
    // Shared by the 16-bit and float tasks through both worker counts, and freed once per size.
    uint8_t* bits = nullptr;
    size_t bytes = 0;
    uint8_t table[256];
    DisplayGammaTable8(gamma, exposure, table);
    // Wraps table without copying it, so table has to outlive lut.
    const cv::Mat lut(1, 256, CV_8U, table);
    for (int workers : {1, 16}) {
      ParallelTaskPool pool(workers);
      const DisplayRunner run = DisplayRunner::Pool(&pool);
      cv::setNumThreads(workers);
      // mixChannels needs its destination allocated beforehand; the other calls size their own
      // outputs.
      cv::Mat peer8, peerTmp, peerOut, peerCh(h, w, CV_8UC3);
      struct Task {
        const char* name;
        std::function<void()> ours, peer;
      } tasks[] = {
          {"gamma8", [&] { ApplyGammaExposure8(hdr, dib.data(), out.data(), gamma, exposure, run); },
           [&] { cv::LUT(m8, lut, peer8); }},
          {"channel", [&] { ApplyChannel8(hdr, dib.data(), out.data(), 3, run); },
           [&] {
             // Pairs of source and destination channel: channel 1 goes to all three, so (10, 20,
             // 30) becomes (20, 20, 20).
             const int from_to[] = {1, 0, 1, 1, 1, 2};
             cv::mixChannels(&m8, 1, &peerCh, 1, from_to, 3);
           }},
          {"gamma16", [&] { GammaToDib16(*i16, hdr, &bits, &bytes, gamma, exposure, run); },
           [&] {
             // With eg at 1, 32768 scales to 0.5, the power gives about 0.73, and times 255 that
             // rounds to 186.
             m16.convertTo(peerTmp, CV_32F, eg / 65535.0);
             cv::pow(peerTmp, 1.0 / gamma, peerTmp);
             peerTmp.convertTo(peerOut, CV_8U, 255.0);
           }},
          {"float", [&] { GammaToDibFloat(*iflt, hdr, &bits, &bytes, gamma, exposure, run); },
           [&] {
             mf.convertTo(peerTmp, CV_32F, eg);
             // Negatives are cut first, as a fractional power has no real result for them. The top
             // needs no such step: convertTo saturates at 255.
             cv::max(peerTmp, 0.0, peerTmp);
             cv::pow(peerTmp, 1.0 / gamma, peerTmp);
             peerTmp.convertTo(peerOut, CV_8U, 255.0);
           }},
      };
      for (const Task& t : tasks) {
        t.ours(), t.peer();  // warm: pages, tables, thread start
        std::vector<double> ours, peer;
        for (int r = 0; r < rounds; ++r) {
          ours.push_back(Seconds(t.ours));
          peer.push_back(Seconds(t.peer));
        }
        Report(t.name, w, h, workers, ours, peer);
      }
    }
    std::free(bits);
  }
  return 0;
#endif
}
