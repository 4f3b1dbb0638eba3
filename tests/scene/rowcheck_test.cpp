// Opening scenes whose records contradict each other: shot ranges past the
// shot's frames, mesh faces naming vertices the mesh lacks, vertices that are
// no numbers, short normal lists, phase inputs that close a cycle. Each is
// repaired with a line in the error log naming the row, or the scene refused
// with the row named.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "numeric/xform.h"
#include "scene/docopen.h"
#include "scene/doc.h"
#include "scene/meshrow.h"
#include "scene/testkit.h"
#include "scenedb/iosvc.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "scenedb/testkit.h"
#include "support/testpaths.h"

namespace {

const std::string kFinds = SourceDir() + "/tests/fuzz/regress/scenetab/";

class RowCheckTest : public DocTest {
 protected:
  // A new scene, changed by edit without undo, saved under name.
  std::string Write(const char* name, const std::function<void(SceneDoc&)>& edit) {
    SceneDoc src;
    MakeScene(src);
    Unrecorded(src, [&] { edit(src); });
    const std::string path = File(name);
    EXPECT_EQ(WriteScene(src, path.c_str()), 1);
    return path;
  }
  // Opens path into a fresh document; answers whether it opened.
  bool Open(SceneDoc& doc, const std::string& path) {
    hooks.logged.clear();
    ui.boxes.clear();
    return OpenScene(doc, path.c_str(), false) == 1;
  }
  std::string Refusal() const { return ui.boxes.empty() ? std::string() : ui.boxes.back().text; }
};

// A mesh row of every default attribute, with the given vertices and faces.
void AddMesh(SceneDoc& d, const std::vector<Vector>& vtx, const std::vector<MeshFace>& faces, int32_t normals) {
  if (d.GetSafeType(A_MESH) != DT_NOD) d.MakeNode(A_MESH);
  const int32_t m = d.GetCount(A_MESH);
  d.MakeNode(A_MESH, m);
  CompleteMeshAttrs(d, m, 0, MESH_ATTR_COUNT - 1);
  for (size_t i = 0; i < vtx.size(); ++i) d.SetValue(DT_VEC, &vtx[i], 24, A_MESH, m, MESH_VTX, static_cast<int32_t>(i));
  for (size_t i = 0; i < faces.size(); ++i)
    d.SetValue(DT_FACE, &faces[i], 16, A_MESH, m, MESH_FACE, static_cast<int32_t>(i));
  const Vector up(0, 0, 1);
  for (int32_t i = 0; i < normals; ++i) d.SetValue(DT_VEC, &up, 24, A_MESH, m, MESH_NORMAL, i);
}

// Phase rows with identities 100 + row, input pin p of row r fed by the row
// in feeds[r][p] (-1 unconnected).
void AddPhases(SceneDoc& d, const std::vector<std::vector<int32_t>>& feeds) {
  if (d.GetSafeType(A_PHASE) != DT_NOD) d.MakeNode(A_PHASE);
  for (size_t r = 0; r < feeds.size(); ++r) {
    const int32_t row = static_cast<int32_t>(r);
    d.MakeNode(A_PHASE, row);
    d.SetString("phase", A_PHASE, row, PHASE_NAME);
    d.SetInt(1, A_PHASE, row, PHASE_KIND);
    d.SetLongId(100 + row, A_PHASE, row, PHASE_RUID);
    d.SetInt(1, A_PHASE, row, PHASE_SOLVED);
    d.MakeNode(A_PHASE, row, PHASE_INPUTS);
    for (size_t p = 0; p < feeds[r].size(); ++p)
      d.SetLongId(feeds[r][p] < 0 ? 0 : 100 + feeds[r][p], A_PHASE, row, PHASE_INPUTS, static_cast<int32_t>(p));
  }
}

int64_t Pin(const SceneDb& d, int32_t row, int32_t pin) { return d.GetLongId(A_PHASE, row, PHASE_INPUTS, pin); }

const std::vector<Vector> kTri = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};

