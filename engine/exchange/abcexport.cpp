/*
 * Writes the scene's cameras, objects, trackers and meshes into an Alembic archive. A job object
 * carries the options, the current shot, its time sampling and the names in use, and the writers
 * read and change it as they go, so the order of calls matters. For each accepted camera the shot
 * is taken and its time registered before anything is written; objects then recurse through their
 * hierarchy children. Errors travel as exceptions up to the outer export call, which turns them
 * into a zero result and a reason text.
 */
#include "exchange/abcexport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "exchange/abcgeom.h"
#include "exchange/exmotion.h"
#include "scene/doc.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/scnattr.h"
#include "scene/upgrade.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/ruid.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "solver/handed.h"

using namespace zv::abc;

namespace {

// Building a std::string from a null pointer is undefined, so a null text becomes an empty string
// here.
std::string Text(const Str& s) { return s.Text() ? std::string(s.Text()) : std::string(); }

// The object's scene name with "/", the archive's path separator, made "_".
std::string SceneName(const SceneDoc& doc, int32_t table, int32_t row, int32_t attr) {
  Str s;
  doc.GetString(s, table, row, attr);
  std::string name = Text(s);
  std::replace(name.begin(), name.end(), '/', '_');
  return name;
}

// A camera is its own parent: its OBJ_PARENT holds its own row number.
bool IsCamera(const SceneDoc& doc, int32_t o) { return ObjectRow(doc, o).Int(OBJ_PARENT, 0) == o; }

// This is the nesting parent, found by RUID, and is separate from OBJ_PARENT, which leads to the
// camera. An id of 0 means no parent; callers treat a negative row as top level.
int32_t HierarchyParent(const SceneDoc& doc, int32_t o) {
  const int64_t id = ObjectRow(doc, o).LongId(OBJ_PARENTRUID);
  return id == 0 ? -1 : FindRowByRuid(doc, id, A_OBJECT, OBJ_RUID);
}

// The camera at the end of the OBJ_PARENT chain from o, -1 when the chain
// leaves the table or never reaches a camera.
int32_t CameraOf(const SceneDoc& doc, int32_t o) {
  const int32_t n = TableRows(doc, A_OBJECT);
  // The step limit ends the walk when damaged parents form a loop: a chain without repeats cannot
  // be longer than the table has rows.
  for (int32_t steps = 0; o >= 0 && o < n && steps <= n; ++steps) {
    const int32_t p = ObjectRow(doc, o).Int(OBJ_PARENT, 0);
    if (p == o) return o;
    o = p;
  }
  return -1;
}

Transform PoseAt(const SceneDoc& doc, int32_t o, int32_t f) {
  KeyedTransform kt;
  GetObjTransform(doc, o, f, kt, 2);
  return kt.xf;
}

// The rows of a RUID list attribute, skipping RUIDs that name no row.
std::vector<int32_t> RowsOf(const SceneDoc& doc, int32_t o, int32_t attr, int32_t table, int32_t ruidAttr) {
  std::vector<int32_t> rows;
  const ObjectRow list(doc, o);
  const int32_t n = list.ListCount(attr);
  for (int32_t k = 0; k < n; ++k) {
    const int32_t r = FindRowByRuid(doc, list.ListElem<int64_t>(attr, DT_LONGID, k, 0), table, ruidAttr);
    if (r >= 0) rows.push_back(r);
  }
  return rows;
}

void WriteMeshes(AbcExportJob& job, int32_t o, OObject& parent) {
  const AbcExportWriters& w = AbcWriters();
  if (!w.mesh) return;
  for (int32_t m : RowsOf(*job.scene, o, OBJ_MESHES, A_MESH, MESH_RUID)) w.mesh(job, m, parent, job.mainCamera);
}

}  // namespace

