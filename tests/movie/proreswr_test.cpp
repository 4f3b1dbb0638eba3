// ProResWr: settings texts, timing and aspect rules, movies ffmpeg reads the
// way we wrote them, and failures that leave no file behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <random>
#include <sstream>

#include "imaging/imgbuf.h"
#include "imageio/rdrpool.h"
#include "movie/proresrdr.h"
#include "movie/proreswr.h"
#include "movie/testkit.h"
#include "prores/exactdecode.h"
#include "prores/prthread.h"
#include "support/writerdialog.h"

namespace {

// Filled by Capture and emptied when a MessageScope begins, not when it ends, so the texts can
// still be examined after the scope is gone.
std::vector<std::string> gMessages;
void Capture(const char* text, int) { gMessages.push_back(text); }

// Routes messages into gMessages for its lifetime, then restores the earlier hook. Declare it
// before the writer: locals are destroyed in reverse order, so messages from the writer's
// destructor are still caught.
struct MessageScope {
  MovieMessageHook old;
  MessageScope() : old(SetMovieMessageHook(&Capture)) { gMessages.clear(); }
  ~MessageScope() { SetMovieMessageHook(old); }
};

TEST(ProResWr, SettingsTexts) {
  // The defaults are shared by the whole process, and an earlier test may have changed them; the
  // rows below count on row 0 and colour 0.
  ResetProResDefaults();
  struct {
    const char* text;
    int row, color;
  } cases[] = {
      {"prores: <prores4444xq>,3", 5, 3},
      {"prores: <prores422hq>", 2, 0},
      {"jpg: 90", 0, 0},
      {"", 0, 0},
      {"none", 0, 0},
      {"prores: <PRORES422HQ>,1", 0, 1},
      {"prores: <prores422lt>,5", 1, 5},
  };
  // Profile and colour fall back separately. The upper-case name is not recognised and yields the
  // default row 0, yet its ",1" is still taken as the colour.
  for (auto& c : cases) {
    ProResSettings s = ParseProResSettings(c.text);
    EXPECT_EQ(s.row, c.row) << c.text;
    EXPECT_EQ(s.colorimetry, c.color) << c.text;
  }
  EXPECT_EQ(ProResSettingsText({5, 3}), "prores: <prores4444xq>,3");
  // A dialog choice becomes the default of texts that name nothing.
  SetProResDefaults({4, 2});
  // Each missing part takes its own default: the empty text gets row 4, and the text that names a
  // profile but no colour gets colour 2.
  EXPECT_EQ(ParseProResSettings("").row, 4);
  EXPECT_EQ(ParseProResSettings("prores: <prores422>").colorimetry, 2);
  ResetProResDefaults();
}

TEST(ProResWr, ChannelChecks) {
  ResetProResDefaults();
  ProResWr w;
  // The two answers differ in the row with depth 1: CanWriteChannels looks at colour and alpha,
  // while CanWrite also turns down that depth. Alpha needs a 4444 profile and cannot come without
  // colour.
  struct {
    const char* text;
    int color, alpha, depth;
    bool can, channels;
  } cases[] = {
      {"prores: <prores4444>,0", 1, 1, 0, true, true},
      {"prores: <prores422>,0", 1, 1, 0, false, false},
      {"prores: <prores422>,0", 1, 0, 0, true, true},
      {"prores: <prores4444>,0", 1, 0, 1, false, true},
      {"prores: <prores4444>,0", 0, 1, 0, false, false},
  };
  for (auto& c : cases) {
    OutputSettings s;
    s.settings.Assign(c.text);
    s.color = c.color, s.alpha = c.alpha, s.depth = c.depth;
    EXPECT_EQ(w.CanWrite(s), c.can) << c.text << c.alpha << c.depth;
    EXPECT_EQ(w.CanWriteChannels(s), c.channels) << c.text << c.alpha << c.depth;
  }
}

TEST(ProResWr, TimingAndAspectRules) {
  // The frame rate is scale / dur. Rates close to an NTSC one become exact fractions over 1001, so
  // 23.976 gives 24000/1001. Others keep two decimals (12.5 is 1250/100) or three where needed
  // (7.123 is 7123/1000).
  struct {
    double f;
    uint32_t scale, dur;
  } rates[] = {{24, 2400, 100}, {23.976, 24000, 1001}, {29.97, 30000, 1001}, {12.5, 1250, 100},
               {7.123, 7123, 1000}, {59.94, 60000, 1001}, {25, 2500, 100}};
  for (auto& r : rates) {
    uint32_t s, d;
    MovieTiming(r.f, s, d);
    EXPECT_EQ(s, r.scale) << r.f;
    EXPECT_EQ(d, r.dur) << r.f;
  }
  // Decimal aspects are turned back into the small ratios they stand for: 1.0926 gives 59:54,
  // since 59 / 54 = 1.09259. A value as near to square as 1.001 counts as 1:1.
  struct {
    double p;
    int w, h;
    uint32_t hs, vs;
  } asp[] = {{1.0, 1920, 1080, 1, 1}, {0.9, 720, 480, 9, 10}, {1.333333, 1440, 1080, 4, 3},
             {1.0926, 720, 576, 59, 54}, {2.0, 960, 1080, 2, 1}, {1.001, 64, 64, 1, 1}};
  for (auto& a : asp) {
    uint32_t h, v;
    PixelAspectRatio(a.p, a.w, a.h, h, v);
    EXPECT_EQ(h, a.hs) << a.p;
    EXPECT_EQ(v, a.vs) << a.p;
  }
}

// A test image: colour ramps, and a mask when asked.
ImgBuffer* Picture(int w, int h, int frame, int maskMode) {
  // The caller owns the returned image and must Release it. maskMode 0 leaves the mask out, 2
  // makes it opaque, and any other value draws a ramp from left to right.
  ImgBuffer* img = NewGeneric48(w, h);
  std::vector<uint16_t> row(static_cast<size_t>(w) * 4);
  std::vector<uint8_t> m(static_cast<size_t>(w));
  if (maskMode) img->SetMaskState(1);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // Runs over the full range: at width 64, column 0 gives 0 and column 63 gives 65535. The
      // max() keeps a picture one pixel wide from dividing by zero.
      row[4 * x] = uint16_t((x * 65535) / std::max(1, w - 1));
      row[4 * x + 1] = uint16_t((y * 65535) / std::max(1, h - 1));
      // The frame number shifts blue so that successive frames differ. High frame numbers exceed
      // 16 bits and wrap in the cast: frame 63 starts at 262000, stored as 65392.
      row[4 * x + 2] = uint16_t(10000 + frame * 4000 + x * 300);
      row[4 * x + 3] = 65535;
      m[x] = maskMode == 2 ? 255 : uint8_t(x * 255 / std::max(1, w - 1));
    }
    img->PutRow16(0, y, w, row.data());
    if (maskMode) img->PutMaskRow(0, y, w, m.data());
  }
  return img;
}

