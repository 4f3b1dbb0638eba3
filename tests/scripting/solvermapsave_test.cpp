// A lens solver's maps and lens files as written to disk and read back by the
// calibration loaders: the maps reproduce the solver's mappings, a pair of maps
// undoes itself, a lens file holds the solver's lens, and a file that cannot be
// written is an error that leaves what was there before.
#include "scripting/solvermapsave.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/parallel.h"
#include "foundation/safefile.h"
#include "imageio/exr.h"
#include "imageio/reader.h"
#include "imaging/image.h"
#include "lens/lensfile.h"
#include "lens/lenssolver.h"
#include "scene/shotprep.h"
#include "scene/shotpre.h"
#include "scripting/groovyscene.h"
#include "support/tempdir.h"
#include "support/trkscene.h"

namespace {

// Float map images with their alpha as the mask, as the program reads them.
bool LoadExrMap(const char* path, MapImage& out) {
  ReadOptions o;
  o.wantAlpha = 1;
  o.depth = IMG_DEPTH_FLOAT;
  ImgBuffer* b = ReadEXRFile(path, &o);
  if (!b) return false;
  out = MapImage();
  out.w = b->Wid();
  out.h = b->Hei();
  const size_t n = static_cast<size_t>(out.w) * out.h;
  out.r.resize(n);
  out.g.resize(n);
  out.b.resize(n);
  if (b->MaskState() == 1) out.mask.resize(n);
  std::vector<float> row(3 * static_cast<size_t>(out.w));
  for (int32_t y = 0; y < out.h; ++y) {
    b->GetRowFloat(0, y, out.w, row.data());
    for (int32_t x = 0; x < out.w; ++x) {
      const size_t i = static_cast<size_t>(y) * out.w + x;
      out.r[i] = row[3 * x];
      out.g[i] = row[3 * x + 1];
      out.b[i] = row[3 * x + 2];
    }
    if (!out.mask.empty()) b->GetMaskRow(0, y, out.w, out.mask.data() + static_cast<size_t>(y) * out.w);
  }
  b->Release();
  return true;
}

// A barrel-distorted linear lens on a 3:2 source, output at the same aspect.
void SetLens(QyLensSolver& s, double quadratic = -0.08) {
  s.aspect = 1.5;
  s.invAspect = 1 / 1.5;
  s.lensfov = 1.2;
  s.quadratic = quadratic;
  s.quartic = 0.01;
  s.outfov = 1.1;
  s.focal = 1 / std::tan(s.outfov / 2);
  s.outaspect = 1.5;
  ASSERT_TRUE(s.SetLensType(1, QY_RADIAL | QY_OPT_QUADRATIC | QY_OPT_QUARTIC));
}

void OutputRay(const QyLensSolver& s, double x, double y, double d[3]) {
  d[0] = x / s.focal;
  d[1] = -y / (s.focal * s.outaspect);
  d[2] = -1;
  const double n = std::sqrt(d[0] * d[0] + d[1] * d[1] + 1);
  for (int i = 0; i < 3; ++i) d[i] /= n;
}

struct CaliRef {
  CaliMap* map;
  explicit CaliRef(CaliMap* m) : map(m) {
    if (map) map->AddRef();
  }
  ~CaliRef() {
    if (map) map->Release();
  }
};

double PixelCentre(int32_t i, int32_t n) { return (i + 0.5) * 2 / n - 1; }

class SolverFiles : public ::testing::Test {
 protected:
  void SetUp() override { SetMapImageLoader(LoadExrMap); }
  TempDir dir;
};

}  // namespace

