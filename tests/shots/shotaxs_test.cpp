/*
 * Tests what lies between a scene document and its table of shot caches: opening and rebuilding
 * records, reading sizes, names and frame numbers through them, recomputing aspects and replaying
 * validation steps of the undo list. Tests change shot attributes through the scope's Edit and
 * read the outcome from the table or the document. Shot names such as empty_shot_64_32_2_50_24
 * open without an image file and carry the width, height and frame count in the name, here 64, 32
 * and 50.
 */
#include "shots/shotaxs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "prefs/prefids.h"
#include "scene/shotprep.h"
#include "scene/shotpre.h"
#include "scenedb/objattr.h"
#include "shots/testkit.h"
#include "support/tempdir.h"

namespace {

// Declared ahead of the ShotDocScope in each test. Locals are destroyed in reverse order, so the
// scope gives its readers back first and the flush then finds them idle in the pool.
class FlushPoolAfter {
 public:
  ~FlushPoolAfter() { FlushReaderPool(); }
};

// Counts mesh-cache releases.
class MeshHooks : public DocHooks {
 public:
  void FlushMeshCaches(SceneDoc&) override { ++flushes; }
  int flushes = 0;
};

TEST(ShotCaches, VanishedFileOpensAtItsRememberedSize) {
  struct Case {
    int keep;
    int width, height, frames, kind;
  };
  // With the preference on, the missing file opens as an empty reader with the size and length
  // stored in the row. With it off, the stored values are ignored and the null reader answers with
  // 1920 x 1080 and 10 frames.
  const Case cases[] = {{1, 2048, 1152, 100, RDR_EMPTY}, {0, 1920, 1080, 10, RDR_NULL}};
  for (const Case& c : cases) {
    FlushPoolAfter pool;
    ShotDocScope s;
    // Set before the reload below, since the choice of reader is made when the shot is opened.
    SetPrefInt(PREF_keepMissingRez, c.keep);
    const int32_t shot = s.AddShot();
    s.Edit([&] {
      SceneDoc& d = s.doc;
      d.SetString("/nonexistent/zv/vanished.0001.png", A_SHOT, shot, SHOT_NAME);
      d.SetInt(2048, A_SHOT, shot, SHOT_IMGWIDTH);
      d.SetInt(1152, A_SHOT, shot, SHOT_IMGHEIGHT);
      d.SetDouble(1.7778, A_SHOT, shot, SHOT_REFASP);
      d.SetInt(100, A_SHOT, shot, SHOT_FRAMECNT);
      d.SetDouble(25, A_SHOT, shot, SHOT_RATE);
    });
    s.Table().ReloadAllShots();
    Reader* r = s.Table().At(shot)->reader;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->ReaderKind(), c.kind) << c.keep;
    EXPECT_EQ(r->Width(), c.width) << c.keep;
    EXPECT_EQ(r->Height(), c.height) << c.keep;
    EXPECT_EQ(r->FrameCount(), c.frames) << c.keep;
  }
}

TEST(ShotCaches, UndoingAnAddedShotRebuildsTheTable) {
  FlushPoolAfter pool;
  ShotDocScope s;
  s.AddShot("empty_shot_64_32_2_20_24");
  // Keeps the first record alive, so an equal address after the undo proves that it is the same
  // record and not a new one in reused memory.
  ShotCacheRef first = s.Table().At(0);
  s.AddShot("empty_shot_32_16_2_10_24");
  EXPECT_EQ(s.Table().Count(), 2);
  s.doc.UndoStep();
  EXPECT_EQ(s.doc.GetCount(A_SHOT), 1);
  EXPECT_EQ(s.Table().Count(), 1);
  EXPECT_EQ(s.Table().At(0).get(), first.get());  // the kept shot keeps its record
  s.doc.RedoStep();
  EXPECT_EQ(s.Table().Count(), 2);
  EXPECT_EQ(s.Table().At(1)->reader->Width(), 32);
  // The first undo removes the second shot again, the next one removes the first shot, and the
  // table follows down to no rows.
  s.doc.UndoStep();
  s.doc.UndoStep();
  EXPECT_EQ(s.Table().Count(), 0);
}

