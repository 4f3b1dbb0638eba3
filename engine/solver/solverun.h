// The run of one solve: the pre-solve checks, the stage plan and its stages,
// storing the solution, automatic placement and the post-solve steps
// (SolveRun::Solve and its parts), with the user-interface and later
// steps reached through hooks whose headless forms show nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "bundle/crank.h"

class SceneDoc;
class SolveRunHooks;

// What a run is given besides its options and its scene: the stop word and
// the hooks of the document it solves (null: the headless form).
struct SolveRunContext {
  std::atomic<int32_t>* stop = nullptr;
  SolveRunHooks* hooks = nullptr;
};

// One solve: the run owns the Crank, which holds the problem and its state,
// and adds the solver's stages over it (the checks, the stage plan, seeding,
// growth, scene size upkeep, storing and the post-solve steps).
class SolveRun {
 public:
  SolveRun(const SceneGroups& scene, SolveControl& control, std::atomic<int32_t>* stop,
           const SolveOptions& options = SolveOptions(), SolveRunHooks* hooks = nullptr);
  SolveRun(const SolveRun&) = delete;
  SolveRun& operator=(const SolveRun&) = delete;

  Crank crank;
  // What the run asks of its document; never null.
  SolveRunHooks& hooks;

  // Options in, summary out: a run over the scene with the options, solved
  // whole; fills *summary (when given). True when it ended with the stop
  // word 0 (the word is then reset).
  static bool Solve(const SolveOptions& options, const SceneGroups& scene, SolveControl& control,
                    SolveSummary* summary, const SolveRunContext& context = {});
  // The whole solve run of the problem loaded (solverun.cpp): checks, stage
  // plan and stages, storing, placement and the post steps; fills *summary.
  bool Run(SolveSummary* summary);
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

 private:
  bool RunWhole();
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

// What one run asks of the document it solves, bound to it by whoever
// starts the run: where the log goes, whether boxes may show, the dialog,
// the active object and the post-solve steps that work on the document.
// The headless form has no document: the lines stay in the Crank's log, the
// run is quiet and the document's steps do not run.
class SolveRunHooks {
 public:
  virtual ~SolveRunHooks() = default;
  // False: the run has no document; the log and the steps below are not used.
  virtual bool HasDocument() { return false; }
  // One line of the solver log.
  virtual void Log(const char* line) { (void)line; }
  // Whether message boxes must not show (batch or quiet mode).
  virtual bool Quiet() { return true; }
  // The dialog of the run, null for none.
  virtual SolveUiHook* Dialog() { return nullptr; }
  virtual void Warn(const char* caption, const char* text) { (void)caption, (void)text; }
  // An OK/Cancel question; true for OK.
  virtual bool AskOkCancel(const char* caption, const char* text) { return (void)caption, (void)text, true; }
  // The object whose trackers the run selects after it.
  virtual int32_t ActiveObject() { return 0; }
  // The lights whose position follows the trackers (locked lights).
  virtual std::vector<int32_t> LockedLights() { return {}; }
  // Solves light l's position from its trackers and stores it.
  virtual void SolveLight(int32_t l) { (void)l; }
  virtual int32_t FlexCount() { return 0; }
  virtual void SolveFlexes() {}
  // Flex f's name and RMS error (hpix).
  virtual std::string FlexName(int32_t f) { return (void)f, std::string(); }
  virtual double FlexError(int32_t f) { return (void)f, 0.0; }
  // Recomputes every mesh's texture; false when cancelled by the word.
  virtual bool ComputeTextures(std::atomic<int32_t>* cancel) { return (void)cancel, true; }
  // Solves the objects with individual trackers; their RMS error in hpix.
  virtual double SolveIndividualTrackers(Crank& c) { return (void)c, 0.0; }
  // The shot's open shutter in frames about each frame's time, from t0 to t1;
  // false when not known.
  virtual bool ShutterWindow(int32_t shot, double& t0, double& t1) { return (void)shot, (void)t0, (void)t1, false; }
};
// The headless hooks every run without a document shares.
SolveRunHooks& HeadlessSolveRunHooks();

// "%.1lf sec", "%lg:%04.1lf min:sec" or "%lg:%02.0lf:%04.1lf hr:min:sec".
std::string SolveElapsedText(double seconds);

