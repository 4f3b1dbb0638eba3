// The camera-view vertex pass: every vertex of a mesh from its own coordinates
// to a view pixel, a visibility bit and its camera-space position, on the
// worker pool. Vertices go in blocks of 64, held as separate x, y and z arrays
// in 8-wide single precision (plain, SSE and AVX2 forms, bit-identical).
//
// Three kinds: plain Classic lenses (the quadratic term inline), any other
// lens (through the lens engine, vertex by vertex) and 360-degree shots
// (longitude and latitude, no lens).
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/xform.h"

class SceneDoc;
class SolverLensEng;
class Map3DCamView;
class Map3DHooks;
class GMCache;

// Screen-array element of a pass.
enum : int32_t {
  MVOUT_INT2 = 0,    // two ints, pixel x and y rounded (ties to even)
  MVOUT_FLOAT2 = 1,  // two floats
  MVOUT_FLOAT3 = 2,  // pixel x, y, then the depth (the distance on 360-degree shots)
};

// Pixel coordinates beyond this hide a vertex.
constexpr float kMeshPixelLimit = 30000.0f;
// Below this Classic factor (negative k) the distortion folds back.
constexpr float kMeshFoldFactor = 0.6666667f;

// A float rounded as the vector forms round it: nearest, ties to even, and
// INT32_MIN beyond the 32-bit range or for NaN.
int32_t MeshRoundPixel(float v);

// The working arrays of one pass: vertices rounded up to 64, each array 64-byte
// aligned. Alloc answers false (and leaves nothing) on overflow or when memory
// runs out.
struct MeshVtxArrays {
  int32_t count = 0;    // vertices
  int32_t aligned = 0;  // count rounded up to 64
  int32_t mode = MVOUT_INT2;
  void* screen = nullptr;
  float* cam = nullptr;     // 4 floats a vertex: x, y, z, 0
  uint8_t* vis = nullptr;   // bit i%8 of byte i/8

  MeshVtxArrays() = default;
  ~MeshVtxArrays() { Free(); }
  MeshVtxArrays(const MeshVtxArrays&) = delete;
  MeshVtxArrays& operator=(const MeshVtxArrays&) = delete;

  bool Alloc(int64_t n, int32_t outMode);
  void Free();
  bool Visible(int32_t i) const { return (vis[i >> 3] >> (i & 7)) & 1; }
  const int32_t* Int2() const { return static_cast<const int32_t*>(screen); }
  const float* Floats() const { return static_cast<const float*>(screen); }
  // Elements of the screen array per vertex.
  int32_t Stride() const { return mode == MVOUT_FLOAT3 ? 3 : 2; }
};

// The vector form a pass uses: 0 plain, 1 SSE, 2 AVX2, -1 the best CpuFeatures
// allows (tests set it).
extern int32_t MeshVtxPath;

// Plain Classic lens.
class ParallelCMeshVertex : public ParallelTask {
 public:
  const double* vtxD = nullptr;  // x, y, z per vertex, or null
  const float* vtxF = nullptr;   // the same in floats, or null
  float k = 0, ax = 1, ay = 1, tx = 0, ty = 0;
  Transform xf;      // mesh to camera
  float xff[12] = {};  // xf in floats, row by row
  float mx = 1, my = 1, mz = 1;
  float nearDepth = 0;
  float anaDist = 0;
  uint8_t* vis = nullptr;
  float* cam = nullptr;
  void* screen = nullptr;
  int32_t mode = MVOUT_INT2;
  int32_t cityModels = 0;  // double-precision transform of double vertices

  void Run(int first, int count, int worker) override;
};

// Any other lens: the engine's distortion vertex by vertex.
class ParallelSLMeshVertex : public ParallelTask {
 public:
  const double* vtxD = nullptr;
  const float* vtxF = nullptr;
  const SolverLensEng* engine = nullptr;
  double focal = 0;  // 1/tan(fov/2)
  float ax = 1, ay = 1, tx = 0, ty = 0;
  Transform xf;
  float xff[12] = {};
  float mx = 1, my = 1, mz = 1;
  float nearDepth = 0;
  float anaDist = 0;
  uint8_t* vis = nullptr;
  float* cam = nullptr;
  void* screen = nullptr;
  int32_t mode = MVOUT_INT2;
  int32_t cityModels = 0;

