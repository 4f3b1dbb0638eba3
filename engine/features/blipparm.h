// Reading the shot's blip-detection settings (SHOT_BLIPAR) and the automatic-
// tracking profile of the shot's camera in the configuration table.
#pragma once

#include <cstdint>

#include "foundation/config.h"
#include "scene/doc.h"
#include "scene/objects.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

// Element e of SHOT_BLIPAR as a number; dflt when missing or not a number.
inline double BlipParmDouble(const SceneDoc& doc, int32_t shot, int32_t e, double dflt) {
  return ShotRow(doc, shot).BlipParm(e, dflt);
}
inline int32_t BlipParmInt(const SceneDoc& doc, int32_t shot, int32_t e, int32_t dflt) {
  const double v = BlipParmDouble(doc, shot, e, dflt);
  return v > 1e9 ? 1000000000 : v < -1e9 ? -1000000000 : static_cast<int32_t>(v);
}

// The configuration section of the shot's camera (OBJ_COCO), 0 when none.
inline uint32_t ShotConfigSection(const SceneDoc& doc, int32_t shot) {
  const int32_t cam = ShotCameraObject(doc, shot);
  return cam < 0 ? 0 : static_cast<uint32_t>(ObjectRow(doc, cam).CocoConfig());
}
inline int32_t ShotConfigInt(const SceneDoc& doc, int32_t shot, const char* key) {
  return ConfigGetInt(AppConfig, ShotConfigSection(doc, shot), ConfigTag(key));
}
inline double ShotConfigDouble(const SceneDoc& doc, int32_t shot, const char* key) {
  return ConfigGetDouble(AppConfig, ShotConfigSection(doc, shot), ConfigTag(key));
}
