/*
 * Finds blips with a neural network: each frame is loaded, cut into tiles, run through the model
 * and turned from a response image into a blip list in the document. NNDetectRun splits the work:
 * Feed loads and infers in frame order on the calling thread, while pool tasks run QuellFrame to
 * extract the blips, relate them to the previous processed frame and assign objects. The two sides
 * share a fixed set of slots, handed out through a semaphore and a lock, so a slot's buffers serve
 * one frame at a time. Build must succeed before Feed, and Finish waits for the tasks.
 */
#include "features/nnblips.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "features/arealdot.h"
#include "features/blipassign.h"
#include "features/blipframes.h"
#include "features/blipparm.h"
#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "foundation/threads.h"
#include "foundation/uihooks.h"
#include "imaging/edges.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/node.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"

NNSlotBuffer::~NNSlotBuffer() {
  DeleteNNTensor(batch);
  FreeGray16Image(grey);
}

// A null keyer takes the hooks current at this call. NNDetectRun passes the ones it bound when it
// was made, since ExtractBlips later runs on pool threads.
void NNSlotBuffer::Init(SceneDoc& d, BlipFrameSource& f, int32_t s, const NNModel& model, int32_t w, int32_t h,
                        BlipHooks* keyer) {
  doc = &d;
  frames = &f;
  blips = keyer ? keyer : &CurrentBlipHooks();
  shot = s;
  channel_axis = model.channel_axis;
  nInpChan = model.nInpChan;
  nOutChan = model.nOutChan;
  W = w;
  H = h;
  input.assign(static_cast<size_t>(W) * H * std::max(nInpChan, 1), 0.0f);
  response.assign(static_cast<size_t>(W) * H * std::max(nOutChan, 1), 0.0f);
}

// Fills input with values from -127 to 127. An unreadable frame is no failure: it becomes a blank
// image and answers true, so the run goes on. False means the slot is not set up, the grey image
// could not be allocated, or the channel layout is not one handled here.
bool NNSlotBuffer::LoadFrame(int32_t frame) {
  if (!doc || !frames || W <= 0 || H <= 0) return false;
  const size_t plane = static_cast<size_t>(W) * H;
  if (nInpChan == 1) {
    if (!grey || grey->width != W || grey->height != H) {
      FreeGray16Image(grey);
      grey = AllocGray16Image(W, H);
      if (!grey) return false;
    }
    frames->Gray16(*doc, shot, frame, *grey);  // unreadable: comes back empty
    for (int32_t y = 0; y < H; ++y) {
      const uint16_t* src = grey->pixels + static_cast<size_t>(y) * grey->stride;
      float* dst = input.data() + static_cast<size_t>(y) * W;
      // A pixel of 0 becomes -127 and 65535 becomes 127. Source rows advance by stride,
      // destination rows by W, so the input has no padding.
      for (int32_t x = 0; x < W; ++x) dst[x] = static_cast<float>(254.0 * (src[x] / 65535.0) - 127.0);
    }
    return true;
  }
  if (nInpChan == 3 && (channel_axis == 1 || channel_axis == 3)) {
    Rgb8Frame rgb;
    if (!frames->Rgb8(*doc, shot, frame, rgb) || rgb.width != W || rgb.height != H) {
      std::fill(input.begin(), input.end(), -127.0f);
      return true;
    }
    for (int32_t y = 0; y < H; ++y) {
      const uint8_t* src = rgb.Row(y);
      for (int32_t x = 0; x < W; ++x)
        for (int32_t c = 0; c < 3; ++c) {
          const float v = static_cast<float>(254.0 * (src[3 * x + c] / 255.0) - 127.0);
          // Axis 3 interleaves the three values of a pixel; axis 1 stores one whole plane per
          // channel.
          if (channel_axis == 3)
            input[(static_cast<size_t>(y) * W + x) * 3 + c] = v;
          else
            input[c * plane + static_cast<size_t>(y) * W + x] = v;
        }
    }
    return true;
  }
  return false;  // no other layout is read
}

