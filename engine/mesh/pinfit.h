// Pins: points of a mesh tied to image positions on one frame of a shot, and
// the fit that places the mesh (or its parent, its camera, or the whole
// scene) so that the pinned points project onto them, optionally with the
// field of view and the mesh's scale.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/varmet.h"
#include "numeric/xform.h"

class SceneDoc;

namespace zv {

enum : int32_t {
  kPinRoll = 1,         // turn about the view axis
  kPinTilt = 2,         // turn about the camera's x and y axes
  kPinFov = 8,          // fit the field of view
  kPinScaleX = 0x10,
  kPinScaleY = 0x20,
  kPinScaleZ = 0x40,
  kPinMoveObject = 0x1000,  // move the parent object, or the camera
  kPinMoveScene = 0x2000,   // move the whole scene
};

// The pin minimiser: placement relative to the camera.
class Pinata : public VarMet {
 public:
  ~Pinata() override = default;
  double LowerBound(int i) override { return lower[static_cast<size_t>(i)]; }
  double UpperBound(int i) override { return upper[static_cast<size_t>(i)]; }
  int DerivKind(int) override { return 2; }
  double Evaluate() override;
  double DerivStep() override { return 1e-5; }
  // Chooses the free parameters within the pins' budget and minimises; the
  // minimiser's result (non-zero on success).
  int32_t Run(const Transform& start, const std::vector<Vector>& points, const std::vector<Point>& uvs,
              double fov, double aspect, int32_t flags);

  int32_t flags = 0;
  double aspect = 1;
  std::vector<Vector> points;
  std::vector<Point> uvs;
  Transform start, result;
  double fov = 0;
  int32_t fovFree = 0, scaleFree = 0;
  double scale = 1, scaleX = 1, scaleY = 1, scaleZ = 1;
  double dirX = 0, dirY = 0, side = -1, distFactor = 1, distance = 0;
  double angleX = 0, angleY = 0, angleZ = 0;
  double focal = 1, focalY = -1, depthSign = -1;
  std::vector<double> lower, upper;
  std::vector<double*> params;

 private:
  void Add(double* member, double lo, double hi);
};

// Hooks of the pin fit into the geometric-hierarchy tracker. Headless: the
// hierarchy keeps its new keys but is not solved again.

void SetMeshPinShot(SceneDoc& doc, int32_t mesh, int32_t shot);
void SetMeshPinFrame(SceneDoc& doc, int32_t mesh, int32_t frame);
void SetMeshPin(SceneDoc& doc, int32_t mesh, int32_t index, const Vector& point, const Point& uv);
// index -1: every pin.
void DeleteMeshPins(SceneDoc& doc, int32_t mesh, int32_t index);
int32_t NMeshPins(const SceneDoc& doc, int32_t mesh);
// Fits and applies, keying moved poses with the key-type word keyTypes
// (PathKeyTypes); non-zero on success.
int32_t RunPin(SceneDoc& doc, int32_t mesh, int32_t keyTypes);
// Every pin in front of the camera takes the image position its point has now.
void NullPinningErrors(SceneDoc& doc, int32_t mesh);

}  // namespace zv
