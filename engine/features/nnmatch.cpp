/*
 * Tracks a spot on one frame by resampling the image around its predicted position to the scale a
 * neural network expects, running the network once and turning the strongest peak of its response
 * map back into image coordinates. NNMatchTrk drives this: PlanNNMatch fixes the geometry before a
 * pixel is read, the pixels are smoothed if need be and warped into the input tensor, and
 * FindNNPeaks reads the output. Threads share the set of unusable models and one supervised
 * session, each under its own lock. A model in that set is refused at once until
 * ResetNNMatchReports empties it.
 */
#include "features/nnmatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "features/nnsession.h"
#include "foundation/uihooks.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "tracking/fpatch.h"
#include "tracking/nnpatch.h"
#include "tracking/trkLI.h"
#include "tracking/trkrec.h"

namespace {

// Largest network input side: beyond it the tensor alone would take gigabytes.
constexpr int32_t kMaxInput = 4096;

// Guards Unusable(). Both are function-local statics, so they are created on first use whatever
// the order of static initialisation.
std::mutex& ReportLock() {
  static std::mutex m;
  return m;
}
// Models found unusable for tracking, each reported once.
std::set<std::string>& Unusable() {
  static std::set<std::string> s;
  return s;
}

bool IsUnusable(const char* folder) {
  std::lock_guard<std::mutex> g(ReportLock());
  return Unusable().count(folder) != 0;
}

// Turns the model off for tracking and says why, once per model.
void ReportUnusable(const char* folder, const std::string& why) {
  {
    // The inner block frees this non-recursive lock before the hooks run, so a hook that comes
    // back into this code cannot deadlock on it. The empty name is a key like the others, so
    // trackers without a net share one report.
    std::lock_guard<std::mutex> g(ReportLock());
    if (!Unusable().insert(folder).second) return;
  }
  char text[1400];
  if (!*folder)
    std::snprintf(text, sizeof text, "A neural-match tracker names no neural net; such trackers are lost.");
  else
    std::snprintf(text, sizeof text, "Neural net \"%.200s\" can't track: %.1000s. Its neural-match trackers are lost.",
                  folder, why.c_str());
  CurrentDocHooks().ErrorLogAdd(text);
  CurrentUiHooks().PostStatusText(text);
}

// A tracker's setting; zero, missing or not finite: the model's value.
double TrkSetting(const SceneDoc& doc, int32_t t, int32_t attr, double model) {
  const TrackerRow r(doc, t);
  const double v = r.Type(attr) == DT_INT ? r.Int(attr, 0) : r.Dbl(attr, 0.0);
  return v != 0 && std::isfinite(v) ? v : model;
}

// A double that fits an int, clamped to +-1e8.
int32_t ToInt(double v) { return static_cast<int32_t>(std::clamp(v, -1e8, 1e8)); }

// Lowers the reach n on one side until the edge read lies inside [0, limit];
// lower side: floor(Z - n s) - c >= 0, upper side: ceil(Z + n s) + c <= limit.
bool FitReach(int32_t& n, double Z, double s, int32_t c, bool upper, int32_t limit, int32_t minReach, int32_t& edge) {
  // Start near the answer so that a huge reach is not lowered one by one.
  const double room = upper ? (limit - c - Z) / s : (Z - c) / s;
  // Z = 10, s = 2, c = 2 on the lower side gives room 4, so a reach of 22 drops to 5. There
  // floor(0) - 2 is negative; at 4 the edge is floor(2) - 2 = 0 and fits. A negative room falls
  // below minReach and fails.
  if (room + 1 < n) n = ToInt(std::floor(room) + 1);
  for (; n >= minReach; --n) {
    const double e = upper ? std::ceil(Z + n * s) + c : std::floor(Z - n * s) - c;
    if (upper ? e <= limit : e >= 0) {
      edge = ToInt(e);
      return true;
    }
  }
  return false;
}

// The supervised session opened on model m (under SupvSessionLock).
bool OpenSupv(const NNModel& m, Str& why) {
  // Only the folder is compared, so changed GPU preferences take effect at the next load, not on a
  // session already open.
  if (SupvSession && SupvSession->Open() && SupvSession->model &&
      std::strcmp(SupvSession->model->folder.Text(), m.folder.Text()) == 0)
    return true;
  DeleteNNSession(SupvSession);
  // Cleared before the load, so a load that fails or throws leaves no dangling pointer behind, and
  // the next call starts afresh.
  SupvSession = nullptr;
  std::unique_ptr<NNSession> s(new NNSession);
  if (!LoadNNModel(*s, m, why)) return false;
  SupvSession = s.release();
  return true;
}

// Accepts one single-channel square map in the model's axis order. With one channel both orders
// lie alike in memory, so the caller can read the data as plain rows of side floats.
bool OutputFits(const NNTensor& t, const NNModel& m, int32_t side) {
  if (t.ndim != 4 || t.n0 != 1 || !t.data) return false;
  if (m.channel_axis == 1) return t.n1 == 1 && t.n2 == side && t.n3 == side;
  return t.n1 == side && t.n2 == side && t.n3 == 1;
}

struct TensorDeleter {
  void operator()(NNTensor* t) const { DeleteNNTensor(t); }
};
using TensorPtr = std::unique_ptr<NNTensor, TensorDeleter>;

}  // namespace

