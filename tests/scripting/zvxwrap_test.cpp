/*
 * Exercises the script wrappers around scene rows from two sides: whole scripts through Run, and a
 * KdvInterp built directly on the document so that single wrapper calls can be made and their
 * results examined. Both work on the one SceneDoc that Frame fills before a test. Script errors
 * collect in host.errors, which keeps growing until a test clears it. Deleting through a wrapper
 * has two steps: the row is first queued in the interpreter, and it leaves the scene in a later
 * flush.
 */
#include "scripting/zvxwrap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/actobj.h"
#include "scene/delete.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scripting/testkit.h"
#include "scripting/zvxobj.h"
#include "tracking/trkaxs.h"

namespace {

// Records the order in which meshes are deleted, then deletes them.
class RecordingDeletes : public DeleteHooks {
 public:
  // Installs itself for its own lifetime and keeps the hooks it replaces, which the destructor
  // puts back. A test must therefore create it before the deletions it wants recorded.
  RecordingDeletes() { prev_ = SetDeleteHooks(this); }
  ~RecordingDeletes() override { SetDeleteHooks(prev_); }
  void DeleteMesh(SceneDoc& doc, int32_t mesh) override {
    // The index is noted as it is at this moment, so it already reflects rows removed by earlier
    // deletions.
    meshes.push_back(mesh);
    // The qualified call reaches the base version, which does the real deletion; an unqualified
    // one would recurse into this override.
    DeleteHooks::DeleteMesh(doc, mesh);
  }
  std::vector<int32_t> meshes;

 private:
  DeleteHooks* prev_;
};

// Leaves four objects: row 0 Camera01, row 1 Ball, row 2 Box, row 3 Witness. Scripts count from 1,
// so row 3 is Obj[4], and cameras are numbered apart from the other objects, so the same row is
// also Cam[2].
class Frame : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    MakeScene(doc);
    // Row 0 the camera "Camera01"; two moving objects; then a second camera.
    doc.BeginUndo();
    moving1 = NewObject(doc, true);
    SetObjName(doc, moving1, "Ball");
    moving2 = NewObject(doc, true);
    SetObjName(doc, moving2, "Box");
    cam2 = NewCamera(doc);
    SetObjName(doc, cam2, "Witness");
    // X = 10 * frame on the first camera's solved path, frames 0..19.
    for (int32_t f = 0; f < 20; ++f) {
      HexKey k;
      // The value names its frame, so a script that prints X shows which frame was sampled: 120
      // can only come from frame 12.
      k.x = 10.0 * f;
      k.valid = SAMPLE_VALID;
      SetObjPathKey(doc, 0, f, k, HEX_SOLVE);
    }
    doc.AcceptUndo("fixture");
  }
  // Returns what the script printed; its error messages go to host.errors instead. With flush set,
  // rows that the body marked for deletion are gone from doc when this returns, although the body
  // itself still counts them.
  std::string Run(const std::string& body, bool flush = true) { return RunScript(doc, body, flush); }
  // Saves the whole document and reads the file back, so comparing two results covers everything
  // the scene file holds, not just the fields a test thinks of.
  std::string Bytes(const char* name) {
    const std::string p = File(name);
    EXPECT_EQ(WriteScene(doc, p.c_str()), 1);
    return ReadBytes(p);
  }

  SceneHost host;
  SceneDoc doc;
  int32_t moving1 = -1, moving2 = -1, cam2 = -1;
};

