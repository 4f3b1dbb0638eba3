// The Preview Movie command's per-shot settings: the options text and its
// reading, what is loaded before the dialog and stored after it (only for a
// name with an extension, in one undo step), the shutter step, and Start's
// refusals through the writer table.
#include "viewmodel/persp/prevmovie.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/testkit.h"
#include "support/tempdir.h"

namespace {

// Gives each test a document with one shot and one camera object that belongs to it and is active.
// The tests compare undo counts before and after a call, so the steps made by this setup do not
// matter.
class PreviewShot : public ::testing::Test {
 protected:
  void SetUp() override {
    shot = scope.AddShot();
    scope.Edit([&] {
      cam = NewObject(scope.doc);
      scope.doc.SetInt(shot, A_OBJECT, cam, OBJ_SHOT);
      scope.doc.activeObject = cam;
    });
  }
  // Undo texts are indexed from 0, the newest, and the first index without a text equals the
  // number of steps.
  int32_t Steps() {
    int32_t n = 0;
    Str s;
    while (scope.doc.GetUndoText(s, n)) ++n;
    return n;
  }
  std::string Newest() {
    Str s;
    scope.doc.GetUndoText(s, 0);
    return s.Text();
  }
  // The type is checked first, so an attribute that does not hold a string reads as "" here.
  std::string Attr(int32_t a) {
    Str s;
    if (scope.doc.GetSafeType(A_SHOT, shot, a) == DT_STR) scope.doc.GetString(s, A_SHOT, shot, a);
    return s.Text();
  }

  ShotDocScope scope;
  int32_t shot = -1, cam = -1;
};

}  // namespace

// A run's first movie shows the view: all its items over the images.
TEST(PreviewOptionsText, FirstMovieShowsTheView) {
  EXPECT_EQ(PreviewOptionsText(PreviewOptions()), "prvu: 0,1,0,0,1,0,0");
}

TEST(PreviewOptionsText, WrittenAndRead) {
  PreviewOptions o;
  // The seven numbers follow the order mode, allItems, grid, squarePixels, rgb, depth, alpha. The
  // values are mixed so that most swaps of two fields would change the text.
  o.mode = 5, o.allItems = 1, o.grid = 0, o.squarePixels = 1, o.rgb = 1, o.depth = 0, o.alpha = 1;
  EXPECT_EQ(PreviewOptionsText(o), "prvu: 5,1,0,1,1,0,1");
  const struct {
    const char* text;
    bool read;
    int32_t mode, alpha;
  } cases[] = {
      {"prvu: 5,1,0,1,1,0,1", true, 5, 1},
      {"prvu: 9,0,0,0,1,0,0", true, 0, 0},  // a mode past the table reads as None
      {"prvu: 3,0,0,0,1,0", false, -1, -1},
      {"prvu: 3,0,0,0,1,0,0,7", false, -1, -1},
      {"pvru: 3,0,0,0,1,0,0", false, -1, -1},
      {"", false, -1, -1},
  };
  for (const auto& c : cases) {
    PreviewOptions r;
    // Presetting -1 shows whether a refused text touched the options: the rows with six values,
    // eight values, a wrong prefix or no text at all must leave both fields at -1.
    r.mode = -1, r.alpha = -1;
    EXPECT_EQ(ParsePreviewOptionsText(c.text, r), c.read) << c.text;
    EXPECT_EQ(r.mode, c.mode) << c.text;
    EXPECT_EQ(r.alpha, c.alpha) << c.text;
  }
  EXPECT_FALSE(ParsePreviewOptionsText(nullptr, o));
}

