/*
 * Renders a shot's frames and writes them to an image sequence or a single movie file.
 * WriteProcessedSequence opens the output, runs a SaveSeqTask over the frame range, on the pool
 * where the output permits, and closes it. For each frame the task gets a picture, lays meshes
 * over it, burns in the frame information, adds alpha and writes it. Progress and cancelling go
 * through one process-wide state, while the settings are loaded from and stored in the shot's
 * attributes.
 */
#include "shots/saveseq.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "imageio/stills.h"
#include "imaging/image.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/docfs.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

namespace {

SaveSeqState gState;
SaveSeqHooks gHeadless;
std::atomic<SaveSeqHooks*> gHooks{nullptr};

void Log(ShotCacheTable& t, const char* text) {
  (void)t;
  CurrentDocHooks().ErrorLogAdd(text);
}

// 64-byte aligned row scratch.
struct Scratch {
  // The 64 spare bytes leave room for rounding the address up, for example from 0x1010 to 0x1040.
  // Moving a Scratch keeps its heap block, so data stays valid when a vector grows.
  explicit Scratch(size_t bytes) : raw(new uint8_t[bytes + 64]) {
    auto p = reinterpret_cast<uintptr_t>(raw.get());
    data = reinterpret_cast<uint8_t*>((p + 63) & ~uintptr_t{63});
  }
  std::unique_ptr<uint8_t[]> raw;
  uint8_t* data;
};

// Blends mesh samples, drawn at twice the picture's width and height, over src into dst. Rows are
// independent and each worker has its own scratch rows, so ranges can run in parallel.
class MeshOverlayTask final : public ParallelTask {
 public:
  MeshOverlayTask(const uint32_t* samples, int32_t rowLength, ImgBuffer* src, ImgBuffer* dst, int workers)
      : samples_(samples), rowLength_(rowLength), src_(src), dst_(dst), w_(src->Wid()), h_(src->Hei()),
        srcAlpha_(src->MaskState() == 1), dstAlpha_(dst->MaskState() == 1) {
    const size_t colour = (size_t(3) * w_ + 64) & ~size_t{63};
    const size_t mask = (size_t(w_) + 64) & ~size_t{63};
    // At least one pair is made, because a run without a pool uses worker 0.
    for (int i = 0; i < std::max(1, workers); ++i) {
      colour_.emplace_back(colour);
      mask_.emplace_back(mask);
    }
  }

