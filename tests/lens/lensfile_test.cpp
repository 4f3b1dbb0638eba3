/*
 * Writes small lens files to a temporary directory and checks what the loader, the settings
 * reader, the preset scan and the map cache make of them, then checks maps held as images against
 * lenses whose answers are computed directly. The file tests share Write and Lni, which build the
 * text, and kGood, a sample table that loads whole. Maps are reference counted: one fetched from
 * the cache is given back with Release(), while one loaded directly and never given a reference is
 * deleted. RadialMap and EngineMap fill map images in one encoding for the ImageMapCali tests.
 */
#include "lens/lensfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "lens/testkit.h"
#include "support/tempdir.h"

namespace {

void Write(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

// The extra text lands between Info and DATA, where the settings test puts its SETTINGS and FLEN
// blocks. The title is pasted in unescaped, so it must hold no quotes or markup characters.
std::string Lni(const std::string& title, const std::string& samples, const std::string& extra = "") {
  return "<Lens title=\"" + title + "\">\n <Info/>\n" + extra + " <DATA>\n" + samples + " </DATA>\n</Lens>\n";
}

// Both columns start at 0 and rise strictly, so the whole table is kept: five samples, ending at
// rout 1.7.
const char* kGood = "  <sample rin=\"0\" rout=\"0\"/>\n  <sample rin=\"0.5\" rout=\"0.49\"/>\n"
                    "  <sample rin=\"1\" rout=\"0.95\"/>\n  <sample rin=\"1.5\" rout=\"1.36\"/>\n"
                    "  <sample rin=\"2\" rout=\"1.7\"/>\n";

TEST(LensFileTest, MalformedFilesNeverBecomeMaps) {
  TempDir tmp;
  std::string deep = "<Lens title=\"x\"><DATA>";
  for (int i = 0; i < 400; ++i) deep += "<a>";
  struct Case {
    const char* name;
    std::string text;
    // -2 also expects no map, but the file is not written either, so the loader gets a path that
    // does not exist. Other values are the expected FwdCount().
    int32_t samples;  // -1: no map
  };
  // The counts show where a table is cut. A rin that repeats or a rout that falls ends the table
  // before that sample: rout 0, 0.9, 0.8 leaves 2. A repeated rout is kept, so 0, 0.9, 0.9 leaves
  // 3. A table starting above zero gains a (0, 0) entry, so two samples become 3.
  const Case cases[] = {
      {"good.lni", Lni("Good", kGood), 5},
      {"missing.lni", "", -2},
      {"decreasing.lni", Lni("D", "<sample rin=\"0\" rout=\"0\"/><sample rin=\"1\" rout=\"0.9\"/><sample rin=\"2\" rout=\"0.8\"/>"), 2},
      {"equalrin.lni", Lni("E", "<sample rin=\"0\" rout=\"0\"/><sample rin=\"1\" rout=\"0.9\"/><sample rin=\"1\" rout=\"1.2\"/>"), 2},
      {"equalrout.lni", Lni("R", "<sample rin=\"0\" rout=\"0\"/><sample rin=\"1\" rout=\"0.9\"/><sample rin=\"2\" rout=\"0.9\"/>"), 3},
      {"nan.lni", Lni("N", "<sample rin=\"0\" rout=\"0\"/><sample rin=\"1\" rout=\"0.9\"/><sample rin=\"nan\" rout=\"1\"/>"), 2},
      {"above0.lni", Lni("A", "<sample rin=\"0.5\" rout=\"0.5\"/><sample rin=\"1\" rout=\"0.98\"/>"), 3},
      {"offcentre.lni", Lni("O", "<sample rout=\"2\"/><sample rin=\"1\" rout=\"3\"/>"), -1},
      {"wrongroot.lni", "<Lenz title=\"x\"><DATA><sample rin=\"1\" rout=\"1\"/></DATA></Lenz>", -1},
      {"deep.lni", deep, -1},
      {"notxml.lni", "just some text\n", -1},
      {"nosamples.lni", Lni("Z", ""), -1},
      {"caps.LNI", Lni("Caps", kGood), -1},   // taken as an image map, which it is not
      {"frame.0001", Lni("Frame", kGood), -1},  // a frame number is no extension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp.File(c.name);
    if (c.samples != -2) Write(path, c.text);
    CaliMap* m = LoadLensCali(path.c_str());
    if (c.samples < 0) {
      EXPECT_EQ(m, nullptr);
      continue;
    }
    ASSERT_NE(m, nullptr);
    // Pairs with the Release() at the end of the loop body. The tests that take no reference on a
    // loaded map use delete instead.
    m->AddRef();
    EXPECT_EQ(m->FwdCount(), c.samples);
    EXPECT_EQ(m->fwdIn[0], 0.0);
    EXPECT_EQ(m->fwdOut[0], 0.0);
    EXPECT_EQ(m->maxRadius, m->fwdOut.back());
    // Round trips through the table.
    for (double r : {0.1, 0.4, 0.8}) {
      // x is chosen so that x times the aspect of 1.5 gives r: 0.8 becomes 0.533. All three radii
      // stay below 0.9, the smallest last rout among the tables that load, so no probe leaves a
      // table.
      const Point p(r / 1.5, 0.0);
      Point d, u;
      int32_t ok = 0;
      m->Distort(d, p, 1.5, &ok);
      m->Undistort(u, d, 1.5, &ok);
      EXPECT_EQ(ok, 1);
      EXPECT_NEAR(u.x, p.x, 1e-9);
    }
    m->Release();
  }
  // Declarations are kept as text, never expanded.
  const std::string ent = tmp.File("entity.lni");
  Write(ent, "<?xml version=\"1.0\"?>\n<!DOCTYPE Lens [<!ENTITY big \"0.5\">]>\n"
             "<Lens title=\"&big;\"><DATA><sample rin=\"0\" rout=\"0\"/><sample rin=\"1\" rout=\"0.9\"/></DATA></Lens>\n");
  CaliMap* e = LoadLensCali(ent.c_str());
  // Either outcome passes: a refused file, or a map whose name is not the entity's value.
  if (e) {
    EXPECT_STRNE(e->name.Text(), "0.5");
    delete e;
  }
  // A pipe or a device is never read as a lens.
  EXPECT_EQ(LoadLensCali("/dev/zero"), nullptr);
  EXPECT_EQ(LoadLensCali("/dev/null.lni"), nullptr);
}

TEST(LensFileTest, ExtensionsAndRedistortPaths) {
  // A dot counts only after the last separator, and both slash kinds separate, so "a.b/c" has no
  // extension. A suffix of digits alone is a frame number and gives none either.
  const std::pair<const char*, const char*> ext[] = {
      {"a/b.lni", ".lni"}, {"a.b/c", ""}, {"x.0012", ""}, {"x.exr", ".exr"}, {"c:\\d.x\\e", ""}, {"noext", ""}};
  for (const auto& [p, e] : ext) EXPECT_EQ(LensFileExtension(p), e) << p;
  // The suffix goes in front of the extension. A frame number is part of the name, so "lens.0001"
  // gets its suffix at the very end.
  EXPECT_EQ(RedistortPath("/maps/lens.exr", "Redistort"), "/maps/lensRedistort.exr");
  EXPECT_EQ(RedistortPath("C:\\maps\\lens.0001", "R"), "C:\\maps\\lens.0001R");
  EXPECT_EQ(RedistortPath("lens", "R"), "lensR");
}

TEST(LensFileTest, SettingsAndPresets) {
  TempDir tmp;
  Write(tmp.File("a.lni"), Lni("Alpha", kGood, " <SETTINGS>\n  <quadratic>0.1</quadratic>\n  <padding>1 1 2 3 1 4</padding>\n </SETTINGS>\n <FLEN>35</FLEN>\n"));
  Write(tmp.File("b.LNI"), std::string("//LENS Beta\n") + Lni("Beta", kGood));
  Write(tmp.File("c.lni"), "<Lens title=\"\">\n");
  Write(tmp.File("d.txt"), Lni("Delta", kGood));
  std::vector<LensSetting> s;
  ASSERT_TRUE(ReadLensFileSettings(tmp.File("a.lni").c_str(), s));
  // FLEN stands outside SETTINGS, so only quadratic and padding are returned, in file order.
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].tag, "quadratic");
  EXPECT_EQ(s[1].text, "1 1 2 3 1 4");
  EXPECT_FALSE(ReadLensFileSettings(tmp.File("d.txt").c_str(), s));
  // Two of the four files qualify. The scan takes the upper-case extension and the leading //LENS
  // line of b, which LoadLensCali's own extension test would not; c has an empty title and d
  // another extension.
  const std::vector<LensPreset> p = ScanLensPresets({tmp.Path()});
  ASSERT_EQ(p.size(), 2u);
  EXPECT_EQ(p[0].title, "Alpha");
  EXPECT_EQ(p[1].title, "Beta");
  CaliMap* m = LoadLensCali(tmp.File("a.lni").c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->focalLength, 35.0);
  EXPECT_STREQ(m->name.Text(), "Alpha");
  delete m;
}

