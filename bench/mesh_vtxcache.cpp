// VtxCache::ReadFrameF of 1 M and 10 M points a frame from a generated .pc2
// (4 frames) beside numpy slicing a memory map of the same file into an
// array (np.array(m[i])), the same frames in the same order. Rounds alternate
// ours and numpy's; the ratio is numpy's time over ours (above 1: ours is
// faster), min and median. Each side reads every frame once before timing.
//   bench_mesh_vtxcache [rounds]     (default 5)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "mesh/testkit.h"
#include "mesh/vtxcache.h"

namespace {

using Clock = std::chrono::steady_clock;

// The header is 32 bytes: a 12-byte signature, then five 4-byte fields (version, points, start,
// rate, frames). NumpySeconds skips the same 32 with offset=32, so a change to the header must be
// made there as well.
void WritePc2(const std::string& path, int32_t points, int32_t frames) {
  FILE* f = std::fopen(path.c_str(), "wb");
  const char sig[12] = "POINTCACHE2";
  std::fwrite(sig, 1, 12, f);
  const int32_t version = 1;
  const float start = 0, rate = 1;
  std::fwrite(&version, 4, 1, f);
  std::fwrite(&points, 4, 1, f);
  std::fwrite(&start, 4, 1, f);
  std::fwrite(&rate, 4, 1, f);
  std::fwrite(&frames, 4, 1, f);
  std::vector<float> frame(3 * static_cast<size_t>(points));
  for (int32_t i = 0; i < frames; ++i) {
    // The frame index is the whole part and k % 1000 the fraction, so frames differ: in frame 2, k
    // = 1500 gives 2 + 500 * 0.001 = 2.5.
    for (size_t k = 0; k < frame.size(); ++k) frame[k] = static_cast<float>(i) + static_cast<float>(k % 1000) * 0.001f;
    std::fwrite(frame.data(), 4, frame.size(), f);
  }
  std::fclose(f);
}

// The timer runs inside the Python process, around the second pass only, so start-up, the numpy
// import and the first read are left out. The answer is seconds a frame, or -1 when the script
// prints nothing.
double NumpySeconds(const std::string& path, int32_t points, int32_t frames) {
  const std::string cmd =
      "/usr/bin/python3 -c \"import sys,time,numpy as np; p,f=int(sys.argv[2]),int(sys.argv[3]); "
      "m=np.memmap(sys.argv[1],dtype='<f4',mode='r',offset=32,shape=(f,p,3)); "
      "[np.array(m[i]) for i in range(f)]; t=time.perf_counter(); "
      "[np.array(m[i]) for i in range(f)]; print((time.perf_counter()-t)/f)\" '" +
      path + "' " + std::to_string(points) + " " + std::to_string(frames) + " 2>/dev/null";
  double secs = -1;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char out[128];
    while (std::fgets(out, sizeof out, p)) secs = std::atof(out);
    ::pclose(p);
  }
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  meshtest::MeshScene s;
  const bool numpy = std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
  for (int32_t points : {1000000, 10000000}) {
    const int32_t frames = 4;
    const std::string path = s.dir.File("bench.pc2");
    WritePc2(path, points, frames);
    // Declared inside the loop, so this reader is destroyed before the next size writes bench.pc2
    // again.
    zv::VtxCache c;
    if (!c.Open(path.c_str())) return 1;
    // Three floats a point: 10 M points take 120 MB. The buffer is allocated once, outside the
    // timed loop.
    std::vector<float> out(3 * static_cast<size_t>(points));
    for (int32_t i = 0; i < frames; ++i) c.ReadFrameF(i, "m", points, out.data(), nullptr, Vector(1, 1, 1), 0);
    std::vector<double> ratio;
    for (int r = 0; r < rounds; ++r) {
      const auto t0 = Clock::now();
      for (int32_t i = 0; i < frames; ++i) c.ReadFrameF(i, "m", points, out.data(), nullptr, Vector(1, 1, 1), 0);
      const double ours = std::chrono::duration<double>(Clock::now() - t0).count() / frames;
      // Without numpy this is -1: the line below prints -1000.00 ms, no ratio is stored and the
      // summary is skipped.
      const double np = numpy ? NumpySeconds(path, points, frames) : -1;
      std::printf("%d points: round %d: ReadFrameF %.2f ms a frame, numpy %.2f ms\n", points, r, ours * 1e3, np * 1e3);
      if (np > 0) ratio.push_back(np / ours);
    }
    if (!ratio.empty()) {
      std::sort(ratio.begin(), ratio.end());
      double load = -1;
      if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = -1;
        std::fclose(f);
      }
      // The list is sorted, so front() is the minimum; the median is the element at size / 2, for
      // 4 rounds the third smallest.
      std::printf("ReadFrameF %d points vs numpy memmap: ratio min %.2f median %.2f (numpy / ours, %zu rounds, load %.1f)\n",
                  points, ratio.front(), ratio[ratio.size() / 2], ratio.size(), load);
    }
  }
  return 0;
}
