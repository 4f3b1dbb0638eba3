// DXF import: 3DFACE corners shared through the corner table, polyface
// vertices and faces, what is passed over and counted, hostile numbers, and
// ezdxf's own reading of files it wrote.
#include "mesh/dxfimport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>

#include "mesh/meshfile.h"
#include "mesh/testkit.h"
#include "support/testpaths.h"

namespace {

using meshtest::MeshScene;

// Collects the importer's messages in order; tests that read several files clear the list between
// reads.
class Messages : public zv::MeshFileHooks {
 public:
  void Message(const char* text) override { said.push_back(text); }
  std::vector<std::string> said;
};

// Group codes combine axis and corner as 10 * (a + 1) + k, so the y of corner 2 is written under
// 22. Seventeen digits let the reader recover the same doubles. The record is left open: the next
// "0" group or the end of the file finishes it.
std::string Face3d(const double (&c)[4][3], const std::string& extra = "") {
  std::string out = "0\n3DFACE\n8\nLayer\n" + extra;
  for (int k = 0; k < 4; ++k)
    for (int a = 0; a < 3; ++a) {
      std::ostringstream v;
      v.precision(17);
      v << c[k][a];
      out += std::to_string(10 * (a + 1) + k) + "\n" + v.str() + "\n";
    }
  return out;
}

// A polyface position: flag value 192 sets it apart from the face records, which carry 128 alone.
std::string Vertex(double x, double y, double z) {
  std::ostringstream s;
  s.precision(17);
  s << "0\nVERTEX\n8\n0\n10\n" << x << "\n20\n" << y << "\n30\n" << z << "\n70\n192\n";
  return s.str();
}

// Corner numbers go under 71 to 74 and count from 1. With d = 0 group 74 is left out altogether,
// which makes the record a triangle.
std::string FaceRecord(int a, int b, int c, int d = 0) {
  std::string s = "0\nVERTEX\n8\n0\n10\n0\n20\n0\n30\n0\n70\n128\n71\n" + std::to_string(a) + "\n72\n" +
                  std::to_string(b) + "\n73\n" + std::to_string(c) + "\n";
  if (d) s += "74\n" + std::to_string(d) + "\n";
  return s;
}

class DxfTest : public ::testing::Test {
 protected:
  DxfTest() {
    prev_ = zv::SetMeshFileHooks(&ui);
    // A counter rather than a switch, so the destructor must take back exactly this one step.
    ++s.doc.suppress;
  }
  // Runs before ui is destroyed, so the importer never keeps a pointer to a dead hook object.
  ~DxfTest() override {
    --s.doc.suppress;
    zv::SetMeshFileHooks(prev_);
  }
  // Binary mode keeps carriage returns and odd bytes as given. The temporary stream closes at the
  // end of its statement, so the file is complete when the path is returned. A repeated name
  // overwrites the earlier file.
  std::string Write(const std::string& text, const char* name = "part.dxf") {
    const std::string path = s.dir.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Starting from -1 asks for a new mesh, so repeated calls in one test add meshes and the
  // returned row must be used.
  int32_t Read(const std::string& text, const char* name = "part.dxf") {
    int32_t m = -1;
    EXPECT_TRUE(zv::ReadDXF(s.doc, Write(text, name).c_str(), &m));
    return m;
  }
  std::vector<Vector> Vtx(int32_t m) { return meshtest::MeshVertices(s.doc, m); }
  std::vector<std::array<int32_t, 4>> Faces(int32_t m) { return meshtest::MeshFaces(s.doc, m); }

  MeshScene s;
  Messages ui;

 private:
  zv::MeshFileHooks* prev_ = nullptr;
};

// Each coordinate contributes the low 32 bits of its double, modulo 1229. One low word of 0 makes
// the whole product 0, whatever the other coordinates are.
TEST(DxfCornerTable, BucketIsTheProductOfTheLowWordsModuloThePrime) {
  // Worked by hand: 1.5 and 2.0 have low words of 0; 0.1 has 0x9999999a.
  EXPECT_EQ(zv::DxfCornerTable::Bucket(Vector(1.5, 2.0, 0.1)), 0u);
  const uint32_t lw = 0x9999999au;  // low word of 0.1
  // This is 888. Then 888 * 888 leaves 755, and 755 * 888 leaves 635, the expected bucket.
  const uint32_t r = lw % 1229u;
  EXPECT_EQ(zv::DxfCornerTable::Bucket(Vector(0.1, 0.1, 0.1)), ((r * r) % 1229u * r) % 1229u);
  // Unsigned 32-bit wrap: the product of three remainders below 1229 never
  // overflows, so the formula equals the 64-bit one.
  EXPECT_EQ(zv::DxfCornerTable::Bucket(Vector(0.1, 0.1, 0.1)), static_cast<uint32_t>((uint64_t(r) * r * r) % 1229u));
}

TEST(DxfCornerTable, EqualCornersShareOneVertexAndNearOnesDoNot) {
  std::vector<Vector> v;
  // The table appends to the caller's vector and returns positions in it, so v must outlive t.
  zv::DxfCornerTable t(v);
  EXPECT_EQ(t.Corner(Vector(1, 2, 3)), 0);
  EXPECT_EQ(t.Corner(Vector(4, 5, 6)), 1);
  EXPECT_EQ(t.Corner(Vector(1, 2, 3)), 0);
  // The next double above 3 is already another corner: matching is exact, with no tolerance.
  EXPECT_EQ(t.Corner(Vector(1, 2, std::nextafter(3.0, 4.0))), 2);
  // Many points in few buckets: every one found again.
  for (int i = 0; i < 5000; ++i) t.Corner(Vector(i, 0, 0));
  // The zero y and z put all these points into bucket 0, so this walks one long chain. Finding
  // them a second time must not add vertices, which the size below confirms.
  for (int i = 0; i < 5000; ++i) ASSERT_EQ(v[static_cast<size_t>(t.Corner(Vector(i, 0, 0)))].x, i);
  EXPECT_EQ(v.size(), 3u + 5000u);  // none of the first three lies on the x axis
}

// A fourth corner equal to the third means one triangle. Faces() puts the edge flags first, then
// the three vertices; 7 shows all three edges. The second face reuses vertices 0 and 2 and adds
// only vertex 3.
TEST_F(DxfTest, SharedEdgeFourthCornerAndFlags) {
  const double a[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}};
  const double b[4][3] = {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 1, 0}};
  const int32_t m = Read(Face3d(a) + Face3d(b) + "0\nEOF\n");
  EXPECT_EQ(Vtx(m), (std::vector<Vector>{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
  EXPECT_EQ(Faces(m), (std::vector<std::array<int32_t, 4>>{{7, 0, 1, 2}, {7, 0, 2, 3}}));
  EXPECT_TRUE(ui.said.empty());
  Str type;
  s.doc.GetString(type, A_MESH, m, MESH_TYPE);
  EXPECT_STREQ(type.Text(), "Custom");
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_BACKF), 1);
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_SHOW), 1);
}

