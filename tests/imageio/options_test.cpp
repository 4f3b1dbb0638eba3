// The options readers and writers take: their factory defaults and what each
// one changes.
#include "imageio/options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "imageio/fmtio.h"
#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "imageio/reader.h"
#include "imageio/testkit.h"
#include "imaging/imgbuf.h"
#include "support/tempdir.h"

namespace {

Str S(const std::string& s) { return Str::FromCStr(s.c_str()); }

TEST(IoOptions, FactoryDefaults) {
  const ImageIoOptions o;
  EXPECT_EQ(o.defaultFrameRate, 24.0);
  EXPECT_EQ(o.cinemaDngRules, 1);
  EXPECT_EQ(o.writeIndex, 1);
  EXPECT_EQ(o.writeIflLists, 1);
  // WMF, QuickTime, DirectShow, AVI, the movie server; three empty slots.
  const int32_t order[kReaderOrderSlots] = {4, 2, 3, 1, 5, 0, 0, 0};
  for (int i = 0; i < kReaderOrderSlots; ++i) EXPECT_EQ(o.readerOrder[i], order[i]) << i;
  EXPECT_EQ(o.plateWidth, 24.892);
  EXPECT_EQ(o.versionText, nullptr);
}

TEST(IoOptions, FrameRateOfReadersWithoutMedia) {
  ImageIoOptions o;
  // Differs from the factory value of 24, so a reader that ignored the option would be noticed.
  o.defaultFrameRate = 29.97;
  ScopedIoOptions scope(o);
  EXPECT_EQ(DefaultFrameRate(), 29.97);
  NullReader n;
  EXPECT_EQ(n.FrameRate(), 29.97);
  EmptyReader e;
  EXPECT_EQ(e.FrameRate(), 29.97);
  // A made-up name that states its rate keeps it.
  Str name = S("empty_shot_64_32_1_5_30");
  ASSERT_EQ(e.Open(name), 1);
  EXPECT_EQ(e.FrameRate(), 30.0);
}

// Readers of the factory's other slots, recording what they were told.
std::vector<int>& Made() {
  static std::vector<int> made;
  return made;
}

// Logs itself on construction, not on opening, so the log also shows readers the factory made and
// then gave up on. Kind 'x' fails in Open, which forces the factory on to the next method in the
// order.
class Recorder final : public Reader {
 public:
  explicit Recorder(int kind) : kind_(kind) { Made().push_back(kind); }
  int Open(Str&) override { return kind_ != 'x'; }
  int Width() override { return 4; }
  int Height() override { return 4; }
  double FrameRate() override { return 24; }
  double Aspect() override { return 1; }
  int FrameCount() override { return 1; }
  int ReaderKind() override { return kind_; }
  ImgBuffer* ReadFrame(int, const ReadOptions*, Str*) override { return nullptr; }
  void SetWriteIndex(int on) override { writeIndex = on; }
  // Stays -1 until the factory passes the flag on, so a forgotten call differs from both 0 and 1.
  int writeIndex = -1;

