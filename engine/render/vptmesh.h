// Meshes in the orthographic viewports: the block-wise vertex pass to view
// pixels (every vertex projects), the face check that keeps the faces turned
// to the viewer, and the edge and dot passes into the software fragment
// buffer. Pixels land where the viewport's mapper puts a point.
#pragma once

#include <cstdint>

#include "foundation/parallel.h"
#include "render/meshvtx.h"
#include "scene/map3d.h"
#include "scene/meshrow.h"

class FragBuffer;

// Vertices to view coordinates and pixels: cam receives (x, y, z, 0) in the
// view's axes; screen two rounded ints (mode 0) or two floats a vertex.
class ParallelVMeshVertex : public ParallelTask {
 public:
  const double* vtxD = nullptr;
  const float* vtxF = nullptr;
  double ax = 1, ay = -1;        // pixels per view unit in x and y
  double cx = 0, cy = 0;         // view point at the client centre
  int32_t halfW = 0, halfH = 0;  // client centre, integer halves
  Transform meshToWorld;
  Transform view;  // world to view
  float* cam = nullptr;
  void* screen = nullptr;
  int32_t mode = 0;  // non-zero: two floats a vertex

  void Run(int first, int count, int worker) override;
};

// Sets the bit of every face turned towards the viewer (s * N.z >= 0).
class ParallelVFaceCheck : public ParallelTask {
 public:
  const MeshFace* faces = nullptr;
  uint8_t* faceBits = nullptr;
  const float* cam = nullptr;
  float dir[4] = {0, 0, -1, 0};
  int32_t vertices = 0;

  void Run(int first, int count, int worker) override;
};

class ParallelVWFragl : public ParallelTask {
 public:
  FragBuffer* buf = nullptr;
  const MeshFace* faces = nullptr;
  const uint8_t* faceBits = nullptr;  // null: every face
  const int32_t* screen = nullptr;
  int32_t color = 0;  // 0xAARRGGBB
  int32_t vertices = 0;

  void Run(int first, int count, int worker) override;
};

class ParallelVWVtxFragl : public ParallelTask {
 public:
  FragBuffer* buf = nullptr;
  const int32_t* vtxColors = nullptr;  // 0x00BBGGRR, or null
  const int32_t* screen = nullptr;
  int32_t color = 0;
  int32_t dotSize = 1;
  const int32_t* list = nullptr;  // vertex indexes to draw, or null: all
  int32_t vertices = 0;

  void Run(int first, int count, int worker) override;
};

// The common start of a viewport mesh routine for one mesh at one frame;
// MAP3D_CURRENT_FRAME is read through the form the pass was made with (by
// default the installed one).
class VptMeshPass {
 public:
  VptMeshPass() : VptMeshPass(CurrentMap3DHooks()) {}
  explicit VptMeshPass(Map3DHooks& map3d) : map3d(map3d) {}
  ~VptMeshPass();
  VptMeshPass(const VptMeshPass&) = delete;
  VptMeshPass& operator=(const VptMeshPass&) = delete;

  // Vertex pass in the mode (MVOUT_INT2 or MVOUT_FLOAT2), then with back
  // faces hidden the face check. False when the mesh cannot be drawn.
  bool Begin(SceneDoc& doc, int32_t mesh, int32_t frame, Map3DVpt& mapper, int32_t mode,
             ParallelTaskPool* pool = nullptr);
  bool FaceDrawn(int32_t f) const;
  template <class Fn>
  void ForEachEdge(Fn fn) const {
    for (int32_t f = 0; f < faceCount; ++f) {
      if (!FaceDrawn(f)) continue;
      const MeshFace& e = faces[f];
      if (e.flg & 1) fn(e.v[0], e.v[1]);
      if (e.flg & 2) fn(e.v[1], e.v[2]);
      if (e.flg & 4) fn(e.v[2], e.v[0]);
    }
  }

  Map3DHooks& map3d;
  SceneDoc* doc = nullptr;
  int32_t mesh = -1;
  int32_t frame = 0;
  ParallelTaskPool* pool = nullptr;
  MeshVtxArrays arrays;
  GMCache* cache = nullptr;
  int32_t vertices = 0;
  const MeshFace* faces = nullptr;
  int32_t faceCount = 0;
  uint8_t* faceBits = nullptr;  // owned; only while back faces are hidden
  int32_t showVertices = 0;
  const int32_t* vtxColors = nullptr;
  int32_t dotSize = 1;  // SCENE_SMALLVTXSIZ, 0 read as 1
  int32_t selected = 0;
  int32_t color = 0;  // 0x00BBGGRR: "Selected Mesh" when selected
  // The edited mesh's selected vertices (SCENE_MEDIT is this mesh), else none.
  const int32_t* selVtx = nullptr;
  int32_t selCount = 0;
  int32_t bigDotSize = 5;  // SCENE_BIGVTXSIZ rounded, 0 read as 5
};

// One mesh's wireframe, vertex dots and the edited mesh's selected vertices
// into the buffer. False when nothing could be drawn.
bool DrawVptMeshWireFrag(SceneDoc& doc, const int32_t* mesh, int32_t frame, Map3DVpt& mapper,
                         FragBuffer& buf);
