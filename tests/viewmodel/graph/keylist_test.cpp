// Key lists over a small channel tree: the selection written, read back and
// resolved; click rules; sampling runs; keyed-together channels; key edits at
// hits and drags; the key clipboard and its refusals; key reduction against a
// scipy reference.
#include "viewmodel/graph/keylist.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/xml.h"
#include "keykit.h"
#include "scene/doc.h"
#include "scene/keysel.h"
#include "scene/testkit.h"
#include "support/pyrun.h"
#include "viewmodel/base/uistate.h"
#include "viewmodel/graph/gredit.h"
#include "viewmodel/base/timescrub.h"

using namespace zv;
using keykit::KeyNode;
using keykit::KeyRoot;

namespace {

// Gives each test a made scene, an editor over it, a channel tree sharing that editor's context,
// and an open undo group. Selections live in the scene, so the helpers below write and read them
// there and not on the nodes.
class KeyListTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    g = std::make_unique<Gredit>(&doc, 1, 0);
    root = std::make_unique<KeyRoot>(&g->context);
    doc.BeginUndo();  // the operations run inside their caller's group
  }
  void TearDown() override {
    // The group opened in SetUp is dropped before the base class tears down, so no undo group is
    // left open behind a test.
    doc.AbandonUndo();
    DocTest::TearDown();
  }
  // Adds the frames to the channel's element in the scene; the final true means add. Frames are
  // passed in ascending order throughout these tests.
  void Select(ChannelNode* node, int32_t channel, std::vector<int32_t> frames) {
    Tab<int32_t> t;
    for (int32_t f : frames) t.Append(f);
    const KeySelAddress a = GetKeySelAddress(node, channel);
    ChangeKeySelection(doc, a.Fields(), t, true);
  }
  // A channel with no element gives an empty list, so a test can compare against {} after a
  // removal.
  std::vector<int32_t> Selected(ChannelNode* node, int32_t channel) {
    Tab<int32_t> t;
    int32_t row = 0;
    const KeySelAddress a = GetKeySelAddress(node, channel);
    FindKeySelection(doc, a.Fields(), t, row);
    return std::vector<int32_t>(t.Data(), t.Data() + t.Count());
  }
  // Counts elements, one per channel with selected frames, not selected keys. Selecting 10 and 11
  // on one channel adds one row.
  int32_t SelRows() { return doc.GetSafeCount(A_SCENE, SCENE_KEYSEL); }
  // A node with channels "A" (kind 7) and "B" (kind 1), values v(f) and keys at keys.
  KeyNode* Keyed(const std::string& name, int32_t frames, std::vector<int32_t> keys) {
    KeyNode* n = root->AddMesh(name, frames);
    n->AddChannel("A", 7);
    n->AddChannel("B", 1);
    // A holds half the frame number and B the frame number itself: at frame 11 they are 5.5 and
    // 11. Many expected values below follow from this. The two channels are not linked, so keying
    // one leaves the other alone.
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t f = 0; f < frames; ++f) n->C(c).values[static_cast<size_t>(f)] = (c + 1) * 0.5 * f;
    for (int32_t f : keys) n->C(0).keyed[static_cast<size_t>(f)] = n->C(1).keyed[static_cast<size_t>(f)] = 1;
    return n;
  }
  static std::vector<int32_t> Frames(const KeyListEntry& e) {
    return std::vector<int32_t>(e.frames.Data(), e.frames.Data() + e.frames.Count());
  }

  // The order of these members matters: they are destroyed in reverse, so the tree goes before the
  // editor whose context it points to, and the editor before the document.
  SceneDoc doc;
  std::unique_ptr<Gredit> g;
  std::unique_ptr<KeyRoot> root;
};

}  // namespace

// Round trip through the scene: random frames are selected, collected into a key list, and then
// marked on the nodes, and both results must equal what was selected.
TEST_F(KeyListTest, RandomSelectionsWrittenReadBackAndResolvedToTheSameKeys) {
  // The fixed seed makes each run draw the same selections, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<KeyNode*> nodes;
  for (int32_t i = 0; i < 6; ++i) {
    KeyNode* m = root->AddMesh("m" + std::to_string(i), 200);
    for (int32_t c = 0; c < 4; ++c) m->AddChannel("c" + std::to_string(c), 7);
    nodes.push_back(m);
    KeyNode* o = root->AddObject("o" + std::to_string(i), 200);
    o->AddChannel("x", 5);
    // The child shares its object's table and row and differs in the code, 0 against 255.
    // Resolving by row alone would land on the parent, which is not in nodes and would fail the
    // lookup below.
    KeyNode* sub = o->AddKid(new KeyNode(&g->context, "Lens", A_OBJECT, o->row, 0, 200));
    sub->AddChannel("FOV", 11);
    sub->AddChannel("Dist", 12);
    nodes.push_back(sub);
  }
  for (int32_t round = 0; round < 20; ++round) {
    ClearKeySelection(doc);
    // want[node][channel] = frames
    std::vector<std::vector<std::vector<int32_t>>> want(nodes.size());
    for (size_t n = 0; n < nodes.size(); ++n) {
      want[n].resize(static_cast<size_t>(nodes[n]->NumChannels()));
      for (auto& fr : want[n]) {
        // About a third of the channels stay unselected in each round, which exercises channels
        // that must produce no entry.
        if (rng() % 3 == 0) continue;
        // Mixes scattered frames with a dense stretch: about 1 in 7 overall, but about 4 in 7 from
        // frame 51 to 59. Frames come out ascending, as the later comparisons need.
        for (int32_t f = 0; f < 200; ++f)
          if (rng() % 7 == 0 || (f > 50 && f < 60 && rng() % 2)) fr.push_back(f);
      }
      for (int32_t c = 0; c < nodes[n]->NumChannels(); ++c)
        if (!want[n][static_cast<size_t>(c)].empty()) Select(nodes[n], c, want[n][static_cast<size_t>(c)]);
    }
    // An element that names nothing in the tree.
    KeySelAddress gone{A_MESH, 99, -1, 255, 0};
    // Row 99 lies far past the six meshes made above, so the address is well formed but finds no
    // node.
    Tab<int32_t> one;
    one.Append(3);
    ChangeKeySelection(doc, gone.Fields(), one, true);
    // Taken after the unresolvable element is added, so the later comparison notices if collecting
    // drops it.
    const int32_t rows = SelRows();

    KeyList list;
    g->CollectSelectedKeys(root.get(), list);
    size_t seen = 0;
    for (int32_t k = 0; k < list.Count(); ++k) {
      const KeyListEntry& e = *list[k];
      size_t n = 0;
      while (n < nodes.size() && nodes[n] != e.node) ++n;
      // An entry for the unresolvable element, or for an object whose own channel was never
      // selected, would stop the test here.
      ASSERT_LT(n, nodes.size());
      EXPECT_EQ(Frames(e), want[n][static_cast<size_t>(e.Channel())]);
      ++seen;
    }
    size_t nonEmpty = 0;
    for (auto& w : want)
      for (auto& fr : w) nonEmpty += !fr.empty();
    // The loop checks what each entry holds; this count catches a selected channel that yielded no
    // entry at all.
    EXPECT_EQ(seen, nonEmpty);
    EXPECT_EQ(SelRows(), rows);  // the unresolved element stays in the scene
    // Entries of one node sit next to each other.
    for (int32_t k = 2; k < list.Count(); ++k)
      if (list[k]->node == list[k - 2]->node) EXPECT_EQ(list[k - 1]->node, list[k]->node);
    // Marking a new tree shows the same frames (this tree is kept: drop old marks).
    for (KeyNode* n : nodes) n->selectedKeys.DeleteAll();
    // Marks the nodes from the scene's selection, the second way in which it is read back.
    g->ApplyKeySelection(root.get());
    Tab<int32_t> marked;
    for (size_t n = 0; n < nodes.size(); ++n)
      for (int32_t c = 0; c < nodes[n]->NumChannels(); ++c) {
        nodes[n]->GetSelectedKeys(c, marked);
        // Skips only when nothing was wanted and nothing is marked. A stray mark on an unselected
        // channel still reaches the comparison and fails it.
        if (want[n][static_cast<size_t>(c)].empty() && marked.Count() == 0) continue;
        EXPECT_EQ(std::vector<int32_t>(marked.Data(), marked.Data() + marked.Count()), want[n][static_cast<size_t>(c)]);
      }
    FreeKeyList(list);
  }
}

