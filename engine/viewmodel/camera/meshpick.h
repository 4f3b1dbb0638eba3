// Mesh and marker picks by the dispatch's rules: the viewport wireframe hit
// test, the cartoon-outline hit test, the mesh under a point of a camera
// view or viewport, and the moving-object marker under a point.
#pragma once

#include <cstdint>

#include "foundation/parallel.h"
#include "render/vptmesh.h"
#include "scene/map3d.h"
#include "viewmodel/camera/cammesh.h"

class ParallelVHitTest : public ParallelTask {
 public:
  explicit ParallelVHitTest(int32_t workers) : out(workers) {}
  const MeshFace* faces = nullptr;
  const uint8_t* faceBits = nullptr;
  const int32_t* screen = nullptr;
  int32_t px = 0, py = 0;
  int32_t vertices = 0;
  MeshHitSlots out;

  void Run(int first, int count, int worker) override;
};

class ParallelVVtxHitTest : public ParallelTask {
 public:
  explicit ParallelVVtxHitTest(int32_t workers) : out(workers) {}
  const int32_t* screen = nullptr;
  int32_t px = 0, py = 0;
  MeshHitSlots out;

  void Run(int first, int count, int worker) override;
};

// The mesh's box at the frame in its own (scaled) coordinates: a deforming
// mesh's from the cache cacheOf gives (kept in *cache when given). False when
// the box is empty or the cache cannot be had.
bool MeshFrameBox(SceneDoc& doc, int32_t mesh, int32_t frame, GMCache* (*cacheOf)(SceneDoc&, int32_t, int32_t),
                  Vector& lo, Vector& hi, GMCache** cache = nullptr);
// 1 when the pixel lies on a drawn edge or (vertices shown) a vertex of the
// mesh in the viewport, else 0.
int32_t HitTestVptMesh(SceneDoc& doc, const int32_t* mesh, int32_t frame, Pixel p, Map3DVpt& mapper,
                       ParallelTaskPool* pool = nullptr);
// Non-zero when the pixel lies on the mesh's cartoon outline (its wireframe
// when its vertices are shown).
int32_t HitTestMeshToon(SceneDoc& doc, const int32_t* mesh, int32_t frame, Pixel p, Map3DCamView& mapper,
                        ParallelTaskPool* pool = nullptr);
// The mesh under the point of the camera view (cam) or, when given, the
// viewport (vpt), by the document's rendering; see RunMeshPickPlan.
bool HitTestMeshes(SceneDoc& doc, int32_t frame, Pixel p, int32_t& mesh, Map3DCamView* cam, Map3DVpt* vpt);
// Whether the point lies within the pick radius of a drawn edge of the
// object's marker.
bool PickObjectMarker(SceneDoc& doc, Map3DCamView& mapper, int32_t object, int32_t frame, Pixel p);
