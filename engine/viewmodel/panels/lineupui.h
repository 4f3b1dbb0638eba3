// Scene alignment from an object's checklines as the lens panel's "Align!"
// runs it: the run's state filled from the object, the views zoomed to fill
// and redrawn after each solution shown.
#pragma once

#include <cstdint>

#include "viewmodel/panels/lenspanel.h"

class SceneDoc;

// frame: the checkline frame (< 0: the current frame); fine: the finer
// starting grid (Ctrl and Shift); ask: step through the solutions (Ctrl).
// Answers 1 when a solution was accepted as the step "Align Scene".
int32_t AlignObjectToCheckLines(SceneDoc& doc, int32_t o, int32_t frame, bool fine, bool ask);

// The lens panels' hooks with "Align!" working: the batch form, and the base
// of the program's.
class SceneLensUiHooks : public LensUiHooks {
 public:
  bool AlignToCheckLines(SceneDoc& doc, int32_t o, int32_t frame, bool fine, bool ask) override;
};
