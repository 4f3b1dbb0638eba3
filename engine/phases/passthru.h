// The phase through which a solve works directly on the regular scene: it
// reads as the LeafPhase does and writes every setter into the scene database,
// so each write is recorded for undo in the caller's group. It holds only the
// document; its Solve runs one whole solve of the scene.
#pragma once

#include <cstdint>
#include <memory>

#include "phases/phleaf.h"

class Crank;
class SolveRun;
class SolveScene;
struct SolveOptions;
struct SolveRunContext;
struct SolveSummary;

class PassThruPhase : public LeafPhase {
 public:
  explicit PassThruPhase(SceneDoc& doc) : LeafPhase(doc) {}

  void KindName(std::string& out) override;
  void GetName(std::string& out) override;
  void Describe(std::string& out) override;
  // Builds a Crank over this phase and the document's stop word and runs the solve.
  bool Solve() override;
  // Step 6 (automatic placement): the document's copy of the scene's setting;
  // step 5 (textures): SCENE_RUNTEXTURE; any other: below 100.
  int32_t WantsPostStep(int32_t step) const override;

  void SetObjTransform(int32_t o, int32_t frame, const Transform& pose, int32_t valid, int32_t keyType) override;
  void SetObjTransformIn(int32_t o, int32_t frame, const Transform& pose, int32_t wh) override;
  void ResetSolve(int32_t mode) override;
  void SetShotRate(int32_t shot, double v) override;
  void SetShotBias(int32_t shot, double v) override;
  void SetObjStartFrame(int32_t o, int32_t v) override;
  void SetObjEndFrame(int32_t o, int32_t v) override;
  void SetObjScnErr(int32_t o, double v) override;
  void SetObjWorldSize(int32_t o, double v) override;
  void SetObjPathKey(int32_t o, int32_t frame, const HexKey& k, int32_t wh) override;
  void SetObjFovHist(int32_t o, int32_t frame, double fov, int32_t valid) override;
  void SetObjFovHistKeyType(int32_t o, int32_t frame, int32_t type) override;
  void ClearObjPathHist(int32_t o) override;
  void ClearObjFovHist(int32_t o) override;
  void SetObjDistort(int32_t o, double v) override;
  void SetObjCubic(int32_t o, double v) override;
  void SetObjQuartic(int32_t o, double v) override;
  void SetObjLensCenter(int32_t o, const Point& v) override;
  void SetObjSquash(int32_t o, double v) override;
  void SetObjLensFov(int32_t o, double v) override;
  void SetObjLensScale(int32_t o, double v) override;
  void SetObjLensAux(int32_t o, double v) override;
  void InitObjAdvParm(int32_t i, int32_t o) override;
  void SetObjAdvParmKey(int32_t i, int32_t o, int32_t frame, double v) override;
  void InitObjAnaDist(int32_t o) override;
  void SetObjAnaDistKey(int32_t o, int32_t frame, double v) override;
  void SetTrackerSel(int32_t t, bool on) override;
  void ClearTrackerSel() override;
  void SetTrkAxLock(int32_t t, int32_t bits) override;
  void SetTrkSeed(int32_t t, const Vector& v) override;
  void SetTrkLink(int32_t t, int32_t other) override;
  void SetTrkSolved(int32_t t, const Vector& v, int32_t isSolved) override;
  void SetTrkIndPathKey(int32_t t, int32_t frame, const Vector& v, int32_t flag) override;
  void ClearTrkIndPath(int32_t t) override;
  void SetTrkErr(int32_t t, double v) override;
  void SetTrkWantFar(int32_t t, int32_t v) override;
  void SetTrkGotFar(int32_t t, int32_t v) override;
  void SetTrkIsZWT(int32_t t, int32_t v) override;
  // Multiplies the weight keys inside the shot range of the tracker's object by the factor.
  void SetTrkWeightScale(int32_t t, double factor) override;
  // Replaces every key of stereo channel ch (0..5) by one key at frame 0.
  void SetStereoValue(int32_t ch, int32_t shot, double v) override;
  void FillObjPathFromKeys(int32_t o, int32_t doSeed, int32_t flags) override;
  void FillObjFovFromKeys(int32_t o, int32_t doSeed, int32_t flags) override;
  void UpdateZWTrackers(int32_t o) override;
  void SetStereoGeometry(int32_t shot, int32_t first, int32_t last, int32_t direction, int32_t store,
                         int32_t channels) override;

 private:
  bool AdvParmOk(int32_t i, int32_t o);
  // Writes an attribute of a row that exists.
  void PutInt(int32_t table, int32_t r, int32_t attr, int32_t v);
  void PutDouble(int32_t table, int32_t r, int32_t attr, double v);
};

// The run of a whole solve over the phase, with its options, summary and
// context; answers success. The default is SolveRun::Solve; tests may
// install another.
using CrankSolveFn = bool (*)(const SolveOptions& options, const SceneGroups& scene, SolveControl& control,
                              SolveSummary* summary, const SolveRunContext& context);
CrankSolveFn SetCrankSolveFn(CrankSolveFn f);
CrankSolveFn CurrentCrankSolveFn();

// One solve over the phase: the installed solve with the phase's options,
// its document's stop word and hooks; the summary goes to the document.
// Answers its success. The pass-through phase's Solve and the solver phase's Run.
bool RunPhaseSolve(PhaseNode& ph);

// Loads every object's solved path and trackers, optimises them and stores
// paths, fields of view, plain lens values, tracker positions and errors back
// through the Crank's phase, the log into the document (when given). Every object that takes part must be in a Refine
// mode; otherwise nothing is written and the answer is false (with a log line).
bool RefineOnly(Crank& crank, SceneDoc* doc);

// The phase over the regular scene that the tracking layer's zero-weighted
// re-solves use.
std::unique_ptr<SolveScene> MakePassThruPhase(SceneDoc& doc);

