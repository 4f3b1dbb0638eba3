// Every editing operation records its changes in the caller's undo group:
// undo gives back the scene file as it was, redo the file as it was after.
#include <gtest/gtest.h>

#include <functional>

#include "mesh/meshedit.h"
#include "mesh/meshprim.h"
#include "testkit.h"

using meshtest::MeshScene;

namespace {

// Each operation gets a scene of its own, so nothing one leaves behind reaches the next. The
// comparison covers the whole saved file, not only the mesh, so a stray change to any saved
// attribute shows too.
TEST(MeshUndo, EveryOperationUndoesAndRedoesToTheSameFile) {
  struct Op {
    const char* name;
    std::function<void(SceneDoc&, int32_t)> run;
  };
  // A right-handed frame whose origin is at y = -10 and whose third axis points away from the
  // world origin. Only the triangulate and repair operations take it.
  Transform view;
  view.SetRow(0, Vector(1, 0, 0));
  view.SetRow(1, Vector(0, 0, 1));
  view.SetRow(2, Vector(0, -1, 0));
  view.SetRow(3, Vector(0, -10, 0));
  const Op ops[] = {
      {"subdivide edges", [](SceneDoc& d, int32_t m) { zv::SubdivideEdges(d, m); }},
      {"subdivide facets", [](SceneDoc& d, int32_t m) { zv::SubdivideFacets(d, m); }},
      {"triangulate", [&](SceneDoc& d, int32_t m) { zv::TriangulateMesh(d, m, 0, view); }},
      {"remove and repair", [&](SceneDoc& d, int32_t m) { zv::RemoveAndRepair(d, m, 0, view); }},
      {"delete selected vertices", [](SceneDoc& d, int32_t m) { zv::DeleteSelectedVertices(d, m); }},
      {"delete unused vertices", [](SceneDoc& d, int32_t m) { zv::DeleteUnusedVertices(d, m); }},
      {"delete selected faces", [](SceneDoc& d, int32_t m) { zv::DeleteSelectedFaces(d, m); }},
      {"delete one vertex", [](SceneDoc& d, int32_t m) { zv::DeleteMeshVertex(d, m, 3); }},
      {"regenerate as a cone", [](SceneDoc& d, int32_t m) { zv::RegenerateMesh(d, m, 5, true); }},
      {"load the teapot", [](SceneDoc& d, int32_t m) { zv::LoadBuiltinMesh(d, m, 7); }},
  };
  for (const Op& op : ops) {
    SCOPED_TRACE(op.name);
    MeshScene s;
    int32_t m = -1;
    // Fill makes these edits unrecorded, so the single undo step below has only the operation's
    // own group to take back.
    s.Fill([&] {
      m = zv::NewMesh(s.doc);
      zv::RegenerateMesh(s.doc, m, 3, true);
      // An index equal to the current count appends, so this must follow the regeneration. The
      // stray vertex gives the unused-vertex deletion something to remove.
      zv::SetMeshVtx(s.doc, m, zv::NMeshVtx(s.doc, m), Vector(5, 5, 5));  // used by no face
      for (int32_t v = 30; v < 60; ++v) zv::SelectMeshVtx(s.doc, m, v, true);
      for (int32_t f = 40; f < 50; ++f) zv::SelectMeshFace(s.doc, m, f, true);
    });
    const std::string before = s.Bytes();
    s.doc.BeginUndo();
    op.run(s.doc, m);
    s.doc.AcceptUndo(op.name);
    const std::string after = s.Bytes();
    // Without this check an operation that did nothing would pass both comparisons below.
    EXPECT_TRUE(after != before);
    s.doc.UndoStep();
    EXPECT_TRUE(s.Bytes() == before);
    s.doc.RedoStep();
    EXPECT_TRUE(s.Bytes() == after);
  }
}

}  // namespace
