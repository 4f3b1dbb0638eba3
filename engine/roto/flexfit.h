// Fitting a flex to its curves: FLEX_COUNT points in the flex's parent
// space that, seen through each curve's solved camera at every usable
// frame, lie on that frame's curve while staying smooth, not stretching and
// meeting their start and end conditions. Damped Gauss-Newton steps over a
// block pentadiagonal normal system (3 x 3 blocks), solved in time linear in
// the point count. Writes FLEX_WAY and FLEX_ERR at the end, in the caller's
// undo group; runs on the calling thread.
#pragma once

#include <cstdint>

class SceneDoc;

// Fits one flex, or every flex in table order when flex < 0. A flex without
// curves is left as it is. Lens distortion is not undone yet: curves are
// taken as seen through a distortion-free lens.
void FitFlex(SceneDoc& doc, int32_t flex);
