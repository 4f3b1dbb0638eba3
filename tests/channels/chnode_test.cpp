// The node interface's base behaviour: lazy children, tri-state toggles over
// own channels and children, the per-view display settings kept as scratch
// annotations on the scene, selected keys, frame ranges, the kind table and
// the channel-id registry.
#include "channels/chnode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "channels/chtree.h"
#include "prefs/prefs.h"
#include "scenedb/node.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/expect_assert.h"
#include "support/trkscene.h"

namespace {

using namespace zv;

// A node with n channels over the tracker table's node (or none), present
// as the mask says, children made on demand.
class TestNode : public ChannelNode {
 public:
  // The address switch decides whether display settings can be kept at all: GetAddress refuses
  // without it, and the drawn, included, expanded and colour settings then stay at their defaults.
  TestNode(ChannelContext* ctx, int32_t channels, bool address, int32_t kids = 0)
      : ChannelNode(ctx), nch(channels), addr(address), nkids(kids) {}
  void GetName(Str& out) override { out.Assign(name); }
  int32_t Flags() override { return flags; }
  bool IsSelected() override { return selected; }
  // On refusal the outputs are left untouched, so a caller may read them only after a true answer.
  // The fourth output is not written on either path.
  bool GetAddress(int32_t* code, int32_t*table, int32_t* row, int32_t*) override {
    if (!addr) return false;
    *code = addrCode;
    *table = A_TRACKER;
    *row = addrRow;
    return true;
  }
  int32_t NumChildren() override { return nkids; }
  // Counts each call, including one that hands back null, so a test can tell a child being made
  // from a kept child being returned again.
  ChannelNode* MakeChild(int32_t i) override {
    ++made;
    if (kidMaker) return kidMaker(i);
    return nullptr;
  }
  int32_t NumChannels() override { return nch; }
  // The mask has 32 bits and the channel number is wrapped into it, so channel 33 reads the same
  // bit as channel 1.
  bool IsChannelPresent(int32_t c) override { return ((present >> (c & 31)) & 1) != 0; }
  int32_t GetShot() override { return shot; }