  void Run(int first, int count, int worker) override;
};

// 360-degree shots: every vertex visible.
class ParallelVRMeshVertex : public ParallelTask {
 public:
  const double* vtxD = nullptr;
  const float* vtxF = nullptr;
  float ax = 1, ay = 1, tx = 0, ty = 0;
  Transform xf;
  int32_t W = 0, H = 0;  // equirectangular image size
  uint8_t* vis = nullptr;
  float* cam = nullptr;
  void* screen = nullptr;
  int32_t mode = MVOUT_INT2;

  void Run(int first, int count, int worker) override;
};

// Chunk size of a pass over n items: n / (div * workers), at least `least`;
// with round64 above the least it is rounded up to a multiple of 64.
int32_t MeshPassQuantum(int64_t n, int32_t div, int32_t workers, bool round64);
// Runs a pass over n items: inline (0, n) without workers, else on the pool
// (null: the process-wide one) with the quantum.
void RunMeshPass(ParallelTask& task, int32_t n, int32_t quantum, ParallelTaskPool* pool);
int32_t MeshPassWorkers(ParallelTaskPool* pool);

// While one is alive on a thread, the mesh routines run on that thread take
// private caches of the meshes (one a mesh, made again when the frame
// changes) instead of the document's: for writers that draw meshes on several
// workers at once.
class PrivateMeshCaches {
 public:
  explicit PrivateMeshCaches(SceneDoc& doc);
  ~PrivateMeshCaches();
  PrivateMeshCaches(const PrivateMeshCaches&) = delete;
  PrivateMeshCaches& operator=(const PrivateMeshCaches&) = delete;
  GMCache* Get(int32_t mesh, int32_t frame);

 private:
  SceneDoc* doc_;
  std::vector<GMCache*> caches_;
  PrivateMeshCaches* prev_;
  friend GMCache* PassMeshCache(SceneDoc& doc, int32_t mesh, int32_t frame);
};
// The cache a mesh routine uses: the thread's private one while a
// PrivateMeshCaches for the document is alive, else the document's.
GMCache* PassMeshCache(SceneDoc& doc, int32_t mesh, int32_t frame);

// Which kind a set-up chose.
enum : int32_t { MESHVTX_NONE = 0, MESHVTX_C = 1, MESHVTX_SL = 2, MESHVTX_VR = 3 };

// A camera-view driver's vertex pass for one mesh at one frame: the mapper is
// prepared with the mesh's world transform, the kind chosen and its fields
// filled, the arrays allocated. Run fills them. MAP3D_CURRENT_FRAME is read
// through the form the pass was made with (by default the installed one).
class CamMeshVertexPass {
 public:
  CamMeshVertexPass();
  explicit CamMeshVertexPass(Map3DHooks& map3d) : map3d(map3d) {}

  // mapper: a camera-view mapper of the view (any camera-view kind). frame:
  // a frame or MAP3D_CURRENT_FRAME. False (nothing to draw) when the mesh,
  // its cache or the arrays cannot be had.
  bool Setup(SceneDoc& doc, int32_t mesh, int32_t frame, Map3DCamView& mapper, int32_t mode);
  // The same with the vertices given (x, y, z per vertex, doubles or floats)
  // and the mesh-to-world transform; for callers without a mesh row.
  bool SetupVertices(SceneDoc& doc, const double* vd, const float* vf, int32_t n, const Transform& meshToWorld,
                     int32_t frame, Map3DCamView& mapper, int32_t mode);
  void Run(ParallelTaskPool* pool = nullptr);

  Map3DHooks& map3d;
  int32_t kind = MESHVTX_NONE;
  int32_t camera = -1;
  int32_t frame = 0;
  GMCache* cache = nullptr;
  MeshVtxArrays arrays;
  ParallelCMeshVertex c;
  ParallelSLMeshVertex sl;
  ParallelVRMeshVertex vr;
};
