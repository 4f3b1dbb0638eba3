// The run of one solve over a Crank: the pre-solve checks, the stage plan and
// its stages, storing the solution, automatic placement and the post-solve
// steps (Crank::Solve and its parts), with the user-interface and later
// steps reached through hooks whose headless forms show nothing.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "bundle/crank.h"

class SceneDoc;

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