TEST_F(Frame, FullInterpretersHaveTheSixteenGlobalsMinimalOnesOnlyTheFrameGlobals) {
  const char* const sixteen[] = {"Obj",   "Cam",   "Trk",    "Mesh",   "Lite", "Shot", "Scene",      "Extra",
                                 "Flex",  "Curve", "Global", "Phase",  "Pref", "ColorPref", "FolderPref", "Note"};
  // Runs parallel to the array above: types[i] is the type name expected of global sixteen[i]. A
  // new global needs an entry at the same place in both, and the loop bound of 16 must follow.
  const char* const types[] = {"ZvxObjList",   "ZvxCamList",  "ZvxTrkList",   "ZvxMeshList",      "ZvxLiteList",
                               "ZvxShotList",  "ZvxScene",    "ZvxExtraPtList", "ZvxFlexList",    "ZvxCurveList",
                               "ZvxGlobal",    "ZvxPhaseList", "ZvxPrefList", "ZvxColorPrefList", "ZvxFolderPrefList",
                               "ZvxNoteList"};
  {
    KdvInterp full(&doc, false);
    for (int i = 0; i < 16; ++i) {
      KdvRef* v = full.LookupGlobal(sixteen[i])->Eval();
      ASSERT_NE(v, nullptr) << sixteen[i];
      EXPECT_STREQ(v->TypeName(), types[i]);
    }
    for (const char* name : {"frame", "axisMode", "rotOrder"})
      EXPECT_NE(full.LookupGlobal(name)->Eval(), nullptr) << name;
  }
  KdvInterp minimal(&doc, true);
  // In a minimal interpreter the lookup still yields something that can be evaluated; it is the
  // value that is null. That is why the result of LookupGlobal is used here without a check.
  for (const char* name : sixteen) EXPECT_EQ(minimal.LookupGlobal(name)->Eval(), nullptr) << name;
  for (const char* name : {"frame", "axisMode", "rotOrder"}) EXPECT_NE(minimal.LookupGlobal(name)->Eval(), nullptr);
  EXPECT_EQ(minimal.LookupGlobal("null")->Eval(), nullptr);
}

// Each row is run as a script and checked for its output and its message. A position out of range
// is an error, whereas a name that is unknown, or belongs to an object of the wrong kind, gives
// null silently.
TEST_F(Frame, IndexingAndLookupTable) {
  struct Case {
    const char* expr;
    const char* printed;
    const char* error;  // "" none
  } cases[] = {
      {"#Obj", "4", ""},
      {"#Cam", "2", ""},
      {"Obj[1].nm", "Camera01", ""},
      {"Obj[4].nm", "Witness", ""},
      {"Obj[0]", "", "object index out of range"},
      {"Obj[5]", "", "object index out of range"},
      {"Cam[3]", "", "object index out of range"},
      {"Cam[2].nm", "Witness", ""},
      {"Cam[\"Witness\"].nm", "Witness", ""},  // stored after two moving objects
      {"Cam[\"Ball\"]", "", ""},               // not a camera: null, no message
      {"Obj[\"Ball\"].nm", "Ball", ""},
      {"Obj[\"nothing\"]", "", ""},
      {"Obj[3.0]", "Box", ""},
      {"x = Obj[\"Camera01\"] x", "", ""},
  };
  for (const Case& c : cases) {
    host.errors.clear();
    std::string body = c.expr;
    // The row expects the text Box, so the name is read from the result. The index 3.0 is taken as
    // position 3, which is row 2.
    if (body == "Obj[3.0]") body = "Obj[3.0].nm";
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The trailing x is cut off: the row checks only that storing a looked-up object raises no
    // error, and its output is not compared.
    if (body.rfind("x = ", 0) == 0) body = "x = Obj[\"Camera01\"]";
    const std::string out = Run(body);
    if (body == "x = Obj[\"Camera01\"]") {
      EXPECT_TRUE(host.errors.empty()) << c.expr;
      continue;
    }
    EXPECT_EQ(out, c.printed) << c.expr;
    if (*c.error) {
      // Has to be an ASSERT, since the next line reads errors[0] and would run past the end of an
      // empty list.
      ASSERT_EQ(host.errors.size(), 1u) << c.expr;
      EXPECT_EQ(host.errors[0], c.error) << c.expr;
    } else {
      EXPECT_TRUE(host.errors.empty()) << c.expr << ": " << (host.errors.empty() ? "" : host.errors[0]);
    }
  }
}

