// Key lists over a small channel tree: the selection written, read back and
// resolved; click rules; sampling runs; keyed-together channels; key edits at
// hits and drags; the key clipboard and its refusals; key reduction against a
// scipy reference.
#include "viewmodel/keylist.h"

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
#include "viewmodel/gredit.h"
#include "viewmodel/timescrub.h"

using namespace zv;
using keykit::KeyNode;
using keykit::KeyRoot;

namespace {

// Gives each test a document filled by MakeScene, an editor over it and a hand-built channel tree
// whose values the test knows. A test usually writes a selection into the document with Select,
// runs an editor operation on the tree, and reads the outcome back from the nodes or, through
// Selected and SelRows, from the document. The undo group opened in SetUp stays open for the whole
// test and is abandoned in TearDown. The editor is built before the tree, which takes its context.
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
    // One test resets the document itself before this runs, so abandoning has to work on a reset
    // document too.
    doc.AbandonUndo();
    DocTest::TearDown();
  }
  void Select(ChannelNode* node, int32_t channel, std::vector<int32_t> frames) {
    Tab<int32_t> t;
    for (int32_t f : frames) t.Append(f);
    const KeySelAddress a = GetKeySelAddress(node, channel);
    // The call gets an address and not the node, so the selection lives in the document until a
    // tree reads it.
    ChangeKeySelection(doc, a.Fields(), t, true);
  }
  std::vector<int32_t> Selected(ChannelNode* node, int32_t channel) {
    Tab<int32_t> t;
    int32_t row = 0;
    const KeySelAddress a = GetKeySelAddress(node, channel);
    FindKeySelection(doc, a.Fields(), t, row);
    return std::vector<int32_t>(t.Data(), t.Data() + t.Count());
  }
  // Counts selection elements, one for each channel with selected keys and not one for each key.
  int32_t SelRows() { return doc.GetSafeCount(A_SCENE, SCENE_KEYSEL); }
  // A node with channels "A" (kind 7) and "B" (kind 1), values v(f) and keys at keys.
  KeyNode* Keyed(const std::string& name, int32_t frames, std::vector<int32_t> keys) {
    KeyNode* n = root->AddMesh(name, frames);
    n->AddChannel("A", 7);
    n->AddChannel("B", 1);
    // The factor is 0.5 for A and 1.0 for B, so at frame 10 they hold 5 and 10; several expected
    // numbers below come from this.
    for (int32_t c = 0; c < 2; ++c)
      for (int32_t f = 0; f < frames; ++f) n->C(c).values[static_cast<size_t>(f)] = (c + 1) * 0.5 * f;
    // Frames index the arrays directly, so each key has to lie in 0 to frames - 1.
    for (int32_t f : keys) n->C(0).keyed[static_cast<size_t>(f)] = n->C(1).keyed[static_cast<size_t>(f)] = 1;
    return n;
  }
  static std::vector<int32_t> Frames(const KeyListEntry& e) {
    return std::vector<int32_t>(e.frames.Data(), e.frames.Data() + e.frames.Count());
  }

  SceneDoc doc;
  std::unique_ptr<Gredit> g;
  std::unique_ptr<KeyRoot> root;
};

}  // namespace