// Undistort and redistort maps written both ways and read back as one image-map
// lens reproduce the solver at every pixel and compose to the identity.
TEST_F(SolverFiles, LinearisationMapsBothWaysReadBackAsTheSolversLens) {
  QyLensSolver s;
  SetLens(s);
  const int32_t w = 960, h = 640;
  const std::string un = dir.File("lens.exr"), re = dir.File("lensRedistort.exr");
  std::string err;
  ParallelTaskPool pool(4);
  EXPECT_DOUBLE_EQ(SaveLinMap(s, un.c_str(), w, h, 0, "", 1.0, w, h, err, &pool), s.outfov) << err;
  EXPECT_DOUBLE_EQ(SaveLinMap(s, re.c_str(), w, h, 1, "", 1.0, w, h, err, &pool), s.outfov) << err;
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"lens.exr", "lensRedistort.exr"}));

  CaliRef cali(LoadLensCali(un.c_str()));
  ASSERT_TRUE(cali.map && cali.map->IsImageMap());
  auto* im = static_cast<ImageMapCali*>(cali.map);
  ASSERT_EQ(im->undistortMap.w, w);
  ASSERT_EQ(im->redistortMap.w, w);
  int32_t checked = 0;
  for (int32_t r = 0; r < h; r += 7)
    for (int32_t c = 0; c < w; c += 5) {
      const Point in(PixelCentre(c, w), PixelCentre(r, h));
      double d[3], want[2];
      OutputRay(s, in.x, in.y, d);
      Point got;
      int32_t valid = 0;
      if (im->undistortMap.mask[static_cast<size_t>(r) * w + c]) {
        ASSERT_TRUE(s.RayToImage(d, want));
        im->Distort(got, in, s.aspect, &valid);
        ASSERT_NEAR(got.x, want[0], 1e-4) << c << "," << r;
        ASSERT_NEAR(got.y, want[1], 1e-4) << c << "," << r;
        ++checked;
      }
      if (im->redistortMap.mask[static_cast<size_t>(r) * w + c]) {
        ASSERT_TRUE(s.MapToOutput(in.x, in.y, false, want));
        im->Undistort(got, in, s.aspect, &valid);
        ASSERT_NEAR(got.x, want[0], 1e-4) << c << "," << r;
        ASSERT_NEAR(got.y, want[1], 1e-4) << c << "," << r;
      }
    }
  EXPECT_GT(checked, 5000);

  // One map then the other, between pixel centres, in pixels of the images.
  double worst = 0;
  for (double y = -0.8; y <= 0.8; y += 0.0537)
    for (double x = -0.8; x <= 0.8; x += 0.0411) {
      Point q, back;
      im->Distort(q, Point(x, y), s.aspect, nullptr);
      im->Undistort(back, q, s.aspect, nullptr);
      worst = std::max({worst, std::fabs(back.x - x) * w / 2, std::fabs(back.y - y) * h / 2});
      im->Undistort(q, Point(x, y), s.aspect, nullptr);
      im->Distort(back, q, s.aspect, nullptr);
      worst = std::max({worst, std::fabs(back.x - x) * w / 2, std::fabs(back.y - y) * h / 2});
    }
  EXPECT_LT(worst, 1e-3);

  // The cache took the new map at once.
  CaliMap* cached = TheLensCaliCache().GetLensFileCali(un);
  ASSERT_TRUE(cached);
  EXPECT_TRUE(cached->IsImageMap());
  cached->Release();
}

// The 360-degree map both ways against the solver's mappings.
TEST_F(SolverFiles, VRMapsReadBackAsTheSolversMapping) {
  QyLensSolver s;
  SetLens(s);
  const struct {
    int32_t direction, w, h;
  } cases[] = {{1, 300, 200}, {0, 720, 360}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.direction);
    const std::string path = dir.File(k.direction ? "vr_src.exr" : "vr_sphere.exr");
    std::string err;
    ASSERT_EQ(SaveVRMap(s, path.c_str(), k.w, k.h, k.direction, "", err), 1) << err;
    CaliRef cali(LoadLensCali(path.c_str()));
    ASSERT_TRUE(cali.map && cali.map->IsImageMap());
    const auto* im = static_cast<ImageMapCali*>(cali.map);
    ASSERT_EQ(im->undistortMap.w, k.w);
    int32_t mapped = 0, unmapped = 0;
    for (int32_t r = 0; r < k.h; ++r)
      for (int32_t c = 0; c < k.w; ++c) {
        const double x = PixelCentre(c, k.w), y = PixelCentre(r, k.h);
        double want[2];
        bool ok;
        if (k.direction) {
          ok = s.MapToOutput(x, y, true, want);
        } else {
          const double pi = 3.141592653589793, lat = y * pi / 2, lon = x * pi;
          const double d[3] = {std::sin(lon) * std::cos(lat), -std::sin(lat), -std::cos(lon) * std::cos(lat)};
          ok = s.RayToImage(d, want) && std::fabs(want[0]) <= 1 && std::fabs(want[1]) <= 1;
        }
        const bool valid = im->undistortMap.mask[static_cast<size_t>(r) * k.w + c] != 0;
        ASSERT_EQ(valid, ok) << c << "," << r;
        if (!ok) {
          ++unmapped;
          continue;
        }
        ++mapped;
        Point got;
        im->Distort(got, Point(x, y), 1.0, nullptr);
        ASSERT_NEAR(got.x, want[0], 1e-4) << c << "," << r;
        ASSERT_NEAR(got.y, want[1], 1e-4) << c << "," << r;
      }
    EXPECT_GT(mapped, 0);
    EXPECT_EQ(unmapped > 0, k.direction == 0);  // the source sees only part of the sphere
  }
}

