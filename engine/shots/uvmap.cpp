/*
 * Turns a shot's warp plan into images whose pixels say where each point lands in the other image,
 * and writes them as one still or as a numbered sequence. A plan is built per frame, worker
 * threads fill the map rows from it, and a writer chosen by the file's extension stores the
 * result. Sequences generate frames in order and hand each finished map to a writer pool, so image
 * ownership moves with the queued task. The menu commands at the end ask for a name, run one of
 * these paths and store the name in the document after success.
 */
#include "shots/uvmap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/crash.h"
#include "foundation/parallel.h"
#include "foundation/threads.h"
#include "foundation/uihooks.h"
#include "imageio/movout.h"
#include "imageio/stills.h"
#include "imaging/image.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "prep/prepwarp.h"
#include "foundation/progjob.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

namespace {

// 64-byte aligned scratch owned by one worker.
struct AlignedBlock {
  // Allocates 64 spare bytes and rounds the start up to the next multiple of 64, so a block at
  // 0x1010 gives data at 0x1040. Moving the struct, as a growing vector does, keeps data valid
  // because the heap block itself stays put.
  explicit AlignedBlock(size_t bytes) : raw(new uint8_t[bytes + 64]) {
    auto p = reinterpret_cast<uintptr_t>(raw.get());
    data = reinterpret_cast<uint8_t*>((p + 63) & ~uintptr_t{63});
  }
  std::unique_ptr<uint8_t[]> raw;
  uint8_t* data;
};

// Fills map rows from a plan; per-worker pixel and mask rows.
class GenUVMapTask final : public ParallelTask {
 public:
  // Plan and image are borrowed and must outlive the task. Integer maps always clip, since their
  // codes cannot hold coordinates outside 0 to 1.
  GenUVMapTask(const PrepWarpPlan& plan, ImgBuffer* img, int32_t flags, bool isFloat, int32_t alphaKind,
               bool clip, double limX, double limY)
      : plan_(plan), img_(img), flags_(flags), float_(isFloat), alpha_(alphaKind), clip_(clip || !isFloat),
        limX_(limX), limY_(limY) {
    w_ = img->Wid();
    h_ = img->Hei();
    // Invalid pixels get this value in all three channels: 0 for premultiplied alpha, otherwise 1.
    // A blue of 1 therefore marks an invalid pixel even in a map without a mask plane.
    invalid_ = alphaKind == UVALPHA_PMA ? 0.0 : 1.0;
    const int workers = std::max(1, ParallelWorkerCount());
    for (int i = 0; i < workers; ++i) {
      // Float rows hold three values per pixel, 16-bit rows four, with the last left at 0.
      rows_.emplace_back(size_t(w_) * (float_ ? 3 * sizeof(float) : 4 * sizeof(uint16_t)));
      masks_.emplace_back(size_t(w_));
    }
  }

