// The rectangle pose of a planar tracker's four corners and the small fits that keep
// corners the image of a rectangle. Corners are normalised image positions (u -1 .. 1
// across, v -1 .. 1 down); corner 1 neighbours corner 0 along the first side, corner
// 2 along the second, corner 3 is opposite corner 0. The geometry works in square
// units (u, v / image aspect), a pinhole camera of focal length F = 1 / tan(fov / 2)
// looking along +z. Everything reads only its arguments (workers call it).
#pragma once

#include <cstdint>

#include "numeric/nonlin.h"
#include "numeric/xform.h"

// Centre x, y (square units, the diagonals' crossing), the rotation's XYZ angles
// (first axis along side 0-1, second along 0-2), the size (side 0-2 at the centre's
// depth), the rectangle aspect (side 0-1 over 0-2), tan(fov / 2).
enum : int32_t {
  PLNPOSE_CX = 0,
  PLNPOSE_CY = 1,
  PLNPOSE_RX = 2,
  PLNPOSE_RY = 3,
  PLNPOSE_RZ = 4,
  PLNPOSE_SIZE = 5,
  PLNPOSE_ASPECT = 6,
  PLNPOSE_TANFOV = 7,
};
struct PlnPose {
  double v[8] = {};
};

// 1 for a perspective pose; -1 when a pair of opposite sides is parallel, so the
// focal length is unknown and taken as 1 (90 degrees); 0 when no rectangle fits (the
// pose then holds a flat fallback) or a value is not finite.
int32_t PlnPoseFromCorners(const Point* corners, double aspect, PlnPose* pose);
// The pose of the corners at a given field of view (radians; <= 0: the corners'
// own, as PlnPoseFromCorners): the pose of that view nearest the corners, 1, or
// PlnPoseFromCorners's answer when the corners give no pose or the fit fails.
int32_t PlnPoseFromCornersAtFov(const Point* corners, double aspect, double fov, PlnPose* pose);
// The homogeneous corners (x w, y w, w; w the depth over F) and, when pos is given,
// the positions (divided by 1 where w <= 0).
void PlnCornersFromPose(const PlnPose& pose, double aspect, Vector* hom, Point* pos);

// 1 when the quad is the image of a rectangle in front of the camera, or was made so
// by the smallest move of corner k found within 0.2 square units; 0 (corners kept)
// when none.
int32_t NudgePlnCornerFor3D(Point* corners, int32_t k, double aspect);
// Replaces the corners by the nearest image of a rectangle with that field of view
// (radians) and aspect; a value <= 0 keeps the corners' own. False (corners kept) when
// they give no pose.
bool ConstrainPlnCorners(double fov, double rectAspect, Point* corners, double aspect);
// Moves only corner k so the pose takes the targets: < 0 keep the current value,
// > 0 that value (fov in radians), 0 free. False (corners kept) without a pose.
bool AdjustPlnCornerToFOV(double fov, double rectAspect, int32_t k, Point* corners, double aspect);

// The fit of a whole pose to four corners, an optional apex target and weighted field
// of view and aspect targets.
class ZMoveApexNonLin : public NonLin {
 public:
  ZMoveApexNonLin();
  void Evaluate() override;
  double LowerBound(int i) override { return lo[i]; }
  double UpperBound(int i) override { return hi[i]; }
  int DerivKind(int i) override { return kinds[i]; }
  int MaxIterations() override { return 120; }
  double DerivStep() override { return 1e-5; }
  double SvThreshold() override { return 0.001; }

  double lo[8], hi[8];
  int kinds[8];
  double tanTarget = 0.0, aspectTarget = 0.0;  // 0: no target
  Point apexTarget;
  int32_t apexFlag = 0;
  Point target[4];
  double imgAspect = 1.0, invAspect = 1.0;
  double weight = 1.0;
  PlnPose pose;
  Point fitted[4];
  int32_t evals = 0;
};

// The apex marker of a pose: 0.35 size sqrt(aspect) from the centre along the
// negative third axis, as an image position.
Point PlnPoseApex(const PlnPose& pose, double aspect);

// Fits the pose to the corners (and the apex target when apexFlag is set); fov and
// rectAspect: < 0 hold the pose's value, > 0 target it, 0 free. Writes the pose and
// the fitted corners and returns the RMS residual; -1 when the fit turned negative
// (the corners are then those of the incoming pose, the pose unchanged).
double FitPlnPoseApex(ZMoveApexNonLin* fit, Point apexTarget, int32_t apexFlag, double fov, double rectAspect,
                      Point* corners, double aspect, PlnPose* pose);
// FitPlnPoseApex without an apex target; true when it succeeded.
bool RefitPlnPose(double fov, double rectAspect, Point* corners, double aspect, PlnPose* pose);
// Corner k of a 3-D tracker's corners moved to p, the four kept the image of a
// rectangle: with refit the pose of the corners as given is refitted to the moved
// corner with the targets; else corner k is nudged into a rectangle and, with a target
// (fov in radians or rectAspect > 0), adjusted to it and the pose refitted. Targets
// of 0 are free. False (corners kept) when a step fails.
bool MovePlnCorner3D(Point* corners, int32_t k, const Point& p, bool refit, double fov, double rectAspect,
                     double aspect);

// The fit of six pose values (aspect and field of view held) to four corners.
class ZSetFOVNonLin : public NonLin {
 public:
  ZSetFOVNonLin();
  void Evaluate() override;
  double LowerBound(int i) override { return lo[i]; }
  double UpperBound(int i) override { return hi[i]; }
  int DerivKind(int) override { return 2; }
  int MaxIterations() override { return 120; }
  double DerivStep() override { return 1e-4; }
  double SvThreshold() override { return 0.001; }

  double lo[6], hi[6];
  double tanHalf = 1.0, rectAspect = 1.0;
  Point target[4];
  Point fitted[4];
  double imgAspect = 1.0, invAspect = 1.0;
  int32_t evals = 0;
};

// The fit of an offset of corner k to field of view and aspect targets.
class ZAdjFOVNonLin : public NonLin {
 public:
  void Evaluate() override;
  double LowerBound(int) override { return -0.1; }
  double UpperBound(int) override { return 0.1; }
  int DerivKind(int) override { return 2; }
  int MaxIterations() override { return 120; }
  double DerivStep() override { return 1e-4; }
  double SvThreshold() override { return 0.001; }

  int32_t corner = 0;
  double tanTarget = 0.0, aspectTarget = 0.0;
  bool tanActive = false, aspectActive = false;
  Point quad[4];
  double imgAspect = 1.0;
  double weight = 1.0;
  int32_t evals = 0;
};
