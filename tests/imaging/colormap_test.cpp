/*
 * Writes small lookup tables as text, loads them through the colour map reader and applies them to
 * 16-bit and float pixels. Results are held against formulas, against the other pixel path and,
 * where the tools are installed, against ffmpeg and a colour-management library. Refusals are
 * checked through the message the loader leaves in a string. The cache tests build on the same
 * fixture and add a report hook that collects messages in a shared list. Maps are reference
 * counted, so tests that use one take a reference first and drop it afterwards.
 */
#include "imaging/colormap.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "support/tempdir.h"

namespace {

// Opening with "wb" truncates, so writing an existing name replaces its content. The cache and
// mutation tests rely on that.
void Write(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// Holds one reference for its scope, so the map is released even when a fatal assertion returns
// early. A failed load leaves m null, which is why tests check m.m before using the arrow.
struct MapRef {
  ColorMap* m = nullptr;
  explicit MapRef(ColorMap* map) : m(map) { RetainColorMap(m); }
  ~MapRef() { ReleaseColorMap(m); }
  ColorMap* operator->() const { return m; }
};

// Six decimals keep each value within 5e-7 of the exact one, well under the tolerances used for
// tables built from it.
std::string Row(double r, double g, double b) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.6f %.6f %.6f\n", r, g, b);
  return buf;
}

// The unit cube's corners, red fastest (scaled by k).
std::string Corners(bool blueFastest, double k) {
  std::string s;
  for (int a = 0; a < 2; ++a)
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 2; ++c) {
        // The innermost loop variable c is the fastest one. The second line is therefore "k 0 0"
        // for red fastest and "0 0 k" for blue fastest.
        const int r = blueFastest ? a : c, g = b, bl = blueFastest ? c : a;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g %g %g\n", r * k, g * k, bl * k);
        s += buf;
      }
  return s;
}

class ColorMapTest : public ::testing::Test {
 protected:
  // Returns the full path, ready for Load. Reusing a name overwrites the earlier file.
  std::string Put(const char* name, const std::string& text) {
    const std::string p = dir.File(name);
    Write(p, text);
    return p;
  }
  ColorMap* Load(const std::string& p, bool byPath = false) { return LoadColorMapFile(p.c_str(), byPath, &err); }
  TempDir dir;
  std::string err;
};

TEST_F(ColorMapTest, IdentityCubesInEveryFormatAndPath) {
  struct Case {
    const char* file;
    std::string text;
  };
  // All three tables hold the same corners. The .3dl lists blue fastest on a 0 to 4095 scale, and
  // its trailing line of four numbers must not be taken for a row. The .csp puts an identity
  // pre-LUT for each channel before its grid.
  const Case cases[] = {
      {"id.cube", "# identity\nLUT_3D_SIZE 2\n" + Corners(false, 1)},
      {"id.3dl", "0 4095\n" + Corners(true, 4095) + "1 2 3 4\n"},
      {"id.csp", "CSPLUTV100\n3D\n\n2\n0 1\n0 1\n2\n0 1\n0 1\n2\n0 1\n0 1\n\n2 2 2\n" + Corners(false, 1)},
  };
  std::mt19937 rng(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MapRef m(Load(Put(c.file, c.text)));
    ASSERT_NE(m.m, nullptr) << err;
    EXPECT_FALSE(m->HasCurves());
    for (int i = 0; i < 200; ++i) {
      uint16_t px[4] = {static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()), static_cast<uint16_t>(rng()), 77};
      uint16_t out[4];
      ApplyColorMap16(*m.m, px, out, 1);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], px[k], 1);
      // With a grid the 16-bit path writes 0 to the fourth component instead of passing on the 77.
      EXPECT_EQ(out[3], 0);
      float f[3] = {px[0] / 65535.f, px[1] / 65535.f, px[2] / 65535.f}, fo[3];
      ApplyColorMapFloat(*m.m, f, fo, 1);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(fo[k], f[k], 1e-6);
    }
    uint16_t top[4] = {65535, 65535, 65535, 0};
    ApplyColorMap16(*m.m, top, top, 1);  // in place
    // Full white is the last grid point, where there is no next cell to interpolate towards; it
    // may lose one code at most.
    for (int k = 0; k < 3; ++k) EXPECT_GE(top[k], 65534);
  }
}