// The table is built on first use and returned by reference, so a writer replaced here stays
// replaced for later exports. The mesh, screen and tracker writers may be null, and callers test
// for that before calling.
AbcExportWriters& AbcWriters() {
  static AbcExportWriters w = [] {
    AbcExportWriters d;
    d.trackers = AbcWriteTrackers;
    d.mesh = [](AbcExportJob& job, int32_t m, OObject& parent, int32_t q) { AbcWriteMesh(job, m, parent, q); };
    d.screen = AbcWriteScreen;
    return d;
  }();
  return w;
}

// ---------------------------------------------------------------- job and options

AbcExportJob::AbcExportJob(SceneDoc& document) : scene(&document) {
  // Without a valid active object mainCamera is -1. A whole-scene export can still run then, but a
  // single-mesh export refuses to.
  const int32_t n = TableRows(document, A_OBJECT);
  const int32_t active = document.activeObject;
  mainCamera = active >= 0 && active < n ? CameraOf(document, active) : -1;
  GetAxisXforms(document, &toInternal, &toExport, 1);
}

AbcExportJob::~AbcExportJob() {
  usedNames.clear();
  // This points to a property inside the archive, so it is cleared before the archive goes.
  childBounds = nullptr;
  archive.reset();  // an unfinished archive removes its temporary file
}

// Each option letter arrives with the text collected for it: 'o' with "24" sets userStart to 24,
// and empty or non-numeric text gives 0. Options are applied in the order they appear, so a later
// one overrides an earlier one with the same letter.
void AbcApplyOptions(AbcExportJob& job, const char* options) {
  ForEachExportOption(options, [&](char c, const std::string& pending) {
    auto integer = [&] { return std::atoi(pending.c_str()); };
    auto real = [&] { return std::atof(pending.c_str()); };
    switch (c) {
      case 'W': job.workArea = integer(); break;
      case 'o': job.userStart = integer(); break;
      case 'w': job.which = integer(); break;
      case 'n': job.normals = integer(); break;
      case 'D': job.fixAD = integer(); break;
      case 'v': job.vgrid = integer(); break;
      case 'L': job.lmode = integer(); break;
      case 'G': job.uvScreenMode = integer(); break;
      case 'g': job.usePreprocessor = integer(); break;
      case 's': job.scaling = real(); break;
      case 'z': job.trksiz = real(); break;
      case 'c': job.scnovr = real(); break;
      case 'C': job.setPlanes = 1; break;
      case 'm': job.markers = 1; break;
      // Counted rather than set, so repeating the letter raises the value.
      case 'q': ++job.doQuad; break;
      case 'S': ++job.doScreen; break;
      case 'Z':
        GetAxisXforms(*job.scene, &job.toInternal, &job.toExport, 0);
        break;
      case 'M': {
        const char* p = pending.c_str();
        bool negative = false;
        if (*p == '-') negative = true, ++p;
        int64_t v = 0;
        // Parsed by hand into 64 bits, because RUIDs are 64-bit and atoi returns only an int.
        for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + (*p - '0');
        if (negative) v = -v;
        job.singleMesh = TableRows(*job.scene, A_MESH) > 0 ? FindRowByRuid(*job.scene, v, A_MESH, MESH_RUID) : -1;
        break;
      }
      default: break;  // not an option letter: skipped
    }
  });
}

// Returns 1 on success and 0 on failure. A filled reason does not by itself mean failure: a
// successful export also uses it to list objects with unsolved frames, such as "Cam 3 frames, Box
// 1 frame". Check the result first.
int32_t ExportABC(SceneDoc& document, const char* path, const char* options, std::string* reason) {
  AbcExportJob job(document);
  AbcApplyOptions(job, options);
  int32_t result = 0;
  try {
    AbcExportScene(job, path);
    // Must come after the last writer and inside the try, so that an error while finishing is
    // reported like any other. If it is never reached, the job's destructor drops the unfinished
    // archive.
    job.archive->Finish();
    result = 1;
    if (reason && !job.leftOut.empty()) {
      std::string note;
      for (const auto& [name, frames] : job.leftOut)
        note += (note.empty() ? "" : ", ") + name + " " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
      *reason = "unsolved frames left out: " + note;
    }
  } catch (const std::exception& e) {
    if (reason) *reason = e.what();
    result = 0;
  }
  return result;
}

