/*
 * Checks the two maps a GridRectifier run produces: the undistort map, which holds a source
 * position for each output pixel, and the redistort map, which holds the reverse. Run parses the
 * options, plans the output, fills the maps on a task pool and hands them to a saver callback,
 * here a raw float writer whose files are read back. The maps are compared with the simulated
 * lens, with each other and with the grid itself. Other tests cover the encoding of one pixel, the
 * fill for pixels without a mapping, and progress and cancel reports, which arrive from several
 * threads.
 */
#include <gtest/gtest.h>

#include "support/tempdir.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>

#include "lens/gridrect.h"
#include "lens/lensfile.h"
#include "gridkit.h"
#include "testkit.h"

namespace {
// A folder of this test process's own, so tests running side by side never share files.
std::string UniqueTempDir() {
  static TempDir dir;
  return dir.File("");
}
}  // namespace

namespace {

// Raw map files: width, height, then RGB floats.
bool SaveRaw(const std::string& path, const RectifyMap& m, const std::string&, double, std::string& err) {
  // The floats are stored bit for bit, so the tolerances further down measure the maps and not a
  // file format's rounding.
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(&m.width), 4);
  f.write(reinterpret_cast<const char*>(&m.height), 4);
  f.write(reinterpret_cast<const char*>(m.rgb.data()), static_cast<std::streamsize>(m.rgb.size() * 4));
  if (!f) err = "write failed";
  return static_cast<bool>(f);
}

bool LoadRaw(const std::string& path, MapImage& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f.read(reinterpret_cast<char*>(&out.w), 4) || !f.read(reinterpret_cast<char*>(&out.h), 4)) return false;
  // The cast comes first so that the product is computed in size_t and not in 32 bits.
  std::vector<float> rgb(static_cast<size_t>(out.w) * out.h * 3);
  if (!f.read(reinterpret_cast<char*>(rgb.data()), static_cast<std::streamsize>(rgb.size() * 4))) return false;
  // The file interleaves R, G and B, while MapImage keeps one plane per channel.
  out.r.resize(rgb.size() / 3), out.g.resize(rgb.size() / 3), out.b.resize(rgb.size() / 3);
  for (size_t i = 0; i < out.r.size(); ++i) out.r[i] = rgb[3 * i], out.g[i] = rgb[3 * i + 1], out.b[i] = rgb[3 * i + 2];
  return true;
}

bool Exists(const std::string& p) { return std::ifstream(p).good(); }

// Bilinear sample of a map at an edge-based pixel position; B in the third slot.
void SampleMap(const RectifyMap& m, double X, double Y, double out[3]) {
  // Pixel centres lie at .5, so subtracting it gives an index. The upper clamp keeps x + 1 inside
  // the map: at width 640 px stops at 638.999, so x is 638 and its neighbour 639.
  const double px = std::clamp(X - 0.5, 0.0, m.width - 1.001), py = std::clamp(Y - 0.5, 0.0, m.height - 1.001);
  const int x = static_cast<int>(px), y = static_cast<int>(py);
  const double fx = px - x, fy = py - y;
  // B is blended like the others, so a result above 0 means that at least one contributing
  // neighbour is marked invalid.
  for (int c = 0; c < 3; ++c) {
    auto at = [&](int xx, int yy) { return m.rgb[(static_cast<size_t>(yy) * m.width + xx) * 3 + c]; };
    out[c] = (at(x, y) * (1 - fx) + at(x + 1, y) * fx) * (1 - fy) + (at(x, y + 1) * (1 - fx) + at(x + 1, y + 1) * fx) * fy;
  }
}

// The grid point has filled cells all around it, two deep.
bool Interior(const GridRectifier& r, double gx, double gy) {
  // Offsets -1 to 2 around the floor make a 4 x 4 block: for gx = 0.5 that is columns -1 to 2.
  // floor is needed for negative positions, since a plain cast would turn -0.5 into 0 instead of
  // -1.
  for (int dy = -1; dy <= 2; ++dy)
    for (int dx = -1; dx <= 2; ++dx)
      if (!r.CellFilled(static_cast<int>(std::floor(gx)) + dx, static_cast<int>(std::floor(gy)) + dy)) return false;
  return true;
}