// Owns one reference to each picture in frames and releases it at the end. A copy would release
// them twice, so it is handed on by reference.
struct Written {
  std::string path;
  std::vector<ImgBuffer*> frames;
  ~Written() {
    for (auto* f : frames) f->Release();
  }
};

// alpha and maskMode are separate on purpose: the first is what the output settings ask for, the
// second what the images carry. AlphaDepth varies one while the other stays fixed. Returns false
// at the first step that fails, and true only once Close has reported success.
bool WriteMovie(const std::string& path, const char* settings, int w, int h, double fps, int n, int maskMode,
                Written& out, int alpha = 0, double aspect = 1.0, bool meta = true) {
  ProResWr wr;
  OutputSettings s;
  s.path.Assign(path.c_str());
  s.settings.Assign(settings);
  s.width = w, s.height = h, s.frameRate = fps, s.color = 1, s.alpha = alpha, s.pixelAspect = aspect;
  if (!wr.Open(s)) return false;
  out.path = path;
  for (int i = 0; i < n; ++i) {
    ImgBuffer* img = Picture(w, h, i, maskMode);
    // The same two entries go on each image. The second value contains two-byte UTF-8 letters, so
    // reading it back checks that the bytes pass through unchanged.
    if (meta) {
      img->SetMeta("com.example.shot", "A12");
      img->SetMeta("com.example.note", "\xC3\xA9t\xC3\xA9");
    }
    if (!wr.WriteImage(nullptr, img)) return false;
    out.frames.push_back(img);
  }
  return wr.Close() == 1;
}

// The flat format gives one key=value line per entry, with the full path as key, which is the form
// FlatValue is asked for.
std::string Probe(const std::string& path) {
  return RunText("ffprobe -v error -show_streams -show_format -of flat '" + path + "'");
}

