/*
 * Training files of image patches around tracker keys are written, decoded and compared with
 * values worked out separately. AnnScene saves patterned frames, loads the chosen ones into the
 * shot's cache and deletes the files, so SaveANN can only draw on what is cached; trackers have to
 * be added before it is called. The file then goes through a Python reader and ExplodeANN, and
 * both results are checked against Expected and FramePixel. The later tests need no scene: they
 * give AnnStep and AnnApplyBudget made-up sizes and tracks, and AnnFileValid and ExplodeANN
 * damaged bytes.
 */
#include "features/annsave.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "features/testkit.h"
#include "foundation/safefile.h"
#include "imageio/movout.h"
#include "shots/shotcache.h"
#include "support/pyrun.h"
#include "support/trkscene.h"

namespace {

// Unequal width and height make a mix-up of the two axes show in the expected numbers.
constexpr int kW = 400, kH = 300, kFrames = 12;

// The frames' pixels, blue, green, red: a pattern every crop can be checked against.
void FramePixel(int x, int y, int f, uint8_t bgr[3]) {
  // These formulas must stay equal to pixel() in kPyPixel, or every patch is reported as
  // different. Neighbouring pixels and frames differ, so a wrong origin, step or frame shows up as
  // bad bytes.
  bgr[0] = static_cast<uint8_t>((x * 7 + y * 3 + f * 11) & 255);
  bgr[1] = static_cast<uint8_t>((x * x + y * 13 + f * 5) & 255);
  bgr[2] = static_cast<uint8_t>((x ^ y ^ (f * 37)) & 255);
}

// The same pattern in the Python checker.
const char* kPyPixel = R"(
def pixel(x, y, f):
    return bytes(((x * 7 + y * 3 + f * 11) & 255, (x * x + y * 13 + f * 5) & 255, (x ^ y ^ (f * 37)) & 255))
)";

// An independent reader of training files: prints the header, each record,
// and the count of pixel and padding bytes that differ from the frames.
const char* kPyReader = R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, ruid, mach, ntracks, nsamples = struct.unpack_from('<8sqqii', data, 0)
assert magic == b'ZentrANN', magic
assert data[32:64] == bytes(32)
print('H', ruid, mach, ntracks, nsamples)
pos = 64
bad = 0
for i in range(nsamples):
    t, f, x0, y0, D, E, F, rb = struct.unpack_from('<8i', data, pos)
    cx, cy, hx, hy = struct.unpack_from('<4f', data, pos + 32)
    assert data[pos + 48:pos + 64] == bytes(16)
    print('R', t, f, x0, y0, D, E, F, rb, repr(cx), repr(cy), repr(hx), repr(hy))
    pos += 64
    for r in range(E):
        row = data[pos:pos + rb]
        want = b''.join(pixel(x0 + k * F, y0 + r * F, f) for k in range(D))
        want += bytes(rb - len(want))
        bad += sum(1 for a, b in zip(row, want) if a != b) + abs(len(row) - len(want))
        pos += rb
print('P', bad, len(data) - pos)
)";

// One record of the file. A patch has D columns and E rows, taken every F pixels from frame pixel
// x0, y0, and each row fills rb bytes with its padding. The centre cx, cy is relative to x0, y0;
// hx and hy are half the tracker's box, all in frame pixels.
struct Rec {
  int tracker, frame, x0, y0, D, E, F, rb;
  double cx, cy, hx, hy;
};

// The counts start at -1 so that a checker that stops before printing its H or P line cannot pass
// for a file with zero tracks or zero bad bytes.
struct Decoded {
  long long ruid = 0, mach = 0;
  int tracks = -1, samples = -1;
  std::vector<Rec> recs;
  long long badPixels = -1, trailing = -1;
};

