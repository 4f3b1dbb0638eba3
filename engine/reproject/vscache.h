// Projection caches: the shown meshes of a scene at one frame, in the frame of one
// camera, indexed for "which surface point does this ray meet first". A cache is
// built once on one thread, then only read, from any number of threads.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/tab.h"
#include "numeric/xform.h"
#include "reproject/quadpool.h"
#include "reproject/vsbuffer.h"
#include "scene/meshrow.h"

class SceneDoc;

class ViewShiftCache {
 public:
  virtual ~ViewShiftCache() = default;
  // Reads the mesh rows (hidden ones are skipped) and builds the index. Once.
  virtual void Build(const Tab<int32_t>& rows) = 0;
  // 1 on a hit (hit point, and the mesh row when meshRow is given), 0 on a miss.
  virtual int Lookup(const Vector& point, Vector& hit, int32_t* meshRow) const = 0;
  // Non-zero when lookups must not run on several threads at once.
  virtual int SerialOnly() const { return 0; }
};

// A 2-D box {min x, min y, max x, max y}.
struct VSBox {
  double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
};

struct FaceBucket {
  int32_t slot[6];
  FaceBucket* nxt;
};

struct FaceQuadNode {
  double x0, y0, x1, y1;
  FaceQuadNode* c[4];  // low x low y, high x low y, low x high y, high x high y
  FaceBucket* head;
  int32_t inner;  // 0: leaf
  int32_t depth;
};

class LinearViewShiftCache;

// One worker's output of the clip pass. Vertex numbers below 0 name points of
// this buffer: -1 - i is newPoints[i].
class ClipBuffer {
 public:
  explicit ClipBuffer(LinearViewShiftCache* c) : cache(c) {}
  ClipBuffer(const ClipBuffer&) = delete;
  ClipBuffer& operator=(const ClipBuffer&) = delete;

  // Clips tri against the cache's plane d and passes the pieces on to d + 1; at
  // d = 4 the triangle is kept.
  void ClipTriangle(const MeshFace& tri, int32_t row, int d);
  // Appends the points and triangles to the cache (nothing without a triangle).
  void MergeInto();

  LinearViewShiftCache* cache;
  PagedTab<Vector> newPoints;
  PagedTab<Point> newKeys;
  PagedTab<MeshFace> newFaces;
  PagedTab<int32_t> newRows;

 private:
  Vector Position(int32_t v) const;
  int32_t AddPoint(const Vector& p);
};

class LinearViewShiftCache : public ViewShiftCache {
 public:
  // camera: camera to world. fov <= 0 selects texture mode. pool: the workers
  // of the build (null: the process-wide pool).
  LinearViewShiftCache(SceneDoc* document, int32_t frame, const Transform& camera, double fov, double aspect,
                       ParallelTaskPool* pool = nullptr);
  ~LinearViewShiftCache() override;
  LinearViewShiftCache(const LinearViewShiftCache&) = delete;
  LinearViewShiftCache& operator=(const LinearViewShiftCache&) = delete;

  void Build(const Tab<int32_t>& rows) override;
  // Empties the cache for another frame or camera (then Build again); its
  // buffers keep their room.
  void Reset(int32_t frame, const Transform& camera, double fov, double aspect);
  // Perspective mode: point is a direction in the camera frame; texture mode:
  // (u, v) in x and y.
  int Lookup(const Vector& point, Vector& hit, int32_t* meshRow) const override;
  int LookupTexture(const Vector& point, Vector& hit, int32_t* meshRow) const;
  // Perspective mode: the nearest face direction d meets in the tree walk's
  // order (the first met of faces at one distance) and its distance along d
  // (best); -1 on a miss.
  int32_t NearestFace(const Vector& d, double& best) const;
  // Lookup of n directions at once (no mesh row): hit[i] and ok[i] as Lookup
  // answers them, bit for bit.
  void LookupRow(const Vector* dirs, int n, Vector* hits, uint8_t* ok) const;