TEST_F(PreviewShot, StoredOnlyForANameWithAnExtensionAndLoadedBack) {
  SceneDoc& doc = scope.doc;
  EXPECT_EQ(PreviewShotOf(doc, -1), shot);
  EXPECT_EQ(PreviewShotOf(doc, cam), shot);
  PreviewOptions o;
  o.compression = "q=80";
  o.mode = 2, o.allItems = 0, o.rgb = 1, o.grid = 1;
  const int32_t steps = Steps();
  // None of these names has an extension: the dot in "/tmp/take.2/shot_0001" belongs to a
  // directory, and the digits after the dot in "out.0001" are a frame number.
  for (const char* name : {"", "shot_0001", "/tmp/take.2/shot_0001", "out.0001"}) {
    o.file = name;
    EXPECT_FALSE(StorePreviewOptions(doc, shot, o)) << name;
  }
  // A refused store must not leave an empty undo step behind.
  EXPECT_EQ(Steps(), steps);
  o.file = "/tmp/out.mov";
  ASSERT_TRUE(StorePreviewOptions(doc, shot, o));
  // File, compression and settings text are three attributes but share one step, so the single
  // UndoStep below takes all of them back.
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Newest(), "Store preview movie options");
  EXPECT_EQ(Attr(SHOT_PREVIEW_FILE), "/tmp/out.mov");
  EXPECT_EQ(Attr(SHOT_PREVIEW_COMPR), "q=80");
  EXPECT_EQ(Attr(SHOT_PREVIEW_SET), "prvu: 2,0,1,0,1,0,0");
  PreviewOptions r;
  // A different value beforehand proves that the stored "q=80" replaces what the caller held.
  r.compression = "last";
  LoadPreviewOptions(doc, shot, r);
  EXPECT_EQ(r.file, "/tmp/out.mov");
  EXPECT_EQ(r.compression, "q=80");
  EXPECT_EQ(r.mode, 2);
  EXPECT_EQ(r.grid, 1);
  EXPECT_EQ(r.rgb, 1);
  // Undone: empty values leave what the last movie left.
  doc.UndoStep();
  PreviewOptions kept;
  kept.compression = "last", kept.mode = 6;
  LoadPreviewOptions(doc, shot, kept);
  EXPECT_EQ(kept.file, "");
  EXPECT_EQ(kept.compression, "last");
  EXPECT_EQ(kept.mode, 6);
}

TEST_F(PreviewShot, ShutterIsOneStepOnlyWhenItChanges) {
  SceneDoc& doc = scope.doc;
  // The starting values are read from the document, both to store them unchanged and to compare
  // with after the undos.
  const double angle = doc.GetDouble(A_SHOT, shot, SHOT_SHUTTERANGLE), phase = doc.GetDouble(A_SHOT, shot, SHOT_SHUTTERPHASE);
  const int32_t steps = Steps();
  EXPECT_FALSE(StorePreviewShutter(doc, shot, angle, phase));
  EXPECT_EQ(Steps(), steps);
  // Makes sure that storing 90 below is a real change of the angle; an unchanged pair would be
  // refused without a step.
  ASSERT_NE(angle, 90);
  ASSERT_TRUE(StorePreviewShutter(doc, shot, 90, -45));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Newest(), "Update shutter angle/phase");
  EXPECT_EQ(doc.GetDouble(A_SHOT, shot, SHOT_SHUTTERANGLE), 90);
  EXPECT_EQ(doc.GetDouble(A_SHOT, shot, SHOT_SHUTTERPHASE), -45);
  EXPECT_TRUE(StorePreviewShutter(doc, shot, 90, -30));  // the phase alone
  // Two stores succeeded, (90, -45) and (90, -30), so it takes two undos to get back to the
  // starting pair.
  doc.UndoStep();
  doc.UndoStep();
  EXPECT_EQ(doc.GetDouble(A_SHOT, shot, SHOT_SHUTTERANGLE), angle);
  EXPECT_EQ(doc.GetDouble(A_SHOT, shot, SHOT_SHUTTERPHASE), phase);
  // There is no shot 99 in this document, so the store is refused.
  EXPECT_FALSE(StorePreviewShutter(doc, 99, 1, 2));
}

