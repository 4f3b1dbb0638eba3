// Roto mattes and overlays: generated spline stacks against a numpy winding
// number at the pixel centres and ImageMagick's polygon fill, pools of 1, 4
// and 16 workers, the alpha levels where no spline claims, the stacking
// cases, the checker overlay against numpy, and single points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/parallel.h"
#include "imaging/imgbuf.h"
#include "prefs/prefs.h"
#include "roto/outline.h"
#include "roto/rotoalpha.h"
#include "roto/rotoaxs.h"
#include "roto/testkit.h"
#include "scene/doc.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "support/testpaths.h"

namespace {

using rototest::CurveScene;

// The process id keeps test processes that run at the same time apart. Within one process the same
// stem gives the same path, so a test that needs several files puts an index into the stem.
std::string TempName(const std::string& stem) {
  return "/tmp/zv_roto_" + stem + "_" + std::to_string(getpid()) + ".dat";
}

// A spline of the points (shot coordinates) with the corner flags, keyed at frame 0.
int32_t AddSpline(SceneDoc& doc, int32_t shot, const std::vector<Point>& pts, const std::vector<char>& corners,
                  int32_t obj) {
  // Opens no undo step of its own, so the caller wraps it in BeginUndo and AcceptUndo. The corners
  // list is read by the index of each point and must be at least as long as pts.
  RotoAxs roto(doc);
  const int32_t sp = roto.NewSpline(shot, kSplineEmpty, {}, {});
  for (size_t k = 0; k < pts.size(); ++k) {
    const int32_t n = roto.SplineTrackCount(sp);
    // An empty spline already has two tracks, the origin and the handle. The first point therefore
    // goes in at 1.5 and becomes track 2, the next at 2.5 and becomes track 3, which keeps the
    // points in the order given.
    EXPECT_TRUE(roto.InsertSplineCP(sp, n - 1 + 0.5));
    EXPECT_TRUE(roto.SetSplineTrackKey(sp, n, 0, pts[k]));
    roto.SetSplineCorner(sp, n, corners[k] != 0);
  }
  // A new spline belongs to no object (-1). Passing -1 here leaves it as garbage, which claims its
  // pixels without giving them to anyone.
  doc.SetInt(obj, A_SPLINE, sp, SPLINE_OBJ);
  return sp;
}

std::vector<uint8_t> MaskOf(ImgBuffer* img) {
  // Takes the mask plane as packed, one byte a pixel with no row padding. The result is a copy, so
  // it stays valid after the buffer is released.
  const size_t n = size_t(img->Wid()) * img->Hei();
  return std::vector<uint8_t>(img->MaskPlane(), img->MaskPlane() + n);
}

// Writes the stack of the object's shot at frame 0 as the peer reads it.
void WriteStack(std::ostream& f, SceneDoc& doc, int32_t shot, int32_t object, int32_t W, int32_t H) {
  RotoAxs roto(doc);
  // Seventeen significant digits bring a double back exactly from text, so the peer computes on
  // the same coordinates and a differing pixel can't come from rounding in the file.
  f.precision(17);
  const double aspect = doc.GetDouble(A_SHOT, shot, SHOT_ASPECT);
  f << "size " << W << " " << H << " " << aspect << " " << object << "\n";
  // The shot's list is the stacking order from back to front, so the lines must keep it.
  for (int32_t i = 0; i < doc.GetCount(A_SHOT, shot, SHOT_SPLINES); ++i) {
    const int32_t sp = doc.GetInt(A_SHOT, shot, SHOT_SPLINES, i);
    SplineOutline o;
    // The peer receives the evaluated outline, not the control points. It therefore checks the
    // fill and the stacking, while an error in the curve evaluation would reach both sides alike.
    EvalSplineOutline(o, doc, sp, 0);
    // SPLINE_SHOW is left out on purpose of this condition: a hidden spline still takes part in
    // the matte, and only disabled or ignored ones drop out.
    const bool live = roto.IsSplineEnabled(sp, 0) && doc.GetInt(A_SPLINE, sp, SPLINE_IGNORE) == 0;
    f << "spline " << doc.GetInt(A_SPLINE, sp, SPLINE_OBJ) << " " << o.inverted << " " << live << " " << o.xscale
      << " " << o.yscale << " " << o.points.size() << "\n";
    for (const Point& p : o.points) f << p.x << " " << p.y << "\n";
  }
}

std::vector<std::string> RunPeer(const std::string& in) {
  const std::string out = in + ".out";
  const std::string script = SourceDir() + "/tests/roto/data/matte_peer.py";
  const std::string cmd = "/usr/bin/python3 '" + script + "' '" + in + "' '" + out + "' 2>&1";
  // A failing peer is recorded here but doesn't stop the function. The list then comes back short
  // or empty, which is why callers assert the number of lines before they index into it.
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::vector<std::string> lines;
  std::ifstream r(out);
  for (std::string l; std::getline(r, l);) lines.push_back(l);
  std::remove(out.c_str());
  return lines;
}

// A star of n points with radii alternating between r0 and r1 around c.
std::vector<Point> Star(Point c, double r0, double r1, int32_t n, double turn, double aspect) {
  std::vector<Point> out;
  for (int32_t k = 0; k < n; ++k) {
    // Even points take r0 and odd ones r1, so n must be even for a regular star; with an odd n the
    // last and first points would both use r0. The 5-point call gets by because its radii are
    // equal.
    const double a = turn + k * 2 * M_PI / n, r = k % 2 ? r1 : r0;
    // Shot coordinates run from -aspect to aspect in x but from -1 to 1 in y, so the x offset is
    // stretched by the aspect.
    out.emplace_back(c.x + r * std::cos(a) * aspect, c.y + r * std::sin(a));
  }
  return out;
}

TEST(RotoAlpha, GeneratedStacksEqualNumpyAndImageMagick) {
  // The seed is fixed so that a failing scene can be reproduced. All scenes draw from this one
  // generator, so adding or removing a draw anywhere changes every shape after it.
  std::mt19937 rng(1920);
  std::uniform_real_distribution<double> u(-1, 1), r(0.1, 0.6), coin(0, 1);
  constexpr int32_t W = 160, H = 90;
  const std::string in = TempName("matte");
  std::vector<std::string> files;
  int32_t splines = 0;
  int64_t owned = 0;
  {
    std::ofstream f(in);
    for (int32_t scene = 0; scene < 20; ++scene) {
      CurveScene s(5, 1920, 1080);
      const double aspect = s.doc.GetDouble(A_SHOT, s.shot, SHOT_ASPECT);
      s.doc.BeginUndo();
      for (int32_t k = 0; k < 10; ++k, ++splines) {
        // scene * 10 + k counts the splines from 0 to 199, so the kinds cycle across scene borders
        // and each one turns up 28 or 29 times.
        const int32_t kind = (scene * 10 + k) % 7;
        const Point c(u(rng) * aspect * 0.7, u(rng) * 0.7);
        std::vector<Point> pts;
        std::vector<char> corners;
        // coin stays below 1, so n runs from 3 to 10.
        const int32_t n = 3 + int32_t(coin(rng) * 8);
        switch (kind) {
          case 0:  // convex, smooth
            pts = Star(c, 0.4, 0.4, 5, coin(rng), aspect);
            break;
          case 1:  // concave star with corners
            pts = Star(c, r(rng), r(rng) * 0.4, 2 * n, coin(rng), aspect);
            break;
          case 2:  // self-crossing: a star drawn by skipping points
            for (int32_t i = 0; i < 5; ++i) {
              // Steps of 144 degrees visit the five corners at 0, 144, 288, 72 and 216 degrees.
              // The lines cross, and the middle is wound twice, where a nonzero and an even-odd
              // fill would disagree.
              const double a = i * 4 * M_PI / 5;
              pts.emplace_back(c.x + 0.5 * std::cos(a) * aspect, c.y + 0.5 * std::sin(a));
            }
            break;
          default:  // random polygons, corners and smooth mixed
            for (int32_t i = 0; i < n; ++i) pts.emplace_back(u(rng) * aspect, u(rng));
            break;
        }
        for (size_t i = 0; i < pts.size(); ++i) corners.push_back(kind == 0 ? 0 : kind == 1 ? 1 : coin(rng) < 0.5);
        // About half the splines belong to the camera, a quarter are garbage and a quarter carry
        // another object's id. Those last ones must hide the camera's splines behind them without
        // adding to its matte.
        const int32_t obj = coin(rng) < 0.5 ? s.camera : coin(rng) < 0.5 ? -1 : s.camera + 1;
        const int32_t sp = AddSpline(s.doc, s.shot, pts, corners, obj);
        if (kind == 4 || coin(rng) < 0.15) s.doc.SetInt(1, A_SPLINE, sp, SPLINE_INVERT);
        if (kind == 5) RotoAxs(s.doc).SetSplineEnable(sp, 0, false);  // disabled
        if (kind == 6 && k % 2) s.doc.SetInt(1, A_SPLINE, sp, SPLINE_IGNORE);
        // Splines are appended in front, so the tenth covers the other nine. It may still be
        // switched off: in scene 1 it has index 19, which is kind 5 and so disabled.
        if (k == 9) s.doc.SetInt(-1, A_SPLINE, sp, SPLINE_OBJ);  // garbage in front
      }
      s.doc.AcceptUndo("Splines");
      ImgBuffer* img = NewGeneric24(W, H);
      RenderRotoAlpha(s.doc, s.camera, 0, img, false);
      const std::vector<uint8_t> matte = MaskOf(img);
      for (const uint8_t b : matte) owned += b == 255;
      // The same from pools of 1, 4 and 16 workers, and as grey pixels.
      for (const int32_t workers : {1, 4, 16}) {
        ParallelTaskPool pool(workers);
        ImgBuffer* again = NewGeneric24(W, H);
        // Each pool size gets a fresh buffer and task, so a row that no worker filled can't pass
        // by holding the bytes of an earlier run.
        SetRotoAlphaTask task(s.doc, again, s.camera, 0, false);
        pool.Run(task, 0, H, kRotoRowChunk);
        EXPECT_EQ(MaskOf(again), matte) << workers;
        again->Release();
      }
      ImgBuffer* grey = NewGeneric24(W, H);
      RenderRotoAlpha(s.doc, s.camera, 0, grey, true);
      std::vector<uint8_t> row(3 * W);
      for (int32_t j = 0; j < H; ++j) {
        // With the last argument true the matte goes into the pixels instead of the mask plane, so
        // it is read back as three bytes a pixel and compared with the mask from the first render.
        grey->GetRow8(0, j, W, row.data());
        for (int32_t i = 0; i < W; ++i)
          ASSERT_TRUE(row[3 * i] == matte[j * W + i] && row[3 * i + 2] == matte[j * W + i]) << i << "," << j;
      }
      grey->Release();
      img->Release();
      WriteStack(f, s.doc, s.shot, s.camera, W, H);
      const std::string path = TempName("ours" + std::to_string(scene));
      // The temporary stream closes at the end of this statement, so the bytes are on disk before
      // the peer opens the file.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(matte.data()), matte.size());
      f << "matte " << path << "\n";
      files.push_back(path);
    }
  }
  EXPECT_EQ(splines, 200);
  // Mattes with both values in plenty.
  EXPECT_GT(owned, 20 * W * H / 10);
  // The 20 mattes hold 288000 pixels, and between 28800 and 259200 of them must be owned. Without
  // these bounds, mattes that are nearly all 0 or all 255 would compare equal and prove little.
  EXPECT_LT(owned, 20 * W * H * 9 / 10);
  const std::vector<std::string> lines = RunPeer(in);
  ASSERT_EQ(lines.size(), 20u);
  int32_t imDiffs = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    std::istringstream l(lines[k]);
    int32_t nd = -1, id = -1;
    double far = 1e9;
    ASSERT_TRUE(l >> nd >> id >> far) << lines[k];
    // Numpy must agree on every pixel. ImageMagick may differ in any number of pixels as long as
    // the reported distance stays within 0.5; the count itself is only recorded as a property.
    EXPECT_EQ(nd, 0) << "scene " << k;
    EXPECT_LE(far, 0.5 + 1e-6) << "scene " << k << ": " << id << " pixels differ from ImageMagick";
    imDiffs += id;
  }
  RecordProperty("imagemagick_edge_pixels", imDiffs);
  std::remove(in.c_str());
  for (const std::string& p : files) std::remove(p.c_str());
}

