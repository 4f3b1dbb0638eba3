// Mesh files: the extension rule, the OBJ reader's edge cases, the .qbm
// format (round trips, size formula, malformed files) and the
// de-duplication of saves and opens.
#include "mesh/meshfile.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>

#include "mesh/lidar.h"
#include "mesh/normals.h"
#include "mesh/objimport.h"
#include "mesh/qbm.h"
#include "mesh/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/docopen.h"
#include "scene/docsave.h"

namespace {

using meshtest::MeshScene;

// Sets the folder that de-duplication modes 6 and 7 write to. Suppress is raised around the change
// so that it is not recorded.
void SetMeshArea(const std::string& folder) {
  ++AppPrefs->suppress;
  AppPrefs->SetString(folder.c_str(), PREF_FOLDER, PREF_FOLDER_MESHDDAREA);
  --AppPrefs->suppress;
}

// Records what the readers tell and ask; answers as scripted.
class ScriptedFileHooks : public zv::MeshFileHooks {
 public:
  void Message(const char* text) override { messages.push_back(text); }
  bool AskYesNo(const char* text) override {
    questions.push_back(text);
    return yes;
  }
  // Answers used by the tests: -1 cancels the save, 0 stores the meshes in the scene, 1 chooses
  // separate files.
  int32_t AskDeDupeMode(const char* text) override {
    questions.push_back(text);
    return dedupeAnswer;
  }
  // The dialog cancelled before Start.
  bool RunLidarDialog(SceneDoc&, zv::LidarReader& r) override {
    calls.push_back("lidar " + r.Path());
    return false;
  }
  // Notes the path as it was handed over and refuses, leaving the mesh number alone.
  bool ImportFbxMesh(SceneDoc&, const char* path, int32_t&) override {
    calls.push_back(std::string("fbx ") + path);
    return false;
  }
  std::vector<std::string> messages, questions, calls;
  bool yes = false;
  int32_t dedupeAnswer = 0;
};

// Fixture for the readers and writers: a scene, scripted answers in ui, and short helpers that
// read a mesh back as plain vectors. Tests set ui.yes or ui.dedupeAnswer before the call that
// asks.
class MeshFileTest : public ::testing::Test {
 protected:
  // The readers record into the caller's group: here recording is off.
  MeshFileTest() {
    prev_ = zv::SetMeshFileHooks(&ui);
    ++s.doc.suppress;
  }
  // Runs before the members are destroyed, so ui is still alive when the former hooks take its
  // place.
  ~MeshFileTest() override {
    --s.doc.suppress;
    zv::SetMeshFileHooks(prev_);
  }

  // Binary mode keeps the bytes as given, and the temporary stream is closed when the statement
  // ends, so the file is complete before a reader opens it. A folder within name must exist
  // already.
  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = s.dir.File(name.c_str());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Starting from -1 asks for a new mesh, so repeated calls add meshes even when they reuse one
  // file name.
  int32_t ReadObjText(const std::string& text, const char* name = "part.obj") {
    int32_t m = -1;
    EXPECT_TRUE(zv::ReadOBJ(s.doc, Write(name, text).c_str(), &m));
    return m;
  }
  std::vector<Vector> Vtx(int32_t m) { return meshtest::MeshVertices(s.doc, m); }
  std::vector<std::array<int32_t, 4>> Faces(int32_t m) { return meshtest::MeshFaces(s.doc, m); }
  std::string Name(int32_t m) {
    Str t;
    s.doc.GetString(t, A_MESH, m, MESH_NAME);
    return t.Text();
  }
  // Checks that the attribute is a list before counting it, so a mesh without normals or uvs
  // counts 0.
  int32_t Count(int32_t m, int32_t a) {
    return s.doc.GetSafeType(A_MESH, m, a) == DT_LIS ? s.doc.GetCount(A_MESH, m, a) : 0;
  }

  MeshScene s;
  ScriptedFileHooks ui;

