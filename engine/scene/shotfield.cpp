/*
 * Turns a frame number into field 0 or 1, using the frame's lowest bit where SHOT_INTLC asks for
 * it.
 */
#include "scene/shotfield.h"

#include "scenedb/node.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typedrows.h"

int32_t FieldOfFrame(const SceneDb& db, int32_t shot, int32_t frame) {
  const int32_t mode = ShotRow(db, shot).Int(SHOT_INTLC, 0);
  switch (mode) {
    case 1: return frame & 1;
    // Frame 7 gives 1 in mode 1 and 0 here.
    case 2: return 1 - (frame & 1);
    case 4: return 1;
    default: return 0;  // 0, 3, and modes this build does not know
  }
}
