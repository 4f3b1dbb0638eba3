// Vertex weight maps read from images written by ImageMagick: the pixel of a
// texture coordinate (bottom-left for (0, 0), top-right for (1, 1)), the
// channels, black removing a vertex, the failure texts leaving the tables,
// and the same tables from two imports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "geoh/geohmap.h"
#include "geoh/geohops.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"

namespace {

// Reads vertex weights from small images through GeoReadVertexWeights and compares the joint's
// tables with the pixel values. MapScene binds one joint to a mesh of four vertices, all starting
// at weight 1, and gives each vertex a texture coordinate on a different pixel of a 4 x 2 image.
// Import stores file name and channel before it reads, and returns the failure text, which is
// empty on success; Tables then lists the vertices that are left. The tests share one scene across
// imports, so a result must not depend on the tables left by the import before.
struct MapScene {
  MapScene() {
    mesh = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, {0, 1, 2}}, {0, {1, 3, 2}}});
    // On a 4 x 2 image (0.3, 0.6) falls at 0.3 * 4 = 1.2, column 1, and (1 - 0.6) * 2 = 0.8, row
    // 0: v runs upwards while rows count downwards.
    s.Fill([&] {
      zv::SetMeshTexCo(s.doc, mesh, 0, Point(0, 0));      // pixel (0, 1): bottom-left
      zv::SetMeshTexCo(s.doc, mesh, 1, Point(1, 1));      // (3, 0): top-right, x clamped
      zv::SetMeshTexCo(s.doc, mesh, 2, Point(0.3, 0.6));  // (1, 0): black
      zv::SetMeshTexCo(s.doc, mesh, 3, Point(0.6, 0.2));  // (2, 1)
      joint = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      zv::SetMeshParent(s.doc, mesh, joint);
      AddGeoHMesh(s.doc, joint, s.doc.GetLongId(A_MESH, mesh, MESH_RUID));
      const uint8_t all[4] = {1, 1, 1, 1};
      const float ones[4] = {1, 1, 1, 1};
      InitGeoHWeights(s.doc, joint, mesh, all, ones);
    });
  }
  // vertex -> weight of the joint's tables.
  std::vector<std::pair<int32_t, float>> Tables() {
    std::vector<std::pair<int32_t, float>> out;
    for (int32_t i = 0; i < GeoHVertexCount(s.doc, joint); ++i) {
      // -1 marks a vertex that is listed without a weight entry, so a weight table shorter than
      // the vertex table shows up in the comparison.
      float w = -1;
      if (i < GeoHWeightCount(s.doc, joint)) s.doc.GetValue(DT_FLOAT, &w, 4, A_OBJECT, joint, OBJ_GEOHWEIGHTS, i);
      out.emplace_back(GeoHVertexAt(s.doc, joint, i), w);
    }
    return out;
  }
  std::string Import(const std::string& file, int32_t chan) {
    std::string r;
    s.Fill([&] {
      SetGeoHWeightMapFile(s.doc, joint, file);
      s.doc.SetInt(chan, A_OBJECT, joint, OBJ_GEOHMAPCHAN);
      r = GeoReadVertexWeights(s.doc, joint);
    });
    return r;
  }
  meshtest::MeshScene s;
  int32_t mesh = -1, joint = -1;
};