TEST(ProResWr, FfmpegReadsOurMovies) {
  ResetProResDefaults();
  TempDir dir;
  // The number after the comma selects the primaries and transfer, the name in brackets the codec
  // tag. The six rows together cover each profile and each of the colour numbers 0 to 5.
  struct {
    const char* settings;
    const char* tag;
    int alpha, mask;
    const char* primaries;
    const char* transfer;
    const char* pixfmt;
  } cases[] = {
      {"prores: <prores422>,0", "apcn", 0, 0, "bt709", "bt709", "yuv422p10le"},
      {"prores: <prores422lt>,1", "apcs", 0, 0, "bt2020", "bt709", "yuv422p10le"},
      {"prores: <prores422hq>,2", "apch", 0, 0, "bt2020", "smpte2084", "yuv422p10le"},
      {"prores: <prores422proxy>,3", "apco", 0, 0, "bt2020", "arib-std-b67", "yuv422p10le"},
      {"prores: <prores4444>,4", "ap4h", 1, 1, "smpte170m", "bt709", "yuva444p12le"},
      {"prores: <prores4444xq>,5", "ap4x", 0, 0, "bt470bg", "bt709", "yuv444p12le"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.settings);
    Written wm;
    ASSERT_TRUE(WriteMovie(dir.File("o.mov"), c.settings, 64, 32, 23.976, 3, c.mask, wm, c.alpha));
    std::string flat = Probe(wm.path);
    EXPECT_EQ(FlatValue(flat, "streams.stream.0.codec_tag_string"), c.tag);
    EXPECT_EQ(FlatValue(flat, "streams.stream.0.nb_frames"), "3");
    // 23.976 is stored as time scale 24000 with 1001 per frame, as TimingAndAspectRules expects,
    // so both the time base and the rate come out exact.
    EXPECT_EQ(FlatValue(flat, "streams.stream.0.time_base"), "1/24000");
    EXPECT_EQ(FlatValue(flat, "streams.stream.0.r_frame_rate"), "24000/1001");
    EXPECT_EQ(FlatValue(flat, "streams.stream.0.color_primaries"), c.primaries);
    EXPECT_EQ(FlatValue(flat, "streams.stream.0.color_transfer"), c.transfer);
    EXPECT_EQ(FlatValue(flat, "streams.stream.0.pix_fmt"), c.pixfmt);
    EXPECT_EQ(FlatValue(flat, "format.tags.com_example_shot").empty() &&
                  FlatValue(flat, "format.tags.com.example.shot").empty(),
              false)
        << flat;
    // ffmpeg's decode against ours.
    std::vector<uint16_t> ref = FfmpegFrames(wm.path);
    // Four 16-bit values per pixel for three frames: 64 * 32 * 4 * 3 = 24576. The comparison below
    // indexes up to that bound.
    ASSERT_EQ(ref.size(), size_t(64 * 32 * 4 * 3));
    ProResRdr rdr;
    Str n = Str::FromCStr(wm.path.c_str());
    ASSERT_EQ(rdr.Open(n), 1) << rdr.OpenError();
    ReadOptions ro;
    ro.depth = IMG_DEPTH_16;
    ro.wantAlpha = 1;
    for (int f = 0; f < 3; ++f) {
      ImgBuffer* img = rdr.ReadFrame(f, &ro);
      ASSERT_NE(img, nullptr);
      EXPECT_STREQ(img->MetaValue("com.example.shot"), "A12");
      EXPECT_STREQ(img->MetaValue("com.example.note"), "\xC3\xA9t\xC3\xA9");
      // WriteMovie sets only the two com.example entries, so this one has to come from the writer.
      EXPECT_NE(std::string(img->MetaValue("com.apple.quicktime.software")).find("Zentrovue"), std::string::npos);
      int worst = 0;
      double sum = 0;
      std::vector<uint16_t> row(64 * 4);
      for (int y = 0; y < 32; ++y) {
        img->GetRow16(0, y, 64, row.data());
        // Every fourth value is alpha and is skipped, which is why the mean below divides by three
        // values per pixel.
        for (int x = 0; x < 64 * 4; ++x)
          if (x % 4 != 3) {
            int d = std::abs(int(row[x]) - int(ref[size_t(f) * 64 * 32 * 4 + y * 64 * 4 + x]));
            worst = std::max(worst, d);
            sum += d;
          }
      }
      // Within 5 8-bit codes everywhere, one on average (the RGB conversions round differently).
      EXPECT_LE(worst, 5 * 257) << f;
      EXPECT_LE(sum / (64 * 32 * 3), 257) << f;
      img->Release();
    }
  }
}