  // Each call writes its own rows of the image, and the worker index selects the scratch rows, so
  // two calls running at once must not share an index.
  void Run(int first, int count, int worker) override {
    uint8_t* rowBytes = rows_[worker].data;
    uint8_t* mask = masks_[worker].data;
    for (int y = first; y < first + count; ++y) {
      // Pixel centres map to the range -1 to 1: with a height of 4, row 0 gives -0.75 and row 3
      // gives 0.75.
      const double ny = (y + 0.5) * 2.0 / h_ - 1.0;
      for (int x = 0; x < w_; ++x) {
        const double in[2] = {(x + 0.5) * 2.0 / w_ - 1.0, ny};
        double o[2];
        bool valid = plan_.MapPoint(flags_, in, o) != 0;
        double blue = 0;
        if (valid && clip_) {
          // The limits lie slightly beyond 1, by the margin in pixels of the other image. With a
          // margin of 0.75 and a width of 1920, limX_ is 1 + 1.5 / 1920 = 1.00078, so a point just
          // past the border stays valid.
          if (std::fabs(o[0]) > limX_ || std::fabs(o[1]) > limY_) {
            valid = false;
          } else {
            // Points inside the margin are pulled back to the border, so the stored coordinate
            // never leaves 0 to 1.
            o[0] = std::clamp(o[0], -1.0, 1.0);
            o[1] = std::clamp(o[1], -1.0, 1.0);
          }
        } else if (valid && (std::fabs(o[0]) > 1.0 || std::fabs(o[1]) > 1.0)) {
          // Without clipping, a point outside the other image keeps its true coordinates and stays
          // valid in the mask; a blue of 1 flags it.
          blue = 1.0;
        }
        const double r = valid ? (o[0] + 1.0) * 0.5 : invalid_;
        // Green is flipped because it counts up from the bottom while o[1] grows downwards: o[1] =
        // -1, the top edge, gives 1.
        const double g = valid ? 1.0 - (o[1] + 1.0) * 0.5 : invalid_;
        const double b = valid ? blue : invalid_;
        if (float_) {
          float* p = reinterpret_cast<float*>(rowBytes) + 3 * x;
          p[0] = float(r), p[1] = float(g), p[2] = float(b);
        } else {
          uint16_t* p = reinterpret_cast<uint16_t*>(rowBytes) + 4 * x;
          p[0] = Code(r), p[1] = Code(g), p[2] = Code(b), p[3] = 0;
        }
        mask[x] = valid ? 255 : 0;
      }
      if (float_)
        img_->PutRowFloat(0, y, w_, reinterpret_cast<float*>(rowBytes));
      else
        img_->PutRow16(0, y, w_, reinterpret_cast<uint16_t*>(rowBytes));
      if (alpha_ != UVALPHA_NONE) img_->PutMaskRow(0, y, w_, mask);
    }
  }

 private:
  // Clamps before rounding so that the cast cannot wrap; 0.5 becomes 32767.5 and rounds to 32768.
  static uint16_t Code(double v) { return uint16_t(std::lround(std::clamp(v, 0.0, 1.0) * 65535.0)); }

