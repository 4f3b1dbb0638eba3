#include "shell/batch.h"
#include "scripting/kdvscene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/threads.h"
#include "foundation/folders.h"
#include "foundation/scriptscan.h"
#include "foundation/uihooks.h"
#include "imageio/movout.h"
#include "imageio/rdrpool.h"
#include "imageio/stills.h"
#include "imaging/image.h"
#include "prefs/prefids.h"
#include "prefs/prefs.h"
#include "scene/docopen.h"
#include "scene/newscene.h"
#include "scene/objects.h"
#include "scene/objpath.h"
#include "scenedb/iosvc.h"
#include "scenedb/objattr.h"
#include "scenedb/schema.h"
#include "scripting/scriptrun.h"
#include "shots/saveseq.h"
#include "shots/testkit.h"
#include "support/rendershotio.h"
#include "support/seqgen.h"
#include "support/tempdir.h"
#include "tracking/trkaxs.h"
#include "tracking/trkrec.h"

namespace fs = std::filesystem;

namespace {

TEST(Batch, ElapsedTimeTexts) {
  struct Case {
    double s;
    const char* text;
  };
  const Case cases[] = {{3725.4, "1:02:05.4 hr:min:sec"}, {75.5, "1:15.5 min:sec"}, {9.96, "10.0 sec"},
                        {0, "0.0 sec"},                   {60, "1:00.0 min:sec"},  {7200, "2:00:00.0 hr:min:sec"}};
  for (const Case& c : cases) EXPECT_EQ(BatchElapsedText(c.s), c.text) << c.s;
}

// Records message boxes and answers them from a list (OK when it runs out).
struct Boxes final : UiHooks {
  Boxes() : old(SetUiHooks(this)) {}
  ~Boxes() override { SetUiHooks(old); }
  int32_t MessageBox(const char* title, const char* text, int32_t type) override {
    shown.push_back(std::string(title) + ": " + text);
    types.push_back(type);
    if (answers.empty()) return UIA_OK;
    const int32_t a = answers.front();
    answers.erase(answers.begin());
    return a;
  }
  std::vector<std::string> shown;
  std::vector<int32_t> types;
  std::vector<int32_t> answers;
  UiHooks* old;
};

// Records the batch log and the scanner's end.
struct Recorder final : BatchUiHooks {
  Recorder() : old(SetBatchUiHooks(this)) {}
  ~Recorder() override { SetBatchUiHooks(old); }
  void LogLine(const char* line, bool replace) override {
    std::lock_guard<std::mutex> g(lock);
    lines.emplace_back(std::string(replace ? "R " : "") + line);
  }
  void ScanEnded(BatchProcessor&) override { ++ended; }
  bool ShellOpen(const char* path) override {
    opened.emplace_back(path);
    return true;
  }
  std::mutex lock;
  std::vector<std::string> lines, opened;
  std::atomic<int> ended{0};
  BatchUiHooks* old;
};

// The message part of log lines (after the time stamp).
std::vector<std::string> Messages(BatchProcessor& b) {
  std::vector<std::string> out;
  for (const std::string& l : b.LogLines()) {
    const size_t at = l.find(": ");
    out.push_back(at == std::string::npos ? l : l.substr(at + 2));
  }
  return out;
}

bool Has(const std::vector<std::string>& v, const std::string& s) {
  for (const std::string& x : v)
    if (x.find(s) != std::string::npos) return true;
  return false;
}

// The queued jobs processed with these hooks installed.
int32_t ProcessWith(BatchHooks& hooks, BatchProcessor& b) {
  BatchHooks* prev = SetBatchHooks(&hooks);
  const int32_t n = b.ProcessQueuedJobs();
  SetBatchHooks(prev);
  return n;
}

// Temporary batch folders, a scene with one shot over a PNG sequence, and the
// folder preferences pointing at them.
struct BatchScope {
  BatchScope(int frames = 4) {
    for (int i = 1; i <= frames; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "clip.%04d.png", i);
      ImgBuffer* img = FrameImage(i * 3, 16, 8);
      EXPECT_TRUE(SaveImageFile(src.File(name).c_str(), img, "", 1.0));
      img->Release();
    }
    ++AppPrefs->suppress;  // not recorded for undo
    AppPrefs->SetString((root.Path() + "/in").c_str(), PREF_FOLDER, PREF_FOLDER_BATCHIN);
    AppPrefs->SetString((root.Path() + "/out").c_str(), PREF_FOLDER, PREF_FOLDER_BATCHOUT);
    AppPrefs->SetString((root.Path() + "/export").c_str(), PREF_FOLDER, PREF_FOLDER_EXPORT);
    --AppPrefs->suppress;
    fs::create_directories(root.Path() + "/in");
    int32_t camera = 0;
    NewScene(s.doc, &camera);
    shot = 0;
    s.Edit([&] {
      s.doc.SetString(src.File("clip.0001.png").c_str(), A_SHOT, shot, SHOT_NAME);
      s.doc.SetInt(0, A_SHOT, shot, SHOT_START);
      s.doc.SetInt(frames - 1, A_SHOT, shot, SHOT_END);
    });
    s.Table().ReloadAllShots();
  }
  ~BatchScope() { ResetSaveSeqProgress(); }
  std::string In(const char* n) const { return root.Path() + "/in/" + n; }
  std::string Out(const char* n) const { return root.Path() + "/out/" + n; }
  // The shot over a generated textured sequence of known motion (pixels per
  // frame), queued as the Track job track.zvj; false when it was not written.
  bool QueueTrackJob(int32_t w, int32_t h, int32_t frames, double dx, double dy) {
    SeqParams seqp;
    seqp.width = w, seqp.height = h, seqp.frames = frames, seqp.spacing = 9.0, seqp.blobSigma = 2.2;
    seqp.dtx = dx, seqp.dty = dy;
    SeqGen gen(seqp);
    const std::string first = gen.WriteTiffs(src.Path(), "tex");
    if (first.empty()) return false;
    s.Edit([&] {
      s.doc.SetString(first.c_str(), A_SHOT, shot, SHOT_NAME);
      s.doc.SetInt(frames - 1, A_SHOT, shot, SHOT_END);
      s.doc.SetInt(frames, A_SHOT, shot, SHOT_FRAMECNT);
      s.doc.SetDouble(double(w) / h, A_SHOT, shot, SHOT_ASPECT);
    });
    s.Table().ReloadAllShots();
    Queue("track.zvj", BATCH_TRACK);
    return true;
  }
  // Queues the scene as it stands under the name.
  void Queue(const char* name, int32_t mode, const std::string& render = "") {
    s.Edit([&] {
      s.doc.SetInt(mode, A_SHOT, shot, SHOT_RENDER_READY);
      s.doc.SetString(render.c_str(), A_SHOT, shot, SHOT_RENDER_FILE);
      s.doc.SetString("imp: 1,0,0,<>", A_SHOT, shot, SHOT_RENDER_SET);
      s.doc.SetString("none", A_SHOT, shot, SHOT_RENDER_COMPR);
    });
    ASSERT_TRUE(WriteScene(s.doc, In(name).c_str()));
  }
  // Destroyed last: the shot caches hand their readers back to the pool first.
  struct PoolFlush {
    ~PoolFlush() { FlushReaderPool(); }
  } flush;
  TempDir src, root;
  ShotDocScope s;
  int32_t shot = 0;
};