TEST_F(PreviewShot, StartRefusesNoNameNoWriterAndAChannelChoiceTheWriterRefuses) {
  PreviewOptions rgb, none, alpha;
  rgb.rgb = 1;
  none.rgb = 0;
  alpha.rgb = 1, alpha.alpha = 1;
  const struct {
    const char* name;
    // A reference is enough because the three option sets are declared before the table and
    // outlive it.
    const PreviewOptions& o;
    PreviewStartCheck want;
  } cases[] = {
      {"", rgb, PREVIEW_START_NO_NAME},
      {kPreviewNoName, rgb, PREVIEW_START_NO_NAME},
      {"shot_0001", rgb, PREVIEW_START_REFUSED},  // no extension: no writer
      {"out.xyz", rgb, PREVIEW_START_REFUSED},
      {"/tmp/out_0001.png", rgb, PREVIEW_START_OK},
      {"/tmp/out_0001.png", none, PREVIEW_START_REFUSED},
      {"/tmp/out_0001.jpg", alpha, PREVIEW_START_REFUSED},
      {"/tmp/out_0001.png", alpha, PREVIEW_START_OK},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckPreviewStart(c.name, c.o, &scope.doc, 640, 360, 1.0), c.want) << c.name;
  EXPECT_STREQ(PreviewStartMessage(PREVIEW_START_NO_NAME), "No file name present");
  // Searching backwards from position 0 can only match at the very start, so this tests the prefix
  // and leaves the rest of the message free.
  EXPECT_EQ(std::string(PreviewStartMessage(PREVIEW_START_REFUSED)).rfind("Invalid RGB/Alpha/Depth channel", 0), 0u);
}

TEST_F(PreviewShot, MovieShotAndRange) {
  SceneDoc& doc = scope.doc;
  int32_t child = -1, other = -1, loop = -1;
  const int32_t shot2 = scope.AddShot();
  scope.Edit([&] {
    doc.SetInt(0, A_SHOT, shot, SHOT_START);
    doc.SetInt(99, A_SHOT, shot, SHOT_END);
    // The camera is its own parent, as is the other object below; both resolve to the shot set on
    // themselves.
    doc.SetInt(cam, A_OBJECT, cam, OBJ_PARENT);
    doc.SetInt(10, A_SHOT, shot2, SHOT_START);
    doc.SetInt(50, A_SHOT, shot2, SHOT_END);
    child = NewObject(doc);
    doc.SetInt(cam, A_OBJECT, child, OBJ_PARENT);
    doc.SetInt(shot2, A_OBJECT, child, OBJ_SHOT);  // a child's own shot is not the camera's
    other = NewObject(doc);
    doc.SetInt(shot2, A_OBJECT, other, OBJ_SHOT);
    doc.SetInt(other, A_OBJECT, other, OBJ_PARENT);
    loop = NewObject(doc);
    doc.SetInt(child, A_OBJECT, loop, OBJ_PARENT);
    // This replaces the camera as the child's parent, so child and loop now name each other. Going
    // up from loop gives child, loop, child and so on without meeting an object that is its own
    // parent; the table expects -1 for it.
    doc.SetInt(loop, A_OBJECT, child, OBJ_PARENT);
    doc.activeShot = shot;
    // The play range 20 to 30 lies inside the active shot's 0 to 99 and differs from shot2's 10 to
    // 50, so each result shows which source was used.
    doc.playFirst = 20, doc.playLast = 30;
  });
  struct Case {
    int32_t lock, shot, first, last;
  } cases[] = {
      {-1, shot, 20, 30},      // the active camera: the play range
      {cam, shot, 20, 30},
      {other, shot2, 10, 50},  // another shot's range: its own
      {loop, -1, 0, 0},
  };
  for (const Case& c : cases) {
    const int32_t s = PreviewMovieShot(doc, c.lock);
    EXPECT_EQ(s, c.shot) << c.lock;
    // Without a shot there is no range to ask for.
    if (s < 0) continue;
    int32_t a = -1, b = -1;
    PreviewMovieRange(doc, s, a, b);
    EXPECT_EQ(a, c.first) << c.lock;
    EXPECT_EQ(b, c.last) << c.lock;
  }
  // A shot of the same range as the active one counts as it.
  scope.Edit([&] {
    doc.SetInt(0, A_SHOT, shot2, SHOT_START);
    doc.SetInt(99, A_SHOT, shot2, SHOT_END);
  });
  int32_t a = -1, b = -1;
  PreviewMovieRange(doc, shot2, a, b);
  EXPECT_EQ(a, 20);
  EXPECT_EQ(b, 30);
}