TEST_F(ColorMapTest, DomainAndTitle) {
  // Grid of 3 whose middle entry differs: input 1 of domain 0..2 reads it.
  std::string text = "TITLE \"Film look\"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\nLUT_3D_SIZE 3\n";
  for (int b = 0; b < 3; ++b)
    for (int g = 0; g < 3; ++g)
      for (int r = 0; r < 3; ++r) text += (r == 1 && g == 1 && b == 1) ? Row(0.25, 0.5, 0.75) : Row(r, g, b);
  const std::string p = Put("dom.cube", text);
  MapRef m(Load(p));
  ASSERT_NE(m.m, nullptr) << err;
  EXPECT_EQ(m->name, "Film look");
  // Three points over 0 to 2 are one unit apart, so input 1 is grid index 1 on each axis, the
  // changed entry. Input 5 lies outside the domain and reads index 2, which stores 2.
  float in[6] = {1, 1, 1, 5, 5, 5}, out[6];
  ApplyColorMapFloat(*m.m, in, out, 2);
  EXPECT_FLOAT_EQ(out[0], 0.25f);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  EXPECT_FLOAT_EQ(out[2], 0.75f);
  for (int k = 3; k < 6; ++k) EXPECT_FLOAT_EQ(out[k], 2.0f);  // clamped to the last grid point
  // Loading by path names the map after its path even though the file has a title.
  MapRef byPath(Load(p, true));
  EXPECT_EQ(byPath->name, p);
}

TEST_F(ColorMapTest, ShaperBeforeGrid) {
  std::string text = "LUT_1D_SIZE 1024\nLUT_3D_SIZE 33\n";
  for (int i = 0; i < 1024; ++i) {
    const double x = i / 1023.0;
    text += Row(x * x, x * x, std::sqrt(x));
  }
  // The grid is an identity, so whatever change shows in the output comes from the shaper.
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r) text += Row(r / 32.0, g / 32.0, b / 32.0);
  MapRef m(Load(Put("shaper.cube", text)));
  ASSERT_NE(m.m, nullptr) << err;
  // Red and blue have different curves, so a mix-up of the channels would show.
  ASSERT_TRUE(m->curve[0] && m->curve[2]);
  EXPECT_EQ(m->curve[0]->x.size(), 1024u);
  for (double x : {0.1, 0.5, 0.77}) {
    float in[3] = {static_cast<float>(x), static_cast<float>(x), static_cast<float>(x)}, out[3];
    ApplyColorMapFloat(*m.m, in, out, 1);
    EXPECT_NEAR(out[0], x * x, 1e-5);
    EXPECT_NEAR(out[2], std::sqrt(x), 1e-4);
  }
}