  void AddMesh(int32_t row);
  void InsertFace(int32_t k, FaceQuadNode* node);
  void ClipFaces();
  void ClipFace(int32_t k, ClipBuffer& buffer);
  int WorkerCount() const;

  // The faces whose boxes hold a key, each once; with a grid the visit order is
  // the grid's, else the tree walk's.
  template <class Visit>
  void VisitFaces(double x, double y, bool walkOrder, Visit&& visit) const;

  // Faces piled on one point stop splitting at this depth.
  static constexpr int32_t kMaxDepth = 48;

  SceneDoc* document;
  int32_t frame;
  Transform camera, toCamera;
  double fov, aspect;
  int32_t textureMode;
  ParallelTaskPool* pool;

  Tab<Vector> vertices;
  Tab<Point> keys;
  PagedTab<MeshFace> faces;
  PagedTab<Vector> normals;
  PagedTab<VSBox> boxes;
  PagedTab<int32_t> meshRows;
  uint8_t* dropFlags = nullptr;
  FaceQuadNode* root = nullptr;
  VSBox bounds;
  int32_t clipCount = 0;
  VSBox window;
  Vector planes[4];

  // A grid over the keys' bounds: cell (i, j) lists, from cellStart[j * gridW + i],
  // the faces whose boxes meet it (cellFaces, with their boxes in cellBoxes). The
  // tree walk visits exactly the faces whose boxes hold the key, so lookups whose
  // answer does not depend on the visit order read the grid instead.
  // Each face's hit test with its parts worked out once: the normal, its dot
  // with the first corner, the first two corners (where the edges start) and
  // per edge the inward direction.
  struct FaceTest {
    Vector n;
    double np0;
    Vector p0, p1, m[3];
  };
  // Caches of more faces keep to the tree walk (the grid and the tests take
  // about 290 bytes a face).
  static constexpr int32_t kGridFaces = 1 << 20;
  FillBuffer<FaceTest> faceTests;
  int32_t gridW = 0, gridH = 0;
  double gridSx = 0, gridSy = 0;
  std::vector<int32_t> cellStart;
  FillBuffer<int32_t> cellFaces;
  FillBuffer<VSBox> cellBoxes;

 private:
  FaceQuadNode* NewNode();
  FaceBucket* NewBucket();
  void FreeBucket(FaceBucket* b);
  void StoreAtNode(int32_t k, FaceQuadNode* node);
  FaceQuadNode* Child(FaceQuadNode* node, int q, int32_t k, bool* created);
  template <class Visit>
  void Walk(double x, double y, Visit&& visit) const;
  void GrowVertices(int64_t want);
  void BuildGrid();


  QuadPool<FaceQuadNode, FaceBucket> pool_;
  FillBuffer<int32_t> cellFill_;
  std::vector<std::unique_ptr<ClipBuffer>> clipBuffers_;
};

// Six perspective caches of 91 degrees on the faces of a cube around the camera:
// lookups in every direction.
class VRViewShiftCache : public ViewShiftCache {
 public:
  VRViewShiftCache(SceneDoc* document, int32_t frame, const Transform& camera, ParallelTaskPool* pool = nullptr);
  ~VRViewShiftCache() override;
  VRViewShiftCache(const VRViewShiftCache&) = delete;
  VRViewShiftCache& operator=(const VRViewShiftCache&) = delete;

  void Build(const Tab<int32_t>& rows) override;
  // d: a direction in the camera frame; hit in the camera frame.
  int Lookup(const Vector& d, Vector& hit, int32_t* meshRow) const override;
  // The face a direction is looked up in (lowest number on ties).
  int FaceOf(const Vector& d) const;

  // 91 degrees, so that neighbouring faces overlap.
  static constexpr double kFaceFov = 1.5882496193148399;

  SceneDoc* document;
  Transform faceRot[6], faceInv[6];
  LinearViewShiftCache* faces[6] = {};
};
