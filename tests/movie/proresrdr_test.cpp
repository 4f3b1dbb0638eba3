// ProResRdr on movies written by ffmpeg: the frame index against ffprobe's
// packets, the frames against ffmpeg's decode, rate, aspect, colour, metadata
// and timecode; the reader pools under several threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <thread>

#include "movie/proresrdr.h"
#include "movie/testkit.h"

namespace {

// Smooth colour waves that move from frame to frame; the same bytes every run.
const char* kSrc =
    "-f lavfi -i \"color=c=black:size=%dx%d:rate=%s,format=rgb24,"
    "geq=r='128+40*sin(X/6+N)':g='128+40*cos(Y/5+N/2)':b='128+30*sin((X+Y)/8)'\" -frames:v %s ";

// The format's trailing space lets callers append output options directly. The frame count is
// passed as text because it fills a %s, and snprintf cuts anything beyond 399 characters.
std::string Src(int w, int h, const char* rate, const char* frames) {
  char b[400];
  std::snprintf(b, sizeof b, kSrc, w, h, rate, frames);
  return b;
}

// The rate stays a string so that ffmpeg's command line and Rate() read the same fraction. pixfmt
// does double duty: it chooses the filter chain in Make and tells the tests whether to expect
// alpha.
struct Fixture {
  const char* name;
  int w, h;
  const char* rate;
  std::string args;  // after the source
  const char* pixfmt;
};

// One movie per encoder profile, 0 to 5. Other tests pick entries by position ([0] and [3]), so
// new ones belong at the end. The 62x30 and 63x31 sizes are no multiples of 16 and leave partly
// filled blocks at the right and bottom edges; p4 alone carries alpha.
std::vector<Fixture> Fixtures() {
  return {
      {"p0.mov", 64, 32, "24", "-c:v prores_ks -profile:v 0 -colorspace bt709 -color_primaries bt709 -color_trc bt709", "yuv422p10le"},
      {"p1.mov", 64, 32, "24000/1001", "-c:v prores_ks -profile:v 1 -colorspace bt709 -color_primaries bt709 -color_trc bt709", "yuv422p10le"},
      {"p2.mov", 62, 30, "25", "-c:v prores_ks -profile:v 2 -color_primaries bt2020 -color_trc bt709 -colorspace bt2020nc", "yuv422p10le"},
      {"p3.mov", 64, 32, "30000/1001", "-c:v prores_ks -profile:v 3 -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc", "yuv422p10le"},
      {"p4.mov", 63, 31, "24", "-c:v prores_ks -profile:v 4 -color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc", "yuva444p10le"},
      {"p5.mov", 48, 16, "25", "-c:v prores_ks -profile:v 5 -color_primaries smpte170m -color_trc bt709 -colorspace smpte170m", "yuv444p10le"},
  };
}

// The alpha of the yuva444p10le fixture is a ramp of 16 codes per column: at 63 columns the last
// one gets 62 * 16 = 992, which still fits the 10-bit range of 0 to 1023.
std::string Make(const Fixture& f, int frames = 3) {
  char dur[32];
  std::snprintf(dur, sizeof dur, "%d", frames);
  // Colours kept inside the gamut, where the two RGB conversions agree.
  std::string extra = std::string(f.pixfmt) == "yuva444p10le"
                          ? " -vf \"eq=saturation=0.6,format=yuva444p10le,geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X*16'\" "
                          : " -vf eq=saturation=0.6 -pix_fmt " + std::string(f.pixfmt) + " ";
  return FfmpegMovie(f.name, Src(f.w, f.h, f.rate, dur) + extra + f.args);
}

// "24000/1001" gives about 23.976; "25" matches a single number, so the divisor stays 1.
double Rate(const char* r) {
  double a = 0, b = 1;
  if (std::sscanf(r, "%lf/%lf", &a, &b) < 2) b = 1;
  return a / b;
}

// Keeps the result of Open in a flag because a constructor cannot use gtest's ASSERT macros. Tests
// must check ok before they read frames; the reader closes with this object.
struct Opened {
  ProResRdr rdr;
  bool ok = false;
  explicit Opened(const std::string& path) {
    Str n = Str::FromCStr(path.c_str());
    ok = rdr.Open(n) == 1;
  }
};

// Packets of ffprobe: (offset, size) per frame.
std::vector<std::pair<int64_t, int64_t>> Packets(const std::string& path) {
  // ffprobe prints the fields in its own order, size before pos, whatever order the request names
  // them in.
  std::string out = RunText("ffprobe -v error -select_streams v:0 -show_entries packet=pos,size -of csv=p=0 '" + path + "'");
  std::vector<std::pair<int64_t, int64_t>> v;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    long long a = 0, b = 0;
    // The swap puts the offset first: "1234,36" becomes (36, 1234). A line without two numbers is
    // dropped, which then shows up as a wrong packet count in the caller.
    if (std::sscanf(line.c_str(), "%lld,%lld", &a, &b) == 2) v.emplace_back(b, a);
  }
  return v;
}

