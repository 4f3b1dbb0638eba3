// The 3-D panel's model over a generated scene: what the controls show for a
// camera, a moving object, one mesh, two differing meshes and a light; the
// buttons' commands with their undo names; live spinner drags as one undo
// step whose undo gives back the scene file's bytes; segment drags rebuilding
// the primitive; Alt-drag along the line of sight; right-click key deletion.
#include "viewmodel/base/uimenus.h"
#include "viewmodel/panels/threedpanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "commands/cmdids.h"
#include "commands/ctlcmd.h"
#include "geoh/geohops.h"
#include "mesh/meshaxs.h"
#include "mesh/meshprim.h"
#include "scene/geohobj.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/objtab.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/testkit.h"
#include "solver/handed.h"
#include "viewmodel/base/create.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/thingdoc.h"
#include "viewmodel/base/thinghooks.h"
#include "viewmodel/base/thingmesh.h"
#include "viewmodel/base/uistate.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// The setup keys frames 0 to 4 and makes this one current, so there are keyed frames on both sides
// of it. The key deletion test needs that to tell the current frame from the frames after it.
constexpr int32_t kFrame = 2;

// Vertex count of a box with X, Y and Z segments. Opposite faces come in pairs, and a face with m
// by n segments has its own grid of (m + 1) * (n + 1) vertices, so edges and corners are not
// shared between faces. BoxVerts(1, 2, 3) is 16 + 24 + 12 = 52.
int32_t BoxVerts(int X, int Y, int Z) { return 2 * (X + 1) * (Z + 1) + 2 * (Y + 1) * (Z + 1) + 2 * (X + 1) * (Y + 1); }

// Replaces the dialogs and the keyboard for the panel. Questions, messages and beeps are recorded,
// and the modifier keys and the dialog answer are plain fields that a test sets before it sends
// the command.
class Hooks final : public ThreeDHooks {
 public:
  // Gives the same answer to whatever is asked, so a test must set it before the command runs. The
  // text is kept in the order of the calls.
  int32_t Ask(SceneDoc&, const char* text, int32_t) override {
    asked.push_back(text);
    return answer;
  }
  void Tell(SceneDoc&, const char* text) override { told.push_back(text); }
  void Beep() override { ++beeps; }
  bool AltDown() override { return alt; }
  bool CtrlDown() override { return ctrl; }
  bool ShiftDown() override { return shift; }
  bool CreationInProgress(SceneDoc&) override { return creating; }
  std::vector<std::string> CustomFiles(SceneDoc&) override { return custom; }
  std::vector<std::string> asked, told, custom;
  // The number is the position of the chosen answer as the commands read it. In the blast test 1
  // takes the path without the field of view and 2 cancels, while the default 0 lets a reset go
  // ahead.
  int32_t answer = 0, beeps = 0;
  bool alt = false, ctrl = false, shift = false, creating = false;
};

