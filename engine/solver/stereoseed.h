// Two-camera seeding: the relative geometry of a stereo pair searched from
// the tracker pairs both eyes see at one instant (or a range of instants),
// the inter-ocular distance held at 1, each candidate refined by a
// variable-metric minimiser in two stages and the best fitted once more.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/varmet.h"
#include "numeric/xform.h"

class Crank;
class CrankObj;
class CrankTrk;
class SolveScene;

// One candidate: its error, the six stereo values (radians; iod in scene
// units), the reference camera's focal factor and the other's over it.
struct StereoConfig {
  double fom = 0.0;
  double v[6] = {0, 0, 0, 0, 0, 0};
  double focal = 1.0, zoom = 1.0;
};

struct StereoPair {
  double uL = 0, vL = 0, uR = 0, vR = 0;
  CrankTrk* trkL = nullptr;
  CrankTrk* trkR = nullptr;
  int32_t far = 0;
};

struct StereoObs {
  double uL = 0, vL = 0, uR = 0, vR = 0;
  int32_t far = 0;
};

class StereoEstimator {
 public:
  Crank* crank = nullptr;
  int32_t leftRow = -1, rightRow = -1;
  int32_t sameFov = 0;
  CrankObj* left = nullptr;
  CrankObj* right = nullptr;
  std::string name;
  int32_t slow = 0;
  double aspect = 1.0, invAspect = 1.0;
  double wldSize = 1.0;
  int32_t frameA = 0, frameB = 0;
  int32_t fixedMask = 0;
  double directionRange[3] = {-10, 10, 5}, elevationRange[3] = {-8, 8, 4};
  std::vector<double> fovList;
  double fovSingle = 0.0;
  double zoom = 1.0;
  int32_t zoomFree = 0;
  int32_t fovFromPartner = 0;
  int32_t dominance = 0;
  int32_t centralDiff = 0;  // the configuration fit takes central differences
  std::vector<StereoObs> obs;
  std::vector<StereoPair> pairs;
  std::vector<Vector> points;
  std::vector<StereoConfig> configs;

  bool Init(Crank& c, int32_t leftIdx);
  bool SetupLensAndRanges();
  bool CollectPairs();
  void BuildConfigs();
  double SearchConfigs(StereoConfig& best);
  void RefineConfig(StereoConfig& c);
  void RefineTwoStage(StereoConfig& c);
  // The searched best of a camera pair fitted again with every free value
  // and central differences; kept when better.
  void PolishConfig(StereoConfig& c);
  void FitConfig(StereoConfig& c, int32_t zoomFreeHere, int32_t mask, const double lower[6], const double upper[6]);
  double ScoreConfig(const StereoConfig& c);
  double FinalPoints(const StereoConfig& c);
  // Focal factors of the left and right cameras for a configuration.
  void Focals(const StereoConfig& c, double* fL, double* fR) const;
  // The channel's value at A when the user gave it (Known, or Varying with its bit).
  bool Given(int32_t ch, double* value) const;
  bool Stopped() const;

 private:
  double Score(const StereoConfig& c, const std::vector<StereoObs>& list, std::vector<Vector>* out);
};

// Variable-metric minimiser over a few of a configuration's values; slot -1 is the zoom.
class DualVarMet : public VarMet {
 public:
  DualVarMet(StereoEstimator& e, const StereoConfig& c) : est(e), base(c) {}
  double LowerBound(int i) override { return lo[static_cast<size_t>(i)]; }
  double UpperBound(int i) override { return hi[static_cast<size_t>(i)]; }
  // Forward differences in the search; central ones in the final polish.
  int DerivKind(int) override;
  double Evaluate() override;
  StereoEstimator& est;
  StereoConfig base;
  std::vector<double> lo, hi;
  std::vector<int32_t> slot;
};

// The search over a range of configurations; each worker keeps its best in its own slot.
class EvalDualConfigTask : public ParallelTask {
 public:
  EvalDualConfigTask(StereoEstimator& e, int32_t workers);
  void Run(int first, int count, int worker) override;
  StereoEstimator& est;
  std::vector<StereoConfig> best;
};

// Frame indexes A and B of the left camera to seed from; false when none.
bool ChooseStereoFrames(Crank& c, int32_t l, int32_t r, int32_t* A, int32_t* B);
// Gives the tracker pairs their estimated points and un-seeds the far-out ones.
void AdoptStereoPoints(StereoEstimator& e);
// Seeds the left-eye object i and its partner from their tracker pairs;
// false when it could not (logged), or when the search was stopped.
bool StereoSeed(Crank& c, int32_t i);
