// FBX import: the entry with its option string and log, the scene reading
// with the time line and the node walk, and cameras, moving objects and
// lights. Runs on the calling thread and changes the scene through the
// undoable setters inside the caller's undo group; it opens none of its own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "fbx/fbxscene.h"
#include "foundation/str.h"
#include "foundation/tab.h"
#include "numeric/xform.h"

class SceneDoc;
struct FbxImportJob;

// What the import asks of the user interface. The base is the headless form:
// the log is not shown.
class FbxImportHooks {
 public:
  virtual ~FbxImportHooks() = default;
  // Opens the document with the user's viewer (the shell's "open" verb).
  virtual void OpenDocument(const char* path) { (void)path; }
};
// Null restores the headless form; answers the previous hooks (null for it).
FbxImportHooks* SetFbxImportHooks(FbxImportHooks* hooks);
FbxImportHooks& CurrentFbxImportHooks();

// Readers of the kinds that land later, reached through the job; a null
// entry reads nothing of that kind.
struct FbxImportReaders {
  void (*skin)(FbxImportJob& job, zv::fbx::FbxNode* node, int32_t mesh, zv::fbx::FbxSkin* skin) = nullptr;
  void (*vertexCache)(FbxImportJob& job, zv::fbx::FbxNode* node, zv::fbx::FbxDeformer* cache) = nullptr;
};
FbxImportReaders& FbxReaders();

// What importWhat asks for, by bit.
enum : int32_t {
  FBXIMP_CAMERAS = 1,
  FBXIMP_OBJECTS = 2,
  FBXIMP_MESHES = 4,
  FBXIMP_LIGHTS = 8,
  FBXIMP_SKINS = 16,
  FBXIMP_TIMELINE = 32,
  FBXIMP_VTXCACHES = 64,
};

// Takes longer than this, or reversed, are not read: the default span is used.
constexpr int64_t kFbxImportMaxFrames = 1000000;

struct FbxImportJob {
  SceneDoc* document = nullptr;
  Str path;
  Str logPath;
  zv::fbx::FbxImporter* importer = nullptr;
  FILE* log = nullptr;
  zv::fbx::FbxScene* scene = nullptr;
  zv::fbx::FbxNode* rootNode = nullptr;
  Tab<zv::fbx::FbxNode*> objectNodes;  // by object row; null for rows not made here
  Tab<zv::fbx::FbxNode*> meshNodes;    // by mesh row
  Tab<int32_t> clusterObjects;
  Transform toFile, toInternal;
  int32_t timeMode = zv::fbx::FbxTime::eFrames30;
  int32_t firstFrame = 0, lastFrame = 0;
  int32_t frameShift = 0;
  double frameRate = 30.0;
  int32_t errorCount = 0;
  int32_t meshCount = 0;
  int32_t cameraCount = 0;

  // Settings, by option letter.
  int32_t bakeScale = 0;        // B (counter)
  int32_t backFaces = 0;        // b (counter)
  int32_t rigKeyFrame = 0;      // c
  int32_t keepFaceNormals = 0;  // K (counter)
  int32_t rigKeyMode = 0;       // k
  int32_t reportLevel = 0;      // r (counter)
  int32_t readShadows = 0;      // S (counter)
  double importScale = 1;       // s
  int32_t importWhat = 0;       // w
  int32_t useActiveCamera = 0;  // x (counter)
  int32_t zeroBaseFrames = 0;   // z (counter)
  int32_t singleMesh = 0;
  int32_t targetMesh = -1;

  // Working tables of the mesh being read, reused from mesh to mesh.
  struct Slot {
    int32_t controlPoint, normal, uv, firstVariant;
  };
  struct Variant {
    int32_t controlPoint, normal, uv, next;
  };
  struct Face {
    int32_t flags, v[3];
  };
  Tab<Vector> positions;
  int32_t normalMode = 0;
  Tab<Vector> normals;
  Tab<int32_t> normalIndex;
  int32_t uvMode = 0;
  Tab<Point> uvs;
  Tab<int32_t> uvIndex;
  PagedTab<Face> faces;
  PagedTab<Slot> vertexSlots;
  PagedTab<Variant> vertexVariants;

  FbxImportJob() = default;
  FbxImportJob(const FbxImportJob&) = delete;
  FbxImportJob& operator=(const FbxImportJob&) = delete;
  ~FbxImportJob();