// Gives the input size needed for n output values, raised by one where the parity asks for it: n
// of 100 with a kernel of 15 gives 114, and parity 1 makes that 115. Parities other than 0 and 1
// leave the size alone.
int32_t NNInputTileSize(int32_t n, int32_t kernel, int32_t parity) {
  int32_t s = n + kernel - 1;
  if ((parity == 0 || parity == 1) && (s & 1) != parity) ++s;
  return s;
}

// Runs the whole frame through the network tile by tile and puts the outputs together in
// slot.response. On failure error is set and the response may be partly filled.
bool InferFrameNN(NNSession& session, NNSlotBuffer& slot, Str& error) {
  const NNModel* m = session.model;
  if (!m || !session.Open() || m->nInpChan != 1 || m->nOutChan != 1 || slot.nInpChan != 1 || slot.nOutChan != 1 ||
      (m->channel_axis != 1 && m->channel_axis != 3)) {
    error.Assign("Neural blip detection needs an open single-channel model");
    return false;
  }
  const int32_t W = slot.W, H = slot.H, h = session.half;
  const int32_t TW = m->tile_width, TH = m->tile_height;
  // The network loses h pixels on each side of a tile, so TW columns in give tw out. Tiles step by
  // tw and th, and their inputs overlap by 2h.
  const int32_t tw = TW - 2 * h, th = TH - 2 * h;
  std::fill(slot.response.begin(), slot.response.end(), 0.0f);
  if (tw < 1 || th < 1) {
    error.Format("Neural net tiles of %dx%d are too small for its kernel of %d", TW, TH, m->kernel_size);
    return false;
  }
  const int32_t vw = W - 2 * h, vh = H - 2 * h;
  if (vw < 1 || vh < 1) return true;  // a frame smaller than the kernel has no response
  // Rounded up so that the last, partial tiles are included: W of 1920, h of 7 and TW of 114 give
  // tw 100, vw 1906 and across 20.
  const int32_t across = (vw + tw - 1) / tw, down = (vh + th - 1) / th;
  const int32_t T = across * down;
  // Without a set batch size all tiles of the frame go in one batch.
  const int32_t B = m->tiles_per_batch > 0 ? m->tiles_per_batch : T;
  const bool nchw = m->channel_axis == 1;
  slot.batch = nchw ? ReuseNNTensor(slot.batch, B, 1, TH, TW) : ReuseNNTensor(slot.batch, B, TH, TW, 1);
  if (!slot.batch) {
    error.Assign("ERROR: Can't allocate tensor");
    return false;
  }
  // One channel: both layouts hold each tile as TH rows of TW values.
  const size_t tileIn = static_cast<size_t>(TH) * TW, tileOut = static_cast<size_t>(th) * tw;
  for (int32_t t0 = 0; t0 < T; t0 += B) {
    // The tensor keeps its size B for a last batch that is only partly filled. The surplus tiles
    // are run too, but their output is not read.
    for (int32_t b = 0; b < B && t0 + b < T; ++b) {
      const int32_t t = t0 + b, tx = t % across, ty = t / across;
      float* dst = slot.batch->data + static_cast<size_t>(b) * tileIn;
      // Edge tiles run past the frame: with the numbers above tile 19 starts at column 1900 and
      // gets 20 columns. The rest of the tile keeps whatever the buffer held, and the output
      // columns that depend on it are left out when copying back.
      const int32_t n = std::min(TW, W - tx * tw);
      for (int32_t r = 0; r < TH && ty * th + r < H; ++r)
        std::memcpy(dst + static_cast<size_t>(r) * TW,
                    slot.input.data() + static_cast<size_t>(ty * th + r) * W + static_cast<size_t>(tx) * tw,
                    sizeof(float) * static_cast<size_t>(n));
    }
    NNTensor* out = RunNNModel(session, *slot.batch, error);
    if (!out) return false;
    // The copy below indexes the output by these sizes, so another shape would make it read the
    // wrong values or run past the data.
    const bool shapeOk = out->ndim == 4 && out->n0 == B &&
                         (nchw ? (out->n1 == 1 && out->n2 == th && out->n3 == tw)
                               : (out->n1 == th && out->n2 == tw && out->n3 == 1));
    if (!shapeOk) {
      error.Format("The neural net's output is %lldx%lldx%lldx%lld (%d dimensions); %d tiles of %dx%d were expected",
                   static_cast<long long>(out->n0), static_cast<long long>(out->n1),
                   static_cast<long long>(out->n2), static_cast<long long>(out->n3), out->ndim, B, tw, th);
      DeleteNNTensor(out);
      return false;
    }
    for (int32_t b = 0; b < B && t0 + b < T; ++b) {
      const int32_t t = t0 + b, tx = t % across, ty = t / across;
      const float* src = out->data + static_cast<size_t>(b) * tileOut;
      // Tile 19 gives 1906 - 1900 = 6 columns, exactly those its 20 real input columns support.
      // Results go in at an offset of h, so a border h wide keeps its zero response.
      const int32_t n = std::min(tw, vw - tx * tw);
      for (int32_t r = 0; r < th && ty * th + r < vh; ++r)
        std::memcpy(slot.response.data() + static_cast<size_t>(ty * th + r + h) * W + static_cast<size_t>(tx * tw + h),
                    src + static_cast<size_t>(r) * tw, sizeof(float) * static_cast<size_t>(n));
    }
    DeleteNNTensor(out);
  }
  return true;
}