struct LensCase {
  const char* name;
  SolverLensParms lens;
};

std::vector<LensCase> MapLenses() {
  return {{"barrel", ClassicLens(-0.12, 0.01, 0.0, 0.01, -0.02)},
          {"fisheye strong", LensOf(9, {{0, -0.05}, {1, 0.01}, {4, 1.1}, {5, 0.9}, {6, 0.01}, {7, -0.01}})},
          {"anamorphic", LensOf(3, {{0, -0.08}, {1, 0.01}, {9, -0.06}, {18, 0.01}, {19, -0.015}, {20, 1.05},
                                    {21, 0.97}, {22, 0.04}}, 2.0)}};
}

// Stands in for the user interface: it keeps what the workers report and can request a cancel
// after a given number of reports or at a given text.
class Recorder : public RectifyProgress {
 public:
  // Guards positions and texts, which grow together, so one index names the same report in both.
  std::mutex lock;
  std::vector<int32_t> positions;
  std::vector<std::string> texts;
  std::string lastMessage;
  std::atomic<int> cancelAfter{-1};  // reports before the cancel request; -1 never
  std::atomic<int> reports{0};
  std::string cancelOn;  // or when a report text starts with this
  // Atomic because workers poll it through CancelRequested without taking the lock.
  std::atomic<bool> cancel{false};
  bool CancelRequested() override { return cancel.load(); }
  void Report(int32_t percent, const std::string& text) override {
    std::lock_guard<std::mutex> lk(lock);
    positions.push_back(percent);
    texts.push_back(text);
    // The count starts at 0 and only rises, so it never equals -1, and it meets a positive
    // cancelAfter exactly once.
    if (++reports == cancelAfter.load()) cancel = true;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    if (!cancelOn.empty() && text.rfind(cancelOn, 0) == 0) cancel = true;
  }
  void SetMessage(const std::string& text) override { lastMessage = text; }
};

}  // namespace

