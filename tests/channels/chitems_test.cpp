// Mesh and light rows: the texture-enable track against the mesh's enables,
// illumination and light colour keys, light positions, selection through the
// scene's mesh list and the current item, deletion, and every edit equal to
// the accessor it stands for and undone to the same bytes.
#include "channels/chitems.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "channels/chkit.h"
#include "channels/chobject.h"
#include "mesh/meshaxs.h"
#include "scenedb/genkey.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "tracking/lights.h"

namespace {

using namespace chtest;

class ItemChanTest : public ::testing::Test {
 protected:
  // Gives every test two meshes and one light, created directly in the scene. The body runs after
  // all members are set up, so doc and the row numbers declared further down are ready to use
  // here.
  ItemChanTest() {
    G.S.scene.Fill([&] {
      mesh = NewMesh(doc);
      mesh2 = NewMesh(doc);
      light = LiteAxs(doc).NewLight();
    });
  }
  std::string Bytes() { return G.S.scene.Bytes(); }
  void Fill(const std::function<void()>& f) { G.S.scene.Fill(f); }
  // Runs the edit in an undo group and undoes it: the bytes must come back.
  // Answers the bytes the edit left.
  std::string EditThenUndo(const std::function<void()>& edit) {
    // The namespace has to be spelled out: this member hides the helper of the same name, and a
    // plain call would look for it here with the wrong arguments.
    return chtest::EditThenUndo(doc, [&] { return Bytes(); }, edit);
  }
  // The node's edit leaves the bytes the direct call leaves, and it changes them.
  void ExpectSameEdit(const char* what, const std::function<void()>& viaNode, const std::function<void()>& direct) {
    // Both edits start from the same bytes because each is undone before the next runs. Comparing
    // with the starting bytes as well keeps two edits that do nothing from passing as equal, so
    // callers must pick an edit that really changes the scene.
    const std::string before = Bytes();
    const std::string a = EditThenUndo(viaNode);
    const std::string b = EditThenUndo(direct);
    EXPECT_TRUE(a == b) << what;
    EXPECT_TRUE(a != before) << what;
  }
  // A row's place among the children of its group is its row number in the table, so the numbers
  // returned on creation serve as child indices.
  ChannelNode* MeshRow(ChannelRoot& root, int32_t m) { return root.Child(CHFORK_MESHES)->Child(m); }
  ChannelNode* LightRow(ChannelRoot& root, int32_t l) { return root.Child(CHFORK_LIGHTS)->Child(l); }
  std::vector<int32_t> SelectedMeshes() {
    std::vector<int32_t> v;
    // Keeps the order of the scene's selection list, so the comparisons with expected vectors
    // check the order as well as the members.
    for (int32_t i = 0; i < NMeshSelected(doc); ++i) v.push_back(NthSelectedMesh(doc, i));
    return v;
  }
  // Inside an edit: recorded for undo.
  void SetCurrent(int32_t kind, int32_t word) {
    // The current item is a pair of words, a kind and a value saying which one. Both are written
    // so that no half-changed pair is left behind.
    doc.SetInt(kind, A_SCENE, SCENE_SELECTEDKIND);
    doc.SetInt(word, A_SCENE, SCENE_SELECTEDTHING);
  }
  int32_t CurrentKind() { return doc.GetInt(A_SCENE, SCENE_SELECTEDKIND); }

