// Generated solved scenes exported and read back with our own FBX reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "exchange/abcexport.h"
#include "exchange/exmotion.h"
#include "exchange/filmbox.h"
#include "exportkit.h"
#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "movie/proreswr.h"
#include "foundation/folders.h"
#include "prefs/testkit.h"
#include "scene/docopen.h"
#include "shots/shotaxs.h"
#include "support/tempdir.h"
#include "support/testpaths.h"
#include "support/ui_script.h"

using namespace zv::fbx;

namespace {

using namespace exporttest;

constexpr int64_t kSecond = FbxTime::kOneSecond;

// Flushes the pooled readers when a test's scope ends, also when an ASSERT returns early, so that
// readers opened on the temporary images don't stay for later tests.
class FlushPoolAfter {
 public:
  ~FlushPoolAfter() { FlushReaderPool(); }
};

// FBX ticks of a frame, worked out from the frame number with one rounding at the end, so errors
// don't add up along the shot. The results are compared for equality, so the export has to land on
// the same tick.
int64_t Ticks(int64_t frame, double modeRate) { return std::llround(double(frame) * double(kSecond) / modeRate); }

// First curve connected to the property on the named channel, or on whichever comes first when
// channel is null. Null means that the property isn't animated, which the static-camera and
// constant-lens checks rely on.
FbxAnimCurve* CurveOf(const FbxProperty& p, const char* channel) {
  if (!p.IsValid() || !p.Data()) return nullptr;
  for (FbxAnimCurveNode* n : p.Data()->curveNodes)
    for (auto& c : n->channels)
      if (!channel || c.name == channel) return c.curve;
  return nullptr;
}

// Time mode, custom rate, span, stack and layer, document information.
TEST(FbxSceneExport, TimeLineTable) {
  // workArea is sent as option B and userStart as option b. modeRate is the rate the file's time
  // mode really runs at, and shift the number of frames the export is expected to add to each shot
  // frame.
  struct Case {
    double rate;
    int32_t workArea, userStart;
    int shotKind;  // 0 no images, 1 image sequence numbered from 1001, 2 a reader without file names, 3 a movie
    int32_t mode;
    double modeRate;
    int32_t shift;
  };
  // With B 0 the first frame, 10, lands on userStart, so userStart 1 shifts by 1 - 10 = -9. With B
  // 1 userStart is added as it is. With B 2 the number of the first image, 1001, is added if the
  // shot has a numbered sequence, and userStart otherwise. The 29.97 row counts its ticks at
  // 30000/1001, though the file still states 29.97 as its custom rate.
  const Case cases[] = {
      {24, 1, 0, 0, FbxTime::eFrames24, 24, 0},
      {25, 1, 0, 0, FbxTime::ePAL, 25, 0},
      {29.97, 1, 0, 0, FbxTime::eNTSCDropFrame, 30000.0 / 1001.0, 0},
      {12.5, 1, 5, 0, FbxTime::eCustom, 12.5, 5},
      {24, 0, 1, 0, FbxTime::eFrames24, 24, 1 - 10},
      {24, 0, 0, 1, FbxTime::eFrames24, 24, -10},
      {24, 1, 3, 1, FbxTime::eFrames24, 24, 3},
      {24, 2, 3, 1, FbxTime::eFrames24, 24, 1001},
      {24, 2, 7, 2, FbxTime::eFrames24, 24, 7},
      {24, 2, 7, 0, FbxTime::eFrames24, 24, 7},
      {24, 2, 7, 3, FbxTime::eFrames24, 24, 7},
      {24, 1, 4, 3, FbxTime::eFrames24, 24, 4},
      {24, 0, 4, 3, FbxTime::eFrames24, 24, 4 - 10},
  };
  FlushPoolAfter pool;
  TempDir images;
  // 110 images, numbered so that shot frame 0 is image 1001 and the last frame, 109, is image
  // 1110.
  for (int n = 1001; n <= 1110; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "plate.%04d.bmp", n);
    ImgBuffer* img = FrameImage(n, 16, 8);
    ASSERT_TRUE(SaveImageFile(images.File(name).c_str(), img, "", 1.0));
    img->Release();
  }
  // A ProRes movie of 120 frames (ffmpeg, a peer).
  RegisterQtMovies();
  const std::string movie = images.File("plate.mov");
  // std::system gives 0 on success, so a machine without ffmpeg clears haveMovie. The movie rows
  // then fail with a message and the others still run.
  const bool haveMovie =
      std::system(("ffmpeg -nostdin -v error -y -f lavfi -i color=c=gray:size=64x48:rate=24 -frames:v 120 "
                   "-c:v prores_ks '" + movie + "' >/dev/null 2>&1").c_str()) == 0;
  for (const Case& c : cases) {
    if (c.shotKind == 3 && !haveMovie) {
      ADD_FAILURE() << "ffmpeg could not write the movie";
      continue;
    }
    const std::string at = std::to_string(c.rate) + " B" + std::to_string(c.workArea) + " kind " +
                           std::to_string(c.shotKind);
    Scene sc;
    const std::string seq = images.File("plate.1001.bmp");
    const char* name = c.shotKind == 1   ? seq.c_str()
                       : c.shotKind == 2 ? "empty_shot_64_32_2_200_24"
                       : c.shotKind == 3 ? movie.c_str()
                                         : "";
    const int32_t shot = sc.Shot(c.rate, 10, 109, name);
    // The 120 frames reach past the shot's last frame, 109. The check also makes sure that the row
    // tests a movie that opened rather than a shot without images.
    if (c.shotKind == 3) ASSERT_EQ(ShotReaderRawFrameCount(sc.s.Table(), shot), 120) << "the movie opens";
    const int32_t cam = sc.Object(shot, "Main Camera");
    sc.Active(cam);
    for (int32_t f = 10; f <= 109; ++f) {
      sc.Pose(cam, f, Vector(0.1 * f, 2, 3), Vector(0.3, 0.01 * f, 0));
      sc.Fov(cam, f, 45 * kDeg);
    }
    TempDir dir;
    const std::string out = dir.File("t.fbx");
    // An option with a value is a $, the value, a semicolon and a letter: the 12.5 row sends
    // "$1;B$5;b".
    const std::string opts = "$" + std::to_string(c.workArea) + ";B$" + std::to_string(c.userStart) + ";b";
    ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), opts.c_str()), 1) << at;
    ReadBack rb(out);
    ASSERT_TRUE(rb.ok) << at;
    FbxGlobalSettings& gs = rb.scene->GetGlobalSettings();
    EXPECT_EQ(gs.GetTimeMode(), c.mode) << at;
    EXPECT_DOUBLE_EQ(gs.GetCustomFrameRate(), c.rate) << at;
    FbxTimeSpan span;
    gs.GetTimelineDefaultTimeSpan(span);
    // For a shift of -9 the span runs from frame 1 to frame 101. Ticks are compared exactly, so a
    // span computed at the shot's rate rather than the mode's would show in the 29.97 row.
    EXPECT_EQ(span.GetStart().Get(), Ticks(10 + c.shift, c.modeRate)) << at;
    EXPECT_EQ(span.GetStop().Get(), Ticks(110 + c.shift, c.modeRate)) << at;  // one frame past the shot
    ASSERT_EQ(rb.scene->GetSrcObjectCount<FbxAnimStack>(), 1) << at;
    FbxAnimStack* stack = rb.scene->GetSrcObject<FbxAnimStack>(0);
    EXPECT_STREQ(stack->GetName(), "Take 001");
    ASSERT_EQ(stack->GetMemberCount(), 1);
    EXPECT_STREQ(stack->GetMember(0)->GetName(), "Base Layer");
    EXPECT_EQ(stack->GetLocalTimeSpan().GetStart().Get(), span.GetStart().Get()) << at;
    EXPECT_EQ(stack->GetReferenceTimeSpan().GetStop().Get(), span.GetStop().Get()) << at;
    EXPECT_EQ(rb.scene->ActiveAnimStackName.GetString(), "Take 001");
    EXPECT_EQ(gs.GetDefaultCamera(), "Main Camera");
    const FbxColor amb = gs.GetAmbientColor();
    EXPECT_DOUBLE_EQ(amb.mRed, 0.2);
    ASSERT_NE(rb.scene->GetDocumentInfo(), nullptr);
    EXPECT_EQ(rb.scene->GetDocumentInfo()->Original_ApplicationName.GetString(), "Zentrovue");
    // Keys sit at frame f + shift of the time mode.
    FbxNode* node = rb.Node("Main Camera");
    ASSERT_NE(node, nullptr) << at;
    FbxAnimCurve* tx = CurveOf(node->LclTranslation, "X");
    ASSERT_NE(tx, nullptr) << at;
    ASSERT_EQ(tx->KeyGetCount(), 100) << at;
    EXPECT_EQ(tx->KeyGetTime(0).Get(), Ticks(10 + c.shift, c.modeRate)) << at;
    EXPECT_EQ(tx->KeyGetTime(99).Get(), Ticks(109 + c.shift, c.modeRate)) << at;
  }
}