  int32_t nch;
  bool addr;
  int32_t nkids;
  int32_t flags = 0;
  bool selected = false;
  // The code goes into the id under which display settings are stored. With row -1 the settings
  // sit on the tracker table's node itself, so two test nodes with equal codes would share one set
  // of settings; tests that need separate settings give each node its own code.
  int32_t addrCode = kChanCodeNone, addrRow = -1;
  uint32_t present = 0xFFFFFFFFu;
  int32_t shot = -1;
  int32_t made = 0;
  const char* name = "n";
  // The tests hand back nodes made with new and never delete them themselves; Child() links such a
  // node to its parent and keeps it in the children table.
  std::function<ChannelNode*(int32_t)> kidMaker;
};

class ChannelNodeTest : public ::testing::Test {
 protected:
  // The order of these three members matters: doc refers into scene and ctx takes the address of
  // doc, and members are built in the order they are declared.
  TrkScene scene{50};
  SceneDoc& doc = scene.doc;
  ChannelContext ctx{&doc};
};

TEST_F(ChannelNodeTest, NodeWithoutChannelsOrChildren) {
  TestNode n(&ctx, 0, true);
  EXPECT_EQ(n.NumChannels(), 0);
  // With no channel or child to count, the tri-state answers 0 (off) rather than 1 or the mixed
  // -1.
  EXPECT_EQ(n.DrawnState(0), 0);
  Tab<FrameList*> lists;
  EXPECT_EQ(n.GetKeyFrames(0, 49, lists), 0);
  EXPECT_EQ(lists.Count(), 0);
  EXPECT_TRUE(n.IsLeaf());
  Str s;
  n.ChannelName(3, s);
  EXPECT_STREQ(s.Text(), "???");
  n.GetTags(s);
  EXPECT_STREQ(s.Text(), "");
  EXPECT_EQ(n.SetName("x"), -1);
  EXPECT_EQ(n.Delete(), 0);
  EXPECT_EQ(n.GetKeyType(0, 5), -1);
  EXPECT_EQ(n.FrameStatusColor(5), -1);
  EXPECT_EQ(n.SummaryChannel(), -1);
  EXPECT_EQ(n.ChannelColorIndex(0), 129);
  ChannelNode* r = nullptr;
  int32_t rc = -1;
  // The base node resolves a channel to itself, with the number unchanged. A node that shows
  // another node's channels overrides this, as the velocity node of an object does.
  EXPECT_TRUE(n.ResolveChannel(4, r, rc));
  EXPECT_EQ(r, &n);
  EXPECT_EQ(rc, 4);
  ChannelRef ref;
  // Code, table and row come from GetAddress; the attribute stays -1 because the base class knows
  // no stored attribute behind a channel. The channel number is passed on without a check against
  // the count, here 7 on a node with none.
  EXPECT_EQ(n.GetChannelRef(7, ref), kChanCodeNone);
  EXPECT_EQ(ref.table, A_TRACKER);
  EXPECT_EQ(ref.row, -1);
  EXPECT_EQ(ref.attribute, -1);
  EXPECT_EQ(ref.channel, 7);
}

TEST_F(ChannelNodeTest, ChildPastTheTableGrowsWithNullsAndMakesOnlyThatChild) {
  TestNode n(&ctx, 0, false, 6);
  n.kidMaker = [&](int32_t) { return new TestNode(&ctx, 0, false); };
  ChannelNode* c = n.Child(4);
  ASSERT_NE(c, nullptr);
  // The table grows to index + 1 = 5 entries, not to the 6 children the node reports, so code that
  // walks it must expect both null entries and a short table.
  EXPECT_EQ(n.children.Count(), 5);
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(n.children[i], nullptr);
  EXPECT_EQ(n.made, 1);
  EXPECT_EQ(c->parent, &n);
  EXPECT_EQ(c->index, 4);
  EXPECT_EQ(n.Child(4), c);  // kept
  EXPECT_EQ(n.made, 1);
  // The index is compared as unsigned, so -1 becomes a huge number and a single test catches both
  // ends of the range.
  EXPECT_ZV_ASSERT(n.Child(-1), "(unsigned int)idx < (unsigned int)cnt");
}

TEST_F(ChannelNodeTest, DrawnAndIncludedTriState) {
  // Own channels all drawn, one child in the mixed state: -1, not 1.
  TestNode n(&ctx, 3, true, 2);
  n.addrRow = -1;
  TestNode* mixed = nullptr;
  n.kidMaker = [&](int32_t i) {
    auto* k = new TestNode(&ctx, 2, true);
    k->flags = CHF_DRAWALL | CHF_INCLUDEALL;
    // Without separate codes both children would read one shared mask, and turning off a channel
    // of the first would make the second mixed as well.
    k->addrCode = 10 + i;  // an address of its own
    if (i == 0) mixed = k;
    return k;
  };
  ASSERT_NE(n.Child(0), nullptr);
  ASSERT_NE(n.Child(1), nullptr);
  // One of the child's two channels is now off and the other on, which is what makes its state -1.
  mixed->SetDrawn(0, 1, false);
  EXPECT_EQ(mixed->DrawnState(0), -1);
  EXPECT_EQ(n.DrawnState(0), -1);
  // The master toggle of a mixed state turns everything off.
  n.SetDrawnAll(0, false);
  EXPECT_EQ(n.DrawnState(0), 0);
  EXPECT_EQ(mixed->DrawnState(0), 0);
  n.SetDrawnAll(0, true);
  EXPECT_EQ(n.DrawnState(0), 1);
  // Absent channels are set too, so they come back drawn when they appear.
  n.SetDrawnAll(0, false);
  // Narrows the node to channel 0 while the stored mask stays as it was. Presence is asked for at
  // reading time, so it can change without any setting being written.
  n.present = 0x1;
  EXPECT_EQ(n.DrawnState(0), 0);
  n.present = 0x7;
  EXPECT_FALSE(n.IsDrawn(0, 2));
  // Included: a child without the include-all flag does not count.
  n.SetIncludedAll(0, true);
  EXPECT_EQ(n.IncludedState(0), 1);
  mixed->SetIncluded(0, 0, false);
  EXPECT_EQ(n.IncludedState(0), -1);
  // Dropping CHF_INCLUDEALL takes this child out of the parent's count. What remains is the
  // parent's own three channels and the second child, both fully included, so the state returns
  // from -1 to 1.
  mixed->flags = CHF_DRAWALL;
  EXPECT_EQ(n.IncludedState(0), 1);
}

TEST_F(ChannelNodeTest, SettingsArePerViewAndChannel33SharesBit1) {
  TestNode n(&ctx, 40, true);
  n.addrRow = -1;
  // The rows build on each other: the third turns channel 33 on in view 0 and thereby undoes what
  // the first did to channel 1. Reordering them changes the checks after the loop.
  struct Case {
    int32_t view, channel;
    bool on;
  } cases[] = {{0, 1, false}, {1, 1, true}, {0, 33, true}, {2, 5, false}};
  for (const Case& c : cases) {
    n.SetDrawn(c.view, c.channel, c.on);
    EXPECT_EQ(n.IsDrawn(c.view, c.channel), c.on);
    // Finds the partner channel that shares the bit: 1 gives 33, 33 gives 65 % 64 = 1, and 5 gives
    // 37.
    EXPECT_EQ(n.IsDrawn(c.view, (c.channel + 32) % 64), c.on) << c.channel;
  }
  // View 1 keeps its own mask.
  EXPECT_TRUE(n.IsDrawn(1, 1));
  EXPECT_TRUE(n.IsDrawn(0, 1));  // set back on through channel 33
  n.SetExpanded(3, true);
  EXPECT_TRUE(n.IsExpanded(3));
  EXPECT_FALSE(n.IsExpanded(0));
  // The scratch sits on the tracker table's node under its id.
  const NodeScratch* s = doc.FindScratch(ChannelScratchId('x', kChanCodeNone, 3), A_TRACKER);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->value, 1);
  // The lower three bytes can be read off: 0x78 is the letter 'x', 0xFF the code 255 and 0x03 the
  // view. The next line has 0x63 for 'c', 0xFE for 254 and 0x09. Changing this layout would detach
  // settings from the ids they are looked up by.
  EXPECT_EQ(ChannelScratchId('x', 255, 3), 0x4778FF03);
  EXPECT_EQ(ChannelScratchId('c', 254, 9), 0x4763FE09);
  // Colours: the preference colour until one is set.
  EXPECT_EQ(n.GetChannelColor(2), PrefColor(129));
  n.SetChannelColor(2, 0x123456);
  EXPECT_EQ(n.GetChannelColor(2), 0x123456);
  EXPECT_EQ(n.GetChannelColor(3), PrefColor(129));
}

