// Lidar import: the estimate, the thinning plan of both styles, colours and
// intensity, axis modes, recentring, line rules, failures that leave no mesh,
// and numpy-written scans of millions of points.
#include "mesh/lidar.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "foundation/rrand48.h"
#include "foundation/undo.h"
#include "mesh/meshfile.h"
#include "mesh/testkit.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "support/testpaths.h"

namespace {

using meshtest::MeshScene;

// The dialog as a test drives it: these options, then something to do once
// the reader runs; Start, wait, accept.
class Dialog : public zv::MeshFileHooks {
 public:
  void Message(const char* text) override { said.push_back(text); }
  bool RunLidarDialog(SceneDoc&, zv::LidarReader& r) override {
    estimate = r.Estimate();
    if (before) before(r);
    if (!r.Start(options)) return false;
    if (during) during(r);
    r.Wait();
    return accept;
  }
  zv::LidarOptions options;
  std::function<void(zv::LidarReader&)> before, during;
  bool accept = true;
  double estimate = 0;
  std::vector<std::string> said;
};

uint32_t Pack(double r, double g, double b, double scale) {
  const auto ch = [&](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v * scale, 0.0, 255.0))); };
  return 0xFF000000u | ch(b) << 16 | ch(g) << 8 | ch(r);
}

