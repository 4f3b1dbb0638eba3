// Texture extraction on shots rendered from known textured planes: the
// extracted texels against the planes' own pattern, occlusion by a blocking
// mesh, the same bytes for any number of workers, and the run's refusals.
#include "texture/mtgextract.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/cpufeat.h"
#include "foundation/parallel.h"
#include "support/logcapture.h"
#include "texture/mtgsample.h"
#include "texture/texscene.h"

namespace {

using namespace textest;

// Looking along +y (no rotation) at the y = 0 plane from about 3 units, moving a little.
std::vector<std::pair<Vector, Vector>> Path(int n, double sway) {
  std::vector<std::pair<Vector, Vector>> p;
  for (int f = 0; f < n; ++f) {
    const double t = n > 1 ? double(f) / (n - 1) : 0;
    p.push_back({Vector(sway * (t - 0.5), -3 - 0.2 * t, 0.3 * sway * std::sin(3 * t)),
                 Vector(0.02 * (t - 0.5), 0.03 * (t - 0.5), 0.05 * t)});
  }
  return p;
}

const Plane kGround{Vector(-1, 0, -1), Vector(2, 0, 0), Vector(0, 0, 2), Smooth};

bool Interior(int x, int y) { return x >= 1 && y >= 1 && x <= 62 && y <= 62; }

TEST(TextureExtraction, PlaneTextureMatchesItsPatternForEachFilterAndMode) {
  TexScene s;
  const int32_t m = s.AddPlane(kGround);
  s.Shoot(Path(5, 0.4));
  ASSERT_EQ(s.frames, 5);
  const char* filters[] = {"Bi-Linear", "2-Lanczos", "3-Lanczos", "2-Mitchell"};
  for (int mode = 0; mode < 3; ++mode)
    for (int filter = 0; filter < 4; ++filter) {
      s.Textured(m, mode, filter);
      int32_t r = 0;
      s.Fill([&] { r = zv::ComputeMeshTexture(s.doc, m, nullptr, nullptr); });
      ASSERT_EQ(r, 1);
      const std::vector<float> tex = s.Texels(m);
      ASSERT_EQ(tex.size(), 4u * 64 * 64);
      int n = 0;
      const double psnr = Psnr(tex, 64, Smooth, Interior, &n);
      EXPECT_GE(psnr, 35.0) << "mode " << mode << " " << filters[filter];
      EXPECT_EQ(n, 62 * 62);
      std::printf("mode %d %-10s PSNR %.1f dB over %d texels\n", mode, filters[filter], psnr, n);
      if (mode != 1)
        for (int i = 0; i < 64 * 64; ++i) ASSERT_EQ(tex[4 * i + 3], 1.0f) << i;  // every texel seen or filled
      EXPECT_EQ(s.doc.GetLen(A_MESH, m, MESH_TXTR_ALPHA), 4 * 64 * 64);
    }
}

TEST(TextureExtraction, TexelsBehindABlockingMeshTakeNoColourFromIt) {
  for (int bmode : {1, 0}) {
    TexScene s;
    const int32_t a = s.AddPlane(kGround);
    // A red board at y = -1, in front of the left half (x < 0) of the ground.
    const int32_t b = s.AddPlane({Vector(-1.4, -1, -1.4), Vector(1.4, 0, 0), Vector(0, 0, 2.8),
                                  [](double, double) { return Colour{1, 0, 0}; }});
    s.Shoot(Path(4, 0.3));
    s.Textured(a, 0, 0);
    s.Set(b, MESH_TXTR_BMODE, bmode);
    int32_t r = 0;
    s.Fill([&] { r = zv::ComputeMeshTexture(s.doc, a, nullptr, nullptr); });
    ASSERT_EQ(r, 1);
    const std::vector<float> tex = s.Texels(a);
    ASSERT_EQ(tex.size(), 4u * 64 * 64);
    // Which texels the board hides in every frame (by ray casting), and which
    // no frame sees near the board's silhouette (3 pixels).
    std::vector<int> hiddenAll(64 * 64, 1), clear(64 * 64, 1);
    for (int f = 0; f < s.frames; ++f) {
      const Transform C = s.Pose(s.camera, f);
      for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
          const Vector P = kGround.o + kGround.du * (x / 64.0) + kGround.dv * (y / 64.0);
          const Vector d = P - C.Row(3);
          double u, v, l;
          const int hit = s.Hit(C.Row(3), d, u, v, l);
          const bool hidden = hit == 1 && l < 1;
          if (!hidden) hiddenAll[y * 64 + x] = 0;
          // Clear: the board's edge lies more than 0.2 units away on the ground.
          const double shadowEdge = C.Row(3).x * (1 + C.Row(3).y / (-1 - C.Row(3).y));  // the ray past the board's edge
          if (std::fabs(P.x - shadowEdge) < 0.2 || hidden) clear[y * 64 + x] = 0;
        }
    }
    int hiddenChecked = 0, red = 0;
    for (int y = 1; y < 63; ++y)
      for (int x = 1; x < 63; ++x) {
        bool ring = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) ring = ring && hiddenAll[(y + dy) * 64 + x + dx];
        if (!ring) continue;
        const float* t = &tex[4 * (y * 64 + x)];
        ++hiddenChecked;
        red += t[0] > 0.9f && t[1] < 0.1f && t[2] < 0.1f;
        if (bmode == 1)
          for (int c = 0; c < 4; ++c) ASSERT_EQ(t[c], 0.0f) << x << "," << y;
      }
    EXPECT_GT(hiddenChecked, 1000);
    if (bmode == 0) EXPECT_EQ(red, hiddenChecked);  // without blocking the board's colour comes through
    int n = 0;
    const double psnr = Psnr(tex, 64, Smooth, [&](int x, int y) { return Interior(x, y) && clear[y * 64 + x]; }, &n);
    EXPECT_GE(psnr, 35.0) << "blocking " << bmode;
    EXPECT_GT(n, 1000);
    std::printf("blocking %d: %d texels hidden throughout, PSNR %.1f dB over %d clear texels\n", bmode, hiddenChecked,
                psnr, n);
  }
}

