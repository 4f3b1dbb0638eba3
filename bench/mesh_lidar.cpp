// ReadLidar of a generated .xyz of about 2 GB (x y z a line, no thinning)
// beside `wc -l` on the same file (the floor: every byte looked at once) and
// pandas read_csv with its C engine. Rounds alternate ours and the peers';
// ratios are the peer's time over ours (above 1: ours is faster), min and
// median. The file is read once before the rounds so that every side finds
// it in the page cache.
//   bench_mesh_lidar [rounds] [megabytes]     (default 3 rounds, 2048 MB)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/fileutil.h"
#include "mesh/lidar.h"
#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "mesh/testkit.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Lines like "123456.789 4000123.456 98.765": seven to eleven digits each.
void WriteScan(const std::string& path, int64_t bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  std::vector<char> buf;
  buf.reserve(1 << 22);
  uint64_t state = 88172645463325252ull;
  int64_t written = 0;
  char line[96];
  while (written < bytes) {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    const double x = 500000 + (state & 0xFFFFF) / 1000.0, y = 4000000 + ((state >> 20) & 0xFFFFF) / 1000.0,
                 z = ((state >> 40) & 0xFFFFF) / 1000.0;
    const int n = std::snprintf(line, sizeof line, "%.3f %.3f %.3f\n", x, y, z);
    buf.insert(buf.end(), line, line + n);
    if (buf.size() > (1u << 22) - 128) {
      std::fwrite(buf.data(), 1, buf.size(), f);
      written += static_cast<int64_t>(buf.size());
      buf.clear();
    }
  }
  std::fwrite(buf.data(), 1, buf.size(), f);
  std::fclose(f);
}

// Seconds of a shell command as the command itself reports them (last line).
double TimedCommand(const std::string& cmd) {
  double secs = -1;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char out[256];
    while (std::fgets(out, sizeof out, p)) secs = std::atof(out);
    ::pclose(p);
  }
  return secs;
}

class Quiet : public zv::MeshFileHooks {
 public:
  void Message(const char*) override {}
  bool RunLidarDialog(SceneDoc&, zv::LidarReader& r) override {
    zv::LidarOptions o;
    o.recenter = false;
    o.limit = 2e9;
    r.Start(o);
    r.Wait();
    points = r.Points();
    return true;
  }
  int32_t points = 0;
};

void Report(const char* what, std::vector<double>& r) {
  if (r.empty()) return;
  std::sort(r.begin(), r.end());
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  std::printf("%-34s ratio min %.2f median %.2f (peer time / ours, %zu rounds, load average %.1f)\n", what, r.front(),
              r[r.size() / 2], r.size(), load);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
  const int64_t mb = argc > 2 ? std::atoll(argv[2]) : 2048;
  meshtest::MeshScene s;
  ++s.doc.suppress;
  Quiet hooks;
  zv::SetMeshFileHooks(&hooks);
  const std::string path = s.dir.File("scan.xyz");
  WriteScan(path, mb << 20);
  std::printf("scan %.0f MB\n", GetFileSize64(path.c_str()) / 1048576.0);
  const std::string wc = "bash -c 'TIMEFORMAT=%R; { time wc -l \"" + path + "\" >/dev/null; } 2>&1'";
  const std::string pandas = "/usr/bin/python3 -c \"import sys,time,pandas; t=time.perf_counter(); "
                             "d=pandas.read_csv(sys.argv[1], sep=' ', header=None, engine='c', dtype='float64'); "
                             "print(time.perf_counter()-t)\" '" + path + "' 2>/dev/null";
  const bool havePandas = std::system("/usr/bin/python3 -c 'import pandas' >/dev/null 2>&1") == 0;
  TimedCommand(wc);  // into the page cache
  std::vector<double> wcRatio, pdRatio;
  for (int r = 0; r < rounds; ++r) {
    int32_t m = zv::NMesh(s.doc) > 0 ? 0 : -1;
    if (m >= 0) zv::ClearMeshGeometry(s.doc, m);
    const auto t0 = Clock::now();
    if (!zv::ReadLidar(s.doc, path.c_str(), &m)) return 1;
    const double ours = Since(t0);
    const double w = TimedCommand(wc);
    const double pd = havePandas ? TimedCommand(pandas) : -1;
    std::printf("round %d: ReadLidar %.3f s (%d points, %.1f M points/s), wc -l %.3f s, pandas %.3f s\n", r, ours,
                hooks.points, hooks.points / ours / 1e6, w, pd);
    if (w > 0) wcRatio.push_back(w / ours);
    if (pd > 0) pdRatio.push_back(pd / ours);
  }
  Report("ReadLidar vs wc -l", wcRatio);
  Report("ReadLidar vs pandas read_csv", pdRatio);
  ::unlink(path.c_str());
  return 0;
}
