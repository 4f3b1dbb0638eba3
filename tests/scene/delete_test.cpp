// Deleting trackers and objects: references renumbered by identity in every
// place, exact undo, duplicate indexes, the last camera, and the solve reset.
#include "scene/delete.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "scene/actobj.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scene/keysel.h"
#include "scene/newshot.h"
#include "scene/objpath.h"
#include "support/expect_assert.h"
#include "support/ui_script.h"

namespace {

using namespace edittest;

// Exercises deletion of trackers and objects, and the solve reset, on an in-memory document. A
// test fills the scene, runs a call between BeginUndo and AcceptUndo, then reads the tables back.
// The table-driven cases also go through undo and redo, comparing full dumps and saved bytes, so a
// change that bypasses the undo record shows up there.
class DeleteTest : public EditFixture {
 protected:
  int32_t Rows(int32_t t) const { return doc.GetSafeType(t) == DT_NOD ? doc.GetCount(t) : 0; }
  int32_t Int(int32_t t, int32_t r, int32_t a) const { return doc.GetInt(t, r, a); }
  std::vector<std::string> TrackerNames() const {
    std::vector<std::string> out;
    for (int32_t t = 0; t < Rows(A_TRACKER); ++t) {
      Str s;
      doc.GetString(s, A_TRACKER, t, TRACKER_NAME);
      out.emplace_back(s.Text());
    }
    return out;
  }
  std::vector<int32_t> IntList(int32_t t, int32_t r, int32_t a) const {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < doc.GetCount(t, r, a); ++i) out.push_back(doc.GetInt(t, r, a, i));
    return out;
  }
  // The scene as the file format writes it, uncompressed bytes.
  std::string SavedBytes(const char* name) {
    const std::string path = dir.File(name);
    EXPECT_EQ(WriteScene(doc, path.c_str()), 1);
    std::string out;
    gzFile f = gzopen(path.c_str(), "rb");
    // An unopened file gives an empty string. Two empty strings would compare equal, which is why
    // the caller demands more than 100 bytes of the first save.
    if (!f) return out;
    char buf[4096];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
    gzclose(f);
    return out;
  }
  // Puts frame 4 into the key selection. Without an entry there, a later check that SCENE_KEYSEL
  // counts 0 would pass even if the deletion never touched it.
  void AddKeySel() {
    Fill([&] {
      const int32_t key[kKeySelKeyLen] = {3, 0, 1, -1, 0};
      Tab<int32_t> frames;
      frames.Append(4);
      ChangeKeySelection(doc, key, frames, true);
    });
  }
};

struct DeleteCase {
  const char* name;
  int32_t kind;  // 0 object, 1 tracker list, 2 selected trackers, 3 shot trackers
  // Read by kind: 0 takes args[0] as the object row, 1 passes the list on as it stands, repeats
  // included, 2 marks these rows selected, and 3 sets their TRACKER_BLIP to 0.
  std::vector<int32_t> args;
  int32_t objects, shots, trackers, meshes, splines, presets, curves;
};

class DeleteCases : public DeleteTest, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteCases, KeepsEveryReferenceAndUndoesExactly) {
  const DeleteCase& c = GetParam();
  BuildRichScene();
  AddKeySel();
  if (c.kind == 2)
    Fill([&] {
      for (int32_t t : c.args) doc.SetInt(1, A_TRACKER, t, TRACKER_ISSEL);
    });
  if (c.kind == 3)
    Fill([&] {
      // Three rows are set here, yet the case expects the table to go from 8 trackers to 6, so
      // setting TRACKER_BLIP to 0 does not by itself get a row removed by DeleteShotTrackers(doc,
      // 1).
      for (int32_t t : c.args) doc.SetInt(0, A_TRACKER, t, TRACKER_BLIP);
    });
  const std::string before = Dump(doc);
  const std::string savedBefore = SavedBytes("before.zvj");
  ASSERT_GT(savedBefore.size(), 100u);
  // Must be collected while the old rows still exist: ExpectRefsKept compares this with the
  // renumbered document afterwards.
  const RefMap refs = CollectRefs(doc);