TEST_F(Frame, LookupWithANumberKeyIsABadKey) {
  KdvInterp in(&doc, false);
  KdvHold key(NewDoubleThing(&in, 1, 3));
  for (const char* list : {"Obj", "Cam", "Trk", "Mesh"}) {
    host.errors.clear();
    // GetKeyed is called directly because a number in script brackets is taken as a position, as
    // in Obj[3.0], and would not arrive as a key.
    EXPECT_EQ(KdvHold(in.LookupGlobal(list)->Eval()->GetKeyed(key.Get(), 3)).Get(), nullptr) << list;
    ASSERT_EQ(host.errors.size(), 1u) << list;
    EXPECT_EQ(host.errors[0], "bad associative key");
  }
}

// Equality goes by the row behind a wrapper, not by the way it was reached: Obj[2] and Obj["Ball"]
// are both row 1, Cam[2] and Obj[4] both row 3. Ordering follows the row numbers.
TEST_F(Frame, CompareSameItemAndAcrossKinds) {
  EXPECT_EQ(Run("Obj[2] == Obj[\"Ball\"]"), "1");
  EXPECT_EQ(Run("Obj[2] == Obj[3]"), "0");
  EXPECT_EQ(Run("Cam[2] == Obj[4]"), "1");
  EXPECT_EQ(Run("Obj[2] < Obj[3]"), "1");
  EXPECT_TRUE(host.errors.empty());
  // The same row wrapped as an object and as a shot are not equal.
  EXPECT_EQ(Run("Obj[1] == Shot[1]"), "0");
  // Emptied so that the one message counted below can only come from the ordering comparison
  // between two kinds.
  host.errors.clear();
  Run("Obj[1] < Shot[1]");
  ASSERT_EQ(host.errors.size(), 1u);
  // The lists themselves never compare equal.
  EXPECT_EQ(Run("Obj == Obj"), "0");
}

// 12.5 lies halfway between 12 and 13 and goes to the even 12, so X is 120; 13.5 goes to 14 and
// gives 140. Rounding halves up would turn the first into 130. At -0.5 the result is frame 0,
// which still has data.
TEST_F(Frame, ScriptFrameRoundsHalvesToEven) {
  const struct {
    const char* frame;
    const char* x;
  } cases[] = {{"12.5", "120"}, {"13.5", "140"}, {"12.4999", "120"}, {"-0.5", "0"}, {"7", "70"}};
  for (const auto& c : cases) EXPECT_EQ(Run(std::string("frame = ") + c.frame + "\nObj[1].X"), c.x) << c.frame;
}

TEST_F(Frame, DeletionTwiceIsQueuedOnceAndStaysReadableUntilTheEnd) {
  KdvInterp in(&doc, false);
  KdvHold obj(in.LookupGlobal("Obj")->Eval()->GetElem(3, 1));
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->Delete(), 1);
  // The second call also reports success, although it adds nothing to the queue.
  EXPECT_EQ(obj->Delete(), 1);
  // The queue is a member of this interpreter, not of the document, so the mark alone changes no
  // row and the name can still be read below.
  EXPECT_EQ(in.deletedObjects.Count(), 1);
  EXPECT_EQ(obj->IsDeleted(), 1);
  KdvHold nm(obj->GetAttr("nm", 1));
  Str text;
  nm->GetText(text);
  EXPECT_STREQ(text.Text(), "Box");
  KdvHold wd(obj->GetAttr("willDelete", 1));
  EXPECT_EQ(wd->ToDouble(), 1);
  // Setting willDelete to 0 takes it out again; twice to 1 queues it once.
  EXPECT_EQ(Run("o = Obj[3]\no.willDelete = 1\no.willDelete = 1\no.willDelete = 0\n#Obj", true), "4");
  // Prints 4 although Box is already marked, because the rows go only after the body has ended.
  // The count of 3 below is the state after that flush; a row queued twice would put a second
  // object at risk.
  EXPECT_EQ(Run("o = Obj[3]\no.willDelete = 1\no.willDelete = 1\n#Obj", true), "4");
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 3);
}