  // Declaration order matters from here down: doc refers into G, and ctx takes the address of doc.
  GenScene G;
  SceneDoc& doc = G.doc();
  int32_t mesh = -1, mesh2 = -1, light = -1;
  ChannelContext ctx{&doc};
};

TEST_F(ItemChanTest, GroupsListEveryMeshAndLight) {
  ChannelRoot root(&ctx);
  ASSERT_EQ(root.Child(CHFORK_MESHES)->NumChildren(), 2);
  ASSERT_EQ(root.Child(CHFORK_LIGHTS)->NumChildren(), 1);
  ChannelNode* m = MeshRow(root, mesh2);
  ChannelNode* l = LightRow(root, light);
  Str name, full, lname;
  m->GetName(name);
  Str stored;
  doc.GetString(stored, A_MESH, mesh2, MESH_NAME);
  EXPECT_STREQ(name.Text(), stored.Text());
  m->GetFullName(full);
  EXPECT_EQ(std::string(full.Text()), std::string("Meshes/") + stored.Text());
  // The two masks differ in bit 4 alone, which mesh rows have and light rows lack.
  EXPECT_EQ(m->Flags(), 15);
  EXPECT_EQ(l->Flags(), 11);
  EXPECT_EQ(m->GetMesh(), mesh2);
  l->GetName(lname);
  Str ls;
  doc.GetString(ls, A_LITE, light, LITE_NAME);
  EXPECT_STREQ(lname.Text(), ls.Text());
  EXPECT_EQ(l->GetColor(), 0xFFFFFF);
  EXPECT_TRUE(l->IsShown());
  int32_t code = 0, table = 0, row = 0, attr = 0;
  // The address leads from a row back to its table and row number; asserting the call first keeps
  // the checks below from reading the zeros set above.
  ASSERT_TRUE(m->GetAddress(&code, &table, &row, &attr));
  EXPECT_EQ(code, 255);
  EXPECT_EQ(table, A_MESH);
  EXPECT_EQ(row, mesh2);
  ASSERT_TRUE(l->GetAddress(&code, &table, &row, &attr));
  EXPECT_EQ(table, A_LITE);
  EXPECT_EQ(row, light);
  // Names are written only when given.
  EditThenUndo([&] {
    EXPECT_EQ(m->SetName("Rock"), 1);
    EXPECT_EQ(m->SetName(nullptr), 1);
    Str n;
    m->GetName(n);
    EXPECT_STREQ(n.Text(), "Rock");
    l->SetName("Sun");
    l->GetName(n);
    EXPECT_STREQ(n.Text(), "Sun");
  });
}

TEST_F(ItemChanTest, TextureEnableTrackFollowsTheMeshEnables) {
  // The default of a single key at frame 0 shows no track; an empty list does.
  Fill([&] {
    // Removes every stored key, starting at item 0, to reach the empty list whatever a new mesh
    // begins with.
    const int32_t n = doc.GetSafeCount(A_MESH, mesh, MESH_TXTR_ENA);
    if (n > 0) doc.DeleteItems(n, A_MESH, mesh, MESH_TXTR_ENA, 0);
  });
  {
    ChannelRoot root(&ctx);
    // Each stage builds a new root after its Fill, so the row is asked about the keys just
    // written.
    EXPECT_TRUE(MeshRow(root, mesh)->IsChannelPresent(MSCH_TXTRENA));
  }
  Fill([&] { SetTextureFrameEnable(doc, mesh, 0, true); });
  {
    ChannelRoot root(&ctx);
    EXPECT_FALSE(MeshRow(root, mesh)->IsChannelPresent(MSCH_TXTRENA));
  }
  Fill([&] {
    // Together with the key at frame 0 this makes the mesh on for 0 to 29, off for 30 to 54 and on
    // again from 55. The edits below pick their frames from these stretches.
    SetTextureFrameEnable(doc, mesh, 30, false);
    SetTextureFrameEnable(doc, mesh, 55, true);
  });
  ChannelRoot root(&ctx);
  ChannelNode* m = MeshRow(root, mesh);
  EXPECT_TRUE(m->IsChannelPresent(MSCH_TXTRENA));
  EXPECT_FALSE(m->IsChannelPresent(MSCH_RED));
  Curves cv;
  ASSERT_EQ(m->GetCurves(0, 99, cv.tab), 1);
  ChannelCurve* c = cv.Find(MSCH_TXTRENA);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->keyText, "mshtexena");
  // The frame range includes both ends, so 0 to 99 gives 100 samples, and values[f] belongs to
  // frame f.
  ASSERT_EQ(c->Count(), 100);
  for (int32_t f = 0; f < 100; ++f) {
    EXPECT_EQ(c->values[f], IsTextureFrameEnabled(doc, mesh, f) ? 1.0f : 0.0f) << f;
    // Only frames holding a key of their own are coded as keys, here 0, 30 and 55; the others
    // carry the state of the key before them.
    EXPECT_EQ(c->codes[f], FindTextureFrameKey(doc, mesh, f) != -1 ? kCurveKey : kCurveValue) << f;
    // Asked about a colour channel, the row still answers with the texture enable of that frame.
    EXPECT_EQ(m->IsOnAt(MSCH_BLUE, f), IsTextureFrameEnabled(doc, mesh, f));
    EXPECT_EQ(m->IsEnabledAt(f), IsTextureFrameEnabled(doc, mesh, f));
  }
  EXPECT_EQ(c->values[29], 1.0f);
  EXPECT_EQ(c->values[30], 0.0f);
  EXPECT_TRUE(m->IsOnOffChannel(MSCH_TXTRENA));
  EXPECT_FALSE(m->IsOnOffChannel(MSCH_RED));
  EXPECT_EQ(m->SummaryChannel(), 0);

