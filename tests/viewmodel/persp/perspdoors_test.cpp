// The perspective view's test-door set-ups and texts, and the scene readers
// of the window code: each set-up is one named undo step that undoes to the
// same bytes; the texts hold the values the scene was given.
#include "viewmodel/persp/perspdoors.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "scene/objects.h"
#include "scene/scnattr.h"
#include "scenedb/typedrows.h"
#include "support/trkscene.h"
#include "viewmodel/persp/perspview.h"
#include "viewmodel/base/sceneface.h"
#include "viewmodel/base/thing.h"

namespace {

// The table node is made first when it is missing, so that the count can be read from it. The row
// is then made at the old count, which makes the returned index the new last row: with the camera
// and the moving object in place, a new object row is 2.
int32_t NewRow(SceneDoc& doc, int32_t table) {
  if (doc.GetSafeType(table) != DT_NOD) doc.MakeNode(table);
  const int32_t r = doc.GetCount(table);
  doc.MakeNode(table, r);
  return r;
}

class PerspDoorTest : public ::testing::Test {
 protected:
  // Each test starts with four one-vertex meshes, extra row 0 at (1, 2, -3), light row 0 at (4,
  // -1, -6) and a moving object beside the camera. The tests write these rows and positions as
  // plain numbers, so a change here must be carried into them.
  void SetUp() override {
    scene.Fill([&] {
      for (int i = 0; i < 4; ++i) {
        const int32_t m = zv::NewMesh(doc);
        zv::SetMeshVtx(doc, m, 0, Vector(i, 0, 0));
        zv::UpdateVtxs(doc, m);
      }
      const int32_t e = NewExtraPoint(doc);
      doc.SetVector(Vector(1, 2, -3), A_EXTRA, e, EXTRA_POS);
      const int32_t l = NewRow(doc, A_LITE);
      doc.SetVector(Vector(4, -1, -6), A_LITE, l, LITE_POS);
    });
    mover = scene.AddMoving();
    // Nothing is current when a test starts. The placements test depends on this, since a current
    // item would add handle lines to its exact list.
    scene.Fill([&] { ClearCurrentThing(doc); });
  }
  // Index 0 is the newest undo step. With no step the answer is an empty string, which equals none
  // of the expected step names.
  std::string LastStep() {
    Str s;
    return doc.GetUndoText(s, 0) ? std::string(s.Text()) : std::string();
  }
  std::vector<int32_t> Selected() { return PerspDoorSelectedMeshes(doc); }