TEST(Batch, JobNames) {
  ScopedPrefs prefs;
  struct Case {
    const char* file;
    const char* shot;
    const char* name;
  };
  // A saved scene is named after its file; an unsaved one after its first
  // shot's folder and first image, so same-named first frames differ.
  const Case cases[] = {{"/scenes/chase.zvj", "/clips/a/f0000.png", "chase"},
                        {"C:\\scenes\\take.002", "", "take.002"},
                        {"", "C:\\clips\\shotA.0001.dpx", "clips_shotA.0001"},
                        {"", "/clips/plate.mov", "clips_plate"},
                        {"", "/shots/a/f0000.png", "a_f0000"},
                        {"", "/shots/b/f0000.png", "b_f0000"},
                        {"", "C:\\f0000.png", "f0000"},
                        {"", "/f0000.png", "f0000"},
                        {"", "plate.mov", "plate"}};
  for (const Case& c : cases) {
    ShotDocScope s;
    const int32_t shot = s.AddShot();
    s.Edit([&] { s.doc.SetString(c.shot, A_SHOT, shot, SHOT_NAME); });
    s.doc.file_name.Assign(c.file);
    EXPECT_EQ(BatchJobName(s.doc), c.name) << c.file << c.shot;
  }
}

// Submitting an unsaved scene twice asks before replacing the job; Cancel
// keeps the first job, OK replaces it; the mode lands on the active shot.
TEST(Batch, SubmitAsksBeforeReplacingAJob) {
  BatchScope bs;
  Boxes boxes;
  bs.s.doc.activeShot = bs.shot;
  ASSERT_TRUE(SubmitBatchJob(bs.s.doc, BATCH_SOLVE));
  const std::string name = fs::path(bs.src.Path()).filename().string() + "_clip.0001";
  const std::string job = bs.In((name + ".zvj").c_str());
  ASSERT_TRUE(fs::exists(job));
  EXPECT_TRUE(boxes.shown.empty());
  EXPECT_EQ(bs.s.doc.GetInt(A_SHOT, bs.shot, SHOT_RENDER_READY), BATCH_SOLVE);
  Str undo;
  ASSERT_TRUE(bs.s.doc.GetUndoText(undo, 0));
  EXPECT_STREQ(undo.Text(), "Set batch processing mode");
  EXPECT_EQ(bs.s.doc.changed, 0);
  const auto size = fs::file_size(job);

  boxes.answers = {UIA_CANCEL};
  EXPECT_FALSE(SubmitBatchJob(bs.s.doc, BATCH_RENDER));
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0], "Zentrovue: Batch job " + name + " already exists, overwrite?");
  EXPECT_EQ(boxes.types[0], UIB_OKCANCEL | UII_ERROR);
  EXPECT_EQ(bs.s.doc.GetInt(A_SHOT, bs.shot, SHOT_RENDER_READY), BATCH_SOLVE);

  ASSERT_TRUE(SubmitBatchJob(bs.s.doc, BATCH_RENDER));
  EXPECT_EQ(boxes.shown.size(), 2u);
  undo.Clear();
  ASSERT_TRUE(bs.s.doc.GetUndoText(undo, 0));
  EXPECT_STREQ(undo.Text(), "Mark ready for render");
  EXPECT_NE(fs::file_size(job), size + 1);  // written again
  SceneDb check;
  ASSERT_EQ(ReadScene(check, job.c_str()), 1);
  EXPECT_EQ(check.GetInt(A_SHOT, 0, SHOT_RENDER_READY), BATCH_RENDER);
  // No temporary is left beside the job.
  EXPECT_EQ(fs::directory_iterator(bs.root.Path() + "/in") != fs::directory_iterator(), true);
  int files = 0;
  for (auto& e : fs::directory_iterator(bs.root.Path() + "/in")) files += e.is_regular_file();
  EXPECT_EQ(files, 1);

  Recorder rec;
  EXPECT_TRUE(OpenBatchFolder(bs.s.doc, 1));
  ASSERT_EQ(rec.opened.size(), 1u);
  EXPECT_EQ(rec.opened[0], bs.root.Path() + "/out");
  EXPECT_TRUE(fs::is_directory(bs.root.Path() + "/out"));
}