TEST_F(KeyListTest, RandomSelectionsWrittenReadBackAndResolvedToTheSameKeys) {
  std::mt19937 rng(7);
  std::vector<KeyNode*> nodes;
  for (int32_t i = 0; i < 6; ++i) {
    KeyNode* m = root->AddMesh("m" + std::to_string(i), 200);
    for (int32_t c = 0; c < 4; ++c) m->AddChannel("c" + std::to_string(c), 7);
    nodes.push_back(m);
    KeyNode* o = root->AddObject("o" + std::to_string(i), 200);
    o->AddChannel("x", 5);
    // Lens is built with the type and row of its parent, so resolving has to tell the two apart.
    // Only Lens goes into nodes: an entry that resolved to the parent would fail the node search
    // below.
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
        if (rng() % 3 == 0) continue;
        // Frames 51 to 59 are taken with a chance of 1/7 + 6/7 * 1/2, about 0.57, against 0.14
        // elsewhere, so the selections mix runs with lone frames. Frames are added in rising
        // order, the order in which the lists are compared.
        for (int32_t f = 0; f < 200; ++f)
          if (rng() % 7 == 0 || (f > 50 && f < 60 && rng() % 2)) fr.push_back(f);
      }
      for (int32_t c = 0; c < nodes[n]->NumChannels(); ++c)
        if (!want[n][static_cast<size_t>(c)].empty()) Select(nodes[n], c, want[n][static_cast<size_t>(c)]);
    }
    // An element that names nothing in the tree.
    KeySelAddress gone{A_MESH, 99, -1, 255, 0};
    Tab<int32_t> one;
    one.Append(3);
    ChangeKeySelection(doc, gone.Fields(), one, true);
    // Counted with the unresolved element in place, so the later check shows that collecting
    // removed nothing.
    const int32_t rows = SelRows();

    KeyList list;
    g->CollectSelectedKeys(root.get(), list);
    size_t seen = 0;
    for (int32_t k = 0; k < list.Count(); ++k) {
      const KeyListEntry& e = *list[k];
      size_t n = 0;
      while (n < nodes.size() && nodes[n] != e.node) ++n;
      ASSERT_LT(n, nodes.size());
      EXPECT_EQ(Frames(e), want[n][static_cast<size_t>(e.Channel())]);
      ++seen;
    }
    size_t nonEmpty = 0;
    for (auto& w : want)
      for (auto& fr : w) nonEmpty += !fr.empty();
    // A lost channel would make seen too small and a doubled one too large.
    EXPECT_EQ(seen, nonEmpty);
    EXPECT_EQ(SelRows(), rows);  // the unresolved element stays in the scene
    // Entries of one node sit next to each other.
    for (int32_t k = 2; k < list.Count(); ++k)
      if (list[k]->node == list[k - 2]->node) EXPECT_EQ(list[k - 1]->node, list[k]->node);
    // Marking a new tree shows the same frames (this tree is kept: drop old marks).
    for (KeyNode* n : nodes) n->selectedKeys.DeleteAll();
    g->ApplyKeySelection(root.get());
    Tab<int32_t> marked;
    for (size_t n = 0; n < nodes.size(); ++n)
      for (int32_t c = 0; c < nodes[n]->NumChannels(); ++c) {
        // marked is reused without a Clear, so the call has to replace its contents.
        nodes[n]->GetSelectedKeys(c, marked);
        if (want[n][static_cast<size_t>(c)].empty() && marked.Count() == 0) continue;
        EXPECT_EQ(std::vector<int32_t>(marked.Data(), marked.Data() + marked.Count()), want[n][static_cast<size_t>(c)]);
      }
    FreeKeyList(list);
  }
}