TEST_F(ColorMapTest, RefusedFilesNameTheLine) {
  const std::string grid2 = Corners(false, 1);
  struct Case {
    const char* file;
    std::string text;
    int line;  // 0: loads
  };
  const Case cases[] = {
      {"a.cube", "LUT_3D_SIZE 2\n" + grid2, 0},
      {"b.cube", "LUT_3D_SIZE 2\n0 0\n", 2},
      {"c.cube", "LUT_3D_SIZE 1\n0 0 0\n", 1},
      {"d.cube", "LUT_3D_SIZE 257\n", 1},
      {"e.cube", "LUT_3D_SIZE 2\nLUT_3D_SIZE 2\n" + grid2, 2},
      {"f.cube", "LUT_1D_SIZE 70000\n", 1},
      {"g.cube", "LUT_1D_SIZE 1\n", 1},
      {"h.cube", "TITLE\nLUT_3D_SIZE 2\n" + grid2, 1},
      {"i.cube", "DOMAIN_MIN 0 0\n", 1},
      {"j.cube", "LUT_3D_SIZE 2\n" + grid2.substr(0, grid2.rfind('\n', grid2.size() - 2) + 1), 8},
      {"k.cube", "LUT_3D_SIZE 2\n" + grid2 + "0 0 0\n", 10},
      {"l.cube", "LUT_3D_SIZE 99999999999\n", 1},
      {"m.3dl", "# c\n0 4095\n" + Corners(true, 4095) + "1 2\n", 11},
      {"n.3dl", "0\n", 1},
      {"o.3dl", "0 4095\n0 0 0\n", 2},
      {"p.csp", "CSPLUTV100\nBEGIN METADATA\nx\nEND METADATA\n\n  indented\n2D\n", 2},
      {"q.csp", "CSPLUTV100\n3D\n1\n", 3},
      {"r.csp", "CSPLUTV100\n3D\n2\n0 1\n0 x\n", 5},
      {"s.csp", "CSPLUTV100\n3D\n2\n0 1\n0 1\n2\n0 1\n0 1\n2\n0 1\n0 1\n300 2 2\n", 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string p = Put(c.file, c.text);
    ColorMap* m = Load(p);
    if (c.line == 0) {
      EXPECT_NE(m, nullptr) << err;
      // A successful load leaves the message empty.
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(m, nullptr);
      EXPECT_EQ(err, "Error in colormap information file '" + p + "' line " + std::to_string(c.line));
    }
    // For the refused files this passes null, which the release function has to accept.
    ReleaseColorMap(m);
  }
}

TEST_F(ColorMapTest, ResolveTablesCountTheirRows) {
  std::string rows;
  // The first and third columns equal the row number and the second runs backwards. These are
  // 16383 rows, one short of a full table, and the leading "comment" line is not counted among
  // them.
  for (int i = 0; i < 16383; ++i) rows += std::to_string(i) + "," + std::to_string(16383 - i) + "," + std::to_string(i) + "\n";
  const std::string p = Put("short.ilut", "comment\n" + rows);
  EXPECT_EQ(Load(p), nullptr);
  EXPECT_EQ(err, "Wrong number of data lines in colormap information file '" + p + "', 16383 vs expected 16384.");
  MapRef m(Load(Put("full.ilut", rows + "16383,0,16383\n")));
  ASSERT_NE(m.m, nullptr) << err;
  EXPECT_EQ(m->curve[0], nullptr);  // identity
  ASSERT_NE(m->curve[1], nullptr);  // inverted
  EXPECT_EQ(m->nr, 0);
  // The inverted curve takes 1000 to 65535 - 1000 = 64535, while the identity channel returns its
  // input exactly.
  uint16_t px[4] = {1000, 1000, 65535, 9}, out[4] = {0, 0, 0, 5};
  ApplyColorMap16(*m.m, px, out, 1);
  EXPECT_EQ(out[0], 1000);
  EXPECT_NEAR(out[1], 64535, 1);
  EXPECT_EQ(out[3], 5);  // untouched without a grid
}

TEST_F(ColorMapTest, OnlyRegularFilesWithKnownExtensions) {
  const std::string dirCube = dir.File("folder.cube");
  ASSERT_EQ(::mkdir(dirCube.c_str(), 0755), 0);
  const std::string dev = dir.File("zero.cube");
  // The link has a valid extension but leads to a device that never reports an end of file, so the
  // loader must go by the type of the target before it reads.
  ASSERT_EQ(::symlink("/dev/zero", dev.c_str()), 0);
  const std::string other = Put("x.lut", "LUT_3D_SIZE 2\n" + Corners(false, 1));
  for (const std::string& p : {dirCube, dev, other, dir.File("absent.cube")}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(Load(p), nullptr);
    // These refusals are silent, unlike malformed content, which leaves a message naming the file
    // and line.
    EXPECT_EQ(err, "");
  }
}

TEST_F(ColorMapTest, CurveIdentityClippingAndTable) {
  EXPECT_EQ(MakeColorMapCurve({0, 1}, {0, 1}), nullptr);
  // A deviation of 7e-6 is 0.46 of a 16-bit code and still counts as identity; 8e-6 is 0.52 of a
  // code and does not. The limit lies between the two, where half a code, about 7.6e-6, falls.
  EXPECT_EQ(MakeColorMapCurve({0, 0.5, 1}, {0, 0.5 + 7e-6, 1}), nullptr);
  EXPECT_NE(MakeColorMapCurve({0, 0.5, 1}, {0, 0.5 + 8e-6, 1}), nullptr);
  // One point, or lists of unequal length, make no curve.
  EXPECT_EQ(MakeColorMapCurve({0}, {0}), nullptr);
  EXPECT_EQ(MakeColorMapCurve({0, 1}, {0}), nullptr);
  EXPECT_EQ(MakeColorMapCurve({1.5, 2}, {0, 1}), nullptr);  // wholly outside [0, 1]
  auto c = MakeColorMapCurve({-1, 1}, {0, 1});            // clipped at 0: y 0.5
  ASSERT_NE(c, nullptr);
  // The line from (-1, 0) to (1, 1) crosses x = 0 at 0.5, and 0.5 * 65535 = 32767.5 rounds up to
  // 32768.
  EXPECT_EQ(c->table[0], 32768);
  EXPECT_EQ(c->table[65535], 65535);
  EXPECT_DOUBLE_EQ(c->Eval(0), 0.5);
  // The clipping concerns the table. Eval still knows the point at -1 and holds its value further
  // left.
  EXPECT_DOUBLE_EQ(c->Eval(-3), 0);
  auto d = MakeColorMapCurve({0.25, 0.5}, {0.2, 0.4});  // ends repeat
  ASSERT_NE(d, nullptr);
  // Entry 16384 stands for 16384 / 65535, just past the first point at 0.25, so everything below
  // it repeats the first value. Entry 32768 is likewise just past the last point at 0.5.
  EXPECT_EQ(d->table[0], d->table[16384]);
  EXPECT_EQ(d->table[65535], d->table[32768]);
}

// The 16-bit path follows the float path within two codes on smooth grids.
TEST_F(ColorMapTest, SixteenBitPathFollowsTheFloatPath) {
  for (int n : {2, 9, 17, 33}) {
    SCOPED_TRACE(n);
    std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
    for (int b = 0; b < n; ++b)
      for (int g = 0; g < n; ++g)
        for (int r = 0; r < n; ++r) {
          // The three formulas stay between 0.05 and 0.95, so clamping at the ends of the 16-bit
          // range cannot hide a difference.
          const double x = r / (n - 1.0), y = g / (n - 1.0), z = b / (n - 1.0);
          text += Row(0.5 + 0.45 * std::sin(2 * x + y), 0.3 + 0.6 * y * z, 0.9 - 0.8 * z * z + 0.05 * x);
        }
    MapRef m(Load(Put("smooth.cube", text)));
    ASSERT_NE(m.m, nullptr) << err;
    // Seeding with the grid size keeps the colours the same from run to run, so a failure can be
    // repeated.
    std::mt19937 rng(n);
    std::vector<uint16_t> px(4 * 10000), out(4 * 10000);
    std::vector<float> f(3 * 10000), fo(3 * 10000);
    for (int i = 0; i < 10000; ++i)
      for (int k = 0; k < 3; ++k) {
        px[4 * i + k] = static_cast<uint16_t>(rng());
        f[3 * i + k] = px[4 * i + k] / 65535.f;
      }
    ApplyColorMap16(*m.m, px.data(), out.data(), 10000);
    ApplyColorMapFloat(*m.m, f.data(), fo.data(), 10000);
    int worst = 0;
    for (int i = 0; i < 10000; ++i)
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::abs(out[4 * i + k] - static_cast<int>(std::lround(fo[3 * i + k] * 65535.0))));
    EXPECT_LE(worst, 2);
  }
}

}  // namespace

