// Texture extraction where the program meets it: "Update Textures now" runs
// every mesh that creates a texture as one undo step, and the solver's
// texture step recomputes them on its own thread.
#include "viewmodel/panels/texhooks.h"

#include <gtest/gtest.h>

#include <atomic>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "foundation/str.h"
#include "mesh/meshaxs.h"
#include "mesh/meshfile.h"
#include "mesh/meshtexture.h"
#include "shell/hooktable.h"
#include "solver/solverun.h"
#include "texture/texscene.h"

namespace {

using namespace textest;

struct TwoWalls : TexScene {
  int32_t a = -1, b = -1;
  TwoWalls() {
    a = AddPlane({Vector(-1, 0, -1), Vector(1, 0, 0), Vector(0, 0, 2), Smooth});
    b = AddPlane({Vector(0, 0, -1), Vector(1, 0, 0), Vector(0, 0, 2), Smooth}, 32);
    Shoot({{Vector(0, -3, 0), Vector(0, 0, 0)}, {Vector(0.1, -3, 0), Vector(0, 0, 0)}});
    Textured(a, 0, 0);
    Textured(b, 2, 3);
  }
};

TEST(TextureCommands, UpdateTexturesNowRunsEveryMeshAsOneStep) {
  InstallBatchHookTable();
  {
    TwoWalls s;
    ASSERT_TRUE(HasMenuHandler(IDM_EDIT_UPDTXTR));
    DoMenuCommand(s.doc, IDM_EDIT_UPDTXTR, 0);
    EXPECT_EQ(s.doc.GetLen(A_MESH, s.a, MESH_TXTR_DATA), 16 * 64 * 64);
    EXPECT_EQ(s.doc.GetLen(A_MESH, s.b, MESH_TXTR_DATA), 16 * 32 * 32);
    Str step;
    ASSERT_TRUE(s.doc.GetUndoText(step, 0));
    EXPECT_STREQ(step.Text(), "Compute textures");
    s.doc.UndoStep();
    EXPECT_EQ(s.doc.GetLen(A_MESH, s.a, MESH_TXTR_DATA), 0);
    EXPECT_EQ(s.doc.GetLen(A_MESH, s.b, MESH_TXTR_DATA), 0);
  }
  UninstallBatchHookTable();
  EXPECT_FALSE(HasMenuHandler(IDM_EDIT_UPDTXTR));
}

TEST(TextureCommands, TheSolversTextureStepRecomputesAndHonoursItsStopWord) {
  InstallBatchHookTable();
  {
    TwoWalls s;
    std::atomic<int32_t> stop{0};
    s.Fill([&] { EXPECT_TRUE(CurrentSolveStepHooks().ComputeTextures(s.doc, &stop)); });
    EXPECT_EQ(s.doc.GetLen(A_MESH, s.a, MESH_TXTR_DATA), 16 * 64 * 64);
    EXPECT_EQ(s.doc.GetLen(A_MESH, s.b, MESH_TXTR_DATA), 16 * 32 * 32);
    TwoWalls t;
    stop = 1;
    t.Fill([&] { EXPECT_FALSE(CurrentSolveStepHooks().ComputeTextures(t.doc, &stop)); });
    EXPECT_EQ(t.doc.GetLen(A_MESH, t.a, MESH_TXTR_DATA), 0);
  }
  UninstallBatchHookTable();
}

// Extraction in batch paints the mesh's strokes over the new alpha and
// writes its texture file, which the mesh readers' loading reads back.
TEST(TextureCommands, ExtractionPaintsStrokesAndWritesTheFile) {
  InstallBatchHookTable();
  {
    TwoWalls s;
    const std::string file = s.dir.File("wall.png");
    s.Fill([&] {
      s.doc.SetString(file.c_str(), A_MESH, s.a, MESH_TXTR_FNAME);
      // A full-strength lowering dab on the centre texel with a hard core.
      zv::BeginStroke(s.doc, s.a, -1.0, 0.05, 0.5, 1);
      zv::AddStrokePoint(s.doc, s.a, Point(0.5, 0.5));
    });
    DoMenuCommand(s.doc, IDM_EDIT_UPDTXTR, 0);
    ASSERT_EQ(s.doc.GetLen(A_MESH, s.a, MESH_TXTR_DATA), 16 * 64 * 64);
    std::vector<float> t(64 * 64 * 4);
    s.doc.GetValue(DT_TEXTURE, t.data(), 16 * 64 * 64, A_MESH, s.a, MESH_TXTR_DATA);
    // (63 * 0.5) rounds to texel 31 or 32: both lie in the core.
    EXPECT_EQ(t[4 * (32 * 64 + 32) + 3], 0.0f);
    EXPECT_EQ(t[4 * (31 * 64 + 31) + 3], 0.0f);
    EXPECT_GT(t[4 * (2 * 64 + 2) + 3], 0.0f);  // far from the dab
    s.doc.BeginUndo();
    s.doc.SetString(file.c_str(), A_MESH, s.b, MESH_TXTR_FNAME);
    EXPECT_TRUE(zv::CurrentMeshFileHooks().LoadMeshTextureFile(s.doc, s.b));
    EXPECT_EQ(s.doc.GetInt(A_MESH, s.b, MESH_TXTR_XRES), 64);
    EXPECT_GT(s.doc.GetLen(A_MESH, s.b, MESH_TXTR_COMPACT), 0);
    s.doc.AcceptUndo("Load");
  }
  UninstallBatchHookTable();
}

}  // namespace