class LidarTest : public ::testing::Test {
 protected:
  LidarTest() {
    prev_ = zv::SetMeshFileHooks(&ui);
    ui.options.recenter = false;
    ui.options.limit = 1e9;
  }
  ~LidarTest() override { zv::SetMeshFileHooks(prev_); }
  std::string Write(const std::string& text, const char* name = "scan.xyz") {
    const std::string path = s.dir.File(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Reads inside an undo group that is accepted on success and abandoned on
  // failure, as the callers do.
  bool Read(const std::string& path, int32_t& m) {
    s.doc.BeginUndo();
    m = -1;
    const bool ok = zv::ReadLidar(s.doc, path.c_str(), &m);
    if (ok)
      s.doc.AcceptUndo("Mesh Import");
    else
      s.doc.AbandonUndo();
    return ok;
  }
  int32_t ReadText(const std::string& text, const char* name = "scan.xyz") {
    int32_t m = -1;
    EXPECT_TRUE(Read(Write(text, name), m));
    return m;
  }
  std::vector<Vector> Vtx(int32_t m) { return meshtest::MeshVertices(s.doc, m); }
  int32_t Colors(int32_t m) {
    return s.doc.GetSafeType(A_MESH, m, MESH_VTXCOLOR) == DT_LIS ? s.doc.GetCount(A_MESH, m, MESH_VTXCOLOR) : 0;
  }

  MeshScene s;
  Dialog ui;

 private:
  zv::MeshFileHooks* prev_ = nullptr;
};

TEST_F(LidarTest, ThreeNumbersGiveVerticesOnlyAndTheMeshSetUp) {
  const int32_t m = ReadText("1 2 3\n4 5 6\r\n\n7,8,9\r-1e2 .5 +2\n");
  EXPECT_EQ(Vtx(m), (std::vector<Vector>{{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {-100, 0.5, 2}}));
  EXPECT_EQ(Colors(m), 0);
  EXPECT_EQ(zv::NMeshFace(s.doc, m), 0);
  ASSERT_EQ(ui.said.size(), 1u);
  EXPECT_EQ(ui.said[0], "Read 4 points. ");
  Str t;
  s.doc.GetString(t, A_MESH, m, MESH_TYPE);
  EXPECT_STREQ(t.Text(), "Lidar");
  s.doc.GetString(t, A_MESH, m, MESH_NAME);
  EXPECT_STREQ(t.Text(), "scan");
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_SHOWVTX), 1);
  EXPECT_EQ(s.doc.GetInt(A_MESH, m, MESH_BACKF), 0);
  Vector lo, hi;
  zv::GetMeshBBox(s.doc, m, lo, hi);
  EXPECT_EQ(lo, Vector(-100, 0.5, 2));
  EXPECT_EQ(hi, Vector(7, 8, 9));
}

TEST_F(LidarTest, ColoursAndIntensityAsTheColumnsSay) {
  struct Case {
    const char* what;
    std::string text;
    int32_t mode;
    std::vector<uint32_t> colors;
  } cases[] = {
      {"whole numbers, auto", "1,2,3,255,128,0\n", zv::kLidarColorAuto, {0xFF0080FFu}},
      {"seven numbers, decimal colours", "1 2 3 0.5 1.0 0.5 0.0\n", zv::kLidarColorAuto, {0xFF0080FFu}},
      {"a dot makes 0..1", "1 2 3 1. 0 0\n", zv::kLidarColorAuto, {0xFF0000FFu}},
      {"forced 0..255 clamps", "1 2 3 0.5 300 -4\n", zv::kLidarColor255, {Pack(0.5, 300, -4, 1)}},
      {"forced 0..1", "1 2 3 1 0 0\n", zv::kLidarColor1, {0xFF0000FFu}},
      {"nine numbers: the first three after xyz", "1 2 3 10 20 30 0.1 0.2 0.3\n", zv::kLidarColorAuto,
       {Pack(10, 20, 30, 1)}},
      {"eight numbers likewise", "1 2 3 10 20 30 40 50\n", zv::kLidarColorAuto, {Pack(10, 20, 30, 1)}},
      // A point without colour keeps opaque black; the list ends at the last coloured one.
      {"missing colours", "1 2 3 1 2 3\n4 5 6\n7 8 9 4 5 6\n1 1 1\n", zv::kLidarColorAuto,
       {Pack(1, 2, 3, 1), 0xFF000000u, Pack(4, 5, 6, 1)}},
  };
  for (const Case& c : cases) {
    ui.said.clear();
    ui.options.colorMode = c.mode;
    const int32_t m = ReadText(c.text);
    ASSERT_EQ(Colors(m), static_cast<int32_t>(c.colors.size())) << c.what;
    for (size_t i = 0; i < c.colors.size(); ++i)
      EXPECT_EQ(static_cast<uint32_t>(zv::GetMeshVtxColor(s.doc, m, static_cast<int32_t>(i))), c.colors[i]) << c.what;
    EXPECT_EQ(zv::GetMeshVtx(s.doc, m, 0), Vector(1, 2, 3)) << c.what;
    EXPECT_NE(ui.said.back().find(" Includes color data."), std::string::npos) << c.what;
  }
}

TEST_F(LidarTest, AxisModes) {
  const Vector want[] = {{1, 2, 3}, {1, -3, 2}, {1, 3, 2}};
  for (int32_t mode = 0; mode < 3; ++mode) {
    ui.options.axisMode = mode;
    const int32_t m = ReadText("1 2 3\n");
    EXPECT_EQ(zv::GetMeshVtx(s.doc, m, 0), want[mode]) << mode;
  }
}

TEST_F(LidarTest, LineRules) {
  std::string text = std::string(1020 - 5, ' ') + "1 2 3\n";       // exactly 1020 characters: read
  text += std::string(1021 - 5, ' ') + "4 5 6\n";                  // 1021: skipped
  text += "7 8\n";                                                 // two numbers: skipped
  text += "nan 1 2\ninf 1 2\n1e999 1 2\n";                        // not finite: skipped
  text += "1 2 3 nan nan nan\n";  // no colours in this file: the numbers after z are not used
  text += "10 11 12 abc 13\n";                                     // reading stops at the text
  text += "13 14 15\xff" "16 17 18\n";                             // 0xFF ends the line it is in
  text += "\xff" "19 20 21\n22 23 24\n";                           // and the file when it starts one
  const int32_t m = ReadText(text);
  EXPECT_EQ(Vtx(m), (std::vector<Vector>{{1, 2, 3}, {1, 2, 3}, {10, 11, 12}, {13, 14, 15}, {16, 17, 18}}));
  // In a coloured file a colour that is not finite skips its line.
  const int32_t c = ReadText("1 2 3 4 5 6\n7 8 9 nan 1 1\n1 1 1 1 1 inf\n4 4 4 4 4 4\n");
  EXPECT_EQ(Vtx(c), (std::vector<Vector>{{1, 2, 3}, {4, 4, 4}}));
}

TEST_F(LidarTest, LongLinesAcrossBlocksAndALastLineWithoutEnd) {
  // Lines straddle the 131072-byte blocks; the last has no line end.
  std::string text;
  int n = 0;
  while (text.size() < 3 * 131072) {
    text += std::to_string(n) + " " + std::to_string(n % 7) + " 0.25";
    text += n % 3 ? "\n" : "\r\n";
    ++n;
  }
  text += "-1 -2 -3";
  const int32_t m = ReadText(text);
  ASSERT_EQ(zv::NMeshVtx(s.doc, m), n + 1);
  for (int i = 0; i < n; ++i) ASSERT_EQ(zv::GetMeshVtx(s.doc, m, i), Vector(i, i % 7, 0.25)) << i;
  EXPECT_EQ(zv::GetMeshVtx(s.doc, m, n), Vector(-1, -2, -3));
}

TEST_F(LidarTest, EstimateFromSamplesAndTinyFiles) {
  // Every line 12 bytes: the estimate is the line count.
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "1.5 2.5 3.5\n";
  ReadText(text);
  EXPECT_DOUBLE_EQ(ui.estimate, 100000.0);
  // One line, and one line without its end: finite, at least one.
  const std::pair<const char*, int32_t> tiny[] = {{"1 2 3\n", 1}, {"1 2 3", 1}, {"1 2 3\n4 5 6", 2}};
  for (const auto& [t, points] : tiny) {
    const int32_t m = ReadText(t);
    EXPECT_TRUE(std::isfinite(ui.estimate)) << t;
    EXPECT_GE(ui.estimate, 1.0) << t;
    EXPECT_EQ(zv::NMeshVtx(s.doc, m), points) << t;
  }
  // A single coloured line is seen as coloured.
  const int32_t m = ReadText("1 2 3 255 0 0");
  EXPECT_EQ(Colors(m), 1);
}

// The kept points of n lines under a plan, from the bit rule: the index is
// stepped before each test and cycles over the 2039 bits.
std::vector<int64_t> KeptLines(const std::vector<bool>& bits, int64_t n) {
  std::vector<int64_t> out;
  int32_t idx = 0;
  for (int64_t i = 0; i < n; ++i) {
    if (++idx == 2039) idx = 0;
    if (bits[static_cast<size_t>(idx)]) out.push_back(i);
  }
  return out;
}

std::vector<bool> PatternBits(double ratio) {
  std::vector<bool> b(2039);
  double sum = 0;
  for (int i = 0; i < 2039; ++i) {
    if (sum >= 1) b[static_cast<size_t>(i)] = true, sum -= 1;
    sum += ratio;
  }
  return b;
}

std::vector<bool> RandomBits(double ratio) {
  std::vector<bool> b(2039);
  RRand48 rng(343984784);
  for (int i = 0; i < 2039; ++i) b[static_cast<size_t>(i)] = ratio > rng.Next() / 2147483648.0;
  return b;
}

TEST_F(LidarTest, ThinningPlansOfBothStyles) {
  std::string text;
  const int n = 100000;
  for (int i = 0; i < n; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "%06d 1 2\n", i);  // 11 bytes a line
    text += line;
  }
  const std::string path = Write(text);
  for (int32_t style = 0; style < 2; ++style) {
    ui.options.pattern = style;
    ui.options.limit = 10000;  // ratio 0.1
    ui.said.clear();
    int32_t m = -1;
    ASSERT_TRUE(Read(path, m));
    const std::vector<bool> bits = style ? PatternBits(0.1) : RandomBits(0.1);
    EXPECT_FALSE(bits[0] && style == 1);
    const std::vector<int64_t> kept = KeptLines(bits, n);
    ASSERT_EQ(zv::NMeshVtx(s.doc, m), static_cast<int32_t>(kept.size())) << style;
    for (size_t k = 0; k < kept.size(); ++k)
      ASSERT_EQ(zv::GetMeshVtx(s.doc, m, static_cast<int32_t>(k)).x, static_cast<double>(kept[k])) << style;
    EXPECT_NE(ui.said[0].find(" Decimated ~10 : 1."), std::string::npos) << ui.said[0];
  }
  // A small ratio above 1/4 shows one decimal; a zero budget keeps nothing.
  ui.options.limit = 50000;
  int32_t m = -1;
  ASSERT_TRUE(Read(path, m));
  EXPECT_NE(ui.said.back().find(" Decimated ~2.0 : 1."), std::string::npos) << ui.said.back();
  ui.options.limit = 0;
  ASSERT_TRUE(Read(path, m));
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 0);
  EXPECT_EQ(ui.said.back(), "Read 0 points. ");
}