  void Run(int first, int count, int worker) override {
    uint8_t* bgr = colour_[worker].data;
    uint8_t* alpha = mask_[worker].data;
    for (int y = first; y < first + count; ++y) {
      src_->GetRow8(0, y, w_, bgr);
      // A picture without a mask counts as opaque.
      if (srcAlpha_)
        src_->GetMaskRow(0, y, w_, alpha);
      else
        std::memset(alpha, 255, size_t(w_));
      // Sample rows run bottom-up: with 4 picture rows, row 0 is centred on sample row 6 and row 3
      // on sample row 0. At the picture's edges the centre row or column stands in for the outer
      // neighbour, which keeps the indices from going below zero.
      const int sr = 2 * (h_ - 1 - y);
      const uint32_t* rows[3] = {samples_ + int64_t(y == 0 ? sr : sr + 1) * rowLength_,
                                 samples_ + int64_t(sr) * rowLength_,
                                 samples_ + int64_t(y == h_ - 1 ? sr : sr - 1) * rowLength_};
      for (int x = 0; x < w_; ++x) {
        const int cols[3] = {x == 0 ? 2 * x : 2 * x - 1, 2 * x, x == w_ - 1 ? 2 * x : 2 * x + 1};
        double W = 0, R = 0, G = 0, B = 0;
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) {
            const uint32_t s = rows[r][cols[c]];
            // Each sample weighs by its own alpha, and the centre counts twice. Nine opaque
            // samples thus reach 10 * 255 = 2550, the divisor that turns W into a coverage of 0 to
            // 1.
            const double a = double(s >> 24) * (r == 1 && c == 1 ? 2 : 1);
            if (a == 0) continue;
            W += a;
            R += a * ((s >> 16) & 255);
            G += a * ((s >> 8) & 255);
            B += a * (s & 255);
          }
        // Untouched pixels keep their colour and alpha; this also keeps the divisions by W
        // defined.
        if (W == 0) continue;
        const double g = W / 2550;
        // h scales the picture and k the weighted colour sums. If only the centre is opaque, W is
        // 510, so g is 0.2 and the pixel becomes 80% picture and 20% mesh.
        double h = 1 - g, k = g / W;
        if (dstAlpha_) {
          // Coverages add up and are capped at 1. Below that the colours are divided by the sum,
          // so they stay unpremultiplied: over a clear pixel, g = 0.2 gives alpha 51 and the
          // mesh's full colour instead of a darkened one.
          const double j = alpha[x] / 255.0, s = j + g;
          if (s > 1) {
            alpha[x] = 255;
          } else {
            alpha[x] = uint8_t(std::rint(255 * s));
            h = j / s;
            k = g / (W * s);
          }
        }
        uint8_t* p = bgr + 3 * x;
        p[0] = uint8_t(std::clamp(std::rint(p[0] * h + B * k), 0.0, 255.0));
        p[1] = uint8_t(std::clamp(std::rint(p[1] * h + G * k), 0.0, 255.0));
        p[2] = uint8_t(std::clamp(std::rint(p[2] * h + R * k), 0.0, 255.0));
      }
      dst_->PutRow8(0, y, w_, bgr);
      if (dstAlpha_) dst_->PutMaskRow(0, y, w_, alpha);
    }
  }

 private:
  const uint32_t* samples_;
  int32_t rowLength_;
  ImgBuffer *src_, *dst_;
  int w_, h_;
  bool srcAlpha_, dstAlpha_;
  std::vector<Scratch> colour_, mask_;
};

// A black 8-bit picture, with a cleared alpha plane when asked.
ImgBuffer* BlackPicture(int w, int h, bool alpha) {
  ImgBuffer* img = NewGeneric24(w, h);
  if (!img) return nullptr;
  // One row of zeros serves both planes, as a mask row is shorter than a colour row.
  std::vector<uint8_t> zero(size_t(3) * w, 0);
  for (int y = 0; y < h; ++y) img->PutRow8(0, y, w, zero.data());
  if (alpha && img->SetMaskState(1))
    for (int y = 0; y < h; ++y) img->PutMaskRow(0, y, w, zero.data());
  return img;
}

// Holds one run's settings, file names and counters. The names are worked out in advance, so
// workers can write frames in any order and still use the right number.
class SaveSeqTask final : public ParallelTask {
 public:
  SaveSeqTask(ShotCacheTable& t, OutputSettings& s, BaseMovieOutput* out, const char* firstName, SaveSeqHooks& hooks)
      : t_(t), s_(s), out_(out), hooks_(hooks) {
    SceneDoc* doc = t.Doc();
    shot_ = s.shot;
    first_ = doc ? ShotRow(*doc, shot_).Start() : 0;
    last_ = doc ? ShotRow(*doc, shot_).End() : 0;
    width_ = s.width;
    height_ = s.height;
    meshes_ = s.meshes != 0;
    prefetch_ = gState.enablePrefetch.load() != 0;
    cache_ = t.At(shot_);
    const int32_t interlace = doc ? ShotRow(*doc, shot_).Int(SHOT_INTLC, 0) : 0;
    // Interlaced shots write every second shot frame: for 0 to 9 the names fall on 0, 2, 4, 6 and
    // 8, and the empty entries between them are skipped by Run.
    const int step = (interlace == 1 || interlace == 2) ? 2 : 1;
    names_.resize(size_t(std::max(0, last_ - first_ + 1)));
    char name[kMaxOutputPath + 16];
    std::snprintf(name, sizeof name, "%s", firstName);
    for (int32_t f = first_; f <= last_ && !gState.cancelRequested.load(); f += step) {
      names_[f - first_] = name;
      IncrementFileNumber(name, sizeof name);
    }
    // Alpha by itself, for an output that cannot store it alone, is written as a colour picture of
    // the matte. This changes the caller's settings until the destructor puts them back.
    if (!s.color && !s.meshes && s.alpha && out->AlphaSupport() != ALPHA_ALONE) {
      matte_ = (doc && ShotRow(*doc, shot_).Int(SHOT_SCNENA, 0)) ? MATTE_GREEN : MATTE_ROTO;
      s.color = 1, s.alpha = 0, s.meshes = 0;
    }
  }
  ~SaveSeqTask() override {
    if (matte_ != MATTE_NORMAL) s_.color = 0, s_.alpha = 1, s_.meshes = 0;
  }

