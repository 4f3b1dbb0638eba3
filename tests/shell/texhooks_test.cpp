// Texture extraction where the program meets it: "Update Textures now" runs
// every mesh that creates a texture as one undo step, and the solver's
// texture step recomputes them on its own thread.
#include "shell/texhooks.h"

#include <gtest/gtest.h>

#include <atomic>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "foundation/str.h"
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

}  // namespace