int32_t NNMatchTrackHook(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom) {
  return NNMatchTrk(axs, req, pos, fom, nullptr);
}

namespace {

// Answers the two neural calls itself and forwards planar tracking and RunZwt to the hooks below,
// which it holds by reference and which must therefore outlive it.
class NNMatchTrackHooks final : public TrkTrackHooks {
 public:
  explicit NNMatchTrackHooks(TrkTrackHooks& below) : below_(below) {}
  uint32_t TrackPlanar(TrkAxs& axs, int32_t t, int32_t n, int32_t* autoKeyCount) override {
    return below_.TrackPlanar(axs, t, n, autoKeyCount);
  }
  int32_t NNMatch(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom) override {
    return NNMatchTrackHook(axs, req, pos, fom);
  }
  int32_t NNRefine(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom) override {
    return NNRefineTrkAt(axs, t, n, radius, pos, fom);
  }
  void RunZwt(TrkAxs& axs, int32_t t, int32_t n) override { below_.RunZwt(axs, t, n); }

 private:
  TrkTrackHooks& below_;
};

}  // namespace

// Hands out one wrapper for each address of below and keeps it until the program ends, so the
// returned reference stays valid and repeated calls give the same object.
TrkTrackHooks& NNMatchTrackForm(TrkTrackHooks& below) {
  static std::mutex lock;
  static std::map<TrkTrackHooks*, std::unique_ptr<NNMatchTrackHooks>> forms;
  std::lock_guard<std::mutex> hold(lock);
  std::unique_ptr<NNMatchTrackHooks>& f = forms[&below];
  if (!f) f = std::make_unique<NNMatchTrackHooks>(below);
  return *f;
}

// Returns the centre weight and one side of a symmetric kernel, with half as its reach; the centre
// plus twice the side weights sum to 1. For x = 1 the reach starts at 3, the outermost weight of
// about 0.00007 is below 1/4096 and is dropped, and three weights come back with half = 2. An
// unusable x gives an empty kernel and half = 0.
std::vector<float> MakeGaussKernelF(double x, int32_t& half) {
  half = 0;
  if (!(x > 0) || !std::isfinite(x) || x > 1e4) return {};
  int32_t r = std::max(1, static_cast<int32_t>(std::nearbyint(3.1 * x)));
  std::vector<double> w(static_cast<size_t>(r) + 1);
  for (int32_t j = 0; j <= r; ++j) w[static_cast<size_t>(j)] = std::exp(-(j / x) * (j / x));
  auto normalise = [&] {
    double sum = w[0];
    for (int32_t j = 1; j <= r; ++j) sum += 2 * w[static_cast<size_t>(j)];
    for (int32_t j = 0; j <= r; ++j) w[static_cast<size_t>(j)] /= sum;
  };
  normalise();
  const double tiny = 1.0 / 4096;
  while (r > 1 && w[static_cast<size_t>(r)] < tiny) --r;
  w.resize(static_cast<size_t>(r) + 1);
  // The dropped tail took some weight with it, so the sum is brought back to 1 to keep the
  // brightness level.
  normalise();
  half = r;
  return std::vector<float>(w.begin(), w.end());
}