namespace {

// Shared by all cache tests in the process, which is why SetUp empties it before installing the
// hook.
std::vector<std::string>& Reported() {
  static std::vector<std::string> v;
  return v;
}
std::mutex reportMu;
// Maps can be loaded from several threads at once, so the append takes the lock.
void Record(const std::string& text) {
  std::lock_guard<std::mutex> lock(reportMu);
  Reported().push_back(text);
}

class ColorMapCacheTest : public ColorMapTest {
 protected:
  void SetUp() override {
    Reported().clear();
    previous = SetColorMapReport(&Record);
  }
  // Puts the earlier hook back, so tests that run later do not record into this list.
  void TearDown() override { SetColorMapReport(previous); }
  std::string Id(const char* name) { return Put(name, "LUT_3D_SIZE 2\n" + Corners(false, 1)); }
  ColorMapReportFn previous = nullptr;
  // As a member of the derived fixture, the cache is destroyed before the base fixture's temporary
  // directory.
  ColorMapCache cache;
};

TEST_F(ColorMapCacheTest, AcquireCachesByPathOnce) {
  EXPECT_EQ(cache.Acquire(""), nullptr);
  const std::string p = Id("one.cube");
  ColorMap* a = cache.Acquire(p);
  ASSERT_NE(a, nullptr);
  // If the second Acquire read the file again, this content would make it fail.
  Write(p, "garbage that would not load");
  ColorMap* b = cache.Acquire(p);  // the file is not looked at again
  EXPECT_EQ(a, b);
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.NameAt(0), p);
  // One reference belongs to the cache's table and one to each of the two Acquire calls.
  EXPECT_EQ(a->refs.load(), 3);
  ReleaseColorMap(a);
  ReleaseColorMap(b);
  const std::string bad = Put("bad.cube", "LUT_3D_SIZE 2\n1 2\n");
  EXPECT_EQ(cache.Acquire(bad), nullptr);
  EXPECT_EQ(cache.Acquire(dir.File("none.cube")), nullptr);
  EXPECT_EQ(cache.Count(), 1);
  // Only the malformed file is reported. The missing one returns null silently, and neither gets
  // an entry in the table.
  EXPECT_EQ(Reported(), (std::vector<std::string>{"Error in colormap information file '" + bad + "' line 2"}));
}