TEST_F(PreviewShot, PlanTakesTheShotsRangeRateShutterAndTheLimits) {
  SceneDoc& doc = scope.doc;
  scope.Edit([&] {
    doc.SetInt(cam, A_OBJECT, cam, OBJ_PARENT);
    doc.SetInt(0, A_SHOT, shot, SHOT_START);
    doc.SetInt(99, A_SHOT, shot, SHOT_END);
    doc.SetDouble(16.0 / 9.0, A_SHOT, shot, SHOT_ASPECT);
    doc.SetDouble(25.0, A_SHOT, shot, SHOT_RATE);
    doc.SetDouble(172.8, A_SHOT, shot, SHOT_SHUTTERANGLE);
    doc.SetDouble(-86.4, A_SHOT, shot, SHOT_SHUTTERPHASE);
    doc.activeShot = shot;
    doc.playFirst = 5, doc.playLast = 7;
  });
  PreviewOptions o;
  o.mode = 5;  // "MoBlur Mid"
  PreviewMoviePlan p;
  std::string why;
  // A shot without a picture is 1920 x 1080; the renderbuffer limit 960 halves it.
  ASSERT_TRUE(PlanPreviewMovie(doc, -1, false, o, 4096, 4096, 960, p, why)) << why;
  EXPECT_EQ(p.shot, shot);
  EXPECT_EQ(p.first, 5);
  EXPECT_EQ(p.last, 7);
  EXPECT_EQ(p.width, 960);
  EXPECT_EQ(p.height, 540);
  // Four bytes a pixel: 960 * 540 * 4 = 2,073,600 bytes a frame.
  EXPECT_EQ(p.frameBytes, size_t{960} * 540 * 4);
  EXPECT_DOUBLE_EQ(p.rate, 25.0);
  // This mode draws 16 passes for each picture, and each pass has its own time within the shutter.
  EXPECT_EQ(p.passes, 16);
  EXPECT_EQ(p.times.size(), 16u);
  EXPECT_DOUBLE_EQ(p.shutterAngle, 172.8);
  EXPECT_DOUBLE_EQ(p.shutterPhase, -86.4);
  o.mode = 1;  // "Low": no times, no shutter
  // The same plan object is passed again, still holding 16 times and a shutter angle of 172.8. The
  // checks below therefore also prove that planning clears what an earlier plan left. With the
  // limit at 8192 the picture keeps its full 1920 width.
  ASSERT_TRUE(PlanPreviewMovie(doc, -1, false, o, 4096, 4096, 8192, p, why)) << why;
  EXPECT_EQ(p.width, 1920);
  EXPECT_EQ(p.passes, 4);
  EXPECT_TRUE(p.times.empty());
  EXPECT_EQ(p.shutterAngle, 0.0);
  // Taking the shot away from the active camera makes planning fail with a reason the user can
  // read.
  scope.Edit([&] { doc.SetInt(-1, A_OBJECT, cam, OBJ_SHOT); });
  EXPECT_FALSE(PlanPreviewMovie(doc, -1, false, o, 4096, 4096, 8192, p, why));
  EXPECT_EQ(why, "the view's camera has no shot");
}