// Jobs of different scenes never replace each other: one whose name is taken
// by another scene's job gets the next free numbered name without a question;
// submitting a scene again asks about its own job.
TEST(Batch, JobNamesAreUniqueInTheQueue) {
  BatchScope bs;
  Boxes boxes;
  bs.s.doc.activeShot = bs.shot;
  struct Case {
    const char* file;   // the scene's file ("" unsaved)
    const char* image;  // its first image
    const char* job;    // the job it lands in
    bool asked;         // the overwrite question came
  };
  const Case cases[] = {{"", "/plates/shotA/f0000.png", "shotA_f0000", false},
                        {"", "/other/shotA/f0000.png", "shotA_f0000_2", false},
                        {"", "/third/shotA/f0000.png", "shotA_f0000_3", false},
                        {"", "/plates/shotA/f0000.png", "shotA_f0000", true},
                        {"", "/other/shotA/f0000.png", "shotA_f0000_2", true},
                        {"/x/chase.zvj", "/plates/shotA/f0000.png", "chase", false},
                        {"/y/chase.zvj", "/plates/shotA/f0000.png", "chase_2", false},
                        {"/x/chase.zvj", "/plates/shotA/f0000.png", "chase", true}};
  for (const Case& c : cases) {
    bs.s.Edit([&] {
      bs.s.doc.SetString(c.image, A_SHOT, bs.shot, SHOT_NAME);
      bs.s.doc.SetString(c.file, A_SCENE, SCENE_FILENAME);
    });
    bs.s.doc.file_name.Assign(c.file);
    const size_t before = boxes.shown.size();
    const std::string job = bs.In((std::string(c.job) + ".zvj").c_str());
    const auto stamp = fs::exists(job) ? fs::last_write_time(job) : fs::file_time_type{};
    ASSERT_TRUE(SubmitBatchJob(bs.s.doc, BATCH_SOLVE)) << c.job;
    ASSERT_TRUE(fs::exists(job)) << c.job;
    EXPECT_EQ(boxes.shown.size() - before, c.asked ? 1u : 0u) << c.job;
    if (c.asked && boxes.shown.size() > before)
      EXPECT_EQ(boxes.shown.back(), std::string("Zentrovue: Batch job ") + c.job + " already exists, overwrite?");
    if (!c.asked) EXPECT_NE(fs::last_write_time(job), stamp) << c.job;
    SceneDb check;
    ASSERT_EQ(ReadScene(check, job.c_str()), 1);
    Str image;
    check.GetString(image, A_SHOT, 0, SHOT_NAME);
    EXPECT_STREQ(image.Text(), c.image) << c.job;
  }
  int files = 0;
  for (auto& e : fs::directory_iterator(bs.root.Path() + "/in")) files += e.is_regular_file();
  EXPECT_EQ(files, 5);
}

// Headless processing of a queue: the render job writes its sequence and a
// result scene with the shot marked rendered, and is deleted; an unopenable
// job is moved to the output folder; a tracking job this build cannot run is
// set aside once and left queued; an earlier result of a render job's name is
// replaced only by a whole result.
TEST(Batch, HeadlessQueueProcessing) {
  BatchScope bs;
  Recorder rec;
  Boxes boxes;
  const std::string seq = bs.root.Path() + "/frames/r.0001.png";
  fs::create_directories(bs.root.Path() + "/frames");
  bs.Queue("a_render.zvj", BATCH_RENDER, seq);
  bs.Queue("c_track.zvj", BATCH_TRACK);
  {
    std::ofstream bad(bs.In("b_broken.zvj"));
    bad << "not a scene";
  }
  fs::create_directories(bs.root.Path() + "/out");
  {
    std::ofstream old(bs.Out("a_render.zvj"));
    old << "earlier result";
  }
  BatchProcessor b(bs.s.doc);
  EXPECT_EQ(b.ProcessQueuedJobs(), 3);

  EXPECT_FALSE(fs::exists(bs.In("a_render.zvj")));
  EXPECT_FALSE(fs::exists(bs.In("b_broken.zvj")));
  EXPECT_TRUE(fs::exists(bs.Out("b_broken.zvj")));
  EXPECT_TRUE(fs::exists(bs.In("c_track.zvj")));
  EXPECT_FALSE(fs::exists(bs.Out("c_track.zvj")));

  SceneDb result;
  ASSERT_EQ(ReadScene(result, bs.Out("a_render.zvj").c_str()), 1);
  EXPECT_EQ(result.GetInt(A_SHOT, 0, SHOT_RENDER_READY), BATCH_RENDERED);
  for (int i = 1; i <= 4; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "%s/frames/r.%04d.png", bs.root.Path().c_str(), i);
    ImgBuffer* img = ReadImageFile(name, nullptr);
    ASSERT_NE(img, nullptr) << name;
    EXPECT_EQ(ImageFrame(img), i * 3) << name << " " << img->Wid() << "x" << img->Hei();
    img->Release();
  }
  const std::vector<std::string> m = Messages(b);
  EXPECT_TRUE(Has(m, "Starting to process a_render.zvj"));
  // "Starting write." reached the dialog, then the written line took its place.
  EXPECT_TRUE(Has(rec.lines, "Starting write."));
  EXPECT_FALSE(Has(m, "Starting write."));
  EXPECT_TRUE(Has(m, " Wrote sequence to " + seq));
  EXPECT_TRUE(Has(m, "Total time: "));
  EXPECT_TRUE(Has(m, "Finished processing a_render.zvj, "));
  EXPECT_TRUE(Has(m, "Set aside c_track.zvj: tracking is not available in this build"));
  // The write line replaced the previous line in the dialog's list.
  EXPECT_TRUE(Has(rec.lines, "R "));

  // Set aside once: a second pass takes nothing up.
  const size_t lines = b.LogLines().size();
  EXPECT_EQ(b.ProcessQueuedJobs(), 0);
  EXPECT_EQ(b.LogLines().size(), lines);
  EXPECT_TRUE(fs::exists(bs.In("c_track.zvj")));
}

