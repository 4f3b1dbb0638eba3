/*
 * Turns an FBX scene into rows of the document: cameras, moving objects, meshes and lights, with
 * their motion keyed frame by frame. ImportFBX opens the log, applies the options, runs
 * FbxImportScene and closes the log, also after a failed read. FbxImportScene fixes time mode and
 * frame range first, since the samplers loop over that range, then walks the nodes and links
 * parents, meshes and deformers once their rows exist. The job carries the state, above all
 * objectNodes and meshNodes, which map row numbers to file nodes. Hooks, reader settings and two
 * log filters are program-wide and outlive a job.
 */
#include "exchange/filmimp.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "exchange/exmotion.h"
#include "foundation/folders.h"
#include "mesh/meshaxs.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/geohobj.h"
#include "scene/axes.h"
#include "scene/doc.h"
#include "scene/lights.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/scnattr.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"

using namespace zv::fbx;

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kPi = 3.14159265358979323846;
// Frame numbers the scene's per-frame lists can hold.
constexpr int64_t kMaxFrameNumber = kFbxImportMaxFrames;
// Problems of a damaged file listed one by one; the rest are counted.
constexpr size_t kMaxFileWarnings = 100;

// Stands in whenever no hooks are installed, so gHooks is never null and callers need no test.
FbxImportHooks gHeadless;
FbxImportHooks* gHooks = &gHeadless;

// Program-wide state of the import.
FbxIOSettings* gSettings = nullptr;
// The scale FbxConvertMatrix last reported. A path sampled over hundreds of frames repeats the
// same scale, and comparing with this logs it once. FbxImportOpenLog resets it for each import.
FbxVector4 gLastScale(1, 1, 1);
// Indexed by attribute type and grown on demand. It is not cleared between imports, so an
// unreadable type is named in the log once per program run.
std::vector<bool> gReportedTypes;

// Indexed directly by the node attribute's type number, so the order has to follow that
// enumeration. Types past the end are logged by number instead.
const char* const kTypeNames[] = {"Unknown",
                                  "FbxNull",
                                  "Marker",
                                  "Skeleton",
                                  "Mesh",
                                  "Nurbs",
                                  "Patch",
                                  "Camera",
                                  "Stereo Camera",
                                  "Camera Switcher",
                                  "Light",
                                  "Optical Reference",
                                  "Optical Marker",
                                  "Nurbs Curve",
                                  "Trim Nurbs Surface",
                                  "Boundary",
                                  "Nurbs Surface",
                                  "Shape",
                                  "LOD Group",
                                  "Subdivision",
                                  "Cached Effect",
                                  "Line"};
constexpr int kTypeCount = int(sizeof kTypeNames / sizeof kTypeNames[0]);

bool Finite(const Transform& t) {
  for (const auto& r : t.m)
    for (double v : r)
      if (!std::isfinite(v)) return false;
  return true;
}

// Compares exactly, without a tolerance: the smallest difference between two frames counts as
// motion and makes SamplePath keep a key on every usable frame.
bool SameTransform(const Transform& a, const Transform& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c)
      if (a.m[r][c] != b.m[r][c]) return false;
  return true;
}

Transform Rows(const Vector& a, const Vector& b, const Vector& c) {
  Transform t;
  t.SetRow(0, a), t.SetRow(1, b), t.SetRow(2, c);
  return t;
}

// A camera's own axes in the file from the internal ones: the internal camera
// looks down its -Z with +Y up, the file's down its +X with +Y up (lights use
// the same frame and shine down its -Y). They do not depend on the file's up
// axis, which only moves the placement: this is the Y-up conversion followed
// by the rows (0, 0, 1), (-1, 0, 0), (0, -1, 0).
const Transform& CameraAxes() {
  static const Transform c = Rows(Vector(0, 0, 1), Vector(0, 1, 0), Vector(-1, 0, 0));
  return c;
}

// Callers pass row numbers that may be -1 or stale, and this is the test they rely on before
// reading the row.
bool IsObjectRow(const SceneDoc& doc, int32_t o) {
  return RowExists(doc, A_OBJECT, o);
}

// The active object as the scene records it, which new objects hang under; -1 when none is valid.
int32_t RecordedActiveObject(const SceneDoc& doc) {
  // The type is tested before the value is read, so a scene whose attribute does not hold an
  // integer counts as having no active object.
  if (doc.GetSafeType(A_SCENE, SCENE_ACTOBJ) != DT_INT) return -1;
  const int32_t a = doc.GetInt(A_SCENE, SCENE_ACTOBJ);
  return IsObjectRow(doc, a) ? a : -1;
}

// The document's active object, -1 when there is none.
int32_t ActiveRow(const SceneDoc& doc) {
  return IsObjectRow(doc, doc.activeObject) ? doc.activeObject : RecordedActiveObject(doc);
}

// Gives -1 unless the active object has a shot whose number lies inside the shot table, so callers
// need only test for a negative result.
int32_t ActiveShot(const SceneDoc& doc) {
  const int32_t a = ActiveRow(doc);
  if (a < 0 || !ObjectRow(doc, a).HasShot()) return -1;
  const int32_t s = ObjectRow(doc, a).Int(OBJ_SHOT, 0);
  return s >= 0 && s < TableRows(doc, A_SHOT) ? s : -1;
}

// The file's name without folder and extension.
std::string BaseName(const char* path) {
  Str p, n;
  p.Assign(path ? path : "");
  p.SplitPath(nullptr, nullptr, &n, nullptr);
  return n.Text() ? n.Text() : "";
}

