#include "scene/vwmap.h"

#include <string>

#include "foundation/timers.h"
#include "scene/doc.h"
#include "scenedb/schema.h"

void SetVertexWeightMapFile(SceneDoc& doc, int32_t o, const char* path) {
  if (!path) path = "";
  const std::string stamp = FileTimeStampText(path);
  doc.SetString(path, A_OBJECT, o, OBJ_VWMAP_FILE);
  doc.SetString(stamp.c_str(), A_OBJECT, o, OBJ_VWMAP_STAMP);
}
