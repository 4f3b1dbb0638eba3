// Coalescing the solved trackers of the active object that lie closest
// together in 3-D: repeatedly merges the closest compatible pair, re-solves
// the survivor and stops at a maximum distance or number of merges. A run
// with apply off is a preview the caller rolls back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/doc.h"

class ParallelTaskPool;
class TrkAxs;

struct CoaEntry {
  int32_t tracker;
  int32_t buddy;  // nearest compatible entry; -1 none, -2 merged away
  int32_t bits;   // 1 black spot, 2 white spot, 3 any other
  int32_t colorKey;
  double dist2;
  double x, y, z;
};

class CoaCloseState {
 public:
  CoaCloseState(SceneDoc& doc, double maxDist, int32_t maxMerges, bool ignoreColor, ParallelTaskPool* pool);
  void Build(int32_t o);
  void FindBuddy(int32_t i);
  // Finds the buddies of the listed entries (on the pool when there are several).
  void FindBuddies(const std::vector<int32_t>& list);
  int32_t MergeStep();
  void Finish();

  SceneDoc& doc;
  TrkAxs& axs;
  ParallelTaskPool* pool;
  double maxDist2;
  int32_t maxMerges;
  bool ignoreColor;
  int32_t active = 0;
  std::vector<CoaEntry> entries;
  std::vector<int32_t> recompute, mergedAway, survivors, madeZwt;
};

class CoaCloseTool {
 public:
  explicit CoaCloseTool(SceneDoc& doc, ParallelTaskPool* pool = nullptr) : doc(doc), pool(pool) {}
  // One pass on the active object; answers the number of merges and sets the
  // result line. The caller holds the undo group; with apply off it rolls back.
  int32_t Run(bool apply);

  SceneDoc& doc;
  ParallelTaskPool* pool;
  double maxDist = 0.00001;
  int32_t maxMerges = 100;
  int32_t ignoreColor = 0;
  double dragStartDist = 0;
  std::string result = "(no results yet)";

  // The headless dialog: a preview in a pending undo group (a spinner drag)
  // and its release, and the applied pass "Coalesce Closest".
  void BeginPreview();
  void Preview(double dist);
  void EndPreview(bool cancelled);
  void Apply();

 private:
  bool previewing_ = false;
};