std::string Extension(const char* path) {
  Str p, e;
  p.Assign(path ? path : "");
  p.SplitPath(nullptr, nullptr, nullptr, &e);
  return e.Text() ? e.Text() : "";
}

// Gives the shot the job's frames and rate. Frames count from 0, so the count is the last frame
// plus one: a range of 10 to 60 gives 61. A shot number outside the table, including the -1 of
// ActiveShot, changes nothing. It relies on firstFrame and lastFrame being already shifted to shot
// frames.
void SetShotRange(FbxImportJob& job, int32_t shot) {
  SceneDoc& doc = *job.document;
  if (shot < 0 || shot >= TableRows(doc, A_SHOT)) return;
  ShotEdit(doc, shot).SetStart(job.firstFrame);
  ShotEdit(doc, shot).SetEnd(job.lastFrame);
  ShotEdit(doc, shot).SetFrameCount(job.lastFrame + 1);
  ShotEdit(doc, shot).SetRate(job.frameRate);
  RefitShotPaths(doc, shot);
}

// Moving objects keep every frame of the file: a shot without images that is
// shorter than the file is lengthened to hold them; a shot of images keeps
// its range, and the frames of the file outside it are named in the log.
void FitShotsToObjects(FbxImportJob& job) {
  SceneDoc& doc = *job.document;
  ShotCacheTable& t = DocShotCacheTable(doc);
  for (int32_t i = 0; i < job.objectNodes.Count(); ++i) {
    // Rows that are their own root are skipped: those are the cameras, whose shots FbxImportCamera
    // has already set to the range of the file.
    if (!job.objectNodes[i] || GetObjRoot(doc, i) == i) continue;
    const int32_t shot = GetObjShot(doc, i);
    if (shot < 0 || shot >= TableRows(doc, A_SHOT)) continue;
    const int32_t start = ShotRow(doc, shot).Start(), end = ShotRow(doc, shot).End();
    if (start <= job.firstFrame && end >= job.lastFrame) continue;
    Str name;
    // A shot counts as having images when a file name can be made for its start frame. Without one
    // the range may grow at both ends: a shot of 0 to 30 and a file of 0 to 50 give 0 to 50 and at
    // least 51 frames.
    if (!ShotFrameFileName(t, shot, start, name)) {
      const int32_t first = std::min(start, job.firstFrame), last = std::max(end, job.lastFrame);
      ShotEdit(doc, shot).SetStart(first);
      ShotEdit(doc, shot).SetEnd(last);
      ShotEdit(doc, shot).SetFrameCount(std::max(ShotRow(doc, shot).FrameCount(), last + 1));
      RefitShotPaths(doc, shot);
      job.Log(0, "The shot of %s lengthened to frames %d to %d to hold the file's frames\n",
              job.objectNodes[i]->GetName(), first, last);
    } else {
      job.Error("*** %s: the file's frames %d to %d reach past its shot's images (frames %d to %d)\n",
                job.objectNodes[i]->GetName(), job.firstFrame, job.lastFrame, start, end);
    }
  }
}

// Keeps the table's index equal to the row number by filling the gaps with null, so loops over the
// table must skip null entries. A second node for the same row replaces the first, and a negative
// row is ignored.
void Remember(Tab<FbxNode*>& table, int32_t row, FbxNode* node) {
  if (row < 0) return;
  while (table.Count() <= row) table.Append(nullptr);
  table[row] = node;
}

// The null test matters: the tables are padded with null, so a search for a null node would
// otherwise find a gap and return a row that has no node. The scene's root node is never
// remembered, so children of the root get -1.
int32_t RowOfNode(const Tab<FbxNode*>& table, const FbxNode* node) {
  if (!node) return -1;
  for (int32_t j = 0; j < table.Count(); ++j)
    if (table[j] == node) return j;
  return -1;
}


// Samples the node's global matrix on every frame into the row's seed path.
void SamplePath(FbxImportJob& job, int32_t row, FbxNode* node, int32_t isCamera) {
  SceneDoc& doc = *job.document;
  // The frames are collected before anything is written, because the document is touched only when
  // at least one matrix is usable, and the number of keys depends on whether they differ.
  std::vector<std::pair<int32_t, Transform>> frames;
  int32_t unusable = 0;
  for (int32_t f = job.firstFrame; f <= job.lastFrame; ++f) {
    Transform x;
    FbxConvertMatrix(job, node->EvaluateGlobalTransform(job.TimeOf(f)), isCamera, x, nullptr);
    if (!Finite(x)) {
      ++unusable;
      continue;
    }
    frames.emplace_back(f, x);
  }
  if (unusable) {
    // Each lost frame counts as an error, but the log gets one line with the total, so a broken
    // node cannot flood it.
    job.errorCount += unusable;
    job.Log(0, "*** %s: %d frames whose matrix is not finite left unkeyed\n", node->GetName(), unusable);
  }
  if (frames.empty()) return;
  bool animated = false;
  for (const auto& fx : frames) animated = animated || !SameTransform(fx.second, frames.front().second);
  // A node that stands still needs one key, at its first usable frame. One moving over frames 0 to
  // 50 gets 51.
  if (!animated) frames.resize(1);
  // The old path goes only now, after the early return above: an existing camera whose file node
  // has no usable frame keeps the path it had.
  ObjectEdit(doc, row).ClearSeedPath();
  const int32_t types = DefaultPathKeyTypes();
  for (const auto& fx : frames) {
    KeyedTransform kt;
    kt.xf = fx.second;
    kt.valid = SAMPLE_KEY;
    kt.keytypes = types;
    SetObjTransform(doc, row, fx.first, kt, 1);
  }
  // Runs after the last key is set, since it derives the object's path from the keys just written.
  FillObjPathFromKeys(doc, row, true, true);
}