  doc.BeginUndo();
  int32_t o = c.kind == 0 ? c.args[0] : -1;
  switch (c.kind) {
    case 0:
      EXPECT_EQ(DeleteObject(doc, o), 1);
      EXPECT_EQ(o, c.args[0]);
      break;
    case 1:
      DeleteTrackers(doc, c.args.data(), static_cast<int32_t>(c.args.size()));
      break;
    case 2:
      DeleteTrackers(doc);
      break;
    default:
      DeleteShotTrackers(doc, 1);
      break;
  }
  doc.AcceptUndo("Delete");
  const std::string after = Dump(doc);

  EXPECT_EQ(Rows(A_OBJECT), c.objects);
  EXPECT_EQ(Rows(A_SHOT), c.shots);
  EXPECT_EQ(Rows(A_BLIP), c.shots);
  EXPECT_EQ(Rows(A_TRACKER), c.trackers);
  EXPECT_EQ(Rows(A_MESH), c.meshes);
  EXPECT_EQ(Rows(A_SPLINE), c.splines);
  EXPECT_EQ(Rows(A_SPLINK), c.splines);
  EXPECT_EQ(Rows(A_PREPSET), c.presets);
  EXPECT_EQ(Rows(A_CURVE), c.curves);
  EXPECT_EQ(Rows(A_CURVEAUX), c.curves);
  EXPECT_EQ(doc.GetCount(A_SCENE, SCENE_KEYSEL), 0);
  ExpectRefsKept(refs, doc, c.name);
  // Every object's tracker list is exactly the trackers that name it.
  for (int32_t i = 0; i < Rows(A_OBJECT); ++i) {
    // Trackers are gathered in ascending row order and the vectors are compared whole, so a stale
    // row, a missing one, a duplicate or a different order in OBJ_TRACKERS fails.
    std::vector<int32_t> want;
    for (int32_t t = 0; t < Rows(A_TRACKER); ++t)
      if (Int(A_TRACKER, t, TRACKER_OBJ) == i) want.push_back(t);
    EXPECT_EQ(IntList(A_OBJECT, i, OBJ_TRACKERS), want) << "object " << i;
  }

  doc.UndoStep();
  EXPECT_EQ(Dump(doc), before);
  EXPECT_EQ(SavedBytes("undone.zvj"), savedBefore);
  doc.RedoStep();
  EXPECT_EQ(Dump(doc), after);
}

// Objects: 0 camera A, 1 camera B, 2 and 3 moving objects of B, 4 child of 3.
INSTANTIATE_TEST_SUITE_P(
    Table, DeleteCases,
    ::testing::Values(DeleteCase{"camera with children", 0, {1}, 1, 1, 3, 1, 1, 1, 1},
                      DeleteCase{"moving object", 0, {2}, 4, 2, 7, 2, 2, 2, 2},
                      DeleteCase{"object with a child", 0, {3}, 3, 2, 6, 2, 2, 2, 2},
                      DeleteCase{"camera A", 0, {0}, 4, 1, 5, 2, 1, 1, 1},
                      DeleteCase{"tracker list with repeats", 1, {3, 6, 3, 0}, 5, 2, 5, 3, 2, 2, 2},
                      DeleteCase{"selected trackers", 2, {1, 7}, 5, 2, 6, 3, 2, 2, 2},
                      DeleteCase{"shot trackers", 3, {1, 2, 5}, 5, 2, 6, 3, 2, 2, 2}),
    [](const ::testing::TestParamInfo<DeleteCase>& i) {
      std::string n = i.param.name;
      for (char& ch : n)
        if (ch == ' ') ch = '_';
      return n;
    });

