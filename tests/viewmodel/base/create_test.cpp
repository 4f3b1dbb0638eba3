// Mouse creation through a stand-in creator over the ground plane z = 0:
// names, the drags each type takes, the scales the drags give, flexes and
// extra points, one undo unit per creation, failures that leave nothing,
// and the custom mesh library with its menu items.
#include "viewmodel/base/create.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/folders.h"
#include "scene/delete.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "uitext/uitext.h"
#include "support/tempdir.h"
#include "support/trkscene.h"
#include "viewmodel/base/uistate.h"

namespace {

// The ground plane seen straight from above: window (x, y) is world
// ((x - 400) / s, (300 - y) / s, 0).
class GroundCreator : public OCreator {
 public:
  // Only ScaleAt reads this. PointAt has its own divisor of 20, so a test can set the scale to 0
  // and the points still land where they did.
  double scale = 20;
  // Row 3 of the transform takes the position; the other rows stay as the default constructor
  // leaves them.
  Transform PlaceAt(int32_t x, int32_t y) override {
    Transform t;
    Vector p;
    PointAt(x, y, p);
    t.SetRow(3, p);
    return t;
  }
  bool PointAt(int32_t x, int32_t y, Vector& out) override {
    out = Vector((x - 400) / 20.0, (300 - y) / 20.0, 0);
    return true;
  }
  double ScaleAt(int32_t, int32_t) override { return scale; }
};

// Meshes get a bounding box of half-extents 1, 2, 0.5 (largest extent 4).
class BoxHooks : public CreateHooks, public CreateUiHooks {
 public:
  bool shift = false, readOk = true;
  std::string shown;
  bool LoadBuiltinMesh(SceneDoc& doc, int32_t mesh, int32_t) override { return Box(doc, mesh), true; }
  // On failure the mesh gets no box and the reason goes out through error; a test finds it again
  // in shown once the creation hands it to ShowError.
  bool ReadMeshFileByType(SceneDoc& doc, int32_t mesh, const char* path, std::string& error) override {
    if (!readOk) {
      error = std::string("Cannot read ") + path;
      return false;
    }
    Box(doc, mesh);
    return true;
  }
  bool ShiftDown() override { return shift; }
  void ShowError(SceneDoc&, const std::string& text) override { shown = text; }
  // A fixed value keeps whatever is drawn from it the same in each run.
  int32_t NextRandom() override { return 12345; }
  // The sides are 2, 4 and 1 units, so the 4 in the size formulas below comes from y.
  static void Box(SceneDoc& doc, int32_t m) {
    doc.SetVector(Vector(-1, -2, -0.5), A_MESH, m, MESH_BBLO);
    doc.SetVector(Vector(1, 2, 0.5), A_MESH, m, MESH_BBHI);
  }
};

// Puts one hooks object into both hook slots for the length of a test and restores the earlier
// ones afterwards. The destructor first ends a creation still under way, while these hooks are
// installed and alive. The scene member must stay declared before doc, which refers into it.
class CreateTest : public ::testing::Test {
 protected:
  CreateTest() {
    prev_ = SetCreateHooks(&hooks);
    prevUi_ = SetCreateUiHooks(&hooks);
  }
  ~CreateTest() override {
    CreateEnd(doc);
    SetCreateHooks(prev_);
    SetCreateUiHooks(prevUi_);
  }
  std::string MeshName(int32_t m) {
    Str s;
    doc.GetString(s, A_MESH, m, MESH_NAME);
    return s.Text();
  }
  int32_t Meshes() { return doc.GetSafeCount(A_MESH); }
  Vector Scale(int32_t m) {
    Vector s;
    doc.GetValue(DT_VEC, &s, sizeof s, A_MESH, m, MESH_SCALE);
    return s;
  }
  Vector Origin(int32_t m) { return hooks.MeshWTrans(doc, m, 0).Origin(); }
  std::string UndoName() {
    Str s;
    return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
  }
  int32_t Units() const { return static_cast<int32_t>(doc.undolist.Count()); }
  // Press, then for each drag: move to the point and release there.
  std::vector<int32_t> Drags(int32_t type, int32_t x0, int32_t y0, const std::vector<std::pair<int32_t, int32_t>>& to) {
    // The press takes the type from the UI state, so it has to be set first.
    UiState(doc).create_type = type;
    CreateAtPress(doc, creator, x0, y0);
    std::vector<int32_t> done;
    for (const auto& [x, y] : to) {
      CreateDrag(doc, creator, x + 7, y + 3);  // an intermediate move, rolled back
      CreateDrag(doc, creator, x, y);
      done.push_back(CreateRelease(doc, x, y));
    }
    // Nothing is ended here. A creation whose last release gave 0 is still under way on return,
    // and the caller ends it with CreateEnd or leaves that to the fixture.
    return done;
  }

