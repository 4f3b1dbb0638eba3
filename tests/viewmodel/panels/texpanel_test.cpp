// The Texture Control Panel's portable half: common values and the third
// state over the selected meshes, the commands with their undo names, the
// alpha spinners' drags, and "Run" as one group abandoned as a whole.
#include "viewmodel/panels/texpanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "scene/scnattr.h"
#include "viewmodel/base/thingmesh.h"

namespace {

// Gives each test a scene with three one-vertex meshes. The helpers take a position k in meshes,
// not a node id, so 0, 1 and 2 stand for "One", "Two" and "Three".
class TexPanelTest : public ::testing::Test {
 protected:
  TexPanelTest() {
    for (const char* name : {"One", "Two", "Three"}) meshes.push_back(s.AddMesh({{0, 0, 0}}, {}, name));
    s.doc.activeShot = 0;
  }
  // Clears first, so the list is the whole selection afterwards and an empty list selects nothing.
  void Select(std::initializer_list<int32_t> list) {
    s.Fill([&] {
      thingmesh::ClearSelection(s.doc);
      for (int32_t k : list) thingmesh::Select(s.doc, meshes[k], true);
    });
  }
  void SetInt(int32_t k, int32_t attr, int32_t v) { s.Fill([&] { s.doc.SetInt(v, A_MESH, meshes[k], attr); }); }
  int32_t Int(int32_t k, int32_t attr) { return s.doc.GetInt(A_MESH, meshes[k], attr); }
  // The three alpha values share one vector attribute: the low spinner writes x, the gamma one y
  // and the high one z.
  Vector Tweak(int32_t k) {
    Vector v;
    s.doc.GetValue(DT_VEC, &v, sizeof v, A_MESH, meshes[k], MESH_TXTR_ALTWEAK);
    return v;
  }
  // Returns an empty text when there is no step to undo, so it can be compared before the first
  // command too.
  std::string UndoName() {
    Str t;
    return s.doc.GetUndoText(t, 0) ? t.Text() : "";
  }
  // Fills a fresh view on each call, so no value can survive from an earlier selection.
  TexturePanelView View() {
    TexturePanelView v;
    TexturePanelState(s.doc, v);
    return v;
  }
  void Undo() { s.doc.UndoStep(); }
  // Gives the mesh one texture coordinate. Together with the create flag this is what lets the run
  // command accept it.
  void Texc(int32_t k) {
    const Point p(0.5, 0.5);
    s.Fill([&] { s.doc.SetValue(DT_POINT, &p, sizeof p, A_MESH, meshes[k], MESH_TEXC, 0); });
  }
  meshtest::MeshScene s;
  std::vector<int32_t> meshes;
};

TEST_F(TexPanelTest, NothingSelectedDisablesEverything) {
  Select({});
  const TexturePanelView v = View();
  EXPECT_EQ(v.n, 0);
  // With no mesh selected the box shows the same third state as a mixed selection, so n is what
  // tells the two apart.
  EXPECT_EQ(v.create, 2);
  EXPECT_EQ(v.flip, -1);
  EXPECT_EQ(v.enable, -1);
  EXPECT_FALSE(v.runEnabled || v.clearEnabled || v.setFileEnabled || v.saveEnabled || v.showEnabled);
  EXPECT_FALSE(v.tilt.enabled || v.low.enabled);
  // Both kinds of command report false when there is no mesh to change.
  EXPECT_FALSE(TexListCommand(s.doc, IDC_TXTR_FLIP, 1));
  EXPECT_FALSE(TexToggleCommand(s.doc, IDC_TXTR_CREATE));
}

TEST_F(TexPanelTest, DifferentOrientationsShowNoRowUntilOneIsChosen) {
  SetInt(0, MESH_TXTR_FLIP, 0);
  SetInt(1, MESH_TXTR_FLIP, 3);
  Select({0, 1});
  // The values 0 and 3 disagree, so no row is shown; choosing row 1 then overwrites both.
  EXPECT_EQ(View().flip, -1);
  const std::string before = s.Bytes();
  ASSERT_TRUE(TexListCommand(s.doc, IDC_TXTR_FLIP, 1));
  EXPECT_EQ(UndoName(), "Texture Rotation");
  EXPECT_EQ(Int(0, MESH_TXTR_FLIP), 1);
  EXPECT_EQ(Int(1, MESH_TXTR_FLIP), 1);
  EXPECT_EQ(View().flip, 1);
  // One undo must restore both meshes, which the byte comparison proves.
  Undo();
  EXPECT_EQ(s.Bytes(), before);
}

// Each list row sets its attribute on every selected mesh as one named step.
TEST_F(TexPanelTest, ListsSetEverySelectedMesh) {
  struct Case {
    // The row is what the user picks and the value is what gets stored. They agree for the mode
    // lists, but resolution rows are looked up: row 0 stores 64 and row 17 stores 4096.
    int32_t id, row, attr, value;
    const char* undo;
  } cases[] = {
      {IDC_TXTR_WANTALPHA, 0, MESH_TXTR_WANTALPHA, 0, "Texture Extraction Mode"},
      {IDC_TXTR_BMODE, 1, MESH_TXTR_BMODE, 1, "Texture Blocking Mode"},
      {IDC_TXTR_FILTER, 3, MESH_TXTR_FILTER, 3, "Texture Filtering Mode"},
      {IDC_TXTR_FORMAT, 2, MESH_TXTR_FORMAT, 2, "Texture Output Format"},
      {IDC_TXTR_XRESOL, 0, MESH_TXTR_XRES, 64, "Texture XResolution"},
      {IDC_TXTR_YRESOL, 17, MESH_TXTR_YRES, 4096, "Texture YResolution"},
  };
  // Mesh 1 is left out on purpose, to show that an unselected mesh keeps its value.
  Select({0, 2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.undo);
    const std::string before = s.Bytes();
    ASSERT_TRUE(TexListCommand(s.doc, c.id, c.row));
    EXPECT_EQ(UndoName(), c.undo);
    EXPECT_EQ(Int(0, c.attr), c.value);
    EXPECT_EQ(Int(2, c.attr), c.value);
    EXPECT_NE(Int(1, c.attr), c.value);
    // Takes the step back so that each case starts from the same scene.
    Undo();
    EXPECT_EQ(s.Bytes(), before);
  }
  // Rows outside the list do nothing.
  EXPECT_FALSE(TexListCommand(s.doc, IDC_TXTR_WANTALPHA, 3));
  // Row 17 is the last resolution, so 18 is the first row past the end.
  EXPECT_FALSE(TexListCommand(s.doc, IDC_TXTR_XRESOL, 18));
}

TEST_F(TexPanelTest, CreateTextureMixedStateAndToggleFromTheFirstMesh) {
  SetInt(0, MESH_TXTR_CREATE, 0);
  SetInt(1, MESH_TXTR_CREATE, 1);
  Select({0, 1});
  EXPECT_EQ(View().create, 2);
  // The first selected mesh decides the new value for all of them: it is off here, so both go on.
  // A toggle per mesh would only swap the two and leave the state mixed.
  ASSERT_TRUE(TexToggleCommand(s.doc, IDC_TXTR_CREATE));
  EXPECT_EQ(UndoName(), "Create Texture");
  EXPECT_EQ(Int(0, MESH_TXTR_CREATE), 1);
  EXPECT_EQ(Int(1, MESH_TXTR_CREATE), 1);
  // Turning creation on also ties the mesh to the active shot, which the fixture set to 0.
  EXPECT_EQ(Int(0, MESH_TXTR_SHOT), 0);
  EXPECT_EQ(View().create, 1);
  Undo();
  SetInt(0, MESH_TXTR_CREATE, 1);
  SetInt(1, MESH_TXTR_CREATE, 0);
  EXPECT_EQ(View().create, 2);  // the first is on now: both off
  ASSERT_TRUE(TexToggleCommand(s.doc, IDC_TXTR_CREATE));
  EXPECT_EQ(Int(0, MESH_TXTR_CREATE), 0);
  EXPECT_EQ(Int(1, MESH_TXTR_CREATE), 0);
  EXPECT_EQ(View().create, 0);
}

TEST_F(TexPanelTest, TogglesAndTheirUndoNames) {
  struct Case {
    int32_t id;
    const char* undo;
  } cases[] = {{IDC_TXTR_GARMASK, "Use garbage masks"},
               {IDC_TXTR_LITTEXTURE, "set Lit texture"},
               {IDC_TXTR_RUNSOLVE, "Change auto-run texture at solve setting"}};
  Select({0, 1});
  for (const Case& c : cases) {
    // Each of these toggles must be one step that a single undo takes back completely.
    const std::string before = s.Bytes();
    ASSERT_TRUE(TexToggleCommand(s.doc, c.id));
    EXPECT_EQ(UndoName(), c.undo);
    Undo();
    EXPECT_EQ(s.Bytes(), before) << c.undo;
  }
  ASSERT_TRUE(TexToggleCommand(s.doc, IDC_TXTR_RUNSOLVE));
  EXPECT_TRUE(View().runAfterSolve);
  // The view flags make no undo step.
  const std::string name = UndoName();
  ASSERT_TRUE(TexToggleCommand(s.doc, IDC_TXTR_HIDESELECT));
  EXPECT_TRUE(View().hideSelection);
  // The flag lives on the document as a view flag, not on a mesh.
  EXPECT_TRUE(s.doc.TestViewFlag(kViewHideMeshSelection));
  ASSERT_TRUE(TexToggleCommand(s.doc, IDC_TXTR_SHOALPHA));
  EXPECT_TRUE(View().alphaOnly);
  // The newest step is still the one from before the two view toggles.
  EXPECT_EQ(UndoName(), name);
}

TEST_F(TexPanelTest, TypedResolutionOutsideTheListIsStoredAndShownAsText) {
  Select({0, 1});
  ASSERT_TRUE(TexResolutionTyped(s.doc, IDC_TXTR_XRESOL, "1500"));
  EXPECT_EQ(UndoName(), "Texture XResolution");
  EXPECT_EQ(Int(0, MESH_TXTR_XRES), 1500);
  EXPECT_EQ(Int(1, MESH_TXTR_XRES), 1500);
  const TexturePanelView v = View();
  EXPECT_TRUE(v.xresSame);
  EXPECT_EQ(v.xres, 1500);
  // 1500 matches no list row, so the row is -1 while the number itself is kept for display as
  // text.
  EXPECT_EQ(v.xresRow, -1);
  EXPECT_EQ(v.yresRow, 10);  // 1024, the new-mesh value
  // The same value again changes nothing.
  EXPECT_FALSE(TexResolutionTyped(s.doc, IDC_TXTR_XRESOL, "1500"));
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {{"1500", 1500}, {"-12x", -12}, {"+7", 7}, {"abc", 0}, {"", 0}, {" 64 px", 64}};
  // Leading blanks and a sign are accepted and reading stops at the first character that is not a
  // digit: "-12x" gives -12 and " 64 px" gives 64. Text with no number gives 0.
  for (const Case& c : cases) EXPECT_EQ(TexTypedNumber(c.text), c.value) << c.text;
}

TEST_F(TexPanelTest, EnableKeysAndTheirRightClickDeletion) {
  Select({0});
  // The enable command puts its key at the current frame, so the frame has to be set before each
  // call.
  for (int32_t f : {2, 10, 14}) {
    s.doc.currentFrame = f;
    ASSERT_TRUE(TexEnableCommand(s.doc, f == 10));  // off, on, off: three keys
    EXPECT_EQ(UndoName(), "Mesh texture enable");
  }
  s.doc.currentFrame = 10;
  EXPECT_EQ(View().enable, 1);
  ASSERT_TRUE(TexEnableDeleteCommand(s.doc, false, true));  // Shift: 10 and later
  EXPECT_EQ(UndoName(), "Texture enable delete keys");
  // The search returns a negative value when the frame has no key, so a result of 0 or more means
  // the key is there.
  EXPECT_GE(zv::FindTextureFrameKey(s.doc, meshes[0], 2), 0);
  EXPECT_LT(zv::FindTextureFrameKey(s.doc, meshes[0], 10), 0);
  EXPECT_LT(zv::FindTextureFrameKey(s.doc, meshes[0], 14), 0);
  // Brings back the keys at 10 and 14, which the next deletion needs.
  Undo();
  s.doc.currentFrame = 14;
  ASSERT_TRUE(TexEnableDeleteCommand(s.doc, false, false));  // the key at 14 only
  EXPECT_GE(zv::FindTextureFrameKey(s.doc, meshes[0], 10), 0);
  EXPECT_LT(zv::FindTextureFrameKey(s.doc, meshes[0], 14), 0);
  // Sent from frame 14, yet it removes the key at 2 as well, so this form does not depend on the
  // current frame.
  ASSERT_TRUE(TexEnableDeleteCommand(s.doc, true, false));  // Ctrl: all
  EXPECT_LT(zv::FindTextureFrameKey(s.doc, meshes[0], 2), 0);
  // Two meshes whose states differ show no state.
  Select({0, 1});
  // Both meshes get a key that says off, then only mesh 0 is switched on at the same frame, so the
  // two states differ there.
  ASSERT_TRUE(TexEnableCommand(s.doc, false));
  Select({0});
  ASSERT_TRUE(TexEnableCommand(s.doc, true));
  Select({0, 1});
  EXPECT_EQ(View().enable, -1);
}

TEST_F(TexPanelTest, HighSpinnerDragLeavesOneStepAndCancelLeavesNone) {
  Select({0, 1});
  const std::string before = s.Bytes();
  const std::string name = UndoName();
  // The third argument is a set of flags: 1 starts the drag, 2 carries a new value, 4 accepts and
  // 8 cancels. Start and first value may come together.
  TexSpinnerNotify(s.doc, IDC_TXTR_HIGHSPN, 1 | 2, 2);
  // The values in between must not become steps of their own; the single undo below goes from 5
  // straight back to the state before the drag.
  for (double v : {3.0, 4.0, 5.0}) TexSpinnerNotify(s.doc, IDC_TXTR_HIGHSPN, 2, v);
  TexSpinnerNotify(s.doc, IDC_TXTR_HIGHSPN, 4, 5);
  EXPECT_EQ(UndoName(), "High alpha");
  EXPECT_DOUBLE_EQ(Tweak(0).z, 5);
  EXPECT_DOUBLE_EQ(Tweak(1).z, 5);
  // The high spinner must leave the gamma value in the same vector alone.
  EXPECT_DOUBLE_EQ(Tweak(0).y, 1);
  const TexturePanelView v = View();
  EXPECT_TRUE(v.high.same);
  EXPECT_DOUBLE_EQ(v.high.value, 5);
  Undo();
  EXPECT_EQ(s.Bytes(), before);
  // A cancelled drag: the old value, no step.
  TexSpinnerNotify(s.doc, IDC_TXTR_HIGHSPN, 1 | 2, 7);
  TexSpinnerNotify(s.doc, IDC_TXTR_HIGHSPN, 8, 7);
  // No undo group may stay open after a cancel, or the next command would land inside it.
  EXPECT_EQ(s.doc.holding, 0);
  EXPECT_DOUBLE_EQ(Tweak(0).z, 1);
  EXPECT_EQ(UndoName(), name);
  // Values beyond the limits are stored clamped; the other spinners' names.
  struct Case {
    int32_t id;
    double typed, stored;
    const char* undo;
  } cases[] = {{IDC_TXTR_LOWSPN, 3, 1, "Low alpha"},
               {IDC_TXTR_MIDSPN, 12, 10, "gamma alpha"},
               {IDC_TXTR_TILTSPN, -1, 0, "Tilt Limit"}};
  for (const Case& c : cases) {
    // All three flags in one call make a complete edit: start, value and accept. A low alpha of 3
    // is stored as 1, a gamma of 12 as 10 and a tilt of -1 as 0.
    TexSpinnerNotify(s.doc, c.id, 1 | 2 | 4, c.typed);
    EXPECT_EQ(UndoName(), c.undo);
    // The tilt limit has its own attribute, while the other two are read from the shared vector.
    const double got = c.id == IDC_TXTR_TILTSPN ? s.doc.GetDouble(A_MESH, meshes[1], MESH_TILTLIMIT)
                       : c.id == IDC_TXTR_LOWSPN ? Tweak(1).x
                                                 : Tweak(1).y;
    EXPECT_DOUBLE_EQ(got, c.stored) << c.undo;
  }
  // Meshes that differ show no value.
  Select({0, 2});
  // Mesh 2 was never part of the edits, so its tilt limit still differs from the 0 stored on mesh
  // 0.
  EXPECT_FALSE(View().tilt.same);
}

// Extraction runs that mark the mesh and can be told to fail one mesh.
struct FakeRuns {
  std::vector<int32_t> ran;
  // The default -2 matches no mesh, so every run succeeds until a test names one.
  int32_t fail = -2;
};
// FakeRun gets only the document and the mesh, so it finds its record through this pointer, which
// must be set before the command runs.
FakeRuns* gRuns = nullptr;
int32_t FakeRun(SceneDoc& doc, int32_t mesh) {
  gRuns->ran.push_back(mesh);
  // Changes the mesh before reporting failure, so a failed run has something to roll back.
  doc.SetInt(99, A_MESH, mesh, MESH_TXTR_XRES);
  return mesh == gRuns->fail ? 0 : 1;
}
int32_t FailingRun(SceneDoc&, int32_t) { return 0; }

TEST_F(TexPanelTest, RunRefusesMeshesNotSetUpAndRollsBackAsAWhole) {
  FakeRuns runs;
  gRuns = &runs;
  Select({0, 1, 2});
  std::string names;
  // The check covers the whole selection before any mesh is run, and names lists each mesh that is
  // not ready.
  EXPECT_EQ(TexRunCommand(s.doc, names, FakeRun), TexRun::Refused);
  EXPECT_EQ(names, "One, Two, Three");
  EXPECT_TRUE(runs.ran.empty());
  for (int32_t k = 0; k < 3; ++k) {
    SetInt(k, MESH_TXTR_CREATE, 1);
    // All three get the create flag but "Two" gets no texture coordinate, so the next refusal
    // names only that one.
    if (k != 1) Texc(k);
  }
  EXPECT_EQ(TexRunCommand(s.doc, names, FakeRun), TexRun::Refused);
  EXPECT_EQ(names, "Two");
  Texc(1);
  const std::string before = s.Bytes();
  const std::string name = UndoName();
  runs.fail = meshes[1];
  EXPECT_EQ(TexRunCommand(s.doc, names, FakeRun), TexRun::Failed);
  // The run stops at the first failure, so the third mesh is not tried. The change already made to
  // the first mesh must vanish too.
  EXPECT_EQ(runs.ran, (std::vector<int32_t>{meshes[0], meshes[1]}));
  EXPECT_EQ(s.Bytes(), before);
  EXPECT_EQ(UndoName(), name);
  EXPECT_EQ(s.doc.holding, 0);
  runs.fail = -2;
  EXPECT_EQ(TexRunCommand(s.doc, names, FakeRun), TexRun::Done);
  EXPECT_EQ(UndoName(), "Run selected textures");
  EXPECT_EQ(Int(2, MESH_TXTR_XRES), 99);
  // One undo takes back all three runs, because they share a single step.
  Undo();
  EXPECT_EQ(s.Bytes(), before);
  // The record is a local of this test, so the pointer must not outlive it. FailingRun below does
  // not use it.
  gRuns = nullptr;
  // A run that cannot run fails both commands.
  EXPECT_FALSE(TexRunAllCommand(s.doc, FailingRun));
  EXPECT_EQ(TexRunCommand(s.doc, names, FailingRun), TexRun::Failed);
}

TEST_F(TexPanelTest, FileCaptionShowAndClear) {
  struct Case {
    const char* file;
    const char* caption;
    const char* folder;
  } cases[] = {{"/plates/tex/wall.png", "wall", "/plates/tex/"},
               {"C:\\tex\\wall.0001", "wall.0001", "C:\\tex\\"},
               {"wall", "wall", ""}};
  Select({1});
  for (const Case& c : cases) {
    s.Fill([&] { zv::SetMeshTextureFile(s.doc, meshes[1], c.file); });
    const TexturePanelView v = View();
    EXPECT_EQ(v.fileCaption, c.caption);
    EXPECT_TRUE(v.showEnabled && v.setFileEnabled);
    // The second argument picks the target: false gives the file itself, true the folder that
    // holds it.
    EXPECT_EQ(TexShowTarget(s.doc, false), c.file);
    EXPECT_EQ(TexShowTarget(s.doc, true), c.folder);
  }
  Select({0, 1});
  // The two meshes have different files, so there is no common name and the caption falls back to
  // the prompt.
  EXPECT_EQ(View().fileCaption, "Set file");
  EXPECT_EQ(TexShowTarget(s.doc, false), "");
  ASSERT_TRUE(TexClearCommand(s.doc));
  EXPECT_EQ(UndoName(), "Clear texture");
  // Looks at mesh 1 alone, because the mixed selection showed the same caption before the clear.
  Select({1});
  EXPECT_EQ(View().fileCaption, "Set file");
  EXPECT_FALSE(View().showEnabled);
}

}  // namespace