TEST_F(DeleteTest, TrackerMapLinksAndAxisLocks) {
  // T5 links to row 3, which is about to go, and T6 links to row 8, which survives but moves. Both
  // kinds of link are needed to tell clearing from renumbering.
  for (int32_t i = 0; i < 10; ++i) AddTracker(0, ("T" + std::to_string(i)).c_str(), i == 5 ? 3 : i == 6 ? 8 : -1);
  Fill([&] {
    doc.SetInt(1, A_TRACKER, 5, TRACKER_AXLOCK);
    doc.SetInt(1, A_TRACKER, 6, TRACKER_AXLOCK);
    doc.SetInt(2, A_SCENE, SCENE_SELECTEDKIND);
    doc.SetInt(3, A_SCENE, SCENE_SELECTEDTHING);
  });
  const int32_t list[] = {3};
  doc.BeginUndo();
  DeleteTrackers(doc, list, 1);
  doc.AcceptUndo("Delete");
  EXPECT_EQ(TrackerNames(), (std::vector<std::string>{"T0", "T1", "T2", "T4", "T5", "T6", "T7", "T8", "T9"}));
  // T5 (now row 4) lost its link and its axis lock; T6 follows T8 to row 7.
  EXPECT_EQ(Int(A_TRACKER, 4, TRACKER_LINK), -1);
  EXPECT_EQ(Int(A_TRACKER, 4, TRACKER_AXLOCK), 0);
  EXPECT_EQ(Int(A_TRACKER, 5, TRACKER_LINK), 7);
  EXPECT_EQ(Int(A_TRACKER, 5, TRACKER_AXLOCK), 1);
  // The scene's selection named thing 3, the deleted row, so its kind must read -1 rather than
  // leave the selection on T4, which now sits in row 3.
  EXPECT_EQ(Int(A_SCENE, SCENE_SELECTEDKIND, -1), -1);
}

TEST_F(DeleteTest, RemapMapRules) {
  AddTracker(0, "A");
  AddTracker(0, "B");
  const int32_t l = AddLight({0, 1, -1}, {1, 0}, "L");
  const int32_t m = AddMesh(0, -1, -1, "M");
  AddVtxLink(m, 0, 0);
  AddVtxLink(m, 0, 1);
  AddTriLink(m, 1, 0);
  AddTriLink(m, 0, 0);
  // Entry i is the new row of tracker i, with -1 for a tracker that is gone: row 0 is dropped and
  // row 1 becomes row 0.
  const int32_t map[] = {-1, 0};
  doc.BeginUndo();
  RemapTrackerRefs(doc, map, 2);
  doc.AcceptUndo("Remap");
  // Light lists keep their length: a dropped tracker leaves -1 in its place, and an entry that was
  // already -1 stays so. {0, 1, -1} becomes {-1, 0, -1}.
  EXPECT_EQ(IntList(A_LITE, l, LITE_RAYSRC), (std::vector<int32_t>{-1, 0, -1}));
  EXPECT_EQ(IntList(A_LITE, l, LITE_RAYDST), (std::vector<int32_t>{0, -1}));
  // Mesh links behave differently: a link to a dropped tracker is removed, so one of two remains
  // and it names the renumbered row 0.
  ASSERT_EQ(doc.GetCount(A_MESH, m, MESH_TRACKER_LINK), 1);
  VtxLink v;
  doc.GetValue(DT_VTXTRKLINK, &v, 12, A_MESH, m, MESH_TRACKER_LINK, 0);
  EXPECT_EQ(v.tracker, 0);
  ASSERT_EQ(doc.GetCount(A_MESH, m, MESH_TRILINK), 1);
  TriLink t;
  doc.GetValue(DT_TRIPLELINK, &t, 32, A_MESH, m, MESH_TRILINK, 0);
  EXPECT_EQ(t.tracker, 0);
}

TEST_F(DeleteTest, NoSelectionStillEmptiesKeySelection) {
  AddTracker(0, "A");
  AddKeySel();
  doc.BeginUndo();
  DeleteTrackers(doc);
  doc.AcceptUndo("Delete");
  EXPECT_EQ(Rows(A_TRACKER), 1);
  EXPECT_EQ(doc.GetCount(A_SCENE, SCENE_KEYSEL), 0);
}