TEST(ShotAccessors, ReaderValuesByInterlaceMode) {
  struct Case {
    const char* name;
    int32_t interlace;
    int32_t width, height, raw, counted;
  };
  // Modes 1 and 2 count two fields for each source frame, so 50 frames become 100, while 0, 3 and
  // 4 keep 50. The raw count ignores the mode. An empty name gives the null reader's 1920 x 1080
  // and 10 frames.
  const Case cases[] = {
      {"", 0, 1920, 1080, 10, 10},
      {"empty_shot_64_32_2_50_24", 0, 64, 32, 50, 50},
      {"empty_shot_64_32_2_50_24", 1, 64, 32, 50, 100},
      {"empty_shot_64_32_2_50_24", 2, 64, 32, 50, 100},
      {"empty_shot_64_32_2_50_24", 3, 64, 32, 50, 50},
      {"empty_shot_64_32_2_50_24", 4, 64, 32, 50, 50},
  };
  for (const Case& c : cases) {
    FlushPoolAfter pool;
    ShotDocScope s;
    const int32_t shot = s.AddShot(c.name);
    s.Edit([&] { s.doc.SetInt(c.interlace, A_SHOT, shot, SHOT_INTLC); });
    ShotCacheTable& t = s.Table();
    const std::string at = std::string(c.name) + " " + std::to_string(c.interlace);
    EXPECT_EQ(ShotReaderWidth(t, shot), c.width) << at;
    EXPECT_EQ(ShotReaderHeight(t, shot), c.height) << at;
    EXPECT_EQ(ShotReaderRawFrameCount(t, shot), c.raw) << at;
    EXPECT_EQ(ShotReaderFrameCount(t, shot), c.counted) << at;
    EXPECT_EQ(ShotReaderFirstNumber(t, shot), 0) << at;
    Str file;
    // Neither the null reader nor a generated shot has a file behind its frames, so no name is
    // found.
    EXPECT_FALSE(ShotFrameFileName(t, shot, 0, file)) << at;
    // Guarded accessors outside the table.
    EXPECT_EQ(ShotReaderWidth(t, 5), 0);
    EXPECT_EQ(ShotReaderHeight(t, -1), 0);
    EXPECT_EQ(ShotReaderRawFrameCount(t, 5), 0);
    EXPECT_EQ(ShotReaderFirstNumber(t, 5), 0);
  }
}

// An image sequence numbered from 1001: file names of shot frames and first
// frame numbers with and without matching.
TEST(ShotAccessors, FileNamesAndFirstNumbersOfASequence) {
  FlushPoolAfter pool;
  TempDir dir;
  // Writes four files, so shot frame 0 is file number 1001 and frame 3 is 1004.
  for (int n = 1001; n <= 1004; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "seq.%04d.bmp", n);
    ImgBuffer* img = FrameImage(n, 16, 8);
    ASSERT_TRUE(SaveImageFile(dir.File(name).c_str(), img, "", 1.0));
    // The image belongs to the caller, and saving it does not take it over.
    img->Release();
  }
  ShotDocScope s;
  const int32_t shot = s.AddShot(dir.File("seq.1001.bmp").c_str());
  ShotCacheTable& t = s.Table();
  ASSERT_EQ(ShotReaderRawFrameCount(t, shot), 4);
  struct Case {
    int32_t interlace, frame;
    const char* file;  // null: none
  };
  // Without interlace, frames 0 to 3 map straight to files and anything outside is refused. With
  // mode 1 two frames share a file: 6 / 2 and 7 / 2 both give index 3, file 1004. Frame -1 still
  // yields the first file, as -1 / 2 truncated toward zero is 0.
  const Case cases[] = {{0, 0, "seq.1001.bmp"}, {0, 3, "seq.1004.bmp"}, {0, 4, nullptr}, {0, -1, nullptr},
                        {1, 6, "seq.1004.bmp"}, {1, 7, "seq.1004.bmp"}, {1, -1, "seq.1001.bmp"}};
  for (const Case& c : cases) {
    s.Edit([&] { s.doc.SetInt(c.interlace, A_SHOT, shot, SHOT_INTLC); });
    Str file;
    const bool got = ShotFrameFileName(t, shot, c.frame, file);
    EXPECT_EQ(got, c.file != nullptr) << c.interlace << " " << c.frame;
    if (c.file) EXPECT_EQ(std::string(file.Text()), dir.File(c.file)) << c.frame;
  }
  struct Numbering {
    int32_t match, first1, interlace, expected;
  };
  // Without matching, the first number is the preference itself, 0 or 1. With matching it comes
  // from the first file, 1001, and interlace doubles it to 2002; the preference adds nothing
  // there.
  const Numbering numbering[] = {{0, 0, 0, 0}, {0, 1, 1, 1}, {1, 0, 0, 1001}, {1, 1, 1, 2002}};
  for (const Numbering& n : numbering) {
    SetPrefInt(PREF_first1, n.first1);
    s.Edit([&] {
      s.doc.SetInt(n.match, A_SHOT, shot, SHOT_MATCHFNO);
      s.doc.SetInt(n.interlace, A_SHOT, shot, SHOT_INTLC);
    });
    EXPECT_EQ(ShotFirstFrameNumber(t, shot), n.expected) << n.match << n.first1 << n.interlace;
  }
  // Metadata of a fetched frame: none in a plain bitmap.
  Str value = Str::FromCStr("x");
  EXPECT_EQ(ShotFrameMetaCount(t, shot, 0), 0);
  // The string starts as "x", so the empty result shows that the call clears it when the key is
  // not found.
  ShotFrameMetaValue(t, shot, 0, "exposure", value);
  EXPECT_EQ(value.Len(), 0);
  // A raw read takes the reader's own frame number.
  ImgBuffer* raw = ReadShotFrameRaw(*t.At(shot), 2);
  // The index counts from the start of the sequence: 1001 + 2 = 1003, the number stamped on the
  // image.
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->Wid(), 16);
  EXPECT_EQ(ImageFrame(raw), 1003);
  raw->Release();
}