TEST(RectMapsTest, MapsAgreeWithTheLensAndEachOther) {
  for (const LensCase& c : MapLenses()) {
    SCOPED_TRACE(c.name);
    GridShot s;
    s.w = 640, s.h = 360;
    s.lens = c.lens;
    s.minX = -22, s.maxX = 22, s.minY = -13, s.maxY = 13;
    GridRectifier r;
    ParallelTaskPool pool(4);
    r.pool = &pool;
    s.Setup(r);
    s.Fill(r);
    r.saver = SaveRaw;
    const std::string un = UniqueTempDir() + "rect_un.raw", re = UniqueTempDir() + "rect_re.raw";
    std::string msg;
    // On success msg carries a summary of the run, not an error.
    ASSERT_TRUE(r.Run(0, un, re, "", msg)) << msg;
    EXPECT_NE(msg.find("Rectify Grid ("), std::string::npos);
    EXPECT_NE(msg.find("Wrote undistort map to "), std::string::npos);
    MapImage mu, mr;
    ASSERT_TRUE(LoadRaw(un, mu));
    ASSERT_TRUE(LoadRaw(re, mr));
    // The undistort map has one pixel per output pixel, the redistort map one per source pixel, so
    // their sizes differ.
    ASSERT_EQ(mu.w, r.outW);
    ASSERT_EQ(mr.w, r.srcW);
    // Interleaves the planes again so that Row and SampleMap can read the loaded maps.
    auto asMap = [](const MapImage& mi) {
      RectifyMap m;
      m.width = mi.w, m.height = mi.h;
      for (size_t i = 0; i < mi.r.size(); ++i) m.rgb.insert(m.rgb.end(), {mi.r[i], mi.g[i], mi.b[i]});
      return m;
    };
    RectifyMap U = asMap(mu), R = asMap(mr);
    SolverLensEng e(c.lens, s.aspect);
    // Undistort map against the lens, where the grid has cells on both sides.
    double worst = 0;
    int n = 0;
    for (int i = r.liveY0; i < r.liveY1; i += 3)
      for (int j = r.liveX0; j < r.liveX1; j += 3) {
        // Goes from the pixel's centre in the output to grid coordinates through the planned
        // affine map.
        const double gx = (j + 0.5) * r.outToGridSX + r.outToGridOX, gy = (i + 0.5) * r.outToGridSY + r.outToGridOY;
        if (!Interior(r, gx, gy)) continue;
        const float* px = U.Row(i) + 3 * j;
        ASSERT_EQ(px[2], 0.0f);
        const Point want = s.Image(e, gx, gy);
        // The lens gives x in -aspect..aspect and y in -1..1, and both become source pixels here.
        // Green is stored growing upward, hence the 1 - px[1] in the comparison.
        const double wx = (want.x / s.aspect + 1) * 0.5 * s.w, wy = (want.y + 1) * 0.5 * s.h;
        worst = std::max(worst, std::hypot(px[0] * s.w - wx, (1 - px[1]) * s.h - wy));
        ++n;
      }
    // Without a minimum count the error bound would also hold if Interior rejected every pixel.
    EXPECT_GT(n, 1000);
    EXPECT_LE(worst, 0.05);
    // Redistort then undistort returns to the source pixel over the live area.
    double worstRound = 0;
    int nRound = 0;
    for (int y = 0; y < s.h; y += 2)
      for (int x = 0; x < s.w; x += 2) {
        const float* q = R.Row(y) + 3 * x;
        if (q[2] != 0.0f) continue;
        const double X = q[0] * r.outW, Y = (1 - q[1]) * r.outH;
        // The one pixel margin keeps the four samples of the bilinear lookup inside the live area.
        if (X < r.liveX0 + 1 || X > r.liveX1 - 1 || Y < r.liveY0 + 1 || Y > r.liveY1 - 1) continue;
        // Where cells are missing the set of lines changes from one cell to the next.
        if (!Interior(r, X * r.outToGridSX + r.outToGridOX, Y * r.outToGridSY + r.outToGridOY)) continue;
        ++nRound;
        double back[3];
        SampleMap(U, X, Y, back);
        // Blending in an invalid neighbour would mix a fill value into the position.
        if (back[2] != 0.0) continue;
        const double d = std::hypot(back[0] * s.w - (x + 0.5), (1 - back[1]) * s.h - (y + 0.5));
        worstRound = std::max(worstRound, d);
      }
    EXPECT_LE(worstRound, 0.05);
    EXPECT_GT(nRound, 10000);
    // Read back as an image-map lens they move points as the grid does.
    ImageMapCali cali(mu, mr);
    GridWorkCache cache;
    for (double gy : {-3.3, 0.0, 2.7})
      for (double gx : {-5.5, 0.25, 6.1}) {
        Point src;
        ASSERT_TRUE(r.GridToImage(Point(gx, gy), cache, &src, nullptr, nullptr));
        const double ox = gx * r.gridToOutSX + r.gridToOutOX, oy = gy * r.gridToOutSY + r.gridToOutOY;
        Point out;
        int32_t valid = 0;
        // 2 * ox / outW - 1 turns an edge-based pixel position into the -1..1 range the lens calls
        // use: 0 becomes -1 and outW becomes 1.
        cali.Distort(out, Point(2 * ox / r.outW - 1, 2 * oy / r.outH - 1), s.aspect, &valid);
        EXPECT_EQ(valid, 1);
        EXPECT_NEAR((out.x + 1) * 0.5 * s.w, src.x, 0.02);
        EXPECT_NEAR((out.y + 1) * 0.5 * s.h, src.y, 0.02);
        cali.Undistort(out, Point(2 * src.x / s.w - 1, 2 * src.y / s.h - 1), s.aspect, &valid);
        EXPECT_NEAR((out.x + 1) * 0.5 * r.outW, ox, 0.05);
        EXPECT_NEAR((out.y + 1) * 0.5 * r.outH, oy, 0.05);
      }
    std::remove(un.c_str());
    std::remove(re.c_str());
  }
}

