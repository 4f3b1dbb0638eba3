// ".abc" vertex caches through the installed Alembic hooks: the archive's
// mesh drawn at a frame, and the headless form that opens nothing.
#include "exchange/abcvtxcache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "alembic/abcarchive.h"
#include "mesh/vtxcache.h"
#include "support/tempdir.h"

namespace {

using namespace zv::abc;

// Vertex k at sample s, as the archive holds it (Y-up).
Vector Stored(int k, int s) { return Vector(0.5 * k + s, 1.0 + 0.25 * k, -2.0 * s); }

void WriteMesh(const std::string& path, int samples) {
  OArchive a(path, "t", "d");
  const uint32_t ts = a.AddTimeSampling(1.0 / 24.0, 1.0 / 24.0);  // first sample at frame 1
  OXform x(a.Top(), "Walker", 0);
  const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  x.Set(id);
  OPolyMesh mesh(x.Object(), "WalkerShape", ts);
  const int32_t idx[3] = {0, 1, 2}, cnt[1] = {3};
  for (int s = 0; s < samples; ++s) {
    float p[9];
    for (int k = 0; k < 3; ++k) {
      const Vector v = Stored(k, s);
      p[3 * k] = float(v.x), p[3 * k + 1] = float(v.y), p[3 * k + 2] = float(v.z);
    }
    mesh.Set({p, 3, s == 0 ? idx : nullptr, 3, s == 0 ? cnt : nullptr, 1, nullptr, nullptr});
  }
  a.Finish();
}

TEST(AbcVtxCacheHooks, ArchivesReadThroughTheHooksAndNotWithout) {
  TempDir dir;
  const std::string path = dir.File("walk.abc");
  WriteMesh(path, 5);
  zv::VtxCache headless;
  EXPECT_EQ(headless.Open(path.c_str()), 0);
  zv::VtxCacheAbcHooks* const before = zv::SetVtxCacheAbcHooks(&AbcVtxCacheForm());
  zv::VtxCache c;
  ASSERT_EQ(c.Open(path.c_str()), 1);
  EXPECT_EQ(c.Frames(), 1);
  EXPECT_EQ(c.Points(), 1);
  for (int frame : {0, 1, 3, 9}) {
    double d[9];
    c.ReadFrameD(frame, "Walker", 3, d, nullptr, Vector(1, 1, 1), 1);
    const int s = std::clamp(frame - 1, 0, 4);
    for (int k = 0; k < 3; ++k) {
      const Vector v = Stored(k, s);  // Y-up (x, y, z) read as (x, -z, y)
      EXPECT_NEAR(d[3 * k], v.x, 1e-6) << frame;
      EXPECT_NEAR(d[3 * k + 1], -v.z, 1e-6) << frame;
      EXPECT_NEAR(d[3 * k + 2], v.y, 1e-6) << frame;
    }
  }
  // A name the archive does not hold reads the origin.
  float f[9];
  c.ReadFrameF(2, "Nobody", 3, f, nullptr, Vector(1, 1, 1), 1);
  for (float v : f) EXPECT_EQ(v, 0.0f);
  zv::SetVtxCacheAbcHooks(before);
  // An open archive keeps the form that opened it: it reads on, and that form closes it.
  double kept[9];
  c.ReadFrameD(1, "Walker", 3, kept, nullptr, Vector(1, 1, 1), 1);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(kept[3 * k], Stored(k, 0).x, 1e-6) << k;
}

}  // namespace