TEST_F(RowCheckTest, ShotRangeIsHeldToItsFrames) {
  const struct {
    const char* what;
    int32_t frames, interlace, start, end;
    int32_t wantStart, wantEnd;
    std::vector<std::string> log;
  } cases[] = {
      {"inside", 12, 0, 2, 11, 2, 11, {}},
      {"end far past",
       12,
       0,
       0,
       2000000000,
       0,
       11,
       {"Shot row 0: its range ends at frame 2000000000 but it has 12 frames; the range now ends at frame 11."}},
      {"end at the largest int", 12, 0, 0, INT_MAX, 0, 11,
       {"Shot row 0: its range ends at frame 2147483647 but it has 12 frames; the range now ends at frame 11."}},
      // Interlaced: two fields per image.
      {"fields", 12, 1, 0, 23, 0, 23, {}},
      {"past the fields", 12, 2, 0, 24, 0, 23,
       {"Shot row 0: its range ends at frame 24 but it has 24 frames; the range now ends at frame 23."}},
      {"start before 0", 12, 0, -5, 11, 0, 11,
       {"Shot row 0: its range starts at frame -5 outside its 12 frames; it now starts at frame 0."}},
      {"start and end past", 12, 0, 1000, 2000, 11, 11,
       {"Shot row 0: its range ends at frame 2000 but it has 12 frames; the range now ends at frame 11.",
        "Shot row 0: its range starts at frame 1000 outside its 12 frames; it now starts at frame 11."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("shot.zvj", [&](SceneDoc& d) {
      d.SetInt(c.frames, A_SHOT, 0, SHOT_FRAMECNT);
      d.SetInt(c.interlace, A_SHOT, 0, SHOT_INTLC);
      d.SetInt(c.start, A_SHOT, 0, SHOT_START);
      d.SetInt(c.end, A_SHOT, 0, SHOT_END);
    });
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_START), c.wantStart);
    EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_END), c.wantEnd);
    EXPECT_EQ(hooks.logged, c.log);
    EXPECT_EQ(doc.changed, 0);
  }
}