  void Run(int first, int count, int worker) override {
    (void)worker;
    std::vector<uint32_t> frag;
    if (meshes_) frag.resize(size_t(2) * width_ * 2 * height_);
    SaveSeqHooks& hooks = hooks_;
    for (int32_t f = first; f < first + count; ++f) {
      // Checked before each frame, so a cancel or another worker's failure stops this one after
      // the frame in hand.
      if (gState.cancelRequested.load() || failed_.load()) return;
      const std::string& name = names_[size_t(f - first_)];
      if (name.empty()) continue;
      gState.currentFrame.store(f);
      gState.percentDone.store((f - first_) * 100.0 / (last_ - first_ + 1));
      // Keeps 16 frames queued ahead, following on from those WriteProcessedSequence queued at the
      // start. The roto matte does not read the shot's frames and skips this.
      if (matte_ != MATTE_ROTO && prefetch_ && cache_ && f + 16 <= last_) RequestShotFrame(*cache_, f + 16);
      ImgBuffer* pic = Picture(f, hooks);
      if (!pic) {
        Fail("ERROR: Couldn't write a frame successfully, aborting!");
        return;
      }
      if (meshes_) pic = DrawMeshesOverFrame(pic, f, frag.data(), hooks);
      pic = hooks.BurnFrameInfo(t_, shot_, f, pic);
      int ok;
      // Only a picture that has no mask yet gets one made here; a mesh composite with alpha
      // already carries its own.
      if (s_.alpha && pic->MaskState() != 1) {
        switch (DecideAlphaSource(hooks)) {
          case 3:
            hooks.RenderRotoAlpha(t_, shot_, f, pic, 0);
            // The roto alpha is drawn first, and the last argument differs from the case where the
            // green screen works alone.
            hooks.SetGreenScreenAlpha(t_, shot_, f, pic, nullptr, 1);
            break;
          case 2:
            hooks.SetGreenScreenAlpha(t_, shot_, f, pic, nullptr, 0);
            break;
          case 1:
            hooks.RenderRotoAlpha(t_, shot_, f, pic, 0);
            break;
          default:
            break;
        }
        ok = out_->WriteImage(name.c_str(), pic);
        // Takes the added mask off again before the reference is given back.
        pic->SetMaskState(0);
      } else {
        ok = out_->WriteImage(name.c_str(), pic);
      }
      pic->Release();
      if (!ok) {
        Fail("ERROR: Couldn't write a frame successfully, aborting!");
        return;
      }
      // Counted only after a successful write, for the comparison with Named that decides whether
      // the run is complete.
      written_.fetch_add(1);
    }
  }

  int32_t Named() const {
    int32_t n = 0;
    for (const std::string& s : names_) n += !s.empty();
    return n;
  }
  int32_t Written() const { return written_.load(); }
  bool Failed() const { return failed_.load(); }

 private:
  void Fail(const char* text) {
    // The exchange lets only the first failure into the log, even when several workers fail.
    if (!failed_.exchange(true)) Log(t_, text);
  }