  const PrepWarpPlan& plan_;
  ImgBuffer* img_;
  int32_t flags_;
  bool float_;
  int32_t alpha_;
  bool clip_;
  double limX_, limY_, invalid_ = 1.0;
  int w_ = 0, h_ = 0;
  std::vector<AlignedBlock> rows_, masks_;
};

// The field a map of a shot frame is made for.
int32_t MapField(int32_t interlace, int32_t frame) {
  // Modes 1 and 2 alternate with the frame number in opposite phase: frame 7 gives field 1 in mode
  // 1 and field 0 in mode 2. The other modes have a fixed field, and a value out of range asserts
  // and falls back to 0.
  switch (interlace) {
    case 0:
    case 3:
      return 0;
    case 1:
      return frame & 1;
    case 2:
      return (frame & 1) ^ 1;
    case 4:
      return 1;
    default:
      ZV_ASSERT(interlace >= 0 && interlace <= 4);
      return 0;
  }
}

// Without a document the request keeps its defaults and the shot counts as progressive. The caller
// owns the returned plan.
PrepWarpPlan* ShotPlan(ShotCacheTable& t, int32_t shot, int32_t frame) {
  FetchRequest r;
  int32_t interlace = 0;
  if (SceneDoc* doc = t.Doc()) {
    BuildFetchRequest(r, *doc, shot, frame, BOTH_STAGES);
    interlace = ShotRow(*doc, shot).Int(SHOT_INTLC, 0);
  }
  return MakePrepWarpPlan(r, MapField(interlace, frame), ShotReaderWidth(t, shot), ShotReaderHeight(t, shot), 0);
}

ImgBuffer* ShotMap(ShotCacheTable& t, int32_t shot, int32_t frame, int32_t direction, bool isFloat,
                   int32_t alphaKind, bool clip, double* pixelAspect) {
  // The plan is needed just while the pixels are computed, so it is freed on return; the caller
  // receives the image and must release it.
  std::unique_ptr<PrepWarpPlan> plan(ShotPlan(t, shot, frame));
  return MakeUVMapFromPlan(*plan, direction, isFloat, alphaKind, clip, PrefDouble(PREF_uvMapMargin, 0.75),
                           pixelAspect);
}

// Writes one map file through its writer; true when written and closed.
bool WriteMapImage(const char* path, ImgBuffer* img, const char* settings, double pixelAspect, bool alpha) {
  // The image is borrowed: the caller still has to release it. An extension without a writer gives
  // false before anything is opened.
  std::unique_ptr<BaseMovieOutput> out(CreateMovieOutput(OutputExtensionOf(path).Text()));
  if (!out) return false;
  OutputSettings s;
  s.path.Assign(path);
  s.frameRate = 0;
  s.color = 1;
  s.depth = 0;
  s.alpha = alpha ? 1 : 0;
  s.settings.Assign(settings);
  s.width = img->Wid();
  s.height = img->Hei();
  s.pixelAspect = pixelAspect;
  if (!out->Open(s)) return false;
  std::string copy(path);
  const int wrote = out->WriteImage(copy.c_str(), img);
  // Close runs even after a failed write, which is why both results are collected before they are
  // combined.
  const int closed = out->Close();
  return wrote && closed;
}

// One finished map waiting for the writer pool.
class WUVWrImgQTask final : public QueueTask {
 public:
  // Takes over the caller's reference to the image. Path and settings are copied because the
  // caller steps its name buffer right after queueing. The failure counter is borrowed and must
  // outlive the task.
  WUVWrImgQTask(const char* path, ImgBuffer* img, const char* settings, double aspect, bool alpha,
                std::atomic<int32_t>* failures)
      : path_(path), img_(img), settings_(settings), aspect_(aspect), alpha_(alpha), failures_(failures) {}
  ~WUVWrImgQTask() override {
    if (img_) img_->Release();
  }
  // The counter is atomic because several pool threads may fail at the same time as the generating
  // loop counts its own failures.
  void Run(int) override {
    if (!WriteMapImage(path_.c_str(), img_, settings_.c_str(), aspect_, alpha_)) failures_->fetch_add(1);
  }

 private:
  std::string path_;
  ImgBuffer* img_;
  std::string settings_;
  double aspect_;
  bool alpha_;
  std::atomic<int32_t>* failures_;
};

// The stored name of a direction's map files.
int32_t StoredNameAttr(int32_t direction) {
  return direction == UVMAP_UNDISTORT ? SHOT_UVSEQ_UNDIST_FILE : SHOT_UVSEQ_REDIST_FILE;
}

void StoreMapName(SceneDoc& doc, int32_t shot, int32_t attr, const Str& name) {
  Str old = ShotRow(doc, shot).Text(attr);
  // An unchanged name leaves the document alone, so no empty undo step appears.
  if (std::strcmp(old.Text(), name.Text()) == 0) return;
  doc.BeginUndo();
  ShotEdit(doc, shot).SetUvMapName(attr, name.Text());
  doc.AcceptUndo("Set UVMap file name");
}

const char kMapFilter[] =
    "DPX Image|*.dpx|OpenEXR Image|*.exr|PNG Image|*.png|SGI Image|*.sgi|TIFF Image|*.tif|All Files|*.*";

const char* FailText(int32_t direction) {
  return direction == UVMAP_UNDISTORT ? "Couldn't write the undistortion file"
                                      : "Couldn't write the redistortion file";
}

}  // namespace

