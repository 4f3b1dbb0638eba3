// Handle drags of the perspective view: the mouse ray of a client point, the
// closest point of an axis line to a ray, and the drag step the navigation
// machine calls for its move and rotate drag states.
#pragma once

#include <cstdint>

#include "numeric/xform.h"

class Perspect;

// The unit world direction of the ray from the view camera's origin through
// the client point (x, y), with the view's zoom, pan and pixel aspect.
Vector PerspMouseRay(const Perspect& v, int32_t x, int32_t y);
// The parameter t of the point P0 + t A (A unit) nearest the ray C + k D (D
// unit); false when the ray runs along the axis.
bool PerspAxisParameter(const Vector& P0, const Vector& A, const Vector& C, const Vector& D, double& t);
// The handle's axis (0 X, 1 Y, 2 Z) and its mesh row (-1: the current item's
// handle) from a handle id.
int32_t PerspHandleAxis(int32_t handle);
int32_t PerspHandleMeshRow(int32_t handle);
// Drag state 3 moves, 4 rotates.
void PerspHandleDragStep(Perspect& v, int32_t state, int32_t x, int32_t y, int32_t keys);
// Makes the navigation machine call PerspHandleDragStep.
void InstallPerspHandleDrags();