TEST_F(ChannelNodeTest, NodeWithoutAddressKeepsNoSettings) {
  // The setters below must accept the calls quietly. The getters then answer the defaults: drawn,
  // included, not expanded, and the preference colour.
  TestNode n(&ctx, 4, false);
  n.SetDrawn(0, 1, false);
  n.SetIncluded(0, 1, false);
  n.SetExpanded(0, true);
  n.SetChannelColor(1, 0x0000FF);
  EXPECT_TRUE(n.IsDrawn(0, 1));
  EXPECT_TRUE(n.IsIncluded(0, 1));
  EXPECT_FALSE(n.IsExpanded(0));
  EXPECT_EQ(n.GetChannelColor(1), PrefColor(129));
}

TEST_F(ChannelNodeTest, SelectedKeys) {
  TestNode n(&ctx, 4, false);
  Tab<int32_t> out;
  // A leftover entry shows that GetSelectedKeys empties the output list even when the channel has
  // no selection.
  out.Append(99);
  n.GetSelectedKeys(7, out);
  EXPECT_EQ(out.Count(), 0);
  EXPECT_EQ(n.selectedKeys.Count(), 0);  // no growth
  const int32_t a[] = {1, 5, 9}, b[] = {2};
  n.SetSelectedKeys(2, a, 3);
  n.SetSelectedKeys(2, b, 1);
  n.GetSelectedKeys(2, out);
  ASSERT_EQ(out.Count(), 1);
  EXPECT_EQ(out[0], 2);
  // Setting channel 2 grows the table to 2 + 1 entries. The second call replaced the first list
  // instead of adding to it, which is why one key is left and not four.
  EXPECT_EQ(n.selectedKeys.Count(), 3);
  EXPECT_EQ(n.selectedKeys[2]->channel, 2);
}

