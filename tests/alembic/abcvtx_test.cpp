// Vertex caches read from archives: the frame-to-sample mapping of the time
// sampling, the axis conversion back from Y-up, the depth-first name search,
// vertex maps, and archives that must leave the cache unusable.
#include "alembic/abcvtx.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "support/tempdir.h"
#include "support/testpaths.h"
#include "testkit.h"

namespace {

using namespace zv::abc;
using namespace abctest;

// Internal (Z-up) vertex k of a deforming mesh at sample s.
Vector Internal(int k, int s) {
  return Vector(0.1 * k + 0.01 * s, -2.0 + 0.37 * k * k, 1.5 - 0.2 * s + 0.05 * k);
}

// A mesh transform Box with its shape BoxShape, points written as the export
// writes them: internal (x, y, z) as Y-up (x, z, -y). Samples at 0.04 s steps
// from start seconds.
void WriteDeformed(const std::string& path, int samples, double start) {
  OArchive a(path, "t", "d");
  const uint32_t ts = a.AddTimeSampling(0.04, start);
  OXform box(a.Top(), "Box", 0);
  const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  box.Set(id);
  OPolyMesh mesh(box.Object(), "BoxShape", ts);
  const int32_t idx[6] = {0, 1, 2, 0, 2, 3}, cnt[2] = {3, 3};
  for (int s = 0; s < samples; ++s) {
    float p[12];
    for (int k = 0; k < 4; ++k) {
      const Vector v = Internal(k, s);
      p[3 * k] = float(v.x), p[3 * k + 1] = float(v.z), p[3 * k + 2] = float(-v.y);
    }
    mesh.Set({p, 4, s == 0 ? idx : nullptr, 6, s == 0 ? cnt : nullptr, 2, nullptr, nullptr});
  }
  a.Finish();
}

AbcVtxCache Open(const std::string& path) {
  AbcVtxCache c;
  c.path = path;
  AbcVtxOpen(c);
  return c;
}

TEST(AbcVtx, DeformedMeshReadsBackInInternalCoordinatesPerFrame) {
  TempDir dir;
  const std::string path = dir.File("deform.abc");
  WriteDeformed(path, 10, 1.0);  // first frame 1.0 / 0.04 = 25
  AbcVtxCache c = Open(path);
  ASSERT_EQ(c.frames, 1) << c.error;
  ASSERT_EQ(c.vertices, 1);
  const Vector unit(1, 1, 1);
  for (int frame = 20; frame <= 40; ++frame) {
    const int s = std::clamp(frame - 25, 0, 9);  // frames outside the samples read the end samples
    float f[12];
    double d[12];
    ASSERT_TRUE(AbcVtxReadFrameF(c, frame, "Box", 4, f, nullptr, unit, true));
    ASSERT_TRUE(AbcVtxReadFrameD(c, frame, "Box", 4, d, nullptr, unit, true));
    for (int k = 0; k < 4; ++k) {
      const Vector v = Internal(k, s);
      const double want[3] = {v.x, v.y, v.z};
      for (int i = 0; i < 3; ++i) {
        // Stored in single precision: within one rounding of the value.
        const double tol = std::fabs(want[i]) * 6e-8 + 1e-30;
        EXPECT_NEAR(f[3 * k + i], want[i], tol) << frame << " " << k;
        EXPECT_NEAR(d[3 * k + i], want[i], tol) << frame << " " << k;
      }
    }
  }
  // Frame 30 is sample 5; without the axis flag the Y-up values come as stored;
  // the scale multiplies each component.
  float f[12];
  ASSERT_TRUE(AbcVtxReadFrameF(c, 30, "Box", 4, f, nullptr, Vector(2, 3, 4), false));
  const Vector v = Internal(3, 5);
  EXPECT_FLOAT_EQ(f[9], float(v.x) * 2.0f);
  EXPECT_FLOAT_EQ(f[10], float(v.z) * 3.0f);
  EXPECT_FLOAT_EQ(f[11], float(-v.y) * 4.0f);
}

TEST(AbcVtx, VertexMapPicksPointsAndMinusOneGivesTheOrigin) {
  TempDir dir;
  const std::string path = dir.File("deform.abc");
  WriteDeformed(path, 3, 0.0);
  AbcVtxCache c = Open(path);
  const int32_t map[5] = {3, -1, 0, 4, 1000000};  // 4 and beyond: no such point
  double out[15];
  for (double& x : out) x = 7.5;  // the mesh's own vertices, kept where the cache has none
  ASSERT_TRUE(AbcVtxReadFrameD(c, 1, "Box", 5, out, map, Vector(1, 1, 1), true));
  const Vector p3 = Internal(3, 1), p0 = Internal(0, 1);
  EXPECT_NEAR(out[0], p3.x, 1e-6);
  EXPECT_NEAR(out[2], p3.z, 1e-6);
  EXPECT_EQ(out[3], 0.0);
  EXPECT_EQ(out[4], 0.0);
  EXPECT_EQ(out[5], 0.0);
  EXPECT_NEAR(out[7], p0.y, 1e-6);
  for (int i = 9; i < 15; ++i) EXPECT_EQ(out[i], 7.5) << i;
}

TEST(AbcVtx, NameSearchIsDepthFirstInChildOrder) {
  TempDir dir;
  const std::string path = dir.File("names.abc");
  {
    OArchive a(path, "t", "d");
    const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // top: Group (Inner (Box: mesh marked 1)), Box (mesh marked 2), Solo (a mesh named Solo)
    OXform group(a.Top(), "Group", 0);
    group.Set(id);
    OXform inner(group.Object(), "Inner", 0);
    inner.Set(id);
    const int32_t idx[3] = {0, 1, 2}, cnt[1] = {3};
    auto mesh = [&](OObject& parent, const char* xname, const char* shape, float mark) {
      OXform x(parent, xname, 0);
      x.Set(id);
      OPolyMesh m(x.Object(), shape, 0);
      const float p[9] = {mark, 0, 0, 0, mark, 0, 0, 0, mark};
      m.Set({p, 3, idx, 3, cnt, 1, nullptr, nullptr});
    };
    mesh(inner.Object(), "Box", "BoxShape", 1);
    mesh(a.Top(), "Box2", "BoxShape", 2);
    OPolyMesh solo(a.Top(), "Solo", 0);
    const float p[9] = {3, 0, 0, 0, 3, 0, 0, 0, 3};
    solo.Set({p, 3, idx, 3, cnt, 1, nullptr, nullptr});
    a.Finish();
  }
  AbcVtxCache c = Open(path);
  ASSERT_EQ(c.frames, 1) << c.error;
  IObject found;
  ASSERT_EQ(FindAbcPolyMesh(*c.holder, "Box", c.holder->top, found), 1);
  EXPECT_EQ(found.Name(), "Box");
  IObject shape;
  ASSERT_EQ(FirstAbcPolyMesh(*c.holder, found, shape), 1);
  EXPECT_EQ(shape.Name(), "BoxShape");
  EXPECT_EQ(FindAbcPolyMesh(*c.holder, "Nothing", c.holder->top, found), 0);
  EXPECT_EQ(FindAbcPolyMesh(*c.holder, "Inner", c.holder->top, found), 1);
  EXPECT_EQ(FirstAbcPolyMesh(*c.holder, c.holder->top, shape), 1);
  EXPECT_EQ(shape.Name(), "BoxShape");
  float f[9];
  ASSERT_TRUE(AbcVtxReadFrameF(c, 0, "Box", 3, f, nullptr, Vector(1, 1, 1), false));
  EXPECT_EQ(f[0], 1.0f);  // the Box met first, under Group/Inner
  ASSERT_TRUE(AbcVtxReadFrameF(c, 0, "BoxShape", 3, f, nullptr, Vector(1, 1, 1), false));
  EXPECT_EQ(f[0], 1.0f);
  ASSERT_TRUE(AbcVtxReadFrameF(c, 0, "Solo", 3, f, nullptr, Vector(1, 1, 1), false));
  EXPECT_EQ(f[0], 3.0f);  // a polygon mesh carrying the name is read itself
  for (float& x : f) x = -9;
  EXPECT_FALSE(AbcVtxReadFrameF(c, 0, "Group/Inner", 3, f, nullptr, Vector(1, 1, 1), false));
  EXPECT_FALSE(AbcVtxReadFrameF(c, 0, "Missing", 3, f, nullptr, Vector(1, 1, 1), false));
  EXPECT_EQ(f[0], -9.0f);  // nothing written
}

TEST(AbcVtx, UnusableArchivesLeaveTheCacheUnusedAndTheOutputUntouched) {
  TempDir dir;
  const std::string good = dir.File("good.abc");
  WriteDeformed(good, 4, 0.0);
  const auto whole = ReadAll(good);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {
      {"empty file", {}},
      {"not an archive", {'h', 'e', 'l', 'l', 'o'}},
      {"truncated by half", std::vector<uint8_t>(whole.begin(), whole.begin() + long(whole.size() / 2))},
      {"last byte missing", std::vector<uint8_t>(whole.begin(), whole.end() - 1)},
  };
  for (const Case& k : cases) {
    const std::string path = dir.File("bad.abc");
    WriteAll(path, k.bytes);
    AbcVtxCache c = Open(path);
    EXPECT_EQ(c.frames, 0) << k.what;
    EXPECT_EQ(c.vertices, 0) << k.what;
    EXPECT_TRUE(c.holder) << k.what;  // the holder stays
    EXPECT_FALSE(c.error.empty()) << k.what;
    float f[12] = {5};
    EXPECT_FALSE(AbcVtxReadFrameF(c, 0, "Box", 4, f, nullptr, Vector(1, 1, 1), true)) << k.what;
    EXPECT_EQ(f[0], 5.0f) << k.what;
  }
  AbcVtxCache missing = Open(dir.File("none.abc"));
  EXPECT_EQ(missing.frames, 0);
  EXPECT_FALSE(missing.error.empty());
}

// A positions property without samples: written so (a mesh never given a
// sample), or a stored sample count patched to 0. The archive opens, the read
// answers no sample and the mesh's own vertices stay.
TEST(AbcVtx, PositionsWithoutSamplesReadNothing) {
  TempDir dir;
  const std::string empty = dir.File("empty.abc");
  {
    OArchive a(empty, "t", "d");
    const uint32_t ts = a.AddTimeSampling(0.04, 0.0);
    OXform box(a.Top(), "Box", 0);
    const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    box.Set(id);
    OPolyMesh mesh(box.Object(), "BoxShape", ts);
    a.Finish();
  }
  const std::string good = dir.File("good.abc");
  WriteDeformed(good, 4, 0.0);
  // The header of "P": its sample count 4 and time sampling 1 (one byte each),
  // then the name's size and the name.
  std::vector<uint8_t> patched = ReadAll(good);
  const uint8_t from[4] = {4, 1, 1, 'P'};
  size_t hits = 0;
  for (size_t i = 0; i + 4 <= patched.size(); ++i)
    if (std::memcmp(patched.data() + i, from, 4) == 0) patched[i] = 0, ++hits;
  ASSERT_EQ(hits, 1u);
  const std::string zero = dir.File("zero.abc");
  WriteAll(zero, patched);
  for (const std::string& path : {empty, zero}) {
    AbcVtxCache c = Open(path);
    ASSERT_EQ(c.frames, 1) << path << " " << c.error;
    IObject box, shape;
    ASSERT_EQ(FindAbcPolyMesh(*c.holder, "Box", c.holder->top, box), 1) << path;
    ASSERT_EQ(FirstAbcPolyMesh(*c.holder, box, shape), 1) << path;
    const ICompound geom = shape.Properties().Compound(".geom");
    const PropHeader* P = geom.Find("P");
    ASSERT_TRUE(P) << path;
    EXPECT_EQ(P->samples, 0u) << path;
    for (int32_t frame : {0, 1, 3, 100}) {
      float f[12];
      double d[12];
      for (int k = 0; k < 12; ++k) f[k] = float(k) + 0.5f, d[k] = k - 0.25;
      EXPECT_FALSE(AbcVtxReadFrameF(c, frame, "Box", 4, f, nullptr, Vector(1, 1, 1), true)) << path << frame;
      const int32_t map[4] = {0, -1, 2, 3};
      EXPECT_FALSE(AbcVtxReadFrameD(c, frame, "Box", 4, d, map, Vector(1, 1, 1), true)) << path << frame;
      for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(f[k], float(k) + 0.5f) << path << frame << " " << k;
        EXPECT_EQ(d[k], k - 0.25) << path << frame << " " << k;  // not even the -1 entry's origin
      }
    }
  }
}

