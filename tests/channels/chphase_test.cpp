// Phase rows and the scene as a phase sees it: a pass-through phase's rows
// against the ordinary tree's, curve for curve; a phase's stored results
// against the scene; keyed parameters with their display sign, edits and
// deletions undone to the same bytes; expanded state per phase; rows of an
// unknown kind; and read-only phase-side rows.
#include "channels/chphase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "phases/phasenode.h"
#include "channels/chkit.h"
#include "phases/phaserows.h"
#include "scenedb/genkey.h"
#include "scenedb/pathkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"

namespace {

using namespace chtest;

constexpr int32_t kAnimPath = 47;   // hand-animated path: seven keyed parameters
constexpr int32_t kTrkSelect = 5;   // tracker selection: changes no path, lock or position

// Every test gets its own generated scene, built by GenScene with the axis mode passed to the
// constructor. Tests add the phases they need, build a ChannelRoot on the shared context and
// compare what the rows report with the document.
class PhaseChanTest : public ::testing::Test {
 protected:
  explicit PhaseChanTest(int32_t axes = 0) : G(axes) {}
  // The row is created inside scene.Fill, so it exists before a test takes its byte snapshot or
  // opens an undo block. The returned index is the phase's row in A_PHASE.
  int32_t AddPhase(int32_t kind) {
    int32_t row = -1;
    G.S.scene.Fill([&] { row = NewPhaseRow(doc, kind); });
    return row;
  }
  std::string Bytes() { return G.S.scene.Bytes(); }
  // Binds the shared helper to this fixture's document and byte dump. The chtest:: prefix is
  // required: inside the class the plain name finds this one-argument member and hides the free
  // function.
  std::string EditThenUndo(const std::function<void()>& edit) {
    return chtest::EditThenUndo(doc, [&] { return Bytes(); }, edit);
  }
  ChannelNode* PhaseRow(ChannelRoot& root, int32_t row) { return root.Child(CHFORK_PHASES)->Child(row); }
  // Under a phase, child 0 is the stereo pair fork and child 1 the object fork, so this skips
  // straight to object o as that phase sees it.
  ChannelNode* PhaseObject(ChannelRoot& root, int32_t row, int32_t o) { return PhaseRow(root, row)->Child(1)->Child(o); }