// A job whose result cannot be written stays queued, set aside, never marked done.
TEST(Batch, UnwritableResultKeepsTheJob) {
  BatchScope bs;
  Recorder rec;
  Boxes boxes;
  fs::create_directories(bs.root.Path() + "/frames");
  bs.Queue("job.zvj", BATCH_RENDER, bs.root.Path() + "/frames/r.0001.png");
  // The result's name is taken by a folder: the save cannot replace it.
  fs::create_directories(bs.Out("job.zvj") + "/x");
  BatchProcessor b(bs.s.doc);
  EXPECT_EQ(b.ProcessQueuedJobs(), 1);
  EXPECT_TRUE(fs::exists(bs.In("job.zvj")));
  EXPECT_TRUE(Has(Messages(b), "Set aside job.zvj: the result could not be written"));
  EXPECT_FALSE(Has(Messages(b), "Finished processing"));
  EXPECT_EQ(b.ProcessQueuedJobs(), 0);
}

// Stops a run from inside the frame loop.
struct StopAt final : SaveSeqHooks {
  ImgBuffer* BurnFrameInfo(ShotCacheTable&, int32_t, int32_t frame, ImgBuffer* img) override {
    if (frame == 1 && b) {
      if (now)
        b->StopNow();
      else
        b->Stop();
    }
    return img;
  }
  BatchProcessor* b = nullptr;
  bool now = false;
};

// The scanner thread: Stop during a job finishes it, then scanning ends;
// Stop Now cancels the job, which stays queued.
// A processor made with a user interface logs to it and tells it of the
// scanner's end, whatever is installed.
TEST(Batch, TheProcessorReportsToTheInterfaceItIsMadeWith) {
  BatchScope bs;
  Recorder installed;
  struct Own final : BatchUiHooks {
    void LogLine(const char* line, bool) override {
      std::lock_guard<std::mutex> g(lock);
      lines.emplace_back(line);
    }
    void ScanEnded(BatchProcessor&) override { ++ended; }
    std::mutex lock;
    std::vector<std::string> lines;
    std::atomic<int> ended{0};
  } own;
  BatchProcessor b(bs.s.doc, own);
  b.pollMs = 20;
  b.Start();
  b.Stop();
  b.Join();
  EXPECT_EQ(own.ended.load(), 1);
  EXPECT_EQ(installed.ended.load(), 0);
  EXPECT_TRUE(installed.lines.empty());
  EXPECT_TRUE(Has(own.lines, "Started scanning.")) << testing::PrintToString(own.lines);
}

TEST(Batch, StopAndStopNow) {
  for (bool now : {false, true}) {
    BatchScope bs;
    Recorder rec;
    Boxes boxes;
    fs::create_directories(bs.root.Path() + "/frames");
    bs.Queue("job.zvj", BATCH_RENDER, bs.root.Path() + "/frames/r.0001.png");
    BatchProcessor b(bs.s.doc);
    b.pollMs = 20;
    StopAt stop;
    stop.b = &b;
    stop.now = now;
    SaveSeqHooks* old = SetSaveSeqHooks(&stop);
    b.Start();
    b.Join();
    SetSaveSeqHooks(old);
    EXPECT_FALSE(b.Running());
    EXPECT_EQ(rec.ended.load(), 1);
    const std::vector<std::string> m = Messages(b);
    EXPECT_EQ(m.front(), "Started scanning.");
    EXPECT_EQ(m.back(), "Stopped scanning.");
    EXPECT_EQ(fs::exists(bs.In("job.zvj")), now) << now;
    EXPECT_EQ(fs::exists(bs.Out("job.zvj")), !now) << now;
    EXPECT_EQ(Has(m, "Sequence write cancelled"), now);
    EXPECT_EQ(Has(m, "Finished processing job.zvj"), !now);
    // Start again after a stop: an empty queue is polled until stopped.
    if (!now) {
      b.Start();
      EXPECT_TRUE(b.Running() || rec.ended.load() == 2);
      b.Stop();
      b.Join();
      EXPECT_EQ(rec.ended.load(), 2);
    }
  }
}

}  // namespace