// The damaged archives kept for the fuzz target's replay, read as vertex
// caches from their files. Each was a mesh Box / BoxShape laid out as in
// WriteDeformed, 4 samples at 0.04 s from 0 with the points (0,0,0), (1,s,0),
// (1,0,1), (0,0,1) at sample s, then damaged as its name says. A file without an entry in the table must still
// be refused with a reason or open, and a read that fails writes nothing.
TEST(AbcVtx, KeptDamagedArchivesAreUnusableOrReadWithoutHarm) {
  struct Expect {
    bool opens;    // the archive (header, root and tables) is accepted
    bool usable;   // and its top object too
    bool frame1;   // frame 1 reads sample 1
    bool frame200;  // a frame past the samples reads the last one
  };
  const std::map<std::string, Expect> table = {
      {"truncated-half.abc", {false, false, false, false}},
      {"last-byte-missing.abc", {false, false, false, false}},
      {"root-past-end.abc", {false, false, false, false}},
      {"root-count-2p63.abc", {false, false, false, false}},
      {"root-children-past-end.abc", {false, false, false, false}},
      {"info-size-past-end.abc", {false, false, false, false}},
      {"time-count-2p31.abc", {false, false, false, false}},
      {"top-count-2p63.abc", {true, false, false, false}},
      {"top-contains-itself.abc", {true, true, false, false}},  // Box's slot names the top
      {"box-contains-itself.abc", {true, true, false, false}},  // BoxShape's slot names Box
      {"child-name-size-2p32.abc", {true, true, false, false}},
      {"mesh-schema-v2.abc", {true, true, false, false}},
      {"positions-no-samples.abc", {true, true, false, false}},
      // 255 samples claimed, 4 stored: the stored ones read, the rest are missing.
      {"positions-255-samples.abc", {true, true, true, false}},
      {"acyclic-time-sampling.abc", {true, true, false, false}},
  };
  const std::string folder = SourceDir() + "/tests/fuzz/regress/abc";
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  for (const auto& [name, want] : table)
    EXPECT_TRUE(std::binary_search(names.begin(), names.end(), name)) << name << " is missing";
  for (const std::string& name : names) {
    const std::string path = folder + "/" + name;
    IArchive a;
    const bool opens = a.OpenFile(path);
    if (!opens) EXPECT_FALSE(a.Error().empty()) << name;
    AbcVtxCache c = Open(path);
    EXPECT_EQ(c.frames == 1, opens && a.Top().Valid()) << name;
    if (!c.frames) EXPECT_FALSE(c.error.empty()) << name;
    for (int32_t frame : {1, 200}) {
      float f[12];
      double d[12];
      for (int k = 0; k < 12; ++k) f[k] = -3.0f, d[k] = -3.0;
      const int32_t map[4] = {3, -1, 1, 9};
      const bool readF = AbcVtxReadFrameF(c, frame, "Box", 4, f, nullptr, Vector(1, 1, 1), false);
      const bool readD = AbcVtxReadFrameD(c, frame, "Box", 4, d, map, Vector(1, 1, 1), false);
      EXPECT_EQ(readF, readD) << name << " " << frame;
      if (!readF)
        for (int k = 0; k < 12; ++k) EXPECT_EQ(f[k], -3.0f) << name << " " << frame << " " << k;
      if (!readD)
        for (int k = 0; k < 12; ++k) EXPECT_EQ(d[k], -3.0) << name << " " << frame << " " << k;
      const auto it = table.find(name);
      if (it == table.end()) continue;
      EXPECT_EQ(readF, frame == 1 ? it->second.frame1 : it->second.frame200) << name << " " << frame;
      if (readF && frame == 1) {
        const float want[12] = {0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 1};
        for (int k = 0; k < 12; ++k) EXPECT_EQ(f[k], want[k]) << name << " " << k;
        // The map: point 3, the origin, point 1, none (kept).
        const double mapped[12] = {0, 0, 1, 0, 0, 0, 1, 1, 0, -3, -3, -3};
        for (int k = 0; k < 12; ++k) EXPECT_EQ(d[k], mapped[k]) << name << " " << k;
      }
    }
    const auto it = table.find(name);
    if (it == table.end()) continue;
    EXPECT_EQ(opens, it->second.opens) << name;
    EXPECT_EQ(c.frames == 1, it->second.usable) << name;
  }
}

