// Constraint terms of the bundle adjustment that are not image measurements: the
// path distance, tracker axis locks, tracker distances, links and far trackers.
// Each term is a weighted residual r with weight w and gradient blocks g1 (at the
// tracker's three columns) and optionally g2 (at the partner's); an accumulating
// solve adds g1 g1^T and g1 r there, and for a partner g2 g2^T, g2 r and the
// coupling block once, in the lower triangle. Lengths are in world-size units
// (multiplied by h = 1 / world size). The gradients are those the normal
// equations use: minus the derivative of r with respect to the scaled position,
// except the tracker distance (2 q E, the scaled gradient of the squared distance)
// and the far tracker (P h).
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

struct CnsTrk {
  bool active = true;
  bool far = false;
  int32_t lockBits = 0;          // bits 0-2 lock X, Y, Z
  Vector P;                      // solved position
  Vector S;                      // lock target
  const CnsTrk* partner = nullptr;
  int32_t partnerObj = -1;       // object of the partner, -1 none
  double targetDist = 0.0;       // kept when the partner is on the same object
  int32_t col = -1;              // first of three normal-matrix columns, -1 none
};

struct CnsTerm {
  double r = 0.0;   // weighted residual
  double w = 1.0;   // weight counted in the totals
  Vector g1, g2;
  int32_t col1 = -1, col2 = -1;  // -1: no block at that side
};

// The terms of one active tracker of object obj, in the order lock, distance, link,
// fixed link, far. indirect: the object is solved "Indirectly" (locks and links
// apply with constraints off).
void TrackerConstraintTerms(const CnsTrk& t, int32_t obj, double h, bool constraintsOn, bool indirect,
                            std::vector<CnsTerm>& out);

// Path distance between frames F1 and F2 of an object of nFrames frames: the term
// at F2's position (col1 left for the caller).
CnsTerm PathDistanceTerm(const Vector& p1, const Vector& p2, double target, double h, int32_t nFrames);

// Adds a term's blocks to a dense row-major normal matrix of the given stride and
// its right side; a term whose col1 < 0 adds nothing.
void AddConstraintBlocks(double* mat, int64_t stride, double* rhs, const CnsTerm& t);

// Diagonal rules for a tracker's three columns: an inactive tracker gets 1 added on
// each; an active one gets 1 on each element that is exactly 0.
void RegularizeTrackerDiagonal(double* mat, int64_t stride, const CnsTrk& t);