TEST(LensFileTest, CacheSemantics) {
  TempDir tmp;
  Write(tmp.File("a.lni"), Lni("Alpha", kGood));
  Write(tmp.File("b.lni"), Lni("Beta", kGood));
  LensCaliCache cache;
  // The names are out of order to exercise the sorting, and "Gone" points at a file that was never
  // written, so three presets give two entries.
  const std::vector<LensPreset> presets = {{"Beta", tmp.File("b.lni")}, {"Alpha", tmp.File("a.lni")},
                                           {"Gone", tmp.File("none.lni")}};
  cache.ScanLensFiles(presets);
  ASSERT_EQ(cache.Count(), 2);
  EXPECT_EQ(cache.NameAt(0), "Alpha");  // sorted by name
  EXPECT_EQ(cache.GetLensFileCali(""), nullptr);
  CaliMap* a = cache.GetLensFileCali("Alpha");
  ASSERT_NE(a, nullptr);
  // One reference belongs to the cache and one to the caller, who must release it.
  EXPECT_EQ(a->refCount.load(), 2);
  // An unchanged file is kept across scans; a forgotten one is read again.
  cache.ScanLensFiles(presets);
  CaliMap* a2 = cache.GetLensFileCali("Alpha");
  EXPECT_EQ(a2, a);
  a2->Release();
  cache.ForgetLensCali("Alpha");
  cache.ScanLensFiles(presets);
  CaliMap* a3 = cache.GetLensFileCali("Alpha");
  // The old map is still referenced here, so its address cannot be reused and a differing pointer
  // proves a fresh load.
  EXPECT_NE(a3, a);
  EXPECT_EQ(a->refCount.load(), 1);  // only ours is left
  a->Release();
  a3->Release();
  // A readable path not in the cache is filed under its path until the next scan.
  Write(tmp.File("c.lni"), Lni("Gamma", kGood));
  CaliMap* c = cache.GetLensFileCali(tmp.File("c.lni"));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(cache.Count(), 3);
  EXPECT_EQ(cache.PathOf(tmp.File("c.lni")), tmp.File("c.lni"));
  c->Release();
  cache.ScanLensFiles(presets);
  EXPECT_EQ(cache.Count(), 2);
  // A writer's reload files the map under its path; an index reload drops a vanished file.
  cache.ReloadLensCali(tmp.File("b.lni"));
  // "Beta" keeps its own entry, so the same file is now held twice, by name and by path.
  EXPECT_EQ(cache.Count(), 3);
  EXPECT_EQ(cache.PathOf("Beta"), tmp.File("b.lni"));
  std::remove(tmp.File("a.lni").c_str());
  cache.ReloadLensCaliAt(0);  // "/..." sorts first: the path entry of b, still readable
  EXPECT_EQ(cache.Count(), 3);
  // Count() is read anew on each pass because the reload removes the entry and shortens the list.
  // The entry that moves into the freed index is skipped, which does no harm as just one is named
  // "Alpha".
  for (int32_t i = 0; i < cache.Count(); ++i)
    if (cache.NameAt(i) == "Alpha") cache.ReloadLensCaliAt(i);
  EXPECT_EQ(cache.Count(), 2);
  // An index past the end is ignored and leaves the entries alone.
  cache.ReloadLensCaliAt(99);
  EXPECT_EQ(cache.Count(), 2);
}

