// The object rows of the channel tree on the document's current item: a row
// selected becomes the current item as the views see it (the tracker
// selection cleared), and deselecting a row leaves another current item alone;
// light and mesh rows alike.
#include <gtest/gtest.h>

#include <memory>

#include "channels/chitems.h"
#include "channels/chobject.h"
#include "channels/chtree.h"
#include "mesh/meshaxs.h"
#include "support/trkscene.h"
#include "tracking/lights.h"
#include "viewmodel/base/chanitems.h"
#include "viewmodel/base/thing.h"

namespace {

using namespace zv;

// The handle form as the batch table installs it, the earlier hooks put back after.
ThingChannelItemHooks gItems;
ChannelItemHooks* gPrev = nullptr;
void InstallChannelItemHooks() { gPrev = SetChannelItemHooks(&gItems); }
void UninstallChannelItemHooks() { SetChannelItemHooks(gPrev); }

TEST(ChannelItems, ObjectRowsSelectTheCurrentItem) {
  TrkScene S(20);
  SceneDoc& doc = S.doc;
  const int32_t moving = S.AddMoving();
  const int32_t t = S.AddTracker();
  InstallChannelItemHooks();
  {
    ChannelContext ctx(&doc);
    ChannelRoot root(&ctx);
    ChannelNode* camRow = root.Child(CHFORK_OBJECTS)->Child(S.camera);
    ChannelNode* movRow = root.Child(CHFORK_OBJECTS)->Child(moving);
    S.Fill([&] { S.axs().SetTrkSelected(t, true); });
    S.Fill([&] { movRow->Select(true, false); });
    EXPECT_FALSE(S.axs().IsTrkSelected(t));
    std::unique_ptr<Thing> cur(CurrentThing(doc));
    ASSERT_TRUE(cur);
    EXPECT_EQ(cur->Kind(), TK_MOVOBJ);
    EXPECT_EQ(cur->Index(), moving);
    EXPECT_TRUE(movRow->IsSelected());
    EXPECT_FALSE(camRow->IsSelected());
    // Deselecting the camera row keeps the object current; the object's row clears it.
    S.Fill([&] { camRow->Select(false, false); });
    EXPECT_TRUE(movRow->IsSelected());
    S.Fill([&] { root.DeselectTree(); });
    EXPECT_FALSE(movRow->IsSelected());
    cur.reset(CurrentThing(doc));
    EXPECT_FALSE(cur);
    // A selected tracker is the current item: no object row is selected.
    S.Fill([&] { camRow->Select(true, false); });
    EXPECT_TRUE(camRow->IsSelected());
    S.Fill([&] { S.axs().SetTrkSelected(t, true); });
    EXPECT_FALSE(camRow->IsSelected());
  }
  UninstallChannelItemHooks();
  EXPECT_EQ(typeid(CurrentChannelItemHooks()), typeid(ChannelItemHooks));
}

TEST(ChannelItems, LightAndMeshRowsOnTheCurrentItem) {
  TrkScene S(20);
  SceneDoc& doc = S.doc;
  int32_t a = -1, b = -1, m = -1;
  S.Fill([&] {
    a = LiteAxs(doc).NewLight();
    b = LiteAxs(doc).NewLight();
    m = NewMesh(doc);
  });
  InstallChannelItemHooks();
  {
    ChannelContext ctx(&doc);
    ChannelRoot root(&ctx);
    ChannelNode* rowA = root.Child(CHFORK_LIGHTS)->Child(a);
    ChannelNode* rowB = root.Child(CHFORK_LIGHTS)->Child(b);
    ChannelNode* mesh = root.Child(CHFORK_MESHES)->Child(m);
    S.Fill([&] { rowB->Select(true, false); });
    std::unique_ptr<Thing> cur(CurrentThing(doc));
    ASSERT_TRUE(cur);
    EXPECT_EQ(cur->Kind(), TK_LIGHT);
    EXPECT_EQ(cur->LightIndex(), b);
    EXPECT_LT(cur->PartIndex(), 0);
    EXPECT_TRUE(rowB->IsSelected());
    EXPECT_FALSE(rowA->IsSelected());
    // Deselecting another row keeps the light current; its own row clears it.
    S.Fill([&] { rowA->Select(false, false); });
    S.Fill([&] { mesh->Select(false, false); });
    EXPECT_TRUE(rowB->IsSelected());
    S.Fill([&] { rowB->Select(false, false); });
    cur.reset(CurrentThing(doc));
    EXPECT_FALSE(cur);
    // A mesh that is the current item is cleared by its own row's deselection.
    const MeshThing item(doc, m);
    S.Fill([&] { SetCurrentThing(doc, &item); });
    EXPECT_TRUE(CurrentChannelItemHooks().IsCurrentMesh(doc, m));
    S.Fill([&] { rowA->Select(false, false); });
    EXPECT_TRUE(CurrentChannelItemHooks().IsCurrentMesh(doc, m));
    S.Fill([&] { mesh->Select(false, false); });
    EXPECT_FALSE(CurrentChannelItemHooks().IsCurrentMesh(doc, m));
  }
  UninstallChannelItemHooks();
}

}  // namespace
