// Key reduction: choosing the keys of a 5000-frame, two-channel noisy path
// with the stop count at 200, beside a numpy/scipy greedy reference on the
// same values (natural splines, vectorised errors). Alternating rounds, one
// clock; prints both times and the ratio's minimum and median.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "channels/chnode.h"
#include "scene/doc.h"
#include "support/pyrun.h"
#include "support/tempdir.h"
#include "viewmodel/graph/keylist.h"

using namespace zv;

namespace {

// Smallest node that can own the two curves. Its kind, 7, is the one main passes to
// ChannelKindRange, so the reference's error weight is derived from the same kind of channel.
class Chan2 : public ChannelNode {
 public:
  explicit Chan2(ChannelContext* c) : ChannelNode(c) {}
  void GetName(Str& out) override { out.Append("path"); }
  int32_t NumChannels() override { return 2; }
  int32_t ChannelKind(int32_t) override { return 7; }
  void ChannelName(int32_t c, Str& out) override { out.Append(c ? "V" : "U"); }
};

// Greedy reference: it starts from the two end frames, fits each curve through the kept keys, and
// adds the frame with the largest weighted error over both channels. It ends when that error falls
// below the limit or the stop count is reached. Two keys give a straight line. Kept frames get
// error -1 so that they cannot be chosen twice. The clock starts after the imports and the JSON
// parsing, so neither counts against it.
const char* kRef = R"PY(
import sys, json, time
import numpy as np
from scipy.interpolate import CubicSpline
c = json.load(open(sys.argv[1]))
x = np.array(c['frames'], dtype=float)
ys = [np.array(v, dtype=float) for v in c['values']]
w, stop, lim = c['weight'], c['stop'], c['limit']
t0 = time.perf_counter()
n = len(x)
keep = np.zeros(n, dtype=bool)
keep[0] = keep[-1] = True
kept = 2
while True:
    idx = np.nonzero(keep)[0]
    best, bestErr = -1, 0.0
    for y in ys:
        s = np.interp(x, x[idx], y[idx]) if len(idx) == 2 else CubicSpline(x[idx], y[idx], bc_type='natural')(x)
        e = np.abs(s - y) * w
        e[keep] = -1
        l = int(np.argmax(e))
        if e[l] > bestErr:
            bestErr, best = e[l], l
    if best < 0 or bestErr < lim:
        break
    keep[best] = True
    kept += 1
    if kept >= min(stop, n):
        break
print(time.perf_counter() - t0, kept)
)PY";

}  // namespace

int main() {
  const int32_t n = 5000, stop = 200;
  const double limit = 0.5;
  SceneDoc doc(true);
  ChannelContext ctx(&doc);
  Chan2 node(&ctx);
  // The fixed seed gives every run the same noise, and so the same path to reduce.
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0, 2);
  KeyList group;
  for (int32_t c = 0; c < 2; ++c) {
    auto* e = new KeyListEntry;
    e->node = &node, e->address.channel = c;
    for (int32_t i = 0; i < n; ++i) {
      e->frames.Append(i);
      e->values.Append(static_cast<float>(40 * std::sin(i * (0.013 + 0.004 * c)) + noise(rng)));
    }
    group.Append(e);
  }
  double lo, ref, hi, frac;
  ChannelKindRange(doc, 7, lo, ref, hi, frac);
  TempDir dir;
  const std::string path = dir.File("path.json");
  {
    std::ofstream js(path);
    // 17 significant digits bring each float and the weight back unchanged in Python, so both
    // sides work on equal values.
    js.precision(17);
    // The weight turns an error into thousandths of the channel's range. If hi - lo were 200, the
    // weight would be 5 and the limit of 0.5 would allow an error of 0.1.
    js << "{\"stop\":" << stop << ",\"limit\":" << limit << ",\"weight\":" << 1000 / (hi - lo) << ",\"frames\":[";
    for (int32_t i = 0; i < n; ++i) js << (i ? "," : "") << i;
    js << "],\"values\":[";
    for (int32_t c = 0; c < 2; ++c) {
      js << (c ? ",[" : "[");
      for (int32_t i = 0; i < n; ++i) js << (i ? "," : "") << group[c]->values[i];
      js << "]";
    }
    // The enclosing block ends right after this, which closes and flushes the file before Python
    // opens it.
    js << "]}";
  }
  std::vector<double> ratios;
  for (int32_t round = 0; round < 5; ++round) {
    // The result and the report are new in each round, so no round starts from the keys chosen by
    // an earlier one.
    Tab<int32_t> keep;
    Str report;
    const auto t0 = std::chrono::steady_clock::now();
    ChooseApproximationKeys(group, stop, limit, keep, report);
    const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    int32_t kept = 0;
    for (int32_t i = 0; i < keep.Count(); ++i) kept += keep[i];
    int status = 0;
    std::istringstream out(RunPythonWith("/usr/bin/python3", kRef, "'" + path + "'", &status));
    double peer = 0;
    int32_t peerKept = 0;
    out >> peer >> peerKept;
    // Output that cannot be parsed leaves peer at 0, so this test catches it as well as a failing
    // exit status, and the division below never sees such a round.
    if (status != 0 || peer <= 0) {
      std::printf("reference failed\n");
      return 1;
    }
    ratios.push_back(peer / ours);
    std::printf("round %d: ours %.4f s (%d keys), scipy %.4f s (%d keys), scipy/ours %.2f\n", round, ours, kept, peer,
                peerKept, peer / ours);
  }
  std::sort(ratios.begin(), ratios.end());
  // With five sorted ratios the median is element 5 / 2 = 2, the third.
  std::printf("scipy/ours: min %.2f, median %.2f\n", ratios.front(), ratios[ratios.size() / 2]);
  FreeKeyList(group);
  return 0;
}