void FindNNPeaks(const float* R, int32_t stride, int32_t ow, int32_t oh, double m, std::vector<NNPeak>& peaks) {
  peaks.clear();
  if (!R || ow < 3 || oh < 3 || stride < ow) return;
  for (int32_t y = 1; y < oh - 1; ++y) {
    const float* r0 = R + static_cast<size_t>(y - 1) * stride;
    const float* r1 = r0 + stride;
    const float* r2 = r1 + stride;
    for (int32_t x = 1; x < ow - 1; ++x) {
      const float r = r1[x];
      // Written as a negation so that NaN responses are skipped too.
      if (!(r > m)) continue;
      const float l = r1[x - 1], rt = r1[x + 1], u = r0[x], d = r2[x];
      // Strict against neighbours already scanned, but ties are allowed against later ones: of two
      // equal pixels side by side only the first counts. The next test allows one such tie, so a
      // flat 2 x 2 block gives no peak.
      if (!(r > r0[x - 1] && r > u && r > r0[x + 1] && r > l)) continue;
      if (!(r >= rt && r >= r2[x - 1] && r >= d && r >= r2[x + 1])) continue;
      if ((r > rt) + (r > r2[x - 1]) + (r > d) + (r > r2[x + 1]) < 3) continue;
      // The weights sum to 1: a centre of 0.8 among four neighbours of 0.4 gives 0.6, or 39321.
      // The threshold m was applied to the raw centre, not to this value.
      const double a = ((static_cast<double>(rt) + l + u + d) * 0.125 + 0.5 * r) * 65535;
      const double den = static_cast<double>(l) + rt - 2.0 * r, dev = static_cast<double>(u) + d - 2.0 * r;
      // Vertex of the parabola through three samples: 0.4, 0.8, 0.6 gives 0.5 * -0.2 / -0.6, about
      // 0.17 towards the higher neighbour.
      double du = den != 0 ? 0.5 * (l - rt) / den : 0.0;
      double dv = dev != 0 ? 0.5 * (u - d) / dev : 0.0;
      if (!std::isfinite(du)) du = 0;
      if (!std::isfinite(dv)) dv = 0;
      NNPeak p;
      p.x = x + du;
      p.y = y + dv;
      p.amplitude = !(a > 0) ? 0 : a >= 65535 ? 65535 : static_cast<int32_t>(std::lround(a));
      peaks.push_back(p);
    }
  }
}

