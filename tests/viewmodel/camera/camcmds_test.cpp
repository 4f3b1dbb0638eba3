// The camera view's command states and oracle, its value buttons' texts,
// the checkline-type command with its length question, the zoom presets, the
// near clip and the eyedropper (against numpy's weighted mean).
#include "viewmodel/camera/camcmds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <cstdio>
#include <sstream>

#include "commands/cmdids.h"
#include "imaging/image.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/scnattr.h"
#include "scenedb/rowattr.h"
#include "scenedb/schema.h"
#include "support/tempdir.h"
#include "support/trkscene.h"
#include "viewmodel/base/thing.h"
#include "viewmodel/base/uistate.h"

namespace {

// The system interpreter, where numpy is installed.
std::string RunNumpy(const std::string& script, const std::string& args, int* status) {
  // The script goes into a directory owned by this call. The child is waited for with pclose
  // before the function returns, so the file stays in place while python reads it.
  TempDir dir;
  const std::string path = dir.File("script.py");
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);
  }
  std::string out;
  // Only the script path is quoted. args is pasted in as it is and split by the shell, so a
  // caller's arguments must not hold spaces or shell characters.
  FILE* p = popen(("/usr/bin/python3 '" + path + "' " + args).c_str(), "r");
  // The comma expression sets the status first and then returns the still empty output, so a
  // failed popen reads as status -1 with no text.
  if (!p) return *status = -1, out;
  // The pipe is drained to its end before pclose. A child that still had output to write could
  // otherwise block while this side waits for it to exit. The status is the raw wait status, where
  // 0 means a normal exit with code 0.
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

