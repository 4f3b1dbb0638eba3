/*
 * Measures lens distortion from the trackers on a grid and applies the result to the shot.
 * LensGridInputFrom copies what the analysis needs out of the document, RunLensGridAnalysis works
 * on that copy in a progress job, and ApplyLensGridToShot then writes padding, lens, scale and
 * check lines back. ProcessLensGridCommand asks the user for the settings and wraps the run in one
 * undo step. Steps that depend on the surrounding program go through replaceable hooks, with a
 * plain default set when none is installed.
 */
#include "commands/lensgridscene.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "foundation/folders.h"
#include "foundation/progjob.h"
#include "foundation/uihooks.h"
#include "lens/lensfile.h"
#include "scene/doc.h"
#include "scene/docfs.h"
#include "scene/objects.h"
#include "scene/shotpre.h"
#include "scene/shotprep.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "prep/prepwarp.h"
#include "scene/shotfield.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "tracking/gyro.h"
#include "tracking/trkaxs.h"

namespace {
LensGridSceneHooks identityHooks;
// Not owned: whoever installs hooks must keep them alive until they are replaced. Null selects
// identityHooks.
std::atomic<LensGridSceneHooks*> installedHooks{nullptr};
const char* const kCaption = "Zentrovue Lens Grid Analysis";
}  // namespace

// The default bounds are the full -1 to 1 square, as for an image that no processing has warped.
void LensGridSceneHooks::ProcessedImageBounds(SceneDoc&, int32_t, int32_t, int32_t, double box[4]) {
  box[0] = -1.0;
  box[1] = -1.0;
  box[2] = 1.0;
  box[3] = 1.0;
}

// The leading :: in the body selects the free function; without it the call would find this method
// and recurse without end.
void LensGridSceneHooks::ApplyShotWarpToTrackers(SceneDoc& doc, int32_t shot, int32_t mode) {
  ::ApplyShotWarpToTrackers(doc, shot, mode);
}

// Answering false means no file was chosen, so with the default hooks a command that needs a lens
// file ends before any change.
bool LensGridSceneHooks::AskLensFile(SceneDoc&, std::string&, std::string&) { return false; }

// Takes the bounds from the shot's real warp plan at this frame. A which of 0 answers the inner
// bounds, used to zoom until the frame is filled; any other value answers the outer ones, used to
// pad until everything fits.
void PrepLensGridSceneHooks::ProcessedImageBounds(SceneDoc& doc, int32_t shot, int32_t frame, int32_t which,
                                                  double box[4]) {
  FetchRequest r;
  BuildFetchRequest(r, doc, shot, frame, BOTH_STAGES);
  ShotCacheTable& shots = DocShotCacheTable(doc);
  const std::unique_ptr<PrepWarpPlan> plan(MakePrepWarpPlan(r, FieldOfFrame(doc, shot, frame),
                                                            ShotReaderWidth(shots, shot), ShotReaderHeight(shots, shot), 0));
  double inner[4], outer[4], zoom = 0;
  plan->FillBounds(inner, outer, zoom);
  const double* chosen = which ? outer : inner;
  for (int i = 0; i < 4; ++i) box[i] = chosen[i];
}

// Created on first use and alive until the program ends, so its address can be handed to
// SetLensGridSceneHooks.
PrepLensGridSceneHooks& PrepLensGridSceneForm() {
  static PrepLensGridSceneHooks hooks;
  return hooks;
}

// The document's file name comes first, then the active shot's name; with neither the title is
// empty.
std::string LensPresetTitleFor(const SceneDoc& doc) {
  if (doc.file_name.Len() > 0) return SplitFileName(doc.file_name.Text()).base;
  const ShotRow active(doc, doc.activeShot);
  if (!active.HasName()) return std::string();
  Str shot = active.Name();
  return SplitFileName(shot.Text()).base;
}

std::string LensPresetFolder() {
  const std::string folder = FolderFile(FolderFile(UserFolder, "scripts").c_str(), "LensGrid");
  std::error_code ec;
  // The error is not examined here because the directory test below decides: a folder that already
  // exists is fine, and a failed creation gives an empty path.
  std::filesystem::create_directories(folder, ec);
  return std::filesystem::is_directory(folder, ec) ? folder : std::string();
}

// Answers the hooks installed before, so a caller can put them back afterwards.
LensGridSceneHooks* SetLensGridSceneHooks(LensGridSceneHooks* hooks) { return installedHooks.exchange(hooks); }

