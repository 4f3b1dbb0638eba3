// Exported FBX time lines as Blender sees them: one headless Blender run
// imports every case's file with the importer's defaults and reports its rate,
// the file's spans (through Blender's own FBX parser), the camera's keyed
// frames and its matrix and lens at each of them. Without Blender the test
// program exits with 77, which ctest reports as skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "exchange/exportkit.h"
#include "exchange/filmbox.h"
#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "movie/proreswr.h"
#include "shots/shotaxs.h"
#include "support/expect_assert.h"
#include "support/testpaths.h"

namespace {

using namespace exporttest;

constexpr int64_t kSecond = 46186158000LL;  // FBX time units a second

bool HaveBlender() { return std::system("command -v blender >/dev/null 2>&1") == 0; }

int64_t Ticks(int64_t frame, double modeRate) { return std::llround(double(frame) * double(kSecond) / modeRate); }

struct Report {
  int major = 0, minor = 0;
  double fps = 0, fpsBase = 0;
  int fpsInt = 0;
  int start = 0, end = 0;
  std::map<std::string, double> global;
  std::map<std::string, double> stack;  // "Take_001 LocalStart" -> value
  int keys = 0;
  double firstKey = 0, lastKey = 0;
  double sensor = 0;
  std::vector<std::pair<double, std::array<double, 16>>> matrix;
  std::vector<std::pair<double, double>> lens;
  std::vector<std::pair<double, std::array<double, 16>>> mid;
};

Report Read(const std::string& path) {
  Report r;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string kind, name;
    s >> kind;
    if (kind == "version") {
      s >> r.major >> r.minor;
    } else if (kind == "fps") {
      s >> r.fps >> r.fpsInt >> r.fpsBase;
    } else if (kind == "range") {
      s >> r.start >> r.end;
    } else if (kind == "global") {
      double v;
      s >> name >> v;
      r.global[name] = v;
    } else if (kind == "stack") {
      std::string prop;
      double v;
      s >> name >> prop >> v;
      r.stack[name + " " + prop] = v;
    } else if (kind == "keys") {
      s >> name >> r.keys >> r.firstKey >> r.lastKey;
    } else if (kind == "sensor") {
      s >> name >> r.sensor;
    } else if (kind == "matrix") {
      double x;
      std::array<double, 16> m{};
      s >> name >> x;
      for (double& v : m) s >> v;
      r.matrix.emplace_back(x, m);
    } else if (kind == "mid") {
      double x;
      std::array<double, 16> m{};
      s >> name >> x;
      for (double& v : m) s >> v;
      r.mid.emplace_back(x, m);
    } else if (kind == "lens") {
      double x, mm;
      s >> name >> x >> mm;
      r.lens.emplace_back(x, mm);
    }
  }
  return r;
}

// matrix_world (row-major, column vectors) as a pose: its columns are the
// pose's rows (camera to world, Z up).
Transform PoseFromBlender(const std::array<double, 16>& m) {
  Transform t;
  for (int col = 0; col < 3; ++col)
    for (int k = 0; k < 3; ++k) t.m[col][k] = m[size_t(4 * k + col)];
  for (int k = 0; k < 3; ++k) t.m[3][k] = m[size_t(4 * k + 3)];
  return t;
}

// One Blender run over every "FBX REPORT" line of the list.
void RunBlender(const TempDir& dir, const std::string& list) {
  const std::string listFile = dir.File("list.txt");
  std::ofstream(listFile) << list;
  const std::string script = SourceDir() + "/tests/export/blender_timeline.py";
  const std::string cmd = "blender -b --factory-startup --python-exit-code 1 --python '" + script + "' -- '" +
                          listFile + "' >" + dir.File("blender.log") + " 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << std::ifstream(dir.File("blender.log")).rdbuf();
}

class FlushPoolAfter {
 public:
  ~FlushPoolAfter() { FlushReaderPool(); }
};