TEST(FbxSceneExport, UnitsAndWhichCameras) {
  // Option w decides on the cameras: absent or 0, the camera in the other shot, at 25, stays out;
  // with 2 both come. Units are looked up by name, and a name outside the list, such as metre,
  // ends at 100 centimetres like no option at all.
  struct Case {
    const char* options;
    double unit;  // centimetres; without a unit of the list, a metre
    std::vector<const char*> cameras;
  };
  const Case cases[] = {
      {"", 100, {"Cam24"}},
      {"$0;w", 100, {"Cam24"}},
      {"$2;w", 100, {"Cam25", "Cam24"}},
      {"$m;u$2;w", 100, {"Cam25", "Cam24"}},
      {"$metre;u", 100, {"Cam24"}},
      {"$M;u", 100, {"Cam24"}},
      {"$in;u", 2.54, {"Cam24"}},
      {"$cm;u", 1, {"Cam24"}},
      {"$mm;u", 0.1, {"Cam24"}},
      {"$ft;u", 30.48, {"Cam24"}},
      {"$km;u", 100000, {"Cam24"}},
  };
  for (const Case& c : cases) {
    Scene sc;
    const int32_t s25 = sc.Shot(25, 0, 9);
    const int32_t s24 = sc.Shot(24, 0, 9);
    // Cam25 takes the lower object row, so it must come first in the file even though Cam24 is the
    // active camera.
    const int32_t c25 = sc.Object(s25, "Cam25");
    const int32_t c24 = sc.Object(s24, "Cam24");
    sc.Active(c24);
    for (int32_t f = 0; f <= 9; ++f) {
      sc.Pose(c25, f, Vector(f, 0, 0), Vector(0, 0, 0));
      sc.Pose(c24, f, Vector(0, f, 0), Vector(0, 0, 0));
    }
    TempDir dir;
    const std::string out = dir.File("u.fbx");
    ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), c.options), 1) << c.options;
    ReadBack rb(out);
    ASSERT_TRUE(rb.ok);
    // Both units are stated in the file's global settings.
    EXPECT_DOUBLE_EQ(rb.scene->GetGlobalSettings().GetSystemUnit().GetScaleFactor(), c.unit) << c.options;
    EXPECT_DOUBLE_EQ(rb.scene->GetGlobalSettings().GetOriginalSystemUnit().GetScaleFactor(), c.unit) << c.options;

    FbxNode* root = rb.scene->GetRootNode();
    ASSERT_EQ(root->GetChildCount(), int(c.cameras.size())) << c.options;
    for (size_t k = 0; k < c.cameras.size(); ++k) {
      EXPECT_STREQ(root->GetChild(int(k))->GetName(), c.cameras[k]) << c.options;
      EXPECT_NE(root->GetChild(int(k))->GetCamera(), nullptr) << c.options;
    }
  }
}

// Turn by deg about the middle axis, in row form; 0 gives the identity and 30 a first row of
// (0.866, 0, -0.5). It is applied on the camera's side, before the pose.
Transform Camhack(double deg) {
  const double h = deg * kDeg;
  return Rows(Vector(std::cos(h), 0, -std::sin(h)), Vector(0, 1, 0), Vector(std::sin(h), 0, std::cos(h)));
}