TEST_F(RowCheckTest, MeshFacesNamingMissingVerticesAndNonFiniteVerticesRefuseTheScene) {
  const double nan = std::nan("");
  const struct {
    const char* what;
    std::vector<Vector> vtx;
    std::vector<MeshFace> faces;
    std::string reason;  // empty: opens
  } cases[] = {
      {"sound", kTri, {MeshFace{7, {0, 1, 2}}}, ""},
      {"vertex -1", kTri, {MeshFace{7, {0, 1, 2}}, MeshFace{7, {0, -1, 2}}},
       "face 1 of mesh row 0 names vertex -1, but the mesh has 3 vertices"},
      {"vertex 2^30", kTri, {MeshFace{7, {1 << 30, 1, 2}}},
       "face 0 of mesh row 0 names vertex 1073741824, but the mesh has 3 vertices"},
      {"vertex 2^31-1", kTri, {MeshFace{7, {0, 1, INT_MAX}}},
       "face 0 of mesh row 0 names vertex 2147483647, but the mesh has 3 vertices"},
      {"vertex -2^31", kTri, {MeshFace{7, {0, INT_MIN, 2}}},
       "face 0 of mesh row 0 names vertex -2147483648, but the mesh has 3 vertices"},
      {"vertex = count", kTri, {MeshFace{7, {0, 1, 3}}}, "face 0 of mesh row 0 names vertex 3, but the mesh has 3 vertices"},
      {"NaN vertex", {{0, 0, 0}, {1, nan, 0}, {0, 1, 0}}, {MeshFace{7, {0, 1, 2}}},
       "vertex 1 of mesh row 0 is not a finite position (1, nan, 0)"},
      {"infinite vertex", {{0, 0, 0}, {1, 0, 0}, {0, 1, -HUGE_VAL}}, {}, "vertex 2 of mesh row 0 is not a finite position (0, 1, -inf)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("mesh.zvj", [&](SceneDoc& d) { AddMesh(d, c.vtx, c.faces, 3); });
    SceneDoc doc;
    MakeScene(doc);
    doc.changed = 0;
    const std::string before = Dump(doc);
    const bool opened = Open(doc, path);
    EXPECT_EQ(opened, c.reason.empty()) << Refusal();
    if (opened) {
      EXPECT_TRUE(hooks.logged.empty());
      continue;
    }
    EXPECT_EQ(Dump(doc), before);
    EXPECT_EQ(Refusal(), "Could not open the scene file " + path + "\rError: " + c.reason);
    ASSERT_FALSE(hooks.logged.empty());
    EXPECT_EQ(hooks.logged.back(), "Could not open the scene file " + path + ": " + c.reason);
  }
}

TEST_F(RowCheckTest, ShortNormalListsAreDropped) {
  const struct {
    int32_t normals;
    int32_t want;
    std::vector<std::string> log;
  } cases[] = {
      {3, 3, {}},
      {0, 0, {}},
      {2, 0, {"Mesh row 0: it has 2 normals for 3 vertices; they are dropped."}},
      {1, 0, {"Mesh row 0: it has 1 normals for 3 vertices; they are dropped."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.normals);
    const std::string path =
        Write("normals.zvj", [&](SceneDoc& d) { AddMesh(d, kTri, {MeshFace{7, {0, 1, 2}}}, c.normals); });
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    EXPECT_EQ(doc.GetCount(A_MESH, 0, MESH_NORMAL), c.want);
    EXPECT_EQ(doc.GetCount(A_MESH, 0, MESH_VTX), 3);
    EXPECT_EQ(hooks.logged, c.log);
  }
}

TEST_F(RowCheckTest, TextureShotsTheSceneLacksBecomeNone) {
  const struct {
    int32_t shot, want;
    std::vector<std::string> log;
  } cases[] = {
      {-1, -1, {}},
      {0, 0, {}},
      {1, -1, {"Mesh row 0: its texture shot 1 is not a shot of the scene, which has 1; it now has none."}},
      {77, -1, {"Mesh row 0: its texture shot 77 is not a shot of the scene, which has 1; it now has none."}},
      {-2, -1, {"Mesh row 0: its texture shot -2 is not a shot of the scene, which has 1; it now has none."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shot);
    const std::string path = Write("texshot.zvj", [&](SceneDoc& d) {
      AddMesh(d, kTri, {MeshFace{7, {0, 1, 2}}}, 3);
      d.SetInt(c.shot, A_MESH, 0, MESH_TXTR_SHOT);
    });
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    ASSERT_EQ(doc.GetCount(A_SHOT), 1);
    EXPECT_EQ(doc.GetInt(A_MESH, 0, MESH_TXTR_SHOT), c.want);
    EXPECT_EQ(hooks.logged, c.log);
  }
}

TEST_F(RowCheckTest, PhaseInputsClosingACycleAreUnconnected) {
  const struct {
    const char* what;
    std::vector<std::vector<int32_t>> feeds;
    std::vector<std::vector<int32_t>> want;
    std::vector<std::string> log;
  } cases[] = {
      {"a chain", {{-1}, {0}, {1, 0}}, {{-1}, {0}, {1, 0}}, {}},
      {"fed by itself", {{-1}, {1, 0}}, {{-1}, {-1, 0}}, {"Phase row 1: input 0 is fed by the phase itself; left unconnected."}},
      {"two in a ring", {{1}, {0}}, {{1}, {-1}}, {"Phase row 1: input 0, from phase row 0, closes a cycle; left unconnected."}},
      {"a ring of three beside a chain",
       {{-1}, {3}, {1}, {2, 0}},
       {{-1}, {3}, {-1}, {2, 0}},
       {"Phase row 2: input 0, from phase row 1, closes a cycle; left unconnected."}},
      {"two rings", {{0}, {2}, {1}}, {{-1}, {2}, {-1}},
       {"Phase row 0: input 0 is fed by the phase itself; left unconnected.",
        "Phase row 2: input 0, from phase row 1, closes a cycle; left unconnected."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Write("phases.zvj", [&](SceneDoc& d) { AddPhases(d, c.feeds); });
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    for (size_t r = 0; r < c.want.size(); ++r)
      for (size_t p = 0; p < c.want[r].size(); ++p)
        EXPECT_EQ(Pin(doc, static_cast<int32_t>(r), static_cast<int32_t>(p)), c.want[r][p] < 0 ? 0 : 100 + c.want[r][p])
            << r << " " << p;
    EXPECT_EQ(hooks.logged, c.log);
  }
}

// The scenes the fuzzing found, each with the message the user meets.
TEST_F(RowCheckTest, FoundScenesAreRepairedOrRefused) {
  {
    // A shot of 12 images claiming frames up to 2,000,000,000.
    const std::string path = std::string(kFinds) + "scene_shotend_2e9.zvj";
    SceneDb raw;
    ASSERT_TRUE(ReadScene(raw, path.c_str()));
    ASSERT_EQ(raw.GetInt(A_SHOT, 0, SHOT_END), 2000000000);
    ASSERT_EQ(raw.GetInt(A_SHOT, 0, SHOT_FRAMECNT), 12);
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    EXPECT_EQ(doc.GetInt(A_SHOT, 0, SHOT_END), 11);
    ASSERT_FALSE(hooks.logged.empty());
    EXPECT_EQ(hooks.logged[0],
              "Shot row 0: its range ends at frame 2000000000 but it has 12 frames; the range now ends at frame 11.");
  }
  {
    // A mesh face naming vertex -1: the face is found in the file as read.
    const std::string path = std::string(kFinds) + "scene_face_vertex_-1.zvj";
    SceneDb raw;
    ASSERT_TRUE(ReadScene(raw, path.c_str()));
    int32_t mesh = -1, face = -1;
    for (int32_t m = 0; m < raw.GetSafeCount(A_MESH) && face < 0; ++m)
      for (int32_t f = 0; f < raw.GetSafeCount(A_MESH, m, MESH_FACE) && face < 0; ++f) {
        MeshFace mf;
        raw.GetValue(DT_FACE, &mf, 16, A_MESH, m, MESH_FACE, f);
        for (int32_t v : mf.v)
          if (v == -1) mesh = m, face = f;
      }
    ASSERT_GE(face, 0);
    const int32_t nv = raw.GetCount(A_MESH, mesh, MESH_VTX);
    SceneDoc doc;
    EXPECT_FALSE(Open(doc, path));
    EXPECT_EQ(Refusal(), "Could not open the scene file " + path + "\rError: face " + std::to_string(face) +
                             " of mesh row " + std::to_string(mesh) + " names vertex -1, but the mesh has " +
                             std::to_string(nv) + " vertices");
  }
  {
    // A mesh textured from shot 77 of a one-shot scene: opened with none, and
    // the mesh's channel range reads only shots there are.
    const std::string path = std::string(kFinds) + "scene_texture_shot_77.zvj";
    SceneDb raw;
    ASSERT_TRUE(ReadScene(raw, path.c_str()));
    int32_t mesh = -1;
    for (int32_t m = 0; m < raw.GetSafeCount(A_MESH) && mesh < 0; ++m)
      if (raw.GetSafeType(A_MESH, m, MESH_TXTR_SHOT) == DT_INT && raw.GetInt(A_MESH, m, MESH_TXTR_SHOT) == 77) mesh = m;
    ASSERT_GE(mesh, 0);
    const int32_t shots = raw.GetSafeCount(A_SHOT);
    ASSERT_LT(shots, 77);
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    EXPECT_EQ(doc.GetInt(A_MESH, mesh, MESH_TXTR_SHOT), -1);
    ASSERT_EQ(hooks.logged.size(), 1u);
    EXPECT_EQ(hooks.logged[0], "Mesh row " + std::to_string(mesh) +
                                   ": its texture shot 77 is not a shot of the scene, which has " +
                                   std::to_string(shots) + "; it now has none.");
  }
  {
    // A phase graph with a cycle: opened with the closing input unconnected.
    const std::string path = std::string(kFinds) + "scene_phase_cycle.zvj";
    SceneDoc doc;
    ASSERT_TRUE(Open(doc, path)) << Refusal();
    ASSERT_FALSE(hooks.logged.empty());
    EXPECT_NE(hooks.logged[0].find("closes a cycle; left unconnected."), std::string::npos) << hooks.logged[0];
    EXPECT_EQ(hooks.logged[0].rfind("Phase row ", 0), 0u) << hooks.logged[0];
    // No row reaches itself any more.
    const int32_t rows = doc.GetCount(A_PHASE);
    for (int32_t r = 0; r < rows; ++r) {
      std::vector<int32_t> todo{r};
      std::vector<bool> seen(static_cast<size_t>(rows), false);
      while (!todo.empty()) {
        const int32_t at = todo.back();
        todo.pop_back();
        for (int32_t p = 0; p < doc.GetSafeCount(A_PHASE, at, PHASE_INPUTS); ++p) {
          const int64_t id = Pin(doc, at, p);
          for (int32_t q = 0; q < rows; ++q)
            if (id != 0 && doc.GetLongId(A_PHASE, q, PHASE_RUID) == id) {
              ASSERT_NE(q, r) << "row " << r << " feeds itself";
              if (!seen[static_cast<size_t>(q)]) seen[static_cast<size_t>(q)] = true, todo.push_back(q);
            }
        }
      }
    }
  }
}

}  // namespace