LensGridSceneHooks& CurrentLensGridSceneHooks() {
  LensGridSceneHooks* h = installedHooks.load();
  return h ? *h : identityHooks;
}

// Column k of the tables belongs to trackers[k]. ApplyLensGridToShot relies on the same order to
// give the new labels to the right trackers, so pass it this list unchanged.
LensGridInput LensGridInputFrom(SceneDoc& doc, int32_t object, std::vector<int32_t>& trackers) {
  LensGridInput in;
  const int32_t shot = ObjectRow(doc, object).Int(OBJ_SHOT, 0);
  in.aspect = ShotRow(doc, shot).Aspect(0.0);
  in.firstFrame = ShotRow(doc, shot).Start();
  // An end before the start is raised to it, so the range holds at least one frame.
  in.lastFrame = std::max(in.firstFrame, ShotRow(doc, shot).End());
  ShotCacheTable& table = DocShotCacheTable(doc);
  in.imageWidth = ShotImageWidth(table, shot);
  in.imageHeight = ShotImageHeight(table, shot);
  const ObjectRow obj(doc, object);
  in.objectName = obj.Name();
  trackers.clear();
  const int32_t n = obj.TrackerCount();
  for (int32_t i = 0; i < n; ++i) trackers.push_back(obj.Tracker(i));
  for (int32_t t : trackers) in.names.push_back(TrackerRow(doc, t).Name());
  in.Resize(static_cast<int32_t>(trackers.size()));
  TrkAxs& axs = Trk(doc);
  for (int32_t f = in.firstFrame; f <= in.lastFrame; ++f)
    for (size_t k = 0; k < trackers.size(); ++k) {
      // The tables run frame by frame. With 3 trackers and first frame 10, tracker 1 at frame 12
      // is entry 2 * 3 + 1 = 7.
      const size_t i = size_t(f - in.firstFrame) * trackers.size() + k;
      if (!(axs.GetTrkFlags(trackers[k], f) & 4)) continue;
      in.valid[i] = 1;
      in.pos[i] = axs.GetTrkPos(trackers[k], f, false);
    }
  in.skip.assign(in.FrameCount(), 0);
  const ShotRow row(doc, shot);
  for (int32_t f = in.firstFrame; f <= in.lastFrame; ++f) in.skip[f - in.firstFrame] = row.Skipped(f);
  return in;
}

namespace {

// Reads the padding back from the document, so SetPadding must have run first. When the file
// cannot be written, the cache and the shot's lens name are left as they were.
bool WriteLens(SceneDoc& doc, int32_t shot, const LensGridAnalysis& a, const LensGridFrame& L, std::string* error) {
  LensFileExtras x;
  double pad[4];
  GetShotPadding(doc, shot, pad);
  x.padding = {pad[0], pad[1], pad[2], pad[3]};
  x.scale = GetShotGyroFixScl(doc, shot, a.in.firstFrame);
  x.rmsPixels = a.rmsPixels;
  x.higherOrder = a.settings.higherOrder;
  std::string why;
  if (!WriteLensGridFile(a.settings.lensPath, a.settings.lensTitle, L, a.aspect, x, why)) {
    if (error) *error = why;
    return false;
  }
  // The title may already be cached from an earlier run; forgetting it before the reload makes the
  // shot use the coefficients just written.
  TheLensCaliCache().ForgetLensCali(a.settings.lensTitle);
  TheLensCaliCache().ReloadLensCali(a.settings.lensPath);
  ShotEdit(doc, shot).SetPreLensName(a.settings.lensTitle.c_str());
  return true;
}

// The way without a lens file: just two coefficients are keyed on the shot, at the given frame.
void KeyClassic(SceneDoc& doc, int32_t shot, int32_t frame, const LensGridFrame& L) {
  KeyShotPreDistort(doc, shot, frame, L.num2);
  KeyShotPreCubic(doc, shot, frame, L.num3);
}

void SetPadding(SceneDoc& doc, int32_t shot, const ShotPadding& p) {
  const double pad[4] = {p.left, p.top, p.right, p.bottom};
  SetShotPadding(doc, shot, pad);
}

}  // namespace

