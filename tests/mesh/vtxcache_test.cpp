// Vertex caches: the three file formats as tables of cases built from their
// layouts, frame reads (clamping, axis mode, scale, vertex maps, points past
// the cache), the shared open-cache list and its pruning on the document
// clock, the undo markers of a cache change, and a mesh drawn from its cache.
#include "mesh/vtxcache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mesh/gmcache.h"
#include "mesh/testkit.h"

namespace {

using meshtest::MeshScene;

// ---------------------------------------------------------------- writers from the layouts

struct Bytes {
  std::string b;
  // Byte order of every U32, and of F, which goes through it: 0x01020304 is stored as 01 02 03 04
  // when set, as 04 03 02 01 otherwise. Set it before the first write, since bytes already
  // appended stay as they are.
  bool big = false;
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(big ? v >> (24 - 8 * i) : v >> (8 * i)));
  }
  // The high word goes first whatever `big` says, so the eight bytes form one big-endian number
  // only in a writer with `big` set, as the .mcx builder's are.
  void U64(uint64_t v) { U32(static_cast<uint32_t>(v >> 32)), U32(static_cast<uint32_t>(v)); }
  void F(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    U32(u);
  }
  // Stops at the first zero byte and writes no terminator; text that needs its terminator in the
  // file goes in as a string of explicit length instead.
  void Text(const char* t) { b.append(t, std::strlen(t)); }
  void Pad(size_t n) { b.append(n, '\0'); }
};

// Point k of frame i: (i + k / 10, 2 i, -k).
float Px(int i, int k) { return static_cast<float>(i) + static_cast<float>(k) / 10.0f; }
// The tests compute their expected points with these same functions, so both sides carry the same
// float rounding and doubles can be compared exactly. The three coordinates follow different
// rules, so a mixed-up axis, point or frame shows: point 3 of frame 2 is (2.3, 4, -3).
float Py(int i, int) { return 2.0f * static_cast<float>(i); }
float Pz(int, int k) { return -static_cast<float>(k); }

// The header takes 32 bytes, with the point count at byte 16 and the frame count at byte 28, where
// the refusal cases patch them. Each point then takes 12 bytes, so 4 points over 3 frames make 32
// + 3 * 4 * 12 = 176.
std::string Pc2(int32_t points, int32_t frames, float start, int32_t version = 1) {
  Bytes w;
  // The explicit length 12 keeps the closing zero byte; assigning the literal alone would stop at
  // 11 and shift every later field.
  w.b.assign("POINTCACHE2\0", 12);
  w.U32(static_cast<uint32_t>(version));
  w.U32(static_cast<uint32_t>(points));
  w.F(start);
  w.F(24.0f);
  w.U32(static_cast<uint32_t>(frames));
  for (int i = 0; i < frames; ++i)
    for (int k = 0; k < points; ++k) w.F(Px(i, k)), w.F(Py(i, k)), w.F(Pz(i, k));
  return w.b;
}

// Both counts, then all the times, then the points, frame after frame. The frame count is the
// number of times given, so 3 points at 3 times take 8 + 12 + 108 = 128 bytes.
std::string Mdd(int32_t points, const std::vector<float>& times) {
  Bytes w;
  w.big = true;
  w.U32(static_cast<uint32_t>(times.size()));
  w.U32(static_cast<uint32_t>(points));
  for (float t : times) w.F(t);
  for (size_t i = 0; i < times.size(); ++i)
    for (int k = 0; k < points; ++k)
      w.F(Px(static_cast<int>(i), k)), w.F(Py(static_cast<int>(i), k)), w.F(Pz(static_cast<int>(i), k));
  return w.b;
}

// The defaults describe a well-formed frame, so a case spells out only what it breaks: {250} is a
// whole frame, {500, true, 3} announces the full count in SIZE but stores three points.
struct McxFrame {
  int32_t time;
  bool size = true;                // a SIZE chunk
  int32_t fvcaPoints = -1;         // -1: as many as the SIZE says
  bool channelName = true;
  uint64_t claim = 0;              // a FOR8 size other than the group's own
};

