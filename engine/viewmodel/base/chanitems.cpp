/*
 * Connects the channel tree to the document's current item. Queries fetch that item as a handle
 * they own and free on return, and answer false when there is none; setters build a handle for the
 * row and pass it on.
 */
#include "viewmodel/base/chanitems.h"

#include <memory>

#include "viewmodel/base/thing.h"

bool ThingChannelItemHooks::IsCurrentObject(SceneDoc& doc, int32_t o) {
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  return cur && (cur->Kind() == TK_CAMERA || cur->Kind() == TK_MOVOBJ) && cur->Index() == o;
}

void ThingChannelItemHooks::SetCurrentObject(SceneDoc& doc, int32_t o, bool camera) {
  const ObjThing item(doc, o, camera ? 0 : 1);
  SetCurrentThing(doc, &item);
}

void ThingChannelItemHooks::ClearCurrent(SceneDoc& doc) { ClearCurrentThing(doc); }

bool ThingChannelItemHooks::IsCurrentMesh(SceneDoc& doc, int32_t m) {
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  int32_t mesh = -1;
  return cur && cur->Kind() == TK_MESH && *cur->MeshIndex(&mesh) == m;
}

bool ThingChannelItemHooks::IsCurrentLight(SceneDoc& doc, int32_t l) {
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  // A negative part index stands for the light as a whole, as with the -1 given to Make below.
  return cur && cur->Kind() == TK_LIGHT && cur->LightIndex() == l && cur->PartIndex() < 0;
}

void ThingChannelItemHooks::SetCurrentLight(SceneDoc& doc, int32_t l) {
  std::unique_ptr<LightThing> item(LightThing::Make(doc, l, -1));
  if (item) SetCurrentThing(doc, item.get());
}