// Works out scale, reach, source rectangle and map size for one match, or returns false when no
// usable window fits in the image. The examples below use k = 21, J = 1, C = 1, even parity, W =
// 1920, u = 0 and su = 0.02.
bool PlanNNMatch(int32_t k, int32_t parity, double J, double C, int32_t W, int32_t H, double u, double v, double su,
                 double sv, int32_t filter, NNMatchPlan& p) {
  p = NNMatchPlan{};
  const double in[] = {J, C, u, v, su, sv};
  for (double x : in)
    if (!std::isfinite(x) || std::fabs(x) > 1e6) return false;
  if (k < 1 || k > 1001 || W < 2 || H < 2 || filter < 0 || filter > 3 || J < 0 || su < 0 || sv < 0) return false;
  p.k = k;
  // Here 2 * 23 + 25 = 71, raised to 72 for parity. The size depends on the model and the
  // tracker's search setting, not on the spot's size. It is compared as a double, before the cast
  // could overflow.
  const double a = std::ceil(2 * (k * J + 2) + k + 4);
  if (!(a <= kMaxInput)) return false;
  p.a = static_cast<int32_t>(a);
  if ((parity == 0 || parity == 1) && (p.a & 1) != parity) ++p.a;
  // Pixel centres lie at whole numbers, hence the half pixel: u = 0 gives 959.5. NNMatchTrk
  // inverts this formula at its end, so the two must change together.
  p.X = (1 + u) / 2 * W - 0.5;
  p.Y = (1 + v) / 2 * H - 0.5;
  p.E = 0.5 * su * W;
  p.F = 0.5 * sv * H;
  // Image pixels per network pixel: E is 19.2, so (38.4 + 1) / 21 is about 1.876.
  p.s = (2 * p.E * C + 1) / k;
  if (!(p.s > 1e-6) || !std::isfinite(p.s)) return false;
  if (p.s > 1.3) {
    p.gauss = 0.225 * p.s;
    p.kernel = MakeGaussKernelF(p.gauss, p.g);
    if (p.kernel.empty()) return false;
  }
  static const int32_t kFilterMargin[4] = {0, 1, 2, 1};
  // Pixels read beyond the outermost samples, by the smoothing kernel and then by the resampling
  // filter. The range check on filter above keeps this index valid.
  p.c = p.g + kFilterMargin[filter];
  // Here floor(38.4 / 1.876) + 2 = 22 samples on each side, before the image border cuts it.
  p.nl = p.nr = ToInt(std::floor(p.E * (1 + J) / p.s) + 2);
  p.mt = p.mb = ToInt(std::floor(p.F * (1 + J) / p.s) + 2);
  // For k = 21 this is 12, so at least 25 samples across and a map 5 wide, enough for peaks with
  // neighbours on all sides.
  const int32_t minReach = (k - 1) / 2 + 2;
  if (!FitReach(p.nl, p.X, p.s, p.c, false, 0, minReach, p.xl) ||
      !FitReach(p.nr, p.X, p.s, p.c, true, W - 1, minReach, p.xr) ||
      !FitReach(p.mt, p.Y, p.s, p.c, false, 0, minReach, p.yt) ||
      !FitReach(p.mb, p.Y, p.s, p.c, true, H - 1, minReach, p.yb))
    return false;
  // When the cap at p.a takes effect, the span x0 .. x1 stays and its samples lie further apart
  // than s.
  p.nx = std::min(p.a, p.nl + p.nr + 1);
  p.ny = std::min(p.a, p.mt + p.mb + 1);
  p.ow = p.nx - k + 1;
  p.oh = p.ny - k + 1;
  if (p.ow < 3 || p.oh < 3) return false;
  p.x0 = p.X - p.nl * p.s;
  p.y0 = p.Y - p.mt * p.s;
  p.x1 = p.X + p.nr * p.s;
  p.y1 = p.Y + p.mb * p.s;
  return true;
}

