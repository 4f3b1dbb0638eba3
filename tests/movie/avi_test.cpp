#include "movie/avi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>

#include "foundation/uihooks.h"
#include "imageio/rdrpool.h"
#include "movie/testkit.h"
#include "support/tempdir.h"
#include "support/writerdialog.h"

using namespace movietest;

namespace {

// A test pattern as ffmpeg makes it: raw blue, green, red frames.
std::vector<std::vector<uint8_t>> Pattern(const TempDir& dir, int w, int h, int frames) {
  (void)dir;
  char cmd[256];
  std::snprintf(cmd, sizeof cmd, "ffmpeg -v error -f lavfi -i testsrc2=size=64x64:rate=24,format=bgr24,scale=%d:%d:flags=neighbor -frames:v %d -f rawvideo -pix_fmt bgr24 -",
                w, h, frames);
  const std::string all = Output(cmd);
  const size_t fb = static_cast<size_t>(w) * h * 3;
  std::vector<std::vector<uint8_t>> v;
  for (size_t at = 0; at + fb <= all.size(); at += fb) v.emplace_back(all.begin() + at, all.begin() + at + fb);
  return v;
}

// ffmpeg's per-frame checksums of a movie's picture as blue, green, red rows.
std::vector<std::string> FrameMd5(const std::string& args) {
  std::vector<std::string> sums;
  const std::string out = Output("ffmpeg -v error " + args + " -map 0:v:0 -pix_fmt bgr24 -f framemd5 -");
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(at, end - at);
    if (!line.empty() && line[0] != '#') sums.push_back(line.substr(line.rfind(',') + 1));
    at = end + 1;
  }
  return sums;
}

struct WriteCase {
  const char* name;
  const char* settings;
  int w, h;
  const char* peer;  // null: ffmpeg's checksums equal the source's; else ffmpeg's
                     // own encoder options, whose error ours may exceed by a quarter
};

double MeanError(const std::vector<std::vector<uint8_t>>& a, const std::vector<std::vector<uint8_t>>& b) {
  double sum = 0;
  size_t n = 0;
  for (size_t f = 0; f < a.size() && f < b.size(); ++f)
    for (size_t i = 0; i < a[f].size() && i < b[f].size(); ++i, ++n) sum += std::abs(int(a[f][i]) - int(b[f][i]));
  return n ? sum / n : 1e9;
}

}  // namespace