// Every frame's world matrix read back equals base * pose * toExport of the
// literal axis rows, for the four rotation orders, with and without camhack;
// an invalid frame has no key; continuity through a half turn.
TEST(FbxSceneExport, CameraTransformsReadBack) {
  // Indexed by the value of option R: 0 stands for ZXY, 1 for XYZ, 2 for ZYX and 3 for YXZ.
  const int kNodeOrder[4] = {eEulerZXY, eEulerXYZ, eEulerZYX, eEulerYXZ};
  struct Case {
    int32_t order;
    double hack, scaling;
  };
  // The four orders run without camhack first; then 30 and -45 degrees turn the view, and the last
  // row scales by 0.1 to show that scaling acts on the origin and leaves the rotation alone.
  const Case cases[] = {{0, 0, 1}, {1, 0, 1}, {2, 0, 1}, {3, 0, 1}, {1, 30, 1}, {0, -45, 1}, {1, 0, 0.1}};
  for (const Case& c : cases) {
    const std::string at = "R" + std::to_string(c.order) + " H" + std::to_string(c.hack);
    Scene sc;
    const int32_t shot = sc.Shot(24, 10, 49);
    const int32_t cam = sc.Object(shot, "Cam");
    sc.Active(cam);
    // The pan goes from 150 degrees at frame 10 to 228 at frame 49, 2 degrees a frame, so it
    // crosses 180 at frame 25. Frame 20 is stored with valid 0.
    for (int32_t f = 10; f <= 49; ++f) {
      // A pan through 180 degrees with some tilt and roll, moving.
      sc.Pose(cam, f, Vector(1 + 0.3 * f, -2 + 0.01 * f * f, 1.5 - 0.02 * f),
              Vector(1.2 + 0.01 * f, (150 + 2.0 * (f - 10)) * kDeg, 0.05 - 0.002 * f), f == 20 ? 0 : 1);
      sc.Fov(cam, f, 50 * kDeg);
    }
    TempDir dir;
    const std::string out = dir.File("c.fbx");
    char opts[96];
    // %.17g writes a double so that it reads back unchanged: 0.1 goes out as 0.10000000000000001.
    std::snprintf(opts, sizeof opts, "$1;B$%d;R$%.17g;H$%.17g;s", c.order, c.hack, c.scaling);
    ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), opts), 1) << at;
    ReadBack rb(out);
    ASSERT_TRUE(rb.ok);
    FbxNode* node = rb.Node("Cam");
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->RotationOrder.GetInt(), kNodeOrder[c.order]) << at;
    FbxAnimCurve* rx = CurveOf(node->LclRotation, "X");
    FbxAnimCurve* ry = CurveOf(node->LclRotation, "Y");
    FbxAnimCurve* rz = CurveOf(node->LclRotation, "Z");
    FbxAnimCurve* tx = CurveOf(node->LclTranslation, "X");
    ASSERT_TRUE(rx && ry && rz && tx) << at;
    EXPECT_EQ(tx->KeyGetCount(), 39) << at;  // frame 20 is not keyed
    EXPECT_EQ(rx->KeyGetCount(), 39) << at;
    // The camera turns by a few degrees between keys, 4 of pan over the gap at frame 20, so a step
    // of 90 or more would mean an angle that jumped by a turn or flipped to another solution.
    for (int k = 1; k < rx->KeyGetCount(); ++k)
      for (FbxAnimCurve* r : {rx, ry, rz})
        EXPECT_LT(std::fabs(r->KeyGetValue(k) - r->KeyGetValue(k - 1)), 90.0) << at << " key " << k;
    // Vectors are rows here, so the leftmost matrix acts first: the camera correction, then the
    // step to internal axes, then camhack, and the pose after them.
    const Transform base = C0() * ToInternal() * Camhack(c.hack);
    for (int32_t f = 10; f <= 49; ++f) {
      FbxTime t;
      t.SetFrame(f, FbxTime::eFrames24);
      // No key may stand at the invalid frame. Its world matrix isn't compared, since the curves
      // merely interpolate there.
      if (f == 20) {
        for (int k = 0; k < tx->KeyGetCount(); ++k) EXPECT_NE(tx->KeyGetTime(k).Get(), t.Get());
        continue;
      }
      Transform want = base * sc.PoseOf(cam, f) * ToExport();
      // The origin row alone is scaled: at 0.1 the camera's x of 4 at frame 10 is expected as 0.4,
      // with the same orientation.
      want.SetRow(3, want.Row(3) * c.scaling);
      const Transform got = FromFbx(node->EvaluateGlobalTransform(t));
      EXPECT_LT(OriginGap(got, want), 1e-5 * 100 * 1e-2) << at << " frame " << f;
      EXPECT_LT(AngleBetween(got, want), 1e-4) << at << " frame " << f;
    }
  }
}

// A pan through a half turn about the vertical: the angle keeps growing past
// 180 degrees in every rotation order instead of jumping to -180.
TEST(FbxSceneExport, PanThroughHalfTurnStaysContinuous) {
  for (int32_t order = 0; order < 4; ++order) {
    Scene sc;
    const int32_t shot = sc.Shot(24, 0, 20);
    const int32_t cam = sc.Object(shot, "Cam");
    sc.Active(cam);
    // ZXY and YXZ carry a pan about the vertical in their outer Y angle, XYZ and
    // ZYX a roll about the view axis in their outer X angle: each turns through
    // 180 degrees at the middle frame.
    const bool roll = order == 1 || order == 2;
    // Orders 0 and 3 pan from 80 to 100 degrees; orders 1 and 2 hold the pan at 90 and roll from
    // -10 to 10. Either way frame 10 is the middle and each frame turns by 1 degree.
    for (int32_t f = 0; f <= 20; ++f)
      sc.Pose(cam, f, Vector(0, 0, 1), roll ? Vector(0, 90 * kDeg, (f - 10.0) * kDeg) : Vector(0, (80.0 + f) * kDeg, 0));
    TempDir dir;
    const std::string out = dir.File("p.fbx");
    const std::string opts = "$1;B$" + std::to_string(order) + ";R";
    ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), opts.c_str()), 1);
    ReadBack rb(out);
    ASSERT_TRUE(rb.ok);
    FbxNode* node = rb.Node("Cam");
    // The channel that turns: the one whose keys span the most.
    FbxAnimCurve* ry = nullptr;
    double widest = -1;
    for (const char* ch : {"X", "Y", "Z"}) {
      FbxAnimCurve* c = CurveOf(node->LclRotation, ch);
      ASSERT_NE(c, nullptr);
      const double span = std::fabs(c->KeyGetValue(20) - c->KeyGetValue(0));
      if (span > widest) widest = span, ry = c;
    }
    ASSERT_EQ(ry->KeyGetCount(), 21);
    // One axis alone: its angle runs over 20 degrees in 1-degree steps.
    EXPECT_NEAR(std::fabs(ry->KeyGetValue(20) - ry->KeyGetValue(0)), 20.0, 1e-3) << order;
    // The keys pass through 180 degrees (the turn's middle) without wrapping.
    EXPECT_NEAR(std::fabs(ry->KeyGetValue(10)), 180.0, 1e-3) << order;
    // A continuous curve runs between 170 and 190 degrees, in either direction and with either
    // sign, so one end lies past 180. A wrapped one would have both ends at 170.
    EXPECT_GT(std::max(std::fabs(ry->KeyGetValue(0)), std::fabs(ry->KeyGetValue(20))), 180.0) << order;
    for (int k = 1; k <= 20; ++k)
      EXPECT_NEAR(std::fabs(ry->KeyGetValue(k) - ry->KeyGetValue(k - 1)), 1.0, 1e-3) << order << " " << k;
  }
}