TEST(TextureExtraction, OneFourAndSixteenWorkersStoreTheSameBytes) {
  TexScene s;
  const int32_t a = s.AddPlane(kGround);
  const int32_t b = s.AddPlane({Vector(-1.4, -1, -1.4), Vector(1.4, 0, 0), Vector(0, 0, 2.8),
                                [](double, double) { return Colour{1, 0, 0}; }});
  s.Shoot(Path(3, 0.3));
  s.Textured(a, 1, 1);
  s.Set(b, MESH_TXTR_BMODE, 1);
  std::vector<float> want;
  s.Fill([&] { zv::ComputeMeshTexture(s.doc, a, nullptr, nullptr); });
  want = s.Texels(a);
  ASSERT_FALSE(want.empty());
  for (int workers : {1, 4, 16}) {
    ParallelTaskPool pool(workers);
    s.Fill([&] { zv::ComputeMeshTexture(s.doc, a, nullptr, nullptr, &pool); });
    const std::vector<float> got = s.Texels(a);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), want.size() * 4), 0) << workers << " workers";
  }
}

// Frames that see the plane beyond its tilt limit add nothing: a shot with
// such a frame between frames that see it squarely stores the bytes of the
// shot without it (head-on faces: cos 0.988; from 1.3 to the side: below
// 0.95; the limit 0.8437 makes cos((1 - limit) 90 degrees) = 0.97).
TEST(TextureExtraction, FramesBeyondTheTiltLimitAddNothingBetweenFramesWithin) {
  const std::pair<Vector, Vector> ahead{Vector(0, -3, 0), Vector(0, 0, 0)},
      ahead2{Vector(0.05, -3.1, 0.02), Vector(0, 0, 0)}, side{Vector(1.3, -3, 0), Vector(0, 0, 0)};
  for (int mode : {0, 2}) {
    std::vector<float> got[2];
    for (int with = 0; with < 2; ++with) {
      TexScene s;
      const int32_t m = s.AddPlane(kGround);
      if (with)
        s.Shoot({ahead, ahead2, side, side, ahead2, ahead});
      else
        s.Shoot({ahead, ahead2, ahead2, ahead});
      s.Textured(m, mode, 0);
      s.Fill([&] { s.doc.SetDouble(0.8437, A_MESH, m, MESH_TILTLIMIT); });
      s.Fill([&] { ASSERT_EQ(zv::ComputeMeshTexture(s.doc, m, nullptr, nullptr), 1); });
      got[with] = s.Texels(m);
    }
    ASSERT_EQ(got[0].size(), 4u * 64 * 64);
    ASSERT_EQ(got[1].size(), got[0].size());
    EXPECT_EQ(std::memcmp(got[0].data(), got[1].data(), got[0].size() * 4), 0) << "mode " << mode;
  }
}