// The preference value packs depth and alpha: 0 to 2 are 16-bit and 3 to 5 are float, each in the
// order none, straight, premultiplied. A value of 4 thus means float with straight alpha, and 2
// means 16-bit premultiplied.
UVMapFormat UVMapFormatFor(const char* ext, bool clip) {
  UVMapFormat f;
  std::string e(ext ? ext : "");
  // One leading dot is dropped and case is ignored, so ".TIF" and "tif" choose the same branch.
  if (!e.empty() && e[0] == '.') e.erase(0, 1);
  for (char& c : e) c = char(std::tolower(static_cast<unsigned char>(c)));
  int32_t v = -1;
  f.settings.Assign("none");
  f.clip = clip;
  if (e == "dpx") {
    v = std::clamp(PrefInt(PREF_dpxUVmap, 1), 0, 5);
  } else if (e == "exr") {
    // The lower bound of 3 keeps EXR maps in float whatever the preference holds.
    v = std::clamp(PrefInt(PREF_exrUVmap, 4), 3, 5);
    PrefString(PREF_exrUVMcmp, f.settings, "none");
    f.clip = PrefInt(PREF_noclipEXR, 0) == 0;
  } else if (e == "png") {
    v = std::clamp(PrefInt(PREF_pngUVmap, 1), 0, 2);
  } else if (e == "sgi" || e == "rgb") {
    v = std::clamp(PrefInt(PREF_sgiUVmap, 1), 0, 2);
    PrefString(PREF_sgiUVMcmp, f.settings, "none");
  } else if (e == "tif" || e == "tiff") {
    v = std::clamp(PrefInt(PREF_tifUVmap, 1), 0, 5);
    PrefString(PREF_tifUVMcmp, f.settings, "none");
  }
  if (v < 0) return f;  // 16-bit, no alpha
  f.isFloat = v >= 3;
  f.alphaKind = (v == 1 || v == 4) ? UVALPHA_STRAIGHT : (v == 2 || v == 5) ? UVALPHA_PMA : UVALPHA_NONE;
  return f;
}

ImgBuffer* MakeUVMapFromPlan(const PrepWarpPlan& plan, int32_t direction, bool isFloat, int32_t alphaKind,
                             bool clip, double margin, double* pixelAspect) {
  // A map has the size of the image its pixels belong to, while its values point into the other
  // one. The undistortion map is thus output-sized with source coordinates, and the clip margin is
  // measured against the source.
  const bool undist = direction == UVMAP_UNDISTORT;
  const int w = undist ? plan.outW : plan.srcW;
  const int h = undist ? plan.outH : plan.srcH;
  const int ow = undist ? plan.srcW : plan.outW;
  const int oh = undist ? plan.srcH : plan.outH;
  // Set before the size check, so the caller gets the aspect even when no image is returned.
  if (pixelAspect) *pixelAspect = undist ? plan.outPixAspect : plan.srcPixAspect;
  if (w <= 0 || h <= 0 || ow <= 0 || oh <= 0) return nullptr;
  ImgBuffer* img = isFloat ? NewGenericFloat(w, h, 1.0f) : NewGeneric48(w, h);
  if (!img) return nullptr;
  // The mask plane has to exist before the task starts, because the task writes mask rows for
  // these alpha kinds.
  if (alphaKind != UVALPHA_NONE && !img->SetMaskState(1)) {
    img->Release();
    return nullptr;
  }
  const int32_t flags = undist ? WARP_STAGES | WARP_OUT_TO_SRC : WARP_STAGES;
  GenUVMapTask task(plan, img, flags, isFloat, alphaKind, clip, 1.0 + 2.0 * margin / ow, 1.0 + 2.0 * margin / oh);
  // With no workers the caller's thread fills all rows as worker 0; the task keeps at least one
  // set of scratch rows for this case.
  if (ParallelWorkerCount() > 0)
    RunParallel(task, 0, h, 4);
  else
    task.Run(0, h, 0);
  return img;
}

ImgBuffer* MakeUVMap16(ShotCacheTable& t, int32_t shot, int32_t frame, int32_t direction, int32_t alphaKind,
                       double* pixelAspect) {
  return ShotMap(t, shot, frame, direction, false, alphaKind, true, pixelAspect);
}