// Builds one scene with a camera, a moving object, a box, a sphere and a light, and offers helpers
// that pick things, play spinner drags and compare the saved bytes. A test is usually a pick, a
// tool choice, a command or drag, and then a look at the scene, the undo list and the bytes.
class ThreeDTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    // The tool buttons run through the control commands the program registers.
    RegisterUiStateControlCommands();
    // The four hook sets are installed before the scene is made. The previous ones are kept
    // because the setters replace process-wide state that must be put back for the next test.
    prevControl = SetControlThingHooks(&control);
    prevDoc = SetDocHooks(&docHooks);
    prevTrack = SetDocTrackHooks(&trackHooks);
    prevHooks = SetThreeDHooks(&h);
    MakeScene(doc);
    // One undo group spans the whole construction, so the tests count their own steps from a
    // finished scene. It must be closed by the AcceptUndo at the end before a test opens its own
    // group.
    doc.BeginUndo();
    cam = 0;
    // The key is the same on all five frames, so the expected position does not depend on the
    // frame. It goes into the seed path; the solved path is left to the tests that need one.
    for (int32_t f = 0; f <= 4; ++f) SetObjPathKey(doc, cam, f, Key(5, -6, 7, 1.2, -0.4, 0.05), HEX_SEED);
    mover = NewObject(doc, true);
    for (int32_t f = 0; f <= 4; ++f) SetObjPathKey(doc, mover, f, Key(1, 2, 3, 0.1, 0.2, 0.3), HEX_SEED);
    box = zv::NewMesh(doc);
    zv::RegenerateMesh(doc, box, zv::PRIM_BOX, true);
    doc.SetInt(0x102030, A_MESH, box, MESH_COLOR);
    Transform t;
    // Row 3 of the matrix holds the translation, which places the box at (3, 4, 5). The points are
    // row vectors, which is why later code writes point * matrix.
    t.SetRow(3, Vector(3, 4, 5));
    doc.SetValue(DT_XFORM, &t, sizeof t, A_MESH, box, MESH_TRANSFORM);
    doc.SetDouble(0.75, A_MESH, box, MESH_OPACITY);
    doc.SetInt(1, A_MESH, box, MESH_SHOW);
    // The refresh test reads this 2 back as cast shadows on and receive shadows off.
    doc.SetInt(2, A_MESH, box, MESH_SHADOW);
    other = zv::NewMesh(doc);
    zv::RegenerateMesh(doc, other, zv::PRIM_SPHERE, true);
    doc.SetInt(0x405060, A_MESH, other, MESH_COLOR);
    doc.SetInt(1, A_MESH, other, MESH_BACKF);
    // The new light goes behind any lights already there. Its index is taken from the count before
    // the node is added, and is 0 when the scene has no light list yet, in which case the list
    // itself is made first.
    light = doc.GetSafeType(A_LITE) == DT_NOD ? doc.GetCount(A_LITE) : 0;
    if (doc.GetSafeType(A_LITE) != DT_NOD) doc.MakeNode(A_LITE);
    doc.MakeNode(A_LITE, light);
    doc.SetString("Light01", A_LITE, light, LITE_NAME);
    doc.SetInt(0x445566, A_LITE, light, LITE_COLOR);
    doc.SetInt(1, A_LITE, light, LITE_SHADOWS);
    doc.SetInt(1, A_LITE, light, LITE_SHOWN);
    doc.currentFrame = kFrame;
    doc.AcceptUndo("setup");
  }
  void TearDown() override {
    // The panel is closed while the document and the test's hooks are still in place. The previous
    // hooks then go back in the reverse order of their installation, before the base class cleans
    // up.
    ThreeDPanelClosed(doc);
    SetThreeDHooks(prevHooks);
    SetDocTrackHooks(prevTrack);
    SetDocHooks(prevDoc);
    SetControlThingHooks(prevControl);
    DocTest::TearDown();
  }
  static HexKey Key(double x, double y, double z, double tilt, double pan, double roll) {
    HexKey k;
    // Marks the sample as a key and leaves the key type bits at their default. Tests about single
    // channels set those bits themselves.
    k.x = x, k.y = y, k.z = z, k.tilt = tilt, k.pan = pan, k.roll = roll, k.valid = SAMPLE_KEY;
    return k;
  }
  // Takes ownership of the thing, which is deleted on return, so callers can pass a fresh pointer
  // straight from new or Make. The pick has its own undo group, and tests read the undo count
  // after it so that only the edit under test is measured.
  void Current(Thing* t) {
    std::unique_ptr<Thing> owned(t);
    doc.BeginUndo();
    SetCurrentThing(doc, owned.get());
    doc.AcceptUndo("pick");
  }
  void SelectMeshes(std::initializer_list<int32_t> ms) {
    doc.BeginUndo();
    // The old selection is cleared first, so an empty list leaves no mesh selected. The light case
    // relies on that.
    thingmesh::ClearSelection(doc);
    for (int32_t m : ms) thingmesh::Select(doc, m, true);
    doc.AcceptUndo("pick");
  }
  // Saves the document and returns the file's contents. Comparing whole files catches leftovers of
  // an edit that a check of single attributes would miss.
  std::string Bytes() { return preptest::DbBytes(doc, File("s.zvj")); }
  std::string UndoName() {
    Str s;
    // Index 0 is the newest step. The result is empty when there is no step to name.
    return doc.GetUndoText(s, 0) ? s.Text() : "";
  }
  // A drag: begin, n changes with values from f(i), end.
  template <class F>
  void Drag(int32_t id, int n, F f) {
    // One value set travels through all the calls, as the panel writes corrected numbers back into
    // it. The flags are 1 for begin, 2 for change and 4 for end. The callback sees i from 1 to n,
    // so a formula such as 1 + 0.1 * i ends at 6 after 50 changes.
    TdSpinValues v;
    ThreeDPanelSpinner(doc, id, 1, v);
    for (int i = 1; i <= n; ++i) {
      f(i, v);
      ThreeDPanelSpinner(doc, id, 2, v);
    }
    ThreeDPanelSpinner(doc, id, 4, v);
    // Kept for the tests that check what the panel wants the spinners to show after the drag,
    // through setXyz, setUniform and the numbers beside them.
    last = v;
  }
  HexKey Sample(int32_t o) {
    HexKey k;
    GetObjPathKey(doc, o, kFrame, k, 3);
    return k;
  }
  Vector MeshOrigin(int32_t m) {
    Transform t;
    doc.GetValue(DT_XFORM, &t, sizeof t, A_MESH, m, MESH_TRANSFORM);
    return t.Origin();
  }

  ThingControlHooks control;
  ThingDocHooks docHooks;
  TrackingDocHooks tracking;
  // Built from a reference to the member above it. Members are initialised in the order of
  // declaration, so the two must stay in this order.
  ThingDocTrackHooks trackHooks{tracking};
  Hooks h;
  ControlThingHooks* prevControl = nullptr;
  DocHooks* prevDoc = nullptr;
  DocTrackHooks* prevTrack = nullptr;
  ThreeDHooks* prevHooks = nullptr;
  // Declared after the hook objects and therefore destroyed before them, so the hooks outlive the
  // document.
  SceneDoc doc;
  int32_t cam = 0, mover = -1, box = -1, other = -1, light = 0;
  TdSpinValues last;
};

// ---------------------------------------------------------------- the list

TEST(ThreeDList, RowsTypesAndBaseNames) {
  // The three custom files follow 14 built-in rows, which gives 17. Directories are cut at a
  // slash, a backslash or a drive colon. The endings .obj and .qbm are dropped, but .0012 stays
  // because it is part of the name.
  const std::vector<std::string> t = CreationListTexts({"/m/rock.0012", "C:rock.obj", "d\\x/y.qbm"});
  ASSERT_EQ(t.size(), 17u);
  EXPECT_EQ(t[6], "Disk");
  EXPECT_EQ(t[10], "Teapot");
  EXPECT_EQ(t[14], "rock.0012");
  EXPECT_EQ(t[15], "rock");
  EXPECT_EQ(t[16], "y");
  // Row and type numbers differ for the built-in shapes: the teapot is row 10 but type 7, and the
  // disk is row 6 but type 11. Custom files have equal row and type, from 14 on.
  EXPECT_EQ(CreationTypeOfRow(10), 7);
  EXPECT_EQ(CreationTypeOfRow(6), 11);
  EXPECT_EQ(CreationTypeOfRow(14), 14);
  EXPECT_EQ(CreationRowOf(11, 0), 6);
  EXPECT_EQ(CreationRowOf(12, 0), 8);
  // The second argument is the number of custom files. With three of them the types 14 to 16 have
  // a row, and type 20 has none, hence -1.
  EXPECT_EQ(CreationRowOf(16, 3), 16);
  EXPECT_EQ(CreationRowOf(20, 3), -1);
}

// ---------------------------------------------------------------- refresh

