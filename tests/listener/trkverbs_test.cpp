/*
 * Drives the listener's tracker, mesh-reading, playback and system words through a socket client
 * and compares the reply lines, then reads the document itself where a reply cannot show the
 * result. Lines of one test share a connection, so the operand stack, an open BEGIN group and the
 * rows made by one line are the starting state of the next; their order matters. Direct reads of
 * the document go through the session's host, because the connection is still alive then. Expected
 * mesh figures come from programs other than the readers under test, and those tests are skipped
 * when the programs cannot write their files.
 */
#include "listener/trkverbs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "listener/handoff.h"
#include "listener/progverbs.h"
#include "listener/server.h"
#include "movie/testkit.h"
#include "phases/phaseops.h"
#include "scene/doc.h"
#include "scene/newscene.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/tempdir.h"
#include "testkit.h"
#include "tracking/trkaxs.h"

namespace {


// Keeps the tracker list of each flash request, so a test can check both how many requests came
// and what they held.
class CountingFlash : public PhaseUiHooks {
 public:
  void FlashViews(SceneDoc&, const std::vector<int32_t>& trackers) override { flashed.push_back(trackers); }
  std::vector<std::vector<int32_t>> flashed;
};

// The session's client connects while the fixture is being constructed, which also starts the
// listener on first use; SetUp then only has to supply the scene, the hooks and the login.
class ListenerTrackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int32_t cam = 0;
    NewScene(doc_, &cam);
    // Installed before the session starts, so no word can reach the previous hooks.
    prevFlash_ = SetPhaseUiHooks(&flash_);
    ASSERT_TRUE(session_.Start(&doc_));
  }
  // The order matters: Stop waits for the connection to end and drops the queue host, which was
  // built on doc_. Only then can the flash hooks be restored and the document torn down without a
  // connection still using them.
  void TearDown() override {
    session_.Stop();
    SetPhaseUiHooks(prevFlash_);
    doc_.Teardown();
  }
  void Dialogue(const std::vector<std::pair<std::string, std::string>>& lines) { session_.Dialogue(lines); }
  // The row id is fetched on the host's thread, and r is captured by reference, so this relies on
  // Run returning only after the lambda has finished.
  std::string Ruid(int32_t t) {
    int64_t r = 0;
    session_.host->Run([&] { r = doc_.GetLongId(A_TRACKER, t, TRACKER_RUID); });
    return std::to_string(r);
  }

  SceneDoc doc_;
  CountingFlash flash_;
  PhaseUiHooks* prevFlash_ = nullptr;
  listener_test::Session session_;
};

