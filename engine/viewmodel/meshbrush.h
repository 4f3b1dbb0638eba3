// The perspective view's mesh cutting tools: the lightsaber lasso deletes
// every face with a corner whose projection falls inside the lasso, through
// the whole mesh, and the vertices left unused at the release.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/parallel.h"
#include "numeric/xform.h"
#include "viewmodel/perspview.h"

class PEMVBuffer;

// "Lightsaber deletion": one undo step for the whole lasso; a click deletes
// nothing. Shift-click selects another mesh (or clears the selection).
class LightsaberLassoPMode final : public PerspectMode {
 public:
  LightsaberLassoPMode();
  ~LightsaberLassoPMode();
  const char* Name() override { return "Lightsaber deletion"; }
  int32_t HidesCursor(Perspect&) override { return 1; }
  int32_t ButtonDown(Perspect& v, Thing* picked, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t ButtonUp(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  int32_t Drag(Perspect& v, int32_t x, int32_t y, int32_t keys, int32_t alt) override;
  void Cancel(Perspect& v) override;
  void Timer(Perspect&, int32_t) override {}
  int32_t MouseWheel(Perspect&, int32_t, int32_t, int32_t) override { return 0; }

  int32_t mesh = -1;
  std::vector<Point> lasso;  // client pixels
  std::unique_ptr<PEMVBuffer> projCache;
  ParallelTaskPool* pool = nullptr;  // null: the process-wide one
  int32_t undo = 0;
};