// Each row is checked three times: off from the base state, on after its setter, and on again
// through CamViewOracle, which must leave colour and alpha as they were.
TEST(CamCommandState, EveryCommandOfTheTable) {
  SceneDoc doc;
  CamCmdView v;
  v.doc = &doc;
  // Three bars, the middle one hidden. They answer to IDM_MOVBAR_FIRST + 0, + 1 and + 2, and + 3
  // is the first id past them.
  v.barVisible = {1, 0, 1};
  struct Case {
    int32_t id;
    std::function<void()> on;  // makes the state 1 from the base below
  };
  // The base has to leave the tested commands off, so it is not all zeros: lasso_meshes is 1
  // because IDM_EDIT_LASSOTRACKER is on at 0, rectangular_lasso is 1 because IDM_EDIT_POLYGON is
  // on at 0, and channel is 1 because the channel rows use 0, 2, 3, 4 and 5.
  auto base = [&] {
    UiState(doc).view_flags = 0, UiState(doc).taffy_flags = 0;
    UiState(doc).panToFollow = 0, UiState(doc).should_lock = 0, UiState(doc).rectangular_lasso = 1, UiState(doc).lasso_meshes = 1;
    v.channel = 1, v.rotoView = 0;
  };
  // A setter assigns the whole field instead of or-ing a bit in, so the command is shown to react
  // to that one value alone. The lambdas capture by reference and change the same doc and v that
  // the loop queries.
  const Case cases[] = {
      {IDM_VIEW_SHOWSEL, [&] { UiState(doc).view_flags = 0x1; }},
      {IDM_VIEW_SOLID, [&] { UiState(doc).view_flags = 0x10; }},
      {IDM_VIEW_TRACKERS, [&] { UiState(doc).view_flags = 0x20; }},
      {IDM_VIEW_TRAILS, [&] { UiState(doc).view_flags = 0x100; }},
      {IDM_VIEW_IMAGE, [&] { UiState(doc).view_flags = 0x200; }},
      {IDM_VIEW_ONLYTHIS, [&] { UiState(doc).view_flags = 0x400; }},
      {IDM_VIEW_SHOWPTS, [&] { UiState(doc).view_flags = 0x4; }},
      {IDM_VIEW_LENSGRID, [&] { UiState(doc).view_flags = 0x10000; }},
      {IDM_VIEW_OUTLSOLID, [&] { UiState(doc).view_flags = 0x100000; }},
      {IDM_VIEW_TOON, [&] { UiState(doc).view_flags = 0x200000; }},
      {IDM_VIEW_SPLINES, [&] { UiState(doc).view_flags = 0x800000; }},
      {IDM_VIEW_RADAR, [&] { UiState(doc).taffy_flags = 0x200; }},
      {IDM_VIEW_ONLYSELECTED, [&] { UiState(doc).taffy_flags = 0x800; }},
      {IDM_VIEW_XHAIRS, [&] { UiState(doc).taffy_flags = 0x2000; }},
      {IDM_VIEW_ONLYVIS3D, [&] { UiState(doc).taffy_flags = 0x4000; }},
      {IDM_TRACK_PAN2FOLLOW, [&] { UiState(doc).panToFollow = 1; }},
      {IDM_TRACK_PAN2FOLLOW3D, [&] { UiState(doc).panToFollow = 2; }},
      {IDM_VPT_LOCKSEL, [&] { UiState(doc).should_lock = 1; }},
      {IDM_EDIT_POLYGON, [&] { UiState(doc).rectangular_lasso = 0; }},
      {IDM_EDIT_RECTANGLE, [&] { UiState(doc).rectangular_lasso = 3; }},
      {IDM_EDIT_LASSOTRACKER, [&] { UiState(doc).lasso_meshes = 0; }},
      {IDM_EDIT_LASSOMESH, [&] { UiState(doc).lasso_meshes = 1; }},
      {IDM_CAM_VIEW_RGB, [&] { v.channel = 0; }},
      {IDM_CAM_VIEW_R, [&] { v.channel = 2; }},
      {IDM_CAM_VIEW_G, [&] { v.channel = 3; }},
      {IDM_CAM_VIEW_B, [&] { v.channel = 4; }},
      {IDM_CAM_VIEW_A, [&] { v.channel = 5; }},
      {IDM_CAM_VIEW_ROTO, [&] { v.rotoView = 1; }},
  };
  for (const Case& c : cases) {
    // Setters leave their value behind, so the base is restored before each row.
    base();
    // A flag of another command never turns this one on.
    if (c.id == IDM_EDIT_RECTANGLE || c.id == IDM_EDIT_LASSOMESH) UiState(doc).rectangular_lasso = 0, UiState(doc).lasso_meshes = 0;
    // 7 is neither off nor on, so a call that returned 1 without writing the state would fail the
    // next check.
    uint32_t state = 7;
    ASSERT_EQ(CamCommandState(v, c.id, state), 1) << c.id;
    EXPECT_EQ(state, 0u) << c.id;
    c.on();
    ASSERT_EQ(CamCommandState(v, c.id, state), 1) << c.id;
    EXPECT_EQ(state, 1u) << c.id;
    // Through the oracle: the state bit only.
    CamViewOracle oracle(v);
    // Start values that no state query would produce, to show that the oracle writes the state and
    // neither of the other two outputs.
    uint32_t colour = 0x123, s2 = 9;
    float alpha = 0.25f;
    EXPECT_EQ(oracle.Query(c.id, s2, colour, alpha), 1) << c.id;
    EXPECT_EQ(s2, 1u);
    EXPECT_EQ(colour, 0x123u);
    EXPECT_EQ(alpha, 0.25f);
  }
  // The bars' entries, by created order; ids past them are not the view's.
  uint32_t state = 9;
  EXPECT_EQ(CamCommandState(v, IDM_MOVBAR_FIRST, state), 1);
  EXPECT_EQ(state, 1u);
  EXPECT_EQ(CamCommandState(v, IDM_MOVBAR_FIRST + 1, state), 1);
  EXPECT_EQ(state, 0u);
  // A refused id returns 0 and must not write the state. The 9 set here has to survive both calls.
  state = 9;
  EXPECT_EQ(CamCommandState(v, IDM_MOVBAR_FIRST + 3, state), 0);
  EXPECT_EQ(CamCommandState(v, IDM_FILE_NEW, state), 0);
  EXPECT_EQ(state, 9u);
}

TEST(CamButtonTexts, ValuesOrNames) {
  EXPECT_EQ(CamGammaButtonText(1.0), "Gamma");
  EXPECT_EQ(CamGammaButtonText(1.25), "y=1.250");
  EXPECT_EQ(CamGammaButtonText(0.4444), "y=0.444");
  EXPECT_EQ(CamExposeButtonText(0.0), "Expose");
  EXPECT_EQ(CamExposeButtonText(-1.5), "x=-1.500");
  EXPECT_EQ(CamRotoButtonText(0, 0.5), "RotoMask");
  EXPECT_EQ(CamRotoButtonText(1, 0.5), "a=50.0%");
  EXPECT_EQ(CamRotoButtonText(1, 0.125), "a=12.5%");
}

// ---------------------------------------------------------------- checklines