// A word's reply values are printed at once, each followed by a blank, and do not stay on the
// stack. In the second line three NEWTRACKER1 print rows 0 1 2, NUMTRACKER prints 3 and the
// selector 2 prints row 2. Refused words still consume their operands, which is why DEPTH is 0
// after the first line.
TEST_F(ListenerTrackerTest, TrackersSelectionsAndLookups) {
  // NTHTRACKER2 leaves its object behind, so CLEARSTACK must come before the selection lines.
  // ACCEPT1 closes the group opened by BEGIN, and the one UNDO takes back all the creations in it,
  // leaving 0 trackers.
  Dialogue({
      // Changes need the connection's own group.
      {"0 NEWTRACKER1 -1 DELETETRACKER1 CLEARSELECTION NUMTRACKER DEPTH", "BADCMD BADCMD BADCMD 0 0 "},
      {"BEGIN 0 NEWTRACKER1 0 NEWTRACKER1 0 NEWTRACKER1 NUMTRACKER 2 NTHTRACKER1", "0 1 2 3 2 "},
      {"3 NEWTRACKER1 -1 NEWTRACKER1 TRACKER COUNT1", "BADARG -1 BADARG -1 3 "},
      // Positions outside the lists, objects that are not rows.
      {"3 NTHTRACKER1 -1 NTHTRACKER1 5 NUMTRACKER1 0 NUMTRACKER1", "BADARG -1 BADARG -1 BADARG 0 3 "},
      // NTHTRACKER2 pops n only: the object stays for the next verb.
      {"DEPTH 0 1 NTHTRACKER2 DEPTH 7 NTHTRACKER2 DEPTH", "0 1 1 BADARG -1 1 "},
      {"CLEARSTACK", ""},
      // A selection set by value counts once the cache is rebuilt.
      {"TRACKER 1 TRACKER_ISSEL 1 SET4 TRACKER 2 TRACKER_ISSEL 1 SET4 CHECKSELECTION NUMSELTRK 1 NTHSELTRK1 2 NTHSELTRK1",
       "2 2 BADARG -1 "},
      // -1 deletes nothing, even with trackers selected.
      {"-1 DELETETRACKER1 TRACKER COUNT1 NUMSELTRK 9 DELETETRACKER1", "3 2 BADARG "},
      {"1 DELETETRACKER1 TRACKER COUNT1 NUMTRACKER", "2 2 "},
      {"CLEARSELECTION NUMSELTRK \"trackers\" ACCEPT1 UNDO TRACKER COUNT1", "0 0 "},
      {"NUMSELMESH 0 NTHSELMESH1", "0 BADARG -1 "},
  });
  // Row ids: found, pushed for the next verb; text that is no number, or a
  // number beyond 64 bits, finds nothing.
  Dialogue({{"BEGIN 0 NEWTRACKER1 \"t\" ACCEPT1", "0 "}});
  const std::string id = Ruid(0);
  // Text without digits parses as 0, so a row id of 0 would be found by "abc" and spoil the
  // lookups that expect -1.
  ASSERT_NE(id, "0");
  // FINDIDXBYUID1 pushes its result instead of printing it: DEPTH shows 1, then RETRIEVE1 prints
  // row 0. Parsing stops at the first character that is no digit, so the id followed by "xyz"
  // still finds row 0. The name change is refused until a group is open.
  Dialogue({
      {"\"" + id + "\" FINDIDXBYUID1 DEPTH RETRIEVE1", "1 0 "},
      {"\"" + id + "xyz\" FINDIDXBYUID1 RETRIEVE1 \"abc\" FINDIDXBYUID1 RETRIEVE1", "0 -1 "},
      {"\"99999999999999999999999\" FINDIDXBYUID1 RETRIEVE1 \"-9223372036854775809\" FINDIDXBYUID1 RETRIEVE1", "-1 -1 "},
      {"TRACKER 0 TRACKER_NAME \"Nail\" SET4", "BADCMD "},
      {"BEGIN TRACKER 0 TRACKER_NAME \"Nail\" SET4 \"n\" ACCEPT1 \"Nail\" \"TRK\" FINDIDXBYNAME2 \"nope\" \"TRK\" FINDIDXBYNAME2",
       "0 -1 "},
  });
  // Flashing: -1 empties the list, rows are appended, the views blink it.
  Dialogue({{"5 FLASHTRACKER1 -1 FLASHTRACKER1 0 FLASHTRACKER1 0 FLASHTRACKER1 FLASHTRACKERS", "BADARG "}});
  // The FLASHTRACKER1 words only edit the list; FLASHTRACKERS alone makes a request. The assertion
  // also guards the index below.
  ASSERT_EQ(flash_.flashed.size(), 1u);
  // Row 0 was appended twice and both entries are kept; the refused 5 left no trace.
  EXPECT_EQ(flash_.flashed[0], (std::vector<int32_t>{0, 0}));
}

// Only a number outside the signed 64-bit range is a failure. Missing digits give 0, trailing text
// is ignored, and leading zeros do not count towards overflow.
TEST(ListenerRuid, ParsesSignedDecimalWithinRange) {
  const struct {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"", true, 0},
      {"abc", true, 0},
      {"-", true, 0},
      {"42x7", true, 42},
      {"-17", true, -17},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"00000000000000000000000012", true, 12},
  };
  for (const auto& k : cases) {
    // Starting from 7 shows that the cases expecting 0 really store it. After a failure v is not
    // looked at.
    int64_t v = 7;
    EXPECT_EQ(ListenerParseRuid(k.text, v), k.ok) << k.text;
    if (k.ok) EXPECT_EQ(v, k.value) << k.text;
  }
}