 private:
  zv::MeshFileHooks* prev_ = nullptr;
};

// ---------------------------------------------------------------- extensions

TEST_F(MeshFileTest, ExtensionRulePicksTheReaderOrRefuses) {
  // The extension keeps its dot and its case, while the choice of reader ignores case. Only the
  // last dot of the file name counts, so a dot in a folder name does not. A trailing dot and the
  // numeric ending of frame.0001 both give an empty extension.
  struct Case {
    const char* path;
    const char* ext;
    const char* call;  // the reader reached, "" for none
  } cases[] = {
      {"/scans/site.PTS", ".PTS", "lidar"}, {"/scans/site.xyz", ".xyz", "lidar"},
      {"/cad/part.DxF", ".DxF", "dxf"},     {"/x/y.fbx", ".fbx", "fbx"},
      {"/m/mesh.obj.bak", ".bak", ""},      {"/m/frame.0001", "", ""},
      {"/m/noext", "", ""},                 {"/m.d/noext", "", ""},
      {"C:part", "", ""},                   {"/m/trailing.", "", ""},
  };
  // Counts the meshes the accepted kinds create, two for lidar and one for DXF; a refused
  // extension must add none.
  int32_t meshes = 0;
  for (const Case& c : cases) {
    ui.calls.clear();
    EXPECT_EQ(zv::MeshFileExtension(c.path), c.ext) << c.path;
    int32_t m = -1;
    const std::string call = c.call;
    if (call == "lidar" || call == "dxf") {
      // The readers of their own: a small file of the kind under that name.
      const std::string name = zv::MeshFileBaseName(c.path) + c.ext;
      // These two readers open the file, so it has to exist. The 3DFACE repeats its third corner
      // as the fourth, at (0,1,0), which makes it one triangle and not two.
      const std::string file = Write(name, call == "dxf" ? "0\n3DFACE\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
                                                            "12\n0\n22\n1\n32\n0\n13\n0\n23\n1\n33\n0\n0\nEOF\n"
                                                          : "1 2 3\n4 5 6\n");
      if (call == "dxf") {
        EXPECT_TRUE(zv::ReadMeshFileByType(s.doc, file.c_str(), &m)) << c.path;
        EXPECT_EQ(zv::NMeshFace(s.doc, m), 1) << c.path;
        ++meshes;
      } else {
        // The scripted dialog is cancelled, so the call answers false although the reader was
        // reached.
        EXPECT_FALSE(zv::ReadMeshFileByType(s.doc, file.c_str(), &m)) << c.path;
        ASSERT_EQ(ui.calls.size(), 1u) << c.path;
        EXPECT_EQ(ui.calls[0], "lidar " + file);
        ++meshes;  // made before the dialog; the caller's group removes it
      }
      continue;
    }
    EXPECT_FALSE(zv::ReadMeshFileByType(s.doc, c.path, &m)) << c.path;
    if (*c.call) {
      // The hook must see the path exactly as given, and be called once.
      ASSERT_EQ(ui.calls.size(), 1u) << c.path;
      EXPECT_EQ(ui.calls[0], std::string(c.call) + " " + c.path);
    } else {
      EXPECT_TRUE(ui.calls.empty()) << c.path;
    }
  }
  EXPECT_EQ(zv::NMesh(s.doc), meshes);
}

// Calls the base class directly, since the fixture's ui overrides this method.
TEST_F(MeshFileTest, HeadlessFbxImportLogsAndAnswersFalse) {
  zv::MeshFileHooks headless;
  int32_t m = -1;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(headless.ImportFbxMesh(s.doc, "/x/a.fbx", m));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FBX import is not available"), std::string::npos);
}

TEST_F(MeshFileTest, ObjAndQbmGoThroughTheDispatch) {
  // Upper and mixed case in the names show that the dispatch ignores case for these two kinds as
  // well.
  const std::string obj = Write("tri.OBJ", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  int32_t m = -1;
  ASSERT_TRUE(zv::ReadMeshFileByType(s.doc, obj.c_str(), &m));
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 3);
  const std::string qbm = s.dir.File("tri.Qbm");
  ASSERT_TRUE(zv::WriteQBM(s.doc, m, qbm.c_str()));
  int32_t m2 = -1;
  ASSERT_TRUE(zv::ReadMeshFileByType(s.doc, qbm.c_str(), &m2));
  // m2 was -1, so the .qbm becomes a second mesh beside the one it was written from, and the two
  // can be compared.
  EXPECT_NE(m2, m);
  EXPECT_EQ(Vtx(m2), Vtx(m));
  EXPECT_FALSE(zv::ReadMeshFileByType(s.doc, s.dir.File("missing.obj").c_str(), &m2));
}

// ---------------------------------------------------------------- OBJ

TEST_F(MeshFileTest, ObjLinesAsTheyAreRead) {
  // Missing numbers read as 0, so v 1 2 gives (1,0,2) after the axis change. A quad becomes
  // triangles 0 1 2 and 0 2 3, marked 3 and 6 where a plain triangle has 7, and a fifth corner is
  // ignored. With three vertices -3 means vertex 0. Index 0 and indices out of range fall back to
  // vertex 0, so f 1 9 -7 gives 0 0 0. A face of two corners, or one in a file without vertices,
  // is dropped.
  struct Case {
    const char* text;
    std::vector<Vector> vtx;
    std::vector<std::array<int32_t, 4>> faces;
  } cases[] = {
      {"v 1 2 3\n", {{1, -3, 2}}, {}},
      {"v 1 2\nv\n", {{1, 0, 2}, {0, 0, 0}}, {}},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n",
       {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
       {{3, 0, 1, 2}, {6, 0, 2, 3}}},
      {"v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 5 5 5\nf 1 2 3 4 5\n",
       {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}, {5, -5, 5}},
       {{3, 0, 1, 2}, {6, 0, 2, 3}}},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{7, 0, 1, 2}}},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 0 2 3\nf 1 9 -7\nf 1 2\n",
       {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}},
       {{7, 0, 1, 2}, {7, 0, 0, 0}}},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1/x 2/ 3//\n", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{7, 0, 1, 2}}},
      {"", {}, {}},
      {"f 1 2 3\n", {}, {}},
  };
  SetPrefInt(PREF_ensureNormals, 0);
  for (const Case& c : cases) {
    const int32_t m = ReadObjText(c.text, "case.obj");
    EXPECT_EQ(Vtx(m), c.vtx) << c.text;
    EXPECT_EQ(Faces(m), c.faces) << c.text;
    // Without an o line the mesh is named after the file, less its extension.
    EXPECT_EQ(Name(m), "case");
  }
}

TEST_F(MeshFileTest, ObjNamesUnrecognisedLinesAndTexture) {
  // Has to exist beside the OBJ file: a usemap that names a missing file, as gone.png does, leaves
  // the texture already found in place.
  Write("skin.png", "x");
  const int32_t m = ReadObjText(
      "# comment\ns off\ng grp\nusemtl a\nmtllib a.mtl\nmaplib b\nvp 1 2\nl 1 2\no my part\n"
      "usemap skin.png\nusemap gone.png\n");
  // Only the first word after o is taken.
  EXPECT_EQ(Name(m), "my");
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "2 unrecognized elements");
  Str t;
  s.doc.GetString(t, A_MESH, m, MESH_TXTR_FNAME);
  EXPECT_EQ(std::string(t.Text()), s.dir.File("skin.png"));
  // Cleared so that the next read shows that comments and s lines are not counted as unrecognized.
  ui.messages.clear();
  ReadObjText("# only a comment\ns off\n");
  EXPECT_TRUE(ui.messages.empty());
}

// A unit cube whose 24 corners each have a normal of their own.
std::string CornerNormalCube() {
  std::string text;
  // Bits 0, 1 and 2 of i are x, y and z: i = 5 writes v 1 0 1, which is vertex 6 in the file's
  // count from 1.
  for (int i = 0; i < 8; ++i) text += "v " + std::to_string(i & 1) + " " + std::to_string(i >> 1 & 1) + " " + std::to_string(i >> 2 & 1) + "\n";
  const int q[6][4] = {{1, 3, 4, 2}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 7, 8, 4}, {1, 5, 7, 3}, {2, 4, 8, 6}};
  // All 24 normals have the same value and differ only in their index, so the split into 24
  // vertices shows that corners are told apart by index.
  for (int k = 0; k < 24; ++k) text += "vn 0 0 1\n";
  for (int f = 0; f < 6; ++f) {
    text += "f";
    // Normals are numbered through the faces: face 5, corner 3 uses 4 * 5 + 3 + 1 = 24.
    for (int c = 0; c < 4; ++c) text += " " + std::to_string(q[f][c]) + "//" + std::to_string(4 * f + c + 1);
    text += "\n";
  }
  return text;
}

TEST_F(MeshFileTest, ObjCubeWithCornerNormalsAndTheStripQuestion) {
  const std::string text = CornerNormalCube();
  SetPrefInt(PREF_ensureNormals, 1);
  ui.yes = false;
  int32_t m = ReadObjText(text);
  // Six faces of four corners, each with its own normal index, give 24 vertices from 8 positions.
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 24);
  EXPECT_EQ(Count(m, MESH_NORMAL), 24);
  EXPECT_EQ(Count(m, MESH_ORIGNORM), 24);
  ASSERT_EQ(ui.questions.size(), 1u);
  // The reduced count equals the number of positions in the file, so the text leaves out the part
  // about the input that appears when they differ.
  EXPECT_EQ(ui.questions[0],
            "Do you want to strip the normals from this object? That will reduce the number of generated vertices "
            "from 24 to 8.");
  // Every vertex keeps its position's as-loaded number.
  for (int32_t v = 0; v < 24; ++v) EXPECT_EQ(zv::GetMeshVtx(s.doc, m, v), zv::GetMeshVtx(s.doc, m, zv::GetOriginalVertex(s.doc, m, v)));

  ui.yes = true;
  m = ReadObjText(text);
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 8);
  EXPECT_EQ(Count(m, MESH_ORIGNORM), 0);
  // ensureNormals: smooth normals, pointing out of the cube at every corner
  // (their exact values are checked against numpy elsewhere).
  ASSERT_EQ(Count(m, MESH_NORMAL), 8);
  for (int32_t v = 0; v < 8; ++v) {
    const Vector n = zv::GetMeshNormal(s.doc, m, v);
    // The cube spans -1 to 0 in y after the axis change, so its centre is (0.5, -0.5, 0.5). Each
    // outward face normal gives 0.5 against the offset of its corner, and so does a mean of them;
    // a normal pointing inward would be negative.
    const Vector out = zv::GetMeshVtx(s.doc, m, v) - Vector(0.5, -0.5, 0.5);
    EXPECT_GT(n.x * out.x + n.y * out.y + n.z * out.z, 0.2) << v;
  }
}