Decoded ReadWithPython(const std::string& path) {
  int status = 0;
  // kPyPixel has to come first, as the reader calls pixel(). Its asserts on the magic and on the
  // reserved zero bytes show up here as a non-zero status.
  const std::string out = RunPython(std::string(kPyPixel) + kPyReader, "'" + path + "'", &status);
  EXPECT_EQ(status, 0) << out;
  Decoded d;
  std::istringstream in(out);
  std::string tag;
  while (in >> tag) {
    if (tag == "H") {
      in >> d.ruid >> d.mach >> d.tracks >> d.samples;
    } else if (tag == "R") {
      Rec r;
      in >> r.tracker >> r.frame >> r.x0 >> r.y0 >> r.D >> r.E >> r.F >> r.rb >> r.cx >> r.cy >> r.hx >> r.hy;
      d.recs.push_back(r);
    } else if (tag == "P") {
      in >> d.badPixels >> d.trailing;
    }
  }
  return d;
}

// A tracker of the test scene.
struct TrkSetup {
  // The defaults describe a tracker that qualifies once it has enough keys, so each setup names
  // only what makes it different.
  int type = 0, blip = -1, solved = 1;
  double err = 0;
  std::vector<int> keys;
  double u = 0, v = 0;          // at frame 0; moves 0.01 in u per frame
  double su = 0.05, sv = 0.06;  // size
  double ex = 0.03, ey = 0.04;  // search
  int offsetAt = -1;            // frame from which the offset is active
  int outsideAt = -1;           // frame whose key lies at the right edge
};

double KeyU(const TrkSetup& s, int f) { return f == s.outsideAt ? 0.95 : s.u + 0.01 * f; }

// The expected sample of a key (the file's formulas).
Rec Expected(int t, const TrkSetup& s, int f) {
  // Positions are stored as floats.
  const double u = static_cast<float>(KeyU(s, f)), v = static_cast<float>(s.v), bx = s.su + s.ex, by = s.sv + s.ey;
  // Pixel centres lie on whole numbers, hence the -0.5. The float step above decides ties: for u =
  // -0.6 with a reach of 0.08 the left edge is 63.499995 and rounds to 63, while an exact 63.5
  // would round to 64.
  const double left = std::rint((u - bx + 1) / 2 * kW - 0.5), top = std::rint((v - by + 1) / 2 * kH - 0.5);
  const int w = static_cast<int>(std::rint((u + bx + 1) / 2 * kW - 0.5) - left);
  const int h = static_cast<int>(std::rint((v + by + 1) / 2 * kH - 0.5) - top);
  Rec r{};
  r.tracker = t, r.frame = f;
  // The step grows until both sides fit in 128 samples, and both sides share it so that the patch
  // keeps its proportions.
  r.F = 1;
  while ((w + 1) / r.F > 128 || (h + 1) / r.F > 128) ++r.F;
  r.D = (w + 1) / r.F, r.E = (h + 1) / r.F;
  // The first sample moves towards the middle of its F x F cell: by 1 pixel for F = 3, by none for
  // F = 1 or 2.
  r.x0 = static_cast<int>(left) + (r.F - 1) / 2, r.y0 = static_cast<int>(top) + (r.F - 1) / 2;
  // Rows are padded to a multiple of 4 bytes: 33 columns take 99 bytes and are stored in 100.
  r.rb = (3 * r.D + 3) / 4 * 4;
  // The centre is measured from the shifted origin in frame pixels and is not divided by F. The
  // half sizes leave out the search area: su = 0.05 gives 10 pixels.
  r.cx = (u + 1) / 2 * kW - 0.5 - r.x0, r.cy = (v + 1) / 2 * kH - 0.5 - r.y0;
  r.hx = s.su / 2 * kW, r.hy = s.sv / 2 * kH;
  return r;
}

