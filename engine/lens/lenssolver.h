// The lens of a scriptable lens solver: the numbers a script reads, changes
// and optimises, the lens model built from them, and the mappings between
// normalised source-image points and viewing directions through the model,
// the image-plane tilt and the output aim.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "kodrel/interp.h"
#include "lens/qylensmodel.h"

// A script number as an integer: nearest, halves to even; not-a-number is 0
// and the rest is held to the int32 range.
int32_t QyRoundInt(double v);

// The usable-area outline of the source image (the shot's last roto spline).
class QyOutline {
 public:
  virtual ~QyOutline() = default;
  // Whether a normalised image point is usable: inside the outline, or outside
  // it when the outline is inverted.
  virtual bool Usable(double x, double y, double aspect) const = 0;
  // Length of the outline in aspect-scaled image units (u times aspect, v).
  virtual double Perimeter() const = 0;
  // The aspect-scaled image point at a distance along the outline.
  virtual void PointAtDistance(double dist, double& u, double& v) const = 0;
};

class QyLensSolver;

// The scene side of a solver: the methods that read or write the scene and the
// script value of the solver's mesh. None for a solver without a scene.
class QySolverScene {
 public:
  virtual ~QySolverScene() = default;
  // Answers a scene method; false when the name and count are not taken.
  virtual bool Call(QyLensSolver& solver, KdvInterp* interp, const char* name, KdvRef* const* args,
                    int32_t argc, int32_t line, KdvHold& result) = 0;
  // A new script value for the solver's mesh; null when it has none.
  virtual KdvHold MeshValue(QyLensSolver& solver, KdvInterp* interp, int32_t line) = 0;
};

class QyLensSolver {
 public:
  QyLensSolver();
  virtual ~QyLensSolver();
  QyLensSolver(const QyLensSolver&) = delete;
  QyLensSolver& operator=(const QyLensSolver&) = delete;

  int32_t refCount = 0;  // script wrappers sharing the solver
  int32_t objIdx = -1;   // camera object row when the solver was made
  int32_t shotIdx = -1;  // its shot
  double aspect = 1.0, invAspect = 1.0;
  double squeeze = 1.0, invSqueeze = 1.0;
  int32_t lenstype = 0;  // 1-7, 0 before the first SetLensType
  std::unique_ptr<QyLensModel> model;
  int32_t doLens = 1;
  int32_t tiltOn = 0;
  int32_t anamode = 0;
  double uvCenter[2] = {0.0, 0.0};
  double tilt[2] = {0.0, 0.0};
  double lensfov = 0.0;  // radians
  double lensradius = 1.0;
  double quadratic = 0.0, cubic = 0.0, quartic = 0.0;
  double anarot = 0.0;  // radians
  double anavsqz = 1.0;
  double anavradadj = 1.0;  // signed square of the script value
  double saved[12] = {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1};
  double aim[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // row-major output aim rotation

  // Values a script reads and sets beside the lens.
  int32_t imageWidth = 0;  // source image width in pixels
  int32_t firstFrame = 0;  // first frame of the shot
  int32_t refFrame = 0;
  int32_t mesh = -1;  // grid mesh row, -1 for none
  int32_t iter = 0;   // iterations of the last lens update
  double alpha = 1.0;
  double outfov = 1.0471975511965976;  // radians
  double focal = 1.7320508075688774;   // 1 / tan(outfov / 2)
  double outaspect = 16.0 / 9.0;
  double fixedadj = 1.0;
  double outaim[2] = {0.0, 0.0};  // radians
  double maxoutfov = 2.792526803190927;
  double padcomp = 1.0;
  int32_t overrangeOK = 0;
  std::unique_ptr<QyOutline> outline;  // none without roto splines
  std::unique_ptr<QySolverScene> sceneSide;  // none without a scene

  // Script attributes: a new value, or null for an unknown name.
  virtual KdvHold GetAttr(KdvInterp* interp, const char* name, int32_t line);
  // 1 when assigned; 0 for an unknown or read-only name or a value of the wrong kind.
  virtual int32_t SetAttr(const char* name, KdvRef* value);
  // Script methods. A name or argument count that no method takes is reported
  // as the script's run-time error; the result is then null.
  KdvHold CallMethod(KdvInterp* interp, const char* name, KdvRef* const* args, int32_t argc,
                    int32_t line);

  // Optimisations of the lens model's values, of the centre and of the tilt.
  void UpdateLens();
  void UpdateCenter();
  void UpdateTilt();
  // Angle in degrees between the rays of the lens's left and right reach.
  double TrueFov() const;
  // Rebuilds the aim rotation from the aim angles.
  void SetAim(double x, double y);

  // Output framing: horizontal fields of view in radians.
  bool RaySeesSource(const double dir[3]) const;
  bool FovFitsSource(double fov) const;
  double GrowInscribedFov(double fov) const;
  bool TryAimInscribe(double& fov, double dx, double dy);
  // 1 when the outline lies inside the view, 0 when not, -1 when it cannot tell.
  int32_t OutlineInsideFov(double fov) const;
  double ShrinkBoundingFov(double fov) const;
  bool TryAimBound(double& fov, double dx, double dy);
  // The framing script methods' results, in degrees.
  double MaxInscribe();
  double MaxAimedInscribe();
  double MinBounding();
  double MinAimedBounding();
  // The grid mesh of the lens: faces of an nu x nv vertex grid (three vertex
  // indices each), and each vertex's direction, normal and texture
  // coordinates. False below 2 columns or rows.
  static bool GridMeshFaces(int32_t nu, int32_t nv, std::vector<int32_t>& faces);
  bool GridMeshVertices(int32_t nu, int32_t nv, std::vector<double>& dirs,
                        std::vector<double>& normals, std::vector<double>& texc) const;
  // A source point into the output image (or the 360-degree image); false
  // when the direction has no output point.
  bool MapToOutput(double x, double y, bool vr, double out[2]) const;
  // Scale numbers of the output.
  double Quantum() const;
  double RezRat() const;
  double HPlate() const;

  void Preserve();
  void Rollback();
  // The rows of the trackers the solver works on; the base has none.
  virtual void GetTrackers(std::vector<int32_t>& out) const { (void)out; }
  // Their scene identities in the same order (0 where unknown); the base has none.
  virtual void GetTrackerIds(std::vector<int64_t>& out) const { (void)out; }
  // The lens error at the current values; the base has none.
  virtual double ErrorRms();

  // Replaces the model: lens type 1-7 (linear, inverse linear, anamorphic,
  // fisheye, equisolid, orthographic, stereographic). Another type leaves
  // the solver without a model and answers false.
  bool SetLensType(int32_t lensType, int32_t distoType);
  // Direction to normalised source point; false when it has no image point
  // (or no model is set).
  bool RayToImage(const double dir[3], double out[2]) const;
  // Normalised source point to direction; false without a model.
  bool ImageToRay(double x, double y, double dir[3]) const;
  // The same through the lens alone (centre and tilt, no aim); needs a model.
  void ImageToLensRay(double x, double y, double q[3]) const;
  // A direction of the lens (no aim) to its normalised source point; needs a
  // model. flag as the model's projection sets it.
  void LensRayToImage(const double q[3], double out[2], int32_t* flag) const;

 protected:
  // Methods of the scene side; false when the name and count are not taken.
  virtual bool CallMore(KdvInterp* interp, const char* name, KdvRef* const* args, int32_t argc,
                        int32_t line, KdvHold& result);
  // The script value of "mesh", from the scene side; null without one.
  virtual KdvHold MeshValue(KdvInterp* interp, int32_t line);
};