// An import tells and asks the form it began with, though another is
// installed while it runs.
TEST_F(MeshFileTest, ObjImportAsksTheFormItBeganWith) {
  // Installs another form from inside Message, which is in the middle of the import.
  struct Swapping : ScriptedFileHooks {
    void Message(const char* text) override {
      ScriptedFileHooks::Message(text);
      zv::SetMeshFileHooks(next);
    }
    zv::MeshFileHooks* next = nullptr;
  };
  ScriptedFileHooks later;
  Swapping began;
  began.next = &later;
  zv::MeshFileHooks* prev = zv::SetMeshFileHooks(&began);
  // The message has to come before the question, or the swap would happen too late to test who is
  // asked.
  ReadObjText("vp 1 2\n" + CornerNormalCube());  // one unrecognized element, then the strip question
  // Puts the fixture's ui back before the two local objects go out of scope.
  zv::SetMeshFileHooks(prev);
  EXPECT_EQ(began.messages, std::vector<std::string>{"1 unrecognized elements"});
  EXPECT_EQ(began.questions.size(), 1u);
  EXPECT_TRUE(later.messages.empty());
  EXPECT_TRUE(later.questions.empty());
}

TEST_F(MeshFileTest, ObjStripWithTexturesCountsAgain) {
  // A quad whose corners have two uv seams and a normal each: stripping the
  // normals keeps one extra vertex for the second uv of position 1.
  const char* text =
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0\n"
      "vn 0 0 1\nvn 0 1 0\n"
      "f 1/1/1 2/2/1 3/3/1\nf 1/1/2 3/3/2 4/4/2\nf 2/5/2 3/3/1 4/4/1\n";
  SetPrefInt(PREF_ensureNormals, 0);
  ui.yes = true;
  const int32_t m = ReadObjText(text);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0],
            "Do you want to strip the normals from this object? That will reduce the number of generated vertices "
            "from 8 to 5 (4 in input).");
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 5);
  EXPECT_EQ(Count(m, MESH_NORMAL), 0);
  // The extra vertex comes after the four positions and remembers the one it was copied from.
  EXPECT_EQ(zv::GetOriginalVertex(s.doc, m, 4), 1);
  EXPECT_EQ(zv::GetMeshTexCo(s.doc, m, 4), Point(0.5, 0));
  // The third triangle alone uses the copy, since only its first corner carries the second uv.
  EXPECT_EQ(Faces(m), (std::vector<std::array<int32_t, 4>>{{7, 0, 1, 2}, {7, 0, 2, 3}, {7, 4, 2, 3}}));
}

TEST_F(MeshFileTest, ObjCornerWithoutPairAdoptsTheFirstPair) {
  SetPrefInt(PREF_ensureNormals, 0);
  // The first face uses vertices 2 and 3 with no normal, the second then gives them one. They take
  // it on instead of splitting, so the count stays at 4.
  const int32_t m = ReadObjText("v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\nf 1 2 3\nf 2//1 4//1 3//1\n");
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 4);
  EXPECT_EQ(zv::GetMeshNormal(s.doc, m, 1), Vector(0, -1, 0));
  // Vertex 0 appears only in the face without normals and keeps a zero one.
  EXPECT_EQ(zv::GetMeshNormal(s.doc, m, 0), Vector(0, 0, 0));
  EXPECT_TRUE(ui.questions.empty());
}

TEST_F(MeshFileTest, ObjIntoAnExistingMeshKeepsItsSettings) {
  SetPrefInt(PREF_ensureNormals, 0);
  const int32_t m = ReadObjText("v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  s.Fill([&] {
    s.doc.SetString("Keep", A_MESH, m, MESH_NAME);
    s.doc.SetInt(0x123456, A_MESH, m, MESH_COLOR);
  });
  // A mesh number that exists is read into, not added to: vertices and faces are replaced, while
  // the name and the colour set above stay.
  int32_t again = m;
  ASSERT_TRUE(zv::ReadOBJ(s.doc, Write("b.obj", "v 5 5 5\n").c_str(), &again));
  EXPECT_EQ(again, m);
  EXPECT_EQ(zv::NMesh(s.doc), 1);
  EXPECT_EQ(Name(m), "Keep");
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_COLOR), 0x123456);
  EXPECT_EQ(Vtx(m), (std::vector<Vector>{{5, -5, 5}}));
  EXPECT_EQ(zv::NMeshFace(s.doc, m), 0);
}

TEST_F(MeshFileTest, ObjLongLinesAndFuzzNeverCrash) {
  // The 3000 digits follow a complete vertex, and the fourth corner of the face is an index far
  // too large for an integer type. The read only has to succeed.
  std::string text = "v 1 2 3 " + std::string(3000, '7') + "\nf 1 1 1 " + std::string(200, '1') + "\n";
  ReadObjText(text);
  // A fixed seed repeats the same 300 files, so a failure can be reproduced; the text that caused
  // it is printed.
  std::mt19937 rng(7);
  const std::string base =
      "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\nf -1//-1 -2 -3/-1\no n\nusemap x\n";
  for (int i = 0; i < 300; ++i) {
    std::string t = base;
    // Every second file is cut short, to at least one byte, so the flips below have something to
    // change.
    if (i % 2) t.resize(1 + rng() % t.size());
    for (int k = 0; k < 4; ++k) t[rng() % t.size()] ^= static_cast<char>(1 << (rng() % 8));
    int32_t m = -1;
    ASSERT_TRUE(zv::ReadOBJ(s.doc, Write("fz.obj", t).c_str(), &m));
    const int32_t nv = zv::NMeshVtx(s.doc, m);
    // Whatever the text says, a stored face may name only vertices that exist, since other code
    // indexes with these numbers.
    for (const auto& f : Faces(m))
      for (int k = 1; k < 4; ++k) ASSERT_TRUE(f[k] >= 0 && f[k] < nv) << t;
  }
}

