/*
 * Turns a picked file name into a configured shot row. A name is chosen and probed, MeasureShot
 * reads one frame to fill a ShotSetupRecord and, on request, writes row defaults, and the caller
 * then stores the name and closes its undo group. OpenShot drives this for a shot's first images,
 * RunShotSetup for later edits or replaced images, and AddShot builds a right eye from the left
 * row. Dialogs and redraws go through the installed ShotSetupHooks, so the same paths run
 * headless. Readers are borrowed or owned depending on their pool tag, and GiveBack settles that
 * on the exits.
 */
#include "shots/shotsetup.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "foundation/uihooks.h"
#include "imageio/rdrpool.h"
#include "imageio/reader.h"
#include "imaging/image.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/actobj.h"
#include "scene/doc.h"
#include "scene/docfs.h"
#include "scene/newshot.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/timeshift.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/fetchbuild.h"
#include "shots/sepalpha.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/shottiming.h"

// The pattern lists are macros because adjacent string literals join at compile time, which lets
// the combined filters below reuse them. A new format needs an entry both in its group list and in
// SINGLE_TYPES, as neither is derived from the other.
#define MOVIE_PATTERNS                                                                                           \
  "*.avi;*.ifl;*.mov;*.mpg;*.mpeg;*.mp4;*.mxf;*.braw;*.r3d;*.mxf;*.wmv;*.3g2;*.3gp;*.3gp2;*.3gpp;*.m2v;*.m4v;" \
  "*.mp4v;*.asf;*.ts;*.dv;*.divx;*.mts;*.m2t;*.m2ts;*.vozu"
#define IMAGE_PATTERNS "*.ari;*.bmp;*.cin;*.dng;*.dpx;*.exr;*.jpg;*.jpeg;*.png;*.psd;*.rgb;*.sgi;*.tga;*.tif;*.tiff"
#define SINGLE_TYPES                                                                                               \
  "Just Open It|*.*|ARRI Files|*.ari|AVI Files|*.avi|Bitmap Files|*.bmp|Blackmagic RAW Files|*.braw|"            \
  "Cineon Files|*.cin|DNG Files|*.dng|OpenEXR Files|*.exr|IFL Files|*.ifl|JPEG Files|*.jpg;*.jpeg|"               \
  "MPEG Files|*.mpg;*.mpeg;*.mp4|MXF Files|*.mxf|Photoshop Files|*.psd|PNG Files|*.png|QT Movie Files|*.mov|"     \
  "RED Movie Files|*.r3d|SGI RGB Files|*.sgi;*.rgb|SMPTE DPX Files|*.dpx|Targa Files|*.tga|"                       \
  "TIFF Files|*.tif;*.tiff|WMV Files|*.wmv"

const char kMoviePatterns[] = MOVIE_PATTERNS;
const char kImagePatterns[] = IMAGE_PATTERNS;
const char kShotFilesFilter[] = "Shot Files|" MOVIE_PATTERNS ";" IMAGE_PATTERNS "|Movie Files|" MOVIE_PATTERNS
                                "|Image Files|" IMAGE_PATTERNS "|" SINGLE_TYPES;
const char kSceneOrImageFilter[] = "Image or Zentrovue Files|*.zvj;" MOVIE_PATTERNS ";" IMAGE_PATTERNS
                                   "|Zentrovue Files|*.zvj|Movie Files|" MOVIE_PATTERNS "|Image Files|" IMAGE_PATTERNS
                                   "|" SINGLE_TYPES;

