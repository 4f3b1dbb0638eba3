// Alembic export of the solved scene: the entry with its option text, the job
// every writer works on, and the archive with its cameras and moving objects
// as transform and camera objects sampled per frame. Runs on the calling
// thread and only reads the scene; the archive is written under a temporary
// name and put in place only when complete.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "alembic/abcarchive.h"
#include "numeric/xform.h"

class SceneDoc;
struct AbcExportJob;

// Writers of the other kinds of rows, reached through the job; a null entry
// exports nothing of that kind.
struct AbcExportWriters {
  // A camera's or moving object's trackers, under parent.
  void (*trackers)(AbcExportJob& job, int32_t object, zv::abc::OObject& parent, int32_t mainCamera) = nullptr;
  void (*mesh)(AbcExportJob& job, int32_t mesh, zv::abc::OObject& parent, int32_t mainCamera) = nullptr;
  void (*screen)(AbcExportJob& job, int32_t camera, zv::abc::OObject& cameraXform) = nullptr;
};
// The writers every export uses; installed as their kinds land.
AbcExportWriters& AbcWriters();

struct AbcExportJob {
  SceneDoc* scene = nullptr;
  int32_t mainCamera = -1;  // the camera of the active object; -1 without one
  std::string path;
  std::unique_ptr<zv::abc::OArchive> archive;
  zv::abc::OProperty* childBounds = nullptr;
  uint32_t timeSampling = 0;
  Transform toExport, toInternal;
  int32_t shot = 0;
  int32_t start = -1, end = -1;
  double rate = 0;
  double aspect = 0;
  double jobWorldSize = 100.0;
  int32_t screenColumns = 0;
  std::vector<std::string> usedNames;  // sorted by byte value
  int32_t nameCounter = 0;
  std::vector<int32_t> writing;  // the hierarchy being written, to stop at a loop
  // Frames of animated objects left out because their solve did not solve
  // them, by object name; the export's note lists them.
  std::vector<std::pair<std::string, int32_t>> leftOut;

  // Settings, by option letter.
  int32_t markers = 0;         // m
  double scaling = 1.0;        // s
  double trksiz = 0.0;         // z
  int32_t doQuad = 0;          // q (counter)
  int32_t doScreen = 0;        // S (counter)
  int32_t usePreprocessor = 1; // g
  int32_t uvScreenMode = 1;    // G
  int32_t vgrid = 10;          // v
  double scnovr = 0.0;         // c
  int32_t lmode = 0;           // L
  int32_t setPlanes = 0;       // C
  int32_t which = 1;           // w
  int32_t workArea = 2;        // W
  int32_t userStart = 0;       // o
  int32_t fixAD = 1;           // D
  int32_t normals = 1;         // n
  int32_t singleMesh = -1;     // M (a MESH_RUID, found as a row)

  explicit AbcExportJob(SceneDoc& document);
  ~AbcExportJob();
  AbcExportJob(const AbcExportJob&) = delete;
  AbcExportJob& operator=(const AbcExportJob&) = delete;
};

// Applies an option text (null: empty) to the job's settings.
void AbcApplyOptions(AbcExportJob& job, const char* options);
// 1 when the archive was written to its end, 0 when an error ended it (the
// file at path is then left as it was, and reason, when given, says why).
// Written with unsolved frames left out, reason holds a note saying so.
int32_t ExportABC(SceneDoc& document, const char* path, const char* options, std::string* reason = nullptr);

// Writes the object tree into a new archive at path; errors throw.
int32_t AbcExportScene(AbcExportJob& job, const char* path);
// The number added to a shot frame to get its exported frame number.
int32_t AbcFrameBase(AbcExportJob& job);
// Makes name unique in the archive ("%s_%04d" with the job's counter);
// 1 when it was free, 0 when it had to change.
int32_t AbcUniqueName(AbcExportJob& job, std::string& name);
void AbcWriteCamera(AbcExportJob& job, int32_t camera, zv::abc::OObject& parent);
void AbcWriteObject(AbcExportJob& job, int32_t object, zv::abc::OObject& parent);
// The frames an animated object is sampled at: those of the shot its path
// has solved (every frame for an object without a path).
std::vector<int32_t> AbcSampledFrames(const AbcExportJob& job, int32_t object);
// The time sampling of those frames: the shot's own when none is left out.
uint32_t AbcFramesSampling(AbcExportJob& job, const std::vector<int32_t>& frames);
void AbcWriteXformSamples(AbcExportJob& job, int32_t object, bool animated, zv::abc::OXform& xform);
void AbcWriteCameraData(AbcExportJob& job, int32_t camera, zv::abc::OObject& cameraXform);

// The application and description texts of the archive information.
std::string AbcApplicationText();
std::string AbcDescriptionText(const SceneDoc& document);