TEST(FbxSceneExport, StaticAndPanningCameras) {
  struct Case {
    const char* what;
    double move, pan;
    bool translation, rotation;
  };
  const Case cases[] = {{"static", 0, 0, false, false}, {"pan only", 0, 0.02, false, true},
                        {"travel only", 0.5, 0, true, false}, {"both", 0.5, 0.02, true, true}};
  for (const Case& c : cases) {
    Scene sc;
    const int32_t shot = sc.Shot(25, 0, 19);
    const int32_t cam = sc.Object(shot, "Cam");
    sc.Active(cam);
    for (int32_t f = 0; f <= 19; ++f) {
      sc.Pose(cam, f, Vector(3 + c.move * f, 4, 5), Vector(1.3, 0.4 + c.pan * f, 0.1));
      sc.Fov(cam, f, 60 * kDeg);
    }
    TempDir dir;
    const std::string out = dir.File("s.fbx");
    ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), "$1;B"), 1);
    ReadBack rb(out);
    ASSERT_TRUE(rb.ok);
    FbxNode* node = rb.Node("Cam");
    ASSERT_NE(node, nullptr);
    // Presence is checked on the X channel alone, and in both directions: a curve where nothing
    // moves fails as much as a missing one.
    EXPECT_EQ(CurveOf(node->LclTranslation, "X") != nullptr, c.translation) << c.what;
    EXPECT_EQ(CurveOf(node->LclRotation, "X") != nullptr, c.rotation) << c.what;
    EXPECT_EQ(CurveOf(node->GetCamera()->FieldOfView, nullptr), nullptr) << c.what;  // constant field of view
    // The static value is the first frame's.
    const Transform want = C0() * ToInternal() * sc.PoseOf(cam, 0) * ToExport();
    // Read from the property itself, not through a curve, hence the tight 1e-12. A moving camera
    // must carry the value of frame 0 here as well.
    const FbxDouble3 t = node->LclTranslation.GetDouble3();
    EXPECT_NEAR(t[0], want.m[3][0], 1e-12) << c.what;
    EXPECT_NEAR(t[1], want.m[3][1], 1e-12) << c.what;
    EXPECT_NEAR(t[2], want.m[3][2], 1e-12) << c.what;
  }
}

// Lens values and their curves: horizontal and vertical field of view, focal
// length, none; constant and zooming; a frame with no finite field of view.
TEST(FbxSceneExport, LensValuesAndCurves) {
  struct Case {
    const char* options;
    double zoomDeg;  // over the shot
    const char* property;  // null: no lens value written
    int keys;  // -1: no curve
  };
  // No letter gives the horizontal field of view, f the vertical, ff the focal length and fff
  // nothing. Zooms of 0.0005 and 0.002 degrees over the shot lie on either side of the limit below
  // which the lens counts as constant. Option r asks for a fixed lens, so even the 10-degree zoom
  // leaves no curve.
  const Case cases[] = {
      {"", 10, "FieldOfView", 29},   {"f", 10, "FieldOfView", 29}, {"ff", 10, "FocalLength", 29},
      {"fff", 10, nullptr, -1},      {"", 0.0005, "FieldOfView", -1}, {"", 0.002, "FieldOfView", 29},
      {"ff", 0, "FocalLength", -1},  {"$1024;r", 10, "FieldOfView", -1},
  };
  const double aspect = 16.0 / 9.0, plate = 36.0;
  for (const Case& c : cases) {
    Scene sc;
    const int32_t shot = sc.Shot(24, 0, 29, "", aspect);
    // Squeeze 1 and pads of 0 make the film width equal to the plate, 36, so the expected values
    // below can use plate directly.
    sc.s.Edit([&] {
      sc.doc.SetDouble(plate, A_SHOT, shot, SHOT_PLATEW);
      sc.doc.SetDouble(1.0, A_SHOT, shot, SHOT_SQEZ);
      sc.doc.SetDouble(0.0, A_SHOT, shot, SHOT_PREPADL);
      sc.doc.SetDouble(0.0, A_SHOT, shot, SHOT_PREPADR);
    });
    const int32_t cam = sc.Object(shot, "Cam");
    sc.Active(cam);
    auto fovAt = [&](int32_t f) { return (60.0 + c.zoomDeg * f / 29.0) * kDeg; };
    for (int32_t f = 0; f <= 29; ++f) {
      sc.Pose(cam, f, Vector(0, 0, 0), Vector(1.4, 0, 0));
      sc.Fov(cam, f, f == 7 && c.zoomDeg > 1 ? std::nan("") : fovAt(f));
    }
    TempDir dir;
    const std::string out = dir.File("l.fbx");
    const std::string opts = std::string("$1;B") + c.options;
    ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), opts.c_str()), 1) << c.options;
    ReadBack rb(out);
    ASSERT_TRUE(rb.ok);
    FbxCamera* cam2 = rb.Node("Cam")->GetCamera();
    ASSERT_NE(cam2, nullptr);
    // With option r the view is 90 degrees and 1024 wide, whatever the solved lens says; otherwise
    // the width is 1920.
    const bool face = std::string(c.options) == "$1024;r";
    EXPECT_DOUBLE_EQ(cam2->AspectWidth.GetDouble(), face ? 1024 : 1920) << c.options;
    // Plate sizes are in millimetres and FBX apertures in inches: 36 / 25.4 = 1.417 wide, and
    // 20.25 / 25.4 = 0.797 high at 16:9.
    EXPECT_DOUBLE_EQ(cam2->GetApertureWidth(), plate / 25.4) << c.options;
    EXPECT_DOUBLE_EQ(cam2->GetApertureHeight(), plate / (aspect * 25.4)) << c.options;
    // What a key should hold for a solved horizontal field of view: at 60 degrees, 18 / tan 30 =
    // 31.18 as a focal length, about 35.98 as a vertical field of view, or 60 as it stands.
    auto value = [&](double fov) {
      if (std::string(c.property) == "FocalLength") return plate / 2 / std::tan(fov / 2);
      if (std::string(c.options) == "f") return 2 * std::atan(std::tan(fov / 2) / aspect) / kDeg;
      return fov / kDeg;
    };
    // Leaves the row before c.property is turned into a string, which must not be done with a null
    // pointer.
    if (!c.property) {
      EXPECT_EQ(CurveOf(cam2->FieldOfView, nullptr), nullptr);
      EXPECT_EQ(CurveOf(cam2->FocalLength, nullptr), nullptr);
      continue;
    }
    FbxProperty& p = std::string(c.property) == "FocalLength" ? cam2->FocalLength : cam2->FieldOfView;
    EXPECT_NEAR(p.GetDouble(), face ? 90.0 : value(fovAt(0)), 1e-9) << c.options;
    // The static focal length agrees with the field of view for readers of either.
    EXPECT_NEAR(cam2->FocalLength.GetDouble(), plate / 2 / std::tan((face ? 90 * kDeg : fovAt(0)) / 2), 1e-9)
        << c.options;
    FbxAnimCurve* curve = CurveOf(p, nullptr);
    if (c.keys < 0) {
      EXPECT_EQ(curve, nullptr) << c.options;
      continue;
    }
    ASSERT_NE(curve, nullptr) << c.options;
    // Of 30 frames the wide zooms lose frame 7, whose field of view is not a number; the
    // 0.002-degree zoom has a finite value at each frame and keeps all 30.
    const int expectKeys = c.zoomDeg > 1 ? 29 : 30;
    ASSERT_EQ(curve->KeyGetCount(), expectKeys) << c.options;
    for (int k = 0; k < curve->KeyGetCount(); ++k) {
      // After the gap key k is no longer frame k, so the frame is taken from the key's time: key 7
      // stands at frame 8.
      const int f = int(curve->KeyGetTime(k).GetFrameCount(FbxTime::eFrames24));
      EXPECT_FALSE(f == 7 && c.zoomDeg > 1);
      EXPECT_NEAR(curve->KeyGetValue(k), value(fovAt(f)), 1e-4 * std::fabs(value(fovAt(f)))) << c.options << " " << f;
    }
  }
  // 60 degrees across a 16:9 plate is about 35.98 degrees vertically.
  EXPECT_NEAR(2 * std::atan(std::tan(30 * kDeg) / aspect) / kDeg, 35.98, 0.005);
}