// A lens file with markup characters in its title reads back as a table lens
// equal to the solver's, with the shot's settings in the writer's layout.
TEST_F(SolverFiles, LensFileReadsBackAsTheSolversLens) {
  QyLensSolver s;
  SetLens(s);
  const char* title = "Prime & <35mm> \"A\" 'B'";
  LensFileShotSettings shot;
  shot.fov = 52.5;
  shot.quadratic = -0.02;
  shot.bpw = 36;
  shot.resample = 128;
  shot.outhres = 1920;
  shot.outvres = 1280;
  shot.outaspect = 1.5;
  shot.padding[0] = 0.01;  // left, top, right, bottom
  shot.padding[1] = 0.02;
  shot.padding[2] = 0.03;
  shot.padding[3] = 0.04;
  const std::string path = dir.File("prime.lni");
  std::string err;
  ASSERT_EQ(WriteLNI(s, title, path.c_str(), shot, err), 1) << err;
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"prime.lni"});  // no temporary left

  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "<Lens title=\"Prime &amp; &lt;35mm&gt; &quot;A&quot; &apos;B&apos;\">");

  std::unique_ptr<TabLensCali> tab(TabLensCali::Load(path.c_str()));
  ASSERT_TRUE(tab);
  EXPECT_STREQ(tab->name.Text(), title);
  ASSERT_GT(tab->FwdCount(), 100);
  double worst = 0;
  for (double y = -0.9; y <= 0.9; y += 0.1)
    for (double x = -0.9; x <= 0.9; x += 0.1) {
      double d[3], want[2];
      OutputRay(s, x, y, d);
      s.RayToImage(d, want);
      Point got;
      tab->Distort(got, Point(x, y), s.aspect, nullptr);
      worst = std::max({worst, std::fabs(got.x - want[0]), std::fabs(got.y - want[1])});
    }
  EXPECT_LT(worst, 1e-5);

  std::vector<LensSetting> set;
  ASSERT_TRUE(ReadLensFileSettings(path.c_str(), set));
  std::string all;
  for (const LensSetting& v : set) all += v.tag + "=" + v.text + ";";
  EXPECT_EQ(all,
            "fov=52.5;quadratic=-0.02;cubic=0;quartic=0;bpw=36;scale=1;resample=128;outhres=1920;"
            "outvres=1280;outaspect=1.5;padding=0.010000 1 0.030000 0.020000 1 0.040000;");

  // Written again, the cache holds the new lens at once.
  SetLens(s, -0.02);
  ASSERT_EQ(WriteLNI(s, title, path.c_str(), shot, err), 1) << err;
  CaliMap* cached = TheLensCaliCache().GetLensFileCali(path);
  ASSERT_TRUE(cached);
  double d[3], want[2];
  OutputRay(s, 0.8, 0.6, d);
  s.RayToImage(d, want);
  Point got;
  cached->Distort(got, Point(0.8, 0.6), s.aspect, nullptr);
  EXPECT_NEAR(got.x, want[0], 1e-5);
  cached->Release();
}

namespace {
bool FailWrite(int, const char* what) { return std::strcmp(what, "write") != 0; }
}  // namespace

