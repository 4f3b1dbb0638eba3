// The perspective view's grid commands: the fixed planes, the camera plane,
// the custom grid and its fit to the selection, the grids that hang on a
// moving object or copy a mesh's placement, and the move of the scene that
// makes the shown grid the floor.
#pragma once

#include <cstdint>
#include <vector>

#include "numeric/xform.h"

class Perspect;

// The ids the grid commands take (the view's command table routes them here).
const std::vector<int32_t>& PerspGridCommandIds();
// Runs one of those ids; false for another id.
bool PerspGridCommand(Perspect& v, int32_t id, int32_t code);

// The fixed rotation of an object grid kind 8..13 (rows X, Y, Z = normal;
// origin 0); the identity for another kind.
Transform PerspObjectGridRotation(int32_t kind);

// A plane through points: three give their exact plane; more are fitted by
// random sample consensus with a tolerance of 0.04 (wide) or 0.02 times the
// points' spread as seen from the eye, then refined by least squares over the
// inliers. normal is a unit vector, d its offset (normal . p = d on the plane),
// inlier one flag per point. False for fewer than three points or a
// degenerate set.
bool FitPlaneRansac(const std::vector<Vector>& points, Vector& normal, double& d, std::vector<uint8_t>& inlier,
                    const Vector& eye, bool wide);