// A scene with one shot of kFrames BMP frames, some of them in the frame cache.
class AnnScene {
 public:
  explicit AnnScene(const std::vector<int>& cachedFrames, double pixelAspect = 1.0) {
    // The shot's aspect is the pixel aspect times 400 / 300, so 1.0 means square pixels.
    scene.Fill([&] { scene.doc.SetDouble(pixelAspect * kW / kH, A_SHOT, scene.shot, SHOT_ASPECT); });
    std::vector<uint8_t> row(3 * kW);
    for (int f = 0; f < kFrames; f++) {
      auto* img = new Generic24(kW, kH, nullptr);
      for (int y = 0; y < kH; y++) {
        for (int x = 0; x < kW; x++) FramePixel(x, y, f, &row[3 * x]);
        img->PutRow8(0, y, kW, row.data());
      }
      char name[32];
      std::snprintf(name, sizeof name, "f%04d.bmp", f);
      EXPECT_TRUE(SaveImageFile(frames.File(name).c_str(), img, "", 1.0));
      img->Release();
    }
    ShotFiles files;
    files.stamp = 1;
    files.name.Assign(frames.File("f0000.bmp").c_str());
    files.start = 0;
    files.end = kFrames - 1;
    shots.ReloadAllShots(std::vector<ShotFiles>{files});
    ShotCacheRef c = shots.At(0);
    // Fetching is what fills the cache, so it has to happen before the files are removed below.
    // The returned image is released here, and the frame still counts as cached.
    for (int f : cachedFrames) {
      ImgBuffer* img = FetchShotFrame(*c, f);
      EXPECT_EQ(img->Wid(), kW);
      img->Release();
    }
    // Nothing more can come from disk.
    for (const std::string& n : frames.Names()) std::remove(frames.File(n.c_str()).c_str());
  }

  // Returns the tracker's index. The tests add trackers to a fresh scene and use their position in
  // the list as this index.
  int Add(const TrkSetup& s) {
    TrkAxs& axs = scene.axs();
    const int t = scene.AddTracker();
    scene.Fill([&] {
      axs.SetTrkType(t, s.type);
      axs.SetTrkSizeUV(t, 0, Point(s.su, s.sv));
      axs.SetTrkSearch(t, 0, Point(s.ex, s.ey));
      // A key is entered twice, in the key list and as a frame flagged as key, both at the same
      // position.
      for (int f : s.keys) {
        const Point p(KeyU(s, f), s.v);
        axs.SetTrkKey(t, f, p, true);
        axs.SetTrkFrame(t, f, TRK_FLAGS_KEY, p, 0, true);
      }
      // The offset stays active from this frame on, until a later frame switches it off.
      if (s.offsetAt >= 0) {
        axs.SetTrkOffset(t, s.offsetAt, Point(0.01, 0));
        axs.SetTrkOffsetActive(t, s.offsetAt, true);
      }
      scene.doc.SetInt(s.blip, A_TRACKER, t, TRACKER_BLIP);
      scene.doc.SetInt(s.solved, A_TRACKER, t, TRACKER_ISSOLVED);
      scene.doc.SetDouble(s.err, A_TRACKER, t, TRACKER_ERR);
    });
    return t;
  }

  // Frames now in the shot's frame cache.
  std::vector<int> Cached() {
    // The table has one entry per frame, non-zero when the frame is present. The result is in
    // rising order and can be compared with kCached directly.
    std::vector<uint8_t> table;
    shots.At(0)->fetcher->Cache().PresenceSnapshot(table);
    std::vector<int> out;
    for (size_t f = 0; f < table.size(); f++)
      if (table[f]) out.push_back(static_cast<int>(f));
    return out;
  }

  // Members are destroyed in reverse order, so the shot table goes before the temporary folders
  // and the scene.
  TrkScene scene{kFrames};
  TempDir frames, out;
  ShotCacheTable shots{FetcherSettings{}};
};

const std::vector<int> kCached = {0, 1, 2, 3, 4, 6, 7, 8, 10, 11};  // 5 and 9 are not cached

