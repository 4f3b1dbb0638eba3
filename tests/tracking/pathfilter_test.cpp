// The low-pass filter against numpy's Hamming window, its half-width table
// and its rules at the ends and for unusable settings.
#include "tracking/pathfilter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "scene/objaxs.h"
#include "scene/objpath.h"
#include "scenedb/objattr.h"
#include "scenedb/pathkey.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/trkscene.h"

namespace {

Tab<double> Make(const std::vector<double>& v) {
  Tab<double> t;
  for (double x : v) t.Append(x);
  return t;
}

// The result is as long as the output table, so comparing it with a vector also checks the sample
// count.
std::vector<double> Filter(const std::vector<double>& in, double rate, const std::vector<double>& f,
                        const std::vector<double>& s) {
  Tab<double> out;
  LowPassSeries(Make(in), out, rate, Make(f), Make(s));
  std::vector<double> r;
  for (int32_t i = 0; i < out.Count(); ++i) r.push_back(out[i]);
  return r;
}

// Samples changed by an impulse in the middle of a long flat series.
int32_t Spread(double rate, double freq) {
  // With half-width e, a sample changes only if the impulse at 50 lies within e of it, which gives
  // 2e + 1 samples. The count is exact because a Hamming window is still 0.08 at its ends, and
  // because 50 samples on either side keep the windows from shrinking.
  std::vector<double> in(101, 0.0), f(101, freq), s(101, 1.0);
  in[50] = 1.0;
  const std::vector<double> out = Filter(in, rate, f, s);
  int32_t n = 0;
  for (double v : out) n += v != 0.0;
  return n;
}

TEST(LowPassSeries, MatchesNumpyHammingConvolution) {
  const std::string py = "/usr/bin/python3";
  if (std::system((py + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "numpy is not installed";
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> U(0, 1);
  const int n = 120;
  std::vector<double> in(n), f(n), s(n);
  for (int i = 0; i < n; ++i) {
    in[i] = std::sin(0.3 * i) + 0.4 * (U(rng) - 0.5) + 0.01 * i;
    // Frequencies from 0.8 to 12.8 Hz ask for half-widths from 30 down to 2 at 24 fps. The zeros
    // on every 17th and 23rd sample cover the pass-through rule, and strengths up to 1.2 check
    // that the blend extrapolates past 1 without being limited.
    f[i] = i % 17 == 0 ? 0.0 : 0.8 + 12.0 * U(rng);
    s[i] = i % 23 == 0 ? 0.0 : U(rng) * 1.2;
  }
  const double rate = 24.0;
  // mkdtemp writes the unique name over the X characters, so this has to be a writable array.
  char dir[] = "/tmp/zvlowpassXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string base = dir, inPath = base + "/in.f64", outPath = base + "/out.f64", script = base + "/ref.py";
  FILE* fp = std::fopen(inPath.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  // The three series go out back to back as raw doubles, the layout that reshape(3, -1) in the
  // script takes apart again.
  for (const auto* v : {&in, &f, &s}) std::fwrite(v->data(), sizeof(double), n, fp);
  std::fclose(fp);
  fp = std::fopen(script.c_str(), "w");
  ASSERT_NE(fp, nullptr);
  // The reference rounds rate / f + 0.4 with ties to even, then limits the half-width to the
  // distance from the nearer end so that the window stays centred. Dividing by the window's sum
  // gives unit gain for a constant series.
  std::fputs(
      "import sys, numpy as np\n"
      "a = np.fromfile(sys.argv[1], dtype=np.float64).reshape(3, -1)\n"
      "x, f, s = a\n"
      "rate = float(sys.argv[3])\n"
      "n = len(x)\n"
      "y = x.copy()\n"
      "for i in range(n):\n"
      "    if f[i] == 0 or s[i] == 0: continue\n"
      "    e = int(np.rint(rate / f[i] + 0.4))\n"
      "    e = min(e, i, n - 1 - i)\n"
      "    if e <= 0: continue\n"
      "    w = np.hamming(2 * e + 1)\n"
      "    F = np.convolve(x[i - e:i + e + 1], w, 'valid')[0] / w.sum()\n"
      "    y[i] = (1 - s[i]) * x[i] + s[i] * F\n"
      "y.tofile(sys.argv[2])\n",
      fp);
  std::fclose(fp);
  const std::string cmd = py + " " + script + " " + inPath + " " + outPath + " 24";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<double> ref(n);
  fp = std::fopen(outPath.c_str(), "rb");
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(std::fread(ref.data(), sizeof(double), n, fp), static_cast<size_t>(n));
  std::fclose(fp);
  // rmdir removes only an empty directory, so the files have to go first.
  for (const std::string& p : {inPath, outPath, script}) std::remove(p.c_str());
  rmdir(dir);
  const std::vector<double> out = Filter(in, rate, f, s);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], ref[i], 1e-12) << i;
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[n - 1], in[n - 1]);
}

TEST(LowPassSeries, HalfWidthAt24FramesPerSecond) {
  // The half-width is 24 / freq + 0.4 rounded to the nearest integer: 10 Hz gives 2.8, so 3; 60 Hz
  // gives 0.8, so 1; 240 Hz gives 0.5, a tie that goes to the even 0 and leaves the series as it
  // was.
  struct Case {
    double freq;
    int32_t e;
  } cases[] = {
      {10.0, 3}, {2.0, 12}, {60.0, 1}, {240.0, 0}, {1000.0, 0},
      {24.0 / 2.1, 2},  // 2.5 goes to the even 2
      {24.0 / 3.1, 4},  // 3.5 to 4
      {24.0 / 2.5, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Spread(24.0, c.freq), 2 * c.e + 1) << c.freq;
}

TEST(LowPassSeries, EndsStayAndWindowsShrinkNearThem) {
  const int n = 9;
  // 2 Hz asks for a half-width of 12, more than the 4 samples available even at the middle of
  // nine, so here each window is set by the distance to the nearer end.
  std::vector<double> in, f(n, 2.0), s(n, 1.0);
  for (int i = 0; i < n; ++i) in.push_back(i * i);
  const std::vector<double> out = Filter(in, 24.0, f, s);
  EXPECT_EQ(out[0], in[0]);
  EXPECT_EQ(out[n - 1], in[n - 1]);
  // The frame next to an end averages three taps: 0.08, 1, 0.08.
  EXPECT_NEAR(out[1], (0.08 * 0 + 1 + 0.08 * 4) / 1.16, 1e-15);
  // Strength 0.5 is the mean of the unfiltered and the filtered value.
  std::vector<double> half(n, 0.5);
  const std::vector<double> h = Filter(in, 24.0, f, half);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(h[i], 0.5 * (in[i] + out[i]), 1e-13);
}

TEST(LowPassSeries, UnusableSettingsChangeNothing) {
  const int n = 20;
  std::vector<double> in;
  for (int i = 0; i < n; ++i) in.push_back(std::sin(i));
  // Each value is tried in turn as rate, frequency and strength. The comparison is exact, so the
  // samples must come back as copies and not merely close.
  const double bad[] = {0.0, -3.0, NAN, INFINITY, -INFINITY};
  for (double b : bad) {
    EXPECT_EQ(Filter(in, b, std::vector<double>(n, 5.0), std::vector<double>(n, 1.0)), in) << b;
    EXPECT_EQ(Filter(in, 24.0, std::vector<double>(n, b), std::vector<double>(n, 1.0)), in) << b;
    EXPECT_EQ(Filter(in, 24.0, std::vector<double>(n, 5.0), std::vector<double>(n, b)), in) << b;
  }
  // Empty and short series.
  EXPECT_TRUE(Filter({}, 24.0, {}, {}).empty());
  // Both samples are ends, so no window can open around either.
  EXPECT_EQ(Filter({1.0, 5.0}, 24.0, {1.0, 1.0}, {1.0, 1.0}), (std::vector<double>{1.0, 5.0}));
}

// A scene with a 30-frame shot at 24 fps, the filter at 10 Hz full strength.
struct FilterScene {
  TrkScene scene{30};
  // Frequency and strength are keyed at frame 0 alone; the expected series rely on those values
  // holding for the whole shot. ctl is the bit mask that selects the channels to filter.
  void Settings(int32_t o, int32_t ctl) {
    scene.Fill([&] {
      scene.doc.SetDouble(24.0, A_SHOT, scene.shot, SHOT_RATE);
      scene.doc.SetInt(ctl, A_OBJECT, o, OBJ_FILTCTL);
      KeyObjFiltFrq(scene.doc, o, 0, 10.0);
      KeyObjFiltStr(scene.doc, o, 0, 1.0);
    });
  }
  HexKey Seed(int32_t o, int32_t f) {
    HexKey k;
    GetObjPathKey(scene.doc, o, f, k, 1);
    return k;
  }
};

// This runs LowPassSeries itself, so the scene tests below check which channels are read and
// written, while the numpy comparison checks the numbers.
std::vector<double> Expected(const std::vector<double>& in) {
  return Filter(in, 24.0, std::vector<double>(in.size(), 10.0), std::vector<double>(in.size(), 1.0));
}

TEST(FilterObjPath, SeedPathBecomesKeysOnTheFilteredChannels) {
  FilterScene s;
  const int32_t cam = s.scene.camera;
  std::vector<double> x, roll, y;
  for (int32_t f = 0; f < 30; ++f) {
    x.push_back(std::sin(0.7 * f) + 0.1 * f);
    y.push_back(0.3 * f);
    roll.push_back(0.05 * std::cos(1.9 * f));
    s.scene.SetPose(cam, f, Vector(x[f], y[f], 1.0), Vector(0.1, 0.2, roll[f]));
  }
  // Frame 12 invalid: its values come from frame 11 in the series and it is not written.
  HexKey bad = s.Seed(cam, 12);
  bad.valid = 0;
  // An outlier this large would show up in the neighbouring frames if the invalid sample entered
  // the series.
  bad.x = 99.0;
  bad.keytypes = 0x3f00;
  s.scene.Fill([&] { SetObjPathKey(s.scene.doc, cam, 12, bad, 1); });
  s.scene.Fill([&] {
    for (int32_t f = 0; f < 30; ++f)
      if (f != 12) {
        HexKey k = s.Seed(cam, f);
        k.keytypes = 0x0402;  // z not keyed, y linear
        SetObjPathKey(s.scene.doc, cam, f, k, 1);
      }
  });
  s.Settings(cam, 0x01 | 0x20);
  // Only the expectation is patched here, after the poses have been set: the filter has to fill
  // the gap at frame 12 by itself.
  x[12] = x[11];
  roll[12] = roll[11];
  const std::vector<double> ex = Expected(x), er = Expected(roll);
  // No solved path: choice 0 writes the seed track.
  s.scene.Fill([&] { FilterObjPath(s.scene.doc, cam, 0, -1, -1); });
  EXPECT_EQ(s.scene.doc.GetSafeCount(A_OBJECT, cam, OBJ_PATHHIST), 0);
  for (int32_t f = 0; f < 30; ++f) {
    if (f == 12) continue;
    const HexKey k = s.Seed(cam, f);
    EXPECT_NEAR(k.x, ex[f], 1e-12) << f;
    EXPECT_NEAR(k.roll, er[f], 1e-12) << f;
    EXPECT_EQ(k.y, y[f]);
    EXPECT_EQ(k.tilt, 0.1);
    EXPECT_EQ(k.valid, 2);
    // 0x0402 with the filtered channels' bits 0x01 and 0x20 added is 0x0423.
    EXPECT_EQ(k.keytypes, 0x0423) << f;  // filtered channels keyed and linear, the rest as they were
  }
  EXPECT_EQ(s.Seed(cam, 0).x, x[0]);
  EXPECT_EQ(s.Seed(cam, 29).x, x[29]);
  EXPECT_NE(s.Seed(cam, 12).valid, 2);
}

TEST(FilterObjPath, DistanceFilterMovesAlongTheLineToTheCamera) {
  FilterScene s;
  const int32_t cam = s.scene.camera;
  const int32_t obj = s.scene.AddMoving();
  std::vector<double> d;
  const Vector dir = Vector(1, 2, -0.5).Normalized();
  for (int32_t f = 0; f < 30; ++f) {
    // The camera moves as well, so filtering the object's position channels would give a different
    // path from filtering its distance.
    const Vector c(0.2 * f, -3.0, 1.5);
    s.scene.SetPose(cam, f, c, Vector(0, 0, 0));
    // The distance stays between 3 and 5, never near zero, so the direction from the camera is
    // defined on each frame.
    d.push_back(4.0 + std::sin(1.3 * f));
    s.scene.SetPose(obj, f, c + dir * d[f], Vector(0.3, 0.1, 0.2));
  }
  s.Settings(obj, 0x80);
  const std::vector<double> ed = Expected(d);
  s.scene.Fill([&] { ApplyObjPathFilter(s.scene.doc, obj, 1, -1, -1); });
  for (int32_t f = 0; f < 30; ++f) {
    const Vector c(0.2 * f, -3.0, 1.5);
    const HexKey k = s.Seed(obj, f);
    const Vector rel = Vector(k.x, k.y, k.z) - c;
    EXPECT_NEAR(rel.Length(), ed[f], 1e-12) << f;
    EXPECT_NEAR((rel.Normalized() - dir).Length(), 0.0, 1e-12) << f;
    EXPECT_EQ(k.tilt, 0.3);
    EXPECT_EQ(k.valid, 2);
    // Sliding along a slanted line changes x, y and z together, so all three low bits must be set
    // and bits 8 to 10 clear.
    EXPECT_EQ(k.keytypes & 0x707, 7);
    // The filtered distance is keyed into the distance constraint.
    EXPECT_NEAR(GetObjDistCns(s.scene.doc, obj, f), ed[f], 1e-12) << f;
  }
}

TEST(FilterObjFov, SeedFovFilteredAsKeys) {
  FilterScene s;
  const int32_t cam = s.scene.camera;
  std::vector<double> fov;
  for (int32_t f = 0; f < 30; ++f) {
    fov.push_back(0.9 + 0.05 * std::sin(2.2 * f));
    s.scene.SetFov(cam, f, fov[f]);
  }
  s.Settings(cam, 0x40);
  const std::vector<double> e = Expected(fov);
  s.scene.Fill([&] { FilterObjFov(s.scene.doc, cam, 1, -1, -1); });
  for (int32_t f = 0; f < 30; ++f) {
    double v = 0.0;
    // The return value 2 shows that the frame now holds a key, not just a filtered value.
    EXPECT_EQ(GetObjFovSeedKey(s.scene.doc, cam, f, v), 2);
    EXPECT_NEAR(v, e[f], 1e-12) << f;
  }
  // Without its bit nothing happens.
  s.Settings(cam, 0x01);
  // The track is already filtered, so a second pass would smooth it again and move frame 5 away
  // from e[5].
  s.scene.Fill([&] { FilterObjFov(s.scene.doc, cam, 1, -1, -1); });
  double v = 0.0;
  GetObjFovSeedKey(s.scene.doc, cam, 5, v);
  EXPECT_NEAR(v, e[5], 1e-12);
}

}  // namespace
