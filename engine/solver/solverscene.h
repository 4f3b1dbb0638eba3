// The scene side of a lens solver. The solver is filled from its camera
// object's shot; it keeps the identities of the object, its trackers and its
// grid mesh and finds their rows again before each write (rows move after
// deletions and undo).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "lens/lenssolver.h"
#include "scenedb/ruid.h"

class SceneDoc;

// Roto outlines for the solvers. The headless form has none.
class SolverOutlineHooks {
 public:
  virtual ~SolverOutlineHooks() = default;
  // The usable area of a roto spline at a frame; null when it has none.
  virtual std::unique_ptr<QyOutline> SplineOutline(SceneDoc& doc, int32_t spline, int32_t frame) {
    (void)doc, (void)spline, (void)frame;
    return nullptr;
  }
};
// Installs the hooks (null restores the headless form); returns the previous ones.
SolverOutlineHooks* SetSolverOutlineHooks(SolverOutlineHooks* hooks);

// Current row of a row identity in a table; the fallback row (checked against
// the table) when the identity is 0; -1 when the row is gone.
int32_t ResolveRow(const SceneDoc& doc, int32_t table, RUID id, int32_t fallback);

class SolverScene : public QySolverScene {
 public:
  SolverScene(SceneDoc& doc, int32_t object);
  bool Call(QyLensSolver& solver, KdvInterp* interp, const char* name, KdvThing* const* args, int32_t argc,
            int32_t line, KdvRef& result) override;
  KdvRef MeshValue(QyLensSolver& solver, KdvInterp* interp, int32_t line) override;

  // Current rows of the camera object and of the grid mesh (which the solver's
  // "mesh" follows); -1 when gone.
  int32_t ObjectRow() const;
  int32_t MeshRow(QyLensSolver& solver) const;

  // The grid mesh of the lens: made on the first call (and again when the
  // scene lost it), faces rebuilt when the size changes, vertices every time.
  // False with an error text below 2 columns or rows, without a lens model or
  // without the object.
  bool MakeGridMesh(QyLensSolver& solver, int32_t nu, int32_t nv, std::string& error);
  // Labels the grid trackers of the object at the solver's "refFrame"; empty
  // on success, else the failure text.
  std::string AssignTrackerNames(QyLensSolver& solver);
  // Moves the tracked positions and keys of the solver's trackers into the
  // output image, as one undo step. False with an error text without a model.
  bool ApplyLensToTrackers(QyLensSolver& solver, std::string& error);

  SceneDoc& doc;

 private:
  RUID objectId_ = 0;
  int32_t objectRow_ = -1;
  RUID meshId_ = 0;
  int32_t meshCols_ = 0, meshRows_ = 0;
};

// Fills the solver from the object's shot (frames, aspect, squeeze, width,
// first frame, reference frame, roto outline) and gives it its scene side.
void BindSolverToScene(QyLensSolver& solver, SceneDoc& doc, int32_t object);
