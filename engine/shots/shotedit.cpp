/*
 * Edits a shot's image name and reference aspect with undo, and checks its cached frames for
 * staleness.
 */
#include "shots/shotedit.h"

#include "scene/doc.h"
#include "scene/newshot.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/typededit.h"
#include "scenedb/typedrows.h"
#include "shots/shotaxs.h"
#include "shots/shotcache.h"

void SetShotImageName(SceneDoc& doc, int32_t shot, const char* name) {
  // Undo runs backwards, so this entry is reached after the old name is back.
  doc.PutUndo(new UndoReloadShots(&doc, 0));
  ShotEdit(doc, shot).SetName(name ? name : "");
  doc.PutUndo(new UndoReloadShots(&doc, 1));
}

double ShotRefAspect(const SceneDoc& doc, int32_t shot) {
  return ShotRow(doc, shot).RefAspect();
}

void SetShotRefAspect(SceneDoc& doc, int32_t shot, double aspect) { ShotEdit(doc, shot).SetRefAspect(aspect); }

int32_t ValidateShotFrames(SceneDoc& doc, int32_t shot, bool remove) {
  // The table is made on first use; while it is empty the count is 0.
  const int32_t n = FlushShotStaleFrames(DocShotCacheTable(doc), shot, remove);
  if (remove) FlushMeshCaches(doc);
  return n;
}