  // Must stay declared before doc, which binds to a member of it; members are built in declaration
  // order.
  TrkScene scene{10};
  SceneDoc& doc = scene.doc;
  int32_t mover = -1;
};

// All cases run on one document. Each is undone before the next, so every set-up starts from the
// same bytes.
TEST_F(PerspDoorTest, EachDragItemIsCurrentInOneStep) {
  Transform view;
  // The origin's 30 along Z is there to be ignored by the directional light: case 4 expects z =
  // -40, where a position counted from the view's origin would give -10.
  view.SetRow(3, Vector(0, 0, 30));
  struct Case {
    int32_t n;
    int32_t kind;  // 0: no current item
    int32_t row;  // mesh, object, light or extra row
    std::vector<int32_t> selected;
    int32_t lightKind;
  };
  const Case cases[] = {
      {0, TK_MESH, 0, {0}, 0},          {1, 0, -1, {0, 1}, 0},   {2, TK_MOVOBJ, 1, {}, 0},
      {3, TK_LIGHT, 0, {}, 0},          {4, TK_LIGHT, 0, {}, 1},      {5, TK_EXTRA, 0, {}, 0},
      {9, TK_MESH, 1, {1}, 0},
  };
  // The case table names the moving object as row 1, so any other row makes case 2 meaningless.
  ASSERT_EQ(mover, 1);
  for (const Case& c : cases) {
    const std::string before = scene.Bytes();
    PerspDoorDragItem(doc, c.n, view);
    EXPECT_EQ(LastStep(), "Drag set-up") << c.n;
    // A current mesh is the one selected mesh: a second one selected leaves none current.
    std::unique_ptr<Thing> cur(CurrentThing(doc));
    EXPECT_EQ(cur ? static_cast<int32_t>(cur->Kind()) : 0, c.kind) << c.n;
    int32_t row = -1;
    // The reader is picked by the expected kind, not the found one. With a wrong kind the row may
    // stay -1, and the kind check above already tells why.
    if (!cur) row = -1;
    else if (c.kind == TK_MESH) cur->MeshIndex(&row);
    else if (c.kind == TK_MOVOBJ) cur->ObjectIndex(&row);
    else if (c.kind == TK_LIGHT) row = cur->LightIndex();
    else row = cur->Index();
    EXPECT_EQ(row, c.row) << c.n;
    EXPECT_EQ(Selected(), c.selected) << c.n;
    if (c.kind == TK_LIGHT) {
      // The fallback -1 keeps a missing kind apart from the stored 0 that case 3 expects.
      EXPECT_EQ(LiteRow(doc, 0).Int(LITE_KIND, -1), c.lightKind) << c.n;
      // The directional light points 40 ahead of the view camera, 2 right, 3 up.
      const Vector want = c.n == 4 ? Vector(2, 3, -40) : Vector(4, -1, -6);
      EXPECT_EQ(LiteRow(doc, 0).Vec(LITE_POS), want) << c.n;
    }
    // Exactly one step is undone. A set-up that recorded two would leave its first change behind
    // and fail the byte comparison.
    doc.UndoStep();
    // Comparing inside EXPECT_TRUE keeps a failure short; EXPECT_EQ would print both whole
    // documents.
    EXPECT_TRUE(scene.Bytes() == before) << c.n;
  }
}

TEST_F(PerspDoorTest, FrameSetUpsSelectTwoMeshesOrNothingWithNoCurrentItem) {
  for (const bool meshes : {true, false}) {
    // Mesh 0 is in neither expected list, so the set-up has to replace the selection and not add
    // to it. Nothing is undone between the passes, so the second one also has to drop meshes 2 and
    // 3.
    scene.Fill([&] { zv::SelectMesh(doc, 0, true); });
    PerspDoorSelectMeshes(doc, meshes);
    EXPECT_EQ(LastStep(), "Frame set-up");
    EXPECT_EQ(Selected(), (meshes ? std::vector<int32_t>{2, 3} : std::vector<int32_t>{}));
    EXPECT_EQ(AnyMeshSelected(doc), meshes);
    EXPECT_FALSE(std::unique_ptr<Thing>(CurrentThing(doc)));
  }
}

TEST_F(PerspDoorTest, SquareShotIsOneStepAndNeedsACamera) {
  const std::string before = scene.Bytes();
  // Without a camera the call answers false and leaves the bytes alone.
  EXPECT_FALSE(PerspDoorSquareShot(doc, -1));
  EXPECT_TRUE(scene.Bytes() == before);
  ASSERT_TRUE(PerspDoorSquareShot(doc, scene.camera));
  EXPECT_EQ(LastStep(), "Shot aspect");
  // The fallback 0.0 differs from the expected 1.0, so a shot with no stored aspect cannot pass as
  // square.
  EXPECT_EQ(ShotRow(doc, scene.shot).Aspect(0.0), 1.0);
  doc.UndoStep();
  EXPECT_TRUE(scene.Bytes() == before);
}

TEST_F(PerspDoorTest, PlacementsListEveryRowWithItsValues) {
  Perspect v{nullptr, &doc, PERSPECT_PARAM_BASE, nullptr};
  // Kind 1 shows up as the second number of the expected line "light 0 1 4 -1 -6": row, kind, then
  // position.
  scene.Fill([&] { doc.SetInt(1, A_LITE, 0, LITE_KIND); });
  std::istringstream lines(PerspDoorPlacements(v, doc, 0));
  int meshes = 0, objects = 0;
  std::vector<std::string> rest;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream w(line);
    std::string tag;
    w >> tag;
    if (tag == "mesh" || tag == "object") {
      int32_t row = -1;
      w >> row;
      std::vector<double> nums;
      // Reading stops at the first word that is not a number. A mesh or object line must give
      // twelve numbers after its row, as many as four rows of three.
      for (double x; w >> x;) nums.push_back(x);
      EXPECT_EQ(nums.size(), 12u) << line;
      // Each tag has its own counter, so its rows must come in rising order from 0 with no gap or
      // repeat.
      EXPECT_EQ(row, tag == "mesh" ? meshes++ : objects++) << line;
    } else {
      // Every other line is kept whole, so an unexpected one, such as a handle, breaks the
      // comparison at the end.
      rest.push_back(line);
    }
  }
  EXPECT_EQ(meshes, 4);
  EXPECT_EQ(objects, 2);  // the camera and the moving object
  // No selection and no current item: no handles.
  EXPECT_EQ(rest, (std::vector<std::string>{"extra 0 1 2 -3", "light 0 1 4 -1 -6"}));
}