// The vertex positions of an OBJ file's "v" lines.
std::vector<double> ObjVertices(const std::string& path) {
  std::ifstream f(path);
  std::vector<double> v;
  std::string line;
  while (std::getline(f, line)) {
    // The blank after the v keeps out "vn" and "vt" lines.
    if (line.rfind("v ", 0) != 0) continue;
    std::istringstream s(line.substr(2));
    double x, y, z;
    s >> x >> y >> z;
    // Positions are stored flat, so vertex i occupies elements 3 * i to 3 * i + 2.
    v.insert(v.end(), {x, y, z});
  }
  return v;
}

// Reads the number behind the first occurrence of the label; "Faces: 120" gives 120. A missing
// label gives -1, which the callers' comparisons then expose.
int InfoCount(const std::string& info, const char* label) {
  const size_t at = info.find(label);
  return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + std::strlen(label));
}

TEST_F(ListenerTrackerTest, MeshReadersMatchAssimp) {
  TempDir dir;
  const std::string obj = dir.File("sphere.obj");
  // Blender can exit with success after a Python error, so the file itself is looked for as well.
  if (!Sh("blender -b --factory-startup --python-expr \"import bpy\nbpy.ops.wm.read_factory_settings(use_empty=True)\n"
          "bpy.ops.mesh.primitive_uv_sphere_add(segments=12, ring_count=6)\n"
          "bpy.ops.export_scene.obj(filepath='" + obj + "', use_triangles=True, use_normals=False, use_uvs=False, "
          "use_materials=False)\"") ||
      !std::filesystem::exists(obj))
    GTEST_SKIP() << "blender could not write the mesh";
  const std::string info = RunText("assimp info '" + obj + "'");
  const int verts = InfoCount(info, "Vertices:"), faces = InfoCount(info, "Faces:");
  ASSERT_GT(verts, 0) << info;
  // The second operand picks the mesh: -1 adds one, an existing row is read into, and 4 is refused
  // because only mesh 0 exists. A missing file answers -1 and leaves the mesh count at 1, also
  // when it was to replace mesh 0.
  Dialogue({
      {"\"" + obj + "\" -1 READOBJ2 MESH COUNT1", "BADCMD 0 "},
      {"BEGIN \"" + obj + "\" -1 READOBJ2 MESH COUNT1 MESH 0 MESH_VTX COUNT3 MESH 0 MESH_FACE COUNT3",
       "0 1 " + std::to_string(verts) + " " + std::to_string(faces) + " "},
      {"\"" + dir.File("gone.obj") + "\" -1 READOBJ2 \"" + obj + "\" 4 READOBJ2 MESH COUNT1", "-1 BADARG -1 1 "},
      {"\"" + dir.File("gone.dxf") + "\" -1 READDXF2 \"" + dir.File("gone.qbm") + "\" -1 READQBM2 \"" +
           dir.File("gone.obj") + "\" 0 READMESH2 MESH COUNT1 \"m\" ACCEPT1",
       "-1 -1 -1 1 "},
  });
  const std::vector<double> want = ObjVertices(obj);
  // Ties assimp's vertex count to the file's own "v" lines, so index i means the same vertex on
  // both sides and stays inside want.
  ASSERT_EQ(want.size(), static_cast<size_t>(3 * verts));
  // A failed ASSERT in here leaves only the lambda, which must therefore return void.
  session_.host->Run([&] {
    for (int32_t i = 0; i < verts; ++i) {
      double p[3] = {};
      ASSERT_EQ(doc_.GetSafeType(A_MESH, 0, MESH_VTX, i), DT_VEC);
      doc_.GetValue(DT_VEC, p, sizeof p, A_MESH, 0, MESH_VTX, i);
      // The file is Y-up, the scene Z-up: (x, y, z) is (x, -z, y) here.
      EXPECT_NEAR(p[0], want[3 * i], 1e-6) << i;
      EXPECT_NEAR(p[1], -want[3 * i + 2], 1e-6) << i;
      EXPECT_NEAR(p[2], want[3 * i + 1], 1e-6) << i;
    }
  });
}