// ---------------------------------------------------------------- archive

std::string AbcApplicationText() { return "Zentrovue " + std::to_string(kProgramVersionNumber); }

std::string AbcDescriptionText(const SceneDoc& doc) {
  const std::string file = Text(doc.file_name);
  std::string d = "Exported from: " + (file.empty() ? std::string("(unnamed)") : file);
  // Alembic stores metadata as text with "=" and ";" as separators, so a file name holding either
  // one would break the entry. The whole description is dropped in that case.
  if (d.find_first_of("=;") != std::string::npos) d.clear();
  return d;
}

// Gives the number added to a scene frame to get its exported frame number. By default the shot's
// first frame lands on userStart: with start 10 and userStart 100 the base is 90, so frame 10
// becomes 100. Mode 1 adds userStart itself, making it 110. Mode 2 uses the first number of the
// shot's image files, or userStart when no file name is found.
int32_t AbcFrameBase(AbcExportJob& job) {
  if (job.workArea == 1) return job.userStart;
  if (job.workArea == 2) {
    ShotCacheTable& t = DocShotCacheTable(*job.scene);
    Str name;
    if (ShotFrameFileName(t, job.shot, job.start, name)) return ShotReaderFirstNumber(t, job.shot);
    return job.userStart;
  }
  return job.userStart - job.start;
}

// Returns 1 when the name was free and 0 when it had to be changed; either way the final name is
// recorded. The counter is shared by all names and is not reset: with it at 4, a second "Cube"
// becomes "Cube_0005". Should that be taken too, another suffix is appended to the longer name.
int32_t AbcUniqueName(AbcExportJob& job, std::string& name) {
  int32_t result = 1;
  for (;;) {
    // std::string compares as unsigned bytes.
    auto at = std::lower_bound(job.usedNames.begin(), job.usedNames.end(), name);
    if (at == job.usedNames.end() || *at != name) {
      job.usedNames.insert(at, name);
      return result;
    }
    ++job.nameCounter;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%04d", job.nameCounter);
    name += suffix;
    result = 0;
  }
}

namespace {

void TakeShot(AbcExportJob& job, int32_t s) {
  const SceneDoc& doc = *job.scene;
  job.shot = s;
  job.rate = ShotRow(doc, s).Rate();
  job.start = ShotRow(doc, s).Start();
  job.end = ShotRow(doc, s).End();
}

void RegisterTime(AbcExportJob& job) {
  // Written as a negated test so that NaN is rejected as well. The rate is a divisor below and in
  // the sample times.
  if (!(std::isfinite(job.rate) && job.rate > 0))
    throw std::runtime_error("the shot's frame rate is not a positive number");
  const int32_t b = AbcFrameBase(job);
  // At 25 frames per second, with start 10 and base 90, samples are 0.04 seconds apart and begin
  // at 4.0 seconds.
  job.timeSampling = job.archive->AddTimeSampling(1.0 / job.rate, (double(job.start) + b) / job.rate);
}

// Compares against the rate and range held in the job, which come from the shot taken last: at
// first the main camera's, then each accepted camera's. An unknown mode accepts nothing.
bool Accepted(const AbcExportJob& job, int32_t s) {
  const SceneDoc& doc = *job.scene;
  const bool sameRate = std::fabs(ShotRow(doc, s).Rate() - job.rate) < 0.0001;
  switch (job.which) {
    case 0: return s == doc.activeShot;
    case 1: return sameRate;
    case 2:
      return sameRate && ShotRow(doc, s).Start() == job.start && ShotRow(doc, s).End() == job.end;
    case 3: return true;
    default: return false;
  }
}

}  // namespace