  // Decides once per run, under the lock. Bit 2 stands for the green screen and bit 1 for splines
  // that are more than a full frame, so 3 asks for both and 0 for neither.
  int32_t DecideAlphaSource(SaveSeqHooks& hooks) {
    std::lock_guard<std::mutex> g(lock_);
    if (alphaSource_ < 0) {
      SceneDoc* doc = t_.Doc();
      alphaSource_ = (doc && ShotRow(*doc, shot_).Int(SHOT_SCNENA, 0)) ? 2 : 0;
      if (!hooks.IsFullFrameSpline(t_, shot_)) alphaSource_ |= 1;
    }
    return alphaSource_;
  }

  // Answers a reference that the caller must release, or null on failure.
  ImgBuffer* Picture(int32_t f, SaveSeqHooks& hooks) {
    if (matte_ == MATTE_ROTO) {
      ImgBuffer* img = BlackPicture(width_, height_, false);
      if (img) hooks.RenderRotoAlpha(t_, shot_, f, img, 1);
      return img;
    }
    if (matte_ == MATTE_GREEN) {
      // Called for its effect: it sets alphaSource_ before the unlocked read below.
      DecideAlphaSource(hooks);
      ImgBuffer* fetched = cache_ ? FetchShotFrame(*cache_, f) : nullptr;
      ImgBuffer* img = BlackPicture(width_, height_, false);
      if (img && fetched) {
        if (alphaSource_ & 1) {
          hooks.RenderRotoAlpha(t_, shot_, f, img, 0);
          hooks.SetGreenScreenAlpha(t_, shot_, f, fetched, img, 1);
        } else {
          hooks.SetGreenScreenAlpha(t_, shot_, f, fetched, img, 0);
        }
      }
      if (fetched) fetched->Release();
      return img;
    }
    // Meshes without colour go on black, with a cleared alpha plane when alpha is wanted, so the
    // composite's alpha comes from the meshes alone.
    if (meshes_ && !s_.color) return BlackPicture(width_, height_, s_.alpha != 0);
    return cache_ ? FetchShotFrame(*cache_, f) : nullptr;
  }

  // Takes over the reference to pic and answers the one to go on with. frag was sized from the
  // settings' width and height, so pic must not be larger than that. If the composite fails, the
  // frame goes on without meshes.
  ImgBuffer* DrawMeshesOverFrame(ImgBuffer* pic, int32_t f, uint32_t* frag, SaveSeqHooks& hooks) {
    const int32_t w2 = 2 * pic->Wid(), h2 = 2 * pic->Hei();
    std::fill(frag, frag + size_t(w2) * h2, 0u);
    hooks.DrawMeshes(t_, shot_, f, gState.solidMeshes.load() != 0, frag, w2, pic->Wid(), pic->Hei());
    ImgBuffer* res = CompositeMeshSamples(pic, frag, w2, s_.alpha != 0, ParallelPool());
    if (!res) return pic;
    pic->Release();
    return res;
  }

  ShotCacheTable& t_;
  // The caller's own settings, not a copy.
  OutputSettings& s_;
  BaseMovieOutput* out_;
  SaveSeqHooks& hooks_;  // the forms the run began with
  ShotCacheRef cache_;
  int32_t shot_ = 0, first_ = 0, last_ = 0, width_ = 0, height_ = 0;
  bool meshes_ = false, prefetch_ = true;
  int32_t matte_ = MATTE_NORMAL;
  int32_t alphaSource_ = -1;
  std::mutex lock_;
  std::vector<std::string> names_;
  std::atomic<int32_t> written_{0};
  std::atomic<bool> failed_{false};
};

bool Same(const Str& a, const Str& b) { return std::strcmp(a.Text(), b.Text()) == 0; }

}  // namespace

SaveSeqState& SaveSeqProgress() { return gState; }