// Mesh files written by other programs: an OBJ rewritten by assimp, a DXF of
// 3DFACE quads written by ezdxf (counts as assimp reads them), a point file
// written by numpy; positions as their writers put them.
TEST_F(ListenerTrackerTest, MeshReadersOfOtherWriters) {
  TempDir dir;
  const std::string in = dir.File("in.obj"), obj = dir.File("assimp.obj"), dxf = dir.File("grid.dxf"),
                    xyz = dir.File("points.xyz");
  {
    // The enclosing block closes the stream, so the whole file is on disk before assimp opens it.
    std::ofstream f(in);
    // A bent strip of 2 x 4 quads, as triangles.
    for (int j = 0; j <= 4; ++j)
      for (int i = 0; i <= 2; ++i) f << "v " << 0.75 * i << " " << 0.1 * i * j << " " << -1.25 * j + 0.3 * i << "\n";
    // OBJ indices start at 1 and each row holds 3 vertices. For j = 1, i = 0 the corners are a =
    // 4, b = 5, c = 8, d = 7, written as triangles 4 5 8 and 4 8 7.
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 2; ++i) {
        const int a = 1 + j * 3 + i, b = a + 1, c = a + 4, d = a + 3;
        f << "f " << a << " " << b << " " << c << "\nf " << a << " " << c << " " << d << "\n";
      }
  }
  if (!Sh("assimp export '" + in + "' '" + obj + "' -fobj") || !std::filesystem::exists(obj))
    GTEST_SKIP() << "assimp could not write the OBJ";
  // Fixed seeds make the files repeatable. Heights are looked up per grid corner, so neighbouring
  // quads share exact corners, and %.17g prints enough digits to get the same doubles back.
  if (!Sh("/usr/bin/python3 -c \"import ezdxf, random\nrng = random.Random(5)\nd = ezdxf.new()\nm = d.modelspace()\n"
          "h = {(i, j): rng.uniform(-1, 1) for i in range(4) for j in range(4)}\n"
          "p = lambda a, b: (a * 1.5, b * 2.25, h[(a, b)])\n"
          "[m.add_3dface([p(i, j), p(i + 1, j), p(i + 1, j + 1), p(i, j + 1)]) for i in range(3) for j in range(3)]\n"
          "d.saveas('" + dxf + "')\"") ||
      !Sh("/usr/bin/python3 -c \"import numpy as np\nnp.random.seed(3)\n"
          "np.savetxt('" + xyz + "', np.random.uniform(-20, 20, (40, 3)), fmt='%.17g')\""))
    GTEST_SKIP() << "ezdxf or numpy could not write their files";
  const std::string objInfo = RunText("assimp info '" + obj + "'"), dxfInfo = RunText("assimp info '" + dxf + "'");
  // The three reads add meshes 0, 1 and 2 in this order, within one group that lasts until
  // ACCEPT1; the checks below use those row numbers.
  Dialogue({
      {"BEGIN \"" + obj + "\" -1 READOBJ2 MESH 0 MESH_VTX COUNT3 MESH 0 MESH_FACE COUNT3",
       "0 " + std::to_string(InfoCount(objInfo, "Vertices:")) + " " + std::to_string(InfoCount(objInfo, "Faces:")) + " "},
      {"\"" + dxf + "\" -1 READDXF2 MESH 1 MESH_VTX COUNT3 MESH 1 MESH_FACE COUNT3",
       "1 " + std::to_string(InfoCount(dxfInfo, "Vertices:")) + " " + std::to_string(InfoCount(dxfInfo, "Faces:")) + " "},
      {"\"" + xyz + "\" -1 READXYZ2 MESH 2 MESH_VTX COUNT3 \"m\" ACCEPT1", "2 40 "},
  });
  const std::vector<double> want = ObjVertices(obj);
  std::vector<double> pts;
  {
    std::ifstream f(xyz);
    for (double v; f >> v;) pts.push_back(v);
  }
  // 40 points of 3 coordinates; a short or unreadable file stops here before pts is indexed.
  ASSERT_EQ(pts.size(), 120u);
  session_.host->Run([&] {
    // Returns a value, so the type check has to be an EXPECT; an ASSERT would not compile here.
    auto vtx = [&](int32_t m, int32_t i) {
      double p[3] = {};
      EXPECT_EQ(doc_.GetSafeType(A_MESH, m, MESH_VTX, i), DT_VEC) << m << " " << i;
      doc_.GetValue(DT_VEC, p, sizeof p, A_MESH, m, MESH_VTX, i);
      return std::vector<double>(p, p + 3);
    };
    // The OBJ file is Y-up, the scene Z-up: (x, y, z) is (x, -z, y) here.
    for (size_t i = 0; i < want.size() / 3; ++i) {
      const std::vector<double> p = vtx(0, static_cast<int32_t>(i));
      EXPECT_NEAR(p[0], want[3 * i], 1e-6) << i;
      EXPECT_NEAR(p[1], -want[3 * i + 2], 1e-6) << i;
      EXPECT_NEAR(p[2], want[3 * i + 1], 1e-6) << i;
    }
    // Every DXF corner of the grid is a vertex of the mesh.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        // The order of the DXF vertices is not assumed, so each corner is searched for. Heights
        // are random on the Python side, so only x and y are compared: corner 2, 3 lies at (3,
        // 6.75).
        bool found = false;
        for (int32_t k = 0; k < doc_.GetSafeCount(A_MESH, 1, MESH_VTX) && !found; ++k) {
          const std::vector<double> p = vtx(1, k);
          found = std::fabs(p[0] - 1.5 * i) < 1e-9 && std::fabs(p[1] - 2.25 * j) < 1e-9;
        }
        EXPECT_TRUE(found) << "corner " << i << " " << j;
      }
    for (int32_t i = 0; i < 40; ++i) {
      const std::vector<double> p = vtx(2, i);
      // Exact equality holds because 17 significant digits reproduce a double, and point files
      // keep their axes unswapped.
      EXPECT_EQ(p[0], pts[3 * i]) << i;
      EXPECT_EQ(p[1], pts[3 * i + 1]) << i;
      EXPECT_EQ(p[2], pts[3 * i + 2]) << i;
    }
  });
}