TEST(AVIReader, ReadsFfmpegMoviesFrameExact) {
  struct Case {
    const char* name;
    const char* args;
  } cases[] = {
      {"raw.avi", "-c:v rawvideo -pix_fmt bgr24"},
      {"mjpeg.avi", "-c:v mjpeg -q:v 4 -pix_fmt yuvj420p"},
      {"mpeg4.avi", "-c:v mpeg4 -g 6"},
      {"hfyu.avi", "-c:v huffyuv"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = dir.File(c.name);
    Shell(std::string("ffmpeg -v error -y -f lavfi -i testsrc2=size=38x22:rate=24:duration=0.5 ") + c.args + " " + Quote(file));
    const auto ref = FfmpegFrames(file, 38, 22);
    ASSERT_EQ(ref.size(), 12u);
    AVIReader r;
    Str name = Str::FromCStr(file.c_str());
    ASSERT_TRUE(r.Open(name));
    EXPECT_EQ(r.Width(), 38);
    EXPECT_EQ(r.Height(), 22);
    EXPECT_EQ(r.FrameCount(), 12);
    EXPECT_EQ(r.ReaderKind(), 'a');
    EXPECT_DOUBLE_EQ(r.FrameRate(), 24.0);
    EXPECT_DOUBLE_EQ(r.Aspect(), 38.0 / 22.0);
    std::vector<int> order(ref.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    for (int f : order) {
      ImgRef img(r.ReadFrame(f, nullptr));
      ASSERT_TRUE(img) << f;
      EXPECT_TRUE(BgrOf(img.get()) == ref[f]) << "frame " << f;
    }
    EXPECT_FALSE(ImgRef(r.ReadFrame(12, nullptr)));
  }
}

TEST(AVIReader, RateIsRateOverScaleInHundredthsAndOtherContainersAreRefused) {
  TempDir dir;
  const std::string avi = dir.File("ntsc.avi"), mp4 = dir.File("other.mp4");
  Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=16x16:rate=30000/1001 -frames:v 3 -c:v mjpeg " + Quote(avi));
  Shell("ffmpeg -v error -y -f lavfi -i testsrc2=size=16x16:rate=24 -frames:v 3 -c:v mpeg4 " + Quote(mp4));
  AVIReader r;
  Str name = Str::FromCStr(avi.c_str());
  ASSERT_TRUE(r.Open(name));
  EXPECT_DOUBLE_EQ(r.FrameRate(), 29.97);
  AVIReader other;
  Str n2 = Str::FromCStr(mp4.c_str()), n3 = Str::FromCStr(dir.File("missing.avi").c_str());
  EXPECT_FALSE(other.Open(n2));
  EXPECT_FALSE(other.Open(n3));
}

TEST(AVIWriter, FfmpegReadsWhatWeWrite) {
  const WriteCase cases[] = {
      {"uncompressed", "C:0 K:24 Q:8500 B:0", 37, 20, nullptr},
      {"three wide", "C:0 K:0 Q:0 B:0", 3, 5, nullptr},
      {"huffyuv", "C:1431914056 K:0 Q:0 B:0", 38, 20, nullptr},  // HFYU
      {"mjpeg", "C:1196444237 K:12 Q:9000 B:0", 48, 32, "-c:v mjpeg -q:v 4 -pix_fmt yuvj420p"},  // MJPG, quantiser 4
      {"mpeg-4", "C:877677894 K:5 Q:9000 B:0", 48, 32, "-c:v mpeg4 -q:v 4 -g 5 -bf 0"},  // FMP4
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto src = Pattern(dir, c.w, c.h, 6);
    ASSERT_EQ(src.size(), 6u);
    const std::string out = dir.File("out.avi");
    std::unique_ptr<BaseMovieOutput> w(CreateMovieOutput("avi"));
    if (!w) {
      RegisterAvMovies();
      w.reset(CreateMovieOutput("avi"));
    }
    ASSERT_TRUE(w);
    OutputSettings s;
    s.path.Assign(out.c_str());
    s.width = c.w;
    s.height = c.h;
    s.frameRate = 30000.0 / 1001.0;
    s.color = 1;
    s.settings.Assign(c.settings);
    ASSERT_EQ(w->Open(s), 1);
    EXPECT_EQ(static_cast<AVIWriter*>(w.get())->Stride(), (c.w * 3 + 3) / 4 * 4);
    for (size_t f = 0; f < src.size(); ++f) {
      if (f % 2 == 0) {  // as an image
        ImgRef img(NewImgBufferByDepth(c.w, c.h, IMG_DEPTH_8, IMG_DEPTH_8));
        for (int y = 0; y < c.h; ++y) img->PutRow8(0, y, c.w, src[f].data() + static_cast<size_t>(y) * c.w * 3);
        ASSERT_EQ(w->WriteImage(nullptr, img.get()), 1);
      } else {  // as red, green, blue, alpha, bottom row first
        std::vector<uint8_t> rgba(static_cast<size_t>(c.w) * c.h * 4);
        for (int y = 0; y < c.h; ++y)
          for (int x = 0; x < c.w; ++x) {
            const uint8_t* p = src[f].data() + (static_cast<size_t>(c.h - 1 - y) * c.w + x) * 3;
            uint8_t* q = rgba.data() + (static_cast<size_t>(y) * c.w + x) * 4;
            q[0] = p[2], q[1] = p[1], q[2] = p[0], q[3] = 7;
          }
        ASSERT_EQ(w->WriteRgba8Frame(rgba.data()), 1);
      }
    }
    ASSERT_EQ(w->Close(), 1);
    const std::string probe =
        Output("ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of csv=p=0 " +
               Quote(out));
    EXPECT_EQ(probe, "6\n");
    char rawIn[128];
    std::snprintf(rawIn, sizeof rawIn, "-f rawvideo -pix_fmt bgr24 -s %dx%d -i ", c.w, c.h);
    std::string all;
    for (auto& f : src) all.append(reinterpret_cast<const char*>(f.data()), f.size());
    std::ofstream(dir.File("src.raw"), std::ios::binary) << all;
    if (!c.peer) {
      const auto want = FrameMd5(rawIn + Quote(dir.File("src.raw")));
      const auto got = FrameMd5("-i " + Quote(out));
      ASSERT_EQ(want.size(), 6u);
      EXPECT_EQ(got, want);
    } else {
      const auto got = FfmpegFrames(out, c.w, c.h);
      ASSERT_EQ(got.size(), src.size());
      const std::string peer = dir.File("peer.avi");
      Shell("ffmpeg -v error -y " + std::string(rawIn) + Quote(dir.File("src.raw")) + " " + c.peer + " " + Quote(peer));
      const auto theirs = FfmpegFrames(peer, c.w, c.h);
      ASSERT_EQ(theirs.size(), src.size());
      EXPECT_LE(MeanError(got, src), MeanError(theirs, src) * 1.25 + 0.5);
    }
    // And we read it back as ffmpeg does.
    AVIReader r;
    Str name = Str::FromCStr(out.c_str());
    ASSERT_TRUE(r.Open(name));
    EXPECT_DOUBLE_EQ(r.FrameRate(), 29.97);
    const auto ref = FfmpegFrames(out, c.w, c.h);
    ASSERT_EQ(ref.size(), 6u);
    for (int f = 5; f >= 0; --f) {
      ImgRef img(r.ReadFrame(f, nullptr));
      ASSERT_TRUE(img);
      EXPECT_TRUE(BgrOf(img.get()) == ref[f]) << "frame " << f;
    }
  }
}

TEST(AVIWriter, SettingsText) {
  struct Case {
    const char* text;
    AviSettings want;
  } cases[] = {
      {"C:1196444237 K:12 Q:9000 B:0", {1196444237, 12, 9000, 0}},
      {"C:0 K:24 Q:8500 B:1000", {0, 24, 8500, 1000}},
      {"jpg: 90", {0, 0, 0, 0}},
      {"", {0, 0, 0, 0}},
      {"C:5 K:x", {5, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    const AviSettings s = ParseAviSettings(c.text);
    EXPECT_EQ(s.compressor, c.want.compressor) << c.text;
    EXPECT_EQ(s.keyEvery, c.want.keyEvery) << c.text;
    EXPECT_EQ(s.quality, c.want.quality) << c.text;
    EXPECT_EQ(s.bytesPerSecond, c.want.bytesPerSecond) << c.text;
  }
  EXPECT_EQ(AviFourCC("MJPG"), 1196444237);
  ASSERT_TRUE(FindAviCompressor(0));
  ASSERT_TRUE(FindAviCompressor(AviFourCC("MJPG")));
  ASSERT_TRUE(FindAviCompressor(AviFourCC("HFYU")));

  // An unknown code fails Open and leaves no file; another writer's text writes uncompressed.
  TempDir dir;
  AVIWriter w;
  OutputSettings s;
  s.path.Assign(dir.File("x.avi").c_str());
  s.width = 8;
  s.height = 8;
  s.frameRate = 24;
  s.color = 1;
  s.settings.Assign("C:1234 K:0 Q:0 B:0");
  EXPECT_EQ(w.Open(s), 0);
  EXPECT_TRUE(dir.Names().empty());
  s.settings.Assign("tif: 1");
  ASSERT_EQ(w.Open(s), 1);
  std::vector<uint8_t> px(8 * 8 * 4, 100);
  EXPECT_EQ(w.WriteRgba8Frame(px.data()), 1);
  EXPECT_EQ(w.Close(), 1);
  EXPECT_EQ(Output("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 " + Quote(dir.File("x.avi"))), "rawvideo\n");
}

TEST(AVIWriter, EditSettingsKeepsTheDialogsChoiceAsDefault) {
  static int answer;
  static Str seen;
  ScopedWriterDialog dialog([](void*, const char* tag, Str& text) -> int {
    seen = text;
    if (std::strcmp(tag, "avi") != 0) return -1;
    if (answer == UIA_OK) text.Assign("C:1196444237 K:12 Q:9000 B:0");
    return answer;
  });
  AVIWriter w;
  int window = 0;
  Str text;
  answer = UIA_CANCEL;
  EXPECT_EQ(w.EditSettings(&window, text), 0);
  EXPECT_STREQ(seen.Text(), "C:0 K:24 Q:8500 B:0");  // an empty text starts from the default
  EXPECT_STREQ(AviDefaultSettings().Text(), "C:0 K:24 Q:8500 B:0");
  answer = UIA_OK;
  text.Assign("C:0 K:24 Q:8500 B:0");
  EXPECT_EQ(w.EditSettings(&window, text), 1);
  EXPECT_STREQ(text.Text(), "C:1196444237 K:12 Q:9000 B:0");
  EXPECT_STREQ(AviDefaultSettings().Text(), "C:1196444237 K:12 Q:9000 B:0");
  answer = UIA_CANCEL;
  text.Assign("C:0 K:1 Q:2 B:3");
  EXPECT_EQ(w.EditSettings(&window, text), 0);
  EXPECT_STREQ(text.Text(), "C:0 K:1 Q:2 B:3");
  EXPECT_STREQ(AviDefaultSettings().Text(), "C:1196444237 K:12 Q:9000 B:0");
}

namespace {

// Frames of a noisy pattern (every frame its own), 64 x 48.
std::string MakeNoisy(const TempDir& dir, const char* name, const std::string& codecArgs, int frames = 47) {
  const std::string file = dir.File(name);
  Shell("ffmpeg -v error -y -f lavfi -i \"testsrc2=size=64x48:rate=24,noise=alls=30:allf=t\" -frames:v " +
        std::to_string(frames) + " " + codecArgs + " " + Quote(file));
  return file;
}

// Frame orders a fetcher asks for: forward, backward, shuffled, and a seek to the
// end from the middle.
std::vector<std::vector<int>> Orders(int n) {
  std::vector<int> fwd(n), back(n), shuf(n);
  for (int i = 0; i < n; ++i) fwd[i] = i, back[i] = n - 1 - i;
  shuf = fwd;
  std::shuffle(shuf.begin(), shuf.end(), std::mt19937(9));
  return {fwd, back, shuf, {n / 2, n - 1}, {n - 1}, {n - 3, n - 1, 0, n - 1}};
}

}  // namespace

// Reordered pictures without presentation times (MPEG-4 part 2 with B-frames in
// AVI) and open groups of pictures elsewhere: every frame in every order is
// ffmpeg's frame of that index.
TEST(AVIReader, ReorderedMoviesAreFrameExactInAnyOrder) {
  struct Case {
    const char* name;
    const char* args;
    bool avi;
  } cases[] = {
      {"b2.avi", "-c:v mpeg4 -bf 2 -g 12", true},
      {"b1open.avi", "-c:v mpeg4 -bf 1 -g 7 -q:v 5", true},
      {"b3.avi", "-c:v mpeg4 -bf 3 -g 10 -mbd rd", true},
      {"nob.avi", "-c:v mpeg4 -bf 0 -g 9", true},
      {"mjpeg.avi", "-c:v mjpeg -q:v 3", true},
      {"open.mkv", "-c:v libx264 -bf 3 -g 10 -x264-params open-gop=1:keyint=10", false},
      {"b2.mkv", "-c:v mpeg4 -bf 2 -g 12", false},
      // the movie server's containers
      {"h264.mp4", "-c:v libx264 -bf 2 -g 8 -pix_fmt yuv420p", false},
      {"mpeg2.ts", "-c:v mpeg2video -bf 2 -g 6", false},
      {"mpeg2.mxf", "-c:v mpeg2video -bf 2 -g 6", false},
      {"ntsc.mov", "-c:v mpeg4 -bf 1 -g 5", false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = MakeNoisy(dir, c.name, c.args);
    const auto ref = FfmpegFrames(file, 64, 48);
    ASSERT_EQ(ref.size(), 47u);
    int wrong = 0, failed = 0;
    for (const std::vector<int>& order : Orders(47)) {
      AvMovie mv;
      ASSERT_TRUE(mv.Open(file.c_str(), c.avi ? "avi" : nullptr));
      ASSERT_EQ(mv.FrameCount(), 47);
      std::vector<uint8_t> px(64 * 48 * 3);
      for (int f : order) {
        if (!mv.ReadBgr(f, px.data(), 64 * 3)) ++failed, ADD_FAILURE() << "frame " << f << " failed";
        else if (px != ref[f]) ++wrong, ADD_FAILURE() << "frame " << f << " is another frame";
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(failed, 0);
  }
}

namespace {

// ffmpeg's decode of a movie with its error detection on (one thread, a damaged
// picture an error rather than a concealed one): the pictures it gives, by its
// presentation times.
// One decode gives both outputs: the sums into sumsFile, the pictures on stdout.
std::map<long, std::vector<uint8_t>> FfmpegCheckedFrames(const std::string& file, const std::string& sumsFile, int w,
                                                         int h) {
  const std::string out = " -map 0:v:0 -fps_mode passthrough -pix_fmt bgr24";
  std::remove(sumsFile.c_str());
  const std::string all = Output("ffmpeg -nostdin -v quiet -threads 1 -err_detect +explode -i " + Quote(file) + out +
                                 " -y -f framemd5 " + Quote(sumsFile) + out + " -f rawvideo -");
  const std::vector<uint8_t> sumBytes = ReadAll(sumsFile);
  const std::string sums(sumBytes.begin(), sumBytes.end());
  std::vector<long> pts;
  size_t at = 0;
  while (at < sums.size()) {
    size_t end = sums.find('\n', at);
    if (end == std::string::npos) end = sums.size();
    long stream, dts, p;
    if (sums[at] != '#' && std::sscanf(sums.c_str() + at, "%ld, %ld, %ld", &stream, &dts, &p) == 3) pts.push_back(p);
    at = end + 1;
  }
  std::map<long, std::vector<uint8_t>> frames;
  const size_t fb = static_cast<size_t>(w) * h * 3;
  for (size_t i = 0; i < pts.size() && (i + 1) * fb <= all.size(); ++i)
    frames[pts[i]].assign(all.begin() + static_cast<std::ptrdiff_t>(i * fb),
                          all.begin() + static_cast<std::ptrdiff_t>((i + 1) * fb));
  return frames;
}

}  // namespace

// Cut and bit-flipped AVI files (120 mutants a seed, half of each). From a cut
// file a frame reported as read is one of the file's own frames (a cut file shows
// its last anchor picture earlier): a frame whose packet was cut, or that is
// decoded on from a cut picture, is reported failed. From a flipped file a frame
// reported as read, forward, backwards or shuffled, is a picture of ffmpeg's
// decode with its error detection on (a flip in the stream's structure can move
// ffmpeg's presentation times), so a picture the decoder finds damaged, or one
// predicted from it, is reported failed, never concealed. After a seek the
// decoder's state before the key frame differs from ffmpeg's, so there a picture
// that leans on a damaged one shows as none of ffmpeg's.
TEST(AVIReader, DamagedFramesAreReportedFailed) {
  struct Case {
    const char* name;
    const char* args;
    unsigned seed;
    bool intra;
  } cases[] = {
      {"mjpeg.avi", "-c:v mjpeg -q:v 3", 1, true},
      {"mjpeg.avi", "-c:v mjpeg -q:v 3", 2, true},
      {"mpeg4.avi", "-c:v mpeg4 -bf 2 -g 8", 1, false},
      {"mpeg4.avi", "-c:v mpeg4 -bf 2 -g 8", 2, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(c.seed));
    const std::string file = MakeNoisy(dir, c.name, c.args, 24);
    const auto ref = FfmpegFrames(file, 64, 48);
    ASSERT_EQ(ref.size(), 24u);
    const std::vector<uint8_t> bytes = ReadAll(file);
    ASSERT_GT(bytes.size(), 4000u);
    std::mt19937 rng(c.seed);
    int read = 0, refused = 0, damagedRead = 0, flippedRead = 0, flippedWrong = 0, seekedApart = 0;
    for (int m = 0; m < 120; ++m) {
      std::vector<uint8_t> b = bytes;
      const bool cut = m % 2 == 0;
      // the frames lie past the headers: cuts and flips land among them
      const size_t at = 1000 + rng() % (b.size() - 1000);
      if (cut) b.resize(at);
      else b[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
      const std::string bad = dir.File("mutant.avi");
      WriteAll(bad, b);
      std::map<long, std::vector<uint8_t>> checked;
      if (!cut) checked = FfmpegCheckedFrames(bad, dir.File("mutant.md5"), 64, 48);
      Str name = Str::FromCStr(bad.c_str());
      // cut files backwards; flipped ones forward, backwards, then shuffled
      for (int pass = cut ? 1 : 0; pass < (cut ? 2 : 3); ++pass) {
        AVIReader r;
        if (!r.Open(name)) break;
        const int n = r.FrameCount();
        std::vector<int> order(n);
        for (int i = 0; i < n; ++i) order[i] = pass == 0 ? i : n - 1 - i;
        if (pass == 2) std::shuffle(order.begin(), order.end(), std::mt19937(c.seed + m));
        for (const int f : order) {
          ImgRef img(r.ReadFrame(f, nullptr));
          if (!img) {
            ++refused;
            continue;
          }
          ++read;
          const std::vector<uint8_t> got = BgrOf(img.get());
          if (cut) {
            if (std::find(ref.begin(), ref.end(), got) == ref.end()) {
              ++damagedRead;
              ADD_FAILURE() << "cut at " << at << ": frame " << f << " read damaged";
            }
            continue;
          }
          if (std::find(ref.begin(), ref.end(), got) == ref.end()) ++flippedRead;
          bool checkedPicture = false;
          for (const auto& [pts, picture] : checked) checkedPicture = checkedPicture || picture == got;
          if (checkedPicture) continue;
          ++flippedWrong;
          if (pass > 0 && !c.intra) ++seekedApart;
          static const char* const kOrder[] = {" read forward", " read backwards", " read shuffled"};
          ADD_FAILURE() << "flip at " << at << ": frame " << f << kOrder[pass]
                        << " is none of the pictures ffmpeg's decoder gives";
        }
      }
    }
    std::printf("%s seed %u: %d frames read, %d refused, %d cut frames read, %d flipped pictures read (%d not "
                "ffmpeg's), %d inter frames apart from ffmpeg's after a seek\n",
                c.name, c.seed, read, refused, damagedRead, flippedRead, flippedWrong, seekedApart);
    EXPECT_EQ(damagedRead, 0);
    EXPECT_EQ(flippedWrong, 0);
    EXPECT_EQ(seekedApart, 0);
    EXPECT_GT(read, 0);
  }
}
