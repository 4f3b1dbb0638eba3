// With the batch table's mesh forms installed (program and batch runs), the mesh code
// reads solved tracker positions from the tracker layer, so alignment through
// links finds its pairs.
#include <gtest/gtest.h>

#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "mesh/meshlink.h"
#include "mesh/testkit.h"
#include "scene/objtab.h"
#include "scenedb/rowattr.h"
#include "support/meshtableforms.h"
#include "mesh/meshalign.h"
#include "tracking/trkaxs.h"

namespace {

// Rotation of 90 degrees about Z, scale 2, then (1, 2, 3).
Vector Target(const Vector& p) { return Vector(-2 * p.y + 1, 2 * p.x + 2, 2 * p.z + 3); }

TEST(MeshHookTable, SolvedTrackerPositionsComeFromTheTrackerLayer) {
  meshtest::MeshScene s;
  InstallMeshTableForms();
  const std::vector<Vector> v = {Vector(0, 0, 0), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, 1)};
  const int32_t m = s.AddMesh(v, {});
  std::vector<int32_t> trk;
  s.Fill([&] {
    for (size_t i = 0; i < v.size(); ++i) {
      int32_t t = -1;
      Trk(s.doc).CreateTrk(t, s.camera);
      s.doc.SetVector(Target(v[i]), A_TRACKER, t, TRACKER_SOLVE);
      s.doc.SetInt(1, A_TRACKER, t, TRACKER_ISSOLVED);
      zv::SetMeshVLink(s.doc, m, static_cast<int32_t>(i), t);
      trk.push_back(t);
    }
    int32_t unsolved = -1;
    Trk(s.doc).CreateTrk(unsolved, s.camera);
    trk.push_back(unsolved);
  });
  Vector out;
  ASSERT_TRUE(CurrentObjHooks().TrkSolvedWorld(s.doc, trk[2], 0, out));
  EXPECT_EQ(out, Target(v[2]));
  EXPECT_FALSE(CurrentObjHooks().TrkSolvedWorld(s.doc, trk[4], 0, out));
  EXPECT_FALSE(CurrentObjHooks().TrkSolvedWorld(s.doc, 99, 0, out));
  EXPECT_FALSE(CurrentObjHooks().TrkSolvedWorld(s.doc, -1, 0, out));

  Str message;
  s.doc.BeginUndo();
  EXPECT_EQ(zv::AlignViaLinks(s.doc, m, 0, message, zv::kAlignUniform, -1), 1) << message.Text();
  s.doc.AcceptUndo("align");
  for (size_t i = 0; i < v.size(); ++i)
    EXPECT_LT((zv::GetMeshVtxWorld(s.doc, m, static_cast<int32_t>(i), 0) - Target(v[i])).Length(), 1e-9) << i;
  UninstallMeshTableForms();
}

}  // namespace