// The four-wide texel path and 8-bit frames read in place change no byte: a
// plane wider than the view (texels beyond the frame's border too), each
// mode, with and without the processor's wide path, on 16-bit and 8-bit
// frames of the same render. The 8-bit texture lies within the 8-bit
// truncation (under a level) of the 16-bit one: averages stay within it,
// best-pixel hole fills add up to 8 neighbours.
TEST(TextureExtraction, FourWideTexelsAndFramesReadInPlaceKeepThePlainBytes) {
  const Plane wide{Vector(-2.5, 0, -2.5), Vector(5, 0, 0), Vector(0, 0, 5), Smooth};
  const uint32_t features = CpuFeatures;
  for (int mode : {0, 1, 2}) {
    std::vector<float> got[2][2];  // [8-bit frames][wide path]
    for (int bytes = 0; bytes < 2; ++bytes) {
      TexScene s;
      s.deep = bytes == 0;
      const int32_t m = s.AddPlane(wide);
      s.Shoot(Path(3, 0.6));
      ASSERT_EQ(s.frames, 3);
      s.Textured(m, mode, 0);
      {
        // 16-bit frames are copied as floats; 8-bit ones are read in place.
        ImgBuffer* frame = FetchShotFrameAt(DocShotCacheTable(s.doc), 0, 1);
        ASSERT_NE(frame, nullptr);
        ImgFormatDesc d{};
        ASSERT_EQ(frame->DescribeFormat(&d, nullptr, nullptr), 1);
        EXPECT_EQ(d.depth, bytes ? IMG_DEPTH_8 : IMG_DEPTH_16);
        frame->Release();
      }
      for (int w = 0; w < 2; ++w) {
        CpuFeatures = w ? features : features & ~uint32_t{CPU_AVX2};
        ParallelTaskPool pool(4);
        s.Fill([&] { ASSERT_EQ(zv::ComputeMeshTexture(s.doc, m, nullptr, nullptr, &pool), 1); });
        got[bytes][w] = s.Texels(m);
      }
      CpuFeatures = features;
      ASSERT_EQ(got[bytes][0].size(), 4u * 64 * 64);
      ASSERT_EQ(got[bytes][1].size(), got[bytes][0].size());
      EXPECT_EQ(std::memcmp(got[bytes][0].data(), got[bytes][1].data(), got[bytes][0].size() * 4), 0)
          << "mode " << mode << (bytes ? " 8-bit" : " 16-bit");
    }
    const double tol = (mode == 2 ? 8 : 1) * 1.0 / 255 + 1e-5;
    int seen = 0;
    for (size_t i = 0; i < got[0][0].size(); ++i) {
      ASSERT_NEAR(got[1][0][i], got[0][0][i], i % 4 == 3 && mode == 1 ? 1.0 : tol) << "mode " << mode << " " << i;
      seen += i % 4 == 3 && got[0][0][i] > 0;
    }
    if (mode == 1) continue;  // alpha from the spread, not from coverage
    EXPECT_GT(seen, 64 * 64 / 4) << "mode " << mode;
    EXPECT_LT(seen, 64 * 64) << "mode " << mode << ": some texels lie beyond the frame";
  }
}