  // Edits are the texture-frame setters.
  ExpectSameEdit("0.5 enables", [&] { m->SetChannelValue(MSCH_TXTRENA, 40, 0.5); },
                 [&] { SetTextureFrameEnable(doc, mesh, 40, true); });
  // The threshold lies at 0.5: that value turns frame 40 on inside the off stretch, while 0.49
  // turns frame 12 off inside the on stretch. Each edit therefore changes the bytes, as
  // ExpectSameEdit demands.
  ExpectSameEdit("0.49 disables", [&] { m->SetChannelValue(MSCH_TXTRENA, 12, 0.49); },
                 [&] { SetTextureFrameEnable(doc, mesh, 12, false); });
  // Without the key at 30 the on state from frame 0 runs through to the end.
  ExpectSameEdit("delete", [&] { m->DeleteKey(MSCH_TXTRENA, 30); },
                 [&] { RemoveTextureFrameKey(doc, mesh, 30, 0); });
  ExpectSameEdit("enable", [&] { m->SetEnabledAt(70, false); }, [&] { SetTextureFrameEnable(doc, mesh, 70, false); });
  EditThenUndo([&] {
    m->SetChannelValue(MSCH_TXTRENA, 12, 0.5);
    // A key of 0.5 at frame 12 must not disturb the frames up to the next key at 30, which were
    // already on.
    for (int32_t f = 12; f < 30; ++f) EXPECT_TRUE(IsTextureFrameEnabled(doc, mesh, f)) << f;
    // dirtyChannels holds one bit per channel, and the enable track is channel 0. The enable edits
    // above went through this same row and left no other bit set.
    EXPECT_EQ(m->dirtyChannels, 1u);
  });
}

TEST_F(ItemChanTest, FrameRangeOfAMeshWithoutShotsSpansEveryShot) {
  ChannelRoot root(&ctx);
  ChannelNode* m = MeshRow(root, mesh);
  int32_t a = -1, b = -1;
  m->GetFrameRange(a, b);
  EXPECT_EQ(a, 0);
  // The end frame belongs to the range, so b + 1 is the first frame outside it.
  EXPECT_EQ(b, doc.GetInt(A_SHOT, 0, SHOT_END));
  EXPECT_EQ(m->GetShot(), doc.activeShot);
  EXPECT_FALSE(m->IsFrameInRange(b + 1));
  EXPECT_FALSE(m->IsEnabledAt(-1));
  // Out of range: nothing changes, nothing is marked.
  const std::string before = Bytes();
  // The edit returns the bytes it left before the undo, so equality shows that the calls
  // themselves wrote nothing, not merely that the undo worked.
  EXPECT_TRUE(EditThenUndo([&] {
    m->SetChannelValue(MSCH_RED, b + 1, 0.5);
    m->DeleteKey(MSCH_TXTRENA, -3);
    m->SetEnabledAt(b + 5, false);
  }) == before);
  EXPECT_EQ(m->dirtyChannels, 0u);
  EXPECT_EQ(m->GetKeyType(MSCH_RED, b + 1), -1);
}

