// Meshes in the perspective view, the portable half: the vertex projection
// task (camera space, view pixels and usable bits in blocks of 64 vertices,
// 8-wide single precision in plain, SSE and AVX2 forms that agree bit for
// bit), the front-face and depth-span tasks with the visibility buffer that a
// tool renders meshes into, the mesh hit test of a pick, and the drawing order
// of the meshes. Everything reads the positions of the mesh cache, the arrays
// OpenGL draws, so a click hits what is on the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/xform.h"
#include "render/fragbuf.h"
#include "scene/meshrow.h"

class GMCache;
class Perspect;
class SceneDoc;
struct MeshFace;

// The vector form of the projection: 0 plain, 1 SSE, 2 AVX2, -1 the best the
// processor has (tests set it).
extern int32_t PerspVtxPath;

// Pixel coordinates beyond this make a vertex unusable.
constexpr float kPerspPixelLimit = 30000.0f;

// A 64-byte aligned block for n elements of `size` bytes, n rounded up to 64,
// from alloc (alignment, bytes; null: std::aligned_alloc); null on overflow
// or when memory runs out. Free with std::free.
void* PerspAlignedArray(int64_t n, int64_t size, void* (*alloc)(size_t alignment, size_t bytes) = nullptr);

// Vertex projection: mesh positions to camera space, view pixels and usable
// bits. Ranges start at multiples of 8 (whole bit bytes); the outputs hold
// the vertex count rounded up to 64.
class ParallelPVPrepVertex : public ParallelTask {
 public:
  const double* posD = nullptr;  // x, y, z per vertex (the cache's doubles), or null
  const float* posF = nullptr;   // the same in floats
  int32_t vertexCount = 0;
  float m[12] = {};    // mesh to camera, row by row (X, Y, Z axes, origin)
  double md[12] = {};  // the same in doubles, used for double positions when cityModels is set
  int32_t cityModels = 0;
  float scaleX = 1, scaleY = 1, scaleZ = -1;
  float nearZ = 0;  // depth a vertex must exceed
  float pixScaleX = 1, pixScaleY = 1, pixOffX = 0, pixOffY = 0;
  float* cam = nullptr;      // x, y, z, 0 per vertex
  float* proj = nullptr;     // pixel x, pixel y, depth per vertex
  uint8_t* usable = nullptr;  // bit i%8 of byte i/8

  // Fills the matrices from mesh-to-camera and the projection numbers of a
  // view w x h pixels with its 2-D zoom and pan.
  void Setup(const Transform& meshToCam, const Transform& scales, double nearClip, int32_t w, int32_t h,
             double zoom, Point pan);
  void Run(int first, int count, int worker) override;
};
// The visibility buffer's projection runs the same code.
using ParallelPEMVVertex = ParallelPVPrepVertex;

// Whether a face of camera-space corners faces the eye at the origin
// (normal by the corner order, reversed when inverted).
bool PerspFrontFacing(const float* p0, const float* p1, const float* p2, int32_t inverted);

// Front-face bits of the faces whose three vertices are usable.
class ParallelPEMVFace : public ParallelTask {
 public:
  const MeshFace* faces = nullptr;
  int32_t vertexCount = 0;
  const float* cam = nullptr;
  const uint8_t* usable = nullptr;
  int32_t inverted = 0;       // MESH_NORI
  uint64_t* frontBits = nullptr;  // ranges start at multiples of 64
  void Run(int first, int count, int worker) override;
};

// Depth-only spans of the faces into a fragment buffer (one lane a worker).
class ParallelPEMVFragl : public ParallelTask {
 public:
  const MeshFace* faces = nullptr;
  int32_t vertexCount = 0;
  const float* proj = nullptr;
  const uint8_t* usable = nullptr;
  const uint64_t* frontBits = nullptr;
  int32_t culling = 0;
  FragBuffer* buffer = nullptr;
  void Run(int first, int count, int worker) override;
};

// The depth of the meshes a tool renders, and which vertices of the last one
// the viewer sees.
class PEMVBuffer {
 public:
  explicit PEMVBuffer(Perspect& v) : view(&v) {}
  ~PEMVBuffer();
  PEMVBuffer(const PEMVBuffer&) = delete;
  PEMVBuffer& operator=(const PEMVBuffer&) = delete;

  // Projects the mesh at the frame and, unless projection only, adds its
  // depth to the buffer. False (nothing kept of the mesh) when the mesh,
  // its cache or its arrays cannot be had.
  bool Render(int32_t mesh, int32_t frame, bool projectionOnly);
  // About the last rendered mesh.
  bool IsVertexVisible(int32_t vertex) const;
  void FreeMeshBuffers();

  Perspect* view;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide one
  int32_t width = 0, height = 0;
  bool haveFrag = false;
  FragBuffer frag;
  int32_t vertexCount = 0, faceCount = 0;
  float* proj = nullptr;
  uint8_t* usable = nullptr;
  float* cam = nullptr;
  uint64_t* frontBits = nullptr;
};

// A pick's record as the mesh test reads and writes it.
struct PVPickRecord {
  int32_t* hitKind;
  int32_t* hitRow;
  int32_t* hitElem;
  double* hitDepth;
};

// The nearest element of one worker.
struct alignas(16) PVHitBest {
  int32_t elem = -1;
  double depth = 1e10;
};