TEST(RotoAlpha, StackingCases) {
  constexpr int32_t W = 64, H = 36;
  const double a = 16.0 / 9;
  const auto box = [a](double x0, double y0, double x1, double y1) {
    // The box is given in edge-normalised units, -1 to 1 both ways, and only x needs the aspect to
    // become shot coordinates.
    return std::vector<Point>{{x0 * a, y0}, {x1 * a, y0}, {x1 * a, y1}, {x0 * a, y1}};
  };
  const std::vector<char> corners = {1, 1, 1, 1};
  // The matte at edge-normalised points: {x, y, want}.
  struct Probe {
    double x, y;
    uint8_t want;
  };
  const struct {
    const char* what;
    std::function<void(CurveScene&)> make;
    std::vector<Probe> probes;
  } rows[] = {
      {"no splines", [](CurveScene&) {}, {{0, 0, 0}, {0.9, 0.9, 0}}},
      {"garbage in front of two of A's",
       [&](CurveScene& s) {
         AddSpline(s.doc, s.shot, box(-0.8, -0.8, 0.2, 0.2), corners, s.camera);
         AddSpline(s.doc, s.shot, box(-0.2, -0.2, 0.8, 0.8), corners, s.camera);
         // Added last and so in front. The probe (0, 0) lies in all three boxes and reads 0, while
         // (0.15, 0.15) is outside the garbage but inside both of A's boxes and reads 255.
         AddSpline(s.doc, s.shot, box(-0.1, -0.1, 0.1, 0.1), corners, -1);
       },
       {{-0.5, -0.5, 255}, {0.5, 0.5, 255}, {0, 0, 0}, {0.15, 0.15, 255}, {0.9, -0.9, 0}}},
      {"an inverted spline of A in front",
       [&](CurveScene& s) {
         AddSpline(s.doc, s.shot, box(-0.5, -0.5, 0.5, 0.5), corners, -1);
         const int32_t sp = AddSpline(s.doc, s.shot, box(-0.3, -0.3, 0.7, 0.7), corners, s.camera);
         // Inverted, the spline claims everything outside its box. (-0.4, -0.4) is inside the
         // garbage, yet A in front wins there. (0.6, 0.6) is inside A's box and outside the
         // garbage, so nobody claims it and it reads 0.
         s.doc.SetInt(1, A_SPLINE, sp, SPLINE_INVERT);
       },
       {{-0.9, -0.9, 255}, {0.9, 0.9, 255}, {0, 0, 0}, {0.6, 0.6, 0}, {-0.4, -0.4, 255}}},
      {"disabled, ignored and hidden",
       [&](CurveScene& s) {
         const int32_t d = AddSpline(s.doc, s.shot, box(-0.9, -0.9, 0, 0), corners, s.camera);
         RotoAxs(s.doc).SetSplineEnable(d, 0, false);
         const int32_t g = AddSpline(s.doc, s.shot, box(0, 0, 0.9, 0.9), corners, s.camera);
         s.doc.SetInt(1, A_SPLINE, g, SPLINE_IGNORE);
         const int32_t h = AddSpline(s.doc, s.shot, box(0, -0.9, 0.9, 0), corners, s.camera);
         s.doc.SetInt(0, A_SPLINE, h, SPLINE_SHOW);
       },
       {{-0.5, -0.5, 0}, {0.5, 0.5, 0}, {0.5, -0.5, 255}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    CurveScene s(3, 1920, 1080);
    s.doc.BeginUndo();
    r.make(s);
    s.doc.AcceptUndo("Stack");
    ImgBuffer* img = NewGeneric24(W, H);
    RenderRotoAlpha(s.doc, s.camera, 0, img, false);
    for (const Probe& p : r.probes) {
      // Maps a probe to the pixel that contains it: (0.5, 0.5) gives column 48 of 64 and row 27 of
      // 36.
      const int32_t i = int32_t(std::floor((p.x + 1) / 2 * W)), j = int32_t(std::floor((p.y + 1) / 2 * H));
      EXPECT_EQ(img->MaskPlane()[j * W + i], p.want) << p.x << "," << p.y;
      // The point query takes edge-normalised coordinates, without the aspect, and must agree with
      // the rendered matte at each probe.
      EXPECT_EQ(PointOwnedByObject(s.doc, s.camera, 0, Point(p.x, p.y)), p.want == 255) << p.x << "," << p.y;
    }
    if (std::string(r.what) == "no splines")
      for (size_t k = 0; k < size_t(W) * H; ++k) ASSERT_EQ(img->MaskPlane()[k], 0) << k;
    img->Release();
  }
}

TEST(RotoAlpha, AlphaLevelsDecideOnlyWhereNoSplineClaims) {
  constexpr int32_t W = 48, H = 20;
  CurveScene s(3, 1920, 1080);
  const double a = 16.0 / 9;
  s.doc.BeginUndo();
  s.doc.SetInt(3, A_SHOT, s.shot, SHOT_ALFLEV);
  s.doc.SetDouble(0.5, A_OBJECT, s.camera, OBJ_ALFVAL);
  // A garbage box over the left half's middle rows.
  AddSpline(s.doc, s.shot, {{-0.9 * a, -0.5}, {-0.1 * a, -0.5}, {-0.1 * a, 0.5}, {-0.9 * a, 0.5}}, {1, 1, 1, 1}, -1);
  s.doc.AcceptUndo("Levels");
  // The alpha frame: a ramp across the columns.
  ImgBuffer* alpha = NewGeneric24(W, H);
  alpha->SetMaskState(1);
  std::vector<uint8_t> ramp(W);
  // Column 0 gets 0 and column 47 gets 255. The levels from 0.25 up to 0.75 then fall on columns
  // 12 (value 65) to 35 (value 189).
  for (int32_t i = 0; i < W; ++i) ramp[i] = uint8_t(i * 255 / (W - 1));
  for (int32_t j = 0; j < H; ++j) alpha->PutMaskRow(0, j, W, ramp.data());
  ImgBuffer* img = NewGeneric24(W, H);
  SetRotoAlphaTask task(s.doc, img, s.camera, 0, false, alpha);
  task.RunAll();
  int32_t owned = 0;
  for (int32_t j = 0; j < H; ++j)
    for (int32_t i = 0; i < W; ++i) {
      const double x = (i + 0.5) * 2 / W - 1, y = (j + 0.5) * 2 / H - 1;
      // At the image edge x = 1 the shot coordinate is the aspect times 1919/1920, so the frame's
      // own edge lies half a plate pixel further out. The box is tested in shot coordinates, hence
      // the factors.
      const bool inBox = x * a * 1919 / 1920 >= -0.9 * a && x * a * 1919 / 1920 <= -0.1 * a &&
                         y * 1079 / 1080 >= -0.5 && y * 1079 / 1080 < 0.5;
      // Levels 3 around 0.5: [0.25, 0.75).
      const double level = ramp[i] / 255.0;
      // Garbage claims its pixels even where the alpha level would match; the level counts only
      // for the pixels left over.
      const bool want = !inBox && level >= 0.25 && level < 0.75;
      ASSERT_EQ(img->MaskPlane()[j * W + i], want ? 255 : 0) << i << "," << j;
      owned += want;
    }
  // Columns 12 to 35 over 20 rows give 480 pixels, and the box takes 100 of them (columns 12 to
  // 21, rows 5 to 14), which leaves 380. The bound guards against a comparison of empty mattes.
  EXPECT_GT(owned, 100);
  img->Release();
  alpha->Release();
}

TEST(RotoAlpha, OverlayAgainstNumpy) {
  const struct {
    // The last number is the expected checker size. It steps with the width: 3839 still gives 16,
    // 4096 gives 32 and 8192 gives 64.
    int32_t W, H, bpp, opacity, checker;
  } rows[] = {
      {3839, 6, 3, 128, 16}, {4096, 5, 4, 256, 32}, {8192, 3, 3, 77, 64}, {64, 64, 3, 200, 16}, {640, 36, 3, 0, 16},
  };
  const std::string in = TempName("overlay");
  std::vector<std::string> files;
  std::vector<std::vector<uint8_t>> sources, outputs;
  {
    std::ofstream f(in);
    std::mt19937 rng(7);
    for (const auto& r : rows) {
      CurveScene s(3, 1920, 1080);
      const double a = 16.0 / 9;
      s.doc.BeginUndo();
      AddSpline(s.doc, s.shot, Star(Point(0, 0), 0.8, 0.3, 10, 0.1, a), std::vector<char>(10, 1), s.camera);
      AddSpline(s.doc, s.shot, Star(Point(0.3 * a, 0.2), 0.3, 0.3, 4, 0, a), std::vector<char>(4, 0), -1);
      s.doc.AcceptUndo("Overlay");
      DibHeader h{};
      h.size = 40, h.width = r.W, h.height = r.H, h.planes = 1, h.bitCount = uint16_t(r.bpp * 8);
      // Rows of 24-bit pixels are padded to a multiple of four bytes: 3839 pixels take 11517 bytes
      // and a stride of 11520. Rows of 32-bit pixels need no padding.
      const int32_t stride = r.bpp == 4 ? 4 * r.W : (3 * r.W + 3) & ~3;
      std::vector<uint8_t> src(size_t(stride) * r.H);
      for (uint8_t& b : src) b = uint8_t(rng());
      RotoOverlayTask task(s.doc, s.camera, 0, r.opacity, h, src.data());
      EXPECT_EQ(task.CheckerSize(), r.checker);
      task.RunAll();
      DibRecord out = task.Take();
      ASSERT_TRUE(out.bits);
      ASSERT_EQ(out.rowBytes, stride);
      // The bits belong to the caller after Take, so they are copied before FreeDIBBits gives them
      // back.
      std::vector<uint8_t> bytes(out.bits, out.bits + size_t(stride) * r.H);
      FreeDIBBits(&out);
      if (r.opacity == 0) {
        // Compares whole rows, so at opacity 0 the padding bytes must come through unchanged as
        // well.
        EXPECT_EQ(bytes, src);
      }
      WriteStack(f, s.doc, s.shot, s.camera, r.W, r.H);
      // Two names are pushed per row, so the numbers run 0, 2, 4 and so on. Both names must be
      // formed before either push, or the pair would get different numbers.
      const std::string sp = TempName("src" + std::to_string(files.size()));
      const std::string op = TempName("out" + std::to_string(files.size()));
      std::ofstream(sp, std::ios::binary).write(reinterpret_cast<const char*>(src.data()), src.size());
      std::ofstream(op, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      files.push_back(sp), files.push_back(op);
      f << "overlay " << sp << " " << op << " " << r.bpp << " " << PrefColor(292) << " " << PrefColor(293) << " "
        << r.opacity << "\n";
      outputs.push_back(bytes);
      sources.push_back(src);
    }
  }
  const std::vector<std::string> lines = RunPeer(in);
  ASSERT_EQ(lines.size(), std::size(rows));
  for (size_t k = 0; k < lines.size(); ++k) EXPECT_EQ(lines[k], "0") << k;
  // Opacity 256: every pixel not the camera's holds one of the two colours.
  {
    const auto& r = rows[1];
    const int32_t c[2] = {PrefColor(292), PrefColor(293)};
    int32_t checkered = 0;
    for (int32_t j = 0; j < r.H; ++j)
      for (int32_t i = 0; i < r.W; ++i) {
        const uint8_t* p = &outputs[1][size_t(j) * 4 * r.W + 4 * i];
        const uint8_t* q = &sources[1][size_t(j) * 4 * r.W + 4 * i];
        // A pixel equal to its source counts as the camera's and is skipped. The lower bound on
        // checkered pixels afterwards keeps an overlay that changed nothing from passing.
        if (std::memcmp(p, q, 4) == 0) continue;
        // The bitmap stores blue, green, red, while the preference colour has red in its lowest
        // byte, so the bytes are put together in reverse.
        const int32_t rgb = p[2] | p[1] << 8 | p[0] << 16;
        EXPECT_TRUE(rgb == (c[0] & 0xFFFFFF) || rgb == (c[1] & 0xFFFFFF)) << i << "," << j;
        EXPECT_EQ(p[3], q[3]);
        ++checkered;
      }
    EXPECT_GT(checkered, r.W * r.H / 4);
  }
  std::remove(in.c_str());
  for (const std::string& p : files) std::remove(p.c_str());
}

TEST(RotoAlpha, OverlayOfAShotWithoutSplinesCheckersEverything) {
  CurveScene s(3, 1920, 1080);
  DibHeader h{};
  h.size = 40, h.width = 40, h.height = 8, h.planes = 1, h.bitCount = 24;
  std::vector<uint8_t> src(size_t(120) * 8, 0x55);
  DibRecord out = RenderRotoOverlay(s.doc, s.camera, 0, 256, h, src.data());
  ASSERT_TRUE(out.bits);
  const int32_t c[2] = {PrefColor(292) & 0xFFFFFF, PrefColor(293) & 0xFFFFFF};
  for (int32_t j = 0; j < 8; ++j)
    for (int32_t i = 0; i < 40; ++i) {
      const uint8_t* p = out.bits + j * 120 + 3 * i;
      const int32_t rgb = p[2] | p[1] << 8 | p[0] << 16;
      // Image row 7 - j; 40 x 8 at aspect 16/9 keeps rows unshifted.
      EXPECT_EQ(rgb, c[((i ^ (7 - j)) & 16) ? 1 : 0]) << i << "," << j;
    }
  FreeDIBBits(&out);
  h.height = 0;
  out = RenderRotoOverlay(s.doc, s.camera, 0, 256, h, src.data());
  // A header without rows yields a record with null bits, so there is nothing to free this time.
  EXPECT_EQ(out.bits, nullptr);
}

}  // namespace