TEST_F(ColorMapCacheTest, RescanKeepsUnchangedFilesAndDropsPathEntries) {
  const std::string a = Id("Beta.cube"), b = Id("alpha.cube");
  Put("notes.txt", "x");
  // The scan passes over notes.txt. Titles are file names without their extension.
  const std::vector<ColorMapFileEntry> list = ScanColorMapFiles({dir.Path()});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].title, "Beta");
  EXPECT_EQ(list[1].path, b);
  // Acquired by path, so its entry is named by the path and not by a title. The rescan drops such
  // entries, and this reference is what keeps the map alive afterwards.
  ColorMap* held = cache.Acquire(a);
  cache.Rescan(list);
  ASSERT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.NameAt(0), "Beta");  // unsigned byte order: upper case first
  EXPECT_EQ(cache.NameAt(1), "alpha");
  EXPECT_EQ(held->name, a);  // left the table, still usable
  float px[3] = {0.5f, 0.25f, 1}, out[3];
  ApplyColorMapFloat(*held, px, out, 1);
  EXPECT_NEAR(out[1], 0.25f, 1e-6);
  ReleaseColorMap(held);
  ColorMap* beta = cache.Acquire("Beta");
  cache.Rescan(list);
  ColorMap* again = cache.Acquire("Beta");
  EXPECT_EQ(beta, again);  // unchanged file time
  // The first element, the access time, is left alone; the second sets the modification time. The
  // content stays the same, so the changed time alone has to cause the reload.
  struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
  cache.Rescan(list);
  ColorMap* reloaded = cache.Acquire("Beta");
  // beta and again still hold references, so the old map is not freed and its address cannot be
  // reused. Different pointers therefore do mean different maps.
  EXPECT_NE(reloaded, beta);
  for (ColorMap* m : {beta, again, reloaded}) ReleaseColorMap(m);
}

TEST_F(ColorMapCacheTest, ReloadAndAdd) {
  const std::string p = Id("x.cube");
  EXPECT_TRUE(cache.AddFile(p));
  EXPECT_TRUE(cache.AddFile(Id("a.cube")));
  EXPECT_EQ(cache.Count(), 2);
  // An index outside the table gives -1, the same result as a reload that fails.
  EXPECT_EQ(cache.ReloadAt(5), -1);
  // "a" sorts before "x", so x.cube is at index 1 although it was added first. A successful reload
  // returns the entry's index.
  EXPECT_EQ(cache.ReloadAt(1), 1);
  EXPECT_TRUE(cache.AddFile(p));  // same name: replaced
  EXPECT_EQ(cache.Count(), 2);
  Write(p, "LUT_3D_SIZE 2\n");
  // The file now has a header and no rows. The failed reload removes the entry and sends one
  // report.
  EXPECT_EQ(cache.ReloadAt(1), -1);
  EXPECT_EQ(cache.Count(), 1);
  EXPECT_EQ(Reported().size(), 1u);
  EXPECT_FALSE(cache.AddFile(dir.File("none.cube")));
}