// Drives SelectKeys with a hand-made list, as a click would, and checks the clicked channel, a
// second channel and the number of elements left in the scene.
TEST_F(KeyListTest, ClickShiftAndControlRules) {
  // No frame is keyed here: the click rules work on selected frame numbers, whether or not the
  // node has keys there.
  KeyNode* n = Keyed("n", 100, {});
  struct Case {
    const char* what;
    std::vector<int32_t> before;  // selected frames of channel A
    std::vector<int32_t> click;   // listed frames
    int32_t flags;
    // Tells a click on a key from one on empty canvas. The empty-canvas rows pair false with an
    // empty list.
    bool hit;
    std::vector<int32_t> after;
    bool otherKept;  // the other channel's selected key
  };
  // Channel B's frame is lost in just two rows: a plain click on an unselected key, and a plain
  // click on nothing. With shift or control held, a click leaves the other channel alone.
  const Case cases[] = {
      {"plain on a selected key keeps the rest", {1, 2, 3}, {2}, 0, true, {1, 2, 3}, true},
      {"plain on an unselected key replaces", {1, 2, 3}, {5}, 0, true, {5}, false},
      {"shift adds", {1, 2}, {5, 6}, kKeyMkShift, true, {1, 2, 5, 6}, true},
      {"control removes", {1, 2, 3}, {2}, kKeyMkControl, true, {1, 3}, true},
      {"control removes the last", {2}, {2}, kKeyMkControl, true, {}, true},
      {"empty canvas clears", {1, 2}, {}, 0, false, {}, false},
      {"empty canvas with shift keeps", {1, 2}, {}, kKeyMkShift, false, {1, 2}, true},
      {"empty canvas with control keeps", {1, 2}, {}, kKeyMkControl, false, {1, 2}, true},
  };
  for (const Case& c : cases) {
    ClearKeySelection(doc);
    Select(n, 1, {40});  // another channel's key
    // The guard keeps an empty frame list from being written as a selection.
    if (!c.before.empty()) Select(n, 0, c.before);
    KeyList list;
    if (!c.click.empty()) {
      auto* e = new KeyListEntry;
      e->node = n;
      e->address = GetKeySelAddress(n, 0);
      for (int32_t f : c.click) e->frames.Append(f);
      list.Append(e);
    }
    g->SelectKeys(list, c.flags, c.hit);
    EXPECT_EQ(Selected(n, 0), c.after) << c.what;
    EXPECT_EQ(Selected(n, 1), c.otherKept ? std::vector<int32_t>{40} : std::vector<int32_t>{}) << c.what;
    // An element left without frames is deleted.
    EXPECT_EQ(SelRows(), (c.after.empty() ? 0 : 1) + (c.otherKept ? 1 : 0)) << c.what;
    FreeKeyList(list);
  }
}

