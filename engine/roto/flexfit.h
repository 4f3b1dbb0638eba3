// Fitting a flex to its curves: FLEX_COUNT points in the flex's parent
// space that, seen through each curve's solved camera at every usable
// frame, lie on that frame's curve while staying smooth, not stretching and
// meeting their start and end conditions. Damped Gauss-Newton steps with
// the exact Jacobian of every term (a term depends on a point and its two
// neighbours through the tangent) over a block pentadiagonal normal system
// (3 x 3 blocks), solved in time linear in the point count. Writes FLEX_WAY and FLEX_ERR at the end, in the caller's
// undo group; runs on the calling thread.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "numeric/xform.h"

class SceneDoc;

// Fits one flex, or every flex in table order when flex < 0. A flex without
// curves is left as it is. The curves are undone from their cameras' lens
// distortion.
void FitFlex(SceneDoc& doc, int32_t flex);

// For checks: the fit's set-up for one flex, and its residuals at any shape.
// Positions are in the fit's units (parent space divided by the scale).
struct FlexTerm {
  int32_t point = 0;  // derivatives by points point - 1, point, point + 1
  double r = 0;
  double d[9] = {};
};
class FlexFitProbe {
 public:
  FlexFitProbe(SceneDoc& doc, int32_t flex);
  ~FlexFitProbe();
  bool Ok() const;                // the flex has curves
  std::vector<Vector> Start() const;  // the re-spaced starting shape
  double Scale() const;
  // Every residual in order, searched afresh (no closest-point cache).
  std::vector<FlexTerm> Terms(const std::vector<Vector>& P);
  // The problem as text for a peer: point count, weights, end targets and
  // modes, the starting shape, and per curve view and frame the projection,
  // camera pose, focal factor and polyline.
  void Write(std::ostream& out) const;

 private:
  struct Impl;
  Impl* impl_;
};
