// The Scene's import, export and image methods: mesh files, FBX and Alembic
// scenes, images, UV-map inversion, writer settings, colour maps, lens files,
// preprocessor presets and mesh textures.
#pragma once

#include <cstdint>

#include "foundation/tab.h"

struct ExporterRow;
class KdvInterp;
class KdvRef;
class SceneDoc;

// Runs the method when it is one of these; handled tells whether it was. The
// argument patterns of the methods that check them are the caller's.
KdvRef* ZvxSceneIoMethod(KdvInterp* interp, const char* name, Tab<KdvRef*>& args, int32_t line, bool& handled);
