// Neural matching of one tracker at one frame: NNMatchTrk on a frame patch
// the caller keeps (smoothing, resampling, one network run, peak search) for
// spot half-sizes of 6, 9 and 15 pixels, beside the spot trackers' fine step
// (MatchSpot16 on the 4x up-sampled window of the same spot). The network is
// the 9 x 9 supervised test model that tests/features/data/nnmodels.py writes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "features/nnmatch.h"
#include "features/nnmodel.h"
#include "features/nnsession.h"
#include "imaging/upsample.h"
#include "scenedb/rowattr.h"
#include "support/tempdir.h"
#include "support/testpaths.h"
#include "support/trkscene.h"
#include "tracking/fpatch.h"
#include "tracking/matchkern.h"
#include "tracking/trkrec.h"

namespace {

constexpr int W = 256, H = 256;

// The generated models, once per run.
struct Models {
  TempDir dir;
  bool ok = false;
  Models() {
    const std::string script = SourceDir() + "/tests/features/data/nnmodels.py";
    for (const char* py : {"/usr/bin/python3", "python3"}) {
      const std::string cmd = std::string(py) + " '" + script + "' '" + dir.Path() + "' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) == 0) {
        ok = true;
        break;
      }
    }
  }
  static Models& Get() {
    static Models m;
    return m;
  }
};

// A bright Gaussian spot of sigma half / 3 at the frame's centre, 0..1.
double Spot(double x, double y, double half) {
  const double s = half / 3, dx = x - (W / 2 + 0.3), dy = y - (H / 2 - 0.2);
  return 0.35 + 0.3 * std::exp(-(dx * dx + dy * dy) / (2 * s * s));
}

void BM_NNMatchTrk(benchmark::State& st) {
  if (!Models::Get().ok) {
    st.SkipWithError("the test models could not be generated (python3-onnx)");
    return;
  }
  const double half = double(st.range(0));
  TrkScene scene(2);
  FreeNNModels();
  ScanNNModels(Models::Get().dir.Path().c_str());
  int32_t t = scene.AddTracker();
  scene.Fill([&] {
    scene.axs().SetTrkType(t, TRK_TYPE_NEURAL);
    scene.doc.SetString("supv", A_TRACKER, t, TRACKER_NNMODEL);
  });
  std::unique_ptr<FloatPatch> frame(FloatPatch::New(W, H, 0, 0, W, H));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) frame->Row(y)[x] = float(Spot(x, y, half));
  TrkSearchSpec setup;
  setup.tracker = t, setup.type = TRK_TYPE_NEURAL, setup.frame = 0, setup.shot = scene.shot, setup.width = W,
  setup.height = H, setup.filter = 1;
  setup.predU = (W / 2 + 1.0 + 0.5) * 2 / W - 1, setup.predV = (H / 2 + 0.5) * 2 / H - 1;
  setup.sizeU = 2 * half / W, setup.sizeV = 2 * half / H;
  int64_t found = 0;
  for (auto _ : st) {
    Point pos(setup.predU, setup.predV);
    double fom = 0;
    found += NNMatchTrk(scene.axs(), setup, pos, fom, frame.get());
    benchmark::DoNotOptimize(pos);
  }
  if (found != st.iterations()) st.SkipWithError("the spot was not found");
  DeleteSupvSession();
  FreeNNModels();
}
BENCHMARK(BM_NNMatchTrk)->Arg(6)->Arg(9)->Arg(15)->Unit(benchmark::kMicrosecond);

void BM_MatchSpot16(benchmark::State& st) {
  const double half = double(st.range(0));
  const int k = 4, wp = int(2 * half * k + 1), n = wp + 2 * (2 * k - 1);
  Rgba16Image* win = AllocRgba16Image(nullptr, n, n);
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      const double v = Spot(W / 2 + 1.0 + (x - n / 2) / double(k), H / 2 + (y - n / 2) / double(k), half);
      uint16_t* p = win->Pixel(x, y);
      p[0] = p[1] = p[2] = uint16_t(std::lround(v * 65535));
      p[3] = 65535;
    }
  for (auto _ : st) {
    double dx = 0, dy = 0, fom = 0;
    benchmark::DoNotOptimize(MatchSpot16(*win, wp, wp, dx, dy, fom, -1, nullptr));
  }
  FreeRgba16Image(win);
}
BENCHMARK(BM_MatchSpot16)->Arg(6)->Arg(9)->Arg(15)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