TEST(AnnSave, WritesTheQualifyingKeysOfCachedFrames) {
  AnnScene s(kCached);
  // Eleven trackers: the error filter keeps errors up to the 75 % one (0.68).
  std::vector<TrkSetup> setups(11);
  setups[0] = {.err = 0.1, .keys = {0, 2, 4, 6}, .u = -0.6, .v = -0.5};
  setups[1] = {.err = 0.2, .keys = {1, 3, 7, 8, 10}, .u = -0.3, .v = 0.4};
  setups[2] = {.err = 0.3, .keys = {0, 1, 2}, .u = 0.2, .v = 0.5};      // 3 keys
  // Four keys, but only three on cached frames. The minimum of four applies to the keys that are
  // left, so the whole track is dropped.
  setups[3] = {.err = 0.4, .keys = {0, 2, 5, 6}, .u = 0.4, .v = -0.6};  // frame 5 not cached
  setups[4] = {.err = 0.5, .keys = {0, 3, 6, 11}, .u = 0.0, .v = 0.0, .su = 0.3, .sv = 0.3, .ex = 0.1, .ey = 0.1};
  setups[5] = {.type = 1, .err = 0.6, .keys = {0, 2, 4, 6}, .u = 0.5, .v = 0.5};      // a spot tracker
  setups[6] = {.blip = 3, .err = 0.7, .keys = {0, 2, 4, 6}, .u = 0.5, .v = -0.2};     // made from blips
  setups[7] = {.solved = 0, .err = 0.05, .keys = {0, 2, 4, 6}, .u = -0.5, .v = 0.1};  // unsolved
  setups[8] = {.err = 1.5, .keys = {0, 2, 4, 6}, .u = -0.5, .v = -0.1};               // error too high
  // Frame 8 of tracker 9 is lost at the edge, and here frame 7 is lost to the offset; four keys
  // remain in both. This tracker's error sits exactly on the filter's limit and is kept.
  setups[9] = {.err = 0.65, .keys = {2, 4, 6, 8, 10}, .u = 0.3, .v = 0.2, .outsideAt = 8};
  setups[10] = {.err = 0.68, .keys = {1, 4, 7, 10, 11}, .u = -0.7, .v = 0.6, .offsetAt = 7};
  for (const TrkSetup& sp : setups) s.Add(sp);
  // Offset from 7 on, off again from 10.
  s.scene.Fill([&] { s.scene.axs().SetTrkOffsetActive(10, 10, false); });

  // The returned text is the file's path, built from the folder and the scene's id in hexadecimal.
  const Str path = SaveANN(s.scene.doc, s.shots, s.out.Path().c_str());
  const int64_t ruid = s.scene.doc.GetLongId(A_SCENE, SCENE_RUID);
  char name[40];
  std::snprintf(name, sizeof name, "/ann%llx.ann", static_cast<unsigned long long>(ruid));
  ASSERT_EQ(std::string(path.Text()), s.out.Path() + name);
  EXPECT_EQ(s.out.Names().size(), 1u);  // no temporary left
  EXPECT_EQ(s.Cached(), kCached);       // nothing else was read

  // Frame order, then tracker order within a frame.
  std::vector<Rec> want;
  const int used[] = {0, 1, 4, 9, 10};
  // The five used trackers keep 4 + 4 + 5 - 0 of their keys and so on, skipping only the two cases
  // below; none of them has a key on frames 5 or 9, so the cache needs no test here.
  for (int f = 0; f < kFrames; f++) {
    for (int t : used) {
      const TrkSetup& sp = setups[t];
      const bool key = std::find(sp.keys.begin(), sp.keys.end(), f) != sp.keys.end();
      const bool skip = f == sp.outsideAt || f == 7 && t == 10;
      if (key && !skip) want.push_back(Expected(t, sp, f));
    }
  }
  const Decoded d = ReadWithPython(path.Text());
  EXPECT_EQ(d.ruid, ruid);
  EXPECT_EQ(d.mach, s.scene.doc.GetLongId(A_SCENE, SCENE_SAVEMACH));
  EXPECT_EQ(d.tracks, 5);
  EXPECT_EQ(d.samples, static_cast<int>(want.size()));
  ASSERT_EQ(d.recs.size(), want.size());
  bool sawStep2 = false;
  for (size_t i = 0; i < want.size(); i++) {
    const Rec &a = d.recs[i], &b = want[i];
    SCOPED_TRACE(testing::Message() << "record " << i << " tracker " << b.tracker << " frame " << b.frame);
    EXPECT_EQ(a.tracker, b.tracker);
    EXPECT_EQ(a.frame, b.frame);
    EXPECT_EQ(a.x0, b.x0);
    EXPECT_EQ(a.y0, b.y0);
    EXPECT_EQ(a.D, b.D);
    EXPECT_EQ(a.E, b.E);
    EXPECT_EQ(a.F, b.F);
    EXPECT_EQ(a.rb, b.rb);
    // The file stores these four as 32-bit floats, hence the tolerance. The integer fields must
    // match exactly.
    EXPECT_NEAR(a.cx, b.cx, 1e-4);
    EXPECT_NEAR(a.cy, b.cy, 1e-4);
    EXPECT_NEAR(a.hx, b.hx, 1e-4);
    EXPECT_NEAR(a.hy, b.hy, 1e-4);
    sawStep2 |= a.F == 2;
  }
  // Tracker 4's box is about 160 pixels wide, over the 128 limit, so at least its patches must use
  // step 2. Otherwise the coarser sampling would go untested.
  EXPECT_TRUE(sawStep2);
  EXPECT_EQ(d.badPixels, 0);
  EXPECT_EQ(d.trailing, 0);

  // Unpacked: one bitmap per patch, equal to the frame crop (ImageMagick reads them).
  ASSERT_EQ(ExplodeANN(path.Text()), 1);
  // Dropping the 4 characters of ".ann" gives the folder that ExplodeANN fills.
  const std::string dir = s.out.Path() + std::string(name).substr(0, std::strlen(name) - 4);
  for (const Rec& r : want) {
    char bmp[64];
    std::snprintf(bmp, sizeof bmp, "/img%04d_%04d.bmp", r.tracker, r.frame);
    const std::string cmd = "convert '" + dir + bmp + "' -depth 8 rgb:- 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string rgb;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) rgb.append(buf, n);
    pclose(p);
    // The command's error output is discarded, so a missing bitmap or a failed conversion shows up
    // here as too few bytes.
    ASSERT_EQ(rgb.size(), static_cast<size_t>(3 * r.D * r.E)) << bmp;
    int bad = 0;
    for (int y = 0; y < r.E; y++) {
      for (int x = 0; x < r.D; x++) {
        uint8_t bgr[3];
        FramePixel(r.x0 + x * r.F, r.y0 + y * r.F, r.frame, bgr);
        const auto* q = reinterpret_cast<const uint8_t*>(&rgb[3 * (static_cast<size_t>(y) * r.D + x)]);
        // The converted rows are red, green, blue without padding, while FramePixel gives blue
        // first, so the outer two channels are compared crosswise.
        bad += q[0] != bgr[2] || q[1] != bgr[1] || q[2] != bgr[0];
      }
    }
    EXPECT_EQ(bad, 0) << bmp;
  }
}