TEST(ProResWr, FramesAsFfmpegCopiesThem) {
  TempDir dir;
  Written wm;
  // A stream copy hands packets on without decoding, so equal checksums prove that our index marks
  // exactly the bytes ffmpeg takes as a frame, neither more nor less.
  ASSERT_TRUE(WriteMovie(dir.File("c.mov"), "prores: <prores422hq>,0", 48, 16, 25, 4, 0, wm));
  // ffmpeg's packet checksums against the bytes of each frame in our index.
  std::string md5 = RunText("ffmpeg -v error -i '" + wm.path + "' -c copy -f framemd5 -");
  std::vector<std::string> sums;
  std::istringstream in(md5);
  std::string line;
  // Header lines of framemd5 start with '#'. In the others the checksum is the last field, hence
  // the cut after the last space.
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(' ') + 1));
  ASSERT_EQ(sums.size(), 4u);
  std::vector<uint8_t> d = ReadAll(wm.path);
  QtMovie mov;
  ASSERT_TRUE(ParseQtMovie(d.data(), int64_t(d.size()), mov));
  for (int i = 0; i < 4; ++i) {
    const MovieSample& s = mov.samples[size_t(i)];
    WriteAll(dir.File("f.bin"), std::vector<uint8_t>(d.begin() + s.offset, d.begin() + s.offset + s.size));
    // md5sum prints the digest followed by the file name; the first 32 characters are the digest.
    std::string got = RunText("md5sum '" + dir.File("f.bin") + "'").substr(0, 32);
    EXPECT_EQ(got, sums[size_t(i)]) << i;
    // Chunks begin on multiples of 512 bytes; later frames of a chunk follow the one before and
    // need no such alignment.
    if (s.indexInChunk == 0) EXPECT_EQ(s.offset % 512, 0) << "chunk start";
  }
}

TEST(ProResWr, RatesAspectsAndWidths) {
  TempDir dir;
  // The rates are given as ffprobe reduces them: 1250/100 for 12.5 reads as 25/2. A rate of 0
  // falls back to 24.
  struct {
    double fps;
    const char* rate;
    int w;
    double aspect;
    const char* sar;
  } cases[] = {
      {24, "24/1", 64, 1.0, "1:1"},       {23.976, "24000/1001", 64, 0.9, "9:10"},
      {25, "25/1", 1918, 4.0 / 3, "4:3"}, {29.97, "30000/1001", 64, 2.0, "2:1"},
      {12.5, "25/2", 64, 1.0, "1:1"},     {0, "24/1", 64, 1.0, "1:1"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.rate);
    MessageScope ms;
    Written wm;
    ASSERT_TRUE(WriteMovie(dir.File("r.mov"), "prores: <prores422proxy>,0", c.w, 16, c.fps, 2, 0, wm, 0, c.aspect, false));
    int widthNotes = 0;
    for (auto& m : gMessages) widthNotes += m.find("multiple of 16") != std::string::npos;
    // 1918 leaves 14 when divided by 16, so that movie brings one note, and one in total although
    // two frames are written. Width 64 brings none.
    EXPECT_EQ(widthNotes, c.w % 16 ? 1 : 0);
    std::string flat = Probe(wm.path);
    EXPECT_EQ(FlatValue(flat, "streams.stream.0.r_frame_rate"), c.rate);
    EXPECT_EQ(FlatValue(flat, "streams.stream.0.width"), std::to_string(c.w));
    EXPECT_EQ(FlatValue(flat, "streams.stream.0.sample_aspect_ratio"), c.sar);
    EXPECT_EQ(FlatValue(flat, "format.tags.com.apple.quicktime.software"), "");  // no metadata, no "meta"
  }
}

TEST(ProResWr, AlphaDepth) {
  TempDir dir;
  // Alpha is requested in all three rows; the mask decides the result. Without a mask no alpha
  // plane is written. An opaque mask is written, but the depth stays 24; it becomes 32 once some
  // of the mask is not opaque.
  struct {
    int mask;  // 0 none, 1 ramp, 2 opaque
    int depth;
    const char* pixfmt;
  } cases[] = {{0, 24, "yuv444p12le"}, {2, 24, "yuva444p12le"}, {1, 32, "yuva444p12le"}};
  for (auto& c : cases) {
    Written wm;
    ASSERT_TRUE(WriteMovie(dir.File("a.mov"), "prores: <prores4444>,0", 32, 16, 24, 2, c.mask, wm, 1));
    QtMovie mov;
    ASSERT_TRUE(ParseFile(wm.path, mov));
    EXPECT_EQ(mov.depth, c.depth) << c.mask;
    EXPECT_EQ(FlatValue(Probe(wm.path), "streams.stream.0.pix_fmt"), c.pixfmt) << c.mask;
  }
}

