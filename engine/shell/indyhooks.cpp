/*
 * Puts one form over the current solver steps: it solves the individual trackers itself and passes
 * the other steps to the form found at install. Calls are counted, and the last uninstall puts
 * that form back.
 */
#include "shell/indyhooks.h"

#include <string>

#include "bundle/crank.h"
#include "solver/indytrk.h"
#include "solver/solverun.h"

namespace {

// The solver's later steps with the individual trackers solved; the others
// are the hooks installed before.
class IndySolveStepHooks final : public SolveStepHooks {
 public:
  double SolveIndividualTrackers(Crank& c) override {
    // The line goes in as an argument of %s, so a percent sign in it is not read as a format.
    IndyContext ctx(c.phase, {}, [&c](const std::string& line) { c.Printf("%s", line.c_str()); });
    return ::SolveIndividualTrackers(ctx);
  }
  void SolveFlexes(SceneDoc& doc) override { prev->SolveFlexes(doc); }
  bool ComputeTextures(SceneDoc& doc, std::atomic<int32_t>* cancel) override {
    return prev->ComputeTextures(doc, cancel);
  }
  std::string CleanUpTrackers(SceneDoc& doc) override { return prev->CleanUpTrackers(doc); }
  void RunPostSolveScript(SceneDoc& doc) override { prev->RunPostSolveScript(doc); }
  SolveStepHooks* prev = nullptr;
};

IndySolveStepHooks gSteps;
int gInstalls = 0;

}  // namespace

void InstallIndyHooks() {
  if (gInstalls++ > 0) return;
  gSteps.prev = &CurrentSolveStepHooks();
  SetSolveStepHooks(&gSteps);
}

void UninstallIndyHooks() {
  if (gInstalls == 0 || --gInstalls > 0) return;
  SetSolveStepHooks(gSteps.prev);
}
