// The perspective view's mesh brushes and cuts: the relax brush smooths the
// stored vertices under it towards their ring-weighted neighbours for as
// long as it is held; the lightsaber lasso deletes every face with a corner
// whose projection falls inside the lasso, through the whole mesh, and the
// vertices left unused at the release.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
#include "mesh/meshscratch.h"
#include "numeric/xform.h"
#include "scene/meshrow.h"
#include "viewmodel/persp/brushes.h"
#include "viewmodel/persp/perspview.h"

class PEMVBuffer;
class SceneDoc;

// The vertices of the mesh under the brush circle at (x, y): visible ones
// inside it, kept only with a visible face unless the mesh is two-sided or
// the brush goes through, coincident vertices with them. inside (one signed
// byte per vertex) ends >= 1 for a selected vertex; circle gets the brush.
void BrushStrokeSelection(Perspect& v, int32_t mesh, const PEMVBuffer& cache, int32_t x, int32_t y,
                          std::vector<Point>& circle, std::vector<int8_t>& inside, ParallelTaskPool* pool);

// The same selection under any closed outline (pixels, first point not repeated).
void BrushOutlineSelection(Perspect& v, int32_t mesh, const PEMVBuffer& cache, const std::vector<Point>& outline,
                           std::vector<int8_t>& inside, ParallelTaskPool* pool);

// "GeoH Lasso to Do Not Track": the lassoed surface vertices of the selected
// hierarchy object's mesh join (Ctrl: leave) the root object's sorted
// do-not-track list; a click selects or clears. One undo step a lasso.
class JeoSurfDNTLassoPMode final : public PerspectMode {
 public:
  JeoSurfDNTLassoPMode();
  ~JeoSurfDNTLassoPMode();
  const char* Name() override { return "GeoH Lasso to Do Not Track"; }
  int32_t HidesCursor(Perspect&) override { return 1; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  void Timer(Perspect&, int32_t) override {}
  int32_t MouseWheel(Perspect&, int32_t, int32_t, int32_t) override { return 0; }

  int32_t object = -1, mesh = -1, addMode = 1;
  std::vector<Point> lasso;  // client pixels
  std::unique_ptr<PEMVBuffer> projCache;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide one
  StrokeForms forms = StrokeForms::Installed();
  int32_t undo = 0;
};

// The relax amount of a step dt seconds after the last, held to 0..1.
double RelaxStepAmount(double dt, double flow, double strength);

// One relax step over the unique vertices with a non-zero amount: each moves
// towards the average of its rings of neighbours (ring k weighs 1/k).
// Workers write only their own vertices' new positions.
class ParallelRelaxStepTask final : public ParallelTask {
 public:
  ParallelRelaxStepTask(int32_t uniqueCount, int32_t workers);
  void Run(int first, int count, int worker) override;
  const Vector* positions = nullptr;
  Vector* newPositions = nullptr;
  const float* amounts = nullptr;
  const int32_t* firstEdge = nullptr;
  const zv::MeshEdge* edges = nullptr;
  int32_t edgeCount = 0, uniqueCount = 0, kernel = 1, lockBoundary = 0;

 private:
  struct Scratch {
    std::vector<uint64_t> reached;
    std::vector<int32_t> list;
  };
  std::vector<Scratch> scratch;
};

// Vertex normals of the vertices whose unique vertex moved: the normalised
// sum of the unit normals of the faces along its edges.
class ParallelRelaxNrmStepTask final : public ParallelTask {
 public:
  ParallelRelaxNrmStepTask(int32_t faceCount, int32_t workers);
  void Run(int first, int count, int worker) override;
  const Vector* positions = nullptr;  // per unique vertex
  const float* amounts = nullptr;
  const int32_t* uniqueOf = nullptr;
  const int32_t* firstEdge = nullptr;
  const zv::MeshEdge* edges = nullptr;
  const MeshFace* faces = nullptr;
  int32_t edgeCount = 0, faceCount = 0;
  Vector* normals = nullptr;  // per vertex