TEST(ShotAccessors, DerivedValues) {
  struct Case {
    int32_t src, out, depth;
    int32_t alfLev, keepAlpha, chan;
    bool alpha;
  };
  // An output depth of -1 takes over the source depth, as in the first and last rows; other values
  // replace it. Alpha level 2 is enough for alpha on its own, while the rows with level 1 also
  // have a kept alpha or a channel set.
  const Case cases[] = {{2, -1, 2, 0, 0, 0, false}, {2, 0, 0, 2, 0, 0, true}, {1, 3, 3, 1, 1, 0, true},
                        {0, -1, 0, 1, 0, 5, true}};
  FlushPoolAfter pool;
  ShotDocScope s;
  const int32_t shot = s.AddShot("empty_shot_200_100_2_10_24");
  ShotCacheTable& t = s.Table();
  for (const Case& c : cases) {
    s.Edit([&] {
      SceneDoc& d = s.doc;
      d.SetInt(c.src, A_SHOT, shot, SHOT_16BITSRC);
      d.SetInt(c.out, A_SHOT, shot, SHOT_16BITOUT);
      d.SetInt(c.alfLev, A_SHOT, shot, SHOT_ALFLEV);
      d.SetInt(c.keepAlpha, A_SHOT, shot, SHOT_KEEPALPHA);
      d.SetInt(c.chan, A_SHOT, shot, SHOT_PRECHAN);
    });
    EXPECT_EQ(ShotProcessingDepth(t, shot), c.depth) << c.src << " " << c.out;
    EXPECT_EQ(ShotUsesAlpha(t, shot), c.alpha) << c.alfLev << c.keepAlpha << c.chan;
  }
  s.Edit([&] {
    // Padding is a fraction of the image size, in the order left, vertical, right, vertical. With
    // 0 in both vertical places the height stays 100.
    const double pad[4] = {0.1, 0, 0.3, 0};
    SetShotPadding(s.doc, shot, pad);
    s.doc.SetDouble(36, A_SHOT, shot, SHOT_PLATEW);
    s.doc.SetDouble(2, A_SHOT, shot, SHOT_SQEZ);
    s.doc.SetDouble(2.5, A_SHOT, shot, SHOT_ASPECT);
    s.doc.SetInt(1, A_SHOT, shot, SHOT_INTLC);
  });
  // Padded width is (1 + 0.1 + 0.3) times the plate width times the squeeze: 1.4 * 36 * 2 = 100.8.
  EXPECT_DOUBLE_EQ(ShotPaddedPlateWidth(t, shot), 1.4 * 36 * 2);
  // The padding (0.1 + 0.3 of 200 pixels) widens the preprocessed image to 280.
  EXPECT_DOUBLE_EQ(ShotPixelAspect(t, shot), 2.5 * 100 / 280);
  // Interlace mode 1 was set above, so the stored count is doubled and the field factor is 2.
  EXPECT_EQ(ShotFrameCount(t, shot), 2 * s.doc.GetInt(A_SHOT, shot, SHOT_FRAMECNT));
  EXPECT_EQ(ShotFieldFactor(t, shot), 2);
  EXPECT_EQ(ShotCount(t), 1);
  // No such shot, or no scene behind the table at all: square pixels.
  EXPECT_DOUBLE_EQ(ShotPixelAspect(t, shot + 5), 1.0);
  // A table without a document must still answer, so the accessor has to check for the scene
  // before it reads a row.
  ShotCacheTable orphan(nullptr);
  EXPECT_DOUBLE_EQ(ShotPixelAspect(orphan, 0), 1.0);
}

