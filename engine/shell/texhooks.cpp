#include "shell/texhooks.h"

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "solver/solverun.h"
#include "texture/mtgextract.h"
#include "texture/texjob.h"

namespace {

// The solver's later steps with textures recomputed; the others are the
// hooks installed before.
class TextureSolveStepHooks : public SolveStepHooks {
 public:
  double SolveIndividualTrackers(Crank& c) override { return prev->SolveIndividualTrackers(c); }
  void SolveFlexes(SceneDoc& doc) override { prev->SolveFlexes(doc); }
  // Every mesh that creates a texture, on the solver's thread.
  bool ComputeTextures(SceneDoc& doc, std::atomic<int32_t>* cancel) override {
    return zv::ComputeMeshTexture(doc, -1, cancel, nullptr) != 0 && !(cancel && cancel->load() != 0);
  }
  std::string CleanUpTrackers(SceneDoc& doc) override { return prev->CleanUpTrackers(doc); }
  void RunPostSolveScript(SceneDoc& doc) override { prev->RunPostSolveScript(doc); }
  SolveStepHooks* prev = nullptr;
};

TextureSolveStepHooks gSteps;
int gInstalls = 0;

}  // namespace

void InstallTextureHooks() {
  if (gInstalls++ > 0) return;
  gSteps.prev = &CurrentSolveStepHooks();
  SetSolveStepHooks(&gSteps);
  RegisterMenuCommand(IDM_EDIT_UPDTXTR, [](SceneDoc& doc, int32_t) { zv::RunTextureExtraction(doc, -1); });
}

void UninstallTextureHooks() {
  if (gInstalls == 0 || --gInstalls > 0) return;
  RegisterMenuCommand(IDM_EDIT_UPDTXTR, nullptr);
  SetSolveStepHooks(gSteps.prev);
}