// Four threads acquire, apply and release maps while this thread keeps rescanning. Each rescan
// drops path entries that a worker may still be using, so the test depends on a map living until
// its last reference is gone.
TEST_F(ColorMapCacheTest, ConcurrentAcquireReleaseAndRescan) {
  std::vector<ColorMapFileEntry> list;
  std::vector<std::string> paths;
  for (int i = 0; i < 6; ++i) paths.push_back(Id(("m" + std::to_string(i) + ".cube").c_str()));
  list = ScanColorMapFiles({dir.Path()});
  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&, t] {
      // Each thread has its own generator, so the generators need no lock.
      std::mt19937 rng(t);
      while (!stop) {
        // About half the requests go by path, which can add an entry, and half by title, which the
        // table may not hold before the first rescan; hence the null check.
        ColorMap* m = (rng() & 1) ? cache.Acquire(paths[rng() % paths.size()]) : cache.Acquire("m" + std::to_string(rng() % 6));
        if (m) {
          float px[3] = {0.1f, 0.2f, 0.3f}, out[3];
          ApplyColorMapFloat(*m, px, out, 1);
          ReleaseColorMap(m);
        }
      }
    });
  for (int i = 0; i < 50; ++i) {
    cache.Rescan(list);
    (void)cache.NameAt(0);
  }
  // The flag must be set before joining, as the workers loop until they see it.
  stop = true;
  for (std::thread& w : workers) w.join();
  // Six files can each appear once by title and once by path. Workers may add path entries after
  // the last rescan, so the exact count varies.
  EXPECT_LE(cache.Count(), 12);
}

}  // namespace

namespace {

// Our 16-bit path against ffmpeg's lut3d (trilinear) on the same .cube and a
// random 16-bit image.
TEST_F(ColorMapTest, SixteenBitPathAgreesWithFfmpegLut3d) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const int n = 17, w = 64, h = 64;
  std::string text = "LUT_3D_SIZE " + std::to_string(n) + "\n";
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) {
        const double x = r / (n - 1.0), y = g / (n - 1.0), z = b / (n - 1.0);
        text += Row(0.5 + 0.45 * std::sin(3 * x - y), 0.2 + 0.7 * y * y * (1 - 0.3 * z),
                    0.1 + 0.8 * std::sqrt(z) * (0.5 + 0.5 * x));
      }
  std::string csp = "CSPLUTV100\n3D\n\n2\n0 1\n0 1\n2\n0 1\n0 1\n2\n0 1\n0 1\n\n17 17 17\n";
  // The .csp reuses the grid rows without the "LUT_3D_SIZE" line. Both formats list red fastest,
  // so the order need not change, and identity pre-LUTs make both files the same map.
  csp += text.substr(text.find('\n') + 1);
  for (const std::string& lut : {Put("peer.cube", text), Put("peer.csp", csp)}) {
    SCOPED_TRACE(lut);
    MapRef m(Load(lut));
    ASSERT_NE(m.m, nullptr) << err;
    std::mt19937 rng(42);
    std::vector<uint16_t> px(static_cast<size_t>(w) * h * 4);
    std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n65535\n";
    for (int i = 0; i < w * h; ++i)
      for (int k = 0; k < 3; ++k) {
        const uint16_t v = static_cast<uint16_t>(rng());
        px[4 * i + k] = v;
        // Binary PPM with a maximum above 255 stores each sample in two bytes, the high one first.
        ppm += static_cast<char>(v >> 8);
        ppm += static_cast<char>(v & 0xFF);
      }
    const std::string in = Put("in.ppm", ppm), out = dir.File("out.ppm");
    // Trilinear is asked for by name so that both sides interpolate alike, and rgb48be keeps 16
    // bits per channel in the output.
    const std::string cmd = "ffmpeg -v error -y -i '" + in + "' -vf \"lut3d=file='" + lut +
                            "':interp=trilinear\" -pix_fmt rgb48be '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string bytes;
    char buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, got);
    std::fclose(f);
    ASSERT_GE(bytes.size(), static_cast<size_t>(w) * h * 6);
    const size_t pixels = static_cast<size_t>(w) * h * 6;
    // The pixels are found by counting back from the end, 64 * 64 * 6 = 24576 bytes, so the length
    // of the header does not matter.
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size() - pixels;
    std::vector<uint16_t> ours(px.size());
    ApplyColorMap16(*m.m, px.data(), ours.data(), w * h);
    int worst = 0;
    for (int i = 0; i < w * h; ++i)
      for (int k = 0; k < 3; ++k) {
        // The peer has three samples of two bytes per pixel, ours has four components; the fourth
        // is not compared.
        const int peer = (data[6 * i + 2 * k] << 8) | data[6 * i + 2 * k + 1];
        worst = std::max(worst, std::abs(peer - static_cast<int>(ours[4 * i + k])));
      }
    EXPECT_LE(worst, 2);
  }
}

}  // namespace