TEST_F(LidarTest, RecentringFarScans) {
  s.Fill([&] { s.doc.SetDouble(100.0, A_OBJECT, s.camera, OBJ_WLDSZ); });
  s.doc.activeObject = s.camera;
  ui.options.recenter = true;
  // Centred at (500000, 4000000, 100) with an extent of 200 on every axis.
  const int32_t m = ReadText("499900 3999900 0\n500100 4000100 200\n500000.5 4000000 100\n");
  EXPECT_EQ(Vtx(m), (std::vector<Vector>{{-100, -100, -100}, {100, 100, 100}, {0.5, 0, 0}}));
  EXPECT_NE(ui.said[0].find(" Offset by 500000,4000000,100 (Z-Up)."), std::string::npos) << ui.said[0];
  // Near the origin, or with a large extent, nothing moves.
  for (const char* text : {"1 2 3\n5 6 7\n", "-400000 1 1\n400010 3 3\n"}) {
    ui.said.clear();
    const int32_t k = ReadText(text);
    EXPECT_EQ(ui.said[0].find("Offset"), std::string::npos) << text;
    EXPECT_EQ(zv::GetMeshVtx(s.doc, k, 0).y, text[0] == '1' ? 2 : 1);
  }
  // A small extent keeps the fraction of the centre.
  ui.said.clear();
  const int32_t k = ReadText("1000.25 0 0\n1000.75 1 1\n");
  EXPECT_NE(ui.said[0].find(" Offset by 1000.5,0.5,0.5 (Z-Up)."), std::string::npos) << ui.said[0];
  EXPECT_EQ(zv::GetMeshVtx(s.doc, k, 0), Vector(-0.25, -0.5, -0.5));
}

