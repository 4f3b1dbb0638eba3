#include "app/phaseui.h"

#include "phases/phaseops.h"
#include "viewmodel/viewhooks.h"
#include "views/camvu.h"

namespace {

class ProgramPhaseUi final : public PhaseUiHooks {
 public:
  void RedrawAll(SceneDoc& doc) override { CurrentViewHooks().RedrawAll(doc, 0); }
  void FlashViews(SceneDoc& doc) override { ::FlashViews(doc); }
};

ProgramPhaseUi g_phaseUi;

}  // namespace

void InstallPhaseUi() { SetPhaseUiHooks(&g_phaseUi); }
void UninstallPhaseUi() { SetPhaseUiHooks(nullptr); }