TEST_F(ChannelNodeTest, FrameRanges) {
  TestNode n(&ctx, 1, false);
  n.shot = scene.shot;
  int32_t a, b;
  n.GetFrameRange(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 49);
  EXPECT_TRUE(n.IsFrameInRange(49));
  EXPECT_FALSE(n.IsFrameInRange(50));
  EXPECT_FALSE(n.IsFrameInRange(-1));
  // Cached for the node's life.
  scene.Fill([&] { doc.SetInt(10, A_SHOT, scene.shot, SHOT_END); });
  // The shot now ends at 10, but this node asked before the change and still answers 49. Code that
  // alters a shot's range needs new nodes to see it.
  n.GetFrameRange(a, b);
  EXPECT_EQ(b, 49);
  // Without a shot: 0 .. the largest end of all shots.
  TestNode m(&ctx, 1, false);
  // A node built after the edit that has not asked yet, so it reads the new end.
  m.GetFrameRange(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 10);
}

TEST(ChannelNodeNoShots, FrameRangeIsZeroToZero) {
  // A bare document, not passed through NewScene, has no shots. The outputs start at -5 to show
  // that both are written.
  SceneDoc doc;
  ChannelContext ctx(&doc);
  TestNode n(&ctx, 1, false);
  int32_t a = -5, b = -5;
  n.GetFrameRange(a, b);
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
}

TEST_F(ChannelNodeTest, ExpandSelectedOpensTheItemAndItsAncestorsOnly) {
  // root -> a -> b -> {sel, sib}
  TestNode root(&ctx, 0, true, 1);
  // The codes 1 to 5 keep the five nodes' expanded flags apart; with a shared code, opening one
  // node would open the others too.
  root.addrCode = 1;
  TestNode* sel = nullptr;
  TestNode* sib = nullptr;
  TestNode* a = nullptr;
  TestNode* b = nullptr;
  // The nested lambdas capture by reference and run later, when the tree is first walked, so the
  // pointers they fill are declared outside them and must outlive the walk.
  root.kidMaker = [&](int32_t) {
    a = new TestNode(&ctx, 0, true, 1);
    a->addrCode = 2;
    a->kidMaker = [&](int32_t) {
      b = new TestNode(&ctx, 0, true, 2);
      b->addrCode = 3;
      b->kidMaker = [&](int32_t i) {
        auto* k = new TestNode(&ctx, 0, true);
        k->addrCode = 4 + i;
        // Both children are selectable, but only the first reports itself selected, so the sibling
        // shows that the flag alone does not open a node.
        k->flags = CHF_SELECT;
        (i == 0 ? sel : sib) = k;
        if (i == 0) k->selected = true;
        return k;
      };
      return b;
    };
    return a;
  };
  // No child exists before this call: the walk makes them, which is why the four pointers are
  // checked only afterwards.
  root.ExpandSelected(0, true);
  ASSERT_TRUE(sel && sib && a && b);
  EXPECT_TRUE(sel->IsExpanded(0));
  EXPECT_TRUE(b->IsExpanded(0));
  EXPECT_TRUE(a->IsExpanded(0));
  EXPECT_TRUE(root.IsExpanded(0));
  EXPECT_FALSE(sib->IsExpanded(0));
  EXPECT_FALSE(sel->IsExpanded(1));
  // A subtree flagged to be skipped stays as it is.
  root.ExpandSelected(0, false);
  EXPECT_FALSE(sel->IsExpanded(0));
  // The flag sits on the middle node b, so the walk does not go below it and the selected child
  // stays closed although it still reports itself selected.
  b->flags = CHF_NOEXPANDSEL;
  root.ExpandSelected(0, true);
  EXPECT_FALSE(sel->IsExpanded(0));
}