 private:
  int kind_;
};

// Copies the global table of makers and puts the copy back on destruction, also when an assertion
// ends the test early. It must be created before the table is changed, or the replaced makers
// would be saved and leak into other tests.
struct MakersScope {
  ReaderMakers saved = CurrentReaderMakers();
  ~MakersScope() { CurrentReaderMakers() = saved; }
};

TEST(IoOptions, ReaderFactoryFollowsOrderRulesAndIndexFlag) {
  TempDir d;
  MakersScope keep;
  ReaderMakers& m = CurrentReaderMakers();
  m.dng = []() -> Reader* { return new Recorder('n'); };
  m.movie[MOVIE_METHOD_AVI] = []() -> Reader* { return new Recorder('a'); };
  m.movie[MOVIE_METHOD_DSHOW] = []() -> Reader* { return new Recorder('x'); };  // never opens
  m.movie[MOVIE_METHOD_NET] = []() -> Reader* { return new Recorder('N'); };
  // Both files hold plain BMP bytes. The Recorders never look at the content, so the outcome of
  // their cases depends on the name and the options.
  const std::vector<uint8_t> bmp = MakeBmp(4, 4);
  for (const char* n : {"clip.avi", "x.dng"}) WriteBytes(d.File(n), bmp);

  // In the default order, 4 and 2 have no Recorder and leave no trace, 3 makes 'x', which does not
  // open, 1 makes 'a', which does, and 5 is not reached: the log is x, a. With {-1, 6, 99, 3, 0,
  // 0, 0, 5} the first three are passed over, 3 fails as 'x', the zeros are empty, and the last
  // slot answers with 'N'.
  struct Case {
    const char* what;
    std::vector<int32_t> order;
    int32_t dngRules, writeIndex;
    const char* file;
    int kind;               // of the reader answered
    std::vector<int> made;  // readers made, in order
  } cases[] = {
      {"default order: AVI is the first that exists", {4, 2, 3, 1, 5, 0, 0, 0}, 1, 1, "clip.avi", 'a', {'x', 'a'}},
      {"the server first", {5, 1, 0, 0, 0, 0, 0, 0}, 1, 1, "clip.avi", 'N', {'N'}},
      {"the last slot counts too", {0, 0, 0, 0, 0, 0, 0, 1}, 1, 0, "clip.avi", 'a', {'a'}},
      {"out-of-range methods are skipped", {-1, 6, 99, 3, 0, 0, 0, 5}, 1, 1, "clip.avi", 'N', {'x', 'N'}},
      {"no method: nothing reads the movie", {0, 0, 0, 0, 0, 0, 0, 0}, 1, 1, "clip.avi", '0', {}},
      {"cinema DNG rules on", {4, 2, 3, 1, 5, 0, 0, 0}, 1, 0, "x.dng", 'n', {'n'}},
      {"cinema DNG rules off: a still", {4, 2, 3, 1, 5, 0, 0, 0}, 0, 1, "x.dng", '0', {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageIoOptions o;
    for (int i = 0; i < kReaderOrderSlots; ++i) o.readerOrder[i] = c.order[i];
    o.cinemaDngRules = c.dngRules;
    o.writeIndex = c.writeIndex;
    o.writeIflLists = 0;
    ScopedIoOptions scope(o);
    Made().clear();
    Reader* r = CreateReaderForFile(S(d.File(c.file)));
    EXPECT_EQ(r->ReaderKind(), c.kind);
    EXPECT_EQ(Made(), c.made);
    // The cases of kind '0' are answered by a reader that is not a Recorder, so there is no flag
    // to look at.
    if (auto* rec = dynamic_cast<Recorder*>(r)) {
      EXPECT_EQ(rec->writeIndex, c.writeIndex);
    }
    delete r;
  }
}

TEST(IoOptions, SequenceListsOnlyWhenAsked) {
  for (int32_t write : {1, 0}) {
    SCOPED_TRACE(write);
    // A new directory for each pass: a list written by the first pass would otherwise still be
    // there in the second, which expects none.
    TempDir d;
    const std::vector<uint8_t> bmp = MakeBmp(4, 2);
    WriteBytes(d.File("f0001.bmp"), bmp);
    WriteBytes(d.File("f0002.bmp"), bmp);
    ImageIoOptions o;
    o.writeIflLists = write;
    ScopedIoOptions scope(o);
    Str opened;
    Reader* r = CreateReaderForFile(S(d.File("f0001.bmp")), &opened);
    // The sequence is found either way, with both frames. The option decides whether a list file
    // is written and which name is reported as opened.
    EXPECT_EQ(r->ReaderKind(), 'i');
    EXPECT_EQ(r->FrameCount(), 2);
    delete r;
    EXPECT_STREQ(opened.Text(), d.File(write ? "f0001.ifl" : "f0001.bmp").c_str());
    const std::vector<std::string> names = {"f0001.bmp", "f0001.ifl", "f0002.bmp"};
    const std::vector<std::string> without = {"f0001.bmp", "f0002.bmp"};
    EXPECT_EQ(d.Names(), write ? names : without);
  }
}

TEST(IoOptions, PlateWidthAndVersionInFilmHeaders) {
  TempDir d;
  ImgBuffer* img = NewGeneric24(100, 2);
  // The version number is taken from the parentheses in the text; without them, or without a text,
  // the field is empty. The picture is 100 pixels wide, so a 10 mm plate gives 10 pixels per
  // millimetre and 24.892 mm gives about 4.017.
  struct Case {
    double plateWidth;
    const char* versionText;
    const char* numbers;  // what the headers record
  } cases[] = {
      {24.892, "Zentrovue 2024 aka 2310 (2023.10.1057), compiled Oct 18 2023.\n", "2023.10.1057"},
      {10.0, "x (1.2.3)", "1.2.3"},
      {36.0, "no numbers here", ""},
      {24.892, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.numbers);
    ImageIoOptions o;
    o.plateWidth = c.plateWidth;
    o.versionText = c.versionText;
    ScopedIoOptions scope(o);
    ASSERT_TRUE(SaveImageFile(d.File("a.cin").c_str(), img, nullptr, 1.0));
    ASSERT_TRUE(SaveImageFile(d.File("a.dpx").c_str(), img, nullptr, 1.0));
    const std::vector<uint8_t> cin = imgfmt::Slurp(d.File("a.cin"));
    const std::vector<uint8_t> dpx = imgfmt::Slurp(d.File("a.dpx"));
    // The fixed header offsets below are read without further checks, so a file that is too small
    // has to stop the test here.
    ASSERT_GT(cin.size(), 1000u);
    ASSERT_GT(dpx.size(), 1700u);
    // Pixels per millimetre across the plate.
    EXPECT_FLOAT_EQ(fmtio::BitsFloat(fmtio::Be32(&cin[972])), static_cast<float>(100 / c.plateWidth));
    // The length includes the closing zero, so an empty version still checks one byte, and extra
    // characters after a correct number would be noticed.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cin[908]), std::strlen(c.numbers) + 1),
              std::string(c.numbers, std::strlen(c.numbers) + 1));
    EXPECT_STREQ(reinterpret_cast<const char*>(&dpx[1588]), c.numbers);
  }
  img->Release();
}

}  // namespace