TEST(AbcVtx, WrongSchemaTextsAndTimeSamplingsReadNothing) {
  TempDir dir;
  const std::string good = dir.File("good.abc");
  WriteDeformed(good, 4, 0.0);
  const auto whole = ReadAll(good);
  auto replace = [&](const std::string& from, const std::string& to) {
    std::vector<uint8_t> b = whole;
    size_t hits = 0;
    for (size_t i = 0; i + from.size() <= b.size(); ++i)
      if (std::memcmp(b.data() + i, from.data(), from.size()) == 0) {
        std::memcpy(b.data() + i, to.data(), to.size());
        ++hits;
      }
    EXPECT_GT(hits, 0u) << from;
    return b;
  };
  // The time per sample 0.04 as bytes, made an acyclic sampling's.
  double step = 0.04, acyclic = kAcyclicTimePerCycle;
  std::string stepBytes(reinterpret_cast<const char*>(&step), 8), acyclicBytes(reinterpret_cast<const char*>(&acyclic), 8);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"schema text changed", replace("AbcGeom_PolyMesh_v1", "AbcGeom_PolyMesh_v2")},
      {"positions renamed", replace(std::string("\x01P", 2), std::string("\x01Q", 2))},
      {"acyclic time sampling", replace(stepBytes, acyclicBytes)},
  };
  for (const Case& k : cases) {
    const std::string path = dir.File("bad.abc");
    WriteAll(path, k.bytes);
    AbcVtxCache c = Open(path);
    float f[12] = {5};
    // The archive opens, but no usable positions are found.
    EXPECT_EQ(c.frames, 1) << k.what;
    EXPECT_FALSE(AbcVtxReadFrameF(c, 0, "Box", 4, f, nullptr, Vector(1, 1, 1), true)) << k.what;
    EXPECT_EQ(f[0], 5.0f) << k.what;
  }
}

}  // namespace