bool Shell(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

TEST(GeoHMap, ChannelsPixelsAndFailures) {
  if (!Shell("convert -version")) GTEST_SKIP() << "ImageMagick is missing";
  MapScene m;
  const std::string rgb = m.s.dir.File("map.png"), rgba = m.s.dir.File("mapa.png");
  // Pixel (1, 0) is not drawn and stays black, so vertex 2 drops out in the colour channels.
  const std::string draw =
      " -fill 'rgb(10,128,20)' -draw 'point 0,1' -fill 'rgb(0,255,0)' -draw 'point 3,0'"
      " -fill 'rgb(0,64,200)' -draw 'point 2,1'";
  ASSERT_TRUE(Shell("convert -size 4x2 xc:black" + draw + " PNG24:'" + rgb + "'"));
  // Alpha is 1 at (3, 0), 128/255 at (0, 1) and 0 elsewhere. Vertex 3 reads (2, 1), so it is
  // dropped in the alpha case although its colour is not black.
  ASSERT_TRUE(Shell("convert -size 4x2 xc:black" + draw +
                  " -alpha set -channel A -fx 'i==3&&j==0?1:(i==0&&j==1?128/255:0)' PNG32:'" + rgba + "'"));
  using T = std::vector<std::pair<int32_t, float>>;
  // The order of the cases matters: red leaves only vertex 0, yet blue expects vertex 3 back, so
  // an import has to rebuild the list from the mesh and not just thin out the old one.
  struct Case {
    const char* what;
    std::string file;
    int32_t chan;
    T want;
  } cases[] = {
      {"green", rgb, 1, {{0, 128 / 255.0f}, {1, 1.0f}, {3, 64 / 255.0f}}},
      {"red", rgb, 0, {{0, 10 / 255.0f}}},
      {"blue", rgb, 2, {{0, 20 / 255.0f}, {3, 200 / 255.0f}}},
      {"alpha", rgba, 3, {{0, 128 / 255.0f}, {1, 1.0f}}},
  };
  // The same maps as half-float OpenEXR files written by oiiotool, with and without alpha.
  const bool exr = Shell("oiiotool --version");
  // A half float cannot hold 128/255 exactly, yet the tables are compared for equality, so the
  // weights have to come back in steps of 1/255.
  if (exr) {
    const std::string rgbExr = m.s.dir.File("map.exr"), rgbaExr = m.s.dir.File("mapa.exr");
    ASSERT_TRUE(Shell("oiiotool '" + rgb + "' -d half -o '" + rgbExr + "'"));
    ASSERT_TRUE(Shell("oiiotool '" + rgba + "' -d half -o '" + rgbaExr + "'"));
    const size_t n = sizeof cases / sizeof cases[0];
    for (size_t i = 0; i < n; ++i) {
      const Case& c = cases[i];
      EXPECT_EQ(m.Import(c.file == rgb ? rgbExr : rgbaExr, c.chan), "") << "EXR " << c.what;
      EXPECT_EQ(m.Tables(), c.want) << "EXR " << c.what;
    }
    EXPECT_EQ(m.Import(rgbExr, 3), "no alpha data");
  }
  for (const Case& c : cases) {
    EXPECT_EQ(m.Import(c.file, c.chan), "") << c.what;
    EXPECT_EQ(m.Tables(), c.want) << c.what;
    EXPECT_EQ(m.Import(c.file, c.chan), "");
    EXPECT_EQ(m.Tables(), c.want) << "a second import gives the same tables: " << c.what;
  }
  // These are the tables of the alpha case, vertices 0 and 1. The last failure below can read its
  // file and finds only the channel missing, so that check must come before the tables are
  // touched.
  const T kept = m.Tables();
  struct Fail {
    std::string file;
    int32_t chan;
    const char* text;
  } fails[] = {
      {"", 1, "no file name"},
      {m.s.dir.File("missing.png"), 1, "couldn't read image"},
      {rgb, 3, "no alpha data"},
  };
  for (const Fail& f : fails) {
    EXPECT_EQ(m.Import(f.file, f.chan), f.text);
    EXPECT_EQ(m.Tables(), kept) << f.text;
  }
  std::string r;
  m.s.Fill([&] { r = GeoReadVertexWeights(m.s.doc, m.s.camera); });
  EXPECT_EQ(r, "not a GeoHTrack object");
}

TEST(GeoHMap, StampNamesLocalAndUniversalTime) {
  MapScene m;
  // The image need not exist: storing the file name is enough to write the time stamp.
  m.s.Fill([&] { SetGeoHWeightMapFile(m.s.doc, m.joint, m.s.dir.File("none.png")); });
  Str t;
  m.s.doc.GetString(t, A_OBJECT, m.joint, OBJ_GEOHMAPTIME);
  const std::string s = t.Text();
  // 2024-01-31T14:05:00 (2024-01-31T13:05:00GMT)
  ASSERT_EQ(s.size(), 19u + 2 + 19 + 4u) << s;
  // The clock differs from run to run, so only the layout is checked: 19 characters of local time,
  // then the bracket with the 19 of universal time and its suffix.
  EXPECT_EQ(s.substr(19, 2), " (");
  EXPECT_EQ(s.substr(s.size() - 4), "GMT)");
  EXPECT_EQ(s[4], '-');
  EXPECT_EQ(s[10], 'T');
}

}  // namespace
