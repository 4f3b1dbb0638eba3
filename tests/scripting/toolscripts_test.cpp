// The shipped tool scripts the main menu runs by title: each is found under
// its menu title in the program's script folder, the menu command runs it or
// says why it cannot, and each script does its work on a scene it can work on
// and says why on one it cannot.
#include <gtest/gtest.h>

#include <apriltag/apriltag.h>
#include <apriltag/tag36h11.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include "commands/cmdids.h"
#include "commands/menucmd.h"
#include "foundation/scriptscan.h"
#include "imageio/targa.h"
#include "numeric/xform.h"
#include "scene/actobj.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scene/testkit.h"
#include "scenedb/objattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/shotcache.h"
#include "scripting/scriptcmds.h"
#include "scripting/scriptrun.h"
#include "scripting/testkit.h"
#include "tracking/erratic.h"
#include "tracking/trkaxs.h"
#include "support/testpaths.h"

namespace {

namespace fs = std::filesystem;

class ToolScripts : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    savedProgram = ProgramFolder;
    program = tmp.Path() + "/prog/";
    fs::create_directories(program + "scripts");
    for (const auto& e : fs::directory_iterator(SourceDir() + "/gui/app/data/scripts"))
      fs::copy_file(e.path(), program + "scripts/" + e.path().filename().string());
    ProgramFolder = program.c_str();
    for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
    MakeScene(doc);
    RefreshActiveObject(doc);
    RegisterScriptMenuCommands();
  }
  void TearDown() override {
    ClearMenuCommands();
    ProgramFolder = savedProgram;
    ScanScriptFolders(0);
    DocTest::TearDown();
  }
  // Runs the menu command and answers the text of its one box.
  std::string Box(int32_t id) {
    const size_t before = ui.boxes.size();
    DoMenuCommand(doc, id, 0);
    EXPECT_EQ(ui.boxes.size(), before + 1) << id << (host.errors.empty() ? "" : ": " + host.errors.back());
    return ui.boxes.size() > before ? ui.boxes.back().text : std::string();
  }
  template <typename F>
  void Fill(F&& f) {
    doc.BeginUndo();
    f();
    doc.AcceptUndo("setup");
  }
  std::string program;
  const char* savedProgram = nullptr;
  SceneHost host;
  SceneDoc doc;
};

TEST_F(ToolScripts, ShippedUnderTheirMenuTitles) {
  for (const ToolScriptCommand& c : kToolScriptCommands) {
    const int32_t k = FindToolScript(c.title);
    ASSERT_GE(k, 0) << c.title;
    EXPECT_EQ(fs::path(ToolScriptList[k]->path.Text()).parent_path(), fs::path(program + "scripts")) << c.title;
    EXPECT_TRUE(HasMenuHandler(c.id)) << c.id;
  }
}

TEST_F(ToolScripts, AMissingScriptIsNamed) {
  fs::remove_all(program + "scripts");
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  for (const ToolScriptCommand& c : kToolScriptCommands) {
    const std::string text = Box(c.id);
    EXPECT_NE(text.find(std::string("\"") + c.title + "\""), std::string::npos) << text;
    EXPECT_NE(text.find("not in the script folders"), std::string::npos) << text;
  }
  EXPECT_EQ(doc.undolist.Count(), 0);
}

// On a new scene (no trackers, no solve, no images) every script says why it
// cannot do its work, and changes nothing.
TEST_F(ToolScripts, EachSaysWhyItCannotWork) {
  const struct {
    int32_t id;
    const char* says;
  } cases[] = {
      {IDM_TRACK_FINDERRA, "Find Erratic Trackers needs at least 13 trackers on Camera01; it has 0."},
      {IDM_TRACK_APRILTAG, "AprilTags Detector: no tag36h11 tag was found"},
      {IDM_SHOT_ADDRENDER, "Add Render Camera: Camera01 is not solved yet; solve the shot first."},
      {IDM_SHOT_LENSMASTER, "Lens Master Calibration needs at least 10 grid trackers"},
      {IDM_SHOT_RECTIFYGRID, "Rectify Lens Grid: the shot has no image files"},
  };
  for (const auto& c : cases) {
    const std::string text = Box(c.id);
    EXPECT_EQ(text.rfind(c.says, 0), 0u) << c.id << ": " << text;
  }
  EXPECT_EQ(Trk(doc).TNTracker(), 0);
  EXPECT_EQ(doc.GetSafeCount(A_OBJECT), 1);
}