TEST(ChannelKinds, RangesAndFamilies) {
  SceneDoc doc;
  int32_t cam = -1;
  NewScene(doc, &cam);
  // Kinds 5, 6 and 30 scale with the camera's world size; the remaining rows of the table are
  // fixed ranges.
  const double W = doc.GetDouble(A_OBJECT, cam, OBJ_WLDSZ);
  struct Case {
    int32_t kind;
    double low, ref, high;
  } cases[] = {{1, -1, 0, 1},       {2, -0.1, 0, 0.1},    {4, 0, 0, 5},          {5, -W, 0, W},
               {6, -0.005 * W, 0, 0.005 * W}, {7, -180, 0, 180}, {10, -2, 0, 2}, {9, 0, 0, 90},
               {11, 0, 60, 120},    {28, -30, 0, 30},     {13, 0.5, 1, 1.5},     {14, 10, 50, 120},
               {21, 0, 1, 2},       {20, -180, 0, 180},   {25, 0, 0, 1},         {18, 0.25, 1, 4},
               {19, -2, 0, 2},      {22, -20, 0, 20},     {23, 0, 0, 0.5},       {24, -1, 0, 1},
               {26, -6, 0, 6},      {27, 0, 0, 200},      {29, -32, 0, 32},      {30, 0, 0, 0.01 * W},
               {32, -0.25, 0, 0.25}, {33, 0, 0, 50},      {34, -100, 0, 100},    {36, 0, 0, 0.25},
               {37, -500, 0, 500},  {39, 0, 0, 100},      {41, -0.5, 0, 0.5},    {42, -5, 0, 5},
               {0, 0, 0, 1},        {3, 0, 0, 1},         {31, 0, 0, 1},         {38, 0, 0, 1},
               {40, 0, 0, 1}};
  for (const Case& c : cases) {
    double lo, re, hi, fr;
    ChannelKindRange(doc, c.kind, lo, re, hi, fr);
    EXPECT_DOUBLE_EQ(lo, c.low) << c.kind;
    EXPECT_DOUBLE_EQ(re, c.ref) << c.kind;
    EXPECT_DOUBLE_EQ(hi, c.high) << c.kind;
    // The fourth output places the reference value within the range: kind 18 gives (1 - 0.25) / (4
    // - 0.25) = 0.2, and kind 11 gives 60 / 120 = 0.5.
    EXPECT_DOUBLE_EQ(fr, (c.ref - c.low) / (c.high - c.low)) << c.kind;
  }
  // Pairs of kind and expected family. Several kinds may share a family, as 1 and 36 do, and -1
  // means the kind belongs to none.
  const int32_t fam[][2] = {{0, 0},  {1, 1},   {36, 1},  {39, 4},  {31, 5},  {42, 7}, {11, 11},
                            {38, 12}, {23, 23}, {41, 41}, {3, -1},  {13, -1}, {27, -1}};
  for (const auto& f : fam) EXPECT_EQ(ChannelKindFamily(f[0]), f[1]) << f[0];
}

TEST(ChannelIds, BlocksInOrderOfFirstUse) {
  // Class numbers far from the ones the node classes use.
  const int32_t a0 = ChannelIdBase(90, 4, 0);
  // Class 91 asks second, so its block starts right after the 4 ids of class 90, and channel 2
  // lands on a0 + 6. The ids depend on the order of these calls, not on the class numbers.
  EXPECT_EQ(ChannelIdBase(91, 7, 2), a0 + 4 + 2);
  EXPECT_EQ(ChannelIdBase(90, 4, 3), a0 + 3);
  // Both earlier blocks count, 4 + 7 = 11. The repeated request for class 90 in between reserved
  // nothing new.
  EXPECT_EQ(ChannelIdBase(92, 1, 0), a0 + 11);
}

}  // namespace