 private:
  std::vector<std::vector<uint64_t>> seen;
};

// "Smudge Mesh": the brushed vertices follow the cursor parallel to the
// image plane (Ctrl: along the press ray); weights taken at the press, each
// step from the vertices at the press, one undo step a stroke.
class SmudgePMode final : public PerspectMode {
 public:
  SmudgePMode();
  ~SmudgePMode();
  const char* Name() override { return "Smudge Mesh"; }
  int32_t HidesCursor(Perspect&) override { return 1; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  void Timer(Perspect&, int32_t) override {}
  int32_t MouseWheel(Perspect& v, int32_t notches, int32_t x, int32_t y) override;
  // The per-vertex displacement factors of the brush at (x, y): the depth
  // times the cosine profile (or the soft weights' shape) times the strength.
  void ComputeWeights(Perspect& v, int32_t x, int32_t y);

  int32_t mesh = -1, vertexCount = 0;
  std::vector<Point> circle;
  std::unique_ptr<PEMVBuffer> projCache;
  std::vector<float> weights;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide one
  StrokeForms forms = StrokeForms::Installed();
  int32_t undo = 0;
};

// "Relax Mesh": one undo step a stroke; each step from the vertices at the
// press, written as whole lists.
class RelaxPMode final : public PerspectMode {
 public:
  RelaxPMode();
  ~RelaxPMode();
  const char* Name() override { return "Relax Mesh"; }
  int32_t HidesCursor(Perspect&) override { return 1; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  // Timer 39 steps at the last cursor position.
  void Timer(Perspect& v, int32_t id) override;
  int32_t MouseWheel(Perspect& v, int32_t notches, int32_t x, int32_t y) override;
  void Step(Perspect& v);
  void Free();

  int32_t mesh = -1, vertexCount = 0, faceCount = 0, uniqueCount = 0;
  std::vector<Point> circle;
  std::unique_ptr<PEMVBuffer> projCache;
  std::vector<MeshFace> faces;
  std::vector<int32_t> uniqueOf, firstEdge;
  std::vector<zv::MeshEdge> edges;
  std::vector<Vector> positions, newPositions, normals;
  std::vector<float> amounts;
  double lastStepTime = 0;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide one
  StrokeForms forms = StrokeForms::Installed();
  // Seconds of a monotonic clock (tests put their own).
  static double (*clock)();
  int32_t undo = 0;
};

// The weight blur's blend after dt seconds at the flow: 1 - 0.01^(dt / T),
// T = 10^(2 - flow) seconds (flow 2: 99 % of the way in one second).
double WeightBlurBlend(double dt, double flow);

// "GeoH Weight Blur": a continuous brush blurring the joint weights of the
// vertices under it across the hierarchy; one undo step a stroke.
class JeoWeiBlurPMode final : public PerspectMode {
 public:
  JeoWeiBlurPMode();
  ~JeoWeiBlurPMode();
  const char* Name() override { return "GeoH Weight Blur"; }
  int32_t HidesCursor(Perspect&) override { return 1; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  // Timer 39 steps at the last cursor position; 49 ends the wheel's preview.
  void Timer(Perspect& v, int32_t id) override;
  int32_t MouseWheel(Perspect& v, int32_t notches, int32_t x, int32_t y) override;

  int32_t object = -1, mesh = -1;
  std::vector<Point> circle;
  std::unique_ptr<PEMVBuffer> projCache;
  double lastStepTime = 0, cacheTime = 0;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide one
  StrokeForms forms = StrokeForms::Installed();
  int32_t undo = 0;
};

// "Lightsaber deletion": one undo step for the whole lasso; a click deletes
// nothing. Shift-click selects another mesh (or clears the selection).
class LightsaberLassoPMode final : public PerspectMode {
 public:
  LightsaberLassoPMode();
  ~LightsaberLassoPMode();
  const char* Name() override { return "Lightsaber deletion"; }
  int32_t HidesCursor(Perspect&) override { return 1; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  void Timer(Perspect&, int32_t) override {}
  int32_t MouseWheel(Perspect&, int32_t, int32_t, int32_t) override { return 0; }

  int32_t mesh = -1;
  std::vector<Point> lasso;  // client pixels
  std::unique_ptr<PEMVBuffer> projCache;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide one
  StrokeForms forms = StrokeForms::Installed();
  int32_t undo = 0;
};