TEST_F(ListenerTrackerTest, ProgramTimeAndSystemFacts) {
  // Zero-filled and larger than the length passed on, so the name ends in a null even if it is cut
  // off.
  char host[1100] = {};
  gethostname(host, 1024);
  char cwd[4200] = {};
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  TempDir dir;
  // The listener shares this process, so SETCURDIR1 moves the test's own working directory too.
  // The line that enters the temporary folder also returns, before the folder goes away.
  // canonical() is needed because the current directory is reported with symbolic links resolved.
  // The new shot ends at frame 9, so 1000000 becomes 9 and -4 becomes 0.
  Dialogue({
      {"ZVVERSION ZVPLATFORM", "\"2023.10.1057\" \"PC64\" "},
      {"COMPUTERNAME", "\"" + std::string(host) + "\" "},
      {"GETCURDIR \"" + dir.File("missing") + "\" SETCURDIR1 GETCURDIR", "\"" + std::string(cwd) + "\" 0 \"" +
                                                                            std::string(cwd) + "\" "},
      {"\"" + dir.Path() + "\" SETCURDIR1 GETCURDIR \"" + std::string(cwd) + "\" SETCURDIR1",
       "1 \"" + std::filesystem::canonical(dir.Path()).string() + "\" 1 "},
      {"0 MSLEEP1 -5 MSLEEP1 DEPTH BEEP", "0 "},
      // Frames clamp to the shot; the play range is stored as given.
      {"SHOT 0 SHOT_END GET3 1000000 SETFRAME1 FRAME -4 SETFRAME1 FRAME", "9 9 0 "},
      {"-20 SETANIMSTART1 50000 SETANIMEND1 ANIMSTART ANIMEND", "-20 50000 "},
      {"-1.0 SETPBRATE1 PBRATE ISPLAYING STOP ISPLAYING", "-1.000000000000000e+00 0 0 "},
      {"CURPANEL FLOATPANEL", "-1 0 "},
      // Without a main window there is nothing to solve in or to close.
      {"1 RUNSOLVER QUIT DEPTH", "BADCMD BADCMD 0 "},
  });
}

}  // namespace
