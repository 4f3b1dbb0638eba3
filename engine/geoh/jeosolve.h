// The pose solve of one hierarchy group at one frame: the free channels of a
// joint and the descendants that affect it are searched together so that
// probe patches on the visible surface match the patterns taken at each
// joint's key frame (and attached trackers their positions). The poses, the
// frame's error and automatic keys are written into the scene, then the
// children that do not affect their parents are solved group by group. A
// solver lives for one frame; it runs on its caller's thread inside the
// caller's undo group and fans out on the parallel pool.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geoh/jeovarmet.h"
#include "planar/zpimage.h"

class SceneDoc;
class GeoHNode;
class ImgBuffer;
class JeoCoverage;
class ParallelTaskPool;

// What the frame solve hands to the reference patterns.
struct JeoRefRequest {
  JeoCoverage* coverage = nullptr;  // rendered at the reference frame
  const float* kernel = nullptr;    // the careful pre-filter, null for none
  int32_t halfWidth = 0;
  double box[4] = {1e30, 1e30, -1e30, -1e30};  // min u, min v, max u, max v
  int32_t refFrame = 0;
  int32_t effort = 1;
  int32_t careful = 0;
};

class JeoSolver : public JeoVarMet {
 public:
  JeoSolver(GeoHNode* node, int32_t frame, int32_t direction, bool refill);
  ~JeoSolver() override;
  JeoSolver(const JeoSolver&) = delete;
  JeoSolver& operator=(const JeoSolver&) = delete;

  // 1 when the group and its detached children were solved with every probe
  // comparison inside the search region.
  int Solve();

  double LowerBound(int32_t i) override { return lower[i]; }
  double UpperBound(int32_t i) override { return upper[i]; }
  void FillFom(FomSet& set) override;
  double FomValue(FomSet& set) override { return set.Value(probeScratch); }
  void BlockCounts(std::vector<int32_t>& counts) override;
  double DerivStep() override { return 2e-6; }

  bool BuildReferences(const JeoRefRequest& request);
  void KeyNode(GeoHNode* node);
  // The nearest key frame behind the frame in the tracking direction, -1 for none.
  int32_t PrevKeyFrame(int32_t object) const;
  void CollectSplineMasks(int32_t shot);

  SceneDoc& doc;
  int32_t shot = -1;
  int32_t frame = 0;
  int32_t direction = 1;
  bool refill = true;
  int32_t totalNodes = 0;
  int32_t fixedCount = 0;  // also the base node's index
  std::vector<GeoHNode*> nodes;
  std::vector<GeoHNode*> paramNode;
  std::vector<int32_t> paramChannel;
  std::vector<double> lower, upper;
  std::vector<double> probeScratch;
  ImgBuffer* image = nullptr;
  std::unique_ptr<ZPImage> region;
  const ZPImage* regionInUse = nullptr;
  std::unique_ptr<JeoComputeFOMTask> task;
  int32_t alphaPolarity = 0;
  std::vector<std::vector<std::vector<double>>> splineMasks;
  // The pool the work fans out on (null: the process-wide one).
  ParallelTaskPool* pool = nullptr;

 private:
  void AddSubtree(GeoHNode* n);
  GeoHNode* Base() const { return nodes[fixedCount]; }
  int SolveWithoutParameters();
  int Fail();
  void MaskProbes(GeoHNode& n) const;
};

// Solves the group of node at the frame (direction +1 forwards, -1 backwards).
int SolveGeoHSubtree(GeoHNode* node, int32_t frame, int32_t direction, bool refill);

// The group holding obj at the frame; direction -99 reads the scene's,
// otherwise non-zero runs backwards. 0 for a locked or non-hierarchy object
// or a failed frame.
int GeoHTrackFrame(SceneDoc& doc, int32_t obj, int32_t frame, int32_t direction, bool refill);
// Every unlocked group of the active shot at the frame, when direction (0
// forwards, non-zero backwards, -99 the scene's) is the scene's. Answers how
// many groups failed (a failure during playback stops it: the callers' part).
int32_t GeoHTrackAll(SceneDoc& doc, int32_t frame, int32_t direction);

// The pool hierarchy solves run on (null: the process-wide one); answers the previous.
ParallelTaskPool* SetGeoHTrackPool(ParallelTaskPool* pool);