// Turns the response into the frame's blip list. Local peaks above m become candidates, the keying
// hook may remove some, and a histogram of amplitudes then gives the threshold that keeps about
// density times the pixel count.
void NNSlotBuffer::ExtractBlips(int32_t frame, int32_t border, double m, double density) {
  uint32_t hist[512] = {};
  candidates.clear();
  const float* R = response.data();
  // At least 1, because the peak test reads all eight neighbours.
  const int32_t b = std::max(border, 1);
  for (int32_t y = b; y < H - b; ++y) {
    const float* r0 = R + static_cast<size_t>(y - 1) * W;
    const float* r1 = r0 + W;
    const float* r2 = r1 + W;
    for (int32_t x = b; x < W - b; ++x) {
      const float r = r1[x];
      // Written as a negated test so that a NaN response is rejected as well.
      if (!(r > m)) continue;
      const float l = r1[x - 1], rt = r1[x + 1], u = r0[x], d = r2[x];
      // Strict against the four neighbours already scanned, while the four still to come may be
      // equal. Of two equal pixels side by side the left one passes and the right one fails, so
      // the pair gives one blip.
      if (!(r > r0[x - 1] && r > u && r > r0[x + 1] && r > l)) continue;
      if (!(r >= rt && r >= r2[x - 1] && r >= d && r >= r2[x + 1])) continue;
      // At most one tie is allowed: the corner of a flat 2x2 block ties with three neighbours and
      // is dropped.
      if ((r > rt) + (r > r2[x - 1]) + (r > d) + (r > r2[x + 1]) < 3) continue;
      // Half the centre plus an eighth of each direct neighbour: a peak of 0.8 among four values
      // of 0.4 gives 0.6, stored as 39321. The clamp below also turns a NaN into 0.
      const double a = ((static_cast<double>(rt) + l + u + d) * 0.125 + 0.5 * r) * 65535;
      const int32_t A = !(a > 0) ? 0 : a >= 65535 ? 65535 : static_cast<int32_t>(std::lround(a));
      const double den = static_cast<double>(l) + rt - 2.0 * r, dev = static_cast<double>(u) + d - 2.0 * r;
      // The vertex of the parabola through three samples gives the sub-pixel offset: l 0.4, r 0.8
      // and rt 0.6 give 0.5 * -0.2 / -0.6, about 0.17 to the right. As r is above l and not below
      // rt, the offset stays within half a pixel.
      double du = den != 0 ? 0.5 * (l - rt) / den : 0.0;
      double dv = dev != 0 ? 0.5 * (u - d) / dev : 0.0;
      if (!std::isfinite(du)) du = 0;
      if (!std::isfinite(dv)) dv = 0;
      Blip bl;
      bl.trk = -1;
      // Pixel centres lie at +0.5, and the image width maps to -1..1.
      bl.u = static_cast<float>((x + du + 0.5) * 2 / W - 1);
      bl.v = static_cast<float>((y + dv + 0.5) * 2 / H - 1);
      bl.previous = bl.following = -1;
      bl.type = BLIP_NEURAL;
      bl.size = 0;
      bl.amplitude = static_cast<uint16_t>(A);
      bl.obj = -1;
      if (candidates.size() == candidates.capacity()) {
        const size_t c = candidates.size();
        candidates.reserve(c + (3 * c <= 16007 ? 2000 : 3 * c / 8));
      }
      candidates.push_back(bl);
      // Bins are 128 wide, so amplitudes up to 65535 fall in bins 0 to 511.
      ++hist[A >> 7];
    }
  }
  if (ShotRow(*doc, shot).Int(SHOT_SCNENA, 0)) {
    // The keying hook counts in its own bins; ours are rebuilt from what it keeps.
    uint32_t hookBins[384] = {};
    for (const Blip& c : candidates) ++hookBins[std::min(c.amplitude >> 6, 383)];
    blips->KeepScreenBlips(*doc, shot, frame, candidates, 0, hookBins);
    std::fill(hist, hist + 512, 0u);
    for (const Blip& c : candidates) ++hist[c.amplitude >> 7];
  }
  // A 1920x1080 frame at a density of 0.002 asks for 4147 blips. The limits keep the rounding
  // within 64 bits and turn a NaN into 0.
  const double want = static_cast<double>(W) * density * H;
  const int64_t N = !(want > 0) ? 0 : want > 4e18 ? INT64_MAX : static_cast<int64_t>(std::llround(want));
  // An m of 0.02 gives bin 10, a lowest threshold of 1280. Since the amplitude mixes in the
  // neighbours, a sharp peak above m can still fall below this and be dropped.
  const int32_t k0 = static_cast<int32_t>(std::clamp(std::trunc(m * 512), 0.0, 512.0));
  int32_t threshold = 128 * k0;
  int64_t keepers = 0;
  for (int32_t k = 511; k >= k0; --k) {
    keepers += hist[k];
    // Whole bins are taken, so keepers may exceed N. If N is not reached, the threshold stays at
    // bin k0 and everything from there up is kept.
    if (keepers >= N) {
      threshold = 128 * k;
      break;
    }
  }
  ListHdr* list = NewBlipList(static_cast<int32_t>(keepers));
  Blip* out = keepers > 0 ? static_cast<Blip*>(list->Data()) : nullptr;
  int64_t j = 0;
  // The threshold lies on a bin edge, so this test passes just the blips the histogram counted and
  // fills the list exactly. If hist and candidates disagreed, entries would stay unset or blips be
  // lost.
  for (const Blip& c : candidates)
    if (c.amplitude >= threshold && j < keepers) out[j++] = c;
  ZV_ASSERT_TEXT(j == keepers, "j == keepers");
  std::lock_guard<std::mutex> g(doc->doc_lock);
  doc->PutNode(list, A_BLIP, shot, frame);
}