class ParallelPVHitFace : public ParallelTask {
 public:
  const MeshFace* faces = nullptr;
  int32_t vertexCount = 0;
  const float* cam = nullptr;
  const float* proj = nullptr;
  const uint8_t* usable = nullptr;
  int8_t* marks = nullptr;
  int32_t inverted = 0, culling = 0;
  double qx = 0, qy = 0;
  PVHitBest* bests = nullptr;
  void Run(int first, int count, int worker) override;
};

class ParallelPVHitEdge : public ParallelPVHitFace {
 public:
  int32_t allEdges = 0;
  void Run(int first, int count, int worker) override;
};

class ParallelPVHitVtx : public ParallelTask {
 public:
  const float* proj = nullptr;
  const uint8_t* usable = nullptr;
  const int8_t* marks = nullptr;
  float radius2 = 0;
  float qx = 0, qy = 0;
  PVHitBest* bests = nullptr;
  void Run(int first, int count, int worker) override;
};

// Squared distance below 16 from q to the segment a-b: the depth of the
// nearest point along it in space; else 0.
double SegmentHitDepth(const float* a, const float* b, double qx, double qy);

// The hit test of one mesh in one pick.
class PVHitMesh {
 public:
  explicit PVHitMesh(Perspect& v) : view(&v) {}
  ~PVHitMesh() { FreeBuffers(); }
  PVHitMesh(const PVHitMesh&) = delete;
  PVHitMesh& operator=(const PVHitMesh&) = delete;

  // edgeMode 0 faces, 1 visible edges, 2 every edge. 1 when the record holds a
  // hit afterwards, 0 when not or when the mesh was rejected.
  int32_t Test(int32_t mesh, int32_t frame, int32_t edgeMode, bool withVertices, int32_t pickX, int32_t pickY,
               const PVPickRecord& rec);
  void FreeBuffers();
  // The per-vertex buffers for n vertices, cleared; false when short of memory.
  bool AllocBuffers(int32_t n);
  // Projects the cache's vertices into the buffers; false without positions.
  bool PrepVertices(const GMCache& cache, const Transform& toCam, const Transform& S, int32_t workers);

  Perspect* view;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide one
  int32_t width = 0, height = 0;
  float* proj = nullptr;
  float* cam = nullptr;
  uint8_t* usable = nullptr;
  int8_t* marks = nullptr;
};

// ---- drawing order ----

// One mesh to draw: its distance from the eye, row and pass flags (bit 0 the
// late pass).
struct PerspMeshEntry {
  double distance = 0;
  int32_t mesh = -1;
  int32_t flags = 0;
};
// Whether the mesh is drawn and picked in the view (MESH_SHOW, and the lock
// rule of the value 2).
bool PerspMeshShown(const Perspect& v, int32_t mesh);
// The late-pass code of a mesh: bit 0 for a translucent one.
int32_t PerspMeshPassFlags(const Perspect& v, int32_t mesh);
// The meshes shown, far to near; a distance that is not a number sorts last.
std::vector<PerspMeshEntry> PerspMeshOrder(Perspect& v, int32_t frame);

// The edge mode of a mesh's pick in the view.
int32_t PerspMeshEdgeMode(const Perspect& v, int32_t mesh, bool hitWireSolid);
// Tests every shown mesh in index order against the pick started by
// Perspect::BeginPick; the nearest stays in the view's record.
void PerspPickMeshes(Perspect& v, int32_t frame, ParallelTaskPool* pool = nullptr);

// ---- what the mesh painters hand to OpenGL ----

// Vertex dots go in runs of at most this many points.
constexpr int32_t kPerspDotChunk = 500000;
// The runs (first, count) of n vertex dots.
std::vector<std::pair<int32_t, int32_t>> PerspDotChunks(int32_t n);

// Index scratch of the edge lines (the view's pick buffer) and the fill at
// which it is flushed, so that one face's six indexes always fit.
constexpr int32_t kPerspEdgeScratch = 4096;
constexpr int32_t kPerspEdgeFlush = 4090;
// The visible edges (flag bits 1, 2, 4) of the faces front(f) accepts, in face
// order, as index pairs collected in scratch (kPerspEdgeScratch entries) and
// handed to flush(indexes, count) at kPerspEdgeFlush or more and at the end.
// Faces naming a vertex outside 0..nv-1 are skipped.
template <typename Front, typename Flush>
void PerspCollectEdges(const MeshFace* faces, int32_t nf, int32_t nv, Front front, uint32_t* scratch, Flush flush);

template <typename Front, typename Flush>
void PerspCollectEdges(const MeshFace* faces, int32_t nf, int32_t nv, Front front, uint32_t* scratch, Flush flush) {
  static const int kEnds[3][2] = {{0, 1}, {1, 2}, {2, 0}};
  int32_t k = 0;
  for (int32_t f = 0; f < nf; ++f) {
    const MeshFace& e = faces[f];
    if (static_cast<uint32_t>(e.v[0]) >= static_cast<uint32_t>(nv) ||
        static_cast<uint32_t>(e.v[1]) >= static_cast<uint32_t>(nv) ||
        static_cast<uint32_t>(e.v[2]) >= static_cast<uint32_t>(nv) || !front(f))
      continue;
    for (int b = 0; b < 3; ++b) {
      if (!(e.flg & (1 << b))) continue;
      scratch[k++] = static_cast<uint32_t>(e.v[kEnds[b][0]]);
      scratch[k++] = static_cast<uint32_t>(e.v[kEnds[b][1]]);
    }
    if (k >= kPerspEdgeFlush) {
      flush(static_cast<const uint32_t*>(scratch), k);
      k = 0;
    }
  }
  if (k > 0) flush(static_cast<const uint32_t*>(scratch), k);
}