namespace {

ShotSetupHooks headlessHooks;
// Null stands for the headless hooks. The pointer is borrowed: nothing here deletes it, so an
// installed object must outlive its use.
std::atomic<ShotSetupHooks*> installed{nullptr};

const char kIndexing[] = "*** Indexing your shot. May be unresponsive for seconds to minutes, please be patient!";

// A reader with a pool tag goes back to the pool, while one without belongs to the caller and is
// deleted. Null is accepted.
void GiveBack(Reader* r) {
  if (!r) return;
  if (r->PoolTag())
    ReleaseReader(r);
  else
    delete r;
}

// The folder part of a path (up to its last separator), else empty.
void FolderOf(const Str& path, Str& out) {
  const char* t = path.Text();
  const char* cut = nullptr;
  // Both separators count, and the last one wins: "/a/b.exr" gives "/a". "b.exr" and "/b.exr" both
  // give an empty folder, which makes ChooseFile fall back to the folder preference.
  for (const char* p = t; *p; ++p)
    if (*p == '/' || *p == '\\') cut = p;
  if (cut)
    out.Assign(std::string(t, static_cast<size_t>(cut - t)).c_str());
  else
    out.Clear();
}

// Leaves the result empty when preferences are not loaded or the entry is not a string, so a
// caller need only test the length.
void FolderPref(int32_t which, Str& out) {
  out.Clear();
  if (AppPrefs && AppPrefs->GetSafeType(PREF_FOLDER, which) == DT_STR) AppPrefs->GetString(out, PREF_FOLDER, which);
}

// Answers a pointer into the name's own text, valid only while that name is unchanged, or an empty
// literal when there is no extension.
const char* ExtensionOf(const Str& name) {
  const char* t = name.Text();
  const char* dot = nullptr;
  for (const char* p = t; *p; ++p) {
    if (*p == '.') dot = p;
    // A separator cancels a dot seen earlier, so "v1.2/plate" has no extension, while
    // "v1.2/plate.exr" gives "exr".
    if (*p == '/' || *p == '\\') dot = nullptr;
  }
  return dot ? dot + 1 : "";
}

// Asks for a file when asked to; false when cancelled.
bool ChooseFile(SceneDoc& doc, Str& name, const char* title, const char* filter, int32_t folderPref) {
  Str start;
  FolderOf(name, start);
  if (start.Len() == 0) FolderPref(folderPref, start);
  // The dialog edits a copy, so a cancel leaves the caller's name as it was.
  Str path(name);
  if (!CurrentDocHooks().AskFileName(doc, false, path, filter, title, start.Len() ? start.Text() : nullptr))
    return false;
  name = path;
  return true;
}

// Opens a reader for the name and runs its Prepare step; false when Prepare
// refused. No reader at all is not a failure.
bool CheckFile(SceneDoc& doc, int32_t shot, void* owner, Str& name) {
  ShowIndexingMessage(doc, false);
  // An existing shot opens through its document and row; with a negative index only the name is
  // available, so the reader is acquired by name.
  Reader* r = shot >= 0 ? OpenShotReader(&doc, shot, name) : AcquireShotReader(name);
  ShowIndexingMessage(doc, true);
  if (!r) return true;
  if (r->Prepare(owner, name) < 0) {
    if (r->PoolTag()) ReleaseReader(r);  // the pool drops its entry when the file changed
    else delete r;
    return false;
  }
  GiveBack(r);
  return true;
}

// Says that the named images could not be opened or measured.
void ReportUnreadable(const Str& name) {
  std::string text = "Cannot read the shot's images:\n";
  text += name.Len() > 0 ? NativePath(name.Text()) : std::string("(no file name)");
  UiMessageBox("Zentrovue", text.c_str(), UIB_OK | UII_ERROR);
}

// Asks a stored yes/no preference once; answers its value.
int32_t AskPreference(int32_t pref, const char* text) {
  int32_t v = PrefInt(pref, -1);
  // -1 means never answered. A No is stored as 0, so it too stops the question from being asked
  // again.
  if (v == -1) {
    v = UiMessageBox("Zentrovue", text, UIB_YESNO | UII_QUESTION) == UIA_YES ? 1 : 0;
    SetPrefInt(pref, v);
  }
  return v;
}

// The float kinds are tested first, so Is16Bit only decides between the two integer depths.
int32_t DepthOf(ImgBuffer* img) {
  if (img->FloatKind() == IMG_FLOAT_FULL) return IMG_DEPTH_FLOAT;
  if (img->FloatKind() == IMG_FLOAT_HALF) return IMG_DEPTH_HALF;
  return img->Is16Bit() ? IMG_DEPTH_16 : IMG_DEPTH_8;
}

}  // namespace