class CklScene : public ::testing::Test {
 protected:
  CklScene() {
    S.Fill([&] {
      for (int k = 0; k < 3; ++k) AddObjCheckline(S.doc, S.camera);
    });
  }
  int32_t Type(int32_t n) { return S.doc.GetInt(A_OBJECT, S.camera, OBJ_CKLTYPE, n); }
  // Makes line n the current item inside its own undo step. The thing is owned by the unique_ptr
  // here and is freed on return, after the step has been accepted.
  void Current(int32_t n) {
    std::unique_ptr<ChecklineThing> t(ChecklineThing::Make(S.doc, S.camera, n, -1));
    S.doc.BeginUndo();
    SetCurrentThing(S.doc, t.get());
    S.doc.AcceptUndo("Select something");
  }
  TrkScene S;
};

TEST_F(CklScene, CommandsMapToTypesAndTheAxisSettingSwapsYAndZ) {
  // The stored number is made of bits: 1, 2 or 3 for the axis, 0x100 for lying on the axis and
  // 0x200 for a length. 257 is 0x101 and 769 is 0x301. Swapping Y and Z exchanges 2 and 3 and
  // keeps the upper bits, so 770 becomes 771.
  struct Case {
    int32_t id, zUp, yUp;
  } cases[] = {
      {IDM_TRK_NOT_ORIENTED, 0, 0},         {IDM_TRK_PARALLEL_X_AXIS, 1, 1},       {IDM_TRK_PARALLEL_Y_AXIS, 2, 3},
      {IDM_TRK_PARALLEL_Z_AXIS, 3, 2},      {IDM_TRK_ON_X_AXIS, 257, 257},         {IDM_TRK_ON_Y_AXIS, 258, 259},
      {IDM_TRK_ON_Z_AXIS, 259, 258},        {IDM_TRK_ON_X_AXIS_LENGTH, 769, 769},  {IDM_TRK_ON_Y_AXIS_LENGTH, 770, 771},
      {IDM_TRK_ON_Z_AXIS_LENGTH, 771, 770},
  };
  Current(1);
  // Stands in for the question box and fails the test if it is ever asked.
  auto never = [](const char*) {
    ADD_FAILURE() << "no question without another length";
    return CKL_ANSWER_CANCEL;
  };
  // 0 uses the zUp column. 1 and 2 both use the yUp column, so what counts is whether the setting
  // is zero.
  for (int32_t axes : {0, 1, 2}) {
    S.Fill([&] { S.doc.SetInt(axes, A_SCENE, SCENE_AXES); });
    for (const Case& c : cases) {
      // The mapping takes no document, so it gives the zUp number whatever the axis setting is.
      // The swap happens later, when SetCheckLineType stores the type.
      const int32_t t = CheckLineTypeOfCommand(c.id);
      ASSERT_GE(t, 0) << c.id;
      EXPECT_EQ(t, c.zUp) << c.id;
      // Clear the other lines' lengths so no question comes.
      S.Fill([&] {
        for (int32_t n = 0; n < 3; ++n) S.doc.SetInt(0, A_OBJECT, S.camera, OBJ_CKLTYPE, n);
      });
      ASSERT_TRUE(SetCheckLineType(S.doc, t, never)) << c.id;
      EXPECT_EQ(Type(1), axes ? c.yUp : c.zUp) << c.id << " axes " << axes;
      Str name;
      ASSERT_TRUE(S.doc.GetUndoText(name, 0));
      EXPECT_STREQ(name.Text(), "Set checkline type");
    }
  }
  // -1 marks a command that sets no checkline type. 0 could not serve, since it is the type of
  // IDM_TRK_NOT_ORIENTED.
  EXPECT_EQ(CheckLineTypeOfCommand(IDM_FILE_NEW), -1);
}

