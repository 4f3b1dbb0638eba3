// The perspective view's modes that adjust the view, select by lasso, place
// items on meshes and edit the edit mesh's vertices. Each computes and edits
// the scene only; the view owns the capture, the cursor and the redraw that
// each operation's result asks for. Every drag step starts again from the
// state at the press, and no undo group stays open after a release or cancel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/xform.h"
#include "viewmodel/persp/perspview.h"

class PEMVBuffer;
class SceneDoc;

// Undo groups of the mode drags: a group is begun only when none is open and
// closed only by the mode that began it (open is the mode's flag).
void PModeBegin(SceneDoc* doc, int32_t& open);
void PModeAccept(SceneDoc* doc, int32_t& open, const char* name);
void PModeAbandon(SceneDoc* doc, int32_t& open);
// Each step from the state at the press: abandon and begin again.
void PModeRestart(SceneDoc* doc, int32_t& open);
void PModeMark(SceneDoc* doc, int32_t open);
void PModeRollback(SceneDoc* doc, int32_t open);

// Speed factor of the adjustment drags: Ctrl and Shift 0.01, Shift 5, Ctrl 0.1.
double PerspDragSpeed(int32_t keys);

// "Field of view": a vertical drag changes the field of view by a tenth of a
// degree a pixel, within 2..130 degrees; on a view that drives its locked
// camera the camera's field of view is keyed ("Change rendercam FOV").
class FOVPMode final : public PerspectMode {
 public:
  const char* Name() override { return "Field of view"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  double savedFov = 0;
  int32_t undo = 0;
};

// "Move Grid": moves the grid along its normal (no undo step).
class GridPMode final : public PerspectMode {
 public:
  const char* Name() override { return "Move Grid"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  double savedGridOffset = 0;
  Transform savedGrid;
};

// "Scrub Timebar": ten pixels a frame, within the shot.
class ScrubPMode final : public PerspectMode {
 public:
  const char* Name() override { return "Scrub Timebar"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  int32_t startFrame = 0;
};

// "Zoom 2D": 100 pixels up doubles the zoom, the press point (or the view
// centre) staying put.
class ZoomPMode final : public PerspectMode {
 public:
  const char* Name() override { return "Zoom 2D"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  double savedZoom = 1, savedPanX = 0, savedPanY = 0;
};

// "Lasso Trackers" and "Lasso Meshes": the lasso in camera-plane points
// selects (deselects with Ctrl) trackers by their solved and seed positions,
// or meshes by their box centres, live; one undo step at the release.
class SelectPMode : public PerspectMode {
 public:
  const char* Name() override { return "Lasso Trackers"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  int32_t selectValue = 1;
  int32_t undo = 0;

 protected:
  virtual void Apply(Perspect& v);
};

class SelectMeshMode final : public SelectPMode {
 public:
  const char* Name() override { return "Lasso Meshes"; }
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;

 protected:
  void Apply(Perspect& v) override;
};

// Marks the visible vertices whose projected pixels lie inside the lasso:
// byte i of hit becomes 1. Chunks write only their own bytes.
class ParallelLassoVtxTask final : public ParallelTask {
 public:
  const PEMVBuffer* projCache = nullptr;
  const Point* points = nullptr;  // the lasso in pixels, closed
  int32_t count = 0;
  int8_t* hit = nullptr;
  void Run(int first, int count, int worker) override;
};

// "Lasso Vertices": selects the visible vertices and faces of the edit mesh
// inside the lasso; a click selects the vertex or face under it.
class LassoMshPMode final : public PerspectMode {
 public:
  LassoMshPMode();
  ~LassoMshPMode();
  const char* Name() override { return "Lasso Vertices"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  // Applies the whole lasso to the edit mesh's selection.
  void ApplyLasso(Perspect& v);
  int32_t editMesh = -1;
  int32_t selectValue = 1;
  std::vector<Point> lassoPixels;
  std::unique_ptr<PEMVBuffer> projCache;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide one
  int32_t undo = 0;
};

// "Place on mesh": the current item follows the cursor onto the surface,
// vertex, tracker or extra point under it; a mesh turns to the normal.
class PlacePMode final : public PerspectMode {
 public:
  const char* Name() override { return "Place on mesh"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  int32_t undo = 0;
};

// The world placement of a mesh put at P with surface normal n: Z along n,
// X = unit(n x (0, 0, 1)), Y = Z x X; the identity rotation when |n.z| > 0.999.
Transform PerspPlaceOnNormal(const Vector& P, const Vector& n);

// "Move Vertices": drags the selected vertices in the grid plane, or along its
// normal with Shift; Ctrl is ten times finer.
class MoveMshPMode final : public PerspectMode {
 public:
  const char* Name() override { return "Move Vertices"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  int32_t editMesh = -1;
  int32_t selectValue = 1;
  int32_t undo = 0;
};

// "Add vertices": one vertex a press on the grid plane, lifted with Shift;
// with Ctrl a triangle facing the camera with the two previous vertices.
class AddVertPMode final : public PerspectMode {
 public:
  const char* Name() override { return "Add vertices"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  int32_t prevY = 0;
  int32_t editMesh = -1;
  double depthOffset = 0;
  int32_t undo = 0;
};

// "Assemble mesh": each click on a solved tracker or a vertex of the edit
// mesh adds or reuses a vertex and closes a triangle with an edge of the
// vertices clicked before.
class AssemblePMode final : public PerspectMode {
 public:
  const char* Name() override { return "Assemble mesh"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
};

// Which of three camera-plane points a, b, c to drop for a new point P: the
// opposite vertex of the edge seen from P under the widest angle among the
// edges that do not have P and their opposite vertex strictly on one side;
// -1 when no edge counts.
int32_t AssembleDropIndex(const Point abc[3], const Point& P);
// Trims the selected vertices S of the mesh (in selection order) to the two
// of the edge the new vertex v attaches to, deselecting the others.
void AssembleTrimSelection(Perspect& view, int32_t mesh, std::vector<int32_t>& S, int32_t v);

// "Add Stereo 2nd": in a view locked to the active object's stereo partner, a
// press makes the one selected tracker's partner there, keyed and tracked at
// the press point; the drag moves the key at 0.25 of the pixel scale (Shift
// 2, Ctrl 0.02), re-based without a jump when the keys change.
class AddPairMode final : public PerspectMode {
 public:
  const char* Name() override { return "Add Stereo 2nd"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  int32_t newTracker = -1;
  Point trackerUV;
  double dragScale = 0.25;
  int32_t undo = 0;
};
// The drag factor of the keys: Ctrl 0.02 (as a float), else Shift 2, else 0.25.
double AddPairSpeed(int32_t keys);
