// Which similarity motions (scale, rotation, position) the user's coordinate
// constraints leave undetermined for one object of a solve: axis locks, links,
// link distances, path locks, a known stereo distance and tripod mode.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class Crank;
class CrankTrk;

// Stereo channel modes (the inter-ocular distance is channel 0).
enum : int32_t { STEREO_ASIS = 0, STEREO_KNOWN = 1, STEREO_FIXED = 2, STEREO_VARYING = 3 };

// Freedom bits.
enum : int32_t { FREE_SCALE = 1, FREE_ROTATION = 2, FREE_POSITION = 4 };

struct CoordPoint {
  double x = 0.0, y = 0.0, z = 0.0;
  const CrankTrk* tracker = nullptr;  // null for a path-lock point
  int32_t fixedBits = 0;              // 1 X, 2 Y, 4 Z
  bool far = false;
  int32_t linkBits = 0;
  int32_t linkIndex = -1;  // constraint index, -1 none
};

// Partner values of a constraint.
enum : int32_t { CC_ABSOLUTE = -3, CC_OTHER_OBJECT = -1 };
enum : int32_t { CC_DISTANCE = -2 };

struct CoordConstraint {
  int32_t bits = 0;  // axis bits (1 X, 2 Y, 4 Z; 8: the lock values count as zero) or CC_DISTANCE
  int32_t point = -1;
  Vector lockPos;
  int32_t partner = CC_ABSOLUTE;  // CC_ABSOLUTE, CC_OTHER_OBJECT or a point index
  double distance = 0.0;
};

class CoordConstraints {
 public:
  // The constraints of object o over a part of the solve: f0 -1 everything (as
  // if every tracker and frame were solved), -2 the solved part, >= 0 the
  // trackers solved or observed on frame index f0 (and f1 when f1 >= 0 and
  // differs) with the path locks of solved frames and of f0 and f1. A
  // negative f1 means f0.
  CoordConstraints(Crank& crank, int32_t o, int32_t f0, int32_t f1 = -1);

  // The freedom bits; *detail (when given) gets 4 when some but not all
  // position axes are fixed and 2 when one or two rotational degrees remain.
  int32_t CheckFreedom(int32_t* detail = nullptr);

  void AddObject(int32_t o, int32_t f0, int32_t f1, int32_t excluded);
  int32_t PointSlot(const CrankTrk* tracker, bool far);
  void AddConstraint(const CoordConstraint& c);

  Crank& crank;
  bool tripod = false;
  double sceneSize = 1.0;
  std::vector<CoordPoint> points;
  std::vector<CoordConstraint> constraints;
  int32_t rotLocks[3] = {0, 0, 0};  // path locks of the first, second and third angle
  int32_t stereoDistances = 0;
};

// Restarts the trial-position generator (it is seeded once at start).
void SeedCoordConstraintRandom(int32_t seed);