TEST_F(LidarTest, FailuresLeaveNoMesh) {
  std::string text;
  for (int i = 0; i < 400000; ++i) text += std::to_string(i) + " 2 3\n";
  const std::string path = Write(text);
  struct Case {
    const char* what;
    std::function<void(zv::LidarReader&)> before, during;
    bool accept;
  } cases[] = {
      {"cancel before the first line", [](zv::LidarReader& r) { r.cancel = 1; }, nullptr, true},
      {"cancel while reading", nullptr,
       [](zv::LidarReader& r) {
         while (r.consumed.load() == 0 && !r.Finished()) std::this_thread::yield();
         r.cancel = 1;
       },
       true},
      {"the file cut short after its estimate", [&](zv::LidarReader&) { ASSERT_EQ(::truncate(path.c_str(), 1000), 0); },
       nullptr, true},
      {"the dialog cancelled", nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    std::ofstream(path, std::ios::binary) << text;
    ui.before = c.before;
    ui.during = c.during;
    ui.accept = c.accept;
    ui.said.clear();
    int32_t m = -1;
    EXPECT_FALSE(Read(path, m)) << c.what;
    EXPECT_EQ(zv::NMesh(s.doc), 0) << c.what;
    EXPECT_TRUE(ui.said.empty()) << c.what;
  }
  ui.before = ui.during = nullptr;
  ui.accept = true;
  int32_t m = -1;
  EXPECT_FALSE(Read(s.dir.File("missing.xyz"), m));
  EXPECT_FALSE(Read(Write("", "empty.pts"), m));
  EXPECT_EQ(zv::NMesh(s.doc), 0);
  // Replacing keeps the mesh's settings.
  m = ReadText("1 2 3\n");
  s.Fill([&] { s.doc.SetString("Kept", A_MESH, m, MESH_NAME); });
  int32_t again = m;
  s.doc.BeginUndo();
  ASSERT_TRUE(zv::ReadLidar(s.doc, Write("4 5 6\n7 8 9\n").c_str(), &again));
  s.doc.AcceptUndo("Mesh Replace");
  EXPECT_EQ(again, m);
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), 2);
  Str name;
  s.doc.GetString(name, A_MESH, m, MESH_NAME);
  EXPECT_STREQ(name.Text(), "Kept");
}

