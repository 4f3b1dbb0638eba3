// The Shot menu's lens-grid commands on a real image shot, with the hooks the
// program and batch runs install: grid trackers from the image's dots, then the
// analysis with a higher-order fit written to a lens preset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "features/lgridtrk.h"
#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "shell/hooktable.h"
#include "shots/shotcache.h"
#include "shots/shotsetup.h"
#include "shots/testkit.h"
#include "commands/lensgridscene.h"
#include "support/seqgen.h"
#include "support/tempdir.h"
#include "support/ui_script.h"
#include "tracking/trkaxs.h"

namespace {

// Dots are 80 pixels apart, so 1280 / 80 = 16 columns and 720 / 80 = 9 rows. The last centre is at
// (1240.3, 680.6), so each dot lies whole inside the image and 144 trackers are expected.
constexpr int kW = 1280, kH = 720, kCols = 16, kRows = 9;

// Black dots of radius 6 at (40.3 + 80 i, 40.6 + 80 j) on white, 4 x 4 samples a pixel.
std::string WriteDotGrid(const std::string& dir) {
  std::vector<uint16_t> rgb(size_t(kW) * kH * 3);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      double ink = 0;
      for (int s = 0; s < 16; ++s) {
        const double px = x + (s % 4 + 0.5) / 4, py = y + (s / 4 + 0.5) / 4;
        const double a = (px - 40.3) / 80, b = (py - 40.6) / 80;
        // Distance in pixels to the nearest dot centre: px = 125.3 gives a = 1.0625, which rounds
        // to 1, so fa = 5. That is inside the radius of 6, whose square is the 36 below.
        const double fa = (a - std::round(a)) * 80, fb = (b - std::round(b)) * 80;
        ink += fa * fa + fb * fb < 36 ? 1.0 / 16 : 0;
      }
      // Ink is the covered share of the pixel's 16 samples, so edge pixels turn grey and keep the
      // centres' fractions of a pixel: 4 samples inside give 0.25 and a value of 49151.
      const uint16_t v = uint16_t(std::lround(65535 * (1 - ink)));
      for (int c = 0; c < 3; ++c) rgb[(size_t(y) * kW + x) * 3 + c] = v;
    }
  const std::string tif = dir + "/grid.tif", path = dir + "/grid.0001.png";
  if (!SeqGen::WriteTiff16(tif, kW, kH, rgb.data())) return std::string();
  const std::string cmd = "convert '" + tif + "' -type Grayscale -depth 8 '" + path + "' 2>/dev/null";
  // An empty path stands for failure of either the write or the conversion; the test asserts on it
  // before opening the shot.
  return std::system(cmd.c_str()) == 0 ? path : std::string();
}

// Answers the file question with a fixed title and path, and inherits the other hooks unchanged.
struct FileHooks : PrepLensGridSceneHooks {
  std::string path;
  bool AskLensFile(SceneDoc&, std::string& title, std::string& p) override {
    title = "dots";
    p = path;
    return true;
  }
};

TEST(LensGridCommands, TrackersFromTheImagesDotsThenAPresetFromTheirFit) {
  InstallBatchHookTable();
  {
    TempDir dir;
    const std::string image = WriteDotGrid(dir.Path());
    ASSERT_FALSE(image.empty());
    ShotDocScope scope;
    scope.doc.BeginUndo();
    const int32_t cam = NewCamera(scope.doc);
    scope.doc.AcceptUndo("New camera");
    int32_t shot = scope.doc.GetInt(A_OBJECT, cam, OBJ_SHOT);
    Str name;
    name.Assign(image.c_str());
    ASSERT_EQ(OpenShot(scope.doc, shot, nullptr, name, true), 1);
    ScriptedUi ui;
    ui.answers = {UIA_NO};  // a grid of dots
    ASSERT_EQ(CreateLensGridTrackersCommand(scope.doc, cam, 0), 1);
    EXPECT_EQ(Trk(scope.doc).TNTracker(), kCols * kRows);

    FileHooks hooks;
    hooks.path = dir.File("dots.lni");
    LensGridSceneHooks* prev = SetLensGridSceneHooks(&hooks);
    ui.answers = {UIA_NO, UIA_YES, UIA_YES};
    const int32_t ok = ProcessLensGridCommand(scope.doc, cam, 0);
    // Put back before the checks: a failing ASSERT returns at once, and the installed pointer
    // would outlive the local hooks.
    SetLensGridSceneHooks(prev);
    ASSERT_FALSE(ui.boxes.empty());
    EXPECT_EQ(ok, 1) << ui.boxes.back().text;
    EXPECT_EQ(ui.boxes.back().text.rfind("Remaining prediction error", 0), 0u) << ui.boxes.back().text;
    EXPECT_TRUE(std::filesystem::exists(hooks.path));
  }
  // The inner block has ended, so the document and the temporary folder are gone before the table
  // is removed.
  UninstallBatchHookTable();
}

}  // namespace