namespace {

// A Track job on a generated textured sequence with known motion, run by the
// engine's batch hooks: the result scene holds the camera's trackers, and
// every tracked step of every tracker follows the generator's motion.
TEST(Batch, TrackJobTracksWithTheEngine) {
  constexpr int32_t kFrames = 12, kW = 320, kH = 240;
  constexpr double kDx = 1.25, kDy = -0.75;
  BatchScope bs;
  ASSERT_TRUE(bs.QueueTrackJob(kW, kH, kFrames, kDx, kDy));

  TrackingBatchHooks hooks;
  BatchProcessor b(bs.s.doc);
  EXPECT_EQ(ProcessWith(hooks, b), 1);
  EXPECT_FALSE(Has(Messages(b), "Set aside"));
  ASSERT_TRUE(fs::exists(bs.Out("track.zvj")));
  EXPECT_FALSE(fs::exists(bs.In("track.zvj")));

  ShotDocScope result;
  ASSERT_EQ(OpenScene(result.doc, bs.Out("track.zvj").c_str(), false), 1);
  TrkAxs& axs = Trk(result.doc);
  const int32_t n = axs.TNTracker();
  EXPECT_GE(n, 20) << "trackers peeled from the blips";
  // Each tracker's path against the known shift from frame 0, about its own
  // mean offset, in pixels (u and v span -1 .. 1 across the image).
  int32_t samples = 0;
  double sum2 = 0;
  std::vector<double> worstPerTracker;
  for (int32_t t = 0; t < n; ++t) {
    EXPECT_EQ(axs.GetTrkObj(t), 0) << "tracker " << t << " belongs to the camera";
    std::vector<Point> r;
    for (int32_t f = 0; f < kFrames; ++f) {
      if (!(axs.GetTrkFlags(t, f) & TRK_VALID)) continue;
      const Point p = axs.GetTrkPos(t, f, true);
      r.push_back({(p.x + 1) * kW / 2 - kDx * f, (p.y + 1) * kH / 2 - kDy * f});
    }
    if (r.size() < 2) continue;
    Point m;
    for (const Point& q : r) m.x += q.x / r.size(), m.y += q.y / r.size();
    double worst = 0;
    for (const Point& q : r) {
      const double e = std::hypot(q.x - m.x, q.y - m.y);
      worst = std::max(worst, e);
      sum2 += e * e;
      ++samples;
    }
    worstPerTracker.push_back(worst);
  }
  ASSERT_GT(samples, n * (kFrames / 2));
  std::sort(worstPerTracker.begin(), worstPerTracker.end());
  const double rms = std::sqrt(sum2 / samples);
  EXPECT_LT(rms, 0.5) << "RMS over " << samples << " samples, pixels";
  EXPECT_LT(worstPerTracker[worstPerTracker.size() / 2], 0.5) << "median tracker's largest error, pixels";
  std::printf("trackers %d, samples %d, RMS %.3f px, median tracker max %.3f px, worst %.3f px\n", n, samples, rms,
              worstPerTracker[worstPerTracker.size() / 2], worstPerTracker.back());
}

// The feature pass of a Track job reports its frame while it runs (the
// dialog's timer logs it), percent = (frame - first) / frames; Stop Now during
// the pass ends it before every frame is detected and leaves the job queued.
TEST(Batch, TrackPassReportsProgressAndStops) {
  constexpr int32_t kFrames = 80, kW = 640, kH = 480;
  for (const bool stopNow : {false, true}) {
    BatchScope bs;
    ASSERT_TRUE(bs.QueueTrackJob(kW, kH, kFrames, 1.0, 0.0));

    TrackingBatchHooks hooks;
    BatchHooks* prev = SetBatchHooks(&hooks);
    BatchProcessor b(bs.s.doc);
    std::atomic<bool> finished{false};
    std::thread run([&] {
      b.ProcessQueuedJobs();
      finished = true;
    });
    struct Sample {
      int32_t frame;
      double percent;
    };
    std::vector<Sample> seen;
    while (!finished.load()) {
      if (b.ProgressShown()) {
        SaveSeqState& p = SaveSeqProgress();
        const Sample x{p.firstFrameNumber.load() + p.currentFrame.load(), p.percentDone.load()};
        if (x.percent > 0 && (seen.empty() || seen.back().frame != x.frame)) {
          seen.push_back(x);
          b.LogProgress();
          if (stopNow) b.StopNow();
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    run.join();
    SetBatchHooks(prev);
    ASSERT_FALSE(seen.empty()) << "no progress during the pass";
    for (const Sample& x : seen) {
      EXPECT_GT(x.frame, 0);
      EXPECT_LT(x.frame, kFrames);
      EXPECT_NEAR(x.percent, x.frame * 100.0 / kFrames, 1e-9);
    }
    // The logged line: the frame and its share of the pass.
    const std::vector<std::string> log = Messages(b);
    int logged = 0;
    for (const std::string& l : log) {
      int frame = -1;
      double percent = -1;
      if (std::sscanf(l.c_str(), " Frame %d (%lf%%)", &frame, &percent) != 2) continue;
      ++logged;
      EXPECT_GT(frame, 0) << l;
      // Printed to one decimal: within half a step, ties either way.
      EXPECT_NEAR(percent, frame * 100.0 / kFrames, 0.05 + 1e-9) << l;
    }
    EXPECT_EQ(logged, 1) << "the progress line replaces itself";
    int32_t detected = 0;
    for (int32_t f = 0; f < kFrames; ++f) detected += bs.s.doc.GetSafeCount(A_BLIP, bs.shot, f) > 0;
    if (stopNow) {
      EXPECT_LT(detected, kFrames) << "the pass ran on after Stop Now";
      EXPECT_TRUE(fs::exists(bs.In("track.zvj")));
      EXPECT_FALSE(fs::exists(bs.Out("track.zvj")));
      EXPECT_FALSE(Has(log, "Linking"));
    } else {
      EXPECT_TRUE(Has(log, "Linking ..."));
      EXPECT_TRUE(fs::exists(bs.Out("track.zvj")));
    }
  }
}

// The engine's batch hooks with a solve that succeeds (for the export tests:
// their scenes hold nothing to solve).
struct SolvedHooks final : TrackingBatchHooks {
  bool SolveAllPhases(SceneDoc&) override { return true; }
};

// A job runs through the batch hooks installed as it began: a form put in
// while it runs serves the next job.
TEST(Batch, AJobExportsThroughTheFormItBeganWith) {
  struct Counting final : BatchHooks {
    bool CanSolve() override { return true; }
    bool SolveAllPhases(SceneDoc&) override { return true; }
    bool CanExport() override {
      if (next) SetBatchHooks(next);
      return true;
    }
    void Export(SceneDoc&, Str& message) override {
      ++exports;
      message.Clear();
    }
    BatchHooks* next = nullptr;
    int32_t exports = 0;
  };
  BatchScope bs;
  Recorder rec;
  bs.Queue("solve.zvj", BATCH_SOLVE);
  Counting later, began;
  began.next = &later;
  BatchProcessor b(bs.s.doc);
  EXPECT_EQ(ProcessWith(began, b), 1);
  EXPECT_EQ(began.exports, 1);
  EXPECT_EQ(later.exports, 0);
}

// A solve job exports through the scene's exporter into the export folder,
// without a dialog, the same bytes as the exporter run from the menu.
TEST(Batch, SolveJobExportsLikeTheMenu) {
  BatchScope bs;
  Recorder rec;
  Boxes boxes;
  TempDir scripts;
  {
    std::ofstream(scripts.File("txtexp.kdv")) << "//KODRELX .txt Text Export\nframes @[ frame ]@ to go\n";
  }
  const int32_t before = ScriptPathList.Count();
  ScriptPathList.Append(strdup(scripts.Path().c_str()));
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  bs.s.Edit([&] { bs.s.doc.SetString("Text Export", A_SCENE, SCENE_EXPTYPE); });
  bs.Queue("solve.zvj", BATCH_SOLVE);

  SolvedHooks hooks;
  BatchHooks* prev = SetBatchHooks(&hooks);
  BatchProcessor b(bs.s.doc);
  EXPECT_EQ(b.ProcessQueuedJobs(), 1);
  SetBatchHooks(prev);
  const std::string written = bs.root.Path() + "/export/solve.txt";
  EXPECT_TRUE(Has(Messages(b), "Exported Text Export: " + written)) << b.LogLines().size();
  std::ifstream f(written, std::ios::binary);
  const std::string batchBytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(batchBytes, "frames 0 to go\n");

  // The same exporter from the menu of an unsaved scene, into a file of our choosing.
  struct Ask final : DocHooks {
    std::string file;
    DocHooks* old = SetDocHooks(this);
    ~Ask() override { SetDocHooks(old); }
    bool AskFileName(SceneDoc&, bool, Str& path, const char*, const char*, const char*) override {
      path.Assign(file.c_str());
      return true;
    }
  } ask;
  ask.file = bs.root.Path() + "/menu.txt";
  SceneDoc doc;
  int32_t cam = 0;
  NewScene(doc, &cam);
  ASSERT_TRUE(ExportCommand(doc, "Text Export"));
  std::ifstream g(ask.file, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>()), batchBytes);
  ScanScriptFolders(0);
  for (int32_t i = before; i < ScriptPathList.Count(); ++i) std::free(ScriptPathList[i]);
  ScriptPathList.SetCount(before);
}

// A job whose exporter never ends: past the job time limit it is stopped,
// logged (batch log and error log) and set aside, its output not left behind,
// and the next job runs; a close request stops it the same way, says so, and
// leaves it queued.
TEST(Batch, ARunawayExporterIsStoppedByTheTimeLimitOrACancel) {
  for (const bool byLimit : {true, false}) {
    SCOPED_TRACE(byLimit ? "time limit" : "cancel");
    BatchScope bs;
    Recorder rec;
    Boxes boxes;
    TempDir scripts;
    {
      std::ofstream(scripts.File("txtexp.kdv")) << "//KODRELX .txt Text Export\nframes @[ frame ]@ to go\n";
      std::ofstream(scripts.File("endless.kdv")) << "//KODRELX .txt Endless Export\nstart\n@[ while (1) ; end ]@\n";
    }
    const int32_t before = ScriptPathList.Count();
    ScriptPathList.Append(strdup(scripts.Path().c_str()));
    for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
    bs.s.Edit([&] { bs.s.doc.SetString("Endless Export", A_SCENE, SCENE_EXPTYPE); });
    bs.Queue("a.zvj", BATCH_SOLVE);
    bs.s.Edit([&] { bs.s.doc.SetString("Text Export", A_SCENE, SCENE_EXPTYPE); });
    bs.Queue("b.zvj", BATCH_SOLVE);

    SolvedHooks hooks;  // the solve answers solved: the export runs
    BatchHooks* prev = SetBatchHooks(&hooks);
    SceneKdvHost host;  // scripts hear the batch's stop, as in the program
    KdvHost* prevHost = SetKdvHost(&host);
    BatchProcessor b(bs.s.doc);
    std::unique_ptr<ThreadHandle> canceller;
    if (byLimit) {
      b.jobLimitSeconds = 1.5;
    } else {
      canceller = StartThread([&] {
        for (int i = 0; i < 1500 && !(b.JobRunning() && fs::exists(bs.root.Path() + "/export")); ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        b.CloseRequested();
      });
    }
    const auto t0 = std::chrono::steady_clock::now();
    b.ProcessQueuedJobs();
    if (canceller) canceller->Join();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    SetKdvHost(prevHost);
    SetBatchHooks(prev);
    const std::vector<std::string> m = Messages(b);
    EXPECT_LT(took, 60.0);
    if (byLimit) {
      EXPECT_TRUE(Has(m, "Stopped processing a.zvj: it ran longer than the job time limit of 1.5 sec"));
      EXPECT_TRUE(Has(m, "Set aside a.zvj"));
      EXPECT_TRUE(Has(m, "Finished processing b.zvj")) << "the queue goes on";
      EXPECT_FALSE(fs::exists(bs.Out("a.zvj")));
    } else {
      EXPECT_TRUE(Has(m, "Close requested: stopping."));
      EXPECT_TRUE(Has(m, "Stopped processing a.zvj: cancelled, it stays queued"));
      EXPECT_TRUE(fs::exists(bs.In("a.zvj")));
      EXPECT_FALSE(Has(m, "Finished processing b.zvj"));
    }
    // Nothing of the stopped export stays in the export folder.
    for (const auto& e : fs::directory_iterator(bs.root.Path() + "/export"))
      EXPECT_EQ(e.path().filename().string().rfind("a", 0), std::string::npos) << e.path();
    ScanScriptFolders(0);
    for (int32_t i = before; i < ScriptPathList.Count(); ++i) std::free(ScriptPathList[i]);
    ScriptPathList.SetCount(before);
  }
}

// A solve job whose scene holds a multi-export list runs every entry into the
// export folder, as Export Multiple would, and logs the count.
TEST(Batch, SolveJobRunsTheMultiExportList) {
  BatchScope bs;
  Recorder rec;
  Boxes boxes;
  TempDir scripts;
  {
    std::ofstream(scripts.File("txtexp.kdv")) << "//KODRELX .txt Text Export\nframes @[ frame ]@ to go\n";
    std::ofstream(scripts.File("csvexp.kdv")) << "//KODRELX .csv CSV Export\ncsv\n";
  }
  const int32_t before = ScriptPathList.Count();
  ScriptPathList.Append(strdup(scripts.Path().c_str()));
  for (int32_t step = 0; step < 3; ++step) ScanScriptFolders(step);
  bs.s.Edit([&] {
    bs.s.doc.SetString("Text Export", A_SCENE, SCENE_EXPORTERS, 0);
    bs.s.doc.SetString("CSV Export; _cam", A_SCENE, SCENE_EXPORTERS, 1);
    bs.s.doc.SetString("Gone Export", A_SCENE, SCENE_EXPORTERS, 2);
  });
  bs.Queue("multi.zvj", BATCH_SOLVE);
  SolvedHooks hooks;
  BatchHooks* prev = SetBatchHooks(&hooks);
  BatchProcessor b(bs.s.doc);
  EXPECT_EQ(b.ProcessQueuedJobs(), 1);
  SetBatchHooks(prev);
  const std::string folder = bs.root.Path() + "/export/";
  std::ifstream txt(folder + "multi.txt", std::ios::binary), csv(folder + "multi_cam.csv", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(txt)), std::istreambuf_iterator<char>()), "frames 0 to go\n");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>()), "csv\n");
  EXPECT_TRUE(Has(Messages(b), "Couldn't locate exporter Gone Export, ignored. ")) << b.LogLines().size();
  EXPECT_TRUE(boxes.shown.empty());
  ScanScriptFolders(0);
  for (int32_t i = before; i < ScriptPathList.Count(); ++i) std::free(ScriptPathList[i]);
  ScriptPathList.SetCount(before);
}

}  // namespace