TEST_F(LidarTest, HeadlessReadsWithThePreferences) {
  zv::MeshFileHooks headless;
  zv::SetMeshFileHooks(&headless);
  ++AppPrefs->suppress;
  SetPrefDouble(PREF_lidarLimit, 0.0001);  // 100 points
  SetPrefInt(PREF_lidarPattern, 1);
  --AppPrefs->suppress;
  std::string text;
  for (int i = 0; i < 1000; ++i) text += "0000" + std::to_string(1000 + i) + " 1 2\n";
  int32_t m = -1;
  ASSERT_TRUE(Read(Write(text), m));
  EXPECT_EQ(zv::NMeshVtx(s.doc, m), static_cast<int32_t>(KeptLines(PatternBits(0.1), 1000).size()));
  zv::SetMeshFileHooks(&ui);
}

// ---------------------------------------------------------------- numpy

struct Ref {
  int64_t n = 0;
  int cols = 0;
  Vector mean, lo, hi;
  std::vector<std::pair<int64_t, std::vector<double>>> rows;
};

Ref ReadRef(const std::string& path) {
  Ref r;
  std::ifstream in(path);
  in >> r.n >> r.cols >> r.mean.x >> r.mean.y >> r.mean.z >> r.lo.x >> r.lo.y >> r.lo.z >> r.hi.x >> r.hi.y >> r.hi.z;
  int64_t i;
  while (in >> i) {
    std::vector<double> v(static_cast<size_t>(r.cols));
    for (double& x : v) in >> x;
    r.rows.emplace_back(i, v);
  }
  return r;
}

bool HaveNumpy() { return std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0; }