// The shot of images the import's frames go onto: the active camera's when
// the file's cameras go into it, the active shot when the file has no camera
// to make a shot of its own; -1 when the frames make a shot of their own or
// the shot has no images.
int32_t ImageShotOfImport(const FbxImportJob& job) {
  // Looks at useActiveCamera, which FbxImportCamera clears on the first camera it reads. The
  // answer is therefore right only before the nodes are walked, which is when FbxImportTimeLine
  // asks.
  const SceneDoc& doc = *job.document;
  bool fileCamera = false;
  for (const auto& o : job.scene->Objects())
    if (const auto* n = dynamic_cast<const FbxNode*>(o.get())) fileCamera = fileCamera || n->GetCamera();
  if ((job.importWhat & FBXIMP_CAMERAS) && fileCamera && !job.useActiveCamera) return -1;
  const int32_t shot = ActiveShot(doc);
  if (shot < 0) return -1;
  Str name;
  ShotCacheTable& t = DocShotCacheTable(*job.document);
  return ShotFrameFileName(t, shot, ShotRow(doc, shot).Start(), name) ? shot : -1;
}

// Reads the file's time mode and rate; a mode or rate that cannot be used
// is logged and 30 frames per second taken.
void ReadTimeMode(FbxImportJob& job) {
  const FbxGlobalSettings& gs = job.scene->GetGlobalSettings();
  const int32_t mode = gs.GetTimeMode();
  job.timeMode = mode;
  if (mode < 0 || mode >= FbxTime::eModesCount) {
    job.Error("*** Time mode %d is not known, 30 frames per second used\n", mode);
    job.timeMode = FbxTime::eFrames30;
  }
  job.frameRate = job.timeMode == FbxTime::eCustom ? gs.GetCustomFrameRate()
                                                    : FbxTime::GetFrameRate(FbxTime::EMode(job.timeMode));
  // Written as a negated range test so that a rate that is not a number fails it too, as every
  // comparison with such a value is false.
  if (!(job.frameRate >= 0.001 && job.frameRate <= 100000.0)) {
    job.Error("*** Frame rate %g cannot be used, 30 frames per second used\n", job.frameRate);
    job.timeMode = FbxTime::eFrames30;
    job.frameRate = 30.0;
  }
  // Sets the reader library's program-wide mode, so it has to follow the corrections above. It
  // stays in force after the import ends.
  FbxTime::SetGlobalTimeMode(FbxTime::EMode(job.timeMode), job.frameRate);
}

// The span's frames when the import can run over them: in order, at most
// kFbxImportMaxFrames long, and (unless zero-based) inside the frame numbers
// the scene's lists hold.
// The frame of the latest key of any animation curve of the file; INT64_MIN without keys.
int64_t LastKeyFrame(const FbxImportJob& job) {
  // Goes through the curves of the whole scene, not only those of the chosen animation stack.
  // Without keys the result is below every stop, so UsableSpan then ends at the frame before the
  // stop.
  const FbxTime::EMode mode = FbxTime::EMode(job.timeMode);
  int64_t last = INT64_MIN;
  for (const auto& o : job.scene->Objects())
    if (const auto* c = dynamic_cast<const FbxAnimCurve*>(o.get()))
      for (int k = 0; k < c->KeyGetCount(); ++k) last = std::max(last, c->KeyGetTime(k).GetFrameCount(mode));
  return last;
}

// The span's frames: from its start to the frame before its stop, or to the
// stop itself when a key lies there (writers differ in what the stop is: the
// last frame, or the one after it).
bool UsableSpan(const FbxImportJob& job, const FbxTimeSpan& span, int64_t& first, int64_t& last) {
  const FbxTime::EMode mode = FbxTime::EMode(job.timeMode);
  first = span.GetStart().GetFrameCount(mode);
  const int64_t stop = span.GetStop().GetFrameCount(mode);
  // For a span of 0 to 100, a key at frame 100 or later gives last = 100, and a latest key at 99
  // gives last = 99. An empty span without keys ends before it starts and is refused on the next
  // line.
  last = LastKeyFrame(job) >= stop ? stop : stop - 1;
  if (last < first || last - first + 1 > kFbxImportMaxFrames) return false;
  // With zero-based frames the shift takes the file's first frame away later, so its own numbers
  // may be negative or large; only the length matters.
  if (job.zeroBaseFrames) return true;
  return first >= 0 && last < kMaxFrameNumber;
}

}  // namespace

// Returns null when the built-in hooks were in place, and null installs those again. A caller can
// therefore hand the returned pointer back to restore the earlier state. The hooks are not owned
// here and must outlive their use.
FbxImportHooks* SetFbxImportHooks(FbxImportHooks* hooks) {
  FbxImportHooks* old = gHooks == &gHeadless ? nullptr : gHooks;
  gHooks = hooks ? hooks : &gHeadless;
  return old;
}
FbxImportHooks& CurrentFbxImportHooks() { return *gHooks; }

// Built on the first call and shared by every import. The reference can be written to, and
// FbxImportScene skips the deformers of an entry set to null.
FbxImportReaders& FbxReaders() {
  static FbxImportReaders r = [] {
    FbxImportReaders d;
    d.skin = FbxImportSkin;
    d.vertexCache = FbxImportVertexCache;
    return d;
  }();
  return r;
}

// ---------------------------------------------------------------- job, options and log

