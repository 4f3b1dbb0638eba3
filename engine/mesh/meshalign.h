// Bringing a mesh and the solved scene together through the mesh's links to
// trackers: a similarity fit (rotation, translation, uniform scale), a
// per-axis scale correction, and writing the linked positions back into the
// trackers as constraints. Changes go through the scene database inside the
// caller's undo group.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

class SceneDoc;
class Str;

namespace zv {

// Mode word of the alignment (also the flags of its dialog).
enum : int32_t {
  kAlignUniform = 1,      // fit a uniform scale
  kAlignPerAxis = 2,      // then a scale per mesh axis (implies uniform)
  kAlignConstraints = 4,  // then store the linked positions as constraints
  kAlignWorld = 8,        // dialog only: move the world instead of the mesh
};

// What the alignment needs of the rest of the program.
class MeshAlignHooks {
 public:
  virtual ~MeshAlignHooks() = default;
  // Moves an object with everything on it by the similarity: positions times
  // factor, then m. Headless: the object's pose samples (seed and solved) and
  // its trackers' seed and solved positions.
  virtual int32_t MoveObjectScene(SceneDoc& doc, int32_t object, int32_t frame, double factor, const Transform& m,
                                  int32_t flags, int32_t moveMeshes);
  // Re-solves the hierarchy holding the object at the frame after its pose
  // keys moved (a pinned hierarchy object); 0 when nothing was solved.
  // Headless: none.
  virtual int32_t GeoHTrackFrame(SceneDoc& doc, int32_t object, int32_t frame) {
    return (void)doc, (void)object, (void)frame, 0;
  }
};
MeshAlignHooks* SetMeshAlignHooks(MeshAlignHooks* hooks);
MeshAlignHooks& CurrentMeshAlignHooks();

// The flags word as the alignment dialog shows it: per-axis scaling needs
// uniform scaling and is off when the world moves; per-axis implies uniform.
int32_t NormalizeAlignFlags(int32_t flags);

// The fitted similarity of one run, for callers and tests.
struct LinkFit {
  Transform rot;  // R as a transform (rows: R's columns), zero origin
  Vector cV, cT;  // centroids of the mesh points and of the trackers
  double h = 1;   // uniform scale
  int32_t pairs = 0;
};

// mode: kAlign* bits; world: a camera to move instead of the mesh, or -1.
// Non-zero on success; message receives a text to show on failure.
int32_t AlignViaLinks(SceneDoc& doc, int32_t mesh, int32_t frame, Str& message, int32_t mode, int32_t world);
int32_t FitMeshToLinks(SceneDoc& doc, int32_t mesh, int32_t frame, Str& message, int32_t mode, int32_t world,
                       LinkFit* fit = nullptr);
// Per-axis scale correction in the mesh's own coordinates; 0 without pairs.
int32_t LinkScaleRatios(SceneDoc& doc, int32_t mesh, Vector& ratios);
// Number of trackers written.
int32_t StoreLinkConstraints(SceneDoc& doc, int32_t mesh);

}  // namespace zv