// Answers the previous hooks so a caller can put them back; passing null returns to the headless
// form.
ShotSetupHooks* SetShotSetupHooks(ShotSetupHooks* hooks) { return installed.exchange(hooks); }
ShotSetupHooks& CurrentShotSetupHooks() {
  ShotSetupHooks* h = installed.load();
  return h ? *h : headlessHooks;
}

// Resets the whole record, so document, shot and image name must be filled in after this call, not
// before. A sensor unit of zero or less from the preferences becomes 1.0.
void InitShotSetupRecord(ShotSetupRecord& rec) {
  rec = ShotSetupRecord();
  rec.imageName.Assign("Unknown");
  rec.sensorUnit = PrefDouble(PREF_defaultPlateWidthUnits, 1.0);
  if (rec.sensorUnit <= 0) rec.sensorUnit = 1.0;
}

void ShowIndexingMessage(SceneDoc& doc, bool done) { CurrentShotSetupHooks().IndexingMessage(doc, done); }

// Works in two parts: reader properties give the length and, with applyDefaults, the row's
// defaults; then one frame is read and processed to learn depth, sizes and bytes per frame. A
// false return can come after defaults were written, so a caller passing applyDefaults needs an
// open undo group it can abandon.
bool MeasureShot(ShotSetupRecord& rec, bool applyDefaults) {
  SceneDoc& doc = *rec.doc;
  const int32_t shot = rec.shot;
  const int32_t fpf = rec.fieldsPerFrame > 0 ? rec.fieldsPerFrame : 1;
  // the stand-in for missing files of the shot's own images, never for newly picked ones
  Str stored = ShotRow(doc, shot).Name();
  // Ownership is judged by comparing the name with the one stored in the row, so callers must
  // measure before they store a newly picked name.
  const bool own = std::strcmp(stored.Text(), rec.imageName.Text()) == 0;
  ShowIndexingMessage(doc, false);
  Reader* r = own ? OpenShotReader(&doc, shot, rec.imageName) : OpenShotReader(rec.imageName);
  ShowIndexingMessage(doc, true);
  if (!r) return false;
  if (r->ReaderKind() == RDR_NULL && rec.imageName.Len() > 0) {
    GiveBack(r);  // nothing could open the named file
    return false;
  }
  // Without a real reader the row's own frame count is kept. The record counts fields: 100
  // interlaced frames give 200, while the row stores 100.
  const int32_t readerCount = r->ReaderKind() == RDR_NULL ? ShotRow(doc, shot).FrameCount() : r->FrameCount();
  rec.frameCount = readerCount * fpf;
  if (applyDefaults) {
    ShotEdit(doc, shot).SetStart(0);
    ShotEdit(doc, shot).SetEnd(rec.frameCount - 1);
    ShotEdit(doc, shot).SetFrameCount(readerCount);
    // The rate is per field as well: 25 frames per second with two fields becomes 50. A reader
    // that reports 0 gets the preferred rate, unmultiplied.
    double rate = r->FrameRate() * fpf;
    if (rate == 0) rate = PrefDouble(PREF_defaultFPS, 24.0);
    ShotEdit(doc, shot).SetRate(rate);
    const int32_t w = r->Width(), h = r->Height();
    double aspect = r->Aspect();
    // These sizes override the reader's aspect. 1440x1080 is taken as 16:9, giving a pixel aspect
    // of 1.778 / 1440 * 1080 = 1.333.
    if (w == 1440 && h == 1080)
      aspect = 16.0 / 9.0;
    else if (w == 720)
      aspect = 4.0 / 3.0;
    ShotEdit(doc, shot).SetRefAspect(aspect);
    const double pixel = w > 0 && h > 0 ? aspect / w * h : 1.0;
    // The tolerance absorbs rounding in the aspect. The width limit keeps small formats from
    // raising the question: 720x480 at 4:3 has a pixel aspect of 0.889 but is not above 1000 wide.
    if (std::fabs(pixel - 1.0) > 0.001 && w > 1000) {
      char text[600];
      std::snprintf(text, sizeof text,
                    "The pixel aspect ratio is %.3g. When shots with non-square pixels are opened, automatically "
                    "initialize the anamorphic squeeze ratio to the pixel aspect ratio? This answer will be saved as "
                    "an Image Input preference for future shots with non-square pixels. (You can change the "
                    "preference or shot settings later.)",
                    pixel);
      if (AskPreference(PREF_autoSqueeze, text) == 1) ShotEdit(doc, shot).SetSqueeze(pixel);
    }
    UpdateShotAspects(DocShotCacheTable(doc), shot, 0);
    // Only an exact 2:1 picture counts, such as 3840x1920; 4096x2160 gives 1.896 and is not asked
    // about. The height test guards the division.
    if (h > 0 && static_cast<double>(w) / h == 2.0 &&
        AskPreference(PREF_autoVR,
                      "Is this a 360VR shot? This will be saved as an Image Input preference for future 2:1 "
                      "horizontal:vertical resolution shots.") == 1)
      ShotEdit(doc, shot).SetVrMode(1);
  }
  ReadOptions opts;
  opts.wantAlpha = 1;
  opts.depth = ShotRow(doc, shot).Int(SHOT_16BITSRC, 0);
  opts.rangeAdjust = ShotRow(doc, shot).Dbl(SHOT_RANGEADJ, 0.0);
  // Start is in fields and the reader counts frames: field 7 with two fields per frame reads frame
  // 3, and preprocessing below is told field 6. After applyDefaults the start is 0, so the first
  // frame is read.
  const int32_t frame = ShotRow(doc, shot).Start() / fpf;
  ImgBuffer* img = r->ReadFrame(frame, &opts);
  if (!img) {
    GiveBack(r);
    return false;
  }
  Str alphaName = ShotRow(doc, shot).AlphaName();
  if (rec.imageName.Len() > 0) {
    SepAlphaSpec sa;
    // Separate alpha is merged when the row names an alpha file, or when the image's mask state is
    // not 1.
    if (SetupSepAlpha(sa, r->ReaderKind(), rec.imageName.Text(), alphaName.Text()) &&
        (alphaName.Len() > 0 || img->MaskState() != 1)) {
      char* file = r->FrameFileName(frame);
      Str alphaFile;
      // The reader may give no file name for the frame; the shot's image name then stands in. The
      // returned text is released with free, which accepts null.
      if (SepAlphaFileForFrame(sa, frame, file ? file : rec.imageName.Text(), alphaFile))
        MergeSepAlpha(alphaFile.Text(), img);
      std::free(file);
    }
  }
  // Depth and source size are taken before preprocessing, since the processed image may differ in
  // size and the source is released right after it.
  rec.nativeDepth = DepthOf(img);
  rec.srcWidth = img->Wid();
  rec.srcHeight = img->Hei();
  ImgBuffer* done = PreprocessShotImage(doc, shot, frame * fpf, img, 0);
  img->Release();
  if (!done) {
    GiveBack(r);
    return false;
  }
  rec.frameBytes = static_cast<int32_t>(done->PixelBytes());
  rec.alphaBytes = static_cast<int32_t>(done->MaskBytes());
  rec.procWidth = done->Wid();
  rec.procHeight = done->Hei();
  done->Release();
  // Alpha must be added before the stereo doubling. With 6,000,000 pixel bytes and 2,000,000 mask
  // bytes, a mono frame takes 8,000,000 and a stereo one 16,000,000, with alphaBytes then
  // 4,000,000.
  if (ShotUsesAlpha(DocShotCacheTable(doc), shot)) rec.frameBytes += rec.alphaBytes;
  if (ShotRow(doc, shot).Int(SHOT_STEREO, 0) != 0) {
    rec.frameBytes *= 2;
    rec.alphaBytes *= 2;
  }
  rec.aspectWidth = rec.srcWidth;
  rec.aspectHeight = rec.srcHeight;
  GiveBack(r);
  return true;
}