// Beside the field of view that a setting animates, the focal length is keyed
// at every frame: half the film width (the padded, squeezed plate, as written
// in "FilmWidth") over the tangent of half the solved horizontal field of view.
// The field-of-view curves stay as each setting writes them.
TEST(FbxSceneExport, FocalLengthCurveBesideEveryFieldOfView) {
  struct Case {
    const char* options;
    double plate, squeeze, padL, padR;
    int fovCurve;  // 0 horizontal degrees, 1 vertical degrees, -1 none
    bool focal;    // a focal-length curve
  };
  // The plain rows have a film width of 36. The padded ones have 1.15 x 24.89 x 1.25 = 35.78, so a
  // focal length worked out from the bare plate would miss by far more than the tolerance.
  const Case cases[] = {
      {"", 36, 1, 0, 0, 0, true},           {"f", 36, 1, 0, 0, 1, true},
      {"ff", 36, 1, 0, 0, -1, true},        {"", 24.89, 1.25, 0.1, 0.05, 0, true},
      {"f", 24.89, 1.25, 0.1, 0.05, 1, true}, {"ff", 24.89, 1.25, 0.1, 0.05, -1, true},
      {"fff", 36, 1, 0, 0, -1, false},      {"$1024;r", 36, 1, 0, 0, -1, false},
  };
  const double aspect = 16.0 / 9.0;
  auto fovAt = [](int32_t f) { return (35.0 + 0.75 * f) * kDeg; };
  for (const Case& c : cases) {
    const std::string at = std::string(c.options) + " plate " + std::to_string(c.plate);
    Scene sc;
    const int32_t shot = sc.Shot(24, 0, 29, "", aspect);
    sc.s.Edit([&] {
      sc.doc.SetDouble(c.plate, A_SHOT, shot, SHOT_PLATEW);
      sc.doc.SetDouble(c.squeeze, A_SHOT, shot, SHOT_SQEZ);
      sc.doc.SetDouble(c.padL, A_SHOT, shot, SHOT_PREPADL);
      sc.doc.SetDouble(c.padR, A_SHOT, shot, SHOT_PREPADR);
    });
    const int32_t cam = sc.Object(shot, "Cam");
    sc.Active(cam);
    for (int32_t f = 0; f <= 29; ++f) {
      sc.Pose(cam, f, Vector(0, 0, 0), Vector(1.4, 0, 0));
      sc.Fov(cam, f, fovAt(f));
    }
    TempDir dir;
    const std::string out = dir.File("z.fbx");
    ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), (std::string("$1;B") + c.options).c_str()), 1) << at;
    ReadBack rb(out);
    ASSERT_TRUE(rb.ok) << at;
    FbxCamera* cam2 = rb.Node("Cam")->GetCamera();
    ASSERT_NE(cam2, nullptr) << at;
    const double film = (1 + c.padL + c.padR) * c.plate * c.squeeze;
    EXPECT_NEAR(cam2->GetApertureWidth() * 25.4, film, 1e-9 * film) << at;
    auto focal = [&](double fov) { return film / 2 / std::tan(fov / 2); };
    // An ASSERT in this lambda leaves the lambda alone, so a missing focal-length curve is
    // reported and the field-of-view checks still run.
    auto keysOf = [&](FbxAnimCurve* curve, auto value, const char* what) {
      ASSERT_NE(curve, nullptr) << at << " " << what;
      ASSERT_EQ(curve->KeyGetCount(), 30) << at << " " << what;
      for (int k = 0; k < 30; ++k) {
        EXPECT_EQ(curve->KeyGetTime(k).GetFrameCount(FbxTime::eFrames24), k) << at << " " << what;
        const double want = value(fovAt(k));
        EXPECT_NEAR(curve->KeyGetValue(k), want, 1e-6 * want) << at << " " << what << " frame " << k;
      }
    };
    if (c.focal) {
      keysOf(CurveOf(cam2->FocalLength, nullptr), focal, "FocalLength");
      // The value outside the curve is that of frame 0: 57.09 for a film width of 36 and 35
      // degrees.
      EXPECT_NEAR(cam2->FocalLength.GetDouble(), focal(fovAt(0)), 1e-9 * focal(fovAt(0))) << at;
    } else {
      EXPECT_EQ(CurveOf(cam2->FocalLength, nullptr), nullptr) << at;
    }
    if (c.fovCurve == 0) keysOf(CurveOf(cam2->FieldOfView, nullptr), [](double v) { return v / kDeg; }, "FieldOfView");
    if (c.fovCurve == 1)
      keysOf(CurveOf(cam2->FieldOfView, nullptr),
             [&](double v) { return 2 * std::atan(std::tan(v / 2) / aspect) / kDeg; }, "FieldOfView");
    if (c.fovCurve < 0) EXPECT_EQ(CurveOf(cam2->FieldOfView, nullptr), nullptr) << at;
  }
}

}  // namespace

