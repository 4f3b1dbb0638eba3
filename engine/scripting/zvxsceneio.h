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

// What is not in the program yet answers through here. The base is the
// headless form: a status-line note and the failure answer.
class ZvxSceneIoHooks {
 public:
  virtual ~ZvxSceneIoHooks() = default;
  // Runs an importer of the exporter table: 1 when the file was read into
  // the scene, 0 otherwise.
  virtual int32_t Import(const ExporterRow& importer, SceneDoc& doc, const char* path, const char* options);
};
ZvxSceneIoHooks* SetZvxSceneIoHooks(ZvxSceneIoHooks* hooks);
ZvxSceneIoHooks& CurrentZvxSceneIoHooks();

// Runs the method when it is one of these; handled tells whether it was. The
// argument patterns of the methods that check them are the caller's.
KdvRef* ZvxSceneIoMethod(KdvInterp* interp, const char* name, Tab<KdvRef*>& args, int32_t line, bool& handled);