FbxImportJob::~FbxImportJob() {
  // Covers a job that was not closed with FbxImportCloseLog. That function nulls the same pointers
  // after releasing them, so nothing is released twice.
  if (importer) importer->Destroy();
  if (scene) scene->Destroy(false);
  if (log) std::fclose(log);
}

void FbxImportJob::Log(int32_t level, const char* format, ...) {
  // Levels 0 and 1 are written whenever the log is open; level 2 lines need a report level of at
  // least 2.
  if (!log || (level >= 2 && reportLevel < 2)) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(log, format, ap);
  va_end(ap);
}

// Counts before it looks at the log, so the total is right even when the log file could not be
// opened.
void FbxImportJob::Error(const char* format, ...) {
  ++errorCount;
  if (!log) return;
  va_list ap;
  va_start(ap, format);
  std::vfprintf(log, format, ap);
  va_end(ap);
}

// Frames inside the job are shot frames; adding frameShift gives the file's frame. With a shift of
// 100, frame 0 reads the file at frame 100. The sum is made in 64 bits so that it cannot overflow.
FbxTime FbxImportJob::TimeOf(int32_t frame) const {
  FbxTime t;
  t.SetFrame(int64_t(frame) + frameShift, FbxTime::EMode(timeMode));
  return t;
}

// Letters that raise a counter ignore the text handed over with them, the others read a number
// from it. Text that is not a number reads as 0, so the s letter without a number sets a scale of
// 0, which puts every imported placement at the origin.
void FbxImportApplyOptions(FbxImportJob& job, const char* options) {
  ForEachExportOption(options, [&](char c, const std::string& pending) {
    auto integer = [&] { return std::atoi(pending.c_str()); };
    switch (c) {
      case 'B': ++job.bakeScale; break;
      case 'b': ++job.backFaces; break;
      case 'c': job.rigKeyFrame = integer(); break;
      case 'K': ++job.keepFaceNormals; break;
      case 'k': job.rigKeyMode = integer(); break;
      case 'r': ++job.reportLevel; break;
      case 'S': ++job.readShadows; break;
      case 's': job.importScale = std::atof(pending.c_str()); break;
      case 'w': job.importWhat = integer(); break;
      case 'x': ++job.useActiveCamera; break;
      case 'z': ++job.zeroBaseFrames; break;
      default: break;  // not an option letter: skipped
    }
  });
}

void FbxImportOpenLog(FbxImportJob& job, SceneDoc& document) {
  job.document = &document;
  job.path.Clear();
  job.logPath.Assign(FolderFile(UserFolder, "fbximplog.txt").c_str());
  job.log = std::fopen(job.logPath.Text(), "w");
  // Without a buffer each line reaches the file at once, so the log still tells how far the import
  // came if the program stops in the middle.
  if (job.log) std::setvbuf(job.log, nullptr, _IONBF, 0);
  GetAxisXforms(document, &job.toInternal, &job.toFile, 1);
  job.firstFrame = job.lastFrame = job.frameShift = 0;
  job.errorCount = job.meshCount = job.cameraCount = 0;
  gLastScale = FbxVector4(1, 1, 1);
}

void FbxImportCloseLog(FbxImportJob& job) {
  const bool logged = job.log != nullptr;
  // The file is closed before the hook is asked to show it. The scene goes next, and the node
  // tables are cleared because their pointers lead into it.
  if (job.log) std::fclose(job.log);
  job.log = nullptr;
  if (job.reportLevel && logged) CurrentFbxImportHooks().OpenDocument(job.logPath.Text());
  if (job.importer) job.importer->Destroy();
  if (job.scene) job.scene->Destroy(false);
  job.importer = nullptr;
  job.scene = nullptr;
  job.rootNode = nullptr;
  job.objectNodes.Clear();
  job.meshNodes.Clear();
  job.clusterObjects.Clear();
}

// FbxImportCloseLog runs whatever the result, since the early returns of FbxImportScene leave the
// importer or the scene for it to release. The result is 1 once the scene was read, even when
// errors were counted, and 0 otherwise.
int32_t ImportFBX(SceneDoc& document, const char* path, const char* options) {
  FbxImportJob job;
  FbxImportOpenLog(job, document);
  FbxImportApplyOptions(job, options);
  const int32_t result = FbxImportScene(job, path);
  FbxImportCloseLog(job);
  return result;
}

// ---------------------------------------------------------------- scene reading

