// Texture extraction: every texel of a mesh's texture is mapped through its
// texture coordinates to a point of a face, projected into every enabled
// frame of the shot through the solved camera, sampled there unless hidden,
// masked or seen too obliquely, and the weighted samples of all frames are
// combined per texel. The result goes to MESH_TXTR_DATA and MESH_TXTR_ALPHA
// through the database (the caller owns the undo group).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;
class ParallelTaskPool;

namespace zv {

// A garbage spline's closed outline at a frame: a normalised image position
// (nx, ny) is tested as (nx aspect h, ny k) against the points (the first
// repeated at the end) within the bounding box {min x, min y, max x, max y}.
struct GarbageOutline {
  bool invert = false;
  double h = 1, k = 1;
  double box[4] = {0, 0, 0, 0};
  std::vector<Point> pts;
};

// What extraction needs of the roto splines and of the texture files; the
// headless forms give no outlines, paint nothing and write no file.
class TextureHooks {
 public:
  virtual ~TextureHooks() = default;
  // The outlines of the shot's garbage splines enabled at the frame.
  virtual void GarbageOutlines(SceneDoc& doc, int32_t shot, int32_t frame, std::vector<GarbageOutline>& out) {
    (void)doc, (void)shot, (void)frame, (void)out;
  }
  // Paints every stroke of the mesh onto the alpha of its w x h texels.
  virtual void PaintMeshStrokes(SceneDoc& doc, int32_t mesh, float* texels, int32_t w, int32_t h) {
    (void)doc, (void)mesh, (void)texels, (void)w, (void)h;
  }
  // Writes the mesh's texture file; false when none was written.
  virtual bool SaveMeshTextureFile(SceneDoc& doc, int32_t mesh) { return (void)doc, (void)mesh, false; }
};
// Null restores the headless form; answers the previous hooks.
TextureHooks* SetTextureHooks(TextureHooks* hooks);
TextureHooks& CurrentTextureHooks();

// Textures one mesh from its MESH_TXTR_SHOT (the active shot, written there,
// when unset) or, with mesh -1, every mesh shot by shot. 1 when the work ran
// to the end; 0 when cancelled or when it could not run (a message says why;
// nothing is stored then). cancel and progress (0..100) may be null. pool:
// the workers of the passes (null: the process-wide pool).
int32_t ComputeMeshTexture(SceneDoc& doc, int32_t mesh, std::atomic<int32_t>* cancel,
                           std::atomic<double>* progress, ParallelTaskPool* pool = nullptr);

}  // namespace zv