// A solve whose bundle pass stopped at its iteration cap says so in the batch
// log, not only in the solve's own log; a converged pass adds nothing. The
// run's summary lines go to the batch log too.
TEST(Batch, SolveStopReasonsReachTheBatchLog) {
  struct Solver final : BatchHooks {
    bool CanSolve() override { return true; }
    bool CanExport() override { return true; }
    bool SolveAllPhases(SceneDoc& doc) override {
      doc.SetString(
          "Beginning optimization: 1/0 objs, 10/0 frms, 12/0 pts active/remaining.\n"
          "Optimization complete, 7 iterations, RMS error 0.20 hpix (FOV 40.0 deg)\n"
          "Optimization stopped, iteration limit reached, 200 iterations, RMS error 0.31 hpix (FOV 40.0 deg)\n"
          "Solve summary: solved, last pass iteration limit reached, error 2.0000 -> 0.3100 hpix, 207 iterations in "
          "2 passes, 10 frames and 12 trackers solved, 0 warnings.\n"
          "Solve summary: times: checks 0.001 s, stage 1 0.250 s; total 0.260 s.\n"
          "Solved the scene.\n",
          A_SCENE, SCENE_SOLVELOG);
      return true;
    }
  };
  BatchScope bs;
  Recorder rec;
  bs.Queue("capped.zvj", BATCH_SOLVE);
  Solver hooks;
  BatchProcessor b(bs.s.doc);
  EXPECT_EQ(ProcessWith(hooks, b), 1);
  const std::vector<std::string> m = Messages(b);
  EXPECT_TRUE(Has(m, "Optimization stopped, iteration limit reached, 200 iterations")) << testing::PrintToString(m);
  EXPECT_TRUE(Has(m, "Done solving"));
  EXPECT_FALSE(Has(m, "Optimization complete"));
  EXPECT_TRUE(Has(m, "Solve summary: solved, last pass iteration limit reached, error 2.0000 -> 0.3100 hpix"));
  EXPECT_TRUE(Has(m, "Solve summary: times: checks 0.001 s, stage 1 0.250 s; total 0.260 s."));
}