int32_t FbxImportScene(FbxImportJob& job, const char* path) {
  SceneDoc& doc = *job.document;
  job.path.Assign(path ? path : "");
  job.Log(0, "Reading '%s'\n", job.path.Text());
  if (strcasecmp(Extension(job.path.Text()).c_str(), ".dxf") == 0) {
    // Coordinates of this format are taken as they stand, without the axis change FbxImportOpenLog
    // prepared.
    job.toFile.SetIdentity();
    job.toInternal.SetIdentity();
  }
  FbxManager* manager = FbxManager::Create();
  if (!manager) return 0;
  // The settings object is made on the first import and kept for the later ones, so the job does
  // not destroy it.
  if (!gSettings) {
    gSettings = FbxIOSettings::Create(manager, "IOSRoot");
    if (!gSettings) return 0;
    manager->SetIOSettings(gSettings);
    gSettings->SetBoolProp("Import|AdvOptGrp|FileFormat|Fbx|Link", true);
  }
  job.importer = FbxImporter::Create(manager, "");
  if (!job.importer->Initialize(job.path.Text(), -1, gSettings)) return 0;
  job.scene = FbxScene::Create(manager, "Zentrovue Scene");
  // A file the reader refuses gives nothing to read: it is not imported.
  if (!job.importer->Import(job.scene, false)) {
    job.Log(0, "*** %s\n", job.importer->GetStatus().GetErrorString());
    return 0;
  }
  job.importer->Destroy();
  job.importer = nullptr;
  // What the reader dropped of a damaged file.
  const std::vector<std::string>& warnings = job.scene->warnings;
  for (size_t k = 0; k < warnings.size() && k < kMaxFileWarnings; ++k) job.Error("*** %s\n", warnings[k].c_str());
  if (warnings.size() > kMaxFileWarnings) {
    // The listed warnings were counted by Error; this adds the rest. With 250 warnings, 100 are
    // listed and 150 added here. The cap keeps the sum within 32 bits.
    job.errorCount += int32_t(std::min<size_t>(warnings.size() - kMaxFileWarnings, 1u << 30));
    job.Log(0, "*** %zu more problems in the file\n", warnings.size() - kMaxFileWarnings);
  }

  if (job.importWhat & FBXIMP_TIMELINE)
    FbxImportTimeLine(job);
  else
    ReadTimeMode(job);
  job.rootNode = job.scene->GetRootNode();
  if (!job.rootNode) return 0;
  // Starts at the root's children, because the root itself stands for the file and becomes no row.
  // Without the time line option the frame range is still 0 to 0 here, so paths get a single key.
  for (int i = 0; i < job.rootNode->GetChildCount(); ++i) FbxImportNode(job, job.rootNode->GetChild(i));

  // Cameras set the range of their own shots. When cameras were wanted but the file has none, the
  // active shot takes the range here; when they were not wanted, FbxImportTimeLine has done it
  // already.
  if ((job.importWhat & FBXIMP_CAMERAS) && job.cameraCount == 0) SetShotRange(job, ActiveShot(doc));
  FitShotsToObjects(job);

  // Objects whose file parent was imported too become its hierarchy children.
  for (int32_t i = 0; i < job.objectNodes.Count(); ++i) {
    if (!job.objectNodes[i]) continue;
    // Done after the walk, when all rows are known. An object whose parent is the root or was not
    // imported finds no row and stays as it is.
    const int32_t j = RowOfNode(job.objectNodes, job.objectNodes[i]->GetParent());
    if (j < 0) continue;
    ObjectEdit(doc, i).SetSolveMode(SOLVE_GEOHTRACK);
    SetGeoHParent(doc, i, j);
  }
  // Meshes under imported objects keep their pose relative to the object's first frame.
  for (int32_t i = 0; i < job.meshNodes.Count(); ++i) {
    if (!job.meshNodes[i]) continue;
    const int32_t j = RowOfNode(job.objectNodes, job.meshNodes[i]->GetParent());
    if (j < 0) continue;
    const Transform m = MeshRow(doc, i).Xform();
    KeyedTransform p;
    GetObjTransform(doc, j, job.firstFrame, p, 2);
    // Transforms apply from left to right, so the object's inverse on the right turns a scene
    // placement into one relative to the object. A mesh at x = 5 under an unrotated object at x =
    // 3 gets x = 2, and the object's own placement brings it back to 5.
    zv::SetMeshTrans(doc, i, m * Transform::Inverse(p.xf));
    zv::SetMeshParent(doc, i, j);
  }
  // Skins and caches wait until the objects and meshes have their rows and parents, as their
  // readers look across both.
  const FbxImportReaders& readers = FbxReaders();
  for (int32_t i = 0; i < job.meshNodes.Count(); ++i) {
    FbxNode* node = job.meshNodes[i];
    FbxMesh* mesh = node ? node->GetMesh() : nullptr;
    if (!mesh) continue;
    for (int k = 0; k < mesh->GetDeformerCount(); ++k) {
      FbxDeformer* d = mesh->GetDeformer(k);
      switch (d ? d->GetDeformerType() : FbxDeformer::eUnknown) {
        case FbxDeformer::eSkin:
          if ((job.importWhat & FBXIMP_SKINS) && readers.skin) readers.skin(job, node, i, static_cast<FbxSkin*>(d));
          break;
        case FbxDeformer::eBlendShape: job.Log(0, "*** Blendshape deformer not supported\n"); break;
        case FbxDeformer::eVertexCache:
          if ((job.importWhat & FBXIMP_VTXCACHES) && readers.vertexCache) readers.vertexCache(job, node, d);
          break;
        default: job.Log(0, "*** Unknown, unsupported, deformer\n"); break;
      }
    }
  }
  // The lock is set last, once parents are linked and the skin readers are done.
  for (int32_t i = 0; i < job.objectNodes.Count(); ++i)
    if (job.objectNodes[i] && ObjectRow(doc, i).SolveMode() == SOLVE_GEOHTRACK) ObjectEdit(doc, i).SetGeoHLock(1);

  job.Log(2, "Finished reading %s\n", BaseName(job.path.Text()).c_str());
  if (job.errorCount)
    job.Log(0, "Errors: %d encountered!\n", job.errorCount);
  else
    job.Log(0, "Success!\n");
  return 1;
}