TEST_F(KeyListTest, ClickShiftAndControlRules) {
  KeyNode* n = Keyed("n", 100, {});
  struct Case {
    const char* what;
    std::vector<int32_t> before;  // selected frames of channel A
    std::vector<int32_t> click;   // listed frames
    int32_t flags;
    bool hit;
    std::vector<int32_t> after;
    bool otherKept;  // the other channel's selected key
  };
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
    // This key shows whether a click cleared the whole selection or only touched channel A.
    Select(n, 1, {40});  // another channel's key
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

TEST_F(KeyListTest, CaptureSamplesRunsOfNearFramesAndStoreWritesThem) {
  KeyNode* n = Keyed("n", 60, {10, 12, 15, 19});
  n->C(0).types[12] = 1;
  Select(n, 0, {10, 12, 15, 19});
  KeyList list;
  g->CollectSelectedKeys(root.get(), list);
  ASSERT_EQ(list.Count(), 1);
  // Drops what collecting may have sampled, so only the runs made by the capture are compared.
  n->samplings.clear();
  CaptureKeyValues(list);
  // The steps of 2 and 3 frames from 10 to 12 to 15 stay in one run, while the step of 4 to 19
  // starts another, so 15 and 19 are sampled apart.
  EXPECT_EQ(n->samplings, (std::vector<std::pair<int32_t, int32_t>>{{10, 15}, {19, 19}}));
  const double want[] = {5, 6, 7.5, 9.5};
  for (int32_t i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(list[0]->values[i], want[i]);
  EXPECT_EQ(list[0]->keyTypes[1], 1);
  // Beyond the node's frames: value 0, key type 0, and writes change nothing.
  list[0]->frames.Append(80);
  CaptureKeyValues(list);
  EXPECT_EQ(list[0]->values[4], 0.0);
  EXPECT_EQ(list[0]->keyTypes[4], 0);
  for (int32_t i = 0; i < 5; ++i) list[0]->values[i] = 100 + i;
  list[0]->keyTypes[0] = -1;
  StoreKeyValues(list);
  EXPECT_EQ(n->C(0).values[10], 100);
  // The entry's fourth value; the fifth, 104, belongs to frame 80 and has nowhere to go in a node
  // of 60 frames.
  EXPECT_EQ(n->C(0).values[19], 103);
  EXPECT_EQ(n->C(0).types[12], 1);
  EXPECT_EQ(n->edits, 0);
  ShiftKeyFrames(list, 5);
  EXPECT_EQ(Frames(*list[0]), (std::vector<int32_t>{15, 17, 20, 24, 85}));
  DeleteListedKeys(list);
  // The shifted frames are 15, 17, 20, 24 and 85, and only 15 carries a key, so the others delete
  // nothing.
  EXPECT_EQ(n->Keys(0), (std::vector<int32_t>{10, 12, 19}));
  FreeKeyList(list);
  // Empty lists do nothing.
  CaptureKeyValues(list), StoreKeyValues(list), DeleteListedKeys(list), MergeLinkedChannels(list);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(KeyListTest, LinkedChannelsAreKeyedAndDeletedTogether) {
  KeyNode* t = root->AddMesh("trk", 50);
  t->AddChannel("Enable", 0);
  // The last argument puts U and V into one link group; Enable is left out of it.
  t->AddChannel("U", 7, 1);
  t->AddChannel("V", 7, 1);
  for (int32_t c = 0; c < 3; ++c)
    for (int32_t f = 0; f < 50; ++f) t->C(c).values[static_cast<size_t>(f)] = c * 10 + f;
  for (int32_t f : {5, 6, 7, 20}) t->C(1).keyed[static_cast<size_t>(f)] = t->C(2).keyed[static_cast<size_t>(f)] = 1;
  t->C(2).types[6] = 1;
  Select(t, 1, {5, 6});
  Select(t, 2, {20});
  KeyList list;
  g->CollectSelectedKeys(root.get(), list);
  // Each member gets the union of the frames selected on either: 5 and 6 from U, 20 from V.
  MergeLinkedChannels(list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0]->Channel(), 1);
  EXPECT_EQ(list[1]->Channel(), 2);
  EXPECT_EQ(Frames(*list[0]), (std::vector<int32_t>{5, 6, 20}));
  EXPECT_EQ(Frames(*list[1]), (std::vector<int32_t>{5, 6, 20}));
  DropLinkedMembers(list);
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0]->Channel(), 1);
  FreeKeyList(list);

  // Cutting U's keys: V keeps its values and key types there, keyed again.
  ClearKeySelection(doc);
  Select(t, 1, {6, 7});
  // The built value at 6 is 26, so 99 shows that the cut put back V's own value.
  t->C(2).values[6] = 99;
  g->CopyKeys(root.get(), true);
  // Keying V again at 6 and 7 keys U there too, as the pair shares its keys, so U keeps all four.
  EXPECT_EQ(t->Keys(1), (std::vector<int32_t>{5, 6, 7, 20}));
  EXPECT_EQ(t->C(2).values[6], 99);
  EXPECT_EQ(t->C(2).types[6], 1);
  EXPECT_EQ(SelRows(), 0);
  KeyList sel, out;
  auto* e = new KeyListEntry;
  e->node = t, e->address = GetKeySelAddress(t, 1);
  e->frames.Append(6), e->frames.Append(7);
  sel.Append(e);
  CollectLinkedKeys(sel, out);
  ASSERT_EQ(out.Count(), 1);
  EXPECT_EQ(out[0]->Channel(), 2);
  EXPECT_EQ(Frames(*out[0]), (std::vector<int32_t>{6, 7}));
  FreeKeyList(sel), FreeKeyList(out);
}