TEST_F(ItemChanTest, IlluminationKeysRoundTrip) {
  ChannelRoot root(&ctx);
  ChannelNode* m = MeshRow(root, mesh);
  for (int32_t c = MSCH_RED; c <= MSCH_BLUE; ++c) EXPECT_FALSE(m->IsChannelPresent(c));
  ExpectSameEdit("key red", [&] { m->SetChannelValue(MSCH_RED, 20, 0.25); },
                 [&] { GenKeyCurve(&doc, 1, A_MESH, mesh, MESH_ILLUMR).SetKey1(20, 0.25); });
  // This group is accepted instead of undone, because the curve, key type and deletion checks that
  // follow need the two keys to stay.
  doc.BeginUndo();
  m->BeginEdit();
  m->SetChannelValue(MSCH_RED, 20, 0.25);
  m->SetChannelValue(MSCH_GREEN, 60, 1.5);  // shown unclamped
  m->EndEdit();
  doc.AcceptUndo("illum");
  // Keying one colour shows all three.
  for (int32_t c = MSCH_RED; c <= MSCH_BLUE; ++c) EXPECT_TRUE(m->IsChannelPresent(c)) << c;
  Curves cv;
  ASSERT_EQ(m->GetCurves(0, 99, cv.tab), 4);
  const char* keys[3] = {"meshr", "meshg", "meshb"};
  for (int32_t c = MSCH_RED; c <= MSCH_BLUE; ++c) {
    ChannelCurve* k = cv.Find(c);
    ASSERT_NE(k, nullptr);
    EXPECT_STREQ(k->keyText, keys[c - 1]);
    // Counts on the three colour attributes lying next to each other in the schema in the order
    // red, green, blue, with red as channel 1: green is channel 2 and reads MESH_ILLUMR + 1.
    GenKeyCurve list(&doc, 1, A_MESH, mesh, MESH_ILLUMR + c - 1);
    for (int32_t f = 0; f < 100; ++f) EXPECT_FLOAT_EQ(k->values[f], static_cast<float>(list.Eval1(f))) << c << " " << f;
  }
  EXPECT_FLOAT_EQ(cv.Find(MSCH_RED)->values[20], 0.25f);
  EXPECT_EQ(cv.Find(MSCH_RED)->codes[20], kCurveKey);
  // One frame after the key the curve still has a value but no key of its own, so its code
  // differs.
  EXPECT_EQ(cv.Find(MSCH_RED)->codes[21], kCurveValue);
  EXPECT_FLOAT_EQ(cv.Find(MSCH_GREEN)->values[60], 1.5f);
  EXPECT_FLOAT_EQ(cv.Find(MSCH_BLUE)->values[60], 1.0f);  // an empty list reads 1
  // Key types, then deleting the last keys empties the lists and hides the rows.
  const int32_t kt = m->GetKeyType(MSCH_RED, 20);
  // A type of -1 would mean that no key was found, and flipping a bit in it below would test
  // nothing.
  ASSERT_GE(kt, 0);
  EXPECT_EQ(m->GetKeyType(MSCH_RED, 21), -1);
  EXPECT_EQ(m->GetKeyType(MSCH_TXTRENA, 20), -1);
  EditThenUndo([&] {
    // The exclusive or flips the break bit and leaves the rest of the type alone, so the value
    // differs from the old one whichever way the bit stood.
    m->SetKeyType(MSCH_RED, 20, kt ^ kBreakKey);
    EXPECT_EQ(m->GetKeyType(MSCH_RED, 20), kt ^ kBreakKey);
  });
  EditThenUndo([&] {
    // Both keyed colours have to be emptied, since a key in any one of them keeps all three rows
    // visible.
    m->DeleteKey(MSCH_RED, 20);
    m->DeleteKey(MSCH_GREEN, 60);
    EXPECT_EQ(doc.GetCount(A_MESH, mesh, MESH_ILLUMR), 0);
    for (int32_t c = MSCH_RED; c <= MSCH_BLUE; ++c) EXPECT_FALSE(m->IsChannelPresent(c));
  });
}

