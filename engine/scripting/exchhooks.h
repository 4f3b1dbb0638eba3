// The scene exchange of scripts through the engine: an importer of the
// exporter table ("ImportFBX") reads the file, and says why when it cannot.
#pragma once

#include <cstdint>

#include "scripting/zvxsceneio.h"

class ExchangeSceneIoHooks : public ZvxSceneIoHooks {
 public:
  int32_t Import(const ExporterRow& importer, SceneDoc& doc, const char* path, const char* options) override;
};