// A chunk: tag, 4 padding bytes, 8-byte size, data padded to 8.
void Chunk(Bytes& w, const char* tag, const std::string& data, uint64_t size) {
  w.Text(tag);
  w.Pad(4);
  // The size is passed apart from the data because some callers hand in a value with its padding
  // already added: a SIZE chunk holds 8 bytes and states 4.
  w.U64(size);
  w.b += data;
  // The outer remainder keeps data that already ends on a multiple of 8 from gaining 8 more bytes:
  // 11 bytes get 5, 48 get none.
  w.Pad((8 - data.size() % 8) % 8);
}

std::string Mcx(int32_t points, const std::vector<McxFrame>& frames, const char* version = "0.1",
                const char* head = "FOR8") {
  // Each group's contents are built in a buffer of their own, because the group's size stands
  // before them in the file.
  Bytes w;
  w.big = true;
  Bytes g;
  g.big = true;
  g.Text("CACH");
  std::string v(version);
  // The terminator counts as part of the version, so "0.1" is stated as 4 bytes and followed by 4
  // of padding.
  v.push_back('\0');
  // "VRSN" follows the group type directly.
  g.Text("VRSN");
  g.Pad(4);
  g.U64(v.size());
  g.b += v;
  g.Pad((8 - v.size() % 8) % 8);
  Bytes t;
  t.big = true;
  // Both chunks hold 1 whatever the frames are. The case with times 0 and 250 must still start at
  // 0, so a reader that took its start from here would fail it.
  t.U32(1), t.Pad(4);
  Chunk(g, "STIM", t.b, 4);
  Chunk(g, "ETIM", t.b, 4);
  w.Text(head);
  w.Pad(4);
  // The size counts the group type and the chunks after it, but not the 16 bytes of tag, padding
  // and size in front.
  w.U64(g.b.size());
  w.b += g.b;
  for (size_t i = 0; i < frames.size(); ++i) {
    const McxFrame& f = frames[i];
    Bytes h;
    h.big = true;
    // The group type and the tag of its first chunk, written in one go because nothing separates
    // them; the lines below finish that chunk by hand.
    h.Text("MYCHTIME");
    h.Pad(4);
    h.U64(4);
    h.U32(static_cast<uint32_t>(f.time));
    h.Pad(4);
    if (f.channelName) Chunk(h, "CHNM", std::string("mesh_shape\0", 11), 11);
    if (f.size) {
      Bytes p;
      p.big = true;
      p.U32(static_cast<uint32_t>(points)), p.Pad(4);
      Chunk(h, "SIZE", p.b, 4);
    }
    const int32_t n = f.fvcaPoints >= 0 ? f.fvcaPoints : points;
    Bytes d;
    d.big = true;
    for (int k = 0; k < n; ++k)
      d.F(Px(static_cast<int>(i), k)), d.F(Py(static_cast<int>(i), k)), d.F(Pz(static_cast<int>(i), k));
    Chunk(h, "FVCA", d.b, d.b.size());
    w.Text("FOR8");
    w.Pad(4);
    // Only the stated size changes, never the contents. The case claiming 2^40 bytes must still
    // open with both its frames, so a reader may not depend on this number or reserve memory by
    // it.
    w.U64(f.claim ? f.claim : h.b.size());
    w.b += h.b;
  }
  return w.b;
}

