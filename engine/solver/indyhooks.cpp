#include "solver/indyhooks.h"

#include <string>

#include "bundle/crank.h"
#include "solver/indytrk.h"
#include "solver/solverun.h"

namespace {

// The solver's later steps with the individual trackers solved; the others
// are the hooks below.
class IndySolveStepHooks final : public SolveStepHooks {
 public:
  explicit IndySolveStepHooks(SolveStepHooks& below) : below_(below) {}
  double SolveIndividualTrackers(Crank& c) override {
    const SceneGroups& g = c.scene;
    IndyContext ctx({g.shots, g.objects, g.paths, g.lenses, g.trackers, g.trackerStore}, {},
                    [&c](const std::string& line) { c.Printf("%s", line.c_str()); });
    return ::SolveIndividualTrackers(ctx);
  }
  void SolveFlexes(SceneDoc& doc) override { below_.SolveFlexes(doc); }
  bool ComputeTextures(SceneDoc& doc, std::atomic<int32_t>* cancel) override {
    return below_.ComputeTextures(doc, cancel);
  }
  std::string CleanUpTrackers(SceneDoc& doc) override { return below_.CleanUpTrackers(doc); }
  void RunPostSolveScript(SceneDoc& doc) override { below_.RunPostSolveScript(doc); }

 private:
  SolveStepHooks& below_;
};

}  // namespace

SolveStepHooks& IndySolveStepForm(SolveStepHooks& below) {
  // Made once over the first below (the program runs the batch table once).
  static IndySolveStepHooks hooks(below);
  return hooks;
}
