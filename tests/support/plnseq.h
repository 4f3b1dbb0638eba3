// A planar test scene on a generated sequence: the frames written as 16-bit TIFFs and
// read through the shot cache, the shot's aspect the frame's, and the pixel-to-image
// coordinate maps.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "imageio/rdrpool.h"
#include "scenedb/shotattr.h"
#include "support/seqgen.h"
#include "support/trkscene.h"

class PlnSeqTest : public ::testing::Test {
 protected:
  void Open(const SeqParams& p) {
    gen = std::make_unique<SeqGen>(p);
    const std::string first = gen->WriteTiffs(scene.dir.Path());
    ASSERT_FALSE(first.empty());
    FetcherSettings fs;
    fs.workerCount = 1, fs.framesInFlight = 1, fs.readOneFrame = 0;
    doc.shot_caches = std::make_unique<ShotCacheTable>(fs);
    DocShotCacheTable(doc).ReloadAllShots(std::vector<ShotFiles>{SeqGen::Files(first, p.frames)});
    scene.Fill([&] { doc.SetDouble(double(p.width) / p.height, A_SHOT, scene.shot, SHOT_ASPECT); });
  }
  void TearDown() override {
    doc.shot_caches.reset();
    FlushReaderPool();
  }
  double U(double x) const { return (x + 0.5) * 2 / gen->Setup().width - 1; }
  double V(double y) const { return (y + 0.5) * 2 / gen->Setup().height - 1; }

  TrkScene scene{16};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
  std::unique_ptr<SeqGen> gen;
};