void FbxImportTimeLine(FbxImportJob& job) {
  SceneDoc& doc = *job.document;
  ReadTimeMode(job);
  job.Log(0, "Frame rate %g\n", job.frameRate);
  FbxGlobalSettings& gs = job.scene->GetGlobalSettings();
  FbxTimeSpan defaultSpan;
  gs.GetTimelineDefaultTimeSpan(defaultSpan);
  FbxTimeSpan span = defaultSpan;
  std::vector<std::string> names;
  job.scene->FillAnimStackNameArray(names);
  FbxAnimStack* stack = names.empty() ? nullptr : job.scene->FindSrcObject<FbxAnimStack>(names[0].c_str());
  if (stack) {
    // The stack is made current before any node is read, because global transforms are evaluated
    // from the current animation. If the file has several stacks, the first one is used.
    job.scene->SetCurrentAnimationStack(stack);
    if (const FbxTakeInfo* take = job.scene->GetTakeInfo(names[0].c_str())) span = take->mLocalTimeSpan;
  } else {
    job.Log(0, "Error: no animation stack found, will use global\n");
  }
  int64_t first = 0, last = 0;
  // The stack's own span is tried first, then the file's default span, and at last the single
  // frame 0, so a damaged span costs frames but not the import.
  if (!UsableSpan(job, span, first, last)) {
    job.Error("*** Frames [%lld,%lld] cannot be imported, the default span used\n", (long long)first,
              (long long)last);
    if (!UsableSpan(job, defaultSpan, first, last)) {
      job.Error("*** Default frames [%lld,%lld] cannot be imported either, frame 0 used\n", (long long)first,
                (long long)last);
      first = last = 0;
    }
  }
  job.firstFrame = int32_t(first);
  job.lastFrame = int32_t(last);
  job.Log(0, "Frames [%d,%d]\n", job.firstFrame, job.lastFrame);
  // The shot starts at the file's first frame; onto a shot of images (the
  // active camera's, or the active shot when the file has no camera) the
  // file's frames are its image numbers, as the export writes them.
  const int32_t images = ImageShotOfImport(job);
  int32_t shift = job.firstFrame;
  // A file with frames 100 to 150 and no image shot gets a shift of 100 and runs over 0 to 50.
  // Onto images that start at number 90 the shift is 90 and the range 10 to 60. Images starting at
  // 110 drop frames 100 to 109 and leave 0 to 40.
  if (images >= 0 && !job.zeroBaseFrames) {
    shift = ShotReaderFirstNumber(DocShotCacheTable(doc), images);
    if (job.firstFrame < shift) {
      job.Error("*** Frames %d to %d come before the shot's first image %d and are not imported\n", job.firstFrame,
                std::min(job.lastFrame, shift - 1), shift);
      job.firstFrame = std::min(shift, job.lastFrame);
    }
  }
  // From here on firstFrame and lastFrame are shot frames, and TimeOf adds the shift back when the
  // file is evaluated. Changing one without the others would sample the wrong times.
  job.frameShift = shift;
  job.firstFrame -= shift;
  job.lastFrame -= shift;
  if (!(job.importWhat & FBXIMP_CAMERAS)) SetShotRange(job, ActiveShot(doc));

  const FbxColor c = gs.GetAmbientColor();
  auto low8 = [](double v) {
    // The bound makes sure the cast to a 64-bit integer is defined for huge values; those and
    // non-finite ones give 0.
    const double r = std::rint(255.0 * v);
    return std::isfinite(r) && std::fabs(r) < 1e15 ? int32_t(int64_t(r) & 0xFF) : 0;
  };
  // Red lies in the lowest byte, then green, then blue. Red 1, green 0.5 and blue 0 give 255 + 256
  // * 128 = 33023.
  doc.SetInt(low8(c.mRed) + 256 * low8(c.mGreen) + 65536 * low8(c.mBlue), A_SCENE, SCENE_AMBIENTCOLOR);
  // Has to happen before the nodes are walked, since FbxConvertMatrix puts both transforms into
  // each placement.
  if (gs.GetOriginalUpAxis() == 2) GetAxisXforms(doc, &job.toInternal, &job.toFile, 0);
}

void FbxImportNode(FbxImportJob& job, FbxNode* top) {
  // Depth-first, a node before its children, children in the file's order;
  // walked with a stack of its own so that a deep file cannot exhaust the thread's.
  std::vector<std::pair<FbxNode*, int>> stack;
  FbxNode* node = top;
  for (;;) {
    if (node) {
      const char* name = node->GetName();
      FbxNodeAttribute* attr = node->GetNodeAttribute();
      const int type = attr ? int(attr->GetAttributeType()) : 0;
      job.Log(2, "Examining node %s\n", name);
      int32_t row = -1;
      // The tests run from the most specific kind to the plainest, and a node without an attribute
      // counts as a moving object. The row each reader gives back is not needed here, as the
      // readers remember their nodes in the job's tables.
      if (node->GetMesh()) {
        if (job.importWhat & FBXIMP_MESHES) FbxImportMesh(job, row, node);
      } else if (node->GetCamera()) {
        if (job.importWhat & FBXIMP_CAMERAS) FbxImportCamera(job, row, node);
      } else if (node->GetNull() || node->GetSkeleton() || !attr) {
        if (!attr) job.Log(0, "   %s has no attribute, treated as a null\n", name);
        if (job.importWhat & FBXIMP_OBJECTS) FbxImportObject(job, row, node);
      } else if (node->GetLight()) {
        if (job.importWhat & FBXIMP_LIGHTS) FbxImportLight(job, node);
      } else {
        if (type >= int(gReportedTypes.size())) gReportedTypes.resize(size_t(type) + 1, false);
        if (type >= 0 && !gReportedTypes[size_t(type)]) {
          if (type < kTypeCount)
            job.Log(0, "   %s cannot be read, ignored\n", kTypeNames[type]);
          else
            job.Log(0, "   type %d (cannot be read)\n", type);
          gReportedTypes[size_t(type)] = true;
        }
      }
      // The node is pushed even when its kind was switched off or cannot be read, so its children
      // are still visited.
      stack.emplace_back(node, 0);
    }
    node = nullptr;
    while (!stack.empty() && !node) {
      // The pair holds a node and the index of its next child. Both names refer into the stack, so
      // they must not be used after a push or pop; the loop takes them afresh each time round.
      auto& [parent, next] = stack.back();
      if (next < parent->GetChildCount())
        node = parent->GetChild(next++);
      else
        stack.pop_back();
    }
    if (!node) return;
  }
}