// Returns 1 with pos set, or 0 with pos untouched; fom is never written. Faults of the model are
// reported and turn it off, while a failed plan or missing pixels just return 0, since another
// frame may succeed.
int32_t NNMatchTrk(TrkAxs& axs, const TrkSearchSpec& req, Point& pos, double& fom, const FloatPatch* cached) {
  (void)fom;
  try {
    const SceneDoc& doc = axs.doc;
    const int32_t t = req.tracker;
    if (t < 0 || t >= axs.TNTracker()) return 0;
    Str name;
    name.Assign(TrackerRow(doc, t).NnModel().c_str());
    if (IsUnusable(name.Text())) return 0;
    const int32_t idx = name.Len() > 0 ? FindNNModel(name.Text(), -1) : -1;
    if (idx < 0) {
      ReportUnusable(name.Text(), "it is not installed");
      return 0;
    }
    const NNModel& model = *NNModelTable[static_cast<size_t>(idx)];
    const std::string problem = NNModelLayoutProblem(model, false);
    if (!problem.empty()) {
      ReportUnusable(name.Text(), problem);
      return 0;
    }

    const double minAmp = TrkSetting(doc, t, TRACKER_NNMINAMP, model.minimum_ampl);
    const double scalar = TrkSetting(doc, t, TRACKER_NNINPUT, model.minimum_contrast);
    const double J = TrkSetting(doc, t, TRACKER_NNSRCHFRAC, model.supv_search);
    const double C = TrkSetting(doc, t, TRACKER_NNSPOTRED, model.supv_reduction);
    const int32_t W = req.width, H = req.height;
    NNMatchPlan p;
    if (!PlanNNMatch(model.kernel_size, model.parity_requirement, J, C, W, H, req.predU, req.predV, req.sizeU,
                     req.sizeV, req.filter, p))
      return 0;

    // The source pixels, smoothed when the spot spans many network pixels.
    const int32_t sx0 = p.xl, sy0 = p.yt, sx1 = p.xr + 1, sy1 = p.yb + 1;
    std::unique_ptr<FloatPatch> own;
    const FloatPatch* src = nullptr;
    if (cached && cached->data && cached->srcW == W && cached->srcH == H && cached->x0 <= sx0 && cached->y0 <= sy0 &&
        cached->x1 >= sx1 && cached->y1 >= sy1) {
      // Used only when made at the same image size and covering the whole rectangle, whose right
      // and lower ends are exclusive. It stays the caller's property.
      src = cached;
    } else {
      own.reset(MakeLIPatch(axs, req.shot, W, H, req.frame, sx0, sy0, sx1, sy1, req.channel));
      if (!own) return 0;
      src = own.get();
    }
    std::unique_ptr<FloatPatch> smooth;
    if (p.g > 0) {
      smooth.reset(FilterFloatPatch(src, p.kernel.data(), p.g, p.kernel.data(), p.g));
      if (!smooth) return 0;
      src = smooth.get();
    }
    std::unique_ptr<FloatPatch> grid(WarpFloatPatch(*src, req.filter, p.x0, p.y0, p.x1, p.y1, p.nx, p.ny, p.a));
    // The samples now live in grid, so the larger patches can go before the network runs. src may
    // point into them and must not be used from here on.
    own.reset();
    smooth.reset();
    if (!grid) return 0;

    TensorPtr input(model.channel_axis == 1 ? MakeNNTensor(1, 1, p.a, p.a) : MakeNNTensor(1, p.a, p.a, 1));
    if (!input) return 0;
    for (int32_t i = 0; i < p.ny; ++i) {
      const float* g = grid->Row(i);
      float* d = input->data + static_cast<size_t>(i) * p.a;
      // Maps 0 .. 1 to -127 .. 127. Rows are p.a apart although only p.nx columns are filled.
      for (int32_t j = 0; j < p.nx; ++j) d[j] = 254.0f * g[j] - 127.0f;
    }
    grid.reset();

    // Preferences go into a copy, leaving the shared model table unchanged.
    NNModel copy = model;
    copy.gpuCount = PrefInt(PREF_nnGPUSelect, -1);
    copy.allowGrowth = PrefInt(PREF_nnGrowth, 1);
    copy.gpuMemFraction = NNMemFractionFromPref(PrefDouble(PREF_nn, 0));
    TensorPtr out;
    Str why;
    bool opened = true;
    {
      // Choosing, opening, feeding and running the shared session, one thread at a time.
      std::lock_guard<std::mutex> g(SupvSessionLock());
      opened = OpenSupv(copy, why);
      if (opened) {
        // Set before each run, because trackers with different settings share the session.
        if (SupvSession->HasScalar()) SupvSession->SetScalar(static_cast<float>(scalar));
        out.reset(RunNNModel(*SupvSession, *input, why));
      }
    }
    if (!opened) {
      ReportUnusable(name.Text(), std::string("it will not load: ") + why.Text());
      return 0;
    }
    if (!out) {
      ReportUnusable(name.Text(), std::string("it failed to run: ") + why.Text());
      return 0;
    }
    const int32_t side = p.a - p.k + 1;
    if (!OutputFits(*out, model, side)) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "its output of %lldx%lldx%lldx%lld does not match one %dx%d map for a %dx%d input",
                    static_cast<long long>(out->n0), static_cast<long long>(out->n1),
                    static_cast<long long>(out->n2), static_cast<long long>(out->n3), side, side, p.a, p.a);
      ReportUnusable(name.Text(), text);
      return 0;
    }

    std::vector<NNPeak> peaks;
    // The map is side wide, but only its first ow x oh values come wholly from filled input, so
    // the search stops there.
    FindNNPeaks(out->data, side, p.ow, p.oh, minAmp, peaks);
    if (peaks.empty()) return 0;
    const NNPeak* best = &peaks[0];
    for (const NNPeak& q : peaks)
      if (q.amplitude > best->amplitude) best = &q;
    // Map pixel 0 is centred on input sample h, 10 for k = 21. In the example a peak at 12 is
    // sample 22, which is the prediction itself. Dividing by nx - 1 uses the true sample spacing,
    // also when the plan was capped.
    const double h = (p.k - 1) / 2;
    const double px = (p.x1 - p.x0) * (h + best->x) / (p.nx - 1) + p.x0;
    const double py = (p.y1 - p.y0) * (h + best->y) / (p.ny - 1) + p.y0;
    pos = Point((px + 0.5) * 2 / W - 1, (py + 0.5) * 2 / H - 1);
    return 1;
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