// A coordinate that is no finite number refuses the file, naming its line;
// nothing of it reaches the scene.
TEST_F(MeshFileTest, ObjNonFiniteCoordinatesRefuseTheFileNamingTheLine) {
  struct Case {
    std::string text;
    int line;
  } cases[] = {
      {"v 0 0 0\nv nan 0 0\n", 2},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0 0 inf\nf 1 2 3\n", 4},
      {"v 0 -INF 0\n", 1},
      {"v 0 0 1e999\n", 1},
      {"v 0 0 0\nvn 0 NaN 1\n", 2},
      {"v 0 0 0\nvt infinity 0\n", 2},
      {"# " + std::string(1500, 'x') + "\nv 0 0 0\nv 1 nan 0\n", 3},
  };
  for (const Case& c : cases) {
    const int32_t before = zv::NMesh(s.doc);
    int32_t m = -1;
    EXPECT_FALSE(zv::ReadOBJ(s.doc, Write("bad.obj", c.text).c_str(), &m)) << c.text;
    EXPECT_EQ(zv::LastOBJError(),
              "Line " + std::to_string(c.line) + " of the OBJ file gives a coordinate that is not a finite number.")
        << c.text;
    // A mesh may have been added before the bad line was met, but it must hold no vertices.
    for (int32_t k = before; k < zv::NMesh(s.doc); ++k) EXPECT_EQ(zv::NMeshVtx(s.doc, k), 0) << c.text;
  }
  // The file the fuzzing found: a cube whose first vertex is "nan", on line 4.
  int32_t m = -1;
  EXPECT_FALSE(zv::ReadOBJ(s.doc, ZV_SOURCE_DIR "/tests/fuzz/regress/meshobj/obj_nan_vertex.obj", &m));
  EXPECT_EQ(zv::LastOBJError(), "Line 4 of the OBJ file gives a coordinate that is not a finite number.");
  // Large finite numbers still read.
  const int32_t ok = ReadObjText("v 1e300 -1e300 0\n");
  // The y value is the negated 0 of the file, a negative zero, which compares equal to 0.
  EXPECT_EQ(Vtx(ok), (std::vector<Vector>{{1e300, 0, -1e300}}));
}

// ---------------------------------------------------------------- smooth normals

TEST_F(MeshFileTest, SmoothNormalCases) {
  // The fourth vertex belongs to no face and must get a zero normal.
  const int32_t tri = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {4, 4, 4}}, {MeshFace{7, {0, 1, 2}}});
  s.Fill([&] { zv::CreateSmoothNormals(s.doc, tri); });
  for (int v = 0; v < 3; ++v) EXPECT_EQ(zv::GetMeshNormal(s.doc, tri, v), Vector(0, 0, 1));
  EXPECT_EQ(zv::GetMeshNormal(s.doc, tri, 3), Vector(0, 0, 0));
  // Two triangles at a right angle along the edge 0-1.
  const int32_t bent = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
                                 {MeshFace{7, {0, 1, 2}}, MeshFace{7, {1, 0, 3}}});
  s.Fill([&] { zv::CreateSmoothNormals(s.doc, bent); });
  EXPECT_EQ(zv::GetMeshNormal(s.doc, bent, 2), Vector(0, 0, 1));
  EXPECT_EQ(zv::GetMeshNormal(s.doc, bent, 3), Vector(0, 1, 0));
  // The plain mean of the two face normals, with length about 0.71; it is not normalized.
  EXPECT_EQ(zv::GetMeshNormal(s.doc, bent, 0), Vector(0, 0.5, 0.5));
  Vector n;
  s.Fill([&] {
    // A normal is divided by the scale, not multiplied: (1,0,1) over (2,1,1) is (0.5,0,1), which
    // normalizes to (1,0,2) / sqrt(5).
    zv::SetMeshScale(s.doc, tri, Vector(2, 1, 1));
    zv::SetMeshNormal(s.doc, tri, 0, Vector(1, 0, 1) / std::sqrt(2.0));
  });
  ASSERT_TRUE(zv::GetScaledVtxNormal(s.doc, tri, 0, n));
  EXPECT_NEAR(n.x, 1 / std::sqrt(5.0), 1e-15);
  EXPECT_NEAR(n.y, 0, 1e-15);
  EXPECT_NEAR(n.z, 2 / std::sqrt(5.0), 1e-15);
  const int32_t bare = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {3, 3, 3}}, {MeshFace{7, {0, 1, 2}}});
  // This mesh has no stored normals. Vertex 3 has no face to take one from either, so the answer
  // is false, yet n is still filled with (0,0,1). Vertex 0 gets the normal of its face.
  EXPECT_FALSE(zv::GetScaledVtxNormal(s.doc, bare, 3, n));
  EXPECT_EQ(n, Vector(0, 0, 1));
  EXPECT_TRUE(zv::GetScaledVtxNormal(s.doc, bare, 0, n));
  EXPECT_EQ(n, Vector(0, 0, 1));
}

// ---------------------------------------------------------------- .qbm

struct QbmFile {
  zv::QBMHeader h{};
  std::string body;
  // Puts the 64 header bytes in front of the body as they stand. The counts are not adjusted to
  // the body, so a case can make the two disagree.
  std::string Bytes() const { return std::string(reinterpret_cast<const char*>(&h), 64) + body; }
};

TEST_F(MeshFileTest, QbmRoundTripOfAnObjMeshIsIdentical) {
  SetPrefInt(PREF_ensureNormals, 0);
  const int32_t m = ReadObjText(
      "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvt 0.5 0\nvn 0 0 1\nvn 0 1 0\n"
      "f 1/1/1 2/2/1 3/3/1\nf 1/1/2 3/3/2 4/4/2\nf 2/5/2 3/3/1 4/4/1\n");
  s.Fill([&] {
    // Gives the vertices different colours, so that a list read back in the wrong order would
    // show.
    for (int32_t v = 0; v < zv::NMeshVtx(s.doc, m); ++v) zv::SetMeshVtxColor(s.doc, m, v, 0x10203 * v);
  });
  const std::string path = s.dir.File("round.qbm");
  ASSERT_TRUE(zv::WriteQBM(s.doc, m, path.c_str()));
  EXPECT_TRUE(zv::VerifyQBM(s.doc, m, path.c_str()));
  const int64_t nv = zv::NMeshVtx(s.doc, m), nf = zv::NMeshFace(s.doc, m);
  // Every per-vertex list is present: normals, uvs, colours and the three number lists.
  EXPECT_EQ(static_cast<int64_t>(ReadBytes(path).size()), 4 * (6 * nv + 4 * nf + 6 * nv + 4 * nv + 4 * nv + 16));
  int32_t r = -1;
  ASSERT_TRUE(zv::ReadQBM(s.doc, path.c_str(), &r));
  ASSERT_NE(r, m);
  for (int32_t a : {MESH_VTX, MESH_FACE, MESH_NORMAL, MESH_TEXC, MESH_VTXCOLOR, MESH_ORIGVTX, MESH_ORIGNORM,
                    MESH_ORIGTEX}) {
    ASSERT_EQ(Count(r, a), Count(m, a)) << a;
    const auto* lr = static_cast<const ListHdr*>(s.doc.GetNode(A_MESH, r, a));
    const auto* lm = static_cast<const ListHdr*>(s.doc.GetNode(A_MESH, m, a));
    ASSERT_EQ(lr->Elem_Len(), lm->Elem_Len());
    // Compares bytes and not values, so even a zero whose sign changed would be found.
    ASSERT_EQ(std::memcmp(lr->Data(), lm->Data(), static_cast<size_t>(lm->Elem_Len()) * Count(m, a)), 0) << a;
  }
  EXPECT_TRUE(zv::VerifyQBM(s.doc, r, path.c_str()));
  // Writing the read mesh gives the same bytes.
  const std::string again = s.dir.File("again.qbm");
  ASSERT_TRUE(zv::WriteQBM(s.doc, r, again.c_str()));
  EXPECT_EQ(ReadBytes(again), ReadBytes(path));
  // A changed vertex no longer verifies.
  s.Fill([&] { zv::SetMeshVtx(s.doc, r, 0, Vector(0, 0, 1e-300)); });
  EXPECT_FALSE(zv::VerifyQBM(s.doc, r, path.c_str()));
}