TEST(ProResWr, Rgba8FramesBottomRowFirst) {
  TempDir dir;
  ProResWr wr;
  OutputSettings s;
  // This path takes plain bytes with no image object, so nothing here can supply metadata; the
  // last check of the test relies on that.
  s.path.Assign(dir.File("8.mov").c_str());
  s.settings.Assign("prores: <prores422hq>,0");
  s.width = 32, s.height = 16, s.frameRate = 24, s.color = 1;
  ASSERT_TRUE(wr.Open(s));
  std::vector<uint8_t> px(32 * 16 * 4);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 32; ++x) {
      uint8_t* p = &px[size_t(y * 32 + x) * 4];
      // Row 0 of the buffer is the lowest row of the picture, so rows 0 to 7 land in the bottom
      // half.
      p[0] = y < 8 ? 255 : 0;  // red in the bottom half of the picture
      p[1] = 0, p[2] = y < 8 ? 0 : 255, p[3] = 255;
    }
  ASSERT_TRUE(wr.WriteRgba8Frame(px.data()));
  ASSERT_EQ(wr.Close(), 1);
  std::vector<uint16_t> ref = FfmpegFrames(dir.File("8.mov"));
  ASSERT_EQ(ref.size(), size_t(32 * 16 * 4));
  // The bounds are loose because the colours pass through a lossy codec and two colour
  // conversions. Index 0 is red and index 2 is blue of the top left pixel.
  EXPECT_LT(ref[0], 4000);                         // top row: blue
  EXPECT_GT(ref[2], 60000);
  // 15 * 32 * 4 = 1920 is the red value of the first pixel in the last row.
  EXPECT_GT(ref[size_t(15 * 32 * 4)], 60000);      // bottom row: red
  QtMovie mov;
  ASSERT_TRUE(ParseFile(dir.File("8.mov"), mov));
  EXPECT_EQ(MovieMetaFind(mov.meta, "com.apple.quicktime.software"), nullptr);
}

TEST(ProResWr, FailuresKeepTheEarlierFile) {
  TempDir dir;
  const std::string target = dir.File("keep.mov");
  // A known content at the target path shows later whether a failed movie touched it.
  WriteAll(target, std::vector<uint8_t>{'o', 'l', 'd'});
  {
    // The wrong image size is refused; a writer dropped without Close leaves nothing.
    MessageScope ms;
    // The block ends without Close, so the destructor must discard the unfinished movie. The
    // checks come after the block, when that has happened.
    ProResWr wr;
    OutputSettings s;
    s.path.Assign(target.c_str());
    s.width = 32, s.height = 16, s.frameRate = 24, s.color = 1;
    ASSERT_TRUE(wr.Open(s));
    ImgBuffer* img = Picture(16, 16, 0, 0);
    EXPECT_EQ(wr.WriteImage(nullptr, img), 0);
    img->Release();
  }
  EXPECT_EQ(ReadAll(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  // An exact list of names also catches a temporary file left beside the target.
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"keep.mov"});
  // A file system that is full: run in a child whose file size limit is 1 MiB.
  pid_t pid = fork();
  if (pid == 0) {
    // By default this signal ends the process. Once it is ignored, a write past the limit fails
    // with an error that the writer can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit lim{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &lim);
    MessageScope ms;
    int closed = 1;
    {
      ProResWr wr;
      OutputSettings s;
      s.path.Assign(target.c_str());
      s.width = 64, s.height = 32, s.frameRate = 24, s.color = 1;
      s.settings.Assign("prores: <prores4444xq>,0");
      if (wr.Open(s)) {
        for (int i = 0; i < 64; ++i) {
          ImgBuffer* img = Picture(64, 32, i, 0);
          // The result is ignored here: whichever frame hits the limit, it is Close that must
          // report the failure in the end.
          wr.WriteImage(nullptr, img);
          img->Release();
        }
        closed = wr.Close();
      } else {
        closed = 0;
      }
    }
    bool said = false;
    for (auto& m : gMessages) said |= m.find("Couldn't close file") != std::string::npos ||
                                      m.find("Exception while writing") != std::string::npos;
    // _exit skips destructors and exit handlers, so the child does not destroy dir, which the
    // parent still uses. Status 0 needs both a failed Close and a message about it.
    _exit(closed == 0 && said ? 0 : 1);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A child ended by a signal fails here as well, because WIFEXITED is then false.
  EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  EXPECT_EQ(ReadAll(target), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"keep.mov"});
}

