// Scene alignment from an object's checklines as the lens panel's "Align!"
// runs it: the run's state filled from the object, the views zoomed to fill
// and redrawn after each solution shown.
#pragma once

#include <cstdint>

#include "viewmodel/panels/lenspanel.h"

class MenuHooks;
class SceneDoc;

// frame: the checkline frame (< 0: the current frame); fine: the finer
// starting grid (Ctrl and Shift); ask: step through the solutions (Ctrl).
// Answers 1 when a solution was accepted as the step "Align Scene". The views
// redraw through menu.
int32_t AlignObjectToCheckLines(SceneDoc& doc, MenuHooks& menu, int32_t o, int32_t frame, bool fine, bool ask);

// The lens panels' hooks with "Align!" working, redrawing through the menu
// form it is made with: the batch form, and the one the program's wraps.
class SceneLensUiHooks : public LensUiHooks {
 public:
  explicit SceneLensUiHooks(MenuHooks& menu) : menu_(menu) {}
  bool AlignToCheckLines(SceneDoc& doc, int32_t o, int32_t frame, bool fine, bool ask) override;

 private:
  MenuHooks& menu_;
};