// Gives each test an empty cache list, a clock that moves only when the test moves it, and a scene
// with a folder for its files.
class VtxCacheTest : public ::testing::Test {
 protected:
  // The open-cache list and the clock outlive a single test, so both are reset here; `now` is
  // static and would otherwise keep the time the previous test left.
  VtxCacheTest() {
    zv::DestroyAllVtxCaches();
    now = 1000;
    prevClock_ = SetDocClock([] { return now; });
  }
  // The body runs before the members are destroyed, so the caches go while the scene and its
  // folder still exist.
  ~VtxCacheTest() override {
    zv::DestroyAllVtxCaches();
    SetDocClock(prevClock_);
  }
  std::string Write(const std::string& bytes, const std::string& name) {
    const std::string path = s.dir.File(name.c_str());
    // The stream is a temporary, closed at the end of this statement, so the bytes are in the file
    // before the path is returned. Writing to a name again replaces the old contents.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Static so that the clock function can read it without capturing the fixture.
  static double now;
  MeshScene s;

 private:
  DocClockFn prevClock_ = nullptr;
};
double VtxCacheTest::now = 0;

TEST_F(VtxCacheTest, FilesOpenOrAreRefusedAsTheirLayoutsSay) {
  std::vector<McxFrame> three = {{250}, {500}, {750}};
  std::vector<McxFrame> noSecondSize = {{250}, {500, false}};
  // One byte past the 176 that the header's counts call for: the size has to match exactly, not
  // merely be large enough.
  std::string longer = Pc2(4, 3, 1001) + "x";
  // In the overflow case both counts are 2^30. Their product, 2^60, is 0 in 32 bits, so a 32-bit
  // size check would expect just the 32 header bytes, exactly what the file has, and accept it.
  // The .mdd times 1/24, 2/24, 3/24 must start at frame 1, as the times 1, 2, 3 do in the next
  // test, so the start is counted in the file's own spacing.
  struct Case {
    const char* what;
    std::string name, bytes;
    int32_t ok, start, frames, points;
  } cases[] = {
      {"pc2", "a.pc2", Pc2(4, 3, 1001), 1, 1001, 3, 4},
      {"pc2 upper-case extension", "a.PC2", Pc2(4, 3, 1001), 1, 1001, 3, 4},
      {"pc2 of one frame", "one.pc2", Pc2(5, 1, 7.5f), 1, 8, 1, 5},  // 7.5 rounds to even
      {"pc2 start 2.5 rounds to even", "h.pc2", Pc2(1, 2, 2.5f), 1, 2, 2, 1},
      {"pc2 one byte longer", "long.pc2", longer, 0, 0, 0, 0},
      {"pc2 version 2", "v2.pc2", Pc2(4, 3, 0, 2), 0, 0, 0, 0},
      {"pc2 counts whose product overflows 32 bits", "big.pc2", Pc2(0, 0, 0).replace(16, 4, "\0\0\0\x40", 4).replace(28, 4, "\0\0\0\x40", 4), 0, 0, 0, 0},
      {"pc2 negative points", "neg.pc2", Pc2(0, 2, 0).replace(16, 4, "\xff\xff\xff\xff", 4), 0, 0, 0, 0},
      {"mdd", "a.mdd", Mdd(3, {1 / 24.0f, 2 / 24.0f, 3 / 24.0f}), 1, 1, 3, 3},
      {"mdd of one frame", "one.mdd", Mdd(3, {0}), 0, 0, 0, 0},
      {"mdd whose times stand still", "still.mdd", Mdd(3, {1, 1}), 0, 0, 0, 0},
      {"mdd cut short", "cut.mdd", Mdd(3, {0, 1, 2}).substr(0, 40), 0, 0, 0, 0},
      {"mcx times 250, 500, 750", "a.mcx", Mcx(4, three), 1, 1, 3, 4},
      {"mcx times 0, 250", "z.mcx", Mcx(4, {{0}, {250}}), 1, 0, 2, 4},
      {"mcx second group without SIZE", "ns.mcx", Mcx(4, noSecondSize), 1, 1, 2, 4},
      {"mcx of one frame", "one.mcx", Mcx(4, {{250}}), 0, 0, 0, 0},
      {"mcx bad version", "ver.mcx", Mcx(4, three, "0.2"), 0, 0, 0, 0},
      {"mcx not FOR8", "tag.mcx", Mcx(4, three, "0.1", "FOR4"), 0, 0, 0, 0},
      {"mcx inexact vertex data", "inex.mcx", Mcx(4, {{250}, {500, true, 3}}), 0, 0, 0, 0},
      {"mcx without a vertex count", "nos.mcx", Mcx(4, {{250, false}, {500, false}}), 0, 0, 0, 0},
      {"mcx group claiming 2^40 bytes", "claim.mcx", Mcx(4, {{250}, {500, true, -1, true, uint64_t(1) << 40}}), 1, 1, 2, 4},
      {"mcx cut inside its frames", "cut.mcx", Mcx(4, three).substr(0, Mcx(4, three).size() - 20), 0, 0, 0, 0},
      {"an unknown extension", "a.obj", Pc2(4, 3, 0), 0, 0, 0, 0},
      {"a digit suffix is no extension", "a.0001", Pc2(4, 3, 0), 0, 0, 0, 0},
      {"alembic without its hooks", "a.abc", Pc2(4, 3, 0), 0, 0, 0, 0},
      {"seven bytes", "tiny.pc2", std::string("POINTCA"), 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    zv::VtxCache v;
    EXPECT_EQ(v.Open(Write(c.bytes, c.name).c_str()), c.ok) << c.what;
    EXPECT_EQ(v.Usable(), c.ok == 1) << c.what;
    // For a refused file the table's start, frame and point counts are fillers and go unchecked.
    if (!c.ok) continue;
    EXPECT_EQ(v.StartFrame(), c.start) << c.what;
    EXPECT_EQ(v.Frames(), c.frames) << c.what;
    EXPECT_EQ(v.Points(), c.points) << c.what;
  }
  zv::VtxCache missing;
  EXPECT_EQ(missing.Open(s.dir.File("missing.pc2").c_str()), 0);
  EXPECT_EQ(missing.Open(""), 0);
}

TEST_F(VtxCacheTest, FramesReadClampedTurnedScaledAndMapped) {
  // The same points from each format, frame 0 at scene frame 1.
  const std::string files[] = {Write(Pc2(4, 3, 1), "f.pc2"), Write(Mdd(4, {1, 2, 3}), "f.mdd"),
                               Write(Mcx(4, {{250}, {500}, {750}}), "f.mcx")};
  for (const std::string& path : files) {
    zv::VtxCache v;
    ASSERT_EQ(v.Open(path.c_str()), 1) << path;
    ASSERT_EQ(v.StartFrame(), 1) << path;
    // With four points in the file, the map {3, 3, -1, 4, 9} gives the first two vertices the same
    // point and the other three none. The frames -50 and 99 lie outside the file on either side.
    struct Read {
      int32_t frame, axis;
      Vector scale;
      std::vector<int32_t> map;
    } reads[] = {
        {1, 0, {1, 1, 1}, {}},         {2, 0, {1, 1, 1}, {}},       {-50, 0, {1, 1, 1}, {}},
        {99, 0, {1, 1, 1}, {}},        {3, 1, {2, 3, 4}, {}},       {2, 0, {1, 1, 1}, {3, 3, -1, 4, 9}},
        {2, 0, {1, 1, 1}, {0, 1, 2, 3, 4, 5}},
    };
    for (const Read& r : reads) {
      // A map of 0..n-1 is read without it: more vertices than points.
      const bool identity = r.map.size() == 6;
      const int32_t n = r.map.empty() ? 4 : static_cast<int32_t>(r.map.size());
      const int32_t* map = r.map.empty() || identity ? nullptr : r.map.data();
      // Filled with 7 so that an element the read leaves untouched differs from the zeros expected
      // for vertices without a point.
      std::vector<float> f(3 * n, 7);
      std::vector<double> d(3 * n, 7);
      v.ReadFrameF(r.frame, "m", n, f.data(), map, r.scale, r.axis);
      v.ReadFrameD(r.frame, "m", n, d.data(), map, r.scale, r.axis);
      // Scene frame 1 is the file's first: 2 gives index 1, -50 gives 0 and 99 gives 2.
      const int i = std::clamp(r.frame - 1, 0, 2);
      for (int k = 0; k < n; ++k) {
        const int p = r.map.empty() ? k : r.map[k];
        Vector want(0, 0, 0);
        if (p >= 0 && p < 4) {
          const double x = Px(i, p), y = Py(i, p), z = Pz(i, p);
          // The turn comes before the scale, so the scale applies to the turned axes. Point 1 at
          // frame 3 is (2.1, 4, -1), turned (2.1, 1, 4), and scaled by (2, 3, 4) it is (4.2, 3,
          // 16); scaling first would give (4.2, 4, 12).
          want = r.axis ? Vector(x, -z, y) : Vector(x, y, z);
          want = Vector(want.x * r.scale.x, want.y * r.scale.y, want.z * r.scale.z);
        }
        EXPECT_EQ(d[3 * k], want.x) << path << " frame " << r.frame << " vertex " << k;
        EXPECT_EQ(d[3 * k + 1], want.y) << path << " frame " << r.frame << " vertex " << k;
        EXPECT_EQ(d[3 * k + 2], want.z) << path << " frame " << r.frame << " vertex " << k;
        EXPECT_FLOAT_EQ(f[3 * k], static_cast<float>(want.x)) << path;
        EXPECT_FLOAT_EQ(f[3 * k + 2], static_cast<float>(want.z)) << path;
      }
    }
  }
}

TEST_F(VtxCacheTest, OpenCachesAreSharedPrunedAndFailuresRemembered) {
  const std::string a = Write(Pc2(3, 2, 0), "a.pc2"), b = Write(Pc2(3, 2, 0), "b.pc2"), bad = Write("junkjunkjunk", "bad.pc2");
  const int32_t m0 = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}), m1 = s.AddMesh({{0, 0, 0}}, {});
  s.Fill([&] {
    s.doc.SetString(a.c_str(), A_MESH, m0, MESH_VCFILE);
    s.doc.SetString(a.c_str(), A_MESH, m1, MESH_VCFILE);
  });
  zv::VtxCache* c = zv::GetVtxCache(s.doc, a.c_str());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(zv::GetVtxCache(s.doc, a.c_str()), c);
  EXPECT_EQ(zv::GetVtxCache(s.doc, bad.c_str()), nullptr);
  EXPECT_EQ(zv::GetVtxCache(s.doc, ""), nullptr);
  // A failed file keeps an entry, which is how its failure is remembered; an empty path adds none.
  // Entries stand in the order they were first asked for.
  EXPECT_EQ(zv::OpenVtxCachePaths(), (std::vector<std::string>{a, bad}));
  // The failed file fixed: still failed until its entry is pruned.
  Write(Pc2(3, 2, 0), "bad.pc2");
  EXPECT_EQ(zv::GetVtxCache(s.doc, bad.c_str()), nullptr);
  // Another file named by one mesh: the old entry stays until a pruning.
  s.Fill([&] { s.doc.SetString(b.c_str(), A_MESH, m1, MESH_VCFILE); });
  ASSERT_NE(zv::GetVtxCache(s.doc, b.c_str()), nullptr);
  // At 1029 s, 29 s after the first look-up, nothing may be pruned yet, although no mesh names the
  // bad file. This look-up must not restart the wait either, or the one at 1031 s would prune
  // nothing.
  now += 29;
  zv::GetVtxCache(s.doc, b.c_str());
  EXPECT_EQ(zv::OpenVtxCachePaths(), (std::vector<std::string>{a, bad, b}));
  now += 2;  // more than 30 s since the first look-up pruned
  ASSERT_NE(zv::GetVtxCache(s.doc, a.c_str()), nullptr);
  EXPECT_EQ(zv::OpenVtxCachePaths(), (std::vector<std::string>{a, b}));
  // The pruning dropped the remembered failure, so this look-up reads the file again and finds the
  // valid contents written above.
  s.Fill([&] { s.doc.SetString(bad.c_str(), A_MESH, m0, MESH_VCFILE); });
  EXPECT_NE(zv::GetVtxCache(s.doc, bad.c_str()), nullptr);  // opened afresh
}