ImgBuffer* MakeUVMapFloat(ShotCacheTable& t, int32_t shot, int32_t frame, int32_t direction, int32_t alphaKind,
                          bool clip, double* pixelAspect) {
  return ShotMap(t, shot, frame, direction, true, alphaKind, clip, pixelAspect);
}

bool WriteUVMapFile(ShotCacheTable& t, int32_t shot, int32_t frame, const char* path, int32_t direction,
                    bool clip) {
  const Str ext = OutputExtensionOf(path);
  {
    // Checks for a writer first, so an unsupported extension fails before the costly map is
    // computed.
    std::unique_ptr<BaseMovieOutput> probe(CreateMovieOutput(ext.Text()));
    if (!probe) return false;
  }
  const UVMapFormat f = UVMapFormatFor(ext.Text(), clip);
  double aspect = 1.0;
  ImgBuffer* img = ShotMap(t, shot, frame, direction, f.isFloat, f.alphaKind, f.clip, &aspect);
  if (!img) return false;
  const bool ok = WriteMapImage(path, img, f.settings.Text(), aspect, f.alphaKind != UVALPHA_NONE);
  img->Release();
  return ok;
}

Str RedistortMapName(const char* path, const char* suffix) {
  std::string p(path ? path : "");
  std::string drive, dir, base, ext;
  if (p.size() >= 2 && p[1] == ':') {
    drive = p.substr(0, 2);
    p.erase(0, 2);
  }
  // The folder is split off before the dot search, so a dot in a folder name is never taken for an
  // extension.
  const size_t slash = p.find_last_of("/\\");
  if (slash != std::string::npos) {
    dir = p.substr(0, slash + 1);
    p.erase(0, slash + 1);
  }
  const size_t dot = p.rfind('.');
  // An ending of digits alone is a frame number, not an extension. With the suffix "Redistort",
  // "shot.exr" becomes "shotRedistort.exr", but "shot.0001" becomes "shot.0001Redistort". A bare
  // trailing dot also stays in the base name.
  bool digitsOnly = true;
  if (dot != std::string::npos)
    for (size_t i = dot + 1; i < p.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(p[i]))) digitsOnly = false;
  if (dot == std::string::npos || digitsOnly) {
    base = p;
  } else {
    base = p.substr(0, dot);
    ext = p.substr(dot);
  }
  base += suffix ? suffix : "";
  std::string out;
  if (!drive.empty()) out = drive;
  if (!dir.empty()) {
    out += dir;
    if (out.back() != '/' && out.back() != '\\') out += '\\';
  }
  out += base;
  if (!ext.empty()) out += ext[0] == '.' ? ext : "." + ext;
  return Str::FromCStr(out.c_str());
}