// Follows one list through capture, store, shift and delete. The list is a copy of the keys, and
// the node changes only when it is stored or deleted.
TEST_F(KeyListTest, CaptureSamplesRunsOfNearFramesAndStoreWritesThem) {
  KeyNode* n = Keyed("n", 60, {10, 12, 15, 19});
  n->C(0).types[12] = 1;
  Select(n, 0, {10, 12, 15, 19});
  KeyList list;
  g->CollectSelectedKeys(root.get(), list);
  ASSERT_EQ(list.Count(), 1);
  // Forget the ranges sampled so far, so that the comparison below sees the capture's requests
  // alone.
  n->samplings.clear();
  CaptureKeyValues(list);
  // Frames 10, 12 and 15 lie 2 and 3 apart and share one sampling; the step of 4 from 15 to 19
  // starts a second one.
  EXPECT_EQ(n->samplings, (std::vector<std::pair<int32_t, int32_t>>{{10, 15}, {19, 19}}));
  const double want[] = {5, 6, 7.5, 9.5};
  for (int32_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(list[0]->values[i], want[i]);
  EXPECT_EQ(list[0]->keyTypes[1], 1);
  // Beyond the node's frames: value 0, key type 0, and writes change nothing.
  list[0]->frames.Append(80);
  // Capturing again refills the list for all five frames. The node has 60 frames, so 80 has no
  // value to read.
  CaptureKeyValues(list);
  EXPECT_EQ(list[0]->values[4], 0.0);
  EXPECT_EQ(list[0]->keyTypes[4], 0);
  // Frames 10, 12, 15, 19 and 80 are given 100 to 104. The last write falls outside the node and
  // is ignored by it.
  for (int32_t i = 0; i < 5; ++i) list[0]->values[i] = 100 + i;
  // -1 is what GetKeyType gives for a frame without a key, so the store also meets an entry that
  // has no type.
  list[0]->keyTypes[0] = -1;
  StoreKeyValues(list);
  EXPECT_EQ(n->C(0).values[10], 100);
  EXPECT_EQ(n->C(0).values[19], 103);
  EXPECT_EQ(n->C(0).types[12], 1);
  // The store closed each edit it opened on the node.
  EXPECT_EQ(n->edits, 0);
  // Moves the frame numbers in the list only; the node's keys stay at 10, 12, 15 and 19.
  ShiftKeyFrames(list, 5);
  EXPECT_EQ(Frames(*list[0]), (std::vector<int32_t>{15, 17, 20, 24, 85}));
  DeleteListedKeys(list);
  // Of the shifted frames 15, 17, 20, 24 and 85, only 15 is a key of the node, so that one goes
  // and the other three stay.
  EXPECT_EQ(n->Keys(0), (std::vector<int32_t>{10, 12, 19}));
  FreeKeyList(list);
  // Empty lists do nothing.
  CaptureKeyValues(list), StoreKeyValues(list), DeleteListedKeys(list), MergeLinkedChannels(list);
  EXPECT_EQ(list.Count(), 0);
}

// Checks that a keyed-together group is treated as a unit when it is selected, and that cutting
// one member does not lose the others' data.
TEST_F(KeyListTest, LinkedChannelsAreKeyedAndDeletedTogether) {
  KeyNode* t = root->AddMesh("trk", 50);
  // An unlinked channel comes first, so the group's master is index 1 and cannot be confused with
  // the node's first channel.
  t->AddChannel("Enable", 0);
  t->AddChannel("U", 7, 1);
  t->AddChannel("V", 7, 1);
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t f = 0; f < 50; ++f) t->C(c).values[static_cast<size_t>(f)] = c * 10 + f;
  for (int32_t f : {5, 6, 7, 20}) t->C(1).keyed[static_cast<size_t>(f)] = t->C(2).keyed[static_cast<size_t>(f)] = 1;
  t->C(2).types[6] = 1;
  // The selection is split over the group, {5, 6} on U and {20} on V. Merging must give both
  // members the union {5, 6, 20}.
  Select(t, 1, {5, 6});
  Select(t, 2, {20});
  KeyList list;
  g->CollectSelectedKeys(root.get(), list);
  MergeLinkedChannels(list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0]->Channel(), 1);
  EXPECT_EQ(list[1]->Channel(), 2);
  EXPECT_EQ(Frames(*list[0]), (std::vector<int32_t>{5, 6, 20}));
  EXPECT_EQ(Frames(*list[1]), (std::vector<int32_t>{5, 6, 20}));
  // Leaves one entry for the group, here U's, so an action that affects the group as a whole is
  // not applied once per member.
  DropLinkedMembers(list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0]->Channel(), 1);
  FreeKeyList(list);

  // Cutting U's keys: V keeps its values and key types there, keyed again.
  ClearKeySelection(doc);
  Select(t, 1, {6, 7});
  // V would otherwise hold 26 at this frame. The odd value, with key type 1, shows that V's own
  // data comes back and not a default.
  t->C(2).values[6] = 99;
  // Deleting U's keys clears flags and types on V as well, so V's keys have to be held and written
  // back. Writing V sets the flags of the whole group again, which is why U still shows keys at 6
  // and 7 afterwards.
  g->CopyKeys(root.get(), true);
  EXPECT_EQ(t->Keys(1), (std::vector<int32_t>{5, 6, 7, 20}));
  EXPECT_EQ(t->C(2).values[6], 99);
  EXPECT_EQ(t->C(2).types[6], 1);
  EXPECT_EQ(SelRows(), 0);
  KeyList sel, out;
  auto* e = new KeyListEntry;
  e->node = t, e->address = GetKeySelAddress(t, 1);
  e->frames.Append(6), e->frames.Append(7);
  sel.Append(e);
  // Yields the keys that the other members hold at the listed frames. The listed channel U is left
  // out, so V is the single entry.
  CollectLinkedKeys(sel, out);
  ASSERT_EQ(out.Count(), 1);
  EXPECT_EQ(out[0]->Channel(), 2);
  EXPECT_EQ(Frames(*out[0]), (std::vector<int32_t>{6, 7}));
  FreeKeyList(sel), FreeKeyList(out);
}

// Covers three steps on curve hits: rounding them to frames and thinning them, keying at them, and
// smoothing a value at them.
TEST_F(KeyListTest, HitsAreNormalizedKeyedAndDeglitched) {
  KeyNode* a = Keyed("a", 100, {});
  KeyNode* b = Keyed("b", 100, {});
  // A hit lies a fraction t of the way from frame f to f + 1, with the curve's value at either
  // end. The values equal the frame numbers, so the expected value shows which end was taken.
  auto hit = [](KeyNode* n, int32_t c, int32_t f, double t) {
    CurveHit h;
    h.node = n, h.channel = c, h.frame = f, h.t = t;
    h.value0 = f, h.value1 = f + 1;
    return h;
  };
  struct Case {
    std::vector<CurveHit> in;
    std::vector<std::pair<int32_t, double>> out;  // frame, value0
  };
  // A fraction of 0.5 or more rounds up: 10 with 0.5 becomes frame 11 and takes value1. Close hits
  // on one curve are folded into one, while in the last row hits on another channel or node stay
  // separate.
  const Case cases[] = {
      {{hit(a, 0, 10, 0.3), hit(a, 0, 10, 0.6)}, {{11, 11}}},
      {{hit(a, 0, 10, 0.5)}, {{11, 11}}},
      {{hit(a, 0, 10, 0.4), hit(a, 0, 11, 0.6)}, {{12, 12}}},  // tie: the later stays
      {{hit(a, 0, 10, 0.2), hit(a, 1, 10, 0.2), hit(b, 0, 30, 0.9)}, {{10, 10}, {10, 10}, {31, 31}}},
  };
  for (const Case& c : cases) {
    Tab<CurveHit> hits;
    for (const CurveHit& h : c.in) hits.Append(h);
    NormalizeCurveHits(hits);
    ASSERT_EQ(hits.Count(), static_cast<int32_t>(c.out.size()));
    for (int32_t i = 0; i < hits.Count(); ++i) {
      EXPECT_EQ(hits[i].frame, c.out[static_cast<size_t>(i)].first);
      EXPECT_EQ(hits[i].value0, c.out[static_cast<size_t>(i)].second);
    }
  }
  // Add Keys on two curves: both keyed, exactly the two new keys selected.
  Select(a, 1, {3});
  // Fractions 0.7 and 0.1 should key frame 21 of one curve and frame 40 of the other.
  Tab<CurveHit> hits;
  hits.Append(hit(a, 0, 20, 0.7));
  hits.Append(hit(b, 1, 40, 0.1));
  g->AddKeysAtHits(hits);
  EXPECT_EQ(a->Keys(0), std::vector<int32_t>{21});
  EXPECT_EQ(b->Keys(1), std::vector<int32_t>{40});
  // The hit claimed 21 at this frame but the channel holds 10.5. The key takes the channel's own
  // value, so adding it does not change the curve.
  EXPECT_EQ(a->C(0).values[21], 10.5);
  // Two rows, one per new key: the earlier selection at frame 3 has been replaced.
  EXPECT_EQ(SelRows(), 2);
  EXPECT_EQ(Selected(a, 0), std::vector<int32_t>{21});
  EXPECT_EQ(Selected(b, 1), std::vector<int32_t>{40});
  // Deglitch: the mean of the neighbours; not at the first frame; several at once.
  a->C(0).values[50] = 1000;
  b->C(1).values[60] = -5;
  b->C(0).values[0] = 7;
  hits.Clear();
  hits.Append(hit(a, 0, 50, 0.1));
  hits.Append(hit(b, 1, 60, 0.2));
  // Frame 0 has no left neighbour to average with, so its value of 7 must survive.
  hits.Append(hit(b, 0, 0, 0.2));
  DeglitchAtHits(hits);
  // The neighbours hold 24.5 and 25.5, so the spike of 1000 becomes 25. Likewise frame 60 of B
  // becomes the mean of 59 and 61.
  EXPECT_EQ(a->C(0).values[50], 0.5 * (0.5 * 49 + 0.5 * 51));
  EXPECT_EQ(b->C(1).values[60], 60.0);
  EXPECT_EQ(b->C(0).values[0], 7);
}