int32_t AbcExportScene(AbcExportJob& job, const char* path) {
  SceneDoc& doc = *job.scene;
  job.path = path ? path : "";
  job.archive = std::make_unique<OArchive>(job.path, AbcApplicationText(), AbcDescriptionText(doc));
  MetaData box;
  box.Set("interpretation", "box");
  // A box is six doubles. The property is created here and its address kept in the job.
  job.childBounds = &job.archive->Top().Properties().Scalar(".childBnds", Pod::F64, 6, 0, box);
  OObject& top = job.archive->Top();
  // Has to run before the loop, because Accepted compares other shots with these values, and the
  // single-mesh path takes its time base from them.
  if (job.mainCamera >= 0) TakeShot(job, ObjectRow(doc, job.mainCamera).Int(OBJ_SHOT, 0));

  const int32_t nObj = TableRows(doc, A_OBJECT);
  if (job.singleMesh < 0) {
    for (int32_t i = 0; i < nObj; ++i) {
      if (!IsCamera(doc, i)) continue;
      const int32_t s = ObjectRow(doc, i).Int(OBJ_SHOT, 0);
      job.shot = s;
      if (!Accepted(job, s)) continue;
      TakeShot(job, s);
      job.aspect = ShotRow(doc, s).Aspect(0.0);
      // Columns follow the image shape so that grid cells stay about square: a vgrid of 10 at
      // aspect 1.78 gives 17.8, rounded to 18. A very narrow image still gets one column.
      job.screenColumns = std::max(1, int32_t(std::nearbyint(job.vgrid * job.aspect)));
      RegisterTime(job);
      AbcWriteCamera(job, i, top);
      // Only objects without a hierarchy parent start here, directly under the top. Nested ones
      // are reached through their parent's child list, so starting them here too would write them
      // twice.
      for (int32_t j = 0; j < nObj; ++j)
        if (!IsCamera(doc, j) && ObjectRow(doc, j).Int(OBJ_SHOT, 0) == s && HierarchyParent(doc, j) < 0)
          AbcWriteObject(job, j, top);
    }
    const AbcExportWriters& w = AbcWriters();
    if (w.mesh)
      for (int32_t m = 0; m < TableRows(doc, A_MESH); ++m)
        if (MeshRow(doc, m).Int(MESH_PARENT, 0) < 0) w.mesh(job, m, top, job.mainCamera);
    return 1;
  }
  // With no main camera no shot was taken, so the job has no rate or frame range to register.
  if (job.mainCamera < 0) throw std::runtime_error("a single-mesh export needs an active camera for its time base");
  RegisterTime(job);
  if (AbcWriters().mesh) AbcWriters().mesh(job, job.singleMesh, top, job.mainCamera);
  return 1;
}

// Both ends of the range are included. The transform and camera writers call this again to choose
// their samples, so it must give the same frames as were used for the time sampling.
std::vector<int32_t> AbcSampledFrames(const AbcExportJob& job, int32_t o) {
  std::vector<int32_t> frames;
  for (int32_t f = job.start; f <= job.end; ++f)
    if (ExportFrameSolved(*job.scene, o, f)) frames.push_back(f);
  return frames;
}

uint32_t AbcFramesSampling(AbcExportJob& job, const std::vector<int32_t>& frames) {
  // When every frame is solved the shot's uniform sampling is reused. The length is computed in 64
  // bits so that a wide range cannot overflow.
  if (frames.empty() || int64_t(frames.size()) == int64_t(job.end) - job.start + 1) return job.timeSampling;
  const int32_t b = AbcFrameBase(job);
  std::vector<double> times;
  times.reserve(frames.size());
  // With gaps each sample needs its own time: at 25 frames per second and base 0, solved frames 3
  // and 5 get 0.12 and 0.20 seconds.
  for (int32_t f : frames) times.push_back((double(f) + b) / job.rate);
  return job.archive->AddAcyclicTimeSampling(times);
}