TEST_F(PreviewShot, WriterWritesFramesBottomRowFirstAndStopsAtTheLastWritten) {
  TempDir dir;
  PreviewMoviePlan p;
  // The plan is filled by hand with just a small picture: 4 x 2 pixels of 4 bytes are 32 bytes a
  // frame.
  p.shot = shot, p.width = 4, p.height = 2, p.rate = 24, p.frameBytes = 32;
  PreviewOptions o;
  o.rgb = 1;
  o.file = dir.File("none_0001.nosuch");
  PreviewMovieWriter w;
  // A failed open leaves the writer closed, and the same object can then be opened with a usable
  // name.
  EXPECT_FALSE(w.Open(scope.doc, o, p, nullptr));
  EXPECT_FALSE(w.IsOpen());
  // The number in the name is where the sequence starts: the first frame goes to pv_0005.png and
  // the second to pv_0006.png.
  o.file = dir.File("pv_0005.png");
  ASSERT_TRUE(w.Open(scope.doc, o, p, nullptr));
  EXPECT_FALSE(w.SingleFile());
  // Bottom row red, top row blue; the second frame green all over.
  std::vector<uint8_t> a(32), b(32);
  for (int i = 0; i < 8; ++i) {
    // Pixels 0 to 3 are the first row in memory, which the writer takes as the bottom of the
    // picture; pixels 4 to 7 are the top.
    const uint8_t bottom[4] = {255, 0, 0, 255}, top[4] = {0, 0, 255, 255}, green[4] = {0, 255, 0, 255};
    for (int c = 0; c < 4; ++c) a[i * 4 + c] = i < 4 ? bottom[c] : top[c], b[i * 4 + c] = green[c];
  }
  ASSERT_TRUE(w.WriteRgba(a.data()));
  ASSERT_TRUE(w.WriteRgba(b.data()));
  std::string path;
  EXPECT_TRUE(w.Close(path));
  EXPECT_FALSE(w.IsOpen());
  // ImageMagick reads the files back, top row first.
  auto decode = [&](const char* name) {
    const std::string raw = dir.File("out.rgb");
    const std::string cmd = "convert '" + dir.File(name) + "' -depth 8 rgb:'" + raw + "' 2>/dev/null";
    std::vector<uint8_t> px;
    // If the conversion fails the result stays empty, and the size checks below report it.
    if (std::system(cmd.c_str()) != 0) return px;
    if (FILE* f = std::fopen(raw.c_str(), "rb")) {
      px.resize(24);
      // Shrinks the buffer to the bytes really read, so a short file does not pass as one padded
      // with zeros.
      px.resize(std::fread(px.data(), 1, px.size(), f));
      std::fclose(f);
    }
    return px;
  };
  const std::vector<uint8_t> first = decode("pv_0005.png"), second = decode("pv_0006.png");
  // The sizes are asserted before the pixel loop, which would otherwise index past the end of an
  // empty result. 4 x 2 pixels of 3 bytes make 24.
  ASSERT_EQ(first.size(), 24u);
  ASSERT_EQ(second.size(), 24u);
  for (int i = 0; i < 8; ++i) {
    // The rows come back swapped against the input: blue in the first four pixels, red in the last
    // four.
    const uint8_t want[3] = {static_cast<uint8_t>(i < 4 ? 0 : 255), 0, static_cast<uint8_t>(i < 4 ? 255 : 0)};
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(first[i * 3 + c], want[c]) << "pixel " << i;
      EXPECT_EQ(second[i * 3 + c], c == 1 ? 255 : 0) << "pixel " << i;
    }
  }
  // Only two frames were written, so closing must not have created a file for a third.
  FILE* third = std::fopen(dir.File("pv_0007.png").c_str(), "rb");
  EXPECT_EQ(third, nullptr);
  if (third) std::fclose(third);
}