TEST(LensFileTest, FetchThreadsDuringScansAndReloads) {
  TempDir tmp;
  Write(tmp.File("a.lni"), Lni("Alpha", kGood));
  Write(tmp.File("b.lni"), Lni("Beta", kGood));
  LensCaliCache cache;
  const std::vector<LensPreset> presets = {{"Alpha", tmp.File("a.lni")}, {"Beta", tmp.File("b.lni")}};
  cache.ScanLensFiles(presets);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> got{0};
  std::vector<std::thread> fetchers;
  for (int t = 0; t < 8; ++t)
    fetchers.emplace_back([&, t] {
      // Odd threads fetch "Alpha" and even ones "Beta". A null result is retried, since an entry
      // may be absent while the main thread changes the cache. The reference held across Distort
      // keeps the map alive if the cache drops it meanwhile.
      while (!stop.load()) {
        CaliMap* m = cache.GetLensFileCali(t % 2 ? "Alpha" : "Beta");
        if (!m) continue;
        Point d;
        m->Distort(d, Point(0.3, 0.2), 1.5, nullptr);
        m->Release();
        ++got;
      }
    });
  while (got.load() == 0) std::this_thread::yield();  // the fetchers are running before the changes
  for (int i = 0; i < 50; ++i) {
    cache.ForgetLensCali("Alpha");
    cache.ScanLensFiles(presets);
    cache.ReloadLensCali(tmp.File("b.lni"));
    // Index 0 is the path entry the reload before it has just filed, because "/" sorts ahead of
    // the letters. The next scan drops that entry again.
    cache.ReloadLensCaliAt(0);
  }
  stop = true;
  for (std::thread& t : fetchers) t.join();
  EXPECT_GT(got.load(), 0);
}

