// The atom parser against hand-laid files: brands, atom sizes, table order and
// dealing, refusals, metadata texts and the timecode track.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <random>

#include "movie/testkit.h"

namespace {

// One row of the table below. The lambda edits a default MovieSpec, so a row states just what
// differs from a movie the parser accepts.
struct Case {
  const char* name;
  std::function<void(MovieSpec&)> change;
  bool ok;
  const char* error;  // the refusal, when not ok
};

TEST(QtParse, AcceptsAndRefusesByTable) {
  // The stsc rows depend on how ten samples fill chunks: {1, 3} gives chunks of 3, 3, 3 and 1, so
  // four offsets are needed and the row writes three. The row with no samples also sets stsc,
  // because an empty stsc would still make one chunk, holding 0 samples.
  const Case cases[] = {
      {"plain", [](MovieSpec&) {}, true, ""},
      {"no ftyp", [](MovieSpec& m) { m.ftyp = false; }, true, ""},
      {"isom mp42 only", [](MovieSpec& m) { m.major = "qt  "; m.brands = {"isom", "mp42"}; }, false,
       "Not an Apple Quicktime file"},
      {"qt among brands", [](MovieSpec& m) { m.major = "isom"; m.brands = {"isom", "qt  "}; }, true, ""},
      {"qt only as major", [](MovieSpec& m) { m.brands = {"isom"}; }, false, "Not an Apple Quicktime file"},
      {"avc1", [](MovieSpec& m) { m.codec = "avc1"; }, false, "Not a ProRes-codec movie, avc1."},
      {"interlaced", [](MovieSpec& m) { m.fieldCount = 2; }, false,
       "Incoming movie is interlaced, no decode available!"},
      {"url dref elsewhere", [](MovieSpec& m) { m.drefType = "url "; m.drefFlags = 0; }, false,
       "Bad trak/mdia/minf/dinf/dref element url  v_f 0 xtra 0"},
      {"url dref here", [](MovieSpec& m) { m.drefType = "url "; }, true, ""},
      {"tables reversed", [](MovieSpec& m) { m.reverseTables = true; }, true, ""},
      {"co64", [](MovieSpec& m) { m.co64 = true; }, true, ""},
      {"co64 over stco", [](MovieSpec& m) { m.bothOffsets = true; }, true, ""},
      {"audio track skipped", [](MovieSpec& m) { m.audioTrack = true; }, true, ""},
      {"track without handler", [](MovieSpec& m) { m.trackWithoutHandler = true; }, true, ""},
      {"size 0 atom at the end", [](MovieSpec& m) { m.zeroSizeAtomAtEnd = true; }, true, ""},
      {"stsc 1,3 needs 4 offsets", [](MovieSpec& m) { m.stsc = {{1, 3}}; m.chunkOffsetCount = 3; }, false,
       "Number of chunk offsets 3 != #chunks 4"},
      {"stsc 0 per chunk", [](MovieSpec& m) { m.stsc = {{1, 0}}; m.chunkOffsetCount = 1; }, false,
       "0 samples per chunk in the sample to chunk table"},
      {"stsc chunk 0", [](MovieSpec& m) { m.stsc = {{0, 10}}; m.chunkOffsetCount = 1; }, false,
       "Chunk number 0 in the sample to chunk table"},
      {"common size, other count", [](MovieSpec& m) { m.commonSize = true; m.commonCount = 3; }, false,
       "3 sample size table entries, != 10 samples"},
      {"common size", [](MovieSpec& m) { m.commonSize = true; m.commonCount = 10; }, true, ""},
      {"no samples", [](MovieSpec& m) { m.frames = 0; m.stsc = {{1, 1}}; }, false, "The movie has no frames"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh spec for each row keeps one row's change from leaking into the next; the file itself
    // is overwritten in place.
    MovieSpec m;
    c.change(m);
    std::string path = dir.File("t.mov");
    ASSERT_TRUE(BuildMovie(path, m));
    QtMovie mov;
    EXPECT_EQ(ParseFile(path, mov), c.ok) << mov.error;
    if (!c.ok) {
      EXPECT_EQ(mov.error, c.error);
    }
    if (c.ok) {
      EXPECT_EQ(int(mov.samples.size()), m.frames);
      // 24 comes from the builder's defaults: a time scale of 2400 over a sample duration of 100.
      EXPECT_DOUBLE_EQ(mov.frameRate, 24.0);
      EXPECT_EQ(mov.codecName, "Apple ProRes 422");
      for (int i = 0; i < m.frames; ++i) {
        // Each sample of the builder holds its own number in every byte.
        const MovieSample& s = mov.samples[size_t(i)];
        std::vector<uint8_t> d = ReadAll(path);
        // Asserted before the byte is read, since a wrong offset would otherwise index past the
        // end of d.
        ASSERT_LE(s.offset + s.size, int64_t(d.size()));
        // The first byte identifies the sample, so this proves offset and order together, also for
        // the rows with reversed tables or 64-bit offsets.
        EXPECT_EQ(d[size_t(s.offset)], uint8_t(i));
        EXPECT_EQ(s.size, 40);
        // Starts count in time scale units: sample 3 begins at 300, which is 300/2400 of a second.
        EXPECT_EQ(s.start, 100 * i);
      }
    }
  }
}

TEST(QtParse, DealsSamplesToChunks) {
  // The stsc entries number chunks from 1, the parser's chunk field from 0. With {1, 2}, {3, 1}
  // the chunks 1 and 2 take two samples each and the six left go one by one into chunks 3 to 8,
  // read back as 2 to 7. With {1, 4}, {2, 6} the split is simply 4 and 6.
  struct {
    std::vector<std::pair<uint32_t, uint32_t>> stsc;
    std::vector<int> chunks;
  } cases[] = {
      {{{1, 3}}, {0, 0, 0, 1, 1, 1, 2, 2, 2, 3}},
      {{{1, 2}, {3, 1}}, {0, 0, 1, 1, 2, 3, 4, 5, 6, 7}},
      {{{1, 4}, {2, 6}}, {0, 0, 0, 0, 1, 1, 1, 1, 1, 1}},
  };
  TempDir dir;
  for (auto& c : cases) {
    MovieSpec m;
    m.stsc = c.stsc;
    ASSERT_TRUE(BuildMovie(dir.File("d.mov"), m));
    QtMovie mov;
    ASSERT_TRUE(ParseFile(dir.File("d.mov"), mov)) << mov.error;
    std::vector<int> got;
    for (auto& s : mov.samples) got.push_back(s.chunk);
    EXPECT_EQ(got, c.chunks);
    // Chunk numbers rise without gaps, so the last one plus 1 is the count, 4 for the first row.
    EXPECT_EQ(int(mov.chunks.size()), c.chunks.back() + 1);
  }
}

TEST(QtParse, SizesAspectsAndMessages) {
  TempDir dir;
  // Track sizes are 16.16 fixed point: 1919 << 16 with 0x8000 added is 1919.5, which must round up
  // to 1920 pixels and leave an aspect of 1919.5 / 1920. In the "enof" row the sample description
  // also says 1440, so a width of 1920 can come from the enof atom alone, and 1440 / 1920 gives
  // 0.75 even though a 1:1 pasp atom is present. A pasp with a zero vertical part must fall back
  // to 1.0 instead of dividing by it.
  struct {
    const char* name;
    std::function<void(MovieSpec&)> change;
    int w, h;
    double aspect;
    const char* info;  // a part of the informational messages
  } cases[] = {
      {"whole", [](MovieSpec&) {}, 64, 32, 1.0, ""},
      {"half pixel", [](MovieSpec& m) { m.tkhdWidth = (1919u << 16) | 0x8000; m.tkhdHeight = 1080u << 16; m.pasp = false; },
       1920, 1080, 1919.5 / 1920, "Warning: Non-integer track width 1919.5 or height 1080."},
      {"enof", [](MovieSpec& m) { m.tkhdWidth = 1440u << 16; m.tkhdHeight = 1080u << 16; m.tapt = true;
         m.enofWidth = 1920u << 16; m.enofHeight = 1080u << 16; },
       1920, 1080, 0.75, "Using the actual encoded pixel resolution, 1920x1080"},
      {"pasp 4:3", [](MovieSpec& m) { m.paspH = 4; m.paspV = 3; }, 64, 32, 4.0 / 3, ""},
      {"pasp 0 vertical", [](MovieSpec& m) { m.paspH = 4; m.paspV = 0; }, 64, 32, 1.0, ""},
      {"no handler", [](MovieSpec& m) { m.trackWithoutHandler = true; }, 64, 32, 1.0,
       "Warning: track with no media handler, ignored\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    MovieSpec m;
    c.change(m);
    ASSERT_TRUE(BuildMovie(dir.File("s.mov"), m));
    QtMovie mov;
    ASSERT_TRUE(ParseFile(dir.File("s.mov"), mov)) << mov.error;
    EXPECT_EQ(mov.width, c.w);
    EXPECT_EQ(mov.height, c.h);
    EXPECT_NEAR(mov.pixelAspect, c.aspect, 1e-9);
    // An empty expected text is found at position 0, so rows with "" check no message at all.
    EXPECT_NE(mov.info.find(c.info), std::string::npos) << mov.info;
  }
}

// Takes int so that character literals and values above 127 can share one list; a list of uint8_t
// or char would reject some of them as narrowing.
std::vector<uint8_t> Bytes(std::initializer_list<int> b) {
  std::vector<uint8_t> v;
  for (int x : b) v.push_back(uint8_t(x));
  return v;
}
std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

TEST(QtParse, MetadataTexts) {
  MovieSpec m;
  // Items refer to these keys by number, counted from 1.
  m.keys = {"com.example.a", "com.example.b", "k.i21", "k.u22", "k.f23", "k.u16", "k.bad16", "k.odd", "k.long"};
  // Each item is key number, value type, bytes. The same bytes FF FF FE read as -2 under type 21
  // and as 16777214 under type 22, so signed values of three bytes must be sign-extended. Key 7
  // ends in half a surrogate pair and key 9 has five bytes for an integer; both must give an empty
  // text, not a partial one. Item 10 points past the nine keys and must survive under "(bad key)".
  m.items = {
      {1, 1, Text("alpha")},
      {2, 2, Bytes({0, 'h', 0, 0xE9, 0xD8, 0x3D, 0xDE, 0x00, 0, '!'})},
      {3, 21, Bytes({0xFF, 0xFF, 0xFE})},
      {4, 22, Bytes({0xFF, 0xFF, 0xFE})},
      {5, 23, Bytes({0x3F, 0xC0, 0, 0})},
      {6, 76, Bytes({0x12, 0x34})},
      {7, 2, Bytes({0, 'a', 0xDC, 0x00})},
      {8, 99, Bytes({1})},
      {9, 21, Bytes({1, 2, 3, 4, 5})},
      {10, 1, Text("lost")},
  };
  const auto fr = Bytes({'B', 'o', 'n', 'j', 'o', 'u', 'r'});
  m.udta = {{"\xA9nam", {{0x1A3F, fr}, {0x15C7, Text("Hello")}}},
            {"\xA9" "cpy", {{0, Bytes({'c', 0xA9, ' ', 0x80})}}},
            {"\xA9xyz", {{0x15C7, Bytes({0xFE, 0xFF, 0, 'Q'})}}},
            {"name", {{0, Text("not read")}}}};
  TempDir dir;
  ASSERT_TRUE(BuildMovie(dir.File("m.mov"), m));
  QtMovie mov;
  ASSERT_TRUE(ParseFile(dir.File("m.mov"), mov)) << mov.error;
  const std::pair<const char*, const char*> want[] = {
      {"com.example.a", "alpha"},
      {"com.example.b", "h\xC3\xA9!"},
      {"k.i21", "-2"},
      {"k.u22", "16777214"},
      {"k.f23", "1.5000000"},
      {"k.u16", "4660"},
      {"k.bad16", ""},
      {"k.odd", "(unsupported type 99)"},
      {"k.long", ""},
      {"(bad key)", "lost"},
      {"Title", "Hello"},
      {"Copyright", "c\xC2\xA9 \xE2\x82\xAC"},
      {"\xC2\xA9xyz", "\xEF\xBB\xBFQ"},
      {"compression", "Apple ProRes 422"},
  };
  for (auto& w : want) {
    const std::string* v = MovieMetaFind(mov.meta, w.first);
    // Asserted, because the next line dereferences the pointer.
    ASSERT_NE(v, nullptr) << w.first;
    EXPECT_EQ(*v, w.second) << w.first;
  }
  EXPECT_EQ(MovieMetaFind(mov.meta, "name"), nullptr);
}

TEST(QtParse, TimecodeTexts) {
  // Drop-frame counting skips the labels 00 and 01 in each minute except every tenth. Frame 1799
  // is therefore 0:00:59;29 and frame 1800 is 0:01:00;02, while ten minutes hold 18000 - 9 * 2 =
  // 17982 frames and an hour six times that, 107892. With TC_WRAP24 a counter of 25 hours shows 1
  // hour and -1 becomes the last frame of the day, unless TC_NEGATIVE keeps the sign.
  struct {
    int32_t counter;
    uint8_t fps;
    uint32_t flags;
    const char* text;
  } cases[] = {
      {0, 24, 0, "0:00:00:00"},         {86400, 24, 0, "1:00:00:00"},     {86424, 24, 0, "1:00:01:00"},
      {1800, 30, TC_DROP, "0:01:00;02"}, {17982, 30, TC_DROP, "0:10:00;00"}, {1799, 30, TC_DROP, "0:00:59;29"},
      {-1, 24, 0, "-0:00:00:01"},       {-1, 24, TC_WRAP24, "23:59:59:23"}, {-1, 24, TC_WRAP24 | TC_NEGATIVE, "-0:00:00:01"},
      {24 * 3600 * 25, 24, TC_WRAP24, "1:00:00:00"}, {107892, 30, TC_DROP, "1:00:00;00"},
      {1440, 25, 0, "0:00:57:15"},
  };
  for (auto& c : cases) {
    QtTimecode tc;
    tc.fps = c.fps;
    tc.flags = c.flags;
    EXPECT_EQ(FormatTimecode(c.counter, tc), c.text) << c.counter;
  }
  QtTimecode none;
  EXPECT_EQ(FormatTimecode(5, none), "");
}

TEST(QtParse, TimecodeTrack) {
  TempDir dir;
  struct {
    const char* name;
    std::function<void(MovieSpec&)> change;
    bool on;
  } cases[] = {
      {"tmcd", [](MovieSpec&) {}, true},
      {"not tmcd", [](MovieSpec& m) { m.tcType = "xxxx"; }, false},
      {"0 fps", [](MovieSpec& m) { m.tcFps = 0; }, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    MovieSpec m;
    m.timecode = true;
    m.tcCounter = 86400;
    // Runs after the timecode fields are set, so that a row can override them.
    c.change(m);
    ASSERT_TRUE(BuildMovie(dir.File("tc.mov"), m));
    std::vector<uint8_t> d = ReadAll(dir.File("tc.mov"));
    QtMovie mov;
    ASSERT_TRUE(ParseQtMovie(d.data(), int64_t(d.size()), mov)) << mov.error;
    EXPECT_EQ(mov.tc.on, c.on);
    if (!c.on) continue;
    int32_t counter = 0;
    // The track has a single sample, the counter 86400 of the first frame, or one hour at 24 fps.
    // Frame 24 counts on from it to 86424, one second later. The check after it passes a length
    // that cuts the four-byte counter in half.
    ASSERT_TRUE(TimecodeCounterOf(mov.tc, d.data(), int64_t(d.size()), 24, counter));
    EXPECT_EQ(FormatTimecode(counter, mov.tc), "1:00:01:00");
    // A timecode sample outside the file reads as none.
    EXPECT_FALSE(TimecodeCounterOf(mov.tc, d.data(), mov.tc.samples[0].offset + 2, 0, counter));
  }
}

// Damaged copies of a small movie never make the parser read outside the file;
// a short file or one with its counts raised is refused or read within bounds.
TEST(QtParse, MutatedMoviesStayInBounds) {
  TempDir dir;
  MovieSpec m;
  m.timecode = true;
  m.keys = {"a", "b"};
  m.items = {{1, 1, Text("x")}, {2, 21, Bytes({1, 2})}};
  m.udta = {{"\xA9nam", {{0, Text("t")}}}};
  // Two runs make chunks of 3, 3, 2 and 2, so damage can also hit the boundary between stsc
  // entries.
  m.stsc = {{1, 3}, {3, 2}};
  ASSERT_TRUE(BuildMovie(dir.File("f.mov"), m));
  const std::vector<uint8_t> orig = ReadAll(dir.File("f.mov"));
  // The fixed seed makes every run damage the same bytes, so a failure can be repeated.
  std::mt19937 rng(41);
  int accepted = 0;
  for (int iter = 0; iter < 10000; ++iter) {
    std::vector<uint8_t> d = orig;
    const int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The size is taken anew for each edit since an earlier one may have cut the file. A cut
      // keeps at least one byte, so the remainder is never taken by zero.
      size_t at = rng() % d.size();
      switch (rng() % 4) {
        case 0: d[at] = uint8_t(rng()); break;
        case 1: d[at] = 0xFF; break;
        case 2: d[at] = 0; break;
        default: d.resize(at + 1); break;
      }
    }
    // An exact-size heap copy, so a read past its end is caught by the sanitizers.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[d.size()]);
    std::memcpy(buf.get(), d.data(), d.size());
    QtMovie mov;
    if (ParseQtMovie(buf.get(), int64_t(d.size()), mov)) {
      ++accepted;
      int32_t counter;
      for (int g = 0; g < 3; ++g)
        if (TimecodeCounterOf(mov.tc, buf.get(), int64_t(d.size()), g, counter)) FormatTimecode(counter, mov.tc);
    } else {
      EXPECT_FALSE(mov.error.empty());
    }
  }
  // Guards the test itself: if every copy were refused, the timecode reads above would never run.
  EXPECT_GT(accepted, 0);
}

}  // namespace

namespace {

// A movie past 4 GiB: media data with a 64-bit size and 64-bit chunk offsets,
// indexed as ffprobe lists its packets. Writes 4.1 GB to the temporary folder,
// so it runs only when ZV_MOVIE_LARGE is set.
TEST(QtParse, MoviePastFourGigabytes) {
  if (!std::getenv("ZV_MOVIE_LARGE")) GTEST_SKIP() << "set ZV_MOVIE_LARGE=1 to write a 4.1 GB movie";
  std::string dir = (std::filesystem::temp_directory_path() / "zvbigmovXXXXXX").string();
  // mkdtemp replaces the X characters in place, so dir must be a writable string and holds the
  // real name only from here on.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/big.mov";
  MovieSpec m;
  // 820 samples of 5 MiB are 4299161600 bytes, just over 4294967296; 819 would stay below it.
  m.frames = 820;
  m.sampleSize = 5u << 20;
  m.stsc = {{1, 1}};
  m.co64 = true;
  m.wideMdat = true;
  ASSERT_TRUE(BuildMovie(path, m));
  int fd = open(path.c_str(), O_RDONLY);
  struct stat st {};
  fstat(fd, &st);
  ASSERT_GT(st.st_size, int64_t(1) << 32);
  // Mapped instead of read through ParseFile, which would hold the whole 4.1 GB in a vector.
  void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(p, MAP_FAILED);
  // With one brand the ftyp atom is 8 + 4 + 4 + 4 = 20 bytes long, so the media data atom begins
  // at byte 20.
  const uint8_t* b = static_cast<const uint8_t*>(p);
  // The media data took over the "wide" atom: size 1, then the 64-bit size.
  EXPECT_EQ(std::memcmp(b + 20, "\0\0\0\1mdat", 8), 0);
  QtMovie mov;
  EXPECT_TRUE(ParseQtMovie(b, st.st_size, mov)) << mov.error;
  std::string out = RunText("ffprobe -v error -show_entries packet=pos,size -of csv=p=0 '" + path + "'");
  std::istringstream in(out);
  std::string line;
  size_t i = 0;
  while (std::getline(in, line)) {
    long long size = 0, pos = 0;
    // ffprobe prints the fields in its own order, size before pos, whatever order the command
    // names them in. Lines without two numbers are passed over.
    if (std::sscanf(line.c_str(), "%lld,%lld", &size, &pos) != 2) continue;
    ASSERT_LT(i, mov.samples.size());
    EXPECT_EQ(mov.samples[i].offset, pos) << i;
    EXPECT_EQ(mov.samples[i].size, size) << i;
    ++i;
  }
  // Also fails when ffprobe is missing or prints nothing, as the loop would then have compared no
  // packets.
  EXPECT_EQ(i, size_t(820));
  // Fill bytes wrap at 256, so the last sample holds 819 - 768 = 51.
  EXPECT_EQ(b[mov.samples.back().offset], uint8_t(819));
  munmap(p, size_t(st.st_size));
  close(fd);
  std::filesystem::remove_all(dir);
}

}  // namespace