// Needed before a run that follows a cancelled one, because WriteProcessedSequence does not clear
// the cancel flag. The prefetch and solid-mesh switches keep their values.
void ResetSaveSeqProgress() {
  gState.currentFrame = 0;
  gState.firstFrameNumber = 0;
  gState.percentDone = 0;
  gState.cancelRequested = 0;
  gState.openAfterSave = 0;
}

SaveSeqHooks* SetSaveSeqHooks(SaveSeqHooks* hooks) { return gHooks.exchange(hooks); }
SaveSeqHooks& CurrentSaveSeqHooks() {
  SaveSeqHooks* h = gHooks.load();
  return h ? *h : gHeadless;
}

// Fills the settings from the shot's attributes. Without a document only the shot, size, pixel
// aspect and depth are set.
void LoadSaveSettings(ShotCacheTable& t, int32_t shot, OutputSettings& s) {
  SceneDoc* doc = t.Doc();
  s.doc = doc;
  s.shot = shot;
  ShotImageSizeAt(t, shot, s.width, s.height);
  s.pixelAspect = ShotPixelAspect(t, shot);
  s.depth = 0;
  if (!doc) return;
  s.frameRate = ShotRow(*doc, shot).Rate();
  const int32_t interlace = ShotRow(*doc, shot).Int(SHOT_INTLC, 0);
  // Only every second shot frame is written, so 30 becomes 15.
  if (interlace == 1 || interlace == 2) s.frameRate *= 0.5;
  s.path = ShotRow(*doc, shot).Text(SHOT_RENDER_FILE);
  s.path.Assign(NativePath(s.path.Text()).c_str());
  s.settings = ShotRow(*doc, shot).Text(SHOT_RENDER_COMPR);
  if (s.settings.Len() == 0) PrefString(PREF_defaultImageOutCompression, s.settings, "none");
  s.color = 1, s.alpha = 0, s.meshes = 0;
  s.prepset.Clear();
  Str set = ShotRow(*doc, shot).Text(SHOT_RENDER_SET);
  int c = 1, a = 0, m = 0;
  char name[201] = {};
  // Fields that do not parse keep their defaults. "imp: 1,0,1,<Film>" yields four values, while an
  // empty "<>" stops the scan at three and leaves prepset cleared.
  const int n = std::sscanf(set.Text(), "imp: %d,%d,%d,<%200[^>]>", &c, &a, &m, name);
  if (n >= 1) s.color = c;
  if (n >= 2) s.alpha = a;
  if (n >= 3) s.meshes = m;
  if (n >= 4) s.prepset.Assign(name);
}

void StoreSaveSettings(OutputSettings& s) {
  SceneDoc* doc = s.doc;
  if (!doc) return;
  char set[320];
  std::snprintf(set, sizeof set, "imp: %d,%d,%d,<%s>", s.color, s.alpha, s.meshes, s.prepset.Text());
  Str file, compr, stored;
  file = ShotRow(*doc, s.shot).Text(SHOT_RENDER_FILE);
  compr = ShotRow(*doc, s.shot).Text(SHOT_RENDER_COMPR);
  stored = ShotRow(*doc, s.shot).Text(SHOT_RENDER_SET);
  // Unchanged settings return before the undo group is opened, so no empty step appears.
  if (Same(file, s.path) && Same(compr, s.settings) && std::strcmp(stored.Text(), set) == 0) return;
  doc->BeginUndo();
  ShotEdit(*doc, s.shot).SetRenderFiles(s.path.Text(), s.settings.Text(), set);
  doc->AcceptUndo("Save Sequence Settings");
  Str dflt;
  PrefString(PREF_defaultImageOutCompression, dflt, "none");
  if (s.settings.Len() && !Same(s.settings, dflt) && PrefInt(PREF_ssKeepLast, 1))
    SetPrefString(PREF_defaultImageOutCompression, s.settings.Text());
}

void CopyOutputSettings(OutputSettings& dst, const OutputSettings& src) { dst = src; }

