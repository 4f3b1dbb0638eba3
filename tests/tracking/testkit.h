// Fixture pieces for tracker tests.
#pragma once

#include <gtest/gtest.h>

#include "scenedb/testkit.h"
#include "support/trkscene.h"
#include "tracking/trkaxs.h"

namespace trktest {

// A tracker scene per test; trackers are made without recording undo.
class TrkFixture : public ::testing::Test {
 protected:
  TrkScene scene{100};
  SceneDoc& doc = scene.doc;
  TrkAxs& axs = scene.axs();
};

}  // namespace trktest
