// FBX export of the solved scene: the entry with its option string, the job
// every writer works on, the scene writer with its time line, node transforms
// and curves, and cameras. Runs on the calling thread and only reads the scene.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fbx/fbxscene.h"
#include "numeric/xform.h"

class SceneDoc;
struct FbxExportJob;

// Writers of the other kinds of rows, reached through the job; a null entry
// exports nothing of that kind.
struct FbxExportWriters {
  void (*trackers)(FbxExportJob& job, int32_t object, zv::fbx::FbxNode* parent, int32_t activeCamera) = nullptr;
  void (*mesh)(FbxExportJob& job, int32_t mesh, zv::fbx::FbxNode* parent, int32_t activeCamera) = nullptr;
  void (*object)(FbxExportJob& job, int32_t object, zv::fbx::FbxNode* parent) = nullptr;
  void (*light)(FbxExportJob& job, int32_t light, zv::fbx::FbxNode* parent) = nullptr;
  void (*skin)(FbxExportJob& job, int32_t mesh) = nullptr;
  void (*pivot)(FbxExportJob& job, int32_t object) = nullptr;
  void (*flex)(FbxExportJob& job, int32_t flex, zv::fbx::FbxNode* parent) = nullptr;
  void (*extraPoint)(FbxExportJob& job, int32_t point, zv::fbx::FbxNode* parent) = nullptr;
  void (*screen)(FbxExportJob& job, int32_t camera, zv::fbx::FbxNode* node) = nullptr;
  // The camera's plate texture (named after the camera followed by "Plate"); null: none.
  zv::fbx::FbxTexture* (*plate)(FbxExportJob& job, int32_t camera) = nullptr;
};
// The writers every export uses; installed as their kinds land.
FbxExportWriters& FbxWriters();

struct FbxExportJob {
  SceneDoc* document = nullptr;
  int32_t activeCamera = 0;
  std::string outputPath;
  zv::fbx::FbxExporter* exporter = nullptr;
  zv::fbx::FbxScene* scene = nullptr;
  zv::fbx::FbxNode* rootNode = nullptr;
  zv::fbx::FbxAnimStack* animStack = nullptr;
  zv::fbx::FbxAnimLayer* animLayer = nullptr;
  std::vector<zv::fbx::FbxNode*> objectNodes, meshNodes;
  Transform toExport, toInternal;
  double frameRate = 0;
  double jobWorldSize = 100;
  zv::fbx::FbxMesh* chiselMesh = nullptr;
  int32_t timeMode = 0, firstFrame = 0, lastFrame = 0, frameShift = 0;
  double shotRate = 0, shotAspect = 1;
  int32_t screenColumns = 1;

  // Settings, by option letter.
  int32_t workArea = 2;          // B
  int32_t userStart = 0;         // b
  int32_t setPlanes = 0;         // C
  double relfar = 0;             // c
  int32_t fixAD = 1;             // D
  int32_t embed = 0;             // e
  std::string format;            // F
  int32_t fov = 0;               // f (counter)
  int32_t uvScreenMode = 1;      // G
  int32_t usePreprocessor = 1;   // g
  Transform camhack;             // H (degrees given, rotation stored)
  int32_t lmode = 1;             // L
  int32_t makeVertUniq = 0;      // M
  std::string marker;            // m
  int32_t useOriginals = 0;      // o
  std::string password;          // P
  int32_t pcmode = -1;           // p (value minus one)
  int32_t doQuad = 0;            // q (counter)
  int32_t fbxRotOrder = 1;       // R
  int32_t faceResolution = 0;    // r
  int32_t doScreen = 0;          // S (counter)
  double scaling = 1;            // s
  int32_t exportTrackers = 0;    // T (counter)
  int32_t optionT = 0;           // t
  std::string units;             // u
  std::string fbxyear;           // V
  int32_t vgrid = 10;            // v
  int32_t which = 1;             // w
  int32_t fixScreen = 0;         // x
  double trksiz = 0.002;         // z
  int32_t doAlphaTrans = 0;      // a (counter)

  FbxExportJob() = default;
  FbxExportJob(const FbxExportJob&) = delete;
  FbxExportJob& operator=(const FbxExportJob&) = delete;
  ~FbxExportJob();
  // Every member at its default; the active camera and the axis conversion.
  static void Init(FbxExportJob& job, SceneDoc& document);

  // Meshes (the node is in meshNodes before its geometry is written). Rows
  // that name vertices or map entries outside their tables are skipped with
  // an error-log line; non-finite vertices are written as the origin.
  void ExportMesh(int32_t mesh, zv::fbx::FbxNode* parent, int32_t camera);
  // Materials and textures; the node must carry a mesh. Textures name the
  // existing files, nothing is copied.
  zv::fbx::FbxSurfacePhong* MakeMaterial(zv::fbx::FbxNode* node, int32_t colour, double opacity);
  void AddDiffuseTexture(const std::string& mesh, const std::string& file, zv::fbx::FbxSurfacePhong* material,
                         bool emissive);
  void AddEmissiveTexture(const std::string& mesh, const std::string& file, zv::fbx::FbxSurfacePhong* material);
  void AddTransparencyTexture(const std::string& mesh, const std::string& file, zv::fbx::FbxSurfacePhong* material);
  // The shot's images as a file texture with its video clip (material: none).
  zv::fbx::FbxFileTexture* MakeShotTexture(int32_t shot, const std::string& base, zv::fbx::FbxSurfacePhong* material);
  // Vertex caches beside the file, in the folder named after it with "_fpc".
  // Reports go to the error log; the export goes on.
  bool AttachVertexCache(zv::fbx::FbxNode* node);
  bool WriteMeshVertexCache(int32_t mesh, zv::fbx::FbxNode* node, int32_t camera);
  // Writes the node's attached cache: n points a frame from firstFrame to
  // lastFrame, fill giving each frame's x, y, z in file units. True when the
  // cache was written and closed.
  bool WriteCacheFrames(zv::fbx::FbxNode* node, int32_t n,
                        const std::function<void(int32_t frame, std::vector<double>& xyz)>& fill);