TEST(ProResWr, FactoriesFindTheMovieSlots) {
  // Both factories below look for the movie slots that this call registers, so it has to come
  // first.
  RegisterQtMovies();
  // The upper-case extension checks that the lookup ignores case. The caller owns the returned
  // object and deletes it.
  BaseMovieOutput* w = CreateMovieOutput(".MOV");
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w->DefaultExtension(), "mov");
  delete w;
  TempDir dir;
  Written wm;
  ASSERT_TRUE(WriteMovie(dir.File("f.mov"), "prores: <prores422>,0", 32, 16, 24, 2, 0, wm));
  Reader* r = CreateReaderForFile(Str::FromCStr(wm.path.c_str()));
  EXPECT_EQ(r->ReaderKind(), RDR_PRORES);
  EXPECT_EQ(r->FrameCount(), 2);
  delete r;
  // Zero frames: a complete file the reader refuses for its empty chunk table.
  ProResWr z;
  OutputSettings s;
  s.path.Assign(dir.File("z.mov").c_str());
  s.width = 32, s.height = 16, s.frameRate = 24, s.color = 1;
  ASSERT_TRUE(z.Open(s));
  ASSERT_EQ(z.Close(), 1);
  QtMovie mov;
  EXPECT_FALSE(ParseFile(dir.File("z.mov"), mov));
  EXPECT_EQ(mov.error, "No sample to chunk table entries");
  // The same file is acceptable to ffprobe, so the refusal above is our reader's rule for movies
  // without frames.
  EXPECT_TRUE(Sh("ffprobe -v error '" + dir.File("z.mov") + "'"));
}

}  // namespace

namespace {

// The dialog's part, scripted: OK with a choice, or Cancel.
int gDialogAnswer = 1;
// Holds the tag and the incoming settings of the last dialog call; a test clears it to find out
// whether the dialog was called at all.
std::string gDialogGot;
// The incoming text is recorded before it may be overwritten. Answer 1 stands for OK and rewrites
// the settings; any other answer leaves them alone.
int FakeDialog(void*, const char* tag, Str& settings) {
  gDialogGot = std::string(tag) + "|" + settings.Text();
  if (gDialogAnswer == 1) settings.Assign("prores: <prores4444xq>,3");
  return gDialogAnswer;
}

TEST(ProResWr, EditSettingsThroughTheDialogHook) {
  ResetProResDefaults();
  ScopedWriterDialog dialog(&FakeDialog);
  ProResWr w;
  // FakeDialog ignores its window argument, so any address that is not null will do.
  int dummyWindow = 0;
  // Cancel changes nothing.
  gDialogAnswer = 2;
  Str text;
  text.Assign("prores: <prores422hq>,1");
  EXPECT_EQ(w.EditSettings(&dummyWindow, text), 2);
  EXPECT_STREQ(text.Text(), "prores: <prores422hq>,1");
  EXPECT_EQ(gDialogGot, "prores|prores: <prores422hq>,1");
  // The cancelled text names row 2, yet the default is still row 0: neither the text nor the
  // answer reached the defaults.
  EXPECT_EQ(ParseProResSettings("").row, 0);
  // OK rewrites the text and sets the default of later writers.
  gDialogAnswer = 1;
  EXPECT_EQ(w.EditSettings(&dummyWindow, text), 1);
  EXPECT_STREQ(text.Text(), "prores: <prores4444xq>,3");
  ProResSettings d = ParseProResSettings("");
  EXPECT_EQ(d.row, 5);
  EXPECT_EQ(d.colorimetry, 3);
  // Without a window there is no dialog.
  gDialogGot.clear();
  // 0 is distinct from both dialog answers, 1 and 2. The record was cleared just before, so its
  // being empty proves that the hook was not called.
  EXPECT_EQ(w.EditSettings(nullptr, text), 0);
  EXPECT_TRUE(gDialogGot.empty());
  // Later tests parse texts that depend on the defaults, so row 5 must not stay behind.
  ResetProResDefaults();
}

}  // namespace