TEST_F(ThreeDTest, RefreshOfACameraAndAMovingObject) {
  Current(new ObjThing(doc, cam, 0));
  ThreeDView v = ThreeDPanelValues(doc, 0);
  // Move: the user position of the seed key (Z up: as stored), every channel keyed.
  EXPECT_TRUE(v.haveItem);
  EXPECT_NEAR(v.xyz[0].value, 5, 1e-12);
  EXPECT_NEAR(v.xyz[1].value, -6, 1e-12);
  EXPECT_NEAR(v.xyz[2].value, 7, 1e-12);
  EXPECT_EQ(v.xyz[0].kind, TDK_NUMBER);
  for (const TdSpin& s : v.xyz) EXPECT_TRUE(s.keyed && s.enabled && !s.noValue);
  // The Move step follows the world size of the object: a size of 100, the fallback used here,
  // gives a step of 0.5.
  EXPECT_NEAR(v.xyz[0].step, 0.005 * ObjAttrDouble(doc, 0, OBJ_WLDSZ, 100), 1e-12);
  EXPECT_NEAR(v.uniform.value, 0, 1e-12);  // the camera is the camera
  EXPECT_EQ(v.makeKeyIcon, 7);
  EXPECT_EQ(v.makeKeyEnabled, 1);
  EXPECT_EQ(v.reloadEnabled, 0);
  EXPECT_TRUE(v.opacity.noValue);

  // Rotate: X shows the pan, kind angle; Y's key bit 11 cleared only.
  HexKey k = Key(5, -6, 7, 1.2, -0.4, 0.05);
  // A set bit means that the channel is skipped by the key. Clearing bit 11 alone keys the tilt
  // and nothing else, and the tilt is what Y shows in Rotate.
  k.keytypes = PATH_KEY_SKIP_ALL & ~(1 << 11);
  doc.BeginUndo();
  SetObjPathKey(doc, cam, kFrame, k, HEX_SEED);
  doc.AcceptUndo("k");
  // The tool decides what the same three spinners mean: 0 moves, 1 rotates, 2 scales and 3 sets
  // mesh segments. The view has to be read again after a change of tool.
  UiState(doc).tool_type = 1;
  v = ThreeDPanelValues(doc, 0);
  EXPECT_EQ(v.xyz[0].kind, TDK_ANGLE);
  EXPECT_NEAR(v.xyz[0].value, -0.4, 1e-12);
  EXPECT_NEAR(v.xyz[1].value, 1.2, 1e-12);
  EXPECT_FALSE(v.xyz[0].keyed);
  EXPECT_TRUE(v.xyz[1].keyed);
  EXPECT_FALSE(v.xyz[2].keyed);
  EXPECT_TRUE(v.uniform.noValue);

  // A moving object with Move: the distance from the camera's position.
  UiState(doc).tool_type = 0;
  Current(new ObjThing(doc, mover, 1));
  v = ThreeDPanelValues(doc, 0);
  // The object is at (1, 2, 3) and the camera at (5, -6, 7). The differences are -4, 8 and -4, so
  // the distance is the square root of 96, about 9.8.
  EXPECT_NEAR(v.uniform.value, std::sqrt(16.0 + 64 + 16), 1e-9);
  // Scale with Whole off: the uniform spinner is disabled for a plain object.
  UiState(doc).tool_type = 2;
  v = ThreeDPanelValues(doc, 0);
  EXPECT_FALSE(v.uniform.enabled);
  // A scale factor is relative, so the disabled spinner rests at 1 rather than 0.
  EXPECT_EQ(v.uniform.value, 1);
  UiState(doc).affect_whole = 1;
  EXPECT_TRUE(ThreeDPanelValues(doc, 0).uniform.enabled);
}

TEST_F(ThreeDTest, RefreshOfMeshesWithMixedSettingsAndALight) {
  SelectMeshes({box});
  ThreeDView v = ThreeDPanelValues(doc, 0);
  EXPECT_NEAR(v.xyz[0].value, 3, 1e-12);
  EXPECT_NEAR(v.xyz[2].value, 5, 1e-12);
  EXPECT_NEAR(v.opacity.value, 0.75, 1e-12);
  EXPECT_TRUE(v.opacity.enabled);
  // The button names what a click will do, so a mesh that is shown gives Hide.
  EXPECT_EQ(v.showText, "Hide");
  EXPECT_EQ(v.cast.state, 1);
  EXPECT_EQ(v.recv.state, 0);
  EXPECT_EQ(v.back.state, 0);
  EXPECT_EQ(v.swatchColor, 0x102030u);
  EXPECT_EQ(v.farMesh.state, 0);
  EXPECT_EQ(v.farMesh.enabled, 1);
  EXPECT_EQ(v.deleteEnabled, 1);
  EXPECT_TRUE(v.textureEnabled);
  EXPECT_EQ(v.textureName, "<none>");
  UiState(doc).tool_type = 3;
  v = ThreeDPanelValues(doc, 0);
  EXPECT_EQ(v.xyz[0].kind, TDK_INTEGER);
  EXPECT_EQ(v.xyz[0].value, 8);  // a new box's default segments 8 x 4 x 6
  EXPECT_EQ(v.xyz[2].value, 6);

  // Two meshes: the first one's toggles, the mixed colour, no current item.
  SelectMeshes({other, box});
  v = ThreeDPanelValues(doc, 0);
  EXPECT_FALSE(v.haveItem);
  EXPECT_TRUE(v.xyz[0].noValue);
  // The box is 0x102030 and the sphere 0x405060. As they differ, the swatch shows a neutral grey
  // instead of the colour of either mesh.
  EXPECT_EQ(v.swatchColor, 0x404040u);
  // The toggles follow the first entry of the selection. It is looked up here because the order in
  // the selection need not be the order in which the test named the meshes.
  EXPECT_EQ(v.back.state, doc.GetInt(A_MESH, thingmesh::Selected(doc)[0], MESH_BACKF));
  EXPECT_EQ(v.showText, doc.GetInt(A_MESH, thingmesh::Selected(doc)[0], MESH_SHOW) ? "Hide" : "Show");
  EXPECT_FALSE(v.textureEnabled);

  // A light: its colour and cast shadows; the mesh boxes are off.
  SelectMeshes({});
  Current(LightThing::Make(doc, light, -1));
  v = ThreeDPanelValues(doc, 0);
  EXPECT_EQ(v.swatchColor, 0x445566u);
  EXPECT_TRUE(v.swatchEnabled);
  EXPECT_EQ(v.cast.state, 1);
  EXPECT_EQ(v.cast.enabled, 1);
  EXPECT_EQ(v.back.enabled, 0);
  // The camera and the moving object have a path to key. The light does not offer this, so the
  // button is off.
  EXPECT_EQ(v.makeKeyEnabled, 0);
}