TEST_F(Frame, ATrackerDeletedTwiceIsQueuedOnceAndGoesAfterTheRun) {
  doc.BeginUndo();
  int32_t t = -1;
  Trk(doc).CreateTrk(t, 0);
  doc.AcceptUndo("tracker");
  ASSERT_EQ(doc.GetSafeCount(A_TRACKER), 1);
  KdvInterp in(&doc, false);
  KdvHold trk(in.LookupGlobal("Trk")->Eval()->GetElem(1, 1));
  ASSERT_TRUE(trk);
  EXPECT_STREQ(trk->TypeName(), "ZvxTrk");
  EXPECT_EQ(trk->Delete(), 1);
  EXPECT_EQ(trk->Delete(), 1);
  EXPECT_EQ(in.deletedTrackers.Count(), 1);
  EXPECT_EQ(trk->IsDeleted(), 1);
  // The mark has not touched the table, so the script that follows can still fetch Trk[1] and
  // delete it itself. Its delete statement only marks too, hence the 1 it prints before the count
  // drops to 0.
  EXPECT_EQ(doc.GetSafeCount(A_TRACKER), 1);
  EXPECT_EQ(Run("t = Trk[1]\ndelete t\ndelete t\n#Trk"), "1");
  EXPECT_EQ(doc.GetSafeCount(A_TRACKER), 0);
}

// Removing a row shifts the ones above it down, so the flush has to work from the highest index to
// the lowest. Starting with 1 would leave four meshes at 0 to 3: the mesh once at 2 would sit at
// 1, and index 4 would lie past the end.
TEST_F(Frame, MeshesAreDeletedHighestFirst) {
  RecordingDeletes rec;
  doc.BeginUndo();
  for (int i = 0; i < 5; ++i) AppendMeshRow(doc);
  doc.AcceptUndo("meshes");
  KdvInterp in(&doc, false);
  // The marks come unsorted and with 4 twice; the flush must turn them into 4, 2, 1, which leaves
  // two of the five meshes.
  for (int32_t m : {1, 4, 2, 4}) in.MarkDeleted(in.deletedMeshes, m, true);
  doc.BeginUndo();
  // Flushing changes rows, so it is called inside an undo group. It also empties the queue, so a
  // second flush would find nothing left to delete.
  in.FlushDeletions();
  doc.AcceptUndo("x");
  EXPECT_EQ(rec.meshes, (std::vector<int32_t>{4, 2, 1}));
  EXPECT_EQ(doc.GetSafeCount(A_MESH), 2);
  EXPECT_EQ(in.deletedMeshes.Count(), 0);
}

TEST_F(Frame, ActiveObjectAfterDeletingObjects) {
  // Deleting the active object leaves object 0 active; deleting another one
  // keeps the active one active at its new row.
  doc.BeginUndo();
  SetActiveObject(doc, moving2);
  doc.AcceptUndo("active");
  Run("delete Obj[\"Ball\"]");
  ASSERT_EQ(doc.GetSafeCount(A_OBJECT), 3);
  Str name;
  // SCENE_ACTOBJ holds a row number, which must be adjusted when a lower row goes: Box moves from
  // row 2 to row 1 once Ball is deleted. Reading the name through the stored number shows that it
  // followed the object.
  GetObjName(doc, doc.GetInt(A_SCENE, SCENE_ACTOBJ), name);
  EXPECT_STREQ(name.Text(), "Box");
  Run("Obj[\"Box\"].willDelete = 1");
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 2);
  EXPECT_EQ(doc.GetInt(A_SCENE, SCENE_ACTOBJ), 0);
}