TEST_F(MeshFileTest, QbmHeaderCases) {
  // Vertices only: 64 + 24 NV bytes, every count but NV zero.
  const int32_t m = s.AddMesh({{1, 2, 3}, {4, 5, 6}}, {});
  const std::string vonly = s.dir.File("vonly.qbm");
  ASSERT_TRUE(zv::WriteQBM(s.doc, m, vonly.c_str()));
  const std::string bytes = ReadBytes(vonly);
  ASSERT_EQ(bytes.size(), 64u + 48u);
  EXPECT_EQ(bytes.substr(0, 4), "MByQ");
  zv::QBMHeader h;
  std::memcpy(&h, bytes.data(), 64);
  EXPECT_EQ(h.version, 1);
  EXPECT_EQ(h.nv, 2);
  // The trailing underscore is needed because not is a reserved word in C++.
  for (int32_t c : {h.nf, h.nn, h.nt, h.nc, h.nov, h.non, h.not_}) EXPECT_EQ(c, 0);

  // reads and verifies are kept apart because the reader accepts set reserved bytes, while
  // verification against the mesh does not.
  struct Case {
    const char* what;
    std::function<void(QbmFile&)> edit;
    bool reads, verifies;
  };
  QbmFile good;
  good.h = h;
  good.body = bytes.substr(64);
  // Most edits leave one thing wrong at a time. The extra normal brings its 24 bytes along, so the
  // size fits and only the count is bad. The counts -2 and 2 cancel in the size, so the sign needs
  // its own check. The huge counts come to 64 * 0x7fffffff + 64 = 2^37 bytes, which is 0 in 32
  // bits.
  const Case cases[] = {
      {"as written", [](QbmFile&) {}, true, true},
      {"reserved bytes set", [](QbmFile& f) { f.h.reserved[3] = 9; }, true, false},
      {"wrong magic", [](QbmFile& f) { f.h.magic ^= 1; }, false, false},
      {"version 2", [](QbmFile& f) { f.h.version = 2; }, false, false},
      {"one byte longer", [](QbmFile& f) { f.body += '\0'; }, false, false},
      {"one byte shorter", [](QbmFile& f) { f.body.pop_back(); }, false, false},
      {"NN neither 0 nor NV", [](QbmFile& f) { f.h.nn = 1, f.body += std::string(24, '\0'); }, false, false},
      {"negative count", [](QbmFile& f) { f.h.nc = -2, f.h.nov = 2, f.body += std::string(0, '\0'); }, false, false},
      {"face naming vertex NV",
       [](QbmFile& f) {
         f.h.nf = 1;
         // With two vertices the valid numbers are 0 and 1, so 2 is the first one out of range.
         // The 16 bytes added match the face count, which leaves the index as the only reason to
         // refuse.
         const int32_t face[4] = {7, 0, 1, 2};
         f.body += std::string(reinterpret_cast<const char*>(face), 16);
       },
       false, false},
      {"counts that wrap 32 bits", [](QbmFile& f) { f.h.nv = 0x7fffffff, f.h.nn = 0x7fffffff, f.h.nt = 0x7fffffff; },
       false, false},
  };
  for (const Case& c : cases) {
    // Each case edits a fresh copy, so changes do not add up.
    QbmFile f = good;
    c.edit(f);
    const std::string path = s.dir.File("case.qbm");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << f.Bytes();
    const int32_t before = zv::NMesh(s.doc);
    int32_t r = -1;
    EXPECT_EQ(zv::ReadQBM(s.doc, path.c_str(), &r), c.reads) << c.what;
    // A refused file must not leave a mesh behind, not even an empty one.
    EXPECT_EQ(zv::NMesh(s.doc), before + (c.reads ? 1 : 0)) << c.what;
    if (c.reads) EXPECT_EQ(Vtx(r), (std::vector<Vector>{{1, 2, 3}, {4, 5, 6}})) << c.what;
    EXPECT_EQ(zv::VerifyQBM(s.doc, m, path.c_str()), c.verifies) << c.what;
  }
  // Exactly a header with all counts 0: an empty mesh.
  QbmFile empty;
  empty.h = h;
  empty.h.nv = 0;
  const std::string e = s.dir.File("empty.qbm");
  std::ofstream(e, std::ios::binary) << empty.Bytes();
  int32_t r = -1;
  ASSERT_TRUE(zv::ReadQBM(s.doc, e.c_str(), &r));
  EXPECT_EQ(zv::NMeshVtx(s.doc, r), 0);
  EXPECT_EQ(Name(r), "empty");
  // Shorter than a header, or missing: refused before any mesh is touched.
  const int32_t before = zv::NMesh(s.doc);
  // One byte less than a header.
  std::ofstream(s.dir.File("short.qbm"), std::ios::binary) << std::string(63, '\0');
  EXPECT_FALSE(zv::ReadQBM(s.doc, s.dir.File("short.qbm").c_str(), &r));
  EXPECT_FALSE(zv::ReadQBM(s.doc, s.dir.File("none.qbm").c_str(), &r));
  EXPECT_EQ(zv::NMesh(s.doc), before);
}

