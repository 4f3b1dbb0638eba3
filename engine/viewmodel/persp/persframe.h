// Framing the selection in the perspective view: the selection's box at a
// frame and the targets the animated "Frame On Selected" moves toward.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class Perspect;

// The box of what a framing brings into view, in world coordinates; empty
// while lo.x > hi.x. Selected trackers also keep their points.
struct PerspFrameBox {
  Vector lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
  std::vector<Vector> trackers;
  bool Empty() const { return lo.x > hi.x; }
  void Add(const Vector& p);
};
// The first source that applies: selected meshes, the current item's origin,
// the edit mesh's selected vertices or whole box, the selected trackers.
PerspFrameBox PerspSelectionBox(Perspect& v, int32_t frame);
// Every solved tracker point at the frame and every camera's solved positions
// over its shot's frames.
PerspFrameBox PerspSceneBox(Perspect& v, int32_t frame);

// The framing projection: x' = O c.x / w, y' = -O a c.y / w, w = -c.z, with
// c = p * placement^-1, O = 1 / tan(fov / 2), a = width / height.
struct PerspFrameProj {
  double x = 0, y = 0, w = 0;
};
PerspFrameProj PerspFrameProject(const Transform& placement, double fov, double aspect, const Vector& p);

// Where the free view's camera ends (the 2-D view of v is reset) and where a
// locked view's zoom and pan end; the view's own camera stays. False when
// the target cannot be computed.
bool PerspFrameTargetFree(Perspect& v, Transform& target);
bool PerspFrameTargetLocked(Perspect& v, double& zoom, Point& pan);