int32_t OpenShot(SceneDoc& doc, int32_t& shot, void* owner, Str& name, bool quiet) {
  ShotSetupRecord rec;
  InitShotSetupRecord(rec);
  if (name.Len() == 0) {
    if (!ChooseFile(doc, name, "Select Image File", kShotFilesFilter, PREF_FOLDER_IMAGE)) return 0;
    if (!CheckFile(doc, shot, owner, name)) return 0;
    // With no shot to fill, choosing and checking is the whole job; AddShot uses this to pick the
    // right eye's file.
    if (shot < 0) return 1;
  }
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return 0;
  rec.doc = &doc;
  rec.shot = shot;
  rec.imageName = name;
  rec.fieldsPerFrame = FieldsPerFrame(ShotRow(doc, shot).Int(SHOT_INTLC, 0));
  // Read before measuring, because the defaults overwrite the aspect and the spline rescale needs
  // the old one.
  const double oldAspect = ShotRow(doc, shot).Aspect(0.0);
  doc.BeginUndo();
  // Measuring writes row defaults as it goes, so a failure abandons the group to drop those
  // already made.
  if (!MeasureShot(rec, true)) {
    doc.AbandonUndo();
    ReportUnreadable(name);
    return 0;
  }
  // Stored only now: an earlier write would make MeasureShot take the new file for the shot's own
  // images.
  ShotEdit(doc, shot).SetName(name.Text());
  UpdateShotAspects(DocShotCacheTable(doc), shot, 0);
  CurrentShotSetupHooks().RescaleSplinesForAspect(doc, shot, oldAspect);
  doc.PutUndo(new UndoReloadShots(&doc, 1));
  doc.AcceptUndo("Shot defaults");
  ReloadAllShots(doc);
  CurrentShotSetupHooks().RedrawAll(doc);
  if (!quiet) return RunShotSetup(doc, shot, owner, 0, 0) ? 1 : 0;
  return 1;
}

