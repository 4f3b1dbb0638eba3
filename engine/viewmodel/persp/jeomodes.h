// The perspective view's hierarchy-object tools: the vertices of the target
// mesh under a screen outline, reading and writing an object's vertex set,
// making an object for a mesh and seeding its weights, pivots on planes and
// surfaces, and the "GeoH Create" mode. Every write goes through the
// hierarchy and mesh services in the caller's undo group.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/xform.h"
#include "viewmodel/persp/perspview.h"

class PEMVBuffer;
class SceneDoc;

// Marks the vertices whose projected pixels lie inside the outline (byte i of
// inside becomes 1, never cleared); surfaceOnly: visible vertices only.
// Vertices the projection could not use are never marked.
class ParallelJeoLassoVtxTask final : public ParallelTask {
 public:
  // The outline is copied and closed (its first point repeated).
  ParallelJeoLassoVtxTask(const PEMVBuffer& cache, const std::vector<Point>& outline, int32_t surfaceOnly,
                          int8_t* inside);
  void Run(int first, int count, int worker) override;
  // Over all of the cache's vertices: chunks of at least 1024 on the pool
  // (null: the process-wide one), inline without workers. Nothing for an
  // outline of fewer than three points.
  void RunAll(ParallelTaskPool* pool);

  const PEMVBuffer* cache;
  std::vector<Point> polygon;
  int32_t polygonCount = 0;
  int32_t surfaceOnly = 0;
  int8_t* inside;
};

// The object's vertex set for the mesh: included (n bytes) and, when the
// object has weights, weights (n floats; empty otherwise). Nothing is read
// unless wantExisting and the object's tables fit the mesh; listed vertices
// outside the mesh are skipped.
void LoadGeoHSelection(const SceneDoc& doc, int32_t obj, int32_t mesh, bool wantExisting,
                       std::vector<uint8_t>& included, std::vector<float>& weights);
// The brush form: weights always made, 1 for a listed vertex of an object
// without weights.
void LoadGeoHBrushSelection(const SceneDoc& doc, int32_t obj, int32_t mesh, bool wantExisting,
                            std::vector<uint8_t>& included, std::vector<float>& weights);
// Makes the object's vertex set (and weights, null: 1 each) the arrays';
// tables made for another mesh start afresh.
void StoreGeoHSelection(SceneDoc& doc, int32_t obj, int32_t mesh, const uint8_t* included, const float* weights);

// A new object driving the mesh, its pivot at the vertex centroid with the
// mesh's axes, the mesh hung on it unchanged in the world. parent -1 or a
// camera: a root. Answers the object, -1 when none could be made.
int32_t NewGeoHForMesh(SceneDoc& doc, int32_t mesh, int32_t frame, int32_t parent);
// First weights: 1 on every vertex of an object holding its one mesh alone;
// for the one child of a plain object holding the mesh, the parent gets 1
// minus the child's weights. Otherwise nothing.
void SeedGeoHWeights(SceneDoc& doc, int32_t obj);
// Where the ray meets the plane through the reference's origin whose normal
// is the reference axis most along the ray; false for a ray parallel to that
// plane or not finite.
bool RayAxisPlanePoint(const Transform& reference, const Vector& origin, const Vector& dir, Vector& out);
// A pivot at origin whose Y axis is -normal, X across the mesh's Z axis (the
// mesh's X when the normal runs along it); false for a zero normal.
bool SurfacePivot(const Vector& normal, const Transform& meshWorld, const Vector& origin, Transform& out);
// Stores a world pivot as the object's pivot below its parent's pose at the
// frame; false (ComplainLocked) for a locked object.
bool SetGeoHPivotRelative(SceneDoc& doc, int32_t obj, const Transform& worldPivot, int32_t frame);
// Clears the tracker and mesh selections and the current item as one undo
// step "Clear selection".
void PerspClearSelectionStep(SceneDoc& doc);
// The world ray of a client pixel: origin and unit direction.
void JeoPixelRay(const Perspect& v, double x, double y, Vector& origin, Vector& dir);

// The hierarchy editing modes' shared fields.
class JeoPMode : public PerspectMode {
 public:
  int32_t object = -1, mesh = -1, newObject = 0;
  int32_t undo = 0;
  std::vector<Point> outline;
};
// The common press of the lasso and brush modes: Shift on a parentless mesh
// makes it an object, a moving object is made current (result 0 for both);
// otherwise the current object's mesh opens the press's undo group (a
// Shift-press makes a child object first) with a mark after it. buildCache
// is the mode's projection set-up. Result 1 when a drag starts.
int32_t GeoHModePress(JeoPMode& mode, Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys,
                      void (*buildCache)(JeoPMode& mode, Perspect& v));

// "GeoH Create": a Shift-press makes an object (child of the current moving
// object, or of the clicked mesh's parent), the drag slides its pivot over
// the mesh surface or the reference plane; one step at the release.
class JeoCreatePMode final : public JeoPMode {
 public:
  const char* Name() override { return "GeoH Create"; }
  int32_t HidesCursor(Perspect&) override { return 1; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  void Timer(Perspect&, int32_t) override {}
  int32_t MouseWheel(Perspect&, int32_t, int32_t, int32_t) override { return 0; }
};