TEST(RectMapsTest, PixelEncoding) {
  GridRectifier r;
  r.srcW = 100, r.srcH = 50;
  float px[3];
  // Starts at neither 0 nor 255, so a mask that is not written shows up in the first case.
  uint8_t m = 7;
  struct C {
    int clamp;
    double X, Y;
    bool inside;
    float R, G, B;
    uint8_t mask;
  } cases[] = {
      {0, 25, 10, true, 0.25f, 0.8f, 0.0f, 255}, {0, 25, 10, false, 0.25f, 0.8f, 1.0f, 0},
      {0, -5, 10, true, -0.05f, 0.8f, 1.0f, 255}, {1, -5, 10, true, 0.0f, 0.8f, 0.0f, 255},
      {1, 150, 60, false, 1.0f, 0.0f, 1.0f, 0},  {0, 100, 0, true, 1.0f, 1.0f, 1.0f, 255},
  };
  for (const C& c : cases) {
    r.clampMaps = c.clamp;
    // X = 25 of 100 gives R = 0.25, and Y = 10 of 50 gives G = 1 - 0.2 = 0.8. B is 1 when the
    // point is not inside or its stored position is out of range; the far edge, 100 of 100,
    // already counts as out. Clamping acts before that range check, so -5 becomes a valid 0. The
    // mask follows inside alone.
    r.EncodePixel(px, &m, c.X, c.Y, 100, 50, c.inside);
    EXPECT_FLOAT_EQ(px[0], c.R);
    EXPECT_FLOAT_EQ(px[1], c.G);
    EXPECT_EQ(px[2], c.B);
    EXPECT_EQ(m, c.mask);
  }
}

TEST(RectMapsTest, ProgressAndCancel) {
  GridShot s;
  s.w = 1920, s.h = 1080;
  s.lens = ClassicLens(-0.1, 0.0, 0.0);
  s.minX = -20, s.maxX = 20, s.minY = -11, s.maxY = 11;
  const std::string un = UniqueTempDir() + "rect_c_un.raw", re = UniqueTempDir() + "rect_c_re.raw";
  std::remove(un.c_str());
  std::remove(re.c_str());
  {  // small output: progress 0 .. 50 for the undistort map, then 50 .. on the redistort map's 510 tiles
    GridRectifier r;
    ParallelTaskPool pool(4);
    r.pool = &pool;
    s.Setup(r);
    s.Fill(r);
    r.saver = SaveRaw;
    Recorder rec;
    // Cancels on the first redistort report, when the undistort map is already complete.
    rec.cancelOn = "Redistort map: ";
    r.progress = &rec;
    std::string msg;
    EXPECT_FALSE(r.Run(0, un, re, "$100 56;x", msg));
    EXPECT_EQ(msg, "cancelled");
    // Even the finished undistort map must not remain after a cancel, so a run leaves both files
    // or neither.
    EXPECT_FALSE(Exists(un));
    EXPECT_FALSE(Exists(re));
    // Positions 0 to 50 make 51 undistort reports, and the redistort report that triggers the
    // cancel is the 52nd.
    ASSERT_GE(rec.positions.size(), 52u);
    // The first row's report, at 0; a later row's may reach the recorder before it.
    const auto first = std::find(rec.texts.begin(), rec.texts.end(), "Undistort map: 1/56");
    ASSERT_NE(first, rec.texts.end());
    EXPECT_EQ(rec.positions[static_cast<size_t>(first - rec.texts.begin())], 0);
    // With 56 rows the reports come at 1, 3, 5, ... percent.
    int last = -1, atFifty = 0;
    for (size_t i = 0; i < rec.texts.size(); ++i) {
      if (rec.texts[i].rfind("Undistort", 0) == 0) {
        // Workers report outside the counter's lock, so neighbours may swap.
        last = std::max(last, rec.positions[i]);
        EXPECT_LE(rec.positions[i], 50);
      } else {
        // 510 is 30 * 17, the number of 64 pixel tiles that cover 1920 x 1080, with the last row
        // of tiles cut short.
        EXPECT_NE(rec.texts[i].find("/510"), std::string::npos) << rec.texts[i];
        EXPECT_GE(rec.positions[i], 50);
        ++atFifty;
      }
    }
    EXPECT_EQ(last, 50);
    EXPECT_GT(atFifty, 0);
    EXPECT_EQ(rec.lastMessage, "Writing undistort map");
  }
  {  // cancel during the undistort map: neither file, even with a previous map in place
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // run starts.
    std::ofstream(un) << "old";
    GridRectifier r;
    ParallelTaskPool pool(4);
    r.pool = &pool;
    s.Setup(r);
    s.Fill(r);
    r.saver = SaveRaw;
    Recorder rec;
    rec.cancelAfter = 2;
    r.progress = &rec;
    std::string msg;
    EXPECT_FALSE(r.Run(0, un, re, "$200 112;x", msg));
    EXPECT_EQ(msg, "cancelled");
    std::ifstream f(un);
    std::string old;
    f >> old;
    // The earlier file has to survive, which rules out opening the target path before the run is
    // known to complete.
    EXPECT_EQ(old, "old");
    EXPECT_FALSE(Exists(re));
    std::remove(un.c_str());
  }
}