// Builds the search request from the tracker's and shot's own settings. pos is the prediction on
// entry and the match on success.
int32_t NNRefineTrkAt(TrkAxs& axs, int32_t t, int32_t n, double radius, Point& pos, double& fom) {
  if (t < 0 || t >= axs.TNTracker()) return 0;
  SceneDoc& doc = axs.doc;
  TrkSearchSpec s;
  s.tracker = t;
  s.type = TRK_TYPE_NEURAL;
  s.frame = n;
  s.shot = axs.GetTrkShot(t);
  if (s.shot < 0) return 0;
  ShotImageSizeAt(DocShotCacheTable(doc), s.shot, s.width, s.height);
  s.lightInv = ShotRow(doc, s.shot).Int(SHOT_LIMATCH, 0);
  s.hirez = ShotRow(doc, s.shot).Int(SHOT_HIREZ, 1);
  s.filter = ShotRow(doc, s.shot).Int(SHOT_SUPVFILT, 0);
  s.refFrame = -1;
  s.predU = pos.x, s.predV = pos.y;
  const Point size = axs.GetTrkSizeUV(t, n);
  s.sizeU = size.x, s.sizeV = size.y;
  if (radius >= 0) {
    // The image spans 2 units, so 10 pixels of 1920 become about 0.0104. A negative radius takes
    // the tracker's own search size instead.
    s.srchU = s.width > 0 ? 2 * radius / s.width : 0;
    s.srchV = s.height > 0 ? 2 * radius / s.height : 0;
  } else {
    const Point sr = axs.GetTrkSearch(t, n);
    s.srchU = sr.x, s.srchV = sr.y;
  }
  s.slot = 0;
  s.channel = TrackerRow(doc, t).Channel();
  return NNMatchTrk(axs, s, pos, fom, nullptr);
}

void ResetNNMatchReports() {
  std::lock_guard<std::mutex> g(ReportLock());
  Unusable().clear();
}
