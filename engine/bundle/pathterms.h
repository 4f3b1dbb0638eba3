// Tracker-pair terms of the reduced normal equations, and the candidate list of
// the close-tracker coalescing.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class Crank;
class Matrix;

// Adds one scalar residual r depending on one tracker (columns c1..c1+2,
// gradient J1, 3x1) or two (c2 >= 0, gradient J2): their diagonal blocks and
// right-hand side, the coupling in the lower triangle of matD, and on the
// reduced path the pattern marks of the coupled block pair.
void AddTrackerTermToNormals(Crank& crank, int32_t c1, const Matrix& J1, int32_t c2, const Matrix& J2, double r);

// One candidate of the close-tracker coalescing.
struct CoalesceEntry {
  int32_t tracker = -1;
  int32_t index = 0;      // its own place in the list
  int32_t typeClass = 3;  // 1, 2, or 3 for every other tracker type
  int32_t color = 0;
  int32_t spare[2] = {0, 0};
  Vector pos;  // solved position
};

// What the candidate list reads of the scene.
class CoalesceSource {
 public:
  virtual ~CoalesceSource() = default;
  virtual std::vector<int32_t> ObjTrackers(int32_t obj) = 0;  // in the object's order
  virtual int32_t TrkType(int32_t trk) = 0;
  virtual bool TrkIsSolved(int32_t trk) = 0;
  virtual bool TrkIsFar(int32_t trk) = 0;
  virtual Vector TrkSolved(int32_t trk) = 0;
  virtual int32_t TrkColor(int32_t trk) = 0;
  virtual int32_t TrkAltColor(int32_t trk) = 0;
  virtual bool AltColorShown() = 0;  // the document's alternate-colour flag
};

// The close-tracker coalescing: settings, candidates and its work arrays.
struct CoalesceRecord {
  CoalesceSource* doc = nullptr;
  double maxDist2 = 0.0;     // squared maximum distance
  int32_t maxMerge = 0;      // maximum merge count
  int32_t ignoreColor = 0;   // "Merge regardless of color" (key "igncolor")
  int32_t count = 0;
  std::vector<CoalesceEntry> list;
  std::vector<int32_t> work[5];
};

// Fills rec.list with the object's solved, non-far, non-planar trackers;
// returns the count.
int32_t CoalesceListTrackers(CoalesceRecord& rec, int32_t obj);
// Releases the work arrays.
void CoalesceWorkFree(CoalesceRecord& rec);