TEST(ShotAccessors, ValidRectImageSizeAndPresence) {
  LimitScope limit(int64_t{1} << 30);
  FlushPoolAfter pool;
  ShotDocScope s;
  const int32_t shot = s.AddShot("empty_shot_200_100_2_10_24");
  ShotCacheTable& t = s.Table();
  std::vector<uint8_t> presence = {9};
  CopyShotFramePresence(t, 4, presence);
  EXPECT_EQ(presence, std::vector<uint8_t>{9});  // outside the table: untouched
  EXPECT_EQ(ShotImageWidth(t, shot), 200);  // fetches the first frame
  EXPECT_EQ(ShotImageHeight(t, shot), 100);
  double rect[4];
  ShotValidRectNormalized(t, shot, 3, rect);
  // The range -1 to 1 spans 200 pixels, so a pixel is 0.01 wide and the inset of 1 / 200 is half a
  // pixel. The rectangle therefore runs between the centres of the outermost pixels, and the same
  // holds for the 100 rows.
  const double expected[4] = {-1 + 1.0 / 200, -1 + 1.0 / 100, 1 - 1.0 / 200, 1 - 1.0 / 100};
  for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(rect[i], expected[i]) << i;
  CopyShotFramePresence(t, shot, presence);
  ASSERT_GE(presence.size(), 4u);
  // Frame 0 was fetched for the image size and frame 3 for the valid rectangle. Nothing asked for
  // frame 2, so it must be absent; a fetch added above this point could change that.
  EXPECT_TRUE(presence[0]);
  EXPECT_TRUE(presence[3]);
  EXPECT_FALSE(presence[2]);
  // Outside the table this accessor falls back to 1920, unlike ShotReaderWidth, which returns 0.
  EXPECT_EQ(ShotImageWidth(t, 9), 1920);
  EXPECT_EQ(ShotCameraObject(t, shot), -1);
  s.Edit([&] {
    for (int i = 0; i < 2; ++i) {
      s.doc.MakeNode(A_OBJECT, i);
      s.doc.SetInt(shot, A_OBJECT, i, OBJ_SHOT);
      // Both objects get parent 1. Object 1 is thus its own parent and counts as the camera, while
      // object 0 belongs to the same shot but is a child, so it must be passed over.
      s.doc.SetInt(i == 0 ? 1 : i, A_OBJECT, i, OBJ_PARENT);
    }
  });
  EXPECT_EQ(ShotCameraObject(t, shot), 1);
}

