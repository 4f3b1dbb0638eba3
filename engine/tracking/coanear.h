// Coalescing nearby trackers by 2-D track similarity: pairs (A, B) of solved
// trackers of one object where B's solved point projects close to A's
// tracked position, scored over the shot; consistent pairs merge B into A.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "scene/doc.h"
#include "tracking/cleanup.h"
#include "tracking/trkrec.h"

class ParallelTaskPool;
class TrkAxs;

struct CoaCandidate {
  int32_t tracker;  // -1 once merged away
  double x, y, z;
  int32_t far;
  int32_t firstValid, lastValid, nValid;
  // The stored records, read in place while the pairs are built (no
  // offset), else null: read through the access layer.
  const TrackerHist* hist;
  int32_t histCount;
};

struct CoaPair {
  double score;
  int32_t A, B;  // A's track compared with B's projected point
};
static_assert(sizeof(CoaPair) == 16, "CoaPair is 16 bytes");

// The projections of one frame, sorted by u for the neighbour queries.
struct CoaProjItem {
  float u, v;
  int32_t cand;
};
struct CoaProjList {
  std::vector<CoaProjItem> items;
  bool sorted = false;
  float r = 0;
  double invAspect = 1, r2 = 0, sharpOverR2 = 0;
  void Query(int32_t i, const Point& uv, std::vector<CoaPair>& out);
};

// Merges from (sorted here) into into (sorted by (A, B)), adding equal pairs' scores.
void MergePairLists(std::vector<CoaPair>& from, std::vector<CoaPair>& into);

struct CoalesceSettings {
  double distance = 3.0;  // hpix
  double sharpness = 0.3;
  double consistency = 0.9;
  int32_t includeSupervised = 0;
  int32_t onlySelected = 0;
  int32_t nonOverlapOnly = 1;
};

// The settings the command starts with: the defaults until a dialog is
// closed or a coalesce is done, then the last ones used.
CoalesceSettings& CoalesceProcessSettings();

class CoalesceTool {
 public:
  explicit CoalesceTool(SceneDoc& doc, ParallelTaskPool* pool = nullptr);
  // Prepares, gathers, builds and filters the pair list for object o
  // (negative: the active object). False when o cannot be examined.
  bool Examine(int32_t o = -1);
  void PairsAtFrame(int32_t f, std::vector<CoaPair>& out) const;
  void FilterPairs();
  void ApplyMerges();
  void SelectPairs();
  // How many trackers a coalesce removes.
  int32_t CountMerges() const;
  // Candidate i's shown position at f when it is validly tracked there.
  bool TrackedAt(size_t i, int32_t f, Point& uv) const;

  SceneDoc& doc;
  TrkAxs& axs;
  ParallelTaskPool* pool;
  CoalesceSettings settings;
  int32_t object = -1;
  ObjViewFrames view;
  std::vector<CoaCandidate> cands;
  std::vector<std::vector<uint8_t>> validAt;  // per candidate and frame of the range
  std::vector<CoaPair> pairs;
  std::mutex lock;
  int32_t examined = 0, keptExamine = 0;
};

// The command's checks: 0 when o can be coalesced, else the message shown.
const char* CoalesceRefusal(SceneDoc& doc, int32_t o);
// The command after the dialog chose "Coalesce": examines when needed (first
// undoing a kept examine step) and merges as one undo step "Coalesce
// trackers". The refusals go to the user-interface hooks.
int32_t CoalesceRun(CoalesceTool& tool);
// The dialog's Examine: one undo step "Select trackers to coalesce"; answers the count.
int32_t CoalesceExamineStep(CoalesceTool& tool);