namespace {

using namespace exporttest;

FbxAnimCurve* FirstCurve(const FbxProperty& p, const char* channel) {
  if (!p.IsValid() || !p.Data()) return nullptr;
  for (FbxAnimCurveNode* n : p.Data()->curveNodes)
    for (auto& c : n->channels)
      if (!channel || c.name == channel) return c.curve;
  return nullptr;
}

// Non-finite poses and fields of view outside (0, 180 degrees) never reach the file.
// The pads widen the exported aperture: (1 + left + right) x plate x squeeze.
// Scenes of older releases hold them as integers or not at all (read as 0);
// a shot without images exports as any other.
TEST(FbxSceneExport, ApertureFromPadsOfEveryStoredForm) {
  enum Form { kMissing, kInt, kDouble };
  const struct {
    const char* what;
    Form form;
    double left, right;
  } cases[] = {
      {"as a new shot writes them", kDouble, 0, 0}, {"missing", kMissing, 0, 0}, {"integers 0", kInt, 0, 0},
      {"integers 1", kInt, 1, 1},                   {"numbers", kDouble, 0.1, 0.05},
  };
  // Without pads the film width is 36 x 1.25 = 45; integer pads of 1 make it 3 x 45 = 135, and 0.1
  // with 0.05 makes it 51.75. Each is then divided by 25.4 for the aperture in inches.
  const double aspect = 16.0 / 9.0, plate = 36.0, squeeze = 1.25;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scene sc;
    const int32_t shot = sc.Shot(24, 0, 4, "", aspect);
    sc.s.Edit([&] {
      sc.doc.SetDouble(plate, A_SHOT, shot, SHOT_PLATEW);
      sc.doc.SetDouble(squeeze, A_SHOT, shot, SHOT_SQEZ);
      // Goes over the run of pad attributes, which relies on their numbers being consecutive;
      // those that are neither left nor right get 0 in the chosen form.
      for (int32_t a = SHOT_PREPADL; a <= SHOT_PREPADB; ++a) {
        const double v = a == SHOT_PREPADL ? c.left : a == SHOT_PREPADR ? c.right : 0.0;
        // The null node comes first to take away what the new shot wrote, so that kMissing ends
        // with no value and the other forms store theirs afresh.
        sc.doc.PutNode(nullptr, A_SHOT, shot, a);
        if (c.form == kInt)
          sc.doc.SetInt(static_cast<int32_t>(v), A_SHOT, shot, a);
        else if (c.form == kDouble)
          sc.doc.SetDouble(v, A_SHOT, shot, a);
      }
    });
    const int32_t cam = sc.Object(shot, "Cam");
    sc.Active(cam);
    for (int32_t f = 0; f <= 4; ++f) {
      sc.Pose(cam, f, Vector(0, 0, 0), Vector(1.4, 0, 0));
      sc.Fov(cam, f, 60 * kDeg);
    }
    TempDir dir;
    const std::string out = dir.File("pads.fbx");
    std::string why;
    ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), "$1;B", &why), 1) << why;
    ReadBack rb(out);
    ASSERT_TRUE(rb.ok);
    FbxCamera* cam2 = rb.Node("Cam")->GetCamera();
    ASSERT_NE(cam2, nullptr);
    EXPECT_NEAR(cam2->GetApertureWidth(), (1 + c.left + c.right) * plate * squeeze / 25.4, 1e-12);
  }
}

// The scene the fuzzing found, whose shot of 12 images claimed frames up to
// two billion: opened, its range ends at frame 11, and both exports write its
// twelve frames and return.
TEST(FbxSceneExport, FoundSceneWithAHugeShotEndExportsItsFrames) {
  ScopedPrefs prefs;
  ScriptedUi ui;
  TempDir dir;
  // UserFolder is a plain pointer, so user must stay alive for as long as it is set. Pointing it
  // at the temporary folder keeps files written there out of the real one.
  const std::string user = dir.Path() + "/";
  const char* savedUser = UserFolder;
  UserFolder = user.c_str();
  {
    // The inner block ends the scene's life before UserFolder gets its old value back.
    Scene sc;
    ASSERT_EQ(OpenScene(sc.doc, (SourceDir() + "/tests/fuzz/regress/scenetab/scene_shotend_2e9.zvj").c_str(), false), 1);
    // Twelve images counted from 0 end at frame 11, so the range was already cut while opening,
    // before either export runs.
    ASSERT_EQ(sc.doc.GetInt(A_SHOT, 0, SHOT_END), 11);
    const std::string fbx = dir.File("found.fbx"), abc = dir.File("found.abc");
    std::string why;
    ASSERT_EQ(ExportFBX(sc.doc, fbx.c_str(), "$1;B", &why), 1) << why;
    ASSERT_EQ(ExportABC(sc.doc, abc.c_str(), "", &why), 1) << why;
    // A dozen frames of a few objects: far below a megabyte each.
    for (const std::string& f : {fbx, abc}) {
      std::error_code ec;
      const auto size = std::filesystem::file_size(f, ec);
      ASSERT_FALSE(ec) << f;
      EXPECT_LT(size, 1u << 20) << f;
    }
  }
  UserFolder = savedUser;
}

