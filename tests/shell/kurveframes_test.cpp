#include "shots/kurveframes.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "imageio/rdrpool.h"
#include "imaging/image.h"
#include "imaging/kurvehist.h"
#include "shell/hooktable.h"
#include "shots/fetchbuild.h"
#include "shots/testkit.h"
#include "support/tempdir.h"

namespace {

int32_t gSeenMask = -1, gSeenFrame = -1, gCalls = 0;
class Recording final : public FramePrepHooks {
 public:
  ImgBuffer* Preprocess(const FetchRequest& r, int32_t, ImgBuffer* image, bool, int32_t) override {
    gSeenMask = r.curveMask, gSeenFrame = r.frame, ++gCalls;
    return image;
  }
};

// Both histogram modes get the active shot's frame: the pre-curve one through
// the preprocessor with the curves off, the output one from the fetcher.
TEST(KurveFrames, HistogramImagesComeFromTheActiveShot) {
  TempDir dir;
  const std::string still = MakeStill(dir, "still.png", 24, 16, 8);
  if (still.empty()) GTEST_SKIP() << "ImageMagick is not available";
  ShotDocScope scope;
  const int32_t shot = scope.AddShot(still.c_str());
  scope.doc.activeShot = shot;
  InstallBatchHookTable();
  Recording recorder;
  FramePrepHooks* prev = SetFramePrepHooks(&recorder);
  ShotKurveFrames frames(&scope.doc);
  KurveFrameHooks* const below = SetKurveFrameHooks(&frames);
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    gCalls = 0;
    ImgBuffer* img = PreCurveImage(0);
    if (mode == 2) {
      if (img) img->Release();
      KurveHistRequest req;
      req.mode = 2, req.plotWidth = 100;
      KurveHist h[4];
      ASSERT_TRUE(ComputeHistograms(req, h));
      EXPECT_EQ(h[1].binCount, 256);
      continue;
    }
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->Wid(), 24);
    EXPECT_EQ(img->Hei(), 16);
    uint8_t px[3 * 24];
    img->GetRow8(0, 3, 24, px);
    EXPECT_LT(px[2] + 150, px[3 * 23 + 2]);  // red grows to the right (i / w)
    EXPECT_EQ(gCalls, 1);
    EXPECT_EQ(gSeenMask, 0);
    EXPECT_EQ(gSeenFrame, 0);
    img->Release();
  }
  SetKurveFrameHooks(nullptr);
  EXPECT_EQ(PreCurveImage(0), nullptr);  // without the hook there is no image
  SetKurveFrameHooks(below);
  SetFramePrepHooks(prev);
  UninstallBatchHookTable();
  FlushReaderPool();
}

// Without a document or with no shot there is no frame.
TEST(KurveFrames, NoDocumentOrShotGivesNoImage) {
  ShotDocScope scope;
  scope.doc.activeShot = 3;
  ShotKurveFrames frames(&scope.doc);
  EXPECT_EQ(frames.Frame(1, 0), nullptr);
  EXPECT_EQ(frames.Frame(2, 0), nullptr);
}

}  // namespace