TEST_F(ItemChanTest, MeshSelectionFollowsTheSceneList) {
  ChannelRoot root(&ctx);
  ChannelNode* a = MeshRow(root, mesh);
  ChannelNode* b = MeshRow(root, mesh2);
  const int32_t trk = G.fwd;
  EditThenUndo([&] {
    // The second argument tells whether the selection is extended: false leaves this mesh alone in
    // the list, true appends to what is there.
    a->Select(true, false);
    EXPECT_EQ(SelectedMeshes(), (std::vector<int32_t>{mesh}));
    b->Select(true, true);
    EXPECT_EQ(SelectedMeshes(), (std::vector<int32_t>{mesh, mesh2}));
    EXPECT_TRUE(a->IsSelected());
    // Colour and visibility go to every selected mesh.
    a->SetColor(0x123456);
    a->SetShown(false);
    for (int32_t m : {mesh, mesh2}) {
      EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_COLOR), 0x123456);
      EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_SHOW), 0);
    }
    // Deselecting leaves another current item alone.
    SetCurrent(6, G.S.scene.camera);
    a->Select(false, false);
    EXPECT_EQ(SelectedMeshes(), (std::vector<int32_t>{mesh2}));
    EXPECT_EQ(CurrentKind(), 6);
  });
  // A mesh that is not selected becomes the only selection before its colour
  // changes; the tracker selection and the current item are cleared.
  EditThenUndo([&] {
    // Selects the other mesh, a tracker and a current item first, so that the colour change on the
    // unselected mesh has all three to clear.
    b->Select(true, false);
    Trk(doc).SetTrkSelected(trk, true);
    SetCurrent(6, G.S.scene.camera);
    a->SetColor(0x00FF00);
    EXPECT_EQ(SelectedMeshes(), (std::vector<int32_t>{mesh}));
    EXPECT_EQ(doc.GetInt(A_MESH, mesh, MESH_COLOR), 0x00FF00);
    EXPECT_NE(doc.GetInt(A_MESH, mesh2, MESH_COLOR), 0x00FF00);
    EXPECT_FALSE(Trk(doc).IsTrkSelected(trk));
    // A negative kind means that there is no current item.
    EXPECT_LT(CurrentKind(), 0);
  });
  // Deselecting the current mesh clears the current item.
  EditThenUndo([&] {
    // Kind 4 with the row number makes this mesh the current item. Here the deselect must clear
    // it, in contrast to the foreign item above.
    SetCurrent(4, mesh);
    a->Select(false, true);
    EXPECT_LT(CurrentKind(), 0);
  });
}

TEST_F(ItemChanTest, DeletionGoesThroughDeleteMesh) {
  ChannelRoot root(&ctx);
  ChannelNode* a = MeshRow(root, mesh);
  // The inner check runs while the edit is open; the byte comparison then shows that the row
  // deletes exactly what DeleteMesh does, including anything tied to the mesh.
  ExpectSameEdit("delete mesh", [&] { EXPECT_EQ(a->Delete(), 1); }, [&] { DeleteMesh(doc, mesh); });
  ChannelNode* l = LightRow(root, light);
  EditThenUndo([&] {
    EXPECT_EQ(l->Delete(), 1);
    // The fixture made a single light, so an empty table proves that the right row went.
    EXPECT_EQ(doc.GetSafeCount(A_LITE), 0);
  });
}

