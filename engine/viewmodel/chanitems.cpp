/*
 * Adapts the channel tree's row hooks to the document's current item; installing swaps in one
 * shared hook object and keeps the previous one, which uninstalling puts back.
 */
#include "viewmodel/chanitems.h"

#include <memory>

#include "viewmodel/thing.h"

namespace {
ThingChannelItemHooks gItems;
zv::ChannelItemHooks* gPrev = nullptr;
}  // namespace

bool ThingChannelItemHooks::IsCurrentObject(SceneDoc& doc, int32_t o) {
  // No current item, or one of another kind, gives false even when its index equals o.
  std::unique_ptr<Thing> cur(CurrentThing(doc));
  return cur && (cur->Kind() == TK_CAMERA || cur->Kind() == TK_MOVOBJ) && cur->Index() == o;
}

void ThingChannelItemHooks::SetCurrentObject(SceneDoc& doc, int32_t o, bool camera) {
  const ObjThing item(doc, o, camera ? 0 : 1);
  SetCurrentThing(doc, &item);
}

void ThingChannelItemHooks::ClearCurrent(SceneDoc& doc) { ClearCurrentThing(doc); }

void InstallChannelItemHooks() { gPrev = zv::SetChannelItemHooks(&gItems); }
void UninstallChannelItemHooks() { zv::SetChannelItemHooks(gPrev); }