namespace {

// The frames an animated object is written at; an object whose solve left
// frames unsolved is noted, one with no solved frame at all is left out (-1).
int32_t AnimatedSampling(AbcExportJob& job, int32_t o, const std::string& name) {
  const std::vector<int32_t> frames = AbcSampledFrames(job, o);
  const int32_t missing = job.end - job.start + 1 - int32_t(frames.size());
  // Noted under the scene name, before it is made unique, so the report shows what the user sees.
  // An object with no solved frame is noted too, although it is not written.
  if (missing > 0) job.leftOut.emplace_back(name, missing);
  if (frames.empty()) return -1;
  return int32_t(AbcFramesSampling(job, frames));
}

}  // namespace

void AbcWriteCamera(AbcExportJob& job, int32_t c, OObject& parent) {
  const SceneDoc& doc = *job.scene;
  if (ObjectRow(doc, c).Int(OBJ_EXPORTABLE, 0) == 0) return;
  // Set before the camera data is written, because the near and far planes are computed from it.
  job.jobWorldSize = ObjectRow(doc, c).Dbl(OBJ_WLDSZ, 0.0);
  const bool animated = ObjRelXform(doc, c) != 0;
  std::string name = SceneName(doc, A_OBJECT, c, OBJ_NAME);
  // A still camera uses sampling 0, which in Alembic is the default one, and gets a single sample.
  // This is settled before a unique name is taken, so a camera that is left out does not use one
  // up.
  const int32_t sampling = animated ? AnimatedSampling(job, c, name) : 0;
  if (sampling < 0) return;
  AbcUniqueName(job, name);
  OXform xform(parent, name, uint32_t(sampling));
  AbcWriteCameraData(job, c, xform.Object());
  AbcWriteXformSamples(job, c, animated, xform);
  const AbcExportWriters& w = AbcWriters();
  if (job.doScreen && w.screen) w.screen(job, c, xform.Object());
  // Trackers hang from the camera's parent, not from its own transform, so they do not inherit the
  // camera's motion. The screen and the meshes do go under the transform.
  if (w.trackers) w.trackers(job, c, parent, job.mainCamera);
  WriteMeshes(job, c, xform.Object());
}

// Writes the object and then its hierarchy children beneath it. An object that is not exportable,
// or has no solved frame, takes its whole subtree with it, since children are reached only from
// here.
void AbcWriteObject(AbcExportJob& job, int32_t o, OObject& parent) {
  const SceneDoc& doc = *job.scene;
  if (ObjectRow(doc, o).Int(OBJ_EXPORTABLE, 0) == 0) return;
  // A damaged hierarchy may list an object among its own descendants.
  if (std::find(job.writing.begin(), job.writing.end(), o) != job.writing.end()) return;
  // The list holds the objects being written from the top down to this one. Each exit after this
  // point must take the entry off and restore the world size, or siblings would see a child's
  // values.
  job.writing.push_back(o);
  const double savedWorldSize = job.jobWorldSize;
  job.jobWorldSize = ObjectRow(doc, o).Dbl(OBJ_WLDSZ, 0.0);
  const bool animated = ObjRelXform(doc, o) != 0;
  std::string name = SceneName(doc, A_OBJECT, o, OBJ_NAME);
  const int32_t sampling = animated ? AnimatedSampling(job, o, name) : 0;
  if (sampling < 0) {
    job.jobWorldSize = savedWorldSize;
    job.writing.pop_back();
    return;
  }
  AbcUniqueName(job, name);
  OXform xform(parent, name, uint32_t(sampling));
  AbcWriteXformSamples(job, o, animated, xform);
  const AbcExportWriters& w = AbcWriters();
  if (w.trackers) w.trackers(job, o, xform.Object(), job.mainCamera);
  WriteMeshes(job, o, xform.Object());
  for (int32_t child : RowsOf(doc, o, OBJ_CHILDREN, A_OBJECT, OBJ_RUID)) AbcWriteObject(job, child, xform.Object());
  job.jobWorldSize = savedWorldSize;
  job.writing.pop_back();
}