// The three results of SaveANN are told apart here: a file's path when one was written, the folder
// itself when nothing qualified, and an empty text when writing failed.
TEST(AnnSave, ShotRulesAndFailedWrites) {
  // Fewer than ten trackers: no error filter, so unsolved trackers count.
  {
    AnnScene s(kCached);
    s.Add({.solved = 0, .err = 9, .keys = {0, 1, 2, 3}, .u = 0.1, .v = 0.1});
    s.Add({.solved = 0, .err = 9, .keys = {0, 1, 2}, .u = -0.1, .v = 0.1});     // 3 keys: no track
    const Str path = SaveANN(s.scene.doc, s.shots, s.out.File("new").c_str());  // folder made
    ASSERT_NE(std::string(path.Text()), s.out.File("new"));
    const Decoded d = ReadWithPython(path.Text());
    EXPECT_EQ(d.tracks, 1);
    EXPECT_EQ(d.samples, 4);

    // A write that fails leaves neither the file nor a temporary.
    std::remove(path.Text());
    // The hook returns false at the rename step, which makes the save fail after its data has been
    // written to a temporary.
    SetSafeSaveStepHook([](int, const char* what) { return std::strstr(what, "rename") == nullptr; });
    const Str failed = SaveANN(s.scene.doc, s.shots, s.out.File("new").c_str());
    // The hook is global, so it is cleared at once; otherwise later saves would fail as well.
    SetSafeSaveStepHook(nullptr);
    EXPECT_STREQ(failed.Text(), "");
    EXPECT_TRUE(std::filesystem::is_empty(s.out.File("new")));
  }
  // Pixel aspect 1.02: the shot is skipped, the folder comes back.
  {
    AnnScene s(kCached, 1.02);
    s.Add({.keys = {0, 1, 2, 3}, .u = 0.1, .v = 0.1});
    const Str path = SaveANN(s.scene.doc, s.shots, s.out.Path().c_str());
    EXPECT_EQ(std::string(path.Text()), s.out.Path());
    EXPECT_TRUE(s.out.Names().empty());
  }
  // No frame cached: nothing qualifies.
  {
    AnnScene s({});
    s.Add({.keys = {0, 1, 2, 3}, .u = 0.1, .v = 0.1});
    EXPECT_EQ(std::string(SaveANN(s.scene.doc, s.shots, s.out.Path().c_str()).Text()), s.out.Path());
    EXPECT_TRUE(s.Cached().empty());
  }
}