TEST_F(VtxCacheTest, UndoRedoAndUndoAgainOfEveryChange) {
  const std::string a = Write(Pc2(3, 2, 0), "a.pc2"), b = Write(Pc2(3, 2, 5), "b.pc2");
  const int32_t m = s.AddMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {});
  // The steps cover file, axis mode and offset, together and one at a time; a step passes a null
  // path, -1 or kKeepVtxCacheOffset for what it does not set, while an empty path clears the file.
  struct Step {
    const char* name;
    std::function<void()> change;
  } steps[] = {
      {"Set vertex cache", [&] { zv::ApplyVtxCacheChange(s.doc, m, a.c_str(), 1, 0); }},
      {"Set vertex cache", [&] { zv::ApplyVtxCacheChange(s.doc, m, b.c_str(), 0, 5); }},
      {"Set axis-up mode", [&] { zv::ApplyVtxCacheChange(s.doc, m, nullptr, 1, zv::kKeepVtxCacheOffset); }},
      {"Set vtxc cache offset", [&] { zv::ApplyVtxCacheChange(s.doc, m, nullptr, -1, -12); }},
      {"Clear vertex cache", [&] { zv::ApplyVtxCacheChange(s.doc, m, "", -1, zv::kKeepVtxCacheOffset); }},
  };
  // Entry i of both lists is the state after i steps, entry 0 the one before any, so undoing the
  // step at index i must bring back bytes[i].
  std::vector<std::string> bytes{s.Bytes()};
  std::vector<std::vector<std::string>> open{zv::OpenVtxCachePaths()};
  for (const Step& st : steps) {
    s.doc.BeginUndo();
    st.change();
    s.doc.AcceptUndo(st.name);
    // The drawing side looks the cache up, as a redraw would.
    Str f;
    s.doc.GetString(f, A_MESH, m, MESH_VCFILE);
    zv::GetVtxCache(s.doc, f.Text());
    bytes.push_back(s.Bytes());
    open.push_back(zv::OpenVtxCachePaths());
  }
  EXPECT_EQ(open[1], (std::vector<std::string>{a}));
  // The clock stands still in this test, so the first file's entry has to go with the change
  // itself, not through the 30 s pruning.
  EXPECT_EQ(open[2], (std::vector<std::string>{b}));
  EXPECT_TRUE(open.back().empty());
  const size_t n = std::size(steps);
  // The second pass undoes and redoes the same markers again, which fails if applying one the
  // first time spoilt what it holds.
  for (int pass = 0; pass < 2; ++pass) {
    // Tests before it decrements, so the unsigned index runs from n - 1 down to 0 without
    // wrapping.
    for (size_t i = n; i-- > 0;) {
      s.doc.UndoStep();
      EXPECT_EQ(s.Bytes(), bytes[i]) << "undo to step " << i;
      // Undo prunes: the caches of files no mesh names are gone.
      for (const std::string& p : zv::OpenVtxCachePaths()) {
        Str f;
        s.doc.GetString(f, A_MESH, m, MESH_VCFILE);
        EXPECT_EQ(p, f.Text()) << "undo to step " << i;
      }
    }
    // Redo runs forward from entry 1, since entry 0 is where the undoing ended.
    for (size_t i = 1; i <= n; ++i) {
      s.doc.RedoStep();
      EXPECT_EQ(s.Bytes(), bytes[i]) << "redo to step " << i;
      Str f;
      s.doc.GetString(f, A_MESH, m, MESH_VCFILE);
      for (const std::string& p : zv::OpenVtxCachePaths()) EXPECT_EQ(p, f.Text()) << "redo to step " << i;
    }
  }
  Str d;
  zv::UndoChangeVtxCache(s.doc, false, m).Describe(d);
  EXPECT_STREQ(d.Text(), "Change vertex cache");
  EXPECT_EQ(zv::UndoChangeVtxCache(s.doc, true, m).MemSize(), 24);
}

