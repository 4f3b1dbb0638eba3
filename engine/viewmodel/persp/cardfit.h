// The plane of a card through a group of solved trackers: random sample
// consensus over triples of their positions, each triple refitted by least
// squares over its inliers, the triples spread over the worker pool with one
// best record a worker. The triples are drawn before the pool runs and ties
// go to the earlier triple, so any worker count gives the same plane.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/xform.h"
#include "viewmodel/persp/perspview.h"

class RRand48;

// One candidate plane: unit normal n, n . p = d on it.
struct CardPlane {
  int32_t inliers = 0;
  Vector n;
  double d = 0;
  double score = 1e10;  // lower is better among equal inlier counts
  int32_t triple = -1;  // the triple it came from (ties: the earlier wins)
  std::vector<uint8_t> flags;
};

// The triple's plane, its inliers within threshold of it (at least the three
// sample points), the least-squares refit over them and its score: the RMS
// off-plane distance over (inliers - 3) with 4 or more, minus the sample
// triangle's area with 3. A degenerate triple or refit has 0 inliers.
CardPlane EvalCardPlane(const int32_t triple[3], const std::vector<Vector>& points, double threshold);

// More inliers, then a lower score, then the earlier triple.
bool CardPlaneBetter(const CardPlane& a, const CardPlane& b);

class RANSACCardTask final : public ParallelTask {
 public:
  RANSACCardTask(const std::vector<int32_t>& triples, const std::vector<Vector>& points, double threshold,
                 int32_t workers);
  void Run(int first, int count, int worker) override;
  // The best of the workers' records.
  const CardPlane& Best() const;

  const std::vector<int32_t>& triples;  // three indices a triple
  const std::vector<Vector>& points;
  const double threshold;
  std::vector<CardPlane> best;  // one a worker
};

// The triples tried for n points: every i < j < k in order for fewer than 7,
// else 100 drawn from rng (each index floor(r 2^-31 n), redrawn until the
// three differ).
std::vector<int32_t> CardTriples(int32_t n, RRand48& rng);

// The plane of the points seen from the camera at C: exactly three give
// their plane; more are fitted with a threshold of 0.02 (0.04 with
// useSelection) of their spread as seen from C. flags receives the inliers.
// False for fewer than 3 points or no inlier. pool null: the process-wide one.
bool FitCardPlaneRansac(const std::vector<Vector>& points, const Vector& C, bool useSelection, RRand48& rng,
                        Vector& n, double& d, std::vector<uint8_t>& flags, ParallelTaskPool* pool = nullptr);

// The program's shared generator of the card fit's triples.
RRand48& CardRandom();

// ---- "Add Card" ----

class Perspect;
class SceneDoc;

// A new card mesh "CardNN" (the first free number from 1): a plane primitive
// of colour `color`, two-sided, no shadow, parented to the active object
// unless that is a camera, with the texture settings of the newest mesh that
// makes a texture and a texture file beside the scene named after the card.
int32_t NewCardMesh(Perspect& view, int32_t color);

// "Add Card": a lasso of the active object's solved trackers (or, with
// trackers selected, a rectangle dragged on their plane) makes a card in the
// plane fitted to them; Ctrl lassoes trackers only (Ctrl+Shift adds).
class AddPlanePMode final : public PerspectMode {
 public:
  const char* Name() override { return "Add Card"; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  int32_t cardMode = 0, useSelection = 0, cardColor = 0, dragged = 0, newCard = -1;
  int32_t undo = 0;
  StrokeForms forms = StrokeForms::Installed();
};