// A vertical drag is scaled by each channel's own window, so one mouse movement changes A and B by
// different amounts.
TEST_F(KeyListTest, DragsMoveByTheChannelWindowAndTypesAreSet) {
  g->toolbox_mode = 2;
  g->Layout(800, 600);
  KeyNode* n = Keyed("n", 100, {10, 20});
  Select(n, 0, {10, 20});
  Select(n, 1, {20});
  double b0, t0, b1, t1;
  g->ChannelWindow(n, 0, b0, t0);
  g->ChannelWindow(n, 1, b1, t1);
  // Read after the layout has set the client height. A drag of this distance shifts a value by the
  // full height of its channel's window, the top minus the bottom read above.
  const double h = g->clientH - 72;
  KeyList list;
  g->DragKeyValues(root.get(), 0, list);
  // A drag of zero yields no entries and writes nothing worth reporting.
  EXPECT_EQ(list.Count(), 0);
  g->DragKeyValues(root.get(), h, list);
  EXPECT_NEAR(n->C(0).values[10], 5 + (t0 - b0), 1e-4);
  EXPECT_NEAR(n->C(0).values[20], 10 + (t0 - b0), 1e-4);
  EXPECT_NEAR(n->C(1).values[20], 20 + (t1 - b1), 1e-4);
  ASSERT_EQ(list.Count(), 2);
  // The list handed back holds the values after the move, not those from before it.
  EXPECT_NEAR(list[1]->values[0], 20 + (t1 - b1), 1e-4);
  FreeKeyList(list);
  g->SetSelectedKeyType(root.get(), 1);
  EXPECT_EQ(n->C(0).types[10], 1);
  EXPECT_EQ(n->C(0).types[20], 1);
  EXPECT_EQ(n->C(1).types[20], 1);
  // B has a key at frame 10 too, but it is not selected there, so its type must stay 0.
  EXPECT_EQ(n->C(1).types[10], 0);
}

namespace {
// Catches the status line. The starting text stays in place unless the editor writes, which lets a
// test tell a refused message from an empty one.
struct StatusCatch : GreditHooks {
  std::string text = "previous";
  void SetStatusText(SceneDoc&, const char* t) override { text = t; }
};
}  // namespace

TEST_F(KeyListTest, StatusTextOfListedKeys) {
  // Declared ahead of the editor that uses it, so it is also destroyed after it.
  StatusCatch hooks;
  Gredit shown(&doc, 1, 0, hooks);  // the editor reports through the forms it is made with
  KeyNode* n = Keyed("N", 200, {});
  KeyList list;
  // Builds entries by hand, adding a value for each frame, so no selection or sampling is
  // involved.
  auto add = [&](int32_t c, std::vector<std::pair<int32_t, double>> keys) {
    auto* e = new KeyListEntry;
    e->node = n, e->address = GetKeySelAddress(n, c);
    for (auto& k : keys) e->frames.Append(k.first), e->values.Append(k.second);
    list.Append(e);
  };
  add(0, {{100, 0.5}, {101, 0.75}});
  add(1, {{100, 2}});
  const int32_t f = ShotFirstFrameNumber(doc, doc.activeShot);
  char want[128];
  // Displayed frames are offset by the shot's first frame number. The node name is written once:
  // the second entry belongs to the same node and starts at the slash.
  std::snprintf(want, sizeof want, "N/A[%d]: 0.5, [%d]: 0.75,   /B[%d]: 2", 100 + f, 101 + f, 100 + f);
  EXPECT_TRUE(shown.ShowKeyStatus(list));
  EXPECT_EQ(hooks.text, want);
  hooks.text = "previous";
  // Brings the list to 15 keys with long fractions. The message is then withheld as a whole, and
  // the text already shown stays.
  for (int32_t i = 0; i < 12; ++i) list[1]->frames.Append(110 + i), list[1]->values.Append(1.0 / 3);
  EXPECT_FALSE(shown.ShowKeyStatus(list));
  EXPECT_EQ(hooks.text, "previous");
  FreeKeyList(list);
}

// ---------------------------------------------------------------- clipboard

namespace {
const char* kClipRead = R"PY(
import sys, xml.etree.ElementTree as ET
r = ET.parse(sys.argv[1]).getroot()
print(r.tag)
for c in r:
    print(c.tag, c.get('name'), list(c.attrib))
    for k in c:
        print(k.tag, list(k.attrib), k.get('frame'), repr(float(k.get('value'))), k.get('keytype'), k.get('rangeIndex'))
)PY";
}  // namespace