// A job whose solve failed is stored but never exported, and is logged as
// failed with the solve's reason: whether the solve answers failure, or only
// its summary says not solved. A solved job exports as before. The stand-in
// solve leaves the log and the run's summary as a run does.
TEST(Batch, FailedSolveIsNotExported) {
  struct Case {
    const char* name;
    bool answer;
    const char* log;
    int32_t keyed;  // frames of the camera's path the solve keys
    bool summarySolved;  // what the run's summary says
    const char* reason;  // why the job failed; empty: exported
  };
  const char* solved = "Solve summary: solved, last pass converged, 4 frames and 12 trackers solved, 0 warnings.\n";
  const Case cases[] = {
      {"solved", true, solved, 4, true, ""},
      {"answers failure", false,
       "Camera01: Can't locate satisfactory initial frames\nSolve summary: not solved, no bundle pass ran, 0 frames "
       "and 0 trackers solved, 0 warnings.\nCancelled or failed solving.\n",
       0, false, "the solve failed"},
      {"summary only", true, "Solve summary: not solved, no bundle pass ran, 0 frames and 0 trackers solved.\n", 0,
       false, "the solve failed"},
      {"partial", true, solved, 2, true, "the solve is partial (Camera01: 2 of 4 frames solved)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    struct Solver final : BatchHooks {
      bool CanSolve() override { return true; }
      bool CanExport() override { return true; }
      bool SolveAllPhases(SceneDoc& doc) override {
        doc.SetString(log, A_SCENE, SCENE_SOLVELOG);
        Transform t;
        // The frames left out hold no sample, as a solve leaves them.
        for (int32_t f = 0; keyed > 0 && f < 4; ++f) SetObjSolvedTransform(doc, 0, f, t, f < keyed ? SAMPLE_KEY : SAMPLE_INVALID, 0);
        doc.solveSummary.stageTimes = {{"checks", 0.001}};
        doc.solveSummary.solved = solved;
        return answer;
      }
      void Export(SceneDoc&, Str& message) override {
        ++exports;
        message.Assign("Exported FBX Scene");
      }
      bool answer = true, solved = true;
      const char* log = "";
      int32_t keyed = 0;
      int exports = 0;
    };
    BatchScope bs;
    Recorder rec;
    bs.Queue("job.zvj", BATCH_SOLVE);
    Solver hooks;
    hooks.answer = c.answer, hooks.log = c.log, hooks.keyed = c.keyed, hooks.solved = c.summarySolved;
    BatchProcessor b(bs.s.doc);
    EXPECT_EQ(ProcessWith(hooks, b), 1);
    const std::vector<std::string> m = Messages(b);
    const bool exported = !*c.reason;
    EXPECT_EQ(hooks.exports, exported ? 1 : 0);
    EXPECT_EQ(Has(m, "Exported FBX Scene"), exported) << testing::PrintToString(m);
    EXPECT_EQ(Has(m, "Finished processing job.zvj"), exported);
    EXPECT_EQ(Has(m, std::string("Failed processing job.zvj: ") + c.reason), !exported) << testing::PrintToString(m);
    EXPECT_EQ(Has(m, std::string("Not exported: ") + c.reason), !exported);
    if (!c.answer) EXPECT_TRUE(Has(m, "Solving failed: Camera01: Can't locate satisfactory initial frames"));
    EXPECT_TRUE(fs::exists(bs.Out("job.zvj"))) << "the result is kept for a look";
  }
}