namespace {

// Mutated fixtures of every format load or are refused, never crash; a map
// that loads can be applied.
TEST_F(ColorMapTest, MutatedFilesLoadOrAreRefused) {
  const std::string cube = "TITLE \"t\"\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 1 1 1\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\nLUT_3D_SIZE 2\n" +
                           Corners(false, 1);
  const std::string csp =
      "CSPLUTV100\n3D\nBEGIN METADATA\nEND METADATA\n2\n0 1\n0 1\n2\n0 1\n0 1\n2\n0 1\n0 1\n2 2 2\n" + Corners(false, 1);
  std::string olut;
  for (int i = 0; i < 4096; ++i) olut += std::to_string(i) + "," + std::to_string(i) + "," + std::to_string(4095 - i) + "\n";
  struct Seed {
    const char* ext;
    std::string text;
  };
  const Seed seeds[] = {{".cube", cube}, {".3dl", "0 4095\n" + Corners(true, 4095)}, {".csp", csp}, {".olut", olut}};
  const char* pieces[] = {"-", "9", "nan", " ", "\n", "#", "LUT_3D_SIZE 3\n", "LUT_1D_SIZE 70000\n", "1e308", ",", "\"",
                          "BEGIN METADATA\n", "\r", "0.5 0.5 0.5\n", "256 256 256\n"};
  // The seed is fixed, so the same 10000 mutations occur in each run and a failing one can be
  // found again.
  std::mt19937 rng(7);
  int loaded = 0;
  for (int i = 0; i < 10000; ++i) {
    const Seed& seed = seeds[i % 4];
    std::string t = seed.text;
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // An earlier edit may have cut the text to nothing, and a remainder by zero must be avoided.
      const size_t at = t.empty() ? 0 : rng() % t.size();
      switch (rng() % 4) {
        case 0: t.insert(at, pieces[rng() % (sizeof pieces / sizeof *pieces)]); break;
        case 1: if (!t.empty()) t.erase(at, 1 + rng() % 8); break;
        case 2: if (!t.empty()) t[at] = static_cast<char>(rng()); break;
        // Cuts the file short at a random point, which can be the very start.
        default: t.resize(at); break;
      }
    }
    const std::string p = Put((std::string("mut") + seed.ext).c_str(), t);
    ColorMap* m = Load(p);
    if (!m) continue;
    ++loaded;
    RetainColorMap(m);
    uint16_t px[8] = {0, 65535, 30000, 0, 65535, 0, 12345, 0};
    // Inputs below 0, above 1 and not-a-number have to be handled by every map that loaded,
    // whatever its domain or curves.
    float fp[6] = {-1, 0.5f, 2, std::nanf(""), 1, 0};
    // Two pixels are converted in place: four 16-bit components each here, three floats each in
    // the next call.
    ApplyColorMap16(*m, px, px, 2);
    ApplyColorMapFloat(*m, fp, fp, 2);
    ReleaseColorMap(m);
  }
  // Guards the test itself: if nearly every mutation were refused, the two apply calls would
  // hardly run.
  EXPECT_GT(loaded, 100);
}

}  // namespace