TEST_F(ItemChanTest, LightColourKeysShotAndPosition) {
  ChannelRoot root(&ctx);
  ChannelNode* l = LightRow(root, light);
  LiteAxs lights(doc);
  for (int32_t c = 0; c < LTCH_COUNT; ++c) EXPECT_FALSE(l->IsChannelPresent(c)) << c;
  Curves none;
  EXPECT_EQ(l->GetCurves(0, 99, none.tab), 0);
  // A blue key alone is compared with a direct write to the blue list, and being undone it leaves
  // the light without keys for the next step.
  ExpectSameEdit("key blue", [&] { l->SetChannelValue(LTCH_BLUE, 33, 0.6); },
                 [&] { GenKeyCurve(&doc, 1, A_LITE, light, LITE_ILLUMB).SetKey1(33, 0.6); });
  EditThenUndo([&] {
    l->SetChannelValue(LTCH_RED, 10, 0.2);
    l->SetChannelValue(LTCH_RED, 50, 0.9);
    EXPECT_TRUE(lights.IsLightColorAnimated(light));
    Curves cv;
    // Red alone is keyed, yet all three colours come back, as with the mesh illumination; green is
    // looked up below for its key text without ever having been keyed.
    ASSERT_EQ(l->GetCurves(0, 99, cv.tab), 3);
    GenKeyCurve red(&doc, 1, A_LITE, light, LITE_ILLUMR);
    // Checks each frame, so the stretch between the keys at 10 and 50 and the ends outside them
    // must follow the key list's own evaluation.
    for (int32_t f = 0; f < 100; ++f) EXPECT_FLOAT_EQ(cv.Find(LTCH_RED)->values[f], static_cast<float>(red.Eval1(f)));
    EXPECT_EQ(cv.Find(LTCH_RED)->codes[50], kCurveKey);
    EXPECT_STREQ(cv.Find(LTCH_GREEN)->keyText, "liteg");
    // Deleting every key empties the list; with none left the rows go.
    l->DeleteKey(LTCH_RED, 10);
    l->DeleteKey(LTCH_RED, 50);
    EXPECT_EQ(doc.GetCount(A_LITE, light, LITE_ILLUMR), 0);
    // Green and blue were never keyed, so emptying red leaves no key in any colour and the rows
    // disappear.
    EXPECT_FALSE(l->IsChannelPresent(LTCH_RED));
  });
  // The light's shot gives its range; without one the active shot.
  EXPECT_EQ(l->GetShot(), doc.activeShot);
  // The shot is written directly to the scene, and a new root is then built to read it.
  Fill([&] { lights.SetLightShot(light, 0); });
  {
    ChannelRoot r2(&ctx);
    EXPECT_EQ(LightRow(r2, light)->GetShot(), 0);
  }
  // Fixed position (timing mode 2): the position is LITE_POS and shows no rows.
  const Vector fixed(1.5, -2.0, 7.25);
  Fill([&] {
    doc.SetVector(fixed, A_LITE, light, LITE_POS);
    doc.SetInt(2, A_LITE, light, LITE_TIMODE);
    // The light gets a ray from a tracker even in fixed mode, so the loop below shows that mode 2
    // ignores the ray. The same ray is what mode 0 solves from further down.
    lights.InsertRay(light, 0);
    lights.SetRaySource(light, 0, G.fwd);
  });
  for (int32_t f : {0, 40, 99}) {
    const Vector p = lights.GetLightPos(light, f);
    // Exact comparison is right here: the stored vector is handed back without any arithmetic on
    // it.
    EXPECT_EQ(p.x, fixed.x);
    EXPECT_EQ(p.y, fixed.y);
    EXPECT_EQ(p.z, fixed.z);
  }
  {
    ChannelRoot r2(&ctx);
    for (int32_t c = LTCH_X; c <= LTCH_Z; ++c) EXPECT_FALSE(LightRow(r2, light)->IsChannelPresent(c));
  }
  // Solved frame by frame from its ray (mode 0): the rows show GetLightPos.
  Fill([&] { doc.SetInt(0, A_LITE, light, LITE_TIMODE); });
  ChannelRoot r3(&ctx);
  ChannelNode* lp = LightRow(r3, light);
  for (int32_t c = LTCH_X; c <= LTCH_Z; ++c) EXPECT_TRUE(lp->IsChannelPresent(c));
  Curves pos;
  // Only the three position rows appear, because the colour keys set earlier were undone.
  ASSERT_EQ(lp->GetCurves(0, 99, pos.tab), 3);
  // Steps of 9 sample the range thinly but still reach the last frame, as 11 * 9 = 99.
  for (int32_t f = 0; f < 100; f += 9) {
    const Vector p = lights.GetLightPos(light, f);
    EXPECT_FLOAT_EQ(pos.Find(LTCH_X)->values[f], static_cast<float>(p.x));
    EXPECT_FLOAT_EQ(pos.Find(LTCH_Y)->values[f], static_cast<float>(p.y));
    EXPECT_FLOAT_EQ(pos.Find(LTCH_Z)->values[f], static_cast<float>(p.z));
    // Solved positions come from the ray and not from keys, so even a sampled frame is coded as a
    // plain value.
    EXPECT_EQ(pos.Find(LTCH_Z)->codes[f], kCurveValue);
  }
  EXPECT_STREQ(pos.Find(LTCH_X)->keyText, "litepx");
  // Editing a position changes nothing but marks the channel.
  const std::string before = Bytes();
  EXPECT_TRUE(EditThenUndo([&] { lp->SetChannelValue(LTCH_Y, 5, 3.0); }) == before);
  // The mark is the bit at the channel's own number, set although the scene data stays as it was.
  EXPECT_EQ(lp->dirtyChannels, 1u << LTCH_Y);
}