// A box of w pixels spans w + 1 samples. For 255 x 257, step 2 gives 256 / 2 = 128, which fits,
// but 258 / 2 = 129, which does not; step 3 gives 85 x 86. A box of 127 is the largest that keeps
// step 1.
TEST(AnnSave, StepsForBoxSizes) {
  struct Case {
    int w, h, F, D, E;
  } cases[] = {{300, 100, 3, 100, 33}, {127, 127, 1, 128, 128}, {128, 10, 2, 64, 5},
               {0, 0, 1, 1, 1},        {1000, 40, 8, 125, 5},   {255, 257, 3, 85, 86}};
  for (const Case& c : cases) {
    int F, D, E;
    AnnStep(c.w, c.h, F, D, E);
    EXPECT_EQ(F, c.F) << c.w << "x" << c.h;
    EXPECT_EQ(D, c.D) << c.w << "x" << c.h;
    EXPECT_EQ(E, c.E) << c.w << "x" << c.h;
  }
  for (int D : {1, 2, 3, 4, 5, 100, 128}) {
    EXPECT_EQ(AnnRowBytes(D) % 4, 0);
    EXPECT_GE(AnnRowBytes(D), 3 * D);
    EXPECT_LE(AnnRowBytes(D), 3 * D + 3);
  }
}

// Frames run from 0 to samples - 1 and trackers from 0 to count - 1, so the gaps left after
// thinning or dropping can be read from these numbers.
std::vector<AnnTrack> Tracks(int count, int samples, int D, int E) {
  std::vector<AnnTrack> v(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) {
    v[i].tracker = i;
    for (int j = 0; j < samples; j++) {
      AnnSample s;
      s.tracker = i, s.frame = j, s.D = D, s.E = E, s.F = 1, s.rowBytes = AnnRowBytes(D);
      v[i].samples.push_back(s);
    }
  }
  return v;
}