TEST_F(KeyListTest, HitsAreNormalizedKeyedAndDeglitched) {
  KeyNode* a = Keyed("a", 100, {});
  KeyNode* b = Keyed("b", 100, {});
  auto hit = [](KeyNode* n, int32_t c, int32_t f, double t) {
    CurveHit h;
    h.node = n, h.channel = c, h.frame = f, h.t = t;
    // The ends differ by 1, so an expected value tells which end a hit was moved to.
    h.value0 = f, h.value1 = f + 1;
    return h;
  };
  struct Case {
    std::vector<CurveHit> in;
    std::vector<std::pair<int32_t, double>> out;  // frame, value0
  };
  // One hit stays for each channel and moves to its nearer end, taking that end's value. Of t 0.3
  // and 0.6 on one segment the second stays and becomes frame 11; 0.5 counts as the later end.
  // Hits on other channels or nodes are kept apart, as the last case shows.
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
  Tab<CurveHit> hits;
  hits.Append(hit(a, 0, 20, 0.7));
  hits.Append(hit(b, 1, 40, 0.1));
  g->AddKeysAtHits(hits);
  EXPECT_EQ(a->Keys(0), std::vector<int32_t>{21});
  EXPECT_EQ(b->Keys(1), std::vector<int32_t>{40});
  // The key takes the curve's value, 0.5 * 21, and not the 21 that the hit carries as value1.
  EXPECT_EQ(a->C(0).values[21], 10.5);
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
  hits.Append(hit(b, 0, 0, 0.2));
  DeglitchAtHits(hits);
  // The neighbours hold 24.5 and 25.5, so the spike of 1000 becomes 25; for B they hold 59 and 61,
  // giving 60.
  EXPECT_EQ(a->C(0).values[50], 0.5 * (0.5 * 49 + 0.5 * 51));
  EXPECT_EQ(b->C(1).values[60], 60.0);
  EXPECT_EQ(b->C(0).values[0], 7);
}

TEST_F(KeyListTest, DragsMoveByTheChannelWindowAndTypesAreSet) {
  g->toolbox_mode = 2;
  g->Layout(800, 600);
  KeyNode* n = Keyed("n", 100, {10, 20});
  Select(n, 0, {10, 20});
  Select(n, 1, {20});
  double b0, t0, b1, t1;
  g->ChannelWindow(n, 0, b0, t0);
  g->ChannelWindow(n, 1, b1, t1);
  // A drag over this height moves a value by its channel's whole window, top less bottom, so each
  // channel moves by its own amount for the same drag.
  const double h = g->clientH - 72;
  KeyList list;
  g->DragKeyValues(root.get(), 0, list);
  EXPECT_EQ(list.Count(), 0);
  g->DragKeyValues(root.get(), h, list);
  EXPECT_NEAR(n->C(0).values[10], 5 + (t0 - b0), 1e-4);
  EXPECT_NEAR(n->C(0).values[20], 10 + (t0 - b0), 1e-4);
  EXPECT_NEAR(n->C(1).values[20], 20 + (t1 - b1), 1e-4);
  ASSERT_EQ(list.Count(), 2);
  // The list returns the values after the drag, not those captured before it.
  EXPECT_NEAR(list[1]->values[0], 20 + (t1 - b1), 1e-4);
  FreeKeyList(list);
  g->SetSelectedKeyType(root.get(), 1);
  EXPECT_EQ(n->C(0).types[10], 1);
  EXPECT_EQ(n->C(0).types[20], 1);
  EXPECT_EQ(n->C(1).types[20], 1);
  // Frame 10 of B is keyed but not selected, so its type stays.
  EXPECT_EQ(n->C(1).types[10], 0);
}