TEST(FbxSceneExport, NonFiniteSamplesAreNotKeyed) {
  Scene sc;
  const int32_t shot = sc.Shot(24, 0, 9);
  const int32_t cam = sc.Object(shot, "Cam");
  sc.Active(cam);
  for (int32_t f = 0; f <= 9; ++f) {
    sc.Pose(cam, f, Vector(f == 3 ? std::nan("") : 0.5 * f, 1, 2), Vector(1.2, 0.1 * f, 0));
    // 200 degrees, infinity and 0 are each out of range for a lens, which leaves 7 of the 10
    // frames with a key.
    const double fov = f == 5 ? 200 * kDeg : f == 6 ? INFINITY : f == 7 ? 0.0 : (40.0 + f) * kDeg;
    sc.Fov(cam, f, fov);
  }
  TempDir dir;
  const std::string out = dir.File("n.fbx");
  ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), "$1;B"), 1);
  ReadBack rb(out);
  ASSERT_TRUE(rb.ok);
  FbxNode* node = rb.Node("Cam");
  // One NaN in x costs frame 3 its key on all six channels, though the rest of its pose is finite,
  // so position and rotation keep 9 keys each.
  for (const char* ch : {"X", "Y", "Z"}) {
    FbxAnimCurve* t = FirstCurve(node->LclTranslation, ch);
    FbxAnimCurve* r = FirstCurve(node->LclRotation, ch);
    ASSERT_TRUE(t && r);
    EXPECT_EQ(t->KeyGetCount(), 9) << ch;
    EXPECT_EQ(r->KeyGetCount(), 9) << ch;
    for (int k = 0; k < t->KeyGetCount(); ++k) EXPECT_TRUE(std::isfinite(t->KeyGetValue(k)));
  }
  FbxAnimCurve* fov = FirstCurve(node->GetCamera()->FieldOfView, nullptr);
  ASSERT_NE(fov, nullptr);
  EXPECT_EQ(fov->KeyGetCount(), 7);
  for (int k = 0; k < fov->KeyGetCount(); ++k) {
    const int f = int(fov->KeyGetTime(k).GetFrameCount(FbxTime::eFrames24));
    // Frames 5, 6 and 7 must have no key, and the neighbours keep their own values, 44 at frame 4
    // and 48 at frame 8.
    EXPECT_TRUE(f < 5 || f > 7) << f;
    EXPECT_NEAR(fov->KeyGetValue(k), 40.0 + f, 1e-4);
  }
}

// A DXF format description keeps the internal axes; cameras still get C0.
TEST(FbxSceneExport, DxfDescriptionKeepsInternalAxes) {
  Scene sc;
  const int32_t shot = sc.Shot(24, 0, 4);
  const int32_t cam = sc.Object(shot, "Cam");
  sc.Active(cam);
  for (int32_t f = 0; f <= 4; ++f) sc.Pose(cam, f, Vector(1, 2 + f, 3), Vector(1.0, 0.2, 0.1 * f));
  TempDir dir;
  const std::string out = dir.File("d.fbx");
  ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), "$AutoCAD DXF (*.dxf);F$1;B"), 1);  // no such writer: native format
  ReadBack rb(out);
  ASSERT_TRUE(rb.ok);
  FbxNode* node = rb.Node("Cam");
  for (int32_t f = 0; f <= 4; ++f) {
    FbxTime t;
    t.SetFrame(f, FbxTime::eFrames24);
    // Neither ToInternal nor ToExport takes part, unlike in the other camera checks: the
    // correction goes straight onto the pose.
    const Transform want = C0() * sc.PoseOf(cam, f);
    const Transform got = FromFbx(node->EvaluateGlobalTransform(t));
    EXPECT_LT(OriginGap(got, want), 1e-5) << f;
    EXPECT_LT(AngleBetween(got, want), 1e-4) << f;
  }
}

// The file version's year decides the time-code definition; a password of one
// export does not carry over to the next.
TEST(FbxSceneExport, VersionYearAndPassword) {
  struct Case {
    const char* options;
    int timeCode;   // after the export, from 127
    bool password;  // protection enabled
    int32_t result;  // our writer refuses password-protected files
  };
  // Versions of 2014 and 2019 leave the definition at 127, and 2020 sets 0. No version at all
  // gives 0 as well, while one without a year gives 127. The row after the password repeats its
  // version without one and must succeed.
  const Case cases[] = {{"$FBX201400;V", 127, false, 1}, {"$FBX202000;V", 0, false, 1}, {"", 0, false, 1},
                        {"$FBX201900;V$secret;P", 127, true, 0}, {"$FBX201900;V", 127, false, 1},
                        {"$FBX;V", 127, false, 1}};
  for (const Case& c : cases) {
    Scene sc;
    sc.Active(sc.Object(sc.Shot(24, 0, 2), "Cam"));
    // Set before each export, because an earlier row may have left 0 behind.
    FbxTime::SetTimeCodeDefinition(127);
    TempDir dir;
    const std::string out = dir.File("v.fbx");
    ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), c.options), c.result) << c.options;
    if (c.result) EXPECT_EQ(FbxTime::GetTimeCodeDefinition(), c.timeCode) << c.options;
    // The manager is shared by the whole process, so this reaches the settings that the export
    // just used.
    FbxIOSettings* ios = FbxManager::Create()->GetIOSettings();
    ASSERT_NE(ios, nullptr);
    EXPECT_STREQ(ios->GetName(), "IOSRoot");
    // The default passed in is the opposite of the answer expected, so a property that isn't there
    // fails the check instead of passing by luck.
    EXPECT_EQ(ios->GetBoolProp("Export|AdvOptGrp|Fbx|Password_Enable", !c.password), c.password) << c.options;
  }
  // The definition is process-wide, so it is put back for the tests that follow.
  FbxTime::SetTimeCodeDefinition(127);
}