// A fourth corner that differs from the third makes a quad: two triangles,
// the second over corners 0, 2 and 3, the diagonal hidden in both.
TEST_F(DxfTest, QuadFacesAreTwoTriangles) {
  const double q[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0.5}};
  int32_t m = Read(Face3d(q) + "0\nEOF\n");
  EXPECT_EQ(Vtx(m), (std::vector<Vector>{{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0.5}}));
  // Bit 0 is the edge from the first to the second vertex, bit 1 from the second to the third, bit
  // 2 back to the first. The diagonal closes triangle 0, 1, 2, so bit 2 is clear and 3 remains; it
  // opens triangle 0, 2, 3, so bit 0 is clear and 6 remains.
  EXPECT_EQ(Faces(m), (std::vector<std::array<int32_t, 4>>{{3, 0, 1, 2}, {6, 0, 2, 3}}));
  // A polyface record with a fourth number likewise; 0 there is a triangle.
  std::string text = "0\nPOLYLINE\n70\n64\n";
  for (int i = 0; i < 5; ++i) text += Vertex(i & 1, (i >> 1) & 1, i >> 2);
  // The -3 counts as vertex number 3, index 2. In the last record the fourth number repeats the
  // third, so it gives one triangle, as with a 3DFACE.
  text += FaceRecord(1, 2, 4, -3) + FaceRecord(2, 4, 5) + FaceRecord(1, 2, 5, 5) + "0\nSEQEND\n0\nEOF\n";
  m = Read(text);
  EXPECT_EQ(Faces(m), (std::vector<std::array<int32_t, 4>>{{3, 0, 1, 3}, {6, 0, 3, 2}, {7, 1, 3, 4}, {7, 0, 1, 4}}));
  EXPECT_TRUE(ui.said.empty());
}

