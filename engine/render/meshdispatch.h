// Which routine draws or picks the meshes of a view, in which order: the
// camera view by the document's display flags and the software-render
// switch, the orthographic viewports always as wireframes. The plans walk
// the mesh table and call the view's steps; the views supply the routines.
#pragma once

#include <cstdint>

class SceneDoc;

// Display-flag bits of the mesh renderings.
constexpr uint32_t MESHVIEW_SOLID = 0x10;
constexpr uint32_t MESHVIEW_OUTLINE_SOLID = 0x100000;
constexpr uint32_t MESHVIEW_TOON = 0x200000;

enum MeshRoutine : int32_t {
  MESHR_SOLID_FRAG = 1,  // solid into the fragment buffer
  MESHR_SOLID_GDI,       // solid painter's algorithm in GDI
  MESHR_TOON_GDI,        // cartoon outline in GDI
  MESHR_WIRE_FRAG,       // wireframe into the fragment buffer
  MESHR_WIRE_GDI,        // wireframe in GDI
  MESHR_VPT_WIRE_FRAG,   // viewport wireframe into the fragment buffer
  MESHR_VPT_WIRE_GDI,    // viewport wireframe in GDI
};

// What decides the plan.
struct MeshDrawChoice {
  bool viewport = false;   // an orthographic viewport, else the camera view
  uint32_t viewFlags = 0;  // the document's display flags
  bool software = false;   // "Software mesh render"
};
MeshDrawChoice MeshDrawChoiceOf(bool viewport, uint32_t viewFlags, bool software);

// The view's side of a drawing plan.
class MeshDrawSteps {
 public:
  virtual ~MeshDrawSteps() = default;
  // The window's fragment buffer, cleared; false when none can be had.
  virtual bool TakeBuffer() = 0;
  virtual void DrawMesh(MeshRoutine routine, int32_t mesh) = 0;
  // One object's marker into the buffer (cameras draw nothing).
  virtual void DrawMarker(int32_t object) = 0;
  // Rasterises the buffer's queued spans.
  virtual void RenderSpans() = 0;
  // The buffer onto the device context.
  virtual void Present() = 0;
};

// Whether the mesh is shown in that kind of view: MESH_SHOW 1 in the camera
// view, any non-zero value in the viewports.
bool MeshShownIn(const SceneDoc& doc, int32_t mesh, bool viewport);

void RunMeshDrawPlan(SceneDoc& doc, const MeshDrawChoice& choice, MeshDrawSteps& steps);

// The view's side of a picking plan.
class MeshPickSteps {
 public:
  virtual ~MeshPickSteps() = default;
  // Depth of the solid hit, 0 for none.
  virtual double Solid(int32_t mesh) = 0;
  virtual bool Toon(int32_t mesh) = 0;
  virtual bool Wire(int32_t mesh) = 0;
  virtual bool Viewport(int32_t mesh) = 0;
};

// True when a mesh is under the point; its index is written to mesh. Solid
// meshes pick the nearest whatever the selection (mesh -1 when none); the
// other renderings the first hit, selected meshes first (mesh left as it
// was when none).
bool RunMeshPickPlan(SceneDoc& doc, const MeshDrawChoice& choice, MeshPickSteps& steps, int32_t& mesh);
