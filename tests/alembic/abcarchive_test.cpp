// Archives written and read back: by our reader and by the independent one in
// abc_read.py, and damaged archives that must read as unusable, never crash.
#include "alembic/abcarchive.h"
#include "alembic/abcvtx.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "support/tempdir.h"
#include "testkit.h"

namespace {

using namespace zv::abc;
using namespace abctest;

// A small archive: an animated transform over a static camera, a two-sample
// polygon mesh with texture coordinates and normals, and a long metadata text.
void WriteSample(const std::string& path) {
  // The tests below depend on these exact values, child order and sample counts, so a change here
  // has to be carried into their expectations.
  OArchive a(path, "Zentrovue test", "Exported from: unit");
  // One sample each 1/24 s, the first at 10/24 s. Index 0 is the sampling that exists without
  // being added, which is why this one is expected at index 1.
  const uint32_t ts = a.AddTimeSampling(1.0 / 24, 10.0 / 24);
  EXPECT_EQ(a.AddTimeSampling(1.0 / 24, 10.0 / 24), ts);  // equal samplings share an index
  OXform x(a.Top(), "Cam", ts);
  for (int k = 0; k < 3; ++k) {
    // The translation sits in the last row, elements 12 to 14: sample k = 2 moves by (1, -1.25,
    // 5).
    double m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5 * k, -1.25, 3.0 + k, 1};
    x.Set(m);
  }
  OCamera cam(x.Object(), "CamData", 0);
  CameraSample s;
  s.focalLength = 42.5;
  cam.Set(s);
  OXform box(a.Top(), "Box", 0);
  const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  box.Set(id);
  OPolyMesh mesh(box.Object(), "BoxShape", ts);
  const float p0[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0}, p1[9] = {0, 0, 1, 1, 0, 1, 0, 1, 1};
  const int32_t idx[3] = {0, 2, 1}, cnt[1] = {3};
  const float uv[6] = {0, 0, 1, 0, 0, 1}, n[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  mesh.Set({p0, 3, idx, 3, cnt, 1, uv, n});
  // Null indices and counts mean the topology is unchanged; the readers must still find two
  // samples of it.
  mesh.Set({p1, 3, nullptr, 0, nullptr, 0, uv, n});
  MetaData longMeta;
  longMeta.Set("note", std::string(300, 'x'));
  a.Top().Child("Long", longMeta);
  // Only a finished archive takes the place of the file at path; the unfinished case has its own
  // test below.
  a.Finish();
}

// Checks the fixed 16 bytes at the start: five of magic, the frozen mark 0xff, two for the
// version, and then the root group's offset as a 64-bit number.
TEST(AbcArchive, HeaderIsAFrozenOgawaVersionOneWithTheRootOffset) {
  TempDir dir;
  const std::string path = dir.File("a.abc");
  WriteSample(path);
  const auto bytes = ReadAll(path);
  ASSERT_GE(bytes.size(), 16u);
  EXPECT_EQ(std::memcmp(bytes.data(), "Ogawa", 5), 0);
  EXPECT_EQ(bytes[5], 0xff);
  EXPECT_EQ(bytes[6], 0);
  EXPECT_EQ(bytes[7], 1);
  // A group is an 8-byte child count followed by one 8-byte offset per child, so the six-child
  // root takes 56 bytes.
  uint64_t root;
  std::memcpy(&root, bytes.data() + 8, 8);
  // The root group is written last: 6 children and their offsets end the file.
  EXPECT_EQ(root + 8 + 6 * 8, bytes.size());
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.abc"});  // no temporary file left
}

// Walks the sample archive from the metadata down to single numbers. Doubles are compared exactly
// because they are stored as they are and not recomputed.
TEST(AbcArchive, OurReaderGivesBackObjectsPropertiesAndSamples) {
  TempDir dir;
  const std::string path = dir.File("a.abc");
  WriteSample(path);
  IArchive a;
  ASSERT_TRUE(a.OpenFile(path)) << a.Error();
  EXPECT_EQ(a.Info().Get("_ai_Application"), "Zentrovue test");
  EXPECT_EQ(a.Info().Get("_ai_Description"), "Exported from: unit");
  EXPECT_FALSE(a.Info().Get("_ai_DateWritten").empty());
  ASSERT_EQ(a.TimeSamplings().size(), 2u);
  EXPECT_EQ(a.TimeSamplings()[1].timePerCycle, 1.0 / 24);
  EXPECT_EQ(a.TimeSamplings()[1].times, std::vector<double>{10.0 / 24});
  // The transform's three samples set this maximum; the mesh on the same sampling has only two.
  EXPECT_EQ(a.TimeSamplings()[1].maxSamples, 3u);
  IObject top = a.Top();
  ASSERT_EQ(top.Children(), 3u);
  IObject cam = top.Child(0);
  EXPECT_EQ(cam.Name(), "Cam");
  EXPECT_EQ(cam.Meta().Get("schema"), kXformSchema);
  ICompound xf = cam.Properties().Compound(".xform");
  const PropHeader* vals = xf.Find(".vals");
  ASSERT_TRUE(vals);
  EXPECT_EQ(vals->samples, 3u);
  EXPECT_EQ(vals->timeSampling, 1u);
  EXPECT_EQ(vals->extent, 16u);
  for (uint32_t k = 0; k < 3; ++k) {
    const uint8_t* b;
    uint64_t n;
    ASSERT_TRUE(xf.Sample(*vals, k, b, n));
    // n counts elements of the property's extent, not single numbers: one matrix of 16 doubles is
    // n = 1.
    ASSERT_EQ(n, 1u);
    double m[16];
    std::memcpy(m, b, sizeof m);
    EXPECT_EQ(m[12], 0.5 * k);
    EXPECT_EQ(m[14], 3.0 + k);
  }
  ASSERT_EQ(cam.Children(), 1u);
  IObject data = cam.Child(0);
  EXPECT_EQ(data.Name(), "CamData");
  ICompound geom = data.Properties().Compound(".geom");
  const PropHeader* core = geom.Find(".core");
  ASSERT_TRUE(core);
  EXPECT_EQ(core->samples, 1u);
  EXPECT_EQ(core->timeSampling, 0u);
  const uint8_t* b;
  uint64_t n;
  ASSERT_TRUE(geom.Sample(*core, 7, b, n));  // past the end: the last sample
  CameraSample s;
  std::memcpy(&s, b, sizeof s);
  EXPECT_EQ(s.focalLength, 42.5);
  // WriteSample sets only the focal length, so this is a default of CameraSample that has to
  // survive the trip.
  EXPECT_EQ(s.farClippingPlane, 100000.0);

  IObject shape = top.Child(1).Child(0);
  EXPECT_EQ(shape.Name(), "BoxShape");
  EXPECT_EQ(shape.Meta().Get("schema"), kPolyMeshSchema);
  ICompound mg = shape.Properties().Compound(".geom");
  const PropHeader* P = mg.Find("P");
  ASSERT_TRUE(P);
  EXPECT_EQ(P->samples, 2u);
  ASSERT_TRUE(mg.Sample(*P, 1, b, n));
  ASSERT_EQ(n, 3u);
  float p[9];
  std::memcpy(p, b, sizeof p);
  // Element 2 is the first vertex's z, which is 0 in the first sample and 1 in the second, so this
  // shows that the right sample was read.
  EXPECT_EQ(p[2], 1.0f);
  EXPECT_EQ(p[3], 1.0f);
  const PropHeader* idx = mg.Find(".faceIndices");
  ASSERT_TRUE(idx);
  EXPECT_EQ(idx->samples, 2u);  // the second sample repeats the topology
  for (uint32_t k = 0; k < 2; ++k) {
    ASSERT_TRUE(mg.Sample(*idx, k, b, n));
    ASSERT_EQ(n, 3u);
    int32_t i3[3];
    std::memcpy(i3, b, sizeof i3);
    // The middle index is 2 in both samples, which tells the written order 0, 2, 1 from a plain 0,
    // 1, 2.
    EXPECT_EQ(i3[1], 2);
  }
  const PropHeader* uv = mg.Find("uv");
  ASSERT_TRUE(uv);
  EXPECT_EQ(uv->meta.Get("geoScope"), "vtx");
  EXPECT_EQ(uv->samples, 2u);
  const PropHeader* nrm = mg.Find("N");
  ASSERT_TRUE(nrm);
  EXPECT_EQ(nrm->meta.Get("interpretation"), "normal");
  const PropHeader* bounds = mg.Find(".selfBnds");
  ASSERT_TRUE(bounds && mg.Sample(*bounds, 0, b, n));
  // The box is the minimum x, y, z followed by the maximum x, y, z. The first sample lies flat at
  // z = 0, so its last element is 0.
  double box[6];
  std::memcpy(box, b, sizeof box);
  EXPECT_EQ(box[0], 0.0);
  EXPECT_EQ(box[3], 1.0);
  EXPECT_EQ(box[5], 0.0);
  EXPECT_EQ(top.Child(2).Meta().Get("note"), std::string(300, 'x'));  // too long for the index
}

// A mistake made alike in our writer and our reader would cancel out in the test above; a reader
// that shares no code with them shows it. Needs python3 with numpy and is skipped otherwise.
TEST(AbcArchive, IndependentReaderAgreesWithOurs) {
  if (!HavePeer()) GTEST_SKIP() << "no python3 with numpy";
  TempDir dir;
  const std::string path = dir.File("a.abc");
  WriteSample(path);
  const PeerReport r = ReadWithPeer(path, dir.File("report.txt"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.info.at("_ai_Application"), "Zentrovue test");
  EXPECT_EQ(r.info.at("_ai_Description"), "Exported from: unit");
  ASSERT_EQ(r.samplings.size(), 2u);
  EXPECT_EQ(r.samplings[0].timePerCycle, 1.0);
  EXPECT_EQ(r.samplings[1].timePerCycle, 1.0 / 24);
  EXPECT_EQ(r.samplings[1].times, std::vector<double>{10.0 / 24});
  // Parents come before their children and siblings keep the order of writing; "-" stands for an
  // object without a schema.
  const std::vector<std::pair<std::string, std::string>> objects = {
      {"/Cam", kXformSchema}, {"/Cam/CamData", kCameraSchema}, {"/Box", kXformSchema},
      {"/Box/BoxShape", kPolyMeshSchema}, {"/Long", "-"}};
  EXPECT_EQ(r.objects, objects);
  const auto& vals = r.samples.at({"/Cam", ".vals"});
  EXPECT_EQ(vals.ts, 1u);
  ASSERT_EQ(vals.values.size(), 3u);
  // Sample 2 has x = 0.5 * 2 = 1.
  EXPECT_EQ(vals.values[2][12], 1.0);
  EXPECT_EQ(vals.values[2][13], -1.25);
  const auto& core = r.samples.at({"/Cam/CamData", ".core"});
  ASSERT_EQ(core.values.size(), 1u);
  ASSERT_EQ(core.values[0].size(), 16u);
  EXPECT_EQ(core.values[0][0], 42.5);
  EXPECT_EQ(core.values[0][10], 5.6);
  const auto& P = r.samples.at({"/Box/BoxShape", "P"});
  ASSERT_EQ(P.values.size(), 2u);
  EXPECT_EQ(P.values[1], (std::vector<double>{0, 0, 1, 1, 0, 1, 0, 1, 1}));
  EXPECT_EQ(P.ts, 1u);
  const std::vector<std::vector<double>> indices = {{0, 2, 1}, {0, 2, 1}}, counts = {{3}, {3}};
  EXPECT_EQ(r.samples.at({"/Box/BoxShape", ".faceIndices"}).values, indices);
  EXPECT_EQ(r.samples.at({"/Box/BoxShape", ".faceCounts"}).values, counts);
  EXPECT_EQ(r.samples.at({"/Box/BoxShape", "uv"}).values[1], (std::vector<double>{0, 0, 1, 0, 0, 1}));
  EXPECT_EQ(r.samples.at({"/Box/BoxShape", "N"}).values[0], (std::vector<double>{0, 0, 1, 0, 0, 1, 0, 0, 1}));
  // In the second sample all three vertices have z = 1, so minimum and maximum z are both 1.
  EXPECT_EQ(r.samples.at({"/Box/BoxShape", ".selfBnds"}).values[1], (std::vector<double>{0, 0, 1, 1, 1, 1}));
}

// Leaving the inner block destroys the archive without Finish. The old bytes must then still be at
// path, with no temporary beside them.
TEST(AbcArchive, UnfinishedArchiveLeavesTheEarlierFile) {
  TempDir dir;
  const std::string path = dir.File("a.abc");
  WriteAll(path, {'o', 'l', 'd'});
  {
    OArchive a(path, "x", "y");
    OXform x(a.Top(), "Cam", 0);
    // Three refusals: a sampling of infinite length, a name containing the path separator, and a
    // second child called "Cam" under one parent.
    EXPECT_THROW(a.AddTimeSampling(1.0 / 0.0, 0), std::runtime_error);
    EXPECT_THROW(a.Top().Child("a/b"), std::runtime_error);
    EXPECT_THROW(a.Top().Child("Cam"), std::runtime_error);
  }
  EXPECT_EQ(ReadAll(path), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.abc"});
  // The folder does not exist, so the constructor itself has to throw.
  EXPECT_THROW(OArchive(dir.File("missing/a.abc"), "x", "y"), std::runtime_error);
}

// The archive's bytes with its write time ("Sat Jan  2 16:39:06 2027", to the
// second) blanked: two writes of one sample differ only there.
std::vector<uint8_t> WithoutWriteTime(std::vector<uint8_t> bytes) {
  // Finds the time by its shape, not its position: 24 characters with letters, digits, spaces and
  // colons at set places. Day 2 is padded as " 2", so the first character of the day may be a
  // space or a digit.
  const auto alpha = [](uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  const auto digit = [](uint8_t c) { return c >= '0' && c <= '9'; };
  // Written as i + 24 <= size because size - 24 would wrap round for a buffer shorter than 24
  // bytes.
  for (size_t i = 0; i + 24 <= bytes.size(); ++i) {
    const uint8_t* b = &bytes[i];
    if (alpha(b[0]) && alpha(b[1]) && alpha(b[2]) && b[3] == ' ' && alpha(b[4]) && alpha(b[5]) && alpha(b[6]) &&
        b[7] == ' ' && (b[8] == ' ' || digit(b[8])) && digit(b[9]) && b[10] == ' ' && digit(b[11]) && digit(b[12]) &&
        b[13] == ':' && digit(b[14]) && digit(b[15]) && b[16] == ':' && digit(b[17]) && digit(b[18]) && b[19] == ' ' &&
        digit(b[20]) && digit(b[21]) && digit(b[22]) && digit(b[23]))
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.begin() + static_cast<std::ptrdiff_t>(i + 24), 'X');
  }
  return bytes;
}

// Covers a writer that gets no chance to clean up: its temporary stays behind, the finished
// archive is untouched, and the next write to the same path clears the leftover.
TEST(AbcArchive, ArchiveKilledMidwayLeavesATemporaryTheNextArchiveRemoves) {
  TempDir dir;
  const std::string path = dir.File("a.abc");
  WriteSample(path);
  const std::vector<uint8_t> good = ReadAll(path);
  // A writer killed after its first objects, before the archive is finished.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    OArchive a(path, "x", "y");
    OXform x(a.Top(), "Cam", 0);
    const double id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    x.Set(id);
    // SIGKILL cannot be caught, so no destructor runs and the temporary remains. It also stops the
    // child from going on into the rest of the test.
    raise(SIGKILL);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // Confirms that the child died by a signal; an exception while writing would have ended it
  // differently and proved nothing about the leftover.
  ASSERT_TRUE(WIFSIGNALED(status));
  const std::vector<std::string> left = dir.Names();
  ASSERT_EQ(left.size(), 2u);  // the archive and the dead writer's temporary
  EXPECT_EQ(ReadAll(path), good);
  WriteSample(path);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"a.abc"}) << left[0] << " " << left[1];
  // Written again, maybe a second later.
  EXPECT_NE(WithoutWriteTime(good), good);
  EXPECT_EQ(WithoutWriteTime(ReadAll(path)), WithoutWriteTime(good));
}

// ---------------------------------------------------------------- hostile archives

// Everything a reader of the archive would touch: every object, every
// property, every sample. Answers the number of sample bytes seen.
uint64_t Touch(const IObject& o, int depth = 0) {
  uint64_t total = 0;
  // Damage can make an object contain itself, so the depth limit is what ends the recursion. An
  // archive that failed to open gives an object that is not valid, and the walk stops at once.
  if (!o.Valid() || depth > 64) return total;
  std::function<void(const ICompound&, int)> props = [&](const ICompound& c, int d) {
    if (d > 64) return;
    for (const PropHeader& h : c.Headers()) {
      if (h.kind == kCompound) {
        props(c.Compound(h.name), d + 1);
        continue;
      }
      // A damaged count can be huge; looking at no more than 8 samples here and 64 children below
      // keeps the walk short.
      for (uint32_t k = 0; k < std::min<uint32_t>(h.samples, 8); ++k) {
        const uint8_t* b;
        uint64_t n;
        // One matrix sample adds 1 * 8 * 16 = 128 bytes. The max counts a type with no known size
        // as one byte per value.
        if (c.Sample(h, k, b, n) && b) total += n * std::max<size_t>(1, PodBytes(h.pod)) * h.extent;
      }
    }
  };
  props(o.Properties(), 0);
  for (size_t i = 0; i < std::min<size_t>(o.Children(), 64); ++i) total += Touch(o.Child(i), depth + 1);
  return total;
}

// Goes through memcpy because the offsets patched below need not be aligned. The caller must leave
// eight bytes after at, as nothing is checked here.
void PutU64(std::vector<uint8_t>& b, size_t at, uint64_t v) { std::memcpy(b.data() + at, &v, 8); }
uint64_t GetU64(const std::vector<uint8_t>& b, size_t at) {
  uint64_t v;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

// Tries all lengths from 0 to one byte short of the whole. Each must be refused with a text, and
// walking the refused archive must still be harmless.
TEST(AbcArchive, EveryCutOfAnArchiveIsRefusedWithAReason) {
  TempDir dir;
  const std::string path = dir.File("a.abc");
  WriteSample(path);
  const auto whole = ReadAll(path);
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + long(cut));
    IArchive a;
    // The root group is the file's last bytes: every cut loses it.
    EXPECT_FALSE(a.OpenBytes(bytes.data(), bytes.size())) << cut;
    EXPECT_FALSE(a.Error().empty()) << cut;
    Touch(a.Top());
  }
}