void FbxConvertMatrix(FbxImportJob& job, const FbxAMatrix& matrix, int32_t isCamera, Transform& out,
                      FbxVector4* scaleOut) {
  const FbxVector4 t = matrix.GetT(), r = matrix.GetR(), s = matrix.GetS();
  // A caller that passes scaleOut deals with the scale itself and gets no report. For the others
  // each scaled matrix counts as an error, while the log line appears only when the scale changes.
  if (!scaleOut && std::fabs(s[0] - 1) > 1e-6) {
    if (s != gLastScale) {
      job.Log(0, "*** Scaling present! %.12f %.12f %.12f ignored\n", s[0], s[1], s[2]);
      gLastScale = s;
    }
    ++job.errorCount;
  }
  Transform x;
  x.RotFromAnglesXYZ(Vector(r[0] * kDegToRad, r[1] * kDegToRad, r[2] * kDegToRad));
  // The matrix is rebuilt from angles and position, which leaves the scale out. importScale acts
  // on the position alone: at 0.1, a node at x = 50 lands at x = 5 with its rotation unchanged.
  x.SetRow(3, Vector(job.importScale * t[0], job.importScale * t[1], job.importScale * t[2]));
  if (scaleOut) *scaleOut = s;
  // The left factor changes the node's own axes, the right one the space it stands in. Cameras and
  // lights take the fixed CameraAxes on the left, objects the file's axis change.
  out = isCamera ? CameraAxes() * x * job.toInternal : job.toFile * x * job.toInternal;
}

// ---------------------------------------------------------------- cameras, objects and lights

void FbxImportCamera(FbxImportJob& job, int32_t& camera, FbxNode* node) {
  SceneDoc& doc = *job.document;
  FbxCamera* attr = node->GetCamera();
  job.Log(2, "Reading camera %s\n", node->GetName());
  camera = -1;
  if (job.useActiveCamera) {
    const int32_t a = ActiveRow(doc);
    if (a >= 0) camera = GetObjRoot(doc, a);
    // Cleared by the first camera, so only that one goes into the existing camera and later ones
    // get new rows.
    job.useActiveCamera = 0;
    if (camera >= 0) job.Log(2, "---using existing Zentrovue camera\n");
  }
  if (camera < 0) camera = NewCamera(doc);
  ObjectEdit(doc, camera).SetName(node->GetName());
  Remember(job.objectNodes, camera, node);
  const int32_t shot = ObjectRow(doc, camera).Int(OBJ_SHOT, 0);

  // The image's aspect: from the image size the file states (a fixed
  // resolution), else from the film.
  double w = attr->GetApertureWidth(), h = attr->GetApertureHeight();
  const char* from = "film";
  const FbxPropData* aw = attr->AspectWidth.Data();
  const FbxPropData* ah = attr->AspectHeight.Data();
  const FbxPropData* mode = attr->AspectRatioMode.Data();
  // All three values must come from the file itself, because a property left at its default says
  // nothing about the images. A fixed 1440 by 1080 with a pixel ratio of 1.3333 gives an aspect of
  // about 1.7777.
  if (aw && ah && mode && aw->fromFile && ah->fromFile && mode->fromFile &&
      attr->AspectRatioMode.GetInt() == FbxCamera::eFixedResolution) {
    const double pixel = attr->PixelAspectRatio.Data() && attr->PixelAspectRatio.Data()->fromFile
                             ? attr->GetPixelRatio() : 1.0;
    const double iw = attr->AspectWidth.GetDouble() * pixel, ih = attr->AspectHeight.GetDouble();
    if (std::isfinite(iw) && std::isfinite(ih) && iw > 0 && ih > 0) w = iw, h = ih, from = "image";
  }
  const double ratio = w / h;
  if (!(std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0 && std::isfinite(ratio) && ratio > 0)) {
    job.Error("*** Camera %s: film %g by %g gives no aspect, the shot's kept\n", node->GetName(), w, h);
  } else {
    job.Log(2, "Aspect of camera %s from its %s: %g\n", node->GetName(), from, ratio);
    // Read before the new aspect is stored, since the splines are rescaled from the old one.
    const double old = ShotRow(doc, shot).Aspect(0.0);
    ShotEdit(doc, shot).SetRefAspect(ratio);
    UpdateShotAspects(DocShotCacheTable(doc), shot, 0);
    if (ratio != old) {
      CurrentShotSetupHooks().RescaleSplinesForAspect(doc, shot, old);
      job.Log(2, "Aspect ratio %g, originally %g\n", ratio, old);
    }
  }
  SetShotRange(job, shot);
  SamplePath(job, camera, node, 1);

  std::vector<std::pair<int32_t, double>> fovs;
  int32_t unusable = 0;
  for (int32_t f = job.firstFrame; f <= job.lastFrame; ++f) {
    const double v = FbxCameraFov(job, attr, f);
    // Only angles strictly between 0 and 180 degrees can be keyed. This also catches the 0 that
    // FbxCameraFov returns for an unknown aperture mode.
    if (!(std::isfinite(v) && v > 0 && v < kPi)) {
      ++unusable;
      continue;
    }
    fovs.emplace_back(f, v);
  }
  if (unusable) {
    job.errorCount += unusable;
    job.Log(0, "*** Camera %s: %d frames whose field of view cannot be used left unkeyed\n", node->GetName(),
            unusable);
  }
  if (!fovs.empty()) {
    bool animated = false;
    for (const auto& fv : fovs) animated = animated || fv.second != fovs.front().second;
    job.Log(2, "First FOV is %g, %s animated\n", fovs.front().second * kRadToDeg, animated ? "is" : "not");
    // As with the path, a constant value is stored as one key on the first usable frame, and the
    // old values are cleared only when there is something to replace them.
    if (!animated) fovs.resize(1);
    ObjectEdit(doc, camera).ClearSeedFov();
    for (const auto& fv : fovs) SetObjFovSeed(doc, camera, fv.first, fv.second, SAMPLE_KEY);
    FillObjFovFromKeys(doc, camera, true, true);
  }
  // A count above 0 also tells FbxImportScene to leave the active shot's range alone.
  ++job.cameraCount;
}