TEST_F(PerspDoorTest, SceneReadersAnswerTheRowsAndTheirDefaults) {
  EXPECT_EQ(SceneMeshCount(doc), 4);
  EXPECT_EQ(SceneShotCount(doc), 1);
  EXPECT_EQ(SceneTrackerCount(doc), 0);
  scene.AddTracker();
  EXPECT_EQ(SceneTrackerCount(doc), 1);
  // Objects 0 and 1 exist; -1 and 2 test just outside both ends of the range.
  for (const auto& [o, has] : {std::pair{-1, false}, {0, true}, {1, true}, {2, false}})
    EXPECT_EQ(SceneHasObject(doc, o), has) << o;
  // Selected meshes 0, 2 and 3; mesh 2 hidden.
  scene.Fill([&] {
    for (const int32_t m : {0, 2, 3}) zv::SelectMesh(doc, m, true);
    doc.SetInt(0, A_MESH, 2, MESH_SHOW);
    doc.SetInt(1, A_MESH, 3, MESH_SHOWVTX);
  });
  EXPECT_TRUE(AnyMeshSelected(doc));
  EXPECT_EQ(ShownSelectedMeshes(doc), (std::vector<int32_t>{0, 3}));
  EXPECT_FALSE(MeshShowsVertices(doc, 0));
  EXPECT_TRUE(MeshShowsVertices(doc, 3));
  // Object 7 does not exist, so the caller's colour comes back.
  EXPECT_EQ(ObjectColorOr(doc, 7, 0x123456), 0x123456);
  scene.Fill([&] { doc.SetInt(0xABCDEF, A_OBJECT, mover, OBJ_COLOR); });
  EXPECT_EQ(ObjectColorOr(doc, mover, 0x123456), 0xABCDEF);
  EXPECT_EQ(SceneObjectCount(doc), 2);
  EXPECT_EQ(SceneLightCount(doc), 1);
  EXPECT_EQ(SceneExtraCount(doc), 1);
  EXPECT_TRUE(ObjectIsCamera(doc, scene.camera));
  EXPECT_FALSE(ObjectIsCamera(doc, mover));
  EXPECT_TRUE(ObjectShown(doc, mover));
  scene.Fill([&] { doc.SetInt(0, A_OBJECT, mover, OBJ_SHOW); });
  EXPECT_FALSE(ObjectShown(doc, mover));
}

TEST_F(PerspDoorTest, NoteAndTrackerReadersAnswerTheStoredValuesOrTheirDefaults) {
  EXPECT_EQ(SceneNoteCount(doc), 0);
  int32_t note = -1;
  scene.Fill([&] { note = NewRow(doc, A_NOTE); });
  EXPECT_EQ(SceneNoteCount(doc), 1);
  EXPECT_EQ(NoteText(doc, note), "");
  EXPECT_EQ(NoteColorOr(doc, note, 77), 77);
  scene.Fill([&] {
    doc.SetString("Look here", A_NOTE, note, NOTE_TEXT);
    doc.SetInt(0x00FF00, A_NOTE, note, NOTE_COLOR);
  });
  EXPECT_EQ(NoteText(doc, note), "Look here");
  EXPECT_EQ(NoteColorOr(doc, note, 77), 0x00FF00);

  // Tracker a is made first because b is linked to it below. With no argument the new tracker
  // belongs to the camera.
  const int32_t a = scene.AddTracker(), b = scene.AddTracker(mover);
  EXPECT_EQ(TrackerObjectOf(doc, a), scene.camera);
  EXPECT_EQ(TrackerObjectOf(doc, b), mover);
  EXPECT_FALSE(TrackerZeroWeight(doc, a));
  EXPECT_EQ(TrackerDistanceOf(doc, a), 0.0);
  scene.Fill([&] {
    doc.SetInt(a, A_TRACKER, b, TRACKER_LINK);
    doc.SetInt(5, A_TRACKER, b, TRACKER_AXLOCK);
    doc.SetDouble(2.5, A_TRACKER, b, TRACKER_DIST);
    doc.SetInt(1, A_TRACKER, b, TRACKER_ISZWT);
    doc.SetInt(1, A_TRACKER, b, TRACKER_ISSOLVED);
  });
  EXPECT_EQ(TrackerLinkOf(doc, b), a);
  EXPECT_EQ(TrackerAxisLocksOf(doc, b), 5);
  EXPECT_EQ(TrackerDistanceOf(doc, b), 2.5);
  EXPECT_TRUE(TrackerZeroWeight(doc, b));
  EXPECT_EQ(TrackerSolvedStateOf(doc, b), 1);
  // Only b was written, so a must still answer its default.
  EXPECT_EQ(TrackerSolvedStateOf(doc, a), 0);
}