// Files that cannot be made or written are errors with a reason; a lens file
// that fails leaves the previous one whole and no temporary behind.
TEST_F(SolverFiles, UnwritableFilesAreErrors) {
  QyLensSolver s, none;
  SetLens(s);
  const std::string missing = dir.File("no/such/folder/m.exr"), lni = dir.File("kept.lni");
  const LensFileShotSettings shot;
  std::string err;
  ASSERT_EQ(WriteLNI(s, "kept", lni.c_str(), shot, err), 1) << err;
  const std::string map = dir.File("kept.exr");
  ASSERT_EQ(SaveVRMap(s, map.c_str(), 16, 8, 1, "", err), 1) << err;
  auto content = [](const std::string& p) {
    std::stringstream b;
    b << std::ifstream(p, std::ios::binary).rdbuf();
    return b.str();
  };
  const std::string lniBefore = content(lni), mapBefore = content(map);
  // A folder where the map is written first makes its writer fail.
  std::filesystem::create_directory(dir.File("kept.map-part.exr"));

  const struct {
    const char* what;
    std::function<bool(std::string&)> call;
  } cases[] = {
      {"map into a missing folder",
       [&](std::string& e) { return SaveLinMap(s, missing.c_str(), 16, 8, 0, "", 1, 16, 8, e) != 0; }},
      {"map of an unknown format",
       [&](std::string& e) { return SaveVRMap(s, dir.File("m.nosuch").c_str(), 16, 8, 1, "", e) != 0; }},
      {"map whose write fails",
       [&](std::string& e) { return SaveVRMap(s, map.c_str(), 32, 16, 0, "", e) != 0; }},
      {"map of no size", [&](std::string& e) { return SaveVRMap(s, dir.File("z.exr").c_str(), 0, 8, 1, "", e) != 0; }},
      {"other image of no size",
       [&](std::string& e) { return SaveLinMap(s, dir.File("z.exr").c_str(), 16, 8, 0, "", 1, 16, 0, e) != 0; }},
      {"map without a lens",
       [&](std::string& e) { return SaveLinMap(none, dir.File("z.exr").c_str(), 16, 8, 0, "", 1, 16, 8, e) != 0; }},
      {"lens file into a missing folder",
       [&](std::string& e) { return WriteLNI(s, "t", dir.File("no/such.lni").c_str(), shot, e) != 0; }},
      {"lens file without a lens", [&](std::string& e) { return WriteLNI(none, "t", lni.c_str(), shot, e) != 0; }},
      {"lens file whose write fails",
       [&](std::string& e) {
         const SafeSaveStepHook old = SetSafeSaveStepHook(FailWrite);
         const bool ok = WriteLNI(s, "other", lni.c_str(), shot, e) != 0;
         SetSafeSaveStepHook(old);
         return ok;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string e;
    EXPECT_FALSE(c.call(e));
    EXPECT_FALSE(e.empty());
  }
  EXPECT_EQ(content(lni), lniBefore);
  EXPECT_EQ(content(map), mapBefore);
  ASSERT_TRUE(std::filesystem::is_directory(dir.File("kept.map-part.exr")));  // not ours to remove
  std::filesystem::remove(dir.File("kept.map-part.exr"));
  EXPECT_EQ(dir.Names(), (std::vector<std::string>{"kept.exr", "kept.lni"}));
}

// The script methods on a scene's grid solver: results, the shot's settings in
// the lens file, and failures as the script's run-time errors.
TEST_F(SolverFiles, ScriptMethodsOnASceneSolver) {
  TrkScene scene(4);
  const double pad[4] = {0.05, 0.0, 0.05, 0.0};
  scene.Fill([&] {
    SetShotPadding(scene.doc, scene.shot, pad);
    scene.doc.SetDouble(24.9, A_SHOT, scene.shot, SHOT_PLATEW);
  });
  SceneGroovy g(scene.doc, scene.camera);
  SetLens(g);
  KdvInterp interp;
  interp.SetQuiet(true);
  auto call = [&](const char* name, std::vector<KdvHold> args) {
    std::vector<KdvRef*> raw;
    for (KdvHold& a : args) raw.push_back(a.Get());
    return g.CallMethod(&interp, name, raw.data(), static_cast<int32_t>(raw.size()), 3);
  };
  auto str = [&](const std::string& t) { return NewStringThing(&interp, t.c_str(), 1); };
  auto num = [&](double v) { return NewDoubleThing(&interp, v, 1); };

  const std::string map = dir.File("s.exr"), lni = dir.File("s.lni");
  KdvHold fov = call("SaveLinMap", {str(map), num(64.4), num(32), num(0), str(""), num(1), num(64), num(32)});
  ASSERT_TRUE(fov);
  EXPECT_DOUBLE_EQ(fov->ToDouble(), g.outfov);
  EXPECT_FALSE(call("SaveVRMap", {str(dir.File("v.exr")), num(32), num(16), num(1), str("")}));
  EXPECT_FALSE(call("WriteLNI", {str("Scene & lens"), str(lni)}));
  EXPECT_EQ(interp.ErrorCount(), 0);
  CaliRef m(LoadLensCali(map.c_str()));
  ASSERT_TRUE(m.map);
  EXPECT_EQ(static_cast<ImageMapCali*>(m.map)->undistortMap.w, 64);  // 64.4 rounds to 64
  std::vector<LensSetting> set;
  ASSERT_TRUE(ReadLensFileSettings(lni.c_str(), set));
  std::string all;
  for (const LensSetting& v : set)
    if (v.tag == "bpw" || v.tag == "padding") all += v.text + ";";
  EXPECT_EQ(all, "24.9;0.050000 1 0.050000 0.000000 1 0.000000;");

  // Failures reach the script; a wrong count is no such method.
  fov = call("SaveLinMap", {str(dir.File("x/y.exr")), num(8), num(8), num(0), str(""), num(1), num(8), num(8)});
  ASSERT_TRUE(fov);
  EXPECT_EQ(fov->ToDouble(), 0.0);
  EXPECT_EQ(interp.ErrorCount(), 1);
  call("WriteLNI", {str("t"), str(dir.File("x/y.lni"))});
  EXPECT_EQ(interp.ErrorCount(), 2);
  call("WriteLNI", {num(1), str(lni)});
  EXPECT_EQ(interp.ErrorCount(), 3);
  call("SaveVRMap", {str(map), num(8), num(8)});
  EXPECT_EQ(interp.ErrorCount(), 4);
  // Sizes that are no sizes are errors, not crashes.
  const double nan = std::nan("");
  for (double bad : {nan, -3.0, 0.0, 1e12, -1e300})
    call("SaveLinMap", {str(dir.File("b.exr")), num(bad), num(4), num(0), str(""), num(1), num(bad), num(4)});
  EXPECT_EQ(interp.ErrorCount(), 9);
}