// ---------------------------------------------------------------- commands

TEST_F(ThreeDTest, CommandsAndTheirUndoNames) {
  // One row of the table. The first function picks the target, the command is then sent with its
  // id and value, and the last function tells whether the scene changed as intended.
  struct Case {
    const char* what;
    std::function<void()> before;
    int32_t id, value;
    const char* undo;
    std::function<bool()> done;
  };
  // The rows share one document and each is undone before the next runs. That is why the sphere
  // deleted by one row does not have to be made again.
  const std::vector<Case> cases = {
      {"back faces of two meshes: the opposite of the first", [&] { SelectMeshes({box, other}); }, IDC_3D_BACK, 0,
       "Backface",
       [&] { return doc.GetInt(A_MESH, box, MESH_BACKF) == 1 && doc.GetInt(A_MESH, other, MESH_BACKF) == 1; }},
      {"invert normals", [&] { SelectMeshes({box}); }, IDC_3D_INVERT, 0, "Invert Normal",
       [&] { return doc.GetInt(A_MESH, box, MESH_NORI) == 1; }},
      {"colour of the selected meshes", [&] { SelectMeshes({box, other}); }, IDC_3D_SWATCH, 0x0000FF, "Set Color",
       [&] { return doc.GetInt(A_MESH, box, MESH_COLOR) == 0xFF && doc.GetInt(A_MESH, other, MESH_COLOR) == 0xFF; }},
      {"colour of a light", [&] { Current(LightThing::Make(doc, light, -1)); }, IDC_3D_SWATCH, 0x123456, "Set Color",
       [&] { return doc.GetInt(A_LITE, light, LITE_COLOR) == 0x123456; }},
      {"make key turns the key into a plain sample", [&] { Current(new ObjThing(doc, mover, 1)); }, IDC_3D_MAKEKEY,
       0, "Set path key", [&] { return Sample(mover).valid == SAMPLE_VALID; }},
      {"create texture", [&] { SelectMeshes({box}); }, IDC_TXTR_CREATE, 1, "Create Texture",
       [&] { return doc.GetInt(A_MESH, box, MESH_TXTR_CREATE) == 1 && doc.GetInt(A_MESH, box, MESH_TXTR_SHOT) == 0; }},
      {"exportable cleared from the indeterminate state", [&] { SelectMeshes({box}); }, IDC_3D_EXPORTABLE, 2,
       "Set Exportable", [&] { return !MeshThing(doc, box).IsExportable(); }},
      {"delete the selected meshes", [&] { SelectMeshes({other}); }, IDC_3D_DELETE, 0, "Delete meshes",
       [&] { return doc.GetCount(A_MESH) == 1; }},
      {"delete a light", [&] { Current(LightThing::Make(doc, light, -1)); }, IDC_3D_DELETE, 0, "Delete something",
       [&] { return doc.GetSafeType(A_LITE) != DT_NOD || doc.GetCount(A_LITE) == 0; }},
  };
  for (const Case& c : cases) {
    c.before();
    // Taken after the pick, so the undo must lead back to the state with the target already
    // selected. The step count below is read at the same point for the same reason.
    const std::string before = Bytes();
    const int32_t steps = doc.undolist.Count();
    ThreeDPanelCommand(doc, c.id, 0, c.value);
    EXPECT_TRUE(c.done()) << c.what;
    // One command must give one step. Two steps would leave the edit half undone by the single
    // UndoStep below.
    EXPECT_EQ(doc.undolist.Count(), steps + 1) << c.what;
    EXPECT_EQ(UndoName(), c.undo) << c.what;
    doc.UndoStep();
    EXPECT_EQ(Bytes(), before) << c.what << ": undo did not restore the scene";
  }
}

TEST_F(ThreeDTest, CommandsWithoutTargetAndTheHandedOnToggles) {
  // Back faces without a mesh: nothing recorded.
  const int32_t steps = doc.undolist.Count();
  ThreeDPanelCommand(doc, IDC_3D_BACK, 0, 0);
  ThreeDPanelCommand(doc, IDC_3D_MAKEKEY, 0, 0);
  // With nothing picked, the two commands together beep once, and neither leaves a step on the
  // undo list.
  EXPECT_EQ(h.beeps, 1);
  EXPECT_EQ(doc.undolist.Count(), steps);
  ThreeDPanelCommand(doc, IDC_3D_RESET, 0, 0);
  ASSERT_EQ(h.told.size(), 1u);
  EXPECT_EQ(h.told[0], "Select a camera or moving object");
  // Teapot (row 10) arms the creation tool with type 7.
  EXPECT_EQ(ThreeDPanelCommand(doc, IDC_3D_OTYPE, 1, 10), TDA_NONE);
  EXPECT_EQ(UiState(doc).create_type, 7);
  EXPECT_EQ(UiState(doc).create_msh_mode, 1);
  EXPECT_TRUE(UiState(doc).view_flags & 1);
  // While an object is being created, the list may not change the type. The result tells the
  // caller to show the old row again, and the type stays 7.
  h.creating = true;
  EXPECT_EQ(ThreeDPanelCommand(doc, IDC_3D_OTYPE, 1, 3), TDA_PUT_LIST_BACK);
  EXPECT_EQ(UiState(doc).create_type, 7);
  // The tool buttons go to the executor.
  ThreeDPanelCommand(doc, IDC_3D_SEG, 0, 1);
  EXPECT_EQ(UiState(doc).tool_type, 3);
  ThreeDPanelCommand(doc, IDC_3D_WHOLE, 0, 1);
  EXPECT_EQ(UiState(doc).affect_whole, 1);
  // Texture panel and vertex caches are not there yet: said so.
  h.told.clear();
  ThreeDPanelCommand(doc, IDC_TXTR_OPNTEX, 0, 0);
  SelectMeshes({box, other});
  ThreeDPanelCommand(doc, IDC_3D_VTXCACHE, 0, 0);
  SelectMeshes({box});
  ThreeDPanelCommand(doc, IDC_3D_VTXCACHE, 0, 0);
  ASSERT_EQ(h.told.size(), 3u);
  EXPECT_EQ(h.told[0], "The texture panel is not available yet.");
  EXPECT_EQ(h.told[1], "Please select a single mesh.");
  EXPECT_EQ(h.told[2], "Vertex caches are not available yet.");
}