  // Declaration order matters here: doc is bound from G and ctx takes the address of doc, so G has
  // to be constructed first and destroyed last.
  GenScene G;
  SceneDoc& doc = G.doc();
  ChannelContext ctx{&doc};
};

TEST_F(PhaseChanTest, PassThroughPhaseShowsTheOrdinaryCurves) {
  const int32_t row = AddPhase(kTrkSelect);
  ChannelRoot root(&ctx);
  ChannelNode* phase = PhaseRow(root, row);
  ASSERT_EQ(phase->NumChildren(), 2);
  Str s;
  phase->Child(0)->GetName(s);
  EXPECT_STREQ(s.Text(), "Stereo Pairs");
  phase->Child(1)->GetName(s);
  EXPECT_STREQ(s.Text(), "Cameras & Objects");
  ChannelNode* objects = phase->Child(1);
  // Both trees hold objects in the same order, so index o picks the matching twin in the ordinary
  // tree. A differing count would make the pairing below meaningless, hence the ASSERT.
  ASSERT_EQ(objects->NumChildren(), doc.GetSafeCount(A_OBJECT));
  int32_t compared = 0;
  for (int32_t o = 0; o < objects->NumChildren(); ++o) {
    ChannelNode* ph = objects->Child(o);
    ChannelNode* twin = root.Child(CHFORK_OBJECTS)->Child(o);
    const std::string at = "object " + std::to_string(o);
    compared += ExpectSameCurves(ph, twin, at);
    ASSERT_EQ(ph->NumChildren(), 6);
    // Children 0 to 4 are compared directly. Child 5 is the tracker fork, where the curves sit one
    // level further down, so its children are walked separately.
    for (int32_t k = 0; k < 5; ++k) compared += ExpectSameCurves(ph->Child(k), twin->Child(k), at + " kid " + std::to_string(k));
    ChannelNode* pt = ph->Child(5);
    ChannelNode* tt = twin->Child(5);
    ASSERT_EQ(pt->NumChildren(), tt->NumChildren());
    for (int32_t t = 0; t < pt->NumChildren(); ++t)
      compared += ExpectSameCurves(pt->Child(t), tt->Child(t), at + " tracker " + std::to_string(t));
  }
  // Guards against an empty pass: if neither tree produced any curves, the comparisons above would
  // all succeed without having checked anything.
  EXPECT_GT(compared, 60);
}

TEST_F(PhaseChanTest, StoredResultsShowUnderThePhaseOnly) {
  const int32_t row = AddPhase(1);  // a solve
  const int32_t cam = G.S.scene.camera;
  const int32_t t = G.fwd;
  const Vector stored(4.0, -3.0, 2.5);
  G.S.scene.Fill([&] {
    auto ph = MakePhase(doc, row);
    ASSERT_NE(ph, nullptr);
    for (int32_t f = 0; f < 100; ++f) {
      HexKey k{};
      k.x = 1.0 + 0.01 * f, k.y = -2.0, k.z = 0.5 * f, k.tilt = 0.1, k.pan = 0.02 * f, k.roll = -0.05;
      // Frames 0, 10, 20 up to 90 are stored as keys and the rest as merely valid. The solved flag
      // checks further down rely on this: frame 10 is a key, frame 11 is not.
      k.valid = f % 10 == 0 ? SAMPLE_KEY : SAMPLE_VALID;
      ph->SetObjPathKey(cam, f, k, 0);
    }
    ph->SetTrkSolved(t, stored, 1);
  });
  ChannelRoot root(&ctx);
  // The object that wrote the results went out of scope with the Fill block, so a second one for
  // the same row reads them back.
  auto ph = MakePhase(doc, row);
  Curves path, scenePath;
  PhaseObject(root, row, cam)->Child(OBJKID_SOLVED)->GetCurves(0, 99, path.tab);
  root.Child(CHFORK_OBJECTS)->Child(cam)->Child(OBJKID_SOLVED)->GetCurves(0, 99, scenePath.tab);
  ASSERT_NE(path.Find(PCH_Z), nullptr);
  for (int32_t f = 0; f < 100; ++f) {
    HexKey k;
    ph->GetObjPathKey(cam, f, k, 0);
    EXPECT_FLOAT_EQ(path.Find(PCH_Z)->values[f], static_cast<float>(0.5 * f)) << f;
    // Angles are stored in radians and shown in degrees. At frame 50 the stored pan is 0.02 * 50 =
    // 1 radian, so the curve must read about 57.2958.
    EXPECT_FLOAT_EQ(path.Find(PCH_PAN)->values[f], static_cast<float>(0.02 * f * 57.29577951308232)) << f;
    EXPECT_EQ(path.Find(PCH_Z)->codes[f], kCurveValue);
  }
  // The ordinary tree shows the scene's own solve.
  EXPECT_NE(scenePath.Find(PCH_Z)->values[50], path.Find(PCH_Z)->values[50]);
  // The solved flag track: keys of the phase's path.
  Curves flags;
  PhaseObject(root, row, cam)->GetCurves(0, 99, flags.tab);
  ASSERT_NE(flags.Find(OBJCH_SOLVED), nullptr);
  EXPECT_EQ(flags.Find(OBJCH_SOLVED)->values[10], 1.0f);
  EXPECT_EQ(flags.Find(OBJCH_SOLVED)->values[11], 0.0f);
  // The tracker's stored position, in world coordinates of the camera's tree.
  ChannelNode* fork = PhaseObject(root, row, cam)->Child(OBJKID_TRACKERS);
  // The child position is looked up from the tracker's row, because the two numbers need not be
  // equal.
  ChannelNode* trk = fork->Child(fork->FindTrackerChild(t));
  ASSERT_NE(trk, nullptr);
  Curves tc;
  trk->GetCurves(0, 99, tc.tab);
  ASSERT_NE(tc.Find(TKCH_X), nullptr);
  Vector w;
  ASSERT_TRUE(ph->GetTrkSolvedWorld(t, 40, w));
  EXPECT_FLOAT_EQ(tc.Find(TKCH_X)->values[40], static_cast<float>(w.x));
  EXPECT_FLOAT_EQ(tc.Find(TKCH_Z)->values[40], static_cast<float>(w.z));
  // The curve is checked against the phase's own world conversion; this line ties that conversion
  // back to the x of 4.0 that was written.
  EXPECT_NEAR(w.x, stored.x, 1e-12);
  EXPECT_EQ(tc.Find(TKCH_Y)->codes[40], kCurveValue);
}

// Same fixture in axis mode 1, which the sign checks need: there parameter 2 is displayed negated
// while parameter 3 is not.
class PhaseChanAxisTest : public PhaseChanTest {
 protected:
  PhaseChanAxisTest() : PhaseChanTest(1) {}
};

TEST_F(PhaseChanAxisTest, KeyedParametersWithTheirSignAndUndo) {
  const int32_t row = AddPhase(kAnimPath);
  ChannelRoot root(&ctx);
  auto* node = dynamic_cast<ChannelPhase*>(PhaseRow(root, row));
  ASSERT_NE(node, nullptr);
  // Parameters 0..6 are key lists, in ascending order.
  ASSERT_EQ(node->NumChannels(), 7);
  // Channel index and parameter number coincide for this kind, which lets the test address channel
  // 2 as PHASE_PARAM0 + 2 in the key lists.
  for (int32_t i = 0; i < 7; ++i) EXPECT_EQ(node->parameters[i], i);
  auto ph = MakePhase(doc, row);
  for (int32_t i = 0; i < 7; ++i) {
    Str n;
    node->ChannelName(i, n);
    std::string want;
    ph->ParamName(i, want);
    EXPECT_EQ(std::string(n.Text()), want);
  }
  // In axis mode 1 parameter 2 is the internal Y shown as "ypos", negated.
  Str n2;
  node->ChannelName(2, n2);
  EXPECT_STREQ(n2.Text(), "ypos");
  EXPECT_EQ(ph->ParamSign(2), -1.0);
  EXPECT_EQ(ph->ParamSign(3), 1.0);
  EXPECT_EQ(node->ChannelKind(2), 5);  // a distance
  EXPECT_EQ(node->Flags(), 3);
  EXPECT_EQ(node->ChannelColorIndex(14), 124);  // 14 modulo 13
  EditThenUndo([&] {
    node->BeginEdit();
    node->SetChannelValue(2, 20, 3.5);
    node->EndEdit();
    // Reads the key list directly, past the node's display sign. The displayed 3.5 times the sign
    // of -1 must be stored as -3.5.
    GenKeyCurve list(&doc, 1, A_PHASE, row, PHASE_PARAM0 + 2);
    EXPECT_DOUBLE_EQ(list.Eval1(20), -3.5);
    Curves cv;
    node->GetCurves(15, 25, cv.tab);
    ASSERT_EQ(cv.tab.Count(), 7);
    // Curve arrays start at the first requested frame, so frame 20 in the range 15 to 25 is index
    // 20 - 15 = 5. Index 4 is frame 19, which has a value but no key.
    EXPECT_FLOAT_EQ(cv.Find(2)->values[5], 3.5f);
    EXPECT_EQ(cv.Find(2)->codes[5], kCurveKey);
    EXPECT_EQ(cv.Find(2)->codes[4], kCurveValue);
    EXPECT_STREQ(cv.Find(2)->keyText, "ypos");
    EXPECT_EQ(cv.Find(2)->firstFrame, 15);
  });
  // Deleting the only key leaves one at frame 0 with the default value.
  const std::string after = EditThenUndo([&] {
    node->DeleteKey(4, 0);
    GenKeyCurve list(&doc, 1, A_PHASE, row, PHASE_PARAM0 + 4);
    ASSERT_EQ(list.nkeys, 1);
    EXPECT_EQ(list.keys[0].frame, 0);
    EXPECT_GE(node->GetKeyType(4, 0), 0);
  });
  // Key types round-trip; out of range edits do nothing.
  EditThenUndo([&] {
    const int32_t kt = node->GetKeyType(0, 0);
    ASSERT_GE(kt, 0);
    // Flipping the bit, instead of setting it, guarantees a type different from the present one
    // whatever the key started with.
    node->SetKeyType(0, 0, kt ^ kBreakKey);
    EXPECT_EQ(node->GetKeyType(0, 0), kt ^ kBreakKey);
  });
  const std::string before = Bytes();
  EXPECT_TRUE(EditThenUndo([&] {
    // Frames 100 and -1 lie one step beyond either end of the 0 to 99 range. Such edits must be
    // dropped, not clamped to the nearest frame.
    node->SetChannelValue(1, 100, 1.0);
    node->DeleteKey(0, -1);
    node->SetKeyType(0, 100, 1);
  }) == before);
  EXPECT_EQ(node->GetKeyType(0, 100), -1);
}

TEST_F(PhaseChanTest, SelectionColourAndDeletion) {
  const int32_t a = AddPhase(kAnimPath), b = AddPhase(kAnimPath), c = AddPhase(kAnimPath);
  ChannelRoot root(&ctx);
  ChannelNode* na = PhaseRow(root, a);
  ChannelNode* nb = PhaseRow(root, b);
  ChannelNode* nc = PhaseRow(root, c);
  EXPECT_EQ(na->GetColor(), PrefColor(244));
  EditThenUndo([&] {
    na->Select(true, false);
    // The second argument extends the selection: after this call both a and b are selected, so
    // colouring one of them below recolours both.
    nb->Select(true, true);
    EXPECT_TRUE(IsPhaseSelected(doc, a));
    EXPECT_TRUE(IsPhaseSelected(doc, b));
    // Zero is a real colour here. It must stay distinguishable from a phase that has no colour
    // set, which shows preference colour 244 instead.
    na->SetColor(0x000000);  // black shows as stored
    EXPECT_EQ(na->GetColor(), 0);
    EXPECT_EQ(nb->GetColor(), 0);
    // An unselected phase is recoloured alone and left the only selection.
    nc->SetColor(0x00FF00);
    EXPECT_EQ(nc->GetColor(), 0x00FF00);
    EXPECT_EQ(na->GetColor(), 0);
    EXPECT_TRUE(nc->IsSelected());
    EXPECT_FALSE(na->IsSelected());
  });
  EditThenUndo([&] {
    EXPECT_EQ(nb->Delete(), 1);
    EXPECT_EQ(doc.GetSafeCount(A_PHASE), 2);
  });
}

TEST_F(PhaseChanTest, ExpandedStateIsKeptPerPhase) {
  const int32_t p = AddPhase(kAnimPath), q = AddPhase(kAnimPath);
  const int32_t cam = G.S.scene.camera;
  ChannelRoot root(&ctx);
  ChannelNode* plain = root.Child(CHFORK_OBJECTS)->Child(cam)->Child(OBJKID_TRACKERS);
  ChannelNode* underP = PhaseObject(root, p, cam)->Child(OBJKID_TRACKERS);
  ChannelNode* underQ = PhaseObject(root, q, cam)->Child(OBJKID_TRACKERS);
  // Before either is touched both show the ordinary state.
  plain->SetExpanded(0, true);
  EXPECT_TRUE(underP->IsExpanded(0));
  EXPECT_TRUE(underQ->IsExpanded(0));
  // The first write under p gives p a state of its own. From then on it no longer follows the
  // ordinary row, while q, still untouched, does.
  underP->SetExpanded(0, false);
  EXPECT_FALSE(underP->IsExpanded(0));
  EXPECT_TRUE(underQ->IsExpanded(0));
  EXPECT_TRUE(plain->IsExpanded(0));
  plain->SetExpanded(0, false);
  // Runs the opposite way round: the ordinary row is now collapsed and q expanded, so a write that
  // leaked to the ordinary row or to p would show.
  underQ->SetExpanded(0, true);
  EXPECT_TRUE(underQ->IsExpanded(0));
  EXPECT_FALSE(underP->IsExpanded(0));
  EXPECT_FALSE(plain->IsExpanded(0));
  // Other views are apart too; the camera row itself.
  EXPECT_FALSE(underQ->IsExpanded(1));
  ChannelNode* camP = PhaseObject(root, p, cam);
  camP->SetExpanded(0, true);
  EXPECT_TRUE(camP->IsExpanded(0));
  EXPECT_FALSE(PhaseObject(root, q, cam)->IsExpanded(0));
  EXPECT_FALSE(root.Child(CHFORK_OBJECTS)->Child(cam)->IsExpanded(0));
  // The records: one per phase, view and code, 40 bytes, copied whole.
  const NodeScratch* s = doc.FindScratch(kPhaseScratchId, A_OBJECT, cam, OBJ_TRACKERS);
  ASSERT_NE(s, nullptr);
  const auto* ps = dynamic_cast<const PhaseScratch*>(s);
  ASSERT_NE(ps, nullptr);
  EXPECT_EQ(ps->Size(), 40);
  std::unique_ptr<NodeScratch> copy(ps->Clone());
  const auto* pc = dynamic_cast<const PhaseScratch*>(copy.get());
  ASSERT_NE(pc, nullptr);
  EXPECT_EQ(pc->phase, ps->phase);
  EXPECT_EQ(pc->key, ps->key);
  EXPECT_EQ(pc->value, ps->value);
  // The clone stands alone: it must not carry the source's link, or two owners would share the
  // rest of the chain.
  EXPECT_EQ(pc->next, nullptr);
}

TEST_F(PhaseChanTest, RowOfAnUnknownKindShowsItsParametersPlainly) {
  const int32_t row = AddPhase(kAnimPath);
  // The kind is overwritten after creation, so the seven key lists made for the animated path
  // remain and still supply channels, though no phase object can be made to name them.
  G.S.scene.Fill([&] { doc.SetInt(99, A_PHASE, row, PHASE_KIND); });
  ChannelRoot root(&ctx);
  ChannelNode* node = PhaseRow(root, row);
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->NumChannels(), 7);
  EXPECT_EQ(node->NumChildren(), 0);
  EXPECT_EQ(node->Child(0), nullptr);
  Str n;
  node->ChannelName(3, n);
  EXPECT_STREQ(n.Text(), "Param3");
  EXPECT_EQ(node->ChannelKind(3), 34);
  Curves cv;
  EXPECT_EQ(node->GetCurves(0, 9, cv.tab), 7);
  EXPECT_STREQ(cv.Find(3)->keyText, "Param3");
  // Without a phase object the parameters cannot be keyed.
  const std::string before = Bytes();
  EXPECT_TRUE(EditThenUndo([&] { node->SetChannelValue(3, 5, 1.0); }) == before);
}