// Largest and mean difference of colour (and alpha) in 16-bit units.
std::pair<int, double> Diff(ImgBuffer* img, const uint16_t* ref, bool alpha, int* wx = nullptr) {
  // ref holds four 16-bit values per pixel, packed without row padding, for one frame of the same
  // size as img.
  int worst = 0;
  double sum = 0;
  const int w = img->Wid();
  std::vector<uint16_t> row(static_cast<size_t>(w) * 4);
  std::vector<uint8_t> mask(static_cast<size_t>(w));
  for (int y = 0; y < img->Hei(); ++y) {
    img->GetRow16(0, y, w, row.data());
    if (alpha) img->GetMaskRow(0, y, w, mask.data());
    for (int x = 0; x < w; ++x) {
      for (int c = 0; c < 3; ++c) {
        int d = std::abs(int(row[4 * x + c]) - int(ref[(size_t(y) * w + x) * 4 + c]));
        // This has to come before worst is raised, or the column would never be recorded. Alpha
        // differences raise worst without moving wx.
        if (d > worst && wx) *wx = x;
        worst = std::max(worst, d);
        sum += d;
      }
      // The mask has 8 bits, so it is compared with the high byte of the reference; the factor 257
      // brings the result back to 16-bit units, where 255 becomes 65535.
      if (alpha) worst = std::max(worst, 257 * std::abs(int(mask[x]) - int(ref[(size_t(y) * w + x) * 4 + 3] >> 8)));
    }
  }
  // The mean covers the three colours alone, while the worst value includes alpha when it was
  // asked for.
  return {worst, sum / (3.0 * w * img->Hei())};
}