// Answers 0 when the lens file cannot be written. Labels and padding are already changed by then,
// so the call belongs inside an undo block that the caller can abandon, as in
// ProcessLensGridCommand.
int32_t ApplyLensGridToShot(SceneDoc& doc, int32_t object, LensGridAnalysis& a, const std::vector<int32_t>& trackers,
                            std::string* error) {
  LensGridSceneHooks& hooks = CurrentLensGridSceneHooks();
  const int32_t shot = ObjectRow(doc, object).Int(OBJ_SHOT, 0);
  const int32_t first = a.in.firstFrame;
  // Labels of the trackers placed geometrically.
  for (size_t k = 0; k < a.newNames.size() && k < trackers.size(); ++k)
    if (!a.newNames[k].empty()) TrackerEdit(doc, trackers[k]).SetName(a.newNames[k].c_str());

  // A copy, because the coefficients are rescaled below while the frames of the analysis stay as
  // they were solved.
  LensGridFrame L = a.frames[0];
  // The horizontal centre is divided by the aspect to match the vertical scale: 0.3 at aspect 1.5
  // becomes 0.2.
  const double uc = L.centreX / a.aspect, vc = L.centreY;
  double e = 0;
  SetPadding(doc, shot, CentrePadding(uc, vc, &e));
  // Padding enlarges the image the coefficients refer to, so they are scaled by the same growth; e
  // = 0.1 gives a factor of 1.1.
  ScaleLensCoefficients(L, 1.0 + e);
  if (a.settings.writeLensFile) {
    if (!WriteLens(doc, shot, a, L, error)) return 0;
  } else {
    KeyClassic(doc, shot, first, L);
  }

  double box[4];
  if (a.settings.workflow == 2) {
    hooks.ProcessedImageBounds(doc, shot, first, 1, box);
    double pad[4];
    GetShotPadding(doc, shot, pad);
    double F = 1.0;
    const ShotPadding p = PadToFitPadding({pad[0], pad[1], pad[2], pad[3]}, box[0], box[1], box[2], box[3],
                                          a.imageWidth, a.imageHeight, &F);
    SetPadding(doc, shot, p);
    // This comes on top of the first scaling, so in the two-pass workflow the coefficients end up
    // multiplied by (1 + e) * F.
    ScaleLensCoefficients(L, F);
    // The file was written once already; a second failure leaves the first.
    if (a.settings.writeLensFile)
      WriteLens(doc, shot, a, L, nullptr);
    else
      KeyClassic(doc, shot, first, L);
    ShotCacheTable& table = DocShotCacheTable(doc);
    FlushShotStaleFrames(table, shot, true);
    // The new padding changes the image size, so it is read again; RunLensGridAnalysis passes it
    // on as the size in the result.
    a.imageWidth = ShotImageWidth(table, shot);
    a.imageHeight = ShotImageHeight(table, shot);
  } else {
    hooks.ProcessedImageBounds(doc, shot, first, 0, box);
    const double h = ZoomToFillScale(box[0], box[1], box[2], box[3]);
    // Also keeps the division below from a zero divisor. With h = 1.25 the scale grows by a
    // quarter and a plate width of 36 becomes 28.8, while the output size and aspect stay those of
    // the analysis.
    if (h > 0.0) {
      KeyShotGyroFixScl(doc, shot, first, GetShotGyroFixScl(doc, shot, first) * h);
      ShotEdit(doc, shot).SetPlateWidth(ShotRow(doc, shot).Dbl(SHOT_PLATEW, 0.0) / h);
      ShotEdit(doc, shot).SetGyroOutWidth(a.imageWidth);
      ShotEdit(doc, shot).SetGyroOutHeight(a.imageHeight);
      ShotEdit(doc, shot).SetGyroOutAspect(a.aspect);
      ShotEdit(doc, shot).SetGyroMode(ShotRow(doc, shot).GyroMode() | 0x80);
    }
  }
  ShotEdit(doc, shot).SetPreInterpolation(1);
  // Runs after padding, lens and scale are set, since the call carries only the shot and a mode
  // and not those values.
  hooks.ApplyShotWarpToTrackers(doc, shot, 14);

  GridCell tl, br;
  if (ChooseCheckRect(a, tl, br)) {
    const GridCell ends[4][2] = {{{tl.column, tl.row}, {tl.column, br.row}},
                                 {{br.column, tl.row}, {br.column, br.row}},
                                 {{tl.column, tl.row}, {br.column, tl.row}},
                                 {{tl.column, br.row}, {br.column, br.row}}};
    for (const auto& end : ends) {
      Point p1, p2;
      // Both ends are checked before a line is added, so a grid cell without a position leaves no
      // check line lacking its ends.
      if (!GridCellUV(a, end[0], a.refFrame, p1) || !GridCellUV(a, end[1], a.refFrame, p2)) continue;
      const int32_t i = AddObjCheckline(doc, object);
      ObjectEdit(doc, object).SetCheckLineEnds(i, p1, p2);
    }
    // The line ends were taken at refFrame, so the check frame has to be the same one.
    ObjectEdit(doc, object).SetCheckFrame(a.refFrame);
  }
  return 1;
}