// Shots of frames 10 to 109 at the rates and numberings of the time-line table,
// a camera that travels, pans, tilts and zooms, exported with the focal length
// curve in metres; Blender's importer places file time t at frame
// t * round(rate) + 1 (it keys with the rounded scene rate and its default
// offset of one frame).
TEST(BlenderTimeLine, RateSpanKeysPosesAndLensOfEveryCase) {
  struct Case {
    double rate;
    int32_t workArea, userStart;
    int shotKind;  // 0 no images, 1 image sequence numbered from 1001, 2 a movie
    int32_t order;
    int32_t mode;  // the file's time mode
    double modeRate;
    int32_t shift;
    double padL, padR, squeeze;  // the plate's padding and squeeze
  };
  const Case cases[] = {
      {24, 1, 0, 0, 0, 11, 24, 0, 0, 0, 1},
      {25, 1, 0, 0, 1, 10, 25, 0, 0.1, 0.05, 1},
      {29.97, 1, 0, 0, 2, 8, 30000.0 / 1001.0, 0, 0, 0, 1},
      {12.5, 1, 5, 0, 3, 14, 12.5, 5, 0.2, 0, 1.25},
      {24, 0, 1, 0, 0, 11, 24, 1 - 10, 0, 0, 1},
      {24, 2, 3, 1, 1, 11, 24, 1001, 0, 0.125, 1},
      {24, 2, 7, 2, 2, 11, 24, 7, 0, 0, 1},
      {24, 1, 4, 2, 3, 11, 24, 4, 0, 0, 1},
  };
  FlushPoolAfter pool;
  TempDir images;
  for (int n = 1001; n <= 1110; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "plate.%04d.bmp", n);
    ImgBuffer* img = FrameImage(n, 16, 8);
    ASSERT_TRUE(SaveImageFile(images.File(name).c_str(), img, "", 1.0));
    img->Release();
  }
  RegisterQtMovies();
  const std::string movie = images.File("plate.mov");
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:size=64x48:rate=24 -frames:v 120 "
                         "-c:v prores_ks '" + movie + "' >/dev/null 2>&1").c_str()),
            0)
      << "ffmpeg could not write the movie";

  struct Made {
    std::unique_ptr<Scene> sc;
    int32_t cam;
    std::string fbx, report;
  };
  std::vector<Made> made;
  TempDir dir;
  std::string list;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Made m;
    m.sc = std::make_unique<Scene>();
    Scene& sc = *m.sc;
    const std::string seq = images.File("plate.1001.bmp");
    const int32_t shot =
        sc.Shot(c.rate, 10, 109, c.shotKind == 1 ? seq.c_str() : c.shotKind == 2 ? movie.c_str() : "");
    if (c.shotKind == 2) ASSERT_EQ(ShotReaderRawFrameCount(sc.s.Table(), shot), 120) << "the movie opens";
    sc.s.Edit([&] {
      sc.doc.SetDouble(36.0, A_SHOT, shot, SHOT_PLATEW);
      sc.doc.SetDouble(c.squeeze, A_SHOT, shot, SHOT_SQEZ);
      sc.doc.SetDouble(c.padL, A_SHOT, shot, SHOT_PREPADL);
      sc.doc.SetDouble(c.padR, A_SHOT, shot, SHOT_PREPADR);
    });
    m.cam = sc.Object(shot, "Main Camera");
    sc.Active(m.cam);
    for (int32_t f = 10; f <= 109; ++f) {
      sc.Pose(m.cam, f, Vector(2 + 0.05 * f, -5 + 0.002 * f * f, 1.6 + 0.01 * f),
              Vector(0.2 + 0.004 * f, (100 + 1.9 * (f - 10)) * kDeg, 0.1 - 0.002 * f));
      sc.Fov(m.cam, f, (35 + 0.2 * (f - 10)) * kDeg);
    }
    m.fbx = dir.File(("case" + std::to_string(i) + ".fbx").c_str());
    m.report = dir.File(("case" + std::to_string(i) + ".txt").c_str());
    const std::string opts = "$" + std::to_string(c.workArea) + ";B$" + std::to_string(c.userStart) + ";b$m;uff$" +
                             std::to_string(c.order) + ";R";
    ASSERT_EQ(ExportFBX(sc.doc, m.fbx.c_str(), opts.c_str()), 1) << i;
    list += m.fbx + " " + m.report + "\n";
    made.push_back(std::move(m));
  }
  RunBlender(dir, list);
  if (::testing::Test::HasFatalFailure()) return;

  double maxGap = 0, maxAngle = 0, maxLens = 0, maxKey = 0;  // relative to the world size; degrees; mm; frames
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const std::string at = "case " + std::to_string(i) + " rate " + std::to_string(c.rate);
    const Report r = Read(made[i].report);
    ASSERT_GT(r.major, 0) << at << ": no report";
    // Rate: the time mode's own rate, which is the shot's within 0.001, held by
    // Blender as the rounded rate over a single-precision base.
    EXPECT_EQ(r.fpsInt, int(std::nearbyint(c.modeRate))) << at;
    EXPECT_DOUBLE_EQ(r.fpsBase, double(float(std::nearbyint(c.modeRate) / c.modeRate))) << at;
    EXPECT_NEAR(r.fps, c.modeRate, c.modeRate * 1e-7) << at;
    EXPECT_NEAR(r.fps, c.rate, 1e-3) << at;
    EXPECT_DOUBLE_EQ(r.global.at("TimeMode"), c.mode) << at;
    EXPECT_DOUBLE_EQ(r.global.at("CustomFrameRate"), c.rate) << at;
    // The span runs from the shot's first frame to one past its last, shifted.
    const double spanStart = double(Ticks(10 + c.shift, c.modeRate));
    const double spanStop = double(Ticks(110 + c.shift, c.modeRate));
    EXPECT_EQ(r.global.at("TimeSpanStart"), spanStart) << at;
    EXPECT_EQ(r.global.at("TimeSpanStop"), spanStop) << at;
    for (const char* p : {"LocalStart", "ReferenceStart"}) EXPECT_EQ(r.stack.at(std::string("Take_001 ") + p), spanStart) << at << p;
    for (const char* p : {"LocalStop", "ReferenceStop"}) EXPECT_EQ(r.stack.at(std::string("Take_001 ") + p), spanStop) << at << p;
    // Blender 3.4's importer keeps the empty scene's frame range; it does not
    // read the span. Should a later importer set it, it must be the span.
    std::printf("%s: Blender rate %.17g, scene range %d-%d, keys %.9g-%.9g\n", at.c_str(), r.fps, r.start, r.end,
                r.firstKey, r.lastKey);
    if (r.start != 1 || r.end != 250) {
      EXPECT_EQ(r.start, 10 + c.shift + 1) << at;
      EXPECT_EQ(r.end, 110 + c.shift + 1) << at;
    }
    // Keys: every frame of the shot, file frame f + shift at Blender frame
    // ticks * round(rate) / second + 1.
    const double blenderRate = std::nearbyint(c.rate);
    auto toBlender = [&](int32_t f) { return double(Ticks(f + c.shift, c.modeRate)) * blenderRate / kSecond + 1; };
    ASSERT_EQ(r.keys, 100) << at;
    EXPECT_NEAR(r.firstKey, toBlender(10), 1e-4) << at;
    EXPECT_NEAR(r.lastKey, toBlender(109), 1e-4) << at;
    // The padded plate width: padding on both sides of the squeezed plate.
    const double plate = (1 + c.padL + c.padR) * 36.0 * c.squeeze;
    EXPECT_NEAR(r.sensor, plate, 1e-4) << at;
    ASSERT_EQ(r.matrix.size(), 100u) << at;
    ASSERT_EQ(r.lens.size(), 100u) << at;
    const Scene& sc = *made[i].sc;
    const double worldSize = sc.doc.GetDouble(A_OBJECT, made[i].cam, OBJ_WLDSZ);
    for (int32_t f = 10; f <= 109; ++f) {
      const auto& [x, m] = r.matrix[size_t(f - 10)];
      EXPECT_NEAR(x, toBlender(f), 1e-4) << at << " frame " << f;
      const Transform p = sc.PoseOf(made[i].cam, f);
      const Transform got = PoseFromBlender(m);
      EXPECT_LT(OriginGap(got, p), 1e-5 * worldSize) << at << " frame " << f;
      EXPECT_LT(AngleBetween(got, p), 1e-4) << at << " frame " << f;
      double fov = 0;
      GetObjFovHistKey(sc.doc, made[i].cam, f, fov);
      EXPECT_NEAR(r.lens[size_t(f - 10)].second, plate / 2 / std::tan(fov / 2), 1e-4) << at << " frame " << f;
      maxGap = std::max(maxGap, OriginGap(got, p) / worldSize);
      maxAngle = std::max(maxAngle, AngleBetween(got, p));
      maxLens = std::max(maxLens, std::fabs(r.lens[size_t(f - 10)].second - plate / 2 / std::tan(fov / 2)));
      maxKey = std::max(maxKey, std::fabs(x - toBlender(f)));
    }
  }
  std::printf("largest differences: origin %.3g of the world size, rotation %.3g degrees, lens %.3g mm, key %.3g frames\n",
              maxGap, maxAngle, maxLens, maxKey);
}