// The engine's own solve of a scene with nothing to solve fails: the export
// folder stays empty and the job is logged as failed.
TEST(Batch, EngineSolveThatFailsExportsNothing) {
  BatchScope bs;
  Recorder rec;
  Boxes boxes;
  bs.s.Edit([&] { bs.s.doc.SetString("FBX Scene", A_SCENE, SCENE_EXPTYPE); });
  bs.Queue("none.zvj", BATCH_SOLVE);
  TrackingBatchHooks hooks;
  BatchProcessor b(bs.s.doc);
  EXPECT_EQ(ProcessWith(hooks, b), 1);
  const std::vector<std::string> m = Messages(b);
  EXPECT_TRUE(Has(m, "Failed processing none.zvj: the solve failed")) << testing::PrintToString(m);
  EXPECT_FALSE(Has(m, "Exported"));
  std::error_code ec;
  EXPECT_TRUE(!fs::exists(bs.root.Path() + "/export", ec) || fs::is_empty(bs.root.Path() + "/export", ec));
}

namespace {

// A small rendered dolly with pan and roll (exact truth).
rendershot::Shot SmallDolly() {
  rendershot::ShotPlan plan;
  plan.kind = rendershot::DOLLY;
  plan.width = 480, plan.height = 270, plan.frames = 30, plan.ss = 2;
  return rendershot::Shot(plan);
}

// The dolly through a track-and-solve job, scored against the truth.
rendershot::Score RenderedDollyScore() {
  const rendershot::Shot shot = SmallDolly();
  TempDir dir;
  EXPECT_TRUE(rendershot::WriteShotPngs(shot, dir.Path() + "/frames"));
  const rendershot::BatchSolve b = rendershot::BatchTrackSolve(shot, dir.Path() + "/frames/f.0000.png", dir.Path());
  EXPECT_TRUE(b.ok) << b.note;
  const rendershot::Score r = rendershot::Evaluate(shot, b.cams, b.k1, true);
  std::printf("rendered dolly: %d of %d frames, focal %.3f %%, centres %.4f %% of path, %.4f deg, %.3f px\n", r.solved,
              r.frames, r.focalPct, r.centrePct, r.rotDeg, r.reprojPx);
  return r;
}

// The automatic trackers of a track-and-solve job against the truth (each
// tracker's surface point, see TruthOfTrack): refined, they stay within a
// tenth of a pixel RMS and no frame is 0.3 px off; the blip trails alone are
// 0.21 px RMS on this shot, with a frame 2.8 px off. (Trackers whose
// pattern's halves part along the way, or whose trail was kept as found
// beside a pattern aligning elsewhere, drifted up to 0.8 px.)
TEST(Batch, TrackSolveJobTrackersStayOnTheirSurfacePoints) {
  const rendershot::Shot shot = SmallDolly();
  TempDir dir;
  ASSERT_TRUE(rendershot::WriteShotPngs(shot, dir.Path() + "/frames"));
  const std::string first = dir.Path() + "/frames/f.0000.png";
  const rendershot::BatchSolve refined = rendershot::BatchTrackSolve(shot, first, dir.Path() + "/refined");
  const rendershot::BatchSolve blips =
      rendershot::BatchTrackSolve(shot, first, dir.Path() + "/blips", false, {}, false);
  const rendershot::TrackScore r = rendershot::ScoreTracks(shot, refined.tracks, 5);
  const rendershot::TrackScore b = rendershot::ScoreTracks(shot, blips.tracks, 5);
  std::printf("refined: %d trackers, RMS %.3f px, worst %.2f; blip trails: %d, RMS %.3f px, worst %.2f\n", r.tracks,
              r.rms, r.worst, b.tracks, b.rms, b.worst);
  EXPECT_GE(r.tracks, 60);
  EXPECT_LT(r.rms, 0.1);
  EXPECT_LT(r.rms, 0.5 * b.rms);
  EXPECT_EQ(r.over2, 0);
  EXPECT_LT(r.worst, 0.3);
}

TEST(Batch, TrackSolveJobSolvesEveryFrameOfARenderedDolly) {
  const rendershot::Score r = RenderedDollyScore();
  EXPECT_EQ(r.solved, r.frames);
}

// The accuracy a clean fixed lens must reach: the focal length within 0.05 %
// and the truth points within 0.3 px (0.025 % and 0.039 px measured). At this
// size the solve is near its noise bound: exact tracks with 0.05 px of white
// noise alone give 0.16 %.
TEST(Batch, TrackSolveJobReachesTheFixedLensAccuracyOnARenderedDolly) {
  const rendershot::Score r = RenderedDollyScore();
  EXPECT_LT(r.focalPct, 0.05);
  EXPECT_LE(r.reprojPx, 0.3);
}

}  // namespace