// A solved camera: the render camera is a new camera on an empty image source
// of the shot's size and length, its path and field of view keyed on every
// frame at the solved camera's.
TEST_F(ToolScripts, AddRenderCameraFollowsTheSolvedCamera) {
  constexpr int32_t kFrames = 12;
  const int32_t cam = doc.activeObject, shot = doc.activeShot;
  Fill([&] {
    doc.SetInt(kFrames, A_SHOT, shot, SHOT_FRAMECNT);
    doc.SetInt(0, A_SHOT, shot, SHOT_START);
    doc.SetInt(kFrames - 1, A_SHOT, shot, SHOT_END);
    for (int32_t f = 0; f < kFrames; ++f) {
      Transform t;
      t.RotFromAnglesZXY(Vector(0.02 * f, -0.01 * f, 0.005 * f));
      t.SetRow(3, Vector(0.5 * f, -100 + 0.25 * f, 10 - 0.1 * f));
      SetObjSolvedTransform(doc, cam, f, t, 1, 0);
    }
  });
  const size_t boxes = ui.boxes.size();
  DoMenuCommand(doc, IDM_SHOT_ADDRENDER, 0);
  EXPECT_EQ(ui.boxes.size(), boxes) << (ui.boxes.empty() ? "" : ui.boxes.back().text);
  ASSERT_EQ(doc.GetSafeCount(A_OBJECT), 2);
  const int32_t rc = 1;
  EXPECT_TRUE(IsCamera(doc, rc));
  EXPECT_TRUE(IsRenderCamera(doc, rc));
  EXPECT_EQ(doc.activeObject, rc);
  for (int32_t f = 0; f < kFrames; ++f) {
    Transform want, got;
    ASSERT_TRUE(GetObjSolvedTransform(doc, cam, f, want));
    GetObjSeedTransform(doc, rc, f, got);
    for (int r = 0; r < 4; ++r) {
      const Vector a = want.Row(r), b = got.Row(r);
      EXPECT_NEAR(a.x, b.x, 1e-4) << f << " " << r;
      EXPECT_NEAR(a.y, b.y, 1e-4) << f << " " << r;
      EXPECT_NEAR(a.z, b.z, 1e-4) << f << " " << r;
    }
  }
  Str undo;
  doc.GetUndoText(undo, 0);
  EXPECT_STREQ(undo.Text(), "Perform tool Add Render Camera script");
}