TEST_F(PhaseChanTest, PhasesOnACycleOfInputsAnswerBoundedly) {
  const int32_t a = AddPhase(kTrkSelect), b = AddPhase(kTrkSelect);
  G.S.scene.Fill([&] {
    ConnectPhaseInput(doc, a, 0, PhaseRowRuid(doc, b));
    ConnectPhaseInput(doc, b, 0, PhaseRowRuid(doc, a));
  });
  // Confirms that the two connections really form a loop; without one the comparisons would say
  // nothing about cycles.
  ASSERT_TRUE(PhaseGraphHasCycle(doc));
  ChannelRoot root(&ctx);
  const int32_t cam = G.S.scene.camera;
  // The walk that closes the cycle reads the regular scene.
  int32_t compared = 0;
  // Each row serves once as the start of the walk. Tracker selection alters no path, so even
  // through the loop the curves must equal the ordinary ones.
  for (int32_t row : {a, b}) {
    ChannelNode* ph = PhaseObject(root, row, cam);
    ChannelNode* twin = root.Child(CHFORK_OBJECTS)->Child(cam);
    compared += ExpectSameCurves(ph, twin, "row " + std::to_string(row));
    for (int32_t k = 0; k < 5; ++k) compared += ExpectSameCurves(ph->Child(k), twin->Child(k), "kid");
  }
  EXPECT_GT(compared, 20);
}