TEST(AnnSave, BudgetThinsStepsAndDropsTracks) {
  // Under the limit: untouched.
  auto small = Tracks(3, 10, 20, 20);
  AnnApplyBudget(small);
  // The estimate is the 64-byte header plus, for each sample, 64 bytes and its rows: 20 columns
  // take 60 bytes a row.
  EXPECT_EQ(AnnEstimatedSize(small), 64 + 30 * (64 + 20 * 60));

  // Long tracks are thinned to about 0.9 of the limit, keeping their ends and spread evenly.
  auto thin = Tracks(10, 40, 128, 128);
  const double S = static_cast<double>(AnnEstimatedSize(thin));
  EXPECT_EQ(S, 64 + 400 * (64 + 128 * 384));
  AnnApplyBudget(thin);
  ASSERT_EQ(thin.size(), 10u);
  // The share comes to about 7.67 samples a track, so tracks keep 7 or 8 and the ten together 76.
  // At 49,216 bytes a sample that is about 3.7 million bytes, below the limit.
  const double t = 40 * 0.9 * 4194304 / S;
  int total = 0;
  for (const AnnTrack& tr : thin) {
    const int c = static_cast<int>(tr.samples.size());
    EXPECT_TRUE(c == static_cast<int>(std::floor(t)) || c == static_cast<int>(std::floor(t)) + 1) << c;
    EXPECT_EQ(tr.samples.front().frame, 0);
    EXPECT_EQ(tr.samples.back().frame, 39);
    for (size_t j = 1; j < tr.samples.size(); j++) {
      const int gap = tr.samples[j].frame - tr.samples[j - 1].frame;
      EXPECT_GE(gap, 1);
      // With 7 samples left the 39 frames divide into steps of 6.5, so a gap may be at most 8.
      EXPECT_LE(gap, static_cast<int>(std::ceil(39.0 / (c - 1))) + 1);
    }
    total += c;
  }
  // The fractions add up: the total is the rounded-down sum of the shares.
  EXPECT_EQ(total, static_cast<int>(std::floor(10 * t + 1e-9)));
  EXPECT_LE(AnnEstimatedSize(thin), kAnnBudget);

  // Short tracks are not thinned: wide patches get a coarser step, then
  // an even share of the tracks is kept.
  auto wide = Tracks(100, 4, 128, 120);
  AnnApplyBudget(wide);
  int64_t perTrack = 4 * (64 + 60 * AnnRowBytes(64));
  // At step 2 a track takes 46,336 bytes and all 100 about 4.63 million, so the share is 0.905 and
  // 90 tracks stay. The full limit is used here, without the factor 0.9 of the thinning.
  const double share = 4194304.0 / static_cast<double>(64 + 100 * perTrack);
  EXPECT_EQ(static_cast<int>(wide.size()), static_cast<int>(std::floor(100 * share + 1e-9)));
  for (const AnnTrack& tr : wide) {
    ASSERT_EQ(tr.samples.size(), 4u);
    for (const AnnSample& s : tr.samples) {
      EXPECT_EQ(s.F, 2);
      EXPECT_EQ(s.D, 64);
      EXPECT_EQ(s.E, 60);
      EXPECT_EQ(s.rowBytes, AnnRowBytes(64));
    }
  }
  // Kept evenly: no run of more than one dropped track.
  for (size_t i = 1; i < wide.size(); i++) EXPECT_LE(wide[i].tracker - wide[i - 1].tracker, 2);
}

