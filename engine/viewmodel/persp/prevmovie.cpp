/*
 * Plans a preview movie, stores its options with the shot and writes its frames to an output file.
 * PlanPreviewMovie settles the shot, frame range, size and sampling passes, and
 * PreviewMovieWriter::Open takes that plan with the options to create the output. Frames can be
 * written only between a successful Open and Close. The options travel to and from the shot as a
 * file name, a compression text and one line of numbers, and CheckPreviewStart asks a temporary
 * output whether it accepts them.
 */
#include "viewmodel/persp/prevmovie.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "foundation/errlog.h"
#include "foundation/str.h"
#include "imageio/movout.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "viewmodel/persp/perburn.h"

// Indexed by the mode number, so the order must match the modes 0 to 7 that
// ParsePreviewOptionsText accepts.
const char* const kPreviewModeLabels[8] = {"None",      "Low",        "Medium",      "High",
                                           "MoBlur Low", "MoBlur Mid", "MoBlur High", "MoBlur Max"};
const char kPreviewNoName[] = "Click ... to set filename->";

std::string PreviewOptionsText(const PreviewOptions& o) {
  // Seven ints of at most 11 characters, six commas and the six-character prefix come to 89
  // characters, so the text is not cut off.
  char text[160];
  std::snprintf(text, sizeof text, "prvu: %d,%d,%d,%d,%d,%d,%d", o.mode, o.allItems, o.grid, o.squarePixels, o.rgb,
                o.depth, o.alpha);
  return text;
}