  // A log line; level 2 lines only when reportLevel is 2 or more.
  void Log(int32_t level, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // A "***" line that counts as an error.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The FBX time of an internal frame.
  zv::fbx::FbxTime TimeOf(int32_t frame) const;
};

// Reads the file into the scene by the option string (null: empty); 1 when
// the file was read, 0 when it cannot be read at all.
int32_t ImportFBX(SceneDoc& document, const char* path, const char* options);
// Applies an option string (null: empty) to the job's settings.
void FbxImportApplyOptions(FbxImportJob& job, const char* options);
// Every member at its default; creates the log ("fbximplog.txt" in the user
// folder). Without a log the import goes on and nothing is shown.
void FbxImportOpenLog(FbxImportJob& job, SceneDoc& document);
// Closes the log, shows it when reportLevel asks, releases the kit objects.
void FbxImportCloseLog(FbxImportJob& job);
// The log's path for a user folder.
Str FbxImportLogPath(const char* userFolder);

int32_t FbxImportScene(FbxImportJob& job, const char* path);
void FbxImportTimeLine(FbxImportJob& job);
void FbxImportNode(FbxImportJob& job, zv::fbx::FbxNode* node);
// A file matrix as an internal transform (camera kind: with the camera
// correction); its scale goes to scaleOut, or is reported and dropped.
void FbxConvertMatrix(FbxImportJob& job, const zv::fbx::FbxAMatrix& matrix, int32_t isCamera, Transform& out,
                      zv::fbx::FbxVector4* scaleOut);

void FbxImportCamera(FbxImportJob& job, int32_t& camera, zv::fbx::FbxNode* node);
// Horizontal field of view (radians) at an internal frame.
double FbxCameraFov(FbxImportJob& job, zv::fbx::FbxCamera* camera, int32_t frame);
void FbxImportObject(FbxImportJob& job, int32_t& object, zv::fbx::FbxNode* node);
void FbxImportLight(FbxImportJob& job, zv::fbx::FbxNode* node);

// The failure value of the corner mapping (seven hexadecimal digits).
constexpr int32_t kFbxBadVertex = 0x8000000;
// Meshes: triangulated as fans, control points split where their corners
// need other normals or texture coordinates. The mesh row, -1 when refused.
void FbxImportMesh(FbxImportJob& job, int32_t& mesh, zv::fbx::FbxNode* node);
int32_t FbxImportNormals(FbxImportJob& job, zv::fbx::FbxMesh* mesh, const char* name);
int32_t FbxImportUVs(FbxImportJob& job, zv::fbx::FbxMesh* mesh, const char* name);
void FbxImportFaces(FbxImportJob& job, zv::fbx::FbxMesh* mesh, int32_t controlPoints, const char* name);
// The program vertex of a corner, or kFbxBadVertex.
int32_t FbxMapPolygonVertex(FbxImportJob& job, int32_t controlPoint, int32_t polygon, int32_t corner);
void FbxStoreMesh(FbxImportJob& job, int32_t mesh);
// The first material: its texture (diffuse, lit; else emissive, unlit), tried
// beside the file by its relative name, or else its Lambert colour.
void FbxImportMaterial(FbxImportJob& job, int32_t mesh, zv::fbx::FbxNode* node);
// A positions cache of an imported mesh: found where the file says or beside
// it, an ".xml" description replaced by its ".mcx" data file.
// A skin's clusters as a geometric-hierarchy rig driving the mesh.
void FbxImportSkin(FbxImportJob& job, zv::fbx::FbxNode* node, int32_t mesh, zv::fbx::FbxSkin* skin);
// The number of roots in o's subtree; result gets the lowest object holding them all.
int32_t FindRigCommonAncestor(FbxImportJob& job, int32_t o, const std::vector<int32_t>& roots, int32_t& result);
// Takes o out of the rig (renamed "Delete_...") when no cluster links it; true when taken out.
bool PruneRigNonBones(FbxImportJob& job, int32_t o, zv::fbx::FbxSkin* skin);
// Keys the six pose channels of every cluster object at the frame.
void FbxKeyRigAtFrame(FbxImportJob& job, int32_t frame);
void FbxImportVertexCache(FbxImportJob& job, zv::fbx::FbxNode* node, zv::fbx::FbxDeformer* cache);
// One mesh of an FBX file into the mesh (-1: a new one), untransformed; true
// with the mesh written back when one was read. The ".fbx" mesh-file reader.
bool FbxImportMeshFile(SceneDoc& document, const char* path, int32_t& mesh);
