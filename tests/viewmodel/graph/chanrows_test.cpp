// The graph editor reaches the stereo, mesh, light, tracker sub-node and
// phase rows: each row's key address resolves back to that row in a fresh
// tree, as key selections and edits are carried from one tree to the next.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "channels/chitems.h"
#include "channels/chkit.h"
#include "channels/chphase.h"
#include "channels/chstereo.h"
#include "channels/chtrksub.h"
#include "mesh/meshaxs.h"
#include "phases/phaserows.h"
#include "scene/objects.h"
#include "scene/shotstereo.h"
#include "tracking/lights.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/graph/keylist.h"

using namespace zv;

namespace {

// Identifies a row by its full name, since nodes of two trees are different objects and their
// pointers cannot be compared.
std::string FullName(ChannelNode* n) {
  Str s;
  n->GetFullName(s);
  return s.Text();
}

TEST(GreditChannelRows, NewRowsResolveFromTheirKeyAddresses) {
  chtest::GenScene G;
  SceneDoc& doc = G.doc();
  int32_t phase = -1, leftShot = -1;
  G.S.scene.Fill([&] {
    NewMesh(doc);
    LiteAxs(doc).NewLight();
    const int32_t l = NewCamera(doc), r = NewCamera(doc);
    leftShot = doc.GetInt(A_OBJECT, l, OBJ_SHOT);
    // Makes the two new cameras' shots a stereo pair, left as 1 and right as 2, over the same
    // frames 0 to 99. The geometry reset comes after both are set.
    for (int32_t o : {l, r}) {
      const int32_t s = doc.GetInt(A_OBJECT, o, OBJ_SHOT);
      doc.SetInt(o == l ? 1 : 2, A_SHOT, s, SHOT_STEREO);
      doc.SetInt(0, A_SHOT, s, SHOT_START);
      doc.SetInt(99, A_SHOT, s, SHOT_END);
    }
    ResetStereoGeometry(doc, leftShot);
    // Gives the tracker a crosshair key, so that its row has the sub-node looked up below as child
    // 0.
    GenKeyCurve(&doc, 2, A_TRACKER, G.fwd, TRACKER_XHAIR).SetKey2(5, 0.1, 0.2);
    phase = NewPhaseRow(doc, 47);
  });
  Gredit g(&doc, 1, 0);
  std::unique_ptr<ChannelRoot> root(g.NewChannelRoot());
  ChannelNode* trk = root->Child(CHFORK_OBJECTS)->Child(G.S.scene.camera)->Child(5);
  // A tracker's place among the children need not be its row number, so the index is looked up.
  trk = trk->Child(trk->FindTrackerChild(G.fwd));
  ChannelNode* pair = root->Child(CHROOT_STEREO)->Child(0);
  // Checked here because the table below already dereferences pair.
  ASSERT_NE(pair, nullptr);
  struct Row {
    ChannelNode* node;
    int32_t channel;
  } rows[] = {{root->Child(CHFORK_MESHES)->Child(0), MSCH_TXTRENA},
              {root->Child(CHFORK_LIGHTS)->Child(0), LTCH_RED},
              {pair->Child(STSUB_LOCKS), 6},
              {pair->Child(STSUB_VALUES), 3},
              {pair->Child(STSUB_ACTUALS), 0},
              {pair->Child(STSUB_DIFFERENCES), 5},
              {trk->Child(0), 0},
              {root->Child(CHFORK_PHASES)->Child(phase), 2}};
  // Built from the same document while the first tree is still alive, as the rows point into that
  // one.
  std::unique_ptr<ChannelRoot> fresh(g.NewChannelRoot());
  for (const Row& r : rows) {
    ASSERT_NE(r.node, nullptr);
    // The address is taken from the old node and resolved only against the fresh tree, so a match
    // must come from the address itself.
    const KeySelAddress a = GetKeySelAddress(r.node, r.channel);
    ChannelNode* back = g.ResolveKeyAddress(a, fresh.get());
    ASSERT_NE(back, nullptr) << FullName(r.node);
    EXPECT_EQ(FullName(back), FullName(r.node));
    EXPECT_EQ(back->NumChannels(), r.node->NumChannels());
  }
  Str s;
  // Confirms that child 0 really is the crosshair row; the round trip alone would pass for another
  // sub-node too.
  trk->Child(0)->GetName(s);
  EXPECT_STREQ(s.Text(), "Crosshairs");
}

}  // namespace