namespace {

std::mutex& ReportLock() {
  static std::mutex m;
  return m;
}
std::set<std::string>& Reported() {
  static std::set<std::string> s;
  return s;
}

// Says once per model why it cannot detect blips.
void ReportUnusable(const char* folder, const std::string& why) {
  {
    // insert tells whether the folder is new. The lock ends with this block, so the hooks below
    // are called without it.
    std::lock_guard<std::mutex> g(ReportLock());
    if (!Reported().insert(folder).second) return;
  }
  char text[1400];
  std::snprintf(text, sizeof text, "Neural net \"%.200s\" can't detect blips: %.1000s. Spot detection is used instead.",
                folder, why.c_str());
  CurrentDocHooks().ErrorLogAdd(text);
  CurrentUiHooks().PostStatusText(text);
}

// One eye of a run: frame table, prefetch and per-slot buffers.
struct NNEye {
  NNEye(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last)
      : shot(shot), prefetch(frames, shot, ShotRow(doc, shot).Int(SHOT_INTLC, 0), first, last) {}
  int32_t shot;
  RangePrefetcher prefetch;
  std::vector<int32_t> table;  // previous processed frame, -1 none, -10 skipped
  std::vector<std::unique_ptr<NNSlotBuffer>> slots;
  std::vector<std::unique_ptr<ArealScratch>> areal;
};

// Creates the list when the shot has none of this type, then stores a reset map at the last frame.
// Build does this before any task stores a map of its own.
void PrepareMapList(SceneDoc& doc, int32_t shot, int32_t attr, int32_t last) {
  ArealMap reset;
  reset.Reset();
  if (!ShotRow(doc, shot).List(attr, DT_AREALMAP, sizeof(ArealMap))) ShotEdit(doc, shot).NewArealMaps(attr, &reset, sizeof(reset));
  StoreArealMap(doc, shot, attr, last, reset);
}

class NNDetectRun {
 public:
  NNDetectRun(SceneDoc& doc, BlipFrameSource& frames, AutoTrackStatus& status, int32_t first, int32_t last,
              NNDetectStats* stats)
      : docHooks(CurrentDocHooks()), doc_(doc), frames_(frames), status_(status), first_(first), last_(last),
        stats_(stats), blips_(CurrentBlipHooks()) {}
  ~NNDetectRun() {
    // Queued tasks read session_ and the slot buffers, so the pool must be gone before the session
    // is deleted.
    pool_.reset();  // runs what is queued first
    DeleteNNSession(session_);
  }