// Answers a new picture owned by the caller, or null, and leaves the input's reference alone.
ImgBuffer* CompositeMeshSamples(ImgBuffer* picture, const uint32_t* samples, int32_t rowLength, bool withAlpha,
                                ParallelTaskPool* pool) {
  const int w = picture->Wid(), h = picture->Hei();
  ImgBuffer* res = NewGeneric24(w, h);
  if (!res) return nullptr;
  // The mask must exist before the task is built, because its constructor reads the mask state of
  // both pictures.
  if ((picture->MaskState() == 1 || withAlpha) && !res->SetMaskState(1)) {
    res->Release();
    return nullptr;
  }
  const int workers = pool ? pool->Workers() : 0;
  MeshOverlayTask task(samples, rowLength, picture, res, workers);
  if (workers > 0)
    pool->Run(task, 0, h, 16);
  else
    task.Run(0, h, 0);
  return res;
}

bool WriteProcessedSequence(ShotCacheTable& t, OutputSettings& s) {
  return WriteProcessedSequence(t, s, ParallelPool());
}

bool WriteProcessedSequence(ShotCacheTable& t, OutputSettings& s, ParallelTaskPool* pool) {
  gState.openAfterSave = 0;
  std::unique_ptr<BaseMovieOutput> out(CreateMovieOutput(OutputExtensionOf(s.path.Text()).Text()));
  if (!out) {
    Log(t, "ERROR: Couldn't open the file for writing!");
    return false;
  }
  const int32_t alpha = s.alpha;
  // In the matte case the output is opened without alpha, as it will receive colour pictures. The
  // request is restored right after, since the task's constructor tests it.
  if (s.alpha && !s.color && !s.meshes && out->AlphaSupport() != ALPHA_ALONE) s.alpha = 0;
  const int opened = out->Open(s);
  s.alpha = alpha;
  if (!opened) {
    Log(t, "ERROR: Couldn't open the file for writing!");
    return false;
  }
  SceneDoc* doc = t.Doc();
  const int32_t first = doc ? ShotRow(*doc, s.shot).Start() : 0;
  const int32_t last = doc ? ShotRow(*doc, s.shot).End() : 0;
  ShotCacheRef cache = t.At(s.shot);
  if (gState.enablePrefetch.load() && cache)
    for (int32_t f = first; f < std::min(first + 16, last); ++f) RequestShotFrame(*cache, f);
  gState.firstFrameNumber = ShotFirstFrameNumber(t, s.shot);
  bool complete;
  {
    char firstName[kMaxOutputPath + 1];
    std::snprintf(firstName, sizeof firstName, "%s", s.path.Text());
    ReplaceOutputExtension(firstName, out->DefaultExtension());
    SaveSeqTask task(t, s, out.get(), firstName, CurrentSaveSeqHooks());
    const int32_t count = std::max(0, last - first + 1);
    // Frames run in parallel only for separate files, and not with meshes, whose compositing uses
    // the pool itself.
    if (pool && pool->Workers() > 0 && !out->IsSingleFile() && out->AllowsParallelFrames() && !s.meshes)
      pool->Run(task, first, count, 1);
    else
      task.Run(first, count, 0);
    // An empty range names and writes nothing and so counts as complete. The block's end destroys
    // the task, which restores settings changed for a matte.
    complete = !task.Failed() && task.Written() == task.Named();
  }
  const bool cancelled = gState.cancelRequested.load() != 0;
  if (cancelled && cache && cache->fetcher) {
    // Drops what was queued for the run; the fetcher serves others again.
    cache->fetcher->PauseFetcher();
    cache->fetcher->ResumeFetcher();
  }
  // Closes after a failure or a cancel as well; the result is true only if all three conditions
  // hold.
  const bool closed = out->Close() != 0;
  if (!closed) Log(t, "ERROR: File didn't close successfully, data loss likely.");
  const bool ok = complete && closed && !cancelled;
  if (ok && out->IsSingleFile()) gState.openAfterSave = 1;
  return ok;
}