// Best pixel passes over faces that cannot win (their weight not above a
// floor raised after frames in which each of their texels was settled): a
// floor grid below the camera, its near rows behind it (those faces leave the
// frame's face list), others beyond the frame's border, over frames whose
// weights rise and fall, stores the bytes of the plain path that passes over
// nothing, on 1 and 16 workers.
TEST(TextureExtraction, BestPixelSkippingKeepsThePlainBytesAsFacesLeaveTheList) {
  const Plane ground{Vector(-2, -6, -1), Vector(4, 0, 0), Vector(0, 9, 0), Smooth};
  const uint32_t features = CpuFeatures;
  TexScene s;
  const int32_t m = s.AddGrid(ground, 12);
  std::vector<std::pair<Vector, Vector>> path = Path(7, 1.2);
  // Back and forth: the last frames see the faces as the first did.
  for (int f = 5; f >= 0; --f) path.push_back(path[static_cast<size_t>(f)]);
  s.Shoot(path);
  s.Textured(m, 2, 0);
  std::vector<float> got[2][2];  // [wide path][16 workers]
  for (int w = 0; w < 2; ++w)
    for (int many = 0; many < 2; ++many) {
      CpuFeatures = w ? features : features & ~uint32_t{CPU_AVX2};
      ParallelTaskPool pool(many ? 16 : 1);
      s.Fill([&] { ASSERT_EQ(zv::ComputeMeshTexture(s.doc, m, nullptr, nullptr, &pool), 1); });
      got[w][many] = s.Texels(m);
    }
  CpuFeatures = features;
  ASSERT_EQ(got[0][0].size(), 4u * 64 * 64);
  int seen = 0;
  for (size_t i = 3; i < got[0][0].size(); i += 4) seen += got[0][0][i] > 0;
  EXPECT_GT(seen, 64 * 64 / 8);
  EXPECT_LT(seen, 64 * 64 * 7 / 8);  // the rows behind the camera stay empty
  for (int w = 0; w < 2; ++w)
    for (int many = 0; many < 2; ++many) {
      ASSERT_EQ(got[w][many].size(), got[0][0].size());
      EXPECT_EQ(std::memcmp(got[w][many].data(), got[0][0].data(), got[0][0].size() * 4), 0)
          << (w ? "wide path" : "plain path") << (many ? ", 16 workers" : ", 1 worker");
    }
}

TEST(TextureExtraction, ACameraMappedMeshTakesTheShotsView) {
  TexScene s;
  const int32_t m = s.AddPlane(kGround, 32);
  s.Fill([&] { zv::ClearVtxTexCo(s.doc, m); });
  // Face-on, so that the plane's depth is the same everywhere.
  s.Shoot({{Vector(0.1, -3, 0.05), Vector(0, 0, 0)}});
  s.Textured(m, 0, 0);
  s.Fill([&] { zv::ComputeMeshTexture(s.doc, m, nullptr, nullptr); });
  const std::vector<float> tex = s.Texels(m);
  ASSERT_EQ(tex.size(), 4u * 32 * 32);
  // Texel (x, y) is image position (x W / 32 - 0.5, y H / 32 - 0.5) of frame 0.
  const std::vector<uint16_t> img = s.Render(0);
  MTGFrame f;
  f.W = s.W, f.H = s.H;
  for (uint16_t v : img) f.rgb.push_back(v / 65535.0f);
  int n = 0;
  double worst = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      // Away from the plane's outline (where the hole fill and the border ring act).
      const double ix = x * 160.0 / 32 - 0.5, iy = y * 120.0 / 32 - 0.5;
      bool inside = true;
      for (double dy : {-6.0, 6.0})
        for (double dx : {-6.0, 6.0}) {
          Vector O, d;
          double u, v, l;
          s.Ray(0, ix + dx, iy + dy, O, d);
          inside = inside && s.Hit(O, d, u, v, l) == 0;
        }
      if (!inside) continue;
      float want[3];
      ASSERT_TRUE(SampleBilinear(f, ix, iy, want, nullptr));
      for (int c = 0; c < 3; ++c) worst = std::max(worst, double(std::fabs(tex[4 * (y * 32 + x) + c] - want[c])));
      ++n;
    }
  EXPECT_GT(n, 200);
  // The shot's frames come through its 8-bit cache: within one step.
  EXPECT_LT(worst, 1.0 / 255);
}

