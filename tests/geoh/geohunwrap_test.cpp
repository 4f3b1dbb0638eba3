// The unwrap image: the BMP layout read back by ImageMagick, an edge's
// colour ramp between its joints' colours, the same edge drawn either way,
// the smallest image and refused sizes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "geoh/geohops.h"
#include "geoh/geohunwrap.h"
#include "mesh/testkit.h"
#include "scene/geohobj.h"
#include "scenedb/objattr.h"

namespace {

bool Shell(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

std::vector<uint8_t> Bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct EdgeScene {
  EdgeScene() {
    mesh = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{1, {0, 1, 2}}});  // flag 1: edge 0-1 only
    s.Fill([&] {
      zv::SetMeshTexCo(s.doc, mesh, 0, Point(0.0, 0.9));  // pixel (0, 0) of 5 x 3
      zv::SetMeshTexCo(s.doc, mesh, 1, Point(0.9, 0.9));  // (4, 0)
      zv::SetMeshTexCo(s.doc, mesh, 2, Point(0.5, 0.1));  // (2, 2)
      root = CreateGeoHObj(s.doc, 0, 0, -1, -1, false);
      joint = CreateGeoHObj(s.doc, 0, 0, root, -1, false);
      zv::SetMeshParent(s.doc, mesh, root);
      s.doc.SetInt(0x0000FF, A_OBJECT, joint, OBJ_COLOR);  // red
      const uint8_t mask[3] = {1, 1, 0};
      const float w[3] = {1.0f, 0.5f, 0.0f};
      InitGeoHWeights(s.doc, joint, mesh, mask, w);
    });
  }
  meshtest::MeshScene s;
  int32_t mesh = -1, root = -1, joint = -1;
};

TEST(GeoHUnwrap, FileReadBackByImageMagick) {
  if (!Shell("convert -version >/dev/null 2>&1")) GTEST_SKIP() << "ImageMagick is missing";
  EdgeScene e;
  const std::string bmp = e.s.dir.File("u.bmp"), raw = e.s.dir.File("u.rgb");
  ASSERT_TRUE(UnwrapGeoHWeights(e.s.doc, e.mesh, bmp.c_str(), 5, 3));
  const std::vector<uint8_t> file = Bytes(bmp);
  ASSERT_EQ(file.size(), 54u + 16u * 3u) << "rows of 15 bytes padded to 16";
  ASSERT_TRUE(Shell("identify -format '%w %h %m' '" + bmp + "' > '" + raw + ".txt'"));
  std::ifstream id(raw + ".txt");
  std::string w, h, m;
  id >> w >> h >> m;
  EXPECT_EQ(w + " " + h + " " + m, "5 3 BMP3") << "the 40-byte information header";
  ASSERT_TRUE(Shell("convert '" + bmp + "' -depth 8 rgb:'" + raw + "'"));
  const std::vector<uint8_t> rgb = Bytes(raw);
  ASSERT_EQ(rgb.size(), 5u * 3u * 3u);
  // Row 0 (the top): red from 1 at x = 0 to 0.5 at x = 4, in steps of 1/8.
  const uint8_t ramp[5] = {255, 223, 191, 159, 128};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t* p = &rgb[3 * (y * 5 + x)];
      EXPECT_EQ(p[0], y == 0 ? ramp[x] : 0) << x << "," << y;
      EXPECT_EQ(p[1], 0) << x << "," << y;
      EXPECT_EQ(p[2], 0) << x << "," << y;
    }
}

TEST(GeoHUnwrap, EdgesEitherWayAndSizes) {
  const int W = 9, H = 7;
  struct Case {
    UnwrapPoint a, b;
  } cases[] = {
      {{0, 0, 1, 0, 0}, {8, 3, 0, 0.5f, 1}},   // steps along x
      {{2, 6, 0.2f, 1, 0}, {4, 0, 1, 0, 0.3f}},  // along y
      {{8, 5, 0, 0, 1}, {0, 1, 1, 1, 0}},        // falling to the left
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> one(3 * W * H, 0), other(3 * W * H, 0);
    DrawUnwrapEdge(c.a, c.b, one, W, H);
    DrawUnwrapEdge(c.b, c.a, other, W, H);
    EXPECT_EQ(one, other) << c.a.x << "," << c.a.y;
    int lit = 0;
    for (size_t i = 0; i < one.size(); i += 3) lit += one[i] || one[i + 1] || one[i + 2];
    EXPECT_GE(lit, 5);
  }
  EdgeScene e;
  const std::string tiny = e.s.dir.File("t.bmp");
  ASSERT_TRUE(UnwrapGeoHWeights(e.s.doc, e.mesh, tiny.c_str(), 1, 1));
  EXPECT_EQ(Bytes(tiny).size(), 58u) << "a 1 x 1 row holds 4 bytes";
  for (auto [w, h] : {std::pair{0, 5}, std::pair{5, -1}, std::pair{40000, 2}}) {
    const std::string p = e.s.dir.File("r.bmp");
    EXPECT_FALSE(UnwrapGeoHWeights(e.s.doc, e.mesh, p.c_str(), w, h)) << w << "x" << h;
    EXPECT_TRUE(Bytes(p).empty());
  }
  // A failed write leaves the earlier file whole.
  EXPECT_FALSE(UnwrapGeoHWeights(e.s.doc, e.mesh, e.s.dir.File("no/such/dir/x.bmp").c_str(), 5, 3));
  EXPECT_FALSE(UnwrapGeoHWeights(e.s.doc, -1, tiny.c_str(), 5, 3));
  EXPECT_EQ(Bytes(tiny).size(), 58u);
}

}  // namespace
