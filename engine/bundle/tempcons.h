// Temporary constraints: soft equations on a few solved trackers that hold
// the motions (scale, rotation, position) the user's constraints leave free
// while a solution is partly built. The set of one object and the rows it adds.
#pragma once

#include <cstdint>
#include <functional>

#include "numeric/xform.h"

class Crank;
class CrankObj;
class CrankTrk;

// Tracker references are indexes into the object's trks, -1 none.
struct TempConstraintSet {
  // Direction pair: B - A stays perpendicular to k1 and k2.
  int32_t dirA = -1, dirB = -1;
  Vector k1, k2;
  // Plane: with Q >= 0 N.(Q - P) = 0; with Q = -1 N.P = c.
  int32_t planeP = -1, planeQ = -1;
  Vector planeN;
  double planeC = 0.0;
  // Pins: the tracker stays at the position.
  int32_t pin1 = -1, pin2 = -1;
  Vector pin1Pos, pin2Pos;
  // Distance pair |A - B| and scale pair u.(B - A) at the stored distance.
  int32_t distA = -1, distB = -1;
  int32_t scaleA = -1, scaleB = -1;
  Vector scaleU;
  double distance = 0.0;
  // The object's weight of these terms.
  double weight = 1.0;

  // True when tracker index k is one the set was made from.
  bool Uses(int32_t k) const;
};

// One row of the set: tracker indexes t1 and t2 (-1 none) with their
// derivative vectors and the right-hand value; the row asks J1.d1 + J2.d2 =
// value of the scaled position updates d.
using TempRowSink = std::function<void(int32_t t1, const Vector& J1, int32_t t2, const Vector& J2, double value)>;
// Every row of the set of o at factor x (1 / scene size in a solve).
void TempConstraintRows(const CrankObj& o, double x, const TempRowSink& row);

// Makes or refreshes the temporary constraints of o (reuse: rebuild the set
// for its current freedom bits after a tracker it used was dropped).
void MakeTempConstraints(Crank& crank, CrankObj& o, int32_t reuse);

// The runaway catch's distance rule: a camera's tracker more than limit from
// the centre (not locked, linked or exempt) is made far at the world size with
// its keys' weights quartered, or dropped when the object never converts to
// far (noFarConvert 2 or 3). True when the tracker was caught.
bool CatchDistantTracker(CrankObj& o, CrankTrk& t, const Vector& centre, double limit);

// Adds one constraint row: J1 at tracker column c1, J2 at c2 (-1 none) with
// the right-hand value (the row asks J1.d1 + J2.d2 = value of the scaled
// position updates d).
void AddConstraintRow(Crank& crank, int32_t c1, const Vector& J1, int32_t c2, const Vector& J2, double value);

// The Crank's own constraint terms of an object: the tracker axis locks,
// distances, links and far trackers, the path distance, and the temporary
// constraints; for heldFrame -2 the first solved frame becomes the held frame.
// With err and wsum null the rows go into the normal equations, otherwise the
// weighted squared residuals and weights are added to them (the temporary
// constraints count in neither).
void AssembleConstraints(Crank& crank, CrankObj& o, double* err, double* wsum);