TEST_F(ItemChanTest, LightSelectionIsTheCurrentItem) {
  ChannelRoot root(&ctx);
  ChannelNode* l = LightRow(root, light);
  EXPECT_FALSE(l->IsSelected());
  EditThenUndo([&] {
    l->Select(true, false);
    EXPECT_TRUE(l->IsSelected());
    EXPECT_EQ(CurrentKind(), 8);
    // The light's row goes into the upper 16 bits and the lower 16 are all ones: row 2 would be
    // stored as 0x2FFFF.
    EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_SELECTEDTHING), (light << 16) | 0xFFFF);
    l->Select(false, false);
    EXPECT_FALSE(l->IsSelected());
    EXPECT_LT(CurrentKind(), 0);
    // Another current item stays.
    SetCurrent(6, G.S.scene.camera);
    // The light is no longer the current item here, so a second deselect must leave the camera in
    // place.
    l->Select(false, false);
    EXPECT_EQ(CurrentKind(), 6);
    // Colour and visibility reach the light although it is not selected, and they need no
    // selection change first.
    l->SetColor(0x0000FF);
    l->SetShown(false);
    EXPECT_EQ(l->GetColor(), 0x0000FF);
    EXPECT_FALSE(l->IsShown());
  });
}

}  // namespace

// A current-item form that counts what it is asked and answers "current".
class CountingItems : public ChannelItemHooks {
 public:
  // The comma expression counts the call and then answers true. That answer matters: a deselect
  // goes on to clear only when its row is current, which is why deselect cases expect two calls.
  bool IsCurrentObject(SceneDoc&, int32_t) override { return ++calls, true; }
  void SetCurrentObject(SceneDoc&, int32_t, bool) override { ++calls; }
  void ClearCurrent(SceneDoc&) override { ++calls; }
  bool IsCurrentMesh(SceneDoc&, int32_t) override { return ++calls, true; }
  bool IsCurrentLight(SceneDoc&, int32_t) override { return ++calls, true; }
  void SetCurrentLight(SceneDoc&, int32_t) override { ++calls; }
  // One count for all the hooks together, so a test sees how often the form was used but not which
  // hook was called.
  int32_t calls = 0;
};

// The rows ask the form their tree's context was made with, not the one
// installed when they act.
TEST_F(ItemChanTest, RowsAskTheFormTheirContextWasMadeWith) {
  struct Case {
    const char* what;
    std::function<void(ChannelRoot&)> act;
    int32_t calls;  // on the context's form: each asks once, a deselect asks and clears
  };
  const int32_t camera = 0;
  const Case cases[] = {
      {"object shown selected", [&](ChannelRoot& r) { r.Child(CHFORK_OBJECTS)->Child(camera)->IsSelected(); }, 1},
      {"object selected", [&](ChannelRoot& r) { r.Child(CHFORK_OBJECTS)->Child(camera)->Select(true, false); }, 1},
      {"object deselected", [&](ChannelRoot& r) { r.Child(CHFORK_OBJECTS)->Child(camera)->Select(false, false); }, 2},
      {"light shown selected", [&](ChannelRoot& r) { LightRow(r, light)->IsSelected(); }, 1},
      {"light selected", [&](ChannelRoot& r) { LightRow(r, light)->Select(true, false); }, 1},
      {"light deselected", [&](ChannelRoot& r) { LightRow(r, light)->Select(false, false); }, 2},
      {"mesh deselected", [&](ChannelRoot& r) { MeshRow(r, mesh)->Select(false, false); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CountingItems made, later;
    // Installing a form returns the one it replaces, which is kept to be put back at the end of
    // the pass.
    ChannelItemHooks* prev = SetChannelItemHooks(&made);
    // The order is the point of the test: the context is made while the first form is installed,
    // and the second takes its place before any row exists.
    ChannelContext context(&doc);
    SetChannelItemHooks(&later);
    {
      ChannelRoot root(&context);
      // Selections change the scene, so each act runs in an undone group and the next case starts
      // from the same state.
      EditThenUndo([&] { c.act(root); });
    }
    // Both forms are locals of this pass, so the earlier one must be back before they are
    // destroyed, or the installed pointer would dangle.
    SetChannelItemHooks(prev);
    EXPECT_EQ(made.calls, c.calls);
    // A single call here would mean that a row looked up the installed form when it acted.
    EXPECT_EQ(later.calls, 0);
  }
}
