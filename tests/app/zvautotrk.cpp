// The automatic-tracking test's helper: writes a textured TIFF sequence with a
// known motion, and checks the trackers of a saved scene against that motion.
//   zvautotrk write DIR W H FRAMES DX DY    (prints the first file's path)
//   zvautotrk check SCENE W H FRAMES DX DY  (prints the figures; status 1 when
//                                            they miss 0.5 pixel)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scene/doc.h"
#include "scenedb/iosvc.h"
#include "support/seqgen.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace {

SeqParams Params(char** a) {
  SeqParams p;
  p.width = std::atoi(a[0]);
  p.height = std::atoi(a[1]);
  p.frames = std::atoi(a[2]);
  p.dtx = std::atof(a[3]);
  p.dty = std::atof(a[4]);
  p.spacing = 9.0;
  p.blobSigma = 2.2;
  return p;
}

int Write(const std::string& dir, const SeqParams& p) {
  const std::string first = SeqGen(p).WriteTiffs(dir, "tex");
  if (first.empty()) return std::fprintf(stderr, "cannot write the sequence into %s\n", dir.c_str()), 1;
  std::printf("%s\n", first.c_str());
  return 0;
}

// Each tracker's positions less the known shift from frame 0 stay at one
// point: their spread about its mean, in pixels (u and v span -1 .. 1).
int Check(const char* scene, const SeqParams& p) {
  SceneDoc doc;
  if (!ReadScene(doc, scene)) return std::fprintf(stderr, "cannot read %s\n", scene), 1;
  TrkAxs& axs = Trk(doc);
  const int32_t n = axs.TNTracker();
  int32_t samples = 0, onCamera = 0;
  double sum2 = 0;
  std::vector<double> worst;
  for (int32_t t = 0; t < n; ++t) {
    onCamera += axs.GetTrkObj(t) == 0;
    std::vector<Point> r;
    for (int32_t f = 0; f < p.frames; ++f) {
      if (!(axs.GetTrkFlags(t, f) & TRK_VALID)) continue;
      const Point q = axs.GetTrkPos(t, f, true);
      r.push_back({(q.x + 1) * p.width / 2 - p.dtx * f, (q.y + 1) * p.height / 2 - p.dty * f});
    }
    if (r.size() < 2) continue;
    Point m;
    for (const Point& q : r) m.x += q.x / r.size(), m.y += q.y / r.size();
    double w = 0;
    for (const Point& q : r) {
      const double e = std::hypot(q.x - m.x, q.y - m.y);
      w = std::max(w, e);
      sum2 += e * e;
      ++samples;
    }
    worst.push_back(w);
  }
  if (worst.empty()) return std::printf("trackers %d, none tracked over two frames\n", n), 1;
  std::sort(worst.begin(), worst.end());
  const double rms = std::sqrt(sum2 / samples), median = worst[worst.size() / 2];
  std::printf("trackers %d (%d on the camera), samples %d, RMS %.3f px, median tracker's largest %.3f px, worst %.3f px\n",
              n, onCamera, samples, rms, median, worst.back());
  return n >= 20 && onCamera == n && rms < 0.5 && median < 0.5 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) return std::fprintf(stderr, "usage: zvautotrk write|check PATH W H FRAMES DX DY\n"), 2;
  const std::string mode = argv[1];
  const SeqParams p = Params(argv + 3);
  if (mode == "write") return Write(argv[2], p);
  if (mode == "check") return Check(argv[2], p);
  return 2;
}