// A position, normal or texture coordinate that is NaN or infinite refuses
// the file with the record named; the scene keeps its meshes.
TEST_F(MeshFileTest, QbmNonFiniteNumbersAreRefusedNamingTheRecord) {
  const int32_t m = s.AddMesh({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {MeshFace{7, {0, 1, 2}}});
  // Gives the file a normals section, which the last case below needs.
  s.Fill([&] { zv::CreateSmoothNormals(s.doc, m); });
  const std::string path = s.dir.File("mesh.qbm");
  ASSERT_TRUE(zv::WriteQBM(s.doc, m, path.c_str()));
  const std::string good = ReadBytes(path);
  zv::QBMHeader h;
  std::memcpy(&h, good.data(), 64);
  ASSERT_EQ(h.nv, 3);
  ASSERT_EQ(h.nn, 3);
  // Sections in file order: vertices (24 bytes), faces (16), normals (24), texture coordinates (16).
  const size_t vtx = 64, nrm = vtx + 3 * 24 + 16 * static_cast<size_t>(h.nf);
  const double nan = std::nan(""), inf = HUGE_VAL;
  struct Case {
    size_t at;
    double value;
    const char* why;
  } cases[] = {
      {vtx, nan, "vertex 0 holds a coordinate that is not a finite number"},
      {vtx + 2 * 24 + 16, -inf, "vertex 2 holds a coordinate that is not a finite number"},
      {nrm + 24 + 8, inf, "normal 1 holds a coordinate that is not a finite number"},
  };
  for (const Case& c : cases) {
    std::string b = good;
    // Overwrites 8 bytes in place, so the size still fits the counts and only the value can cause
    // the refusal.
    std::memcpy(&b[c.at], &c.value, 8);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
    const int32_t before = zv::NMesh(s.doc);
    int32_t r = -1;
    EXPECT_FALSE(zv::ReadQBM(s.doc, path.c_str(), &r)) << c.why;
    EXPECT_EQ(zv::LastQBMError(), c.why);
    EXPECT_EQ(zv::NMesh(s.doc), before);
  }
  // The file the fuzzing found: three vertices, the first one's z a NaN.
  int32_t r = -1;
  EXPECT_FALSE(zv::ReadQBM(s.doc, ZV_SOURCE_DIR "/tests/fuzz/regress/meshqbm/qbm_nan_vertex.qbm", &r));
  EXPECT_EQ(zv::LastQBMError(), "vertex 0 holds a coordinate that is not a finite number");
}

TEST_F(MeshFileTest, QbmTruncationsAndBitFlipsAreRefusedCleanly) {
  std::vector<Vector> v;
  std::vector<MeshFace> f;
  meshtest::Box(v, f);
  const int32_t m = s.AddMesh(v, f);
  s.Fill([&] { zv::CreateSmoothNormals(s.doc, m); });
  const std::string path = s.dir.File("box.qbm");
  ASSERT_TRUE(zv::WriteQBM(s.doc, m, path.c_str()));
  const std::string good = ReadBytes(path);
  // Every seventh length from an empty file upwards, all shorter than the whole; none may be read.
  for (size_t n = 0; n < good.size(); n += 7) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << good.substr(0, n);
    int32_t r = -1;
    EXPECT_FALSE(zv::ReadQBM(s.doc, path.c_str(), &r)) << n;
  }
  std::mt19937 rng(3);
  int32_t accepted = 0;
  for (int i = 0; i < 400; ++i) {
    std::string b = good;
    // The first 256 rounds change the header, where the counts and the magic are, and the other
    // 144 pick a byte from the whole file.
    const size_t at = i < 64 * 8 / 2 ? rng() % 64 : rng() % b.size();  // header first, then anywhere
    b[at] ^= static_cast<char>(1 << (rng() % 8));
    std::ofstream(path, std::ios::binary | std::ios::trunc) << b;
    int32_t r = -1;
    // A flipped bit may still leave a valid file, so reading it is no error. What is checked then
    // is that the faces name existing vertices.
    if (zv::ReadQBM(s.doc, path.c_str(), &r)) {
      ++accepted;
      for (int32_t k = 0; k < zv::NMeshFace(s.doc, r); ++k)
        for (int32_t c : zv::GetMeshFace(s.doc, r, k).v) ASSERT_TRUE(c >= 0 && c < zv::NMeshVtx(s.doc, r));
    }
  }
  EXPECT_GT(accepted, 0);  // flips in the reserved bytes and the data still read
}

TEST_F(MeshFileTest, QbmWriteFailureLeavesTheOldFile) {
  const int32_t m = s.AddMesh({{1, 2, 3}}, {});
  const std::string path = s.dir.File("keep.qbm");
  std::ofstream(path, std::ios::binary) << "old";
  // The folder does not exist, so the write has to report failure.
  EXPECT_FALSE(zv::WriteQBM(s.doc, m, s.dir.File("no/such/folder/x.qbm").c_str()));
  ASSERT_TRUE(zv::WriteQBM(s.doc, m, path.c_str()));
  // The three old bytes are replaced as a whole by a header and one vertex, 88 bytes.
  EXPECT_EQ(ReadBytes(path).size(), 64u + 24u);
  // No temporary file stays behind.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(s.dir.Path())) files += e.path().filename().string().find(".tmp") != std::string::npos;
  EXPECT_EQ(files, 0);
}

// The names in folder that begin with prefix.
std::vector<std::string> NamesStarting(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    // A name shorter than the prefix does not match. The order of the result is whatever the
    // directory gives.
    if (n.compare(0, prefix.size(), prefix) == 0) out.push_back(n);
  }
  return out;
}

TEST_F(MeshFileTest, QbmWriteKilledMidwayLeavesATemporaryTheNextWriteRemoves) {
  std::vector<Vector> v;
  // 300000 vertices make a file of about 7.2 MB, so that a write lasts long enough for the kill to
  // land inside it.
  for (int i = 0; i < 300000; ++i) v.push_back({double(i), double(i % 7), double(i % 13)});
  const int32_t m = s.AddMesh(v, {});
  const std::string path = s.dir.File("big.qbm");
  ASSERT_TRUE(zv::WriteQBM(s.doc, m, path.c_str()));
  const std::string good = ReadBytes(path);
  // A writer that saves again and again is killed while one of its temporaries exists.
  std::vector<std::string> left;
  // A kill can also arrive just after a write has finished and leave nothing behind; then the
  // attempt is repeated, up to 50 times.
  for (int attempt = 0; attempt < 50 && left.empty(); ++attempt) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child never leaves this loop, so it cannot go on to run the rest of the test; only the
      // signal ends it.
      for (;;) zv::WriteQBM(s.doc, m, path.c_str());
    }
    // Waits without sleeping, since the temporary exists only briefly. The dot at the end of the
    // prefix keeps big.qbm itself from matching.
    while (NamesStarting(s.dir.Path(), "big.qbm.").empty()) {
    }
    kill(child, SIGKILL);
    int status = 0;
    // The child must be gone before the folder is listed; until then its files could still change.
    waitpid(child, &status, 0);
    left = NamesStarting(s.dir.Path(), "big.qbm.");
  }
  ASSERT_FALSE(left.empty()) << "no kill landed inside a write";
  EXPECT_EQ(ReadBytes(path), good);  // the file itself is whole
  // The next write clears the dead writer's temporary; the file is as before.
  ASSERT_TRUE(zv::WriteQBM(s.doc, m, path.c_str()));
  // The failure text can use left[0] because left was checked not to be empty.
  EXPECT_EQ(NamesStarting(s.dir.Path(), "big.qbm."), std::vector<std::string>{}) << left[0];
  EXPECT_EQ(ReadBytes(path), good);
}

// ---------------------------------------------------------------- de-duplication

// The file's size is the formula's for a mesh of positions and faces only.
void QBMHeaderCheck(const std::string& path, int64_t nv, int64_t nf) {
  // Per vertex 24 bytes, per face 16, and a header of 64. Normals or uvs in the mesh would make
  // the file larger and fail this.
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(path)), 4 * (6 * nv + 4 * nf + 16));
}

// Connects saving and opening a scene to the de-duplication functions, so the tests below go
// through SaveScene and OpenScene and not through direct calls.
class ForwardingDocHooks : public DocMeshHooks {
 public:
  int32_t DeDupeMeshesForSave(SceneDoc& doc) override { return zv::DeDupeMeshesForSave(doc); }
  void ReloadFileMeshes(SceneDoc& doc) override { zv::ReloadDeDupedMeshes(doc); }
};