bool ParsePreviewOptionsText(const char* text, PreviewOptions& o) {
  if (!text) return false;
  int v[7];
  char tail = 0;
  // The extra %c catches trailing text: a clean line converts exactly 7 values, while "prvu:
  // 2,1,0,1,1,0,0x" converts 8 and is refused. The options are not touched before this test
  // passes.
  if (std::sscanf(text, "prvu: %d,%d,%d,%d,%d,%d,%d%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &tail) != 7)
    return false;
  // An unknown mode falls back to 0, which keeps it a valid label index; the other six values are
  // taken as they are.
  o.mode = v[0] >= 0 && v[0] <= 7 ? v[0] : 0;
  o.allItems = v[1], o.grid = v[2], o.squarePixels = v[3], o.rgb = v[4], o.depth = v[5], o.alpha = v[6];
  return true;
}

namespace {

bool ShotValid(const SceneDoc& doc, int32_t shot) { return shot >= 0 && shot < TableRows(doc, A_SHOT); }

std::string Text(const SceneDoc& doc, int32_t shot, int32_t attr) {
  const Str s = ShotRow(doc, shot).Text(attr);
  return s.Text();
}

double Value(const SceneDoc& doc, int32_t shot, int32_t attr) {
  return ShotRow(doc, shot).Dbl(attr, 0.0);
}

}  // namespace

int32_t PreviewShotOf(const SceneDoc& doc, int32_t lockObj) {
  // A locked object comes first; a view that is not locked uses the active object.
  const int32_t o = lockObj >= 0 ? lockObj : doc.activeObject;
  if (o < 0 || o >= TableRows(doc, A_OBJECT) || !ObjectRow(doc, o).HasShot()) return -1;
  const int32_t s = ObjectRow(doc, o).Int(OBJ_SHOT, 0);
  return ShotValid(doc, s) ? s : -1;
}

int32_t PreviewMovieShot(const SceneDoc& doc, int32_t lockObj) {
  int32_t o = lockObj >= 0 ? lockObj : doc.activeObject;
  const int32_t n = TableRows(doc, A_OBJECT);
  for (int32_t steps = 0; o >= 0 && o < n && ObjectRow(doc, o).HasParent(); ++steps) {
    const int32_t p = ObjectRow(doc, o).Int(OBJ_PARENT, 0);
    // The root is the object that is its own parent, and its shot is the one used, not the shot of
    // the object where the walk began. A chain that ends without such a root gives -1.
    if (p == o) {
      if (!ObjectRow(doc, o).HasShot()) return -1;
      const int32_t s = ObjectRow(doc, o).Int(OBJ_SHOT, 0);
      return ShotValid(doc, s) ? s : -1;
    }
    // A chain without a loop cannot have more steps than there are objects.
    if (steps > n) break;  // a loop in the chain
    o = p;
  }
  return -1;
}

void PreviewMovieRange(const SceneDoc& doc, int32_t shot, int32_t& first, int32_t& last) {
  auto range = [&](int32_t s, int32_t& a, int32_t& b) {
    a = ShotRow(doc, s).Start();
    b = ShotRow(doc, s).End();
  };
  int32_t s0 = 0, s1 = 0, a0 = 0, a1 = 0;
  range(shot, s0, s1);
  range(doc.activeShot, a0, a1);
  // The play range applies when the shot's range equals the active shot's. If both run 0 to 99 and
  // playback is set to 20 to 40, the movie covers 20 to 40; a shot running 0 to 50 would be
  // written whole. The ranges are compared, not the shot numbers.
  if (ShotValid(doc, doc.activeShot) && s0 == a0 && s1 == a1)
    first = doc.playFirst, last = doc.playLast;
  else
    first = s0, last = s1;
}

bool PlanPreviewMovie(SceneDoc& doc, int32_t lockObj, bool showStereo, const PreviewOptions& o, int32_t maxViewportW,
                      int32_t maxViewportH, int32_t maxRenderbuffer, PreviewMoviePlan& plan, std::string& why) {
  // The plan is reset first, so nothing from an earlier call survives. After a false return it may
  // be partly filled, and why holds the reason.
  plan = PreviewMoviePlan();
  plan.shot = PreviewMovieShot(doc, lockObj);
  if (plan.shot < 0) return why = "the view's camera has no shot", false;
  const int32_t shot = plan.shot;
  auto dbl = [&](int32_t attr, double dflt) {
    return ShotRow(doc, shot).Dbl(attr, dflt);
  };
  ShotCacheTable& table = DocShotCacheTable(doc);
  const int32_t w = ShotImageWidth(table, shot), h = ShotImageHeight(table, shot);
  // A shot without a stored aspect takes it from the image size, or 1 when the image has no
  // height.
  const double aspect = dbl(SHOT_ASPECT, h > 0 ? static_cast<double>(w) / h : 1.0);
  plan.frameBase = ShotFirstFrameNumber(table, shot);
  PreviewMovieRange(doc, shot, plan.first, plan.last);
  if (plan.last < plan.first) return why = "the frame range is empty", false;
  const int32_t camera = lockObj >= 0 ? lockObj : doc.activeObject;
  // The over-under layout needs all three: stereo shown, the matching preference and a partner for
  // the camera.
  const bool overUnder = showStereo && PrefInt(PREF_perStereoMode, 49) == 1024 && StereoPartnerObject(doc, camera) >= 0;
  const MovieSize m =
      PreviewMovieSize(w, h, aspect, o.squarePixels != 0, maxViewportW, maxViewportH, maxRenderbuffer, overUnder);
  plan.width = m.width, plan.height = m.height, plan.pixelAspect = m.pixelAspect;
  if (!MovieFrameBytes(plan.width, plan.height, plan.frameBytes)) return why = "the frame size is not usable", false;
  plan.rate = dbl(SHOT_RATE, 24);
  const MovieSampling smp = MovieSamplingFor(o.mode);
  plan.passes = smp.count;
  plan.offsets = smp.offsets;
  plan.times = smp.times;
  // Shutter values are read only for a sampling that has times; otherwise they keep the reset
  // plan's values.
  if (!plan.times.empty()) {
    plan.shutterAngle = dbl(SHOT_SHUTTERANGLE, 0);
    plan.shutterPhase = dbl(SHOT_SHUTTERPHASE, 0);
  }
  return true;
}

PreviewMovieWriter::~PreviewMovieWriter() {
  std::string path;
  if (out_) Close(path);
}

bool PreviewMovieWriter::Open(SceneDoc& doc, const PreviewOptions& o, const PreviewMoviePlan& plan, void* runningWindow) {
  std::string ignored;
  // A writer that is still open is closed first, so its output and settings are not leaked when
  // the pointers are replaced.
  if (out_) Close(ignored);
  settings_ = new OutputSettings();
  OutputSettings& s = *settings_;
  s.path.Assign(o.file.c_str());
  s.frameRate = plan.rate;
  s.color = o.rgb, s.depth = o.depth, s.alpha = o.alpha;
  s.settings.Assign(o.compression.c_str());
  s.doc = &doc, s.width = plan.width, s.height = plan.height, s.pixelAspect = plan.pixelAspect, s.shot = plan.shot;
  s.runningWindow = runningWindow;
  out_ = CreateMovieOutput(OutputExtensionOf(o.file.c_str()).Text());
  // A failure for either reason releases everything and leaves both pointers null, so WriteRgba
  // and WriteDepth return false and a later Close has nothing to do.
  if (!out_ || !out_->Open(s)) {
    LogTimestamped("ERROR: Couldn't open the file for writing!");
    delete out_;
    out_ = nullptr;
    OutputSettingsFree(s);
    delete settings_;
    settings_ = nullptr;
    return false;
  }
  single_ = out_->IsSingleFile() != 0;
  return true;
}

bool PreviewMovieWriter::WriteRgba(const uint8_t* rgba) {
  if (out_ && out_->WriteRgba8Frame(rgba)) return true;
  LogTimestamped("ERROR: Couldn't write a frame successfully, aborting!");
  return false;
}

// Unlike WriteRgba, a failure here is not logged, so the caller has only the return value.
bool PreviewMovieWriter::WriteDepth(const float* depth) { return out_ && out_->WriteMonoFloatFrame(depth) != 0; }

bool PreviewMovieWriter::Close(std::string& path) {
  path.clear();
  bool ok = true;
  if (out_) {
    // The path is copied out before the output that supplies it is deleted.
    if (out_->Path()) path = out_->Path();
    ok = out_->Close() != 0;
    if (!ok) LogTimestamped("ERROR: File didn't close successfully, data loss likely.");
    delete out_;
    out_ = nullptr;
  }
  // The settings are released after the output, which was opened with a reference to them. With
  // nothing open, Close returns true and an empty path, so calling it twice is harmless.
  if (settings_) {
    OutputSettingsFree(*settings_);
    delete settings_;
    settings_ = nullptr;
  }
  return ok;
}

void LoadPreviewOptions(const SceneDoc& doc, int32_t shot, PreviewOptions& o) {
  if (!ShotValid(doc, shot)) return;
  // The file name is replaced even by an empty one, while empty compression or option texts leave
  // the caller's values as defaults.
  o.file = Text(doc, shot, SHOT_PREVIEW_FILE);
  const std::string c = Text(doc, shot, SHOT_PREVIEW_COMPR);
  if (!c.empty()) o.compression = c;
  const std::string set = Text(doc, shot, SHOT_PREVIEW_SET);
  if (!set.empty()) ParsePreviewOptionsText(set.c_str(), o);
}

bool StorePreviewOptions(SceneDoc& doc, int32_t shot, const PreviewOptions& o) {
  // A name without an extension is not stored, because the extension selects the output type.
  if (!ShotValid(doc, shot) || OutputExtensionOf(o.file.c_str()).Len() == 0) return false;
  doc.BeginUndo();
  ShotEdit(doc, shot).SetPreviewFiles(o.file.c_str(), o.compression.c_str(), PreviewOptionsText(o).c_str());
  doc.AcceptUndo("Store preview movie options");
  return true;
}

bool StorePreviewShutter(SceneDoc& doc, int32_t shot, double angle, double phase) {
  if (!ShotValid(doc, shot)) return false;
  // Unchanged values return false and add no undo step. A missing value reads as 0, so storing 0
  // and 0 in a shot that has neither does nothing.
  if (angle == Value(doc, shot, SHOT_SHUTTERANGLE) && phase == Value(doc, shot, SHOT_SHUTTERPHASE)) return false;
  doc.BeginUndo();
  ShotEdit(doc, shot).SetShutter(angle, phase);
  doc.AcceptUndo("Update shutter angle/phase");
  return true;
}

PreviewStartCheck CheckPreviewStart(const std::string& nameField, const PreviewOptions& o, SceneDoc* doc,
                                    int32_t width, int32_t height, double pixelAspect) {
  // The placeholder is matched as a prefix, so text after it still counts as no name.
  if (nameField.empty() || nameField.rfind(kPreviewNoName, 0) == 0) return PREVIEW_START_NO_NAME;
  std::unique_ptr<BaseMovieOutput> w(CreateMovieOutput(OutputExtensionOf(nameField.c_str()).Text()));
  if (!w) return PREVIEW_START_REFUSED;
  OutputSettings s;
  s.path.Assign(nameField.c_str());
  s.color = o.rgb, s.depth = o.depth, s.alpha = o.alpha;
  s.settings.Assign(o.compression.c_str());
  s.doc = doc, s.width = width, s.height = height, s.pixelAspect = pixelAspect;
  // Only CanWrite is asked here and the output is never opened. The settings are freed by hand
  // whatever the answer.
  const bool ok = w->CanWrite(s);
  OutputSettingsFree(s);
  return ok ? PREVIEW_START_OK : PREVIEW_START_REFUSED;
}

const char* PreviewStartMessage(PreviewStartCheck c) {
  switch (c) {
    case PREVIEW_START_NO_NAME: return "No file name present";
    case PREVIEW_START_REFUSED:
      return "Invalid RGB/Alpha/Depth channel selections for selected output file type. Did you set the filename and "
             "extension yet?";
    // PREVIEW_START_OK gives an empty string rather than null, so the result can be used as text
    // directly.
    default: return "";
  }
}