// Every edit of every phase-side row, at a few frames, leaves the scene alone.
void EditAll(ChannelNode* node, int32_t depth) {
  if (!node || depth > 6) return;
  for (int32_t c = 0; c < node->NumChannels(); ++c)
    for (int32_t f : {0, 10, 33, 99}) {
      node->SetChannelValue(c, f, 0.75);
      node->SetKeyType(c, f, 1);
      node->DeleteKey(c, f);
      EXPECT_EQ(node->GetKeyType(c, f), -1);
      node->Deglitch(c, f);
    }
  node->EndEdit();
  Lists keys;
  EXPECT_EQ(node->GetKeyFrames(0, 99, keys.tab), 0);
  node->Select(true, false);  // a phase-side tracker does nothing
  for (int32_t i = 0; i < node->NumChildren(); ++i) EditAll(node->Child(i), depth + 1);
}

TEST_F(PhaseChanTest, PhaseSideRowsAreReadOnly) {
  const int32_t row = AddPhase(kAnimPath);
  ChannelRoot root(&ctx);
  ChannelNode* obj = PhaseRow(root, row)->Child(1)->Child(G.S.scene.camera);
  const std::string before = Bytes();
  doc.BeginUndo();
  for (int32_t k = 0; k < obj->NumChildren(); ++k) EditAll(obj->Child(k), 0);
  // The block is accepted, not undone, so anything the edits changed would remain and show up in
  // the byte comparison.
  doc.AcceptUndo("edits");
  EXPECT_TRUE(Bytes() == before);
  // A phase-side tracker is not selected by Select.
  ChannelNode* trk = obj->Child(OBJKID_TRACKERS)->Child(0);
  // EditAll has already called Select on this row, so the underlying tracker would be selected by
  // now if the call had passed through.
  EXPECT_FALSE(Trk(doc).IsTrkSelected(trk->GetTracker()));
}

}  // namespace