TEST_F(ThreeDTest, ResetClearsTheSolvedPathOrUnkeysTheSeed) {
  Current(new ObjThing(doc, cam, 0));
  // The camera has seed keys but no solved path, so the reset moves on to the seed path and asks
  // first. The default answer 0 goes ahead.
  ThreeDPanelCommand(doc, IDC_3D_RESET, 0, 0);
  EXPECT_TRUE(h.asked.size() == 1u && h.asked[0] == "Solved path already erased.\rRemove keys from seed path?");
  EXPECT_EQ(UndoName(), "Reset seed path");
  // Removing the key leaves the sample in place, so it is still valid but no longer a key.
  EXPECT_EQ(Sample(cam).valid, SAMPLE_VALID);
}

// ---------------------------------------------------------------- spinners

TEST_F(ThreeDTest, FiftyStepDragsAreOneUndoStepEach) {
  // One kind of drag: the picked target, the tool, the spinner and the values sent on change i.
  // The check function looks at the scene after the last change.
  struct Case {
    const char* what;
    std::function<void()> before;
    int32_t tool, id;
    const char* undo;
    std::function<void(int, TdSpinValues&)> step;
    std::function<void()> check;
  };
  // All five drags end at round numbers at i = 50: 1 + 0.1 * 50 = 6 for the position, 0.01 * 50 =
  // 0.5 for pan and opacity, and 1 + 0.02 * 50 = 2 for the scales. The X and Y drags send all
  // three values, as the panel hands them over together.
  const std::vector<Case> cases = {
      {"X of a moving object, Whole off", [&] { Current(new ObjThing(doc, mover, 1)); }, 0, IDC_3D_SPNX,
       "X/Pan Spinner", [](int i, TdSpinValues& v) { v.xyz[0] = 1 + 0.1 * i, v.xyz[1] = 2, v.xyz[2] = 3; },
       [&] {
         const HexKey k = Sample(mover);
         EXPECT_NEAR(k.x, 6, 1e-12);
         EXPECT_NEAR(k.y, 2, 1e-12);
         EXPECT_EQ(k.valid, SAMPLE_KEY);
       }},
      {"pan of a moving object", [&] { Current(new ObjThing(doc, mover, 1)); }, 1, IDC_3D_SPNX, "X/Pan Spinner",
       [](int i, TdSpinValues& v) { v.xyz[0] = 0.01 * i, v.xyz[1] = 0.1, v.xyz[2] = 0.3; },
       [&] {
         EXPECT_NEAR(Sample(mover).pan, 0.5, 1e-12);
         EXPECT_NEAR(Sample(mover).tilt, 0.1, 1e-12);
       }},
      {"scale of a mesh", [&] { SelectMeshes({box}); }, 2, IDC_3D_SPNY, "Y/Tilt Spinner",
       [](int i, TdSpinValues& v) { v.xyz[0] = 1, v.xyz[1] = 1 + 0.02 * i, v.xyz[2] = 1; },
       [&] { EXPECT_NEAR(thingmesh::Scale(doc, box).y, 2, 1e-12); }},
      {"uniform scale of a mesh", [&] { SelectMeshes({box}); }, 2, IDC_3D_SPNU, "Uniform scale",
       [](int i, TdSpinValues& v) { v.uniform = 1 + 0.02 * i; },
       [&] {
         EXPECT_NEAR(thingmesh::Scale(doc, box).z, 2, 1e-12);
         // After a uniform scale the spinner is set back to 1, ready for the next relative drag.
         // The reached factor shows in the three axis spinners instead.
         EXPECT_TRUE(last.setUniform && last.uniform == 1);
         EXPECT_NEAR(last.xyz[0], 2, 1e-12);
       }},
      {"opacity", [&] { SelectMeshes({box}); }, 0, IDC_3D_OPASPN, "Opacity Spinner",
       [](int i, TdSpinValues& v) { v.opacity = 0.01 * i; },
       [&] { EXPECT_NEAR(doc.GetDouble(A_MESH, box, MESH_OPACITY), 0.5, 1e-12); }},
  };
  for (const Case& c : cases) {
    c.before();
    UiState(doc).tool_type = c.tool;
    const std::string before = Bytes();
    const int32_t steps = doc.undolist.Count();
    Drag(c.id, 50, c.step);
    c.check();
    EXPECT_EQ(doc.undolist.Count(), steps + 1) << c.what;
    EXPECT_EQ(UndoName(), c.undo) << c.what;
    // The open drag is tracked outside the document, so the end must clear it. A leftover would
    // spoil the next row.
    EXPECT_EQ(ThreeDSpinnerDrag(), 0);
    doc.UndoStep();
    EXPECT_EQ(Bytes(), before) << c.what << ": undo did not restore the scene";
  }
}