// An undistort map of W x H made from a radial lens (and its redistort map).
MapImage RadialMap(int32_t W, int32_t H, double k, bool inverse) {
  MapImage m;
  m.w = W;
  m.h = H;
  m.r.resize(static_cast<size_t>(W) * H);
  m.g.resize(m.r.size());
  m.b.assign(m.r.size(), 0.0f);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // Pixel centres map to -1..1: with W = 256, x = 0 gives u = -0.99609375.
      const double u = 2.0 * (x + 0.5) / W - 1.0, v = 2.0 * (y + 0.5) / H - 1.0;
      double s = 1.0 + k * (u * u + v * v);
      if (inverse) {
        double r = std::hypot(u, v), q = r;
        // Newton steps solve q * (1 + k * q * q) = r for q. With k = 0.05 and r = 1, q goes from 1
        // to 0.9565 and then 0.9563. At r = 0 the loop is skipped and the scale is set to 1, which
        // avoids 0 / 0.
        for (int i = 0; i < 50 && r > 0; ++i) q += (r - q * (1 + k * q * q)) / (1 + 3 * k * q * q);
        s = r > 0 ? q / r : 1.0;
      }
      const size_t i = static_cast<size_t>(y) * W + x;
      m.r[i] = static_cast<float>((1.0 + u * s) / 2.0);
      m.g[i] = static_cast<float>(1.0 - (1.0 + v * s) / 2.0);
    }
  return m;
}

TEST(ImageMapTest, DistortUndistortAndSearch) {
  const int32_t W = 256, H = 160;
  const double k = 0.05;
  // With a second image Undistort reads the answer from it; without one it has to search the first
  // image, hence the looser half-pixel tolerance below.
  ImageMapCali both(RadialMap(W, H, k, false), RadialMap(W, H, k, true));
  ImageMapCali only(RadialMap(W, H, k, false), MapImage());
  ASSERT_EQ(both.IsValid(), 1);
  EXPECT_EQ(only.IsImageMap(), 1);
  EXPECT_EQ(only.NeedsWholeSource(), 1);
  for (const Point& p : {Point(0.3, 0.2), Point(-0.6, 0.5), Point(0.8, -0.7)}) {
    Point d, u, s;
    int32_t ok = 0;
    both.Distort(d, p, 1.6, &ok);
    const double m = 1.0 + k * (p.x * p.x + p.y * p.y);
    EXPECT_NEAR(d.x, p.x * m, 2e-4);
    EXPECT_NEAR(d.y, p.y * m, 2e-4);
    both.Undistort(u, d, 1.6, &ok);
    EXPECT_NEAR(u.x * W / 2, p.x * W / 2, 0.02);
    EXPECT_NEAR(u.y * H / 2, p.y * H / 2, 0.02);
    only.Undistort(s, d, 1.6, &ok);
    EXPECT_EQ(ok, 1);
    EXPECT_NEAR(s.x * W / 2, p.x * W / 2, 0.5);
    EXPECT_NEAR(s.y * H / 2, p.y * H / 2, 0.5);
  }
  // An invalid centre pixel: the search cannot start.
  MapImage hole = RadialMap(W, H, k, false);
  hole.b[static_cast<size_t>(H / 2) * W + W / 2] = 1.0f;
  ImageMapCali holed(std::move(hole), MapImage());
  // Both results start at values a failure has to overwrite: the point from (3, 3) to (0, 0), the
  // flag from 1 to 0.
  Point out(3, 3);
  int32_t ok = 1;
  holed.Undistort(out, Point(0.1, 0.1), 1.6, &ok);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(out, Point(0, 0));
  // Under 2 x 2 pixels, or a tiny map: refused or still stepping.
  ImageMapCali tiny(RadialMap(1, 5, k, false), MapImage());
  EXPECT_EQ(tiny.IsValid(), 0);
  ImageMapCali narrow(RadialMap(4, 4, k, false), MapImage());
  narrow.Undistort(out, Point(0.1, 0.1), 1.0, &ok);
  EXPECT_EQ(ok, 1);
}

}  // namespace