int32_t RunUVMapSequence(ShotCacheTable& t, void* parent, int32_t shot, const char* firstName,
                         const char* settings, int32_t direction, bool isFloat, int32_t alphaKind, bool clip) {
  {
    std::unique_ptr<BaseMovieOutput> probe(CreateMovieOutput(OutputExtensionOf(firstName).Text()));
    if (!probe) return -1;
  }
  // Without a document both ends stay 0, so just frame 0 is written.
  int32_t first = 0, last = 0;
  if (SceneDoc* doc = t.Doc()) {
    first = ShotRow(*doc, shot).Start();
    last = ShotRow(*doc, shot).End();
  }
  std::atomic<int32_t> failures{0};
  const double margin = PrefDouble(PREF_uvMapMargin, 0.75);
  QueueTaskPool pool(4, 4);
  std::atomic<double> progress{0};
  std::atomic<int32_t> cancel{0};
  ProgressJob job;
  job.parent = parent;
  job.title = "Writing UVMaps";
  job.progress = &progress;
  job.cancel = &cancel;
  // The job works on the locals above by reference. Cancelling is noticed between frames, and an
  // empty frame range writes nothing and still counts as success.
  const int32_t result = RunProgressJob(job, [&]() -> int32_t {
    char name[kMaxOutputPath + 16];
    std::snprintf(name, sizeof name, "%s", firstName);
    for (int32_t f = first; f <= last; ++f) {
      if (cancel.load()) break;
      double aspect = 1.0;
      std::unique_ptr<PrepWarpPlan> plan(ShotPlan(t, shot, f));
      ImgBuffer* img = MakeUVMapFromPlan(*plan, direction, isFloat, alphaKind, clip, margin, &aspect);
      // The queued task owns the image from here on, so it must not be touched or released in this
      // loop.
      if (img)
        pool.Push(new WUVWrImgQTask(name, img, settings, aspect, alphaKind != UVALPHA_NONE, &failures));
      else
        failures.fetch_add(1);
      // The name is stepped after the last frame too, but a failure there does no harm as no
      // further file needs it. Earlier, it ends the run, since the next map would overwrite the
      // previous file.
      if (!IncrementFileNumber(name, sizeof name) && f < last) {
        failures.fetch_add(1);
        break;
      }
      // For frames 1 to 5, frame 3 reports 50. A single frame reports 100 directly, which avoids a
      // division by zero.
      progress.store(last > first ? (f - first) * 100.0 / (last - first) : 100.0);
    }
    return cancel.load() ? 0 : 1;
  });
  // The pool is shut down before the counter is read, since queued writers add their failures to
  // it.
  pool.Shutdown();
  return result == 1 && failures.load() == 0 ? 1 : 0;
}

// Both maps must be written before the name is stored. If the second fails, the first file remains
// on disk and the document keeps its old name.
void WriteDistortionMaps(SceneDoc& doc) {
  const int32_t shot = doc.activeShot;
  Str path = ShotRow(doc, shot).Text(SHOT_UVMAP_FILE);
  if (!CurrentDocHooks().AskFileName(doc, true, path, kMapFilter, "Select UVMap Output File Name", "")) return;
  ShotCacheTable& t = DocShotCacheTable(doc);
  if (!WriteUVMapFile(t, shot, doc.currentFrame, path.Text(), UVMAP_UNDISTORT, true)) {
    UiMessageBox("Write UVMap", FailText(UVMAP_UNDISTORT), UIB_OK | UII_WARNING);
    return;
  }
  Str suffix;
  PrefString(PREF_uvMapSuffix, suffix, "Redistort");
  const Str redist = RedistortMapName(path.Text(), suffix.Text());
  if (!WriteUVMapFile(t, shot, doc.currentFrame, redist.Text(), UVMAP_REDISTORT, true)) {
    UiMessageBox("Write UVMap", FailText(UVMAP_REDISTORT), UIB_OK | UII_WARNING);
    return;
  }
  StoreMapName(doc, shot, SHOT_UVMAP_FILE, path);
}

void WriteUVMapSequence(SceneDoc& doc, void* parent, int32_t direction) {
  const int32_t shot = doc.activeShot;
  const int32_t attr = StoredNameAttr(direction);
  Str path = ShotRow(doc, shot).Text(attr);
  if (!CurrentDocHooks().AskFileName(doc, true, path, kMapFilter,
                                     "Select UVMap Sequence's FIRST FRAME File Name", ""))
    return;
  const UVMapFormat f = UVMapFormatFor(OutputExtensionOf(path.Text()).Text(), true);
  const int32_t r = RunUVMapSequence(DocShotCacheTable(doc), parent, shot, path.Text(), f.settings.Text(),
                                     direction, f.isFloat, f.alphaKind, f.clip);
  // Cancelling yields 0 as well, so it takes this branch too and the chosen name is not stored.
  if (r != 1) {
    UiMessageBox("Write UVMap", FailText(direction), UIB_OK | UII_WARNING);
    return;
  }
  StoreMapName(doc, shot, attr, path);
}