// A valid file of two 3 x 2 patches, for the hostile variants.
std::string GoodFile() {
  std::string f(64, '\0');
  std::memcpy(&f[0], "ZentrANN", 8);
  const int32_t counts[2] = {1, 2};
  // Bytes 24 and 28 hold the track and sample counts. The ids between the magic and the counts
  // stay zero.
  std::memcpy(&f[24], counts, 8);
  for (int i = 0; i < 2; i++) {
    std::string rec(64, '\0');
    // In file order: tracker, frame, x0, y0, D, E, F and row bytes. The floats behind them stay
    // zero. With two rows of 12 bytes each record takes 88 bytes, 240 for the whole file.
    const int32_t v[8] = {7, 10 + i, 5, 6, 3, 2, 1, AnnRowBytes(3)};
    std::memcpy(&rec[0], v, 32);
    f += rec;
    for (int b = 0; b < 2 * AnnRowBytes(3); b++) f += static_cast<char>(40 * i + b);
  }
  return f;
}

void Put(std::string& f, size_t at, int32_t v) { std::memcpy(&f[at], &v, 4); }

TEST(AnnSave, HostileFilesAreRefused) {
  const std::string good = GoodFile();
  const size_t rec0 = 64, rec1 = 64 + 64 + 2 * 12;
  struct Case {
    const char* what;
    std::string bytes;
  };
  std::vector<Case> cases;
  // Each case changes one number in a copy of the good file, so nothing else can be the cause of
  // the refusal.
  auto with = [&](const char* what, size_t at, int32_t v) {
    std::string f = good;
    Put(f, at, v);
    cases.push_back({what, f});
  };
  cases.push_back({"cut short", good.substr(0, good.size() - 1)});
  cases.push_back({"cut in a record", good.substr(0, rec1 + 10)});
  cases.push_back({"header only", good.substr(0, 40)});
  cases.push_back({"trailing bytes", good + "x"});
  std::string magic = good;
  magic[7] = 'n';
  cases.push_back({"wrong magic", magic});
  with("huge count", 28, 0x7fffffff);
  with("negative count", 28, -1);
  with("huge D", rec0 + 16, 100000);
  // One over the largest side, and in the second record, so checking only the first would miss it.
  with("D 129", rec1 + 16, 129);
  with("zero E", rec0 + 20, 0);
  // 0x40000000 rows of 12 bytes are 3 * 2^32, which wraps to 0 in 32 bits. A size check done in
  // that width would let this through.
  with("huge E", rec1 + 20, 0x40000000);
  with("zero step", rec0 + 24, 0);
  // Three columns need 9 bytes, so 8 is too short. The 16 in the next case is a multiple of 4 but
  // more than the 12 required, and is refused too.
  with("short row bytes", rec0 + 28, 8);
  with("long row bytes", rec1 + 28, 16);
  with("negative frame", rec1 + 4, -3);
  with("negative tracker", rec0, -1);
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(AnnFileValid(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()));
    const std::string path = dir.File("bad.ann");
    {
      FILE* fp = std::fopen(path.c_str(), "wb");
      std::fwrite(c.bytes.data(), 1, c.bytes.size(), fp);
      std::fclose(fp);
    }
    EXPECT_EQ(ExplodeANN(path.c_str()), -1);
    // The whole file has to be checked before the folder is made, or a fault in the second record
    // would leave a half-filled one.
    EXPECT_FALSE(std::filesystem::exists(dir.File("bad")));  // nothing created
  }
  // The good one unpacks into a folder named as the file without its extension.
  EXPECT_TRUE(AnnFileValid(reinterpret_cast<const uint8_t*>(good.data()), good.size()));
  const std::string path = dir.File("good.ann");
  FILE* fp = std::fopen(path.c_str(), "wb");
  std::fwrite(good.data(), 1, good.size(), fp);
  std::fclose(fp);
  EXPECT_EQ(ExplodeANN(path.c_str()), 1);
  EXPECT_TRUE(std::filesystem::exists(dir.File("good") + "/img0007_0010.bmp"));
  EXPECT_TRUE(std::filesystem::exists(dir.File("good") + "/img0007_0011.bmp"));
  EXPECT_EQ(ExplodeANN(dir.File("missing.ann").c_str()), -1);
}

}  // namespace