namespace {

// Classic with vertical eccentricity and a centre offset.
SolverLensParms ClassicLensForMaps() {
  SolverLensParms p = ClassicLens(-0.03, 0.005, 0.001, 0.01, -0.02, 0.81);
  return p;
}

// Undistort (or redistort) map of a lens engine: per pixel centre, where it
// lies on the other side, in the map encoding (R = X / W, G = 1 - Y / H).
MapImage EngineMap(const SolverLensEng& e, int32_t W, int32_t H, bool redistort) {
  MapImage m;
  m.w = W;
  m.h = H;
  m.r.resize(static_cast<size_t>(W) * H);
  m.g.resize(m.r.size());
  m.b.resize(m.r.size());
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      const Point p(2.0 * (x + 0.5) / W - 1.0, 2.0 * (y + 0.5) / H - 1.0);
      int32_t ok = 0;
      // The names cross over: the undistort map stores, for each undistorted pixel, its distorted
      // position, so it is filled by Distort, and the redistort map by Undistort.
      const Point d = redistort ? e.Undistort(p, 1.7, &ok) : e.Distort(p, 1.7, &ok);
      const size_t i = static_cast<size_t>(y) * W + x;
      m.r[i] = static_cast<float>((1.0 + d.x) / 2.0);
      m.g[i] = static_cast<float>(1.0 - (1.0 + d.y) / 2.0);
      // Blue marks a pixel without a valid image, the same flag the holed map above sets by hand.
      m.b[i] = ok ? 0.0f : 1.0f;
    }
  return m;
}

TEST(ImageMapTest, EveryModelThroughMapImages) {
  const int32_t W = 480, H = 270;
  const double A = static_cast<double>(W) / H;
  std::vector<SolverLensParms> lenses = {ClassicLensForMaps()};
  for (int32_t model = 2; model <= 12; ++model) {
    SolverLensParms p;
    p.model = model;
    // Defaults come first because a neutral lens is not all zeros: scales and eccentricity rest at
    // 1. Then the first parameter alone bends the lens, with the opposite sign for the fisheye
    // models from 9 up.
    for (int32_t i = 0; i < ObjLensParmCount(model); ++i) p.adv[i] = LensParmDefault(model, i);
    p.adv[0] = model >= 9 ? 0.02 : -0.04;
    lenses.push_back(p);
  }
  for (const SolverLensParms& p : lenses) {
    SCOPED_TRACE(p.model);
    const SolverLensEng e(p, A);
    ImageMapCali both(EngineMap(e, W, H, false), EngineMap(e, W, H, true));
    ImageMapCali search(EngineMap(e, W, H, false), MapImage());
    for (const Point& p0 : {Point(0.3, 0.2), Point(-0.6, 0.5), Point(0.7, -0.6), Point(-0.2, -0.75)}) {
      int32_t ok = 0;
      const Point want = e.Distort(p0, 1.7, &ok);
      ASSERT_EQ(ok, 1);
      Point d, u, s;
      both.Distort(d, p0, A, &ok);
      EXPECT_NEAR(d.x * W / 2, want.x * W / 2, 0.02);
      EXPECT_NEAR(d.y * H / 2, want.y * H / 2, 0.02);
      // Undistort starts from the engine's exact point, not from d, so the interpolation error of
      // the first map does not add to that of the second.
      both.Undistort(u, want, A, &ok);
      EXPECT_NEAR(u.x * W / 2, p0.x * W / 2, 0.02);
      EXPECT_NEAR(u.y * H / 2, p0.y * H / 2, 0.02);
      search.Undistort(s, want, A, &ok);
      EXPECT_EQ(ok, 1);
      EXPECT_NEAR(s.x * W / 2, p0.x * W / 2, 0.5);
      EXPECT_NEAR(s.y * H / 2, p0.y * H / 2, 0.5);
    }
  }
}

}  // namespace
