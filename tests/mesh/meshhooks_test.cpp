/*
 * Checks how scene code and the mesh layer meet through replaceable hook objects. One test drives
 * real scene operations and looks at the meshes afterwards. Another builds the mesh forms over
 * hooks that write each call into a shared log, stacks a second set on the first, and compares the
 * log after every call. The last follows the addresses of the current hooks through nested
 * installs and uninstalls.
 */
#include "mesh/meshhooks.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "scene/delete.h"
#include "scene/objects.h"
#include "scene/objtab.h"
#include "support/meshforms.h"

namespace {

using namespace meshtest;
using namespace zv;

TEST(MeshHooks, SceneOperationsReachTheMeshLayer) {
  MeshScene s;  // installs the hooks
  const int32_t o = s.AddMoving();
  s.SetPose(o, 3, Vector(1, 2, 3), Vector(0.2, 0.4, 0.6));
  const int32_t a = s.AddMesh({Vector(1, 0, 0)}, {}, "a");
  const int32_t b = s.AddMesh({}, {}, "b");
  const int32_t c = s.AddMesh({}, {}, "c");
  s.Fill([&] {
    CurrentObjectHooks().SetMeshParent(s.doc, a, o);
    CurrentObjectHooks().SetMeshParent(s.doc, c, o);
    SetMeshLocked(s.doc, c, true);
    SetMeshTrans(s.doc, a, MakeXf(Vector(0.1, 0, 0), Vector(0, 0, 1)));
  });
  // Meshes a and c were given the parent o and b was not, so the object lists two.
  EXPECT_EQ(s.doc.GetCount(A_OBJECT, o, OBJ_MESHES), 2);
  Transform w;
  EXPECT_TRUE(CurrentObjHooks().MeshWorldTransform(s.doc, a, 3, w));
  EXPECT_EQ(w, GetMeshWTrans(s.doc, a, 3));
  // Only meshes 0 to 2 exist here, so index 17 has to be refused by the return value.
  EXPECT_FALSE(CurrentObjHooks().MeshWorldTransform(s.doc, 17, 3, w));
  int32_t copy = -1;
  s.Fill([&] { copy = CurrentObjectHooks().CloneMesh(s.doc, a); });
  // The clone goes behind meshes 0, 1 and 2 and so gets index 3. It keeps the parent of its
  // source, which raises the object's count from 2 to 3.
  EXPECT_EQ(copy, 3);
  EXPECT_EQ(GetMeshParent(s.doc, copy), o);
  EXPECT_EQ(s.doc.GetCount(A_OBJECT, o, OBJ_MESHES), 3);
  // Deleting the object deletes its meshes, the locked one too.
  int32_t del = o;
  s.Fill([&] { ASSERT_EQ(DeleteObject(s.doc, del), 1); });
  // Of the four meshes, a, c and the clone go with their parent. Mesh b had index 1 and moves down
  // to index 0, which is why its name is read there.
  ASSERT_EQ(NMesh(s.doc), 1);
  Str name;
  s.doc.GetString(name, A_MESH, 0, MESH_NAME);
  EXPECT_STREQ(name.Text(), "b");
  EXPECT_EQ(s.hooks.complaints, 0);
  (void)b;
}

// The hooks below the mesh forms: each call that reaches them is logged.
struct Log {
  // Names in the order the calls arrive. A call passed on twice leaves two entries, so comparing
  // the whole vector also checks the count.
  std::vector<std::string> calls;
};
struct ObjBelow final : ObjHooks {
  explicit ObjBelow(Log& l) : log(l) {}
  // The comma operator logs the name first and then yields the return value, which keeps each
  // override to one expression.
  bool ShowsSeedPath(const SceneDoc&) override { return log.calls.push_back("ShowsSeedPath"), true; }
  void UpdateObjZWTs(SceneDoc&, int32_t) override { log.calls.push_back("UpdateObjZWTs"); }
  // The odd value 2.5 is expected back by the caller, which shows that the result is handed up
  // along with the call.
  double ShotPaddedPlateWidth(const SceneDoc&, int32_t) override {
    return log.calls.push_back("ShotPaddedPlateWidth"), 2.5;
  }
  bool TrkSolvedWorld(const SceneDoc&, int32_t, int32_t, Vector&) override {
    return log.calls.push_back("TrkSolvedWorld"), true;
  }
  // Returns true on purpose: the mesh form has to answer false for a mesh that does not exist, so
  // a call wrongly passed down shows in the result as well as in the log.
  bool MeshWorldTransform(const SceneDoc&, int32_t, int32_t, Transform&) override {
    return log.calls.push_back("MeshWorldTransform"), true;
  }
  // Held by reference, so the log has to outlive the hooks that write to it.
  Log& log;
};
struct ObjectBelow final : ObjectHooks {
  explicit ObjectBelow(Log& l) : log(l) {}
  void ApplyBlipLinkDefaults(SceneDoc&, int32_t) override { log.calls.push_back("ApplyBlipLinkDefaults"); }
  int32_t NewSpline(SceneDoc&, int32_t, int32_t) override { return log.calls.push_back("NewSpline"), 5; }
  // Returns 5, while the test expects -1 from the mesh form, so the two answers cannot be
  // confused.
  int32_t CloneMesh(SceneDoc&, int32_t) override { return log.calls.push_back("CloneMesh"), 5; }
  void SetMeshParent(SceneDoc&, int32_t, int32_t) override { log.calls.push_back("SetMeshParent"); }
  Log& log;
};
struct DeleteBelow final : DeleteHooks {
  explicit DeleteBelow(Log& l) : log(l) {}
  void RemoveTrackerFromPhases(SceneDoc&, int32_t) override { log.calls.push_back("RemoveTrackerFromPhases"); }
  void RemoveObjectFromPhases(SceneDoc&, int32_t) override { log.calls.push_back("RemoveObjectFromPhases"); }
  void RemoveShotFromPhases(SceneDoc&, int32_t) override { log.calls.push_back("RemoveShotFromPhases"); }
  void DeleteMesh(SceneDoc&, int32_t) override { log.calls.push_back("DeleteMesh"); }
  void DeleteSpline(SceneDoc&, int32_t) override { log.calls.push_back("DeleteSpline"); }
  Log& log;
};

// Every call the mesh forms do not answer reaches the hooks they were made
// over, once, also through a second set made over the first (as a test's
// install over the table's row); the mesh calls stay with the mesh layer.
TEST(MeshHooks, FormsPassTheOtherCallsToTheHooksTheyHold) {
  MeshScene s;
  Log log;
  ObjBelow obj(log);
  ObjectBelow object(log);
  DeleteBelow del(log);
  MeshForms lower = MakeMeshForms(obj, object, del);
  // A call on upper crosses two sets of forms before it reaches the logging hooks. Because lower
  // is declared first, it is destroyed after upper.
  MeshForms upper = MakeMeshForms(*lower.obj, *lower.object, *lower.del);
  SceneDoc& d = s.doc;
  const struct {
    const char* passed;  // what reaches the hooks below ("" when the mesh form answers)
    // The forms are a parameter, so the same table runs against both sets.
    std::function<void(MeshForms&)> call;
  } cases[] = {
      {"ShowsSeedPath", [&](MeshForms& f) { EXPECT_TRUE(f.obj->ShowsSeedPath(d)); }},
      {"UpdateObjZWTs", [&](MeshForms& f) { f.obj->UpdateObjZWTs(d, 0); }},
      {"ShotPaddedPlateWidth", [&](MeshForms& f) { EXPECT_EQ(f.obj->ShotPaddedPlateWidth(d, 0), 2.5); }},
      {"TrkSolvedWorld", [&](MeshForms& f) {
         Vector v;
         EXPECT_TRUE(f.obj->TrkSolvedWorld(d, 0, 0, v));
       }},
      {"", [&](MeshForms& f) {
         Transform t;
         EXPECT_FALSE(f.obj->MeshWorldTransform(d, 17, 0, t));
       }},
      {"ApplyBlipLinkDefaults", [&](MeshForms& f) { f.object->ApplyBlipLinkDefaults(d, 0); }},
      {"NewSpline", [&](MeshForms& f) { EXPECT_EQ(f.object->NewSpline(d, 0, 1), 5); }},
      {"", [&](MeshForms& f) { EXPECT_EQ(f.object->CloneMesh(d, 17), -1); }},
      {"RemoveTrackerFromPhases", [&](MeshForms& f) { f.del->RemoveTrackerFromPhases(d, 0); }},
      {"RemoveObjectFromPhases", [&](MeshForms& f) { f.del->RemoveObjectFromPhases(d, 0); }},
      {"RemoveShotFromPhases", [&](MeshForms& f) { f.del->RemoveShotFromPhases(d, 0); }},
      {"", [&](MeshForms& f) { f.del->DeleteMesh(d, 17); }},
      {"DeleteSpline", [&](MeshForms& f) { f.del->DeleteSpline(d, 0); }},
  };
  for (MeshForms* f : {&lower, &upper})
    for (const auto& c : cases) {
      // Emptied before each call, so the comparison sees the names from this case alone.
      log.calls.clear();
      c.call(*f);
      // An empty name becomes an empty list, not a list holding one empty string. For the mesh
      // calls any entry at all is therefore a failure.
      const std::vector<std::string> want = *c.passed ? std::vector<std::string>{c.passed} : std::vector<std::string>{};
      EXPECT_EQ(log.calls, want) << (f == &upper ? "upper " : "lower ") << c.passed;
    }
}

TEST(MeshHooks, InstallsNestAndRestore) {
  // Addresses are kept because the test is about which object is current, not about how it
  // behaves.
  ObjHooks* obj = &CurrentObjHooks();
  ObjectHooks* object = &CurrentObjectHooks();
  DeleteHooks* del = &CurrentDeleteHooks();
  InstallMeshForms();
  ObjHooks* mine = &CurrentObjHooks();
  EXPECT_NE(mine, obj);
  EXPECT_NE(&CurrentObjectHooks(), object);
  EXPECT_NE(&CurrentDeleteHooks(), del);
  // A second install has to leave the same object current instead of stacking a new one.
  InstallMeshForms();
  EXPECT_EQ(&CurrentObjHooks(), mine);
  // Two installs need two uninstalls: after the first one the mesh hooks must still be current,
  // and the second brings back all three earlier hooks.
  UninstallMeshForms();
  EXPECT_EQ(&CurrentObjHooks(), mine);
  UninstallMeshForms();
  EXPECT_EQ(&CurrentObjHooks(), obj);
  EXPECT_EQ(&CurrentObjectHooks(), object);
  EXPECT_EQ(&CurrentDeleteHooks(), del);
}

}  // namespace