// A row without the apply switch, the stabiliser or one of the aspects (rows
// from files and scripts need not hold them) takes their defaults.
TEST(UpdateShotAspects, RowsWithoutSettingsTakeTheirDefaults) {
  struct Case {
    bool haveRef, haveAspect;
    int32_t flag;
    double srcAsp, refAsp, outAsp;  // -1: not written
  };
  const double kImage = 320.0 / 180.0;
  // Flag 0 starts from the reference aspect and writes the source and output aspects; flag 1
  // starts from the output aspect and writes the source and reference aspects. A missing start
  // value is taken from the other aspect, and when both are missing from the image size. The first
  // row has no reference, so 2.0 is used and the reference stays unwritten.
  const Case cases[] = {
      {false, true, 0, 2.0, -1, 2.0},      {false, true, 1, 2.0, 2.0, 2.0},
      {true, false, 0, 1.5, 1.5, 1.5},     {true, false, 1, 1.5, 1.5, -1},
      {false, false, 0, kImage, -1, kImage}, {false, false, 1, kImage, kImage, -1},
  };
  FlushPoolAfter pool;
  for (const Case& c : cases) {
    ShotDocScope s;
    // Collects crash reports raised during the case, so that reading an absent attribute shows up
    // as a failed check.
    CountingCrashHook crashes;
    const int32_t shot = s.AddShot("empty_shot_320_180_1.7778_10_24");
    s.Edit([&] {
      // Writing DT_NUL empties the attributes that adding the shot may have filled, which leaves a
      // row without these settings.
      for (int32_t attr : {SHOT_PREAPPLY, SHOT_GYRO_MODE, SHOT_GYRO_OUTASP, SHOT_REFASP, SHOT_ASPECT, SHOT_SRCASP})
        s.doc.SetValue(DT_NUL, nullptr, 0, A_SHOT, shot, attr);
      if (c.haveRef) s.doc.SetDouble(1.5, A_SHOT, shot, SHOT_REFASP);
      if (c.haveAspect) s.doc.SetDouble(2.0, A_SHOT, shot, SHOT_ASPECT);
    });
    s.doc.BeginUndo();
    UpdateShotAspects(s.Table(), shot, c.flag);
    s.doc.AcceptUndo("Aspects");
    const std::string at = std::to_string(c.haveRef) + std::to_string(c.haveAspect) + " " + std::to_string(c.flag);
    EXPECT_TRUE(crashes.texts.empty()) << at << ": " << (crashes.texts.empty() ? "" : crashes.texts[0]);
    // Checks the stored type before reading, because the attribute may still be absent. The -1
    // returned then matches the "not written" mark in the table.
    const auto value = [&](int32_t attr) {
      return s.doc.GetSafeType(A_SHOT, shot, attr) == DT_DBL ? s.doc.GetDouble(A_SHOT, shot, attr) : -1.0;
    };
    EXPECT_DOUBLE_EQ(value(SHOT_SRCASP), c.srcAsp) << at;
    EXPECT_DOUBLE_EQ(value(SHOT_REFASP), c.refAsp) << at;
    EXPECT_DOUBLE_EQ(value(SHOT_ASPECT), c.outAsp) << at;
  }
}

TEST(UpdateShotAspects, PaddingDirectionAndStabiliser) {
  struct Case {
    double ref, aspect, padL, padR;
    int32_t apply, gyro, flag;
    double srcAsp, refAsp, outAsp;
  };
  const double kStab = 1.7777777777777777;
  // Padding of 0.25 + 0.25 gives a factor of 1.5. With flag 0 the reference 1.5 leads to an output
  // of 1.5 * 1.5 = 2.25, or with apply on to 1.5 / 1.5 = 1.0. Flag 1 goes the other way from the
  // output 2: apply on gives a source of 2 * 1.5 = 3, apply off gives 2 / 1.5. Gyro mode 0x80 sets
  // the output to the stabiliser's aspect in both apply settings. The 9 marks the input that the
  // direction must ignore.
  const Case cases[] = {
      {1.5, 9, 0, 0, 0, 0, 0, 1.5, 1.5, 1.5},          {1.5, 9, 0, 0, 1, 0, 0, 1.5, 1.5, 1.5},
      {1.5, 9, 0.25, 0.25, 0, 0, 0, 1.5, 1.5, 2.25},   {1.5, 9, 0.25, 0.25, 1, 0, 0, 1.5, 1.5, 1.0},
      {1.5, 9, 0.25, 0.25, 0, 0x80, 0, 1.5, 1.5, kStab}, {1.5, 9, 0.25, 0.25, 1, 0x80, 0, 1.5, 1.5, kStab},
      {9, 2, 0.25, 0.25, 1, 0, 1, 3, 2, 2},            {9, 2, 0.25, 0.25, 0, 0, 1, 2 / 1.5, 2 / 1.5, 2},
  };
  FlushPoolAfter pool;
  ShotDocScope s;
  const int32_t shot = s.AddShot("empty_shot_320_180_1.7778_10_24");
  for (const Case& c : cases) {
    // Every case writes all of its inputs again, because the previous case has left its computed
    // aspects in the same shot.
    s.Edit([&] {
      SceneDoc& d = s.doc;
      d.SetDouble(c.ref, A_SHOT, shot, SHOT_REFASP);
      d.SetDouble(c.aspect, A_SHOT, shot, SHOT_ASPECT);
      const double pad[4] = {c.padL, 0, c.padR, 0};
      SetShotPadding(d, shot, pad);
      d.SetInt(c.apply, A_SHOT, shot, SHOT_PREAPPLY);
      d.SetInt(c.gyro, A_SHOT, shot, SHOT_GYRO_MODE);
      d.SetDouble(kStab, A_SHOT, shot, SHOT_GYRO_OUTASP);
    });
    s.doc.BeginUndo();
    UpdateShotAspects(s.Table(), shot, c.flag);
    UpdateShotAspects(s.Table(), shot, c.flag);  // a second call changes nothing
    s.doc.AcceptUndo("Aspects");
    const std::string at = std::to_string(c.padL) + " " + std::to_string(c.apply) + " " + std::to_string(c.gyro) +
                           " " + std::to_string(c.flag);
    EXPECT_DOUBLE_EQ(s.doc.GetDouble(A_SHOT, shot, SHOT_SRCASP), c.srcAsp) << at;
    EXPECT_DOUBLE_EQ(s.doc.GetDouble(A_SHOT, shot, SHOT_REFASP), c.refAsp) << at;
    EXPECT_DOUBLE_EQ(s.doc.GetDouble(A_SHOT, shot, SHOT_ASPECT), c.outAsp) << at;
    // Padding changes the aspects but not the stored image size, which stays that of the source.
    EXPECT_EQ(s.doc.GetInt(A_SHOT, shot, SHOT_IMGWIDTH), 320);
    EXPECT_EQ(s.doc.GetInt(A_SHOT, shot, SHOT_IMGHEIGHT), 180);
  }
}

