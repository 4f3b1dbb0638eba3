// Vertex caches against Blender: an .mdd that Blender's bundled MDD add-on
// exported, read against the vertices Blender evaluated at each frame; and a
// numpy-written .pc2 read by Blender's Mesh Cache modifier and by us, at
// every frame, in both axis modes, with a frame offset.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "mesh/testkit.h"
#include "mesh/vtxcache.h"
#include "support/testpaths.h"

namespace {

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// "frame x y z ..." lines.
std::map<int, std::vector<double>> ReadDump(const std::string& path) {
  std::map<int, std::vector<double>> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    int f;
    s >> f;
    double v;
    while (s >> v) out[f].push_back(v);
  }
  return out;
}

// Within float rounding: 1e-6 relative, or 1e-6 near 0.
void ExpectSame(const std::vector<double>& want, const std::vector<double>& got, const std::string& what) {
  ASSERT_EQ(want.size(), got.size()) << what;
  for (size_t i = 0; i < want.size(); ++i)
    EXPECT_NEAR(got[i], want[i], 1e-6 * std::max(1.0, std::fabs(want[i]))) << what << " value " << i;
}

class VtxCachePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("blender")) GTEST_SKIP() << "blender is missing";
    if (std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") != 0) GTEST_SKIP() << "numpy is missing";
    zv::DestroyAllVtxCaches();
    folder = s.dir.File("peer");
    std::system(("mkdir -p '" + folder + "'").c_str());
    const std::string np = "/usr/bin/python3 '" + SourceDir() + "/tests/mesh/pc2_write.py' '" + folder + "' 50 8";
    ASSERT_EQ(std::system(np.c_str()), 0);
    const std::string b = "blender -b --factory-startup --python '" + SourceDir() + "/tests/mesh/blender_vtxcache.py' -- '" +
                          folder + "' >'" + folder + "/blender.log' 2>&1";
    ASSERT_EQ(std::system(b.c_str()), 0);
  }
  meshtest::MeshScene s;
  std::string folder;
};

TEST_F(VtxCachePeer, BlenderMddExportAndMeshCacheModifier) {
  // The MDD add-on's times start at 0: sample 0 is Blender's frame 1, so a
  // frame offset of -1 lines our frames up with Blender's.
  zv::VtxCache mdd;
  ASSERT_EQ(mdd.Open((folder + "/anim.mdd").c_str()), 1);
  EXPECT_EQ(mdd.StartFrame(), 0);
  EXPECT_EQ(mdd.Frames(), 10);
  const auto anim = ReadDump(folder + "/anim.txt");
  ASSERT_EQ(anim.size(), 10u);
  for (const auto& [frame, want] : anim) {
    std::vector<double> got(want.size());
    mdd.ReadFrameD(frame - 1, "anim", static_cast<int32_t>(want.size() / 3), got.data(), nullptr, Vector(1, 1, 1), 0);
    ExpectSame(want, got, "mdd frame " + std::to_string(frame));
  }
  // The modifier starts the cache at scene frame 3: offset -3 for a file
  // starting at 0; axis mode 1, (x, y, z) to (x, -z, y), is up -Y, forward +Z
  // in the modifier's terms.
  zv::VtxCache pc2;
  ASSERT_EQ(pc2.Open((folder + "/np.pc2").c_str()), 1);
  for (int32_t mode = 0; mode < 2; ++mode) {
    const auto dump = ReadDump(folder + (mode ? "/pc2_y.txt" : "/pc2_z.txt"));
    ASSERT_EQ(dump.size(), 10u);
    for (const auto& [frame, want] : dump) {
      if (frame - 3 >= pc2.Frames()) continue;  // past the cache's end the two tools differ on purpose
      std::vector<double> got(want.size());
      pc2.ReadFrameD(frame - 3, "np", static_cast<int32_t>(want.size() / 3), got.data(), nullptr, Vector(1, 1, 1),
                     mode);
      ExpectSame(want, got, "pc2 mode " + std::to_string(mode) + " frame " + std::to_string(frame));
    }
  }
}

}  // namespace