namespace {
// Stands in for the status display and keeps the last text. The starting word tells a call that
// sets nothing from one that sets an empty text.
struct StatusCatch : GreditHooks {
  std::string text = "previous";
  void SetStatusText(SceneDoc&, const char* t) override { text = t; }
};
}  // namespace

TEST_F(KeyListTest, StatusTextOfListedKeys) {
  StatusCatch hooks;
  // hooks is a local object, so the old hooks have to be put back before the test returns; the
  // checks up to there are EXPECTs, which do not return early.
  GreditHooks* prev = SetGreditHooks(&hooks);
  KeyNode* n = Keyed("N", 200, {});
  KeyList list;
  auto add = [&](int32_t c, std::vector<std::pair<int32_t, double>> keys) {
    auto* e = new KeyListEntry;
    e->node = n, e->address = GetKeySelAddress(n, c);
    // Frames and values grow in step. The status text is made from the listed values: the node
    // holds 50 for A at frame 100, yet 0.5 is shown.
    for (auto& k : keys) e->frames.Append(k.first), e->values.Append(k.second);
    list.Append(e);
  };
  add(0, {{100, 0.5}, {101, 0.75}});
  add(1, {{100, 2}});
  const int32_t f = ShotFirstFrameNumber(doc, doc.activeShot);
  char want[128];
  // The node's name stands once, and a further channel of the same node starts with the slash.
  std::snprintf(want, sizeof want, "N/A[%d]: 0.5, [%d]: 0.75,   /B[%d]: 2", 100 + f, 101 + f, 100 + f);
  EXPECT_TRUE(g->ShowKeyStatus(list));
  EXPECT_EQ(hooks.text, want);
  hooks.text = "previous";
  // With twelve more keys the call refuses and leaves the old text, rather than showing a
  // shortened one.
  for (int32_t i = 0; i < 12; ++i) list[1]->frames.Append(110 + i), list[1]->values.Append(1.0 / 3);
  EXPECT_FALSE(g->ShowKeyStatus(list));
  EXPECT_EQ(hooks.text, "previous");
  FreeKeyList(list);
  SetGreditHooks(prev);
}

// ---------------------------------------------------------------- clipboard