TEST_F(DxfTest, PolyfaceNumbersCountFromOneAndNegativesHideEdgesOnly) {
  std::string text = "0\nPOLYLINE\n70\n64\n";
  for (int i = 0; i < 8; ++i) text += Vertex(i & 1, (i >> 1) & 1, i >> 2);
  const int f[6][4] = {{1, 2, 4, 3}, {5, 6, 8, 7}, {1, 2, 6, 5}, {3, 4, 8, 7}, {1, 3, 7, 5}, {2, 4, 8, 6}};
  // Odd faces get a negative first number and face 3 a negative third, giving -3, 4, -8, 7. The
  // signs must change neither the indices nor the flags 3 and 6 expected below.
  for (int k = 0; k < 6; ++k) text += FaceRecord(k % 2 ? -f[k][0] : f[k][0], f[k][1], k == 3 ? -f[k][2] : f[k][2], f[k][3]);
  text += "0\nSEQEND\n0\nEOF\n";
  const int32_t m = Read(text);
  ASSERT_EQ(zv::NMeshVtx(s.doc, m), 8);
  ASSERT_EQ(zv::NMeshFace(s.doc, m), 12);  // each quad as two triangles
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(Faces(m)[2 * k], (std::array<int32_t, 4>{3, f[k][0] - 1, f[k][1] - 1, f[k][2] - 1}));
    EXPECT_EQ(Faces(m)[2 * k + 1], (std::array<int32_t, 4>{6, f[k][0] - 1, f[k][2] - 1, f[k][3] - 1}));
  }
  EXPECT_TRUE(ui.said.empty());
}

// With three vertices, the numbers 4 and 0 both lie outside 1 to 3, so of the records 1 2 4, 1 2 3
// and 0 1 2 only the middle one survives and two are reported. Incomplete records vanish without a
// message. The value -2147483648 has no positive counterpart in 32 bits and must be dropped like
// other missing vertices.
TEST_F(DxfTest, WhatIsCountedAndWhatIsDropped) {
  struct Case {
    const char* what;
    std::string text;
    int32_t vertices, faces;
    const char* message;  // "" for none
  } cases[] = {
      {"a colour in a vertex record", "0\nVERTEX\n8\nL\n62\n3\n10\n1\n20\n2\n30\n3\n0\nEOF\n", 1, 0,
       "1 unrecognized elements"},
      {"handles and subclass markers", "0\nVERTEX\n5\n2A\n330\n1F\n100\nAcDbEntity\n10\n1\n20\n2\n30\n3\n0\nEOF\n",
       1, 0, "3 unrecognized elements"},
      {"a subclass marker starts a record", "100\nAcDbPolyFaceMeshVertex\n10\n1\n20\n2\n30\n3\n0\nEOF\n", 1, 0, ""},
      {"a coordinate missing", "0\nVERTEX\n10\n1\n20\n2\n0\nEOF\n", 0, 0, ""},
      {"two face numbers", Vertex(0, 0, 0) + Vertex(1, 0, 0) + "0\nVERTEX\n10\n0\n20\n0\n30\n0\n71\n1\n72\n2\n0\nEOF\n",
       2, 0, ""},
      {"only other entities", "0\nSECTION\n2\nENTITIES\n0\nLINE\n10\n0\n20\n0\n30\n0\n11\n1\n21\n1\n31\n1\n0\nENDSEC\n0\nEOF\n",
       0, 0, ""},
      {"a negative first code", "-1\nVERTEX\n0\nVERTEX\n10\n1\n20\n2\n30\n3\n0\nEOF\n", 0, 0, ""},
      {"an eleven-coordinate 3DFACE", "0\n3DFACE\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n12\n0\n22\n1\n32\n0\n13\n0\n23\n1\n0\nEOF\n",
       0, 0, ""},
      {"a face naming a missing vertex", Vertex(0, 0, 0) + Vertex(1, 0, 0) + Vertex(0, 1, 0) + FaceRecord(1, 2, 4) +
       FaceRecord(1, 2, 3) + FaceRecord(0, 1, 2) + "0\nEOF\n", 3, 1, "2 faces naming missing vertices were dropped"},
      {"a vertex number past int32", Vertex(0, 0, 0) + Vertex(1, 0, 0) + Vertex(0, 1, 0) +
       FaceRecord(1, 2, 3).replace(FaceRecord(1, 2, 3).find("73\n3"), 4, "73\n-2147483648") + "0\nEOF\n", 3, 0,
       "1 faces naming missing vertices were dropped"},
  };
  for (Case& c : cases) {
    // All cases share one hook object, so old messages would be counted again.
    ui.said.clear();
    const int32_t m = Read(c.text);
    EXPECT_EQ(zv::NMeshVtx(s.doc, m), c.vertices) << c.what;
    EXPECT_EQ(zv::NMeshFace(s.doc, m), c.faces) << c.what;
    if (*c.message) {
      ASSERT_EQ(ui.said.size(), 1u) << c.what;
      EXPECT_EQ(ui.said[0], c.message) << c.what;
    } else {
      EXPECT_TRUE(ui.said.empty()) << c.what;
    }
    // Element 0 holds the flags, so the vertex indices start at k = 1.
    for (const auto& f : Faces(m))
      for (int k = 1; k < 4; ++k) EXPECT_LT(f[k], zv::NMeshVtx(s.doc, m)) << c.what;
  }
}