namespace {

// Builds the value byte by byte, so it needs no alignment: the bytes 0x34, 0x12 give 0x1234.
uint16_t Le16At(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

// 1080p frames of ffmpeg's noise filter through the writer at every profile: ffmpeg's
// decode of the movie lies within 1 code of our decoder's in every plane ("v216" rounded
// to 10 bits against yuv422p10le; "y416" rounded to 12 bits against yuva444p12le, alpha
// written from a noisy mask). In the 12-bit codes of 4:4:4 a sample 2 codes apart is
// ffmpeg's rounding: its 12-bit transform rounds low, so there its sample is the farther
// from the exact decode (OursAndFfmpegAgainstTheExactDecode), and ours lies within 1 code
// of the exact decode rounded everywhere.
TEST(ProResWr, NoisyHdMoviesDecodeAlikeInFfmpeg) {
  if (!Sh("ffmpeg -version")) GTEST_SKIP() << "ffmpeg is not installed";
  ResetProResDefaults();
  TempDir dir;
  const int w = 1920, h = 1080, frames = 3;
  // Binary pixels are carried in a string. Three frames at 8 bytes per pixel make 1920 * 1080 * 8
  // * 3 = 49766400 bytes, and the size check guards the row pointers taken from it below.
  const std::string rgb = RunText("ffmpeg -nostdin -v error -f lavfi -i 'testsrc2=s=1920x1080:r=24,noise=alls=100:allf=t+u' "
                                  "-frames:v 3 -f rawvideo -pix_fmt rgba64le -");
  ASSERT_EQ(rgb.size(), size_t(w) * h * 8 * frames);
  const char* settings[] = {"prores: <prores422proxy>,0", "prores: <prores422lt>,0", "prores: <prores422>,0",
                            "prores: <prores422hq>,0",    "prores: <prores4444>,0",   "prores: <prores4444xq>,0"};
  ProResDecoderHandle* dec = ProResDecoderCreate(0, nullptr);
  ASSERT_NE(dec, nullptr);
  // Sized for the larger format, y416, at 8 bytes per pixel; v216 fills half of it.
  std::vector<uint8_t> ours(size_t(w) * 8 * h);
  std::vector<uint8_t> masks(size_t(w) * h * frames);  // the alpha written at 4:4:4
  for (const char* s : settings) {
    SCOPED_TRACE(s);
    const bool is444 = std::string(s).find("4444") != std::string::npos;
    const std::string path = dir.File("noisy.mov");
    {
      ProResWr wr;
      OutputSettings os;
      os.path.Assign(path.c_str());
      os.settings.Assign(s);
      os.width = w, os.height = h, os.frameRate = 24, os.color = 1, os.alpha = is444;
      ASSERT_TRUE(wr.Open(os));
      // The fixed seed gives the same mask on each run and for both 4:4:4 settings.
      std::mt19937 rng(3);
      for (int f = 0; f < frames; ++f) {
        ImgBuffer* img = NewGeneric48(w, h);
        if (is444) img->SetMaskState(1);
        for (int y = 0; y < h; ++y) {
          img->PutRow16(0, y, w, reinterpret_cast<const uint16_t*>(rgb.data() + (size_t(f) * h + y) * w * 8));
          if (!is444) continue;
          uint8_t* mask = &masks[(size_t(f) * h + y) * w];
          for (int x = 0; x < w; ++x) mask[x] = uint8_t(rng());
          img->PutMaskRow(0, y, w, mask);
        }
        ASSERT_TRUE(wr.WriteImage(nullptr, img));
        img->Release();
      }
      ASSERT_EQ(wr.Close(), 1);
    }
    const std::string ref = RunText("ffmpeg -nostdin -v error -xerror -i '" + path + "' -f rawvideo -pix_fmt " +
                                    (is444 ? "yuva444p12le" : "yuv422p10le") + " -");
    // The limits are 4 to 1019 at 10 bits and 4 to 4091 at 12 bits. Our rounded samples are
    // clamped to them before they are compared.
    const int depth = is444 ? 12 : 10, lo = 4, hi = (1 << depth) - 5;
    const int cw = is444 ? w : w / 2, planeCount = is444 ? 4 : 3;
    // Luma, two chroma planes and, for 4:4:4, alpha: 4147200 samples for 4:2:2 and 8294400 for
    // 4:4:4. Each takes two bytes in ffmpeg's output.
    const size_t samples = size_t(w) * h + 2 * size_t(cw) * h + (is444 ? size_t(w) * h : 0);  // a frame
    ASSERT_EQ(ref.size(), samples * 2 * frames) << "ffmpeg did not decode every frame";
    std::vector<uint8_t> d = ReadAll(path);
    QtMovie mov;
    ASSERT_TRUE(ParseQtMovie(d.data(), int64_t(d.size()), mov));
    ASSERT_EQ(mov.samples.size(), size_t(frames));
    int worst[4] = {}, fromExact = 0;  // per plane: Y, Cb, Cr, alpha
    long twoApart = 0, oursFarther = 0, alphaNotWritten = 0;
    for (int f = 0; f < frames; ++f) {
      SCOPED_TRACE("frame " + std::to_string(f));
      const MovieSample& m = mov.samples[size_t(f)];
      const std::vector<uint8_t> frame(d.begin() + m.offset, d.begin() + m.offset + m.size);
      ProResPixelBuffer out;
      out.base = ours.data(), out.width = w, out.height = h;
      out.rowBytes = is444 ? w * 8 : w * 4, out.pixelFormat = is444 ? PR_FMT_Y416 : PR_FMT_V216;
      // The decoder returns the number of bytes it used, which must be the whole frame.
      ASSERT_EQ(ProResDecodeFrame(dec, frame.data(), int32_t(frame.size()), &out, 0, false), int32_t(frame.size()));
      int chroma = 0;
      const std::vector<double> exact = is444 ? ExactPlanes(frame, &chroma) : std::vector<double>();
      if (is444) ASSERT_EQ(exact.size(), size_t(w) * h * 3);
      const uint8_t* r = reinterpret_cast<const uint8_t*>(ref.data()) + size_t(f) * samples * 2;
      for (int k = 0; k < planeCount; ++k) {
        const int pw = k == 0 || k == 3 ? w : cw;
        // Where the plane starts, in samples. For Cr in 4:2:2 that is 2073600 + 960 * 1080 =
        // 3110400. Alpha is present only in 4:4:4, where cw equals w, so the same formula holds
        // for it.
        const size_t base = k == 0 ? 0 : size_t(w) * h + size_t(k - 1) * cw * h;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < pw; ++x) {
            const size_t i = base + size_t(y) * pw + x;
            const int theirs = Le16At(r + 2 * i);
            if (!is444) {  // Cb Y0 Cr Y1
              // Each 8 bytes hold two pixels. Luma column 5 is in group 2 at byte 2 + 4 = 6, the
              // second Y; a chroma column is itself the group number, with Cb at byte 0 and Cr at
              // byte 4.
              const uint8_t* px = ours.data() + size_t(y) * w * 4 + size_t(k == 0 ? x / 2 : x) * 8;
              const int o = Le16At(px + (k == 0 ? 2 + 4 * (x & 1) : 4 * (k - 1)));
              // Adding half a step before the shift rounds 16 bits to 10: 32800 is 512.5 codes and
              // becomes 513.
              worst[k] = std::max(worst[k], std::abs(std::clamp((o + 32) >> 6, lo, hi) - theirs));
              continue;
            }
            const uint8_t* px = ours.data() + size_t(y) * w * 8 + size_t(x) * 8;  // A Y Cb Cr
            if (k == 3) {  // coded losslessly: ffmpeg's is the mask in 12 bits
              worst[3] = std::max(worst[3], std::abs((Le16At(px) >> 4) - theirs));
              // The 8-bit mask is widened by 257 and cut to 12 bits: 255 gives 65535 and then
              // 4095, 128 gives 32896 and then 2056. The product and the shift bind tighter than
              // the comparison.
              alphaNotWritten += theirs != masks[(size_t(f) * h + y) * w + x] * 257 >> 4;
              continue;
            }
            const int o16 = Le16At(px + 2 + 2 * k), code = std::clamp((o16 + 8) >> 4, lo, hi);
            // The exact values are centred on zero in half codes of 12 bits, so 0 maps to 2048 and
            // -100 to 1998. Ours is kept unrounded here, so the distances below are not blurred by
            // our own rounding.
            const double ex = exact[i] / 2 + 2048, o = o16 / 16.0;
            fromExact = std::max(fromExact, std::abs(code - std::clamp(int(std::floor(ex + 0.5)), lo, hi)));
            const int diff = std::abs(code - theirs);
            worst[k] = std::max(worst[k], diff);
            if (diff < 2) continue;
            ++twoApart;
            // A tie counts against our decoder. The first five cases are reported one by one; the
            // rest are only counted, which keeps a broad failure readable.
            if (std::abs(o - ex) >= std::abs(theirs - ex) && ProResHasAvx()) {
              if (++oursFarther <= 5)
                ADD_FAILURE() << "plane " << k << " at " << x << "," << y << ": ours " << o << ", ffmpeg's " << theirs
                              << ", exact " << ex;
            }
          }
      }
    }
    std::printf("%s: largest difference from ffmpeg in %d-bit codes: Y %d, Cb %d, Cr %d", s, depth, worst[0], worst[1],
                worst[2]);
    if (is444)
      std::printf(", alpha %d; %ld samples 2 apart, ours the farther from the exact decode at %ld", worst[3], twoApart,
                  oursFarther);
    std::printf("\n");
    // The colour planes of 4:4:4 may differ by 2 codes, and the checks below then judge who is
    // nearer to the exact decode. Alpha and the 4:2:2 planes are held to 1.
    for (int k = 0; k < planeCount; ++k) EXPECT_LE(worst[k], is444 && k < 3 ? 2 : 1) << "plane " << k;
    EXPECT_EQ(alphaNotWritten, 0);
    // without AVX the decoder's 16-bit integer kernel is held to 2 13-bit codes only
    if (!ProResHasAvx()) continue;
    EXPECT_EQ(oursFarther, 0) << "of " << twoApart << " samples 2 codes apart";
    EXPECT_LE(fromExact, 1);
  }
  ProResDecoderClose(dec);
}
