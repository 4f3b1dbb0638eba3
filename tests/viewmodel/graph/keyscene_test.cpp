// Key lists on a real scene's channel tree: a tracker's selected keys resolve
// under its object and mark both of its rows, its image-position channels are
// keyed together, and every key edit abandoned leaves the scene file's bytes
// as they were.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channels/chtracker.h"
#include "channels/chtree.h"
#include "scene/keysel.h"
#include "channels/chkit.h"
#include "support/trkscene.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/graph/keylist.h"

using namespace zv;

namespace {

// Builds a generated tracker scene with three keys selected on one tracker and a curve editor laid
// out over it; each test constructs its own. The selection is written into the document by
// address, before a channel tree exists, so a tree made later has to find the keys from the scene
// alone. S refers into G and g is built on S.doc, so the members have to stay declared in the
// order G, S, g.
struct KeyScene {
  KeyScene() : g(&S.doc, 1, 0) {
    // Set before Fill runs, since both addresses in the lambda carry it.
    t = G.fwd;
    S.Fill([&] {
      const int32_t pos[5] = {A_TRACKER, t, -1, kChanCodeNone, TKCH_UPOS};
      const int32_t size[5] = {A_TRACKER, t, -1, kChanCodeNone, TKCH_USIZE};
      Tab<int32_t> frames;
      frames.Append(33);
      ChangeKeySelection(S.doc, pos, frames, true);
      // The table is reused, so without the Clear frame 33 would be selected on the size channel
      // too.
      frames.Clear();
      frames.Append(10), frames.Append(80);
      ChangeKeySelection(S.doc, size, frames, true);
    });
    g.graff = 1;
    g.Layout(900, 600);
  }
  // The tracker's node under its object in a tree.
  ChannelNode* ObjectSide(ChannelNode* root) {
    // The tracker is searched by its number, as its place among the fork's children need not equal
    // t. The node belongs to the tree passed in, so it has to be looked up anew for each new root.
    ChannelNode* fork = root->Child(CHFORK_OBJECTS)->Child(S.camera)->Child(5);
    return fork->Child(fork->FindTrackerChild(t));
  }
  chtest::GenScene G;
  TrkScene& S = G.S.scene;
  Gredit g;
  int32_t t = 0;
};

std::vector<int32_t> Marked(ChannelNode* n, int32_t c) {
  Tab<int32_t> f;
  n->GetSelectedKeys(c, f);
  return std::vector<int32_t>(f.Data(), f.Data() + f.Count());
}

}  // namespace

TEST(KeyScene, TrackerKeysResolveMarkBothRowsAndLinkTheirChannels) {
  KeyScene k;
  std::unique_ptr<ChannelRoot> root(k.g.NewChannelRoot());
  ChannelNode* obj = k.ObjectSide(root.get());
  ASSERT_TRUE(obj);
  ChannelNode* actFork = root->Child(CHROOT_ACTTRACKERS);
  ASSERT_TRUE(actFork);
  ASSERT_GE(actFork->FindTrackerChild(k.t), 0) << actFork->NumChildren() << " active " << k.S.doc.activeObject;
  ChannelNode* act = actFork->Child(actFork->FindTrackerChild(k.t));
  ASSERT_TRUE(act);
  EXPECT_EQ(Marked(obj, TKCH_UPOS), std::vector<int32_t>{33});
  EXPECT_EQ(Marked(act, TKCH_UPOS), std::vector<int32_t>{33});
  EXPECT_EQ(Marked(act, TKCH_USIZE), (std::vector<int32_t>{10, 80}));
  KeyList list;
  k.g.CollectSelectedKeys(root.get(), list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0]->node, obj);
  MergeLinkedChannels(list);
  // Merging brings in the linked partner of each channel, so two entries become four, with the
  // size pair ahead of the position pair.
  ASSERT_EQ(list.Count(), 4);
  const int32_t chans[4] = {TKCH_USIZE, TKCH_VSIZE, TKCH_UPOS, TKCH_VPOS};
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(list[i]->Channel(), chans[i]);
  CaptureKeyValues(list);
  // The size keys as the scene holds them, the position key at 33.
  EXPECT_NEAR(list[0]->values[0], 0.03, 1e-6);
  // Values run parallel to frames: a size entry lists 10 and 80, so values[1] is the one at 80.
  EXPECT_NEAR(list[1]->values[1], 0.03, 1e-6);
  EXPECT_NEAR(list[2]->values[0], 0.1, 1e-6);
  EXPECT_NEAR(list[3]->values[0], -0.1, 1e-6);
  FreeKeyList(list);
  // An address past the trackers resolves to nothing.
  KeySelAddress gone{A_TRACKER, 50, -1, kChanCodeNone, TKCH_UPOS};
  EXPECT_EQ(k.g.ResolveKeyAddress(gone, root.get()), nullptr);
}

TEST(KeyScene, EveryEditUndoesToTheSceneBytes) {
  KeyScene k;
  auto hitAt = [&](ChannelNode* node, int32_t channel, int32_t frame, double t) {
    Tab<CurveHit> hits;
    CurveHit h;
    h.node = node, h.channel = channel, h.frame = frame, h.t = t;
    hits.Append(h);
    return hits;
  };
  struct Edit {
    const char* what;
    std::function<void(Gredit&, ChannelNode*)> run;
  };
  const Edit edits[] = {
      {"Set key type", [&](Gredit& g, ChannelNode* r) {
         // The other type than the size key's own.
         const int32_t was = k.ObjectSide(r)->GetKeyType(TKCH_USIZE, 10);
         // A fatal assertion inside a lambda leaves only the lambda, so the loop would still close
         // and undo the group.
         ASSERT_GE(was, 0);
         g.SetSelectedKeyType(r, 1 - was);
         EXPECT_EQ(k.ObjectSide(r)->GetKeyType(TKCH_USIZE, 80), 1 - was);
       }},
      {"Adjust keys", [](Gredit& g, ChannelNode* r) {
         KeyList l;
         g.DragKeyValues(r, 40, l);
         FreeKeyList(l);
       }},
      {"Add keys", [&](Gredit& g, ChannelNode* r) {
         // At t 0.7 the later end is nearer, so the key goes to frame 31.
         Tab<CurveHit> h = hitAt(k.ObjectSide(r), TKCH_USIZE, 30, 0.7);
         g.AddKeysAtHits(h);
       }},
      {"Deglitch", [&](Gredit&, ChannelNode* r) {
         Tab<CurveHit> h = hitAt(k.ObjectSide(r), TKCH_UPOS, 40, 0.1);
         DeglitchAtHits(h);
       }},
      {"Edit/Cut", [](Gredit& g, ChannelNode* r) { g.CopyKeys(r, true); }},
      {"Approximate keys", [](Gredit& g, ChannelNode*) {
         Str report;
         g.ApproximateKeys(3, 0, report);
       }},
  };
  for (const Edit& e : edits) {
    const std::string before = k.S.Bytes();
    k.S.doc.BeginUndo();
    {
      // The inner block ends the tree's life before the undo changes the scene under it.
      std::unique_ptr<ChannelRoot> root(k.g.NewChannelRoot());
      e.run(k.g, root.get());
    }
    k.S.doc.AcceptUndo(e.what);
    // The edit has to change the bytes first; otherwise one that did nothing would pass the undo
    // check below.
    EXPECT_TRUE(k.S.Bytes() != before) << e.what;
    k.S.doc.UndoStep();
    EXPECT_TRUE(k.S.Bytes() == before) << e.what;
  }
}