// Runs the clipboard end to end: the copied tree as a separate XML parser sees it, paste by
// channel name, paste onto one chosen channel, and cut in curve mode.
TEST_F(KeyListTest, ClipboardCopiesPastesByNameAndOntoOneChannel) {
  KeyNode* src = Keyed("src", 100, {10, 11, 30});
  src->C(0).values[11] = 1.0 / 3;
  src->C(0).types[11] = 1;
  KeyNode* cam = root->AddObject("Cam", 100);
  KeyNode* lens = cam->AddKid(new KeyNode(&g->context, "Lens", A_OBJECT, cam->row, 0, 100));
  lens->AddChannel("FOV", 11);
  lens->C(0).values[40] = 45.25;
  lens->C(0).keyed[40] = 1;
  Select(src, 0, {10, 11});
  Select(src, 1, {30});
  Select(lens, 0, {40});
  g->graff = 0;
  g->CopyKeys(root.get(), false);
  // Borrowed from the document's interface state, which lets go of the tree when a later copy
  // replaces it; it is not used beyond this first copy.
  XmlNode* clip = UiState(doc).keyClipboard.get();
  ASSERT_TRUE(clip);
  const std::string path = File("clip.xml");
  ASSERT_EQ(clip->Save(path.c_str()), 1);
  int status = 0;
  const std::string got = RunPythonWith("/usr/bin/python3", kClipRead, "'" + path + "'", &status);
  ASSERT_EQ(status, 0);
  // The lens was selected last but comes first, since objects are group 1 and meshes group 6. Its
  // name carries the child node, while a mesh's own channels are bare. Values pass through float
  // samples, so a third reads 0.3333333433.
  const std::string want =
      "ClipboardKeys\n"
      "ClipChan Lens/FOV ['name']\n"
      "ClipKey ['frame', 'value', 'keytype', 'rangeIndex'] 40 45.25 0 11\n"
      "ClipChan A ['name']\n"
      "ClipKey ['frame', 'value', 'keytype', 'rangeIndex'] 10 5.0 0 7\n"
      "ClipKey ['frame', 'value', 'keytype', 'rangeIndex'] 11 0.3333333433 1 7\n"
      "ClipChan B ['name']\n"
      "ClipKey ['frame', 'value', 'keytype', 'rangeIndex'] 30 30.0 0 1\n";
  EXPECT_EQ(got, want);

  // By name onto another mesh with A and B: both channels, at the same frames.
  KeyNode* dst = Keyed("dst", 100, {});
  ClearKeySelection(doc);
  Select(src, 0, {10, 11});
  Select(src, 1, {30});
  g->CopyKeys(root.get(), false);
  EXPECT_FALSE(g->PasteKeys(dst, 0, false));  // two channels onto one
  // With false as last argument the paste is only tried: it reports that it would succeed, and the
  // next line confirms that no key was made.
  EXPECT_TRUE(g->PasteKeys(dst, -1, false));
  EXPECT_TRUE(dst->Keys(0).empty());
  EXPECT_TRUE(g->PasteKeys(dst, -1, true));
  EXPECT_EQ(dst->Keys(0), (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(dst->Keys(1), std::vector<int32_t>{30});
  // The pasted number is the clipboard's ten-digit text read back, not the original double third.
  EXPECT_EQ(dst->C(0).values[11], std::stod("0.3333333433"));
  EXPECT_EQ(dst->C(0).types[11], 1);
  // After a paste the selection is exactly the pasted keys, replacing the source's.
  EXPECT_EQ(Selected(dst, 0), (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(Selected(dst, 1), std::vector<int32_t>{30});

  // S/C by name onto the object: its child Lens takes it; onto one chosen channel.
  ClearKeySelection(doc);
  Select(lens, 0, {40});
  g->CopyKeys(root.get(), false);
  KeyNode* cam2 = root->AddObject("Cam2", 100);
  KeyNode* lens2 = cam2->AddKid(new KeyNode(&g->context, "Lens", A_OBJECT, cam2->row, 0, 100));
  lens2->AddChannel("FOV", 11);
  // The target is the object, yet the key lands in its child: the part of "Lens/FOV" before the
  // slash is looked up below the target.
  EXPECT_TRUE(g->PasteKeys(cam2, -1, true));
  EXPECT_EQ(lens2->Keys(0), std::vector<int32_t>{40});
  EXPECT_EQ(lens2->C(0).values[40], 45.25);
  KeyNode* other = Keyed("other", 100, {});
  other->C(1).kind = 12;  // kind 11 is a class of its own
  EXPECT_FALSE(g->PasteKeys(other, 1, true));
  other->C(1).kind = 41;
  EXPECT_FALSE(g->PasteKeys(other, 1, true));
  other->C(1).kind = 3;  // unclassed takes anything
  EXPECT_TRUE(g->PasteKeys(other, 1, true));
  EXPECT_EQ(other->Keys(1), std::vector<int32_t>{40});

  // Curve mode leaves out channels not drawn; cut still deletes them.
  ClearKeySelection(doc);
  Select(src, 0, {10});
  Select(src, 1, {30});
  src->hiddenChannel[1] = true;
  g->graff = 1;
  g->CopyKeys(root.get(), true);
  ASSERT_EQ(UiState(doc).keyClipboard->ChildCount(), 1);
  // A loses 10 and B loses 30. B was hidden and is missing from the clipboard, but its selected
  // key is deleted all the same. The channels are unlinked, so each keeps its key at the other's
  // frame.
  EXPECT_EQ(src->Keys(0), (std::vector<int32_t>{11, 30}));
  EXPECT_EQ(src->Keys(1), (std::vector<int32_t>{10, 11}));
  // Nothing selected: an empty tree; by name it empties the selection, onto a channel it fails.
  Select(src, 0, {11});
  // Fills the clipboard first, so that the empty copy after it is seen to replace the old content
  // and not merely to leave it.
  g->CopyKeys(root.get(), false);
  ClearKeySelection(doc);
  g->CopyKeys(root.get(), false);
  EXPECT_EQ(UiState(doc).keyClipboard->ChildCount(), 0);
  Select(src, 0, {11});
  EXPECT_TRUE(g->PasteKeys(dst, -1, true));
  EXPECT_EQ(SelRows(), 0);
  EXPECT_FALSE(g->PasteKeys(dst, 0, true));
}

// A paste is all or nothing: any fault in the tree must leave keys, values and selection as they
// were.
TEST_F(KeyListTest, HostileClipboardTreesAreRefusedWithNothingWritten) {
  KeyNode* dst = Keyed("dst", 100, {});
  struct Case {
    const char* what;
    const char* xml;
    // -1 pastes by name; 0 or more names the one channel to paste onto.
    int32_t channel;
  };
  // The node has frames 0 to 99, so 100 is the first one out of range. In "good then bad channel"
  // the first channel is valid, so the whole tree has to be checked before the first key is
  // written.
  const Case cases[] = {
      {"wrong root", "<Keys><ClipChan name=\"A\"><ClipKey frame=\"1\" value=\"2\" keytype=\"0\" rangeIndex=\"7\"/></ClipChan></Keys>", -1},
      {"wrong child", "<ClipboardKeys><Chan name=\"A\"/></ClipboardKeys>", -1},
      {"no name", "<ClipboardKeys><ClipChan><ClipKey frame=\"1\" value=\"2\" keytype=\"0\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>", -1},
      {"unknown channel", "<ClipboardKeys><ClipChan name=\"Q\"><ClipKey frame=\"1\" value=\"2\" keytype=\"0\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>", -1},
      {"unknown node", "<ClipboardKeys><ClipChan name=\"S/Q\"><ClipKey frame=\"1\" value=\"2\" keytype=\"0\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>", -1},
      {"missing attribute", "<ClipboardKeys><ClipChan name=\"A\"><ClipKey frame=\"1\" value=\"2\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>", -1},
      {"wrong key tag", "<ClipboardKeys><ClipChan name=\"A\"><Key frame=\"1\" value=\"2\" keytype=\"0\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>", -1},
      {"mismatched class", "<ClipboardKeys><ClipChan name=\"A\"><ClipKey frame=\"1\" value=\"2\" keytype=\"0\" rangeIndex=\"1\"/></ClipChan></ClipboardKeys>", -1},
      {"huge frame", "<ClipboardKeys><ClipChan name=\"A\"><ClipKey frame=\"99999999999\" value=\"2\" keytype=\"0\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>", -1},
      {"frame past the range", "<ClipboardKeys><ClipChan name=\"A\"><ClipKey frame=\"100\" value=\"2\" keytype=\"0\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>", -1},
      {"negative frame", "<ClipboardKeys><ClipChan name=\"A\"><ClipKey frame=\"-4\" value=\"2\" keytype=\"0\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>", -1},
      {"not finite", "<ClipboardKeys><ClipChan name=\"A\"><ClipKey frame=\"1\" value=\"nan\" keytype=\"0\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>", -1},
      {"infinite", "<ClipboardKeys><ClipChan name=\"A\"><ClipKey frame=\"1\" value=\"1e999\" keytype=\"0\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>", -1},
      {"key type", "<ClipboardKeys><ClipChan name=\"A\"><ClipKey frame=\"1\" value=\"2\" keytype=\"7\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>", -1},
      {"frames out of order", "<ClipboardKeys><ClipChan name=\"A\"><ClipKey frame=\"5\" value=\"2\" keytype=\"0\" rangeIndex=\"7\"/><ClipKey frame=\"4\" value=\"2\" keytype=\"0\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>", -1},
      {"good then bad channel", "<ClipboardKeys><ClipChan name=\"A\"><ClipKey frame=\"1\" value=\"2\" keytype=\"0\" rangeIndex=\"7\"/></ClipChan><ClipChan name=\"Z\"/></ClipboardKeys>", -1},
      {"two channels onto one", "<ClipboardKeys><ClipChan name=\"A\"/><ClipChan name=\"B\"/></ClipboardKeys>", 0},
      {"channel past the node", "<ClipboardKeys><ClipChan name=\"A\"/></ClipboardKeys>", 9},
  };
  // A selection that a refused paste must not touch, checked again after each case.
  Select(dst, 1, {50});
  for (const Case& c : cases) {
    auto* x = new XmlNode;
    ASSERT_EQ(x->LoadText(c.xml, std::strlen(c.xml)), 1) << c.what;
    SetKeyClipboard(doc, x);
    // The clipboard has taken its own reference, so this gives up just the one from creation.
    x->Release();
    // The trial and the real paste must agree in refusing.
    EXPECT_FALSE(g->PasteKeys(dst, c.channel, false)) << c.what;
    EXPECT_FALSE(g->PasteKeys(dst, c.channel, true)) << c.what;
    EXPECT_TRUE(dst->Keys(0).empty() && dst->Keys(1).empty()) << c.what;
    // Frame 1 of A holds 0.5 from the start, while most of the trees carry 2 for it, so a partial
    // write would show.
    EXPECT_EQ(dst->C(0).values[1], 0.5) << c.what;
    EXPECT_EQ(Selected(dst, 1), std::vector<int32_t>{50}) << c.what;
  }
  // Numbers that do not parse read 0 (a unit kind 0 would be a class of its own).
  const char* ok = "<ClipboardKeys><ClipChan name=\"A\"><ClipKey frame=\"x\" value=\"y\" keytype=\"z\" rangeIndex=\"7\"/></ClipChan></ClipboardKeys>";
  auto* x = new XmlNode;
  ASSERT_EQ(x->LoadText(ok, std::strlen(ok)), 1);
  SetKeyClipboard(doc, x);
  x->Release();
  EXPECT_TRUE(g->PasteKeys(dst, -1, true));
  // The unreadable frame, value and type all became 0, giving a key at frame 0.
  EXPECT_EQ(dst->Keys(0), std::vector<int32_t>{0});
  EXPECT_EQ(dst->C(0).values[0], 0.0);
  // The user interface's state holds one reference, let go with the document.
  auto* kept = new XmlNode;
  {
    // The inner scope ends this document while the tree lives on. The count goes from 1 to 2 with
    // this clipboard, to 3 with the second, and back to 2 when the scope closes.
    SceneDoc other;
    SetKeyClipboard(other, kept);
    EXPECT_EQ(kept->RefCount(), 2);
    SetKeyClipboard(doc, kept);
    EXPECT_EQ(kept->RefCount(), 3);
  }
  EXPECT_EQ(kept->RefCount(), 2);
  SetKeyClipboard(doc, nullptr);
  EXPECT_FALSE(UiState(doc).keyClipboard);
  // Setting a null clipboard releases the document's reference and leaves the creator's, which the
  // last line gives up.
  EXPECT_EQ(kept->RefCount(), 1);
  kept->Release();
}

// ---------------------------------------------------------------- key reduction

namespace {

// Greedy reference: natural cubic splines through the kept frames, the
// largest weighted error (the first of equal ones) joins until it is below
// the limit or the stop count is reached.
const char* kApproxRef = R"PY(
import sys, json
import numpy as np
from scipy.interpolate import CubicSpline
cases = json.load(open(sys.argv[1]))
for c in cases:
    x = np.array(c['frames'], dtype=float)
    ys = [np.array(v, dtype=float) for v in c['values']]
    w = c['weights']
    n = len(x)
    keep = [False] * n
    keep[0] = keep[n - 1] = True
    kept = 2
    limit = min(c['stop'], n)
    err = 1000.0
    if limit > 2:
        while True:
            idx = [i for i in range(n) if keep[i]]
            best, bestErr = -1, 0.0
            for y, we in zip(ys, w):
                if len(idx) == 2:
                    s = np.interp(x, x[idx], y[idx])
                else:
                    s = CubicSpline(x[idx], y[idx], bc_type='natural')(x)
                for l in range(n):
                    if keep[l]:
                        continue
                    e = abs(s[l] - y[l]) * we
                    if e > bestErr:
                        bestErr, best = e, l
            err = bestErr
            if best < 0 or bestErr < c['limit']:
                break
            keep[best] = True
            kept += 1
            if kept >= limit:
                break
    print(' '.join(str(int(x[i])) for i in range(n) if keep[i]), repr(err))
)PY";

struct ApproxCase {
  std::string what;
  // Starting frame, number of frames, and the most keys to keep. The ends count towards that
  // number.
  int32_t first, n, stop;
  double limit;
  std::vector<std::vector<double>> values;  // per channel
};

}  // namespace

// Runs the reduction and an independent greedy spline fit on the same curves, and expects the same
// frames and the same reported error from both.
TEST_F(KeyListTest, ApproximationKeepsTheFramesOfAGreedySplineReference) {
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0, 2.0);
  std::vector<ApproxCase> cases;
  for (int32_t n : {10, 11, 57, 300, 1200, 5000}) {
    ApproxCase s{"sine " + std::to_string(n), 3, n, 24, 1, {{}, {}}};
    ApproxCase st{"steps " + std::to_string(n), 0, n, 40, 0.5, {{}, {}}};
    // Long noisy curves get a lower stop count, since noise keeps nearly any frame above the limit
    // and each added key means fitting the spline again.
    ApproxCase ns{"noisy path " + std::to_string(n), 5, n, n > 1000 ? 60 : 200, 3, {{}, {}}};
    for (int32_t i = 0; i < n; ++i) {
      const double f = i;
      s.values[0].push_back(90 * std::sin(f * 0.05) + 10 * std::sin(f * 0.31));
      s.values[1].push_back(0.4 * std::cos(f * 0.021));
      // Plateaus alternate between -30 and a slowly rising 60. For 57 frames each is 11 long, so
      // the jumps fall between frames 10 and 11, 21 and 22, and so on.
      st.values[0].push_back((i / std::max(n / 5, 2)) % 2 ? 60.0 + 0.01 * i : -30.0);
      st.values[1].push_back(i < n / 2 ? 0.1 : 0.6);
      ns.values[0].push_back(40 * std::sin(f * 0.013) + noise(rng));
      ns.values[1].push_back(0.2 * std::sin(f * 0.007) + 0.01 * noise(rng));
    }
    cases.push_back(s), cases.push_back(st), cases.push_back(ns);
  }
  // With only two keys allowed no fitting round is run, so the reference keeps the ends and
  // reports its starting error of 1000.
  cases.push_back({"stop count 2", 0, 30, 2, 1, {std::vector<double>(30, 4.0), std::vector<double>(30, 0.0)}});
  // A limit of 0 and a stop count above the length let keys join until all six frames are kept.
  // The error reported is the one measured before the last join.
  cases.push_back({"every frame kept", 0, 6, 24, 0, {{0, 50, -40, 30, 90, 10}, {0, 0.5, 0.1, 0.2, 0.3, 0.9}}});
  // The node's curves are sampled as floats. Rounding the input first gives the reference the very
  // numbers that the reduction will see; otherwise near-equal errors could pick different frames.
  for (auto& c : cases)
    for (int32_t i = 0; i < c.n; ++i) c.values[0][static_cast<size_t>(i)] = static_cast<float>(c.values[0][static_cast<size_t>(i)]),
                                       c.values[1][static_cast<size_t>(i)] = static_cast<float>(c.values[1][static_cast<size_t>(i)]);

  std::ostringstream js;
  // Seventeen significant digits carry a double through text unchanged.
  js.precision(17);
  js << "[";
  std::vector<KeyNode*> nodes;
  for (size_t k = 0; k < cases.size(); ++k) {
    const ApproxCase& c = cases[k];
    // Five unkeyed frames follow the curve, so the reduction has to stop at the last selected key
    // and not at the end of the node.
    KeyNode* n = root->AddMesh("n" + std::to_string(k), c.first + c.n + 5);
    n->AddChannel("U", 7, 0);
    n->AddChannel("V", 1, 0);
    nodes.push_back(n);
    double w[2];
    for (int32_t ch = 0; ch < 2; ++ch) {
      double lo, ref, hi, frac;
      ChannelKindRange(doc, n->C(ch).kind, lo, ref, hi, frac);
      // Errors count in thousandths of the channel kind's nominal range, which makes the two kinds
      // comparable under one limit.
      w[ch] = 1000 / (hi - lo);
    }
    js << (k ? "," : "") << "{\"stop\":" << c.stop << ",\"limit\":" << c.limit << ",\"weights\":[" << w[0] << ","
       << w[1] << "],\"frames\":[";
    for (int32_t i = 0; i < c.n; ++i) js << (i ? "," : "") << c.first + i;
    js << "],\"values\":[";
    for (int32_t ch = 0; ch < 2; ++ch) {
      js << (ch ? "," : "") << "[";
      for (int32_t i = 0; i < c.n; ++i) js << (i ? "," : "") << c.values[static_cast<size_t>(ch)][static_cast<size_t>(i)];
      js << "]";
    }
    js << "]}";
  }
  js << "]";
  const std::string path = File("cases.json");
  {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    const std::string t = js.str();
    std::fwrite(t.data(), 1, t.size(), f);
    // Closed before Python starts, so that the whole text is on disk.
    std::fclose(f);
  }
  int status = 0;
  // One Python run answers all cases, one line each in the order of the array, and the loop below
  // reads the lines in step.
  std::istringstream ref(RunPythonWith("/usr/bin/python3", kApproxRef, "'" + path + "'", &status));
  ASSERT_EQ(status, 0);

  for (size_t k = 0; k < cases.size(); ++k) {
    const ApproxCase& c = cases[k];
    KeyNode* n = nodes[k];
    for (int32_t ch = 0; ch < 2; ++ch)
      for (int32_t i = 0; i < c.n; ++i) {
        n->C(ch).values[static_cast<size_t>(c.first + i)] = c.values[static_cast<size_t>(ch)][static_cast<size_t>(i)];
        n->C(ch).keyed[static_cast<size_t>(c.first + i)] = 1;
      }
    // Selecting the two ends of one member reduces the whole group.
    ClearKeySelection(doc);
    Select(n, 1, {c.first, c.first + c.n - 1});
    Str report;
    g->ApproximateKeys(root.get(), c.stop, c.limit, report);
    std::string line;
    ASSERT_TRUE(std::getline(ref, line)) << c.what;
    // The last space divides the frames from the error: "0 29 1000.0" gives keys 0 and 29 and an
    // error of 1000.
    const size_t sp = line.rfind(' ');
    std::vector<int32_t> wantKeys;
    std::istringstream ks(line.substr(0, sp));
    for (int32_t f; ks >> f;) wantKeys.push_back(f);
    const double wantErr = std::stod(line.substr(sp + 1));
    EXPECT_EQ(n->Keys(0), wantKeys) << c.what;
    EXPECT_EQ(n->Keys(1), wantKeys) << c.what;
    // Kept keys hold their values; every dropped frame is within the limit
    // unless the stop count ended the run.
    for (int32_t f : wantKeys)
      EXPECT_EQ(n->C(0).values[static_cast<size_t>(f)], c.values[0][static_cast<size_t>(f - c.first)]) << c.what;
    const std::string reported = report.Text();
    char head[64];
    std::snprintf(head, sizeof head, "Group of U: %d keys, ", static_cast<int>(wantKeys.size()));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(reported.rfind(head, 0), 0u) << c.what << ": " << reported;
    ASSERT_EQ(reported.substr(reported.size() - 4), " err") << c.what;
    // Parsing stops by itself at the text after the number.
    const double err = std::stod(reported.substr(std::strlen(head)));
    // The tolerance is relative above 1 and absolute below it: an error of 1000 may differ by
    // 0.001, one of 0.5 by 0.000001.
    EXPECT_NEAR(err, wantErr, 1e-6 * std::max(1.0, wantErr)) << c.what;
    if (static_cast<int32_t>(wantKeys.size()) < std::min(c.stop, c.n)) EXPECT_LT(err, c.limit) << c.what;
  }
}

// Small inputs worked out by hand: a single key, a straight line, a value that is not a number,
// and a parabola.
TEST_F(KeyListTest, ApproximationEdgeCases) {
  KeyNode* n = root->AddMesh("n", 40);
  n->AddChannel("A", 0);  // an empty nominal range weighs 1
  n->AddChannel("B", 7);
  for (int32_t f = 0; f < 40; ++f) {
    // A is a parabola that a straight line misses, and B is a straight line that two keys describe
    // fully.
    n->C(0).values[static_cast<size_t>(f)] = f * f, n->C(0).keyed[static_cast<size_t>(f)] = 1;
    n->C(1).values[static_cast<size_t>(f)] = f, n->C(1).keyed[static_cast<size_t>(f)] = 1;
  }
  double lo, ref, hi, frac;
  ChannelKindRange(doc, 0, lo, ref, hi, frac);
  // A single key per channel: nothing happens, empty report.
  Select(n, 0, {5});
  Str report;
  g->ApproximateKeys(root.get(), 24, 1, report);
  EXPECT_STREQ(report.Text(), "");
  EXPECT_EQ(n->Keys(0).size(), 40u);
  // A straight line: two keys, error 0.
  ClearKeySelection(doc);
  Select(n, 1, {10, 20});
  g->ApproximateKeys(root.get(), 24, 1, report);
  EXPECT_STREQ(report.Text(), "B: 2 keys, 0 err");
  // Frames 11 to 19 go, nine keys. The ends at 10 and 20 stay, and so do the keys outside the
  // selected span.
  EXPECT_EQ(n->Keys(1).size(), 40u - 9u);
  // A value that is not a number leaves the group as it was.
  ClearKeySelection(doc);
  n->C(0).values[30] = std::nan("");
  Select(n, 0, {25, 35});
  // The report still holds the line from the previous run.
  report.Clear();
  g->ApproximateKeys(root.get(), 24, 1, report);
  // The bad value at frame 30 lies inside the span from 25 to 35, and none of the keys there may
  // be lost.
  EXPECT_EQ(n->Keys(0).size(), 40u);
  EXPECT_NE(std::string(report.Text()).find("A: unchanged"), std::string::npos) << report.Text();
  if (hi == lo) {
    // Weight 1 over a parabola from 0 to 9: the line's largest miss is 20.25 at frame 4 or 5.
    ClearKeySelection(doc);
    Select(n, 0, {0, 9});
    report.Clear();
    g->ApproximateKeys(root.get(), 3, 0, report);
    // The line from (0, 0) to (9, 81) misses frame f by f * (9 - f), which is 4 * 5 = 20 at frame
    // 4 and again at 5. One of them joins as the third key, which reaches the stop count, so the
    // error measured before that join is reported.
    EXPECT_STREQ(report.Text(), "A: 3 keys, 20 err");
  }
}

TEST(KeyUnitClass, KindsThatAcceptEachOthersKeys) {
  // Each class is identified by its smallest kind, and that number is what UnitClass returns: kind
  // 39 gives 4, kind 38 gives 12.
  const std::vector<std::pair<int32_t, std::vector<int32_t>>> classes = {
      {0, {0}},
      {1, {1, 2, 24, 25, 26, 32, 35, 36}},
      {4, {4, 39}},
      {5, {5, 6, 14, 30, 31}},
      {7, {7, 8, 9, 10, 16, 19, 20, 22, 37, 42}},
      {11, {11}},
      {12, {12, 28, 38}},
      {23, {23}},
      {41, {41}},
  };
  // Kinds in none of the lists, such as 3, stay at -1. These are the ones that took a key of any
  // kind in the clipboard test.
  std::vector<int32_t> classOf(64, -1);
  for (const auto& c : classes)
    for (int32_t k : c.second) classOf[static_cast<size_t>(k)] = c.first;
  // Starts below zero, since a negative kind must also give -1.
  for (int32_t k = -3; k < 64; ++k) EXPECT_EQ(UnitClass(k), k < 0 ? -1 : classOf[static_cast<size_t>(k)]) << k;
}