TEST_F(DxfTest, SecondPolyfaceNumbersItsOwnVertices) {
  std::string text;
  for (int p = 0; p < 2; ++p) {
    text += "0\nPOLYLINE\n70\n64\n";
    for (int i = 0; i < 3; ++i) text += Vertex(p * 10 + i, i == 2, 0);
    text += FaceRecord(1, 2, 3) + "0\nSEQEND\n";
  }
  const int32_t m = Read(text + "0\nEOF\n");
  // Numbers 1 to 3 of the second polyface mean its own vertices, stored as 3 to 5 behind those of
  // the first.
  EXPECT_EQ(Faces(m), (std::vector<std::array<int32_t, 4>>{{7, 0, 1, 2}, {7, 3, 4, 5}}));
}

TEST_F(DxfTest, LineEndsAndTheLastValue) {
  // Carriage returns before line feeds go; a last line without its line feed
  // loses its last character (the value 30 becomes 3).
  const std::string crlf = "0\r\nVERTEX\r\n10\r\n1.5\r\n20\r\n2\r\n30\r\n3\r\n0\r\nEOF\r\n";
  int32_t m = Read(crlf);
  EXPECT_EQ(Vtx(m), (std::vector<Vector>{{1.5, 2, 3}}));
  m = Read("0\nVERTEX\n10\n1\n20\n2\n30\n30");
  EXPECT_EQ(Vtx(m), (std::vector<Vector>{{1, 2, 3}}));
  // Leading blanks before group codes, as many writers pad them.
  m = Read("  0\nVERTEX\n 10\n7\n 20\n8\n 30\n9\n  0\nEOF\n");
  EXPECT_EQ(Vtx(m), (std::vector<Vector>{{7, 8, 9}}));
}

TEST_F(DxfTest, ReplacingKeepsSettingsAndAMissingFileChangesNothing) {
  const double a[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0}};
  // No EOF record follows: the end of the file must finish the last face as well.
  int32_t m = Read(Face3d(a));
  s.doc.SetString("Kept", A_MESH, m, MESH_NAME);
  const double b[4][3] = {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}, {6, 1, 0}};
  // Passing an existing row replaces that mesh's geometry in place. The six vertices afterwards
  // are three from each new face, with nothing left of the old mesh, while its name survives.
  int32_t again = m;
  ASSERT_TRUE(zv::ReadDXF(s.doc, Write(Face3d(b) + Face3d(a)).c_str(), &again));
  EXPECT_EQ(again, m);
  EXPECT_EQ(zv::NMesh(s.doc), 1);
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 6);
  Str name;
  s.doc.GetString(name, A_MESH, m, MESH_NAME);
  EXPECT_STREQ(name.Text(), "Kept");
  int32_t none = -1;
  EXPECT_FALSE(zv::ReadDXF(s.doc, s.dir.File("missing.dxf").c_str(), &none));
  // A failed read leaves the caller's index alone and adds no mesh.
  EXPECT_EQ(none, -1);
  EXPECT_EQ(zv::NMesh(s.doc), 1);
}