  // The distortion screen of a camera: a textured grid below its node.
  void ExportScreen(int32_t camera, zv::fbx::FbxNode* cameraNode);
  // Fill the (R + 1) x (C + 1) control points at distance D and one texture
  // coordinate a point, in order, into both elements.
  void FillScreenFromPrep(int32_t camera, bool uvScreen, int32_t C, int32_t R, double D, zv::fbx::FbxVector4* points,
                          zv::fbx::FbxLayerElementUV* diffuse, zv::fbx::FbxLayerElementUV* emissive);
  void FillScreenFromLens(int32_t camera, bool uvScreen, int32_t C, int32_t R, double D, zv::fbx::FbxVector4* points,
                          zv::fbx::FbxLayerElementUV* diffuse, zv::fbx::FbxLayerElementUV* emissive);
  // The screen's grid of every frame into the node's attached cache.
  bool WriteScreenCacheFromPrep(int32_t camera, zv::fbx::FbxNode* node, int32_t C, int32_t R, double D);
  bool WriteScreenCacheFromLens(int32_t camera, zv::fbx::FbxNode* node, int32_t C, int32_t R, double D);
};

// Applies an option string (null: empty) to the job's settings.
void FbxApplyOptions(FbxExportJob& job, const char* options);
// 1 when the file was written, 0 otherwise; an fbxRotOrder outside 0..3
// fails before anything is written. On failure reason, when given, says why.
int32_t ExportFBX(SceneDoc& document, const char* path, const char* options, std::string* reason = nullptr);

int32_t FbxExportScene(FbxExportJob& job, const char* path);
void FbxWriteDocInfo(FbxExportJob& job);
// Whether `which` exports the camera (the active shot's rate is the job's frameRate).
bool FbxCameraSelected(const FbxExportJob& job, int32_t camera);
// frameShift of shot for the job's workArea and userStart.
int32_t FbxFrameShift(FbxExportJob& job, int32_t shot);
// The key time of shot frame f in the job's working time mode.
zv::fbx::FbxTime FbxKeyTime(const FbxExportJob& job, int32_t f);

void FbxExportXformCurves(FbxExportJob& job, int32_t object, zv::fbx::FbxNode* node);
void FbxSetNodeXform(FbxExportJob& job, const Transform& matrix, zv::fbx::FbxNode* node);
void FbxExportKeyedColor(FbxExportJob& job, zv::fbx::FbxProperty& property, int32_t table, int32_t row,
                         int32_t attribute);
void FbxExportCamera(FbxExportJob& job, int32_t camera, zv::fbx::FbxNode* parent);
void FbxExportFovCurve(FbxExportJob& job, int32_t camera, zv::fbx::FbxNode* node);

void FbxExportTrackers(FbxExportJob& job, int32_t object, zv::fbx::FbxNode* parent, int32_t activeCamera);
// A moving object: a null node (a skeleton in a geometric hierarchy) with its
// curves, trackers, meshes and flexes. Unexportable objects write nothing.
void FbxExportObject(FbxExportJob& job, int32_t object, zv::fbx::FbxNode* parent);
// A node between a hierarchy object and its parent for a pivot that is not the identity.
void FbxExportPivot(FbxExportJob& job, int32_t object);
// An extra point as a hard-cross marker of the tracker size at its position.
void FbxExportExtraPoint(FbxExportJob& job, int32_t point, zv::fbx::FbxNode* parent);
// An internal transform as a file matrix: toInternal * x * toExport, its
// origin scaled.
void FbxMatrixFromXform(FbxExportJob& job, const Transform& x, zv::fbx::FbxAMatrix& out);
// The skin of a mesh a geometric hierarchy deforms: one cluster per joint.
void FbxExportSkin(FbxExportJob& job, int32_t mesh);
// A flex as a line through its solved points, else its placed points.
void FbxExportFlex(FbxExportJob& job, int32_t flex, zv::fbx::FbxNode* parent);
// A light node at its first-frame placement, its colour keyed when the scene keys it.
void FbxExportLight(FbxExportJob& job, int32_t light, zv::fbx::FbxNode* parent);
// The shared tracker mesh: four triangles and the quad base, or six triangles.
void FbxMakeChiselQuad(FbxExportJob& job);
void FbxMakeChiselTris(FbxExportJob& job);
// The file name a cache of the node gets: path separators, "..", ":" and
// control characters become "_", so it stays inside the cache folder.
std::string FbxCacheFileStem(const std::string& nodeName);
// Cache files of the job's output: folder, absolute and relative file of a node.
void FbxCachePaths(const FbxExportJob& job, const std::string& nodeName, std::string& folder, std::string& absolute,
                   std::string& relative);

// The node's base transform for a camera (C0 * toInternal * camhack) or a moving object (toInternal).
Transform FbxNodeBase(const FbxExportJob& job, bool camera);