TEST_F(CklScene, TheLengthQuestionsThreeAnswers) {
  Current(2);
  struct Case {
    CklAnswer answer;
    bool stored;
    int32_t line0, line1, line2;
  } cases[] = {
      {CKL_ANSWER_YES, true, 770 & ~0x200, 769, 771},
      {CKL_ANSWER_NO, true, 770, 769, 771},
      {CKL_ANSWER_CANCEL, false, 770, 769, 0},
  };
  for (const Case& c : cases) {
    // Lines 0 and 1 carry lengths: only the first is asked about.
    S.Fill([&] {
      S.doc.SetInt(770, A_OBJECT, S.camera, OBJ_CKLTYPE, 0);
      S.doc.SetInt(769, A_OBJECT, S.camera, OBJ_CKLTYPE, 1);
      S.doc.SetInt(0, A_OBJECT, S.camera, OBJ_CKLTYPE, 2);
    });
    int asked = 0;
    std::string question;
    // 771 carries the 0x200 length bit, which is what brings the question up while other lines
    // have lengths.
    const bool stored = SetCheckLineType(S.doc, 771, [&](const char* q) {
      ++asked;
      question = q;
      return c.answer;
    });
    EXPECT_EQ(asked, 1);
    // The text is compared in full, including the carriage returns that break its lines.
    EXPECT_EQ(question,
              "There are already other lines with distances.\rMake this the only one (YES), leave the existing\rone as "
              "is (NO), or cancel?");
    EXPECT_EQ(stored, c.stored);
    EXPECT_EQ(Type(0), c.line0) << c.answer;
    EXPECT_EQ(Type(1), c.line1) << c.answer;
    EXPECT_EQ(Type(2), c.line2) << c.answer;
  }
  // No: two lines keep their lengths beside the new one.
  // A current item that is no checkline: nothing happens.
  S.doc.BeginUndo();
  ClearCurrentThing(S.doc);
  S.doc.AcceptUndo("Select nothing");
  // With nothing current the call has to return false before it needs an answer, so no callback is
  // supplied.
  EXPECT_FALSE(SetCheckLineType(S.doc, 0, nullptr));
}

// ---------------------------------------------------------------- zoom and near clip

TEST(CamZoomPreset, Modes) {
  // A 1920 x 1080 image (aspect 16:9) in an 800 x 600 client: width limits.
  const double A = 16.0 / 9.0;
  CamGeom g;
  // The scales come from FitImage, which uses the zoom, so it is run again after a preset before
  // scaleX or scaleY is read.
  g.FitImage(1920, 1080, A, 800, 600);
  CamZoomPreset(g, 0, true, false, A, 800, 600);  // Ctrl: fit, centred
  EXPECT_EQ(g.zoom, 1.0);
  EXPECT_EQ(g.panX, 0.0);
  // At zoom 1 the image is 800 wide and 800 / (16/9) = 450 high. That leaves 150 rows over, so the
  // centred pan is 75.
  EXPECT_EQ(g.panY, std::round((600 - 800 / A) / 2));
  // The fitted width is 800 for 1920 image pixels, so a scale of 1 needs the image drawn 2.4 times
  // as wide as the fit.
  CamZoomPreset(g, 3, false, false, A, 800, 600);  // one image pixel a client pixel
  g.FitImage(1920, 1080, A, 800, 600);
  EXPECT_NEAR(g.scaleX, 1.0, 1e-12);
  EXPECT_NEAR(g.scaleY, 1.0, 1e-12);
  CamZoomPreset(g, 4, false, false, A, 800, 600);
  g.FitImage(1920, 1080, A, 800, 600);
  EXPECT_NEAR(g.scaleX, 0.5, 1e-12);
  CamZoomPreset(g, 5, false, false, A, 800, 600);
  g.FitImage(1920, 1080, A, 800, 600);
  EXPECT_NEAR(g.scaleX, 2.0, 1e-12);
  // The image point at the client centre stays there.
  g.panX = -300, g.panY = -100;
  g.FitImage(1920, 1080, A, 800, 600);
  // Taken after the fit, and compared only after the next fit, so both fractions belong to
  // up-to-date scales.
  const Point before = g.CentreFraction();
  CamZoomPreset(g, 4, false, false, A, 800, 600);
  g.FitImage(1920, 1080, A, 800, 600);
  EXPECT_NEAR(g.CentreFraction().x, before.x, 1e-9);
  EXPECT_NEAR(g.CentreFraction().y, before.y, 1e-9);
  // Fill 100% again on an image smaller than the window: to the top-left corner.
  CamGeom s;
  s.FitImage(320, 180, A, 800, 600);
  // The first call brings the image to 100%, 320 x 180 in an 800 x 600 client. Only then does the
  // second call count as asking for 100% again.
  CamZoomPreset(s, 3, false, false, A, 800, 600);
  s.FitImage(320, 180, A, 800, 600);
  // Any pan other than 0 will do here; it shows that the repeated preset really moves the image.
  s.panX = 37, s.panY = 12;
  CamZoomPreset(s, 3, false, false, A, 800, 600);
  EXPECT_EQ(s.panX, 0.0);
  EXPECT_EQ(s.panY, 0.0);
  // Plain reset, and mode 0 without keys.
  for (int32_t mode : {1, 0, 9}) {
    g.zoom = 3, g.panX = 5, g.panY = 6;
    CamZoomPreset(g, mode, false, false, A, 800, 600);
    EXPECT_EQ(g.zoom, 1.0) << mode;
    EXPECT_EQ(g.panX, 0.0) << mode;
    EXPECT_EQ(g.panY, 0.0) << mode;
  }
}