// The document is changed only after the job has finished without failure or cancellation. The job
// points at the progress and cancel fields of the analysis, which therefore has to outlive it.
int32_t RunLensGridAnalysis(SceneDoc& doc, int32_t object, const LensGridSettings& settings, LensGridResult& result,
                            std::string* error, ParallelTaskPool* pool) {
  std::vector<int32_t> trackers;
  const LensGridInput in = LensGridInputFrom(doc, object, trackers);
  LensGridAnalysis a(in, settings);
  a.pool = pool;
  ProgressJob job;
  job.title = "Lens Grid Analysis in progress...";
  job.progress = &a.progress;
  job.cancel = &a.cancel;
  doc.background_job = 1;
  // The worker reads only the tables copied above and writes only the analysis.
  const int32_t ok = RunProgressJob(job, [&a, &result] { return a.Run(result); });
  doc.background_job = 0;
  // A cancelled run is not applied even when Run reports success.
  if (!ok || a.Cancelled()) {
    if (error) *error = a.errorText;
    return 0;
  }
  if (!ApplyLensGridToShot(doc, object, a, trackers, error)) return 0;
  result.width = a.imageWidth;
  result.height = a.imageHeight;
  return 1;
}

// Cancel at any question returns before the undo block is opened, so the document is untouched.
int32_t ProcessLensGridCommand(SceneDoc& doc, int32_t object, int32_t frame) {
  LensGridSettings s;
  int32_t r = UiMessageBox(kCaption,
                           "Do you want to use the two-pass workflow to deliver distorted full-resolution plates as a "
                           "final product? If not, the simpler one-pass workflow will deliver watchable, but somewhat "
                           "zoomed, plates now.",
                           UIB_YESNOCANCEL | UII_QUESTION);
  if (r == UIA_CANCEL) return 0;
  s.workflow = r == UIA_YES ? 2 : 1;
  r = UiMessageBox(kCaption,
                   "Do you want to use higher-order fitting, which provides more accuracy for wider-angle lenses, even "
                   "though  it will require a lens preset to store it?",
                   UIB_YESNOCANCEL | UII_QUESTION);
  if (r == UIA_CANCEL) return 0;
  // Higher-order fitting and the lens file are switched together, because the classic keys have no
  // place for the extra terms.
  s.higherOrder = s.writeLensFile = r == UIA_YES ? 1 : 0;
  r = UiMessageBox(kCaption,
                   "Calculate center of the lens? Usually Yes. Answer No ONLY if there is very little distortion, or "
                   "if it is primarily pincushion distortion.",
                   UIB_YESNOCANCEL | UII_QUESTION);
  if (r == UIA_CANCEL) return 0;
  s.fixedCentre = r == UIA_NO ? 1 : 0;
  if (s.writeLensFile && !CurrentLensGridSceneHooks().AskLensFile(doc, s.lensTitle, s.lensPath)) return 0;
  s.refFrame = frame;
  // The camera of the object.
  const int32_t parent = ObjectRow(doc, object).Int(OBJ_PARENT, 0);
  // A negative parent means the object is itself the camera; otherwise the analysis runs on its
  // parent.
  const int32_t camera = parent >= 0 ? parent : object;
  LensGridResult res;
  std::string error;
  doc.BeginUndo();
  if (!RunLensGridAnalysis(doc, camera, s, res, &error)) {
    doc.AbandonUndo();
    // An empty error, or one that begins with this text, ends the command without a message box
    // here.
    if (!error.empty() && error.rfind("No valid trackers", 0) != 0) UiMessageBox(kCaption, error.c_str(), UII_ERROR);
    return 0;
  }
  doc.AcceptUndo("Process Lens Grid");
  char text[256];
  std::snprintf(text, sizeof text,
                "Remaining prediction error %.3lf hpix, lens center in source at U: %.3lg, V: %.3lg, image %dx%d",
                res.rmsPixels, res.centreU, res.centreV, res.width, res.height);
  UiMessageBox(kCaption, text, UIB_OK | UII_INFO);
  return 1;
}