TEST(AbcArchive, CraftedDamageReadsAsUnusableOrPartial) {
  TempDir dir;
  const std::string path = dir.File("a.abc");
  WriteSample(path);
  const auto whole = ReadAll(path);
  const uint64_t root = GetU64(whole, 8);
  // The top object is the root's third child: skip the 8-byte count, then two offsets of 8 bytes.
  const uint64_t top = GetU64(whole, size_t(root) + 8 + 2 * 8);
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    // Whether OpenBytes should still succeed. Damage inside the top object is expected to open and
    // show up only when the objects are walked; damage to the header or the root's own entries is
    // expected to be refused.
    bool opens;
  };
  const Case cases[] = {
      {"not frozen", [](auto& b) { b[5] = 0; }, false},
      {"version 2", [](auto& b) { b[7] = 2; }, false},
      {"wrong magic", [](auto& b) { b[0] = 'o'; }, false},
      {"root past the end", [&](auto& b) { PutU64(b, 8, b.size() + 100); }, false},
      {"root is data", [&](auto& b) { PutU64(b, 8, root | kOgawaDataBit); }, false},
      {"root count 2^63", [&](auto& b) { PutU64(b, size_t(root), 1ull << 63); }, false},
      {"root count 2^64-1", [&](auto& b) { PutU64(b, size_t(root), ~0ull); }, false},
      {"file version 7", [&](auto& b) {
         // The top bit of an offset marks data as opposed to a group and has to be cleared to get
         // the position. The data's 8-byte size comes first, so its content starts at +8.
         const uint64_t w = GetU64(b, size_t(root) + 8) & ~kOgawaDataBit;
         b[size_t(w) + 8] = 7;
       }, false},
      {"info size past the end", [&](auto& b) {
         // The root's fourth child. Its size word is overwritten, so the data claims to reach far
         // past the end of the file.
         const uint64_t w = GetU64(b, size_t(root) + 8 + 3 * 8) & ~kOgawaDataBit;
         PutU64(b, size_t(w), 1ull << 62);
       }, false},
      {"top object count 2^63", [&](auto& b) { PutU64(b, size_t(top), 1ull << 63); }, true},
      {"top object contains itself", [&](auto& b) { PutU64(b, size_t(top) + 16, top); }, true},
      {"top object children point at the root", [&](auto& b) {
         // Child slots 1 to 3 are redirected and slot 0 keeps its offset, so groups of the wrong
         // kind turn up where objects are looked for.
         for (int k = 1; k < 4; ++k) PutU64(b, size_t(top) + 8 + 8 * size_t(k), root);
       }, true},
      {"every root child past the end", [&](auto& b) {
         for (size_t k = 0; k < 6; ++k) {
           const size_t at = size_t(root) + 8 + 8 * k;
           // Adding the file's length carries an offset beyond the end while leaving its data bit
           // as it was.
           PutU64(b, at, GetU64(b, at) + b.size());
         }
       }, false},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so the cases do not add up.
    std::vector<uint8_t> bytes = whole;
    c.damage(bytes);
    AbcVtxCache cache;
    cache.holder = std::make_unique<AbcVtxHolder>();
    IArchive& a = cache.holder->archive;
    EXPECT_EQ(a.OpenBytes(bytes.data(), bytes.size()), c.opens) << c.what;
    if (!c.opens) EXPECT_FALSE(a.Error().empty()) << c.what;
    Touch(a.Top());
    // The vertex-cache walk over the same damage: it ends, and writes nothing
    // where the mesh is lost.
    cache.holder->top = a.Top();
    // The 4 is a marker: the mesh's first coordinate in the sample is 0, so a changed value would
    // give away a write made by a failed read.
    float f[9] = {4};
    const bool read = AbcVtxReadFrameF(cache, 0, "Box", 3, f, nullptr, Vector(1, 1, 1), false);
    if (!c.opens) EXPECT_FALSE(read) << c.what;
    if (!read) EXPECT_EQ(f[0], 4.0f) << c.what;
  }
  // Flipping any single byte of the file: no crash, whatever is read.
  for (size_t at = 0; at < whole.size(); ++at)
    for (uint8_t v : {uint8_t(0), uint8_t(0xff), uint8_t(0x80)}) {
      std::vector<uint8_t> bytes = whole;
      bytes[at] = v;
      IArchive a;
      // The result is ignored on purpose, since some single-byte changes, for instance within a
      // text, leave an archive that opens normally. Getting through the loop is the test.
      a.OpenBytes(bytes.data(), bytes.size());
      Touch(a.Top());
    }
}

}  // namespace