TEST_F(PerspDoorTest, ExtraShotScreenAndPhaseReadersAnswerTheStoredValuesOrTheirDefaults) {
  // Rows without the values answer the defaults.
  int32_t e = -1, o = -1, shot = -1;
  // These rows are made without any values, so the checks that follow see what each reader answers
  // when nothing is stored.
  scene.Fill([&] {
    e = NewRow(doc, A_EXTRA);
    o = NewRow(doc, A_OBJECT);
    shot = NewRow(doc, A_SHOT);
  });
  Vector p;
  EXPECT_TRUE(ExtraShown(doc, e));
  EXPECT_FALSE(ExtraPosition(doc, e, p));
  EXPECT_EQ(ExtraColorOf(doc, e), 0);
  EXPECT_EQ(ShotAspectOr(doc, shot, 1.0), 1.0);
  // A second fallback, 0.5, shows that the answer is the caller's value and not a fixed 1.0.
  EXPECT_EQ(ShotAspectOr(doc, -1, 0.5), 0.5);
  EXPECT_FALSE(ShotIs360(doc, shot));
  EXPECT_EQ(ObjectScreenMode(doc, o), 0);
  // Both start at 0, so the 32 and 24 below must have been written by the reader.
  int32_t across = 0, down = 0;
  ObjectScreenGrid(doc, o, across, down);
  EXPECT_EQ(across, 32);
  EXPECT_EQ(down, 24);
  EXPECT_TRUE(ObjectShown(doc, o));
  // The last argument is the answer for a row with no stored value, so it turns the result round.
  EXPECT_FALSE(ObjectShown(doc, o, false));
  EXPECT_FALSE(MeshBackFaces(doc, 0));
  EXPECT_FALSE(MeshNormalsInward(doc, 0));
  EXPECT_EQ(MeshOpacityOf(doc, 0), 1.0);
  ASSERT_TRUE(ExtraPosition(doc, 0, p));
  EXPECT_EQ(p, Vector(1, 2, -3));
  int32_t phase = -1;
  scene.Fill([&] {
    doc.SetInt(0, A_EXTRA, 0, EXTRA_SHOW);
    doc.SetInt(0x0000FF, A_EXTRA, 0, EXTRA_COLOR);
    doc.SetDouble(1.5, A_SHOT, scene.shot, SHOT_ASPECT);
    // A 3 must count as 360 as well: the reader may not test for 1 alone.
    doc.SetInt(3, A_SHOT, scene.shot, SHOT_360VR);
    doc.SetInt(2, A_OBJECT, scene.camera, OBJ_PSCNMODE);
    doc.SetInt(8, A_OBJECT, scene.camera, OBJ_PSCNHGRID);
    doc.SetInt(4, A_OBJECT, scene.camera, OBJ_PSCNVGRID);
    doc.SetInt(0x102030, A_SCENE, SCENE_SHADOWCOLOR);
    doc.SetInt(1, A_MESH, 1, MESH_BACKF);
    doc.SetInt(1, A_MESH, 1, MESH_NORI);
    doc.SetDouble(0.25, A_MESH, 1, MESH_OPACITY);
    doc.SetInt(2, A_MESH, 1, MESH_SHOW);
    doc.SetInt(1, A_MESH, 2, MESH_SHOW);
    phase = NewRow(doc, A_PHASE);
  });
  EXPECT_FALSE(ExtraShown(doc, 0));
  EXPECT_EQ(ExtraColorOf(doc, 0), 0x0000FF);
  EXPECT_EQ(ShotAspectOr(doc, scene.shot, 1.0), 1.5);
  EXPECT_TRUE(ShotIs360(doc, scene.shot));
  EXPECT_EQ(ObjectScreenMode(doc, scene.camera), 2);
  ObjectScreenGrid(doc, scene.camera, across, down);
  EXPECT_EQ(across, 8);
  EXPECT_EQ(down, 4);
  EXPECT_EQ(SceneShadowColor(doc), 0x102030);
  EXPECT_TRUE(MeshBackFaces(doc, 1));
  EXPECT_TRUE(MeshNormalsInward(doc, 1));
  EXPECT_EQ(MeshOpacityOf(doc, 1), 0.25);
  // Shown is any value but 0; "is one" only 1.
  EXPECT_TRUE(MeshShown(doc, 1));
  EXPECT_FALSE(MeshShowIsOne(doc, 1));
  EXPECT_TRUE(MeshShowIsOne(doc, 2));
  EXPECT_FALSE(MeshShowIsOne(doc, 99));  // no such row: no value
  EXPECT_TRUE(MeshShown(doc, 99));
  EXPECT_EQ(PhaseNameOf(doc, phase), "");
  // A phase with no stored colour answers a marker value, to be tested with IsPhaseDefaultColor
  // before it is used as a colour.
  EXPECT_TRUE(IsPhaseDefaultColor(PhaseColorOf(doc, phase)));
  scene.Fill([&] {
    doc.SetString("Solve", A_PHASE, phase, PHASE_NAME);
    doc.SetInt(0x00FF00, A_PHASE, phase, PHASE_COLOR);
  });
  EXPECT_EQ(PhaseNameOf(doc, phase), "Solve");
  EXPECT_EQ(PhaseColorOf(doc, phase), 0x00FF00);
  EXPECT_FALSE(IsPhaseDefaultColor(0x00FF00));
}

}  // namespace
