// The scene exchange of scripts through the engine: the "ImportFBX" method
// reads the file with the FBX import, and says why when it cannot.
#pragma once

#include <cstdint>

#include "scripting/zvxsceneio.h"

class ExchangeSceneIoHooks : public ZvxSceneIoHooks {
 public:
  int32_t ImportFBX(SceneDoc& doc, const char* path, const char* options) override;
};

// Installs the engine's form (calls nest).
void InstallExchangeHooks();
void UninstallExchangeHooks();