// Gives the horizontal angle in radians, whatever the file's aperture mode states. A frame is a
// shot frame, turned into file time by TimeOf.
double FbxCameraFov(FbxImportJob& job, FbxCamera* camera, int32_t frame) {
  const FbxTime t = job.TimeOf(frame);
  const double w = camera->GetApertureWidth(), h = camera->GetApertureHeight();
  switch (camera->GetApertureMode()) {
    case FbxCamera::eHorizAndVert:
    case FbxCamera::eHorizontal: return camera->FieldOfView.EvaluateValue(t) * kDegToRad;
    case FbxCamera::eVertical:
      // Goes from the vertical to the horizontal angle through the film's proportions: 90 degrees
      // on a film twice as wide as high gives 2 * atan(1 * 2), about 126.9 degrees.
      return 2 * std::atan(std::tan(camera->FieldOfView.EvaluateValue(t) * kDegToRad * 0.5) * w / h);
    // The film width is in inches and the focal length in millimetres, hence 25.4. One inch of
    // film behind a 12.7 mm lens gives 2 * atan(1), which is 90 degrees.
    case FbxCamera::eFocalLength: return 2 * std::atan(w * 25.4 * 0.5 / camera->FocalLength.EvaluateValue(t));
    default: return 0;
  }
}

void FbxImportObject(FbxImportJob& job, int32_t& object, FbxNode* node) {
  SceneDoc& doc = *job.document;
  job.Log(2, "Reading moving object %s\n", node->GetName());
  object = -1;
  // A moving object hangs under the active object's camera: without one there is nowhere to put it.
  if (RecordedActiveObject(doc) < 0) {
    job.Error("*** No camera to attach %s to, ignored\n", node->GetName());
    return;
  }
  object = NewObject(doc, true);
  ObjectEdit(doc, object).SetName(node->GetName());
  // Remembered before the sampling, so the object can still be linked to its file parent when none
  // of its matrices is usable.
  Remember(job.objectNodes, object, node);
  SamplePath(job, object, node, 0);
}

void FbxImportLight(FbxImportJob& job, FbxNode* node) {
  SceneDoc& doc = *job.document;
  FbxLight* attr = node->GetLight();
  const int type = attr->LightType.GetInt();
  if (type == FbxLight::eSpot) job.Log(0, "Spot light %s converted to point\n", node->GetName());
  if (type == FbxLight::eArea) {
    job.Log(0, "*** Area light %s not supported, ignored\n", node->GetName());
    return;
  }
  if (type == FbxLight::eVolume) {
    job.Log(0, "*** Volumetric light %s not supported, ignored\n", node->GetName());
    return;
  }
  Transform x;
  FbxVector4 scale;
  // The light is read at a single time, so its motion is not keyed. Passing scale keeps a scaled
  // light from being reported as an error.
  FbxConvertMatrix(job, node->EvaluateGlobalTransform(FbxTime(INT64_MAX)), 1, x, &scale);
  if (!Finite(x)) {
    job.Error("*** Light %s: its matrix is not finite, ignored\n", node->GetName());
    return;
  }
  // The row is made only after the kind and the matrix have been accepted, so a refused light
  // leaves nothing behind in the document.
  const int32_t light = NewLight(doc);
  doc.SetString(node->GetName(), A_LITE, light, LITE_NAME);
  doc.SetInt(attr->CastShadows.GetBool() ? 1 : 0, A_LITE, light, LITE_SHOWN);
  const double worldSize = PrefDouble(PREF_worldSize, 100.0);
  // A directional light is a far point opposite to where it shines (its -Y).
  const Vector y = x.Row(1);
  // Row 1 is the light's +Y in the scene. A lamp shining straight down its -Y is thus placed
  // worldSize above the origin, and the position it has in the file is not used.
  const Vector pos = type == FbxLight::eDirectional ? Vector(y.x * worldSize, y.y * worldSize, y.z * worldSize)
                                                    : x.Origin();
  doc.SetVector(pos, A_LITE, light, LITE_POS);
  const FbxDouble3 c = attr->Color.GetDouble3();
  const double intensity = attr->Intensity.GetDouble();
  // Intensity is in percent of 255.
  auto channel = [intensity](double v) {
    const double b = v * intensity * 255.0 / 100.0;
    // Full colour at intensity 100 gives 255, at 50 it gives 127.5, rounded to 128, and at 200 it
    // is clamped to 255. Clamping before the packing below keeps one channel from spilling into
    // the next.
    return std::isfinite(b) ? int32_t(std::lround(std::clamp(b, 0.0, 255.0))) : 0;
  };
  doc.SetInt(channel(c[0]) + 256 * channel(c[1]) + 65536 * channel(c[2]), A_LITE, light, LITE_COLOR);
}