// Trackers of a camera sliding past a field of points, three of them jumping
// off their feature half-way: the script selects what the detector finds
// (the jumpers among them) and reports it.
TEST_F(ToolScripts, FindErraticTrackersSelectsWhatTheDetectorFinds) {
  constexpr int32_t kFrames = 60, kTrackers = 40, kJumpers = 3;
  const int32_t cam = doc.activeObject, shot = doc.activeShot;
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> U(0, 1);
  std::vector<int32_t> trackers;
  Fill([&] {
    doc.SetInt(kFrames, A_SHOT, shot, SHOT_FRAMECNT);
    doc.SetInt(0, A_SHOT, shot, SHOT_START);
    doc.SetInt(kFrames - 1, A_SHOT, shot, SHOT_END);
    doc.SetDouble(16.0 / 9.0, A_SHOT, shot, SHOT_ASPECT);
    doc.SetInt(1920, A_SHOT, shot, SHOT_IMGWIDTH);
    TrkAxs& axs = Trk(doc);
    for (int32_t i = 0; i < kTrackers; ++i) {
      const double X = -8 + 16 * U(rng), Y = -4 + 8 * U(rng), Z = -10 - 20 * U(rng);
      int32_t t = -1;
      axs.CreateTrk(t, cam);
      trackers.push_back(t);
      axs.SetTrkEnabled(t, 0, true);
      for (int32_t f = 0; f < kFrames; ++f) {
        const double cx = -2 + 4.0 * f / kFrames;
        double u = 1.2 * (X - cx) / -Z, v = -1.2 * (16.0 / 9.0) * Y / -Z;
        if (i < kJumpers && f >= kFrames / 2) v += 0.05;
        axs.SetTrkFrame(t, f, TRK_FLAGS_TRACKED, Point(u, v), 0.9, true);
      }
    }
  });
  std::vector<int32_t> want;
  {
    std::string report;
    ErraticDetector det(doc, cam);
    det.Run(want, report);
  }
  ASSERT_FALSE(want.empty());
  const std::string text = Box(IDM_TRACK_FINDERRA);
  EXPECT_EQ(text.rfind("Find Erratic Trackers on Camera01:\n", 0), 0u) << text;
  EXPECT_NE(text.find(std::to_string(want.size()) + " bad trackers out of 40"), std::string::npos) << text;
  std::vector<int32_t> got;
  for (int32_t t : trackers)
    if (Trk(doc).IsTrkSelected(t)) got.push_back(t);
  EXPECT_EQ(got, want);
  int32_t jumpersFound = 0;
  for (int32_t t : got) jumpersFound += t < trackers[kJumpers] ? 1 : 0;
  EXPECT_GE(jumpersFound, 2);
}

// Tag 7 of tag36h11 (the library's picture, 8 pixels a cell, its white border
// included) at 120,120 on a grey 640 x 360 frame: its centre at pixel 159.5,
// its black square's corners at 127.5 and 191.5 (pixel centres on whole
// numbers). The script keys "Tag7" and its four corners there, in tracker
// coordinates u = (x + 0.5) / 320 - 1, v = (y + 0.5) / 180 - 1; a second run
// keys the same five trackers again.
TEST_F(ToolScripts, AprilTagsDetectorKeysTheTagAndItsCorners) {
  constexpr int kW = 640, kH = 360, kAt = 120, kCell = 8;
  std::vector<uint8_t> px(static_cast<size_t>(kW) * kH * 4, 0x70);
  apriltag_family_t* fam = tag36h11_create();
  image_u8_t* tag = apriltag_to_image(fam, 7);
  for (int y = 0; y < tag->height * kCell; ++y)
    for (int x = 0; x < tag->width * kCell; ++x) {
      const uint8_t g = tag->buf[(y / kCell) * tag->stride + x / kCell];
      uint8_t* p = &px[(static_cast<size_t>(kH - 1 - (kAt + y)) * kW + kAt + x) * 4];
      p[0] = p[1] = p[2] = g;
    }
  std::free(tag->buf);
  std::free(tag);
  tag36h11_destroy(fam);
  const std::string image = tmp.File("tag.tga");
  Str err;
  ASSERT_TRUE(WriteTargaFile(image.c_str(), kW, kH, px.data(), false, false, 1.0f, &err)) << err.Text();
  const int32_t shot = doc.activeShot;
  Fill([&] {
    doc.SetString(image.c_str(), A_SHOT, shot, SHOT_NAME);
    doc.SetInt(1, A_SHOT, shot, SHOT_FRAMECNT);
    doc.SetInt(0, A_SHOT, shot, SHOT_END);
  });
  DocShotCacheTable(doc).ReloadAllShots();
  auto u = [](double x) { return (x + 0.5) / 320 - 1; };
  auto v = [](double y) { return (y + 0.5) / 180 - 1; };
  for (int run = 0; run < 2; ++run) {
    const size_t boxes = ui.boxes.size();
    DoMenuCommand(doc, IDM_TRACK_APRILTAG, 0);
    ASSERT_EQ(ui.boxes.size(), boxes) << ui.boxes.back().text;
    TrkAxs& axs = Trk(doc);
    ASSERT_EQ(axs.TNTracker(), 5);
    std::vector<Point> corners;
    for (int32_t t = 0; t < 5; ++t) {
      Str name;
      doc.GetString(name, A_TRACKER, t, TRACKER_NAME);
      Point uv;
      double fom = 0;
      ASSERT_TRUE(axs.GetTrkFrame(t, 0, uv, fom, false) & TRK_VALID) << name.Text();
      if (std::strcmp(name.Text(), "Tag7") == 0) {
        EXPECT_NEAR(uv.x, u(159.5), 2e-3);
        EXPECT_NEAR(uv.y, v(159.5), 2e-3);
      } else {
        EXPECT_EQ(std::string(name.Text()).rfind("Tag7c", 0), 0u) << name.Text();
        corners.push_back(uv);
      }
    }
    // Left pair first (the columns are 0.2 apart), each pair top first.
    std::sort(corners.begin(), corners.end(), [](const Point& a, const Point& b) {
      const long ca = std::lround(a.x * 10), cb = std::lround(b.x * 10);
      return ca < cb || (ca == cb && a.y < b.y);
    });
    const Point want[4] = {{u(127.5), v(127.5)}, {u(127.5), v(191.5)}, {u(191.5), v(127.5)}, {u(191.5), v(191.5)}};
    ASSERT_EQ(corners.size(), 4u);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(corners[static_cast<size_t>(k)].x, want[k].x, 2e-3) << k;
      EXPECT_NEAR(corners[static_cast<size_t>(k)].y, want[k].y, 2e-3) << k;
    }
  }
}