// Motion cases in one Blender run (frames 10 to 30 at 24 frames a second,
// file frame f at Blender frame f + 1): turns through 180 degrees in the
// outer angle of each rotation order, a static camera, a pan without travel
// and a shot with two invalid frames. At every key the matrix is the pose;
// half-way between two keys the rotation lies between theirs: the motion a
// Blender user plays is smooth. (Blender derives its own angles from each
// key's matrix, so the file's angle continuity is checked by our reader.)
TEST(BlenderTimeLine, TurnsStaticCamerasAndInvalidFrames) {
  struct Case {
    const char* what;
    int32_t order;
    int kind;  // 0 half turn, 1 static, 2 pan only, 3 frames 20 and 21 invalid
    int keys;
  };
  const Case cases[] = {{"turn R0", 0, 0, 21}, {"turn R1", 1, 0, 21}, {"turn R2", 2, 0, 21}, {"turn R3", 3, 0, 21},
                        {"static", 0, 1, 0},   {"pan only", 1, 2, 21}, {"invalid", 2, 3, 19}};
  struct Made {
    std::unique_ptr<Scene> sc;
    int32_t cam;
    std::string report;
  };
  std::vector<Made> made;
  TempDir dir;
  std::string list;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Made m;
    m.sc = std::make_unique<Scene>();
    Scene& sc = *m.sc;
    const int32_t shot = sc.Shot(24, 10, 30);
    m.cam = sc.Object(shot, "Cam");
    sc.Active(m.cam);
    // ZXY and YXZ carry a pan about the vertical in their outer angle, XYZ and
    // ZYX a roll about the view axis: each passes 180 degrees at frame 20.
    const bool roll = c.order == 1 || c.order == 2;
    for (int32_t f = 10; f <= 30; ++f) {
      const double g = f - 10;
      Vector at(0.1 * f, 0.5, 1.5), angles;
      if (c.kind == 0)
        angles = roll ? Vector(0, 90 * kDeg, (g - 10) * kDeg) : Vector(0, (80 + g) * kDeg, 0);
      else if (c.kind == 1)
        at = Vector(1, 2, 3), angles = Vector(1.3, 0.4, 0.1);
      else if (c.kind == 2)
        at = Vector(1, 2, 3), angles = Vector(1.3, 0.4 + 0.03 * g, 0.1);
      else
        angles = Vector(1.2 + 0.01 * g, (150 + 2 * g) * kDeg, 0.05);
      sc.Pose(m.cam, f, at, angles, c.kind == 3 && (f == 20 || f == 21) ? 0 : 1);
      sc.Fov(m.cam, f, 50 * kDeg);
    }
    const std::string fbx = dir.File(("motion" + std::to_string(i) + ".fbx").c_str());
    m.report = dir.File(("motion" + std::to_string(i) + ".txt").c_str());
    const std::string opts = "$1;B$m;u$" + std::to_string(c.order) + ";R";
    ASSERT_EQ(ExportFBX(sc.doc, fbx.c_str(), opts.c_str()), 1) << c.what;
    list += fbx + " " + m.report + "\n";
    made.push_back(std::move(m));
  }
  RunBlender(dir, list);
  if (::testing::Test::HasFatalFailure()) return;

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const Report r = Read(made[i].report);
    const Scene& sc = *made[i].sc;
    ASSERT_GT(r.major, 0) << c.what << ": no report";
    ASSERT_EQ(r.keys, c.keys) << c.what;
    if (c.keys == 0) {
      // The node's own transform is the first frame's pose.
      ASSERT_EQ(r.matrix.size(), 1u) << c.what;
      const Transform p = sc.PoseOf(made[i].cam, 10);
      EXPECT_LT(OriginGap(PoseFromBlender(r.matrix[0].second), p), 1e-5 * 100) << c.what;
      EXPECT_LT(AngleBetween(PoseFromBlender(r.matrix[0].second), p), 1e-4) << c.what;
      continue;
    }
    ASSERT_EQ(r.matrix.size(), size_t(c.keys)) << c.what;
    ASSERT_EQ(r.mid.size(), size_t(c.keys - 1)) << c.what;
    std::vector<int32_t> frames;
    for (const auto& [x, m] : r.matrix) {
      const int32_t f = int32_t(std::lround(x)) - 1;
      EXPECT_NEAR(x, f + 1, 1e-6) << c.what;
      EXPECT_TRUE(c.kind != 3 || (f != 20 && f != 21)) << c.what << ": invalid frame " << f << " is keyed";
      const Transform p = sc.PoseOf(made[i].cam, f);
      EXPECT_LT(OriginGap(PoseFromBlender(m), p), 1e-5 * 100) << c.what << " frame " << f;
      EXPECT_LT(AngleBetween(PoseFromBlender(m), p), 1e-4) << c.what << " frame " << f;
      frames.push_back(f);
    }
    for (size_t k = 0; k + 1 < frames.size(); ++k) {
      const Transform a = sc.PoseOf(made[i].cam, frames[k]), b = sc.PoseOf(made[i].cam, frames[k + 1]);
      const Transform mid = PoseFromBlender(r.mid[k].second);
      const double step = AngleBetween(a, b);
      EXPECT_LE(AngleBetween(mid, a), step + 1e-3) << c.what << " between " << frames[k] << " and " << frames[k + 1];
      EXPECT_LE(AngleBetween(mid, b), step + 1e-3) << c.what << " between " << frames[k] << " and " << frames[k + 1];
    }
  }
}

class ThrowingHook final : public CrashHook {
 public:
  CrashAnswer Report(const char* text) override { throw AssertionFailure(text); }
};
ThrowingHook g_hook;

}  // namespace

int main(int argc, char** argv) {
  if (!HaveBlender()) {
    std::puts("blender is not installed: the Blender import checks are skipped");
    return 77;
  }
  SetCrashHook(&g_hook);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
