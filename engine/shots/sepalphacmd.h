// The "+Alpha" command: picks (or clears) a shot's separate alpha sequence as
// one undoable step and reloads the shot.
#pragma once

#include <cstdint>

class SceneDoc;

// Whether the shot's only roto spline is the full-frame rectangle; the roto
// splines install the real test (without one: never).
using FullFrameSplineTest = bool (*)(SceneDoc& doc, int32_t shot);
FullFrameSplineTest SetFullFrameSplineTest(FullFrameSplineTest test);

// Asks for the alpha sequence of the shot (or whether to remove the present
// one); true when the shot changed.
bool SetSeparateAlpha(SceneDoc& doc, int32_t shot);