// A camera with OBJ_EXPORTABLE 0 gets no node.
TEST(FbxSceneExport, UnexportableCameraHasNoNode) {
  Scene sc;
  const int32_t shot = sc.Shot(24, 0, 2);
  // Both cameras sit in one shot at the same rate, so the rate can't be what keeps Hidden out.
  const int32_t a = sc.Object(shot, "Kept");
  const int32_t b = sc.Object(shot, "Hidden");
  sc.s.Edit([&] { sc.doc.SetInt(0, A_OBJECT, b, OBJ_EXPORTABLE); });
  sc.Active(a);
  TempDir dir;
  const std::string out = dir.File("e.fbx");
  ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), ""), 1);
  ReadBack rb(out);
  ASSERT_TRUE(rb.ok);
  EXPECT_NE(rb.Node("Kept"), nullptr);
  EXPECT_EQ(rb.Node("Hidden"), nullptr);
}

// An export to a folder that does not exist fails without a file.
TEST(FbxSceneExport, UnwritablePathFails) {
  Scene sc;
  sc.Active(sc.Object(sc.Shot(24, 0, 2), "Cam"));
  EXPECT_EQ(ExportFBX(sc.doc, "/nonexistent/zv/out.fbx", ""), 0);
}

}  // namespace

namespace {

using namespace exporttest;

// A stand-in object writer: a null node named as the object with its transform.
void NullObject(FbxExportJob& job, int32_t o, FbxNode* parent) {
  Str name;
  job.document->GetString(name, A_OBJECT, o, OBJ_NAME);
  FbxNode* node = FbxNode::Create(job.scene, name.Text());
  node->SetNodeAttribute(FbxNull::Create(job.scene, name.Text()));
  parent->AddChild(node);
  job.objectNodes[size_t(o)] = node;
  FbxExportXformCurves(job, o, node);
}

// A stand-in object writer for one scope; the program's own comes back after it.
struct ObjectWriterScope {
  // Initialised before the constructor's body runs, so it saves the writer that was set before
  // NullObject replaces it.
  decltype(FbxExportWriters::object) previous = FbxWriters().object;
  ObjectWriterScope() { FbxWriters().object = NullObject; }
  // Also runs when an ASSERT returns early, so later tests don't meet NullObject.
  ~ObjectWriterScope() { FbxWriters().object = previous; }
};

// Objects follow their camera; a geometric-hierarchy child moves under its
// parent's node and keeps its world pose through the relative transform; a
// child whose parent is not exported stays under the root.
TEST(FbxSceneExport, HierarchyChildrenKeepTheirWorldPose) {
  ObjectWriterScope writer;
  Scene sc;
  const int32_t s24 = sc.Shot(24, 0, 9), s25 = sc.Shot(25, 0, 9);
  const int32_t cam = sc.Object(s24, "Cam");
  // The rows are made in the order in which the root should list them. Other and Cam25 belong to
  // the shot at 25, which is left out while the active camera runs at 24.
  const int32_t parent = sc.Object(s24, "Parent", cam);
  const int32_t child = sc.Object(s24, "Child", cam);
  const int32_t cam25 = sc.Object(s25, "Cam25");
  const int32_t other = sc.Object(s25, "Other", cam25);
  const int32_t orphan = sc.Object(s24, "Orphan", cam);
  sc.Active(cam);
  for (int32_t f = 0; f <= 9; ++f) {
    sc.Pose(cam, f, Vector(0, -5, 1), Vector(1.5, 0, 0));
    sc.Pose(cam25, f, Vector(0, -5, 1), Vector(1.5, 0, 0));
    sc.Pose(parent, f, Vector(0.2 * f, 1, 0), Vector(0, 0, 0.1 * f));
    // The child's offset from its parent changes too: it climbs 0.3 a frame and tilts by 0.05, so
    // a fixed relative transform would not reproduce its path.
    sc.Pose(child, f, Vector(0.2 * f + 1, 1.5, 0.3 * f), Vector(0.05 * f, 0, 0.1 * f));
    sc.Pose(other, f, Vector(1, 1, 1), Vector(0, 0, 0.2 * f));
    sc.Pose(orphan, f, Vector(2, 0.1 * f, 0), Vector(0, 0.1 * f, 0));
  }
  // Both links are made by RUID. Child gets a parent that is exported, Orphan one whose camera is
  // in the other shot.
  sc.s.Edit([&] {
    sc.doc.SetLongId(sc.doc.GetLongId(A_OBJECT, parent, OBJ_RUID), A_OBJECT, child, OBJ_PARENTRUID);
    sc.doc.SetLongId(sc.doc.GetLongId(A_OBJECT, other, OBJ_RUID), A_OBJECT, orphan, OBJ_PARENTRUID);
  });
  TempDir dir;
  const std::string out = dir.File("h.fbx");
  ASSERT_EQ(ExportFBX(sc.doc, out.c_str(), "$1;B"), 1);
  ReadBack rb(out);
  ASSERT_TRUE(rb.ok);
  FbxNode* root = rb.scene->GetRootNode();
  ASSERT_NE(rb.Node("Child"), nullptr);
  EXPECT_EQ(rb.Node("Child")->GetParent(), rb.Node("Parent"));
  ASSERT_NE(rb.Node("Orphan"), nullptr);
  EXPECT_EQ(rb.Node("Orphan")->GetParent(), root);  // its parent's camera runs at 25
  EXPECT_EQ(rb.Node("Other"), nullptr);
  EXPECT_EQ(rb.Node("Cam25"), nullptr);
  ASSERT_EQ(root->GetChildCount(), 3);
  EXPECT_STREQ(root->GetChild(0)->GetName(), "Cam");
  EXPECT_STREQ(root->GetChild(1)->GetName(), "Parent");
  EXPECT_STREQ(root->GetChild(2)->GetName(), "Orphan");
  for (int32_t f = 0; f <= 9; ++f) {
    FbxTime t;
    t.SetFrame(f, FbxTime::eFrames24);
    for (int32_t o : {parent, child, orphan}) {
      Str name;
      sc.doc.GetString(name, A_OBJECT, o, OBJ_NAME);
      // Objects take no camera correction, so C0 is absent here. For Child the global transform
      // combines its own relative curves with Parent's, and it must come back as the solved world
      // pose.
      const Transform want = ToInternal() * sc.PoseOf(o, f) * ToExport();
      const Transform got = FromFbx(rb.Node(name.Text())->EvaluateGlobalTransform(t));
      EXPECT_LT(OriginGap(got, want), 1e-5) << name.Text() << " " << f;
      EXPECT_LT(AngleBetween(got, want), 1e-4) << name.Text() << " " << f;
    }
  }
}

}  // namespace