int32_t OpenSceneOrImage(SceneDoc& doc, Str& name, void* owner) {
  if (!ChooseFile(doc, name, "Select Scene or Image File", kSceneOrImageFilter, PREF_FOLDER_SCENE)) return 0;
  const char* ext = ExtensionOf(name);
  // Scenes are told apart by extension alone, ignoring case, without opening a reader. No filter
  // pattern names wdl, but the "*.*" entry lets one be picked.
  if (strcasecmp(ext, "wdl") == 0) return 3;
  if (strcasecmp(ext, "zvj") == 0) return 2;
  return CheckFile(doc, -1, owner, name) ? 1 : 0;
}

int32_t AddShot(SceneDoc& doc, void* owner, int32_t left, int32_t& right, Str& name) {
  // Set first so that each early return leaves the caller with no right shot.
  right = -1;
  if (left < 0 || left >= TableRows(doc, A_SHOT)) return -1;
  if (name.Len() > 0) {
    doc.BeginUndo();
    ShotEdit(doc, left).SetStereoEye(1);
    doc.AcceptUndo("Stereo Mode");
  } else {
    if (ShotRow(doc, left).Int(SHOT_STEREO, 0) != 1) return -1;
    int32_t none = -1;
    if (OpenShot(doc, none, owner, name, true) != 1) return -1;
  }
  ShowIndexingMessage(doc, false);
  Reader* r = AcquireShotReader(name);
  ShowIndexingMessage(doc, true);
  if (!r) return -1;
  const int32_t R = r->FrameCount();
  const bool unread = r->ReaderKind() == RDR_NULL;
  GiveBack(r);
  // A right file that cannot be read gives no eye.
  if (unread || R <= 0) {
    ReportUnreadable(name);
    return -1;
  }
  const int32_t L = ShotRow(doc, left).FrameCount();
  // A difference of one frame passes silently; L:100, R:102 asks first.
  if (std::abs(L - R) >= 2) {
    char text[200];
    std::snprintf(text, sizeof text, "Stereo frame counts are L:%d, R:%d. Will use %d.", L, R, L < R ? L : R);
    if (UiMessageBox("Zentrovue", text, UIB_OKCANCEL | UII_QUESTION) != UIA_OK) return -1;
  }
  doc.BeginUndo();
  doc.PutUndo(new UndoReloadShots(&doc, 0));
  const int32_t cam = NewCamera(doc);
  CurrentDocTrackHooks().RebuildTrkCache(doc);
  right = ObjectRow(doc, cam).Int(OBJ_SHOT, 0);
  const double oldAspect = ShotRow(doc, right).Aspect(0.0);
  // the right row becomes a copy of the left one, keeping its own splines
  const NodeHdr* splines = ShotRow(doc, right).Attr(SHOT_SPLINES);
  // The right row's splines are cloned before the copy overwrites that row, then handed back to it
  // afterwards. Without a spline list the clone is null.
  ListHdr* keep = splines && splines->Type() == DT_LIS ? static_cast<const ListHdr*>(splines)->Clone() : nullptr;
  doc.CopyNodesFrom(1, doc, A_SHOT, right, -1, A_SHOT, left, -1);
  ShotEdit(doc, right).SetSplineList(keep);
  // The copy brought the left row's identifier along, so the right row needs a new one.
  ShotEdit(doc, right).SetRuid(NewRuid());
  char nm[64];
  const int32_t leftCam = ShotCameraObject(DocShotCacheTable(doc), left);
  if (leftCam >= 0) {
    std::snprintf(nm, sizeof nm, "LeftCam%02d", left + 1);
    ObjectEdit(doc, leftCam).SetName(nm);
  }
  std::snprintf(nm, sizeof nm, "RightCam%02d", left + 1);
  ObjectEdit(doc, cam).SetName(nm);
  ObjectEdit(doc, cam).SetColor(PrefColor(PREFCOLOR_RIGHT_STEREO_CAMERA));
  ShotEdit(doc, right).SetName(name.Text());
  ShotEdit(doc, right).SetStereoEye(2);
  ShotEdit(doc, right).SetFrameCount(R);
  // Both eyes end at the earlier of the right file's last field and the left's current end. With
  // 100 progressive right frames and a left end of 119, both become 99; a left end of 80 would
  // stay 80.
  int32_t E = R * FieldsPerFrame(ShotRow(doc, right).Int(SHOT_INTLC, 0)) - 1;
  const int32_t leftEnd = ShotRow(doc, left).End();
  if (leftEnd < E) E = leftEnd;
  ShotEdit(doc, right).SetEnd(E);
  ShotEdit(doc, left).SetEnd(E);
  CurrentShotSetupHooks().RescaleSplinesForAspect(doc, right, oldAspect);
  FillObjPathFromKeys(doc, cam, false, false);
  FillObjFovFromKeys(doc, cam, false, false);
  doc.PutUndo(new UndoReloadShots(&doc, 1));
  doc.AcceptUndo("Add right eye");
  ReloadAllShots(doc);
  return 1;
}