TEST(ProResRdr, ReadsFfmpegMovies) {
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    std::string path = Make(f);
    ASSERT_FALSE(path.empty());
    Opened o(path);
    ASSERT_TRUE(o.ok) << o.rdr.OpenError();
    EXPECT_EQ(o.rdr.Width(), f.w);
    EXPECT_EQ(o.rdr.Height(), f.h);
    EXPECT_NEAR(o.rdr.FrameRate(), Rate(f.rate), 1e-6);
    auto pk = Packets(path);
    // The counts must agree before the loop below uses one index for both lists.
    ASSERT_EQ(int(pk.size()), o.rdr.FrameCount());
    for (size_t i = 0; i < pk.size(); ++i) {
      EXPECT_EQ(o.rdr.Movie().samples[i].offset, pk[i].first);
      EXPECT_EQ(o.rdr.Movie().samples[i].size, pk[i].second);
    }
    const bool alpha = std::string(f.pixfmt) == "yuva444p10le";
    std::vector<uint16_t> ref = FfmpegFrames(path);
    // Counted in 16-bit values, not bytes: 64 * 32 * 4 = 8192 for a 64x32 frame. The size check
    // that follows keeps ref.data() + per * n inside the buffer.
    const size_t per = size_t(f.w) * f.h * 4;
    ASSERT_EQ(ref.size(), per * pk.size());
    ReadOptions ro;
    ro.depth = IMG_DEPTH_16;
    // Alpha is requested from every fixture, so those without it also prove that the reader does
    // not invent a mask.
    ro.wantAlpha = 1;
    for (int n = 0; n < o.rdr.FrameCount(); ++n) {
      ImgBuffer* img = o.rdr.ReadFrame(n, &ro);
      ASSERT_NE(img, nullptr);
      EXPECT_EQ(img->MaskState() == 1, alpha);
      // The two RGB conversions differ in rounding: within 5 8-bit codes
      // everywhere and one on average.
      int wx = -1;
      auto d = Diff(img, ref.data() + per * n, alpha, &wx);
      EXPECT_LE(d.first, 5 * 257) << "frame " << n << " column " << wx;
      EXPECT_LE(d.second, 257) << "frame " << n;
      img->Release();
    }
    // Valid frame numbers run from 0 to FrameCount() - 1; the values just outside either end give
    // null.
    EXPECT_EQ(o.rdr.ReadFrame(-1, &ro), nullptr);
    EXPECT_EQ(o.rdr.ReadFrame(o.rdr.FrameCount(), &ro), nullptr);
  }
}

