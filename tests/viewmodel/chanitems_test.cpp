// The object rows of the channel tree on the document's current item: a row
// selected becomes the current item as the views see it (the tracker
// selection cleared), and deselecting a row leaves another current item alone.
#include <gtest/gtest.h>

#include <memory>

#include "channels/chobject.h"
#include "channels/chtree.h"
#include "support/trkscene.h"
#include "viewmodel/chanitems.h"
#include "viewmodel/thing.h"

namespace {

using namespace zv;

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

}  // namespace
