// Camera-view mesh hit tests: whether a pixel lies on a mesh's drawn
// wireframe, and the depth of the nearest solid face or shown vertex under a
// pixel, by parallel passes over the faces and vertices after a bounding-box
// pre-test.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/parallel.h"
#include "render/drawcsolid.h"
#include "render/meshwire.h"
#include "scene/map3d.h"
#include "viewmodel/camera/campick.h"

// Document view-flag bits of the mesh layers.
constexpr uint32_t CAMVU_SOLID_MESHES = 0x10;
constexpr uint32_t CAMVU_OUTLINE_SOLID = 0x100000;

// Pixels by which the projected box grows in the pre-test.
constexpr int32_t kMeshBoxSlop = 6;

// One worker's result, 32 bytes apart from the next.
struct alignas(32) MeshHitSlot {
  int32_t hit = 0;
  double depth = 0;  // nearest depth found, 0 for none
};
static_assert(sizeof(MeshHitSlot) == 32, "hit slots are 32 bytes apart");

// Slots for every worker of a pool, zeroed.
struct MeshHitSlots {
  explicit MeshHitSlots(int32_t workers);
  int32_t count;
  std::unique_ptr<MeshHitSlot[]> slots;
};

class ParallelCHitTest : public ParallelTask {
 public:
  explicit ParallelCHitTest(int32_t workers) : out(workers) {}
  const MeshFace* faces = nullptr;
  const uint8_t* faceBits = nullptr;
  const uint8_t* vis = nullptr;
  const int32_t* screen = nullptr;
  int32_t px = 0, py = 0;
  int32_t vertices = 0;
  MeshHitSlots out;

  void Run(int first, int count, int worker) override;
};

class ParallelCWVtxHitTest : public ParallelTask {
 public:
  explicit ParallelCWVtxHitTest(int32_t workers) : out(workers) {}
  const int32_t* screen = nullptr;
  const uint8_t* vis = nullptr;
  int32_t px = 0, py = 0;
  MeshHitSlots out;

  void Run(int first, int count, int worker) override;
};

class ParallelCSHitTest : public ParallelTask {
 public:
  explicit ParallelCSHitTest(int32_t workers) : out(workers) {}
  const MeshFace* faces = nullptr;
  const uint8_t* faceBits = nullptr;
  const uint8_t* vis = nullptr;
  const float* screen = nullptr;  // three floats a vertex
  float px = 0, py = 0;
  int32_t vertices = 0;
  MeshHitSlots out;

  void Run(int first, int count, int worker) override;
};

class ParallelCSVtxHitTest : public ParallelTask {
 public:
  explicit ParallelCSVtxHitTest(int32_t workers) : out(workers) {}
  const float* screen = nullptr;
  const uint8_t* vis = nullptr;
  int32_t px = 0, py = 0;
  MeshHitSlots out;

  void Run(int first, int count, int worker) override;
};

// The box pre-test: 0 when the pixel cannot hit the mesh (an empty box, every
// corner behind the camera, or with no corner behind the pixel outside the
// projected box grown by kMeshBoxSlop), else 1.
int32_t MeshBoxMayHit(SceneDoc& doc, int32_t mesh, int32_t frame, Pixel p, Map3DCamView& mapper);

// 1 when the pixel lies on the mesh's drawn wireframe (or, with its vertices
// shown, on a vertex dot), else 0. pool: null for the process-wide one.
int32_t HitTestMeshWire(SceneDoc& doc, int32_t mesh, int32_t frame, Pixel p, Map3DCamView& mapper,
                        ParallelTaskPool* pool = nullptr);
// The depth in front of the camera of the nearest drawn face or shown vertex
// under the pixel, 0 for none.
double HitTestMeshSolid(SceneDoc& doc, int32_t mesh, int32_t frame, Pixel p, Map3DCamView& mapper,
                        ParallelTaskPool* pool = nullptr);

// The mesh row under a client point, -1 for none: with solid meshes the one
// whose face or shown vertex is nearest, else the last drawn (topmost) whose
// wireframe passes the point. Shown meshes only.
int32_t PickCamMesh(SceneDoc& doc, Map3DCamView& mapper, int32_t frame, int32_t x, int32_t y,
                    ParallelTaskPool* pool = nullptr);
// The camera view's mesh picking over the pick hooks below (their other hit
// tests answer as they did), made once over the first below given.
CamPickHooks& MeshCamPickForm(CamPickHooks& below);