TEST_F(DeleteTest, IndexOutsideTableIsReportedAndSkipped) {
  AddTracker(0, "A");
  AddTracker(0, "B");
  const int32_t list[] = {5, 0};
  doc.BeginUndo();
  EXPECT_ZV_ASSERT(DeleteTrackers(doc, list, 2), "k >= 0 && k < n");
  doc.AbandonUndo();
}

TEST_F(DeleteTest, LastCameraRefusedBeforeAnyChange) {
  ScriptedUi ui;
  // The scene holds two objects but one camera, so the refusal has to depend on the number of
  // cameras and not on the number of objects.
  const int32_t m = AddMoving(0);
  AddTracker(0, "T0");
  AddTracker(m, "T1");
  AddMesh(m, -1, -1, "M");
  const std::string before = Dump(doc);
  doc.BeginUndo();
  int32_t o = 0;
  EXPECT_EQ(DeleteObject(doc, o), 0);
  EXPECT_EQ(o, 0);
  // No pending record means the refusal came before the first recorded change, so accepting the
  // step below has nothing to keep.
  EXPECT_EQ(doc.pending.Count(), 0);
  doc.AcceptUndo("Delete Object");
  EXPECT_EQ(Dump(doc), before);
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, "The last camera can not be deleted");
  EXPECT_EQ(ui.boxes[0].title, "Zentrovue");
  // The moving object alone can go.
  doc.BeginUndo();
  o = m;
  EXPECT_EQ(DeleteObject(doc, o), 1);
  doc.AcceptUndo("Delete Object");
  EXPECT_EQ(Rows(A_OBJECT), 1);
  EXPECT_EQ(TrackerNames(), std::vector<std::string>{"T0"});
  EXPECT_EQ(Rows(A_MESH), 0);
}

struct CountingShots : ShotHooks {
  int32_t reloads = 0;
  void ReloadAllShots(SceneDoc&) override { ++reloads; }
};

TEST_F(DeleteTest, ShotCachesRebuiltAfterUndoAndRedo) {
  const int32_t camB = AddCamera();
  CountingShots hooks;
  SetShotHooks(&hooks);
  doc.BeginUndo();
  int32_t o = camB;
  DeleteObject(doc, o);
  doc.AcceptUndo("Delete Object");
  // The deletion itself asks for no reload; undo and redo must each ask for exactly one, giving
  // totals of 1 and then 2.
  EXPECT_EQ(hooks.reloads, 0);
  doc.UndoStep();
  EXPECT_EQ(hooks.reloads, 1);
  EXPECT_EQ(Rows(A_SHOT), 2);
  doc.RedoStep();
  EXPECT_EQ(hooks.reloads, 2);
  EXPECT_EQ(Rows(A_SHOT), 1);
  SetShotHooks(nullptr);
}

TEST_F(DeleteTest, CameraViewsFollowTheirObjects) {
  BuildRichScene();
  CamViewLink a, b, c;
  a.SetObject(doc, 4);
  b.SetObject(doc, 2);
  c.SetObject(doc, 0);
  // The document holds plain addresses of these locals, so the list is emptied before they go out
  // of scope.
  doc.camViews = {&a, &b, &c};
  doc.BeginUndo();
  int32_t o = 2;
  DeleteObject(doc, o);
  doc.AcceptUndo("Delete");
  // Old row 4 becomes 3. The view on the deleted object 2 falls back to object 0, not to its own
  // camera in row 1, and the view on row 0 is untouched.
  EXPECT_EQ(a.object, 3);
  EXPECT_EQ(b.object, 0);
  EXPECT_EQ(c.object, 0);
  doc.BeginUndo();
  o = 1;
  DeleteObject(doc, o);
  doc.AcceptUndo("Delete");
  EXPECT_EQ(a.object, 0);
  EXPECT_EQ(a.shot, 0);
  doc.camViews.clear();
}

