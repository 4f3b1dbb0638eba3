// The camera path of the perspective views' generated scenes, at time t in
// frames of a 200-frame shot: looking along +Y from y = -60, turning and
// moving a little over the shot.
#pragma once

#include <cmath>

#include "numeric/xform.h"

inline Transform PerspScenePose(double t) {
  Transform base;
  base.SetRow(0, Vector(1, 0, 0));
  base.SetRow(1, Vector(0, 0, 1));
  base.SetRow(2, Vector(0, -1, 0));
  Transform turn;
  turn.RotFromAnglesZXY(Vector(0.1 * std::sin(t / 40.0), 0.3 * t / 200, 0.2 * std::cos(t / 50.0)));
  Transform pose = turn * base;
  pose.SetRow(3, Vector(3 * std::sin(t / 30.0), -60 + 0.1 * t, 4 + std::cos(t / 20.0)));
  return pose;
}