  TrkScene scene{20};
  SceneDoc& doc = scene.doc;
  BoxHooks hooks;
  GroundCreator creator;

 private:
  CreateHooks* prev_ = nullptr;
  CreateUiHooks* prevUi_ = nullptr;
};

TEST_F(CreateTest, NamesTakeTheSmallestFreeNumber) {
  // A box takes two drags, base then height: the first release answers 0 for more to come, the
  // second 1 for finished.
  EXPECT_EQ(Drags(CREATE_BOX, 400, 300, {{440, 260}, {440, 200}}), (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Drags(CREATE_BOX, 400, 300, {{440, 260}, {440, 200}}), (std::vector<int32_t>{0, 1}));
  ASSERT_EQ(Meshes(), 2);
  EXPECT_EQ(MeshName(0), "Box01");
  EXPECT_EQ(MeshName(1), "Box02");
  EXPECT_EQ(Units(), 2);
  EXPECT_EQ(UndoName(), "Created mesh object");
  // With row 0 gone, Box02 moves down to row 0. The next box lands in row 1 and takes the freed
  // number, Box01, rather than Box03.
  Unrecorded(doc, [&] { CurrentDeleteHooks().DeleteMesh(doc, 0); });
  Drags(CREATE_BOX, 400, 300, {{440, 260}, {440, 200}});
  EXPECT_EQ(MeshName(1), "Box01");
  // Shadow, back faces and the type text as the table gives them.
  Drags(CREATE_PLANE, 400, 300, {{420, 280}});
  EXPECT_EQ(doc.GetInt(A_MESH, 2, MESH_SHADOW), 1);
  EXPECT_EQ(doc.GetInt(A_MESH, 2, MESH_BACKF), 1);
  EXPECT_EQ(MeshName(2), "Plane01");
}

TEST_F(CreateTest, EachTypeFinishesAfterItsDrags) {
  struct Case {
    int32_t type;
    std::vector<int32_t> releases;
  } cases[] = {
      {CREATE_PLANE, {1}},       {CREATE_DISK, {1}},       {CREATE_BOX, {0, 1}},    {CREATE_SPHERE, {0, 1}},
      {CREATE_CYLINDER, {0, 0, 1}}, {CREATE_CONE, {0, 0, 1}}, {CREATE_EXTRA, {1}},    {CREATE_FLEX, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<int32_t, int32_t>> to;
    // Each drag ends at a new point, (420, 280), (430, 270), (440, 260), so every one has an
    // extent in both directions.
    for (size_t i = 0; i < c.releases.size(); ++i) to.push_back({420 + 10 * int32_t(i), 280 - 10 * int32_t(i)});
    EXPECT_EQ(Drags(c.type, 400, 300, to), c.releases) << c.type;
    // A flex answers 0 to each release, however many there are, so this call is what finishes it.
    // For the other types the creation is already over.
    CreateEnd(doc);
  }
}

TEST_F(CreateTest, ScalesFollowTheDrags) {
  // A sphere: placed at the first release, sized 2d/(sE) at the second.
  Drags(CREATE_SPHERE, 400, 300, {{460, 280}, {460 + 30, 280 - 50}});
  // The distance d is the larger of the two offsets from the first release, not their length: 30
  // across and 50 up give 50. With s = 20 and E = 4 the scale is 100 / 80 = 1.25.
  const double want = 2.0 * 50 / (20 * 4);
  EXPECT_DOUBLE_EQ(Scale(0).x, want);
  EXPECT_DOUBLE_EQ(Scale(0).z, want);
  EXPECT_NEAR((Origin(0) - Vector(3, 1, 0)).Length(), 0, 1e-12);
  // A cylinder's third drag sets only Z: |dy| / s.
  Drags(CREATE_CYLINDER, 400, 300, {{400, 300}, {440, 300}, {440, 230}});
  // The second drag is 40 pixels wide, giving 80 / 80 = 1. The third goes up 70 pixels and gives Z
  // = 3.5 without dividing by the box extent.
  EXPECT_DOUBLE_EQ(Scale(1).x, 2.0 * 40 / (20 * 4));
  EXPECT_DOUBLE_EQ(Scale(1).z, 70.0 / 20);
  // A box's base spans the drag; its height is |dy| / s.
  Drags(CREATE_BOX, 400, 300, {{460, 260}, {460, 200}});
  EXPECT_DOUBLE_EQ(Scale(2).x, 3);
  EXPECT_DOUBLE_EQ(Scale(2).y, 2);
  EXPECT_DOUBLE_EQ(Scale(2).z, 60.0 / 20);
  // The origin is the middle of the base: the press is at world (0, 0) and the first release at
  // (3, 2).
  EXPECT_NEAR((Origin(2) - Vector(1.5, 1, 0)).Length(), 0, 1e-12);
  // Shift: a square base of side sqrt(3 * 2), from the press towards the mouse.
  hooks.shift = true;
  // The first drag reaches world (-3, -2). The square has the area of that rectangle, 6, so its
  // side is about 2.449, and both origin coordinates are negative because the drag went that way.
  Drags(CREATE_BOX, 400, 300, {{340, 340}, {340, 300}});
  const double side = std::sqrt(6.0);
  EXPECT_DOUBLE_EQ(Scale(3).x, side);
  EXPECT_DOUBLE_EQ(Scale(3).y, side);
  EXPECT_NEAR((Origin(3) - Vector(-side / 2, -side / 2, 0)).Length(), 0, 1e-12);
}

TEST_F(CreateTest, ASizeDragWithoutExtentOrScaleKeepsTheLastScale) {
  // The expected value goes through float because the comparison allows only a few double steps,
  // and a product left in double would miss a start scale rounded to float.
  const double start = static_cast<float>(doc.GetDouble(A_OBJECT, doc.activeObject, OBJ_WLDSZ) * 0.05);
  creator.scale = 0;
  Drags(CREATE_SPHERE, 400, 300, {{460, 280}, {500, 200}});
  EXPECT_DOUBLE_EQ(Scale(0).x, start);
  creator.scale = 20;
  // Reports a failed load and sets no box, so the mesh has no extent to divide by, while the scale
  // is back at 20.
  struct NoBox : BoxHooks {
    bool LoadBuiltinMesh(SceneDoc&, int32_t, int32_t) override { return false; }
  } flat;
  SetCreateHooks(&flat);
  Drags(CREATE_SPHERE, 400, 300, {{460, 280}, {500, 200}});
  EXPECT_DOUBLE_EQ(Scale(1).x, start);
  // flat is local to this test, so the fixture's hooks must be back before it is destroyed; the
  // fixture's destructor still calls CreateEnd.
  SetCreateHooks(&hooks);
}

TEST_F(CreateTest, FlexesAndExtraPoints) {
  const std::string before = scene.Bytes();
  // A flex ended with one point leaves nothing.
  Drags(CREATE_FLEX, 400, 300, {});
  // The press alone put down one point, which is too few to keep, so ending removes the flex and
  // records no undo unit.
  CreateEnd(doc);
  EXPECT_EQ(Units(), 0);
  EXPECT_TRUE(scene.Bytes() == before);
  // Two releases keep two moved points besides the first.
  Drags(CREATE_FLEX, 400, 300, {{420, 300}, {440, 300}});
  // The points at 400, 420 and 440 were fixed by the press and the two releases; this one at 460
  // was never released, so the count stays 3.
  CreateDrag(doc, creator, 460, 300);  // the loose end is dropped at the end
  CreateEnd(doc);
  EXPECT_EQ(UndoName(), "Created new flex");
  EXPECT_EQ(doc.GetCount(A_FLEX, 0, 3), 3);
  // An extra point by one click.
  Drags(CREATE_EXTRA, 420, 280, {{420, 280}});
  EXPECT_EQ(UndoName(), "Created mesh object");
  Str name;
  doc.GetString(name, A_EXTRA, 0, EXTRA_NAME);
  EXPECT_STREQ(name.Text(), "Helper01");
  // One unit for the flex and one for the extra point; the abandoned flex added none.
  EXPECT_EQ(Units(), 2);
}

TEST_F(CreateTest, UnreadableCustomMeshEndsWithItsErrorAndNothingLeft) {
  CustomMeshLibrary() = {"/nowhere/rock.obj"};
  hooks.readOk = false;
  const std::string before = scene.Bytes();
  // The second drag runs although the mesh could not be read, which shows that moves and releases
  // after the failure create nothing either.
  Drags(CREATE_CUSTOM, 400, 300, {{420, 280}, {430, 270}});
  EXPECT_EQ(hooks.shown, "Cannot read /nowhere/rock.obj");
  EXPECT_EQ(Units(), 0);
  EXPECT_EQ(Meshes(), 0);
  EXPECT_TRUE(scene.Bytes() == before);
  hooks.readOk = true;
  Drags(CREATE_CUSTOM, 400, 300, {{420, 280}, {430, 270}});
  // The name is the file's base name plus the first free number.
  EXPECT_EQ(MeshName(0), "rock01");
  // The library outlives the test, so an entry left here would show up in later ones.
  CustomMeshLibrary().clear();
}

TEST_F(CreateTest, CancellingDropsTheWholeCreation) {
  const std::string before = scene.Bytes();
  UiState(doc).create_type = CREATE_CYLINDER;
  CreateAtPress(doc, creator, 400, 300);
  CreateDrag(doc, creator, 420, 300);
  CreateRelease(doc, 420, 300);
  CreateDrag(doc, creator, 450, 300);
  // A cylinder needs three releases and has had one. Unlike a flex with enough points, it is
  // dropped whole, including the part the first release had already placed.
  CreateEnd(doc);
  EXPECT_EQ(Units(), 0);
  EXPECT_TRUE(scene.Bytes() == before);
}

// The creation state the menu's creation commands wait on: 0 until the first
// release, raised by every release that does not finish, 0 again at the end.
TEST_F(CreateTest, StageCountsTheReleasesOfTheCreationUnderWay) {
  EXPECT_EQ(CreateStage(), 0);
  UiState(doc).create_type = CREATE_BOX;
  CreateAtPress(doc, creator, 400, 300);
  CreateDrag(doc, creator, 420, 300);
  EXPECT_EQ(CreateStage(), 0);
  EXPECT_EQ(CreateRelease(doc, 420, 300), 0);
  EXPECT_EQ(CreateStage(), 1);
  CreateDrag(doc, creator, 420, 280);
  EXPECT_EQ(CreateRelease(doc, 420, 280), 1);
  EXPECT_EQ(CreateStage(), 0);
  UiState(doc).create_type = CREATE_BOX;
  CreateAtPress(doc, creator, 400, 300);
  CreateRelease(doc, 420, 300);
  EXPECT_EQ(CreateStage(), 1);
  // Ending an unfinished creation also brings the stage back from 1 to 0, not just a release that
  // finishes.
  CreateEnd(doc);
  EXPECT_EQ(CreateStage(), 0);
}

TEST(CustomMeshTest, BaseNamesAndOrder) {
  struct Case {
    const char* path;
    const char* base;
  } cases[] = {
      {"C:\\meshes\\rock.obj", "rock"}, {"/m/rock.001", "rock.001"}, {"a/b.c/rock", "rock"},
      {"C:rock.", "rock."},            {"x\\tree.v2.qbm", "tree.v2"}, {"D:", ""},
  };
  // Both slashes and a drive colon end the folder part, and a dot inside a folder name is ignored.
  // Of the name only a last ending such as .obj or .qbm goes; .001 and a bare dot stay.
  for (const Case& c : cases) EXPECT_EQ(MeshBaseName(c.path), c.base) << c.path;
  // Only the base names count, without regard to case: by folder /a would come first, and by byte
  // value the capital B would precede a.
  EXPECT_TRUE(CompareMeshPaths("/z/apple.obj", "/a/Banana.obj"));
  EXPECT_FALSE(CompareMeshPaths("/a/banana.obj", "/z/APPLE.obj"));
}

TEST(CustomMeshTest, LibraryKeepsTheFirstHundredAndFillsTheMenuOnce) {
  TempDir prog, user;
  const char* savedProg = ProgramFolder;
  const char* savedUser = UserFolder;
  // The folder globals hold bare pointers into these strings, so the strings must live until the
  // globals are restored.
  const std::string progPath = prog.Path(), userPath = user.Path();
  ProgramFolder = progPath.c_str();
  UserFolder = userPath.c_str();
  ASSERT_EQ(mkdir((progPath + "/Custom Meshes").c_str(), 0777), 0);
  for (int i = 0; i < 120; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/Custom Meshes/m%03d.obj", i % 2 ? userPath.c_str() : progPath.c_str(), i);
    // Even numbers go to the program folder and odd ones to the user folder, which is made just
    // before its first file, m001.
    if (i == 1) ASSERT_EQ(mkdir((userPath + "/Custom Meshes").c_str(), 0777), 0);
    std::ofstream(name) << "v 0 0 0\n";
  }
  std::ofstream(progPath + "/Custom Meshes/.hidden") << "";
  SceneDoc doc;
  LoadCustomMeshList(doc);
  const std::vector<std::string>& lib = CustomMeshLibrary();
  // The limit applies after both folders are merged and sorted. Taking 60 files from the program
  // folder and then 40 from the other would leave m118 at the end instead of m099.
  ASSERT_EQ(lib.size(), 100u);
  EXPECT_EQ(MeshBaseName(lib.front()), "m000");
  EXPECT_EQ(MeshBaseName(lib.back()), "m099");

  UiMenu menu;
  menu.items.emplace_back();
  menu.items[0].popup = true;
  menu.items[0].sub = std::make_unique<UiMenu>();
  for (int32_t t = 0; t < 14; ++t) {
    UiMenu::Item it;
    it.id = CreateTypeMenuId(t);
    menu.items[0].sub->items.push_back(std::move(it));
  }
  AddCustomMeshMenuItems(doc, menu);
  // The second call must add nothing: 14 type items plus 100 meshes stay 114.
  AddCustomMeshMenuItems(doc, menu);
  const UiMenu& sub = *menu.items[0].sub;
  ASSERT_EQ(sub.items.size(), 114u);
  EXPECT_EQ(sub.items[14].id, 56000);
  EXPECT_EQ(sub.items[14].text, "m000");
  EXPECT_EQ(sub.items[113].id, 56099);
  // Types from 14 up select library entries, so 17 is entry 3, with menu id 56000 + 3.
  UiState(doc).create_type = 14 + 3;
  int32_t checked = 0;
  for (const auto& [id, on] : CreateTypeMenuChecks(doc, menu)) {
    if (on) EXPECT_EQ(id, 56003);
    checked += on;
  }
  // Without this count the loop would also pass if no item were checked.
  EXPECT_EQ(checked, 1);
  CustomMeshLibrary().clear();
  ProgramFolder = savedProg;
  UserFolder = savedUser;
}

}  // namespace