TEST(TextureExtraction, ThreeSixtyDegreeShotsAheadAndAcrossTheSeam) {
  TexScene s;
  s.vr = true, s.W = 720, s.H = 360;
  // Ahead (+y, the camera's -z) and behind (-y), the second across the
  // image's left and right edge.
  const int32_t ahead = s.AddPlane(kGround, 32);
  const int32_t behind = s.AddPlane({Vector(1, -6, -1), Vector(-2, 0, 0), Vector(0, 0, 2), Smooth}, 32);
  s.Shoot({{Vector(0, -3, 0), Vector(0, 0, 0)}, {Vector(0.1, -3.1, 0.05), Vector(0, 0, 0)}});
  s.Textured(ahead, 0, 0);
  s.Textured(behind, 0, 0);
  s.Fill([&] { EXPECT_EQ(zv::ComputeMeshTexture(s.doc, -1, nullptr, nullptr), 1); });
  for (int32_t m : {ahead, behind}) {
    const std::vector<float> tex = s.Texels(m);
    ASSERT_EQ(tex.size(), 4u * 32 * 32);
    int n = 0;
    const double psnr = Psnr(tex, 32, Smooth, [](int x, int y) { return x >= 1 && y >= 1 && x <= 30 && y <= 30; }, &n);
    EXPECT_GE(psnr, 35.0) << m;
    std::printf("360-degree, plane %d: PSNR %.1f dB over %d texels\n", m, psnr, n);
  }
}

TEST(TextureExtraction, FacesNamingMissingVerticesAreSkipped) {
  TexScene s;
  const int32_t m = s.AddPlane(kGround);
  s.Fill([&] {
    MeshFace bad;
    bad.v[0] = 0, bad.v[1] = 2, bad.v[2] = 99;
    zv::SetMeshFace(s.doc, m, 2, bad);
    bad.v[2] = -4;
    zv::SetMeshFace(s.doc, m, 3, bad);
  });
  s.Shoot(Path(2, 0.2));
  s.Textured(m, 0, 0);
  s.Fill([&] { EXPECT_EQ(zv::ComputeMeshTexture(s.doc, m, nullptr, nullptr), 1); });
  int n = 0;
  EXPECT_GE(Psnr(s.Texels(m), 64, Smooth, Interior, &n), 35.0);
  EXPECT_EQ(n, 62 * 62);
}

