/*
 * Builds synthetic grid charts from a known lens and known poses, runs the lens analysis on them
 * and checks that it finds the lens again or fails with a reason. A chart is turned into tracker
 * input by MakeGridInput, handed with the settings to a LensGridAnalysis, and Run fills a result
 * while the frames, the frame count and the error text stay on the analysis object. Some tests
 * stop short of Run and call the labelling, frame choice or rectangle steps directly, in that
 * order. Others feed the padding, zoom, rescale and lens file functions plain numbers worked out
 * by hand.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "foundation/parallel.h"
#include "lens/lensfile.h"
#include "lens/lensgrid.h"
#include "lgridkit.h"

namespace {

// One row of the recovery table: the lens used to make the chart, the two settings for the fit,
// the noise put on the points and the largest field error accepted.
struct TruthCase {
  const char* name;
  LensGridFrame lens;
  int32_t higherOrder, fixedCentre;
  double noise;
  double tolerance;  // pixels
};

// Builds a truth lens from the terms the tests vary. Terms not passed in keep the defaults of
// LensGridFrame, so a test that wants num4 sets it afterwards. The perspective is stored as a
// logarithm, here of 0.4.
LensGridFrame Lens(double n2, double n3, double d2, double cx, double cy) {
  LensGridFrame L;
  L.num2 = n2;
  L.num3 = n3;
  L.den2 = d2;
  L.centreX = cx;
  L.centreY = cy;
  L.logPersp = std::log(0.4);
  return L;
}

TEST(LensGridAnalysisRun, RecoversHiddenLenses) {
  const double aspect = 16.0 / 9.0;
  const TruthCase cases[] = {
      {"classic centred", Lens(-0.06, 0.008, 0, 0, 0), 0, 0, 0.0, 0.05},
      {"classic off centre", Lens(-0.06, 0.008, 0, 0.1 * aspect, -0.05), 0, 0, 0.0, 0.05},
      {"classic noisy", Lens(-0.05, 0.0, 0, 0.1 * aspect, -0.05), 0, 0, 0.1, 0.1},
      {"rational", Lens(-0.04, 0.0, 0.03, 0.05 * aspect, 0.03), 1, 0, 0.0, 0.05},
      {"fixed centre", Lens(-0.06, 0.01, 0, 0, 0), 0, 1, 0.0, 0.05},
  };
  for (const TruthCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The chart holds the truth and the analysis gets just the input made from it, so the
    // comparison below is against numbers the fit did not see.
    GridChart g;
    g.lens = c.lens;
    g.poses = NearFrontalPoses(8, 4.0);
    g.noisePixels = c.noise;
    const LensGridInput in = MakeGridInput(g);
    LensGridSettings s;
    s.higherOrder = c.higherOrder;
    s.fixedCentre = c.fixedCentre;
    LensGridAnalysis a(in, s);
    LensGridResult r;
    ASSERT_EQ(a.Run(r), 1);
    EXPECT_EQ(a.frameCount, 8);
    const LensGridFrame& L = a.frames[0];
    EXPECT_LT(FieldError(L, c.lens, 1.2, 0.65, g.height), c.tolerance)
        << "centre " << L.centreX << "," << L.centreY << " num2 " << L.num2 << " num3 " << L.num3;
    // The bound grows with the noise: 0.1 pixels of noise allows 0.1 * 1.5 + 0.02 = 0.17, while a
    // noise-free chart must fit to 0.02.
    EXPECT_LT(r.rmsPixels, c.noise * 1.5 + 0.02);
    // Exact equality is meant here: a centre that is held fixed must stay at zero, not merely come
    // out close to it.
    if (c.fixedCentre) {
      EXPECT_EQ(L.centreX, 0.0);
      EXPECT_EQ(L.centreY, 0.0);
    }
    // Terms outside the classic model must be left at exactly zero, so a classic fit cannot hide a
    // small error in them.
    if (!c.higherOrder) {
      EXPECT_EQ(L.num4, 0.0);
      EXPECT_EQ(L.num5, 0.0);
      EXPECT_EQ(L.den2, 0.0);
    }
    // centreU is the centre in units that do not depend on the aspect: 0.1 * 16/9 in centreX comes
    // back as 0.1. The vertical centre needs no such division.
    EXPECT_NEAR(r.centreU, c.lens.centreX / aspect, 0.01);
    EXPECT_NEAR(r.centreV, c.lens.centreY, 0.01);
  }
}

TEST(LensGridAnalysisRun, FrameChoiceAndOneFrameGrids) {
  GridChart g;
  g.halfCols = 5;
  g.halfRows = 4;  // 11 x 9 = 99 points, all visible
  g.spacing = 0.12;
  g.lens = Lens(-0.05, 0, 0, 0, 0);
  g.poses = NearFrontalPoses(4);
  LensGridInput in = MakeGridInput(g);
  const int32_t n = in.TrackerCount();
  // Frame 1 keeps 80 % of the points, frame 2 one fewer; frame 3 is skipped.
  const int32_t need = static_cast<int32_t>(std::rint(0.8 * n));
  // With n = 99, need is rint(79.2) = 79. The flags are stored frame after frame, n per frame, so
  // clearing trackers 79 to 98 of frame 1 leaves it 79 points.
  for (int32_t t = need; t < n; ++t) in.valid[size_t(1) * n + t] = 0;
  // Starting one tracker earlier leaves frame 2 with 78 points, one below the limit.
  for (int32_t t = need - 1; t < n; ++t) in.valid[size_t(2) * n + t] = 0;
  in.skip = {0, 0, 0, 1};
  LensGridAnalysis a(in, {});
  // Labels have to be assigned before frames can be selected. The full count shows that points
  // missing in later frames do not cost a label.
  ASSERT_EQ(a.AssignLabels(), n);
  ASSERT_EQ(a.SelectFrames(), 2);
  // Frame 1 sees 79 of 99 points, which is 79.8 %, so it gets in because the limit is rounded to a
  // whole number of points.
  EXPECT_EQ(a.frameList, (std::vector<int32_t>{0, 1}));

  // The reference frame skipped: the first chosen frame takes its place.
  in.skip = {1, 0, 0, 1};
  LensGridSettings s;
  LensGridAnalysis b(in, s);
  ASSERT_GT(b.AssignLabels(), 0);
  // Frames 0 and 3 are skipped and frame 2 is still one point short, which leaves frame 1 alone.
  ASSERT_EQ(b.SelectFrames(), 1);
  EXPECT_EQ(b.refFrame, 1);

  // One frame only: sharing does nothing, the run still completes.
  LensGridInput one = in;
  // Frame 0 is the one left in, and it still has its full 99 points.
  one.skip = {0, 1, 1, 1};
  LensGridAnalysis c(one, s);
  LensGridResult r;
  ASSERT_EQ(c.Run(r), 1);
  EXPECT_EQ(c.frameCount, 1);
  EXPECT_LT(r.rmsPixels, 0.1);
}

TEST(LensGridAnalysisRun, CancelStopsTheRun) {
  GridChart g;
  g.poses = NearFrontalPoses(3);
  const LensGridInput in = MakeGridInput(g);
  LensGridAnalysis a(in, {});
  // The flag is raised before Run starts, so the run has to notice it by itself. A cancelled run
  // answers 0, the same value as a failed one.
  a.cancel = 1;
  LensGridResult r;
  EXPECT_EQ(a.Run(r), 0);
}

TEST(LensGridAnalysisRun, SameResultOnOneAndManyWorkers) {
  GridChart g;
  g.lens = Lens(-0.05, 0.005, 0, 0.05, 0.02);
  g.poses = NearFrontalPoses(6);
  const LensGridInput in = MakeGridInput(g);
  // The pools are declared before the analyses that point to them, so they are destroyed after
  // them.
  ParallelTaskPool one(1), four(4);
  LensGridAnalysis a(in, {}), b(in, {});
  a.pool = &one;
  b.pool = &four;
  LensGridResult ra, rb;
  ASSERT_EQ(a.Run(ra), 1);
  ASSERT_EQ(b.Run(rb), 1);
  // The comparison is exact on purpose. Floating point sums change with the order of adding, so
  // equal bits show that the result does not depend on how the work is split.
  EXPECT_EQ(ra.rmsPixels, rb.rmsPixels);
  EXPECT_EQ(a.frames[0].num2, b.frames[0].num2);
}

// Checks the padding that brings an off-centre lens back to the middle, and the change of
// coefficients when the radius unit changes.
TEST(LensGridOutcome, CentrePaddingAndRescale) {
  double e = 0;
  ShotPadding p = CentrePadding(0.1, -0.05, &e);
  // The larger offset, 0.1, becomes the total padding on both axes, which keeps the picture's
  // proportions. Across, it splits into (0.1 - 0.1) / 2 = 0 left and (0.1 + 0.1) / 2 = 0.1 right;
  // down, into (0.1 + 0.05) / 2 = 0.075 top and (0.1 - 0.05) / 2 = 0.025 bottom.
  EXPECT_DOUBLE_EQ(e, 0.1);
  EXPECT_DOUBLE_EQ(p.left, 0.0);
  EXPECT_DOUBLE_EQ(p.top, 0.075);
  EXPECT_DOUBLE_EQ(p.right, 0.1);
  EXPECT_DOUBLE_EQ(p.bottom, 0.025);
  p = CentrePadding(0, 0, &e);
  EXPECT_EQ(p.left + p.top + p.right + p.bottom, 0.0);
  LensGridFrame L;
  L.num2 = 1;
  L.num3 = 1;
  L.den6 = 1;
  // Each of these terms is multiplied by the scale to the power in its name: 1.1^2 = 1.21 for
  // num2, 1.1^3 = 1.331 for num3, and the sixth power for den6.
  ScaleLensCoefficients(L, 1.1);
  EXPECT_DOUBLE_EQ(L.num2, 1.21);
  EXPECT_DOUBLE_EQ(L.num3, 1.331);
  EXPECT_DOUBLE_EQ(L.den6, std::pow(1.1, 6));
}

TEST(LensGridOutcome, PadToFitGivesAWidthMultipleOf16) {
  const struct {
    ShotPadding now;
    double x0, y0, x1, y1;
    int32_t w, h;
  } cases[] = {
      {{0, 0, 0, 0}, -1.07, -1.05, 1.07, 1.05, 1920, 1080},
      {{0, 0.075, 0.1, 0.025}, -1.2, -1.1, 1.01, 1.3, 1920, 1080},
      {{0.01, 0, 0, 0}, -1.0, -1.0, 1.0, 1.0, 1000, 563},
  };
  // In the last row the bounds lie exactly on the frame, but 1000 is no multiple of 16, so the
  // width rule still asks for padding.
  for (const auto& c : cases) {
    double F = 0;
    const ShotPadding p = PadToFitPadding(c.now, c.x0, c.y0, c.x1, c.y1, c.w, c.h, &F);
    EXPECT_EQ(PaddedWidth(p, c.w) % 16, 0);
    // Padding already in place on the left and top may grow but must not shrink.
    EXPECT_GE(p.left, c.now.left);
    EXPECT_GE(p.top, c.now.top);
    EXPECT_GT(F, 1.0);
  }
  // Left and right bounds in the wrong order enclose nothing, and the answer is 0 instead of a
  // scale.
  EXPECT_EQ(ZoomToFillScale(0.5, -0.9, -0.5, 0.9), 0.0);
  // The side nearest to the centre decides: of 0.8, 0.9, 0.95 and 0.9 the smallest is 0.8, and 1 /
  // 0.8 = 1.25.
  EXPECT_DOUBLE_EQ(ZoomToFillScale(-0.8, -0.9, 0.95, 0.9), 1.25);
}

// Reads a whole file into a string. A file that cannot be opened gives an empty string, which then
// fails the searches in the caller.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(LensGridOutcome, LensFileReproducesTheRadialFactor) {
  // The process id in the folder name keeps test processes that run at the same time out of each
  // other's files.
  const std::string dir = (std::filesystem::temp_directory_path() / ("lgrid" + std::to_string(getpid()))).string();
  std::filesystem::create_directories(dir);
  LensGridFrame L = Lens(-0.08, 0.01, 0.02, 0.05, -0.02);
  // A nonzero num4 and den2 make the samples depend on higher terms in both passes, also when
  // higherOrder is 0.
  L.num4 = 0.003;
  for (int higher = 0; higher <= 1; ++higher) {
    const std::string path = dir + "/lens" + std::to_string(higher) + ".lni";
    LensFileExtras x;
    x.higherOrder = higher;
    x.padding = {0.01, 0.02, 0.03, 0.04};
    x.rmsPixels = 0.05;
    std::string err;
    ASSERT_TRUE(WriteLensGridFile(path, "Chart <A&B>", L, 1.5, x, err)) << err;
    const std::string text = ReadFile(path);
    // The title holds the characters that XML reserves, so it must appear escaped in the file.
    EXPECT_NE(text.find("<Lens title=\"Chart &lt;A&amp;B&gt;\">"), std::string::npos);
    EXPECT_EQ(text.find("quadratic") != std::string::npos, higher == 0);
    EXPECT_EQ(text.find("<lens>") != std::string::npos, higher == 1);
    // The padding is written per axis as before, 1, after: left and right first, then top and
    // bottom. The four different values would show a swapped pair.
    EXPECT_NE(text.find("<padding>0.0100 1 0.0300 0.0200 1 0.0400</padding>"), std::string::npos);
    // Every sample's ratio is the radial factor.
    int samples = 0;
    // Searching on from at + 1 steps past the match just handled; starting at the same place would
    // find it again without end.
    for (size_t at = text.find("<sample "); at != std::string::npos; at = text.find("<sample ", at + 1)) {
      double rin, rout;
      ASSERT_EQ(std::sscanf(text.c_str() + at, "<sample rin=\"%lg\" rout=\"%lg\"", &rin, &rout), 2);
      // The tolerance is absolute for output radii up to 1 and relative above that, since large
      // radii are printed with fewer decimals to spare.
      EXPECT_NEAR(rout, rin * LensRadialFactor(L, rin, rin * rin), 1e-5 * std::max(1.0, std::fabs(rout)));
      ++samples;
    }
    EXPECT_GT(samples, 50);
    // Loading the written file proves that the reader accepts it. The map is given back with
    // Release, not delete.
    CaliMap* m = LoadLensCali(path.c_str());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->IsValid(), 1);
    m->Release();
  }
  // A path that cannot be written fails and leaves nothing behind.
  std::string err;
  // The folder in this path was not created, so opening the file must fail and the reason must
  // land in err.
  EXPECT_FALSE(WriteLensGridFile(dir + "/missing/x.lni", "t", L, 1.5, {}, err));
  EXPECT_FALSE(err.empty());
  std::filesystem::remove_all(dir);
}

TEST(LensGridOutcome, ChecklineRectangleIsTheLargestComplete) {
  GridChart g;
  g.halfCols = 3;
  g.halfRows = 2;
  g.poses.resize(1);
  LensGridInput in = MakeGridInput(g);
  // Knock out the top-left corner: the best rectangle drops a row or a column.
  in.valid[0] = 0;
  LensGridAnalysis a(in, {});
  ASSERT_GT(a.AssignLabels(), 0);
  GridCell tl, br;
  ASSERT_TRUE(ChooseCheckRect(a, tl, br));
  // The chart is 7 x 5 points. Dropping the top row leaves 7 * 4 = 28, dropping the left column
  // leaves 6 * 5 = 30, so the column has to go.
  EXPECT_EQ((br.column - tl.column + 1) * (br.row - tl.row + 1), 6 * 5);
  Point uv;
  // The chosen corner must have an image position in frame 0, or a check line could not start
  // there.
  EXPECT_TRUE(GridCellUV(a, tl, 0, uv));
}

}  // namespace

namespace {

// Views tilted well past the fits' design range of 5 degrees: the analysis
// fails with the error and the likely cause instead of reporting success.
TEST(LensGridAnalysisRun, TiltedViewsFailWithTheirReason) {
  const struct {
    double persp, degrees;
    int32_t refFrame, higherOrder;
  } cases[] = {
      {1.0, 10.0, 0, 0}, {1.0, 10.0, 1, 1}, {1.0, 30.0, 1, 0}, {0.4, 45.0, 0, 0}, {1.0, 45.0, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "persp " << c.persp << " tilt " << c.degrees << " ref " << c.refFrame
                                    << " higher " << c.higherOrder);
    GridChart g;
    g.lens = Lens(-0.06, 0.008, 0, 0.1 * g.aspect, -0.05);
    g.lens.logPersp = std::log(c.persp);
    g.poses = NearFrontalPoses(6, c.degrees);
    const LensGridInput in = MakeGridInput(g);
    LensGridSettings s;
    s.higherOrder = c.higherOrder;
    // The reference view is varied too, so that the failure is not tied to frame 0.
    s.refFrame = c.refFrame;
    LensGridAnalysis a(in, s);
    LensGridResult r;
    EXPECT_EQ(a.Run(r), 0);
    // A run-away fit may end in a number that is not finite, and comparisons with NaN are false,
    // so that case is tested apart from the limit.
    EXPECT_TRUE(!std::isfinite(r.rmsPixels) || r.rmsPixels > kLensGridMaxRmsPixels) << r.rmsPixels;
    EXPECT_NE(a.errorText.find("hpix"), std::string::npos) << a.errorText;
    EXPECT_NE(a.errorText.find("tilted"), std::string::npos) << a.errorText;
  }
}

// A small chart whose fit runs away names the corners as the cause.
TEST(LensGridAnalysisRun, TooFewCornersFailWithTheirReason) {
  GridChart g;
  g.halfCols = 3;
  g.halfRows = 2;  // 7 x 5 points
  g.lens = Lens(-0.06, 0.008, 0, 0.1 * g.aspect, -0.05);
  g.poses = NearFrontalPoses(4, 3.0);
  g.noisePixels = 0.3;
  const LensGridInput in = MakeGridInput(g);
  LensGridSettings s;
  s.higherOrder = 1;
  LensGridAnalysis a(in, s);
  LensGridResult r;
  ASSERT_EQ(a.Run(r), 0) << r.rmsPixels;
  EXPECT_NE(a.errorText.find("Too few corners"), std::string::npos) << a.errorText;
  // The message must give the count of the chart, 7 * 5 = 35.
  EXPECT_NE(a.errorText.find("35 grid points"), std::string::npos) << a.errorText;
}

// A result that is not a number fails whatever its reported error.
TEST(LensGridAnalysisRun, ResultThatIsNotANumberFails) {
  GridChart g;
  g.lens = Lens(-0.05, 0.005, 0, 0, 0);
  g.poses = NearFrontalPoses(3);
  const LensGridInput in = MakeGridInput(g);
  LensGridAnalysis a(in, {});
  LensGridResult r;
  // The run must succeed first, so that the failures below come from the values planted afterwards
  // and from nothing else.
  ASSERT_EQ(a.Run(r), 1);
  EXPECT_TRUE(a.CheckResult());
  a.frames[0].num3 = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(a.CheckResult());
  EXPECT_NE(a.errorText.find("not a number"), std::string::npos) << a.errorText;
  // A finite coefficient is put back, which leaves the infinite error as the one reason for the
  // next failure.
  a.frames[0].num3 = 0.005;
  a.rmsPixels = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(a.CheckResult());
}

// A chart seen at a known tilt and pan within the design range still gives
// the lens and the poses it was rendered with.
TEST(LensGridAnalysisRun, TiltWithinTheLimitStillSucceeds) {
  // 4.5 degrees in radians, below the 5 degrees the fits are designed for.
  const double d = 4.5 * M_PI / 180.0;
  for (int32_t higher = 0; higher <= 1; ++higher) {
    SCOPED_TRACE(higher);
    GridChart g;
    g.lens = Lens(-0.06, 0.008, 0, 0.1 * g.aspect, -0.05);
    g.poses = NearFrontalPoses(6, 2.0);
    for (size_t i = 0; i < g.poses.size(); ++i) {
      // Taking the two angles by i % 2 and i % 3 mixes their signs: six frames run through all
      // four pairs of -3.6 or 4.5 degrees with -2.7 or 4.5 degrees.
      g.poses[i].angles[0] = (i % 2 ? d : -0.8 * d);
      g.poses[i].angles[1] = (i % 3 ? -0.6 * d : d);
    }
    const LensGridInput in = MakeGridInput(g);
    LensGridSettings s;
    s.higherOrder = higher;
    LensGridAnalysis a(in, s);
    LensGridResult r;
    ASSERT_EQ(a.Run(r), 1) << a.errorText;
    EXPECT_TRUE(a.errorText.empty());
    EXPECT_LT(r.rmsPixels, 0.02);
    EXPECT_LT(FieldError(a.frames[0], g.lens, 1.2, 0.65, g.height), 0.05);
    // Poses are looked up through f.frame, which stays right even if the list of fitted frames
    // differs from the list of poses. The angles must agree to 0.05 degrees.
    for (const LensGridFrame& f : a.frames)
      for (int k = 0; k < 2; ++k) EXPECT_NEAR(f.angles[k], g.poses[f.frame].angles[k], 0.05 * M_PI / 180.0);
  }
}

}  // namespace
