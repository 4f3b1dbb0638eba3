/*
 * Gives the phase code its redraws, tracker blinks, picked trackers and warnings through the
 * program's views.
 */
#include "app/phaseui.h"

#include "controls/control.h"
#include "phases/phaseops.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/base/viewhooks.h"
#include "views/camvu.h"
#include "foundation/hookform.h"

namespace {

class ProgramPhaseUi final : public PhaseUiHooks {
 public:
  explicit ProgramPhaseUi(ViewHooks& views) : views_(views) {}
  void RedrawAll(SceneDoc& doc) override { views_.RedrawAll(doc, 0); }
  void FlashViews(SceneDoc& doc, const std::vector<int32_t>& trackers) override {
    // FlashViews takes only the document, so the trackers must be in the UI state before the call.
    UiState(doc).flash_list = trackers;
    ::FlashViews(doc);
  }
  std::vector<int32_t> PickedTrackers(SceneDoc& doc) override { return CamPickedTrackers(doc); }
  void Warn(SceneDoc& doc, const char* text) override {
    (void)doc;
    // A mouse capture still held would keep clicks from reaching the box.
    if (GetCapture()) ReleaseCapture();
    MessageBoxA(AppMainWnd, text ? text : "", "Zentrovue", MB_OK | MB_ICONWARNING);
  }

 private:
  ViewHooks& views_;
};


}  // namespace

PhaseUiHooks& ProgramPhaseUiHooks(ViewHooks& views) { return HookFormOver<ProgramPhaseUi>(views); }
