// The Preview Movie command's per-shot settings: the options text and its
// reading, what is loaded before the dialog and stored after it (only for a
// name with an extension, in one undo step), the shutter step, and Start's
// refusals through the writer table.
#include "viewmodel/prevmovie.h"

#include <gtest/gtest.h>

#include <string>

#include "scene/objects.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scenedb/shotattr.h"
#include "shots/testkit.h"

namespace {

// Fixture with one shot and a camera object that belongs to it; the helpers below read undo steps
// and shot attributes back from the same document.
class PreviewShot : public ::testing::Test {
 protected:
  // The camera is also made the active object, which is what lets a lookup with -1 find this shot
  // later on.
  void SetUp() override {
    shot = scope.AddShot();
    scope.Edit([&] {
      cam = NewObject(scope.doc);
      scope.doc.SetInt(shot, A_OBJECT, cam, OBJ_SHOT);
      scope.doc.activeObject = cam;
    });
  }
  // Counts undo steps by asking for index 0, 1, 2 and so on until the document has no text for
  // one. Tests compare counts before and after a call, so steps left by the setup do not matter.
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
  // The type is checked first, so an attribute that holds no string comes back as the empty text
  // instead of being read as one.
  std::string Attr(int32_t a) {
    Str s;
    if (scope.doc.GetSafeType(A_SHOT, shot, a) == DT_STR) scope.doc.GetString(s, A_SHOT, shot, a);
    return s.Text();
  }

  ShotDocScope scope;
  int32_t shot = -1, cam = -1;
};

}  // namespace

TEST(PreviewOptionsText, WrittenAndRead) {
  PreviewOptions o;
  // The text lists the values in the order they are set here, with mode first and alpha last;
  // 5,1,0,1,1,0,1 therefore has grid as its third number and depth as its sixth.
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
    // -1 marks both fields as untouched. The refused texts (six numbers, eight numbers, a wrong
    // prefix, nothing) must leave it there, so a failed read may not write part of its result.
    r.mode = -1, r.alpha = -1;
    EXPECT_EQ(ParsePreviewOptionsText(c.text, r), c.read) << c.text;
    EXPECT_EQ(r.mode, c.mode) << c.text;
    EXPECT_EQ(r.alpha, c.alpha) << c.text;
  }
  EXPECT_FALSE(ParsePreviewOptionsText(nullptr, o));
}

TEST_F(PreviewShot, StoredOnlyForANameWithAnExtensionAndLoadedBack) {
  SceneDoc& doc = scope.doc;
  // -1 stands for the active object, so both calls end at the fixture's shot.
  EXPECT_EQ(PreviewShotOf(doc, -1), shot);
  EXPECT_EQ(PreviewShotOf(doc, cam), shot);
  PreviewOptions o;
  o.compression = "q=80";
  o.mode = 2, o.rgb = 1, o.grid = 1;
  const int32_t steps = Steps();
  // Neither a dot in a folder name nor an ending of digits alone, as in out.0001, counts as an
  // extension.
  for (const char* name : {"", "shot_0001", "/tmp/take.2/shot_0001", "out.0001"}) {
    o.file = name;
    EXPECT_FALSE(StorePreviewOptions(doc, shot, o)) << name;
  }
  EXPECT_EQ(Steps(), steps);
  o.file = "/tmp/out.mov";
  ASSERT_TRUE(StorePreviewOptions(doc, shot, o));
  // File, compression and settings are three attributes, yet they share a single step, so one undo
  // takes all of them back.
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Newest(), "Store preview movie options");
  EXPECT_EQ(Attr(SHOT_PREVIEW_FILE), "/tmp/out.mov");
  EXPECT_EQ(Attr(SHOT_PREVIEW_COMPR), "q=80");
  EXPECT_EQ(Attr(SHOT_PREVIEW_SET), "prvu: 2,0,1,0,1,0,0");
  PreviewOptions r;
  // A value that differs from the stored one shows that loading replaces it.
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
  const double angle = doc.GetDouble(A_SHOT, shot, SHOT_SHUTTERANGLE), phase = doc.GetDouble(A_SHOT, shot, SHOT_SHUTTERPHASE);
  const int32_t steps = Steps();
  EXPECT_FALSE(StorePreviewShutter(doc, shot, angle, phase));
  EXPECT_EQ(Steps(), steps);
  // The starting angle is read from the document, so this makes sure that storing 90 really is a
  // change.
  ASSERT_NE(angle, 90);
  ASSERT_TRUE(StorePreviewShutter(doc, shot, 90, -45));
  EXPECT_EQ(Steps(), steps + 1);
  EXPECT_EQ(Newest(), "Update shutter angle/phase");
  EXPECT_EQ(doc.GetDouble(A_SHOT, shot, SHOT_SHUTTERANGLE), 90);
  EXPECT_EQ(doc.GetDouble(A_SHOT, shot, SHOT_SHUTTERPHASE), -45);
  EXPECT_TRUE(StorePreviewShutter(doc, shot, 90, -30));  // the phase alone
  // Two stores made two steps, so it takes two undos to get back to the starting values.
  doc.UndoStep();
  doc.UndoStep();
  EXPECT_EQ(doc.GetDouble(A_SHOT, shot, SHOT_SHUTTERANGLE), angle);
  EXPECT_EQ(doc.GetDouble(A_SHOT, shot, SHOT_SHUTTERPHASE), phase);
  // The document has no shot 99, so nothing is stored.
  EXPECT_FALSE(StorePreviewShutter(doc, 99, 1, 2));
}

TEST_F(PreviewShot, StartRefusesNoNameNoWriterAndAChannelChoiceTheWriterRefuses) {
  PreviewOptions rgb, none, alpha;
  rgb.rgb = 1;
  alpha.rgb = 1, alpha.alpha = 1;
  const struct {
    const char* name;
    // A reference, so the option sets must outlive the table; they are locals declared just above
    // it.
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
  // rfind with position 0 matches only at the start, so this tests the prefix and leaves the rest
  // of the message free.
  EXPECT_EQ(std::string(PreviewStartMessage(PREVIEW_START_REFUSED)).rfind("Invalid RGB/Alpha/Depth channel", 0), 0u);
}

TEST_F(PreviewShot, MovieShotAndRange) {
  SceneDoc& doc = scope.doc;
  int32_t child = -1, other = -1, loop = -1;
  const int32_t shot2 = scope.AddShot();
  scope.Edit([&] {
    doc.SetInt(0, A_SHOT, shot, SHOT_START);
    doc.SetInt(99, A_SHOT, shot, SHOT_END);
    // The camera is its own parent, as is the object called other below; these are the two that
    // resolve to a shot.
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
    // Replaces the link from child to cam and closes a cycle: child, loop, child. The search has
    // to end with -1 there, even though child itself has a shot.
    doc.SetInt(loop, A_OBJECT, child, OBJ_PARENT);
    doc.activeShot = shot;
    // The play range 20 to 30 lies strictly inside both shots' ranges, 0 to 99 and 10 to 50, so
    // the results show which range was used.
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
    // With shot2 now at 0 to 99 like the active shot, the answer changes from its own range to the
    // play range, 20 to 30.
    doc.SetInt(0, A_SHOT, shot2, SHOT_START);
    doc.SetInt(99, A_SHOT, shot2, SHOT_END);
  });
  // Starting from -1 makes an output that was never written fail the checks.
  int32_t a = -1, b = -1;
  PreviewMovieRange(doc, shot2, a, b);
  EXPECT_EQ(a, 20);
  EXPECT_EQ(b, 30);
}