  // Model, session and buffers; false with unusable set when the model
  // cannot serve, else false for other failures.
  bool Build(int32_t shot, bool& unusable);
  void Feed(int32_t count);
  void QuellFrame(int32_t i, int32_t s);
  bool Finish();

  Str error;
  DocHooks& docHooks;  // the run's log, bound when it is made

 private:
  void PrepareEye(NNEye& eye);
  // The flag is cleared before the semaphore is released. The other way round, Feed could get past
  // Acquire, find every flag still set and search beyond the end of slotUsed_.
  void FreeSlot(int32_t s) {
    {
      std::lock_guard<std::mutex> g(slotLock_);
      slotUsed_[static_cast<size_t>(s)] = 0;
    }
    if (stats_) --stats_->inFlight;
    slotSem_->Release();
  }

  SceneDoc& doc_;
  BlipFrameSource& frames_;
  AutoTrackStatus& status_;
  const int32_t first_, last_;
  NNDetectStats* stats_;
  BlipHooks& blips_;
  NNModel model_;
  NNSession* session_ = nullptr;
  int32_t W_ = 0, H_ = 0;
  double minAmp_ = 0.02, contrast_ = 0.04, density_ = 0.002;
  std::unique_ptr<NNEye> left_, right_;
  std::vector<std::unique_ptr<ArealScratch>> cross_;
  std::mutex slotLock_;
  std::vector<uint8_t> slotUsed_;
  std::unique_ptr<Semaphore> slotSem_;
  std::unique_ptr<QueueTaskPool> pool_;
};

// Carries one inferred frame to a pool thread. It holds its slot until QuellFrame frees it.
class NNBlipQuell final : public QueueTask {
 public:
  NNBlipQuell(NNDetectRun& run, int32_t i, int32_t slot) : run_(run), i_(i), slot_(slot) {}
  void Run(int worker) override {
    (void)worker;
    run_.QuellFrame(i_, slot_);
  }
  bool Keep() override { return false; }