namespace {

// Our float path against the colour-management library's trilinear evaluation
// of the same files (through its Python binding): a .cube with a domain, a
// 12-bit .3dl and a .csp with pre-LUT ranges, all of smooth grids, on
// 10^4 colours each.
TEST_F(ColorMapTest, FloatPathAgreesWithColourManagementLibrary) {
  const std::string py = "/usr/bin/python3";
  // Importing the modules is the probe; without them the test is skipped, not failed.
  if (std::system((py + " -c 'import PyOpenColorIO, numpy' >/dev/null 2>&1").c_str()) != 0)
    GTEST_SKIP() << "the colour-management library's Python binding is not installed";
  const int n = 9;
  auto value = [](double x, double y, double z, int k) {
    switch (k) {
      case 0: return 0.5 + 0.45 * std::sin(3 * x - y + 0.5 * z);
      case 1: return 0.2 + 0.7 * y * y * (1 - 0.3 * z);
      default: return 0.1 + 0.8 * std::sqrt(z) * (0.5 + 0.5 * x);
    }
  };
  // Red fastest for .cube and .csp, blue fastest for .3dl.
  std::string cube = "LUT_3D_SIZE 9\nDOMAIN_MIN 0 0 0\nDOMAIN_MAX 2 2 2\n", csp, grid;
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r) grid += Row(value(r / 8.0, g / 8.0, b / 8.0, 0), value(r / 8.0, g / 8.0, b / 8.0, 1),
                                              value(r / 8.0, g / 8.0, b / 8.0, 2));
  cube += grid;
  // Two-point pre-LUTs: the library draws longer ones as splines.
  csp = "CSPLUTV100\n3D\n\n2\n0 1.5\n0 1\n2\n0 1\n0 1\n2\n0.2 1\n0 1\n\n9 9 9\n" + grid;
  std::string dl = "";
  // The first line lists the grid positions on the 12-bit scale, cut to whole numbers: 0, 511,
  // 1023 and so on to 4095.
  for (int i = 0; i < n; ++i) dl += std::to_string(i * 4095 / (n - 1)) + (i + 1 < n ? " " : "\n");
  for (int r = 0; r < n; ++r)
    for (int g = 0; g < n; ++g)
      for (int b = 0; b < n; ++b) {
        char buf[64];
        // Rounding to whole codes does not weaken the comparison, since both sides read the same
        // rounded file.
        std::snprintf(buf, sizeof buf, "%d %d %d\n", static_cast<int>(std::lround(value(r / 8.0, g / 8.0, b / 8.0, 0) * 4095)),
                      static_cast<int>(std::lround(value(r / 8.0, g / 8.0, b / 8.0, 1) * 4095)),
                      static_cast<int>(std::lround(value(r / 8.0, g / 8.0, b / 8.0, 2) * 4095)));
        dl += buf;
      }
  struct Case {
    std::string path;
    double top;  // inputs drawn from 0..top
  } cases[] = {{Put("peer.cube", cube), 2.0}, {Put("peer.csp", csp), 1.0}, {Put("peer.3dl", dl), 1.0}};
  const std::string script = Put("apply.py",
                                 "import sys, numpy as np, PyOpenColorIO as O\n"
                                 "a = np.fromfile(sys.argv[2], dtype=np.float32).reshape(-1, 3)\n"
                                 "t = O.FileTransform(src=sys.argv[1], interpolation=O.INTERP_LINEAR)\n"
                                 "O.Config.CreateRaw().getProcessor(t).getDefaultCPUProcessor().applyRGB(a)\n"
                                 "a.tofile(sys.argv[3])\n");
  const int count = 10000;
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    MapRef m(Load(c.path));
    ASSERT_NE(m.m, nullptr) << err;
    std::uniform_real_distribution<float> u(0.0f, static_cast<float>(c.top));
    std::vector<float> in(3 * count), ours(3 * count), peer(3 * count);
    for (float& v : in) v = u(rng);
    // The first two colours are fixed at the bottom and top of the input range, which random draws
    // would hardly hit exactly.
    for (int k = 0; k < 3; ++k) in[k] = 0.0f, in[3 + k] = static_cast<float>(c.top);  // the grid's corners
    const std::string inPath = dir.File("in.f32"), outPath = dir.File("out.f32");
    FILE* f = std::fopen(inPath.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Colours travel as raw 32-bit floats, three per colour, so no decimal rounding enters the
    // difference.
    std::fwrite(in.data(), sizeof(float), in.size(), f);
    std::fclose(f);
    const std::string cmd = py + " '" + script + "' '" + c.path + "' '" + inPath + "' '" + outPath + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    f = std::fopen(outPath.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fread(peer.data(), sizeof(float), peer.size(), f), peer.size());
    std::fclose(f);
    ApplyColorMapFloat(*m.m, in.data(), ours.data(), count);
    double worst = 0;
    for (size_t i = 0; i < in.size(); ++i) worst = std::max(worst, std::fabs(static_cast<double>(peer[i]) - ours[i]));
    EXPECT_LE(worst, 1e-5);
  }
}

}  // namespace