void WriteScan(const std::string& path, int64_t n, int cols, int seed, const char* origin) {
  const std::string cmd = "/usr/bin/python3 '" + SourceDir() + "/tests/mesh/lidar_peer.py' '" + path + "' " +
                          std::to_string(n) + " " + std::to_string(cols) + " " + std::to_string(seed) + " 997 " + origin;
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

TEST_F(LidarTest, NumpyScansOfEveryColumnCount) {
  if (!HaveNumpy()) GTEST_SKIP() << "numpy is missing";
  for (int cols : {3, 4, 6, 7, 9}) {
    const std::string path = s.dir.File(cols == 4 || cols == 7 ? "np.pts" : "np.xyz");
    WriteScan(path, 200000, cols, cols, "0,0,0");
    const Ref ref = ReadRef(path + ".ref");
    int32_t m = -1;
    ASSERT_TRUE(Read(path, m)) << cols;
    ASSERT_EQ(zv::NMeshVtx(s.doc, m), ref.n) << cols;
    const bool colored = cols >= 6;
    EXPECT_EQ(Colors(m), colored ? ref.n : 0) << cols;
    // Colours as the columns map them: 0..255 whole numbers, or 0..1 decimals.
    const int c0 = cols == 7 ? 4 : 3;
    const double scale = cols == 7 ? 255 : 1;
    for (const auto& [i, v] : ref.rows) {
      const int32_t k = static_cast<int32_t>(i);
      ASSERT_EQ(zv::GetMeshVtx(s.doc, m, k), Vector(v[0], v[1], v[2])) << cols << " row " << i;
      if (colored)
        ASSERT_EQ(static_cast<uint32_t>(zv::GetMeshVtxColor(s.doc, m, k)), Pack(v[c0], v[c0 + 1], v[c0 + 2], scale))
            << cols << " row " << i;
    }
    Vector lo, hi;
    zv::GetMeshBBox(s.doc, m, lo, hi);
    EXPECT_EQ(lo, ref.lo) << cols;
    EXPECT_EQ(hi, ref.hi) << cols;
    ::unlink(path.c_str());
  }
}

TEST_F(LidarTest, TenMillionPointsThinnedRecentredAndRepeatable) {
  if (!HaveNumpy()) GTEST_SKIP() << "numpy is missing";
  const std::string path = s.dir.File("big.xyz");
  WriteScan(path, 10000000, 3, 11, "500000,4000000,100");
  const Ref ref = ReadRef(path + ".ref");
  s.Fill([&] { s.doc.SetDouble(100.0, A_OBJECT, s.camera, OBJ_WLDSZ); });
  s.doc.activeObject = s.camera;
  ui.options.limit = 1e6;
  ui.options.recenter = true;
  // Random: the count the seeded 2039-bit table gives, the same points on
  // every run. Its density is a sample of 2039 draws, so the count lies near
  // the budget but not within 1% of it (the figure is printed).
  ui.options.pattern = 0;
  int32_t a = -1, b = -1;
  ASSERT_TRUE(Read(path, a));
  ASSERT_TRUE(Read(path, b));
  const int32_t kept = zv::NMeshVtx(s.doc, a);
  std::printf("random thinning kept %d of a budget of 1000000 (estimate %.0f, %+.2f%%)\n", kept, ui.estimate,
              (kept - 1e6) / 1e4);
  EXPECT_EQ(kept, static_cast<int32_t>(KeptLines(RandomBits(1e6 / ui.estimate), ref.n).size()));
  EXPECT_NEAR(kept, 1e6, 1e5);
  ASSERT_EQ(zv::NMeshVtx(s.doc, b), kept);
  for (int32_t i = 0; i < kept; i += 997) ASSERT_EQ(zv::GetMeshVtx(s.doc, a, i), zv::GetMeshVtx(s.doc, b, i));
  // Pattern: exactly the lines the evenly spread bits choose.
  ui.options.pattern = 1;
  ui.said.clear();
  ASSERT_TRUE(Read(path, a));
  const double ratio = 1e6 / ui.estimate;
  const std::vector<int64_t> lines = KeptLines(PatternBits(ratio), ref.n);
  ASSERT_EQ(zv::NMeshVtx(s.doc, a), static_cast<int32_t>(lines.size()));
  // Recentred: the offset is the box centre, rounded on these wide axes, and
  // every kept point is its line moved by it.
  const Vector off(std::round((ref.lo.x + ref.hi.x) / 2), std::round((ref.lo.y + ref.hi.y) / 2),
                   std::round((ref.lo.z + ref.hi.z) / 2));
  char want[160];
  std::snprintf(want, sizeof want, " Offset by %.12lg,%.12lg,%.12lg (Z-Up).", off.x, off.y, off.z);
  EXPECT_NE(ui.said[0].find(want), std::string::npos) << ui.said[0];
  size_t hit = 0;
  for (const auto& [i, v] : ref.rows) {
    const auto it = std::lower_bound(lines.begin(), lines.end(), i);
    if (it == lines.end() || *it != i) continue;
    const Vector p = zv::GetMeshVtx(s.doc, a, static_cast<int32_t>(it - lines.begin()));
    ASSERT_EQ(p, Vector(v[0] - off.x, v[1] - off.y, v[2] - off.z)) << "row " << i;
    ++hit;
  }
  EXPECT_GT(hit, 0u);
  // Without thinning: all ten million, and their mean is numpy's mean moved by the offset.
  ui.options.limit = 2e9;
  ASSERT_TRUE(Read(path, a));
  ASSERT_EQ(zv::NMeshVtx(s.doc, a), ref.n);
  double sx = 0, sy = 0, sz = 0;
  for (int32_t i = 0; i < ref.n; ++i) {
    const Vector p = zv::GetMeshVtx(s.doc, a, i);
    sx += p.x, sy += p.y, sz += p.z;
  }
  EXPECT_NEAR(sx / ref.n, ref.mean.x - off.x, 1e-6);
  EXPECT_NEAR(sy / ref.n, ref.mean.y - off.y, 1e-6);
  EXPECT_NEAR(sz / ref.n, ref.mean.z - off.z, 1e-6);
  ::unlink(path.c_str());
}

}  // namespace