TEST_F(ThreeDTest, YUpSceneClearsBitTenForY) {
  doc.BeginUndo();
  doc.SetInt(1, A_SCENE, SCENE_AXES);
  HexKey k = Key(1, 2, 3, 0.1, 0.2, 0.3);
  // All channels start as skipped, so the one bit that the drag clears stands out.
  k.keytypes = PATH_KEY_SKIP_ALL;
  SetObjPathKey(doc, mover, kFrame, k, HEX_SEED);
  doc.AcceptUndo("y up");
  Current(new ObjThing(doc, mover, 1));
  Drag(IDC_3D_SPNY, 1, [](int, TdSpinValues& v) { v.xyz[0] = 1, v.xyz[1] = 9, v.xyz[2] = -2; });
  const HexKey got = Sample(mover);
  // The user's Y is stored as z, so the drag on Y must clear the bit of z, which is 10.
  EXPECT_EQ(got.keytypes, PATH_KEY_SKIP_ALL & ~(1 << 10));
  // The user's Y is internal Z in this mode.
  EXPECT_NEAR(got.z, 9, 1e-12);
}

TEST_F(ThreeDTest, SegmentDragRebuildsTheBoxAndStopsAtOne) {
  SelectMeshes({box});
  UiState(doc).tool_type = 3;
  // The X values are 0.9, 0.4 and -0.1, so the last ones would leave the box without segments if
  // they were not held at 1.
  Drag(IDC_3D_SPNX, 3, [](int i, TdSpinValues& v) { v.xyz[0] = 1.4 - 0.5 * i, v.xyz[1] = 2, v.xyz[2] = 3; });
  EXPECT_TRUE(last.setXyz);
  EXPECT_EQ(last.xyz[0], 1);  // 0.4 and below are applied and shown as 1
  // The vertex count proves that the mesh was rebuilt and not just given new numbers: 52 vertices
  // here, and 180 for 5, 2 and 7 segments below.
  EXPECT_EQ(zv::NMeshVtx(doc, box), BoxVerts(1, 2, 3));
  EXPECT_EQ(UndoName(), "X/Pan Spinner");
  Drag(IDC_3D_SPNZ, 1, [](int, TdSpinValues& v) { v.xyz[0] = 5, v.xyz[1] = 2, v.xyz[2] = 7; });
  EXPECT_EQ(zv::NMeshVtx(doc, box), BoxVerts(5, 2, 7));
  doc.UndoStep();
  // The undo takes back the last drag alone, so the geometry returns to the 52 vertices of the
  // first drag.
  EXPECT_EQ(zv::NMeshVtx(doc, box), BoxVerts(1, 2, 3));
}

TEST_F(ThreeDTest, UniformMoveKeepsTheLineOfSight) {
  SelectMeshes({box});
  UiState(doc).tool_type = 0;
  KeyedTransform ck;
  GetObjTransform(doc, cam, kFrame, ck, HEX_SOLVE_ELSE_SEED);
  // The mesh position in camera space. Multiplying by the inverse of the camera's transform puts
  // the camera at the origin, so the length is the distance and the direction is the line of
  // sight.
  const Vector before = MeshOrigin(box) * Transform::Inverse(ck.xf);
  // In Move the uniform spinner is an absolute distance. The box starts about 10.4 from the camera
  // and ends at 2.5 * 10 = 25.
  Drag(IDC_3D_SPNU, 10, [](int i, TdSpinValues& v) { v.uniform = 2.5 * i; });
  const Vector after = MeshOrigin(box) * Transform::Inverse(ck.xf);
  EXPECT_NEAR(after.Length(), 25, 1e-9);
  // The difference of two unit vectors is zero when the directions agree, whatever the distances
  // are.
  const Vector dir = before.Normalized() - after.Normalized();
  EXPECT_NEAR(dir.Length(), 0, 1e-12);
  EXPECT_EQ(UndoName(), "Move towards/away from camera");
}

TEST_F(ThreeDTest, AltDragScalesAlongTheLineOfSightAndBack) {
  SelectMeshes({box});
  UiState(doc).tool_type = 2;
  const Vector scale0 = thingmesh::Scale(doc, box);
  KeyedTransform ck;
  GetObjTransform(doc, cam, kFrame, ck, HEX_SOLVE_ELSE_SEED);
  const Vector p0 = MeshOrigin(box) * Transform::Inverse(ck.xf);
  h.alt = true;
  // The last factor is 2, measured from the start of the drag. If the changes were multiplied
  // together, 1.2 * 1.4 * 1.6 * 1.8 * 2 would give nearly 9.7 instead.
  Drag(IDC_3D_SPNU, 5, [](int i, TdSpinValues& v) { v.uniform = 1 + 0.2 * i; });
  const Vector p1 = MeshOrigin(box) * Transform::Inverse(ck.xf);
  // Size and distance double together, so the mesh covers the same part of the camera's picture as
  // before.
  EXPECT_NEAR((p1 - p0 * 2).Length(), 0, 1e-9);
  EXPECT_NEAR((thingmesh::Scale(doc, box) - scale0 * 2).Length(), 0, 1e-12);
  // A second drag starts again from 1, so 0.5 halves the current state and brings back the
  // original size and place.
  Drag(IDC_3D_SPNU, 1, [](int, TdSpinValues& v) { v.uniform = 0.5; });
  EXPECT_NEAR((thingmesh::Scale(doc, box) - scale0).Length(), 0, 1e-12);
  EXPECT_NEAR((MeshOrigin(box) * Transform::Inverse(ck.xf) - p0).Length(), 0, 1e-9);
}

