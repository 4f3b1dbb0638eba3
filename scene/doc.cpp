#include "scene/doc.h"

#include "scene/newscene.h"
#include "scene/node.h"
#include "scene/prefs.h"
#include "scene/schema.h"

SceneDoc* AppDoc = nullptr;

namespace {

DocHooks headlessHooks;
DocHooks* installedHooks = nullptr;

}  // namespace

void DocHooks::StoreRoomsInScene(SceneDoc& doc) {
  if (doc.GetSafeType(A_SCENE, kSceneRooms) != DT_NOD) doc.MakeNode(A_SCENE, kSceneRooms);
  const int32_t old = doc.GetCount(A_SCENE, kSceneRooms);
  if (old > 0) doc.DeleteItems(old, A_SCENE, kSceneRooms, 0);
  int32_t n = 0;
  if (AppPrefs && AppPrefs->GetSafeType(kPrefRooms) == DT_NOD) {
    const int32_t count = AppPrefs->GetCount(kPrefRooms);
    for (int32_t i = 0; i < count; ++i) {
      if (AppPrefs->GetType(kPrefRooms, i) != DT_STR) continue;
      Str text;
      AppPrefs->GetString(text, kPrefRooms, i);
      doc.SetString(text.Text(), A_SCENE, kSceneRooms, n++);
    }
  }
  doc.SetInt(doc.currentRoom, A_SCENE, kSceneCurrentRoom);
}

DocHooks* SetDocHooks(DocHooks* hooks) {
  DocHooks* old = installedHooks;
  installedHooks = hooks;
  return old;
}

DocHooks& CurrentDocHooks() { return installedHooks ? *installedHooks : headlessHooks; }

void ComplainLocked() { CurrentDocHooks().ComplainLocked(); }