TEST_F(VtxCacheTest, AMeshIsDrawnFromItsCacheAtTheOffsetFrame) {
  // Two vertices share cache point 1 through their as-loaded numbers.
  const std::string a = Write(Pc2(3, 4, 1001), "walk.pc2");
  // No expected point is (9, 9, 9), scaled or not, so a mesh drawn from its own vertices instead
  // of the cache fails.
  const int32_t m = s.AddMesh({{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}, {});
  s.Fill([&] {
    for (int32_t v = 0; v < 3; ++v) zv::SetOriginalVertex(s.doc, m, v, v == 2 ? 1 : v);
    s.doc.SetVector(Vector(2, 2, 2), A_MESH, m, MESH_SCALE);
    zv::ApplyVtxCacheChange(s.doc, m, a.c_str(), 1, 1000);
  });
  for (int32_t frame : {-5, 1, 2, 3, 40}) {
    GMCache* g = GetMeshCache(s.doc, m, frame);
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->Update(false));
    // The offset is added to the scene frame and the file's start, 1001, taken off: frame 2 reads
    // index 1, -5 clamps to 0 and 40 to 3.
    const int i = std::clamp(frame + 1000 - 1001, 0, 3);
    // The positions may be held as floats or as doubles; whichever array is present is read.
    const float* p = g->posF ? g->posF.get() : nullptr;
    const double* q = g->posD ? g->posD.get() : nullptr;
    for (int32_t v = 0; v < 3; ++v) {
      const int k = v == 2 ? 1 : v;
      // Axis mode 1 turns (x, y, z) to (x, -z, y), then the mesh's scale doubles it. At frame 2,
      // vertex 2 takes point 1, (1.1, 2, -1), and is drawn at (2.2, 2, 4).
      const Vector want(2.0 * Px(i, k), 2.0 * -Pz(i, k), 2.0 * Py(i, k));
      const Vector got = p ? Vector(p[3 * v], p[3 * v + 1], p[3 * v + 2]) : Vector(q[3 * v], q[3 * v + 1], q[3 * v + 2]);
      EXPECT_NEAR(got.x, want.x, 1e-5) << frame << " " << v;
      EXPECT_NEAR(got.y, want.y, 1e-5) << frame << " " << v;
      EXPECT_NEAR(got.z, want.z, 1e-5) << frame << " " << v;
    }
  }
}

}  // namespace
