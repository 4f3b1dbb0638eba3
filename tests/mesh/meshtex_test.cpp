/*
 * Checks what a mesh keeps about its texture in the scene document: the keys that switch it on and
 * off over the frames, its data in either of two forms, its settings and their reset in parts, and
 * its brush strokes. Each test adds one mesh without geometry, makes its changes inside Fill and
 * reads the result back through accessors or straight from the attributes. The stroke headers and
 * the shared list of stroke points must stay in step.
 */
#include <gtest/gtest.h>

#include "mesh/meshaxs.h"
#include "mesh/testkit.h"
#include "scenedb/binkeys.h"

namespace {

using namespace meshtest;
using namespace zv;

TEST(MeshTexture, FrameEnables) {
  MeshScene s;
  const int32_t m = s.AddMesh({}, {});
  // A new mesh: frame 0 on, so every frame is on.
  for (int32_t f : {0, 1, 50, 100000}) EXPECT_TRUE(IsTextureFrameEnabled(s.doc, m, f)) << f;
  s.Fill([&] {
    RemoveTextureFrameKey(s.doc, m, 0, kEnaRemoveAll);
    // A key holds from its frame until the next one, and frames before the first key are off: 9 is
    // off, 10 to 19 are on, 20 is off again.
    SetTextureFrameEnable(s.doc, m, 10, true);
    SetTextureFrameEnable(s.doc, m, 20, false);
  });
  ASSERT_EQ(s.doc.GetCount(A_MESH, m, MESH_TXTR_ENA), 2);
  for (int32_t f = 0; f < 40; ++f) EXPECT_EQ(IsTextureFrameEnabled(s.doc, m, f), f >= 10 && f < 20) << f;
  // The search wants an exact frame. 15 is enabled but has no key of its own, so the answer is -1.
  EXPECT_EQ(FindTextureFrameKey(s.doc, m, 15), -1);
  EXPECT_EQ(FindTextureFrameKey(s.doc, m, 20), 1);
  EXPECT_EQ(FindTextureFrameKey(s.doc, m, 10), 0);
  s.Fill([&] { RemoveTextureFrameKey(s.doc, m, 0, kEnaRemoveAll); });
  EXPECT_FALSE(IsTextureFrameEnabled(s.doc, m, 12));
}

TEST(MeshTexture, HasTextureInEitherForm) {
  MeshScene s;
  const int32_t m = s.AddMesh({}, {});
  EXPECT_FALSE(MeshHasTexture(s.doc, m));
  const unsigned char px[4] = {1, 2, 3, 4};
  // No resolution is set, so the presence of data alone must count.
  s.Fill([&] { s.doc.SetValue(DT_TEXTURE, px, 4, A_MESH, m, MESH_TXTR_COMPACT); });
  EXPECT_TRUE(MeshHasTexture(s.doc, m));
  s.Fill([&] {
    // A null value of length 0 takes the compact form away, so that the next check rests on the
    // other form alone.
    s.doc.SetValue(DT_TEXTURE, nullptr, 0, A_MESH, m, MESH_TXTR_COMPACT);
    s.doc.SetValue(DT_TEXTURE, px, 4, A_MESH, m, MESH_TXTR_DATA);
  });
  EXPECT_TRUE(MeshHasTexture(s.doc, m));
  s.Fill([&] { ResetMeshTextureSettings(s.doc, m, 1); });
  EXPECT_FALSE(MeshHasTexture(s.doc, m));
}

TEST(MeshTexture, SettingsAndReset) {
  MeshScene s;
  const int32_t m = s.AddMesh({}, {});
  s.Fill([&] {
    SetMeshTextureFile(s.doc, m, "/t/a.png");
    SetMeshTextureCompression(s.doc, m, "zip");
    SetMeshIgnoreGarbage(s.doc, m, 1);
    SetMeshTiltLimit(s.doc, m, 0.3);
    // This is the scene's value, not the mesh's; the reset of part 1 copies it to the mesh, as
    // checked below.
    s.doc.SetVector(Vector(0.2, 2, 0.9), A_SCENE, SCENE_TXTR_ALTWEAK);
  });
  Str t;
  s.doc.GetString(t, A_MESH, m, MESH_TXTR_FNAME);
  EXPECT_STREQ(t.Text(), "/t/a.png");
  EXPECT_EQ(s.doc.GetLen(A_MESH, m, MESH_TXTR_CMPRS), 4);  // with its terminating zero
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_TXTR_GARMASK), 1);
  s.Fill([&] { ResetMeshTextureSettings(s.doc, m, 1); });
  s.doc.GetString(t, A_MESH, m, MESH_TXTR_FNAME);
  EXPECT_STREQ(t.Text(), "");
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_TXTR_GARMASK), 0);
  EXPECT_EQ(s.doc.GetDouble(A_MESH, m, MESH_TILTLIMIT), 0.3);  // part 2 only
  Vector w;
  s.doc.GetValue(DT_VEC, &w, 24, A_MESH, m, MESH_TXTR_ALTWEAK);
  EXPECT_EQ(w, Vector(0.2, 2, 0.9));
  s.Fill([&] { ResetMeshTextureSettings(s.doc, m, 2); });
  EXPECT_EQ(s.doc.GetDouble(A_MESH, m, MESH_TILTLIMIT), 0.1);
}

TEST(MeshTexture, Strokes) {
  MeshScene s;
  const int32_t m = s.AddMesh({}, {});
  const int32_t counts[3] = {5, 3, 4};
  s.Fill([&] {
    for (int32_t k = 0; k < 3; ++k) {
      // Returns the index of the new stroke. Points then go to the newest stroke, and adding one
      // returns that stroke's index.
      EXPECT_EQ(BeginStroke(s.doc, m, 0.5, 2.0, 0.25, 1), k);
      for (int32_t i = 0; i < counts[k]; ++i) EXPECT_EQ(AddStrokePoint(s.doc, m, Point(k, i)), k);
    }
  });
  EXPECT_EQ(NStrokes(s.doc, m), 3);
  s.Fill([&] { DeleteStroke(s.doc, m, 1); });
  ASSERT_EQ(NStrokes(s.doc, m), 2);
  EXPECT_EQ(GetStroke(s.doc, m, 0).start, 0);
  // Removing the middle stroke takes 3 of the 12 points away, so the last stroke's start moves
  // from 8 to 5.
  EXPECT_EQ(GetStroke(s.doc, m, 1).start, 5);
  EXPECT_EQ(GetStroke(s.doc, m, 1).cnt, 4);
  EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_STROKEPOS), 9);
  Point p;
  s.doc.GetValue(DT_POINT, &p, 16, A_MESH, m, MESH_STROKEPOS, 5);
  EXPECT_EQ(p, Point(2, 0));
  s.Fill([&] { BeginStroke(s.doc, m, 1, 1, 1, 0); });
  const StrokeHeader h = GetStroke(s.doc, m, 2);
  EXPECT_EQ(h.cnt, 0);
  // A stroke without points starts at the end of the point list.
  EXPECT_EQ(h.start, 9);
  EXPECT_EQ(h.dens, 1.0f);
  s.Fill([&] { ClearStrokes(s.doc, m); });
  EXPECT_EQ(NStrokes(s.doc, m), 0);
  EXPECT_EQ(s.doc.GetCount(A_MESH, m, MESH_STROKEPOS), 0);
}

}  // namespace