TEST(CamViewNearClip, TheParentsWorldSize) {
  TrkScene S;
  const int32_t mover = S.AddMoving();
  S.Fill([&] {
    // A scene near clip of 0 means it is derived: the world size times the relNearClip preference.
    // A value other than 0 is used as it stands.
    S.doc.SetDouble(0.0, A_SCENE, SCENE_PNEAR);
    S.doc.SetDouble(250.0, A_OBJECT, S.camera, OBJ_WLDSZ);
    // The mover gets a different world size on purpose. Using its own 3 instead of the camera's
    // 250 would give a near clip far too small.
    S.doc.SetDouble(3.0, A_OBJECT, mover, OBJ_WLDSZ);
  });
  // The preference is read here and not written as a number, so the test holds whatever its value
  // is.
  const double want = 250.0 * PrefDouble(PREF_relNearClip);
  EXPECT_DOUBLE_EQ(CamViewNearClip(S.doc, S.camera), want);
  EXPECT_DOUBLE_EQ(CamViewNearClip(S.doc, mover), want);
  // The mapper's near clip agrees.
  CamViewState st;
  st.doc = &S.doc;
  st.camera = mover;
  EXPECT_DOUBLE_EQ(Map3DCamView(st).NearClip(), want);
  S.Fill([&] { S.doc.SetDouble(0.75, A_SCENE, SCENE_PNEAR); });
  EXPECT_DOUBLE_EQ(CamViewNearClip(S.doc, mover), 0.75);
}

// ---------------------------------------------------------------- eyedropper