TEST(TextureExtraction, RefusesWithoutTouchingTheMesh) {
  struct Case {
    const char* name;
    std::function<void(TexScene&, int32_t)> setup;
    const char* message;
  } cases[] = {
      {"no camera",
       [](TexScene& s, int32_t) { s.Fill([&] { s.doc.SetInt(5, A_OBJECT, s.camera, OBJ_SHOT); }); },
       "No camera for this shot"},
      {"texture too large", [](TexScene& s, int32_t m) { s.Set(m, MESH_TXTR_XRES, 70000); }, "cannot be 70000 x 64"},
      {"texture over 2 GB",
       [](TexScene& s, int32_t m) {
         s.Set(m, MESH_TXTR_XRES, 40000);
         s.Set(m, MESH_TXTR_YRES, 40000);
       },
       "cannot be 40000 x 40000"},
  };
  for (const Case& c : cases) {
    TexScene s;
    const int32_t m = s.AddPlane(kGround);
    s.Shoot(Path(2, 0.2));
    s.Textured(m, 0, 0, -1);
    c.setup(s, m);
    const std::string before = s.Bytes();
    LogCapture log;
    int32_t r = 1;
    s.Fill([&] { r = zv::ComputeMeshTexture(s.doc, m, nullptr, nullptr); });
    EXPECT_EQ(r, 0) << c.name;
    bool said = false;
    for (const std::string& l : log.Lines()) said = said || l.find(c.message) != std::string::npos;
    EXPECT_TRUE(said) << c.name;
    EXPECT_EQ(s.doc.GetLen(A_MESH, m, MESH_TXTR_DATA), 0) << c.name;
    if (c.name[0] == 'n') EXPECT_EQ(s.Bytes(), before) << c.name;
  }
}

TEST(TextureExtraction, AnUnsetShotTakesTheActiveOneAloneButNotInAnAllMeshesRun) {
  TexScene s;
  const int32_t a = s.AddPlane(kGround);
  const int32_t b = s.AddPlane(kGround);
  s.Shoot(Path(2, 0.2));
  s.Textured(a, 0, 0, -1);
  s.Textured(b, 0, 0, -1);
  s.Fill([&] { EXPECT_EQ(zv::ComputeMeshTexture(s.doc, -1, nullptr, nullptr), 1); });
  EXPECT_EQ(s.doc.GetLen(A_MESH, a, MESH_TXTR_DATA), 0);
  EXPECT_EQ(s.doc.GetInt(A_MESH, a, MESH_TXTR_SHOT), -1);
  s.Fill([&] { EXPECT_EQ(zv::ComputeMeshTexture(s.doc, a, nullptr, nullptr), 1); });
  EXPECT_EQ(s.doc.GetInt(A_MESH, a, MESH_TXTR_SHOT), 0);
  EXPECT_EQ(s.doc.GetLen(A_MESH, a, MESH_TXTR_DATA), 16 * 64 * 64);
  EXPECT_EQ(s.doc.GetLen(A_MESH, b, MESH_TXTR_DATA), 0);
}

}  // namespace

namespace {

// Counts the texture files asked for; the first one asked puts next in.
class SavingForm : public zv::TextureHooks {
 public:
  explicit SavingForm(zv::TextureHooks* next = nullptr) : next_(next) {}
  bool SaveMeshTextureFile(SceneDoc&, int32_t) override {
    if (next_ && saves == 0) zv::SetTextureHooks(next_);
    ++saves;
    return true;
  }
  int32_t saves = 0;

 private:
  zv::TextureHooks* next_;
};

// A run stores every mesh through the form it began with, though the form
// installed changes while it runs.
TEST(TextureExtraction, ARunSavesThroughTheFormItBeganWith) {
  TexScene s;
  const int32_t a = s.AddPlane(kGround);
  const int32_t b = s.AddPlane({Vector(-1, 0.5, -1), Vector(2, 0, 0), Vector(0, 0, 2), Smooth});
  s.Shoot(Path(3, 0.3));
  s.Textured(a, 0, 0);
  s.Textured(b, 0, 0);
  SavingForm later;
  SavingForm began(&later);
  zv::TextureHooks* prev = zv::SetTextureHooks(&began);
  int32_t r = 0;
  s.Fill([&] { r = zv::ComputeMeshTexture(s.doc, -1, nullptr, nullptr); });
  zv::SetTextureHooks(prev);
  ASSERT_EQ(r, 1);
  EXPECT_EQ(began.saves, 2);
  EXPECT_EQ(later.saves, 0);
}

}  // namespace
