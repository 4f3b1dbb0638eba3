/*
 * Replaces a plain number or an empty slot of a preset row by a key list with a single key, and
 * changes nothing otherwise.
 */
#include "scene/prepsetkey.h"

#include "foundation/crash.h"
#include "scenedb/genkey.h"
#include "scenedb/node.h"
#include "scenedb/scene.h"
#include "scenedb/schema.h"

int32_t KeyPrepsetValue(SceneDb& db, int32_t preset, int32_t attribute) {
  const int32_t sty = db.GetSafeType(A_PREPSET, preset, attribute);
  if (sty == DT_LIS) return 0;
  ZV_ASSERT_TEXT(sty == DT_DBL || sty == DT_LIS || sty == DT_NUL, "sty == DT_DBL || sty == DT_LIS || sty == DT_NUL");
  // Another type is left as it is: turning it into keys would lose it.
  if (sty != DT_DBL && sty != DT_NUL) return 0;
  // The number is read before MakeList takes over its slot; 2.5 ends up as the first component of
  // key 0.
  const double v = sty == DT_DBL ? db.GetDouble(A_PREPSET, preset, attribute) : 0.0;
  const GenKey dflt{{0, 0, 0}, 0, kBreakKey};
  db.MakeList(DT_GENKEY, &dflt, 32, A_PREPSET, preset, attribute);
  const GenKey key{{v, 0, 0}, 0, kBreakKey};
  db.SetValue(DT_GENKEY, &key, 32, A_PREPSET, preset, attribute, 0);
  return 1;
}