// A hierarchy object scales with its subtree about the parents; with Alt a
// root's pivot also moves along the line of sight, a child's does not.
TEST_F(ThreeDTest, HierarchyScaleTakesTheSubtreeAndWithAltTheRootsPivot) {
  const int32_t shot = ObjAttrInt(doc, cam, OBJ_SHOT, 0);
  doc.BeginUndo();
  const int32_t root = CreateGeoHObj(doc, shot, kFrame, -1, -1, false);
  const int32_t kid = CreateGeoHObj(doc, shot, kFrame, root, -1, false);
  Transform pr, pk;
  pr.SetRow(3, Vector(1, 2, 3));
  pk.SetRow(3, Vector(0.5, -1, 0.25));
  SetGeoHPivot(doc, root, pr);
  SetGeoHPivot(doc, kid, pk);
  doc.AcceptUndo("hierarchy");
  ASSERT_GE(kid, 0);
  ASSERT_EQ(ObjAttrInt(doc, root, OBJ_SOLVEMD, 0), 10);
  ASSERT_EQ(GetGeoHParent(doc, kid), root);
  KeyedTransform ck;
  GetObjTransform(doc, cam, kFrame, ck, HEX_SOLVE_ELSE_SEED);
  const Transform& C = ck.xf;
  // The pivot is doubled about the world origin first, to (2, 4, 6). Its distance from the camera
  // is then doubled in camera space. With the camera at (5, -6, 7) that lands at (-1, 14, 5).
  const Vector rootAlt = ((pr.Origin() * 2) * Transform::Inverse(C)) * 2 * C;
  struct Case {
    const char* what;
    int32_t item;
    bool alt;
    // The pivots expected after a factor of 2. Scaling the root also doubles the child's pivot,
    // while scaling the child leaves the root where it was.
    Vector root, kid;
  } cases[] = {
      {"root", root, false, pr.Origin() * 2, pk.Origin() * 2},
      {"root with Alt", root, true, rootAlt, pk.Origin() * 2},
      {"child with Alt", kid, true, pr.Origin(), pk.Origin() * 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Current(new ObjThing(doc, c.item, 1));
    UiState(doc).tool_type = 2;
    h.alt = c.alt;
    const std::string before = Bytes();
    const int32_t steps = doc.undolist.Count();
    Drag(IDC_3D_SPNU, 5, [](int i, TdSpinValues& v) { v.uniform = 1 + 0.2 * i; });
    EXPECT_NEAR((GetGeoHPivot(doc, root).Origin() - c.root).Length(), 0, 1e-9);
    EXPECT_NEAR((GetGeoHPivot(doc, kid).Origin() - c.kid).Length(), 0, 1e-12);
    EXPECT_EQ(doc.undolist.Count(), steps + 1);
    EXPECT_EQ(UndoName(), "Uniform scale");
    EXPECT_TRUE(last.setUniform && last.uniform == 1);
    doc.UndoStep();
    EXPECT_EQ(Bytes(), before);
  }
  h.alt = false;
}

TEST_F(ThreeDTest, LockedMeshIsRefusedAndTheDragGoesOn) {
  doc.BeginUndo();
  doc.SetInt(1, A_MESH, box, MESH_LOCK);
  doc.AcceptUndo("lock");
  SelectMeshes({box});
  UiState(doc).tool_type = 2;
  const Vector scale0 = thingmesh::Scale(doc, box);
  const size_t said = ui.status.size();
  // The factors are 2, 3 and 4. All three changes are refused, yet the drag runs on to its end and
  // closes normally.
  Drag(IDC_3D_SPNU, 3, [](int i, TdSpinValues& v) { v.uniform = 1 + i; });
  EXPECT_EQ(ui.status.size(), said + 3);  // the locked warning once per change
  EXPECT_EQ(thingmesh::Scale(doc, box), scale0);
  EXPECT_EQ(ThreeDSpinnerDrag(), 0);
}

TEST_F(ThreeDTest, LostEndCancelAndChangeWithoutGroup) {
  Current(new ObjThing(doc, mover, 1));
  const int32_t steps = doc.undolist.Count();
  TdSpinValues v;
  v.xyz[0] = 4, v.xyz[1] = 2, v.xyz[2] = 3;
  // Flags can be combined in one call. This one begins and changes without an end, as when the
  // release of the mouse is not seen.
  ThreeDPanelSpinner(doc, IDC_3D_SPNX, 1 | 2, v);  // its end is lost
  v.xyz[0] = 1, v.xyz[1] = 5;
  ThreeDPanelSpinner(doc, IDC_3D_SPNY, 1 | 2 | 4, v);
  // The new begin closes the open drag as a step of its own, so the lost end costs no edit and the
  // two drags stay separate.
  EXPECT_EQ(doc.undolist.Count(), steps + 2);
  EXPECT_EQ(UndoName(), "Y/Tilt Spinner");
  // Cancel rolls back and records nothing.
  const std::string before = Bytes();
  ThreeDPanelSpinner(doc, IDC_3D_SPNZ, 1 | 2, v);
  // Flag 8 cancels. The change already made to the scene is rolled back, so the bytes match those
  // from before the drag.
  ThreeDPanelSpinner(doc, IDC_3D_SPNZ, 8, v);
  EXPECT_EQ(Bytes(), before);
  // A change or end with no group open does nothing.
  v.xyz[0] = 99;
  // Without flag 1 there is no group to record into, so the 99 must not reach the scene.
  ThreeDPanelSpinner(doc, IDC_3D_SPNX, 2 | 4, v);
  EXPECT_EQ(Bytes(), before);
  EXPECT_EQ(doc.undolist.Count(), steps + 2);
}

TEST_F(ThreeDTest, RightClickDeletesPathKeys) {
  Current(new ObjThing(doc, mover, 1));
  struct Case {
    bool ctrl, shift;
    std::vector<int32_t> unkeyed;  // frames 0..4
  };
  // A plain right-click removes the key of the current frame 2, and Shift extends that to the
  // frames after it. Ctrl and Shift together act like the plain click here.
  for (const Case& c : std::vector<Case>{{false, false, {2}}, {true, true, {2}}, {false, true, {2, 3, 4}}}) {
    h.ctrl = c.ctrl, h.shift = c.shift;
    const std::string before = Bytes();
    TdSpinValues v;
    // Flag 16 is the right-click. The values passed with it are left at their defaults, as the
    // deletion has no use for them.
    ThreeDPanelSpinner(doc, IDC_3D_SPNX, 16, v);
    EXPECT_EQ(UndoName(), "Deleted path key(s)");
    for (int32_t f = 0; f <= 4; ++f) {
      HexKey k;
      GetObjPathKey(doc, mover, f, k, HEX_SEED);
      const bool gone = std::find(c.unkeyed.begin(), c.unkeyed.end(), f) != c.unkeyed.end();
      EXPECT_EQ(k.valid == SAMPLE_KEY, !gone) << "frame " << f << " ctrl " << c.ctrl << " shift " << c.shift;
    }
    doc.UndoStep();
    EXPECT_EQ(Bytes(), before);
  }
}

TEST_F(ThreeDTest, BlastCopiesSolvedKeysAndResetClearsTheSolvedPath) {
  doc.BeginUndo();
  for (int32_t f = 0; f <= 4; ++f) {
    HexKey k = Key(10 + f, 20, 30, 0, 0, 0);
    // Frames 1 and 3 are solved keys and the others are plain samples. The x value 10 + f differs
    // from the seed's 1, so a copied key is easy to tell from an old one.
    k.valid = f == 1 || f == 3 ? SAMPLE_KEY : SAMPLE_VALID;
    k.keytypes = PATH_KEY_SKIP_ALL;
    SetObjPathKey(doc, mover, f, k, HEX_SOLVE);
  }
  doc.AcceptUndo("solved");
  // The shot must reach frame 3, or the second key would lie outside the range.
  ASSERT_GE(ObjShotInt(doc, mover, SHOT_END, -1), 3);
  Current(new ObjThing(doc, mover, 1));
  h.answer = 1;  // the path without the field of view
  ThreeDPanelCommand(doc, IDC_3D_BLAST, 0, 0);
  EXPECT_EQ(UndoName(), "Blast path as seed keys");
  for (int32_t f : {1, 3}) {
    HexKey k;
    GetObjPathKey(doc, mover, f, k, HEX_SEED);
    EXPECT_NEAR(k.x, 10 + f, 1e-12) << f;
    EXPECT_EQ(k.valid, SAMPLE_KEY) << f;
    // The solved keys had all channels skipped. The seed keys must come out with none skipped,
    // otherwise they would not hold the path.
    EXPECT_EQ(k.keytypes & PATH_KEY_SKIP_ALL, 0) << f;
  }
  HexKey k0;
  GetObjPathKey(doc, mover, 0, k0, HEX_SEED);
  EXPECT_NEAR(k0.x, 1, 1e-12);  // a plain solved sample writes no key
  // Reset on a moving object asks about the field of view, then clears the solved path.
  h.answer = 0;
  h.asked.clear();
  ThreeDPanelCommand(doc, IDC_3D_RESET, 0, 0);
  ASSERT_EQ(h.asked.size(), 1u);
  EXPECT_EQ(h.asked[0], "Reset FOV track?");
  EXPECT_EQ(UndoName(), "Reset solved path");
  // A path history that is missing and one that is empty both count as cleared.
  EXPECT_EQ(doc.GetSafeType(A_OBJECT, mover, OBJ_PATHHIST) == DT_LIS ? doc.GetCount(A_OBJECT, mover, OBJ_PATHHIST) : 0,
            0);
  // Cancel ends it with nothing recorded.
  const int32_t steps = doc.undolist.Count();
  h.answer = 2;
  ThreeDPanelCommand(doc, IDC_3D_BLAST, 0, 0);
  EXPECT_EQ(doc.undolist.Count(), steps);
}

TEST_F(ThreeDTest, SegmentsStopAtTheBuildersMinimum) {
  SelectMeshes({other});  // a sphere
  UiState(doc).tool_type = 3;
  const double low[3] = {1, 1, 1};
  int32_t want[3];
  // The expected counts come from the builder itself, so the test follows its rule without
  // repeating the numbers.
  zv::MeshBuilderSegments(zv::PRIM_SPHERE, low, want);
  Drag(IDC_3D_SPNY, 1, [](int, TdSpinValues& v) { v.xyz[0] = 1, v.xyz[1] = 1, v.xyz[2] = 1; });
  Vector seg;
  doc.GetValue(DT_VEC, &seg, sizeof seg, A_MESH, other, MESH_SEGMENTS);
  EXPECT_EQ(seg.x, want[0]);
  EXPECT_EQ(seg.y, want[1]);
  // The spinner must show the corrected count too, not the 1 that was sent.
  EXPECT_EQ(last.xyz[1], want[1]);
  // Guards the test itself: with a minimum of 1 the drag would pass without any correction.
  EXPECT_GT(want[1], 1);  // the sphere's Y minimum lies above 1
}

TEST_F(ThreeDTest, FarMeshesHangOnTheCameraAndKeepTheirPlace) {
  SelectMeshes({box, other});
  // The place in the world is compared, as the stored transform may change once the mesh gets a
  // parent.
  const Transform w0 = zv::GetMeshWTrans(doc, box, kFrame);
  const std::string before = Bytes();
  DoControlCommand(doc, IDC_3D_FARMESH, 0);
  EXPECT_EQ(UndoName(), "Mesh Far or not");
  for (int32_t m : {box, other}) {
    EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_PARENT), cam) << m;
    EXPECT_EQ(doc.GetInt(A_MESH, m, MESH_ISFAR), 1) << m;
  }
  const Transform w1 = zv::GetMeshWTrans(doc, box, kFrame);
  // Hanging the mesh on the camera must not move it, although its parent is now a moving frame of
  // reference.
  EXPECT_NEAR((w1.Origin() - w0.Origin()).Length(), 0, 1e-9);
  ThreeDView v = ThreeDPanelValues(doc, 0);
  EXPECT_EQ(v.farMesh.state, 1);
  EXPECT_EQ(v.farMesh.enabled, 1);
  // Again: no longer far, no parent, same place; the run is one step.
  const int32_t steps = doc.undolist.Count();
  DoControlCommand(doc, IDC_3D_FARMESH, 0);
  // The second toggle joins the step of the first, so the count stays the same and one UndoStep
  // goes back past both.
  EXPECT_EQ(doc.undolist.Count(), steps);
  EXPECT_EQ(doc.GetInt(A_MESH, box, MESH_PARENT), -1);
  EXPECT_EQ(doc.GetInt(A_MESH, box, MESH_ISFAR), 0);
  EXPECT_NEAR((zv::GetMeshWTrans(doc, box, kFrame).Origin() - w0.Origin()).Length(), 0, 1e-9);
  doc.UndoStep();
  EXPECT_EQ(Bytes(), before);
}

}  // namespace