void AbcWriteXformSamples(AbcExportJob& job, int32_t o, bool animated, OXform& xform) {
  const SceneDoc& doc = *job.scene;
  Transform pre;
  // Objects are converted at both ends, while a camera gets only the export side and keeps its own
  // local axes.
  if (!IsCamera(doc, o)) pre = job.toInternal;
  const int32_t parent = HierarchyParent(doc, o);
  const std::vector<int32_t> frames = animated ? AbcSampledFrames(job, o) : std::vector<int32_t>{job.start};
  for (int32_t f : frames) {
    Transform m = PoseAt(doc, o, f);
    // Matrices act on row vectors, so multiplying by the parent's inverse on the right makes the
    // pose relative to the parent. The parent's pose is taken at the same frame, as it may be
    // moving too.
    if (parent >= 0) m = m * Transform::Inverse(PoseAt(doc, parent, f));
    const Transform w = pre * m * job.toExport;
    double v[16];
    for (int r = 0; r < 4; ++r) {
      // Only the translation row is scaled; rotation stays as it is. With a scaling of 10, a
      // position of 1, 2, 3 is written as 10, 20, 30 in v[12] to v[14].
      const double k = r == 3 ? job.scaling : 1.0;
      for (int c = 0; c < 3; ++c) v[4 * r + c] = w.m[r][c] * k;
      v[4 * r + 3] = r == 3 ? 1.0 : 0.0;
    }
    xform.Set(v);
  }
}

void AbcWriteCameraData(AbcExportJob& job, int32_t c, OObject& cameraXform) {
  SceneDoc& doc = *job.scene;
  const int32_t s = ObjectRow(doc, c).Int(OBJ_SHOT, 0);
  const double aspect = ShotRow(doc, s).Aspect(0.0);
  const double plate = ShotPaddedPlateWidth(DocShotCacheTable(doc), s);
  int32_t probe = c;
  // The lens is judged apart from the motion: a moving camera with a fixed field of view gets many
  // transform samples but one camera sample.
  const bool constant = CamFovConstant(doc, probe) != 0;
  std::string name = SceneName(doc, A_OBJECT, c, OBJ_NAME) + "Data";
  AbcUniqueName(job, name);
  const std::vector<int32_t> frames = constant ? std::vector<int32_t>{job.start} : AbcSampledFrames(job, c);
  if (frames.empty()) return;
  OCamera camera(cameraXform, name, constant ? 0 : AbcFramesSampling(job, frames));
  CameraSample sample;
  // Alembic apertures are in centimetres and focal lengths in millimetres, hence the factor. A 36
  // mm plate at aspect 1.5 gives 3.6 by 2.4.
  sample.horizontalAperture = plate * 0.1;
  sample.verticalAperture = sample.horizontalAperture / aspect;
  sample.horizontalFilmOffset = sample.verticalFilmOffset = 0;
  sample.lensSqueezeRatio = 1;
  sample.fStop = 5.6;
  sample.focusDistance = 5.0;
  sample.shutterOpen = -0.25, sample.shutterClose = 0.25;
  sample.nearClippingPlane = 0.1, sample.farClippingPlane = 100000;
  // The planes are lengths in the scene, so they take the same scaling as the positions; without
  // this option the fixed values above stay.
  if (job.setPlanes) {
    sample.nearClippingPlane = ScenePNear(doc, job.jobWorldSize) * job.scaling;
    sample.farClippingPlane = ScenePFar(doc, job.jobWorldSize) * job.scaling;
  }
  for (int32_t f : frames) {
    double fov = 0;
    ExportFovAt(doc, c, f, fov);
    // Half the plate over the tangent of half the angle, with fov in radians: a 36 mm plate at 90
    // degrees gives 18 / 1 = 18 mm. The rest of the sample is the same for each frame.
    sample.focalLength = (plate / 2) / std::tan(fov / 2);
    camera.Set(sample);
  }
}