TEST(RectMapsTest, ProgressStepsOnAHundredRows) {
  GridRectifier r;
  r.srcW = 64, r.srcH = 64;
  Recorder rec;
  r.progress = &rec;
  r.mapTotal = 100;
  // The position is half the percentage, rounded down, and a report goes out only when it changes.
  // Row 1 gives 0, row 2 gives 1, row 3 gives 1 again and stays silent, and row 4 gives 2, so
  // texts[2] names row 4 and 100 rows make 51 reports. With a single thread the order is exact.
  for (int i = 0; i < 100; ++i) r.ReportMapProgress(1);
  ASSERT_EQ(rec.positions.size(), 51u);
  for (size_t i = 0; i < rec.positions.size(); ++i) EXPECT_EQ(rec.positions[i], static_cast<int32_t>(i));
  EXPECT_EQ(rec.texts[0], "Undistort map: 1/100");
  EXPECT_EQ(rec.texts[2], "Undistort map: 4/100");
}

TEST(RectMapsTest, FailedPixelsTakeTheFillValue) {
  for (const char* opts : {"$64 64;x", "AA$64 64;x", "AAA$64 64;x"}) {
    SCOPED_TRACE(opts);
    GridRectifier r;
    r.srcW = 640, r.srcH = 360, r.aspect = 16.0 / 9.0, r.invAspect = 9.0 / 16.0;
    // A small grid in the middle: most source pixels lie beyond it.
    for (int y = -2; y <= 2; ++y)
      for (int x = -2; x <= 2; ++x) r.AddPoint(x, y, x * 0.1, y * 0.1);
    r.BuildGridLines();
    std::string msg;
    ASSERT_TRUE(r.ParseOptions(opts, msg));
    // FillRedistortMap is called directly here, without Run, so the plan it depends on has to be
    // made first.
    ASSERT_TRUE(r.PlanOutput(msg));
    RectifyMap R;
    ASSERT_TRUE(r.FillRedistortMap(R));
    // The top left source pixel lies far outside the grid, which reaches only 0.2 from the centre.
    const float* corner = R.Row(0);
    // Of the alpha modes only 2 fills failed pixels with 0; the others, including no alpha, use 1.
    const float fill = r.writeAlpha == 2 ? 0.0f : 1.0f;
    EXPECT_EQ(corner[0], fill);
    EXPECT_EQ(corner[2], fill);
    if (r.writeAlpha) {
      ASSERT_EQ(R.mask.size(), 640u * 360u);
      EXPECT_EQ(R.mask[0], 0);
      // Row 180, column 320 is next to the image centre and so inside the small grid.
      EXPECT_EQ(R.mask[180 * 640 + 320], 255);
    }
  }
}
