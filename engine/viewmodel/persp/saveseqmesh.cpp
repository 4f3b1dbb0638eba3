/*
 * Draws a shot's meshes into the sample buffer of the sequence writer. The writer's DrawMeshes
 * call reaches MeshSaveSeqHooks, which finds the shot's camera and hands the buffer to
 * DrawMeshSamples; the other hook answers still come from the layer below. Caches, view and
 * fragment buffer are locals of one call, so nothing of them is shared between frames.
 */
#include "viewmodel/persp/saveseqmesh.h"

#include <new>

#include "mesh/meshaxs.h"
#include "render/drawcsolid.h"
#include "render/fragbuf.h"
#include "render/meshdispatch.h"
#include "render/meshvtx.h"
#include "render/meshwire.h"
#include "scene/doc.h"
#include "scene/map3d.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"
#include "viewmodel/base/uistate.h"

bool DrawMeshSamples(SceneDoc& doc, int32_t camera, int32_t frame, bool solid, uint32_t* samples, int32_t rowLength,
                     int32_t w, int32_t h) {
  // rowLength counts samples, not bytes: a picture 1920 wide needs rows of at least 3840.
  if (camera < 0 || !samples || w <= 0 || h <= 0 || rowLength < 2 * w) return false;
  try {
    // This worker's own caches: other workers draw other frames at once.
    PrivateMeshCaches caches(doc);
    CamViewState view;
    view.doc = &doc;
    view.camera = camera;
    view.imageWidth = w;
    view.imageHeight = h;
    // Zoom 2 with the size left at w by h makes the mapper answer in the coordinates of the
    // doubled buffer.
    view.zoomX = view.zoomY = 2.0;
    Map3DCamView mapper(view);
    FragBuffer buf;
    if (!NewFragBuffer(buf, reinterpret_cast<int32_t*>(samples), 2 * w, 2 * h, rowLength)) return false;
    buf.Clear();
    const bool outline = (UiState(doc).view_flags & MESHVIEW_OUTLINE_SOLID) != 0;
    const int32_t n = zv::NMesh(doc);
    for (int32_t m = 0; m < n; ++m) {
      if (!MeshShownIn(doc, m, false)) continue;
      if (solid) DrawMeshSolidFrag(doc, m, frame, mapper, buf, 0xFF000000u, outline);
      else DrawMeshWireFrag(doc, m, frame, mapper, buf, 0xFF000000u);
    }
    buf.Render();
    FreeFragBuffer(buf);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

namespace {

class MeshSaveSeqHooks final : public SaveSeqHooksOver {
 public:
  using SaveSeqHooksOver::SaveSeqHooksOver;
  void DrawMeshes(ShotCacheTable& t, int32_t shot, int32_t frame, bool solid, uint32_t* samples, int32_t rowLength,
                  int32_t w, int32_t h) override {
    SceneDoc* doc = t.Doc();
    // The result is dropped: a camera below 0 just leaves the samples untouched.
    if (doc) DrawMeshSamples(*doc, ShotCameraObject(t, shot), frame, solid, samples, rowLength, w, h);
  }
};

}  // namespace

SaveSeqHooks& MeshSaveSeqForm(SaveSeqHooks& below) {
  // Made once over the first below (the program's table runs the batch
  // table's first).
  static MeshSaveSeqHooks hooks(below);
  return hooks;
}