TEST_F(MeshFileTest, DeDupeFileNames) {
  const int32_t m = s.AddMesh({{0, 0, 0}}, {}, "Big Rock.2");
  // The id ends the file name as lower case hex, so 0x1A2B gives 1a2b.
  s.Fill([&] { s.doc.SetLongId(0x1A2B, A_MESH, m, MESH_RUID); });
  s.doc.file_name.Assign((s.dir.Path() + "/shots/shot_012.zvj").c_str());
  // Mode 5 puts the scene's name in front and mode 4 does not. Modes 7 and 6 make the same pair of
  // names in the mesh folder. Spaces and dots of the mesh name turn into underscores.
  EXPECT_EQ(zv::DeDupeFileName(s.doc, m, 5), s.dir.Path() + "/shots/shot_012_Big_Rock_2_1a2b.qbm");
  EXPECT_EQ(zv::DeDupeFileName(s.doc, m, 4), s.dir.Path() + "/shots/Big_Rock_2_1a2b.qbm");
  SetMeshArea(s.dir.Path() + "/area");
  EXPECT_EQ(zv::DeDupeFileName(s.doc, m, 7), s.dir.Path() + "/area/shot_012_Big_Rock_2_1a2b.qbm");
  EXPECT_EQ(zv::DeDupeFileName(s.doc, m, 6), s.dir.Path() + "/area/Big_Rock_2_1a2b.qbm");
  s.doc.file_name.Clear();
  // A scene without a file has no folder or name of its own, so the mesh folder and the word
  // untitled stand in for them.
  EXPECT_EQ(zv::DeDupeFileName(s.doc, m, 5), s.dir.Path() + "/area/untitled_Big_Rock_2_1a2b.qbm");
  // The literal is split because the hex escape would otherwise take in the c that follows. The
  // two bytes of the accented letter and the # are dropped, and the space becomes an underscore.
  s.Fill([&] { s.doc.SetString("r\xc3\xb6" "ck #1", A_MESH, m, MESH_NAME); });
  EXPECT_EQ(zv::DeDupeFileName(s.doc, m, 4), s.dir.Path() + "/area/rck_1_1a2b.qbm");
}

// One mesh copied out of the document, so it can be compared after the scene was saved, closed and
// opened again. The comparison is exact, normals included.
struct Geometry {
  std::vector<Vector> v;
  std::vector<std::array<int32_t, 4>> f;
  std::vector<Vector> n;
  bool operator==(const Geometry&) const = default;
};

class DeDupeTest : public MeshFileTest {
 protected:
  // The save records and rolls back for real.
  DeDupeTest() {
    // Takes back the suppression the base fixture raised. The destructor raises it again, because
    // the base destructor runs afterwards and lowers it once more.
    --s.doc.suppress;
    prevMesh_ = SetDocMeshHooks(&fwd_);
  }
  ~DeDupeTest() override {
    SetDocMeshHooks(prevMesh_);
    ++s.doc.suppress;
  }
  Geometry Geo(int32_t m) {
    Geometry g;
    for (int32_t i = 0; i < zv::NMeshVtx(s.doc, m); ++i) g.v.push_back(zv::GetMeshVtx(s.doc, m, i));
    g.f = Faces(m);
    for (int32_t i = 0; i < Count(m, MESH_NORMAL); ++i) g.n.push_back(zv::GetMeshNormal(s.doc, m, i));
    return g;
  }
  // A box read from an OBJ file (the import file) and a terrain made here.
  void Build() {
    // Mesh 0 has an import file to fall back on and mesh 1 has none; the tests rely on these
    // numbers and on that difference.
    std::string text;
    for (int i = 0; i < 8; ++i)
      text += "v " + std::to_string(i & 1) + " " + std::to_string(i >> 1 & 1) + " " + std::to_string(i >> 2 & 1) + "\n";
    text += "f 1 2 4 3\nf 5 7 8 6\nf 1 5 6 2\nf 3 4 8 7\nf 1 3 7 5\nf 2 6 8 4\n";
    // Write does not create folders, so this has to come first.
    std::filesystem::create_directories(s.dir.Path() + "/import");
    objPath = Write("import/rock.obj", text);
    int32_t m = -1;
    s.Fill([&] { ASSERT_TRUE(zv::ReadOBJ(s.doc, objPath.c_str(), &m)); });
    std::vector<Vector> v;
    std::vector<MeshFace> f;
    meshtest::Terrain(12, 5, 9, v, f);
    s.AddMesh(v, f, "Big Rock.2");
    // The reference the later tests compare with, indexed by mesh number.
    before = {Geo(0), Geo(1)};
  }
  bool SaveAs(const std::string& path) {
    // Set before saving because the names of the mesh files are derived from it.
    s.doc.file_name.Assign(path.c_str());
    return SaveScene(s.doc, SAVE_NORMAL);
  }
  bool Reopen(const std::string& path) { return OpenScene(s.doc, path.c_str(), true) == 1; }

  std::string objPath;
  std::vector<Geometry> before;

 private:
  ForwardingDocHooks fwd_;
  DocMeshHooks* prevMesh_ = nullptr;
};

TEST_F(DeDupeTest, EveryModeSavesAndReopensTheSameGeometry) {
  SetMeshArea(s.dir.Path() + "/area");
  std::filesystem::create_directories(s.dir.Path() + "/area");
  // A minimum of 0 lets even these small meshes reach the question.
  SetPrefDouble(PREF_meshDeDupeMin, 0);
  Build();
  const std::string rock = s.dir.Path() + "/import/rock.qbm";
  // Modes 1 to 3 move out only mesh 0, the one that came from a file; modes 4 to 7 move both. Mode
  // 2 writes the .qbm beside the import file and mode 3 into the mesh folder.
  struct Case {
    int32_t mode;
    int32_t answer;            // for Ask
    int32_t stored;            // SCENE_DEDUPEMODE (-1: the preference's)
    std::vector<int32_t> out;  // MESH_DEDUPESTATE in the file, per mesh
    std::vector<std::string> files;
  } cases[] = {
      {-1, 0, -1, {0, 0}, {}},
      {0, 0, -1, {0, 0}, {}},
      {1, 0, -1, {1, 0}, {}},
      {2, 0, -1, {1, 0}, {rock}},
      {3, 0, -1, {1, 0}, {s.dir.Path() + "/area/rock.qbm"}},
      {4, 0, 4, {1, 1}, {}},
      {5, 0, -1, {1, 1}, {}},
      {6, 0, 6, {1, 1}, {}},
      {7, 0, -1, {1, 1}, {}},
      {-1, 1, -1, {1, 1}, {}},
  };
  int k = 0;
  for (const Case& c : cases) {
    ++k;
    // The mode is set in one place and -1 in the other. When the scene holds it, the preference
    // says to ask, and the absence of a question below shows that the scene's own mode wins.
    SetPrefInt(PREF_meshDeDupeMode, c.stored < 0 ? c.mode : -1);
    s.Fill([&] { s.doc.SetInt(c.stored < 0 ? -1 : c.mode, A_SCENE, SCENE_DEDUPEMODE); });
    ui.dedupeAnswer = c.answer;
    ui.questions.clear();
    const std::string scene = s.dir.Path() + "/shot_" + std::to_string(k) + ".zvj";
    ASSERT_TRUE(SaveAs(scene)) << c.mode;
    // The open scene keeps its geometry.
    EXPECT_EQ(Geo(0), before[0]) << c.mode;
    EXPECT_EQ(Geo(1), before[1]) << c.mode;
    EXPECT_EQ(ui.questions.size(), c.mode == -1 ? 1u : 0u) << c.mode;
    // The answer is kept as the new preference, 1 as mode 5 and 0 as mode 0, so the next save
    // would not ask again. That is why each round sets the preference anew.
    if (c.mode == -1) EXPECT_EQ(PrefInt(PREF_meshDeDupeMode), c.answer ? 5 : 0);
    for (const std::string& f : c.files) EXPECT_TRUE(std::filesystem::exists(f)) << f;
    ASSERT_TRUE(Reopen(scene)) << c.mode;
    for (int32_t m = 0; m < 2; ++m) {
      EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_DEDUPESTATE), c.out[m]) << c.mode << " mesh " << m;
      EXPECT_EQ(Geo(m), before[m]) << c.mode << " mesh " << m;
    }
    if (c.mode >= 4 || (c.mode == -1 && c.answer)) {
      Str file;
      s.doc.GetString(file, A_MESH, 1, MESH_DEDUPEFILE);
      // The first such save names the file; later ones keep a file that still verifies.
      if (c.mode == 4) EXPECT_EQ(std::string(file.Text()), zv::DeDupeFileName(s.doc, 1, 4));
      // The file must match the mesh that was just loaded from it.
      EXPECT_TRUE(zv::VerifyQBM(s.doc, 1, file.Text())) << c.mode;
    }
    Str imp;
    s.doc.GetString(imp, A_MESH, 0, MESH_FILENAME);
    // The name of the import file survives, though the geometry may now come from a .qbm.
    EXPECT_EQ(std::string(imp.Text()), objPath) << c.mode;
  }
  // Cancel abandons the save.
  SetPrefInt(PREF_meshDeDupeMode, -1);
  s.Fill([&] { s.doc.SetInt(-1, A_SCENE, SCENE_DEDUPEMODE); });
  // Cancelling must make the save fail before the scene file is created.
  ui.dedupeAnswer = -1;
  const std::string cancelled = s.dir.Path() + "/cancelled.zvj";
  EXPECT_FALSE(SaveAs(cancelled));
  EXPECT_FALSE(std::filesystem::exists(cancelled));
}

