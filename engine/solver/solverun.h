// The run of one solve: the pre-solve checks, the stage plan and its stages,
// storing the solution, automatic placement and the post-solve steps
// (SolveRun::Solve and its parts), with the user-interface and later
// steps reached through hooks whose headless forms show nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "bundle/crank.h"

class SceneDoc;

// One solve: the run owns the Crank, which holds the problem and its state,
// and adds the solver's stages over it (the checks, the stage plan, seeding,
// growth, scene size upkeep, storing and the post-solve steps).
class SolveRun {
 public:
  SolveRun(SolveScene* phase, std::atomic<int32_t>* stop, const SolveOptions& options = SolveOptions())
      : crank(phase, stop, options) {}
  SolveRun(const SolveRun&) = delete;
  SolveRun& operator=(const SolveRun&) = delete;

  Crank crank;

  // The whole solve run (solverun.cpp): checks, stage
  // plan and stages, storing, placement and the post steps; true when it
  // ended with the stop word 0 (the word is then reset).
  bool Solve();
  bool CheckConstraints();
  bool CheckStereoPair(int32_t objRow);
  // 1 when the plan is complete and ordered, 0 when link ordering did not settle.
  int32_t PlanStages(std::vector<std::unique_ptr<CrankStage>>& plan);
  int32_t RunStages(std::vector<std::unique_ptr<CrankStage>>& plan);
  int32_t RunStage(CrankStage& stage);
  void StoreSolution();
  int32_t StoreObject(int32_t objRow);
  int32_t SolveExtraTrackers();
  int32_t SolveLightsFlexesTextures();
  int32_t SelectAfterSolve();
  // A run kept open between passes (crankops.cpp): solver parameters
  // to poses and back (object -1 all, frame -1 every valid one), an object's
  // stored solution read again, the solution written into the scene (after
  // the caller cleared the old one) and the post-solve updates.
  void ParamsToPoses(int32_t objRow, int32_t frameIdx);
  void PosesToParams(int32_t objRow, int32_t frameIdx);
  void ReloadObject(int32_t objRow);
  void WriteSolution();
  void PostSolveUpdates();
  // The caption of the run's dialog (through uiHook).
  void Caption(const char* text);

  // Seeding (seed.cpp): every object of the stage gets its first
  // estimate by its mode, then the solution grows over the shot.
  bool CreateInitialSolution();
  // 1 seeded (or nothing to seed), 0 failed.
  int32_t SeedObject(int32_t objRow);
  // -1 when started from the seed points at the best frame, else the number
  // of seed trackers found there.
  int32_t ChooseSeedFrame(int32_t objRow);
  // Freedom bits (1 size, 2 orientation, 4 position) the constraints leave
  // for frame indexes f1 and f2; also in *result.
  int32_t ConstraintFreedom(int32_t objRow, int32_t f1, int32_t f2, int32_t* result);
  // Nodal-pan estimate of a camera; false when it failed.
  bool TripodEstimate(int32_t objRow);
  // A message box through the user-interface hook; headless, the quiet-mode
  // answer (acknowledged) and the text in the log.
  int32_t ShowMessage(int32_t kind, const std::string& caption, const std::string& text);

  // Scene size and stereo scale upkeep (scenesize.cpp).
  void UpdateSceneSize(int32_t o);
  int32_t ScaleStereoCameras(int32_t o);
  int32_t ScaleStereoObjects(int32_t o);
  // Solution growth (grow.cpp).
  int32_t AddFrames(int32_t o, int32_t pass, bool focalSettled);
  bool FindSolvedSpan(int32_t o, int32_t seed, int32_t* lo, int32_t* hi);
  int32_t AddFramesDirection(int32_t o, int32_t from, int32_t dir, int32_t pass, bool focalSettled, bool flipHold,
                             int32_t& budget);
  int32_t AddSurveyFrames(int32_t o, int32_t pass, bool focalSettled);
  int32_t BestMatchFrame(int32_t o, int32_t f, bool tripod);
  int32_t AddTrackers(int32_t o, int32_t pass);
};

// What a run asks of the user interface beyond the progress bar: message
// boxes. The headless form answers as quiet mode does.
class SolveAskHooks {
 public:
  virtual ~SolveAskHooks() = default;
  // A warning box (caption, text).
  virtual void Warn(const char* caption, const char* text) { (void)caption, (void)text; }
  // An OK/Cancel question; true for OK.
  virtual bool AskOkCancel(const char* caption, const char* text) {
    (void)caption, (void)text;
    return true;
  }
};
SolveAskHooks* SetSolveAskHooks(SolveAskHooks* hooks);
SolveAskHooks& CurrentSolveAskHooks();

// Steps of other subsystems that follow a solve; the headless forms do nothing.
class SolveStepHooks {
 public:
  virtual ~SolveStepHooks() = default;
  // Solves the objects with individual trackers; their RMS error in hpix.
  virtual double SolveIndividualTrackers(Crank& c) { return (void)c, 0.0; }
  virtual void SolveFlexes(SceneDoc& doc) { (void)doc; }
  // Recomputes every mesh's texture; false when cancelled by the word.
  virtual bool ComputeTextures(SceneDoc& doc, std::atomic<int32_t>* cancel) { return (void)doc, (void)cancel, true; }
  // The tracker clean-up of a full-automatic run; its report text.
  virtual std::string CleanUpTrackers(SceneDoc& doc) { return (void)doc, std::string(); }
  // The post-solve script of the preferences, after a successful run.
  virtual void RunPostSolveScript(SceneDoc& doc) { (void)doc; }
};
SolveStepHooks* SetSolveStepHooks(SolveStepHooks* hooks);
SolveStepHooks& CurrentSolveStepHooks();

// The dialog's hook of the run in progress (null: none); a Crank that solves
// takes it when it has none of its own.
SolveUiHook* SetRunSolveUiHook(SolveUiHook* hook);
SolveUiHook* CurrentRunSolveUiHook();

// "%.1lf sec", "%lg:%04.1lf min:sec" or "%lg:%02.0lf:%04.1lf hr:min:sec".
std::string SolveElapsedText(double seconds);

// Whether a solve may show message boxes (not in batch or quiet mode).
bool SolveIsQuiet(const Crank& c);
