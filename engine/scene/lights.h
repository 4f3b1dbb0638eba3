// Light rows: making a new light with every attribute at its default.
#pragma once

#include <cstdint>

class SceneDoc;

// Appends a light named "Light%02d" (the first free number) with a new
// identity, a point light (kind 0) at the origin, white, shown, exportable
// and casting shadows; answers its row. Runs inside the caller's undo group.
int32_t NewLight(SceneDoc& doc);