 private:
  NNDetectRun& run_;
  const int32_t i_, slot_;
};

// Accepts either eye of a stereo pair; the model name and its settings are read from the left
// shot.
bool NNDetectRun::Build(int32_t shot, bool& unusable) {
  unusable = false;
  const bool stereo = IsMatchedStereoPair(doc_, shot);
  const int32_t left = stereo ? StereoLeftShot(doc_, shot) : shot;
  const int32_t right = stereo ? StereoRightShot(doc_, shot) : -1;
  Str name = ShotRow(doc_, left).Text(SHOT_NNMODEL);
  const int32_t idx = FindNNModel(name.Text(), -1);
  if (idx < 0) {
    ReportUnusable(name.Text(), "it is not installed");
    unusable = true;
    return false;
  }
  // A copy, so the shot's overrides and the size changes below do not touch the shared table.
  model_ = *NNModelTable[static_cast<size_t>(idx)];
  const int32_t tw = ShotRow(doc_, left).Int(SHOT_NNTILEW, 0), th = ShotRow(doc_, left).Int(SHOT_NNTILEH, 0);
  const int32_t tb = ShotRow(doc_, left).Int(SHOT_NNTILEBATCH, 0);
  if (tw > 0) model_.tile_width = tw;
  if (th > 0) model_.tile_height = th;
  if (tb > 0) model_.tiles_per_batch = tb;
  const double ma = ShotRow(doc_, left).Dbl(SHOT_NNMINAMP, 0), co = ShotRow(doc_, left).Dbl(SHOT_NNSETTING, 0);
  const double de = ShotRow(doc_, left).Dbl(SHOT_NNDENSITY, 0);
  // Zero or a non-finite value counts as not set and takes the default.
  minAmp_ = ma != 0 && std::isfinite(ma) ? ma : 0.02;
  contrast_ = co != 0 && std::isfinite(co) ? co : 0.04;
  density_ = de != 0 && std::isfinite(de) ? de : 0.002;
  model_.threadCount = std::clamp(PrefInt(PREF_nnThreads, 4), 1, 64);
  // Two slots more than threads: 4 threads give 6 slots, so Feed can work on further frames while
  // every worker is busy.
  model_.slotCount = model_.threadCount + 2;
  model_.gpuCount = PrefInt(PREF_nnGPUSelect, -1);
  model_.allowGrowth = PrefInt(PREF_nnGrowth, 1);
  model_.gpuMemFraction = NNMemFractionFromPref(PrefDouble(PREF_nn, 0));
  const std::string problem = NNModelLayoutProblem(model_, true);
  if (!problem.empty()) {
    ReportUnusable(model_.folder.Text(), problem);
    unusable = true;
    return false;
  }
  // Up to here the tile sizes mean output pixels; from here on they are the input sizes
  // InferFrameNN expects.
  model_.tile_width = NNInputTileSize(model_.tile_width, model_.kernel_size, model_.parity_requirement);
  model_.tile_height = NNInputTileSize(model_.tile_height, model_.kernel_size, model_.parity_requirement);
  if (stats_) stats_->slotCount = model_.slotCount;

  if (!frames_.FrameSize(doc_, left, W_, H_) || W_ <= 0 || H_ <= 0) {
    error.Assign("Neural blip detection: the shot's image size is unknown");
    return false;
  }
  if (stereo) {
    int32_t rw = 0, rh = 0;
    frames_.FrameSize(doc_, right, rw, rh);
    const double la = ShotRow(doc_, left).Aspect(0), ra = ShotRow(doc_, right).Aspect(0);
    if (!(std::fabs(la - ra) < 0.005) || rw != W_ || rh != H_) {
      // error stays empty on this path, so RunDetect logs nothing further and answers 0.
      UiMessageBox("Zentrovue", "Stereo shots must have identical size and aspect", UIB_OKCANCEL | UII_WARNING);
      return false;
    }
  }

  DeleteSupvSession();
  session_ = new NNSession;
  Str why;
  if (!LoadNNModel(*session_, model_, why)) {
    ReportUnusable(model_.folder.Text(), why.Text());
    unusable = true;
    return false;
  }
  if (session_->HasScalar()) session_->SetScalar(static_cast<float>(contrast_));
  {
    // One batch of a blank frame shows whether the network's output fits.
    NNSlotBuffer probe;
    probe.Init(doc_, frames_, left, model_, W_, H_, &blips_);
    std::fill(probe.input.begin(), probe.input.end(), -127.0f);
    // Failing here makes the model unusable, which RunDetect answers with -1, whereas a failure
    // during Feed ends the run with an error.
    if (!InferFrameNN(*session_, probe, why)) {
      ReportUnusable(model_.folder.Text(), why.Text());
      unusable = true;
      return false;
    }
  }

  const int32_t S = model_.slotCount;
  left_ = std::make_unique<NNEye>(doc_, frames_, left, first_, last_);
  if (stereo) right_ = std::make_unique<NNEye>(doc_, frames_, right, first_, last_);
  for (NNEye* eye : {left_.get(), right_.get()}) {
    if (!eye) continue;
    PrepareEye(*eye);
    for (int32_t s = 0; s < S; ++s) {
      eye->slots.push_back(std::make_unique<NNSlotBuffer>());
      eye->slots.back()->Init(doc_, frames_, eye->shot, model_, W_, H_, &blips_);
      eye->areal.push_back(std::make_unique<ArealScratch>());
    }
  }
  if (stereo) {
    for (int32_t s = 0; s < S; ++s) cross_.push_back(std::make_unique<ArealScratch>());
    PrepareMapList(doc_, left, SHOT_CROSSMAP, last_);
  }
  slotUsed_.assign(static_cast<size_t>(S), 0);
  slotSem_ = std::make_unique<Semaphore>(S);
  pool_ = std::make_unique<QueueTaskPool>(0, model_.threadCount);
  return true;
}

// Links each frame to the one processed before it: for frames 10 to 12 with 11 skipped the table
// holds -1, -10, 10. Skipped frames are reported done to the prefetcher at once, since no later
// step reads them. The blip lists are made here, before any task is queued.
void NNDetectRun::PrepareEye(NNEye& eye) {
  eye.table.assign(static_cast<size_t>(last_ - first_ + 1), -1);
  int32_t prev = -1;
  for (int32_t f = first_; f <= last_; ++f) {
    if (IsShotFrameSkipped(doc_, eye.shot, f)) {
      eye.table[static_cast<size_t>(f - first_)] = -10;
      eye.prefetch.FrameDone(f);
    } else {
      eye.table[static_cast<size_t>(f - first_)] = prev;
      prev = f;
    }
  }
  std::lock_guard<std::mutex> g(doc_.doc_lock);
  if (doc_.GetSafeType(A_BLIP, eye.shot) != DT_NOD) doc_.MakeNode(A_BLIP, eye.shot);
  for (int32_t f = last_; f >= first_; --f) EnsureBlipList(doc_, eye.shot, f);
  PrepareMapList(doc_, eye.shot, SHOT_AREALMAP, last_);
}

// Produces frames for the pool. Cancelling is checked between frames, and tasks already queued
// still run to their end.
void NNDetectRun::Feed(int32_t count) {
  if (session_->HasScalar()) session_->SetScalar(static_cast<float>(contrast_));
  for (int32_t i = 0; i < count; ++i) {
    if (status_.cancel.load()) break;
    status_.frame = first_ + i;
    status_.done = static_cast<double>(i) / count;
    // Blocks while all slots are in use, which bounds the frames in flight. Slots are taken on
    // this thread alone, so once past this point the search below finds a free one.
    slotSem_->Acquire();
    int32_t s = 0;
    {
      std::lock_guard<std::mutex> g(slotLock_);
      while (slotUsed_[static_cast<size_t>(s)]) ++s;
      slotUsed_[static_cast<size_t>(s)] = 1;
    }
    if (stats_) {
      const int32_t n = ++stats_->inFlight;
      int32_t p = stats_->peakInFlight.load();
      // A failed exchange reloads p, so the loop ends once the peak is at least n.
      while (n > p && !stats_->peakInFlight.compare_exchange_weak(p, n)) {
      }
    }
    const int32_t c = first_ + i;
    bool ok = true;
    for (NNEye* eye : {left_.get(), right_.get()}) {
      if (!eye || eye->table[static_cast<size_t>(i)] == -10) continue;  // a skipped frame is not read
      if (!eye->slots[static_cast<size_t>(s)]->LoadFrame(c)) ok = false;
    }
    for (NNEye* eye : {left_.get(), right_.get()}) {
      if (!ok || !eye || eye->table[static_cast<size_t>(i)] == -10) continue;
      {
        std::lock_guard<std::mutex> g(doc_.doc_lock);
        ClearBlips(doc_, eye->shot, c);
      }
      // Inference stays on this thread, so the session handles one frame at a time. A failure
      // fills error, which Finish reports.
      if (!InferFrameNN(*session_, *eye->slots[static_cast<size_t>(s)], error)) ok = false;
      else if (stats_) ++stats_->inferred;
    }
    if (!ok) {
      // No task was queued for this frame, so the slot has to be returned here.
      FreeSlot(s);
      break;
    }
    // From here the task holds slot s. A frame skipped in both eyes gets a task too, which just
    // frees the slot.
    pool_->Push(new NNBlipQuell(*this, i, s));
  }
}

// Runs on a pool thread. An eye's blips are stored before its objects are assigned, and the slot
// is freed last because its response and scratch buffers are in use until then.
void NNDetectRun::QuellFrame(int32_t i, int32_t s) {
  const int32_t c = first_ + i;
  const int32_t border = session_->half;
  for (NNEye* eye : {left_.get(), right_.get()})
    if (eye && eye->table[static_cast<size_t>(i)] != -10)
      eye->slots[static_cast<size_t>(s)]->ExtractBlips(c, border, minAmp_, density_);
  for (NNEye* eye : {left_.get(), right_.get()}) {
    if (!eye) continue;
    const int32_t prev = eye->table[static_cast<size_t>(i)];
    if (prev == -10) continue;
    FindArealDots(doc_, frames_, eye->shot, c, eye->shot, prev, nullptr, eye->areal[static_cast<size_t>(s)].get());
    AssignBlipObjects(doc_, frames_, eye->shot, c, c);
  }
  if (right_ && left_->table[static_cast<size_t>(i)] != -10 && right_->table[static_cast<size_t>(i)] != -10) {
    ArealMap map;
    FindArealDots(doc_, frames_, right_->shot, c, left_->shot, c, &map, cross_[static_cast<size_t>(s)].get());
    // The map is worked out without the lock, which is held just for storing it.
    std::lock_guard<std::mutex> g(doc_.doc_lock);
    StoreArealMap(doc_, left_->shot, SHOT_CROSSMAP, c, map);
  }
  for (NNEye* eye : {left_.get(), right_.get()})
    if (eye && eye->table[static_cast<size_t>(i)] >= 0) eye->prefetch.FrameDone(eye->table[static_cast<size_t>(i)]);
  FreeSlot(s);
}

// Waits for the queued tasks before anything is paused or reported. A cancelled run without an
// error still answers true.
bool NNDetectRun::Finish() {
  pool_->WaitIdle();
  if (status_.cancel.load()) {
    frames_.Pause(left_->shot);
    if (right_) frames_.Pause(right_->shot);
  }
  if (error.Len() > 0) {
    docHooks.ErrorLogAdd(error.Text());
    return false;
  }
  return true;
}

// Answers 1 when the run finished or was cancelled without an error, 0 on failure or a bad range,
// and -1 when the model cannot be used, so the caller can tell a failed run from one that never
// started.
int32_t RunDetect(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last,
                  AutoTrackStatus& status, NNDetectStats* stats) {
  ZV_ASSERT_TEXT(first <= last, "sfrm <= efrm");
  if (first > last || first < 0) return 0;
  NNDetectRun run(doc, frames, status, first, last, stats);
  bool unusable = false;
  if (!run.Build(shot, unusable)) {
    if (unusable) return -1;
    if (run.error.Len() > 0) run.docHooks.ErrorLogAdd(run.error.Text());
    return 0;
  }
  run.Feed(last - first + 1);
  return run.Finish() ? 1 : 0;
}

}  // namespace

// Both 0 and -1 come back as false; TryDetectBlipsNN keeps them apart.
bool DetectBlipsNN(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last,
                   AutoTrackStatus& status, NNDetectStats* stats) {
  return RunDetect(doc, frames, shot, first, last, status, stats) == 1;
}

// A left shot that names no model answers -1 as well, but without the report an unusable model
// gets.
int32_t TryDetectBlipsNN(SceneDoc& doc, BlipFrameSource& frames, int32_t shot, int32_t first, int32_t last,
                         AutoTrackStatus& status, NNDetectStats* stats) {
  const int32_t left = IsMatchedStereoPair(doc, shot) ? StereoLeftShot(doc, shot) : shot;
  if (ShotRow(doc, left).NnModel().Len() == 0) return -1;
  return RunDetect(doc, frames, shot, first, last, status, stats);
}

// Forgets which models were reported, so the next failure of each is announced again.
void ResetNNModelReports() {
  std::lock_guard<std::mutex> g(ReportLock());
  Reported().clear();
}