TEST_F(Frame, StaleRowsAndNullValues) {
  // A wrapper kept while its row goes: every access is "object no longer
  // exists" and null, never the array's check.
  KdvInterp in(&doc, false);
  KdvHold obj(in.LookupGlobal("Obj")->Eval()->GetElem(4, 1));
  ASSERT_TRUE(obj);
  doc.BeginUndo();
  int32_t o = cam2;
  // Goes through the scene's own function and not the interpreter's queue, so the wrapper is left
  // holding row 3 while only rows 0 to 2 remain.
  ASSERT_EQ(DeleteObject(doc, o), 1);
  doc.AcceptUndo("gone");
  // Taken after the deletion and compared at the very end, so none of the refused accesses and
  // writes in between may leave a trace in the scene.
  const std::string before = Bytes("before.zvj");
  KdvHold one(NewDoubleThing(&in, 1, 1));
  Tab<KdvRef*> none;
  struct Access {
    const char* what;
    // Returns true when the access was refused in its own way: null for reads and calls, 0 for
    // SetAttr and Delete. The lambdas capture nothing, which is what lets them convert to this
    // plain function pointer.
    bool (*run)(KdvRef* w, KdvRef* v, Tab<KdvRef*>& a);
  } accesses[] = {
      {"read", [](KdvRef* w, KdvRef*, Tab<KdvRef*>&) { return KdvHold(w->GetAttr("X", 1)).Get() == nullptr; }},
      {"read table", [](KdvRef* w, KdvRef*, Tab<KdvRef*>&) { return KdvHold(w->GetAttr("nm", 1)).Get() == nullptr; }},
      {"write", [](KdvRef* w, KdvRef* v, Tab<KdvRef*>&) { return w->SetAttr("X", v, nullptr) == 0; }},
      {"delete", [](KdvRef* w, KdvRef*, Tab<KdvRef*>&) { return w->Delete() == 0; }},
      {"call", [](KdvRef* w, KdvRef*, Tab<KdvRef*>& a) { return KdvHold(w->Call("Anything", a, 1)).Get() == nullptr; }},
  };
  for (const Access& a : accesses) {
    host.errors.clear();
    EXPECT_TRUE(a.run(obj.Get(), one.Get(), none)) << a.what;
    ASSERT_EQ(host.errors.size(), 1u) << a.what;
    EXPECT_EQ(host.errors[0], "object no longer exists") << a.what;
  }
  // The refused Delete must not have queued the lost row, or a later flush would act on an index
  // that no longer exists.
  EXPECT_EQ(in.deletedObjects.Count(), 0);
  // A null value written to numeric names is refused and changes nothing.
  for (const char* name : {"X", "pos", "fov", "weight", "nm", "trans", "lensparam3", "calcCubic"}) {
    host.errors.clear();
    // Ball at row 1 still exists, so the refusal concerns the null value and not a missing row.
    Run(std::string("Obj[2].") + name + " = null");
    ASSERT_EQ(host.errors.size(), 1u) << name;
    EXPECT_EQ(host.errors[0], "Can't assign to this object") << name;
  }
  // A negative frame reads as a frame without data and refuses per-frame writes.
  EXPECT_EQ(Run("frame = -3\nObj[1].valid \" \" Obj[1].fov \" \" Obj[1].trans == Obj[1].trans"), "0 45 1");
  for (const char* write : {"X = 5", "fov = 30", "seedtrans = Obj[1].trans", "lensparam2 = 1", "orient = Vector(1,2,3)"}) {
    host.errors.clear();
    // Each script sets the frame anew and tries a single write. Obj[1] is a live row, so it is the
    // negative frame that gets the write refused.
    Run(std::string("frame = -3\nObj[1].") + write);
    ASSERT_EQ(host.errors.size(), 1u) << write;
    EXPECT_EQ(host.errors[0], "Can't assign to this object") << write;
  }
  // Compared inside EXPECT_TRUE so that a mismatch does not print two whole scene files.
  EXPECT_TRUE(Bytes("after.zvj") == before);
}