bool RunShotSetup(SceneDoc& doc, int32_t shot, void* owner, int32_t changingImages, int32_t fullOnly) {
  ShotSetupHooks& hooks = CurrentShotSetupHooks();
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return false;
  ShotSetupRecord rec;
  InitShotSetupRecord(rec);
  Str name = ShotRow(doc, shot).Name();
  // The old timing is captured before the images change; line-up and the length warning compare
  // against it.
  ShotTiming oldTiming;
  GetShotTiming(oldTiming, doc, shot);
  if (changingImages) {
    if (!ChooseFile(doc, name, "Select Image File", kShotFilesFilter, PREF_FOLDER_IMAGE)) return false;
    if (!CheckFile(doc, shot, owner, name)) return false;
  }
  rec.imageName = name;
  rec.doc = &doc;
  rec.shot = shot;
  rec.fieldsPerFrame = FieldsPerFrame(ShotRow(doc, shot).Int(SHOT_INTLC, 0));
  rec.changingImages = changingImages;
  const double oldAspect = ShotRow(doc, shot).Aspect(0.0);
  // Runs without defaults, so nothing is written to the row yet and a failure needs no undo.
  if (!MeasureShot(rec, false)) {
    ReportUnreadable(rec.imageName);
    return false;
  }

  // The first step only marks where an undo reloads the shot: a cancel that
  // changed nothing else takes it back, so the scene is not changed by it.
  const int32_t changedBefore = doc.changed, unitsBefore = doc.undolist.Count();
  doc.BeginUndo();
  auto* before = new UndoValidateShot(&doc, shot, 0, changingImages ? 1 : 0);
  // The step stays disarmed while the flow can still be cancelled; it is armed only near the end,
  // once the cancel exits are past.
  before->armed = 0;
  doc.PutUndo(before);
  doc.AcceptUndo("Validate shot");
  auto cancelled = [&] {
    // The marker is removed only if it is the sole unit added and nothing waits for redo.
    // Otherwise the units stay in the undo list. Do not use the before pointer after this has run.
    if (doc.undolist.Count() == unitsBefore + 1 && doc.redolist.Count() == 0) {
      delete doc.undolist.PopLast();
      doc.changed = changedBefore;
    }
    return false;
  };

  if (changingImages) {
    doc.BeginUndo();
    doc.PutUndo(new UndoReloadShots(&doc, 0));
    ShotEdit(doc, shot).SetName(name.Text());
    doc.PutUndo(new UndoReloadShots(&doc, 1));
    doc.AcceptUndo("Setting shot name");
    DocShotCacheTable(doc).ReloadShot(shot);
  }
  CurrentDocHooks().UpdateFirstFrameNumber(doc, shot);
  const int32_t fpf = rec.fieldsPerFrame;
  // The record holds fields and the row holds frames, so the row is scaled for the test and the
  // record divided for the write: 240 fields become 120 frames.
  if (ShotRow(doc, shot).FrameCount() * fpf != rec.frameCount) {
    doc.BeginUndo();
    ShotEdit(doc, shot).SetFrameCount(rec.frameCount / fpf);
    doc.AcceptUndo("Change shot length");
  }
  int32_t lined = 0;
  if (changingImages) {
    ShotTiming now;
    GetShotTiming(now, doc, shot);
    now.frameCount = rec.frameCount;
    lined = LineUpChangedImages(doc, owner, oldTiming, now, rec, false);
    // The second attempt runs only when the first answers 0. If both do, the plain length check
    // below takes over; an answer of 2 skips the information dialog.
    if (lined == 0) lined = LineUpChangedImages(doc, owner, oldTiming, now, rec, true);
  }
  if (lined == 0) {
    const int32_t count = ShotRow(doc, shot).FrameCount() * fpf;
    if (count != oldTiming.frameCount) {
      hooks.RedrawAll(doc);
      char text[400];
      std::snprintf(text, sizeof text,
                    "Shot length changing from %df to %df.\rYou may need to adjust the Time-Shift Animation, Start "
                    "Frame, and/or End Frame settings, depending on what is happening.",
                    oldTiming.frameCount, count);
      if (UiMessageBox("Zentrovue", text, UIB_OKCANCEL | UII_INFO) != UIA_OK) return cancelled();
      doc.BeginUndo();
      // Limits that still fit are kept. Shrinking from 100 to 80 with start 90 and end 99 gives
      // start 0 and end 79; a count of 0 gives end 0, not -1.
      if (ShotRow(doc, shot).Start() >= count) ShotEdit(doc, shot).SetStart(0);
      if (ShotRow(doc, shot).End() >= count) ShotEdit(doc, shot).SetEnd(count - 1 > 0 ? count - 1 : 0);
      doc.AcceptUndo("Update Start/End Frames");
    }
  }
  CurrentDocHooks().UpdateFirstFrameNumber(doc, shot);
  hooks.FitTimeBar(doc);
  hooks.RedrawAll(doc);
  if (lined != 2) {
    int32_t result;
    // The short dialog appears only for unchanged images, when the caller did not insist on the
    // full one and the preference allows it. Its answer 2 reopens the same record in full form.
    if (!changingImages && !fullOnly && PrefInt(PREF_simpleShot, 1) != 0) {
      rec.full = 0;
      result = hooks.ShowShotInfo(rec);
      if (result == 2) {
        rec.full = 1;
        result = hooks.ShowShotInfo(rec);
      }
    } else {
      rec.full = 1;
      result = hooks.ShowShotInfo(rec);
    }
    if (result == 0) return cancelled();
  }
  CurrentDocHooks().UpdateFirstFrameNumber(doc, shot);
  doc.BeginUndo();
  // Uses the aspect from before the dialog, so edits made there are carried over to the splines.
  hooks.RescaleSplinesForAspect(doc, shot, oldAspect);
  doc.AcceptUndo("Aspect change");
  doc.playFirst = ShotRow(doc, shot).Start();
  doc.playLast = ShotRow(doc, shot).End();
  if (changingImages && rec.timeShift != 0) {
    doc.BeginUndo();
    TimeShiftShot(doc, shot, rec.timeShift);
    doc.AcceptUndo("Time shift");
  }
  const bool skip = (ShotRow(doc, shot).GyroMode() & 0x80) != 0;
  if (!skip && PrefInt(PREF_initResample, 1) != 0 && ShotRow(doc, shot).Type(SHOT_GYRO_OUTHRES) != DT_NUL) {
    const int32_t hres = ShotRow(doc, shot).Int(SHOT_GYRO_OUTHRES, 0);
    const int32_t vres = ShotRow(doc, shot).Int(SHOT_GYRO_OUTVRES, 0);
    const double oasp = ShotRow(doc, shot).Dbl(SHOT_GYRO_OUTASP, 0.0);
    ShotCacheTable& t = DocShotCacheTable(doc);
    const int32_t iw = ShotImageWidth(t, shot), ih = ShotImageHeight(t, shot);
    const double aspect = ShotRow(doc, shot).Aspect(0.0);
    // The output size follows the images only while it still reads 1920x1080 at 16:9; other values
    // are left alone. A 3840x2160 shot then gets 3840x2160 with its own aspect. The aspect is
    // compared with a tolerance because it is a stored quotient.
    if (hres == 1920 && vres == 1080 && std::fabs(oasp - 16.0 / 9.0) < 1e-9 &&
        (iw != hres || ih != vres || aspect != oasp)) {
      doc.BeginUndo();
      ShotEdit(doc, shot).SetGyroOutWidth(iw);
      ShotEdit(doc, shot).SetGyroOutHeight(ih);
      ShotEdit(doc, shot).SetGyroOutAspect(aspect);
      doc.AcceptUndo("Update default resampling");
    }
  }
  // Arming comes after the last cancel exit, since a cancel may already have deleted the unit. The
  // matching closing step goes in the group below, so the two bracket the whole flow.
  before->armed = 1;
  doc.BeginUndo();
  UpdateShotAspects(DocShotCacheTable(doc), shot, 0);
  doc.PutUndo(new UndoValidateShot(&doc, shot, 1, changingImages ? 1 : 0));
  doc.AcceptUndo("Validate shot");
  // Runs last, after the aspects are updated, so frames cached under the earlier settings are
  // dropped.
  FlushShotStaleFrames(DocShotCacheTable(doc), shot, true);
  ::FlushMeshCaches(doc);
  return true;
}