// A flat 12 x 8 grid seen without distortion, its trackers named by their
// grid cells: the calibration leaves no error, finds no distortion, and
// writes the preset named after the camera (the scene has no file yet).
TEST_F(ToolScripts, LensMasterCalibrationOfAnUndistortedGrid) {
  const int32_t cam = doc.activeObject, shot = doc.activeShot;
  Fill([&] {
    doc.SetInt(1, A_SHOT, shot, SHOT_FRAMECNT);
    doc.SetInt(0, A_SHOT, shot, SHOT_END);
    TrkAxs& axs = Trk(doc);
    for (int32_t c = 0; c < 12; ++c)
      for (int32_t r = 0; r < 8; ++r) {
        int32_t t = -1;
        axs.CreateTrk(t, cam);
        doc.SetString(("Grid" + std::to_string(c) + "x" + std::to_string(r)).c_str(), A_TRACKER, t, TRACKER_NAME);
        axs.SetTrkEnabled(t, 0, true);
        axs.SetTrkFrame(t, 0, TRK_FLAGS_TRACKED, Point(-0.77 + 0.14 * c, -0.6 + 0.17 * r), 0.9, true);
      }
  });
  const std::string text = Box(IDM_SHOT_LENSMASTER);
  EXPECT_EQ(text.rfind("Lens Master Calibration of Camera01 over 96 grid trackers:\n", 0), 0u) << text;
  double before = -1, after = -1, quadratic = 1, quartic = 1;
  const size_t at = text.find("\nerror ");
  ASSERT_NE(at, std::string::npos) << text;
  ASSERT_EQ(std::sscanf(text.c_str() + at, "\nerror %lf before, %lf after\nquadratic %lf, quartic %lf", &before, &after,
                        &quadratic, &quartic),
            4)
      << text;
  EXPECT_LT(after, 1e-4);
  EXPECT_LE(after, before);
  EXPECT_NEAR(quadratic, 0, 1e-3);
  EXPECT_NEAR(quartic, 0, 1e-3);
  const std::string preset = std::string(UserFolder) + "scripts/LensGrid/Camera01.lni";
  EXPECT_NE(text.find("Lens preset written to " + std::string(UserFolder) + "/scripts/LensGrid/Camera01.lni"), std::string::npos)
      << text;
  std::ifstream f(preset);
  std::stringstream lni;
  lni << f.rdbuf();
  EXPECT_NE(lni.str().find("<creator>Zentrovue Lens Master Calibration Tool</creator>"), std::string::npos) << preset;
}

}  // namespace