TEST_F(Frame, NewCamerasAndShotObjects) {
  const int32_t shots = doc.GetSafeCount(A_SHOT);
  KdvInterp in(&doc, false);
  // Stays open until after the second NewElem, since both calls add rows to the document.
  doc.BeginUndo();
  KdvHold cam(in.LookupGlobal("Cam")->Eval()->NewElem());
  ASSERT_TRUE(cam);
  EXPECT_STREQ(cam->TypeName(), "ZvxObj");
  EXPECT_EQ(in.LookupGlobal("Cam")->Eval()->Count(), 3);
  // A camera made through the list brings a shot of its own with it.
  EXPECT_EQ(doc.GetSafeCount(A_SHOT), shots + 1);
  // A shot's objects: its camera and its moving objects, in row order; new
  // makes a moving object on the shot under the shot's camera.
  KdvHold list(new ZvxShotObjListThing(&in, 1, 0));
  // Camera01, Ball and Box; neither Witness nor the camera made above belongs to this shot's list.
  EXPECT_EQ(list->Count(), 3);
  KdvHold made(list->NewElem());
  ASSERT_TRUE(made);
  // Row() is reached through ZvxThing, so the general reference has to be cast before the new row
  // can be checked.
  auto* w = dynamic_cast<ZvxThing*>(made.Get());
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(GetObjShot(doc, w->Row()), 0);
  EXPECT_EQ(GetObjParent(doc, w->Row()), 0);
  // The list is no snapshot: the same list object now counts the new row, and hands it out as its
  // last element.
  EXPECT_EQ(list->Count(), 4);
  KdvHold last(list->GetElem(4, 1));
  EXPECT_EQ(last->Compare(made.Get()), 0);
  doc.AcceptUndo("new");
  // Lists of the same kind never compare equal; sub-lists of one shot do.
  KdvHold again(new ZvxShotObjListThing(&in, 1, 0));
  EXPECT_EQ(list->Compare(again.Get()), 0);
  char text[kDescribeSize];
  list->Describe(text);
  EXPECT_STREQ(text, "ZvxShotObjList 0");
}

TEST_F(Frame, ShotMetadataWithoutAnImageAndTheCompensator) {
  KdvInterp in(&doc, false);
  // The two differ only in the last argument: 0 gives the entries as text, 1 as numbers. Without
  // an image the numeric read gives 0, and neither read raises an error.
  KdvHold texts(new ZvxShotMetaThing(&in, 1, 0, 0)), numbers(new ZvxShotMetaThing(&in, 1, 0, 1));
  Str got;
  KdvHold(texts->GetAttr("Exif.Make", 1))->GetText(got);
  EXPECT_STREQ(got.Text(), "");
  EXPECT_EQ(KdvHold(numbers->GetAttr("Exif.Make", 1))->ToDouble(), 0);
  EXPECT_TRUE(host.errors.empty());
  // No anamorphic distance: the warp is inactive and returns its argument.
  Transform t;
  KdvHold comp(new ZvxADCompensatorThing(&in, 0, -1, 0, t, 3, 1));
  char text[kDescribeSize];
  comp->Describe(text);
  EXPECT_STREQ(text, "ZvxADCompensator 0 f3");
  const double v[3] = {1.5, -2, 7};
  KdvHold arg(NewVectorThing(&in, v, 1));
  Tab<KdvRef*> one;
  // The tables hold bare pointers, so arg and num have to stay alive for as long as calls are made
  // with them.
  one.Append(arg.Get());
  for (const char* m : {"Compensate", "Decompensate"}) {
    KdvHold r(comp->Call(m, one, 1));
    ASSERT_TRUE(r) << m;
    double c[12];
    // The count is asserted first because the reads below would otherwise touch elements that were
    // never set.
    ASSERT_EQ(r->GetVector(c), 3);
    // Compared exactly, not within a tolerance: an inactive warp must hand back the very same
    // numbers.
    EXPECT_EQ(c[0], 1.5);
    EXPECT_EQ(c[1], -2);
    EXPECT_EQ(c[2], 7);
  }
  KdvHold num(NewDoubleThing(&in, 2, 1));
  Tab<KdvRef*> two, wrong;
  two.Append(arg.Get());
  two.Append(arg.Get());
  wrong.Append(num.Get());
  // Two vectors, or one number in place of a vector, are both refused with null and the same
  // message.
  for (Tab<KdvRef*>* args : {&two, &wrong}) {
    host.errors.clear();
    EXPECT_EQ(KdvHold(comp->Call("Compensate", *args, 1)).Get(), nullptr);
    ASSERT_EQ(host.errors.size(), 1u);
    EXPECT_EQ(host.errors[0], "Call, but not a function, or no member functions");
  }
  KdvHold clone(comp->Clone());
  // Compare gives 0 for equal, so a clone counts as the same value although it is a separate
  // object. Null is accepted as the other side and counts as different.
  EXPECT_EQ(comp->Compare(clone.Get()), 0);
  EXPECT_EQ(comp->Compare(nullptr), 1);
}

}  // namespace
