#include "shell/aftersolve.h"

#include <string>

#include "foundation/str.h"
#include "prefs/prefids.h"
#include "scripting/scriptrun.h"
#include "solver/solverun.h"
#include "tracking/cleanup.h"

namespace {

// The clean-up runs on the camera (a full-automatic run with clean-up has only
// the one object) with the scene's clean-up settings, in the run's open undo
// group; the post-solve script is the one the preferences name.
class AfterSolveStepHooks final : public SolveStepHooks {
 public:
  explicit AfterSolveStepHooks(SolveStepHooks& below) : below_(below) {}
  double SolveIndividualTrackers(Crank& c) override { return below_.SolveIndividualTrackers(c); }
  void SolveFlexes(SceneDoc& doc) override { below_.SolveFlexes(doc); }
  bool ComputeTextures(SceneDoc& doc, std::atomic<int32_t>* cancel) override {
    return below_.ComputeTextures(doc, cancel);
  }
  std::string CleanUpTrackers(SceneDoc& doc) override {
    Str report;
    RunTrackerCleanup(doc, 0, report);
    return report.Text();
  }
  void RunPostSolveScript(SceneDoc& doc) override { RunScriptSetting(doc, PREF_postSolveScript); }

 private:
  SolveStepHooks& below_;
};

}  // namespace

SolveStepHooks& AfterSolveStepForm(SolveStepHooks& below) {
  // Made once over the first below (the program runs the batch table once).
  static AfterSolveStepHooks hooks(below);
  return hooks;
}