TEST(UndoValidateShot, SidesArmingAndDescriptions) {
  LimitScope limit(int64_t{1} << 30);
  FlushPoolAfter pool;
  ShotDocScope s;
  MeshHooks mesh;
  // The hooks object is a local, so the previous hooks have to be put back before the test
  // returns.
  DocHooks* prev = SetDocHooks(&mesh);
  const int32_t shot = s.AddShot("empty_shot_64_32_2_10_24");
  ShotCacheTable& t = s.Table();
  // Each fetch hands the caller a reference. Releasing it at once leaves the frame held by the
  // cache, where the checks below count it.
  auto cacheFrames = [&] {
    for (int f = 0; f < 3; ++f) FetchShotFrameAt(t, shot, f)->Release();
  };
  Str text;
  // The third argument picks the side that acts, 0 for undo and 1 for redo. The fourth chooses
  // between dropping stale frames (0) and reloading the shot (1). The last record names a shot
  // that is not in the table.
  UndoValidateShot validate(&s.doc, shot, 0, 0), flush(&s.doc, shot, 1, 1), outside(&s.doc, 9, 1, 0);
  validate.Describe(text);
  EXPECT_STREQ(text.Text(), "Validate Shot");
  flush.Describe(text);
  EXPECT_STREQ(text.Text(), "Flush Shot");

  cacheFrames();
  // Keying the blur changes how frames are prepared, so the three cached ones become stale without
  // being dropped.
  s.Edit([&] { KeyShotPreBlur(s.doc, shot, 0, 1.0); });
  validate.Redo();  // acts on undo only
  // With false the call counts and does not drop, as the same 3 further down confirms.
  EXPECT_EQ(FlushShotStaleFrames(t, shot, false), 3);
  // A record that is not armed must do nothing even on its own side.
  validate.armed = 0;
  validate.Undo();
  EXPECT_EQ(FlushShotStaleFrames(t, shot, false), 3);
  validate.armed = 1;
  validate.Undo();
  EXPECT_EQ(FlushShotStaleFrames(t, shot, false), 0);
  EXPECT_EQ(mesh.flushes, 1);

  // Held across both calls so that the address comparisons stay meaningful: undo is the wrong side
  // and keeps the record, redo replaces it.
  ShotCacheRef before = t.At(shot);
  flush.Undo();
  EXPECT_EQ(t.At(shot).get(), before.get());
  flush.Redo();  // reloads the shot
  EXPECT_NE(t.At(shot).get(), before.get());
  EXPECT_EQ(mesh.flushes, 2);
  outside.Redo();  // drops nothing, still releases the mesh caches
  EXPECT_EQ(mesh.flushes, 3);
  SetDocHooks(prev);
}

}  // namespace