// A float image of smooth random colours; the sample at the point against
// numpy's weighted mean of the window the formula names.
TEST(SampleImageColour, AgainstNumpy) {
  const std::string py = "/usr/bin/python3";
  if (std::system((py + " -c 'import numpy' >/dev/null 2>&1").c_str()) != 0) GTEST_SKIP() << "numpy is missing";
  const int W = 40, H = 30;
  // Held through a plain pointer; the Release at the end of the test gives it back.
  ImgBuffer* img = NewImgBufferByDepth(W, H, IMG_DEPTH_FLOAT, IMG_DEPTH_FLOAT);
  ASSERT_TRUE(img);
  // The same rows, top row first, which is the order numpy's reshape(H, W, 3) expects.
  std::vector<float> all;
  for (int y = 0; y < H; ++y) {
    std::vector<float> row(size_t(W) * 3);
    // The values stay between 0.1 and 0.9. Each channel has its own frequency and phase, so
    // swapped channels or axes would show in the result.
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 3; ++c) row[size_t(x) * 3 + c] = float(0.5 + 0.4 * std::sin(0.37 * x * (c + 1) + 0.21 * y - c));
    img->PutRowFloat(0, y, W, row.data());
    all.insert(all.end(), row.begin(), row.end());
  }
  TempDir dir;
  const std::string raw = dir.File("img.f32");
  FILE* f = std::fopen(raw.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fwrite(all.data(), sizeof(float), all.size(), f);
  std::fclose(f);
  // u and v run from -1 to 1 across the image. For u = -1 the pixel is 0 * 40 - 0.5 = -0.5,
  // rounded to 0, and the window is columns 0 to 7, 8 wide. For u = 0.1 it is 21.5, rounded to 22,
  // and columns 15 to 29 make the full 15.
  struct Case {
    const char* what;
    double u, v;
    int cols, rows;
  } cases[] = {
      {"top-left corner", -1, -1, 8, 8},
      {"inside", 0.1, -0.2, 15, 15},
      {"bottom-right corner", 1 - 1.0 / W, 1 - 1.0 / H, 8, 8},
      {"left edge", -1, 0, 8, 15},
  };
  // The weight is a cosine falling from the middle of the clipped window, not from the picked
  // pixel. With 15 columns the half width is 7 and the divisor 8, so the middle of an edge has r =
  // 0.875 and weight about 0.195. At a corner r is about 1.24, and the negative cosine is cut to
  // 0.
  for (const Case& c : cases) {
    double rgb[3] = {-1, -1, -1};
    ASSERT_TRUE(SampleImageColour(img, Point(c.u, c.v), rgb)) << c.what;
    // The window as numpy takes it: the pixel nearest the point (ties to
    // even), 7 either side, clipped to the image.
    const std::string script =
        "import sys, numpy as np\n"
        "W, H, u, v = int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])\n"
        "im = np.fromfile(sys.argv[1], dtype=np.float32).reshape(H, W, 3).astype(np.float64)\n"
        "px = int(np.rint((u + 1) * 0.5 * W - 0.5)); py = int(np.rint((v + 1) * 0.5 * H - 0.5))\n"
        "x0, x1 = max(px - 7, 0), min(px + 7, W - 1); y0, y1 = max(py - 7, 0), min(py + 7, H - 1)\n"
        "win = im[y0:y1 + 1, x0:x1 + 1]\n"
        "ch, cw = win.shape[0], win.shape[1]; gx, gy = (cw - 1) / 2.0, (ch - 1) / 2.0\n"
        "j, i = np.meshgrid(np.arange(cw), np.arange(ch))\n"
        "r = np.sqrt(((j - gx) / (gx + 1)) ** 2 + ((i - gy) / (gy + 1)) ** 2)\n"
        "w = np.maximum(0, np.cos(r * np.pi / 2))\n"
        "m = [np.average(win[:, :, k], weights=w) for k in range(3)]\n"
        "print(cw, ch, '%.17g %.17g %.17g' % tuple(m))\n";
    std::ostringstream args;
    // 17 digits carry a double through text unchanged, so numpy rounds exactly the same u and v as
    // the code under test.
    args.precision(17);
    args << raw << " " << W << " " << H << " " << c.u << " " << c.v;
    int status = 0;
    std::istringstream out(RunNumpy(script, args.str(), &status));
    int cw = 0, ch = 0;
    double want[3] = {0, 0, 0};
    out >> cw >> ch >> want[0] >> want[1] >> want[2];
    ASSERT_EQ(status, 0) << c.what;
    EXPECT_EQ(cw, c.cols) << c.what;
    EXPECT_EQ(ch, c.rows) << c.what;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(rgb[k], want[k], 1e-6) << c.what << " channel " << k;
  }
  // Outside the image the window is empty: false, the colour left alone.
  double rgb[3] = {0.1, 0.2, 0.3};
  // u = 3 gives pixel 80, so the window would run from column 73 to 39, which is empty. A NaN
  // coordinate and a null image must fail in the same way.
  EXPECT_FALSE(SampleImageColour(img, Point(3.0, 0), rgb));
  EXPECT_FALSE(SampleImageColour(img, Point(std::nan(""), 0), rgb));
  EXPECT_FALSE(SampleImageColour(nullptr, Point(0, 0), rgb));
  EXPECT_EQ(rgb[0], 0.1);
  EXPECT_EQ(rgb[1], 0.2);
  EXPECT_EQ(rgb[2], 0.3);
  img->Release();
}

TEST(SampleFrameColour, AFrameThatCannotBeFetched) {
  TrkScene S;
  double rgb[3] = {0.1, 0.2, 0.3};
  EXPECT_FALSE(SampleFrameColour(S.doc, S.shot, 0, Point(0, 0), rgb));
  EXPECT_FALSE(SampleFrameColour(S.doc, 99, 0, Point(0, 0), rgb));
  EXPECT_EQ(rgb[0], 0.1);
  EXPECT_EQ(rgb[2], 0.3);
  const double white[3] = {1.0, 0.5, -2.0};
  // Red is in the low byte and green in the next. 1.0 gives 255, 0.5 gives 127.5 rounded up to
  // 128, and -2.0 is clamped to 0, so blue adds nothing.
  EXPECT_EQ(PackMatteColour(white), 255 | 128 << 8);
}

}  // namespace

namespace {

TEST(IntTabContains, Elements) {
  Tab<int32_t> t;
  // An empty table holds nothing, not even 0.
  EXPECT_FALSE(IntTabContains(t, 0));
  // The values are unsorted and one is negative, so the search may not rely on order. 7 is the
  // last element and checks that the end is reached.
  for (int32_t v : {5, -3, 7}) t.Append(v);
  EXPECT_TRUE(IntTabContains(t, -3));
  EXPECT_TRUE(IntTabContains(t, 7));
  EXPECT_FALSE(IntTabContains(t, 6));
}

}  // namespace