namespace {
// Reads the saved tree with Python's own XML parser, so the written form is checked apart from
// XmlNode. It prints attribute names in file order, and repr(float()) shows 5 as 5.0.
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
  XmlNode* clip = doc.keyClipboard.get();
  ASSERT_TRUE(clip);
  const std::string path = File("clip.xml");
  ASSERT_EQ(clip->Save(path.c_str()), 1);
  int status = 0;
  const std::string got = RunPythonWith("/usr/bin/python3", kClipRead, "'" + path + "'", &status);
  ASSERT_EQ(status, 0);
  // Lens comes first although src was added and selected before it. A channel of a child node
  // carries that child's name, as in Lens/FOV, rangeIndex repeats the channel's kind, and 1/3 is
  // written as its nearest float in ten digits.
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
  // Takes Lens out of the selection: dst has no such child, and one name that does not resolve
  // refuses the whole paste.
  ClearKeySelection(doc);
  Select(src, 0, {10, 11});
  Select(src, 1, {30});
  g->CopyKeys(root.get(), false);
  EXPECT_FALSE(g->PasteKeys(dst, 0, false));  // two channels onto one
  // The last argument says whether to write; with false the paste is only tried, so dst has no
  // keys after this.
  EXPECT_TRUE(g->PasteKeys(dst, -1, false));
  EXPECT_TRUE(dst->Keys(0).empty());
  EXPECT_TRUE(g->PasteKeys(dst, -1, true));
  EXPECT_EQ(dst->Keys(0), (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(dst->Keys(1), std::vector<int32_t>{30});
  EXPECT_EQ(dst->C(0).values[11], std::stod("0.3333333433"));
  EXPECT_EQ(dst->C(0).types[11], 1);
  EXPECT_EQ(Selected(dst, 0), (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(Selected(dst, 1), std::vector<int32_t>{30});

  // S/C by name onto the object: its child Lens takes it; onto one chosen channel.
  ClearKeySelection(doc);
  Select(lens, 0, {40});
  g->CopyKeys(root.get(), false);
  KeyNode* cam2 = root->AddObject("Cam2", 100);
  KeyNode* lens2 = cam2->AddKid(new KeyNode(&g->context, "Lens", A_OBJECT, cam2->row, 0, 100));
  lens2->AddChannel("FOV", 11);
  EXPECT_TRUE(g->PasteKeys(cam2, -1, true));
  EXPECT_EQ(lens2->Keys(0), std::vector<int32_t>{40});
  EXPECT_EQ(lens2->C(0).values[40], 45.25);
  KeyNode* other = Keyed("other", 100, {});
  other->C(1).kind = 12;  // kind 11 is a class of its own
  EXPECT_FALSE(g->PasteKeys(other, 1, true));
  other->C(1).kind = 41;
  EXPECT_FALSE(g->PasteKeys(other, 1, true));
  other->C(1).kind = 3;  // unclassed takes anything
  // A chosen channel takes the keys without matching names, so the key of FOV lands on B.
  EXPECT_TRUE(g->PasteKeys(other, 1, true));
  EXPECT_EQ(other->Keys(1), std::vector<int32_t>{40});

  // Curve mode leaves out channels not drawn; cut still deletes them.
  ClearKeySelection(doc);
  Select(src, 0, {10});
  Select(src, 1, {30});
  src->hiddenChannel[1] = true;
  g->graff = 1;
  g->CopyKeys(root.get(), true);
  ASSERT_EQ(doc.keyClipboard->ChildCount(), 1);
  // Both selected keys are cut, 10 from A and 30 from the hidden B, although only A went to the
  // clipboard.
  EXPECT_EQ(src->Keys(0), (std::vector<int32_t>{11, 30}));
  EXPECT_EQ(src->Keys(1), (std::vector<int32_t>{10, 11}));
  // Nothing selected: an empty tree; by name it empties the selection, onto a channel it fails.
  Select(src, 0, {11});
  // Fills the clipboard, so the copy of nothing below is seen to replace it.
  g->CopyKeys(root.get(), false);
  ClearKeySelection(doc);
  g->CopyKeys(root.get(), false);
  EXPECT_EQ(doc.keyClipboard->ChildCount(), 0);
  Select(src, 0, {11});
  EXPECT_TRUE(g->PasteKeys(dst, -1, true));
  EXPECT_EQ(SelRows(), 0);
  EXPECT_FALSE(g->PasteKeys(dst, 0, true));
}

TEST_F(KeyListTest, HostileClipboardTreesAreRefusedWithNothingWritten) {
  KeyNode* dst = Keyed("dst", 100, {});
  struct Case {
    const char* what;
    const char* xml;
    // A channel of -1 pastes by name; other numbers choose one channel.
    int32_t channel;
  };
  // The case with a good channel before a bad one needs the whole tree checked before the first
  // write, or A would be left with a key.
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
  Select(dst, 1, {50});
  for (const Case& c : cases) {
    auto* x = new XmlNode;
    ASSERT_EQ(x->LoadText(c.xml, std::strlen(c.xml)), 1) << c.what;
    SetKeyClipboard(doc, x);
    // The document keeps its own reference, so this gives up only the test's.
    x->Release();
    EXPECT_FALSE(g->PasteKeys(dst, c.channel, false)) << c.what;
    EXPECT_FALSE(g->PasteKeys(dst, c.channel, true)) << c.what;
    EXPECT_TRUE(dst->Keys(0).empty() && dst->Keys(1).empty()) << c.what;
    // A at frame 1 holds 0.5 by construction; a key let through from a case that names frame 1
    // would write 2 there.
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
  EXPECT_EQ(dst->Keys(0), std::vector<int32_t>{0});
  EXPECT_EQ(dst->C(0).values[0], 0.0);
  // The document lets the tree go when it is reset.
  doc.Teardown();
  EXPECT_FALSE(doc.keyClipboard);
}
