// Peeling linked blips into trackers: every chain of an object's blips is
// walked into a path, cleaned of linking glitches (wrong first or last blip,
// border run-off, one displaced blip, a jump) and scored for smoothness; a
// greedy selection then picks the paths that cover every frame with enough
// tracks spread over the image, and each becomes a locked tracker.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "features/blip.h"

class SceneDoc;
class ParallelTaskPool;

constexpr int32_t PEEL_COLS = 12, PEEL_ROWS = 8, PEEL_CELLS = PEEL_COLS * PEEL_ROWS;

// Coverage cell of a point; -1 outside the image.
int32_t PeelCell(double u, double v);

struct PeelCoverGrid {
  uint16_t count[PEEL_CELLS] = {};
  int32_t total = 0;
};

struct PeelPathPt {
  int32_t frame;
  int32_t blip;  // -1: interpolated over a skipped frame
  float u, v;
};

struct PeelCand {
  int32_t startBlip = -1, startFrame = 0, endFrame = 0, span = 0;
  float error = 0;
  std::vector<int8_t> cells;  // one per frame start .. end
};

// A change to one blip made while candidates are collected.
struct PeelEdit {
  enum Kind : int32_t { kEndFollowing, kEndPrevious, kMove };
  int32_t kind, frame, blip;
  float u, v;
};

class PeelCtx {
 public:
  // pool null: the process-wide pool; serial: the calling thread only.
  PeelCtx(SceneDoc& doc, ParallelTaskPool* pool = nullptr, bool serial = false);
  ~PeelCtx();
  PeelCtx(const PeelCtx&) = delete;
  PeelCtx& operator=(const PeelCtx&) = delete;

  void Setup(int32_t object);
  void CountExisting();
  void CollectCands();
  // Per-frame weights for selection number i; answers the under-covered count.
  int32_t FrameWeights(int32_t i);
  // The cell weights: L items counted (remaining, chosen, existing).
  void RefreshCellWeights(int32_t i, int32_t L);
  double Score(const PeelCand& c) const;
  bool SpansUnder(const PeelCand& c) const;
  void AddCoverage(const PeelCand& c);
  // The selection loop; answers the number chosen. From T on it only covers
  // frames with fewer than the minimum of trackers.
  int32_t Select(int32_t from = 0);
  // Drops the candidates that start where a tracker of the object starts.
  void DropExistingStarts();
  // Trackers from the chosen candidates in (start, end) order; their indexes.
  std::vector<int32_t> MakeTrackers();

  // Walks and cleaning, exposed for tests. A walk reads the store through
  // its own edits and walks every tail its cuts create.
  void WalkChains(int32_t s, std::vector<std::unique_ptr<PeelCand>>& out, std::vector<PeelEdit>& log) const;
  void CleanPath(std::vector<PeelPathPt>& path, std::vector<std::unique_ptr<PeelCand>>& out,
                 std::vector<PeelEdit>& log) const;
  double PathError(const std::vector<PeelPathPt>& path) const;
  bool IsRunOff(double x0, double x1, double x2, double x3, double p, double thr) const;

  SceneDoc& doc;
  ParallelTaskPool* pool;
  bool serial;
  int32_t object = -1, shot = -1, first = 0, last = 0, F = 0;
  int32_t Lmin = 0, T = 0, Cmin = 0;
  double invAspect = 1, sigma = 0;
  double kinkThr = 0.015, endThr = 0.015, borderPos = 0.9;
  std::vector<float> avgU, avgV;  // by absolute frame, last + 1 entries
  std::vector<PeelCoverGrid> grids;
  std::vector<std::unique_ptr<PeelCand>> cands, chosen;
  int32_t existing = 0;
  std::vector<double> cellWeight, frameWeight;
  std::vector<int32_t> prefix;
  std::vector<double> kernel;
  std::unique_ptr<PeelCtx> other;  // the right eye of a stereo peel

 private:
  struct Walk;
  void WalkFrom(Walk& w, int32_t s, int32_t j, std::vector<std::unique_ptr<PeelCand>>& out) const;
  void Clean(Walk& w, std::vector<PeelPathPt>& path, std::vector<std::unique_ptr<PeelCand>>& out) const;
  void CutPath(Walk& w, std::vector<PeelPathPt>& path, int32_t k) const;
  void WalkTails(Walk& w, std::vector<std::unique_ptr<PeelCand>>& out) const;
  bool IsStartFrame(int32_t f) const;
};

// Peels an object (both eyes together for a stereo pair). timing: the blip
// detection and linking timing line, put before the peel's in the log.
void PeelBlips(SceneDoc& doc, int32_t object, ParallelTaskPool* pool = nullptr, bool serial = false,
               const char* timing = nullptr);

// Adds trackers from the object's blip trails where frames hold fewer than
// the minimum per frame, or than goal where given (one eye only), from trails
// of at least minFrames frames; answers the trackers made.
std::vector<int32_t> PeelBlipsToCover(SceneDoc& doc, int32_t object, int32_t goal = 0, int32_t minFrames = 0);
// The object's minimum of trackers per frame the peel aims at (0: none).
int32_t PeelMinTrackersPerFrame(const SceneDoc& doc, int32_t object);

// The cleaning tests on single residual components.
bool IsSpikeStep(double a, double b, double c, double thr);
bool IsKink(double x0, double x1, double x2, double x3, double thr);

// The best of count items by score, then smaller error, then lower index (a
// best must beat score 0 with error 100), with the number of items that
// cover an under-covered frame; item(i, score, error, covers) rates one item.
struct PeelBest {
  int32_t idx = -1;
  double score = 0, error = 100;
  int32_t cover = 0;
};
PeelBest PeelEvaluate(ParallelTaskPool* pool, bool serial, int32_t count,
                      void (*item)(const void* ctx, int32_t i, double& score, double& error, bool& covers),
                      const void* ctx);