TEST_F(DeleteTest, ResetSolveByMode) {
  ScriptedUi ui;
  const int32_t cam = AddCamera();
  const int32_t refine = AddMoving(0);
  AddTracker(0, "A");
  AddTracker(refine, "B");
  const int32_t shotFrames = doc.GetInt(A_SHOT, 0, SHOT_END) - doc.GetInt(A_SHOT, 0, SHOT_START) + 1;
  Fill([&] {
    for (int32_t o : {0, cam, refine}) {
      HexKey k;
      k.x = 1.0;
      k.valid = SAMPLE_VALID;
      for (int32_t f = 0; f < 3; ++f) doc.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, o, OBJ_PATHHIST, f);
      doc.SetDouble(2.5, A_OBJECT, o, OBJ_SCNERR);
    }
    // OBJ_SOLVEMD 1 puts this object in the mode that an interactive reset leaves alone, so its
    // path, error and tracker serve as the contrast to object 0.
    doc.SetInt(1, A_OBJECT, refine, OBJ_SOLVEMD);
    for (int32_t t = 0; t < 2; ++t) {
      doc.SetVector(Vector(1, 2, 3), A_TRACKER, t, TRACKER_SOLVE);
      doc.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
      doc.SetDouble(0.5, A_TRACKER, t, TRACKER_ERR);
    }
    doc.SetString("log", A_SCENE, SCENE_SOLVELOG);
  });
  doc.BeginUndo();
  ResetSolve(doc, RESET_INTERACTIVE);
  doc.AcceptUndo("Master solution reset");
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_NE(ui.boxes[0].text.find("Refine mode"), std::string::npos);
  EXPECT_EQ(doc.GetCount(A_OBJECT, 0, OBJ_PATHHIST), 0);
  EXPECT_EQ(doc.GetCount(A_OBJECT, refine, OBJ_PATHHIST), 3);
  EXPECT_EQ(doc.GetDouble(A_OBJECT, 0, OBJ_SCNERR), 0.0);
  EXPECT_EQ(doc.GetDouble(A_OBJECT, refine, OBJ_SCNERR), 2.5);
  EXPECT_EQ(Int(A_TRACKER, 0, TRACKER_ISSOLVED), 0);
  EXPECT_EQ(Int(A_TRACKER, 1, TRACKER_ISSOLVED), 1);
  Str log;
  doc.GetString(log, A_SCENE, SCENE_SOLVELOG);
  EXPECT_STREQ(log.Text(), "");

  // Mode 2 keeps the log and leaves every frame of the shot unsolved.
  Fill([&] {
    doc.SetString("log", A_SCENE, SCENE_SOLVELOG);
    HexKey k;
    k.x = 1.0;
    k.valid = SAMPLE_VALID;
    doc.SetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, cam, OBJ_PATHHIST, 2);
  });
  doc.BeginUndo();
  ResetSolve(doc, RESET_PHASE);
  doc.AcceptUndo("Reset");
  doc.GetString(log, A_SCENE, SCENE_SOLVELOG);
  EXPECT_STREQ(log.Text(), "log");
  // The Fill above wrote just frame 2 of this path, yet it must come out with one entry for every
  // frame of the shot, none of them valid.
  ASSERT_EQ(doc.GetCount(A_OBJECT, cam, OBJ_PATHHIST), shotFrames);
  for (int32_t f = 0; f < shotFrames; ++f) {
    HexKey k;
    doc.GetValue(DT_HEXKEY, &k, sizeof k, A_OBJECT, cam, OBJ_PATHHIST, f);
    EXPECT_EQ(k.valid, 0);
    EXPECT_EQ(k.x, 0.0);
    EXPECT_EQ(k.keytypes, DefaultPathKeyTypes());
  }
  // RESET_PHASE has no exception for the refine object: tracker 1, spared by the interactive
  // reset, is now cleared as well.
  EXPECT_EQ(Int(A_TRACKER, 1, TRACKER_ISSOLVED), 0);
}

}  // namespace