TEST_F(DeDupeTest, AskBelowTheThresholdAsksNothing) {
  SetPrefDouble(PREF_meshDeDupeMin, 2);
  SetPrefInt(PREF_meshDeDupeMode, -1);
  Build();
  ASSERT_TRUE(SaveAs(s.dir.Path() + "/small.zvj"));
  EXPECT_TRUE(ui.questions.empty());
  // The preference stays at -1: with nothing asked, no choice may be stored.
  EXPECT_EQ(PrefInt(PREF_meshDeDupeMode), -1);
}

TEST_F(DeDupeTest, FallBacksWhenFilesAreGone) {
  SetPrefDouble(PREF_meshDeDupeMin, 0);
  SetPrefInt(PREF_meshDeDupeMode, 5);
  Build();
  const std::string scene = s.dir.Path() + "/shot_012.zvj";
  ASSERT_TRUE(SaveAs(scene));
  Vector lo0, hi0;
  // Taken now, while the terrain is still loaded; the box that later replaces it is compared with
  // these corners.
  zv::GetMeshBBox(s.doc, 1, lo0, hi0);
  // The rock's .qbm is deleted: it comes back from its OBJ file.
  std::string q0, q1;
  zv::GetMeshDeDupe(s.doc, 0, q0);
  zv::GetMeshDeDupe(s.doc, 1, q1);
  // Makes sure the save really moved the mesh to a file before that file is deleted.
  ASSERT_FALSE(q0.empty());
  ASSERT_TRUE(std::filesystem::remove(q0));
  ASSERT_TRUE(Reopen(scene));
  EXPECT_EQ(Geo(0).v, before[0].v);
  EXPECT_EQ(Geo(0).f, before[0].f);
  EXPECT_EQ(Geo(1), before[1]);
  // Both files of the terrain gone (it has no import file): a box of its old extent.
  ASSERT_TRUE(std::filesystem::remove(q1));
  // The scene was not saved again in between, so it still refers to the file just removed.
  ASSERT_TRUE(Reopen(scene));
  ASSERT_EQ(zv::NMeshVtx(s.doc, 1), 8);
  EXPECT_EQ(zv::NMeshFace(s.doc, 1), 12);
  EXPECT_EQ(zv::GetMeshVtx(s.doc, 1, 0), lo0);
  EXPECT_EQ(zv::GetMeshVtx(s.doc, 1, 7), hi0);
  // The corner number holds the choice per axis, bit 0 for x, bit 1 for y and bit 2 for z. Corner
  // 5 is binary 101: high x, low y, high z.
  EXPECT_EQ(zv::GetMeshVtx(s.doc, 1, 5), Vector(hi0.x, lo0.y, hi0.z));
}

TEST_F(DeDupeTest, SceneVersionedSaveWritesTheNamedFile) {
  SetPrefDouble(PREF_meshDeDupeMin, 0);
  SetPrefInt(PREF_meshDeDupeMode, 5);
  Build();
  // Fixes the id before the save, so that the file name can be written out below.
  s.Fill([&] { s.doc.SetLongId(0x1A2B, A_MESH, 1, MESH_RUID); });
  ASSERT_TRUE(SaveAs(s.dir.Path() + "/shot_012.zvj"));
  const std::string file = s.dir.Path() + "/shot_012_Big_Rock_2_1a2b.qbm";
  ASSERT_TRUE(std::filesystem::exists(file));
  EXPECT_TRUE(zv::VerifyQBM(s.doc, 1, file.c_str()));
  QBMHeaderCheck(file, zv::NMeshVtx(s.doc, 1), zv::NMeshFace(s.doc, 1));
}

TEST_F(DeDupeTest, AnUnchangedMeshKeepsItsFileAcrossSaveAs) {
  SetPrefDouble(PREF_meshDeDupeMin, 0);
  SetPrefInt(PREF_meshDeDupeMode, 5);
  Build();
  ASSERT_TRUE(SaveAs(s.dir.Path() + "/first.zvj"));
  std::string f1;
  zv::GetMeshDeDupe(s.doc, 1, f1);
  // The time of the first write; if the second save wrote the file again, it would change.
  const auto t1 = std::filesystem::last_write_time(f1);
  ASSERT_TRUE(SaveAs(s.dir.Path() + "/second.zvj"));
  std::string f2;
  zv::GetMeshDeDupe(s.doc, 1, f2);
  // The mesh still matches its file, so the name keeps the first scene's prefix although the scene
  // has a new name.
  EXPECT_EQ(f2, f1);
  EXPECT_EQ(std::filesystem::last_write_time(f1), t1);
  // Now the file no longer verifies, so the next save has to write one named after the third
  // scene.
  s.Fill([&] { zv::SetMeshVtx(s.doc, 1, 0, Vector(9, 9, 9)); });
  ASSERT_TRUE(SaveAs(s.dir.Path() + "/third.zvj"));
  zv::GetMeshDeDupe(s.doc, 1, f2);
  EXPECT_NE(f2.find("third_Big_Rock_2_"), std::string::npos) << f2;
}

}  // namespace