TEST_F(DxfTest, HostileBytesNeverCrash) {
  // Long lines, binary noise, huge numbers and numbers that are no numbers.
  std::string junk(5000, 'x');
  std::string text = "0\nVERTEX\n10\n" + junk + "\n20\n1e999\n30\nnan\n0\n3DFACE\n" + std::string(3000, '\xff') +
                     "\n99999999999999999999\nVERTEX\n0\nVERTEX\n71\n-9223372036854775808\n";
  // A fixed seed keeps a failure repeatable.
  std::mt19937 rng(5);
  for (int i = 0; i < 20000; ++i) text.push_back(static_cast<char>(rng() % 7 == 0 ? '\n' : rng() % 256));
  // Read also expects success: garbage is skipped, not treated as an unreadable file. Whatever
  // faces come out must still name existing vertices.
  const int32_t m = Read(text);
  for (const auto& f : Faces(m))
    for (int k = 1; k < 4; ++k) {
      EXPECT_GE(f[k], 0);
      EXPECT_LT(f[k], zv::NMeshVtx(s.doc, m));
    }
}

// ---------------------------------------------------------------- ezdxf

TEST_F(DxfTest, FilesWrittenByEzdxfReadAsEzdxfReadsThem) {
  if (std::system("/usr/bin/python3 -c 'import ezdxf' >/dev/null 2>&1") != 0) GTEST_SKIP() << "ezdxf is missing";
  const std::string folder = s.dir.File("ezdxf");
  std::system(("mkdir -p '" + folder + "'").c_str());
  const std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/tests/mesh/dxf_peer.py' '" + folder + "'";
  // The script writes the DXF files and, beside each, a .ref file with the geometry as ezdxf reads
  // it.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  for (const char* name : {"polyface.dxf", "faces.dxf", "mixed.dxf"}) {
    const std::string path = folder + "/" + name;
    std::ifstream ref(path + ".ref");
    size_t nv = 0, nf = 0;
    // The reference holds both counts, then one tagged line per vertex and one per face.
    ref >> nv >> nf;
    std::vector<Vector> v(nv);
    std::vector<std::array<int32_t, 4>> f(nf);  // vertices, then the shown-edge flags
    std::string tag;
    for (Vector& p : v) ref >> tag >> p.x >> p.y >> p.z;
    for (auto& t : f) ref >> tag >> t[0] >> t[1] >> t[2] >> t[3];
    // Fails if any value was missing or malformed, so a short reference cannot pass as zeros.
    ASSERT_TRUE(ref) << name;
    int32_t m = -1;
    ui.said.clear();
    ASSERT_TRUE(zv::ReadDXF(s.doc, path.c_str(), &m)) << name;
    // Equal counts are required first, because the loops below index the mesh by the reference's
    // sizes.
    ASSERT_EQ(static_cast<size_t>(zv::NMeshVtx(s.doc, m)), nv) << name;
    ASSERT_EQ(static_cast<size_t>(zv::NMeshFace(s.doc, m)), nf) << name;
    for (size_t i = 0; i < nv; ++i) {
      const Vector p = zv::GetMeshVtx(s.doc, m, static_cast<int32_t>(i));
      EXPECT_NEAR(p.x, v[i].x, 1e-12) << name << " vertex " << i;
      EXPECT_NEAR(p.y, v[i].y, 1e-12) << name << " vertex " << i;
      EXPECT_NEAR(p.z, v[i].z, 1e-12) << name << " vertex " << i;
    }
    for (size_t i = 0; i < nf; ++i) {
      const MeshFace g = zv::GetMeshFace(s.doc, m, static_cast<int32_t>(i));
      // The flags come last here, unlike in Faces(), to match the order in the reference.
      EXPECT_EQ((std::array<int32_t, 4>{g.v[0], g.v[1], g.v[2], g.flg}), f[i]) << name << " face " << i;
    }
    // The handles, owners and subclass markers ezdxf writes are counted.
    ASSERT_EQ(ui.said.size(), 1u) << name;
    EXPECT_NE(ui.said[0].find("unrecognized elements"), std::string::npos);
  }
}

}  // namespace