TEST(ProResRdr, ColourAspectMetadataAsFfprobe) {
  // Each row changes only the ffmpeg options and names the one metadata key they should produce.
  // Three rows share bt2020 primaries and differ in the transfer, so the transfer has to take part
  // in the choice of name.
  struct {
    const char* name;
    std::string args;
    const char* key;
    const char* value;
  } cases[] = {
      {"c709.mov", "-color_primaries bt709 -color_trc bt709 -colorspace bt709", "colorimetry", "R.709"},
      {"c2020.mov", "-color_primaries bt2020 -color_trc bt709 -colorspace bt2020nc", "colorimetry", "R.2020"},
      {"cpq.mov", "-color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc", "colorimetry", "ST2084PQ"},
      {"chlg.mov", "-color_primaries bt2020 -color_trc arib-std-b67 -colorspace bt2020nc", "colorimetry", "HLG10"},
      {"cntsc.mov", "-color_primaries smpte170m -color_trc bt709 -colorspace smpte170m", "colorimetry", "SD_NTSC"},
      {"cpal.mov", "-color_primaries bt470bg -color_trc bt709 -colorspace smpte170m", "colorimetry", "SD_PAL"},
      {"udta.mov", "-metadata title=Hello -metadata copyright=Me", "Title", "Hello"},
      {"mdta.mov", "-movflags use_metadata_tags -metadata com.example.take=7", "com.example.take", "7"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = FfmpegMovie(c.name, Src(32, 16, "24", "2") + "-c:v prores_ks -profile:v 0 " + c.args);
    ASSERT_FALSE(path.empty());
    Opened o(path);
    ASSERT_TRUE(o.ok) << o.rdr.OpenError();
    ReadOptions ro;
    // Reads the second frame, so the metadata has to be attached to later frames too and not just
    // to the first.
    ImgBuffer* img = o.rdr.ReadFrame(1, &ro);
    ASSERT_NE(img, nullptr);
    EXPECT_STREQ(img->MetaValue(c.key), c.value);
    EXPECT_STREQ(img->MetaValue("compression"), "Apple ProRes 422 PROXY");
    img->Release();
  }
  // A non-square sample aspect.
  std::string path = FfmpegMovie("sar.mov", Src(32, 16, "25", "2") + "-vf setsar=4/3 -c:v prores_ks");
  Opened o(path);
  ASSERT_TRUE(o.ok);
  std::string flat = RunText("ffprobe -v error -select_streams v:0 -show_entries stream=sample_aspect_ratio -of flat '" + path + "'");
  int a = 0, b = 0;
  ASSERT_EQ(std::sscanf(FlatValue(flat, "streams.stream.0.sample_aspect_ratio").c_str(), "%d:%d", &a, &b), 2);
  EXPECT_NEAR(o.rdr.Movie().pixelAspect, double(a) / b, 1e-9);
  // The picture aspect is width times pixel aspect over height: 32 * 4 / 3 / 16 is about 2.667,
  // where square pixels would give 2.
  EXPECT_NEAR(o.rdr.Aspect(), 32.0 * a / b / 16, 1e-9);
}

// ffprobe's timecode is that of frame 0; the following ones count on (drop-frame
// skipping frames 0 and 1 of each minute but every tenth).
TEST(ProResRdr, TimecodeOfEachFrame) {
  // Each start lies one or two frames before a second or minute rolls over, so four frames cross
  // the carry. The expected texts have no leading zero in the hours, and a semicolon before the
  // frames marks drop-frame. want needs four entries, one for each frame written.
  struct {
    const char* name;
    const char* rate;
    const char* tc;
    std::vector<std::string> want;
  } cases[] = {
      {"tc24.mov", "24", "01:00:00:22", {"1:00:00:22", "1:00:00:23", "1:00:01:00", "1:00:01:01"}},
      {"tcdf.mov", "30000/1001", "00:00:59;28", {"0:00:59;28", "0:00:59;29", "0:01:00;02", "0:01:00;03"}},
      {"tc25.mov", "25", "10:00:00:24", {"10:00:00:24", "10:00:01:00", "10:00:01:01", "10:00:01:02"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = FfmpegMovie(c.name, Src(32, 16, c.rate, "4") + "-c:v prores_ks -profile:v 0 -timecode '" + c.tc + "'");
    ASSERT_FALSE(path.empty());
    std::string flat = RunText("ffprobe -v error -show_entries stream_tags=timecode -of flat '" + path + "'");
    std::string first = FlatValue(flat, "streams.stream.0.tags.timecode");
    EXPECT_EQ(first, c.tc);
    Opened o(path);
    ASSERT_TRUE(o.ok) << o.rdr.OpenError();
    ReadOptions ro;
    for (int n = 0; n < 4; ++n) {
      ImgBuffer* img = o.rdr.ReadFrame(n, &ro);
      ASSERT_NE(img, nullptr);
      EXPECT_EQ(img->MetaValue("timecode"), c.want[size_t(n)]) << n;
      img->Release();
    }
  }
}

// With one buffer and one decoder in the pools, four threads must wait for each other, and a
// mix-up of frames would show as wrong pixels.
TEST(ProResRdr, OnePoolEntryServesFourThreads) {
  ProResMovieOptions saved = CurrentProResMovieOptions(), one = saved;
  one.buffers = 1;
  one.decoders = 1;
  SetProResMovieOptions(one);
  std::string path = Make(Fixtures()[3]);
  Opened o(path);
  // The options are global, so they are put back right after Open and before the first ASSERT; an
  // early return then cannot leave the small pools to later tests.
  SetProResMovieOptions(saved);
  ASSERT_TRUE(o.ok);
  ReadOptions ro;
  ro.depth = IMG_DEPTH_16;
  // The reference frames are read on this thread first. Afterwards the vector is only read, so the
  // threads share it without a lock.
  std::vector<std::vector<uint16_t>> want;
  const int w = o.rdr.Width(), h = o.rdr.Height();
  auto pixels = [&](ImgBuffer* img) {
    std::vector<uint16_t> v(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) img->GetRow16(0, y, w, v.data() + size_t(y) * w * 4);
    return v;
  };
  for (int n = 0; n < o.rdr.FrameCount(); ++n) {
    ImgBuffer* img = o.rdr.ReadFrame(n, &ro);
    ASSERT_NE(img, nullptr);
    want.push_back(pixels(img));
    img->Release();
  }
  std::atomic<int> bad{0};
  std::vector<std::thread> ts;
  // t is captured by value because the loop changes it while earlier threads are already running.
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&, t] {
      for (int k = 0; k < 6; ++k) {
        // With three frames, thread 0 reads 0, 1, 2, 0, 1, 2 and thread 1 reads 1, 2, 0 and so on:
        // neighbours want different frames, while threads 0 and 3 want the same ones.
        int n = (t + k) % o.rdr.FrameCount();
        ImgBuffer* img = o.rdr.ReadFrame(n, &ro);
        // The null test comes first because pixels() dereferences the image. Failures are counted
        // in an atomic and judged after the join.
        if (!img || pixels(img) != want[size_t(n)]) ++bad;
        if (img) img->Release();
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST(ProResRdr, DamagedAndChangedFiles) {
  TempDir dir;
  std::string src = Make(Fixtures()[0]);
  std::vector<uint8_t> d = ReadAll(src);
  // A corrupt frame gives none; the next one still reads.
  QtMovie mov;
  // Parsed from the intact bytes. Both damaged copies keep the same layout, so these offsets serve
  // for each of them.
  ASSERT_TRUE(ParseQtMovie(d.data(), int64_t(d.size()), mov));
  std::vector<uint8_t> bad = d;
  // Overwrites the start of frame 0, where its size and identifier stand. The movie's index is
  // untouched, so Open still succeeds and the damage surfaces when the frame is read.
  std::memset(bad.data() + mov.samples[0].offset, 0xFF, 16);
  WriteAll(dir.File("bad.mov"), bad);
  {
    Opened o(dir.File("bad.mov"));
    ASSERT_TRUE(o.ok);
    ReadOptions ro;
    EXPECT_EQ(o.rdr.ReadFrame(0, &ro), nullptr);
    ImgBuffer* img = o.rdr.ReadFrame(1, &ro);
    EXPECT_NE(img, nullptr);
    if (img) img->Release();
  }
  // A movie cut short while open: the frame is none and the reason says why.
  WriteAll(dir.File("cut.mov"), d);
  {
    Opened o(dir.File("cut.mov"));
    ASSERT_TRUE(o.ok);
    // The cut falls 10 bytes into frame 1, so frame 2 lies wholly past the new end, though the
    // index taken at Open still lists it.
    ASSERT_EQ(truncate(dir.File("cut.mov").c_str(), mov.samples[1].offset + 10), 0);
    ReadOptions ro;
    Str why;
    EXPECT_EQ(o.rdr.ReadFrame(2, &ro, &why), nullptr);
    EXPECT_STREQ(why.Text(), "The movie file changed while it was open");
  }
}

}  // namespace

namespace {

TEST(ProResRdr, LogLevels) {
  std::string movie = Make(Fixtures()[0]);
  ProResMovieOptions saved = CurrentProResMovieOptions();
  // Each level adds to the one below: 0 writes no log, 1 the general lines, 2 also a line per
  // sample.
  struct {
    int verbose;
    bool file, samples;
  } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
  for (auto& c : cases) {
    // A fresh folder for each level, so a log left by the previous round cannot be mistaken for
    // this one's.
    TempDir dir;
    ProResMovieOptions o = saved;
    o.verbose = c.verbose;
    o.logFolder = dir.Path() + "/";
    SetProResMovieOptions(o);
    {
      // The inner scope ends the reader before the log is read back.
      Opened r(movie);
      EXPECT_TRUE(r.ok);
    }
    std::vector<uint8_t> log = ReadAll(dir.File("prores_log.txt"));
    std::string text(log.begin(), log.end());
    EXPECT_EQ(!log.empty(), c.file) << c.verbose;
    EXPECT_EQ(text.find("sample[0]") != std::string::npos, c.samples) << c.verbose;
    if (c.file) EXPECT_NE(text.find("parsed ok"), std::string::npos);
  }
  SetProResMovieOptions(saved);
}

}  // namespace
