/*
 * Turns a null path into empty text, takes the file's stamp, then writes path and stamp as two
 * edits.
 */
#include "scene/vwmap.h"

#include <string>

#include "foundation/timers.h"
#include "scene/doc.h"
#include "scenedb/schema.h"
#include "scenedb/typededit.h"

void SetVertexWeightMapFile(SceneDoc& doc, int32_t o, const char* path) {
  if (!path) path = "";
  const std::string stamp = FileTimeStampText(path);
  ObjectEdit(doc, o).SetGeoHMapFile(path);
  ObjectEdit(doc, o).SetGeoHMapTime(stamp.c_str());
}
